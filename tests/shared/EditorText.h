#pragma once

#include <QString>

class QWidget;

namespace zrtest {

// The editor's content as text, whatever its kind (a combo box gives its index).
QString shownText(QWidget *editor);
// Puts text into the editor as a user would leave it there.
void type(QWidget *editor, const QString &text);

} // namespace zrtest

#pragma once

#include <QString>

class QTextStream;
class ZRDeviceInterface;

// Writes the record reference page (Doxygen Markdown) of the drivers that
// root makes: every record in registration order with its labels in each
// language, unit, value type, editor, display factor, range and frames; the
// composites' children; the host-facing property lists; and the records the
// driver creates on demand. The labels come from drivers made under en_US,
// ja_JP and zh_CN, so root must have been made under zh_CN (no translator of
// its own). Returns false when root makes no driver.
bool writeRecordPage(ZRDeviceInterface *root, const QString &className, QTextStream &out);

#pragma once

// What the GUI host tests share: the frames the simulator received, told
// apart by what they ask of the cutter, and the settings folder of a test.
#include <QAbstractSpinBox>
#include <QByteArray>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QString>
#include <QVariant>

namespace hosttest {

// CMD writes carry SET, CCMD writes a value after the code; reads carry neither.
inline bool isWrite(const QByteArray &frame)
{
    return frame.contains("SET") || (frame.contains(";CCMD;") && frame.contains(','));
}

inline bool isJobFile(const QByteArray &frame)
{
    return frame.contains(";PLT;") || frame.contains(";QR_PLT;");
}

inline bool isRead(const QByteArray &frame)
{
    return !isWrite(frame) && !isJobFile(frame) && !frame.contains("NUM:");
}

inline QList<QByteArray> framesOf(const QSignalSpy &spy, qsizetype from = 0)
{
    QList<QByteArray> frames;
    for (qsizetype i = from; i < spy.size(); ++i)
        frames << spy.at(i).at(0).toByteArray();
    return frames;
}

inline QList<QByteArray> only(const QList<QByteArray> &frames, bool (*kind)(const QByteArray &),
                              const QByteArray &except = {})
{
    QList<QByteArray> kept;
    for (const QByteArray &frame : frames)
        if (kind(frame) && (except.isEmpty() || frame != except))
            kept << frame;
    return kept;
}

// What an editor shows the operator: a spin box's text (a special text
// included), a line edit's text or else its placeholder, a combo box's
// choice or else its placeholder.
inline QString displayedText(QWidget *editor)
{
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor))
        return spin->text();
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    if (auto *combo = qobject_cast<QComboBox *>(editor))
        return combo->currentIndex() < 0 ? combo->placeholderText() : combo->currentText();
    if (auto *label = qobject_cast<QLabel *>(editor))
        return label->text();
    return QString();
}

// Remembered settings go to a folder of the test's own, never the user's.
inline void useTestSettings(const QString &folder)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

} // namespace hosttest

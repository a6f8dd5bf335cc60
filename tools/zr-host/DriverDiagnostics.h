#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

// The driver's diagnostics ("zr.device") for the host's message log. They are
// off unless switched on (a menu, --verbose): a category filter disables the
// category's debug and info lines, so that the driver formats nothing
// meanwhile, and leaves every other category to the logging rules in force. While an object of this class lives, a
// message handler hands every line of that category to line() instead of
// stderr; every other category goes to the handler that was installed before.
// Objects may nest (the last one made gets the lines until it is deleted);
// they are deleted in the reverse order of their making.
class DriverDiagnostics : public QObject
{
    Q_OBJECT
public:
    static constexpr const char *Category = "zr.device";

    explicit DriverDiagnostics(QObject *parent = nullptr);
    ~DriverDiagnostics() override;

    bool isEnabled() const { return m_enabled; }

public slots:
    void setEnabled(bool enabled);

signals:
    // One diagnostic line, delivered in this object's thread.
    void line(const QString &text);
    void enabledChanged(bool enabled);

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    DriverDiagnostics *m_outer = nullptr; // the one made before, if it still lives
    bool m_enabled = false;

    Q_DISABLE_COPY(DriverDiagnostics)
};

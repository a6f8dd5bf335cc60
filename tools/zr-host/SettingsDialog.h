#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class ZRDeviceProperty;
class ZRLink;
class ZRReadRequest;
class ZRWriteRequest;

// The driver's settings in two pages, user settings and system information,
// with the editors the plug-in builds.
//
// Opening the dialog reads every setting from the cutter; until the answers
// are in, the pages are busy and nothing can be written. A setting the
// cutter did not answer is shown as unknown, never as the catalogue's
// default, and cannot be edited until a later read brings it. Write is
// possible once a read has brought values, and sends only the settings whose
// editor the operator changed; the cutter's values are then read back, and a
// setting the cutter did not take is marked with what it holds.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(ZRLink *link, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    QWidget *userPage() const { return m_userPage; }
    QWidget *systemPage() const { return m_systemPage; }
    QTabWidget *pages() const { return m_pages; }
    QPushButton *readButton() const { return m_read; }
    QPushButton *writeButton() const { return m_write; }
    QString statusText() const;
    bool isBusy() const { return m_reading || m_writing; }
    // The editor of a setting (its key), null when it has none.
    QWidget *editor(const QString &key) const;
    // The settings whose editor shows "unknown".
    QStringList unknownKeys() const;
    // The settings marked because the cutter did not take the value written.
    QStringList refusedKeys() const;
    // The settings whose editor differs from what the cutter last reported.
    QStringList editedKeys() const;

    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

public slots:
    void readFromDevice();
    void writeToDevice();

signals:
    // A read or a write has ended (its outcome is in statusText()).
    void readFinished();
    void writeFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Setting
    {
        QString key;
        ZRDeviceProperty *record = nullptr;
        QPointer<QWidget> editor;
        QString shown;        // the editor's content when it was last filled
        bool readable = true; // the cutter can be asked for it
        bool unknown = true;
        bool refused = false;
    };

    QWidget *buildPage(const QList<QString> &keys);
    void collect(const QString &key, ZRDeviceProperty *record, QWidget *page);
    void onReadFinished();
    void onWriteFinished();
    void fill(Setting &setting);
    void showUnknown(Setting &setting, const QString &why);
    void mark(Setting &setting, const QString &problem);
    void setBusy(const QString &text);
    void refreshButtons();
    Setting *find(const QString &key);

    ZRLink *m_link;
    QTabWidget *m_pages;
    QWidget *m_userPage = nullptr;
    QWidget *m_systemPage = nullptr;
    QPushButton *m_read;
    QPushButton *m_write;
    QLabel *m_status;
    QProgressBar *m_busy;
    QList<Setting> m_settings;
    QPointer<ZRReadRequest> m_readRequest;
    QPointer<ZRWriteRequest> m_writeRequest;
    bool m_reading = false;
    bool m_writing = false;
    bool m_haveValues = false;
    int m_timeoutMs = 3000;
};

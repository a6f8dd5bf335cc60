#pragma once

#include <QWidget>

#include "ZRDeviceInterface.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

// Runs cutting jobs: a PLT file with a copy count, or a QR-code job; pause,
// resume and stop; progress from the cutter's job reports.
class JobPanel : public QWidget
{
    Q_OBJECT
public:
    enum Mode { PlainJob = 0, QrCodeJob = 1 };

    explicit JobPanel(ZRDeviceInterface *driver, QWidget *parent = nullptr);

    void setJobFile(const QString &path);
    void setCopies(int copies);
    void setMode(Mode mode);

    QProgressBar *progressBar() const { return m_progress; }
    QString statusText() const;
    QPushButton *startButton() const { return m_start; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *resumeButton() const { return m_resume; }
    QPushButton *stopButton() const { return m_stop; }

public slots:
    void chooseFile();
    void start();
    void pause();
    void resume();
    void stop();

private:
    void onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text);
    void setRecord(const char *key, const QVariant &value);

    ZRDeviceInterface *m_driver;
    QLineEdit *m_file;
    QPushButton *m_browse;
    QSpinBox *m_copies;
    QComboBox *m_mode;
    QPushButton *m_start;
    QPushButton *m_pause;
    QPushButton *m_resume;
    QPushButton *m_stop;
    QProgressBar *m_progress;
    QLabel *m_status;
};

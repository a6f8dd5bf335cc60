#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>

class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class ZRDeviceInterface;
class ZRDeviceProperty;

// The driver's settings in two pages, user settings and system information,
// with editors the plug-in builds. Read asks the cutter for every listed
// record and its children; the replies show up as they land. Write takes the
// editors back and sends the records whose value changed.
class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(ZRDeviceInterface *driver, QWidget *parent = nullptr);

    QWidget *userPage() const { return m_userPage; }
    QWidget *systemPage() const { return m_systemPage; }
    QTabWidget *pages() const { return m_pages; }
    QPushButton *readButton() const { return m_read; }
    QPushButton *writeButton() const { return m_write; }
    QString statusText() const;

    // How often the records are checked for values that replies brought in.
    void setRefreshInterval(int milliseconds);

public slots:
    void readFromDevice();
    void writeToDevice();
    // Shows every record's current value in its editor.
    void showValues();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Shows the values that changed since they were last shown.
    void showChangedValues();

    QWidget *buildPage(const QList<QString> &keys, QList<ZRDeviceProperty *> &shown);

    ZRDeviceInterface *m_driver;
    QTabWidget *m_pages;
    QWidget *m_userPage = nullptr;
    QWidget *m_systemPage = nullptr;
    QPushButton *m_read;
    QPushButton *m_write;
    QLabel *m_status;
    QTimer *m_refresh;
    // The records with a row of their own, in page order.
    QList<ZRDeviceProperty *> m_rows;
    // The rows and all their children, each once, in page order.
    QList<ZRDeviceProperty *> m_records;
    QSet<ZRDeviceProperty *> m_changed;
    // The value each record's editor was last given.
    QHash<ZRDeviceProperty *, QVariant> m_shown;
    bool m_collecting = false;
};

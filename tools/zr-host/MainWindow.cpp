#include "MainWindow.h"

#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "CloudPanel.h"
#include "ConnectionBar.h"
#include "JobPanel.h"
#include "JogPad.h"
#include "SettingsDialog.h"

namespace {

QGroupBox *framed(const QString &title, QWidget *content)
{
    auto *box = new QGroupBox(title);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

} // namespace

MainWindow::MainWindow(ZRDeviceInterface *driver, QWidget *parent)
    : QMainWindow(parent)
    , m_driver(driver)
    , m_connection(new ConnectionBar(driver))
    , m_job(new JobPanel(driver))
    , m_jog(new JogPad(driver))
    , m_cloud(new CloudPanel(driver, this))
    , m_log(new QPlainTextEdit)
{
    setWindowTitle(tr("Cutter host"));
    m_log->setReadOnly(true);
    m_log->setObjectName(QStringLiteral("messageLog"));
    m_log->setMaximumBlockCount(2000);

    auto *settings = new QPushButton(tr("Settings..."));
    settings->setObjectName(QStringLiteral("settings"));
    connect(settings, &QPushButton::clicked, this, &MainWindow::showSettings);

    auto *top = new QHBoxLayout;
    top->addWidget(m_connection, 1);
    top->addWidget(settings);

    auto *middle = new QHBoxLayout;
    middle->addWidget(framed(tr("Job"), m_job), 2);
    middle->addWidget(framed(tr("Jog"), m_jog), 1);
    middle->addWidget(framed(tr("Cloud"), m_cloud), 2);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addLayout(top);
    layout->addLayout(middle);
    layout->addWidget(framed(tr("Messages"), m_log), 1);
    setCentralWidget(central);

    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Quit"), this, &QWidget::close);
    QMenu *device = menuBar()->addMenu(tr("&Device"));
    device->addAction(tr("&Settings..."), this, &MainWindow::showSettings);
    device->addAction(tr("&Connect"), m_connection, &ConnectionBar::connectDevice);
    device->addAction(tr("&Register with the cloud"), m_cloud, &CloudPanel::registerDevice);

    statusBar()->showMessage(tr("Driver built %1").arg(ZRDeviceInterface::buildDate()));
    connect(m_driver, &ZRDeviceInterface::message, this, &MainWindow::onMessage);
    connect(m_cloud, &CloudPanel::logLine, this, [this](const QString &text) { appendLog(tr("cloud"), text); });
    resize(1180, 640);
}

// The editors refer to the driver's records, so the dialog goes first. The
// cloud client, a child of the window, outlives the driver that uses it.
MainWindow::~MainWindow()
{
    delete m_settings;
    m_settings = nullptr;
    delete m_driver;
}

SettingsDialog *MainWindow::settingsDialog()
{
    if (!m_settings)
        m_settings = new SettingsDialog(m_driver, this);
    return m_settings;
}

void MainWindow::showSettings()
{
    SettingsDialog *dialog = settingsDialog();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void MainWindow::onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text)
{
    QString source;
    switch (kind) {
    case ZRDeviceInterface::DevStatus:
        source = text.startsWith(QLatin1String("WEB SOCKET")) ? tr("cloud") : tr("link");
        break;
    case ZRDeviceInterface::Qrcode:
        source = tr("QR code");
        break;
    case ZRDeviceInterface::DevTasK:
        return; // progress has its own display in the job panel
    }
    appendLog(source, text);
}

void MainWindow::appendLog(const QString &source, const QString &text)
{
    m_log->appendPlainText(QStringLiteral("%1  %2: %3")
                               .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")),
                                    source, text));
}

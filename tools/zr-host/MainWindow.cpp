/*
 * Builds the main window around one driver, connects the host library's objects to the panels and
 * gathers their messages in one log. The link is built on the driver, the job and the cloud link
 * on the link, and the panels on those, so the destructor has to take them apart in a fixed order.
 * Driver messages arrive through the link in onMessage(), are classified and logged under a
 * source; lines from the panels and the diagnostics reach the same log by signals. Changes of the
 * link and of the job both decide anew whether jogging is allowed.
 */
#include "MainWindow.h"

#include <QAction>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "AboutBox.h"
#include "CloudPanel.h"
#include "ConnectionBar.h"
#include "DriverDiagnostics.h"
#include "JobPanel.h"
#include "JobPreview.h"
#include "JogPad.h"
#include "SettingsDialog.h"
#include "ZRCloudLink.h"
#include "ZRJob.h"
#include "ZRMessages.h"

namespace {

// The content becomes a child of the box. The box itself has no parent until the caller adds it to
// a layout.
QGroupBox *framed(const QString &title, QWidget *content)
{
    auto *box = new QGroupBox(title);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(content);
    return box;
}

} // namespace

// Members are initialised in the order the header declares them, and later ones take earlier ones:
// the job needs the link, and the job panel needs both. Moving a declaration could hand over a
// pointer that is not set yet.
MainWindow::MainWindow(ZRDeviceInterface *driver, QWidget *parent)
    : QMainWindow(parent)
    , m_driver(driver)
    , m_diagnostics(new DriverDiagnostics(this))
    , m_link(new ZRLink(driver, this))
    , m_job(new ZRJob(m_link, this))
    , m_cloudLink(new ZRCloudLink(m_link, this))
    , m_connection(new ConnectionBar(m_link))
    , m_jobPanel(new JobPanel(m_job, m_link))
    , m_jog(new JogPad(driver))
    , m_cloud(new CloudPanel(m_link, m_cloudLink))
    , m_log(new QPlainTextEdit)
{
    setWindowTitle(tr("Cutter host"));
    // A finished job's work record waits for the registration to settle.
    m_job->setCloudLink(m_cloudLink);
    m_log->setReadOnly(true);
    m_log->setObjectName(QStringLiteral("messageLog"));
    // The oldest lines drop out beyond this, so a long session does not grow the log without end.
    m_log->setMaximumBlockCount(2000);

    auto *settings = new QPushButton(tr("Settings..."));
    settings->setObjectName(QStringLiteral("settings"));
    connect(settings, &QPushButton::clicked, this, &MainWindow::showSettings);

    auto *top = new QHBoxLayout;
    top->addWidget(m_connection, 1);
    top->addWidget(settings);

    auto *left = new QVBoxLayout;
    left->addWidget(framed(tr("Job"), m_jobPanel), 1);
    left->addWidget(framed(tr("Jog"), m_jog));

    auto *middle = new QHBoxLayout;
    middle->addLayout(left, 3);
    // The preview is shown in a frame of its own, away from the job panel. Adding it here makes it
    // a child of that frame, while the panel keeps its pointer to it.
    middle->addWidget(framed(tr("Preview"), m_jobPanel->preview()), 4);
    middle->addWidget(framed(tr("Cloud"), m_cloud), 3);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addLayout(top);
    layout->addLayout(middle, 3);
    layout->addWidget(framed(tr("Messages"), m_log), 1);
    setCentralWidget(central);

    QMenu *file = menuBar()->addMenu(tr("&File"));
    file->addAction(tr("&Open job file..."), m_jobPanel, &JobPanel::chooseFile);
    file->addSeparator();
    file->addAction(tr("&Quit"), this, &QWidget::close);
    QMenu *device = menuBar()->addMenu(tr("&Device"));
    device->addAction(tr("&Connect"), m_connection, &ConnectionBar::connectDevice);
    device->addAction(tr("&Disconnect"), m_connection, &ConnectionBar::disconnectDevice);
    device->addAction(tr("&Settings..."), this, &MainWindow::showSettings);
    device->addAction(tr("&Register with the cloud"), m_cloud, &CloudPanel::registerDevice);
    QMenu *view = menuBar()->addMenu(tr("&View"));
    m_diagnosticsAction = view->addAction(tr("Driver &diagnostics in the log"));
    m_diagnosticsAction->setObjectName(QStringLiteral("diagnosticsAction"));
    m_diagnosticsAction->setCheckable(true);
    // Set before the connections below, so that taking over the current state does not call
    // setEnabled().
    m_diagnosticsAction->setChecked(m_diagnostics->isEnabled());
    connect(m_diagnosticsAction, &QAction::toggled, m_diagnostics, &DriverDiagnostics::setEnabled);
    // Connected both ways, so the menu also follows a change made elsewhere. This does not loop,
    // because toggled() is only emitted when the check mark really changes.
    connect(m_diagnostics, &DriverDiagnostics::enabledChanged, m_diagnosticsAction, &QAction::setChecked);
    QMenu *help = menuBar()->addMenu(tr("&Help"));
    help->addAction(tr("&About"), this, &MainWindow::showAbout);

    statusBar()->showMessage(tr("Driver built %1").arg(ZRDeviceInterface::buildDate()));
    connect(m_link, &ZRLink::messageReceived, this, &MainWindow::onMessage);
    connect(m_link, &ZRLink::stateChanged, this, &MainWindow::onLinkState);
    connect(m_diagnostics, &DriverDiagnostics::line, this, [this](const QString &text) {
        appendLog(tr("driver"), text);
    });
    connect(m_cloud, &CloudPanel::logLine, this, [this](const QString &text) { appendLog(tr("cloud"), text); });
    connect(m_jobPanel, &JobPanel::logLine, this, [this](const QString &text) { appendLog(tr("job"), text); });
    // Jogging while a job runs would move the head out of the cut.
    auto jogAllowed = [this] {
        m_jog->setEnabled(m_link->state() == ZRLink::Connected && !m_jobPanel->jobActive());
    };
    // Either side can change the answer: the link may drop without a job, and a job may start or
    // end on a steady link.
    connect(m_link, &ZRLink::stateChanged, this, jogAllowed);
    connect(m_job, &ZRJob::stateChanged, this, jogAllowed);
    // No signal has come yet, so the first state is set by hand.
    jogAllowed();
    resize(1280, 760);
}

// The editors refer to the driver's records, so the dialog goes first; the
// panels refer to the job and the link, which refer to the driver. The cloud
// link and its client, children of the window, outlive the driver that uses
// the client.
MainWindow::~MainWindow()
{
    // Null when the dialog was never opened, and then nothing happens. Each object deleted here
    // that is a child of the window leaves its parent's list, so the base destructor does not
    // delete it again.
    delete m_settings;
    m_settings = nullptr;
    delete m_cloud;
    delete m_jobPanel;
    delete m_connection;
    delete m_job;
    delete m_link;
    delete m_driver;
}

SettingsDialog *MainWindow::settingsDialog()
{
    // Kept once built, so opening it again shows the same dialog; as a child it also stays tied to
    // this window.
    if (!m_settings)
        m_settings = new SettingsDialog(m_link, this);
    return m_settings;
}

void MainWindow::showSettings()
{
    SettingsDialog *dialog = settingsDialog();
    dialog->show();
    // A dialog that is already open may lie behind another window, where show() alone changes
    // nothing.
    dialog->raise();
    dialog->activateWindow();
}

void MainWindow::showAbout()
{
    showAboutBox(this);
}

void MainWindow::onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text)
{
    const ZRMessages::Event event = ZRMessages::classify(kind, text);
    if (event == ZRMessages::JobProgress)
        return; // the job panel shows progress
    // Whatever is neither a QR code nor cloud traffic ends up under "link", so an event without a
    // case of its own still reaches the log.
    if (event == ZRMessages::QrCodeRead)
        appendLog(tr("QR code"), text);
    else if (ZRMessages::isCloudChannel(event))
        appendLog(tr("cloud"), text);
    else
        appendLog(tr("link"), text);
}

void MainWindow::onLinkState(ZRLink::State)
{
    // The state argument is not used: the words come from the connection bar, so the log and the
    // bar speak alike.
    appendLog(tr("link"), m_connection->statusText());
}

void MainWindow::appendLog(const QString &source, const QString &text)
{
    // One concatenation: a text from the cutter may hold "%1".
    m_log->appendPlainText(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ")
                           + source + QStringLiteral(": ") + text);
}

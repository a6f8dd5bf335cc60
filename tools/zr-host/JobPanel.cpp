#include "JobPanel.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "HostRecords.h"
#include "JobInfo.h"

JobPanel::JobPanel(ZRDeviceInterface *driver, QWidget *parent)
    : QWidget(parent)
    , m_driver(driver)
    , m_file(new QLineEdit)
    , m_browse(new QPushButton(tr("Open...")))
    , m_copies(new QSpinBox)
    , m_mode(new QComboBox)
    , m_start(new QPushButton(tr("Start")))
    , m_pause(new QPushButton(tr("Pause")))
    , m_resume(new QPushButton(tr("Resume")))
    , m_stop(new QPushButton(tr("Stop")))
    , m_progress(new QProgressBar)
    , m_status(new QLabel(tr("No job running.")))
{
    m_file->setObjectName(QStringLiteral("jobFile"));
    m_file->setPlaceholderText(tr("PLT file"));
    m_copies->setObjectName(QStringLiteral("copies"));
    m_copies->setRange(1, 9999);
    m_mode->setObjectName(QStringLiteral("mode"));
    m_mode->addItem(tr("Plain job"));
    m_mode->addItem(tr("QR-code job"));
    m_start->setObjectName(QStringLiteral("start"));
    m_pause->setObjectName(QStringLiteral("pause"));
    m_resume->setObjectName(QStringLiteral("resume"));
    m_stop->setObjectName(QStringLiteral("stop"));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_status->setObjectName(QStringLiteral("jobStatus"));

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_browse);

    auto *form = new QFormLayout;
    form->addRow(tr("Job file"), fileRow);
    form->addRow(tr("Copies"), m_copies);
    form->addRow(tr("Mode"), m_mode);

    auto *controls = new QHBoxLayout;
    for (QPushButton *button : {m_start, m_pause, m_resume, m_stop})
        controls->addWidget(button);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(controls);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addStretch(1);

    // A QR-code job takes its file from the cutter.
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this](int mode) {
        m_file->setEnabled(mode == PlainJob);
        m_browse->setEnabled(mode == PlainJob);
    });
    connect(m_browse, &QPushButton::clicked, this, &JobPanel::chooseFile);
    connect(m_start, &QPushButton::clicked, this, &JobPanel::start);
    connect(m_pause, &QPushButton::clicked, this, &JobPanel::pause);
    connect(m_resume, &QPushButton::clicked, this, &JobPanel::resume);
    connect(m_stop, &QPushButton::clicked, this, &JobPanel::stop);
    connect(m_driver, &ZRDeviceInterface::message, this, &JobPanel::onMessage);
}

void JobPanel::setJobFile(const QString &path)
{
    m_file->setText(path);
}

void JobPanel::setCopies(int copies)
{
    m_copies->setValue(copies);
}

void JobPanel::setMode(Mode mode)
{
    m_mode->setCurrentIndex(mode);
}

QString JobPanel::statusText() const
{
    return m_status->text();
}

void JobPanel::chooseFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open job file"), QString(),
                                                      tr("PLT files (*.plt);;All files (*)"));
    if (!path.isEmpty())
        m_file->setText(path);
}

void JobPanel::setRecord(const char *key, const QVariant &value)
{
    if (ZRDeviceProperty *record = m_driver->property_ptr(key))
        record->setValue(value);
}

void JobPanel::start()
{
    const int mode = m_mode->currentIndex();
    if (mode == PlainJob) {
        QFile file(m_file->text());
        if (!file.open(QIODevice::ReadOnly)) {
            m_status->setText(tr("Cannot read the job file: %1").arg(file.errorString()));
            return;
        }
        const QString hpgl = QString::fromUtf8(file.readAll());
        m_driver->setPlt(hpgl);
        setRecord("TASK_COPIES", m_copies->value());
        // The work record the driver files with the cloud at the end of the
        // job takes its path length and page size from here.
        setRecord("TASK_FILE_INFO", jobFileInfo(hpgl));
    } else {
        setRecord("QRCODE_COPIES", m_copies->value());
        // The cutter holds a QR-code job's data: nothing is known about it,
        // and no earlier job's figures may be filed under it.
        setRecord("TASK_FILE_INFO", QJsonObject());
    }
    setRecord("TASK_MODE", mode);
    m_progress->setValue(0);
    m_driver->startTask();
    m_status->setText(tr("Job started."));
}

void JobPanel::pause()
{
    host::sendWrite(m_driver, "TASK_PAUSE");
}

void JobPanel::resume()
{
    host::sendWrite(m_driver, "TASK_RESUME");
}

void JobPanel::stop()
{
    host::sendWrite(m_driver, "TASK_STOP");
    m_driver->stopTask();
    m_status->setText(tr("Job stopped."));
}

// A job report reads "66,status,file,copies,finished,percent,...".
void JobPanel::onMessage(ZRDeviceInterface::ZRDeviceMessage kind, const QString &text)
{
    if (kind != ZRDeviceInterface::DevTasK)
        return;
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() < 6)
        return;
    const int percent = qBound(0, int(fields.at(5).toDouble()), 100);
    m_progress->setValue(percent);
    m_status->setText(tr("%1: %2 of %3 copies done, %4% (state %5)")
                          .arg(QFileInfo(fields.at(2)).fileName(), fields.at(4), fields.at(3))
                          .arg(percent)
                          .arg(fields.at(1)));
}

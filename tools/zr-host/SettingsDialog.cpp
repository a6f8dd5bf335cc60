#include "SettingsDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "HostRecords.h"
#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"

namespace {

void collect(ZRDeviceProperty *record, QList<ZRDeviceProperty *> &records)
{
    if (records.contains(record))
        return;
    records.append(record);
    for (ZRDeviceProperty *child : host::childRecords(record))
        collect(child, records);
}

} // namespace

SettingsDialog::SettingsDialog(ZRDeviceInterface *driver, QWidget *parent)
    : QDialog(parent)
    , m_driver(driver)
    , m_pages(new QTabWidget)
    , m_read(new QPushButton(tr("Read")))
    , m_write(new QPushButton(tr("Write")))
    , m_status(new QLabel)
    , m_refresh(new QTimer(this))
{
    setWindowTitle(tr("Cutter settings"));
    m_read->setObjectName(QStringLiteral("read"));
    m_write->setObjectName(QStringLiteral("write"));
    m_status->setObjectName(QStringLiteral("settingsStatus"));

    QList<ZRDeviceProperty *> userRows;
    QList<ZRDeviceProperty *> systemRows;
    m_userPage = buildPage(m_driver->userProperty(), userRows);
    m_systemPage = buildPage(m_driver->sysProperty(), systemRows);
    m_rows = userRows + systemRows;
    for (ZRDeviceProperty *record : std::as_const(m_rows))
        collect(record, m_records);

    m_pages->addTab(m_userPage, tr("User settings"));
    m_pages->addTab(m_systemPage, tr("System information"));

    // A button of our own, so that its text follows the host's translations.
    auto *buttons = new QDialogButtonBox;
    buttons->addButton(new QPushButton(tr("Close")), QDialogButtonBox::RejectRole);
    buttons->addButton(m_read, QDialogButtonBox::ActionRole);
    buttons->addButton(m_write, QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_read, &QPushButton::clicked, this, &SettingsDialog::readFromDevice);
    connect(m_write, &QPushButton::clicked, this, &SettingsDialog::writeToDevice);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addWidget(m_status);
    layout->addWidget(buttons);

    for (ZRDeviceProperty *record : std::as_const(m_records)) {
        connect(record, &ZRDeviceProperty::valueChanged, this, [this, record]() {
            if (m_collecting)
                m_changed.insert(record);
        });
    }

    // Replies are stored in the records without a signal, and they arrive
    // whenever the link delivers them; so while the dialog is shown the
    // records are checked for new values, and only the editors of changed
    // records are touched, which leaves the user's other edits alone.
    m_refresh->setInterval(100);
    connect(m_refresh, &QTimer::timeout, this, &SettingsDialog::showChangedValues);

    showValues();
    // Both lists are short enough to show every row at once.
    resize(sizeHint().expandedTo(QSize(640, 0)));
}

QWidget *SettingsDialog::buildPage(const QList<QString> &keys, QList<ZRDeviceProperty *> &shown)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    for (const QString &key : keys) {
        const QByteArray name = key.toLatin1();
        ZRDeviceProperty *record = m_driver->property_ptr(name.constData());
        // A listed key may name no record of this driver.
        if (!record || shown.contains(record))
            continue;
        record->create_ui_ctrl(page, key, true);
        shown.append(record);
    }
    layout->addStretch(1);
    return page;
}

QString SettingsDialog::statusText() const
{
    return m_status->text();
}

void SettingsDialog::setRefreshInterval(int milliseconds)
{
    m_refresh->setInterval(milliseconds);
}

void SettingsDialog::showEvent(QShowEvent *event)
{
    showChangedValues();
    m_refresh->start();
    QDialog::showEvent(event);
}

void SettingsDialog::hideEvent(QHideEvent *event)
{
    m_refresh->stop();
    QDialog::hideEvent(event);
}

void SettingsDialog::readFromDevice()
{
    // One frame per distinct request: a composite read and the reads of its
    // children may coincide.
    QList<QByteArray> frames;
    for (ZRDeviceProperty *record : std::as_const(m_records)) {
        const QByteArray frame = record->get_cmd_bytes();
        if (!frame.isEmpty() && !frames.contains(frame))
            frames.append(frame);
    }
    for (const QByteArray &frame : std::as_const(frames))
        m_driver->sendCMD(frame);
    m_status->setText(tr("Sent %n read request(s).", nullptr, int(frames.size())));
}

void SettingsDialog::writeToDevice()
{
    // A return to the value held before the last change is stored without a
    // signal, so a value compare backs up the signal.
    QList<QVariant> before;
    before.reserve(m_records.size());
    for (ZRDeviceProperty *record : std::as_const(m_records))
        before.append(record->value());

    m_changed.clear();
    m_collecting = true;
    for (ZRDeviceProperty *record : std::as_const(m_rows))
        record->from_ui_ctrl();
    m_collecting = false;

    int sent = 0;
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        ZRDeviceProperty *record = m_records.at(i);
        if (!m_changed.contains(record) && record->value() == before.at(i))
            continue;
        const QByteArray frame = record->set_cmd_bytes();
        if (frame.isEmpty())
            continue;
        m_driver->sendCMD(frame);
        ++sent;
    }
    m_changed.clear();
    m_status->setText(tr("Sent %n changed setting(s).", nullptr, sent));
}

void SettingsDialog::showValues()
{
    for (ZRDeviceProperty *record : std::as_const(m_rows))
        record->to_ui_ctrl();
    for (ZRDeviceProperty *record : std::as_const(m_records))
        m_shown.insert(record, record->value());
}

void SettingsDialog::showChangedValues()
{
    for (ZRDeviceProperty *record : std::as_const(m_records)) {
        const auto shown = m_shown.constFind(record);
        if (shown != m_shown.cend() && *shown == record->value())
            continue;
        // A composite's own value says nothing about its children, which are
        // checked one by one; so only the record's own editor is refreshed.
        if (host::childRecords(record).isEmpty())
            record->to_ui_ctrl();
        m_shown.insert(record, record->value());
    }
}

/*
 * Builds the jog buttons and turns each click into a driver call. An arrow calls move() with one
 * step on one axis; the two origin buttons look up a command record by its key and send that
 * record's write frame. The pad checks neither link nor job itself: MainWindow enables it only
 * while connected and with no job active.
 */
#include "JogPad.h"

#include <QGridLayout>
#include <QPushButton>
#include <QStyle>

#include "ZRDeviceInterface.h"
#include "ZRDeviceProperty.h"

namespace {

// Sends the write frame of a command record; a missing record sends nothing.
void sendCommand(ZRDeviceInterface *driver, const char *key)
{
    if (ZRDeviceProperty *record = driver->property_ptr(key))
        driver->sendCMD(record->set_cmd_bytes());
}

} // namespace

JogPad::JogPad(ZRDeviceInterface *driver, QWidget *parent)
    : QWidget(parent)
    , m_driver(driver)
    , m_up(new QPushButton)
    , m_down(new QPushButton)
    , m_left(new QPushButton)
    , m_right(new QPushButton)
    , m_setOrigin(new QPushButton(tr("Set origin")))
    , m_returnToOrigin(new QPushButton(tr("Return to origin")))
{
    struct Arrow
    {
        QPushButton *button;
        QStyle::StandardPixmap icon;
        QString tip;
        const char *name;
        int x;
        int y;
    };
    // The last two values are the step handed to move(), with y positive for up.
    const Arrow arrows[] = {
        {m_up, QStyle::SP_ArrowUp, tr("Move up"), "jogUp", 0, 1},
        {m_down, QStyle::SP_ArrowDown, tr("Move down"), "jogDown", 0, -1},
        {m_left, QStyle::SP_ArrowLeft, tr("Move left"), "jogLeft", -1, 0},
        {m_right, QStyle::SP_ArrowRight, tr("Move right"), "jogRight", 1, 0},
    };
    for (const Arrow &arrow : arrows) {
        arrow.button->setIcon(style()->standardIcon(arrow.icon));
        arrow.button->setToolTip(arrow.tip);
        arrow.button->setObjectName(QString::fromLatin1(arrow.name));
        arrow.button->setMinimumSize(48, 40);
        // Copied because the lambda runs long after the local array is gone.
        const int x = arrow.x;
        const int y = arrow.y;
        connect(arrow.button, &QPushButton::clicked, this, [this, x, y]() { m_driver->move(x, y); });
    }
    m_setOrigin->setObjectName(QStringLiteral("setOrigin"));
    m_returnToOrigin->setObjectName(QStringLiteral("returnToOrigin"));
    connect(m_setOrigin, &QPushButton::clicked, this,
            [this]() { sendCommand(m_driver, "FLAG_POINT"); });
    connect(m_returnToOrigin, &QPushButton::clicked, this,
            [this]() { sendCommand(m_driver, "BACK_FLAG_POINT"); });

    // The buttons were made without a parent; adding them to this layout makes them children of
    // the pad, which then deletes them.
    auto *layout = new QGridLayout(this);
    layout->addWidget(m_up, 0, 1);
    layout->addWidget(m_left, 1, 0);
    layout->addWidget(m_right, 1, 2);
    layout->addWidget(m_down, 2, 1);
    layout->addWidget(m_setOrigin, 3, 0, 1, 3);
    layout->addWidget(m_returnToOrigin, 4, 0, 1, 3);
    // The empty last row takes the spare height and keeps the buttons together at the top.
    layout->setRowStretch(5, 1);
}

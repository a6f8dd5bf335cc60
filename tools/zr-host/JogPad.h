/*
 * Declares a widget that sends its clicks straight to the driver it is given and hands out its
 * buttons so that callers can reach them.
 */
#pragma once

#include <QWidget>

class QPushButton;
class ZRDeviceInterface;

// Jogs the head one step per click and sets or returns to the origin.
class JogPad : public QWidget
{
    Q_OBJECT
public:
    explicit JogPad(ZRDeviceInterface *driver, QWidget *parent = nullptr);

    QPushButton *upButton() const { return m_up; }
    QPushButton *downButton() const { return m_down; }
    QPushButton *leftButton() const { return m_left; }
    QPushButton *rightButton() const { return m_right; }
    QPushButton *setOriginButton() const { return m_setOrigin; }
    QPushButton *returnToOriginButton() const { return m_returnToOrigin; }

private:
    // Not owned: the pad does not delete it, and it must live as long as clicks can arrive.
    ZRDeviceInterface *m_driver;
    QPushButton *m_up;
    QPushButton *m_down;
    QPushButton *m_left;
    QPushButton *m_right;
    QPushButton *m_setOrigin;
    QPushButton *m_returnToOrigin;
};

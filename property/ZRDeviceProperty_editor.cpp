// Editor widgets of a record.
#include "ZRDeviceProperty.h"

#include <QWidget>

void ZRDeviceProperty::create_ui_ctrl(QWidget *, QString, bool) {}
void ZRDeviceProperty::to_ui_ctrl() {}
void ZRDeviceProperty::from_ui_ctrl() {}

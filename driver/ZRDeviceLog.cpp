/*
 * Defines the driver's shared logging category once, with debug output enabled by default.
 */
#include "ZRDeviceLog.h"

Q_LOGGING_CATEGORY(lcZRDevice, "zr.device")

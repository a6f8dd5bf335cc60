#pragma once

#include <QLoggingCategory>

// Diagnostics of the USB link library, one category for all its parts.
Q_DECLARE_LOGGING_CATEGORY(lcUsbChannel)

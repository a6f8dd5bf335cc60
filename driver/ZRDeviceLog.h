#pragma once

#include <QLoggingCategory>

// The driver's diagnostics: every debug line of the plug-in goes through this
// category ("zr.device"), so a host can switch them off with a logging rule
// ("zr.device.debug=false") and pays nothing for their formatting then.
Q_DECLARE_LOGGING_CATEGORY(lcZRDevice)

#pragma once

#include <QtGlobal>

// Export macro of the host library (libZRHost).
#if defined(ZRHOST_LIBRARY)
#  define ZRHOST_EXPORT Q_DECL_EXPORT
#else
#  define ZRHOST_EXPORT Q_DECL_IMPORT
#endif

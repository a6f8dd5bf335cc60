/*
 * Marks classes as exported while the library is built, imported elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(ZRDEVICE_LIBRARY)
#  define ZRDEVICE_EXPORT Q_DECL_EXPORT
#else
#  define ZRDEVICE_EXPORT Q_DECL_IMPORT
#endif

/*
 * Returns the version text the build defines; without that definition compilation stops.
 */
#include "app/data/product_version.h"

#ifndef ORVO_VERSION_TEXT
#error "ORVO_VERSION_TEXT is set by the build (the project's version)"
#endif

namespace orvo {

QString OrvoVersionText() { return QStringLiteral(ORVO_VERSION_TEXT); }

}  // namespace orvo

#pragma once
// The global look and feel of the programs: the style "Fusion" with a flat,
// light palette. Applied once at start-up, right after the application
// object exists and before any window is created.

#include <QPalette>
#include <QString>

namespace orvo {

// The name of the skin the programs were designed for; kept as a setting.
inline const QString cLookAndFeelSkinName = QStringLiteral("Metropolis");

// The flat light palette.
QPalette LookAndFeelPalette();

// Sets the style and the palette of the running application. Does nothing
// when there is no widget application.
void ApplyLookAndFeelDefaults();

}  // namespace orvo

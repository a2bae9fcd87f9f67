#pragma once
// The engine's texts that reach the check program's messages (a scan that
// cannot be opened or changed while open, PFX files, certificates,
// time-stamps), in German, the program's language. Installed at start,
// before anything is shown; a text not listed keeps the engine's wording.

namespace orvo {

void InstallGermanEngineTexts();

}  // namespace orvo

#include "pdf/render/pdf_text_clipper.h"

#include "pdf/render/pdf_rendering_interpreter.h"

namespace pdf {

void TPDFTextClipper::BeginText() {
  FPath.Clear();
  FAccumulating = false;
  FTruncated = false;
  FGlyphCount = 0;
}

void TPDFTextClipper::TryStartAccumulation(TPDFTextRenderingMode mode) {
  if (SupportsRenderMode(mode)) FAccumulating = true;
}

void TPDFTextClipper::DrawText(const TPDFDevicePath& deviceGlyphs, int32_t glyphCount) {
  if (!FAccumulating) return;
  // Past the bound the text object clips with what it collected so far.
  if (FGlyphCount >= FMaxGlyphs) {
    FTruncated = true;
    return;
  }
  FGlyphCount += glyphCount;
  FPath.Append(deviceGlyphs);
}

bool TPDFTextClipper::TryFinishAccumulation(TPDFRenderingInterpreter& renderer) {
  if (!FAccumulating) return false;
  FAccumulating = false;
  TPDFDevicePath path;
  path.Append(FPath);
  FPath.Clear();
  FGlyphCount = 0;
  renderer.IntersectClipPath(path, true);
  FClipping = true;
  FGraphicsStateCounter = 0;
  return true;
}

void TPDFTextClipper::SaveGraphicsState() {
  if (FClipping) ++FGraphicsStateCounter;
}

void TPDFTextClipper::RestoreGraphicsState() {
  if (!FClipping) return;
  if (FGraphicsStateCounter > 0) {
    --FGraphicsStateCounter;
    return;
  }
  // Leaving the state the clip was added in: the renderer's own restore
  // takes the clip away.
  FClipping = false;
}

void TPDFTextClipper::Reset() {
  FAccumulating = false;
  FPath.Clear();
  FGlyphCount = 0;
}

}  // namespace pdf

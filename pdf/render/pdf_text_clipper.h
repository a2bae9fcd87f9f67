#pragma once
// The clip of text shown in the clipping render modes (4 to 7): between "BT"
// and "ET" the outlines of every glyph shown in those modes are collected in
// device pixels; at "ET" they are added to the clip (the current clip
// intersected with their union, so text that shows nothing clips
// everything), which lasts until the graphics state in force at "ET" is
// restored. Modes 4 to 6 also paint; the clip comes from the exact glyph
// outlines, with anti-aliased edges where the device has them.

#include "pdf/document/pdf_graphics_state.h"
#include "pdf/render/pdf_graphics_path.h"

#include <cstdint>

namespace pdf {

class TPDFRenderingInterpreter;

class TPDFTextClipper {
 public:
  explicit TPDFTextClipper(int32_t maxGlyphs) : FMaxGlyphs(maxGlyphs) {}

  static bool SupportsRenderMode(TPDFTextRenderingMode mode) {
    return mode == TPDFTextRenderingMode::trmFillAndClip || mode == TPDFTextRenderingMode::trmStrokeAndClip ||
           mode == TPDFTextRenderingMode::trmFillStrokeAndClip || mode == TPDFTextRenderingMode::trmClip;
  }

  // "BT": a new text object collects nothing yet.
  void BeginText();
  // A string shown in a clipping mode starts the collection of this text object.
  void TryStartAccumulation(TPDFTextRenderingMode mode);
  // Adds the device outlines of a string shown in a clipping mode.
  void DrawText(const TPDFDevicePath& deviceGlyphs, int32_t glyphCount);
  // "ET": the collected outlines become part of the clip; true when a clip was added.
  bool TryFinishAccumulation(TPDFRenderingInterpreter& renderer);
  void EndText(TPDFRenderingInterpreter& renderer) { TryFinishAccumulation(renderer); }
  void SaveGraphicsState();
  void RestoreGraphicsState();
  // After a command list: a text object left open there collects no more.
  void Reset();

  bool Accumulating() const noexcept { return FAccumulating; }
  // A text clip is in force.
  bool Clipping() const noexcept { return FClipping; }
  int32_t GlyphCount() const noexcept { return FGlyphCount; }

 private:
  const int32_t FMaxGlyphs;
  TPDFDevicePath FPath;
  bool FAccumulating = false;
  bool FClipping = false;
  bool FTruncated = false;
  int32_t FGlyphCount = 0;
  // Saves since the clip was added; the restore below it ends the clip.
  int32_t FGraphicsStateCounter = 0;
};

}  // namespace pdf

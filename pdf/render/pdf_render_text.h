#pragma once
// The text side of the renderer: shown strings drawn as glyph outlines of
// the font's FreeType face (pdf/text/pdf_font_registration.h) through the
// renderer's device, in every render mode as PDF defines them (fill with
// the fill colour, stroke with the stroking pen, both, invisible, and the
// clipping modes 4 to 7, which add the outlines to the clip until the
// matching "Q"); Type 3 glyphs run as content streams; text with an alpha
// below 1 is drawn with that alpha; vertical fonts stand their glyphs
// upright below one another.

#include "pdf/render/pdf_rendering_interpreter.h"
#include "pdf/render/pdf_text_clipper.h"

#include <map>
#include <memory>
#include <string>

namespace pdf {

class TPDFCustomFont;
class TPDFType3Font;
class TPDFRegisteredFont;

// Alpha below which text is not painted.
inline constexpr double PDFTextMinimumAlpha = 0.002;

class TPDFRenderingTextSide : public IPDFRenderingTextSide {
 public:
  TPDFRenderingTextSide();
  ~TPDFRenderingTextSide() override;

  void BeginExport(TPDFRenderingInterpreter& renderer) override;
  void EndExport(TPDFRenderingInterpreter& renderer) override;
  void BeginText(TPDFRenderingInterpreter& renderer) override;
  void EndText(TPDFRenderingInterpreter& renderer) override;
  void DrawString(TPDFRenderingInterpreter& renderer, const TPDFStringData& data) override;
  void DrawType3String(TPDFRenderingInterpreter& renderer, const TPDFStringData& data) override;
  void SetTextFont(TPDFRenderingInterpreter& renderer, TPDFReferencedObject* font, double size) override;
  void SetTextMatrix(TPDFRenderingInterpreter& renderer, const TPDFTransformationMatrix& matrix) override;
  void SetTextRenderingMode(TPDFRenderingInterpreter& renderer, TPDFTextRenderingMode mode) override;
  void FlushSemitransparentText(TPDFRenderingInterpreter& renderer) override;
  void FinishTextClipping(TPDFRenderingInterpreter& renderer) override;
  void SaveGraphicsState(TPDFRenderingInterpreter& renderer) override;
  void RestoreGraphicsState(TPDFRenderingInterpreter& renderer) override;
  void SetGraphicsStateParameters(TPDFRenderingInterpreter& renderer,
                                  TPDFGraphicsStateParameters* parameters) override;

  const TPDFTextClipper& Clipper() const noexcept { return *FClipper; }
  // Type 3 glyphs skipped at the nesting bound since the export began.
  int32_t SkippedType3Glyphs() const noexcept { return FSkippedType3Glyphs; }

  // The glyph outlines of a shown string in user space (before the CTM):
  // each glyph placed by the text state, the font size, horizontal scaling,
  // rise and the string's advances. False when the font cannot be drawn.
  static bool BuildStringPath(TPDFCustomCommandInterpreter& renderer, const TPDFCustomFont& font,
                              const TPDFStringData& data, TPDFDevicePath& userPath, int32_t& glyphCount);

 private:
  // Draws a filled string from glyph masks; false when a glyph is too large
  // for one (the string is then filled as outlines).
  bool DrawMasks(TPDFRenderingInterpreter& renderer, const TPDFCustomFont& font, const TPDFStringData& data);
  const TPDFCommandList* Type3Commands(TPDFRenderingInterpreter& renderer, const TPDFType3Font& font,
                                       const std::string& glyphName);

  // Glyphs up to this many device pixels a side are drawn from masks.
  static constexpr int32_t MaxMaskSide = 256;
  std::unique_ptr<TPDFTextClipper> FClipper;
  std::vector<uint8_t> FMaskPixels;
  // The coverage of a string's masks joined (reused between strings).
  std::vector<uint8_t> FMaskCoverage;
  int32_t FType3Depth = 0;
  int32_t FMaxType3Depth = 4;
  int32_t FSkippedType3Glyphs = 0;
  // Glyph procedures parsed once per export.
  std::map<std::pair<const TPDFType3Font*, std::string>, TPDFRef<TPDFCommandList>> FType3Commands;
  std::vector<TPDFRef<TPDFReferencedObject>> FType3Fonts;
};

// Installs the text side into the renderer (a start-up call).
void PDFRegisterRenderingTextSide();

}  // namespace pdf

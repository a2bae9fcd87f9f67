#include "pdf/render/pdf_render_text.h"

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/text/pdf_font_registration.h"
#include "pdf/text/pdf_fonts.h"

#include <cmath>

namespace pdf {

namespace {

// An affine map in doubles, (a b c d e f) as PDF writes it, applied to row vectors.
struct TAffine {
  double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
  static TAffine Of(const TPDFTransformationMatrix& m) {
    if (m.IsNull()) return {};
    return {m.M11(), m.M12(), m.M21(), m.M22(), m.DX(), m.DY()};
  }
  // This map, then `next`.
  TAffine Then(const TAffine& n) const {
    return {A * n.A + B * n.C, A * n.B + B * n.D, C * n.A + D * n.C, C * n.B + D * n.D, E * n.A + F * n.C + n.E,
            E * n.B + F * n.D + n.F};
  }
  void Map(double x, double y, double& ox, double& oy) const {
    ox = A * x + C * y + E;
    oy = B * x + D * y + F;
  }
};

void AppendOutline(TPDFDevicePath& path, const TPDFGlyphOutline& outline, const TAffine& m) {
  size_t k = 0;
  double x1, y1, x2, y2, x3, y3;
  for (uint8_t verb : outline.Verbs) {
    switch (verb) {
      case TPDFGlyphOutline::gvMoveTo:
        m.Map(outline.Points[k].X, outline.Points[k].Y, x1, y1);
        path.MoveTo(x1, y1);
        ++k;
        break;
      case TPDFGlyphOutline::gvLineTo:
        m.Map(outline.Points[k].X, outline.Points[k].Y, x1, y1);
        path.LineTo(x1, y1);
        ++k;
        break;
      case TPDFGlyphOutline::gvCubicTo:
        m.Map(outline.Points[k].X, outline.Points[k].Y, x1, y1);
        m.Map(outline.Points[k + 1].X, outline.Points[k + 1].Y, x2, y2);
        m.Map(outline.Points[k + 2].X, outline.Points[k + 2].Y, x3, y3);
        path.CubicTo(x1, y1, x2, y2, x3, y3);
        k += 3;
        break;
      case TPDFGlyphOutline::gvClose:
        path.CloseFigure();
        break;
    }
  }
}

bool Fills(TPDFTextRenderingMode m) {
  return m == TPDFTextRenderingMode::trmFill || m == TPDFTextRenderingMode::trmFillAndStroke ||
         m == TPDFTextRenderingMode::trmFillAndClip || m == TPDFTextRenderingMode::trmFillStrokeAndClip;
}

bool Strokes(TPDFTextRenderingMode m) {
  return m == TPDFTextRenderingMode::trmStroke || m == TPDFTextRenderingMode::trmFillAndStroke ||
         m == TPDFTextRenderingMode::trmStrokeAndClip || m == TPDFTextRenderingMode::trmFillStrokeAndClip;
}

// The codes of the shown string: the byte of a simple font, the CID of a
// composite one (its code split again by the font's encoding).
std::vector<uint32_t> CodesOf(const TPDFCustomFont& font, const TPDFStringData& data) {
  const auto& bytes = data.CharCodes();
  std::vector<uint32_t> codes(bytes.size(), 0);
  std::vector<uint8_t> all;
  for (const auto& b : bytes) all.insert(all.end(), b.begin(), b.end());
  std::vector<TPDFGlyphCode> glyphs;
  std::vector<double> offsets;
  font.SplitString(all, {}, glyphs, offsets);
  if (glyphs.size() == bytes.size()) {
    for (size_t i = 0; i < glyphs.size(); ++i) codes[i] = glyphs[i].Code;
  } else {
    for (size_t i = 0; i < bytes.size(); ++i) codes[i] = bytes[i].empty() ? 0 : bytes[i].back();
  }
  return codes;
}

}  // namespace

TPDFRenderingTextSide::TPDFRenderingTextSide()
    : FClipper(std::make_unique<TPDFTextClipper>(TPDFLimits::Default().MaxTextClipGlyphs)) {}

TPDFRenderingTextSide::~TPDFRenderingTextSide() = default;

void TPDFRenderingTextSide::BeginExport(TPDFRenderingInterpreter& renderer) {
  FClipper = std::make_unique<TPDFTextClipper>(renderer.Limits().MaxTextClipGlyphs);
  FMaxType3Depth = renderer.Limits().MaxType3GlyphDepth;
  FType3Depth = 0;
  FSkippedType3Glyphs = 0;
}

void TPDFRenderingTextSide::EndExport(TPDFRenderingInterpreter& renderer) {
  (void)renderer;
  FClipper->Reset();
  FType3Commands.clear();
  FType3Fonts.clear();
}

void TPDFRenderingTextSide::BeginText(TPDFRenderingInterpreter& renderer) {
  (void)renderer;
  if (FType3Depth == 0) FClipper->BeginText();
}

void TPDFRenderingTextSide::EndText(TPDFRenderingInterpreter& renderer) {
  if (FType3Depth == 0) FClipper->EndText(renderer);
}

void TPDFRenderingTextSide::SetTextFont(TPDFRenderingInterpreter&, TPDFReferencedObject*, double) {}
void TPDFRenderingTextSide::SetTextMatrix(TPDFRenderingInterpreter&, const TPDFTransformationMatrix&) {}

void TPDFRenderingTextSide::SetTextRenderingMode(TPDFRenderingInterpreter& renderer, TPDFTextRenderingMode mode) {
  (void)renderer;
  (void)mode;
}

// Text is drawn straight with its alpha, so nothing waits to be flushed.
void TPDFRenderingTextSide::FlushSemitransparentText(TPDFRenderingInterpreter& renderer) { (void)renderer; }

void TPDFRenderingTextSide::FinishTextClipping(TPDFRenderingInterpreter& renderer) {
  (void)renderer;
  // The end of a glyph procedure's list is inside the text object that shows it.
  if (FType3Depth == 0) FClipper->Reset();
}

void TPDFRenderingTextSide::SaveGraphicsState(TPDFRenderingInterpreter& renderer) {
  (void)renderer;
  FClipper->SaveGraphicsState();
}

void TPDFRenderingTextSide::RestoreGraphicsState(TPDFRenderingInterpreter& renderer) {
  (void)renderer;
  FClipper->RestoreGraphicsState();
}

void TPDFRenderingTextSide::SetGraphicsStateParameters(TPDFRenderingInterpreter& renderer,
                                                       TPDFGraphicsStateParameters* parameters) {
  (void)renderer;
  (void)parameters;
}

bool TPDFRenderingTextSide::BuildStringPath(TPDFRenderingInterpreter& renderer, const TPDFCustomFont& font,
                                            const TPDFStringData& data, TPDFDevicePath& userPath,
                                            int32_t& glyphCount) {
  glyphCount = 0;
  std::shared_ptr<const TPDFRegisteredFont> registered = TPDFFontDataStorage::Instance().Add(font);
  if (!registered || !registered->Source()) return false;
  const std::vector<uint32_t> codes = CodesOf(font, data);
  const std::vector<uint32_t> glyphs = registered->GlyphIndices(codes, data.CharCodes());
  const TPDFTextState& state = renderer.TextState();
  const TAffine tm = TAffine::Of(state.TextMatrix);
  const double size = state.FontSize, th = state.HorizontalScaling / 100.0, rise = state.Rise;
  const auto* composite = dynamic_cast<const TPDFType0Font*>(&font);
  const bool vertical = composite && font.IsVertical();
  const TPDFGlyphSource& source = *registered->Source();
  double x = 0, y = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    TAffine place;
    if (vertical) {
      // Upright glyphs, each hung from its position vector, going down.
      const TPDFCIDVerticalMetrics v = composite->GetVerticalMetrics(codes[i]);
      place = {size, 0, 0, size, -v.VX * 0.001 * size, y - v.VY * 0.001 * size + rise};
      const bool space = data.CharCodes()[i].size() == 1 && data.CharCodes()[i][0] == 32;
      const double offset = i + 1 < data.FCommandData.FOffsets.size() ? data.FCommandData.FOffsets[i + 1] : 0.0;
      y -= -v.W1Y * 0.001 * size - size * offset * 0.001 + state.CharacterSpacing + (space ? state.WordSpacing : 0);
    } else {
      place = {size * th, 0, 0, size, x, rise};
      x += i < data.FAdvances.size() ? data.FAdvances[i] : 0.0;
    }
    std::shared_ptr<const TPDFGlyphOutline> outline = source.Outline(glyphs[i]);
    if (!outline || outline->IsEmpty()) continue;
    AppendOutline(userPath, *outline, place.Then(tm));
    ++glyphCount;
  }
  return true;
}

void TPDFRenderingTextSide::DrawString(TPDFRenderingInterpreter& renderer, const TPDFStringData& data) {
  auto* font = dynamic_cast<TPDFCustomFont*>(renderer.TextStateFont());
  if (!font || renderer.IsCanceled()) return;
  if (auto* type3 = dynamic_cast<TPDFType3Font*>(font)) {
    (void)type3;
    DrawType3String(renderer, data);
    return;
  }
  const TPDFTextRenderingMode mode = renderer.TextState().RenderingMode;
  const bool clip = FType3Depth == 0 && TPDFTextClipper::SupportsRenderMode(mode);
  const bool fill = Fills(mode) && renderer.NonStrokingAlpha() >= PDFTextMinimumAlpha;
  const bool stroke = Strokes(mode) && renderer.StrokingAlpha() >= PDFTextMinimumAlpha;
  if (!fill && !stroke && !clip) return;
  if (clip) FClipper->TryStartAccumulation(mode);
  TPDFDevicePath path;
  int32_t glyphCount = 0;
  BuildStringPath(renderer, *font, data, path, glyphCount);
  if (path.IsEmpty()) return;
  const TPDFTransformationMatrix toDevice = renderer.UserToDeviceMatrix();
  if (fill) renderer.FillDevicePath(path, toDevice, true);
  if (stroke) renderer.StrokeDevicePath(path, toDevice, renderer.UserSpacePen());
  if (clip) {
    path.Transform(toDevice);
    FClipper->DrawText(path, glyphCount);
  }
}

const TPDFCommandList* TPDFRenderingTextSide::Type3Commands(TPDFRenderingInterpreter& renderer,
                                                            const TPDFType3Font& font, const std::string& glyphName) {
  const auto key = std::make_pair(&font, glyphName);
  auto it = FType3Commands.find(key);
  if (it != FType3Commands.end()) return it->second.Get();
  TPDFRef<TPDFCommandList> commands(new TPDFCommandList());
  auto proc = font.CharProcs().find(glyphName);
  if (proc != font.CharProcs().end() && proc->second) {
    TPDFDocumentRepository* repository = font.GetRepository();
    TPDFRef<TPDFResources> resources;
    if (repository && font.Resources()) resources = repository->GetResources(font.Resources());
    const std::vector<uint8_t> content = proc->second->UncompressedData();
    // The glyph's own resources, else those of the drawing content.
    commands->Read(content, repository, resources ? resources.Get() : nullptr);
    if (resources) FType3Fonts.push_back(TPDFRef<TPDFReferencedObject>(resources.Get()));
  }
  (void)renderer;
  FType3Fonts.push_back(TPDFRef<TPDFReferencedObject>(const_cast<TPDFType3Font*>(&font)));
  FType3Commands.emplace(key, commands);
  return commands.Get();
}

void TPDFRenderingTextSide::DrawType3String(TPDFRenderingInterpreter& renderer, const TPDFStringData& data) {
  auto* font = dynamic_cast<TPDFType3Font*>(renderer.TextStateFont());
  if (!font || renderer.IsCanceled()) return;
  if (renderer.TextState().RenderingMode == TPDFTextRenderingMode::trmInvisible) return;
  // A glyph that shows text in a Type 3 font (its own, say) ends at the bound.
  if (FType3Depth >= FMaxType3Depth) {
    FSkippedType3Glyphs += int32_t(data.CharCodes().size());
    return;
  }
  TPDFRef<TPDFType3Font> keep(font);
  const TPDFTextState& state = renderer.TextState();
  const TPDFTransformationMatrix savedTextMatrix = state.TextMatrix;
  const TPDFTransformationMatrix savedLineMatrix = state.TextLineMatrix;
  const double size = state.FontSize, th = state.HorizontalScaling / 100.0, rise = state.Rise;
  const TAffine fontMatrix = TAffine::Of(font->Matrix().IsNull() ? TPDFTransformationMatrix::Create(0.001f, 0, 0, 0.001f, 0, 0)
                                                                 : font->Matrix());
  const TAffine tm = TAffine::Of(savedTextMatrix);
  const TPDFSimpleFontEncoding* encoding = font->SimpleEncoding();
  ++FType3Depth;
  struct TDepth {
    int32_t& Depth;
    ~TDepth() { --Depth; }
  } depth{FType3Depth};
  double x = 0;
  for (size_t i = 0; i < data.CharCodes().size(); ++i) {
    if (renderer.IsCanceled()) break;
    const auto& bytes = data.CharCodes()[i];
    const uint8_t code = bytes.empty() ? 0 : bytes.back();
    const TAffine place{size * th, 0, 0, size, x, rise};
    x += i < data.FAdvances.size() ? data.FAdvances[i] : 0.0;
    const std::string name = encoding ? encoding->GetGlyphName(code).toStdString() : std::string();
    if (name.empty()) continue;
    const TPDFCommandList* commands = Type3Commands(renderer, *font, name);
    if (!commands || commands->Count() == 0) continue;
    const TAffine glyph = fontMatrix.Then(place).Then(tm);
    renderer.SaveGraphicsState();
    try {
      renderer.ModifyTransformationMatrix(TPDFTransformationMatrix::Create(
          float(glyph.A), float(glyph.B), float(glyph.C), float(glyph.D), float(glyph.E), float(glyph.F)));
      renderer.ExecuteCommand(commands);
    } catch (...) {
      renderer.RestoreGraphicsState();
      renderer.TextState().TextMatrix = savedTextMatrix;
      renderer.TextState().TextLineMatrix = savedLineMatrix;
      throw;
    }
    renderer.RestoreGraphicsState();
  }
  // The text matrix after the string is the one before it (the interpreter advances it).
  TPDFTextState& after = renderer.TextState();
  after.TextMatrix = savedTextMatrix;
  after.TextLineMatrix = savedLineMatrix;
}

void PDFRegisterRenderingTextSide() {
  PDFSetRenderingTextSideFactory([] { return std::make_unique<TPDFRenderingTextSide>(); });
}

}  // namespace pdf

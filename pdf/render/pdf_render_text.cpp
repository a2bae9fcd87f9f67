/*
 * Draws shown PDF strings through the rendering interpreter. DrawString hands Type 3 fonts to a
 * routine that runs their glyph procedures as command lists, tries ready-made glyph masks for
 * plain fills, and otherwise builds the string's outline to fill, stroke or add to the text clip.
 * The Type 3 nesting depth links these ways: while it is above zero, text objects inside a glyph
 * procedure leave the clipper of the outer text alone. BeginExport brings in the renderer's
 * limits, and EndExport drops the parsed procedures with the references that keep their fonts
 * alive.
 */
#include "pdf/render/pdf_render_text.h"

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/text/pdf_font_registration.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_text_registration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace pdf {

namespace {

// A user-space outline as a device path (the transform maps it later).
TPDFDevicePath PathOf(const TPDFGlyphOutline& outline) {
  TPDFDevicePath path;
  // Index of the verb's first point: a move or line uses one, a cubic three, a close none. Move,
  // line, cubic, close thus read points 0, 1 and 2 to 4.
  size_t k = 0;
  for (uint8_t verb : outline.Verbs) {
    const TPDFGlyphPoint* p = outline.Points.data() + k;
    switch (verb) {
      case TPDFGlyphOutline::gvMoveTo: path.MoveTo(p[0].X, p[0].Y); ++k; break;
      case TPDFGlyphOutline::gvLineTo: path.LineTo(p[0].X, p[0].Y); ++k; break;
      case TPDFGlyphOutline::gvCubicTo:
        path.CubicTo(p[0].X, p[0].Y, p[1].X, p[1].Y, p[2].X, p[2].Y);
        k += 3;
        break;
      case TPDFGlyphOutline::gvClose: path.CloseFigure(); break;
    }
  }
  return path;
}

// A mode that neither this test nor Strokes accepts, such as trmInvisible, paints nothing.
bool Fills(TPDFTextRenderingMode m) {
  return m == TPDFTextRenderingMode::trmFill || m == TPDFTextRenderingMode::trmFillAndStroke ||
         m == TPDFTextRenderingMode::trmFillAndClip || m == TPDFTextRenderingMode::trmFillStrokeAndClip;
}

bool Strokes(TPDFTextRenderingMode m) {
  return m == TPDFTextRenderingMode::trmStroke || m == TPDFTextRenderingMode::trmFillAndStroke ||
         m == TPDFTextRenderingMode::trmStrokeAndClip || m == TPDFTextRenderingMode::trmFillStrokeAndClip;
}

}  // namespace

// A clipper with the default limit exists from the start, so that Clipper() has something to refer
// to before BeginExport puts in its own.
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
  // The lists are keyed by font address. They go together with the font references below, or a
  // later font at the same address could find an old list.
  FType3Commands.clear();
  FType3Fonts.clear();
}

void TPDFRenderingTextSide::BeginText(TPDFRenderingInterpreter& renderer) {
  (void)renderer;
  // A text object inside a glyph procedure would otherwise restart the clip that the outer one is
  // gathering.
  if (FType3Depth == 0) FClipper->BeginText();
}

void TPDFRenderingTextSide::EndText(TPDFRenderingInterpreter& renderer) {
  if (FType3Depth == 0) FClipper->EndText(renderer);
}

// Font, matrix and mode are read from the renderer's text state when a string is drawn, so these
// changes need no work here.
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
  // Passed on at any Type 3 depth, like the restore: DrawType3String saves and restores around
  // each glyph, and the clipper has to see both halves.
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

bool TPDFRenderingTextSide::BuildStringPath(TPDFCustomCommandInterpreter& renderer, const TPDFCustomFont& font,
                                            const TPDFStringData& data, TPDFDevicePath& userPath,
                                            int32_t& glyphCount) {
  TPDFGlyphOutline outline;
  const bool drawable = PDFBuildStringOutline(font, renderer.TextState(), data, outline, glyphCount);
  // The path is replaced even when the result is false.
  userPath = PathOf(outline);
  return drawable;
}

void TPDFRenderingTextSide::DrawString(TPDFRenderingInterpreter& renderer, const TPDFStringData& data) {
  auto* font = dynamic_cast<TPDFCustomFont*>(renderer.TextStateFont());
  if (!font || renderer.IsCanceled()) return;
  // Tested before the outline ways, since a Type 3 font is a TPDFCustomFont too but its glyphs are
  // content.
  if (auto* type3 = dynamic_cast<TPDFType3Font*>(font)) {
    (void)type3;
    DrawType3String(renderer, data);
    return;
  }
  const TPDFTextRenderingMode mode = renderer.TextState().RenderingMode;
  const bool clip = FType3Depth == 0 && TPDFTextClipper::SupportsRenderMode(mode);
  // Too low an alpha stops the painting but not the clipping, which is decided apart from it.
  const bool fill = Fills(mode) && renderer.NonStrokingAlpha() >= PDFTextMinimumAlpha;
  const bool stroke = Strokes(mode) && renderer.StrokingAlpha() >= PDFTextMinimumAlpha;
  if (!fill && !stroke && !clip) return;
  if (clip) FClipper->TryStartAccumulation(mode);
  // Filled text of ordinary size is drawn from glyph masks made once per
  // glyph, matrix and quarter-pixel position.
  if (fill && !stroke && !clip && DrawMasks(renderer, *font, data)) return;
  TPDFDevicePath path;
  int32_t glyphCount = 0;
  BuildStringPath(renderer, *font, data, path, glyphCount);
  if (path.IsEmpty()) return;
  const TPDFTransformationMatrix toDevice = renderer.UserToDeviceMatrix();
  // The fill comes first, so that the stroke lies over it in the combined modes.
  if (fill) renderer.FillDevicePath(path, toDevice, true);
  if (stroke) renderer.StrokeDevicePath(path, toDevice, renderer.UserSpacePen());
  if (clip) {
    // The clipper gets device coordinates. The path can be changed in place because fill and
    // stroke have already used it in user space.
    path.Transform(toDevice);
    FClipper->DrawText(path, glyphCount);
  }
}

// True means the string is dealt with, even if there was nothing to paint. False is returned
// before the first drawing call, so the outlines that follow paint nothing twice.
bool TPDFRenderingTextSide::DrawMasks(TPDFRenderingInterpreter& renderer, const TPDFCustomFont& font,
                                      const TPDFStringData& data) {
  const TPDFDeviceBrush brush = renderer.NonStrokingBrush();
  if (brush.IsEmpty) return true;
  // A pattern fills the outlines.
  if (brush.HasPattern()) return false;
  std::vector<TPDFPlacedGlyph> placed;
  std::shared_ptr<TPDFGlyphSource> source = PDFPlaceStringGlyphs(font, renderer.TextState(), data, placed);
  if (!source) return true;
  const TPDFTransformationMatrix device = renderer.UserToDeviceMatrix();
  const double da = device.M11(), db = device.M12(), dc = device.M21(), dd = device.M22(), de = device.DX(),
               df = device.DY();
  // Masks of every glyph first: a glyph too large for one falls back to the outlines of the string.
  struct TItem {
    std::shared_ptr<const TPDFGlyphMask> Mask;
    int64_t X, Y;
  };
  std::vector<TItem> items;
  items.reserve(placed.size());
  for (const TPDFPlacedGlyph& g : placed) {
    // The glyph's matrix followed by the device matrix, without translation: the position goes
    // into the origin below.
    const double m[4] = {g.A * da + g.B * dc, g.A * db + g.B * dd, g.C * da + g.D * dc, g.C * db + g.D * dd};
    const double ox = g.E * da + g.F * dc + de, oy = g.E * db + g.F * dd + df;
    // Such an origin could not be turned into a pixel number or lies far off; the glyph is left
    // out and the rest of the string goes on.
    if (!std::isfinite(ox) || !std::isfinite(oy) || std::fabs(ox) > 1e7 || std::fabs(oy) > 1e7) continue;
    // Splits the origin into a whole pixel and the nearest quarter. 10.3 gives pixel 10 and
    // quarter 1; 10.9 rounds to quarter 4, which becomes pixel 11 and quarter 0.
    int64_t ix = int64_t(std::floor(ox)), iy = int64_t(std::floor(oy));
    int32_t qx = int32_t(std::lround((ox - double(ix)) * 4)), qy = int32_t(std::lround((oy - double(iy)) * 4));
    if (qx == 4) ++ix, qx = 0;
    if (qy == 4) ++iy, qy = 0;
    std::shared_ptr<const TPDFGlyphMask> mask = source->Mask(g.Glyph, m, qx, qy, MaxMaskSide);
    if (!mask) return false;
    if (mask->Width > 0 && mask->Height > 0) items.push_back({std::move(mask), ix, iy});
  }
  const uint8_t alpha = uint8_t(brush.Color >> 24);
  const uint8_t r = uint8_t(brush.Color >> 16), gr = uint8_t(brush.Color >> 8), b = uint8_t(brush.Color);
  // The string's masks joined into one picture over their common box (one
  // drawing instead of one per glyph), unless the box is mostly empty:
  // coverages meet as one over the other (a + b - ab), as drawing them one
  // after the other in one colour gives.
  if (items.size() > 1) {
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN, area = 0;
    for (const TItem& item : items) {
      left = std::min(left, item.X + item.Mask->Left);
      top = std::min(top, item.Y + item.Mask->Top);
      right = std::max(right, item.X + item.Mask->Left + item.Mask->Width);
      bottom = std::max(bottom, item.Y + item.Mask->Top + item.Mask->Height);
      area += int64_t(item.Mask->Width) * item.Mask->Height;
    }
    const int64_t width = right - left, height = bottom - top;
    // Joined when the box holds at most four times the masks' area or at most 4096 pixels, and no
    // more than 4194304. Two masks of 20 by 30 (area 1200) allow 4800 pixels, so a box of 200 by
    // 30 is drawn glyph by glyph.
    if (width > 0 && height > 0 && width * height <= std::max<int64_t>(4 * area, 4096) && width * height <= (1 << 22)) {
      FMaskCoverage.assign(size_t(width * height), 0);
      for (const TItem& item : items) {
        const TPDFGlyphMask& mask = *item.Mask;
        for (int32_t y = 0; y < mask.Height; ++y) {
          uint8_t* row = FMaskCoverage.data() + size_t((item.Y + mask.Top + y - top) * width + (item.X + mask.Left - left));
          const uint8_t* in = mask.Coverage.data() + size_t(y) * size_t(mask.Width);
          for (int32_t x = 0; x < mask.Width; ++x) {
            const unsigned a = row[x], c = in[x];
            // Adding 127 rounds the division. Two coverages of 128 give 256 - 64 = 192, and the
            // result cannot pass 255.
            row[x] = uint8_t(a + c - (a * c + 127) / 255);
          }
        }
      }
      FMaskPixels.resize(FMaskCoverage.size() * 4);
      uint8_t* out = FMaskPixels.data();
      for (size_t i = 0; i < FMaskCoverage.size(); ++i, out += 4) {
        // Bytes run blue, green, red, alpha. The colour stays at full strength and coverage goes
        // into the alpha alone.
        out[0] = b;
        out[1] = gr;
        out[2] = r;
        out[3] = uint8_t((unsigned(FMaskCoverage[i]) * alpha + 127) / 255);
      }
      TPDFDeviceImage image;
      image.Bits = FMaskPixels.data();
      image.Width = int32_t(width);
      image.Height = int32_t(height);
      image.Stride = int32_t(width) * 4;
      image.Format = TPDFDeviceImageFormat::difBGRA32;
      renderer.DrawDeviceImage(
          image, TPDFTransformationMatrix::Create(float(width), 0, 0, float(height), float(left), float(top)), false);
      return true;
    }
  }
  for (const TItem& item : items) {
    const TPDFGlyphMask& mask = *item.Mask;
    FMaskPixels.resize(size_t(mask.Width) * size_t(mask.Height) * 4);
    uint8_t* out = FMaskPixels.data();
    for (size_t i = 0; i < mask.Coverage.size(); ++i, out += 4) {
      out[0] = b;
      out[1] = gr;
      out[2] = r;
      out[3] = uint8_t((unsigned(mask.Coverage[i]) * alpha + 127) / 255);
    }
    TPDFDeviceImage image;
    image.Bits = FMaskPixels.data();
    image.Width = mask.Width;
    image.Height = mask.Height;
    image.Stride = mask.Width * 4;
    image.Format = TPDFDeviceImageFormat::difBGRA32;
    renderer.DrawDeviceImage(image,
                             TPDFTransformationMatrix::Create(float(mask.Width), 0, 0, float(mask.Height),
                                                              float(item.X + mask.Left), float(item.Y + mask.Top)),
                             false);
  }
  return true;
}

// Parses a glyph procedure on first use and answers from the map afterwards. A name without a
// procedure gets an unread list there too, so it is not looked up again. The map owns the result
// until EndExport.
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
  // Holding the font keeps its address, part of the map's key, from being reused during the
  // export.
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
  // The glyph procedure may select another font, so this one is held until the string is done.
  TPDFRef<TPDFType3Font> keep(font);
  const TPDFTextState& state = renderer.TextState();
  // Copies, because `state` refers to the live text state, which a glyph procedure can change.
  const TPDFTransformationMatrix savedTextMatrix = state.TextMatrix;
  const TPDFTransformationMatrix savedLineMatrix = state.TextLineMatrix;
  const double size = state.FontSize, th = state.HorizontalScaling / 100.0, rise = state.Rise;
  const TPDFTransformationMatrix fontMatrix =
      font->Matrix().IsNull() ? TPDFTransformationMatrix::Create(0.001f, 0, 0, 0.001f, 0, 0) : font->Matrix();
  const TPDFTransformationMatrix tm = savedTextMatrix.IsNull() ? TPDFTransformationMatrix::Create() : savedTextMatrix;
  const TPDFSimpleFontEncoding* encoding = font->SimpleEncoding();
  ++FType3Depth;
  // Lowers the depth on each way out, the rethrow below included.
  struct TDepth {
    int32_t& Depth;
    ~TDepth() { --Depth; }
  } depth{FType3Depth};
  double x = 0;
  for (size_t i = 0; i < data.CharCodes().size(); ++i) {
    if (renderer.IsCanceled()) break;
    const auto& bytes = data.CharCodes()[i];
    const uint8_t code = bytes.empty() ? 0 : bytes.back();
    // Text state as a matrix: size 12 with scaling 50 stretches by 6 across and 12 up, at the sum
    // of the earlier advances and the rise.
    const TPDFTransformationMatrix place =
        TPDFTransformationMatrix::Create(float(size * th), 0, 0, float(size), float(x), float(rise));
    // Advanced before the skips below, so a code without a name or procedure still takes its room.
    x += i < data.FAdvances.size() ? data.FAdvances[i] : 0.0;
    const std::string name = encoding ? encoding->GetGlyphName(code).toStdString() : std::string();
    if (name.empty()) continue;
    const TPDFCommandList* commands = Type3Commands(renderer, *font, name);
    if (!commands || commands->Count() == 0) continue;
    const TPDFTransformationMatrix glyph =
        TPDFTransformationMatrix::Multiply(TPDFTransformationMatrix::Multiply(fontMatrix, place), tm);
    renderer.SaveGraphicsState();
    try {
      renderer.ModifyTransformationMatrix(glyph);
      renderer.ExecuteCommand(commands);
    } catch (...) {
      // The saved state and both text matrices are put back before the exception goes on, so the
      // caller's stack stays balanced.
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
  // Shown strings need the font classes.
  PDFRegisterTextClasses();
  // The interpreter calls this in BeginExport, so each export has a text side of its own.
  PDFSetRenderingTextSideFactory([] { return std::make_unique<TPDFRenderingTextSide>(); });
}

}  // namespace pdf

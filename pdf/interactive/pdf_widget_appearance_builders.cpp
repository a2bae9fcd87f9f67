/*
 * Draws form field widgets: background, border, then the content clipped to the inner rectangle,
 * with a fixed frame in DrawContent and steps that derived builders fill in. The text-based
 * builder adds font choice, measuring and text output. InitProperties looks for font data and sets
 * the size, so it has to run before text is measured or drawn. Without font data, both measuring
 * and drawing fall back to Helvetica in WinAnsi encoding, so that the two agree. A text block is
 * written as BeginDrawText, then DrawTextLine per line, then EndDrawText.
 */
#include "pdf/interactive/pdf_widget_appearance_builders.h"

#include "fonts/encodings.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_field_value.h"
#include "pdf/document/pdf_font_base.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_writing_context.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/text/pdf_editable_fonts.h"
#include "pdf/text/pdf_font_registration.h"
#include "pdf/text/pdf_standard14.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace pdf {

namespace {

// Helvetica's metrics (per unit of size) for the fallback font.
constexpr double HelveticaAscent = 0.718, HelveticaDescent = 0.207, HelveticaLineSpacing = 1.15;

// Unicode -> WinAnsi code for the characters where the two differ (0x80..0x9F).
const std::array<std::pair<char16_t, uint8_t>, 27>& WinAnsiSpecials() {
  // The codes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no entry, which is why 27 pairs cover a range
  // of 32.
  static const std::array<std::pair<char16_t, uint8_t>, 27> table{{
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
      {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
      {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
      {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
      {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
  }};
  return table;
}

uint8_t WinAnsiCode(char16_t c) {
  // Printable ASCII and 0xA0 to 0xFF have the same value in both. Of the rest, the euro sign
  // U+20AC is found in the table as 0x80, while control characters and, say, Cyrillic letters end
  // as a question mark.
  if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) return uint8_t(c);
  for (const auto& [unicode, code] : WinAnsiSpecials())
    if (unicode == c) return code;
  return uint8_t('?');
}

double HelveticaWidth(uint8_t code) {
  // Looked up once and kept for later calls. The widths are in thousandths of the font size.
  static const TPDFWordDictionary* widths = PDFSimpleFontDefaultWidths().GetDefaultWidthsDictionary(QStringLiteral("Helvetica"));
  const QString name = FontFileWinAnsiEncoding().NameOf(code);
  // A code without a name or a listed width counts as 556, the width of a Helvetica digit, so that
  // it still takes up room in a line.
  if (!widths || name.isEmpty()) return 556;
  auto it = widths->find(name.toStdString());
  return it == widths->end() ? 556 : it->second;
}

// A grey as it stands (the one-number creator of colours applies a transfer curve).
TPDFColor Gray(double value) {
  const double components[] = {value};
  return TPDFColor::Create(std::span<const double>(components));
}

}  // namespace

TPDFFontProvider& PDFFieldFontProvider() {
  // One provider for the whole process, built on the first call, so every caller shares its state.
  static TPDFFontProvider provider;
  return provider;
}

// --- TPDFWidgetAnnotationAppearanceBuilder ---

TPDFWidgetAnnotationAppearanceBuilder::TPDFWidgetAnnotationAppearanceBuilder(TPDFCustomAnnotation* widget,
                                                                             TPDFInteractiveFormField* field,
                                                                             const TPDFARGBColor& backgroundColor)
    : TPDFAnnotationAppearanceBuilder(widget), FBackgroundColor(backgroundColor), FField(field) {
  if (TPDFWidgetAnnotation* w = Widget()) {
    const float b = w->BorderWidth();
    // A negative, infinite or NaN width becomes 1 before it can reach the coordinates below. Zero
    // is kept.
    FBorderWidth = std::isfinite(b) && b >= 0 ? b : 1;
  }
}

TPDFRectangle TPDFWidgetAnnotationAppearanceBuilder::FormBox(TPDFCommandConstructor& constructor) {
  // A form being drawn into has a box of its own, which counts more than the one computed from the
  // annotation.
  if (auto* form = dynamic_cast<TPDFXFormCommandConstructor*>(&constructor)) return form->BoundingBox();
  return GetBBox();
}

TPDFARGBColor TPDFWidgetAnnotationAppearanceBuilder::GetBackgroundColor() {
  // The colour given to the constructor goes before the widget's own. A null result means that no
  // background is painted.
  if (!FBackgroundColor.IsNull()) return FBackgroundColor;
  TPDFWidgetAnnotation* widget = Widget();
  if (!widget) return TPDFARGBColor::Null();
  const TPDFColor bg = widget->BackgroundColor();
  return bg.IsNull() ? TPDFARGBColor::Null() : TPDFARGBColor::Create(bg);
}

TPDFRectangle TPDFWidgetAnnotationAppearanceBuilder::GetContentRectangle() {
  if (TPDFWidgetAnnotation* widget = Widget()) return widget->AppearanceContentRectangle();
  const TPDFRectangle box = GetBBox();
  const float b = FBorderWidth;
  // Keeps the rectangle at least one unit wide and high when the borders would eat it up: a box 3
  // wide with a border of 2 gives 2 to 3, not 2 to 1.
  return TPDFRectangle::Create(b, b, std::max(b + 1, box.Width() - b), std::max(b + 1, std::fabs(box.Height()) - b));
}

void TPDFWidgetAnnotationAppearanceBuilder::DrawContent(TPDFCommandConstructor& constructor) {
  const TPDFRectangle r = GetContentRectangle();
  // The pair around background and border keeps their colours, line width and dashes from reaching
  // the content.
  constructor.SaveGraphicsState();
  DrawBackground(constructor);
  DrawBorder(constructor);
  constructor.RestoreGraphicsState();
  constructor.BeginMarkedContent();
  constructor.SaveGraphicsState();
  // The clip is undone by the restore below, which must come before the marked content ends so
  // that the two pairs stay nested.
  constructor.IntersectClip(r);
  DrawWidgetContent(constructor);
  constructor.RestoreGraphicsState();
  constructor.EndMarkedContent();
}

void TPDFWidgetAnnotationAppearanceBuilder::DrawBorder(TPDFCommandConstructor& constructor) {
  TPDFWidgetAnnotation* widget = Widget();
  if (!widget) return;
  TPDFWidgetAppearanceCharacteristics* mk = widget->AppearanceCharacteristics();
  // Without a border colour nothing is drawn, whatever the style says.
  if (!mk || mk->BorderColor().IsNull()) return;
  constructor.SetColorForStrokingOperations(mk->BorderColor());
  TPDFAnnotationBorderStyle* style = widget->BorderStyle();
  if (!style) return;
  constructor.SetLineWidth(FBorderWidth);
  const QString& name = style->StyleName();
  // The outline comes before the edges for "B" and "I", as the edges lie just inside it. Names not
  // listed get the plain rectangle, solid borders included.
  if (name == QLatin1String("D")) {
    constructor.SetLineStyle(style->LineStyle());
    DrawRectangleBorder(constructor);
  } else if (name == QLatin1String("B")) {
    DrawRectangleBorder(constructor);
    DrawBeveledBorder(constructor);
  } else if (name == QLatin1String("I")) {
    DrawRectangleBorder(constructor);
    DrawInsetBorder(constructor);
  } else if (name == QLatin1String("U")) {
    DrawUnderlineBorder(constructor);
  } else {
    DrawRectangleBorder(constructor);
  }
}

void TPDFWidgetAnnotationAppearanceBuilder::DrawTopLeftEdge(TPDFCommandConstructor& constructor) {
  const TPDFRectangle box = FormBox(constructor);
  const float w = box.Width(), h = std::fabs(box.Height()), b = FBorderWidth;
  // A band as wide as the border, inside the stroked outline. For a box of 100 by 20 and a border
  // of 2 it runs (2, 2), (2, 18), (98, 18) and back along (96, 16), (4, 16), (4, 4).
  const TPointF points[] = {{b, b}, {b, h - b}, {w - b, h - b}, {w - 2 * b, h - 2 * b}, {2 * b, h - 2 * b}, {2 * b, 2 * b}, {b, b}};
  constructor.FillPolygon(points, true);
}

void TPDFWidgetAnnotationAppearanceBuilder::DrawBottomRightEdge(TPDFCommandConstructor& constructor) {
  const TPDFRectangle box = FormBox(constructor);
  const float w = box.Width(), h = std::fabs(box.Height()), b = FBorderWidth;
  // Shares the slanted cuts at the lower left and upper right with the band above, so the two meet
  // there without overlapping.
  const TPointF points[] = {{b, b}, {w - b, b}, {w - b, h - b}, {w - 2 * b, h - 2 * b}, {w - 2 * b, 2 * b}, {2 * b, 2 * b}, {b, b}};
  constructor.FillPolygon(points, true);
}

void TPDFWidgetAnnotationAppearanceBuilder::FillRectangleWithBackground(TPDFCommandConstructor& constructor,
                                                                        const TPDFRectangle& rect) {
  const TPDFARGBColor color = GetBackgroundColor();
  // Leaves the current fill colour alone as well when there is no background.
  if (color.IsNull()) return;
  constructor.SetColorForNonStrokingOperations(color);
  constructor.FillRectangle(rect);
}

void TPDFWidgetAnnotationAppearanceBuilder::FillEllipseWithBackground(TPDFCommandConstructor& constructor,
                                                                      const TPDFRectangle& rect) {
  const TPDFARGBColor color = GetBackgroundColor();
  if (color.IsNull()) return;
  constructor.SetColorForNonStrokingOperations(color);
  constructor.FillEllipse(rect);
}

void TPDFWidgetAnnotationAppearanceBuilder::DrawCombLines(TPDFCommandConstructor& constructor,
                                                          const TPDFRectangle& rect, int32_t count) {
  if (count <= 0) return;
  // Hostile counts: no more dividers than the form has points across.
  const double step = double(rect.Width()) / count;
  // Also stops on a width that is NaN or negative, since the comparison is negated.
  if (!(step > 0.01)) return;
  const float half = FBorderWidth / 2;
  // Starts at 1 and stops before count, because the outer edges belong to the border. A width of
  // 100 in 4 cells with a border of 1 gives lines at 25.5, 50.5 and 75.5. They use the stroke
  // colour and line width in force at the call.
  for (int32_t c = 1; c < count; ++c) {
    const float x = float(c * step) + half;
    constructor.DrawLine({x, rect.Top()}, {x, rect.Bottom()});
  }
}

// --- TPDFTextBasedFieldAppearanceBuilder ---

TPDFTextBasedFieldAppearanceBuilder::TPDFTextBasedFieldAppearanceBuilder(TPDFCustomAnnotation* widget,
                                                                         TPDFInteractiveFormField* field,
                                                                         const TPDFARGBColor& backgroundColor,
                                                                         TPDFFontProvider* fontProvider)
    : TPDFWidgetAnnotationAppearanceBuilder(widget, field, backgroundColor), FFontProvider(fontProvider) {}

TPDFTextBasedFieldAppearanceBuilder::~TPDFTextBasedFieldAppearanceBuilder() = default;

void TPDFTextBasedFieldAppearanceBuilder::InitProperties() {
  TPDFInteractiveFormFieldTextState* state = FField ? FField->TextState() : nullptr;
  if (FFontProvider && state) {
    // Stays null when the field's font command carries no font object of the expected kind. The
    // search then has only the name to go by.
    const TPDFCustomFont* font = nullptr;
    if (const auto* command = dynamic_cast<const IPDFTextFontCommand*>(state->FontCommand()))
      font = dynamic_cast<const TPDFCustomFont*>(command->Font());
    // May find nothing. A null FFontData is what switches the methods below to Helvetica.
    FFontData = FFontProvider->FindFontDataForCommand(font, state->FontName());
  }
  const double size = state ? state->FontSize() : 0;
  // A size of 0 asks for automatic sizing in a default appearance, so it goes to
  // GetDefaultFontSize like a missing or invalid one. The next line catches an unusable default
  // with 12.
  FFontSize = std::isfinite(size) && size > 0 ? size : GetDefaultFontSize();
  if (!std::isfinite(FFontSize) || FFontSize <= 0) FFontSize = 12;
}

void TPDFTextBasedFieldAppearanceBuilder::DrawContent(TPDFCommandConstructor& constructor) {
  TPDFWidgetAnnotationAppearanceBuilder::DrawContent(constructor);
}

// The fallback gives 13.8 for a size of 12. The choice between font data and Helvetica must be the
// same here, in the other measures and in DrawTextLine, or text would be placed by the metrics of
// a font it is not drawn in.
double TPDFTextBasedFieldAppearanceBuilder::GetLineSpacing(double fontSize) const {
  return FFontData ? FFontData->Metrics().GetLineSpacing(fontSize) : HelveticaLineSpacing * fontSize;
}

double TPDFTextBasedFieldAppearanceBuilder::GetAscent(double fontSize) const {
  return FFontData ? FFontData->Metrics().GetAscent(fontSize) : HelveticaAscent * fontSize;
}

double TPDFTextBasedFieldAppearanceBuilder::GetDescent(double fontSize) const {
  return FFontData ? FFontData->Metrics().GetDescent(fontSize) : HelveticaDescent * fontSize;
}

double TPDFTextBasedFieldAppearanceBuilder::GetTextBlockHeight(int32_t lineCount, double fontSize) const {
  // No lines count as one, so an empty text still has the height of a line.
  return std::max(lineCount, 1) * GetLineSpacing(fontSize);
}

double TPDFTextBasedFieldAppearanceBuilder::CalculateTextBaseline(const TPDFRectangle& rect) const {
  // Centres one line in the rectangle and goes up by the descent to the baseline. A rectangle from
  // 0 to 20 with Helvetica at 12 gives (20 - 13.8) / 2 + 2.484 = 5.584. The absolute height and
  // the lower of the two edges make it work for a flipped rectangle too.
  return (std::fabs(rect.Height()) - GetLineSpacing(FFontSize)) / 2 + std::min(rect.Bottom(), rect.Top()) +
         GetDescent(FFontSize);
}

double TPDFTextBasedFieldAppearanceBuilder::GetTextWidth(const QString& text, double fontSize) const {
  TPDFInteractiveFormFieldTextState* state = FField ? FField->TextState() : nullptr;
  TPDFEditableTextState spacing;
  if (state) {
    spacing.CharacterSpacing = state->CharacterSpacing();
    spacing.WordSpacing = state->WordSpacing();
    spacing.HorizontalScaling = state->HorizontalScaling();
  }
  if (FFontData) return FFontData->GetTextWidth(text, spacing, fontSize);
  double width = 0;
  const std::vector<uint8_t> bytes = FallbackTextBytes(text);
  for (uint8_t code : bytes) {
    // Character spacing is added after each character, the last one included. "12" at size 10 with
    // a spacing of 1 measures 2 * (5.56 + 1) = 13.12.
    width += HelveticaWidth(code) * fontSize / 1000 + spacing.CharacterSpacing;
    if (code == ' ') width += spacing.WordSpacing;
  }
  // The scaling is a percentage and covers the spacing too: at 50 the 13.12 above becomes 6.56.
  return width * spacing.HorizontalScaling / 100;
}

std::vector<uint8_t> TPDFTextBasedFieldAppearanceBuilder::FallbackTextBytes(const QString& text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(text.size()));
  for (QChar c : text) {
    // A character outside the basic plane comes as two surrogates. The high one yields a question
    // mark and the low one nothing, so the reader sees one mark per character.
    if (c.isLowSurrogate()) continue;
    bytes.push_back(c.isHighSurrogate() ? uint8_t('?') : WinAnsiCode(c.unicode()));
  }
  return bytes;
}

TPDFBase* TPDFTextBasedFieldAppearanceBuilder::FallbackFont() {
  // Kept for the builder's lifetime, so repeated text blocks refer to the same font object.
  if (FFallbackFont) return FFallbackFont.Get();
  const auto create = [] {
    TPDFRef<TPDFDictionary> font(new TPDFDictionary());
    font->AddName("Type", "Font");
    font->AddName("Subtype", "Type1");
    font->AddName("BaseFont", "Helvetica");
    // Must match WinAnsiCode, which produces the bytes shown in this font. Helvetica is one of the
    // standard fonts, so no font file is attached.
    font->AddName("Encoding", "WinAnsiEncoding");
    return TPDFRef<TPDFBase>(font.Get());
  };
  // One font for all the document's appearances: each rebuild would
  // otherwise add a dictionary of its own to the file.
  TPDFDocumentRepository* repository = FField ? FField->GetRepository() : nullptr;
  // The widget's repository stands in for a field that is missing or has none.
  if (!repository && Widget()) repository = Widget()->GetRepository();
  if (repository) FFallbackFont.Reset(repository->SharedObject("FieldAppearanceFallbackFont", create));
  // Reached without a repository or when it returns nothing; the font then belongs to this builder
  // alone.
  if (!FFallbackFont) FFallbackFont = create();
  return FFallbackFont.Get();
}

void TPDFTextBasedFieldAppearanceBuilder::RemoveFontFromStorage(TPDFBase* font) {
  // Null and fonts of other classes fail the cast and are left alone.
  if (auto* custom = dynamic_cast<TPDFCustomFont*>(font)) TPDFFontDataStorage::Instance().Delete(custom);
}

void TPDFTextBasedFieldAppearanceBuilder::BeginDrawText(TPDFCommandConstructor& constructor, const TPDFColor& color) {
  if (FFontData) RemoveFontFromStorage(FFontData->Font());
  constructor.BeginText();
  // A null colour means that the field's own default appearance commands are copied in and set the
  // colour. Otherwise only the given colour is written.
  if (color.IsNull()) {
    if (TPDFCommandList* da = FField ? FField->EffectiveAppearanceCommands() : nullptr)
      constructor.AddCommands(da->ToByteArray(PDFDefaultWriterContext()));
  } else {
    constructor.SetColorForNonStrokingOperations(color);
  }
  // Comes after the default appearance commands, which may select a font themselves: the last
  // selection counts, so the font and size worked out by InitProperties win.
  if (FFontData)
    constructor.SetTextFont(FFontData->Font(constructor.Repository()), float(FFontSize));
  else
    constructor.SetTextFont(FallbackFont(), float(FFontSize));
}

void TPDFTextBasedFieldAppearanceBuilder::DrawTextLine(TPDFCommandConstructor& constructor, TPointF position,
                                                       const QString& text) {
  // In PDF such offsets count from the start of the previous line, and from the origin for the
  // first line after the text begins. Callers with several lines pass steps, not absolute
  // positions.
  constructor.StartTextLineWithOffsets(position.X, position.Y);
  if (FFontData) {
    std::unique_ptr<TPDFGlyphRun> run = FFontData->ProcessString(text, TPDFGlyphMappingFlags{}, true);
    // Without a run nothing is shown for this line, but the font is still updated below.
    if (run) {
      const std::vector<uint8_t> bytes = run->TextData();
      const std::vector<double> offsets = run->GlyphOffsets();
      constructor.ShowText(bytes, offsets);
    }
    FFontData->UpdateFont(constructor.Repository());
    return;
  }
  // The same conversion as in GetTextWidth, so the measured width belongs to the bytes shown.
  const std::vector<uint8_t> bytes = FallbackTextBytes(text);
  constructor.ShowText(bytes);
}

void TPDFTextBasedFieldAppearanceBuilder::EndDrawText(TPDFCommandConstructor& constructor) { constructor.EndText(); }

void TPDFTextBasedFieldAppearanceBuilder::DrawBackground(TPDFCommandConstructor& constructor) {
  // Fills the whole box, including the strip under the border, which DrawContent draws afterwards
  // on top.
  FillRectangleWithBackground(constructor, FormBox(constructor));
}

void TPDFTextBasedFieldAppearanceBuilder::DrawRectangleBorder(TPDFCommandConstructor& constructor) {
  DrawBoxRectangleBorder(constructor);
}

void TPDFTextBasedFieldAppearanceBuilder::DrawUnderlineBorder(TPDFCommandConstructor& constructor) {
  DrawBoxUnderlineBorder(constructor);
}

void TPDFTextBasedFieldAppearanceBuilder::DrawBeveledBorder(TPDFCommandConstructor& constructor) {
  DrawBoxBeveledBorder(constructor);
}

void TPDFTextBasedFieldAppearanceBuilder::DrawInsetBorder(TPDFCommandConstructor& constructor) {
  DrawBoxInsetBorder(constructor);
}

// --- The rectangular borders ---

void TPDFWidgetAnnotationAppearanceBuilder::DrawBoxRectangleBorder(TPDFCommandConstructor& constructor) {
  const TPDFRectangle box = FormBox(constructor);
  const float w = box.Width(), h = std::fabs(box.Height()), b = FBorderWidth;
  // A stroke spreads half its width to both sides of the path, so the path is moved in by b / 2 to
  // stay inside the box: 100 by 20 with a border of 2 gives 1, 1, 99, 19. The min and max keep the
  // corners in order when the border is thicker than the box.
  const float left = std::min(b / 2, w - b / 2), bottom = std::min(b / 2, h - b / 2);
  const float right = std::max(b / 2, w - b / 2), top = std::max(b / 2, h - b / 2);
  constructor.AppendRectangle(TPDFRectangle::Create(left, bottom, right, top));
  constructor.CloseAndStrokePath();
}

void TPDFWidgetAnnotationAppearanceBuilder::DrawBoxUnderlineBorder(TPDFCommandConstructor& constructor) {
  const TPDFRectangle box = FormBox(constructor);
  const float b = FBorderWidth;
  // At half the border width the stroke covers heights 0 to b, so none of it falls below the box.
  constructor.DrawLine({0, b / 2}, {box.Width(), b / 2});
}

void TPDFWidgetAnnotationAppearanceBuilder::DrawBoxBeveledBorder(TPDFCommandConstructor& constructor) {
  // White above and to the left with a darker grey opposite makes the field look raised. Each edge
  // is filled, not stroked, so the border colour set earlier does not affect it.
  constructor.SetColorForNonStrokingOperations(Gray(1.0));
  DrawTopLeftEdge(constructor);
  constructor.SetColorForNonStrokingOperations(Gray(0.5));
  DrawBottomRightEdge(constructor);
}

void TPDFWidgetAnnotationAppearanceBuilder::DrawBoxInsetBorder(TPDFCommandConstructor& constructor) {
  // The darker grey is now at the top left, which makes the field look sunken.
  constructor.SetColorForNonStrokingOperations(Gray(0.5));
  DrawTopLeftEdge(constructor);
  constructor.SetColorForNonStrokingOperations(Gray(0.75));
  DrawBottomRightEdge(constructor);
}

}  // namespace pdf

/*
 * Draws the value of a text field and supplies the measurements for its automatic font size. The
 * text is cut to a maximum length and then takes one of three paths: comb cells, lines laid out
 * and painted with the installed font, or one plain line when there is no such font. Automatic
 * sizing works on the same cut text and normalized content rectangle as the drawing. In the
 * laid-out path, formatter and painter share one line spacing object, which must stay alive and
 * unchanged until painting ends.
 */
#include "pdf/interactive/pdf_text_field_appearance_builder.h"

#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_field_value.h"
#include "pdf/document/pdf_font_base.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/interactive/pdf_form_fields.h"
#include "pdf/interactive/pdf_line_spacing.h"
#include "pdf/interactive/pdf_string_formatter.h"
#include "pdf/interactive/pdf_string_painter.h"
#include "pdf/text/pdf_editable_fonts.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Orders the corners so that width and height are never negative, which the alignment sums and
// height comparisons below rely on.
TPDFRectangle Normalized(const TPDFRectangle& r) {
  return TPDFRectangle::Create(std::min(r.Left(), r.Right()), std::min(r.Bottom(), r.Top()),
                               std::max(r.Left(), r.Right()), std::max(r.Bottom(), r.Top()));
}

// The characters of the text, one string each (a pair of surrogates is one).
QStringList Characters(const QString& text) {
  QStringList characters;
  for (uint32_t cp : text.toUcs4()) {
    const char32_t c = char32_t(cp);
    characters << QString::fromUcs4(&c, 1);
  }
  return characters;
}

}  // namespace

TPDFTextFieldAppearanceBuilder::TPDFTextFieldAppearanceBuilder(TPDFCustomAnnotation* widget,
                                                               TPDFInteractiveFormTextField* field,
                                                               const TPDFARGBColor& backgroundColor,
                                                               TPDFFontProvider* fontProvider)
    : TPDFTextBasedFieldAppearanceBuilder(widget, field, backgroundColor, fontProvider), FTextField(field) {}

double TPDFTextFieldAppearanceBuilder::GetDefaultFontSize() {
  if (!FFontData || !FTextField) return TPDFTextBasedFieldAppearanceBuilder::GetDefaultFontSize();
  // The calculator calls back through the AutoSize methods. Those that measure text take a trial
  // size as an argument, so they do not need the final size.
  TPdfAutoFontSizeCalculator calculator;
  return calculator.CalculateFontSize(*this);
}

QString TPDFTextFieldAppearanceBuilder::ShownText() const {
  QString text = FTextField ? FTextField->AppearanceText() : QString();
  if (text.size() > PDFMaximumFieldTextLength) {
    qsizetype n = PDFMaximumFieldTextLength;
    // If the last unit kept is the first half of a pair, it goes too: the cut then leaves 16383
    // units instead of 16384.
    if (text.at(n - 1).isHighSurrogate()) --n;
    text.truncate(n);
  }
  return text;
}

QString TPDFTextFieldAppearanceBuilder::AutoSizeText() const { return ShownText(); }

TPDFRectangle TPDFTextFieldAppearanceBuilder::AutoSizeContentRectangle() const {
  // The cast is needed because GetContentRectangle is not const, while the calculator's interface
  // is.
  return Normalized(const_cast<TPDFTextFieldAppearanceBuilder*>(this)->GetContentRectangle());
}

bool TPDFTextFieldAppearanceBuilder::AutoSizeMultiLine() const { return FTextField && FTextField->MultiLine(); }

double TPDFTextFieldAppearanceBuilder::AutoSizeTextWidth(const QString& text, double fontSize) const {
  return GetTextWidth(text, fontSize);
}

double TPDFTextFieldAppearanceBuilder::AutoSizeTextBlockHeight(int32_t lineCount, double fontSize) const {
  return GetTextBlockHeight(lineCount, fontSize);
}

double TPDFTextFieldAppearanceBuilder::AutoSizeEmBBoxHeight() const {
  return FFontData ? std::fabs(FFontData->Metrics().FEmBBox.Height()) : 0;
}

// A comb flag without a positive MaxLen gives 0, so DrawWidgetContent treats the field as an
// ordinary one.
int32_t TPDFTextFieldAppearanceBuilder::CombCount() const {
  if (!FTextField || (FTextField->Flags() & TPDFFieldFlags::Comb) == 0) return 0;
  return std::max(FTextField->MaxLen(), 0);
}

void TPDFTextFieldAppearanceBuilder::DrawRectangleBorder(TPDFCommandConstructor& constructor) {
  TPDFTextBasedFieldAppearanceBuilder::DrawRectangleBorder(constructor);
  if (FTextField && (FTextField->Flags() & TPDFFieldFlags::Comb) != 0)
    DrawCombLines(constructor, GetContentRectangle(), std::max(FTextField->MaxLen(), 0));
}

void TPDFTextFieldAppearanceBuilder::DrawWidgetContent(TPDFCommandConstructor& constructor) {
  if (!FTextField) return;
  const QString text = ShownText();
  if (text.isEmpty()) return;
  // Comb is tested first, so it is drawn with or without FFontData. DrawFormattedText dereferences
  // FFontData and must stay behind the null test.
  if (const int32_t cells = CombCount(); cells != 0)
    DrawComb(constructor, text, cells);
  else if (!FFontData)
    DrawFallbackText(constructor, text);
  else
    DrawFormattedText(constructor, text);
}

void TPDFTextFieldAppearanceBuilder::DrawComb(TPDFCommandConstructor& constructor, const QString& text,
                                              int32_t cells) {
  const QStringList characters = Characters(text);
  // Characters beyond the last cell are dropped.
  const int32_t n = std::min(int32_t(characters.size()), cells);
  if (n <= 0) return;
  BeginDrawText(constructor, TPDFColor::Null());
  const double e = FormBox(constructor).Width() / double(cells);
  // Centres the first character in its cell; the switch then shifts the whole block by cells. With
  // 8 cells and 4 characters, centring adds 2 cells and right alignment 4.
  double x0 = (e - GetTextWidth(characters[0])) / 2;
  switch (FTextField->TextJustify()) {
    case TPDFTextJustify::tjCentered: x0 += e * (cells / 2.0 - n / 2.0); break;
    case TPDFTextJustify::tjRightJustified: x0 += e * (cells - n); break;
    default: break;
  }
  const double y = CalculateTextBaseline(Normalized(GetContentRectangle()));
  DrawTextLine(constructor, {float(x0), float(y)}, characters[0]);
  // Each "Td" moves from the start of the character before.
  for (int32_t i = 1; i < n; ++i) {
    // One cell plus half the difference in widths keeps both characters centred. With cells 20
    // wide and widths 8 and 6, the first starts at 6 and the step is 21, so the second starts at
    // 27, which is 7 into its cell.
    const double dx = e + (GetTextWidth(characters[i - 1]) - GetTextWidth(characters[i])) / 2;
    DrawTextLine(constructor, {float(dx), 0.0f}, characters[i]);
  }
  EndDrawText(constructor);
}

void TPDFTextFieldAppearanceBuilder::DrawFormattedText(TPDFCommandConstructor& constructor, const QString& text) {
  TPDFEditableFontData& fontData = *FFontData;
  RemoveFontFromStorage(fontData.Font());
  TPDFInteractiveFormFieldTextState* state = FTextField->TextState();
  // Stays null when there is no state, no font command or a font of another class; the casts pass
  // null through.
  const TPDFCustomFont* daFont = nullptr;
  if (state)
    if (const auto* command = dynamic_cast<const IPDFTextFontCommand*>(state->FontCommand()))
      daFont = dynamic_cast<const TPDFCustomFont*>(command->Font());
  // The font named by the field's state comes first, then the editable font's own. With neither,
  // spacing is null and ls below is 0.
  std::unique_ptr<TPDFCustomSpacing> spacing;
  if (daFont)
    spacing = std::make_unique<TPDFMultiLineWidgetLineSpacing>(*daFont);
  else if (fontData.Font())
    spacing = std::make_unique<TPDFMultiLineWidgetLineSpacing>(*fontData.Font());
  const float fs = float(FFontSize);
  const bool multiLine = FTextField->MultiLine();
  TPDFRectangle rect = Normalized(GetContentRectangle());
  // A multi-line box lower than one line of glyphs (ascent and descent)
  // would show its first line from the top, mostly below the box: it shows
  // it as a single-line box does, centred vertically.
  const TFontFileFontMetrics& metrics = fontData.Metrics();
  const bool firstLineOnly = !multiLine || rect.Height() < (metrics.FAscent + metrics.FDescent) * fs;
  // A multi-line box higher than ls gets a lower top, because the painter takes the ascent off
  // again: top 100, spacing 12 and ascent 9 give a top of 97 and a baseline of 88.
  const float ls = spacing ? spacing->GetValue(fs) : 0;
  // A "DA" font without a line spacing of its own (0) would lift the text
  // above the box: the editable font's spacing serves then.
  if (!firstLineOnly && spacing && ls > 0 && rect.Height() > ls) {
    // The first baseline one line spacing below the top.
    rect.FTop = float(rect.Top() - ls + metrics.GetAscent(fs));
  } else {
    // Any replacement must happen before the painter is made, as the painter keeps a reference to
    // the object.
    spacing = std::make_unique<TPDFLineSpacing>(fontData.Metrics());
  }
  // The run for a single space tells the measurer which glyph gets the word spacing.
  TPDFWidgetStringPainter painter(constructor, fontData.ProcessString(QStringLiteral(" "), 0, false), *spacing);
  if (state) {
    // The measurer counts the state's spacings in the widths, and its commands go into the content
    // ahead of the text, so alignment fits what is painted.
    painter.UpdateSpacing(state);
    constructor.AddCommands(state->CommandsAsBytes());
  }
  // No clip is set because the widget painter would not undo it.
  TPDFStringFormat format = TPDFStringFormat::Create(PDFStringFormatNoClip);
  format.FLeadingMarginFactor = 0;
  format.FTrailingMarginFactor = 0;
  format.FTrimming = TPDFStringTrimming::stNone;
  switch (FTextField->TextJustify()) {
    case TPDFTextJustify::tjCentered: format.FAlignment = TPDFStringAlignment::saCenter; break;
    case TPDFTextJustify::tjRightJustified: format.FAlignment = TPDFStringAlignment::saFar; break;
    default: format.FAlignment = TPDFStringAlignment::saNear; break;
  }
  QString shown = text;
  if (firstLineOnly) format.FLineAlignment = TPDFStringAlignment::saCenter;
  if (!multiLine) {
    format.FFormatFlags |= PDFStringFormatNoWrap;
    // Without wrapping the first line is the first paragraph: the rest is
    // never shown, so it is not laid out either.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // An empty list gives an empty string here, not an error.
    shown = TPDFStringFormatter::SplitParagraphs(shown).value(0);
  }
  TPDFEditableFontInfo fontInfo;
  fontInfo.FontData = &fontData;
  fontInfo.FontSize = fs;
  TPDFStringFormatter formatter(fontInfo, *spacing);
  TPDFGlyphRunList lines = formatter.FormatString(shown, rect, format, false, 0);
  // A low multi-line box can still wrap into several lines. The extra ones must go before
  // DrawLines, which centres the block by the number of lines.
  if (firstLineOnly && lines.size() > 1) lines.resize(1);
  painter.DrawLines(lines, fontInfo, rect, format, false);
  fontData.UpdateFont(constructor.Repository());
}

void TPDFTextFieldAppearanceBuilder::DrawFallbackText(TPDFCommandConstructor& constructor, const QString& text) {
  QString line = text;
  line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  line = TPDFStringFormatter::SplitParagraphs(line).value(0);
  // Text that begins with a line break has an empty first paragraph, so nothing is drawn.
  if (line.isEmpty()) return;
  const TPDFRectangle rect = Normalized(GetContentRectangle());
  const double width = GetTextWidth(line);
  // Left and right alignment keep 1 unit from the edge. For a box from 2 to 102 and text 40 wide,
  // x is 3, 32 (centred) or 61 (right).
  double x = rect.Left() + 1;
  switch (FTextField->TextJustify()) {
    case TPDFTextJustify::tjCentered: x = rect.Left() + (rect.Width() - width) / 2; break;
    case TPDFTextJustify::tjRightJustified: x = rect.Right() - width - 1; break;
    default: break;
  }
  BeginDrawText(constructor, TPDFColor::Null());
  DrawTextLine(constructor, {float(x), float(CalculateTextBaseline(rect))}, line);
  EndDrawText(constructor);
}

void PDFRegisterTextFieldAppearanceBuilder() {
  // The lambda captures nothing and asks for the font provider each time a builder is made, not at
  // registration. The caller owns the builder it returns.
  PDFSetTextFieldAppearanceBuilderFactory([](TPDFInteractiveFormTextField& field) {
    return std::unique_ptr<TPDFAnnotationAppearanceBuilder>(PDFCreateAppearanceBuilder<TPDFTextFieldAppearanceBuilder>(
        field.Widget(), &field, field.BackgroundARGBColor(), &PDFFieldFontProvider()));
  });
}

}  // namespace pdf

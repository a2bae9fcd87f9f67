#pragma once
// The appearance of a text field, drawn inside the widget's frame:
// - a comb field ("Ff" comb with "MaxLen") puts one character in each of
//   MaxLen cells, centred, the block placed by "Q"; the cell dividers are
//   drawn with the border;
// - any other field is laid out in the content rectangle by the field-text
//   formatter and painted by the widget painter: one line centred
//   vertically for a single-line field (its first line only), lines from
//   the top for a multi-line field (the first baseline one line spacing
//   below the top); a multi-line field whose box is lower than one line
//   (ascent and descent) shows its first line centred, as a single-line
//   field does;
// - a password field shows one "*" per character;
// - a "DA" size of 0 gives the automatic size of the text.
// Without an installed font for the "DA" font, the first line is written
// in Helvetica.

#include "pdf/interactive/pdf_auto_font_size.h"
#include "pdf/interactive/pdf_widget_appearance_builders.h"

namespace pdf {

class TPDFInteractiveFormTextField;

// The most UTF-16 units of a field's text that are laid out and measured
// (more never fit a widget; a hostile value stays cheap to draw).
inline constexpr int32_t PDFMaximumFieldTextLength = 16384;

class TPDFTextFieldAppearanceBuilder : public TPDFTextBasedFieldAppearanceBuilder, public IPDFAutoFontSizeSource {
 public:
  TPDFTextFieldAppearanceBuilder(TPDFCustomAnnotation* widget, TPDFInteractiveFormTextField* field,
                                 const TPDFARGBColor& backgroundColor, TPDFFontProvider* fontProvider);

  // The automatic size (12 without an installed font).
  double GetDefaultFontSize() override;

  // The calculator's view of the field.
  QString AutoSizeText() const override;
  TPDFRectangle AutoSizeContentRectangle() const override;
  bool AutoSizeMultiLine() const override;
  double AutoSizeTextWidth(const QString& text, double fontSize) const override;
  double AutoSizeTextBlockHeight(int32_t lineCount, double fontSize) const override;
  double AutoSizeEmBBoxHeight() const override;

  // The text drawn: the field's appearance text, at most
  // PDFMaximumFieldTextLength units (never half a surrogate pair).
  QString ShownText() const;
  // The number of comb cells (0: not a comb field).
  int32_t CombCount() const;

 protected:
  void DrawWidgetContent(TPDFCommandConstructor& constructor) override;
  void DrawRectangleBorder(TPDFCommandConstructor& constructor) override;

 private:
  void DrawComb(TPDFCommandConstructor& constructor, const QString& text, int32_t cells);
  void DrawFormattedText(TPDFCommandConstructor& constructor, const QString& text);
  // One line in Helvetica, aligned by "Q" (no installed font).
  void DrawFallbackText(TPDFCommandConstructor& constructor, const QString& text);

  TPDFInteractiveFormTextField* FTextField;
};

// Installs the text field's builder (the field asks the factory of
// PDFSetTextFieldAppearanceBuilderFactory).
void PDFRegisterTextFieldAppearanceBuilder();

}  // namespace pdf

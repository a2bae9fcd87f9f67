#pragma once
// The frame every form-field appearance shares, and the text drawing of the
// fields that show text.
//
// The widget builder draws, inside "q … Q", the background and the border
// in the style of the widget's border style (solid, dashed, beveled, inset,
// underline; only with a border colour "MK" "BC"), then a marked-content
// section "/Tx BMC … EMC" clipped to the content rectangle in which the
// field kind draws its content.
//
// The text-based builder takes its font from the field's default appearance
// ("DA"): the installed font that stands for the "Tf" font, at the "DA" size
// (GetDefaultFontSize when it is 0). When no installed font stands for it,
// the builder still draws the frame and writes its text in Helvetica (a
// standard font with the WinAnsi encoding; characters outside it show as
// "?").

#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/interactive/pdf_command_constructor.h"

#include <QString>

#include <memory>
#include <vector>

namespace pdf {

class TPDFEditableFontData;
class TPDFFontProvider;
class TPDFGlyphRun;
class TPDFInteractiveFormField;

// The font provider form fields draw with (one per process; its cache is
// safe to share between threads).
TPDFFontProvider& PDFFieldFontProvider();

class TPDFWidgetAnnotationAppearanceBuilder : public TPDFAnnotationAppearanceBuilder {
 public:
  TPDFWidgetAnnotationAppearanceBuilder(TPDFCustomAnnotation* widget, TPDFInteractiveFormField* field,
                                        const TPDFARGBColor& backgroundColor);

  // Background and border inside "q … Q", then the widget's content inside
  // "/Tx BMC q", clipped to the content rectangle, "Q EMC".
  void DrawContent(TPDFCommandConstructor& constructor) override;

  // The background colour given, else the widget's "MK" "BG" (null stays null).
  virtual TPDFARGBColor GetBackgroundColor();
  // The widget's content rectangle (the appearance box less the border).
  virtual TPDFRectangle GetContentRectangle();

  // The border by the widget's border style, in "MK" "BC"; nothing without it.
  void DrawBorder(TPDFCommandConstructor& constructor);
  // The bevel polygons, filled with the current non-stroking colour.
  void DrawTopLeftEdge(TPDFCommandConstructor& constructor);
  void DrawBottomRightEdge(TPDFCommandConstructor& constructor);
  void FillRectangleWithBackground(TPDFCommandConstructor& constructor, const TPDFRectangle& rect);
  void FillEllipseWithBackground(TPDFCommandConstructor& constructor, const TPDFRectangle& rect);
  // The dividers of a comb field: count − 1 lines, x measured from 0.
  void DrawCombLines(TPDFCommandConstructor& constructor, const TPDFRectangle& rect, int32_t count);

  TPDFWidgetAnnotation* Widget() const { return dynamic_cast<TPDFWidgetAnnotation*>(FAnnotation); }
  TPDFInteractiveFormField* Field() const { return FField; }
  float BorderWidth() const { return FBorderWidth; }

 protected:
  virtual void DrawBeveledBorder(TPDFCommandConstructor& constructor) = 0;
  virtual void DrawWidgetContent(TPDFCommandConstructor& constructor) = 0;
  virtual void DrawInsetBorder(TPDFCommandConstructor& constructor) = 0;
  virtual void DrawRectangleBorder(TPDFCommandConstructor& constructor) = 0;
  virtual void DrawUnderlineBorder(TPDFCommandConstructor& constructor) = 0;
  virtual void DrawBackground(TPDFCommandConstructor& constructor) = 0;

  // The form's box the constructor draws into (the widget's appearance box
  // for another constructor).
  TPDFRectangle FormBox(TPDFCommandConstructor& constructor);
  // The rectangular borders over the form's box: the rectangle half the
  // border width in ("re s"), the line at half the border width, the bevel
  // (white and grey 0.5 edges) and the inset (grey 0.5 and 0.75 edges).
  void DrawBoxRectangleBorder(TPDFCommandConstructor& constructor);
  void DrawBoxUnderlineBorder(TPDFCommandConstructor& constructor);
  void DrawBoxBeveledBorder(TPDFCommandConstructor& constructor);
  void DrawBoxInsetBorder(TPDFCommandConstructor& constructor);

  TPDFARGBColor FBackgroundColor;
  float FBorderWidth = 1;
  TPDFInteractiveFormField* FField;
};

class TPDFTextBasedFieldAppearanceBuilder : public TPDFWidgetAnnotationAppearanceBuilder {
 public:
  TPDFTextBasedFieldAppearanceBuilder(TPDFCustomAnnotation* widget, TPDFInteractiveFormField* field,
                                      const TPDFARGBColor& backgroundColor, TPDFFontProvider* fontProvider);
  ~TPDFTextBasedFieldAppearanceBuilder() override;

  // Finds the font and fixes the size (GetDefaultFontSize for a "DA" size of 0).
  void InitProperties() override;
  void DrawContent(TPDFCommandConstructor& constructor) override;

  // The size used when "DA" gives 0.
  virtual double GetDefaultFontSize() { return 12; }

  // The baseline of one line centred vertically in the rectangle.
  double CalculateTextBaseline(const TPDFRectangle& rect) const;
  double GetTextWidth(const QString& text) const { return GetTextWidth(text, FFontSize); }
  double GetTextWidth(const QString& text, double fontSize) const;
  double GetLineSpacing(double fontSize) const;
  double GetAscent(double fontSize) const;
  double GetDescent(double fontSize) const;
  double GetTextBlockHeight(int32_t lineCount, double fontSize) const;
  // "BT"; the "DA" operators as they stand for the null colour, else the
  // colour; the font at the size.
  void BeginDrawText(TPDFCommandConstructor& constructor, const TPDFColor& color);
  // "Td" to the position, then the text.
  void DrawTextLine(TPDFCommandConstructor& constructor, TPointF position, const QString& text);
  void EndDrawText(TPDFCommandConstructor& constructor);
  // Lets the drawing layer forget what it prepared of the font (its
  // program changes as the subset grows).
  static void RemoveFontFromStorage(TPDFBase* font);

  // nullptr when no installed font stands for the "DA" font (Helvetica is
  // written then).
  TPDFEditableFontData* FontData() const { return FFontData; }
  double FontSize() const { return FFontSize; }
  TPDFFontProvider* FontProvider() const { return FFontProvider; }
  // The text as the Helvetica fallback writes it (WinAnsi bytes).
  static std::vector<uint8_t> FallbackTextBytes(const QString& text);

 protected:
  void DrawBeveledBorder(TPDFCommandConstructor& constructor) override;
  void DrawInsetBorder(TPDFCommandConstructor& constructor) override;
  void DrawRectangleBorder(TPDFCommandConstructor& constructor) override;
  void DrawUnderlineBorder(TPDFCommandConstructor& constructor) override;
  void DrawBackground(TPDFCommandConstructor& constructor) override;

  TPDFFontProvider* FFontProvider;
  TPDFEditableFontData* FFontData = nullptr;
  double FFontSize = 12;

 private:
  // The Helvetica font dictionary of the fallback: the one the document
  // shares (made on its first use), or the builder's own without a document.
  TPDFBase* FallbackFont();
  TPDFRef<TPDFBase> FFallbackFont;
};

}  // namespace pdf

#pragma once
// The appearances of choice fields (combo and list boxes), check boxes and
// radio buttons, and push buttons, drawn inside the frame of the widget
// builder. Each builder draws one appearance form of one widget.
//
// - Combo box: the shown text of the option whose export value is the
//   value (the value itself when none), one line in the content rectangle.
// - List box: one row of the font size + 1 per option from "TI" on; the
//   selected rows filled in a light blue with black text.
// - Check box and radio button: the mark of the widget's button style
//   (circle, check, star, cross, diamond, square) in the on state; a radio
//   button with the circle style is round (ellipse background and border).
// - Push button: the caption ("MK" "CA") and the icon ("MK" "I") laid out by
//   "MK" "TP", the icon fitted by "MK" "IF".

#include "pdf/interactive/pdf_widget_appearance_builders.h"

namespace pdf {

class TPDFInteractiveFormButtonField;
class TPDFInteractiveFormChoiceField;

class TPDFChoiceFieldAppearanceBuilder : public TPDFTextBasedFieldAppearanceBuilder {
 public:
  TPDFChoiceFieldAppearanceBuilder(TPDFCustomAnnotation* widget, TPDFInteractiveFormChoiceField* field,
                                   const TPDFARGBColor& backgroundColor, TPDFFontProvider* fontProvider);

  const TPDFColor& SelectionBackColor() const { return FSelectionBackColor; }
  const TPDFColor& SelectionForeColor() const { return FSelectionForeColor; }

 protected:
  void DrawWidgetContent(TPDFCommandConstructor& constructor) override;

 private:
  // One text object: the text aligned by "Q" in the rectangle, its
  // baseline centred.
  void DrawLine(TPDFCommandConstructor& constructor, const TPDFRectangle& rect, const QString& text,
                const TPDFColor& color);
  TPDFInteractiveFormChoiceField* FChoiceField;
  TPDFColor FSelectionBackColor;
  TPDFColor FSelectionForeColor;
};

class TPDFButtonFieldAppearanceBuilder : public TPDFWidgetAnnotationAppearanceBuilder {
 public:
  TPDFButtonFieldAppearanceBuilder(TPDFCustomAnnotation* widget, TPDFInteractiveFormButtonField* field,
                                   TPDFButtonStyle buttonStyle, const TPDFColor& foreColor, bool checked,
                                   bool isRadioButton, const TPDFARGBColor& backgroundColor);

  // A radio button with the circle style.
  bool IsRound() const { return FIsRadioButton && FButtonStyle == TPDFButtonStyle::bfsCircle; }
  // Half the side of the mark's square: half the "DA" size for the check,
  // star, diamond and square styles when "DA" has a size, else half the
  // shorter side of the content rectangle.
  double MarkHalfSize();

 protected:
  void DrawBeveledBorder(TPDFCommandConstructor& constructor) override;
  void DrawWidgetContent(TPDFCommandConstructor& constructor) override;
  void DrawInsetBorder(TPDFCommandConstructor& constructor) override;
  void DrawRectangleBorder(TPDFCommandConstructor& constructor) override;
  void DrawUnderlineBorder(TPDFCommandConstructor& constructor) override;
  void DrawBackground(TPDFCommandConstructor& constructor) override;

 private:
  void DrawRoundBevel(TPDFCommandConstructor& constructor, double topLeftGray, double bottomRightGray);
  // The ring's half at the top-left (or bottom-right) corner of the square.
  void DrawHalfRing(TPDFCommandConstructor& constructor, const TPDFRectangle& square, bool topLeft);
  TPDFButtonStyle FButtonStyle;
  bool FChecked;
  TPDFColor FForeColor;
  bool FIsRadioButton;
};

class TPDFPushButtonFieldAppearanceBuilder : public TPDFTextBasedFieldAppearanceBuilder {
 public:
  TPDFPushButtonFieldAppearanceBuilder(TPDFCustomAnnotation* widget, TPDFInteractiveFormButtonField* field,
                                       TPDFFontProvider* fontProvider);

  // The appearance box when the icon fits the bounds ("IF" "FB"), else the
  // content rectangle.
  TPDFRectangle GetContentRectangle() override;

 protected:
  void DrawWidgetContent(TPDFCommandConstructor& constructor) override;

 private:
  void DrawIcon(TPDFCommandConstructor& constructor, const TPDFRectangle& area);
  void DrawCaption(TPDFCommandConstructor& constructor, const QString& caption, TPointF position);
};

// The rectangle moved in by d on every side; unchanged when it is narrower
// or lower than 2d.
TPDFRectangle PDFInsetRectangle(const TPDFRectangle& rect, double d);

}  // namespace pdf

#pragma once
// Widget annotations, the visible part of form fields: the highlighting
// mode ("H"), the appearance characteristics ("MK", with the icon fit
// "IF"), the border style (a solid one of width 1 when the widget has
// none), the rotation ("R") and the link to the field, whose builder draws
// the widget's appearance.

#include "pdf/document/pdf_annotation_types.h"

#include <atomic>
#include <functional>

namespace pdf {

class TPDFInteractiveFormField;
class TPDFXObject;

enum class TPDFWidgetAnnotationTextPosition {
  wtpNoIcon,
  wtpNoCaption,
  wtpCaptionBelowTheIcon,
  wtpCaptionAboveTheIcon,
  wtpCaptionToTheRightOfTheIcon,
  wtpCaptionToTheLeftOfTheIcon,
  wtpCaptionOverlaidDirectlyOnTheIcon
};

// Check box and radio button looks, stored as one ZapfDingbats character
// in the caption: "l" "4" "H" "8" "u" "n".
enum class TPDFButtonStyle { bfsCircle, bfsCheck, bfsStar, bfsCross, bfsDiamond, bfsSquare };

enum class TPDFIconScalingCircumstances {
  iscAlways,
  iscBiggerThanAnnotationRectangle,
  iscSmallerThanAnnotationRectangle,
  iscNever
};
enum class TPDFIconScalingType { istAnamorphic, istProportional };

struct TPDFIconFitParameters {
  TPDFIconScalingCircumstances ScalingCircumstances = TPDFIconScalingCircumstances::iscAlways;
  TPDFIconScalingType ScalingType = TPDFIconScalingType::istProportional;
  bool FitToAnnotationBounds = false;
  float HorizontalPosition = 0.5f;
  float VerticalPosition = 0.5f;
};

// "IF": how a push button's icon fits its box (without one, or without
// "SW", the icon is always scaled, proportionally, centred).
class TPDFIconFit : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFIconFit, TPDFObject, "")
 public:
  TPDFIconScalingCircumstances ScalingCircumstances() const { return FParameters.ScalingCircumstances; }
  void SetScalingCircumstances(TPDFIconScalingCircumstances value);
  TPDFIconScalingType ScalingType() const { return FParameters.ScalingType; }
  void SetScalingType(TPDFIconScalingType value);
  bool FitToAnnotationBounds() const { return FParameters.FitToAnnotationBounds; }
  void SetFitToAnnotationBounds(bool value);
  // Where the icon sits in the space left over, 0..1 each (0.5 by default;
  // an "A" element outside 0..1 leaves its position at 0.5).
  float HorizontalPosition() const { return FParameters.HorizontalPosition; }
  void SetHorizontalPosition(float value);
  float VerticalPosition() const { return FParameters.VerticalPosition; }
  void SetVerticalPosition(float value);
  const TPDFIconFitParameters& Parameters() const { return FParameters; }
  // Sets all five in one update.
  void AssignParameters(const TPDFIconFitParameters& parameters);
  // "SW", "S", "FB" (when true), "A" (when a position is not 0.5).
  TPDFRef<TPDFDictionary> ToDictionary() const;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TPDFIconFitParameters FParameters;
};

// "MK": captions, colours, rotation, icons of a widget.
class TPDFWidgetAppearanceCharacteristics : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFWidgetAppearanceCharacteristics, TPDFObject, "")
 public:
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& value);
  const QString& AlternateCaption() const { return FAlternateCaption; }
  void SetAlternateCaption(const QString& value);
  const QString& RolloverCaption() const { return FRolloverCaption; }
  void SetRolloverCaption(const QString& value);
  const TPDFColor& BorderColor() const { return FBorderColor; }
  void SetBorderColor(const TPDFColor& value);
  const TPDFColor& BackgroundColor() const { return FBackgroundColor; }
  void SetBackgroundColor(const TPDFColor& value);
  // 0, 90, 180 or 270.
  int32_t RotationAngle() const { return FRotationAngle; }
  void SetRotationAngle(int32_t value);
  TPDFWidgetAnnotationTextPosition TextPosition() const { return FTextPosition; }
  void SetTextPosition(TPDFWidgetAnnotationTextPosition value);
  // Made on first request.
  TPDFIconFit* IconFit();
  bool HasIconFit() const { return FIconFit != nullptr; }
  // "I", "RI", "AX": forms (or images) of the document; nullptr without.
  TPDFXObject* NormalIcon() const { return FNormalIcon.Get(); }
  TPDFXObject* RolloverIcon() const { return FRolloverIcon.Get(); }
  TPDFXObject* AlternateIcon() const { return FAlternateIcon.Get(); }
  void SetNormalIcon(TPDFXObject* value);
  TPDFButtonStyle ButtonStyle() const;
  void SetButtonCaption(TPDFButtonStyle value);
  // Raised by every change.
  std::function<void()> OnChanged;

  // Its own dictionary: "AC", "CA", "BC", "BG", "R", "RC", "TP" (left out
  // when 0), "I", "RI", "AX" as references, and "IF" when there is one.
  TPDFRef<TPDFDictionary> ToDictionary(TPDFWriterHelper* helper) const;
  static QString ButtonCaption(TPDFButtonStyle style);

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  void Change(bool layout);
  QString FCaption, FAlternateCaption, FRolloverCaption;
  TPDFColor FBorderColor = TPDFColor::Null();
  TPDFColor FBackgroundColor = TPDFColor::Null();
  int32_t FRotationAngle = 0;
  TPDFWidgetAnnotationTextPosition FTextPosition = TPDFWidgetAnnotationTextPosition::wtpNoIcon;
  TPDFRef<TPDFIconFit> FIconFit;
  TPDFRef<TPDFReaderDictionary> FIconFitDictionary;
  TPDFRef<TPDFXObject> FNormalIcon, FRolloverIcon, FAlternateIcon;
};

class TPDFWidgetAnnotation : public TPDFActionAnnotation {
  PDF_OBJECT_CLASS(TPDFWidgetAnnotation, TPDFActionAnnotation, "Widget")
 public:
  bool IsWidget() const override { return true; }

  // "H": ahmInvert when absent.
  TPDFAnnotationHighlightingMode HighlightingMode();
  void SetHighlightingMode(TPDFAnnotationHighlightingMode value);
  // "MK", read on first request (made empty without one); its changes make
  // the field draw the widget again.
  TPDFWidgetAppearanceCharacteristics* AppearanceCharacteristics();
  // "BS", a solid border of width 1 made on first request without one.
  TPDFAnnotationBorderStyle* BorderStyle() override;
  float BorderWidth();
  // "R", the invalid marker when absent.
  int32_t RotationAngle();
  void SetRotationAngle(int32_t value);
  TPDFColor BackgroundColor();
  TPDFButtonStyle ButtonStyle();
  void SetButtonStyle(TPDFButtonStyle value);
  // The field the widget belongs to: the one that named it, else the
  // repository's field of the widget's number; nullptr for none.
  TPDFInteractiveFormField* Field();
  void SetField(TPDFInteractiveFormField* field);

  // (0, 0, height, width) of Rect for an "MK" rotation of 90 or 270.
  TPDFRectangle GetAppearanceBBox() override;
  // The appearance box less the border width on each side (at least one
  // unit wide and high).
  TPDFRectangle AppearanceContentRectangle();
  // The form to draw: a push button's down appearance when it has one,
  // else the normal one; made or built again when needed.
  TPDFXForm* EnsureAppearance();
  // The "on" state of the normal appearance: the only name, else the first
  // unless it is "Off", then the second; "Off" without an appearance.
  QString GetOnAppearanceName();
  // The same rule over every state of the appearance ("AS" when it names
  // one that is not "Off"); "Off" without states.
  QString GetAppearanceStateName();
  // Also true once per loaded document when the form asks for appearances
  // to be made ("NeedAppearances").
  bool NeedCreateAppearance(TPDFXForm* form) override;
  // The field's builder; none without a field.
  std::unique_ptr<TPDFAnnotationAppearanceBuilder> CreateAppearanceBuilder() override;
  bool UseDefaultAppearance() override;
  // Raised when the appearance characteristics change (before the field
  // draws the widget again).
  std::function<void()> OnChanged;

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // "H", "MK" and "BS" inline, "R" when valid. The field writes its own
  // entries around the widget's.
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 protected:
  void Finalize() override;

 private:
  TPDFAnnotationHighlightingMode FHighlightingMode = TPDFAnnotationHighlightingMode::ahmInvert;
  TPDFRef<TPDFWidgetAppearanceCharacteristics> FAppearanceCharacteristics;
  int32_t FRotationAngle = PDFInvalidValue;
  std::atomic<bool> FNeedAppearancesHandled{false};
};

}  // namespace pdf

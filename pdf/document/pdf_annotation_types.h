#pragma once
// The annotation kinds: the classes registered in the annotation family
// under their "Subtype", each reading its own entries once after the base's
// (ReadProperties), writing them back (WriteEntries) and naming the builder
// that draws its appearance when a file has none (CreateAppearanceBuilder:
// the builder installed for its class, none until one is).
//
//   TPDFCustomAnnotation
//     TPDFActionAnnotation        "A", "Dest"
//       TPDFLinkAnnotation        "Link"
//       TPDFWidgetAnnotation      "Widget" (pdf_widget_annotation.h)
//       TPDFMarkupAnnotation      "T", "Subj", "RC", "IT", "CreationDate", "CA"
//         TPDFTextAnnotation      "Text"
//           TPDFFreeTextAnnotation "FreeText"
//         TPDFFileAttachmentAnnotation "FileAttachment"
//         TPDFRedactAnnotation, TPDFStampAnnotation, TPDFCaretAnnotation
//         TPDFInkAnnotation       "Ink"
//         TPDFShapeAnnotation     "BS", "IC", "BE", "RD"
//           TPDFSquareAnnotation, TPDFCircleAnnotation
//         TPDFTextMarkupAnnotation (pdf_text_markup_annotation.h)
//         TPDFPathAnnotation       (pdf_path_annotation.h)
//     TPDFMovieAnnotation, TPDFWatermarkAnnotation
//
// Reading never gives up an annotation: an entry of the wrong kind leaves
// its property at the default, a bad element of a list drops out, and no
// getter lets an exception out. A "Subtype" without a class of its own
// ("Popup", "Sound", "3D", ...) stays the base class.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_actions.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_destinations.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_widget_flattener.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace pdf {

// --- Parts of annotation dictionaries --------------------------------------------

enum class TPDFAnnotationBorderEffectStyle { esNo, esCloudy };

// "BE": no effect or a cloudy border of an intensity from 0 to 2.
class TPDFAnnotationBorderEffect : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFAnnotationBorderEffect, TPDFObject, "")
 public:
  TPDFAnnotationBorderEffectStyle Style() const { return FStyle; }
  void SetStyle(TPDFAnnotationBorderEffectStyle value) { FStyle = value; }
  double Intensity() const { return FIntensity; }
  // Clamped to 0..2; a value that is no number gives 0.
  void SetIntensity(double value);
  // The border effect of the annotation dictionary's "BE", or nullptr
  // when it has no "BE" dictionary.
  static TPDFRef<TPDFAnnotationBorderEffect> Parse(TPDFObject* parent, TPDFReaderDictionary* annotation);
  // "I" (left out when 0) and "S" ("S" or "C").
  TPDFRef<TPDFDictionary> ToDictionary() const;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TPDFAnnotationBorderEffectStyle FStyle = TPDFAnnotationBorderEffectStyle::esNo;
  double FIntensity = 0;
};

// Margins inside the rectangle ("RD"): left, bottom, right, top.
struct TPDFAnnotationPadding {
  bool Present = false;
  float Left = 0, Bottom = 0, Right = 0, Top = 0;
  // "RD" of four numbers, each at least 0, shrunk in proportion where a
  // pair is wider than the rectangle; absent for anything else.
  static TPDFAnnotationPadding Read(TPDFReaderDictionary* dictionary, const TPDFRectangle& rect);
  TPDFRef<TPDFArray> ToArray() const;
};

// --- The kinds -----------------------------------------------------------------

// Annotations that carry an action or a destination.
class TPDFActionAnnotation : public TPDFCustomAnnotation {
  PDF_OBJECT_CLASS(TPDFActionAnnotation, TPDFCustomAnnotation, "")
 public:
  // "A", made by the action family; nullptr without one (or an unknown "S").
  TPDFCustomAction* Action();
  void SetAction(TPDFCustomAction* value);
  // "Dest": a destination or the name of one, resolved on request.
  TPDFDestinationInfo* DestinationInfo();
  void SetDestinationInfo(TPDFDestinationInfo* value);
  // The action and the destination resolved inside the document; computed
  // until it is valid, then kept.
  TPDFInteractiveOperation InteractiveOperation();

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // "A" (a reference), "Dest".
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 protected:
  void Finalize() override;

 private:
  TPDFRef<TPDFCustomAction> FAction;
  TPDFRef<TPDFBase> FActionRaw;
  TPDFRef<TPDFDestinationInfo> FDestinationInfo;
  TPDFRef<TPDFCustomDestination> FDestination;
  TPDFInteractiveOperation FInteractiveOperation;
};

class TPDFLinkAnnotation : public TPDFActionAnnotation {
  PDF_OBJECT_CLASS(TPDFLinkAnnotation, TPDFActionAnnotation, "Link")
 public:
  // The URI of a URI action, else empty.
  QString Hint() override;
  TRectF Bounds() { return Rect().ToRectF(); }
  std::unique_ptr<TPDFAnnotationAppearanceBuilder> CreateAppearanceBuilder() override { return nullptr; }
};

// Annotations a person adds while reviewing: author, subject, opacity.
class TPDFMarkupAnnotation : public TPDFActionAnnotation {
  PDF_OBJECT_CLASS(TPDFMarkupAnnotation, TPDFActionAnnotation, "")
 public:
  QString Title();
  void SetTitle(const QString& value);
  QString Subject();
  void SetSubject(const QString& value);
  QString RichText();
  void SetRichText(const QString& value);
  // "IT", a name or a text.
  QString Intent();
  void SetIntent(const QString& value);
  TDateTime CreationDate();
  void SetCreationDate(TDateTime value);
  // "CA", 1 when absent.
  float Opacity();
  void SetOpacity(float value);
  // Replies are not followed: every markup annotation counts as a thread of its own.
  TPDFCustomAnnotation* InReplyTo() const { return nullptr; }
  // Title, CR LF and Contents; empty without Contents.
  QString Hint() override;
  TRectF Bounds() { return Rect().ToRectF(); }
  std::unique_ptr<TPDFAnnotationAppearanceBuilder> CreateAppearanceBuilder() override {
    return PDFCreateRegisteredAppearanceBuilder(*this);
  }

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // "CreationDate", "T", "Subj", "CA", "RC", "IT".
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 protected:
  void InitProperties() override;

 private:
  QString FTitle, FSubject, FRichText, FIntent;
  bool FIntentIsName = true;
  TDateTime FCreationDate = PDFNullDate;
  float FOpacity = 1;
};

class TPDFTextAnnotation : public TPDFMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFTextAnnotation, TPDFMarkupAnnotation, "Text")
 public:
  bool IsOpened();
  void SetIsOpened(bool value);
  // "Name", "None" when absent.
  QString IconName();
  void SetIconName(const QString& value);
  QString State();
  void SetState(const QString& value);
  QString StateModel();
  void SetStateModel(const QString& value);

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // "Name", "Open" (only when true), "State", "StateModel".
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 protected:
  void InitProperties() override;

 private:
  bool FIsOpened = false;
  QString FIconName = QStringLiteral("None");
  QString FState, FStateModel;
};

enum class TPDFFreeTextAnnotationIntent { aiFreeText, aiFreeTextCallout, aiFreeTextTypeWriter };

class TPDFFreeTextAnnotation : public TPDFTextAnnotation {
  PDF_OBJECT_CLASS(TPDFFreeTextAnnotation, TPDFTextAnnotation, "FreeText")
 public:
  // The resources "DA" names fonts from (empty unless set).
  TPDFResources* Resources() const { return FResources.Get(); }
  // "DA" parsed against the resources; nullptr without one (or without a
  // content parser).
  TPDFCommandList* AppearanceCommands();
  // "DA" as read.
  std::string DefaultAppearance();
  void SetDefaultAppearance(const std::string& value);
  TPDFTextJustify TextJustify();
  void SetTextJustify(TPDFTextJustify value);
  QString DefaultStyle();
  void SetDefaultStyle(const QString& value);
  // "CL" of four or six numbers; nullptr otherwise.
  TPDFAnnotationCallout* Callout();
  void SetCallout(TPDFAnnotationCallout* value);
  TPDFAnnotationBorderEffect* BorderEffect();
  void SetBorderEffect(TPDFAnnotationBorderEffect* value);
  TPDFAnnotationPadding Padding();
  void SetPadding(const TPDFAnnotationPadding& value);
  TPDFFreeTextAnnotationIntent FreeTextIntent();
  TPDFAnnotationLineEndingStyle CalloutStartLineEndingStyle();
  TPDFAnnotationLineEndingStyle CalloutFinishLineEndingStyle();
  void SetCalloutLineEndingStyles(TPDFAnnotationLineEndingStyle start, TPDFAnnotationLineEndingStyle finish);
  std::unique_ptr<TPDFAnnotationAppearanceBuilder> CreateAppearanceBuilder() override { return nullptr; }

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // "DA", "Q", "DS", "BE", "CL", "RD", "LE" (when not both None).
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 protected:
  void Initialize() override;
  void Finalize() override;

 private:
  TPDFRef<TPDFResources> FResources;
  std::string FDefaultAppearance;
  TPDFRef<TPDFCommandList> FAppearanceCommands;
  bool FAppearanceCommandsRead = false;
  TPDFTextJustify FTextJustify = TPDFTextJustify::tjLeftJustified;
  QString FDefaultStyle;
  TPDFRef<TPDFAnnotationCallout> FCallout;
  TPDFRef<TPDFAnnotationBorderEffect> FBorderEffect;
  TPDFAnnotationPadding FPadding;
  TPDFAnnotationLineEndingStyle FCalloutStart = TPDFAnnotationLineEndingStyle::lesNone;
  TPDFAnnotationLineEndingStyle FCalloutFinish = TPDFAnnotationLineEndingStyle::lesNone;
};

class TPDFFileAttachmentAnnotation : public TPDFMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFFileAttachmentAnnotation, TPDFMarkupAnnotation, "FileAttachment")
 public:
  // "FS"; nullptr without one.
  TPDFFileSpecification* FileSpecification();
  void SetFileSpecification(TPDFFileSpecification* value);
  // The embedded file of the file specification; nullptr without one.
  TPDFFileAttachment* Attachment();
  QString Description();
  void SetDescription(const QString& value);
  // "Name", "PushPin" when absent.
  QString IconName();
  void SetIconName(const QString& value);
  std::unique_ptr<TPDFAnnotationAppearanceBuilder> CreateAppearanceBuilder() override { return nullptr; }

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // "FS" (a reference), "Name", "Desc".
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 protected:
  void InitProperties() override;
  void Finalize() override;

 private:
  TPDFRef<TPDFFileSpecification> FFileSpecification;
  TPDFRef<TPDFBase> FFileSpecificationRaw;
  QString FDescription;
  QString FIconName = QStringLiteral("PushPin");
};

class TPDFRedactAnnotation : public TPDFMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFRedactAnnotation, TPDFMarkupAnnotation, "Redact")
 public:
  std::unique_ptr<TPDFAnnotationAppearanceBuilder> CreateAppearanceBuilder() override { return nullptr; }
};

class TPDFStampAnnotation : public TPDFMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFStampAnnotation, TPDFMarkupAnnotation, "Stamp")
 public:
  std::unique_ptr<TPDFAnnotationAppearanceBuilder> CreateAppearanceBuilder() override { return nullptr; }
};

class TPDFCaretAnnotation : public TPDFMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFCaretAnnotation, TPDFMarkupAnnotation, "Caret")
};

class TPDFInkAnnotation : public TPDFMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFInkAnnotation, TPDFMarkupAnnotation, "Ink")
 public:
  // One point list per "InkList" element that is an array of x y numbers
  // (other elements drop out).
  std::vector<TPointsF> Inks();
  void SetInks(std::vector<TPointsF> value);

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // "InkList" when there is at least one ink.
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 private:
  std::vector<TPointsF> FInks;
};

// Squares and circles: interior colour, border effect, padding.
class TPDFShapeAnnotation : public TPDFMarkupAnnotation {
  PDF_OBJECT_CLASS(TPDFShapeAnnotation, TPDFMarkupAnnotation, "")
 public:
  // "IC": 1, 3 or 4 numbers, else the null colour.
  TPDFColor InteriorColor();
  void SetInteriorColor(const TPDFColor& value);
  TPDFAnnotationBorderEffect* BorderEffect();
  void SetBorderEffect(TPDFAnnotationBorderEffect* value);
  TPDFAnnotationPadding Padding();
  void SetPadding(const TPDFAnnotationPadding& value);

  void ReadProperties(TPDFReaderDictionary* dictionary) override;
  // "BE", "IC", "RD".
  void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) override;

 protected:
  void InitProperties() override;
  void Finalize() override;

 private:
  TPDFColor FInteriorColor = TPDFColor::Null();
  TPDFRef<TPDFAnnotationBorderEffect> FBorderEffect;
  TPDFAnnotationPadding FPadding;
};

class TPDFSquareAnnotation : public TPDFShapeAnnotation {
  PDF_OBJECT_CLASS(TPDFSquareAnnotation, TPDFShapeAnnotation, "Square")
};

class TPDFCircleAnnotation : public TPDFShapeAnnotation {
  PDF_OBJECT_CLASS(TPDFCircleAnnotation, TPDFShapeAnnotation, "Circle")
};

class TPDFMovieAnnotation : public TPDFCustomAnnotation {
  PDF_OBJECT_CLASS(TPDFMovieAnnotation, TPDFCustomAnnotation, "Movie")
};

class TPDFWatermarkAnnotation : public TPDFCustomAnnotation {
  PDF_OBJECT_CLASS(TPDFWatermarkAnnotation, TPDFCustomAnnotation, "Watermark")
};

// The twenty kinds in the annotation family (in this order; removed in
// the reverse order).
void PDFRegisterAnnotationClasses();
void PDFUnregisterAnnotationClasses();

// Helpers the kinds share for reading their entries.
namespace annotation_reading {
// The number of a value (a reference followed); false for anything else.
bool Number(TPDFReaderDictionary* dictionary, TPDFBase* value, double& number);
// The numbers of an array value, all elements numbers (references
// followed); false for anything else.
bool Numbers(TPDFReaderDictionary* dictionary, TPDFBase* value, std::vector<double>& numbers);
// The text of a name or string value; empty for anything else.
QString NameOrText(TPDFReaderDictionary* dictionary, const std::string& key, bool* isName = nullptr);
// A flat array of x y numbers as points; empty for an odd count or an
// element that is no number.
TPointsF Points(TPDFReaderDictionary* dictionary, TPDFBase* value);
// Runs the reading of one property: an engine error leaves the property
// as it was (its default).
template <class F>
void Safely(F&& reading) {
  try {
    reading();
  } catch (const EPDFException&) {
  }
}
}  // namespace annotation_reading

}  // namespace pdf

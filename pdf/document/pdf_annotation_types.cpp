/*
 * Reads, holds and writes the dictionary entries of link, markup, text, free text, file
 * attachment, ink and shape annotations. ReadProperties fills the fields, base class first, and
 * WriteEntries puts them back in the same order, leaving out entries whose absence reads back the
 * same. Getters and setters call Resolve before they touch a field. Values derived from others,
 * such as the interactive operation or the parsed default appearance, are built on first use and
 * must be dropped whenever their source changes. The end of the code registers the annotation
 * classes.
 */
#include "pdf/document/pdf_annotation_types.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_actions.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_field_value.h"
#include "pdf/document/pdf_path_annotation.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_text_markup_annotation.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/document/pdf_widget_flattener.h"
#include "pdf/document/pdf_writer_helper.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pdf {

// --- Reading helpers ---

namespace annotation_reading {

namespace {

// Turns a reference into the object that the repository finds under its number, or null if there
// is no repository. A direct value comes back unchanged, null included. The pointer is borrowed,
// so a caller that uses it across further lookups has to hold it.
TPDFBase* Follow(TPDFReaderDictionary* dictionary, TPDFBase* value) {
  TPDFDocumentRepository* repository = dictionary ? dictionary->Repository() : nullptr;
  if (value && value->ObjectType() == otIndirectReference)
    return repository ? repository->FindObject(value->Number()) : nullptr;
  return value;
}

}  // namespace

// On failure the number is left untouched, so a caller's default survives. A missing value,
// another type, NaN and infinity count as failure.
bool Number(TPDFReaderDictionary* dictionary, TPDFBase* value, double& number) {
  auto* n = dynamic_cast<TPDFNumericObject*>(Follow(dictionary, value));
  if (!n || !std::isfinite(n->NumberValue())) return false;
  number = n->NumberValue();
  return true;
}

// All or nothing: one element that isn't a finite number empties the list and fails, so [1 2 /X]
// gives no numbers rather than two. An empty array succeeds with an empty list, which is why
// callers check the size themselves.
bool Numbers(TPDFReaderDictionary* dictionary, TPDFBase* value, std::vector<double>& numbers) {
  numbers.clear();
  TPDFBase* resolved = Follow(dictionary, value);
  // Elements may be references that go back to the repository, so the array is held until the loop
  // is done.
  TPDFRef<TPDFBase> keep(resolved);
  auto* array = dynamic_cast<TPDFArray*>(resolved);
  if (!array) return false;
  numbers.reserve(size_t(array->Count()));
  for (int32_t i = 0; i < array->Count(); ++i) {
    double n = 0;
    if (!Number(dictionary, array->GetElement(i), n)) {
      numbers.clear();
      return false;
    }
    numbers.push_back(n);
  }
  return true;
}

// Tells through isName which of the two forms was found, so that a writer can use the same one
// again. A missing value or one of another type gives an empty text and false.
QString NameOrText(TPDFReaderDictionary* dictionary, const std::string& key, bool* isName) {
  if (isName) *isName = false;
  if (!dictionary) return {};
  TPDFBase* value = dictionary->GetObject(key);
  if (!value) return {};
  if (value->ObjectType() == otName) {
    if (isName) *isName = true;
    const std::string& bytes = static_cast<TPDFName*>(value)->Value();
    // Latin-1 maps each byte to one character, and toLatin1 in AddNameText turns the characters
    // back into the same bytes.
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  }
  if (value->ObjectType() == otString) return dictionary->GetTextString(key);
  return {};
}

// Takes the numbers in pairs: [10 20 30 40] gives (10, 20) and (30, 40). An odd count gives no
// points at all, since it can't be told which number is missing.
TPointsF Points(TPDFReaderDictionary* dictionary, TPDFBase* value) {
  std::vector<double> numbers;
  TPointsF points;
  if (!Numbers(dictionary, value, numbers) || numbers.size() % 2 != 0) return points;
  points.reserve(numbers.size() / 2);
  for (size_t i = 0; i + 1 < numbers.size(); i += 2) points.emplace_back(float(numbers[i]), float(numbers[i + 1]));
  return points;
}

}  // namespace annotation_reading

using annotation_reading::NameOrText;
using annotation_reading::Safely;

namespace {

void AddText(TPDFDictionary& out, const std::string& key, const QString& value) {
  if (!value.isEmpty()) out.Add(key, value);
}

void AddNameText(TPDFDictionary& out, const std::string& key, const QString& value) {
  if (!value.isEmpty()) out.AddName(key, value.toLatin1().toStdString());
}

// A null colour writes no entry; otherwise the array gets one number per component.
void AddColor(TPDFDictionary& out, const std::string& key, const TPDFColor& color) {
  if (color.IsNull()) return;
  TPDFRef<TPDFArray> array(new TPDFArray());
  for (double v : color.Components()) array->Add(v);
  out.Add(key, array);
}

// A reference of the object written (with a helper), else of its number,
// else the value as read.
void AddObjectReference(TPDFDictionary& out, const std::string& key, TPDFObject* object, TPDFBase* asRead,
                        TPDFWriterHelper* helper) {
  if (object && helper) {
    // The helper decides how the object is referred to in the file being written, so it goes
    // before the number the object was read with.
    out.Add(key, TPDFRef<TPDFBase>(new TPDFWriterReference(helper->RegisterIndirectObject(object))));
  } else if (object && object->Number() > 0 && PDFIsIntegerValid(object->Number())) {
    out.AddReference(key, object->Number(), 0);
  } else if (asRead) {
    // Reached when parsing gave no object or one without a usable number. Setters clear the raw
    // value, so a replaced entry can't come back this way.
    out.Add(key, asRead);
  }
}

TPDFCatalog* CatalogOf(const TPDFObject* object) {
  TPDFDocumentRepository* repository = object->GetRepository();
  return repository ? dynamic_cast<TPDFCatalog*>(repository->Catalog()) : nullptr;
}

}  // namespace

// --- TPDFAnnotationBorderEffect ---

void TPDFAnnotationBorderEffect::SetIntensity(double value) {
  // The finite test has to come first, because clamp would pass NaN through. So 3.5 becomes 2 and
  // -1 becomes 0, while infinity becomes 0 and not 2.
  FIntensity = std::isfinite(value) ? std::clamp(value, 0.0, 2.0) : 0.0;
}

void TPDFAnnotationBorderEffect::DoRead(TPDFReaderDictionary* dictionary) {
  std::string style;
  // Only C means cloudy; a missing S or another value means no effect.
  FStyle = dictionary->TryGetString("S", style) && style == "C" ? TPDFAnnotationBorderEffectStyle::esCloudy
                                                                : TPDFAnnotationBorderEffectStyle::esNo;
  double intensity = 0;
  FIntensity = 0;
  // Goes through the setter so that a value from the file gets the same limits as one set by a
  // caller.
  if (annotation_reading::Number(dictionary, dictionary->GetValue("I"), intensity)) SetIntensity(intensity);
}

// Null stands for an annotation without a BE dictionary, and the WriteEntries methods then leave
// the entry out.
TPDFRef<TPDFAnnotationBorderEffect> TPDFAnnotationBorderEffect::Parse(TPDFObject* parent,
                                                                      TPDFReaderDictionary* annotation) {
  TPDFReaderDictionary* be = nullptr;
  if (!annotation || !annotation->TryGetDictionary("BE", be) || !be) return nullptr;
  TPDFRef<TPDFAnnotationBorderEffect> effect = PDFCreateObject<TPDFAnnotationBorderEffect>(parent);
  effect->Read(be);
  return effect;
}

TPDFRef<TPDFDictionary> TPDFAnnotationBorderEffect::ToDictionary() const {
  TPDFRef<TPDFDictionary> out(new TPDFDictionary());
  if (FIntensity != 0) out->Add("I", FIntensity);
  out->AddName("S", FStyle == TPDFAnnotationBorderEffectStyle::esCloudy ? "C" : "S");
  return out;
}

// --- TPDFAnnotationPadding ---

TPDFAnnotationPadding TPDFAnnotationPadding::Read(TPDFReaderDictionary* dictionary, const TPDFRectangle& rect) {
  TPDFAnnotationPadding padding;
  std::vector<double> rd;
  // Anything but exactly four finite numbers leaves Present false, and the annotation then writes
  // no RD.
  if (!dictionary || !annotation_reading::Numbers(dictionary, dictionary->GetValue("RD"), rd) || rd.size() != 4)
    return padding;
  float m[4];
  // The order is left, bottom, right, top, and ToArray must keep it. Negative margins become 0,
  // and the upper limit keeps the sums below finite.
  for (int i = 0; i < 4; ++i) m[i] = float(std::clamp(rd[size_t(i)], 0.0, 1e9));
  const float width = std::max(rect.Width(), 0.0f), height = std::max(rect.Height(), 0.0f);
  // Opposite margins that exceed the rectangle together are shrunk in proportion. With width 100,
  // left 90 and right 60, f is 100 / 150, which gives 60 and 40. A width of 0 brings both to 0.
  if (m[0] + m[2] > width && m[0] + m[2] > 0) {
    const float f = width / (m[0] + m[2]);
    m[0] *= f;
    m[2] *= f;
  }
  if (m[1] + m[3] > height && m[1] + m[3] > 0) {
    const float f = height / (m[1] + m[3]);
    m[1] *= f;
    m[3] *= f;
  }
  padding.Present = true;
  padding.Left = m[0];
  padding.Bottom = m[1];
  padding.Right = m[2];
  padding.Top = m[3];
  return padding;
}

TPDFRef<TPDFArray> TPDFAnnotationPadding::ToArray() const {
  TPDFRef<TPDFArray> array(new TPDFArray());
  for (float v : {Left, Bottom, Right, Top}) array->Add(double(v));
  return array;
}

// --- TPDFActionAnnotation ---

void TPDFActionAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFCustomAnnotation::ReadProperties(dictionary);
  // Kept beside the parsed action so that WriteEntries can still put the entry back when parsing
  // gives no action.
  FActionRaw = dictionary->GetValue("A");
  FAction = nullptr;
  FDestinationInfo = nullptr;
  FDestination = nullptr;
  // Built from the action and the destination, so it is cleared with them and made again by
  // InteractiveOperation.
  FInteractiveOperation = TPDFInteractiveOperation::Invalid();
  Safely([&] { FAction = PDFReadAction(dictionary->Repository(), FActionRaw.Get()); });
  Safely([&] { FDestinationInfo = PDFReadDestinationInfo(CatalogOf(this), dictionary, "Dest"); });
}

// The annotation keeps its own reference; the caller gets a borrowed pointer, which is null when
// there is no action.
TPDFCustomAction* TPDFActionAnnotation::Action() {
  Resolve();
  return FAction.Get();
}

void TPDFActionAnnotation::SetAction(TPDFCustomAction* value) {
  Resolve();
  std::lock_guard<std::recursive_mutex> lock(ReadLock());
  FAction.Reset(value);
  // Without this, setting a null action would make WriteEntries put the old one back from its raw
  // value.
  FActionRaw = nullptr;
  FInteractiveOperation = TPDFInteractiveOperation::Invalid();
}

TPDFDestinationInfo* TPDFActionAnnotation::DestinationInfo() {
  Resolve();
  return FDestinationInfo.Get();
}

void TPDFActionAnnotation::SetDestinationInfo(TPDFDestinationInfo* value) {
  Resolve();
  std::lock_guard<std::recursive_mutex> lock(ReadLock());
  FDestinationInfo.Reset(value);
  // The destination was looked up from the former info and the operation was built with it, so
  // both have to go.
  FDestination = nullptr;
  FInteractiveOperation = TPDFInteractiveOperation::Invalid();
}

TPDFInteractiveOperation TPDFActionAnnotation::InteractiveOperation() {
  Resolve();
  std::lock_guard<std::recursive_mutex> lock(ReadLock());
  // The operation is made once and then reused. If it still isn't valid after Create, the next
  // call tries again.
  if (!FInteractiveOperation.IsValid()) {
    // Looking up the destination needs the catalog, so it waits until an operation is asked for.
    // One already found is reused.
    if (FDestinationInfo && !FDestination)
      Safely([&] { FDestination.Reset(FDestinationInfo->GetDestination(CatalogOf(this), true)); });
    FInteractiveOperation = TPDFInteractiveOperation::Create(FAction.Get(), FDestination.Get());
  }
  return FInteractiveOperation;
}

void TPDFActionAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFCustomAnnotation::WriteEntries(out, helper);
  AddObjectReference(out, "A", FAction.Get(), FActionRaw.Get(), helper);
  if (FDestinationInfo) {
    // Writing the info may give nothing, and Dest is then left out.
    TPDFRef<TPDFBase> dest = helper ? FDestinationInfo->Write(*helper) : FDestinationInfo->Write();
    if (dest) out.Add("Dest", dest);
  }
}

void TPDFActionAnnotation::Finalize() {
  // This class lets go of its own references before the base class is finalized.
  FInteractiveOperation = TPDFInteractiveOperation::Invalid();
  FDestination = nullptr;
  FDestinationInfo = nullptr;
  FAction = nullptr;
  FActionRaw = nullptr;
  TPDFCustomAnnotation::Finalize();
}

// --- TPDFLinkAnnotation ---

QString TPDFLinkAnnotation::Hint() {
  // The cast also accepts the null of a link without an action. Actions other than URI ones give
  // an empty hint.
  auto* uri = dynamic_cast<TPDFURIAction*>(Action());
  return uri ? uri->URI() : QString();
}

// --- TPDFMarkupAnnotation ---

void TPDFMarkupAnnotation::InitProperties() {
  TPDFActionAnnotation::InitProperties();
  // Opacity 1 and the null date are the values that WriteEntries skips, so a new annotation gets
  // neither CA nor CreationDate.
  FOpacity = 1;
  FCreationDate = PDFNullDate;
}

void TPDFMarkupAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFActionAnnotation::ReadProperties(dictionary);
  Safely([&] { FTitle = dictionary->GetTextString("T"); });
  Safely([&] { FSubject = dictionary->GetTextString("Subj"); });
  Safely([&] { FRichText = dictionary->GetTextString("RC"); });
  // The form is remembered with the text because WriteEntries writes the intent as a name or as a
  // string accordingly.
  Safely([&] { FIntent = NameOrText(dictionary, "IT", &FIntentIsName); });
  Safely([&] { FCreationDate = dictionary->GetDate("CreationDate"); });
  double opacity = 1;
  // A missing or unusable CA means fully opaque.
  FOpacity = annotation_reading::Number(dictionary, dictionary->GetValue("CA"), opacity) ? float(opacity) : 1.0f;
}

QString TPDFMarkupAnnotation::Title() {
  Resolve();
  return FTitle;
}
void TPDFMarkupAnnotation::SetTitle(const QString& value) {
  Resolve();
  FTitle = value;
}
QString TPDFMarkupAnnotation::Subject() {
  Resolve();
  return FSubject;
}
void TPDFMarkupAnnotation::SetSubject(const QString& value) {
  Resolve();
  FSubject = value;
}
QString TPDFMarkupAnnotation::RichText() {
  Resolve();
  return FRichText;
}
void TPDFMarkupAnnotation::SetRichText(const QString& value) {
  Resolve();
  FRichText = value;
}
QString TPDFMarkupAnnotation::Intent() {
  Resolve();
  return FIntent;
}
void TPDFMarkupAnnotation::SetIntent(const QString& value) {
  Resolve();
  FIntent = value;
  // A new intent is written as a name, even if the one read was a string.
  FIntentIsName = true;
}
TDateTime TPDFMarkupAnnotation::CreationDate() {
  Resolve();
  return FCreationDate;
}
void TPDFMarkupAnnotation::SetCreationDate(TDateTime value) {
  Resolve();
  FCreationDate = value;
}
float TPDFMarkupAnnotation::Opacity() {
  Resolve();
  return FOpacity;
}
void TPDFMarkupAnnotation::SetOpacity(float value) {
  Resolve();
  FOpacity = value;
}

// The contents decide: without them a title alone gives no hint. Title T1 with contents Hello
// gives T1, a line break and Hello.
QString TPDFMarkupAnnotation::Hint() {
  const QString contents = Contents();
  if (contents.isEmpty()) return {};
  return Title() + QStringLiteral("\r\n") + contents;
}

void TPDFMarkupAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFActionAnnotation::WriteEntries(out, helper);
  if (FCreationDate != PDFNullDate) out.AddDate("CreationDate", FCreationDate);
  AddText(out, "T", FTitle);
  AddText(out, "Subj", FSubject);
  // Exact comparison is enough, since the default is assigned as 1 and not computed. An opacity of
  // 0.5 is written, 1 is not.
  if (FOpacity != 1) out.Add("CA", double(FOpacity));
  AddText(out, "RC", FRichText);
  if (FIntentIsName)
    AddNameText(out, "IT", FIntent);
  else
    AddText(out, "IT", FIntent);
}

// --- TPDFTextAnnotation ---

void TPDFTextAnnotation::InitProperties() {
  TPDFMarkupAnnotation::InitProperties();
  // The same fallback as in ReadProperties, so new annotations and ones read without a Name agree.
  FIconName = QStringLiteral("None");
}

void TPDFTextAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFMarkupAnnotation::ReadProperties(dictionary);
  // Set before the guarded read, so that false stands if the read doesn't get as far as the
  // assignment. The icon name below is handled in the same way.
  FIsOpened = false;
  Safely([&] { FIsOpened = dictionary->GetBoolean("Open", false); });
  FIconName = QStringLiteral("None");
  Safely([&] {
    const QString name = NameOrText(dictionary, "Name");
    // An empty or wrongly typed Name keeps the fallback set above.
    if (!name.isEmpty()) FIconName = name;
  });
  Safely([&] { FState = dictionary->GetTextString("State"); });
  Safely([&] { FStateModel = dictionary->GetTextString("StateModel"); });
}

bool TPDFTextAnnotation::IsOpened() {
  Resolve();
  return FIsOpened;
}
void TPDFTextAnnotation::SetIsOpened(bool value) {
  Resolve();
  FIsOpened = value;
}
QString TPDFTextAnnotation::IconName() {
  Resolve();
  return FIconName;
}
void TPDFTextAnnotation::SetIconName(const QString& value) {
  Resolve();
  FIconName = value;
}
QString TPDFTextAnnotation::State() {
  Resolve();
  return FState;
}
void TPDFTextAnnotation::SetState(const QString& value) {
  Resolve();
  FState = value;
}
QString TPDFTextAnnotation::StateModel() {
  Resolve();
  return FStateModel;
}
void TPDFTextAnnotation::SetStateModel(const QString& value) {
  Resolve();
  FStateModel = value;
}

void TPDFTextAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFMarkupAnnotation::WriteEntries(out, helper);
  // The fallback None isn't empty, so it is written too, even if the dictionary read had no Name.
  AddNameText(out, "Name", FIconName);
  if (FIsOpened) out.Add("Open", true);
  AddText(out, "State", FState);
  AddText(out, "StateModel", FStateModel);
}

// --- TPDFFreeTextAnnotation ---

void TPDFFreeTextAnnotation::Initialize() {
  TPDFTextAnnotation::Initialize();
  // Parsing the default appearance and writing it back both use these resources, so they have to
  // exist before either happens.
  FResources = PDFCreateObject<TPDFResources>(this);
}

void TPDFFreeTextAnnotation::Finalize() {
  FBorderEffect = nullptr;
  FCallout = nullptr;
  // The commands were parsed against the resources, so they are let go first.
  FAppearanceCommands = nullptr;
  FResources = nullptr;
  TPDFTextAnnotation::Finalize();
}

void TPDFFreeTextAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFTextAnnotation::ReadProperties(dictionary);
  FDefaultAppearance.clear();
  Safely([&] {
    // Taken as bytes, not as text: DA holds content operators, which a character conversion could
    // change.
    const std::vector<uint8_t> da = dictionary->GetBytes("DA");
    FDefaultAppearance.assign(da.begin(), da.end());
  });
  FAppearanceCommands = nullptr;
  // A flag apart from the pointer is needed because null is also a valid result of parsing.
  // Clearing it makes AppearanceCommands parse the new string.
  FAppearanceCommandsRead = false;
  FTextJustify = TPDFTextJustify::tjLeftJustified;
  Safely([&] { FTextJustify = dictionary->GetTextJustify(); });
  Safely([&] { FDefaultStyle = dictionary->GetTextString("DS"); });
  FCallout = nullptr;
  Safely([&] {
    std::vector<double> cl;
    // A callout line has two or three points, so 4 or 6 numbers. With another count the annotation
    // has no callout.
    if (!annotation_reading::Numbers(dictionary, dictionary->GetValue("CL"), cl) || (cl.size() != 4 && cl.size() != 6))
      return;
    TPDFRef<TPDFArray> numbers(new TPDFArray());
    for (double v : cl) numbers->Add(v);
    TPDFRef<TPDFAnnotationCallout> callout = PDFCreateObject<TPDFAnnotationCallout>(this);
    callout->ReadFrom(numbers.Get());
    // Assigned only after ReadFrom, so a callout that couldn't be read doesn't end up in the
    // field.
    FCallout = callout;
  });
  FBorderEffect = nullptr;
  Safely([&] { FBorderEffect = TPDFAnnotationBorderEffect::Parse(this, dictionary); });
  // The margins are limited by the annotation's rectangle, so this has to come after the base
  // class has read its entries.
  FPadding = TPDFAnnotationPadding::Read(dictionary, Rect());
  FCalloutStart = FCalloutFinish = TPDFAnnotationLineEndingStyle::lesNone;
  Safely([&] { dictionary->TryGetLineEndingStyle(FCalloutStart, FCalloutFinish); });
}

TPDFCommandList* TPDFFreeTextAnnotation::AppearanceCommands() {
  Resolve();
  std::lock_guard<std::recursive_mutex> lock(ReadLock());
  if (!FAppearanceCommandsRead) {
    // Set before parsing, so that a string that can't be parsed is tried once and not at every
    // call. Null then means no commands until the string is set or read again.
    FAppearanceCommandsRead = true;
    if (!FDefaultAppearance.empty())
      Safely([&] { FAppearanceCommands = PDFParseDefaultAppearance(FDefaultAppearance, GetRepository(), FResources.Get()); });
  }
  return FAppearanceCommands.Get();
}

std::string TPDFFreeTextAnnotation::DefaultAppearance() {
  Resolve();
  return FDefaultAppearance;
}

// The parsed commands have to go with the old string. WriteEntries prefers them, so it would
// otherwise write the old appearance.
void TPDFFreeTextAnnotation::SetDefaultAppearance(const std::string& value) {
  Resolve();
  std::lock_guard<std::recursive_mutex> lock(ReadLock());
  FDefaultAppearance = value;
  FAppearanceCommands = nullptr;
  FAppearanceCommandsRead = false;
}

TPDFTextJustify TPDFFreeTextAnnotation::TextJustify() {
  Resolve();
  return FTextJustify;
}
void TPDFFreeTextAnnotation::SetTextJustify(TPDFTextJustify value) {
  Resolve();
  FTextJustify = value;
}
QString TPDFFreeTextAnnotation::DefaultStyle() {
  Resolve();
  return FDefaultStyle;
}
void TPDFFreeTextAnnotation::SetDefaultStyle(const QString& value) {
  Resolve();
  FDefaultStyle = value;
}
TPDFAnnotationCallout* TPDFFreeTextAnnotation::Callout() {
  Resolve();
  return FCallout.Get();
}
// Null removes the callout, and CL is then no longer written.
void TPDFFreeTextAnnotation::SetCallout(TPDFAnnotationCallout* value) {
  Resolve();
  FCallout.Reset(value);
}
TPDFAnnotationBorderEffect* TPDFFreeTextAnnotation::BorderEffect() {
  Resolve();
  return FBorderEffect.Get();
}
void TPDFFreeTextAnnotation::SetBorderEffect(TPDFAnnotationBorderEffect* value) {
  Resolve();
  FBorderEffect.Reset(value);
}
TPDFAnnotationPadding TPDFFreeTextAnnotation::Padding() {
  Resolve();
  return FPadding;
}
void TPDFFreeTextAnnotation::SetPadding(const TPDFAnnotationPadding& value) {
  Resolve();
  FPadding = value;
}
TPDFAnnotationLineEndingStyle TPDFFreeTextAnnotation::CalloutStartLineEndingStyle() {
  Resolve();
  return FCalloutStart;
}
TPDFAnnotationLineEndingStyle TPDFFreeTextAnnotation::CalloutFinishLineEndingStyle() {
  Resolve();
  return FCalloutFinish;
}
// Both ends are set together because they are written as one LE entry.
void TPDFFreeTextAnnotation::SetCalloutLineEndingStyles(TPDFAnnotationLineEndingStyle start,
                                                        TPDFAnnotationLineEndingStyle finish) {
  Resolve();
  FCalloutStart = start;
  FCalloutFinish = finish;
}

// Derived from the intent text at each call, so it follows SetIntent. The typewriter intent is
// accepted in two spellings, and an empty or unknown text counts as plain free text.
TPDFFreeTextAnnotationIntent TPDFFreeTextAnnotation::FreeTextIntent() {
  const QString intent = Intent();
  if (intent == QLatin1String("FreeTextCallout")) return TPDFFreeTextAnnotationIntent::aiFreeTextCallout;
  if (intent == QLatin1String("FreeTextTypewriter") || intent == QLatin1String("FreeTextTypeWriter"))
    return TPDFFreeTextAnnotationIntent::aiFreeTextTypeWriter;
  return TPDFFreeTextAnnotationIntent::aiFreeText;
}

void TPDFFreeTextAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFTextAnnotation::WriteEntries(out, helper);
  // The command list goes before the stored string, so changes made to the list that
  // AppearanceCommands hands out are written. If parsing gave nothing or an empty list, the string
  // goes out as it is.
  if (TPDFCommandList* commands = AppearanceCommands(); commands && commands->Count() > 0) {
    const std::vector<uint8_t> bytes =
        commands->ToByteArray(helper ? helper->Context() : PDFDefaultWriterContext(), FResources.Get());
    out.Add("DA", TPDFRef<TPDFBase>(new TPDFString(std::string(bytes.begin(), bytes.end()))));
  } else if (!FDefaultAppearance.empty()) {
    out.Add("DA", TPDFRef<TPDFBase>(new TPDFString(FDefaultAppearance)));
  }
  // The enumerator's number goes into the file, so its values must stay those of the format: 0 for
  // left, 1 for centred, 2 for right.
  out.Add("Q", int32_t(FTextJustify));
  AddText(out, "DS", FDefaultStyle);
  if (FBorderEffect) out.Add("BE", FBorderEffect->ToDictionary());
  if (FCallout) out.Add("CL", FCallout->Write());
  if (FPadding.Present) out.Add("RD", FPadding.ToArray());
  // Written even if both ends are lesNone, unlike the optional entries above.
  out.Add("LE", FCalloutStart, FCalloutFinish);
}

// --- TPDFFileAttachmentAnnotation ---

void TPDFFileAttachmentAnnotation::InitProperties() {
  TPDFMarkupAnnotation::InitProperties();
  // ReadProperties falls back to the same icon when Name is missing or empty.
  FIconName = QStringLiteral("PushPin");
}

void TPDFFileAttachmentAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFMarkupAnnotation::ReadProperties(dictionary);
  // Serves WriteEntries when no specification can be made from it, as the raw action does in the
  // base class.
  FFileSpecificationRaw = dictionary->GetValue("FS");
  FFileSpecification = nullptr;
  Safely([&] {
    FFileSpecification = TPDFFileSpecification::ReadFrom(dictionary->Repository(), nullptr, FFileSpecificationRaw.Get());
  });
  Safely([&] { FDescription = dictionary->GetTextString("Desc"); });
  FIconName = QStringLiteral("PushPin");
  Safely([&] {
    const QString name = NameOrText(dictionary, "Name");
    if (!name.isEmpty()) FIconName = name;
  });
}

TPDFFileSpecification* TPDFFileAttachmentAnnotation::FileSpecification() {
  Resolve();
  return FFileSpecification.Get();
}
void TPDFFileAttachmentAnnotation::SetFileSpecification(TPDFFileSpecification* value) {
  Resolve();
  FFileSpecification.Reset(value);
  // Keeps WriteEntries from bringing back the former FS when the new specification is null.
  FFileSpecificationRaw = nullptr;
}
// Goes through FileSpecification so that the annotation is resolved first. Without a specification
// there is no attachment.
TPDFFileAttachment* TPDFFileAttachmentAnnotation::Attachment() {
  TPDFFileSpecification* specification = FileSpecification();
  return specification ? specification->Attachment() : nullptr;
}
QString TPDFFileAttachmentAnnotation::Description() {
  Resolve();
  return FDescription;
}
void TPDFFileAttachmentAnnotation::SetDescription(const QString& value) {
  Resolve();
  FDescription = value;
}
QString TPDFFileAttachmentAnnotation::IconName() {
  Resolve();
  return FIconName;
}
void TPDFFileAttachmentAnnotation::SetIconName(const QString& value) {
  Resolve();
  FIconName = value;
}

void TPDFFileAttachmentAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFMarkupAnnotation::WriteEntries(out, helper);
  AddObjectReference(out, "FS", FFileSpecification.Get(), FFileSpecificationRaw.Get(), helper);
  AddNameText(out, "Name", FIconName);
  AddText(out, "Desc", FDescription);
}

void TPDFFileAttachmentAnnotation::Finalize() {
  // The attachment stays in the document's list: the list is the
  // catalog's, and an annotation is let go whenever its page data is.
  FFileSpecification = nullptr;
  FFileSpecificationRaw = nullptr;
  TPDFMarkupAnnotation::Finalize();
}

// --- TPDFInkAnnotation ---

void TPDFInkAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFMarkupAnnotation::ReadProperties(dictionary);
  // The loop below appends, so a second read would double the strokes without this.
  FInks.clear();
  Safely([&] {
    TPDFArray* list = nullptr;
    if (!dictionary->TryGetArray("InkList", list) || !list) return;
    // Reading the strokes can look up further objects, so the list is held while it is walked.
    TPDFRef<TPDFArray> keep(list);
    for (int32_t i = 0; i < list->Count(); ++i) {
      std::vector<double> numbers;
      // A broken stroke is skipped and the others stay: [[1 2 3 4] [5 6 7]] gives one stroke with
      // the points (1, 2) and (3, 4). An empty stroke passes the test and is kept.
      if (!annotation_reading::Numbers(dictionary, list->GetElement(i), numbers) || numbers.size() % 2 != 0) continue;
      TPointsF points;
      points.reserve(numbers.size() / 2);
      for (size_t k = 0; k + 1 < numbers.size(); k += 2) points.emplace_back(float(numbers[k]), float(numbers[k + 1]));
      FInks.push_back(std::move(points));
    }
  });
}

// The caller gets a copy, so changed strokes have to be handed back through SetInks.
std::vector<TPointsF> TPDFInkAnnotation::Inks() {
  Resolve();
  return FInks;
}
void TPDFInkAnnotation::SetInks(std::vector<TPointsF> value) {
  Resolve();
  FInks = std::move(value);
}

void TPDFInkAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFMarkupAnnotation::WriteEntries(out, helper);
  if (FInks.empty()) return;
  TPDFRef<TPDFArray> list(new TPDFArray());
  for (const TPointsF& ink : FInks) {
    // Each stroke becomes a flat array of x and y in turn, the form that ReadProperties takes
    // apart.
    TPDFRef<TPDFArray> points(new TPDFArray());
    for (TPointF p : ink) {
      points->Add(double(p.X));
      points->Add(double(p.Y));
    }
    list->Add(points);
  }
  out.Add("InkList", list);
}

// --- TPDFShapeAnnotation ---

void TPDFShapeAnnotation::InitProperties() {
  TPDFMarkupAnnotation::InitProperties();
  // Null means that there is no interior colour, and AddColor then leaves IC out.
  FInteriorColor = TPDFColor::Null();
}

void TPDFShapeAnnotation::Finalize() {
  FBorderEffect = nullptr;
  TPDFMarkupAnnotation::Finalize();
}

void TPDFShapeAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFMarkupAnnotation::ReadProperties(dictionary);
  FInteriorColor = TPDFColor::Null();
  Safely([&] { FInteriorColor = dictionary->GetColor("IC"); });
  FBorderEffect = nullptr;
  Safely([&] { FBorderEffect = TPDFAnnotationBorderEffect::Parse(this, dictionary); });
  // Needs the rectangle read by the base class, because margins that don't fit it are shrunk.
  FPadding = TPDFAnnotationPadding::Read(dictionary, Rect());
}

TPDFColor TPDFShapeAnnotation::InteriorColor() {
  Resolve();
  return FInteriorColor;
}
void TPDFShapeAnnotation::SetInteriorColor(const TPDFColor& value) {
  Resolve();
  FInteriorColor = value;
}
TPDFAnnotationBorderEffect* TPDFShapeAnnotation::BorderEffect() {
  Resolve();
  return FBorderEffect.Get();
}
// Null takes the effect away, and BE is then not written.
void TPDFShapeAnnotation::SetBorderEffect(TPDFAnnotationBorderEffect* value) {
  Resolve();
  FBorderEffect.Reset(value);
}
TPDFAnnotationPadding TPDFShapeAnnotation::Padding() {
  Resolve();
  return FPadding;
}
void TPDFShapeAnnotation::SetPadding(const TPDFAnnotationPadding& value) {
  Resolve();
  FPadding = value;
}

void TPDFShapeAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFMarkupAnnotation::WriteEntries(out, helper);
  if (FBorderEffect) out.Add("BE", FBorderEffect->ToDictionary());
  AddColor(out, "IC", FInteriorColor);
  // Present separates an RD of four zeros, which is written, from having no RD at all.
  if (FPadding.Present) out.Add("RD", FPadding.ToArray());
}

// --- Registration ---

namespace {

// Registration and unregistration share this table, so they cover the same classes; a new
// annotation class has to be added here. The table is static, so the pointer stays valid after the
// call, and it is filled at the first call.
const TPDFObjectClass* RegisteredClasses(size_t& count) {
  static const TPDFObjectClass classes[] = {
      TPDFLinkAnnotation::StaticClass(),       TPDFWidgetAnnotation::StaticClass(),
      TPDFFileAttachmentAnnotation::StaticClass(), TPDFCircleAnnotation::StaticClass(),
      TPDFSquareAnnotation::StaticClass(),     TPDFFreeTextAnnotation::StaticClass(),
      TPDFRedactAnnotation::StaticClass(),     TPDFTextAnnotation::StaticClass(),
      TPDFStampAnnotation::StaticClass(),      TPDFInkAnnotation::StaticClass(),
      TPDFCaretAnnotation::StaticClass(),      TPDFMovieAnnotation::StaticClass(),
      TPDFWatermarkAnnotation::StaticClass(),  TPDFUnderlineAnnotation::StaticClass(),
      TPDFSquigglyAnnotation::StaticClass(),   TPDFStrikeOutAnnotation::StaticClass(),
      TPDFHighlightAnnotation::StaticClass(),  TPDFLineAnnotation::StaticClass(),
      TPDFPolyLineAnnotation::StaticClass(),   TPDFPolygonAnnotation::StaticClass(),
  };
  count = std::size(classes);
  return classes;
}

}  // namespace

void PDFRegisterAnnotationClasses() {
  size_t count = 0;
  const TPDFObjectClass* classes = RegisteredClasses(count);
  for (size_t i = 0; i < count; ++i) PDFRegisterObject(TPDFObjectFamily::ofAnnotation, classes[i]);
}

void PDFUnregisterAnnotationClasses() {
  size_t count = 0;
  const TPDFObjectClass* classes = RegisteredClasses(count);
  // Goes backwards, so that classes leave in the reverse of the order they were registered in. The
  // index is unsigned, so it is tested before it is lowered: with 20 classes it runs from 19 to 0
  // and then stops.
  for (size_t i = count; i-- > 0;) PDFUnregisterObject(TPDFObjectFamily::ofAnnotation, classes[i]);
}

}  // namespace pdf

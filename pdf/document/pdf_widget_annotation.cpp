/*
 * Reads, edits and writes the visual side of a form field: the widget, its looks dictionary and
 * the icon placement inside that. Each level is turned into an object only when asked for, the
 * looks from "MK" by the widget and the icon fit from "IF" by the looks. A setter on the looks
 * runs through Change to OnChanged, which the widget connects to its own event and then to its
 * field, so that the field can draw again. Drawing goes the other way: the widget finds its field
 * and takes the appearance builder from it. Writing gathers the same objects back into
 * dictionaries and leaves out most entries that hold their default.
 */
#include "pdf/document/pdf_widget_annotation.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/document/pdf_xobject.h"

#include <cmath>
#include <cstdlib>

namespace pdf {

using annotation_reading::Safely;

namespace {

// Icons are looked up by object number, so an entry without a valid positive number gives nullptr.
// A failed load also leaves the result null, and the widget then has no such icon.
TPDFRef<TPDFXObject> IconOf(TPDFReaderDictionary* dictionary, const char* key) {
  TPDFDocumentRepository* repository = dictionary->Repository();
  const int32_t number = dictionary->GetObjectNumber(key);
  if (!repository || !PDFIsIntegerValid(number) || number <= 0) return nullptr;
  TPDFRef<TPDFXObject> icon;
  Safely([&] { icon.Reset(repository->GetXObject(number)); });
  return icon;
}

// With a helper the icon is registered with it and the entry points to the number it hands out.
// Without one the icon's present number is reused, and an icon that has no number yet is left out.
void AddIcon(TPDFDictionary& out, const char* key, TPDFXObject* icon, TPDFWriterHelper* helper) {
  if (!icon) return;
  if (helper)
    out.Add(key, TPDFRef<TPDFBase>(new TPDFWriterReference(helper->RegisterIndirectObject(icon))));
  else if (icon->Number() > 0 && PDFIsIntegerValid(icon->Number()))
    out.AddReference(key, icon->Number(), 0);
}

// A null colour leaves the key out altogether. Otherwise the array gets one number per component,
// and PDF readers tell gray, RGB and CMYK apart by that count (1, 3 or 4).
void AddColor(TPDFDictionary& out, const char* key, const TPDFColor& color) {
  if (color.IsNull()) return;
  TPDFRef<TPDFArray> array(new TPDFArray());
  for (double v : color.Components()) array->Add(v);
  out.Add(key, array);
}

// 0, 90, 180 or 270 for any multiple of 90 (others fall to the multiple below).
int32_t NormalizedRotation(int64_t value) {
  // The remainder keeps the sign of the value in C++, so negative angles are moved up one turn
  // before rounding down: -90 becomes 270, 450 becomes 90, and -100 becomes 260 and then 180.
  int64_t r = value % 360;
  if (r < 0) r += 360;
  return int32_t(r / 90 * 90);
}

}  // namespace

// --- TPDFIconFit ---

void TPDFIconFit::SetScalingCircumstances(TPDFIconScalingCircumstances value) {
  // An equal value returns before DataChanged, here and in the four setters below, so assigning
  // the present state reports no change.
  if (value == FParameters.ScalingCircumstances) return;
  FParameters.ScalingCircumstances = value;
  DataChanged();
}

void TPDFIconFit::SetScalingType(TPDFIconScalingType value) {
  if (value == FParameters.ScalingType) return;
  FParameters.ScalingType = value;
  DataChanged();
}

void TPDFIconFit::SetFitToAnnotationBounds(bool value) {
  if (value == FParameters.FitToAnnotationBounds) return;
  FParameters.FitToAnnotationBounds = value;
  DataChanged();
}

void TPDFIconFit::SetHorizontalPosition(float value) {
  if (value == FParameters.HorizontalPosition) return;
  FParameters.HorizontalPosition = value;
  DataChanged();
}

void TPDFIconFit::SetVerticalPosition(float value) {
  if (value == FParameters.VerticalPosition) return;
  FParameters.VerticalPosition = value;
  DataChanged();
}

void TPDFIconFit::AssignParameters(const TPDFIconFitParameters& parameters) {
  // The bracket must stay balanced around the five setters. Each of them still compares its own
  // value, so only parameters that differ call DataChanged.
  BeginUpdate();
  SetScalingCircumstances(parameters.ScalingCircumstances);
  SetScalingType(parameters.ScalingType);
  SetFitToAnnotationBounds(parameters.FitToAnnotationBounds);
  SetHorizontalPosition(parameters.HorizontalPosition);
  SetVerticalPosition(parameters.VerticalPosition);
  EndUpdate();
}

void TPDFIconFit::DoRead(TPDFReaderDictionary* dictionary) {
  // Starting from the defaults keeps values of an earlier read from surviving where the new
  // dictionary lacks an entry.
  FParameters = TPDFIconFitParameters();
  std::string sw, s;
  dictionary->TryGetString("SW", sw);
  // "A" (always) is the default: for a missing entry and for a name of no meaning.
  FParameters.ScalingCircumstances = sw == "N"   ? TPDFIconScalingCircumstances::iscNever
                                     : sw == "B" ? TPDFIconScalingCircumstances::iscBiggerThanAnnotationRectangle
                                     : sw == "S" ? TPDFIconScalingCircumstances::iscSmallerThanAnnotationRectangle
                                                 : TPDFIconScalingCircumstances::iscAlways;
  dictionary->TryGetString("S", s);
  // Only "A" selects anamorphic scaling; a missing or unknown name counts as proportional.
  FParameters.ScalingType = s == "A" ? TPDFIconScalingType::istAnamorphic : TPDFIconScalingType::istProportional;
  Safely([&] { FParameters.FitToAnnotationBounds = dictionary->GetBoolean("FB", false); });
  std::vector<double> a;
  // Both numbers must be present, but each is range checked alone: [0.2 3] sets the horizontal
  // position to 0.2 and leaves the vertical one at 0.5.
  if (annotation_reading::Numbers(dictionary, dictionary->GetValue("A"), a) && a.size() >= 2) {
    if (a[0] >= 0 && a[0] <= 1) FParameters.HorizontalPosition = float(a[0]);
    if (a[1] >= 0 && a[1] <= 1) FParameters.VerticalPosition = float(a[1]);
  }
}

TPDFRef<TPDFDictionary> TPDFIconFit::ToDictionary() const {
  TPDFRef<TPDFDictionary> out(new TPDFDictionary());
  // This starting value is what iscNever gets, as the switch has no case of its own for it.
  const char* sw = "N";
  switch (FParameters.ScalingCircumstances) {
    case TPDFIconScalingCircumstances::iscAlways: sw = "A"; break;
    case TPDFIconScalingCircumstances::iscBiggerThanAnnotationRectangle: sw = "B"; break;
    case TPDFIconScalingCircumstances::iscSmallerThanAnnotationRectangle: sw = "S"; break;
    default: break;
  }
  out->AddName("SW", sw);
  out->AddName("S", FParameters.ScalingType == TPDFIconScalingType::istAnamorphic ? "A" : "P");
  if (FParameters.FitToAnnotationBounds) out->Add("FB", true);
  // The positions are stored as a pair, so one differing from the middle writes both: 0 and 0.5
  // give [0 0.5].
  if (FParameters.HorizontalPosition != 0.5f || FParameters.VerticalPosition != 0.5f) {
    TPDFRef<TPDFArray> a(new TPDFArray());
    a->Add(double(FParameters.HorizontalPosition));
    a->Add(double(FParameters.VerticalPosition));
    out->Add("A", a);
  }
  return out;
}

// --- TPDFWidgetAppearanceCharacteristics ---

void TPDFWidgetAppearanceCharacteristics::DoRead(TPDFReaderDictionary* dictionary) {
  // Every entry is read in a Safely call of its own, so that a malformed one does not keep those
  // after it from being read.
  Safely([&] { FCaption = dictionary->GetTextString("CA"); });
  Safely([&] { FAlternateCaption = dictionary->GetTextString("AC"); });
  Safely([&] { FRolloverCaption = dictionary->GetTextString("RC"); });
  Safely([&] { FBorderColor = dictionary->GetColor("BC"); });
  Safely([&] { FBackgroundColor = dictionary->GetColor("BG"); });
  FRotationAngle = 0;
  Safely([&] { FRotationAngle = NormalizedRotation(dictionary->GetInteger("R", 0)); });
  FTextPosition = TPDFWidgetAnnotationTextPosition::wtpNoIcon;
  Safely([&] {
    const int32_t tp = dictionary->GetInteger("TP", 0);
    // The bounds are those of the enumeration's seven values; a number outside them keeps
    // wtpNoIcon instead of being cast to a value that has no name.
    if (tp >= 0 && tp <= 6) FTextPosition = TPDFWidgetAnnotationTextPosition(tp);
  });
  // The parsed icon fit is dropped and only the source dictionary is kept, so IconFit builds it
  // from the new data when next asked.
  FIconFit = nullptr;
  FIconFitDictionary = nullptr;
  Safely([&] {
    TPDFReaderDictionary* fit = nullptr;
    if (dictionary->TryGetDictionary("IF", fit) && fit) FIconFitDictionary = fit;
  });
  FNormalIcon = IconOf(dictionary, "I");
  FRolloverIcon = IconOf(dictionary, "RI");
  FAlternateIcon = IconOf(dictionary, "AX");
}

// Captions and colours pass true and are reported as layout changes; rotation, text position and
// the normal icon pass false and count as data changes. Either way OnChanged comes last, after the
// field has its new value, so a handler reads the new state.
void TPDFWidgetAppearanceCharacteristics::Change(bool layout) {
  if (layout)
    LayoutChanged();
  else
    DataChanged();
  if (OnChanged) OnChanged();
}

void TPDFWidgetAppearanceCharacteristics::SetCaption(const QString& value) {
  if (value == FCaption) return;
  FCaption = value;
  Change(true);
}
void TPDFWidgetAppearanceCharacteristics::SetAlternateCaption(const QString& value) {
  if (value == FAlternateCaption) return;
  FAlternateCaption = value;
  Change(true);
}
void TPDFWidgetAppearanceCharacteristics::SetRolloverCaption(const QString& value) {
  if (value == FRolloverCaption) return;
  FRolloverCaption = value;
  Change(true);
}
void TPDFWidgetAppearanceCharacteristics::SetBorderColor(const TPDFColor& value) {
  // Colours are not compared with the old value, so setting an equal one still raises the change.
  FBorderColor = value;
  Change(true);
}
void TPDFWidgetAppearanceCharacteristics::SetBackgroundColor(const TPDFColor& value) {
  FBackgroundColor = value;
  Change(true);
}
void TPDFWidgetAppearanceCharacteristics::SetRotationAngle(int32_t value) {
  // The comparison is made on the normalized angle: setting 450 while the angle is 90 changes
  // nothing.
  const int32_t r = NormalizedRotation(value);
  if (r == FRotationAngle) return;
  FRotationAngle = r;
  Change(false);
}
void TPDFWidgetAppearanceCharacteristics::SetTextPosition(TPDFWidgetAnnotationTextPosition value) {
  if (value == FTextPosition) return;
  FTextPosition = value;
  Change(false);
}
void TPDFWidgetAppearanceCharacteristics::SetNormalIcon(TPDFXObject* value) {
  // Passing nullptr removes the icon, and ToDictionary then writes no "I".
  FNormalIcon.Reset(value);
  Change(false);
}

TPDFIconFit* TPDFWidgetAppearanceCharacteristics::IconFit() {
  if (!FIconFit) {
    FIconFit = PDFCreateObject<TPDFIconFit>(this);
    if (FIconFitDictionary) {
      // Reading runs inside PerformSilently because filling the object from the file is not an
      // edit. Without a source dictionary the object keeps its defaults. Once it exists, it and no
      // longer the source dictionary is what gets written.
      TPDFIconFit* fit = FIconFit.Get();
      TPDFReaderDictionary* source = FIconFitDictionary.Get();
      Safely([&] { fit->PerformSilently([&] { fit->Read(source); }); });
    }
  }
  return FIconFit.Get();
}

QString TPDFWidgetAppearanceCharacteristics::ButtonCaption(TPDFButtonStyle style) {
  switch (style) {
    case TPDFButtonStyle::bfsCircle: return QStringLiteral("l");
    case TPDFButtonStyle::bfsCheck: return QStringLiteral("4");
    case TPDFButtonStyle::bfsStar: return QStringLiteral("H");
    case TPDFButtonStyle::bfsCross: return QStringLiteral("8");
    case TPDFButtonStyle::bfsDiamond: return QStringLiteral("u");
    // The square is the fallback, matching the one ButtonStyle uses.
    default: return QStringLiteral("n");
  }
}

// The style is not stored but worked out from the caption: "8" gives the cross, while an empty
// caption or ordinary text such as "Submit" matches none of the five and gives the square.
TPDFButtonStyle TPDFWidgetAppearanceCharacteristics::ButtonStyle() const {
  for (TPDFButtonStyle style : {TPDFButtonStyle::bfsCircle, TPDFButtonStyle::bfsCheck, TPDFButtonStyle::bfsStar,
                                TPDFButtonStyle::bfsCross, TPDFButtonStyle::bfsDiamond})
    if (FCaption == ButtonCaption(style)) return style;
  return TPDFButtonStyle::bfsSquare;
}

void TPDFWidgetAppearanceCharacteristics::SetButtonCaption(TPDFButtonStyle value) { SetCaption(ButtonCaption(value)); }

TPDFRef<TPDFDictionary> TPDFWidgetAppearanceCharacteristics::ToDictionary(TPDFWriterHelper* helper) const {
  TPDFRef<TPDFDictionary> out(new TPDFDictionary());
  if (!FAlternateCaption.isEmpty()) out->Add("AC", FAlternateCaption);
  if (!FCaption.isEmpty()) out->Add("CA", FCaption);
  AddColor(*out, "BC", FBorderColor);
  AddColor(*out, "BG", FBackgroundColor);
  if (FRotationAngle != 0) out->Add("R", FRotationAngle);
  if (!FRolloverCaption.isEmpty()) out->Add("RC", FRolloverCaption);
  if (FTextPosition != TPDFWidgetAnnotationTextPosition::wtpNoIcon) out->Add("TP", int32_t(FTextPosition));
  AddIcon(*out, "I", FNormalIcon.Get(), helper);
  AddIcon(*out, "RI", FRolloverIcon.Get(), helper);
  AddIcon(*out, "AX", FAlternateIcon.Get(), helper);
  // The icon fit goes with the rest (a save would lose it otherwise).
  if (FIconFit)
    out->Add("IF", FIconFit->ToDictionary());
  else if (FIconFitDictionary)
    out->Add("IF", FIconFitDictionary.Get());
  return out;
}

// --- TPDFWidgetAnnotation ---

void TPDFWidgetAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFActionAnnotation::ReadProperties(dictionary);
  FHighlightingMode = TPDFAnnotationHighlightingMode::ahmInvert;
  Safely([&] {
    std::string h;
    // Without the entry the lambda returns early and the invert mode set above stands. The name
    // "Y" is taken as toggle, and WriteEntries later writes that mode as "T".
    if (!dictionary->Contains("H")) return;
    if (dictionary->TryGetString("H", h) && h == "Y")
      FHighlightingMode = TPDFAnnotationHighlightingMode::ahmToggle;
    else
      FHighlightingMode = dictionary->GetAnnotationHighlightingMode();
  });
  // The invalid marker keeps "no entry" apart from a rotation of 0: WriteEntries leaves out the
  // first and writes the second.
  FRotationAngle = PDFInvalidValue;
  Safely([&] { FRotationAngle = dictionary->GetInteger("R", PDFInvalidValue); });
  // Drops looks built from earlier data; the next request reads "MK" anew. Pointers handed out by
  // AppearanceCharacteristics should not be kept across a read.
  FAppearanceCharacteristics = nullptr;
}

void TPDFWidgetAnnotation::Finalize() {
  // The handler holds a plain pointer to this widget, so it is cut first: should someone else
  // still hold a reference to the looks, a later change there must not call into a finalized
  // widget. The base class is finalized last, after the field link is gone.
  if (FAppearanceCharacteristics) FAppearanceCharacteristics->OnChanged = nullptr;
  FAppearanceCharacteristics = nullptr;
  OnChanged = nullptr;
  SetFieldObject(nullptr);
  TPDFActionAnnotation::Finalize();
}

TPDFAnnotationHighlightingMode TPDFWidgetAnnotation::HighlightingMode() {
  Resolve();
  return FHighlightingMode;
}
void TPDFWidgetAnnotation::SetHighlightingMode(TPDFAnnotationHighlightingMode value) {
  // Resolving comes before the assignment because ReadProperties sets this member too, and a read
  // that came later would overwrite the new value. SetRotationAngle keeps the same order.
  Resolve();
  FHighlightingMode = value;
}
int32_t TPDFWidgetAnnotation::RotationAngle() {
  Resolve();
  return FRotationAngle;
}
void TPDFWidgetAnnotation::SetRotationAngle(int32_t value) {
  Resolve();
  FRotationAngle = value;
}

TPDFWidgetAppearanceCharacteristics* TPDFWidgetAnnotation::AppearanceCharacteristics() {
  Resolve();
  // The lock keeps two threads from each building the object. It is recursive, so a thread that
  // already holds it can enter again here, in BorderStyle or in Field.
  std::lock_guard<std::recursive_mutex> lock(ReadLock());
  if (!FAppearanceCharacteristics) {
    TPDFRef<TPDFWidgetAppearanceCharacteristics> mk = PDFCreateObject<TPDFWidgetAppearanceCharacteristics>(this);
    TPDFReaderDictionary* dictionary = RawDictionary();
    TPDFReaderDictionary* source = nullptr;
    Safely([&] {
      if (dictionary && dictionary->TryGetDictionary("MK", source) && source)
        mk->PerformSilently([&] { mk->Read(source); });
    });
    // A change of the looks has the field draw the widget again.
    mk->OnChanged = [this] {
      if (OnChanged) OnChanged();
      if (TPDFInteractiveFormField* field = Field()) field->AppearanceChanged(true);
    };
    // Stored only once it is read and connected. The handler is attached after the silent read, so
    // loading does not make the field draw again. The widget owns the object; callers get a plain
    // pointer.
    FAppearanceCharacteristics = mk;
  }
  return FAppearanceCharacteristics.Get();
}

// Asking has a side effect: a widget without a style gets one attached, even when only BorderWidth
// is called. SetBorderStyle has to keep a reference, as the local one ends on return.
TPDFAnnotationBorderStyle* TPDFWidgetAnnotation::BorderStyle() {
  std::lock_guard<std::recursive_mutex> lock(ReadLock());
  if (TPDFAnnotationBorderStyle* read = ReadBorderStyle()) return read;
  TPDFRef<TPDFAnnotationBorderStyle> made = PDFCreateObject<TPDFAnnotationBorderStyle>(this);
  SetBorderStyle(made.Get());
  return made.Get();
}

float TPDFWidgetAnnotation::BorderWidth() {
  if (TPDFAnnotationBorderStyle* style = BorderStyle()) return style->Width();
  return float(Border()->LineWidth());
}

TPDFColor TPDFWidgetAnnotation::BackgroundColor() { return AppearanceCharacteristics()->BackgroundColor(); }

TPDFButtonStyle TPDFWidgetAnnotation::ButtonStyle() { return AppearanceCharacteristics()->ButtonStyle(); }

// Stored through the caption, so a new style raises the same change as SetCaption and reaches the
// field; choosing the style already shown does nothing.
void TPDFWidgetAnnotation::SetButtonStyle(TPDFButtonStyle value) { AppearanceCharacteristics()->SetButtonCaption(value); }

// A directly linked field wins. Otherwise the repository is asked by this widget's number, and its
// answer counts only if it is a form field whose widget is this very object, so another object
// under that number is not mistaken for the owner.
TPDFInteractiveFormField* TPDFWidgetAnnotation::Field() {
  std::lock_guard<std::recursive_mutex> lock(ReadLock());
  if (auto* field = dynamic_cast<TPDFInteractiveFormField*>(FieldObject())) return field;
  TPDFDocumentRepository* repository = GetRepository();
  TPDFObject* cached = nullptr;
  if (repository && Number() > 0 && PDFIsIntegerValid(Number()) && repository->TryGetInteractiveFormField(Number(), cached))
    if (auto* field = dynamic_cast<TPDFInteractiveFormField*>(cached); field && field->Widget() == this) return field;
  return nullptr;
}

// The link is always changed through the field's SetWidget. Passing nullptr detaches the present
// field, and does nothing when there is none.
void TPDFWidgetAnnotation::SetField(TPDFInteractiveFormField* field) {
  if (field)
    field->SetWidget(this);
  else if (TPDFInteractiveFormField* old = Field())
    old->SetWidget(nullptr);
}

TPDFRectangle TPDFWidgetAnnotation::GetAppearanceBBox() {
  const TPDFRectangle r = Rect();
  // This is the rotation from the looks, not the widget's own "R". A 100 by 20 widget turned by 90
  // is drawn in a box 20 wide and 100 high.
  const int32_t rotation = AppearanceCharacteristics()->RotationAngle();
  if (rotation == 90 || rotation == 270) return TPDFRectangle::Create(0, 0, r.Height(), r.Width());
  return TPDFCustomAnnotation::GetAppearanceBBox();
}

TPDFRectangle TPDFWidgetAnnotation::AppearanceContentRectangle() {
  const TPDFRectangle box = GetAppearanceBBox();
  const float w = box.Width(), h = std::fabs(box.Height()), b = BorderWidth();
  // A 100 by 20 box with border 2 gives (2, 2) to (98, 18). When the borders meet or overlap, the
  // far edge is put one unit past the near one: width 3 with border 2 leaves 1, not above 2, so
  // right becomes 3. This keeps the rectangle from turning inside out.
  const float right = w - b > b ? w - b : 1 + b;
  const float top = h - b > b ? h - b : 1 + b;
  return TPDFRectangle::Create(b, b, right, top);
}

TPDFXForm* TPDFWidgetAnnotation::EnsureAppearance() {
  TPDFInteractiveFormField* field = Field();
  if (field && field->IsPushButton())
    if (TPDFAnnotationAppearances* appearances = Appearance(); appearances && appearances->Down())
      if (TPDFXForm* down = GetAppearanceForm(TPDFAnnotationAppearanceState::asDown))
        return EnsureAppearanceForm(TPDFAnnotationAppearanceState::asDown, down);
  return EnsureAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
}

namespace {

// The only name, else the first unless it is "Off", then the second.
QString OnName(const QStringList& names) {
  if (names.isEmpty()) return QStringLiteral("Off");
  // A single name is returned even if it is "Off". With two, the order does not matter: "Off",
  // "Yes" and "Yes", "Off" both give "Yes".
  if (names.size() == 1) return names.front();
  return names.front() == QLatin1String("Off") ? names.at(1) : names.front();
}

}  // namespace

QString TPDFWidgetAnnotation::GetOnAppearanceName() {
  TPDFAnnotationAppearances* appearances = Appearance();
  if (!appearances || !appearances->Normal()) return QStringLiteral("Off");
  return OnName(appearances->Normal()->GetNames(QString()));
}

QString TPDFWidgetAnnotation::GetAppearanceStateName() {
  TPDFAnnotationAppearances* appearances = Appearance();
  if (!appearances) return QStringLiteral("Off");
  const QStringList names = appearances->GetNames();
  const QString state = AppearanceName();
  // The stored state counts only if the appearance has a form of that name: with states "Off" and
  // "Yes", a stored "On" is passed over and the result is "Yes".
  if (!state.isEmpty() && state != QLatin1String("Off") && names.contains(state)) return state;
  return OnName(names);
}

bool TPDFWidgetAnnotation::NeedCreateAppearance(TPDFXForm* form) {
  // The base class is asked first, so a rebuild it demands does not use up the single one granted
  // below.
  if (TPDFCustomAnnotation::NeedCreateAppearance(form)) return true;
  TPDFInteractiveFormField* field = Field();
  if (!field || !field->Form() || !field->Form()->NeedAppearances()) return false;
  // Built once for the loaded document, not at every drawing.
  return !FNeedAppearancesHandled.exchange(true);
}

std::unique_ptr<TPDFAnnotationAppearanceBuilder> TPDFWidgetAnnotation::CreateAppearanceBuilder() {
  TPDFInteractiveFormField* field = Field();
  return field ? field->CreateAppearanceBuilder() : nullptr;
}

bool TPDFWidgetAnnotation::UseDefaultAppearance() {
  TPDFInteractiveFormField* field = Field();
  // Without a field there is no builder to draw the widget, so the default appearance applies.
  return !field || field->UseDefaultAppearance();
}

void TPDFWidgetAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFActionAnnotation::WriteEntries(out, helper);
  // The starting value serves ahmInvert, which has no case below, so "H" is always written, even
  // when it was absent on reading.
  const char* h = "I";
  switch (FHighlightingMode) {
    case TPDFAnnotationHighlightingMode::ahmNone: h = "N"; break;
    case TPDFAnnotationHighlightingMode::ahmOutline: h = "O"; break;
    case TPDFAnnotationHighlightingMode::ahmPush: h = "P"; break;
    case TPDFAnnotationHighlightingMode::ahmToggle: h = "T"; break;
    default: break;
  }
  out.AddName("H", h);
  // Goes through the getter so that looks nobody has asked for are read now and not lost on
  // saving; a widget without any gets an empty dictionary.
  out.Add("MK", AppearanceCharacteristics()->ToDictionary(helper));
  if (PDFIsIntegerValid(FRotationAngle)) out.Add("R", FRotationAngle);
}

}  // namespace pdf

/*
 * Holds the state that page content is drawn with: text parameters, the ExtGState parameters,
 * colours and matrices, plus the hooks through which colour spaces are made. DoRead fills a
 * parameter object from a dictionary and marks each value it took; Assign and WriteTo go by those
 * marks, so an ExtGState changes or writes only what it named. TPDFGraphicsState merges such an
 * object through ApplyParameters, which also ties a new soft mask to the current transform and
 * passes a font on to the text state. The hooks are shared by the whole process behind one mutex,
 * and a state built before they are set has null colour spaces.
 */
#include "pdf/document/pdf_graphics_state.h"

#include "pdf/document/pdf_reader_dictionary.h"

#include <cmath>
#include <mutex>

namespace pdf {

// --- Content hooks -----------------------------------------------------------------

namespace {

// A static inside a function is built on first use and in a thread-safe way, so the lock is ready
// even for code that runs during static initialisation.
std::mutex &HooksLock() {
  static std::mutex lock;
  return lock;
}

TPDFContentHooks &Hooks() {
  static TPDFContentHooks hooks;
  return hooks;
}

}  // namespace

// The caller gets a copy taken under the lock; later updates do not show in it, and changing it
// does not alter the shared hooks.
TPDFContentHooks PDFContentHooks() {
  std::lock_guard<std::mutex> lock(HooksLock());
  return Hooks();
}

void PDFUpdateContentHooks(const std::function<void(TPDFContentHooks &)> &update) {
  std::lock_guard<std::mutex> lock(HooksLock());
  // The callback runs with the lock held, and std::mutex is not recursive. It must therefore not
  // call the other hook functions or build a TPDFGraphicsState, whose constructor asks for colour
  // spaces through the same lock.
  if (update) update(Hooks());
}

TPDFRef<TPDFReferencedObject> PDFCreateDeviceColorSpace(int32_t components) {
  // The hook is copied under the lock and called after its release, so it may use the hook
  // functions itself and a slow one does not hold up other threads. Without a hook the result is
  // nullptr.
  std::function<TPDFRef<TPDFReferencedObject>(int32_t)> create;
  {
    std::lock_guard<std::mutex> lock(HooksLock());
    create = Hooks().CreateDeviceColorSpace;
  }
  return create ? create(components) : nullptr;
}

// Zero stands both for a null colour space and for a hook that is not set, so callers cannot tell
// the two apart.
int32_t PDFColorSpaceComponentCount(const TPDFReferencedObject *colorSpace) {
  if (!colorSpace) return 0;
  std::function<int32_t(const TPDFReferencedObject *)> count;
  {
    std::lock_guard<std::mutex> lock(HooksLock());
    count = Hooks().ComponentCount;
  }
  return count ? count(colorSpace) : 0;
}

// --- Text state ---------------------------------------------------------------------

TPDFTextState::TPDFTextState()
    : TextMatrix(TPDFTransformationMatrix::Create()),
      TextLineMatrix(TPDFTransformationMatrix::Create()),
      FTextSpaceMatrix(TPDFTransformationMatrix::Create()) {}

// Copies the text parameters only. TextMatrix and TextLineMatrix stay the target's own, and the
// text space matrix needs no copy because TextSpaceMatrix computes it from these fields.
void TPDFTextState::Assign(const TPDFTextState &other) {
  CharacterSpacing = other.CharacterSpacing;
  FFont = other.FFont;
  FontSize = other.FontSize;
  HorizontalScaling = other.HorizontalScaling;
  Knockout = other.Knockout;
  Leading = other.Leading;
  RenderingMode = other.RenderingMode;
  Rise = other.Rise;
  WordSpacing = other.WordSpacing;
}

// The result is nullptr when no font is set as well as when the font does not implement the
// metrics interface.
const IPDFTextFontMetrics *TPDFTextState::FontMetrics() const {
  return dynamic_cast<const IPDFTextFontMetrics *>(FFont.Get());
}

double TPDFTextState::AbsoluteFontSize() const { return std::fabs(FontSize); }

double TPDFTextState::AbsoluteHorizontalScaling() const { return std::fabs(HorizontalScaling); }

// Scales glyph units, a thousandth of the font size each, to text units: at size 12 or -12 the
// factor is 0.012, so a width of 500 becomes 6.
double TPDFTextState::FontSizeFactor() const { return std::fabs(FontSize) / 1000; }

// Rebuilt on every call, so it follows changes to the public fields. Size 12, scaling 50 and rise
// 3 give 6, 0, 0, 12, 0, 3. The signs are kept here, unlike in the absolute getters, so a negative
// size mirrors the text.
TPDFTransformationMatrix TPDFTextState::TextSpaceMatrix() const {
  FTextSpaceMatrix = TPDFTransformationMatrix::Create(float(FontSize * HorizontalScaling / 100), 0, 0, float(FontSize),
                                                      0, float(Rise));
  return FTextSpaceMatrix;
}

// --- Graphics-state parameters -------------------------------------------------------

void TPDFGraphicsStateParameters::InitProperties() {
  // Defaults do not count as assigned: a fresh object merged with checkAssignedValues changes
  // nothing, and WriteTo gives just its "Type".
  FAssignedValues = {};
  FBlendMode = TPDFBlendMode::bmNormal;
  FFlatnessTolerance = 1.0;
  FFontSize = 0;
  FIsSoftMaskChanged = false;
  FLineCapStyle = TPDFLineCapStyle::lcsButt;
  FLineJoinStyle = TPDFLineJoinStyle::ljsMiter;
  FLineWidth = 1.0;
  FMiterLimit = 10.0;
  FNonStrokingColorAlpha = 1.0;
  FRenderingIntent = TPDFRenderingIntent::riRelativeColorimetric;
  FSmoothnessTolerance = 0.0;
  FStrokingColorAlpha = 1.0;
  FTextKnockout = true;
}

namespace {

// Takes integers and reals alike. On failure the value is left untouched, so the caller's variable
// still holds whatever it held before and must not be used.
bool ReadNumber(TPDFReaderDictionary *dictionary, const char *key, double &value) {
  TPDFBase *object = dictionary->GetObject(key);
  if (!object || (object->ObjectType() != otInteger && object->ObjectType() != otDouble)) return false;
  const double v = static_cast<TPDFNumericObject *>(object)->NumberValue();
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

bool ReadInteger(TPDFReaderDictionary *dictionary, const char *key, int32_t &value) {
  double v = 0;
  // A real with a whole value is accepted: 2.0 reads as 2, while 2.5 is refused. The bound of 1e9
  // lies within int32_t, so the cast below cannot overflow.
  if (!ReadNumber(dictionary, key, v) || v != std::floor(v) || std::fabs(v) > 1e9) return false;
  value = int32_t(v);
  return true;
}

bool ReadBoolean(TPDFReaderDictionary *dictionary, const char *key, bool &value) {
  TPDFBase *object = dictionary->GetObject(key);
  if (!object || object->ObjectType() != otBoolean) return false;
  value = static_cast<TPDFBoolean *>(object)->Value();
  return true;
}

// Decides whether Assign replaces the mask. Two null masks are the same; otherwise the masks are
// compared by their content, so reading one ExtGState twice need not count as a change.
bool SameSoftMask(const TPDFSoftMask *a, const TPDFSoftMask *b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->Kind() == b->Kind() && a->GroupNumber() == b->GroupNumber() && a->Backdrop() == b->Backdrop() &&
         a->HasTransfer() == b->HasTransfer();
}

}  // namespace

void TPDFGraphicsStateParameters::DoRead(TPDFReaderDictionary *dictionary) {
  using V = TAssignedValue;
  // Only the marks are cleared, not the values. A key that is absent or refused leaves its field
  // as it was and unmarked.
  FAssignedValues = {};
  int32_t i = 0;
  double d = 0;
  bool b = false;
  // Line cap and join outside their ranges are not taken.
  if (ReadInteger(dictionary, "LC", i) && i >= 0 && i <= 2) {
    FLineCapStyle = TPDFLineCapStyle(i);
    FAssignedValues.Include(V::gspLineCapStyle);
  }
  if (ReadInteger(dictionary, "LJ", i) && i >= 0 && i <= 2) {
    FLineJoinStyle = TPDFLineJoinStyle(i);
    FAssignedValues.Include(V::gspLineJoinStyle);
  }
  TPDFArray *dash = nullptr;
  if (dictionary->TryGetArray("D", dash) && dash) {
    // The mark is set whatever Create returns; WriteTo copes with a null line style.
    FLineStyle = TPDFLineStyle::Create(dash);
    FAssignedValues.Include(V::gspLineStyle);
  }
  if (ReadNumber(dictionary, "LW", d)) {
    FLineWidth = d;
    FAssignedValues.Include(V::gspLineWidth);
  }
  if (ReadNumber(dictionary, "ML", d)) {
    FMiterLimit = d;
    FAssignedValues.Include(V::gspMiterLimit);
  }
  if (ReadNumber(dictionary, "FL", d)) {
    FFlatnessTolerance = d;
    FAssignedValues.Include(V::gspFlatnessTolerance);
  }
  if (ReadNumber(dictionary, "SM", d)) {
    FSmoothnessTolerance = d;
    FAssignedValues.Include(V::gspSmoothnessTolerance);
  }
  if (ReadNumber(dictionary, "CA", d)) {
    FStrokingColorAlpha = d;
    FAssignedValues.Include(V::gspStrokingColorAlpha);
  }
  if (ReadNumber(dictionary, "ca", d)) {
    FNonStrokingColorAlpha = d;
    FAssignedValues.Include(V::gspNonStrokingColorAlpha);
  }
  if (ReadBoolean(dictionary, "TK", b)) {
    FTextKnockout = b;
    FAssignedValues.Include(V::gspTextKnockout);
  }
  std::string name;
  // The type is checked first so that only a name is handled here; an array goes to the branch
  // below.
  if (dictionary->GetObject("BM") && dictionary->GetObject("BM")->ObjectType() == otName &&
      dictionary->TryGetString("BM", name)) {
    FBlendMode = TPDFBlendModeDictionary::ToValue(name);
    FAssignedValues.Include(V::gspBlendMode);
  } else if (TPDFArray *modes = nullptr; dictionary->TryGetArray("BM", modes) && modes && modes->Count() > 0) {
    TPDFString *first = nullptr;
    // The first entry of the array alone decides. If it cannot be read as a string object, the
    // blend mode stays unmarked.
    if (modes->TryGetString(0, first) && first) {
      FBlendMode = TPDFBlendModeDictionary::ToValue(first->Value());
      FAssignedValues.Include(V::gspBlendMode);
    }
  }
  if (TPDFBase *mask = dictionary->GetObject("SMask")) {
    TPDFRef<TPDFSoftMask> made = TPDFSoftMask::Create(this, mask);
    // A mask of kind smNone, or one that could not be made, is stored as null but still marked.
    // That is how an ExtGState with "SMask" set to "None" removes the mask in force when it is
    // applied.
    FSoftMask = made && made->Kind() != TPDFSoftMaskKind::smNone ? made : nullptr;
    FAssignedValues.Include(V::gspSoftMask);
  }
  // Overprint is kept so that a written ExtGState says what the read one said.
  bool overprint = false;
  // "OP" sets both flags and has to be read before "op", which then overrides the non-stroking
  // one: "OP" true with "op" false gives true for stroking and false for the rest. With "OP" alone
  // both follow it.
  if (ReadBoolean(dictionary, "OP", overprint)) {
    FStrokingOverprint = overprint;
    FNonStrokingOverprint = overprint;
    FAssignedValues.Include(V::gspOverprint);
  }
  if (ReadBoolean(dictionary, "op", b)) {
    FNonStrokingOverprint = b;
    FAssignedValues.Include(V::gspOverprint);
  }
  // Only modes 0 and 1 are taken. The two flags and the mode share one mark, so they are merged
  // and written together.
  if (ReadInteger(dictionary, "OPM", i) && (i == 0 || i == 1)) {
    FOverprintMode = i;
    FAssignedValues.Include(V::gspOverprint);
  }
}

// With checkAssignedValues only the values marked in p are taken, as when an ExtGState is applied;
// without it the marks are ignored, as when a state is cloned. A null p changes nothing, not even
// the soft mask flag.
void TPDFGraphicsStateParameters::Assign(const TPDFGraphicsStateParameters *p, bool checkAssignedValues) {
  if (!p) return;
  using V = TAssignedValue;
  auto take = [&](V v) { return !checkAssignedValues || p->FAssignedValues.Contains(v); };
  if (take(V::gspStrokingColorAlpha)) FStrokingColorAlpha = p->FStrokingColorAlpha;
  if (take(V::gspNonStrokingColorAlpha)) FNonStrokingColorAlpha = p->FNonStrokingColorAlpha;
  if (take(V::gspLineCapStyle)) FLineCapStyle = p->FLineCapStyle;
  if (take(V::gspLineJoinStyle)) FLineJoinStyle = p->FLineJoinStyle;
  if (take(V::gspLineStyle)) FLineStyle = p->FLineStyle;
  if (take(V::gspLineWidth)) SetLineWidth(p->FLineWidth);
  if (take(V::gspMiterLimit)) FMiterLimit = p->FMiterLimit;
  if (take(V::gspSmoothnessTolerance)) FSmoothnessTolerance = p->FSmoothnessTolerance;
  if (take(V::gspTextKnockout)) FTextKnockout = p->FTextKnockout;
  if (take(V::gspRenderingIntent)) FRenderingIntent = p->FRenderingIntent;
  if (take(V::gspBlendMode)) FBlendMode = p->FBlendMode;
  if (take(V::gspOverprint)) {
    FStrokingOverprint = p->FStrokingOverprint;
    FNonStrokingOverprint = p->FNonStrokingOverprint;
    FOverprintMode = p->FOverprintMode;
  }
  // The flag speaks of the latest Assign only, so ApplyParameters has to look at it right after
  // the call.
  FIsSoftMaskChanged = false;
  if (take(V::gspSoftMask) && !SameSoftMask(FSoftMask.Get(), p->FSoftMask.Get())) {
    FSoftMask = p->FSoftMask;
    FIsSoftMaskChanged = true;
  }
  // The marks add up over several merges, so the result can itself be merged or written. The loop
  // relies on gspOverprint being the last value of the enumeration; a value added after it would
  // not be carried over.
  if (checkAssignedValues)
    for (int v = 0; v <= int(V::gspOverprint); ++v)
      if (p->FAssignedValues.Contains(V(v))) FAssignedValues.Include(V(v));
}

void TPDFGraphicsStateParameters::WriteTo(TPDFDictionary &dictionary) const {
  using V = TAssignedValue;
  dictionary.AddName("Type", "ExtGState");
  if (FAssignedValues.Contains(V::gspLineCapStyle)) dictionary.Add("LC", int32_t(FLineCapStyle));
  if (FAssignedValues.Contains(V::gspLineJoinStyle)) dictionary.Add("LJ", int32_t(FLineJoinStyle));
  if (FAssignedValues.Contains(V::gspLineStyle)) {
    TPDFRef<TPDFArray> array = FLineStyle ? FLineStyle->ToArray() : nullptr;
    // A marked but null style is written as an empty dash array with phase 0, which in PDF means a
    // solid line. Leaving the key out would instead keep the dash pattern in force.
    if (!array) {
      array = MakePDFRef<TPDFArray>();
      array->Add(MakePDFRef<TPDFArray>().Get());
      array->Add(int32_t(0));
    }
    dictionary.Add("D", array.Get());
  }
  if (FAssignedValues.Contains(V::gspLineWidth)) dictionary.Add("LW", FLineWidth);
  if (FAssignedValues.Contains(V::gspFlatnessTolerance)) dictionary.Add("FL", FFlatnessTolerance);
  if (FAssignedValues.Contains(V::gspSmoothnessTolerance)) dictionary.Add("SM", FSmoothnessTolerance);
  if (FAssignedValues.Contains(V::gspStrokingColorAlpha)) dictionary.Add("CA", FStrokingColorAlpha);
  if (FAssignedValues.Contains(V::gspNonStrokingColorAlpha)) dictionary.Add("ca", FNonStrokingColorAlpha);
  if (FAssignedValues.Contains(V::gspMiterLimit)) dictionary.Add("ML", FMiterLimit);
  if (FAssignedValues.Contains(V::gspTextKnockout)) dictionary.Add("TK", FTextKnockout);
  if (FAssignedValues.Contains(V::gspBlendMode))
    dictionary.AddName("BM", TPDFBlendModeDictionary::ToString(FBlendMode).toStdString());
  // The key is written even when there is no mask, since "None" removes a mask and a missing key
  // leaves it alone. DoRead turns it back into a marked null mask.
  if (FAssignedValues.Contains(V::gspSoftMask)) {
    // The mask as read (its group a reference the writer renumbers).
    if (TPDFBase *mask = FSoftMask ? FSoftMask->ReadValue() : nullptr)
      dictionary.Add("SMask", mask);
    else
      dictionary.AddName("SMask", "None");
  }
  // Writing "op" beside "OP" keeps the two flags apart, because a reader that finds only "OP"
  // applies it to both.
  if (FAssignedValues.Contains(V::gspOverprint)) {
    dictionary.Add("OP", FStrokingOverprint);
    dictionary.Add("op", FNonStrokingOverprint);
    dictionary.Add("OPM", FOverprintMode);
  }
}

bool TPDFGraphicsStateParameters::Equals(const TPDFBase *object) const {
  // This has to come first: the static_cast below depends on the base class having accepted the
  // object.
  if (!TPDFObject::Equals(object)) return false;
  const auto *o = static_cast<const TPDFGraphicsStateParameters *>(object);
  // Allows for small rounding differences: line widths 1.0 and 1.0003 count as equal, 1.0 and
  // 1.001 do not.
  auto near = [](double a, double b) { return std::fabs(a - b) <= 0.0004; };
  return FBlendMode == o->FBlendMode && FLineCapStyle == o->FLineCapStyle && FLineJoinStyle == o->FLineJoinStyle &&
         FRenderingIntent == o->FRenderingIntent && FTextKnockout == o->FTextKnockout &&
         near(FFlatnessTolerance, o->FFlatnessTolerance) && near(FFontSize, o->FFontSize) &&
         near(FLineWidth, o->FLineWidth) && near(FMiterLimit, o->FMiterLimit) &&
         near(FNonStrokingColorAlpha, o->FNonStrokingColorAlpha) && near(FStrokingColorAlpha, o->FStrokingColorAlpha) &&
         near(FSmoothnessTolerance, o->FSmoothnessTolerance);
}

// --- Graphics state -----------------------------------------------------------------

TPDFGraphicsState::TPDFGraphicsState()
    : FNonStrokingColor(TPDFColor::Create(0.0)),
      FParameters(PDFCreateObject<TPDFGraphicsStateParameters>(nullptr)),
      FStrokingColor(TPDFColor::Create(0.0)),
      FDeviceTransformMatrix(TPDFTransformationMatrix::Create()),
      FSoftMaskTransformMatrix(TPDFTransformationMatrix::Null()),
      FTransformMatrix(TPDFTransformationMatrix::Create()) {
  // One component of 0, which is black in gray, to fit the one-component colour spaces created
  // below.
  FNonStrokingColor.FComponents = {0.0};
  FStrokingColor.FComponents = {0.0};
  FStrokingColorSpace = PDFCreateDeviceColorSpace(1);
  FNonStrokingColorSpace = PDFCreateDeviceColorSpace(1);
}

TPDFGraphicsState::~TPDFGraphicsState() = default;

void TPDFGraphicsState::ApplyParameters(const TPDFGraphicsStateParameters *parameters, bool clone) {
  if (!parameters) return;
  // The flag is inverted on the way: clone true copies every value that Assign handles, clone
  // false only the marked ones.
  FParameters->Assign(parameters, !clone);
  // A mask keeps the transform that was current when it was set, so later changes to
  // FTransformMatrix do not move it. The transform must therefore be up to date before the
  // parameters are applied.
  if (FParameters->IsSoftMaskChanged()) FSoftMaskTransformMatrix = FTransformMatrix;
  // Assign does not handle the font. Parameters without one leave the font and size of the text
  // state alone.
  if (parameters->Font()) {
    FTextState.SetFont(parameters->Font());
    FTextState.FontSize = parameters->FontSize();
  }
}

TPDFRef<TPDFGraphicsState> TPDFGraphicsState::Clone() const {
  TPDFRef<TPDFGraphicsState> state = MakePDFRef<TPDFGraphicsState>();
  state->ApplyParameters(FParameters.Get(), true);
  // Assign does not copy the flatness tolerance, so it is carried over by hand.
  state->FParameters->SetFlatnessTolerance(FParameters->FlatnessTolerance());
  state->FStrokingColor = FStrokingColor;
  state->FStrokingColorSpace = FStrokingColorSpace;
  state->FNonStrokingColor = FNonStrokingColor;
  state->FNonStrokingColorSpace = FNonStrokingColorSpace;
  state->FTextState.Assign(FTextState);
  state->FTransformMatrix = FTransformMatrix;
  // Must follow ApplyParameters, which may have set this matrix from the new state's still initial
  // transform.
  state->FSoftMaskTransformMatrix = FSoftMaskTransformMatrix;
  return state;
}

void TPDFGraphicsState::Assign(const TPDFGraphicsState *state) {
  if (!state) return;
  // Unlike Clone, this takes only the parameters marked in the other state; colours, text
  // parameters and the transform below are copied whatever the marks say.
  ApplyParameters(state->FParameters.Get(), false);
  FStrokingColor = state->FStrokingColor;
  FStrokingColorSpace = state->FStrokingColorSpace;
  FNonStrokingColor = state->FNonStrokingColor;
  FNonStrokingColorSpace = state->FNonStrokingColorSpace;
  FTextState.Assign(state->FTextState);
  FTransformMatrix = state->FTransformMatrix;
}

void TPDFGraphicsState::Reset() {
  FTransformMatrix = TPDFTransformationMatrix::Create();
  // A new object rather than new values in the old one, so the marks go as well and whoever still
  // holds the old parameters sees no change.
  FParameters = PDFCreateObject<TPDFGraphicsStateParameters>(nullptr);
  // Whole assignment, unlike TPDFTextState::Assign, so the text matrices start afresh too.
  FTextState = TPDFTextState();
  FNonStrokingColor = TPDFColor::Create(0.0);
  FNonStrokingColor.FComponents = {0.0};
  // The copy comes after the components are set, so both colours end up with the same single 0.
  FStrokingColor = FNonStrokingColor;
  // The colour spaces go back to DeviceGray too, so that colour and space
  // always have the same number of components.
  FStrokingColorSpace = PDFCreateDeviceColorSpace(1);
  FNonStrokingColorSpace = PDFCreateDeviceColorSpace(1);
}

}  // namespace pdf

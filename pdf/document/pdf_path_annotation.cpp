/*
 * Reads the path annotations and their measures out of PDF dictionaries and writes them back. Each
 * annotation class extends ReadProperties and WriteEntries by calling its base first and then
 * handling its own entries, so a line passes through the path, the line endings and then its
 * leader and caption entries. A measure is built from lists of number formats, and one bad format
 * makes the whole measure fail, while the annotation keeps its other entries. Reading sets a
 * default before most entries, and the writers leave out several values that equal these defaults,
 * so both sides must change together.
 */
#include "pdf/document/pdf_path_annotation.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <cmath>

namespace pdf {

using annotation_reading::Safely;

namespace {

// The fallback stands in only for a missing key. A key that is present wins even when its text is
// empty, so a file can ask for no delimiter or no padding.
QString TextOr(TPDFReaderDictionary* dictionary, const char* key, const QString& fallback) {
  return dictionary->Contains(key) ? dictionary->GetTextString(key) : fallback;
}

void AddText(TPDFDictionary& out, const char* key, const QString& value) {
  if (!value.isEmpty()) out.Add(key, value);
}

// An array of format dictionaries: false when an element is no dictionary
// or a format does not read; an empty array gives no list.
bool ReadFormats(TPDFObject* owner, TPDFReaderDictionary* dictionary, const char* key, TPDFNumberFormatListPtr& list) {
  // Cleared first, so each early return leaves no list rather than an old one.
  list = nullptr;
  TPDFArray* array = nullptr;
  // A missing entry is no error: the result is true with a null list, and the caller decides
  // whether it needed one.
  if (!dictionary->TryGetArray(key, array) || !array) return true;
  // Holds a reference to the array while the loop walks it; keepElement does the same for each
  // dictionary.
  TPDFRef<TPDFArray> keep(array);
  TPDFDocumentRepository* repository = dictionary->Repository();
  auto formats = std::make_shared<TPDFNumberFormatList>();
  for (int32_t i = 0; i < array->Count(); ++i) {
    TPDFReaderDictionary* element = nullptr;
    // One bad element rejects the whole list. The formats gathered so far are dropped, since the
    // list is assigned only after the loop.
    if (!repository || !repository->TryGetAsDictionary(array->GetElement(i), element) || !element) return false;
    TPDFRef<TPDFReaderDictionary> keepElement(element);
    TPDFRef<TPDFNumberFormat> format = PDFCreateObject<TPDFNumberFormat>(owner);
    if (!format->ReadFormat(element)) return false;
    formats->push_back(format);
  }
  // An empty array ends up like a missing one, so callers need to test only for null.
  if (!formats->empty()) list = std::move(formats);
  return true;
}

// The list is dereferenced unchecked, so callers test for null first. The formats keep their
// order.
TPDFRef<TPDFArray> FormatsArray(const TPDFNumberFormatListPtr& list) {
  TPDFRef<TPDFArray> array(new TPDFArray());
  for (const auto& format : *list) array->Add(format->ToDictionary());
  return array;
}

// Decides whether a float entry is written at all. Fields without a value hold PDFInvalidValue
// narrowed to float; infinities and NaN are turned away as well.
bool Valid(float value) { return std::isfinite(value) && PDFIsDoubleValid(value); }

}  // namespace

// --- TPDFNumberFormat ---

bool TPDFNumberFormat::ReadFormat(TPDFReaderDictionary* dictionary) {
  FLabel = dictionary->GetTextString("U");
  double c = 0;
  // The conversion factor is the one entry a format can't do without. The label has been stored by
  // then, so a format that fails must be thrown away, as ReadFormats does.
  if (!annotation_reading::Number(dictionary, dictionary->GetValue("C"), c)) return false;
  FConversionFactor = float(c);
  FTruncateLowOrderZeros = dictionary->GetBoolean("FD", false);
  FDigitalGroupingDelimiter = TextOr(dictionary, "RT", QStringLiteral(","));
  FDecimalDelimiter = TextOr(dictionary, "RD", QStringLiteral("."));
  FPrefix = TextOr(dictionary, "PS", QStringLiteral(" "));
  FSuffix = TextOr(dictionary, "SS", QStringLiteral(" "));
  std::string f;
  dictionary->TryGetString("F", f);
  // A missing or unknown style falls to truncation, the same value the writer names "T".
  FDisplayFormat = f == "D"   ? TPDFNumberFormatDisplayFormat::dfDecimal
                   : f == "F" ? TPDFNumberFormatDisplayFormat::dfFraction
                   : f == "R" ? TPDFNumberFormatDisplayFormat::dfRound
                              : TPDFNumberFormatDisplayFormat::dfTruncate;
  // "D" has a meaning that depends on the style: a precision for decimals, a denominator for
  // fractions. For the other two styles it is not read and both fields keep their values.
  if (FDisplayFormat == TPDFNumberFormatDisplayFormat::dfDecimal) {
    FPrecision = dictionary->GetInteger("D", 100);
    // Accepts 1 and positive multiples of 10: 1, 10, 100 and also 20 pass; 0 and -10 fail the sign
    // test, and 15 fails because 15 % 10 is 5.
    if (FPrecision != 1 && (FPrecision <= 0 || FPrecision % 10 != 0)) return false;
  } else if (FDisplayFormat == TPDFNumberFormatDisplayFormat::dfFraction) {
    FDenominator = dictionary->GetInteger("D", 16);
    // Zero passes here; only a negative denominator rejects the format.
    if (FDenominator < 0) return false;
  }
  std::string o;
  dictionary->TryGetString("O", o);
  // Anything but "S", a missing entry included, puts the label in the prefix position.
  FLabelPosition = o == "S" ? TPDFNumberFormatLabelPosition::lpSuffix : TPDFNumberFormatLabelPosition::lpPrefix;
  return true;
}

// Builds a new dictionary on each call. "D" is written only when it differs from the default
// ReadFormat assumes: a decimal precision of 100 is left out, while 10 gives "D" 10. The defaults
// 100 and 16 therefore have to match in both methods.
TPDFRef<TPDFDictionary> TPDFNumberFormat::ToDictionary() const {
  TPDFRef<TPDFDictionary> out(new TPDFDictionary());
  AddText(*out, "U", FLabel);
  if (Valid(FConversionFactor)) out->Add("C", double(FConversionFactor));
  out->Add("FD", FTruncateLowOrderZeros);
  AddText(*out, "RT", FDigitalGroupingDelimiter);
  AddText(*out, "RD", FDecimalDelimiter);
  AddText(*out, "PS", FPrefix);
  AddText(*out, "SS", FSuffix);
  switch (FDisplayFormat) {
    case TPDFNumberFormatDisplayFormat::dfDecimal:
      out->AddName("F", "D");
      if (FPrecision != 100) out->Add("D", FPrecision);
      break;
    case TPDFNumberFormatDisplayFormat::dfFraction:
      out->AddName("F", "F");
      if (FDenominator != 16) out->Add("D", FDenominator);
      break;
    case TPDFNumberFormatDisplayFormat::dfRound: out->AddName("F", "R"); break;
    default: out->AddName("F", "T"); break;
  }
  out->AddName("O", FLabelPosition == TPDFNumberFormatLabelPosition::lpSuffix ? "S" : "P");
  return out;
}

// --- TPDFRectilinearMeasure ---

bool TPDFRectilinearMeasure::ReadMeasure(TPDFReaderDictionary* dictionary) {
  FScaleRatio = dictionary->GetTextString("R");
  // These three lists are read before the subtype is looked at, so a malformed format in them
  // fails the measure whatever its subtype.
  if (!ReadFormats(this, dictionary, "X", FXAxisNumberFormats) ||
      !ReadFormats(this, dictionary, "D", FDistanceNumberFormats) ||
      !ReadFormats(this, dictionary, "A", FAreaNumberFormats))
    return false;
  std::string subtype;
  // A missing subtype is taken as "RL". With another one the reading ends successfully, and the Y
  // axis, angle, slope, origin and factor stay unset.
  if (dictionary->TryGetString("Subtype", subtype) && subtype != "RL") return true;
  // Without a ratio and all three lists the remaining entries are not read, yet the measure still
  // counts as read. An empty "X" array is enough to stop here, because ReadFormats turns it into
  // null.
  if (FScaleRatio.isEmpty() || !FXAxisNumberFormats || !FDistanceNumberFormats || !FAreaNumberFormats) return true;
  if (!dictionary->Contains("Y")) {
    // Both axes then share one list object, not a copy: a change made through one shows in the
    // other. ToDictionary recognises this case by comparing the pointers.
    FYAxisNumberFormats = FXAxisNumberFormats;
  } else if (!ReadFormats(this, dictionary, "Y", FYAxisNumberFormats)) {
    return false;
  }
  if (!ReadFormats(this, dictionary, "T", FAngleNumberFormats) ||
      !ReadFormats(this, dictionary, "S", FLineSlopeNumberFormats))
    return false;
  std::vector<double> o;
  // Takes exactly two numbers; with any other count the origin keeps its default.
  if (annotation_reading::Numbers(dictionary, dictionary->GetValue("O"), o) && o.size() == 2)
    FOrigin = TPointF(float(o[0]), float(o[1]));
  double cyx = 0;
  FYToXFactor = annotation_reading::Number(dictionary, dictionary->GetValue("CYX"), cyx) ? cyx : PDFInvalidValue;
  return true;
}

TPDFRef<TPDFDictionary> TPDFRectilinearMeasure::ToDictionary() const {
  TPDFRef<TPDFDictionary> out(new TPDFDictionary());
  out->AddName("Type", "Measure");
  out->AddName("Subtype", "RL");
  AddText(*out, "R", FScaleRatio);
  if (FXAxisNumberFormats) out->Add("X", FormatsArray(FXAxisNumberFormats));
  if (FDistanceNumberFormats) out->Add("D", FormatsArray(FDistanceNumberFormats));
  if (FAreaNumberFormats) out->Add("A", FormatsArray(FAreaNumberFormats));
  // Compares pointers, not contents. A list shared since reading is left out and comes back as
  // shared; a separate list is written even if its formats are equal. Replacing only the X list
  // after reading leaves the old one on Y, which is then written.
  if (FYAxisNumberFormats && FYAxisNumberFormats != FXAxisNumberFormats)
    out->Add("Y", FormatsArray(FYAxisNumberFormats));
  if (FAngleNumberFormats) out->Add("T", FormatsArray(FAngleNumberFormats));
  if (FLineSlopeNumberFormats) out->Add("S", FormatsArray(FLineSlopeNumberFormats));
  if (FOrigin.X != 0 || FOrigin.Y != 0) out->Add("O", FOrigin);
  // Tested as a double, without Valid, which would narrow the factor to float first.
  if (std::isfinite(FYToXFactor) && PDFIsDoubleValid(FYToXFactor)) out->Add("CYX", FYToXFactor);
  return out;
}

// Drops only this measure's hold on the lists; a caller that copied one of the shared pointers
// keeps its list alive.
void TPDFRectilinearMeasure::Finalize() {
  FXAxisNumberFormats = FYAxisNumberFormats = FDistanceNumberFormats = FAreaNumberFormats = nullptr;
  FAngleNumberFormats = FLineSlopeNumberFormats = nullptr;
}

// --- TPDFPathAnnotation ---

void TPDFPathAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  // The base reads its entries first. Each field below is then reset before its own Safely block,
  // so a read that throws before assigning leaves the default, and reading again keeps nothing
  // from the previous dictionary.
  TPDFMarkupAnnotation::ReadProperties(dictionary);
  FVertices.clear();
  // The key comes from the virtual GetVerticesKey, so this one reader serves "Vertices" and the
  // "L" of a line.
  Safely([&] { FVertices = annotation_reading::Points(dictionary, dictionary->GetValue(GetVerticesKey())); });
  FInteriorColor = TPDFColor::Null();
  Safely([&] { FInteriorColor = dictionary->GetColor("IC"); });
  FMeasure = nullptr;
  Safely([&] {
    TPDFReaderDictionary* measure = nullptr;
    if (!dictionary->TryGetDictionary("Measure", measure) || !measure) return;
    // Filled in a local first and stored only on success, so FMeasure never points to a half-read
    // measure.
    TPDFRef<TPDFRectilinearMeasure> made = PDFCreateObject<TPDFRectilinearMeasure>(this);
    // A malformed measure is no measure; the other properties stay.
    if (made->ReadMeasure(measure)) FMeasure = made;
  });
}

// Releases the measure before the base finishes its own clean-up; derived classes follow the same
// order.
void TPDFPathAnnotation::Finalize() {
  FMeasure = nullptr;
  TPDFMarkupAnnotation::Finalize();
}

// Returns a copy, so changing the result does not change the annotation; use SetVertices for that.
// Like the other accessors it calls Resolve before touching the field.
TPointsF TPDFPathAnnotation::Vertices() {
  Resolve();
  return FVertices;
}
void TPDFPathAnnotation::SetVertices(TPointsF value) {
  Resolve();
  FVertices = std::move(value);
}
TPDFColor TPDFPathAnnotation::InteriorColor() {
  Resolve();
  return FInteriorColor;
}
void TPDFPathAnnotation::SetInteriorColor(const TPDFColor& value) {
  Resolve();
  FInteriorColor = value;
}
// The pointer is borrowed: the annotation holds the reference, and SetMeasure may release the
// object behind it.
TPDFRectilinearMeasure* TPDFPathAnnotation::Measure() {
  Resolve();
  return FMeasure.Get();
}
void TPDFPathAnnotation::SetMeasure(TPDFRectilinearMeasure* value) {
  Resolve();
  FMeasure.Reset(value);
}

// Points are flattened into one array of alternating x and y, so (1, 2) and (3, 4) become [1 2 3
// 4]. The entry is written even with no vertices, as an empty array; colour and measure only when
// set.
void TPDFPathAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFMarkupAnnotation::WriteEntries(out, helper);
  TPDFRef<TPDFArray> vertices(new TPDFArray());
  for (TPointF p : FVertices) {
    vertices->Add(double(p.X));
    vertices->Add(double(p.Y));
  }
  out.Add(GetVerticesKey(), vertices);
  if (!FInteriorColor.IsNull()) {
    TPDFRef<TPDFArray> ic(new TPDFArray());
    for (double v : FInteriorColor.Components()) ic->Add(v);
    out.Add("IC", ic);
  }
  if (FMeasure) out.Add("Measure", FMeasure->ToDictionary());
}

// --- TPDFUnclosedPathAnnotation ---

void TPDFUnclosedPathAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFPathAnnotation::ReadProperties(dictionary);
  FStartLineEnding = FFinishLineEnding = TPDFAnnotationLineEndingStyle::lesNone;
  // The result is ignored because both styles already hold None, which stands when nothing is
  // read.
  Safely([&] { dictionary->TryGetLineEndingStyle(FStartLineEnding, FFinishLineEnding); });
}

TPDFAnnotationLineEndingStyle TPDFUnclosedPathAnnotation::StartLineEnding() {
  Resolve();
  return FStartLineEnding;
}
TPDFAnnotationLineEndingStyle TPDFUnclosedPathAnnotation::FinishLineEnding() {
  Resolve();
  return FFinishLineEnding;
}
void TPDFUnclosedPathAnnotation::SetLineEndings(TPDFAnnotationLineEndingStyle start,
                                                TPDFAnnotationLineEndingStyle finish) {
  Resolve();
  FStartLineEnding = start;
  FFinishLineEnding = finish;
}

void TPDFUnclosedPathAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFPathAnnotation::WriteEntries(out, helper);
  out.Add("LE", FStartLineEnding, FFinishLineEnding);
}

// --- TPDFPolygonAnnotation ---

void TPDFPolygonAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFPathAnnotation::ReadProperties(dictionary);
  FBorderEffect = nullptr;
  // Parse receives the whole annotation dictionary, not the "BE" value.
  Safely([&] { FBorderEffect = TPDFAnnotationBorderEffect::Parse(this, dictionary); });
}

void TPDFPolygonAnnotation::Finalize() {
  FBorderEffect = nullptr;
  TPDFPathAnnotation::Finalize();
}

TPDFAnnotationBorderEffect* TPDFPolygonAnnotation::BorderEffect() {
  Resolve();
  return FBorderEffect.Get();
}
void TPDFPolygonAnnotation::SetBorderEffect(TPDFAnnotationBorderEffect* value) {
  Resolve();
  FBorderEffect.Reset(value);
}

void TPDFPolygonAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFPathAnnotation::WriteEntries(out, helper);
  if (FBorderEffect) out.Add("BE", FBorderEffect->ToDictionary());
}

// --- TPDFLineAnnotation ---

void TPDFLineAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFUnclosedPathAnnotation::ReadProperties(dictionary);
  // Turns a missing or non-numeric entry into the invalid marker instead of 0, so that an absent
  // length stays distinct from a length of zero.
  auto single = [&](const char* key) {
    double v = 0;
    return annotation_reading::Number(dictionary, dictionary->GetValue(key), v) ? float(v) : float(PDFInvalidValue);
  };
  FLeaderLinesLength = single("LL");
  FLeaderLineExtensionsLength = single("LLE");
  FLeaderLineOffset = single("LLO");
  FShowCaption = false;
  Safely([&] { FShowCaption = dictionary->GetBoolean("Cap", false); });
  std::string cp;
  // Only "Top" is told apart; everything else is inline. The writer matches this by naming "CP"
  // only for the top position.
  FCaptionPosition = dictionary->TryGetString("CP", cp) && cp == "Top" ? TPDFLineAnnotationCaptionPosition::cpTop
                                                                      : TPDFLineAnnotationCaptionPosition::cpInline;
  FCaptionOffset = TPointF();
  Safely([&] {
    TPDFArray* co = nullptr;
    if (!dictionary->TryGetArray("CO", co) || !co) return;
    TPDFRef<TPDFArray> keep(co);
    double v = 0;
    // The coordinates are read independently: [5] sets X and leaves Y at its default, and a bad
    // first element does not stop the second from being read.
    if (co->Count() > 0 && annotation_reading::Number(dictionary, co->GetElement(0), v)) FCaptionOffset.X = float(v);
    if (co->Count() > 1 && annotation_reading::Number(dictionary, co->GetElement(1), v)) FCaptionOffset.Y = float(v);
  });
}

float TPDFLineAnnotation::LeaderLinesLength() {
  Resolve();
  return FLeaderLinesLength;
}
void TPDFLineAnnotation::SetLeaderLinesLength(float value) {
  Resolve();
  FLeaderLinesLength = value;
}
float TPDFLineAnnotation::LeaderLineExtensionsLength() {
  Resolve();
  return FLeaderLineExtensionsLength;
}
void TPDFLineAnnotation::SetLeaderLineExtensionsLength(float value) {
  Resolve();
  FLeaderLineExtensionsLength = value;
}
float TPDFLineAnnotation::LeaderLineOffset() {
  Resolve();
  return FLeaderLineOffset;
}
void TPDFLineAnnotation::SetLeaderLineOffset(float value) {
  Resolve();
  FLeaderLineOffset = value;
}
bool TPDFLineAnnotation::ShowCaption() {
  Resolve();
  return FShowCaption;
}
void TPDFLineAnnotation::SetShowCaption(bool value) {
  Resolve();
  FShowCaption = value;
}
TPDFLineAnnotationCaptionPosition TPDFLineAnnotation::CaptionPosition() {
  Resolve();
  return FCaptionPosition;
}
void TPDFLineAnnotation::SetCaptionPosition(TPDFLineAnnotationCaptionPosition value) {
  Resolve();
  FCaptionPosition = value;
}
TPointF TPDFLineAnnotation::CaptionOffset() {
  Resolve();
  return FCaptionOffset;
}
void TPDFLineAnnotation::SetCaptionOffset(TPointF value) {
  Resolve();
  FCaptionOffset = value;
}

// Worked out from the intent text on each call, with no field of its own. The comparison is
// case-sensitive, and an unknown or empty intent gives liNone.
TPDFLineAnnotationIntent TPDFLineAnnotation::LineIntent() {
  const QString intent = Intent();
  if (intent == QLatin1String("LineArrow")) return TPDFLineAnnotationIntent::liArrow;
  if (intent == QLatin1String("LineDimension")) return TPDFLineAnnotationIntent::liDimension;
  return TPDFLineAnnotationIntent::liNone;
}

void TPDFLineAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  TPDFUnclosedPathAnnotation::WriteEntries(out, helper);
  // The three lengths are written only when Valid accepts them, so an entry missing on reading
  // does not appear as a made-up number. "Cap" and "CO" are written unconditionally, even as false
  // and a zero offset.
  if (Valid(FLeaderLinesLength)) out.Add("LL", double(FLeaderLinesLength));
  if (Valid(FLeaderLineExtensionsLength)) out.Add("LLE", double(FLeaderLineExtensionsLength));
  if (Valid(FLeaderLineOffset)) out.Add("LLO", double(FLeaderLineOffset));
  out.Add("Cap", FShowCaption);
  if (FCaptionPosition == TPDFLineAnnotationCaptionPosition::cpTop) out.AddName("CP", "Top");
  TPDFRef<TPDFArray> co(new TPDFArray());
  co->Add(double(FCaptionOffset.X));
  co->Add(double(FCaptionOffset.Y));
  out.Add("CO", co);
}

// --- TPDFPolyLineAnnotation ---

TPDFPolyLineAnnotationIntent TPDFPolyLineAnnotation::PolyLineIntent() {
  // An exact match on the intent text; any other intent, the ones meant for lines included, gives
  // pliNone.
  return Intent() == QLatin1String("PolyLineDimension") ? TPDFPolyLineAnnotationIntent::pliDimension
                                                         : TPDFPolyLineAnnotationIntent::pliNone;
}

}  // namespace pdf

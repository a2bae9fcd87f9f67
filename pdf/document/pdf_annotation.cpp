/*
 * Turns annotation dictionaries into objects, draws their appearances and writes them back.
 * PDFGetAnnotation picks a class and reads the dictionary into it, but the properties are parsed
 * by Resolve at first use, which also takes a snapshot of what the model would write. Appearance
 * streams are parsed later still, by BuildAppearance, and EnsureAppearanceForm draws a missing or
 * empty one through a registered builder. Write compares the model with the snapshot, so that
 * entries nobody changed can go out as read. FReadLock guards this lazy state; it is recursive
 * because the methods that take it call each other.
 */
#include "pdf/document/pdf_annotation.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_writer_helper.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

namespace pdf {

namespace {

// The element as an object: references followed through the repository.
TPDFBase* Resolved(TPDFDocumentRepository* repository, TPDFBase* value) {
  // Without a repository a reference comes back as it is, and the type tests of the callers then
  // turn it down.
  if (value && value->ObjectType() == otIndirectReference && repository) return repository->FindObject(value->Number());
  return value;
}

bool NumberOf(TPDFBase* value, double& number) {
  auto* n = dynamic_cast<TPDFNumericObject*>(value);
  // NaN and infinities count as no number, and `number` is left untouched on failure.
  if (!n || !std::isfinite(n->NumberValue())) return false;
  number = n->NumberValue();
  return true;
}

// The numbers of an array value (references followed); false when an element is no number.
bool Numbers(TPDFDocumentRepository* repository, TPDFBase* value, std::vector<double>& numbers) {
  numbers.clear();
  auto* array = dynamic_cast<TPDFArray*>(Resolved(repository, value));
  if (!array) return false;
  for (int32_t i = 0; i < array->Count(); ++i) {
    double n = 0;
    // On failure `numbers` still holds the elements read so far, so a caller must not use it after
    // false.
    if (!NumberOf(Resolved(repository, array->GetElement(i)), n)) return false;
    numbers.push_back(n);
  }
  return true;
}

// A dash pattern usable for drawing: no negative dash, not all zero.
TPDFRef<TPDFLineStyle> DashStyle(std::vector<double> pattern, double phase = 0) {
  // A negative dash gives a solid line at once. [0 0] is emptied as well, since it would never
  // advance along the line, while [0 2] has a positive part and is kept.
  bool positive = false;
  for (double d : pattern) {
    if (d < 0) return TPDFRef<TPDFLineStyle>(new TPDFLineStyle());
    if (d > 0) positive = true;
  }
  if (!positive) pattern.clear();
  return TPDFRef<TPDFLineStyle>(new TPDFLineStyle(std::move(pattern), phase));
}

bool SameFloat(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(a)); }

const char* StateKey(TPDFAnnotationAppearanceState state) {
  switch (state) {
    case TPDFAnnotationAppearanceState::asRollover: return "R";
    case TPDFAnnotationAppearanceState::asDown: return "D";
    default: return "N";
  }
}

bool IsStream(TPDFDocumentRepository* repository, TPDFBase* value) {
  TPDFBase* v = Resolved(repository, value);
  return v && v->ObjectType() == otStream;
}

// Tells whether a content stream holds anything besides white space and comments. A "%" starts a
// comment that runs to the next CR or LF, so "% empty" is no content, while the same text followed
// by a line end and "q" is.
bool HasContentBytes(const std::vector<uint8_t>& data) {
  bool comment = false;
  for (uint8_t c : data) {
    if (comment) {
      if (c == '\r' || c == '\n') comment = false;
      continue;
    }
    if (c == '%') {
      comment = true;
      continue;
    }
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != 0) return true;
  }
  return false;
}

}  // namespace

// --- TPDFAnnotationBorder ---

void TPDFAnnotationBorder::InitProperties() {
  // This is the border [0 0 1]: square corners, width 1, solid. IsDefault tests for these same
  // values and WriteEntries then omits "Border", so the two must change together.
  FHorizontalCornerRadius = 0;
  FVerticalCornerRadius = 0;
  FLineWidth = 1;
  FLineStyle = TPDFRef<TPDFLineStyle>(new TPDFLineStyle());
}

void TPDFAnnotationBorder::SetLineStyle(TPDFRef<TPDFLineStyle> value) {
  // A null style becomes a solid line, so the field is not emptied by a caller.
  FLineStyle = value ? std::move(value) : TPDFRef<TPDFLineStyle>(new TPDFLineStyle());
}

bool TPDFAnnotationBorder::IsDefault() const {
  return !(FLineStyle && FLineStyle->IsDashed()) && FHorizontalCornerRadius == 0 && FVerticalCornerRadius == 0 &&
         SameFloat(FLineWidth, 1.0);
}

void TPDFAnnotationBorder::ReadFrom(const TPDFDictionary* annotation) {
  if (!annotation) return;
  auto* reader = dynamic_cast<const TPDFReaderDictionary*>(annotation);
  TPDFDocumentRepository* repository = reader ? reader->Repository() : nullptr;
  auto* array = dynamic_cast<TPDFArray*>(Resolved(repository, annotation->GetValue("Border")));
  if (!array || array->Count() <= 2) return;
  double v[3] = {0, 0, 0};
  // The three numbers are collected before any field is set. One bad or negative element leaves
  // the whole border as it was, not half of it changed.
  for (int i = 0; i < 3; ++i)
    if (!NumberOf(Resolved(repository, array->GetElement(i)), v[i]) || v[i] < 0) return;  // the default stays
  FHorizontalCornerRadius = v[0];
  FVerticalCornerRadius = v[1];
  FLineWidth = v[2];
  FLineStyle = TPDFRef<TPDFLineStyle>(new TPDFLineStyle());
  // The fourth element may be an array or a single number: [0 0 1 3] gives the pattern {3}. A dash
  // array with an element that is no number gives a solid line, and the radii and width are still
  // taken.
  if (array->Count() == 4) {
    TPDFBase* dash = Resolved(repository, array->GetElement(3));
    std::vector<double> pattern;
    double single = 0;
    if (dash && dash->ObjectType() == otArray) {
      if (!Numbers(repository, dash, pattern)) pattern.clear();
    } else if (NumberOf(dash, single)) {
      pattern.push_back(single);
    }
    FLineStyle = DashStyle(std::move(pattern));
  }
}

TPDFRef<TPDFArray> TPDFAnnotationBorder::ToArray() const {
  TPDFRef<TPDFArray> array(new TPDFArray());
  array->Add(FHorizontalCornerRadius);
  array->Add(FVerticalCornerRadius);
  array->Add(FLineWidth);
  // The dash array is added for a dashed line alone, so a solid border of width 2 gives [0 0 2]
  // and one dashed by 3 gives [0 0 2 [3]].
  if (FLineStyle && FLineStyle->IsDashed()) array->Add(FLineStyle->PatternToArray());
  return array;
}

// --- TPDFAnnotationBorderStyle ---

void TPDFAnnotationBorderStyle::InitProperties() {
  FWidth = 1;
  FStyleName = QStringLiteral("S");
  FLineStyle = TPDFRef<TPDFLineStyle>(new TPDFLineStyle());
}

void TPDFAnnotationBorderStyle::DoRead(TPDFReaderDictionary* dictionary) {
  std::string s;
  // A missing or empty "S" means solid. Another name is kept as read even when Style does not know
  // it, so Write gives it back unchanged.
  FStyleName = dictionary->TryGetString("S", s) && !s.empty() ? QString::fromLatin1(s.data(), qsizetype(s.size()))
                                                             : QStringLiteral("S");
  double w = dictionary->GetDouble("W", 1.0);
  // A width of 0 is valid and kept; a negative or non-finite one becomes 1.
  FWidth = std::isfinite(w) && w >= 0 ? float(w) : 1.0f;
  std::vector<double> pattern;
  if (Numbers(dictionary->Repository(), dictionary->GetValue("D"), pattern))
    FLineStyle = DashStyle(std::move(pattern));
  else
    FLineStyle = TPDFRef<TPDFLineStyle>(new TPDFLineStyle());
}

// Derives the style from the name and, for "D", from the dash pattern. At width 2, [2 2] is a dot
// and [8 2] a dash; four elements mean dash-dot and six dash-dot-dot. A pattern of another length,
// also an empty one, counts as a dash, and an unknown name as solid.
TPDFBorderStyle TPDFAnnotationBorderStyle::Style() const {
  if (FStyleName == QLatin1String("B")) return TPDFBorderStyle::bsBeveled;
  if (FStyleName == QLatin1String("I")) return TPDFBorderStyle::bsInset;
  if (FStyleName == QLatin1String("U")) return TPDFBorderStyle::bsUnderline;
  if (FStyleName != QLatin1String("D")) return TPDFBorderStyle::bsSolid;
  const auto& p = FLineStyle ? FLineStyle->Pattern() : std::vector<double>();
  switch (p.size()) {
    case 2: return SameFloat(p[0], FWidth) ? TPDFBorderStyle::bsDot : TPDFBorderStyle::bsDash;
    case 4: return TPDFBorderStyle::bsDashDot;
    case 6: return TPDFBorderStyle::bsDashDotDot;
    default: return TPDFBorderStyle::bsDash;
  }
}

// Builds the pattern from the line width so that Style recognises it again by its length and first
// element: width 2 gives {8, 2, 2, 2} for dash-dot. Styles that are not dashed leave everything
// unchanged.
void TPDFAnnotationBorderStyle::SetDashes(TPDFBorderStyle style) {
  const double w = FWidth;
  std::vector<double> pattern;
  switch (style) {
    case TPDFBorderStyle::bsDot: pattern = {w, w}; break;
    case TPDFBorderStyle::bsDash: pattern = {4 * w, w}; break;
    case TPDFBorderStyle::bsDashDot: pattern = {4 * w, w, w, w}; break;
    case TPDFBorderStyle::bsDashDotDot: pattern = {4 * w, w, w, w, w, w}; break;
    default: return;
  }
  // SetStyleName calls LayoutChanged while the old pattern is still in place, so the name and the
  // pattern are changed inside one batch.
  PerformBatchOperation([&] {
    SetStyleName(QStringLiteral("D"));
    FLineStyle = TPDFRef<TPDFLineStyle>(new TPDFLineStyle(std::move(pattern), 0));
  });
}

void TPDFAnnotationBorderStyle::SetStyle(TPDFBorderStyle value) {
  // Setting the style already in force keeps a pattern of one's own: [5 3] reads as a dash, and
  // setting a dash again does not turn it into {4w, w}.
  if (value == Style()) return;
  switch (value) {
    case TPDFBorderStyle::bsSolid: SetStyleName(QStringLiteral("S")); break;
    case TPDFBorderStyle::bsBeveled: SetStyleName(QStringLiteral("B")); break;
    case TPDFBorderStyle::bsInset: SetStyleName(QStringLiteral("I")); break;
    case TPDFBorderStyle::bsUnderline: SetStyleName(QStringLiteral("U")); break;
    default: SetDashes(value); break;
  }
}

void TPDFAnnotationBorderStyle::SetStyleName(const QString& value) {
  if (value == FStyleName) return;
  FStyleName = value;
  LayoutChanged();
}

void TPDFAnnotationBorderStyle::SetWidth(float value) {
  if (value == FWidth) return;
  // The style has to be taken before the width changes. A dotted line {1, 1} of width 1 would read
  // as a dash once FWidth is 2, because its first element no longer equals the width.
  const TPDFBorderStyle style = Style();
  FWidth = value;
  // Dashed styles are rebuilt for the new width, which replaces the pattern read: [5 3] with the
  // width set to 2 becomes {8, 2}.
  if (style == TPDFBorderStyle::bsDot || style == TPDFBorderStyle::bsDash || style == TPDFBorderStyle::bsDashDot ||
      style == TPDFBorderStyle::bsDashDotDot)
    SetDashes(style);
  LayoutChanged();
}

void TPDFAnnotationBorderStyle::Write(TPDFDictionary& out) const {
  out.Add("W", double(FWidth));
  out.AddName("S", FStyleName.toStdString());
  if (FLineStyle && FLineStyle->IsDashed()) out.Add("D", FLineStyle->PatternToArray());
}

// --- TPDFAnnotationAppearance ---

TPDFXForm* TPDFAnnotationAppearance::Form(const std::string& name) const {
  for (const auto& [n, form] : FForms)
    if (n == name) return form.Get();
  return nullptr;
}

// An existing name keeps its position and gets the new form; a new name goes to the end. The order
// of the states is therefore stable for GetNames and for writing.
void TPDFAnnotationAppearance::SetForm(const std::string& name, TPDFXForm* form) {
  for (auto& [n, f] : FForms)
    if (n == name) {
      f.Reset(form);
      return;
    }
  FForms.emplace_back(name, TPDFRef<TPDFXForm>(form));
}

QStringList TPDFAnnotationAppearance::GetNames(const QString& defaultName) const {
  QStringList names;
  for (const auto& entry : FForms) names << PDFStateNameText(entry.first);
  // The default name stands in when there are no named states, so the result has at least one
  // name.
  if (names.isEmpty()) names << defaultName;
  return names;
}

// --- TPDFAnnotationAppearances ---

TPDFAnnotationAppearance* TPDFAnnotationAppearances::Get(TPDFAnnotationAppearanceState state) const {
  switch (state) {
    case TPDFAnnotationAppearanceState::asRollover: return FRollover.Get();
    case TPDFAnnotationAppearanceState::asDown: return FDown.Get();
    default: return FNormal.Get();
  }
}

TPDFAnnotationAppearance* TPDFAnnotationAppearances::Ensure(TPDFAnnotationAppearanceState state) {
  // `slot` refers to the member itself, so the assignment below fills it. A state other than
  // rollover and down uses the normal appearance, as in Get.
  TPDFRef<TPDFAnnotationAppearance>& slot = state == TPDFAnnotationAppearanceState::asRollover ? FRollover
                                            : state == TPDFAnnotationAppearanceState::asDown   ? FDown
                                                                                               : FNormal;
  if (!slot) slot = PDFCreateObject<TPDFAnnotationAppearance>(this);
  return slot.Get();
}

QStringList TPDFAnnotationAppearances::GetNames() const {
  QStringList names;
  if (FNormal) names << FNormal->GetNames(QStringLiteral("N"));
  if (FRollover) names << FRollover->GetNames(QStringLiteral("R"));
  if (FDown) names << FDown->GetNames(QStringLiteral("D"));
  return names;
}

// --- State names ---

QString PDFStateNameText(std::string_view bytes) { return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())); }

// The inverse of PDFStateNameText as long as each character is below 0x100: U+00E9 gives the
// single byte E9. One character beyond that turns the whole name into UTF-8, so U+20AC gives E2 82
// AC, which reads back as three characters.
std::string PDFStateNameBytes(const QString& text) {
  const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
  const QByteArray bytes = latin1 ? text.toLatin1() : text.toUtf8();
  return std::string(bytes.constData(), size_t(bytes.size()));
}

// --- TPDFCustomAnnotation ---

TPDFRef<TPDFCustomAnnotation> TPDFCustomAnnotation::Create(TPDFPage* page, const TPDFRectangle& rect, uint16_t flags) {
  return PDFCreateAnnotation<TPDFCustomAnnotation>(page, rect, flags);
}

TPDFDocumentRepository* PDFPageRepository(TPDFPage* page) { return page ? page->GetRepository() : nullptr; }

void TPDFCustomAnnotation::InitNew(TPDFPage* page, const TPDFRectangle& rect, uint16_t flags) {
  // The subtype comes from the class, except for the base annotation class or a class without a
  // type name; a subtype already set is kept.
  if (FSubtype.empty() && GetClass() != TPDFCustomAnnotation::StaticClass() && *GetClass()->TypeName)
    FSubtype = GetClass()->TypeName;
  FPage = page;
  // There is no dictionary to parse, so the fields count as read from the start and Resolve
  // returns at once.
  FResolved = true;
  FRect = rect;
  FFlags = flags;
  if (!FBorder) FBorder = PDFCreateObject<TPDFAnnotationBorder>(this);
}

void TPDFCustomAnnotation::InitProperties() {
  FFlags = 0;
  FStructParent = PDFInvalidValue;
  FColor = TPDFColor::Null();
  FModified = PDFNullDate;
}

// Keeps the dictionary and takes the subtype and the raw "AP" value; the other properties wait for
// Resolve. A page full of annotations can thus be opened without parsing each of them.
void TPDFCustomAnnotation::DoRead(TPDFReaderDictionary* dictionary) {
  FDictionary = dictionary;
  FResolved = false;
  FAppearanceBuilt = false;
  FAppearance = nullptr;
  FAppearanceRawObject = dictionary->GetValue("AP");
  FNeedFreeAppearanceRawObject = false;
  FSubtype.clear();
  dictionary->TryGetString("Subtype", FSubtype);
}

void TPDFCustomAnnotation::Finalize() {
  // With the flag set, a getter called after this does not try to parse the dictionary that is
  // being released.
  FResolved = true;
  FBorder = nullptr;
  FBorderStyle = nullptr;
  FAppearance = nullptr;
  FDictionary = nullptr;
  FAppearanceRawObject = nullptr;
}

// Parses the dictionary once, at the first getter or setter. The lock makes a second thread wait
// until the fields and the snapshot are complete.
void TPDFCustomAnnotation::Resolve() {
  std::lock_guard<std::recursive_mutex> lock(FReadLock);
  if (FResolved || !FDictionary) return;
  // Set before the work because WriteEntries below calls Resolve again on the same thread; with
  // the flag still false that would recurse without end.
  FResolved = true;
  ReadProperties(FDictionary.Get());
  // What the model writes as read: a save compares it with what it writes then.
  FHasReadEntries = false;
  // Without a helper the entries refer to other objects by their present numbers and nothing is
  // registered for writing. If this throws, there is no snapshot and ChangedEntryKeys reports no
  // change.
  try {
    TPDFDictionary entries;
    WriteEntriesWithoutAppearance(entries, nullptr);
    FReadEntries = PDFEntryBytes(entries);
    FHasReadEntries = true;
  } catch (...) {
    FReadEntries.clear();
  }
}

// Writes the model without "AP". Leaving it out also keeps WriteEntries from calling Appearance,
// so a snapshot does not load the appearance streams.
void TPDFCustomAnnotation::WriteEntriesWithoutAppearance(TPDFDictionary& out, TPDFWriterHelper* helper) {
  std::lock_guard<std::recursive_mutex> lock(FReadLock);
  // The former value is put back rather than false, so nested calls keep working, and the
  // destructor does it even when WriteEntries throws.
  const bool before = FWithoutAppearance;
  FWithoutAppearance = true;
  struct TRestore {
    bool& Flag;
    bool Value;
    ~TRestore() { Flag = Value; }
  } restore{FWithoutAppearance, before};
  WriteEntries(out, helper);
}

std::vector<std::string> TPDFCustomAnnotation::ChangedEntryKeys() {
  std::lock_guard<std::recursive_mutex> lock(FReadLock);
  // Every setter reads the dictionary first: an annotation not read is unchanged.
  if (!FResolved || !FHasReadEntries) return {};
  TPDFDictionary entries;
  // Must use the same form as the snapshot in Resolve, with a null helper; references to newly
  // registered objects would otherwise look like changes.
  WriteEntriesWithoutAppearance(entries, nullptr);
  std::vector<std::string> keys = PDFChangedEntryKeys(FReadEntries, PDFEntryBytes(entries));
  // These keys do not count as edits here. "AP" is handled in Write through AppearanceRebuilt, and
  // "P" can differ merely because the page was attached after the snapshot.
  std::erase_if(keys, [](const std::string& key) { return key == "AP" || key == "P" || key == "Parent"; });
  return keys;
}

void TPDFCustomAnnotation::ReadProperties(TPDFReaderDictionary* dictionary) {
  TPDFDocumentRepository* repository = dictionary->Repository();
  std::vector<double> r;
  FRect = TPDFRectangle();
  // The corners may come in any order: [100 50 20 10] becomes left 20, bottom 10, right 100, top
  // 50. With fewer than four numbers, or an element that is no number, the default rectangle
  // stays.
  if (Numbers(repository, dictionary->GetValue("Rect"), r) && r.size() >= 4)
    FRect = TPDFRectangle::Create(float(std::min(r[0], r[2])), float(std::min(r[1], r[3])),
                                  float(std::max(r[0], r[2])), float(std::max(r[1], r[3])));
  FContents = dictionary->GetTextString("Contents");
  FName = dictionary->GetTextString("NM");
  FModified = dictionary->GetDate("M");
  // Only the low 16 bits are kept; the conversion to unsigned first makes the mask well defined
  // for a negative value.
  FFlags = uint16_t(uint32_t(dictionary->GetInteger("F", 0)) & 0xFFFFu);
  FAppearanceNameBytes.clear();
  // The name is held twice: the bytes find the appearance state and are written back, the text is
  // for display. SetAppearanceName has to update both.
  dictionary->TryGetString("AS", FAppearanceNameBytes);
  FAppearanceName = PDFStateNameText(FAppearanceNameBytes);
  FStructParent = dictionary->GetInteger("StructParent", PDFInvalidValue);
  FColor = dictionary->GetColor("C");
  // A fresh border already has the default values, so a missing or bad "Border" in the dictionary
  // needs no further handling.
  FBorder = PDFCreateObject<TPDFAnnotationBorder>(this);
  FBorder->ReadFrom(dictionary);
}

TPDFRectangle TPDFCustomAnnotation::Rect() {
  Resolve();
  return FRect;
}
void TPDFCustomAnnotation::SetRect(const TPDFRectangle& value) {
  // Each setter resolves first. Otherwise the first read afterwards would overwrite the new value
  // with the one in the dictionary, and the snapshot would have nothing to differ from.
  Resolve();
  FRect = value;
}
TPDFColor TPDFCustomAnnotation::Color() {
  Resolve();
  return FColor;
}
void TPDFCustomAnnotation::SetColor(const TPDFColor& value) {
  Resolve();
  FColor = value;
}
QString TPDFCustomAnnotation::Contents() {
  Resolve();
  return FContents;
}
void TPDFCustomAnnotation::SetContents(const QString& value) {
  Resolve();
  FContents = value;
}
QString TPDFCustomAnnotation::Name() {
  Resolve();
  return FName;
}
void TPDFCustomAnnotation::SetName(const QString& value) {
  Resolve();
  FName = value;
}
TDateTime TPDFCustomAnnotation::Modified() {
  Resolve();
  return FModified;
}
void TPDFCustomAnnotation::SetModified(TDateTime value) {
  Resolve();
  FModified = value;
}
uint16_t TPDFCustomAnnotation::Flags() {
  Resolve();
  return FFlags;
}
void TPDFCustomAnnotation::SetFlags(uint16_t value) {
  Resolve();
  FFlags = value;
}
QString TPDFCustomAnnotation::AppearanceName() {
  Resolve();
  return FAppearanceName;
}
std::string TPDFCustomAnnotation::AppearanceNameBytes() {
  Resolve();
  return FAppearanceNameBytes;
}
void TPDFCustomAnnotation::SetAppearanceName(const QString& value) {
  Resolve();
  FAppearanceName = value;
  FAppearanceNameBytes = PDFStateNameBytes(value);
}
int32_t TPDFCustomAnnotation::StructParent() {
  Resolve();
  return FStructParent;
}
TPDFAnnotationBorder* TPDFCustomAnnotation::Border() {
  Resolve();
  if (!FBorder) FBorder = PDFCreateObject<TPDFAnnotationBorder>(this);
  return FBorder.Get();
}

TPDFAnnotationBorderStyle* TPDFCustomAnnotation::BorderStyle() { return ReadBorderStyle(); }

void TPDFCustomAnnotation::SetBorderStyle(TPDFAnnotationBorderStyle* value) {
  Resolve();
  std::lock_guard<std::recursive_mutex> lock(FReadLock);
  // Marks the style as read, so that ReadBorderStyle does not bring back the one in the
  // dictionary. Passing null therefore removes the style.
  FBorderStyleRead = true;
  FBorderStyle.Reset(value);
}

TPDFAnnotationBorderStyle* TPDFCustomAnnotation::ReadBorderStyle() {
  Resolve();
  std::lock_guard<std::recursive_mutex> lock(FReadLock);
  // "BS" is looked up once; when it is missing, null is the lasting answer. The snapshot in
  // Resolve already comes through here, so the style belongs to what was read.
  if (!FBorderStyleRead) {
    FBorderStyleRead = true;
    TPDFReaderDictionary* bs = nullptr;
    if (FDictionary && FDictionary->TryGetDictionary("BS", bs) && bs) {
      FBorderStyle = PDFCreateObject<TPDFAnnotationBorderStyle>(this);
      FBorderStyle->Read(bs);
    }
  }
  return FBorderStyle.Get();
}

int32_t TPDFCustomAnnotation::PageIndex() const {
  if (!FPage) return -1;
  // The page list is the root of the tree the page was read into.
  TPDFObject* owner = FPage->Parent();
  // Climbs the parents until it meets the page list. The bound ends the walk even if the parents
  // form a ring, and -1 then means that no list was found.
  for (int32_t depth = 0; owner && depth <= TPDFLimits::Default().MaxPageTreeDepth + 1; ++depth) {
    if (auto* list = dynamic_cast<TPDFPageList*>(owner)) return list->IndexOf(FPage);
    owner = owner->Parent();
  }
  return -1;
}

TPDFPageRect TPDFCustomAnnotation::PageRect() { return TPDFPageRect::Create(PageIndex(), Rect().ToRectF()); }

bool TPDFCustomAnnotation::IsVisible() {
  if (HasFlag(afHidden) || HasFlag(afNoView)) return false;
  const TPDFRectangle r = Rect();
  return r.Width() != 0 && r.Height() != 0;
}

TPDFRectangle TPDFCustomAnnotation::GetAppearanceBBox() {
  const TPDFRectangle r = Rect();
  // The appearance has its own origin: a rectangle from (20, 10) to (100, 50) gives the box 0, 0,
  // 80, 40.
  return TPDFRectangle::Create(0, 0, r.Width(), r.Height());
}

// A form whose content is just white space or comments is treated like a missing one and drawn
// anew.
bool TPDFCustomAnnotation::NeedCreateAppearance(TPDFXForm* form) { return !form || !HasContentBytes(form->Content()); }

// Makes a form from an appearance value in one of three ways: an XObject the repository knows by
// number, a numbered stream read here as a form, or a direct stream. Anything else gives nullptr,
// and so does a reference without a repository.
TPDFRef<TPDFXForm> TPDFCustomAnnotation::ReadForm(TPDFBase* value) {
  TPDFDocumentRepository* repository = GetRepository();
  if (!value) return nullptr;
  if (value->ObjectType() == otIndirectReference) {
    if (!repository) return nullptr;
    const int32_t number = value->Number();
    if (TPDFXObject* x = repository->GetXObject(number)) return TPDFRef<TPDFXForm>(x->AsXForm());
    // An appearance stream without "Subtype" is a form all the same.
    TPDFStream* stream = nullptr;
    if (!repository->TryGetStream(number, stream) || !stream) return nullptr;
    auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(stream->Dictionary());
    if (!dictionary) return nullptr;
    TPDFRef<TPDFXForm> form = TPDFObject::CreateEx<TPDFXForm>(repository);
    // The number is set before the read and again after it, so the form ends up with the number of
    // its stream whatever Read does to it.
    form->SetNumber(number);
    form->PerformSilently([&] { form->Read(dictionary); });
    form->SetNumber(number);
    return form;
  }
  if (value->ObjectType() != otStream) return nullptr;
  auto* stream = static_cast<TPDFStream*>(value);
  auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(stream->Dictionary());
  TPDFRef<TPDFXForm> form = TPDFObject::CreateEx<TPDFXForm>(repository);
  if (dictionary) form->PerformSilently([&] { form->Read(dictionary); });
  form->SetNumber(PDFInvalidValue);
  // A direct stream has no object number through which its data could be fetched later, so the
  // decoded content is handed over now.
  form->SetContent(stream->GetUncompressedData());
  return form;
}

TPDFRef<TPDFAnnotationAppearance> TPDFCustomAnnotation::ReadAppearance(TPDFBase* value) {
  TPDFDocumentRepository* repository = GetRepository();
  if (!value) return nullptr;
  TPDFBase* resolved = Resolved(repository, value);
  if (!resolved) return nullptr;
  // The new appearance is created under FAppearance, which is why BuildAppearance makes that
  // object before it calls this method.
  TPDFRef<TPDFAnnotationAppearance> appearance = PDFCreateObject<TPDFAnnotationAppearance>(FAppearance.Get());
  if (resolved->ObjectType() == otStream) {
    // The unresolved value is passed on: ReadForm needs the reference to give the form its object
    // number.
    appearance->FDefaultForm = ReadForm(value);
  } else if (auto* states = dynamic_cast<TPDFDictionary*>(resolved)) {
    // Holds the dictionary while ReadForm loads other objects through the repository.
    TPDFRef<TPDFBase> keep(states);
    // A state whose value yields no form is left out, so FForms holds no empty entries from here.
    for (const std::string& key : states->Keys())
      if (TPDFRef<TPDFXForm> form = ReadForm(states->GetValue(key))) appearance->FForms.emplace_back(key, form);
  } else {
    return nullptr;
  }
  return appearance;
}

void TPDFCustomAnnotation::BuildAppearance() {
  std::lock_guard<std::recursive_mutex> lock(FReadLock);
  if (FAppearanceBuilt) return;
  // Set before the work, so a missing or unusable "AP" is not looked at again until
  // SetAppearanceObject clears the flag.
  FAppearanceBuilt = true;
  TPDFDocumentRepository* repository = GetRepository();
  TPDFBase* raw = FAppearanceRawObject.Get();
  TPDFBase* resolved = Resolved(repository, raw);
  if (!resolved) return;
  TPDFRef<TPDFBase> keep(resolved);
  FAppearance = PDFCreateObject<TPDFAnnotationAppearances>(this);
  // "AP" may be a stream itself. That one form then serves as the normal appearance, and there is
  // no rollover or down appearance.
  if (resolved->ObjectType() == otStream) {
    FAppearance->FForm = ReadForm(raw);
    FAppearance->Ensure(TPDFAnnotationAppearanceState::asNormal)->FDefaultForm = FAppearance->FForm;
    return;
  }
  auto* dictionary = dynamic_cast<TPDFDictionary*>(resolved);
  if (!dictionary) {
    FAppearance = nullptr;
    return;
  }
  FAppearance->FNormal = ReadAppearance(dictionary->GetValue("N"));
  // Without a usable "N" an empty form takes its place. It has no content, so NeedCreateAppearance
  // asks for it to be drawn. Missing rollover and down appearances stay null.
  if (!FAppearance->FNormal && !FRect.IsNull()) {
    TPDFRef<TPDFXForm> empty = TPDFObject::CreateEx<TPDFXForm>(repository);
    empty->SetBBox(TRectF(FRect.Left(), FRect.Top(), FRect.Right(), FRect.Bottom()));
    empty->SetContent({});
    FAppearance->Ensure(TPDFAnnotationAppearanceState::asNormal)->FDefaultForm = empty;
  }
  FAppearance->FRollover = ReadAppearance(dictionary->GetValue("R"));
  FAppearance->FDown = ReadAppearance(dictionary->GetValue("D"));
}

TPDFAnnotationAppearances* TPDFCustomAnnotation::Appearance() {
  // The order matters: BuildAppearance uses FRect directly, which is not set until Resolve has
  // run.
  Resolve();
  BuildAppearance();
  return FAppearance.Get();
}

void TPDFCustomAnnotation::SetAppearanceObject(TPDFBase* raw) {
  // For the same object the parsed forms are kept; another one drops them, and the next Appearance
  // call parses anew.
  if (raw == FAppearanceRawObject.Get()) return;
  FAppearance = nullptr;
  FAppearanceBuilt = false;
  FAppearanceRawObject.Reset(raw);
  FNeedFreeAppearanceRawObject = true;
}

// Answers from the raw objects, without making any form. A normal appearance counts when it is a
// stream or a dictionary with at least one stream among its states.
bool TPDFCustomAnnotation::HasNormalAppearanceStream() {
  TPDFDocumentRepository* repository = GetRepository();
  auto* ap = dynamic_cast<TPDFDictionary*>(Resolved(repository, FAppearanceRawObject.Get()));
  if (!ap || ap->ObjectType() != otDictionary) return false;
  TPDFRef<TPDFBase> keepAp(ap);
  TPDFBase* n = Resolved(repository, ap->GetValue("N"));
  if (!n) return false;
  if (n->ObjectType() == otStream) return true;
  auto* states = dynamic_cast<TPDFDictionary*>(n);
  if (!states) return false;
  TPDFRef<TPDFBase> keep(states);
  for (const std::string& key : states->Keys())
    if (IsStream(repository, states->GetValue(key))) return true;
  return false;
}

TPDFXForm* TPDFCustomAnnotation::GetAppearanceForm(TPDFAnnotationAppearanceState state) {
  return GetAppearanceForm(state, AppearanceNameBytes());
}

// A name matters just when the appearance has named states. With the states "On" and "Off", "On"
// gives its form, while "Mid" gives the default form or nullptr, as UseDefaultAppearance decides.
// An empty name goes straight to the default form.
TPDFXForm* TPDFCustomAnnotation::GetAppearanceForm(TPDFAnnotationAppearanceState state, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(FReadLock);
  TPDFAnnotationAppearances* appearances = Appearance();
  if (!appearances) return nullptr;
  TPDFAnnotationAppearance* appearance = appearances->Get(state);
  if (!appearance) return nullptr;
  if (!name.empty() && appearance->HasNamedStates()) {
    if (TPDFXForm* form = appearance->Form(name)) return form;
    return UseDefaultAppearance() ? appearance->DefaultForm() : nullptr;
  }
  return appearance->DefaultForm();
}

TPDFXForm* TPDFCustomAnnotation::CreateAppearanceForm(TPDFAnnotationAppearanceState state, const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(FReadLock);
  Resolve();
  // The stored appearance is parsed first. Done later, BuildAppearance would replace FAppearance
  // and the form added here would be lost.
  BuildAppearance();
  TPDFRef<TPDFXForm> form = TPDFObject::CreateEx<TPDFXForm>(GetRepository());
  const TPDFRectangle r = FRect;
  // The arguments are left, top, right, bottom: an annotation 80 wide and 40 high gives (0, 40,
  // 80, 0).
  form->SetBBox(TRectF(0, r.Height(), r.Width(), 0));
  form->SetContent({});
  if (!FAppearance) FAppearance = PDFCreateObject<TPDFAnnotationAppearances>(this);
  TPDFAnnotationAppearance* appearance = FAppearance->Ensure(state);
  if (name.empty())
    appearance->SetDefaultForm(form.Get());
  else
    appearance->SetForm(name, form.Get());
  return form.Get();
}

TPDFXForm* TPDFCustomAnnotation::EnsureAppearanceForm(TPDFAnnotationAppearanceState state) {
  // The check, the new form and the drawing in one go: the writer (and a
  // drawing on another thread) sees the appearance before or after, never halfway.
  std::lock_guard<std::recursive_mutex> lock(FReadLock);
  TPDFXForm* form = GetAppearanceForm(state);
  // A missing rollover or down form falls back to the normal one, so none is created for those
  // states.
  if (!form && state != TPDFAnnotationAppearanceState::asNormal) {
    state = TPDFAnnotationAppearanceState::asNormal;
    form = GetAppearanceForm(state);
  }
  return EnsureAppearanceForm(state, form);
}

TPDFXForm* TPDFCustomAnnotation::EnsureAppearanceForm(TPDFAnnotationAppearanceState state, TPDFXForm* form) {
  std::lock_guard<std::recursive_mutex> lock(FReadLock);
  bool need = true;
  // Content that cannot be decoded may throw; the appearance then counts as missing and is drawn.
  try {
    need = NeedCreateAppearance(form);
  } catch (...) {
    need = true;
  }
  if (need) {
    if (!form) form = CreateAppearanceForm(state);
    Rebuild(form);
  }
  return form;
}

void TPDFCustomAnnotation::Rebuild(TPDFXForm* form) {
  if (!form) return;
  std::lock_guard<std::recursive_mutex> lock(FReadLock);
  // A rectangle without area (or an inverted one set in memory) has no appearance.
  const TPDFRectangle r = Rect();
  // Written as a negated comparison so that a NaN width or height returns here too.
  if (!(r.Width() > 0) || !(r.Height() > 0)) return;
  std::unique_ptr<TPDFAnnotationAppearanceBuilder> builder = CreateAppearanceBuilder();
  if (!builder) return;
  // Finalize runs on leaving the scope, also when the drawing throws. `finish` is declared after
  // `builder`, so it is destroyed first and the builder still exists.
  struct TFinish {
    TPDFAnnotationAppearanceBuilder& Builder;
    ~TFinish() { Builder.Finalize(); }
  } finish{*builder};
  // Making the appearance a drawing needs changes nothing the user made.
  PDFPerformUnmodified([&] { builder->RebuildAppearance(form); });
  // Reached after a complete drawing alone. If the procedure throws, the flag is not set by this
  // call and Write does not replace "AP" because of it.
  FAppearanceRebuilt.store(true, std::memory_order_release);
  // The page data holding the annotation stays in memory with it.
  if (FPage)
    if (TPDFPageData* data = FPage->HasData() ? FPage->Data() : nullptr) data->MarkAppearanceBuilt();
}

void TPDFCustomAnnotation::Write(TPDFDictionary& out) { WriteEntries(out, nullptr); }

TPDFRef<TPDFBase> TPDFCustomAnnotation::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  std::lock_guard<std::recursive_mutex> lock(FReadLock);
  // When the context keeps the entries read, the output starts from the source dictionary and just
  // the differences are replaced. Entries the model does not know survive this way. Otherwise the
  // model alone is written.
  if (FDictionary && helper.Context().KeepsReadEntries()) {
    for (const auto& [key, value] : FDictionary->Entries()) out->TPDFDictionary::Add(key, value.Get());
    // If the colour alone was set, "C" is the one key replaced, and "Contents" or "Border" stay
    // exactly as they were read.
    if (const std::vector<std::string> changed = ChangedEntryKeys(); !changed.empty()) {
      TPDFDictionary model;
      WriteEntriesWithoutAppearance(model, &helper);
      PDFReplaceEntries(*out, model, changed);
    }
    if (AppearanceRebuilt()) {
      // This pass includes the appearance. The old "AP" is removed first, so it does not stay
      // behind when the model has no form to write.
      TPDFDictionary entries;
      WriteEntries(entries, &helper);
      out->Remove("AP");
      if (TPDFBase* ap = entries.GetValue("AP")) out->TPDFDictionary::Add("AP", ap);
      // Path builders fit Rect to what they drew.
      if (TPDFBase* rect = entries.GetValue("Rect")) out->TPDFDictionary::Add("Rect", rect);
    }
  } else {
    WriteEntries(*out, &helper);
  }
  return TPDFRef<TPDFBase>(out);
}

// --- TPDFAnnotationAppearanceBuilder ---

namespace {
// Null until a procedure is installed, and RebuildAppearance throws in that state. It is atomic
// because drawings may run on several threads.
std::atomic<TPDFAppearanceRebuildProcedure> GRebuildProcedure{nullptr};
}  // namespace

void PDFSetAppearanceRebuildProcedure(TPDFAppearanceRebuildProcedure procedure) { GRebuildProcedure.store(procedure); }

TPDFRectangle TPDFAnnotationAppearanceBuilder::GetBBox() {
  return FAnnotation ? FAnnotation->GetAppearanceBBox() : TPDFRectangle();
}

void TPDFAnnotationAppearanceBuilder::RebuildAppearance(TPDFXForm* form) {
  // Loaded once into a local variable, so the pointer tested is the pointer called even if another
  // thread installs a different one meanwhile.
  TPDFAppearanceRebuildProcedure procedure = GRebuildProcedure.load();
  if (!procedure) throw EPDFException(QStringLiteral("Appearances cannot be drawn: no command constructor is installed."));
  if (!form) return;
  // The annotation's read lock, then the form's for the whole drawing (box,
  // matrix, content): a drawing of the form holds the form's lock too.
  std::unique_lock<std::recursive_mutex> lock;
  if (FAnnotation) lock = std::unique_lock<std::recursive_mutex>(FAnnotation->ReadLock());
  form->Draw([&] {
    form->EnsureOwnResources();
    procedure(*this, form);
  });
}

namespace {

bool Numbered(const TPDFObject* object) { return object && object->Number() > 0 && PDFIsIntegerValid(object->Number()); }

// A reference of the object written (with a helper), else of its number;
// nothing for an object without either.
void PutReference(TPDFDictionary& out, const std::string& key, TPDFObject* object, TPDFWriterHelper* helper) {
  if (!object) return;
  if (helper) {
    out.Add(key, TPDFRef<TPDFBase>(new TPDFWriterReference(helper->RegisterIndirectObject(object))));
  } else if (Numbered(object)) {
    out.AddReference(key, object->Number(), 0);
  }
}

}  // namespace

// Puts the model into a dictionary, leaving out most values that equal their default. It serves
// the snapshot, the comparison and the save alike, so an entry added here also takes part in the
// change detection. With a null helper nothing is registered.
void TPDFCustomAnnotation::WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper) {
  Resolve();
  out.AddName("Type", "Annot");
  // The subtype as read comes first: an annotation of an unknown kind, held as the base class,
  // keeps its own name.
  if (!FSubtype.empty()) out.AddName("Subtype", FSubtype);
  else if (GetClass() != TPDFCustomAnnotation::StaticClass() && *GetClass()->TypeName)
    out.AddName("Subtype", GetClass()->TypeName);
  if (FPage) {
    PutReference(out, "P", FPage, helper);
  } else if (TPDFBase* page = FDictionary ? FDictionary->GetValue("P") : nullptr;
             page && page->ObjectType() == otIndirectReference) {
    // The page has not listed the annotation yet: its reference as read.
    out.Add("P", page);
  }
  // PDF rectangles are written as left, bottom, right, top, the order in which ReadProperties
  // takes them.
  TPDFRef<TPDFArray> rect(new TPDFArray());
  rect->Add(double(FRect.Left()));
  rect->Add(double(FRect.Bottom()));
  rect->Add(double(FRect.Right()));
  rect->Add(double(FRect.Top()));
  out.Add("Rect", rect);
  if (!FContents.isEmpty()) out.Add("Contents", FContents);
  if (!FName.isEmpty()) out.Add("NM", FName);
  if (FModified != PDFNullDate) out.AddDate("M", FModified);
  if (FFlags != 0) out.Add("F", int32_t(FFlags));
  // An empty name ("/") is refused by some readers: no "AS" then.
  if (!FAppearanceNameBytes.empty()) out.AddName("AS", FAppearanceNameBytes);
  if (TPDFAnnotationAppearances* appearances = FWithoutAppearance ? nullptr : Appearance()) {
    TPDFRef<TPDFDictionary> ap(new TPDFDictionary());
    // Without a helper a reference needs an object number, so a newly made form without one is
    // skipped instead of being written as an invalid reference.
    auto writable = [&](TPDFXForm* form) { return form && (helper || Numbered(form)); };
    for (auto state : {TPDFAnnotationAppearanceState::asNormal, TPDFAnnotationAppearanceState::asRollover,
                       TPDFAnnotationAppearanceState::asDown}) {
      TPDFAnnotationAppearance* appearance = appearances->Get(state);
      if (!appearance) continue;
      // Named states take precedence over the default form. If none of them can be written, the
      // key is left out rather than given an empty dictionary.
      if (appearance->HasNamedStates()) {
        TPDFRef<TPDFDictionary> states(new TPDFDictionary());
        for (const auto& [name, form] : appearance->FForms)
          if (writable(form.Get())) PutReference(*states, name, form.Get(), helper);
        if (states->Count() > 0) ap->Add(StateKey(state), states);
      } else if (writable(appearance->DefaultForm())) {
        PutReference(*ap, StateKey(state), appearance->DefaultForm(), helper);
      }
    }
    if (ap->Count() > 0) out.Add("AP", ap);
  }
  if (FBorder && !FBorder->IsDefault()) out.Add("Border", FBorder->ToArray());
  if (TPDFAnnotationBorderStyle* style = BorderStyle()) {
    TPDFRef<TPDFDictionary> bs(new TPDFDictionary());
    style->Write(*bs);
    out.Add("BS", bs);
  }
  if (!FColor.IsNull()) {
    TPDFRef<TPDFArray> c(new TPDFArray());
    for (double v : FColor.Components()) c->Add(v);
    out.Add("C", c);
  }
  if (PDFIsIntegerValid(FStructParent) && FStructParent != 0) out.Add("StructParent", FStructParent);
}

// --- Appearance builders of the kinds ---

namespace {

struct TBuilderRegistry {
  std::mutex Lock;
  std::unordered_map<TPDFObjectClass, TPDFAnnotationAppearanceBuilderFactory> Factories;
};

TBuilderRegistry& BuilderRegistry() {
  // Created at the first call, so a registration made during static initialisation does not depend
  // on the order in which source files are initialised.
  static TBuilderRegistry registry;
  return registry;
}

}  // namespace

void PDFRegisterAnnotationAppearanceBuilder(TPDFObjectClass annotationClass,
                                            TPDFAnnotationAppearanceBuilderFactory factory) {
  if (!annotationClass) return;
  TBuilderRegistry& registry = BuilderRegistry();
  std::lock_guard<std::mutex> lock(registry.Lock);
  // Registering again replaces the factory, and an empty one removes the entry;
  // PDFUnregisterAnnotationAppearanceBuilder relies on that.
  if (factory)
    registry.Factories[annotationClass] = std::move(factory);
  else
    registry.Factories.erase(annotationClass);
}

void PDFUnregisterAnnotationAppearanceBuilder(TPDFObjectClass annotationClass) {
  PDFRegisterAnnotationAppearanceBuilder(annotationClass, nullptr);
}

std::unique_ptr<TPDFAnnotationAppearanceBuilder> PDFCreateRegisteredAppearanceBuilder(TPDFCustomAnnotation& annotation) {
  // The factory is copied out and called after the lock is released. The mutex is not recursive,
  // so a factory that used the registry itself would deadlock under it.
  TPDFAnnotationAppearanceBuilderFactory factory;
  {
    TBuilderRegistry& registry = BuilderRegistry();
    std::lock_guard<std::mutex> lock(registry.Lock);
    // Goes from the annotation's class up through its bases. The nearest registered class wins,
    // and a kind without a factory inherits that of its base.
    for (TPDFObjectClass c = annotation.GetClass(); c && !factory; c = c->Base) {
      auto it = registry.Factories.find(c);
      if (it != registry.Factories.end()) factory = it->second;
    }
  }
  return factory ? factory(annotation) : nullptr;
}

// --- Creating annotations ---

TPDFRef<TPDFCustomAnnotation> PDFGetAnnotation(TPDFDocumentRepository* repository, TPDFBase* raw, TPDFPage* page) {
  if (!repository || !raw) return nullptr;
  // Held from the cache lookup to the caching, so two threads asking for the same widget do not
  // make two objects.
  TPDFDocumentRepository::TLock lock(*repository);
  int32_t number = PDFInvalidValue;
  if (raw->ObjectType() == otIndirectReference) {
    number = raw->Number();
    TPDFObject* cached = nullptr;
    // A cached widget is returned as it is, so a form field and the page share one object and its
    // changes. A page given here is set on it; null leaves the page it has.
    if (number > 0 && repository->TryGetWidget(number, cached))
      if (auto* widget = dynamic_cast<TPDFCustomAnnotation*>(cached)) {
        if (page) widget->SetPage(page);
        return TPDFRef<TPDFCustomAnnotation>(widget);
      }
  }
  TPDFReaderDictionary* dictionary = nullptr;
  if (!repository->TryGetAsDictionary(raw, dictionary) || !dictionary) return nullptr;
  TPDFRef<TPDFReaderDictionary> keep(dictionary);
  std::string subtype;
  dictionary->TryGetString("Subtype", subtype);
  TPDFRef<TPDFCustomAnnotation> annotation;
  TPDFObjectClass objectClass = nullptr;
  // A missing or unknown subtype, or a class that is no annotation, is not an error: the plain
  // annotation class below takes the dictionary, and the entries are kept.
  if (!subtype.empty() && PDFTryGetObjectClass(TPDFObjectFamily::ofAnnotation, subtype, objectClass) && objectClass &&
      objectClass->InheritsFrom(TPDFCustomAnnotation::StaticClass()))
    annotation = TPDFRef<TPDFCustomAnnotation>(
        dynamic_cast<TPDFCustomAnnotation*>(repository->CreateObject(objectClass, repository->Parent()).Get()));
  if (!annotation) annotation = TPDFObject::CreateEx<TPDFCustomAnnotation>(repository);
  annotation->SetPage(page);
  annotation->PerformSilently([&] { annotation->Read(dictionary); });
  if (number > 0) annotation->SetNumber(number);
  // Widgets with a number are cached. For other kinds each call makes a new object, so the caller
  // has to keep the one it works with.
  if (annotation->IsWidget() && number > 0) repository->CacheWidget(number, annotation.Get());
  return annotation;
}

void PDFDeletePageAnnotations(const std::vector<TPDFPage*>& pages, TPDFPage* deleted,
                              const std::function<bool(TPDFCustomAnnotation*)>& pointsToPage,
                              const std::function<void(TPDFCustomAnnotation*)>& fileAttachmentKept) {
  for (TPDFPage* page : pages) {
    TPDFAnnotationList* list = page ? page->Annotations() : nullptr;
    if (!list) continue;
    // Runs backwards so that a deletion does not move entries still to be visited: after removing
    // index 2, indexes 1 and 0 are unchanged.
    for (int32_t i = list->Count() - 1; i >= 0; --i) {
      // Holds the annotation while it is taken out of the list.
      TPDFRef<TPDFCustomAnnotation> annotation(list->Items(i));
      const bool onPage = page == deleted;
      const bool fileAttachment = annotation->Subtype() == "FileAttachment";
      // An annotation that points to the deleted page goes from whichever page it is on. On the
      // deleted page itself the rest go too, except file attachments, which are passed to the
      // callback instead.
      if ((pointsToPage && pointsToPage(annotation.Get())) || (onPage && !fileAttachment)) {
        list->Delete(i);
        if (TPDFPageData* data = page->Data()) data->MarkModified();
      } else if (onPage && fileAttachment && fileAttachmentKept) {
        fileAttachmentKept(annotation.Get());
      }
    }
  }
}

TPDFCustomAnnotation* PDFGetWidget(TPDFDocumentRepository* repository, int32_t number, TPDFPage* page) {
  if (!repository || number <= 0 || !PDFIsIntegerValid(number)) return nullptr;
  TPDFDocumentRepository::TLock lock(*repository);
  TPDFObject* cached = nullptr;
  // A cached object that is no annotation gives nullptr; it is not replaced by a new one.
  if (repository->TryGetWidget(number, cached)) return dynamic_cast<TPDFCustomAnnotation*>(cached);
  // A temporary reference lets PDFGetAnnotation do the reading, so both ways to a widget use the
  // same class choice and cache.
  TPDFRef<TPDFReference> reference(new TPDFReference(number, 0));
  TPDFRef<TPDFCustomAnnotation> annotation = PDFGetAnnotation(repository, reference.Get(), page);
  if (!annotation) return nullptr;
  // A terminal field is its widget even when "Subtype" is missing.
  annotation->MarkAsWidget();
  // PDFGetAnnotation caches just what it recognises as a widget. One marked here because its
  // "Subtype" is missing has to be cached now, or the next call would make a second object.
  repository->CacheWidget(number, annotation.Get());
  return annotation.Get();
}

}  // namespace pdf

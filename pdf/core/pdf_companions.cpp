/*
 * Small helpers for reading and writing PDF content: a stack of operands popped by type, the dash
 * pattern of a line, unused resource names and the names of blend modes. Values from a file are
 * taken leniently: a missing or mistyped operand becomes zero, empty or null, a bad dash array
 * becomes the default line style and an unknown blend mode becomes Normal. The typed pops all go
 * through PopAsObject, so they consume the top operand even when its type does not fit. New
 * resource names draw on one counter per TPDFNamedObjectDictionary, whichever kind of dictionary
 * they are checked against.
 */
#include "pdf/core/pdf_companions.h"

#include "pdf/core/pdf_utils.h"

#include <algorithm>

namespace pdf {

// --- TPDFTokenDescription --------------------------------------------------------------

TPDFTokenDescription::TPDFTokenDescription(const QString& description)
    : TPDFTokenDescription(TPDFUtils::StrToByteArray(description)) {}

// The view only borrows the bytes; when the QString constructor delegates here they belong to a
// temporary that is gone once construction ends.
TPDFTokenDescription::TPDFTokenDescription(const std::vector<uint8_t>& sequence)
    : TPDFKeywordMatcher(std::string_view(reinterpret_cast<const char*>(sequence.data()), sequence.size())) {}

// --- TPDFCommandOperandStack ------------------------------------------------------------

void TPDFCommandOperandStack::Push(TPDFBase* object) {
  // A null object is dropped and leaves the depth unchanged.
  if (object) FStack.emplace_back(object);
}

// Depth 0 is the top: with three operands, depth 2 reads index 0, the first one pushed. The stack
// keeps its reference, so the pointer is borrowed.
TPDFBase* TPDFCommandOperandStack::Peek(int32_t depth) const {
  if (depth < 0 || size_t(depth) >= FStack.size()) return nullptr;
  return FStack[FStack.size() - 1 - size_t(depth)].Get();
}

TPDFRef<TPDFBase> TPDFCommandOperandStack::PopAsObject() {
  if (FStack.empty()) return {};
  TPDFRef<TPDFBase> top = std::move(FStack.back());
  FStack.pop_back();
  return top;
}

TPDFRef<TPDFArray> TPDFCommandOperandStack::PopAsArray() { return PDFDynamicCast<TPDFArray>(PopAsObject()); }

// Only a TPDFInteger counts; any other operand is consumed and gives 0. The local reference keeps
// the object alive while its value is read.
int32_t TPDFCommandOperandStack::PopAsInteger() {
  TPDFRef<TPDFBase> top = PopAsObject();
  auto* i = dynamic_cast<TPDFInteger*>(top.Get());
  return i ? i->Value() : 0;
}

// Accepts every TPDFNumericObject, so it is wider than PopAsInteger.
float TPDFCommandOperandStack::PopAsSingle() {
  TPDFRef<TPDFBase> top = PopAsObject();
  auto* n = dynamic_cast<TPDFNumericObject*>(top.Get());
  return n ? float(n->NumberValue()) : 0.0f;
}

// An empty result can mean an empty stack, another type or a string that is really empty.
std::string TPDFCommandOperandStack::PopAsString() {
  TPDFRef<TPDFBase> top = PopAsObject();
  auto* s = dynamic_cast<TPDFString*>(top.Get());
  return s ? s->Value() : std::string();
}

std::vector<uint8_t> TPDFCommandOperandStack::PopAsBytes() {
  const std::string s = PopAsString();
  return {s.begin(), s.end()};
}

// Unlike the pops above, this leaves an operand that is not a TPDFString on the stack, so the
// caller can still read it as something else.
std::string TPDFCommandOperandStack::TryPopLastName() {
  if (FStack.empty()) return {};
  auto* s = dynamic_cast<TPDFString*>(FStack.back().Get());
  if (!s) return {};
  // Copied before the pop, which may release the last reference to the object.
  std::string value = s->Value();
  FStack.pop_back();
  return value;
}

// --- TPDFLineStyle --------------------------------------------------------------------

namespace {
// A null object fails the cast as well and throws.
double NumberOf(const TPDFBase* object) {
  auto* n = dynamic_cast<const TPDFNumericObject*>(object);
  if (!n) throw EPDFInvalidCastException();
  return n->NumberValue();
}
}  // namespace

// A null argument leaves its field at the initial value; one bad element rejects the whole
// pattern.
TPDFLineStyle::TPDFLineStyle(const TPDFBase* pattern, const TPDFBase* phase) {
  if (phase) FPhase = NumberOf(phase);
  if (pattern) {
    auto* a = dynamic_cast<const TPDFArray*>(pattern);
    if (!a) throw EPDFInvalidCastException();
    for (const auto& e : a->ElementList()) FPattern.push_back(NumberOf(e.Get()));
  }
}

// Expects exactly the pair of pattern and phase, such as [[2 1] 0]. Any other count, or null,
// gives the default style, so the result is never null.
TPDFRef<TPDFLineStyle> TPDFLineStyle::Create(const TPDFArray* parameters) {
  if (parameters && parameters->Count() == 2) {
    try {
      return TPDFRef<TPDFLineStyle>(new TPDFLineStyle(parameters->GetElement(0), parameters->GetElement(1)));
    } catch (const EPDFInvalidCastException&) {
      // A dash array from a file with elements that are not numbers draws solid.
    }
  }
  return TPDFRef<TPDFLineStyle>(new TPDFLineStyle);
}

TPDFRef<TPDFArray> TPDFLineStyle::PatternToArray() const {
  TPDFRef<TPDFArray> a(new TPDFArray);
  for (double v : FPattern) a->Add(v);
  return a;
}

// Gives the pair that Create reads, or null for a line that is not dashed.
TPDFRef<TPDFArray> TPDFLineStyle::ToArray() const {
  if (!IsDashed()) return {};
  TPDFRef<TPDFArray> a(new TPDFArray);
  a->Add(PatternToArray().Get());
  a->Add(FPhase);
  return a;
}

// --- TPDFNamedObjectDictionary ---------------------------------------------------------

template <class Contains>
std::string TPDFNamedObjectDictionary::NewName(const Contains& contains) {
  std::string candidate = FPrefix + std::to_string(FNextResourceNumber);
  while (contains(candidate)) {
    candidate = FPrefix + std::to_string(FNextResourceNumber);
    ++FNextResourceNumber;
  }
  // Moves past the number just used, so a second call gives another name even if the first was not
  // yet added to the dictionary.
  ++FNextResourceNumber;
  return candidate;
}

std::string TPDFNamedObjectDictionary::GetNewResourceName(const TPDFStringReferencedObjectDictionary& dictionary) {
  return NewName([&](const std::string& n) { return dictionary.ContainsKey(n); });
}

// Keeps the wanted name if it is free, without touching the counter. If it is taken and the
// counter is 4, the prefix with 4 is tried next and the counter becomes 5. Callers must use the
// returned name.
std::string TPDFNamedObjectDictionary::GetNewResourceName(const TPDFStringReferencedObjectDictionary& dictionary,
                                                          const std::string& name) {
  std::string candidate = name;
  while (dictionary.ContainsKey(candidate)) candidate = FPrefix + std::to_string(FNextResourceNumber++);
  return candidate;
}

std::string TPDFNamedObjectDictionary::GetNewResourceName(const TPDFDictionary& dictionary) {
  return NewName([&](const std::string& n) { return dictionary.Contains(n); });
}

std::string TPDFNamedObjectDictionary::GetNewResourceName(const TPDFDictionary& dictionary, const std::string& name) {
  std::string candidate = name;
  while (dictionary.Contains(candidate)) candidate = FPrefix + std::to_string(FNextResourceNumber++);
  return candidate;
}

// Searches by value, not by key, so it walks the entries until one matches.
bool TPDFNamedObjectDictionary::ContainsValue(int32_t value) const {
  return std::any_of(FDictionary.begin(), FDictionary.end(), [&](const auto& p) { return p.second == value; });
}

// --- TPDFBlendModeDictionary ------------------------------------------------------------

namespace {
// The order must follow TPDFBlendMode, because the index is cast to and from the enum; the bound
// 17 is repeated in both functions below.
const char* const kBlendModes[17] = {"Normal",     "Compatible", "Multiply",   "Screen",    "Overlay",    "Darken",
                                     "Lighten",    "ColorDodge", "ColorBurn",  "HardLight", "SoftLight",  "Difference",
                                     "Exclusion",  "Hue",        "Saturation", "Color",     "Luminosity"};
}

QString TPDFBlendModeDictionary::ToString(TPDFBlendMode value) {
  const int i = int(value);
  return QString::fromLatin1(i >= 0 && i < 17 ? kBlendModes[i] : "Normal");
}

// Matches the exact spelling, case included: "Multiply" gives index 2. On a miss the value is left
// untouched.
bool TPDFBlendModeDictionary::TryGetValue(std::string_view key, TPDFBlendMode& value) {
  for (int i = 0; i < 17; ++i)
    if (key == kBlendModes[i]) {
      value = TPDFBlendMode(i);
      return true;
    }
  return false;
}

TPDFBlendMode TPDFBlendModeDictionary::ToValue(std::string_view name) {
  // Set first because a failed lookup does not write it.
  TPDFBlendMode value = TPDFBlendMode::bmNormal;
  TryGetValue(name, value);
  return value;
}

}  // namespace pdf

/*
 * Reads and runs small PostScript programs such as those in Type 1 fonts, leaving the results in
 * dictionaries and on an operand stack. The interpreter asks the tokenizer for one object at a
 * time: operators run at once, and other objects are pushed as operands for later operators. The
 * running program can reach that same tokenizer through currentfile, so binary data is read from
 * the position where the last token ended. Names are turned into operators while they are read,
 * through a shared factory filled from the table near the end. Tokens, operations, nesting, stack
 * depth and allocation are all counted against TPDFLimits, and passing a limit ends the run with
 * an exception.
 */
#include "fonts/ps_machine.h"

#include "fonts/encodings.h"
#include "pdf/core/pdf_number_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace pdf {

namespace {

// Stands for "not a number" wherever a double has to be returned. It is an ordinary value within
// the int32 range, so a program that computes exactly -2147483647 can't be told apart from it.
constexpr double kInvalidNumber = -2147483647.0;

// Ends the run when a limit is passed or the program can't sensibly go on. As these three helpers
// don't return, callers need no return statement after them.
[[noreturn]] void Abort() { throw EPDFAbortException(); }
[[noreturn]] void InvalidType() { throw EPDFInvalidCastException(); }
[[noreturn]] void RangeError() { throw EPDFException(QStringLiteral("Range check error")); }

bool IsInteger(const TPDFReferencedObject* o) { return dynamic_cast<const TPDFInteger*>(o) != nullptr; }
// The class alone doesn't decide: a TPDFNumericObject whose ObjectType is neither otInteger nor
// otDouble is not a number here. Null gives false, so the callers can pass a failed lookup or an
// empty Pop straight in.
bool IsNumber(const TPDFReferencedObject* o) {
  auto* b = dynamic_cast<const TPDFNumericObject*>(o);
  return b && (b->ObjectType() == otInteger || b->ObjectType() == otDouble);
}
bool IsReal(const TPDFReferencedObject* o) { return IsNumber(o) && !IsInteger(o); }
double NumberOf(const TPDFReferencedObject* o) {
  if (auto* n = dynamic_cast<const TPDFNumericObject*>(o)) return n->NumberValue();
  return kInvalidNumber;
}
// A string or a name (both TPDFString).
const TPDFString* AsString(const TPDFReferencedObject* o) { return dynamic_cast<const TPDFString*>(o); }
// Converting a double outside the int32 range is undefined in C++, so NaN and both ends are
// handled before the cast. 2.9 gives 2, -2.9 gives -2, 3e9 gives 2147483647, and NaN gives the
// invalid marker.
int32_t Truncate32(double v) {
  if (!(v == v)) return int32_t(kInvalidNumber);
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return int32_t(-2147483647 - 1);
  return int32_t(v);
}

}  // namespace

// --- Dictionary ------------------------------------------------------------

TPDFPostScriptDictionary::TPDFPostScriptDictionary(int32_t capacity) {
  // The capacity comes from the program. Clamping keeps a negative value from becoming a huge
  // size_t and a large one from reserving memory up front.
  FItems.reserve(size_t(std::clamp(capacity, 0, 64)));
}

// The result tells whether the key exists, and value is set either way, to null when it doesn't.
// The pointer is borrowed from the entry, so a caller that goes on to change the dictionary must
// hold its own reference.
bool TPDFPostScriptDictionary::TryGetValue(const std::string& key, TPDFReferencedObject*& value) const {
  auto it = FIndex.find(key);
  value = it == FIndex.end() ? nullptr : FItems[it->second].Value.Get();
  return it != FIndex.end();
}

bool TPDFPostScriptDictionary::TryGetIndex(const std::string& key, int32_t& index) const {
  auto it = FIndex.find(key);
  index = it == FIndex.end() ? -1 : int32_t(it->second);
  return it != FIndex.end();
}

bool TPDFPostScriptDictionary::Contains(const TPDFReferencedObject* key) const {
  const TPDFString* s = AsString(key);
  return s && ContainsKey(s->Value());
}

TPDFReferencedObject* TPDFPostScriptDictionary::GetObject(const std::string& key) const {
  TPDFReferencedObject* v = nullptr;
  TryGetValue(key, v);
  return v;
}

bool TPDFPostScriptDictionary::GetBoolean(const std::string& key) const {
  auto* b = dynamic_cast<TPDFBoolean*>(GetObject(key));
  return b && b->Value();
}

// Accepts reals only: an entry stored as TPDFInteger gives defaultValue, just as GetInteger gives
// its default for a real.
double TPDFPostScriptDictionary::GetDouble(const std::string& key, double defaultValue) const {
  TPDFReferencedObject* v = GetObject(key);
  return IsReal(v) ? NumberOf(v) : defaultValue;
}

int32_t TPDFPostScriptDictionary::GetInteger(const std::string& key, int32_t defaultValue) const {
  auto* i = dynamic_cast<TPDFInteger*>(GetObject(key));
  return i ? i->Value() : defaultValue;
}

std::string TPDFPostScriptDictionary::GetString(const std::string& key) const {
  const TPDFString* s = AsString(GetObject(key));
  return s ? s->Value() : std::string();
}

// A missing key or an array of fewer than six elements gives the identity matrix, while a value
// that isn't an array throws. Elements after the sixth are ignored, and one that is not numeric
// becomes the invalid marker rather than an error.
std::array<double, 6> TPDFPostScriptDictionary::GetMatrix(const std::string& key) const {
  std::array<double, 6> m{1, 0, 0, 1, 0, 0};
  TPDFReferencedObject* v = GetObject(key);
  if (!v) return m;
  auto* a = dynamic_cast<TPDFArray*>(v);
  if (!a) InvalidType();
  if (a->Count() < 6) return m;
  for (int i = 0; i < 6; ++i) m[size_t(i)] = NumberOf(a->GetElement(i));
  return m;
}

// Does not look for an existing key. With a duplicate, both entries stay in FItems, but emplace
// leaves FIndex at the first, so lookups keep finding the older value. SetValue is the call that
// replaces.
void TPDFPostScriptDictionary::Add(const std::string& key, TPDFReferencedObject* value) {
  FItems.push_back({key, TPDFRef<TPDFReferencedObject>(value)});
  FIndex.emplace(key, FItems.size() - 1);
}
void TPDFPostScriptDictionary::Add(const std::string& key, const std::string& value) { Add(key, new TPDFString(value)); }
void TPDFPostScriptDictionary::Add(const std::string& key, bool value) { Add(key, new TPDFBoolean(value)); }
void TPDFPostScriptDictionary::Add(const std::string& key, double value) { Add(key, new TPDFDouble(value)); }
void TPDFPostScriptDictionary::Add(const std::string& key, int32_t value) { Add(key, new TPDFInteger(value)); }
void TPDFPostScriptDictionary::Add(const TPDFReferencedObject* key, TPDFReferencedObject* value) {
  // Holds the value for the whole call, so that a newly created object is released when the key is
  // not a string and nothing stores it.
  TPDFRef<TPDFReferencedObject> hold(value);
  if (const TPDFString* s = AsString(key)) Add(s->Value(), value);
}

// Replacing happens in place: the entry keeps its position in FItems, so FIndex stays valid.
void TPDFPostScriptDictionary::SetValue(const std::string& key, TPDFReferencedObject* value) {
  auto it = FIndex.find(key);
  if (it == FIndex.end())
    Add(key, value);
  else
    FItems[it->second].Value.Reset(value);
}

// Erasing moves each later entry down by one, which makes their stored positions stale, so the
// index is rebuilt. If the key had been added twice, the second entry becomes the visible one
// after this.
void TPDFPostScriptDictionary::Remove(const std::string& key) {
  auto it = FIndex.find(key);
  if (it == FIndex.end()) return;
  FItems.erase(FItems.begin() + std::ptrdiff_t(it->second));
  Reindex();
}

void TPDFPostScriptDictionary::Clear() {
  FItems.clear();
  FIndex.clear();
}

// Walks from front to back with emplace, which keeps the rule of Add that the first entry of a key
// wins.
void TPDFPostScriptDictionary::Reindex() {
  FIndex.clear();
  for (size_t i = 0; i < FItems.size(); ++i) FIndex.emplace(FItems[i].Key, i);
}

// --- Stack -----------------------------------------------------------------

void TPDFPostScriptStack::Push(TPDFReferencedObject* object) {
  // The limit is tested before anything changes, so a push that aborts leaves the stack as it was.
  if (FCount >= FMaxCount) Abort();
  // Pop leaves its slot in FList, so the list can be longer than FCount. Such a slot is reused
  // here, and only now does it let go of the object popped earlier.
  if (size_t(FCount) < FList.size())
    FList[size_t(FCount)].Reset(object);
  else
    FList.emplace_back(object);
  ++FCount;
}

// Only lowers the count: the slot still holds its reference, so the returned pointer is good until
// a Push reuses the slot or Clear empties the list. Operators that push or run code afterwards
// therefore wrap the result in a TPDFRef first. An empty stack gives null.
TPDFReferencedObject* TPDFPostScriptStack::Pop() {
  if (FCount == 0) return nullptr;
  --FCount;
  return FList[size_t(FCount)].Get();
}

// Counts from the top, while At counts from the bottom. With three items, PeekAtIndex(0) and At(2)
// are the same object. Both give null outside the live range, even where a popped object still
// sits in FList.
TPDFReferencedObject* TPDFPostScriptStack::PeekAtIndex(int32_t index) const {
  if (index < 0 || index >= FCount) return nullptr;
  return FList[size_t(FCount - 1 - index)].Get();
}

TPDFReferencedObject* TPDFPostScriptStack::At(int32_t index) const {
  if (index < 0 || index >= FCount) return nullptr;
  return FList[size_t(index)].Get();
}

// An empty stack and a PDF object that is not a number both give the invalid marker. An object
// outside the TPDFBase classes, such as the file parser, throws instead.
double TPDFPostScriptStack::PopAsDouble() {
  TPDFReferencedObject* o = Pop();
  if (!o) return kInvalidNumber;
  if (IsNumber(o)) return NumberOf(o);
  if (dynamic_cast<TPDFBase*>(o)) return kInvalidNumber;
  InvalidType();
}

// With fewer than two operands this does nothing, and exch relies on that, as it makes no check of
// its own.
void TPDFPostScriptStack::Exchange() {
  if (FCount > 1) std::swap(FList[size_t(FCount - 1)], FList[size_t(FCount - 2)]);
}

// Clears the list as well as the count, which also releases objects that were popped but still sat
// in their slots.
void TPDFPostScriptStack::Clear() {
  FList.clear();
  FCount = 0;
}

// --- Factory ---------------------------------------------------------------

bool TPDFPostScriptOperatorFactory::RegisterOperator(const std::string& name, TCreate create) {
  // Returns false and keeps the earlier function when the name is already taken.
  return FClasses.emplace(name, std::move(create)).second;
}

// Makes a new operator object on each call. Null means an unknown name, which MakeExecutable takes
// as a sign to fall back to a dictionary lookup operator.
TPDFPostScriptOperator* TPDFPostScriptOperatorFactory::Create(const std::string& name) const {
  auto it = FClasses.find(name);
  return it == FClasses.end() ? nullptr : it->second();
}

// --- Tokenizer -------------------------------------------------------------

TPDFPostScriptContainerTracker::~TPDFPostScriptContainerTracker() {
  // Programs can store a container inside itself, and such a cycle would keep its reference counts
  // above zero for good. Emptying the containers breaks the cycles. It also empties those still
  // referenced from elsewhere, so whatever must outlive the last owner of the tracker has to be
  // copied out before.
  for (const TPDFRef<TPDFReferencedObject>& item : FItems) {
    if (auto* d = dynamic_cast<TPDFPostScriptDictionary*>(item.Get()))
      d->Clear();
    else if (auto* a = dynamic_cast<TPDFArray*>(item.Get()))
      a->Clear();
  }
}

// The start position is clamped against FData, because data has already been moved from, so FData
// has to be declared before FPosition in the class. A null factory means the shared one, and a
// null tracker means that arrays and procedures are not registered for cycle breaking.
TPDFPostScriptFileParser::TPDFPostScriptFileParser(std::vector<uint8_t> data, int64_t position,
                                                   const TPDFPostScriptOperatorFactory* factory,
                                                   const TPDFLimits& limits,
                                                   std::shared_ptr<TPDFPostScriptContainerTracker> tracker)
    : FData(std::move(data)),
      FPosition(std::clamp<int64_t>(position, 0, int64_t(FData.size()))),
      FFactory(factory ? factory : &PDFPostScriptOperatorFactory()),
      FLimits(limits),
      FTracker(std::move(tracker)) {}

// Stops at the first null object, which is either the end of the data or a stray closing bracket:
// "1 2 } 3" yields just 1 and 2.
TPDFReferencedObjects TPDFPostScriptFileParser::ReadObjects() {
  TPDFReferencedObjects list;
  while (TPDFRef<TPDFReferencedObject> o = ReadNextObject()) list.Add(std::move(o));
  return list;
}

TPDFRef<TPDFReferencedObject> TPDFPostScriptFileParser::ReadNextObject() { return ReadObject(0, true); }

std::string TPDFPostScriptFileParser::ReadRegular() {
  std::string s;
  while (FPosition < int64_t(FData.size())) {
    const uint8_t c = FData[size_t(FPosition)];
    // The character that ends the token is left unread, so ReadObject sees it next and can act on
    // it.
    if (IsWhiteSpace(c) || IsDelimiter(c)) break;
    s += char(c);
    ++FPosition;
    // A ">" that gets past the test above belongs to the token and also ends it, so text right
    // behind it starts a new token.
    if (c == '>') break;
  }
  return s;
}

std::string TPDFPostScriptFileParser::ReadLiteralString() {
  // FPosition stands after "(".
  std::string s;
  // Counts the open parentheses, with the one already read as the first. In "(a(b)c)" the depth
  // goes 1, 2, 1, 0 and the result is "a(b)c": inner pairs are kept and the outer pair is dropped.
  int32_t depth = 1;
  const int64_t n = int64_t(FData.size());
  while (FPosition < n) {
    uint8_t c = FData[size_t(FPosition++)];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return s;
    } else if (c == '\\') {
      // A backslash as the last byte leaves the loop and ends as an unterminated string.
      if (FPosition >= n) break;
      c = FData[size_t(FPosition++)];
      // Each case ends in continue, which goes on with the while loop and so skips the append
      // after the switch. A break here would add the character a second time.
      switch (c) {
        case 'n': s += '\n'; continue;
        case 'r': s += '\r'; continue;
        case 't': s += '\t'; continue;
        case 'b': s += '\b'; continue;
        case 'f': s += '\f'; continue;
        // A backslash before a line end joins the lines and adds nothing. CR LF counts as one line
        // end, so the LF is skipped too.
        case '\r':
          if (FPosition < n && FData[size_t(FPosition)] == '\n') ++FPosition;
          continue;
        case '\n': continue;
        default:
          // One to three octal digits form a byte: \101 is 1*64 + 0*8 + 1 = 65, the letter A. Of
          // larger values only the low eight bits stay, so \777 (511) becomes 255.
          if (c >= '0' && c <= '7') {
            int v = c - '0';
            for (int k = 0; k < 2 && FPosition < n && FData[size_t(FPosition)] >= '0' && FData[size_t(FPosition)] <= '7';
                 ++k)
              v = v * 8 + (FData[size_t(FPosition++)] - '0');
            s += char(v & 255);
            continue;
          }
          s += char(c);
          continue;
      }
    }
    s += char(c);
  }
  // An unterminated string is a malformed program.
  Abort();
}

// A number from the start of a token. `used` is how much of the token it took;
// nullptr when the token is not a number.
TPDFRef<TPDFBase> TPDFPostScriptFileParser::ParseNumberToken(const std::string& t, size_t& used) const {
  used = 0;
  if (t.empty()) return {};
  const char c0 = t[0];
  if (!(c0 == '+' || c0 == '-' || c0 == '.' || (c0 >= '0' && c0 <= '9'))) return {};
  if (t.size() >= 2 && c0 == '-' && t[1] == '|') return {};
  size_t i = 0;
  bool negative = false;
  // Reads the sign and steps over it in one go. The comparison uses the character before i moves
  // on.
  if (t[i] == '+' || t[i] == '-') negative = t[i++] == '-';
  const size_t digitsStart = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  const size_t intDigits = i - digitsStart;
  // Radix number: base#digits.
  if (intDigits > 0 && !negative && digitsStart == 0 && i < t.size() && t[i] == '#') {
    int64_t base = 0;
    // Stops growing at 1000, so a long row of digits can't overflow. Bases that large are turned
    // down by digit() anyway.
    for (size_t k = 0; k < i && base < 1000; ++k) base = base * 10 + (t[k] - '0');
    ++i;
    uint32_t value = 0;
    // Gives -1 for a character that isn't a digit in this base, and for each character when the
    // base is not 2, 8 or 16.
    auto digit = [&](char ch) -> int {
      int d = -1;
      if (ch >= '0' && ch <= '9') d = ch - '0';
      else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
      else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
      if (base != 2 && base != 8 && base != 16) return -1;
      return d >= 0 && d < base ? d : -1;
    };
    while (i < t.size()) {
      const int d = digit(t[i]);
      if (d < 0) break;
      // Unsigned arithmetic wraps at 32 bits by definition, and the bits are then taken as signed:
      // 16#FF gives 255 and 16#FFFFFFFF gives -1.
      value = value * uint32_t(base) + uint32_t(d);
      ++i;
    }
    // May be less than the token length. In "8#19" the 9 is not octal, so the value is 1 with
    // three characters used, and ReadObject keeps the "9" for its next call. Decimal numbers take
    // the whole token or nothing.
    used = i;
    return TPDFRef<TPDFBase>(new TPDFInteger(int32_t(value)));
  }
  bool real = false;
  size_t fracDigits = 0;
  // A comma is read as a decimal point too and is replaced before the conversion, so "1,5" is 1.5.
  // The point alone makes the number real: "4." is a real, "4" an integer.
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    real = true;
    ++i;
    const size_t f = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    fracDigits = i - f;
  }
  // Without a digit on either side of the point, tokens such as "-", "+" and "." are names.
  if (intDigits == 0 && fracDigits == 0) return {};
  if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
    size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    const size_t e = j;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
    // The exponent counts only when it has digits. For "1e", i stays at the "e", and the length
    // test below makes the token a name.
    if (j > e) {
      real = true;
      i = j;
    }
  }
  if (i != t.size()) return {};  // "12abc" is a name
  used = i;
  std::string text = t.substr(0, i);
  std::replace(text.begin(), text.end(), ',', '.');
  if (!real) {
    // Integers beyond 32 bits become reals, as in PostScript.
    errno = 0;
    // strtoll reports overflow only through errno and doesn't reset it on success, hence the zero
    // before the call. 2147483647 stays an integer, while 2147483648 fails the range test and goes
    // on to the real conversion.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == 0 && v >= INT32_MIN && v <= INT32_MAX) return TPDFRef<TPDFBase>(new TPDFInteger(int32_t(v)));
  }
  // Locale-free: strtod would stop at the "." under a German locale.
  double value = 0;
  if (!PDFParseDouble(text, value)) {
    // Beyond the range of a double: the largest of its sign.
    value = text[0] == '-' ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    const size_t e = text.find_first_of("eE");
    // A minus behind the exponent letter means the number was too small, not too large: "1e-999"
    // gives 0, while "-1e999" gives the lowest finite double.
    if (e != std::string::npos && text.find('-', e) != std::string::npos) value = 0;  // too small
  }
  return TPDFRef<TPDFBase>(new TPDFDouble(value));
}

// Binds a name at the time it is read. The three constants come first, then the registered
// operators, then a lookup operator for the rest. A dictionary entry with the name of a registered
// operator is therefore not consulted here, which is why RD and its relatives search the
// dictionaries themselves. With resolve false, as inside "[ ]", the name stays a plain object and
// does not run.
TPDFRef<TPDFReferencedObject> TPDFPostScriptFileParser::MakeExecutable(const std::string& name, bool resolve) const {
  if (name == "true") return TPDFRef<TPDFReferencedObject>(new TPDFBoolean(true));
  if (name == "false") return TPDFRef<TPDFReferencedObject>(new TPDFBoolean(false));
  if (name == "null") return TPDFRef<TPDFReferencedObject>(new TPDFNull());
  if (!resolve) return TPDFRef<TPDFReferencedObject>(new TPDFPostScriptOperatorName(name));
  if (TPDFPostScriptOperator* op = FFactory->Create(name)) return TPDFRef<TPDFReferencedObject>(op);
  return TPDFRef<TPDFReferencedObject>(new TPDFPostScriptGetDictionaryElementOperator(name));
}

TPDFRef<TPDFReferencedObject> TPDFPostScriptFileParser::ReadObject(int32_t depth, bool resolve) {
  // Counts each call, including those that yield comments, leftovers or nothing, so the work on
  // one input is bounded.
  if (++FTokens > FLimits.MaxPostScriptTokens) Abort();
  // The remainder of a token that was only partly a number comes before any new input. It is moved
  // out first, because parsing it can leave another remainder.
  if (!FPending.empty()) {
    std::string token = std::move(FPending);
    FPending.clear();
    size_t used = 0;
    if (TPDFRef<TPDFBase> n = ParseNumberToken(token, used)) {
      if (used < token.size()) FPending = token.substr(used);
      return TPDFRef<TPDFReferencedObject>(n.Get());
    }
    return MakeExecutable(token, resolve);
  }
  const int64_t n = int64_t(FData.size());
  while (FPosition < n && IsWhiteSpace(FData[size_t(FPosition)])) ++FPosition;
  // An empty result means the end of the data here, but closing brackets return the same. Callers
  // that must tell the two apart compare the position with the data size.
  if (FPosition >= n) return {};
  const uint8_t c = FData[size_t(FPosition)];
  switch (c) {
    case '%': {
      ++FPosition;
      std::string text;
      while (FPosition < n && FData[size_t(FPosition)] != '\r' && FData[size_t(FPosition)] != '\n')
        text += char(FData[size_t(FPosition++)]);
      // Takes CR, LF or the pair CR LF as one line end.
      if (FPosition < n && FData[size_t(FPosition)] == '\r') ++FPosition;
      if (FPosition < n && FData[size_t(FPosition)] == '\n') ++FPosition;
      return TPDFRef<TPDFReferencedObject>(new TPDFPostScriptComment(std::move(text)));
    }
    case '(': {
      ++FPosition;
      return TPDFRef<TPDFReferencedObject>(new TPDFPostScriptString(ReadLiteralString()));
    }
    case '/': {
      ++FPosition;
      if (FPosition < n && FData[size_t(FPosition)] == '/') ++FPosition;  // immediately evaluated name: same here
      return TPDFRef<TPDFReferencedObject>(new TPDFName(ReadRegular()));
    }
    case '[': {
      ++FPosition;
      // Arrays and procedures are read by recursion, so this limit also bounds the use of the
      // native stack.
      if (depth + 1 > FLimits.MaxPostScriptProcedureDepth) Abort();
      TPDFRef<TPDFArray> array(new TPDFArray());
      if (FTracker) FTracker->Track(array.Get());
      for (;;) {
        while (FPosition < n && IsWhiteSpace(FData[size_t(FPosition)])) ++FPosition;
        if (FPosition >= n) break;
        // The closing bracket is consumed here rather than by the nested ReadObject, whose empty
        // result for "]" would look the same as the end of the data.
        if (FData[size_t(FPosition)] == ']') {
          ++FPosition;
          break;
        }
        // Passing false keeps names inside the brackets as data. Procedures pass true, since their
        // contents are meant to run later.
        TPDFRef<TPDFReferencedObject> e = ReadObject(depth + 1, false);
        if (!e) break;
        if (dynamic_cast<TPDFPostScriptComment*>(e.Get())) continue;
        auto* b = dynamic_cast<TPDFBase*>(e.Get());
        if (!b) break;
        array->Add(b);
      }
      return TPDFRef<TPDFReferencedObject>(array.Get());
    }
    case '{': {
      ++FPosition;
      if (depth + 1 > FLimits.MaxPostScriptProcedureDepth) Abort();
      TPDFRef<TPDFArray> array(new TPDFPostScriptProcedure());
      if (FTracker) FTracker->Track(array.Get());
      for (;;) {
        TPDFRef<TPDFReferencedObject> e = ReadObject(depth + 1, true);
        if (!e) break;
        if (auto* b = dynamic_cast<TPDFBase*>(e.Get())) array->Add(b);
      }
      // The inner reading stopped at "}" (which set Closed) or the end of the data.
      FClosed = false;
      return TPDFRef<TPDFReferencedObject>(array.Get());
    }
    case '}':
      ++FPosition;
      FClosed = true;
      return {};
    case ')':
    case ']':
      // The bracket must be consumed although it yields nothing. Otherwise the interpreter's loop,
      // which carries on after an empty result, would meet the same byte forever.
      ++FPosition;
      return {};
    default: break;
  }
  std::string token = ReadRegular();
  if (token.empty()) {
    ++FPosition;  // cannot happen: every other byte is regular; guard anyway
    return {};
  }
  size_t used = 0;
  if (TPDFRef<TPDFBase> number = ParseNumberToken(token, used)) {
    if (used < token.size()) FPending = token.substr(used);
    return TPDFRef<TPDFReferencedObject>(number.Get());
  }
  return MakeExecutable(token, resolve);
}

std::vector<uint8_t> TPDFPostScriptFileParser::ReadString(int32_t count) {
  const int64_t n = int64_t(FData.size());
  // Skips the single separator between the operator that started the read and the binary data.
  // Skipping more would be wrong, as the data itself may begin with a byte that looks like white
  // space.
  if (FPosition < n && IsWhiteSpace(FData[size_t(FPosition)])) ++FPosition;
  // Limits the count to the bytes that are left, and a negative count to zero, so the iterators
  // below stay within FData. A short result is how readstring notices the end of the data.
  const int64_t take = std::clamp<int64_t>(std::min<int64_t>(count, n - FPosition), 0, n);
  std::vector<uint8_t> out(FData.begin() + FPosition, FData.begin() + FPosition + take);
  FPosition = std::min<int64_t>(n, FPosition + std::max(count, 0));
  return out;
}

// --- Interpreter -----------------------------------------------------------

TPDFPostScriptInterpreter::TPDFPostScriptInterpreter(const TPDFLimits& limits)
    : FLimits(limits),
      FTracker(std::make_shared<TPDFPostScriptContainerTracker>()),
      FDictionaryStack(limits.MaxPostScriptDictionaryStack),
      FFontDirectory(new TPDFPostScriptDictionary()),
      FSystemDictionary(new TPDFPostScriptDictionary()),
      FUserDictionary(new TPDFPostScriptDictionary()),
      FStack(limits.MaxPostScriptOperandStack) {}

// The parser and the stacks let go of their objects first. The three built-in dictionaries are not
// registered with the tracker in the constructor, so they are emptied by hand; containers that the
// program made are left to the tracker.
TPDFPostScriptInterpreter::~TPDFPostScriptInterpreter() {
  FParser.Reset();
  FStack.Clear();
  FDictionaryStack.Clear();
  // Dictionaries may hold one another (or themselves): empty them.
  FFontDirectory->Clear();
  FSystemDictionary->Clear();
  FUserDictionary->Clear();
}

void TPDFPostScriptInterpreter::Allocate(int64_t elements) {
  // Adds to a running total that releasing an object does not lower. Each request costs at least
  // one, so a loop creating empty arrays reaches the limit as well.
  FAllocated += std::max<int64_t>(elements, 1);
  if (FAllocated > FLimits.MaxPostScriptAllocated) Abort();
}

void TPDFPostScriptInterpreter::CountOperation() {
  // Called for each operator run and each round of "for", so a loop with an empty body is bounded
  // too.
  if (++FOperations > FLimits.MaxPostScriptOperations) Abort();
}

void TPDFPostScriptInterpreter::ExecuteObject(TPDFReferencedObject* object) {
  // Running and pushing are the only two outcomes. A procedure is an array and not an operator, so
  // it is pushed and waits for if, for, exec or another operator to run it.
  if (auto* op = dynamic_cast<TPDFPostScriptOperator*>(object)) {
    CountOperation();
    // Keeps the operator alive until it returns, even if what it does drops the last other
    // reference to it.
    TPDFRef<TPDFReferencedObject> hold(object);
    op->Execute(*this);
  } else {
    FStack.Push(object);
  }
}

void TPDFPostScriptInterpreter::Execute(const TPDFReferencedObjects& objects) {
  for (const TPDFRef<TPDFReferencedObject>& o : objects)
    if (o) ExecuteObject(o.Get());
}

void TPDFPostScriptInterpreter::Execute(const TPDFArray& procedure) {
  // Procedures can call themselves, and each level uses native stack. The test stands before the
  // increment, so an abort here leaves the depth unchanged.
  if (FExecDepth >= FLimits.MaxPostScriptExecDepth) Abort();
  ++FExecDepth;
  // Lowers the depth on each way out, including an exception thrown from inside the procedure.
  struct TLeave {
    int32_t& depth;
    ~TLeave() { --depth; }
  } leave{FExecDepth};
  // Runs a copy of the element list. The procedure may change its own array with put while it
  // runs, and the copy keeps both the order and the objects of this run intact.
  TPDFReferencedObjects list;
  list.Reserve(procedure.Count());
  for (int32_t i = 0; i < procedure.Count(); ++i)
    if (TPDFBase* e = procedure.GetElement(i)) list.Add(e);
  Execute(list);
}

void TPDFPostScriptInterpreter::Execute(std::vector<uint8_t> data) {
  TPDFRef<TPDFPostScriptFileParser> parser(
      new TPDFPostScriptFileParser(std::move(data), 0, nullptr, FLimits, FTracker));
  // Makes this parser the one that currentfile hands out. The loop and readstring then share one
  // position, so the loop continues behind the bytes an operator has taken.
  SetParser(parser.Get());
  // Tested between objects, so the operator that closes the file still finishes, and the text
  // behind it is not read.
  while (!FFileIsClosed) {
    TPDFRef<TPDFReferencedObject> o = parser->ReadNextObject();
    if (!o) {
      // A stray "}" or ")" stops the tokenizer's list but not a streaming run.
      if (parser->Position() >= int64_t(parser->Data().size())) break;
      continue;
    }
    ExecuteObject(o.Get());
  }
}

// --- Operators -------------------------------------------------------------

namespace {

using TOperatorFunction = void (*)(TPDFPostScriptInterpreter&);

// Adapts a plain function to the operator interface. The name is kept as a bare pointer, so it has
// to be a string that outlives the object, as the literals in kOperators do.
class TPDFPostScriptFunctionOperator : public TPDFPostScriptOperator {
 public:
  TPDFPostScriptFunctionOperator(const char* name, TOperatorFunction function) : FName(name), FFunction(function) {}
  std::string GetName() const override { return FName; }
  void Execute(TPDFPostScriptInterpreter& interpreter) override { FFunction(interpreter); }

 private:
  const char* FName;
  TOperatorFunction FFunction;
};

// Operands needed on the stack, else the run ends.
void Need(TPDFPostScriptInterpreter& in, int32_t count) {
  if (in.Stack().Count() < count) Abort();
}

// The local reference owns the new number while it is pushed, so the object is released if Push
// aborts on a full stack. The other push helpers work the same way.
void PushReal(TPDFPostScriptInterpreter& in, double v) {
  TPDFRef<TPDFReferencedObject> o(new TPDFDouble(v));
  in.Stack().Push(o.Get());
}
void PushNumeric(TPDFPostScriptInterpreter& in, double v) {
  TPDFRef<TPDFReferencedObject> o(new TPDFNumericObject(v));
  in.Stack().Push(o.Get());
}
void PushInteger(TPDFPostScriptInterpreter& in, int32_t v) {
  TPDFRef<TPDFReferencedObject> o(new TPDFInteger(v));
  in.Stack().Push(o.Get());
}
void PushBoolean(TPDFPostScriptInterpreter& in, bool v) {
  TPDFRef<TPDFReferencedObject> o(new TPDFBoolean(v));
  in.Stack().Push(o.Get());
}
void PushObject(TPDFPostScriptInterpreter& in, TPDFReferencedObject* o) {
  TPDFRef<TPDFReferencedObject> hold(o);
  in.Stack().Push(o);
}

// Reads a number operand; non-numbers that are PDF objects count as the
// invalid marker, other objects end the run.
double NumberOperand(TPDFReferencedObject* o) {
  // A null operand matches neither test and throws, so the operators calling this check the stack
  // with Need first.
  if (IsNumber(o)) return NumberOf(o);
  if (dynamic_cast<TPDFBase*>(o)) return kInvalidNumber;
  InvalidType();
}

void OpAbs(TPDFPostScriptInterpreter& in) {
  Need(in, 1);
  TPDFRef<TPDFReferencedObject> x(in.Stack().Pop());
  const double v = NumberOperand(x.Get());
  if (IsInteger(x.Get()) && v == kInvalidNumber)
    PushReal(in, v);
  else
    PushReal(in, std::fabs(v));
}

void OpAdd(TPDFPostScriptInterpreter& in) {
  Need(in, 2);
  // Variables in one declaration are initialised from left to right, so b is the top of the stack
  // and a the operand below. The other operators depend on this order too.
  TPDFRef<TPDFReferencedObject> b(in.Stack().Pop()), a(in.Stack().Pop());
  if (IsInteger(a.Get()) && IsInteger(b.Get())) {
    // Adds as unsigned, because signed overflow is undefined: 2147483647 plus 1 wraps to
    // -2147483648. The sum is pushed as a real even for two integers, whereas OpSub pushes an
    // integer.
    const uint32_t s = uint32_t(static_cast<TPDFInteger*>(a.Get())->Value()) +
                       uint32_t(static_cast<TPDFInteger*>(b.Get())->Value());
    PushReal(in, double(int32_t(s)));
    return;
  }
  PushReal(in, NumberOperand(a.Get()) + NumberOperand(b.Get()));
}

void OpSub(TPDFPostScriptInterpreter& in) {
  Need(in, 2);
  TPDFRef<TPDFReferencedObject> b(in.Stack().Pop()), a(in.Stack().Pop());
  if (IsInteger(a.Get()) && IsInteger(b.Get())) {
    const uint32_t s = uint32_t(static_cast<TPDFInteger*>(a.Get())->Value()) -
                       uint32_t(static_cast<TPDFInteger*>(b.Get())->Value());
    PushInteger(in, int32_t(s));
    return;
  }
  PushReal(in, NumberOperand(a.Get()) - NumberOperand(b.Get()));
}

void OpMul(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> b(in.Stack().Pop()), a(in.Stack().Pop());
  // There is no Need here: a missing operand pops as null, which is not a number. Whatever was
  // popped is gone and no result is pushed. OpDiv and OpExp do the same.
  if (!IsNumber(a.Get()) || !IsNumber(b.Get())) return;
  PushNumeric(in, NumberOf(a.Get()) * NumberOf(b.Get()));
}

void OpDiv(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> b(in.Stack().Pop()), a(in.Stack().Pop());
  if (!IsNumber(a.Get()) || !IsNumber(b.Get())) return;
  const double d = NumberOf(b.Get());
  // Tested after the types, so only a numeric zero throws. Negative zero compares equal to 0 and
  // is caught as well.
  if (d == 0) throw EPDFException(QStringLiteral("Division by zero"));
  PushNumeric(in, NumberOf(a.Get()) / d);
}

void OpExp(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> b(in.Stack().Pop()), a(in.Stack().Pop());
  if (!IsNumber(a.Get()) || !IsNumber(b.Get())) return;
  const double r = std::pow(NumberOf(a.Get()), NumberOf(b.Get()));
  // An overflow or an undefined power, such as a negative base with a fractional exponent, pushes
  // nothing. 2 3 exp gives 8.
  if (std::isfinite(r)) PushReal(in, r);
}

void OpCvr(TPDFPostScriptInterpreter& in) {
  Need(in, 1);
  TPDFRef<TPDFReferencedObject> x(in.Stack().Pop());
  PushReal(in, NumberOperand(x.Get()));
}

void OpCvi(TPDFPostScriptInterpreter& in) {
  Need(in, 1);
  TPDFRef<TPDFReferencedObject> x(in.Stack().Pop());
  double v = kInvalidNumber;
  if (IsInteger(x.Get()))
    v = NumberOf(x.Get());
  else if (IsNumber(x.Get()))
    v = std::trunc(NumberOf(x.Get()));
  PushReal(in, v);
}

// Applies no matrix: the two distances return in the same order and unchanged, except that they
// are now reals.
void OpDTransform(TPDFPostScriptInterpreter& in) {
  Need(in, 2);
  TPDFRef<TPDFReferencedObject> b(in.Stack().Pop()), a(in.Stack().Pop());
  const double x = NumberOperand(a.Get()), y = NumberOperand(b.Get());
  PushReal(in, x);
  PushReal(in, y);
}

// Logical for booleans and bitwise for integers, so 5 gives -6. An operand of another type is used
// up without a result.
void OpNot(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> x(in.Stack().Pop());
  if (auto* b = dynamic_cast<TPDFBoolean*>(x.Get()))
    PushBoolean(in, !b->Value());
  else if (auto* i = dynamic_cast<TPDFInteger*>(x.Get()))
    PushInteger(in, ~i->Value());
}

// Kind picks the comparison and must agree with the table: 0 is ge, 1 is gt, 2 is le and the rest
// is lt. For "3 5 lt" b is 5 and a is 3, which gives true.
template <int Kind>
void OpCompare(TPDFPostScriptInterpreter& in) {
  Need(in, 2);
  const double b = in.Stack().PopAsDouble();
  const double a = in.Stack().PopAsDouble();
  bool r = false;
  switch (Kind) {
    case 0: r = a >= b; break;
    case 1: r = a > b; break;
    case 2: r = a <= b; break;
    default: r = a < b; break;
  }
  PushBoolean(in, r);
}

void OpIf(TPDFPostScriptInterpreter& in) {
  Need(in, 2);
  TPDFRef<TPDFReferencedObject> proc(in.Stack().Pop()), cond(in.Stack().Pop());
  auto* b = dynamic_cast<TPDFBoolean*>(cond.Get());
  auto* p = dynamic_cast<TPDFArray*>(proc.Get());
  // Operands of the wrong type count like a false condition: they have been popped and nothing
  // runs.
  if (b && p && b->Value()) in.Execute(*p);
}

void OpIfElse(TPDFPostScriptInterpreter& in) {
  // The procedure for false was pushed last, so it comes off first. If one of the three is missing
  // or has the wrong type, neither procedure runs.
  TPDFRef<TPDFReferencedObject> p2(in.Stack().Pop()), p1(in.Stack().Pop()), cond(in.Stack().Pop());
  auto* b = dynamic_cast<TPDFBoolean*>(cond.Get());
  auto* a1 = dynamic_cast<TPDFArray*>(p1.Get());
  auto* a2 = dynamic_cast<TPDFArray*>(p2.Get());
  if (!b || !a1 || !a2) return;
  in.Execute(b->Value() ? *a1 : *a2);
}

void OpFor(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> proc(in.Stack().Pop());
  auto* p = dynamic_cast<TPDFArray*>(proc.Get());
  if (!p) return;
  Need(in, 3);
  // The program pushes start, increment and limit, so they come off in reverse. "0 1 3 {...} for"
  // runs with 0, 1, 2 and 3, as the limit is included.
  TPDFRef<TPDFReferencedObject> limitObject(in.Stack().Pop()), incObject(in.Stack().Pop()),
      initObject(in.Stack().Pop());
  if (!IsNumber(limitObject.Get()) || !IsNumber(incObject.Get()) || !IsNumber(initObject.Get())) InvalidType();
  // A single real among the three makes the control value real in each round. Otherwise it is
  // pushed as an integer, which integer-only operators such as put need for an index.
  const bool reals = !IsInteger(limitObject.Get()) || !IsInteger(incObject.Get()) || !IsInteger(initObject.Get());
  const double limit = NumberOf(limitObject.Get()), inc = NumberOf(incObject.Get());
  double control = NumberOf(initObject.Get());
  // A zero increment would never reach the limit, and infinite or NaN values can't be stepped, so
  // the body doesn't run at all.
  if (inc == 0 || !std::isfinite(inc) || !std::isfinite(control)) return;
  // The sign of the increment decides the direction: 5 -2 0 gives 5, 3 and 1.
  while (inc > 0 ? control <= limit : control >= limit) {
    in.CountOperation();
    if (reals)
      PushReal(in, control);
    else
      PushInteger(in, Truncate32(control));
    in.Execute(*p);
    const double next = control + inc;
    if (next == control) Abort();  // an increment too small to move: would never end
    control = next;
  }
}

void OpExec(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> proc(in.Stack().Pop());
  if (auto* p = dynamic_cast<TPDFArray*>(proc.Get())) in.Execute(*p);
}

void OpPop(TPDFPostScriptInterpreter& in) { in.Stack().Pop(); }

void OpDup(TPDFPostScriptInterpreter& in) {
  Need(in, 1);
  // Pushes the same object and not a copy. After dup, a put through one of the two operands is
  // visible through the other.
  in.Stack().Push(in.Stack().Peek());
}

void OpExch(TPDFPostScriptInterpreter& in) { in.Stack().Exchange(); }

void OpCopy(TPDFPostScriptInterpreter& in) {
  auto* n = dynamic_cast<TPDFInteger*>(in.Stack().Peek());
  if (!n) {
    in.Stack().Pop();
    return;
  }
  // The value is read before the pop, since n is only a borrowed pointer.
  const int32_t count = n->Value();
  in.Stack().Pop();
  if (count < 0) RangeError();
  Need(in, count);
  // Checks the room for all copies beforehand, so the stack is never left with only some of them.
  if (int64_t(in.Stack().Count()) + count > in.Limits().MaxPostScriptOperandStack) Abort();
  // With a b c on the stack and a count of 2, base is 3 - 2 = 1, so b and c are pushed again.
  // Indexes from the bottom don't shift while the stack grows; indexes from the top would.
  const int32_t base = in.Stack().Count() - count;
  for (int32_t i = 0; i < count; ++i) in.Stack().Push(in.Stack().At(base + i));
}

void OpIndex(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> n(in.Stack().Pop());
  if (!IsNumber(n.Get())) Abort();
  const double v = NumberOf(n.Get());
  // The index itself is already popped, so the count covers the remaining operands only. Index 0
  // repeats the top one.
  if (v < 0 || v >= in.Stack().Count()) Abort();
  in.Stack().Push(in.Stack().PeekAtIndex(int32_t(v)));
}

void OpRoll(TPDFPostScriptInterpreter& in) {
  Need(in, 2);
  TPDFRef<TPDFReferencedObject> jObject(in.Stack().Pop()), nObject(in.Stack().Pop());
  const int32_t j = Truncate32(NumberOperand(jObject.Get()));
  const int32_t n = Truncate32(NumberOperand(nObject.Get()));
  if (n <= 0) return;
  Need(in, n);
  // The references are needed here: pushing reuses the slots of the popped objects, which could
  // otherwise free an object before its turn.
  std::vector<TPDFRef<TPDFReferencedObject>> list;
  list.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) list.emplace_back(in.Stack().Pop());
  // The list runs from the top down, and k is the entry that ends up lowest. For "a b c 3 1 roll"
  // the list is c b a and k = 1 + 3 - 1 = 3, which wraps to 0. Walking k downwards then pushes c,
  // a, b. With j = -1, k is 1 and the result is b c a.
  int32_t k = (j % n) + n - 1;
  // One subtraction is enough: j % n lies between -(n-1) and n-1, so k is between 0 and 2n-2.
  if (k >= n) k -= n;
  for (int32_t i = 0; i < n; ++i) {
    in.Stack().Push(list[size_t(k)].Get());
    if (--k < 0) k = n - 1;
  }
}

void OpMark(TPDFPostScriptInterpreter& in) { PushObject(in, new TPDFPostScriptMark()); }

int32_t SizeOperand(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> n(in.Stack().Pop());
  const double v = NumberOperand(n.Get());
  // The invalid marker is negative, so an operand that is not a number ends here too.
  if (v < 0 || v > in.Limits().MaxPostScriptCompositeSize) Abort();
  return int32_t(v);
}

void OpArray(TPDFPostScriptInterpreter& in) {
  Need(in, 1);
  const int32_t n = SizeOperand(in);
  // Charged before the array is built, so a request over the budget aborts without creating the
  // elements.
  in.Allocate(n);
  TPDFRef<TPDFArray> a(new TPDFArray());
  // Registered because put can later store the array inside itself or in another container that
  // leads back to it.
  in.Track(a.Get());
  a->ElementList().Reserve(n);
  for (int32_t i = 0; i < n; ++i) a->Add(new TPDFInteger(0));
  PushObject(in, a.Get());
}

void OpString(TPDFPostScriptInterpreter& in) {
  Need(in, 1);
  const int32_t n = SizeOperand(in);
  // Eight characters cost one element, and Allocate rounds a string shorter than eight up to one.
  in.Allocate(n / 8);
  PushObject(in, new TPDFString(std::string(size_t(n), '\0')));
}

void OpDict(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> n(in.Stack().Pop());
  if (!IsNumber(n.Get())) return;
  // A flat charge, as the requested capacity says nothing about how many entries will follow.
  in.Allocate(16);
  // The capacity is a hint only; dictionaries grow as entries come.
  TPDFRef<TPDFPostScriptDictionary> d(new TPDFPostScriptDictionary(int32_t(std::clamp(NumberOf(n.Get()), 0.0, 64.0))));
  in.Track(d.Get());
  in.Stack().Push(d.Get());
}

void OpBegin(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> d(in.Stack().Pop());
  if (dynamic_cast<TPDFPostScriptDictionary*>(d.Get())) in.DictionaryStack().Push(d.Get());
}

void OpEnd(TPDFPostScriptInterpreter& in) { in.DictionaryStack().Pop(); }

void OpCurrentDict(TPDFPostScriptInterpreter& in) {
  if (TPDFReferencedObject* d = in.DictionaryStack().Peek()) in.Stack().Push(d);
}

void OpDef(TPDFPostScriptInterpreter& in) {
  auto* dict = dynamic_cast<TPDFPostScriptDictionary*>(in.DictionaryStack().Peek());
  // Returns before anything is popped, so without an open dictionary the key and the value stay on
  // the operand stack.
  if (!dict) return;
  TPDFRef<TPDFReferencedObject> value(in.Stack().Pop()), key(in.Stack().Pop());
  // Only a name can be a key here, while put and known also take a string. SetValue makes a second
  // definition replace the first.
  auto* name = dynamic_cast<TPDFName*>(key.Get());
  if (!name || !value) return;
  dict->SetValue(name->Value(), value.Get());
}

void OpGet(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> key(in.Stack().Pop());
  const TPDFString* k = AsString(key.Get());
  // The container has not been popped yet, so a key that is not a string costs only the key.
  if (!k) return;
  TPDFRef<TPDFReferencedObject> container(in.Stack().Pop());
  if (auto* d = dynamic_cast<TPDFPostScriptDictionary*>(container.Get())) {
    TPDFReferencedObject* v = nullptr;
    if (d->TryGetValue(k->Value(), v) && v) in.Stack().Push(v);
  } else if (TPDFPostScriptDictionary* cs = PDFPostScriptFontCharStrings(container.Get())) {
    in.Stack().Push(cs);
  }
}

void OpPut(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> value(in.Stack().Pop()), key(in.Stack().Pop()), container(in.Stack().Pop());
  if (!value) return;
  if (auto* a = dynamic_cast<TPDFArray*>(container.Get())) {
    auto* index = dynamic_cast<TPDFInteger*>(key.Get());
    auto* v = dynamic_cast<TPDFBase*>(value.Get());
    if (!index) return;
    // An index outside the array is an error rather than a reason to grow: array sizes are fixed
    // and charged when they are created.
    if (index->Value() < 0 || index->Value() >= a->Count()) RangeError();
    if (v) a->SetElement(index->Value(), v);
    return;
  }
  if (auto* d = dynamic_cast<TPDFPostScriptDictionary*>(container.Get()))
    if (const TPDFString* k = AsString(key.Get())) d->SetValue(k->Value(), value.Get());
}

void OpKnown(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> key(in.Stack().Pop()), container(in.Stack().Pop());
  auto* d = dynamic_cast<TPDFPostScriptDictionary*>(container.Get());
  const TPDFString* k = AsString(key.Get());
  // A boolean is pushed only for a dictionary and a string or name key. In other cases the
  // operands are gone and no answer follows.
  if (d && k) PushBoolean(in, d->ContainsKey(k->Value()));
}

void OpFontDirectory(TPDFPostScriptInterpreter& in) { in.Stack().Push(in.FontDirectory()); }
void OpSystemDict(TPDFPostScriptInterpreter& in) { in.Stack().Push(in.SystemDictionary()); }
void OpUserDict(TPDFPostScriptInterpreter& in) { in.Stack().Push(in.UserDictionary()); }

void OpDefineFont(TPDFPostScriptInterpreter& in) {
  if (in.Stack().Count() < 2) return;
  TPDFRef<TPDFReferencedObject> dict(in.Stack().Pop()), key(in.Stack().Pop());
  auto* d = dynamic_cast<TPDFPostScriptDictionary*>(dict.Get());
  const TPDFString* k = AsString(key.Get());
  if (!d || !k) InvalidType();
  TPDFRef<TPDFReferencedObject> font = TPDFRef<TPDFReferencedObject>::Adopt(PDFPostScriptDefineFont(*d));
  // When no font object is made, the dictionary itself serves as the font, and OpFindFont accepts
  // both forms.
  if (!font) font.Reset(d);
  in.FontDirectory()->Add(k->Value(), font.Get());
  // The font stays on the stack as the result, and programs often end this with a pop.
  in.Stack().Push(font.Get());
}

void OpFindFont(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> key(in.Stack().Pop());
  const TPDFString* k = AsString(key.Get());
  if (!k) return;
  TPDFReferencedObject* v = nullptr;
  // Pushes an object that has CharStrings, or else a plain dictionary. An unknown font name pushes
  // nothing.
  if (in.FontDirectory()->TryGetValue(k->Value(), v) && PDFPostScriptFontCharStrings(v) != nullptr)
    in.Stack().Push(v);
  else if (v && dynamic_cast<TPDFPostScriptDictionary*>(v))
    in.Stack().Push(v);
}

void OpStandardEncoding(TPDFPostScriptInterpreter& in) {
  in.Allocate(256);
  // Built anew on each call, so a program that changes entries with put changes its own array and
  // not a shared table.
  TPDFRef<TPDFArray> a(new TPDFArray());
  in.Track(a.Get());
  a->ElementList().Reserve(256);
  for (const char* name : FontFileStandardEncodingNames()) a->Add(new TPDFString(name));
  PushObject(in, a.Get());
}

void OpCurrentFile(TPDFPostScriptInterpreter& in) {
  if (in.Parser()) in.Stack().Push(in.Parser());
}

void OpCloseFile(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> f(in.Stack().Pop());
  // Closes whatever the operand was: the type is checked only afterwards, and an empty stack is
  // accepted.
  in.CloseFile();
  if (f && !dynamic_cast<TPDFPostScriptFileParser*>(f.Get())) InvalidType();
}

void OpReadString(TPDFPostScriptInterpreter& in) {
  TPDFRef<TPDFReferencedObject> s(in.Stack().Pop()), f(in.Stack().Pop());
  auto* file = dynamic_cast<TPDFPostScriptFileParser*>(f.Get());
  auto* str = dynamic_cast<TPDFString*>(s.Get());
  if (!file || !str) return;
  // Only the length of the string operand matters. Its contents are neither read nor filled; a new
  // string with the bytes is pushed instead.
  const int32_t n = int32_t(str->Value().size());
  std::vector<uint8_t> bytes = file->ReadString(n);
  // False tells the program that the data ended early. The string pushed below the boolean is then
  // shorter than asked for.
  const bool full = int32_t(bytes.size()) == n;
  PushObject(in, new TPDFString(std::string(bytes.begin(), bytes.end())));
  PushBoolean(in, full);
}

// Leaves the operands in place, so a dictionary marked readonly is still there for the def or put
// that follows.
void OpNothing(TPDFPostScriptInterpreter&) {}

// The Type 1 idiom operators run the procedure a font defined under one of
// their two names.
bool ExecuteToken(TPDFPostScriptInterpreter& in, const std::string& token) {
  // Reports whether the dictionary has the name, so the caller can try the next one. A definition
  // that isn't a procedure throws instead of being passed over.
  auto run = [&](TPDFPostScriptDictionary* d) {
    TPDFReferencedObject* v = nullptr;
    if (!d || !d->TryGetValue(token, v)) return false;
    auto* p = dynamic_cast<TPDFArray*>(v);
    if (!p) InvalidType();
    // The procedure may redefine its own name while it runs, which would drop the dictionary's
    // reference to it.
    TPDFRef<TPDFReferencedObject> hold(p);
    in.Execute(*p);
    return true;
  };
  for (int32_t i = 0; i < in.DictionaryStack().Count(); ++i)
    if (run(dynamic_cast<TPDFPostScriptDictionary*>(in.DictionaryStack().At(i)))) return true;
  // The user dictionary comes last, as a fallback for names that no open dictionary defines.
  return run(in.UserDictionary());
}

void OpRD(TPDFPostScriptInterpreter& in) {
  // Both tokens share this function, so it doesn't know which one was read and simply tries the
  // two names in turn. If neither is defined, nothing happens.
  if (!ExecuteToken(in, "RD")) ExecuteToken(in, "-|");
}
void OpND(TPDFPostScriptInterpreter& in) {
  if (!ExecuteToken(in, "ND")) ExecuteToken(in, "|-");
}
void OpNP(TPDFPostScriptInterpreter& in) {
  if (!ExecuteToken(in, "NP")) ExecuteToken(in, "|");
}

// Pairs a PostScript name with its function. Both are plain pointers to static data, so an entry
// can be copied freely.
struct TOperatorEntry {
  const char* Name;
  TOperatorFunction Function;
};

// In the registration order; the first registration of a name stays.
const TOperatorEntry kOperators[] = {
    {"string", OpString}, {"abs", OpAbs}, {"add", OpAdd}, {"array", OpArray}, {"begin", OpBegin},
    {"cvr", OpCvr}, {"index", OpIndex}, {"roll", OpRoll}, {"sub", OpSub}, {"exch", OpExch}, {"pop", OpPop},
    {"closefile", OpCloseFile}, {"currentdict", OpCurrentDict}, {"currentfile", OpCurrentFile},
    {"definefont", OpDefineFont}, {"dup", OpDup}, {"mul", OpMul}, {"dict", OpDict}, {"def", OpDef},
    {"readonly", OpNothing}, {"put", OpPut}, {"for", OpFor}, {"end", OpEnd}, {"eexec", OpNothing},
    {"readstring", OpReadString}, {"executeonly", OpNothing}, {"noaccess", OpNothing}, {"RD", OpRD},
    {"-|", OpRD}, {"ND", OpND}, {"|-", OpND}, {"NP", OpNP}, {"|", OpNP}, {"get", OpGet}, {"known", OpKnown},
    {"mark", OpMark}, {"findfont", OpFindFont}, {"FontDirectory", OpFontDirectory}, {"ge", OpCompare<0>},
    {"gt", OpCompare<1>}, {"ifelse", OpIfElse}, {"if", OpIf}, {"le", OpCompare<2>}, {"lt", OpCompare<3>},
    {"StandardEncoding", OpStandardEncoding}, {"systemdict", OpSystemDict}, {"userdict", OpUserDict},
    {"copy", OpCopy}, {"currentdict", OpCurrentDict}, {"cvi", OpCvi}, {"div", OpDiv},
    {"dtransform", OpDTransform}, {"not", OpNot}, {"exp", OpExp}, {"exec", OpExec},
};

}  // namespace

TPDFPostScriptOperatorFactory& PDFPostScriptOperatorFactory() {
  static TPDFPostScriptOperatorFactory factory;
  static std::once_flag once;
  // Fonts may be read on several threads. call_once lets one thread fill the table while the
  // others wait, so none of them sees it half filled.
  std::call_once(once, [] {
    for (const TOperatorEntry& e : kOperators) {
      // The copy is captured by value, so the stored function does not depend on the loop variable
      // once the loop has ended.
      const TOperatorEntry entry = e;
      factory.RegisterOperator(entry.Name,
                               [entry] { return new TPDFPostScriptFunctionOperator(entry.Name, entry.Function); });
    }
  });
  return factory;
}

}  // namespace pdf

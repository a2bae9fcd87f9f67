/*
 * Reads CMap programs, which map character codes of one to four bytes to Unicode text or to CIDs,
 * and answers lookups on them. A lexer feeds the parser, which collects records and then adds them
 * to a mapping tree; a lookup tries the tree itself and then its base. The tree also splits whole
 * strings into codes, and a writer produces a CMap program from a code-to-text map. Predefined
 * CMaps and CID-to-Unicode tables are loaded from resource folders on demand and cached in one
 * process-wide state behind a mutex.
 */
#include "pdf/text/pdf_cmap.h"

#include "pdf/core/pdf_exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace pdf {

namespace {

// Abandons the whole parse. Being noreturn, it may also end functions that must return a value,
// such as LiteralString.
[[noreturn]] void Malformed(const char* what) {
  throw EPDFAbortException(QStringLiteral("Malformed CMap: ") + QString::fromLatin1(what));
}

// Gives -1 for anything that is not a hex digit; callers must test for it before shifting.
int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsWhite(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool IsDelimiter(uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// --- Tokens ----------------------------------------------------------------------

enum class TTokenKind { tkEnd, tkInteger, tkReal, tkName, tkString, tkWord, tkArrayOpen, tkArrayClose, tkDictOpen,
                        tkDictClose, tkOther };

// A default token means end of data. Integer is meaningful only for tkInteger.
struct TToken {
  TTokenKind Kind = TTokenKind::tkEnd;
  std::string Text;  // name, word, string bytes
  int64_t Integer = 0;
};

// Holds just a view and a position, so the bytes must outlive it, and a copy is a cheap way to
// look ahead without consuming; the parser relies on that.
class TLexer {
 public:
  explicit TLexer(std::span<const uint8_t> data) : FData(data) {}

  size_t Position() const noexcept { return FPos; }
  bool AtEnd() const noexcept { return FPos >= FData.size(); }

  void SkipWhiteAndComments() {
    while (FPos < FData.size()) {
      uint8_t c = FData[FPos];
      if (IsWhite(c)) {
        ++FPos;
      } else if (c == '%') {
        while (FPos < FData.size() && FData[FPos] != '\r' && FData[FPos] != '\n') ++FPos;
      } else {
        break;
      }
    }
  }

  // Each call that returns something other than tkEnd consumes at least one byte, so loops that
  // call it until the end finish.
  TToken Next() {
    SkipWhiteAndComments();
    TToken t;
    if (FPos >= FData.size()) return t;
    uint8_t c = FData[FPos];
    if (c == '/') {
      ++FPos;
      t.Kind = TTokenKind::tkName;
      t.Text = Word();
      return t;
    }
    if (c == '[') {
      ++FPos;
      t.Kind = TTokenKind::tkArrayOpen;
      return t;
    }
    if (c == ']') {
      ++FPos;
      t.Kind = TTokenKind::tkArrayClose;
      return t;
    }
    if (c == '<') {
      if (FPos + 1 < FData.size() && FData[FPos + 1] == '<') {
        FPos += 2;
        t.Kind = TTokenKind::tkDictOpen;
        return t;
      }
      ++FPos;
      t.Kind = TTokenKind::tkString;
      t.Text = HexString();
      return t;
    }
    if (c == '>') {
      ++FPos;
      // A single ">" is accepted as a closing token as well.
      if (FPos < FData.size() && FData[FPos] == '>') ++FPos;
      t.Kind = TTokenKind::tkDictClose;
      return t;
    }
    if (c == '(') {
      ++FPos;
      t.Kind = TTokenKind::tkString;
      t.Text = LiteralString();
      return t;
    }
    if (c == '{' || c == '}' || c == ')') {
      ++FPos;
      t.Kind = TTokenKind::tkOther;
      return t;
    }
    std::string w = Word();
    if (w.empty()) {  // a stray delimiter
      ++FPos;
      t.Kind = TTokenKind::tkOther;
      return t;
    }
    t.Text = w;
    // Integers are tried first because IsReal would accept plain digits too.
    if (ParseInteger(w, t.Integer)) {
      t.Kind = TTokenKind::tkInteger;
    } else if (IsReal(w)) {
      t.Kind = TTokenKind::tkReal;
    } else {
      t.Kind = TTokenKind::tkWord;
    }
    return t;
  }

  // A source code "<hex>": up to 8 digits, big-endian, ceil(digits/2) bytes.
  // False (with the one character skipped) when the next character is no "<".
  bool ReadCode(std::vector<uint8_t>& code) {
    code.clear();
    SkipWhiteAndComments();
    if (FPos >= FData.size()) Malformed("unexpected end");
    if (FData[FPos] != '<') {
      // Skipping one character guarantees progress for callers that simply retry after false.
      ++FPos;
      return false;
    }
    ++FPos;
    uint32_t value = 0;
    int digits = 0;
    for (;;) {
      if (FPos >= FData.size()) Malformed("unexpected end in code");
      uint8_t c = FData[FPos++];
      if (IsWhite(c)) continue;
      if (c == '>') break;
      int h = HexValue(c);
      if (h < 0) Malformed("bad digit in code");
      // Eight digits fill the 32-bit value; a ninth would push the first one out.
      if (++digits > 8) Malformed("code longer than four bytes");
      value = (value << 4) | uint32_t(h);
    }
    // An odd digit count is padded on the left: "<123>" gives the bytes 01 23, whereas HexString
    // pads on the right and gives 12 30. "<>" gives an empty code and still returns true.
    int bytes = (digits + 1) / 2;
    for (int i = bytes - 1; i >= 0; --i) code.push_back(uint8_t(value >> (8 * i)));
    return true;
  }

 private:
  // Stops at white space or a delimiter without consuming it; the result is empty when one follows
  // at once.
  std::string Word() {
    size_t start = FPos;
    while (FPos < FData.size() && !IsWhite(FData[FPos]) && !IsDelimiter(FData[FPos])) ++FPos;
    return std::string(reinterpret_cast<const char*>(FData.data()) + start, FPos - start);
  }

  static bool ParseInteger(const std::string& w, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) negative = w[i++] == '-';
    if (i >= w.size()) return false;
    int64_t v = 0;
    for (; i < w.size(); ++i) {
      if (w[i] < '0' || w[i] > '9') return false;
      // Digits stop counting once the value reaches 2^40, which keeps it far from overflow, yet
      // later characters are still checked to be digits.
      if (v < (int64_t(1) << 40)) v = v * 10 + (w[i] - '0');
    }
    value = negative ? -v : v;
    return true;
  }

  static bool IsReal(const std::string& w) {
    bool digit = false;
    for (char ch : w) {
      if (ch >= '0' && ch <= '9')
        digit = true;
      else if (ch != '.' && ch != '-' && ch != '+')
        return false;
    }
    // At least one digit is required, so "-" and "." alone become words.
    return digit;
  }

  std::string HexString() {
    std::string bytes;
    // Holds the first digit of a byte until the second arrives; -1 means none is waiting.
    int high = -1;
    for (;;) {
      if (FPos >= FData.size()) Malformed("unexpected end in string");
      uint8_t c = FData[FPos++];
      if (IsWhite(c)) continue;
      if (c == '%') {
        while (FPos < FData.size() && FData[FPos] != '\r' && FData[FPos] != '\n') ++FPos;
        continue;
      }
      if (c == '>') {
        // A last unpaired digit is the high half of its byte, the low half being zero.
        if (high >= 0) bytes.push_back(char(high << 4));
        return bytes;
      }
      int h = HexValue(c);
      if (h < 0) Malformed("bad digit in string");
      if (high < 0) {
        high = h;
      } else {
        bytes.push_back(char((high << 4) | h));
        high = -1;
      }
    }
  }

  std::string LiteralString() {
    std::string bytes;
    // The opening parenthesis is already consumed. Balanced inner pairs are kept as text, and only
    // the parenthesis that brings the depth to zero ends the string.
    int depth = 1;
    while (FPos < FData.size()) {
      uint8_t c = FData[FPos++];
      // Escapes are handled before the depth count, so an escaped parenthesis does not open or
      // close a level.
      if (c == '\\' && FPos < FData.size()) {
        uint8_t e = FData[FPos++];
        switch (e) {
          case 'n': bytes.push_back('\n'); break;
          case 'r': bytes.push_back('\r'); break;
          case 't': bytes.push_back('\t'); break;
          case 'b': bytes.push_back('\b'); break;
          case 'f': bytes.push_back('\f'); break;
          // A backslash before a line end joins the lines and adds nothing; CR LF counts as one
          // line end.
          case '\r':
            if (FPos < FData.size() && FData[FPos] == '\n') ++FPos;
            break;
          case '\n': break;
          default:
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              for (int k = 0; k < 2 && FPos < FData.size() && FData[FPos] >= '0' && FData[FPos] <= '7'; ++k)
                v = v * 8 + (FData[FPos++] - '0');
              // Three octal digits can exceed a byte, so only the low eight bits stay: \501 is
              // 0x141 and gives 0x41.
              bytes.push_back(char(v & 0xFF));
            } else {
              bytes.push_back(char(e));
            }
        }
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) return bytes;
      bytes.push_back(char(c));
    }
    Malformed("unexpected end in string");
  }

  std::span<const uint8_t> FData;
  size_t FPos = 0;
};

// Bytes to UTF-16: pairs, high byte first; an odd first byte alone.
std::u16string BytesToText(const std::string& bytes) {
  std::u16string text;
  size_t i = 0;
  // Taking the odd byte first leaves an even number for the pairs: 01 02 03 becomes U+0001,
  // U+0203.
  if (bytes.size() % 2 == 1) text.push_back(char16_t(uint8_t(bytes[i++])));
  for (; i + 1 < bytes.size(); i += 2) text.push_back(char16_t((uint8_t(bytes[i]) << 8) | uint8_t(bytes[i + 1])));
  return text;
}

// Increments a big-endian code; false when it wraps.
bool IncrementCode(std::vector<uint8_t>& code) {
  // The carry runs from the last byte to the first: 00 FF becomes 01 00, while FF FF becomes 00 00
  // and returns false.
  for (size_t i = code.size(); i-- > 0;) {
    if (++code[i] != 0) return true;
  }
  return false;
}

// Reads the bytes as one big-endian number. Codes must be at most four bytes, or the leading ones
// are shifted out.
uint32_t CodeValue(std::span<const uint8_t> code) {
  uint32_t v = 0;
  for (uint8_t b : code) v = (v << 8) | b;
  return v;
}

}  // namespace

// --- Code space ---------------------------------------------------------------------

bool TPDFCodeSpaceRange::Matches(std::span<const uint8_t> bytes, size_t position) const {
  if (Length <= 0 || position + size_t(Length) > bytes.size()) return false;
  for (int32_t i = 0; i < Length; ++i) {
    uint8_t b = bytes[position + size_t(i)];
    // Each byte has to lie within its own bounds; the code is not compared as one number. With low
    // 81 40 and high 9F FC, 82 20 fails because 20 is below 40.
    if (b < Low[i] || b > High[i]) return false;
  }
  return true;
}

// --- Mapping ----------------------------------------------------------------------

bool TPDFCharacterMappingTree::AddRecord(const TPDFCMapRecord& record) {
  // Keeps the mapped codes prefix-free: no mapped code is the beginning of another, so FindOwn can
  // stop at the first leaf it meets. Leaves and branches are keyed by length and value together,
  // which keeps <41> and <0041> apart.
  const int32_t length = int32_t(record.FCode.size());
  if (length == 0 || length > 4) return false;
  const uint32_t code = CodeValue(record.FCode);
  // A shorter code already mapped shadows this one; this one may not be the
  // prefix of codes already mapped.
  for (int32_t k = 1; k < length; ++k)
    if (FLeaves.count(Key(k, code >> (8 * (length - k))))) return false;
  if (FBranches.count(Key(length, code))) return false;
  auto [it, inserted] = FLeaves.try_emplace(Key(length, code));
  if (!inserted) {
    // The first mapping wins, unless it was the text U+0000.
    TLeaf& leaf = it->second;
    if (leaf.ValueType == TPDFCMapValueType::AsString && leaf.Value == std::u16string(1, u'\0')) {
      // The prefixes of this code became branches when the leaf was first added, so only the value
      // needs replacing.
      leaf.Value = record.FValue;
      leaf.CID = record.FCID;
      leaf.ValueType = record.FValueType;
      return true;
    }
    return false;
  }
  it->second.Value = record.FValue;
  it->second.CID = record.FCID;
  it->second.ValueType = record.FValueType;
  // Marks every shorter beginning as a branch so that a lookup goes on reading: adding <8140>
  // makes <81> a branch.
  for (int32_t k = 1; k < length; ++k) FBranches.try_emplace(Key(k, code >> (8 * (length - k))), 0);
  return true;
}

void TPDFCharacterMappingTree::AddRecords(const std::vector<TPDFCMapRecord>& records) {
  // Refused records are dropped silently, and since the first mapping wins, the order of the
  // records matters.
  for (const TPDFCMapRecord& r : records) AddRecord(r);
}

TPDFCharacterMappingSearchResult TPDFCharacterMappingTree::FindOwn(std::span<const uint8_t> code,
                                                                   size_t position) const {
  TPDFCharacterMappingSearchResult result;
  uint32_t value = 0;
  // Grows the code byte by byte, up to four bytes or the end of the input, until it meets a leaf
  // or leaves the known prefixes.
  for (int32_t k = 1; k <= 4 && position + size_t(k) <= code.size(); ++k) {
    value = (value << 8) | code[position + size_t(k) - 1];
    auto leaf = FLeaves.find(Key(k, value));
    if (leaf != FLeaves.end()) {
      result.CodeLength = k;
      result.Value = leaf->second.Value;
      result.CID = leaf->second.CID;
      result.ValueType = leaf->second.ValueType;
      result.Found = true;
      return result;
    }
    if (!FBranches.count(Key(k, value))) {
      // On a miss the length tells how many bytes still led somewhere: with only <8140> mapped, 81
      // 41 gives 1 and 20 gives 0.
      result.CodeLength = k - 1;
      return result;
    }
    // Stands if the input ends inside a longer code.
    result.CodeLength = k;
  }
  return result;
}

TPDFCharacterMappingSearchResult TPDFCharacterMappingTree::FindCode(std::span<const uint8_t> code,
                                                                    size_t position) const {
  TPDFCharacterMappingSearchResult own = FindOwn(code, position);
  // An own mapping hides the base's mapping for the same bytes; the base is asked only after a
  // miss.
  if (own.Found || !FBase) return own;
  TPDFCharacterMappingSearchResult base = FBase->FindCode(code, position);
  // When both miss, the result that recognised more bytes is kept, and the own one on a tie.
  return base.Found || base.CodeLength > own.CodeLength ? base : own;
}

std::u16string TPDFCharacterMappingTree::MapCode(std::span<const uint8_t> code) const {
  TPDFCharacterMappingSearchResult r = FindCode(code, 0);
  // Tests the length, not Found, so a code that matched only a prefix gives empty text. So does a
  // CID, which is not text.
  if (r.CodeLength > 0) {
    if (r.ValueType == TPDFCMapValueType::AsInteger) return std::u16string();
    return r.Value;
  }
  if (code.empty() || code[0] == 0 || code.size() < 2) return std::u16string();
  // The bytes as UTF-16BE without their first unit.
  std::u16string text;
  for (size_t i = 2; i + 1 < code.size(); i += 2) text.push_back(char16_t((code[i] << 8) | code[i + 1]));
  return text;
}

bool TPDFCharacterMappingTree::TryGetText(uint32_t code, int32_t length, std::u16string& text) const {
  if (length <= 0 || length > 4) return false;
  uint8_t bytes[4];
  // Unpacks the number into big-endian bytes: code 0x41 with length 2 becomes 00 41.
  for (int32_t i = 0; i < length; ++i) bytes[i] = uint8_t(code >> (8 * (length - 1 - i)));
  TPDFCharacterMappingSearchResult r = FindCode(std::span<const uint8_t>(bytes, size_t(length)), 0);
  // The match has to cover the full length, so a mapped shorter prefix does not count. On false,
  // text is left untouched.
  if (!r.Found || r.CodeLength != length || r.ValueType != TPDFCMapValueType::AsString) return false;
  text = r.Value;
  return true;
}

int32_t TPDFCharacterMappingTree::CodeSpaceLength(std::span<const uint8_t> bytes, size_t position) const {
  // The ranges are tried in the order they were added, and the first full match decides.
  for (const TPDFCodeSpaceRange& r : FCodeSpace)
    if (r.Matches(bytes, position)) return r.Length;
  // A code that fits no range takes the length of the shortest range
  // whose first byte it matches, else one byte.
  int32_t best = 0;
  for (const TPDFCodeSpaceRange& r : FCodeSpace)
    if (position < bytes.size() && bytes[position] >= r.Low[0] && bytes[position] <= r.High[0])
      if (best == 0 || r.Length < best) best = r.Length;
  if (best > 0) return best;
  // Zero means that neither this tree nor a base recognises the byte; GetStringData then picks a
  // length itself.
  return FBase ? FBase->CodeSpaceLength(bytes, position) : 0;
}

// Splits a string into codes. FCharCodes and FStr get one entry per code and stay parallel;
// FOffsets gets one more at the end.
TPDFStringCommandData TPDFCharacterMappingTree::GetStringData(std::span<const uint8_t> bytes,
                                                              std::span<const double> glyphOffsets) const {
  TPDFStringCommandData data;
  size_t position = 0;
  while (position < bytes.size()) {
    TPDFCharacterMappingSearchResult r = FindCode(bytes, position);
    size_t length;
    char16_t value;
    if (r.Found) {
      length = size_t(r.CodeLength);
      // One UTF-16 unit is kept per code: a CID is cut to 16 bits, and longer text is represented
      // by its first unit.
      value = r.ValueType == TPDFCMapValueType::AsInteger ? char16_t(r.CID)
              : r.Value.empty()                            ? char16_t(0)
                                                           : r.Value[0];
    } else {
      // An unmapped code is still consumed at its code space length, so the codes after it stay
      // aligned.
      int32_t n = CodeSpaceLength(bytes, position);
      length = n > 0 ? size_t(n) : size_t(std::max(r.CodeLength, 1));
      value = 0;
    }
    // A string may end in the middle of a code; the last code is then shorter. The length is at
    // least 1 here, so the loop advances.
    length = std::min(length, bytes.size() - position);
    data.FCharCodes.emplace_back(bytes.begin() + std::ptrdiff_t(position),
                                 bytes.begin() + std::ptrdiff_t(position + length));
    data.FStr.push_back(value);
    // The offsets are indexed by byte position, not by code number: in a string of two-byte codes
    // the second code takes the entry at index 2.
    data.FOffsets.push_back(glyphOffsets.empty() || position >= glyphOffsets.size() ? 0 : glyphOffsets[position]);
    position += length;
  }
  data.FOffsets.push_back(0);
  return data;
}

// Writes a CMap program with two-byte codes; codes come out in ascending order because the map is
// sorted.
std::vector<uint8_t> TPDFCharacterMappingTree::CreateCharacterMappingData(
    const std::map<uint32_t, std::u16string>& charMap, const QString& fontName) {
  QString out;
  auto line = [&](const QString& s) { out += s + QStringLiteral("\r\n"); };
  // Pads with zeros to the width and uses capitals, so 0x41 with width 4 gives 0041.
  auto hex = [](uint32_t v, int width) { return QStringLiteral("%1").arg(v, width, 16, QLatin1Char('0')).toUpper(); };
  line(QStringLiteral("/CIDInit /ProcSet findresource begin"));
  line(QStringLiteral("12 dict begin"));
  line(QStringLiteral("begincmap"));
  line(QStringLiteral("/CIDSystemInfo"));
  line(QStringLiteral("<<"));
  line(QStringLiteral("/Registry (Adobe)"));
  line(QStringLiteral("/Ordering (") + fontName + QStringLiteral(")"));
  line(QStringLiteral("/Supplement 0"));
  line(QStringLiteral(">> def"));
  line(QStringLiteral("/CMapName /") + fontName + QStringLiteral(" def"));
  line(QStringLiteral("/CMapType 2 def"));
  line(QStringLiteral("1 begincodespacerange"));
  line(QStringLiteral("<0000> <FFFF>"));
  line(QStringLiteral("endcodespacerange"));
  // Single-unit text goes into bfchar sections; all other text, empty text included, goes into
  // bfrange sections as a range of one code. The pointers refer into charMap.
  std::vector<std::pair<uint32_t, const std::u16string*>> singles, longer;
  for (const auto& [code, text] : charMap) (text.size() == 1 ? singles : longer).emplace_back(code, &text);
  // A CMap section may hold at most 100 entries, so 250 mappings become sections of 100, 100 and
  // 50.
  constexpr size_t sectionSize = 100;
  for (size_t start = 0; start < singles.size(); start += sectionSize) {
    size_t end = std::min(singles.size(), start + sectionSize);
    line(QString::number(end - start) + QStringLiteral(" beginbfchar"));
    for (size_t i = start; i < end; ++i)
      line(QStringLiteral("<") + hex(singles[i].first, 4) + QStringLiteral("> <") + hex((*singles[i].second)[0], 4) +
           QStringLiteral(">"));
    line(QStringLiteral("endbfchar"));
  }
  for (size_t start = 0; start < longer.size(); start += sectionSize) {
    size_t end = std::min(longer.size(), start + sectionSize);
    line(QString::number(end - start) + QStringLiteral(" beginbfrange"));
    for (size_t i = start; i < end; ++i) {
      QString units;
      // Each unit takes four digits, so "fi" is written as 00660069.
      for (char16_t u : *longer[i].second) units += hex(u, 4);
      QString code = hex(longer[i].first, 4);
      line(QStringLiteral("<") + code + QStringLiteral("><") + code + QStringLiteral("><") + units + QStringLiteral(">"));
    }
    line(QStringLiteral("endbfrange"));
  }
  line(QStringLiteral("endcmap"));
  line(QStringLiteral("CMapName currentdict /CMap defineresource pop"));
  line(QStringLiteral("end"));
  line(QStringLiteral("end"));
  QByteArray utf8 = out.toUtf8();
  return std::vector<uint8_t>(utf8.begin(), utf8.end());
}

// --- Parser -------------------------------------------------------------------------

std::unique_ptr<TPDFCharacterMappingTree> TPDFCMapStreamParser::Read(std::span<const uint8_t> data,
                                                                     TPDFCMapProgramInfo* info) {
  auto mapping = std::make_unique<TPDFCharacterMappingTree>();
  // The tree keeps its own copy of the program, while the lexer goes on reading the caller's
  // bytes.
  mapping->SetData(std::vector<uint8_t>(data.begin(), data.end()));
  TLexer lexer(data);
  std::vector<TPDFCMapRecord> records;
  int64_t codes = 0;  // mappings made, against the bound
  const int64_t maxCodes = FLimits.MaxCMapMappings;
  const int64_t maxRange = FLimits.MaxCMapRangeCodes;
  std::string lastName;
  std::string pendingKey;

  auto add = [&](TPDFCMapRecord&& r) {
    // Past the bound further mappings are dropped, but parsing goes on, so malformed input later
    // on still throws.
    if (codes >= maxCodes) return;
    ++codes;
    records.push_back(std::move(r));
  };

  // Reads one value object after a code: string, integer, array of strings,
  // or anything else (skipped).
  auto readValue = [&](TToken& t, std::vector<std::string>* array) -> bool {
    t = lexer.Next();
    if (t.Kind == TTokenKind::tkArrayOpen && array) {
      for (;;) {
        TToken e = lexer.Next();
        if (e.Kind == TTokenKind::tkArrayClose) break;
        if (e.Kind == TTokenKind::tkEnd) Malformed("unexpected end in array");
        if (e.Kind != TTokenKind::tkString) Malformed("array element is no string");
        // Elements past the bound are read and discarded, which leaves the lexer behind the
        // closing bracket.
        if (int64_t(array->size()) < maxRange) array->push_back(e.Text);
      }
      return true;
    }
    // False only at the end of the data. Values of other kinds are returned too, and the callers
    // ignore them.
    return t.Kind != TTokenKind::tkEnd;
  };

  for (;;) {
    TToken t = lexer.Next();
    if (t.Kind == TTokenKind::tkEnd) break;
    if (t.Kind == TTokenKind::tkName) {
      if (info) {
        // The value is itself a name, so in "/CMapName /X" the second name arrives while the first
        // is pending.
        if (pendingKey == "CMapName") info->CMapName = t.Text;
      }
      pendingKey = t.Text;
      lastName = t.Text;
      continue;
    }
    if (t.Kind == TTokenKind::tkInteger) {
      if (info && pendingKey == "WMode") info->WMode = int32_t(t.Integer);
      if (info && pendingKey == "Supplement") {}
      // A key takes only the value directly after it; clearing it keeps later numbers from being
      // attributed to it.
      pendingKey.clear();
      continue;
    }
    if (t.Kind == TTokenKind::tkString) {
      if (info && pendingKey == "Registry") info->Registry = QString::fromLatin1(t.Text);
      if (info && pendingKey == "Ordering") info->Ordering = QString::fromLatin1(t.Text);
      pendingKey.clear();
      continue;
    }
    if (t.Kind != TTokenKind::tkWord) continue;
    const std::string& w = t.Text;
    // Whatever follows endcmap is ignored.
    if (w == "endcmap") break;
    if (w == "usecmap") {
      // The operand comes before the operator, as in "/X usecmap", so the last name seen is the
      // base. It is only reported here; LoadPredefined attaches it.
      if (info) info->UseCMap = lastName;
      continue;
    }
    if (w == "begincodespacerange") {
      for (;;) {
        lexer.SkipWhiteAndComments();
        size_t mark = lexer.Position();
        // The copy peeks for the word that ends the section. If there is none, the lexer still
        // stands before the code for ReadCode.
        TLexer probe = lexer;
        TToken p = probe.Next();
        if (p.Kind == TTokenKind::tkEnd) Malformed("unexpected end");
        if (p.Kind == TTokenKind::tkWord) {
          lexer = probe;
          break;  // endcodespacerange (or any word ends the section)
        }
        (void)mark;
        std::vector<uint8_t> low, high;
        // A failed read has consumed a character, so retrying cannot loop forever.
        if (!lexer.ReadCode(low) || !lexer.ReadCode(high)) continue;
        // Bounds of unequal length are brought to the longer one with leading zeros: <00> <FFFF>
        // becomes <0000> <FFFF>.
        size_t n = std::max(low.size(), high.size());
        if (n == 0 || n > 4) continue;
        while (low.size() < n) low.insert(low.begin(), 0);
        while (high.size() < n) high.insert(high.begin(), 0);
        TPDFCodeSpaceRange r;
        r.Length = int32_t(n);
        std::memcpy(r.Low, low.data(), n);
        std::memcpy(r.High, high.data(), n);
        // Ranges over the limit are still parsed but not stored.
        if (int32_t(mapping->CodeSpaceRanges().size()) < FLimits.MaxCMapCodeSpaceRanges) mapping->AddCodeSpaceRange(r);
      }
      continue;
    }
    // The bf and cid forms share one path; for single codes the type of the value token, not the
    // operator, decides between text and CID.
    const bool single = w == "beginbfchar" || w == "begincidchar";
    const bool range = w == "beginbfrange" || w == "begincidrange";
    if (!single && !range) continue;
    for (;;) {
      lexer.SkipWhiteAndComments();
      TLexer probe = lexer;
      TToken p = probe.Next();
      if (p.Kind == TTokenKind::tkEnd) Malformed("unexpected end");
      if (p.Kind == TTokenKind::tkWord) {
        lexer = probe;
        break;  // the end word of the section
      }
      std::vector<uint8_t> low, high;
      if (!lexer.ReadCode(low)) continue;
      if (range && !lexer.ReadCode(high)) continue;
      TToken value;
      std::vector<std::string> array;
      if (!readValue(value, range ? &array : nullptr)) Malformed("unexpected end");
      // Checked only after the value has been read, so the whole entry is skipped and not just its
      // code.
      if (low.empty()) continue;
      if (single) {
        TPDFCMapRecord r;
        r.FCode = low;
        if (value.Kind == TTokenKind::tkInteger) {
          r.FValueType = TPDFCMapValueType::AsInteger;
          r.FCID = uint32_t(std::clamp<int64_t>(value.Integer, 0, 0xFFFFFFFF));
          add(std::move(r));
        } else if (value.Kind == TTokenKind::tkString) {
          r.FValue = BytesToText(value.Text);
          add(std::move(r));
        }
        continue;
      }
      // A range: bounds padded to the longer one.
      size_t n = std::max(low.size(), high.size());
      while (low.size() < n) low.insert(low.begin(), 0);
      while (high.size() < n) high.insert(high.begin(), 0);
      const bool isArray = value.Kind == TTokenKind::tkArrayOpen;
      const bool isInteger = value.Kind == TTokenKind::tkInteger;
      const bool isString = value.Kind == TTokenKind::tkString;
      if (!isArray && !isInteger && !isString) continue;
      std::u16string text;
      if (isString) {
        // The last unit of the text is counted up below, so there has to be one.
        if (value.Text.empty()) Malformed("empty string in range");
        text = BytesToText(value.Text);
      }
      // Count the codes first (bounded) to check arrays.
      const uint32_t lowValue = CodeValue(low), highValue = CodeValue(high);
      // Computed in 64 bits because the full range 00000000 to FFFFFFFF has 2^32 codes, one more
      // than 32 bits can hold.
      const uint64_t span = highValue >= lowValue ? uint64_t(highValue - lowValue) + 1 : 0;
      if (span == 0) continue;  // a reversed range maps nothing
      const uint64_t count = std::min<uint64_t>(span, uint64_t(maxRange));
      // Compared with the bounded count, since readValue cuts the array at the same bound. Surplus
      // elements are ignored.
      if (isArray && array.size() < count) Malformed("range array too short");
      std::vector<uint8_t> code = low;
      // The code advances as one big-endian number: <00FF> <0101> yields 00FF, 0100 and 0101.
      for (uint64_t i = 0; i < count && codes < maxCodes; ++i) {
        TPDFCMapRecord r;
        r.FCode = code;
        if (isArray) {
          r.FValue = BytesToText(array[i]);
        } else if (isInteger) {
          if (w == "begincidrange") {
            r.FValueType = TPDFCMapValueType::AsInteger;
            // Negative start values count as zero, and the sum is formed in 64 bits before it is
            // narrowed.
            r.FCID = uint32_t(std::max<int64_t>(value.Integer, 0) + int64_t(i));
          } else {
            r.FValue = std::u16string(1, char16_t(uint32_t(value.Integer) + uint32_t(i)));
          }
        } else {
          // Every unit kept; the last one counts up.
          r.FValue = text;
          // For example, <0010> <0012> <0041> maps the three codes to "A", "B" and "C".
          r.FValue.back() = char16_t(r.FValue.back() + i);
        }
        add(std::move(r));
        if (!IncrementCode(code)) break;
      }
    }
  }
  // Records go in as the program listed them, so the earlier of two conflicting mappings is kept.
  mapping->AddRecords(records);
  return mapping;
}

// Returns null when parsing throws a standard exception; no partial mapping is handed out. A base
// named by usecmap is not loaded on this path.
std::unique_ptr<TPDFCharacterMappingTree> PDFReadCharacterMapping(std::span<const uint8_t> data,
                                                                  const TPDFLimits& limits) {
  try {
    TPDFCMapStreamParser parser(limits);
    return parser.Read(data);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// --- Predefined CMaps ---------------------------------------------------------------

namespace {

// Lock guards all other members. CMaps and CIDTables also hold null entries for names that failed
// to load, and Infos is filled together with CMaps.
struct TResourceState {
  std::mutex Lock;
  QString CMapFolder = QStringLiteral("/usr/share/poppler/cMap");
  QString CIDFolder = QStringLiteral("/usr/share/poppler/cidToUnicode");
  std::map<std::string, std::shared_ptr<const TPDFCharacterMappingTree>> CMaps;
  std::map<std::string, TPDFCMapProgramInfo> Infos;
  std::map<QString, std::shared_ptr<const std::vector<char32_t>>> CIDTables;
};

TResourceState& Resources() {
  // Built on first use; the language makes this initialisation thread-safe.
  static TResourceState state;
  return state;
}

// The name becomes part of a file path, so separators and ".." are refused, and the length must be
// 1 to 64 characters.
bool IsSafeResourceName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '+' || c == '.'))
      return false;
  return name != "." && name != ".." && name.find("..") == std::string::npos;
}

QString FindCMapFile(const QString& folder, const std::string& name) {
  QDir root(folder);
  const QString file = QString::fromLatin1(name);
  // CMap files lie one level down, in a folder per collection. The folders are searched in name
  // order and the first hit wins; an empty string means none.
  for (const QString& collection : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    QFileInfo fi(root.filePath(collection + QLatin1Char('/') + file));
    if (fi.isFile()) return fi.filePath();
  }
  return QString();
}

// The caller must hold the lock. The function calls itself for bases, and the mutex is not
// recursive, so going through PDFPredefinedCMap here would deadlock.
std::shared_ptr<const TPDFCharacterMappingTree> LoadPredefined(TResourceState& state, const std::string& name,
                                                               int32_t depth, TPDFCMapProgramInfo* info) {
  if (!IsSafeResourceName(name)) return nullptr;
  auto it = state.CMaps.find(name);
  // A cached null counts as a hit, so a failed name does not touch the disk again.
  if (it != state.CMaps.end()) {
    if (info) *info = state.Infos[name];
    return it->second;
  }
  const TPDFLimits& limits = TPDFLimits::Default();
  // Entries are cached only after loading, so a cycle such as A using B and B using A is not
  // caught by the cache; this limit ends it. Nothing is cached on this return.
  if (depth > limits.MaxUseCMapDepth) return nullptr;
  QString path = FindCMapFile(state.CMapFolder, name);
  std::shared_ptr<const TPDFCharacterMappingTree> result;
  TPDFCMapProgramInfo programInfo;
  if (!path.isEmpty()) {
    QFile f(path);
    if (f.open(QIODevice::ReadOnly) && f.size() <= limits.MaxDecodedStreamSize) {
      QByteArray bytes = f.readAll();
      try {
        TPDFCMapStreamParser parser(limits);
        std::unique_ptr<TPDFCharacterMappingTree> tree = parser.Read(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())),
            &programInfo);
        // The base is set before the tree becomes const and shared. A program naming itself gets
        // no base.
        if (!programInfo.UseCMap.empty() && programInfo.UseCMap != name)
          tree->SetBase(LoadPredefined(state, programInfo.UseCMap, depth + 1, nullptr));
        // Frees the copy of the program text that Read stored, as the cached tree may live as long
        // as the process.
        tree->SetData({});
        result = std::move(tree);
      } catch (const std::exception&) {
        result = nullptr;
      }
    }
  }
  // Failures are stored as well. The info may then hold what was read before the failure, so
  // callers should judge by the returned pointer.
  state.CMaps[name] = result;
  state.Infos[name] = programInfo;
  if (info) *info = programInfo;
  return result;
}

}  // namespace

void PDFSetCMapResourceFolders(const QString& cmapFolder, const QString& cidToUnicodeFolder) {
  TResourceState& s = Resources();
  std::lock_guard guard(s.Lock);
  s.CMapFolder = cmapFolder;
  s.CIDFolder = cidToUnicodeFolder;
  // Cached entries came from the old folders. Callers that still hold a shared pointer keep their
  // tree or table.
  s.CMaps.clear();
  s.Infos.clear();
  s.CIDTables.clear();
}

QString PDFCMapResourceFolder() {
  TResourceState& s = Resources();
  std::lock_guard guard(s.Lock);
  return s.CMapFolder;
}

QString PDFCIDToUnicodeFolder() {
  TResourceState& s = Resources();
  std::lock_guard guard(s.Lock);
  return s.CIDFolder;
}

std::shared_ptr<const TPDFCharacterMappingTree> PDFPredefinedCMap(const std::string& name, TPDFCMapProgramInfo* info) {
  TResourceState& s = Resources();
  // Held during file reading too, so concurrent requests for one name load it once and the others
  // wait.
  std::lock_guard guard(s.Lock);
  return LoadPredefined(s, name, 0, info);
}

// The table is indexed by CID: the line number, counted from zero, is the CID and the line holds
// its code point in hex.
std::shared_ptr<const std::vector<char32_t>> PDFCIDToUnicodeTable(const QString& collection) {
  TResourceState& s = Resources();
  std::lock_guard guard(s.Lock);
  auto it = s.CIDTables.find(collection);
  if (it != s.CIDTables.end()) return it->second;
  std::shared_ptr<const std::vector<char32_t>> result;
  if (IsSafeResourceName(collection.toStdString())) {
    QFile f(s.CIDFolder + QLatin1Char('/') + collection);
    if (f.open(QIODevice::ReadOnly) && f.size() <= TPDFLimits::Default().MaxDecodedStreamSize) {
      auto table = std::make_shared<std::vector<char32_t>>();
      while (!f.atEnd()) {
        QByteArray line = f.readLine().trimmed();
        bool ok = false;
        // A line may list several code points; the first is the character.
        uint32_t v = line.split(' ').value(0).toUInt(&ok, 16);
        // A blank or invalid line still adds a zero entry; skipping it would shift all later CIDs.
        // A third line "0041 0391" sets entry 2 to U+0041.
        table->push_back(ok && v <= 0x10FFFF ? char32_t(v) : char32_t(0));
      }
      result = std::move(table);
    }
  }
  // Null is stored when the name was refused or the file could not be used, and it stays until the
  // folders are set again.
  s.CIDTables[collection] = result;
  return result;
}

}  // namespace pdf

/*
 * Decodes and encodes the parts a CFF font is built from: INDEX tables, the string index, DICT
 * operators and numbers, charsets, font DICT selectors and encodings. The parsing functions
 * advance one shared reader, so they must be called in the order the data lies or after a Seek,
 * and they compare claimed counts with the bytes left before taking memory. The writers have
 * matching length functions, so that offsets can be worked out before a byte is written, and each
 * such pair must change together. Glyph lookup joins the parts: a predefined encoding turns a code
 * into a name, the string index turns the name into a SID, and the charset turns the SID into a
 * glyph index.
 */
#include "fonts/cff_structures.h"

#include "fonts/cff_tables.h"
#include "fonts/encodings.h"
#include "pdf/core/pdf_number_text.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace pdf {

// Never returns, so callers use it as a plain statement and carry on as if their check had held.
void CFFRaiseFormatError() { throw EPDFException(QStringLiteral("The document format is not recognized as valid PDF.")); }

TCFFBytes TCompactFontFormatReader::ReadBytes(int64_t count) {
  // A count beyond the bytes left ends the read before memory is taken for it; a count equal to
  // them is fine.
  if (count < 0 || count > Left()) throw EPDFAbortException();
  TCFFBytes out(FData.begin() + FPosition, FData.begin() + FPosition + count);
  FPosition += count;
  return out;
}

// --- INDEX -------------------------------------------------------------------

TCFFBytesList CFFReadIndex(TCompactFontFormatReader& reader) {
  const uint16_t count = reader.ReadCard16();
  // Past the end the reader supplies 0xFF bytes, so a missing count would pass for 65535 objects.
  // The flag is never reset, so an overrun earlier on the same reader also ends the read here.
  if (reader.Truncated()) throw EPDFAbortException();
  TCFFBytesList objects;
  if (count == 0) return objects;
  uint8_t offSize = reader.ReadByte();
  // An offset size outside 2 to 4 is read as 1.
  if (offSize < 2 || offSize > 4) offSize = 1;
  // There is one offset more than there are objects, the last marking the end of the data. Testing
  // this first keeps a false count from allocating: 65535 objects with 4-byte offsets need 262144
  // bytes of offsets alone.
  if ((int64_t(count) + 1) * offSize > reader.Left()) throw EPDFAbortException();
  std::vector<uint32_t> offsets(size_t(count) + 1);
  for (uint32_t& o : offsets) o = reader.ReadOffset(offSize);
  // The objects must lie within the data that is left.
  if (offsets[0] < 1 || offsets[count] < offsets[0] || int64_t(offsets[count]) - 1 > reader.Left())
    throw EPDFAbortException();
  objects.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // Offsets may repeat, which gives an empty object, but may not go back. The objects are read
    // one after another, so the reader ends just behind the last one, where the next structure can
    // be read.
    if (offsets[i + 1] < offsets[i]) throw EPDFAbortException();
    objects.push_back(reader.ReadBytes(int64_t(offsets[i + 1]) - int64_t(offsets[i])));
  }
  return objects;
}

// Offsets count from the byte before the object data, so the first is 1. Objects of 3 and 5 bytes
// get the offsets 1, 4 and 9, and the whole INDEX takes 2 + 1 + 12 + 8 = 23 bytes.
void CFFWriteIndex(TCompactFontFormatWriter& writer, const TCFFBytesList& objects) {
  writer.WriteCard16(uint32_t(objects.size()));
  if (objects.empty()) return;
  writer.WriteByte(4);
  uint32_t offset = 1;
  writer.WriteCard32(offset);
  for (const TCFFBytes& o : objects) {
    offset += uint32_t(o.size());
    writer.WriteCard32(offset);
  }
  for (const TCFFBytes& o : objects) writer.WriteBytes(o);
}

int64_t CFFIndexDataLength(const TCFFBytesList& objects) {
  if (objects.empty()) return 2;
  int64_t sum = 0;
  for (const TCFFBytes& o : objects) sum += int64_t(o.size());
  // Two bytes of count, one of offset size and 4 × (count + 1) of offsets make 4 × count + 7. This
  // holds only while CFFWriteIndex keeps to 4-byte offsets.
  return 4 * int64_t(objects.size()) + 7 + sum;
}

namespace {

std::string ObjectString(const TCFFBytes& bytes) {
  if (bytes.empty() || bytes[0] == 0) return {};
  return std::string(bytes.begin(), bytes.end());
}

TCFFBytesList StringObjects(const std::vector<std::string>& strings) {
  TCFFBytesList out;
  out.reserve(strings.size());
  for (const std::string& s : strings) out.emplace_back(s.begin(), s.end());
  return out;
}

}  // namespace

TCompactFontFormatNameIndex::TCompactFontFormatNameIndex(TCompactFontFormatReader& reader) {
  // An object that yields an empty string still takes its place in the list. Dropping it would
  // shift the SIDs of all custom strings after it.
  for (const TCFFBytes& o : CFFReadIndex(reader)) FStrings.push_back(ObjectString(o));
}

// Measured from the decoded strings, as Write does. An object that began with a zero byte is now
// empty and counts no data, so the length can be less than that of the INDEX that was read.
int64_t TCompactFontFormatNameIndex::DataLength() const { return CFFIndexDataLength(StringObjects(FStrings)); }

void TCompactFontFormatNameIndex::Write(TCompactFontFormatWriter& writer) const {
  CFFWriteIndex(writer, StringObjects(FStrings));
}

// Custom SIDs start right after the standard ones, so a table of another length would shift every
// custom string.
static_assert(TCompactFontFormatStringIndex::StandardStringCount == FontFileCFFStandardStringCount);

const std::vector<std::string>& TCompactFontFormatStringIndex::StandardStrings() {
  static const std::vector<std::string> strings = [] {
    std::vector<std::string> s;
    s.reserve(size_t(FontFileCFFStandardStringCount));
    for (int32_t sid = 0; sid < FontFileCFFStandardStringCount; ++sid) s.emplace_back(FontFileCFFStandardString(sid));
    return s;
  }();
  return strings;
}

namespace {

// The reverse of the standard table, built on first use. emplace keeps the lowest SID should a
// name occur twice.
const std::unordered_map<std::string, uint16_t>& StandardSIDMapping() {
  static const std::unordered_map<std::string, uint16_t> map = [] {
    std::unordered_map<std::string, uint16_t> m;
    for (int32_t sid = 0; sid < FontFileCFFStandardStringCount; ++sid) m.emplace(FontFileCFFStandardString(sid), uint16_t(sid));
    return m;
  }();
  return map;
}

}  // namespace

TCompactFontFormatStringIndex::TCompactFontFormatStringIndex(TCompactFontFormatReader& reader)
    : TCompactFontFormatNameIndex(reader) {
  BuildMap();
}

void TCompactFontFormatStringIndex::BuildMap() {
  FSIDMapping.clear();
  // SIDs are 16-bit, so strings whose SID would pass 65535 are left out of the map. Of equal
  // strings the last one wins.
  for (size_t i = 0; i < FStrings.size() && i + StandardStringCount <= 0xFFFF; ++i)
    FSIDMapping[FStrings[i]] = uint16_t(StandardStringCount + i);
}

// Standard names are looked up first, so a custom string that repeats one resolves to the standard
// SID. The result 0 is also the SID of .notdef, which is why GetSID and GetOrAddSID deal with that
// name before they call this.
uint16_t TCompactFontFormatStringIndex::TryGetSID(const std::string& value) const {
  const auto& standard = StandardSIDMapping();
  if (auto it = standard.find(value); it != standard.end()) return it->second;
  if (auto it = FSIDMapping.find(value); it != FSIDMapping.end()) return it->second;
  return 0;
}

uint16_t TCompactFontFormatStringIndex::GetSID(const std::string& value) const {
  if (value == ".notdef") return 0;
  const uint16_t sid = TryGetSID(value);
  if (sid == 0) CFFRaiseFormatError();
  return sid;
}

uint16_t TCompactFontFormatStringIndex::GetOrAddSID(const std::string& value) {
  if (value == ".notdef") return 0;
  if (const uint16_t sid = TryGetSID(value)) return sid;
  // The highest SID given out here is 65534. New strings go to the end, so SIDs already stored
  // elsewhere stay valid; in an empty index the first one gets 391.
  if (FStrings.size() + StandardStringCount >= 0xFFFF) CFFRaiseFormatError();
  FStrings.push_back(value);
  const uint16_t sid = uint16_t(StandardStringCount + FStrings.size() - 1);
  FSIDMapping[value] = sid;
  return sid;
}

std::string TCompactFontFormatStringIndex::GetItem(int32_t sid) const {
  if (sid >= 0 && sid < StandardStringCount) return FontFileCFFStandardString(sid);
  // Widened to 64 bits so that the subtraction can't overflow for a very low negative SID.
  const int64_t custom = int64_t(sid) - StandardStringCount;
  if (custom < 0 || custom >= int64_t(FStrings.size())) CFFRaiseFormatError();
  return FStrings[size_t(custom)];
}

std::string TCompactFontFormatStringIndex::GetString(const std::vector<double>& operands) const {
  if (operands.size() != 1 || !std::isfinite(operands[0])) CFFRaiseFormatError();
  // Converting a double outside the int32_t range is undefined, so it is clamped first. Both
  // limits lie outside what an INDEX of at most 65535 strings can hold (its last SID is 65925), so
  // GetItem rejects them. A fraction is cut off: 391.7 reads as SID 391.
  return GetItem(int32_t(std::clamp(operands[0], -1.0, 70000.0)));
}

// --- DICT numbers ------------------------------------------------------------

void CFFWriteDictInteger(TCompactFontFormatWriter& w, int32_t v) {
  if (v >= -107 && v <= 107) {
    w.WriteByte(uint8_t(v + 139));
  } else if (v >= 108 && v <= 1131) {
    // The two-byte form spreads the value less 108 over a prefix and a low byte. For 1000 that is
    // 892 = 3 × 256 + 124, written as 250, 124; CFFParseDict gets back 3 × 256 + 124 + 108. For
    // -1000 the bytes are 254, 124.
    w.WriteByte(uint8_t((v - 108) / 256 + 247));
    w.WriteByte(uint8_t((v - 108) % 256));
  } else if (v >= -1131 && v <= -108) {
    w.WriteByte(uint8_t((-v - 108) / 256 + 251));
    w.WriteByte(uint8_t((-v - 108) % 256));
  } else if (v >= -32768 && v <= 32767) {
    w.WriteByte(28);
    w.WriteCard16(uint16_t(int16_t(v)));
  } else {
    w.WriteByte(29);
    w.WriteCard32(uint32_t(v));
  }
}

// The ranges must match the branches of CFFWriteDictInteger. The order of the tests matters, since
// each wider range includes the narrower ones before it.
int32_t CFFDictIntegerSize(int32_t v) {
  if (v >= -107 && v <= 107) return 1;
  if (v >= -1131 && v <= 1131) return 2;
  if (v >= -32768 && v <= 32767) return 3;
  return 5;
}

std::string CFFFormatReal(double value) {
  // Real nibbles have no form for infinity or NaN, so these are written as 0.
  if (value == 0 || !std::isfinite(value)) return "0";
  // Locale-free: a real written under a German locale would hold a comma.
  const std::string scientific = PDFFormatScientific(value, 6);
  const size_t e = scientific.find('e');
  // The exponent is taken from the rounded text, not from the value, so 9999999.6 counts as 1E7
  // and not as a seven-digit number.
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  std::string s;
  if (std::fabs(value) >= 0.00001 && exponent < 7) {
    // Six minus the exponent leaves seven significant digits: 0.001 has exponent -3 and is
    // formatted with 9 decimals, then trimmed to "0.001". 1234567.8 has exponent 6 and becomes
    // "1234568".
    s = PDFFormatFixed(value, std::max(0, 6 - exponent));
    // Zeros are trimmed only behind a decimal point; otherwise 1000000 would shrink to 1.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
  } else {
    std::string mantissa = scientific.substr(0, e);
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
    s = mantissa + "E" + std::to_string(exponent);
  }
  return s;
}

namespace {

// Gives one nibble per character, except that "E-" is a single one (0xc). The text "0.001" becomes
// 0, a, 0, 0, 1, f, that is the bytes 0x0a, 0x00, 0x1f.
std::vector<uint8_t> RealNibbles(double value) {
  const std::string s = CFFFormatReal(value);
  std::vector<uint8_t> n;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') n.push_back(uint8_t(c - '0'));
    else if (c == '.') n.push_back(0xa);
    else if (c == 'E') n.push_back(0xb);
    else if (c == '-') {
      // A minus right after the E replaces the exponent nibble already stored; elsewhere it is the
      // sign of the number.
      if (!n.empty() && n.back() == 0xb) n.back() = 0xc;
      else n.push_back(0xe);
    }
  }
  n.push_back(0xf);
  // A second end nibble fills the last byte. CFFWriteDictReal reads the nibbles in pairs and
  // relies on an even count.
  if (n.size() % 2) n.push_back(0xf);
  return n;
}

bool IsIntegral(double v) {
  // The range is tested before the cast, which would be undefined for larger values.
  return std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0 && double(int32_t(v)) == v;
}

}  // namespace

void CFFWriteDictReal(TCompactFontFormatWriter& w, double value) {
  const std::vector<uint8_t> n = RealNibbles(value);
  w.WriteByte(30);
  for (size_t i = 0; i < n.size(); i += 2) w.WriteByte(uint8_t(n[i] << 4 | n[i + 1]));
}

int32_t CFFDictRealSize(double value) { return 1 + int32_t(RealNibbles(value).size() / 2); }

void CFFWriteDictNumber(TCompactFontFormatWriter& w, double value) {
  if (IsIntegral(value))
    CFFWriteDictInteger(w, int32_t(value));
  else
    CFFWriteDictReal(w, value);
}

// Must choose between integer and real by the same test as CFFWriteDictNumber, or the size would
// differ from what is written.
int32_t CFFDictNumberSize(double value) {
  return IsIntegral(value) ? CFFDictIntegerSize(int32_t(value)) : CFFDictRealSize(value);
}

void CFFWriteDictOperator(TCompactFontFormatWriter& w, int32_t code) {
  if (code >= 1200) {
    w.WriteByte(12);
    w.WriteByte(uint8_t(code - 1200));
  } else {
    w.WriteByte(uint8_t(code));
  }
}

int32_t CFFDictOperatorSize(int32_t code) { return code >= 1200 ? 2 : 1; }

// Operands come before their operator, so numbers collect in a list until an operator byte takes
// them all.
std::vector<TCompactFontFormatDictEntry> CFFParseDict(std::span<const uint8_t> data) {
  std::vector<TCompactFontFormatDictEntry> entries;
  std::vector<double> operands;
  size_t pos = 0;
  // Past the end this yields 0 but still advances, so a number cut short is completed with zero
  // bytes and the outer loop then ends.
  auto next = [&]() -> uint8_t { return pos < data.size() ? data[pos++] : (pos++, uint8_t(0)); };
  while (pos < data.size()) {
    const uint8_t b0 = next();
    if (b0 <= 27 && b0 != 28) {
      int32_t code = b0;
      if (b0 == 12) {
        // A two-byte operator without its second byte is dropped along with its operands.
        if (pos >= data.size()) break;
        code = 1200 + next();
      }
      entries.push_back({code, std::move(operands)});
      // A moved-from vector has no specified content, so it is cleared before the next operator's
      // operands are collected.
      operands.clear();
    } else if (b0 == 28) {
      const uint8_t hi = next();
      const uint8_t lo = next();
      operands.push_back(double(int16_t(uint16_t(hi << 8 | lo))));
    } else if (b0 == 29) {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = v << 8 | next();
      operands.push_back(double(int32_t(v)));
    } else if (b0 == 30) {
      std::string text;
      bool done = false;
      while (!done && pos < data.size()) {
        const uint8_t b = next();
        // The end nibble can stand in either half of a byte. When it is in the upper half, the
        // lower one is padding and is skipped.
        for (int half = 0; half < 2 && !done; ++half) {
          const uint8_t nib = half == 0 ? uint8_t(b >> 4) : uint8_t(b & 15);
          if (nib <= 9) text += char('0' + nib);
          else if (nib == 0xa) text += '.';
          else if (nib == 0xb) text += 'E';
          else if (nib == 0xc) text += "E-";
          else if (nib == 0xd) CFFRaiseFormatError();
          else if (nib == 0xe) text += '-';
          else done = true;
        }
        // Keeps a real without an end nibble from gathering text up to the end of the data.
        if (text.size() > 64) CFFRaiseFormatError();
      }
      double v = 0;
      if (!PDFParseDouble(text, v)) CFFRaiseFormatError();
      operands.push_back(v);
    } else if (b0 >= 32 && b0 <= 246) {
      operands.push_back(double(int32_t(b0) - 139));
    } else if (b0 >= 247 && b0 <= 250) {
      operands.push_back(double((int32_t(b0) - 247) * 256 + next() + 108));
    } else if (b0 >= 251 && b0 <= 254) {
      operands.push_back(double(-(int32_t(b0) - 251) * 256 - next() - 108));
    }
    // 31 and 255: ignored. Operands are bounded (a DICT has at most 48 per operator).
    if (operands.size() > 4096) CFFRaiseFormatError();
  }
  return entries;
}

// --- Charsets ----------------------------------------------------------------

const TCFFSIDToGIDMapping& TType1FontCustomCharset::SIDToGIDMapping() const {
  if (!FMapping) {
    auto map = std::make_unique<TCFFSIDToGIDMapping>();
    const std::vector<uint16_t> sids = GlyphSIDs();
    map->reserve(sids.size());
    // The list starts at glyph 1, so entry i belongs to glyph i + 1. The bound keeps that number
    // within 16 bits.
    for (size_t i = 0; i < sids.size() && i + 1 <= 0xFFFF; ++i) (*map)[sids[i]] = uint16_t(i + 1);
    FMapping = std::move(map);
  }
  return *FMapping;
}

// The list is never replaced once made, so the reference stays valid as long as the charset lives.
const std::vector<uint16_t>& TType1FontCustomCharset::CachedGlyphSIDs() const {
  if (!FGlyphSIDs) FGlyphSIDs = std::make_unique<std::vector<uint16_t>>(GlyphSIDs());
  return *FGlyphSIDs;
}

std::vector<uint16_t> TType1FontPredefinedCharset::GlyphSIDs() const {
  switch (FID) {
    case TType1FontPredefinedCharsetID::pcExpert: return {kCFFExpertCharset.begin(), kCFFExpertCharset.end()};
    case TType1FontPredefinedCharsetID::pcExpertSubset:
      return {kCFFExpertSubsetCharset.begin(), kCFFExpertSubsetCharset.end()};
    default: return {kCFFISOAdobeCharset.begin(), kCFFISOAdobeCharset.end()};
  }
}

std::unique_ptr<TType1FontCustomCharset> TType1FontCustomCharset::Parse(TCompactFontFormatReader& reader,
                                                                         int32_t size) {
  const uint8_t format = reader.ReadByte();
  size = std::max(size, 0);
  if (format == 0) {
    if (int64_t(size) * 2 > reader.Left()) throw EPDFAbortException();
    std::vector<uint16_t> sids(static_cast<size_t>(size));
    for (uint16_t& s : sids) s = reader.ReadCard16();
    return std::make_unique<TType1FontArrayCharset>(std::move(sids));
  }
  if (format == 1 || format == 2) {
    std::vector<TType1FontCustomRangeCharset::TRange> ranges;
    int64_t remaining = size;
    while (remaining > 0) {
      if (reader.Left() < (format == 1 ? 3 : 4)) throw EPDFAbortException();
      const uint16_t sid = reader.ReadCard16();
      int64_t remain = format == 1 ? reader.ReadByte() : reader.ReadCard16();
      // A last range that runs past the glyph count is cut to fit: with 10 glyphs remaining, a
      // count of 255 becomes 9. Every range covers at least one glyph, so the loop always ends,
      // and the ranges together cover exactly the requested size.
      if (remain >= remaining) remain = remaining - 1;
      ranges.push_back({sid, uint16_t(remain)});
      remaining -= remain + 1;
    }
    return std::make_unique<TType1FontCustomRangeCharset>(format, std::move(ranges));
  }
  return nullptr;
}

void TType1FontArrayCharset::Write(TCompactFontFormatWriter& w) const {
  w.WriteByte(0);
  for (uint16_t s : FCharset) w.WriteCard16(s);
}

void TType1FontCustomRangeCharset::Write(TCompactFontFormatWriter& w) const {
  w.WriteByte(uint8_t(FFormat));
  for (const TRange& r : FRanges) {
    w.WriteCard16(r.SID);
    if (FFormat == 1)
      w.WriteByte(uint8_t(r.Remain));
    else
      w.WriteCard16(r.Remain);
  }
}

std::vector<uint16_t> TType1FontCustomRangeCharset::GlyphSIDs() const {
  std::vector<uint16_t> sids;
  for (const TRange& r : FRanges)
    for (uint32_t k = 0; k <= r.Remain; ++k) sids.push_back(uint16_t(r.SID + k));
  return sids;
}

// --- FDSelect ------------------------------------------------------------------

std::unique_ptr<TType1FontCIDGlyphGroupSelector> TType1FontCIDGlyphGroupSelector::Parse(TCompactFontFormatReader& reader,
                                                                                         int32_t glyphCount) {
  const uint8_t format = reader.ReadByte();
  glyphCount = std::max(glyphCount, 0);
  if (format == 0) {
    if (glyphCount > reader.Left()) throw EPDFAbortException();
    const TCFFBytes b = reader.ReadBytes(glyphCount);
    return std::make_unique<TType1FontCIDGlyphGroupArraySelector>(std::vector<uint8_t>(b.begin(), b.end()));
  }
  if (format == 3) {
    const uint16_t count = reader.ReadCard16();
    // Three bytes per range and two for the sentinel, checked before the ranges are allocated.
    if (int64_t(count) * 3 + 2 > reader.Left()) throw EPDFAbortException();
    std::vector<TType1FontCIDGlyphGroupRangeSelector::TRange> ranges(count);
    for (auto& r : ranges) {
      r.First = reader.ReadCard16();
      r.GlyphGroupIndex = reader.ReadByte();
    }
    const uint16_t sentinel = reader.ReadCard16();
    return std::make_unique<TType1FontCIDGlyphGroupRangeSelector>(std::move(ranges), sentinel, glyphCount);
  }
  return nullptr;
}

void TType1FontCIDGlyphGroupArraySelector::Write(TCompactFontFormatWriter& w) const {
  w.WriteByte(0);
  w.WriteBytes(FGlyphGroupIndexes);
}

// A range ends where the next one starts, and the last one at the sentinel. With 10 glyphs, ranges
// starting at 0 (index 0) and 5 (index 1) and a sentinel of 8, glyphs 5 to 7 get 1. Glyphs that no
// range covers keep index 0.
std::vector<uint8_t> TType1FontCIDGlyphGroupRangeSelector::GlyphGroupIndexes() const {
  std::vector<uint8_t> out(size_t(FGlyphCount), 0);
  for (size_t i = 0; i < FRanges.size(); ++i) {
    const size_t first = FRanges[i].First;
    const size_t end = i + 1 < FRanges.size() ? FRanges[i + 1].First : FSentinel;
    // The end is capped at the glyph count, and a range whose successor starts earlier writes
    // nothing.
    for (size_t g = first; g < std::min(end, out.size()); ++g) out[g] = FRanges[i].GlyphGroupIndex;
  }
  return out;
}

void TType1FontCIDGlyphGroupRangeSelector::Write(TCompactFontFormatWriter& w) const {
  w.WriteByte(3);
  w.WriteCard16(uint16_t(FRanges.size()));
  for (const TRange& r : FRanges) {
    w.WriteCard16(r.First);
    w.WriteByte(r.GlyphGroupIndex);
  }
  w.WriteCard16(FSentinel);
}

// --- Encodings -----------------------------------------------------------------

TCFFCodeToGIDMapping TType1FontPredefinedEncoding::GetCodeToGIDMapping(
    const TType1FontCustomCharset* charset, const TCompactFontFormatStringIndex& strings) const {
  // All codes start at glyph 0, which here means "not mapped"; without a charset they stay so.
  TCFFCodeToGIDMapping map{};
  if (!charset) return map;
  const TCFFSIDToGIDMapping& sidToGid = charset->SIDToGIDMapping();
  const auto& table =
      FID == TType1FontPredefinedEncodingID::peExpertEncoding ? kCFFExpertEncoding : FontFileStandardEncodingNames();
  for (size_t code = 0; code < 256; ++code) {
    if (std::strcmp(table[code], ".notdef") == 0) continue;
    const uint16_t sid = strings.TryGetSID(table[code]);
    // The font's strings don't include this glyph name, so the code stays unmapped.
    if (sid == 0) continue;
    if (auto it = sidToGid.find(sid); it != sidToGid.end()) map[code] = it->second;
  }
  return map;
}

std::unique_ptr<TType1FontCustomEncoding> TType1FontCustomEncoding::Parse(TCompactFontFormatReader& reader) {
  if (reader.Left() < 1) return nullptr;
  const uint8_t format = reader.ReadByte();
  auto e = std::make_unique<TType1FontCustomEncoding>();
  // The low seven bits hold the format, and the top bit tells that supplements follow the main
  // table.
  e->FFormat = format & 0x7F;
  e->FHasSupplements = (format & 0x80) != 0;
  if (e->FFormat == 0) {
    if (reader.Left() < 1) throw EPDFAbortException();
    const uint8_t n = reader.ReadByte();
    e->FArray = reader.ReadBytes(n);
  } else if (e->FFormat == 1) {
    if (reader.Left() < 1) throw EPDFAbortException();
    const uint8_t n = reader.ReadByte();
    if (int64_t(n) * 2 > reader.Left()) throw EPDFAbortException();
    for (int i = 0; i < n; ++i) {
      const uint8_t start = reader.ReadByte();
      e->FRanges.push_back({start, reader.ReadByte()});
    }
  } else {
    return nullptr;
  }
  if (e->FHasSupplements) {
    // When this byte is missing it reads as 255, and the length check below then ends the read.
    const uint8_t n = reader.ReadByte();
    if (int64_t(n) * 3 > reader.Left()) throw EPDFAbortException();
    for (int i = 0; i < n; ++i) {
      const uint8_t code = reader.ReadByte();
      e->FSupplementData.push_back({code, reader.ReadCard16()});
    }
  }
  return e;
}

TCFFCodeToGIDMapping TType1FontCustomEncoding::GetCodeToGIDMapping(const TType1FontCustomCharset* charset,
                                                                   const TCompactFontFormatStringIndex&) const {
  TCFFCodeToGIDMapping map{};
  if (FFormat == 0) {
    for (size_t i = 0; i < FArray.size(); ++i)
      if (map[FArray[i]] == 0) map[FArray[i]] = uint16_t(i + 1);
  } else {
    uint32_t gid = 1;
    for (const TRange& r : FRanges)
      for (uint32_t k = 0; k <= r.Remain; ++k, ++gid) {
        // Glyph numbers run on from range to range: ranges 65 with 2 more and 48 with 1 more give
        // codes 65 to 67 the glyphs 1 to 3, and 48 and 49 the glyphs 4 and 5. A code past 255
        // wraps around, and a code already taken still uses up its glyph number.
        const uint8_t code = uint8_t((r.Start + k) & 255);
        if (map[code] == 0 && gid <= 0xFFFF) map[code] = uint16_t(gid);
      }
  }
  if (charset) {
    const TCFFSIDToGIDMapping& sidToGid = charset->SIDToGIDMapping();
    // Supplements come last and fill only codes that are still free. They name glyphs by SID, so
    // they need the charset, and an unknown SID is passed over.
    for (const TType1SupplementDataEntry& s : FSupplementData)
      if (map[s.Code] == 0)
        if (auto it = sidToGid.find(s.SID); it != sidToGid.end()) map[s.Code] = it->second;
  }
  return map;
}

int64_t TType1FontCustomEncoding::GetDataLength() const {
  // The supplement count byte is written whenever the flag is set, even for an empty list, so it
  // is counted here too.
  const int64_t supplements = FHasSupplements ? 1 + 3 * int64_t(FSupplementData.size()) : 0;
  if (FFormat == 0) return 2 + int64_t(FArray.size()) + supplements;
  return 2 + 2 * int64_t(FRanges.size()) + supplements;
}

void TType1FontCustomEncoding::Write(TCompactFontFormatWriter& w) const {
  // Puts the supplement flag back into the top bit, from which Parse took it.
  w.WriteByte(uint8_t(FFormat | (FHasSupplements ? 0x80 : 0)));
  if (FFormat == 0) {
    // The count is a single byte, so the list may hold at most 255 codes; Parse can't produce
    // more.
    w.WriteByte(uint8_t(FArray.size()));
    w.WriteBytes(FArray);
  } else {
    w.WriteByte(uint8_t(FRanges.size()));
    for (const TRange& r : FRanges) {
      w.WriteByte(r.Start);
      w.WriteByte(r.Remain);
    }
  }
  if (FHasSupplements) {
    w.WriteByte(uint8_t(FSupplementData.size()));
    for (const TType1SupplementDataEntry& s : FSupplementData) {
      w.WriteByte(s.Code);
      w.WriteCard16(s.SID);
    }
  }
}

}  // namespace pdf

/*
 * Decodes the name and post tables of a font and can build a fresh name table. When a name table
 * is read, each record keeps its raw bytes and gets a text decoded by platform; AddName goes the
 * other way, encoding the text first and then decoding it again, so that both forms agree. The
 * getters search the decoded texts, whereas DoApplyChanges writes the raw bytes, so a record's
 * bytes are what reaches the font. The post table is decoded entirely in its constructor, which
 * resolves glyph indexes to names through the standard Macintosh list.
 */
#include "fonts/font_file_name.h"

#include "fonts/encodings.h"
#include "fonts/encodings_data.h"
#include "fonts/glyph_list.h"


namespace pdf {

namespace {

// Decoding is all or nothing: one byte that cannot be mapped, or an odd length in the two-byte
// form, gives an empty string rather than partial text.
QString DecodeName(TFontFilePlatformID platform, const std::vector<uint8_t>& bytes) {
  if (platform == TFontFilePlatformID::Microsoft || platform == TFontFilePlatformID::AppleUnicode) {
    if (bytes.size() % 2 != 0) return QString();
    QString s;
    s.reserve(int(bytes.size() / 2));
    // Two bytes form one UTF-16 unit, high byte first: 0x00 0x41 becomes "A". Surrogate pairs pass
    // through as two units.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) s.append(QChar(char16_t((bytes[i] << 8) | bytes[i + 1])));
    return s;
  }
  if (platform == TFontFilePlatformID::Macintosh) {
    // Mac Roman: ASCII as it stands, the upper half through the encoding's
    // glyph names.
    QString s;
    for (uint8_t b : bytes) {
      if (b < 0x80) {
        s.append(QChar(b));
        continue;
      }
      uint16_t code = 0;
      const QString name = FontFileMacRomanEncoding().NameOf(b);
      if (name.isEmpty() || !FontFileUnicodeConverter().FindCode(name, code)) return QString();
      s.append(QChar(code));
    }
    return s;
  }
  QString s;
  for (uint8_t b : bytes) {
    // For the remaining platforms only ASCII is accepted.
    if (b >= 0x80) return QString();
    s.append(QChar(b));
  }
  return s;
}

std::vector<uint8_t> Utf16Bytes(const QString& text) {
  std::vector<uint8_t> bytes;
  for (QChar c : text) {
    bytes.push_back(uint8_t(c.unicode() >> 8));
    bytes.push_back(uint8_t(c.unicode()));
  }
  return bytes;
}

// Inverse of the Macintosh branch of DecodeName, with one byte per UTF-16 unit. Unlike decoding,
// it does not give up on a character it cannot map but writes '?'.
std::vector<uint8_t> MacRomanBytes(const QString& text) {
  std::vector<uint8_t> bytes;
  const auto& reversed = FontFileMacRomanReversedEncoding().ReversedDictionary();
  const auto& glyphCodes = FontFileUnicodeConverter().GlyphCodes();
  for (QChar c : text) {
    if (c.unicode() < 0x80) {
      bytes.push_back(uint8_t(c.unicode()));
      continue;
    }
    uint8_t out = '?';
    for (const auto& [name, code] : reversed) {
      auto it = glyphCodes.find(name);
      // A character matches when the glyph name of an upper-half code stands for it; codes below
      // 0x80 were already handled directly.
      if (it != glyphCodes.end() && it->second == c.unicode() && code >= 0x80) {
        out = uint8_t(code);
        break;
      }
    }
    bytes.push_back(out);
  }
  return bytes;
}

}  // namespace

TFontFileNameTable::TFontFileNameTable(std::span<const uint8_t> data) : TFontFileBinaryTable(data) {
  FName = Tag();
  // The header alone takes 6 bytes, so a table no longer than that has no records.
  if (DataSize() <= 6) return;
  TFontFileStream& s = FDataStream;
  s.ReadUInt16();
  const int16_t count = s.ReadInt16();
  const uint16_t stringOffset = s.ReadUInt16();
  // The count is signed, so a value of 0x8000 or more is negative and no record is read.
  for (int32_t i = 0; i < count; ++i) {
    const int64_t at = 6 + 12 * int64_t(i);
    // Records have a fixed size of 12 bytes; the first one that does not fit ends the list.
    if (at + 12 > DataSize()) break;
    TFontFileNameRecord r;
    r.FPlatformID = TFontFilePlatformID(uint8_t(s.PeekUInt16(at)));
    r.FEncodingID = s.PeekUInt16(at + 2);
    r.FLanguageID = s.PeekUInt16(at + 4);
    r.FNameID = TFontFileNameID(uint8_t(s.PeekUInt16(at + 6)));
    const uint16_t length = s.PeekUInt16(at + 8);
    const int64_t start = int64_t(stringOffset) + s.PeekUInt16(at + 10);
    // String offsets count from the start of the string storage. A record whose string leaves the
    // table is still kept, with empty bytes and name.
    if (start + length <= DataSize()) {
      r.FNameBytes.assign(s.Bytes().begin() + start, s.Bytes().begin() + start + length);
      r.FName = DecodeName(r.FPlatformID, r.FNameBytes);
    }
    FNamingTable.push_back(std::move(r));
  }
}

TFontFileNameTable::TFontFileNameTable(const TFontFileCMapTable& cmapEntry, const QString& fontName)
    : TFontFileBinaryTable({}) {
  FName = Tag();
  AddName(cmapEntry, fontName);
}

QString TFontFileNameTable::FindName(TFontFilePlatformID platformId, uint16_t encodingId, TFontFileNameID nameId,
                                     uint16_t languageId) const {
  // All four values have to match exactly; there is no fallback to another language or encoding.
  for (const auto& r : FNamingTable)
    if (r.FPlatformID == platformId && r.FEncodingID == encodingId && r.FNameID == nameId &&
        r.FLanguageID == languageId)
      return r.FName;
  return QString();
}

void TFontFileNameTable::AddName(const TFontFileCMapTable& cmapEntry, const QString& fontName) {
  // Names are limited to 31 characters: one of 40 loses its last 9.
  const QString name = fontName.size() < 32 ? fontName : fontName.left(31);
  const std::pair<TFontFileNameID, QString> names[] = {
      {TFontFileNameID::FontFamily, name},   {TFontFileNameID::FontSubfamily, QStringLiteral("Regular")},
      {TFontFileNameID::UniqueFontId, name}, {TFontFileNameID::FullFontName, name},
      {TFontFileNameID::Version, QStringLiteral("0.0")}, {TFontFileNameID::PostscriptName, name}};
  FNamingTable.clear();
  // Each cmap subtable gets its own six records, so the names can be found under every platform
  // and encoding the cmap offers.
  for (const auto& t : cmapEntry.CMapTables()) {
    for (const auto& [id, text] : names) {
      TFontFileNameRecord r;
      r.FPlatformID = t->PlatformId();
      r.FEncodingID = t->EncodingId();
      // 1033 (0x0409) is the Windows language id of US English; the same value is what FamilyName
      // searches for.
      r.FLanguageID = t->PlatformId() == TFontFilePlatformID::Microsoft ? 1033 : 0;
      r.FNameID = id;
      // Macintosh records hold Mac Roman bytes, the others UTF-16BE.
      r.FNameBytes = t->PlatformId() == TFontFilePlatformID::Macintosh ? MacRomanBytes(text) : Utf16Bytes(text);
      // Decoding the stored bytes shows the name as a reader will see it, with '?' where Mac Roman
      // had no match.
      r.FName = DecodeName(r.FPlatformID, r.FNameBytes);
      FNamingTable.push_back(std::move(r));
    }
  }
  FNeedWrite = true;
}

QString TFontFileNameTable::FamilyName() {
  // Emptiness doubles as "not looked up yet", so a missing name is searched for again on each
  // call.
  if (FFamilyName.isEmpty()) FFamilyName = FindName(TFontFilePlatformID::Microsoft, 1, TFontFileNameID::FontFamily, 1033);
  return FFamilyName;
}

QString TFontFileNameTable::MacFamilyName() {
  if (FMacFamilyName.isEmpty())
    FMacFamilyName = FindName(TFontFilePlatformID::Macintosh, 0, TFontFileNameID::FontFamily, 0);
  return FMacFamilyName;
}

QString TFontFileNameTable::PostScriptName() {
  if (FPostScriptName.isEmpty()) {
    FPostScriptName = FindName(TFontFilePlatformID::Macintosh, 0, TFontFileNameID::PostscriptName, 0);
    // The Microsoft record is consulted only when the Macintosh one is missing or its name is
    // empty.
    if (FPostScriptName.isEmpty())
      FPostScriptName = FindName(TFontFilePlatformID::Microsoft, 1, TFontFileNameID::PostscriptName, 1033);
  }
  return FPostScriptName;
}

void TFontFileNameTable::DoApplyChanges() {
  TFontFileStream& s = FDataStream;
  const uint32_t count = uint32_t(FNamingTable.size());
  s.WriteUInt16(0);
  s.WriteUInt16(count);
  // Strings follow directly after the records: with 2 records they start at 6 + 24 = 30.
  s.WriteUInt16(6 + 12 * count);
  uint32_t offset = 0;
  for (const auto& r : FNamingTable) {
    s.WriteUInt16(uint8_t(r.FPlatformID));
    s.WriteUInt16(r.FEncodingID);
    s.WriteUInt16(r.FLanguageID);
    s.WriteUInt16(uint8_t(r.FNameID));
    s.WriteUInt16(uint32_t(r.FNameBytes.size()));
    s.WriteUInt16(offset);
    offset += uint32_t(r.FNameBytes.size());
  }
  // Same order as the loop above, because the offsets written there are running sums of these
  // lengths.
  for (const auto& r : FNamingTable) s.WriteBytes(r.FNameBytes);
}

const QStringList& FontFileMacintoshGlyphNames() {
  // Built once on first use; the initialization of a function-local static is thread-safe.
  static const QStringList names = [] {
    QStringList list;
    list.reserve(int(fontdata::Count(fontdata::MacintoshGlyphNames)));
    for (const char* n : fontdata::MacintoshGlyphNames) list.append(QString::fromLatin1(n));
    return list;
  }();
  return names;
}

TFontFilePostTable::TFontFilePostTable(std::span<const uint8_t> data) : TFontFileBinaryTable(data) {
  FName = Tag();
  // An empty table keeps the defaults; a merely short one goes on and reads 0xFF bytes past its
  // end.
  if (data.empty()) return;
  TFontFileStream& s = FDataStream;
  FVersion = s.ReadUInt32();
  // A signed 16.16 fixed-point number: 0xFFF40000 is -786432, which gives -12 degrees.
  FItalicAngle = float(s.ReadInt32()) / 65536.0f;
  FUnderlinePosition = s.ReadInt16();
  FUnderlineThickness = s.ReadInt16();
  FIsFixedPitch = s.ReadUInt32() != 0;
  FMinMemType42 = s.ReadUInt32();
  FMaxMemType42 = s.ReadUInt32();
  FMinMemType1 = s.ReadUInt32();
  FMaxMemType1 = s.ReadUInt32();
  const QStringList& mac = FontFileMacintoshGlyphNames();
  if (FVersion == 0x00010000) {
    FGlyphNames = mac;
  } else if (FVersion == 0x00020000 && DataSize() > 32) {
    const uint16_t glyphs = s.ReadUInt16();
    std::vector<int16_t> indexes(glyphs);
    // Indexes missing from a short table read as -1 and end up as ".notdef" below.
    for (auto& i : indexes) i = s.ReadInt16();
    std::vector<QString> strings;
    // Length-prefixed strings fill the rest of the table. Each turn consumes at least the length
    // byte, so the loop ends even with zero lengths.
    while (s.Position() < DataSize()) {
      const uint8_t length = s.ReadUInt8();
      QString str;
      str.reserve(length);
      for (int k = 0; k < length; ++k) str.append(QChar(s.ReadUInt8()));
      strings.push_back(std::move(str));
    }
    FGlyphNames.reserve(glyphs);
    for (int16_t index : indexes) {
      // Indexes 0 to 257 select a standard name, higher ones a string of this table: 258 is the
      // first, 260 the third. Every index appends exactly one name, which keeps the list aligned
      // with the glyph indexes.
      if (index >= 0 && index <= 257)
        FGlyphNames.append(mac[index]);
      else if (index - 258 >= 0 && size_t(index - 258) < strings.size())
        FGlyphNames.append(strings[size_t(index - 258)]);
      else
        FGlyphNames.append(QStringLiteral(".notdef"));
    }
  }
  s.SetPosition(0);
}

}  // namespace pdf

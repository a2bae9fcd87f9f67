/*
 * Reads a TrueType or OpenType file into a dictionary of table objects keyed by tag, and writes
 * all of them or a chosen subset back as a new font file. Reading walks the table directory, makes
 * a typed object for each known tag and a plain one for the rest, then lets loca and glyf parse
 * themselves against the loaded file. Writing runs in two passes over the same sorted list, first
 * the directory records and then the table bytes, and ends by patching the checksum in head. Typed
 * accessors look tables up on demand, and four of them cache raw pointers that must be dropped
 * when their table is removed. Character widths and font-wide metrics are derived from the loaded
 * tables.
 */
#include "fonts/font_file.h"

#include "fonts/font_file_cmap.h"
#include "fonts/font_file_glyf.h"
#include "fonts/font_file_name.h"
#include "fonts/font_file_tables.h"
#include "pdf/core/pdf_limits.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pdf {

// --- binary table ---

TFontFileBinaryTable::TFontFileBinaryTable(std::span<const uint8_t> data) : FDataStream(data) {}

std::vector<uint8_t> TFontFileBinaryTable::AlignedTableData() const {
  std::vector<uint8_t> result = FDataStream.Bytes();
  // Rounds up to a multiple of 4 and fills with zeros: 5 bytes become (5 + 3) & ~3 = 8, while 8
  // stay 8.
  result.resize((result.size() + 3) & ~size_t(3), 0);
  return result;
}

// Adds the data as big-endian 32-bit words, wrapping modulo 2^32.
uint32_t TFontFileBinaryTable::CalculateCheckSum(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  const size_t whole = bytes.size() & ~size_t(3);
  for (size_t i = 0; i < whole; i += 4)
    sum += (uint32_t(bytes[i]) << 24) | (uint32_t(bytes[i + 1]) << 16) | (uint32_t(bytes[i + 2]) << 8) | bytes[i + 3];
  if (whole < bytes.size()) {
    uint32_t last = 0;
    // The 1 to 3 left-over bytes are read as if zeros followed them, so a single trailing 0x12
    // adds 0x12000000. The sum is therefore the same with or without the padding that WriteTables
    // puts after a table.
    for (size_t i = whole; i < whole + 4; ++i) last = (last << 8) | (i < bytes.size() ? bytes[i] : 0);
    sum += last;
  }
  return sum;
}

uint32_t TFontFileBinaryTable::CalculateCheckSum() const { return CalculateCheckSum(FDataStream.Bytes()); }

void TFontFileBinaryTable::ApplyChanges() {
  if (!FNeedWrite) return;
  // The old bytes go first because DoApplyChanges writes the table anew. The flag is cleared last,
  // so further calls do nothing until it is set again.
  ResetDataStream();
  DoApplyChanges();
  FDataStream.SetPosition(0);
  FNeedWrite = false;
}

// Writes only the 16-byte directory record: tag, checksum, offset and unpadded length. The return
// value is the padded length, by which the caller moves on to the next table's offset. The table's
// own bytes follow in the second pass of WriteTables.
int32_t TFontFileBinaryTable::WriteTableRecord(TFontFileStream& stream, int32_t offset) {
  ApplyChanges();
  int64_t length = DataSize();
  // An empty table is given 4 zero bytes in its own stream, so the record and the bytes written
  // later agree on a length of 4.
  if (length == 0) {
    FDataStream.SetPosition(0);
    FDataStream.WriteZeros(4);
    length = 4;
  }
  // The padding goes into the file only (WriteTables): a table written
  // again (a font file that makes one subset after another) keeps its own
  // length, so a fixed-size table such as maxp 0.5 stays valid.
  const int64_t padded = (length + 3) & ~int64_t(3);
  FDataStream.SetPosition(0);
  // A tag in the file is exactly four bytes, so a shorter name is filled up with spaces.
  for (size_t i = 0; i < 4; ++i) stream.WriteUInt8(i < FName.size() ? uint8_t(FName[i]) : uint8_t(' '));
  stream.WriteUInt32(CalculateCheckSum());
  stream.WriteUInt32(uint32_t(offset));
  stream.WriteUInt32(uint32_t(std::min<int64_t>(length, padded)));
  return int32_t(padded);
}

// --- registry ---

namespace {

// Gives all table constructors one common signature, so that the registry can hold them as plain
// function pointers.
template <class T>
std::unique_ptr<TFontFileBinaryTable> Make(std::span<const uint8_t> data) {
  return std::make_unique<T>(data);
}

}  // namespace

// Tags are matched with all four characters, so "CFF " needs its trailing space.
const std::map<std::string, TFontFileTableClass>& FontFileTableClasses() {
  static const std::map<std::string, TFontFileTableClass> classes = {
      {"cmap", &Make<TFontFileCMapTable>}, {"CFF ", &Make<TFontFileCFFTable>},
      {"glyf", &Make<TFontFileGlyphTable>}, {"head", &Make<TFontFileHeadTable>},
      {"hhea", &Make<TFontFileHheaTable>}, {"hmtx", &Make<TFontFileHmtxTable>},
      {"loca", &Make<TFontFileLocaTable>}, {"kern", &Make<TFontFileKernTable>},
      {"maxp", &Make<TFontFileMaxpTable>}, {"name", &Make<TFontFileNameTable>},
      {"OS/2", &Make<TFontFileOS2Table>}, {"post", &Make<TFontFilePostTable>},
  };
  return classes;
}

// A tag outside the registry still gets a table object holding its raw bytes, which is how "cvt ",
// "fpgm" and "prep" can be written out again. The name has to be set here because AddTable uses it
// as the key.
std::unique_ptr<TFontFileBinaryTable> CreateFontFileTable(const std::string& tag, std::span<const uint8_t> data) {
  const auto& classes = FontFileTableClasses();
  auto it = classes.find(tag);
  std::unique_ptr<TFontFileBinaryTable> table =
      it == classes.end() ? std::make_unique<TFontFileBinaryTable>(data) : it->second(data);
  table->SetName(tag);
  return table;
}

// --- font file ---

TFontFile::TFontFile(std::span<const uint8_t> data, bool isOpenType, int32_t faceIndex) {
  // A default only: ReadTables overwrites it with the version found in the data once it gets as
  // far as the directory.
  if (isOpenType) FVersion = {{'O', 'T', 'T', 'O'}};
  if (!data.empty()) ReadTables(data, faceIndex);
}

TFontFile::TFontFile(const TFontFileStream& stream) : TFontFile(stream.Bytes(), false, 0) {}

TFontFile::~TFontFile() = default;

// Joins the four bytes in big-endian order, so "OTTO" gives 0x4F54544F.
uint32_t TFontFile::VersionValue() const noexcept {
  return (uint32_t(FVersion[0]) << 24) | (uint32_t(FVersion[1]) << 16) | (uint32_t(FVersion[2]) << 8) | FVersion[3];
}

void TFontFile::ReadTables(std::span<const uint8_t> data, int32_t faceIndex) {
  TFontFileStream s(data);
  // Stored before any of the early returns, so IsEqual has a size to compare even when no table
  // was loaded.
  FInitalFontSize = s.Size();
  const TPDFLimits& limits = TPDFLimits::Default();
  if (s.Size() > limits.MaxFontFileSize) return;
  int64_t directory = 0;
  if (s.PeekUInt32(0) == 0x74746366) {  // "ttcf"
    const uint32_t faces = s.PeekUInt32(8);
    // A face index outside the collection leaves the font without tables instead of raising an
    // error. For a file that is not a collection, only index 0 is accepted.
    if (faceIndex < 0 || uint32_t(faceIndex) >= faces) return;
    directory = s.PeekUInt32(12 + 4 * int64_t(faceIndex));
    if (directory + 12 > s.Size()) return;
  } else if (faceIndex != 0) {
    return;
  }
  s.SetPosition(directory);
  for (auto& b : FVersion) b = s.ReadUInt8();
  const uint16_t numTables = s.ReadUInt16();
  // The cast to int16_t rejects 0, which becomes -1, and also counts above 32768, which wrap to
  // negative values.
  if (int16_t(numTables - 1) < 0) return;
  const int64_t size = s.Size();
  // The bytes copied into tables may exceed the data (tables can share
  // bytes), but only within a bound.
  int64_t budget = size * limits.MaxFontTableBytesFactor + 65536;
  for (uint32_t i = 0; i < numTables; ++i) {
    const int64_t record = directory + 12 + 16 * int64_t(i);
    if (record + 16 > size) break;
    std::string tag(4, ' ');
    for (int k = 0; k < 4; ++k) tag[size_t(k)] = char(s.PeekUInt8(record + k));
    // Offsets and lengths of 2^31 or more turn negative in int32_t and are dropped by the check
    // below.
    const int32_t offset = int32_t(s.PeekUInt32(record + 8));
    int32_t length = int32_t(s.PeekUInt32(record + 12));
    // A glyf record with length 0 is taken to run to the end of the data. If its offset lies
    // beyond the end, the result is negative and the record is skipped.
    if (tag == "glyf" && length == 0 && offset > 0) length = int32_t(std::min<int64_t>(size - offset, INT32_MAX));
    // The sum is formed in 64 bits, so a large offset plus a large length cannot wrap and pass as
    // in range.
    if (offset <= 0 || length <= 0 || int64_t(offset) + length > size || tag == "EBLC") continue;
    // A second record of a tag is left out: the first one counts.
    if (FTableDictionary.count(tag)) continue;
    // Only this table is skipped; a smaller one later in the directory may still fit in what is
    // left of the budget.
    if (length > budget) continue;
    budget -= length;
    AddTable(CreateFontFileTable(tag, data.subspan(size_t(offset), size_t(length))));
  }
  // These steps wait until the whole directory is loaded, since records may come in any order. The
  // factor turns font units into thousandths of an em: with 2048 units per em it is about 0.488.
  if (TFontFileHeadTable* head = HeadTable()) FTTFToFontFileFactor = 1000.0f / float(head->ValidUnitsPerEm());
  if (TFontFileLocaTable* loca = LocaTable()) loca->ReadOffsets(*this);
  if (TFontFileGlyphTable* glyf = GlyphTable()) glyf->ReadGlyphs(*this);
}

// Takes ownership. A tag that is already present throws, so ReadTables checks for duplicates
// beforehand and ReplaceTable removes the old table first.
void TFontFile::AddTable(std::unique_ptr<TFontFileBinaryTable> table) {
  if (!table) return;
  const std::string tag = table->Name();
  if (FTableDictionary.count(tag)) throw std::invalid_argument("duplicate key");
  FTableDictionary.emplace(tag, std::move(table));
}

// The cached pointers do not own their tables and would dangle once the dictionary entry is
// erased. An accessor that starts caching another table needs its own line here.
void TFontFile::DropCaches(const std::string& tag) {
  if (tag == "cmap") FCMap = nullptr;
  if (tag == "hhea") FHhea = nullptr;
  if (tag == "hmtx") FHmtx = nullptr;
  if (tag == "kern") FKern = nullptr;
}

bool TFontFile::RemoveTable(const std::string& tag) {
  DropCaches(tag);
  return FTableDictionary.erase(tag) != 0;
}

void TFontFile::ReplaceTable(std::unique_ptr<TFontFileBinaryTable> table) {
  if (!table) return;
  RemoveTable(table->Name());
  AddTable(std::move(table));
}

TFontFileBinaryTable* TFontFile::Table(const std::string& tag) const {
  auto it = FTableDictionary.find(tag);
  return it == FTableDictionary.end() ? nullptr : it->second.get();
}

std::vector<std::string> TFontFile::Tags() const {
  std::vector<std::string> tags;
  tags.reserve(FTableDictionary.size());
  for (const auto& [tag, table] : FTableDictionary) tags.push_back(tag);
  return tags;
}

template <class T>
T* TFontFile::Typed(const std::string& tag) const {
  // The result is null both when the tag is absent and when the stored object is of another class,
  // as can happen with a table passed to AddTable.
  return dynamic_cast<T*>(Table(tag));
}

TFontFileCFFTable* TFontFile::CFFTable() const { return Typed<TFontFileCFFTable>("CFF "); }
TFontFileCMapTable* TFontFile::CMapTable() {
  // A failed lookup leaves the cache null, so a cmap added later is still found.
  if (!FCMap) FCMap = Typed<TFontFileCMapTable>("cmap");
  return FCMap;
}
TFontFileGlyphTable* TFontFile::GlyphTable() const { return Typed<TFontFileGlyphTable>("glyf"); }
TFontFileHeadTable* TFontFile::HeadTable() const { return Typed<TFontFileHeadTable>("head"); }
TFontFileHheaTable* TFontFile::HheaTable() {
  if (!FHhea) FHhea = Typed<TFontFileHheaTable>("hhea");
  return FHhea;
}
TFontFileHmtxTable* TFontFile::HmtxTable() {
  if (!FHmtx) FHmtx = Typed<TFontFileHmtxTable>("hmtx");
  return FHmtx;
}
TFontFileKernTable* TFontFile::KernTable() {
  if (!FKern) FKern = Typed<TFontFileKernTable>("kern");
  return FKern;
}
TFontFileLocaTable* TFontFile::LocaTable() const { return Typed<TFontFileLocaTable>("loca"); }
TFontFileMaxpTable* TFontFile::MaxpTable() const { return Typed<TFontFileMaxpTable>("maxp"); }
TFontFileNameTable* TFontFile::NameTable() const { return Typed<TFontFileNameTable>("name"); }
TFontFileOS2Table* TFontFile::OS2Table() const { return Typed<TFontFileOS2Table>("OS/2"); }
TFontFilePostTable* TFontFile::PostTable() const { return Typed<TFontFilePostTable>("post"); }

std::vector<uint8_t> TFontFile::GetData() { return WriteTables(Tags()); }

std::vector<uint8_t> TFontFile::WriteTables(const std::vector<std::string>& tags) {
  // Ascending byte order of the tags, as readers that search the directory
  // expect; a tag named twice is written once.
  std::vector<TFontFileBinaryTable*> tables;
  std::vector<std::string> sorted = tags;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  // Tags without a table are passed over, which lets callers list optional tables without testing
  // for them.
  for (const std::string& tag : sorted)
    if (TFontFileBinaryTable* table = Table(tag)) tables.push_back(table);
  const uint32_t n = uint32_t(tables.size());

  // The head table's checksum is taken with checkSumAdjustment 0.
  TFontFileHeadTable* head = nullptr;
  for (TFontFileBinaryTable* table : tables)
    if (table->Name() == "head") head = dynamic_cast<TFontFileHeadTable*>(table);
  if (head) {
    // Pending changes are written out first; otherwise the later ApplyChanges in WriteTableRecord
    // would rebuild the bytes after the field at offset 8 was zeroed.
    head->ApplyChanges();
    head->SetCheckSumAdjustment(0);
    if (head->DataSize() >= 12) head->DataStream().PokeUInt32(8, 0);
  }

  TFontFileStream out;
  for (uint8_t b : FVersion) out.WriteUInt8(b);
  uint32_t log2 = 0;
  while (n > 0 && (2u << log2) <= n) ++log2;
  // The header describes a binary search over 16-byte records. For 9 tables log2 ends at 3,
  // searchRange is 16 * 8 = 128 and the last field is 144 - 128 = 16.
  const uint32_t searchRange = n == 0 ? 0 : 16u << log2;
  out.WriteUInt16(n);
  out.WriteUInt16(searchRange);
  out.WriteUInt16(n == 0 ? 0 : log2);
  out.WriteUInt16(n == 0 ? 0 : 16 * n - searchRange);
  // Table data starts right after the directory. With two tables that is 12 + 32 = 44; if the
  // first is 54 bytes long it takes up 56, and the second starts at 100.
  int64_t offset = 12 + 16 * int64_t(n);
  int64_t headOffset = -1;
  for (TFontFileBinaryTable* table : tables) {
    if (table == head) headOffset = offset;
    offset += table->WriteTableRecord(out, int32_t(offset));
  }
  // Must visit the tables in the same order and pad them in the same way as the first pass, or the
  // offsets already written would point to the wrong bytes.
  for (TFontFileBinaryTable* table : tables) {
    out.WriteBytes(table->Bytes());
    const int64_t size = table->DataSize();
    out.WriteZeros(((size + 3) & ~int64_t(3)) - size);
  }

  if (head && headOffset >= 0 && head->DataSize() >= 12) {
    // The sum covers the finished file with the field still 0. Adding the difference makes the
    // whole file sum to 0xB1B0AFBA, as the format requires.
    const uint32_t adjustment = 0xB1B0AFBAu - TFontFileBinaryTable::CalculateCheckSum(out.Bytes());
    out.PokeUInt32(headOffset + 8, adjustment);
    // The table object and its bytes take the same value, so head in memory matches the file just
    // produced.
    head->SetCheckSumAdjustment(adjustment);
    head->DataStream().PokeUInt32(8, adjustment);
  }
  return out.Data();
}

TFontFileSubset TFontFile::CreateSubset(const TPDFIntegerStringDictionary& mapping) {
  TFontFileSubset result;
  std::vector<std::string> tags = {"head", "hhea", "maxp", "hmtx"};
  // Glyf is preferred when a font has both outline tables. With neither, DataType keeps its
  // initial value and only the shared tables are written.
  if (TFontFileGlyphTable* glyf = GlyphTable()) {
    glyf->CreateSubset(*this, mapping);
    result.DataType = TFontFileSubsetType::stTrueType;
    tags.push_back("glyf");
    tags.push_back("loca");
  } else if (TFontFileCFFTable* cff = CFFTable()) {
    cff->CreateSubset(*this, mapping);
    tags.push_back("CFF ");
    result.DataType = TFontFileSubsetType::stCFF;
  }
  // The TrueType hinting tables are listed for both kinds of font; WriteTables leaves out those
  // that the font lacks.
  tags.push_back("cvt ");
  tags.push_back("fpgm");
  tags.push_back("prep");
  result.Data = WriteTables(tags);
  return result;
}

float TFontFile::GetCharacterWidth(int32_t glyphIndex) {
  TFontFileHmtxTable* hmtx = HmtxTable();
  if (!hmtx) return 0;
  // Widths are decoded on the first request, because hmtx does not hold its own entry count: hhea
  // gives the number of full metrics and maxp the number of glyphs.
  if (!hmtx->HasAdvanceWidths()) {
    TFontFileHheaTable* hhea = HheaTable();
    if (!hhea) return 0;
    TFontFileMaxpTable* maxp = MaxpTable();
    hmtx->FillAdvanceWidths(hhea->NumberOfHMetrics(), maxp ? maxp->NumGlyphs() : 0);
  }
  const auto& widths = hmtx->AdvanceWidths();
  if (glyphIndex < 0 || size_t(glyphIndex) >= widths.size()) return 0;
  // Gives the width in thousandths of an em: an advance of 1024 in a 2048-unit font becomes 500.
  // Missing tables and glyph indexes out of range give 0.
  return float(widths[size_t(glyphIndex)]) * FTTFToFontFileFactor;
}

std::vector<uint8_t> TFontFile::GetCFFData(std::span<const uint8_t> fontFileData) {
  // Only data with the "OTTO" signature is parsed; anything else, bare CFF data included, gives an
  // empty result.
  if (fontFileData.size() < 4 || fontFileData[0] != 'O' || fontFileData[1] != 'T' || fontFileData[2] != 'T' ||
      fontFileData[3] != 'O')
    return {};
  TFontFile file(fontFileData, true);
  if (TFontFileCFFTable* cff = file.CFFTable()) return cff->Data();
  return {};
}

bool TFontFile::IsEqual(const TFontFile* fontFile1, const TFontFile* fontFile2) {
  // Two null pointers do not count as equal.
  if (!fontFile1 || !fontFile2) return false;
  return fontFile1->FInitalFontSize == fontFile2->FInitalFontSize;
}

// --- metrics ---

TFontFileFontMetrics::TFontFileFontMetrics(TFontFile& fontFile) {
  // Used as the divisor when there is no head table. The bounding box is in rounded thousandths of
  // an em, whereas ascent, descent and line spacing are fractions of one em.
  double unitsPerEm = 2048;
  if (TFontFileHeadTable* head = fontFile.HeadTable()) {
    unitsPerEm = head->ValidUnitsPerEm();
    const double f = 1000.0 / unitsPerEm;
    FEmBBox = TRectF(float(std::round(head->XMin() * f)), float(std::round(head->YMin() * f)),
                     float(std::round(head->XMax() * f)), float(std::round(head->YMax() * f)));
  }
  TFontFileOS2Table* os2 = fontFile.OS2Table();
  TFontFileHheaTable* hhea = fontFile.HheaTable();
  if (os2 && !os2->UseTypoMetrics()) {
    FAscent = os2->WinAscent() / unitsPerEm;
    FDescent = os2->WinDescent() / unitsPerEm;
    FLineSpacing = FAscent + FDescent;
    if (hhea) {
      // Descender is negative below the baseline, so subtracting it adds its depth. With hhea
      // 1900, -500 and gap 100, and Windows values 1900 and 500, extra is 100 / 2048 and the line
      // spacing grows from 2400 / 2048 to 2500 / 2048. A negative extra is ignored, so lines never
      // get closer than ascent plus descent.
      const double extra =
          (double(hhea->Ascender()) - hhea->Descender() + hhea->LineGap() - os2->WinAscent() - os2->WinDescent()) /
          unitsPerEm;
      if (extra > 0) FLineSpacing += extra;
    }
  } else if (os2) {
    FAscent = os2->TypoAscender() / unitsPerEm;
    // The sign is turned because FDescent is kept as a positive depth, which WinDescent already is
    // in the branch above.
    FDescent = -os2->TypoDescender() / unitsPerEm;
    FLineSpacing = FAscent + FDescent + os2->TypoLineGap() / unitsPerEm;
  } else if (hhea) {
    FAscent = hhea->Ascender() / unitsPerEm;
    FDescent = -hhea->Descender() / unitsPerEm;
    FLineSpacing = FAscent + FDescent + hhea->LineGap() / unitsPerEm;
  }
}

// Takes values in font units and needs a nonzero unitsPerEm: an ascent of 1500 with 2000 units per
// em is stored as 0.75.
TFontFileFontMetrics::TFontFileFontMetrics(double ascent, double descent, double lineSpacing, double unitsPerEm)
    : FAscent(ascent / unitsPerEm), FDescent(descent / unitsPerEm), FLineSpacing(lineSpacing / unitsPerEm) {}

}  // namespace pdf

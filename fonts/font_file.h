#pragma once
// One TrueType or OpenType font program as a set of tables keyed by their
// four-character tags: the sfnt directory reader (also of one face of a
// "ttcf" collection), typed access to the tables the engine understands, and
// the writer of the whole file or of a subset of its glyphs.
//
// Reading repairs what it can and never fails on bad data: directory records
// outside the data, with a zero offset or length, a second record of a tag
// and "EBLC" tables are left out. Writing sorts the directory by the tag
// bytes, keeps the sfnt version read, and computes every table checksum and
// the head table's checkSumAdjustment.

#include "fonts/font_file_stream.h"
#include "pdf/core/pdf_records.h"
#include "pdf/core/pdf_referenced.h"

#include <QStringList>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace pdf {

class TFontFile;
class TFontFileCFFTable;
class TFontFileCMapTable;
class TFontFileGlyphTable;
class TFontFileHeadTable;
class TFontFileHheaTable;
class TFontFileHmtxTable;
class TFontFileKernTable;
class TFontFileLocaTable;
class TFontFileMaxpTable;
class TFontFileNameTable;
class TFontFileOS2Table;
class TFontFilePostTable;

// The base of every table: its bytes, its tag and whether its typed fields
// must be written into its bytes again. A table of an unknown tag is a plain
// instance of this class and is written back unchanged.
class TFontFileBinaryTable {
 public:
  explicit TFontFileBinaryTable(std::span<const uint8_t> data);
  TFontFileBinaryTable(const TFontFileBinaryTable&) = delete;
  TFontFileBinaryTable& operator=(const TFontFileBinaryTable&) = delete;
  virtual ~TFontFileBinaryTable() = default;

  // The tag of the class ("" for the base class).
  virtual std::string GetTag() const { return std::string(); }
  // The tag as it stands in the directory.
  const std::string& Name() const noexcept { return FName; }
  void SetName(const std::string& value) { FName = value; }

  std::vector<uint8_t> Data() const { return FDataStream.Data(); }
  const std::vector<uint8_t>& Bytes() const noexcept { return FDataStream.Bytes(); }
  int64_t DataSize() const noexcept { return FDataStream.Size(); }
  bool NeedWrite() const noexcept { return FNeedWrite; }
  void SetNeedWrite(bool value) noexcept { FNeedWrite = value; }
  TFontFileStream& DataStream() noexcept { return FDataStream; }

  // The bytes padded with zeros to a multiple of 4.
  std::vector<uint8_t> AlignedTableData() const;
  void ResetDataStream() { FDataStream.Clear(); }
  // The wrap-around sum of the big-endian 32-bit words of the aligned bytes.
  uint32_t CalculateCheckSum() const;
  static uint32_t CalculateCheckSum(std::span<const uint8_t> bytes);
  // When NeedWrite is set: empties the bytes and writes the typed fields.
  virtual void ApplyChanges();
  // Writes the table's directory record (tag, checksum, offset, length) and
  // answers its length padded to 4. Applies changes first; an empty table
  // becomes four zero bytes; the table keeps its padding.
  int32_t WriteTableRecord(TFontFileStream& stream, int32_t offset);

 protected:
  // Writes the typed fields into the freshly emptied data stream.
  virtual void DoApplyChanges() {}

  TFontFileStream FDataStream;
  std::string FName;
  bool FNeedWrite = false;
};

// Creates a table of a class from its bytes.
using TFontFileTableClass = std::unique_ptr<TFontFileBinaryTable> (*)(std::span<const uint8_t> data);
// Tag -> class of the typed tables ("cmap", "CFF ", "glyf", "head", "hhea",
// "hmtx", "loca", "kern", "maxp", "name", "OS/2", "post"); tags compared exactly.
const std::map<std::string, TFontFileTableClass>& FontFileTableClasses();
// A table of the registry's class for `tag`, or a raw table; its name is `tag`.
std::unique_ptr<TFontFileBinaryTable> CreateFontFileTable(const std::string& tag, std::span<const uint8_t> data);

enum class TFontFileSubsetType { stEmpty, stTrueType, stCFF };

struct TFontFileSubset {
  std::vector<uint8_t> Data;
  TFontFileSubsetType DataType = TFontFileSubsetType::stEmpty;
};

class TFontFile {
 public:
  // Reads `data` when it is not empty; `isOpenType` chooses the version of a
  // file made from nothing ("OTTO", else 00 01 00 00). A "ttcf" collection
  // is read at `faceIndex`.
  explicit TFontFile(std::span<const uint8_t> data = {}, bool isOpenType = false, int32_t faceIndex = 0);
  explicit TFontFile(const TFontFileStream& stream);
  TFontFile(const TFontFile&) = delete;
  TFontFile& operator=(const TFontFile&) = delete;
  ~TFontFile();

  // Adds a table under its name; std::invalid_argument when the tag is stored.
  void AddTable(std::unique_ptr<TFontFileBinaryTable> table);
  // Removes (and frees) the table of `tag`; true when there was one.
  bool RemoveTable(const std::string& tag);
  // Replaces (or adds) the table stored under the new table's name.
  void ReplaceTable(std::unique_ptr<TFontFileBinaryTable> table);
  TFontFileBinaryTable* Table(const std::string& tag) const;
  // The stored tags in ascending byte order.
  std::vector<std::string> Tags() const;
  int32_t TableCount() const noexcept { return int32_t(FTableDictionary.size()); }

  // The whole font file.
  std::vector<uint8_t> GetData();
  // The file of the tables of `tags` that are stored.
  std::vector<uint8_t> WriteTables(const std::vector<std::string>& tags);
  // A font of the glyphs whose indexes are keys of `mapping` (glyph 0 is
  // always kept); glyph indexes stay.
  TFontFileSubset CreateSubset(const TPDFIntegerStringDictionary& mapping);
  // The advance width of a glyph in 1000 units per em; 0 without hmtx/hhea
  // or for an index outside the glyphs.
  float GetCharacterWidth(int32_t glyphIndex);
  bool IsTrueTypeFont() const { return GlyphTable() != nullptr; }
  // The "CFF " table of data that begin with "OTTO"; else empty.
  static std::vector<uint8_t> GetCFFData(std::span<const uint8_t> fontFileData);
  // True when both exist and were read from data of the same size.
  static bool IsEqual(const TFontFile* fontFile1, const TFontFile* fontFile2);

  // The sfnt version written (as read, or chosen at creation).
  const std::array<uint8_t, 4>& Version() const noexcept { return FVersion; }
  uint32_t VersionValue() const noexcept;
  void SetVersion(const std::array<uint8_t, 4>& value) noexcept { FVersion = value; }
  int64_t InitalFontSize() const noexcept { return FInitalFontSize; }
  // 1000 / units per em (units per em of 0 or less count as 1000); 0 without head.
  float TTFToFontFileFactor() const noexcept { return FTTFToFontFileFactor; }

  TFontFileCFFTable* CFFTable() const;
  TFontFileCMapTable* CMapTable();
  TFontFileGlyphTable* GlyphTable() const;
  TFontFileHeadTable* HeadTable() const;
  TFontFileHheaTable* HheaTable();
  TFontFileHmtxTable* HmtxTable();
  TFontFileKernTable* KernTable();
  TFontFileLocaTable* LocaTable() const;
  TFontFileMaxpTable* MaxpTable() const;
  TFontFileNameTable* NameTable() const;
  TFontFileOS2Table* OS2Table() const;
  TFontFilePostTable* PostTable() const;

 private:
  void ReadTables(std::span<const uint8_t> data, int32_t faceIndex);
  template <class T>
  T* Typed(const std::string& tag) const;
  void DropCaches(const std::string& tag);

  TFontFileCMapTable* FCMap = nullptr;
  TFontFileHheaTable* FHhea = nullptr;
  TFontFileHmtxTable* FHmtx = nullptr;
  int64_t FInitalFontSize = 0;
  TFontFileKernTable* FKern = nullptr;
  std::map<std::string, std::unique_ptr<TFontFileBinaryTable>> FTableDictionary;
  float FTTFToFontFileFactor = 0;
  std::array<uint8_t, 4> FVersion{{0, 1, 0, 0}};
};

// Ascent, descent and line spacing in fractions of the em (the descent a
// positive distance below the baseline) and the font box in 1000 units per em.
struct TFontFileFontMetrics {
  double FAscent = 0;
  double FDescent = 0;
  double FLineSpacing = 0;
  TRectF FEmBBox;

  TFontFileFontMetrics() = default;
  explicit TFontFileFontMetrics(TFontFile& fontFile);
  TFontFileFontMetrics(double ascent, double descent, double lineSpacing, double unitsPerEm);

  double GetAscent(double fontSize) const { return FAscent * fontSize; }
  double GetDescent(double fontSize) const { return FDescent * fontSize; }
  double GetLineSpacing(double fontSize) const { return FLineSpacing * fontSize; }
  double GetEmAscent() const { return FAscent * 1000; }
  double GetEmDescent() const { return FDescent * 1000; }
};

}  // namespace pdf

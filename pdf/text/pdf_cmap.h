#pragma once
// CMap programs: the parser (ToUnicode streams, embedded and predefined CMap
// encodings), the mapping from code bytes to CIDs or text, and the writer of
// ToUnicode programs.
//
// A mapping is immutable once built and may be read from several threads.
// The first mapping of a code wins; a mapping whose code is a prefix of an
// earlier code, or has an earlier code as its prefix, is dropped (the rest of
// the program still counts). Code-space ranges decide how many bytes an
// unmapped code takes. Every count a hostile program could push (codes per
// range, mappings per program, nesting of usecmap) is bounded by TPDFLimits.

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_font_base.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdf {

enum class TPDFCMapValueType : uint8_t { AsString, AsInteger };

// One mapping found in a program.
struct TPDFCMapRecord {
  std::vector<uint8_t> FCode;
  std::u16string FValue;  // AsString: the text
  uint32_t FCID = 0;      // AsInteger: the CID
  TPDFCMapValueType FValueType = TPDFCMapValueType::AsString;
};

struct TPDFCharacterMappingSearchResult {
  int32_t CodeLength = 0;  // bytes consumed; 0 = not found
  std::u16string Value;
  uint32_t CID = 0;
  TPDFCMapValueType ValueType = TPDFCMapValueType::AsString;
  bool Found = false;  // a complete code with a value
};

// A code-space range: codes of `Length` bytes whose every byte lies between
// the bytes of Low and High.
struct TPDFCodeSpaceRange {
  int32_t Length = 0;
  uint8_t Low[4] = {0, 0, 0, 0};
  uint8_t High[4] = {0, 0, 0, 0};
  bool Matches(std::span<const uint8_t> bytes, size_t position) const;
};

class TPDFCharacterMappingTree : public TPDFCharacterMapping {
 public:
  TPDFCharacterMappingTree() = default;
  // Adds the records in order (first wins; prefix clashes dropped).
  void AddRecords(const std::vector<TPDFCMapRecord>& records);
  bool AddRecord(const TPDFCMapRecord& record);
  void AddCodeSpaceRange(const TPDFCodeSpaceRange& range) { FCodeSpace.push_back(range); }
  const std::vector<TPDFCodeSpaceRange>& CodeSpaceRanges() const noexcept { return FCodeSpace; }
  // The mapping consulted for codes this one does not map (usecmap).
  void SetBase(std::shared_ptr<const TPDFCharacterMappingTree> base) { FBase = std::move(base); }
  int32_t Count() const noexcept { return int32_t(FLeaves.size()); }

  TPDFCharacterMappingSearchResult FindCode(std::span<const uint8_t> code, size_t position) const;
  // The text of the bytes of one code (see the source for the fallback).
  std::u16string MapCode(std::span<const uint8_t> code) const;
  // Splits a shown string into codes (FStr holds each code's CID, or the first
  // unit of its text for a text mapping; unmapped codes give CID 0).
  TPDFStringCommandData GetStringData(std::span<const uint8_t> bytes, std::span<const double> glyphOffsets) const;
  // The byte length of the code at the position by the code-space ranges
  // (this mapping's, then the base's); 0 when no range matches.
  int32_t CodeSpaceLength(std::span<const uint8_t> bytes, size_t position) const;

  bool TryGetText(uint32_t code, int32_t length, std::u16string& text) const override;
  std::vector<uint8_t> GetData() const override { return FData; }
  void SetData(std::vector<uint8_t> data) { FData = std::move(data); }

  // The bytes of a ToUnicode program for code -> text (UTF-16), sections of
  // at most 100 entries, CR LF line ends.
  static std::vector<uint8_t> CreateCharacterMappingData(const std::map<uint32_t, std::u16string>& charMap,
                                                         const QString& fontName);

 private:
  static uint64_t Key(int32_t length, uint32_t code) { return (uint64_t(uint32_t(length)) << 32) | code; }
  TPDFCharacterMappingSearchResult FindOwn(std::span<const uint8_t> code, size_t position) const;

  struct TLeaf {
    std::u16string Value;
    uint32_t CID = 0;
    TPDFCMapValueType ValueType = TPDFCMapValueType::AsString;
  };
  std::unordered_map<uint64_t, TLeaf> FLeaves;
  // Proper prefixes of the codes mapped (length, value).
  std::unordered_map<uint64_t, int32_t> FBranches;
  std::vector<TPDFCodeSpaceRange> FCodeSpace;
  std::shared_ptr<const TPDFCharacterMappingTree> FBase;
  std::vector<uint8_t> FData;
};

// What a program named besides its mappings.
struct TPDFCMapProgramInfo {
  std::string UseCMap;  // the name given to usecmap, or empty
  std::string CMapName;
  int32_t WMode = 0;
  QString Registry;
  QString Ordering;
};

class TPDFCMapStreamParser {
 public:
  explicit TPDFCMapStreamParser(const TPDFLimits& limits = TPDFLimits::Default()) : FLimits(limits) {}
  // Parses a whole program; throws EPDFException on a malformed one.
  std::unique_ptr<TPDFCharacterMappingTree> Read(std::span<const uint8_t> data, TPDFCMapProgramInfo* info = nullptr);

 private:
  TPDFLimits FLimits;
};

// The mapping of a ToUnicode program, nullptr when it does not parse.
std::unique_ptr<TPDFCharacterMappingTree> PDFReadCharacterMapping(std::span<const uint8_t> data,
                                                                  const TPDFLimits& limits = TPDFLimits::Default());

// --- Predefined CMaps and CID collections (from the system's CMap resources) ---

// The folder of the CMap resources (one subfolder per collection) and of the
// CID-to-Unicode tables; the defaults are the poppler-data folders.
void PDFSetCMapResourceFolders(const QString& cmapFolder, const QString& cidToUnicodeFolder);
QString PDFCMapResourceFolder();
QString PDFCIDToUnicodeFolder();
// The predefined CMap of a name, read once per process (usecmap followed,
// nesting bounded); nullptr when there is none or it does not parse.
std::shared_ptr<const TPDFCharacterMappingTree> PDFPredefinedCMap(const std::string& name,
                                                                  TPDFCMapProgramInfo* info = nullptr);
// The CID -> Unicode table of a collection ("Adobe-Japan1"), read once;
// empty when there is none.
std::shared_ptr<const std::vector<char32_t>> PDFCIDToUnicodeTable(const QString& collection);

}  // namespace pdf

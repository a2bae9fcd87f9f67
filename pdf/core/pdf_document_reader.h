#pragma once
// Finds the way through a PDF file: the "%PDF-" header and version, the
// "startxref" pointer, the cross-reference sections (classic tables with
// their trailers, and cross-reference streams) and single indirect objects at
// file offsets. Entries go to the object table; objects are parsed on demand.
// The rescan of damaged files (FindObjects, ReadObjectSlot) lives in
// pdf_recovery.cpp.

#include "pdf/core/pdf_document_reader_base.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_parser.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace pdf {

class TPDFObjectTable;

class TPDFDocumentObjectReader : public TPDFStreamBaseReader {
 public:
  TPDFDocumentObjectReader(TPDFObjectTable* repository, TPDFSharedBytes fileStream);

  TPDFObjectTable* DocumentRepository() const { return FDocumentRepository; }

  // At the offset: number, generation and "obj" (else the read aborts); the
  // position is then just after "obj".
  void ReadIndirectObject(int64_t offset, int32_t& number, int32_t& generation);
  // The same as an indirect object not parsed yet: its number and generation,
  // reading the file from just after "obj".
  TPDFRef<TPDFIndirectObject> ReadIndirectObject(int64_t offset);
  // The object at the offset, parsed by the given parser (or the plain one);
  // unless restorePosition, the reader moves to where the parser stopped and
  // "endobj" must follow. The object receives its number and generation.
  TPDFRef<TPDFBase> ReadObject(bool restorePosition, int64_t offset, TPDFStructureParser* parser = nullptr);
  // The object an indirect object of this file stands for, parsed by the
  // given parser (or the plain one); the position is kept.
  TPDFRef<TPDFBase> ReadObject(const TPDFIndirectObject& object, TPDFStructureParser* parser = nullptr);
  // Number, generation and "obj" at the offset; the position is kept.
  bool TryReadObjectHeader(int32_t& number, int32_t& generation, int64_t offset);
  bool IsValidReferenceParameters(int32_t number, int32_t generation, int64_t offset);
  // The offset of "N G obj" found anywhere in the file (after LF or CR). The
  // file is indexed once, at the first search.
  bool TryFindObjectOffset(int32_t number, int32_t generation, int64_t& offset);
  // The trailer dictionary at the current position (after "trailer"); the
  // reader then stands behind it.
  TPDFRef<TPDFDictionary> ReadTrailerDictionary();

 protected:
  TPDFObjectTable* FDocumentRepository;
  TPDFStructureParser FParser;
  std::optional<std::map<std::pair<int32_t, int32_t>, int64_t>> FHeaderIndex;
};

class TPDFDocumentTrailerReader : public TPDFDocumentObjectReader {
 public:
  TPDFDocumentTrailerReader(TPDFObjectTable* repository, int64_t documentRealStartPosition,
                            TPDFSharedBytes fileStream);

  // One cross-reference section at the file offset: its trailer dictionary,
  // or null. The entries go to the object table (a number that has an entry
  // keeps it). The "XRefStm" of a hybrid file's trailer is followed by the
  // caller, which reads it as a section of its own.
  TPDFRef<TPDFDictionary> ReadTrailer(int64_t offset);
  // The cross-reference stream at the stream position.
  TPDFRef<TPDFDictionary> ReadTrailerStream(int64_t position);

 private:
  bool ReadCrossReferenceTable(int64_t position);
  void DecodeCrossReferenceStream(TPDFStream& stream, const std::vector<int64_t>& widths,
                                  const std::vector<std::pair<int64_t, int64_t>>& subsections);

  int64_t FDocumentRealStartPosition;
};

class TPDFDocumentReader : public TPDFDocumentObjectReader {
 public:
  TPDFDocumentReader(TPDFObjectTable* repository, TPDFSharedBytes fileStream);

  // Finds the header and the real start; aborts without "%PDF-".
  TPDFVersion ReadVersion();
  static TPDFVersion ParseVersion(const std::vector<uint8_t>& headerLine);
  // The number after "startxref", -1 for a window before the file start, or
  // the invalid marker.
  int64_t ReadCrossReferencesOffset();
  TPDFRef<TPDFDictionary> ReadTrailer(int64_t offset);
  int64_t DocumentRealStartPosition() const { return FDocumentRealStartPosition; }
  int64_t HeaderEndPosition() const { return FHeaderEndPosition; }

  // The rescan: stores one entry per object header found (each replacing an
  // earlier one of the same number) and leaves the reader where the trailer
  // search should start.
  void FindObjects();
  void FindObjects(const std::function<void(int64_t)>& callback);
  // The in-use entry for the object whose header starts at the offset, and
  // the reader placed where the object ends: after its "endobj" (or its
  // "endstream"), else where the next object or cross-reference section
  // starts. Aborts when no "N G obj" header starts there.
  TPDFRef<TPDFReference> ReadObjectSlot(int64_t offset);
  // Where the last cross-reference keyword the scan met ends (-1: none).
  int64_t LastCrossReferencePosition() const { return FLastCrossReferencePosition; }

 private:
  // Next occurrence of a keyword at or after `from`, remembered so that the
  // rescan finds every keyword once (-1: none).
  int64_t NextKeyword(int kind, int64_t from);
  // The next object header "N G obj" that starts at or after `from`: where
  // its number starts (-1: none) and, in `objAt`, where its " obj" stands.
  int64_t NextHeader(int64_t from, int64_t& objAt);
  // The next "xref" or "startxref" that begins a line, at or after `from` (-1: none).
  int64_t NextSectionKeyword(int64_t from);
  // One remembered search: its hit (-2: none made) and where it started.
  struct TSearch {
    int64_t Hit = -2;
    int64_t Other = -1;
    int64_t From = 0;
    // The hit is still the next one from `from` (searches move forward only).
    bool Answers(int64_t from) const { return Hit != -2 && From <= from && (Hit == -1 || Hit >= from); }
  };

  int64_t FDocumentRealStartPosition = 0;
  int64_t FHeaderEndPosition = 0;
  int64_t FLastCrossReferencePosition = -1;
  TSearch FKeywordSearch[2];
  TSearch FHeaderSearch;
  TSearch FSectionSearch;
};

}  // namespace pdf

/*
 * Finds and reads the skeleton of a PDF file: header version, cross-reference offset,
 * cross-reference sections with their trailers, and single indirect objects. The usual path is
 * ReadVersion, then ReadCrossReferencesOffset, then ReadTrailer, and the order matters:
 * ReadVersion notes how far the header lies from the start of the data, and ReadTrailer needs that
 * shift to correct offsets. ReadTrailer tries a classic table first and a cross-reference stream
 * second, and both enter what they find into the shared object table. The readers work with a
 * cursor that is pushed and popped around jumps, while parsers keep a position of their own. When
 * a stored offset proves wrong, an index built from a scan for object headers can locate the
 * object instead.
 */
#include "pdf/core/pdf_document_reader.h"

#include "pdf/core/pdf_lexer.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_object_table.h"

#include <algorithm>
#include <cstring>

namespace pdf {

namespace {

bool IsIntegerObject(const TPDFBase* object) { return object && object->ObjectType() == otInteger; }
int32_t IntegerValue(const TPDFBase* object) { return static_cast<const TPDFInteger*>(object)->Value(); }

}  // namespace

// --- Object reader -----------------------------------------------------------

TPDFDocumentObjectReader::TPDFDocumentObjectReader(TPDFObjectTable* repository, TPDFSharedBytes fileStream)
    : TPDFStreamBaseReader(std::move(fileStream)), FDocumentRepository(repository), FParser(repository) {}

// Reads the "N G obj" header and leaves the cursor right behind "obj", where the object's value
// begins. Numbers above the limit or a generation above 65535 abort, so both casts to 32 bits keep
// their value.
void TPDFDocumentObjectReader::ReadIndirectObject(int64_t offset, int32_t& number, int32_t& generation) {
  SetCurrentPosition(offset);
  const int64_t n = ReadNumber();
  const int64_t g = ReadNumber();
  if (n > TPDFLimits::Default().MaxObjectNumber || g > 65535 || !ReadToken("obj")) PDFLexerAbort();
  number = static_cast<int32_t>(n);
  generation = static_cast<int32_t>(g);
}

// Reads only the header. The result notes the file and the position behind "obj", and the value is
// parsed later, when it is passed to ReadObject.
TPDFRef<TPDFIndirectObject> TPDFDocumentObjectReader::ReadIndirectObject(int64_t offset) {
  int32_t number = 0;
  int32_t generation = 0;
  ReadIndirectObject(offset, number, generation);
  return TPDFRef<TPDFIndirectObject>(new TPDFIndirectObject(number, generation, FileStream(), CurrentPosition()));
}

// Parses the value of an object whose header was read before. The header is not read again, so
// number and generation are copied from the indirect object onto the result. An object without a
// file gives null.
TPDFRef<TPDFBase> TPDFDocumentObjectReader::ReadObject(const TPDFIndirectObject& indirect, TPDFStructureParser* parser) {
  if (!indirect.File()) return nullptr;
  TPDFStructureParser* p = parser ? parser : &FParser;
  TPDFRef<TPDFBase> object = p->ReadObject(indirect.File(), indirect.StreamOffset());
  if (object) {
    object->SetNumber(indirect.Number());
    object->SetGeneration(indirect.Generation());
  }
  return object;
}

// Reads header and value in one go. With restorePosition the cursor returns to where it was;
// without it the cursor ends behind "endobj", so objects can be read one after another. On an
// exception the cursor is restored in both cases.
TPDFRef<TPDFBase> TPDFDocumentObjectReader::ReadObject(bool restorePosition, int64_t offset,
                                                       TPDFStructureParser* parser) {
  PushPosition();
  int32_t number = 0;
  int32_t generation = 0;
  TPDFRef<TPDFBase> object;
  try {
    ReadIndirectObject(offset, number, generation);
    TPDFStructureParser* p = parser ? parser : &FParser;
    object = p->ReadObject(FileStream(), CurrentPosition());
    if (!restorePosition) {
      // The parser moved its own position, not this reader's cursor, so the cursor must catch up
      // before "endobj" can be checked.
      SetCurrentPosition(p->Position());
      if (!ReadToken("endobj")) PDFLexerAbort();
    }
  } catch (...) {
    PopPosition();
    throw;
  }
  if (restorePosition)
    PopPosition();
  else
    FPositionStack.pop_back();
  if (object) {
    object->SetNumber(number);
    object->SetGeneration(generation);
  }
  return object;
}

// Probes for a header without disturbing the cursor. The output arguments are written only on
// success, and a lexer exception counts as "no header here".
bool TPDFDocumentObjectReader::TryReadObjectHeader(int32_t& number, int32_t& generation, int64_t offset) {
  PushPosition();
  bool ok = false;
  try {
    SetCurrentPosition(offset);
    int64_t n = 0;
    int64_t g = 0;
    ok = TryReadNumber(n) && TryReadNumber(g) && ReadToken("obj") && n <= TPDFLimits::Default().MaxObjectNumber &&
         g <= 65535;
    if (ok) {
      number = static_cast<int32_t>(n);
      generation = static_cast<int32_t>(g);
    }
  } catch (const EPDFException&) {
    ok = false;
  }
  PopPosition();
  return ok;
}

// Tells whether a cross-reference entry really points at its object. The offset must fall on the
// first digit of the header, and both numbers must match those expected.
bool TPDFDocumentObjectReader::IsValidReferenceParameters(int32_t number, int32_t generation, int64_t offset) {
  if (offset < 0 || offset >= StreamSize() || !IsDigitAt(offset)) return false;
  int32_t n = 0;
  int32_t g = 0;
  return TryReadObjectHeader(n, g, offset) && n == number && g == generation;
}

// Finds an object by its header text when its recorded offset cannot be used. The index is built
// on the first call and reused, so later lookups cost no further scan. The offset argument is left
// alone when nothing is found.
bool TPDFDocumentObjectReader::TryFindObjectOffset(int32_t number, int32_t generation, int64_t& offset) {
  if (!FHeaderIndex) {
    // One pass over the file: every " obj" preceded by "N G" that starts
    // after a LF or CR. The first header of each object counts.
    FHeaderIndex.emplace();
    const uint8_t* bytes = Bytes();
    const int64_t size = StreamSize();
    for (int64_t hit = PDFFindKeyword(bytes, size, 0, " obj"); hit >= 0;
         hit = PDFFindKeyword(bytes, size, hit + 4, " obj")) {
      // Walks backwards from the space before "obj". For "12 0 obj" at the start of a line it
      // passes the "0", the space and the "12", and p ends on the "1", which is the offset stored.
      int64_t p = hit;
      int64_t gEnd = p;
      while (p > 0 && PDFIsDigit(bytes[p - 1])) --p;
      if (p == gEnd || p == 0 || bytes[p - 1] != ' ') continue;
      const int64_t gStart = p;
      --p;
      const int64_t nEnd = p;
      while (p > 0 && PDFIsDigit(bytes[p - 1])) --p;
      if (p == nEnd || p == 0 || (bytes[p - 1] != 10 && bytes[p - 1] != 13)) continue;
      // Nine digits at most keep both values below 1,000,000,000, so the sums cannot overflow
      // whatever digits the file holds.
      if (nEnd - p > 9 || gEnd - gStart > 9) continue;
      int64_t n = 0;
      int64_t g = 0;
      for (int64_t i = p; i < nEnd; ++i) n = n * 10 + (bytes[i] - '0');
      for (int64_t i = gStart; i < gEnd; ++i) g = g * 10 + (bytes[i] - '0');
      if (n > TPDFLimits::Default().MaxObjectNumber || g > 65535) continue;
      // emplace does not replace an existing key, which is what makes the first header of an
      // object win.
      FHeaderIndex->emplace(std::make_pair(static_cast<int32_t>(n), static_cast<int32_t>(g)), p);
    }
  }
  auto it = FHeaderIndex->find({number, generation});
  if (it == FHeaderIndex->end()) return false;
  offset = it->second;
  return true;
}

// Starts a parser at the cursor and then moves the cursor to where the parser stopped, so reading
// can go on behind the dictionary.
TPDFRef<TPDFDictionary> TPDFDocumentObjectReader::ReadTrailerDictionary() {
  TPDFStructureParser parser(FDocumentRepository);
  parser.SetStream(FileStream(), CurrentPosition());
  TPDFRef<TPDFDictionary> dictionary = parser.ParseDictionary();
  SetCurrentPosition(parser.Position());
  return dictionary;
}

// --- Trailer reader --------------------------------------------------------

TPDFDocumentTrailerReader::TPDFDocumentTrailerReader(TPDFObjectTable* repository, int64_t documentRealStartPosition,
                                                     TPDFSharedBytes fileStream)
    : TPDFDocumentObjectReader(repository, std::move(fileStream)),
      FDocumentRealStartPosition(documentRealStartPosition) {}

// Returns the trailer dictionary of the section at offset, or null when neither form is found. The
// cursor is restored on every way out, exceptions included.
TPDFRef<TPDFDictionary> TPDFDocumentTrailerReader::ReadTrailer(int64_t offset) {
  PushPosition();
  TPDFRef<TPDFDictionary> trailer;
  try {
    // The shift is negative when bytes precede the header, so subtracting it moves the offset
    // forward: with a shift of -10, a stored offset of 500 becomes 510.
    const int64_t position = std::max<int64_t>(0, offset - FDocumentRealStartPosition);
    if (ReadCrossReferenceTable(position)) {
      if (FindToken("trailer")) trailer = ReadTrailerDictionary();
    } else {
      trailer = ReadTrailerStream(position);
    }
  } catch (...) {
    PopPosition();
    throw;
  }
  PopPosition();
  return trailer;
}


// Reads a classic table, adding entries to the repository as it goes, and leaves the cursor behind
// the last one. False makes ReadTrailer try a cross-reference stream at the same position; entries
// added before the failure stay.
bool TPDFDocumentTrailerReader::ReadCrossReferenceTable(int64_t position) {
  // This abort lies outside the try block below, so it leaves ReadTrailer as an exception rather
  // than leading to the attempt at a stream.
  if (FDocumentRealStartPosition <= -2147483647 || FDocumentRealStartPosition >= 2147483647) PDFLexerAbort();
  int64_t correction = FDocumentRealStartPosition;
  bool applyCorrection = FDocumentRealStartPosition < 0;
  const uint8_t* bytes = Bytes();
  const int64_t size = StreamSize();
  auto xrefAt = [&](int64_t q) { return q >= 0 && q + 4 <= size && std::memcmp(bytes + q, "xref", 4) == 0; };

  SetCurrentPosition(position);
  bool found = ReadToken("xref");
  if (!found) {
    // A "startxref" that is a little off: look up to 60 bytes back, then forward.
    if (position > 60) {
      for (int64_t d = 1; d <= 60 && !found; ++d) {
        if (xrefAt(position - d)) {
          found = true;
          // The table lies d bytes earlier than stated, so the entry offsets are assumed to be too
          // large by the same amount. With a shift of -10 and d = 3 the correction is -7, and a
          // stored 500 becomes 507 instead of 510. It takes effect only when the shift was
          // negative to begin with.
          correction += d;
          SetCurrentPosition(position - d + 4);
        }
      }
    }
    if (!found && position + 60 < size) {
      for (int64_t d = 1; d <= 60 && !found; ++d) {
        if (xrefAt(position + d)) {
          found = true;
          // A table found further on turns the correction off, and entry offsets are then used as
          // stored.
          applyCorrection = false;
          SetCurrentPosition(position + d + 4);
        }
      }
    }
  }
  if (!found) return false;

  const int32_t maxNumber = TPDFLimits::Default().MaxObjectNumber;
  try {
    for (;;) {
      // Each round reads one subsection, "first count" and its entries. The first symbol that is
      // not a digit, normally the start of "trailer", ends the table, and the cursor goes back so
      // that the search for that keyword can see it.
      const int64_t noted = CurrentPosition();
      uint8_t symbol = 0;
      if (!SkipSpaces(symbol) || !PDFIsDigit(symbol)) {
        SetCurrentPosition(noted);
        return true;
      }
      // The digit found has already been consumed; one step back lets TryReadNumber see the whole
      // number.
      SetCurrentPosition(CurrentPosition() - 1);
      int64_t first = 0;
      int64_t count = 0;
      if (!TryReadNumber(first) || !TryReadNumber(count)) return false;
      // An entry takes at least 18 bytes: a count the data cannot hold is damage.
      if (count < 0 || count > (size - CurrentPosition()) / 18 + 1 || first > maxNumber) return false;
      for (int64_t i = 0; i < count; ++i) {
        int64_t offset = ReadNumber(10);
        if (ReadByte() != ' ') PDFLexerAbort();
        const int64_t generation = ReadNumber(5);
        if (ReadByte() != ' ') PDFLexerAbort();
        const uint8_t type = ReadByte();
        const uint8_t lineEnd = ReadByte();
        // CR or space announces a second line-end byte, as in CR LF or space LF, which makes an
        // entry of 20 bytes. A lone LF ends it at 19.
        if (lineEnd == 13 || lineEnd == ' ') {
          const uint8_t second = ReadByte();
          if (second != 10 && second != 13) PDFLexerAbort();
        }
        // Handles a table that numbers the head of the free list as object 1 although it is object
        // 0. A section "1 5" that starts with a free entry of offset 0 and generation 65535 is
        // then numbered 0 to 4 instead of 1 to 5.
        if (i == 0 && first == 1 && type == 'f' && generation == 65535 &&
            (applyCorrection ? offset - correction : offset) == 0)
          first = 0;
        const int64_t number = first + i;
        // Skipped only after the entry's bytes were consumed, so the next entry is still read from
        // the right place.
        if (number > maxNumber) continue;
        if (type == 'n') {
          if (applyCorrection) offset -= correction;
          FDocumentRepository->AddEntry(static_cast<int32_t>(number),
                                        TPDFRef<TPDFReference>(new TPDFReference(static_cast<int32_t>(number),
                                                                                 static_cast<int32_t>(generation),
                                                                                 offset, false, true)));
        } else if (type == 'f') {
          FDocumentRepository->AddEntry(static_cast<int32_t>(number),
                                        TPDFRef<TPDFReference>(new TPDFReference(static_cast<int32_t>(number),
                                                                                 static_cast<int32_t>(generation),
                                                                                 offset, true, false)));
        }
      }
    }
  } catch (const EPDFAbortException&) {
    return false;
  }
}

// Reads the section as a stream object whose dictionary is also the trailer. An unreadable object
// or one that is not a stream gives null. A dictionary without a usable "W" or with another "Type"
// is still returned, but no entries are decoded from it.
TPDFRef<TPDFDictionary> TPDFDocumentTrailerReader::ReadTrailerStream(int64_t position) {
  TPDFRef<TPDFBase> object;
  try {
    // Only this read is shielded. Exceptions raised further down, while the entries are decoded,
    // reach the caller.
    object = ReadObject(true, position);
  } catch (const EPDFAbortException&) {
    return nullptr;
  }
  if (!object || object->ObjectType() != otStream) return nullptr;
  TPDFStream& stream = *static_cast<TPDFStream*>(object.Get());
  TPDFRef<TPDFDictionary> trailer(stream.Dictionary());
  FDocumentRepository->MarkCrossReferenceStream(object->Number());
  std::string type;
  TPDFArray* w = trailer->GetArray("W");
  if (!w || w->Count() != 3 || !trailer->TryGetString("Type", type) || type != "XRef") return trailer;
  std::vector<int64_t> widths;
  for (int32_t i = 0; i < 3; ++i) {
    TPDFBase* e = w->GetElement(i);
    if (!IsIntegerObject(e)) return trailer;
    widths.push_back(IntegerValue(e));
  }
  std::vector<std::pair<int64_t, int64_t>> subsections;
  // "Index" lists pairs of first number and count: [0 3 10 2] covers objects 0 to 2 and 10 to 11.
  // With an odd number of elements no subsection is kept, so nothing is decoded. Without "Index"
  // there is one subsection from 0 up to "Size".
  if (TPDFArray* index = trailer->GetArray("Index")) {
    if (index->Count() % 2 == 0) {
      for (int32_t i = 0; i + 1 < index->Count(); i += 2) {
        TPDFBase* a = index->GetElement(i);
        TPDFBase* b = index->GetElement(i + 1);
        if (!IsIntegerObject(a) || !IsIntegerObject(b)) return trailer;
        subsections.emplace_back(IntegerValue(a), IntegerValue(b));
      }
    }
  } else {
    TPDFBase* sizeObject = trailer->GetValue("Size");
    if (!IsIntegerObject(sizeObject) || IntegerValue(sizeObject) < 1) PDFLexerAbort();
    subsections.emplace_back(0, IntegerValue(sizeObject));
  }
  DecodeCrossReferenceStream(stream, widths, subsections);
  return trailer;
}

// Splits the decompressed data into fixed-size entries of three fields and enters them into the
// repository in subsection order. When the data runs out early it throws, and entries added up to
// then remain.
void TPDFDocumentTrailerReader::DecodeCrossReferenceStream(TPDFStream& stream, const std::vector<int64_t>& widths,
                                                           const std::vector<std::pair<int64_t, int64_t>>& subsections) {
  // Field widths beyond 8 bytes cannot be held; a zero total reads nothing.
  int64_t entrySize = 0;
  for (int64_t w : widths) {
    if (w > 8) return;
    entrySize += std::max<int64_t>(w, 0);
  }
  if (entrySize == 0) return;
  const std::vector<uint8_t> data = stream.UncompressData(true, nullptr);
  // Counts whole entries only: widths 1, 2 and 1 make 4 bytes, so 41 bytes of data hold 10 entries
  // and the odd byte is ignored.
  const int64_t available = static_cast<int64_t>(data.size()) / entrySize;
  const int32_t maxNumber = TPDFLimits::Default().MaxObjectNumber;
  size_t pos = 0;
  // Reads one big-endian field and moves pos past it: the bytes 01 2C give 300. A field of width
  // zero or less takes no bytes and counts as 0. The calls must follow the order of the fields.
  auto field = [&](int64_t width) -> int64_t {
    if (width <= 0) return 0;
    if (pos + static_cast<size_t>(width) > data.size()) throw EPDFException(sPDFDocumentInvalidFormatMessage());
    uint64_t value = 0;
    for (int64_t i = 0; i < width; ++i) value = (value << 8) | data[pos++];
    return static_cast<int64_t>(value);
  };
  int64_t read = 0;
  for (const auto& [first, count] : subsections) {
    if (first < 0 || count < 0) continue;
    for (int64_t i = 0; i < count; ++i) {
      if (read >= available) throw EPDFException(sPDFDocumentInvalidFormatMessage());
      ++read;
      // A type field of no width means type 1, an object stored directly in the file, and not the
      // 0 that field() would give.
      const int64_t type = widths[0] <= 0 ? 1 : field(widths[0]);
      const int64_t f2 = field(widths[1]);
      const int64_t f3 = field(widths[2]);
      const int64_t number = first + i;
      // Tested after all three fields were read, so pos already stands at the next entry.
      if (number > maxNumber) continue;
      const int32_t n = static_cast<int32_t>(number);
      // Type 0 is a free entry, type 1 has the file offset in the second field and the generation
      // in the third. Type 2 names the object stream holding the object and its index there. Other
      // types are passed over. Generations are capped at 65535 so that the cast keeps its value.
      if (type == 0) {
        FDocumentRepository->AddEntry(
            n, TPDFRef<TPDFReference>(new TPDFReference(n, static_cast<int32_t>(std::min<int64_t>(f3, 65535)), f2,
                                                        true, false)));
      } else if (type == 1) {
        FDocumentRepository->AddEntry(
            n, TPDFRef<TPDFReference>(new TPDFReference(n, static_cast<int32_t>(std::min<int64_t>(f3, 65535)), f2,
                                                        false, true)));
      } else if (type == 2) {
        if (f2 <= maxNumber && f3 <= 2147483647)
          FDocumentRepository->AddStreamElement(n, static_cast<int32_t>(f2), static_cast<int32_t>(f3));
      }
    }
  }
}

// --- Document reader -------------------------------------------------------

TPDFDocumentReader::TPDFDocumentReader(TPDFObjectTable* repository, TPDFSharedBytes fileStream)
    : TPDFDocumentObjectReader(repository, std::move(fileStream)) {}

// Expects the line to begin with "%PDF-" and compares what follows by prefix, so trailing text
// after "1.4" does no harm. The index is cast to the enumeration, so the array must keep the order
// of its values. A short line or an unlisted version such as 2.0 gives 1.7.
TPDFVersion TPDFDocumentReader::ParseVersion(const std::vector<uint8_t>& headerLine) {
  static const char* const versions[] = {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7"};
  if (headerLine.size() < 5) return TPDFVersion::v1_7;
  const std::string text(headerLine.begin() + 5, headerLine.end());
  for (int i = 0; i < 8; ++i)
    if (text.rfind(versions[i], 0) == 0) return static_cast<TPDFVersion>(i);
  return TPDFVersion::v1_7;
}

// Searches from the cursor for the header, so bytes in front of it are tolerated. It also records
// the shift that ReadTrailer passes on, and leaves the cursor behind the header line, where
// ReadCrossReferencesOffset may start its searches.
TPDFVersion TPDFDocumentReader::ReadVersion() {
  const int64_t start = CurrentPosition();
  if (!FindToken("%PDF-")) PDFLexerAbort();
  const int64_t header = CurrentPosition() - 5;
  SetCurrentPosition(header);
  // Zero when the header sits at the cursor and negative otherwise: started at 0 with the header
  // at 10, this is -10.
  FDocumentRealStartPosition = start - header;
  const std::vector<uint8_t> line = ReadLine();
  FHeaderEndPosition = CurrentPosition();
  return ParseVersion(line);
}

// Returns the number behind "startxref" as the file states it, not yet corrected for the shift.
// The search is anchored on "%%EOF": first in the last 60 bytes, then by its last occurrence after
// the cursor. Only without that marker is "startxref" itself searched for, and if that is missing
// too the reading aborts.
int64_t TPDFDocumentReader::ReadCrossReferencesOffset() {
  const int64_t size = StreamSize();
  const uint8_t* bytes = Bytes();
  int64_t windowStart = -1;
  int64_t eof = -1;
  if (size > 60) {
    const int64_t hit = PDFFindKeyword(bytes, size, size - 60, "%%EOF");
    if (hit >= 0) eof = hit + 5;
  }
  if (eof < 0) {
    for (int64_t hit = PDFFindKeyword(bytes, size, std::max<int64_t>(CurrentPosition(), 0), "%%EOF"); hit >= 0;
         hit = PDFFindKeyword(bytes, size, hit + 1, "%%EOF"))
      eof = hit + 5;
  }
  if (eof >= 0) {
    // The 50 bytes ending with the marker have room for the keyword, the number and their line
    // ends. With the marker ending at 5000 the window is 4950 to 5000; a marker ending before byte
    // 50 gives -1.
    windowStart = eof - 50;
    if (windowStart < 0) return -1;
  } else {
    const int64_t hit = PDFFindKeyword(bytes, size, std::max<int64_t>(CurrentPosition(), 0), "startxref");
    if (hit < 0) PDFLexerAbort();
    windowStart = hit;
  }
  const int64_t windowEnd = std::min<int64_t>(size, windowStart + 50);
  std::vector<uint8_t> window(bytes + windowStart, bytes + windowEnd);
  // The provider sees a copy of the window only, so scanning the number cannot run on into the
  // rest of the file.
  TPDFBytesProvider provider(PDFMakeSharedBytes(std::move(window)), 0);
  TPDFKeywordMatcher matcher("startxref");
  while (!provider.IsEOF()) {
    const bool hit = matcher.Compare(provider.Current());
    // Advances before the hit is examined, so after a match the provider stands on the byte behind
    // the keyword.
    provider.ReadNext();
    if (!hit) continue;
    // White-space and comments, then a number.
    while (!provider.IsEOF()) {
      const uint8_t b = provider.Current();
      if (PDFIsWhiteSpace(b)) {
        provider.ReadNext();
      } else if (b == '%') {
        while (provider.ReadNext() && provider.Current() != 10 && provider.Current() != 13) {
        }
      } else {
        break;
      }
    }
    if (provider.IsEOF()) return PDFInvalidValue;
    const uint8_t b = provider.Current();
    // Something other than a number after the keyword gives 0, whereas a window that ends first
    // gives PDFInvalidValue.
    if (!(PDFIsDigit(b) || b == '+' || b == '-' || b == '.')) return 0;
    TPDFScannedNumber n = PDFScanSignedNumber(provider);
    if (n.Kind == TPDFScannedNumber::nkInteger) return n.Integer;
    if (n.Kind == TPDFScannedNumber::nkReal) PDFLexerAbort();
    // The scan gave neither an integer nor a real number, so matching starts afresh on the rest of
    // the window.
    matcher.Reset();
  }
  return PDFInvalidValue;
}

// Uses a separate reader over the same bytes and object table, so this reader's cursor does not
// move. ReadVersion must have run before, because it sets the shift passed here.
TPDFRef<TPDFDictionary> TPDFDocumentReader::ReadTrailer(int64_t offset) {
  TPDFDocumentTrailerReader reader(FDocumentRepository, FDocumentRealStartPosition, FileStream());
  return reader.ReadTrailer(offset);
}


}  // namespace pdf

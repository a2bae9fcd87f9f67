#pragma once
// The library object's state, shared by the call layer (pdflib.cpp) and the
// PDF/A conversion (pdflib_pdfa.cpp).

#include "pdflib/pdflib.h"
#include "pdflib/pdflib_output.h"

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_writer.h"
#include "pdf/document/pdf_graphics_state.h"

#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvo::pdflib {

// One entry of the "EmbeddedFiles" name tree.
struct TEmbeddedEntry {
  std::string Key;
  pdf::TPDFRef<pdf::TPDFArray> Holder;  // the "Names" array holding it
  int32_t Index = 0;                    // the key's index in Holder
  pdf::TPDFRef<pdf::TPDFBase> Value;    // the file specification (reference or dictionary)
};

// A font without an embedded program, as the conformance check met it.
struct TFontEntry {
  pdf::TPDFRef<pdf::TPDFDictionary> Font;  // the font dictionary
  std::string BaseFont;
  bool Replaced = false;
  QString Family;
  int32_t Style = 0;
};

// A device colour family the output intent does not cover.
struct TColorEntry {
  int32_t Components = 0;  // 1, 3, 4
  bool Replaced = false;
};

class TPDFLibrary {
 public:
  ~TPDFLibrary();

  // Reports a failure to the error procedure (never throws).
  void Error(const QString& message, int32_t code = -1, uint32_t type = etFatalError);
  // Adds an entry to the conversion's log.
  void Log(uint32_t type, const QString& message, int32_t object = -1, int32_t page = -1);

  pdf::TPDFDocumentRepository* Repository() const { return FDocument ? FDocument->Repository() : nullptr; }
  // Stores a new indirect object in the document; answers its number.
  int32_t AddObject(pdf::TPDFBase* object);
  pdf::TPDFRef<pdf::TPDFBase> Reference(int32_t number) const;
  // The file specification dictionary of a name-tree value.
  pdf::TPDFDictionary* Resolve(pdf::TPDFBase* value) const;
  std::vector<TEmbeddedEntry> EmbeddedFiles();
  // The catalog's "EmbeddedFiles" tree, made when missing.
  pdf::TPDFDictionary* EmbeddedFilesTree(bool create);
  // The repository's trailer, made (naming the catalog) when the file had none.
  pdf::TPDFDictionary* Trailer();
  void ApplyDocInfo();
  void Free();

  // The conversion (pdflib_pdfa.cpp).
  int32_t CheckConformance(TConformanceType type, uint32_t options, void* userData, TOnFontNotFoundProc onFont,
                           TOnReplaceICCProfileProc onICC);
  int32_t ReplaceICCProfile(int32_t colorSpace, const QString& iccFile);
  int32_t ReplaceFont(int32_t pdfFont, const QString& name, int32_t style, bool nameIsFamilyName);
  int32_t AddOutputIntent(const QString& iccFile);
  // Completes the metadata with the time of saving (before pdfCloseFile writes).
  void PrepareMetadata(const QDateTime& now);

  TErrorProc FErrorProc = nullptr;
  void* FErrorData = nullptr;
  QString FLastError;
  std::unique_ptr<pdf::TPDFDocument> FSource;    // the open import file
  std::unique_ptr<pdf::TPDFDocument> FDocument;  // the document being made
  bool FHaveDoc = false;
  bool FImported = false;
  std::map<int32_t, QString> FDocInfo;
  uint32_t FImportFlags = 0;
  uint32_t FImportFlags2 = 0;
  int64_t FMaxEmbeddedFileSize = pdf::TPDFLimits::Default().MaxEmbeddedFileSize;
  std::unique_ptr<TPDFLibOutputFile> FOutput;
  QString FOutputName;
  std::vector<TPDFError> FErrLog;
  std::vector<TFontEntry> FFonts;
  std::vector<TColorEntry> FColors;
  bool FConverted = false;  // the conformance check ran: metadata is written on close
  bool FInCallback = false;
  int32_t FIntentComponents = 0;  // of the output intent added (0: none)
};

// Writes the document into `device` with the options of the output (the
// information and the metadata completed with the time of saving); `written`,
// when set, sees the writer after it wrote. `throughModel`: the catalog, its
// form and the page list are written from the document model (a field the
// form made is written), every entry the library set in their dictionaries
// kept; the metadata stays the library's. Raises on failure.
void PDFLibWriteDocument(TPDFLibrary& pdf, QIODevice& device,
                         const std::function<void(const pdf::TPDFDocumentWriter&)>& written = nullptr,
                         bool throughModel = false);

// The open output, taken from the library for a closing call (it is
// discarded unless committed); null, with the error reported, when no output
// is open or the document has no pages.
std::unique_ptr<TPDFLibOutputFile> PDFLibTakeOutputToClose(TPDFLibrary& pdf);

// Gives the written output its name and closes the document; false, with
// the error reported, when the file cannot take its name.
bool PDFLibCommitOutput(TPDFLibrary& pdf, TPDFLibOutputFile& output);

// The text of a name; empty for anything else (null too).
inline std::string PDFLibNameOf(pdf::TPDFBase* value) {
  return value && value->ObjectType() == pdf::otName ? static_cast<pdf::TPDFName*>(value)->Value() : std::string();
}

// The MIME type of an embedded file by the extension of its name.
QString PDFLibMimeTypeOf(const QString& fileName);

// A number of a dictionary (references followed); false when absent or no number.
inline bool PDFLibNumber(pdf::TPDFObjectTable* repository, const pdf::TPDFDictionary& d, const std::string& key,
                         double& value) {
  pdf::TPDFBase* v = d.GetValue(key);
  if (v && v->ObjectType() == pdf::otIndirectReference && repository) v = repository->FindObject(v->Number());
  if (!v) return false;
  if (v->ObjectType() == pdf::otInteger) value = static_cast<pdf::TPDFInteger*>(v)->Value();
  else if (v->ObjectType() == pdf::otDouble) value = static_cast<pdf::TPDFDouble*>(v)->Value();
  else return false;
  return true;
}
inline bool PDFLibInteger(pdf::TPDFObjectTable* repository, const pdf::TPDFDictionary& d, const std::string& key,
                          int32_t& value) {
  double number = 0;
  if (!PDFLibNumber(repository, d, key, number)) return false;
  value = number > 2147483647.0 ? 2147483647 : number < -2147483647.0 ? -2147483647 : int32_t(number);
  return true;
}

// Content streams read as bytes (pdflib_content.cpp).
// The device colours a content stream paints with: bit 1 grey, 2 RGB, 4
// CMYK (operators and names; strings, comments and inline image data skipped).
int32_t PDFLibContentColours(const std::vector<uint8_t>& data);
// One entry of an inline image's dictionary: the key as written, the value's bytes.
struct TInlineImageEntry {
  std::string Key;
  std::vector<uint8_t> Value;
};
// An inline image: "BI" at Begin, "ID" at IdAt, its data up to DataEnd.
struct TInlineImageHeader {
  size_t Begin = 0;
  size_t IdAt = 0;
  size_t DataEnd = 0;
  std::vector<TInlineImageEntry> Entries;
};
std::vector<TInlineImageHeader> PDFLibInlineImageHeaders(const std::vector<uint8_t>& data);
// The full name of an inline image key ("BPC": "BitsPerComponent"); others as they are.
std::string PDFLibInlineImageKey(const std::string& key);
// The entries that stay, one per key: the one written with the full name
// where both names are given, else the first.
std::vector<size_t> PDFLibInlineImageEntriesKept(const TInlineImageHeader& header);
// Writes every inline image dictionary that names a key twice (or asks for
// interpolation) with one entry per key and no interpolation; false when
// nothing changed.
bool PDFLibRewriteInlineImages(std::vector<uint8_t>& data);

// The tokens of a content stream, read as bytes.
enum class TContentTokenKind { Name, String, HexString, Number, Keyword, ArrayOpen, ArrayClose, DictOpen, DictClose, ImageData };
struct TContentToken {
  TContentTokenKind Kind;
  size_t Begin = 0;  // the token's bytes (a name with its "/", a string with its delimiters)
  size_t End = 0;
};
// What does not parse in a content stream.
enum class TContentProblem {
  cpStringNotClosed,
  cpHexStringNotClosed,
  cpInvalidHexString,
  cpOddHexString,
  cpStrayDelimiter,
  cpImageNotEnded,
  cpUnknownOperator,
  cpUnbalanced,
  cpNameNotUtf8,
  cpNameMalformed,
};
// Calls `token` for every token in order (inline image data as one token
// between "ID" and "EI"), `problem` for what does not parse; a string, hex
// string or inline image not closed ends the reading.
void PDFLibReadContent(std::span<const uint8_t> data, const std::function<void(const TContentToken&)>& token,
                       const std::function<void(TContentProblem, size_t)>& problem);
// The operators of PDF content streams.
bool PDFLibIsContentOperator(std::string_view word);
// What PDF/A forbids in the content stream (operators not of PDF, strings
// or arrays not closed, hexadecimal strings of other bytes than digits or
// of an odd number of them, names that are no UTF-8 text), one text each.
QStringList PDFLibContentProblems(std::span<const uint8_t> data);
// Repairs what can be repaired without changing what the stream draws: an
// operator not of PDF goes with its operands (readers pass over it), a
// hexadecimal string of an odd number of digits gets its implied last 0, a
// name that is no UTF-8 text is written as UTF-8 (PDFLibUtf8Name). True
// when the data were rewritten; false with `problems` when something
// cannot be repaired (the data then stay as they are).
bool PDFLibRepairContent(std::vector<uint8_t>& data, QStringList& problems);
// Names: bytes that are UTF-8 text without a NUL byte (what a name may
// hold); the name for bytes that are not (read as Latin-1 unless they are
// UTF-8, written as UTF-8, NUL as U+FFFD); a name token's bytes ("#xx"
// decoded) and the token of bytes (without the "/").
bool PDFLibIsNameText(std::string_view bytes);
std::string PDFLibUtf8Name(std::string_view bytes);
std::string PDFLibNameBytes(std::string_view token);
std::string PDFLibNameToken(std::string_view bytes);

// Strict decoding (pdflib_streams.cpp). A stream whose data do not decode:
// the message says why ("its filter /X is not one of PDF", "the Flate data
// are damaged" ...).
class EPDFLibDecodeError : public std::exception {
 public:
  explicit EPDFLibDecodeError(const QString& problem, std::vector<uint8_t> partial = {}, bool incomplete = false)
      : FProblem(problem), FUtf8(problem.toUtf8()), FPartial(std::move(partial)), FIncomplete(incomplete) {}
  const QString& Problem() const { return FProblem; }
  const char* what() const noexcept override { return FUtf8.constData(); }
  // Data that are valid but end before their end (the last filter is Flate
  // without predictor): what every reader decodes.
  bool Incomplete() const { return FIncomplete; }
  const std::vector<uint8_t>& Partial() const { return FPartial; }

 private:
  QString FProblem;
  QByteArray FUtf8;
  std::vector<uint8_t> FPartial;
  bool FIncomplete = false;
};
// The full name of a filter given by its full name or its abbreviation;
// null for a name that is no filter of PDF.
const char* PDFLibFullFilterName(const std::string& name);
// The filters of a stream dictionary with their parameters (references followed).
std::vector<std::pair<std::string, pdf::TPDFDictionary*>> PDFLibStreamFilters(pdf::TPDFObjectTable& table,
                                                                              pdf::TPDFDictionary& dictionary);
// The stream's data through its byte filters (Flate, LZW, ASCIIHex,
// ASCII85, RunLength, predictors), raising EPDFLibDecodeError for a filter
// that is not one of PDF by its full name, damaged or incomplete data, or
// image data (DCT, JPX) that do not begin as their format does. `complete`:
// the data went through every filter (false at an image filter, or past
// `cap` bytes, where reading stops).
std::vector<uint8_t> PDFLibDecodeStrictly(pdf::TPDFStream& stream, pdf::TPDFObjectTable& table, bool& complete,
                                          int64_t cap);

// The objects a save writes: those reachable from the catalog and the
// information dictionary (pdflib_objects.cpp).
std::unordered_set<int32_t> PDFLibReachableObjects(pdf::TPDFObjectTable& table);
// The page (1-based) each object is first used on: what a page's contents,
// resources and annotations reach.
std::unordered_map<int32_t, int32_t> PDFLibObjectPages(pdf::TPDFDocument& document);
// "Object N on page P", "Object N" (on no page) or "A direct object".
QString PDFLibWhere(const std::unordered_map<int32_t, int32_t>& pages, int32_t number);

// What the conversion repairs before it writes, where the page looks as it
// did (pdflib_repair.cpp); what it cannot repair is logged as a value error
// naming the object, its page and the reason. Streams and content are
// repaired where a save writes them (reachable from the catalog, known at
// the first of these steps).
class TOutputRepair {
 public:
  explicit TOutputRepair(TPDFLibrary& library);
  // Names that are no UTF-8 text (keys and values of every object) written
  // as UTF-8, as PDFLibRepairContent writes them in content.
  void RenameNames();
  // Abbreviated filter names written in full, LZW data as Flate; every
  // stream decoded strictly (a stream that does not decode is logged), but
  // `contents` (content streams by number) whose Flate data stop early
  // written with what they hold where that parses, and images where it
  // holds every row.
  void RepairStreams(const std::unordered_set<int32_t>& contents);
  // A page's Contents without what is no stream, and its parts (read as
  // one) and every other content stream given repaired by PDFLibRepairContent
  // where they do not parse; logged where they cannot be repaired.
  void RepairContents(const std::vector<pdf::TPDFRef<pdf::TPDFStream>>& contents);
  // Font resources: what is no font dictionary goes, "/Type /Font" where it
  // is missing, Type 1 for a font that names only its base font, the
  // identity CIDToGIDMap of a CID font with a TrueType program.
  void CompleteFonts();
  // References to the annotations removed from the pages: their pop-ups,
  // "Popup" and "IRT" entries, the form's fields and kids, the structure
  // tree's object references and parent-tree entries.
  void RemoveReferences(std::unordered_set<int32_t> removed);

 private:
  const std::unordered_map<int32_t, int32_t>& Pages();
  const std::unordered_set<int32_t>& Reachable();
  void Refuse(const QString& message, int32_t number = -1);
  void RenameIn(pdf::TPDFBase* value, int32_t depth);
  bool Decode(pdf::TPDFStream& stream, int32_t number, std::vector<uint8_t>& data, bool& complete,
              bool* incomplete = nullptr);
  bool RepairContent(const QString& where, int32_t number, std::vector<uint8_t>& data);
  void RepairPageContents(pdf::TPDFPage& page, int32_t pageNumber);
  void CompleteFont(pdf::TPDFDictionary& font);

  TPDFLibrary& FLib;
  pdf::TPDFDocumentRepository& FRepository;
  std::unordered_set<int32_t> FReachable;
  bool FReachableKnown = false;
  std::unordered_map<int32_t, int32_t> FPages;
  bool FPagesKnown = false;
  std::unordered_set<const pdf::TPDFDictionary*> FCompleted;
  std::unordered_set<int32_t> FFailed;  // streams that did not decode (logged once)
  int64_t FRaw = 0;
  int64_t FDecoded = 0;
  bool FOverBudget = false;
};

// Draws the normal appearance of every visible widget of a signed signature
// field (which a save leaves out) into its page's content, after the
// content as it was (pdflib_flatten.cpp). Answers the content streams made.
std::vector<pdf::TPDFRef<pdf::TPDFStream>> PDFLibDrawSignedWidgets(TPDFLibrary& library);

// Reads the written output back and checks what the conversion promises:
// every font embedded, every visible annotation with a normal appearance
// and the flags PDF/A asks for, one entry per key in inline images, an
// output intent where device colour is used. False with the problems found.
bool PDFLibVerifyOutput(std::vector<uint8_t> bytes, QString& problems);

// The codes each font (by object number) shows on the pages and in the
// annotations' appearances (pdflib_fonts.cpp).
std::map<int32_t, std::vector<pdf::TPDFGlyphCode>> PDFLibShownCodes(pdf::TPDFDocument& document);

// PDF dates and their XMP form.
QDateTime PDFLibParseDate(const std::string& text);
std::string PDFLibFormatDate(const QDateTime& time);
QString PDFLibFormatXmpDate(const QDateTime& time);

}  // namespace orvo::pdflib

#pragma once
// The library object's state, shared by the call layer (pdflib.cpp) and the
// PDF/A conversion (pdflib_pdfa.cpp).

#include "pdflib/pdflib.h"

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_writer.h"
#include "pdf/document/pdf_graphics_state.h"

#include <QSaveFile>

#include <functional>
#include <map>
#include <memory>
#include <string>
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
  std::unique_ptr<QSaveFile> FOutput;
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

// Gives the written output its name and closes the document; false, with
// the error reported, when the file cannot take its name.
bool PDFLibCommitOutput(TPDFLibrary& pdf, QSaveFile& output);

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

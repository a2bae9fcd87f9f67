#pragma once
// The PDF library layer of the check program: the calls the PDF/A output
// and the scan-protocol extraction make, on our own engine. One library
// object (TPDFLibrary) per operation; every call takes it first.
//
// The import reads the whole source document (every object as read, the
// empty user password tried) into the document being made; embedded files
// are reached by handle (their order in the "EmbeddedFiles" name tree);
// the conformance check converts the document in memory to PDF/A-3b and
// logs what it cannot convert; a converted document, once written, is read
// back and checked for what the conversion promises before any byte of it
// counts as written; the output is written into a temporary file beside the
// output file, which takes its name only after the closing call wrote it
// completely. An output never goes through a symbolic link: a link at its
// name is refused, and a rename never replaces what a link points to.
//
// Errors: a failing call answers its failure value and hands the message to
// the error procedure (pdfSetOnErrorProc) first. Callbacks are plain
// functions; no exception ever leaves a call or enters a callback's caller.
// Nothing below this layer may use it.

#include "pdf/core/pdf_data_provider.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {
class TX509Certificate;
}  // namespace pdf

namespace orvo::pdflib {

class TPDFLibrary;

// The document information entries that pdfSetDocInfoW sets.
enum TDocumentInfo : int32_t {
  diAuthor = 0,
  diCreator = 1,
  diKeywords = 2,
  diProducer = 3,
  diSubject = 4,
  diTitle = 5,
};

enum TPwdType : int32_t { ptOpen = 0, ptOwner = 1 };

// The objects an embedded file can be associated with.
enum TAFDestObject : int32_t { adAnnotation = 0, adCatalog = 1, adField = 2, adImage = 3, adPage = 4, adTemplate = 5 };

// "AFRelationship" values.
enum TAFRelationship : int32_t {
  arAssociated = 0,
  arData = 1,
  arSource = 2,
  arSupplement = 3,
  arAlternative = 4,
  arUnspecified = 5,
};

// The conformance types of pdfCheckConformance; the check program uses ctPDFA_3b.
enum TConformanceType : int32_t {
  ctPDFA_1b = 0,
  ctPDFA_1a = 1,
  ctPDFA_2b = 2,
  ctPDFA_3b = 3,
  ctPDFA_2a = 18,
};

// The error-log entry types.
enum TErrLogType : uint32_t {
  etSyntaxError = 0x04000000,
  etValueError = 0x08000000,
  etFontError = 0x10000000,
  etFatalError = 0x20000000,
  etFileError = 0x40000000,
};

// pdfOpenImportFileW's results for a password that does not open the file.
inline constexpr int32_t PDFLibWrongPasswordFirst = int32_t(0xBFFFFF4B);
inline constexpr int32_t PDFLibWrongPasswordLast = int32_t(0xBFFFFF4E);
inline constexpr int32_t PDFLibWrongPassword = int32_t(0xBFFFFF4C);
// A file that cannot be opened or read.
inline constexpr int32_t PDFLibReadError = -1;
// The causes of a source that opens as no document (pdfOpenImportFileW) or
// without a page (pdfImportPDFFile); the error procedure gets the code too.
inline constexpr int32_t PDFLibNoPDFHeader = -2;     // empty, or no "%PDF-" header: no PDF file
inline constexpr int32_t PDFLibNoCatalog = -3;       // no document catalog could be read
inline constexpr int32_t PDFLibNoPageTree = -4;      // the catalog names no page tree
inline constexpr int32_t PDFLibNoPages = -5;         // the page tree holds no page
inline constexpr int32_t PDFLibNoReadablePage = -6;  // the page tree lists pages, none can be read
// The output file could not be made, written or given its name (a link or a
// file at its name, a full disk, a read-only folder); the message says why.
inline constexpr int32_t PDFLibOutputError = -7;

// An embedded file as pdfGetEmbeddedFile describes it.
struct TPDFFileSpec {
  QString FileName;     // "UF", else "F" of the file specification
  QString Name;         // its key in the "EmbeddedFiles" name tree
  QString Description;  // "Desc"
  QString MIMEType;     // the embedded file stream's "Subtype"
  std::vector<uint8_t> Buffer;  // the stream's bytes (decoded when asked for)
  int64_t BufSize = 0;          // bytes in Buffer
  bool Compressed = false;      // Buffer is the data as stored, with its filters
  int64_t FileSize = -1;        // "Params" "Size" (-1: none)
};

// One entry of the conversion's error log.
struct TPDFError {
  int32_t StructSize = 32;
  uint32_t ErrType = 0;
  QString Msg;
  int32_t Object = -1;  // object number concerned, -1 none
  int32_t Page = -1;    // page number concerned (1-based), -1 none
};

// The error procedure: called once per failing call with its message; the
// answer is kept for compatibility and not used. Runs on the caller's thread.
using TErrorProc = int (*)(void* data, int32_t errCode, const QString& errMessage, uint32_t errType);
// The conformance check's callback for a font that has no embedded program:
// it may call pdfReplaceFontW for `pdfFont`; the answer is that call's
// result (negative: the font stays unreplaced and is logged). `style` has
// the weight in its top 12 bits and the style flags in the low bits.
using TOnFontNotFoundProc = int (*)(void* data, int32_t pdfFont, const QString& fontName, int32_t style,
                                    int32_t stdFontIndex, bool isSymbolFont);
// The callback for a device colour space the output intent does not cover:
// it may call pdfReplaceICCProfileW for `colorSpace`; `profileType` 1 RGB,
// 2 CMYK, 3 grey.
using TOnReplaceICCProfileProc = int (*)(void* data, int32_t profileType, int32_t colorSpace);

// Font style flags and weights (style = flags | weight << 20).
inline constexpr int32_t fsItalic = 0x00000001;
inline constexpr int32_t fsUnderlined = 0x00000004;
inline constexpr int32_t fsStriked = 0x00000008;
inline constexpr int32_t fsBold = 0x2BC00000;  // weight 700

// The library object: made by Create, one per operation.
class TPDFLibraryDeleter {
 public:
  void operator()(TPDFLibrary* library) const;
};
using TPDFLibraryPtr = std::unique_ptr<TPDFLibrary, TPDFLibraryDeleter>;
// Makes a library object; registers the engine's classes first (the
// explicit start-up registrations; a second call does nothing).
TPDFLibraryPtr PDFLibraryCreate();
// The engine registrations the layer needs (image codecs, document, render,
// text and signature classes); programs call it at start-up, so documents
// they load list the signatures of their files.
void PDFLibraryRegister();

// The largest embedded file decoded by pdfGetEmbeddedFile (bytes); decoding
// stops one byte past it, so a caller sees that the file is larger.
void PDFLibrarySetMaxEmbeddedFileSize(TPDFLibrary* pdf, int64_t bytes);
// The library messages of the last failing calls, oldest first (for tests).
QString PDFLibraryLastError(TPDFLibrary* pdf);


// --- The calls ---
void pdfSetOnErrorProc(TPDFLibrary* pdf, void* data, TErrorProc proc);
// A new, empty document in memory (`outFile` empty: named later by pdfOpenOutputFileW).
bool pdfCreateNewPDFW(TPDFLibrary* pdf, const QString& outFile);
bool pdfSetDocInfoW(TPDFLibrary* pdf, TDocumentInfo info, const QString& value);
// The flags are kept; the import always takes the whole document.
uint32_t pdfSetImportFlags(TPDFLibrary* pdf, uint32_t flags);
uint32_t pdfSetImportFlags2(TPDFLibrary* pdf, uint32_t flags);
// Opens the source (password `password` of `pwdType`; an empty one tried
// first). 0 or above: success; PDFLibWrongPassword when it needs a password
// that was not given; PDFLibNoPDFHeader or PDFLibNoCatalog when it holds no
// document; PDFLibReadError when it cannot be read otherwise.
int32_t pdfOpenImportFileW(TPDFLibrary* pdf, const QString& fileName, TPwdType pwdType, const QString& password);
// The same over bytes in memory (read in place, not copied); fileName names
// them in messages. Bytes of a mapped file that cannot be read whole fail
// the calls that read them.
int32_t pdfOpenImportBuffer(TPDFLibrary* pdf, pdf::TPDFSharedBytes buffer, const QString& fileName, TPwdType pwdType,
                            const QString& password);
// Takes every page (and everything else) of the open source; answers the
// page count, negative on failure (PDFLibNoPageTree, PDFLibNoPages,
// PDFLibNoReadablePage for a source without a page).
int32_t pdfImportPDFFile(TPDFLibrary* pdf, int32_t destPage, double scaleX, double scaleY);
bool pdfCloseImportFile(TPDFLibrary* pdf);
int32_t pdfGetEmbeddedFileCount(TPDFLibrary* pdf);
bool pdfGetEmbeddedFile(TPDFLibrary* pdf, int32_t handle, TPDFFileSpec& fileSpec, bool decompress);
// The handle of the embedded file whose key or file name is `name` (exact), else -1.
int32_t pdfFindEmbeddedFileW(TPDFLibrary* pdf, const QString& name);
// Deletes the file; handles below it stay valid.
bool pdfDeleteEmbeddedFile(TPDFLibrary* pdf, int32_t handle);
// Embeds the file as it is (`compress`: Flate); answers the new handle, negative on failure.
int32_t pdfAttachFileW(TPDFLibrary* pdf, const QString& filePath, const QString& description, bool compress);
bool pdfAssociateEmbFile(TPDFLibrary* pdf, TAFDestObject destType, int32_t destHandle, TAFRelationship relationship,
                         int32_t handle);
// Converts the document in memory. Answers 1, 2 or 3 when the output intent
// must be RGB, CMYK or grey, 0 when none is needed, negative on failure.
int32_t pdfCheckConformance(TPDFLibrary* pdf, TConformanceType type, uint32_t options, void* userData,
                            TOnFontNotFoundProc onFontNotFound, TOnReplaceICCProfileProc onReplaceICCProfile);
// Inside the font callback: the font gets the program that fontconfig gives
// for the family (or the full name) and style; answers 0 or negative.
int32_t pdfReplaceFontW(TPDFLibrary* pdf, int32_t pdfFont, const QString& name, int32_t style, bool nameIsFamilyName);
// Inside the colour callback: the colour space becomes ICCBased with the profile; 0 or negative.
int32_t pdfReplaceICCProfileW(TPDFLibrary* pdf, int32_t colorSpace, const QString& iccFile);
// Adds the PDF/A output intent with the profile; 0 or above, negative on failure.
int32_t pdfAddOutputIntentW(TPDFLibrary* pdf, const QString& iccFile);
int32_t pdfGetErrLogMessageCount(TPDFLibrary* pdf);
bool pdfGetErrLogMessage(TPDFLibrary* pdf, int32_t index, TPDFError& error);
bool pdfHaveOpenDoc(TPDFLibrary* pdf);
// What pdfOpenOutputFileW does with a file that has the output's name: it
// is replaced (a plain file only), or the output is refused. A symbolic
// link at the name is refused in either mode.
enum TOutputFileMode : int32_t { ofReplaceFile = 0, ofNewFile = 1 };
// Opens the output: a temporary file beside `fileName`, made new; earlier
// runs' leftovers in that folder are removed first (pdflib_output.h).
// Failures report PDFLibOutputError.
bool pdfOpenOutputFileW(TPDFLibrary* pdf, const QString& fileName, TOutputFileMode mode = ofReplaceFile);
// Writes the document into the output's temporary file, then gives it the
// output's name; closes the document. A converted document is written in
// memory and read back first: one without a program for every font, a
// normal appearance and PDF/A's flags for every visible annotation, single
// keys in its inline images and an output intent where device colour is
// used is refused with the problems found (etValueError). On failure
// nothing is left behind.
bool pdfCloseFile(TPDFLibrary* pdf);
// The hash types of a signature: detached CMS (SHA-256, SubFilter adbe.pkcs7.detached).
enum THashType : int32_t { htDetached = 0 };

// The signature of pdfCloseAndSignFileExt.
struct TPDFSigParms {
  int32_t StructSize = 0;
  THashType HashType = htDetached;
  QString ReasonW;       // "Reason" (left out when empty)
  QString LocationW;     // "Location"
  QString ContactInfoW;  // "ContactInfo"
  // The signing certificate with its key (store or PFX); not owned.
  const pdf::TX509Certificate* Certificate = nullptr;
  QString TimeStampServer;  // an RFC 3161 server; empty: no time-stamp
  uint32_t TimeOut = 0;     // the time-stamp exchange in milliseconds (0: 10 s)
};

// Writes the document as pdfCloseFile does, with an invisible signature
// field on page 1 (zero rectangle, printable, locked; AcroForm "SigFlags" 3)
// whose signature covers the whole file but its "Contents", then gives the
// file the output's name. Any failure (certificate that cannot sign, empty
// or too long signature, time-stamp) reports its message and leaves neither
// the output nor a temporary file; the document stays open then.
bool pdfCloseAndSignFileExt(TPDFLibrary* pdf, const TPDFSigParms& sigParms);
// The same with the certificate of a PFX file that matches its key.
bool pdfCloseAndSignFile(TPDFLibrary* pdf, const QString& certFile, const QString& password, const QString& reason,
                         const QString& location, const QString& contact = QString(),
                         const QString& timeStampServer = QString(), uint32_t timeOut = 0);
// Frees the document and the import; an output not closed is discarded.
// May run any number of times.
bool pdfFreePDF(TPDFLibrary* pdf);

}  // namespace orvo::pdflib

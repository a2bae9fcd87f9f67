// The library calls: import, document information, embedded files, error
// log and the output file.

#include "pdflib/pdflib_internal.h"

#include "pdf/core/pdf_encryption_info.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_filter_codecs.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document_writer.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/image/image_codecs.h"
#include "pdf/interactive/pdf_form_fields.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "pdf/interactive/pdf_annotation_appearance_builders.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/text/pdf_text_registration.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace orvo::pdflib {

using namespace pdf;

namespace {

// Decodes what() as UTF-8; an exception whose text is in a local 8-bit encoding would reach
// Error() with broken characters.
QString Message(const std::exception& error) { return QString::fromUtf8(error.what()); }


// Null and other types give an empty string, which callers read as absent: pdfGetEmbeddedFile
// falls back from UF to F on it. The value must be resolved beforehand, since an indirect
// reference is neither a string nor a name. Names go through the same cast, so this relies on
// TPDFName deriving from TPDFString.
QString TextOf(TPDFBase* value) {
  if (!value || (value->ObjectType() != otString && value->ObjectType() != otName)) return QString();
  return static_cast<TPDFString*>(value)->Text();
}

// Decodes an embedded file's data through its filters with an output cap;
// false when the data need more than `cap` bytes.
bool DecodeCapped(TPDFStream& stream, TPDFDocumentRepository& repository, int64_t cap, std::vector<uint8_t>& out) {
  // Collects the filter names with their parameters, then runs the decrypted data through them in
  // array order and checks the size after each step. A stream without a dictionary or a Filter
  // entry has no steps, so its bytes go straight to the last size check.
  TPDFDictionary* dictionary = stream.Dictionary();
  std::vector<std::string> filters;
  std::vector<TPDFDictionary*> parms;
  TPDFBase* filter = dictionary ? repository.Resolve(dictionary->GetValue("Filter")) : nullptr;
  TPDFBase* decodeParms = dictionary ? repository.Resolve(dictionary->GetValue("DecodeParms")) : nullptr;
  if (filter && filter->ObjectType() == otName) {
    filters.push_back(static_cast<TPDFName*>(filter)->Value());
    parms.push_back(repository.ResolveDictionary(decodeParms));
  } else if (filter && filter->ObjectType() == otArray) {
    auto* array = static_cast<TPDFArray*>(filter);
    auto* parmArray = decodeParms && decodeParms->ObjectType() == otArray ? static_cast<TPDFArray*>(decodeParms) : nullptr;
    for (int32_t i = 0; i < array->Count(); ++i) {
      TPDFBase* name = repository.Resolve(array->GetElement(i));
      // An array element that is not a name makes the whole chain unusable, because skipping it
      // would feed the next filter the wrong data.
      if (!name || name->ObjectType() != otName) return false;
      filters.push_back(static_cast<TPDFName*>(name)->Value());
      // Both vectors grow together, so parms[i] belongs to filters[i]. With two filters and one
      // DecodeParms element the second filter gets nullptr and decodes with its default
      // parameters.
      parms.push_back(parmArray && i < parmArray->Count() ? repository.ResolveDictionary(parmArray->GetElement(i))
                                                          : nullptr);
    }
  }
  std::vector<uint8_t> data = stream.DecryptedData();
  // One byte over the cap, so that a result of exactly the cap can be told from a larger one: with
  // a cap of 100 the decoders get 101, 100 bytes pass the size check below and 101 fail it.
  const int64_t limit = cap + 1;
  for (size_t i = 0; i < filters.size(); ++i) {
    const std::string& name = filters[i];
    TPDFPredictorParameters predictor;
    if (TPDFDictionary* p = parms[i]) {
      PDFLibInteger(&repository, *p, "Predictor", predictor.Predictor);
      PDFLibInteger(&repository, *p, "Colors", predictor.Colors);
      PDFLibInteger(&repository, *p, "BitsPerComponent", predictor.BitsPerComponent);
      PDFLibInteger(&repository, *p, "Columns", predictor.Columns);
    }
    try {
      if (name == "FlateDecode" || name == "Fl") {
        data = PDFFlateDecode(data, limit);
      } else if (name == "LZWDecode" || name == "LZW") {
        // PDF's default for a missing EarlyChange is 1: LZW codes widen one code early. Starting
        // from 0 would garble the streams that leave the entry out.
        int32_t early = 1;
        if (parms[i]) PDFLibInteger(&repository, *parms[i], "EarlyChange", early);
        data = PDFLZWDecode(data, early != 0, limit);
      } else if (name == "ASCIIHexDecode" || name == "AHx") {
        data = PDFASCIIHexDecode(data);
      } else if (name == "ASCII85Decode" || name == "A85") {
        data = PDFASCII85Decode(data);
      } else if (name == "RunLengthDecode" || name == "RL") {
        data = PDFRunLengthDecode(data, limit);
      } else {
        // Image filters such as DCTDecode end here as well. The caller cannot tell this from data
        // over the cap and reports both in the same way.
        return false;
      }
      // A predictor is undone after decompression because it was applied to the bytes before they
      // were compressed. Its parameters come from the file, so they are checked before the decoder
      // works with them.
      if ((name == "FlateDecode" || name == "Fl" || name == "LZWDecode" || name == "LZW") &&
          PDFPredictorApplies(predictor.Predictor)) {
        PDFCheckPredictorParameters(predictor);
        data = PDFPredictorDecode(std::move(data), predictor);
      }
    } catch (const EPDFException&) {
      data.clear();
      data.shrink_to_fit();
      out.clear();
      // A cap reached reads as too large; other damage as no data.
      if (name == "FlateDecode" || name == "Fl" || name == "LZWDecode" || name == "LZW" || name == "RunLengthDecode" ||
          name == "RL")
        return false;
      return true;
    }
    // The two ASCII decoders take no limit, so this is where their output is held to the cap,
    // before it becomes the input of the next filter.
    if (int64_t(data.size()) > cap) return false;
  }
  // Matters for a stream without filters, whose data has not met a size check yet.
  if (int64_t(data.size()) > cap) return false;
  out = std::move(data);
  return true;
}

// Why a document that opened shows no page: no page tree, an empty one, or
// one whose pages cannot be read.
int32_t NoPagesCause(TPDFDocument& document) {
  // Called once the page count came out as zero or less. The tests go from the outside in: no
  // tree, then an empty tree, and what is left is a tree with something in it that could not be
  // read.
  TPDFDocumentRepository* repository = document.Repository();
  TPDFDictionary* root = repository ? repository->Root() : nullptr;
  TPDFDictionary* tree = root ? repository->ResolveDictionary(root->GetValue("Pages")) : nullptr;
  if (!tree) return PDFLibNoPageTree;
  auto* kids = dynamic_cast<TPDFArray*>(repository->Resolve(tree->GetValue("Kids")));
  // A Pages entry that leads straight to a single page has no Kids but is not empty, so it counts
  // as a page that cannot be read.
  if ((!kids || kids->Count() == 0) && PDFLibNameOf(tree->GetValue("Type")) != "Page") return PDFLibNoPages;
  return PDFLibNoReadablePage;
}


}  // namespace

// Goes by the last suffix, without regard to case: "Invoice.XML" gives text/xml. An unknown or
// missing suffix gives application/octet-stream, so pdfAttachFileW has a Subtype to write in every
// case.
QString PDFLibMimeTypeOf(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == "xml") return QStringLiteral("text/xml");
  if (suffix == "txt") return QStringLiteral("text/plain");
  if (suffix == "pdf") return QStringLiteral("application/pdf");
  if (suffix == "jpg" || suffix == "jpeg") return QStringLiteral("image/jpeg");
  if (suffix == "png") return QStringLiteral("image/png");
  if (suffix == "tif" || suffix == "tiff") return QStringLiteral("image/tiff");
  if (suffix == "csv") return QStringLiteral("text/csv");
  if (suffix == "json") return QStringLiteral("application/json");
  return QStringLiteral("application/octet-stream");
}

// --- Dates ---------------------------------------------------------------------------------------

QDateTime PDFLibParseDate(const std::string& text) {
  // Without the optional "D:" the fields stand at fixed places: year at 0, month at 4, day at 6,
  // hour at 8, minute at 10, second at 12 and the time zone from 14. Text that cannot be read as a
  // date gives an invalid QDateTime.
  std::string s = text;
  if (s.rfind("D:", 0) == 0) s = s.substr(2);
  // Tells a missing field from a bad one: a field that runs past the end takes its default, one
  // with a non-digit gives -1. "20240305" therefore reads as 5 March 2024, 00:00:00, while
  // "2024x305" is refused for its month.
  auto digits = [&](size_t pos, size_t count, int def) {
    if (pos + count > s.size()) return def;
    int value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      value = value * 10 + (s[i] - '0');
    }
    return value;
  };
  const int year = digits(0, 4, -1);
  // Also catches the -1 for a year that is too short or not numeric.
  if (year < 1000) return QDateTime();
  const int month = digits(4, 2, 1), day = digits(6, 2, 1), hour = digits(8, 2, 0), minute = digits(10, 2, 0),
            second = digits(12, 2, 0);
  if (month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return QDateTime();
  const QDate date(year, month, day);
  const QTime time(hour, minute, second);
  if (!date.isValid() || !time.isValid()) return QDateTime();
  int offset = 0;
  size_t pos = 14;
  while (pos < s.size() && pos < 14 && s[pos] >= '0' && s[pos] <= '9') ++pos;
  // For "20240305143000+05'30'" the sign is at 14, the hours at 15, the apostrophe at 17 and the
  // minutes at 18, which gives 5 * 3600 + 30 * 60 = 19800 seconds. Without a sign, as with a "Z"
  // or no zone at all, the offset stays 0 and the time is read as UTC.
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    const int sign = s[pos] == '-' ? -1 : 1;
    int oh = digits(pos + 1, 2, 0);
    int om = 0;
    if (pos + 3 < s.size() && s[pos + 3] == '\'') om = digits(pos + 4, 2, 0);
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return QDateTime();
    offset = sign * (oh * 3600 + om * 60);
  }
  return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

// The counterpart of PDFLibParseDate: local time followed by its distance from UTC, with "Z" for
// none. An offset of -12600 seconds is 210 minutes and comes out as -03'30'.
std::string PDFLibFormatDate(const QDateTime& time) {
  const int offset = time.offsetFromUtc();
  std::string text = "D:" + time.toString(QStringLiteral("yyyyMMddHHmmss")).toStdString();
  if (offset == 0) return text + "Z";
  // The sign is taken off before the division and written on its own; otherwise the remainder of a
  // negative offset would carry a second minus sign.
  const int a = std::abs(offset) / 60;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%c%02d'%02d'", offset < 0 ? '-' : '+', a / 60, a % 60);
  return text + buffer;
}

// The same moment in the ISO 8601 form that XMP uses: an offset of 19800 seconds ends the text in
// +05:30, and no offset ends it in Z. Seconds are kept so that the value can match the one from
// PDFLibFormatDate.
QString PDFLibFormatXmpDate(const QDateTime& time) {
  const int offset = time.offsetFromUtc();
  QString text = time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  if (offset == 0) return text + "Z";
  const int a = std::abs(offset) / 60;
  return text + QString::asprintf("%c%02d:%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
}

// --- The library object ----------------------------------------------------------------------------

TPDFLibrary::~TPDFLibrary() { Free(); }

// The message is stored before the procedure is looked at, so PDFLibraryLastError works without
// one. Many calls get here from a catch block, so nothing the procedure throws may leave this
// method.
void TPDFLibrary::Error(const QString& message, int32_t code, uint32_t type) {
  FLastError = message;
  if (!FErrorProc) return;
  try {
    FErrorProc(FErrorData, code, message, type);
  } catch (...) {
    // A procedure that throws is a fault of its own; the call still fails.
  }
}

// Adds to the list that pdfGetErrLogMessageCount and pdfGetErrLogMessage read by position. It
// leaves FLastError alone and does not call the error procedure.
void TPDFLibrary::Log(uint32_t type, const QString& message, int32_t object, int32_t page) {
  TPDFError entry;
  entry.ErrType = type;
  entry.Msg = message;
  entry.Object = object;
  entry.Page = page;
  FErrLog.push_back(entry);
}

// Makes the object an indirect one and returns its number, or -1 without a document. `keep` holds
// a reference for the length of the call, as the object arrives as a bare pointer.
int32_t TPDFLibrary::AddObject(TPDFBase* object) {
  TPDFRef<TPDFBase> keep(object);
  TPDFDocumentRepository* repository = Repository();
  if (!repository) return -1;
  // One past the highest number in use: 41 gives 42. A document without objects gives 1, since
  // number 0 is reserved in PDF.
  const int32_t number = std::max(repository->MaxObjectNumber(), 0) + 1;
  object->SetNumber(number);
  object->SetGeneration(0);
  repository->Add(number, object, false);
  return number;
}

// Generation 0 matches what AddObject gives its objects. A number taken from elsewhere must belong
// to an object of generation 0 too, or the reference leads nowhere.
TPDFRef<TPDFBase> TPDFLibrary::Reference(int32_t number) const {
  return TPDFRef<TPDFBase>(new TPDFReference(number, 0));
}

// Null without a document as well as for a value that leads to no dictionary, so callers need one
// test for both.
TPDFDictionary* TPDFLibrary::Resolve(TPDFBase* value) const {
  TPDFDocumentRepository* repository = Repository();
  return repository ? repository->ResolveDictionary(value) : nullptr;
}

// Finds the catalog's Names dictionary and the EmbeddedFiles tree in it. With `create` the missing
// levels are added on the way down; without it a document that has no attachments is left as it
// was. Without a catalog the result is null in both cases.
TPDFDictionary* TPDFLibrary::EmbeddedFilesTree(bool create) {
  TPDFDocumentRepository* repository = Repository();
  TPDFDictionary* root = repository ? repository->Root() : nullptr;
  if (!root) return nullptr;
  TPDFDictionary* names = repository->ResolveDictionary(root->GetValue("Names"));
  if (!names) {
    if (!create) return nullptr;
    TPDFRef<TPDFDictionary> made(new TPDFDictionary());
    root->Add("Names", made.Get());
    names = made.Get();
  }
  TPDFDictionary* tree = repository->ResolveDictionary(names->GetValue("EmbeddedFiles"));
  if (!tree && create) {
    TPDFRef<TPDFDictionary> made(new TPDFDictionary());
    // The new tree starts as a single node with an empty Names array, so it is a complete name
    // tree even before an entry is put in.
    made->Add("Names", TPDFRef<TPDFBase>(new TPDFArray()));
    names->Add("EmbeddedFiles", made.Get());
    tree = made.Get();
  }
  return tree;
}

// Walks the name tree afresh on each call and returns its entries in tree order. A handle in the
// calls below is a position in this list, so adding or deleting an entry can change the handles of
// others. It takes no lock itself: the calls below that use it hold the repository's lock around
// it.
std::vector<TEmbeddedEntry> TPDFLibrary::EmbeddedFiles() {
  std::vector<TEmbeddedEntry> result;
  TPDFDocumentRepository* repository = Repository();
  TPDFDictionary* tree = EmbeddedFilesTree(false);
  if (!tree) return result;
  const TPDFLimits& limits = repository->Limits();
  std::unordered_set<const TPDFBase*> visited;
  std::vector<std::pair<TPDFRef<TPDFDictionary>, int32_t>> stack;
  stack.emplace_back(TPDFRef<TPDFDictionary>(tree), 0);
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    // The tree comes from the file and may be damaged: a node met before is skipped, which ends
    // loops among the Kids, and the depth limit cuts off chains that go too deep.
    if (!node || !visited.insert(node.Get()).second || depth > limits.MaxPageTreeDepth) continue;
    if (auto* names = dynamic_cast<TPDFArray*>(repository->Resolve(node->GetValue("Names")))) {
      // Keys and values alternate, so a last key without a value is left out: five elements give
      // the pairs at 0 and 2.
      for (int32_t i = 0; i + 1 < names->Count(); i += 2) {
        TPDFBase* key = repository->Resolve(names->GetElement(i));
        if (!key || (key->ObjectType() != otString && key->ObjectType() != otName)) continue;
        TEmbeddedEntry entry;
        entry.Key = static_cast<TPDFString*>(key)->Value();
        // The array and the position let pdfDeleteEmbeddedFile and pdfAssociateEmbFile change the
        // pair where it stands. The position goes stale once an earlier pair of the same array is
        // deleted, so entries must not be kept across such a change.
        entry.Holder = TPDFRef<TPDFArray>(names);
        entry.Index = i;
        entry.Value = TPDFRef<TPDFBase>(names->GetElement(i + 1));
        result.push_back(std::move(entry));
        if (int64_t(result.size()) >= int64_t(limits.MaxEmbeddedFiles)) return result;
      }
    }
    if (auto* kids = dynamic_cast<TPDFArray*>(repository->Resolve(node->GetValue("Kids")))) {
      // Pushed from last to first because the stack hands back the newest: with kids A, B, C the
      // next node taken is A, and the entries keep the order of the tree.
      for (int32_t i = kids->Count() - 1; i >= 0; --i) {
        if (TPDFDictionary* kid = repository->ResolveDictionary(kids->GetElement(i)))
          stack.emplace_back(TPDFRef<TPDFDictionary>(kid), depth + 1);
      }
    }
  }
  return result;
}

TPDFDictionary* TPDFLibrary::Trailer() {
  TPDFDocumentRepository* repository = Repository();
  if (!repository) return nullptr;
  if (TPDFDictionary* trailer = repository->Trailer()) return trailer;
  // A file read without a trailer (its objects found by a rescan): one
  // naming the catalog, for the information dictionary to hang from.
  TPDFDictionary* root = repository->Root();
  if (!root) return nullptr;
  TPDFRef<TPDFDictionary> made(new TPDFDictionary());
  // A catalog that has an object number is named by reference, as PDF expects of Root. One without
  // a number has nothing to refer to and is put in directly.
  if (repository->RootNumber() > 0) made->Add("Root", Reference(repository->RootNumber()));
  else made->Add("Root", root);
  repository->TakeTrailer(made.Get(), false);
  return repository->Trailer();
}

// Writes the stored entries into the information dictionary, making one if the trailer has none.
// Entries of the source that were not set through the library stay. It replaces values under fixed
// keys, so running it again, as the import and the writing do, changes nothing more.
void TPDFLibrary::ApplyDocInfo() {
  TPDFDocumentRepository* repository = Repository();
  // With nothing stored, Trailer() is not called, so a document read without a trailer is not
  // given one for no purpose.
  TPDFDictionary* trailer = FDocInfo.empty() ? nullptr : Trailer();
  if (!trailer) return;
  TPDFDictionary* info = repository->ResolveDictionary(trailer->GetValue("Info"));
  if (!info) {
    TPDFRef<TPDFDictionary> made(new TPDFDictionary());
    const int32_t number = AddObject(made.Get());
    trailer->Add("Info", Reference(number));
    info = made.Get();
  }
  // The order must match the values of TDocumentInfo, as the number is the index: entry 0 is
  // Author and 5 is Title. pdfSetDocInfoW lets through the same range.
  static const char* const keys[] = {"Author", "Creator", "Keywords", "Producer", "Subject", "Title"};
  for (const auto& [key, value] : FDocInfo) {
    if (key >= 0 && key < 6) info->Add(keys[key], TPDFRef<TPDFBase>(new TPDFString(value)));
  }
}

// Back to the state without a document, dropping an output that was not committed. What belongs to
// the library rather than to the document stays: the error procedure, the last error, the import
// flags and the size limit for embedded files.
void TPDFLibrary::Free() {
  FOutput.reset();
  FFonts.clear();
  FColors.clear();
  FDocument.reset();
  FSource.reset();
  FHaveDoc = false;
  FImported = false;
  FConverted = false;
  FIntentComponents = 0;
  FDocInfo.clear();
  FErrLog.clear();
  FOutputName.clear();
}

void TPDFLibraryDeleter::operator()(TPDFLibrary* library) const { delete library; }

// Runs for each library that is created, so every registration called here has to bear being
// repeated.
void PDFLibraryRegister() {
  PDFRegisterImageCodecs();
  PDFRegisterDocumentClasses();
  PDFRegisterRenderClasses();
  PDFRegisterTextClasses();
  // Signature fields read their signatures, and the output is signed through the form.
  PDFRegisterSignatureClasses();
  PDFRegisterFormFieldClasses();
  PDFRegisterAnnotationAppearanceBuilders();
}

TPDFLibraryPtr PDFLibraryCreate() {
  PDFLibraryRegister();
  return TPDFLibraryPtr(new TPDFLibrary());
}

// The limit holds both ways: for files pdfAttachFileW takes in and for data pdfGetEmbeddedFile
// decodes. Negative values become 0, which lets empty files through and nothing else.
void PDFLibrarySetMaxEmbeddedFileSize(TPDFLibrary* pdf, int64_t bytes) {
  if (pdf) pdf->FMaxEmbeddedFileSize = std::max<int64_t>(bytes, 0);
}

QString PDFLibraryLastError(TPDFLibrary* pdf) { return pdf ? pdf->FLastError : QString(); }

// --- Calls ---------------------------------------------------------------------------------------

void pdfSetOnErrorProc(TPDFLibrary* pdf, void* data, TErrorProc proc) {
  if (!pdf) return;
  pdf->FErrorData = data;
  pdf->FErrorProc = proc;
}

// Has to come before the other calls for a document, because Free() drops an import source, stored
// document information and an output opened earlier. The new document stays empty until
// pdfImportPDFFile puts the source in its place.
bool pdfCreateNewPDFW(TPDFLibrary* pdf, const QString& outFile) {
  if (!pdf) return false;
  pdf->Free();
  pdf->FDocument = TPDFDocument::Create();
  pdf->FHaveDoc = true;
  // The output can be opened only now, since pdfOpenOutputFileW refuses without an open document.
  // If that fails the call returns false, but the new document stays open and another output can
  // be tried.
  if (!outFile.isEmpty() && !pdfOpenOutputFileW(pdf, outFile)) return false;
  return true;
}

bool pdfSetDocInfoW(TPDFLibrary* pdf, TDocumentInfo info, const QString& value) {
  if (!pdf || !pdf->FHaveDoc) {
    if (pdf) pdf->Error(QStringLiteral("No document is open."));
    return false;
  }
  if (int32_t(info) < 0 || int32_t(info) > 5) {
    pdf->Error(QStringLiteral("Unknown document information entry."));
    return false;
  }
  // Kept in the map even before an import, because the import replaces the whole document and its
  // information dictionary; pdfImportPDFFile then applies what was stored. After the import the
  // value goes into the document at once.
  pdf->FDocInfo[int32_t(info)] = value;
  if (pdf->FImported) pdf->ApplyDocInfo();
  return true;
}

// Replaces the whole set of flags and returns the former one, so a caller can put it back. To add
// a flag, combine it with the value returned.
uint32_t pdfSetImportFlags(TPDFLibrary* pdf, uint32_t flags) {
  if (!pdf) return 0;
  const uint32_t old = pdf->FImportFlags;
  pdf->FImportFlags = flags;
  return old;
}

uint32_t pdfSetImportFlags2(TPDFLibrary* pdf, uint32_t flags) {
  if (!pdf) return 0;
  const uint32_t old = pdf->FImportFlags2;
  pdf->FImportFlags2 = flags;
  return old;
}

namespace {

// Without a header within its first KiB (as readers look for it) the file
// is no PDF, whatever the engine makes of it.
bool WithoutHeader(const uint8_t* data, size_t size) {
  // The header may stand anywhere in the first 1024 bytes, so leading junk is tolerated. Empty
  // data counts as having none. OpenImport uses the answer to choose the error code when a load
  // fails.
  const std::string_view head(reinterpret_cast<const char*>(data), std::min<size_t>(size, 1024));
  return head.find("%PDF-") == std::string_view::npos;
}

// Opens the source that `load` reads into the document given (telling,
// before it reads them, whether its bytes lack the header): the empty user
// password first, then `password` once.
int32_t OpenImport(TPDFLibrary* pdf, const QString& fileName, const QString& password,
                   const std::function<void(TPDFDocument&, bool& noHeader)>& load) {
  if (!pdf) return PDFLibReadError;
  // The former source goes first, so after a failed open there is none left and pdfImportPDFFile
  // cannot take the wrong file.
  pdf->FSource.reset();
  auto source = TPDFDocument::Create();
  bool asked = false;
  if (!password.isEmpty()) {
    // Gives the password on the first request and declines after that, so a wrong one ends the
    // load instead of being offered again and again.
    source->OnGetPassword = [&asked, password](TPDFDocument&, QString& value) {
      if (asked) return false;
      asked = true;
      value = password;
      return true;
    };
  }
  source->SetPasswordAttemptsLimit(1);
  bool noHeader = false;
  try {
    load(*source, noHeader);
  } catch (const EPDFEncryptionException& error) {
    // A wrong password is told from other encryption errors by its message alone, so this depends
    // on the exception carrying exactly that text. This handler has to stand before the one for
    // std::exception, which would otherwise take the error.
    if (QString::fromUtf8(error.what()) == sPDFDocumentIncorrectPassword()) {
      pdf->Error(QStringLiteral("The file \"%1\" needs a password.").arg(fileName), PDFLibWrongPassword,
                 etFileError);
      return PDFLibWrongPassword;
    }
    pdf->Error(Message(error), PDFLibReadError, etFileError);
    return PDFLibReadError;
  } catch (const std::exception& error) {
    // `load` sets noHeader before it starts parsing, so the value is known even when the parser
    // throws. If the file could not be opened or read it is still false, and the error stays a
    // read error.
    const int32_t code = noHeader ? PDFLibNoPDFHeader : PDFLibReadError;
    pdf->Error(Message(error), code, etFileError);
    return code;
  }
  // The handler refers to the local `asked`, which ends with this function, while the document
  // lives on in FSource. Left in place, a later request for a password would use a dead variable.
  source->OnGetPassword = nullptr;
  // Loading can succeed without finding a catalog. Such a source is refused here, so FSource holds
  // a document with a catalog whenever it is set.
  if (!source->Repository() || !source->Repository()->Root()) {
    const int32_t code = noHeader ? PDFLibNoPDFHeader : PDFLibNoCatalog;
    pdf->Error(noHeader ? QStringLiteral("The file \"%1\" is no PDF file.").arg(fileName)
                        : QStringLiteral("The file \"%1\" holds no document catalog.").arg(fileName),
               code, etFileError);
    return code;
  }
  pdf->FSource = std::move(source);
  return 0;
}

}  // namespace

int32_t pdfOpenImportFileW(TPDFLibrary* pdf, const QString& fileName, TPwdType pwdType, const QString& password) {
  (void)pwdType;
  return OpenImport(pdf, fileName, password, [&fileName](TPDFDocument& source, bool& noHeader) {
    // Read once into the buffer the document keeps (no second copy).
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
      throw EPDFException(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    std::vector<uint8_t> bytes(size_t(std::max<qint64>(file.size(), 0)));
    qint64 done = 0;
    // A read may return fewer bytes than asked for, so it goes on until the buffer is full. If the
    // file ends early the count falls short, and the test after the loop turns that into an error
    // instead of parsing a tail of zeros.
    while (done < qint64(bytes.size())) {
      const qint64 n = file.read(reinterpret_cast<char*>(bytes.data()) + done, qint64(bytes.size()) - done);
      if (n <= 0) break;
      done += n;
    }
    if (done != qint64(bytes.size()) || file.error() != QFileDevice::NoError)
      throw EPDFException(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
    noHeader = WithoutHeader(bytes.data(), bytes.size());
    source.LoadFromBytes(std::move(bytes), fileName);
  });
}

int32_t pdfOpenImportBuffer(TPDFLibrary* pdf, pdf::TPDFSharedBytes buffer, const QString& fileName, TPwdType pwdType,
                            const QString& password) {
  (void)pwdType;
  return OpenImport(pdf, fileName, password, [&](TPDFDocument& source, bool& noHeader) {
    // Thrown before the header is looked at, so a missing or empty buffer reports PDFLibReadError
    // and not a missing header.
    if (!buffer || buffer->empty())
      throw EPDFException(QStringLiteral("The file \"%1\" holds no document.").arg(fileName));
    noHeader = WithoutHeader(buffer->data(), buffer->size());
    source.LoadFromSharedBytes(std::move(buffer), fileName);
  });
}

// Returns the page count, -1 for a wrong call or an exception, or one of the no-pages codes. It
// works once for each new document: the import moves the source away and sets FImported.
int32_t pdfImportPDFFile(TPDFLibrary* pdf, int32_t destPage, double scaleX, double scaleY) {
  if (!pdf) return -1;
  if (!pdf->FHaveDoc || !pdf->FSource) {
    pdf->Error(QStringLiteral("No import file is open."));
    return -1;
  }
  if (destPage != 1 || scaleX != 1.0 || scaleY != 1.0 || pdf->FImported) {
    pdf->Error(QStringLiteral("Only a whole document can be imported into an empty one, unscaled."));
    return -1;
  }
  try {
    // Counted before anything is moved, so a source without readable pages leaves the empty
    // document in place and remains open as the source.
    const int32_t pages = pdf->FSource->PageCount();
    if (pages <= 0) {
      const int32_t code = NoPagesCause(*pdf->FSource);
      pdf->Error(code == PDFLibNoPageTree ? QStringLiteral("The catalog names no page tree.")
                 : code == PDFLibNoPages  ? QStringLiteral("The document has no pages.")
                                          : QStringLiteral("No page of the document can be read."),
                 code);
      return code;
    }
    // The whole source becomes the document: every object as read, every
    // page, the outline, names, form and attachments.
    pdf->FDocument = std::move(pdf->FSource);
    pdf->FImported = true;
    pdf->ApplyDocInfo();
    return pages;
  } catch (const std::exception& error) {
    pdf->Error(Message(error));
    return -1;
  }
}

bool pdfCloseImportFile(TPDFLibrary* pdf) {
  if (!pdf) return false;
  pdf->FSource.reset();
  return true;
}

// The handles run from 0 to this count minus one. An error also gives 0, so the count alone does
// not prove that the document has no attachments.
int32_t pdfGetEmbeddedFileCount(TPDFLibrary* pdf) {
  if (!pdf || !pdf->Repository()) return 0;
  try {
    TPDFDocumentRepository::TLock lock(*pdf->Repository());
    return int32_t(pdf->EmbeddedFiles().size());
  } catch (const std::exception& error) {
    pdf->Error(Message(error));
    return 0;
  }
}

// Fills fileSpec step by step, starting from a cleared one. After a failure it may hold the
// entry's name and nothing of the data, so the result has to be checked before it is used.
bool pdfGetEmbeddedFile(TPDFLibrary* pdf, int32_t handle, TPDFFileSpec& fileSpec, bool decompress) {
  if (!pdf || !pdf->Repository()) return false;
  try {
    TPDFDocumentRepository& repository = *pdf->Repository();
    TPDFDocumentRepository::TLock lock(repository);
    const std::vector<TEmbeddedEntry> files = pdf->EmbeddedFiles();
    if (handle < 0 || handle >= int32_t(files.size())) {
      pdf->Error(QStringLiteral("Invalid embedded file handle %1.").arg(handle));
      return false;
    }
    const TEmbeddedEntry& entry = files[size_t(handle)];
    fileSpec = TPDFFileSpec();
    fileSpec.Name = TPDFString(entry.Key).Text();
    TPDFDictionary* spec = pdf->Resolve(entry.Value.Get());
    if (!spec) {
      pdf->Error(QStringLiteral("The embedded file %1 has no file specification.").arg(handle));
      return false;
    }
    TPDFRef<TPDFDictionary> keep(spec);
    // UF is the Unicode file name and preferred; F is the older entry and serves when UF is
    // missing or empty.
    fileSpec.FileName = TextOf(repository.Resolve(spec->GetValue("UF")));
    if (fileSpec.FileName.isEmpty()) fileSpec.FileName = TextOf(repository.Resolve(spec->GetValue("F")));
    fileSpec.Description = TextOf(repository.Resolve(spec->GetValue("Desc")));
    TPDFDictionary* ef = repository.ResolveDictionary(spec->GetValue("EF"));
    TPDFBase* raw = ef ? repository.Resolve(ef->GetValue("F")) : nullptr;
    // EF may name the stream under F, UF or both; F is tried first.
    if (!raw && ef) raw = repository.Resolve(ef->GetValue("UF"));
    auto* stream = raw && raw->ObjectType() == otStream ? static_cast<TPDFStream*>(raw) : nullptr;
    if (!stream) {
      pdf->Error(QStringLiteral("The embedded file %1 has no data.").arg(handle));
      return false;
    }
    TPDFRef<TPDFStream> keepStream(stream);
    if (TPDFDictionary* d = stream->Dictionary()) {
      fileSpec.MIMEType = TextOf(repository.Resolve(d->GetValue("Subtype")));
      if (TPDFDictionary* params = repository.ResolveDictionary(d->GetValue("Params"))) {
        int32_t size = -1;
        // The size the file claims for itself, independent of the data. The length of what is
        // really handed over is in BufSize.
        if (PDFLibInteger(&repository, *params, "Size", size)) fileSpec.FileSize = size;
      }
    }
    if (decompress) {
      std::vector<uint8_t> data;
      if (!DecodeCapped(*stream, repository, pdf->FMaxEmbeddedFileSize, data)) {
        // Larger than the limit (or in a filter that cannot be decoded here):
        // no bytes, a size one past the limit.
        fileSpec.BufSize = pdf->FMaxEmbeddedFileSize + 1;
        // Still a success: the caller sees an empty Buffer beside a BufSize above the limit and
        // has to test for that. With a limit of 1000 the BufSize is 1001.
        return true;
      }
      fileSpec.Buffer = std::move(data);
      fileSpec.Compressed = false;
    } else {
      // Decrypted but still encoded. Compressed tells the caller that a filter has yet to be
      // undone; the size limit is not applied on this path.
      fileSpec.Buffer = stream->DecryptedData();
      fileSpec.Compressed = stream->Dictionary() && stream->Dictionary()->Contains("Filter");
    }
    fileSpec.BufSize = int64_t(fileSpec.Buffer.size());
    return true;
  } catch (const std::exception& error) {
    pdf->Error(Message(error));
    return false;
  }
}

// Returns the first entry in tree order whose key, UF or F equals the name exactly, case included.
// The key is tried first and needs no file specification. -1 stands for not found and for an error
// alike; an error also sets the last error.
int32_t pdfFindEmbeddedFileW(TPDFLibrary* pdf, const QString& name) {
  if (!pdf || !pdf->Repository()) return -1;
  try {
    TPDFDocumentRepository& repository = *pdf->Repository();
    TPDFDocumentRepository::TLock lock(repository);
    const std::vector<TEmbeddedEntry> files = pdf->EmbeddedFiles();
    for (size_t i = 0; i < files.size(); ++i) {
      if (TPDFString(files[i].Key).Text() == name) return int32_t(i);
      if (TPDFDictionary* spec = pdf->Resolve(files[i].Value.Get())) {
        if (TextOf(repository.Resolve(spec->GetValue("UF"))) == name ||
            TextOf(repository.Resolve(spec->GetValue("F"))) == name)
          return int32_t(i);
      }
    }
  } catch (const std::exception& error) {
    pdf->Error(Message(error));
  }
  return -1;
}

bool pdfDeleteEmbeddedFile(TPDFLibrary* pdf, int32_t handle) {
  if (!pdf || !pdf->Repository()) return false;
  try {
    TPDFDocumentRepository& repository = *pdf->Repository();
    TPDFDocumentRepository::TLock lock(repository);
    const std::vector<TEmbeddedEntry> files = pdf->EmbeddedFiles();
    if (handle < 0 || handle >= int32_t(files.size())) {
      pdf->Error(QStringLiteral("Invalid embedded file handle %1.").arg(handle));
      return false;
    }
    const TEmbeddedEntry& entry = files[size_t(handle)];
    TPDFDictionary* spec = pdf->Resolve(entry.Value.Get());
    // The value goes before the key, because deleting the key first would move the value down by
    // one and the second deletion would hit the next pair. For a pair at 4 this deletes 5, then 4.
    entry.Holder->ElementList().Delete(entry.Index + 1);
    entry.Holder->ElementList().Delete(entry.Index);
    // Also out of the catalog's associated files.
    if (TPDFDictionary* root = repository.Root(); root && spec) {
      if (auto* af = dynamic_cast<TPDFArray*>(repository.Resolve(root->GetValue("AF")))) {
        // Runs backwards so that a deletion does not shift elements still to be looked at.
        // Elements are compared by the dictionary they lead to, which finds direct and indirect
        // ones; the entry's own reference keeps a direct specification alive meanwhile.
        for (int32_t i = af->Count() - 1; i >= 0; --i) {
          if (repository.ResolveDictionary(af->GetElement(i)) == spec) af->ElementList().Delete(i);
        }
      }
    }
    return true;
  } catch (const std::exception& error) {
    pdf->Error(Message(error));
    return false;
  }
}

// Builds the stream and its file specification as objects of their own, then enters the
// specification in the name tree. Returns the handle of the new file. Entries are sorted by key,
// so the new one can land before others and raise their handles.
int32_t pdfAttachFileW(TPDFLibrary* pdf, const QString& filePath, const QString& description, bool compress) {
  if (!pdf || !pdf->Repository()) {
    if (pdf) pdf->Error(QStringLiteral("No document is open."));
    return -1;
  }
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly)) {
    pdf->Error(QStringLiteral("Cannot open file \"%1\". %2").arg(filePath, file.errorString()), -1, etFileError);
    return -1;
  }
  const int64_t size = file.size();
  // Tested before the file is read, so a file over the limit is not loaded into memory.
  if (size > pdf->FMaxEmbeddedFileSize) {
    pdf->Error(QStringLiteral("The file \"%1\" is too large to embed.").arg(filePath), -1, etFileError);
    return -1;
  }
  const QByteArray bytes = file.readAll();
  // A difference means that the read failed or the file changed its size meanwhile. The size
  // written to Params would then not fit the data.
  if (bytes.size() != size) {
    pdf->Error(QStringLiteral("Cannot read file \"%1\". %2").arg(filePath, file.errorString()), -1, etFileError);
    return -1;
  }
  try {
    TPDFDocumentRepository& repository = *pdf->Repository();
    TPDFDocumentRepository::TLock lock(repository);
    const QFileInfo info(filePath);
    const QString name = info.fileName();
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    TPDFRef<TPDFDictionary> streamDictionary(new TPDFDictionary());
    streamDictionary->AddName("Type", "EmbeddedFile");
    streamDictionary->AddName("Subtype", PDFLibMimeTypeOf(name).toStdString());
    TPDFRef<TPDFDictionary> params(new TPDFDictionary());
    params->Add("Size", int32_t(size));
    QDateTime modified = info.lastModified();
    params->Add("ModDate", TPDFRef<TPDFBase>(new TPDFString(PDFLibFormatDate(modified))));
    params->Add("CreationDate", TPDFRef<TPDFBase>(new TPDFString(PDFLibFormatDate(modified))));
    streamDictionary->Add("Params", params.Get());
    // Has to happen before the stream is made from the data and the dictionary. Size in Params
    // keeps the length before compression, as a reader compares it with the decoded data.
    if (compress) {
      data = PDFDeflate(data);
      streamDictionary->AddName("Filter", "FlateDecode");
    }
    TPDFRef<TPDFStream> stream(new TPDFStream(std::move(data), streamDictionary.Get()));
    // A stream has to be an indirect object in PDF, so it gets its number first, and the
    // specification can then refer to it under both F and UF.
    const int32_t streamNumber = pdf->AddObject(stream.Get());
    TPDFRef<TPDFDictionary> spec(new TPDFDictionary());
    spec->AddName("Type", "Filespec");
    spec->Add("F", TPDFRef<TPDFBase>(new TPDFString(name)));
    spec->Add("UF", TPDFRef<TPDFBase>(new TPDFString(name)));
    spec->Add("Desc", TPDFRef<TPDFBase>(new TPDFString(description.isEmpty() ? name : description)));
    TPDFRef<TPDFDictionary> ef(new TPDFDictionary());
    ef->Add("F", pdf->Reference(streamNumber));
    ef->Add("UF", pdf->Reference(streamNumber));
    spec->Add("EF", ef.Get());
    const int32_t specNumber = pdf->AddObject(spec.Get());
    // The tree is written anew as one sorted list of keys (a key taken
    // already gets a number).
    std::vector<TEmbeddedEntry> files = pdf->EmbeddedFiles();
    std::vector<std::pair<std::string, TPDFRef<TPDFBase>>> entries;
    std::unordered_set<std::string> keys;
    // The entries hold the values by reference, so these survive when the old nodes are taken out
    // of the tree further down.
    for (auto& entry : files) {
      entries.emplace_back(entry.Key, entry.Value);
      keys.insert(entry.Key);
    }
    std::string key = TPDFString::TextToBytes(name);
    // With "a.xml" taken the key becomes "a.xml (2)", then "a.xml (3)" and so on. The file name in
    // the specification is left as it is; only the key has to be unique.
    for (int32_t n = 2; keys.count(key); ++n) key = TPDFString::TextToBytes(QStringLiteral("%1 (%2)").arg(name).arg(n));
    entries.emplace_back(key, pdf->Reference(specNumber));
    // Readers search a name tree by binary order of its keys, so the comparison is by bytes and
    // not by language. The stable sort keeps keys that were double in the source in their former
    // order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    TPDFDictionary* tree = pdf->EmbeddedFilesTree(true);
    TPDFRef<TPDFArray> names(new TPDFArray());
    int32_t handle = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
      names->Add(TPDFRef<TPDFBase>(new TPDFString(entries[i].first)));
      names->Add(entries[i].second);
      if (entries[i].first == key) handle = int32_t(i);
    }
    // The root now lists the entries itself. With the old Kids left in, the former entries would
    // be found twice, and Limits has no place in the root of a name tree.
    tree->Remove("Kids");
    tree->Remove("Limits");
    tree->Add("Names", names.Get());
    return handle;
  } catch (const std::exception& error) {
    pdf->Error(Message(error));
    return -1;
  }
}

// Adds the file specification to the catalog's AF array and notes how the file relates to the
// document. Calling it again for the same file updates the relationship without adding a second
// element.
bool pdfAssociateEmbFile(TPDFLibrary* pdf, TAFDestObject destType, int32_t destHandle, TAFRelationship relationship,
                         int32_t handle) {
  (void)destHandle;
  if (!pdf || !pdf->Repository()) return false;
  static const char* const names[] = {"Unspecified", "Data", "Source", "Supplement", "Alternative", "Unspecified"};
  if (destType != adCatalog) {
    pdf->Error(QStringLiteral("Embedded files are associated with the catalog only."));
    return false;
  }
  try {
    TPDFDocumentRepository& repository = *pdf->Repository();
    TPDFDocumentRepository::TLock lock(repository);
    std::vector<TEmbeddedEntry> files = pdf->EmbeddedFiles();
    if (handle < 0 || handle >= int32_t(files.size())) {
      pdf->Error(QStringLiteral("Invalid embedded file handle %1.").arg(handle));
      return false;
    }
    TEmbeddedEntry& entry = files[size_t(handle)];
    TPDFDictionary* spec = pdf->Resolve(entry.Value.Get());
    if (!spec) {
      pdf->Error(QStringLiteral("The embedded file %1 has no file specification.").arg(handle));
      return false;
    }
    // Values outside the range end at its edges: -1 becomes 0 and 9 becomes 5, and both stand for
    // "Unspecified".
    const int32_t rel = std::clamp(int32_t(relationship), 0, 5);
    spec->AddName("AFRelationship", names[rel]);
    TPDFRef<TPDFBase> value = entry.Value;
    if (value->ObjectType() != otIndirectReference) {
      // The association needs the file specification as an object of its own.
      TPDFRef<TPDFDictionary> keep(spec);
      const int32_t number = pdf->AddObject(spec);
      value = pdf->Reference(number);
      // The name tree now refers to the same object as the AF array will. Otherwise the dictionary
      // would be written twice, once within the tree and once as an object.
      entry.Holder->ElementList().SetItems(entry.Index + 1, value.Get());
    }
    // Not null here: a valid handle means that EmbeddedFiles() found a tree, and that hangs from
    // the catalog.
    TPDFDictionary* root = repository.Root();
    auto* af = dynamic_cast<TPDFArray*>(repository.Resolve(root->GetValue("AF")));
    if (!af) {
      TPDFRef<TPDFArray> made(new TPDFArray());
      root->Add("AF", made.Get());
      af = made.Get();
    }
    // Compared by the dictionary, so an association made by the source file counts too, whether
    // direct or by reference.
    for (int32_t i = 0; i < af->Count(); ++i) {
      if (repository.ResolveDictionary(af->GetElement(i)) == spec) return true;
    }
    af->Add(value);
    return true;
  } catch (const std::exception& error) {
    pdf->Error(Message(error));
    return false;
  }
}

int32_t pdfCheckConformance(TPDFLibrary* pdf, TConformanceType type, uint32_t options, void* userData,
                            TOnFontNotFoundProc onFontNotFound, TOnReplaceICCProfileProc onReplaceICCProfile) {
  if (!pdf) return -1;
  if (!pdf->Repository() || !pdf->FImported) {
    pdf->Error(QStringLiteral("No document is open."));
    return -1;
  }
  try {
    // Needs an imported document, not just a new one. As in the calls that follow, an exception is
    // turned into an error message and -1, so none crosses the library's interface.
    return pdf->CheckConformance(type, options, userData, onFontNotFound, onReplaceICCProfile);
  } catch (const std::exception& error) {
    pdf->Error(Message(error));
    return -1;
  }
}

int32_t pdfReplaceFontW(TPDFLibrary* pdf, int32_t pdfFont, const QString& name, int32_t style, bool nameIsFamilyName) {
  if (!pdf) return -1;
  try {
    return pdf->ReplaceFont(pdfFont, name, style, nameIsFamilyName);
  } catch (const std::exception& error) {
    pdf->Error(Message(error));
    return -1;
  }
}

int32_t pdfReplaceICCProfileW(TPDFLibrary* pdf, int32_t colorSpace, const QString& iccFile) {
  if (!pdf) return -1;
  try {
    return pdf->ReplaceICCProfile(colorSpace, iccFile);
  } catch (const std::exception& error) {
    pdf->Error(Message(error));
    return -1;
  }
}

int32_t pdfAddOutputIntentW(TPDFLibrary* pdf, const QString& iccFile) {
  if (!pdf) return -1;
  if (!pdf->Repository()) {
    pdf->Error(QStringLiteral("No document is open."));
    return -1;
  }
  try {
    return pdf->AddOutputIntent(iccFile);
  } catch (const std::exception& error) {
    pdf->Error(Message(error));
    return -1;
  }
}

int32_t pdfGetErrLogMessageCount(TPDFLibrary* pdf) { return pdf ? int32_t(pdf->FErrLog.size()) : 0; }

bool pdfGetErrLogMessage(TPDFLibrary* pdf, int32_t index, TPDFError& error) {
  // An index out of range is a plain false: `error` stays untouched and no error is raised.
  if (!pdf || index < 0 || index >= int32_t(pdf->FErrLog.size())) return false;
  error = pdf->FErrLog[size_t(index)];
  return true;
}

bool pdfHaveOpenDoc(TPDFLibrary* pdf) { return pdf && pdf->FHaveDoc && pdf->FDocument; }

// Can be called before or after the import, as long as a document is open. Nothing is written
// here; the bytes come with pdfCloseFile.
bool pdfOpenOutputFileW(TPDFLibrary* pdf, const QString& fileName, TOutputFileMode mode) {
  if (!pdf) return false;
  if (!pdfHaveOpenDoc(pdf)) {
    pdf->Error(QStringLiteral("No document is open."));
    return false;
  }
  // The former output is given up before the new one is tried, so after a failure there is none,
  // and pdfCloseFile refuses until another is opened.
  pdf->FOutput.reset();
  QString error;
  std::unique_ptr<TPDFLibOutputFile> output = TPDFLibOutputFile::Open(fileName, mode, error);
  if (!output) {
    pdf->Error(error, PDFLibOutputError, etFileError);
    return false;
  }
  pdf->FOutput = std::move(output);
  pdf->FOutputName = fileName;
  return true;
}

namespace {

// The writer of the output: a PDF 1.7 header whatever the source had.
class TPDFLibraryWriter : public TPDFDocumentWriter {
 public:
  using TPDFDocumentWriter::TPDFDocumentWriter;

 protected:
  std::string GetHeader() const override { return "%PDF-1.7"; }
};

}  // namespace

// Brings the document up to date and writes it to the device. The document and its repository must
// exist, which PDFLibTakeOutputToClose checks for pdfCloseFile. `written` gets the writer after it
// has finished and while it still exists. Failures come out as exceptions, so callers need a
// handler.
void PDFLibWriteDocument(TPDFLibrary& pdf, QIODevice& device,
                         const std::function<void(const pdf::TPDFDocumentWriter&)>& written, bool throughModel) {
  // Times in the information dictionary and the metadata agree to the second.
  const QDateTime stamp = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
  TPDFSaveOptions options;
  options.Decrypt = true;
  options.AllowSignatureRemoval = true;
  options.ModificationDate = PDFLibFormatDate(stamp);
  // Comes before the metadata and the writer, so both find the information entries in place.
  pdf.ApplyDocInfo();
  if (pdf.FConverted) pdf.PrepareMetadata(stamp);
  // Without a page list the writer reads the page tree anew and writes the
  // catalog's dictionary as it stands; with the catalog's own list it writes
  // the catalog's model, which would put the packet read with the file in
  // place of the library's: the model's copy is dropped first.
  TPDFPageList* pages = nullptr;
  if (throughModel) {
    TPDFCatalog* catalog = pdf.FDocument ? pdf.FDocument->Catalog() : nullptr;
    if (!catalog || !catalog->Pages()) throw EPDFException(QStringLiteral("The document has no pages."));
    pages = catalog->Pages();
    if (catalog->Metadata()) catalog->Metadata()->Clear();
  }
  TPDFLibraryWriter writer(*pdf.Repository(), pages, &device, options);
  writer.Write();
  if (written) written(writer);
}

// The last step of closing. On success the document is gone and the library needs a new one. On
// failure the document stays open, but its output was taken away before, so another try needs
// pdfOpenOutputFileW again.
bool PDFLibCommitOutput(TPDFLibrary& pdf, TPDFLibOutputFile& output) {
  QString error;
  if (!output.Commit(error)) {
    pdf.Error(error, PDFLibOutputError, etFileError);
    return false;
  }
  pdf.FDocument.reset();
  pdf.FHaveDoc = false;
  return true;
}

std::unique_ptr<TPDFLibOutputFile> PDFLibTakeOutputToClose(TPDFLibrary& pdf) {
  if (!pdfHaveOpenDoc(&pdf) || !pdf.FOutput) {
    pdf.Error(QStringLiteral("No output file is open."));
    return nullptr;
  }
  // Moved out before the second check, so a refusal for a document without pages destroys the
  // output on return instead of leaving it in the library.
  std::unique_ptr<TPDFLibOutputFile> output = std::move(pdf.FOutput);
  if (!pdf.FImported || !pdf.Repository() || !pdf.Repository()->Root()) {
    pdf.Error(QStringLiteral("The document has no pages."));
    return nullptr;
  }
  return output;
}

bool pdfCloseFile(TPDFLibrary* pdf) {
  if (!pdf) return false;
  // Whatever happens, the temporary file goes unless the output is committed.
  std::unique_ptr<TPDFLibOutputFile> output = PDFLibTakeOutputToClose(*pdf);
  if (!output) return false;
  try {
    // Written in memory first: a converted document is read back and
    // checked before any byte reaches the output.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PDFLibWriteDocument(*pdf, buffer);
    const QByteArray& bytes = buffer.data();
    // The check reads a copy of the finished bytes. If it finds problems the output is left
    // unwritten and uncommitted, while the document stays open.
    if (pdf->FConverted) {
      QString problems;
      if (!PDFLibVerifyOutput(std::vector<uint8_t>(bytes.begin(), bytes.end()), problems)) {
        pdf->Error(problems, -1, etValueError);
        return false;
      }
    }
    QString error;
    if (!output->Write(bytes, error)) {
      pdf->Error(error, PDFLibOutputError, etFileError);
      return false;
    }
  } catch (const std::exception& error) {
    pdf->Error(Message(error), -1, etFileError);
    return false;
  }
  return PDFLibCommitOutput(*pdf, *output);
}

// Drops the document and its state but keeps the library object, which can start again with
// pdfCreateNewPDFW. The object itself goes with its TPDFLibraryPtr.
bool pdfFreePDF(TPDFLibrary* pdf) {
  if (!pdf) return false;
  pdf->Free();
  return true;
}

}  // namespace orvo::pdflib

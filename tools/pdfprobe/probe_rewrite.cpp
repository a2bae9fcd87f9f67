// rewrite, append and insert: load a file, save it whole (optionally with
// object streams or a new encryption), or copy pages of a second file into it.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_writer.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace pdfprobe {

namespace {

// Saves a loaded PDF under a new name, either whole with chosen save options or after copying
// pages from a second document into it. The argument functions check the word count first and
// answer a usage status, then do the real work inside RunProbe, so a failed load, copy or save
// ends as exit status 1. Documents are loaded through one helper that supplies the password, and
// PDFRegisterDocumentClasses runs before the first load. Appending and inserting share one routine
// and differ only in how they pick the source and its pages.
bool FlagValue(const TProbeArguments& arguments, const std::string& name, std::string& value) {
  // The "=" belongs to the prefix: "--encrypt=aes-128" gives "aes-128", while a bare "--encrypt"
  // does not match. The first match wins, and value stays untouched when there is none.
  const std::string prefix = "--" + name + "=";
  for (const std::string& flag : arguments.Flags) {
    if (flag.rfind(prefix, 0) == 0) {
      value = flag.substr(prefix.size());
      return true;
    }
  }
  return false;
}

// The document as LoadFromFile reads it, with the "--password" given once.
std::unique_ptr<pdf::TPDFDocument> LoadDocument(const std::string& path, const TProbeArguments& arguments) {
  std::unique_ptr<pdf::TPDFDocument> document = pdf::TPDFDocument::Create();
  const QString password = QString::fromUtf8(arguments.Password.c_str());
  bool asked = false;
  document->OnGetPassword = [&](pdf::TPDFDocument&, QString& value) {
    // The password is offered once; a second request, or an empty password, is declined.
    if (asked || password.isEmpty()) return false;
    asked = true;
    value = password;
    return true;
  };
  document->LoadFromFile(QString::fromStdString(path));
  // The callback refers to locals of this function, and the document outlives them, so it must be
  // cleared before returning.
  document->OnGetPassword = nullptr;
  ProbeAfterLoad();
  return document;
}

int RunRewrite(const std::vector<std::string>& args) {
  const TProbeArguments arguments = ParseProbeArguments(args);
  if (arguments.Positional.size() != 2) {
    return ProbeUsage(
        "rewrite IN OUT [--password P] [--object-streams] [--encrypt=rc4-40|rc4-128|aes-128|aes-256 "
        "--user-password=U --owner-password=O --permissions=N]");
  }
  return RunProbe([&] {
    pdf::PDFRegisterDocumentClasses();
    pdf::TPDFSaveOptions options;
    options.ObjectStreams = arguments.HasFlag("--object-streams");
    options.AllowSignatureRemoval = true;
    std::string kind;
    // Without "--encrypt=", the user, owner and permission flags are not looked at.
    if (FlagValue(arguments, "encrypt", kind)) {
      using K = pdf::TPDFWriterEncryptionKind;
      if (kind == "rc4-40") options.Security.Kind = K::wekRC4_40;
      else if (kind == "rc4-128") options.Security.Kind = K::wekRC4_128;
      else if (kind == "aes-128") options.Security.Kind = K::wekAES_128;
      else if (kind == "aes-256") options.Security.Kind = K::wekAES_256;
      else throw pdf::EPDFException(QStringLiteral("Unknown encryption %1").arg(QString::fromStdString(kind)));
      options.Security.Enabled = true;
      std::string text;
      if (FlagValue(arguments, "user-password", text)) options.Security.UserPassword = QString::fromStdString(text);
      if (FlagValue(arguments, "owner-password", text)) options.Security.OwnerPassword = QString::fromStdString(text);
      if (FlagValue(arguments, "permissions", text)) {
        // Read as 64 bits and then narrowed, so the signed and unsigned spellings agree: -4 and
        // 4294967292 give the same flags.
        const int32_t flags = int32_t(std::stoll(text));
        options.Security.Permissions = pdf::TPDFCustomEncryptionAlgorithm::PermissionsFromFlags(
            flags, kind == "rc4-40" ? 2 : 3);
      }
    }
    // Loaded after the options are parsed, so an unknown encryption name fails before the input is
    // opened.
    std::unique_ptr<pdf::TPDFDocument> document = LoadDocument(arguments.Positional[0], arguments);
    document->SaveToFile(QString::fromStdString(arguments.Positional[1]), options);
    return 0;
  });
}

// Turns page numbers from 1 into indexes from 0, keeping order and repeats and skipping empty
// items: "3,1,,3" gives 2, 0, 2.
std::vector<int32_t> ParsePages(const std::string& text) {
  std::vector<int32_t> result;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) result.push_back(int32_t(std::stol(item)) - 1);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return result;
}

int CopyPages(const std::string& targetPath, const std::string& sourcePath, const std::string& out,
              const std::string& pageList, int32_t at, bool all, const TProbeArguments& arguments) {
  return RunProbe([&] {
    pdf::PDFRegisterDocumentClasses();
    std::unique_ptr<pdf::TPDFDocument> target = LoadDocument(targetPath, arguments);
    std::unique_ptr<pdf::TPDFDocument> sourceDocument;
    // With equal paths the document is its own source and is loaded once. The paths are compared
    // as text, so two spellings of one file load it twice.
    pdf::TPDFDocument* source = target.get();
    // "-" means standard input only when appending; an insert treats it as a path.
    if (sourcePath != targetPath && !(all && sourcePath == "-")) {
      sourceDocument = LoadDocument(sourcePath, arguments);
      source = sourceDocument.get();
    }
    if (all && sourcePath == "-") {
      target->Append(std::cin);  // the file to append on standard input
    } else if (all) {
      target->Append(*source);
    } else {
      // AT counts from 1 like the pages: AT 3 with PAGES "1,2" passes position 2 and indexes 0 and
      // 1.
      target->Pages().Insert(at - 1, *source, ParsePages(pageList));
    }
    pdf::TPDFSaveOptions options;
    options.AllowSignatureRemoval = true;
    target->SaveToFile(QString::fromStdString(out), options);
    return 0;
  });
}

int RunAppend(const std::vector<std::string>& args) {
  const TProbeArguments arguments = ParseProbeArguments(args);
  if (arguments.Positional.size() != 3) return ProbeUsage("append TARGET SOURCE OUT [--password P]");
  // The empty page list and the 0 are not read when all is true.
  return CopyPages(arguments.Positional[0], arguments.Positional[1], arguments.Positional[2], "", 0, true, arguments);
}

int RunInsert(const std::vector<std::string>& args) {
  const TProbeArguments arguments = ParseProbeArguments(args);
  if (arguments.Positional.size() != 5) return ProbeUsage("insert TARGET AT SOURCE PAGES OUT [--password P]");
  int32_t at = 0;
  // Parsed outside RunProbe, so a bad AT answers the usage status 2, while a bad PAGES item throws
  // later and gives 1.
  try {
    at = int32_t(std::stol(arguments.Positional[1]));
  } catch (const std::exception&) {
    return ProbeUsage("insert TARGET AT SOURCE PAGES OUT [--password P]");
  }
  return CopyPages(arguments.Positional[0], arguments.Positional[2], arguments.Positional[4], arguments.Positional[3],
                   at, false, arguments);
}

const bool registeredRewrite = RegisterProbeCommand("rewrite", &RunRewrite);
const bool registeredAppend = RegisterProbeCommand("append", &RunAppend);
const bool registeredInsert = RegisterProbeCommand("insert", &RunInsert);

}  // namespace

}  // namespace pdfprobe

// rewrite, append and insert: load a file, save it whole (optionally with
// object streams or a new encryption), or copy pages of a second file into it.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_cloning_context.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_writer.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <string>

namespace pdfprobe {

namespace {

bool FlagValue(const TProbeArguments& arguments, const std::string& name, std::string& value) {
  const std::string prefix = "--" + name + "=";
  for (const std::string& flag : arguments.Flags) {
    if (flag.rfind(prefix, 0) == 0) {
      value = flag.substr(prefix.size());
      return true;
    }
  }
  return false;
}

pdf::TPDFDocumentRepository& AsRepository(std::unique_ptr<pdf::TPDFObjectTable>& table) {
  auto* repository = dynamic_cast<pdf::TPDFDocumentRepository*>(table.get());
  if (!repository) throw pdf::EPDFException(QStringLiteral("The file cannot be read as a document"));
  return *repository;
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
        const int32_t flags = int32_t(std::stoll(text));
        options.Security.Permissions = pdf::TPDFCustomEncryptionAlgorithm::PermissionsFromFlags(
            flags, kind == "rc4-40" ? 2 : 3);
      }
    }
    auto table = OpenProbeFile(arguments.Positional[0], arguments);
    pdf::TPDFDocumentRepository& repository = AsRepository(table);
    auto pages = repository.ReadPageList();
    pdf::TPDFDocumentWriter::SaveToFile(repository, pages.Get(), QString::fromStdString(arguments.Positional[1]),
                                        options);
    return 0;
  });
}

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
    auto targetTable = OpenProbeFile(targetPath, arguments);
    pdf::TPDFDocumentRepository& target = AsRepository(targetTable);
    auto targetPages = target.ReadPageList();
    std::unique_ptr<pdf::TPDFObjectTable> sourceTable;
    pdf::TPDFDocumentRepository* source = &target;
    pdf::TPDFRef<pdf::TPDFPageList> sourcePages = targetPages;
    if (sourcePath != targetPath) {
      sourceTable = OpenProbeFile(sourcePath, arguments);
      source = &AsRepository(sourceTable);
      sourcePages = source->ReadPageList();
    } else {
      sourcePages = target.ReadPageList();
    }
    std::vector<int32_t> indexes;
    if (all) {
      for (int32_t i = 0; i < sourcePages->Count(); ++i) indexes.push_back(i);
    } else {
      indexes = ParsePages(pageList);
    }
    const int32_t targetIndex = all ? targetPages->Count() : at - 1;
    pdf::TPDFCloningContext::Clone(target, *targetPages, *source, *sourcePages, indexes, targetIndex, all);
    pdf::TPDFSaveOptions options;
    options.AllowSignatureRemoval = true;
    pdf::TPDFDocumentWriter::SaveToFile(target, targetPages.Get(), QString::fromStdString(out), options);
    return 0;
  });
}

int RunAppend(const std::vector<std::string>& args) {
  const TProbeArguments arguments = ParseProbeArguments(args);
  if (arguments.Positional.size() != 3) return ProbeUsage("append TARGET SOURCE OUT [--password P]");
  return CopyPages(arguments.Positional[0], arguments.Positional[1], arguments.Positional[2], "", 0, true, arguments);
}

int RunInsert(const std::vector<std::string>& args) {
  const TProbeArguments arguments = ParseProbeArguments(args);
  if (arguments.Positional.size() != 5) return ProbeUsage("insert TARGET AT SOURCE PAGES OUT [--password P]");
  int32_t at = 0;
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

// "ops FILE PAGE [--rewrite]": the commands of a page's joined content, one
// line each, groups flattened, operands in the text form of `objects`.

#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_parser.h"
#include "pdf/core/pdf_writer.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/render/pdf_commands.h"
#include "pdf/render/pdf_content_parser.h"
#include "tools/pdfprobe/probe_format.h"
#include "tools/pdfprobe/probe_page.h"
#include "tools/pdfprobe/probe_registry.h"

#include <QBuffer>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pdfprobe {

namespace {

using namespace pdf;

// The operands of a command as it writes them (the operator token dropped).
std::string Operands(const TPDFCustomCommand& command, TPDFObjectTable& table) {
  // Instead of knowing the operands of each command class, this lets the command write itself and
  // parses the bytes back. A command written as "10 20 m" gives three objects; the last is dropped
  // and the other two are formatted, each with a space in front, so the caller can print the
  // result directly after the name.
  QByteArray bytes;
  {
    // The inner scope destroys the writer and then the buffer before the bytes are read back.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TPDFWriter writer(&buffer, false);
    command.Write(writer, IPDFWriterContext(), nullptr);
  }
  TPDFRef<TPDFStructureParser> parser(new TPDFStructureParser());
  parser->SetData(std::vector<uint8_t>(bytes.begin(), bytes.end()), 0);
  std::vector<TPDFRef<TPDFBase>> objects;
  while (parser->SkipSpacesAndComments()) {
    TPDFRef<TPDFBase> object = parser->ParseObject();
    if (object) objects.push_back(object);
  }
  if (!objects.empty()) objects.pop_back();  // the operator
  std::string out;
  for (const auto& object : objects) out += " " + FormatObject(object.Get(), table);
  return out;
}

// Walks the list depth first, so nested commands come out in content order between the lines that
// open and close their group. The three special kinds are tested before the general case, since
// Operands expects one command with its operator at the end. Null entries are skipped.
void Print(const TPDFCommandList& commands, TPDFObjectTable& table) {
  for (const auto& command : commands) {
    if (!command) continue;
    if (auto* block = dynamic_cast<const TPDFMarkedContentCommand*>(command.Get())) {
      TPDFName tag(block->Tag());
      std::string line = (block->HasProperties() ? "BDC " : "BMC ") + FormatObject(&tag, table);
      // A properties name is preferred to a properties dictionary; with neither, only the tag
      // follows the operator.
      if (!block->PropertiesName().empty()) {
        TPDFName name(block->PropertiesName());
        line += " " + FormatObject(&name, table);
      } else if (block->Properties()) {
        line += " " + FormatObject(block->Properties(), table);
      }
      std::printf("%s\n", line.c_str());
      Print(*block->GetCommandList(), table);
      std::printf("EMC\n");
      continue;
    }
    if (auto* group = dynamic_cast<const TPDFCommandGroup*>(command.Get())) {
      std::printf("BX\n");
      Print(*group->GetCommandList(), table);
      std::printf("EX\n");
      continue;
    }
    if (auto* image = dynamic_cast<const TPDFPaintImageCommand*>(command.Get())) {
      // Built from the whole range of bytes, so zero bytes in the image data do not cut the string
      // short. The data is then printed as a string object on the same line as the dictionary.
      TPDFString data(std::string(image->Data().begin(), image->Data().end()));
      std::printf("BI %s %s\n", FormatObject(image->ExpandedDictionary(), table).c_str(),
                  FormatObject(&data, table).c_str());
      continue;
    }
    std::printf("%s%s\n", command->GetName().c_str(), Operands(*command, table).c_str());
  }
}

int RunOps(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 2) return ProbeUsage("ops FILE PAGE [--rewrite] [--password P]");
  return RunProbe([&] {
    // Done before any page content is asked for, as in RunOpsCount.
    PDFRegisterContentStreamParser();
    const TProbeDocument document = OpenProbeDocument(a.Positional[0], a);
    TPDFDocumentRepository* repository = document.Repository;
    TPDFPage* page = ProbePage(document, a.Positional[1]);
    // ProbePage has already printed the reason, so only the exit code is left to set.
    if (!page) return 1;
    TPDFResources* resources = page->GetResources();
    TPDFPageData* data = page->Data();
    // A page without data is not an error: nothing is printed and the exit code is 0.
    if (!data) return 0;
    const TPDFCommandList* commands = data->Commands(resources);
    if (!a.HasFlag("--rewrite")) {
      Print(*commands, *document.Table);
      return 0;
    }
    // With --rewrite the commands are written to bytes and read into a fresh list, and that list
    // is printed. Comparing this output with the plain one shows what a write and read changes in
    // the commands.
    const std::vector<uint8_t> bytes = commands->ToByteArray(IPDFWriterContext(), resources);
    TPDFRef<TPDFCommandList> again = MakePDFRef<TPDFCommandList>();
    again->Read(std::span<const uint8_t>(bytes), repository, resources);
    Print(*again, *document.Table);
    return 0;
  });
}

// "opscount FILE": parses every page's content; "pages N operators M".
int RunOpsCount(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("opscount FILE [--password P]");
  return RunProbe([&] {
    PDFRegisterContentStreamParser();
    auto table = OpenProbeFile(a.Positional[0], a);
    auto* repository = dynamic_cast<TPDFDocumentRepository*>(table.get());
    // RunProbe catches this as a std::exception, prints the text and returns 1.
    if (!repository) throw std::runtime_error("no document repository");
    auto pages = repository->ReadPageList();
    int64_t operators = 0;
    for (int32_t i = 0; i < pages->Count(); ++i) {
      TPDFPage* page = pages->GetPage(i);
      // Pages without data add nothing to the sum but still count in the page total.
      if (TPDFPageData* data = page->Data()) operators += data->Commands(page->GetResources())->GetCommandCount();
      page->PackData();
    }
    // The cast matches %lld on platforms where int64_t is a long.
    std::printf("pages %d operators %lld\n", pages->Count(), static_cast<long long>(operators));
    return 0;
  });
}

// The constants exist for their initialisers, which enter the commands in the map before main
// looks a name up.
const bool registered = RegisterProbeCommand("ops", &RunOps);
const bool registeredCount = RegisterProbeCommand("opscount", &RunOpsCount);

}  // namespace

}  // namespace pdfprobe

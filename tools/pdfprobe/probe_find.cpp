// Subcommand "find FILE TEXT [--whole-words] [--case-sensitive]": the
// continuous text search from the first page, one line per found range:
// PAGE STARTWORD STARTOFFSET ENDWORD ENDOFFSET (pages from 1, words as the
// page's recognised words number them, from 1), then "found N".

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_text_search.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/text/pdf_text_registration.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <string>

namespace pdfprobe {

namespace {

using namespace pdf;

int RunFind(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 2)
    return ProbeUsage("find FILE TEXT [--whole-words] [--case-sensitive] [--password P]");
  return RunProbe([&] {
    PDFRegisterContentStreamParser();
    PDFRegisterTextClasses();
    auto table = OpenProbeFile(a.Positional[0], a);
    auto* repository = dynamic_cast<TPDFDocumentRepository*>(table.get());
    if (!repository) throw std::runtime_error("no document repository");
    auto pages = repository->ReadPageList();
    TPDFDocumentTextSearchOptions options;
    options.WholeWords = a.HasFlag("--whole-words");
    options.CaseSensitive = a.HasFlag("--case-sensitive");
    TPDFDocumentContinuousTextSearch search;
    search.Find(pages.Get(), QString::fromStdString(a.Positional[1]), options, 0);
    const TPDFPageTextRanges ranges = search.FoundRanges();
    for (const TPDFPageTextRange& r : ranges)
      std::printf("%d %d %d %d %d\n", int(r.PageIndex + 1), int(r.StartPosition.WordIndex),
                  int(r.StartPosition.Offset), int(r.EndPosition.WordIndex), int(r.EndPosition.Offset));
    std::printf("found %d\n", int(ranges.size()));
    return 0;
  });
}

const bool registered = RegisterProbeCommand("find", &RunFind);

}  // namespace

}  // namespace pdfprobe

// Subcommand "find FILE TEXT [--whole-words] [--case-sensitive]": the
// continuous text search from the first page, one line per found range:
// PAGE STARTWORD STARTOFFSET ENDWORD ENDOFFSET (pages from 1, words as the
// page's recognised words number them, from 1), then "found N".
// With "--sequential [--backward] [--page N]" the document's own FindText
// runs from page N (from 1) until it completes: the ranges in the same form,
// then "finished N" (N the matches) or "not found".

#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_text_search.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/text/pdf_text_registration.h"
#include "tools/pdfprobe/probe_document_load.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace pdfprobe {

namespace {

using namespace pdf;

void PrintRange(const TPDFPageTextRange& r) {
  std::printf("%d %d %d %d %d\n", int(r.PageIndex + 1), int(r.StartPosition.WordIndex), int(r.StartPosition.Offset),
              int(r.EndPosition.WordIndex), int(r.EndPosition.Offset));
}

int RunSequential(const std::string& path, const std::string& text, const TProbeArguments& a, int32_t page) {
  return RunDocumentProbe([&] {
    PDFRegisterContentStreamParser();
    PDFRegisterTextClasses();
    std::unique_ptr<TPDFDocument> document = LoadProbeDocument(path, a.Password);
    if (page >= document->PageCount())
      throw std::runtime_error("page " + std::to_string(page + 1) + " is not in the document (" +
                               std::to_string(document->PageCount()) + " pages)");
    TPDFDocumentTextSearchOptions options;
    options.WholeWords = a.HasFlag("--whole-words");
    options.CaseSensitive = a.HasFlag("--case-sensitive");
    if (a.HasFlag("--backward")) options.Direction = TPDFDocumentTextSearchDirection::tsdBackward;
    const QString wanted = QString::fromStdString(text);
    int32_t found = 0;
    // Each match once per cycle: the cycle ends after at most every word.
    for (int64_t step = 0; step < (int64_t(1) << 26); ++step) {
      const TPDFDocumentTextSearchResult r = document->FindText(wanted, options, page);
      if (r.Status == TPDFDocumentTextSearchStatus::tssFound) {
        PrintRange(r.Range);
        ++found;
        continue;
      }
      if (r.Status == TPDFDocumentTextSearchStatus::tssFinished)
        std::printf("finished %d\n", int(found));
      else
        std::printf("not found\n");
      return 0;
    }
    throw std::runtime_error("the search did not complete");
  });
}

int RunFind(const std::vector<std::string>& args) {
  static const char* usage =
      "find FILE TEXT [--whole-words] [--case-sensitive] [--password P] [--sequential [--backward] [--page N]]";
  std::vector<std::string> rest;
  int32_t page = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--page" && i + 1 < args.size()) {
      const std::string& n = args[++i];
      if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos || n.size() > 9) return ProbeUsage(usage);
      page = std::stoi(n) - 1;
      if (page < 0) return ProbeUsage(usage);
    } else {
      rest.push_back(args[i]);
    }
  }
  const TProbeArguments a = ParseProbeArguments(rest);
  if (a.Positional.size() != 2) return ProbeUsage(usage);
  if (a.HasFlag("--sequential")) return RunSequential(a.Positional[0], a.Positional[1], a, page);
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
    for (const TPDFPageTextRange& r : ranges) PrintRange(r);
    std::printf("found %d\n", int(ranges.size()));
    return 0;
  });
}

const bool registered = RegisterProbeCommand("find", &RunFind);

}  // namespace

}  // namespace pdfprobe

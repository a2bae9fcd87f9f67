/*
 * Opens a file as a repository with its page list and finds pages in it by typed number; the table
 * owns the repository, so the document must outlive the use of its pointer.
 */
#include "tools/pdfprobe/probe_page.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace pdfprobe {

TProbeDocument OpenProbeDocument(const std::string& path, const TProbeArguments& arguments) {
  TProbeDocument document;
  document.Table = OpenProbeFile(path, arguments);
  document.Repository = dynamic_cast<pdf::TPDFDocumentRepository*>(document.Table.get());
  if (!document.Repository) throw std::runtime_error("no document repository");
  document.Pages = document.Repository->ReadPageList();
  return document;
}

pdf::TPDFPage* ProbePage(const TProbeDocument& document, const std::string& number) {
  // Text without leading digits gives 0, which the range test rejects; "3" asks for index 2.
  const long index = std::strtol(number.c_str(), nullptr, 10);
  if (!document.Pages || index < 1 || index > document.Pages->Count()) {
    std::fprintf(stderr, "no page %s\n", number.c_str());
    return nullptr;
  }
  return document.Pages->GetPage(int32_t(index - 1));
}

}  // namespace pdfprobe

#pragma once
// A subcommand's file opened as a document with its page list, and the page
// it names (counted from 1, as typed on the command line).

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "tools/pdfprobe/probe_registry.h"

#include <memory>
#include <string>

namespace pdfprobe {

struct TProbeDocument {
  std::unique_ptr<pdf::TPDFObjectTable> Table;
  pdf::TPDFDocumentRepository* Repository = nullptr;  // Table as a repository
  pdf::TPDFRef<pdf::TPDFPageList> Pages;
};

// Opens the file through the repository and reads its page list; throws
// with the engine's message when the file cannot be read.
TProbeDocument OpenProbeDocument(const std::string& path, const TProbeArguments& arguments);

// The page numbered `number`, or nullptr after "no page N" on stderr.
pdf::TPDFPage* ProbePage(const TProbeDocument& document, const std::string& number);

}  // namespace pdfprobe

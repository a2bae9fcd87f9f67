/*
 * Builds small PDF files in memory and opens them as repositories, so page tests need no files on
 * disk. Stream makes the body of a stream object, MakePdf puts numbered bodies into a whole file,
 * and Open hands the bytes to a new repository that the caller owns.
 */
#pragma once
// Small PDF files for the page tests: numbered object bodies written at
// their offsets with a classic cross-reference table; object 1 is the root.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"

#include <map>
#include <memory>
#include <string>

namespace pagetest {

inline std::string MakePdf(const std::map<int, std::string>& objects) {
  std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  int maxNumber = 0;
  std::map<int, size_t> offsets;
  for (const auto& [number, body] : objects) {
    // Taken before the object is appended, so it is the offset of the object's number, as the
    // table needs.
    offsets[number] = file.size();
    file += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    maxNumber = std::max(maxNumber, number);
  }
  const size_t xref = file.size();
  file += "xref\n0 " + std::to_string(maxNumber + 1) + "\n0000000000 65535 f \n";
  // Numbers missing from the map get a free entry: with objects 1 and 3, row 2 is "0000000000
  // 65535 f". Each row is exactly 20 bytes with its space and line feed, the fixed entry size of a
  // classic table.
  for (int n = 1; n <= maxNumber; ++n) {
    char row[32];
    auto it = offsets.find(n);
    std::snprintf(row, sizeof row, "%010zu %05d %c \n", it == offsets.end() ? size_t(0) : it->second,
                  it == offsets.end() ? 65535 : 0, it == offsets.end() ? 'f' : 'n');
    file += row;
  }
  file += "trailer\n<< /Size " + std::to_string(maxNumber + 1) + " /Root 1 0 R >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return file;
}

// A stream object body with its data.
inline std::string Stream(const std::string& dictionaryEntries, const std::string& data) {
  // The length counts the data alone, not the line feed before endstream.
  return "<< " + dictionaryEntries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

inline std::unique_ptr<pdf::TPDFDocumentRepository> Open(const std::string& bytes) {
  auto repository = std::make_unique<pdf::TPDFDocumentRepository>(
      pdf::PDFMakeSharedBytes(std::vector<uint8_t>(bytes.begin(), bytes.end())));
  repository->Open(QString());
  return repository;
}

}  // namespace pagetest

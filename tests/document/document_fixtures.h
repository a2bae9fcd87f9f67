#pragma once
// Small PDF files for the document model's tests, made in the test run:
// plain objects at file offsets, objects inside object streams, and a
// cross-reference stream (uncompressed, /W [1 4 2]) that lists them all.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/document/pdf_document_repository.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace documenttest {

struct TPlainObject {
  int Number;
  std::string Body;  // between "N 0 obj" and "endobj"
};

// An entry of an object stream's cross-reference: object `Number` is at
// `Index` of object stream `Stream`.
struct TCompressedEntry {
  int Number;
  int Stream;
  int Index;
};

// "N First" header pairs and bodies of an object stream, joined.
inline std::string ObjectStreamBody(const std::vector<std::pair<int, std::string>>& objects,
                                    const std::string& extraEntries = {}) {
  std::string header, data;
  for (const auto& [number, body] : objects) {
    header += std::to_string(number) + " " + std::to_string(data.size()) + " ";
    data += body + " ";
  }
  const std::string content = header + data;
  return "<< /Type /ObjStm /N " + std::to_string(objects.size()) + " /First " + std::to_string(header.size()) +
         " /Length " + std::to_string(content.size()) + " " + extraEntries + " >>\nstream\n" + content +
         "\nendstream";
}

// A file with the plain objects in order, then a cross-reference stream
// covering 0..max (and itself) with the compressed entries; `trailer` goes
// into the cross-reference stream's dictionary (without "<<" ">>").
inline std::string MakeXrefStreamPdf(const std::vector<TPlainObject>& objects,
                                     const std::vector<TCompressedEntry>& compressed, const std::string& trailer) {
  std::string file = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  int maxNumber = 0;
  std::vector<std::pair<int, size_t>> offsets;
  for (const auto& o : objects) {
    offsets.emplace_back(o.Number, file.size());
    file += std::to_string(o.Number) + " 0 obj\n" + o.Body + "\nendobj\n";
    maxNumber = std::max(maxNumber, o.Number);
  }
  for (const auto& c : compressed) maxNumber = std::max(maxNumber, c.Number);
  const int xrefNumber = maxNumber + 1;
  const size_t xrefOffset = file.size();
  std::string rows;
  auto row = [&](int type, uint32_t field2, uint16_t field3) {
    rows.push_back(static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) rows.push_back(static_cast<char>((field2 >> shift) & 0xFF));
    rows.push_back(static_cast<char>(field3 >> 8));
    rows.push_back(static_cast<char>(field3 & 0xFF));
  };
  for (int n = 0; n <= xrefNumber; ++n) {
    bool found = false;
    for (const auto& [number, at] : offsets)
      if (number == n) {
        row(1, static_cast<uint32_t>(at), 0);
        found = true;
      }
    for (const auto& c : compressed)
      if (!found && c.Number == n) {
        row(2, static_cast<uint32_t>(c.Stream), static_cast<uint16_t>(c.Index));
        found = true;
      }
    if (!found && n == xrefNumber) {
      row(1, static_cast<uint32_t>(xrefOffset), 0);
      found = true;
    }
    if (!found) row(0, 0, n == 0 ? 65535 : 0);
  }
  file += std::to_string(xrefNumber) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xrefNumber + 1) +
          " /W [1 4 2] /Length " + std::to_string(rows.size()) + " " + trailer + " >>\nstream\n" + rows +
          "\nendstream\nendobj\nstartxref\n" + std::to_string(xrefOffset) + "\n%%EOF\n";
  return file;
}

// Opens the bytes as a document repository (throws what opening throws).
inline std::unique_ptr<pdf::TPDFDocumentRepository> OpenRepository(const std::string& bytes,
                                                                   pdf::IPDFRepositoryDocument* document = nullptr) {
  auto repository = std::make_unique<pdf::TPDFDocumentRepository>(
      pdf::PDFMakeSharedBytes(std::vector<uint8_t>(bytes.begin(), bytes.end())), document);
  repository->Open();
  return repository;
}

// A catalog 1 and a page tree 2 with one page 3, all inside object stream 4
// with more objects, and streams: content 5 (Flate-free), an indirect
// "Length" 6 of stream 7, a dictionary 8 with an action, objects 10..39
// in a second object stream 9, and a filtered stream 40 ("Hello").
inline std::string MixedDocument() {
  std::vector<std::pair<int, std::string>> first = {
      {1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 8 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>"},
      {6, "11"}};
  std::vector<std::pair<int, std::string>> second;
  std::vector<TCompressedEntry> compressed = {{1, 4, 0}, {2, 4, 1}, {3, 4, 2}, {6, 4, 3}};
  for (int n = 10; n < 40; ++n) {
    second.emplace_back(n, "<< /Type /Annot /Subtype /Text /Contents (note " + std::to_string(n) + ") /Next " +
                               std::to_string(n == 39 ? 10 : n + 1) + " 0 R >>");
    compressed.push_back({n, 9, n - 10});
  }
  const std::string content = "BT /F1 12 Tf (Hi) Tj ET";
  return MakeXrefStreamPdf({{4, ObjectStreamBody(first)},
                            {5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                    "\nendstream"},
                            {7, "<< /Length 6 0 R >>\nstream\nhello world\nendstream"},
                            {8, "<< /Type /Action /S /URI /URI (https://example.org/) >>"},
                            {9, ObjectStreamBody(second)},
                            {40, "<< /Filter /ASCIIHexDecode /Length 11 >>\nstream\n48656c6c6f>\nendstream"}},
                           compressed, "/Root 1 0 R");
}

}  // namespace documenttest

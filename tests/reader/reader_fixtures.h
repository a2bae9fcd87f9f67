#pragma once
// Small PDF files made in the test run: bodies of numbered objects joined
// into a file with a correct classic cross-reference table.

#include <cstdio>
#include <string>
#include <vector>

namespace readertest {

struct TFixtureObject {
  int Number;
  std::string Body;  // what stands between "N 0 obj" and "endobj"
};

// A file with the objects in order, a table covering 0..max and the trailer
// entries given (without "<<" ">>"; "/Size" is added).
inline std::string MakePdf(const std::vector<TFixtureObject>& objects, const std::string& trailerEntries,
                           const std::string& header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") {
  std::string file = header;
  int maxNumber = 0;
  std::vector<std::pair<int, size_t>> offsets;
  for (const auto& o : objects) {
    offsets.emplace_back(o.Number, file.size());
    file += std::to_string(o.Number) + " 0 obj\n" + o.Body + "\nendobj\n";
    maxNumber = std::max(maxNumber, o.Number);
  }
  const size_t xref = file.size();
  file += "xref\n0 " + std::to_string(maxNumber + 1) + "\n0000000000 65535 f \n";
  for (int n = 1; n <= maxNumber; ++n) {
    size_t offset = 0;
    bool used = false;
    for (const auto& [number, at] : offsets)
      if (number == n) {
        offset = at;
        used = true;
      }
    char line[32];
    std::snprintf(line, sizeof line, "%010zu %05d %c \n", used ? offset : 0, used ? 0 : 1, used ? 'n' : 'f');
    file += line;
  }
  file += "trailer\n<< /Size " + std::to_string(maxNumber + 1) + " " + trailerEntries + " >>\nstartxref\n" +
          std::to_string(xref) + "\n%%EOF\n";
  return file;
}

// One page with a content stream: catalog 1, pages 2, page 3, content 4.
inline std::vector<TFixtureObject> OnePage(const std::string& content = "BT /F1 12 Tf (Hi) Tj ET") {
  return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
          {4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"}};
}

}  // namespace readertest

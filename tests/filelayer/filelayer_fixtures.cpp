/*
 * Builds small PDF files as strings for tests, and reads back parts of them and of text listings.
 * MakePdf lays out a complete file from object bodies, and SourceDocument feeds it a fixed
 * one-page document. QpdfWrite passes such bytes through the external qpdf tool, while
 * AppendUpdate adds a further revision that it chains to the previous one through LastStartXref.
 * The functions share no state; byte offsets are always taken from the length of the string built
 * so far.
 */
#include "tests/filelayer/filelayer_fixtures.h"

#include "tests/support/test_support.h"

#include <cstdio>
#include <sstream>

namespace filelayertest {

std::filesystem::path Corpus() { return FILELAYER_CORPUS_DIR; }

QString Probe() { return QString::fromStdString((std::filesystem::path(FILELAYER_BINARY_DIR) / "tools/pdfprobe/pdfprobe").string()); }

QString Str(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

namespace {

std::string XrefEntry(int64_t offset, int generation, char type) {
  char line[32];
  // Each entry must be exactly 20 bytes, because readers find entry n by multiplication: 10
  // digits, space, 5 digits, space, type, space, newline.
  std::snprintf(line, sizeof line, "%010lld %05d %c \n", static_cast<long long>(offset), generation, type);
  return line;
}

}  // namespace

std::string MakePdf(const std::vector<std::string>& bodies, const std::string& trailerEntries) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<int64_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    // Taken before the object header is appended, so the offset points at the object number
    // itself. bodies[0] becomes object 1.
    offsets.push_back(static_cast<int64_t>(out.size()));
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  const int64_t xref = static_cast<int64_t>(out.size());
  // Object 0 heads the free list and has no body, so five bodies give a count and /Size of 6.
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n" + XrefEntry(0, 65535, 'f');
  for (int64_t offset : offsets) out += XrefEntry(offset, 0, 'n');
  out += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " " + trailerEntries + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string SourceDocument() {
  const std::string content = "BT /F1 12 Tf 10 10 Td (Hallo Welt) Tj ET\n";
  return MakePdf(
      {
          "<< /Type /Catalog /Pages 2 0 R >>",
          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>",
          "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
          "<< /Title (Ein Titel) /Author <48656c6c6f20e4> /Subject (\\(gesch\\374tzt\\)) >>",
      },
      "/Root 1 0 R /Info 5 0 R");
}

std::string QpdfWrite(const std::filesystem::path& dir, const std::string& name, const std::string& input,
                      const QStringList& arguments) {
  const auto in = dir / (name + "-in.pdf");
  const auto out = dir / (name + ".pdf");
  orvotest::WriteFileBytes(in, input);
  const auto result = orvotest::Run("qpdf", arguments + QStringList{Str(in), Str(out)});
  // qpdf exits with 3 when it succeeded with warnings, so the output is still used; other failures
  // yield an empty string.
  if (result.exitCode != 0 && result.exitCode != 3) return {};
  const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(out);
  return std::string(bytes.begin(), bytes.end());
}

int64_t LastStartXref(const std::string& file) {
  const size_t at = file.rfind("startxref");
  if (at == std::string::npos) return -1;
  // Skips the 9 letters of the keyword; stoll then passes over the line break and stops after the
  // digits.
  return std::stoll(file.substr(at + 9, 32));
}

std::string AppendUpdate(const std::string& file, const std::map<int32_t, std::string>& objects,
                         const std::string& trailerEntries) {
  const int64_t prev = LastStartXref(file);
  std::string out = file;
  if (!out.empty() && out.back() != '\n') out += '\n';
  std::map<int32_t, int64_t> offsets;
  for (const auto& [number, body] : objects) {
    offsets[number] = static_cast<int64_t>(out.size());
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int64_t xref = static_cast<int64_t>(out.size());
  out += "xref\n";
  // One subsection per object, so the numbers may have gaps: objects 3 and 7 give "3 1" and "7 1".
  for (const auto& [number, offset] : offsets) out += std::to_string(number) + " 1\n" + XrefEntry(offset, 0, 'n');
  // Only /Prev is added here, so the caller's entries must supply /Size and /Root.
  out += "trailer\n<< " + trailerEntries + " /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string TrailerValue(const std::string& qpdfTrailer, const std::string& key) {
  const std::string needle = "/" + key + " ";
  const size_t at = qpdfTrailer.find(needle);
  if (at == std::string::npos) return {};
  size_t p = at + needle.size();
  if (qpdfTrailer[p] == '[') {
    const size_t end = qpdfTrailer.find(']', p);
    return qpdfTrailer.substr(p, end - p + 1);
  }
  // "N G R"
  size_t end = p;
  // Three steps to the next space take in a whole reference: "5 0 R /Root" yields "5 0 R".
  for (int words = 0; words < 3 && end < qpdfTrailer.size(); ++words) {
    end = qpdfTrailer.find(' ', end + 1);
    if (end == std::string::npos) end = qpdfTrailer.size();
  }
  return qpdfTrailer.substr(p, end - p);
}

std::vector<int32_t> StreamNumbers(const std::string& objectListing) {
  std::vector<int32_t> numbers;
  std::istringstream in(objectListing);
  std::string line;
  while (std::getline(in, line)) {
    // The line must begin with the object number, since stoi reads the leading digits and throws
    // without them.
    if (line.size() > 7 && line.compare(line.size() - 7, 7, " stream") == 0) numbers.push_back(std::stoi(line));
  }
  return numbers;
}

}  // namespace filelayertest

// Files that qpdf opens although an entry is damaged or unusual: an Encrypt
// dictionary with indirect crypt filters, a catalog written into the trailer,
// an Encrypt entry on a file whose objects are not encrypted, a stream length
// the lexer cannot read, and single changed bytes in the Encrypt dictionary.
// Each must open here too, and read as qpdf's library reads it. Then damaged
// syntax (a stray word in a dictionary, objects without "endobj"), read as
// qpdf and poppler read it.

#include "tests/filelayer/filelayer_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace filelayertest;

// The first "N 0 obj" whose body contains the text.
int32_t ObjectWith(const std::string& file, const std::string& text) {
  const size_t at = file.find(text);
  if (at == std::string::npos) return -1;
  const size_t obj = file.rfind(" 0 obj", at);
  size_t start = file.rfind('\n', obj);
  return std::stoi(file.substr(start + 1, obj - start - 1));
}

std::string Replace(std::string file, const std::string& from, const std::string& to) {
  const size_t at = file.find(from);
  if (at == std::string::npos) return {};
  return file.replace(at, from.size(), to);
}

struct TCase {
  const char* Name;
  QStringList Qpdf;  // how the base file is written from the source document
  std::function<std::string(const std::string&)> Damage;
  const char* Password;
  const char* Message;  // a text of "pdfprobe messages", or null
  bool QpdfOpens = true;
  // qpdf keeps "1e30" as a string where the lexer here reads the number 1
  // and passes over "e30": only the stream data are compared.
  bool CompareObjects = true;
};

TEST(RepairedFiles, OpenAndReadAsQpdfDoes) {
  ORVO_REQUIRE_TOOL("qpdf");
  orvotest::TempDir dir;
  const QStringList plain{"--object-streams=disable"};
  const QStringList rc4{"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--",
                        "--object-streams=disable"};
  const QStringList aes128{"--encrypt", "u", "o", "128", "--use-aes=y", "--", "--object-streams=disable"};
  const QStringList aes256{"--encrypt", "u", "o", "256", "--", "--object-streams=disable"};
  const TCase cases[] = {
      {"indirect CF and StdCF", aes128,
       [](const std::string& f) {
         // The Encrypt dictionary restated by an update, its crypt filters as objects of their own.
         const size_t encryptAt = f.rfind("/Encrypt ");
         if (encryptAt == std::string::npos) return std::string();
         const int32_t encrypt = std::stoi(f.substr(encryptAt + 9, 12));
         const size_t body = f.find(std::to_string(encrypt) + " 0 obj");
         const size_t end = f.find("endobj", body);
         std::string dictionary = f.substr(body, end - body);
         dictionary = dictionary.substr(dictionary.find("<<"));
         const size_t cf = dictionary.find("/CF << /StdCF ");
         if (cf == std::string::npos) return std::string();
         const size_t stdStart = dictionary.find("<<", cf + 14);
         const size_t stdEnd = dictionary.find(">>", stdStart) + 2;
         const std::string stdcf = dictionary.substr(stdStart, stdEnd - stdStart);
         const size_t cfEnd = dictionary.find(">>", stdEnd) + 2;
         dictionary = dictionary.substr(0, cf) + "/CF 90 0 R" + dictionary.substr(cfEnd);
         const size_t idAt = f.rfind("/ID [");
         if (idAt == std::string::npos) return std::string();
         const std::string id = f.substr(idAt, f.find(']', idAt) - idAt + 1);
         return AppendUpdate(f, {{encrypt, dictionary}, {90, "<< /StdCF 91 0 R >>"}, {91, stdcf}},
                             "/Size 92 /Root 1 0 R /Info 2 0 R /Encrypt " + std::to_string(encrypt) + " 0 R " + id);
       },
       "u", nullptr},
      {"catalog written into the trailer", plain,
       [](const std::string& f) {
         const int32_t root = ObjectWith(f, "/Type /Catalog");
         const std::string ref = "/Root " + std::to_string(root) + " 0 R";
         return Replace(f, ref, "/Root << /Pages 3 0 R /Type /Catalog >>");
       },
       "", nullptr},
      {"Encrypt entry naming no object on a plain file", plain,
       [](const std::string& f) { return Replace(f, "/Root ", "/Encrypt 77 0 R /Root "); }, "",
       "is not an encryption dictionary"},
      // qpdf refuses this one ("unsupported encryption filter"); nothing in
      // it can decipher, so the objects are taken as they stand.
      {"Encrypt entry of an empty dictionary on a plain file", plain,
       [](const std::string& f) { return Replace(f, "/Root ", "/Encrypt << >> /Root "); }, "",
       "names no security handler", false},
      {"stream length 1e30", plain,
       [](const std::string& f) {
         const size_t stream = f.find(" >>\nstream\n");
         const size_t length = f.rfind("/Length ", stream);
         if (stream == std::string::npos || length == std::string::npos) return std::string();
         std::string out = f;
         return out.replace(length, stream - length, "/Length 1e30");
       },
       "", nullptr, true, false},
      {"Encrypt Length key changed", rc4, [](const std::string& f) { return Replace(f, "/Length 128 /O", "/Wength 128 /O"); },
       "u", "repaired with the password"},
      {"Encrypt Length value changed", rc4, [](const std::string& f) { return Replace(f, "/Length 128 /O", "/Length 129 /O"); },
       "u", "repaired with the password"},
      {"crypt filter name changed", aes256, [](const std::string& f) { return Replace(f, "/StmF /StdCF", "/StmF /RtdCF"); },
       "u", "repaired with the password"},
  };
  const std::string source = SourceDocument();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string base = QpdfWrite(dir.Path(), "base", source, c.Qpdf);
    ASSERT_FALSE(base.empty());
    const std::string damaged = c.Damage(base);
    ASSERT_FALSE(damaged.empty() || damaged == base) << "the damage did not apply";
    const auto file = dir / "damaged.pdf";
    orvotest::WriteFileBytes(file, damaged);
    const auto check = orvotest::Run("qpdf", {QString("--password=") + c.Password, "--check", Str(file)});
    if (c.QpdfOpens) {
      ASSERT_TRUE(check.exitCode == 0 || check.exitCode == 3) << check.out << check.err;
    }

    const auto walk = orvotest::Run(Probe(), {"walk", Str(file), "--password", c.Password});
    EXPECT_EQ(walk.exitCode, 0) << walk.err;
    EXPECT_NE(walk.out.find("unreadable 0\n"), std::string::npos) << walk.out;
    // Opened as it stands, not by the rescan of damaged files.
    EXPECT_NE(walk.out.find("recovered 0\n"), std::string::npos) << walk.out;
    const auto oracle = orvotest::Run(
        "/usr/bin/python3",
        {Str(orvotest::SourceDir() / "tests/oracles/pikepdf_objects.py"), Str(file), "--password", c.Password});
    if (c.QpdfOpens) {
      ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
    }
    if (c.CompareObjects && oracle.exitCode == 0) {
      const auto objects = orvotest::Run(Probe(), {"objects", Str(file), "--password", c.Password});
      EXPECT_EQ(objects.out, oracle.out);
    }
    for (int32_t number : StreamNumbers(oracle.out)) {
      const auto expected = orvotest::Run("qpdf", {QString("--password=") + c.Password,
                                                   "--show-object=" + QString::number(number), "--filtered-stream-data",
                                                   Str(file)});
      const auto actual =
          orvotest::Run(Probe(), {"stream", Str(file), QString::number(number), "--password", c.Password});
      EXPECT_EQ(actual.out, expected.out) << "stream " << number;
    }
    const auto messages = orvotest::Run(Probe(), {"messages", Str(file), "--password", c.Password});
    if (c.Message) {
      EXPECT_NE(messages.out.find(c.Message), std::string::npos) << messages.out;
    }
  }
}

// The words of page 1 as pdftotext and the probe find them.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text + " ") {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\f') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

std::vector<std::string> ProbeWords(const std::string& listing) {
  // "x0 y0 x1 y1 word" per line.
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t end = listing.find('\n'); end != std::string::npos; start = end + 1, end = listing.find('\n', start)) {
    const std::string line = listing.substr(start, end - start);
    const size_t space = line.rfind(' ');
    if (space != std::string::npos) words.push_back(line.substr(space + 1));
  }
  return words;
}

TEST(RepairedFiles, DamagedSyntaxReadsAsQpdfAndPopplerReadIt) {
  // A word where a dictionary key belongs is passed over and the entries
  // after it kept; an object without "endobj" ends where the next object
  // starts when the table is rebuilt. The objects read equal qpdf's (but for
  // the key qpdf makes up for the stray word), the page count qpdf's, the
  // words of the page pdftotext's.
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("pdftotext");
  orvotest::TempDir dir;
  const std::string content = "BT /F1 24 Tf 72 720 Td (Hello, world!) Tj ET";
  auto page = [&](const std::string& catalog, const std::string& font) {
    return MakePdf({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                    "/Resources << /Font << /F1 5 0 R >> >> >>",
                    "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream", font},
                   "/Root 1 0 R");
  };
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  struct TFile {
    std::string Name;
    std::string Bytes;  // empty: the corpus file of that name
  };
  std::vector<TFile> files = {
      {"a word after a font's name",
       page(catalog, "<< /Type /Font /BaseFont /Helvetica,Bold MS /Subtype /Type1 /Encoding /WinAnsiEncoding >>")},
      {"a word in the catalog", page("<< /Type /Catalog MS /Pages 2 0 R >>", font)},
      {"an object without endobj, the table rebuilt", [&] {
         std::string f = page(catalog, font);
         f.replace(f.find("/Count 1 >>\nendobj\n"), 18, "/Count 1 >>\n");
         return f.replace(f.rfind("startxref\n") + 10, std::string::npos, "999999\n%%EOF\n");
       }()},
  };
  for (const char* name : {"bad2.pdf", "bad4.pdf", "bad5.pdf", "bad11.pdf"})
    if (std::filesystem::exists(Corpus() / "qpdf/qtest" / name)) files.push_back({name, {}});
  if (files.size() == 3) std::printf("qpdf's bad2, bad4, bad5 and bad11 left out: %s\n", orvotest::CorpusMissing(Corpus() / "qpdf/qtest").c_str());
  for (const TFile& f : files) {
    SCOPED_TRACE(f.Name);
    std::filesystem::path file = Corpus() / "qpdf/qtest" / f.Name;
    if (!f.Bytes.empty()) {
      file = dir / "damaged.pdf";
      orvotest::WriteFileBytes(file, f.Bytes);
    }
    const auto pages = orvotest::Run("qpdf", {"--show-npages", Str(file)});
    ASSERT_TRUE(pages.exitCode == 0 || pages.exitCode == 3) << pages.err;
    EXPECT_EQ(orvotest::Run(Probe(), {"pages", Str(file)}).out.substr(0, 8), "pages " + pages.out.substr(0, 1) + "\n");
    const auto oracle =
        orvotest::Run("/usr/bin/python3", {Str(orvotest::SourceDir() / "tests/oracles/pikepdf_objects.py"), Str(file)});
    ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
    std::string expected = oracle.out;
    for (size_t at = expected.find(" /QPDFFake"); at != std::string::npos; at = expected.find(" /QPDFFake"))
      expected.erase(at, expected.find(' ', expected.find(' ', at + 1) + 1) - at);
    EXPECT_EQ(orvotest::Run(Probe(), {"objects", Str(file)}).out, expected);
    EXPECT_EQ(ProbeWords(orvotest::Run(Probe(), {"words", Str(file), "1"}).out),
              Words(orvotest::Run("pdftotext", {Str(file), "-"}).out));
  }
}

}  // namespace

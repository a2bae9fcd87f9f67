// Damaged files open through the rescan wherever qpdf recovers them (with the
// same page count), or are refused with the engine's invalid-format message.
// The damage is done here to the files that the fixture step makes (qpdf's
// rewrites of a ghostscript document), and to qpdf's writes of a corpus file.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_object_table.h"
#include "tests/reader/reader_fixtures.h"
#include "tests/reader/reader_test_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pdf;

namespace {

// Damaged bytes go from a string edit through OpenText, which turns the engine's result into a
// TOutcome that each test compares with qpdf's answer or with fixed values. The text has to match
// the exception's message exactly, so a refusal for another reason fails the test.
const QString kInvalid = QStringLiteral("The document format is not recognized as valid PDF.");

// A std::string holds arbitrary bytes, NULs included, so the damages can use find, rfind and
// replace on binary PDF data.
std::string ReadText(const std::filesystem::path& p) {
  const auto bytes = orvotest::ReadFileBytes(p);
  return std::string(bytes.begin(), bytes.end());
}

// The defaults describe a refused file. Pages also stays -1 in a file that opens without a usable
// root, "Pages" dictionary or "Count", so -1 alone does not mean refusal.
struct TOutcome {
  bool Opened = false;
  bool Recovered = false;
  int32_t Pages = -1;
  QString Error;
};

// Only engine exceptions become an outcome; any other exception leaves the function and fails the
// test.
TOutcome OpenText(const std::string& file) {
  TOutcome outcome;
  try {
    TPDFObjectTable table(PDFMakeSharedBytes(std::vector<uint8_t>(file.begin(), file.end())));
    table.Open();
    // Set directly after Open, so an engine error thrown by the page lookup below leaves Opened
    // true with Error filled in.
    outcome.Opened = true;
    outcome.Recovered = table.Recovered();
    // The count is the number written in the page tree's root, not a count of its kids. A "Count"
    // of 7 over a single kid therefore yields 7.
    if (TPDFDictionary* root = table.Root())
      if (TPDFDictionary* pages = table.ResolveDictionary(root->GetValue("Pages")))
        outcome.Pages = pages->GetInteger("Count", -1);
  } catch (const EPDFException& error) {
    outcome.Error = error.Message();
  }
  return outcome;
}

// Replaces `length` bytes at `at` by `with`.
std::string Splice(std::string s, size_t at, size_t length, const std::string& with) {
  // Length 0 inserts without removing anything, and npos replaces everything up to the end. `at`
  // must be a found position: std::string::replace throws when it lies beyond the end.
  return s.replace(at, length, with);
}

// Position of the first body object after the header comment lines.
size_t SecondObject(const std::string& s) {
  const size_t first = s.find(" 0 obj");
  const size_t end = s.find("endobj", first);
  // The 6 skips "endobj" itself. Stopping at the first byte that is no line break means inserted
  // text touches whatever follows: digits without a newline run into the next object's number.
  return s.find_first_not_of("\r\n", end + 6);
}

struct TDamage {
  const char* name;
  const char* base;  // "classic", "objstm" or "linearized"
  std::function<std::string(const std::string&)> damage;
  // Checked only when the file opens. False demands nothing: the engine may then read the file
  // normally or by a rescan.
  bool mustRecover;  // the normal reading cannot succeed
};

// Each damage of the table done to the base files, the outcome against qpdf's.
void ExpectDamagedFilesOpenWhereQpdfRecoversThem(const std::map<std::string, std::string>& bases) {
  // Makes the bases.at() lookups below certain to succeed, and stops before empty input could be
  // damaged. The corpus test does not look at the exit code of the qpdf runs that make its bases.
  for (const char* base : {"classic", "objstm", "linearized"}) {
    ASSERT_TRUE(bases.count(base) && !bases.at(base).empty()) << base;
  }
  orvotest::TempDir dir;
  const TDamage damages[] = {
      {"startxref points nowhere", "classic",
       [](const std::string& s) {
         // The 10 skips the nine letters of "startxref" and one line break. In "startxref\n1234\n"
         // the splice replaces just the four digits.
         const size_t at = s.rfind("startxref") + 10;
         return Splice(s, at, s.find_first_of("\r\n", at) - at, "999999");
       },
       true},
      {"table and trailer cut off", "classic", [](const std::string& s) { return s.substr(0, s.rfind("xref")); },
       true},
      {"100 bytes before the header", "classic", [](const std::string& s) { return std::string(100, 'j') + s; },
       false},
      {"5 bytes after the header line", "classic",
       [](const std::string& s) { return Splice(s, s.find('\n') + 1, 0, "%abc\n"); }, false},
      {"endobj after endstream blanked", "classic",
       [](const std::string& s) {
         // Searching from "endstream" picks the end of a stream object. Six spaces for six letters
         // keep every later byte in place, so the table's offsets remain right.
         const size_t at = s.find("endobj", s.find("endstream"));
         return Splice(s, at, 6, "      ");
       },
       false},
      {"garbage between two objects", "classic",
       [](const std::string& s) { return Splice(s, SecondObject(s), 0, "@#$%^&*!~\n"); }, false},
      {"trailer keyword gone", "classic",
       [](const std::string& s) { return Splice(s, s.rfind("trailer"), 7, "xxxxxxx"); }, true},
      {"damage after the table", "classic",
       [](const std::string& s) { return Splice(s, s.rfind("startxref"), std::string::npos, "st@rtxref\x01\x02"); },
       true},
      {"cross-reference stream scrambled", "objstm",
       [](const std::string& s) {
         // The 7 skips "stream" and one line break. Only the data up to the last "endstream" are
         // changed and their length is kept, so "startxref" still leads to the object while its
         // entries are garbled.
         const size_t start = s.find("stream", s.rfind("/XRef")) + 7;
         std::string d = s;
         for (size_t i = start; i < d.rfind("endstream"); ++i) d[i] = static_cast<char>(d[i] ^ 0x5A);
         return d;
       },
       true},
      {"object streams, startxref points nowhere", "objstm",
       [](const std::string& s) {
         const size_t at = s.rfind("startxref") + 10;
         return Splice(s, at, s.find_first_of("\r\n", at) - at, "12");
       },
       true},
      {"linearized, garbage between two objects", "linearized",
       [](const std::string& s) { return Splice(s, SecondObject(s), 0, "0123456789"); }, false},
      // The rescan has to go on behind the damage to find the later objects.
      {"garbage between two objects, table cut off", "classic",
       [](const std::string& s) {
         const std::string cut = s.substr(0, s.rfind("xref"));
         return Splice(cut, SecondObject(cut), 0, "@#$%^&*!~\n");
       },
       true},
      {"object streams, garbage between two objects, startxref points nowhere", "objstm",
       [](const std::string& s) {
         const size_t at = s.rfind("startxref") + 10;
         const std::string moved = Splice(s, at, s.find_first_of("\r\n", at) - at, "12");
         return Splice(moved, SecondObject(moved), 0, "}{ garbage ]\n");
       },
       true},
  };
  for (const auto& d : damages) {
    // qpdf reads these bytes from a file, overwritten in each round, and the engine reads the same
    // bytes from memory.
    const std::string damaged = d.damage(bases.at(d.base));
    const auto path = dir / "damaged.pdf";
    orvotest::WriteFileBytes(path, damaged);
    const auto qpdf = orvotest::Run("qpdf", {"--show-npages", QString::fromStdString(path.string())});
    const TOutcome outcome = OpenText(damaged);
    // qpdf exits with 3 when it succeeded with warnings, which is usual for a repaired file, so
    // its page count is binding here too.
    if (qpdf.exitCode == 0 || qpdf.exitCode == 3) {
      EXPECT_TRUE(outcome.Opened) << d.name << ": " << outcome.Error.toStdString();
      EXPECT_EQ(outcome.Pages, std::stoi(qpdf.out)) << d.name;
    } else if (!outcome.Opened) {
      // Where qpdf gives up, the engine may still open the file; only the wording of a refusal is
      // checked.
      EXPECT_EQ(outcome.Error, kInvalid) << d.name;
    }
    if (d.mustRecover && outcome.Opened) {
      EXPECT_TRUE(outcome.Recovered) << d.name;
    }
  }
}

TEST(RecoveryTest, DamagedFilesOpenWhereQpdfRecoversThem) {
  ORVO_REQUIRE_TOOL("qpdf");
  ExpectDamagedFilesOpenWhereQpdfRecoversThem({{"classic", ReadText(orvotest::Fixture("text-classic.pdf"))},
                                               {"objstm", ReadText(orvotest::Fixture("text-objstm.pdf"))},
                                               {"linearized", ReadText(orvotest::Fixture("text-linearized.pdf"))}});
}

// The same damages to qpdf's writes of a pdfLaTeX document of the corpus.
TEST(RecoveryTest, DamagedCorpusFilesOpenWhereQpdfRecoversThem) {
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_CORPUS("sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf");
  orvotest::TempDir dir;
  const auto source = readertest::Corpus() / "sample-files/004-pdflatex-4-pages/pdflatex-4-pages.pdf";
  const QString in = QString::fromStdString(source.string());
  std::map<std::string, std::string> bases;
  // Takes args by value, so the input and output paths are appended to a copy, after the options
  // as qpdf expects them.
  auto make = [&](const char* name, QStringList args) {
    const auto out = dir / (std::string(name) + ".pdf");
    args << in << QString::fromStdString(out.string());
    orvotest::Run("qpdf", args);
    bases[name] = ReadText(out);
  };
  // The static ID keeps the bases the same from run to run. Disabled object streams give the
  // "trailer" keyword that the classic damages look for; generated ones give the "/XRef" stream
  // that the scrambling needs.
  make("classic", {"--static-id", "--object-streams=disable"});
  make("objstm", {"--static-id", "--object-streams=generate"});
  make("linearized", {"--static-id", "--linearize", "--object-streams=disable"});
  ExpectDamagedFilesOpenWhereQpdfRecoversThem(bases);
}

// The expected results are fixed here, so this test needs no qpdf.
TEST(Recovery, SmallDamagedFiles) {
  using readertest::MakePdf;
  using readertest::OnePage;
  const std::string good = MakePdf(OnePage(), "/Root 1 0 R");
  struct Case {
    const char* name;
    std::string file;
    bool opens;
    int32_t pages;
  } cases[] = {
      {"no header, objects and trailer intact", good.substr(good.find('\n', good.find('\n') + 1) + 1), true, 1},
      {"neither objects nor trailer", "%PDF-1.4\nnothing here at all\n%%EOF\n", false, -1},
      {"empty", "", false, -1},
      {"header only", "%PDF-1.7\n", false, -1},
      {"startxref without a number", good.substr(0, good.rfind("startxref")) + "startxref\nxyz\n%%EOF\n", true, 1},
      {"object redefined later", [&] {
         // The leading line break in the pattern keeps it from matching inside "startxref".
         // Without table and trailer only a scan can find the objects, and 7 pages instead of 1
         // show that the later definition of object 2 wins.
         std::string f = good.substr(0, good.find("\nxref\n") + 1);
         f += "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 7 >>\nendobj\n";
         return f;
       }(), true, 7},
      {"endobj missing, endstream present", [&] {
         std::string f = good;
         const size_t at = f.find("endobj", f.find("endstream"));
         f.replace(at, 6, "      ");
         // Cuts only from "startxref" on: table and trailer are still in the file, but nothing
         // points to them.
         return f.substr(0, f.rfind("startxref"));
       }(), true, 1},
      // The page tree without "endobj": it ends where the next object starts.
      {"endobj missing before the next object", [&] {
         std::string f = good;
         // Erasing, unlike blanking, also moves the later objects 6 bytes forward, so the table's
         // offsets no longer fit them.
         f.erase(f.find("endobj", f.find("/Type /Pages")), 6);
         return f.substr(0, f.rfind("startxref"));
       }(), true, 1},
      // An update whose last object has no "endobj": the scan still meets the
      // update's cross-reference section and takes its trailer.
      {"update ending in an object without endobj", [&] {
         std::string f = good;
         // The update's table lists only the free entry 0, so objects 6 and 7 must come from the
         // scan. The count of 5 is reached only through the update's /Root 6 0 R; the first
         // trailer's root would give 1.
         f += "6 0 obj\n<< /Type /Catalog /Pages 7 0 R >>\nendobj\n"
              "7 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 5 >>\n"
              "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 8 /Root 6 0 R >>\nstartxref\n999999\n%%EOF\n";
         return f;
       }(), true, 5},
  };
  for (const auto& c : cases) {
    const TOutcome outcome = OpenText(c.file);
    EXPECT_EQ(outcome.Opened, c.opens) << c.name << ": " << outcome.Error.toStdString();
    if (c.opens) {
      EXPECT_EQ(outcome.Pages, c.pages) << c.name;
    } else {
      EXPECT_EQ(outcome.Error, kInvalid) << c.name;
    }
  }
}

// qpdf's damaged test files: each opens (where qpdf finds its pages) or is
// refused with the invalid-format message.
TEST(Recovery, QpdfDamagedFiles) {
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_CORPUS("qpdf/qtest");
  for (const auto& file : readertest::CorpusFiles("qpdf/qtest", ".pdf", false)) {
    const std::string name = file.filename().string();
    // rfind with position 0 tests for a prefix: names that start with "bad" or "issue-" or contain
    // "loop" are kept.
    if (name.rfind("bad", 0) != 0 && name.find("loop") == std::string::npos && name.rfind("issue-", 0) != 0) continue;
    const auto qpdf = orvotest::Run("qpdf", {"--show-npages", QString::fromStdString(file.string())});
    const TOutcome outcome = OpenText(ReadText(file));
    // Encrypted files refused by the security handler are not a matter of recovery.
    if (outcome.Error == QStringLiteral("The password you supplied is not correct.")) continue;
    if (!outcome.Opened) {
      EXPECT_EQ(outcome.Error, kInvalid) << name;
      // A refusal is accepted if qpdf fails or merely warns, but not if it reads the file without
      // complaint.
      EXPECT_NE(qpdf.exitCode, 0) << name << ": qpdf reads it without warnings";
    } else if (qpdf.exitCode == 0 && outcome.Pages >= 0) {
      // Compared only after a qpdf run without warnings, which is narrower than in the damage
      // table, and only if the engine found a "Count".
      EXPECT_EQ(outcome.Pages, std::stoi(qpdf.out)) << name;
    }
  }
}

}  // namespace

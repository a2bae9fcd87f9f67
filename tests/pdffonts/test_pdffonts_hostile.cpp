// Hostile CMap programs and font dictionaries: bounded, never a crash.

#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/text/pdf_cmap.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_text_registration.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <random>
#include <string>

using namespace pdf;

namespace {
// Feeds malformed input to the CMap parser, the font factory and the font probe, and checks that
// work stays bounded and failures stay orderly. CMap programs come from a fixed list, from a
// generated run of ranges and from seeded random text; whatever tree results is also used for a
// lookup, so reading and decoding are both exercised. Dictionaries with wrong value types go
// through the factory in this process, while corpus files are handed to a child process whose exit
// code tells the outcome. The byte view made here borrows the string's storage, so the string must
// outlive the view and stay unchanged meanwhile.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
}  // namespace

TEST(PdfFontsHostile, CMapProgramsAreBounded) {
  TPDFLimits limits;
  // Small limits make the bounds reachable with short programs: one range over all four-byte codes
  // already exceeds both.
  limits.MaxCMapMappings = 5000;
  limits.MaxCMapRangeCodes = 300;
  const std::string cases[] = {
      "1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange",                 // 2^32 codes
      "1 beginbfrange <0000> <FFFF> <0041> endbfrange",                       // capped range
      "3 beginbfchar <01> <0041> <01",                                        // ends inside a code
      "1 beginbfchar <01> <00410042",                                         // ends inside a string
      "1 beginbfrange <00> <02> <> endbfrange",                               // empty start string
      "1 beginbfchar <123456789A> <0041> endbfchar",                          // a code of five bytes
      std::string(100000, '['),                                               // brackets only
      "begincodespacerange " + std::string(5000, '<') ,                       // unterminated codes
      "1 beginbfrange <FFFF> <0000> <0041> endbfrange",                       // reversed
  };
  for (const std::string& body : cases) {
    std::unique_ptr<TPDFCharacterMappingTree> m;
    try {
      // A body may be refused with a standard exception or read into a tree; both outcomes pass.
      m = TPDFCMapStreamParser(limits).Read(Bytes(body));
    } catch (const std::exception&) {
      continue;
    }
    // Refusal is by exception, so a return without one must carry a tree.
    ASSERT_TRUE(m);
    // The figure is MaxCMapMappings from above and has to change with it.
    EXPECT_LE(m->Count(), 5000);
    (void)m->GetStringData(Bytes(body.substr(0, 64)), {});
  }
  // Many ranges: the mapping count stops at the bound.
  std::string many;
  // For i = 0 the range is 1000 to 10FF, 256 codes, which is under the range limit of 300. Twenty
  // such ranges already ask for 5120 mappings, so the total limit is what has to stop them.
  for (int i = 0; i < 100; ++i) many += "1 begincidrange <" + std::to_string(10 + i) + "00> <" + std::to_string(10 + i) + "FF> 1 endcidrange\n";
  // There is no try block here: running into the mapping limit must end in a smaller tree, not in
  // an exception.
  auto m = TPDFCMapStreamParser(limits).Read(Bytes(many));
  ASSERT_TRUE(m);
  EXPECT_LE(m->Count(), 5000);
}

TEST(PdfFontsHostile, RandomBytesNeverCrash) {
  // A fixed seed gives the same 2000 inputs on each run, so a failure can be repeated.
  std::mt19937 rng(30);
  // Delimiters, hex digits and the letters of CMap operators make brackets and hex strings far
  // likelier than uniform bytes would.
  const std::string alphabet = "<>[]()/ 0123456789abcdefABCDEF\n%beginbfcharrangecidusecmapcodespace";
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    const int n = int(rng() % 400);
    for (int i = 0; i < n; ++i) s.push_back(alphabet[rng() % alphabet.size()]);
    // A null result is accepted, but an exception would fail the test, unlike in the case list
    // above.
    auto m = PDFReadCharacterMapping(Bytes(s));
    if (m) (void)m->GetStringData(Bytes(s), {});
  }
}

TEST(PdfFontsHostile, FontDictionariesWithWrongTypes) {
  PDFRegisterDocumentClasses();
  PDFRegisterTextClasses();
  TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary(nullptr));
  d->AddName("Subtype", "Type0");
  d->AddName("BaseFont", "X");
  TPDFRef<TPDFArray> descendants(new TPDFArray());
  descendants->Add(int32_t(5));  // not a dictionary
  d->Add("DescendantFonts", descendants.Get());
  d->Add("Encoding", int32_t(7));
  d->Add("ToUnicode", int32_t(3));
  TPDFRef<TPDFCustomFont> f = PDFFontFactory().CreateFont(nullptr, d.Get());
  ASSERT_TRUE(f);
  // With no usable descendant the width falls back to 1000, the default width of CID fonts in PDF,
  // even for a negative code.
  EXPECT_EQ(f->GetCharacterWidth(-5), 1000);
  TPDFRef<TPDFReaderDictionary> t(new TPDFReaderDictionary(nullptr));
  t->AddName("Subtype", "Type3");
  TPDFRef<TPDFArray> m(new TPDFArray());
  m->Add(int32_t(1));  // a matrix of one element
  t->Add("FontMatrix", m.Get());
  t->Add("Widths", int32_t(4));
  // LastChar minus FirstChar is 4294967294, which does not fit in 32 signed bits, so a size
  // computed in int would overflow.
  t->Add("FirstChar", int32_t(-2147483647));
  t->Add("LastChar", int32_t(2147483647));
  f = PDFFontFactory().CreateFont(nullptr, t.Get());
  ASSERT_TRUE(f);
  // Widths is a number instead of an array, so a code inside the declared range still gets 0.
  EXPECT_EQ(f->GetCharacterWidth(12), 0);
  // Courier without widths over the whole int range: no huge table.
  TPDFRef<TPDFReaderDictionary> c(new TPDFReaderDictionary(nullptr));
  c->AddName("Subtype", "Type1");
  c->AddName("BaseFont", "Courier");
  c->Add("FirstChar", int32_t(-2147483647));
  c->Add("LastChar", int32_t(2147483647));
  f = PDFFontFactory().CreateFont(nullptr, c.Get());
  ASSERT_TRUE(f);
  EXPECT_LE(f->Widths().size(), 65536u);
}

// Every damaged and fuzzer-found file of the corpus: pdfprobe fonts reads its
// fonts (each font program handed to FreeType) or refuses the file; it never
// crashes or hangs.
TEST(PdfFontsHostile, CorpusFilesNeverCrashTheFontReader) {
  ORVO_REQUIRE_CORPUS("qpdf");
  const QString probe = QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string());
  std::vector<std::filesystem::path> paths;
  for (const std::string folder : {"qpdf/fuzz", "qpdf/qtest"}) {
    const std::filesystem::path dir = orvotest::CorpusDir() / folder;
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      // From qtest only PDFs whose names mention bad, issue or font are taken; the fuzz folder is
      // used whole, whatever the extension.
      if (folder == "qpdf/qtest" && (entry.path().extension() != ".pdf" ||
                                     (name.find("bad") == std::string::npos && name.find("issue") == std::string::npos &&
                                      name.find("font") == std::string::npos)))
        continue;
      paths.push_back(entry.path());
    }
  }
  // Directory iteration has no defined order, so the list is sorted before a sample is drawn from
  // it.
  std::sort(paths.begin(), paths.end());
  // Under ORVO_CORPUS_SAMPLE (CI's sanitizer tree) a fixed sample.
  paths = orvotest::SampleCorpus("PdfFontsHostile", std::move(paths));
  for (const auto& path : paths) {
    // Each file runs in its own process, so a crash shows up as an exit code and the loop goes on
    // to the next file.
    orvotest::ProcessResult r = orvotest::Run(probe, {"fonts", QString::fromStdString(path.string())}, {}, 60000);
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1)
        << path.filename().string() << " exit " << r.exitCode << "\n" << r.err.substr(0, 2000);
  }
  // Guards against a run that passes because it found nothing. The bound shrinks with the sampling
  // factor: 50 for the full corpus, 5 for a factor of 10.
  EXPECT_GT(int(paths.size()), 50 / orvotest::CorpusSample());
}

// The commands of real pages against outside readers: `pdfprobe ops` equals
// the lines tests/oracles/pikepdf_ops.py prints from pikepdf on every page
// whose operators carry their standard operands, `--rewrite` equals the
// plain output everywhere, and the matrix at each fill and stroke equals
// the transform `mutool trace` reports for it.

#include "pdf/core/pdf_number_text.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_content_parser.h"
#include "tests/content/content_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

using namespace pdf;
namespace fs = std::filesystem;

namespace {

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Oracle() {
  return QString::fromStdString((orvotest::SourceDir() / "tests/oracles/pikepdf_ops.py").string());
}

// The files whose pages are compared: every sample file, and the qpdf test
// files about content streams and inline images.
std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  const fs::path samples = orvotest::CorpusDir() / "sample-files";
  if (fs::exists(samples))
    for (const auto& entry : fs::recursive_directory_iterator(samples))
      if (entry.path().extension() == ".pdf") files.push_back(entry.path());
  const fs::path qtest = orvotest::CorpusDir() / "qpdf/qtest";
  if (fs::exists(qtest))
    for (const auto& entry : fs::directory_iterator(qtest)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".pdf" &&
          (name.find("inline") != std::string::npos || name.find("content") != std::string::npos ||
           name.find("image") != std::string::npos || name.find("form") != std::string::npos))
        files.push_back(entry.path());
    }
  std::sort(files.begin(), files.end());
  return files;
}

int PageCount(const fs::path& file) {
  const auto r = orvotest::Run("pdfinfo", {QString::fromStdString(file.string())});
  const QRegularExpression pages("^Pages:\\s+(\\d+)", QRegularExpression::MultilineOption);
  const auto m = pages.match(QString::fromStdString(r.out));
  return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// Equal lines, numbers within a millionth (both sides round to six places
// from single precision on their own).
bool SameLines(const std::string& a, const std::string& b, std::string& where) {
  std::istringstream sa(a), sb(b);
  std::string la, lb;
  int n = 0;
  for (;;) {
    const bool ha = bool(std::getline(sa, la)), hb = bool(std::getline(sb, lb));
    ++n;
    if (!ha || !hb) {
      if (ha != hb) where = "line " + std::to_string(n) + ": " + (ha ? la : lb);
      return ha == hb;
    }
    if (la == lb) continue;
    std::istringstream ta(la), tb(lb);
    std::string wa, wb;
    bool same = true;
    for (;;) {
      const bool xa = bool(ta >> wa), xb = bool(tb >> wb);
      if (!xa || !xb) {
        same = xa == xb;
        break;
      }
      if (wa == wb) continue;
      auto strip = [](std::string s) {
        while (!s.empty() && (s.back() == ']' || s.back() == ')')) s.pop_back();
        while (!s.empty() && s.front() == '[') s.erase(0, 1);
        return s;
      };
      const std::string na = strip(wa), nb = strip(wb);
      double va = 0, vb = 0;
      if (!pdf::PDFParseDouble(na, va) || !pdf::PDFParseDouble(nb, vb) ||
          std::fabs(va - vb) > 2e-6 * std::max(1.0, std::fabs(va))) {
        same = false;
        break;
      }
    }
    if (!same) {
      where = "line " + std::to_string(n) + ":\n  " + la + "\n  " + lb;
      return false;
    }
  }
}

}  // namespace

// Pages where the readers differ by design, outside this subsystem or on damage.
bool KnownDifference(const fs::path& file) {
  static const char* const names[] = {
      "eof-in-inline-image.pdf",    // an image whose data reaches the end: kept, not dropped
      "content-stream-errors.pdf",  // the same on page 3
      "name-pound-images.pdf",      // a "#" without two hex digits in a name (the file layer's lexer)
      "split-content-stream.pdf",   // a string split across two streams: the page joins them with a space
  };
  for (const char* name : names)
    if (file.filename() == name) return true;
  return false;
}

TEST(ContentOracles, OpsEqualPikepdfAndTheRewrite) {
  ORVO_REQUIRE_CORPUS("sample-files");
  ORVO_REQUIRE_TOOL("pdfinfo");
  int compared = 0, rewritten = 0;
  for (const fs::path& file : orvotest::SampleCorpus("ContentOracles", CorpusFiles())) {
    const int pages = std::min(PageCount(file), 8);
    const QString path = QString::fromStdString(file.string());
    QStringList password;
    if (file.string().find("005-libreoffice-writer-password") != std::string::npos)
      password = {"--password", "openpassword"};
    for (int page = 1; page <= pages; ++page) {
      const QString p = QString::number(page);
      const auto ours = orvotest::Run(Probe(), QStringList{"ops", path, p} + password);
      if (ours.exitCode != 0) continue;  // a file the reader refuses is another test's matter
      const auto again = orvotest::Run(Probe(), QStringList{"ops", path, p, "--rewrite"} + password);
      EXPECT_EQ(again.out, ours.out) << file << " page " << page << " after the rewrite";
      ++rewritten;
      const auto theirs = orvotest::Run("/usr/bin/python3", QStringList{Oracle(), path, p} + password);
      if (theirs.exitCode != 0 || theirs.out.rfind("# nonstandard", 0) == 0 || KnownDifference(file)) continue;
      std::string where;
      EXPECT_TRUE(SameLines(ours.out, theirs.out, where)) << file << " page " << page << " " << where;
      ++compared;
    }
  }
  if (orvotest::CorpusSample() > 1) {
    EXPECT_GT(compared, 0);
  } else {
    EXPECT_GT(compared, 20);
    EXPECT_GT(rewritten, compared);
  }
}

namespace {

// Collects the matrix of every fill and stroke.
class TMatrixRecorder : public TPDFCustomCommandInterpreter {
 public:
  std::vector<std::vector<double>> Matrices;
  void FillPaths(bool) override { Record(); }
  void StrokePaths() override { Record(); }

 private:
  void Record() {
    const TPDFTransformationMatrix m = TransformMatrix();
    Matrices.push_back({m.M11(), m.M12(), m.M21(), m.M22(), m.DX(), m.DY()});
  }
};

// mutool trace: the transform of each fill_path / stroke_path, its page
// flip (1 0 0 -1 0 H) taken out.
std::vector<std::vector<double>> TraceMatrices(const fs::path& file, int page, double height) {
  const auto r = orvotest::Run("mutool", {"trace", QString::fromStdString(file.string()), QString::number(page)});
  std::vector<std::vector<double>> out;
  const QRegularExpression element("<(fill_path|stroke_path)\\b[^>]*transform=\"([^\"]+)\"");
  auto it = element.globalMatch(QString::fromStdString(r.out));
  while (it.hasNext()) {
    const QStringList parts = it.next().captured(2).split(' ', Qt::SkipEmptyParts);
    if (parts.size() != 6) continue;
    std::vector<double> m;
    for (const QString& p : parts) m.push_back(p.toDouble());
    // device = M × flip, flip = (1 0 0 -1 0 H): undo it.
    out.push_back({m[0], -m[1], m[2], -m[3], m[4], height - m[5]});
  }
  return out;
}

}  // namespace

TEST(ContentOracles, FillAndStrokeMatricesEqualMutoolTrace) {
  ORVO_REQUIRE_CORPUS("sample-files");
  ORVO_REQUIRE_TOOL("mutool");
  PDFRegisterContentStreamParser();
  int compared = 0;
  for (const fs::path& file : CorpusFiles()) {
    if (file.string().find("password") != std::string::npos) continue;
    const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(file);
    std::unique_ptr<TPDFDocumentRepository> repository;
    TPDFRef<TPDFPageList> pages;
    try {
      repository = std::make_unique<TPDFDocumentRepository>(PDFMakeSharedBytes(bytes));
      repository->Open(QString());
      pages = repository->ReadPageList();
    } catch (const std::exception&) {
      continue;
    }
    for (int32_t i = 0; i < std::min(pages->Count(), 4); ++i) {
      TPDFPage* page = pages->GetPage(i);
      if (page->NormalizedRotation() != 0 || page->UserUnit() != 1) continue;  // mutool scales by UserUnit
      TMatrixRecorder recorder;
      TPDFExportParameters parameters;
      parameters.ScaleFactor = 1;
      recorder.Export(page, &parameters);
      const TRectF bounds = page->Bounds();
      const double height = std::fabs(bounds.Bottom - bounds.Top);
      const auto theirs = TraceMatrices(file, i + 1, height);
      // Pages whose drawing counts differ (text clips, shadings, patterns,
      // annotations that mutool draws) are left to other tests.
      if (theirs.size() != recorder.Matrices.size() || theirs.empty()) continue;
      for (size_t k = 0; k < theirs.size(); ++k)
        for (int e = 0; e < 6; ++e)
          EXPECT_NEAR(recorder.Matrices[k][size_t(e)], theirs[k][size_t(e)],
                      1e-3 * std::max(1.0, std::fabs(theirs[k][size_t(e)])))
              << file << " page " << i + 1 << " drawing " << k << " element " << e;
      ++compared;
    }
  }
  EXPECT_GT(compared, 5);
}

namespace {

// "name count" per operator of a page, sorted; end operators of blocks
// ("EMC", "EX") left out (the probe prints one for every block, also where
// the stream has none).
std::string OperatorCounts(const std::string& lines) {
  std::map<std::string, int> counts;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    const std::string name = line.substr(0, line.find(' '));
    if (!name.empty() && name != "EMC" && name != "EX") ++counts[name];
  }
  std::string out;
  for (const auto& [name, count] : counts) out += name + " " + std::to_string(count) + "\n";
  return out;
}

std::string PikepdfOperatorCounts(const fs::path& file, int page) {
  const auto r = orvotest::Run(
      "/usr/bin/python3",
      {"-c",
       "import pikepdf,sys\n"
       "d=pikepdf.open(sys.argv[1])\n"
       "p=d.pages[int(sys.argv[2])-1]\n"
       "for operands,op in pikepdf.parse_content_stream(p):\n"
       "  print(str(op))\n",
       QString::fromStdString(file.string()), QString::number(page)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return OperatorCounts(r.out);
}

}  // namespace

// Marked content without its "EMC" (printer output such as PCLm opens a
// block per strip and closes none; the fixture nests deeper than the
// parser's bound): every operator pikepdf sees is kept.
TEST(ContentOracles, UnclosedMarkedContentKeepsEveryOperator) {
  orvotest::TempDir temp;
  const fs::path fixture = temp.Path() / "unclosed.pdf";
  const auto made = orvotest::Run(
      "/usr/bin/python3",
      {"-c",
       "import pikepdf,sys\n"
       "pdf=pikepdf.new()\n"
       "body=b'q '+b'/P <</MCID 0>> BDC 0 0 m 10 10 l S 1 0 0 1 1 1 cm '*300+b'/Span BMC 0.5 g EMC 0 0 5 5 re f Q'\n"
       "pdf.add_blank_page()\n"
       "pdf.pages[0].Contents=pdf.make_stream(body)\n"
       "pdf.save(sys.argv[1])\n",
       QString::fromStdString(fixture.string())});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::vector<fs::path> files{fixture};
  for (const char* name : {"pclm-out.pdf", "pclm-in.pdf"}) {
    const fs::path file = orvotest::CorpusDir() / "qpdf/qtest" / name;
    if (fs::exists(file)) files.push_back(file);
  }
  for (const fs::path& file : files) {
    const int pages = std::max(1, std::min(PageCount(file), 4));
    for (int page = 1; page <= pages; ++page) {
      const auto ours = orvotest::Run(Probe(), {"ops", QString::fromStdString(file.string()), QString::number(page)});
      ASSERT_EQ(ours.exitCode, 0) << ours.err;
      const std::string theirs = PikepdfOperatorCounts(file, page);
      EXPECT_FALSE(theirs.empty()) << file;
      EXPECT_EQ(OperatorCounts(ours.out), theirs) << file << " page " << page;
    }
  }
  if (files.size() == 1) GTEST_SKIP() << "shared corpus missing at " << orvotest::CorpusDir() << ": only the fixture compared";
}

// pdfprobe info, outlines, dests and attachments against pdfinfo and qpdf
// (normalised by tests/oracles/document_oracles.py), on fixtures made here
// and on the shared corpus; the safe extraction of hostile attachment names.

#include "tests/catalog/catalog_fixtures.h"
#include "tests/support/numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using catalogtest::FixturePath;
using catalogtest::kPython;

namespace {

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Oracle() { return QString::fromStdString((orvotest::SourceDir() / "tests/oracles/document_oracles.py").string()); }

// Blank lines inside the text are kept, since they count in the line-by-line comparison, but a
// final newline adds no extra entry: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline reports nothing after a trailing separator, so the empty last column is put back here:
  // "a\tb\t" gives three parts, not two. Callers rely on exact column counts. An empty line still
  // gives no parts at all, so taking element 0 needs a non-empty line.
  if (!line.empty() && line.back() == separator) parts.emplace_back();
  return parts;
}

// A named destination line: name, page and kind equal; parameters equal as
// words, numbers within pdfinfo's rounding.
bool SameDestination(const std::string& ours, const std::string& theirs) {
  const auto a = Split(ours, '\t'), b = Split(theirs, '\t');
  // The size checks come first because the columns are indexed right after; a line without exactly
  // four columns matches nothing, not even an identical one.
  if (a.size() != 4 || b.size() != 4 || a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) return false;
  std::istringstream pa(a[3]), pb(b[3]);
  std::vector<std::string> wa, wb;
  for (std::string w; pa >> w;) wa.push_back(w);
  for (std::string w; pb >> w;) wb.push_back(w);
  if (wa.size() != wb.size()) return false;
  for (size_t i = 0; i < wa.size(); ++i) {
    if (wa[i] == wb[i]) continue;
    const double x = orvotest::Number(wa[i]), y = orvotest::Number(wb[i]);
    // The bound is half a unit plus a little slack for floating point: 841.5 against 842 passes,
    // 841.4 against 842 does not. Written as a negated "<=", the test also rejects a NaN, which ">
    // 0.5001" would let through.
    if (!(std::fabs(x - y) <= 0.5001)) return false;
  }
  return true;
}

// Compared stays false when the oracle's section starts with "skip" or the probe exits with a
// non-zero status. Failure is empty then too, so an empty Failure means equality only together
// with Compared.
struct TOutcome {
  bool Compared = false;
  std::string Failure;
};

// pdfinfo lists a name once per leaf it is in; the tree's first occurrence counts here.
std::string CompareDestinations(const std::vector<std::string>& ours, const std::vector<std::string>& theirs) {
  // Sets make repeated names count once, on both sides.
  std::set<std::string> theirNames;
  for (const auto& t : theirs) theirNames.insert(Split(t, '\t')[0]);
  std::set<std::string> ourNames;
  for (const auto& o : ours) {
    ourNames.insert(Split(o, '\t')[0]);
    bool found = false;
    // One matching line is enough, so when the other side lists a name several times with
    // different targets, ours may equal any of them. Order plays no part.
    for (const auto& t : theirs) found = found || SameDestination(o, t);
    if (!found) return "ours: " + o;
  }
  // Each of our lines has found a partner by now, so a difference here means names that only the
  // other side has: ours A against theirs A, A, B reports "1 vs 2".
  if (ourNames != theirNames) return "names differ: " + std::to_string(ourNames.size()) + " vs " + std::to_string(theirNames.size());
  return {};
}

// "== FILE" sections of one oracle run over many files.
std::map<std::string, std::vector<std::string>> OracleSections(const QString& command, const std::vector<std::string>& files,
                                                               const QString& password = {}) {
  std::map<std::string, std::vector<std::string>> sections;
  // At most 100 files go on one command line; 250 files make three runs of 100, 100 and 50. The
  // password, if given, holds for a whole run, so files that need different ones need separate
  // calls.
  for (size_t start = 0; start < files.size(); start += 100) {
    QStringList args{Oracle()};
    if (!password.isEmpty()) args << QStringLiteral("--password") << password;
    args << command;
    for (size_t i = start; i < std::min(files.size(), start + 100); ++i) args << QString::fromStdString(files[i]);
    const auto result = orvotest::Run(kPython, args, {}, 1800000);
    // An ASSERT would not compile in a function that returns a value. After a failed run the
    // output that did arrive is still parsed.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Starts as null in each batch, so lines ahead of the first header are dropped rather than
    // added to the previous batch's last file. Pointers into a std::map stay valid while other
    // keys are inserted.
    std::vector<std::string>* current = nullptr;
    for (const std::string& line : Lines(result.out)) {
      // The rest of the header becomes the key, and callers look it up by the path they passed in.
      // A header with no lines below it still creates an empty section, which keeps "nothing
      // found" apart from "no section".
      if (line.rfind("== ", 0) == 0)
        current = &sections[line.substr(3)];
      else if (current)
        current->push_back(line);
    }
  }
  return sections;
}

TOutcome Compare(const QString& command, const std::string& file, const std::vector<std::string>& theirs,
                 const QString& password = {}) {
  TOutcome outcome;
  // Returns before the probe is started, so a skipped file isn't checked for a crash either.
  if (!theirs.empty() && theirs[0].rfind("skip", 0) == 0) return outcome;
  QStringList args{command, QString::fromStdString(file)};
  if (!password.isEmpty()) args << QStringLiteral("--password") << password;
  const auto result = orvotest::Run(Probe(), args, {}, 120000);
  // A file we refuse is refused cleanly (status 1), never by a crash.
  EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << file << ": status " << result.exitCode;
  // Status 1 is no failure at this point; the caller decides. The fixture test demands Compared,
  // the corpus test passes over the file.
  if (result.exitCode != 0) return outcome;
  outcome.Compared = true;
  const auto ours = Lines(result.out);
  // Destinations are matched by name and with tolerance; the other commands must agree line for
  // line, in order.
  if (command == QLatin1String("dests")) {
    outcome.Failure = CompareDestinations(ours, theirs);
    return outcome;
  }
  // Equal sizes are what allow one index for both lists below. On a mismatch only the counts are
  // reported.
  if (ours.size() != theirs.size()) {
    outcome.Failure = "lines " + std::to_string(ours.size()) + " vs " + std::to_string(theirs.size());
    return outcome;
  }
  for (size_t i = 0; i < ours.size(); ++i)
    if (ours[i] != theirs[i]) {
      outcome.Failure = "ours: " + ours[i] + "\n theirs: " + theirs[i];
      break;
    }
  return outcome;
}

bool HaveOracles() { return catalogtest::HaveFixtureTools() && orvotest::HaveTool("pdfinfo"); }

// Each word is passed unchanged both to the oracle script and to the probe, so the two must accept
// the same command names.
const char* const kCommands[] = {"info", "outlines", "dests", "attachments"};

TEST(CatalogOracles, FixturesEqualTheOutsideTools) {
  if (!HaveOracles()) GTEST_SKIP() << "pdfinfo, qpdf or python3 with pikepdf missing";
  // Where the outside tools read a hostile tree differently.
  const std::set<std::pair<std::string, std::string>> known = {
      {"outlines", "outlines_self.pdf"},  // qpdf follows a "First" naming the item itself once
      {"outlines", "outlines_deep.pdf"},  // each stops at its own depth
  };
  // Shares its index with paths below, which holds the full path of the same fixture.
  const char* const files[] = {"plain.pdf",          "startxref_off7.pdf",    "prev_cycle.pdf",    "rc4_128_empty.pdf",
                               "name_trees.pdf",     "catalog_entries.pdf",   "actions.pdf",       "attachments.pdf",
                               "outlines_self.pdf",  "outlines_nextloop.pdf", "outlines_prev.pdf", "outlines_deep.pdf"};
  for (const char* command : kCommands) {
    std::vector<std::string> paths;
    for (const char* f : files) paths.push_back(FixturePath(f).toStdString());
    const auto sections = OracleSections(QString::fromLatin1(command), paths);
    for (size_t i = 0; i < paths.size(); ++i) {
      // Known pairs are left out before the probe runs, unlike in the corpus test, where it runs
      // first.
      if (known.count({command, files[i]})) continue;
      // at() throws if the oracle printed no section for the file, which fails the test instead of
      // passing over the file.
      const TOutcome outcome = Compare(QString::fromLatin1(command), paths[i], sections.at(paths[i]));
      EXPECT_TRUE(outcome.Compared) << command << " " << files[i];
      EXPECT_EQ(outcome.Failure, "") << command << " " << files[i];
    }
    // The AES-256 copy with its user password.
    const std::string aes = FixturePath("aes256.pdf").toStdString();
    // Needs a run of its own because the password applies to every file in the run.
    const auto encrypted = OracleSections(QString::fromLatin1(command), {aes}, QStringLiteral("user"));
    const TOutcome outcome = Compare(QString::fromLatin1(command), aes, encrypted.at(aes), QStringLiteral("user"));
    EXPECT_TRUE(outcome.Compared) << command << " aes256.pdf";
    EXPECT_EQ(outcome.Failure, "") << command << " aes256.pdf";
  }
}

TEST(CatalogOracles, ExtractKeepsHostileNamesInsideTheFolder) {
  if (!HaveOracles()) GTEST_SKIP() << "pdfinfo, qpdf or python3 with pikepdf missing";
  orvotest::TempDir temp;
  const QString folder = QString::fromStdString((temp.Path() / "out").string());
  ASSERT_TRUE(QDir().mkpath(folder));
  // Planted so that "/etc/passwd", cut down to "passwd", meets a name already taken.
  QFile existing(folder + QStringLiteral("/passwd"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("mine");
  existing.close();
  const auto result = orvotest::Run(Probe(), {QStringLiteral("attachments"), FixturePath("attachments.pdf"),
                                              QStringLiteral("--extract"), folder});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::map<std::string, std::string> writtenByName;
  for (const std::string& line : Lines(result.out)) {
    const auto columns = Split(line, '\t');
    ASSERT_EQ(columns.size(), 6u) << line;
    // Column 1 is the attachment's own name, column 5 the file name it was written under.
    writtenByName[columns[1]] = columns[5];
  }
  // Only the part after the last slash or backslash survives. ".." leaves nothing usable and "CON"
  // is a reserved device name on Windows, so both fall back to "attachment.bin"; the second to ask
  // for it gets a number, placed before the extension.
  const std::map<std::string, std::string> expected = {
      {"../../evil", "evil"},         {"/etc/passwd", "passwd (1)"}, {"a\\b\\c.txt", "c.txt"},
      {"..", "attachment.bin"},       {"CON", "attachment (1).bin"}, {"ok.txt", "ok.txt"},
      {"note.txt", "note.txt"},
  };
  EXPECT_EQ(writtenByName, expected);
  // Everything inside the folder, no folder made, the file there kept.
  const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  // Seven attachments plus the planted file. Hidden entries are listed too, so a stray dot file
  // would also change the count.
  EXPECT_EQ(entries.size(), 8);
  EXPECT_EQ(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 0);
  QFile kept(folder + QStringLiteral("/passwd"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("mine"));
  EXPECT_FALSE(fs::exists(temp.Path() / "evil"));
}

TEST(CatalogOracles, CorpusEqualsTheOutsideTools) {
  if (!HaveOracles()) GTEST_SKIP() << "pdfinfo, qpdf or python3 with pikepdf missing";
  ORVO_REQUIRE_CORPUS("");
  std::vector<std::string> files;
  for (const char* sub : {"sample-files", "qpdf/qtest"}) {
    const fs::path dir = orvotest::CorpusDir() / sub;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file() && entry.path().extension() == ".pdf") files.push_back(entry.path().string());
  }
  // Directory iteration has no specified order; sorting gives the sampling and the batches the
  // same input on each run.
  std::sort(files.begin(), files.end());
  if (files.empty()) GTEST_SKIP() << "shared corpus missing: no PDF files below " << orvotest::CorpusDir();
  files = orvotest::SampleCorpus("CatalogOracles", std::move(files));
  // Where the outside tools are known to read differently (file name, command, why).
  const std::map<std::pair<std::string, std::string>, const char*> known = {
      {{"deep-pages.pdf", "info"}, "page tree deeper than the depth bound"},
      {{"append-xref-loop.pdf", "outlines"}, "qpdf's reconstruction drops the outlines"},
      {{"outlines-with-loop.pdf", "outlines"}, "qpdf follows the loop once more"},
      {{"fuzz-16214.pdf", "info"},
       "the older section's Info lies in object stream 5, which qpdf takes for the newest "
       "cross-reference stream (also object 5); poppler reads the newest trailer's Info only"},
  };
  int compared = 0;
  for (const char* command : kCommands) {
    const auto sections = OracleSections(QString::fromLatin1(command), files);
    for (const std::string& file : files) {
      const std::string name = fs::path(file).filename().string();
      const auto it = sections.find(file);
      if (it == sections.end()) continue;
      const TOutcome outcome = Compare(QString::fromLatin1(command), file, it->second);
      if (!outcome.Compared) continue;
      // Counted before the known differences are passed over, so those files add to the total as
      // well. A file compared under all four commands counts four times.
      ++compared;
      if (known.count({name, command})) continue;
      EXPECT_EQ(outcome.Failure, "") << command << " " << file;
    }
  }
  // Keeps the test from passing when nearly every file was skipped or refused. The floor shrinks
  // with the sampling divisor: with a divisor of 10, more than 10 comparisons are needed.
  EXPECT_GT(compared, 100 / orvotest::CorpusSample());
}

}  // namespace

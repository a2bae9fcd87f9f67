// The PDF/A-3b output of a check and the scan protocol read through the PDF
// library layer, on fixtures made at test time (img2pdf scans with
// attachments added by qpdf, pikepdf documents), checked from outside:
// qpdf --check, pdfinfo, pdfdetach, pdffonts, qpdf --json, pdftoppm and the
// PDF/A-3b checklist over pikepdf (tests/oracles/pdfa_checklist.py).

#include "app/pdfa.h"
#include "app/scan_protocol_extract.h"
#include "pdflib/pdflib.h"
#include "pdflib/pdflib_internal.h"
#include "pdflib/pdflib_texts.h"
#include "tests/signing/signing_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using namespace orvo;
using namespace orvo::pdflib;
orvotest::ProcessResult Exec(const QString& program, const QStringList& args, const std::string& input = {},
                             int timeoutMs = 120000) {
  return orvotest::Run(program, args, input, timeoutMs);
}
using orvotest::TempDir;

const QString kAbort = QStringLiteral("\r\nAbbruch, das Dokument wurde nicht gespeichert!");

// Beside test-fixtures, not inside it: the shared fixture step replaces that
// folder whole while other programs run.
fs::path FixtureFolder() {
  static std::once_flag once;
  static fs::path folder = orvotest::BinaryDir() / "pdfa-fixtures";
  std::call_once(once, [] {
    const auto script = orvotest::SourceDir() / "tests" / "pdfa" / "make_pdfa_fixtures.py";
    const auto r = Exec(QStringLiteral("/usr/bin/python3"),
                       {QString::fromStdString(script.string()), QString::fromStdString(folder.string())}, {}, 240000);
    if (r.exitCode != 0) ADD_FAILURE() << "fixtures: " << r.err;
  });
  return folder;
}

QString F(const std::string& name) { return QString::fromStdString((FixtureFolder() / name).string()); }
QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

QString Probe() { return Q(orvotest::BinaryDir() / "tools" / "pdfprobe" / "pdfprobe"); }

std::string Checklist(const fs::path& pdf) {
  const auto script = orvotest::SourceDir() / "tests" / "oracles" / "pdfa_checklist.py";
  const auto r = Exec(QStringLiteral("/usr/bin/python3"), {Q(script), Q(pdf)});
  return r.exitCode == 0 ? std::string("PASS") : r.out + r.err;
}

QStringList Attachments(const fs::path& pdf) {
  const auto r = Exec(QStringLiteral("pdfdetach"), {QStringLiteral("-list"), Q(pdf)});
  QStringList names;
  const QStringList lines = QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (int i = 1; i < lines.size(); ++i) names << lines[i].section(QStringLiteral(": "), 1);
  names.sort();
  return names;
}

int Pages(const fs::path& pdf) {
  const auto r = Exec(QStringLiteral("pdfinfo"), {Q(pdf)});
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromStdString(r.out));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The folder holds nothing but the files named (no output, no temporary file).
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Page 1 of both files drawn by pdftoppm at one size (grey): at most 1 %
// of the pixels differ by more than 32 levels.
::testing::AssertionResult DrawnAlike(const QString& a, const QString& b, const fs::path& dir) {
  std::vector<uint8_t> images[2];
  const QString files[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    const QString prefix = Q(dir / ("page" + std::to_string(i)));
    const auto r = Exec(QStringLiteral("pdftoppm"), {"-f", "1", "-l", "1", "-singlefile", "-gray", "-scale-to-x", "120",
                                                     "-scale-to-y", "170", files[i], prefix});
    if (r.exitCode != 0) return ::testing::AssertionFailure() << "pdftoppm: " << r.err;
    images[i] = orvotest::ReadFileBytes(prefix.toStdString() + ".pgm");
  }
  if (images[0].size() != images[1].size() || images[0].empty())
    return ::testing::AssertionFailure() << "sizes " << images[0].size() << " and " << images[1].size();
  size_t differ = 0;
  for (size_t k = 0; k < images[0].size(); ++k) differ += std::abs(int(images[0][k]) - int(images[1][k])) > 32;
  if (differ * 100 > images[0].size())
    return ::testing::AssertionFailure() << differ << " of " << images[0].size() << " bytes differ";
  return ::testing::AssertionSuccess();
}

std::string Convert(const QString& source, const fs::path& output, const QString& note, TPDFAResult* result = nullptr,
                    const TPDFSign& sign = {}) {
  try {
    CreatePDFA(source, Q(output), note, sign, result);
    return std::string();
  } catch (const EPDFAError& error) {
    return error.Message().toStdString();
  }
}

// --- Scans with a protocol and one more attachment -------------------------------------------------

struct TScanCase {
  const char* Name;
  const char* Source;
  const char* Intent;
  int PageCount;
};

void PrintTo(const TScanCase& c, std::ostream* os) { *os << c.Name; }

class PDFAScans : public ::testing::TestWithParam<TScanCase> {};

TEST_P(PDFAScans, ConvertedWithoutProtocolWithNote) {
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("pdfdetach");
  const TScanCase& c = GetParam();
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  TPDFAResult result;
  ASSERT_EQ(Convert(F(c.Source), out, F("note.txt"), &result), "");
  EXPECT_EQ(result.OutputIntent, QString::fromLatin1(c.Intent));
  EXPECT_EQ(Exec(QStringLiteral("qpdf"), {QStringLiteral("--check"), Q(out)}).exitCode, 0);
  EXPECT_EQ(Pages(out), c.PageCount);
  EXPECT_EQ(Attachments(out), (QStringList{"beilage.txt", "note.txt"}));
  // The note saved from the output is the note file, byte for byte.
  const fs::path saved = dir / "saved.txt";
  Exec(QStringLiteral("pdfdetach"), {QStringLiteral("-savefile"), QStringLiteral("note.txt"), QStringLiteral("-o"),
                                    Q(saved), Q(out)});
  EXPECT_EQ(orvotest::ReadFileBytes(saved), orvotest::ReadFileBytes(FixtureFolder() / "note.txt"));
  // The intent the conversion named, as GTS_PDFA1 with a profile of that kind.
  const std::string json = Exec(QStringLiteral("qpdf"), {QStringLiteral("--json"), Q(out)}).out;
  EXPECT_NE(json.find("\"/S\": \"/GTS_PDFA1\""), std::string::npos);
  // The note is an alternative representation associated with the catalog.
  EXPECT_NE(json.find("\"/AFRelationship\": \"/Alternative\""), std::string::npos);
  EXPECT_EQ(Checklist(out), "PASS");
  // Page 1 drawn like the source's.
  EXPECT_TRUE(DrawnAlike(Q(FixtureFolder() / c.Source), Q(out), dir.Path()));
}

INSTANTIATE_TEST_SUITE_P(, PDFAScans,
                         ::testing::Values(TScanCase{"grey", "grey_att.pdf", "gray.icc", 3},
                                           TScanCase{"colour", "colour_att.pdf", "sRGB.icc", 1},
                                           TScanCase{"cmyk", "cmyk_att.pdf", "ISOcoated_v2_bas.ICC", 1},
                                           TScanCase{"mono", "mono_att.pdf", "gray.icc", 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Annotations without appearances get the ones their builders draw: the
// output passes the checklist, each has a normal appearance, and the page
// looks as pdftoppm draws the source (poppler draws such annotations itself).
TEST(PDFAConversion, AnnotationsGetTheAppearancesTheirBuildersDraw) {
  ORVO_REQUIRE_TOOL("qpdf");
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  TPDFAResult result;
  ASSERT_EQ(Convert(F("drawn_appearances.pdf"), out, F("note.txt"), &result), "");
  EXPECT_EQ(result.OutputIntent, QStringLiteral("sRGB.icc")) << "the note and the border are RGB";
  EXPECT_EQ(Exec(QStringLiteral("qpdf"), {QStringLiteral("--check"), Q(out)}).exitCode, 0);
  EXPECT_EQ(Checklist(out), "PASS");
  const char* script = R"(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
for a in p.pages[0].Annots:
    n = a.get('/AP', {}).get('/N')
    print(str(a.Subtype), sorted(a.AP.keys()), isinstance(n, pikepdf.Stream) and len(n.read_bytes()) > 0)
)";
  const auto r = Exec(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), Q(out)});
  EXPECT_EQ(r.out, "/Square ['/N'] True\n/Text ['/N'] True\n/Ink ['/N'] True\n") << r.err;
  EXPECT_TRUE(DrawnAlike(F("drawn_appearances.pdf"), Q(out), dir.Path()));
}

// --- Refusals: a message, the abort line, and nothing written ----------------------------------------

TEST(PDFARefusals, MessagesAndNoFileLeft) {
  struct TCase {
    const char* Name;
    std::string Source;
    std::string Note;
    std::string Output;  // relative to the temporary folder
    TPDFSign Sign;
    QString Message;
  };
  TPDFSign store;
  store.UseWinCertStore = true;
  TPDFSign pfx;
  pfx.UsePFX = true;
  const std::vector<TCase> cases = {
      {"missing note", "grey_att.pdf", "missing.txt", "out.pdf", {}, "Error: Transverfile not found"},
      {"user password", "encrypted_user.pdf", "note.txt", "out.pdf", {}, "File is encrypted!"},
      {"not a PDF", "note.txt", "note.txt", "out.pdf", {},
       "PDF-Import fehlgeschlagen. Die Datei ist kein PDF-Dokument (kein PDF-Kopf)."},
      {"no pages", "zero_pages.pdf", "note.txt", "out.pdf", {}, "PDF-Import fehlgeschlagen. Das Dokument hat keine Seiten."},
      {"LZW data that do not decode", "lzw_broken.pdf", "note.txt", "out.pdf", {},
       "Value Error: Object 4 on page 1 cannot be decoded: the LZW data hold the invalid code"},
      {"a filter of no standard name", "filter_name.pdf", "note.txt", "out.pdf", {},
       "Value Error: Object 4 on page 1 cannot be decoded: its filter /Flatedecode is not one of PDF."},
      {"an invalid hexadecimal string", "hex_invalid.pdf", "note.txt", "out.pdf", {},
       "Value Error: Page 1: its content does not parse (a hexadecimal string holds a byte that is no hexadecimal "
       "digit)."},
      {"Identity-H codes without ToUnicode", "identity_h_bare.pdf", "note.txt", "out.pdf", {},
       "Font Error: The font AASGAA+ArialMT is not embedded and has no usable substitute: Its codes name glyphs of "
       "a font that is not installed, and no /ToUnicode names their characters"},
      {"an embedded program whose widths disagree", "widths_disagree.pdf", "note.txt", "out.pdf", {},
       "Value Error: The font AAAAAA+DejaVuSans (Object 7 on page 1) gives code 72 the width 500, its program the "
       "advance 752"},
      {"output folder missing", "grey_att.pdf", "note.txt", "missing/out.pdf", {},
       "Ausgabedatei konnte nicht geoeffnet werden: "},
      {"store signature without a store", "grey_att.pdf", "note.txt", "out.pdf", store,
       "CertOpenStore(CurrentUser\\MY)"},
      {"PFX signature asked for", "grey_att.pdf", "note.txt", "out.pdf", pfx, "File Sign Error!"},
      // The square and the note get the appearance their builders draw; the stamp has none.
      {"annotations without appearance", "no_appearance.pdf", "note.txt", "out.pdf", {},
       "Value Error: Annotation /Stamp on page 1 has no appearance stream. \r\n"},
      // Its program names a lost object, and no installed font has its glyphs.
      {"font program lost, no substitute", "lost_font.pdf", "note.txt", "out.pdf", {},
       "Font Error: The font QXKPZC+TrajanPro-Regular is not embedded and has no usable substitute"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const QString note = c.Note == "missing.txt" ? Q(dir / "missing.txt") : F(c.Note);
    // A HOME without a certificate store.
    TempDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.Path().string()));
    const std::string message = Convert(F(c.Source), dir / c.Output, note, nullptr, c.Sign);
    qputenv("HOME", oldHome);
    const QString text = QString::fromStdString(message);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Fehler: ") + c.Message)) << message;
    EXPECT_TRUE(text.endsWith(kAbort)) << message;
    EXPECT_TRUE(FilesIn(dir.Path()).empty()) << c.Name;
  }
}

TEST(PDFARefusals, ExistingOutputStaysWhenTheConversionFails) {
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  orvotest::WriteFileBytes(out, std::string("old"));
  TPDFSign sign;
  sign.UseWinCertStore = true;
  EXPECT_NE(Convert(F("grey_att.pdf"), out, F("note.txt"), nullptr, sign), "");
  EXPECT_EQ(orvotest::ReadFileBytes(out), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"out.pdf"}));
}

// An empty user password opens the file; the output is not encrypted.
TEST(PDFAConversion, EmptyUserPasswordOpens) {
  TempDir dir;
  ASSERT_EQ(Convert(F("encrypted_empty.pdf"), dir / "out.pdf", F("note.txt")), "");
  EXPECT_EQ(Checklist(dir / "out.pdf"), "PASS");
  EXPECT_EQ(Attachments(dir / "out.pdf"), (QStringList{"beilage.txt", "note.txt"}));
}

// What PDF/A forbids is removed or converted: JavaScript (open action and
// name tree), additional actions, a launch action, LZW data, Interpolate, a
// transfer function, hidden annotation flags and the down appearance.
TEST(PDFAConversion, ForbiddenFeaturesRemoved) {
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(Convert(F("hostile_features.pdf"), out, F("note.txt")), "");
  EXPECT_EQ(Checklist(out), "PASS");
  const std::string json = Exec(QStringLiteral("qpdf"), {QStringLiteral("--json"), Q(out)}).out;
  for (const char* gone : {"/JavaScript", "/Launch", "/LZWDecode", "/Interpolate", "\"/TR\"", "\"/AA\"", "\"/D\""})
    EXPECT_EQ(json.find(gone), std::string::npos) << gone;
  // The LZW content still draws: the page looks like the source's.
  EXPECT_TRUE(DrawnAlike(F("hostile_features.pdf"), Q(out), dir.Path()));
}

// Outputs changed to break one rule each fail the checklist with that rule
// (a scan with an image and attachments; a text page with embedded fonts).
TEST(PDFAChecklist, MutatedOutputsFail) {
  for (const char* source : {"colour_att.pdf", "text.pdf"}) {
    SCOPED_TRACE(source);
    TempDir dir;
    const fs::path out = dir / "out.pdf";
    ASSERT_EQ(Convert(F(source), out, F("note.txt")), "");
    ASSERT_EQ(Checklist(out), "PASS");
    const auto script = orvotest::SourceDir() / "tests" / "oracles" / "pdfa_mutate.py";
    const auto r = Exec(QStringLiteral("/usr/bin/python3"), {Q(script), Q(out), Q(dir / "mutated")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The check of the written output passes the output and refuses the
    // mutations that break what the conversion promises.
    QString problems;
    EXPECT_TRUE(PDFLibVerifyOutput(orvotest::ReadFileBytes(out), problems)) << problems.toStdString();
    const std::map<std::string, std::string> promised = {
        {"colour_no_intent", "Device colour is used, but the output has no output intent."},
        {"fonts_not_embedded", "The font Helvetica is not embedded."},
        {"annotations_no_appearance", "Annotation /Square on page 1 has no appearance stream."},
        {"annotations_hidden", "Annotation /Square on page 1 has the flags 2."},
        {"inline_duplicate_key", "An inline image names /Width twice."},
        {"metadata_part", "The metadata do not name PDF/A-3b (pdfaid:part 2, pdfaid:conformance B)."},
        {"metadata_removed", "The output has no metadata stream."},
        {"files_association", "is not associated with the document (AF)."},
        {"colour_cmyk_fill", "DeviceCMYK is used, but the output intent does not cover it."},
        {"streams_damaged", "cannot be decoded: the Flate data are damaged"},
        {"streams_filter_name", "cannot be decoded: its filter /Flatedecode is not one of PDF."},
        {"content_operator", "Page 1: its content does not parse (an operator is not one of PDF)."},
        {"content_hex", "a hexadecimal string holds a byte that is no hexadecimal digit"},
        {"content_odd_hex", "a hexadecimal string has an odd number of digits"},
        {"names_not_utf8", "the name /Cyan#C2 is no UTF-8 text."},
        {"annotations_zero_width", "Annotation /FileAttachment on page 1 has no appearance stream."},
        {"annotations_off_page", "on no page) has no appearance stream."},
        {"fonts_incomplete", "is not a complete font dictionary: it has no /Type"},
        {"fonts_zero_widths", "shows every code with the width 0."}};
    int count = 0, verified = 0, promisedHere = 0;
    for (const QString& line : QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      promisedHere += int(promised.count(line.section(QLatin1Char(' '), 1, 1).toStdString()));
    for (const QString& line : QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const QString rule = line.section(QLatin1Char(' '), 0, 0);
      const QString name = line.section(QLatin1Char(' '), 1, 1);
      const fs::path mutated = dir / "mutated" / (name.toStdString() + ".pdf");
      const std::string result = Checklist(mutated);
      EXPECT_NE(result.find("FAIL " + rule.toStdString() + ":"), std::string::npos)
          << name.toStdString() << ": " << result;
      ++count;
      if (auto found = promised.find(name.toStdString()); found != promised.end()) {
        EXPECT_FALSE(PDFLibVerifyOutput(orvotest::ReadFileBytes(mutated), problems)) << found->first;
        EXPECT_NE(problems.toStdString().find(found->second), std::string::npos) << problems.toStdString();
        ++verified;
      }
    }
    EXPECT_GE(count, 25);
    // Every promised mutation the source allows (the font ones need a font) is checked.
    EXPECT_EQ(verified, promisedHere);
    EXPECT_GE(verified, 15);
  }
}

// Fonts shown without a program get one (a subset whose advances are the
// dictionary's widths); DeviceCMYK on a page that needs an RGB intent is
// covered by the CMYK profile through the profile callback.
TEST(PDFAConversion, FontsEmbeddedAndCMYKCovered) {
  ORVO_REQUIRE_TOOL("pdffonts");
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  TPDFAResult result;
  ASSERT_EQ(Convert(F("text.pdf"), out, F("note.txt"), &result), "");
  EXPECT_EQ(result.OutputIntent, QStringLiteral("sRGB.icc"));
  EXPECT_EQ(Checklist(out), "PASS");
  const QStringList lines = QString::fromStdString(Exec(QStringLiteral("pdffonts"), {Q(out)}).out)
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4);
  for (int i = 2; i < lines.size(); ++i) {
    const QStringList cols = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(cols[cols.size() - 5], QStringLiteral("yes")) << lines[i].toStdString();
  }
  const std::string json = Exec(QStringLiteral("qpdf"), {QStringLiteral("--json"), Q(out)}).out;
  EXPECT_NE(json.find("\"/DefaultCMYK\""), std::string::npos);
  EXPECT_TRUE(DrawnAlike(F("text.pdf"), Q(out), dir.Path()));
}

// A form that does not ask for appearances, whose text field and check box
// have none: their fields' builders draw them (the check box with its on
// and off states), and the text field shows its value.
TEST(PDFAConversion, FormFieldsWithoutAppearancesDrawnByTheirBuilders) {
  ORVO_REQUIRE_TOOL("pdftotext");
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(Convert(F("form_no_appearance.pdf"), out, F("note.txt")), "");
  EXPECT_EQ(Checklist(out), "PASS");
  const auto text = Exec(QStringLiteral("pdftotext"), {Q(out), QStringLiteral("-")});
  EXPECT_NE(text.out.find("Formularwert 42"), std::string::npos) << text.out;
  const char* script = R"(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
for a in p.pages[0].Annots:
    n = a.AP.N
    print(str(a.FT), str(a.get('/AS', '-')), sorted(n.keys()) if isinstance(n, pikepdf.Dictionary) else 'stream')
)";
  const auto r = Exec(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), Q(out)});
  EXPECT_EQ(r.out, "/Tx - stream\n/Btn /Yes ['/Off', '/Yes']\n") << r.err;
}

// Fonts shown without a program get the installed font that has their
// glyphs: every font is embedded (pdffonts), the text reads as the source's
// (pdftotext) and the page draws like it. Japanese text needs an installed
// Japanese font (TrueType, or OpenType with CFF outlines, whose subset
// comes with a CMap of its own); without one the document is refused with
// the font's name.
TEST(PDFAConversion, FontsWithoutProgramsGetSubstitutes) {
  ORVO_REQUIRE_TOOL("pdffonts");
  ORVO_REQUIRE_TOOL("pdftotext");
  const bool japanese = !Exec(QStringLiteral("fc-list"), {QStringLiteral(":lang=ja")}).out.empty();
  struct TCase {
    const char* Source;
    const char* Text;
    bool Converts;
    bool DrawnAsSource = true;  // false: no reader draws the source's codes as its characters
  };
  const TCase cases[] = {{"arial.pdf", "Arial ohne Programm: Hallo Welt", true},
                         {"symbolic.pdf", "Symbolisch Calibri", true},
                         {"cjk.pdf", "\u65E5\u672C\u8A9E\u306E\u6587\u66F8", japanese},
                         // No widths and a name no reader has: the substitute's own advances.
                         {"times_no_widths.pdf", "Hello, world!", true},
                         // Identity-H codes of a font nobody has, named by ToUnicode.
                         {"identity_h.pdf", "Hello H", true, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    TempDir dir;
    const fs::path out = dir / "out.pdf";
    const std::string message = Convert(F(c.Source), out, F("note.txt"));
    if (!c.Converts) {
      EXPECT_NE(message.find("The font Ryumin-Light-90ms-RKSJ-H is not embedded"), std::string::npos) << message;
      EXPECT_TRUE(FilesIn(dir.Path()).empty());
      continue;
    }
    ASSERT_EQ(message, "");
    EXPECT_EQ(Checklist(out), "PASS");
    const QStringList lines = QString::fromStdString(Exec(QStringLiteral("pdffonts"), {Q(out)}).out)
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    for (int i = 2; i < lines.size(); ++i) {
      const QStringList cols = lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
      EXPECT_EQ(cols[cols.size() - 5], QStringLiteral("yes")) << lines[i].toStdString();
    }
    const auto text = Exec(QStringLiteral("pdftotext"), {Q(out), QStringLiteral("-")});
    EXPECT_EQ(QString::fromStdString(text.out).trimmed(), QString::fromUtf8(c.Text));
    // mutool reads the text too (it looks the text up by CID through the font's CMap).
    if (orvotest::HaveTool("mutool")) {
      const auto mu = Exec(QStringLiteral("mutool"), {"draw", "-q", "-F", "txt", "-o", "-", Q(out), "1"});
      EXPECT_EQ(QString::fromStdString(mu.out).trimmed(), QString::fromUtf8(c.Text));
    }
    EXPECT_EQ(Exec(QStringLiteral("qpdf"), {QStringLiteral("--check"), Q(out)}).exitCode, 0);
    if (c.DrawnAsSource) {
      EXPECT_TRUE(DrawnAlike(F(c.Source), Q(out), dir.Path()));
    }
  }
}

// Sources the output check would refuse as they are, made valid where the
// page looks as it did: no trailer (the metadata are written all the
// same), a hexadecimal string of an odd number of digits, a name that is
// no UTF-8 text (renamed in the resources and the content alike), a file
// attachment 0 wide without appearance, squiggly lines whose appearances
// are drawn in RGB (the intent is chosen after them), annotations PDF/A
// forbids still named by the structure tree and the form.
TEST(PDFAConversion, FaultySourcesComeOutValid) {
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("pdftotext");
  struct TCase {
    const char* Source;
    const char* Text;
    const char* Intent;
    bool Drawn;  // poppler draws the source
  };
  const TCase cases[] = {{"no_trailer.pdf", "Hello, world!", "", false},
                         {"hex_odd.pdf", "Hello", "", true},
                         {"name_not_utf8.pdf", "Hello, world!", "gray.icc", true},
                         {"zero_width_annotation.pdf", "Hello, world!", "", true},
                         {"squiggly.pdf", "Hello, world!", "sRGB.icc", true},
                         {"removed_annotations.pdf", "Hello, world!", "", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    TempDir dir;
    const fs::path out = dir / "out.pdf";
    TPDFAResult result;
    ASSERT_EQ(Convert(F(c.Source), out, F("note.txt"), &result), "");
    EXPECT_EQ(result.OutputIntent, QString::fromLatin1(c.Intent));
    EXPECT_EQ(Checklist(out), "PASS");
    EXPECT_EQ(Exec(QStringLiteral("qpdf"), {QStringLiteral("--check"), Q(out)}).exitCode, 0);
    const auto text = Exec(QStringLiteral("pdftotext"), {Q(out), QStringLiteral("-")});
    EXPECT_EQ(QString::fromStdString(text.out).trimmed(), QString::fromUtf8(c.Text));
    if (c.Drawn) {
      EXPECT_TRUE(DrawnAlike(F(c.Source), Q(out), dir.Path()));
    }
    if (std::string(c.Source) == "removed_annotations.pdf") {
      // Nothing names the annotations that went: no field, no object
      // reference of the structure tree, a null parent-tree entry.
      const auto names = Exec(QStringLiteral("/usr/bin/python3"),
                              {"-c", "import pikepdf,sys; p=pikepdf.open(sys.argv[1]); s=p.Root.StructTreeRoot; "
                                     "print(len(p.Root.AcroForm.Fields), len(p.pages[0].Annots), list(s.K.K), "
                                     "s.ParentTree.Nums[3] is None)",
                               Q(out)});
      EXPECT_EQ(names.out, "0 0 [0] True\n") << names.err;
    }
  }
}

// A signed source: its signature does not cover the output, so its field
// goes, but what the page showed of it is drawn into the page.
TEST(PDFAConversion, SignedSourceKeepsWhatItsSignatureShowed) {
  ORVO_REQUIRE_CORPUS("qpdf/qtest/digitally-signed.pdf");
  ORVO_REQUIRE_TOOL("pdfsig");
  ORVO_REQUIRE_TOOL("pdftotext");
  const QString source = Q(orvotest::CorpusDir() / "qpdf/qtest/digitally-signed.pdf");
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(Convert(source, out, F("note.txt")), "");
  EXPECT_EQ(Checklist(out), "PASS");
  const auto signatures = Exec(QStringLiteral("pdfsig"), {Q(out)});
  EXPECT_NE(signatures.out.find("does not contain any signatures"), std::string::npos) << signatures.out;
  // The appearance's text ("Digitally signed by John Doe ...") is page text now.
  const auto before = Exec(QStringLiteral("pdftotext"), {source, QStringLiteral("-")});
  const auto after = Exec(QStringLiteral("pdftotext"), {Q(out), QStringLiteral("-")});
  EXPECT_NE(before.out.find("Digitally signed"), std::string::npos);
  EXPECT_EQ(after.out, before.out);
  EXPECT_TRUE(DrawnAlike(source, Q(out), dir.Path()));
}

// Corpus files that show a fault: LZW data that do not decode are refused
// (nothing is written), abbreviated filter names are written in full.
TEST(PDFAConversion, CorpusFilesOfStreamFaults) {
  ORVO_REQUIRE_CORPUS("qpdf/qtest/broken-lzw.pdf");
  TempDir dir;
  const std::string refused =
      Convert(Q(orvotest::CorpusDir() / "qpdf/qtest/broken-lzw.pdf"), dir / "out.pdf", F("note.txt"));
  EXPECT_NE(refused.find("Value Error: Object 4 on page 1 cannot be decoded: the LZW data hold the invalid code"),
            std::string::npos)
      << refused;
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
  ASSERT_EQ(Convert(Q(orvotest::CorpusDir() / "qpdf/qtest/filter-abbreviation.pdf"), dir / "out.pdf", F("note.txt")),
            "");
  EXPECT_EQ(Checklist(dir / "out.pdf"), "PASS");
}

// What the file layer reads as qpdf and poppler do: a stray token inside a
// dictionary skipped (the font and the catalog keep the entries after it),
// an object without endobj ended at the next object once the
// cross-reference is rebuilt, a reference to an object the file does not
// hold read as null (not bound to an object the conversion adds).
TEST(PDFAConversion, DamagedFilesReadAsOtherReadersDo) {
  ORVO_REQUIRE_TOOL("pdftotext");
  for (const char* source : {"stray_token_font.pdf", "stray_token_catalog.pdf", "no_endobj.pdf"}) {
    SCOPED_TRACE(source);
    TempDir dir;
    const fs::path out = dir / "out.pdf";
    const std::string message = Convert(F(source), out, F("note.txt"));
    EXPECT_EQ(message, "");
    if (!message.empty()) continue;
    EXPECT_EQ(Checklist(out), "PASS");
    const auto text = Exec(QStringLiteral("pdftotext"), {Q(out), QStringLiteral("-")});
    EXPECT_EQ(QString::fromStdString(text.out).trimmed(), QStringLiteral("Hello, world!"));
  }
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(Convert(F("missing_object.pdf"), out, F("note.txt")), "");
  EXPECT_EQ(Checklist(out), "PASS");
  const auto font = Exec(QStringLiteral("/usr/bin/python3"),
                         {"-c", "import pikepdf,sys; p=pikepdf.open(sys.argv[1]); "
                                "print(repr(p.pages[0].Resources.get('/Font', {}).get('/F1')))",
                          Q(out)});
  EXPECT_EQ(font.out, "None\n") << font.err;
}

// PDF/A asks every annotation to be printed and none to be hidden: a square
// with Print clear and a large hidden one come out with the Print flag
// alone, and the page looks as before (the hidden one stays unseen).
TEST(PDFAConversion, AnnotationFlagsConformAndHiddenStaysUnseen) {
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(Convert(F("flags.pdf"), out, F("note.txt")), "");
  EXPECT_EQ(Checklist(out), "PASS");
  const auto r = Exec(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys, pikepdf\n"
                                      "p = pikepdf.open(sys.argv[1])\n"
                                      "print([int(a.F) for a in p.pages[0].Annots])"),
                       Q(out)});
  EXPECT_EQ(r.out, "[4, 4]\n") << r.err;
  EXPECT_TRUE(DrawnAlike(F("flags.pdf"), Q(out), dir.Path()));
}

// An inline image that names /W and /Width, /BPC and /BitsPerComponent is
// written with one entry per key, the full names' values kept (as readers
// take them): it draws like its source.
TEST(PDFAConversion, InlineImageKeysWrittenOnce) {
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(Convert(F("inline_keys.pdf"), out, F("note.txt")), "");
  EXPECT_EQ(Checklist(out), "PASS");
  EXPECT_NE(Checklist(FixtureFolder() / "inline_keys.pdf").find("FAIL inline:"), std::string::npos);
  const auto r = Exec(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"),
                       QStringLiteral("import sys, pikepdf\n"
                                      "p = pikepdf.open(sys.argv[1])\n"
                                      "d = p.pages[0].Contents.read_bytes()\n"
                                      "i = d.find(b'BI')\n"
                                      "print(' '.join(d[i:d.find(b'ID', i)].decode().split()))"),
                       Q(out)});
  EXPECT_EQ(r.out, "BI /Width 10 /H 10 /BitsPerComponent 4 /CS /G\n") << r.err;
  EXPECT_TRUE(DrawnAlike(F("inline_keys.pdf"), Q(out), dir.Path()));
}

// --- The library layer ------------------------------------------------------------------------------

struct TErrors {
  QStringList Messages;
};

int RecordError(void* data, int32_t, const QString& message, uint32_t) {
  static_cast<TErrors*>(data)->Messages << message;
  return 0;
}

int ThrowingError(void*, int32_t, const QString&, uint32_t) { throw std::runtime_error("from the callback"); }

TEST(PDFLibrary, EmbeddedFilesByHandle) {
  TPDFLibraryPtr pdf = PDFLibraryCreate();
  TErrors errors;
  pdfSetOnErrorProc(pdf.get(), &errors, &RecordError);
  ASSERT_TRUE(pdfCreateNewPDFW(pdf.get(), QString()));
  ASSERT_EQ(pdfOpenImportFileW(pdf.get(), F("cmyk_att.pdf"), ptOpen, QString()), 0);
  ASSERT_EQ(pdfImportPDFFile(pdf.get(), 1, 1.0, 1.0), 1);
  ASSERT_EQ(pdfGetEmbeddedFileCount(pdf.get()), 2);
  // Exact lookup by key or file name; the walk compares ignoring case.
  EXPECT_EQ(pdfFindEmbeddedFileW(pdf.get(), QStringLiteral("scan.xml")), -1);
  const int32_t byName = pdfFindEmbeddedFileW(pdf.get(), QStringLiteral("Scan.Xml"));
  ASSERT_GE(byName, 0);
  TPDFFileSpec spec;
  ASSERT_TRUE(pdfGetEmbeddedFile(pdf.get(), byName, spec, true));
  EXPECT_EQ(spec.Name, QStringLiteral("Protokoll"));
  EXPECT_EQ(spec.FileName, QStringLiteral("Scan.Xml"));
  QFile protocol(F("protocol.xml"));
  ASSERT_TRUE(protocol.open(QIODevice::ReadOnly));
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(spec.Buffer.data()), qsizetype(spec.Buffer.size())),
            protocol.readAll());
  // Deleting a handle keeps the ones below it.
  TPDFFileSpec first;
  ASSERT_TRUE(pdfGetEmbeddedFile(pdf.get(), 0, first, false));
  ASSERT_TRUE(pdfDeleteEmbeddedFile(pdf.get(), 1));
  EXPECT_EQ(pdfGetEmbeddedFileCount(pdf.get()), 1);
  TPDFFileSpec again;
  ASSERT_TRUE(pdfGetEmbeddedFile(pdf.get(), 0, again, false));
  EXPECT_EQ(again.Name, first.Name);
  // A bad handle fails through the error procedure.
  EXPECT_FALSE(pdfGetEmbeddedFile(pdf.get(), 5, spec, false));
  EXPECT_FALSE(pdfDeleteEmbeddedFile(pdf.get(), -1));
  EXPECT_EQ(errors.Messages.size(), 2);
  // Freed twice; a call after freeing fails cleanly.
  EXPECT_TRUE(pdfFreePDF(pdf.get()));
  EXPECT_TRUE(pdfFreePDF(pdf.get()));
  EXPECT_FALSE(pdfHaveOpenDoc(pdf.get()));
  EXPECT_EQ(pdfGetEmbeddedFileCount(pdf.get()), 0);
  EXPECT_FALSE(pdfCloseFile(pdf.get()));
}

TEST(PDFLibrary, ThrowingErrorProcedureStaysInside) {
  TPDFLibraryPtr pdf = PDFLibraryCreate();
  pdfSetOnErrorProc(pdf.get(), nullptr, &ThrowingError);
  ASSERT_TRUE(pdfCreateNewPDFW(pdf.get(), QString()));
  EXPECT_EQ(pdfOpenImportFileW(pdf.get(), F("note.txt"), ptOpen, QString()), PDFLibNoPDFHeader);
  EXPECT_EQ(pdfOpenImportFileW(pdf.get(), F("encrypted_user.pdf"), ptOpen, QString()), PDFLibWrongPassword);
  // The right password opens it.
  EXPECT_EQ(pdfOpenImportFileW(pdf.get(), F("encrypted_user.pdf"), ptOpen, QStringLiteral("user")), 0);
  EXPECT_FALSE(pdfCloseFile(pdf.get()));
}

// A closing call that fails leaves neither the output nor its temporary file.
TEST(PDFLibrary, FreeDiscardsAnOpenOutput) {
  TempDir dir;
  TPDFLibraryPtr pdf = PDFLibraryCreate();
  ASSERT_TRUE(pdfCreateNewPDFW(pdf.get(), QString()));
  ASSERT_EQ(pdfOpenImportFileW(pdf.get(), F("grey_att.pdf"), ptOpen, QString()), 0);
  ASSERT_EQ(pdfImportPDFFile(pdf.get(), 1, 1.0, 1.0), 3);
  ASSERT_TRUE(pdfOpenOutputFileW(pdf.get(), Q(dir / "out.pdf")));
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
  pdfFreePDF(pdf.get());
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

// The output never goes through a symbolic link and replaces a file only
// when asked to: a link at the name (to a file, to nothing), a folder there,
// or, in ofNewFile, a file there refuses the output when it is opened; one
// put there while it is written refuses it when it would take the name,
// signed or not. Every refusal leaves the link's target, the file there and
// the folder as they were (no temporary file); in ofReplaceFile a file
// there is replaced and keeps its permissions.
TEST(PDFLibrary, OutputsNeverFollowLinks) {
  SIGNING_REQUIRE_PKI();
  enum TEntry { eNone, eFile, eLink, eDanglingLink, eFolder };
  struct TCase {
    const char* Name;
    TEntry Before;  // at the name when the output is opened
    TEntry During;  // put there after it was opened
    TOutputFileMode Mode;
    bool Signed;
    bool Written;
    QString Message;  // the library's reason; empty when written
  };
  const TCase cases[] = {
      {"nothing there", eNone, eNone, ofNewFile, false, true, {}},
      {"a file, new only", eFile, eNone, ofNewFile, false, false, sPDFLibOutputExists()},
      {"a file, replaced", eFile, eNone, ofReplaceFile, false, true, {}},
      {"a link to a file", eLink, eNone, ofReplaceFile, false, false, sPDFLibOutputIsLink()},
      {"a link to nothing", eDanglingLink, eNone, ofNewFile, false, false, sPDFLibOutputIsLink()},
      {"a folder", eFolder, eNone, ofReplaceFile, false, false, sPDFLibOutputNotAFile()},
      {"a link put there, new only", eNone, eLink, ofNewFile, false, false, sPDFLibOutputIsLink()},
      {"a link put there, replacing", eNone, eLink, ofReplaceFile, true, false, sPDFLibOutputIsLink()},
      {"a link to nothing put there, signed", eNone, eDanglingLink, ofNewFile, true, false, sPDFLibOutputIsLink()},
      {"a file put there, new only", eNone, eFile, ofNewFile, true, false, sPDFLibOutputExists()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir, elsewhere;
    const fs::path out = dir / "out.pdf", victim = elsewhere / "victim.txt";
    orvotest::WriteFileBytes(victim, std::string("victim"));
    const auto place = [&](TEntry entry) {
      switch (entry) {
        case eNone: break;
        case eFile:
          orvotest::WriteFileBytes(out, std::string("earlier"));
          fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
          break;
        case eLink: fs::create_symlink(victim, out); break;
        case eDanglingLink: fs::create_symlink(elsewhere / "new.pdf", out); break;
        case eFolder: fs::create_directory(out); break;
      }
    };
    TPDFLibraryPtr pdf = PDFLibraryCreate();
    TErrors errors;
    pdfSetOnErrorProc(pdf.get(), &errors, &RecordError);
    ASSERT_TRUE(pdfCreateNewPDFW(pdf.get(), QString()));
    ASSERT_EQ(pdfOpenImportFileW(pdf.get(), F("grey_att.pdf"), ptOpen, QString()), 0);
    ASSERT_EQ(pdfImportPDFFile(pdf.get(), 1, 1.0, 1.0), 3);
    place(c.Before);
    bool written = pdfOpenOutputFileW(pdf.get(), Q(out), c.Mode);
    if (written) {
      place(c.During);
      written = c.Signed ? pdfCloseAndSignFile(pdf.get(), Q(signingtest::PKI().RsaPfx),
                                               QString::fromStdString(signingtest::PKI().Password),
                                               QStringLiteral("Transfervermerk"), QStringLiteral("Ort"))
                         : pdfCloseFile(pdf.get());
    }
    pdfFreePDF(pdf.get());
    EXPECT_EQ(written, c.Written) << errors.Messages.join("|").toStdString();
    EXPECT_EQ(errors.Messages, c.Message.isEmpty() ? QStringList() : QStringList{c.Message});
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"out.pdf"}));
    EXPECT_EQ(FilesIn(elsewhere.Path()), (std::vector<std::string>{"victim.txt"}));
    EXPECT_EQ(orvotest::ReadFileBytes(victim).size(), 6u);
    const TEntry there = c.Before != eNone ? c.Before : c.During;
    if (c.Written) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
      EXPECT_EQ(orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), Q(out)}).exitCode, 0);
      if (there == eFile) {
        EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
      }
    } else if (there == eFile) {
      EXPECT_EQ(orvotest::ReadFileBytes(out).size(), 7u);
    } else if (there == eLink || there == eDanglingLink) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out)));
    }
  }
}

// Opening an output removes what runs ended before they cleaned up left in
// its folder, and nothing else: this user's plain files named like the
// output's temporary file (or the signing file of earlier versions), older
// than this run and locked by no one.
TEST(PDFLibrary, LeftoversOfEarlierRunsAreRemoved) {
  TempDir dir, elsewhere;
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct TFile {
    const char* Name;
    bool Removed;
  };
  const TFile files[] = {
      {".scan.pdf.AbCdEf.sign", true},   {".scan.pdf.a1B2c3.part", true},  {".other name.pdf.QwErTy.sign", true},
      {".scan.pdf.AbCdE.sign", false},   {"scan.pdf.AbCdEf.sign", false},  {".scan.pdf.AbCdEf.sign.bak", false},
      {"..AbCdEf.sign", false},          {".scan.pdf.Ab-dEf.sign", false}, {".scan.pdf.AbCdEf.tmp", false},
      {"scan.pdf", false},
  };
  for (const TFile& f : files) {
    orvotest::WriteFileBytes(dir / f.Name, std::string("leftover"));
    fs::last_write_time(dir / f.Name, hourAgo);
  }
  // Newer than this run.
  orvotest::WriteFileBytes(dir / ".fresh.pdf.AbCdEf.sign", std::string("x"));
  fs::last_write_time(dir / ".fresh.pdf.AbCdEf.sign", fs::file_time_type::clock::now() + std::chrono::hours(1));
  // In use by a run still writing it.
  orvotest::WriteFileBytes(dir / ".busy.pdf.AbCdEf.part", std::string("x"));
  fs::last_write_time(dir / ".busy.pdf.AbCdEf.part", hourAgo);
  const int busy = ::open((dir / ".busy.pdf.AbCdEf.part").c_str(), O_RDONLY);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(::flock(busy, LOCK_EX), 0);
  // A link and a folder of that pattern.
  orvotest::WriteFileBytes(elsewhere / "victim.txt", std::string("victim"));
  fs::create_symlink(elsewhere / "victim.txt", dir / ".link.pdf.AbCdEf.sign");
  fs::create_directory(dir / ".folder.pdf.AbCdEf.sign");
  // Someone else's (only root can make one here).
  const bool foreign = ::geteuid() == 0;
  if (foreign) {
    orvotest::WriteFileBytes(dir / ".theirs.pdf.AbCdEf.sign", std::string("x"));
    fs::last_write_time(dir / ".theirs.pdf.AbCdEf.sign", hourAgo);
    ASSERT_EQ(::chown((dir / ".theirs.pdf.AbCdEf.sign").c_str(), 65534, 65534), 0);
  }

  TPDFLibraryPtr pdf = PDFLibraryCreate();
  ASSERT_TRUE(pdfCreateNewPDFW(pdf.get(), QString()));
  ASSERT_EQ(pdfOpenImportFileW(pdf.get(), F("grey_att.pdf"), ptOpen, QString()), 0);
  ASSERT_EQ(pdfImportPDFFile(pdf.get(), 1, 1.0, 1.0), 3);
  ASSERT_TRUE(pdfOpenOutputFileW(pdf.get(), Q(dir / "out.pdf"), ofNewFile));
  ::close(busy);
  for (const TFile& f : files) EXPECT_EQ(fs::exists(dir / f.Name), !f.Removed) << f.Name;
  for (const char* kept : {".fresh.pdf.AbCdEf.sign", ".busy.pdf.AbCdEf.part", ".folder.pdf.AbCdEf.sign"})
    EXPECT_TRUE(fs::exists(dir / kept)) << kept;
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / ".link.pdf.AbCdEf.sign")));
  EXPECT_EQ(orvotest::ReadFileBytes(elsewhere / "victim.txt").size(), 6u);
  if (foreign) {
    EXPECT_TRUE(fs::exists(dir / ".theirs.pdf.AbCdEf.sign"));
  }
  // The output's own temporary file stays while it is written, and goes with it.
  EXPECT_TRUE(pdfCloseFile(pdf.get()));
  std::vector<std::string> left;
  for (const std::string& name : FilesIn(dir.Path()))
    if (name.ends_with(".part") && name.starts_with(".out.pdf.")) left.push_back(name);
  EXPECT_TRUE(left.empty());
}

// The closing call reads the converted output back: left without the
// output intent the conversion asked for, the grey scan is refused with the
// reason and nothing is written; with it, the file is written.
TEST(PDFLibrary, ConvertedOutputBreakingARuleIsNotWritten) {
  for (const bool withIntent : {false, true}) {
    SCOPED_TRACE(withIntent ? "with the intent" : "without the intent");
    TempDir dir;
    TPDFLibraryPtr pdf = PDFLibraryCreate();
    TErrors errors;
    pdfSetOnErrorProc(pdf.get(), &errors, &RecordError);
    ASSERT_TRUE(pdfCreateNewPDFW(pdf.get(), QString()));
    ASSERT_EQ(pdfOpenImportFileW(pdf.get(), F("grey_att.pdf"), ptOpen, QString()), 0);
    ASSERT_EQ(pdfImportPDFFile(pdf.get(), 1, 1.0, 1.0), 3);
    pdfCloseImportFile(pdf.get());
    ASSERT_EQ(pdfCheckConformance(pdf.get(), ctPDFA_3b, PDFAConformanceOptions(ctPDFA_3b), nullptr, nullptr, nullptr), 3);
    if (withIntent) {
      ASSERT_GE(pdfAddOutputIntentW(pdf.get(), QDir(PDFAICCFolder()).filePath(QStringLiteral("gray.icc"))), 0);
    }
    ASSERT_TRUE(pdfOpenOutputFileW(pdf.get(), Q(dir / "out.pdf")));
    EXPECT_EQ(pdfCloseFile(pdf.get()), withIntent);
    if (withIntent) {
      EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"out.pdf"}));
      EXPECT_EQ(Checklist(dir / "out.pdf"), "PASS");
    } else {
      EXPECT_EQ(errors.Messages, QStringList{"Device colour is used, but the output has no output intent."});
      EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
    pdfFreePDF(pdf.get());
  }
}

// Inline image dictionaries come out with one entry per key, the full
// name's value where both names are given, the first where one name is
// given twice, no interpolation; everything else byte for byte.
TEST(PDFLibContent, InlineImageDictionariesWithOneEntryPerKey) {
  struct TCase {
    const char* Name;
    std::string In, Out;  // Out empty: unchanged
  };
  const std::string data = "ID \x01\x02EI\x03 EI\nQ";
  const TCase cases[] = {
      {"abbreviation and full name", "q BI /W 20 /Width 10 /H 1 /BPC 8 /BitsPerComponent 4 /CS /G " + data,
       "q BI /Width 10 /H 1 /BitsPerComponent 4 /CS /G\n" + data},
      {"full name first", "BI /Width 3 /W 9 /H 1 /CS /RGB /BPC 8 " + data, "BI /Width 3 /H 1 /CS /RGB /BPC 8\n" + data},
      {"one name twice", "BI /H 2 /H 5 /W 1 /BPC 8 /CS /G " + data, "BI /H 2 /W 1 /BPC 8 /CS /G\n" + data},
      {"interpolation", "BI /W 1 /H 1 /BPC 8 /CS /G /I true " + data, "BI /W 1 /H 1 /BPC 8 /CS /G\n" + data},
      {"arrays, strings and dictionaries as values",
       "BI /W 1 /H 1 /CS [/Indexed /RGB 1 (a\\)/W) ] /DP << /K -1 /W 2 >> /Decode [1 0] /D [0 1] /BPC 8 " + data,
       "BI /W 1 /H 1 /CS [/Indexed /RGB 1 (a\\)/W) ] /DP << /K -1 /W 2 >> /Decode [1 0] /BPC 8\n" + data},
      {"single keys stay as written", "BI /W 1 /H 1 /BPC 8 /CS /G " + data, ""},
      {"a string that only looks like an image", "(BI /W 1 /W 2 ID x EI) Tj", ""},
      {"two images, the second changed",
       "BI /W 1 /H 1 /BPC 8 /CS /G " + data + " BI /W 1 /Width 2 /H 1 /BPC 8 /CS /G " + data,
       "BI /W 1 /H 1 /BPC 8 /CS /G " + data + " BI /Width 2 /H 1 /BPC 8 /CS /G\n" + data},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes(c.In.begin(), c.In.end());
    EXPECT_EQ(PDFLibRewriteInlineImages(bytes), !c.Out.empty());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.Out.empty() ? c.In : c.Out);
  }
}

// Content the output check refuses, repaired where readers draw the same:
// an operator PDF does not have goes with its operands, an odd last
// hexadecimal digit gets its 0, names that are no UTF-8 text (or hold a
// stray "#") are written as UTF-8 the way object names are; what cannot be
// repaired stays as it is, with the reason.
TEST(PDFLibContent, RepairsWhatReadersDrawTheSame) {
  struct TCase {
    const char* Name;
    std::string In;
    std::string Out;       // repaired; empty: not repaired
    std::string Problems;  // what stays, joined by "; "
  };
  const TCase cases[] = {
      {"unknown operator", "q 1 0 0 1 5 5 cm 7 (x) foo Q", "q\n1 0 0 1 5 5 cm\nQ\n", ""},
      {"odd hexadecimal string", "BT <48656C6C6F2> Tj ET", "BT\n<48656C6C6F20> Tj\nET\n", ""},
      {"name of Latin-1 bytes", "/Cyan#C2 cs 1 scn", "/Cyan#C3#82 cs\n1 scn\n", ""},
      {"name with a stray #", "/Im# Do", "/Im#23 Do\n", ""},
      {"valid content", "q 0 0 10 10 re f Q", "", ""},
      {"invalid hexadecimal string", "BT <4G> Tj ET", "",
       "a hexadecimal string holds a byte that is no hexadecimal digit"},
      {"string not closed", "BT (abc Tj ET", "", "a string is not closed"},
      {"array not closed", "[1 2 re", "", "an array or dictionary is not closed or not opened"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> bytes(c.In.begin(), c.In.end());
    QStringList problems;
    EXPECT_EQ(PDFLibRepairContent(bytes, problems), !c.Out.empty());
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.Out.empty() ? c.In : c.Out);
    EXPECT_EQ(problems.join(QStringLiteral("; ")).toStdString(), c.Problems);
    if (!c.Out.empty()) {
      EXPECT_TRUE(PDFLibContentProblems(bytes).isEmpty()) << "the repair parses";
    }
  }
  // Object names are renamed as content names are.
  EXPECT_EQ(PDFLibUtf8Name("Cyan\xC2"), "Cyan\xC3\x82");
  EXPECT_EQ(PDFLibUtf8Name("Gr\xC3\xBCn"), "Gr\xC3\xBCn");
}

TEST(PDFAFontStyle, ReplacementStyle) {
  struct TCase {
    int32_t Style, Expected;
  };
  const TCase cases[] = {
      {int32_t(0x19000000), int32_t(0x19000000)},         // 400 stays 400
      {int32_t(0x2BC00000 | 1), int32_t(0x2BC00000 | 1)},  // weight 700 italic kept
      {int32_t(0x1F400000), int32_t(0x1F400000)},         // 500 kept
      {int32_t(0x12C00000 | 0x1F), int32_t(0x19000000 | 0xF)},  // 300: low four flags, weight 400
      {0x0000000D, int32_t(0x1900000D)},
  };
  for (const TCase& c : cases) EXPECT_EQ(PDFAReplacementFontStyle(c.Style), c.Expected) << std::hex << c.Style;
  EXPECT_EQ(PDFAConformanceOptions(3), 0x02D0EF7Fu);
  EXPECT_EQ(PDFAConformanceOptions(0), 0x30FFFFu + 0x800000u + 0x2000000u);
  EXPECT_EQ(PDFAConformanceOptions(18), 0x50EFFFu + 0x2800000u);
  EXPECT_EQ(PDFAImportFlags(1), 0x8FFFFFFEu);
  EXPECT_EQ(PDFAImportFlags2(1), 0x16u);
  EXPECT_EQ(PDFAImportFlags(3), 0x9FFFFFFEu);
  EXPECT_EQ(PDFAImportFlags2(3), 0x14u);
}

// --- The scan protocol ------------------------------------------------------------------------------

TEST(ScanProtocolExtraction, ProbeAgainstQpdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  struct TCase {
    const char* File;
    const char* Key;  // for qpdf --show-attachment
  };
  for (const TCase& c : {TCase{"grey_att.pdf", "SCAN.XML"}, TCase{"colour_att.pdf", "tarnovel.scan.xml"},
                         TCase{"cmyk_att.pdf", "Protokoll"}, TCase{"exact_protocol.pdf", "scan.xml"}}) {
    SCOPED_TRACE(c.File);
    const auto probe = Exec(Probe(), {QStringLiteral("scanprotocol"), F(c.File)});
    const auto qpdf = Exec(QStringLiteral("qpdf"), {QStringLiteral("--show-attachment=") + c.Key, F(c.File)});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.out, qpdf.out);
    EXPECT_FALSE(probe.out.empty());
  }
  const auto none = Exec(Probe(), {QStringLiteral("scanprotocol"), F("no_protocol.pdf")});
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_TRUE(none.out.empty());
}

TEST(ScanProtocolExtraction, BadSizesUnderAMemoryLimit) {
  // The memory limit cannot hold an address-sanitized process.
#if defined(__SANITIZE_ADDRESS__)
  const QString limit;
#else
  const QString limit = QStringLiteral("ulimit -v 1000000; ");
#endif
  for (const char* file : {"empty_protocol.pdf", "bomb_protocol.pdf", "big_protocol.pdf"}) {
    SCOPED_TRACE(file);
    const auto r = Exec(QStringLiteral("bash"),
                       {QStringLiteral("-c"), limit + QStringLiteral("exec \"$0\" scanprotocol \"$1\""), Probe(), F(file)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty());
    EXPECT_EQ(r.err, "Ungueltige Groesse des Scanprotokolls.\n");
  }
  const auto unreadable = Exec(Probe(), {QStringLiteral("scanprotocol"), F("encrypted_user.pdf")});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_EQ(unreadable.err, "PDF kann nicht gelesen werden.\n");
}

TEST(ScanProtocolExtraction, WritesTheXmlFile) {
  TempDir dir;
  EXPECT_TRUE(ExtractEmbeddedScanProtocol(F("cmyk_att.pdf"), Q(dir / "p.xml")));
  EXPECT_EQ(orvotest::ReadFileBytes(dir / "p.xml"), orvotest::ReadFileBytes(FixtureFolder() / "protocol.xml"));
  EXPECT_FALSE(ExtractEmbeddedScanProtocol(F("no_protocol.pdf"), Q(dir / "q.xml")));
  EXPECT_FALSE(fs::exists(dir / "q.xml"));
  // A file with a user password: read with the password the viewer was given.
  EXPECT_THROW(ReadEmbeddedScanProtocol(F("encrypted_user.pdf")), EScanProtocolError);
  EXPECT_FALSE(ReadEmbeddedScanProtocol(F("encrypted_user.pdf"), QStringLiteral("user")).has_value());
}

// --- The probe ----------------------------------------------------------------------------------------

TEST(PDFAProbe, IntentLineAndRefusal) {
  TempDir dir;
  const auto ok = Exec(Probe(), {QStringLiteral("pdfa"), F("cmyk_att.pdf"), Q(dir / "out.pdf"),
                                QStringLiteral("--note=") + F("note.txt")});
  EXPECT_EQ(ok.exitCode, 0) << ok.err;
  EXPECT_EQ(ok.out.substr(0, ok.out.find('\n')), "intent: ISOcoated_v2_bas.ICC");
  const auto missing = Exec(Probe(), {QStringLiteral("pdfa"), F("grey_att.pdf"), Q(dir / "none.pdf")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "Fehler: Error: Transverfile not found\r\nAbbruch, das Dokument wurde nicht gespeichert!\n");
  EXPECT_FALSE(fs::exists(dir / "none.pdf"));
}

}  // namespace

int main(int argc, char** argv) {
  // The time-stamp client waits for its reply in a local event loop.
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  orvo::pdflib::PDFLibraryRegister();
  return RUN_ALL_TESTS();
}

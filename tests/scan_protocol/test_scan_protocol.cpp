// Reader of the embedded scan protocol: one valid protocol, a table of its
// mutations (every check with its message), report texts and the helpers.

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <cctype>
#include <string>
#include <vector>

#include "app/scan_protocol.h"
#include "tests/scan_protocol/qt_print.h"
#include "tests/support/test_support.h"

namespace {

using orvo::EScanProtocolError;
using orvo::TTarnovelProtocol;

// Two scan runs, six captured pages (one blank, one left out), five PDF pages
// of which one was not scanned; image IDs spelled in different letter case and
// with blanks; processing recorded on a scan page and on an output page.
const char* const kBaseProtocol = R"(<?xml version="1.0" encoding="UTF-8"?>
<TarnovelScanprotokoll Version="1" DocumentID="SESSION-42" OutputPages="5">
  <Attributes>
    <Attribute IndexName="Tarvl-Scanner"><Value>Fujitsu fi-7160</Value></Attribute>
    <Attribute IndexName="Tarvl-Scanzeitpunkt"><Value>2026-01-15T08:00:00Z</Value></Attribute>
  </Attributes>
  <ScanRuns>
    <ScanRun ID="run-1" CapturedPages="4" BlankPagesRemoved="1">
      <Page ImageID="img-1" Status="ImPDF" PDFPage="1"/>
      <Page ImageID="img-2" Status="LeerseiteEntfernt"/>
      <Page ImageID="img-3" Status="ImPDF" PDFPage="2"><Processing Deskew="1"/></Page>
      <Page ImageID="img-4" Status="NichtImPDF"/>
    </ScanRun>
    <ScanRun ID="run-2" CapturedPages="2" BlankPagesRemoved="0">
      <Page ImageID="img-5" Status="ImPDF" PDFPage="4"/>
      <Page ImageID="img-6" Status="ImPDF" PDFPage="5"/>
    </ScanRun>
  </ScanRuns>
  <OutputPages>
    <Page PDFPage="1" Status="GescannteSeite" ImageID="img-1"/>
    <Page PDFPage="2" Status="GescannteSeite" ImageID="IMG-3"/>
    <Page PDFPage="3" Status="KeineScanherkunft"/>
    <Page PDFPage="4" Status="GescannteSeite" ImageID=" img-5 "><Processing/></Page>
    <Page PDFPage="5" Status="GescannteSeite" ImageID="img-6"/>
  </OutputPages>
</TarnovelScanprotokoll>
)";

// The text with one edit; the edited text must occur exactly once, unless
// every occurrence is to change.
std::string Replaced(std::string text, const std::string& from, const std::string& to,
                     bool every = false) {
  size_t at = text.find(from);
  // The second search starts one character after the first hit, so a text that occurs twice is
  // refused as ambiguous. "OutputPages>" stands in both the start and the end tag, for instance,
  // and its row therefore has to set Every.
  if (at == std::string::npos || (!every && text.find(from, at + 1) != std::string::npos)) {
    // ADD_FAILURE records the failure and goes on; an ASSERT macro cannot be used here because it
    // returns without a value. The caller gets the unedited text back.
    ADD_FAILURE() << "fixture edit does not match exactly once: " << from;
    return text;
  }
  while (at != std::string::npos) {
    text.replace(at, from.size(), to);
    // The search resumes behind the inserted text. Starting again at the same place would never
    // end if the replacement contained the text it replaces.
    at = every ? text.find(from, at + to.size()) : std::string::npos;
  }
  return text;
}

// The message of the error that reading raises; empty when it reads.
std::string LoadError(const std::string& xml) {
  TTarnovelProtocol protocol;
  try {
    // Only EScanProtocolError is turned into a message. Another exception type leaves this
    // function and fails the calling test, so it cannot pass for an ordinary refusal.
    protocol.LoadFromBytes(QByteArray::fromStdString(xml));
  } catch (const EScanProtocolError& e) {
    return e.Message().toStdString();
  }
  return {};
}

// xmllint as the outside judge that a fixture is well-formed XML.
bool WellFormed(const std::string& xml) {
  // The document goes to xmllint through standard input, which "-" selects; --noout keeps it from
  // echoing the parsed tree. Without a validation option the exit code speaks of syntax, not of
  // the protocol's own rules.
  const orvotest::ProcessResult r = orvotest::Run(
      QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("-")}, xml);
  return r.exitCode == 0;
}

// One row of the mutation table: Replaced applies the edit to the base protocol, and LoadError
// must then give back Message as a whole, not merely as a prefix.
struct TMutation {
  // Also becomes the test name, with other characters than letters and digits turned into
  // underscores. Two names must still differ after that, since GoogleTest refuses duplicates.
  const char* Name;
  const char* From;  // a text that occurs exactly once in the base protocol
  const char* To;
  const char* Message;
  bool Every = false;  // edit every occurrence of From
};

// Many edits include a neighbouring attribute or tag end to hit one place: ImageID="img-6"/> is
// found on the output page, ImageID="img-6" Status="ImPDF" on the scan page. The numbers are
// chosen to reach one particular check. In the first run 5 captured pages with 1 blank are
// plausible, so the difference from the 4 listed pages is what gets reported; in the second run 3
// blanks among 2 captured pages already fail as invalid counts.
const TMutation kMutations[] = {
    {"other root", "TarnovelScanprotokoll", "Scanprotokoll", "Unbekanntes Tarnovel-Scanprotokoll.",
     true},
    {"version 2", "Version=\"1\"", "Version=\"2\"", "Unbekanntes Tarnovel-Scanprotokoll."},
    {"no version", "Version=\"1\" ", "", "Unbekanntes Tarnovel-Scanprotokoll."},
    {"empty document id", "DocumentID=\"SESSION-42\"", "DocumentID=\"\"",
     "Die DocumentID fehlt im Scanprotokoll."},
    {"no document id", "DocumentID=\"SESSION-42\"", "", "Die DocumentID fehlt im Scanprotokoll."},
    {"run without id", "ID=\"run-2\"", "Kennung=\"run-2\"",
     "Fehlende oder doppelte ID eines Scandurchlaufs."},
    {"blank run id", "ID=\"run-2\"", "ID=\"  \"",
     "Fehlende oder doppelte ID eines Scandurchlaufs."},
    {"run id twice, other case and blanks", "ID=\"run-2\"", "ID=\" RUN-1 \"",
     "Fehlende oder doppelte ID eines Scandurchlaufs."},
    {"captured not a number", "CapturedPages=\"4\"", "CapturedPages=\"vier\"",
     "Ungültige Seitenzahlen im Scandurchlauf."},
    {"captured missing", "CapturedPages=\"2\" ", "", "Ungültige Seitenzahlen im Scandurchlauf."},
    {"negative blank count", "BlankPagesRemoved=\"0\"", "BlankPagesRemoved=\"-1\"",
     "Ungültige Seitenzahlen im Scandurchlauf."},
    {"more blank than captured", "BlankPagesRemoved=\"0\"", "BlankPagesRemoved=\"3\"",
     "Ungültige Seitenzahlen im Scandurchlauf."},
    {"scan page without image id", "ImageID=\"img-4\" ", "",
     "ImageID einer gescannten Seite fehlt."},
    {"scan page with blank image id", "ImageID=\"img-4\"", "ImageID=\" \"",
     "ImageID einer gescannten Seite fehlt."},
    {"image id twice across runs", "ImageID=\"img-6\" Status=\"ImPDF\"",
     "ImageID=\" IMG-2\" Status=\"ImPDF\"", "ImageID kommt im Scanprotokoll mehrfach vor."},
    {"in-PDF page without PDF page", "Status=\"ImPDF\" PDFPage=\"4\"", "Status=\"ImPDF\"",
     "PDF-Seitennummer einer Scanseite fehlt."},
    {"in-PDF page with PDF page 0", "Status=\"ImPDF\" PDFPage=\"4\"",
     "Status=\"ImPDF\" PDFPage=\"0\"", "PDF-Seitennummer einer Scanseite fehlt."},
    {"unknown scan page status", "Status=\"NichtImPDF\"", "Status=\"Verworfen\"",
     "Unbekannter Scanseitenstatus: Verworfen"},
    {"status letter case matters", "Status=\"NichtImPDF\"", "Status=\"nichtimpdf\"",
     "Unbekannter Scanseitenstatus: nichtimpdf"},
    {"captured count differs from list", "CapturedPages=\"4\"", "CapturedPages=\"5\"",
     "Seitenliste und Zähler von Scandurchlauf 1 stimmen nicht überein."},
    {"blank count differs from list", "BlankPagesRemoved=\"0\"", "BlankPagesRemoved=\"1\"",
     "Seitenliste und Zähler von Scandurchlauf 2 stimmen nicht überein."},
    {"no output pages", "OutputPages>", "AusgabeSeiten>", "Die PDF-Seiten fehlen im Scanprotokoll.",
     true},
    {"gap in PDF pages", "PDFPage=\"3\" Status", "PDFPage=\"4\" Status",
     "Die PDF-Seitenfolge im Scanprotokoll ist ungültig."},
    {"output page without number", "PDFPage=\"3\" Status", "Status",
     "Die PDF-Seitenfolge im Scanprotokoll ist ungültig."},
    {"scanned output page without image id", "Status=\"GescannteSeite\" ImageID=\"img-6\"",
     "Status=\"GescannteSeite\"", "ImageID einer gescannten Seite fehlt."},
    {"unknown scan origin", "ImageID=\"img-6\"/>", "ImageID=\"img-9\"/>",
     "Die Scanherkunft von PDF-Seite 5 ist nicht belegt."},
    {"image id on two PDF pages", "ImageID=\"img-6\"/>", "ImageID=\"IMG-1\"/>",
     "Eine ImageID wurde mehreren PDF-Seiten zugeordnet."},
    {"output page from a page not in the PDF", "ImageID=\"img-6\"/>", "ImageID=\"img-4\"/>",
     "Widersprüchliche Scanherkunft von PDF-Seite 5."},
    {"output page from a blank page", "ImageID=\"img-6\"/>", "ImageID=\"img-2\"/>",
     "Widersprüchliche Scanherkunft von PDF-Seite 5."},
    {"scan page names another PDF page", "Status=\"ImPDF\" PDFPage=\"5\"",
     "Status=\"ImPDF\" PDFPage=\"3\"", "Widersprüchliche Scanherkunft von PDF-Seite 5."},
    {"unknown output status", "Status=\"KeineScanherkunft\"", "Status=\"Importiert\"",
     "Unbekannte Seitenherkunft: Importiert"},
    {"root page count too small", "OutputPages=\"5\"", "OutputPages=\"4\"",
     "Die PDF-Seitenzahl stimmt nicht mit dem Protokoll überein."},
    {"root page count not a number", "OutputPages=\"5\"", "OutputPages=\"fünf\"",
     "Die PDF-Seitenzahl stimmt nicht mit dem Protokoll überein."},
    {"in-PDF scan page left out of the PDF",
     "<Page PDFPage=\"5\" Status=\"GescannteSeite\" ImageID=\"img-6\"/>", "",
     "Die PDF-Seitenzahl stimmt nicht mit dem Protokoll überein."},
    {"in-PDF scan page never used",
     "<Page PDFPage=\"5\" Status=\"GescannteSeite\" ImageID=\"img-6\"/>",
     "<Page PDFPage=\"5\" Status=\"KeineScanherkunft\"/>",
     "Eine als ImPDF markierte Scanseite fehlt in OutputPages."},
};

// GoogleTest finds this overload through the namespace of TMutation, so it has to stay beside the
// type. Without it a failure would show the bytes of the struct.
void PrintTo(const TMutation& m, std::ostream* os) { *os << m.Name; }

// Needs no members; it ties the parameter type to the suite name that TEST_P and
// INSTANTIATE_TEST_SUITE_P share.
class ScanProtocolMutation : public ::testing::TestWithParam<TMutation> {};

TEST_P(ScanProtocolMutation, RaisesItsMessage) {
  const TMutation& m = GetParam();
  const std::string xml = Replaced(kBaseProtocol, m.From, m.To, m.Every);
  // xmllint is optional: without it the syntax check is left out and the message is still
  // compared.
  if (orvotest::HaveTool("xmllint")) {
    // An edit that broke the XML itself would also raise an error, but from the parser and not
    // from the check the row is about. Stopping here keeps the two apart.
    ASSERT_TRUE(WellFormed(xml)) << "fixture is not well-formed";
  }
  // LoadError returns an empty text for a protocol that reads, and no row has an empty Message, so
  // a mutation that goes unnoticed fails here.
  EXPECT_EQ(LoadError(xml), m.Message);
}

// The generator turns each row's Name into a legal test name: "version 2" runs as version_2, and a
// comma followed by a blank gives two underscores.
INSTANTIATE_TEST_SUITE_P(Checks, ScanProtocolMutation, ::testing::ValuesIn(kMutations),
                         [](const ::testing::TestParamInfo<TMutation>& info) {
                           std::string name;
                           for (const char* p = info.param.Name; *p; ++p) {
                             // The cast matters because std::isalnum is undefined for negative
                             // values, which a plain char can hold for bytes above 127.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

TEST(ScanProtocolReader, BaseProtocolCountsOriginsAndReports) {
  if (orvotest::HaveTool("xmllint")) {
    ASSERT_TRUE(WellFormed(kBaseProtocol));
  }
  TTarnovelProtocol p;
  p.LoadFromBytes(QByteArray(kBaseProtocol));
  EXPECT_EQ(p.DocumentID(), "SESSION-42");
  EXPECT_EQ(p.OutputCount(), 5);
  // PDF pages 1, 2, 4 and 5 name a scan page and page 3 names none, so 4 scanned and 1 imported
  // page add up to the 5 output pages.
  EXPECT_EQ(p.ScannedCount(), 4);
  EXPECT_EQ(p.ImportedCount(), 1);
  // The sum over both runs, 4 + 2. Blank and left-out pages are part of it.
  EXPECT_EQ(p.CapturedCount(), 6);
  EXPECT_EQ(p.BlankCount(), 1);
  EXPECT_EQ(p.RunCount(), 2);
  EXPECT_EQ(p.UsedRunCount(), 2);
  // Processing counts from either side: PDF page 2 has it through its scan page img-3, PDF page 4
  // through its own output entry. The empty Processing element on page 4 is enough.
  EXPECT_EQ(p.ProcessedCount(), 2);
  // This is img-4, marked NichtImPDF. The removed blank page img-2 is counted by BlankCount and
  // not again here.
  EXPECT_EQ(p.ExcludedCount(), 1);

  // Session pages are numbered through all runs, scan pages anew in each run. The first run
  // captured 4 pages, so img-5 is scan page 1 of run 2 and session page 5. Pages that did not
  // reach the PDF keep their number, which is why PDF page 2 comes from session page 3.
  EXPECT_EQ(
      p.PageOrigins(),
      QStringList(
          {"PDF-Seite 1: Sitzung Seite 1; Durchlauf 1, Scanseite 1; keine Bearbeitung "
           "protokolliert.",
           "PDF-Seite 2: Sitzung Seite 3; Durchlauf 1, Scanseite 3; Bearbeitung protokolliert.",
           "PDF-Seite 3: keine Scanherkunft belegt.",
           "PDF-Seite 4: Sitzung Seite 5; Durchlauf 2, Scanseite 1; Bearbeitung protokolliert.",
           "PDF-Seite 5: Sitzung Seite 6; Durchlauf 2, Scanseite 2; keine Bearbeitung "
           "protokolliert."}));

  // Listed in the order of the report parts, because the loop below uses the part number as index.
  // The fourth text lists session pages while the last two list PDF pages, so equal numbers in
  // them do not mean the same page.
  const QStringList reports = {
      "Scansitzung: SESSION-42.",
      "Erfasst: 6 Scanseiten in 2 Scandurchläufen; 1 Leerseite entfernt.",
      "Dieses PDF enthält 5 Seiten: 4 mit und 1 ohne belegte Scanherkunft.",
      "Ursprüngliche Scanseiten in diesem PDF: [1, 3, 5..6].",
      "Bildbearbeitung protokolliert für PDF-Seiten: [2, 4].",
      "PDF-Seiten ohne belegte Scanherkunft: [3].",
  };
  // A further report part needs its text in reports too, as the index runs up to
  // TarnovelReportPartCount.
  for (int part = 0; part < orvo::TarnovelReportPartCount; ++part) {
    EXPECT_EQ(p.GetReportText(static_cast<orvo::TTarnovelReportPart>(part)), reports[part]);
  }
  // The summary is the six texts with CRLF between them and none after the last.
  EXPECT_EQ(p.Summary(), reports.join("\r\n"));

  // The protocol's own attributes first, then the computed values and the
  // report texts, in that order.
  EXPECT_EQ(
      p.Attributes().Lines(),
      QStringList({"Tarvl-Scanner=Fujitsu fi-7160", "Tarvl-Scanzeitpunkt=2026-01-15T08:00:00Z",
                   "Tarvl-AusgabeSeiten=5", "Tarvl-NichtGescannteSeiten=1", "Tarvl-PDFScanseiten=4",
                   "Tarvl-GescanntSeiten=6", "Tarvl-LeerseitenEntfernt=1",
                   "Tarvl-Scandurchlaeufe=2", "Tarvl-ScanSitzung=SESSION-42",
                   "Tarvl-PDFScandurchlaeufe=2", "Tarvl-BearbeiteteScanseiten=2",
                   "Tarvl-NichtUebernommeneScanseiten=1", "Tarvl-Scanbericht-Sitzung=" + reports[0],
                   "Tarvl-Scanbericht-Erfasst=" + reports[1], "Tarvl-Scanbericht-PDF=" + reports[2],
                   "Tarvl-Scanbericht-Seiten=" + reports[3],
                   "Tarvl-Scanbericht-Bearbeitung=" + reports[4],
                   "Tarvl-Scanbericht-Zusammenfassung=" + reports[5]}));
}

// Protocols that read, with the counters and report texts they give.
struct TValidCase {
  // Shown by PrintTo when a case fails; the test name itself is made from the index.
  const char* Name;
  // Compared through the counters and texts below; it must be well-formed, which the test checks
  // first where xmllint is present.
  std::string Xml;
  // The cases fill these by position, so changing the order here would silently give the numbers
  // in ValidCases another meaning.
  int Output, Scanned, Imported, Captured, Blank, Runs, UsedRuns, Processed, Excluded;
  std::vector<const char*> Reports;  // parts 1 to 5
};

// Each case sets close figures apart. In the first, 5 captured pages less 1 blank leave 4, all
// used, so the report says so instead of listing them. In the second, PDF page 2 appears in the
// processing report while the processed count stays 0, because no scan page belongs to it. In the
// fourth, run B has no pages: it counts among the 2 runs but not as used, and the Page under
// Kommentar is ignored despite its unknown status.
std::vector<TValidCase> ValidCases() {
  return {
      {"one run, five captured, one blank, four in the PDF",
       R"(<TarnovelScanprotokoll Version="1" DocumentID="S1" OutputPages="4">
  <ScanRuns><ScanRun ID="A" CapturedPages="5" BlankPagesRemoved="1">
    <Page ImageID="p1" Status="ImPDF" PDFPage="1"/><Page ImageID="p2" Status="ImPDF" PDFPage="2"/>
    <Page ImageID="p3" Status="LeerseiteEntfernt"/><Page ImageID="p4" Status="ImPDF" PDFPage="3"/>
    <Page ImageID="p5" Status="ImPDF" PDFPage="4"/></ScanRun></ScanRuns>
  <OutputPages><Page PDFPage="1" Status="GescannteSeite" ImageID="p1"/>
    <Page PDFPage="2" Status="GescannteSeite" ImageID="p2"/>
    <Page PDFPage="3" Status="GescannteSeite" ImageID="p4"/>
    <Page PDFPage="4" Status="GescannteSeite" ImageID="p5"/></OutputPages>
</TarnovelScanprotokoll>)",
       4,
       4,
       0,
       5,
       1,
       1,
       1,
       0,
       0,
       {"Erfasst: 5 Scanseiten in 1 Scandurchlauf; 1 Leerseite entfernt.",
        "Dieses PDF enthält 4 Seiten: 4 mit und 0 ohne belegte Scanherkunft.",
        "Alle verbliebenen Scanseiten der Sitzung sind in diesem PDF enthalten.",
        "Keine Bildbearbeitung für dieses PDF protokolliert.",
        "Alle PDF-Seiten haben eine belegte Scanherkunft."}},
      {"no scan runs, no page scanned",
       R"(<TarnovelScanprotokoll Version="1" DocumentID="S2" OutputPages="3"><OutputPages>
    <Page PDFPage="1" Status="KeineScanherkunft"/>
    <Page PDFPage="2" Status="KeineScanherkunft"><Processing/></Page>
    <Page PDFPage="3" Status="KeineScanherkunft"/></OutputPages></TarnovelScanprotokoll>)",
       3,
       0,
       3,
       0,
       0,
       0,
       0,
       0,
       0,
       {"Erfasst: 0 Scanseiten in 0 Scandurchläufen; 0 Leerseiten entfernt.",
        "Dieses PDF enthält 3 Seiten: 0 mit und 3 ohne belegte Scanherkunft.",
        "Es wurden keine Scanseiten in dieses PDF übernommen.",
        "Bildbearbeitung protokolliert für PDF-Seiten: [2].",
        "PDF-Seiten ohne belegte Scanherkunft: [1..3]."}},
      {"no PDF pages at all, one run unused",
       R"(<TarnovelScanprotokoll Version="1" DocumentID="S3" OutputPages="0">
  <ScanRuns><ScanRun ID="A" CapturedPages="1" BlankPagesRemoved="1">
    <Page ImageID="p1" Status="LeerseiteEntfernt"/></ScanRun></ScanRuns>
  <OutputPages/></TarnovelScanprotokoll>)",
       0,
       0,
       0,
       1,
       1,
       1,
       0,
       0,
       0,
       {"Erfasst: 1 Scanseite in 1 Scandurchlauf; 1 Leerseite entfernt.",
        "Dieses PDF enthält 0 Seiten: 0 mit und 0 ohne belegte Scanherkunft.",
        "Es wurden keine Scanseiten in dieses PDF übernommen.",
        "Keine Bildbearbeitung für dieses PDF protokolliert.", "Dieses PDF enthält keine Seiten."}},
      {"pages left out, session pages as ranges, foreign elements ignored",
       R"(<TarnovelScanprotokoll Version="1" DocumentID="S4" OutputPages="1" Extra="x">
  <Kommentar><Page PDFPage="9" Status="Unsinn"/></Kommentar>
  <ScanRuns><Notiz/>
    <ScanRun ID="A" CapturedPages="3" BlankPagesRemoved="0"><Bild/>
      <Page ImageID="p1" Status="NichtImPDF"/><Page ImageID="p2" Status="NichtImPDF"/>
      <Page ImageID="p3" Status="ImPDF" PDFPage="1"><Processing/></Page></ScanRun>
    <ScanRun ID="B" CapturedPages="0" BlankPagesRemoved="0"/></ScanRuns>
  <OutputPages><Seite/><Page PDFPage="1" Status="GescannteSeite" ImageID="P3"/></OutputPages>
</TarnovelScanprotokoll>)",
       1,
       1,
       0,
       3,
       0,
       2,
       1,
       1,
       2,
       {"Erfasst: 3 Scanseiten in 2 Scandurchläufen; 0 Leerseiten entfernt.",
        "Dieses PDF enthält 1 Seite: 1 mit und 0 ohne belegte Scanherkunft.",
        "Ursprüngliche Scanseiten in diesem PDF: [3].",
        "Bildbearbeitung protokolliert für PDF-Seiten: [1].",
        "Alle PDF-Seiten haben eine belegte Scanherkunft."}},
  };
}

// As the tests are called case0, case1 and so on, this name is what leads from a failure back to
// its row.
void PrintTo(const TValidCase& c, std::ostream* os) { *os << c.Name; }

class ScanProtocolValid : public ::testing::TestWithParam<TValidCase> {};

TEST_P(ScanProtocolValid, CountsAndReports) {
  const TValidCase& c = GetParam();
  if (orvotest::HaveTool("xmllint")) {
    // ASSERT ends the case here, so a slip in the XML literal is not mistaken for a fault in
    // reading.
    ASSERT_TRUE(WellFormed(c.Xml));
  }
  TTarnovelProtocol p;
  // The counters are only worth comparing after a successful read, so an exception ends the case
  // at once.
  ASSERT_NO_THROW(p.LoadFromBytes(QByteArray::fromStdString(c.Xml)));
  EXPECT_EQ(p.OutputCount(), c.Output);
  EXPECT_EQ(p.ScannedCount(), c.Scanned);
  EXPECT_EQ(p.ImportedCount(), c.Imported);
  EXPECT_EQ(p.CapturedCount(), c.Captured);
  EXPECT_EQ(p.BlankCount(), c.Blank);
  EXPECT_EQ(p.RunCount(), c.Runs);
  EXPECT_EQ(p.UsedRunCount(), c.UsedRuns);
  EXPECT_EQ(p.ProcessedCount(), c.Processed);
  EXPECT_EQ(p.ExcludedCount(), c.Excluded);
  // Starts at 1 because the cases leave out part 0, the session line. Part 1 is then Reports[0]
  // and part 5 is Reports[4].
  for (int part = 1; part < orvo::TarnovelReportPartCount; ++part) {
    EXPECT_EQ(p.GetReportText(static_cast<orvo::TTarnovelReportPart>(part)),
              QString::fromUtf8(c.Reports[static_cast<size_t>(part - 1)]))
        << "part " << part;
  }
}

// ValuesIn copies the cases, so the temporary vector that ValidCases returns may go away
// afterwards.
INSTANTIATE_TEST_SUITE_P(Protocols, ScanProtocolValid, ::testing::ValuesIn(ValidCases()),
                         [](const ::testing::TestParamInfo<TValidCase>& info) {
                           // The index keeps the names unique and legal whatever the descriptions
                           // contain: the four cases run as case0 to case3.
                           return "case" + std::to_string(info.index);
                         });

// Documents that are not a readable protocol: malformed, or carrying a DTD
// or entities, which a document from inside a PDF must not bring.
TEST(ScanProtocolReader, RefusesUnreadableAndEntityDocuments) {
  // The base protocol without its XML declaration. A declaration is legal only at the very start
  // of a document, and several cases put a DOCTYPE in front of the root element.
  const std::string body =
      std::string(kBaseProtocol).substr(std::string(kBaseProtocol).find("<Tarnovel"));
  // The cases go from broken syntax to declarations. A DOCTYPE without any entity has to be
  // refused as well, so the DTD itself is the reason and not its use. In the nested case each
  // level repeats the one before eight times: 10 characters grow to 80, 640 and 5120. The last
  // case has no DTD at all and fails because its entity is unknown.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"no element", "<?xml version=\"1.0\"?>"},
      {"truncated", std::string(kBaseProtocol).substr(0, 400)},
      {"two roots", body + "<TarnovelScanprotokoll/>"},
      {"doctype only", "<!DOCTYPE TarnovelScanprotokoll>\n" + body},
      {"internal entity", "<!DOCTYPE TarnovelScanprotokoll [<!ENTITY id \"SESSION-42\">]>\n" +
                              Replaced(body, "DocumentID=\"SESSION-42\"", "DocumentID=\"&id;\"")},
      {"entity expansion bomb",
       "<!DOCTYPE TarnovelScanprotokoll [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
       "\"&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>\n" +
           Replaced(body, "Fujitsu fi-7160", "&d;")},
      {"external entity",
       "<!DOCTYPE TarnovelScanprotokoll [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n" +
           Replaced(body, "Fujitsu fi-7160", "&x;")},
      {"undeclared entity", Replaced(body, "Fujitsu fi-7160", "&x;")},
  };
  // Each is refused with the reader's reason and where it found it.
  const QRegularExpression where(QStringLiteral(R"(^Unbekanntes Tarnovel-Scanprotokoll\. Zeile \d+, Spalte \d+: .+$)"));
  for (const auto& [name, xml] : cases) {
    const std::string error = LoadError(xml);
    // A document that was accepted gives an empty error, which does not match the pattern either.
    // EXPECT lets the remaining cases run, and the case name in the output tells which one failed.
    EXPECT_TRUE(where.match(QString::fromStdString(error)).hasMatch()) << name << ": " << error;
  }
  // The predefined entities and character references are plain text.
  TTarnovelProtocol p;
  p.LoadFromBytes(
      QByteArray::fromStdString(Replaced(body, "Fujitsu fi-7160", "A&amp;B &#x263A; &lt;C&gt;")));
  EXPECT_EQ(p.Attributes().Values("Tarvl-Scanner"), QString::fromUtf8("A&B \u263A <C>"));
}

TEST(ScanProtocolReader, ProtocolAttributes) {
  // One row of the base protocol is swapped for a list of rows, each with its own peculiarity. The
  // value of Tarvl-Operator is gathered across a nested element, a comment and a CDATA section:
  // "Frau ", "M", "üller" and " & Co" join to "Frau Müller & Co", while the comment adds nothing.
  const std::string xml =
      Replaced(kBaseProtocol,
               "<Attribute IndexName=\"Tarvl-Scanner\"><Value>Fujitsu fi-7160</Value></Attribute>",
               R"(<Attribute IndexName="Tarvl-Scanner"><Value>erst</Value></Attribute>
    <Attribute IndexName="Tarvl-Operator"><Value>Frau <Page>M</Page>üller<!-- x --><![CDATA[ & Co]]></Value></Attribute>
    <Attribute IndexName="tarvl-scanner"><Value>zweit</Value></Attribute>
    <Attribute IndexName="Tarvl-Entfernt"><Value>weg</Value></Attribute>
    <Attribute IndexName="Tarvl-Entfernt"><Value></Value></Attribute>
    <Attribute IndexName="Tarvl-OhneWert"/>
    <Attribute><Value>ohne Namen</Value></Attribute>
    <Eintrag IndexName="Tarvl-Fremd"><Value>x</Value></Eintrag>
    <Attribute IndexName="Tarvl-Seitenherkunft"><Value>alt</Value></Attribute>
    <Attribute IndexName="Tarvl-AusgabeSeiten"><Value>99</Value></Attribute>
    <Attribute IndexName="Tarvl-Scanbericht-PDF"><Value>alt</Value></Attribute>)");
  TTarnovelProtocol p;
  p.LoadFromBytes(QByteArray::fromStdString(xml));
  const QStringList lines = p.Attributes().Lines();
  // A later value replaces an earlier one in its place, an empty one removes
  // the name, computed values win over the protocol's, and the protocol's
  // page origin is dropped.
  ASSERT_GE(lines.size(), 6);
  // The names match without regard to letter case and the later spelling stays, so tarvl-scanner
  // stands first. The computed 5 takes the place of the protocol's 99 instead of going to the end.
  // The scan time follows last here because it stood behind the edited row.
  EXPECT_EQ(
      lines.mid(0, 5),
      QStringList({"tarvl-scanner=zweit", QString::fromUtf8("Tarvl-Operator=Frau Müller & Co"),
                   "Tarvl-AusgabeSeiten=5",
                   "Tarvl-Scanbericht-PDF=Dieses PDF enthält 5 Seiten: 4 mit und 1 ohne belegte "
                   "Scanherkunft.",
                   "Tarvl-Scanzeitpunkt=2026-01-15T08:00:00Z"}));
  // Names that must be absent give the index -1. Besides the value emptied later, these are an
  // attribute without a Value element and one whose element is called Eintrag instead of
  // Attribute.
  EXPECT_EQ(p.Attributes().IndexOfName("Tarvl-Entfernt"), -1);
  EXPECT_EQ(p.Attributes().IndexOfName("Tarvl-OhneWert"), -1);
  EXPECT_EQ(p.Attributes().IndexOfName("Tarvl-Fremd"), -1);
  EXPECT_EQ(p.Attributes().IndexOfName("Tarvl-Seitenherkunft"), -1);
}

// Protocols written by Python's own XML serializer in the encodings a
// scanning application may choose: the values come back unchanged.
TEST(ScanProtocolReader, ReadsProtocolsInTheirDeclaredEncoding) {
  ORVO_REQUIRE_TOOL("/usr/bin/python3");
  orvotest::TempDir dir;
  const char* const script = R"(
import sys, xml.etree.ElementTree as ET
root = ET.Element('TarnovelScanprotokoll', Version='1', DocumentID='Sitzung \u00c4', OutputPages='1')
attrs = ET.SubElement(root, 'Attributes')
for name, text in [('Tarvl-Scanner', 'M\u00fcller \u20ac & <x> "q"'), ('Tarvl-Ort', 'Stra\u00dfe 5\tB')]:
    a = ET.SubElement(attrs, 'Attribute', IndexName=name)
    ET.SubElement(a, 'Value').text = text
runs = ET.SubElement(root, 'ScanRuns')
run = ET.SubElement(runs, 'ScanRun', ID='r', CapturedPages='1', BlankPagesRemoved='0')
ET.SubElement(run, 'Page', ImageID='\u00e4', Status='ImPDF', PDFPage='1')
out = ET.SubElement(root, 'OutputPages')
ET.SubElement(out, 'Page', PDFPage='1', Status='GescannteSeite', ImageID='\u00c4')
for enc in sys.argv[2:]:
    ET.ElementTree(root).write(sys.argv[1] + '/' + enc + '.xml', encoding=enc, xml_declaration=True)
)";
  // Each name serves twice, as the encoding Python writes and as the name of the file that is read
  // back. They follow the directory on the command line and arrive in the script as sys.argv[2:].
  const QStringList encodings = {"utf-8", "utf-16", "iso-8859-1", "windows-1252", "cp850"};
  const orvotest::ProcessResult r = orvotest::Run(
      "/usr/bin/python3",
      QStringList({"-c", script, QString::fromStdString(dir.Path().string())}) + encodings);
  // Without the files the loop below would only report errors that follow from this one.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const QString& encoding : encodings) {
    TTarnovelProtocol p;
    p.LoadFromFile(QString::fromStdString((dir / (encoding.toStdString() + ".xml")).string()));
    EXPECT_EQ(p.DocumentID(), QString::fromUtf8("Sitzung \u00c4")) << encoding.toStdString();
    EXPECT_EQ(p.Attributes().Values("Tarvl-Scanner"),
              QString::fromUtf8("M\u00fcller \u20ac & <x> \"q\""))
        << encoding.toStdString();
    EXPECT_EQ(p.Attributes().Values("Tarvl-Ort"), QString::fromUtf8("Stra\u00dfe 5\tB"))
        << encoding.toStdString();
    // Image IDs match ignoring letter case beyond ASCII too.
    EXPECT_EQ(p.ScannedCount(), 1) << encoding.toStdString();
  }
}

TEST(ScanProtocolReader, NestedValueTextWithinTheDepthBound) {
  // Inside the root, Attributes, Attribute and Value the 100 elements reach level 104, well below
  // the 256 levels at which the reader is expected to refuse a document.
  std::string nested;
  for (int i = 0; i < 100; ++i) nested += "<x>";
  nested += "tief";
  for (int i = 0; i < 100; ++i) nested += "</x>";
  TTarnovelProtocol p;
  p.LoadFromBytes(QByteArray::fromStdString(Replaced(kBaseProtocol, "Fujitsu fi-7160", nested)));
  // The text sits in the innermost element and still counts as the value of the attribute.
  EXPECT_EQ(p.Attributes().Values("Tarvl-Scanner"), "tief");
}

// A malformed document names the line and column the XML reader stopped at.
TEST(ScanProtocolReader, MalformedXmlSaysWhere) {
  // The end tag on the fourth line says Attribute where Attributes is open, so the reader has to
  // stop on that line.
  const std::string xml = "<?xml version=\"1.0\"?>\n<TarnovelScanprotokoll Version=\"1\">\n  <Attributes>\n"
                          "  </Attribute>\n</TarnovelScanprotokoll>\n";
  const std::string error = LoadError(xml);
  // rfind with position 0 can match only at the start, which makes this a test of the beginning.
  // The column is left open.
  EXPECT_EQ(error.rfind("Unbekanntes Tarnovel-Scanprotokoll. Zeile 4, Spalte ", 0), 0u) << error;
  // The message must continue after the position with a reason. The 5 merely gives the compared
  // text the length of a column with one digit.
  EXPECT_GT(error.size(), std::string("Unbekanntes Tarnovel-Scanprotokoll. Zeile 4, Spalte 5: ").size()) << error;
}

// Hostile sizes are refused quickly and within bounded memory: a pile of
// unclosed elements, a tag with very many attributes, a protocol with very
// many attribute rows (found through the name index), and more bytes than
// the import reads.
TEST(ScanProtocolReaderHostile, BoundsOfDepthAttributesAndSize) {
  std::string deep = "<TarnovelScanprotokoll Version=\"1\" DocumentID=\"d\">";
  // Three million tags of three bytes give about 9 MB on a single line, none of them closed. A
  // reader that went one call deeper for each element would run out of stack long before the end.
  for (int i = 0; i < 3000000; ++i) deep += "<a>";
  std::string error = LoadError(deep);
  // On failure only the first 200 characters are shown, in case the message carries a large piece
  // of the input.
  EXPECT_NE(error.find("tiefer als 256 Ebenen"), std::string::npos) << error.substr(0, 200);
  EXPECT_NE(error.find("Zeile 1, Spalte "), std::string::npos);

  std::string wide = "<TarnovelScanprotokoll Version=\"1\" DocumentID=\"d\"";
  // The names a0 to a199999 all differ, so a repeated name cannot be the reason for the refusal.
  // The quoted value holds =, > and an apostrophe, which would mislead a count that ignores
  // quoting.
  for (int i = 0; i < 200000; ++i) wide += " a" + std::to_string(i) + "=\"x=>'\"";
  wide += "/>";
  error = LoadError(wide);
  EXPECT_NE(error.find("mehr als 256 Attribute"), std::string::npos) << error.substr(0, 200);

  // 100,000 protocol attributes, half of them removed again: linear, so quick.
  std::string rows;
  // Adds Tarvl-A0 to Tarvl-A99999, each with a value, in place of one row of the base protocol.
  for (int i = 0; i < 100000; ++i)
    rows += "<Attribute IndexName=\"Tarvl-A" + std::to_string(i) + "\"><Value>v</Value></Attribute>";
  // An empty value removes a name. This takes out the 50,000 even numbers, spelled in other letter
  // case, so each removal depends on a lookup that ignores case.
  for (int i = 0; i < 100000; i += 2)
    rows += "<Attribute IndexName=\"TARVL-a" + std::to_string(i) + "\"><Value></Value></Attribute>";
  TTarnovelProtocol p;
  p.LoadFromBytes(QByteArray::fromStdString(
      Replaced(kBaseProtocol, "<Attribute IndexName=\"Tarvl-Scanner\"><Value>Fujitsu fi-7160</Value></Attribute>", rows)));
  // 99999 is odd and therefore still there; it is asked for in a third spelling.
  EXPECT_EQ(p.Attributes().Values("tarvl-a99999"), "v");
  EXPECT_EQ(p.Attributes().IndexOfName("Tarvl-A0"), -1);
  // With number 0 removed the first entry is number 1, so the removals leave no gaps in the
  // positions.
  EXPECT_EQ(p.Attributes().Names(0), "Tarvl-A1");

  // Blanks after the root element are legal XML, so the text stays well-formed. The error has to
  // name the size, although the root element also lacks its version.
  QByteArray big(orvo::MaxScanProtocolSize + 1, ' ');
  big.prepend("<TarnovelScanprotokoll/>");
  try {
    p.LoadFromBytes(big);
    // Reached only if the call above did not throw; without it, accepting the text would pass
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const EScanProtocolError& e) {
    EXPECT_EQ(e.Message(), "Ungueltige Groesse des Scanprotokolls.");
  }
}

TEST(ScanProtocolReader, LoadFromFileAndReloadClearsState) {
  orvotest::TempDir dir;
  orvotest::WriteFileBytes(dir / "scan.xml", std::string(kBaseProtocol));
  TTarnovelProtocol p;
  p.LoadFromFile(QString::fromStdString((dir / "scan.xml").string()));
  EXPECT_EQ(p.OutputCount(), 5);
  // A second reading starts from nothing.
  p.LoadFromFile(QString::fromStdString((dir / "scan.xml").string()));
  // Counters carried over from the first reading would show 10 output pages and 12 captured ones.
  EXPECT_EQ(p.OutputCount(), 5);
  EXPECT_EQ(p.CapturedCount(), 6);
  EXPECT_EQ(p.PageOrigins().size(), 5);
  // A file that cannot be found raises the same exception type as bad content, so one handler
  // serves both.
  EXPECT_THROW(p.LoadFromFile(QString::fromStdString((dir / "missing.xml").string())),
               EScanProtocolError);
  // After the failed reading the object is empty and does not keep the five pages of the protocol
  // read before. Callers must not count on the old data once an exception has come.
  EXPECT_EQ(p.OutputCount(), 0);
}

TEST(ScanProtocolHelpers, FormatPageRanges) {
  // Input may be unsorted and hold duplicates: 5, 5, 4 becomes "4..5". Two neighbours already form
  // a range. The last case ends at the largest int32_t, where working out the next expected page
  // as last + 1 would overflow.
  const std::vector<std::pair<std::vector<int32_t>, const char*>> cases = {
      {{}, ""},
      {{3}, "3"},
      {{1, 2, 3, 5, 7, 8}, "1..3, 5, 7..8"},
      {{5, 5, 4}, "4..5"},
      {{8, 1, 3, 2, 2}, "1..3, 8"},
      {{2147483647, 2147483646, 1}, "1, 2147483646..2147483647"},
  };
  for (const auto& [pages, text] : cases) EXPECT_EQ(orvo::FormatPageRanges(pages), text);
}

TEST(ScanProtocolHelpers, FormatCountNounAndReportNames) {
  // Only 1 takes the singular; 0 goes with the plural.
  EXPECT_EQ(orvo::FormatCountNoun(0, "Seite", "Seiten"), "0 Seiten");
  EXPECT_EQ(orvo::FormatCountNoun(1, "Seite", "Seiten"), "1 Seite");
  EXPECT_EQ(orvo::FormatCountNoun(3, "Seite", "Seiten"), "3 Seiten");
  // The whole name has to match, ignoring letter case: neither an added "-2" nor the bare prefix
  // without a part is accepted.
  EXPECT_TRUE(orvo::IsReportPartName("TARVL-SCANBERICHT-ZUSAMMENFASSUNG"));
  EXPECT_TRUE(orvo::IsReportPartName("Tarvl-Scanbericht-Sitzung"));
  EXPECT_FALSE(orvo::IsReportPartName("Tarvl-Scanbericht-Sitzung-2"));
  EXPECT_FALSE(orvo::IsReportPartName("Tarvl-Scanbericht"));
  EXPECT_EQ(orvo::ReportPartAttributeName(orvo::srpBearbeitung), "Tarvl-Scanbericht-Bearbeitung");
  EXPECT_EQ(orvo::ReportPartCaption(orvo::srpZusammenfassung), "Scanbericht Zusammenfassung");
}

TEST(ScanProtocolHelpers, WrapReportText) {
  struct TCase {
    QString Text;
    // The longest row allowed, in characters. With 0 there is no limit and rows end only at the
    // line breaks of the text.
    int32_t Max;
    QStringList Rows;
  };
  // At 9 characters "eins zwei" just fits; at 8 neither pair of words does, so each word gets a
  // row. Runs of blanks at a cut disappear, CRLF, LF and CR all end a row, and empty lines are
  // dropped.
  const std::vector<TCase> cases = {
      {"", 10, {}},
      {"kurz", 10, {"kurz"}},
      {"eins zwei drei vier", 9, {"eins zwei", "drei vier"}},
      {"eins zwei drei vier", 8, {"eins", "zwei", "drei", "vier"}},
      // A word that fills a row exactly is cut at the blank that follows it.
      {"abcdefghi jkl", 9, {"abcdefghi", "jkl"}},
      {"abc   def", 4, {"abc", "def"}},
      {"erste Zeile\r\n\r\nzweite\nletzte\r", 0, {"erste Zeile", "zweite", "letzte"}},
      {"a b\r\nc d", 1, {"a", "b", "c", "d"}},
  };
  for (const TCase& c : cases) {
    // The old entry shows that the rows are replaced and not appended to. The empty text must
    // leave an empty list.
    QStringList rows = {"old"};
    orvo::WrapReportText(c.Text, rows, c.Max);
    EXPECT_EQ(rows, c.Rows) << c.Text.toStdString() << " / " << c.Max;
  }

  // A 300-character text at 128 characters a row.
  QString words;
  while (words.size() < 300) words += QStringLiteral("Seitenbereich ");
  // Each repeat has 14 characters, so 21 of them make 294 and the cut at 300 leaves "Seiten" as
  // the last word.
  words = words.left(300);
  QStringList rows;
  orvo::WrapReportText(words, rows, 128);
  // Nine words with their blanks take 125 characters and a tenth would make 139, so two rows hold
  // nine words each and the third holds the remaining four.
  ASSERT_EQ(rows.size(), 3);
  for (const QString& row : rows) {
    EXPECT_LE(row.size(), 128);
    EXPECT_FALSE(row.startsWith(' ') || row.endsWith(' '));
  }
  // Joining the rows with single blanks gives back the text, which proves that no word was lost,
  // split or doubled at a cut.
  EXPECT_EQ(rows.join(' '), words.trimmed());

  try {
    // The last word has 19 characters and cannot fit into 12. It must raise an error instead of
    // being cut in two, while the ranges before it would fit.
    orvo::WrapReportText("kurz [1..3, 5, 7..8]. Seitenbereichsliste", rows, 12);
    ADD_FAILURE() << "no error";
  } catch (const EScanProtocolError& e) {
    EXPECT_EQ(
        e.Message(),
        "Textin erlaubt nur 12 Zeichen; ein Wort oder Seitenbereich des Scanberichts ist länger.");
  }
}

TEST(ScanProtocolReader, BuildReportRows) {
  TTarnovelProtocol p;
  p.LoadFromBytes(QByteArray(kBaseProtocol));
  QStringList rows;
  // The first row has 26 characters, and the next word of 16 would pass 30. The second has 28, so
  // "entfernt." moves to a third. The limit counts characters, not the bytes of their UTF-8 form.
  p.BuildReportPartRows(orvo::srpErfasst, rows, 30);
  EXPECT_EQ(rows, QStringList({"Erfasst: 6 Scanseiten in 2",
                               QString::fromUtf8("Scandurchläufen; 1 Leerseite"), "entfernt."}));
  // The same list is used again and must hold only the new rows. Without a limit each of the six
  // parts gives one row, so joining them with CRLF equals the summary.
  p.BuildReportRows(rows, 0);
  EXPECT_EQ(rows.size(), 6);
  EXPECT_EQ(rows.join("\r\n"), p.Summary());
}

}  // namespace

// Transfer note: the XML form checked by xmllint and read back by Python's
// XML reader, the exact lines of both forms, and the walk over the attribute
// table (used rows, status, remembered inputs).
#include "app/transfer_note.h"

#include "app/data/client_routines.h"
#include "app/data/data_module.h"
#include "checkdlg_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace orvo;
using checkdlg::TAttrRow;
using checkdlg::TConfigRow;

namespace {

// Reads a note file and prints what an XML reader finds in it.
const char* const cReadBack = R"PY(
import json, sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
def text(name):
    e = root.find(name)
    return None if e is None else (e.text or "")
attrs = root.find("Attributes")
print(json.dumps({
    "root": root.tag,
    "version": root.get("Version"),
    "meta": text("Meta"), "head": text("Head"), "foot": text("Foot"),
    "hasAttributes": attrs is not None,
    "attributes": [] if attrs is None else [
        [a.get("IndexName"), a.find("Description").text or "", a.find("Value").text or ""]
        for a in attrs.findall("Attribute")],
}))
)PY";

// Writes the note as the finish step does: UTF-8 with byte-order mark, CR LF after every item.
void WriteNote(const std::filesystem::path& path, const QStringList& items) {
  QByteArray bytes("\xEF\xBB\xBF");
  for (const QString& item : items) bytes += (item + QStringLiteral("\r\n")).toUtf8();
  orvotest::WriteFileBytes(path, bytes.toStdString());
}

// EXPECT is used because gtest's ASSERT macros need a function that returns void. If Python prints
// no JSON, the result is an empty object, and the callers' isNull checks then fail too, since an
// absent key reads as undefined, not as null.
QJsonObject CheckAndRead(const QStringList& items) {
  orvotest::TempDir dir;
  const auto file = dir / "Transfervermerk.xml";
  WriteNote(file, items);
  const QString path = QString::fromStdString(file.string());
  const auto lint = orvotest::Run(QStringLiteral("xmllint"), {QStringLiteral("--noout"), path});
  EXPECT_EQ(lint.exitCode, 0) << lint.err;
  const auto py = orvotest::Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(cReadBack), path});
  EXPECT_EQ(py.exitCode, 0) << py.err;
  return QJsonDocument::fromJson(QByteArray::fromStdString(py.out)).object();
}

// A CDATA section's text as a reader returns it: the line break after the
// opening line, the text with its line ends read as LF, the line break and
// the indentation before the closing line.
QString SectionAsRead(const QString& text) {
  // CR LF has to be replaced before the lone CR, or each pair would turn into two line feeds. In
  // this order "a\r\nb\rc" becomes "a\nb\nc", just as an XML parser normalises raw line ends.
  QString t = StripNonXmlChars(text);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return QStringLiteral("\n") + t + QStringLiteral("\n  ");
}

// The texts are raw, as a caller would pass them, blank ones included. An empty attributes list
// stands for a note without the Attributes element.
struct TXmlCase {
  const char* name;
  QString head;
  QString foot;
  std::vector<TOrvoTransferItem> attributes;
};

}  // namespace

// Each case goes through Add and AsXml into a file and is compared with what an independent parser
// returns. The expected strings pass through StripNonXmlChars, so this test shows that the rest
// survives the trip; the literal results of escaping are pinned in EscapingAndSplitting.
TEST(TransferXml, EveryNoteIsWellFormedAndReadsBack) {
  ORVO_REQUIRE_TOOL("xmllint");
  // XML 1.0 allows only tab, LF and CR below 0x20, so just "bc" may remain of this text, and "xy"
  // of the next, whose zero does not end a QString. In the third, the two noncharacters and the
  // lone surrogate half are not allowed either, which leaves "z".
  const QString ctrl = QString(QChar(0x01)) + QStringLiteral("b") + QChar(0x0B) + QStringLiteral("c") + QChar(0x1F);
  const QString nul = QStringLiteral("x") + QChar(0x00) + QStringLiteral("y");
  const QString nonChars = QString(QChar(0xFFFE)) + QChar(0xFFFF) + QStringLiteral("z") + QChar(0xD800);
  const std::vector<TXmlCase> cases = {
      {"plain", QStringLiteral("Geprüft am 15.03.2026\r\nvon Max Muster\r\n"), QStringLiteral("Ende\r\n"),
       {{QStringLiteral("Dateiname"), QStringLiteral("Datei"), QStringLiteral("scan.pdf")}}},
      {"cdata end in header and footer", QStringLiteral("a]]>b]]]>c]]\r\n"), QStringLiteral("]]>\r\n"),
       {{QStringLiteral("X"), QStringLiteral("]]>"), QStringLiteral("]]>")}}},
      {"markup characters", QStringLiteral("<Head>&amp;\r\n"), QStringLiteral("</OrvoScanTransfervermerk>\r\n"),
       {{QStringLiteral("<&\"'>"), QStringLiteral("<&\"'>"), QStringLiteral("&lt;<&\"'>")}}},
      {"bar in value", QStringLiteral("Kopf\r\n"), QString(),
       {{QStringLiteral("A|B"), QStringLiteral("Besch|reibung"), QStringLiteral("eins|zwei|drei")}}},
      {"control characters", nul + QStringLiteral("\r\n"), ctrl + QStringLiteral("\r\n"),
       {{QStringLiteral("Ctl") + ctrl, ctrl, ctrl + nul}, {QStringLiteral("Non"), nonChars, nonChars}}},
      {"line ends and tabs in values", QStringLiteral("Kopf\rmit CR\nund LF\r\n"), QStringLiteral("Fuß\r\n"),
       {{QStringLiteral("Name\twith\ttabs"), QStringLiteral("Zeile 1\r\nZeile 2"),
         QStringLiteral("a\rb\nc\r\n\td ")}}},
      {"non-ASCII", QStringLiteral("Größe äöü € \U0001F600\r\n"), QStringLiteral("Straße\r\n"),
       {{QStringLiteral("Größe"), QStringLiteral("€ \U0001F600"), QStringLiteral("Ärger")}}},
      {"blank header, empty footer", QStringLiteral("  \r\n\t\r\n"), QString(),
       {{QStringLiteral("A"), QString(), QString()}}},
      {"no used row", QStringLiteral("Kopf\r\n"), QStringLiteral("Fuß\r\n"), {}},
      {"nothing at all", QString(), QString(), {}},
  };
  for (const TXmlCase& c : cases) {
    SCOPED_TRACE(c.name);
    TOrvoTransferXml xml;
    xml.Add(rsHead, c.head);
    for (const auto& a : c.attributes) xml.Add(rsAttribute, a.IndexName, a.Description, a.Value);
    xml.Add(rsFoot, c.foot);
    // SplitNoteLines also cuts at a lone CR or LF inside a header, and WriteNote then puts CR LF
    // there. That makes no difference to the comparison, because a parser reads all three as LF.
    const QJsonObject read = CheckAndRead(SplitNoteLines(xml.AsXml()));
    EXPECT_EQ(read.value("root").toString(), QStringLiteral("OrvoScanTransfervermerk"));
    EXPECT_EQ(read.value("version").toString(), QStringLiteral("1.0"));
    EXPECT_TRUE(read.value("meta").isNull());
    // A blank text must leave out the element altogether. The script tells the two apart: a
    // missing element arrives as JSON null, one without text as an empty string.
    if (IsBlankInput(c.head)) EXPECT_TRUE(read.value("head").isNull());
    else EXPECT_EQ(read.value("head").toString(), SectionAsRead(c.head));
    if (IsBlankInput(c.foot)) EXPECT_TRUE(read.value("foot").isNull());
    else EXPECT_EQ(read.value("foot").toString(), SectionAsRead(c.foot));
    EXPECT_EQ(read.value("hasAttributes").toBool(), !c.attributes.empty());
    const QJsonArray attrs = read.value("attributes").toArray();
    ASSERT_EQ(attrs.size(), qsizetype(c.attributes.size()));
    for (size_t i = 0; i < c.attributes.size(); ++i) {
      // The triple holds IndexName, Description and Value in the order the script prints them.
      // Unlike in the sections, line ends are not turned into LF in the expected text: they are
      // written as character references, so "a\rb\nc\r\n\td " has to come back with each CR, LF
      // and tab intact.
      const QJsonArray a = attrs.at(qsizetype(i)).toArray();
      EXPECT_EQ(a.at(0).toString(), StripNonXmlChars(c.attributes[i].IndexName));
      EXPECT_EQ(a.at(1).toString(), StripNonXmlChars(c.attributes[i].Description));
      EXPECT_EQ(a.at(2).toString(), StripNonXmlChars(c.attributes[i].Value));
    }
  }
}

// Pins the exact text, since a parser would accept other indentation and other line ends as well.
TEST(TransferXml, LinesAsLaidDown) {
  TOrvoTransferXml xml;
  xml.Add(rsHead, QStringLiteral("Kopf 1\r\nKopf 2\r\n"));
  xml.Add(rsAttribute, QStringLiteral("Belegart"), QStringLiteral("Art <Beleg>"), QStringLiteral("R&D"));
  xml.Add(rsAttribute, QStringLiteral("Leer"), QString(), QString());
  xml.Add(rsFoot, QStringLiteral("Fuß\r\n"));
  // Ignored: the wrong overload for the section.
  xml.Add(rsAttribute, QStringLiteral("ignored"));
  xml.Add(rsHead, QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"));
  // The empty line before each "]]>" comes from two line ends in a row: the one that ends the text
  // itself and the one written before the indentation. "Art <Beleg>" and "R&D" are escaped because
  // they are ordinary element text.
  const QString expected = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<OrvoScanTransfervermerk Version=\"1.0\">\r\n"
      "  <Head><![CDATA[\r\n"
      "Kopf 1\r\n"
      "Kopf 2\r\n"
      "\r\n"
      "  ]]></Head>\r\n"
      "  <Attributes>\r\n"
      "    <Attribute IndexName=\"Belegart\">\r\n"
      "      <Description>Art &lt;Beleg&gt;</Description>\r\n"
      "      <Value>R&amp;D</Value>\r\n"
      "    </Attribute>\r\n"
      "    <Attribute IndexName=\"Leer\">\r\n"
      "      <Description></Description>\r\n"
      "      <Value></Value>\r\n"
      "    </Attribute>\r\n"
      "  </Attributes>\r\n"
      "  <Foot><![CDATA[\r\n"
      "Fuß\r\n"
      "\r\n"
      "  ]]></Foot>\r\n"
      "</OrvoScanTransfervermerk>\r\n");
  EXPECT_EQ(xml.AsXml(), expected);

  // This text has no line end of its own, so no empty line precedes the closing "]]>", unlike in
  // the Head section above.
  TOrvoTransferXml meta;
  meta.Add(rsMeta, QStringLiteral("M"));
  meta.Add(rsMeta, QStringLiteral("Meta"));  // a later call replaces the text
  EXPECT_EQ(meta.AsXml(), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                         "<OrvoScanTransfervermerk Version=\"1.0\">\r\n"
                                         "  <Meta><![CDATA[\r\nMeta\r\n  ]]></Meta>\r\n"
                                         "</OrvoScanTransfervermerk>\r\n"));
}

// Runs each input through both encoders: XmlEscape for attribute values and element text,
// CDataText for sections. CDATA knows no escapes, so "]]>" is divided: "]]" ends one section and
// ">" begins the next, and a parser joins them again.
TEST(TransferXml, EscapingAndSplitting) {
  // A proper surrogate pair stays as it is, but a low half followed by a high half is no pair, so
  // both are dropped.
  struct {
    QString in, escaped, cdata;
  } const cases[] = {
      {QStringLiteral("a&b"), QStringLiteral("a&amp;b"), QStringLiteral("a&b")},
      {QStringLiteral("&lt;"), QStringLiteral("&amp;lt;"), QStringLiteral("&lt;")},  // "&" first
      {QStringLiteral("<>\"'"), QStringLiteral("&lt;&gt;&quot;&apos;"), QStringLiteral("<>\"'")},
      {QStringLiteral("]]>"), QStringLiteral("]]&gt;"), QStringLiteral("]]]]><![CDATA[>")},
      {QStringLiteral("]]>]]>"), QStringLiteral("]]&gt;]]&gt;"), QStringLiteral("]]]]><![CDATA[>]]]]><![CDATA[>")},
      {QStringLiteral("a\r\nb\tc"), QStringLiteral("a&#13;&#10;b&#9;c"), QStringLiteral("a\r\nb\tc")},
      {QStringLiteral("a") + QChar(0x07) + QChar(0xFFFF) + QStringLiteral("b"), QStringLiteral("ab"), QStringLiteral("ab")},
      {QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600"), QStringLiteral("\U0001F600")},
      {QString(QChar(0xDC00)) + QChar(0xD800), QString(), QString()},  // unpaired surrogates
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TOrvoTransferXml::XmlEscape(c.in), c.escaped) << c.in.toStdString();
    EXPECT_EQ(TOrvoTransferXml::CDataText(c.in), c.cdata) << c.in.toStdString();
  }
}

// A line end closes a line and does not open another: "a\r\n" is one line, "\r\n\r\n" is two empty
// ones. JoinNoteLines follows the same rule by putting CR LF after each item, the last one
// included.
TEST(TransferNoteText, LineHelpers) {
  EXPECT_EQ(SplitNoteLines(QString()), QStringList());
  EXPECT_EQ(SplitNoteLines(QStringLiteral("a\r\nb\nc\rd")), (QStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitNoteLines(QStringLiteral("a\r\n")), QStringList{"a"});
  EXPECT_EQ(SplitNoteLines(QStringLiteral("\r\n\r\n")), (QStringList{"", ""}));
  EXPECT_EQ(JoinNoteLines({}), QString());
  EXPECT_EQ(JoinNoteLines({"a", ""}), QStringLiteral("a\r\n\r\n"));
  // Control characters at the ends go as well as blanks; QString::trimmed would keep the 0x01.
  EXPECT_EQ(TrimText(QStringLiteral("\t a b \x01")), QStringLiteral("a b"));
  EXPECT_TRUE(IsBlankInput(QStringLiteral(" \t\r\n")));
  EXPECT_FALSE(IsBlankInput(QStringLiteral("\u00A0")));  // a no-break space is an input
}

// ---------------------------------------------------------------- builder

namespace {

// gtest builds a new fixture for each test, so each starts with its own TDM. Remembered inputs are
// kept in the settings instead and are not reset here; the tests give their rows IndexNames with
// prefixes of their own, such as sr and nc.
struct TBuilderFixture : ::testing::Test {
  TBuilderFixture() : dm(QStringList{QStringLiteral("test")}) { checkdlg::FixPlaceholderSources(dm); }
  TDM dm;
};

// Gives an empty string for a value that does not exist, just as for one stored empty. A check for
// an empty result therefore proves something only if the value was seeded before.
QString Reg(const QString& name) { return RegReadString(cRegKeyOrvo, name); }

}  // namespace

TEST_F(TBuilderFixture, TextNoteItemsAndStatus) {
  // Show = false does not keep tnHidden out of the note, whereas Use = false drops tnUnused from
  // both the lines and the status. {Eingabe} takes the row's Textin, bars included. tnNoOut has no
  // template, and its input does not appear.
  checkdlg::FillAttributes(dm, {
      {.IndexName = "tnA", .Textin = "Eingangsrechnung", .Textout = "Belegart: {Eingabe}", .Required = true},
      {.IndexName = "tnHidden", .Textin = "a|b|c", .Textout = "Verborgen: {Eingabe} auf {Hostname}", .Show = false},
      {.IndexName = "tnUnused", .Textin = "", .Textout = "Nie: {Eingabe}", .Required = true, .Use = false},
      {.IndexName = "tnNoOut", .Textin = "ohne Vorlage", .Textout = ""},
  });
  TTransferNoteBuilder builder(dm, dm.MemData());
  builder.SetHeader(JoinNoteLines({"Transfervermerk für {Dateiname}", "Prüfer: {WindowsUserFull}"}));
  builder.SetFooter(JoinNoteLines({"Ende"}));
  bool status = false;
  const QStringList note = builder.BuildTextNote(status);
  // An unused required row with a blank input does not make the note incomplete.
  EXPECT_TRUE(status);
  // Header and footer stay one item each with their line ends inside, so the number of items is
  // not the number of lines in the note.
  EXPECT_EQ(note, (QStringList{
                      "Transfervermerk für Rechnung_2026-0815.pdf\r\nPrüfer: Max Muster\r\n",
                      "Belegart: Eingangsrechnung",
                      "Verborgen: a|b|c auf WS-PRUEF-07",
                      "",
                      "Ende\r\n",
                  }));
}

TEST_F(TBuilderFixture, StatusAndRememberedInputs) {
  const QString old = QStringLiteral("alt");
  // Seeds a known text so that an overwritten value and an untouched one can be told apart.
  for (const char* name : {"srReq", "srEmpty", "srSys", "srUnused"}) RegWriteString(cRegKeyOrvo, name, old);
  // Only srReq breaks the status: it is required and holds nothing but blanks. srEmpty is blank
  // too, but not required.
  checkdlg::FillAttributes(dm, {
      {.IndexName = "srReq", .Textin = "  \t", .Required = true},
      {.IndexName = "srEmpty", .Textin = ""},
      {.IndexName = "srSys", .Textin = "vom System", .SystemIndex = true},
      {.IndexName = "srUnused", .Textin = "neu", .Use = false},
      {.IndexName = "srNew", .Textin = "Wert|mit Strich"},
  });
  TTransferNoteBuilder builder(dm, dm.MemData());
  bool status = true;
  // Besides the note, a build yields the status with its list of missing inputs and stores the
  // inputs. They are stored even though this note is incomplete.
  builder.BuildXmlNote(status);
  EXPECT_FALSE(status);
  EXPECT_EQ(builder.MissingInputs(), QStringList{"srReq"});
  // Used, non-system rows are remembered, blank ones too; system and unused rows are not.
  EXPECT_EQ(Reg("srReq"), QStringLiteral("  \t"));
  EXPECT_EQ(Reg("srEmpty"), QString());
  EXPECT_EQ(Reg("srSys"), old);
  EXPECT_EQ(Reg("srUnused"), old);
  EXPECT_EQ(Reg("srNew"), QStringLiteral("Wert|mit Strich"));

  // Without remembering (the editor's test text) nothing is written.
  RegWriteString(cRegKeyOrvo, "srNew", old);
  // A second builder over the same rows. If it remembered inputs, "alt" would be replaced by
  // "Wert|mit Strich".
  TTransferNoteBuilder quiet(dm, dm.MemData());
  quiet.SetRememberInputs(false);
  quiet.BuildTextNote(status);
  EXPECT_EQ(Reg("srNew"), old);
}

TEST_F(TBuilderFixture, XmlNoteThroughTheOracle) {
  ORVO_REQUIRE_TOOL("xmllint");
  // In the XML form InputDescription becomes Description and Textin becomes Value, while Textout
  // plays no part. The hidden row counts and the unused one does not, which leaves two attributes.
  checkdlg::FillAttributes(dm, {
      {.IndexName = "xA", .Textin = "eins|zwei|drei", .InputDescription = "Wert <mit> & \"Strich\""},
      {.IndexName = "xHidden", .Textin = "verborgen", .InputDescription = "Verborgen", .Textout = "nicht im XML",
       .Show = false},
      {.IndexName = "xUnused", .Textin = "nie", .InputDescription = "Unbenutzt", .Use = false},
  });
  // The name enters through {Dateiname}, so "]]>" must be divided after the placeholder has been
  // replaced. Doing it on the template alone would let the name end the section early.
  dm.PdfInfo().PdfFileName = QStringLiteral("a]]>b.pdf");  // outside text inside the header
  TTransferNoteBuilder builder(dm, dm.MemData());
  builder.SetHeader(JoinNoteLines({"Datei {Dateiname}"}));
  builder.SetFooter(QString());
  bool status = false;
  const QStringList note = builder.Build(cTVFormatXml, status);
  EXPECT_TRUE(status);
  const QJsonObject read = CheckAndRead(note);
  EXPECT_EQ(read.value("head").toString(), QStringLiteral("\nDatei a]]>b.pdf\n\n  "));
  EXPECT_TRUE(read.value("foot").isNull());
  const QJsonArray attrs = read.value("attributes").toArray();
  ASSERT_EQ(attrs.size(), 2);
  EXPECT_EQ(attrs.at(0).toArray().at(0).toString(), QStringLiteral("xA"));
  EXPECT_EQ(attrs.at(0).toArray().at(1).toString(), QStringLiteral("Wert <mit> & \"Strich\""));
  EXPECT_EQ(attrs.at(0).toArray().at(2).toString(), QStringLiteral("eins|zwei|drei"));
  EXPECT_EQ(attrs.at(1).toArray().at(2).toString(), QStringLiteral("verborgen"));
}

// With no used row no input can be missing, so the status is true. One builder serves all four
// builds, and a changed header must leave nothing of the former one behind.
TEST_F(TBuilderFixture, NoUsedRow) {
  checkdlg::FillAttributes(dm, {{.IndexName = "nuA", .Textin = "x", .Use = false}});
  TTransferNoteBuilder builder(dm, dm.MemData());
  builder.SetHeader(JoinNoteLines({"Kopf"}));
  builder.SetFooter(QString());
  bool status = false;
  EXPECT_EQ(builder.Build(0, status), (QStringList{"Kopf\r\n", ""}));
  EXPECT_TRUE(status);
  const QStringList xml = builder.Build(cTVFormatXml, status);
  EXPECT_FALSE(xml.join("\n").contains("Attributes"));
  EXPECT_EQ(xml.size(), 7);  // declaration, root, three Head lines plus the empty line, end of root
  // A blank header is one item in the text form and no Head element in the XML form.
  builder.SetHeader(JoinNoteLines({"  "}));
  EXPECT_EQ(builder.Build(0, status), (QStringList{"  \r\n", ""}));
  EXPECT_EQ(builder.Build(cTVFormatXml, status),
            (QStringList{"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<OrvoScanTransfervermerk Version=\"1.0\">",
                         "</OrvoScanTransfervermerk>"}));
}

// The configuration editor's private copy of the attribute table has no
// SystemIndex field; its test text is built without remembering inputs.
TEST_F(TBuilderFixture, TableWithoutSystemIndex) {
  TMemData copy;
  DefineDataFields(copy);
  TMemData table;
  // The count starts at 1, so the field at position 0 is left out together with SystemIndex.
  for (int i = 1; i < copy.FieldCount(); ++i) {
    const TField* f = copy.Fields(i);
    if (f->FieldName() != QStringLiteral("SystemIndex")) table.AddField(f->FieldName(), f->DataType(), f->Size());
  }
  table.Open();
  // ncB is required and blank; ncC would be missing too, but it is not used. The expected list
  // therefore names ncB alone.
  const struct {
    const char* name;
    const char* textin;
    bool required, use;
  } rows[] = {{"ncA", "{Hostname}", true, true}, {"ncB", "", true, true}, {"ncC", "", true, false}};
  for (const auto& r : rows) {
    table.Append();
    table.FieldByName("IndexName")->SetAsString(r.name);
    table.FieldByName("Textin")->SetAsString(r.textin);
    // arg replaces only %1, so the first row gets the template "ncA={Eingabe}". The text
    // "{Hostname}" that takes the place of {Eingabe} is not expanded a second time.
    table.FieldByName("Textout")->SetAsString(QStringLiteral("%1={Eingabe}").arg(r.name));
    table.FieldByName("Required")->SetAsBoolean(r.required);
    table.FieldByName("Use")->SetAsBoolean(r.use);
    table.Post();
  }
  RegWriteString(cRegKeyOrvo, "ncB", "alt");
  TTransferNoteBuilder builder(dm, table);
  // Has to be set before the build, because inputs are stored during it; ncB's "alt" would
  // otherwise give way to its empty input.
  builder.SetRememberInputs(false);
  builder.SetHeader(QStringLiteral("Test"));
  bool status = true;
  // The input is taken as it stands (the prefill expands it, not the note).
  EXPECT_EQ(builder.BuildTextNote(status), (QStringList{"Test", "ncA={Hostname}", "ncB=", ""}));
  EXPECT_FALSE(status);
  EXPECT_EQ(builder.MissingInputs(), QStringList{"ncB"});
  EXPECT_EQ(Reg("ncB"), QStringLiteral("alt"));
}

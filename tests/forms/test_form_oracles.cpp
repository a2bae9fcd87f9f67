// pdfprobe form against outside tools on the corpus's form files and a
// fixture with equal full names: the keys against qpdf --json, values set
// read back by pikepdf, the flattened pages against qpdf's flattening of
// the same file after --generate-appearances (pdftoppm), the form data
// written in each form read by an outside reader (Python's XML and CSV
// parsers, pikepdf) and loaded into a fresh copy (qpdf --json), and an FDF
// pikepdf wrote loaded.

#include "tests/forms/form_fixtures.h"
#include "tests/support/test_support.h"
#include "tests/support/numbers.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

std::vector<std::vector<std::string>> Rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> row;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) row.push_back(cell);
    rows.push_back(row);
  }
  return rows;
}

// The field lines without their object numbers (a save numbers anew).
std::string WithoutNumbers(const std::string& text) {
  std::string result;
  for (const auto& row : Rows(text))
    for (size_t i = 1; i < row.size(); ++i) result += row[i] + (i + 1 < row.size() ? "\t" : "\n");
  return result;
}

orvotest::ProcessResult Oracle(const QStringList& args) {
  return orvotest::Run(formtest::kPython, QStringList{formtest::Oracle("form_interface_oracle.py")} + args, {}, 600000);
}

class FormOracles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orvotest::HaveTool("qpdf") || !orvotest::HaveTool("pdftoppm") || !formtest::HavePikepdf())
      GTEST_SKIP() << "qpdf, poppler-utils or /usr/bin/python3 with pikepdf is missing";
  }
  // The corpus's form files and the fixture with equal full names.
  std::vector<fs::path> Files() {
    std::vector<fs::path> files;
    for (const char* name : {"qpdf/qtest/field-types.pdf", "qpdf/qtest/need-appearances.pdf",
                             "qpdf/qtest/form-filled-by-acrobat.pdf", "qpdf/qtest/form-no-need-appearances-filled.pdf",
                             "qpdf/qtest/sample-form.pdf", "qpdf/qtest/shared-unnamed-field.pdf",
                             "qpdf/qtest/form-fields-and-annotations.pdf",
                             "sample-files/010-pdflatex-forms/pdflatex-forms.pdf",
                             "sample-files/012-libreoffice-form/libreoffice-form.pdf"}) {
      const fs::path path = orvotest::CorpusDir() / name;
      if (fs::exists(path)) files.push_back(path);
    }
    const fs::path folder = FTemp.Path() / "fixtures";
    const auto made = orvotest::Run(formtest::kPython, {formtest::Oracle("form_interface_fixtures.py"), Q(folder)});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    files.push_back(folder / "names.pdf");
    files.push_back(folder / "values.pdf");
    return files;
  }
  orvotest::TempDir FTemp;
};

TEST_F(FormOracles, KeysAreTheFullNamesOfQpdfWithNumberedDuplicates) {
  for (const fs::path& file : Files()) {
    SCOPED_TRACE(file.string());
    const auto ours = orvotest::Run(Probe(), {QStringLiteral("form"), Q(file), Q(FTemp / "out.pdf")});
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    const auto theirs = Oracle({QStringLiteral("names"), Q(file)});
    ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
    std::map<int, std::string> expected;
    for (const auto& row : Rows(theirs.out)) expected[std::stoi(row.at(0))] = row.at(1);
    std::map<int, std::string> got;
    std::set<std::string> keys;
    std::map<std::string, int> seen;
    for (const auto& row : Rows(ours.out)) {
      got[std::stoi(row.at(0))] = row.at(1);
      EXPECT_TRUE(keys.insert(row.at(1)).second) << "key twice: " << row.at(1);
    }
    ASSERT_EQ(got.size(), expected.size()) << ours.out << "--\n" << theirs.out;
    for (const auto& [number, name] : expected) {
      ++seen[name];
      ASSERT_TRUE(got.count(number)) << number;
      const std::string& key = got[number];
      EXPECT_TRUE(key == name || key.rfind(name + " (", 0) == 0) << key << " vs " << name;
    }
    // The n-th field of a full name is "name (n-1)" from the second on.
    for (const auto& [name, count] : seen)
      for (int i = 0; i < count; ++i)
        EXPECT_TRUE(keys.count(i == 0 ? name : name + " (" + std::to_string(i) + ")")) << name << " #" << i;
  }
}

TEST_F(FormOracles, ValuesSetAreReadBackAndFlattenedPagesLookLikeQpdfs) {
  ORVO_REQUIRE_CORPUS("qpdf/qtest/field-types.pdf");
  const fs::path file = orvotest::CorpusDir() / "qpdf/qtest/field-types.pdf";
  const fs::path set = FTemp / "set.pdf";
  const auto ours = orvotest::Run(Probe(), {"form", Q(file), Q(set), "--set", "text=Hallo Welt", "--set", "r1=3",
                                            "--set", "checkbox1=Yes", "--set", "checkbox2=Off", "--set", "list1=six",
                                            "--set", "drop1=elephant"});
  ASSERT_EQ(ours.exitCode, 0) << ours.err;
  const auto back = Oracle({"values", Q(set), "text", "r1", "checkbox1", "checkbox2", "list1", "drop1"});
  EXPECT_EQ(back.out, "text=Hallo Welt\nr1=3\ncheckbox1=Yes\ncheckbox2=Off\nlist1=six\ndrop1=elephant\n") << back.err;
  const auto qpdfJson = orvotest::Run("qpdf", {"--json", "--json-key=acroform", Q(set)});
  EXPECT_NE(qpdfJson.out.find("\"value\": \"u:Hallo Welt\""), std::string::npos);

  for (const fs::path& source : Files()) {
    SCOPED_TRACE(source.string());
    const fs::path flat = FTemp / "flat.pdf";
    const auto flattened = orvotest::Run(Probe(), {"form", Q(source), Q(flat), "--flatten"});
    ASSERT_EQ(flattened.exitCode, 0) << flattened.err;
    EXPECT_EQ(flattened.out, "") << "no field is left";
    const fs::path folder = FTemp / ("pictures-" + source.stem().string());
    fs::create_directories(folder);
    const auto compared = Oracle({"flatten", Q(source), Q(flat), Q(folder)});
    ASSERT_EQ(compared.exitCode, 0) << compared.err;
    for (const auto& row : Rows(compared.out)) EXPECT_GE(orvotest::Number(row.at(2)), 0.8) << row.at(0) << " " << row.at(1);
  }
}

// A load and save through the form interface without edits writes every
// field's "Ff" as read (push buttons keep theirs without the no-export bit).
TEST_F(FormOracles, ASaveWithoutEditsKeepsEveryFieldsFlags) {
  for (const fs::path& file : Files()) {
    SCOPED_TRACE(file.string());
    const fs::path saved = FTemp / "unedited.pdf";
    const auto ours = orvotest::Run(Probe(), {"form", Q(file), Q(saved)});
    ASSERT_EQ(ours.exitCode, 0) << ours.err;
    const auto before = Oracle({"flags", Q(file)});
    const auto after = Oracle({"flags", Q(saved)});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_FALSE(before.out.empty());
    EXPECT_EQ(after.out, before.out);
  }
}

// A text of three lines set and saved is one text string (pikepdf), a
// value of three lines for mutool's widget and for the engine reading the
// file again; the line breaks stay as they were set.
TEST_F(FormOracles, AValueOfThreeLinesIsOneStringThatReadsAsThreeLines) {
  ORVO_REQUIRE_TOOL("mutool");
  Files();
  const fs::path saved = FTemp / "lines.pdf";
  const auto ours = orvotest::Run(
      Probe(), {"form", Q(FTemp / "fixtures" / "values.pdf"), Q(saved), "--set", "lines=Zeile 1\r\nZeile 2\nZeile 3"});
  ASSERT_EQ(ours.exitCode, 0) << ours.err;
  const auto pike = orvotest::Run(
      formtest::kPython,
      {"-c",
       "import sys, pikepdf\n"
       "d = pikepdf.open(sys.argv[1])\n"
       "f = [f for f in d.Root.AcroForm.Fields if f.get('/T') == 'lines'][0]\n"
       "print(isinstance(f.V, pikepdf.String), repr(bytes(f.V)))\n",
       Q(saved)});
  ASSERT_EQ(pike.exitCode, 0) << pike.err;
  EXPECT_EQ(pike.out, "True b'Zeile 1\\r\\nZeile 2\\nZeile 3'\n");
  orvotest::WriteFileBytes(FTemp / "lines.js",
                           std::string("var ws = new PDFDocument(scriptArgs[0]).loadPage(0).getWidgets();\n"
                                       "for (var i = 0; i < ws.length; ++i)\n"
                                       "  if (ws[i].getLabel() == 'lines') print(JSON.stringify(ws[i].getValue().split(/\\r\\n|\\r|\\n/)));\n"));
  const auto mu = orvotest::Run("mutool", {"run", Q(FTemp / "lines.js"), Q(saved)});
  ASSERT_EQ(mu.exitCode, 0) << mu.err;
  EXPECT_EQ(mu.out, "[\"Zeile 1\",\"Zeile 2\",\"Zeile 3\"]\n");
  const auto engine = orvotest::Run(Probe(), {"fields", Q(saved)});
  ASSERT_EQ(engine.exitCode, 0) << engine.err;
  bool found = false;
  for (const auto& row : Rows(engine.out))
    if (row.size() > 4 && row.at(1) == "lines") {
      found = true;
      EXPECT_EQ(row.at(4), "Zeile 1\\nZeile 2\\nZeile 3");
    }
  EXPECT_TRUE(found) << engine.out;
}

// The values qpdf --json reads from a file's fields: full name and value,
// in qpdf's order (fields of equal full names each with its own).
std::vector<std::pair<std::string, std::string>> QpdfValues(const fs::path& file) {
  const auto r = orvotest::Run("qpdf", {"--json", "--json-key=acroform", Q(file)});
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  std::vector<std::pair<std::string, std::string>> values;
  for (const QJsonValue& field : root.value("acroform").toObject().value("fields").toArray()) {
    const QJsonObject f = field.toObject();
    const QJsonValue v = f.value("value");
    std::string text = v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact).toStdString()
                                   : v.toVariant().toString().toStdString();
    if (text == "u:") text.clear();  // an empty string selects as little as none
    values.emplace_back(f.value("fullname").toString().toStdString(), text);
  }
  return values;
}

TEST_F(FormOracles, FormDataInEachFormIsReadByOutsideReadersAndLoadsIntoAFreshCopy) {
  // The values set before the data is written: the fixtures' fields (the
  // values fixture's "x.y" a partial name with a dot, "x.y (1)" the kid "y"
  // of "x"); the corpus's files keep theirs.
  const std::map<std::string, QStringList> sets = {
      {"names.pdf", {"--clear", "--set", "group.b=Zeile 1\nZeile 2 <&>"}},
      {"values.pdf",
       {"--clear", "--set", "x.y=Punkt", "--set", "x.y (1)=Kind", "--set", "lines=Zeile 1\nZeile 2\nZeile 3",
        "--set", "max=abc", "--set", "combo=B", "--set", "list=b", "--set", "check=Yes", "--set", "radio=2"}}};
  for (const fs::path& file : Files()) {
    SCOPED_TRACE(file.string());
    const fs::path reference = FTemp / "reference.xfdf";
    const auto set = sets.find(file.filename().string());
    const auto saved = orvotest::Run(Probe(), QStringList{"form", Q(file), Q(FTemp / "a.pdf")} +
                                                  (set != sets.end() ? set->second : QStringList()) +
                                                  QStringList{"--save-data", Q(reference)});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const auto cleared = orvotest::Run(Probe(), {"form", Q(file), Q(FTemp / "c.pdf"), "--clear"});
    ASSERT_EQ(cleared.exitCode, 0) << cleared.err;
    const auto xfdfLines = Oracle({"xfdf", Q(reference)});
    ASSERT_EQ(xfdfLines.exitCode, 0) << xfdfLines.err;
    for (const char* form : {"xfdf", "fdf", "xml", "txt"}) {
      SCOPED_TRACE(form);
      const fs::path data = FTemp / (std::string("data.") + form);
      const auto written =
          orvotest::Run(Probe(), {"form", Q(FTemp / "a.pdf"), Q(FTemp / "b.pdf"), "--save-data", Q(data)});
      ASSERT_EQ(written.exitCode, 0) << written.err;
      // Read by a reader of its own kind (pikepdf for FDF, as a PDF object file).
      const auto outside = Oracle({form, Q(data)});
      ASSERT_EQ(outside.exitCode, 0) << outside.err;
      if (std::string(form) == "xfdf" || std::string(form) == "fdf") {
        EXPECT_EQ(outside.out, xfdfLines.out);
      } else {
        // Text and XML hold a value for every field (empty where XFDF has none).
        const auto lines = Rows(outside.out);
        for (const auto& row : Rows(xfdfLines.out))
          EXPECT_NE(std::find(lines.begin(), lines.end(), row), lines.end()) << row.at(0);
      }
      if (file.filename() == "values.pdf") {
        EXPECT_NE(outside.out.find("x.y=Punkt\n"), std::string::npos) << outside.out;
        EXPECT_NE(outside.out.find("x.y=Kind\n"), std::string::npos) << outside.out;
      }
      if (file.filename() == "names.pdf") {
        EXPECT_NE(outside.out.find("group.b=Zeile 1\nZeile 2 <&>"), std::string::npos) << outside.out;
      }
      const auto loaded =
          orvotest::Run(Probe(), {"form", Q(FTemp / "c.pdf"), Q(FTemp / "d.pdf"), "--load-data", Q(data)});
      ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
      EXPECT_EQ(WithoutNumbers(loaded.out), WithoutNumbers(written.out)) << "the values of the file the data came from";
      EXPECT_EQ(QpdfValues(FTemp / "d.pdf"), QpdfValues(FTemp / "b.pdf"));
    }
  }
  // An FDF another program wrote: pikepdf, by hand (a PDF header, the values
  // as PDFDocEncoding and UTF-16 strings, a name for the check box).
  {
    const fs::path folder = FTemp / "outside";
    const auto made = orvotest::Run(formtest::kPython, {formtest::Oracle("form_interface_fixtures.py"), Q(folder)});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const char* script = R"(
import sys, pikepdf
from pikepdf import Array, Dictionary, Name, String
pdf = pikepdf.new()
pdf.Root.FDF = Dictionary(Fields=Array([
    Dictionary(T=String("group"), Kids=Array([Dictionary(T=String("a"), V=String("Ω ist da")),
                                              Dictionary(T=String("b"), V=String("Grüße"))])),
    pdf.make_indirect(Dictionary(T=String("check"), V=Name.Yes)),
    Dictionary(T=String("list"), V=Array([String("B")]))]))
pdf.save(sys.argv[1])
)";
    const fs::path fdf = folder / "outside.fdf";
    const auto written = orvotest::Run(formtest::kPython, {"-c", script, Q(fdf)});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    const auto loaded = orvotest::Run(Probe(), {"form", Q(folder / "names.pdf"), Q(FTemp / "outside.pdf"),
                                                "--load-data", Q(fdf)});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    const auto back = Oracle({"values", Q(FTemp / "outside.pdf"), "group.a", "group.b", "check", "list"});
    EXPECT_EQ(back.out, "group.a=Ω ist da\ngroup.b=Grüße\ncheck=Yes\nlist=B\n") << back.err;
  }
  // Something else than form data: an error with line and column, nothing saved.
  ORVO_REQUIRE_CORPUS("qpdf/qtest/field-types.pdf");
  orvotest::WriteFileBytes(FTemp / "bad.xml", std::string("<?xml version=\"1.0\"?>\n<html>\n</html>\n"));
  const fs::path out = FTemp / "never.pdf";
  const auto bad = orvotest::Run(Probe(), {"form", Q(orvotest::CorpusDir() / "qpdf/qtest/field-types.pdf"), Q(out),
                                           "--load-data", Q(FTemp / "bad.xml")});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("line 2, column"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace

// The text-field builder on field dictionaries: comb cells by "Q", the
// characters past MaxLen left out, the dividers; a comb flag without
// MaxLen drawn as plain text; a single-line field showing its first line
// centred vertically, and so a multi-line one lower than a line; passwords
// as stars; the automatic size for "DA" size 0; the Helvetica fallback one
// font of the document, however often the appearance is rebuilt.

#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_field_value.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/interactive/pdf_form_fields.h"
#include "pdf/interactive/pdf_text_field_appearance_builder.h"
#include "pdf/text/pdf_editable_fonts.h"
#include "tests/appearances/appearance_support.h"
#include "tests/forms/field_kind_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <string>
#include <thread>
#include <vector>

using namespace pdf;

namespace {

// A file with one text field (its dictionary's entries besides the widget's),
// and objects of no use after it when asked for.
std::string FieldFile(const std::string& entries, const std::string& rect, int padding = 0) {
  fieldtest::Register();
  const std::string widget = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /F 4 /P 3 0 R /Rect " + rect +
                             " /MK << /BC [0] >> " + entries + " >>";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>", widget};
  for (int i = 0; i < padding; ++i) objects.push_back("<< /Padding " + std::to_string(i) + " >>");
  return appearancetest::MakePdf(objects);
}

formtest::TOpened OpenField(const std::string& entries, const std::string& rect = "[0 0 100 20]") {
  return formtest::OpenBytes(FieldFile(entries, rect));
}

TPDFInteractiveFormTextField* TextField(const formtest::TOpened& o) {
  return dynamic_cast<TPDFInteractiveFormTextField*>(o.Field(QStringLiteral("f")));
}

std::string Drawn(TPDFInteractiveFormTextField* field) {
  field->AppearanceChanged(true);
  TPDFXForm* form = field->Widget()->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  if (!form) return {};
  const std::vector<uint8_t> bytes = form->Content();
  return std::string(bytes.begin(), bytes.end());
}

std::unique_ptr<TPDFTextFieldAppearanceBuilder> Builder(TPDFInteractiveFormTextField* field) {
  return PDFCreateAppearanceBuilder<TPDFTextFieldAppearanceBuilder>(field->Widget(), field, TPDFARGBColor::Null(),
                                                                    &PDFFieldFontProvider());
}

// The numbers before each "Td".
std::vector<double> TdOffsets(const std::string& s, bool y = false) {
  std::vector<double> values;
  static const QRegularExpression re(QStringLiteral("(-?[0-9.]+) (-?[0-9.]+) Td"));
  for (auto it = re.globalMatch(QString::fromStdString(s)); it.hasNext();) {
    const auto m = it.next();
    values.push_back(m.captured(y ? 2 : 1).toDouble());
  }
  return values;
}

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(TextFieldBuilder, CombCellsFollowTheAlignment) {
  for (int q = 0; q <= 2; ++q) {
    const auto o = OpenField("/Ff 16777216 /MaxLen 5 /V (abc) /DA (/Helv 10 Tf 0 g) /Q " + std::to_string(q));
    TPDFInteractiveFormTextField* field = TextField(o);
    ASSERT_NE(field, nullptr);
    auto builder = Builder(field);
    if (!builder->FontData()) GTEST_SKIP() << "no installed font stands for Helvetica";
    const std::string s = Drawn(field);
    const std::vector<double> x = TdOffsets(s);
    ASSERT_EQ(x.size(), 3u) << s;
    // Cells 20 wide; the block starts 0, 1 and 2 cells in.
    const double wa = builder->GetTextWidth("a"), wb = builder->GetTextWidth("b"), wc = builder->GetTextWidth("c");
    EXPECT_NEAR(x[0], (20 - wa) / 2 + 20 * q, 1e-4) << q;
    EXPECT_NEAR(x[1], 20 + (wa - wb) / 2, 1e-4);
    EXPECT_NEAR(x[2], 20 + (wb - wc) / 2, 1e-4);
    // Four dividers with the border.
    EXPECT_EQ(Count(s, " l S"), 4) << s;
  }
  // Seven characters of MaxLen 5 (the value keeps five): five cells drawn.
  const auto o = OpenField("/Ff 16777216 /MaxLen 5 /V (abcdefg) /DA (/Helv 10 Tf 0 g)");
  EXPECT_EQ(TdOffsets(Drawn(TextField(o))).size(), 5u);
}

TEST(TextFieldBuilder, CombWithoutMaxLenIsPlainText) {
  const auto o = OpenField("/Ff 16777216 /V (abc) /DA (/Helv 10 Tf 0 g)");
  const std::string s = Drawn(TextField(o));
  EXPECT_EQ(Count(s, " l S"), 0) << s;
  EXPECT_EQ(TdOffsets(s).size(), 1u) << s;
}

TEST(TextFieldBuilder, SingleLineShowsItsFirstLineCentred) {
  const auto o = OpenField("/V (top\\rbottom) /DA (/Helv 10 Tf 0 g)", "[0 0 100 30]");
  TPDFInteractiveFormTextField* field = TextField(o);
  auto builder = Builder(field);
  if (!builder->FontData()) GTEST_SKIP() << "no installed font stands for Helvetica";
  const std::string s = Drawn(field);
  ASSERT_EQ(TdOffsets(s).size(), 1u) << s;
  // The content rectangle is (1, 1, 99, 29); one line centred in it.
  const TFontFileFontMetrics& m = builder->FontData()->Metrics();
  const double one = (m.FAscent + m.FDescent) * 10;
  EXPECT_NEAR(TdOffsets(s, true)[0], 29 - (28 - one) / 2 - m.FAscent * 10, 1e-4) << s;
  EXPECT_EQ(TdOffsets(s)[0], 1);
}

TEST(TextFieldBuilder, ABoxLowerThanALineShowsItsFirstLineCentred) {
  // Boxes 8 high (content 1..7) for text 10 high: the multi-line field too
  // shows only its first line (of three), centred as the single-line one.
  for (const char* flags : {"", "/Ff 4096 "}) {
    const auto o = OpenField(std::string(flags) + "/V (one two three four five six seven eight) /DA (/Helv 10 Tf 0 g)", "[0 0 100 8]");
    TPDFInteractiveFormTextField* field = TextField(o);
    auto builder = Builder(field);
    if (!builder->FontData()) GTEST_SKIP() << "no installed font stands for Helvetica";
    const std::string s = Drawn(field);
    ASSERT_EQ(TdOffsets(s).size(), 1u) << flags << s;
    const TFontFileFontMetrics& m = builder->FontData()->Metrics();
    const double one = (m.FAscent + m.FDescent) * 10;
    EXPECT_NEAR(TdOffsets(s, true)[0], 7 - (6 - one) / 2 - m.FAscent * 10, 1e-4) << flags << s;
  }
}

TEST(TextFieldBuilder, MultiLineStartsOneLineSpacingBelowTheTop) {
  const auto o = OpenField("/Ff 4096 /V (one\\rtwo) /DA (/Helv 10 Tf 0 g)", "[0 0 100 60]");
  TPDFInteractiveFormTextField* field = TextField(o);
  auto builder = Builder(field);
  if (!builder->FontData()) GTEST_SKIP() << "no installed font stands for Helvetica";
  const std::string s = Drawn(field);
  const std::vector<double> y = TdOffsets(s, true);
  ASSERT_EQ(y.size(), 2u) << s;
  EXPECT_LT(y[1], 0);
  EXPECT_GT(y[0], 59 - 2 * 10 * builder->FontData()->Metrics().FLineSpacing);
  EXPECT_LT(y[0], 59 - 0.5 * 10 * builder->FontData()->Metrics().FLineSpacing);
}

TEST(TextFieldBuilder, TheHelveticaFallbackIsOneFontOfTheDocument) {
  const auto o = OpenField("/V (abc) /DA (/Helv 10 Tf 0 g)");
  TPDFInteractiveFormTextField* field = TextField(o);
  ASSERT_NE(field, nullptr);
  TPDFXForm* form = field->Widget()->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  if (!form) {
    field->AppearanceChanged(true);
    form = field->Widget()->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  }
  ASSERT_NE(form, nullptr);
  // Without a font provider no installed font stands for "Helv": each
  // rebuild writes in Helvetica, with the document's one font dictionary.
  const auto rebuild = [&] {
    auto builder = PDFCreateAppearanceBuilder<TPDFTextFieldAppearanceBuilder>(field->Widget(), field,
                                                                              TPDFARGBColor::Null(), nullptr);
    EXPECT_EQ(builder->FontData(), nullptr);
    builder->RebuildAppearance(form);
    builder->Finalize();
    std::vector<TPDFBase*> fonts;
    for (const TPDFResourceItem& item : form->OwnResources()->Fonts().ItemList())
      if (auto* d = dynamic_cast<TPDFDictionary*>(item.Object)) {
        std::string base;
        if (d->TryGetString("BaseFont", base) && base == "Helvetica") fonts.push_back(item.Object);
      }
    return fonts;
  };
  const std::vector<TPDFBase*> first = rebuild();
  ASSERT_EQ(first.size(), 1u);
  const int32_t objects = o.Repository->ObjectCount();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(rebuild(), first) << i;
  EXPECT_EQ(o.Repository->ObjectCount(), objects);
}

TEST(TextFieldBuilder, PasswordsShowStars) {
  const auto o = OpenField("/Ff 8192 /V (abcd) /DA (/Helv 10 Tf 0 g)");
  TPDFInteractiveFormTextField* field = TextField(o);
  auto builder = Builder(field);
  if (!builder->FontData()) GTEST_SKIP() << "no installed font stands for Helvetica";
  const std::string s = Drawn(field);
  auto star = builder->FontData()->ProcessString(QStringLiteral("****"), 0, false);
  std::string hex = "<";
  for (uint8_t b : star->TextData()) hex += QString::asprintf("%02X", b).toStdString();
  EXPECT_NE(s.find(hex + "> Tj"), std::string::npos) << s;
}

TEST(TextFieldBuilder, AutomaticSizeFitsTheWidth) {
  const auto o = OpenField("/V (A rather long value) /DA (/Helv 0 Tf 0 g)", "[0 0 100 40]");
  TPDFInteractiveFormTextField* field = TextField(o);
  auto builder = Builder(field);
  if (!builder->FontData()) GTEST_SKIP() << "no installed font stands for Helvetica";
  const double size = builder->FontSize();
  EXPECT_GT(size, 4);
  EXPECT_LT(size, 40);
  // The content rectangle is 98 wide.
  EXPECT_LE(builder->GetTextWidth("A rather long value", size), 98);
  EXPECT_GT(builder->GetTextWidth("A rather long value", size + 0.01), 98);
  const std::string s = Drawn(field);
  EXPECT_NE(s.find(" " + QString::number(size, 'g', 6).toStdString() + " Tf"), std::string::npos) << s;
  // An empty field keeps 12.
  const auto empty = OpenField("/DA (/Helv 0 Tf 0 g)");
  EXPECT_EQ(Builder(TextField(empty))->FontSize(), 12);
}

TEST(TextFieldBuilder, AHugeRightToLeftValueIsLaidOutOnlyAsFarAsItCanShow) {
  // 200,000 Hebrew letters without a break in a multi-line field: broken
  // glyph by glyph and built by prepending, of at most the first 16,384.
  std::string hex = "<FEFF";
  for (int i = 0; i < 200000; ++i) hex += i % 2 ? "05D0" : "05D1";
  const auto o = OpenField("/Ff 4096 /V " + hex + "> /DA (/Helv 10 Tf 0 g)", "[0 0 100 60]");
  TPDFInteractiveFormTextField* field = TextField(o);
  auto builder = Builder(field);
  EXPECT_EQ(builder->ShownText().size(), PDFMaximumFieldTextLength);
  const std::string s = Drawn(field);
  EXPECT_NE(s.find(" Tj"), std::string::npos);
  EXPECT_LT(s.size(), size_t(PDFMaximumFieldTextLength) * 8);
}

// Two documents draw with the one editable font of the process at the same
// time (each in a thread of its own, as the background renderers of two
// views do), then one after the other. Each draws with a font object of its
// own, numbered in its own repository; the first one drawn is saved last.
// qpdf finds both files sound, and after qpdf's flattening pdftotext reads
// each document's last value.
TEST(TextFieldBuilder, DocumentsSharingTheEditableFontDrawAtOnceAndSaveInAnyOrder) {
  for (const char* tool : {"qpdf", "pdftotext"})
    if (!orvotest::HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  // The second file has more objects: the font gets other numbers there.
  std::unique_ptr<TPDFDocument> documents[2];
  TPDFInteractiveFormTextField* fields[2] = {};
  for (int d = 0; d < 2; ++d) {
    const std::string bytes = FieldFile("/V (v) /DA (/Helv 10 Tf 0 g)", "[0 0 190 20]", d * 7);
    documents[d] = TPDFDocument::Create();
    documents[d]->LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    auto* form = dynamic_cast<TPDFInteractiveForm*>(documents[d]->Catalog()->Form());
    ASSERT_TRUE(form && form->Fields()->Count() == 1);
    fields[d] = dynamic_cast<TPDFInteractiveFormTextField*>(form->Fields()->Items(0));
    ASSERT_TRUE(fields[d]);
  }
  TPDFEditableFontData* data = Builder(fields[0])->FontData();
  if (!data) GTEST_SKIP() << "no installed font stands for Helvetica";
  ASSERT_EQ(Builder(fields[1])->FontData(), data);
  // New glyphs keep coming in both threads.
  const auto value = [](int document, int round) {
    return (document == 0 ? QStringLiteral("first %1 ") : QStringLiteral("SECOND %1 ")).arg(round) +
           QChar(char16_t((document == 0 ? u'a' : u'A') + round));
  };
  std::vector<std::thread> threads;
  for (int d = 0; d < 2; ++d)
    threads.emplace_back([&, d] {
      for (int round = 0; round < 26; ++round) {
        fields[d]->SetEditValue(value(d, round));
        Drawn(fields[d]);
      }
    });
  for (std::thread& t : threads) t.join();
  const QString last[] = {QStringLiteral("Alpha \u00E4\u00DF first"), QStringLiteral("Beta \u00D6 second")};
  for (int d = 0; d < 2; ++d) {
    fields[d]->SetEditValue(last[d]);
    EXPECT_FALSE(Drawn(fields[d]).empty());
  }
  TPDFDocumentRepository* repositories[] = {documents[0]->Repository(), documents[1]->Repository()};
  TPDFDeferredCIDType2Font* fonts[] = {data->Font(repositories[0]), data->Font(repositories[1])};
  EXPECT_NE(fonts[0], fonts[1]);
  EXPECT_NE(fonts[0], data->Font());
  EXPECT_EQ(repositories[0]->FindObject(fonts[0]->Number()), fonts[0]);
  EXPECT_EQ(repositories[1]->FindObject(fonts[1]->Number()), fonts[1]);
  orvotest::TempDir dir;
  for (int d : {1, 0}) {
    SCOPED_TRACE(d);
    const QString saved = QString::fromStdString((dir / ("saved" + std::to_string(d) + ".pdf")).string());
    const QString flat = QString::fromStdString((dir / ("flat" + std::to_string(d) + ".pdf")).string());
    documents[d]->SaveToFile(saved);
    const auto check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), saved});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    const auto flattened =
        orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--flatten-annotations=all"), saved, flat});
    EXPECT_EQ(flattened.exitCode, 0) << flattened.err;
    const auto text = orvotest::Run(QStringLiteral("pdftotext"), {flat, QStringLiteral("-")});
    EXPECT_TRUE(QString::fromStdString(text.out).contains(last[d])) << text.out;
  }
  // A document that goes takes its font along.
  EXPECT_EQ(data->FontObject().DocumentFontCount(), 2);
  documents[0].reset();
  EXPECT_EQ(data->FontObject().DocumentFontCount(), 1);
}

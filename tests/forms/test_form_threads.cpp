// Three threads on one document of the corpus's forms: one draws the pages,
// one edits the text fields through the form interface, one saves to
// memory. Every save is a file qpdf accepts, and the last one holds the
// last values written. Run under ThreadSanitizer and AddressSanitizer too.

#include "pdf/document/pdf_document.h"
#include "pdf/interactive/pdf_form.h"
#include "pdf/render/pdf_document_export.h"
#include "tests/appearances/appearance_support.h"
#include "tests/forms/field_kind_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace pdf;

namespace {

constexpr int kRounds = 3;

std::string SaveToMemory(TPDFDocument& document) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  document.SaveToStream(&buffer, false, false);
  return bytes.toStdString();
}

class FormThreads : public ::testing::TestWithParam<const char*> {};

}  // namespace

// A drawing on another thread makes the text field's appearance (the form asks
// for new appearances, so one with the font added to its resources): the
// document is neither modified nor are its listeners told, since they belong
// to the thread that owns the document (a viewer would close its open editor
// and touch its widgets from the drawing thread).
TEST(FormThreadsAppearance, AppearanceMadeByADrawingTellsNoListener) {
  fieldtest::Register();
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /NeedAppearances true "
      "/DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [5 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4 /Rect [10 10 190 40] /P 3 0 R "
      "/DA (/Helv 12 Tf 0 g) /V (Hello) >>"};
  orvotest::TempDir temp;
  const fs::path file = temp.Path() / "form.pdf";
  orvotest::WriteFileBytes(file, appearancetest::MakePdf(objects));
  auto document = TPDFDocument::Create();
  document->LoadFromFile(QString::fromStdString(file.string()));
  TPDFPage* page = document->Catalog()->Pages()->GetPage(0);
  ASSERT_EQ(page->Annotations()->Count(), 1);
  struct TListener : IPDFDocumentListener {
    std::atomic<int> Calls{0};
    void DocumentChanged(TPDFDocument&, TPDFDocumentChanges) override { ++Calls; }
  } listener;
  document->AddListener(&listener);
  const bool modified = document->Modified();
  std::thread drawer([&] {
    TPDFRenderImage image;
    page->LockAndExecute([&] { PDFRenderPage(page, nullptr, 1.0f, TPDFRotationAngle::ra0, {200, 100}, image); });
  });
  drawer.join();
  EXPECT_TRUE(page->Annotations()->Items(0)->AppearanceRebuilt());
  EXPECT_EQ(listener.Calls.load(), 0);
  EXPECT_EQ(document->Modified(), modified);
  document->RemoveListener(&listener);
}

// Two text fields written with one editable font. One thread draws the
// page, one types into the fields in turn characters the font has no glyphs
// for yet (each update replaces the font's glyph set, widths, mapping and
// program while the other field's new appearance is read and drawn with that
// font), one saves to memory. Every save passes qpdf; the last one holds the
// last texts typed, and the font they are shown with has, for every code
// shown, its program's advance as width and a glyph.
TEST(FormThreadsEditableFont, DrawingTypingNewGlyphsAndSaving) {
  FORMTEST_REQUIRE_PIKEPDF();
  ORVO_REQUIRE_TOOL("qpdf");
  fieldtest::Register();
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] "
      "/DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 120] /Annots [5 0 R 6 0 R] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (first) /F 4 /Rect [10 70 290 100] /P 3 0 R "
      "/DA (/Helv 12 Tf 0 g) >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (second) /F 4 /Rect [10 20 290 50] /P 3 0 R "
      "/DA (/Helv 12 Tf 0 g) >>"};
  orvotest::TempDir temp;
  const fs::path file = temp.Path() / "two-fields.pdf";
  orvotest::WriteFileBytes(file, appearancetest::MakePdf(objects));
  auto document = TPDFDocument::Create();
  document->LoadFromFile(QString::fromStdString(file.string()));
  TPDFForm& form = TPDFForm::Of(*document);
  std::shared_ptr<TPDFTextField> fields[2];
  ASSERT_TRUE(form.TryGetTextField(QStringLiteral("first"), fields[0]));
  ASSERT_TRUE(form.TryGetTextField(QStringLiteral("second"), fields[1]));
  TPDFPage* page = document->Catalog()->Pages()->GetPage(0);
  ASSERT_EQ(page->Annotations()->Count(), 2);
  fields[0]->SetText(QStringLiteral("Text 0123"));
  fields[1]->SetText(QStringLiteral("start"));

  // Round r types a Greek capital and small letter into the first field and
  // a Cyrillic pair into the second, none of them typed before.
  constexpr int kTypingRounds = 16;
  const auto textOf = [](int round, int field) {
    const char16_t capital = char16_t((field == 0 ? 0x0391 : 0x0410) + round);
    return QStringLiteral("r%1 ").arg(round) + QChar(capital) + QChar(char16_t(capital + 0x20));
  };
  std::atomic<bool> typing{true}, drawn{false};
  std::thread drawer([&] {
    while (typing || !drawn) {
      TPDFRenderImage image;
      page->LockAndExecute([&] { PDFRenderPage(page, nullptr, 1.0f, TPDFRotationAngle::ra0, {300, 120}, image); });
      drawn = true;
      drawn.notify_all();
    }
  });
  std::vector<std::string> saves;
  std::thread saver([&] {
    while (typing || saves.empty()) saves.push_back(SaveToMemory(*document));
  });
  std::thread editor([&] {
    // The page is drawn again and again while the font changes.
    drawn.wait(false);
    for (int round = 0; round < kTypingRounds; ++round)
      for (int field = 0; field < 2; ++field) fields[field]->SetText(textOf(round, field));
    typing = false;
  });
  editor.join();
  drawer.join();
  saver.join();
  saves.push_back(SaveToMemory(*document));

  for (size_t i = 0; i < saves.size(); ++i) {
    const fs::path saved = temp.Path() / ("save-" + std::to_string(i) + ".pdf");
    orvotest::WriteFileBytes(saved, saves[i]);
    const auto check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), QString::fromStdString(saved.string())});
    EXPECT_EQ(check.exitCode, 0) << "save " << i << ": " << check.out << check.err;
  }
  // The last save: each field's value (as code points), then every code its
  // appearance shows whose width in the font's widths is not its program's
  // advance, or whose glyph is missing from the program.
  const auto shown = orvotest::Run(
      formtest::kPython,
      {QStringLiteral("-c"),
       QStringLiteral(
           "import io,sys,pikepdf\n"
           "from fontTools.ttLib import TTFont\n"
           "from fontTools.pens.recordingPen import RecordingPen\n"
           "d=pikepdf.open(sys.argv[1])\n"
           "for f in d.Root.AcroForm.Fields:\n"
           "  value=str(f.V)\n"
           "  print(str(f.T)+'='+' '.join('%04X'%ord(c) for c in value))\n"
           "  ap=f.AP.N\n"
           "  font=None;codes=[]\n"
           "  for operands,op in pikepdf.parse_content_stream(ap):\n"
           "    if str(op)=='Tf': font=ap.Resources.Font[str(operands[0])]\n"
           "    if str(op) not in ('Tj','TJ'): continue\n"
           "    for item in (operands[0] if str(op)=='TJ' else [operands[0]]):\n"
           "      if isinstance(item,pikepdf.String):\n"
           "        b=bytes(item);codes+=[b[j]*256+b[j+1] for j in range(0,len(b)-1,2)]\n"
           "  dfont=font.DescendantFonts[0]\n"
           "  w=list(dfont.get('/W',[]));widths={};i=0;dw=float(dfont.get('/DW',1000))\n"
           "  while i<len(w):\n"
           "    if isinstance(w[i+1],pikepdf.Array):\n"
           "      for k,x in enumerate(w[i+1]): widths[int(w[i])+k]=float(x)\n"
           "      i+=2\n"
           "    else:\n"
           "      for c in range(int(w[i]),int(w[i+1])+1): widths[c]=float(w[i+2])\n"
           "      i+=3\n"
           "  fd=dfont.FontDescriptor\n"
           "  tt=TTFont(io.BytesIO((fd.FontFile2 if '/FontFile2' in fd else fd.FontFile3).read_bytes()))\n"
           "  order=tt.getGlyphOrder();glyphs=tt.getGlyphSet();hmtx=tt['hmtx'];em=tt['head'].unitsPerEm\n"
           "  if len(codes)!=len(value): print('%d codes for %d characters'%(len(codes),len(value)))\n"
           "  for cid,ch in zip(codes,value):\n"
           "    if cid>=len(order): print('no glyph %d'%cid);continue\n"
           "    if abs(widths.get(cid,dw)-hmtx[order[cid]][0]*1000.0/em)>1: print('width %d differs'%cid)\n"
           "    pen=RecordingPen();glyphs[order[cid]].draw(pen)\n"
           "    if ch!=' ' and not pen.value: print('no outline %d'%cid)\n"
           "print('done')\n"),
       QString::fromStdString((temp.Path() / ("save-" + std::to_string(saves.size() - 1) + ".pdf")).string())});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  std::string expected;
  for (int field = 0; field < 2; ++field) {
    const QString last = textOf(kTypingRounds - 1, field);
    QString line = field == 0 ? QStringLiteral("first=") : QStringLiteral("second=");
    for (qsizetype i = 0; i < last.size(); ++i)
      line += (i ? QStringLiteral(" ") : QString()) +
              QStringLiteral("%1").arg(int(last[i].unicode()), 4, 16, QLatin1Char('0')).toUpper();
    expected += line.toStdString() + "\n";
  }
  EXPECT_EQ(shown.out, expected + "done\n");
}

TEST_P(FormThreads, DrawingEditingAndSavingOneDocument) {
  ORVO_REQUIRE_CORPUS(GetParam());
  FORMTEST_REQUIRE_PIKEPDF();
  ORVO_REQUIRE_TOOL("qpdf");
  fieldtest::Register();
  auto document = TPDFDocument::Create();
  document->LoadFromFile(QString::fromStdString((orvotest::CorpusDir() / GetParam()).string()));
  TPDFForm& form = TPDFForm::Of(*document);
  std::vector<std::shared_ptr<TPDFTextField>> fields;
  for (const QString& name : form.FieldNames())
    if (std::shared_ptr<TPDFTextField> text; form.TryGetTextField(name, text)) fields.push_back(text);
  ASSERT_FALSE(fields.empty());
  TPDFPageList* pages = document->Catalog()->Pages();
  // The pages' annotations are read on this thread first, as the viewer does.
  for (int32_t p = 0; p < pages->Count(); ++p) pages->GetPage(p)->Annotations();

  std::atomic<int> running{2};
  std::thread drawer([&] {
    for (int round = 0; round < kRounds; ++round)
      for (int32_t p = 0; p < pages->Count(); ++p) {
        TPDFPage* page = pages->GetPage(p);
        TPDFRenderImage image;
        page->LockAndExecute([&] { PDFRenderPage(page, nullptr, 0.25f, TPDFRotationAngle::ra0, {160, 210}, image); });
      }
    --running;
  });
  std::thread editor([&] {
    for (int round = 0; round < kRounds; ++round)
      for (size_t i = 0; i < fields.size(); ++i)
        fields[i]->SetText(QStringLiteral("r%1 f%2").arg(round).arg(i));
    --running;
  });
  std::vector<std::string> saves;
  std::thread saver([&] {
    while (running > 0 || saves.empty()) saves.push_back(SaveToMemory(*document));
  });
  drawer.join();
  editor.join();
  saver.join();
  saves.push_back(SaveToMemory(*document));

  orvotest::TempDir temp;
  for (size_t i = 0; i < saves.size(); ++i) {
    const fs::path file = temp.Path() / ("save-" + std::to_string(i) + ".pdf");
    orvotest::WriteFileBytes(file, saves[i]);
    const auto check = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), QString::fromStdString(file.string())});
    EXPECT_EQ(check.exitCode, 0) << "save " << i << ": " << check.out << check.err;
  }
  // The last save: each text field's value is the last one written.
  const auto values = orvotest::Run(
      formtest::kPython,
      {QStringLiteral("-c"),
       QStringLiteral("import pikepdf,sys\n"
                      "d=pikepdf.open(sys.argv[1])\n"
                      "def walk(a,n,k):\n"
                      "  for f in a:\n"
                      "    t=n+str(f.get('/T',''))\n"
                      "    if '/Kids' in f and k<20: walk(f.Kids,t+'.',k+1)\n"
                      "    elif f.get('/FT')=='/Tx' or n and '/V' in f: print(t+'='+str(f.get('/V','')))\n"
                      "walk(d.Root.AcroForm.Fields,'',0)\n"),
       QString::fromStdString((temp.Path() / ("save-" + std::to_string(saves.size() - 1) + ".pdf")).string())});
  ASSERT_EQ(values.exitCode, 0) << values.err;
  for (size_t i = 0; i < fields.size(); ++i) {
    const std::string line = (fields[i]->FullName() + QStringLiteral("=r%1 f%2").arg(kRounds - 1).arg(i)).toStdString();
    EXPECT_NE(values.out.find(line + "\n"), std::string::npos) << line << " in\n" << values.out;
  }
}

INSTANTIATE_TEST_SUITE_P(CorpusForms, FormThreads,
                         ::testing::Values("sample-files/012-libreoffice-form/libreoffice-form.pdf",
                                           "qpdf/qtest/form-filled-with-atril.pdf",
                                           "qpdf/qtest/fields-two-pages.pdf"));

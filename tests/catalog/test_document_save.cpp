// The document's own save, append and page insertion (over the writer and
// the cloning context), and its form read from "AcroForm" at load, checked
// with qpdf and by loading the output again.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_interactive_form.h"
#include "tests/catalog/catalog_fixtures.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace pdf;
using catalogtest::FixturePath;

namespace {

class DocumentSave : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PDFRegisterDocumentClasses(); }
  void SetUp() override { CATALOG_REQUIRE_FIXTURES(); }
};

std::unique_ptr<TPDFDocument> Load(const QString& path, const QString& password = {}) {
  auto document = TPDFDocument::Create();
  document->OnGetPassword = [password](TPDFDocument&, QString& p) {
    p = password;
    return !password.isEmpty();
  };
  document->LoadFromFile(path);
  return document;
}

// qpdf --check passes and --show-npages gives the count.
int QpdfPages(const std::string& file) {
  const auto check = orvotest::Run("qpdf", {QStringLiteral("--check"), QString::fromStdString(file)});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  const auto pages = orvotest::Run("qpdf", {QStringLiteral("--show-npages"), QString::fromStdString(file)});
  return std::atoi(pages.out.c_str());
}

}  // namespace

TEST_F(DocumentSave, SaveKeepsPagesAndEncryptionAndReportsProgress) {
  orvotest::TempDir temp;
  for (const auto& [name, password] :
       std::vector<std::pair<const char*, QString>>{{"plain.pdf", {}}, {"aes256.pdf", QStringLiteral("user")}}) {
    auto document = Load(FixturePath(name), password);
    std::vector<int32_t> progress;
    document->OnSaveProgress = [&](TPDFDocument&, int32_t percent) { progress.push_back(percent); };
    const std::string out = (temp / (std::string("saved-") + name)).string();
    document->SaveToFile(QString::fromStdString(out));
    EXPECT_FALSE(document->Modified());
    ASSERT_FALSE(progress.empty()) << name;
    EXPECT_EQ(progress.back(), 100) << name;
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << name;
    if (password.isEmpty()) {
      EXPECT_EQ(QpdfPages(out), 3) << name;
    } else {
      const auto check = orvotest::Run("qpdf", {QStringLiteral("--password=user"), QStringLiteral("--check"),
                                                QString::fromStdString(out)});
      EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
      // The options as loaded know no password: the save keeps the
      // document's own encryption rather than one open to anyone.
      const auto open = orvotest::Run("qpdf", {QStringLiteral("--check"), QString::fromStdString(out)});
      EXPECT_NE(open.exitCode, 0) << "the copy opens without a password";
    }
    auto again = Load(QString::fromStdString(out), password);
    EXPECT_EQ(again->PageCount(), 3) << name;
    EXPECT_EQ(again->IsEncrypted(), !password.isEmpty()) << name;
  }
}

TEST_F(DocumentSave, AppendAndInsertCopyPagesOfAnotherDocument) {
  orvotest::TempDir temp;
  auto target = Load(FixturePath("plain.pdf"));
  auto source = Load(FixturePath("plain.pdf"));
  target->Append(*source);
  EXPECT_EQ(target->PageCount(), 6);
  target->Pages().Insert(0, *source, 2);
  target->Pages().Add(*source, std::vector<int32_t>{0, 1});
  EXPECT_EQ(target->PageCount(), 9);
  const std::string out = (temp / "appended.pdf").string();
  target->SaveToFile(QString::fromStdString(out));
  EXPECT_EQ(QpdfPages(out), 9);
  // Page 3 of the source (a media box 992 high) came first.
  auto again = Load(QString::fromStdString(out));
  const TRectF box = again->Catalog()->Pages()->GetPage(0)->GetMediaBox();
  EXPECT_FLOAT_EQ(std::max(box.Top, box.Bottom), 992.0f);
  // An empty source adds nothing.
  auto empty = TPDFDocument::Create();
  target->Pages().Insert(0, *empty);
  EXPECT_EQ(target->PageCount(), 9);
}

TEST_F(DocumentSave, FailedSaveKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes any file";
  orvotest::TempDir temp;
  auto document = Load(FixturePath("plain.pdf"));
  const auto folder = temp / "locked";
  std::filesystem::create_directory(folder);
  const std::string out = (folder / "kept.pdf").string();
  orvotest::WriteFileBytes(out, std::string("old content"));
  chmod(folder.c_str(), 0500);
  EXPECT_THROW(document->SaveToFile(QString::fromStdString(out)), std::exception);
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(orvotest::ReadFileBytes(out).size(), std::string("old content").size());
}

TEST_F(DocumentSave, FormIsReadFromTheCatalog) {
  orvotest::TempDir temp;
  const auto script = orvotest::SourceDir() / "tests/oracles/form_fixtures.py";
  const auto made = orvotest::Run(catalogtest::kPython,
                                  {QString::fromStdString(script.string()), QString::fromStdString(temp.Path().string())});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  auto withForm = Load(QString::fromStdString((temp / "fields.pdf").string()));
  auto* form = dynamic_cast<TPDFInteractiveForm*>(withForm->Catalog()->Form());
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(withForm->Catalog()->HasFields());
  EXPECT_FALSE(form->TerminalFields().empty());
  auto withoutForm = Load(FixturePath("plain.pdf"));
  EXPECT_EQ(withoutForm->Catalog()->Form(), nullptr);
  EXPECT_FALSE(withoutForm->Catalog()->HasFields());
}

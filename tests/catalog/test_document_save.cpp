// The document's own save, append and page insertion (over the writer and
// the cloning context), and its form read from "AcroForm" at load, checked
// with qpdf and by loading the output again.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_interactive_form.h"
#include "tests/catalog/catalog_fixtures.h"
#include "tests/pages/page_fixtures.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace pdf;
using catalogtest::FixturePath;
namespace fs = std::filesystem;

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

namespace {

// tests/oracles/catalog_write_oracles.py summary of a file.
QJsonObject CatalogSummary(const std::string& file) {
  const auto script = orvotest::SourceDir() / "tests/oracles/catalog_write_oracles.py";
  const auto run = orvotest::Run(catalogtest::kPython, {QString::fromStdString(script.string()), QStringLiteral("summary"),
                                                        QString::fromStdString(file)});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  return QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
}

// pdfinfo -isodates: field -> value.
std::map<std::string, std::string> PdfInfo(const std::string& file) {
  const auto run = orvotest::Run("pdfinfo", {QStringLiteral("-isodates"), QString::fromStdString(file)});
  std::map<std::string, std::string> result;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t value = line.find_first_not_of(' ', colon + 1);
    result[line.substr(0, colon)] = value == std::string::npos ? std::string() : line.substr(value);
  }
  return result;
}

QStringList Strings(const QJsonValue& value) {
  QStringList result;
  for (const QJsonValue& item : value.toArray()) result.append(item.toString());
  return result;
}

QDateTime Instant(const std::string& text) {
  return QDateTime::fromString(QString::fromStdString(text), Qt::ISODate).toUTC();
}

}  // namespace

TEST_F(DocumentSave, InformationAndMetadataAreSavedInStep) {
  if (!orvotest::HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
  orvotest::TempDir temp;
  auto document = Load(FixturePath("catalog_write.pdf"));
  const QString title = QStringLiteral("Neuer Titel \u2013 \u00fc");
  document->Information().SetTitle(title);
  document->Information().SetAuthor(QStringLiteral("Bea"));
  const std::string out = (temp / "info.pdf").string();
  document->SaveToFile(QString::fromStdString(out));
  EXPECT_EQ(QpdfPages(out), 3);

  const auto info = PdfInfo(out);
  EXPECT_EQ(info.at("Title"), title.toStdString());
  EXPECT_EQ(info.at("Author"), "Bea");
  // The creation date is kept as written; the modification date is the save's.
  EXPECT_EQ(info.at("CreationDate"), "2020-01-02T03:04:05+01");
  ASSERT_TRUE(info.count("ModDate"));

  const QJsonObject summary = CatalogSummary(out);
  const QJsonObject xmp = summary["xmp"].toObject();
  EXPECT_EQ(xmp["dc:title"].toString(), title);
  EXPECT_EQ(Strings(xmp["dc:creator"]), QStringList{QStringLiteral("Bea")});
  EXPECT_EQ(xmp["dc:format"].toString(), QStringLiteral("application/pdf"));
  // What the packet held besides is kept.
  EXPECT_EQ(xmp["pdfaid:part"].toString(), QStringLiteral("3"));
  EXPECT_EQ(xmp["pdfaid:conformance"].toString(), QStringLiteral("B"));
  EXPECT_EQ(xmp["xmpMM:DocumentID"].toString(), QStringLiteral("uuid:keep-me"));
  // The same instants in both.
  EXPECT_EQ(Instant(xmp["xmp:CreateDate"].toString().toStdString()), Instant("2020-01-02T03:04:05+01:00"));
  EXPECT_EQ(Instant(xmp["xmp:ModifyDate"].toString().toStdString()), Instant(info.at("ModDate")));
  // The information keeps what it does not model.
  EXPECT_TRUE(Strings(summary["info"]).contains(QStringLiteral("/Trapped")));
  // The model followed the save.
  EXPECT_EQ(document->Information().CreationDate(), PDFParseDocumentDate("D:20200102030405"));

  // A document without a packet gets one made from its information.
  auto plain = Load(FixturePath("plain.pdf"));
  const std::string plainOut = (temp / "plain.pdf").string();
  plain->SaveToFile(QString::fromStdString(plainOut));
  const QJsonObject made = CatalogSummary(plainOut)["xmp"].toObject();
  EXPECT_EQ(made["dc:title"].toString(), QStringLiteral("Hello"));
  EXPECT_EQ(Strings(made["dc:creator"]), QStringList{QStringLiteral("\u00c4nne")});
  EXPECT_EQ(made["pdf:Producer"].toString(), QStringLiteral("Press"));
  EXPECT_EQ(made["xmp:CreatorTool"].toString(), QStringLiteral("Writer"));
  EXPECT_EQ(PdfInfo(plainOut).at("Title"), "Hello");
}

TEST_F(DocumentSave, CatalogKeepsWhatItDoesNotModelAndWritesWhatChanged) {
  orvotest::TempDir temp;
  // Unchanged: every entry as read.
  auto document = Load(FixturePath("catalog_write.pdf"));
  const std::string same = (temp / "same.pdf").string();
  document->SaveToFile(QString::fromStdString(same));
  const QJsonObject before = CatalogSummary(FixturePath("catalog_write.pdf").toStdString());
  const QJsonObject after = CatalogSummary(same);
  for (const char* key : {"catalog", "outlines", "scripts", "dests", "javascript", "attachments", "openaction"})
    EXPECT_EQ(after[key], before[key]) << key;

  // A deleted page takes its outline item, named destination and open
  // destination along; the outline written from the model keeps the
  // JavaScript of its action; a new attachment joins the name tree.
  document->Pages().Delete(1);
  TPDFFileAttachment* added = document->Catalog()->FileAttachments().Add();
  added->SetFileName(QStringLiteral("b.txt"));
  added->SetData({'s', 'e', 'c', 'o', 'n', 'd', '\n'});
  const std::string edited = (temp / "edited.pdf").string();
  document->SaveToFile(QString::fromStdString(edited));
  EXPECT_EQ(QpdfPages(edited), 2);
  const QJsonObject summary = CatalogSummary(edited);
  EXPECT_EQ(Strings(summary["outlines"]),
            (QStringList{QStringLiteral("One"), QStringLiteral("Script"), QStringLiteral("Named")}));
  EXPECT_EQ(Strings(summary["scripts"]), QStringList{QStringLiteral("app.alert(1)")});
  const QJsonObject dests = summary["dests"].toObject();
  EXPECT_EQ(dests.keys(), (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
  EXPECT_EQ(dests["third"].toInt(), 1);
  EXPECT_EQ(Strings(summary["javascript"]), QStringList{QStringLiteral("init")});
  const QJsonObject attachments = summary["attachments"].toObject();
  EXPECT_EQ(attachments["a.txt"].toString(), QStringLiteral("first file\n"));
  EXPECT_EQ(attachments["b.txt"].toString(), QStringLiteral("second\n"));
  EXPECT_TRUE(summary["openaction"].isNull());
  for (const char* key : {"/PageLabels", "/OutputIntents", "/ViewerPreferences", "/Lang", "/MarkInfo", "/PageMode"})
    EXPECT_TRUE(Strings(summary["catalog"]).contains(QLatin1String(key))) << key;
  // Saved again from the saved file, everything stays.
  auto again = Load(QString::fromStdString(edited));
  const std::string twice = (temp / "twice.pdf").string();
  again->SaveToFile(QString::fromStdString(twice));
  const QJsonObject second = CatalogSummary(twice);
  for (const char* key : {"catalog", "outlines", "scripts", "dests", "javascript", "attachments"})
    EXPECT_EQ(second[key], summary[key]) << key;
}

TEST_F(DocumentSave, OutlineWrittenFromTheModelKeepsItsCounts) {
  orvotest::TempDir temp;
  // A, B (closed; B1 on page 3, B2 on page 1), C on page 3: deleting page 3
  // leaves A and B with B2; the root counts 2, closed B -1.
  auto document = Load(FixturePath("plain.pdf"));
  document->Pages().Delete(2);
  const std::string out = (temp / "outline.pdf").string();
  document->SaveToFile(QString::fromStdString(out));
  EXPECT_EQ(QpdfPages(out), 2);
  const QJsonObject summary = CatalogSummary(out);
  EXPECT_EQ(Strings(summary["outlines"]), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
  QList<int> counts;
  for (const QJsonValue& v : summary["outline_counts"].toArray()) counts.append(v.toInt());
  EXPECT_EQ(counts, (QList<int>{2, 0, -1}));
  // Read back: B is closed with its one child.
  auto again = Load(QString::fromStdString(out));
  const auto items = again->Catalog()->Outlines()->Children();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[1]->Closed());
  ASSERT_EQ(items[1]->Children().size(), 1u);
  EXPECT_EQ(items[1]->Children()[0]->Title(), QStringLiteral("B2"));
}

TEST_F(DocumentSave, CopiedContentJoinsTheTargetsCatalogAndForm) {
  orvotest::TempDir temp;
  const QStringList targetItems{QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Script"),
                                QStringLiteral("Named")};
  const QStringList sourceItems{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C \u00e9")};
  {
    // The outline and attachments read before the copy are read again.
    auto target = Load(FixturePath("catalog_write.pdf"));
    ASSERT_EQ(target->Catalog()->Outlines()->Children().size(), 4u);
    ASSERT_EQ(target->Catalog()->FileAttachments().Count(), 1);
    auto source = Load(FixturePath("plain.pdf"));
    target->Append(*source);
    EXPECT_EQ(target->Catalog()->Outlines()->Children().size(), 7u);
    EXPECT_EQ(target->Catalog()->FileAttachments().Count(), 2);
    const std::string out = (temp / "appended.pdf").string();
    target->SaveToFile(QString::fromStdString(out));
    EXPECT_EQ(QpdfPages(out), 6);
    const QJsonObject summary = CatalogSummary(out);
    EXPECT_EQ(Strings(summary["outlines"]), targetItems + sourceItems);
    EXPECT_EQ(summary["attachments"].toObject().keys(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("note.txt")}));
  }
  {
    // Edited bookmarks stay, the copied items follow them.
    auto target = Load(FixturePath("catalog_write.pdf"));
    auto bookmark = std::make_unique<TPDFBookmark>();
    bookmark->Title = QStringLiteral("Edited");
    target->Catalog()->Bookmarks().Add(std::move(bookmark));
    auto source = Load(FixturePath("plain.pdf"));
    target->Append(*source);
    const std::string out = (temp / "edited.pdf").string();
    target->SaveToFile(QString::fromStdString(out));
    EXPECT_EQ(QpdfPages(out), 6);
    EXPECT_EQ(Strings(CatalogSummary(out)["outlines"]), targetItems + QStringList{QStringLiteral("Edited")} + sourceItems);
    // A second save of the same document writes the same outline.
    const std::string second = (temp / "edited-again.pdf").string();
    target->SaveToFile(QString::fromStdString(second));
    EXPECT_EQ(Strings(CatalogSummary(second)["outlines"]),
              targetItems + QStringList{QStringLiteral("Edited")} + sourceItems);
  }
  {
    // The copied widgets' fields are in the target's form at once.
    const auto script = orvotest::SourceDir() / "tests/oracles/form_fixtures.py";
    const auto made = orvotest::Run(catalogtest::kPython, {QString::fromStdString(script.string()),
                                                           QString::fromStdString(temp.Path().string())});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const QString fields = QString::fromStdString((temp / "fields.pdf").string());
    auto target = Load(fields);
    auto* form = dynamic_cast<TPDFInteractiveForm*>(target->Catalog()->Form());
    ASSERT_NE(form, nullptr);
    const int32_t count = form->Fields()->Count();
    // The fields the form's dictionary lists (those of copied widgets added).
    auto listed = [](TPDFDocument& document) {
      TPDFReaderDictionary* acroForm = nullptr;
      if (!document.Catalog()->Dictionary()->TryGetDictionary("AcroForm", acroForm) || !acroForm) return -1;
      auto* array = dynamic_cast<TPDFArray*>(acroForm->GetObject("Fields"));
      return array ? array->Count() : -1;
    };
    auto source = Load(fields);
    target->Append(*source);
    EXPECT_GT(form->Fields()->Count(), count);
    EXPECT_EQ(form->Fields()->Count(), listed(*target));
    // A document without a form gets the copied form.
    auto plain = Load(FixturePath("plain.pdf"));
    plain->Append(*source);
    auto* copied = dynamic_cast<TPDFInteractiveForm*>(plain->Catalog()->Form());
    ASSERT_NE(copied, nullptr);
    EXPECT_GT(copied->Fields()->Count(), 0);
    EXPECT_EQ(copied->Fields()->Count(), listed(*plain));
  }
}

// A file is mapped, not copied: its streams read their bytes from the
// mapping. Saving over the open file writes a new file in its place, so the
// loaded document keeps reading the bytes it was loaded from (saving again
// copies its unchanged objects from them), and loading the path again reads
// the new file. What cannot be mapped (a pipe) is read whole.
TEST_F(DocumentSave, TheOpenFileIsMappedAndSavingOverItKeepsTheLoadedBytes) {
  if (!orvotest::HaveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo missing";
  orvotest::TempDir temp;
  const std::string path = (temp / "open.pdf").string();
  const std::vector<uint8_t> original = orvotest::ReadFileBytes(FixturePath("catalog_write.pdf").toStdString());
  orvotest::WriteFileBytes(path, original);
  auto document = Load(QString::fromStdString(path));
  const TPDFSharedBytes file = document->LoadInfo().FileStream;
  ASSERT_TRUE(file && file->IsMapped());
  ASSERT_EQ(file->ToVector(), original);

  int32_t mappedStreams = 0;
  TPDFDocumentRepository* repository = document->Repository();
  for (int32_t number = 1; number < repository->Count(); ++number) {
    TPDFBase* object = repository->FindObject(number);
    if (!object || object->ObjectType() != otStream) continue;
    auto* stream = static_cast<TPDFStream*>(object);
    if (stream->SharedSource() != file) continue;
    const std::span<const uint8_t> data = stream->Data();
    EXPECT_GE(data.data(), file->data());
    EXPECT_LE(data.data() + data.size(), file->data() + file->size());
    ++mappedStreams;
  }
  EXPECT_GT(mappedStreams, 0) << "no stream reads from the mapped file";

  for (const char* title : {"Erster", "Zweiter"}) {
    document->Information().SetTitle(QString::fromLatin1(title));
    document->SaveToFile(QString::fromStdString(path));
    EXPECT_EQ(QpdfPages(path), 3);
    EXPECT_EQ(PdfInfo(path).at("Title"), title);
    EXPECT_EQ(file->ToVector(), original) << "the loaded bytes stay as they were";
    // Handing the pages read back to the file cache changes nothing either.
    file->ReleaseResidentPages();
    EXPECT_EQ(file->ToVector(), original);
  }
  const std::vector<uint8_t> saved = orvotest::ReadFileBytes(path);
  auto again = Load(QString::fromStdString(path));
  ASSERT_TRUE(again->LoadInfo().FileStream->IsMapped());
  EXPECT_EQ(again->LoadInfo().FileStream->ToVector(), saved);
  EXPECT_EQ(again->Information().Title(), QStringLiteral("Zweiter"));
  EXPECT_EQ(again->PageCount(), 3);

  const std::string fifo = (temp / "pipe.pdf").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { orvotest::WriteFileBytes(fifo, saved); });
  auto piped = TPDFDocument::Create();
  piped->LoadFromFile(QString::fromStdString(fifo));
  writer.join();
  ASSERT_TRUE(piped->LoadInfo().FileStream);
  EXPECT_FALSE(piped->LoadInfo().FileStream->IsMapped());
  EXPECT_EQ(piped->LoadInfo().FileStream->size(), saved.size());
  EXPECT_EQ(piped->PageCount(), 3);
}

// Another program that shortens the file while it is open cannot end the
// program, and what is lost is never read as the file's: the mapping is
// damaged, every object read from it since fails with the message that
// names the file, and no save of it is finished (nothing is left at the
// output's path). Shortened to nothing after the load, by a few bytes
// (within its last page, which reads zeros without a bus error), or to a
// third while the save runs.
TEST_F(DocumentSave, AFileShortenedWhileOpenIsNeverSaved) {
  // Three pages with 40 KB of content each: the file spans many pages of memory.
  std::map<int, std::string> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                     {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 200 200] >>"}};
  std::string content;
  while (content.size() < 40000) content += "0 0 m 200 200 l S\n";
  for (int i = 0; i < 3; ++i) {
    objects[3 + i] = "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(6 + i) + " 0 R >>";
    objects[6 + i] = pagetest::Stream("", content);
  }
  const std::string original = pagetest::MakePdf(objects);
  enum TWhen { wAfterLoad, wDuringSave };
  struct TCase {
    const char* Name;
    TWhen When;
    size_t Size;
  };
  const TCase cases[] = {{"to nothing after the load", wAfterLoad, 0},
                         {"by a few bytes after the load", wAfterLoad, original.size() - 8},
                         {"to a third during the save", wDuringSave, original.size() / 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    orvotest::TempDir temp;
    const std::string path = (temp / "shortened.pdf").string(), output = (temp / "saved.pdf").string();
    orvotest::WriteFileBytes(path, original);
    auto document = Load(QString::fromStdString(path));
    const TPDFSharedBytes file = document->LoadInfo().FileStream;
    ASSERT_TRUE(file && file->IsMapped());
    const auto shorten = [&] { ASSERT_EQ(::truncate(path.c_str(), off_t(c.Size)), 0); };
    if (c.When == wAfterLoad) shorten();
    bool shortened = c.When == wAfterLoad;
    document->OnSaveProgress = [&](TPDFDocument&, int32_t) {
      if (!shortened) shorten();
      shortened = true;
    };
    const std::string message = "The file \"" + path + "\" changed or could not be read while it was open.";
    try {
      document->SaveToFile(QString::fromStdString(output));
      ADD_FAILURE() << "saved";
    } catch (const EPDFSourceDamagedException& e) {
      EXPECT_EQ(e.Message().toStdString(), message);
    }
    EXPECT_TRUE(file->IsDamaged());
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.Path()), fs::directory_iterator()), 1);
    // A page's content read now fails the same way.
    if (c.Size == 0) {
      try {
        if (TPDFBase* object = document->Repository()->FindObject(7); object && object->ObjectType() == otStream)
          (void)static_cast<TPDFStream*>(object)->Data();
        ADD_FAILURE() << "read";
      } catch (const EPDFSourceDamagedException& e) {
        EXPECT_EQ(e.Message().toStdString(), message);
      }
    }
    // The file written anew over the path loads as usual.
    orvotest::WriteFileBytes(path, original);
    EXPECT_EQ(Load(QString::fromStdString(path))->PageCount(), 3);
  }
}

// Saving documents and copying pages, checked by qpdf and pikepdf on a
// fixture the oracle script makes and on qpdf's encrypted copies of it.

#include "tests/writer/writer_test_support.h"

#include "tests/reader/reader_fixtures.h"

#include "pdf/core/pdf_data_provider.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_writer.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <QBuffer>
#include <QFile>


namespace fs = std::filesystem;
using namespace writertest;

namespace {

// Shares one folder and one generated fixture among all the tests. Each test writes under file
// names of its own and leaves the fixture untouched, so the tests do not depend on their order.
class WriterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pdf::PDFRegisterDocumentClasses();
    // Comes before the oracle call, because Fixture() and Out() build their paths from FDir.
    FDir = new orvotest::TempDir();
    const auto made = Oracle({QStringLiteral("fixture"), Path(Fixture())});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  static void TearDownTestSuite() {
    delete FDir;
    FDir = nullptr;
  }
  static fs::path Fixture() { return FDir->Path() / "fixture.pdf"; }
  static fs::path Out(const std::string& name) { return FDir->Path() / name; }
  // qpdf's answer depends on the password given: it says whether that one is the user or the owner
  // password, which the encryption tests look for.
  static std::string ShowEncryption(const fs::path& file, const QString& password) {
    return Qpdf({QStringLiteral("--show-encryption"), QStringLiteral("--password=") + password, Path(file)}).out;
  }
  static orvotest::TempDir* FDir;
};
orvotest::TempDir* WriterTest::FDir = nullptr;

std::unique_ptr<pdf::TPDFDocumentRepository> Load(const fs::path& file, const QString& password = {}) {
  // The whole file is read into memory first, so the repository works on bytes and not on an open
  // file.
  auto repository =
      std::make_unique<pdf::TPDFDocumentRepository>(pdf::PDFMakeSharedBytes(orvotest::ReadFileBytes(file)));
  repository->Open(password);
  return repository;
}

// The summary taken from the fixture is the measure for both ways of writing: packing objects into
// object streams may change the file's layout but nothing the summary shows.
TEST_F(WriterTest, RewriteKeepsTheDocumentPlainAndWithObjectStreams) {
  ORVO_REQUIRE_TOOL("qpdf");
  const std::string before = Summary(Fixture());
  for (const bool objectStreams : {false, true}) {
    SCOPED_TRACE(objectStreams);
    const fs::path out = Out(objectStreams ? "objstm.pdf" : "plain.pdf");
    QStringList args{QStringLiteral("rewrite"), Path(Fixture()), Path(out)};
    if (objectStreams) args << QStringLiteral("--object-streams");
    const auto run = RunProbe(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(CheckClean(out));
    EXPECT_EQ(Summary(out), before);
    const std::string xref = Qpdf({QStringLiteral("--show-xref"), Path(out)}).out;
    // qpdf lists an object kept inside an object stream as "compressed; stream". Comparing with
    // the flag checks both directions: such entries must exist with the option and must be absent
    // without it.
    EXPECT_EQ(xref.find(": compressed; stream") != std::string::npos, objectStreams);
    const std::string head = orvotest::Run(QStringLiteral("head"), {QStringLiteral("-c8"), Path(out)}).out;
    // Object streams came with PDF 1.5, so that output has to announce at least this version,
    // while the plain one is expected to stay at 1.3.
    EXPECT_EQ(head, objectStreams ? "%PDF-1.5" : "%PDF-1.3");
  }
}

// Saves one loaded repository twice, so anything that differs between the two outputs comes from
// saving and not from reading.
TEST_F(WriterTest, InfoGetsModDateKeepsCreationDateAndIdKeepsFirstElement) {
  auto repository = Load(Fixture());
  QBuffer first, second;
  first.open(QIODevice::WriteOnly);
  second.open(QIODevice::WriteOnly);
  pdf::TPDFDocumentWriter::SaveToStream(*repository, nullptr, &first);
  pdf::TPDFDocumentWriter::SaveToStream(*repository, nullptr, &second);
  const std::string a = first.data().toStdString(), b = second.data().toStdString();
  EXPECT_NE(a.find("/CreationDate (D:20240102030405Z)"), std::string::npos);
  EXPECT_NE(a.find("/ModDate (D:"), std::string::npos);
  // Two saves number and place every object alike: the tables are equal;
  // the ID's second element is new each time, the first is kept.
  auto table = [](const std::string& s) { return s.substr(s.find("xref\r\n"), s.find("trailer") - s.find("xref\r\n")); };
  // The first "xref" line found is the table's own, because "startxref" stands behind the trailer.
  // Equal tables mean equal offsets for every object.
  EXPECT_EQ(table(a), table(b));
  // "/ID [<first> <second>]"
  auto ids = [](const std::string& s) {
    // The search text is six characters long, so the first element starts at at + 6. With at = 100
    // and 32 digits the closing bracket is at 138, and 138 - 100 - 6 gives 32 again.
    const size_t at = s.find("/ID [<");
    if (at == std::string::npos) return std::pair<std::string, std::string>();
    const size_t close = s.find('>', at + 6), open = s.find('<', close), end = s.find('>', open);
    return std::pair(s.substr(at + 6, close - at - 6), s.substr(open + 1, end - open - 1));
  };
  const auto idA = ids(a), idB = ids(b);
  // Sixteen bytes written as hex digits. This has to be asserted first: when no ID is found both
  // pairs are empty, and the comparison of the first elements would pass.
  ASSERT_EQ(idA.first.size(), 32u);
  EXPECT_EQ(idA.first, idB.first);
  EXPECT_EQ(idB.second.size(), 32u);
  EXPECT_NE(idA.second, idB.second);
}

TEST_F(WriterTest, ProgressRisesToOneHundred) {
  auto repository = Load(Fixture());
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  std::vector<int32_t> seen;
  // The callback records each reported percentage. The sorted check below allows a value to repeat
  // but not to fall.
  pdf::TPDFDocumentWriter::SaveToStream(*repository, nullptr, &buffer, {}, [&](int32_t p) { seen.push_back(p); });
  // Fatal on purpose, as back() must not be called on an empty vector.
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 100);
  // Saving changes nothing in the document: numbers and pages stay.
  const int32_t highest = repository->MaxObjectNumber();
  auto pages = repository->ReadPageList();
  const int32_t firstPage = pages->GetPage(0)->Number();
  QBuffer again;
  again.open(QIODevice::WriteOnly);
  pdf::TPDFDocumentWriter::SaveToStream(*repository, pages.Get(), &again);
  EXPECT_EQ(repository->MaxObjectNumber(), highest);
  EXPECT_EQ(pages->GetPage(0)->Number(), firstPage);
  EXPECT_EQ(pages->Count(), 3);
}

// A device that accepts so many bytes, then fails.
class FailingDevice : public QIODevice {
 public:
  // Opens itself, as QIODevice refuses writes to a device that is not open.
  explicit FailingDevice(qint64 limit) : FLimit(limit) { open(QIODevice::WriteOnly); }

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char*, qint64 size) override {
    // A block that would cross the limit is refused whole. With a limit of 100 and 90 bytes
    // written, a block of 20 returns -1 and leaves the count at 90, while a block of 10 still
    // fits.
    if (FWritten + size > FLimit) return -1;
    FWritten += size;
    return size;
  }

 private:
  qint64 FLimit;
  qint64 FWritten = 0;
};

// Covers two kinds of failure, a folder without write permission and a stream that breaks off, and
// then saves the same repository successfully to show that the failures did it no harm.
TEST_F(WriterTest, FailedSavesKeepTheOldFile) {
  auto repository = Load(Fixture());
  const fs::path target = Out("kept.pdf");
  orvotest::WriteFileBytes(target, std::string("old contents"));
  // A folder that cannot be written.
  const fs::path locked = Out("locked");
  fs::create_directory(locked);
  orvotest::WriteFileBytes(locked / "kept.pdf", std::string("old contents"));
  // Without write permission no file can be created in the folder, though the existing kept.pdf
  // could still be opened for writing. The expected exception therefore relies on the save
  // creating a new file beside the old one.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // Root is not held back by permission bits, so the save would succeed there and the expectation
  // would not apply.
  if (::geteuid() != 0) {
    EXPECT_THROW(pdf::TPDFDocumentWriter::SaveToFile(*repository, nullptr, Path(locked / "kept.pdf")),
                 pdf::EPDFException);
    // "old contents" is 12 bytes long, so the size shows that the old file was neither emptied nor
    // replaced.
    EXPECT_EQ(orvotest::ReadFileBytes(locked / "kept.pdf").size(), 12u);
  }
  // Write permission is needed again before anything inside the folder can be deleted.
  fs::permissions(locked, fs::perms::owner_all);
  // A stream failing midway raises; nothing replaces the old file.
  FailingDevice device(100);
  EXPECT_THROW(pdf::TPDFDocumentWriter::SaveToStream(*repository, nullptr, &device), pdf::EPDFException);
  pdf::TPDFDocumentWriter::SaveToFile(*repository, nullptr, Path(target));
  EXPECT_TRUE(CheckClean(target));
}

// One kind of encryption made by qpdf. Bits is the key length passed on its command line, Aes is
// read only for 128 bits, where both ciphers exist, and R is the revision text expected in qpdf's
// report.
struct KeptCase {
  const char* Name;
  const char* Bits;
  bool Aes;
  const char* R;
};

// qpdf encrypts the fixture and the probe rewrites it knowing only the user password. The owner
// password must still open the result, so the probe has to carry the existing encryption over and
// cannot build it anew from passwords.
TEST_F(WriterTest, EncryptedDocumentsKeepTheirEncryption) {
  ORVO_REQUIRE_TOOL("qpdf");
  const KeptCase cases[] = {{"r40", "40", false, "R = 2"},
                            {"r128", "128", false, "R = 3"},
                            {"a128", "128", true, "R = 4"},
                            {"a256", "256", true, "R = 6"}};
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path in = Out(std::string(c.Name) + "-in.pdf"), out = Out(std::string(c.Name) + "-out.pdf");
    // qpdf refuses to write RC4 files without --allow-weak-crypto. The print option is spelled
    // differently for 40-bit keys, "n" instead of "none"; it sets a restriction whose survival is
    // checked below.
    QStringList args{QStringLiteral("--allow-weak-crypto"), QStringLiteral("--encrypt"), QStringLiteral("user"),
                     QStringLiteral("owner"), QString::fromLatin1(c.Bits),
                     QString::fromLatin1(std::string(c.Bits) == "40" ? "--print=n" : "--print=none")};
    // Only 128-bit keys leave a choice of cipher: qpdf uses RC4 for 40 bits and AES for 256.
    if (QString::fromLatin1(c.Bits) == "128") args << (c.Aes ? QStringLiteral("--use-aes=y") : QStringLiteral("--use-aes=n"));
    args << QStringLiteral("--") << Path(Fixture()) << Path(in);
    ASSERT_EQ(Qpdf(args).exitCode, 0);
    const auto run = RunProbe({QStringLiteral("rewrite"), Path(in), Path(out), QStringLiteral("--password"),
                               QStringLiteral("user")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(CheckClean(out, QStringLiteral("user")));
    const std::string shown = ShowEncryption(out, QStringLiteral("owner"));
    EXPECT_NE(shown.find(c.R), std::string::npos) << shown;
    // The lower case matters: qpdf prints "owner password" in its line about the supplied
    // password, whereas "User password" with a capital starts a line of its own.
    EXPECT_NE(shown.find("owner password"), std::string::npos) << shown;
    const std::string original = ShowEncryption(in, QStringLiteral("owner"));
    // Compares what qpdf prints ahead of the user password, the revision and the permission
    // number, so a rewrite that loosened the permissions would fail here.
    EXPECT_EQ(shown.substr(0, shown.find("User password")), original.substr(0, original.find("User password")));
    EXPECT_NE(ShowEncryption(out, QStringLiteral("user")).find("user password"), std::string::npos);
    // Both files are read through decryption, so this compares the contents and not the encrypted
    // bytes.
    EXPECT_EQ(Summary(out, QStringLiteral("user")), Summary(in, QStringLiteral("user")));
  }
}

// Encrypts the plain fixture through the probe's options and lets qpdf read the result back.
// Method stays null for the RC4 kinds, where the stream method is not checked.
TEST_F(WriterTest, NewEncryptionOfEachKind) {
  ORVO_REQUIRE_TOOL("qpdf");
  struct Case {
    const char* Kind;
    const char* P;
    const char* R;
    const char* Method;
  };
  const Case cases[] = {{"rc4-40", "-44", "R = 2", nullptr},
                        {"rc4-128", "-3392", "R = 3", nullptr},
                        {"aes-128", "-3392", "R = 4", "AESv2"},
                        {"aes-256", "-3904", "R = 6", "AESv3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    const fs::path out = Out(std::string("new-") + c.Kind + ".pdf");
    const auto run = RunProbe({QStringLiteral("rewrite"), Path(Fixture()), Path(out),
                               QStringLiteral("--encrypt=") + c.Kind, QStringLiteral("--user-password=uu"),
                               QStringLiteral("--owner-password=oo"), QStringLiteral("--permissions=") + c.P});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(CheckClean(out, QStringLiteral("uu")));
    const std::string shown = ShowEncryption(out, QStringLiteral("oo"));
    EXPECT_NE(shown.find(c.R), std::string::npos) << shown;
    // The line break belongs to the search: without it "P = -44" would also be found in a longer
    // number such as -440.
    EXPECT_NE(shown.find(std::string("P = ") + c.P + "\n"), std::string::npos) << shown;
    if (c.Method) {
      EXPECT_NE(shown.find(std::string("stream encryption method: ") + c.Method), std::string::npos) << shown;
    }
    EXPECT_NE(shown.find("owner password"), std::string::npos);
    EXPECT_NE(ShowEncryption(out, QStringLiteral("uu")).find("user password"), std::string::npos);
  }
}

// The probe and qpdf assemble the same sequence of pages separately, and the oracle's description
// of the two files must agree. Fields, outlines and attachments are checked on the summary
// instead.
TEST_F(WriterTest, AppendAndInsertMatchQpdfPages) {
  ORVO_REQUIRE_TOOL("qpdf");
  struct Case {
    const char* Name;
    QStringList Probe;
    QStringList Pages;  // qpdf --pages selection
    bool CopiesField;   // the first page (with the field) is copied
  };
  const QString f = Path(Fixture());
  // An insert position is 1-based and names the page the new ones go in front of. "insert-middle"
  // puts pages 1 and 3 before page 2, so the reference takes 1, then 1 and 3, then 2 to 3.
  // Position 4 of the three-page fixture means after the last page.
  const Case cases[] = {
      {"append-self", {QStringLiteral("append"), f, f}, {f, f}, true},
      {"insert-middle", {QStringLiteral("insert"), f, QStringLiteral("2"), f, QStringLiteral("1,3")},
       {f, QStringLiteral("1"), f, QStringLiteral("1,3"), f, QStringLiteral("2-3")}, true},
      {"insert-first", {QStringLiteral("insert"), f, QStringLiteral("1"), f, QStringLiteral("3")},
       {f, QStringLiteral("3"), f, QStringLiteral("1-3")}, false},
      {"insert-last", {QStringLiteral("insert"), f, QStringLiteral("4"), f, QStringLiteral("2")},
       {f, QStringLiteral("1-3"), f, QStringLiteral("2")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path out = Out(std::string(c.Name) + ".pdf"), ref = Out(std::string(c.Name) + "-ref.pdf");
    const auto run = RunProbe(c.Probe + QStringList{Path(out)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(CheckClean(out));
    // The file ahead of --pages supplies the document-level data, and the selection between
    // --pages and -- supplies the pages. A file named without a range contributes all of its
    // pages.
    ASSERT_EQ(Qpdf(QStringList{f, QStringLiteral("--pages")} + c.Pages + QStringList{QStringLiteral("--"), Path(ref)})
                  .exitCode,
              0);
    // Pages equal one by one (boxes, rotation, operators, resources).
    const auto mine = Oracle({QStringLiteral("pages"), Path(out)}), theirs = Oracle({QStringLiteral("pages"), Path(ref)});
    ASSERT_EQ(mine.exitCode, 0) << mine.err;
    EXPECT_EQ(mine.out, theirs.out);
    const std::string written = Summary(out);
    // The target's field keeps its name, the copy is renamed.
    EXPECT_NE(written.find("[\"Total\", \"/Tx\""), std::string::npos);
    // Checked in both directions: where page 1 is not among the copied pages, no renamed field may
    // appear.
    EXPECT_EQ(written.find("[\"Total_Field0\", \"/Tx\"") != std::string::npos, c.CopiesField);
  }
  // Append brings the source's outline after the target's and its attachment beside.
  const std::string appended = Summary(Out("append-self.pdf"));
  // Destinations in the copied outline move by the target's three pages, so the source's pages 1
  // and 3 are expected as 4 and 6. The text starts at the target's last item to prove that the
  // copies follow it.
  EXPECT_NE(appended.find("\"title\": \"Named\"}, {\"destpage\": 4, \"kids\": [], \"title\": \"Start\"}, "
                          "{\"destpage\": 6, \"kids\": [], \"title\": \"End\"}"),
            std::string::npos)
      << appended;
  EXPECT_NE(appended.find("\"note.txt_1\""), std::string::npos);
}

TEST_F(WriterTest, SignedSignatureFieldNeedsPermissionAndIsLeftOut) {
  // A document with a signed signature field.
  const fs::path signedFile = Out("signed.pdf");
  // Written without a cross-reference table and with startxref 0, so opening it depends on the
  // reader finding the objects by itself. Object 4 is field and widget in one, and its /V entry
  // pointing to object 5 is what makes it signed.
  const std::string pdfText =
      "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R]/SigFlags 3>>>>\nendobj\n"
      "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>\nendobj\n"
      "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 100 100]/Annots[4 0 R]>>\nendobj\n"
      "4 0 obj\n<</FT/Sig/T(Signature1)/Subtype/Widget/Rect[0 0 0 0]/P 3 0 R/V 5 0 R>>\nendobj\n"
      "5 0 obj\n<</Type/Sig/Filter/Adobe.PPKLite/Contents<00>/ByteRange[0 1 2 3]>>\nendobj\n"
      "trailer\n<</Root 1 0 R/Size 6>>\nstartxref\n0\n%%EOF\n";
  orvotest::WriteFileBytes(signedFile, pdfText);
  auto repository = Load(signedFile);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  // With default options the save must refuse, since a rewritten file would no longer match what
  // was signed.
  EXPECT_THROW(pdf::TPDFDocumentWriter::SaveToStream(*repository, nullptr, &buffer), pdf::EPDFException);
  pdf::TPDFSaveOptions options;
  options.AllowSignatureRemoval = true;
  const fs::path out = Out("unsigned.pdf");
  pdf::TPDFDocumentWriter::SaveToFile(*repository, nullptr, Path(out), options);
  EXPECT_TRUE(CheckClean(out));
  // The temporary vector lives until the end of this declaration, long enough for the string to
  // copy its bytes.
  const std::string written(reinterpret_cast<const char*>(orvotest::ReadFileBytes(out).data()),
                            orvotest::ReadFileBytes(out).size());
  // Searches the spelling with a space that the writer uses; the source has "/FT/Sig". The field's
  // name is looked for as well, so a leftover under another spelling would still show.
  EXPECT_EQ(written.find("/FT /Sig"), std::string::npos);
  EXPECT_EQ(written.find("Signature1"), std::string::npos);
  // The document itself is unchanged: a second save still finds the field.
  EXPECT_THROW(pdf::TPDFDocumentWriter::SaveToStream(*repository, nullptr, &buffer), pdf::EPDFException);
}

}  // namespace

namespace {

// A device that stores what is written, placed as if ten gigabytes had been
// written before: every offset needs eleven digits.
class FarDevice : public QIODevice {
 public:
  // Seeking moves only the position the base class reports. Bytes starts empty, so index 0 in it
  // corresponds to offset kStart in the imagined file.
  FarDevice() {
    open(QIODevice::WriteOnly);
    seek(kStart);
  }
  static constexpr qint64 kStart = 10'000'000'000LL;
  std::string Bytes;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    Bytes.append(data, size_t(size));
    return size;
  }
};

// An entry of the classic table has room for ten digits, so at such offsets the writer must choose
// a cross-reference stream by itself; no option asks for it here.
TEST_F(WriterTest, OffsetsBeyondTenDigitsUseACrossReferenceStream) {
  auto repository = Load(Fixture());
  FarDevice device;
  pdf::TPDFDocumentWriter::SaveToStream(*repository, nullptr, &device);
  const std::string& out = device.Bytes;
  // The leading line break keeps "startxref" from matching, as that line is present in either
  // form.
  EXPECT_EQ(out.find("\r\nxref\r\n"), std::string::npos);
  // The start offset takes 34 bits. Four bytes end at 4294967295, hence the width of five expected
  // next.
  EXPECT_NE(out.find("/Type /XRef"), std::string::npos);
  // Five bytes hold the offsets.
  EXPECT_NE(out.find("/W [1 5 2]"), std::string::npos);
  const size_t at = out.rfind("startxref\r\n");
  ASSERT_NE(at, std::string::npos);
  // "startxref" and its line break take 11 characters, and the number follows. It must count from
  // the device's position and not from the first byte stored.
  EXPECT_GT(std::stoll(out.substr(at + 11)), FarDevice::kStart);
}

TEST_F(WriterTest, PdfTwoHeaderIsKept) {
  const fs::path two = Out("two.pdf");
  std::vector<uint8_t> bytes = orvotest::ReadFileBytes(Fixture());
  const std::string head = "%PDF-2.0";
  // Overwrites exactly the eight characters of the old header. The length stays the same, so the
  // offsets in the fixture's cross-reference table remain right.
  std::copy(head.begin(), head.end(), bytes.begin());
  orvotest::WriteFileBytes(two, bytes);
  auto repository = Load(two);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  pdf::TPDFDocumentWriter::SaveToStream(*repository, nullptr, &buffer);
  EXPECT_TRUE(buffer.data().startsWith("%PDF-2.0\r\n"));
}

TEST_F(WriterTest, ReferencesToMissingObjectsAreWrittenAsNull) {
  // "/F1 9 0 R" names no object of the file. Objects added in memory (a font
  // program, an information dictionary) never take that number, whether the
  // page was read before they were added or after: the saved page has no F1,
  // as qpdf and poppler read the source.
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("pdftotext");
  // The first text uses the font that exists, the second the one whose object is missing, so the
  // page really depends on how the missing reference is treated.
  const std::string content = "BT /F2 24 Tf 72 720 Td (Hello, world!) Tj ET BT /F1 24 Tf 72 600 Td (Gone) Tj ET";
  const fs::path source = Out("missing-object.pdf");
  const std::string file = readertest::MakePdf(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
       {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
           "/Resources << /Font << /F1 9 0 R /F2 5 0 R >> >> >>"},
       {4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"},
       {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}},
      "/Root 1 0 R");
  orvotest::WriteFileBytes(source, std::vector<uint8_t>(file.begin(), file.end()));
  // Taken from the source as the measure: whatever pdftotext makes of the text in the missing
  // font, the saved file must give the same.
  const std::string sourceText = orvotest::Run(QStringLiteral("pdftotext"), {Path(source), QStringLiteral("-")}).out;
  for (const bool readFirst : {true, false}) {
    SCOPED_TRACE(readFirst ? "page read before the objects are added" : "page read after");
    auto repository = Load(source);
    // Follows page object 3 through Resources to Font and gives nullptr if a step is absent. Its
    // first call also makes the repository read the page, which is why the moment of calling it
    // matters.
    auto fontOf = [&]() -> pdf::TPDFReaderDictionary* {
      pdf::TPDFReaderDictionary* page = repository->GetReaderDictionary(3);
      pdf::TPDFReaderDictionary *resources = nullptr, *fonts = nullptr;
      if (!page || !page->TryGetDictionary("Resources", resources) || !resources->TryGetDictionary("Font", fonts))
        return nullptr;
      return fonts;
    };
    if (readFirst) {
      ASSERT_NE(fontOf(), nullptr);
    }
    std::vector<int32_t> added;
    // Six are enough to reach the gap: the file's highest number is 5, and counting on from there
    // would give 6 to 11, passing over 9.
    for (int i = 0; i < 6; ++i) {
      pdf::TPDFRef<pdf::TPDFDictionary> dictionary(new pdf::TPDFDictionary());
      pdf::TPDFRef<pdf::TPDFStream> stream(new pdf::TPDFStream(std::vector<uint8_t>{'x'}, dictionary.Get()));
      added.push_back(repository->AddSlot(stream.Get()));
    }
    // The numbers are asserted only where the page was read first. In the other order the look at
    // F1 below decides whether the reference has come to name an added object.
    if (readFirst) {
      EXPECT_EQ(std::count(added.begin(), added.end(), 9), 0) << "a new object took the missing object's number";
    }
    pdf::TPDFReaderDictionary* font = fontOf();
    ASSERT_NE(font, nullptr);
    const pdf::TPDFBase* missing = font->GetObject("F1");
    // No object and an explicit null object are both accepted, since PDF treats a reference to a
    // missing object as null.
    EXPECT_TRUE(!missing || missing->ObjectType() == pdf::otNull);
    EXPECT_NE(font->GetObject("F2"), nullptr);

    const fs::path out = Out("missing-object-saved.pdf");
    pdf::TPDFDocumentWriter::SaveToFile(*repository, nullptr, Path(out));
    EXPECT_TRUE(CheckClean(out));
    // Keys with a null value are filtered out, so the check accepts an F1 entry written as null as
    // well as one left out.
    const auto fonts = orvotest::Run(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import pikepdf, sys\n"
                        "pdf = pikepdf.open(sys.argv[1])\n"
                        "f = pdf.pages[0].Resources.Font\n"
                        "print(sorted(k for k in f.keys() if f.get(k) is not None))"),
         Path(out)});
    EXPECT_EQ(fonts.out, "['/F2']\n") << fonts.err;
    EXPECT_EQ(orvotest::Run(QStringLiteral("pdftotext"), {Path(out), QStringLiteral("-")}).out, sourceText);
  }
}

}  // namespace

namespace {

TEST_F(WriterTest, AppendingAnotherDocumentRenamesWhatCollides) {
  ORVO_REQUIRE_TOOL("qpdf");
  // The same document as another file: every name collides, no object is shared.
  const fs::path other = Out("other.pdf"), out = Out("append-other.pdf"), ref = Out("append-other-ref.pdf");
  // qpdf rewrites the fixture under a second name, which gives equal contents in a separate file.
  // Appending the fixture to itself would not test that case.
  ASSERT_EQ(Qpdf({Path(Fixture()), Path(other)}).exitCode, 0);
  const auto run = RunProbe({QStringLiteral("append"), Path(Fixture()), Path(other), Path(out)});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(CheckClean(out));
  ASSERT_EQ(Qpdf({Path(Fixture()), QStringLiteral("--pages"), Path(Fixture()), Path(other), QStringLiteral("--"), Path(ref)})
                .exitCode,
            0);
  EXPECT_EQ(Oracle({QStringLiteral("pages"), Path(out)}).out, Oracle({QStringLiteral("pages"), Path(ref)}).out);
  // The same read from a stream (the probe's standard input).
  const fs::path streamed = Out("append-stream.pdf");
  const std::vector<uint8_t> otherBytes = orvotest::ReadFileBytes(other);
  // The bytes go into the string by range, so zero bytes within the PDF do not cut the input
  // short.
  const auto piped = orvotest::Run(writertest::Probe(), {QStringLiteral("append"), Path(Fixture()), QStringLiteral("-"),
                                                          Path(streamed)},
                                   std::string(otherBytes.begin(), otherBytes.end()));
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(Oracle({QStringLiteral("pages"), Path(streamed)}).out, Oracle({QStringLiteral("pages"), Path(ref)}).out);
  const std::string summary = Summary(out);
  // The outline: the target's items, then the source's, the named one
  // going to its renamed destination on the copied page 2 (page 5).
  EXPECT_NE(summary.find("\"outlines\": [{\"destpage\": 1, \"kids\": [], \"title\": \"Start\"}, {\"destpage\": 3, "
                         "\"kids\": [], \"title\": \"End\"}, {\"destpage\": 2, \"kids\": [], \"title\": \"Named\"}, "
                         "{\"destpage\": 4, \"kids\": [], \"title\": \"Start\"}, {\"destpage\": 6, \"kids\": [], "
                         "\"title\": \"End\"}, {\"destpage\": 5, \"kids\": [], \"title\": \"Named\"}]"),
            std::string::npos)
      << summary;
  // The field sits on the source's first page, which becomes page 4 behind the target's three.
  EXPECT_NE(summary.find("[\"Total_Field0\", \"/Tx\", \"u:42\", 4]"), std::string::npos);
  // The form's font resource collides: the copy is renamed and the copied
  // field names it.
  const auto dump = orvotest::Run(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import pikepdf,sys; p=pikepdf.open(sys.argv[1]); f=p.Root.AcroForm; "
                      "print(sorted(f.DR.Font.keys()), [str(x.DA) for x in f.Fields], "
                      "[str(x) for x in list(p.Root.Names.Dests.Names)[0::2]])"),
       Path(out)});
  // Sorting puts the added /FNT1 ahead of the original /Helv. The fields keep the order target,
  // then copy, so only the second one's appearance string may name the new font.
  EXPECT_EQ(dump.out, "['/FNT1', '/Helv'] ['/Helv 0 Tf 0 g', '/FNT1 0 Tf 0 g'] ['Middle', 'Middle_1']\n") << dump.err;
}

}  // namespace

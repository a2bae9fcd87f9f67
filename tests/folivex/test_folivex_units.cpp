// The check program's pieces in one process: the document facts read from
// img2pdf scans by the engine (against pdfimages and pdfinfo), the output
// name (symlinks, "//", hard links), writing the note, the finish step with
// a recording conversion, and the look and feel.

#include "app/data/client_routines.h"
#include "app/data/data_module.h"
#include "app/folivex/folivex_facts.h"
#include "app/folivex/folivex_finish.h"
#include "app/folivex/folivex_prompt.h"
#include "app/folivex/folivex_source.h"
#include "app/look_and_feel.h"
#include "pdflib/pdflib.h"
#include "tests/folivex/folivex_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTranslator>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

using namespace folivextest;
using orvotest::TempDir;

// Registers the library before the document is created, on every call, so no test has to do it
// first. The caller owns the returned document.
std::unique_ptr<pdf::TPDFDocument> Open(const fs::path& file) {
  orvo::pdflib::PDFLibraryRegister();
  auto document = pdf::TPDFDocument::Create();
  document->LoadFromFile(Q(file));
  return document;
}

// --- Facts -----------------------------------------------------------------------------------

TEST(FolivexFacts, ResolutionAndColourClassOfPageZero) {
  ORVO_REQUIRE_TOOL("img2pdf");
  struct TCase {
    const char* File;
    const char* Locale;
    const char* Resolution;
    const char* ColourClass;
  };
  // The locale decides the decimal sign: "150.0" under C, "100,0" under de_DE. The resolution is
  // pixels divided by inches, with 72 points to the inch: for a4_300.pdf 2480 / (595.28 / 72) =
  // 299.96 and 3508 / (841.89 / 72) = 300.01, both shown as 300,0. A page without an image gives
  // the refusal text and an empty colour class.
  const TCase cases[] = {
      {"grey.pdf", "C", "DPI X: 150.0  DPI Y: 150.0", "Grau"},
      {"colour.pdf", "de_DE", "DPI X: 100,0  DPI Y: 100,0", "Farbe"},
      {"mono.pdf", "C", "DPI X: 300.0  DPI Y: 300.0", "Schwarzweiß"},
      // 2480 x 3508 pixels on 595.28 x 841.89 points, German settings.
      {"a4_300.pdf", "de_DE", "DPI X: 300,0  DPI Y: 300,0", "Schwarzweiß"},
      {"noimage.pdf", "de_DE", "DPI Analyse nicht möglich", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    auto document = Open(Fixture(c.File));
    orvo::TPdfInfo info;
    orvo::FillPdfInfo(info, *document, Q(Fixture(c.File)), QLocale(QString::fromLatin1(c.Locale)));
    EXPECT_EQ(info.PDFResolution.toStdString(), c.Resolution);
    EXPECT_EQ(info.PixelFormat.toStdString(), c.ColourClass);
    EXPECT_EQ(info.PdfFileName.toStdString(), c.File);
    // Compared with the engine's own count, so the table need not hold the page count of each
    // fixture.
    EXPECT_EQ(info.PDFPageCount, document->PageCount());
    EXPECT_TRUE(info.CreationDate.isValid());
  }
  // The producer of the information dictionary.
  orvo::TPdfInfo info;
  // Read without a locale argument; neither value checked here depends on the decimal sign.
  auto grey = Open(Fixture("grey.pdf"));
  orvo::FillPdfInfo(info, *grey, Q(Fixture("grey.pdf")));
  EXPECT_EQ(info.Producer.toStdString(), "Testscanner");
  EXPECT_EQ(info.PDFPageCount, 2);
}

// The page is the one that gives 150 DPI and "Grau" in the test above, so the refusal text and the
// empty colour class here come from the false argument alone.
TEST(FolivexFacts, NoContentExtractionMeansNoAnalysis) {
  auto document = Open(Fixture("grey.pdf"));
  EXPECT_EQ(orvo::GetPageResolutionText(document->GetPageInfo(0), false).toStdString(), "DPI Analyse nicht möglich");
  EXPECT_EQ(orvo::GetPagePixelFormatText(document->GetPageInfo(0), false).toStdString(), "");
}

// The whole part of an engine date counts days and the fraction is the time of day: .5 of 24 hours
// is 12:00. The null date has to become an invalid QDateTime, not some real day.
TEST(FolivexFacts, EngineDates) {
  EXPECT_FALSE(orvo::PDFDateToQDateTime(pdf::PDFNullDate).isValid());
  // 2026-01-15 12:00 is day 46037.5 of the engine's count.
  EXPECT_EQ(orvo::PDFDateToQDateTime(46037.5), QDateTime(QDate(2026, 1, 15), QTime(12, 0)));
}

// --- Output names ---------------------------------------------------------------------------

TEST(FolivexFinish, OutputNames) {
  TempDir dir;
  const fs::path src = dir / "src", dest = dir / "dest";
  fs::create_directories(src);
  fs::create_directories(dest);
  orvotest::WriteFileBytes(src / "a.pdf", std::string("%PDF-1.4\n"));
  fs::create_symlink(src, dir / "link");
  fs::create_directories(dir / "hard");
  // Under another folder name this is still the source itself, so an output written to hard/a.pdf
  // would overwrite the scan. The link must exist for its case to mean anything: without it,
  // "hard" would be an ordinary destination and give hard/a.pdf.
  ASSERT_EQ(link((src / "a.pdf").c_str(), (dir / "hard" / "a.pdf").c_str()), 0);
  const QString source = Q(src / "a.pdf");
  // The fallback name: the source's base name with "_Orvo" added, in the source's own folder, so
  // that it differs from the source.
  const QString orvo = Q(src / "a_Orvo.pdf");
  struct TCase {
    const char* Name;
    QString Destination;
    QString Expected;
  };
  // The source's name is kept only for an existing folder in which that name is not the source
  // itself. Each other destination, whether empty, missing, not a folder, or the source folder
  // spelled another way, falls back to a_Orvo.pdf.
  const TCase cases[] = {
      {"empty", QString(), orvo},
      {"existing", Q(dest), Q(dest / "a.pdf")},
      {"existing with slash", Q(dest) + "/", Q(dest / "a.pdf")},
      {"missing", Q(dir / "nowhere"), orvo},
      {"the source folder", Q(src), orvo},
      {"the source folder with //", Q(src) + "//", orvo},
      {"the source folder through a link", Q(dir / "link"), orvo},
      {"the source folder through ..", Q(dest / ".." / "src"), orvo},
      {"a folder holding a hard link of the source", Q(dir / "hard"), orvo},
      {"a file, not a folder", source, orvo},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(orvo::OutputFileName(source, c.Destination).toStdString(), c.Expected.toStdString()) << c.Name;
  EXPECT_TRUE(orvo::SameFileSystemObject(Q(dir / "link"), Q(src)));
  EXPECT_FALSE(orvo::SameFileSystemObject(Q(dest), Q(src)));
  // Even two equal paths are not the same object when nothing is there: the answer comes from the
  // file system, not from comparing the texts.
  EXPECT_FALSE(orvo::SameFileSystemObject(Q(dir / "nowhere"), Q(dir / "nowhere")));
}

// The format number picks the extension, 1 for .xml and 0 for .txt, and an empty folder gives an
// empty name. The written file starts with a UTF-8 byte order mark and ends each line with CR LF.
TEST(FolivexFinish, NoteFileWithBomAndCrLf) {
  TempDir dir;
  EXPECT_EQ(orvo::TransferNoteFileName(Q(dir.Path()), 1).toStdString(), (dir / "Transfervermerk.xml").string());
  EXPECT_EQ(orvo::TransferNoteFileName(Q(dir.Path()), 0).toStdString(), (dir / "Transfervermerk.txt").string());
  EXPECT_TRUE(orvo::TransferNoteFileName(QString(), 0).isEmpty());
  QString error;
  const fs::path note = dir / "Transfervermerk.txt";
  // The old text has 38 bytes and the new note 23, so a write that did not cut the file first
  // would leave old bytes at the end and fail the comparison below.
  orvotest::WriteFileBytes(note, std::string("an older, longer note that is replaced"));
  ASSERT_TRUE(orvo::WriteTransferNote(Q(note), {QStringLiteral("Kopf\r\n"), QStringLiteral("Prüfer: X")}, error));
  const auto bytes = orvotest::ReadFileBytes(note);
  // CR LF follows every entry, even one that ends in CR LF already, so "Kopf\r\n" leaves a blank
  // line behind it. The literal is split after \xBC because the "fe" of "fer" are hex digits and
  // would be read as part of the escape.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\xEF\xBB\xBFKopf\r\n\r\nPr\xC3\xBC" "fer: X\r\n");
  // A CR LF pair becomes one blank, not two, and a lone CR or LF becomes one as well.
  EXPECT_EQ(orvo::TFolivexPrompt::OneLine(QStringLiteral("a\r\nb\nc\rd")).toStdString(), "a b c d");
}

// --- The finish step with a recording conversion --------------------------------------------

class TRecordingPrompt : public orvo::IOrvoPrompt {
 public:
  void ShowMessage(QWidget*, const QString& text) override { Messages << text; }
  // Keeps the question and both button labels as "text [yes|no]", so that one string comparison
  // checks all three, and answers at once with Answer.
  bool Ask(QWidget*, const QString& text, const QString& yes, const QString& no) override {
    Questions << text + QStringLiteral(" [") + yes + QStringLiteral("|") + no + QStringLiteral("]");
    return Answer;
  }
  QStringList Messages;
  QStringList Questions;
  // No by default: a test that does not expect a question cannot replace a file by accident.
  bool Answer = false;
};

// Gives each test a data module with one settings row and a source src/a.pdf that holds just the
// word "source". That is no PDF, so the facts a real load would find, such as the page count, are
// set by hand. Tests change settings through Set, run the step through Finish, and read what
// happened from FPrompt, the values the conversion recorded, and the files on disk.
class FinishStep : public ::testing::Test {
 protected:
  void SetUp() override {
    FDM = std::make_unique<orvo::TDM>(QStringList{QStringLiteral("test")});
    orvo::TMemData& config = FDM->MemDataConfig();
    // Lifted before the first write, as both the row appended here and the later edits in Set
    // change this table.
    config.SetReadOnly(false);
    config.Append();
    // Format 0 is the text note, so the finish step writes Transfervermerk.txt.
    config.FieldByName(QStringLiteral("TVFormat"))->SetValue(0);
    config.Post();
    fs::create_directories(FDir / "src");
    orvotest::WriteFileBytes(FDir / "src" / "a.pdf", std::string("source"));
    // The page count of grey.pdf, so a conversion that copies grey.pdf passes the page check and
    // one that copies a fixture with another count fails it.
    FDM->PdfInfo().PDFPageCount = 2;
  }
  // Works on the first row, the only one SetUp appends. Each call posts its change, so the next
  // Finish reads the new value.
  void Set(const char* field, const QVariant& value) {
    orvo::TMemData& config = FDM->MemDataConfig();
    config.First();
    config.Edit();
    config.FieldByName(QString::fromLatin1(field))->SetValue(value);
    config.Post();
  }
  // The document as loaded from src/a.pdf now, in memory.
  std::unique_ptr<orvo::TLoadedSource> Load() {
    // Identity and bytes are taken from the file as it is at this moment. A test that changes the
    // file afterwards therefore has a loaded document that differs from the one on disk.
    const QString path = Q(FDir / "src" / "a.pdf");
    return std::make_unique<orvo::TLoadedSource>(path, pdf::TPDFFileIdentity::OfPath(path),
                                                 pdf::PDFMakeSharedBytes(orvotest::ReadFileBytes(FDir / "src" / "a.pdf")),
                                                 2);
  }
  // Finishes a check of the document as loaded (loaded now when not given).
  int Finish(orvo::TPdfCheckStatus status, orvo::TCheckFinisher::TConvert convert,
             const orvo::TLoadedSource* loaded = nullptr) {
    // Held in a local so that it outlives the call below, which gets only a bare pointer. A null
    // argument means "load now" here, so the case of no document at all cannot go through this
    // helper.
    std::unique_ptr<orvo::TLoadedSource> now = loaded ? nullptr : Load();
    orvo::TCheckFinisher finisher(*FDM, FPrompt);
    // Counted, so a test can check that the document is cleared on each run, also when the check
    // was not completed.
    finisher.ClearDocument = [this] { ++FClears; };
    finisher.Convert = std::move(convert);
    auto note = std::make_unique<QStringList>(QStringList{QStringLiteral("Vermerk")});
    return finisher.PDFCheckFinished(status, std::move(note), loaded ? loaded : now.get());
  }
  // A conversion that copies a two-page PDF to the output and records its arguments.
  orvo::TCheckFinisher::TConvert CopyOf(const std::string& fixture) {
    // The fixture name is captured by value, since the returned function runs after the argument,
    // often a temporary, is gone. The function only records the mode and overwrites whatever is
    // there, so a refusal to replace a file has to come from the finish step before it is called.
    return [this, fixture](const orvo::TPDFASource& source, const QString& output, const QString& note,
                           const orvo::TPDFSign& sign, orvo::pdflib::TOutputFileMode mode) {
      FCalls << (source.FileName + QStringLiteral(" -> ") + output);
      FMode = mode;
      // The bytes handed over, not the file at FileName; without bytes the list stays empty and a
      // comparison with "source" fails.
      FConverted = source.Bytes ? source.Bytes->ToVector() : std::vector<uint8_t>();
      FNote = note;
      FSign = sign;
      fs::copy_file(Fixture(fixture), output.toStdString(), fs::copy_options::overwrite_existing);
      return true;
    };
  }
  TempDir FDir;
  std::unique_ptr<orvo::TDM> FDM;
  TRecordingPrompt FPrompt;
  QStringList FCalls;
  std::vector<uint8_t> FConverted;
  QString FNote;
  orvo::TPDFSign FSign;
  orvo::pdflib::TOutputFileMode FMode = orvo::pdflib::ofReplaceFile;
  int FClears = 0;
};

// Both outcomes return ecIncomplete and clear the document, but only the incomplete check tells
// the user why. The conversion passed in would record a call, so the empty FCalls proves it was
// not started.
TEST_F(FinishStep, IncompleteAndCancelled) {
  EXPECT_EQ(Finish(orvo::csIncomplete, CopyOf("grey.pdf")), orvo::ecIncomplete);
  EXPECT_EQ(FPrompt.Messages, QStringList{QStringLiteral("Fehler, die Angaben sind unvollständig")});
  EXPECT_EQ(Finish(orvo::csCancelled, CopyOf("grey.pdf")), orvo::ecIncomplete);
  // A cancelled check shows nothing more.
  EXPECT_EQ(FPrompt.Messages.size(), 1);
  EXPECT_TRUE(FCalls.isEmpty());
  EXPECT_EQ(FClears, 2);
}

// Each text has its own value, so a field filled from the wrong column shows up. The two switches
// differ for the same reason. The store fingerprint is carried over although the PFX is chosen:
// the switches do not blank the other way's fields.
TEST_F(FinishStep, SigningSettingsFromTheSettingsRow) {
  Set("Cert", QStringLiteral("/x/id.pfx"));
  Set("CertPass", QStringLiteral("geheim"));
  Set("CertLocation", QStringLiteral("Teststadt"));
  Set("CertFingerprint", QStringLiteral("AB:CD"));
  Set("CertGrund", QStringLiteral("Ersetzendes Scannen"));
  Set("CertKontakt", QStringLiteral("a@b.example"));
  FDM->PdfInfo().SignGrund = QStringLiteral("Grund des Dokuments");
  Set("CertTSLURL", QStringLiteral("http://127.0.0.1:1/good"));
  Set("CertTimeOutTSLSRV", 1234);
  Set("CertUsePFX", true);
  Set("CertUseCertStore", false);
  orvo::TPDFSign sign;
  QString error;
  ASSERT_TRUE(orvo::SignFromSettings(*FDM, sign, error)) << error.toStdString();
  EXPECT_EQ(sign.PFXFile.toStdString(), "/x/id.pfx");
  EXPECT_EQ(sign.CertPass.toStdString(), "geheim");
  EXPECT_EQ(sign.CertLocation.toStdString(), "Teststadt");
  EXPECT_EQ(sign.StoreThumbname.toStdString(), "AB:CD");
  // The document's reason, never the settings' "CertGrund".
  EXPECT_EQ(sign.Reason.toStdString(), "Grund des Dokuments");
  EXPECT_EQ(sign.Contact.toStdString(), "a@b.example");
  EXPECT_EQ(sign.TimeStampURL.toStdString(), "http://127.0.0.1:1/good");
  EXPECT_EQ(sign.TimeOutSrv, 1234u);
  EXPECT_TRUE(sign.UsePFX);
  EXPECT_FALSE(sign.UseWinCertStore);
}

// The conversion reports success in every case, so its return value alone must not cost the user
// the scan. The output has to exist, be readable as a PDF, have the source's page count, and be
// signed if a signature was asked for.
TEST_F(FinishStep, TheSourceGoesOnlyForAVerifiedOutput) {
  Set("DelSource", true);
  // A folder that is not there, so the output falls back to src/a_Orvo.pdf beside the source.
  Set("DestinationPath", Q(FDir / "nowhere"));
  struct TCase {
    const char* Name;
    const char* Output;  // fixture the conversion writes; "" writes nothing
    bool SignatureAsked;
    int ExitCode;
    const char* Message;
  };
  // The table keeps only the pointer from c_str(), so this string has to live as long as the
  // cases.
  const std::string checkFailed = orvo::cMsgOutputCheckFailed.toStdString();
  const TCase cases[] = {
      {"a PDF with another page count", "mono.pdf", false, orvo::ecFailed, checkFailed.c_str()},
      {"no PDF at all", "readme.txt", false, orvo::ecFailed, checkFailed.c_str()},
      {"unsigned where a signature was asked for", "grey.pdf", true, orvo::ecFailed, checkFailed.c_str()},
      {"nothing written", "", false, orvo::ecFailed, "PDF/A-Ausgabedatei fehlt: "},
      {"the source's pages", "grey.pdf", false, orvo::ecWritten, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FPrompt.Messages.clear();
    // An output left from an earlier case would count as a file in the way: the step would ask,
    // get the default no, and never reach the conversion.
    fs::remove(FDir / "src" / "a_Orvo.pdf");
    orvotest::WriteFileBytes(FDir / "src" / "a.pdf", std::string("source"));
    // Asks for a signature without one being made: the conversion below only copies the unsigned
    // grey.pdf.
    Set("CertUseCertStore", c.SignatureAsked);
    const std::string output = c.Output;
    const int code = Finish(orvo::csComplete, [&](const orvo::TPDFASource&, const QString& out, const QString&,
                                                 const orvo::TPDFSign&, orvo::pdflib::TOutputFileMode) {
      if (!output.empty()) fs::copy_file(Fixture(output), out.toStdString(), fs::copy_options::overwrite_existing);
      return true;
    });
    EXPECT_EQ(code, c.ExitCode);
    if (*c.Message) {
      // Asserted because the next line reads the first message. Only its beginning is compared,
      // since the file name can follow.
      ASSERT_EQ(FPrompt.Messages.size(), 1);
      EXPECT_TRUE(FPrompt.Messages[0].startsWith(QString::fromUtf8(c.Message))) << FPrompt.Messages[0].toStdString();
      EXPECT_TRUE(fs::exists(FDir / "src" / "a.pdf"));
      // An output that failed its check is not left behind.
      EXPECT_FALSE(fs::exists(FDir / "src" / "a_Orvo.pdf"));
    } else {
      EXPECT_TRUE(FPrompt.Messages.isEmpty()) << FPrompt.Messages.join("|").toStdString();
      EXPECT_FALSE(fs::exists(FDir / "src" / "a.pdf"));
      EXPECT_TRUE(fs::exists(FDir / "src" / "a_Orvo.pdf"));
    }
  }
}

// What is converted is the document as loaded, and only while the file at
// the path is still that one: changed before "Übernehmen" nothing is written;
// changed in a way its identity does not show, or while the conversion runs,
// the output goes again and the source stays. Each message names the file.
TEST_F(FinishStep, NothingIsWrittenOrRemovedForAChangedSource) {
  Set("DelSource", true);
  fs::create_directories(FDir / "out");
  Set("DestinationPath", Q(FDir / "out"));
  const fs::path source = FDir / "src" / "a.pdf";
  // Overwrites the six bytes through the existing file, so file and length stay the same and only
  // content and time change. With keepTime the time is put back as well, and then nothing but the
  // content tells the two apart. The failed asserts leave this function only, not the test.
  const auto rewriteInPlace = [source](bool keepTime) {
    struct stat before {};
    ASSERT_EQ(::stat(source.c_str(), &before), 0);
    const int descriptor = ::open(source.c_str(), O_WRONLY);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(::pwrite(descriptor, "SOURCE", 6, 0), 6);
    // Saved before the write, which itself moves the modification time, and set back after it; the
    // other way round the write would undo it.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    if (keepTime) {
      ASSERT_EQ(::futimens(descriptor, times), 0);
    }
    ::close(descriptor);
  };
  struct TCase {
    const char* Name;
    std::function<void()> BeforeFinish;
    std::function<void()> DuringConversion;
    bool Converted;
    const char* Message;  // the message's beginning; "" for none
  };
  const std::string changed = orvo::SourceChangedMessage(Q(source)).toStdString();
  const std::string removed = orvo::cMsgOutputCheckFailed.toStdString();
  // Changes that the file's identity shows stop the step before the conversion, with the "changed"
  // message. The change with its time set back gets past that check, so the conversion runs and
  // its output is removed afterwards; the same goes for a file replaced while the conversion runs.
  const TCase cases[] = {
      {"another PDF copied over it", [&] { fs::copy_file(Fixture("mono.pdf"), source, fs::copy_options::overwrite_existing); },
       {}, false, changed.c_str()},
      {"shortened", [&] { fs::resize_file(source, 3); }, {}, false, changed.c_str()},
      {"rewritten in place with the same length", [&] { rewriteInPlace(false); }, {}, false, changed.c_str()},
      {"rewritten in place, its time set back", [&] { rewriteInPlace(true); }, {}, true, removed.c_str()},
      {"replaced while the conversion runs", {}, [&] { orvotest::WriteFileBytes(source, std::string("other!")); }, true,
       removed.c_str()},
      {"unchanged", {}, {}, true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FPrompt.Messages.clear();
    FCalls.clear();
    FConverted.clear();
    fs::remove(FDir / "out" / "a.pdf");
    // Written anew in each round, as the cases alter the source and the unchanged one ends with it
    // deleted.
    orvotest::WriteFileBytes(source, std::string("source"));
    // Loaded before BeforeFinish runs; loaded after it, the altered file would simply be the
    // document and no change could be noticed.
    const auto loaded = Load();
    if (c.BeforeFinish) c.BeforeFinish();
    // Read after the change on purpose: what must survive a refusal is the file that now lies
    // there, not the one that was loaded.
    const auto before = orvotest::ReadFileBytes(source);
    const auto copy = CopyOf("grey.pdf");
    const int code = Finish(
        orvo::csComplete,
        [&](const orvo::TPDFASource& from, const QString& out, const QString& note, const orvo::TPDFSign& sign,
            orvo::pdflib::TOutputFileMode mode) {
          // The source changes first and the output is written after it, so only a check made
          // after the conversion can notice this change.
          if (c.DuringConversion) c.DuringConversion();
          return copy(from, out, note, sign, mode);
        },
        loaded.get());
    EXPECT_EQ(FCalls.size(), c.Converted ? 1 : 0);
    // Converted are the bytes loaded, never those at the path now.
    if (c.Converted) {
      EXPECT_EQ(std::string(FConverted.begin(), FConverted.end()), "source");
    }
    if (*c.Message) {
      EXPECT_EQ(code, orvo::ecFailed);
      ASSERT_EQ(FPrompt.Messages.size(), 1);
      EXPECT_TRUE(FPrompt.Messages[0].startsWith(QString::fromStdString(c.Message))) << FPrompt.Messages[0].toStdString();
      EXPECT_TRUE(FPrompt.Messages[0].contains(Q(source))) << FPrompt.Messages[0].toStdString();
      // The folder must be empty, which also rules out a part-written file under another name.
      EXPECT_EQ(FilesIn(FDir / "out"), std::vector<std::string>{});
      ASSERT_TRUE(fs::exists(source));
      // A change made during the conversion comes after "before" was read, so the bytes differ by
      // design and only the file's existence can be checked.
      if (!c.DuringConversion) {
        EXPECT_EQ(orvotest::ReadFileBytes(source), before);
      }
    } else {
      EXPECT_EQ(code, orvo::ecWritten) << FPrompt.Messages.join("|").toStdString();
      EXPECT_EQ(FilesIn(FDir / "out"), std::vector<std::string>{"a.pdf"});
      EXPECT_FALSE(fs::exists(source));
    }
  }
  // No document prepared for the check: nothing at all.
  FPrompt.Messages.clear();
  FCalls.clear();
  fs::remove(FDir / "out" / "a.pdf");
  orvotest::WriteFileBytes(source, std::string("source"));
  // Built by hand because Finish would load a document in place of the null. ClearDocument stays
  // unset, so the step must manage without it.
  orvo::TCheckFinisher finisher(*FDM, FPrompt);
  finisher.Convert = CopyOf("grey.pdf");
  EXPECT_EQ(finisher.PDFCheckFinished(orvo::csComplete, std::make_unique<QStringList>(), nullptr), orvo::ecFailed);
  EXPECT_EQ(FPrompt.Messages, QStringList{orvo::cMsgDocumentNotPrepared});
  EXPECT_TRUE(FCalls.isEmpty());
  EXPECT_EQ(FilesIn(FDir / "out"), std::vector<std::string>{});
}

// A conversion that returns false is reported with the output's path, here the fallback name since
// no destination is set. An EPDFAError is shown with its own text and nothing added. Both end in
// ecFailed with the six bytes of the source untouched.
TEST_F(FinishStep, ConversionFailureMessages) {
  EXPECT_EQ(Finish(orvo::csComplete, [](auto&, auto&, auto&, auto&, auto) { return false; }), orvo::ecFailed);
  // value(0) gives an empty string when no message came, so the test fails here instead of reading
  // past the list's end.
  EXPECT_EQ(FPrompt.Messages.value(0).toStdString(),
            "PDF/A-Konvertierung fehlgeschlagen: " + (FDir / "src" / "a_Orvo.pdf").string());
  FPrompt.Messages.clear();
  EXPECT_EQ(Finish(orvo::csComplete,
                   [](auto&, auto&, auto&, auto&, auto) -> bool { throw orvo::EPDFAError(QStringLiteral("Fehler: x")); }),
            orvo::ecFailed);
  EXPECT_EQ(FPrompt.Messages, QStringList{QStringLiteral("Fehler: x")});
  EXPECT_EQ(orvotest::ReadFileBytes(FDir / "src" / "a.pdf").size(), 6u);
}

// With no destination set and the source to be deleted, the output takes over the source's name:
// a_Orvo.pdf is gone at the end and a.pdf holds the bytes of grey.pdf. A destination that is named
// but missing keeps a_Orvo.pdf instead, as the test of verified outputs shows.
TEST_F(FinishStep, RenameOverTheSourceWithEmptyDestination) {
  Set("DelSource", true);
  EXPECT_EQ(Finish(orvo::csComplete, CopyOf("grey.pdf")), orvo::ecWritten) << FPrompt.Messages.join("|").toStdString();
  EXPECT_EQ(FilesIn(FDir / "src"), std::vector<std::string>{"a.pdf"});
  EXPECT_EQ(Sha256(FDir / "src" / "a.pdf"), Sha256(Fixture("grey.pdf")));
  // The note went to the cache folder, and the conversion was handed it.
  EXPECT_TRUE(FNote.endsWith(QStringLiteral("/OrvoCache/Transfervermerk.txt"))) << FNote.toStdString();
  const auto bytes = orvotest::ReadFileBytes(FNote.toStdString());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "\xEF\xBB\xBFVermerk\r\n");
}

// What lies at the output's name decides before anything is written: a link
// (to a file or to nothing) and anything but a plain file are refused by
// name; a plain file is refused with automatic saving, and interactively
// replaced only when the user says so (the conversion is then told it may
// replace it). A refusal converts nothing, writes no note and deletes nothing.
TEST_F(FinishStep, WhatLiesAtTheOutputsName) {
  Set("DelSource", true);
  const fs::path out = FDir / "out", elsewhere = FDir / "elsewhere";
  Set("DestinationPath", Q(out));
  // The victim lies outside the output folder and is what the link points to; a write that
  // followed the link would change it.
  const fs::path output = out / "a.pdf", victim = elsewhere / "victim.txt";
  const QString name = Q(output);
  enum TThere { tNothing, tFile, tLinkToFile, tDanglingLink, tFolder };
  struct TCase {
    const char* Name;
    TThere There;
    bool AutoSave;
    bool Answer;
    int ExitCode;
    QString Message;   // empty: none
    bool Asked;
    bool Converted;
    orvo::pdflib::TOutputFileMode Mode;
  };
  // Several refused cases have the answer set to yes, so a refusal cannot be mistaken for the
  // user's no. The mode matters only where a conversion runs: ofNewFile for a free name,
  // ofReplaceFile once the user has agreed.
  const TCase cases[] = {
      {"nothing there", tNothing, true, false, orvo::ecWritten, {}, false, true, orvo::pdflib::ofNewFile},
      {"a file, automatic saving", tFile, true, true, orvo::ecFailed, orvo::OutputExistsMessage(name), false, false, {}},
      {"a file, kept", tFile, false, false, orvo::ecFailed, {}, true, false, {}},
      {"a file, replaced", tFile, false, true, orvo::ecWritten, {}, true, true, orvo::pdflib::ofReplaceFile},
      {"a link to a file", tLinkToFile, false, true, orvo::ecFailed, orvo::OutputLinkMessage(name), false, false, {}},
      {"a link to nothing", tDanglingLink, true, false, orvo::ecFailed, orvo::OutputLinkMessage(name), false, false,
       {}},
      {"a folder", tFolder, false, true, orvo::ecFailed, orvo::OutputNotAFileMessage(name), false, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Removes a link left by the case before, not what it points to, and also the folder made at
    // the output's name.
    fs::remove_all(out);
    fs::remove_all(elsewhere);
    fs::create_directories(out);
    fs::create_directories(elsewhere);
    orvotest::WriteFileBytes(victim, std::string("victim"));
    orvotest::WriteFileBytes(FDir / "src" / "a.pdf", std::string("source"));
    switch (c.There) {
      case tNothing: break;
      case tFile: orvotest::WriteFileBytes(output, std::string("earlier output")); break;
      case tLinkToFile: fs::create_symlink(victim, output); break;
      case tDanglingLink: fs::create_symlink(elsewhere / "new.pdf", output); break;
      case tFolder: fs::create_directories(output); break;
    }
    FDM->SetAutoSave(c.AutoSave);
    FPrompt.Answer = c.Answer;
    FPrompt.Messages.clear();
    FPrompt.Questions.clear();
    FCalls.clear();
    const QString note = orvo::TransferNoteFileName(orvo::GetCacheDir(), 0);
    // The note goes to the cache folder, which all cases share; one left by an earlier case would
    // look as if a refused run had written it.
    QFile::remove(note);
    const int code = Finish(orvo::csComplete, CopyOf("grey.pdf"));
    EXPECT_EQ(code, c.ExitCode) << FPrompt.Messages.join("|").toStdString();
    EXPECT_EQ(FPrompt.Messages, c.Message.isEmpty() ? QStringList() : QStringList{c.Message});
    if (c.Asked) {
      EXPECT_EQ(FPrompt.Questions,
                QStringList{orvo::OutputReplaceQuestion(name) + QStringLiteral(" [&Ersetzen|&Behalten]")});
    } else {
      EXPECT_TRUE(FPrompt.Questions.isEmpty());
    }
    EXPECT_EQ(FCalls.size(), c.Converted ? 1 : 0);
    if (c.Converted) {
      EXPECT_EQ(FMode, c.Mode);
      EXPECT_EQ(Sha256(output), Sha256(Fixture("grey.pdf")));
      EXPECT_FALSE(fs::exists(FDir / "src" / "a.pdf"));
    } else {
      EXPECT_FALSE(QFileInfo::exists(note)) << "the note was written";
      EXPECT_EQ(orvotest::ReadFileBytes(FDir / "src" / "a.pdf").size(), 6u);
      // The length stands for the content: six bytes are still "victim", and the 14 below are
      // still "earlier output".
      EXPECT_EQ(orvotest::ReadFileBytes(victim).size(), 6u);
      // Writing through the dangling link would create its target, so the target must still be
      // missing.
      EXPECT_FALSE(fs::exists(elsewhere / "new.pdf"));
      if (c.There == tFile) {
        EXPECT_EQ(orvotest::ReadFileBytes(output).size(), 14u);
      }
    }
  }
  FDM->SetAutoSave(false);
}

// --- Look and feel ----------------------------------------------------------------------------

TEST(FolivexLookAndFeel, DefaultsOnceForEveryLaterWindow) {
  // A separate object, so checking the defaults does not count as applying them to the root one
  // tested below.
  orvo::TLookAndFeel lookAndFeel;
  orvo::ApplyLookAndFeelDefaults(lookAndFeel);
  EXPECT_EQ(lookAndFeel.Kind, orvo::lfUltraFlat);
  EXPECT_FALSE(lookAndFeel.NativeStyle);
  EXPECT_EQ(lookAndFeel.SkinName.toStdString(), "Metropolis");
  EXPECT_EQ(lookAndFeel.SkinPaletteName.toStdString(), "Default");
  EXPECT_EQ(lookAndFeel.ShowFormShadow, orvo::bDefault);
  EXPECT_TRUE(lookAndFeel.UseSkins && lookAndFeel.UseSkinsInPopupMenus && lookAndFeel.UseGlobalSkin);
  EXPECT_FALSE(lookAndFeel.TouchMode);

  // Other code in this process may have called it already, so the count is compared with its value
  // before. Both calls are counted, yet the defaults reach the root look and feel once.
  const int before = orvo::LookAndFeelInitCount();
  orvo::InitLookAndFeel();
  orvo::InitLookAndFeel();
  EXPECT_EQ(orvo::LookAndFeelInitCount(), before + 2);
  EXPECT_EQ(orvo::RootLookAndFeel().AppliedCount(), 1);
  EXPECT_EQ(orvo::RootLookAndFeel().UpdateCount(), 0);
  EXPECT_FALSE(orvo::LookAndFeelSwitches().RestyleMDIChildBorders);
  EXPECT_TRUE(orvo::LookAndFeelSwitches().SkinEveryForm);
  EXPECT_EQ(orvo::LookAndFeelSwitches().SpacingMode, 1);
  // A message box and a popup menu made later carry the style and palette.
  QMessageBox box;
  QMenu menu;
  EXPECT_EQ(box.style()->name().toLower().toStdString(), "fusion");
  EXPECT_EQ(menu.style()->name().toLower().toStdString(), "fusion");
  EXPECT_EQ(menu.palette().color(QPalette::Window), orvo::LookAndFeelPalette().color(QPalette::Window));
}

// Qt's own dialogs speak the user's language when Qt's translations are
// there (the translations package), and English without them, with no error.
TEST(StartUp, QtsDialogsAndButtonsInTheUsersLanguage) {
  // Named outright, so the result does not depend on the language of the machine running the test.
  const QLocale german(QLocale::German, QLocale::Germany);
  // The texts of Qt's file dialog and of a message box's buttons, as shown.
  const auto shown = [] {
    // Builds new dialogs on each call, since a widget takes its texts when it is made. Qt's own
    // file dialog is forced because a native one has no QLabel children to read.
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("t"), QStringLiteral("m"), QMessageBox::Ok | QMessageBox::Cancel);
    for (const QAbstractButton* button : box.buttons()) texts << button->text();
    return texts;
  };
  TempDir empty;
  // A folder without translation files gives no translator and must leave the texts in English.
  EXPECT_EQ(orvo::InstallQtTranslations(german, Q(empty.Path())), nullptr);
  EXPECT_TRUE(shown().contains(QStringLiteral("Look in:"))) << shown().join("|").toStdString();
  EXPECT_TRUE(shown().contains(QStringLiteral("Cancel")));

  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!QFileInfo::exists(folder + QStringLiteral("/qtbase_de.qm")))
    GTEST_SKIP() << "no qtbase_de.qm in " << folder.toStdString() << " (package qt6-translations-l10n)";
  QTranslator* translator = orvo::InstallQtTranslations(german, folder);
  ASSERT_NE(translator, nullptr);
  // Copied out while the translator is installed. It is then removed and deleted ahead of the
  // checks, so a failed one cannot leave later tests running in German.
  const QStringList texts = shown();
  QCoreApplication::removeTranslator(translator);
  delete translator;
  EXPECT_TRUE(texts.contains(QStringLiteral("Suchen in:"))) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Abbrechen"))) << texts.join("|").toStdString();
}

}  // namespace

// The main form headless: its bars and texts, intake by drop and by the open
// dialog (where the dialog starts), the facts recorded when a document has
// loaded, and the check dialog it opens; encrypted scans opened through the
// viewer's password dialog (typed into as a user would) and checked to a
// signed output; the check dialog closing with its document.

#include "app/data/client_routines.h"
#include "app/data/data_module.h"
#include "app/data/placeholders.h"
#include "app/folivex/folivex_form.h"
#include "app/testpage_form.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_document.h"
#include "pdf/viewer/folivexer_actions.h"
#include "pdf/viewer/folivexer_renderer.h"
#include "pdf/viewer/folivexer_texts.h"
#include "platform/localizer/localizer.h"
#include "pdflib/pdflib.h"
#include "tests/folivex/folivex_fixture.h"
#include "tests/signing/signing_fixtures.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWindow>

namespace {

using namespace folivextest;
using orvotest::TempDir;

class TRecordingPrompt : public orvo::IOrvoPrompt {
 public:
  void ShowMessage(QWidget*, const QString& text) override { Messages << text; }
  QStringList Messages;
};

// Answers the viewer's password dialog as a user would: types the next
// answer and presses Return, or presses Escape for a missing one. Records
// whether each dialog said that the last password was wrong.
class TPasswordTyper {
 public:
  explicit TPasswordTyper(std::vector<std::optional<QString>> answers) : FAnswers(std::move(answers)) {
    FTimer.setInterval(20);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Look(); });
    FTimer.start();
  }
  int Prompts() const { return int(FWrongShown.size()); }
  const std::vector<bool>& WrongShown() const { return FWrongShown; }

 private:
  void Look() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || dialog == FLast.data() || dialog->objectName() != QLatin1String("FolivexerPasswordDialog")) return;
    FLast = dialog;
    FWrongShown.push_back(dialog->findChild<QLabel*>(QStringLiteral("WrongPassword")) != nullptr);
    auto* edit = dialog->findChild<QLineEdit*>();
    const size_t i = FWrongShown.size() - 1;
    if (!edit || i >= FAnswers.size() || !FAnswers[i]) {
      QTest::keyClick(dialog, Qt::Key_Escape);
      return;
    }
    QTest::keyClicks(edit, *FAnswers[i]);
    QTest::keyClick(edit, Qt::Key_Return);
  }

  std::vector<std::optional<QString>> FAnswers;
  std::vector<bool> FWrongShown;
  QPointer<QWidget> FLast;
  QTimer FTimer;
};

const QString kUserPassword = QStringLiteral("Lese-1234");
const QString kOwnerPassword = QStringLiteral("Besitzer-5678");

class MainForm : public ::testing::Test {
 protected:
  void SetUp() override {
    orvo::pdflib::PDFLibraryRegister();
    FData = FDir / "data";
    TSettings settings;
    WriteDataFolder(FData, settings, StandardAttributes());
    fs::create_directories(FDir / "in");
    fs::copy_file(Fixture("grey.pdf"), FDir / "in" / "Scan.PdF");
    fs::copy_file(Fixture("readme.txt"), FDir / "in" / "readme.txt");
    const QStringList arguments{QStringLiteral("Folivex"), Q(FData)};
    FDM = std::make_unique<orvo::TDM>(arguments);
    FPrompt = std::make_shared<TRecordingPrompt>();
    FForm = std::make_unique<orvo::TOrvoFolivexerFm>(*FDM, FPrompt);
    FTestpage = std::make_unique<orvo::TTestpageFm>(*FDM, nullptr, nullptr, FPrompt);
    FForm->SetTestpage(FTestpage.get());
    FForm->SetArguments(arguments);
    FForm->show();
    FForm->ParamTimer()->stop();
  }
  void TearDown() override {
    if (FTestpage) FTestpage->hide();
    FTestpage.reset();
    FForm.reset();
    FDM.reset();
  }
  void SetSourcePath(const QString& folder) {
    orvo::TMemData& config = FDM->MemDataConfig();
    config.First();
    config.Edit();
    config.FieldByName(QStringLiteral("SourcePath"))->SetValue(folder);
    config.Post();
  }
  bool Loaded() const { return FForm->Folivexer()->IsDocumentLoaded(); }
  // The note file of the cache folder (shared by the tests of this program).
  static fs::path NoteFile() { return fs::path(orvo::GetCacheDir().toStdString()) / "Transfervermerk.txt"; }
  // The input of an attribute row as the check dialog prepared it.
  QString Input(const QString& indexName) {
    orvo::TMemData& data = FDM->MemData();
    for (data.First(); !data.Eof(); data.Next())
      if (data.FieldByName(QStringLiteral("IndexName"))->AsString() == indexName)
        return data.FieldByName(QStringLiteral("Textin"))->AsString();
    return QStringLiteral("(no row)");
  }

  TempDir FDir;
  fs::path FData;
  std::unique_ptr<orvo::TDM> FDM;
  std::shared_ptr<TRecordingPrompt> FPrompt;
  std::unique_ptr<orvo::TOrvoFolivexerFm> FForm;
  std::unique_ptr<orvo::TTestpageFm> FTestpage;
};

TEST_F(MainForm, CaptionBarsAndActions) {
  EXPECT_EQ(FForm->windowTitle().toStdString(), "Orvo PDF Viewer");
  EXPECT_EQ(FForm->centralWidget(), FForm->Folivexer());
  EXPECT_FALSE(FForm->ToolBar()->isMovable());
  EXPECT_FALSE(FForm->ToolBar()->isFloatable());
  QStringList items;
  for (QAction* action : FForm->ToolBar()->actions()) {
    if (auto* button = qobject_cast<QToolButton*>(FForm->ToolBar()->widgetForAction(action)); button && button->menu())
      items << button->text();
    else
      items << action->objectName();
  }
  EXPECT_EQ(items.size(), 8) << items.join(",").toStdString();
  EXPECT_EQ(items.value(0).toStdString(), "acClose");
  EXPECT_EQ(items.value(2).toStdString(), "acOpen");
  EXPECT_EQ(items.mid(3, 2), (QStringList{"Navigation", "Rotate View"}));
  EXPECT_EQ(items.value(7).toStdString(), "Zoom");
  auto* zoom = FForm->ToolBar()->findChild<QToolButton*>(QStringLiteral("Zoom"));
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(zoom->toolTip().toStdString(), "Change the zoom level of the PDF document");
  {
    // The bars' captions are the viewer's texts: a translation shows in a form made after it.
    auto& localizer = platform::TLocalizer::Instance();
    const QString product = QString::fromLatin1(pdf::FolivexerLocalizerProduct);
    localizer.SetTranslation(product, QStringLiteral("sFolivexerActionRotateViewCaption"),
                             QStringLiteral("Ansicht drehen"));
    orvo::TOrvoFolivexerFm translated(*FDM, FPrompt);
    localizer.SetTranslation(product, QStringLiteral("sFolivexerActionRotateViewCaption"), QString());
    auto* rotate = translated.ToolBar()->findChild<QToolButton*>(QStringLiteral("Rotate View"));
    ASSERT_NE(rotate, nullptr);
    EXPECT_EQ(rotate->text().toStdString(), "Ansicht drehen");
  }
  EXPECT_EQ(FForm->acOpen()->text().toStdString(), "Prüfung");
  EXPECT_EQ(FForm->acClose()->text().toStdString(), "Beenden");
  QStringList panels;
  for (QLabel* label : FForm->statusBar()->findChildren<QLabel*>()) panels << label->text();
  EXPECT_TRUE(panels.contains(QStringLiteral("Version")) && panels.contains(QStringLiteral("2.1.0.0")))
      << panels.join(",").toStdString();
  EXPECT_EQ(FForm->ParamTimer()->interval(), 600);
  EXPECT_FALSE(FForm->acOpen()->isEnabled());
}

TEST_F(MainForm, DropTakesTheFirstPdfAndNothingElse) {
  // A drop of a text file and a PDF with its extension in mixed case.
  ASSERT_TRUE(FForm->DropFiles({Q(FDir / "in" / "readme.txt"), Q(FDir / "in" / "Scan.PdF")}));
  EXPECT_TRUE(Loaded());
  EXPECT_FALSE(FForm->AcceptsDrops());
  EXPECT_EQ(FDM->PdfInfo().PdfFileName.toStdString(), "Scan.PdF");
  EXPECT_EQ(FDM->PdfInfo().PDFPageCount, 2);
  EXPECT_EQ(FDM->PdfInfo().PixelFormat.toStdString(), "Grau");
  EXPECT_TRUE(FForm->acOpen()->isEnabled());
  // The check dialog opens once the load has returned.
  ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
  EXPECT_TRUE(FPrompt->Messages.isEmpty()) << FPrompt->Messages.join("|").toStdString();
  FTestpage->hide();

  // Cleared: drops are taken again; a drop without a PDF changes nothing.
  FForm->Folivexer()->Clear();
  EXPECT_TRUE(FForm->AcceptsDrops());
  EXPECT_FALSE(FForm->acOpen()->isEnabled());
  EXPECT_FALSE(FForm->DropFiles({Q(FDir / "in" / "readme.txt")}));
  EXPECT_FALSE(Loaded());
  EXPECT_TRUE(FForm->AcceptsDrops());

  // The same through a drop event of the window.
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(Q(FDir / "in" / "readme.txt")), QUrl::fromLocalFile(Q(FDir / "in" / "Scan.PdF"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(FForm.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(FForm.get(), &drop);
  EXPECT_TRUE(Loaded());
  delete mime;
}

TEST_F(MainForm, OpenDialogStartsInSourcePathElseTheLastFolder) {
  const fs::path source = FDir / "source", last = FDir / "last";
  fs::create_directories(source);
  fs::create_directories(last);
  ASSERT_TRUE(orvo::SaveLastOpenDirectory(Q(last)));
  SetSourcePath(Q(source));
  EXPECT_EQ(FForm->OpenDialogStartFolder().toStdString(), source.string());
  SetSourcePath(Q(FDir / "gone"));
  EXPECT_EQ(FForm->OpenDialogStartFolder().toStdString(), last.string());
  SetSourcePath(QString());
  EXPECT_EQ(FForm->OpenDialogStartFolder().toStdString(), last.string());
  fs::remove(last);
  EXPECT_TRUE(FForm->OpenDialogStartFolder().isEmpty());

  // Cancelled: nothing happens. Chosen: loaded, and its folder remembered.
  SetSourcePath(Q(source));
  QString started;
  FForm->RunOpenDialog = [&](const QString& folder) {
    started = folder;
    return QString();
  };
  FForm->Folivexer()->Actions().OpenDocument->Execute();
  EXPECT_EQ(started.toStdString(), source.string());
  EXPECT_FALSE(Loaded());
  FForm->RunOpenDialog = [&](const QString&) { return Q(FDir / "in" / "Scan.PdF"); };
  FForm->Folivexer()->Actions().OpenDocument->Execute();
  EXPECT_TRUE(Loaded());
  EXPECT_EQ(orvo::LoadLastOpenDirectory().toStdString(), (FDir / "in").string());
  // A file that does not load is reported and not remembered.
  orvo::SaveLastOpenDirectory(Q(source));
  FForm->RunOpenDialog = [&](const QString&) { return Q(FDir / "in" / "readme.txt"); };
  FForm->Folivexer()->Actions().OpenDocument->Execute();
  EXPECT_FALSE(Loaded());
  EXPECT_FALSE(FPrompt->Messages.isEmpty());
  EXPECT_EQ(orvo::LoadLastOpenDirectory().toStdString(), source.string());
}

TEST_F(MainForm, ConfigurationGoneAfterStart) {
  fs::remove(FData / "Config.orvo");
  ASSERT_TRUE(FForm->DropFiles({Q(FDir / "in" / "Scan.PdF")}));
  QTest::qWait(50);
  EXPECT_EQ(FPrompt->Messages, QStringList{orvo::cMsgConfigOpenError});
  // The document stays shown and no check dialog opens.
  EXPECT_TRUE(Loaded());
  EXPECT_FALSE(FTestpage->isVisible());
}

// --- Encrypted scans --------------------------------------------------------------------------

// An RC4 and an AES-256 scan with an embedded protocol, opened with the user's
// or the owner's password (the AES one after a wrong try), checked and written:
// the output is signed (pdfsig), not encrypted (qpdf), and its note carries
// the protocol's scanner (pdfdetach).
TEST_F(MainForm, EncryptedScansAreCheckedWithThePasswordGiven) {
  SIGNING_REQUIRE_PKI();
  ORVO_REQUIRE_TOOL("pdfsig");
  ORVO_REQUIRE_TOOL("pdfdetach");
  TSettings settings;
  settings.CertUsePFX = true;
  settings.Cert = Q(signingtest::PKI().RsaPfx);
  settings.CertPass = QString::fromStdString(signingtest::PKI().Password);
  WriteDataFolder(FData, settings, StandardAttributes());
  struct TCase {
    const char* File;
    std::vector<std::optional<QString>> Answers;
    std::vector<bool> WrongShown;
  };
  for (const TCase& c : {TCase{"grey_rc4.pdf", {kUserPassword}, {false}},
                         TCase{"grey_aes256.pdf", {QStringLiteral("lese-1234"), kOwnerPassword}, {false, true}}}) {
    SCOPED_TRACE(c.File);
    FPrompt->Messages.clear();
    const fs::path source = FDir / "in" / c.File;
    fs::copy_file(Fixture(c.File), source);
    {
      TPasswordTyper typer(c.Answers);
      ASSERT_TRUE(FForm->DropFiles({Q(source)}));
      EXPECT_EQ(typer.WrongShown(), c.WrongShown);
    }
    ASSERT_TRUE(Loaded()) << FPrompt->Messages.join("|").toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
    EXPECT_EQ(Input(QStringLiteral("Tarvl-Scanner")).toStdString(), "Musterscanner 2000");
    FTestpage->PdfCheckedButton()->click();
    EXPECT_TRUE(FPrompt->Messages.isEmpty()) << FPrompt->Messages.join("|").toStdString();
    EXPECT_FALSE(Loaded());
    const fs::path output = FDir / "in" / (fs::path(c.File).stem().string() + "_Orvo.pdf");
    ASSERT_TRUE(fs::exists(output));
    const auto sig = orvotest::Run(QStringLiteral("pdfsig"), {Q(output)});
    EXPECT_NE(sig.out.find("Signature Validation: Signature is Valid."), std::string::npos) << sig.out << sig.err;
    const auto encryption = orvotest::Run(QStringLiteral("qpdf"), {"--show-encryption", Q(output)});
    EXPECT_NE(encryption.out.find("File is not encrypted"), std::string::npos) << encryption.out;
    const fs::path note = FDir / "note.txt";
    orvotest::Run(QStringLiteral("pdfdetach"), {"-savefile", "Transfervermerk.txt", "-o", Q(note), Q(output)});
    const auto bytes = orvotest::ReadFileBytes(note);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    for (const QString& line : {QStringLiteral("Datei: ") + QString::fromLatin1(c.File),
                                QStringLiteral("Scanner: Musterscanner 2000"), QStringLiteral("Seiten: 2")})
      EXPECT_TRUE(text.contains(line + QStringLiteral("\r\n"))) << line.toStdString() << " in:\n" << text.toStdString();
  }
}

// The program's start-up registrations (as main makes them, in SetUp)
// let its document read the signatures of a file: one signed by pdfsig from
// the test store, and one of the corpus.
TEST_F(MainForm, TheDocumentListsTheSignaturesOfASignedScan) {
  SIGNING_REQUIRE_PKI();
  ORVO_REQUIRE_TOOL("pdfsig");
  std::vector<std::pair<fs::path, QString>> files;
  const fs::path signedScan = FDir / "in" / "signed.pdf";
  const auto made = orvotest::Run(
      QStringLiteral("pdfsig"),
      {"-nssdir", "sql:" + Q(signingtest::PKI().Home / ".pki" / "nssdb"), "-add-signature", "-nick", "rsa identity",
       "-reason", "Geprüft", Q(Fixture("grey.pdf")), Q(signedScan)});
  ASSERT_TRUE(fs::exists(signedScan)) << made.out << made.err;
  files.emplace_back(signedScan, QStringLiteral("Geprüft"));
  const fs::path corpus = orvotest::CorpusDir() / "qpdf/qtest/digitally-signed.pdf";
  if (fs::exists(corpus))
    files.emplace_back(corpus, QString());
  else
    std::printf("%s\n", orvotest::CorpusMissing(corpus).c_str());
  for (const auto& [file, reason] : files) {
    SCOPED_TRACE(file.string());
    const fs::path copy = FDir / "in" / ("copy-" + file.filename().string());
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(FForm->DropFiles({Q(copy)}));
    ASSERT_TRUE(Loaded()) << FPrompt->Messages.join("|").toStdString();
    const pdf::TPDFSignatureOptions& signatures = FForm->Folivexer()->Document()->SignatureOptions();
    EXPECT_TRUE(signatures.IsDocumentSigned());
    ASSERT_EQ(signatures.EmbeddedSignatureCount(), 1);
    EXPECT_EQ(signatures.GetEmbeddedSignature(0).Appearance().PageIndex, 0);
    if (!reason.isEmpty()) {
      EXPECT_EQ(signatures.GetEmbeddedSignature(0).Reason(), reason);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
    FTestpage->hide();
    FForm->Folivexer()->Clear();
    EXPECT_FALSE(FForm->Folivexer()->Document()->SignatureOptions().IsDocumentSigned());
  }
}

// Cancel is no wrong password: the load ends without a word. Wrong passwords
// bring the dialog back saying so, three of them end the load with the
// engine's message; the right one at the third prompt opens the scan.
TEST_F(MainForm, PasswordDialogCancelAndWrongPasswords) {
  const fs::path source = FDir / "in" / "grey_aes256.pdf";
  fs::copy_file(Fixture("grey_aes256.pdf"), source);
  struct TCase {
    const char* Name;
    std::vector<std::optional<QString>> Answers;
    std::vector<bool> WrongShown;
    QStringList Messages;
    bool Loads;
  };
  const QString wrong = QStringLiteral("The password you supplied is not correct.");
  for (const TCase& c :
       {TCase{"cancel", {std::nullopt}, {false}, {}, false},
        TCase{"cancel after a wrong one", {QStringLiteral("x"), std::nullopt}, {false, true}, {}, false},
        TCase{"three wrong", {QStringLiteral("x"), QStringLiteral("y"), QString()}, {false, true, true}, {wrong}, false},
        TCase{"right at the third", {QStringLiteral("x"), QStringLiteral("y"), kUserPassword}, {false, true, true}, {},
              true}}) {
    SCOPED_TRACE(c.Name);
    FPrompt->Messages.clear();
    {
      TPasswordTyper typer(c.Answers);
      FForm->DropFiles({Q(source)});
      EXPECT_EQ(typer.WrongShown(), c.WrongShown);
    }
    EXPECT_EQ(FPrompt->Messages, c.Messages);
    EXPECT_EQ(Loaded(), c.Loads);
    if (c.Loads) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
      EXPECT_EQ(Input(QStringLiteral("Tarvl-Scanner")).toStdString(), "Musterscanner 2000");
    } else {
      QTest::qWait(50);
      EXPECT_FALSE(FTestpage->isVisible());
      EXPECT_TRUE(FForm->AcceptsDrops());
    }
  }
}

// --- The check dialog belongs to the shown document -----------------------------------------

TEST_F(MainForm, ANewLoadClosesTheOpenCheckDialog) {
  fs::copy_file(Fixture("colour.pdf"), FDir / "in" / "colour.pdf");
  fs::copy_file(Fixture("mono.pdf"), FDir / "in" / "mono.pdf");
  fs::remove(NoteFile());
  int dismissed = 0;
  QObject::connect(FTestpage.get(), &QDialog::rejected, [&] { ++dismissed; });
  ASSERT_TRUE(FForm->DropFiles({Q(FDir / "in" / "Scan.PdF")}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
  EXPECT_EQ(Input(QStringLiteral("Dateiname")).toStdString(), "Scan.PdF");

  // Another document through the open dialog: the old check closes without a
  // note or a message, and opens again for the new document.
  FForm->RunOpenDialog = [&](const QString&) { return Q(FDir / "in" / "colour.pdf"); };
  FForm->Folivexer()->Actions().OpenDocument->Execute();
  EXPECT_EQ(dismissed, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
  EXPECT_EQ(Input(QStringLiteral("Dateiname")).toStdString(), "colour.pdf");
  EXPECT_EQ(FDM->PdfInfo().PdfFileName.toStdString(), "colour.pdf");
  EXPECT_TRUE(FPrompt->Messages.isEmpty()) << FPrompt->Messages.join("|").toStdString();
  EXPECT_FALSE(fs::exists(NoteFile()));
  // "Übernehmen" now checks the document shown.
  FTestpage->PdfCheckedButton()->click();
  EXPECT_TRUE(fs::exists(FDir / "in" / "colour_Orvo.pdf"));
  EXPECT_FALSE(fs::exists(FDir / "in" / "Scan_Orvo.PdF"));
  EXPECT_FALSE(FTestpage->isVisible());

  // A new document that the check refuses (too old): the old dialog goes and
  // none comes back.
  FPrompt->Messages.clear();
  ASSERT_TRUE(FForm->DropFiles({Q(FDir / "in" / "Scan.PdF")}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
  TSettings old;
  old.VerfyFile = true;
  old.MaxHours = 0;
  WriteDataFolder(FData, old, StandardAttributes());
  QTest::qWait(1100);
  FForm->RunOpenDialog = [&](const QString&) { return Q(FDir / "in" / "mono.pdf"); };
  FForm->Folivexer()->Actions().OpenDocument->Execute();
  QTest::qWait(100);
  EXPECT_FALSE(FTestpage->isVisible());
  EXPECT_EQ(FPrompt->Messages, QStringList{old.VerifyMsg});
  EXPECT_FALSE(Loaded());
}

// After an earlier check (its inputs remembered), a new document, a typed
// name, "Prüfung" to bring the dialog back, "Übernehmen": the note holds the
// typed name, today's date and the new file's name. The dialog is a window of
// the main form's (transient), so it stays above it.
TEST_F(MainForm, NoStaleValueIsSignedAfterPruefungAgain) {
  fs::remove(NoteFile());
  std::vector<TAttr> attributes = StandardAttributes(QString());
  attributes.push_back({QStringLiteral("Pruefdatum"), QStringLiteral("{Datum}"), QStringLiteral("Prüfdatum: {Eingabe}"),
                        false, true, true, 7});
  WriteDataFolder(FData, TSettings(), attributes);
  // What the earlier check left.
  orvo::RegWriteString(orvo::cRegKeyOrvo, QStringLiteral("Pruefer"), QStringLiteral("Alter Prüfer"));
  orvo::RegWriteString(orvo::cRegKeyOrvo, QStringLiteral("Pruefdatum"), QStringLiteral("01.01.2020"));
  orvo::RegWriteString(orvo::cRegKeyOrvo, QStringLiteral("Dateiname"), QStringLiteral("scan.pdf"));
  const fs::path scan1 = FDir / "in" / "scan1.pdf";
  fs::copy_file(Fixture("grey.pdf"), scan1);
  ASSERT_TRUE(FForm->DropFiles({Q(scan1)}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
  EXPECT_EQ(FTestpage->parentWidget(), FForm.get());
  ASSERT_NE(FTestpage->windowHandle(), nullptr);
  EXPECT_EQ(FTestpage->windowHandle()->transientParent(), FForm->windowHandle());
  EXPECT_TRUE(FTestpage->isWindow());
  EXPECT_EQ(Input(QStringLiteral("Pruefer")).toStdString(), "Alter Prüfer");

  // The user types a name into "Pruefer".
  orvo::TTestpageGridModel* grid = FTestpage->GridModel();
  int row = -1;
  for (int r = 0; r < grid->rowCount(); ++r)
    if (!grid->IsPreviewRow(r) && grid->IndexNameOfRow(r) == QLatin1String("Pruefer")) row = r;
  ASSERT_GE(row, 0);
  FTestpage->Grid()->setCurrentIndex(grid->index(row, orvo::TTestpageGridModel::colWerte));
  orvo::TValuesComboBox* combo = nullptr;
  for (auto* editor : FTestpage->Grid()->viewport()->findChildren<orvo::TValuesComboBox*>())
    if (editor->isVisible()) combo = editor;
  ASSERT_NE(combo, nullptr);
  combo->lineEdit()->clear();
  QTest::keyClicks(combo->lineEdit(), QStringLiteral("Neue Pruefer-in"));
  // A click into the page, then "Prüfung".
  QTest::mouseClick(FForm->Folivexer(), Qt::LeftButton, Qt::NoModifier, FForm->Folivexer()->rect().center());
  EXPECT_TRUE(FTestpage->isVisible());
  FForm->acOpen()->trigger();
  ASSERT_TRUE(FTestpage->isVisible());
  EXPECT_EQ(Input(QStringLiteral("Pruefer")).toStdString(), "Neue Pruefer-in");
  FTestpage->PdfCheckedButton()->click();
  EXPECT_TRUE(FPrompt->Messages.isEmpty()) << FPrompt->Messages.join("|").toStdString();
  ASSERT_TRUE(fs::exists(NoteFile()));
  const auto bytes = orvotest::ReadFileBytes(NoteFile());
  const QString note = QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  for (const QString& line : {QStringLiteral("Geprüft von: Neue Pruefer-in"), QStringLiteral("Datei: scan1.pdf")})
    EXPECT_TRUE(note.contains(line + QStringLiteral("\r\n"))) << line.toStdString() << " in:\n" << note.toStdString();
  EXPECT_FALSE(note.contains(QStringLiteral("01.01.2020"))) << note.toStdString();
  EXPECT_FALSE(note.contains(QStringLiteral("Alter Prüfer"))) << note.toStdString();
  EXPECT_TRUE(note.contains(QStringLiteral("Prüfdatum: ") + orvo::FormatShortDate(QDate::currentDate(), QLocale::system())))
      << note.toStdString();
}

// The destination page of a named destination as qpdf --json gives it: the
// catalog's "Dests" dictionary or its "Names" tree, then the page's place.
int QpdfDestinationPage(const QJsonObject& json, const QString& name) {
  const QJsonObject objects = json.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
  const auto value = [&](const QJsonValue& v) -> QJsonValue {
    if (v.isString() && v.toString().endsWith(QLatin1String(" R")))
      return objects.value(QStringLiteral("obj:") + v.toString()).toObject().value(QStringLiteral("value"));
    return v;
  };
  QStringList pages;
  for (const QJsonValue& page : json.value(QStringLiteral("pages")).toArray())
    pages << page.toObject().value(QStringLiteral("object")).toString();
  QJsonValue root;
  for (auto it = objects.begin(); it != objects.end(); ++it)
    if (it.value().toObject().value(QStringLiteral("value")).toObject().value(QStringLiteral("/Type")) ==
        QLatin1String("/Catalog"))
      root = it.value().toObject().value(QStringLiteral("value"));
  const QString key = QStringLiteral("u:") + name;
  std::function<QJsonValue(const QJsonObject&)> find = [&](const QJsonObject& node) -> QJsonValue {
    const QJsonArray names = value(node.value(QStringLiteral("/Names"))).toArray();
    for (qsizetype i = 0; i + 1 < names.size(); i += 2)
      if (names.at(i).toString() == key) return value(names.at(i + 1));
    for (const QJsonValue& kid : value(node.value(QStringLiteral("/Kids"))).toArray())
      if (QJsonValue found = find(value(kid).toObject()); !found.isUndefined()) return found;
    return QJsonValue(QJsonValue::Undefined);
  };
  const QJsonObject catalog = root.toObject();
  QJsonValue dest = value(value(catalog.value(QStringLiteral("/Dests"))).toObject().value(QStringLiteral("/") + name));
  if (dest.isUndefined() || dest.isNull())
    dest = find(value(value(catalog.value(QStringLiteral("/Names"))).toObject().value(QStringLiteral("/Dests"))).toObject());
  if (dest.isObject()) dest = value(dest.toObject().value(QStringLiteral("/D")));
  return int(pages.indexOf(dest.toArray().at(0).toString()));
}

// Links work in the check program: a click on a table-of-contents entry of
// a real document goes to the page qpdf gives as the entry's destination.
TEST_F(MainForm, ATableOfContentsEntryJumpsToItsDestination) {
  const fs::path corpus = orvotest::CorpusDir() / "sample-files/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf";
  if (!fs::exists(corpus)) GTEST_SKIP() << orvotest::CorpusMissing(corpus);
  ORVO_REQUIRE_TOOL("qpdf");
  const auto made = orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--json"), Q(corpus)});
  const QJsonObject json = QJsonDocument::fromJson(QByteArray::fromStdString(made.out)).object();
  ASSERT_FALSE(json.isEmpty()) << made.err;
  // The entries of the contents page (the fourth page): rectangles and names.
  const QJsonObject objects = json.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
  const auto object = [&](const QJsonValue& ref) {
    return objects.value(QStringLiteral("obj:") + ref.toString()).toObject().value(QStringLiteral("value"));
  };
  const QJsonObject page = object(json.value(QStringLiteral("pages")).toArray().at(3).toObject().value(QStringLiteral("object"))).toObject();
  std::vector<std::pair<QJsonArray, QString>> entries;
  for (const QJsonValue& ref : page.value(QStringLiteral("/Annots")).toArray()) {
    const QJsonObject link = ref.isString() ? object(ref).toObject() : ref.toObject();
    const QJsonObject action = link.value(QStringLiteral("/A")).toObject();
    if (action.value(QStringLiteral("/S")) == QLatin1String("/GoTo") && action.value(QStringLiteral("/D")).isString())
      entries.emplace_back(link.value(QStringLiteral("/Rect")).toArray(), action.value(QStringLiteral("/D")).toString().mid(2));
  }
  ASSERT_GE(entries.size(), 3u);

  const fs::path copy = FDir / "in" / "GeoTopo.pdf";
  fs::copy_file(corpus, copy);
  ASSERT_TRUE(FForm->DropFiles({Q(copy)}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 10000));
  FTestpage->hide();
  pdf::TFolivexer* viewer = FForm->Folivexer();
  for (size_t i : {size_t(0), size_t(1), entries.size() - 1}) {
    const auto& [rect, name] = entries[i];
    SCOPED_TRACE(name.toStdString());
    const int destination = QpdfDestinationPage(json, name);
    ASSERT_GE(destination, 0);
    viewer->OptionsZoom().SetZoomFactor(100);
    viewer->MakePageVisibleAt(3);
    const float x = float(rect.at(0).toDouble() + rect.at(2).toDouble()) / 2;
    const float y = float(rect.at(1).toDouble() + rect.at(3).toDouble()) / 2;
    const auto onScreen = [&] {
      const pdf::TRectF at = viewer->DocumentState()->ToViewerRect(viewer->ViewerPage(3), pdf::TRectF(x, y, x, y));
      return QPoint(int(std::lround(at.Left)), int(std::lround(at.Top)));
    };
    // The entry in the middle of the view.
    viewer->ScrollToPoint({viewer->LeftPos(), viewer->TopPos() + onScreen().y() - viewer->DocumentArea().center().y()},
                          false);
    const QPoint point = onScreen();
    ASSERT_TRUE(viewer->DocumentArea().contains(point)) << point.x() << "," << point.y();
    viewer->HitTest().Recalculate(pdf::TIPoint{point.x(), point.y()});
    EXPECT_EQ(viewer->HitTest().GetCursor(), pdf::TFolivexerCursor::crHandPoint);
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, point);
    // The destination's page, or the next when the rest of it fills less than half the view.
    EXPECT_TRUE(viewer->CurrentPageIndex() == destination || viewer->CurrentPageIndex() == destination + 1)
        << viewer->CurrentPageIndex() << " for " << destination;
  }
}

// "Beenden" with the check dialog open leaves no window up, so the program
// ends (the dialog as cancelled, nothing written).
// A page whose file changed while it was shown says so in German and offers
// to load the file again: a new load of the same path, so the check dialog
// of the old one closes and opens again.
TEST_F(MainForm, APageWhoseFileChangedOffersToLoadItAgainAndTheCheckStartsOver) {
  const QString scan = Q(FDir / "in" / "Scan.PdF");
  int dismissed = 0;
  QObject::connect(FTestpage.get(), &QDialog::rejected, [&] { ++dismissed; });
  ASSERT_TRUE(FForm->DropFiles({scan}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
  pdf::TFolivexer& viewer = *FForm->Folivexer();
  viewer.Renderer().OnBeforeDraw = [&](const pdf::TFolivexerRenderRequest&) {
    throw pdf::EPDFSourceDamagedException(QStringLiteral("\"%1\" changed.").arg(scan));
  };
  viewer.RotateClockwise();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.RenderPending(); }, 30000));
  const pdf::TFolivexerPageNotice notice = viewer.PageNotice(0);
  EXPECT_EQ(notice.Text, QStringLiteral("Diese Seite konnte nicht gelesen werden.\n\n\"%1\" changed.").arg(scan));
  EXPECT_EQ(notice.Button, QStringLiteral("Datei neu laden"));
  ASSERT_TRUE(notice.HasButton());

  viewer.Renderer().OnBeforeDraw = nullptr;
  QTest::mouseClick(viewer.viewport(), Qt::LeftButton, {}, notice.ButtonBounds.center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dismissed == 1; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
  EXPECT_TRUE(Loaded());
  EXPECT_EQ(viewer.Document()->LoadInfo().FileName, scan);
  EXPECT_EQ(Input(QStringLiteral("Dateiname")).toStdString(), "Scan.PdF");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer.RenderPending(); }, 30000));
  EXPECT_TRUE(viewer.PageNotice(0).Text.isEmpty());
  EXPECT_TRUE(FPrompt->Messages.isEmpty()) << FPrompt->Messages.join("|").toStdString();
}

TEST_F(MainForm, CloseWithTheCheckDialogOpen) {
  fs::remove(NoteFile());
  ASSERT_TRUE(FForm->DropFiles({Q(FDir / "in" / "Scan.PdF")}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
  FForm->acClose()->trigger();
  EXPECT_FALSE(FForm->isVisible());
  EXPECT_FALSE(FTestpage->isVisible());
  for (QWidget* window : QApplication::topLevelWidgets())
    EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
  EXPECT_TRUE(FPrompt->Messages.isEmpty()) << FPrompt->Messages.join("|").toStdString();
  EXPECT_FALSE(fs::exists(NoteFile()));
}

// --- What is signed is the document checked --------------------------------------------------

// A scan changed between loading and "Übernehmen" (another PDF copied over
// it, shortened, rewritten in place with the same length): nothing is
// written, nothing removed, and the message names the file. Unchanged, the
// scan is still written, signed, in the source's place.
TEST_F(MainForm, AScanChangedBeforeUebernehmenIsNeitherSignedNorRemoved) {
  SIGNING_REQUIRE_PKI();
  ORVO_REQUIRE_TOOL("pdfsig");
  TSettings settings;
  settings.DelSource = true;
  settings.CertUsePFX = true;
  settings.Cert = Q(signingtest::PKI().RsaPfx);
  settings.CertPass = QString::fromStdString(signingtest::PKI().Password);
  WriteDataFolder(FData, settings, StandardAttributes());
  const fs::path folder = FDir / "scans", scan = folder / "a.pdf";
  fs::create_directories(folder);
  struct TCase {
    const char* Name;
    std::function<void()> Change;  // none: unchanged
  };
  const TCase cases[] = {
      {"another two-page PDF copied over it",
       [&] { fs::copy_file(Fixture("grey_plain.pdf"), scan, fs::copy_options::overwrite_existing); }},
      {"shortened", [&] { fs::resize_file(scan, fs::file_size(scan) * 3 / 4); }},
      {"rewritten in place with the same length",
       [&] {
         std::vector<uint8_t> bytes = orvotest::ReadFileBytes(scan);
         for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i) bytes[i] ^= 0x55;
         QFile file(Q(scan));
         ASSERT_TRUE(file.open(QIODevice::ReadWrite));
         ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())), qint64(bytes.size()));
       }},
      {"unchanged", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FPrompt->Messages.clear();
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(Fixture("grey.pdf"), scan);
    ASSERT_TRUE(FForm->DropFiles({Q(scan)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
    if (c.Change) c.Change();
    const std::string before = Sha256(scan);
    FTestpage->PdfCheckedButton()->click();
    EXPECT_FALSE(Loaded());
    if (c.Change) {
      EXPECT_EQ(FPrompt->Messages, QStringList{orvo::SourceChangedMessage(Q(scan))});
      EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"a.pdf"});
      EXPECT_EQ(Sha256(scan), before);
    } else {
      EXPECT_TRUE(FPrompt->Messages.isEmpty()) << FPrompt->Messages.join("|").toStdString();
      EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"a.pdf"});
      const auto sig = orvotest::Run(QStringLiteral("pdfsig"), {Q(scan)});
      EXPECT_NE(sig.out.find("Signature Validation: Signature is Valid."), std::string::npos) << sig.out << sig.err;
    }
  }
}

// A document whose preparation failed is not checked with the values of
// the one before: after a finished check of a.pdf, b.pdf with its
// configuration unreadable, or with its facts failing (the file shortened
// to nothing while they are read): the reason is said, "Prüfung" is
// disabled and opens nothing, the dialog and the finish step refuse, and
// nothing is written.
TEST_F(MainForm, NoCheckOfADocumentWhosePreparationFailed) {
  const fs::path a = FDir / "in" / "a.pdf", b = FDir / "in" / "b.pdf";
  struct TCase {
    const char* Name;
    std::function<void()> Before;            // before b.pdf is dropped
    std::function<void()> WhileLoadReports;  // before the main form hears of the load
    QString Message;
  };
  const TCase cases[] = {
      {"Config.orvo unreadable",
       [&] {
         fs::remove(FData / "Config.orvo");
         fs::create_directory(FData / "Config.orvo");
       },
       {}, orvo::cMsgConfigOpenError},
      {"b.pdf's facts fail", {}, [&] { fs::resize_file(b, 0); }, orvo::SourceChangedMessage(Q(b))},
  };
  const auto handler = FForm->Folivexer()->OnDocumentLoaded;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(FData / "Config.orvo");
    WriteDataFolder(FData, TSettings(), StandardAttributes());
    for (const fs::path& file : {a, b}) {
      fs::remove(file);
      fs::copy_file(Fixture("grey.pdf"), file);
    }
    fs::remove(FDir / "in" / "a_Orvo.pdf");
    // a.pdf, checked.
    FPrompt->Messages.clear();
    ASSERT_TRUE(FForm->DropFiles({Q(a)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FTestpage->isVisible(); }, 5000));
    FTestpage->PdfCheckedButton()->click();
    ASSERT_TRUE(fs::exists(FDir / "in" / "a_Orvo.pdf")) << FPrompt->Messages.join("|").toStdString();
    fs::remove(NoteFile());

    // b.pdf.
    if (c.Before) c.Before();
    FForm->Folivexer()->OnDocumentLoaded = [&](pdf::TPDFDocument& sender, const pdf::TPDFDocumentLoadInfo& info) {
      if (c.WhileLoadReports) c.WhileLoadReports();
      handler(sender, info);
    };
    FForm->DropFiles({Q(b)});
    FForm->Folivexer()->OnDocumentLoaded = handler;
    QCoreApplication::processEvents();
    EXPECT_EQ(FPrompt->Messages, QStringList{c.Message});
    // Shown, not prepared.
    EXPECT_TRUE(Loaded());
    EXPECT_FALSE(FForm->Prepared());
    EXPECT_FALSE(FForm->acOpen()->isEnabled());
    FForm->acOpen()->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(FTestpage->isVisible());
    // Neither the dialog nor the finish step goes on without a prepared document.
    FPrompt->Messages.clear();
    EXPECT_FALSE(FTestpage->ShowEx());
    FTestpage->PdfCheckedButton()->click();
    EXPECT_EQ(FPrompt->Messages, (QStringList{orvo::cMsgDocumentNotPrepared, orvo::cMsgDocumentNotPrepared}));
    EXPECT_FALSE(fs::exists(FDir / "in" / "b_Orvo.pdf"));
    EXPECT_FALSE(fs::exists(NoteFile()));
    // The facts of a.pdf are gone.
    EXPECT_NE(FDM->PdfInfo().PdfFileName.toStdString(), "a.pdf");
    FForm->Folivexer()->Clear();
  }
}

}  // namespace

// The main form headless: its bars and texts, intake by drop and by the open
// dialog (where the dialog starts), the facts recorded when a document has
// loaded, and the check dialog it opens.

#include "app/data/client_routines.h"
#include "app/data/data_module.h"
#include "app/folivex/folivex_form.h"
#include "app/testpage_form.h"
#include "pdf/viewer/folivexer_actions.h"
#include "platform/pdflib/pdflib.h"
#include "tests/folivex/folivex_fixture.h"

#include <gtest/gtest.h>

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

namespace {

using namespace folivextest;
using orvotest::TempDir;

class TRecordingPrompt : public orvo::IOrvoPrompt {
 public:
  void ShowMessage(QWidget*, const QString& text) override { Messages << text; }
  QStringList Messages;
};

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
  QTRY_VERIFY_WITH_TIMEOUT(FTestpage->isVisible(), 5000);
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

}  // namespace

#pragma once
// TOrvoFolivexerFm: the check program's main window. The viewer control
// fills it, with a toolbar above and a status bar below. It takes one
// document in at a time (command line, open dialog, a dropped file),
// records the document's facts in the data module when the viewer reports
// it loaded, merges the embedded scan protocol into the attribute table,
// opens the check dialog, and finishes the check (folivex_finish.h).
//
// With automatic saving ("AutoSave=1") the program never waits for a
// click and always ends: after the output step, and also after a failed
// load, configuration or protocol import. ExitCode() is then the status
// the program ends with (0 written and verified, 2 incomplete, 1 other);
// a written output is named on stderr ("Folivex: <path>").
//
// An encrypted document is opened with the password the user types into
// the viewer's dialog (Cancel ends the load without a message); every later
// reading of the same file (the scan protocol, the PDF/A output) uses that
// password. It is kept in memory only, while the document is shown.
//
// The check dialog belongs to the shown document: when the document goes
// (a new load, a drop, "Beenden"), an open dialog closes as cancelled with
// nothing written, and a newly loaded document opens it again.
//
// A document is checked only once it is prepared: its data files read
// again, the dialog prepared, its facts recorded and its scan protocol
// imported, all for this load. Until then (and for good when a step fails,
// which is said with its reason) "Prüfung" stays disabled, the dialog does
// not open and the finish step writes nothing. Each load starts with the
// facts reset and the preparation of the one before forgotten. The
// document's file is recorded as it was loaded (folivex_source.h) and
// must still be that file when the check writes its output.
//
// Main thread only.

#include "app/data/product_version.h"
#include "app/folivex/folivex_finish.h"
#include "app/folivex/folivex_prompt.h"
#include "app/folivex/folivex_source.h"
#include "pdf/viewer/folivexer.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QStatusBar;
class QTimer;
class QToolBar;

namespace orvo {

class TDM;
class TTestpageFm;

// The main form's user texts.
inline const QString cFolivexCaption = QStringLiteral("Orvo PDF Viewer");
inline const QString cFolivexVersionText = OrvoVersionText();
inline const QString cMsgConfigOpenError =
    QStringLiteral("Es ist ein Fehler beim Öffnen der Konfigurationsdatei aufgetreten!");
inline const QString cMsgProtocolImportFailed = QStringLiteral("Tarnovel-Protokoll konnte nicht uebernommen werden: ");
inline const QString cMsgNoReadablePage = QStringLiteral("Das PDF hat keine lesbare Seite und kann nicht geprüft werden.");
inline const QString cMsgNoFileGiven = QStringLiteral("Es wurde keine PDF-Datei angegeben (File=...).");
inline const QString cMsgDocumentRefused = QStringLiteral("Das Dokument wurde nicht übernommen.");
inline const QString cMsgPasswordNeeded = QStringLiteral(
    "Das PDF ist durch ein Kennwort geschützt. Ohne Kennwort kann es nicht automatisch geprüft werden (AutoSave=1): "
    "bitte ohne AutoSave öffnen und das Kennwort eingeben.");

// The viewer's page notice in the form's language (the viewer's defaults are English).
inline const QString cViewerPageNotDrawnNotice = QStringLiteral("Diese Seite konnte nicht angezeigt werden.");
inline const QString cViewerPageSourceDamagedNotice = QStringLiteral("Diese Seite konnte nicht gelesen werden.");
inline const QString cViewerReloadDocumentButton = QStringLiteral("Datei neu laden");

class TOrvoFolivexerFm : public QMainWindow {
  Q_OBJECT

 public:
  TOrvoFolivexerFm(TDM& dm, std::shared_ptr<IOrvoPrompt> prompt, QWidget* parent = nullptr);
  ~TOrvoFolivexerFm() override;

  // The check dialog (created after this form); its finish event is set
  // when this form is shown. The form owns its window: the dialog stays
  // above the form (a transient window) and never goes behind it.
  void SetTestpage(TTestpageFm* testpage);
  TTestpageFm* Testpage() const { return FTestpage; }

  pdf::TFolivexer* Folivexer() const { return FFolivexer; }
  QAction* acOpen() const { return FacOpen; }
  QAction* acClose() const { return FacClose; }
  QTimer* ParamTimer() const { return FParamTimer; }
  QToolBar* ToolBar() const { return FToolBar; }
  // The program's arguments (those of the running program unless set).
  void SetArguments(const QStringList& arguments) { FArguments = arguments; }

  // --- Handlers ---
  void acCloseExecute();
  void acOpenUpdate();
  void acOpenExecute();
  void ParamTimerTimer();
  void FolivexerOpenDocumentExecute();
  // A drop of files, in the order given: the first PDF is loaded. False
  // when the drop held no PDF (nothing changes then) or drops are not
  // accepted now.
  bool DropFiles(const QStringList& fileNames);
  void FolivexerDocumentLoaded(pdf::TPDFDocument& sender, const pdf::TPDFDocumentLoadInfo& info);
  void FolivexerDocumentUnloaded();
  void PDFCheckFinished(TPdfCheckStatus pdfCheckStatus, std::unique_ptr<QStringList> transfervermerk);

  // The folder the open dialog starts in: SourcePath when it names an
  // existing folder, else the last open directory when it exists, else
  // empty (the system's choice).
  QString OpenDialogStartFolder();
  // Shows the open dialog in the folder and answers the chosen file (empty
  // when cancelled). Replaceable, so tests need no modal dialog.
  std::function<QString(const QString& startFolder)> RunOpenDialog;

  // Whether dropped files are taken now.
  bool AcceptsDrops() const { return acceptDrops(); }
  // The exit status with automatic saving (0 until the program ends).
  int ExitCode() const { return FExitCode; }
  // Whether automatic saving has ended the program.
  bool Ended() const { return FEnded; }
  TCheckFinisher& Finisher() { return FFinisher; }
  // Whether the shown document is prepared for its check.
  bool Prepared() const { return FPrepared != 0; }
  // The shown document as it was loaded (null when none is shown).
  const std::shared_ptr<TLoadedSource>& LoadedSource() const { return FLoaded; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormClose();
  void CreateToolBar();
  // Loads a file into the viewer; an error is shown as the program's
  // default handler shows it. False when the load failed.
  bool LoadDocument(const QString& fileName, bool clearFirst);
  void Message(const QString& text);
  // With automatic saving: ends the program with the status (once).
  void EndAutomatic(int exitCode);
  // The preparation of the document before is forgotten (the facts reset).
  void ForgetDocument();
  // A step of the preparation failed: said with its reason; the document
  // stays shown, unprepared.
  void RefusePreparation(const QString& reason);

  TDM& FDM;
  std::shared_ptr<IOrvoPrompt> FPrompt;
  TCheckFinisher FFinisher;
  QPointer<TTestpageFm> FTestpage;
  pdf::TFolivexer* FFolivexer = nullptr;
  QToolBar* FToolBar = nullptr;
  QAction* FacOpen = nullptr;
  QAction* FacClose = nullptr;
  QTimer* FParamTimer = nullptr;
  QStringList FArguments;
  // The password that opened the shown document (empty: none was needed).
  QString FDocumentPassword;
  std::shared_ptr<TLoadedSource> FLoaded;
  // Counts the loads; the prepared one's number, 0 while none is prepared.
  uint64_t FLoadSerial = 0;
  uint64_t FPrepared = 0;
  // Why the shown document is not prepared.
  QString FNotPrepared;
  bool FShown = false;
  bool FCheckFinished = false;
  bool FOpenPending = false;
  bool FEnded = false;
  int FExitCode = 0;
};

}  // namespace orvo

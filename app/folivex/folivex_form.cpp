#include "app/folivex/folivex_form.h"

#include "app/data/client_routines.h"
#include "app/data/data_module.h"
#include "app/folivex/folivex_facts.h"
#include "app/look_and_feel.h"
#include "app/scan_protocol_extract.h"
#include "app/scan_protocol_import.h"
#include "app/testpage_form.h"
#include "app/transfer_note.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/viewer/folivexer_actions.h"
#include "pdf/viewer/folivexer_texts.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace orvo {

namespace {

// The item categories of the toolbar.
const char* const cCategoryDefault = "Default";
const char* const cCategoryFile = "Home | File";
const char* const cCategoryNavigation = "Home | Navigation";
const char* const cCategoryZoom = "Home | Zoom";

void SetCategory(QAction* action, const char* category) {
  action->setProperty("Category", QString::fromLatin1(category));
}

void TranslateViewerTexts() {
  platform::TLocalizer& localizer = platform::TLocalizer::Instance();
  const QString product = QString::fromLatin1(pdf::FolivexerLocalizerProduct);
  localizer.SetTranslation(product, QStringLiteral("sFolivexerPageNotDrawnNotice"), cViewerPageNotDrawnNotice);
  localizer.SetTranslation(product, QStringLiteral("sFolivexerPageSourceDamagedNotice"), cViewerPageSourceDamagedNotice);
  localizer.SetTranslation(product, QStringLiteral("sFolivexerReloadDocumentButton"), cViewerReloadDocumentButton);
}

}  // namespace

TOrvoFolivexerFm::TOrvoFolivexerFm(TDM& dm, std::shared_ptr<IOrvoPrompt> prompt, QWidget* parent)
    : QMainWindow(parent),
      FDM(dm),
      FPrompt(prompt ? std::move(prompt) : std::make_shared<TMessageBoxPrompt>()),
      FFinisher(dm, *FPrompt) {
  setObjectName(QStringLiteral("OrvoFolivexerFm"));
  setWindowTitle(cFolivexCaption);
  QFont font(QStringLiteral("Segoe UI"));
  font.setPointSize(9);
  setFont(font);
  setContextMenuPolicy(Qt::PreventContextMenu);  // the bar cannot be closed or customised

  FFolivexer = new pdf::TFolivexer(this);
  FFolivexer->setObjectName(QStringLiteral("Folivexer"));
  FFolivexer->OptionsFindPanel().SetDisplayMode(pdf::TFolivexerFindPanelDisplayMode::fpdmNever);
  FFolivexer->OptionsFindPanel().SetClearSearchStringOnClose(true);
  FFolivexer->OptionsSelection().SetAnnotations(false);
  FFolivexer->OptionsSelection().SetImages(false);
  FFolivexer->OptionsSelection().SetText(false);
  // Links work (hand cursor, hint, jump); no other annotation is admitted.
  FFolivexer->SetAdmitLinks(true);
  FFolivexer->OptionsView().SetPageLayout(pdf::TFolivexerPageLayout::plSinglePageContinuous);
  FFolivexer->OptionsZoom().SetZoomMode(pdf::TPreviewZoomMode::pzmPages);
  // Cancel in the password dialog ends the load without a message.
  FFolivexer->SetPasswordCancelAborts(true);
  FFolivexer->OnDocumentLoaded = [this](pdf::TPDFDocument& sender, const pdf::TPDFDocumentLoadInfo& info) {
    FolivexerDocumentLoaded(sender, info);
  };
  FFolivexer->OnDocumentUnloaded = [this](pdf::TPDFCustomViewer&) { FolivexerDocumentUnloaded(); };
  // A page whose file changed while it was shown offers to load it again: a
  // new load, so the check starts over.
  FFolivexer->OnReloadDocument = [this](pdf::TPDFCustomViewer&, const QString& fileName) {
    LoadDocument(fileName, true);
  };
  TranslateViewerTexts();
  setCentralWidget(FFolivexer);

  FacClose = new QAction(QStringLiteral("Beenden"), this);
  FacClose->setObjectName(QStringLiteral("acClose"));
  SetCategory(FacClose, cCategoryDefault);
  connect(FacClose, &QAction::triggered, this, [this] { acCloseExecute(); });
  FacOpen = new QAction(QStringLiteral("Prüfung"), this);
  FacOpen->setObjectName(QStringLiteral("acOpen"));
  SetCategory(FacOpen, cCategoryDefault);
  FacOpen->setEnabled(false);
  connect(FacOpen, &QAction::triggered, this, [this] { acOpenExecute(); });
  FFolivexer->Actions().OpenDocument->OnExecute = [this] { FolivexerOpenDocumentExecute(); };

  CreateToolBar();

  auto* versionCaption = new QLabel(QStringLiteral("Version"), this);
  versionCaption->setFixedWidth(55);
  statusBar()->addWidget(versionCaption);
  statusBar()->addWidget(new QLabel(cFolivexVersionText, this));

  FParamTimer = new QTimer(this);
  FParamTimer->setObjectName(QStringLiteral("ParamTimer"));
  FParamTimer->setInterval(600);
  FParamTimer->setSingleShot(true);
  connect(FParamTimer, &QTimer::timeout, this, [this] { ParamTimerTimer(); });

  // The client area of the form.
  resize(694, 774 + FToolBar->sizeHint().height() + statusBar()->sizeHint().height());
  FFinisher.Parent = this;
  FFinisher.ClearDocument = [this] { FFolivexer->Clear(); };
  FormCreate();
}

TOrvoFolivexerFm::~TOrvoFolivexerFm() {
  // The dialog's owner frees it, not this form.
  if (FTestpage && FTestpage->parent() == this) FTestpage->setParent(nullptr, FTestpage->windowFlags());
}

void TOrvoFolivexerFm::SetTestpage(TTestpageFm* testpage) {
  FTestpage = testpage;
  if (testpage && testpage->parentWidget() != this) testpage->setParent(this, testpage->windowFlags());
}

void TOrvoFolivexerFm::CreateToolBar() {
  pdf::TFolivexerActions& actions = FFolivexer->Actions();
  FToolBar = new QToolBar(QStringLiteral("Default"), this);
  FToolBar->setObjectName(QStringLiteral("ToolBar"));
  FToolBar->setMovable(false);
  FToolBar->setFloatable(false);
  FToolBar->toggleViewAction()->setVisible(false);
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  addToolBar(Qt::TopToolBarArea, FToolBar);

  // A bar's caption and hint are the viewer's texts (translatable); its object name stays English.
  auto addMenu = [this](const char* captionText, const char* hintText, const QString& name,
                        const QList<QAction*>& items, const char* category) {
    const QString caption = pdf::FolivexerText(captionText);
    auto* menu = new QMenu(caption, this);
    for (QAction* item : items) {
      if (item) {
        SetCategory(item, category);
        menu->addAction(item);
      } else {
        menu->addSeparator();
      }
    }
    auto* button = new QToolButton(FToolBar);
    button->setText(caption);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    if (hintText) button->setToolTip(pdf::FolivexerText(hintText));
    button->setObjectName(name);
    FToolBar->addWidget(button);
    return menu;
  };

  FToolBar->addAction(FacClose);
  SetCategory(actions.OpenDocument, cCategoryFile);
  FToolBar->addAction(actions.OpenDocument);
  FToolBar->addAction(FacOpen);
  addMenu("sFolivexerActionNavigationCaption", nullptr, QStringLiteral("Navigation"),
          {actions.GoToFirstPage, actions.GoToPrevPage, actions.GoToNextPage, actions.GoToLastPage, nullptr,
           actions.GoToPrevView, actions.GoToNextView},
          cCategoryNavigation);
  addMenu("sFolivexerActionRotateViewCaption", nullptr, QStringLiteral("Rotate View"), {actions.RotateClockwise, actions.RotateCounterClockwise},
          cCategoryNavigation);
  SetCategory(actions.ZoomOut, cCategoryZoom);
  SetCategory(actions.ZoomIn, cCategoryZoom);
  FToolBar->addAction(actions.ZoomOut);
  FToolBar->addAction(actions.ZoomIn);
  QList<QAction*> zoomItems;
  for (auto* zoom : actions.Zoom) zoomItems << zoom;
  zoomItems << nullptr << actions.ZoomActualSize << actions.ZoomToPageLevel << actions.ZoomFitWidth;
  addMenu("sFolivexerActionZoomListCaption", "sFolivexerActionZoomListHint", QStringLiteral("Zoom"), zoomItems,
          cCategoryZoom);

  // The action list: every action of the viewer and the form's own two, so
  // that their shortcuts work anywhere in the window.
  for (auto* action : actions.All()) addAction(action);
  addAction(FacOpen);
  addAction(FacClose);
}

// ---------------------------------------------------------------- life cycle

void TOrvoFolivexerFm::FormCreate() {
  try {
    RestoreFormBounds(*this);
  } catch (const std::exception&) {
    // Unreadable stored bounds: the form keeps its own.
  }
  setAcceptDrops(true);
}

void TOrvoFolivexerFm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TOrvoFolivexerFm::FormShow() {
  FDM.LoadDataFromFile(QString());
  FDM.MemData().SetReadOnly(false);
  FDM.MemDataConfig().SetReadOnly(false);
  if (FTestpage)
    FTestpage->PDFCheckFinishEvent = [this](TPdfCheckStatus status, std::unique_ptr<QStringList> note) {
      PDFCheckFinished(status, std::move(note));
    };
  FParamTimer->start();
}

void TOrvoFolivexerFm::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

void TOrvoFolivexerFm::FormClose() {
  // The program ends: an open check dialog goes with it, as cancelled.
  if (FTestpage) FTestpage->Dismiss();
  // A run without a screen leaves the user's window places alone.
  if (HaveScreen()) SaveFormBounds(*this);
}

void TOrvoFolivexerFm::acCloseExecute() { close(); }

void TOrvoFolivexerFm::Message(const QString& text) { FPrompt->ShowMessage(this, text); }

void TOrvoFolivexerFm::EndAutomatic(int exitCode) {
  if (!FDM.AutoSave() || FEnded) return;
  FEnded = true;
  FExitCode = exitCode;
  // Closed once the handler that ends the run has returned.
  QTimer::singleShot(0, this, [this] {
    close();
    QCoreApplication::exit(FExitCode);
  });
}

// ---------------------------------------------------------------- intake

void TOrvoFolivexerFm::ParamTimerTimer() {
  FParamTimer->stop();
  const QStringList arguments = FArguments.isEmpty() ? QCoreApplication::arguments() : FArguments;
  bool autoSave = false;
  ReadCommandLineParams(arguments, FDM.ParamsInfo(), autoSave);
  FDM.SetAutoSave(autoSave);
  const QString fileName = FDM.ParamsInfo().PFileName;
  if (fileName.isEmpty()) {
    if (autoSave) {
      Message(cMsgNoFileGiven);
      EndAutomatic(ecFailed);
    }
    return;
  }
  FOpenPending = false;
  LoadDocument(fileName, false);
  // Whatever stopped the run before the check dialog: it ends here.
  if (autoSave && !FOpenPending) EndAutomatic(ecFailed);
}

bool TOrvoFolivexerFm::LoadDocument(const QString& fileName, bool clearFirst) {
  bool passwordAsked = false;
  // Nothing of the document before is checked with this one.
  ForgetDocument();
  try {
    if (clearFirst) FFolivexer->Clear();
    if (FDM.AutoSave()) {
      // Nobody is there to type a password.
      FFolivexer->LoadFromFile(fileName, [&passwordAsked](pdf::TPDFCustomViewer&, QString&) {
        passwordAsked = true;
        return false;
      });
    } else {
      FFolivexer->LoadFromFile(fileName);
    }
    return true;
  } catch (const pdf::EPDFAbortException&) {
    // The user cancelled the password dialog: no document, and no message.
    acOpenUpdate();
    return false;
  } catch (const std::exception& e) {
    Message(passwordAsked ? cMsgPasswordNeeded : ExceptionText(e));
    acOpenUpdate();
    return false;
  }
}

QString TOrvoFolivexerFm::OpenDialogStartFolder() {
  const QString lastFolder = LoadLastOpenDirectory();
  TMemData& config = FDM.MemDataConfig();
  QString sourcePath;
  if (config.Active() && config.RecordCount() > 0) {
    if (config.RecNo() <= 0) config.First();
    sourcePath = config.FieldByName(QStringLiteral("SourcePath"))->AsString();
  }
  if (!sourcePath.isEmpty() && QFileInfo(sourcePath).isDir()) return sourcePath;
  if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir()) return lastFolder;
  return QString();
}

void TOrvoFolivexerFm::FolivexerOpenDocumentExecute() {
  const QString startFolder = OpenDialogStartFolder();
  QString chosen;
  if (RunOpenDialog) {
    chosen = RunOpenDialog(startFolder);
  } else {
    const TFileDialogSettings& settings = FDM.OpenDialog();
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(settings.NameFilters());
    dialog.setDefaultSuffix(settings.DefaultExt);
    if (!startFolder.isEmpty()) dialog.setDirectory(startFolder);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
  }
  if (chosen.isEmpty()) return;
  if (LoadDocument(chosen, true)) SaveLastOpenDirectory(QFileInfo(chosen).absolutePath());
}

bool TOrvoFolivexerFm::DropFiles(const QStringList& fileNames) {
  if (!acceptDrops()) return false;
  for (const QString& fileName : fileNames) {
    if (!HasFileExt(QStringLiteral(".PDF"), fileName)) continue;
    setAcceptDrops(false);
    LoadDocument(fileName, true);
    // Clearing for the load has reported the old document gone; no drop is
    // taken while this one is shown.
    setAcceptDrops(!FFolivexer->IsDocumentLoaded());
    return true;
  }
  return false;
}

void TOrvoFolivexerFm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TOrvoFolivexerFm::dropEvent(QDropEvent* event) {
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  event->acceptProposedAction();
  DropFiles(files);
}

void TOrvoFolivexerFm::ForgetDocument() {
  FPrepared = 0;
  FNotPrepared.clear();
  FLoaded.reset();
  FDM.PdfInfo() = TPdfInfo();
  if (FTestpage) FTestpage->ForgetDocument();
  acOpenUpdate();
}

void TOrvoFolivexerFm::RefusePreparation(const QString& reason) {
  FPrepared = 0;
  FNotPrepared = reason;
  if (FTestpage) FTestpage->ForgetDocument();
  Message(reason);
  acOpenUpdate();
}

void TOrvoFolivexerFm::FolivexerDocumentUnloaded() {
  FDocumentPassword.fill(QChar(0));
  FDocumentPassword.clear();
  ForgetDocument();
  // The check dialog of the document that went: closed, nothing written.
  if (FTestpage) FTestpage->Dismiss();
  setAcceptDrops(true);
  acOpenUpdate();
}

// ---------------------------------------------------------------- the loaded document

void TOrvoFolivexerFm::FolivexerDocumentLoaded(pdf::TPDFDocument& sender, const pdf::TPDFDocumentLoadInfo& info) {
  FCheckFinished = false;
  ForgetDocument();
  const uint64_t load = ++FLoadSerial;
  // The file as it was opened; its digest is made meanwhile.
  FLoaded = std::make_shared<TLoadedSource>(info.FileName, info.FileIdentity, info.FileStream, sender.PageCount());
  // Every later reading of this file needs the password that opened it.
  FDocumentPassword = FFolivexer->LoadPassword();
  // 1. The data files again: the configuration may have changed since the start.
  if (!FDM.LoadDataFromFile(QString())) {
    RefusePreparation(cMsgConfigOpenError);
    return;
  }
  // The check dialog prefills its inputs from these tables and this document.
  if (FTestpage) FTestpage->PrepareForNewDocument(load);
  try {
    // 2. The whole page width.
    FFolivexer->Actions().ZoomFitWidth->Execute();
    // 3. and 4. The facts.
    FillPdfInfo(FDM.PdfInfo(), sender, info.FileName);
  } catch (const std::exception& e) {
    FDM.PdfInfo() = TPdfInfo();
    RefusePreparation(FLoaded->Intact() ? ExceptionText(e) : SourceChangedMessage(info.FileName));
    return;
  }
  // 5. The embedded scan protocol, from the bytes loaded.
  try {
    TPDFFileScanProtocolSource source(info.FileName, FDocumentPassword, info.FileStream);
    TScanImportReport report;
    ImportScanProtocol(source, FDM, FDM.PdfInfo().PDFPageCount, report);
    for (const QString& message : report.Messages) Message(message);
  } catch (const std::exception& e) {
    // A document without a readable page is no fault of its protocol.
    RefusePreparation(!FLoaded->Intact()                 ? SourceChangedMessage(info.FileName)
                      : FDM.PdfInfo().PDFPageCount <= 0 ? cMsgNoReadablePage
                                                        : cMsgProtocolImportFailed + ExceptionText(e));
    // Not inside the load that is still reporting: right after it.
    QTimer::singleShot(0, this, [this] {
      FFolivexer->Clear();
      EndAutomatic(ecFailed);
    });
    FOpenPending = true;
    return;
  }
  // What was read for the facts and the protocol came from the file as loaded.
  if (!FLoaded->Intact()) {
    RefusePreparation(SourceChangedMessage(info.FileName));
    return;
  }
  FPrepared = load;
  acOpenUpdate();
  // 6. The check, once the load has returned.
  FOpenPending = true;
  QTimer::singleShot(0, this, [this] { acOpenExecute(); });
}

void TOrvoFolivexerFm::acOpenUpdate() { FacOpen->setEnabled(FFolivexer->IsDocumentLoaded() && FPrepared != 0); }

void TOrvoFolivexerFm::acOpenExecute() {
  acOpenUpdate();
  if (!FFolivexer->IsDocumentLoaded() || !FTestpage) {
    EndAutomatic(ecFailed);
    return;
  }
  // A document that is not prepared (or whose file could not be read whole
  // since) is not checked; it stays shown.
  if (!FPrepared || !FLoaded || !FLoaded->Intact()) {
    const QString reason =
        FLoaded && !FLoaded->Intact() ? SourceChangedMessage(FLoaded->FileName()) : FNotPrepared;
    Message(reason.isEmpty() ? cMsgDocumentNotPrepared : cMsgDocumentNotPrepared + QStringLiteral("\r\n") + reason);
    EndAutomatic(ecFailed);
    return;
  }
  FCheckFinished = false;
  bool shown = false;
  try {
    shown = FTestpage->ShowEx();
  } catch (const std::exception& e) {
    Message(ExceptionText(e));
  }
  if (!shown) FFolivexer->Clear();
  // With automatic saving the check has run inside ShowEx; when it did not
  // reach the finish handler, the inputs were incomplete (the dialog said so).
  if (!FCheckFinished) EndAutomatic(shown ? ecIncomplete : ecFailed);
}

void TOrvoFolivexerFm::PDFCheckFinished(TPdfCheckStatus pdfCheckStatus, std::unique_ptr<QStringList> transfervermerk) {
  FCheckFinished = true;
  // Copies: the finish step closes the document, which forgets the password
  // and the document as loaded. Only the document the dialog was prepared
  // for is finished.
  QString password = FDocumentPassword;
  const std::shared_ptr<TLoadedSource> loaded =
      FPrepared && FTestpage && FTestpage->PreparedToken() == FPrepared ? FLoaded : nullptr;
  const int code = FFinisher.PDFCheckFinished(pdfCheckStatus, std::move(transfervermerk), loaded.get(), password);
  password.fill(QChar(0));
  if (code == ecWritten && FDM.AutoSave())
    TFolivexPrompt::PrintLine(QFileInfo(FFinisher.SavedName()).absoluteFilePath());
  acOpenUpdate();
  EndAutomatic(code);
}

}  // namespace orvo

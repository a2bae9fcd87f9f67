/*
 * Hosts a PDF viewer in a main window and turns what happens in it into lines of text, so that
 * another program can follow it. The constructor hooks the viewer's callbacks, a document listener
 * and an event filter on the viewport; these call the Report methods, which compare the present
 * state with the last values written and write a line only for a difference. Quiet() holds those
 * reports back during a load, until a zero timer runs ReportLoaded, which clears the remembered
 * values and writes the starting state. Unloading clears them as well, so the next document is
 * told afresh. The destructor has to detach the hooks before the members go, because the viewer is
 * a child widget and is destroyed after them.
 */
#include "tools/pdfview/pdfview_window.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_actions.h"
#include "pdf/interactive/pdf_form.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/viewer/folivexer_actions.h"
#include "pdf/viewer/folivexer_editing_controller.h"
#include "pdf/viewer/folivexer_history.h"
#include "pdf/viewer/folivexer_interactivity.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_selection.h"
#include "pdf/viewer/folivexer_outline_list.h"
#include "pdf/viewer/folivexer_renderer.h"
#include "pdf/viewer/thumbnail_viewer.h"
#include "tools/pdfview/pdfview_output.h"
#include "tools/pdfview/pdfview_pane.h"
#include "tools/pdfview/pdfview_watcher.h"

#include <QApplication>
#include <QCursor>
#include <QDockWidget>
#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QVariantAnimation>
#include <QKeySequence>
#include <QMenuBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <exception>

namespace pdfview {

// The viewer's sign runs against the clock: raMinus90 gives 90 and raPlus90 gives 270. The result
// is one of 0, 90, 180 and 270, with 0 also for a value outside the listed ones.
int32_t ClockwiseDegrees(pdf::TRotationAngle angle) {
  switch (angle) {
    case pdf::TRotationAngle::raMinus90: return 90;
    case pdf::TRotationAngle::ra180: return 180;
    case pdf::TRotationAngle::raPlus90: return 270;
    case pdf::TRotationAngle::ra0: break;
  }
  return 0;
}

// The switch has no default, and pzmNone leaves it by break, so a mode not named here is also told
// as "none".
QString ZoomModeText(pdf::TPreviewZoomMode mode) {
  switch (mode) {
    case pdf::TPreviewZoomMode::pzmPageWidth: return QStringLiteral("pagewidth");
    case pdf::TPreviewZoomMode::pzmPages: return QStringLiteral("pages");
    case pdf::TPreviewZoomMode::pzmNone: break;
  }
  return QStringLiteral("none");
}

// A cursor not listed here ends up as "default", so a new cursor kind needs its own case to be
// told apart in the hit lines.
QString CursorText(pdf::TFolivexerCursor cursor) {
  using C = pdf::TFolivexerCursor;
  switch (cursor) {
    case C::crIBeam: return QStringLiteral("ibeam");
    case C::crHandPoint: return QStringLiteral("hand");
    case C::crHand: return QStringLiteral("openhand");
    case C::crHandDrag: return QStringLiteral("closedhand");
    case C::crFolivexerContext: return QStringLiteral("context");
    case C::crFolivexerCross: return QStringLiteral("cross");
    case C::crHSplit: return QStringLiteral("split");
    case C::crDefault: break;
  }
  return QStringLiteral("default");
}

TPdfviewWindow::TPdfviewWindow(const TPdfviewOptions& options) {
  setWindowTitle(QStringLiteral("pdfview"));
  resize(1024, 768);
  FViewer = new pdf::TFolivexer(this);
  FViewer->setObjectName(QStringLiteral("Folivexer"));
  setCentralWidget(FViewer);
  ApplyOptions(*FViewer, options.Folivex);
  if (options.HighlightResults) FViewer->OptionsFindPanel().SetHighlightSearchResults(true);
  // The password is copied into the handler, which runs at load time, when the options passed by
  // reference may be gone. Without the option the handler stays unset.
  if (options.Password) {
    const QString password = *options.Password;
    FViewer->OnGetPassword = [password](pdf::TPDFCustomViewer&, QString& answer) {
      answer = password;
      return true;
    };
  }
  FViewer->OnDocumentLoaded = [this](pdf::TPDFDocument&, const pdf::TPDFDocumentLoadInfo&) {
    // The state is told once the load has settled (the zoom of a zoom mode included).
    FLoadReportPending = true;
    // With this window as the timer's context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { ReportLoaded(); });
  };
  // Forgetting the reported values here means the next document's page, zoom and boxes are written
  // even where they equal those of this one.
  FViewer->OnDocumentUnloaded = [this](pdf::TPDFCustomViewer&) {
    ResetReported();
    if (FThumbnails) FThumbnails->Clear();
    WriteLine(QStringLiteral("unloaded"));
  };
  FViewer->OnSelectedPageChanged = [this](pdf::TPDFCustomViewer&, int32_t) { ReportState(); };
  // The notice lines are written by ReportView, together with the page boxes they belong to.
  FViewer->OnPageNotice = [this](pdf::TPDFCustomViewer&, int32_t) { ReportView(); };
  FViewer->OnZoomFactorChanged = [this](pdf::TPDFCustomViewer&) { ReportState(); };
  FViewer->OnZoomModeChanged = [this](pdf::TPDFCustomViewer&) { ReportState(); };
  FViewer->OnRotationAngleChanged = [this](pdf::TPDFCustomViewer&) { ReportState(); };
  FViewer->OnViewStateHistoryChanged = [this](pdf::TPDFCustomViewer&) { ReportState(); };
  // Keeps the menu's check mark in step when the viewer itself changes the tool. FHandTool is null
  // until CreateMenusAndBars has run. No loop arises with the toggled handler there: setChecked
  // with the value already set emits nothing.
  FViewer->OnHandToolChanged = [this](pdf::TPDFCustomViewer& viewer) {
    if (FHandTool) FHandTool->setChecked(viewer.HandTool());
  };
  FViewer->OnSearchStep = [](pdf::TPDFCustomViewer&, int32_t found, int32_t pageIndex,
                             pdf::TPDFDocumentTextSearchStatus status) {
    using S = pdf::TPDFDocumentTextSearchStatus;
    // Only a hit carries numbers: the third hit on page index 4 would be "find 3 4", if found is
    // 3. The other outcomes are told in words.
    if (status == S::tssFound) {
      WriteLine(QStringLiteral("find %1 %2").arg(found).arg(pageIndex));
    } else {
      WriteLine(status == S::tssNotFound ? QStringLiteral("find none") : QStringLiteral("find finished"));
    }
  };
  FViewer->OnShowFindPanel = [](pdf::TPDFCustomViewer&) { WriteLine(QStringLiteral("findpanel shown")); };
  FViewer->OnHideFindPanel = [](pdf::TPDFCustomViewer&) { WriteLine(QStringLiteral("findpanel hidden")); };
  FViewer->OnHighlightsChanged = [this](pdf::TPDFCustomViewer& viewer) {
    if (!Quiet()) WriteLine(QStringLiteral("highlights %1").arg(viewer.Highlights().RangeCount()));
  };
  FViewer->OnSelectionChanged = [this](pdf::TPDFCustomViewer&) { ReportSelection(); };
  FViewer->Controller().SelectionController().OnCopy = [](const pdf::TFolivexerCopyResult& result) {
    using K = pdf::TFolivexerCopyResult::TKind;
    if (result.Kind == K::ckText) {
      WriteLine(QStringLiteral("copy text %1").arg(result.Characters));
    } else if (result.Kind == K::ckImage) {
      WriteLine(QStringLiteral("copy image %1 %2").arg(result.ImageSize.Width).arg(result.ImageSize.Height));
    } else {
      WriteLine(QStringLiteral("copy none"));
    }
  };
  // Paint and mouse events of a scrolling widget go to its viewport, so the filter sits there and
  // not on the viewer.
  FViewer->viewport()->installEventFilter(this);
  ConnectLinkReports();
  // With the Folivex options FFieldReporter therefore stays null, which ReportLoaded and the
  // destructor check for.
  if (!options.Folivex) ConnectFormReports();
  FOutline = options.Outline;
  if (options.Thumbnails) CreateThumbnails();
  // The reporter gets Quiet as a function, so its silence during a load ends at the same moment as
  // the window's.
  if (options.Pane) FPaneReporter = new TPdfviewPaneReporter(*FViewer, [this] { return Quiet(); });
  CreateMenusAndBars();
  // The viewer's menus and dialogs as lines; files are never opened.
  new TPdfviewWatcher(this);
  FViewer->SetSmoothScrolling(options.Smooth);
  // Two shortcuts come out of the loop: Ctrl+Alt+G goes to the last page, the one with Shift to
  // the first. With 10 pages the first writes "glide 9 animated" and, when the scrolling ends,
  // "glide end" with the page then current.
  for (const bool last : {true, false}) {
    auto* glide = new QShortcut(QKeySequence(last ? QStringLiteral("Ctrl+Alt+G") : QStringLiteral("Ctrl+Alt+Shift+G")), this);
    glide->setContext(Qt::ApplicationShortcut);
    connect(glide, &QShortcut::activated, this, [this, last] {
      if (!FViewer->IsDocumentLoaded()) return;
      const int32_t target = last ? FViewer->PageCount() - 1 : 0;
      FViewer->SelectPage(target, true);
      // Read after SelectPage, which is what starts the scrolling. Null means the page was reached
      // at once, and the end line then follows directly.
      QVariantAnimation* animation = FViewer->ScrollAnimation();
      WriteLine(QStringLiteral("glide %1 %2").arg(target).arg(animation ? QStringLiteral("animated") : QStringLiteral("jump")));
      const auto ended = [this] { WriteLine(QStringLiteral("glide end %1").arg(FViewer->CurrentPageIndex())); };
      if (animation) {
        // The connection serves one glide. A lasting one would write an extra end line for each
        // earlier glide if the viewer used the same animation object again.
        connect(animation, &QAbstractAnimation::finished, this, ended, Qt::SingleShotConnection);
      } else {
        ended();
      }
    });
  }
  // The history then takes its time from FHistoryClock, which moves only by the shortcut below, so
  // the results do not depend on how fast the input comes. The clock is a member and the viewer
  // keeps a pointer to it, hence the reset in the destructor.
  if (options.ManualClock) {
    FViewer->ViewStateHistoryController().SetClock(&FHistoryClock);
    auto* tick = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+T")), this);
    tick->setContext(Qt::ApplicationShortcut);
    connect(tick, &QShortcut::activated, this, [this] {
      // One tick goes 500 ms past the merge interval, so view changes on either side of a tick lie
      // further apart than that interval.
      FHistoryClock.Advance(pdf::TFolivexerViewStateHistory::MergeInterval + 500);
      WriteLine(QStringLiteral("clock %1").arg(FHistoryClock.NowMs()));
    });
  }
}

void TPdfviewWindow::ConnectLinkReports() {
  // Tells of the click itself and leaves the bool as it came. The "open" line is separate: it
  // comes from the policy's Confirm below.
  FViewer->OnHyperlinkClick = [](pdf::TPDFCustomViewer&, const QString& uri, bool&) {
    WriteLine(QStringLiteral("uri ") + JsonString(uri));
  };
  pdf::TFolivexerController& controller = FViewer->Controller();
  // Whatever passed the policy's checks is told and taken as opened, yet
  // nothing leaves the host: the desktop here is a stub. An attachment's copy
  // so stays in the private folder until the document closes, as it does for
  // a desktop that opened it.
  controller.OpenPolicy().Confirm = [](const QString& text) {
    WriteLine(QStringLiteral("open ") + JsonString(text));
    return true;
  };
  controller.OpenPolicy().OpenUrl = [](const QUrl&) { return true; };
  controller.HintHelper().OnHintShown = [](const QString& text) {
    QString shown = text;
    // Line ends are made uniform before quoting, so the line is the same for a hint broken by CR
    // LF and one broken by LF.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    WriteLine(QStringLiteral("hint ") + JsonString(shown));
  };
  controller.OnDocumentPositionShown = [](int32_t pageIndex) { WriteLine(QStringLiteral("link %1").arg(pageIndex)); };
  controller.OnShowMessage = [](const QString& message) { WriteError(message); };
  controller.OnFocusedAnnotationChanged = [](pdf::TPDFCustomAnnotation* annotation) {
    WriteLine(FocusText(annotation));
  };
}

// The result is "focus PAGE INDEX NAME", for example: focus 0 3 "Address" for the fourth
// annotation of the first page. INDEX is -1 when the annotation has no page or the page has no
// list.
QString TPdfviewWindow::FocusText(pdf::TPDFCustomAnnotation* annotation) {
  if (!annotation) return QStringLiteral("focus none");
  // Its place in the page's /Annots and its field's full name ("" for no widget).
  pdf::TPDFDocumentRepository* repository = annotation->GetRepository();
  // Held through a pointer because an annotation may have no repository. The repository is locked
  // before the annotation's read lock, an order to keep, and both are held until the text is
  // built.
  std::unique_ptr<pdf::TPDFDocumentRepository::TLock> lock;
  if (repository) lock = std::make_unique<pdf::TPDFDocumentRepository::TLock>(*repository);
  std::lock_guard<std::recursive_mutex> read(annotation->ReadLock());
  int32_t index = -1;
  if (pdf::TPDFPage* page = annotation->Page())
    if (pdf::TPDFAnnotationList* list = page->Annotations()) index = list->IndexOf(annotation);
  QString name;
  if (auto* widget = dynamic_cast<pdf::TPDFWidgetAnnotation*>(annotation))
    if (pdf::TPDFInteractiveFormField* field = widget->Field()) name = field->FullName();
  // The name is appended after the arg calls, so a "%1" inside a field's name is not taken for a
  // placeholder. Other lines with free text are built the same way.
  return QStringLiteral("focus %1 %2 ").arg(annotation->PageIndex()).arg(index) + JsonString(name);
}

// Field values are found by comparison and not taken from the editor, since a check box changes
// without an edit being shown. The edit lines only tell when an editor comes and goes.
void TPdfviewWindow::ConnectFormReports() {
  pdf::TFolivexerEditingController& editing = FViewer->Controller().EditingController();
  editing.OnEditShown = [](pdf::TFolivexerWidgetViewInfo& widget, pdf::TFolivexerEditorKind kind) {
    const QString name = widget.Field() ? widget.Field()->FullName() : QString();
    WriteLine(QStringLiteral("edit ") + JsonString(name) + QLatin1Char(' ') + pdf::FolivexerEditorKindName(kind));
  };
  editing.OnEditHidden = [] { WriteLine(QStringLiteral("edit end")); };
  // Every committed value, also of check boxes and radio buttons: the
  // values are compared after each change of the document's interactive layer.
  FFieldReporter = std::make_unique<TFieldReporter>(*this);
  // Added once, before a document is loaded, and not again for each load. The destructor removes
  // it, because the document keeps a plain pointer to an object this window owns.
  FViewer->Document()->AddListener(FFieldReporter.get());
}

// A radio group answers with its state, other fields with the text of their form field. A field
// without one gives an empty string, so it still takes part in the comparison.
QString TPdfviewWindow::FieldValueText(pdf::TPDFCustomField& field) {
  if (auto* group = dynamic_cast<pdf::TPDFRadioGroupField*>(&field)) return group->State();
  pdf::TPDFInteractiveFormField* acro = field.InteractiveFormField();
  return acro ? acro->Text() : QString();
}

// Reads the values anew from the document's form, in the form's order, skipping null fields.
// Without a loaded document the list is empty.
std::vector<std::pair<QString, QString>> TPdfviewWindow::FieldValues() const {
  std::vector<std::pair<QString, QString>> values;
  pdf::TPDFDocument* document = FViewer->Document();
  if (!document || !FViewer->IsDocumentLoaded()) return values;
  for (const auto& [name, field] : pdf::TPDFForm::Of(*document))
    if (field) values.emplace_back(name, FieldValueText(*field));
  return values;
}

// Compares by name with the values kept from last time: if "City" held "Rome" and now holds
// "Oslo", the line is field "City" "Oslo". A name not seen before is only remembered, not told.
// While quiet the old values stay untouched; ReportLoaded takes the new starting set.
void TPdfviewWindow::ReportFields() {
  if (Quiet()) return;
  std::vector<std::pair<QString, QString>> values = FieldValues();
  for (const auto& [name, value] : values) {
    const auto old = std::find_if(FFieldValues.begin(), FFieldValues.end(),
                                  [&](const std::pair<QString, QString>& entry) { return entry.first == name; });
    if (old != FFieldValues.end() && old->second != value)
      WriteLine(QStringLiteral("field ") + JsonString(name) + QLatin1Char(' ') + JsonString(value));
  }
  // The new values become the basis of the next comparison, so one change gives one line however
  // often the layer is changed afterwards.
  FFieldValues = std::move(values);
}

void TPdfviewWindow::TFieldReporter::DocumentChanged(pdf::TPDFDocument&, pdf::TPDFDocumentChanges changes) {
  if (changes.Contains(pdf::TPDFDocumentChange::dcInteractiveLayer)) FWindow.ReportFields();
}

void TPdfviewWindow::OpenAttachmentUnderMouse() {
  if (!FViewer->IsDocumentLoaded()) return;
  const QPoint mouse = FViewer->viewport()->mapFromGlobal(QCursor::pos());
  pdf::TFolivexerDocumentHitTest& hit = FViewer->HitTest();
  // The menu or shortcut can come without a mouse move before it, so the hit test is worked out
  // again for where the pointer is now. Its coordinates are those of the viewport.
  hit.Recalculate({mouse.x(), mouse.y()});
  if (pdf::TPDFFileAttachment* attachment = hit.HitAttachment()) FViewer->OpenAttachment(attachment);
}

void TPdfviewWindow::ReportSelection() {
  if (Quiet()) return;
  pdf::TFolivexerSelection& selection = FViewer->Selection();
  // An image selection whose bitmap comes out null falls through to the character count below.
  if (selection.IsImageSelection()) {
    const QImage image = selection.AsBitmap();
    if (!image.isNull()) {
      WriteLine(QStringLiteral("selection image %1 %2").arg(image.width()).arg(image.height()));
      return;
    }
  }
  // Counts code points, not UTF-16 units: a character outside the basic plane counts as 1, where
  // QString::size would give 2. Empty text gives "selection 0".
  WriteLine(QStringLiteral("selection %1").arg(selection.AsText().toUcs4().size()));
}

TPdfviewWindow::~TPdfviewWindow() {
  // The viewer, a child, outlives this window's members: its history keeps
  // no pointer to the manual clock.
  FViewer->ViewStateHistoryController().SetClock(nullptr);
  // Goes first, while the viewer it refers to and the window behind its Quiet function still
  // exist.
  delete FPaneReporter;
  FPaneReporter = nullptr;
  FViewer->viewport()->removeEventFilter(this);
  // The thumbnail viewer is a child of the dock, so deleting the dock deletes both and both
  // pointers are cleared. The filter and callbacks come off before that, as they lead back into
  // this window.
  if (FThumbnails) {
    FThumbnails->viewport()->removeEventFilter(this);
    FThumbnails->OnThumbnailSizeChanged = nullptr;
    FThumbnails->OnRotatePages = nullptr;
    // Lets go of the viewer's document before either goes.
    delete FThumbnailsDock;
    FThumbnailsDock = nullptr;
    FThumbnails = nullptr;
  }
  FViewer->Controller().EditingController().OnEditShown = nullptr;
  FViewer->Controller().EditingController().OnEditHidden = nullptr;
  // FFieldReporter is freed with the members, before the viewer and its document, which would
  // otherwise keep a dangling listener.
  if (FViewer->Document() && FFieldReporter) FViewer->Document()->RemoveListener(FFieldReporter.get());
  FViewer->OnDocumentLoaded = nullptr;
  FViewer->OnDocumentUnloaded = nullptr;
  FViewer->OnSelectedPageChanged = nullptr;
  FViewer->OnZoomFactorChanged = nullptr;
  FViewer->OnZoomModeChanged = nullptr;
  FViewer->OnRotationAngleChanged = nullptr;
  FViewer->OnViewStateHistoryChanged = nullptr;
  FViewer->OnHandToolChanged = nullptr;
  FViewer->OnHyperlinkClick = nullptr;
  FViewer->Controller().OnFocusedAnnotationChanged = nullptr;
  FViewer->OnSearchStep = nullptr;
  FViewer->OnShowFindPanel = nullptr;
  FViewer->OnHideFindPanel = nullptr;
  FViewer->OnHighlightsChanged = nullptr;
  FViewer->OnSelectionChanged = nullptr;
  FViewer->Controller().SelectionController().OnCopy = nullptr;
}

// Sets one of two groups of options. The first returns early, so form editing and hints stay as
// the viewer had them, and the second leaves the zoom mode alone in the same way. An option that
// must hold in both modes has to be set in both branches or by the caller.
void TPdfviewWindow::ApplyOptions(pdf::TFolivexer& viewer, bool folivex) {
  if (folivex) {
    // As the check program's main form sets them.
    viewer.OptionsFindPanel().SetDisplayMode(pdf::TFolivexerFindPanelDisplayMode::fpdmNever);
    viewer.OptionsFindPanel().SetClearSearchStringOnClose(true);
    viewer.OptionsSelection().SetAnnotations(false);
    viewer.OptionsSelection().SetImages(false);
    viewer.OptionsSelection().SetText(false);
    viewer.OptionsView().SetPageLayout(pdf::TFolivexerPageLayout::plSinglePageContinuous);
    viewer.OptionsZoom().SetZoomMode(pdf::TPreviewZoomMode::pzmPages);
    return;
  }
  // Every group on: text, image and annotation selection, hints, the find
  // panel on demand, pages in rows, fields edited in place.
  viewer.OptionsForm().SetAllowEdit(true);
  viewer.OptionsSelection().SetAnnotations(true);
  viewer.OptionsSelection().SetImages(true);
  viewer.OptionsSelection().SetText(true);
  viewer.OptionsBehavior().SetShowHints(true);
  viewer.OptionsFindPanel().SetDisplayMode(pdf::TFolivexerFindPanelDisplayMode::fpdmManual);
  viewer.OptionsView().SetPageLayout(pdf::TFolivexerPageLayout::plDefault);
}

// Menu and tool bar share the viewer's own action objects, so a shortcut, check mark or enabled
// state set once shows in both places. FHandTool and FSave are created here.
void TPdfviewWindow::CreateMenusAndBars() {
  pdf::TFolivexerActions& a = FViewer->Actions();
  a.OpenDocument->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  // Takes the failures of the viewer's own open action. Open() reports its failures through its
  // error argument instead.
  a.OpenDocument->OnLoadFailed = [](const QString& message) { WriteError(message); };
  a.CloseDocument->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  a.RotateClockwise->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  a.RotateCounterClockwise->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
  a.ZoomActualSize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  a.ZoomToPageLevel->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
  a.ZoomFitWidth->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));

  QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
  file->addAction(a.OpenDocument);
  file->addAction(a.CloseDocument);
  FSave = file->addAction(QStringLiteral("Save"), this, [this] { Save(); });
  FSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  QAction* openAttachment = file->addAction(QStringLiteral("Open Attachment"), this, [this] { OpenAttachmentUnderMouse(); });
  openAttachment->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("Quit"), this, [this] { close(); });
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
  QToolBar* bar = addToolBar(QStringLiteral("Viewer"));
  bar->setObjectName(QStringLiteral("ViewerBar"));
  bar->setFocusPolicy(Qt::NoFocus);
  // The remaining actions go into the View menu without being named, so an action added to All()
  // appears there by itself. Open and close are already in the File menu.
  for (pdf::TFolivexerCustomAction* action : a.All()) {
    if (action == a.OpenDocument || action == a.CloseDocument) continue;
    view->addAction(action);
  }
  // Dragging with the left button scrolls the pages while it is on.
  view->addSeparator();
  FHandTool = view->addAction(QStringLiteral("Hand Tool"));
  FHandTool->setObjectName(QStringLiteral("HandTool"));
  FHandTool->setCheckable(true);
  FHandTool->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  // Without a document the tool cannot be switched on: the check mark is taken back at once. That
  // emits toggled(false), which matches neither branch, so it ends there.
  connect(FHandTool, &QAction::toggled, this, [this](bool on) {
    if (FViewer->IsDocumentLoaded()) {
      FViewer->SetHandTool(on);
    } else if (on) {
      FHandTool->setChecked(false);
    }
  });
  // The element type is spelled out so that the viewer's own action types convert to QAction*. The
  // order here is the order of the buttons.
  for (QAction* action : std::initializer_list<QAction*>{
           a.OpenDocument, a.CloseDocument, a.GoToFirstPage, a.GoToPrevPage, a.PageNumber, a.GoToNextPage,
           a.GoToLastPage, a.GoToPrevView, a.GoToNextView, a.RotateCounterClockwise, a.RotateClockwise, a.ZoomOut,
           a.ZoomIn, a.ZoomActualSize, a.ZoomToPageLevel, a.ZoomFitWidth, a.Find})
    bar->addAction(action);
  // The tool bar's buttons never take the focus from the viewer.
  for (QWidget* child : bar->findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);
  // Shortcuts also without a window manager making the window active.
  for (QAction* action : file->actions() + view->actions()) action->setShortcutContext(Qt::ApplicationShortcut);
}

// Returning true means the load did not throw; the "loaded" line follows later from the zero
// timer. On failure error holds the reason, and on success it is left untouched.
bool TPdfviewWindow::Open(const QString& fileName, QString& error) {
  try {
    FViewer->LoadFromFile(fileName);
    FViewer->setFocus();
    return true;
  } catch (const pdf::EPDFAbortException&) {
    // Cancel in the password dialog: the viewer stays empty, said in words.
    error = QStringLiteral("loading cancelled");
    return false;
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    return false;
  }
}

// Writes a copy beside the source: "a.pdf" is saved as "a.pdf.saved.pdf". A document without a
// file name gives no path to derive this from and is refused with an error line.
void TPdfviewWindow::Save() {
  pdf::TPDFDocument* document = FViewer->Document();
  if (!FViewer->IsDocumentLoaded() || document->LoadInfo().FileName.isEmpty()) {
    WriteError(QStringLiteral("no document to save"));
    return;
  }
  const QString path = document->LoadInfo().FileName + QStringLiteral(".saved.pdf");
  try {
    document->SaveToFile(path);
    WriteLine(QStringLiteral("saved ") + JsonString(path));
  } catch (const std::exception& e) {
    WriteError(QString::fromUtf8(e.what()));
  }
}

// --- Reporting -----------------------------------------------------------------------

bool TPdfviewWindow::Quiet() const { return FLoadReportPending || FViewer->IsDocumentLoading(); }

// An empty optional is unequal to any value, so the next report writes its line in full. FArea is
// not among these: it describes the window, not the document, and stays valid across loads.
void TPdfviewWindow::ResetReported() {
  FFieldValues.clear();
  FPage.reset();
  FZoom.reset();
  FRotation.reset();
  FHistory.reset();
  FPageBoxes.clear();
  FNotices.clear();
  FHit.clear();
  FThumbSize.reset();
  FThumbArea.reset();
  FThumbBoxes.clear();
  FThumbSelection.reset();
  FThumbsDrawn = false;
}

void TPdfviewWindow::ReportLoaded() {
  // Must come first: while the flag is set Quiet() is true, and the reports below would return
  // without a line.
  FLoadReportPending = false;
  ResetReported();
  // A document without pages loads too (and shows nothing).
  WriteLine(QStringLiteral("loaded %1").arg(FViewer->PageCount()));
  if (FOutline) ReportOutline();
  if (FPaneReporter) FPaneReporter->ReportLoaded();
  // The starting values are remembered without being written; only later changes become field
  // lines.
  if (FFieldReporter) FFieldValues = FieldValues();
  ReportState();
  ReportView();
  // The thumbnails get the document after the viewer's own state is told, so their lines follow
  // it.
  if (FThumbnails) {
    FThumbnails->SetDocument(FViewer->Document());
    ReportThumbnails();
  }
}

// Each line holds ID, parent ID, page number, the section's page runs and the title. "outline end"
// is written even when there is no outline, so a reader knows when to stop waiting.
void TPdfviewWindow::ReportOutline() {
  if (pdf::TPDFDocumentOutlineList* outlines = FViewer->GetOutlines()) {
    for (int32_t i = 0; i < outlines->Count(); ++i) {
      const pdf::TPDFDocumentOutlineItem& item = outlines->Items(i);
      std::vector<int32_t> section;
      outlines->GetPageNumbers({&item}, true, section);
      WriteLine(QStringLiteral("outline %1 %2 %3 %4 ")
                    .arg(item.ID())
                    .arg(item.ParentID())
                    .arg(outlines->PageNumberOf(item.Outline()))
                    .arg(pdf::FolivexerPageNumberRunsText(section)) +
                JsonString(item.Title()));
    }
  }
  WriteLine(QStringLiteral("outline end"));
}

void TPdfviewWindow::CreateThumbnails() {
  // The dock has no movable, floatable or closable feature, so the thumbnails stay at the left
  // edge.
  FThumbnailsDock = new QDockWidget(QStringLiteral("Thumbnails"), this);
  FThumbnailsDock->setObjectName(QStringLiteral("ThumbnailsDock"));
  FThumbnailsDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
  FThumbnails = new pdf::TPDFDocumentPageThumbnailViewer(FThumbnailsDock);
  FThumbnails->setObjectName(QStringLiteral("Thumbnails"));
  FThumbnails->SetViewer(FViewer);
  FThumbnails->setMinimumWidth(240);
  FThumbnailsDock->setWidget(FThumbnails);
  addDockWidget(Qt::LeftDockWidgetArea, FThumbnailsDock);
  FThumbnails->viewport()->installEventFilter(this);
  FThumbnails->OnThumbnailSizeChanged = [this](pdf::TPDFDocumentPageThumbnailViewer& thumbnails) {
    // ReportThumbnails may have told the same size already; whichever comes first writes the line
    // and the other finds it equal.
    if (Quiet() || FThumbSize == thumbnails.ThumbnailSize()) return;
    FThumbSize = thumbnails.ThumbnailSize();
    // Lets "thumbsdrawn" be written once more, when the images of the new size are there.
    FThumbsDrawn = false;
    WriteLine(QStringLiteral("thumbsize %1").arg(*FThumbSize));
  };
  FThumbnails->OnRotatePages = [](pdf::TPDFDocumentPageThumbnailViewer&, bool accepted,
                                  const std::vector<int32_t>& pages, pdf::TPDFRotationAngle angle) {
    if (!accepted) {
      WriteLine(QStringLiteral("rotatepages cancel"));
      return;
    }
    QStringList numbers;
    // Page indexes count from 0 and the line from 1: pages {0, 2} turned by ra180 give
    // "rotatepages 1,3 180".
    for (int32_t index : pages) numbers << QString::number(index + 1);
    int32_t degrees = 90;
    // This is another enum than the one in ClockwiseDegrees, and raMinus90 maps the other way: 270
    // here, 90 there.
    if (angle == pdf::TPDFRotationAngle::raMinus90) degrees = 270;
    if (angle == pdf::TPDFRotationAngle::ra180) degrees = 180;
    WriteLine(QStringLiteral("rotatepages %1 %2").arg(numbers.isEmpty() ? QStringLiteral("-") : numbers.join(','))
                  .arg(degrees));
  };
}

// Writes size, area, visible boxes, selection and at last "thumbsdrawn", each only when changed.
// Positions are in screen coordinates: with the viewport's corner at (10, 60), a local box at (5,
// 5) is told at (15, 65).
void TPdfviewWindow::ReportThumbnails() {
  // Inside a change of the boxes the rectangles are not settled yet.
  if (!FThumbnails || Quiet() || !FThumbnails->isVisible() || FThumbnails->IsUpdateLocked()) return;
  const int32_t size = FThumbnails->ThumbnailSize();
  if (FThumbSize != size) {
    FThumbSize = size;
    FThumbsDrawn = false;
    WriteLine(QStringLiteral("thumbsize %1").arg(size));
  }
  const QRect area = FThumbnails->viewport()->rect();
  const QPoint origin = FThumbnails->viewport()->mapToGlobal(QPoint(0, 0));
  if (FThumbArea != area.translated(origin)) {
    FThumbArea = area.translated(origin);
    WriteLine(QStringLiteral("thumbarea ") + RectText(*FThumbArea));
  }
  FThumbBoxes.resize(size_t(FThumbnails->PageCount()));
  // Starts true only with at least one page and no rendering under way; a visible page without an
  // image turns it false below. Pages out of view do not count, as the loop leaves them before
  // that check.
  bool allDrawn = FThumbnails->PageCount() > 0 && !FThumbnails->RenderPending();
  for (int32_t i = 0; i < FThumbnails->PageCount(); ++i) {
    const QRect local = FThumbnails->ThumbnailPage(i).ImageBounds().ToQRect();
    std::optional<QRect>& box = FThumbBoxes[size_t(i)];
    if (!local.intersects(area)) {
      // Forgetting the box makes the page be told again when it scrolls back, even to the very
      // same place.
      box.reset();
      continue;
    }
    if (FThumbnails->PageImage(i).isNull()) allDrawn = false;
    const QRect screen = local.translated(origin);
    if (box != screen) {
      box = screen;
      FThumbsDrawn = false;
      WriteLine(QStringLiteral("thumb %1 ").arg(i) + RectText(screen));
    }
  }
  QStringList numbers;
  for (int32_t n : FThumbnails->GetSelectedPageNumbers()) numbers << QString::number(n);
  // The dash keeps the line at two words when nothing is selected.
  const QString selection = numbers.isEmpty() ? QStringLiteral("-") : numbers.join(',');
  if (FThumbSelection != selection) {
    FThumbSelection = selection;
    WriteLine(QStringLiteral("thumbselection ") + selection);
  }
  // Written once for a settled view. A new size or a moved box clears the flag, and the next
  // complete drawing is then told again.
  if (allDrawn && !FThumbsDrawn) {
    FThumbsDrawn = true;
    WriteLine(QStringLiteral("thumbsdrawn"));
  }
}

// Called from several callbacks and before each paint of the viewport, often for the same change.
// The comparisons reduce that to one line per change, in the order page, zoom, rotation, history.
void TPdfviewWindow::ReportState() {
  if (Quiet() || !FViewer->IsDocumentLoaded()) return;
  const int32_t page = FViewer->CurrentPageIndex();
  if (FPage != page) {
    FPage = page;
    WriteLine(QStringLiteral("page %1").arg(page));
  }
  // Factor and mode are compared as a pair, so a change of mode that leaves the factor alone still
  // gives a line.
  const std::pair<int32_t, pdf::TPreviewZoomMode> zoom{FViewer->ZoomFactor(), FViewer->ZoomMode()};
  if (FZoom != zoom) {
    FZoom = zoom;
    WriteLine(QStringLiteral("zoom %1 %2").arg(zoom.first).arg(ZoomModeText(zoom.second)));
  }
  const int32_t rotation = ClockwiseDegrees(FViewer->RotationAngle());
  if (FRotation != rotation) {
    FRotation = rotation;
    WriteLine(QStringLiteral("rotation %1").arg(rotation));
  }
  const pdf::TFolivexerViewStateHistory& entries = FViewer->ViewStateHistory();
  // The two numbers are the entries before and after the current one: with 5 entries and index 1
  // the line is "history 1 3".
  const std::pair<int32_t, int32_t> history{entries.CurrentViewStateIndex(),
                                            entries.Count() - 1 - entries.CurrentViewStateIndex()};
  if (FHistory != history) {
    FHistory = history;
    WriteLine(QStringLiteral("history %1 %2").arg(history.first).arg(history.second));
  }
}

void TPdfviewWindow::ReportView() {
  // Before the window is shown its place on the screen is not settled, so the boxes would be
  // wrong.
  if (Quiet() || !isVisible()) return;
  const QRect area = FViewer->DocumentArea();
  const QPoint origin = FViewer->viewport()->mapToGlobal(QPoint(0, 0));
  const QRect screenArea = area.translated(origin);
  // Told even without a document, since the area exists as soon as the window is visible.
  if (FArea != screenArea) {
    FArea = screenArea;
    WriteLine(QStringLiteral("area ") + RectText(screenArea));
  }
  if (!FViewer->IsDocumentLoaded()) return;
  FPageBoxes.resize(size_t(FViewer->PageCount()));
  for (int32_t i = 0; i < FViewer->PageCount(); ++i) {
    const QRect local = FViewer->ViewerPage(i).Bounds().ToQRect();
    const bool inside = local.intersects(area);
    TPageBox& box = FPageBoxes[size_t(i)];
    // A page that has just left the area is still marked Inside and passes once more, so its last
    // box outside is told. After that it is skipped until it comes back.
    if (!inside && !box.Inside) continue;
    const QRect screen = local.translated(origin);
    if (box.Rect != screen) {
      box.Rect = screen;
      WriteLine(QStringLiteral("pagebox %1 ").arg(i) + RectText(screen));
    }
    box.Inside = inside;
    if (!inside) continue;
    const pdf::TFolivexerPageNotice notice = FViewer->PageNotice(i);
    if (notice.Text.isEmpty()) continue;
    // A notice without a button gets an empty rectangle in the same place, which keeps the line's
    // form fixed.
    const QString line = QStringLiteral("notice %1 ").arg(i) +
                         RectText(notice.HasButton() ? notice.ButtonBounds.translated(origin) : QRect()) +
                         QLatin1Char(' ') + JsonString(notice.Text);
    if (FNotices[i] != line) {
      FNotices[i] = line;
      WriteLine(line);
    }
  }
}

// Uses the hit test as the viewer left it after the mouse move and does not recalculate it, so the
// line shows what the viewer itself found.
void TPdfviewWindow::ReportHit() {
  if (Quiet() || !FViewer->IsDocumentLoaded()) return;
  const QPoint mouse = FViewer->viewport()->mapFromGlobal(QCursor::pos());
  if (!FViewer->DocumentArea().contains(mouse)) return;
  const pdf::TFolivexerDocumentHitTest& hit = FViewer->HitTest();
  const pdf::TPDFPagePoint& position = hit.Position();
  // Coordinates are rounded to one decimal, and equal lines are dropped: a move from 72.01 to
  // 72.04 gives no new line if nothing else changes.
  const QString line = QStringLiteral("hit %1 %2 %3 %4 %5")
                           .arg(hit.HitCodes().Bits())
                           .arg(position.FPageIndex)
                           .arg(QString::number(double(position.FPoint.X), 'f', 1))
                           .arg(QString::number(double(position.FPoint.Y), 'f', 1))
                           .arg(CursorText(FViewer->CurrentCursor()));
  if (line == FHit) return;
  FHit = line;
  WriteLine(line);
}

// Only observes: the events go on to the base class, whose answer is returned.
bool TPdfviewWindow::eventFilter(QObject* watched, QEvent* event) {
  // The filter runs before the viewer paints. Scrolling or zooming leads to a repaint, so this
  // also catches changes of the boxes that no callback announces.
  if (watched == FViewer->viewport() && event->type() == QEvent::Paint) {
    ReportState();
    ReportView();
  }
  // Put off until the paint is over, so that the images and the pending state are read as the
  // paint left them.
  if (FThumbnails && watched == FThumbnails->viewport() && event->type() == QEvent::Paint)
    QTimer::singleShot(0, this, [this] { ReportThumbnails(); });
  // The viewer handles the move first; the line tells what it found.
  if (watched == FViewer->viewport() && event->type() == QEvent::MouseMove)
    QTimer::singleShot(0, this, [this] { ReportHit(); });
  return QMainWindow::eventFilter(watched, event);
}

void TPdfviewWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Waits for the event loop, so that the layout and the window's position have settled before the
  // boxes are measured.
  QTimer::singleShot(0, this, [this] { ReportView(); });
}

void TPdfviewWindow::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // Moving the window shifts the screen rectangles though nothing inside changes and a repaint may
  // not come, so the view is told from here.
  ReportView();
}

}  // namespace pdfview

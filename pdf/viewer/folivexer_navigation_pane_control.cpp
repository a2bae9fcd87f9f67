/*
 * Builds the navigation pane of a document viewer: page buttons, a caption, one toolbar per page
 * and a stack with thumbnails, bookmarks and attachments. The pane object holds the active page
 * and calculates the layout; the control creates the widgets and places them by that result. A
 * press on a page button runs through the controller to the pane, and NavigationPaneChanged
 * answers a pane change by laying out again, moving the focus and syncing the thumbnails.
 * FSyncLock keeps the viewer and the thumbnails from driving each other in a circle, and
 * FDestroying makes late callbacks return early during teardown. The controller fills and empties
 * the page lists and times the hints.
 */
#include "pdf/viewer/folivexer_navigation_pane_control.h"

#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_destinations.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_outline_list.h"
#include "pdf/viewer/folivexer_popup_menu.h"
#include "pdf/viewer/folivexer_texts.h"
#include "pdf/viewer/thumbnail_viewer.h"

#include <QApplication>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

namespace pdf {

namespace {

using TKind = TFolivexerNavigationPanePageKind;
using TState = TFolivexerNavigationPaneActivePageState;

// The hint a pane widget shows (its own property, never Qt's tool tip).
constexpr const char* HintProperty = "folivexerHint";

// A null object and one without the property both give an empty string, since an unset property
// converts to one.
QString HintOf(const QObject* object) { return object ? object->property(HintProperty).toString() : QString(); }

// Thumbnails leaves the switch by break, so the last return serves it and every value without a
// case of its own.
QString PageCaption(TKind kind) {
  switch (kind) {
    case TKind::Bookmarks: return FolivexerText("sFolivexerNavigationPageBookmarksCaption");
    case TKind::Attachments: return FolivexerText("sFolivexerNavigationPageAttachmentsCaption");
    case TKind::Thumbnails: break;
  }
  return FolivexerText("sFolivexerNavigationPageThumbnailsCaption");
}

// Part of the widgets' object names: Bookmarks gives NavigationPaneBookmarksButton and
// NavigationPaneBookmarksToolBar.
const char* PageObjectName(TKind kind) {
  switch (kind) {
    case TKind::Bookmarks: return "Bookmarks";
    case TKind::Attachments: return "Attachments";
    case TKind::Thumbnails: break;
  }
  return "Thumbnails";
}

// The order in which the loops visit the pages. The widget arrays are indexed by size_t(kind) and
// not by the position here, so each enumerator's value must be a valid index into them.
constexpr std::array<TKind, 3> Kinds{TKind::Thumbnails, TKind::Bookmarks, TKind::Attachments};

}  // namespace

// --- Controller ---------------------------------------------------------------------

TFolivexerNavigationPaneController::TFolivexerNavigationPaneController(TFolivexerNavigationPaneControl& control)
    : FControl(control) {
  // One start gives at most one hint; only HotCellChanged starts the timer again.
  FShowHintTimer.setSingleShot(true);
  QObject::connect(&FShowHintTimer, &QTimer::timeout, [this] { ShowPendingHint(); });
}

// Runs on the press itself. A null or invisible page only takes the hint away.
void TFolivexerNavigationPaneController::PageButtonDown(TFolivexerNavigationPanePage* page) {
  HideHint();
  if (page && page->IsVisible()) FControl.Pane().SetActivePage(page);
}

// Carries out a bookmark's operation. The pane hears of it through BookmarkUsed only after the
// viewer has executed it.
void TFolivexerNavigationPaneController::ExecuteOperation(const TPDFInteractiveOperation& operation) {
  FControl.Viewer().Controller().ExecuteOperation(operation);
  FControl.Pane().BookmarkUsed();
}

// Empties all three pages and refills them from the viewer. A document that is just being cleared
// counts as not loaded, so the lists stay empty then.
void TFolivexerNavigationPaneController::RefreshPages() {
  TPDFCustomViewer& viewer = FControl.Viewer();
  const bool loaded = viewer.IsDocumentLoaded() && !viewer.IsDocumentClearing();
  // Thumbnails (pictures are made only for a pane that can show).
  FControl.Thumbnails().Clear();
  // When the pane's Visible option is off, the thumbnails stay without a document here;
  // UpdateLayout hands it over once the pane has bounds.
  if (loaded && viewer.OptionsNavigationPane().Visible) FControl.Thumbnails().SetDocument(viewer.Document());
  // Bookmarks.
  TFolivexerBookmarkTreeView& tree = FControl.BookmarkTree();
  tree.Clear();
  TPDFDocumentOutlineList* outlines = loaded ? viewer.GetOutlines() : nullptr;
  tree.SetViewer(&viewer, outlines);
  tree.Populate(outlines);
  // Attachments.
  TFolivexerAttachmentFileList& list = FControl.AttachmentList();
  list.Clear();
  if (loaded) {
    TPDFFileAttachmentList& attachments = viewer.Document()->FileAttachments();
    std::vector<TPDFFileAttachment*> items;
    // The max matters because a negative count converted to size_t would become a huge number and
    // make reserve throw.
    items.reserve(size_t(std::max(attachments.Count(), 0)));
    for (int32_t i = 0; i < attachments.Count(); ++i) items.push_back(attachments.Items(i));
    list.Populate(items);
  }
}

void TFolivexerNavigationPaneController::Clear() {
  HideHint();
  FControl.Thumbnails().Clear();
  FControl.BookmarkTree().Clear();
  // Replaces the outline list that RefreshPages gave the tree, so the tree keeps its viewer but is
  // no longer handed the document's outlines.
  FControl.BookmarkTree().SetViewer(&FControl.Viewer(), nullptr);
  FControl.AttachmentList().Clear();
  FControl.Pane().Clear();
}

// Called with the widget the mouse enters, or with null when it leaves. Any hint is hidden and a
// new pause begins, whose length depends on hintVisible. With a HintPause of 500, a hint hidden
// 200 ms ago still counts as visible and one hidden 700 ms ago does not; the minimum of 1 keeps a
// pause of zero from ruling out a hint hidden within the same millisecond.
void TFolivexerNavigationPaneController::HotCellChanged(QWidget* cell, const QString& hint) {
  // Entering the same widget again changes nothing. FHintCell also reads as null once its widget
  // is destroyed, so for a null cell a leftover text shows that there is still something to reset.
  if (cell == FHintCell.data() && (cell || FHintText.isEmpty())) return;
  FShowHintTimer.stop();
  // A hint that shows, or went a moment ago (the mouse left its button for
  // the next one), makes the next one come after the short pause.
  const bool hintVisible =
      FHintVisible || (FHintHidden.isValid() && FHintHidden.elapsed() < std::max(Timing.HintPause, 1));
  HideHint();
  FHintCell = cell;
  FHintText = cell ? hint : QString();
  const int32_t pause =
      Timing.HotCellChanged(FHintText, FControl.Viewer().OptionsBehavior().ShowHints(), hintVisible);
  // A pause of zero or less means that no hint is to come.
  if (pause > 0) FShowHintTimer.start(pause);
}

// Stops the timer even when nothing shows, which cancels a pending hint. FHintCell and FHintText
// stay as they are, so a hint dismissed by a press does not return until the mouse has left the
// widget and entered it again. FHintHidden starts only if a hint really showed.
void TFolivexerNavigationPaneController::HideHint() {
  FShowHintTimer.stop();
  if (!FHintVisible) return;
  // With OnShowHint set, the hint was never given to QToolTip, so there is nothing to hide there.
  if (!OnShowHint) QToolTip::hideText();
  FHintVisible = false;
  FHintHidden.start();
}

// Runs when the pause is over. The widget may have been destroyed or the hints switched off
// meanwhile, so both are tested again.
void TFolivexerNavigationPaneController::ShowPendingHint() {
  FShowHintTimer.stop();
  QWidget* cell = FHintCell.data();
  if (!cell || !FControl.Viewer().OptionsBehavior().ShowHints()) return;
  const QString text = TFolivexerNavigationPane::ShortHint(FHintText);
  if (text.isEmpty()) return;
  if (OnShowHint)
    OnShowHint(cell, text);
  else
    QToolTip::showText(cell->mapToGlobal(QPoint(0, cell->height())), text, cell);
  FHintVisible = true;
}

// --- Page button --------------------------------------------------------------------

TFolivexerNavigationPaneButton::TFolivexerNavigationPaneButton(TFolivexerNavigationPanePage* page, QWidget* parent)
    : QToolButton(parent), FPage(page) {
  // Checkable only to look pressed. The mouse handlers never toggle the button; UpdateButtons sets
  // the state from the active page.
  setCheckable(true);
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
}

// Bypasses QToolButton's own handling, so the button neither checks itself nor emits clicked. The
// page changes on the press through OnDown, and other mouse buttons are swallowed.
void TFolivexerNavigationPaneButton::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton && OnDown) OnDown(FPage);
}

// The base class never saw the press, so it is not given the release either.
void TFolivexerNavigationPaneButton::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

// --- Splitter -----------------------------------------------------------------------

TFolivexerNavigationPaneSplitter::TFolivexerNavigationPaneSplitter(TFolivexerNavigationPaneControl& control,
                                                                   QWidget* parent)
    : QWidget(parent), FControl(control) {
  setObjectName(QStringLiteral("NavigationPaneSplitter"));
  setCursor(Qt::SplitHCursor);
  setFocusPolicy(Qt::NoFocus);
  // Stays hidden until UpdateLayout has bounds for it.
  hide();
}

// Starts a drag with the left button. The splitter is a child of the viewer, so mapping to the
// parent gives viewer coordinates, the same as those of Client(): with the splitter at x = 200, a
// press 3 pixels inside it begins at 203.
void TFolivexerNavigationPaneSplitter::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = mapTo(parentWidget(), event->position().toPoint());
  FControl.SplitterDrag().Begin(at.x(), FControl.Client());
  FControl.DragLine().SetLine(FControl.SplitterDrag().ImageBounds().ToQRect());
}

// Moves only the drag line. Nothing is laid out from here, so the pages do not have to follow each
// mouse move.
void TFolivexerNavigationPaneSplitter::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  TFolivexerNavigationPaneSplitterDrag& drag = FControl.SplitterDrag();
  if (!drag.Dragging()) return;
  drag.Drag(mapTo(parentWidget(), event->position().toPoint()).x());
  FControl.DragLine().SetLine(drag.ImageBounds().ToQRect());
}

// Takes the line away, then ends the drag with true, where Escape ends it with false. A release
// without a running drag, for instance after Escape, does nothing more.
void TFolivexerNavigationPaneSplitter::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  TFolivexerNavigationPaneSplitterDrag& drag = FControl.SplitterDrag();
  if (event->button() != Qt::LeftButton || !drag.Dragging()) return;
  FControl.DragLine().SetLine({});
  drag.End(true);
}

void TFolivexerNavigationPaneSplitter::keyPressEvent(QKeyEvent* event) {
  TFolivexerNavigationPaneSplitterDrag& drag = FControl.SplitterDrag();
  if (event->key() == Qt::Key_Escape && drag.Dragging()) {
    FControl.DragLine().SetLine({});
    drag.End(false);
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// An unaccepted wheel event would go on to the parent, which is the viewer, and could scroll the
// document.
void TFolivexerNavigationPaneSplitter::wheelEvent(QWheelEvent* event) { event->accept(); }

void TFolivexerNavigationPaneSplitter::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

// --- Drag line ----------------------------------------------------------------------

TFolivexerNavigationPaneDragLine::TFolivexerNavigationPaneDragLine(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("NavigationPaneDragLine"));
  // While shown, this widget covers the whole viewer, so without this it would catch the mouse
  // events meant for what lies below.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // No background is filled in, so the document stays visible around the strip that paintEvent
  // draws.
  setAttribute(Qt::WA_NoSystemBackground);
  hide();
}

void TFolivexerNavigationPaneDragLine::SetLine(const QRect& line) {
  // Inside the viewer only.
  const QRect clipped = parentWidget() ? line.intersected(parentWidget()->rect()) : line;
  if (clipped.isEmpty()) {
    FLine = QRect();
    hide();
    return;
  }
  // The widget is sized to the parent's whole rectangle, which starts at 0,0, so FLine can be
  // painted in the parent's coordinates without translation.
  FLine = clipped;
  if (parentWidget()) setGeometry(parentWidget()->rect());
  show();
  raise();
  update();
}

void TFolivexerNavigationPaneDragLine::paintEvent(QPaintEvent* /*event*/) {
  if (FLine.isEmpty()) return;
  QPainter painter(this);
  // A checkered strip of black and white, as a splitter's drag image looks.
  painter.setBackgroundMode(Qt::OpaqueMode);
  // In opaque mode the gaps of the pattern are filled with this colour; otherwise the document
  // would show through them.
  painter.setBackground(Qt::white);
  painter.fillRect(FLine, QBrush(Qt::black, Qt::Dense4Pattern));
}

// --- Control ------------------------------------------------------------------------

TFolivexerNavigationPaneControl::TFolivexerNavigationPaneControl(TPDFCustomViewer* viewer)
    : QWidget(viewer),
      FViewer(viewer),
      FPane(std::make_unique<TFolivexerNavigationPane>(viewer->OptionsNavigationPane(), *this)),
      FController(std::make_unique<TFolivexerNavigationPaneController>(*this)),
      FSplitterDrag(*FPane) {
  // Members are initialised in the order the class declares them, whatever the order of the list
  // above. FSplitterDrag dereferences FPane, so FPane has to be declared before it.
  setObjectName(QStringLiteral("NavigationPane"));
  setAttribute(Qt::WA_StyledBackground);
  setFocusPolicy(Qt::NoFocus);
  CreateWidgets();
  hide();
  // Comes last, when the widgets exist, because a resize of the viewer leads through eventFilter
  // to a layout. The destructor removes the filter again.
  viewer->installEventFilter(this);
}

// FDestroying goes up first, so that callbacks set off by the clearing below return without a
// layout or a sync. The track bar lets go of the thumbnails before they are cleared.
TFolivexerNavigationPaneControl::~TFolivexerNavigationPaneControl() {
  FDestroying = true;
  FController->HideHint();
  FViewer->removeEventFilter(this);
  FTrackBar->Bind(nullptr);
  FThumbnails->OnSelectedPageChanged = nullptr;
  FThumbnails->Clear();
  // The lists are cleared while the toolbar buttons still exist, since a change of the current
  // item runs UpdateToolButtons, which does not test FDestroying.
  FBookmarks->Clear();
  FAttachments->Clear();
  // They live on the viewer, beside the pane.
  delete FSplitter;
  delete FDragLine;
}

QWidget* TFolivexerNavigationPaneControl::PageControl(TKind kind) const {
  switch (kind) {
    case TKind::Bookmarks: return FBookmarks;
    case TKind::Attachments: return FAttachments;
    case TKind::Thumbnails: break;
  }
  return FThumbnails;
}

// A glyph from the page's options wins over the style's icon. UpdateLayout asks again for each
// button it shows, so a changed glyph appears with the next layout.
QIcon TFolivexerNavigationPaneControl::PageGlyph(TKind kind) const {
  const QImage& glyph = FPane->Page(kind)->Options().Glyph;
  if (!glyph.isNull()) return QIcon(QPixmap::fromImage(glyph));
  switch (kind) {
    case TKind::Bookmarks: return style()->standardIcon(QStyle::SP_FileDialogListView);
    case TKind::Attachments: return style()->standardIcon(QStyle::SP_FileIcon);
    case TKind::Thumbnails: break;
  }
  return style()->standardIcon(QStyle::SP_FileDialogDetailedView);
}

// Makes a button owned by the given parent. Its hint goes into the property that eventFilter reads
// on mouse enter, and the same text serves as accessible name. The caller adds the icon and the
// click handler.
QToolButton* TFolivexerNavigationPaneControl::CreateSmallButton(const QString& objectName, const char* hintText,
                                                                QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(objectName);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setProperty(HintProperty, FolivexerText(hintText));
  button->setAccessibleName(FolivexerText(hintText));
  button->installEventFilter(this);
  return button;
}

// Runs once from the constructor and needs FPane and FController to exist. Only what never changes
// is set here; UpdateLayout does positions, visibility and checked states.
void TFolivexerNavigationPaneControl::CreateWidgets() {
  FButtonGroup = new QButtonGroup(this);
  FButtonGroup->setExclusive(true);
  for (TKind kind : Kinds) {
    auto* button = new TFolivexerNavigationPaneButton(FPane->Page(kind), this);
    button->setObjectName(QStringLiteral("NavigationPane%1Button").arg(QLatin1String(PageObjectName(kind))));
    button->setIcon(PageGlyph(kind));
    button->setIconSize(QSize(24, 24));
    button->setProperty(HintProperty, PageCaption(kind));
    button->setAccessibleName(PageCaption(kind));
    button->installEventFilter(this);
    button->OnDown = [this](TFolivexerNavigationPanePage* page) { FController->PageButtonDown(page); };
    FButtonGroup->addButton(button);
    FPageButtons[size_t(kind)] = button;
  }

  FCaption = new QLabel(this);
  FCaption->setObjectName(QStringLiteral("NavigationPaneCaption"));
  QFont bold = FCaption->font();
  bold.setBold(true);
  FCaption->setFont(bold);
  FMinimizeButton = CreateSmallButton(QStringLiteral("NavigationPaneHideButton"),
                                      "sFolivexerNavigationPageHideButtonHint", this);
  FMinimizeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarMinButton));
  connect(FMinimizeButton, &QToolButton::clicked, this, [this] { FPane->Minimize(); });
  // Gets no icon yet: UpdateButtons sets it together with the hint, as both depend on whether the
  // pane is maximised.
  FMaximizeButton = CreateSmallButton(QStringLiteral("NavigationPaneMaximizeButton"),
                                      "sFolivexerNavigationPageExpandButtonHint", this);
  connect(FMaximizeButton, &QToolButton::clicked, this, [this] { FPane->ToggleMaximized(); });

  for (TKind kind : Kinds) {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("NavigationPane%1ToolBar").arg(QLatin1String(PageObjectName(kind))));
    FToolBars[size_t(kind)] = bar;
    // Attachments have no options menu, so their entry in FOptionsButtons gets no button, and code
    // that reads the array has to test for null.
    if (kind == TKind::Attachments) continue;
    QToolButton* options = CreateSmallButton(
        QStringLiteral("NavigationPane%1OptionsButton").arg(QLatin1String(PageObjectName(kind))),
        "sFolivexerNavigationPageOptionsButtonHint", bar);
    options->setArrowType(Qt::DownArrow);
    connect(options, &QToolButton::clicked, this, [this, kind] { ShowOptionsMenu(kind); });
    FOptionsButtons[size_t(kind)] = options;
  }
  FExpandBookmarkButton = CreateSmallButton(QStringLiteral("NavigationPaneExpandBookmarkButton"),
                                            "sFolivexerNavigationPageExpandBookmarkButtonHint",
                                            FToolBars[size_t(TKind::Bookmarks)]);
  FExpandBookmarkButton->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
  connect(FExpandBookmarkButton, &QToolButton::clicked, this, [this] {
    FBookmarks->ExpandCurrentBookmark();
    UpdateToolButtons();
  });
  QWidget* attachmentsBar = FToolBars[size_t(TKind::Attachments)];
  FOpenButton = CreateSmallButton(QStringLiteral("NavigationPaneOpenAttachmentButton"),
                                  "sFolivexerNavigationPageOpenAttachmentButtonHint", attachmentsBar);
  FOpenButton->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  // Without a current attachment the click does nothing; the save button works the same way.
  connect(FOpenButton, &QToolButton::clicked, this, [this] {
    if (TPDFFileAttachment* attachment = FAttachments->CurrentAttachment()) FViewer->OpenAttachment(attachment);
  });
  FSaveButton = CreateSmallButton(QStringLiteral("NavigationPaneSaveAttachmentButton"),
                                  "sFolivexerNavigationPageSaveAttachmentButtonHint", attachmentsBar);
  FSaveButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  connect(FSaveButton, &QToolButton::clicked, this, [this] {
    if (TPDFFileAttachment* attachment = FAttachments->CurrentAttachment()) FViewer->SaveAttachment(attachment);
  });

  FStack = new QStackedWidget(this);
  FStack->setObjectName(QStringLiteral("NavigationPaneStack"));
  FThumbnails = new TPDFDocumentPageThumbnailViewer(FStack);
  FThumbnails->setObjectName(QStringLiteral("NavigationPaneThumbnails"));
  FThumbnails->SetViewer(FViewer);
  FThumbnails->SetMaxSize(TFolivexerThumbnailSizeSteps::MaxSize);
  FThumbnails->SetMinSize(TFolivexerThumbnailSizeSteps::MinSize);
  FThumbnails->SetThumbnailSize(TFolivexerThumbnailSizeSteps::MinSize);
  FThumbnails->setFrameShape(QFrame::NoFrame);
  FThumbnails->OnSelectedPageChanged = [this](TCustomPreview&, int32_t index) {
    // A thumbnail chosen moves the viewer (not while the thumbnails follow it).
    if (FSyncLock > 0 || FDestroying || FViewer->IsUpdateLocked() || index < 0 || index >= FViewer->PageCount())
      return;
    // Changing the page may lead back to SyncWithCurrentPage, which returns at once while the lock
    // is above zero.
    ++FSyncLock;
    FViewer->SetCurrentPageIndex(index);
    --FSyncLock;
  };
  FTrackBar = new TFolivexerThumbnailSizeTrackBar(this);
  FTrackBar->setObjectName(QStringLiteral("NavigationPaneThumbnailSize"));
  FTrackBar->setFocusPolicy(Qt::NoFocus);
  FTrackBar->Bind(FThumbnails);
  FTrackBar->hide();

  FBookmarks = new TFolivexerBookmarkTreeView(FStack);
  FBookmarks->setObjectName(QStringLiteral("NavigationPaneBookmarks"));
  // The tree has no outlines until RefreshPages supplies those of a loaded document.
  FBookmarks->SetViewer(FViewer, nullptr);
  FBookmarks->SetBaseFontSize(FViewer->font().pointSizeF());
  FBookmarks->OnGoToBookmark = [this](TPDFDocumentOutlineItem& item) { GoToBookmark(item); };
  FBookmarks->OnShowFindPanel = [this] {
    if (FViewer->CanShowFindPanel()) FViewer->ShowFindPanel();
  };
  // Whether the current bookmark can be expanded changes with the current item and with any node
  // opening or closing, hence the three connections.
  connect(FBookmarks->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateToolButtons(); });
  connect(FBookmarks, &QTreeView::expanded, this, [this] { UpdateToolButtons(); });
  connect(FBookmarks, &QTreeView::collapsed, this, [this] { UpdateToolButtons(); });

  FAttachments = new TFolivexerAttachmentFileList(FStack);
  FAttachments->setObjectName(QStringLiteral("NavigationPaneAttachments"));
  FAttachments->SetViewer(FViewer);
  FAttachments->OnOpenAttachment = [this](TPDFFileAttachment* attachment) {
    if (attachment) FViewer->OpenAttachment(attachment);
  };
  connect(FAttachments, &QListWidget::currentItemChanged, this, [this] { UpdateToolButtons(); });

  // The order in the stack does not matter, since UpdateLayout selects a page by its widget and
  // not by its index.
  FStack->addWidget(FThumbnails);
  FStack->addWidget(FBookmarks);
  FStack->addWidget(FAttachments);

  // Both are children of the viewer and not of the pane, so they take viewer coordinates and are
  // not hidden along with the pane.
  FSplitter = new TFolivexerNavigationPaneSplitter(*this, FViewer);
  FDragLine = new TFolivexerNavigationPaneDragLine(FViewer);
  UpdateToolButtons();
}

// Opens the page's menu just below its options button and does nothing for a page without one.
// Afterwards it lays out again with the last client area.
void TFolivexerNavigationPaneControl::ShowOptionsMenu(TKind kind) {
  QToolButton* button = FOptionsButtons[size_t(kind)];
  if (!button) return;
  const QPoint at = button->mapToGlobal(QPoint(0, button->height()));
  if (kind == TKind::Thumbnails) {
    FThumbnails->PopupMenu().Popup(at);
  } else {
    TFolivexerBookmarksPageOptionsPopupMenu menu(FViewer, FBookmarks);
    menu.Popup(at);
  }
  // The menu may have changed the text size or a bookmark's state.
  if (!FDestroying) UpdateLayout(FClient);
}

// Turns the outline item into an operation and sends it through the controller, so that the pane
// also learns that a bookmark was used. Without outlines nothing happens.
void TFolivexerNavigationPaneControl::GoToBookmark(TPDFDocumentOutlineItem& item) {
  TPDFDocumentOutlineList* outlines = FViewer->GetOutlines();
  if (!outlines) return;
  FController->ExecuteOperation(outlines->GetInteractiveOperation(item));
}

void TFolivexerNavigationPaneControl::SetShowHints(bool value) {
  FAttachments->SetShowHints(value);
  FTrackBar->SetShowHints(value);
}

void TFolivexerNavigationPaneControl::UpdateButtons() {
  TFolivexerNavigationPanePage* active = FPane->ActiveButtonPage();
  // No button shows pressed while the pane is minimised.
  FButtonGroup->setExclusive(false);
  // An exclusive group refuses to uncheck its checked button, so with no active page the last one
  // would stay pressed. That is why the exclusivity is lifted around this loop.
  for (TKind kind : Kinds) FPageButtons[size_t(kind)]->setChecked(FPane->Page(kind) == active);
  FButtonGroup->setExclusive(true);
  const bool maximized = FPane->IsMaximized();
  FMaximizeButton->setIcon(style()->standardIcon(maximized ? QStyle::SP_TitleBarNormalButton
                                                           : QStyle::SP_TitleBarMaxButton));
  // The hint names what a click will do, so a maximised pane gets the collapse text.
  const QString hint = FolivexerText(maximized ? "sFolivexerNavigationPageCollapseButtonHint"
                                               : "sFolivexerNavigationPageExpandButtonHint");
  FMaximizeButton->setProperty(HintProperty, hint);
  FMaximizeButton->setAccessibleName(hint);
}

// Tests each widget for null, because signals connected in CreateWidgets can call it before the
// later widgets are made.
void TFolivexerNavigationPaneControl::UpdateToolButtons() {
  if (FExpandBookmarkButton) FExpandBookmarkButton->setEnabled(FBookmarks && FBookmarks->CanExpandCurrentBookmark());
  // Despite its name, this comes from the attachment list's HasAttachments and not from the
  // keyboard focus. The click handlers still test for a current attachment themselves.
  const bool focused = FAttachments && FAttachments->HasAttachments();
  if (FOpenButton) FOpenButton->setEnabled(focused);
  if (FSaveButton) FSaveButton->setEnabled(focused);
  for (QToolButton* options : FOptionsButtons)
    if (options) options->setEnabled(!FViewer->IsSearching());
}

// Calculates the layout for the given area of the viewer and applies it to every widget. The area
// is kept in FClient for a later layout from ShowOptionsMenu and for the start of a splitter drag.
void TFolivexerNavigationPaneControl::UpdateLayout(const TIRect& client) {
  if (FDestroying) return;
  FClient = client;
  const TFolivexerNavigationPaneLayout& l = FPane->Calculate(client);
  // Taken from the options at each layout, so a changed setting reaches the lists here.
  SetShowHints(FViewer->OptionsBehavior().ShowHints());
  // Empty bounds mean that no pane is to be seen. The splitter must be hidden separately because
  // it is a sibling of the pane.
  if (l.Bounds.IsEmpty()) {
    hide();
    FSplitter->hide();
    return;
  }
  // A pane made visible after the load gets its thumbnails now.
  if (FThumbnails->ViewedDocument() != FViewer->Document() && NavigationPaneDocumentShown())
    FThumbnails->SetDocument(FViewer->Document());
  // The layout is in viewer coordinates, but child widgets are placed relative to the pane. With
  // the pane at (10, 20), a button at (14, 28) goes to (4, 8).
  const QPoint origin(l.Bounds.Left, l.Bounds.Top);
  const auto local = [&origin](const TIRect& r) { return r.ToQRect().translated(-origin); };
  setGeometry(l.Bounds.ToQRect());
  // Page buttons: the visible ones stacked from the top.
  const std::vector<TFolivexerNavigationPanePage*>& visible = FPane->VisiblePages();
  for (TKind kind : Kinds) {
    TFolivexerNavigationPaneButton* button = FPageButtons[size_t(kind)];
    const auto at = std::find(visible.begin(), visible.end(), FPane->Page(kind));
    // The position among the visible pages, not the value of the kind. If only Thumbnails and
    // Attachments are visible, in that order, Attachments takes PageButtons[1].
    const size_t index = size_t(at - visible.begin());
    // The second test covers a layout with fewer button rectangles than visible pages; the buttons
    // left over are hidden.
    if (at == visible.end() || index >= l.PageButtons.size()) {
      button->hide();
      continue;
    }
    button->setIcon(PageGlyph(kind));
    button->setGeometry(local(l.PageButtons[index]));
    button->show();
  }
  UpdateButtons();

  TFolivexerNavigationPanePage* active = FPane->ActiveButtonPage();
  const bool shown = active && !l.PageBounds.IsEmpty();
  // The fallback only gives the variable a value: each later use also requires shown, which is
  // false without an active page.
  const TKind activeKind = active ? active->Kind() : TKind::Thumbnails;
  FCaption->setVisible(shown);
  FMinimizeButton->setVisible(shown);
  FMaximizeButton->setVisible(shown);
  if (shown) {
    FCaption->setText(PageCaption(activeKind));
    FCaption->setGeometry(local(l.CaptionTextBounds));
    FMinimizeButton->setGeometry(local(l.MinimizeButtonBounds));
    FMaximizeButton->setGeometry(local(l.MaximizeButtonBounds));
  }
  // The active page's toolbar: options at its left; expand, or open and save.
  const TIRect content = l.ToolBarContentBounds;
  // The toolbar buttons take the width of the maximise button.
  const int32_t small = l.MaximizeButtonBounds.Width();
  for (TKind kind : Kinds) {
    QWidget* bar = FToolBars[size_t(kind)];
    const bool barShown = shown && kind == activeKind && !l.ToolBarBounds.IsEmpty();
    bar->setVisible(barShown);
    if (!barShown) continue;
    bar->setGeometry(local(l.ToolBarBounds));
    // The buttons are children of the bar, so their positions are relative to it and not to the
    // pane. With the bar at 10, content from 12 to 212 and a width of 22, open goes to 12 - 10 = 2
    // and save to 24, while the expand button of the bookmarks goes to 212 - 22 - 10 = 180.
    const QPoint barOrigin(l.ToolBarBounds.Left, l.ToolBarBounds.Top);
    const auto inBar = [&barOrigin](int32_t left, int32_t top, int32_t width, int32_t height) {
      return QRect(left - barOrigin.x(), top - barOrigin.y(), width, height);
    };
    int32_t left = content.Left;
    // Without an options button, left stays put and the open button begins at the edge of the
    // content.
    if (QToolButton* options = FOptionsButtons[size_t(kind)]) {
      options->setGeometry(inBar(left, content.Top, small, content.Height()));
      left += small;
    }
    if (kind == TKind::Bookmarks)
      FExpandBookmarkButton->setGeometry(inBar(content.Right - small, content.Top, small, content.Height()));
    if (kind == TKind::Attachments) {
      FOpenButton->setGeometry(inBar(left, content.Top, small, content.Height()));
      FSaveButton->setGeometry(inBar(left + small, content.Top, small, content.Height()));
    }
  }
  const bool trackBar = shown && activeKind == TKind::Thumbnails && !l.TrackBarBounds.IsEmpty();
  FTrackBar->setVisible(trackBar);
  if (trackBar) {
    FTrackBar->setGeometry(local(l.TrackBarBounds));
    // The track bar is a child of the pane and not of the toolbar, so it has to lie above the bar
    // wherever the two overlap.
    FTrackBar->raise();
  }
  const bool stackShown = shown && !l.ContentBounds.IsEmpty();
  if (stackShown) {
    FStack->setCurrentWidget(PageControl(activeKind));
    FStack->setGeometry(local(l.ContentBounds));
  }
  FStack->setVisible(stackShown);
  // Applied at every layout, which is how a size chosen in the options menu reaches the tree.
  FBookmarks->ApplyTextSize(FViewer->OptionsNavigationPane().Bookmarks.TextSize);
  UpdateToolButtons();
  show();
  // The pane is raised first and the splitter after it, so the splitter stays on top and can be
  // grabbed where they overlap.
  raise();
  if (!l.SplitterBounds.IsEmpty()) {
    FSplitter->setGeometry(l.SplitterBounds.ToQRect());
    FSplitter->show();
    FSplitter->raise();
  } else {
    FSplitter->hide();
  }
  update();
}

// Compares the pane with the state kept from the last call and moves the focus only on a real
// transition. Going from Thumbnails to Bookmarks, or back from minimised, activates a page;
// maximising the page already shown does not, so the focus stays where it is.
void TFolivexerNavigationPaneControl::ActivePageChanged() {
  TFolivexerNavigationPanePage* page = FPane->ActivePage();
  const TState state = FPane->ActivePageState();
  const bool wasShown = FLastActivePage && FLastState != TState::wsMinimized;
  const bool shown = page && state != TState::wsMinimized;
  const bool activated = shown && (!wasShown || page != FLastActivePage);
  const bool hidden = wasShown && !shown;
  // Stored before the focus moves, so that a nested call set off by the focus change finds nothing
  // new to do.
  FLastActivePage = page;
  FLastState = state;
  if (activated) {
    // The page's control takes the keyboard focus, its first item current when none is.
    QWidget* control = PageControl(page->Kind());
    if (page->Kind() == TKind::Bookmarks && !FBookmarks->currentIndex().isValid() && FBookmarks->Model().rowCount() > 0)
      FBookmarks->setCurrentIndex(FBookmarks->Model().index(0, 0));
    if (page->Kind() == TKind::Attachments && !FAttachments->currentItem() && FAttachments->count() > 0)
      FAttachments->setCurrentRow(0);
    control->setFocus(Qt::OtherFocusReason);
  } else if (hidden && FStack->isAncestorOf(QApplication::focusWidget())) {
    // The viewer gets the focus back only if a control in the stack held it; focus held elsewhere
    // is left alone.
    FViewer->FocusControl();
  }
}

// Selects the viewer's current page in the thumbnails, the reverse of what OnSelectedPageChanged
// does.
void TFolivexerNavigationPaneControl::SyncWithCurrentPage() {
  if (FSyncLock > 0 || FDestroying) return;
  if (FViewer->IsUpdateLocked()) {
    // Inside the viewer's update the current page is not settled: once it is.
    if (!FSyncPending) {
      // Several calls during one update share a single timer. If the viewer is still locked when
      // it fires, the call simply arms the next one. Bound to this object, the timer's call is
      // dropped once the pane is destroyed.
      FSyncPending = true;
      QTimer::singleShot(0, this, [this] {
        FSyncPending = false;
        SyncWithCurrentPage();
      });
    }
    return;
  }
  // Only while the thumbnails show.
  const TFolivexerNavigationPanePage* active = FPane->ActiveButtonPage();
  if (!active || active->Kind() != TKind::Thumbnails || FStack->isHidden()) return;
  const int32_t index = FViewer->CurrentPageIndex();
  // The thumbnails may have no document yet or fewer pages than the viewer, so the index is
  // checked against their own count.
  if (index < 0 || index >= FThumbnails->PageCount()) return;
  // Selecting a thumbnail calls OnSelectedPageChanged, which would set the viewer's page again
  // without the lock.
  ++FSyncLock;
  FThumbnails->SelectSinglePage(index);
  --FSyncLock;
}

// The lists are filled before the pane is told, so that an activated page already has rows from
// which ActivePageChanged can make one current.
void TFolivexerNavigationPaneControl::DocumentChanged(bool restore) {
  if (FDestroying) return;
  FController->RefreshPages();
  FPane->DocumentChanged(restore);
  // Shown or not, the pane's width follows the document.
  FViewer->LayOutNavigationPane();
}

// Drops the bookmarks and attachments taken from the document. Unlike the controller's Clear, it
// leaves the thumbnails and the pane's own state alone.
void TFolivexerNavigationPaneControl::ReleaseDocument() {
  FBookmarks->Clear();
  FBookmarks->SetViewer(FViewer, nullptr);
  FAttachments->Clear();
}

void TFolivexerNavigationPaneControl::RotatePages() { FThumbnails->RotatePages(); }

bool TFolivexerNavigationPaneControl::NavigationPaneDocumentShown() const {
  return FViewer->IsDocumentLoaded() && !FViewer->IsDocumentClearing();
}

// Without a shown document every page is empty, and that test must come first because the cases
// below use the document. With one, the thumbnails never count as empty.
bool TFolivexerNavigationPaneControl::NavigationPanePageEmpty(TKind kind) const {
  if (!NavigationPaneDocumentShown()) return true;
  switch (kind) {
    case TKind::Bookmarks: {
      const TPDFDocumentOutlineList* outlines = FViewer->GetOutlines();
      return !outlines || outlines->Count() == 0;
    }
    case TKind::Attachments: return FViewer->Document()->FileAttachments().Count() == 0;
    case TKind::Thumbnails: break;
  }
  return false;
}

int32_t TFolivexerNavigationPaneControl::NavigationPaneScrollBarWidth() const {
  return FViewer->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FViewer);
}

// The order matters: the layout comes first because ActivePageChanged gives the focus to a control
// that should already be showing, and SyncWithCurrentPage gives up while the stack is hidden.
void TFolivexerNavigationPaneControl::NavigationPaneChanged() {
  if (FDestroying || FViewer->IsDestroyingViewer()) return;
  FViewer->LayOutNavigationPane();
  if (OnChanged) OnChanged();
  ActivePageChanged();
  SyncWithCurrentPage();
  FViewer->viewport()->update();
}

// An empty document has no page to scroll to.
void TFolivexerNavigationPaneControl::NavigationPaneMakeCurrentPageVisible() {
  if (FViewer->PageCount() > 0) FViewer->ScrollPageIntoView(FViewer->CurrentPageIndex());
}

// Watches the viewer for resizes and the buttons for hints. The viewer's events are only observed
// and go on to it; a press on a button hides the hint and still reaches the button.
bool TFolivexerNavigationPaneControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FViewer) {
    if (event->type() == QEvent::Resize && !FDestroying) FViewer->LayOutNavigationPane();
    return QWidget::eventFilter(watched, event);
  }
  auto* cell = qobject_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::Enter: FController->HotCellChanged(cell, HintOf(cell)); break;
    case QEvent::Leave: FController->HotCellChanged(nullptr, {}); break;
    case QEvent::MouseButtonPress: FController->HideHint(); break;
    // The pane shows its hints itself, after its own pauses.
    case QEvent::ToolTip: return true;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

// Paints with the layout last calculated, moved from viewer to pane coordinates. The window colour
// goes first, since the button strip and the header are drawn over it.
void TFolivexerNavigationPaneControl::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const TFolivexerNavigationPaneLayout& l = FPane->Layout();
  const QPoint origin(l.Bounds.Left, l.Bounds.Top);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.fillRect(l.ButtonsBounds.ToQRect().translated(-origin), palette().color(QPalette::Button));
  if (!l.HeaderBounds.IsEmpty())
    painter.fillRect(l.HeaderBounds.ToQRect().translated(-origin), palette().color(QPalette::Midlight));
  painter.setPen(palette().color(QPalette::Mid));
  // Marks the right edge on the last pixel column, so at a width of 240 the line is at x = 239.
  painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
}

void TFolivexerNavigationPaneControl::wheelEvent(QWheelEvent* event) {
  // The pane swallows the wheel: its controls scroll themselves, the document never.
  event->accept();
}

// A press on the bare pane takes the hint away and stops here; unaccepted, it would reach the
// viewer as the parent.
void TFolivexerNavigationPaneControl::mousePressEvent(QMouseEvent* event) {
  FController->HideHint();
  event->accept();
}

void TFolivexerNavigationPaneControl::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void TFolivexerNavigationPaneControl::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void TFolivexerNavigationPaneControl::contextMenuEvent(QContextMenuEvent* event) {
  // Never the document's menu over the pane.
  event->accept();
}

}  // namespace pdf

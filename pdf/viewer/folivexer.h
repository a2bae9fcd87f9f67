#pragma once
// The PDF viewer control: a scrolling, zooming view of the pages of one
// document that the control owns for its whole life, on the document viewer
// base (document_viewer.h) and the page preview (preview.h). Pages are drawn
// by the engine's renderer (folivexer_renderer.h), shown as placeholders until
// their picture arrives. The control offers its commands as actions
// (folivexer_actions.h) that a form puts on its bars.
//
// Loading and clearing go through the owned document: the application may
// call Document()->LoadFromFile / Clear directly, or the control's own
// LoadFromFile / Clear. OnDocumentLoaded fires from inside the load, on the
// calling thread, after the view was reset (rotation none, first page);
// OnDocumentUnloaded fires after every emptying of the document that
// reaches the control outside an update bracket (Clear, and the emptying a
// document load performs before reading).
//
// The current page follows scrolling: the first page (the current one when
// it qualifies) whose larger part shows, that is whose bottom edge lies at
// or below the middle of the view; not while the control resizes or zooms.
// Going to a page scrolls it into view by the least shift and never changes
// the horizontal position.
//
// Input goes to the controllers (folivexer_input.h): the main controller
// of the document area (folivexer_main_controller.h) scrolls, pages,
// zooms, turns and drags with the hand tool; the keys of its table are
// taken before the preview's own. The views shown are kept in a history
// (folivexer_history.h): going to a page, the go-to family, scrolling a
// page into view, a rotation and a zoom record an entry; scrolling by the
// wheel or the scroll bars, a change of the control's size and rebuilding
// the pages record none, and rebuilding the pages returns to the page of
// the current entry.
//
// Everything here runs on the main thread; only page pictures are made on
// the renderer's thread (folivexer_renderer.h).

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_text_search.h"
#include "pdf/viewer/document_viewer.h"
#include "pdf/viewer/folivexer_controllers.h"
#include "pdf/viewer/folivexer_dialogs.h"
#include "pdf/viewer/folivexer_document_state.h"
#include "pdf/viewer/folivexer_history.h"
#include "pdf/viewer/folivexer_input.h"
#include "pdf/viewer/folivexer_page_notice.h"
#include "pdf/viewer/folivexer_painter.h"
#include "pdf/viewer/folivexer_text_search.h"
#include "pdf/viewer/folivexer_view_infos.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <vector>

namespace pdf {

class TFolivexerActions;
class TFolivexerController;
class TFolivexerFindPanel;
class TFolivexerNavigationPane;
class TFolivexerNavigationPaneControl;
class TFolivexerViewerTextSearchHost;
class IFolivexerSearchSelection;
class TFolivexerRenderer;
class TFolivexerSelection;
class TPDFCustomViewer;
class TPDFFileAttachment;
class TPDFDocumentOutlineList;
class TPDFPage;
struct TFolivexerRenderRequest;

using TRotationAngle = TPDFRotationAngle;

enum class TFolivexerPageLayout { plDefault, plSinglePageContinuous };
enum class TFolivexerFindPanelDisplayMode { fpdmManual, fpdmAlways, fpdmNever };

// The document class of the control.
class TFolivexerDocument : public TFolivexerCustomDocument {
 public:
  TFolivexerDocument() = default;

 protected:
  // A TFolivexerDocumentState bound to the document and the control.
  TPDFRef<TPDFDocumentState> CreateDocumentState() override;
};

// A page of the control: its size at 100 % is the PDF page's size in points
// (width and height swapped for a quarter turn of the view) times the
// screen factor, rounded to the nearest pixel (ties to even) and kept
// within 1 .. 2^20 pixels a side.
class TFolivexerPage : public TPDFDocumentCustomViewerPage {
 public:
  using TPDFDocumentCustomViewerPage::TPDFDocumentCustomViewerPage;
  // The size in pixels at 100 % the page's document page and the view give.
  static TISize SizeInPixels(const TPDFPage* page, TPDFRotationAngle viewAngle, TPointF documentToViewerFactor);
  void CalculateSize();
  // Also when the page meets the page area.
  bool Visible() const override;

 protected:
  void DocumentPageChanged() override { CalculateSize(); }
};

// --- Option groups -------------------------------------------------------------------
// A setter with the value already stored does nothing.

class TFolivexerOptionsPersistent {
 public:
  explicit TFolivexerOptionsPersistent(TPDFCustomViewer* viewer) : FViewer(viewer) {}
  virtual ~TFolivexerOptionsPersistent() = default;
  TPDFCustomViewer* Viewer() const { return FViewer; }

 protected:
  // Asks the control to lay its pages out again (kind 2: the zoom factor too).
  void Changed(int32_t kind);

 private:
  TPDFCustomViewer* FViewer;
};

class TFolivexerOptionsBehavior : public TFolivexerOptionsPersistent {
 public:
  using TFolivexerOptionsPersistent::TFolivexerOptionsPersistent;
  // Milliseconds a zoom waits before pages are drawn again (the control's, 50..1000).
  int32_t RenderContentDelay() const;
  void SetRenderContentDelay(int32_t value);
  bool ShowHints() const { return FShowHints; }
  void SetShowHints(bool value);
  // The control's rendering of page pictures on a thread of their own.
  bool RenderContentInBackground() const;
  void SetRenderContentInBackground(bool value);
  // Copies the render delay and the background flag (not ShowHints).
  void Assign(const TFolivexerOptionsBehavior& source);

 private:
  bool FShowHints = true;
};

class TFolivexerOptionsView : public TFolivexerOptionsPersistent {
 public:
  using TFolivexerOptionsPersistent::TFolivexerOptionsPersistent;
  // The preview's page selection (its view option povPageSelection): the
  // selected page is drawn in its selected look.
  bool HighlightCurrentPage() const;
  void SetHighlightCurrentPage(bool value);
  // plDefault: rows of as many pages as fit; plSinglePageContinuous: one
  // column of pages centred on one axis.
  TFolivexerPageLayout PageLayout() const { return FPageLayout; }
  void SetPageLayout(TFolivexerPageLayout value);
  // Copies HighlightCurrentPage only.
  void Assign(const TFolivexerOptionsView& source);

 private:
  TFolivexerPageLayout FPageLayout = TFolivexerPageLayout::plDefault;
};

class TFolivexerOptionsSelection : public TFolivexerOptionsPersistent {
 public:
  using TFolivexerOptionsPersistent::TFolivexerOptionsPersistent;
  bool Annotations() const { return FAnnotations; }
  void SetAnnotations(bool value);
  bool Images() const { return FImages; }
  void SetImages(bool value);
  bool Text() const { return FText; }
  void SetText(bool value);
  void Assign(const TFolivexerOptionsSelection& source);

 private:
  bool FAnnotations = true;
  bool FImages = true;
  bool FText = true;
};

class TFolivexerOptionsForm : public TFolivexerOptionsPersistent {
 public:
  using TFolivexerOptionsPersistent::TFolivexerOptionsPersistent;
  // Form fields are edited in place; a change drops the control's interactive state.
  bool AllowEdit() const { return FAllowEdit; }
  void SetAllowEdit(bool value);
  // A focus rectangle around the focused form field.
  bool FocusRect() const { return FFocusRect; }
  void SetFocusRect(bool value);
  void Assign(const TFolivexerOptionsForm& source);

 private:
  bool FAllowEdit = false;
  bool FFocusRect = true;
};

// A view on the control's zoom values (no storage of its own).
class TFolivexerOptionsZoom : public TFolivexerOptionsPersistent {
 public:
  using TFolivexerOptionsPersistent::TFolivexerOptionsPersistent;
  int32_t MaxZoomFactor() const;
  void SetMaxZoomFactor(int32_t value);
  // Never below 10.
  int32_t MinZoomFactor() const;
  void SetMinZoomFactor(int32_t value);
  // The zoom factor truncated to an integer; setting it switches the zoom mode to pzmNone.
  int32_t ZoomFactor() const;
  void SetZoomFactor(int32_t value);
  TPreviewZoomMode ZoomMode() const;
  void SetZoomMode(TPreviewZoomMode value);
  int32_t ZoomStep() const;
  void SetZoomStep(int32_t value);
  // Copies the zoom factor, then the maximum, then the minimum (not the mode or the step).
  void Assign(const TFolivexerOptionsZoom& source);
};

enum class TFolivexerFindPanelAnimation { fpaSlide, fpaFade };

// The find panel's options (folivexer_find_panel.h).
class TFolivexerOptionsFindPanel : public TFolivexerOptionsPersistent {
 public:
  using TFolivexerOptionsPersistent::TFolivexerOptionsPersistent;
  TFolivexerFindPanelAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TFolivexerFindPanelAlignment value);
  TFolivexerFindPanelAnimation Animation() const { return FAnimation; }
  void SetAnimation(TFolivexerFindPanelAnimation value);
  bool ClearSearchStringOnClose() const { return FClearSearchStringOnClose; }
  void SetClearSearchStringOnClose(bool value) { FClearSearchStringOnClose = value; }
  TFolivexerFindPanelDisplayMode DisplayMode() const { return FDisplayMode; }
  void SetDisplayMode(TFolivexerFindPanelDisplayMode value);
  // Milliseconds; below 0 stored as 0, which switches the animation off.
  int32_t AnimationTime() const { return FAnimationTime; }
  void SetAnimationTime(int32_t value);
  const QString& SearchString() const { return FSearchString; }
  void SetSearchString(const QString& value);
  bool CaseSensitive() const { return FSearchOptions.CaseSensitive; }
  void SetCaseSensitive(bool value);
  bool WholeWords() const { return FSearchOptions.WholeWords; }
  void SetWholeWords(bool value);
  bool HighlightSearchResults() const { return FHighlightSearchResults; }
  void SetHighlightSearchResults(bool value);
  // Set by the panel's buttons before each search.
  TPDFDocumentTextSearchDirection SearchDirection() const { return FSearchOptions.Direction; }
  void SetSearchDirection(TPDFDocumentTextSearchDirection value) { FSearchOptions.Direction = value; }
  const TPDFDocumentTextSearchOptions& SearchOptions() const { return FSearchOptions; }
  // The panel's buttons; the close button shows only in fpdmManual.
  bool ShowCloseButton() const { return FShowCloseButton; }
  void SetShowCloseButton(bool value);
  bool ShowPreviousButton() const { return FShowPreviousButton; }
  void SetShowPreviousButton(bool value);
  bool ShowOptionsButton() const { return FShowOptionsButton; }
  void SetShowOptionsButton(bool value);
  bool ShowNextButton() const { return FShowNextButton; }
  void SetShowNextButton(bool value);
  // How often a running highlight search was reset so the next one starts afresh.
  int32_t HighlightSearchResets() const { return FHighlightSearchResets; }
  // Copies the alignment, the animation time, the animation and the button
  // flags (not the display mode, the search options or the search string).
  void Assign(const TFolivexerOptionsFindPanel& source);

 private:
  // The panel's own layout and a repaint of the control.
  void PanelChanged();
  void SearchOptionChanged();

  TFolivexerFindPanelAlignment FAlignment = TFolivexerFindPanelAlignment::fpalTopClient;
  TFolivexerFindPanelAnimation FAnimation = TFolivexerFindPanelAnimation::fpaSlide;
  bool FClearSearchStringOnClose = false;
  TFolivexerFindPanelDisplayMode FDisplayMode = TFolivexerFindPanelDisplayMode::fpdmManual;
  int32_t FAnimationTime = 200;
  QString FSearchString;
  TPDFDocumentTextSearchOptions FSearchOptions;
  bool FHighlightSearchResults = false;
  bool FShowCloseButton = true, FShowPreviousButton = true, FShowOptionsButton = true, FShowNextButton = true;
  int32_t FHighlightSearchResets = 0;
};

// The frozen picture the control shows of itself while it loads.
enum class TFolivexerLockedStateImageAssignedValue { lsiavFont, lsiavColor };
using TFolivexerLockedStateImageAssignedValues = TPDFFlags<TFolivexerLockedStateImageAssignedValue>;
enum class TFolivexerLockedStateImageEffect { lsieNone, lsieLight, lsieDark };

class TFolivexerLockedStateImageOptions : public TFolivexerOptionsPersistent {
 public:
  using TFolivexerOptionsPersistent::TFolivexerOptionsPersistent;
  TFolivexerLockedStateImageAssignedValues AssignedValues() const { return FAssignedValues; }
  void SetAssignedValues(TFolivexerLockedStateImageAssignedValues value) { FAssignedValues = value; }
  // None (an invalid colour) by default; setting one assigns it.
  const QColor& Color() const { return FColor; }
  void SetColor(const QColor& value);
  TFolivexerLockedStateImageEffect Effect() const { return FEffect; }
  void SetEffect(TFolivexerLockedStateImageEffect value) { FEffect = value; }
  // The control's font while none is assigned.
  QFont Font() const;
  void SetFont(const QFont& value);
  bool ShowText() const { return FShowText; }
  void SetShowText(bool value) { FShowText = value; }
  const QString& Text() const { return FText; }
  void SetText(const QString& value) { FText = value; }
  void Assign(const TFolivexerLockedStateImageOptions& source);

 private:
  TFolivexerLockedStateImageAssignedValues FAssignedValues;
  QColor FColor;
  TFolivexerLockedStateImageEffect FEffect = TFolivexerLockedStateImageEffect::lsieNone;
  QFont FFont;
  bool FShowText = false;
  QString FText;
};

// The navigation pane's options: each setter acts on the pane at once.
enum class TFolivexerDefaultBoolean { bFalse, bTrue, bDefault };
enum class TFolivexerBookmarksTextSize { btsSmall, btsMedium, btsLarge };
enum class TFolivexerNavigationPaneActivePage { apNone, apThumbnails, apBookmarks, apAttachments };
enum class TFolivexerNavigationPaneActivePageState { wsMinimized, wsNormal, wsMaximized };
enum class TFolivexerNavigationPanePageKind { Thumbnails, Bookmarks, Attachments };

class TFolivexerOptionsNavigationPane;

// One page's options (thumbnails, bookmarks, attachments).
class TFolivexerNavigationPanePageOptions {
 public:
  TFolivexerNavigationPanePageOptions(TFolivexerOptionsNavigationPane* owner, TFolivexerNavigationPanePageKind kind)
      : FOwner(owner), FKind(kind) {}
  TFolivexerNavigationPanePageOptions(const TFolivexerNavigationPanePageOptions&) = delete;
  TFolivexerNavigationPanePageOptions& operator=(const TFolivexerNavigationPanePageOptions&) = delete;
  virtual ~TFolivexerNavigationPanePageOptions() = default;
  // The user's glyph of the page button (none: the page's own); a change repaints the pane.
  const QImage& Glyph() const { return FGlyph; }
  void SetGlyph(const QImage& value);
  // bDefault: the thumbnails show, bookmarks and attachments when the document has some.
  TFolivexerDefaultBoolean Visible() const { return FVisible; }
  void SetVisible(TFolivexerDefaultBoolean value);
  // Copies Visible.
  void Assign(const TFolivexerNavigationPanePageOptions& source) { SetVisible(source.Visible()); }

 protected:
  // Tells the pane that the page's options changed.
  void Changed();

 private:
  TFolivexerOptionsNavigationPane* FOwner;
  TFolivexerNavigationPanePageKind FKind;
  QImage FGlyph;
  TFolivexerDefaultBoolean FVisible = TFolivexerDefaultBoolean::bDefault;
};

class TFolivexerNavigationPaneBookmarksOptions : public TFolivexerNavigationPanePageOptions {
 public:
  using TFolivexerNavigationPanePageOptions::TFolivexerNavigationPanePageOptions;
  // A bookmark used minimises the pane.
  bool HideAfterUse() const { return FHideAfterUse; }
  void SetHideAfterUse(bool value);
  // The tree's font: the viewer's, 0, 2 or 4 points larger.
  TFolivexerBookmarksTextSize TextSize() const { return FTextSize; }
  void SetTextSize(TFolivexerBookmarksTextSize value);
  // Copies Visible, HideAfterUse and TextSize.
  void Assign(const TFolivexerNavigationPaneBookmarksOptions& source);

 private:
  bool FHideAfterUse = false;
  TFolivexerBookmarksTextSize FTextSize = TFolivexerBookmarksTextSize::btsSmall;
};

class TFolivexerOptionsNavigationPane : public TFolivexerOptionsPersistent {
 public:
  using TFolivexerOptionsPersistent::TFolivexerOptionsPersistent;
  ~TFolivexerOptionsNavigationPane() override;
  // A change lays the viewer out again (the pane shows or goes, the pages' area follows).
  bool Visible() const { return FVisible; }
  void SetVisible(bool value);
  TFolivexerNavigationPanePageOptions& Attachments() { return FAttachments; }
  const TFolivexerNavigationPanePageOptions& Attachments() const { return FAttachments; }
  TFolivexerNavigationPaneBookmarksOptions& Bookmarks() { return FBookmarks; }
  const TFolivexerNavigationPaneBookmarksOptions& Bookmarks() const { return FBookmarks; }
  TFolivexerNavigationPanePageOptions& Thumbnails() { return FThumbnails; }
  const TFolivexerNavigationPanePageOptions& Thumbnails() const { return FThumbnails; }
  TFolivexerNavigationPanePageOptions& Page(TFolivexerNavigationPanePageKind kind);
  // The pane's active page and its state (read from and written to the pane).
  TFolivexerNavigationPaneActivePage ActivePage() const;
  void SetActivePage(TFolivexerNavigationPaneActivePage value);
  TFolivexerNavigationPaneActivePageState ActivePageState() const;
  void SetActivePageState(TFolivexerNavigationPaneActivePageState value);
  // Copies ActivePageState, the three pages' options and Visible.
  void Assign(const TFolivexerOptionsNavigationPane& source);

  // The pane these options drive (set by the pane while it lives).
  TFolivexerNavigationPane* NavigationPane() const { return FPane; }
  void SetNavigationPane(TFolivexerNavigationPane* pane) { FPane = pane; }
  // A page's options changed (its visibility, glyph, bookmarks' behaviour).
  void PageOptionsChanged(TFolivexerNavigationPanePageKind kind, bool visibility);

 private:
  TFolivexerNavigationPane* FPane = nullptr;
  bool FVisible = false;
  TFolivexerNavigationPanePageOptions FAttachments{this, TFolivexerNavigationPanePageKind::Attachments};
  TFolivexerNavigationPaneBookmarksOptions FBookmarks{this, TFolivexerNavigationPanePageKind::Bookmarks};
  TFolivexerNavigationPanePageOptions FThumbnails{this, TFolivexerNavigationPanePageKind::Thumbnails};
  TFolivexerNavigationPaneActivePage FActivePage = TFolivexerNavigationPaneActivePage::apNone;
  TFolivexerNavigationPaneActivePageState FActivePageState = TFolivexerNavigationPaneActivePageState::wsMinimized;
};

// --- The control ---------------------------------------------------------------------

class TPDFCustomViewer : public TPDFDocumentCustomViewer,
                         public IFolivexerControllerHost,
                         public IFolivexerViewStateHost,
                         public IFolivexerInputHost,
                         public IFolivexerDocumentStateHost,
                         public IFolivexerPageGeometry,
                         public IFolivexerDocumentHitTestHost {
  Q_OBJECT

 public:
  // Sender: the document.
  using TDocumentLoadedEvent = std::function<void(TPDFDocument& sender, const TPDFDocumentLoadInfo& info)>;
  // Sender: the control.
  using TNotifyEvent = std::function<void(TPDFCustomViewer& sender)>;
  // Fills `password` and answers true, or answers false to give up.
  using TGetPasswordEvent = std::function<bool(TPDFCustomViewer& sender, QString& password)>;
  using TPreviewPageEvent = std::function<void(TPDFCustomViewer& sender, int32_t pageIndex)>;
  // The key (a Qt key code) may be set to 0: the control does nothing more with it.
  using TKeyEvent = std::function<void(TPDFCustomViewer& sender, int32_t& key, TFolivexerShiftState shift)>;
  // `point` in client coordinates; `handled` true: no menu of the control opens.
  using TContextPopupEvent = std::function<void(TPDFCustomViewer& sender, QPoint point, bool& handled)>;
  // The frozen picture about to be shown while a document loads; `done` true: shown as the handler left it.
  using TPrepareLockedStateImageEvent = std::function<void(TPDFCustomViewer& sender, QImage& image, bool& done)>;
  // Before a URI link is followed; `handled` true: the control does not open it.
  using TFolivexerOnHyperlinkClickEvent = std::function<void(TPDFCustomViewer& sender, const QString& uri, bool& handled)>;
  // Before an attachment is opened or saved; `handled` true: the control does nothing with it.
  using TFolivexerOnAttachmentActionEvent =
      std::function<void(TPDFCustomViewer& sender, TPDFFileAttachment* attachment, bool& handled)>;

  explicit TPDFCustomViewer(QWidget* parent = nullptr);
  ~TPDFCustomViewer() override;

  // --- Document ---
  // The owned document always exists. Callers load into it and clear it, never free it.
  // False while clearing, without a document, or with an empty one.
  bool IsDocumentLoading() const { return FIsDocumentLoading; }
  bool IsDocumentClearing() const { return FIsDocumentClearing; }
  // Loads a PDF file; a failure (unreadable, damaged beyond repair, wrong or
  // no password) leaves the control empty and passes the exception on.
  // Passwords are asked through `getPassword` for this load when given,
  // else through OnGetPassword, else the password dialog.
  void LoadFromFile(const QString& fileName);
  void LoadFromFile(const QString& fileName, const TGetPasswordEvent& getPassword);
  void LoadFromStream(std::istream& stream);
  // Empties the document and the view.
  void Clear() override;
  // The same as Clear.
  void Unload() { Clear(); }
  // How many passwords may be tried (0 = without limit, negative = none asked); 3 by default.
  int32_t PasswordAttemptsLimit() const { return FPasswordAttemptsLimit; }
  // Also the document's, so a load through the document asks as often.
  void SetPasswordAttemptsLimit(int32_t value);
  // While a load reports the document loaded (OnDocumentLoaded): the
  // password that opened it, empty when none was asked. Emptied when the
  // load returns; whoever reads the file again keeps it from there.
  const QString& LoadPassword() const { return FLoadPassword; }
  // The document's bookmarks as a list, read from the catalog on first
  // request while a document is loaded (nullptr when none is); freed when
  // the document is cleared or its outlines change.
  TPDFDocumentOutlineList* GetOutlines();
  // Loads the document's file again (the offer of a page whose file changed
  // or could not be read while it was open): through OnReloadDocument when
  // set, else as the open action loads a file. Nothing without a file.
  void ReloadDocument();
  std::function<void(TPDFCustomViewer& sender, const QString& fileName)> OnReloadDocument;

  // --- Pages ---
  // The selected page, 0 when none is selected.
  int32_t CurrentPageIndex() const;
  // Glides to the page with SmoothScrolling on.
  void SetCurrentPageIndex(int32_t value) { SelectPage(value, SmoothScrolling()); }
  // Selects the page and scrolls it into view (nothing when it is current
  // already); records a scrolling entry.
  void SelectPage(int32_t index, bool animated);
  // Selects the page and scrolls it into view without animation.
  void MakePageVisibleAt(int32_t index);
  // Scrolls the page into view by the least shift; the horizontal position
  // stays. Records a scrolling entry.
  void ScrollPageIntoView(int32_t index, bool animated = false);
  // Sets the scroll position (clamped to the content).
  void ScrollToPoint(TIPoint point, bool animated);
  // Sets the scroll position with the scrolling locked: the current page
  // stays; scroll bars, pictures and screen follow once unlocked.
  void ScrollWithScrollingLocked(int64_t left, int64_t top);
  // A page's rectangle in content coordinates (the scrolled area), empty outside the list.
  QRect PageBounds(int32_t index) const;
  // The rectangle of the content shown (content coordinates).
  QRect VisibleContentRect() const;

  // --- View rotation (the document's pages are not changed; kept by the document state) ---
  TRotationAngle RotationAngle() const;
  void SetRotationAngle(TRotationAngle value);
  void RotateClockwise();
  void RotateCounterclockwise();
  // The rotation `degrees` further counterclockwise, normalised (0, 90, 180, 270).
  static TRotationAngle RotateAngle(TRotationAngle angle, int32_t degrees);

  // --- Hand tool (the document state's): dragging scrolls the view; off after every clear ---
  bool HandTool() const;
  void SetHandTool(bool value);

  // --- Zoom ---
  // Inside the zoom bracket: the renderer waits for the zoom delay and the
  // point under the mouse (else the centre) stays in place.
  void SetZoomFactor(int32_t value) override;
  void SetZoomMode(TPreviewZoomMode value) override;
  bool CanZoomIn() const;
  bool CanZoomOut() const;
  // Device-independent pixels per PDF point of the pages as shown.
  double PixelsPerPoint() const;

  // --- View history ---
  bool CanGoToNextView() const;
  bool CanGoToPrevView() const;
  void GoToNextView();
  void GoToPrevView();
  // The history anew with one entry for the view shown.
  void ClearViewStateHistory();
  const TFolivexerViewStateHistory& ViewStateHistory() const;
  TFolivexerViewStateHistoryController& ViewStateHistoryController() const;

  // --- Controllers and input ---
  TFolivexerController& Controller() const { return *FController; }
  TFolivexerInputRouter& InputRouter() const { return *FInputRouter; }
  TFolivexerDocumentHitTest& HitTest() const { return *FHitTest; }
  // The text or image selection (folivexer_selection.h).
  TFolivexerSelection& Selection() const { return *FSelection; }
  // The root of the document area's cells (its bounds: the document area).
  TFolivexerPagesViewInfo& PagesViewInfo() const { return *FViewInfo; }
  // The document state with the pages' content (nullptr without a document).
  TFolivexerDocumentState* FolivexerDocumentState() const;
  // The in-place editor closes, the selection goes, the focused annotation
  // is forgotten, the page contents are recognised again and the pages'
  // cells are made anew.
  void DropInteractiveState();
  // The live state of the Control key (the keyboard's, not an event's), as of
  // the input events handled so far: asking the X server instead would read a
  // key let go after the event now handled was sent.
  virtual bool IsControlKeyHeld() const;
  // The control or its viewport has the keyboard focus.
  bool HasViewerFocus() const;
  // Gives the control the keyboard focus when it can take it.
  void FocusControl();
  // The cursor from the controller under the mouse again.
  void UpdateCursor();
  // The cursor shown last.
  TFolivexerCursor CurrentCursor() const { return FCurrentCursor; }

  // --- Painting ---
  TFolivexerPainter& Painter() const { return *FPainter; }
  // While LoadFromFile / LoadFromStream run, the control shows a picture of
  // itself taken as the load began (when it was not update-locked then),
  // after OnPrepareLockedStateImage and the locked-state image options.
  const QImage& LockedStateImage() const { return FLockedStateImage; }
  // The parts that follow the scale factor.
  void AddScaleFactorListener(TFolivexerCustomObject* object);
  void RemoveScaleFactorListener(TFolivexerCustomObject* object);
  void NotifyScaleFactorChanged();
  // Hooks of the page drawing for the search highlights and the selection
  // (drawn after the page's picture and its cells' overlays).
  std::function<void(QPainter& painter, int32_t pageIndex)> OnDrawPageHighlights;
  std::function<void(QPainter& painter, int32_t pageIndex)> OnDrawPageSelection;
  // A page whose drawing was given up shows a notice in place of its
  // picture (what happened; for a file that changed or could not be read,
  // the engine's message and a button that loads the file again). The
  // notice as it is laid out now (no text when the page shows none), in
  // client coordinates.
  TFolivexerPageNotice PageNotice(int32_t pageIndex) const;
  // Told when a page starts to show its notice.
  TPreviewPageEvent OnPageNotice;
  // The mouse position in client coordinates (the last mouse event's, else the pointer's).
  TIPoint CurrentMousePosition() const;
  void HideHints() { HideAllHints(); }
  // Shows the find panel when hidden, then searches its text (the panel hidden: nothing).
  void FindNext();

  // --- Links and attachments (folivexer_interactivity.h) ---
  // Raise OnAttachmentOpen, OnHyperlinkClick, OnAttachmentSave: true when
  // the control's own action is to run (no handler, or `handled` left false).
  virtual bool DoAttachmentOpen(TPDFFileAttachment* attachment);
  virtual bool DoHyperlinkClick(const QString& uri);
  virtual bool DoAttachmentSave(TPDFFileAttachment* attachment);
  // The main controller's: the file written to the document's private
  // folder and offered to the open policy; the save dialog, then the file.
  void OpenAttachment(TPDFFileAttachment* attachment);
  void SaveAttachment(TPDFFileAttachment* attachment);

  // --- Find panel and text search (folivexer_find_panel.h, folivexer_text_search.h) ---
  bool CanShowFindPanel() const;
  bool CanHideFindPanel() const;
  void ShowFindPanel();
  void HideFindPanel();
  bool IsFindPanelVisible() const;
  bool CanUseFindPanel() const;
  // The find panel's options: its layout anew (when shown) and a repaint.
  void FindPanelOptionsChanged();
  // fpdmAlways shows the panel while a document is loaded, fpdmNever hides it, fpdmManual keeps it.
  void FindPanelDisplayModeChanged();
  // OptionsFindPanel.SearchString into the panel's edit.
  void FindPanelSearchStringChanged();
  // The text caret's line in viewer coordinates; false when none is drawn.
  bool CaretLine(QPointF& top, QPointF& bottom) const;
  // Not at design time, visible on screen with its window, AnimationTime above 0.
  bool CanAnimateFindPanel() const;
  TFolivexerFindPanel& FindPanel() const { return *FFindPanel; }
  TFolivexerTextSearch& TextSearch() const { return *FTextSearch; }
  TFolivexerHighlights& Highlights() const { return *FHighlights; }
  // Who selects a match (the viewer's selection); nullptr: the viewer keeps the match itself.
  void SetSearchSelection(IFolivexerSearchSelection* selection);
  TFolivexerViewerTextSearchHost& SearchHost() const { return *FSearchHost; }
  // A search began or ended: the panel's buttons follow; a Clear asked for meanwhile runs now.
  void SearchStateChanged();

  // --- Navigation pane (folivexer_navigation_pane_control.h) ---
  // The pane's logic and the widget that shows it at the left of the document area.
  TFolivexerNavigationPane& NavigationPane() const;
  TFolivexerNavigationPaneControl& NavigationPaneControl() const { return *FNavigationPane; }
  // The pane laid out in the client rectangle; the document area gives way
  // (none while the pane is maximised). After a change of OptionsNavigationPane.
  void LayOutNavigationPane();
  // The pane's thumbnail viewer's pre-render custom drawing.
  TCustomDrawPreRenderPageEvent OnCustomDrawPreRenderPageThumbnail() const;
  void SetOnCustomDrawPreRenderPageThumbnail(TCustomDrawPreRenderPageEvent event);

  // --- Predicates of the actions ---
  bool CanProcessInput() const override;
  // A print provider can print the control, a document is loaded and it allows printing.
  bool CanPrint() const;
  // Asks the printing repository to print the control (nothing without a provider).
  void Print();
  // A document is loaded and it allows copying its content.
  bool CanCopy() const;

  // --- Dialogs ---
  // The look of the viewer's dialogs (the control's own unless set); assigning copies it.
  const TFolivexerDialogsLookAndFeel& DialogsLookAndFeel() const { return FDialogsLookAndFeel; }
  void SetDialogsLookAndFeel(const TFolivexerDialogsLookAndFeel& value) { FDialogsLookAndFeel.Assign(value); }
  // Cancel in the password dialog ends the load quietly (EPDFAbortException)
  // instead of failing with the wrong-password message; off by default.
  bool PasswordCancelAborts() const { return FPasswordCancelAborts; }
  void SetPasswordCancelAborts(bool value) { FPasswordCancelAborts = value; }
  // Link annotations take part in the pages' content (the hand cursor, the
  // hint, the jump) although annotations are not otherwise admitted; the
  // check program's choice. Off by default.
  bool AdmitLinks() const override { return FAdmitLinks; }
  void SetAdmitLinks(bool value);

  // --- Option groups ---
  TFolivexerOptionsBehavior& OptionsBehavior() { return FOptionsBehavior; }
  TFolivexerOptionsFindPanel& OptionsFindPanel() { return FOptionsFindPanel; }
  TFolivexerOptionsForm& OptionsForm() { return FOptionsForm; }
  TFolivexerLockedStateImageOptions& OptionsLockedStateImage() { return FOptionsLockedStateImage; }
  TFolivexerOptionsNavigationPane& OptionsNavigationPane() { return FOptionsNavigationPane; }
  const TFolivexerOptionsForm& OptionsForm() const { return FOptionsForm; }
  TFolivexerOptionsSelection& OptionsSelection() { return FOptionsSelection; }
  TFolivexerOptionsView& OptionsView() { return FOptionsView; }
  TFolivexerOptionsZoom& OptionsZoom() { return FOptionsZoom; }
  // An option changed: kind 0 lays the pages out again, kind 2 also the zoom of the zoom mode.
  void OptionsChanged(int32_t kind);
  // The page layout option changed: a calculator of its kind.
  void PageLayoutChanged();

  // --- Actions ---
  // The viewer's actions, bound to this control.
  TFolivexerActions& Actions() const { return *FActions; }
  // Sets every action's enabled and checked state from the control's state
  // (the control calls it after every change of its own).
  void UpdateActions();

  // --- IFolivexerLayoutHost ---
  bool CanCalculatePages() const override { return CanProcessInput(); }
  bool IsZoomChanging() const override { return FZoomProcessCount > 0; }
  // Also while a glide heads for a page: that page becomes current at the glide's end.
  bool IsResizing() const override {
    return FResizeProcessCount > 0 || FScrollingLockCount > 0 || FTargetSelectedPageIndex >= 0;
  }

  // --- IFolivexerControllerHost ---
  bool CanControllersProcessInput() const override;
  bool CanFocusViewer() const override;
  void FocusViewer() override { FocusControl(); }
  TPDFCustomViewer* ControlledViewer() override { return this; }
  void InvalidateClientRect(const TIRect& rect) override { InvalidatePreviewRect(rect); }
  QFont ViewerFont() const override { return font(); }
  // Not being destroyed or loaded, not inside an update bracket (its end lays out again).
  bool CanCalculateViewInfos() const override { return !FIsDestroying && !IsUpdateLocked() && !IsLoading(); }

  // --- IFolivexerViewStateHost ---
  bool CanStoreViewState(TFolivexerViewStateChangeType kind) const override;
  TFolivexerViewState GetCurrentViewState() const override;
  void ApplyViewState(const TFolivexerViewState& state) override;

  // --- IFolivexerInputHost ---
  bool IsDocumentLoaded() const override;
  bool IsSearching() const override;
  bool IsDragging() const override { return false; }
  bool RaiseKeyDown(int32_t& key, TFolivexerShiftState shift) override;
  bool RaiseContextPopup(TIPoint point) override;
  bool PreviewKeyDown(int32_t key, TFolivexerShiftState shift) override;
  void PreviewMouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) override;
  void PreviewMouseMove(TFolivexerShiftState shift, TIPoint point) override;
  void PreviewMouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) override;
  // Also forgets the page a glide was heading to.
  void StopScrollAnimation() override;

  // --- IFolivexerDocumentStateHost ---
  TPDFRecognitionObjects ContentRecognitionObjects() const override;
  bool AllowFormEdit() const override;
  void InteractiveLayerChanged() override;

  // --- IFolivexerPageGeometry ---
  int32_t GeometryPageCount() const override { return PageCount(); }
  TIRect GeometryPageBounds(int32_t pageIndex) const override;
  TIRect GeometryClientBounds() const override { return TIRect::FromQRect(DocumentArea()); }
  TRectF PageToViewerRect(int32_t pageIndex, const TRectF& pageRect) const override;
  TPointF ViewerToPagePoint(int32_t pageIndex, TPointF point) const override;
  TFolivexerDocumentState* GeometryDocumentState() const override { return FolivexerDocumentState(); }
  bool GeometryAllowEdit() const override { return AllowFormEdit(); }
  const TPDFCustomAnnotation* FocusedAnnotation() const override;
  void SetFocusedAnnotation(TPDFCustomAnnotation* annotation) override;

  // --- IFolivexerDocumentHitTestHost ---
  void PrepareCells() override { UpdateViewInfoBounds(); }
  bool IsTextSearchRunning() const override { return IsSearching(); }
  // The shown find panel lies under the point (code 32768).
  bool FindPanelAt(TIPoint point) const override;
  bool CanAddObjectHitCodes() const override { return IsDocumentLoaded() && FLayoutDepth == 0; }
  bool TextPositionAt(const TPDFPagePoint& position) const override;
  bool InsideSelection(const TPDFPagePoint& position) const override;
  bool IsSelectingImage() const override;
  TPointF ToPagePoint(int32_t pageIndex, TIPoint point) const override;

  // --- Events ---
  TDocumentLoadedEvent OnDocumentLoaded;
  TNotifyEvent OnDocumentUnloaded;
  TGetPasswordEvent OnGetPassword;
  TNotifyEvent OnHideFindPanel;
  TNotifyEvent OnShowFindPanel;
  // When assigned, it alone says whether the find panel counts as visible.
  std::function<bool(TPDFCustomViewer& sender)> OnGetFindPanelVisibility;
  // Sender: the document; while a text search enters a page. Never pumps events.
  using TSearchProgressEvent = std::function<void(TPDFDocument& sender, int32_t pageIndex, int32_t percent)>;
  TSearchProgressEvent OnSearchProgress;
  // After each search step: the ranges it found (1; all the document's for
  // the continuous search's first step), the selected match's page (-1 when
  // none), the status; before any message.
  std::function<void(TPDFCustomViewer& sender, int32_t found, int32_t pageIndex, TPDFDocumentTextSearchStatus status)>
      OnSearchStep;
  // Replaces the information box of a search that found nothing (more).
  std::function<void(TPDFCustomViewer& sender, const QString& text)> OnShowSearchMessage;
  // After every change of the highlights.
  TNotifyEvent OnHighlightsChanged;
  TPreviewPageEvent OnSelectedPageChanged;
  // After the selection changed (once per change; also when a clear empties it).
  TNotifyEvent OnSelectionChanged;
  TNotifyEvent OnZoomFactorChanged;
  TNotifyEvent OnZoomModeChanged;
  // After the view rotation changed.
  TNotifyEvent OnRotationAngleChanged;
  // After the view history's entries or current index changed.
  TNotifyEvent OnViewStateHistoryChanged;
  // After the hand tool was switched.
  TNotifyEvent OnHandToolChanged;
  // A key while a document is loaded, before the control's own handling.
  TKeyEvent OnKeyDown;
  TContextPopupEvent OnContextPopup;
  TPrepareLockedStateImageEvent OnPrepareLockedStateImage;
  TFolivexerOnHyperlinkClickEvent OnHyperlinkClick;
  TFolivexerOnAttachmentActionEvent OnAttachmentOpen;
  TFolivexerOnAttachmentActionEvent OnAttachmentSave;

 protected:
  // The password dialog (TFolivexerPasswordDialogForm), or OnGetPassword
  // when assigned. Asked again within one load, the dialog says that the
  // last password was wrong. Cancel gives up: the load fails with the
  // wrong-password message, or ends quietly (EPDFAbortException) under
  // PasswordCancelAborts.
  virtual bool DoGetPassword(QString& password);
  // Raises OnPrepareLockedStateImage; its `done` (false without a handler).
  virtual bool DoPrepareLockedStateImage(QImage& image);

  // TCustomPreview
  std::unique_ptr<TCustomPreviewLayoutCalculator> CreateLayoutCalculator() override;
  // "Page:  N" with the current page, 1-based.
  QString PageNumberHintText() override;
  std::unique_ptr<TPreviewPage> CreatePage() override;
  int32_t GetDefaultMinZoomFactor() const override { return 10; }
  void InitializeDefaults() override;
  // Selecting a page does not scroll: the callers scroll (keeping the horizontal position).
  bool ShouldMakeSelectedPageVisible() const override { return false; }
  TPreviewHitTests GetHitTestAtPoint(TIPoint /*point*/) const override { return {}; }
  void KeySelectPage(int32_t index) override { SelectPage(index, false); }
  void DoGoToFirstPage() override;
  void DoGoToLastPage() override;
  void DoGoToNextPage() override;
  void DoGoToPrevPage() override;
  // Neither is told while a scroll animation runs: its end tells the page it arrived at.
  void DoSelectedPageChanging() override;
  void DoSelectedPageChanged() override;
  void DoZoomFactorChanged() override;
  void DoZoomModeChanged() override;
  void CalculateLayout(bool full) override;
  bool ShowsNoPagesText() const override { return false; }

  // TPDFDocumentCustomViewer
  void DoLayoutChanged() override;
  // The painter takes the new palette before the pages and cells are done again.
  void LookAndFeelChanged() override;
  void DoOutlinesChanged() override;
  void DoAttachmentsChanged() override;
  // The in-place editor follows the scrolled pages.
  void ScrollPositionChanged(int32_t dx, int32_t dy) override;
  // The page current when a glide began; when it ends, its target page becomes current.
  void ScrollAnimationStarted() override;
  void ScrollAnimationFinished() override;
  // A change of the document's content closes an in-place editor without its value.
  void DoDataChanged() override;
  void DoBeforeDocumentClear() override;
  void DoHandToolChanged() override;
  bool CanUpdateRenderQueue() const override;
  // While the size changes: the page of the current history entry (unless it is the first).
  int32_t GetFocusedPageIndex() const override;

  // Painting: the background; the pages clipped to the document area; the
  // text caret; the find panel; the navigation pane.
  void paintEvent(QPaintEvent* event) override;
  // The text caret of the selection: a line of one pixel as tall as its text
  // line, while input is taken, no find panel transition runs, the caret is
  // usable and the find panel's edit has not the focus; never over the panel.
  virtual void DrawCaret(QPainter& painter);
  // Background (selected look only for the selected page while
  // HighlightCurrentPage), picture, cell overlays, highlights, selection.
  void DrawPage(QPainter& painter, int32_t index) override;
  void DrawPageBackground(QPainter& painter, int32_t index) override;
  void DrawPageNotice(QPainter& painter, int32_t index, const TFolivexerRenderFailure& failure) override;
  void PageFailed(int32_t index) override;
  virtual void DrawFindPanel(QPainter& painter);
  virtual void DrawNavigationPane(QPainter& /*painter*/) {}

  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void DocumentLoaded(TPDFDocument& sender, const TPDFDocumentLoadInfo& info);
  void DocumentUnloaded();
  void LoadFrame(const std::function<void()>& load);
  void ForgetLoadPassword();
  void BeginLockedStatePaint();
  void EndLockedStatePaint();
  void RecreatePages();
  // The document area's cells take its bounds.
  void UpdateViewInfoBounds();
  void ViewStateHistoryChanged();
  // The history controller, nullptr while the control is built.
  TFolivexerViewStateHistoryController* HistoryController() const;
  void StoreViewState(TFolivexerViewStateChangeType kind);
  void MousePress(QMouseEvent* event, bool doubleClick);
  // Whether the point is on a page notice's button.
  bool IsOnNoticeButton(QPoint point) const;
  void ApplyCursor(TFolivexerCursor cursor);
  bool IsPageTopVisible(int32_t index) const;
  void ScrollToBottom();
  // Runs a step of page navigation inside an update bracket.
  void NavigationStep(const std::function<void()>& step);
  // With smooth scrolling: page navigation glides (no bracket; the glide's
  // end records the view) and goes on from the page a glide heads to.
  bool GlidesPages() const;
  void GlideStep(TPreviewPageStep step);
  // The glide's target, else the current page.
  int32_t NavigationPageIndex() const;
  // Heads for the page while `scroll` starts (or turns) a glide; when none
  // runs after it the page is current at once.
  void GlideToPage(int32_t index, const std::function<void()>& scroll);

  std::vector<TFolivexerCustomObject*> FScaleFactorListeners;
  std::unique_ptr<TFolivexerPainter> FPainter;
  std::unique_ptr<TFolivexerActions> FActions;
  // In this order: the cells leave the controller and the hit test when they go.
  std::unique_ptr<TFolivexerDocumentHitTest> FHitTest;
  std::unique_ptr<TFolivexerController> FController;
  std::unique_ptr<TFolivexerPagesViewInfo> FViewInfo;
  std::unique_ptr<TFolivexerInputRouter> FInputRouter;
  std::unique_ptr<TFolivexerViewerTextSearchHost> FSearchHost;
  std::unique_ptr<TFolivexerTextSearch> FTextSearch;
  std::unique_ptr<TFolivexerHighlights> FHighlights;
  std::unique_ptr<TFolivexerFindPanel> FFindPanel;
  std::unique_ptr<TFolivexerNavigationPaneControl> FNavigationPane;
  // Clear was asked for while a search ran: it runs once the search stopped.
  bool FClearAfterSearch = false;
  std::unique_ptr<TFolivexerSelection> FSelection;
  TFolivexerOptionsBehavior FOptionsBehavior{this};
  TFolivexerOptionsFindPanel FOptionsFindPanel{this};
  TFolivexerOptionsForm FOptionsForm{this};
  TFolivexerLockedStateImageOptions FOptionsLockedStateImage{this};
  TFolivexerOptionsNavigationPane FOptionsNavigationPane{this};
  TFolivexerOptionsSelection FOptionsSelection{this};
  TFolivexerOptionsView FOptionsView{this};
  TFolivexerOptionsZoom FOptionsZoom{this};

  TGetPasswordEvent FLoadPasswordEvent;
  QString FLoadPassword;
  int32_t FPasswordPrompts = 0;
  int32_t FPasswordAttemptsLimit = 3;
  int32_t FZoomProcessCount = 0;
  int32_t FScrollingLockCount = 0;
  int32_t FBoundsChangeProcessCount = 0;
  // The page an animated scroll heads to; -1 when none.
  int32_t FTargetSelectedPageIndex = -1;
  int32_t FStartSelectedPageIndex = -1;
  // Layouts under way: a zoom they change is recorded once they are done.
  int32_t FLayoutDepth = 0;
  bool FZoomEntryPending = false;
  bool FFindPanelBuilt = false;
  TFolivexerCursor FCurrentCursor = TFolivexerCursor::crDefault;
  // The left button went down on a page notice's button.
  bool FNoticeButtonPressed = false;
  QImage FLockedStateImage;
  bool FIsDocumentLoading = false;
  bool FIsDocumentClearing = false;
  std::unique_ptr<TPDFDocumentOutlineList> FOutlines;
  TFolivexerDialogsLookAndFeel FDialogsLookAndFeel;
  bool FPasswordCancelAborts = false;
  bool FAdmitLinks = false;
};

// The component a form places; it only publishes what the class above offers.
class TFolivexer : public TPDFCustomViewer {
  Q_OBJECT

 public:
  using TPDFCustomViewer::TPDFCustomViewer;
};

}  // namespace pdf

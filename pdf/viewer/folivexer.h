#pragma once
// The PDF viewer control: a scrolling, zooming column of the pages of one
// document that the control owns for its whole life. Pages are drawn by
// the engine's renderer on a background thread (visible pages first),
// shown as placeholders until their picture arrives. The control offers
// its commands as actions (folivexer_actions.h) that a form puts on its
// bars.
//
// Loading and clearing go through the owned document: the application may
// call Document()->LoadFromFile / Clear directly, or the control's own
// LoadFromFile / Clear. OnDocumentLoaded fires from inside the load, on the
// calling thread, after the view was reset (rotation none, first page);
// OnDocumentUnloaded fires after every emptying of the document that
// reaches the control outside an update bracket (Clear, and the emptying a
// document load performs before reading).
//
// Everything here runs on the main thread; only page pictures are made on
// the renderer's thread (folivexer_renderer.h).

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_document.h"

#include <QAbstractScrollArea>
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

class QTimer;

namespace pdf {

class TFolivexerActions;
class TFolivexerRenderer;
class TPDFCustomViewer;
class TPDFPage;
struct TFolivexerRenderRequest;

using TRotationAngle = TPDFRotationAngle;

enum class TPreviewZoomMode { pzmNone, pzmPageWidth, pzmPages };
enum class TFolivexerPageLayout { plDefault, plSinglePageContinuous };
enum class TFolivexerFindPanelDisplayMode { fpdmManual, fpdmAlways, fpdmNever };

// The document class of the control: it tells the control before it empties
// itself, so that no page picture is being drawn from pages that go.
class TFolivexerDocument : public TPDFDocument {
 public:
  TFolivexerDocument() = default;
  std::function<void()> OnBeforeClear;

 protected:
  void BeforeClear() override;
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
  // Milliseconds a zoom waits before pages are drawn again (50..1000).
  int32_t RenderContentDelay() const { return FRenderContentDelay; }
  void SetRenderContentDelay(int32_t value);
  bool ShowHints() const { return FShowHints; }
  void SetShowHints(bool value);

 private:
  int32_t FRenderContentDelay = 100;
  bool FShowHints = true;
};

class TFolivexerOptionsView : public TFolivexerOptionsPersistent {
 public:
  using TFolivexerOptionsPersistent::TFolivexerOptionsPersistent;
  bool HighlightCurrentPage() const { return FHighlightCurrentPage; }
  void SetHighlightCurrentPage(bool value);
  // Pages stand in one centred column in both layouts so far.
  TFolivexerPageLayout PageLayout() const { return FPageLayout; }
  void SetPageLayout(TFolivexerPageLayout value);

 private:
  bool FHighlightCurrentPage = true;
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

 private:
  bool FAnnotations = true;
  bool FImages = true;
  bool FText = true;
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
};

// The find panel itself is not built yet: the options are kept, the panel is never shown.
class TFolivexerOptionsFindPanel : public TFolivexerOptionsPersistent {
 public:
  using TFolivexerOptionsPersistent::TFolivexerOptionsPersistent;
  bool ClearSearchStringOnClose() const { return FClearSearchStringOnClose; }
  void SetClearSearchStringOnClose(bool value) { FClearSearchStringOnClose = value; }
  TFolivexerFindPanelDisplayMode DisplayMode() const { return FDisplayMode; }
  void SetDisplayMode(TFolivexerFindPanelDisplayMode value);
  int32_t AnimationTime() const { return FAnimationTime; }
  void SetAnimationTime(int32_t value) { FAnimationTime = value < 0 ? 0 : value; }
  const QString& SearchString() const { return FSearchString; }
  void SetSearchString(const QString& value) { FSearchString = value; }

 private:
  bool FClearSearchStringOnClose = false;
  TFolivexerFindPanelDisplayMode FDisplayMode = TFolivexerFindPanelDisplayMode::fpdmManual;
  int32_t FAnimationTime = 200;
  QString FSearchString;
};

// --- The control ---------------------------------------------------------------------

class TPDFCustomViewer : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // Sender: the document.
  using TDocumentLoadedEvent = std::function<void(TPDFDocument& sender, const TPDFDocumentLoadInfo& info)>;
  // Sender: the control.
  using TNotifyEvent = std::function<void(TPDFCustomViewer& sender)>;
  // Fills `password` and answers true, or answers false to give up.
  using TGetPasswordEvent = std::function<bool(TPDFCustomViewer& sender, QString& password)>;
  using TPreviewPageEvent = std::function<void(TPDFCustomViewer& sender, int32_t pageIndex)>;

  explicit TPDFCustomViewer(QWidget* parent = nullptr);
  ~TPDFCustomViewer() override;

  // --- Document ---
  // The owned document; it always exists. Callers load into it and clear it, never free it.
  TPDFDocument* Document() const;
  // False while clearing, without a document, or with an empty one.
  bool IsDocumentLoaded() const;
  bool IsDocumentLoading() const { return FIsDocumentLoading; }
  // Loads a PDF file; a failure (unreadable, damaged beyond repair, wrong or
  // no password) leaves the control empty and passes the exception on.
  // Passwords are asked through `getPassword` for this load when given,
  // else through OnGetPassword, else the password dialog.
  void LoadFromFile(const QString& fileName);
  void LoadFromFile(const QString& fileName, const TGetPasswordEvent& getPassword);
  void LoadFromStream(std::istream& stream);
  // Empties the document and the view.
  void Clear();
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

  // --- Pages ---
  int32_t PageCount() const;
  // The selected page, 0 when none is selected.
  int32_t CurrentPageIndex() const;
  void SetCurrentPageIndex(int32_t value) { SelectPage(value, false); }
  void SelectPage(int32_t index, bool animated);
  // Selects the page and scrolls its top into view.
  void MakePageVisibleAt(int32_t index);
  void GoToFirstPage();
  void GoToLastPage();
  void GoToNextPage();
  void GoToPrevPage();
  // A page's rectangle in content coordinates (the scrolled area), empty outside the list.
  QRect PageBounds(int32_t index) const;
  // The rectangle of the content shown (content coordinates).
  QRect VisibleContentRect() const;

  // --- View rotation (the document's pages are not changed) ---
  TRotationAngle RotationAngle() const { return FRotationAngle; }
  void SetRotationAngle(TRotationAngle value);
  void RotateClockwise();
  void RotateCounterclockwise();

  // --- Zoom ---
  // Percent; the integer factor is this value truncated.
  double ZoomFactorF() const { return FZoomFactorF; }
  int32_t ZoomFactor() const { return int32_t(FZoomFactorF); }
  void SetZoomFactor(double value);
  TPreviewZoomMode ZoomMode() const { return FZoomMode; }
  void SetZoomMode(TPreviewZoomMode value);
  int32_t MaxZoomFactor() const { return FMaxZoomFactor; }
  void SetMaxZoomFactor(int32_t value);
  int32_t MinZoomFactor() const { return FMinZoomFactor; }
  void SetMinZoomFactor(int32_t value);
  int32_t ZoomStep() const { return FZoomStep; }
  void SetZoomStep(int32_t value) { FZoomStep = value; }
  void ZoomIn();
  void ZoomOut();
  bool CanZoomIn() const;
  bool CanZoomOut() const;
  // Device pixels per PDF point of the pages as shown (zoom and screen factor).
  double ScaleFactor() const;

  // --- View history (not kept yet: nothing to go back or forth to) ---
  bool CanGoToNextView() const { return false; }
  bool CanGoToPrevView() const { return false; }
  void GoToNextView() {}
  void GoToPrevView() {}
  void ClearViewStateHistory() {}

  // --- Find panel (not built yet: never shown) ---
  bool CanShowFindPanel() const;
  bool CanHideFindPanel() const;
  void ShowFindPanel();
  void HideFindPanel();
  bool IsFindPanelVisible() const { return false; }
  bool CanUseFindPanel() const;

  // --- Predicates of the actions ---
  bool CanProcessInput() const;
  bool CanPrint() const { return false; }
  void Print() {}

  // --- Update brackets: no layout, no painting inside ---
  void BeginUpdate();
  void EndUpdate();
  void CancelUpdate();
  bool IsUpdateLocked() const { return FUpdateCount > 0; }

  // --- Option groups ---
  TFolivexerOptionsBehavior& OptionsBehavior() { return FOptionsBehavior; }
  TFolivexerOptionsFindPanel& OptionsFindPanel() { return FOptionsFindPanel; }
  TFolivexerOptionsSelection& OptionsSelection() { return FOptionsSelection; }
  TFolivexerOptionsView& OptionsView() { return FOptionsView; }
  TFolivexerOptionsZoom& OptionsZoom() { return FOptionsZoom; }

  // --- Actions and rendering ---
  // The viewer's actions, bound to this control.
  TFolivexerActions& Actions() const { return *FActions; }
  // Sets every action's enabled and checked state from the control's state
  // (the control calls it after every change of its own).
  void UpdateActions();
  TFolivexerRenderer& Renderer() const { return *FRenderer; }
  // Asks for the pictures of the pages shown (visible first, then one page either side).
  void UpdateRenderQueue();
  // Pictures are still being asked for or drawn.
  bool RenderPending() const;
  // The picture drawn for the page as it is shown now; null while it is not drawn (yet).
  QImage PageImage(int32_t index) const;

  // Lays the pages out again (kind 2 recomputes the zoom factor of the zoom mode).
  void LayoutChanged(int32_t kind = 2);

  // --- Events ---
  TDocumentLoadedEvent OnDocumentLoaded;
  TNotifyEvent OnDocumentUnloaded;
  TGetPasswordEvent OnGetPassword;
  TNotifyEvent OnHideFindPanel;
  TNotifyEvent OnShowFindPanel;
  TPreviewPageEvent OnSelectedPageChanged;
  TNotifyEvent OnZoomFactorChanged;

 protected:
  // The password dialog, or OnGetPassword when assigned. Asked again
  // within one load, the dialog says that the last password was wrong;
  // Cancel in the dialog ends the load silently (EPDFAbortException).
  virtual bool DoGetPassword(QString& password);

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  class TDocumentListener;
  struct TViewerPage {
    TPDFPage* Page = nullptr;
    TPDFPointD SizeInPoints;  // as the page shows itself, before the view rotation
    QRect Bounds;             // content coordinates
  };

  void DocumentLoaded(TPDFDocument& sender, const TPDFDocumentLoadInfo& info);
  void DocumentUnloaded();
  void DocumentBeforeClear();
  void DocumentLayoutChanged();
  void LoadFrame(const std::function<void()>& load);
  void ForgetLoadPassword();
  void RecreatePages();
  void CalculateLayout(int32_t kind);
  void PositionPages(int32_t areaWidth);
  QSize PageSizeInPixels(int32_t index, double zoomFactor) const;
  double PageWidthZoomFactor(int32_t areaWidth) const;
  double PagesZoomFactor(int32_t areaWidth, int32_t areaHeight) const;
  double ClampZoomFactor(double value) const;
  void ApplyZoomFactor(double value);
  void SetSelPageIndex(int32_t index);
  void UpdateSelectedPageFromScrolling();
  void ScrollTo(int32_t left, int32_t top);
  void ScrollPageIntoView(int32_t index);
  bool IsPageTopVisible(int32_t index) const;
  void ScheduleRender(int32_t delayMs);
  TFolivexerRenderRequest RenderRequest(int32_t index) const;
  QPoint ScrollPosition() const;

  std::unique_ptr<TFolivexerDocument> FDocument;
  std::unique_ptr<TDocumentListener> FListener;
  std::unique_ptr<TFolivexerRenderer> FRenderer;
  std::unique_ptr<TFolivexerActions> FActions;
  TFolivexerOptionsBehavior FOptionsBehavior{this};
  TFolivexerOptionsFindPanel FOptionsFindPanel{this};
  TFolivexerOptionsSelection FOptionsSelection{this};
  TFolivexerOptionsView FOptionsView{this};
  TFolivexerOptionsZoom FOptionsZoom{this};
  QTimer* FRenderTimer = nullptr;

  std::vector<TViewerPage> FPages;
  QSize FContentSize;
  TGetPasswordEvent FLoadPasswordEvent;
  QString FLoadPassword;
  int32_t FPasswordPrompts = 0;
  int32_t FPasswordAttemptsLimit = 3;
  int32_t FSelPageIndex = -1;
  TRotationAngle FRotationAngle = TRotationAngle::ra0;
  double FZoomFactorF = 100;
  TPreviewZoomMode FZoomMode = TPreviewZoomMode::pzmNone;
  int32_t FMaxZoomFactor = 500;
  int32_t FMinZoomFactor = 10;
  int32_t FZoomStep = 10;
  // The zoom factor and scroll position before a zoom change being laid out.
  double FZoomAnchorPrevious = 0;
  QPoint FZoomAnchorScroll;
  bool FZoomChanged = false;
  int32_t FUpdateCount = 0;
  int32_t FLayoutLockCount = 0;
  int32_t FScrollingLockCount = 0;
  int32_t FPendingLayoutKind = -1;
  bool FScrollToOriginPending = false;
  bool FFindPanelBuilt = false;
  bool FIsDocumentLoading = false;
  bool FIsDocumentClearing = false;
  bool FIsDestroying = false;
};

// The component a form places; it only publishes what the class above offers.
class TFolivexer : public TPDFCustomViewer {
  Q_OBJECT

 public:
  using TPDFCustomViewer::TPDFCustomViewer;
};

}  // namespace pdf

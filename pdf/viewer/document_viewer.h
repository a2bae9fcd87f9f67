#pragma once
// The document viewer base: the page preview (preview.h) on a scrolling
// widget, bound to a PDF document it owns. It hears the document's changes,
// drives the page renderer (folivexer_renderer.h) for the pages in view and
// one row either side, and holds re-rendering back while the user zooms:
// the pictures are drawn again once no zoom step came for the render delay
// (50..1000 ms), so a burst of steps renders once.
//
// Rendering runs on the renderer's own thread when rendering in the
// background is on and the machine has more than one processor; otherwise
// pages are drawn on the GUI thread while they are painted, through the
// preview's pool of page pictures.
//
// The scroll bars show the preview's scroll position; the layout settles
// which of them are needed (auto-hidden) before the zoom of a zoom mode is
// taken. Everything here runs on the main thread.

#include "pdf/document/pdf_document.h"
#include "pdf/viewer/document_state.h"
#include "pdf/viewer/preview.h"
#include "pdf/viewer/preview_layout.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QTimer;
class QVariantAnimation;

namespace pdf {

class TFolivexerRenderer;
class TPDFDocumentCustomViewer;
struct TFolivexerRenderFailure;
struct TFolivexerRenderRequest;

// The viewer's document: it makes the viewer's document state and tells the
// viewer before it empties itself, so that no page picture is being drawn
// from pages that go.
class TFolivexerCustomDocument : public TPDFDocument {
 public:
  TFolivexerCustomDocument() = default;
  TPDFDocumentCustomViewer* Viewer() const { return FViewer; }
  void SetViewer(TPDFDocumentCustomViewer* viewer);
  std::function<void()> OnBeforeClear;
  // Others that draw the document's pages on a thread of their own (a
  // thumbnail viewer over this document) register a stop that cancels and
  // waits: it is called with `clearing` true before the document empties
  // itself (the pages go: let go of them), and with false by
  // StopPageReaders, which also stops the viewer's renderer, before a
  // change of the pages (their rotation).
  void AddPageReader(const void* owner, std::function<void(bool clearing)> stop);
  void RemovePageReader(const void* owner);
  void StopPageReaders();

 protected:
  TPDFRef<TPDFDocumentState> CreateDocumentState() override;
  void BeforeClear() override;

 private:
  TPDFDocumentCustomViewer* FViewer = nullptr;
  std::vector<std::pair<const void*, std::function<void(bool)>>> FPageReaders;
};

// A preview page bound to the document page it shows.
class TPDFDocumentCustomViewerPage : public TPreviewPage {
 public:
  using TPreviewPage::TPreviewPage;
  TPDFPage* DocumentPage() const { return FDocumentPage; }
  void SetDocumentPage(TPDFPage* value);
  // While not 0 the page's interactive layer is not drawn over its picture
  // (1 from creation until its first picture arrives from the background).
  int32_t InteractiveLayerDrawingLockCount() const { return FInteractiveLayerDrawingLockCount; }
  void SetInteractiveLayerDrawingLockCount(int32_t value) { FInteractiveLayerDrawingLockCount = value; }
  // Counts changes of the page's content: a picture drawn before a change
  // does not answer for the page after it.
  uint32_t ContentGeneration() const { return FContentGeneration; }
  void ContentChanged() { ++FContentGeneration; }

 protected:
  // The page got another document page.
  virtual void DocumentPageChanged() {}

 private:
  TPDFPage* FDocumentPage = nullptr;
  int32_t FInteractiveLayerDrawingLockCount = 1;
  uint32_t FContentGeneration = 0;
};

// What a handler of the pre-render drawing gets for a page without its picture.
struct TPDFPreRenderPageInfo {
  QRect Bounds;
  int32_t PageIndex = -1;
  float Scale = 0;
  const QImage* Thumbnail = nullptr;  // an older picture of the page, or none
};

class TPDFDocumentCustomViewer : public QAbstractScrollArea, public TCustomPreview, public IFolivexerLayoutHost {
  Q_OBJECT

 public:
  // Answers true when it drew the page itself.
  using TCustomDrawPreRenderPageEvent =
      std::function<bool(TPDFDocumentCustomViewer& sender, QPainter& painter, const TPDFPreRenderPageInfo& info)>;

  explicit TPDFDocumentCustomViewer(QWidget* parent = nullptr);
  ~TPDFDocumentCustomViewer() override;

  TFolivexerCustomDocument* Document() const { return FDocument.get(); }
  // The document whose pages are shown: the owned one (a viewer over
  // another's document answers that one).
  virtual TPDFDocument* ViewedDocument() const { return FDocument.get(); }
  bool IsDestroyingViewer() const { return FIsDestroying; }
  // The document state's hand tool changed.
  void HandToolChanged() { DoHandToolChanged(); }
  TFolivexerCustomDocumentState* DocumentState() const;
  // The document's page list (nullptr without one).
  TPDFPageList* GetPageList() const;
  TPDFDocumentCustomViewerPage& ViewerPage(int32_t index) const;
  // The page's picture has arrived (its interactive layer unlocked) and is not empty.
  bool PageHasRenderedContent(int32_t index) const;
  bool Modified() const { return FModified; }

  // --- Rendering ---
  TFolivexerRenderer& Renderer() const { return *FRenderer; }
  bool RenderContentInBackground() const { return FRenderContentInBackground; }
  // Background rendering needs more than one processor (see SetProcessorCountForTests).
  void SetRenderContentInBackground(bool value);
  int32_t RenderContentDelay() const { return FRenderContentDelay; }
  // Stored clamped to 50..1000 ms.
  void SetRenderContentDelay(int32_t value);
  void BeginDocumentZooming();
  void EndDocumentZooming();
  bool IsDocumentZoomingDelayed() const { return FIsDocumentZooming && FRenderContentDelay > 0; }
  // The renderer is told the pages wanted now: those in view, then the rows
  // either side and the document's first and last rows. Pictures it holds
  // for the same key stay, so an unchanged view asks for nothing new.
  void UpdateRenderQueue();
  // Pictures are still being asked for or drawn (or the zoom delay runs).
  bool RenderPending() const;
  // Scrolling a page into view glides there (a short animation of the scroll
  // position) instead of jumping; off by default.
  bool SmoothScrolling() const { return FSmoothScrolling; }
  void SetSmoothScrolling(bool value);
  // Milliseconds of one animated scroll.
  static constexpr int32_t ScrollAnimationTime = 150;
  // The running scroll animation (nullptr when none runs).
  QVariantAnimation* ScrollAnimation() const;
  // The picture drawn for the page as it is shown now; null while it is not drawn (yet).
  QImage PageImage(int32_t index) const;
  // The render factor of a page (the integer zoom factor / 100).
  virtual float GetRenderFactor(int32_t pageIndex) const;
  // The processor count the renderer choice sees (0: the machine's); for tests.
  static void SetProcessorCountForTests(int32_t count);
  static int32_t ProcessorCount();

  // --- Geometry ---
  // The client rectangle less what the navigation pane takes: where pages are drawn.
  virtual QRect DocumentArea() const;
  bool IsPageVisible(int32_t index) const;
  bool IsPageOutOfView(int32_t index) const { return !IsPageVisible(index); }
  // The rectangle lies within the client rectangle (within 0.001).
  bool IsRectInClient(const TRectF& rect) const;
  // Among the pages whose rectangle lies wholly in the client, the one
  // nearest to the point (ties: the lower index); -1 when none.
  int32_t GetNearestPageIndex(TPointF point, const std::vector<TRectF>* pageRects) const;
  // Runs the action with the selection's resync held back until its end.
  void LockResyncSelPageIndex(const std::function<void()>& action);
  void ResyncSelPageIndex() override;
  virtual int32_t GetFocusedPageIndex() const { return SelPageIndex(); }

  // --- TCustomPreview ---
  TIRect ClientBounds() const override;
  bool HandleAllocated() const override { return true; }
  void CalculateLayout(bool full) override;

  // --- IFolivexerLayoutHost ---
  bool CanCalculatePages() const override { return true; }
  bool IsZoomChanging() const override { return false; }
  bool IsResizing() const override { return FResizeProcessCount > 0; }
  std::optional<TIPoint> ZoomAnchorMousePosition() const override;
  void ContentScrolled(int32_t dx, int32_t dy) override;

  TCustomDrawPreRenderPageEvent OnCustomDrawPreRenderPage;

 protected:
  // The outermost constructor calls it (virtual calls reach it from there).
  void InitializeDocumentViewer(std::unique_ptr<TFolivexerCustomDocument> document);
  // Frees the renderer and the timer (the outermost destructor calls it first).
  void DestroySubObjects();

  // Document changes.
  virtual void DoAttachmentsChanged() {}
  virtual void DoOutlinesChanged() {}
  virtual void DoDataChanged();
  virtual void DoInteractiveLayerChanged() { DoDataChanged(); }
  virtual void DoLayoutChanged() {}
  virtual void DoBeforeDocumentClear() {}
  virtual void DoHandToolChanged() {}
  virtual bool CanUpdateRenderQueue() const;
  virtual void Clear();
  // A new renderer of the kind the settings ask for (the old one first cancels and waits).
  void RecreateRenderer();
  // The request for the page's picture as shown now.
  virtual TFolivexerRenderRequest RenderRequest(int32_t index, bool prefetch) const;
  // Rows before and after those in view whose pages are drawn ahead.
  virtual int32_t GetPrefetchRowCount() const { return 1; }
  // A page waiting for its picture shows no interactive layer meanwhile.
  virtual bool LockInteractiveLayerWhileRendering() const { return true; }
  // Background rendering also on one processor.
  virtual bool AlwaysRenderInBackground() const { return false; }
  // The look and feel changed (palette or style): the pictures go first,
  // then the layout and every page are done again.
  virtual void LookAndFeelChanged();

  // TCustomPreview
  std::unique_ptr<TPreviewPage> CreatePage() override;
  std::unique_ptr<TPreviewPageSizeOptions> CreatePageSizeOptions(TPreviewPageSizeOptions* master) override;
  void UpdateMarginsFromPageSize() override {}
  void UpdateMarginValues() override {}
  void InvalidatePreview() override;
  void InvalidatePreviewRect(const TIRect& rect) override;
  void ScrollPositionChanged(int32_t dx, int32_t dy) override;
  bool IsScrollAnimationEnabled() const override;
  bool AnimateScrollTo(int32_t left, int32_t top) override;
  void StopScrollAnimation() override;
  // A running animation ends at this horizontal position.
  void KeepScrollAnimationLeft(int32_t left);
  virtual void ScrollAnimationStarted() {}
  // The animation reached its end (not when it was stopped).
  virtual void ScrollAnimationFinished() {}
  void LayoutCalculated() override;
  void ShowPageNumberHint(const QString& text) override;
  void HidePageNumberHint() override;
  void StartMarginHintTimer(bool show, int32_t ms) override;
  void StopMarginHintTimer(bool show) override;
  void ShowMarginHint(const QString& text, TIPoint point, const TPreviewPageMargin& margin) override;
  void HideMarginHint() override;
  bool IsParentFormActive() const override;

 public:
  // The margin hint's window and timers (nullptr until first used).
  QLabel* MarginHintWindow() const { return FMarginHint; }
  QTimer* MarginHintTimer(bool show) const { return show ? FMarginHintShowTimer : FMarginHintHideTimer; }

 protected:

  // Painting: the background, then each page in view.
  virtual void DrawBackground(QPainter& painter, const QRect& rect);
  // The page's background (a frame by default), then its picture.
  virtual void DrawPage(QPainter& painter, int32_t index);
  virtual void DrawPageBackground(QPainter& painter, int32_t index);
  // A page the renderer gave up (its drawing failed again, or its file is
  // damaged) in place of its picture: white here.
  virtual void DrawPageNotice(QPainter& painter, int32_t index, const TFolivexerRenderFailure& failure);
  // Told when the renderer gives a page up (before the page is painted again).
  virtual void PageFailed(int32_t /*index*/) {}
  // Without pages: the no-pages text, centred.
  virtual void DrawNoPages(QPainter& painter);
  // The selected page's margin lines (when margins are shown).
  virtual void DrawMargins(QPainter& painter);
  // Every page whose site meets the area.
  void DrawPages(QPainter& painter, const QRect& area);
  virtual bool ShowsNoPagesText() const { return true; }

  void paintEvent(QPaintEvent* event) override;
  // A change of palette or style refreshes the look and feel.
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The first show ends the setting up: Loaded.
  void showEvent(QShowEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  // Hides the hints (the margin hint, the page-number hint).
  void focusOutEvent(QFocusEvent* event) override;

  // The preview key of a key event (pkOther when it has none).
  static TPreviewKey PreviewKeyOf(const QKeyEvent& event);
  static TPreviewShift PreviewShiftOf(Qt::KeyboardModifiers modifiers);
  static TPreviewMouseButton PreviewButtonOf(Qt::MouseButton button);
  static TIPoint PointOf(const QPointF& point);
  // The position the zoom anchor takes (the last mouse event's); none after the mouse left.
  void SetLastMousePosition(std::optional<QPoint> position) { FMousePosition = position; }
  const std::optional<QPoint>& LastMousePosition() const { return FMousePosition; }
  static TPreviewKey PreviewKeyOf(int key, bool keypad);

  int32_t FResizeProcessCount = 0;
  std::unique_ptr<TFolivexerCustomDocument> FDocument;

 private:
  class TDocumentListener;
  void DocumentChanged(TPDFDocumentChanges changes);
  void SyncScrollBars();
  // Lays out with the scroll bars each layout needs, then shows those.
  void SettleScrollBars(bool full);
  void UpdateCursor(QPoint position);

  std::unique_ptr<TDocumentListener> FListener;
  std::unique_ptr<TFolivexerRenderer> FRenderer;
  QTimer* FRenderContentTimer = nullptr;
  QVariantAnimation* FScrollAnimation = nullptr;
  bool FSmoothScrolling = false;
  QLabel* FPageNumberHint = nullptr;
  QLabel* FMarginHint = nullptr;
  QTimer* FMarginHintShowTimer = nullptr;
  QTimer* FMarginHintHideTimer = nullptr;
  QPoint FMarginHintFirstPos;
  bool FRenderContentInBackground = true;
  int32_t FRenderContentDelay = 100;
  bool FIsDocumentZooming = false;
  bool FModified = false;
  int32_t FResyncSelPageIndexLockCount = 0;
  bool FNeedResyncSelPageIndex = false;
  int32_t FSyncingScrollBars = 0;
  int32_t FLayoutLoop = 0;
  std::optional<TISize> FTrialClientSize;
  std::optional<QPoint> FMousePosition;
  bool FSubObjectsDestroyed = false;
  bool FLoadedCalled = false;
};

}  // namespace pdf

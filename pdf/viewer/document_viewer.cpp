/*
 * Puts the page preview into a Qt scroll area: Qt events become preview calls, layout settles the
 * scroll bars, and page pictures come from a renderer that can work in the background. Layout,
 * scrolling and data changes lead to UpdateRenderQueue, which gives the renderer a fresh list of
 * requests; a finished picture repaints the viewport, and DrawPage looks it up with an equal
 * request. Zooming stops the renderer until a single-shot timer ends the pause. Counters such as
 * FLayoutLoop and FSyncingScrollBars break the loops between layout, bars and scrolling, and
 * FIsDestroying silences callbacks once DestroySubObjects has begun.
 */
#include "pdf/viewer/document_viewer.h"

#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/image/image_work_thread.h"
#include "pdf/render/pdf_rendering_interpreter.h"
#include "pdf/viewer/folivexer_renderer.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <atomic>
#include <cmath>
#include <limits>

namespace pdf {

namespace {

// Zero or less means no override, and ProcessorCount then asks Qt.
std::atomic<int32_t> GProcessorCountForTests{0};

}  // namespace

// Buttons other than right and middle count as left, so a back or forward button acts as a left
// click.
TPreviewMouseButton TPDFDocumentCustomViewer::PreviewButtonOf(Qt::MouseButton button) {
  switch (button) {
    case Qt::RightButton: return TPreviewMouseButton::mbRight;
    case Qt::MiddleButton: return TPreviewMouseButton::mbMiddle;
    default: return TPreviewMouseButton::mbLeft;
  }
}

TIPoint TPDFDocumentCustomViewer::PointOf(const QPointF& p) {
  // The clamp comes first because llround has no defined result for values beyond its own range;
  // 2e9 still fits an int32_t. Halves round away from zero: 10.5 gives 11 and -10.5 gives -11.
  return {SaturateInt32(std::llround(std::clamp(p.x(), -2e9, 2e9))),
          SaturateInt32(std::llround(std::clamp(p.y(), -2e9, 2e9)))};
}

// --- Document and pages --------------------------------------------------------------

void TFolivexerCustomDocument::SetViewer(TPDFDocumentCustomViewer* viewer) {
  // The field is set even when there is no state of this class yet: CreateDocumentState passes
  // FViewer on to a state made later.
  FViewer = viewer;
  if (auto* state = dynamic_cast<TFolivexerCustomDocumentState*>(State())) state->SetViewer(viewer);
}

TPDFRef<TPDFDocumentState> TFolivexerCustomDocument::CreateDocumentState() {
  return TFolivexerCustomDocumentState::Create(this, FViewer);
}

void TFolivexerCustomDocument::BeforeClear() {
  // Walks a copy, because a reader may remove itself or another while it stops, which would
  // invalidate the iteration. A reader removed during the loop is therefore still called.
  for (const auto& reader : std::vector(FPageReaders))
    if (reader.second) reader.second(true);
  // Comes after the readers have been told to stop. The viewer's handler then resets the renderer,
  // whose requests hold plain pointers to the pages about to go.
  if (OnBeforeClear) OnBeforeClear();
}

void TFolivexerCustomDocument::AddPageReader(const void* owner, std::function<void(bool clearing)> stop) {
  // Keeps one entry per owner: adding again replaces the old callback and moves the owner to the
  // end of the calling order.
  RemovePageReader(owner);
  FPageReaders.emplace_back(owner, std::move(stop));
}

void TFolivexerCustomDocument::RemovePageReader(const void* owner) {
  std::erase_if(FPageReaders, [owner](const auto& reader) { return reader.first == owner; });
}

void TFolivexerCustomDocument::StopPageReaders() {
  // The same walk over a copy as in BeforeClear, but with false: the readers are to leave the
  // pages although the document is not being cleared. The renderer's drawing is cancelled
  // afterwards, so the pages are released on both sides before this returns.
  for (const auto& reader : std::vector(FPageReaders))
    if (reader.second) reader.second(false);
  if (FViewer) FViewer->Renderer().CancelAllAndWait();
}

void TPDFDocumentCustomViewerPage::SetDocumentPage(TPDFPage* value) {
  if (value == FDocumentPage) return;
  FDocumentPage = value;
  DocumentPageChanged();
}

// Passes document changes on to the viewer. It holds a plain reference, so DestroySubObjects has
// to take it off the document before the viewer goes.
class TPDFDocumentCustomViewer::TDocumentListener : public IPDFDocumentListener {
 public:
  explicit TDocumentListener(TPDFDocumentCustomViewer& viewer) : FViewer(viewer) {}
  void DocumentChanged(TPDFDocument&, TPDFDocumentChanges changes) override { FViewer.DocumentChanged(changes); }

 private:
  TPDFDocumentCustomViewer& FViewer;
};

// --- Construction --------------------------------------------------------------------

TPDFDocumentCustomViewer::TPDFDocumentCustomViewer(QWidget* parent) : QAbstractScrollArea(parent) {
  // Images are decoded and resampled on the renderer's threads; count any that is not.
  PDFWatchImageWorkOnThisThread();
  // Starts out drawing in the foreground; InitializeDocumentViewer asks for the background later,
  // once the document is in place.
  FRenderer = std::make_unique<TFolivexerRenderer>();
  FRenderer->SetBackground(false);
  FRenderer->OnPageRendered = [this](int32_t index) {
    // Lifts the lock that UpdateRenderQueue put on a page waiting for its picture. The index is
    // checked because the page count can have changed since the request was made.
    if (index >= 0 && index < PageCount()) ViewerPage(index).SetInteractiveLayerDrawingLockCount(0);
    viewport()->update();
  };
  // The recognised content the drawings left on the pages goes once the
  // renderer is idle (a document of one page keeps it).
  FRenderer->OnPageFailed = [this](int32_t index) {
    if (index >= 0 && index < PageCount()) PageFailed(index);
  };
  // True means nothing is left to pack. With a single page or no state it reports that without
  // packing; otherwise a page held by another thread gives false.
  FRenderer->OnPackContent = [this] {
    TFolivexerCustomDocumentState* state = DocumentState();
    return PageCount() <= 1 || !state || state->TryPackDocumentContent();
  };
  FRenderContentTimer = new QTimer(this);
  FRenderContentTimer->setSingleShot(true);
  FRenderContentTimer->setInterval(FRenderContentDelay);
  connect(FRenderContentTimer, &QTimer::timeout, this, [this] { EndDocumentZooming(); });

  setFocusPolicy(Qt::StrongFocus);
  // Both bars stay off until SettleScrollBars has worked out which ones the content needs.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  horizontalScrollBar()->setSingleStep(30);
  verticalScrollBar()->setSingleStep(30);
  // paintEvent fills the background itself, so Qt's own fill would be wasted work.
  viewport()->setAutoFillBackground(false);
  // Without tracking, Qt reports moves only while a button is down, and the cursor would not
  // change over a margin.
  viewport()->setMouseTracking(true);
  // The user's own scrolling by a bar (its thumb taken or dragged, its arrows
  // or groove clicked, the wheel over it) stops a glide where it puts the view.
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    // Qt emits actionTriggered for user actions and not for setValue, so the glide's own updates
    // through SyncScrollBars do not stop it.
    connect(bar, &QAbstractSlider::actionTriggered, this, [this](int) { StopScrollAnimation(); });
    connect(bar, &QAbstractSlider::sliderPressed, this, [this] { StopScrollAnimation(); });
  }
  connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, [this] { VerticalThumbTracking(); });
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { VerticalScrollEnded(); });
}

void TPDFDocumentCustomViewer::InitializeDocumentViewer(std::unique_ptr<TFolivexerCustomDocument> document) {
  InitializePreview();
  FDocument = std::move(document);
  if (FDocument) {
    // The viewer is set before the listener is added, so a state made from now on already knows
    // its viewer when changes are reported.
    FDocument->SetViewer(this);
    FDocument->OnBeforeClear = [this] {
      // DestroySubObjects takes off the listener but leaves this handler in place, so the flag
      // keeps a late clear from touching a viewer that is being torn down.
      if (FIsDestroying) return;
      DoBeforeDocumentClear();
      RecreateRenderer();
    };
    FListener = std::make_unique<TDocumentListener>(*this);
    FDocument->AddListener(FListener.get());
  }
  // Only a wish: on a single processor it becomes foreground drawing unless
  // AlwaysRenderInBackground says otherwise.
  SetRenderContentInBackground(true);
  SetRenderContentDelay(100);
}

TPDFDocumentCustomViewer::~TPDFDocumentCustomViewer() { DestroySubObjects(); }

void TPDFDocumentCustomViewer::DestroySubObjects() {
  // Lets the teardown be called early and again from the destructor; the second call does nothing.
  if (FSubObjectsDestroyed) return;
  // Options are stored first, while the document, the renderer and the view are still whole.
  StoreOptionsOnDestroy();
  FSubObjectsDestroyed = true;
  // Set before the renderer is waited for, so anything that still calls back finds
  // CanUpdateRenderQueue false and queues no new drawing.
  FIsDestroying = true;
  FRenderContentTimer->stop();
  StopScrollAnimation();
  FIsDocumentZooming = false;
  FRenderer->CancelAllAndWait();
  if (FDocument && FListener) FDocument->RemoveListener(FListener.get());
}

TFolivexerCustomDocumentState* TPDFDocumentCustomViewer::DocumentState() const {
  TPDFDocument* document = ViewedDocument();
  // Null without a document, and also when the document's state is of another class, so callers
  // have to test the result.
  return document ? dynamic_cast<TFolivexerCustomDocumentState*>(document->State()) : nullptr;
}

TPDFPageList* TPDFDocumentCustomViewer::GetPageList() const {
  TPDFDocument* document = ViewedDocument();
  return document && document->State() ? document->State()->Pages() : nullptr;
}

TPDFDocumentCustomViewerPage& TPDFDocumentCustomViewer::ViewerPage(int32_t index) const {
  // The cast relies on CreatePage making the pages of this class. The index is not checked here;
  // callers compare it with PageCount first.
  return static_cast<TPDFDocumentCustomViewerPage&>(Pages()[index]);
}

std::unique_ptr<TPreviewPage> TPDFDocumentCustomViewer::CreatePage() {
  return std::make_unique<TPDFDocumentCustomViewerPage>(*this);
}

std::unique_ptr<TPreviewPageSizeOptions> TPDFDocumentCustomViewer::CreatePageSizeOptions(
    TPreviewPageSizeOptions* master) {
  return std::make_unique<TFolivexerPageSizeOptions>(this, master);
}

// --- Document changes ----------------------------------------------------------------

void TPDFDocumentCustomViewer::DocumentChanged(TPDFDocumentChanges changes) {
  FModified = true;
  using C = TPDFDocumentChange;
  // These four together are handled as a change of the whole document. DoDataChanged and
  // DoInteractiveLayerChanged are not called on this path, so whatever they do for a new document
  // has to come from the layout change.
  if (changes.Contains(C::dcData) && changes.Contains(C::dcLayout) && changes.Contains(C::dcAttachments) &&
      changes.Contains(C::dcOutlines)) {
    DoLayoutChanged();
    DoAttachmentsChanged();
    DoOutlinesChanged();
    return;
  }
  // Layout goes before data, so that DoDataChanged walks the page list as the layout change left
  // it.
  if (changes.Contains(C::dcLayout)) DoLayoutChanged();
  if (changes.Contains(C::dcInteractiveLayer)) DoInteractiveLayerChanged();
  if (changes.Contains(C::dcData)) DoDataChanged();
  if (changes.Contains(C::dcAttachments)) DoAttachmentsChanged();
  if (changes.Contains(C::dcOutlines)) DoOutlinesChanged();
}

void TPDFDocumentCustomViewer::DoDataChanged() {
  // The pages are told first, since the requests built by UpdateRenderQueue carry each page's
  // ContentGeneration, which tells the renderer which state of the content is wanted.
  for (int32_t i = 0; i < PageCount(); ++i) ViewerPage(i).ContentChanged();
  PagesContentCache().InvalidateAll();
  UpdateRenderQueue();
  viewport()->update();
}

void TPDFDocumentCustomViewer::Clear() {
  // Resets the viewer's side only: the modified flag and the pictures. The document itself is not
  // touched here.
  FModified = false;
  RecreateRenderer();
}

// --- Rendering -----------------------------------------------------------------------

void TPDFDocumentCustomViewer::SetProcessorCountForTests(int32_t count) { GProcessorCountForTests = count; }

int32_t TPDFDocumentCustomViewer::ProcessorCount() {
  const int32_t forced = GProcessorCountForTests;
  // A forced count of 1 makes SetRenderContentInBackground choose the foreground on a machine with
  // many cores. Qt itself reports 1 when it cannot detect the number.
  return forced > 0 ? forced : QThread::idealThreadCount();
}

void TPDFDocumentCustomViewer::SetRenderContentInBackground(bool value) {
  value = value && (AlwaysRenderInBackground() || ProcessorCount() > 1);
  // The renderer's own mode is compared as well, because the constructor sets it directly without
  // going through this method; the field alone could match while the renderer does not.
  if (value == FRenderContentInBackground && FRenderer->Background() == value) return;
  FRenderContentInBackground = value;
  RecreateRenderer();
  DoZoomFactorChanged();
}

void TPDFDocumentCustomViewer::SetRenderContentDelay(int32_t value) {
  // Milliseconds, held between 50 and 1000: 20 becomes 50 and 5000 becomes 1000.
  value = std::clamp(value, 50, 1000);
  if (value == FRenderContentDelay) return;
  FRenderContentDelay = value;
  FRenderContentTimer->setInterval(value);
}

void TPDFDocumentCustomViewer::RecreateRenderer() {
  // Cancels and waits for the drawing under way; the pictures go.
  FRenderer->Reset();
  // The mode is set between Reset and Start, while nothing is being drawn.
  FRenderer->SetBackground(FRenderContentInBackground);
  // During a zoom pause the new start is left to EndDocumentZooming; starting here would draw
  // pages at a zoom that is still changing.
  if (FIsDocumentZooming) {
    FRenderer->Stop();
  } else {
    FRenderer->Start();
  }
  // The pool holds copies of the renderer's pictures for foreground drawing, so it has to be
  // emptied along with them.
  PagesContentCache().Clear();
}

void TPDFDocumentCustomViewer::LookAndFeelChanged() {
  if (FIsDestroying || !FRenderer) return;
  RecreateRenderer();
  // A new style can change the size of the scroll bars, which SettleScrollBars measures, so the
  // layout is redone too.
  LayoutChanged();
  viewport()->update();
}

void TPDFDocumentCustomViewer::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) LookAndFeelChanged();
}

void TPDFDocumentCustomViewer::BeginDocumentZooming() {
  if (FRenderContentDelay <= 0) return;
  // Without any picture there is nothing to show scaled while the delay
  // runs: the first zoom a document gets (its first layout) draws at once.
  if (!FIsDocumentZooming && FRenderer->CachedCount() == 0 && FRenderer->OffscreenCount() == 0) return;
  // Drawing stops while the zoom is still moving; paints in the meantime show the older pictures
  // scaled.
  FRenderer->Stop();
  FIsDocumentZooming = true;
  // Every further zoom step starts the wait again. With a delay of 100 ms, steps at 0, 60 and 120
  // ms lead to one round of drawing at 220 ms.
  FRenderContentTimer->stop();
  FRenderContentTimer->start();
}

// Runs when the delay is over. The queue is refilled before the renderer starts, so its first work
// is at the final zoom and not a request left from an earlier step.
void TPDFDocumentCustomViewer::EndDocumentZooming() {
  FRenderContentTimer->stop();
  PagesContentCache().InvalidateAll();
  FIsDocumentZooming = false;
  UpdateRenderQueue();
  FRenderer->Start();
  viewport()->update();
}

bool TPDFDocumentCustomViewer::CanUpdateRenderQueue() const {
  // While pages are loading or updates are locked their bounds may be out of date, and requests
  // built from them would ask for the wrong sizes.
  return !IsLoading() && !IsUpdateLocked() && !FIsDestroying;
}

// Describes the picture a page needs now. The queue, DrawPage and PageImage all build their
// request here, so a picture counts as exact only while zoom, rotation, size, content and screen
// ratio still agree. Anything that changes how a page looks has to show up in these fields.
TFolivexerRenderRequest TPDFDocumentCustomViewer::RenderRequest(int32_t index, bool prefetch) const {
  TFolivexerRenderRequest request;
  const TPDFDocumentCustomViewerPage& page = ViewerPage(index);
  const double ratio = devicePixelRatioF();
  const TFolivexerCustomDocumentState* state = DocumentState();
  request.Page = page.DocumentPage();
  request.PageIndex = index;
  // The document state's render parameters: its rotation, pixels per point at its zoom.
  if (state) {
    // The cast is needed because CreateRenderParameters is not const.
    const std::unique_ptr<TPDFRenderParameters> parameters =
        const_cast<TFolivexerCustomDocumentState*>(state)->CreateRenderParameters();
    request.Angle = parameters->Angle;
    // Device pixels per point: at 100 % and a device pixel ratio of 2 this is 4/3 x 2, about 2.67.
    request.Scale = float(parameters->ScaleFactor * ratio);
  } else {
    request.Angle = TPDFRotationAngle::ra0;
    request.Scale = float(4.0 / 3 * ratio);
  }
  // Turns a side from widget pixels into device pixels, never negative and never beyond int32_t.
  // In the default rounding mode halves go to the even number: at a ratio of 1.5, 101 gives 151.5
  // and so 152, while 103 gives 154.5 and so 154.
  const auto side = [&](int32_t v) {
    return int32_t(std::clamp(std::nearbyint(v * ratio), 0.0, double(std::numeric_limits<int32_t>::max())));
  };
  request.Size = {side(page.Bounds().Width()), side(page.Bounds().Height())};
  request.Generation = page.ContentGeneration();
  request.Prefetch = prefetch;
  return request;
}

void TPDFDocumentCustomViewer::UpdateRenderQueue() {
  if (!CanUpdateRenderQueue() || PageCount() == 0) return;
  const TIRect client = ClientBounds();
  std::vector<TFolivexerRenderRequest> wanted;
  // Marks the pages already listed, because the rows added below can overlap each other and the
  // pages in view; a page is requested once.
  std::vector<bool> taken(size_t(PageCount()), false);
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < PageCount(); ++i) {
    // Pages in view are listed first and without the prefetch mark.
    if (!Pages()[i].Bounds().Intersects(client)) continue;
    if (first < 0) first = i;
    last = i;
    taken[size_t(i)] = true;
    wanted.push_back(RenderRequest(i, false));
  }
  // Then the pages of the rows before the first page in view and of the rows
  // after the last, and those of the document's first and last rows.
  const int32_t prefetch = GetPrefetchRowCount();
  // With a prefetch count of 0 the document's first and last rows are left out too.
  if (first >= 0 && prefetch > 0) {
    const int32_t firstRow = Pages()[first].Cell().Y, lastRow = Pages()[last].Cell().Y;
    std::vector<int32_t> rows;
    // With rows 5 and 6 in view and a count of 2, the order is 3, 4, 7, 8, then row 0 and the last
    // row. Rows outside the document are skipped in the loop below.
    for (int32_t k = prefetch; k >= 1; --k) rows.push_back(firstRow - k);
    for (int32_t k = 1; k <= prefetch; ++k) rows.push_back(lastRow + k);
    // Then the first row and the last, where Home and End go.
    rows.push_back(0);
    rows.push_back(PagesRows().Count() - 1);
    for (int32_t row : rows) {
      if (row < 0 || row >= PagesRows().Count()) continue;
      const TPreviewPagesRow& r = PagesRows()[row];
      for (int32_t i = std::max(r.StartIndex, 0); i <= r.FinishIndex && i < PageCount(); ++i) {
        if (taken[size_t(i)]) continue;
        taken[size_t(i)] = true;
        wanted.push_back(RenderRequest(i, true));
      }
    }
  }
  FRenderer->UpdateQueue(wanted);
  if (FRenderer->Background() && LockInteractiveLayerWhileRendering()) {
    // A page waiting for its picture from the background shows no interactive layer yet.
    for (const TFolivexerRenderRequest& request : wanted) {
      bool exact = false;
      const QImage* image = FRenderer->Image(request.PageIndex, request, exact);
      // The lock stays until OnPageRendered reports the page. An older picture scaled to fit does
      // not count, since the interactive layer would not match it.
      if (!image || !exact) ViewerPage(request.PageIndex).SetInteractiveLayerDrawingLockCount(1);
    }
  } else if (!FRenderer->Background() && !FRenderer->IsIdle()) {
    // Drawn while painting on the GUI thread.
    viewport()->update();
  }
}

bool TPDFDocumentCustomViewer::RenderPending() const {
  // The timer counts as well, because during a zoom pause work is still to come even if the
  // renderer has none at the moment.
  return FRenderContentTimer->isActive() || !FRenderer->IsIdle();
}

QImage TPDFDocumentCustomViewer::PageImage(int32_t index) const {
  if (index < 0 || index >= PageCount()) return {};
  bool exact = false;
  const QImage* image = FRenderer->Image(index, RenderRequest(index, false), exact);
  return image && exact ? *image : QImage();
}

// The plain zoom without the screen's DPI: 150 % gives 1.5.
float TPDFDocumentCustomViewer::GetRenderFactor(int32_t /*pageIndex*/) const { return ZoomFactor() / 100.0f; }

// --- Geometry ------------------------------------------------------------------------

TIRect TPDFDocumentCustomViewer::ClientBounds() const {
  // During SettleScrollBars everything that asks for the client area gets the size on trial, not
  // the widget's present size.
  if (FTrialClientSize) return {0, 0, FTrialClientSize->CX, FTrialClientSize->CY};
  return {0, 0, viewport()->width(), viewport()->height()};
}

QRect TPDFDocumentCustomViewer::DocumentArea() const { return ClientBounds().ToQRect(); }

bool TPDFDocumentCustomViewer::IsPageVisible(int32_t index) const {
  return index >= 0 && index < PageCount() && Pages()[index].Bounds().Intersects(ClientBounds());
}

// True only when the rectangle lies wholly inside the client area: it is clipped and has to come
// out unchanged. The tolerance absorbs float error, so in an 800 pixel wide client a right edge at
// 800.0005 passes and one at 801 does not.
bool TPDFDocumentCustomViewer::IsRectInClient(const TRectF& r) const {
  const TIRect c = ClientBounds();
  const float left = std::max(r.Left, float(c.Left)), top = std::max(r.Top, float(c.Top));
  const float right = std::min(r.Right, float(c.Right)), bottom = std::min(r.Bottom, float(c.Bottom));
  const auto near = [](float a, float b) { return std::abs(a - b) <= 0.001f; };
  return near(left, r.Left) && near(top, r.Top) && near(right, r.Right) && near(bottom, r.Bottom);
}

// Looks only at rectangles wholly in the client area and returns -1 if there is none. The strict
// comparison lets the lower index win when two are equally near.
int32_t TPDFDocumentCustomViewer::GetNearestPageIndex(TPointF point, const std::vector<TRectF>* pageRects) const {
  if (!pageRects) return -1;
  int32_t result = -1;
  float best = std::numeric_limits<float>::max();
  for (size_t i = 0; i < pageRects->size(); ++i) {
    const TRectF& r = (*pageRects)[i];
    if (!IsRectInClient(r)) continue;
    const float distance = TPDFUtils::DistanceToRect(point, r);
    if (distance < best) {
      best = distance;
      result = int32_t(i);
    }
  }
  return result;
}

// Puts off resyncs asked for inside the action and does at most one when the outermost lock ends.
// The inner scope matters: the count has to be down again before the test, or ResyncSelPageIndex
// would only note the request once more. The guard also releases the lock if the action throws.
void TPDFDocumentCustomViewer::LockResyncSelPageIndex(const std::function<void()>& action) {
  ++FResyncSelPageIndexLockCount;
  struct TUnlock {
    int32_t& Count;
    ~TUnlock() { --Count; }
  };
  {
    TUnlock unlock{FResyncSelPageIndexLockCount};
    if (action) action();
  }
  if (FResyncSelPageIndexLockCount == 0 && FNeedResyncSelPageIndex) ResyncSelPageIndex();
}

void TPDFDocumentCustomViewer::ResyncSelPageIndex() {
  if (FResyncSelPageIndexLockCount > 0) {
    FNeedResyncSelPageIndex = true;
    return;
  }
  FNeedResyncSelPageIndex = false;
  TCustomPreview::ResyncSelPageIndex();
}

std::optional<TIPoint> TPDFDocumentCustomViewer::ZoomAnchorMousePosition() const {
  std::optional<QPoint> position = FMousePosition;
  // Without a recorded position the global cursor is used, but only if it is over the viewport. A
  // point outside the document area gives no anchor.
  if (!position && viewport()->underMouse()) position = viewport()->mapFromGlobal(QCursor::pos());
  if (!position || !DocumentArea().contains(*position)) return std::nullopt;
  return TIPoint{position->x(), position->y()};
}

void TPDFDocumentCustomViewer::ContentScrolled(int32_t /*dx*/, int32_t /*dy*/) {
  viewport()->update();
  UpdateRenderQueue();
}

// --- Layout and scroll bars ----------------------------------------------------------

void TPDFDocumentCustomViewer::CalculateLayout(bool full) {
  // A call made from within SettleScrollBars goes straight to the base calculation; settling again
  // from there would never end.
  if (FLayoutLoop > 0 || FIsDestroying) {
    TCustomPreview::CalculateLayout(full);
    return;
  }
  SettleScrollBars(full);
  LayoutCalculated();
}

void TPDFDocumentCustomViewer::SettleScrollBars(bool full) {
  // The guard below undoes both on every way out, so the trial size cannot outlive the settling
  // and ClientBounds returns to the real viewport.
  ++FLayoutLoop;
  struct TUnlock {
    int32_t& Count;
    std::optional<TISize>& Trial;
    ~TUnlock() {
      Trial.reset();
      --Count;
    }
  } unlock{FLayoutLoop, FTrialClientSize};
  // Which scroll bars are needed: the zoom factor of a zoom mode depends on
  // the room they leave, and the room on the factor.
  const int32_t barWidth = verticalScrollBar()->sizeHint().width();
  const int32_t barHeight = horizontalScrollBar()->sizeHint().height();
  // The room without scroll bars (the size Qt gives leaves out those shown always).
  QSize room = maximumViewportSize();
  if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) room.rwidth() += barWidth;
  if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) room.rheight() += barHeight;
  bool vertical = false, horizontal = false;
  // Room 800 x 600, bars of 16, content 800 x 900: pass one finds a vertical bar needed, pass two
  // has 784 left and finds a horizontal one needed as well, pass three confirms both and ends.
  // Where fitting to the room makes a bar needed with it and needless without it, the answers
  // could alternate for ever, so four passes are the limit and the last answer stands.
  for (int32_t pass = 0; pass < 4; ++pass) {
    FTrialClientSize = TISize{std::max(room.width() - (vertical ? barWidth : 0), 1),
                              std::max(room.height() - (horizontal ? barHeight : 0), 1)};
    TCustomPreview::CalculateLayout(full);
    const bool needVertical = ContentHeight() > FTrialClientSize->CY;
    const bool needHorizontal = ContentWidth() > FTrialClientSize->CX;
    if (needVertical == vertical && needHorizontal == horizontal) break;
    vertical = needVertical;
    horizontal = needHorizontal;
  }
  // Inside the bracket: the viewport's resize is not a change of size of its own.
  setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TPDFDocumentCustomViewer::SyncScrollBars() {
  // Setting ranges and values makes Qt call scrollContentsBy, which would scroll the view to
  // half-updated bar values; the counter makes it return at once.
  ++FSyncingScrollBars;
  // Without tracking a bar keeps its value while the thumb is dragged and changes it on release;
  // sliderMoved still arrives and drives VerticalThumbTracking.
  horizontalScrollBar()->setTracking(IsThumbTracking());
  verticalScrollBar()->setTracking(IsThumbTracking());
  const TIRect client = ClientBounds();
  // The range goes before the value, because Qt clamps a value to the present range: position 900
  // would become 500 if the old range still ended there.
  horizontalScrollBar()->setRange(0, MaxLeftPos());
  horizontalScrollBar()->setPageStep(std::max(client.Width(), 1));
  horizontalScrollBar()->setValue(LeftPos());
  verticalScrollBar()->setRange(0, MaxTopPos());
  verticalScrollBar()->setPageStep(std::max(client.Height(), 1));
  verticalScrollBar()->setValue(TopPos());
  --FSyncingScrollBars;
}

void TPDFDocumentCustomViewer::LayoutCalculated() {
  // Once, when the scroll bars are settled.
  if (FLayoutLoop > 0) return;
  SyncScrollBars();
  viewport()->update();
  UpdateRenderQueue();
}

void TPDFDocumentCustomViewer::ScrollPositionChanged(int32_t /*dx*/, int32_t /*dy*/) { SyncScrollBars(); }

void TPDFDocumentCustomViewer::SetSmoothScrolling(bool value) {
  if (FSmoothScrolling == value) return;
  FSmoothScrolling = value;
  if (!value) StopScrollAnimation();
}

QVariantAnimation* TPDFDocumentCustomViewer::ScrollAnimation() const {
  // Null unless a glide is running, so callers can use the result as the test for one.
  return FScrollAnimation && FScrollAnimation->state() == QAbstractAnimation::Running ? FScrollAnimation : nullptr;
}

bool TPDFDocumentCustomViewer::IsScrollAnimationEnabled() const {
  return FSmoothScrolling && !FIsDestroying && isVisible();
}

// Glides the view to a position, or turns a running glide towards a new one. The animation object
// is made once and reused, and ScrollAnimationStarted is called only when no glide was running.
bool TPDFDocumentCustomViewer::AnimateScrollTo(int32_t left, int32_t top) {
  if (!FScrollAnimation) {
    FScrollAnimation = new QVariantAnimation(this);
    FScrollAnimation->setDuration(ScrollAnimationTime);
    FScrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(FScrollAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      // Values signalled while the animation is only being set up must not move the view.
      if (FIsDestroying || FScrollAnimation->state() != QAbstractAnimation::Running) return;
      const QPoint p = value.toPoint();
      ScrollTo(p.x(), p.y());
      UpdateRenderQueue();
      viewport()->update();
    });
    connect(FScrollAnimation, &QVariantAnimation::finished, this, [this] {
      if (FIsDestroying) return;
      // The last step lands on the end exactly.
      const QPoint p = FScrollAnimation->endValue().toPoint();
      ScrollTo(p.x(), p.y());
      UpdateRenderQueue();
      viewport()->update();
      ScrollAnimationFinished();
    });
  }
  const bool running = FScrollAnimation->state() == QAbstractAnimation::Running;
  if (running) {
    // Heading elsewhere from where the view is now.
    FScrollAnimation->blockSignals(true);
    FScrollAnimation->stop();
    FScrollAnimation->blockSignals(false);
  }
  // Starts from the present position with the full duration: a glide from 0 to 300 sent to 500
  // while at 120 runs from 120 to 500.
  FScrollAnimation->setStartValue(QPoint(LeftPos(), TopPos()));
  FScrollAnimation->setEndValue(QPoint(left, top));
  if (!running) ScrollAnimationStarted();
  FScrollAnimation->start();
  return true;
}

// Changes only the horizontal end of a running glide; the vertical end stays, and without a glide
// nothing happens.
void TPDFDocumentCustomViewer::KeepScrollAnimationLeft(int32_t left) {
  if (!ScrollAnimation()) return;
  FScrollAnimation->setEndValue(QPoint(left, FScrollAnimation->endValue().toPoint().y()));
}

// Leaves the view where the glide has brought it. With the signals blocked the end position is not
// applied and ScrollAnimationFinished is not called.
void TPDFDocumentCustomViewer::StopScrollAnimation() {
  if (!ScrollAnimation()) return;
  FScrollAnimation->blockSignals(true);
  FScrollAnimation->stop();
  FScrollAnimation->blockSignals(false);
}

void TPDFDocumentCustomViewer::scrollContentsBy(int /*dx*/, int /*dy*/) {
  // Only changes that come from the bars themselves go on to the view; those made by
  // SyncScrollBars already reflect it.
  if (FSyncingScrollBars > 0) return;
  ScrollTo(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void TPDFDocumentCustomViewer::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // Loaded is called once, at the first show; hiding and showing again does not repeat it.
  if (FLoadedCalled) return;
  FLoadedCalled = true;
  Loaded();
}

void TPDFDocumentCustomViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // SettleScrollBars resizes the viewport by switching the bars, and a layout started from there
  // would run inside the one in progress.
  if (FLayoutLoop > 0 || FIsDestroying) return;
  {
    // Marks the layout as caused by a resize. The count is back down before the focused page is
    // brought into view below.
    ++FResizeProcessCount;
    struct TUnlock {
      int32_t& Count;
      ~TUnlock() { --Count; }
    } unlock{FResizeProcessCount};
    LayoutChanged();
  }
  const int32_t focused = GetFocusedPageIndex();
  // A new size can push the focused page out of view, so it is brought back, without animation
  // being asked for here other than through MakePageVisibleEx.
  if (focused >= 0 && focused < PageCount() && IsPageOutOfView(focused)) MakePageVisibleEx(focused, false);
}

void TPDFDocumentCustomViewer::InvalidatePreview() { viewport()->update(); }

void TPDFDocumentCustomViewer::InvalidatePreviewRect(const TIRect& rect) { viewport()->update(rect.ToQRect()); }

// --- Page-number hint ----------------------------------------------------------------

void TPDFDocumentCustomViewer::ShowPageNumberHint(const QString& text) {
  // Made at first use and owned by the viewer as its parent; later calls only change the text and
  // the place.
  if (!FPageNumberHint) {
    FPageNumberHint = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    FPageNumberHint->setObjectName(QStringLiteral("PreviewPageNumberHint"));
    FPageNumberHint->setForegroundRole(QPalette::ToolTipText);
    FPageNumberHint->setBackgroundRole(QPalette::ToolTipBase);
    FPageNumberHint->setAutoFillBackground(true);
    FPageNumberHint->setMargin(3);
  }
  FPageNumberHint->setText(text);
  FPageNumberHint->adjustSize();
  const QPoint at = QCursor::pos();
  const int32_t barWidth = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
  // Placed left of the cursor and clear of the scroll bar: cursor at 1000, hint 60 wide and bar 16
  // wide put it at 924.
  FPageNumberHint->move(at.x() - FPageNumberHint->width() - barWidth, at.y());
  FPageNumberHint->show();
}

void TPDFDocumentCustomViewer::HidePageNumberHint() {
  if (FPageNumberHint) FPageNumberHint->hide();
}

// --- Margin hint ---------------------------------------------------------------------

void TPDFDocumentCustomViewer::StartMarginHintTimer(bool show, int32_t ms) {
  // A reference to the member, so the timer created below is stored there and the next call finds
  // it.
  QTimer*& timer = show ? FMarginHintShowTimer : FMarginHintHideTimer;
  if (!timer) {
    timer = new QTimer(this);
    // The show timer fires once; the hide timer keeps firing at its interval until
    // StopMarginHintTimer stops it.
    timer->setSingleShot(show);
    connect(timer, &QTimer::timeout, this, [this, show] {
      if (FIsDestroying) return;
      if (show) {
        MarginHintShowTimerFired();
      } else {
        MarginHintHideTimerFired();
      }
    });
  }
  timer->start(ms);
}

void TPDFDocumentCustomViewer::StopMarginHintTimer(bool show) {
  if (QTimer* timer = show ? FMarginHintShowTimer : FMarginHintHideTimer) timer->stop();
}

void TPDFDocumentCustomViewer::ShowMarginHint(const QString& text, TIPoint point, const TPreviewPageMargin& margin) {
  if (!FMarginHint) {
    FMarginHint = new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint);
    FMarginHint->setObjectName(QStringLiteral("PreviewMarginHint"));
    FMarginHint->setForegroundRole(QPalette::ToolTipText);
    FMarginHint->setBackgroundRole(QPalette::ToolTipBase);
    FMarginHint->setAutoFillBackground(true);
    FMarginHint->setMargin(3);
  }
  const QPoint at = viewport()->mapToGlobal(QPoint(point.X, point.Y));
  const bool wasVisible = FMarginHint->isVisible();
  // The place is fixed when the hint appears. While it stays visible, later calls change its text
  // and size but measure from this first point, so it does not follow the mouse.
  if (!wasVisible) FMarginHintFirstPos = at;
  const QSize before = FMarginHint->size();
  FMarginHint->setText(text);
  QSize size = FMarginHint->sizeHint();
  // A shown hint never shrinks.
  if (wasVisible) size = size.expandedTo(before);
  QPoint offset(5, 5);
  // For a forward margin the hint goes to the other side of the point: with a size of 40 x 20 the
  // offset is (-45, 5) for a vertical margin and (5, -25) for a horizontal one.
  if (margin.IsForward()) offset = margin.IsVertical() ? QPoint(-(size.width() + 5), 5) : QPoint(5, -(size.height() + 5));
  QRect r(FMarginHintFirstPos + offset, size);
  // Onto the screen's work area.
  if (const QScreen* screen = QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at) : this->screen()) {
    const QRect work = screen->availableGeometry();
    // QRect's right is the last pixel inside, hence the + 1: a work area from 0 to 1919 and a hint
    // 100 wide allow a left edge up to 1820. The inner max keeps the upper limit from falling
    // below the lower one, which clamp does not allow, when the hint is wider than the screen.
    r.moveLeft(std::clamp(r.left(), work.left(), std::max(work.left(), work.right() - r.width() + 1)));
    r.moveTop(std::clamp(r.top(), work.top(), std::max(work.top(), work.bottom() - r.height() + 1)));
  }
  if (wasVisible && r.size() != before) FMarginHint->hide();
  FMarginHint->setGeometry(r);
  FMarginHint->show();
}

void TPDFDocumentCustomViewer::HideMarginHint() {
  if (FMarginHint) FMarginHint->hide();
}

bool TPDFDocumentCustomViewer::IsParentFormActive() const { return window() && window()->isActiveWindow(); }

// --- Painting ------------------------------------------------------------------------

void TPDFDocumentCustomViewer::DrawBackground(QPainter& painter, const QRect& rect) {
  painter.fillRect(rect, palette().color(QPalette::Dark));
}

void TPDFDocumentCustomViewer::DrawNoPages(QPainter& painter) {
  painter.setPen(palette().color(QPalette::BrightText));
  painter.drawText(viewport()->rect(), Qt::AlignCenter | Qt::TextWordWrap, NoPagesText());
}

void TPDFDocumentCustomViewer::DrawPageBackground(QPainter& painter, int32_t index) {
  const QRect target = ViewerPage(index).Bounds().ToQRect();
  painter.setPen(palette().color(QPalette::Shadow));
  painter.setBrush(Qt::NoBrush);
  // A one pixel pen draws a rectangle's right and bottom lines at left + width and top + height.
  // For a page covering 10 to 109 the frame lies at 9 and 110, just outside the picture drawn
  // later.
  painter.drawRect(target.adjusted(-1, -1, 0, 0));
}

void TPDFDocumentCustomViewer::DrawPage(QPainter& painter, int32_t index) {
  const TPDFDocumentCustomViewerPage& page = ViewerPage(index);
  const QRect target = page.Bounds().ToQRect();
  if (OnDrawPageBackground) OnDrawPageBackground(*this, painter, page.Bounds(), index);
  DrawPageBackground(painter, index);
  const TFolivexerRenderRequest request = RenderRequest(index, false);
  if (!FRenderer->Background()) {
    // Drawn now into the page's picture of the pool, kept by the renderer too.
    TPreviewPageContentCache& cache = PagesContentCache().Add(&Pages()[index]);
    // Foreground drawing happens inside the paint, so it is done only for a page whose pooled
    // picture is missing or out of date. If no exact picture results, the entry stays dirty and
    // the next paint tries again.
    if (cache.Dirty() || cache.Image.isNull()) {
      FRenderer->RenderNow(request);
      bool exact = false;
      const QImage* image = FRenderer->Image(index, request, exact);
      if (image && exact) {
        cache.Image = *image;
        cache.SetDirty(false);
      }
    }
  }
  bool exact = false;
  const QImage* image = FRenderer->Image(index, request, exact);
  if (image && !image->isNull() && exact) {
    // An exact picture already has the page's size in device pixels, so filtering could only blur
    // it.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, *image);
  } else if (const TFolivexerRenderFailure* failure = exact ? FRenderer->Failure(index, request) : nullptr) {
    DrawPageNotice(painter, index, *failure);
  } else {
    TPDFPreRenderPageInfo info{target, index, float(request.Scale), image && !image->isNull() ? image : nullptr};
    const bool done = OnCustomDrawPreRenderPage && OnCustomDrawPreRenderPage(*this, painter, info);
    if (!done) {
      if (info.Thumbnail) {
        // A stand-in of the page's size (scaled off the GUI thread) until
        // the picture arrives; an older picture whose scaled copy is still
        // being made is stretched meanwhile without filtering (a frame or two).
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, *info.Thumbnail);
      } else if (!OnDrawPageBackground && IsDefaultDrawPageBackground()) {
        painter.fillRect(target, Qt::white);
      }
    }
  }
  if (OnDrawPageContent) OnDrawPageContent(*this, painter, page.Bounds(), index);
}

void TPDFDocumentCustomViewer::DrawPageNotice(QPainter& painter, int32_t index,
                                              const TFolivexerRenderFailure& /*failure*/) {
  if (!OnDrawPageBackground && IsDefaultDrawPageBackground())
    painter.fillRect(ViewerPage(index).Bounds().ToQRect(), Qt::white);
}

void TPDFDocumentCustomViewer::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  DrawBackground(painter, event->rect());
  if (PageCount() == 0) {
    if (ShowsNoPagesText()) DrawNoPages(painter);
    return;
  }
  // Only the background is painted while pages are loading or updates are locked, since page
  // bounds may not be settled.
  if (IsLoading() || IsUpdateLocked()) return;
  DrawPages(painter, event->rect());
  if (IsMarginsVisible()) DrawMargins(painter);
}

bool TPDFDocumentCustomViewer::PageHasRenderedContent(int32_t index) const {
  // An older, scaled picture is enough here, unlike in PageImage, but a page still locked while
  // waiting for its picture does not count.
  if (index < 0 || index >= PageCount() || ViewerPage(index).InteractiveLayerDrawingLockCount() != 0) return false;
  bool exact = false;
  const QImage* image = FRenderer->Image(index, RenderRequest(index, false), exact);
  return image && !image->isNull();
}

void TPDFDocumentCustomViewer::DrawPages(QPainter& painter, const QRect& rect) {
  const TIRect area = TIRect::FromQRect(rect);
  for (int32_t i = 0; i < PageCount(); ++i)
    if (Pages()[i].SiteBounds().Intersects(area)) DrawPage(painter, i);
}

void TPDFDocumentCustomViewer::DrawMargins(QPainter& painter) {
  // Dotted lines of the selected page's margins (the one being dragged at its dragging position).
  if (SelPageIndex() < 0 || SelPageIndex() >= PageCount()) return;
  QPen pen(QColor::fromRgba(MarginColor()));
  pen.setStyle(Qt::DotLine);
  pen.setWidth(1);
  painter.setPen(pen);
  TPreviewPageMargins& margins = PageMargins();
  for (int32_t i = 0; i < margins.Count(); ++i) {
    const TPreviewPageMargin& margin = margins.Margins(i);
    if (!margin.Visible()) continue;
    const TIRect line = margin.LineRect();
    if (margin.IsVertical()) {
      // The rectangle's bottom and right are taken as exclusive, while drawLine includes its end
      // point: a line from 10 to 50 ends at pixel 49.
      painter.drawLine(line.Left, line.Top, line.Left, line.Bottom - 1);
    } else {
      painter.drawLine(line.Left, line.Top, line.Right - 1, line.Top);
    }
  }
}

// --- Input ---------------------------------------------------------------------------

TPreviewShift TPDFDocumentCustomViewer::PreviewShiftOf(Qt::KeyboardModifiers modifiers) {
  return {modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::AltModifier),
          modifiers.testFlag(Qt::ShiftModifier)};
}

TPreviewKey TPDFDocumentCustomViewer::PreviewKeyOf(const QKeyEvent& event) {
  return PreviewKeyOf(event.key(), event.modifiers().testFlag(Qt::KeypadModifier));
}

TPreviewKey TPDFDocumentCustomViewer::PreviewKeyOf(int key, bool keypad) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return TPreviewKey::pkEnter;
    case Qt::Key_Alt: return TPreviewKey::pkAlt;
    case Qt::Key_Escape: return TPreviewKey::pkEscape;
    case Qt::Key_PageUp: return TPreviewKey::pkPageUp;
    case Qt::Key_PageDown: return TPreviewKey::pkPageDown;
    case Qt::Key_End: return TPreviewKey::pkEnd;
    case Qt::Key_Home: return TPreviewKey::pkHome;
    case Qt::Key_Left: return TPreviewKey::pkLeft;
    case Qt::Key_Up: return TPreviewKey::pkUp;
    case Qt::Key_Right: return TPreviewKey::pkRight;
    case Qt::Key_Down: return TPreviewKey::pkDown;
    case Qt::Key_Menu: return TPreviewKey::pkContextMenu;
    // Plus and minus count only from the keypad; those of the main keys stay pkOther, which
    // keyPressEvent passes to the base class.
    case Qt::Key_Plus: return keypad ? TPreviewKey::pkAdd : TPreviewKey::pkOther;
    case Qt::Key_Minus: return keypad ? TPreviewKey::pkSubtract : TPreviewKey::pkOther;
    default: return TPreviewKey::pkOther;
  }
}

void TPDFDocumentCustomViewer::keyPressEvent(QKeyEvent* event) {
  const TPreviewKey key = PreviewKeyOf(*event);
  // Keys the preview does not use go on to the scroll area, which has its own handling for arrows
  // and page keys.
  if (PageCount() > 0 && key != TPreviewKey::pkOther && KeyDown(key, PreviewShiftOf(event->modifiers()))) {
    event->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void TPDFDocumentCustomViewer::wheelEvent(QWheelEvent* event) {
  // Recorded before the wheel is handled, because a zoom by wheel can ask ZoomAnchorMousePosition
  // for the point to keep in place.
  FMousePosition = event->position().toPoint();
  if (PageCount() > 0 && MouseWheel(event->angleDelta().y(), PreviewShiftOf(event->modifiers()))) {
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void TPDFDocumentCustomViewer::UpdateCursor(QPoint position) {
  // Panning takes precedence over whatever lies under the mouse, so the closed hand stays while
  // the view moves.
  if (IsPanning()) {
    viewport()->setCursor(Qt::ClosedHandCursor);
    return;
  }
  switch (GetCursorAt(TIPoint{position.x(), position.y()})) {
    case TPreviewCursor::pcMarginsMoveHorz: viewport()->setCursor(Qt::SizeHorCursor); break;
    case TPreviewCursor::pcMarginsMoveVert: viewport()->setCursor(Qt::SizeVerCursor); break;
    case TPreviewCursor::pcZoomIn:
    case TPreviewCursor::pcZoomOut: viewport()->setCursor(Qt::PointingHandCursor); break;
    case TPreviewCursor::pcDefault: viewport()->unsetCursor(); break;
  }
}

void TPDFDocumentCustomViewer::mousePressEvent(QMouseEvent* event) {
  FMousePosition = event->position().toPoint();
  if (PageCount() > 0 && MouseDown(PreviewButtonOf(event->button()), PointOf(event->position()),
                                   PreviewShiftOf(event->modifiers()), false)) {
    // The press may have started a pan, and the cursor should show it before the mouse first
    // moves.
    UpdateCursor(event->position().toPoint());
    event->accept();
    return;
  }
  QAbstractScrollArea::mousePressEvent(event);
}

void TPDFDocumentCustomViewer::mouseDoubleClickEvent(QMouseEvent* event) {
  FMousePosition = event->position().toPoint();
  // Qt sends the second press of a double click only as this event, so it is handed on as a
  // MouseDown with the last argument true.
  if (PageCount() > 0 && MouseDown(PreviewButtonOf(event->button()), PointOf(event->position()),
                                   PreviewShiftOf(event->modifiers()), true)) {
    event->accept();
    return;
  }
  QAbstractScrollArea::mouseDoubleClickEvent(event);
}

void TPDFDocumentCustomViewer::mouseMoveEvent(QMouseEvent* event) {
  FMousePosition = event->position().toPoint();
  MouseMove(PointOf(event->position()));
  UpdateCursor(event->position().toPoint());
  QAbstractScrollArea::mouseMoveEvent(event);
}

void TPDFDocumentCustomViewer::mouseReleaseEvent(QMouseEvent* event) {
  FMousePosition = event->position().toPoint();
  // Unlike the press, the release is not tied to the page count, so a drag ends even if the pages
  // went away meanwhile.
  MouseUp(PreviewButtonOf(event->button()), PointOf(event->position()));
  UpdateCursor(event->position().toPoint());
  QAbstractScrollArea::mouseReleaseEvent(event);
}

void TPDFDocumentCustomViewer::focusOutEvent(QFocusEvent* event) {
  // The scroll area has the focus (its viewport passes it on): losing it
  // hides the hints and forgets where the mouse was.
  HideAllHints();
  ResetLastMousePos();
  QAbstractScrollArea::focusOutEvent(event);
}

// Events of the viewport arrive here first. The base class has to get them all, since it passes
// paint, mouse and wheel events on to the handlers above.
bool TPDFDocumentCustomViewer::viewportEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::Leave:
      // Forgets the position, so a later zoom is not anchored to a point the mouse has left.
      FMousePosition.reset();
      ResetLastMousePos();
      break;
    default:
      break;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

}  // namespace pdf

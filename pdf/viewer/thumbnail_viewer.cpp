/*
 * Shows the pages of a document as a scrollable set of small pictures with page numbers, and keeps
 * a multiple selection for printing and rotating. SetDocument registers with the document and
 * RecreatePages builds one box per page; each box works out its picture, selection and caption
 * rectangles from its bounds. Painting asks the renderer for a picture described by RenderRequest
 * and makes do with a rougher one or a white page until the exact one is there. The selection
 * holds zero-based indexes beside the base viewer's current page, and the last clicked page is the
 * fixed end of a range.
 */
#include "pdf/viewer/thumbnail_viewer.h"

#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_document_state.h"
#include "pdf/viewer/folivexer_renderer.h"
#include "pdf/viewer/folivexer_rotate_pages_dialog.h"
#include "pdf/viewer/folivexer_printing.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pdf {

// Passes the document's change notices on to the viewer. The viewer owns it and unregisters it in
// SetDocument, so the reference stays valid while notices can arrive.
class TPDFDocumentPageThumbnailViewer::TWatcher : public IPDFDocumentListener {
 public:
  explicit TWatcher(TPDFDocumentPageThumbnailViewer& viewer) : FViewer(viewer) {}
  void DocumentChanged(TPDFDocument&, TPDFDocumentChanges changes) override { FViewer.DocumentChanged(changes); }

 private:
  TPDFDocumentPageThumbnailViewer& FViewer;
};

namespace {

TPDFRotationAngle ViewRotation(const TPDFDocumentCustomViewer& viewer) {
  const TFolivexerCustomDocumentState* state = viewer.DocumentState();
  return state ? state->RotationAngle() : TPDFRotationAngle::ra0;
}

// At these angles the width and height of a page change places on screen.
bool IsQuarterTurn(TPDFRotationAngle angle) {
  return angle == TPDFRotationAngle::raPlus90 || angle == TPDFRotationAngle::raMinus90;
}

TSizeF PageSizeInPoints(TPDFPage* page) {
  // A box without a page counts as one point square, which keeps later divisions by its size
  // defined.
  if (!page) return {1, 1};
  const TPDFPointD size = page->Size();
  return {float(size.X), float(size.Y)};
}

}  // namespace

// --- Pages -------------------------------------------------------------------------------

void TPDFDocumentPageThumbnailViewer::TPage::UpdatePageSize() {
  auto& viewer = static_cast<TPDFDocumentPageThumbnailViewer&>(Preview());
  const int32_t size = viewer.FSize;
  // Assigned first because SetSize returns early when the value equals the page's own stored size,
  // even while the page still reads the master.
  PageSize().SetAssigned(true);
  PageSize().SetSize({size, size});
  PageSize().SetMinUsefulSize({size, size});
}

const TPDFThumbnailBounds& TPDFDocumentPageThumbnailViewer::TPage::Inner() const {
  // Made again whenever the box moved (layout or scrolling) or the caption changed.
  const auto& viewer = static_cast<const TPDFDocumentPageThumbnailViewer&>(Preview());
  if (FInnerFor == Bounds() && FInnerCaption == viewer.FPageCaptionSize) return FInner;
  FInnerFor = Bounds();
  FInnerCaption = viewer.FPageCaptionSize;
  FInner = CalculateThumbnailBounds(Bounds(), PageSizeInPoints(DocumentPage()), ViewRotation(viewer),
                                    viewer.FPageCaptionSize, viewer.PageBorderWidths(), viewer.DPIScaleFactor());
  return FInner;
}

// Fits the page into its box, leaving room for the selection frame, the border and the caption.
// Example: a 160 x 160 box at 0,0, a 595 x 842 page, a 20 x 16 caption, borders of 1 and scale 1
// leave 139 x 113. The height decides, so the picture is 80 x 113 at 40,15, the selection runs
// from 30,5 to 130,138 and the caption from 70,143 to 90,159.
TPDFThumbnailBounds TPDFDocumentPageThumbnailViewer::CalculateThumbnailBounds(const TIRect& b, TSizeF pageSize,
                                                                             TPDFRotationAngle angle,
                                                                             TISize captionSize,
                                                                             const TIRect& borders, double scale) {
  const auto s = [scale](int32_t v) { return int32_t(std::lround(v * scale)); };
  TPDFThumbnailBounds r;
  r.ThumbnailBounds = b;
  const double availableWidth = double(b.Width()) - s(20) - std::max(borders.Left, borders.Top);
  const double availableHeight =
      double(b.Height()) - s(20) - (s(10) + captionSize.CY) - std::max(borders.Right, borders.Bottom);
  // Sides below one point are raised to 1, so the divisions below cannot meet a zero.
  double pw = std::max(double(pageSize.Width), 1.0), ph = std::max(double(pageSize.Height), 1.0);
  if (IsQuarterTurn(angle)) std::swap(pw, ph);
  // The smaller factor keeps the proportions and fits both ways. In a box too small for its
  // surroundings the available space is negative, and the factor becomes 0 and the picture empty.
  const double k = std::max(std::min(availableHeight / ph, availableWidth / pw), 0.0);
  const int32_t w = int32_t(std::clamp(std::nearbyint(pw * k), 0.0, 1e9));
  const int32_t h = int32_t(std::clamp(std::nearbyint(ph * k), 0.0, 1e9));
  const int32_t left = b.Left + (b.Width() - w) / 2;
  // Picture and caption are centred together, hence the caption height in the sum.
  const int32_t top = b.Top + (b.Height() - h - captionSize.CY) / 2;
  r.ImageBounds = {left, top, left + w, top + h};
  r.ImageBorderBounds = {r.ImageBounds.Left - borders.Left, r.ImageBounds.Top - borders.Top,
                         r.ImageBounds.Right + borders.Right, r.ImageBounds.Bottom + borders.Bottom};
  r.SelectionBounds = r.ImageBounds.Inflated(s(10), s(10));
  const int32_t captionLeft = b.Left + (b.Width() - captionSize.CX) / 2;
  const int32_t captionTop = r.SelectionBounds.Bottom + s(10) / 2;
  r.CaptionBounds = {captionLeft, captionTop, captionLeft + captionSize.CX, captionTop + captionSize.CY};
  return r;
}

// --- Construction ------------------------------------------------------------------------

TPDFDocumentPageThumbnailViewer::TPDFDocumentPageThumbnailViewer(QWidget* parent) : TPDFDocumentCustomViewer(parent) {
  setObjectName(QStringLiteral("PageThumbnailViewer"));
  FWatcher = std::make_unique<TWatcher>(*this);
  InitializeDocumentViewer(nullptr);
  // Pictures 250 ms after the last change of size.
  SetRenderContentDelay(250);
  Renderer().SetCacheVisiblePagesOnly(true);
}

TPDFDocumentPageThumbnailViewer::~TPDFDocumentPageThumbnailViewer() {
  // Lets the document go while the viewer is still whole: both the listener and the page reader
  // registered with it refer back to this object.
  SetDocument(nullptr);
  DestroySubObjects();
}

void TPDFDocumentPageThumbnailViewer::InitializeDefaults() {
  TPDFDocumentCustomViewer::InitializeDefaults();
  // The limits and the size are written directly, as the setters would already run the resizing
  // work of SetThumbnailSize.
  FMaxSize = 1000;
  FMinSize = 160;
  FSize = 160;
  BeginUpdate();
  SetOptionsBehavior({TPreviewOptionBehavior::pobThumbTracking});
  SetOptionsView({TPreviewOptionView::povAutoHideScrollBars, TPreviewOptionView::povDefaultDrawPageBackground});
  SetOptionsZoom({});
  SetOptionsHint({});
  CancelUpdate();
}

std::unique_ptr<TPreviewPage> TPDFDocumentPageThumbnailViewer::CreatePage() {
  // Asked for only while a document with pages is watched (RecreatePages).
  return std::make_unique<TPage>(*this);
}

// --- Document ----------------------------------------------------------------------------

void TPDFDocumentPageThumbnailViewer::Clear() {
  TPDFDocumentCustomViewer::Clear();
  SetDocument(nullptr);
}

// Switches the viewer to another document, or to none with null. The old document's selection and
// renderer are dropped before its registrations are removed, and the boxes are built again last,
// when the new document is in place.
void TPDFDocumentPageThumbnailViewer::SetDocument(TPDFDocument* document) {
  if (document == FWatchedDocument) return;
  FSelectedPages.clear();
  FSaveSelectedPages.clear();
  RecreateRenderer();
  // Zero is clamped to the smallest size, so each newly set document starts with the smallest
  // thumbnails.
  SetThumbnailSize(0);
  if (FWatchedDocument) {
    FWatchedDocument->RemoveListener(FWatcher.get());
    if (auto* custom = dynamic_cast<TFolivexerCustomDocument*>(FWatchedDocument)) custom->RemovePageReader(this);
  }
  FWatchedDocument = document;
  if (FWatchedDocument) {
    FWatchedDocument->AddListener(FWatcher.get());
    // Before the document empties itself no picture of its pages may be
    // drawn any more and no box may keep them: the thumbnails let it go.
    if (auto* custom = dynamic_cast<TFolivexerCustomDocument*>(FWatchedDocument))
      custom->AddPageReader(this, [this](bool clearing) {
        if (clearing) {
          SetDocument(nullptr);
        } else {
          // The document stays here, so only the pictures being made are cancelled, and the call
          // waits for them before the document goes on.
          Renderer().CancelAllAndWait();
        }
      });
  }
  // Skipped during destruction, when no new boxes are wanted.
  if (!IsDestroyingViewer()) RecreatePages(true);
}

void TPDFDocumentPageThumbnailViewer::DocumentChanged(TPDFDocumentChanges changes) {
  using C = TPDFDocumentChange;
  // One notice can carry several changes, so both tests are made. Data and interactive layer
  // changes share a single DoDataChanged call.
  if (changes.Contains(C::dcLayout)) DoLayoutChanged();
  if (changes.Contains(C::dcData) || changes.Contains(C::dcInteractiveLayer)) DoDataChanged();
}

// Throws all boxes away and makes them again from the document's page list. A missing or empty
// document leaves no boxes and an empty caption size. With clearSelection false the renderer and
// the selected indexes are kept.
void TPDFDocumentPageThumbnailViewer::RecreatePages(bool clearSelection) {
  BeginUpdate();
  if (clearSelection) {
    RecreateRenderer();
    FSelectedPages.clear();
  }
  LockResyncSelPageIndex([this] {
    // Going through zero drops every old box, so none keeps a pointer to a page of the former
    // list.
    SetPageCount(0);
    TPDFPageList* pages = GetPageList();
    if (FWatchedDocument && !FWatchedDocument->IsEmpty() && pages) {
      UpdatePageCaptionSize();
      const int32_t count = pages->Count();
      SetPageCount(count);
      for (int32_t i = 0; i < PageCount(); ++i) {
        ThumbnailPage(i).SetDocumentPage(pages->GetPage(i));
        ThumbnailPage(i).UpdatePageSize();
      }
    } else {
      FPageCaptionSize = {};
    }
  });
  EndUpdate();
  viewport()->update();
}

void TPDFDocumentPageThumbnailViewer::UpdatePageCaptionSize() {
  if (!FWatchedDocument) {
    FPageCaptionSize = {};
    return;
  }
  const QFontMetrics metrics(font());
  // One size serves every caption. It is measured on the page count plus one, so 99 pages are
  // measured as "100"; the sum is made in 64 bits and cannot overflow.
  const QSize size =
      metrics.size(Qt::TextSingleLine, QString::number(int64_t(FWatchedDocument->PageCount()) + 1));
  FPageCaptionSize = {size.width(), size.height()};
}

void TPDFDocumentPageThumbnailViewer::changeEvent(QEvent* event) {
  TPDFDocumentCustomViewer::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    UpdatePageCaptionSize();
    LayoutChanged();
  }
}

// --- Size --------------------------------------------------------------------------------

void TPDFDocumentPageThumbnailViewer::SetThumbnailSize(int32_t value) {
  // The upper limit is raised to the minimum if needed, since std::clamp requires ordered limits.
  // With a minimum of 160 and a maximum of 100 the result is 160.
  value = std::clamp(value, FMinSize, std::max(FMinSize, FMaxSize));
  if (value == FSize) return;
  FSize = value;
  BeginUpdate();
  for (int32_t i = 0; i < PageCount(); ++i) ThumbnailPage(i).UpdatePageSize();
  if (OnThumbnailSizeChanged) OnThumbnailSizeChanged(*this);
  EndUpdate();
  // Comes after EndUpdate so that the current page is brought into view in the finished layout
  // rather than the old one.
  if (SelPageIndex() >= 0 && SelPageIndex() < PageCount()) MakePageVisibleEx(SelPageIndex(), false);
  BeginDocumentZooming();
  UpdateRenderQueue();
}

void TPDFDocumentPageThumbnailViewer::SetMinSize(int32_t value) {
  if (value == FMinSize) return;
  FMinSize = value;
  // Clamps the present size again under the new limit; if it still fits, SetThumbnailSize returns
  // without any work.
  SetThumbnailSize(FSize);
}

void TPDFDocumentPageThumbnailViewer::SetMaxSize(int32_t value) {
  if (value == FMaxSize) return;
  FMaxSize = value;
  SetThumbnailSize(FSize);
}

void TPDFDocumentPageThumbnailViewer::ScrollPositionChanged(int32_t dx, int32_t dy) {
  TPDFDocumentCustomViewer::ScrollPositionChanged(dx, dy);
  viewport()->update();
  UpdateRenderQueue();
}

void TPDFDocumentPageThumbnailViewer::CalculateLayout(bool full) {
  // Measured before the layout because the boxes derive their picture and caption rectangles from
  // this size.
  UpdatePageCaptionSize();
  TPDFDocumentCustomViewer::CalculateLayout(full);
}

// --- Rendering ---------------------------------------------------------------------------

float TPDFDocumentPageThumbnailViewer::GetRenderFactor(int32_t pageIndex) const {
  if (pageIndex < 0 || pageIndex >= PageCount()) return 0;
  const TIRect& image = ThumbnailPage(pageIndex).ImageBounds();
  return float(IsQuarterTurn(ViewRotation(*this)) ? image.Height() : image.Width());
}

float TPDFDocumentPageThumbnailViewer::GetRenderScale(int32_t pageIndex) const {
  if (pageIndex < 0 || pageIndex >= PageCount()) return 0;
  const TSizeF size = PageSizeInPoints(ThumbnailPage(pageIndex).DocumentPage());
  // Pixels per point, before the device pixel ratio: 98 pixels for 595 points is about 0.165.
  return GetRenderFactor(pageIndex) / std::max(size.Width, 1.0f);
}

// Describes the picture a page needs now, in device pixels. The index has to be a valid page, as
// it is not checked here. At a ratio of 1.25 a factor of 98 becomes a width of 122.
TFolivexerRenderRequest TPDFDocumentPageThumbnailViewer::RenderRequest(int32_t index, bool prefetch) const {
  TFolivexerRenderRequest request;
  const TPage& page = ThumbnailPage(index);
  const double ratio = devicePixelRatioF();
  request.Page = page.DocumentPage();
  request.PageIndex = index;
  request.Document = FWatchedDocument;
  request.Angle = ViewRotation(*this);
  // The width truncated (in device pixels).
  request.Width = int32_t(std::clamp(std::trunc(double(GetRenderFactor(index)) * ratio), 0.0, 1e6));
  request.Scale = float(GetRenderScale(index) * ratio);
  const TIRect& image = page.ImageBounds();
  request.Size = {int32_t(std::nearbyint(image.Width() * ratio)), int32_t(std::nearbyint(image.Height() * ratio))};
  // Carries the page's content generation, so a request made after a content change differs from
  // the earlier ones.
  request.Generation = page.ContentGeneration();
  request.Prefetch = prefetch;
  return request;
}

// --- Painting ----------------------------------------------------------------------------

void TPDFDocumentPageThumbnailViewer::DrawBackground(QPainter& painter, const QRect& rect) {
  // Inside the navigation pane its background is the look's, like the pane around it.
  if (FViewer)
    FViewer->Painter().Style().DrawPageThumbnailPreviewBackground(painter, TIRect::FromQRect(rect));
  else
    painter.fillRect(rect, palette().color(QPalette::Dark));
}

// Paints from back to front, so the order of the steps matters: the selection lies under the page
// and the number comes last.
void TPDFDocumentPageThumbnailViewer::DrawPage(QPainter& painter, int32_t index) {
  const TPage& page = ThumbnailPage(index);
  const QRect image = page.ImageBounds().ToQRect();
  // 1. The selection.
  if (IsPageSelected(index)) {
    QColor selection = palette().color(QPalette::Highlight);
    selection.setAlpha(200);
    painter.fillRect(page.SelectionBounds().ToQRect(), selection);
  }
  // 2. The focused page.
  if (index == SelPageIndex()) {
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.rect = page.SelectionBounds().ToQRect();
    option.backgroundColor = palette().color(QPalette::Dark);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
  // 3. Border and background of the page.
  painter.fillRect(page.ImageBorderBounds().ToQRect(), palette().color(QPalette::Shadow));
  painter.fillRect(image, Qt::white);
  // 4. The picture.
  const TFolivexerRenderRequest request = RenderRequest(index, false);
  bool exact = false;
  const QImage* picture = Renderer().Image(index, request, exact);
  if (picture && !picture->isNull() && exact) {
    const QSizeF logical = QSizeF(picture->size()) / devicePixelRatioF();
    // An exact picture is normally drawn at its own size, which avoids blurring it. Half a pixel
    // is allowed for rounding: at a ratio of 1.25 a picture 100 pixels wide takes 80 and fits an
    // image of 80, while 101 takes 80.8 and is scaled down.
    if (logical.width() > image.width() + 0.5 || logical.height() > image.height() + 0.5) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawImage(image, *picture);
    } else {
      painter.drawImage(QRectF(QPointF(image.topLeft()), logical), *picture);
    }
  } else {
    TPDFPreRenderPageInfo info{image, index, GetRenderScale(index),
                               picture && !picture->isNull() ? picture : nullptr};
    // The handler goes first and can replace the default drawing by returning true. Otherwise an
    // inexact picture is stretched to the image, and with no picture at all the page stays white.
    const bool done = OnCustomDrawPreRenderPage && OnCustomDrawPreRenderPage(*this, painter, info);
    if (!done && info.Thumbnail) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
      painter.drawImage(image, *info.Thumbnail);
    }
  }
  // 5. The page number.
  QColor text = palette().color(QPalette::WindowText);
  painter.setPen(text);
  painter.setFont(font());
  painter.drawText(page.CaptionBounds().ToQRect(), Qt::AlignCenter | Qt::TextSingleLine, QString::number(index + 1));
}

// --- Selection ---------------------------------------------------------------------------

std::vector<int32_t> TPDFDocumentPageThumbnailViewer::GetSelectedPageNumbers() const {
  // The selection is kept in the order of clicking, so the result is sorted here: indexes 4, 0, 2
  // give page numbers 1, 3, 5.
  std::vector<int32_t> numbers;
  numbers.reserve(FSelectedPages.size());
  for (int32_t index : FSelectedPages) numbers.push_back(index + 1);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

bool TPDFDocumentPageThumbnailViewer::IsPageSelected(int32_t index) const {
  return std::find(FSelectedPages.begin(), FSelectedPages.end(), index) != FSelectedPages.end();
}

// Copies the selection, so the pages stay selected on screen. There is one saved copy, and saving
// again replaces it.
void TPDFDocumentPageThumbnailViewer::SaveSelection() { FSaveSelectedPages = FSelectedPages; }

void TPDFDocumentPageThumbnailViewer::SelectSinglePage(int32_t index) {
  if (index < 0 || index >= PageCount()) return;
  // Nothing to do when this page is already current and the only one selected, which saves a
  // repaint.
  if (SelPageIndex() == index && FSelectedPages.size() == 1 && FSelectedPages.front() == index) return;
  FSelectedPages = {index};
  FLastClickedPageIndex = index;
  SetSelPageIndex(index);
  viewport()->update();
}

// Brings back the saved selection and empties the saved copy, so a second call without a save in
// between clears the selection. The first page that remains becomes the current one; if none
// remains, the current page is left as it is.
void TPDFDocumentPageThumbnailViewer::RestoreSelection() {
  FSelectedPages = FSaveSelectedPages;
  FSaveSelectedPages.clear();
  // Pages that are no more (the document changed meanwhile) are not kept.
  std::erase_if(FSelectedPages, [this](int32_t index) { return index < 0 || index >= PageCount(); });
  if (!FSelectedPages.empty()) SetSelPageIndex(FSelectedPages.front());
  viewport()->update();
}

void TPDFDocumentPageThumbnailViewer::SelectRange() {
  FSelectedPages.clear();
  if (PageCount() == 0) return;
  // Works in either direction and includes both ends: focus 2 and last click 5 select 2, 3, 4, 5.
  // The clamping covers a last click from a longer document: index 40 becomes 9 when there are ten
  // pages.
  const int32_t low = std::clamp(std::min(FCurrentFocusedPageIndex, FLastClickedPageIndex), 0, PageCount() - 1);
  const int32_t high = std::clamp(std::max(FCurrentFocusedPageIndex, FLastClickedPageIndex), 0, PageCount() - 1);
  for (int32_t i = low; i <= high; ++i) FSelectedPages.push_back(i);
}

void TPDFDocumentPageThumbnailViewer::DoSelectedPageChanged() {
  TPDFDocumentCustomViewer::DoSelectedPageChanged();
  // No current page is -1, which becomes 0 so that a range has a valid start.
  FCurrentFocusedPageIndex = std::max(SelPageIndex(), 0);
}

void TPDFDocumentPageThumbnailViewer::ClickPage(TIPoint point, bool /*doubleClick*/) {
  const int32_t index = Pages().PageIndexFromPoint(point);
  const bool ctrl = FClickModifiers.testFlag(Qt::ControlModifier);
  const bool shift = FClickModifiers.testFlag(Qt::ShiftModifier);
  if (index >= 0) {
    // Ctrl is tested first and so wins over Shift. It toggles the page, and the page becomes
    // current even when it has just been deselected.
    if (ctrl) {
      auto it = std::find(FSelectedPages.begin(), FSelectedPages.end(), index);
      if (it != FSelectedPages.end()) {
        FSelectedPages.erase(it);
      } else {
        FSelectedPages.push_back(index);
      }
    } else if (shift) {
      FCurrentFocusedPageIndex = index;
      // Has to run before the last clicked page is replaced below, or the range would shrink to
      // the page under the mouse.
      SelectRange();
    } else {
      FSelectedPages = {index};
    }
    FLastClickedPageIndex = index;
    SetSelPageIndex(index);
  } else if (!shift) {
    FSelectedPages.clear();
  }
  viewport()->update();
}

void TPDFDocumentPageThumbnailViewer::mousePressEvent(QMouseEvent* event) {
  // Stored before the base class handles the press, because ClickPage receives only the point and
  // reads the keys from here.
  FClickModifiers = event->modifiers();
  TPDFDocumentCustomViewer::mousePressEvent(event);
  if (event->button() != Qt::RightButton || PageCount() == 0) return;
  std::vector<TRectF> rects;
  rects.reserve(size_t(PageCount()));
  for (int32_t i = 0; i < PageCount(); ++i) {
    const TIRect& r = ThumbnailPage(i).ImageBounds();
    rects.push_back({float(r.Left), float(r.Top), float(r.Right), float(r.Bottom)});
  }
  const QPointF at = event->position();
  // A right click between the pages counts for the page whose picture is nearest, so the menu has
  // a page to work on.
  int32_t index = GetNearestPageIndex({float(at.x()), float(at.y())}, &rects);
  if (index < 0) index = 0;
  // A right click on a selected page keeps the whole selection, so the menu acts on all of it; any
  // other page becomes the only one selected.
  if (!IsPageSelected(index)) FSelectedPages = {index};
  viewport()->update();
}

void TPDFDocumentPageThumbnailViewer::keyPressEvent(QKeyEvent* event) {
  const bool keypad = event->modifiers().testFlag(Qt::KeypadModifier);
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      (keypad && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Minus))) {
    // Enter and the keypad's plus and minus are consumed here and do not reach the base viewer.
    event->accept();
    return;
  }
  // The base class moves the current page first; SelectRange below then reads the new focus
  // through DoSelectedPageChanged.
  TPDFDocumentCustomViewer::keyPressEvent(event);
  if (PageCount() == 0) return;
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  switch (event->key()) {
    case Qt::Key_Escape:
      FSelectedPages.clear();
      event->accept();
      break;
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
      // The last clicked page does not move with the keys, so repeated Shift and arrow presses
      // grow or shrink the range from the same end.
      if (shift) SelectRange();
      break;
    case Qt::Key_A:
      if (event->modifiers().testFlag(Qt::ControlModifier)) {
        FSelectedPages.clear();
        for (int32_t i = 0; i < PageCount(); ++i) FSelectedPages.push_back(i);
        event->accept();
      }
      break;
    default: break;
  }
  viewport()->update();
}

// --- Menu --------------------------------------------------------------------------------

TFolivexerThumbnailsPopupMenu& TPDFDocumentPageThumbnailViewer::PopupMenu() {
  // Made on first use and kept for later calls.
  if (!FPopupMenu) FPopupMenu = std::make_unique<TFolivexerThumbnailsPopupMenu>(FViewer, this);
  return *FPopupMenu;
}

void TPDFDocumentPageThumbnailViewer::contextMenuEvent(QContextMenuEvent* event) {
  if (PageCount() == 0) return;
  PopupMenu().Popup(event->globalPos());
  event->accept();
}

bool TPDFDocumentPageThumbnailViewer::CanPrint() const { return FViewer && FViewer->CanPrint(); }

void TPDFDocumentPageThumbnailViewer::PrintPages() {
  // Also ensures that FViewer is not null for the call below.
  if (!CanPrint()) return;
  TPrintingRepository::Instance().PrintReport(FViewer, GetSelectedPageNumbers());
}

// Asks for the rotation in a dialog and reports the outcome to OnRotatePages, which is called
// after a refusal too, with accepted false.
void TPDFDocumentPageThumbnailViewer::RotatePages() {
  if (!FViewer || !FViewer->IsDocumentLoaded()) return;
  SaveSelection();
  std::vector<int32_t> rotated;
  TPDFRotationAngle angle = TPDFRotationAngle::ra0;
  bool accepted = false;
  // Restores the selection when the scope ends, even if the dialog throws. The inner block ends
  // before the handler is called, so the handler already finds the selection restored.
  struct TRestore {
    TPDFDocumentPageThumbnailViewer& Viewer;
    ~TRestore() { Viewer.RestoreSelection(); }
  };
  {
    TRestore restore{*this};
    accepted = ShowRotatePagesDialog(*FViewer, GetSelectedPageNumbers(), &rotated, &angle);
  }
  if (OnRotatePages) OnRotatePages(*this, accepted, rotated, angle);
}

}  // namespace pdf

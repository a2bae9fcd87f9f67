#pragma once
// The page thumbnails: the pages of a document this viewer does not own (the
// published viewer's) as a grid of square boxes with the page number under
// each picture. Boxes are 160..1000 pixels (zoom in and out change them by
// 50); the pictures are drawn in the background to the width of their box's
// image, 250 ms after the last change of size, for the boxes in view only
// (no rows ahead, no off-screen copies of boxes scrolled away; a picture
// drawn again keeps its old one, stretched, meanwhile).
//
// The thumbnails keep a selection of pages of their own beside the focused
// page: a click selects one page, Ctrl+click toggles one, Shift+click and
// Shift with the arrows, Home and End select the run from the focused to
// the last clicked page, Ctrl+A selects all, Escape none, and a right click
// selects the page nearest to the point (among those wholly in view) unless
// it is selected already, before the thumbnails menu opens.
//
// The viewer hears the document's changes (a change of its layout, such as
// rotated pages, makes the boxes anew) and lets go of it before the
// document empties itself; the host binds it again after a load.

#include "pdf/viewer/document_viewer.h"
#include "pdf/viewer/folivexer_popup_menu.h"

#include <functional>
#include <memory>
#include <vector>

namespace pdf {

class TPDFCustomViewer;

// The boxes inside one thumbnail box, from its size and the page's.
struct TPDFThumbnailBounds {
  TIRect ThumbnailBounds;
  TIRect ImageBounds;
  TIRect ImageBorderBounds;
  TIRect SelectionBounds;
  TIRect CaptionBounds;
};

class TPDFDocumentPageThumbnailViewer : public TPDFDocumentCustomViewer, public IFolivexerThumbnailsMenuHost {
  Q_OBJECT

 public:
  class TPage : public TPDFDocumentCustomViewerPage {
   public:
    using TPDFDocumentCustomViewerPage::TPDFDocumentCustomViewerPage;
    // The boxes at the page's current bounds.
    const TIRect& ThumbnailBounds() const { return Inner().ThumbnailBounds; }
    const TIRect& ImageBounds() const { return Inner().ImageBounds; }
    const TIRect& ImageBorderBounds() const { return Inner().ImageBorderBounds; }
    const TIRect& SelectionBounds() const { return Inner().SelectionBounds; }
    const TIRect& CaptionBounds() const { return Inner().CaptionBounds; }
    // The page's box takes the thumbnail size (its own size options).
    void UpdatePageSize();

   protected:
    void DocumentPageChanged() override { UpdatePageSize(); }

   private:
    const TPDFThumbnailBounds& Inner() const;
    mutable TPDFThumbnailBounds FInner;
    mutable TIRect FInnerFor{0, 0, -1, -1};
    mutable TISize FInnerCaption;
  };

  using TNotifyEvent = std::function<void(TPDFDocumentPageThumbnailViewer& sender)>;
  // The rotate-pages dialog closed: OK with the 0-based pages turned and the rotation, or cancelled.
  using TRotatePagesEvent = std::function<void(TPDFDocumentPageThumbnailViewer& sender, bool accepted,
                                               const std::vector<int32_t>& pageIndexes, TPDFRotationAngle angle)>;

  explicit TPDFDocumentPageThumbnailViewer(QWidget* parent = nullptr);
  ~TPDFDocumentPageThumbnailViewer() override;

  // The viewer's Clear, then the document is let go.
  void Clear() override;
  TPDFDocument* ViewedDocument() const override { return FWatchedDocument; }
  // Watches the document (nothing when it is the current one): selections
  // and pictures go, the size falls back to the minimum, the boxes are made anew.
  void SetDocument(TPDFDocument* document);
  // The published viewer whose document is shown: the menu's commands act through it.
  TPDFCustomViewer* Viewer() const { return FViewer; }
  void SetViewer(TPDFCustomViewer* viewer) { FViewer = viewer; }

  // --- Size of the boxes (ThumbnailSize below) ---
  // Clamped to MinSize..MaxSize; a change lays the boxes out again, tells
  // OnThumbnailSizeChanged and renders after the delay.
  void SetThumbnailSize(int32_t value);
  int32_t MinSize() const { return FMinSize; }
  int32_t MaxSize() const { return FMaxSize; }
  void SetMinSize(int32_t value);
  void SetMaxSize(int32_t value);
  // The boxes inside a box B for a page of `pageSize` points (before the
  // view rotation), under the view rotation, with the caption size, the
  // page border widths and the DPI scale factor.
  static TPDFThumbnailBounds CalculateThumbnailBounds(const TIRect& box, TSizeF pageSize, TPDFRotationAngle angle,
                                                     TISize captionSize, const TIRect& borders, double scale);
  // The size of the widest page number (that of page count + 1); zero without a document.
  TISize PageCaptionSize() const { return FPageCaptionSize; }

  // --- Selection ---
  // The selected page indexes in the order they were added.
  const std::vector<int32_t>& SelectedPages() const { return FSelectedPages; }
  // The selection sorted ascending, 1-based.
  std::vector<int32_t> GetSelectedPageNumbers() const;
  bool IsPageSelected(int32_t index) const;
  void SaveSelection();
  // The page alone selected and made the selected page (nothing when it is already).
  void SelectSinglePage(int32_t index);
  // The saved selection back (the saved copy emptied); its first page becomes the selected page.
  void RestoreSelection();
  int32_t CurrentFocusedPageIndex() const { return FCurrentFocusedPageIndex; }
  int32_t LastClickedPageIndex() const { return FLastClickedPageIndex; }
  TPage& ThumbnailPage(int32_t index) const { return static_cast<TPage&>(Pages()[index]); }

  // --- Commands of the thumbnails menu (made on first use, over the viewer) ---
  TFolivexerThumbnailsPopupMenu& PopupMenu();
  // A print provider can print the viewer's pages.
  bool CanPrint() const;
  // The selected page numbers printed through the printing repository.
  void PrintPages();
  // The rotate-pages dialog over the selection (kept through it).
  void RotatePages();

  // --- IFolivexerThumbnailsMenuHost ---
  int32_t ThumbnailSize() const override { return FSize; }
  int32_t MinThumbnailSize() const override { return FMinSize; }
  int32_t MaxThumbnailSize() const override { return FMaxSize; }
  void EnlargeThumbnails() override { SetThumbnailSize(FSize + 50); }
  void ReduceThumbnails() override { SetThumbnailSize(FSize - 50); }
  void PrintSelectedPages() override { PrintPages(); }
  void RotateSelectedPages() override { RotatePages(); }

  // The pictures' width: the image box's height under a view rotation of
  // plus or minus 90 degrees, else its width.
  float GetRenderFactor(int32_t pageIndex) const override;
  // The render factor over the page's width in points.
  float GetRenderScale(int32_t pageIndex) const;

  TNotifyEvent OnThumbnailSizeChanged;
  TRotatePagesEvent OnRotatePages;

 protected:
  // TCustomPreview
  std::unique_ptr<TPreviewPage> CreatePage() override;
  void InitializeDefaults() override;
  int32_t GetAbsoluteIndentLeft() const override { return 0; }
  int32_t GetAbsoluteIndentRight() const override { return 0; }
  int32_t GetDefaultZoomStep() const override { return 0; }
  bool IsPageBlockTopAligned() const override { return true; }
  void DoZoomIn() override { SetThumbnailSize(FSize + 50); }
  void DoZoomOut() override { SetThumbnailSize(FSize - 50); }
  void DoSelectedPageChanged() override;
  void ClickPage(TIPoint point, bool doubleClick) override;
  void CalculateLayout(bool full) override;
  // The boxes moved: repainted, and the pictures of those now in view asked for.
  void ScrollPositionChanged(int32_t dx, int32_t dy) override;

  // TPDFDocumentCustomViewer
  TFolivexerRenderRequest RenderRequest(int32_t index, bool prefetch) const override;
  int32_t GetPrefetchRowCount() const override { return 0; }
  bool LockInteractiveLayerWhileRendering() const override { return false; }
  bool AlwaysRenderInBackground() const override { return true; }
  void DoLayoutChanged() override { RecreatePages(true); }
  void DrawBackground(QPainter& painter, const QRect& rect) override;
  void DrawPage(QPainter& painter, int32_t index) override;
  void DrawPageBackground(QPainter& /*painter*/, int32_t /*index*/) override {}
  bool ShowsNoPagesText() const override { return false; }

  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  class TWatcher;
  void RecreatePages(bool clearSelection);
  void UpdatePageCaptionSize();
  void SelectRange();
  void DocumentChanged(TPDFDocumentChanges changes);

  TPDFDocument* FWatchedDocument = nullptr;
  std::unique_ptr<TWatcher> FWatcher;
  TPDFCustomViewer* FViewer = nullptr;
  int32_t FSize = 160;
  int32_t FMinSize = 160;
  int32_t FMaxSize = 1000;
  std::vector<int32_t> FSelectedPages;
  std::vector<int32_t> FSaveSelectedPages;
  int32_t FCurrentFocusedPageIndex = 0;
  int32_t FLastClickedPageIndex = 0;
  TISize FPageCaptionSize;
  Qt::KeyboardModifiers FClickModifiers;
  std::unique_ptr<TFolivexerThumbnailsPopupMenu> FPopupMenu;
};

}  // namespace pdf

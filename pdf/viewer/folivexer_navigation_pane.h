#pragma once
// The navigation pane beside the document area: its three pages
// (thumbnails, bookmarks, attachments), which of them show, the active page
// and its minimised / normal / maximised state, the pane's width and the
// layout of its button column, header, toolbar, page control and splitter,
// the splitter drag, the thumbnails' size steps and the hint texts of its
// pages and buttons. Plain logic: the widgets that show a page ask this
// object for their rectangles, and the viewer tells it about the document.

#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_painter.h"
#include "pdf/viewer/preview_types.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pdf {

class TPDFFileAttachment;

// What the pane asks its viewer.
class IFolivexerNavigationPaneHost {
 public:
  virtual ~IFolivexerNavigationPaneHost() = default;
  // A document is loaded and not being cleared.
  virtual bool NavigationPaneDocumentShown() const = 0;
  // The page's control has nothing to show (no bookmarks, no attachments).
  virtual bool NavigationPanePageEmpty(TFolivexerNavigationPanePageKind kind) const = 0;
  // Width of the viewer's vertical scroll bar.
  virtual int32_t NavigationPaneScrollBarWidth() const = 0;
  // The pane changed: lay the viewer out again, repaint, let the
  // thumbnails follow the current page.
  virtual void NavigationPaneChanged() = 0;
  // The page width changed: the current page is made visible again.
  virtual void NavigationPaneMakeCurrentPageVisible() = 0;
};

class TFolivexerNavigationPane;

class TFolivexerNavigationPanePage {
 public:
  TFolivexerNavigationPanePage(TFolivexerNavigationPane* pane, TFolivexerNavigationPanePageKind kind)
      : FPane(pane), FKind(kind) {}
  TFolivexerNavigationPanePageKind Kind() const { return FKind; }
  // "Page Thumbnails", "Bookmarks", "Attachments".
  QString GetCaption() const;
  // The page's options (Glyph, Visible).
  TFolivexerNavigationPanePageOptions& Options() const;
  TFolivexerDefaultBoolean Visible() const { return Options().Visible(); }
  // A change tells the pane (PageVisibilityChanged).
  void SetVisible(TFolivexerDefaultBoolean value);
  // bTrue; bDefault for the thumbnails, and for bookmarks and attachments
  // while their control is not empty.
  bool IsVisible() const;
  bool IsEmpty() const;

 private:
  TFolivexerNavigationPane* FPane;
  TFolivexerNavigationPanePageKind FKind;
};

// Rectangles of the pane for one layout, in the viewer's client coordinates.
struct TFolivexerNavigationPaneLayout {
  TIRect Bounds;          // the whole pane
  TIRect ButtonsBounds;   // the button column
  std::vector<TIRect> PageButtons;  // per visible page, in order
  TIRect PageBounds;      // the active page (empty when minimised)
  TIRect HeaderBounds;    // caption, "Hide", "Expand"/"Collapse"
  TIRect CaptionTextBounds;
  TIRect MinimizeButtonBounds;
  TIRect MaximizeButtonBounds;
  TIRect ToolBarBounds;
  TIRect ToolBarContentBounds;
  TIRect ContentBounds;   // the page's control
  TIRect TrackBarBounds;  // the thumbnails' size track bar (empty when hidden)
  TIRect SplitterBounds;  // only in the normal state
};

// The thumbnails' size steps: 160 .. 1000 by 50, starting at the minimum.
class TFolivexerThumbnailSizeSteps {
 public:
  static constexpr int32_t MinSize = 160;
  static constexpr int32_t MaxSize = 1000;
  static constexpr int32_t LineSize = 50;
  int32_t Position() const { return FPosition; }
  // Clamped to the range; a change calls OnChanged.
  void SetPosition(int32_t value);
  bool CanEnlarge() const { return FPosition < MaxSize; }
  bool CanReduce() const { return FPosition > MinSize; }
  void Enlarge() { SetPosition(FPosition + LineSize); }
  void Reduce() { SetPosition(FPosition - LineSize); }
  std::function<void(int32_t size)> OnChanged;

 private:
  int32_t FPosition = MinSize;
};

class TFolivexerNavigationPane {
 public:
  using TState = TFolivexerNavigationPaneActivePageState;
  static constexpr int32_t DefaultPageSize = 300;
  static constexpr int32_t SplitterHalfWidth = 4;
  static constexpr int32_t TrackBarWidth = 196;
  static constexpr int32_t CaptionButtonSize = 26;

  TFolivexerNavigationPane(TFolivexerOptionsNavigationPane& options, IFolivexerNavigationPaneHost& host,
                           double scaleFactor = 1.0);
  ~TFolivexerNavigationPane();
  TFolivexerNavigationPane(const TFolivexerNavigationPane&) = delete;
  TFolivexerNavigationPane& operator=(const TFolivexerNavigationPane&) = delete;

  TFolivexerOptionsNavigationPane& Options() const { return FOptions; }
  IFolivexerNavigationPaneHost& Host() const { return FHost; }
  double ScaleFactor() const { return FScaleFactor; }
  const TFolivexerLookAndFeelStyle& Style() const { return FStyle; }

  TFolivexerNavigationPanePage* Page(TFolivexerNavigationPanePageKind kind) const;
  const std::vector<TFolivexerNavigationPanePage*>& VisiblePages() const { return FVisiblePages; }
  bool IsFirstVisiblePage(const TFolivexerNavigationPanePage* page) const;

  TFolivexerNavigationPanePage* ActivePage() const { return FActivePage; }
  TState ActivePageState() const { return FActivePageState; }
  bool IsMaximized() const { return FActivePageState == TState::wsMaximized; }
  // The active page again toggles its state; another page becomes active
  // (minimised becomes normal).
  void SetActivePage(TFolivexerNavigationPanePage* page);
  // The options' ActivePage: that page when it shows, else none.
  void SetActivePageKind(TFolivexerNavigationPaneActivePage kind);
  TFolivexerNavigationPaneActivePage ActivePageKind() const;
  // Without an active page the state is always minimised.
  void SetActivePageState(TState state);
  void ToggleActivePageState();
  void Minimize() { SetActivePageState(TState::wsMinimized); }
  void Restore();
  void ToggleMaximized();

  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t value);

  // A document is shown, the option is on and some page shows.
  bool IsPaneVisible() const;
  // Width of the button column (content offsets and one button).
  int32_t ButtonsWidth() const;
  // The pane's width inside a client rectangle (the whole of it when
  // maximised, 0 when the pane does not show).
  int32_t GetWidth(const TIRect& client) const;
  int32_t GetWidth() const { return GetWidth(FLastClient); }
  // The rectangle left for the document's pages.
  TIRect CalculateDocumentArea(const TIRect& client) const;
  // The pane's rectangles inside the client rectangle (remembered for
  // GetWidth and the splitter).
  TFolivexerNavigationPaneLayout Calculate(const TIRect& client);
  const TFolivexerNavigationPaneLayout& Layout() const { return FLayout; }

  // The active page's button while the page shows (not minimised).
  TFolivexerNavigationPanePage* ActiveButtonPage() const;
  // A button's rectangle in the last layout; the active one enlarged by
  // the selected-button overlay (it joins the page beside it).
  TIRect PageButtonRect(size_t visibleIndex) const;
  // The page whose button lies at the point; the active button is tested
  // last, so it wins where it overlaps the page or a neighbour.
  TFolivexerNavigationPanePage* PageButtonAt(TIPoint point) const;
  bool SplitterAt(TIPoint point) const { return FLayout.SplitterBounds.Contains(point); }
  // A mouse press: a page button acts at once (SetActivePage); answers
  // whether the press was in the button column.
  bool MouseDown(TIPoint point);

  // The layout changes; listeners (the widgets) are told through OnChanged.
  void Changed();
  // After a load and a clear (restore False) and from the viewer's layout
  // hooks (restore True).
  void DocumentChanged(bool restore);
  void PageVisibilityChanged(TFolivexerNavigationPanePage* page);
  void UpdateVisiblePages();
  // The document is unloaded: no active page, minimised.
  void Clear();
  // A bookmark was used (its operation executed): minimises when the
  // bookmarks page says HideAfterUse.
  void BookmarkUsed();

  // The bookmark tree's font size for a base size.
  static double BookmarkFontSize(double baseSize, TFolivexerBookmarksTextSize size);
  // "Name: ", "Description: ", "Modified: ", "Size: " lines of the values
  // there are, joined by "\r\n".
  static QString AttachmentHint(const TPDFFileAttachment* attachment);
  // The attachments in the list's order (file names code unit by code unit).
  static std::vector<TPDFFileAttachment*> SortedAttachments(std::vector<TPDFFileAttachment*> attachments);
  // The text before the first "|".
  static QString ShortHint(const QString& hint);
  // The page buttons' and header buttons' hints.
  QString MaximizeButtonHint() const;

  TFolivexerThumbnailSizeSteps& ThumbnailSize() { return FThumbnailSize; }

  std::function<void()> OnChanged;

 private:
  int32_t Scaled(int32_t value) const;

  TFolivexerOptionsNavigationPane& FOptions;
  IFolivexerNavigationPaneHost& FHost;
  double FScaleFactor;
  TFolivexerLookAndFeelStyle FStyle;
  std::array<TFolivexerNavigationPanePage, 3> FPages;
  std::vector<TFolivexerNavigationPanePage*> FVisiblePages;
  TFolivexerNavigationPanePage* FActivePage = nullptr;
  TState FActivePageState = TState::wsMinimized;
  TState FPrevActivePageState = TState::wsNormal;
  int32_t FPageSize;
  TIRect FLastClient;
  TFolivexerNavigationPaneLayout FLayout;
  TFolivexerThumbnailSizeSteps FThumbnailSize;
  int FChanging = 0;
};

// The splitter drag: follows the mouse inside the allowed range (50 px
// inside the pane's left edge and the client's right edge), snaps to
// either edge outside it; the drop maximises, minimises or sets the width.
class TFolivexerNavigationPaneSplitterDrag {
 public:
  static constexpr int32_t MinWidth = 50;
  explicit TFolivexerNavigationPaneSplitterDrag(TFolivexerNavigationPane& pane) : FPane(pane) {}
  // Starts at a mouse x over the splitter, inside the client rectangle.
  void Begin(int32_t mouseX, const TIRect& client);
  // Returns whether the point is accepted; moves the line.
  bool Drag(int32_t mouseX);
  // Applies the drop when accepted; always ends the drag.
  void End(bool accepted);
  bool Dragging() const { return FDragging; }
  bool Accepted() const { return FAccepted; }
  // Where the line is drawn (client coordinates, empty when not dragging).
  TIRect ImageBounds() const { return FDragging ? FImage : TIRect(); }

 private:
  TFolivexerNavigationPane& FPane;
  bool FDragging = false;
  bool FAccepted = false;
  int32_t FStartX = 0;
  TIRect FStart, FImage, FClient;
  int32_t FPaneLeft = 0;
};

// When a hint over a pane button may start and with which pause.
class TFolivexerNavigationPaneHintTiming {
 public:
  // The hot cell changed to one with this hint text: 0 when no timer
  // starts, else the pause (the short pause while a hint showed a moment ago).
  int32_t HotCellChanged(const QString& hint, bool showHints, bool hintVisible) const;
  int32_t HintPause = 500;
  int32_t HintShortPause = 50;
};

}  // namespace pdf

/*
 * Decides which navigation pages show, which one is active and in what state, and turns that into
 * rectangles for the viewer to draw and hit-test. Options and pane point at each other: an option
 * setter reports through PageOptionsChanged to the pane, while the pages read their options back
 * on demand. Most changes to the pane end in Changed, which recalculates the layout for the last
 * client rectangle before telling the host and then the listener. Hit tests and the splitter drag
 * work on that stored layout, so Calculate must have run with a client rectangle first.
 */
#include "pdf/viewer/folivexer_navigation_pane.h"

#include "pdf/document/pdf_attachments.h"
#include "pdf/viewer/folivexer_interactivity.h"
#include "pdf/viewer/folivexer_texts.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace pdf {

using TKind = TFolivexerNavigationPanePageKind;
using TState = TFolivexerNavigationPaneActivePageState;

// --- Pages --------------------------------------------------------------------------

QString TFolivexerNavigationPanePage::GetCaption() const {
  switch (FKind) {
    case TKind::Thumbnails: return FolivexerText("sFolivexerNavigationPageThumbnailsCaption");
    case TKind::Bookmarks: return FolivexerText("sFolivexerNavigationPageBookmarksCaption");
    case TKind::Attachments: return FolivexerText("sFolivexerNavigationPageAttachmentsCaption");
  }
  return {};
}

// A page holds no options of its own; they are looked up by kind in the options object on each
// call, so a change made there is seen at once.
TFolivexerNavigationPanePageOptions& TFolivexerNavigationPanePage::Options() const {
  return FPane->Options().Page(FKind);
}

void TFolivexerNavigationPanePage::SetVisible(TFolivexerDefaultBoolean value) { Options().SetVisible(value); }

bool TFolivexerNavigationPanePage::IsEmpty() const {
  // The thumbnails page is never empty, and the host is not asked about it.
  return FKind != TKind::Thumbnails && FPane->Host().NavigationPanePageEmpty(FKind);
}

bool TFolivexerNavigationPanePage::IsVisible() const {
  // An explicit bTrue shows a page even when it is empty, and bFalse hides one that has content.
  // The emptiness test decides just for bDefault.
  switch (Visible()) {
    case TFolivexerDefaultBoolean::bTrue: return true;
    case TFolivexerDefaultBoolean::bFalse: return false;
    case TFolivexerDefaultBoolean::bDefault: break;
  }
  return !IsEmpty();
}

// --- Options ------------------------------------------------------------------------

void TFolivexerNavigationPanePageOptions::SetGlyph(const QImage& value) {
  // Unlike the other setters this one does not compare first, so setting the same image again
  // still notifies the pane.
  FGlyph = value;
  Changed();
}

void TFolivexerNavigationPanePageOptions::SetVisible(TFolivexerDefaultBoolean value) {
  if (FVisible == value) return;
  FVisible = value;
  // Passing true makes the pane rebuild its list of visible pages; a plain Changed would lay out
  // the old list.
  if (FOwner) FOwner->PageOptionsChanged(FKind, true);
}

void TFolivexerNavigationPanePageOptions::Changed() {
  if (FOwner) FOwner->PageOptionsChanged(FKind, false);
}

void TFolivexerNavigationPaneBookmarksOptions::SetHideAfterUse(bool value) {
  if (FHideAfterUse == value) return;
  FHideAfterUse = value;
  Changed();
}

void TFolivexerNavigationPaneBookmarksOptions::SetTextSize(TFolivexerBookmarksTextSize value) {
  if (FTextSize == value) return;
  FTextSize = value;
  Changed();
}

void TFolivexerNavigationPaneBookmarksOptions::Assign(const TFolivexerNavigationPaneBookmarksOptions& source) {
  // The setters below skip equal values, so the pane is told just about those that really differ.
  TFolivexerNavigationPanePageOptions::Assign(source);
  SetHideAfterUse(source.HideAfterUse());
  SetTextSize(source.TextSize());
}

TFolivexerOptionsNavigationPane::~TFolivexerOptionsNavigationPane() = default;

void TFolivexerOptionsNavigationPane::SetVisible(bool value) {
  if (FVisible == value) return;
  // Stored before the pane is told, because the pane's recalculation reads this value back through
  // IsPaneVisible.
  FVisible = value;
  if (FPane) FPane->Changed();
  Changed(2);
}

TFolivexerNavigationPanePageOptions& TFolivexerOptionsNavigationPane::Page(TKind kind) {
  switch (kind) {
    case TKind::Bookmarks: return FBookmarks;
    case TKind::Attachments: return FAttachments;
    case TKind::Thumbnails: break;
  }
  return FThumbnails;
}

TFolivexerNavigationPaneActivePage TFolivexerOptionsNavigationPane::ActivePage() const {
  // While a pane is attached it holds the live value, and FActivePage serves just when there is
  // none. ActivePageState and both setters follow the same split.
  return FPane ? FPane->ActivePageKind() : FActivePage;
}

void TFolivexerOptionsNavigationPane::SetActivePage(TFolivexerNavigationPaneActivePage value) {
  if (FPane)
    FPane->SetActivePageKind(value);
  else
    FActivePage = value;
}

TFolivexerNavigationPaneActivePageState TFolivexerOptionsNavigationPane::ActivePageState() const {
  return FPane ? FPane->ActivePageState() : FActivePageState;
}

void TFolivexerOptionsNavigationPane::SetActivePageState(TFolivexerNavigationPaneActivePageState value) {
  if (FPane)
    FPane->SetActivePageState(value);
  else
    FActivePageState = value;
}

void TFolivexerOptionsNavigationPane::Assign(const TFolivexerOptionsNavigationPane& source) {
  if (&source == this) return;
  // The source's getter reads from its pane if it has one, so the live state is copied. On an
  // attached target without an active page the pane turns any state into minimised.
  SetActivePageState(source.ActivePageState());
  FThumbnails.Assign(source.Thumbnails());
  FBookmarks.Assign(source.Bookmarks());
  FAttachments.Assign(source.Attachments());
  SetVisible(source.Visible());
}

void TFolivexerOptionsNavigationPane::PageOptionsChanged(TKind kind, bool visibility) {
  // Without a pane nothing needs telling: a pane reads the page options itself when it is
  // constructed.
  if (!FPane) return;
  if (visibility)
    FPane->PageVisibilityChanged(FPane->Page(kind));
  else
    FPane->Changed();
}

// --- Thumbnail size -----------------------------------------------------------------

void TFolivexerThumbnailSizeSteps::SetPosition(int32_t value) {
  // Clamping makes the last step shorter: from 960 Enlarge asks for 1010 and gets 1000, and Reduce
  // then goes to 950, not back to 960.
  value = std::clamp(value, MinSize, MaxSize);
  if (value == FPosition) return;
  // The new position is stored before the callback, so a handler that sets the same size again
  // returns at the test above instead of looping.
  FPosition = value;
  if (OnChanged) OnChanged(value);
}

// --- The pane -----------------------------------------------------------------------

TFolivexerNavigationPane::TFolivexerNavigationPane(TFolivexerOptionsNavigationPane& options,
                                                   IFolivexerNavigationPaneHost& host, double scaleFactor)
    : FOptions(options),
      FHost(host),
      FScaleFactor(scaleFactor > 0 && std::isfinite(scaleFactor) ? scaleFactor : 1.0),
      FPages{TFolivexerNavigationPanePage(this, TKind::Thumbnails), TFolivexerNavigationPanePage(this, TKind::Bookmarks),
             TFolivexerNavigationPanePage(this, TKind::Attachments)},
      FPageSize(Scaled(DefaultPageSize)) {
  // This already asks the host whether bookmarks and attachments are empty (for pages left at
  // bDefault), so the host must be able to answer while the pane is being constructed. The options
  // get the pane's address last, once its members are ready for calls back.
  UpdateVisiblePages();
  FOptions.SetNavigationPane(this);
}

TFolivexerNavigationPane::~TFolivexerNavigationPane() {
  // Another pane may have been attached to the same options since; its link must not be cut.
  if (FOptions.NavigationPane() == this) FOptions.SetNavigationPane(nullptr);
}

int32_t TFolivexerNavigationPane::Scaled(int32_t value) const {
  // Rounds to the nearest pixel, halves away from zero: at a factor of 1.25, 300 becomes 375 and
  // 26 (32.5) becomes 33.
  return int32_t(std::lround(value * FScaleFactor));
}

TFolivexerNavigationPanePage* TFolivexerNavigationPane::Page(TKind kind) const {
  // The kind's numeric value is the index, so the enumerators must keep the order in which the
  // constructor fills FPages: thumbnails, bookmarks, attachments. The cast lets a const pane hand
  // out pages that can be changed.
  return const_cast<TFolivexerNavigationPanePage*>(&FPages[size_t(kind)]);
}

bool TFolivexerNavigationPane::IsFirstVisiblePage(const TFolivexerNavigationPanePage* page) const {
  return !FVisiblePages.empty() && FVisiblePages.front() == page;
}

void TFolivexerNavigationPane::SetActivePage(TFolivexerNavigationPanePage* page) {
  // A second click on the active page's button arrives here and folds or unfolds the page. Setting
  // none when none is active does nothing.
  if (page == FActivePage) {
    if (page) ToggleActivePageState();
    return;
  }
  FActivePage = page;
  // The state has to follow the page: no page forces minimised, and a newly chosen page must not
  // stay hidden behind a minimised state. Switching pages in the normal or maximised state leaves
  // the state alone.
  if (!FActivePage) {
    FPrevActivePageState = FActivePageState;
    FActivePageState = TState::wsMinimized;
  } else if (FActivePageState == TState::wsMinimized) {
    FPrevActivePageState = FActivePageState;
    FActivePageState = TState::wsNormal;
  }
  Changed();
}

void TFolivexerNavigationPane::SetActivePageKind(TFolivexerNavigationPaneActivePage kind) {
  TFolivexerNavigationPanePage* page = nullptr;
  switch (kind) {
    case TFolivexerNavigationPaneActivePage::apNone: break;
    case TFolivexerNavigationPaneActivePage::apThumbnails: page = Page(TKind::Thumbnails); break;
    case TFolivexerNavigationPaneActivePage::apBookmarks: page = Page(TKind::Bookmarks); break;
    case TFolivexerNavigationPaneActivePage::apAttachments: page = Page(TKind::Attachments); break;
  }
  // Asking for a page that does not show therefore deactivates the current one. Asking for the
  // page that is already active reaches the toggle in SetActivePage.
  if (page && !page->IsVisible()) page = nullptr;
  SetActivePage(page);
}

TFolivexerNavigationPaneActivePage TFolivexerNavigationPane::ActivePageKind() const {
  if (!FActivePage) return TFolivexerNavigationPaneActivePage::apNone;
  switch (FActivePage->Kind()) {
    case TKind::Bookmarks: return TFolivexerNavigationPaneActivePage::apBookmarks;
    case TKind::Attachments: return TFolivexerNavigationPaneActivePage::apAttachments;
    case TKind::Thumbnails: break;
  }
  return TFolivexerNavigationPaneActivePage::apThumbnails;
}

void TFolivexerNavigationPane::SetActivePageState(TState state) {
  if (state == FActivePageState) return;
  // Remembering the state being left is what lets ToggleActivePageState return to it: a maximised
  // page that is minimised and then toggled comes back maximised, whereas Restore brings it back
  // as normal.
  FPrevActivePageState = FActivePageState;
  FActivePageState = FActivePage ? state : TState::wsMinimized;
  Changed();
}

void TFolivexerNavigationPane::ToggleActivePageState() {
  if (FActivePageState == TState::wsMinimized)
    SetActivePageState(FPrevActivePageState);
  else
    Minimize();
}

void TFolivexerNavigationPane::Restore() {
  SetActivePageState(FActivePage ? TState::wsNormal : TState::wsMinimized);
}

void TFolivexerNavigationPane::ToggleMaximized() {
  if (IsMaximized())
    Restore();
  else
    SetActivePageState(TState::wsMaximized);
}

void TFolivexerNavigationPane::SetPageSize(int32_t value) {
  // A negative width counts as 0, which leaves just the button column, since Calculate then makes
  // no page rectangles.
  value = std::max(value, 0);
  if (value == FPageSize) return;
  FPageSize = value;
  Changed();
  // Comes after Changed so that the host has already been told of the new width when it scrolls
  // the current page into view.
  FHost.NavigationPaneMakeCurrentPageVisible();
}

bool TFolivexerNavigationPane::IsPaneVisible() const {
  return FHost.NavigationPaneDocumentShown() && FOptions.Visible() && !FVisiblePages.empty();
}

int32_t TFolivexerNavigationPane::ButtonsWidth() const {
  if (FVisiblePages.empty()) return 0;
  const TIRect offsets = FStyle.NavigationPaneContentOffsets(FScaleFactor);
  const TIRect buttonOffsets = FStyle.NavigationPaneButtonContentOffsets(FScaleFactor);
  // The button's glyph (at most the button's size) never makes it wider.
  const int32_t button =
      std::max(FStyle.NavigationPaneButtonSize(FScaleFactor).CX, buttonOffsets.Left + buttonOffsets.Right);
  return offsets.Left + offsets.Right + button;
}

int32_t TFolivexerNavigationPane::GetWidth(const TIRect& client) const {
  // With a button column of 48 and a page size of 300, the pane is 48 wide when minimised and 348
  // when normal. The normal width is not limited to the client's, so callers must cope with a pane
  // wider than the client.
  if (!IsPaneVisible()) return 0;
  switch (FActivePageState) {
    case TState::wsMinimized: return ButtonsWidth();
    case TState::wsMaximized: return std::max(client.Width(), 0);
    case TState::wsNormal: break;
  }
  return ButtonsWidth() + (FActivePage ? FPageSize : 0);
}

TIRect TFolivexerNavigationPane::CalculateDocumentArea(const TIRect& client) const {
  if (IsPaneVisible() && IsMaximized()) return {};
  TIRect r = client;
  // The sum is made in 64 bits and saturated, so a very large page size cannot wrap round to a
  // negative left edge.
  r.Left = SaturateInt32(int64_t(r.Left) + GetWidth(client));
  if (int64_t(r.Left) >= int64_t(r.Right) + FHost.NavigationPaneScrollBarWidth()) return {};
  return r;
}

TFolivexerNavigationPaneLayout TFolivexerNavigationPane::Calculate(const TIRect& client) {
  // Kept so that Changed can lay the pane out again without being given a rectangle.
  FLastClient = client;
  TFolivexerNavigationPaneLayout l;
  const int32_t width = GetWidth(client);
  if (width <= 0) {
    // The empty layout is stored too; otherwise hit tests would go on finding the buttons of a
    // pane that no longer shows.
    FLayout = l;
    return l;
  }
  l.Bounds = {client.Left, client.Top, SaturateInt32(int64_t(client.Left) + width), client.Bottom};
  if (IsMaximized()) l.Bounds = client;
  const TIRect offsets = FStyle.NavigationPaneContentOffsets(FScaleFactor);
  const int32_t buttonsWidth = ButtonsWidth();
  l.ButtonsBounds = {l.Bounds.Left, l.Bounds.Top, l.Bounds.Left + buttonsWidth, l.Bounds.Bottom};
  const TISize buttonSize = FStyle.NavigationPaneButtonSize(FScaleFactor);
  // Buttons are stacked without gaps: with a top offset of 6 and a height of 40 they span 6 to 46,
  // 46 to 86 and so on below the column's top.
  int32_t y = l.ButtonsBounds.Top + offsets.Top;
  for (size_t i = 0; i < FVisiblePages.size(); ++i) {
    l.PageButtons.push_back(
        {l.ButtonsBounds.Left + offsets.Left, y, l.ButtonsBounds.Right - offsets.Right, y + buttonSize.CY});
    y += buttonSize.CY;
  }
  // The width test leaves out the page when nothing remains beside the buttons, as with a page
  // size of 0. All rectangles set in this block otherwise stay empty.
  if (FActivePage && FActivePageState != TState::wsMinimized && l.Bounds.Right > l.ButtonsBounds.Right) {
    l.PageBounds = {l.ButtonsBounds.Right, l.Bounds.Top, l.Bounds.Right, l.Bounds.Bottom};
    // The header's top meets the first button's selected rectangle (the
    // button moved up by the overlay); it is one overlay and one button
    // high, then stretched up to the page's top.
    const int32_t overlayY = FStyle.NavigationPaneButtonOverlay(FScaleFactor).Y;
    const int32_t headerTop = l.PageButtons.empty() ? l.Bounds.Top : l.PageButtons.front().Top - overlayY;
    // The overlay cancels out, so the header ends level with the first button: for a button at 6
    // to 46 and an overlay of 2, headerTop is 4 and the bottom 4 + 2 + 40 = 46. The minimum keeps
    // the header inside a very low pane.
    const int32_t headerBottom = std::min(l.PageBounds.Bottom, headerTop + overlayY + buttonSize.CY);
    l.HeaderBounds = {l.PageBounds.Left, l.PageBounds.Top, l.PageBounds.Right, headerBottom};
    const TIRect captionOffsets = FStyle.NavigationPanePageCaptionContentOffsets(FScaleFactor);
    const TIRect headerContent{l.HeaderBounds.Left + captionOffsets.Left, l.HeaderBounds.Top + captionOffsets.Top,
                               l.HeaderBounds.Right - captionOffsets.Right,
                               l.HeaderBounds.Bottom - captionOffsets.Bottom};
    const int32_t small = Scaled(CaptionButtonSize);
    // Centres the square buttons in the header: a content height of 40 and a button of 26 leave 7
    // above. The maximise button sits at the right end with the minimise button directly to its
    // left.
    const int32_t middle = headerContent.Top + (headerContent.Height() - small) / 2;
    l.MaximizeButtonBounds = {headerContent.Right - small, middle, headerContent.Right, middle + small};
    l.MinimizeButtonBounds = {l.MaximizeButtonBounds.Left - small, middle, l.MaximizeButtonBounds.Left,
                              middle + small};
    // In a narrow header the buttons may reach past the caption's left edge; the maximum then
    // gives the text zero width instead of a negative one.
    l.CaptionTextBounds = {headerContent.Left, headerContent.Top, std::max(headerContent.Left, l.MinimizeButtonBounds.Left),
                           headerContent.Bottom};
    const TIRect pageOffsets = FStyle.NavigationPanePageContentOffsets(FScaleFactor);
    const TIRect rest{l.PageBounds.Left + pageOffsets.Left, l.HeaderBounds.Bottom,
                      l.PageBounds.Right - pageOffsets.Right, l.PageBounds.Bottom - pageOffsets.Bottom};
    const TIRect toolOffsets = FStyle.NavigationPanePageToolbarContentOffsets(FScaleFactor);
    // The toolbar takes what it needs from the space below the header, and the page's control gets
    // the rest. In a low pane the toolbar is cut to the remaining height, and a negative remainder
    // counts as 0 in the next line.
    const int32_t toolHeight = std::min(rest.Height(), toolOffsets.Top + toolOffsets.Bottom + small);
    l.ToolBarBounds = {rest.Left, rest.Top, rest.Right, rest.Top + std::max(toolHeight, 0)};
    l.ToolBarContentBounds = {l.ToolBarBounds.Left + toolOffsets.Left, l.ToolBarBounds.Top + toolOffsets.Top,
                              l.ToolBarBounds.Right - toolOffsets.Right, l.ToolBarBounds.Bottom - toolOffsets.Bottom};
    l.ContentBounds = {rest.Left, l.ToolBarBounds.Bottom, rest.Right, rest.Bottom};
    // Turns a rectangle without area into the plain empty one, so no stray coordinates remain.
    if (l.ContentBounds.IsEmpty()) l.ContentBounds = {};
    // The track bar is dropped, not squeezed, when the toolbar is narrower than its full scaled
    // width; otherwise it is aligned to the right.
    if (FActivePage->Kind() == TKind::Thumbnails && l.ToolBarContentBounds.Width() >= Scaled(TrackBarWidth))
      l.TrackBarBounds = {l.ToolBarContentBounds.Right - Scaled(TrackBarWidth), l.ToolBarContentBounds.Top,
                          l.ToolBarContentBounds.Right, l.ToolBarContentBounds.Bottom};
    if (FActivePageState == TState::wsNormal) {
      // The grip straddles the page's right edge, so half of it lies over the document area: at
      // scale 1 a page ending at 348 gets a splitter from 344 to 352.
      const int32_t s = Scaled(SplitterHalfWidth);
      l.SplitterBounds = {l.PageBounds.Right - s, l.PageBounds.Top, l.PageBounds.Right + s, l.PageBounds.Bottom};
    }
  }
  FLayout = l;
  return l;
}

TFolivexerNavigationPanePage* TFolivexerNavigationPane::ActiveButtonPage() const {
  return FActivePageState == TState::wsMinimized ? nullptr : FActivePage;
}

TIRect TFolivexerNavigationPane::PageButtonRect(size_t visibleIndex) const {
  // Both sizes are checked because the visible pages can be rebuilt before the layout is
  // recalculated, and the two lists may then differ in length.
  if (visibleIndex >= FLayout.PageButtons.size() || visibleIndex >= FVisiblePages.size()) return {};
  const TIRect r = FLayout.PageButtons[visibleIndex];
  const bool selected = FVisiblePages[visibleIndex] == ActiveButtonPage();
  return FStyle.NavigationPaneButtonRect(r, TFolivexerButtonState::bsNormal, FScaleFactor, selected);
}

TFolivexerNavigationPanePage* TFolivexerNavigationPane::PageButtonAt(TIPoint point) const {
  TFolivexerNavigationPanePage* hit = nullptr;
  const size_t count = std::min(FLayout.PageButtons.size(), FVisiblePages.size());
  // The active button is skipped here and tested in the second loop, which overwrites a hit found
  // in this one.
  for (size_t i = 0; i < count; ++i)
    if (FVisiblePages[i] != ActiveButtonPage() && PageButtonRect(i).Contains(point)) {
      hit = FVisiblePages[i];
      break;
    }
  for (size_t i = 0; i < count; ++i)
    if (FVisiblePages[i] == ActiveButtonPage() && PageButtonRect(i).Contains(point)) hit = FVisiblePages[i];
  return hit;
}

bool TFolivexerNavigationPane::MouseDown(TIPoint point) {
  if (!FLayout.ButtonsBounds.Contains(point)) return false;
  // The null test matters: passing null on to SetActivePage would deactivate the page whenever a
  // press lands between or below the buttons. Such a press still answers true, as it lies in the
  // column.
  if (TFolivexerNavigationPanePage* page = PageButtonAt(point)) SetActivePage(page);
  return true;
}

void TFolivexerNavigationPane::Changed() {
  // A listener that changes the pane again is not called into again.
  if (FChanging > 0) return;
  ++FChanging;
  // Done before the notifications so that the host and the listener read the new rectangles. Until
  // a client rectangle that is not empty has been laid out there is nothing to recalculate.
  if (!FLastClient.IsEmpty()) Calculate(FLastClient);
  FHost.NavigationPaneChanged();
  if (OnChanged) OnChanged();
  --FChanging;
}

void TFolivexerNavigationPane::DocumentChanged(bool restore) {
  // The list comes first, then the active page, then the state that depends on it, so that the
  // notification below sees them in agreement.
  UpdateVisiblePages();
  if (FActivePage && !FActivePage->IsVisible()) FActivePage = nullptr;
  if (!FActivePage) FActivePageState = TState::wsMinimized;
  // Called unconditionally because Restore and Minimize return without a notification when the
  // state already fits. The active page is tested again afterwards, as a listener may have changed
  // it.
  Changed();
  if (!FActivePage) return;
  if (restore)
    Restore();
  else
    Minimize();
}

void TFolivexerNavigationPane::PageVisibilityChanged(TFolivexerNavigationPanePage* page) {
  UpdateVisiblePages();
  // When the active page is hidden no neighbour takes its place; the pane falls back to the button
  // column.
  if (page && page == FActivePage && !page->IsVisible()) {
    FActivePage = nullptr;
    FPrevActivePageState = FActivePageState;
    FActivePageState = TState::wsMinimized;
  }
  Changed();
}

void TFolivexerNavigationPane::UpdateVisiblePages() {
  // The pointers refer to elements of FPages, which stay put because the pane cannot be copied.
  // The layout is not touched here, so callers follow up with Changed.
  FVisiblePages.clear();
  for (TFolivexerNavigationPanePage& page : FPages)
    if (page.IsVisible()) FVisiblePages.push_back(&page);
}

void TFolivexerNavigationPane::Clear() {
  FActivePage = nullptr;
  FActivePageState = TState::wsMinimized;
  // The thumbnails page stays in the list unless its option is bFalse, since it never counts as
  // empty; hiding the pane without a document is left to IsPaneVisible.
  UpdateVisiblePages();
  Changed();
}

void TFolivexerNavigationPane::BookmarkUsed() {
  if (FOptions.Bookmarks().HideAfterUse()) Minimize();
}

double TFolivexerNavigationPane::BookmarkFontSize(double baseSize, TFolivexerBookmarksTextSize size) {
  // A base size of 9 gives 9, 11 or 13 points.
  switch (size) {
    case TFolivexerBookmarksTextSize::btsSmall: return baseSize;
    case TFolivexerBookmarksTextSize::btsMedium: return baseSize + 2;
    case TFolivexerBookmarksTextSize::btsLarge: return baseSize + 4;
  }
  return baseSize;
}

QString TFolivexerNavigationPane::AttachmentHint(const TPDFFileAttachment* attachment) {
  if (!attachment) return {};
  QStringList lines;
  const auto add = [&lines](const char* label, const QString& value) {
    // Values that are empty get no line at all, not a label with nothing after it. A size of 0 or
    // less is passed as an empty string for the same reason.
    if (!value.isEmpty()) lines << FolivexerText(label) + value;
  };
  add("sFolivexerNavigationPageAttachmentFileNameCaption", attachment->FileName());
  add("sFolivexerNavigationPageAttachmentDescriptionCaption", attachment->Description());
  add("sFolivexerNavigationPageAttachmentModifiedCaption", attachment->GetModificationDateText());
  add("sFolivexerNavigationPageAttachmentFileSizeCaption",
      attachment->Size() > 0 ? FolivexerFormatFileSize(attachment->Size(), true) : QString());
  return lines.join(QStringLiteral("\r\n"));
}

std::vector<TPDFFileAttachment*> TFolivexerNavigationPane::SortedAttachments(
    std::vector<TPDFFileAttachment*> attachments) {
  // The vector is a copy, so the caller's order is untouched, and attachments that compare equal
  // keep the order they came in. Just pointers move; the attachments stay their owner's.
  std::stable_sort(attachments.begin(), attachments.end(), TPDFFileAttachmentComparer());
  return attachments;
}

QString TFolivexerNavigationPane::ShortHint(const QString& hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  // "Hide|Hides the page" gives "Hide", and a text without a bar is returned whole.
  return bar < 0 ? hint : hint.left(bar);
}

QString TFolivexerNavigationPane::MaximizeButtonHint() const {
  // The hint names what a click will do, not the present state: a maximised page offers to
  // collapse.
  return FolivexerText(IsMaximized() ? "sFolivexerNavigationPageCollapseButtonHint"
                                     : "sFolivexerNavigationPageExpandButtonHint");
}

// --- Splitter drag ------------------------------------------------------------------

void TFolivexerNavigationPaneSplitterDrag::Begin(int32_t mouseX, const TIRect& client) {
  FClient = client;
  FStartX = mouseX;
  // The start rectangle and the pane's left edge are taken once, so a new layout during the drag
  // does not shift the limits or the distance moved.
  FStart = FPane.Layout().SplitterBounds;
  FImage = FStart;
  FPaneLeft = FPane.Layout().Bounds.Left;
  // The splitter has a rectangle just in the normal state; without one the drag does not start,
  // and Drag and End change nothing.
  FDragging = !FStart.IsEmpty();
  FAccepted = false;
}

bool TFolivexerNavigationPaneSplitterDrag::Drag(int32_t mouseX) {
  if (!FDragging) return false;
  const int32_t minWidth = int32_t(std::lround(MinWidth * FPane.ScaleFactor()));
  // For a pane starting at 0 in a client ending at 800, at scale 1, mouse positions from 50 to 750
  // are accepted.
  const int64_t low = int64_t(FPaneLeft) + minWidth, high = int64_t(FClient.Right) - minWidth;
  FAccepted = mouseX >= low && mouseX <= high;
  const int32_t width = FStart.Width();
  // Moves the line by the mouse's distance from the press, which keeps the grip under the cursor:
  // a splitter at 344 grabbed at 346 and dragged to 400 has its left edge at 398.
  int64_t left = int64_t(FStart.Left) + (int64_t(mouseX) - FStartX);
  if (mouseX < low)
    left = FPaneLeft;
  else if (mouseX > high)
    left = int64_t(FClient.Right) - width;
  FImage = {SaturateInt32(left), FStart.Top, SaturateInt32(left + width), FStart.Bottom};
  return FAccepted;
}

void TFolivexerNavigationPaneSplitterDrag::End(bool accepted) {
  // The caller and the last Drag must both agree. Begin resets FAccepted, so a press and release
  // without a move leaves the width as it was. A new width is the old one plus the line's
  // movement: 300 with the line moved from 344 to 398 gives 354.
  if (FDragging && accepted && FAccepted) {
    if (FImage.Right >= FClient.Right)
      FPane.SetActivePageState(TState::wsMaximized);
    else if (FImage.Left <= FPaneLeft)
      FPane.Minimize();
    else
      FPane.SetPageSize(SaturateInt32(int64_t(FPane.PageSize()) + (int64_t(FImage.Left) - FStart.Left)));
  }
  FDragging = false;
  FAccepted = false;
}

// --- Hint timing --------------------------------------------------------------------

int32_t TFolivexerNavigationPaneHintTiming::HotCellChanged(const QString& hint, bool showHints,
                                                           bool hintVisible) const {
  if (!showHints || hint.isEmpty()) return 0;
  // The pauses can be set from outside, and 0 is the answer for "no timer", so a pause of 0 is
  // raised to 1 to let the hint still start.
  return std::max(1, hintVisible ? HintShortPause : HintPause);
}

}  // namespace pdf

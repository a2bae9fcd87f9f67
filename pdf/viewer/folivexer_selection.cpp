/*
 * Keeps a viewer's current selection, text or an image, together with its text caret, and changes
 * them on mouse, keyboard and direct calls. The controller owns both; it offers a press to the
 * text selector first and to the image selector when no text starts there. The text selector keeps
 * the fixed end of a selection and asks a short-lived navigator where the caret goes. SetSelection
 * only records and repaints a change; NotifyChanged reports it to the listener, so a caller needs
 * both.
 */
#include "pdf/viewer/folivexer_selection.h"

#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document.h"
#include "pdf/text/pdf_recognized_text.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_document_state.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_painter.h"
#include "pdf/viewer/folivexer_view_infos.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace pdf {

namespace {

TPointF Rotate(TPointF p, float angle) { return TPDFUtils::RotatePoint(p, angle); }

// The point moved onto the line's top edge at its place along the line.
TPointF OntoLine(const TPDFOrientedRect& line, TPointF point, float heightFraction) {
  // Both points are turned by the negative angle so that the line lies along the X axis; then X
  // comes from the point and Y from the line, and the result is turned back. With angle 0, top
  // 100, height 10 and fraction 0.5, the point (40, 300) becomes (40, 95). Fraction 0 gives the
  // top edge.
  const TPointF p = Rotate(point, -line.Angle);
  const TPointF t = Rotate(line.GetTopLeft(), -line.Angle);
  return Rotate(TPointF(p.X, t.Y - line.Height * heightFraction), line.Angle);
}

// Squared distance from a point to a rectangle, 0 inside it; for comparing, the root is not
// needed. The rectangle must be normalized, with Left <= Right and Top <= Bottom. For the
// rectangle 0, 0, 10, 10 and the point (13, 14) the result is 9 + 16 = 25.
double RectDistance(const TRectF& r, TPointF p) {
  const double dx = std::max({double(r.Left) - p.X, 0.0, double(p.X) - r.Right});
  const double dy = std::max({double(r.Top) - p.Y, 0.0, double(p.Y) - r.Bottom});
  return dx * dx + dy * dy;
}

}  // namespace

// --- Text navigator ------------------------------------------------------------------

const std::map<int32_t, int32_t>& TFolivexerTextNavigator::Words(int32_t pageIndex) {
  // Maps each word index of a page to the word's character count and builds the map once per page.
  // A word wrapped over lines has several parts whose counts add up: parts of 4 and 3 characters
  // give 7.
  auto found = FWords.find(pageIndex);
  if (found != FWords.end()) return found->second;
  // The entry is created before it is filled, so a page without text keeps an empty map and is not
  // scanned again. References into a std::map survive later insertions, which Move relies on: it
  // holds one page's words while other pages are looked up.
  std::map<int32_t, int32_t>& words = FWords[pageIndex];
  const TPDFTextLineList& lines = FState.TextLines(pageIndex);
  for (int32_t i = 0; i < lines.Count(); ++i)
    if (const TPDFTextLine* line = TPDFTextLines::Line(lines, i))
      for (const auto& part : line->WordParts()) words[part->WordIndex()] += int32_t(part->Characters().size());
  return words;
}

// Gives null for an index outside the page, including the -1 of LineOf, so callers can pass that
// result on and test only the line.
const TPDFTextLine* TFolivexerTextNavigator::Line(int32_t pageIndex, int32_t lineIndex) {
  const TPDFTextLineList& lines = FState.TextLines(pageIndex);
  if (lineIndex < 0 || lineIndex >= lines.Count()) return nullptr;
  return TPDFTextLines::Line(lines, lineIndex);
}

int32_t TFolivexerTextNavigator::LineCount(int32_t pageIndex) { return FState.TextLines(pageIndex).Count(); }

bool TFolivexerTextNavigator::PageHasText(int32_t pageIndex) {
  // The bounds are tested first, so no words are requested for a page that does not exist.
  return pageIndex >= 0 && pageIndex < FPageCount && !Words(pageIndex).empty();
}

// Looks beyond pageIndex, never at it, in the direction of step, and gives -1 when no page is
// left. The step must not be 0.
int32_t TFolivexerTextNavigator::NextPageWithText(int32_t pageIndex, int32_t step) {
  for (int32_t i = pageIndex + step; i >= 0 && i < FPageCount; i += step)
    if (PageHasText(i)) return i;
  return -1;
}

// The map is sorted, so its first key is the page's lowest word index. A page without words gives
// an invalid position.
TPDFTextPosition TFolivexerTextNavigator::PageStart(int32_t pageIndex) {
  const auto& words = Words(pageIndex);
  if (words.empty()) return TPDFTextPosition::Invalid();
  return TPDFTextPosition::Create(pageIndex, words.begin()->first, 0);
}

// The position behind the last character: the highest word index with its full character count as
// offset.
TPDFTextPosition TFolivexerTextNavigator::PageEnd(int32_t pageIndex) {
  const auto& words = Words(pageIndex);
  if (words.empty()) return TPDFTextPosition::Invalid();
  return TPDFTextPosition::Create(pageIndex, words.rbegin()->first, words.rbegin()->second);
}

// Strict order by page, then word, then offset. Equal positions are not earlier than each other.
bool TFolivexerTextNavigator::Earlier(const TPDFTextPosition& a, const TPDFTextPosition& b) {
  if (a.PageIndex != b.PageIndex) return a.PageIndex < b.PageIndex;
  if (a.Position.WordIndex != b.Position.WordIndex) return a.Position.WordIndex < b.Position.WordIndex;
  return a.Position.Offset < b.Position.Offset;
}

int32_t TFolivexerTextNavigator::LineOf(int32_t pageIndex, TPDFPageTextPosition position) {
  const int32_t count = LineCount(pageIndex);
  // A position at a part's end belongs to the part's line; one at its start to its own.
  int32_t atEnd = -1;
  for (int32_t i = 0; i < count; ++i) {
    const TPDFTextLine* line = Line(pageIndex, i);
    if (!line) continue;
    for (const auto& part : line->WordParts()) {
      if (part->WordIndex() != position.WordIndex) continue;
      // The end is exclusive, so at a wrap the later line wins. With parts covering 0 to 4 and 4
      // to 7, offset 4 returns the second line although the first was noted in atEnd; offset 7
      // matches no part here and is found through atEnd.
      if (part->WrapOffset() <= position.Offset && position.Offset < part->GetEndOffset()) return i;
      if (position.Offset == part->GetEndOffset()) atEnd = i;
    }
  }
  // Stays -1 when no part of the word holds or ends at the offset.
  return atEnd;
}

// Finds the position on a given line that is level with the point. The point is first moved to
// half the line's height, so it may lie on another line or far away; only its place along the line
// counts.
TPDFTextPosition TFolivexerTextNavigator::PositionOnLine(int32_t pageIndex, int32_t lineIndex, TPointF point) {
  const TPDFTextLine* line = Line(pageIndex, lineIndex);
  if (!line) return TPDFTextPosition::Invalid();
  const TPDFOrientedRect bounds = line->GetBounds();
  if (!bounds.IsValid()) return TPDFTextPosition::Invalid();
  return line->GetTextPosition(pageIndex, OntoLine(bounds, point, 0.5f));
}

// Computes where the caret is drawn. Every failure, from an invalid position to a line without
// bounds, ends in an invalid result.
TPDFDocumentCaretViewData TFolivexerTextNavigator::ViewData(const TPDFTextPosition& position) {
  if (!position.IsValid()) return TPDFDocumentCaretViewData::Invalid();
  const int32_t lineIndex = LineOf(position.PageIndex, position.Position);
  const TPDFTextLine* line = Line(position.PageIndex, lineIndex);
  if (!line) return TPDFDocumentCaretViewData::Invalid();
  const TPDFOrientedRect bounds = line->GetBounds();
  if (!bounds.IsValid()) return TPDFDocumentCaretViewData::Invalid();
  for (const auto& part : line->WordParts()) {
    if (part->WordIndex() != position.Position.WordIndex) continue;
    const TPDFTextCharacters& chars = part->Characters();
    // The offset counts from the start of the word, the characters from the start of this part.
    // With a wrap offset of 4, offset 6 is the part's character 2; a k equal to the size stands
    // for the place behind the last one.
    const int32_t k = position.Position.Offset - part->WrapOffset();
    if (chars.empty() || k < 0 || k > int32_t(chars.size())) continue;
    // The left edge of the character at the offset, or the right edge of the part's last one.
    const TPointF boundary = k < int32_t(chars.size()) ? chars[size_t(k)].Bounds.GetTopLeft()
                                                       : chars.back().Bounds.GetTopRight();
    TPDFDocumentCaretViewData data;
    data.Angle = bounds.Angle;
    data.Height = bounds.Height;
    // The character gives only the place along the line. Top and height come from the line, so the
    // caret does not change size from one character to the next.
    data.TopLeft = OntoLine(bounds, boundary, 0);
    return data;
  }
  return TPDFDocumentCaretViewData::Invalid();
}

// Moves the caret a line down (step 1) or up (step -1) in the order of the page's line list. It
// stays where it is when no further line yields a position.
TPDFTextPosition TFolivexerTextNavigator::LineMove(const TPDFTextPosition& position, int32_t step) {
  const int32_t page = position.PageIndex;
  const int32_t lineIndex = LineOf(page, position.Position);
  if (lineIndex < 0) return position;
  const TPDFDocumentCaretViewData data = ViewData(position);
  // The caret's present place serves as the column. It is taken anew on each call, so after a
  // short line the caret goes on from where it landed.
  const TPointF x = data.TopLeft;
  for (int32_t i = lineIndex + step; i >= 0 && i < LineCount(page); i += step) {
    const TPDFTextPosition p = PositionOnLine(page, i, x);
    if (p.IsValid()) return p;
  }
  // The page has no further line, so the search goes on through the other pages, using the same
  // page coordinates there.
  for (int32_t other = NextPageWithText(page, step); other >= 0; other = NextPageWithText(other, step)) {
    const int32_t count = LineCount(other);
    for (int32_t n = 0; n < count; ++n) {
      const TPDFTextPosition p = PositionOnLine(other, step > 0 ? n : count - 1 - n, x);
      if (p.IsValid()) return p;
    }
  }
  return position;
}

// Gives the position one step away in the direction, or the same position when there is nowhere to
// go. The direction is one of the text itself; RotateDirection has already allowed for a turned
// view.
TPDFTextPosition TFolivexerTextNavigator::Move(const TPDFTextPosition& position, int32_t direction) {
  if (!position.IsValid()) return position;
  const int32_t page = position.PageIndex;
  const int32_t w = position.Position.WordIndex, o = position.Position.Offset;
  const auto& words = Words(page);
  const auto current = words.find(w);
  const int32_t count = current == words.end() ? 0 : current->second;
  // Neighbours are found by order, not by adding or subtracting 1, so gaps in the word indexes do
  // no harm. For both iterators end() means that the page has no such word.
  const auto next = words.upper_bound(w);
  const auto previous = [&]() -> std::map<int32_t, int32_t>::const_iterator {
    auto it = words.lower_bound(w);
    if (it == words.begin()) return words.end();
    return std::prev(it);
  }();
  switch (direction) {
    case cdLeft: {
      // The end of one word and the start of the next are separate stops. From offset 0 the caret
      // goes to the end of the previous word: with 5 characters there, to offset 5, not 4.
      if (o > 0) return TPDFTextPosition::Create(page, w, o - 1);
      if (previous != words.end()) return TPDFTextPosition::Create(page, previous->first, previous->second);
      const int32_t earlier = NextPageWithText(page, -1);
      return earlier >= 0 ? PageEnd(earlier) : position;
    }
    case cdRight: {
      if (o < count) return TPDFTextPosition::Create(page, w, o + 1);
      if (next != words.end()) return TPDFTextPosition::Create(page, next->first, 0);
      const int32_t later = NextPageWithText(page, 1);
      return later >= 0 ? PageStart(later) : position;
    }
    case cdDown: return LineMove(position, 1);
    case cdUp: return LineMove(position, -1);
    // Goes to the start of the next word, on a later page if need be. In the last word of the
    // document it goes to that word's end instead.
    case cdNextWord: {
      if (next != words.end()) return TPDFTextPosition::Create(page, next->first, 0);
      const int32_t later = NextPageWithText(page, 1);
      if (later >= 0) return PageStart(later);
      return TPDFTextPosition::Create(page, w, count);
    }
    case cdPrevWord: {
      // Inside a word the first step leads to its own start; only from there does the next one
      // reach the previous word.
      if (o > 0) return TPDFTextPosition::Create(page, w, 0);
      if (previous != words.end()) return TPDFTextPosition::Create(page, previous->first, 0);
      const int32_t earlier = NextPageWithText(page, -1);
      if (earlier < 0) return position;
      const TPDFTextPosition end = PageEnd(earlier);
      // PageEnd is used only to learn the last word of the earlier page; the caret goes to that
      // word's start.
      return TPDFTextPosition::Create(earlier, end.Position.WordIndex, 0);
    }
    case cdLineStart:
    case cdLineEnd: {
      const TPDFTextLine* line = Line(page, LineOf(page, position.Position));
      if (!line || line->WordParts().IsEmpty()) return position;
      if (direction == cdLineStart) {
        // The wrap offset rather than 0 keeps the caret on this line when its first part continues
        // a word from the line before.
        const TPDFTextWordPart* first = line->WordParts().First();
        return TPDFTextPosition::Create(page, first->WordIndex(), first->WrapOffset());
      }
      const TPDFTextWordPart* last = line->WordParts().Last();
      return TPDFTextPosition::Create(page, last->WordIndex(), last->GetEndOffset());
    }
    case cdDocumentStart: {
      // Page 0 is tested on its own because NextPageWithText skips the page it starts from. The
      // last page below is treated in the same way.
      const int32_t first = PageHasText(0) ? 0 : NextPageWithText(0, 1);
      return first >= 0 ? PageStart(first) : position;
    }
    case cdDocumentEnd: {
      const int32_t last = PageHasText(FPageCount - 1) ? FPageCount - 1 : NextPageWithText(FPageCount - 1, -1);
      return last >= 0 ? PageEnd(last) : position;
    }
    default: return position;
  }
}

// Turns two positions, in either order, into one range per page. From page 2 to page 5 that is the
// rest of page 2, pages 3 and 4 whole, and page 5 up to the position. Equal positions give a range
// of no length, which CreateSelection turns away.
TPDFPageTextRanges TFolivexerTextNavigator::RangesBetween(const TPDFTextPosition& a, const TPDFTextPosition& b) {
  TPDFPageTextRanges ranges;
  if (!a.IsValid() || !b.IsValid()) return ranges;
  const TPDFTextPosition& first = Earlier(b, a) ? b : a;
  const TPDFTextPosition& last = Earlier(b, a) ? a : b;
  if (first.PageIndex == last.PageIndex) {
    ranges.push_back(TPDFPageTextRange::Create(first.PageIndex, first.Position, last.Position));
    return ranges;
  }
  const TPDFTextPosition firstEnd = PageEnd(first.PageIndex);
  if (firstEnd.IsValid()) ranges.push_back(TPDFPageTextRange::Create(first.PageIndex, first.Position, firstEnd.Position));
  // Pages in between are added whole without reading their text.
  for (int32_t page = first.PageIndex + 1; page < last.PageIndex; ++page) ranges.push_back(TPDFPageTextRange::Create(page));
  const TPDFTextPosition lastStart = PageStart(last.PageIndex);
  if (lastStart.IsValid()) ranges.push_back(TPDFPageTextRange::Create(last.PageIndex, lastStart.Position, last.Position));
  return ranges;
}

TPDFTextPosition TFolivexerTextNavigator::RangeStart(const TPDFPageTextRange& range) {
  // Whole-page ranges and ranges with an open end carry no usable position; they are resolved here
  // to the page's real first position, and in RangeEnd to its last.
  if (range.WholePage || !range.StartPosition.IsValid()) return PageStart(range.PageIndex);
  return TPDFTextPosition::Create(range.PageIndex, range.StartPosition);
}

TPDFTextPosition TFolivexerTextNavigator::RangeEnd(const TPDFPageTextRange& range) {
  if (range.WholePage || !range.EndPosition.IsValid()) return PageEnd(range.PageIndex);
  return TPDFTextPosition::Create(range.PageIndex, range.EndPosition);
}

// --- Image selector ------------------------------------------------------------------

void TFolivexerImageSelector::Start(const TFolivexerDocumentHitTest& hitTest) {
  FStartPosition = hitTest.Position();
  FStartPoint = hitTest.HitPoint();
  FIsSelected = false;
  FInProgress = hitTest.HitAtImage();
  // The static cast takes the hit object to be a cell view info. The dynamic cast then yields null
  // when there is no object or when it is not an image.
  const auto* image = dynamic_cast<const TFolivexerImageViewInfo*>(
      static_cast<const TFolivexerCellViewInfo*>(hitTest.HitContentObject()));
  if (FInProgress && image) {
    FImageBounds = TPDFPageRect::Create(image->PageIndex(), image->GetPageRect());
    FImageID = image->ID();
  } else {
    // Invalid bounds make Update return false, which tells the controller to hand the drag to the
    // text selector.
    FInProgress = false;
    FImageBounds = TPDFPageRect::Invalid();
    FImageID.clear();
  }
}

bool TFolivexerImageSelector::Update(const TFolivexerDocumentHitTest& hitTest) {
  // The result says whether the image selector claims the drag, not whether the selection changed.
  if (!FImageBounds.IsValid()) return false;
  // Once EndSelection has recorded a finished image selection, further moves leave it alone until
  // Start or Reset.
  if (FIsSelected) return true;
  const TIPoint point = hitTest.HitPoint();
  const TPDFSelectionColor color = FolivexerDefaultColor;
  // A point level with the start in X or Y spans no area, so there is nothing to cut out of the
  // image.
  if (point.X == FStartPoint.X || point.Y == FStartPoint.Y) {
    if (!FInProgress)
      FController.SetSelection(std::make_unique<TPDFImageSelection>(&FViewer, TRectF(), FImageBounds, FImageID, color, color));
    return true;
  }
  if (!FInProgress) return true;
  const int32_t page = FImageBounds.FPageIndex;
  const TRectF spanned(float(std::min(point.X, FStartPoint.X)), float(std::min(point.Y, FStartPoint.Y)),
                       float(std::max(point.X, FStartPoint.X)), float(std::max(point.Y, FStartPoint.Y)));
  // Drag and image are intersected in viewer coordinates, where the mouse moves, and the cut is
  // then mapped back to the page.
  const TRectF image = PDFNormalizeRect(FViewer.PageToViewerRect(page, FImageBounds.FRect));
  const TRectF cut = PDFIntersectRects(spanned, image);
  // Outside the image the last selection stays, and the drag is still claimed so that it does not
  // turn into a text drag.
  if (cut.IsEmpty()) return true;
  const TPointF a = FViewer.ViewerToPagePoint(page, TPointF(cut.Left, cut.Top));
  const TPointF b = FViewer.ViewerToPagePoint(page, TPointF(cut.Right, cut.Bottom));
  // The corners are normalized because mapping to the page can swap left with right or top with
  // bottom, as in a rotated view.
  FController.SetSelection(std::make_unique<TPDFImageSelection>(
      &FViewer, PDFNormalizeRect(TRectF(a.X, a.Y, b.X, b.Y)), FImageBounds, FImageID, color, color));
  return true;
}

void TFolivexerImageSelector::EndSelection() {
  TFolivexerContentSelector::EndSelection();
  // Remembers that an image is now selected, so later calls of Update return early and do not cut
  // it again.
  FIsSelected = FController.IsImageSelection();
}

void TFolivexerImageSelector::Reset() {
  TFolivexerContentSelector::Reset();
  FIsSelected = false;
  FImageBounds = TPDFPageRect::Invalid();
  FImageID.clear();
  FStartPosition = TPDFPagePoint::Invalid();
  FStartPoint = {};
}

// --- Text selector -------------------------------------------------------------------

int32_t TFolivexerTextSelector::RotateDirection(int32_t direction, TPDFRotationAngle angle) {
  // Only the four arrow directions turn with the view; word, line and document moves pass
  // unchanged. The test and the table below need cdLeft, cdDown, cdRight and cdUp to be 0 to 3 in
  // this order.
  if (direction < cdLeft || direction > cdUp) return direction;
  static constexpr int32_t kDirectionAngle[] = {0, 90, 180, 270};
  int32_t rotation = 0;
  switch (angle) {
    case TPDFRotationAngle::raPlus90: rotation = 270; break;
    case TPDFRotationAngle::raMinus90: rotation = 90; break;
    case TPDFRotationAngle::ra180: rotation = 180; break;
    case TPDFRotationAngle::ra0: break;
  }
  // Adds the view's turn to the key's angle and reads the sum back as a direction. In a view
  // turned by +90, Left gives 0 + 270, which is up, and Down gives 90 + 270 = 360, so 0, which is
  // left.
  switch ((kDirectionAngle[direction] + rotation) % 360) {
    case 0: return cdLeft;
    case 90: return cdDown;
    case 180: return cdRight;
    default: return cdUp;
  }
}

bool TFolivexerTextSelector::SelectionValid(const TPDFPageTextRanges& ranges) const {
  // The test for an empty list is needed because all_of is true for one.
  return !ranges.empty() && std::all_of(ranges.begin(), ranges.end(), [](const TPDFPageTextRange& r) { return r.IsValid(); });
}

// Gives null when text selection is switched off, when a range is invalid or when nothing is
// covered. Callers pass that null on to SetSelection, where it clears the selection.
std::unique_ptr<TPDFTextSelection> TFolivexerTextSelector::CreateSelection(const TPDFPageTextRanges& ranges) const {
  if (!FViewer.OptionsSelection().Text() || !SelectionValid(ranges)) return nullptr;
  // A range from a position to itself (a drag or a key that came back to its start) selects nothing.
  if (ranges.size() == 1 && !ranges[0].WholePage && ranges[0].StartPosition.IsSame(ranges[0].EndPosition)) return nullptr;
  return std::make_unique<TPDFTextSelection>(FolivexerDefaultColor, ranges, &FViewer, FolivexerDefaultColor);
}

// Unlike CreateSelection it does not ask whether text selection is switched on, so highlights can
// be made while the user cannot select.
std::unique_ptr<TPDFTextHighlight> TFolivexerTextSelector::CreateHighlight(const TPDFPageTextRanges& ranges,
                                                                           TPDFSelectionColor backColor,
                                                                           TPDFSelectionColor frameColor) const {
  if (!SelectionValid(ranges)) return nullptr;
  return std::make_unique<TPDFTextHighlight>(backColor, ranges, &FViewer, frameColor);
}

// Finds the text position for a point during a drag. A point on no line takes the nearest line of
// its page, so the selection keeps following a mouse that moves through margins and gaps.
TPDFTextPosition TFolivexerTextSelector::PositionAt(const TPDFPagePoint& point) const {
  TFolivexerDocumentState* state = FViewer.FolivexerDocumentState();
  if (!state || !point.IsValid()) return TPDFTextPosition::Invalid();
  const TPDFTextLine* line = nullptr;
  if (!state->FindTextLine(point, line) || !line) {
    const TPDFTextLineList& lines = state->TextLines(point.FPageIndex);
    double best = std::numeric_limits<double>::max();
    for (int32_t i = 0; i < lines.Count(); ++i) {
      const TPDFTextLine* candidate = TPDFTextLines::Line(lines, i);
      if (!candidate || !candidate->GetBounds().IsValid()) continue;
      const double distance = RectDistance(PDFNormalizeRect(candidate->GetBounds().GetBoundingRect()), point.FPoint);
      // On equal distances the earlier line in the list wins. Lines without valid bounds have been
      // passed over.
      if (distance < best) {
        best = distance;
        line = candidate;
      }
    }
  }
  // Reached without a line when the page has none with valid bounds; the drag then keeps its last
  // state.
  if (!line) return TPDFTextPosition::Invalid();
  return line->GetTextPosition(point.FPageIndex, point.FPoint);
}

// Sets the caret and, on request, scrolls to it. Keyboard moves ask for that; mouse actions do
// not, as they happen at a place already in view.
void TFolivexerTextSelector::PlaceCaret(const TPDFTextPosition& position, bool makeVisible) {
  std::unique_ptr<TFolivexerTextNavigator> navigator = FController.CreateNavigator();
  TPDFDocumentCaret caret;
  caret.Position = position;
  if (navigator) caret.ViewData = navigator->ViewData(position);
  caret.StartCoordinates = caret.ViewData.TopLeft;
  FController.SetCaret(caret);
  if (makeVisible && caret.IsUsable()) {
    const TPointF p = caret.ViewData.TopLeft;
    // Page coordinates grow upwards, so the caret reaches from its top down by its height: a top
    // of 700 and a height of 12 give 688 to 700.
    FViewer.Controller().MakeCaretVisible(position.PageIndex,
                                          TRectF(p.X, p.Y - caret.ViewData.Height, p.X + 1, p.Y));
  }
}

// Starts a text drag if text begins at the point. The result matters to StartOrExtend, which tries
// the image selector only after a false.
bool TFolivexerTextSelector::StartDrag(const TPDFPagePoint& point) {
  TFolivexerDocumentState* state = FViewer.FolivexerDocumentState();
  const TPDFTextPosition position = state ? state->FindStartTextPosition(point) : TPDFTextPosition::Invalid();
  FInProgress = position.IsValid();
  if (FInProgress) {
    FStartPageIndex = point.FPageIndex;
    FStartPoint = point.FPoint;
    FStartTextPosition = position;
    PlaceCaret(position, false);
    if (!FController.IsEmpty()) {
      FController.SetSelection(nullptr);
      FController.NotifyChanged();
    }
  } else {
    FStartPageIndex = -1;
    FStartPoint = TPointF(0, 0);
    // A press away from text removes the caret, so the arrow keys have nothing to move.
    if (FController.Caret().Position.IsValid()) FController.SetCaret(TPDFDocumentCaret::Invalid());
  }
  return FInProgress;
}

void TFolivexerTextSelector::ExtendDrag(const TPDFPagePoint& point) {
  if (!FInProgress) return;
  // A mouse that has not left the pressed point must not start a selection.
  if (point.FPageIndex == FStartPageIndex && point.FPoint == FStartPoint) return;
  // With nothing selected the caret is the fixed end, which is how a Shift click extends from it.
  // This has to happen before PlaceCaret moves the caret. A drag that returns to its start also
  // empties the selection, but the caret then stands on the old anchor, so the anchor does not
  // shift.
  if (FController.IsEmpty() && FController.Caret().Position.IsValid()) FStartTextPosition = FController.Caret().Position;
  if (!FStartTextPosition.IsValid()) return;
  const TPDFTextPosition position = PositionAt(point);
  std::unique_ptr<TFolivexerTextNavigator> navigator = FController.CreateNavigator();
  if (!navigator || !position.IsValid()) return;
  const TPDFPageTextRanges ranges = navigator->RangesBetween(FStartTextPosition, position);
  if (ranges.empty()) return;
  // The caret follows the moving end while FStartTextPosition stays fixed.
  PlaceCaret(position, false);
  FController.SetSelection(CreateSelection(ranges));
}

// Moves the caret for a key without Shift and drops the selection. Needs a valid caret to begin
// with.
void TFolivexerTextSelector::MoveCaret(int32_t direction) {
  std::unique_ptr<TFolivexerTextNavigator> navigator = FController.CreateNavigator();
  if (!navigator || !FController.Caret().Position.IsValid()) return;
  direction = RotateDirection(direction, FViewer.RotationAngle());
  TPDFTextPosition position = FController.Caret().Position;
  const auto* text = dynamic_cast<const TPDFTextSelection*>(FController.Selection());
  const bool selected = text && !text->Ranges().empty();
  // With text selected, Left and Right only collapse the selection to its start or end; the caret
  // takes no further step.
  if (direction == cdLeft && selected) {
    position = navigator->RangeStart(text->Ranges().front());
  } else if (direction == cdRight && selected) {
    position = navigator->RangeEnd(text->Ranges().back());
  } else {
    // Up and Down first go to the matching edge of the selection and then move one line from
    // there.
    if (selected && direction == cdUp) position = navigator->RangeStart(text->Ranges().front());
    if (selected && direction == cdDown) position = navigator->RangeEnd(text->Ranges().back());
    position = navigator->Move(position, direction);
  }
  PlaceCaret(position, true);
  // The new caret is also the anchor for a later extension.
  FStartTextPosition = position;
  FController.SetSelection(nullptr);
  FController.NotifyChanged();
}

// Moves the caret for a key with Shift and selects from the anchor to it. From offset 2, two steps
// right select 2 to 4; two steps left again give no range and so no selection. It does not notify;
// ProcessCaretKey does that afterwards.
void TFolivexerTextSelector::ExtendSelection(int32_t direction) {
  std::unique_ptr<TFolivexerTextNavigator> navigator = FController.CreateNavigator();
  if (!navigator) return;
  direction = RotateDirection(direction, FViewer.RotationAngle());
  if (FController.IsEmpty() && FController.Caret().Position.IsValid()) FStartTextPosition = FController.Caret().Position;
  if (!FController.Caret().Position.IsValid()) return;
  const TPDFTextPosition position = navigator->Move(FController.Caret().Position, direction);
  PlaceCaret(position, true);
  const TPDFPageTextRanges ranges = navigator->RangesBetween(FStartTextPosition, position);
  FController.SetSelection(CreateSelection(ranges));
}

void TFolivexerTextSelector::SelectWord(const TPDFPagePoint& point) {
  TFolivexerDocumentState* state = FViewer.FolivexerDocumentState();
  if (!state) return;
  const TPDFTextPosition position = state->FindStartTextPosition(point);
  if (!position.IsValid()) return;
  // From offset 0 to the word's character count (all its parts).
  int32_t count = 0;
  const TPDFTextLineList& lines = state->TextLines(position.PageIndex);
  for (int32_t i = 0; i < lines.Count(); ++i)
    if (const TPDFTextLine* line = TPDFTextLines::Line(lines, i))
      for (const auto& part : line->WordParts())
        if (part->WordIndex() == position.Position.WordIndex) count += int32_t(part->Characters().size());
  const TPDFPageTextPosition start = TPDFPageTextPosition::Create(position.Position.WordIndex, 0);
  const TPDFPageTextPosition end = TPDFPageTextPosition::Create(position.Position.WordIndex, count);
  // The anchor goes to the start of the word and the caret to its end, so extending by keyboard
  // grows or shrinks the selection at its end.
  FStartTextPosition = TPDFTextPosition::Create(position.PageIndex, start);
  PlaceCaret(TPDFTextPosition::Create(position.PageIndex, end), false);
  FController.SetSelection(CreateSelection({TPDFPageTextRange::Create(position.PageIndex, start, end)}));
}

void TFolivexerTextSelector::SelectLine(const TPDFPagePoint& point) {
  TFolivexerDocumentState* state = FViewer.FolivexerDocumentState();
  if (!state) return;
  const TPDFTextLine* line = nullptr;
  // The point must really hit a line; there is no search for the nearest one as in PositionAt.
  if (!state->FindTextLine(point, line) || !line) return;
  if (line->WordParts().IsEmpty()) {
    FController.SetSelection(nullptr);
    return;
  }
  const TPDFTextWordPart* first = line->WordParts().First();
  const TPDFTextWordPart* last = line->WordParts().Last();
  const TPDFPageTextPosition start = TPDFPageTextPosition::Create(first->WordIndex(), 0);
  // The end offset counts from the start of the word, so for a word that wraps it stops at the
  // part on this line.
  const TPDFPageTextPosition end = TPDFPageTextPosition::Create(last->WordIndex(), last->GetEndOffset());
  FStartTextPosition = TPDFTextPosition::Create(point.FPageIndex, start);
  PlaceCaret(TPDFTextPosition::Create(point.FPageIndex, end), false);
  FController.SetSelection(CreateSelection({TPDFPageTextRange::Create(point.FPageIndex, start, end)}));
}

void TFolivexerTextSelector::SelectPage(const TPDFPagePoint& point) {
  if (!point.IsValid()) return;
  std::unique_ptr<TFolivexerTextNavigator> navigator = FController.CreateNavigator();
  // A page without text is left alone, and the present selection with it.
  if (!navigator || !navigator->PageHasText(point.FPageIndex)) return;
  const TPDFPageTextRange range = TPDFPageTextRange::Create(point.FPageIndex);
  FStartTextPosition = navigator->RangeStart(range);
  PlaceCaret(navigator->RangeEnd(range), false);
  FController.SetSelection(CreateSelection({range}));
}

// --- Selection controller ------------------------------------------------------------

TFolivexerSelectionController::TFolivexerSelectionController(TPDFCustomViewer& viewer)
    : FViewer(viewer),
      FImageSelector(std::make_unique<TFolivexerImageSelector>(viewer, *this)),
      FTextSelector(std::make_unique<TFolivexerTextSelector>(viewer, *this)) {}

TFolivexerSelectionController::~TFolivexerSelectionController() = default;

// Each operation gets its own navigator, so the cached word counts do not outlive it. Null without
// a loaded document or its state, which callers have to test.
std::unique_ptr<TFolivexerTextNavigator> TFolivexerSelectionController::CreateNavigator() const {
  TFolivexerDocumentState* state = FViewer.FolivexerDocumentState();
  if (!state || !FViewer.IsDocumentLoaded()) return nullptr;
  return std::make_unique<TFolivexerTextNavigator>(*state, FViewer.PageCount());
}

bool TFolivexerSelectionController::ExtractionAllowed() const {
  return FViewer.IsDocumentLoaded() && PDFAllowsCopying(FViewer.Document());
}

// False when the document forbids copying, even though a selection exists and is drawn. GetText
// and GetBitmap depend on this test, both for that permission and for the type they cast to.
bool TFolivexerSelectionController::HasSelection(int32_t hitCode) const {
  return ExtractionAllowed() && FSelection && FSelection->HitCode() == hitCode;
}

bool TFolivexerSelectionController::InsideSelection(const TPDFPagePoint& position) const {
  // While a drag is in progress no point counts as inside, so the drag is not taken for a press on
  // an existing selection.
  return !FImageSelector->InProgress() && !FTextSelector->InProgress() && FSelection && FSelection->Contains(position);
}

bool TFolivexerSelectionController::IsPointInSelection() const { return InsideSelection(FViewer.HitTest().Position()); }

bool TFolivexerSelectionController::IsSelectingImage() const {
  return FViewer.Controller().LeftMouseButtonPressed() && IsImageSelection();
}

void TFolivexerSelectionController::Repaint() {
  // Counts requests, including those made while the viewer is being destroyed, when the viewport
  // is no longer touched.
  ++FRepaintCount;
  if (!FViewer.IsDestroyingViewer()) FViewer.viewport()->update();
}

// Takes ownership of the selection; null clears it. Replacing nothing with nothing, or a selection
// with an equal one, causes neither repaint nor a later notification. The listener is not called
// here.
void TFolivexerSelectionController::SetSelection(std::unique_ptr<TPDFCustomSelection> selection) {
  if (!selection && !FSelection) return;
  if (selection && FSelection && FSelection->IsEqual(selection.get())) return;
  FSelection = std::move(selection);
  FChanged = true;
  Repaint();
}

// The result is true when the caret was already the same and false when it changed.
bool TFolivexerSelectionController::SetCaret(const TPDFDocumentCaret& caret) {
  if (FCaret.IsSame(caret)) return true;
  FCaret = caret;
  Repaint();
  return false;
}

// Drops selection, caret and the state of both selectors without telling the listener; use
// ClearAndNotify for that.
void TFolivexerSelectionController::Clear() {
  SetSelection(nullptr);
  SetCaret(TPDFDocumentCaret::Invalid());
  FImageSelector->Reset();
  FTextSelector->Reset();
}

void TFolivexerSelectionController::ClearAndNotify(bool force) {
  Clear();
  NotifyChanged(force);
}

void TFolivexerSelectionController::NotifyChanged(bool force) {
  // Several changes in a row lead to one notification, and a call without a change does nothing.
  if (!FChanged || FViewer.IsDestroyingViewer()) return;
  // FChanged stays set here, so a change held back by the hand tool or a hit beside the pages is
  // reported by a later call.
  if (!force && (FViewer.HandTool() || FViewer.HitTest().HitAtBackground())) return;
  // Cleared before the callback, so a listener that calls back in does not get the same change
  // twice.
  FChanged = false;
  if (OnSelectionChanged) OnSelectionChanged();
}

void TFolivexerSelectionController::StartOrExtend(TFolivexerShiftState shift) {
  const TFolivexerDocumentHitTest& hitTest = FViewer.HitTest();
  if (shift.Contains(TFolivexerShiftFlag::ssShift)) {
    // ExtendDrag ignores calls while no drag is in progress, and a Shift click has not started
    // one.
    FTextSelector->SetInProgress(true);
    FTextSelector->ExtendDrag(hitTest.Position());
    return;
  }
  FStartSelectionPosition = hitTest.Position();
  // The old selection goes before the new drag begins. StartDrag relies on finding text at the
  // point; a false there sends the press to the image selector.
  SetSelection(nullptr);
  if (FStartSelectionPosition.IsValid() && !FTextSelector->StartDrag(FStartSelectionPosition))
    FImageSelector->Start(hitTest);
}

void TFolivexerSelectionController::MouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) {
  if (!FViewer.IsDocumentLoaded()) return;
  // The click has to be counted before ClickCount is read below.
  FClickController.Click(button, point.X, point.Y);
  const TFolivexerDocumentHitTest& hitTest = FViewer.HitTest();
  // A press on an interactive object does not start a selection.
  const bool interactive = dynamic_cast<IPDFInteractiveObject*>(hitTest.HitObject()) != nullptr;
  if (shift.Contains(TFolivexerShiftFlag::ssLeft) && hitTest.HitAtPage() && !interactive) {
    if (FViewer.HandTool()) return;
    const int32_t count = FClickController.ClickCount();
    // Text lying over an image is treated as text; only a bare image takes the other branch.
    if (!hitTest.HitAtImage() || hitTest.HitAtText()) {
      // Two, three and four clicks select word, line and page. Any other count starts a new
      // selection or extends the present one.
      switch (count) {
        case 2: FTextSelector->SelectWord(hitTest.Position()); break;
        case 3: FTextSelector->SelectLine(hitTest.Position()); break;
        case 4: FTextSelector->SelectPage(hitTest.Position()); break;
        default:
          if (IsPointInSelection()) {
            // A press on the selection keeps it and only records the place. MouseUp decides:
            // released close by it was a click and the selection goes, otherwise it stays.
            FStartSelectionPosition = hitTest.Position();
          } else {
            StartOrExtend(shift);
          }
      }
    } else if (IsPointInSelection()) {
      FStartSelectionPosition = hitTest.Position();
    } else {
      StartOrExtend(shift);
    }
  } else if (!IsPointInSelection()) {
    // Reached by other buttons, by presses beside a page and by presses on interactive objects.
    // Inside the selection they leave it in place.
    Clear();
  }
}

void TFolivexerSelectionController::MouseMove(TFolivexerShiftState shift, TIPoint /*point*/) {
  if (!FViewer.IsDocumentLoaded() || !shift.Contains(TFolivexerShiftFlag::ssLeft)) return;
  const TFolivexerDocumentHitTest& hitTest = FViewer.HitTest();
  // After a double click small movements would spoil the selected word, so moves count only for
  // single clicks, over images or during an image drag.
  if (FClickController.ClickCount() < 2 || hitTest.HitAtImage() || FImageSelector->InProgress())
    if (!FImageSelector->Update(hitTest)) FTextSelector->ExtendDrag(hitTest.Position());
}

void TFolivexerSelectionController::MouseUp(Qt::MouseButton /*button*/, TFolivexerShiftState shift, TIPoint /*point*/) {
  if (!FViewer.IsDocumentLoaded()) return;
  const TFolivexerDocumentHitTest& hitTest = FViewer.HitTest();
  const TPDFPagePoint position = hitTest.Position();
  // A release within 3 page units of the press in both directions is a click. From (100, 200), a
  // release at (103, 198) still counts and one at (104, 200) does not. The distance is in page
  // units, so on the screen it varies with the zoom.
  if (FStartSelectionPosition.IsValid() && position.FPageIndex == FStartSelectionPosition.FPageIndex &&
      std::fabs(double(position.FPoint.X) - FStartSelectionPosition.FPoint.X) <= 3 &&
      std::fabs(double(position.FPoint.Y) - FStartSelectionPosition.FPoint.Y) <= 3) {
    if (hitTest.HitAtImage() && !hitTest.HitAtText()) {
      // A click on a bare image selects nothing and clears what was there.
      Clear();
    } else {
      // A click on other places starts anew, which drops the old selection and puts the caret
      // there, or extends it when Shift is held.
      StartOrExtend(shift);
    }
  }
  // A drag ends here: its selection is told also when the release is beside
  // the page (users overshoot the page's edge), as one on the page is.
  const bool dragEnds = FTextSelector->InProgress() || FImageSelector->InProgress();
  FInOutsideContent = false;
  FTextSelector->EndSelection();
  // After a drag the notification is forced past the test for a hit beside the pages; the hand
  // tool still holds it back.
  NotifyChanged(dragEnds && !FViewer.HandTool());
  FImageSelector->EndSelection();
  // Reset so that a later release without a press of its own is not taken for a click.
  FStartSelectionPosition = TPDFPagePoint::Invalid();
}

// Turns a key into a caret direction. False means the key is not a caret key and is left to the
// caller; true is returned even when the caret had nowhere to go. Ctrl makes no difference to Up
// and Down.
bool TFolivexerSelectionController::ProcessCaretKey(int32_t key, TFolivexerShiftState shift) {
  const bool ctrl = shift.Contains(TFolivexerShiftFlag::ssCtrl);
  int32_t direction = -1;
  switch (key) {
    case Qt::Key_Left: direction = ctrl ? cdPrevWord : cdLeft; break;
    case Qt::Key_Right: direction = ctrl ? cdNextWord : cdRight; break;
    case Qt::Key_Up: direction = cdUp; break;
    case Qt::Key_Down: direction = cdDown; break;
    case Qt::Key_Home: direction = ctrl ? cdDocumentStart : cdLineStart; break;
    case Qt::Key_End: direction = ctrl ? cdDocumentEnd : cdLineEnd; break;
    default: return false;
  }
  if (shift.Contains(TFolivexerShiftFlag::ssShift)) {
    FTextSelector->ExtendSelection(direction);
    // ExtendSelection leaves the notification to its caller, while MoveCaret sends its own.
    NotifyChanged();
  } else {
    FTextSelector->MoveCaret(direction);
  }
  return true;
}

void TFolivexerSelectionController::Select(const TRectF& rect) {
  // Selects what a rectangle in viewer coordinates covers: text on all pages it touches, or else
  // one image. The rectangle may be given with its corners in any order.
  TFolivexerDocumentState* state = FViewer.FolivexerDocumentState();
  if (!FViewer.IsDocumentLoaded() || !state) return;
  const TRectF r = PDFNormalizeRect(rect);
  TPDFPageTextRanges ranges;
  TPDFPageRectList pageRects;
  for (int32_t i = 0; i < FViewer.PageCount(); ++i) {
    const TIRect b = FViewer.GeometryPageBounds(i);
    // Each page is handled with its own share of the rectangle, so one rectangle can select text
    // on several pages.
    const TRectF cut = PDFIntersectRects(r, TRectF(float(b.Left), float(b.Top), float(b.Right), float(b.Bottom)));
    if (cut.IsEmpty()) continue;
    const TPointF a = FViewer.ViewerToPagePoint(i, TPointF(cut.Left, cut.Top));
    const TPointF c = FViewer.ViewerToPagePoint(i, TPointF(cut.Right, cut.Bottom));
    const TRectF pageRect = PDFNormalizeRect(TRectF(a.X, a.Y, c.X, c.Y));
    pageRects.push_back(TPDFPageRect::Create(i, pageRect));
    const TPDFTextLineList& lines = state->TextLines(i);
    for (int32_t n = 0; n < lines.Count(); ++n) {
      const TPDFTextLine* line = TPDFTextLines::Line(lines, n);
      if (!line || !line->GetBounds().IsValid()) continue;
      // A cheap test on the bounding box first; the exact range of characters is worked out only
      // for lines that pass.
      if (!PDFRectsIntersect(line->GetBounds().GetBoundingRect(), pageRect)) continue;
      const TPDFPageTextRange range = line->GetTextRange(i, pageRect);
      if (!TPDFPageTextRange::Same(range, TPDFPageTextRange::Invalid())) ranges.push_back(range);
    }
  }
  // Clears only after all ranges are collected. It also resets the selectors, so an unfinished
  // drag cannot alter the new selection.
  Clear();
  SetSelection(FTextSelector->CreateSelection(ranges));
  // Images come second: they are tried when no text was covered or text selection is off, page by
  // page until one is found.
  if (!FSelection && FViewer.OptionsSelection().Images())
    for (const TPDFPageRect& pageRect : pageRects) {
      SelectImageInPageRect(pageRect);
      if (FSelection) break;
    }
  NotifyChanged();
}

void TFolivexerSelectionController::SelectImageInPageRect(const TPDFPageRect& rect) {
  TFolivexerDocumentState* state = FViewer.FolivexerDocumentState();
  if (!state) return;
  const TPDFImageList& images = state->PageContent(rect.FPageIndex).ImageList;
  const TPDFImage* last = nullptr;
  // Runs through the whole list and keeps the last image that meets the rectangle, so a later
  // image wins over an earlier one.
  for (int32_t i = 0; i < images.Count(); ++i)
    if (const auto* image = dynamic_cast<const TPDFImage*>(images.Items(i));
        image && PDFRectsIntersect(image->Bounds(), rect.FRect))
      last = image;
  if (!last) return;
  const TPDFPageRect bounds = TPDFPageRect::Create(rect.FPageIndex, last->Bounds());
  // The image is selected in full, even when the rectangle touches only a part of it.
  SetSelection(std::make_unique<TPDFImageSelection>(&FViewer, last->Bounds(), bounds, last->GetGUID(),
                                                    FolivexerDefaultColor, FolivexerDefaultColor));
}

void TFolivexerSelectionController::SelectText(const TPDFPageTextRange& range) {
  // A range that CreateSelection refuses yields null and so clears the present selection.
  SetSelection(FTextSelector->CreateSelection({range}));
  NotifyChanged();
}

void TFolivexerSelectionController::SelectAll() {
  if (!FViewer.IsDocumentLoaded()) return;
  TPDFPageTextRanges ranges;
  // One whole-page range per page, so no text has to be read here.
  for (int32_t i = 0; i < FViewer.PageCount(); ++i) ranges.push_back(TPDFPageTextRange::Create(i));
  SetSelection(FTextSelector->CreateSelection(ranges));
  NotifyChanged();
}

// Scrolls to the selected part of an image or to the first rectangle on the first page of a text
// selection. Without a selection both casts give null, page stays -1 and nothing is called.
void TFolivexerSelectionController::MakeSelectionVisible() {
  int32_t page = -1;
  TRectF rect;
  if (const auto* image = dynamic_cast<const TPDFImageSelection*>(FSelection.get())) {
    page = image->ImageBounds().FPageIndex;
    rect = image->Bounds();
  } else if (const auto* text = dynamic_cast<const TPDFTextHighlight*>(FSelection.get())) {
    if (text->Ranges().empty()) return;
    page = text->Ranges().front().PageIndex;
    const std::vector<TRectF>* rects = text->GetPageRects(page);
    if (!rects || rects->empty()) return;
    rect = rects->front();
  }
  if (OnMakeRectVisible && page >= 0) OnMakeRectVisible(page, rect);
}

QImage TFolivexerSelectionController::GetBitmap() const {
  if (!HasSelection(TPDFSelectionHitCode::Image)) return {};
  // HasSelection has compared the hit code, which is what the static cast rests on.
  return static_cast<const TPDFImageSelection*>(FSelection.get())->AsBitmap();
}

QString TFolivexerSelectionController::GetText() const {
  if (!HasSelection(TPDFSelectionHitCode::TextSelection)) return {};
  return static_cast<const TPDFTextSelection*>(FSelection.get())->Text();
}

// Copies an image or text and reports what was copied. When copying is forbidden or the selection
// yields nothing, the clipboard is left as it was and the result keeps its defaults.
TFolivexerCopyResult TFolivexerSelectionController::CopyToClipboard() {
  TFolivexerCopyResult result;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard && ExtractionAllowed() && FSelection) {
    if (IsImageSelection()) {
      const QImage image = GetBitmap();
      if (!image.isNull()) {
        clipboard->setImage(image);
        result.Kind = TFolivexerCopyResult::TKind::ckImage;
        result.ImageSize = {image.width(), image.height()};
      }
    } else if (const QString text = GetText(); !text.isEmpty()) {
      clipboard->setText(text);
      result.Kind = TFolivexerCopyResult::TKind::ckText;
      // Counts code points, not UTF-16 units: "ab" with one emoji outside the basic plane counts
      // 3, although the string's size is 4.
      result.Characters = int32_t(text.toUcs4().size());
    }
  }
  // Called whether or not anything was copied, so the listener has to look at Kind.
  if (OnCopy) OnCopy(result);
  return result;
}

std::unique_ptr<TPDFTextHighlight> TFolivexerSelectionController::CreateHighlight(const TPDFPageTextRanges& ranges,
                                                                                  TPDFSelectionColor backColor,
                                                                                  TPDFSelectionColor frameColor) const {
  return FTextSelector->CreateHighlight(ranges, backColor, frameColor);
}

std::unique_ptr<TPDFTextHighlight> TFolivexerSelectionController::CreateHighlight(const TPDFPageTextRange& range,
                                                                                  TPDFSelectionColor backColor,
                                                                                  TPDFSelectionColor frameColor) const {
  return FTextSelector->CreateHighlight({range}, backColor, frameColor);
}

// Draws the part of the selection that lies on one page, so it has to be called for each page
// painted.
void TFolivexerSelectionController::DrawSelection(QPainter& painter, int32_t pageIndex) {
  if (!FSelection || pageIndex < 0 || pageIndex >= FViewer.PageCount()) return;
  const TFolivexerPainter& look = FViewer.Painter();
  const TFolivexerAlphaColor back = FolivexerResolveColor(FSelection->BackColor(), look.SelectionBackColor());
  const TFolivexerAlphaColor frame = FolivexerResolveColor(FSelection->FrameColor(), look.SelectionFrameColor());
  const TIRect pageBounds = FViewer.GeometryPageBounds(pageIndex);
  std::vector<TRectF> viewerRects;
  if (const auto* image = dynamic_cast<const TPDFImageSelection*>(FSelection.get())) {
    // An image selection belongs to a single page; for the others there is nothing to draw.
    if (image->ImageBounds().FPageIndex != pageIndex) return;
    viewerRects.push_back(PDFNormalizeRect(FViewer.PageToViewerRect(pageIndex, image->Bounds())));
    FolivexerFillShape(painter, FolivexerTextRangeShape(viewerRects, 0), pageBounds, frame, back);
    return;
  }
  if (FSelection->HitCode() != TPDFSelectionHitCode::TextSelection) return;
  const auto* text = static_cast<const TPDFTextSelection*>(FSelection.get());
  const std::vector<TRectF>* rects = text->GetPageRects(pageIndex);
  // No rectangles means that the selection does not reach this page.
  if (!rects) return;
  for (const TRectF& r : *rects) viewerRects.push_back(PDFNormalizeRect(FViewer.PageToViewerRect(pageIndex, r)));
  const TFolivexerCustomDocumentState* state = FViewer.DocumentState();
  // The margin around text rectangles follows the zoom, with 1.0 while there is no document state;
  // image rectangles above get a margin of 0.
  const double grow = state ? double(state->ScaleFactor().X) : 1.0;
  FolivexerFillShape(painter, FolivexerTextRangeShape(viewerRects, grow), pageBounds, frame, back);
}

// --- The control's selection ---------------------------------------------------------

void TFolivexerSelection::Select(const TRect& rect, bool makeVisible) {
  // The selection has to be made first, since MakeSelectionVisible works from the controller's
  // current one.
  FController->Select(TRectF(float(rect.Left), float(rect.Top), float(rect.Right), float(rect.Bottom)));
  if (makeVisible) FController->MakeSelectionVisible();
}

void TFolivexerSelection::SelectText(const TPDFPageTextRange& range, bool makeVisible) {
  // An invalid range is ignored and keeps the present selection instead of clearing it.
  if (!range.IsValid()) return;
  FController->SelectText(range);
  if (makeVisible) FController->MakeSelectionVisible();
}

// Hands the ownership over to the controller and notifies at once; null clears the selection.
void TFolivexerSelection::SetSelectionObject(std::unique_ptr<TPDFCustomSelection> selection) {
  FController->SetSelection(std::move(selection));
  FController->NotifyChanged();
}

}  // namespace pdf

/*
 * Moves from one annotation to the next in either direction with one shared algorithm. GetTabNext
 * steps inside the focused page's list and, when that list runs out, lets FindPage choose a page
 * and Select choose an entry there. The two derived strategies supply just the step, the wrap page
 * and the end of the list to take. TabForward and TabBackward read FLastPageIndex but do not
 * update it, so the caller sets it after a move.
 */
#include "pdf/viewer/folivexer_tab_navigation.h"

namespace pdf {

int32_t TFolivexerTabNavigationStrategy::FindPage(int32_t pageIndex) const {
  IFolivexerTabNavigationSource& source = FTabNavigationController.Source();
  const int32_t count = source.TabPageCount();
  if (count <= 0) return -1;
  int32_t candidate = pageIndex;
  // The start page is tried last, after a full turn: with 3 pages from page 1, forward tries 2, 0,
  // 1 and backward 0, 2, 1. A lone annotated page therefore leads back to itself.
  for (int32_t tried = 0; tried < count; ++tried) {
    candidate = int32_t(int64_t(candidate) + GetStep());
    if (candidate < 0 || candidate >= count) candidate = GetFirstPageIndex();
    if (source.TabAnnotationCount(candidate) > 0) return candidate;
  }
  return -1;
}

TFolivexerTabPosition TFolivexerTabNavigationStrategy::Select(int32_t pageIndex) const {
  // FindPage's -1 arrives here and becomes an invalid position.
  if (pageIndex < 0) return {};
  const int32_t count = FTabNavigationController.Source().TabAnnotationCount(pageIndex);
  if (count <= 0) return {};
  return {pageIndex, SelectAnnotation(count)};
}

TFolivexerTabPosition TFolivexerTabNavigationStrategy::GetTabNext(const TFolivexerTabPosition& focused,
                                                                  int32_t lastPageIndex) const {
  IFolivexerTabNavigationSource& source = FTabNavigationController.Source();
  const int32_t pageCount = source.TabPageCount();
  if (pageCount <= 0) return {};
  if (focused.PageIndex < 0) {
    int32_t start = lastPageIndex == -1 ? GetFirstPageIndex() : lastPageIndex;
    // A remembered page may lie outside the current page count, so it falls back to the
    // direction's own first page.
    if (start < 0 || start >= pageCount) start = GetFirstPageIndex();
    if (source.TabAnnotationCount(start) > 0) return Select(start);
    return Select(FindPage(start));
  }
  if (focused.PageIndex >= pageCount) return {};
  const int32_t count = source.TabAnnotationCount(focused.PageIndex);
  if (count <= 0) return Select(FindPage(focused.PageIndex));
  if (focused.Index < 0 || focused.Index >= count) return {};
  // Widened to 64 bits so that the step cannot overflow before the range test.
  const int64_t neighbour = int64_t(focused.Index) + GetStep();
  if (neighbour >= 0 && neighbour < count) return {focused.PageIndex, int32_t(neighbour)};
  return Select(FindPage(focused.PageIndex));
}

int32_t TPDFTabBackwardNavigationStrategy::GetFirstPageIndex() const {
  return TabNavigationController().Source().TabPageCount() - 1;
}

TFolivexerTabNavigationController::TFolivexerTabNavigationController(IFolivexerTabNavigationSource& source)
    : FSource(source),
      FTabForwardStrategy(std::make_unique<TPDFTabForwardNavigationStrategy>(*this)),
      FTabBackwardStrategy(std::make_unique<TPDFTabBackwardNavigationStrategy>(*this)) {}

TFolivexerTabNavigationController::~TFolivexerTabNavigationController() = default;

TFolivexerTabPosition TFolivexerTabNavigationController::TabForward(const TFolivexerTabPosition& focused) const {
  return FTabForwardStrategy->GetTabNext(focused, FLastPageIndex);
}

TFolivexerTabPosition TFolivexerTabNavigationController::TabBackward(const TFolivexerTabPosition& focused) const {
  return FTabBackwardStrategy->GetTabNext(focused, FLastPageIndex);
}

}  // namespace pdf

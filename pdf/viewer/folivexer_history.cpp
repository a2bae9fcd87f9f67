/*
 * Walks and edits a linear list of views through one current index. The controller's StoreState
 * asks the viewer for its view, stamps it with kind and time and passes it to Add, which merges,
 * truncates or appends. GoToNextView and GoToPrevView move the index and hand the entry back to
 * the viewer under the history's lock count, which StoreState tests first. OnChanged fires after a
 * step, a reset or an Add that returned true.
 */
#include "pdf/viewer/folivexer_history.h"

#include <utility>

namespace pdf {

// --- View state ----------------------------------------------------------------------

bool TFolivexerViewState::IsEqual(const TFolivexerViewState& other) const {
  // The kind counts too, so one and the same position stored once as scrolling and once as zooming
  // makes two different entries.
  return FChangeType == other.FChangeType && FRotationAngle == other.FRotationAngle &&
         FZoomFactor == other.FZoomFactor && FZoomMode == other.FZoomMode &&
         FCurrentPageIndex == other.FCurrentPageIndex && FScrollPosition == other.FScrollPosition;
}

bool TFolivexerViewState::CanMerge(const TFolivexerViewState& newer) const {
  using K = TFolivexerViewStateChangeType;
  if (FChangeType != newer.FChangeType) return false;
  if (FChangeType != K::vsctZooming && FChangeType != K::vsctSelecting && FChangeType != K::vsctScrolling)
    return false;
  // An entry stamped 5000 merges with one stamped 7000, but not with 7001, nor with 4999, where
  // the clock ran backwards.
  const int64_t difference = newer.FTimeStamp - FTimeStamp;
  return difference >= 0 && difference <= TFolivexerViewStateHistory::MergeInterval;
}

// A page of 612 x 792 becomes 792 x 612 at raPlus90 or raMinus90; other angles keep the size.
TPointF TFolivexerViewState::CalculatePageSize(TPointF size, TPDFRotationAngle angle) {
  if (angle == TPDFRotationAngle::raPlus90 || angle == TPDFRotationAngle::raMinus90) return {size.Y, size.X};
  return size;
}

// --- History -------------------------------------------------------------------------

const TFolivexerViewState* TFolivexerViewStateHistory::CurrentViewState() const {
  // The index is -1 until the first entry arrives.
  if (FCurrentViewStateIndex < 0 || FCurrentViewStateIndex >= Count()) return nullptr;
  return &FViewStateList[size_t(FCurrentViewStateIndex)];
}

bool TFolivexerViewStateHistory::StepForward() {
  if (!CanGoToNextView()) return false;
  ++FCurrentViewStateIndex;
  return true;
}

bool TFolivexerViewStateHistory::StepBack() {
  if (!CanGoToPrevView()) return false;
  --FCurrentViewStateIndex;
  return true;
}

bool TFolivexerViewStateHistory::Add(const TFolivexerViewState& state) {
  const TFolivexerViewState* current = CurrentViewState();
  if (IsLocked() || (current && current->IsEqual(state))) return false;
  // A merge steps back so that the lines below overwrite the current entry. The new entry carries
  // its own time, so the window slides: scrolls at 0, 1500 and 3000 ms end as one entry. At index
  // 0 nothing is replaced, which keeps the view the list began with.
  if (current && current->CanMerge(state) && FCurrentViewStateIndex > 0) --FCurrentViewStateIndex;
  ++FCurrentViewStateIndex;
  // With five entries and index 2, the index is now 3 and entries 3 and 4 go. At the end of the
  // list the range is empty.
  FViewStateList.erase(FViewStateList.begin() + std::min<ptrdiff_t>(FCurrentViewStateIndex, Count()),
                       FViewStateList.end());
  // Only a merge can lead here, since without one the entry before is the current entry, already
  // found unequal. Scrolling away from A and soon back to it drops the entry between and lands on
  // A.
  if (FCurrentViewStateIndex > 0 && FViewStateList[size_t(FCurrentViewStateIndex - 1)].IsEqual(state)) {
    --FCurrentViewStateIndex;
    return true;
  }
  FViewStateList.push_back(state);
  FCurrentViewStateIndex = Count() - 1;
  if (Count() > MaxCount) {
    // Dropping from the front shifts every position, so the index is set anew: 1001 entries become
    // 1000 and the index 999.
    FViewStateList.erase(FViewStateList.begin(), FViewStateList.begin() + (Count() - MaxCount));
    FCurrentViewStateIndex = Count() - 1;
  }
  return true;
}

void TFolivexerViewStateHistory::Restart(const TFolivexerViewState& state) {
  FViewStateList.clear();
  FViewStateList.push_back(state);
  FCurrentViewStateIndex = 0;
}

// --- Controller ----------------------------------------------------------------------

TFolivexerViewStateHistoryController::TFolivexerViewStateHistoryController(IFolivexerControllerHost& host,
                                                                           IFolivexerViewStateHost& viewHost,
                                                                           const IFolivexerClock* clock)
    : TFolivexerCustomController(host), FViewHost(viewHost),
      FClock(clock ? clock : &TFolivexerSteadyClock::Instance()) {}

void TFolivexerViewStateHistoryController::SetClock(const IFolivexerClock* clock) {
  FClock = clock ? clock : &TFolivexerSteadyClock::Instance();
}

void TFolivexerViewStateHistoryController::Changed() {
  if (OnChanged) OnChanged();
}

void TFolivexerViewStateHistoryController::GoToNextView() {
  const bool stepped = FHistory.StepForward();
  ApplyCurrentState();
  // The listener runs after the view is shown and the lock released.
  if (stepped) Changed();
}

void TFolivexerViewStateHistoryController::GoToPrevView() {
  const bool stepped = FHistory.StepBack();
  ApplyCurrentState();
  if (stepped) Changed();
}

void TFolivexerViewStateHistoryController::ApplyCurrentState() {
  const TFolivexerViewState* current = FHistory.CurrentViewState();
  if (!current) return;
  // A copy: nothing that runs while the view is shown may move the entry.
  const TFolivexerViewState state = *current;
  // Applying a view may scroll or zoom and so call StoreState; the lock makes that call return at
  // once. The destructor unlocks even if ApplyViewState throws.
  FHistory.Lock();
  struct TUnlock {
    TFolivexerViewStateHistory& History;
    ~TUnlock() { History.Unlock(); }
  } unlock{FHistory};
  FViewHost.ApplyViewState(state);
}

void TFolivexerViewStateHistoryController::StoreState(TFolivexerViewStateChangeType kind) {
  if (FHistory.IsLocked() || !FViewHost.CanStoreViewState(kind)) return;
  TFolivexerViewState state = FViewHost.GetCurrentViewState();
  // Kind and time must be set before Add, which compares the one and measures the merge interval
  // with the other.
  state.SetChangeType(kind);
  state.SetTimeStamp(FClock->NowMs());
  if (FHistory.Add(state)) Changed();
}

// Unlike StoreState, this asks neither the lock nor CanStoreViewState, and it always notifies.
void TFolivexerViewStateHistoryController::Reset() {
  TFolivexerViewState state = FViewHost.GetCurrentViewState();
  state.SetChangeType(TFolivexerViewStateChangeType::vsctNone);
  state.SetTimeStamp(FClock->NowMs());
  FHistory.Restart(state);
  Changed();
}

}  // namespace pdf

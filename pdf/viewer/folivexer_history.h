#pragma once
// The view-state history of the viewer: the views the user has seen
// (rotation, zoom, scroll position, current page), a list with a current
// index in the manner of a browser's back and forward list.
//
// Storing a view of kind K:
// 1. nothing while the history is locked or when the view equals the
//    current entry (equality leaves the time out);
// 2. a view that may merge with the current entry (the same kind, one of
//    zooming, selecting and scrolling, at most 2000 ms later on the
//    monotonic clock) takes its place: the index steps back by one first;
// 3. the index advances and every entry from it on is dropped (the forward
//    history goes);
// 4. a view equal to the entry just before the index steps the index back
//    onto that entry instead of being added.
// The list keeps the newest 1,000 entries; older ones are dropped.
//
// The history controller records the viewer's views (IFolivexerViewStateHost)
// and shows an entry again with the history locked, so that showing it
// records nothing. Everything here runs on the main thread.

#include "pdf/viewer/folivexer_clock.h"
#include "pdf/viewer/folivexer_controllers.h"
#include "pdf/viewer/preview.h"

#include <functional>
#include <vector>

namespace pdf {

enum class TFolivexerViewStateChangeType { vsctNone, vsctRotation, vsctZooming, vsctSelecting, vsctScrolling };

class TFolivexerViewState {
 public:
  TFolivexerViewState() = default;
  TFolivexerViewState(TFolivexerViewStateChangeType changeType, int32_t currentPageIndex, TPDFRotationAngle rotation,
                      TIPoint scrollPosition, int32_t zoomFactor, TPreviewZoomMode zoomMode, int64_t timeStamp = 0)
      : FChangeType(changeType), FCurrentPageIndex(currentPageIndex), FRotationAngle(rotation),
        FScrollPosition(scrollPosition), FTimeStamp(timeStamp), FZoomFactor(zoomFactor), FZoomMode(zoomMode) {}

  TFolivexerViewStateChangeType ChangeType() const { return FChangeType; }
  void SetChangeType(TFolivexerViewStateChangeType value) { FChangeType = value; }
  // The page a scroll animation heads to, else the current page.
  int32_t CurrentPageIndex() const { return FCurrentPageIndex; }
  TPDFRotationAngle RotationAngle() const { return FRotationAngle; }
  // Left and top scroll positions in pixels.
  TIPoint ScrollPosition() const { return FScrollPosition; }
  // Milliseconds of the monotonic clock.
  int64_t TimeStamp() const { return FTimeStamp; }
  void SetTimeStamp(int64_t value) { FTimeStamp = value; }
  // Percent, truncated to an integer.
  int32_t ZoomFactor() const { return FZoomFactor; }
  TPreviewZoomMode ZoomMode() const { return FZoomMode; }

  // Kind, page, rotation, scroll position, zoom factor and mode alike (the time is not compared).
  bool IsEqual(const TFolivexerViewState& other) const;
  // `newer` may take this entry's place: the same kind among zooming,
  // selecting and scrolling, at most 2000 ms later.
  bool CanMerge(const TFolivexerViewState& newer) const;
  // The size with width and height swapped for a quarter turn.
  static TPointF CalculatePageSize(TPointF size, TPDFRotationAngle angle);

 private:
  TFolivexerViewStateChangeType FChangeType = TFolivexerViewStateChangeType::vsctNone;
  int32_t FCurrentPageIndex = 0;
  TPDFRotationAngle FRotationAngle = TPDFRotationAngle::ra0;
  TIPoint FScrollPosition;
  int64_t FTimeStamp = 0;
  int32_t FZoomFactor = 100;
  TPreviewZoomMode FZoomMode = TPreviewZoomMode::pzmNone;
};

class TFolivexerViewStateHistory {
 public:
  static constexpr int32_t MaxCount = 1000;
  static constexpr int64_t MergeInterval = 2000;

  int32_t Count() const { return int32_t(FViewStateList.size()); }
  int32_t CurrentViewStateIndex() const { return FCurrentViewStateIndex; }
  const TFolivexerViewState& ViewStates(int32_t index) const { return FViewStateList[size_t(index)]; }
  // nullptr while the history is empty.
  const TFolivexerViewState* CurrentViewState() const;
  bool CanGoToNextView() const { return FCurrentViewStateIndex < Count() - 1; }
  bool CanGoToPrevView() const { return FCurrentViewStateIndex > 0; }
  // One step; false when there was none to take.
  bool StepForward();
  bool StepBack();
  // The four steps of storing; true when the entries or the index changed.
  bool Add(const TFolivexerViewState& state);
  // The history anew with one entry.
  void Restart(const TFolivexerViewState& state);
  bool IsLocked() const { return FLockCount > 0; }
  void Lock() { ++FLockCount; }
  void Unlock() {
    if (FLockCount > 0) --FLockCount;
  }

 private:
  int32_t FCurrentViewStateIndex = -1;
  int32_t FLockCount = 0;
  std::vector<TFolivexerViewState> FViewStateList;
};

// What the history controller asks of the viewer.
class IFolivexerViewStateHost {
 public:
  virtual ~IFolivexerViewStateHost() = default;
  // A view of the kind may be recorded now (no update bracket open, a
  // document loaded, no zoom change under way unless the kind is zooming).
  virtual bool CanStoreViewState(TFolivexerViewStateChangeType kind) const = 0;
  // The view shown now (kind and time are the controller's).
  virtual TFolivexerViewState GetCurrentViewState() const = 0;
  // Shows the view: rotation, zoom, scroll position and page, then the zoom mode.
  virtual void ApplyViewState(const TFolivexerViewState& state) = 0;
};

class TFolivexerViewStateHistoryController : public TFolivexerCustomController {
 public:
  TFolivexerViewStateHistoryController(IFolivexerControllerHost& host, IFolivexerViewStateHost& viewHost,
                                       const IFolivexerClock* clock = nullptr);

  const TFolivexerViewStateHistory& History() const { return FHistory; }
  const TFolivexerViewState* CurrentState() const { return FHistory.CurrentViewState(); }
  bool CanGoToNextView() const { return FHistory.CanGoToNextView(); }
  bool CanGoToPrevView() const { return FHistory.CanGoToPrevView(); }
  // One step (when there is one), then the current entry is shown, also at either end.
  void GoToNextView();
  void GoToPrevView();
  void StoreState(TFolivexerViewStateChangeType kind);
  // The history anew, its one entry the current view of kind vsctNone.
  void Reset();
  void Lock() { FHistory.Lock(); }
  void Unlock() { FHistory.Unlock(); }
  bool IsLocked() const { return FHistory.IsLocked(); }
  const IFolivexerClock& Clock() const { return *FClock; }
  void SetClock(const IFolivexerClock* clock);

  // The entries or the current index changed.
  std::function<void()> OnChanged;

 private:
  void ApplyCurrentState();
  void Changed();

  IFolivexerViewStateHost& FViewHost;
  const IFolivexerClock* FClock;
  TFolivexerViewStateHistory FHistory;
};

// Locks the history for a scope, also when an exception passes.
class TFolivexerViewStateHistoryLock {
 public:
  explicit TFolivexerViewStateHistoryLock(TFolivexerViewStateHistoryController* controller) : FController(controller) {
    if (FController) FController->Lock();
  }
  ~TFolivexerViewStateHistoryLock() {
    if (FController) FController->Unlock();
  }
  TFolivexerViewStateHistoryLock(const TFolivexerViewStateHistoryLock&) = delete;
  TFolivexerViewStateHistoryLock& operator=(const TFolivexerViewStateHistoryLock&) = delete;

 private:
  TFolivexerViewStateHistoryController* FController;
};

}  // namespace pdf

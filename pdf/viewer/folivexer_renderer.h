#pragma once
// Page pictures for the viewer, drawn by the engine's renderer on one
// background thread of the renderer's own pool. The control hands over the
// pages it wants in the order it wants them (visible pages first); the
// renderer draws one page at a time, each with a snapshot of its page,
// scale, rotation and pixel size taken when asked, and hands the picture
// back on the main thread. A wanted set that no longer holds the page being
// drawn cancels it (the renderer polls the cancel flag between commands);
// CancelAllAndWait stops everything and returns only when the thread is
// idle, so the document's pages may then go.

#include "pdf/core/pdf_records.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QThreadPool;

namespace pdf {

class TPDFPage;

// What one page picture is drawn from.
struct TFolivexerRenderRequest {
  TPDFPage* Page = nullptr;
  int32_t PageIndex = -1;
  float Scale = 0;  // device pixels per point
  TPDFRotationAngle Angle = TPDFRotationAngle::ra0;
  TSize Size;  // of the picture, in device pixels
  // Same picture: page, scale, rotation and size.
  bool SameKey(const TFolivexerRenderRequest& other) const {
    return PageIndex == other.PageIndex && Page == other.Page && Scale == other.Scale && Angle == other.Angle &&
           Size == other.Size;
  }
};

class TFolivexerRenderer : public QObject {
  Q_OBJECT

 public:
  explicit TFolivexerRenderer(QObject* parent = nullptr);
  ~TFolivexerRenderer() override;

  // The pages wanted now, in drawing order. Pictures already drawn for the
  // same key are kept; pictures of pages no longer wanted are dropped, and
  // the page being drawn is cancelled when it is no longer wanted as it is.
  void UpdateQueue(const std::vector<TFolivexerRenderRequest>& wanted);
  // The picture drawn for the page: `exact` tells whether it was drawn for
  // the key asked (else it is an older one, to be stretched as a placeholder).
  // A page that could not be drawn answers a null picture for its key.
  const QImage* Image(int32_t pageIndex, const TFolivexerRenderRequest& key, bool& exact) const;
  // Stops and forgets everything; returns once no page is being drawn.
  void CancelAllAndWait();
  // As CancelAllAndWait, and drops the pictures.
  void Reset();
  // Nothing queued, nothing being drawn.
  bool IsIdle() const { return FQueue.empty() && !FRunning; }
  int32_t QueueCount() const { return int32_t(FQueue.size()); }
  // How many drawings were cancelled (also before they started) since construction.
  int32_t CancelledCount() const { return FCancelledCount; }

  // Told on the main thread when a drawing starts and when a picture arrived.
  std::function<void(const TFolivexerRenderRequest& request)> OnRenderStarted;
  std::function<void(int32_t pageIndex)> OnPageRendered;

 private:
  struct TTask {
    TFolivexerRenderRequest Request;
    std::shared_ptr<std::atomic<bool>> Cancelled;
    uint64_t Generation = 0;
  };
  struct TCacheItem {
    TFolivexerRenderRequest Key;
    QImage Image;
  };

  void StartNext();
  void TaskFinished(uint64_t generation, TFolivexerRenderRequest request, QImage image, bool done);

  std::unique_ptr<QThreadPool> FPool;
  std::vector<TFolivexerRenderRequest> FQueue;
  std::map<int32_t, TCacheItem> FCache;
  TTask FCurrent;
  bool FRunning = false;
  uint64_t FGeneration = 1;
  int32_t FCancelledCount = 0;
};

}  // namespace pdf

#pragma once
// Page pictures for the viewer, drawn by the engine's renderer on one
// background thread of the renderer's own pool, or, on the GUI thread, while
// the pages are painted (one processor, or background rendering off). The
// control hands over the pages it wants in the order it wants them (visible
// pages first, then their neighbours); the renderer draws one page at a time,
// each with a snapshot of its page, scale, rotation, pixel size and content
// generation taken when asked, and hands the picture back on the main
// thread. A wanted set that no longer holds the page being drawn cancels it
// (the renderer polls the cancel flag between commands); a page wanted again
// while its cancelled drawing still runs is queued again. CancelAllAndWait
// stops everything and returns only when the thread is idle, so the
// document's pages may then go. Pictures of pages no longer wanted move to
// an off-screen store (oldest out first once it holds more than its size,
// down to three quarters of it), from which a page wanted again with the
// same key comes back without being drawn again; they also stand in,
// stretched, until a page's new picture arrives. While stopped (a zoom
// waiting for its delay) nothing new is drawn.
//
// A drawing that fails keeps the page's older picture (or its placeholder)
// and queues the page once more; when that fails too, or at once when the
// document's file changed or could not be read while it was open (retrying
// reads the same damaged file), the page is given up for its key: it holds
// a null picture, tells why (Failure) and is not asked for again until its
// key changes or it comes back into the wanted set.
//
// The GUI thread only copies pictures to the screen: a page waiting for its
// picture gets a stand-in of the exact pixel size, made off the GUI thread:
// its older picture scaled (on the renderer's scaling thread, at once, also
// while stopped), or, for a page in view without any picture yet that shows
// images (a scan), a drawing at a quarter of the size scaled up, which the
// render thread makes first and hands over before it draws the page in full.
// Once the view has moved on from a page in view before its picture was done
// (fast paging), pages are drawn in full at once until the renderer falls
// idle, so the page the view stops on gets its exact picture first.
//
// A picture with no colour in it (a grey or black-and-white scan, most text
// pages) is kept in one byte a pixel instead of four. Every picture is
// counted as the 32-bit bitmap it was drawn as, whatever it is kept in, so
// the stores' limits keep the same pages; a grey page takes a quarter of
// the memory.

#include "pdf/core/pdf_records.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QThreadPool;

namespace pdf {

class TPDFDocument;
class TPDFPage;

// What one page picture is drawn from.
struct TFolivexerRenderRequest {
  TPDFPage* Page = nullptr;
  int32_t PageIndex = -1;
  float Scale = 0;  // device pixels per point
  TPDFRotationAngle Angle = TPDFRotationAngle::ra0;
  TSize Size;  // of the picture, in device pixels
  // The page's content generation: a changed page is a new picture.
  uint32_t Generation = 0;
  // A neighbour of the pages in view (drawn ahead; not on the GUI thread).
  bool Prefetch = false;
  // Drawn by size: the document's export of page PageIndex to this pixel
  // width (the unrotated page's; the height follows from the page), when
  // Width > 0 and a document is given. Scale and Size still tell the key.
  TPDFDocument* Document = nullptr;
  int32_t Width = 0;
  // Same picture: page, scale, rotation, size, width and generation.
  bool SameKey(const TFolivexerRenderRequest& other) const {
    return PageIndex == other.PageIndex && Page == other.Page && Scale == other.Scale && Angle == other.Angle &&
           Size == other.Size && Generation == other.Generation && Width == other.Width &&
           Document == other.Document;
  }
};

// Why a page's drawing was given up.
struct TFolivexerRenderFailure {
  TFolivexerRenderRequest Key;
  int32_t Attempts = 0;
  // The document's file changed or could not be read while it was open:
  // the file has to be loaded again.
  bool SourceDamaged = false;
  // The engine's message (empty when the drawing failed without one, as a
  // picture with too many pixels).
  QString Message;
  bool GivenUp = false;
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
  // the key asked (else it is an older one, or one from the off-screen
  // store, to be stretched as a placeholder). A page given up answers a
  // null picture for its key.
  const QImage* Image(int32_t pageIndex, const TFolivexerRenderRequest& key, bool& exact) const;
  // Why the page's drawing for this key was given up; null while it is not.
  const TFolivexerRenderFailure* Failure(int32_t pageIndex, const TFolivexerRenderRequest& key) const;
  // How often a page is drawn before it is given up.
  static constexpr int32_t DrawAttempts = 2;
  // Stops and forgets everything; returns once no page is being drawn.
  void CancelAllAndWait();
  // As CancelAllAndWait, and drops the pictures.
  void Reset();
  // Nothing queued, nothing being drawn.
  bool IsIdle() const { return FQueue.empty() && !FRunning; }
  // Drawing on the renderer's thread (true) or on the GUI thread while painting.
  bool Background() const { return FBackground; }
  // Drops the queue and waits for a running drawing first.
  void SetBackground(bool value);
  // While stopped nothing new is drawn (pictures already there still show).
  bool Stopped() const { return FStopped; }
  void Stop() { FStopped = true; }
  void Start();
  // On the GUI thread: draws the page now when it is queued and the
  // renderer is not stopped; true when a picture was made (or failed) for it.
  bool RenderNow(const TFolivexerRenderRequest& request);
  int32_t QueueCount() const { return int32_t(FQueue.size()); }
  // Keeps a picture made elsewhere for the request as if it had been drawn
  // (the queue forgets the request).
  void Adopt(const TFolivexerRenderRequest& request, QImage image);
  // Bytes the off-screen store may hold (100 MiB by default); 0 keeps nothing.
  int64_t OffscreenCacheSize() const { return FOffscreenLimit; }
  void SetOffscreenCacheSize(int64_t bytes);
  int64_t OffscreenBytes() const { return FOffscreenBytes; }
  int32_t OffscreenCount() const { return int32_t(FOffscreen.size()); }
  // Pages that leave the wanted set keep no off-screen copy (setting it
  // empties the off-screen store); a page drawn again at a new key still
  // keeps its old picture there as the placeholder meanwhile.
  bool CacheVisiblePagesOnly() const { return FCacheVisiblePagesOnly; }
  void SetCacheVisiblePagesOnly(bool value);
  // The pictures held for pages wanted now (exact or not).
  int32_t CachedCount() const { return int32_t(FCache.size()); }
  // The bytes of those pictures and of the stand-ins of pages waiting for theirs.
  int64_t CachedBytes() const;
  // The stand-ins held now (pages waiting for their picture).
  int32_t StandInCount() const { return int32_t(FStandIns.size()); }
  // How many drawings were cancelled (also before they started) since construction.
  int32_t CancelledCount() const { return FCancelledCount; }
  // What a picture counts for in the stores: its pixels as a 32-bit bitmap.
  static int64_t PictureBytes(const QImage& image);
  // The picture as it is kept: in one byte a pixel when no pixel has a
  // colour (red, green and blue equal), else as it is.
  static QImage Kept(QImage picture);

  // Told on the main thread when a drawing starts and when a picture arrived.
  std::function<void(const TFolivexerRenderRequest& request)> OnRenderStarted;
  std::function<void(int32_t pageIndex)> OnPageRendered;
  // Told on the main thread when a page is given up (before OnPageRendered).
  std::function<void(int32_t pageIndex)> OnPageFailed;
  // Called on the thread that draws, before each drawing of a page (also
  // the rough one); what it throws fails that drawing as the engine's own
  // error would (a device that fails, in tests). Set it while idle.
  std::function<void(const TFolivexerRenderRequest& request)> OnBeforeDraw;
  // Asked on the main thread once the renderer falls idle after drawing
  // (nothing queued, nothing being drawn): releases what the drawings left
  // on the pages; answers false when it could not, to be asked again.
  std::function<bool()> OnPackContent;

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
  struct TDrawResult {
    QImage Picture;
    bool Done = false;
    bool SourceDamaged = false;
    QString Message;
  };

  void StartNext();
  // Idle after drawing: the pages' leftovers are released.
  void PackContentWhenIdle();
  // Stand-ins, scaled from older pictures, for the queued pages that have none.
  void MakeStandIns();
  void StandInMade(uint64_t generation, const TFolivexerRenderRequest& request, QImage image);
  bool Waiting(const TFolivexerRenderRequest& request) const;
  void StoreOffscreen(TCacheItem item);
  bool RestoreFromOffscreen(const TFolivexerRenderRequest& request);
  void TrimOffscreen();
  void TaskFinished(uint64_t generation, TFolivexerRenderRequest request, TDrawResult result);
  // A finished drawing: its picture kept, or the failure counted.
  void Finished(const TFolivexerRenderRequest& request, TDrawResult result);
  void Keep(const TFolivexerRenderRequest& request, QImage image);
  static TDrawResult Draw(const TFolivexerRenderRequest& request, const std::function<bool()>& cancel,
                          const std::function<void(const TFolivexerRenderRequest&)>& beforeDraw);

  std::unique_ptr<QThreadPool> FPool;
  std::unique_ptr<QThreadPool> FScalePool;
  std::vector<TFolivexerRenderRequest> FQueue;
  std::map<int32_t, TCacheItem> FCache;
  std::map<int32_t, TCacheItem> FStandIns;  // each of its request's size
  std::vector<TFolivexerRenderRequest> FScaling;  // stand-ins being made
  std::deque<TCacheItem> FOffscreen;  // oldest first
  std::map<int32_t, TFolivexerRenderFailure> FFailures;  // of wanted pages
  int64_t FOffscreenBytes = 0;
  int64_t FOffscreenLimit = int64_t(100) << 20;
  TTask FCurrent;
  bool FRunning = false;
  bool FBackground = true;
  bool FStopped = false;
  bool FCacheVisiblePagesOnly = false;
  bool FNeedPackContent = false;
  // A drawing of a page in view was cancelled since the renderer was last
  // idle: the view is moving, rough first pictures would only delay the
  // exact picture of the page it stops on.
  bool FPaging = false;
  uint64_t FGeneration = 1;
  int32_t FCancelledCount = 0;
};

}  // namespace pdf

#include "pdf/viewer/folivexer_renderer.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_reader_dictionary.h"
#include "pdf/render/pdf_document_export.h"
#include "pdf/render/pdf_render_device.h"

#include <QThreadPool>

#include <algorithm>
#include <exception>

namespace pdf {

namespace {

// A picture at a quarter of the page's size drawn first stands in until the
// full one is drawn; pages smaller than this are drawn in full at once.
constexpr int32_t CQuickDrawingMinSide = 256;

// Pages that show images (scans) are the slow ones to draw in full: a rough
// picture first pays there. Resources inherited from the page tree are not
// looked for. A page whose dictionary cannot be read shows none (its drawing
// then tells why).
bool ShowsImages(TPDFPage* page) {
  bool images = false;
  try {
    page->LockAndExecute([&] {
      TPDFDictionary* resources = nullptr;
      TPDFDictionary* objects = nullptr;
      TPDFReaderDictionary* dictionary = page->Dictionary();
      images = dictionary && dictionary->TryGetDictionary("Resources", resources) && resources &&
               resources->TryGetDictionary("XObject", objects) && objects && objects->Count() > 0;
    });
  } catch (const std::exception&) {
    images = false;
  }
  return images;
}

QImage ScaledTo(const QImage& image, TSize size) {
  if (image.isNull() || size.Width < 1 || size.Height < 1) return {};
  if (image.width() == size.Width && image.height() == size.Height) return image;
  return image.scaled(size.Width, size.Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

TFolivexerRenderer::TFolivexerRenderer(QObject* parent)
    : QObject(parent), FPool(std::make_unique<QThreadPool>()), FScalePool(std::make_unique<QThreadPool>()) {
  FPool->setMaxThreadCount(1);
  FScalePool->setMaxThreadCount(1);
}

TFolivexerRenderer::~TFolivexerRenderer() {
  CancelAllAndWait();
  FScalePool->waitForDone();
}

int64_t TFolivexerRenderer::CachedBytes() const {
  int64_t bytes = 0;
  for (const auto& [index, item] : FCache) bytes += PictureBytes(item.Image);
  for (const auto& [index, item] : FStandIns) bytes += PictureBytes(item.Image);
  return bytes;
}

int64_t TFolivexerRenderer::PictureBytes(const QImage& image) {
  return image.isNull() ? 0 : int64_t(image.width()) * image.height() * 4;
}

QImage TFolivexerRenderer::Kept(QImage picture) {
  if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32 &&
      picture.format() != QImage::Format_ARGB32_Premultiplied)
    return picture;
  const bool opaqueOnly = picture.format() != QImage::Format_RGB32;
  const int32_t width = picture.width(), height = picture.height();
  QImage grey(width, height, QImage::Format_Grayscale8);
  if (grey.isNull()) return picture;
  for (int32_t y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
    uint8_t* out = grey.scanLine(y);
    // Whole rows at a time, without a branch a pixel: the test of a row
    // and its copy compile to vector code.
    uint32_t differ = 0;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = in[x];
      const uint32_t b = p & 0xFF;
      differ |= (((p >> 8) & 0xFF) ^ b) | (((p >> 16) & 0xFF) ^ b);
      if (opaqueOnly) differ |= (p >> 24) ^ 0xFF;
      out[x] = uint8_t(b);
    }
    if (differ) return picture;
  }
  return grey;
}

bool TFolivexerRenderer::Waiting(const TFolivexerRenderRequest& request) const {
  if (FRunning && FCurrent.Request.SameKey(request) && !FCurrent.Cancelled->load()) return true;
  return std::any_of(FQueue.begin(), FQueue.end(), [&](const TFolivexerRenderRequest& r) { return r.SameKey(request); });
}

void TFolivexerRenderer::MakeStandIns() {
  if (!FBackground) return;
  std::vector<std::pair<TFolivexerRenderRequest, QImage>> jobs;
  for (const TFolivexerRenderRequest& request : FQueue) {
    auto standIn = FStandIns.find(request.PageIndex);
    if (standIn != FStandIns.end() && standIn->second.Key.SameKey(request)) continue;
    if (std::any_of(FScaling.begin(), FScaling.end(), [&](const TFolivexerRenderRequest& r) { return r.SameKey(request); }))
      continue;
    bool exact = false;
    const QImage* older = Image(request.PageIndex, request, exact);
    if (!older || older->isNull() || exact) continue;
    FScaling.push_back(request);
    jobs.emplace_back(request, *older);  // shared, not copied: the scaling thread only reads it
  }
  if (jobs.empty()) return;
  const uint64_t generation = FGeneration;
  FScalePool->start([this, generation, jobs = std::move(jobs)] {
    for (const auto& [request, older] : jobs) {
      QImage scaled = ScaledTo(older, request.Size);
      QMetaObject::invokeMethod(
          this, [this, generation, request, scaled] { StandInMade(generation, request, scaled); },
          Qt::QueuedConnection);
    }
  });
}

void TFolivexerRenderer::StandInMade(uint64_t generation, const TFolivexerRenderRequest& request, QImage image) {
  std::erase_if(FScaling, [&](const TFolivexerRenderRequest& r) { return r.SameKey(request); });
  if (generation != FGeneration || image.isNull() || !Waiting(request)) return;
  auto cached = FCache.find(request.PageIndex);
  if (cached != FCache.end() && cached->second.Key.SameKey(request)) return;
  FStandIns[request.PageIndex] = {request, std::move(image)};
  if (OnPageRendered) OnPageRendered(request.PageIndex);
}

void TFolivexerRenderer::UpdateQueue(const std::vector<TFolivexerRenderRequest>& wanted) {
  // Pictures of pages no longer wanted go; those of wanted pages stay (as
  // placeholders while a new key is drawn).
  for (auto it = FCache.begin(); it != FCache.end();) {
    const bool keep = std::any_of(wanted.begin(), wanted.end(), [&](const TFolivexerRenderRequest& r) {
      return r.PageIndex == it->first && r.Page == it->second.Key.Page;
    });
    if (keep) {
      ++it;
    } else {
      if (!FCacheVisiblePagesOnly) StoreOffscreen(std::move(it->second));
      it = FCache.erase(it);
    }
  }
  // Failures count for the pages still wanted; one back in view is tried afresh.
  std::erase_if(FFailures, [&](const auto& failure) {
    return std::none_of(wanted.begin(), wanted.end(), [&](const TFolivexerRenderRequest& r) {
      return r.PageIndex == failure.first && r.Page == failure.second.Key.Page;
    });
  });
  FCancelledCount += int32_t(FQueue.size());
  FQueue.clear();
  bool runningWanted = false;
  for (const TFolivexerRenderRequest& request : wanted) {
    if (!request.Page || request.Size.Width < 1 || request.Size.Height < 1) continue;
    // On the GUI thread only the pages painted are drawn.
    if (!FBackground && request.Prefetch) continue;
    // A drawing already cancelled brings no picture: the page is queued
    // again behind it.
    if (FRunning && FCurrent.Request.SameKey(request) && !FCurrent.Cancelled->load()) {
      runningWanted = true;
      continue;
    }
    auto cached = FCache.find(request.PageIndex);
    if (cached != FCache.end() && cached->second.Key.SameKey(request)) continue;
    if (RestoreFromOffscreen(request)) continue;
    FQueue.push_back(request);
  }
  if (FRunning && !runningWanted && !FCurrent.Cancelled->load()) {
    FCurrent.Cancelled->store(true);
    ++FCancelledCount;
    // The view moved on before the page in view was drawn (fast paging):
    // the page it stops on gets its exact picture first, no rough one.
    if (!FCurrent.Request.Prefetch) FPaging = true;
  }
  // Stand-ins of pages no longer waiting go.
  for (auto it = FStandIns.begin(); it != FStandIns.end();) {
    if (Waiting(it->second.Key)) {
      ++it;
    } else {
      it = FStandIns.erase(it);
    }
  }
  MakeStandIns();
  StartNext();
}

const QImage* TFolivexerRenderer::Image(int32_t pageIndex, const TFolivexerRenderRequest& key, bool& exact) const {
  exact = false;
  auto it = FCache.find(pageIndex);
  if (it != FCache.end() && it->second.Key.SameKey(key)) {
    exact = true;
    return &it->second.Image;
  }
  // A stand-in of the picture's size, then the page's older picture.
  auto standIn = FStandIns.find(pageIndex);
  if (standIn != FStandIns.end() && standIn->second.Key.SameKey(key)) return &standIn->second.Image;
  if (it != FCache.end() && it->second.Key.Page == key.Page) return &it->second.Image;
  // An older picture from the off-screen store stands in.
  for (auto item = FOffscreen.rbegin(); item != FOffscreen.rend(); ++item)
    if (item->Key.PageIndex == pageIndex && item->Key.Page == key.Page) return &item->Image;
  return nullptr;
}

const TFolivexerRenderFailure* TFolivexerRenderer::Failure(int32_t pageIndex,
                                                           const TFolivexerRenderRequest& key) const {
  auto it = FFailures.find(pageIndex);
  return it != FFailures.end() && it->second.GivenUp && it->second.Key.SameKey(key) ? &it->second : nullptr;
}

void TFolivexerRenderer::SetBackground(bool value) {
  if (value == FBackground) return;
  CancelAllAndWait();
  FBackground = value;
}

void TFolivexerRenderer::SetCacheVisiblePagesOnly(bool value) {
  if (value == FCacheVisiblePagesOnly) return;
  FCacheVisiblePagesOnly = value;
  if (value) {
    FOffscreen.clear();
    FOffscreenBytes = 0;
  }
}

void TFolivexerRenderer::Start() {
  FStopped = false;
  StartNext();
}

TFolivexerRenderer::TDrawResult TFolivexerRenderer::Draw(
    const TFolivexerRenderRequest& request, const std::function<bool()>& cancel,
    const std::function<void(const TFolivexerRenderRequest&)>& beforeDraw) {
  TDrawResult result;
  try {
    if (beforeDraw) beforeDraw(request);
    TPDFRenderImage image;
    bool done = false;
    // Under the page lock: the annotation list and the page data are read
    // by the drawing as well as by the export itself.
    request.Page->LockAndExecute([&] {
      if (request.Width > 0 && request.Document) {
        done = PDFExportPageToBitmapBySize(request.Document, request.PageIndex, request.Width, request.Angle, image,
                                           cancel);
      } else {
        done = PDFRenderPage(request.Page, nullptr, request.Scale, request.Angle, request.Size, image, cancel);
      }
      // The file's pages the drawing read (a scan's image data) go back to
      // the system's file cache: a mapped file does not stay resident page
      // after page; what is read again comes from that cache.
      if (TPDFDocumentRepository* repository = request.Page->GetRepository())
        if (const TPDFSharedBytes& file = repository->File()) file->ReleaseResidentPages();
    });
    if (done && image.Canvas()) result.Picture = Kept(*image.Canvas());
    result.Done = done && !result.Picture.isNull();
  } catch (const EPDFSourceDamagedException& error) {
    result = {};
    result.SourceDamaged = true;
    result.Message = error.Message();
  } catch (const EPDFException& error) {
    result = {};
    result.Message = error.Message();
  } catch (const std::exception& error) {
    result = {};
    result.Message = QString::fromUtf8(error.what());
  }
  if (!result.Done) result.Picture = QImage();
  return result;
}

bool TFolivexerRenderer::RenderNow(const TFolivexerRenderRequest& request) {
  if (FBackground || FStopped) return false;
  auto queued = std::find_if(FQueue.begin(), FQueue.end(),
                             [&](const TFolivexerRenderRequest& r) { return r.SameKey(request); });
  if (queued == FQueue.end()) return false;
  FQueue.erase(queued);
  if (OnRenderStarted) OnRenderStarted(request);
  TDrawResult result = Draw(request, {}, OnBeforeDraw);
  FNeedPackContent = true;
  Finished(request, std::move(result));
  PackContentWhenIdle();
  return true;
}

void TFolivexerRenderer::PackContentWhenIdle() {
  if (!FNeedPackContent || !IsIdle() || !OnPackContent) return;
  FNeedPackContent = !OnPackContent();
}

void TFolivexerRenderer::Adopt(const TFolivexerRenderRequest& request, QImage image) {
  std::erase_if(FQueue, [&](const TFolivexerRenderRequest& r) { return r.SameKey(request); });
  Keep(request, std::move(image));
}

void TFolivexerRenderer::Finished(const TFolivexerRenderRequest& request, TDrawResult result) {
  if (result.Done) {
    FFailures.erase(request.PageIndex);
    Keep(request, std::move(result.Picture));
    return;
  }
  TFolivexerRenderFailure& failure = FFailures[request.PageIndex];
  if (!failure.Key.SameKey(request)) failure = {request, 0, false, {}, false};
  ++failure.Attempts;
  failure.SourceDamaged = result.SourceDamaged;
  failure.Message = result.Message;
  if (failure.Attempts < DrawAttempts && !failure.SourceDamaged) {
    // The older picture or the placeholder stays; the page is drawn once
    // more, after the pages queued now.
    FQueue.push_back(request);
    // On the GUI thread it is drawn by the next paint.
    if (!FBackground)
      QMetaObject::invokeMethod(
          this, [this, index = request.PageIndex] { if (OnPageRendered) OnPageRendered(index); },
          Qt::QueuedConnection);
    return;
  }
  // Given up: a null picture for its key, so it is not asked for again.
  failure.GivenUp = true;
  if (OnPageFailed) OnPageFailed(request.PageIndex);
  Keep(request, QImage());
}

void TFolivexerRenderer::Keep(const TFolivexerRenderRequest& request, QImage image) {
  auto previous = FCache.find(request.PageIndex);
  if (previous != FCache.end() && !previous->second.Key.SameKey(request)) StoreOffscreen(std::move(previous->second));
  FCache[request.PageIndex] = {request, std::move(image)};
  FStandIns.erase(request.PageIndex);
  if (OnPageRendered) OnPageRendered(request.PageIndex);
}

void TFolivexerRenderer::CancelAllAndWait() {
  FCancelledCount += int32_t(FQueue.size());
  FQueue.clear();
  if (FRunning) {
    if (!FCurrent.Cancelled->exchange(true)) ++FCancelledCount;
  }
  FPool->waitForDone();
  // The completion of the task stopped here may still be on its way: a new
  // generation makes it count for nothing (stand-ins being scaled too).
  ++FGeneration;
  FRunning = false;
  FCurrent = {};
  FPaging = false;
  FStandIns.clear();
  FScaling.clear();
}

void TFolivexerRenderer::Reset() {
  CancelAllAndWait();
  FScalePool->waitForDone();
  FCache.clear();
  FFailures.clear();
  FOffscreen.clear();
  FOffscreenBytes = 0;
}

void TFolivexerRenderer::SetOffscreenCacheSize(int64_t bytes) {
  FOffscreenLimit = std::max<int64_t>(bytes, 0);
  TrimOffscreen();
}

void TFolivexerRenderer::StoreOffscreen(TCacheItem item) {
  if (item.Image.isNull() || PictureBytes(item.Image) > FOffscreenLimit) return;
  // One picture per page: a newer one replaces the older.
  for (auto it = FOffscreen.begin(); it != FOffscreen.end(); ++it) {
    if (it->Key.PageIndex == item.Key.PageIndex && it->Key.Page == item.Key.Page) {
      FOffscreenBytes -= PictureBytes(it->Image);
      FOffscreen.erase(it);
      break;
    }
  }
  FOffscreenBytes += PictureBytes(item.Image);
  FOffscreen.push_back(std::move(item));
  if (FOffscreenBytes > FOffscreenLimit) TrimOffscreen();
}

void TFolivexerRenderer::TrimOffscreen() {
  if (FOffscreenBytes <= FOffscreenLimit) return;
  const int64_t target = FOffscreenLimit / 4 * 3;
  while (!FOffscreen.empty() && FOffscreenBytes > target) {
    FOffscreenBytes -= PictureBytes(FOffscreen.front().Image);
    FOffscreen.pop_front();
  }
}

bool TFolivexerRenderer::RestoreFromOffscreen(const TFolivexerRenderRequest& request) {
  for (auto it = FOffscreen.begin(); it != FOffscreen.end(); ++it) {
    if (it->Key.PageIndex != request.PageIndex || it->Key.Page != request.Page) continue;
    if (!it->Key.SameKey(request)) return false;
    FOffscreenBytes -= PictureBytes(it->Image);
    FCache[request.PageIndex] = std::move(*it);
    FOffscreen.erase(it);
    return true;
  }
  return false;
}

void TFolivexerRenderer::StartNext() {
  if (FRunning || FQueue.empty() || FStopped || !FBackground) return;
  FCurrent.Request = FQueue.front();
  FQueue.erase(FQueue.begin());
  FCurrent.Cancelled = std::make_shared<std::atomic<bool>>(false);
  FCurrent.Generation = FGeneration;
  FRunning = true;
  if (OnRenderStarted) OnRenderStarted(FCurrent.Request);
  const TFolivexerRenderRequest request = FCurrent.Request;
  const std::shared_ptr<std::atomic<bool>> cancelled = FCurrent.Cancelled;
  const uint64_t generation = FCurrent.Generation;
  // A page in view without any picture, showing images, is first drawn at a
  // quarter of its size, unless the view is paging on.
  bool exact = false;
  const bool quick = !request.Prefetch && !FPaging && request.Width == 0 &&
                     !Image(request.PageIndex, request, exact) &&
                     std::min(request.Size.Width, request.Size.Height) >= CQuickDrawingMinSide;
  FPool->start([this, request, cancelled, generation, quick, beforeDraw = OnBeforeDraw] {
    const auto isCancelled = [cancelled] { return cancelled->load(); };
    TDrawResult result;
    if (quick && !cancelled->load() && ShowsImages(request.Page)) {
      TFolivexerRenderRequest small = request;
      small.Scale = request.Scale / 4;
      small.Size = {std::max(request.Size.Width / 4, 1), std::max(request.Size.Height / 4, 1)};
      TDrawResult rough = Draw(small, isCancelled, beforeDraw);
      if (rough.Done && !cancelled->load()) {
        QImage scaled = ScaledTo(rough.Picture, request.Size);
        QMetaObject::invokeMethod(
            this, [this, generation, request, scaled] { StandInMade(generation, request, scaled); },
            Qt::QueuedConnection);
      }
      // A damaged file fails the full drawing as well.
      if (rough.SourceDamaged) result = std::move(rough);
    }
    if (!cancelled->load() && !result.SourceDamaged) result = Draw(request, isCancelled, beforeDraw);
    // The object outlives the pool's tasks (its destructor waits for them);
    // a queued call to a destroyed object is dropped by Qt.
    QMetaObject::invokeMethod(
        this,
        [this, generation, request, result = std::move(result)]() mutable {
          TaskFinished(generation, request, std::move(result));
        },
        Qt::QueuedConnection);
  });
}

void TFolivexerRenderer::TaskFinished(uint64_t generation, TFolivexerRenderRequest request, TDrawResult result) {
  if (generation != FGeneration || !FRunning || !FCurrent.Request.SameKey(request)) return;
  const bool cancelled = FCurrent.Cancelled->load();
  FRunning = false;
  FCurrent = {};
  FNeedPackContent = true;
  if (!cancelled) Finished(request, std::move(result));
  StartNext();
  // Idle again: the view has come to rest.
  if (IsIdle()) FPaging = false;
  PackContentWhenIdle();
}

}  // namespace pdf

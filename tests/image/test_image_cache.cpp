// The decoded-image cache: its sequences of hits, replacements, evictions and
// oversized images as one table, threads asking at once, and decoding called
// off half-way.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "pdf/core/pdf_exceptions.h"
#include "pdf/image/image_cache.h"
#include "pdf/image/image_producers.h"
#include "pdf/image/image_work_thread.h"
#include "tests/image/image_test_support.h"

using namespace pdf;

namespace {

// Endless rows of zeros.
class ZeroRows : public IPDFImageScanlineSource {
 public:
  explicit ZeroRows(int32_t components) : FComponents(components) {}
  int32_t GetComponentCount() override { return FComponents; }
  bool HasAlpha() override { return false; }
  // Fills whatever length the caller passes, so one source serves any width and height.
  void GetNextScanline(TPDFScanline& result) override { std::fill(result.begin(), result.end(), 0); }

 private:
  int32_t FComponents;
};

// An image that counts its decodes and notices two threads decoding it at once. The counters are
// atomic because the cache calls in from several threads. They also make the struct impossible to
// copy or move, which the callback needs as it captures this.
struct CountingImage : imagetest::FakeImage {
  std::atomic<int> Decodes{0};
  std::atomic<int> Decoding{0};
  std::atomic<int> Overlaps{0};
  bool Invalid = false;
  bool Banded = false;
  CountingImage() {
    Data = [this](const TPDFImageParameters& p) {
      // fetch_add returns the old value, so anything but zero means another thread is between here
      // and the fetch_sub. The yield below widens that window.
      if (Decoding.fetch_add(1) != 0) Overlaps.fetch_add(1);
      ++Decodes;
      std::this_thread::yield();
      Decoding.fetch_sub(1);
      // Thrown after both counters are settled: a rejected picture counts as a decode and leaves
      // Decoding as it was.
      if (Invalid) throw EInvalidGraphic();
      const int32_t w = p.FSize.Width;
      TPDFScanlineSourceRef producer;
      // Picks the producer: a three-component and a one-component source combined, or a single
      // four-component source with rows of w * 4 bytes. Both end as 32-bit pixels, so 1000 x 1000
      // takes 4000000 bytes.
      if (Banded)
        producer = std::make_shared<TPDFTransparentImageDataSource>(std::make_shared<ZeroRows>(3), w,
                                                                    std::make_shared<ZeroRows>(1));
      else
        producer = std::make_shared<TPDFRGBImageDataSource>(std::make_shared<ZeroRows>(4), 4, w * 4, w);
      return TPDFImageData::Create(producer, p.FSize, w * 4, TPDFPixelFormat::pfArgb32bpp);
    };
  }
};

constexpr int64_t MiB = 1024 * 1024;

// One action on the cache and the state expected after it. Size and stored images are checked
// after every step; decodes and dispose count just for requests, so steps with a negative image
// leave them at 0 and false.
struct Step {
  int image;  // 0..2; -1 sets the capacity to `w`, -2 removes `image` given in w
  int32_t w, h;
  bool scalable;
  int decodes;   // decodes of this image so far
  bool dispose;  // handed out without being kept
  int64_t size;  // cache size afterwards
  // Indices of the images expected in the cache, in any order but without repeats, since the check
  // wants a count of exactly 1.
  std::vector<int> stored;
};

// A run of steps on a fresh cache and three fresh images; banded applies to all three.
struct Sequence {
  const char* name;
  int64_t capacity;
  std::vector<Step> steps;
  bool banded = false;
};

// Sizes are width * height * 4: 512 x 1024 is 2 MiB, 1024 x 2048 is 8 MiB, 2048 x 2048 is 16 MiB.
// In the least-recently-used run, 2 + 2 + 8 = 12 MiB exceeds 10, and since image 0 was just hit,
// image 1 goes. The 10 MiB left equal the capacity and may stay.
TEST(ImageCache, Sequences) {
  const std::vector<Sequence> sequences = {
      {"a smaller request hits, a larger one replaces",
       300 * MiB,
       {{0, 1000, 1000, true, 1, false, 4000000, {0}},
        {0, 500, 500, true, 1, false, 4000000, {0}},
        {0, 1200, 1000, true, 2, false, 4800000, {0}}}},
      {"a second 8 MiB image evicts the first under 10 MiB",
       10 * MiB,
       {{0, 1024, 2048, true, 1, false, 8 * MiB, {0}}, {1, 1024, 2048, true, 1, false, 8 * MiB, {1}}}},
      {"least recently used goes first; a hit refreshes",
       10 * MiB,
       {{0, 512, 1024, true, 1, false, 2 * MiB, {0}},
        {1, 512, 1024, true, 1, false, 4 * MiB, {0, 1}},
        {0, 512, 1024, true, 1, false, 4 * MiB, {0, 1}},
        {2, 1024, 2048, true, 1, false, 10 * MiB, {0, 2}}}},
      {"an oversized image is handed out, the cache unchanged",
       10 * MiB,
       {{0, 512, 1024, true, 1, false, 2 * MiB, {0}}, {1, 2048, 2048, true, 1, true, 2 * MiB, {0}}}},
      {"removing an image not stored changes nothing; a negative capacity disables trimming",
       10 * MiB,
       {{0, 512, 1024, true, 1, false, 2 * MiB, {0}},
        {-2, 1, 0, true, 0, false, 2 * MiB, {0}},
        {-1, -5, 0, true, 0, false, 2 * MiB, {0}},
        {1, 2048, 2048, true, 1, false, 2 * MiB + 16 * MiB, {0, 1}}}},
      {"a large banded image that is not scalable stays and evicts the others",
       10 * MiB,
       {{0, 512, 1024, true, 1, false, 2 * MiB, {0}}, {1, 4096, 4096, false, 1, false, 64 * MiB, {1}}},
       true},
  };
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    TPDFImageDataCache cache(sequence.capacity);
    CountingImage images[3];
    for (auto& image : images) image.Banded = sequence.banded;
    for (size_t i = 0; i < sequence.steps.size(); ++i) {
      const Step& s = sequence.steps[i];
      SCOPED_TRACE(i);
      if (s.image == -1) {
        cache.SetCapacity(s.w);
        // The -5 from the table reads back as 0, and the next step then keeps 16 MiB beside the 2
        // already there.
        EXPECT_EQ(cache.Capacity(), 0);
      } else if (s.image == -2) {
        cache.RemoveItem(&images[s.w]);
      } else {
        const TPDFImageCacheItem item =
            cache.GetImage(&images[s.image], TPDFImageParameters::Create({s.w, s.h}, false, s.scalable));
        ASSERT_FALSE(item.IsNull());
        EXPECT_EQ(images[s.image].Decodes.load(), s.decodes);
        EXPECT_EQ(item.FShouldDispose, s.dispose);
      }
      EXPECT_EQ(cache.Size(), s.size);
      // Looks at all three images, so one that should have been evicted is noticed as well as one
      // that is absent.
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(cache.Contains(&images[k]), std::count(s.stored.begin(), s.stored.end(), k) == 1) << k;
    }
  }
}

// The decoder's exception must come out of GetImage as a null item. The failure is not remembered:
// two requests make two decodes, and nothing is stored.
TEST(ImageCache, RejectedPicturesGiveNullEveryTime) {
  TPDFImageDataCache cache(10 * MiB);
  CountingImage image;
  image.Invalid = true;
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(cache.GetImage(&image, TPDFImageParameters::Create({10, 10}, false, true)).IsNull());
  EXPECT_EQ(image.Decodes.load(), 2);
  EXPECT_EQ(cache.Count(), 0);
}

// Eight threads ask for the same and for different images; each image is
// decoded by one thread at a time, and once when nothing is evicted.
TEST(ImageCache, ThreadsShareDecodes) {
  // The first capacity holds all six images. The second is 49152 bytes, room for three of 16384
  // bytes, so threads keep evicting each other's images.
  for (const int64_t capacity : {int64_t(100) * MiB, int64_t(3) * 64 * 64 * 4}) {
    SCOPED_TRACE(capacity);
    TPDFImageDataCache cache(capacity);
    std::vector<std::unique_ptr<CountingImage>> images;
    for (int i = 0; i < 6; ++i) images.push_back(std::make_unique<CountingImage>());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        // Seeded with the thread number, so a thread draws the same images on every run.
        std::mt19937 rng{static_cast<unsigned>(t)};
        for (int k = 0; k < 300; ++k) {
          // Every third request goes to image 0, which makes the threads meet on one image; the
          // rest are spread at random.
          CountingImage* image = images[k % 3 == 0 ? 0 : rng() % images.size()].get();
          TPDFImageCacheItem item = cache.GetImage(image, TPDFImageParameters::Create({64, 64}, false, true));
          ASSERT_FALSE(item.IsNull());
          // 64 pixels of 4 bytes. The data is read through the item although another thread may
          // have evicted or removed the image meanwhile.
          ASSERT_EQ(item.FData->Stride(), 256);
          // Removals at k = 49, 99 and so on force new decodes, so the number of decodes is not
          // fixed here and just overlaps and size are checked.
          if (k % 50 == 49) cache.RemoveItem(image);
        }
      });
    for (auto& thread : threads) thread.join();
    for (auto& image : images) EXPECT_EQ(image->Overlaps.load(), 0);
    EXPECT_LE(cache.Size(), capacity);
  }
  // Without eviction or removal: one decode per image.
  TPDFImageDataCache cache(100 * MiB);
  CountingImage a, b;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Neighbouring threads start on different images and then alternate, giving 400 requests for
      // each of the two.
      for (int k = 0; k < 100; ++k)
        cache.GetImage((k + t) % 2 ? &a : &b, TPDFImageParameters::Create({64, 64}, false, true));
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(a.Decodes.load(), 1);
  EXPECT_EQ(b.Decodes.load(), 1);
}

// A drawing called off stops the decoding of a tall image between two bands
// of rows: nothing is kept, the image is not left marked as being decoded,
// and the next drawing decodes it in full. A scope on one thread leaves the
// others' decoding alone.
TEST(ImageCache, DecodingCalledOffStopsBetweenBands) {
  struct TRow {
    const char* Name;
    int AnswersBeforeTrue;  // -1: never called off
    bool Stopped;
  } rows[] = {{"never called off", -1, false}, {"called off before the first band", 0, true},
              {"called off after three bands", 3, true}};
  // The height has to give more than three cancellation checks, or the last row of the table would
  // finish undisturbed.
  const TPDFImageParameters tall = TPDFImageParameters::Create({16, 1000}, false, true);
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TPDFImageDataCache cache(100 * MiB);
    CountingImage image;
    int asked = 0;
    // Answers false AnswersBeforeTrue times, then true: with 3, the fourth call is the first true
    // one. For -1 the first condition fails and asked stays 0.
    const std::function<bool()> cancelled = [&] { return row.AnswersBeforeTrue >= 0 && asked++ >= row.AnswersBeforeTrue; };
    {
      const TPDFImageWorkCancelScope scope(cancelled);
      // Asks from a second thread while the scope is open. In the row with 0 a scope shared
      // between threads would answer true here.
      std::thread other([&] { EXPECT_FALSE(PDFImageWorkCancelled()); });
      other.join();
      if (row.Stopped) {
        // Unlike a rejected picture, which gives a null item, a called-off decoding leaves
        // GetImage as an exception.
        EXPECT_THROW(cache.GetImage(&image, tall), EPDFAbortException);
        EXPECT_EQ(asked, row.AnswersBeforeTrue + 1);  // it stopped at once
        EXPECT_EQ(cache.Count(), 0);
        EXPECT_EQ(cache.Size(), 0);
      } else {
        EXPECT_FALSE(cache.GetImage(&image, tall).IsNull());
      }
    }
    // The callback of a stopped row would still say true, so false here shows that the scope's end
    // took it away.
    EXPECT_FALSE(PDFImageWorkCancelled());
    const TPDFImageCacheItem item = cache.GetImage(&image, tall);
    ASSERT_FALSE(item.IsNull());
    EXPECT_EQ(cache.Count(), 1);
    // The stopped attempt counts too, as Decodes rises before any row is produced: 2 in all. When
    // never called off, the second request is a hit and the count stays 1.
    EXPECT_EQ(image.Decodes.load(), row.Stopped ? 2 : 1);
  }
}

}  // namespace

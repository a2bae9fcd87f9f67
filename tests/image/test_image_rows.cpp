// The row pipeline's stages on small rows: sample decoders, decorators,
// CMYK conversion, resampler weights and rounding, row producers.

#include <gtest/gtest.h>

#include "pdf/image/image_producers.h"
#include "pdf/image/image_resampling.h"
#include "pdf/image/image_scanline.h"
#include "tests/image/image_test_support.h"

using namespace pdf;
using imagetest::FakeImage;
using imagetest::NextRow;
using imagetest::RowsSource;

namespace {

// Feeds rows small enough to work out by hand into one stage of the row pipeline at a time and
// compares the bytes that come out. A fake image or a list of rows stands at the source end, the
// stage under test wraps it, and the test pulls from the far end, by row or by filled buffer.
// Sources keep a read position that moves on as rows are pulled, so expected rows are listed in
// pull order, and a comparison of two paths gives each path its own source.
struct DecoderCase {
  const char* name;
  int32_t bits, components, width;
  std::vector<uint8_t> data;
  // One low-high pair per component, both ends included, in raw sample units. An empty list means
  // no key, and the source then reports no alpha.
  TDoubleRanges key;
  // With a key each pixel has one byte more: 0 where its components all lie in their ranges, 255
  // elsewhere.
  std::vector<std::vector<uint8_t>> rows;  // expected, top to bottom
};

TEST(ImageRows, SampleDecodersUnpackRowsAndColourKeys) {
  // Samples are stretched to 0..255: in 0x90 the 2-bit samples are 2 and 1, giving 2 * 85 = 170
  // and 85. Keys are compared before that: in 0x3A sample 3 lies in 3..9 and gets alpha 0, while
  // 10 gets 255. At 16 bits, 0x0105 is 261 and falls outside 256..260, although its high byte
  // equals that of 0x0100, which falls inside.
  const std::vector<DecoderCase> cases = {
      {"1 bit, rows start on a byte", 1, 1, 3, {0xA0, 0x40}, {}, {{255, 0, 255}, {0, 255, 0}}},
      {"2 bits: 2 gives 170", 2, 1, 2, {0x90}, {}, {{170, 85}}},
      {"4 bits: 15 gives 255", 4, 1, 3, {0xF0, 0x50}, {}, {{255, 0, 85}}},
      {"16-bit RGB keeps high bytes, stride 6", 16, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {{1, 3, 5}, {7, 9, 11}}},
      {"8-bit RGB key at most 10", 8, 3, 2, {5, 10, 0, 5, 11, 0}, {{0, 10}, {0, 10}, {0, 10}}, {{5, 10, 0, 0, 5, 11, 0, 255}}},
      {"4-bit key compares raw values", 4, 1, 2, {0x3A}, {{3, 9}}, {{51, 0, 170, 255}}},
      {"16-bit key compares 16-bit values", 16, 1, 2, {0x01, 0x00, 0x01, 0x05}, {{256, 260}}, {{1, 0, 1, 255}}},
      {"short data: missing row reads white", 8, 1, 2, {7, 8}, {}, {{7, 8}, {255, 255}}},
      {"empty data: all bits set", 1, 1, 4, {}, {}, {{255, 255, 255, 255}}},
  };
  for (const DecoderCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeImage image;
    image.Width = c.width;
    image.Bits = c.bits;
    image.Key = c.key;
    TPDFScanlineSourceRef source = TPDFCommonImageScanlineSource::CreateImageScanlineSource(c.data, image, c.components);
    EXPECT_EQ(source->HasAlpha(), !c.key.empty());
    // The loop reads on from one row to the next, also past the end of short data: {7, 8} fills
    // the first row of width 2, and the second pull still has to give a full row.
    for (const auto& expected : c.rows) EXPECT_EQ(NextRow(*source, c.width), expected);
  }
}

TEST(ImageRows, CommonSourceResetsToTheFirstRow) {
  FakeImage image;
  image.Width = 2;
  auto source = TPDFCommonImageScanlineSource::CreateImageScanlineSource({1, 2, 3, 4}, image, 1);
  EXPECT_EQ(NextRow(*source, 2), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(NextRow(*source, 2), (std::vector<uint8_t>{3, 4}));
  // The cast is to a reference, so a source without the reset interface throws std::bad_cast here
  // instead of giving a null pointer to call through.
  dynamic_cast<IPDFImageScanlineSourceResetter&>(*source).Reset();
  EXPECT_EQ(NextRow(*source, 2), (std::vector<uint8_t>{1, 2}));
}

TEST(ImageRows, DecoratorsInvertDecodeWidenAndLookUp) {
  struct Case {
    const char* name;
    // Wraps the given source in the decorator under test, with the row width and tables that this
    // case needs.
    std::function<TPDFScanlineSourceRef(TPDFScanlineSourceRef)> make;
    std::vector<uint8_t> in;
    // Bytes per pixel of the input, the alpha byte included: {7, 0, 9, 255} with 2 components is
    // two grey pixels with alpha 0 and 255.
    int32_t components;
    bool alpha;
    std::vector<uint8_t> out;
  };
  // Decode [0 3] triples a sample: 10 gives 30, and 200 gives 600, which must stop at 255; kept to
  // its low byte it would be 88.
  const std::vector<Case> cases = {
      {"inversion", [](auto s) { return std::make_shared<TPDFInvertedImageScanlineSource>(s); }, {0, 200}, 1, false, {255, 55}},
      {"Decode [1 0] inverts", [](auto s) { return std::make_shared<TPDFDecodeImageScanlineSource>(TDoubleRanges{{1, 0}}, s, 2); }, {0, 200}, 1, false, {255, 55}},
      {"Decode clamps, never wraps", [](auto s) { return std::make_shared<TPDFDecodeImageScanlineSource>(TDoubleRanges{{0, 3}}, s, 2); }, {10, 200}, 1, false, {30, 255}},
      {"Decode leaves alpha", [](auto s) { return std::make_shared<TPDFDecodeImageScanlineSource>(TDoubleRanges{{1, 0}}, s, 1); }, {10, 0}, 2, true, {245, 0}},
      {"grey to RGB keeps alpha", [](auto s) { return std::make_shared<TPDFGrayToRGBImageScanlineSource>(s, 2); }, {7, 0, 9, 255}, 2, true, {7, 7, 7, 0, 9, 9, 9, 255}},
      {"indexed 4-bit sample 5 reads entry 5", [](auto s) {
         std::vector<uint8_t> table(16 * 3);
         // Entry n holds the bytes 3n, 3n + 1, 3n + 2, so the output tells which entry was read.
         // The sample 5 arrives stretched as 5 * 17 = 85 and has to be brought back to 5, giving
         // 15, 16, 17.
         for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i);
         return std::make_shared<TPDFIndexedColorSpaceImageScanlineSource>(s, 3, table, 4, 1);
       }, {5 * 17}, 1, false, {15, 16, 17}},
      {"index beyond hival takes hival", [](auto s) {
         // Two entries of one byte make 1 the highest index. At 8 bits the sample is the index
         // itself, so 1 reads 20 and 200 is held to 1 and reads 20 too.
         return std::make_shared<TPDFIndexedColorSpaceImageScanlineSource>(s, 1, std::vector<uint8_t>{10, 20}, 8, 2);
       }, {1, 200}, 1, false, {20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = std::make_shared<RowsSource>(std::vector<std::vector<uint8_t>>{c.in}, c.components, c.alpha);
    TPDFScanlineSourceRef s = c.make(rows);
    // The buffer gets the expected size beforehand; the comparison covers its length as well as
    // its bytes.
    std::vector<uint8_t> out(c.out.size());
    s->GetNextScanline(out);
    EXPECT_EQ(out, c.out);
  }
}

TEST(ImageRows, CMYKCornersAndMixtures) {
  struct Case {
    uint8_t c, m, y, k, r, g, b;
  };
  // Solid inks do not map to pure screen colours: full cyan gives 0, 172, 239 where a plain 255 -
  // c would give 0, 255, 255, and full cyan, magenta and yellow without black give a dark grey,
  // not 0.
  const Case cases[] = {
      {0, 0, 0, 0, 255, 255, 255}, {0, 0, 0, 255, 0, 0, 0},     {255, 0, 0, 0, 0, 172, 239},
      {255, 255, 255, 0, 54, 54, 56}, {0, 0, 255, 0, 255, 241, 0}, {0, 255, 0, 0, 236, 0, 139},
  };
  for (const Case& c : cases) {
    uint8_t out[3];
    TPDFCMYKToRGBImageScanlineSource::ConvertCMYKToRGB(c.c, c.m, c.y, c.k, out);
    // The values are widened to int so that a failure prints them as numbers; a uint8_t sent to a
    // stream prints as a character.
    EXPECT_EQ((std::vector<int>{out[0], out[1], out[2]}), (std::vector<int>{c.r, c.g, c.b}))
        << int(c.c) << " " << int(c.m) << " " << int(c.y) << " " << int(c.k);
  }
}

TEST(ImageResampling, WeightsAndRounding) {
  int32_t window = 0;
  // Reducing 4 to 2: two pixels of weight 0.5 each.
  auto four = PDFSuperSamplingWeights(4, 2, window);
  // An assertion and not an expectation, because the next line indexes into this list.
  ASSERT_EQ(four[0].FPixelInfo.size(), 2u);
  // Weights are fixed-point with 4194304 (2 to the power 22) as one, so a half is 2097152.
  EXPECT_EQ(four[0].FPixelInfo[0].FFactor.FValue, 2097152);
  // Target pixel 1 covers source pixels 2 and 3, so its second entry names pixel 3.
  EXPECT_EQ(four[1].FPixelInfo[1].FIndex, 3);

  struct Case {
    const char* name;
    int32_t source, target;
    std::vector<uint8_t> in, out;
  };
  // By area, 3 to 2 gives each target 1.5 source pixels: (30 + 60 / 2) / 1.5 = 40 and (60 / 2 +
  // 90) / 1.5 = 80. Enlarging 2 to 4 samples at steps of 0.5, and position 1.5, past the last
  // pixel, takes the last value. Thirds have no exact fixed-point value, so the 3 to 1 case relies
  // on rounding to keep 255.
  const std::vector<Case> cases = {
      {"4 to 2 averages pairs", 4, 2, {0, 100, 200, 50}, {50, 125}},
      {"3 to 2 by area", 3, 2, {30, 60, 90}, {40, 80}},
      {"2 to 4: 0, 0.5, 1, 1.5", 2, 4, {0, 100}, {0, 50, 100, 100}},
      {"equal size passes", 3, 3, {1, 2, 3}, {1, 2, 3}},
      {"255 stays 255", 3, 1, {255, 255, 255}, {255}},
  };
  TPDFDefaultScanlineSourceFactory factory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Horizontal: one row of pixels.
    auto row = std::make_shared<RowsSource>(std::vector<std::vector<uint8_t>>{c.in}, 1);
    // The target size comes before the source size. With both heights 1 only the width changes;
    // the vertical run below swaps the roles and has to give the same numbers.
    auto h = factory.CreateInterpolator(row, c.target, 1, c.source, 1, true);
    EXPECT_EQ(NextRow(*h, c.target), c.out);
    // Vertical: one column; each source row is read once.
    std::vector<std::vector<uint8_t>> column;
    for (uint8_t v : c.in) column.push_back({v});
    auto col = std::make_shared<RowsSource>(column, 1);
    auto v = factory.CreateInterpolator(col, 1, c.target, 1, c.source, true);
    std::vector<uint8_t> got;
    for (int32_t y = 0; y < c.target; ++y) got.push_back(NextRow(*v, 1)[0]);
    EXPECT_EQ(got, c.out);
    // The count shows that rows needed for more than one target row are held and not read again: 2
    // to 4 makes four rows from two reads.
    EXPECT_EQ(col->Read, c.source);
  }
  // A fixed-point sum of 255.5 rounds to 256 and is clamped.
  EXPECT_EQ(PDFFixedSumToByte(int64_t(255.5 * 4194304)), 255);
  // Halves go up: 2.5 gives 3, where rounding to even would give 2.
  EXPECT_EQ(PDFFixedSumToByte(int64_t(2.5 * 4194304)), 3);
}

// 1-bit rows reduced from their packed bits give the bytes of the same
// reduction over unpacked samples, also where the data run out.
TEST(ImageResampling, PackedBitReductionsEqualUnpackedOnes) {
  // The same samples without the packed rows: every pixel unpacked.
  class TUnpacked : public IPDFImageScanlineSource {
   public:
    // The wrapper passes on rows but has a type of its own, so an interface of the inner source
    // beyond IPDFImageScanlineSource cannot be reached through it.
    explicit TUnpacked(TPDFScanlineSourceRef source) : FSource(std::move(source)) {}
    int32_t GetComponentCount() override { return FSource->GetComponentCount(); }
    bool HasAlpha() override { return false; }
    void GetNextScanline(TPDFScanline& result) override { FSource->GetNextScanline(result); }

   private:
    TPDFScanlineSourceRef FSource;
  };
  // The sizes reduce both ways, width alone (64x4 to 3x4) or height alone (333x40 to 333x9).
  struct Case {
    int32_t w, h, tw, th;
    size_t cut;  // bytes of data kept (all when larger)
  } cases[] = {{37, 5, 5, 2, 1000}, {1000, 3, 7, 1, 1000}, {333, 40, 333, 9, 1000}, {64, 4, 3, 4, 1000},
               {129, 17, 10, 3, 100}, {9, 9, 1, 1, 0}, {34862, 6, 2, 2, 1 << 30}};
  TPDFDefaultScanlineSourceFactory factory;
  // The seed is fixed and runs on through the cases, so a failing case gets the same bytes at the
  // next run.
  uint32_t seed = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.tw) + "x" +
                 std::to_string(c.th));
    FakeImage image;
    image.Width = c.w;
    image.Height = c.h;
    image.Bits = 1;
    std::vector<uint8_t> data(size_t((c.w + 7) / 8) * size_t(c.h));
    // The byte is taken from bits 16 to 23 because the low bits of such a generator repeat after
    // few steps.
    for (uint8_t& b : data) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    // The cut may fall inside a row: 129x17 has rows of 17 bytes, so 100 bytes end 15 bytes into
    // the sixth row. With a cut of 0 both paths start without data.
    data.resize(std::min(data.size(), c.cut));
    auto packed = factory.CreateInterpolator(TPDFCommonImageScanlineSource::CreateImageScanlineSource(data, image, 1),
                                             c.tw, c.th, c.w, c.h, true);
    auto unpacked = factory.CreateInterpolator(
        std::make_shared<TUnpacked>(TPDFCommonImageScanlineSource::CreateImageScanlineSource(data, image, 1)), c.tw,
        c.th, c.w, c.h, true);
    for (int32_t y = 0; y < c.th; ++y) EXPECT_EQ(NextRow(*packed, c.tw), NextRow(*unpacked, c.tw)) << y;
  }
}

// The horizontal reduction gives, for every width ratio and component count,
// the bytes of the weights' sums: with windows of 2 to 4 pixels gathered tap
// by tap (pixels of 1, 3 and 4 components copied their own ways) and with
// wider windows.
TEST(ImageResampling, HorizontalReductionsAreTheWeightedSums) {
  // The ratio sets how many source pixels a target touches. By area, target 1 of 7 to 4 spans 1.75
  // to 3.5 and touches pixels 1, 2 and 3, while target 1 of 100 to 26 spans about 3.85 to 7.69 and
  // touches five.
  struct Case {
    int32_t source, target, components;
  } cases[] = {{1240, 794, 3}, {1240, 794, 1}, {2480, 1588, 4}, {7, 4, 3}, {5, 3, 1},
               {9, 8, 1},      {13, 4, 3},     {100, 26, 3},    {9, 5, 2},  {3, 2, 4}};
  uint32_t seed = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.target) + ", " +
                 std::to_string(c.components) + " components");
    const size_t n = size_t(c.components);
    std::vector<std::vector<uint8_t>> rows(3, std::vector<uint8_t>(size_t(c.source) * n));
    for (auto& row : rows)
      for (uint8_t& b : row) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    rows[1].assign(rows[1].size(), 255);  // all at the top: sums round to 255, never past it
    int32_t window = 0;
    // The expected sums use the same weights as the reduction, so this test checks how they are
    // applied; their values are checked in WeightsAndRounding.
    const TPDFSourceImageScanlineInfoArray weights = PDFSuperSamplingWeights(c.source, c.target, window);
    auto source = std::make_shared<RowsSource>(rows, c.components);
    // Built directly and not through the factory, so the horizontal reduction is the code that
    // runs. The one object then takes the three rows in order.
    TPDFSuperSamplingHorizontalInterpolator reduction(source, c.source, c.target);
    for (const auto& row : rows) {
      std::vector<uint8_t> expected;
      for (const TPDFSourceImageScanlineInfo& target : weights)
        for (size_t k = 0; k < n; ++k) {
          int64_t sum = 0;
          // FIndex counts pixels, so component k of that pixel lies at byte FIndex * n + k.
          for (const TPDFSourceImagePixelInfo& info : target.FPixelInfo)
            sum += int64_t(row[size_t(info.FIndex) * n + k]) * info.FFactor.FValue;
          expected.push_back(PDFFixedSumToByte(sum));
        }
      EXPECT_EQ(NextRow(reduction, c.target), expected);
    }
  }
}

// A source that writes its rows into the producer's memory gives the rows
// that reading them one by one gives: RGB and BGR, 1, 3 and 4 components,
// rows at a stride.
TEST(ImageProducers, RowsWrittenInPlaceEqualRowsCopied) {
  class TWritingRows : public RowsSource, public IPDFImageRowWriter {
   public:
    using RowsSource::RowsSource;
    // Puts row y at first + y * stride and moves the same Read counter on. Bytes between the end
    // of a row and the next stride are left as they were.
    void WriteNextScanlines(uint8_t* first, size_t stride, int32_t count) override {
      for (int32_t y = 0; y < count; ++y) {
        const std::vector<uint8_t>& row = Rows.at(size_t(Read++));
        std::copy(row.begin(), row.end(), first + size_t(y) * stride);
      }
    }
  };
  for (int32_t n : {1, 3, 4})
    for (bool bgr : {false, true}) {
      SCOPED_TRACE(std::to_string(n) + (bgr ? " BGR" : " RGB"));
      // The row length is rounded up to 4 bytes and 4 more are added, so there is padding for each
      // n: 15 bytes at n = 3 give a stride of 20.
      const int32_t width = 5, height = 21, stride = (width * n + 3) / 4 * 4 + 4;
      std::vector<std::vector<uint8_t>> rows(size_t(height), std::vector<uint8_t>(size_t(width * n)));
      for (size_t y = 0; y < rows.size(); ++y)
        for (size_t i = 0; i < rows[y].size(); ++i) rows[y][i] = uint8_t(y * 31 + i * 7);
      auto make = [&](TPDFScanlineSourceRef s) -> std::shared_ptr<TPDFRGBImageDataSource> {
        if (bgr) return std::make_shared<TPDFBGRImageDataSource>(s, n, stride, width);
        return std::make_shared<TPDFRGBImageDataSource>(s, n, stride, width);
      };
      auto copied = make(std::make_shared<RowsSource>(rows, n));
      auto written = make(std::make_shared<TWritingRows>(rows, n));
      // Both buffers start as zeros, so padding that neither path writes compares equal.
      std::vector<uint8_t> a(size_t(stride) * size_t(height), 0), b = a;
      copied->FillBuffer(a, height);
      written->FillBuffer(b, height);
      EXPECT_EQ(a, b);
      // Equal buffers alone would not show that the order was swapped, so the first byte out must
      // be the third byte of the source pixel.
      if (bgr && n == 3) {
        EXPECT_EQ(b[0], rows[0][2]);
      }
    }
}

TEST(ImageProducers, LayoutStrideMatteAndBands) {
  // BGR order, a fourth byte kept last.
  {
    auto rows = std::make_shared<RowsSource>(std::vector<std::vector<uint8_t>>{{10, 20, 30}}, 3);
    TPDFBGRImageDataSource bgr(rows, 3, 4, 1);
    // The fourth byte starts as 0 and stays 0, as a source of 3 components has nothing to put
    // there.
    std::vector<uint8_t> out(4, 0);
    bgr.FillBuffer(out, 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{30, 20, 10, 0}));
    auto rows4 = std::make_shared<RowsSource>(std::vector<std::vector<uint8_t>>{{10, 20, 30, 40}}, 4);
    TPDFBGRImageDataSource bgr4(rows4, 4, 4, 1);
    bgr4.FillBuffer(out, 1);
    EXPECT_EQ(out, (std::vector<uint8_t>{30, 20, 10, 40}));
  }
  // Matte: alpha 0 gives white; matte 0, alpha 128, stored 64 gives 127.
  EXPECT_EQ(TPDFTransparentMatteImageDataSource::Unpremultiply(64, 0, 0.0), 255);
  // With matte 0 the stored value is scaled by 255 / alpha: 64 * 255 / 128 = 127.5, and the
  // fraction is dropped.
  EXPECT_EQ(TPDFTransparentMatteImageDataSource::Unpremultiply(64, 128, 0.0), 127);
  // A band asked twice is read once.
  {
    auto colour = std::make_shared<RowsSource>(std::vector<std::vector<uint8_t>>{{1, 2, 3}, {4, 5, 6}}, 3);
    auto mask = std::make_shared<RowsSource>(std::vector<std::vector<uint8_t>>{{9}, {8}}, 1);
    TPDFTransparentImageDataSource producer(colour, 1, mask);
    std::vector<uint8_t> band(4);
    producer.FillSection(band, 1, 0);
    EXPECT_EQ(band, (std::vector<uint8_t>{3, 2, 1, 9}));
    // The sources read forwards, so a repeat that read again would give the second row, 6, 5, 4,
    // 8. The producer has to answer from the band it holds.
    producer.FillSection(band, 1, 0);
    EXPECT_EQ(band, (std::vector<uint8_t>{3, 2, 1, 9}));
    EXPECT_EQ(colour->Read, 1);
    producer.FillSection(band, 1, 1);
    EXPECT_EQ(band, (std::vector<uint8_t>{6, 5, 4, 8}));
  }
}

}  // namespace

// JPEG rows read in bands: whichever way a caller takes them (row by row,
// all at once into its own memory at a stride, or in runs of odd lengths),
// they are djpeg's rows, at full size and reduced, for odd heights and cut
// data; and the reduction a wanted size asks for.

#include <gtest/gtest.h>

#include <cstring>

#include "pdf/image/dct_decoder.h"
#include "tests/support/test_support.h"

using namespace pdf;

namespace {

// A picture with edges and gradients in every channel, as binary PPM.
std::string Picture(int w, int h) {
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      ppm.push_back(char((x * 255) / std::max(w - 1, 1)));
      ppm.push_back(char(((x ^ y) * 37) & 255));
      ppm.push_back(char((y * 255) / std::max(h - 1, 1)));
    }
  return ppm;
}

// djpeg's rows of a JPEG file (header checked, not parsed).
std::vector<uint8_t> DjpegRows(const std::filesystem::path& jpg, const QStringList& options, int w, int h,
                               int depth) {
  QStringList args = options;
  args << "-pnm" << QString::fromStdString(jpg.string());
  const orvotest::ProcessResult r = orvotest::Run("djpeg", args);
  const std::string header =
      std::string(depth == 1 ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  if (r.out.compare(0, header.size(), header) != 0) {
    ADD_FAILURE() << "djpeg: " << r.err;
    return {};
  }
  return std::vector<uint8_t>(r.out.begin() + std::ptrdiff_t(header.size()), r.out.end());
}

// The ways to take the rows; each answers all rows one after the other.
enum class TReading { rOneByOne, rAllAtStride, rOddRuns };

std::vector<uint8_t> ReadRows(const std::vector<uint8_t>& jpeg, int w, int h, int components, int scale,
                              TReading reading, TSize& size) {
  TPDFScanlineSourceRef source = TPDFDCTDecoder::CreateScanlineSource(jpeg, w, h, components, scale);
  size = PDFDCTSourceSize(source);
  const size_t row = size_t(size.Width) * size_t(source->GetComponentCount());
  std::vector<uint8_t> rows(row * size_t(size.Height));
  auto& writer = dynamic_cast<IPDFImageRowWriter&>(*source);
  switch (reading) {
    case TReading::rOneByOne: {
      TPDFScanline line(row);
      for (int y = 0; y < size.Height; ++y) {
        source->GetNextScanline(line);
        std::memcpy(rows.data() + size_t(y) * row, line.data(), row);
      }
      break;
    }
    case TReading::rAllAtStride: {
      // Rows apart by more than their length: the gaps stay untouched.
      const size_t stride = row + 5;
      std::vector<uint8_t> memory(stride * size_t(size.Height), 0xA5);
      writer.WriteNextScanlines(memory.data(), stride, size.Height);
      for (int y = 0; y < size.Height; ++y) {
        std::memcpy(rows.data() + size_t(y) * row, memory.data() + size_t(y) * stride, row);
        for (size_t gap = row; gap < stride; ++gap) EXPECT_EQ(memory[size_t(y) * stride + gap], 0xA5) << y;
      }
      break;
    }
    case TReading::rOddRuns: {
      // One row, then runs of 3, 7, 1 and 17 rows, over and over.
      TPDFScanline line(row);
      const int runs[] = {3, 7, 1, 17};
      int y = 0, k = 0;
      if (size.Height > 0) {
        source->GetNextScanline(line);
        std::memcpy(rows.data(), line.data(), row);
        y = 1;
      }
      for (; y < size.Height; ++k) {
        const int count = std::min(runs[k % 4], size.Height - y);
        writer.WriteNextScanlines(rows.data() + size_t(y) * row, row, count);
        y += count;
      }
      break;
    }
  }
  return rows;
}

TEST(ImageDCTBands, EveryWayOfReadingGivesDjpegsRows) {
  ORVO_REQUIRE_TOOL("cjpeg");
  ORVO_REQUIRE_TOOL("djpeg");
  orvotest::TempDir dir;
  struct Case {
    const char* name;
    int w, h;
    QStringList cjpeg;
    int components;  // of the rows asked for
    int scale;
    double kept;  // part of the data kept (1: all)
  };
  const std::vector<Case> cases = {
      {"colour 4:2:0, 1 row", 37, 1, {}, 3, 1, 1},
      {"colour 4:2:0, odd height", 83, 47, {}, 3, 1, 1},
      {"colour 4:4:4, odd height", 61, 33, {"-sample", "1x1"}, 3, 1, 1},
      {"grey, odd height", 83, 51, {"-grayscale"}, 1, 1, 1},
      {"colour read as grey", 45, 29, {}, 1, 1, 1},
      {"grey read as RGB", 45, 29, {"-grayscale"}, 3, 1, 1},
      {"progressive", 83, 47, {"-progressive"}, 3, 1, 1},
      {"restart intervals", 83, 47, {"-restart", "1"}, 3, 1, 1},
      {"reduced by 2", 83, 47, {}, 3, 2, 1},
      {"grey reduced by 4", 99, 61, {"-grayscale"}, 1, 4, 1},
      {"reduced by 8", 83, 47, {}, 3, 8, 1},
      {"cut in the middle", 83, 97, {}, 3, 1, 0.5},
      {"grey cut early, reduced by 2", 83, 97, {"-grayscale"}, 1, 2, 0.3},
      {"progressive cut", 83, 97, {"-progressive"}, 3, 1, 0.6},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ppm = dir / "in.ppm";
    const auto jpg = dir / ("c" + std::to_string(index++) + ".jpg");
    orvotest::WriteFileBytes(ppm, Picture(c.w, c.h));
    QStringList args = c.cjpeg;
    args << "-outfile" << QString::fromStdString(jpg.string()) << QString::fromStdString(ppm.string());
    ASSERT_EQ(orvotest::Run("cjpeg", args).exitCode, 0);
    std::vector<uint8_t> jpeg = orvotest::ReadFileBytes(jpg);
    jpeg.resize(size_t(double(jpeg.size()) * c.kept));
    orvotest::WriteFileBytes(jpg, jpeg);

    const int w = (c.w + c.scale - 1) / c.scale, h = (c.h + c.scale - 1) / c.scale;
    QStringList options;
    if (c.scale > 1) options << "-scale" << QString("1/%1").arg(c.scale);
    if (c.components == 1) options << "-grayscale";
    if (c.components == 3) options << "-rgb";
    const std::vector<uint8_t> expected = DjpegRows(jpg, options, w, h, c.components);
    ASSERT_EQ(expected.size(), size_t(w) * size_t(h) * size_t(c.components));
    for (TReading reading : {TReading::rOneByOne, TReading::rAllAtStride, TReading::rOddRuns}) {
      SCOPED_TRACE(int(reading));
      TSize size;
      const std::vector<uint8_t> rows = ReadRows(jpeg, c.w, c.h, c.components, c.scale, reading, size);
      EXPECT_EQ(size.Width, w);
      EXPECT_EQ(size.Height, h);
      EXPECT_TRUE(rows == expected);
    }
  }
}

TEST(ImageDCTBands, ReductionFromTheWantedSize) {
  struct Case {
    int w, h, targetW, targetH, scale;
  };
  const Case cases[] = {
      {2480, 3508, 794, 1123, 2},  // an A4 scan at 300 dpi shown at 96 dpi
      {2480, 3508, 620, 877, 4},   // a quarter exactly
      {2480, 3508, 621, 877, 2},   // a pixel more than a quarter
      {2480, 3508, 310, 439, 8},   // 3508 / 8 rounds up to 439
      {2480, 3508, 310, 440, 4},
      {2480, 3508, 2480, 3508, 1},
      {2480, 3508, 1241, 1754, 1},
      {83, 47, 42, 24, 2},
      {11, 11, 1, 1, 8},
      {2480, 3508, 0, 0, 1},  // no wanted size
  };
  for (const Case& c : cases)
    EXPECT_EQ(TPDFDCTDecoder::ChooseScale(c.w, c.h, c.targetW, c.targetH), c.scale)
        << c.w << "x" << c.h << " to " << c.targetW << "x" << c.targetH;
}

}  // namespace

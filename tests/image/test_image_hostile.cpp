// Hostile JPEG data: forged frames, truncated data, broken Huffman tables and
// mutated streams end with rows or with "Invalid image format", never with a
// crash, and within the limits record's bounds.

#include <gtest/gtest.h>

#include <random>

#include "pdf/image/dct_decoder.h"
#include "tests/support/test_support.h"

using namespace pdf;

namespace {

// Start of image, one frame header (marker, size, components) and nothing else.
std::vector<uint8_t> Frame(uint8_t marker, int w, int h, int components) {
  std::vector<uint8_t> d = {0xFF, 0xD8, 0xFF, marker, 0, uint8_t(8 + 3 * components), 8, uint8_t(h >> 8),
                            uint8_t(h), uint8_t(w >> 8), uint8_t(w), uint8_t(components)};
  for (int c = 0; c < components; ++c) d.insert(d.end(), {uint8_t(c + 1), 0x11, 0});
  d.insert(d.end(), {0xFF, 0xD9});
  return d;
}

// Reads every row; answers false when the decoder refuses the data.
bool DecodeRows(const std::vector<uint8_t>& data, int w, int h, int components) {
  try {
    TPDFScanlineSourceRef source = TPDFDCTDecoder::CreateScanlineSource(data, w, h, components);
    TPDFScanline row(size_t(w) * size_t(source->GetComponentCount()));
    for (int y = 0; y < h; ++y) source->GetNextScanline(row);
    return true;
  } catch (const EInvalidGraphic&) {
    return false;
  }
}

std::vector<uint8_t> ValidJpeg(const orvotest::TempDir& dir, const QStringList& options) {
  std::string ppm = "P6\n64 48\n255\n";
  for (int i = 0; i < 64 * 48 * 3; ++i) ppm.push_back(char((i * 7) & 255));
  orvotest::WriteFileBytes(dir / "in.ppm", ppm);
  QStringList args = options;
  args << "-outfile" << QString::fromStdString((dir / "out.jpg").string())
       << QString::fromStdString((dir / "in.ppm").string());
  EXPECT_EQ(orvotest::Run("cjpeg", args).exitCode, 0);
  return orvotest::ReadFileBytes(dir / "out.jpg");
}

TEST(ImageHostile, ForgedFramesAreRefusedBeforeAllocation) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    int w, h;
  };
  const std::vector<Case> cases = {
      {"65535 x 65535 progressive, dictionary alike", Frame(0xC2, 65535, 65535, 3), 65535, 65535},
      {"65535 x 65535 progressive, small dictionary", Frame(0xC2, 65535, 65535, 3), 100, 100},
      {"frame without scans", Frame(0xC0, 16, 16, 1), 16, 16},
      {"no marker at all", {0x00, 0x01, 0x02}, 4, 4},
      {"empty", {}, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TPDFScanlineSourceRef source = TPDFDCTDecoder::CreateScanlineSource(c.data, c.w, c.h, 3);
      // Accepted data must still deliver rows without reading past anything.
      TPDFScanline row(size_t(c.w) * 3);
      source->GetNextScanline(row);
      EXPECT_LE(int64_t(c.w) * c.h, 256);
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "Invalid image format");
    }
  }
}

TEST(ImageHostile, FrameHeightRepair) {
  // A marker that does not start with 0xFF.
  EXPECT_THROW(TPDFDCTDecoder::UpdateFrameHeight({0xFF, 0xD8, 0x12, 0x34}, 10), EPDFException);
  // No frame: nothing to repair.
  EXPECT_TRUE(TPDFDCTDecoder::UpdateFrameHeight({0xFF, 0xD8, 0xFF, 0xD9}, 10).empty());
  const std::vector<uint8_t> patched = TPDFDCTDecoder::UpdateFrameHeight(Frame(0xC0, 5, 0, 1), 3300);
  ASSERT_GE(patched.size(), 9u);
  EXPECT_EQ(patched[7], 3300 >> 8);
  EXPECT_EQ(patched[8], 3300 & 255);
  // A length running past the end stops the walk.
  EXPECT_TRUE(TPDFDCTDecoder::UpdateFrameHeight({0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xFF}, 10).empty());
  // Cut and padded streams end the walk: a marker without its byte, fill
  // bytes up to the end, a length cut off or below its own two bytes.
  const std::vector<uint8_t> app0 = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0,
                                     1,    1,    0,    0,    1,    0,    1,   0,   0};
  std::vector<uint8_t> app0ThenFill = app0;
  app0ThenFill.push_back(0xFF);
  for (const std::vector<uint8_t>& data :
       {std::vector<uint8_t>{0xFF, 0xD8, 0xFF}, std::vector<uint8_t>{0xFF}, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xFF},
        std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF}, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00},
        std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x00, 0xFF, 0xD9}, app0, app0ThenFill})
    EXPECT_TRUE(TPDFDCTDecoder::UpdateFrameHeight(data, 10).empty()) << data.size();
  // Such streams refuse to decode (the repair finds no frame), they do not hang.
  for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{0xFF, 0xD8, 0xFF}, app0ThenFill})
    EXPECT_FALSE(DecodeRows(data, 8, 8, 3));
}

TEST(ImageHostile, TruncatedBrokenAndMutatedStreams) {
  ORVO_REQUIRE_TOOL("cjpeg");
  orvotest::TempDir dir;
  for (const QStringList& options : {QStringList{}, QStringList{"-progressive"}, QStringList{"-arithmetic"}}) {
    SCOPED_TRACE(options.join(" ").toStdString());
    const std::vector<uint8_t> jpeg = ValidJpeg(dir, options);
    ASSERT_TRUE(DecodeRows(jpeg, 64, 48, 3));
    // Truncated at several points.
    for (size_t cut : {jpeg.size() / 2, jpeg.size() / 5, size_t(200), size_t(20)})
      DecodeRows(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(std::min(cut, jpeg.size()))), 64,
                 48, 3);
    // Huffman tables filled with nonsense.
    std::vector<uint8_t> broken = jpeg;
    for (size_t i = 0; i + 4 < broken.size(); ++i)
      if (broken[i] == 0xFF && broken[i + 1] == 0xC4)
        for (size_t k = i + 5; k < std::min(broken.size(), i + 40); ++k) broken[k] = 0xFF;
    DecodeRows(broken, 64, 48, 3);
    // Random mutations.
    std::mt19937 rng(7);
    for (int round = 0; round < 150; ++round) {
      std::vector<uint8_t> m = jpeg;
      for (int k = 0; k < 4; ++k) m[rng() % m.size()] = uint8_t(rng());
      DecodeRows(m, 64, 48, int(rng() % 4) + 1);
    }
  }
}

}  // namespace

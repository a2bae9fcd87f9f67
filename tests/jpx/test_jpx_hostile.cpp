// Hostile JPEG 2000 streams: each ends with "Invalid format" or some
// samples, never a crash, within a bound of time and memory.

#include <gtest/gtest.h>

#include <chrono>

#include "pdf/image/jpx_image.h"
#include "pdf/image/jpx_scanline_source.h"
#include "tests/jpx/jpx_test_files.h"
#include "tests/support/test_support.h"

namespace {

using jpxtest::U16;
using jpxtest::U32;

// The defaults describe a small image with a single tile. A test changes just the fields it is
// about, so a refusal can be traced to them.
struct TSiz {
  uint32_t W = 64, H = 64, X0 = 0, Y0 = 0, TW = 64, TH = 64, TX0 = 0, TY0 = 0, Components = 1;
  uint32_t Depth = 7, XR = 1, YR = 1;
};

// The length always agrees with the component count, so these streams are refused for their values
// and not for a broken segment. The start marker is not included; callers put it in front.
std::string Siz(const TSiz& s) {
  std::string out = "\xFF\x51" + U16(38 + 3 * s.Components) + U16(0) + U32(s.W) + U32(s.H) + U32(s.X0) + U32(s.Y0) +
                    U32(s.TW) + U32(s.TH) + U32(s.TX0) + U32(s.TY0) + U16(s.Components);
  for (uint32_t c = 0; c < s.Components; ++c) out += std::string{char(s.Depth), char(s.XR), char(s.YR)};
  return out;
}

// COD with the given levels, code-block exponent byte and style, layers and precinct byte.
std::string Cod(uint32_t levels, uint32_t xcb, uint32_t ycb, uint32_t style = 0, uint32_t layers = 1,
                int32_t precinct = -1) {
  // A `precinct` of -1 leaves the precinct sizes out. Otherwise a flag is set and the same byte is
  // repeated for each of the levels + 1 resolutions, so with 5 levels the length grows from 12 to
  // 18.
  std::string out = "\xFF\x52" + U16(12 + (precinct >= 0 ? levels + 1 : 0)) +
                    std::string(1, char(precinct >= 0 ? 1 : 0)) + std::string(1, '\0') + U16(layers) +
                    std::string(1, '\0') + std::string{char(levels), char(xcb), char(ycb), char(style), '\x01'};
  if (precinct >= 0) out += std::string(levels + 1, char(precinct));
  return out;
}

// Writes one exponent byte per sub-band, so `levels` has to equal the count given to Cod; a
// mismatch would add a second fault to the stream.
std::string Qcd(uint32_t levels) {
  std::string out = "\xFF\x5C" + U16(3 + 3 * levels + 1) + std::string(1, '\x40');
  for (uint32_t i = 0; i < 3 * levels + 1; ++i) out += std::string(1, char(9 << 3));
  return out;
}

std::string TilePart(uint32_t tile, const std::string& data, uint32_t psot = 0xFFFFFFFF) {
  // The default value means "compute the true length", 14 header bytes plus the data. Any other
  // value is written as it is, which lets a test claim a length of 0 or one far beyond the data.
  return "\xFF\x90" + U16(10) + U16(tile) + U32(psot == 0xFFFFFFFF ? uint32_t(14 + data.size()) : psot) +
         std::string(2, '\0') + "\xFF\x93" + data;
}

// Decodes fully (all tiles, then rows); true when the stream was refused.
bool DecodeAll(const std::string& data) {
  // Only EJPXException counts as a refusal. Any other exception leaves the function and fails the
  // test, which is how an unexpected error shows up.
  try {
    std::shared_ptr<const pdf::TJPXImage> image =
        pdf::TJPXImage::DecodeImage(std::vector<uint8_t>(data.begin(), data.end()));
    pdf::TPDFJPXImageScanlineSource rows(image, false, 1);
    // The source was asked for one component, so a row needs one byte per pixel even when the
    // stream has three components.
    pdf::TPDFScanline line(size_t(image->Width()));
    for (int32_t y = 0; y < image->Height(); ++y) rows.GetNextScanline(line);
    return false;
  } catch (const pdf::EJPXException&) {
    return true;
  }
}

// Equal seeds give equal bytes, so a failing stream can be produced again.
std::string Noise(size_t n, uint32_t seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s.push_back(char(seed >> 16));
  }
  return s;
}

TEST(JPXHostile, StreamsEndWithinBounds) {
  struct TRow {
    const char* Name;
    std::string Data;
    int32_t Refused;  // 1 refused, 0 decoded, -1 either
  };
  // The QCD follows the level count of the COD (its ninth byte after the marker).
  auto stream = [](const TSiz& s, const std::string& cod, const std::string& rest) {
    // Offset 9 in the COD string is the level count: it comes after marker (2), length (2), style
    // (1), progression (1), layers (2) and component transform (1). The cast keeps a large count
    // from turning negative.
    return "\xFF\x4F" + Siz(s) + cod + Qcd(uint8_t(cod[9])) + rest + "\xFF\xD9";
  };
  TSiz huge;
  // One tile of 2^30 by 2^30, far too much to allocate, declared by a stream of a few dozen bytes.
  huge.W = huge.H = 0x40000000u;
  huge.TW = huge.TH = 0x40000000u;
  TSiz onePixelTiles;
  // 20000 by 20000 one-pixel tiles make 400 million tiles, so even a small record per tile would
  // be too much.
  onePixelTiles.W = onePixelTiles.H = 20000;
  onePixelTiles.TW = onePixelTiles.TH = 1;
  TSiz manySamples;
  // 60000 * 60000 * 3 is 10.8 billion samples, which also overflows a 32-bit count.
  manySamples.W = manySamples.H = 60000;
  manySamples.TW = manySamples.TH = 60000;
  manySamples.Components = 3;
  TSiz tinyBlocks;
  // With 2 by 2 precincts the full resolution alone has 4000 * 4000 = 16 million of them, although
  // the image size by itself is moderate.
  tinyBlocks.W = tinyBlocks.H = 8000;
  tinyBlocks.TW = tinyBlocks.TH = 8000;
  TSiz deep;
  deep.Depth = 37;
  TSiz badOffsets;
  // The left edge at 100 lies beyond the right edge at 64, so the width would come out negative.
  badOffsets.X0 = 100;
  TSiz zeroSeparation;
  // Component sizes are found by dividing by this value, so zero has to be caught first.
  zeroSeparation.XR = 0;
  TSiz oddTiles;
  // 300 / 7 rounds up to 43 tiles in each direction, which is where the 43 * 43 tile-parts below
  // come from.
  oddTiles.W = oddTiles.H = 300;
  oddTiles.TW = oddTiles.TH = 7;
  // Rows marked 1 break a definite rule or limit. Rows marked -1 have plausible headers and
  // damaged or random contents, where refusing and returning samples are both fine. The length 203
  // of the packed headers is 2 for itself, 1 for the index, 4 for the inner length and 196 bytes
  // of noise.
  const std::vector<TRow> rows = {
      {"huge grid", stream(huge, Cod(1, 4, 4), TilePart(0, "")), 1},
      {"one-pixel tiles on a large image", stream(onePixelTiles, Cod(1, 4, 4), TilePart(0, "")), 1},
      {"samples beyond the limit", stream(manySamples, Cod(1, 4, 4), TilePart(0, "")), 1},
      {"4x4 code-blocks on 2x2 precincts of a large tile",
       stream(tinyBlocks, Cod(5, 0, 0, 0, 1, 0x11), TilePart(0, Noise(100, 1))), 1},
      {"code-block exponents beyond T.800", stream(TSiz{}, Cod(1, 9, 9), TilePart(0, "")), 1},
      {"37-bit samples", stream(deep, Cod(1, 4, 4), TilePart(0, "")), 1},
      {"image offset past the end", stream(badOffsets, Cod(1, 4, 4), TilePart(0, "")), 1},
      {"zero sub-sampling", stream(zeroSeparation, Cod(1, 4, 4), TilePart(0, "")), 1},
      {"tile index beyond the tiles", stream(TSiz{}, Cod(1, 4, 4), TilePart(5, "")), 1},
      {"tile-part longer than the data", stream(TSiz{}, Cod(1, 4, 4), TilePart(0, Noise(50, 2), 100000)), -1},
      {"truncated tile-part", stream(TSiz{}, Cod(1, 4, 4), TilePart(0, Noise(50, 3)).substr(0, 20)), -1},
      {"tile-part of length 0 runs to the end", stream(TSiz{}, Cod(1, 4, 4), TilePart(0, Noise(300, 4), 0)), -1},
      {"noise as packets", stream(TSiz{}, Cod(5, 4, 4), TilePart(0, Noise(4000, 5))), -1},
      {"noise with every style", stream(TSiz{}, Cod(5, 0, 0, 0x3F), TilePart(0, Noise(4000, 6))), -1},
      {"65535 layers of noise", stream(TSiz{}, Cod(3, 4, 4, 0, 65535), TilePart(0, Noise(20000, 7))), -1},
      {"many small tiles of noise",
       stream(oddTiles, Cod(2, 4, 4), [] {
         std::string parts;
         for (uint32_t t = 0; t < 43 * 43; ++t) parts += TilePart(t, Noise(30, t));
         return parts;
       }()), -1},
      {"packed headers of noise",
       "\xFF\x4F" + Siz(TSiz{}) + Cod(3, 4, 4) + Qcd(3) + "\xFF\x60" + U16(203) + std::string(1, '\0') +
           U32(196) + Noise(196, 8) + TilePart(0, Noise(500, 9)) + "\xFF\xD9", -1},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const auto start = std::chrono::steady_clock::now();
    const bool refused = DecodeAll(row.Data);
    if (row.Refused >= 0) {
      EXPECT_EQ(refused, row.Refused == 1);
    }
    // The time is compared once decoding has returned, so the bound covers each stream separately
    // and does not interrupt one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  }
}

// Every prefix and many byte flips of a real code stream.
TEST(JPXHostile, CutAndDamagedStreams) {
  ORVO_REQUIRE_TOOL("opj_compress");
  orvotest::TempDir dir;
  const jpxtest::TImage image = jpxtest::MakeImage(70, 50, 3, 8, false);
  std::string extension;
  orvotest::WriteFileBytes(dir / "in.ppm", jpxtest::Encode(image, extension));
  // Two encoder setups reach different code: the first uses layers, all code-block style bits and
  // packet markers, the second the 9/7 wavelet on small tiles. The string is split at blanks, so
  // no option value may contain one.
  for (const char* options : {"-r 10,1 -M 63 -SOP -EPH", "-I -t 32,32 -p PCRL"}) {
    QStringList args = {"-i", QString::fromStdString((dir / "in.ppm").string()), "-o",
                        QString::fromStdString((dir / "out.j2k").string())};
    args << QString(options).split(' ');
    ASSERT_EQ(orvotest::Run("opj_compress", args).exitCode, 0);
    const auto bytes = orvotest::ReadFileBytes(dir / "out.j2k");
    const std::string good(bytes.begin(), bytes.end());
    // The undamaged stream must decode, or the damaged copies would only exercise an early
    // refusal.
    EXPECT_FALSE(DecodeAll(good));
    // Cuts at lengths 0, 7, 14 and so on. The outcome is ignored here and below; a crash or a
    // foreign exception is what would fail the test.
    for (size_t n = 0; n < good.size(); n += 7) DecodeAll(good.substr(0, n));
    uint32_t seed = 11;
    // Each round starts from the good stream again, so damage does not pile up beyond three bytes.
    // The seed is fixed, so the same bytes are hit in each run on the same stream.
    for (int32_t i = 0; i < 300; ++i) {
      std::string bad = good;
      for (int32_t k = 0; k < 3; ++k) {
        seed = seed * 1103515245u + 12345u;
        // Position and value come from different bits of one number. The new byte may equal the
        // old one, so up to three bytes change.
        bad[(seed >> 8) % bad.size()] = char(seed >> 20);
      }
      DecodeAll(bad);
    }
  }
}

}  // namespace

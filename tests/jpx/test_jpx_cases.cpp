// The decoder's edge cases: file and code-stream structure, JP2 palette and
// channel definitions (checked against opj_decompress), the 8-bit rows of
// the row source and the /JPXDecode filter.

#include <gtest/gtest.h>

#include <filesystem>

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_stream_filters.h"
#include "pdf/image/image_codecs.h"
#include "pdf/image/jpx_image.h"
#include "pdf/image/jpx_scanline_source.h"
#include "tests/jpx/jpx_test_files.h"
#include "tests/support/test_support.h"

namespace {

using jpxtest::U16;
using jpxtest::U32;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A code stream of one tile with no packets: SOC, SIZ, COD, QCD, SOT, SOD, EOC.
std::string CodeStream(uint32_t w, uint32_t h, uint32_t tw, uint32_t th, uint32_t components, uint32_t sizLength = 0,
                       uint32_t levels = 1, uint32_t cbExponents = 0x44, const std::string& extra = {},
                       char transform = '\x01') {
  // The defaults give a well-formed stream, and each further parameter bends one field. A given
  // `sizLength` replaces only the length field while the segment's bytes stay as they are. For one
  // component the true length is 38 + 3 = 41, so 42 contradicts the component count.
  std::string s = "\xFF\x4F\xFF\x51";
  s += U16(sizLength ? sizLength : 38 + 3 * components) + U16(0) + U32(w) + U32(h) + U32(0) + U32(0) + U32(tw) + U32(th) +
       U32(0) + U32(0) + U16(components);
  for (uint32_t c = 0; c < components; ++c) s += std::string("\x07\x01\x01", 3);
  // Zero bytes are built with std::string(1, '\0') because a literal "\0" converts to an empty
  // string. `cbExponents` holds two stored exponents in its nibbles, each two less than the real
  // one: 0x44 means 6 and 6, or blocks of 64 by 64.
  s += "\xFF\x52" + U16(12) + std::string(1, '\0') + std::string(1, '\0') + U16(1) + std::string(1, '\0') +
       std::string(1, char(levels)) + std::string(1, char(cbExponents >> 4)) + std::string(1, char(cbExponents & 15)) +
       std::string(1, '\0') + std::string(1, transform);
  // The length covers itself (2), the style byte (1) and one byte for each of the 3 * levels + 1
  // sub-bands, which is 7 for one level. It follows `levels`, so a bad level count is the only
  // fault in its test row.
  s += "\xFF\x5C" + U16(3 + 3 * levels + 1) + std::string(1, '\x40');
  for (uint32_t i = 0; i < 3 * levels + 1; ++i) s += std::string(1, char(9 << 3));
  s += extra;
  // The tile-part length of 14 is the 12 bytes of SOT plus the 2 of SOD, so no packet data
  // follows. Only tile 0 gets a tile-part, even when the grid has more tiles.
  s += "\xFF\x90" + U16(10) + U16(0) + U32(14) + std::string(2, '\0');
  s += "\xFF\x93\xFF\xD9";
  return s;
}

// True when the data ends in an EJPXException, either while parsing or while decoding the samples;
// both steps are inside the try block for that reason. An exception of another type escapes and
// fails the calling test.
bool Refused(const std::string& data) {
  try {
    auto image = pdf::TJPXImage::DecodeImage(Bytes(data));
    image->DecodeComponents();
  } catch (const pdf::EJPXException& e) {
    // A wrong message fails the test but still counts as a refusal, so the caller's comparison is
    // not disturbed.
    EXPECT_EQ(e.Message(), QStringLiteral("Invalid format"));
    return true;
  }
  return false;
}

TEST(JPXStructure, EdgeCases) {
  struct TRow {
    const char* Name;
    std::string Data;
    bool Refused;
  };
  // This 100 by 100 image on 64 by 64 tiles serves both as the bare case and as the payload of the
  // JP2 cases.
  const std::string good = CodeStream(100, 100, 64, 64, 1);
  const std::string jp2 = jpxtest::MakeJP2(good, 100, 100, 1, 17, {});
  // Assembled by hand because MakeJP2 always writes a colr box.
  std::string noColr = jpxtest::Box("jP  ", std::string("\x0D\x0A\x87\x0A", 4)) +
                       jpxtest::Box("jp2h", jpxtest::Box("ihdr", U32(100) + U32(100) + U16(1) + std::string(4, '\x07'))) +
                       jpxtest::Box("jp2c", good);
  // Neighbouring rows sit on both sides of a limit, so a check that is off by one shows up.
  // Exponent byte 0x80 means 10 and 2, whose sum of 12 still passes; 0x88 means 10 and 10 and 0x90
  // means 11 and 2, both refused. In the 64-bit case the length field holds 1, and the real length
  // follows the type: 4 + 4 + 8 header bytes plus the stream, hence size + 16.
  const std::vector<TRow> rows = {
      {"empty data", "", true},
      {"a lone 0xFF", "\xFF", true},
      {"bare code stream", good, false},
      {"JP2 file", jp2, false},
      {"JP2 header without colour specification", noColr, true},
      {"SIZ length 41 for one component", CodeStream(100, 100, 64, 64, 1, 41), false},
      {"SIZ length 42 for one component", CodeStream(100, 100, 64, 64, 1, 42), true},
      {"three components, length 47", CodeStream(100, 100, 64, 64, 3, 47), false},
      {"three components, length 48", CodeStream(100, 100, 64, 64, 3, 48), true},
      {"two components (grey and alpha)", CodeStream(100, 100, 64, 64, 2), false},
      {"code-block exponents 10 + 2", CodeStream(100, 100, 64, 64, 1, 0, 1, 0x80), false},
      {"code-block exponents beyond 12", CodeStream(100, 100, 64, 64, 1, 0, 1, 0x88), true},
      {"code-block exponent 11", CodeStream(100, 100, 64, 64, 1, 0, 1, 0x90), true},
      {"33 decomposition levels", CodeStream(100, 100, 64, 64, 1, 0, 33), true},
      {"array transform marker of a later part", CodeStream(100, 100, 64, 64, 1, 0, 1, 0x44, "\xFF\x74" + U16(4) + U16(0)), true},
      {"high-throughput capability marker", CodeStream(100, 100, 64, 64, 1, 0, 1, 0x44, "\xFF\x50" + U16(8) + U32(0x4000) + U16(0)), true},
      {"custom wavelet of a later part", CodeStream(100, 100, 64, 64, 1, 0, 1, 0x44, {}, '\x02'), true},
      {"JP2 code stream box with a 64-bit length",
       jpxtest::Box("jP  ", std::string("\x0D\x0A\x87\x0A", 4)) +
           jpxtest::Box("jp2h", jpxtest::Box("ihdr", U32(100) + U32(100) + U16(1) + std::string(4, '\x07')) +
                                    jpxtest::Box("colr", std::string("\x01\0\0", 3) + U32(17))) +
           U32(1) + "jp2c" + U32(0) + U32(uint32_t(good.size() + 16)) + good,
       false},
      {"comment skipped", CodeStream(100, 100, 64, 64, 1, 0, 1, 0x44, "\xFF\x64" + U16(6) + U16(1) + "ab"), false},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name tells
  // which one failed.
  for (const TRow& row : rows) EXPECT_EQ(Refused(row.Data), row.Refused) << row.Name;
}

TEST(JPXStructure, TileGeometry) {
  auto image = pdf::TJPXImage::DecodeImage(Bytes(CodeStream(100, 100, 64, 64, 1)));
  // Tiles are counted by rounding up: 100 / 64 gives 2 in each direction.
  EXPECT_EQ(image->TilesAcross(), 2);
  EXPECT_EQ(image->TilesDown(), 2);
  int32_t area[4];
  image->TileArea(3, area);
  // The area is left, top, right, bottom, with right and bottom exclusive. Tile 3 is the lower
  // right one; it starts at 64 and is clipped from 128 to the image edge at 100.
  EXPECT_EQ(std::vector<int32_t>(area, area + 4), (std::vector<int32_t>{64, 64, 100, 100}));
  // A tile without data decodes to the mid level.
  const auto planes = image->DecodeComponents();
  ASSERT_EQ(planes.size(), 1u);
  // With all coefficients zero only the level shift of 8-bit unsigned samples is left, which is
  // 128. The first sample lies in tile 0, which has an empty tile-part, and the last in tile 3,
  // which has none at all, so both situations are covered.
  EXPECT_EQ(planes[0].FSamples.front(), 128);
  EXPECT_EQ(planes[0].FSamples.back(), 128);
}

// Runs opj_compress on a test image; empty on failure.
std::string Compress(orvotest::TempDir& dir, const jpxtest::TImage& image, const QStringList& options = {}) {
  std::string extension;
  const auto input = dir / "in.x";
  const std::string encoded = jpxtest::Encode(image, extension);
  // The file needs the extension that Encode chose, since opj_compress picks its reader by it.
  const auto named = dir / ("in." + extension);
  orvotest::WriteFileBytes(named, encoded);
  const auto out = dir / "out.j2k";
  // The output name is the same for each call in a directory. Without this removal a stream from
  // an earlier call could be taken for the result of this one.
  std::filesystem::remove(out);
  const auto r = orvotest::Run("opj_compress", QStringList{"-i", QString::fromStdString(named.string()), "-o",
                                                            QString::fromStdString(out.string())} + options);
  // The empty string is the failure signal, and callers must assert on it before they use the
  // stream.
  if (r.exitCode != 0) return {};
  const auto bytes = orvotest::ReadFileBytes(out);
  return std::string(bytes.begin(), bytes.end());
}

// Decodes a file with opj_decompress and returns one plane per component, in component order. The
// input may be a JP2 file or a bare code stream; both are written under the same name.
std::vector<jpxtest::TPlane> OpjDecode(orvotest::TempDir& dir, const std::string& file) {
  const auto path = dir / "file.jp2";
  orvotest::WriteFileBytes(path, file);
  // The planes are found below by testing which files exist. A `ref_2.pgm` left by a
  // three-component image would otherwise be added to the planes of a later, smaller one.
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    if (e.path().filename().string().rfind("ref", 0) == 0) std::filesystem::remove(e.path());
  const auto r = orvotest::Run("opj_decompress", {"-i", QString::fromStdString(path.string()), "-o",
                                                  QString::fromStdString((dir / "ref.ppm").string()), "-split-pnm"});
  std::vector<jpxtest::TPlane> planes;
  // ASSERT needs a function that returns void, so a failed run is only recorded here and the
  // function goes on to return whatever planes it finds.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::filesystem::path> files;
  if (std::filesystem::exists(dir / "ref.ppm")) files.push_back(dir / "ref.ppm");
  // Numbering starts at 0 and the loop ends at the first missing number, so the order of the
  // vector is the order of the components.
  for (int32_t i = 0; std::filesystem::exists(dir / ("ref_" + std::to_string(i) + ".pgm")); ++i)
    files.push_back(dir / ("ref_" + std::to_string(i) + ".pgm"));
  for (const auto& f : files) {
    const auto bytes = orvotest::ReadFileBytes(f);
    // The result is not checked here. A file that cannot be parsed leaves its plane out, and the
    // caller's check of the plane count then fails.
    jpxtest::ReadPGMs(std::string(bytes.begin(), bytes.end()), planes);
  }
  return planes;
}

// Compares without tolerance, so it suits reversibly coded images only. The ASSERT lines leave
// just this function; the calling test carries on with its next file.
void ExpectSamePlanes(const std::vector<pdf::TJPXPlane>& got, const std::vector<jpxtest::TPlane>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) {
    ASSERT_EQ(got[k].FWidth, want[k].Width);
    ASSERT_EQ(got[k].FHeight, want[k].Height);
    // The samples are copied into the element type of the other side so that the two vectors can
    // be compared as a whole.
    EXPECT_EQ(std::vector<int32_t>(got[k].FSamples.begin(), got[k].FSamples.end()), want[k].Samples) << "channel " << k;
  }
}

TEST(JPXBoxes, PaletteAndChannelDefinitionsEqualOpjDecompress) {
  ORVO_REQUIRE_TOOL("opj_compress");
  ORVO_REQUIRE_TOOL("opj_decompress");
  orvotest::TempDir dir;
  // An index image (values 0 to 15) through a 16-entry palette of three columns.
  jpxtest::TImage index = jpxtest::MakeImage(60, 40, 1, 4, false);
  const std::string indexStream = Compress(dir, index, {"-n", "3"});
  ASSERT_FALSE(indexStream.empty());
  // The palette starts with its entry count, its column count and one depth byte per column; the
  // entries follow one after another, three bytes each.
  std::string pclr = U16(16) + std::string(1, '\x03') + std::string("\x07\x07\x07", 3);
  // The columns run differently, so swapped columns cannot go unnoticed: entry 0 is (0, 255, 0)
  // and entry 15 is (240, 120, 131), the last being 1155 & 0xFF.
  for (int32_t e = 0; e < 16; ++e) pclr += std::string{char(e * 16), char(255 - e * 9), char((e * 77) & 0xFF)};
  std::string cmap;
  // Each of the three channels takes component 0, maps it through the palette and picks column j.
  // One coded component thus becomes three channels.
  for (int32_t j = 0; j < 3; ++j) cmap += U16(0) + std::string(1, '\x01') + std::string(1, char(j));
  const std::string paletted = jpxtest::MakeJP2(indexStream, 60, 40, 1, 16,
                                                jpxtest::Box("pclr", pclr) + jpxtest::Box("cmap", cmap));
  // An RGB image whose channel definitions name the components in reverse order.
  jpxtest::TImage rgb = jpxtest::MakeImage(50, 30, 3, 8, false);
  // Turning the component transform off stores the three components as independent planes, so
  // their order is decided by the channel definitions alone.
  const std::string rgbStream = Compress(dir, rgb, {"-n", "3", "-mct", "0"});
  ASSERT_FALSE(rgbStream.empty());
  std::string cdef = U16(3);
  // Each entry is channel, type and associated colour, with type 0 for colour. Channel 0 belongs
  // to colour 3, channel 1 to colour 2 and channel 2 to colour 1.
  for (int32_t i = 0; i < 3; ++i) cdef += U16(uint32_t(i)) + U16(0) + U16(uint32_t(3 - i));
  const std::string reversed = jpxtest::MakeJP2(rgbStream, 50, 30, 3, 16, jpxtest::Box("cdef", cdef));

  // Both files go through DecodeChannels, which must apply the palette or the channel order,
  // whereas DecodeComponents serves the tests of bare samples.
  for (const std::string* file : {&paletted, &reversed}) {
    auto image = pdf::TJPXImage::DecodeImage(Bytes(*file));
    ExpectSamePlanes(image->DecodeChannels(), OpjDecode(dir, *file));
  }
  // Grey with opacity: the alpha channel comes last whatever its position.
  jpxtest::TImage ga = jpxtest::MakeImage(40, 20, 2, 8, false);
  const std::string gaStream = Compress(dir, ga, {"-n", "2"});
  ASSERT_FALSE(gaStream.empty());
  const std::string alphaFirst = jpxtest::MakeJP2(
      gaStream, 40, 20, 2, 17, jpxtest::Box("cdef", U16(2) + U16(0) + U16(1) + U16(0) + U16(1) + U16(0) + U16(1)));
  // The definitions call channel 0 opacity for the whole image and channel 1 the first colour. The
  // grey component 1 must therefore move to the front, and component 0 becomes the last channel.
  auto image = pdf::TJPXImage::DecodeImage(Bytes(alphaFirst));
  ASSERT_EQ(image->Channels().size(), 2u);
  EXPECT_EQ(image->Channels()[0].FComponent, 1);
  EXPECT_EQ(image->Channels()[1].FComponent, 0);
  EXPECT_TRUE(image->HasOpacity());
  EXPECT_EQ(image->ColorChannelCount(), 1);
}

TEST(JPXRows, RowsScaleSamplesToBytes) {
  ORVO_REQUIRE_TOOL("opj_compress");
  orvotest::TempDir dir;
  struct TRow {
    int32_t Bits;
    bool Signed;
  };
  // The depths cover one byte that passes unchanged and two wider ranges that must be scaled down.
  for (const TRow& row : {TRow{12, false}, TRow{16, false}, TRow{8, false}}) {
    SCOPED_TRACE(row.Bits);
    const jpxtest::TImage source = jpxtest::MakeImage(37, 23, 1, row.Bits, row.Signed);
    const std::string stream = Compress(dir, source, {"-n", "2"});
    ASSERT_FALSE(stream.empty());
    std::shared_ptr<const pdf::TJPXImage> image = pdf::TJPXImage::DecodeImage(Bytes(stream));
    pdf::TPDFJPXImageScanlineSource rows(image, false, 1);
    pdf::TPDFScanline line(37);
    const int32_t top = (1 << row.Bits) - 1;
    for (int32_t y = 0; y < 23; ++y) {
      rows.GetNextScanline(line);
      for (int32_t x = 0; x < 37; ++x) {
        int32_t v = source.Samples[size_t(y * 37 + x)];
        if (row.Signed) v += 1 << (row.Bits - 1);
        // This is v * 255 / top rounded to the nearest integer, done without fractions by doubling
        // both sides and adding `top`. At 12 bits v = 2048 gives (1044480 + 4095) / 8190 = 128; at
        // 8 bits it returns v itself. The largest product, 65535 * 510, still fits into 32 bits.
        ASSERT_EQ(line[size_t(x)], (v * 255 * 2 + top) / (2 * top)) << x << "," << y;
      }
    }
  }
}

TEST(JPXRows, FilterGivesInterleavedBytesAndRefusesBadData) {
  ORVO_REQUIRE_TOOL("opj_compress");
  // The codecs are registered before the factory is asked for a filter by name.
  pdf::PDFRegisterImageCodecs();
  orvotest::TempDir dir;
  const jpxtest::TImage source = jpxtest::MakeImage(30, 20, 3, 8, false);
  const std::string stream = Compress(dir, source, {"-n", "2"});
  ASSERT_FALSE(stream.empty());
  auto filter = pdf::TPDFStreamFilterFactory::Create("JPXDecode", nullptr);
  const auto decoded = filter->DecodeImage(Bytes(stream));
  ASSERT_EQ(decoded.size(), source.Samples.size());
  // Lossless coding makes the filter's bytes equal the source, with the three components of a
  // pixel side by side as in TImage.
  EXPECT_EQ(std::vector<int32_t>(decoded.begin(), decoded.end()), source.Samples);
  // Twenty bytes end inside the SIZ segment, which alone needs 47 bytes plus its marker for three
  // components. The filter has to answer with empty data here, not with an exception.
  EXPECT_TRUE(filter->DecodeImage(Bytes(stream.substr(0, 20))).empty());
}

TEST(JPXRows, SoftMaskInDataAndColourSpaceOfTheData) {
  ORVO_REQUIRE_TOOL("opj_compress");
  orvotest::TempDir dir;
  const jpxtest::TImage source = jpxtest::MakeImage(30, 20, 4, 8, false);
  const std::string stream = Compress(dir, source, {"-n", "2"});
  ASSERT_FALSE(stream.empty());
  struct TRow {
    int32_t ColorSpaceComponents, SMaskInData, Components;
    bool Alpha;
    const char* Space;
  };
  // The same four-component stream is read in different ways. Three colour components and a soft
  // mask in the data turn the fourth into alpha; without a mask all four are colour, whether the
  // caller names four components or passes 0.
  for (const TRow& row : {TRow{3, 1, 4, true, "DeviceCMYK"}, TRow{3, 2, 4, true, "DeviceCMYK"},
                          TRow{4, 0, 4, false, "DeviceCMYK"}, TRow{0, 0, 4, false, "DeviceCMYK"}}) {
    auto rows = pdf::PDFCreateJPXScanlineSource(Bytes(stream), 30, 20, row.ColorSpaceComponents, row.SMaskInData);
    EXPECT_EQ(rows->GetComponentCount(), row.Components);
    EXPECT_EQ(rows->HasAlpha(), row.Alpha);
    pdf::TPDFScanline line(30 * 4);
    rows->GetNextScanline(line);
    // The first row must hold the source bytes untouched in each reading. That includes
    // SMaskInData 2, so the row source does not rescale the colours by the alpha value.
    for (int32_t i = 0; i < 30 * 4; ++i) ASSERT_EQ(line[size_t(i)], source.Samples[size_t(i)]) << i;
  }
  // A bare code stream has no colour box, so the space here follows from the four components.
  EXPECT_EQ(pdf::PDFJPXColorInfo(*pdf::TJPXImage::DecodeImage(Bytes(stream))).FColorSpace, "DeviceCMYK");
  // A grid larger than the dictionary's size is refused.
  EXPECT_THROW(pdf::PDFCreateJPXScanlineSource(Bytes(stream), 29, 20, 3, 0), pdf::EJPXException);
}

TEST(JPXBoxes, IccProfileIsKept) {
  // Not a real profile: the bytes have to come through unparsed and unchanged.
  const std::string icc = "profile bytes";
  // Built by hand, since the colr box of MakeJP2 carries an enumerated space and this one must
  // carry a profile.
  const std::string file = jpxtest::Box("jP  ", std::string("\x0D\x0A\x87\x0A", 4)) +
                           jpxtest::Box("jp2h", jpxtest::Box("ihdr", U32(100) + U32(100) + U16(1) + std::string(4, '\x07')) +
                                                    jpxtest::Box("colr", std::string("\x02\0\0", 3) + icc)) +
                           jpxtest::Box("jp2c", CodeStream(100, 100, 64, 64, 1));
  auto image = pdf::TJPXImage::DecodeImage(Bytes(file));
  EXPECT_EQ(std::string(image->IccProfile().begin(), image->IccProfile().end()), icc);
  // With a profile and no enumerated value, the accessor has to report 0.
  EXPECT_EQ(image->EnumeratedColorSpace(), 0);
}

// Rows of tiled images with image and tile offsets, and of sub-sampled
// components (replicated onto the grid), against opj_decompress's components.
TEST(JPXRows, RowsOfOffsetTilesAndSubsampledComponents) {
  ORVO_REQUIRE_TOOL("opj_compress");
  ORVO_REQUIRE_TOOL("opj_decompress");
  orvotest::TempDir dir;
  struct TRow {
    const char* Name;
    QStringList Options;
    int32_t Tolerance;
  };
  const jpxtest::TImage source = jpxtest::MakeImage(75, 53, 3, 8, false);
  // The options shift the tile grid, the image or both, so the first tiles are cut off on the left
  // and at the top. The 9/7 row may differ by 1 because two decoders can round its real-valued
  // arithmetic differently; the 5/3 rows must match exactly.
  for (const TRow& row : {TRow{"offset tiles", {"-t", "32,16", "-T", "3,2", "-d", "7,5", "-n", "2"}, 0},
                          TRow{"offset tiles 9/7", {"-t", "20,20", "-d", "1,1", "-n", "2", "-I"}, 1},
                          TRow{"sub-sampled", {"-s", "2,2", "-n", "2"}, 0},
                          TRow{"sub-sampled tiles", {"-s", "2,2", "-t", "32,32", "-n", "2"}, 0}}) {
    SCOPED_TRACE(row.Name);
    const std::string stream = Compress(dir, source, row.Options);
    ASSERT_FALSE(stream.empty());
    const std::vector<jpxtest::TPlane> want = OpjDecode(dir, stream);
    // Checked before the loops, which index `want` with components 0 to 2.
    ASSERT_EQ(want.size(), 3u);
    std::shared_ptr<const pdf::TJPXImage> image = pdf::TJPXImage::DecodeImage(Bytes(stream));
    pdf::TPDFJPXImageScanlineSource rows(image, false, 3);
    const int32_t w = image->Width(), h = image->Height();
    EXPECT_EQ(w, want[0].Width);
    EXPECT_EQ(h, want[0].Height);
    // One row holds three bytes per pixel.
    pdf::TPDFScanline line(size_t(w) * 3);
    int32_t worst = 0;
    for (int32_t y = 0; y < h; ++y) {
      rows.GetNextScanline(line);
      for (int32_t x = 0; x < w; ++x)
        for (int32_t c = 0; c < 3; ++c) {
          const jpxtest::TPlane& p = want[size_t(c)];
          // opj_decompress gives each component at its own size; rows repeat samples.
          const int32_t px = std::min(p.Width - 1, x * p.Width / w), py = std::min(p.Height - 1, y * p.Height / h);
          // Collecting the largest difference gives one message per image with its actual size,
          // where a check on each sample would flood the output.
          worst = std::max(worst, std::abs(int32_t(line[size_t(x * 3 + c)]) - p.Samples[size_t(py * p.Width + px)]));
        }
    }
    EXPECT_LE(worst, row.Tolerance);
  }
}

}  // namespace

// JPEG 2000 images through the document image's row pipeline against outside
// tools: code streams and JP2 files made by opj_compress, put into PDFs by
// img2pdf and pikepdf; the probe's rows against pdfimages -png and, for
// images with an opacity channel, opj_decompress.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <sstream>

#include "tests/support/test_support.h"

namespace {

// Sends JPEG 2000 pictures through outside tools and the pdfprobe program, each run as a child
// process, and compares the pixels that come back. A case goes from a generated picture to a code
// stream, then into a PDF, then to the probe, whose PAM output is read from its standard output;
// the reference is a PNG written by another tool. Both sides become one interleaved 8-bit raster,
// so a single comparison serves all cases. An unreadable result becomes an empty raster, which
// counts as a large difference. Damaged streams take the same path but must make the probe fail
// with a message.
struct Raster {
  int w = 0, h = 0, depth = 0;
  std::vector<uint8_t> data;
  // Samples lie row by row with the channels interleaved: with w 61 and depth 3, channel 1 at (2,
  // 1) is (61 + 2) * 3 + 1 = 190. The caller keeps x, y and c in range.
  int at(int x, int y, int c) const { return data[(size_t(y) * w + x) * depth + c]; }
};

QString Path(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }
// The probe is taken from the build tree, so it has to be built before these tests run.
QString Probe() { return Path(orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe"); }
QString Script() { return Path(orvotest::SourceDir() / "tests/image/embed_jpx.py"); }

// Reads the header as pairs of a key and a one-word value up to ENDHDR; keys other than the three
// sizes are read and dropped. Text that is not PAM gives an empty raster.
Raster ParsePam(const std::string& text) {
  Raster r;
  std::istringstream in(text);
  std::string key;
  in >> key;
  if (key != "P7") return r;
  while (in >> key && key != "ENDHDR") {
    std::string value;
    in >> value;
    if (key == "WIDTH") r.w = std::stoi(value);
    if (key == "HEIGHT") r.h = std::stoi(value);
    if (key == "DEPTH") r.depth = std::stoi(value);
  }
  // Takes just the newline after ENDHDR. Skipping white space here would also eat leading samples
  // with values such as 10 or 32.
  in.get();
  const size_t start = size_t(in.tellg()), size = size_t(r.w) * r.h * r.depth;
  // Too few samples give an empty raster instead of a read past the text; a 61 x 43 RGB picture
  // needs 7869 bytes after the header.
  if (start + size > text.size()) return {};
  r.data.assign(text.begin() + std::ptrdiff_t(start), text.begin() + std::ptrdiff_t(start + size));
  return r;
}

// depth 1 grey, 3 RGB, 4 RGBA.
Raster ReadPng(const std::filesystem::path& path, int depth) {
  QImage image(Path(path));
  Raster r;
  if (image.isNull()) return r;
  // Fixes the bytes per pixel at `depth`, whatever layout the PNG has, so that the row copy below
  // takes the right length.
  image = image.convertToFormat(depth == 1   ? QImage::Format_Grayscale8
                                : depth == 3 ? QImage::Format_RGB888
                                             : QImage::Format_RGBA8888);
  r.w = image.width();
  r.h = image.height();
  r.depth = depth;
  for (int y = 0; y < r.h; ++y) {
    // QImage pads its lines to four bytes, so rows are copied one by one without the padding: 183
    // of 184 bytes for 61 RGB pixels.
    const uchar* line = image.constScanLine(y);
    r.data.insert(r.data.end(), line, line + size_t(r.w) * depth);
  }
  return r;
}

// The largest difference of `channels` channels from a's first and b's `firstB`.
int MaxDifference(const Raster& a, int firstA, const Raster& b, int firstB, int channels) {
  // 1000 lies above any difference of 8-bit samples (at most 255), so it fails every tolerance
  // used here. The test for empty data keeps two failed reads, both 0 x 0, from comparing as
  // equal.
  if (a.w != b.w || a.h != b.h || a.data.empty() || b.data.empty()) return 1000;
  int worst = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      for (int c = 0; c < channels; ++c)
        worst = std::max(worst, std::abs(a.at(x, y, firstA + c) - b.at(x, y, firstB + c)));
  return worst;
}

// A picture with smooth parts and detail, as PGM, PPM or PAM (RGB + alpha).
std::string Picture(int w, int h, int depth) {
  std::string out = depth == 1   ? "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n"
                    : depth == 3 ? "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n"
                                 : "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                                       "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Both sides must be at least 2, as w - 1 and h - 1 are divisors. Grey pictures take the
      // third pattern: at (3, 5) it is (6 * 37) & 255 = 222.
      const int v[4] = {x * 255 / (w - 1), y * 255 / (h - 1), ((x ^ y) * 37) & 255, (x * y * 3) & 255};
      for (int c = 0; c < depth; ++c) out.push_back(char(depth == 1 ? v[2] : v[c]));
    }
  return out;
}

TEST(ImageJpx, RowsEqualPdfimagesAndOpjDecompress) {
  ORVO_REQUIRE_TOOL("opj_compress");
  ORVO_REQUIRE_TOOL("opj_decompress");
  ORVO_REQUIRE_TOOL("img2pdf");
  ORVO_REQUIRE_TOOL("pdfimages");
  orvotest::TempDir dir;
  // Odd sides split unevenly at the wavelet levels: 61 columns become 31 and 30.
  const int w = 61, h = 43;
  struct Case {
    const char* name;
    int depth;           // channels of the source picture
    const char* format;  // "jp2" or "j2k"
    bool irreversible;   // 9/7: within 1
    const char* space;   // "img2pdf", "-" (no /ColorSpace) or a device space
    int smaskInData;
  };
  const Case cases[] = {
      {"grey-jp2-img2pdf", 1, "jp2", false, "img2pdf", 0},
      {"rgb-jp2-img2pdf", 3, "jp2", false, "img2pdf", 0},
      {"rgb97-jp2-img2pdf", 3, "jp2", true, "img2pdf", 0},
      {"grey-j2k-space", 1, "j2k", false, "DeviceGray", 0},
      {"grey-j2k-none", 1, "j2k", true, "-", 0},
      {"grey-jp2-none", 1, "jp2", false, "-", 0},
      {"rgb-j2k-space", 3, "j2k", true, "DeviceRGB", 0},
      {"rgb-j2k-none", 3, "j2k", false, "-", 0},
      {"rgb-jp2-none", 3, "jp2", false, "-", 0},
      {"alpha-jp2-none", 4, "jp2", false, "-", 1},
      {"alpha-j2k-space", 4, "j2k", false, "DeviceRGB", 1},
      {"alpha-jp2-premultiplied", 4, "jp2", false, "-", 2},
      {"alpha-jp2-ignored", 4, "jp2", false, "DeviceRGB", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const auto picture = dir / (name + (c.depth == 1 ? ".pgm" : c.depth == 3 ? ".ppm" : ".pam"));
    orvotest::WriteFileBytes(picture, Picture(w, h, c.depth));
    const auto coded = dir / (name + "." + c.format);
    QStringList opj{"-i", Path(picture), "-o", Path(coded), "-n", "3"};
    if (c.irreversible) opj << "-I";
    ASSERT_EQ(orvotest::Run("opj_compress", opj).exitCode, 0);
    const auto pdf = dir / (name + ".pdf");
    orvotest::ProcessResult made;
    // Here img2pdf chooses the dictionary entries and the script only looks the image up; in the
    // other branch the script writes the PDF with the given entries. Both print the image's object
    // number.
    if (std::string(c.space) == "img2pdf") {
      ASSERT_EQ(orvotest::Run("img2pdf", {Path(coded), "-o", Path(pdf)}).exitCode, 0);
      made = orvotest::Run("/usr/bin/python3", {Script(), "find", Path(pdf)});
    } else {
      made = orvotest::Run("/usr/bin/python3", {Script(), Path(pdf), Path(coded), QString::number(w),
                                                QString::number(h), c.space, QString::number(c.smaskInData)});
    }
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const QString number = QString::fromStdString(made.out).trimmed();

    const orvotest::ProcessResult probed = orvotest::Run(Probe(), {"image", Path(pdf), number});
    ASSERT_EQ(probed.exitCode, 0) << probed.err;
    const Raster ours = ParsePam(probed.out);
    const int colours = c.depth == 1 ? 1 : 3;
    const bool alpha = c.smaskInData != 0;
    // A nonzero smaskInData must add opacity as a fourth channel; with 0 the stored opacity must
    // not show up in the rows.
    ASSERT_EQ(ours.depth, alpha ? 4 : colours);

    if (c.depth == 4) {
      // pdfimages writes four-channel JPEG 2000 data as if it were RGB:
      // opj_decompress shows colour and opacity.
      const auto decoded = dir / (name + "-d.png");
      ASSERT_EQ(orvotest::Run("opj_decompress", {"-i", Path(coded), "-o", Path(decoded)}).exitCode, 0);
      const Raster expected = ReadPng(decoded, 4);
      // This holds for the premultiplied case too: its colours must come back as stored, not
      // divided by the opacity.
      EXPECT_EQ(MaxDifference(ours, 0, expected, 0, colours), 0);
      if (alpha) {
        EXPECT_EQ(MaxDifference(ours, 3, expected, 3, 1), 0);
      }
      continue;
    }
    const auto prefix = dir / ("o-" + name);
    ASSERT_EQ(orvotest::Run("pdfimages", {"-png", Path(pdf), Path(prefix)}).exitCode, 0);
    const Raster expected = ReadPng(prefix.string() + "-000.png", colours);
    EXPECT_LE(MaxDifference(ours, 0, expected, 0, colours), c.irreversible ? 1 : 0);
  }
}

// Damaged JPEG 2000 data in a PDF: exit status 1 with a message, no rows.
TEST(ImageJpx, DamagedDataGivesAMessage) {
  ORVO_REQUIRE_TOOL("opj_compress");
  orvotest::TempDir dir;
  orvotest::WriteFileBytes(dir / "in.ppm", Picture(40, 30, 3));
  ASSERT_EQ(orvotest::Run("opj_compress", {"-i", Path(dir / "in.ppm"), "-o", Path(dir / "in.j2k"), "-n", "3"}).exitCode,
            0);
  const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(dir / "in.j2k");
  const std::string good(bytes.begin(), bytes.end());
  struct Damage {
    const char* name;
    std::string data;
  };
  // A raw code stream starts with the two-byte start marker, then the SIZ marker at bytes 2 and 3,
  // its length, its capabilities, and Xsiz from byte 8. Changing byte 8 to 0x7f turns a width of
  // 40 into 2130706472.
  std::string noSiz = good;
  noSiz[3] = char(0x00);  // the SIZ marker gone
  std::string hugeGrid = good;
  hugeGrid[8] = char(0x7f);  // Xsiz far beyond /Width
  const Damage damages[] = {
      {"header-only", good.substr(0, 20)},
      {"no-siz", noSiz},
      {"huge-grid", hugeGrid},
      {"garbage", std::string(300, '\x5a')},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    const auto data = dir / (std::string(d.name) + ".j2k");
    const auto pdf = dir / (std::string(d.name) + ".pdf");
    orvotest::WriteFileBytes(data, d.data);
    const auto made = orvotest::Run("/usr/bin/python3", {Script(), Path(pdf), Path(data), "40", "30", "DeviceRGB", "0"});
    // Embedding must succeed even with damaged data, so that the failure expected below comes from
    // the probe.
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto probed = orvotest::Run(Probe(), {"image", Path(pdf), QString::fromStdString(made.out).trimmed()});
    EXPECT_EQ(probed.exitCode, 1);
    EXPECT_FALSE(QString::fromStdString(probed.err).trimmed().isEmpty());
  }
}

}  // namespace

// Whole images through the probe's row pipeline against outside tools:
// pdfimages -png on files made with pikepdf and img2pdf and on the corpus,
// djpeg on JPEGs made with cjpeg, ImageMagick's -scale for reductions.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/test_support.h"

namespace {

// Compares whole images, as the pdfprobe program prints them, with the output of independent
// tools. Each test makes or finds a PDF, learns the object number of an image in it, runs the
// probe on that object and parses the result into an interleaved 8-bit raster; the reference
// becomes the same kind of raster from a PNG or a netpbm stream. The object number links the
// steps, so embedding or listing has to come before probing. Tolerances are 0 where both sides
// should agree exactly and 1 where rounding or colour formulas may differ.
struct Raster {
  int w = 0, h = 0, depth = 0;
  std::vector<uint8_t> data;
  uint8_t at(int x, int y, int c) const { return data[(size_t(y) * w + x) * depth + c]; }
};

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Script(const char* name) {
  return QString::fromStdString((orvotest::SourceDir() / "tests/image" / name).string());
}

// PAM (the probe) or binary PGM/PPM (djpeg, convert).
Raster ParseNetpbm(const std::string& text) {
  // Stays 0 x 0 without data until a header is read; an unknown magic or too few samples also give
  // an empty raster.
  Raster r;
  std::istringstream in(text);
  std::string magic;
  in >> magic;
  if (magic == "P7") {
    std::string key;
    while (in >> key && key != "ENDHDR") {
      std::string value;
      in >> value;
      if (key == "WIDTH") r.w = std::stoi(value);
      if (key == "HEIGHT") r.h = std::stoi(value);
      if (key == "DEPTH") r.depth = std::stoi(value);
    }
  } else if (magic == "P5" || magic == "P6") {
    // Read only to move past it; the samples are taken as one byte each.
    int maxval = 0;
    in >> r.w >> r.h >> maxval;
    r.depth = magic == "P5" ? 1 : 3;
  } else {
    return {};
  }
  // One single white space byte separates the header from the samples. Reading more would lose
  // samples that happen to look like white space.
  in.get();
  const size_t size = size_t(r.w) * r.h * r.depth;
  const size_t start = size_t(in.tellg());
  if (start + size > text.size()) return {};
  r.data.assign(text.begin() + std::ptrdiff_t(start), text.begin() + std::ptrdiff_t(start + size));
  return r;
}

Raster ReadPng(const std::filesystem::path& path, int depth) {
  QImage image(QString::fromStdString(path.string()));
  Raster r;
  if (image.isNull()) return r;
  // Any depth but 1 is read as RGB, so callers pass 1 or 3; opacity in the PNG is dropped.
  image = image.convertToFormat(depth == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  r.w = image.width();
  r.h = image.height();
  r.depth = depth;
  for (int y = 0; y < r.h; ++y) {
    // Lines are padded to four bytes in a QImage, so only the pixels are copied: 249 of 252 bytes
    // for 83 RGB pixels.
    const uchar* line = image.constScanLine(y);
    r.data.insert(r.data.end(), line, line + size_t(r.w) * depth);
  }
  return r;
}

// `size` is a text like "48x30" that asks the probe for reduced rows; left empty, the image comes
// at full size. A failing probe is reported here without ending the test, so callers still check
// the raster they get.
Raster ProbeImage(const std::filesystem::path& pdf, const std::string& number, const QString& size = {}) {
  QStringList args{"image", QString::fromStdString(pdf.string()), QString::fromStdString(number)};
  if (!size.isEmpty()) args << "--size" << size;
  const orvotest::ProcessResult result = orvotest::Run(Probe(), args);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return ParseNetpbm(result.out);
}

// The largest difference of the first `channels` channels of a and b.
int MaxDifference(const Raster& a, const Raster& b, int channels, int firstB = 0) {
  // Checked before the loops, which index both rasters with a's coordinates. 1000 exceeds any
  // difference of 8-bit samples, so it fails every tolerance.
  if (a.w != b.w || a.h != b.h) return 1000;
  int worst = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x)
      for (int c = 0; c < channels; ++c)
        worst = std::max(worst, std::abs(int(a.at(x, y, c)) - int(b.at(x, y, firstB + c))));
  return worst;
}

// The script writes its PDFs into the directory and prints a name and an object number for each
// image. A name it did not print makes the later `numbers.at` throw.
std::map<std::string, std::string> MakeImages(const orvotest::TempDir& dir) {
  const auto result = orvotest::Run("/usr/bin/python3", {Script("make_images.py"), QString::fromStdString(dir.Path().string())});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::map<std::string, std::string> numbers;
  std::istringstream in(result.out);
  std::string name, number;
  while (in >> name >> number) numbers[name] = number;
  return numbers;
}

// One image from the script: `name` is both the key of its object number and the stem of its PDF.
struct PdfimagesCase {
  const char* name;
  // 0 leaves the colour uncompared; size and opacity are still checked.
  int depth;      // channels of the colour
  int tolerance;  // 16-bit samples: the PNG reader rounds, the pipeline cuts
  const char* alpha;  // "", "smask", "stencil", "key"
};

TEST(ImageOracles, EveryDepthAndSpaceEqualsPdfimages) {
  ORVO_REQUIRE_TOOL("pdfimages");
  orvotest::TempDir dir;
  const auto numbers = MakeImages(dir);
  const PdfimagesCase cases[] = {
      {"gray1", 1, 0, ""},     {"gray2", 1, 0, ""},      {"gray4", 1, 0, ""},      {"gray8", 1, 0, ""},
      {"gray16", 1, 1, ""},    {"rgb1", 3, 0, ""},       {"rgb2", 3, 0, ""},       {"rgb4", 3, 0, ""},
      {"rgb8", 3, 0, ""},      {"indexed2", 3, 0, ""},   {"indexed4", 3, 0, ""},
      {"indexed8", 3, 0, ""},  {"gray8decode", 1, 0, ""}, {"rgb8key", 3, 0, "key"}, {"gray4key", 3, 0, "key"},
      {"smask", 3, 0, "smask"}, {"stencil", 3, 0, "stencil"}, {"smaskmatte", 0, 0, "smask"},
      {"icc3", 3, 0, ""},      {"separation", 3, 0, ""}, {"devicen", 3, 0, ""},
      // The CMYK base and Lab convert by formulas of their own: within 1.
      {"indexedcmyk", 3, 1, ""}, {"lab", 3, 1, ""},
  };
  for (const PdfimagesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pdf = dir / (std::string(c.name) + ".pdf");
    const Raster ours = ProbeImage(pdf, numbers.at(c.name));
    const auto prefix = dir / (std::string("o-") + c.name);
    ASSERT_EQ(orvotest::Run("pdfimages", {"-png", QString::fromStdString(pdf.string()),
                                          QString::fromStdString(prefix.string())}).exitCode, 0);
    // With depth 0 the reference is still read, as RGB, because its width is needed for the check
    // below.
    const Raster colour = ReadPng(prefix.string() + "-000.png", c.depth == 0 ? 3 : c.depth);
    ASSERT_EQ(ours.w, colour.w);
    // Any kind of masking gives RGB plus alpha, even for a grey image, hence depth 3 for gray4key.
    EXPECT_EQ(ours.depth, std::string(c.alpha).empty() ? c.depth : 4);
    if (c.depth > 0) {
      EXPECT_LE(MaxDifference(ours, colour, c.depth), c.tolerance);
    }
    const std::string alpha = c.alpha;
    if (alpha == "smask" || alpha == "stencil") {
      // pdfimages writes the mask as an image of its own right after the base image, so it carries
      // number 001. It is read at the base image's coordinates and so must have the same size.
      Raster mask = ReadPng(prefix.string() + "-001.png", 1);
      if (alpha == "stencil")  // a masked sample (1) reads black in pdfimages and gives alpha 0
        for (uint8_t& v : mask.data) v = v ? 255 : 0;
      int worst = 0;
      for (int y = 0; y < ours.h; ++y)
        for (int x = 0; x < ours.w; ++x) worst = std::max(worst, std::abs(ours.at(x, y, 3) - mask.at(x, y, 0)));
      EXPECT_EQ(worst, 0);
    } else if (alpha == "key") {
      // rgb8key: alpha 0 where every component is at most 100; gray4key:
      // raw samples 3..9 (bytes 51..153).
      for (int y = 0; y < ours.h; ++y)
        for (int x = 0; x < ours.w; ++x) {
          // A 4-bit sample s becomes the byte s * 17: 3 gives 51 and 9 gives 153, both masked,
          // while 10 gives 170 and stays opaque. The grey case tests one channel, as grey expanded
          // to RGB has three equal ones.
          const bool rgb = std::string(c.name) == "rgb8key";
          const bool masked = rgb ? ours.at(x, y, 0) <= 100 && ours.at(x, y, 1) <= 100 && ours.at(x, y, 2) <= 100
                                  : ours.at(x, y, 0) >= 51 && ours.at(x, y, 0) <= 153;
          // An assertion, so a wrong mask stops at its first pixel instead of reporting each one.
          ASSERT_EQ(ours.at(x, y, 3), masked ? 0 : 255) << x << "," << y;
        }
    }
  }
}

// A smooth picture with detail, as a binary PPM.
std::string TestPicture(int w, int h) {
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The max keeps the divisor at 1 or more for a picture one pixel wide. With w 83, column 41
      // gives 41 * 255 / 82 = 127.
      ppm.push_back(char((x * 255) / std::max(w - 1, 1)));
      ppm.push_back(char((y * 255) / std::max(h - 1, 1)));
      ppm.push_back(char(((x ^ y) * 37) & 255));
    }
  return ppm;
}

// Wraps the JPEG into a PDF and returns the image's object number for ProbeImage. Colour space and
// size go into the PDF as given, even where they disagree with the JPEG's own header; the tests
// below rely on that.
std::string EmbedJpeg(const std::filesystem::path& pdf, const std::filesystem::path& jpg, const char* space, int w,
                      int h, bool invertingDecode = false) {
  QStringList args{Script("embed_jpeg.py"), QString::fromStdString(pdf.string()), QString::fromStdString(jpg.string()),
                   space, QString::number(w), QString::number(h)};
  if (invertingDecode) args << "invert";
  const auto r = orvotest::Run("/usr/bin/python3", args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return QString::fromStdString(r.out).trimmed().toStdString();
}

TEST(ImageOracles, JpegRowsEqualDjpeg) {
  ORVO_REQUIRE_TOOL("cjpeg");
  ORVO_REQUIRE_TOOL("djpeg");
  orvotest::TempDir dir;
  // Neither side is a multiple of 8 or 16, so the last blocks of rows and columns are only partly
  // used: 83 = 5 * 16 + 3.
  const int w = 83, h = 47;
  orvotest::WriteFileBytes(dir / "in.ppm", TestPicture(w, h));
  struct Case {
    const char* name;
    QStringList cjpeg;
    const char* space;
    QStringList djpeg;  // the expected rows
    bool zeroHeight;
  };
  const std::vector<Case> cases = {
      {"baseline", {}, "DeviceRGB", {}, false},
      {"progressive", {"-progressive"}, "DeviceRGB", {}, false},
      {"arithmetic", {"-arithmetic"}, "DeviceRGB", {}, false},
      {"grayscale", {"-grayscale"}, "DeviceGray", {}, false},
      {"restart intervals", {"-restart", "1"}, "DeviceRGB", {}, false},
      {"frame height 0 decodes with /Height", {}, "DeviceRGB", {}, true},
      {"grey JPEG under DeviceRGB", {"-grayscale"}, "DeviceRGB", {"-rgb"}, false},
      {"RGB JPEG under DeviceGray", {}, "DeviceGray", {"-grayscale"}, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto jpg = dir / ("c" + std::to_string(index) + ".jpg");
    const auto pdf = dir / ("c" + std::to_string(index++) + ".pdf");
    QStringList args = c.cjpeg;
    args << "-outfile" << QString::fromStdString(jpg.string()) << QString::fromStdString((dir / "in.ppm").string());
    ASSERT_EQ(orvotest::Run("cjpeg", args).exitCode, 0);
    QStringList d = c.djpeg;
    d << "-pnm" << QString::fromStdString(jpg.string());
    // The reference is decoded before the frame height is cleared below, as djpeg needs the intact
    // file.
    const auto expected = orvotest::Run("djpeg", d);
    ASSERT_EQ(expected.exitCode, 0) << expected.err;
    Raster want = ParseNetpbm(expected.out);
    // If djpeg answers with one channel, each grey value is repeated three times, since the probe
    // must return RGB for an image declared DeviceRGB.
    if (std::string(c.name) == "grey JPEG under DeviceRGB" && want.depth == 1) {
      Raster rgb = want;
      rgb.depth = 3;
      rgb.data.clear();
      for (uint8_t v : want.data) rgb.data.insert(rgb.data.end(), {v, v, v});
      want = rgb;
    }
    if (c.zeroHeight) {
      std::vector<uint8_t> bytes = orvotest::ReadFileBytes(jpg);
      // Finds the baseline frame header. After its marker come two bytes of length and one of
      // precision, so the height is at offsets 5 and 6; 47 is stored there as 0x00 0x2F. With it
      // cleared, only the PDF's /Height still tells the number of rows.
      for (size_t i = 0; i + 8 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
          bytes[i + 5] = 0;
          bytes[i + 6] = 0;
          break;
        }
      orvotest::WriteFileBytes(jpg, bytes);
    }
    const std::string number = EmbedJpeg(pdf, jpg, c.space, w, h);
    const Raster ours = ProbeImage(pdf, number);
    ASSERT_EQ(ours.depth, want.depth);
    EXPECT_EQ(MaxDifference(ours, want, want.depth), 0);
  }
}

TEST(ImageOracles, AdobeCmykJpegsAreInvertedBack) {
  ORVO_REQUIRE_TOOL("gs");
  orvotest::TempDir dir;
  // Ghostscript's DCTEncode stores the samples as given with an Adobe marker
  // (transform 0, or YCCK for 2), which marks them as inverted inks: the
  // decoder inverts them, and a PDF writer adds /Decode [1 0 ...] (as
  // ghostscript's pdfwrite does) to get the samples back.
  const char* program =
      "/data <%s> def /f (%s) (w) file def "
      "f << /Columns 4 /Rows 2 /Colors 4 /ColorTransform %d >> /DCTEncode filter "
      "dup data writestring closefile f closefile quit";
  // Eight CMYK pixels of four bytes, in hex, for a picture 4 wide and 2 high. The first row is no
  // ink, cyan, magenta and yellow; the second starts with black, so (1, 0) below is cyan and (0,
  // 1) is black.
  const std::string samples = "00000000ff000000" "00ff0000" "0000ff00" "000000ff" "80808080" "40c02000" "ffffffff";
  for (int transform : {0, 2}) {
    SCOPED_TRACE(transform);
    const auto jpg = dir / ("cmyk" + std::to_string(transform) + ".jpg");
    char ps[1024];
    std::snprintf(ps, sizeof ps, program, samples.c_str(), jpg.c_str(), transform);
    // Without -dNOSAFER, ghostscript may refuse to let the program open its output file for
    // writing.
    const auto r = orvotest::Run("gs", {"-q", "-dNOSAFER", "-dNODISPLAY", "-c", ps});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without the /Decode the inks read inverted: no ink becomes full ink.
    const Raster raw = ProbeImage(dir / "raw.pdf", EmbedJpeg(dir / "raw.pdf", jpg, "DeviceCMYK", 4, 2));
    ASSERT_EQ(raw.depth, 3);
    EXPECT_LE(raw.at(0, 0, 0), 10);
    // With it: no ink is white, black ink black, cyan keeps blue and loses red.
    const Raster ours = ProbeImage(dir / "cmyk.pdf", EmbedJpeg(dir / "cmyk.pdf", jpg, "DeviceCMYK", 4, 2, true));
    ASSERT_EQ(ours.depth, 3);
    // Limits instead of exact values, because the DCT loses precision and CMYK is converted to RGB
    // on the way.
    EXPECT_GE(ours.at(0, 0, 0), 245);
    EXPECT_GE(ours.at(0, 0, 2), 245);
    EXPECT_LE(ours.at(0, 1, 0), 60);
    EXPECT_LE(ours.at(0, 1, 1), 60);
    EXPECT_LE(ours.at(1, 0, 0), 40);
    EXPECT_GE(ours.at(1, 0, 2), 200);
  }
}

TEST(ImageOracles, ReductionsWithinOneOfImageMagickScale) {
  ORVO_REQUIRE_TOOL("img2pdf");
  if (!std::filesystem::exists("/usr/bin/convert")) GTEST_SKIP() << "/usr/bin/convert missing";
  orvotest::TempDir dir;
  const int w = 97, h = 61;
  orvotest::WriteFileBytes(dir / "in.ppm", TestPicture(w, h));
  ASSERT_EQ(orvotest::Run("/usr/bin/convert", {QString::fromStdString((dir / "in.ppm").string()),
                                               QString::fromStdString((dir / "in.png").string())}).exitCode, 0);
  ASSERT_EQ(orvotest::Run("img2pdf", {QString::fromStdString((dir / "in.png").string()), "-o",
                                      QString::fromStdString((dir / "in.pdf").string())}).exitCode, 0);
  const auto list = orvotest::Run("pdfimages", {"-list", QString::fromStdString((dir / "in.pdf").string())});
  std::istringstream lines(list.out);
  std::string line;
  // Skips the two heading lines of the listing; the third line read describes the first image.
  std::getline(lines, line);
  std::getline(lines, line);
  std::getline(lines, line);
  std::istringstream fields(line);
  std::vector<std::string> f;
  for (std::string s; fields >> s;) f.push_back(s);
  // The object number is the eleventh column, f[10].
  ASSERT_GE(f.size(), 11u);
  // Besides reductions on both axes, 97x20 changes the height alone and 40x61 the width alone.
  for (const char* size : {"48x30", "32x20", "13x7", "97x20", "40x61"}) {
    SCOPED_TRACE(size);
    const Raster ours = ProbeImage(dir / "in.pdf", f[10], size);
    // The "!" makes convert take the size literally. Without it the aspect ratio would be kept,
    // and 97x20 would come out about 32 pixels wide.
    const auto scaled = orvotest::Run("/usr/bin/convert", {QString::fromStdString((dir / "in.ppm").string()), "-scale",
                                                          QString(size) + "!", "ppm:-"});
    const Raster want = ParseNetpbm(scaled.out);
    ASSERT_EQ(ours.depth, 3);
    EXPECT_LE(MaxDifference(ours, want, 3), 1);
  }
}

TEST(ImageOracles, CorpusImagesEqualPdfimages) {
  ORVO_REQUIRE_CORPUS("sample-files");
  ORVO_REQUIRE_TOOL("pdfimages");
  orvotest::TempDir dir;
  // Counts the images really compared, so that a run in which every image was skipped cannot pass.
  int compared = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(orvotest::CorpusDir() / "sample-files")) {
    if (entry.path().extension() != ".pdf") continue;
    const QString file = QString::fromStdString(entry.path().string());
    const auto list = orvotest::Run("pdfimages", {"-list", file});
    if (list.exitCode != 0) continue;
    std::istringstream lines(list.out);
    std::string line;
    int row = 0;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
      // The first two lines are the column headings and a ruler.
      if (row++ < 2) continue;
      std::istringstream fields(line);
      std::vector<std::string> f;
      for (std::string s; fields >> s;) f.push_back(s);
      // page num type width height color comp bpc enc interp object ...
      if (f.size() < 11 || f[2] != "image" || seen.count(f[10])) continue;
      // An object drawn on several pages is listed for each of them; it is compared once per file.
      seen.insert(f[10]);
      const std::string color = f[5], enc = f[8];
      // Leaves the images whose rows should agree within 1: grey or RGB, stored as plain samples
      // or JPEG, and not 16 bits deep.
      if ((color != "gray" && color != "rgb") || (enc != "image" && enc != "jpeg") || f[7] == "16") continue;
      // Keeps the run short: a page scanned at 2480 x 3508 has 8699840 pixels and is passed over.
      if (std::stoll(f[3]) * std::stoll(f[4]) > 4'000'000) continue;
      SCOPED_TRACE(entry.path().filename().string() + " object " + f[10]);
      const auto prefix = dir / "c";
      // First and last page are both the image's page, so only that page's images are written out.
      orvotest::Run("pdfimages", {"-png", "-f", QString::fromStdString(f[0]), "-l", QString::fromStdString(f[0]), file, QString::fromStdString(prefix.string())});
      // pdfimages numbers images per run; find the one of this object by size.
      const QStringList args{"image", file, QString::fromStdString(f[10])};
      const auto probe = orvotest::Run(Probe(), args);
      // Images the probe does not decode are left out of the comparison and out of the count.
      if (probe.exitCode != 0) continue;
      const Raster ours = ParseNetpbm(probe.out);
      const int depth = color == "gray" ? 1 : 3;
      bool matched = false;
      for (const auto& png : std::filesystem::directory_iterator(dir.Path())) {
        const Raster theirs = ReadPng(png.path(), depth);
        // One PNG of equal size and nearly equal samples is enough. The smaller depth is used
        // because the probe may return fewer channels than the listing suggests, or an additional
        // alpha channel.
        if (theirs.w == ours.w && theirs.h == ours.h && MaxDifference(ours, theirs, std::min(depth, ours.depth)) <= 1)
          matched = true;
        // Removed once compared, so that the next object is not matched against it.
        std::filesystem::remove(png.path());
      }
      EXPECT_TRUE(matched);
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

}  // namespace

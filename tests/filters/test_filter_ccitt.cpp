// Fax decoding against ghostscript's encoder over a matrix of parameters,
// and Group 4 images embedded by tiff2pdf and img2pdf against pdfimages.

#include <gtest/gtest.h>

#include <sstream>

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_filter_codecs.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_stream_filters.h"
#include "tests/filters/filter_test_tools.h"

using namespace pdf;
using namespace filtertest;

namespace {

// A bitmap of `width` x `height`, 1 for black, rows padded to whole bytes:
// text-like strokes, solid bands, a run longer than 2560 where it fits, noise,
// and blank rows.
TPDFByteArray MakeBitmap(int32_t width, int32_t height, uint32_t seed) {
  // The standard fixes the mt19937 sequence for a given seed, so a failing case can be rebuilt
  // from its seed alone.
  std::mt19937 random(seed);
  // Rounds the row up to whole bytes: 13 columns take 2 bytes, 1728 columns take 216.
  const int32_t line = (width + 7) / 8;
  TPDFByteArray bits(size_t(line) * size_t(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      bool black;
      // The order of these tests matters: row 15 also satisfies the later >= 12 test and would
      // become noise if it were not caught here first. In each group of 16 rows, row 7 holds the
      // long run, rows 12 to 14 noise, and row 15 nothing. At 3000 columns the run covers x = 3 to
      // 2994, which is 2992 pixels; at 13 columns it shrinks to 5.
      if (y % 16 == 15)
        black = false;
      else if (y % 16 == 7)
        black = x >= 3 && x < width - 5;  // one long black run
      else if (y % 16 >= 12)
        black = (random() % 7) == 0;
      else
        black = ((x / 3 + y) % 5 == 0 && (x / 40) % 3 != 2) || (x % 97 < 4);
      // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in the second byte of
      // the row.
      if (black) bits[size_t(y * line + x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  }
  return bits;
}

// Clears the bits beyond the width in every row.
TPDFByteArray MaskPadding(TPDFByteArray bits, int32_t width) {
  const int32_t line = (width + 7) / 8;
  // Without this exit a width divisible by 8 would shift the mask by 8, leaving 0x00 and wiping
  // the last eight real pixels of each row.
  if (width % 8 == 0 || bits.empty()) return bits;
  // For 13 columns, 13 % 8 is 5, so the shift is 3 and the mask 0xF8 keeps the five high bits.
  const uint8_t mask = uint8_t(0xFF << (8 - width % 8));
  // Only complete rows are masked. Output that stops inside a row keeps its tail as it is, so a
  // short result still shows up as a difference.
  for (size_t row = 0; (row + 1) * size_t(line) <= bits.size(); ++row) bits[(row + 1) * size_t(line) - 1] &= mask;
  return bits;
}

// Flips the padding bits along with the pixels, which is why callers mask the padding before
// comparing with another source.
TPDFByteArray Invert(TPDFByteArray bits) {
  for (auto& b : bits) b = uint8_t(~b);
  return bits;
}

// One set of fax parameters, turned into a PostScript dictionary by EncodeFax and into decoder
// settings by Parameters, so that both sides agree unless a test changes a copy.
struct TFaxCase {
  int32_t K;
  bool Align, EndOfLine;
  int32_t Columns;
  bool RowsGiven, EndOfBlock, BlackIs1;
};

std::string Describe(const TFaxCase& c) {
  std::ostringstream s;
  s << "K " << c.K << " align " << c.Align << " EOL " << c.EndOfLine << " columns " << c.Columns << " rows "
    << c.RowsGiven << " EOB " << c.EndOfBlock << " BlackIs1 " << c.BlackIs1;
  return s.str();
}

// PostScript needs the words true and false, where a plain stream insertion of a bool would print
// 1 or 0.
std::string Bool(bool b) { return b ? "true" : "false"; }

// Returns an empty array when ghostscript fails, so callers must check for that before they judge
// the decoder.
TPDFByteArray EncodeFax(const TPDFByteArray& input, const TFaxCase& c, int32_t rows) {
  std::ostringstream filter;
  // Rows 0 stands for a height that is not stated; the data must then mark its own end.
  filter << "<< /K " << c.K << " /Columns " << c.Columns << " /Rows " << (c.RowsGiven ? rows : 0)
         << " /EncodedByteAlign " << Bool(c.Align) << " /EndOfLine " << Bool(c.EndOfLine) << " /EndOfBlock "
         << Bool(c.EndOfBlock) << " /BlackIs1 " << Bool(c.BlackIs1) << " >> /CCITTFaxEncode";
  return GhostscriptEncode(input, filter.str());
}

// Has to mirror the dictionary in EncodeFax field by field, including 0 for a height that is not
// given.
TPDFCCITTFaxParameters Parameters(const TFaxCase& c, int32_t rows) {
  TPDFCCITTFaxParameters p;
  p.K = c.K;
  p.EncodedByteAlign = c.Align;
  p.EndOfLine = c.EndOfLine;
  p.Columns = c.Columns;
  p.Rows = c.RowsGiven ? rows : 0;
  p.EndOfBlock = c.EndOfBlock;
  p.BlackIs1 = c.BlackIs1;
  return p;
}

TEST(FilterCCITT, GhostscriptEncodedMatrix) {
  ORVO_REQUIRE_TOOL("gs");
  const int32_t rows = 40;
  int index = 0;
  for (const int32_t k : {-1, 0, 4})
    for (const bool align : {false, true})
      for (const bool eol : {false, true})
        for (const int32_t columns : {1728, 826, 3000, 13})
          for (const bool rowsGiven : {false, true}) {
            ++index;
            // The counter varies the last two flags without further loops. rowsGiven is the
            // innermost loop, so it is true at even counts, and BlackIs1 goes with it. EndOfBlock
            // is dropped at every sixth case, and only where Rows tells the decoder when to stop.
            // Case 6, for example, has 3000 columns, Rows given, no end of block and BlackIs1 set.
            const TFaxCase c{k, align, eol, columns, rowsGiven, !(rowsGiven && index % 3 == 0), index % 2 == 0};
            const TPDFByteArray raster = MakeBitmap(columns, rows, uint32_t(index));
            // The encoder takes 1 for black only with BlackIs1.
            const TPDFByteArray input = c.BlackIs1 ? raster : Invert(raster);
            const TPDFByteArray encoded = EncodeFax(input, c, rows);
            ASSERT_FALSE(encoded.empty()) << Describe(c);
            TPDFByteArray decoded;
            // An abort leaves the result empty, so the comparison below reports the parameters of
            // that case and the loop goes on.
            try {
              decoded = PDFCCITTFaxDecode(encoded, Parameters(c, rows));
            } catch (const EPDFAbortException&) {
            }
            // Fax codes describe only Columns pixels per row, so padding bits do not survive the
            // round trip and are cleared on both sides.
            EXPECT_EQ(MaskPadding(decoded, columns), MaskPadding(input, columns)) << Describe(c);
          }
}

// Data written with byte alignment but declared without it decodes through
// the second attempt; BlackIs1 inverts the output.
TEST(FilterCCITT, AlignmentRetryAndBlackIs1) {
  ORVO_REQUIRE_TOOL("gs");
  const int32_t rows = 30, columns = 826;
  const TPDFByteArray raster = MakeBitmap(columns, rows, 99);
  const TFaxCase aligned{0, true, false, columns, true, true, false};
  const TPDFByteArray encoded = EncodeFax(Invert(raster), aligned, rows);
  // Only the alignment flag differs between what was written and what is declared, so a correct
  // result must come from the retry.
  TFaxCase declared = aligned;
  declared.Align = false;
  const TPDFByteArray decoded = PDFCCITTFaxDecode(encoded, Parameters(declared, rows));
  EXPECT_EQ(MaskPadding(decoded, columns), MaskPadding(Invert(raster), columns));
  declared.BlackIs1 = true;
  // Compares without a mask: the second output must be the exact complement of the first, padding
  // included.
  EXPECT_EQ(PDFCCITTFaxDecode(encoded, Parameters(declared, rows)), Invert(decoded));
}

// Data cut in half: the rows present come back, the last one completed, and
// decoding stops there even when Rows asks for more.
TEST(FilterCCITT, TruncatedData) {
  ORVO_REQUIRE_TOOL("gs");
  const int32_t rows = 200, columns = 1728;
  const int32_t line = (columns + 7) / 8;
  const TPDFByteArray raster = MakeBitmap(columns, rows, 5);
  for (const int32_t k : {-1, 0, 4}) {
    // BlackIs1 is set, so the raster goes to the encoder without inversion. End-of-line codes are
    // used only with K 4.
    const TFaxCase c{k, false, k == 4, columns, true, true, true};
    const TPDFByteArray encoded = EncodeFax(raster, c, rows);
    const TPDFByteArray half(encoded.begin(), encoded.begin() + std::ptrdiff_t(encoded.size() / 2));
    TPDFByteArray decoded;
    try {
      decoded = PDFCCITTFaxDecode(half, Parameters(c, rows));
    } catch (const EPDFAbortException&) {
    }
    // A row is 216 bytes, so this asks for more than ten rows; an abort, which leaves nothing,
    // fails here too. The next check asks for fewer than the 200 rows encoded.
    ASSERT_GT(decoded.size(), size_t(line) * 10) << k;
    ASSERT_LT(decoded.size(), raster.size()) << k;
    ASSERT_EQ(decoded.size() % size_t(line), 0u);
    // The cut may fall inside the last row, whose remainder is then filled in by the decoder, so
    // only the rows before it can be compared. With 1728 columns there is no padding to mask.
    const size_t complete = decoded.size() - size_t(line);  // all rows before the last
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + std::ptrdiff_t(complete), raster.begin())) << k;
  }
}

// Group 4 pages rendered by ghostscript, embedded by tiff2pdf and img2pdf,
// decode to the bitmap that pdfimages extracts.
TEST(FilterCCITT, GroupFourImagesLikePdfimages) {
  ORVO_REQUIRE_TOOL("gs");
  ORVO_REQUIRE_TOOL("tiff2pdf");
  ORVO_REQUIRE_TOOL("img2pdf");
  ORVO_REQUIRE_TOOL("pdfimages");
  orvotest::TempDir dir;
  orvotest::WriteFileBytes(dir / "page.ps", std::string(
      "/Helvetica findfont 14 scalefont setfont\n"
      "72 700 moveto (Orvo fax page: Group 4 through tiff2pdf and img2pdf) show\n"
      "72 650 moveto (0123456789 abcdefghijklmnopqrstuvwxyz) show\n"
      "100 300 200 200 rectfill 0.5 setgray 320 300 100 100 rectfill showpage\n"));
  // Saves the image stream still encoded and prints K, Columns, Rows and BlackIs1, with a default
  // for each absent key. The order must match the extraction below, which reads a single line and
  // so counts on one image per PDF.
  const QString dumper =
      "import pikepdf,sys\n"
      "p=pikepdf.open(sys.argv[1])\n"
      "for o in p.objects:\n"
      "  if isinstance(o,pikepdf.Stream) and o.get('/Subtype')=='/Image':\n"
      "    open(sys.argv[2],'wb').write(o.read_raw_bytes())\n"
      "    d=o.get('/DecodeParms')\n"
      "    d=d[0] if isinstance(d,pikepdf.Array) else d\n"
      "    print(int(d.get('/K',0)),int(d.get('/Columns',1728)),int(d.get('/Rows',0)),int(bool(d.get('/BlackIs1',False))))\n";
  for (const int resolution : {100, 200}) {
    const auto tif = dir / ("page" + std::to_string(resolution) + ".tif");
    ASSERT_EQ(orvotest::Run("gs", {"-q", "-dBATCH", "-dNOPAUSE", "-sDEVICE=tiffg4",
                                   QString("-r%1").arg(resolution), QString::fromStdString("-sOutputFile=" + tif.string()),
                                   QString::fromStdString((dir / "page.ps").string())}).exitCode, 0);
    for (const char* producer : {"tiff2pdf", "img2pdf"}) {
      const auto pdfFile = dir / (std::string(producer) + std::to_string(resolution) + ".pdf");
      const QString out = QString::fromStdString(pdfFile.string()), in = QString::fromStdString(tif.string());
      const auto made = std::string(producer) == "tiff2pdf" ? orvotest::Run("tiff2pdf", {"-o", out, in})
                                                            : orvotest::Run("img2pdf", {in, "-o", out});
      ASSERT_EQ(made.exitCode, 0) << producer;
      const auto raw = dir / "raw.bin";
      const auto dump = orvotest::Run("/usr/bin/python3", {"-c", dumper, out, QString::fromStdString(raw.string())});
      ASSERT_EQ(dump.exitCode, 0) << dump.err;
      std::istringstream values(dump.out);
      int32_t k = 0, columns = 0, rows = 0, blackIs1 = 0;
      values >> k >> columns >> rows >> blackIs1;
      // K -1 means Group 4, so this confirms that the producer embedded fax data of the kind under
      // test.
      ASSERT_EQ(k, -1) << producer;

      TPDFDictionary dictionary;
      dictionary.AddName("Filter", "CCITTFaxDecode");
      auto* parms = new TPDFDictionary();
      parms->Add("K", k);
      parms->Add("Columns", columns);
      parms->Add("Rows", rows);
      parms->Add("BlackIs1", blackIs1 != 0);
      dictionary.Add("DecodeParms", parms);
      // Goes through the dictionary and the filter chain, unlike the tests above that call the fax
      // decoder directly.
      const TPDFByteArray decoded = PDFDecodeStreamData(dictionary, orvotest::ReadFileBytes(raw), nullptr);

      const auto prefix = dir / "img";
      ASSERT_EQ(orvotest::Run("pdfimages", {out, QString::fromStdString(prefix.string())}).exitCode, 0);
      // Without a format option pdfimages writes one-bit images as PBM files numbered from 000.
      // Each pass overwrites the file of the one before.
      const TPDFByteArray pbm = orvotest::ReadFileBytes(dir / "img-000.pbm");
      const std::string header = "P4\n" + std::to_string(columns) + " " + std::to_string(rows) + "\n";
      // Guards the iterator arithmetic below, which would run past the end of a shorter file.
      ASSERT_GT(pbm.size(), header.size());
      // The header carries width and height, so matching it also proves that Columns and Rows
      // agree with the extracted image.
      ASSERT_EQ(Text(TPDFByteArray(pbm.begin(), pbm.begin() + std::ptrdiff_t(header.size()))), header);
      const TPDFByteArray pixels(pbm.begin() + std::ptrdiff_t(header.size()), pbm.end());
      // PBM keeps 1 for black, the decoded samples of a grey image 0.
      EXPECT_EQ(MaskPadding(Invert(decoded), columns), MaskPadding(pixels, columns))
          << producer << " " << resolution << " dpi";
    }
  }
}

}  // namespace

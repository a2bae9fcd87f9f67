// The byte-level decoders against outside encoders and the behaviours that
// the stream filters promise for odd data.

#include <gtest/gtest.h>

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_filter_codecs.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_stream_filters.h"
#include "tests/filters/filter_test_tools.h"

using namespace pdf;
using namespace filtertest;

namespace {

std::vector<uint8_t> Hex(const std::string& hex) { return PDFASCIIHexDecode(Bytes(hex + ">")); }

// --- ASCIIHex, ASCII85, RunLength: the rules for odd data -------------------

struct TTextCase {
  const char* Name;
  std::string Input;
  std::string Expected;  // hexadecimal; "!" for "the whole result is void"
};

TEST(FilterAscii, HexCases) {
  const TTextCase cases[] = {
      {"mixed case and spaces", "48 65 6c6C6f>", "48656C6C6F"},
      {"odd digit before end", "7>", "70"},
      {"odd digit without end", "7", ""},
      {"bad character ends", "41G42>", "41"},
      {"white space everywhere", std::string("\t4\r\n1\f 4\0""2>", 11), "4142"},
      {"data after end ignored", "41>42", "41"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PDFASCIIHexDecode(Bytes(c.Input)), Hex(c.Expected)) << c.Name;
}

TEST(FilterAscii, Ascii85Cases) {
  const TTextCase cases[] = {
      {"z between groups", "z!!!!!~>", "0000000000000000"},
      {"z inside a group ignored", "!!z!!!~>", "00000000"},
      {"five characters", "87cUR~>", "48656C6C"},
      {"three characters give two bytes", "87c~>", "4865"},
      {"one lone character gives one byte", "8~>", "4A"},
      {"clamped group", "uuuuu~>", "FFFFFFFF"},
      {"white space inside the end marker", "87cUR~ \n>", "48656C6C"},
      {"tilde without end marker", "87cUR~x", "!"},
      {"no end marker", "87cUR", "48656C6C"},
      {"bytes after the end marker", "87cUR~>zzz", "48656C6C"},
      {"characters outside the alphabet skipped", "87{cU}R~>", "48656C6C"},
  };
  for (const auto& c : cases) {
    if (c.Expected == "!") {
      EXPECT_THROW(PDFASCII85Decode(Bytes(c.Input)), EPDFAbortException) << c.Name;
      continue;
    }
    EXPECT_EQ(PDFASCII85Decode(Bytes(c.Input)), Hex(c.Expected)) << c.Name;
  }
}

TEST(FilterAscii, RunLengthCases) {
  const struct {
    const char* Name;
    std::string Input, Expected;
  } cases[] = {
      {"copy, repeat and end", "02616263FE7A80", "6162637A7A7A"},
      {"end code stops", "0041800042", "41"},
      {"cut copy run keeps its bytes", "044142", "4142"},
      {"repeat without its byte", "0041FF", "41"},
      {"longest repeat", "8158", std::string(128, 'X')},
  };
  for (const auto& c : cases) {
    // Expected values are hexadecimal, except plain letters for long runs.
    const auto expected = c.Expected.find('X') != std::string::npos ? Bytes(c.Expected) : Hex(c.Expected);
    EXPECT_EQ(PDFRunLengthDecode(Hex(c.Input)), expected) << c.Name;
  }
}

// The encoders of ghostscript round-trip random data through our decoders.
TEST(FilterAscii, GhostscriptEncodersRoundTrip) {
  ORVO_REQUIRE_TOOL("gs");
  const struct {
    const char* Filter;
    std::vector<uint8_t> (*Decode)(TPDFByteSpan);
  } filters[] = {
      {"/ASCIIHexEncode", &PDFASCIIHexDecode},
      {"/ASCII85Encode", &PDFASCII85Decode},
      {"0 /RunLengthEncode", [](TPDFByteSpan d) { return PDFRunLengthDecode(d); }},
  };
  for (const size_t size : {size_t(0), size_t(1), size_t(4), size_t(7), size_t(5000)}) {
    auto data = SampleData(size, uint32_t(size));
    if (size == 5000) std::fill(data.begin() + 1000, data.begin() + 1300, 0);  // "z" groups, long repeats
    for (const auto& f : filters) {
      const auto encoded = GhostscriptEncode(data, f.Filter);
      ASSERT_FALSE(size > 0 && encoded.empty()) << f.Filter;
      EXPECT_EQ(f.Decode(encoded), data) << f.Filter << " size " << size;
    }
  }
}

// --- Flate ---------------------------------------------------------------------

TEST(FilterFlate, ZlibDataAndItsFaults) {
  ORVO_REQUIRE_TOOL("/usr/bin/python3");
  const auto data = SampleData(300000, 7);
  const auto zlib = Python("import sys,zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))", data);
  ASSERT_GT(zlib.size(), 100u);
  EXPECT_EQ(PDFFlateDecode(zlib), data);
  EXPECT_EQ(PDFFlateEncode(data).size() > 2 ? PDFFlateDecode(PDFFlateEncode(data)) : TPDFByteArray(), data);

  // Cut in the middle: the bytes that zlib itself inflates from the prefix.
  const TPDFByteArray cut(zlib.begin(), zlib.begin() + std::ptrdiff_t(zlib.size() / 2));
  const auto prefix = Python("import sys,zlib; sys.stdout.buffer.write(zlib.decompressobj().decompress(sys.stdin.buffer.read()))", cut);
  ASSERT_FALSE(prefix.empty());
  EXPECT_EQ(PDFFlateDecode(cut), prefix);

  // A damaged check value at the end keeps everything inflated before it.
  TPDFByteArray damaged = zlib;
  damaged.back() ^= 0x55;
  EXPECT_EQ(PDFFlateDecode(damaged), data);

  // Raw deflate data without the zlib header, a preset dictionary, a bad
  // check value and a wrong method all give nothing.
  const TPDFByteArray raw(zlib.begin() + 2, zlib.end());
  EXPECT_TRUE(PDFFlateDecode(raw).empty());
  TPDFByteArray badCheck = zlib;
  badCheck[1] ^= 1;
  EXPECT_TRUE(PDFFlateDecode(badCheck).empty());
  TPDFByteArray dictionary = zlib;
  dictionary[1] = 0xBB;  // 78 BB: FDICT set, check value valid
  EXPECT_TRUE(PDFFlateDecode(dictionary).empty());
  EXPECT_TRUE(PDFFlateDecode(TPDFByteArray{0x78, 0x9C}).empty());
}

TEST(FilterFlate, OutputCapAborts) {
  const TPDFByteArray zeros(1 << 20, 0);
  const auto packed = PDFFlateEncode(zeros);
  EXPECT_EQ(PDFFlateDecode(packed, 1 << 20).size(), size_t(1) << 20);
  EXPECT_THROW(PDFFlateDecode(packed, (1 << 20) - 1), EPDFAbortException);
}

// Large data of unknown size (over 256 KiB of input, no stated length) are
// decoded into reserved room and handed out in pieces: every byte arrives,
// across the pieces' seams and a last piece shorter than the others.
TEST(FilterFlate, LargeOutputOfUnknownSizeArrivesWhole) {
  const size_t size = (size_t(8) << 20) * 2 + 12345;
  const auto data = SampleData(size, 7);
  const auto packed = PDFFlateEncode(data);
  ASSERT_GT(packed.size(), size_t(256) << 10);
  const auto out = PDFFlateDecode(packed, int64_t(size));
  ASSERT_EQ(out.size(), size);
  EXPECT_TRUE(out == data);
  EXPECT_THROW(PDFFlateDecode(packed, int64_t(size) - 1), EPDFAbortException);
}

// --- LZW -----------------------------------------------------------------------

TEST(FilterLzw, GhostscriptEncoderWithAndWithoutEarlyChange) {
  ORVO_REQUIRE_TOOL("gs");
  for (const size_t size : {size_t(1), size_t(600), size_t(20000), size_t(200000)}) {
    const auto data = SampleData(size, uint32_t(size) + 3);
    const auto early = GhostscriptEncode(data, "/LZWEncode");
    const auto late = GhostscriptEncode(data, "<< /EarlyChange 0 >> /LZWEncode");
    ASSERT_FALSE(early.empty());
    EXPECT_EQ(PDFLZWDecode(early, true), data) << size;
    EXPECT_EQ(PDFLZWDecode(late, false), data) << size;
    if (size >= 20000) {
      // The code width changes one code apart: each stream needs its setting.
      EXPECT_NE(PDFLZWDecode(early, false), data);
      EXPECT_NE(PDFLZWDecode(late, true), data);
    }
  }
}

TEST(FilterLzw, EndsAndCaps) {
  // 9-bit codes: 'A' 'B' 258 ("AB") and no end code: the last complete code ends the data.
  // 0x41 = 001000001, 0x42 = 001000010, 258 = 100000010, 257 = 100000001
  const TPDFByteArray withEnd = {0x20, 0x90, 0xA0, 0x50, 0x10};
  EXPECT_EQ(Text(PDFLZWDecode(withEnd)), "ABAB");
  const TPDFByteArray withoutEnd = {0x20, 0x90, 0xA0, 0x40};  // no end code
  EXPECT_EQ(Text(PDFLZWDecode(withoutEnd)), "ABAB");
  const TPDFByteArray partial = {0x20, 0x90, 0xA0};  // the third code is cut
  EXPECT_EQ(Text(PDFLZWDecode(partial)), "AB");
  EXPECT_TRUE(PDFLZWDecode({}).empty());
  // A long run of one byte grows the table to its cap and beyond without a clear code.
  ORVO_REQUIRE_TOOL("gs");
  const TPDFByteArray same(3000000, 'x');
  const auto packed = GhostscriptEncode(same, "/LZWEncode");
  EXPECT_EQ(PDFLZWDecode(packed).size(), same.size());
  EXPECT_THROW(PDFLZWDecode(packed, true, 1000), EPDFAbortException);
}

// --- Predictors ------------------------------------------------------------------

TEST(FilterPredictor, PngRows) {
  TPDFPredictorParameters p;
  p.Predictor = 12;
  p.Columns = 3;
  // Rows of filter types 0 to 4 (3 bytes each, one byte per pixel).
  const TPDFByteArray encoded = {0, 10, 20, 30,  1, 1, 1, 1,  2, 5, 5, 5,  3, 4, 4, 4,  4, 1, 2, 3};
  const TPDFByteArray expected = {10, 20, 30,  1, 2, 3,  6, 7, 8,  7, 11, 13,  8, 13, 16};
  EXPECT_EQ(PDFPredictorDecode(encoded, p), expected);
  // A row cut short: the rest of the row stays zero.
  const TPDFByteArray cut = {0, 10, 20, 30, 2, 1};
  EXPECT_EQ(PDFPredictorDecode(cut, p), (TPDFByteArray{10, 20, 30, 11, 0, 0}));
  // A filter type above 4 voids the stream.
  EXPECT_THROW(PDFPredictorDecode(TPDFByteArray{0, 1, 2, 3, 5, 1, 2, 3}, p), EPDFAbortException);
  // Predictors 1, 3 and 9 change nothing.
  for (const int32_t none : {1, 3, 9}) {
    p.Predictor = none;
    EXPECT_EQ(PDFPredictorDecode(encoded, p), encoded) << none;
  }
}

TEST(FilterPredictor, TiffSamples) {
  const struct {
    const char* Name;
    int32_t Colors, Bits, Columns;
    TPDFByteArray Input, Expected;
  } cases[] = {
      {"8-bit RGB", 3, 8, 2, {10, 20, 30, 1, 2, 3}, {10, 20, 30, 11, 22, 33}},
      {"8-bit two rows restart", 1, 8, 2, {5, 1, 7, 1}, {5, 6, 7, 8}},
      {"16-bit grey wraps", 1, 16, 2, {0xFF, 0xFF, 0x00, 0x02}, {0xFF, 0xFF, 0x00, 0x01}},
      // Four 2-bit samples, each 1 more than its left neighbour: 1 2 3 0.
      {"2-bit grey, sample by sample", 1, 2, 4, {0x55}, {0x6C}},
      // 1-bit: 1 0 0 1 0 0 0 0 as differences give 1 1 1 0 0 0 0 0.
      {"1-bit grey", 1, 1, 8, {0x90}, {0xE0}},
      // 4-bit two components: (1,2) (+1,+1) -> (1,2) (2,3).
      {"4-bit two colours", 2, 4, 2, {0x12, 0x11}, {0x12, 0x23}},
  };
  for (const auto& c : cases) {
    TPDFPredictorParameters p{2, c.Colors, c.Bits, c.Columns};
    EXPECT_EQ(PDFPredictorDecode(c.Input, p), c.Expected) << c.Name;
  }
}

TEST(FilterPredictor, ParametersCheckedBeforeUse) {
  const struct {
    int32_t Predictor, Colors, Bits, Columns;
    bool Valid;
  } cases[] = {
      {12, 1, 0, 1, false},  {12, 1, 3, 1, false},  {12, 1, 12, 1, false}, {12, 1, 32, 1, false},
      {12, 0, 8, 1, false},  {12, 33, 8, 1, false}, {12, 1, 8, 0, false},  {12, 1, 8, -5, false},
      {2, 1, 8, 0, false},   {12, 32, 16, 1, true}, {2, 4, 1, 100, true},  {1, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    TPDFPredictorParameters p{c.Predictor, c.Colors, c.Bits, c.Columns};
    if (c.Valid)
      EXPECT_NO_THROW(PDFCheckPredictorParameters(p));
    else
      EXPECT_THROW(PDFCheckPredictorParameters(p), EPDFAbortException);
  }
  // A huge row on ten bytes of data is refused, not allocated.
  TPDFPredictorParameters huge{12, 1, 8, 1000000000};
  EXPECT_THROW(PDFPredictorDecode(TPDFByteArray(10, 0), huge, 64 << 20), EPDFAbortException);
}

}  // namespace

namespace {

// LZW data of TIFF-differenced RGB rows: the predictor runs after LZW.
TEST(FilterLzw, TiffPredictorAfterLzw) {
  ORVO_REQUIRE_TOOL("gs");
  const int32_t columns = 100, colors = 3, rows = 20;
  const TPDFByteArray image = SampleData(size_t(columns * colors * rows), 11);
  TPDFByteArray differenced = image;
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t i = columns * colors - 1; i >= colors; --i) {
      const size_t at = size_t(y * columns * colors + i);
      differenced[at] = uint8_t(image[at] - image[at - size_t(colors)]);
    }
  const auto lzw = GhostscriptEncode(differenced, "/LZWEncode");
  TPDFDictionary dictionary;
  dictionary.AddName("Filter", "LZWDecode");
  auto* parms = new TPDFDictionary();
  parms->Add("Predictor", 2);
  parms->Add("Colors", colors);
  parms->Add("Columns", columns);
  dictionary.Add("DecodeParms", parms);
  EXPECT_EQ(PDFDecodeStreamData(dictionary, lzw, nullptr), image);
}

}  // namespace

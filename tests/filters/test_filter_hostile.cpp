// Hostile parameters, decompression bombs and random data: every decoder
// ends with empty or capped data, within the output caps, and never crashes.
// Outside sanitizer builds the process runs under a 1 GiB address-space limit.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <zlib.h>

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_filter_codecs.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_stream_filters.h"
#include "tests/filters/filter_test_tools.h"

using namespace pdf;
using namespace filtertest;

namespace {

#ifndef FILTERS_SANITIZED
// Address space of the whole test process; ASan reserves far more, so the
// limit applies only to plain builds.
[[maybe_unused]] const bool MemoryLimited = [] {
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = rlim_t(1) << 30;
  return setrlimit(RLIMIT_AS, &limit) == 0;
}();
#endif

// `size` zero bytes deflated in pieces, so the test never holds them.
TPDFByteArray DeflateZeros(int64_t size) {
  z_stream zs{};
  deflateInit(&zs, 9);
  TPDFByteArray out(1 << 20);
  const TPDFByteArray zeros(1 << 20, 0);
  size_t produced = 0;
  for (int64_t left = size;;) {
    const int64_t piece = std::min<int64_t>(left, int64_t(zeros.size()));
    zs.next_in = const_cast<Bytef*>(zeros.data());
    zs.avail_in = uInt(piece);
    left -= piece;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      if (out.size() - produced < 65536) out.resize(out.size() * 2);
      zs.next_out = out.data() + produced;
      zs.avail_out = uInt(out.size() - produced);
      rc = deflate(&zs, flush);
      produced = out.size() - zs.avail_out;
    } while (zs.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&zs);
  out.resize(produced);
  return out;
}

TPDFRef<TPDFDictionary> Stream(std::initializer_list<const char*> filters, TPDFDictionary* parms = nullptr) {
  TPDFRef<TPDFDictionary> d(new TPDFDictionary());
  auto* a = new TPDFArray();
  for (const char* f : filters) a->AddName(f);
  d->Add("Filter", a);
  if (parms) {
    auto* p = new TPDFArray();
    p->Add(parms);
    d->Add("DecodeParms", p);
  }
  return d;
}

TPDFDictionary* Parms(std::initializer_list<std::pair<const char*, int32_t>> entries) {
  auto* d = new TPDFDictionary();
  for (const auto& [key, value] : entries) d->Add(key, value);
  return d;
}

TEST(FilterHostile, FlateBombs) {
  // 1 GiB of zeros in two deflate layers: a few KiB.
  const TPDFByteArray inner = DeflateZeros(int64_t(1) << 30);
  const TPDFByteArray bomb = PDFFlateEncode(inner);
  ASSERT_LT(bomb.size(), 64u * 1024);
  TPDFLimits small;
  small.MaxDecodedStreamSize = 16 << 20;
  small.MaxDecodedImageSize = 32 << 20;
  EXPECT_TRUE(PDFDecodeStreamData(*Stream({"FlateDecode", "FlateDecode"}), bomb, nullptr, small).empty());
  // As a small image: bounded by the image's expected size.
  auto image = Stream({"FlateDecode", "FlateDecode"});
  image->AddName("Subtype", "Image");
  image->Add("Width", 100);
  image->Add("Height", 100);
  EXPECT_TRUE(PDFDecodeStreamData(*image, bomb, nullptr).empty());
  // With the default limits: empty or capped, never beyond the cap.
  const auto capped = PDFDecodeStreamData(*Stream({"FlateDecode", "FlateDecode"}), bomb, nullptr);
  EXPECT_LE(int64_t(capped.size()), TPDFLimits::Default().MaxDecodedStreamSize);
}

TEST(FilterHostile, LzwBomb) {
  // 'x', then codes 258.. each naming the entry it creates, until the table
  // is full, then the longest code over and over: gigabytes from a few MiB.
  std::vector<int32_t> codes = {'x'};
  for (int32_t c = 258; c < 4096; ++c) codes.push_back(c);
  codes.resize(codes.size() + 2000000, 4095);
  TPDFByteArray data;
  uint64_t bits = 0;
  int count = 0, width = 9;
  int32_t next = 258;
  for (size_t i = 0; i < codes.size(); ++i) {
    bits = (bits << width) | uint32_t(codes[i]);
    count += width;
    while (count >= 8) {
      data.push_back(uint8_t(bits >> (count - 8)));
      count -= 8;
    }
    if (i > 0 && next < 4096) ++next;
    if (next + 1 >= (1 << width) && width < 12) ++width;
  }
  EXPECT_THROW(PDFLZWDecode(data, true, 64 << 20), EPDFAbortException);
  TPDFLimits small;
  small.MaxDecodedStreamSize = 64 << 20;
  EXPECT_TRUE(PDFDecodeStreamData(*Stream({"LZWDecode"}), data, nullptr, small).empty());
  // The table's first part decodes: 1 + 2 + ... bytes of 'x'.
  const TPDFByteArray head(data.begin(), data.begin() + 2000);
  const auto decoded = PDFLZWDecode(head);
  EXPECT_TRUE(std::all_of(decoded.begin(), decoded.end(), [](uint8_t b) { return b == 'x'; }));
}

TEST(FilterHostile, PredictorParameters) {
  const TPDFByteArray data = PDFFlateEncode(TPDFByteArray(10, 1));
  const std::initializer_list<std::pair<const char*, int32_t>> cases[] = {
      {{"Predictor", 12}, {"Columns", 1000000000}},
      {{"Predictor", 15}, {"Columns", 2147483647}, {"Colors", 32}, {"BitsPerComponent", 16}},
      {{"Predictor", 10}, {"Colors", 536870913}},
      {{"Predictor", 12}, {"BitsPerComponent", 0}},
      {{"Predictor", 2}, {"BitsPerComponent", 0}},
      {{"Predictor", 2}, {"BitsPerComponent", 9}},
      {{"Predictor", 2}, {"Columns", -1}},
      {{"Predictor", 2}, {"Colors", -3}},
  };
  for (const auto& entries : cases) {
    EXPECT_TRUE(PDFDecodeStreamData(*Stream({"FlateDecode"}, Parms(entries)), data, nullptr).empty());
    EXPECT_TRUE(PDFDecodeStreamData(*Stream({"LZWDecode"}, Parms(entries)), TPDFByteArray{0x80, 0x0B, 0x60, 0x50, 0x22, 0x0C, 0x0C, 0x85, 0x01}, nullptr).empty());
  }
  // The TIFF predictor works in place: a huge row needs no memory of its own.
  const auto tiff = PDFDecodeStreamData(
      *Stream({"FlateDecode"}, Parms({{"Predictor", 2}, {"Columns", 2147483647}, {"Colors", 32}})), data, nullptr);
  EXPECT_EQ(tiff.size(), 10u);
}

TEST(FilterHostile, FaxParameters) {
  const TPDFByteArray zeros(300, 0), ones(300, 0xFF), random = SampleData(300, 1);
  const std::initializer_list<std::pair<const char*, int32_t>> cases[] = {
      {{"K", -1}, {"Rows", 2000000000}},
      {{"K", 0}, {"Rows", 2000000000}, {"Columns", 2147483647}},
      {{"K", -1}, {"Columns", 0}},
      {{"K", -1}, {"Columns", -8}},
      {{"K", 4}, {"Columns", 2147483647}},
      {{"K", 2147483647}},
      {{"K", -2147483647}, {"Rows", -5}},
      {{"K", -1}, {"Rows", 2000000}},  // stops at the end of the data
      {{"K", 0}, {"Rows", 2000000}, {"EncodedByteAlign", 1}},
  };
  for (const auto& entries : cases)
    for (const auto* data : {&zeros, &ones, &random}) {
      const auto decoded = PDFDecodeStreamData(*Stream({"CCITTFaxDecode"}, Parms(entries)), *data, nullptr);
      EXPECT_LE(decoded.size(), size_t(300) * 8 * 216 + 216);
    }
}

// Random and damaged data through every filter: no crash, bounded output.
TEST(FilterHostile, RandomData) {
  std::mt19937 random(2026);
  const char* filters[] = {"FlateDecode", "LZWDecode", "ASCIIHexDecode", "ASCII85Decode", "RunLengthDecode",
                           "CCITTFaxDecode", "DCTDecode", "JPXDecode", "JBIG2Decode"};
  const TPDFByteArray valid = PDFFlateEncode(SampleData(20000, 3));
  for (int round = 0; round < 300; ++round) {
    TPDFByteArray data = round % 2 ? SampleData(size_t(random() % 3000), uint32_t(round)) : valid;
    for (int k = 0; k < 8; ++k) data.empty() ? void() : void(data[random() % data.size()] = uint8_t(random()));
    for (const char* f : filters) {
      TPDFDictionary* parms = nullptr;
      if (std::string(f) == "CCITTFaxDecode")
        parms = Parms({{"K", int32_t(random() % 7) - 3}, {"Columns", int32_t(random() % 3000) + 1},
                       {"EncodedByteAlign", int32_t(random() % 2)}});
      else if (std::string(f) == "FlateDecode" || std::string(f) == "LZWDecode")
        parms = Parms({{"Predictor", round % 3 ? 12 : 2}, {"Columns", int32_t(random() % 50) + 1},
                       {"Colors", int32_t(random() % 4) + 1}, {"BitsPerComponent", 1 << (random() % 5)}});
      const auto decoded = PDFDecodeStreamData(*Stream({f}, parms), data, nullptr);
      EXPECT_LE(int64_t(decoded.size()), TPDFLimits::Default().MaxDecodedStreamSize);
    }
  }
}

}  // namespace

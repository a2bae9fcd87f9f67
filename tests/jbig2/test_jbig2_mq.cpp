// The big-endian reader, the MQ decoder (against the T.88 Annex H test
// sequence and our own encoder) and the rounding of samples to bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "pdf/core/pdf_exceptions.h"
#include "pdf/image/bigendian_reader.h"
#include "pdf/image/mq_decoder.h"
#include "pdf/image/mq_rounding.h"
#include "tests/support/jbig2_encoder.h"

namespace {

using namespace pdf;

// Reads past the end do not fail: each missing byte counts as 0xFF. ReadBytes is the exception and
// throws when the data is too short.
TEST(BigEndianReader, ShortDataAndEnd) {
  const std::vector<uint8_t> data = {0x12, 0x34, 0x56};
  TBigEndianStreamReader reader(data);
  EXPECT_EQ(reader.ReadByte(), 0x12);
  // Two bytes left: a four-byte integer ends in 0xFF 0xFF.
  EXPECT_EQ(uint32_t(reader.ReadInteger(4)), 0x3456FFFFu);
  // Only a lower bound is checked, so the test does not fix whether the position stops at the end
  // or runs past it.
  EXPECT_TRUE(reader.Position() >= reader.Length());
  reader.SetPosition(3);
  EXPECT_TRUE(reader.IsEOF());
  // Four missing bytes make 0xFFFFFFFF, which is -1 as a signed 32-bit integer, so -1 alone does
  // not tell the end from real data.
  EXPECT_EQ(reader.ReadInteger(4), -1);
  EXPECT_EQ(reader.ReadByte(), 0xFF);
  reader.SetPosition(2);
  EXPECT_EQ(reader.ReadInt16(), 0x56FF);
  reader.SetPosition(0);
  EXPECT_EQ(reader.ReadInteger(1), 0x12);
  EXPECT_EQ(reader.ReadInteger(2), 0x3456);
  reader.SetPosition(1);
  // Only two bytes remain from position 1. The failed read must leave the position alone, because
  // the next line expects to read from 1 again.
  EXPECT_THROW(reader.ReadBytes(3), EPDFAbortException);
  EXPECT_EQ(reader.ReadBytes(2), (std::vector<uint8_t>{0x34, 0x56}));
  // A negative skip moves backwards: the read above ended at 3, and 3 - 3 is 0.
  reader.Skip(-3);
  EXPECT_EQ(reader.Position(), 0);
}

// FQe holds the 16-bit Qe value in its upper half. Despite their names, the Xor fields of both
// rows equal twice the next table index: row 0 moves to index 1, giving 2, and row 46 stays at 46,
// giving 92.
TEST(MQDecoder, TableRows) {
  const TArithmeticQe& first = TArithmeticQeConsts::GetValue(0);
  EXPECT_EQ(first.FQe, 0x56010000u);
  EXPECT_EQ(first.FMpsXor, 2);
  EXPECT_EQ(first.FLpsXor, 2);
  EXPECT_EQ(first.FSwitch, 1);
  const TArithmeticQe& last = TArithmeticQeConsts::GetValue(46);
  EXPECT_EQ(last.FQe, 0x56010000u);
  EXPECT_EQ(last.FMpsXor, 92);
  EXPECT_EQ(last.FLpsXor, 92);
  EXPECT_EQ(last.FSwitch, 0);
}

// T.88 H.2: 256 decisions in one context and the bytes they code to.
const std::vector<uint8_t> kAnnexHInput = {0x00, 0x02, 0x00, 0x51, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x52, 0x87,
                                           0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x82, 0xC0, 0x20, 0x00, 0xFC, 0xD7,
                                           0x9E, 0xF6, 0xBF, 0x7F, 0xED, 0x90, 0x4F, 0x46, 0xA3, 0xBF};
// The last two bytes, 0xFF 0xAC, are an end marker. The encoder test compares the whole vector, so
// Finish must write them too.
const std::vector<uint8_t> kAnnexHCoded = {0x84, 0xC7, 0x3B, 0xFC, 0xE1, 0xA1, 0x43, 0x04, 0x02, 0x20, 0x00,
                                           0x00, 0x41, 0x0D, 0xBB, 0x86, 0xF4, 0x31, 0x7F, 0xFF, 0x88, 0xFF,
                                           0x37, 0x47, 0x1A, 0xDB, 0x6A, 0xDF, 0xFF, 0xAC};

// One context byte serves all 256 decisions. It carries the adapted state, so resetting it between
// bytes would break the sequence. Decisions fill each byte from the high bit down.
TEST(MQDecoder, AnnexHSequence) {
  TArithmeticState state(kAnnexHCoded);
  uint8_t cx = 0;
  for (size_t i = 0; i < kAnnexHInput.size(); ++i) {
    uint8_t byte = 0;
    for (int k = 0; k < 8; ++k) byte = uint8_t((byte << 1) | state.Decode(&cx, 0));
    ASSERT_EQ(byte, kAnnexHInput[i]) << "byte " << i;
  }
}

TEST(MQEncoder, AnnexHSequence) {
  jbig2enc::MQEncoder encoder;
  uint8_t cx = 0;
  for (uint8_t byte : kAnnexHInput)
    for (int k = 7; k >= 0; --k) encoder.Encode(&cx, 0, (byte >> k) & 1);
  EXPECT_EQ(encoder.Finish(), kAnnexHCoded);
}

TEST(MQDecoder, RoundTripManyContexts) {
  std::mt19937 random(7);
  std::vector<int> bits(200000), contexts(bits.size());
  for (size_t i = 0; i < bits.size(); ++i) {
    // Context c yields a 1 in about c * 3 / 2 percent of cases: never for context 0, 94 percent
    // for context 63.
    contexts[i] = int(random() % 64);
    // Skewed per context, so that states move both ways.
    bits[i] = int(random() % 100) < (contexts[i] * 3 / 2) ? 1 : 0;
  }
  jbig2enc::MQEncoder encoder;
  std::vector<uint8_t> ecx(64, 0), dcx(64, 0);
  for (size_t i = 0; i < bits.size(); ++i) encoder.Encode(ecx.data(), uint32_t(contexts[i]), bits[i]);
  const std::vector<uint8_t> coded = encoder.Finish();
  TArithmeticState state(coded);
  // Decoding must ask for the contexts in the order they were encoded. The first mismatch stops
  // the test, since later decisions would mean nothing.
  for (size_t i = 0; i < bits.size(); ++i) ASSERT_EQ(state.Decode(dcx.data(), uint32_t(contexts[i])), bits[i]) << i;
  // Equal context bytes show that both sides adapted their probabilities in step.
  EXPECT_EQ(ecx, dcx);
}

TEST(MQDecoder, EmptyStreamAndMarkers) {
  const std::vector<uint8_t> none;
  TArithmeticState empty(none);
  // The starting interval 0x8000 sits in the upper half of the word, the same scaling as FQe.
  EXPECT_EQ(empty.A(), 0x80000000u);
  EXPECT_EQ(empty.C(), 0u);
  EXPECT_EQ(empty.Ct(), 0);
  uint8_t cx = 0;
  for (int i = 0; i < 1000; ++i) empty.Decode(&cx, 0);  // fed 1-bits, never fails
  // Input stops being consumed at a marker: 0xFF 0xD9 and what follows.
  const std::vector<uint8_t> marked = {0x12, 0x34, 0xFF, 0xD9, 0x55, 0x66, 0x77};
  TArithmeticState state(marked);
  std::vector<uint8_t> contexts(4, 0);
  for (int i = 0; i < 5000; ++i) state.Decode(contexts.data(), uint32_t(i & 3));
  // At most the two data bytes and the two marker bytes count as consumed, even after 5000
  // decisions.
  EXPECT_LE(state.Consumed(), 4);
  // The same decisions come out when the bytes after the marker differ.
  const std::vector<uint8_t> other = {0x12, 0x34, 0xFF, 0xD9, 0x00};
  TArithmeticState a(marked), b(other);
  std::vector<uint8_t> ca(4, 0), cb(4, 0);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(a.Decode(ca.data(), uint32_t(i & 3)), b.Decode(cb.data(), uint32_t(i & 3)));
}

// A context is built either from a copy of preset bytes or from a number of index bits: 4 bits
// give 2^4 = 16 entries. DecodeBit takes no decoder, so the state passed at construction must
// outlive the context.
TEST(MQDecoder, ContextCopies) {
  TArithmeticState state(kAnnexHCoded);
  const std::vector<uint8_t> preset = {0, 0, 0};
  TArithmeticContext copied(&state, preset);
  TArithmeticContext fresh(&state, 4);
  EXPECT_EQ(copied.Context().size(), 3u);
  EXPECT_EQ(fresh.Context().size(), 16u);
  uint8_t byte = 0;
  for (int k = 0; k < 8; ++k) byte = uint8_t((byte << 1) | copied.DecodeBit(1));
  EXPECT_EQ(byte, kAnnexHInput[0]);
}

// Ties go to the even neighbour, then the result wraps modulo 256: 300.2 gives 300 - 256 = 44,
// -2.5 gives -2 and so 254, and 255.5 gives 256 and so 0.
TEST(RoundHalfToEven, Values) {
  struct {
    double value;
    int expected;
  } cases[] = {{2.5, 2},     {3.5, 4},   {254.5, 254}, {-1.5, 254}, {300.2, 44}, {0.5, 0},  {1.5, 2},
               {0.49, 0},    {0.51, 1},  {-0.5, 0},    {-2.5, 254}, {255.0, 255}, {255.5, 0}, {-1.0, 255},
               {1e300, 0},   {-1e300, 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfToEven(c.value), c.expected) << c.value;
  // Converting NaN, an infinity or an out-of-range double to an integer is undefined in C++, so
  // these cases pin the result to 0.
  EXPECT_EQ(RoundHalfToEven(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(RoundHalfToEven(std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(RoundHalfToEven(-std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(RoundHalfToEven(std::numeric_limits<double>::max()), 0);
  // Colour bytes clamp first: -1 is black, not white.
  EXPECT_EQ(RoundToByteClamped(-1.0), 0);
  // 255.7 stays at 255 here, where wrapping would turn the rounded 256 into 0.
  EXPECT_EQ(RoundToByteClamped(255.7), 255);
  EXPECT_EQ(RoundToByteClamped(127.5), 128);
  EXPECT_EQ(RoundToByteClamped(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace

#include "pdf/image/jbig2_huffman.h"

namespace {

// Every standard table is a complete prefix code, and a few codes as T.88
// prints them.
TEST(JBIG2Huffman, StandardTables) {
  for (int n = 1; n <= 15; ++n) {
    const pdf::TJBIG2HuffmanTable* table = pdf::TJBIG2HuffmanTable::Standard(n);
    ASSERT_TRUE(table) << n;
    double kraft = 0;
    // A prefix code is complete when the sum of 2^-length is 1; B.1 has lengths 1, 2, 3, 3, so 0.5
    // + 0.25 + 0.125 + 0.125. Sums of such powers of two are exact in a double.
    for (const auto& line : table->Lines()) kraft += std::ldexp(1.0, -line.PrefixLength);
    EXPECT_DOUBLE_EQ(kraft, 1.0) << "B." << n;
  }
  EXPECT_FALSE(pdf::TJBIG2HuffmanTable::Standard(0));
  EXPECT_FALSE(pdf::TJBIG2HuffmanTable::Standard(16));
  // B.2: 0 is "0", 2 is "110", the upper range "111110", OOB "111111".
  const pdf::TJBIG2HuffmanTable& b2 = *pdf::TJBIG2HuffmanTable::Standard(2);
  // Code takes the index of a table line, not a decoded value: index 5 is the upper range and
  // index 6 is OOB.
  EXPECT_EQ(b2.Code(0), 0u);
  EXPECT_EQ(b2.Code(2), 6u);
  EXPECT_EQ(b2.Code(5), 62u);
  EXPECT_EQ(b2.Code(6), 63u);
  // Decoding: B.1 "10" + 8 bits 0x05 = 21; B.15 lower range "1111110" +
  // 32 bits 3 = -28; B.8 "01" is OOB.
  const std::vector<uint8_t> bits = {0x81, 0x7F, 0x00, 0x00, 0x00, 0x01, 0xA0};
  // The three codes follow each other without byte alignment: 10 bits, then 7 + 32, then 2, which
  // is 51 of the 56 bits available.
  pdf::TJBIG2BitReader reader(bits);
  int64_t v = 0;
  EXPECT_TRUE(reader.Decode(*pdf::TJBIG2HuffmanTable::Standard(1), v));
  EXPECT_EQ(v, 21);
  EXPECT_TRUE(reader.Decode(*pdf::TJBIG2HuffmanTable::Standard(15), v));
  // A lower range counts downwards from its bound: -25 - 3 = -28.
  EXPECT_EQ(v, -28);
  EXPECT_FALSE(reader.Decode(*pdf::TJBIG2HuffmanTable::Standard(8), v));
  // Decode also returned false for OOB, so Overrun is what tells that result from running out of
  // data.
  EXPECT_FALSE(reader.Overrun());
}

}  // namespace

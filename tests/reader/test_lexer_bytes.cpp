// The byte-level pieces of the lexer: keyword matching, number scanning and
// the file reader's token and number reading.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_document_reader_base.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_lexer.h"

#include <gtest/gtest.h>

#include <string>

using namespace pdf;

namespace {

TPDFSharedBytes Bytes(const std::string& s) { return PDFMakeSharedBytes(std::vector<uint8_t>(s.begin(), s.end())); }

// Position (index of the byte after the match) of every match of the keyword.
std::vector<size_t> Matches(const std::string& keyword, const std::string& input) {
  // One matcher serves the whole input because it carries a partial match from byte to byte.
  // Compare returns true at the byte that completes the keyword, so "oobj" completes at index 3
  // and gives 4.
  TPDFKeywordMatcher matcher(keyword);
  std::vector<size_t> result;
  for (size_t i = 0; i < input.size(); ++i)
    if (matcher.Compare(static_cast<uint8_t>(input[i]))) result.push_back(i + 1);
  return result;
}

}  // namespace

// A byte that breaks a partial match may itself belong to the next one. In "%%%EOF" the third
// percent sign breaks a match of two, yet the last two must still count: going back to one matched
// byte would miss the end at 6. The case with ends 14 and 23 shows that the matcher starts over
// after a full match.
TEST(KeywordMatcher, RetestsTheByteThatBrokeAPartialMatch) {
  struct Case {
    std::string keyword, input;
    std::vector<size_t> ends;
  } cases[] = {
      {"endstream", "eendstream", {10}},
      {"obj", "oobj", {4}},
      {"EI", "EEI", {3}},
      {"%%EOF", "%%%EOF", {6}},
      {"%%EOF", "%%EO%%EOF", {9}},
      {"endstream", "data endstreamendstream", {14, 23}},
      {"stream", "strea stream", {12}},
      {"xref", "xrexref", {7}},
      {"trailer", "nothing here", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Matches(c.keyword, c.input), c.ends) << c.keyword << " in " << c.input;
}

TEST(KeywordMatcher, InvertedMatchFromTheLastByte) {
  TPDFKeywordMatcher matcher("%%EOF");
  const std::string input = "FOEE%%%";  // "%%EOF" read backwards is "FOE%%"
  std::string reversed = "FOE%%";
  bool hit = false;
  // Each call overwrites the result, so the check below sees only the last byte. The doubled F
  // also breaks a partial match and must start a new one.
  for (char c : std::string("FFOE%%")) hit = matcher.CompareInverted(static_cast<uint8_t>(c));
  EXPECT_TRUE(hit);
  (void)input;
  (void)reversed;
}

TEST(KeywordMatcher, EmptyKeywordAborts) { EXPECT_THROW(TPDFKeywordMatcher(""), EPDFAbortException); }

// The exponent forms are narrow: it takes a capital E after a fraction, so "2.5e3" stops at 3 and
// "1E5" is the integer 1. An exponent that takes the value past the float range, as in "3.5E38",
// gives 0. A second minus does not cancel the first, and a minus inside a fraction is consumed
// with its digits without changing the value.
TEST(NumberScanner, ReadsTheLexerNumberForms) {
  struct Case {
    std::string text;
    TPDFScannedNumber::TKind kind;
    double value;
    int64_t endPosition;  // where the provider stands afterwards
  } cases[] = {
      {"1.5 ", TPDFScannedNumber::nkReal, 1.5, 3},
      {"1,5 ", TPDFScannedNumber::nkReal, 1.5, 3},
      {".5 ", TPDFScannedNumber::nkReal, 0.5, 2},
      {"--3 ", TPDFScannedNumber::nkInteger, -3, 3},
      {"-7]", TPDFScannedNumber::nkInteger, -7, 2},
      {"+12 ", TPDFScannedNumber::nkInteger, 12, 3},
      {"2.5E3 ", TPDFScannedNumber::nkReal, 2500, 5},
      {"2.5E-1 ", TPDFScannedNumber::nkReal, 0.25, 6},
      {"2.5e3 ", TPDFScannedNumber::nkReal, 2.5, 3},
      {"2.5E39 ", TPDFScannedNumber::nkReal, 0, 6},
      {"3.5E38 ", TPDFScannedNumber::nkReal, 0, 6},
      {"1.25-7 ", TPDFScannedNumber::nkReal, 1.25, 6},
      {"1.0000004 ", TPDFScannedNumber::nkReal, 1.0, 9},
      {"1E5 ", TPDFScannedNumber::nkInteger, 1, 1},
      {"0.1", TPDFScannedNumber::nkReal, 0.1f, 3},
      {"42", TPDFScannedNumber::nkInteger, 42, 2},
      {"4294967297 ", TPDFScannedNumber::nkInteger, 1, 10},  // 32-bit wrap-around
      {"-x", TPDFScannedNumber::nkNone, 0, 1},
      {"-", TPDFScannedNumber::nkNone, 0, 1},
  };
  for (const auto& c : cases) {
    // A fresh provider at offset 0 makes the end positions count from the start of the text.
    TPDFBytesProvider provider(Bytes(c.text), 0);
    const TPDFScannedNumber n = PDFScanSignedNumber(provider);
    EXPECT_EQ(n.Kind, c.kind) << c.text;
    if (n.Kind == TPDFScannedNumber::nkInteger) {
      EXPECT_EQ(n.Integer, static_cast<int32_t>(c.value)) << c.text;
    }
    if (n.Kind == TPDFScannedNumber::nkReal) {
      EXPECT_FLOAT_EQ(n.Real, static_cast<float>(c.value)) << c.text;
    }
    // The delimiter stays unread, so "-7]" ends at 2. A lone minus gives no number but is still
    // consumed, so "-x" ends at 1.
    EXPECT_EQ(provider.Position(), c.endPosition) << c.text;
  }
}

// Integer64 keeps what the 32-bit field wraps. Past 64 bits it saturates evenly on both sides, so
// the negative limit is -INT64_MAX, not INT64_MIN.
TEST(NumberScanner, IntegersBeyond32BitsKeepTheirValue) {
  struct Case {
    std::string text;
    int64_t value;
    bool fits;
  } cases[] = {
      {"2147483647 ", 2147483647LL, true},
      {"2147483648 ", 2147483648LL, false},
      {"-2147483648 ", -2147483648LL, true},
      {"4294967297 ", 4294967297LL, false},
      {"12345678901234 ", 12345678901234LL, false},
      {"99999999999999999999999 ", INT64_MAX, false},  // saturated
      {"-99999999999999999999999 ", -INT64_MAX, false},
  };
  for (const auto& c : cases) {
    TPDFBytesProvider provider(Bytes(c.text), 0);
    const TPDFScannedNumber n = PDFScanSignedNumber(provider);
    EXPECT_EQ(n.Kind, TPDFScannedNumber::nkInteger) << c.text;
    EXPECT_EQ(n.Integer64, c.value) << c.text;
    EXPECT_EQ(n.FitsInteger32(), c.fits) << c.text;
  }
  // A real whose integer part is beyond 32 bits.
  TPDFBytesProvider provider(Bytes("5000000000.5 "), 0);
  // Building the real from a wrapped 32-bit integer part would give 705032704.5 here.
  EXPECT_FLOAT_EQ(PDFScanSignedNumber(provider).Real, 5000000000.5f);
}

// A lone plus aborts, unlike a lone minus, and an exponent must be a whole number with at least
// one digit.
TEST(NumberScanner, MalformedNumbersAbort) {
  for (const std::string text : {"+", "2.5E", "2.5Ex", "2.5E1.5 "}) {
    TPDFBytesProvider provider(Bytes(text), 0);
    EXPECT_THROW(PDFScanSignedNumber(provider), EPDFAbortException) << text;
  }
}

TEST(StreamBaseReader, TokensAndNumbers) {
  TPDFStreamBaseReader reader(Bytes("  % comment\n xref\n0 6\n0000000015 00000 n\r\n1a 2.00 7"));
  // The leading spaces and the comment line are skipped before the token is compared.
  EXPECT_TRUE(reader.ReadToken("xref"));
  EXPECT_EQ(reader.ReadNumber(), 0);
  EXPECT_EQ(reader.ReadNumber(), 6);
  // The width ends the read right after the tenth digit, so the next byte is the space.
  EXPECT_EQ(reader.ReadNumber(10), 15);
  EXPECT_EQ(reader.ReadByte(), ' ');
  EXPECT_EQ(reader.ReadNumber(5), 0);
  int64_t n = 0;
  reader.ReadByte();
  EXPECT_EQ(reader.ReadByte(), 'n');
  // The failed read still moves past "1a"; otherwise the next call could not give 2.
  EXPECT_FALSE(reader.TryReadNumber(n)) << "hexadecimal letters are not decimal digits";
  // The fraction of "2.00" is dropped but consumed, since the following call gives 7.
  EXPECT_TRUE(reader.TryReadNumber(n));
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(reader.TryReadNumber(n));
  EXPECT_EQ(n, 7);
  EXPECT_FALSE(reader.TryReadNumber(n));
}

// The match needs no word boundary: "endobj" is found inside "eendobj", at bytes 5 to 10, which
// leaves the reader at 11. A search that fails runs to the end of the data.
TEST(StreamBaseReader, FindTokenStandsAfterTheMatch) {
  TPDFStreamBaseReader reader(Bytes("abc eendobj x endobj"));
  EXPECT_TRUE(reader.FindToken("endobj"));
  EXPECT_EQ(reader.CurrentPosition(), 11);
  EXPECT_TRUE(reader.FindToken("endobj"));
  EXPECT_EQ(reader.CurrentPosition(), 20);
  EXPECT_FALSE(reader.FindToken("endobj"));
  EXPECT_TRUE(reader.IsEOF());
}

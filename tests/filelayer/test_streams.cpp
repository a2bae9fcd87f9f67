// Streams read through the object table: the document's budget of decoded
// bytes, indirect filter parameters resolved through the table a stream
// came from, object streams (large ones, "Extends" chains with loops), and
// Flate data that the whole-buffer decoder refuses.

#include "pdf/core/pdf_filter_codecs.h"
#include "pdf/core/pdf_document_reader.h"
#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_utils.h"
#include "tests/filelayer/filelayer_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>


namespace {

using namespace filelayertest;
using pdf::TPDFObjectTable;

std::unique_ptr<TPDFObjectTable> Open(const std::string& file, const pdf::TPDFLimits& limits = pdf::TPDFLimits::Default()) {
  auto table = std::make_unique<TPDFObjectTable>(pdf::PDFMakeSharedBytes(std::vector<uint8_t>(file.begin(), file.end())),
                                                 limits);
  table->Open();
  return table;
}

std::string Deflate(const std::string& data) {
  const std::vector<uint8_t> packed =
      pdf::PDFFlateEncode(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
  return std::string(packed.begin(), packed.end());
}

std::string StreamObject(const std::string& entries, const std::string& data) {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

pdf::TPDFStream* StreamOf(TPDFObjectTable& table, int32_t number) {
  pdf::TPDFBase* object = table.FindObject(number);
  return object && object->ObjectType() == pdf::otStream ? static_cast<pdf::TPDFStream*>(object) : nullptr;
}

std::string Text(const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); }

// Ten streams of 1 MiB each against a budget of 3 MiB: three decode, the
// rest stay empty, one message says so, and a stream decoded before keeps
// its data when it is decoded again; asked for again, the stream the budget
// ran out at stays empty like the rest.
TEST(StreamBudget, DocumentStopsDecodingPastItsBudget) {
  const std::string megabyte(1 << 20, 'x');
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  for (int i = 0; i < 10; ++i) bodies.push_back(StreamObject("/Filter /FlateDecode", Deflate(megabyte)));
  pdf::TPDFLimits limits;
  limits.MinDecodedDocumentSize = 3 << 20;
  limits.DecodedDocumentSizeFactor = 1;
  auto table = Open(MakePdf(bodies, "/Root 1 0 R"), limits);
  int decoded = 0;
  for (int32_t n = 3; n <= 12; ++n) decoded += StreamOf(*table, n)->UncompressedData().size() == megabyte.size();
  EXPECT_EQ(decoded, 3);
  EXPECT_EQ(StreamOf(*table, 3)->UncompressedData().size(), megabyte.size());
  decoded = 0;
  for (int32_t n = 3; n <= 12; ++n) decoded += StreamOf(*table, n)->UncompressedData().size() == megabyte.size();
  EXPECT_EQ(decoded, 3);
  ASSERT_EQ(table->Messages().size(), 1);
  EXPECT_TRUE(table->Messages()[0].contains("more data than allowed"));
  // The default budget takes all of them.
  auto roomy = Open(MakePdf(bodies, "/Root 1 0 R"));
  EXPECT_EQ(roomy->Walk().DecodedBytes, 10 << 20);
}

// "Filter" and "DecodeParms" as indirect objects: UncompressedData() of the
// stream resolves them through the table that read it; a stream kept after
// its table has gone decodes without them, and does not touch the table.
TEST(StreamOwner, IndirectFilterAndParametersResolveThroughTheTable) {
  // Rows of 4 bytes with the TIFF predictor: each byte the difference to the one before.
  const std::string rows = "ABCDabcd0123";
  std::string differences = rows;
  for (size_t i = 0; i < rows.size(); ++i)
    if (i % 4) differences[i] = char(rows[i] - rows[i - 1]);
  const std::string file = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
       StreamObject("/Filter 4 0 R /DecodeParms 5 0 R", Deflate(differences)), "/FlateDecode",
       "<< /Predictor 2 /Columns 4 /Colors 1 /BitsPerComponent 8 >>",
       StreamObject("/Filter [7 0 R] /DecodeParms [5 0 R]", Deflate(differences)), "/FlateDecode"},
      "/Root 1 0 R");
  pdf::TPDFRef<pdf::TPDFStream> kept;
  {
    auto table = Open(file);
    EXPECT_EQ(Text(StreamOf(*table, 3)->UncompressedData()), rows);
    EXPECT_EQ(Text(StreamOf(*table, 6)->UncompressedData()), rows);
    kept.Reset(StreamOf(*table, 3));
  }
  EXPECT_TRUE(kept->UncompressedData().empty() || Text(kept->UncompressedData()) != rows);
}

// One object stream of 64,000 members (made by the reader benchmark's
// script): every member reads, and the table lists what qpdf lists.
TEST(ObjectStreams, LargeStreamReadsEveryMember) {
  ORVO_REQUIRE_TOOL("qpdf");
  orvotest::TempDir dir;
  const auto file = dir / "objstm.pdf";
  const auto made = orvotest::Run(
      "/usr/bin/python3",
      {Str(orvotest::SourceDir() / "bench/reader/make_object_stream_file.py"), Str(file), "64000"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const auto walk = orvotest::Run(Probe(), {"walk", Str(file)});
  EXPECT_EQ(walk.out, "objects 64005\nunreadable 0\nstreams 2\ndecoded-bytes 6393648\nrecovered 0\n");
  const auto ours = orvotest::Run(Probe(), {"xref", Str(file)});
  const auto qpdf = orvotest::Run("qpdf", {"--show-xref", Str(file)});
  // qpdf also lists the free entry 0 and the cross-reference stream itself.
  EXPECT_NE(qpdf.out.find(ours.out.substr(0, 200)), std::string::npos);
  EXPECT_EQ(std::count(ours.out.begin(), ours.out.end(), '\n'), 64005);
}

// "Extends": a member listed under a stream that does not hold it is found
// in the stream that one extends; a loop of Extends ends.
TEST(ObjectStreams, ExtendsIsFollowedAndLoopsEnd) {
  auto objectStream = [](int32_t member, const std::string& body, const std::string& extends) {
    const std::string header = std::to_string(member) + " 0 ";
    return StreamObject("/Type /ObjStm /N 1 /First " + std::to_string(header.size()) + " " + extends,
                        header + body);
  };
  // 3 and 4 extend each other; 3 holds 10, 4 holds 11; the table lists both under 3.
  std::string head = "%PDF-1.5\n";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R /A 10 0 R /B 11 0 R /C 12 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
      objectStream(10, "(ten)", "/Extends 4 0 R"), objectStream(11, "(eleven)", "/Extends 3 0 R")};
  std::string out = head;
  std::vector<int64_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(int64_t(out.size()));
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  // The cross-reference stream (object 5): 1..5 in the file, 10, 11, 12 in stream 3.
  std::string rows;
  auto row = [&](int type, int64_t a, int b) {
    rows += char(type);
    for (int s = 24; s >= 0; s -= 8) rows += char((a >> s) & 0xFF);
    rows += char(b);
  };
  row(0, 0, 0);
  for (int64_t offset : offsets) row(1, offset, 0);
  const int64_t xref = int64_t(out.size());
  row(1, xref, 0);
  for (int i = 6; i < 10; ++i) row(0, 0, 0);
  row(2, 3, 0);
  row(2, 3, 1);
  row(2, 3, 2);
  out += "5 0 obj\n" + StreamObject("/Type /XRef /Size 13 /W [1 4 1] /Root 1 0 R", rows) + "\nendobj\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  auto table = Open(out);
  pdf::TPDFBase* ten = table->FindObject(10);
  pdf::TPDFBase* eleven = table->FindObject(11);
  ASSERT_TRUE(ten && eleven);
  EXPECT_EQ(static_cast<pdf::TPDFString*>(ten)->Value(), "ten");
  EXPECT_EQ(static_cast<pdf::TPDFString*>(eleven)->Value(), "eleven");
  EXPECT_EQ(table->FindObject(12), nullptr);
}

// Flate data that the whole-buffer decoder refuses keep what zlib's
// streaming inflate gives, as zlib-flate does; stated sizes that are wrong
// change nothing; output past the cap aborts the decoding.
TEST(FlateDecoding, RefusedDataKeepPartialOutputLikeZlib) {
  std::string plain;
  for (int i = 0; i < 20000; ++i) plain += "line " + std::to_string(i * 7919 % 10007) + "\n";
  const std::string packed = Deflate(plain);
  auto decode = [](const std::string& data, int64_t expected, int64_t cap = pdf::PDFDefaultMaxDecodedSize) {
    return Text(pdf::PDFFlateDecode(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()), cap, expected));
  };
  std::string badChecksum = packed;
  badChecksum.back() = char(badChecksum.back() ^ 0x55);
  const std::string truncated = packed.substr(0, packed.size() / 2);
  for (int64_t expected : {int64_t(-1), int64_t(10), int64_t(plain.size()), int64_t(1) << 40}) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(decode(packed, expected), plain);
    EXPECT_EQ(decode(packed + "trailing garbage", expected), plain);
    EXPECT_EQ(decode(badChecksum, expected), plain);
    const std::string partial = decode(truncated, expected);
    EXPECT_FALSE(partial.empty());
    EXPECT_EQ(plain.compare(0, partial.size(), partial), 0);
    if (orvotest::HaveTool("zlib-flate")) {
      EXPECT_EQ(partial, orvotest::Run("zlib-flate", {"-uncompress"}, truncated).out);
      EXPECT_EQ(decode(badChecksum, expected), orvotest::Run("zlib-flate", {"-uncompress"}, badChecksum).out);
    }
    EXPECT_THROW(decode(packed, expected, int64_t(plain.size()) - 1), pdf::EPDFAbortException);
  }
  const std::string bomb = Deflate(std::string(64 << 20, '\0'));
  EXPECT_THROW(decode(bomb, -1, 1 << 20), pdf::EPDFAbortException);
  EXPECT_EQ(decode(bomb, -1).size(), size_t(64) << 20);
}

}  // namespace

namespace {

// A hybrid file: the classic table marks object 4 free (for readers without
// cross-reference streams), its XRefStm lists 4 inside object stream 5. The
// stream's entry takes the place of the free one of its own section; a free
// entry of a newer section still hides the object. As qpdf reads it.
TEST(HybridFiles, StreamEntriesReplaceFreeEntriesOfTheirOwnTable) {
  ORVO_REQUIRE_TOOL("qpdf");
  const std::string member = "4 0 (four)";
  std::string rows;
  rows += char(2);
  rows += std::string("\0\0\0\5", 4);
  rows += char(0);
  std::string out = "%PDF-1.5\n";
  std::vector<int64_t> offsets(6, 0);
  auto add = [&](int32_t number, const std::string& body) {
    offsets[size_t(number)] = int64_t(out.size());
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  };
  add(1, "<< /Type /Catalog /Pages 2 0 R /Extra 4 0 R >>");
  add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
  add(3, StreamObject("/Type /XRef /Size 6 /W [1 4 1] /Index [4 1]", rows));
  add(5, StreamObject("/Type /ObjStm /N 1 /First 4", member));
  const int64_t xref = int64_t(out.size());
  char line[32];
  out += "xref\n0 6\n0000000000 65535 f \n";
  for (int32_t n = 1; n <= 5; ++n) {
    if (n == 4)
      std::snprintf(line, sizeof line, "%010d %05d f \n", 0, 1);
    else
      std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offsets[size_t(n)]));
    out += line;
  }
  out += "trailer\n<< /Size 6 /Root 1 0 R /XRefStm " + std::to_string(offsets[3]) + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  orvotest::TempDir dir;
  const auto file = dir / "hybrid.pdf";
  orvotest::WriteFileBytes(file, out);
  const auto qpdf = orvotest::Run("qpdf", {"--show-object=4", Str(file)});
  ASSERT_EQ(qpdf.out, "(four)\n");
  auto table = Open(out);
  pdf::TPDFBase* four = table->FindObject(4);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(static_cast<pdf::TPDFString*>(four)->Value(), "four");

  // An update that frees object 4: the newer section decides.
  const std::string freed =
      out + "xref\n4 1\n0000000000 00002 f \ntrailer\n<< /Size 6 /Root 1 0 R /Prev " + std::to_string(xref) +
      " >>\nstartxref\n" + std::to_string(out.size()) + "\n%%EOF\n";
  orvotest::WriteFileBytes(file, freed);
  EXPECT_EQ(orvotest::Run("qpdf", {"--show-object=4", Str(file)}).out, "null\n");
  EXPECT_EQ(Open(freed)->FindObject(4), nullptr);
}

}  // namespace

namespace {

// An indirect object read from its offset without parsing, then parsed.
TEST(IndirectObjects, ReadAtOffsetThenParsed) {
  const std::string file = MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                                    "(drei)"},
                                   "/Root 1 0 R");
  auto table = Open(file);
  const int64_t offset = file.find("3 0 obj");
  pdf::TPDFRef<pdf::TPDFIndirectObject> indirect = table->Reader().ReadIndirectObject(offset);
  ASSERT_TRUE(indirect);
  EXPECT_EQ(indirect->Number(), 3);
  EXPECT_EQ(indirect->Generation(), 0);
  pdf::TPDFRef<pdf::TPDFBase> object = table->Reader().ReadObject(*indirect);
  ASSERT_TRUE(object && object->ObjectType() == pdf::otString);
  EXPECT_EQ(static_cast<pdf::TPDFString*>(object.Get())->Value(), "drei");
  EXPECT_THROW(table->Reader().ReadIndirectObject(offset + 2), pdf::EPDFAbortException);
}

TEST(EngineUtilities, CopyDataCopiesRangesThatFit) {
  std::vector<int16_t> source = {1, 2, 3, 4, 5};
  std::vector<int16_t> target(5, 0);
  EXPECT_TRUE(pdf::TPDFUtils::CopyData(source, 1, target, 2, 3));
  EXPECT_EQ(target, (std::vector<int16_t>{0, 0, 2, 3, 4}));
  EXPECT_FALSE(pdf::TPDFUtils::CopyData(source, 3, target, 0, 3));
  EXPECT_FALSE(pdf::TPDFUtils::CopyData(source, 0, target, 3, 3));
  EXPECT_FALSE(pdf::TPDFUtils::CopyData(source, -1, target, 0, 1));
  // Overlapping, within one array.
  EXPECT_TRUE(pdf::TPDFUtils::CopyData(source, 0, source, 1, 4));
  EXPECT_EQ(source, (std::vector<int16_t>{1, 1, 2, 3, 4}));
}

}  // namespace

// Edge cases of the segment layer, and hostile streams: each ends with no page
// (empty filter data), quickly and without touching memory it should not.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_stream_filters.h"
#include "pdf/image/image_codecs.h"
#include "pdf/image/jbig2_image.h"
#include "tests/support/jbig2_encoder.h"
#include "tests/support/test_support.h"

namespace {

namespace je = jbig2enc;
using je::Bitmap;
using je::Segment;

pdf::TJBIG2ImageRef DecodePage(const std::vector<Segment>& page, const std::vector<Segment>& globals = {}) {
  const std::vector<uint8_t> data = je::WriteSegments(page);
  const std::vector<uint8_t> g = je::WriteSegments(globals);
  return pdf::TJBIG2Image::DecodePage(data, globals.empty() ? nullptr : &g, pdf::TPDFLimits::Default());
}

std::vector<uint8_t> Filter(const std::vector<uint8_t>& data) {
  pdf::PDFRegisterImageCodecs();
  pdf::TPDFRef<pdf::TPDFDictionary> dict(new pdf::TPDFDictionary());
  dict->AddName("Filter", "JBIG2Decode");
  return pdf::PDFDecodeStreamData(*dict, data, nullptr);
}

Segment Raw(uint32_t number, uint8_t type, std::vector<uint8_t> data, std::vector<uint32_t> referred = {}) {
  Segment s;
  s.number = number;
  s.type = type;
  s.data = std::move(data);
  s.referred = std::move(referred);
  return s;
}

// --- Edge cases --------------------------------------------------------------

TEST(JBIG2EdgeCases, SmallPagesThroughTheFilter) {
  // 8 x 1, white: one byte 0xFF after the inversion.
  EXPECT_EQ(Filter(je::WriteSegments({je::PageInfo(0, 8, 1), je::EndOfFile(1)})), std::vector<uint8_t>{0xFF});
  // Black default pixel, no regions: every byte 0x00.
  EXPECT_EQ(Filter(je::WriteSegments({je::PageInfo(0, 16, 2, 4)})), std::vector<uint8_t>(4, 0x00));
  // No page information: empty even when a region decodes.
  const Bitmap b = je::RandomBitmap(20, 10, 1);
  EXPECT_TRUE(Filter(je::WriteSegments({je::GenericRegion(0, b, 0, 0, 0, je::NominalGeneric(0))})).empty());
  // A black default pixel of a width that is no multiple of 8: padding stays
  // as the inverted row says (0 bits past the width before inversion).
  EXPECT_EQ(Filter(je::WriteSegments({je::PageInfo(0, 3, 1, 4)})), std::vector<uint8_t>{0x1F});
}

TEST(JBIG2EdgeCases, LongReferredToCount) {
  // Count byte 0xE0 with a count of 5 in the three bytes after it: one
  // retention byte follows, then five one-byte numbers.
  const Bitmap b = je::RandomBitmap(30, 20, 2);
  std::vector<Segment> page = {je::PageInfo(0, 30, 20)};
  for (uint32_t n = 1; n <= 5; ++n) page.push_back(je::TableSegment(n, je::DefaultCustomDH()));
  Segment region = je::GenericRegion(6, b, 0, 0, 0, je::NominalGeneric(0));
  region.referred = {1, 2, 3, 4, 5};
  page.push_back(region);
  const std::vector<uint8_t> bytes = je::WriteSegment(region);
  ASSERT_EQ(bytes[5], 0xE0);
  ASSERT_EQ(bytes[8], 5);
  const pdf::TJBIG2ImageRef decoded = DecodePage(page);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(Bitmap::FromPacked(30, 20, decoded->Data()) == b);
}

TEST(JBIG2EdgeCases, RegionsAtOddPositionsAndEmptyTextRegions) {
  const Bitmap b = je::RandomBitmap(21, 9, 3);
  Bitmap page(40, 20);
  page.Draw(b, 3, 2);
  page.Draw(b, -5, 15);
  const pdf::TJBIG2ImageRef decoded =
      DecodePage({je::PageInfo(0, 40, 20), je::GenericRegion(1, b, 3, 2, 0, je::NominalGeneric(0)),
                  je::GenericRegion(2, b, uint32_t(-5), 15, 0, je::NominalGeneric(1)),
                  je::TextRegion(3, {}, {}, {}, 40, 20, 0, 0, 0, je::TextOptions())});
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(Bitmap::FromPacked(40, 20, decoded->Data()) == page);
}

TEST(JBIG2EdgeCases, UnknownSegmentsAreSkipped) {
  const Bitmap b = je::RandomBitmap(30, 20, 4);
  const pdf::TJBIG2ImageRef decoded =
      DecodePage({Raw(0, 52, {1, 2, 3, 4}), je::PageInfo(1, 30, 20), Raw(2, 62, {0, 0, 0, 0, 9, 9}),
                  Raw(3, 33, {7}), je::GenericRegion(4, b, 0, 0, 0, je::NominalGeneric(0))});
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(Bitmap::FromPacked(30, 20, decoded->Data()) == b);
}

TEST(JBIG2EdgeCases, ComposeOperatorsByteWise) {
  // Every operator at every bit offset against the pixel-by-pixel result.
  for (int op = 0; op <= 5; ++op) {
    for (int x = -9; x <= 9; ++x) {
      const Bitmap target = je::RandomBitmap(37, 5, uint32_t(op * 40 + x + 100), 90);
      const Bitmap source = je::RandomBitmap(13, 3, uint32_t(op * 40 + x + 200), 90);
      pdf::TJBIG2Image t(37, 5), s(13, 3);
      t.SetData(target.Packed());
      s.SetData(source.Packed());
      t.Compose(s, x, 1, op);
      Bitmap expected = target;
      expected.Draw(source, x, 1, op);
      EXPECT_TRUE(Bitmap::FromPacked(37, 5, t.Data()) == expected) << "op " << op << " x " << x;
    }
  }
}

TEST(JBIG2EdgeCases, OneSymbolAndWhiteFirstRows) {
  // One symbol: symbol IDs take no bits.
  const Bitmap glyph = je::GlyphBitmap(6, 9, 5);
  std::vector<je::TextInstance> list(3);
  for (int i = 0; i < 3; ++i) list[size_t(i)].x = 2 + i * 8, list[size_t(i)].y = 3;
  const pdf::TJBIG2ImageRef text =
      DecodePage({je::PageInfo(0, 40, 16), je::SymbolDictionary(1, {}, {}, {glyph}, je::SymbolDictOptions()),
                  je::TextRegion(2, {1}, {glyph}, list, 40, 16, 0, 0, 0, je::TextOptions())});
  ASSERT_TRUE(text);
  EXPECT_TRUE(Bitmap::FromPacked(40, 16, text->Data()) == je::RenderText({glyph}, list, 40, 16, 0, false));
  // Typical prediction with white first rows: the first SLTP bit is 1.
  Bitmap b = je::RandomBitmap(50, 30, 6);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 50; ++x) b.set(x, y, 0);
  for (int t = 0; t < 4; ++t) {
    const pdf::TJBIG2ImageRef page =
        DecodePage({je::PageInfo(0, 50, 30), je::GenericRegion(1, b, 0, 0, 0, je::NominalGeneric(t, true))});
    ASSERT_TRUE(page);
    EXPECT_TRUE(Bitmap::FromPacked(50, 30, page->Data()) == b) << "template " << t;
  }
}

TEST(JBIG2EdgeCases, DecodesOnSeveralThreads) {
  std::vector<Bitmap> glyphs;
  for (int i = 0; i < 8; ++i) glyphs.push_back(je::GlyphBitmap(5 + i, 9, uint32_t(i)));
  std::vector<je::TextInstance> list;
  for (int i = 0; i < 30; ++i) {
    je::TextInstance in;
    in.id = i % 8;
    in.x = (i % 10) * 14;
    in.y = (i / 10) * 12;
    list.push_back(in);
  }
  const Bitmap b = je::RandomBitmap(140, 40, 8);
  Bitmap expected(140, 80);
  expected.Draw(je::RenderText(glyphs, list, 140, 40, 0, false), 0, 0);
  expected.Draw(b, 0, 40);
  const std::vector<uint8_t> data = je::WriteSegments(
      {je::PageInfo(0, 140, 80), je::SymbolDictionary(1, {}, {}, glyphs, je::SymbolDictOptions()),
       je::TextRegion(2, {1}, glyphs, list, 140, 40, 0, 0, 0, je::TextOptions()),
       je::GenericRegion(3, b, 0, 40, 0, je::NominalGeneric(0, true))});
  const pdf::TJBIG2ImageRef once = pdf::TJBIG2Image::DecodePage(data, nullptr, pdf::TPDFLimits::Default());
  ASSERT_TRUE(once);
  ASSERT_TRUE(Bitmap::FromPacked(140, 80, once->Data()) == expected);
  std::vector<int> ok(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const pdf::TJBIG2ImageRef page = pdf::TJBIG2Image::DecodePage(data, nullptr, pdf::TPDFLimits::Default());
        if (page && Bitmap::FromPacked(140, 80, page->Data()) == expected) ++ok[size_t(t)];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok, std::vector<int>(4, 20));
}

// --- Hostile streams ------------------------------------------------------------

struct HostileCase {
  const char* name;
  std::vector<Segment> page;
  std::vector<Segment> globals;
};

std::vector<uint8_t> Data32(std::initializer_list<uint32_t> words, std::initializer_list<uint8_t> tail = {}) {
  std::vector<uint8_t> v;
  for (uint32_t w : words) je::Put32(v, w);
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

std::vector<HostileCase> HostileCases() {
  std::vector<HostileCase> cases;
  const Bitmap small = je::RandomBitmap(16, 16, 5);
  cases.push_back({"huge page", {je::PageInfo(0, 200000, 200000)}, {}});
  cases.push_back({"page of unknown height without stripes", {je::PageInfo(0, 100, 0xFFFFFFFFu)}, {}});
  {
    // A region far larger than its page, coded in a few bytes.
    Segment s = je::GenericRegion(1, small, 0, 0, 0, je::NominalGeneric(0));
    s.data[0] = 0x00, s.data[1] = 0x01, s.data[2] = 0x00, s.data[3] = 0x00;  // width 65536
    s.data[0] = 0x40, s.data[1] = 0x00, s.data[2] = 0x00, s.data[3] = 0x00;  // width 2^30
    cases.push_back({"huge generic region", {je::PageInfo(0, 100, 100), s}, {}});
  }
  {
    Segment s = je::RefinementRegion(1, small, small, 0, 0, 0, je::RefineOptions());
    s.data[0] = 0x7F;  // width 2^31 - 1 + ...
    cases.push_back({"huge refinement region", {je::PageInfo(0, 100, 100), s}, {}});
  }
  {
    // Symbol counts beyond what the data can hold.
    std::vector<uint8_t> d = {0x00, 0x00, 3, 0xFF, 0xFD, 0xFF, 2, 0xFE, 0xFE, 0xFE};
    je::Put32(d, 0x7FFFFFFF);
    je::Put32(d, 0x7FFFFFFF);
    d.insert(d.end(), {1, 2, 3, 4});
    cases.push_back({"symbol counts beyond the data", {je::PageInfo(0, 100, 100), Raw(1, 0, d)}, {}});
  }
  {
    std::vector<uint8_t> d = je::RegionInfo(100, 100, 0, 0, 0);
    je::Put16(d, 0);
    je::Put32(d, 0xFFFFFFFFu);  // instances
    d.insert(d.end(), {1, 2, 3});
    cases.push_back({"instances beyond the data",
                     {je::PageInfo(0, 100, 100),
                      je::SymbolDictionary(1, {}, {}, {small}, je::SymbolDictOptions()), Raw(2, 6, d, {1})},
                     {}});
  }
  {
    // Instances fed by 1-bits past the end of the data, few enough to pass
    // the count check: the decode ends within its work budget.
    std::vector<uint8_t> d = je::RegionInfo(1000, 1000, 0, 0, 0);
    je::Put16(d, 0);
    je::Put32(d, 2000);
    cases.push_back({"instances past the end",
                     {je::PageInfo(0, 1000, 1000),
                      je::SymbolDictionary(1, {}, {}, {small}, je::SymbolDictOptions()), Raw(2, 6, d, {1})},
                     {}});
  }
  cases.push_back({"huge pattern count",
                   {je::PageInfo(0, 100, 100), Raw(1, 16, Data32({}, {0, 8, 8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}))},
                   {}});
  {
    std::vector<Bitmap> patterns(2, Bitmap(4, 4));
    patterns[1].set(1, 1, 1);
    std::vector<uint8_t> d = je::RegionInfo(100, 100, 0, 0, 0);
    d.push_back(0);
    je::Put32(d, 1000000);
    je::Put32(d, 1000000);
    je::Put32(d, 0);
    je::Put32(d, 0);
    je::Put16(d, 1024);
    je::Put16(d, 0);
    d.insert(d.end(), {1, 2, 3});
    cases.push_back({"huge halftone grid",
                     {je::PageInfo(0, 100, 100), je::PatternDictionary(1, patterns, 0), Raw(2, 22, d, {1})},
                     {}});
  }
  cases.push_back({"huge end of stripe",
                   {je::PageInfo(0, 60000, 0xFFFFFFFFu, 0, 0x8010), je::EndOfStripe(1, 0x7FFFFFF0)},
                   {}});
  {
    Segment s = je::GenericRegion(1, small, 0, 0, 0, je::NominalGeneric(0));
    s.data.resize(s.data.size() + 100);
    Segment cut = s;
    cut.data.resize(10);
    cut.referred = {};
    cases.push_back({"truncated region header", {je::PageInfo(0, 100, 100), cut}, {}});
  }
  cases.push_back({"unknown length of a text region", {je::PageInfo(0, 100, 100), [] {
                     Segment s = Raw(1, 6, je::RegionInfo(10, 10, 0, 0, 0));
                     s.unknownLength = true;
                     return s;
                   }()},
                   {}});
  cases.push_back({"damaged table segment", {je::PageInfo(0, 100, 100), Raw(1, 53, {0x77, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 1})},
                   {}});
  return cases;
}

// Damage that other readers pass over: the page stays.
std::vector<HostileCase> ToleratedCases() {
  std::vector<HostileCase> cases;
  const Bitmap small = je::RandomBitmap(16, 16, 5);
  cases.push_back({"missing referred segment",
                   {je::PageInfo(0, 100, 100), je::TextRegion(5, {3}, {small}, {}, 50, 50, 0, 0, 0, je::TextOptions())},
                   {}});
  {
    Segment s = je::GenericRegion(2, small, 0, 0, 0, je::NominalGeneric(0));
    s.referred = {7};  // a later segment
    cases.push_back({"reference to a later segment", {je::PageInfo(0, 100, 100), s}, {}});
  }
  {
    // Taller than the page: the rows below the page's bottom are never decoded.
    Segment s = je::GenericRegion(1, small, 0, 0, 0, je::NominalGeneric(0));
    s.data[0] = 0x00, s.data[1] = 0x01, s.data[2] = 0x00, s.data[3] = 0x00;  // width 65536
    s.data[4] = 0x00, s.data[5] = 0x01, s.data[6] = 0x00, s.data[7] = 0x00;  // height 65536
    cases.push_back({"generic region taller than the page", {je::PageInfo(0, 100, 100), s}, {}});
  }
  {
    // Wholly below the page: not decoded at all, however large.
    Segment s = je::GenericRegion(1, small, 0, 0, 0, je::NominalGeneric(0));
    s.data[0] = 0x40, s.data[1] = 0x00, s.data[2] = 0x00, s.data[3] = 0x00;  // width 2^30
    s.data[12] = 0x00, s.data[13] = 0x00, s.data[14] = 0x00, s.data[15] = 0x64;  // y 100
    cases.push_back({"huge generic region below the page", {je::PageInfo(0, 100, 100), s}, {}});
  }
  cases.push_back({"damaged globals",
                   {je::PageInfo(0, 100, 100)},
                   {Raw(0, 0, {0xFF, 0xFF, 0x7F})}});
  return cases;
}

TEST(JBIG2Hostile, EndWithoutAPage) {
  for (const HostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DecodePage(c.page, c.globals)) << "a page was decoded";
  }
}

TEST(JBIG2Hostile, ToleratedDamageKeepsThePage) {
  for (const HostileCase& c : ToleratedCases()) {
    SCOPED_TRACE(c.name);
    const pdf::TJBIG2ImageRef decoded = DecodePage(c.page, c.globals);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Width(), 100);
    EXPECT_EQ(decoded->Height(), 100);
  }
}

TEST(JBIG2Hostile, RegionsWhoseDataEndEarlyAreDecodedToTheirEnd) {
  // Regions whose coded data are cut to a fifth: the page stays, the rows
  // decoded before the cut are the image's, and the region is decoded to its
  // end with 0xFF fed past the cut, however far that is (as the same data
  // followed by many bytes 0xFF decode), not left white after a fixed amount.
  struct TCut {
    const char* Name;
    std::vector<Segment> Segments;  // the last one is cut
    size_t Header;                  // bytes of the last segment before its coded data
    int W, H;
    Bitmap Image;  // what the whole data decode to
  };
  std::vector<TCut> cuts;
  const Bitmap b = je::RandomBitmap(64, 3000, 4);
  for (const bool typical : {false, true})
    cuts.push_back({typical ? "generic, typical prediction" : "generic",
                    {je::PageInfo(0, 64, 3000), je::GenericRegion(1, b, 0, 0, 0, je::NominalGeneric(0, typical))},
                    17 + 1 + 8, 64, 3000, b});
  const Bitmap target = je::RandomBitmap(64, 2000, 5);
  cuts.push_back({"refinement",
                  {je::PageInfo(0, 64, 2000), je::RefinementRegion(1, target, Bitmap(64, 2000), 0, 0, 0, je::RefineOptions())},
                  17 + 1 + 4, 64, 2000, target});
  for (TCut& c : cuts) {
    SCOPED_TRACE(c.Name);
    std::vector<Segment> segments = c.Segments;
    std::vector<uint8_t>& data = segments.back().data;
    data.resize(c.Header + (data.size() - c.Header) / 5);
    const pdf::TJBIG2ImageRef page = DecodePage(segments);
    ASSERT_TRUE(page);
    const Bitmap decoded = Bitmap::FromPacked(c.W, c.H, page->Data());
    int sameRows = 0;
    while (sameRows < c.H) {
      bool same = true;
      for (int x = 0; x < c.W && same; ++x) same = decoded.get(x, sameRows) == c.Image.get(x, sameRows);
      if (!same) break;
      ++sameRows;
    }
    EXPECT_GT(sameRows, c.H / 10);
    EXPECT_LT(sameRows, c.H);
    // The last rows come from the coder fed with 0xFF, as from the same data
    // followed by 0xFF bytes: 1-bits give these regions ink to the last row.
    int lastInk = -1;
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x)
        if (decoded.get(x, y)) lastInk = y;
    EXPECT_GT(lastInk, c.H - 10) << "decoded " << sameRows << " rows of the image";
    data.insert(data.end(), 64 * 2000 / 8, 0xFF);
    const pdf::TJBIG2ImageRef padded = DecodePage(segments);
    ASSERT_TRUE(padded);
    EXPECT_TRUE(Bitmap::FromPacked(c.W, c.H, padded->Data()) == decoded);
  }
}

TEST(JBIG2Hostile, TheFilterCapRefusesLargePages) {
  // A page within the limits record but beyond the image dictionary's size.
  const std::vector<uint8_t> data = je::WriteSegments({je::PageInfo(0, 30000, 30000)});
  EXPECT_FALSE(pdf::TJBIG2Image::DecodePage(data, nullptr, pdf::TPDFLimits::Default(), 1 << 20));
  pdf::PDFRegisterImageCodecs();
  pdf::TPDFRef<pdf::TPDFDictionary> dict(new pdf::TPDFDictionary());
  dict->AddName("Filter", "JBIG2Decode");
  dict->AddName("Subtype", "Image");
  dict->Add("Width", 100);
  dict->Add("Height", 100);
  dict->Add("BitsPerComponent", 1);
  EXPECT_TRUE(pdf::PDFDecodeStreamData(*dict, data, nullptr).empty());
}

TEST(JBIG2Hostile, TruncatedAndMutatedStreams) {
  // A stream with every segment kind, cut at every length and with random
  // bytes changed: never a crash; a cut inside a segment gives no page,
  // except a cut that leaves fewer bytes than a segment header, which ends
  // the segments there.
  std::vector<Bitmap> glyphs;
  for (int i = 0; i < 6; ++i) glyphs.push_back(je::GlyphBitmap(5 + i, 8 + i / 2, uint32_t(i)));
  std::vector<je::TextInstance> list;
  for (int i = 0; i < 12; ++i) {
    je::TextInstance in;
    in.id = i % 6;
    in.x = 2 + i * 9;
    in.y = 3 + (i % 2);
    list.push_back(in);
  }
  std::vector<Bitmap> patterns(3, Bitmap(4, 4));
  patterns[1].set(0, 0, 1);
  patterns[2].set(2, 2, 1);
  std::vector<uint32_t> gray(10 * 4);
  for (size_t i = 0; i < gray.size(); ++i) gray[i] = uint32_t(i % 3);
  je::HalftoneOptions ho;
  ho.gw = 10, ho.gh = 4, ho.rx = 1024;
  const Bitmap b = je::RandomBitmap(120, 30, 9);
  const std::vector<Segment> segments = {
      je::PageInfo(0, 120, 60),
      je::GenericRegion(1, b, 0, 0, 0, je::NominalGeneric(0, true)),
      je::SymbolDictionary(2, {}, {}, glyphs, je::SymbolDictOptions()),
      je::TextRegion(3, {2}, glyphs, list, 120, 20, 0, 30, 2, je::TextOptions()),
      je::PatternDictionary(4, patterns, 0),
      je::HalftoneRegion(5, 4, patterns, gray, 40, 16, 0, 44, 0, ho),
      je::RefinementRegion(6, je::RandomBitmap(40, 10, 3), Bitmap(40, 10), 60, 50, 0, je::RefineOptions())};
  const std::vector<uint8_t> full = je::WriteSegments(segments);
  ASSERT_TRUE(pdf::TJBIG2Image::DecodePage(full, nullptr, pdf::TPDFLimits::Default()));
  std::vector<size_t> ends;
  size_t end = 0;
  for (const Segment& s : segments) ends.push_back(end += je::WriteSegment(s).size());
  for (size_t cut = 0; cut < full.size(); ++cut) {
    const std::vector<uint8_t> part(full.begin(), full.begin() + long(cut));
    const pdf::TJBIG2ImageRef page = pdf::TJBIG2Image::DecodePage(part, nullptr, pdf::TPDFLimits::Default());
    size_t boundary = 0;
    for (size_t e : ends)
      if (e <= cut) boundary = e;
    if (cut - boundary >= 11) {
      EXPECT_FALSE(page) << "cut at " << cut;
    } else if (boundary >= ends.front()) {
      EXPECT_TRUE(page) << "cut at " << cut;
    }
  }
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> data = full;
    const int changes = 1 + int(random() % 4);
    for (int k = 0; k < changes; ++k) data[random() % data.size()] = uint8_t(random());
    pdf::TJBIG2Image::DecodePage(data, nullptr, pdf::TPDFLimits::Default());
  }
}

}  // namespace

// Every region and dictionary kind made by our encoder decodes to its source
// bitmap, in-process, through a PDF and the probe, and with jbig2dec and
// pdfimages where those decode it.

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_stream_filters.h"
#include "pdf/image/image_codecs.h"
#include "pdf/image/jbig2_image.h"
#include "tests/jbig2/jbig2_cases.h"
#include "tests/support/test_support.h"

namespace jbig2test {

using jbig2enc::Bitmap;
using jbig2enc::Segment;
namespace je = jbig2enc;

// Builds one list of JBIG2 streams with their known pages and runs the decoders over it.
// BuildCases draws bitmaps, encodes them as segments and composes the expected page beside them;
// Cases keeps the list for the tests in this process, and flags on a case say which outside
// decoders are asked about it. The last two tests leave the list and take jbig2dec and poppler as
// the reference, for cut streams and corpus files. MMR data come from ghostscript, and an empty
// result here means that it is missing or failed.
std::vector<uint8_t> GhostscriptMMR(const Bitmap& b) {
  if (!orvotest::HaveTool("gs")) return {};
  orvotest::TempDir dir;
  const std::vector<uint8_t> rows = b.Packed();
  orvotest::WriteFileBytes(dir / "in.raw", rows);
  // The program reads the whole raster into one string and writes it through the filter. BlackIs1
  // matches the packed rows, where a set bit is black, and EndOfBlock closes the data with an end
  // marker. The encoder is closed before the output file, since closing it writes out what it
  // still holds.
  const std::string ps = "/infile (" + (dir / "in.raw").string() + ") (r) file def\n/outfile (" +
                         (dir / "out.g4").string() + ") (w) file def\n/enc outfile << /K -1 /Columns " +
                         std::to_string(b.w) + " /Rows " + std::to_string(b.h) +
                         " /BlackIs1 true /EndOfBlock true >> /CCITTFaxEncode filter def\n"
                         "/buf " + std::to_string(rows.size()) + " string def\n"
                         "infile buf readstring pop enc exch writestring enc closefile outfile closefile\n";
  orvotest::WriteFileBytes(dir / "enc.ps", ps);
  // The script opens files by name, which ghostscript refuses in its safer mode, hence -dNOSAFER.
  const auto r = orvotest::Run("gs", {"-q", "-dNOSAFER", "-dBATCH", "-dNOPAUSE", "-dNODISPLAY",
                                      QString::fromStdString((dir / "enc.ps").string())});
  if (r.exitCode != 0) return {};
  return orvotest::ReadFileBytes(dir / "out.g4");
}

namespace {

Bitmap Rows(int w, int h, uint32_t seed) {
  // Text-like rows with repeated lines, so that typical prediction has work.
  Bitmap b = je::RandomBitmap(w, h, seed);
  for (int y = 0; y < h; ++y)
    if ((y / 5) % 3 == 1)
      for (int x = 0; x < w; ++x) b.set(x, y, b.get(x, y - 1));
  for (int y = h / 3; y < h / 3 + 7 && y < h; ++y)
    for (int x = 0; x < w; ++x) b.set(x, y, 0);
  return b;
}

// Turns segments into an embedded stream, with the globals as a stream of their own. Both decoder
// flags stay true, so a caller that knows of a difference clears them afterwards.
Case Make(std::string name, std::vector<Segment> page, Bitmap expected, std::vector<Segment> globals = {}) {
  Case c;
  c.name = std::move(name);
  c.page = je::WriteSegments(page);
  if (!globals.empty()) c.globals = je::WriteSegments(globals);
  c.expected = std::move(expected);
  return c;
}

std::vector<Bitmap> Glyphs(int count, uint32_t seed, int minH = 6, bool byWidth = false) {
  std::vector<Bitmap> g;
  for (int i = 0; i < count; ++i) {
    // Heights run from minH to minH + 8 and widths from 3 to 13. With seed 3 and minH 6, glyph 0
    // is 6 wide and 9 high and glyph 1 is 11 wide and 7 high, so sorting swaps them.
    const int h = minH + (i * 7 + int(seed)) % 9, w = 3 + (i * 5 + int(seed)) % 11;
    g.push_back(je::GlyphBitmap(w, h, seed * 100 + uint32_t(i)));
  }
  // A symbol dictionary is coded in classes of rising height, so the glyphs must come in that
  // order. The stable sort keeps glyphs that compare equal as they were made; byWidth also orders
  // by width within a height.
  std::stable_sort(g.begin(), g.end(), [&](const Bitmap& a, const Bitmap& b) {
    return a.h != b.h ? a.h < b.h : byWidth && a.w < b.w;
  });
  return g;
}

// Lines of text: instances left to right with small gaps.
std::vector<je::TextInstance> Lines(const std::vector<Bitmap>& symbols, int w, int h, uint32_t seed) {
  std::vector<je::TextInstance> list;
  uint32_t s = seed;
  // A glyph made with minH 6 is at most 14 high and moves down by at most 3, so it stays within
  // the 20 rows that the condition keeps free. Across, 16 columns are kept free for a width of at
  // most 13.
  for (int y = 2; y + 20 < h; y += 22) {
    for (int x = 1; x + 16 < w;) {
      s = s * 1103515245u + 12345u;
      je::TextInstance in;
      in.id = int((s >> 8) % symbols.size());
      in.x = x;
      in.y = y + int((s >> 20) % 4);
      list.push_back(in);
      // The gap after a glyph is 1 to 4 pixels, so the instances of a line do not overlap.
      x += symbols[size_t(in.id)].w + 1 + int((s >> 24) % 4);
    }
  }
  return list;
}

std::vector<Case> BuildCases() {
  std::vector<Case> cases;
  // 203 is no multiple of 8, so packed rows of these pages end in padding bits.
  const int W = 203, H = 157;
  // Generic regions: every template, nominal and custom adaptive pixels,
  // with and without typical prediction.
  const int8_t customAT[4][8] = {
      {-5, -1, 4, -2, -1, -3, 2, -1}, {-2, -2, 0, 0, 0, 0, 0, 0}, {3, -1, 0, 0, 0, 0, 0, 0}, {-5, 0, 0, 0, 0, 0, 0, 0}};
  // Template 0 has four adaptive pixels, eight numbers of x and y; the other templates have one,
  // so the rest of their rows in customAT is zero.
  for (int t = 0; t < 4; ++t) {
    for (int variant = 0; variant < 4; ++variant) {
      // Bit 0 of the variant turns typical prediction on and bit 1 moves the adaptive pixels, so
      // variant 3 has both.
      const bool tpgdon = variant & 1, custom = variant & 2;
      je::GenericOptions o = je::NominalGeneric(t, tpgdon);
      if (custom) std::copy(customAT[t], customAT[t] + 8, o.at);
      const Bitmap b = Rows(W, H, uint32_t(t * 10 + variant));
      cases.push_back(Make("generic-t" + std::to_string(t) + (tpgdon ? "-tpgdon" : "") + (custom ? "-at" : ""),
                           {je::PageInfo(0, W, H), je::GenericRegion(1, b, 0, 0, 0, o)}, b));
    }
  }
  // Regions placed on a page with operators, and a black default pixel.
  {
    const Bitmap a = Rows(60, 40, 1), b = Rows(50, 30, 2), c = Rows(45, 25, 3), d = Rows(30, 20, 4);
    // The expected page repeats the placements in segment order, with the same operator numbers: 0
    // OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE. The order matters, since REPLACE drops what lay below
    // it.
    Bitmap page(W, H);
    page.Draw(a, 3, 5, 0);
    page.Draw(b, 20, 17, 2);
    page.Draw(c, 101, 60, 4);
    page.Draw(d, 110, 70, 1);
    // The region is 60x40 but 13 columns and 17 rows of it lie on the page, so the decoder has to
    // clip it.
    page.Draw(a, 190, 140, 3);
    cases.push_back(Make("generic-ops",
                         {je::PageInfo(0, W, H, 0x40), je::GenericRegion(1, a, 3, 5, 0, je::NominalGeneric(0)),
                          je::GenericRegion(2, b, 20, 17, 2, je::NominalGeneric(1)),
                          je::GenericRegion(3, c, 101, 60, 4, je::NominalGeneric(2)),
                          je::GenericRegion(4, d, 110, 70, 1, je::NominalGeneric(3)),
                          je::GenericRegion(5, a, 190, 140, 3, je::NominalGeneric(0, true)), je::EndOfPage(6)},
                         page));
    Bitmap black(W, H);
    std::fill(black.px.begin(), black.px.end(), 1);
    // On a black page AND leaves the region's own pixels inside its rectangle and black outside.
    black.Draw(b, 7, 9, 1);
    cases.push_back(Make("default-pixel-black",
                         {je::PageInfo(0, W, H, 0x44), je::GenericRegion(1, b, 7, 9, 1, je::NominalGeneric(0))},
                         black));
  }
  // The page's default operator (XOR, not overridable) and regions that carry
  // it; a region that says OR all the same is drawn with OR, as jbig2dec and
  // poppler do.
  {
    const Bitmap a = je::RandomBitmap(80, 60, 5, 300), b = je::RandomBitmap(80, 60, 6, 300);
    Bitmap page(100, 80);
    page.Draw(a, 0, 0, 2);
    page.Draw(b, 10, 10, 2);
    page.Draw(a, 20, 20, 0);
    // The shift puts operator 2, XOR, into the default operator bits of the page flags. The third
    // region is listed with 0 to match the OR drawn above.
    cases.push_back(Make("page-default-operator",
                         {je::PageInfo(0, 100, 80, 2 << 3), je::GenericRegion(1, a, 0, 0, 2, je::NominalGeneric(0)),
                          je::GenericRegion(2, b, 10, 10, 2, je::NominalGeneric(0)),
                          je::GenericRegion(3, a, 20, 20, 0, je::NominalGeneric(1))},
                         page));
  }
  // Unknown data length of an immediate generic region.
  {
    const Bitmap b = Rows(W, H, 7);
    Segment s = je::GenericRegion(1, b, 0, 0, 0, je::NominalGeneric(0));
    // With an unknown length the reader finds the end of the data by itself, and the number of
    // rows follows the coded bytes. Put32 therefore comes after GenericRegion has filled the data.
    s.unknownLength = true;
    je::Put32(s.data, uint32_t(H));
    Case c = Make("generic-unknown-length", {je::PageInfo(0, W, H), s}, b);
    c.pdfimages = false;
    cases.push_back(c);
  }
  // MMR through ghostscript's Group 4 encoder.
  {
    const Bitmap b = Rows(W, H, 8);
    const std::vector<uint8_t> mmr = GhostscriptMMR(b);
    // Without ghostscript there is no MMR data, and both MMR region cases are left out of the
    // list.
    if (!mmr.empty()) {
      Case c = Make("generic-mmr", {je::PageInfo(0, W, H), je::MMRRegion(1, W, H, 0, 0, 0, mmr)}, b);
      c.pdfimages = false;  // poppler differs in some rows; jbig2dec and the source agree
      cases.push_back(c);
      const Bitmap small = Rows(77, 33, 9);
      Bitmap page(W, H);
      page.Draw(small, 13, 21, 0);
      cases.push_back(Make("generic-mmr-offset",
                           {je::PageInfo(0, W, H), je::MMRRegion(1, 77, 33, 13, 21, 0, GhostscriptMMR(small))},
                           page));
    }
  }
  // Striped page of unknown height, grown by end-of-stripe segments.
  {
    const int stripe = 40;
    // A height of 0xFFFFFFFF means unknown. The striping field has its top bit set for a striped
    // page and the largest stripe height, 40, in the bits below.
    std::vector<Segment> segs = {je::PageInfo(0, W, 0xFFFFFFFFu, 0, uint16_t(0x8000 | stripe))};
    // Three stripes of 40 rows give the 120 rows that the decoded page must have grown to.
    Bitmap page(W, 3 * stripe);
    uint32_t n = 1;
    for (int k = 0; k < 3; ++k) {
      const Bitmap b = Rows(W - 10, stripe, uint32_t(20 + k));
      page.Draw(b, 5, k * stripe, 0);
      segs.push_back(je::GenericRegion(n++, b, 5, uint32_t(k * stripe), 0, je::NominalGeneric(k % 4, k == 1)));
      // The segment names the last row of its stripe, counted from 0: 39, 79 and 119.
      segs.push_back(je::EndOfStripe(n++, uint32_t((k + 1) * stripe - 1)));
    }
    segs.push_back(je::EndOfPage(n++));
    cases.push_back(Make("striped-unknown-height", segs, page));
  }
  // Refinement regions on the page: both templates, typical prediction.
  for (int t = 0; t < 2; ++t) {
    for (int tpgron = 0; tpgron < 2; ++tpgron) {
      const Bitmap base = Rows(W, H, uint32_t(30 + t));
      Bitmap target = base;
      // Changes a 60x40 patch: pixels whose x * y divides by 7 turn black, the others stay.
      for (int y = 50; y < 90; ++y)
        for (int x = 60; x < 120; ++x) target.set(x, y, (x * y) % 7 == 0 ? 1 : target.get(x, y));
      // The region covers columns 50 to 129 and rows 40 to 99, the patch with a margin of 10
      // pixels. Its reference is cut from the same place of the base page, because a refinement
      // region that refers to no other region refines what the page already shows.
      Bitmap region(80, 60), reference(80, 60);
      for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
          region.set(x, y, target.get(50 + x, 40 + y));
          reference.set(x, y, base.get(50 + x, 40 + y));
        }
      je::RefineOptions o;
      o.tmpl = t;
      o.tpgron = tpgron;
      // Refinement template 0 alone has adaptive pixels, two of them. The runs with typical
      // prediction move both, so nominal and moved positions are covered.
      if (t == 0) {
        const int8_t at[4] = {-1, -1, -1, -1};
        std::copy(at, at + 4, o.at);
        if (tpgron) o.at[0] = -2, o.at[1] = -1, o.at[2] = 1, o.at[3] = 1;
      }
      Case c = Make("refinement-t" + std::to_string(t) + (tpgron ? "-tpgron" : ""),
                    {je::PageInfo(0, W, H), je::GenericRegion(1, base, 0, 0, 0, je::NominalGeneric(0)),
                     je::RefinementRegion(2, region, reference, 50, 40, 4, o)},
                    target);
      // jbig2dec 0.19 disagrees on refinement regions; poppler agrees
      // without typical prediction. Where they disagree the source decides.
      c.jbig2dec = false;
      c.pdfimages = !tpgron;
      cases.push_back(c);
    }
  }
  // An intermediate generic region refined onto the page.
  {
    const Bitmap base = Rows(90, 70, 40);
    Bitmap target = base;
    for (int x = 0; x < 90; ++x) target.set(x, 35, 1);
    // The expected page has the refined bitmap alone: the intermediate region serves as reference
    // for segment 2, which names it in {1}, and is not drawn itself.
    Bitmap page(W, H);
    page.Draw(target, 30, 20, 0);
    je::RefineOptions o;
    Case c = Make("intermediate-generic-refined",
                  {je::PageInfo(0, W, H), je::GenericRegion(1, base, 30, 20, 0, je::NominalGeneric(0), 36),
                   je::RefinementRegion(2, target, base, 30, 20, 0, o, {1})},
                  page);
    c.jbig2dec = false;  // jbig2dec 0.19 lacks intermediate regions
    cases.push_back(c);
  }
  // Symbol dictionaries and text regions, arithmetic.
  {
    const std::vector<Bitmap> glyphs = Glyphs(23, 3);
    const int w = 300, h = 200;
    const auto lines = Lines(glyphs, w, h, 5);
    je::SymbolDictOptions so;
    // The dictionary has number 0 and goes into the globals, so the segments of the page count
    // from 1 and the text region refers to {0}.
    const Segment dict = je::SymbolDictionary(0, {}, {}, glyphs, so);
    je::TextOptions to;
    cases.push_back(Make("text-arith-globals",
                         {je::PageInfo(1, w, h), je::TextRegion(2, {0}, glyphs, lines, w, h, 0, 0, 0, to)},
                         je::RenderText(glyphs, lines, w, h, 0, false), {dict}));
    // Damage that readers pass over: globals whose last segment is junk or
    // cut off (the dictionary before it stays), and a text region with
    // instances but no symbols (it draws nothing).
    for (const auto& [name, tail] :
         {std::pair<const char*, std::vector<uint8_t>>{"junk", {0x5A, 0x5A, 0x5A, 0x01, 0x02, 0x03, 0x04}},
          {"cut-segment", je::WriteSegment(je::GenericRegion(5, Rows(40, 30, 2), 0, 0, 0, je::NominalGeneric(0)))}}) {
      Case c = Make(std::string("text-arith-globals-") + name,
                    {je::PageInfo(1, w, h), je::TextRegion(2, {0}, glyphs, lines, w, h, 0, 0, 0, to)},
                    je::RenderText(glyphs, lines, w, h, 0, false), {dict});
      std::vector<uint8_t> more = tail;
      // The junk is 7 bytes and stays whole. The encoded region is longer than 40 bytes and loses
      // its last 25, so its header promises more data than follow.
      if (more.size() > 40) more.resize(more.size() - 25);
      c.globals.insert(c.globals.end(), more.begin(), more.end());
      cases.push_back(c);
    }
    // The encoder gets the glyphs to code the instances, but the region refers to no dictionary.
    // The page must therefore stay as the generic region left it.
    const Bitmap under = Rows(w, h, 77);
    cases.push_back(Make("text-without-symbols",
                         {je::PageInfo(1, w, h), je::GenericRegion(2, under, 0, 0, 0, je::NominalGeneric(0)),
                          je::TextRegion(3, {}, glyphs, lines, w, h, 0, 0, 0, to)},
                         under));
    // Corners, transposition, strips, offsets, operators, default pixel.
    int k = 0;
    // k counts the eight pairs of corner and transposition and spreads the other options over
    // them. At k = 3 that is corner 1, transposed, strips of one row, an offset of 1 and XOR; k =
    // 5 has the black default pixel.
    for (int corner = 0; corner < 4; ++corner) {
      for (int transposed = 0; transposed < 2; ++transposed) {
        je::TextOptions o;
        o.corner = corner;
        o.transposed = transposed;
        o.logStrips = (k % 3);
        o.dsOffset = (k % 5) - 2;
        o.op = k % 4 == 3 ? 2 : 0;
        o.defPixel = k == 5;
        const auto list = Lines(glyphs, w, h, uint32_t(100 + k));
        // Here the dictionary stands in the page stream as segment 1 and there are no globals.
        Segment d = je::SymbolDictionary(1, {}, {}, glyphs, so);
        Case c = Make("text-corner" + std::to_string(corner) + (transposed ? "-transposed" : "") + "-strips" +
                          std::to_string(1 << o.logStrips),
                      {je::PageInfo(0, w, h), d, je::TextRegion(2, {1}, glyphs, list, w, h, 0, 0, 0, o)},
                      je::RenderText(glyphs, list, w, h, o.op, o.defPixel));
        cases.push_back(c);
        ++k;
      }
    }
    // Refined instances (both templates) and a region placed with XOR.
    for (int rt = 0; rt < 2; ++rt) {
      auto list = Lines(glyphs, w, h, uint32_t(200 + rt));
      // Gives every third instance a bitmap of its own. Instance 3 gets two columns more and one
      // row fewer than its symbol, an extra black pixel at (0, 1), and offsets of -1 and 1.
      for (size_t i = 0; i < list.size(); i += 3) {
        const Bitmap& s = glyphs[size_t(list[i].id)];
        Bitmap r(s.w + 1 + int(i % 2), s.h + (i % 3 == 0 ? -1 : 1));
        r.Draw(s, 0, 0);
        r.set(long(i % 3), 1, 1);
        list[i].refine = true;
        list[i].refined = r;
        list[i].rdx = int(i % 3) - 1;
        list[i].rdy = int(i % 2);
      }
      je::TextOptions o;
      o.refine = true;
      o.rtmpl = rt;
      // The page is larger than the region by 10 columns and 5 rows on each side. Instances are
      // combined with OR inside the region, and the finished region is then placed with XOR, so
      // the two operators are applied in separate steps.
      Bitmap page(w + 20, h + 10);
      page.Draw(je::RenderText(glyphs, list, w, h, 0, false), 10, 5, 2);
      cases.push_back(Make("text-refine-t" + std::to_string(rt),
                           {je::PageInfo(1, w + 20, h + 10), je::TextRegion(2, {0}, glyphs, list, w, h, 10, 5, 2, o)},
                           page, {dict}));
    }
    // An intermediate text region changes nothing on the page.
    Case c = Make("text-intermediate",
                  {je::PageInfo(1, w, h), je::TextRegion(2, {0}, glyphs, lines, w, h, 0, 0, 0, to, 4)},
                  Bitmap(w, h), {dict});
    cases.push_back(c);
  }
  // Symbol dictionaries with refinement and aggregation.
  {
    const std::vector<Bitmap> base = Glyphs(12, 9);
    je::SymbolDictOptions so;
    // derived and recipes run in parallel: recipes[i] names the instances that derived[i] is coded
    // from, so a change of order has to be made in both.
    std::vector<Bitmap> derived;
    std::vector<je::SymbolRecipe> recipes;
    // A refined copy of symbol 2, and an aggregate of symbols 0, 1 and 3.
    {
      // The copy differs from symbol 2 in two corners, black at the top left and white at the
      // bottom right. Its recipe is a single instance of that symbol.
      Bitmap r = base[2];
      r.set(0, 0, 1);
      r.set(r.w - 1, r.h - 1, 0);
      je::SymbolRecipe recipe;
      je::TextInstance in;
      in.id = 2;
      recipe.instances = {in};
      derived.push_back(r);
      recipes.push_back(recipe);
    }
    {
      je::SymbolRecipe recipe;
      long x = 0;
      int hh = 0;
      for (int id : {0, 1, 3}) {
        je::TextInstance in;
        in.id = id;
        in.x = x;
        in.y = 0;
        x += base[size_t(id)].w + 1;
        hh = std::max(hh, base[size_t(id)].h);
        recipe.instances.push_back(in);
      }
      // x has moved past the last symbol and its gap, so the aggregate ends in a blank column. Its
      // height is that of the tallest of the three.
      Bitmap agg(int(x), hh);
      for (const auto& in : recipe.instances) agg.Draw(base[size_t(in.id)], in.x, in.y);
      // Keeps the new symbols in rising height, as the height classes need. The recipe moves along
      // with its bitmap.
      if (agg.h >= derived[0].h) {
        derived.push_back(agg);
        recipes.push_back(recipe);
      } else {
        derived.insert(derived.begin(), agg);
        recipes.insert(recipes.begin(), recipe);
      }
    }
    for (int rt = 0; rt < 2; ++rt) {
      je::SymbolDictOptions ro;
      ro.refagg = true;
      ro.rtmpl = rt;
      // Symbol numbers follow the order of the referred dictionaries: 0 to 11 are the base glyphs,
      // 12 and 13 the derived ones. The text region's {1, 2} must keep that order.
      std::vector<Bitmap> all = base;
      all.insert(all.end(), derived.begin(), derived.end());
      // The text region sees the first dictionary's symbols, then these.
      std::vector<je::TextInstance> list;
      long x = 2;
      for (int id : {12, 13, 0, 12, 5, 13}) {
        je::TextInstance in;
        in.id = id;
        in.x = x;
        in.y = 4;
        x += all[size_t(id)].w + 2;
        list.push_back(in);
      }
      const int w = int(x) + 4, h = 40;
      cases.push_back(Make("dictionary-refagg-t" + std::to_string(rt),
                           {je::PageInfo(0, w, h), je::SymbolDictionary(1, {}, {}, base, so),
                            je::SymbolDictionary(2, {1}, base, derived, ro, recipes),
                            je::TextRegion(3, {1, 2}, all, list, w, h, 0, 0, 0, je::TextOptions())},
                           je::RenderText(all, list, w, h, 0, false)));
    }
  }
  // Huffman dictionaries and text regions: standard tables, custom tables.
  {
    const std::vector<Bitmap> glyphs = Glyphs(17, 11, 6, true);  // Huffman widths only grow
    const int w = 260, h = 150;
    for (int variant = 0; variant < 4; ++variant) {
      // Bit 0 of the variant selects custom tables and bit 1 strips of two rows. The layout
      // depends on bit 0 alone, so both strip heights code the same list.
      const bool custom = variant & 1;
      je::SymbolDictOptions so;
      so.huffman = true;
      so.customDH = custom;
      je::TextOptions to;
      to.huffman = true;
      to.customDS = custom;
      to.logStrips = variant & 2 ? 1 : 0;
      const auto list = Lines(glyphs, w, h, uint32_t(300 + custom));
      std::vector<Segment> segs = {je::PageInfo(0, w, h)};
      std::vector<uint32_t> dictRefs, textRefs;
      if (custom) {
        segs.push_back(je::TableSegment(1, je::DefaultCustomDH()));
        segs.push_back(je::TableSegment(2, je::DefaultCustomDS()));
        dictRefs = {1};
        // The text region needs the symbols of segment 3 and the table of segment 2; table 1
        // belongs to the dictionary. With standard tables segments 1 and 2 are absent and the
        // numbering has a gap.
        textRefs = {3, 2};
      } else {
        textRefs = {3};
      }
      segs.push_back(je::SymbolDictionary(3, dictRefs, {}, glyphs, so));
      segs.push_back(je::TextRegion(4, textRefs, glyphs, list, w, h, 0, 0, 0, to));
      Case c = Make(std::string("text-huffman") + (custom ? "-custom-tables" : "") + (variant & 2 ? "-strips2" : ""),
                    segs, je::RenderText(glyphs, list, w, h, 0, false));
      c.pdfimages = false;  // poppler differs on Huffman text regions; jbig2dec and the source agree
      cases.push_back(c);
    }
  }
  // Huffman text region with refined instances (refinement data in blocks).
  {
    const std::vector<Bitmap> glyphs = Glyphs(11, 17, 6, true);
    const int w = 200, h = 70;
    auto list = Lines(glyphs, w, h, 91);
    // Refines instances 1, 5, 9 and so on. Their bitmap is one column wider and one row lower in
    // height, with the symbol moved right by 1 to match rdx; rdy goes 0, 1, -1. The glyphs are at
    // least 6 high, so row 2 exists in the shortened bitmap.
    for (size_t i = 1; i < list.size(); i += 4) {
      const Bitmap& s = glyphs[size_t(list[i].id)];
      Bitmap r(s.w + 1, s.h - 1);
      r.Draw(s, 1, 0);
      r.set(0, 2, 1);
      list[i].refine = true;
      list[i].refined = r;
      list[i].rdx = 1;
      list[i].rdy = int(i % 3) - 1;
    }
    je::SymbolDictOptions so;
    so.huffman = true;
    for (int rt = 0; rt < 2; ++rt) {
      je::TextOptions to;
      to.huffman = true;
      to.refine = true;
      to.rtmpl = rt;
      Case c = Make("text-huffman-refine-t" + std::to_string(rt),
                    {je::PageInfo(0, w, h), je::SymbolDictionary(1, {}, {}, glyphs, so),
                     je::TextRegion(2, {1}, glyphs, list, w, h, 0, 0, 0, to)},
                    je::RenderText(glyphs, list, w, h, 0, false));
      c.pdfimages = false;  // poppler differs on Huffman text regions
      c.jbig2dec = false;   // jbig2dec 0.19 differs on the refined instances only
      cases.push_back(c);
    }
  }
  // Context retention between two dictionaries.
  {
    const std::vector<Bitmap> a = Glyphs(9, 21), b = Glyphs(8, 22);
    je::SymbolDictOptions first, second;
    first.contextRetained = true;
    second.contextUsed = true;
    std::vector<Bitmap> all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::vector<je::TextInstance> list;
    long x = 1;
    // Places each symbol of both dictionaries once, so a wrongly decoded symbol shows on the page.
    for (int id = 0; id < int(all.size()); ++id) {
      je::TextInstance in;
      in.id = id;
      in.x = x;
      in.y = 2;
      x += all[size_t(id)].w + 1;
      list.push_back(in);
    }
    const int w = int(x) + 2, h = 24;
    // The second dictionary is coded on from the first's final contexts.
    std::pair<std::vector<uint8_t>, std::vector<uint8_t>> contexts;
    // Both options point at one pair of buffers. The first call of SymbolDictionary leaves its
    // contexts there and the second starts from them, so d1 has to be encoded before d2.
    first.contexts = second.contexts = &contexts;
    const Segment d1 = je::SymbolDictionary(1, {}, {}, a, first);
    const Segment d2 = je::SymbolDictionary(2, {1}, a, b, second);
    Case c = Make("dictionary-context-retained",
                  {je::PageInfo(0, w, h), d1, d2,
                   je::TextRegion(3, {1, 2}, all, list, w, h, 0, 0, 0, je::TextOptions())},
                  je::RenderText(all, list, w, h, 0, false));
    c.jbig2dec = false;   // jbig2dec 0.19 lacks context reuse
    c.pdfimages = false;  // poppler differs; the source decides
    cases.push_back(c);
  }
  // Pattern dictionaries and halftone regions.
  {
    std::vector<Bitmap> patterns;
    for (int g = 0; g < 9; ++g) {
      Bitmap p(4, 4);
      for (int i = 0; i < g * 2 && i < 16; ++i) p.set(i % 4, (i * 3) % 4, 1);
      patterns.push_back(p);
    }
    struct Grid {
      const char* name;
      je::HalftoneOptions o;
    };
    std::vector<Grid> grids;
    {
      je::HalftoneOptions o;
      // Grid vectors are in 1/256 pixel. 40 by 30 cells at a step of 4 pixels fill the region of
      // 160x120 exactly.
      o.gw = 40, o.gh = 30, o.rx = 4 * 256, o.ry = 0;
      grids.push_back({"halftone-plain", o});
    }
    {
      je::HalftoneOptions o;
      // The origin lies 8 pixels left of the region and the grid is tilted, so some cells fall
      // outside it and enableSkip has cells to leave out.
      o.gw = 50, o.gh = 45, o.gx = -8 * 256, o.gy = 10 * 256, o.rx = 3 * 256 + 100, o.ry = 256 + 30;
      o.enableSkip = true;
      o.op = 2;
      o.tmpl = 1;
      grids.push_back({"halftone-rotated-skip-xor", o});
    }
    {
      je::HalftoneOptions o;
      // 33 by 25 cells of 4 pixels cover 132x100 of the region, so the default pixel shows along
      // the right and bottom.
      o.gw = 33, o.gh = 25, o.rx = 4 * 256, o.ry = 0, o.defPixel = true, o.op = 1, o.tmpl = 2;
      grids.push_back({"halftone-and-default-black", o});
    }
    {
      je::HalftoneOptions o;
      // A step of 5 pixels with patterns of 4 leaves gaps of one pixel. Column 32 starts at x =
      // 160, just outside the region.
      o.gw = 33, o.gh = 25, o.rx = 5 * 256, o.ry = 0, o.op = 4, o.tmpl = 3;
      grids.push_back({"halftone-replace-t3", o});
    }
    int k = 0;
    for (const Grid& g : grids) {
      std::vector<uint32_t> gray(g.o.gw * g.o.gh);
      // The values stay in 0 to 8, one for each pattern, and change along and between the rows. In
      // the first grid cell 41, the second of row 1, gets (287 + 3) % 9 = 2.
      for (size_t i = 0; i < gray.size(); ++i) gray[i] = uint32_t((i * 7 + i / g.o.gw * 3 + size_t(k)) % 9);
      // Cells that skip leaves out carry 0.
      je::HalftoneOptions o = g.o;
      const int w = 160, h = 120;
      if (o.enableSkip) {
        for (long m = 0; m < long(o.gh); ++m)
          for (long n = 0; n < long(o.gw); ++n) {
            // The pixel position of the cell's corner, with the fraction shifted away. For row 0
            // of the tilted grid, n = 1 gives x = (-2048 + 868) >> 8 = -5, and -5 + 4 is not above
            // 0, so the cell is skipped; n = 2 gives -2, which leaves two columns visible. A
            // skipped cell decodes as 0, so gray must hold 0 there too.
            const long cx = (long(o.gx) + m * o.ry + n * o.rx) >> 8, cy = (long(o.gy) + m * o.rx - n * o.ry) >> 8;
            if (cx + 4 <= 0 || cx >= w || cy + 4 <= 0 || cy >= h) gray[size_t(m) * o.gw + size_t(n)] = 0;
          }
      }
      Bitmap page(w + 10, h + 10);
      page.Draw(je::RenderHalftone(patterns, gray, w, h, o), 5, 5, 0);
      Case c = Make(g.name,
                    {je::PageInfo(0, w + 10, h + 10), je::PatternDictionary(1, patterns, k % 4),
                     je::HalftoneRegion(2, 1, patterns, gray, w, h, 5, 5, 0, o)},
                    page);
      // Poppler differs with skipped cells and with AND over a black
      // default pixel, jbig2dec with the latter; the source decides.
      c.pdfimages = !o.enableSkip && !o.defPixel;
      c.jbig2dec = !o.defPixel;
      cases.push_back(c);
      ++k;
    }
  }
  // MMR-coded patterns, halftone planes and Huffman collective bitmaps.
  if (orvotest::HaveTool("gs")) {
    std::vector<Bitmap> patterns;
    for (int g = 0; g < 6; ++g) {
      Bitmap p(5, 3);
      // 5 and 3 have no common factor, so the steps reach 15 different pixels and pattern g has 3g
      // of them black.
      for (int i = 0; i < g * 3 && i < 15; ++i) p.set(i % 5, (i * 2) % 3, 1);
      patterns.push_back(p);
    }
    je::HalftoneOptions o;
    o.gw = 31, o.gh = 20, o.rx = 5 * 256, o.ry = 0;
    std::vector<uint32_t> gray(o.gw * o.gh);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = uint32_t((i * 5 + i / o.gw) % 6);
    const int w = 155, h = 60;
    std::vector<uint8_t> planes;
    // A halftone region codes its gray values plane by plane; six patterns need three bits and so
    // three planes. The MMR blocks are joined in the order of GrayPlanes, each with its own end
    // marker, so that a reader can find the next.
    for (const Bitmap& plane : je::GrayPlanes(patterns, gray, w, h, o)) {
      const std::vector<uint8_t> mmr = GhostscriptMMR(plane);
      planes.insert(planes.end(), mmr.begin(), mmr.end());
    }
    cases.push_back(Make("halftone-mmr",
                         {je::PageInfo(0, w, h),
                          je::PatternDictionaryMMR(1, 5, 3, patterns.size(),
                                                   GhostscriptMMR(je::CollectivePatterns(patterns))),
                          je::HalftoneRegionMMR(2, 1, w, h, 0, 0, 0, o, planes)},
                         je::RenderHalftone(patterns, gray, w, h, o)));
    const std::vector<Bitmap> glyphs = Glyphs(15, 13, 6, true);
    je::SymbolDictOptions so;
    so.huffman = true;
    // The encoder calls back for the collective bitmaps of the dictionary, so this file decides
    // how they are compressed.
    so.mmr = [](const Bitmap& b) { return GhostscriptMMR(b); };
    je::TextOptions to;
    to.huffman = true;
    const int tw = 220, th = 90;
    const auto list = Lines(glyphs, tw, th, 77);
    Case c = Make("text-huffman-mmr-dictionary",
                  {je::PageInfo(0, tw, th), je::SymbolDictionary(1, {}, {}, glyphs, so),
                   je::TextRegion(2, {1}, glyphs, list, tw, th, 0, 0, 0, to)},
                  je::RenderText(glyphs, list, tw, th, 0, false));
    c.pdfimages = false;  // poppler differs on Huffman text regions
    cases.push_back(c);
  }
  // Referred-to segments as other readers take them: counts of 5 and 6 in
  // the short form, numbers of missing, later and the segment's own.
  for (const auto& [name, referred] : {std::pair<const char*, std::vector<uint32_t>>{"short-5", {1, 1, 1, 1, 1}},
                                       {"short-6", {1, 7, 9, 1, 2, 1}},
                                       {"missing-later-self", {0, 3, 9}}}) {
    // The referred segments mean nothing to a generic region, so the page must come out as if the
    // list were empty.
    const Bitmap b = Rows(W, H, 62);
    Segment g = je::GenericRegion(3, b, 0, 0, 0, je::NominalGeneric(0));
    g.referred = referred;
    // Forces the count into the three-bit short form, where the standard uses values up to 4 and
    // gives 7 to the long form.
    g.shortCount = true;
    cases.push_back(Make(std::string("referred-") + name, {je::PageInfo(1, W, H), g}, b));
  }
  // A page followed by bytes that hold no segment: line ends and padding.
  for (const auto& [name, tail] : {std::pair<const char*, std::vector<uint8_t>>{"lf", {'\n'}},
                                   {"crlf", {'\r', '\n'}},
                                   {"zeros-4", std::vector<uint8_t>(4, 0)},
                                   {"zeros-64", std::vector<uint8_t>(64, 0)}}) {
    const Bitmap b = Rows(W, H, 61);
    Case c = Make(std::string("trailing-") + name,
                  {je::PageInfo(1, W, H), je::GenericRegion(2, b, 0, 0, 0, je::NominalGeneric(0))}, b);
    // The bytes are added after the segments are written, so no segment accounts for them. 64
    // zeros are long enough to be read as whole segment headers and must still leave the page
    // alone.
    c.page.insert(c.page.end(), tail.begin(), tail.end());
    cases.push_back(c);
  }
  // The file format with its header, read after the header.
  {
    const Bitmap b = Rows(W, H, 50);
    // Filled in by hand because Make writes bare segments, while this stream needs the file header
    // that WriteFile puts in front.
    Case c;
    c.name = "file-header";
    c.page = je::WriteFile({je::PageInfo(1, W, H), je::GenericRegion(2, b, 0, 0, 0, je::NominalGeneric(0)),
                            je::EndOfPage(3), je::EndOfFile(4)});
    c.expected = b;
    c.jbig2dec = false;  // not an embedded stream
    c.pdfimages = false;
    cases.push_back(c);
  }
  return cases;
}

}  // namespace

const std::vector<Case>& Cases() {
  // Built at the first call and kept until the process ends, so ghostscript runs for one build and
  // the returned reference stays valid.
  static const std::vector<Case> cases = BuildCases();
  return cases;
}

namespace {

std::string Describe(const Bitmap& got, const Bitmap& want) {
  // Sizes are compared first, since the loop below indexes both bitmaps with the length of one.
  if (got.w != want.w || got.h != want.h)
    return "size " + std::to_string(got.w) + "x" + std::to_string(got.h) + " instead of " + std::to_string(want.w) +
           "x" + std::to_string(want.h);
  long diff = 0, first = -1;
  for (size_t i = 0; i < got.px.size(); ++i) {
    if (got.px[i] != want.px[i]) {
      if (first < 0) first = long(i);
      ++diff;
    }
  }
  // The index of the first difference is split into column and row by the width; the maximum with
  // 1 keeps an empty bitmap from dividing by 0.
  return std::to_string(diff) + " pixels differ, first at (" + std::to_string(first % std::max(want.w, 1)) + ", " +
         std::to_string(first / std::max(want.w, 1)) + ")";
}

Bitmap FromPage(const pdf::TJBIG2Image& page) {
  return Bitmap::FromPacked(page.Width(), page.Height(), page.Data());
}

TEST(JBIG2Decode, EveryCaseInProcess) {
  // When set, the variable names a directory that gets one seed file per case. The seeds are
  // written before decoding, so a case that fails still leaves its seed.
  const char* seeds = std::getenv("JBIG2_WRITE_SEEDS");
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    if (seeds) {
      // Fuzz seeds: a flag byte, the globals' length, the globals, the page.
      std::vector<uint8_t> seed = {uint8_t(c.globals.empty() ? 0 : 1)};
      je::Put32(seed, uint32_t(c.globals.size()));
      seed.insert(seed.end(), c.globals.begin(), c.globals.end());
      seed.insert(seed.end(), c.page.begin(), c.page.end());
      orvotest::WriteFileBytes(std::filesystem::path(seeds) / (c.name + ".bin"), seed);
    }
    const pdf::TJBIG2ImageRef page =
        pdf::TJBIG2Image::DecodePage(c.page, c.globals.empty() ? nullptr : &c.globals, pdf::TPDFLimits::Default());
    // The page is dereferenced next, so a refused stream ends the test here, while a wrong pixel
    // lets the remaining cases run.
    ASSERT_TRUE(page) << "refused";
    const Bitmap got = FromPage(*page);
    EXPECT_TRUE(got == c.expected) << Describe(got, c.expected);
  }
}

// The filter through the image codecs: inverted bytes, globals from
// "JBIG2Globals".
TEST(JBIG2Decode, ThroughTheStreamFilter) {
  // Has to come before the first PDFDecodeStreamData, which finds the JBIG2 decoder through this
  // registration.
  pdf::PDFRegisterImageCodecs();
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    pdf::TPDFRef<pdf::TPDFDictionary> dict(new pdf::TPDFDictionary());
    dict->AddName("Filter", "JBIG2Decode");
    if (!c.globals.empty()) {
      pdf::TPDFRef<pdf::TPDFDictionary> parms(new pdf::TPDFDictionary());
      parms->Add("JBIG2Globals", new pdf::TPDFString(std::string(c.globals.begin(), c.globals.end())));
      dict->Add("DecodeParms", parms.Get());
    }
    const std::vector<uint8_t> decoded = pdf::PDFDecodeStreamData(*dict, c.page, nullptr);
    std::vector<uint8_t> expected = c.expected.Packed();
    // JBIG2 takes 1 as black, while the filter's output has 0 as black. The whole byte is
    // inverted, padding included.
    for (uint8_t& b : expected) b = uint8_t(~b);
    // Padding bits of an inverted row are 1.
    EXPECT_EQ(decoded.size(), expected.size());
    if (decoded.size() == expected.size()) {
      // Compared as a bool so that a failure does not print two whole pages of bytes.
      EXPECT_TRUE(decoded == expected);
    }
  }
}

class JBIG2Files : public ::testing::Test {
 protected:
  // The fixture is made anew for each test, so files of one test are not seen by another.
  orvotest::TempDir dir;
  // Writes the case as a PDF named after it and returns the path. The image size comes from the
  // expected bitmap, also where the stream leaves its height unknown.
  std::filesystem::path Pdf(const Case& c) {
    const auto path = dir / (c.name + ".pdf");
    orvotest::WriteFileBytes(path, je::MakePdf(c.page, c.globals.empty() ? nullptr : &c.globals,
                                               c.expected.w, c.expected.h));
    return path;
  }
};

TEST_F(JBIG2Files, ProbeDecodesEveryPdf) {
  const auto probe = orvotest::BinaryDir() / "tools" / "pdfprobe" / "pdfprobe";
  if (!std::filesystem::exists(probe)) GTEST_SKIP() << "pdfprobe not built";
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The last argument is the object number of the image, 4 in the files that MakePdf writes.
    const auto r = orvotest::Run(QString::fromStdString(probe.string()),
                                 {"jbig2", QString::fromStdString(Pdf(c).string()), "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bitmap got;
    ASSERT_TRUE(je::FromPBM(r.out, got));
    EXPECT_TRUE(got == c.expected) << Describe(got, c.expected);
  }
}

TEST_F(JBIG2Files, Jbig2decAgrees) {
  ORVO_REQUIRE_TOOL("jbig2dec");
  int compared = 0;
  for (const Case& c : Cases()) {
    if (!c.jbig2dec) continue;
    SCOPED_TRACE(c.name);
    QStringList args = {"-e", "-t", "pbm", "-o", QString::fromStdString((dir / "out.pbm").string())};
    // The globals file has to stand before the page file in the arguments, as jbig2dec reads the
    // first of two embedded files as the globals.
    if (!c.globals.empty()) {
      orvotest::WriteFileBytes(dir / "globals.jb2", c.globals);
      args << QString::fromStdString((dir / "globals.jb2").string());
    }
    orvotest::WriteFileBytes(dir / "page.jb2", c.page);
    args << QString::fromStdString((dir / "page.jb2").string());
    // The output name is shared by the cases. Removing it keeps a run that writes nothing from
    // being judged by the bitmap of the case before.
    std::filesystem::remove(dir / "out.pbm");
    const auto r = orvotest::Run("jbig2dec", args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto bytes = orvotest::ReadFileBytes(dir / "out.pbm");
    Bitmap got;
    ASSERT_TRUE(je::FromPBM(std::string(bytes.begin(), bytes.end()), got));
    EXPECT_TRUE(got == c.expected) << Describe(got, c.expected);
    ++compared;
  }
  // Guards the flags: if too many cases were marked as not for jbig2dec, the loop would pass while
  // comparing little.
  EXPECT_GT(compared, 30);
}

TEST_F(JBIG2Files, PdfimagesAgrees) {
  ORVO_REQUIRE_TOOL("pdfimages");
  ORVO_REQUIRE_TOOL("pngtopnm");
  for (const Case& c : Cases()) {
    if (!c.pdfimages) continue;
    SCOPED_TRACE(c.name);
    const auto root = dir / "img";
    const auto r = orvotest::Run("pdfimages", {"-png", QString::fromStdString(Pdf(c).string()),
                                               QString::fromStdString(root.string())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto png = dir / "img-000.png";
    ASSERT_TRUE(std::filesystem::exists(png));
    const auto pnm = orvotest::Run("pngtopnm", {QString::fromStdString(png.string())});
    // The next case writes to the same name, so the file goes as soon as it is converted; the
    // existence check above then speaks for its own case.
    std::filesystem::remove(png);
    Bitmap got;
    // The first two characters name the PNM kind, which shows when the image came out as something
    // other than a bitmap.
    ASSERT_TRUE(je::FromPBM(pnm.out, got)) << pnm.out.substr(0, 2);
    EXPECT_TRUE(got == c.expected) << Describe(got, c.expected);
  }
}

// What jbig2dec and poppler (pdfimages) decode a page stream to; false for
// a decoder that fails.
struct TOutside {
  bool Jbig2dec = false, Poppler = false;
  Bitmap FromJbig2dec, FromPoppler;
};

// Runs both decoders on one stream and records failures as false flags instead of failing the
// test, so the caller decides what a missing result means. The size is needed for the PDF that
// wraps the stream for poppler.
TOutside DecodeOutside(const orvotest::TempDir& dir, const std::vector<uint8_t>& page,
                       const std::vector<uint8_t>& globals, int w, int h) {
  TOutside o;
  QStringList args = {"-e", "-t", "pbm", "-o", QString::fromStdString((dir / "out.pbm").string())};
  if (!globals.empty()) {
    orvotest::WriteFileBytes(dir / "globals.jb2", globals);
    args << QString::fromStdString((dir / "globals.jb2").string());
  }
  orvotest::WriteFileBytes(dir / "page.jb2", page);
  args << QString::fromStdString((dir / "page.jb2").string());
  std::filesystem::remove(dir / "out.pbm");
  if (orvotest::Run("jbig2dec", args).exitCode == 0) {
    const auto bytes = orvotest::ReadFileBytes(dir / "out.pbm");
    // The flag needs both a clean exit and output that parses as PBM.
    o.Jbig2dec = je::FromPBM(std::string(bytes.begin(), bytes.end()), o.FromJbig2dec);
  }
  const auto pdf = dir / "page.pdf";
  orvotest::WriteFileBytes(pdf, je::MakePdf(page, globals.empty() ? nullptr : &globals, w, h));
  const auto root = dir / "img";
  // The directory serves many calls, so the old image goes first. After the run the presence of
  // the file, not the exit code, tells whether poppler decoded anything.
  std::filesystem::remove(dir / "img-000.png");
  orvotest::Run("pdfimages", {"-png", QString::fromStdString(pdf.string()), QString::fromStdString(root.string())});
  if (std::filesystem::exists(dir / "img-000.png")) {
    const auto pnm = orvotest::Run("pngtopnm", {QString::fromStdString((dir / "img-000.png").string())});
    o.Poppler = je::FromPBM(pnm.out, o.FromPoppler);
  }
  return o;
}

TEST_F(JBIG2Files, DataEndingEarlyDecodesAsJbig2decAndPoppler) {
  // Regions whose coded data end before the region does (the bytes of their
  // last rows or instances stripped, the end marker 0xFF 0xAC kept or not):
  // decoded to their last row or instance with 0xFF fed past the end, bit
  // for bit as jbig2dec decodes them where jbig2dec and poppler agree (with
  // the marker), else as poppler: without the marker jbig2dec 0.19 feeds
  // other bytes than 0xFF, and in a strip that runs on it places one
  // instance more than the region declares.
  ORVO_REQUIRE_TOOL("jbig2dec");
  ORVO_REQUIRE_TOOL("pdfimages");
  ORVO_REQUIRE_TOOL("pngtopnm");
  struct TCut {
    std::string Name;
    std::vector<Segment> Segments;
    size_t Header;  // bytes of the last segment before its coded data
    size_t Kept;    // coded bytes kept
    // The page size, passed on for the PDF that poppler reads.
    int W, H;
    bool Text;
  };
  std::vector<TCut> cuts;
  // Counts the coded bytes of the last segment, the one that is cut; the segments before it stay
  // whole.
  auto coded = [](const std::vector<Segment>& segments, size_t header) { return segments.back().data.size() - header; };
  // A page of a scan, 399 x 400, as one generic region.
  const int W = 399, H = 400;
  const Bitmap scan = Rows(W, H, 7);
  for (const bool tpgdon : {false, true}) {
    const std::string kind = tpgdon ? "generic with typical prediction" : "generic";
    const std::vector<Segment> s = {je::PageInfo(0, W, H), je::GenericRegion(1, scan, 0, 0, 0, je::NominalGeneric(0, tpgdon))};
    // The 26 bytes are 17 of region information, 1 of flags and 8 for the four adaptive pixels of
    // template 0. Template 2 below has one adaptive pixel, so its header is 20 bytes.
    cuts.push_back({kind + ", 40 bytes kept", s, 26, 40, W, H, false});
    cuts.push_back({kind + ", half kept", s, 26, coded(s, 26) / 2, W, H, false});
    cuts.push_back({kind + ", the coder's last bytes stripped", s, 26, coded(s, 26) - 4, W, H, false});
  }
  {
    const Bitmap small = Rows(203, 157, 8);
    const std::vector<Segment> s = {je::PageInfo(0, 203, 157), je::GenericRegion(1, small, 0, 0, 0, je::NominalGeneric(2))};
    cuts.push_back({"generic template 2, a third kept", s, 20, coded(s, 20) / 3, 203, 157, false});
  }
  {
    const std::vector<Bitmap> glyphs = Glyphs(23, 5);
    const int w = 320, h = 200;
    const auto list = Lines(glyphs, w, h, 17);
    const std::vector<Segment> s = {je::PageInfo(0, w, h), je::SymbolDictionary(1, {}, {}, glyphs, je::SymbolDictOptions()),
                                    je::TextRegion(2, {1}, glyphs, list, w, h, 0, 0, 0, je::TextOptions())};
    // A text region starts with 17 bytes of region information, 2 of flags and 4 for the number of
    // instances, 23 in all. The dictionary before it is complete, so the damage is in the placing
    // of instances.
    cuts.push_back({"text region, half kept", s, 23, coded(s, 23) / 2, w, h, true});
    cuts.push_back({"text region, the coder's last bytes stripped", s, 23, coded(s, 23) - 4, w, h, true});
  }
  int generic = 0, text = 0;  // cuts compared with jbig2dec
  for (const TCut& cut : cuts) {
    for (const bool marker : {true, false}) {
      SCOPED_TRACE(cut.Name + (marker ? ", end marker kept" : ", no end marker"));
      // Works on a copy, because the same cut is used twice, with and without the marker.
      std::vector<Segment> segments = cut.Segments;
      std::vector<uint8_t>& data = segments.back().data;
      data.resize(cut.Header + cut.Kept);
      if (marker) data.insert(data.end(), {0xFF, 0xAC});
      const std::vector<uint8_t> stream = je::WriteSegments(segments);
      const TOutside outside = DecodeOutside(dir, stream, {}, cut.W, cut.H);
      // Without both results there is no reference to choose from, so the test stops here.
      ASSERT_TRUE(outside.Jbig2dec && outside.Poppler);
      const pdf::TJBIG2ImageRef decoded = pdf::TJBIG2Image::DecodePage(stream, nullptr, pdf::TPDFLimits::Default());
      ASSERT_TRUE(decoded) << "refused";
      const Bitmap got = FromPage(*decoded);
      if (marker && outside.FromJbig2dec == outside.FromPoppler) {
        EXPECT_TRUE(got == outside.FromJbig2dec) << Describe(got, outside.FromJbig2dec);
        // Counts just the cuts where the two decoders agree and ours was held against both; the
        // other branch leaves the counters alone.
        ++(cut.Text ? text : generic);
      } else {
        EXPECT_TRUE(got == outside.FromPoppler) << Describe(got, outside.FromPoppler);
      }
    }
  }
  // Seven generic cuts carry the marker and at least four must have had agreeing decoders. Without
  // these floors the test could pass by comparing with poppler alone.
  EXPECT_GE(generic, 4) << "cuts of generic regions on which jbig2dec and poppler agree";
  EXPECT_GE(text, 1) << "cuts of text regions on which jbig2dec and poppler agree";
}

TEST_F(JBIG2Files, CorpusImagesDecodeAsJbig2decAndPoppler) {
  // Every JBIG2 image of the corpus, read from its file by the probe, equals
  // jbig2dec's decode of the same data (taken out with qpdf) where jbig2dec
  // and poppler agree on it.
  ORVO_REQUIRE_CORPUS("");
  ORVO_REQUIRE_TOOL("jbig2dec");
  ORVO_REQUIRE_TOOL("pdfimages");
  ORVO_REQUIRE_TOOL("pngtopnm");
  ORVO_REQUIRE_TOOL("qpdf");
  const auto probe = orvotest::BinaryDir() / "tools" / "pdfprobe" / "pdfprobe";
  ASSERT_TRUE(std::filesystem::exists(probe)) << "pdfprobe not built";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(orvotest::CorpusDir()))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf") files.push_back(entry.path());
  // Directory order is not fixed, so the list is sorted before SampleCorpus chooses from it.
  std::sort(files.begin(), files.end());
  files = orvotest::SampleCorpus("jbig2-corpus", files);
  // Runs qpdf on one object and returns its standard output as bytes. The form chooses the stored
  // data or the data with filters undone.
  auto streamData = [](const std::filesystem::path& file, const std::string& number, const char* form) {
    const auto r = orvotest::Run("qpdf", {"--show-object=" + QString::fromStdString(number), form,
                                          QString::fromStdString(file.string())});
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
  };
  int images = 0, compared = 0;
  for (const auto& file : files) {
    // A stream's dictionary is never inside an object stream: a file without
    // the filter's name in its bytes has no JBIG2 image (pdfimages need not
    // be asked).
    const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(file);
    static const std::string name = "JBIG2Decode";
    if (std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) == bytes.end()) continue;
    const QString path = QString::fromStdString(file.string());
    std::istringstream list(orvotest::Run("pdfimages", {"-list", path}).out);
    std::string line;
    while (std::getline(list, line)) {
      // page num type width height color comp bpc enc interp object ID ...
      std::istringstream row(line);
      std::string page, num, type, width, height, color, comp, bpc, enc, interp, object;
      // Lines that are too short, such as the rule under the headings, fail to fill the eleven
      // fields and are passed over. The heading line fills them, but its enc field reads "enc" and
      // the next check drops it.
      if (!(row >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object)) continue;
      if (enc != "jbig2") continue;
      SCOPED_TRACE(file.filename().string() + " object " + object);
      // Counted before the checks that may skip the comparison, so the count tells whether the
      // corpus has such images at all.
      ++images;
      const auto ours = orvotest::Run(QString::fromStdString(probe.string()), {"jbig2", path, QString::fromStdString(object)});
      ASSERT_EQ(ours.exitCode, 0) << ours.err;
      Bitmap got;
      ASSERT_TRUE(je::FromPBM(ours.out, got));
      // The data as stored (JBIG2Decode its only filter; qpdf decodes no
      // JBIG2), the globals decoded.
      const std::string dict = orvotest::Run("qpdf", {"--show-object=" + QString::fromStdString(object), path}).out;
      // Matches the filter written as a single name. A filter in an array does not match; the
      // probe has then decoded the image but no comparison follows.
      if (dict.find("/Filter /JBIG2Decode") == std::string::npos) continue;
      const std::vector<uint8_t> data = streamData(file, object, "--raw-stream-data");
      std::vector<uint8_t> globals;
      if (const size_t at = dict.find("/JBIG2Globals "); at != std::string::npos) {
        // 14 is the length of "/JBIG2Globals " with its space, so the text goes on with the
        // reference; from "12 0 R" the first word, 12, is the object number.
        std::istringstream reference(dict.substr(at + 14));
        std::string number;
        if (reference >> number) globals = streamData(file, number, "--filtered-stream-data");
      }
      const TOutside outside = DecodeOutside(dir, data, globals, got.w, got.h);
      // Where a decoder fails or the two differ there is no agreed result, and the image is left
      // uncompared.
      if (!outside.Jbig2dec || !outside.Poppler || !(outside.FromJbig2dec == outside.FromPoppler)) continue;
      EXPECT_TRUE(got == outside.FromJbig2dec) << Describe(got, outside.FromJbig2dec);
      ++compared;
    }
  }
  if (images == 0) GTEST_SKIP() << "the corpus holds no JBIG2 image";
  // Goes into the test report, so a run shows how many images were really compared.
  RecordProperty("compared", compared);
}

}  // namespace

}  // namespace jbig2test

#pragma once
// A small JBIG2 encoder for the tests and benchmarks: the MQ encoder of
// ITU-T T.88 Annex E, the integer and symbol-ID encoders of Annex A, and
// writers for the segments that PDF uses. It aims at correct streams that
// exercise the decoder, not at compression.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace jbig2enc {

// A bitmap with one byte per pixel (1 = black).
struct Bitmap {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  Bitmap() = default;
  Bitmap(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), 0) {}
  int get(long x, long y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : px[size_t(y) * w + size_t(x)]; }
  void set(long x, long y, int v) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[size_t(y) * w + size_t(x)] = uint8_t(v ? 1 : 0);
  }
  // Rows of ceil(w / 8) bytes, leftmost pixel in the high bit.
  std::vector<uint8_t> Packed() const;
  static Bitmap FromPacked(int width, int height, std::span<const uint8_t> rows);
  // Draws `s` at (x, y) with a combination operator (0 OR, 1 AND, 2 XOR,
  // 3 XNOR, 4 REPLACE).
  void Draw(const Bitmap& s, long x, long y, int op = 0);
  bool operator==(const Bitmap& o) const { return w == o.w && h == o.h && px == o.px; }
};

// Binary PBM of a bitmap, and back (false when it is not a PBM).
std::vector<uint8_t> ToPBM(const Bitmap& b);
bool FromPBM(const std::string& data, Bitmap& out);

// Random text-like content: blobs of ink.
Bitmap RandomBitmap(int w, int h, uint32_t seed, int density = 30);
// A glyph-like symbol of its own shape for each seed.
Bitmap GlyphBitmap(int w, int h, uint32_t seed);

// The MQ encoder (T.88 E.2), ending with the 0xFF 0xAC marker.
class MQEncoder {
 public:
  MQEncoder();
  void Encode(uint8_t* contexts, uint32_t index, int bit);
  std::vector<uint8_t> Finish();

 private:
  void ByteOut();
  void Renorm();
  uint32_t A, C;
  int CT;
  std::vector<uint8_t> out;  // out[0] is the byte before the data
};

// The contexts of one arithmetic-coded segment.
struct ArithCoder {
  MQEncoder mq;
  std::vector<uint8_t> gb = std::vector<uint8_t>(65536, 0), gr = std::vector<uint8_t>(65536, 0);
  uint8_t iaai[512] = {}, iadh[512] = {}, iads[512] = {}, iadt[512] = {}, iadw[512] = {}, iaex[512] = {},
          iafs[512] = {}, iait[512] = {}, iardh[512] = {}, iardw[512] = {}, iardx[512] = {}, iardy[512] = {},
          iari[512] = {};
  std::vector<uint8_t> iaid;
  int idLength = 0;
  void SetSymbolCount(long count);
  void Int(uint8_t* cx, long value);
  void OOB(uint8_t* cx);
  void Id(uint32_t id);
};

struct GenericOptions {
  int tmpl = 0;
  bool tpgdon = false;
  int8_t at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  const Bitmap* skip = nullptr;
};
// Nominal adaptive pixels of a template.
GenericOptions NominalGeneric(int tmpl, bool tpgdon = false);
void EncodeGeneric(MQEncoder& mq, uint8_t* gb, const Bitmap& b, const GenericOptions& o);

struct RefineOptions {
  int tmpl = 0;
  int8_t at[4] = {-1, -1, -1, -1};
  bool tpgron = false;
};
void EncodeRefinement(MQEncoder& mq, uint8_t* gr, const Bitmap& target, const Bitmap& reference, int dx, int dy,
                      const RefineOptions& o);

// --- Segments ---------------------------------------------------------------

struct Segment {
  uint32_t number = 0;
  uint8_t type = 0;
  std::vector<uint32_t> referred;
  uint32_t page = 1;
  std::vector<uint8_t> data;
  bool unknownLength = false;  // data length written as 0xFFFFFFFF
  bool shortCount = false;     // 5 or 6 referred-to segments in the short form
};
std::vector<uint8_t> WriteSegment(const Segment& s);
std::vector<uint8_t> WriteSegments(const std::vector<Segment>& list);
// The file format: header, then the segments sequentially.
std::vector<uint8_t> WriteFile(const std::vector<Segment>& list);

void Put32(std::vector<uint8_t>& v, uint32_t x);
void Put16(std::vector<uint8_t>& v, uint16_t x);

// Page information: flags (bit 2 default pixel, bits 3-4 default operator,
// bit 6 operator overridden), striping (bit 15 striped, max stripe size).
Segment PageInfo(uint32_t number, uint32_t w, uint32_t h, uint8_t flags = 0, uint16_t striping = 0);
Segment EndOfStripe(uint32_t number, uint32_t endRow);
Segment EndOfPage(uint32_t number);
Segment EndOfFile(uint32_t number);
std::vector<uint8_t> RegionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t op);

// Generic region (type 38 immediate, 36 intermediate).
Segment GenericRegion(uint32_t number, const Bitmap& b, uint32_t x, uint32_t y, uint8_t op, const GenericOptions& o,
                      uint8_t type = 38);
// Generic region whose data are MMR bytes made elsewhere.
Segment MMRRegion(uint32_t number, int w, int h, uint32_t x, uint32_t y, uint8_t op,
                  const std::vector<uint8_t>& mmr, uint8_t type = 38);
// Refinement region (42 immediate, 40 intermediate) of `target` against
// `reference` (the page part under it, or the referred region).
Segment RefinementRegion(uint32_t number, const Bitmap& target, const Bitmap& reference, uint32_t x, uint32_t y,
                         uint8_t op, const RefineOptions& o, std::vector<uint32_t> referred = {}, uint8_t type = 42);

// --- Symbols and text -----------------------------------------------------

// How a new symbol of a refinement/aggregate dictionary is coded.
struct TextInstance {
  int id = 0;
  long x = 0, y = 0;  // top-left corner of the placed bitmap
  bool refine = false;
  Bitmap refined;  // the refined bitmap (refine only)
  int rdx = 0, rdy = 0;
};
struct SymbolRecipe {
  // One instance: refinement of symbol `id` by (rdx, rdy) into the symbol;
  // more: an aggregate placed with the top-left corner.
  std::vector<TextInstance> instances;
};

struct SymbolDictOptions {
  bool huffman = false;
  int tmpl = 0;
  int8_t at[8] = {3, -1, -3, -1, 2, -2, -2, -2};
  bool refagg = false;
  int rtmpl = 0;
  int8_t rat[4] = {-1, -1, -1, -1};
  bool contextUsed = false, contextRetained = false;
  // The bitmap contexts (generic, refinement) taken over and left behind.
  std::pair<std::vector<uint8_t>, std::vector<uint8_t>>* contexts = nullptr;
  // Huffman: a custom height table from the first referred table segment.
  bool customDH = false;
  // Huffman: MMR-codes each height class's collective bitmap when set.
  std::function<std::vector<uint8_t>(const Bitmap&)> mmr;
};
// `inputs` are the symbols imported from referred dictionaries; `symbols`
// the new ones, sorted by height (all exported). With refagg, `recipes`
// says how each is coded.
Segment SymbolDictionary(uint32_t number, std::vector<uint32_t> referred, const std::vector<Bitmap>& inputs,
                         const std::vector<Bitmap>& symbols, const SymbolDictOptions& o,
                         const std::vector<SymbolRecipe>& recipes = {});
// A custom Huffman table segment (type 53): lines of (prefix, range length)
// from `low`, then the lower, upper (and out-of-band) prefix lengths.
struct CustomTable {
  int32_t low = 0;
  std::vector<std::pair<int, int>> lines;
  int lowerPrefix = 0, upperPrefix = 0;
  bool oob = false;
  int oobPrefix = 0;
};
Segment TableSegment(uint32_t number, const CustomTable& t);
// The tables that customDH and customDS use (write them as table segments).
CustomTable DefaultCustomDH();
CustomTable DefaultCustomDS();

struct TextOptions {
  bool huffman = false;
  bool refine = false;
  int logStrips = 0;
  int corner = 1;  // 0 BL, 1 TL, 2 BR, 3 TR
  bool transposed = false;
  int op = 0;
  bool defPixel = false;
  int dsOffset = 0;
  int rtmpl = 0;
  int8_t rat[4] = {-1, -1, -1, -1};
  bool customDS = false;  // Huffman: DS from the first referred table segment
};
// Text region (6/7 immediate, 4 intermediate) placing `instances` of
// `symbols` (all symbols of the referred dictionaries, in order).
Segment TextRegion(uint32_t number, std::vector<uint32_t> referred, const std::vector<Bitmap>& symbols,
                   const std::vector<TextInstance>& instances, int w, int h, uint32_t x, uint32_t y, uint8_t op,
                   const TextOptions& o, uint8_t type = 6);
// The bitmap that a text region draws (the reference for the tests).
Bitmap RenderText(const std::vector<Bitmap>& symbols, const std::vector<TextInstance>& instances, int w, int h,
                  int op, bool defPixel);

// --- Halftones ---------------------------------------------------------------

Segment PatternDictionary(uint32_t number, const std::vector<Bitmap>& patterns, int tmpl);
// The same with the collective bitmap MMR-coded elsewhere.
Segment PatternDictionaryMMR(uint32_t number, int pw, int ph, size_t count, const std::vector<uint8_t>& mmr);
// Pattern cells side by side, as a pattern dictionary codes them.
Bitmap CollectivePatterns(const std::vector<Bitmap>& patterns);
struct HalftoneOptions {
  int tmpl = 0;
  bool enableSkip = false;
  int op = 0;
  bool defPixel = false;
  uint32_t gw = 0, gh = 0;
  int32_t gx = 0, gy = 0;
  uint16_t rx = 256, ry = 0;
};
// The Gray-coded bit planes of a halftone grid, most significant first, with
// the cells that skip leaves out cleared.
std::vector<Bitmap> GrayPlanes(const std::vector<Bitmap>& patterns, const std::vector<uint32_t>& gray, int w,
                               int h, const HalftoneOptions& o);
// `gray` holds gw * gh values, row by row.
Segment HalftoneRegion(uint32_t number, uint32_t dict, const std::vector<Bitmap>& patterns,
                       const std::vector<uint32_t>& gray, int w, int h, uint32_t x, uint32_t y, uint8_t op,
                       const HalftoneOptions& o, uint8_t type = 22);
// The same with the planes' MMR data (each ending with its end-of-block code).
Segment HalftoneRegionMMR(uint32_t number, uint32_t dict, int w, int h, uint32_t x, uint32_t y, uint8_t op,
                          const HalftoneOptions& o, const std::vector<uint8_t>& mmr, uint8_t type = 22);
Bitmap RenderHalftone(const std::vector<Bitmap>& patterns, const std::vector<uint32_t>& gray, int w, int h,
                      const HalftoneOptions& o);

// --- PDF ---------------------------------------------------------------------

// A one-page PDF whose image XObject (object 4) holds the embedded stream;
// the globals, when given, are object 6.
std::string MakePdf(const std::vector<uint8_t>& page, const std::vector<uint8_t>* globals, int w, int h);

}  // namespace jbig2enc

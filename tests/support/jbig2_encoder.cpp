/*
 * Encodes JBIG2 test streams and renders the pictures a decoder should get from them. The region
 * and dictionary functions each return a Segment whose data they build from header fields and a
 * coded payload; WriteSegments or WriteFile then serialise the segments, and MakePdf wraps such
 * data in a one-page PDF. Arithmetic payloads pass through MQEncoder, with the context arrays
 * carrying the adaptive state between calls, and Huffman payloads through BitWriter. Bits must be
 * coded in exactly the order a decoder asks for them, so the order of the coding calls is part of
 * the format.
 */
#include "tests/support/jbig2_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "pdf/image/jbig2_huffman.h"

namespace jbig2enc {

// --- Bitmaps -------------------------------------------------------------------

std::vector<uint8_t> Bitmap::Packed() const {
  // Rows are padded to whole bytes and the leftmost pixel is the top bit: with w = 10 a row takes
  // 2 bytes, and x = 9 lands in byte 1 under the mask 0x40.
  const size_t stride = size_t(w + 7) / 8;
  std::vector<uint8_t> rows(stride * size_t(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (get(x, y)) rows[size_t(y) * stride + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  return rows;
}

Bitmap Bitmap::FromPacked(int width, int height, std::span<const uint8_t> rows) {
  Bitmap b(width, height);
  const size_t stride = size_t(width + 7) / 8;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t i = size_t(y) * stride + size_t(x / 8);
      // Short input is accepted: pixels whose byte is missing stay as the constructor left them.
      if (i < rows.size()) b.set(x, y, (rows[i] >> (7 - x % 8)) & 1);
    }
  return b;
}

// Combines s into this bitmap at (x, y), clipped to the target, so a negative or overhanging
// position is allowed. The operators are numbered as in JBIG2: OR, AND, XOR, XNOR, REPLACE.
void Bitmap::Draw(const Bitmap& s, long x, long y, int op) {
  for (int j = 0; j < s.h; ++j)
    for (int i = 0; i < s.w; ++i) {
      const long tx = x + i, ty = y + j;
      if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
      const int t = get(tx, ty), v = s.get(i, j);
      int r = 0;
      switch (op) {
        case 0: r = t | v; break;
        case 1: r = t & v; break;
        case 2: r = t ^ v; break;
        case 3: r = !(t ^ v); break;
        case 4: r = v; break;
        default: r = 0; break;
      }
      set(tx, ty, r);
    }
}

std::vector<uint8_t> ToPBM(const Bitmap& b) {
  const std::string header = "P4\n" + std::to_string(b.w) + " " + std::to_string(b.h) + "\n";
  std::vector<uint8_t> out(header.begin(), header.end());
  // A P4 file packs its rows just as Packed does, with 1 for black, so the bytes can be appended
  // as they are.
  const std::vector<uint8_t> rows = b.Packed();
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

bool FromPBM(const std::string& data, Bitmap& out) {
  size_t pos = 0;
  auto token = [&]() {
    for (;;) {
      while (pos < data.size() && isspace(uint8_t(data[pos]))) ++pos;
      // A '#' comment runs to the end of its line; after it the loop skips white space again, as
      // another comment may follow.
      if (pos < data.size() && data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n') ++pos;
        continue;
      }
      break;
    }
    const size_t start = pos;
    while (pos < data.size() && !isspace(uint8_t(data[pos]))) ++pos;
    return data.substr(start, pos - start);
  };
  if (token() != "P4") return false;
  const int w = std::atoi(token().c_str()), h = std::atoi(token().c_str());
  // Exactly one white-space byte separates the height from the pixels. Skipping more would eat
  // pixel bytes that happen to look like spaces.
  ++pos;
  const size_t stride = size_t(w + 7) / 8;
  // The sign checks come first, so a negative size does not get into the size_t product.
  if (w < 0 || h < 0 || data.size() < pos + stride * size_t(h)) return false;
  out = Bitmap::FromPacked(w, h, std::vector<uint8_t>(data.begin() + long(pos), data.end()));
  return true;
}

namespace {
// A 32-bit xorshift step: the same seed gives the same picture in each run. A state of 0 would
// stay 0.
uint32_t Next(uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}
}  // namespace

Bitmap RandomBitmap(int w, int h, uint32_t seed, int density) {
  Bitmap b(w, h);
  // The + 1 gives seed 0 a state other than zero.
  uint32_t s = seed * 2654435761u + 1;
  // Evaluated left to right in integers: 200 x 100 at density 30 gives 20000 / 400 = 50, times 30
  // / 30, plus 1, so 51 blobs. A bitmap below 400 pixels gets a single one.
  const long blobs = long(w) * h / 400 * density / 30 + 1;
  for (long i = 0; i < blobs; ++i) {
    const int cx = int(Next(s) % uint32_t(std::max(w, 1))), cy = int(Next(s) % uint32_t(std::max(h, 1)));
    const int bw = 1 + int(Next(s) % 9), bh = 1 + int(Next(s) % 5);
    // A blob can reach over the right and bottom edges, so set is called with coordinates outside
    // the bitmap.
    for (int y = cy; y < cy + bh; ++y)
      for (int x = cx; x < cx + bw; ++x) b.set(x, y, 1);
  }
  return b;
}

Bitmap GlyphBitmap(int w, int h, uint32_t seed) {
  Bitmap b(w, h);
  uint32_t s = seed * 2246822519u + 7;
  // A few strokes: verticals, horizontals and a diagonal.
  const int strokes = 2 + int(Next(s) % 3);
  for (int k = 0; k < strokes; ++k) {
    const int kind = int(Next(s) % 3);
    const int a = int(Next(s) % uint32_t(std::max(w, 1))), c = int(Next(s) % uint32_t(std::max(h, 1)));
    const int t = 1 + int(Next(s) % 2);
    if (kind == 0) {
      for (int y = 0; y < h; ++y)
        for (int i = 0; i < t; ++i) b.set(a + i, y, 1);
    } else if (kind == 1) {
      for (int x = 0; x < w; ++x)
        for (int i = 0; i < t; ++i) b.set(x, c + i, 1);
    } else {
      // The diagonal runs from the top left towards the bottom right: with w = 10 and h = 20, row
      // 10 is marked at x = 5.
      for (int y = 0; y < h; ++y)
        for (int i = 0; i < t; ++i) b.set(y * w / std::max(h, 1) + i, y, 1);
    }
  }
  return b;
}

// --- MQ encoder ----------------------------------------------------------------

namespace {
// One state of the probability estimator: the probability of the less probable symbol, the next
// state after a more or less probable symbol, and whether the latter swaps the two.
struct QeRow {
  uint16_t qe;
  uint8_t nmps, nlps, sw;
};
constexpr QeRow kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};
}  // namespace

// out starts with a dummy byte, so ByteOut can look at a previous byte and carry into it from the
// start; Finish drops it again.
MQEncoder::MQEncoder() : A(0x8000), C(0), CT(12), out(1, 0) {}

// Moves the finished top bits of C into out. A carry may still raise the previous byte by one, and
// after a 0xFF byte just 7 bits follow, so that a later carry has a free bit to land in. The
// reference b is not used after push_back, which may move the buffer.
void MQEncoder::ByteOut() {
  uint8_t& b = out.back();
  if (b == 0xFF) {
    out.push_back(uint8_t(C >> 20));
    C &= 0xFFFFF;
    CT = 7;
  } else if (C < 0x8000000) {
    // No carry is pending, as bit 27 is clear, so eight bits go out and the previous byte is
    // final.
    out.push_back(uint8_t(C >> 19));
    C &= 0x7FFFF;
    CT = 8;
  } else {
    ++b;
    if (b == 0xFF) {
      // The carry turned the previous byte into 0xFF. It is cleared here, since it has been used,
      // and the next byte is a stuffed one with 7 bits.
      C &= 0x7FFFFFF;
      out.push_back(uint8_t(C >> 20));
      C &= 0xFFFFF;
      CT = 7;
    } else {
      // The used carry is bit 27, which the shift by 19 moves to bit 8, where the cast to uint8_t
      // drops it.
      out.push_back(uint8_t(C >> 19));
      C &= 0x7FFFF;
      CT = 8;
    }
  }
}

// Doubles A until bit 15 is set again. The loop body runs at least once, so callers enter with A
// below 0x8000.
void MQEncoder::Renorm() {
  do {
    A <<= 1;
    C <<= 1;
    --CT;
    if (CT == 0) ByteOut();
  } while (!(A & 0x8000));
}

// A context byte holds the state number shifted left by one, with the more probable bit at the
// bottom; a zero-filled array is therefore a valid start. Example from the start: bit 0 leaves A =
// 0x8000 - 0x5601 = 0x29FF, smaller than qe, so A becomes 0x5601, the context 2, and one shift
// gives A = 0xAC02.
void MQEncoder::Encode(uint8_t* contexts, uint32_t index, int bit) {
  uint8_t& cx = contexts[index];
  const int i = cx >> 1, mps = cx & 1;
  const uint32_t qe = kQe[i].qe;
  if (bit == mps) {
    A -= qe;
    if (!(A & 0x8000)) {
      // When the remainder is smaller than qe the two sub-intervals swap roles, so that the more
      // probable bit gets the larger one. The branch for the other bit below mirrors this.
      if (A < qe) {
        A = qe;
      } else {
        C += qe;
      }
      cx = uint8_t((kQe[i].nmps << 1) | mps);
      Renorm();
    } else {
      C += qe;
    }
  } else {
    A -= qe;
    if (A < qe) {
      C += qe;
    } else {
      A = qe;
    }
    const int newMps = kQe[i].sw ? 1 - mps : mps;
    cx = uint8_t((kQe[i].nlps << 1) | newMps);
    Renorm();
  }
}

// Ends the code and is to be called once, after the last bit. It picks a value inside the final
// interval with as many trailing one bits as possible, flushes C with two ByteOut calls and
// appends the marker 0xFF 0xAC.
std::vector<uint8_t> MQEncoder::Finish() {
  const uint32_t temp = C + A;
  C |= 0xFFFF;
  if (C >= temp) C -= 0x8000;
  C <<= CT;
  ByteOut();
  C <<= CT;
  ByteOut();
  // A last byte of 0xFF already serves as the first half of the marker.
  if (out.back() != 0xFF) out.push_back(0xFF);
  out.push_back(0xAC);
  return std::vector<uint8_t>(out.begin() + 1, out.end());
}

// --- Integer coding --------------------------------------------------------------

void ArithCoder::SetSymbolCount(long count) {
  // The smallest length that can tell count symbols apart: 5 symbols take 3 bits and 8 contexts. A
  // single symbol takes 0 bits, and Id then codes nothing. Must run before the first Id call.
  idLength = 0;
  while ((1L << idLength) < count) ++idLength;
  iaid.assign(size_t(1) << idLength, 0);
}

namespace {
// Codes the sign, a prefix that selects a range, then the offset in that range. Magnitude 25 falls
// into the range from 20 to 83: prefix 110, then 25 - 20 = 5 in six bits, 000101.
void IntBits(MQEncoder& mq, uint8_t* cx, int s, long magnitude) {
  uint32_t prev = 1;
  auto put = [&](int bit) {
    mq.Encode(cx, prev, bit);
    // prev holds the bits coded so far behind a leading 1 and selects the context. From 256 on it
    // keeps bit 8 set and just the last eight bits, so the index stays below 512.
    prev = prev < 256 ? ((prev << 1) | uint32_t(bit)) : ((((prev << 1) | uint32_t(bit)) & 511) | 256);
  };
  put(s);
  static const struct {
    int prefixLen;
    int prefix;
    int bits;
    long offset;
  } ranges[] = {{1, 0, 2, 0}, {2, 2, 4, 4}, {3, 6, 6, 20}, {4, 14, 8, 84}, {5, 30, 12, 340}, {5, 31, 32, 4436}};
  for (const auto& r : ranges) {
    // The last range has 32 offset bits, so the sum needs a long of more than 32 bits.
    const long limit = r.bits == 32 ? 0x7FFFFFFFL + 4436 : r.offset + (1L << r.bits);
    if (magnitude < limit) {
      for (int k = r.prefixLen - 1; k >= 0; --k) put((r.prefix >> k) & 1);
      const long v = magnitude - r.offset;
      for (int k = r.bits - 1; k >= 0; --k) put(int((v >> k) & 1));
      return;
    }
  }
  throw std::runtime_error("integer out of range");
}
}  // namespace

void ArithCoder::Int(uint8_t* cx, long value) { IntBits(mq, cx, value < 0 ? 1 : 0, std::labs(value)); }
// Sign 1 with magnitude 0 is the code for "out of band". Int cannot produce it, because it passes
// sign 0 for the value 0.
void ArithCoder::OOB(uint8_t* cx) { IntBits(mq, cx, 1, 0); }
void ArithCoder::Id(uint32_t id) {
  // The bits already coded, behind a leading 1, form the context number, so each prefix has its
  // own statistics. With idLength 3, id 5 (101) uses the contexts 1, 3 and 6.
  uint32_t prev = 1;
  for (int k = idLength - 1; k >= 0; --k) {
    const int bit = (id >> k) & 1;
    mq.Encode(iaid.data(), prev, bit);
    prev = (prev << 1) | uint32_t(bit);
  }
}

// --- Generic and refinement coding --------------------------------------------

GenericOptions NominalGeneric(int tmpl, bool tpgdon) {
  GenericOptions o;
  o.tmpl = tmpl;
  o.tpgdon = tpgdon;
  // Templates 1 to 3 have one adaptive pixel and get its nominal place here; template 0 has four
  // and keeps the defaults of GenericOptions.
  if (tmpl != 0) {
    const int8_t a[8] = {int8_t(tmpl == 1 ? 3 : 2), -1, 0, 0, 0, 0, 0, 0};
    std::copy(a, a + 8, o.at);
  }
  return o;
}

namespace {
// The context pixels in order from bit 0; 'A' entries take the adaptive pixels.
struct Offset {
  int dx, dy;
  int at;  // 0: fixed, k: adaptive pixel k
};
// Position k in a list is bit k of the context, so reordering entries changes the coded data. The
// lists have 16, 13, 10 and 10 entries, which is why the callers allot 65536 contexts.
const std::vector<Offset>& Template(int t) {
  static const std::vector<Offset> templates[4] = {
      {{-1, 0, 0}, {-2, 0, 0}, {-3, 0, 0}, {-4, 0, 0}, {0, 0, 1}, {2, -1, 0}, {1, -1, 0}, {0, -1, 0},
       {-1, -1, 0}, {-2, -1, 0}, {0, 0, 2}, {0, 0, 3}, {1, -2, 0}, {0, -2, 0}, {-1, -2, 0}, {0, 0, 4}},
      {{-1, 0, 0}, {-2, 0, 0}, {-3, 0, 0}, {0, 0, 1}, {2, -1, 0}, {1, -1, 0}, {0, -1, 0}, {-1, -1, 0},
       {-2, -1, 0}, {2, -2, 0}, {1, -2, 0}, {0, -2, 0}, {-1, -2, 0}},
      {{-1, 0, 0}, {-2, 0, 0}, {0, 0, 1}, {1, -1, 0}, {0, -1, 0}, {-1, -1, 0}, {-2, -1, 0}, {1, -2, 0},
       {0, -2, 0}, {-1, -2, 0}},
      {{-1, 0, 0}, {-2, 0, 0}, {-3, 0, 0}, {-4, 0, 0}, {0, 0, 1}, {1, -1, 0}, {0, -1, 0}, {-1, -1, 0},
       {-2, -1, 0}, {-3, -1, 0}},
  };
  return templates[t];
}
}  // namespace

// Codes the pixels row by row, each under a context of neighbours coded before it. gb is changed
// as it goes, so calls sharing one array continue with its statistics. Neighbours left of, right
// of or above the bitmap are asked for too, and get has to answer for them.
void EncodeGeneric(MQEncoder& mq, uint8_t* gb, const Bitmap& b, const GenericOptions& o) {
  static const uint32_t sltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  const std::vector<Offset>& tpl = Template(o.tmpl);
  int ltp = 0;
  for (int y = 0; y < b.h; ++y) {
    if (o.tpgdon) {
      bool same = true;
      for (int x = 0; x < b.w && same; ++x) same = b.get(x, y) == b.get(x, y - 1);
      // With typical prediction a row equal to the one above costs one bit, which says whether
      // that state changed. For rows that are same, same, different the bits are 1, 0, 1.
      mq.Encode(gb, sltp[o.tmpl], int(same) ^ ltp);
      ltp = same;
      if (same) continue;
    }
    for (int x = 0; x < b.w; ++x) {
      // Skipped pixels get no bit at all, so a decoder must know the same skip bitmap.
      if (o.skip && o.skip->get(x, y)) continue;
      uint32_t cx = 0;
      for (size_t k = 0; k < tpl.size(); ++k) {
        const Offset& off = tpl[k];
        // Adaptive pixel k takes its offset from the pair at[2k - 2], at[2k - 1].
        const int dx = off.at ? o.at[2 * (off.at - 1)] : off.dx, dy = off.at ? o.at[2 * (off.at - 1) + 1] : off.dy;
        cx |= uint32_t(b.get(x + dx, y + dy)) << k;
      }
      mq.Encode(gb, cx, b.get(x, y));
    }
  }
}

namespace {
uint32_t RefCx(const Bitmap& t, const Bitmap& r, int dx, int dy, const RefineOptions& o, int x, int y) {
  // (dx, dy) is where the reference lies relative to the target, so target pixel (x, y) is
  // compared with reference pixel (x - dx, y - dy).
  const int rx = x - dx, ry = y - dy;
  uint32_t bits[13];
  int n;
  if (o.tmpl == 0) {
    // Mixes target pixels coded before this one with reference pixels around the same place, for
    // 13 context bits. The first adaptive pair is an offset in the target, the second one in the
    // reference; the other template has 10 bits and no adaptive pixel.
    const int v[13] = {t.get(x - 1, y),           t.get(x + 1, y - 1),     t.get(x, y - 1),
                       t.get(x + o.at[0], y + o.at[1]), r.get(rx + 1, ry + 1), r.get(rx, ry + 1),
                       r.get(rx - 1, ry + 1),     r.get(rx + 1, ry),       r.get(rx, ry),
                       r.get(rx - 1, ry),         r.get(rx + 1, ry - 1),   r.get(rx, ry - 1),
                       r.get(rx + o.at[2], ry + o.at[3])};
    n = 13;
    for (int i = 0; i < n; ++i) bits[i] = uint32_t(v[i]);
  } else {
    const int v[10] = {t.get(x - 1, y),     t.get(x + 1, y - 1), t.get(x, y - 1),  t.get(x - 1, y - 1),
                       r.get(rx + 1, ry + 1), r.get(rx, ry + 1), r.get(rx + 1, ry), r.get(rx, ry),
                       r.get(rx - 1, ry),   r.get(rx, ry - 1)};
    n = 10;
    for (int i = 0; i < n; ++i) bits[i] = uint32_t(v[i]);
  }
  uint32_t cx = 0;
  for (int i = 0; i < n; ++i) cx |= bits[i] << i;
  return cx;
}
}  // namespace

// Codes target as a correction of reference. The bitmaps may differ in size, since the loops
// follow target and reference pixels outside are still asked for.
void EncodeRefinement(MQEncoder& mq, uint8_t* gr, const Bitmap& target, const Bitmap& reference, int dx, int dy,
                      const RefineOptions& o) {
  int ltp = 0;
  // True when the 3 x 3 reference pixels around the place are equal, the sum being 0 or 9; value
  // is then their common colour. It is meaningless when the result is false.
  auto uniform = [&](int x, int y, int& value) {
    const int rx = x - dx, ry = y - dy;
    int sum = 0;
    for (int j = -1; j <= 1; ++j)
      for (int i = -1; i <= 1; ++i) sum += reference.get(rx + i, ry + j);
    value = sum ? 1 : 0;
    return sum == 0 || sum == 9;
  };
  for (int y = 0; y < target.h; ++y) {
    if (o.tpgron) {
      bool typical = true;
      for (int x = 0; x < target.w && typical; ++x) {
        int v;
        // One uniform neighbourhood that predicts the wrong colour makes the whole row untypical.
        if (uniform(x, y, v) && target.get(x, y) != v) typical = false;
      }
      mq.Encode(gr, o.tmpl == 0 ? 0x100 : 0x040, int(typical) ^ ltp);
      ltp = typical;
    }
    for (int x = 0; x < target.w; ++x) {
      int v;
      // In a typical row a decoder can infer these pixels from the reference, so no bit is
      // written. Without tpgron ltp stays 0 and no pixel is left out.
      if (ltp && uniform(x, y, v)) continue;
      mq.Encode(gr, RefCx(target, reference, dx, dy, o, x, y), target.get(x, y));
    }
  }
}

// --- Segments ------------------------------------------------------------------

void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
}
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x >> 8));
  v.push_back(uint8_t(x));
}

// Writes the header fields in their fixed order and then the data. Several field widths depend on
// values: the page number takes 4 bytes above 255, and flag 0x40 announces that.
std::vector<uint8_t> WriteSegment(const Segment& s) {
  std::vector<uint8_t> v;
  Put32(v, s.number);
  v.push_back(uint8_t(s.type | (s.page > 255 ? 0x40 : 0)));
  const size_t n = s.referred.size();
  // Up to four references fit the short form, with the count in the top three bits. shortCount
  // forces that form for five and six as well.
  if (n <= 4 || (s.shortCount && n <= 6)) {
    v.push_back(uint8_t(n << 5));
  } else {
    Put32(v, uint32_t(0xE0000000u | n));
    // The long form is followed by one retention bit per reference and one for the segment itself,
    // rounded up to bytes: n = 7 takes one byte, n = 8 two. They are written as 0.
    for (size_t i = 0; i < (n + 8) / 8; ++i) v.push_back(0);
  }
  for (uint32_t r : s.referred) {
    // The width of the references depends on this segment's own number, not on theirs, because a
    // segment refers to lower numbers.
    if (s.number <= 256) {
      v.push_back(uint8_t(r));
    } else if (s.number <= 65536) {
      Put16(v, uint16_t(r));
    } else {
      Put32(v, r);
    }
  }
  if (s.page > 255) {
    Put32(v, s.page);
  } else {
    v.push_back(uint8_t(s.page));
  }
  // The unknown-length mark replaces the size, while the data is still written in full.
  Put32(v, s.unknownLength ? 0xFFFFFFFFu : uint32_t(s.data.size()));
  v.insert(v.end(), s.data.begin(), s.data.end());
  return v;
}

std::vector<uint8_t> WriteSegments(const std::vector<Segment>& list) {
  std::vector<uint8_t> v;
  for (const Segment& s : list) {
    const std::vector<uint8_t> one = WriteSegment(s);
    v.insert(v.end(), one.begin(), one.end());
  }
  return v;
}

// The stand-alone file form: signature, a flags byte, a page count of 1, then the segments one
// after another. WriteSegments gives the same without this header, as PDF embeds it.
std::vector<uint8_t> WriteFile(const std::vector<Segment>& list) {
  std::vector<uint8_t> v = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01};
  Put32(v, 1);
  const std::vector<uint8_t> body = WriteSegments(list);
  v.insert(v.end(), body.begin(), body.end());
  return v;
}

Segment PageInfo(uint32_t number, uint32_t w, uint32_t h, uint8_t flags, uint16_t striping) {
  Segment s;
  s.number = number;
  s.type = 48;
  Put32(s.data, w);
  Put32(s.data, h);
  // The two zeros are the horizontal and vertical resolution, where 0 means unknown.
  Put32(s.data, 0);
  Put32(s.data, 0);
  s.data.push_back(flags);
  Put16(s.data, striping);
  return s;
}

Segment EndOfStripe(uint32_t number, uint32_t endRow) {
  Segment s;
  s.number = number;
  s.type = 50;
  Put32(s.data, endRow);
  return s;
}
Segment EndOfPage(uint32_t number) {
  Segment s;
  s.number = number;
  s.type = 49;
  return s;
}
Segment EndOfFile(uint32_t number) {
  Segment s;
  s.number = number;
  s.type = 51;
  // The end of the file belongs to no page, which is written as page 0.
  s.page = 0;
  return s;
}

// The 17 bytes that open the data of a region segment: size, position and the operator that
// combines the region with the page.
std::vector<uint8_t> RegionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t op) {
  std::vector<uint8_t> v;
  Put32(v, w);
  Put32(v, h);
  Put32(v, x);
  Put32(v, y);
  v.push_back(op);
  return v;
}

Segment GenericRegion(uint32_t number, const Bitmap& b, uint32_t x, uint32_t y, uint8_t op, const GenericOptions& o,
                      uint8_t type) {
  Segment s;
  s.number = number;
  s.type = type;
  s.data = RegionInfo(uint32_t(b.w), uint32_t(b.h), x, y, op);
  // Bit 0 stays clear for arithmetic coding, the template sits in bits 1 and 2, typical prediction
  // in bit 3.
  s.data.push_back(uint8_t((o.tmpl << 1) | (o.tpgdon ? 8 : 0)));
  // Template 0 stores four adaptive pairs, the other templates one, matching what EncodeGeneric
  // reads from o.at.
  for (int i = 0; i < (o.tmpl == 0 ? 8 : 2); ++i) s.data.push_back(uint8_t(o.at[i]));
  MQEncoder mq;
  std::vector<uint8_t> gb(65536, 0);
  EncodeGeneric(mq, gb.data(), b, o);
  const std::vector<uint8_t> coded = mq.Finish();
  s.data.insert(s.data.end(), coded.begin(), coded.end());
  return s;
}

Segment MMRRegion(uint32_t number, int w, int h, uint32_t x, uint32_t y, uint8_t op, const std::vector<uint8_t>& mmr,
                  uint8_t type) {
  Segment s;
  s.number = number;
  s.type = type;
  s.data = RegionInfo(uint32_t(w), uint32_t(h), x, y, op);
  // The flag for MMR coding; no adaptive pixels follow, and the caller brings the coded data.
  s.data.push_back(1);
  s.data.insert(s.data.end(), mmr.begin(), mmr.end());
  return s;
}

Segment RefinementRegion(uint32_t number, const Bitmap& target, const Bitmap& reference, uint32_t x, uint32_t y,
                         uint8_t op, const RefineOptions& o, std::vector<uint32_t> referred, uint8_t type) {
  Segment s;
  s.number = number;
  s.type = type;
  s.referred = std::move(referred);
  s.data = RegionInfo(uint32_t(target.w), uint32_t(target.h), x, y, op);
  s.data.push_back(uint8_t(o.tmpl | (o.tpgron ? 2 : 0)));
  if (o.tmpl == 0)
    for (int i = 0; i < 4; ++i) s.data.push_back(uint8_t(o.at[i]));
  MQEncoder mq;
  std::vector<uint8_t> gr(65536, 0);
  // The offset is 0, 0, so reference has to be aligned with the region's top left corner, not with
  // the page's.
  EncodeRefinement(mq, gr.data(), target, reference, 0, 0, o);
  const std::vector<uint8_t> coded = mq.Finish();
  s.data.insert(s.data.end(), coded.begin(), coded.end());
  return s;
}

// --- Huffman writing -----------------------------------------------------------

namespace {
// Writes bits from the top of each byte down. fill counts the bits used in the last byte of out,
// and 0 means that the next bit opens a new one.
class BitWriter {
 public:
  void Bits(uint64_t value, int count) {
    for (int k = count - 1; k >= 0; --k) Bit(int((value >> k) & 1));
  }
  void Bit(int b) {
    if (fill == 0) out.push_back(0);
    if (b) out.back() |= uint8_t(0x80 >> fill);
    fill = (fill + 1) & 7;
  }
  // The rest of the last byte is already zero, so forgetting the position is enough to pad it.
  void Align() { fill = 0; }
  void Bytes(const std::vector<uint8_t>& v) {
    Align();
    out.insert(out.end(), v.begin(), v.end());
  }
  // Finds the first table line whose range holds v and writes its prefix code and the offset.
  // Lower-range lines count downwards from RangeLow, so their offset is RangeLow - v. Lines with
  // prefix length 0 are unused and have no code.
  void Value(const pdf::TJBIG2HuffmanTable& t, long v) {
    const auto& lines = t.Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& l = lines[i];
      if (l.IsOOB || l.PrefixLength == 0) continue;
      bool fits;
      uint64_t offset;
      if (l.IsLower) {
        fits = v <= l.RangeLow;
        offset = uint64_t(long(l.RangeLow) - v);
      } else if (l.RangeLength == 32) {
        fits = v >= l.RangeLow;
        offset = uint64_t(v - long(l.RangeLow));
      } else {
        fits = v >= l.RangeLow && v < long(l.RangeLow) + (1L << l.RangeLength);
        offset = uint64_t(v - long(l.RangeLow));
      }
      if (!fits) continue;
      Bits(t.Code(i), l.PrefixLength);
      Bits(offset, l.RangeLength);
      return;
    }
    throw std::runtime_error("value not in table");
  }
  void OOB(const pdf::TJBIG2HuffmanTable& t) {
    const auto& lines = t.Lines();
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].IsOOB) return Bits(t.Code(i), lines[i].PrefixLength);
    throw std::runtime_error("table without OOB");
  }
  std::vector<uint8_t> out;
  int fill = 0;
};

// Writes the table as a segment and parses it back, so the codes used for writing come from the
// same bytes a decoder reads. The segment number does not matter here, as just the data is parsed.
std::shared_ptr<pdf::TJBIG2HuffmanTable> TableOf(const CustomTable& c) {
  const Segment s = TableSegment(0, c);
  return pdf::TJBIG2HuffmanTable::Parse(s.data);
}

const pdf::TJBIG2HuffmanTable& Std(int n) { return *pdf::TJBIG2HuffmanTable::Standard(n); }
}  // namespace

// Writes a custom code table. Only lengths are stored: the ranges follow each other from low
// without gaps, and a reader derives the codes. DefaultCustomDH needs 3 bits for prefix lengths
// (largest 4) and 3 for range lengths (largest 5), so its flags are (2 << 1) | (2 << 4) = 0x24.
Segment TableSegment(uint32_t number, const CustomTable& t) {
  Segment s;
  s.number = number;
  s.type = 53;
  int prefixBits = 1, rangeBits = 1;
  for (const auto& [p, r] : t.lines) {
    while ((1 << prefixBits) <= p) ++prefixBits;
    while ((1 << rangeBits) <= r) ++rangeBits;
  }
  for (int p : {t.lowerPrefix, t.upperPrefix, t.oobPrefix})
    while ((1 << prefixBits) <= p) ++prefixBits;
  s.data.push_back(uint8_t((t.oob ? 1 : 0) | ((prefixBits - 1) << 1) | ((rangeBits - 1) << 4)));
  // high is one past the last regular range, which is where a reader stops taking lines.
  long high = t.low;
  for (const auto& [p, r] : t.lines) high += 1L << r;
  Put32(s.data, uint32_t(t.low));
  Put32(s.data, uint32_t(high));
  BitWriter w;
  for (const auto& [p, r] : t.lines) {
    w.Bits(uint64_t(p), prefixBits);
    w.Bits(uint64_t(r), rangeBits);
  }
  // The two open-ended ranges store a prefix length alone, since their offset has a fixed 32 bits.
  w.Bits(uint64_t(t.lowerPrefix), prefixBits);
  w.Bits(uint64_t(t.upperPrefix), prefixBits);
  if (t.oob) w.Bits(uint64_t(t.oobPrefix), prefixBits);
  s.data.insert(s.data.end(), w.out.begin(), w.out.end());
  // jbig2dec reads table bits four bytes at a time: padding for it.
  s.data.insert(s.data.end(), 4, 0);
  return s;
}

// The lines cover 0 to 3, 4 to 11 and 12 to 43. Value 9 falls into the second: a one-bit prefix
// and the offset 9 - 4 = 5 in three bits. The prefix lengths fill the code space exactly: 1/4 +
// 1/2 + 1/8 + 1/16 + 1/16 = 1.
CustomTable DefaultCustomDH() {
  CustomTable t;
  t.low = 0;
  t.lines = {{2, 2}, {1, 3}, {3, 5}};
  t.lowerPrefix = 4;
  t.upperPrefix = 4;
  return t;
}

// Covers -4 to -1, 0 to 1 and 2 to 17. It has an out-of-band code because TextHuffman ends a strip
// with one from this table.
CustomTable DefaultCustomDS() {
  CustomTable t;
  t.low = -4;
  t.lines = {{4, 2}, {1, 1}, {3, 4}};
  t.lowerPrefix = 5;
  t.upperPrefix = 5;
  t.oob = true;
  t.oobPrefix = 2;
  return t;
}

// --- Text regions ----------------------------------------------------------------

namespace {
struct Placed {
  long s, t;   // CURS before placement and T
  long sEnd;   // CURS after placement
  const TextInstance* in;
};

// The strips and instances in coding order.
std::vector<std::vector<Placed>> Layout(const std::vector<Bitmap>& symbols, const std::vector<TextInstance>& list,
                                        const TextOptions& o) {
  const long strips = 1L << o.logStrips;
  std::vector<Placed> all;
  for (const TextInstance& in : list) {
    // A refined instance has the size of its refined bitmap, which can differ from that of the
    // symbol it starts from.
    const Bitmap& b = in.refine ? in.refined : symbols[size_t(in.id)];
    const bool right = o.corner == 2 || o.corner == 3, bottom = o.corner == 0 || o.corner == 2;
    Placed p;
    // Placed points into list, so the caller's list has to outlive the layout.
    p.in = &in;
    if (!o.transposed) {
      p.s = in.x;
      // T is the row of the reference corner, so a bottom corner adds the height. In the
      // transposed case x and y swap roles and a right corner adds the width.
      p.t = bottom ? in.y + b.h - 1 : in.y;
      p.sEnd = in.x + b.w - 1;
    } else {
      p.s = in.y;
      p.t = right ? in.x + b.w - 1 : in.x;
      p.sEnd = in.y + b.h - 1;
    }
    all.push_back(p);
  }
  // Rounds down to a multiple of the strip height for negative values too: with strips = 4, t = 5
  // gives 4 and t = -1 gives -4, where plain division would give 0.
  auto stripOf = [&](long t) { return t >= 0 ? t / strips * strips : -((-t + strips - 1) / strips) * strips; };
  // Strips in ascending order, then S within a strip. The stable sort keeps instances with equal S
  // in list order.
  std::stable_sort(all.begin(), all.end(), [&](const Placed& a, const Placed& b) {
    const long sa = stripOf(a.t), sb = stripOf(b.t);
    return sa != sb ? sa < sb : a.s < b.s;
  });
  std::vector<std::vector<Placed>> result;
  long current = 0;
  for (const Placed& p : all) {
    // The empty test is needed because current starts at 0, which may also be the first strip.
    if (result.empty() || stripOf(p.t) != current) {
      result.emplace_back();
      current = stripOf(p.t);
    }
    result.back().push_back(p);
  }
  return result;
}

// Halves and rounds down, which differs from / for odd negative numbers: -3 gives -2, not -1.
long FloorHalf(long v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Codes one text region into an arithmetic coder (also the aggregates of a
// dictionary).
void TextArith(ArithCoder& c, const std::vector<Bitmap>& symbols, const std::vector<TextInstance>& list,
               const TextOptions& o) {
  const long strips = 1L << o.logStrips;
  const auto layout = Layout(symbols, list, o);
  long stript = 0, firsts = 0;
  // The start value of the strip position, coded as 0, so the first strip's distance counts from
  // row 0.
  c.Int(c.iadt, 0);
  auto stripOf = [&](long t) { return t >= 0 ? t / strips * strips : -((-t + strips - 1) / strips) * strips; };
  for (const auto& strip : layout) {
    const long st = stripOf(strip[0].t);
    // Distances are counted in strips: with strips = 4, moving from strip 0 to t = 9 codes 2 here
    // and 9 - 8 = 1 as the place inside the strip.
    c.Int(c.iadt, (st - stript) / strips);
    stript = st;
    long curs = 0;
    for (size_t i = 0; i < strip.size(); ++i) {
      const Placed& p = strip[i];
      if (i == 0) {
        // The first S of a strip is relative to the first S of the strip before, not to its last
        // symbol.
        c.Int(c.iafs, p.s - firsts);
        firsts = p.s;
      } else {
        // Counted from the last column of the previous symbol: after a symbol at x = 10 with width
        // 8, curs is 17 and one at x = 20 codes 3 when dsOffset is 0.
        c.Int(c.iads, p.s - curs - o.dsOffset);
      }
      if (strips > 1) c.Int(c.iait, p.t - stript);
      c.Id(uint32_t(p.in->id));
      if (o.refine) {
        c.Int(c.iari, p.in->refine ? 1 : 0);
        if (p.in->refine) {
          const Bitmap& ref = symbols[size_t(p.in->id)];
          const Bitmap& tgt = p.in->refined;
          const long rdw = tgt.w - ref.w, rdh = tgt.h - ref.h;
          c.Int(c.iardw, rdw);
          c.Int(c.iardh, rdh);
          c.Int(c.iardx, p.in->rdx);
          c.Int(c.iardy, p.in->rdy);
          RefineOptions ro;
          ro.tmpl = o.rtmpl;
          std::copy(o.rat, o.rat + 4, ro.at);
          // Half of the size difference is added to the offset, so a grown symbol stays centred on
          // its reference: rdw = 3 and rdx = 0 give dx = 1.
          EncodeRefinement(c.mq, c.gr.data(), tgt, ref, int(FloorHalf(rdw) + p.in->rdx),
                           int(FloorHalf(rdh) + p.in->rdy), ro);
        }
      }
      curs = p.sEnd;
    }
    // Closes the strip; there is no count of instances per strip.
    c.OOB(c.iads);
  }
}

void TextHuffman(BitWriter& w, const std::vector<Bitmap>& symbols, const std::vector<TextInstance>& list,
                 const TextOptions& o, const pdf::TJBIG2HuffmanTable& ds, int codeLength,
                 const pdf::TJBIG2HuffmanTable* codes) {
  const long strips = 1L << o.logStrips;
  const auto layout = Layout(symbols, list, o);
  std::vector<uint8_t> gr(65536, 0);
  long firsts = 0;
  // B.11 has no 0: the strips start one strip above the region.
  w.Value(Std(11), 1);
  // Matches the value 1 written above, which puts the start at -strips. A first strip at 0 is then
  // one step away, and later strips are at least one step apart, so no 0 comes up between them.
  long stript = -strips;
  auto stripOf = [&](long t) { return t >= 0 ? t / strips * strips : -((-t + strips - 1) / strips) * strips; };
  for (const auto& strip : layout) {
    const long st = stripOf(strip[0].t);
    const long dt = (st - stript) / strips;
    w.Value(Std(11), dt);
    stript = st;
    long curs = 0;
    for (size_t i = 0; i < strip.size(); ++i) {
      const Placed& p = strip[i];
      if (i == 0) {
        w.Value(Std(6), p.s - firsts);
        firsts = p.s;
      } else {
        w.Value(ds, p.s - curs - o.dsOffset);
      }
      // The place inside a strip needs no table, just logStrips plain bits.
      if (strips > 1) w.Bits(uint64_t(p.t - stript), o.logStrips);
      if (codes) {
        w.Bits(codes->Code(size_t(p.in->id)), codes->Lines()[size_t(p.in->id)].PrefixLength);
      } else {
        w.Bits(uint64_t(p.in->id), codeLength);
      }
      if (o.refine) {
        w.Bit(p.in->refine ? 1 : 0);
        if (p.in->refine) {
          // Sizes and offsets by B.14, the refinement data arithmetic-coded
          // in a block of its own after the next byte boundary.
          const Bitmap& ref = symbols[size_t(p.in->id)];
          const Bitmap& tgt = p.in->refined;
          const long rdw = tgt.w - ref.w, rdh = tgt.h - ref.h;
          w.Value(Std(14), rdw);
          w.Value(Std(14), rdh);
          w.Value(Std(14), p.in->rdx);
          w.Value(Std(14), p.in->rdy);
          RefineOptions ro;
          ro.tmpl = o.rtmpl;
          std::copy(o.rat, o.rat + 4, ro.at);
          // A fresh coder for each refined instance, while gr is kept, so the statistics carry on
          // from one instance to the next.
          MQEncoder mq;
          EncodeRefinement(mq, gr.data(), tgt, ref, int(FloorHalf(rdw) + p.in->rdx), int(FloorHalf(rdh) + p.in->rdy),
                           ro);
          const std::vector<uint8_t> coded = mq.Finish();
          // The byte length goes first, as the reader has to know where the Huffman bits resume.
          // Bytes aligns before and leaves the writer aligned.
          w.Value(Std(1), long(coded.size()));
          w.Bytes(coded);
        }
      }
      curs = p.sEnd;
    }
    w.OOB(ds);
  }
}
}  // namespace

Segment TextRegion(uint32_t number, std::vector<uint32_t> referred, const std::vector<Bitmap>& symbols,
                   const std::vector<TextInstance>& instances, int w, int h, uint32_t x, uint32_t y, uint8_t op,
                   const TextOptions& o, uint8_t type) {
  Segment s;
  s.number = number;
  s.type = type;
  s.referred = std::move(referred);
  s.data = RegionInfo(uint32_t(w), uint32_t(h), x, y, op);
  // dsOffset is a signed five-bit field, so the mask stores -1 as 31.
  uint16_t flags = uint16_t((o.huffman ? 1 : 0) | (o.refine ? 2 : 0) | (o.logStrips << 2) | (o.corner << 4) |
                            (o.transposed ? 0x40 : 0) | (o.op << 7) | (o.defPixel ? 0x200 : 0) |
                            ((o.dsOffset & 0x1F) << 10) | (o.rtmpl << 15));
  Put16(s.data, flags);
  // 0 selects the standard tables that TextHuffman uses. With customDS the field for S distances
  // says "custom", and referred has to name a table segment made from DefaultCustomDS.
  if (o.huffman) Put16(s.data, uint16_t(o.customDS ? (3 << 2) : 0));
  if (o.refine && o.rtmpl == 0)
    for (int i = 0; i < 4; ++i) s.data.push_back(uint8_t(o.rat[i]));
  Put32(s.data, uint32_t(instances.size()));
  if (o.huffman) {
    BitWriter bw;
    // Symbol ID codes: every symbol the same length; run codes for that
    // length and for "repeat the previous length".
    int length = 0;
    while ((1L << length) < long(symbols.size())) ++length;
    // A Huffman code cannot be empty, so a single symbol still gets one bit.
    if (length == 0) length = 1;
    // Two run codes are in use, both one bit long: the literal length and 32, "repeat the previous
    // length 3 to 6 times".
    for (int i = 0; i < 35; ++i) bw.Bits(uint64_t(i == length || i == 32 ? 1 : 0), 4);
    std::vector<pdf::TJBIG2HuffmanLine> runLines(35);
    for (int i = 0; i < 35; ++i) runLines[size_t(i)] = {i == length || i == 32 ? 1 : 0, 0, i, false, false};
    pdf::TJBIG2HuffmanTable runs;
    runs.Assign(runLines);
    size_t done = 0;
    while (done < symbols.size()) {
      // The first length is written literally, as there is nothing to repeat, and so are
      // remainders below 3. Five symbols give one literal length and one repeat of 4, with 4 - 3 =
      // 1 in two bits.
      if (done == 0 || symbols.size() - done < 3) {
        bw.Value(runs, length);
        ++done;
      } else {
        const size_t n = std::min<size_t>(6, symbols.size() - done);
        bw.Value(runs, 32);
        bw.Bits(n - 3, 2);
        done += n;
      }
    }
    bw.Align();
    std::vector<pdf::TJBIG2HuffmanLine> codeLines(symbols.size());
    // Line i belongs to symbol i, which lets TextHuffman look up the code by the instance's id.
    for (size_t i = 0; i < symbols.size(); ++i) codeLines[i] = {length, 0, int(i), false, false};
    pdf::TJBIG2HuffmanTable codes;
    codes.Assign(codeLines);
    std::shared_ptr<pdf::TJBIG2HuffmanTable> custom;
    if (o.customDS) custom = TableOf(DefaultCustomDS());
    TextHuffman(bw, symbols, instances, o, custom ? *custom : Std(8), length, &codes);
    s.data.insert(s.data.end(), bw.out.begin(), bw.out.end());
  } else {
    ArithCoder c;
    // Sets the length of the symbol IDs and must come before TextArith, which codes them.
    c.SetSymbolCount(long(symbols.size()));
    TextArith(c, symbols, instances, o);
    const std::vector<uint8_t> coded = c.mq.Finish();
    s.data.insert(s.data.end(), coded.begin(), coded.end());
  }
  return s;
}

// The expected picture, drawn without any coding. It draws in list order while the coder sorts by
// strip and S; for REPLACE with overlapping symbols the two orders have to agree.
Bitmap RenderText(const std::vector<Bitmap>& symbols, const std::vector<TextInstance>& instances, int w, int h,
                  int op, bool defPixel) {
  Bitmap b(w, h);
  if (defPixel) std::fill(b.px.begin(), b.px.end(), 1);
  for (const TextInstance& in : instances) b.Draw(in.refine ? in.refined : symbols[size_t(in.id)], in.x, in.y, op);
  return b;
}

// --- Symbol dictionaries --------------------------------------------------------


Segment SymbolDictionary(uint32_t number, std::vector<uint32_t> referred, const std::vector<Bitmap>& inputs,
                         const std::vector<Bitmap>& symbols, const SymbolDictOptions& o,
                         const std::vector<SymbolRecipe>& recipes) {
  Segment s;
  s.number = number;
  s.type = 0;
  s.referred = std::move(referred);
  // Bit 0 is Huffman, bit 1 refinement and aggregation, bits 2 and 3 the height table, bits 8 and
  // 9 the use and retention of contexts, then both templates.
  uint16_t flags = uint16_t((o.huffman ? 1 : 0) | (o.refagg ? 2 : 0) | (o.customDH ? (3 << 2) : 0) |
                            (o.contextUsed ? 0x100 : 0) | (o.contextRetained ? 0x200 : 0) | (o.tmpl << 10) |
                            (o.rtmpl << 12));
  Put16(s.data, flags);
  if (!o.huffman)
    for (int i = 0; i < (o.tmpl == 0 ? 8 : 2); ++i) s.data.push_back(uint8_t(o.at[i]));
  if (o.refagg && o.rtmpl == 0)
    for (int i = 0; i < 4; ++i) s.data.push_back(uint8_t(o.rat[i]));
  // Exported symbols first, then new ones. The counts are equal because the new symbols are
  // exported and the inputs are not.
  Put32(s.data, uint32_t(symbols.size()));
  Put32(s.data, uint32_t(symbols.size()));
  std::vector<Bitmap> all = inputs;
  // Height classes in order.
  std::vector<std::pair<size_t, size_t>> classes;
  for (size_t i = 0; i < symbols.size(); ++i) {
    // Symbols are coded in classes of equal height with growing heights, so the list must come
    // sorted. Each pair in classes is a half-open index range.
    if (i > 0 && symbols[i].h < symbols[i - 1].h) throw std::runtime_error("symbols not sorted by height");
    if (classes.empty() || symbols[classes.back().first].h != symbols[i].h) classes.push_back({i, i});
    classes.back().second = i + 1;
  }
  if (o.huffman) {
    BitWriter w;
    std::shared_ptr<pdf::TJBIG2HuffmanTable> customDH;
    if (o.customDH) customDH = TableOf(DefaultCustomDH());
    const pdf::TJBIG2HuffmanTable& dh = customDH ? *customDH : Std(4);
    long height = 0;
    for (const auto& [first, last] : classes) {
      // Height and width are coded as differences, the width starting again from 0 in each class.
      w.Value(dh, symbols[first].h - height);
      height = symbols[first].h;
      long width = 0, total = 0;
      for (size_t i = first; i < last; ++i) {
        w.Value(Std(2), symbols[i].w - width);
        width = symbols[i].w;
        total += width;
      }
      w.OOB(Std(2));
      // With Huffman coding a class is stored as one bitmap, its symbols side by side; the widths
      // written above tell a reader where to cut.
      Bitmap collective{int(total), int(height)};
      long x = 0;
      for (size_t i = first; i < last; ++i) {
        collective.Draw(symbols[i], x, 0);
        x += symbols[i].w;
      }
      const std::vector<uint8_t> mmr = o.mmr ? o.mmr(collective) : std::vector<uint8_t>();
      // A size of 0 means that the bitmap follows uncompressed, so an absent or empty MMR result
      // falls back to the packed rows.
      w.Value(Std(1), long(mmr.size()));
      w.Bytes(mmr.empty() ? collective.Packed() : mmr);
    }
    // The export flags are run lengths that start with "not exported": first the inputs, then the
    // new symbols.
    w.Value(Std(1), long(inputs.size()));
    w.Value(Std(1), long(symbols.size()));
    s.data.insert(s.data.end(), w.out.begin(), w.out.end());
    return s;
  }
  ArithCoder c;
  // The ID length counts the symbols still to come too, so it stays the same throughout the
  // dictionary.
  c.SetSymbolCount(long(inputs.size() + symbols.size()));
  if (o.contextUsed && o.contexts) {
    // Continues with the statistics an earlier dictionary left behind; this must happen before the
    // first symbol is coded.
    c.gb = o.contexts->first;
    c.gr = o.contexts->second;
  }
  GenericOptions go;
  go.tmpl = o.tmpl;
  std::copy(o.at, o.at + 8, go.at);
  long height = 0;
  for (const auto& [first, last] : classes) {
    c.Int(c.iadh, symbols[first].h - height);
    height = symbols[first].h;
    long width = 0;
    for (size_t i = first; i < last; ++i) {
      c.Int(c.iadw, symbols[i].w - width);
      width = symbols[i].w;
      if (!o.refagg) {
        EncodeGeneric(c.mq, c.gb.data(), symbols[i], go);
      } else {
        const SymbolRecipe& r = recipes.at(i);
        c.Int(c.iaai, long(r.instances.size()));
        // A single instance has a short form: the ID and the offset, with no strips and no size
        // difference. The offset is used as it is, without the half size difference TextArith
        // adds.
        if (r.instances.size() == 1) {
          const TextInstance& in = r.instances[0];
          c.Id(uint32_t(in.id));
          c.Int(c.iardx, in.rdx);
          c.Int(c.iardy, in.rdy);
          RefineOptions ro;
          ro.tmpl = o.rtmpl;
          std::copy(o.rat, o.rat + 4, ro.at);
          EncodeRefinement(c.mq, c.gr.data(), symbols[i], all[size_t(in.id)], in.rdx, in.rdy, ro);
        } else {
          TextOptions to;
          to.refine = true;
          to.rtmpl = o.rtmpl;
          std::copy(o.rat, o.rat + 4, to.rat);
          // Two or more instances are coded as a small text region on the same coder, so the
          // contexts in c are shared with the symbols around it.
          TextArith(c, all, r.instances, to);
        }
      }
      // Appended after coding, so a recipe can refer to the inputs and to earlier symbols of this
      // dictionary, but not to itself.
      all.push_back(symbols[i]);
    }
    c.OOB(c.iadw);
  }
  c.Int(c.iaex, long(inputs.size()));
  c.Int(c.iaex, long(symbols.size()));
  // Saved after the last symbol, to be handed to a dictionary with contextUsed.
  if (o.contextRetained && o.contexts) *o.contexts = {c.gb, c.gr};
  const std::vector<uint8_t> coded = c.mq.Finish();
  s.data.insert(s.data.end(), coded.begin(), coded.end());
  return s;
}

// --- Halftones ---------------------------------------------------------------

Bitmap CollectivePatterns(const std::vector<Bitmap>& patterns) {
  // The patterns need the size of the first one, and the list must not be empty.
  Bitmap collective(int(patterns.size()) * patterns[0].w, patterns[0].h);
  for (size_t i = 0; i < patterns.size(); ++i) collective.Draw(patterns[i], long(i) * patterns[0].w, 0);
  return collective;
}

Segment PatternDictionaryMMR(uint32_t number, int pw, int ph, size_t count, const std::vector<uint8_t>& mmr) {
  Segment s;
  s.number = number;
  s.type = 16;
  s.data.push_back(1);
  s.data.push_back(uint8_t(pw));
  s.data.push_back(uint8_t(ph));
  // The largest gray value is stored, not the count, so count must be at least 1.
  Put32(s.data, uint32_t(count - 1));
  s.data.insert(s.data.end(), mmr.begin(), mmr.end());
  return s;
}

Segment PatternDictionary(uint32_t number, const std::vector<Bitmap>& patterns, int tmpl) {
  Segment s;
  s.number = number;
  s.type = 16;
  const int pw = patterns[0].w, ph = patterns[0].h;
  s.data.push_back(uint8_t(tmpl << 1));
  s.data.push_back(uint8_t(pw));
  s.data.push_back(uint8_t(ph));
  Put32(s.data, uint32_t(patterns.size() - 1));
  Bitmap collective(int(patterns.size()) * pw, ph);
  for (size_t i = 0; i < patterns.size(); ++i) collective.Draw(patterns[i], long(i) * pw, 0);
  GenericOptions go = NominalGeneric(tmpl);
  // Moves the first adaptive pixel one pattern to the left, to the same column of the previous
  // pattern, which often looks alike. It is stored as int8_t, so pw may be at most 128.
  go.at[0] = int8_t(-pw);
  go.at[1] = 0;
  MQEncoder mq;
  std::vector<uint8_t> gb(65536, 0);
  EncodeGeneric(mq, gb.data(), collective, go);
  const std::vector<uint8_t> coded = mq.Finish();
  s.data.insert(s.data.end(), coded.begin(), coded.end());
  return s;
}

namespace {
// The grid is given in 1/256 pixel and the shift rounds down. With gx = 0, ry = 0 and rx = 1024,
// four pixels, cell n = 3 starts at 3072 >> 8 = 12.
long CellX(const HalftoneOptions& o, long m, long n) { return (long(o.gx) + m * o.ry + n * o.rx) >> 8; }
// The second axis is the first turned by a right angle, so rx and ry swap and one sign changes.
long CellY(const HalftoneOptions& o, long m, long n) { return (long(o.gy) + m * o.rx - n * o.ry) >> 8; }
}  // namespace

namespace {
std::vector<uint8_t> HalftoneHeader(int w, int h, uint32_t x, uint32_t y, uint8_t op, const HalftoneOptions& o,
                                    bool mmr) {
  std::vector<uint8_t> d = RegionInfo(uint32_t(w), uint32_t(h), x, y, op);
  d.push_back(uint8_t((mmr ? 1 : 0) | (o.tmpl << 1) | (o.enableSkip ? 8 : 0) | (o.op << 4) | (o.defPixel ? 0x80 : 0)));
  Put32(d, o.gw);
  Put32(d, o.gh);
  Put32(d, uint32_t(o.gx));
  Put32(d, uint32_t(o.gy));
  Put16(d, o.rx);
  Put16(d, o.ry);
  return d;
}
}  // namespace

std::vector<Bitmap> GrayPlanes(const std::vector<Bitmap>& patterns, const std::vector<uint32_t>& gray, int w, int h,
                               const HalftoneOptions& o) {
  // Enough planes for the highest pattern index: 5 patterns take 3, a single pattern none.
  int bpp = 0;
  while ((1L << bpp) < long(patterns.size())) ++bpp;
  const int pw = patterns[0].w, ph = patterns[0].h;
  std::vector<Bitmap> planes;
  // The planes run from the highest bit to the lowest, the order in which a reader needs them.
  for (int j = bpp - 1; j >= 0; --j) {
    Bitmap plane(int(o.gw), int(o.gh));
    for (long m = 0; m < long(o.gh); ++m)
      for (long n = 0; n < long(o.gw); ++n) {
        const long cx = (long(o.gx) + m * o.ry + n * o.rx) >> 8, cy = (long(o.gy) + m * o.rx - n * o.ry) >> 8;
        // A cell whose pattern would lie completely outside the region keeps 0 in each plane.
        if (o.enableSkip && (cx + pw <= 0 || cx >= w || cy + ph <= 0 || cy >= h)) continue;
        const uint32_t v = gray[size_t(m) * o.gw + size_t(n)];
        // Gray code changes one bit between neighbouring values, which keeps the planes smooth: 6
        // (110) becomes 110 ^ 011 = 101.
        plane.set(n, m, int(((v ^ (v >> 1)) >> j) & 1));
      }
    planes.push_back(plane);
  }
  return planes;
}

Segment HalftoneRegionMMR(uint32_t number, uint32_t dict, int w, int h, uint32_t x, uint32_t y, uint8_t op,
                          const HalftoneOptions& o, const std::vector<uint8_t>& mmr, uint8_t type) {
  Segment s;
  s.number = number;
  s.type = type;
  s.referred = {dict};
  s.data = HalftoneHeader(w, h, x, y, op, o, true);
  s.data.insert(s.data.end(), mmr.begin(), mmr.end());
  return s;
}

Segment HalftoneRegion(uint32_t number, uint32_t dict, const std::vector<Bitmap>& patterns,
                       const std::vector<uint32_t>& gray, int w, int h, uint32_t x, uint32_t y, uint8_t op,
                       const HalftoneOptions& o, uint8_t type) {
  Segment s;
  s.number = number;
  s.type = type;
  s.referred = {dict};
  s.data = RegionInfo(uint32_t(w), uint32_t(h), x, y, op);
  s.data.push_back(uint8_t((o.tmpl << 1) | (o.enableSkip ? 8 : 0) | (o.op << 4) | (o.defPixel ? 0x80 : 0)));
  Put32(s.data, o.gw);
  Put32(s.data, o.gh);
  Put32(s.data, uint32_t(o.gx));
  Put32(s.data, uint32_t(o.gy));
  Put16(s.data, o.rx);
  Put16(s.data, o.ry);
  int bpp = 0;
  while ((1L << bpp) < long(patterns.size())) ++bpp;
  Bitmap skip(int(o.gw), int(o.gh));
  const int pw = patterns[0].w, ph = patterns[0].h;
  if (o.enableSkip) {
    for (long m = 0; m < long(o.gh); ++m)
      for (long n = 0; n < long(o.gw); ++n) {
        const long cx = CellX(o, m, n), cy = CellY(o, m, n);
        if (cx + pw <= 0 || cx >= w || cy + ph <= 0 || cy >= h) skip.set(n, m, 1);
      }
  }
  GenericOptions go = NominalGeneric(o.tmpl);
  // The generic coder leaves these cells out, and a reader works them out again from the grid and
  // the pattern size.
  go.skip = o.enableSkip ? &skip : nullptr;
  // One coder and one context array serve all the planes, so the statistics learned on one plane
  // help the next, and the region ends with a single Finish.
  MQEncoder mq;
  std::vector<uint8_t> gb(65536, 0);
  for (int j = bpp - 1; j >= 0; --j) {
    Bitmap plane(int(o.gw), int(o.gh));
    for (long m = 0; m < long(o.gh); ++m)
      for (long n = 0; n < long(o.gw); ++n) {
        if (skip.get(n, m)) continue;
        const uint32_t v = gray[size_t(m) * o.gw + size_t(n)];
        const uint32_t code = v ^ (v >> 1);
        plane.set(n, m, int((code >> j) & 1));
      }
    EncodeGeneric(mq, gb.data(), plane, go);
  }
  const std::vector<uint8_t> coded = mq.Finish();
  s.data.insert(s.data.end(), coded.begin(), coded.end());
  return s;
}

Bitmap RenderHalftone(const std::vector<Bitmap>& patterns, const std::vector<uint32_t>& gray, int w, int h,
                      const HalftoneOptions& o) {
  Bitmap b(w, h);
  if (o.defPixel) std::fill(b.px.begin(), b.px.end(), 1);
  for (long m = 0; m < long(o.gh); ++m)
    for (long n = 0; n < long(o.gw); ++n) {
      // Values above the last pattern are drawn as the last one: with 5 patterns a 7 fits the
      // three planes but shows pattern 4.
      const uint32_t v = std::min<uint32_t>(gray[size_t(m) * o.gw + size_t(n)], uint32_t(patterns.size() - 1));
      b.Draw(patterns[v], CellX(o, m, n), CellY(o, m, n), o.op);
    }
  return b;
}

// --- PDF ---------------------------------------------------------------------

std::string MakePdf(const std::vector<uint8_t>& page, const std::vector<uint8_t>* globals, int w, int h) {
  std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets(7, 0);
  // Notes the position before appending, because the cross-reference table needs the offset of
  // each object's first byte. Index 0 is left for the free entry.
  auto obj = [&](int n, const std::string& body) {
    offsets[size_t(n)] = out.size();
    out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  };
  auto streamObj = [&](int n, const std::string& dict, const std::vector<uint8_t>& data) {
    offsets[size_t(n)] = out.size();
    out += std::to_string(n) + " 0 obj\n<<" + dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n";
    out.append(data.begin(), data.end());
    // The newline before endstream is not part of the data and not counted in Length.
    out += "\nendstream\nendobj\n";
  };
  const std::string W = std::to_string(w), H = std::to_string(h);
  obj(1, "<</Type/Catalog/Pages 2 0 R>>");
  obj(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
  obj(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + W + " " + H +
             "]/Resources<</XObject<</Im1 4 0 R>>>>/Contents 5 0 R>>");
  streamObj(4,
            "/Type/XObject/Subtype/Image/Width " + W + "/Height " + H +
                "/ColorSpace/DeviceGray/BitsPerComponent 1/Filter/JBIG2Decode" +
                (globals ? "/DecodeParms<</JBIG2Globals 6 0 R>>" : ""),
            page);
  // Scales the unit square of an image to w by h, so one pixel covers one unit of the page.
  const std::string content = "q " + W + " 0 0 " + H + " 0 0 cm /Im1 Do Q";
  streamObj(5, "", std::vector<uint8_t>(content.begin(), content.end()));
  // Counts object 0 too. Without globals object 6 is not written, and the dictionary of the image
  // does not mention it either.
  const int count = globals ? 7 : 6;
  if (globals) streamObj(6, "", *globals);
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(count) + "\n0000000000 65535 f \n";
  for (int i = 1; i < count; ++i) {
    char line[32];
    // A cross-reference entry must be exactly 20 bytes long, including the space before the
    // newline, since readers compute its position.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[size_t(i)]);
    out += line;
  }
  out += "trailer\n<</Size " + std::to_string(count) + "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

}  // namespace jbig2enc

// JPEG 2000 file and code-stream reading, tile structure, packets and the
// tile decoding that turns code-blocks into component samples.

#include "pdf/image/jpx_image.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>

#include "pdf/core/pdf_task.h"
#include "pdf/image/jpx_internal.h"

namespace pdf {

EJPXException::EJPXException() : EPDFException(QStringLiteral("Invalid format")) {}

namespace {

using namespace jpx;

[[noreturn]] void Invalid() { throw EJPXException(); }

// Big-endian reading within a block; running past its end is invalid.
class TReader {
 public:
  // Borrows the bytes, so they must outlive the reader.
  TReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  size_t Position() const noexcept { return FPosition; }
  size_t Size() const noexcept { return FSize; }
  size_t Remaining() const noexcept { return FSize - FPosition; }
  // FPosition stays at or below FSize, so the subtraction cannot wrap, and a huge n fails the test
  // where FPosition + n might overflow.
  void Need(size_t n) const {
    if (n > FSize - FPosition) Invalid();
  }
  uint32_t U8() {
    Need(1);
    return FData[FPosition++];
  }
  uint32_t U16() {
    Need(2);
    const uint32_t v = (uint32_t(FData[FPosition]) << 8) | FData[FPosition + 1];
    FPosition += 2;
    return v;
  }
  uint32_t U32() {
    // The high half is read in its own statement, because the operands of | have no fixed order of
    // evaluation.
    const uint32_t h = U16();
    return (h << 16) | U16();
  }
  uint64_t U64() {
    const uint64_t h = U32();
    return (h << 32) | U32();
  }
  void Skip(size_t n) {
    Need(n);
    FPosition += n;
  }
  const uint8_t* Here() const noexcept { return FData + FPosition; }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPosition = 0;
};

constexpr uint32_t kSOC = 0xFF4F, kCAP = 0xFF50, kSIZ = 0xFF51, kCOD = 0xFF52, kCOC = 0xFF53, kCPF = 0xFF59,
                   kQCD = 0xFF5C, kQCC = 0xFF5D, kRGN = 0xFF5E, kPOC = 0xFF5F, kPPM = 0xFF60, kPPT = 0xFF61,
                   kSOT = 0xFF90, kSOD = 0xFF93, kEOC = 0xFFD9;

// Xcb and Ycb are exponents: 6 means code-blocks 64 samples wide. PPx and PPy hold the precinct
// exponents for resolutions 0 to NL, and NL is at most 32, hence 33 entries.
struct TJPXCodingStyleComponent {
  int32_t NL = 0;
  int32_t Xcb = 6, Ycb = 6;
  int32_t Style = 0;
  bool Reversible = false;
  uint8_t PPx[33] = {}, PPy[33] = {};
};

// Sop and Eph only allow the markers around packets; ReadPacket still tests whether each one is
// there.
struct TJPXDefaultCodingStyle {
  bool Sop = false, Eph = false;
  int32_t Order = 0;
  int32_t Layers = 1;
  int32_t Mct = 0;
  TJPXCodingStyleComponent Component;
};

// Holds either one step for the lowest band, from which the others are derived (Style 1), or one
// step per band: first LL, then three for each higher resolution.
struct TJPXQuantizationParameters {
  int32_t Style = 0;
  int32_t Guard = 0;
  std::vector<std::pair<int32_t, int32_t>> Steps;  // exponent, mantissa
};

// RS and CS are the first resolution and component; LYE, RE and CE are ends that are not included.
// There is no first layer, because each precinct remembers which layer comes next.
struct TJPXProgressionChange {
  int32_t RS, CS, LYE, RE, CE, Order;
};

// The same record serves the main header and each tile header. An empty optional means that the
// segment was absent, which lets the lookups in the image state fall back from tile to main
// header.
struct THeader {
  std::optional<TJPXDefaultCodingStyle> Cod;
  std::vector<std::optional<TJPXCodingStyleComponent>> Coc;
  std::optional<TJPXQuantizationParameters> Qcd;
  std::vector<std::optional<TJPXQuantizationParameters>> Qcc;
  std::vector<std::optional<int32_t>> Rgn;
  std::vector<TJPXProgressionChange> Poc;

  explicit THeader(size_t components = 0) : Coc(components), Qcc(components), Rgn(components) {}
};

// A tile can be spread over several tile-parts. Their packet data stay in the stream and are
// listed here in the order they were met.
struct TJPXTileData {
  THeader Header;
  std::vector<std::pair<size_t, size_t>> Parts;  // offset and length in the code stream
  std::vector<uint8_t> Packed;                   // packet headers of PPM or PPT
  bool HasPacked = false;
};

void ReadCodingComponent(TReader& r, bool precincts, TJPXCodingStyleComponent& c) {
  c.NL = int32_t(r.U8());
  // Code-block exponents are stored less 2, so a stored 4 gives 6, that is 64 samples.
  c.Xcb = int32_t(r.U8() & 0x0F) + 2;
  c.Ycb = int32_t(r.U8() & 0x0F) + 2;
  c.Style = int32_t(r.U8());
  const uint32_t transform = r.U8();
  // The sum limit keeps a code-block at 4096 samples or fewer. The limit on NL also protects the
  // 33-entry precinct arrays written below.
  if (c.NL > 32 || c.Xcb > 10 || c.Ycb > 10 || c.Xcb + c.Ycb > 12) Invalid();
  // Bits 6 and 7 of the style belong to later parts of the standard.
  if (c.Style & 0xC0) Invalid();
  if (transform > 1) Invalid();
  c.Reversible = transform == 1;
  for (int32_t i = 0; i <= c.NL; ++i) {
    if (precincts) {
      const uint32_t b = r.U8();
      c.PPx[i] = uint8_t(b & 0x0F);
      c.PPy[i] = uint8_t(b >> 4);
      // Above resolution 0 the bands have half the size of their resolution, so Build takes 1 off
      // the exponent; a 0 here would become a negative shift.
      if (i > 0 && (c.PPx[i] == 0 || c.PPy[i] == 0)) Invalid();
    } else {
      c.PPx[i] = c.PPy[i] = 15;
    }
  }
}

// The first byte holds the style in its low five bits and the guard bits in the top three: 0x42 is
// style 2 with 2 guard bits.
TJPXQuantizationParameters ReadQuant(TReader& r) {
  TJPXQuantizationParameters q;
  const uint32_t s = r.U8();
  q.Style = int32_t(s & 0x1F);
  q.Guard = int32_t(s >> 5);
  if (q.Style == 0) {
    while (r.Remaining()) q.Steps.emplace_back(int32_t(r.U8() >> 3), 0);
  } else if (q.Style == 1 || q.Style == 2) {
    // Five bits of exponent, then eleven of mantissa: 0x4A00 gives exponent 9 and mantissa 512.
    while (r.Remaining() >= 2) {
      const uint32_t v = r.U16();
      q.Steps.emplace_back(int32_t(v >> 11), int32_t(v & 0x7FF));
      // The derived style has exactly one step, so bytes after it are refused by the test below
      // the loop.
      if (q.Style == 1) break;
    }
    if (r.Remaining()) Invalid();
  } else {
    Invalid();
  }
  if (q.Steps.empty()) Invalid();
  return q;
}

// The index takes one byte for up to 256 components and two bytes above that. Callers use it on
// the per-component vectors without another check.
uint32_t ReadComponentIndex(TReader& r, size_t components) {
  const uint32_t c = components < 257 ? r.U8() : r.U16();
  if (c >= components) Invalid();
  return c;
}

// One segment of COD, COC, QCD, QCC, RGN or POC into a header.
void ReadParameterSegment(uint32_t code, TReader& r, THeader& h, size_t components, const TPDFLimits& limits) {
  // A repeated segment replaces the earlier one, except for POC, whose entries add up. Codes
  // without a case are ignored.
  switch (code) {
    case kCOD: {
      TJPXDefaultCodingStyle c;
      const uint32_t scod = r.U8();
      if (scod & ~0x07u) Invalid();
      c.Sop = scod & 2;
      c.Eph = scod & 4;
      c.Order = int32_t(r.U8());
      c.Layers = int32_t(r.U16());
      c.Mct = int32_t(r.U8());
      if (c.Order > 4 || c.Layers < 1 || c.Mct > 1) Invalid();
      ReadCodingComponent(r, scod & 1, c.Component);
      h.Cod = c;
      break;
    }
    case kCOC: {
      const uint32_t index = ReadComponentIndex(r, components);
      const uint32_t scoc = r.U8();
      if (scoc & ~0x01u) Invalid();
      TJPXCodingStyleComponent c;
      ReadCodingComponent(r, scoc & 1, c);
      h.Coc[index] = c;
      break;
    }
    case kQCD: h.Qcd = ReadQuant(r); break;
    case kQCC: {
      const uint32_t index = ReadComponentIndex(r, components);
      h.Qcc[index] = ReadQuant(r);
      break;
    }
    case kRGN: {
      const uint32_t index = ReadComponentIndex(r, components);
      if (r.U8() != 0) Invalid();  // only the max-shift method exists
      h.Rgn[index] = int32_t(r.U8());
      break;
    }
    case kPOC: {
      // One byte each for RS, RE and Order, two for LYE, and one or two each for CS and CE: 7 or 9
      // in total.
      const size_t entry = components < 257 ? 7 : 9;
      while (r.Remaining() >= entry) {
        TJPXProgressionChange p;
        p.RS = int32_t(r.U8());
        p.CS = int32_t(components < 257 ? r.U8() : r.U16());
        p.LYE = int32_t(r.U16());
        p.RE = int32_t(r.U8());
        p.CE = int32_t(components < 257 ? r.U8() : r.U16());
        // A one-byte field cannot hold 256, so 0 stands for the largest end. Progression cuts it
        // down to the real component count.
        if (p.CE == 0) p.CE = components < 257 ? 256 : 16384;
        p.Order = int32_t(r.U8());
        if (p.Order > 4) Invalid();
        // Counts the entries of all POC segments of this header, not just the present one.
        if (int32_t(h.Poc.size()) >= limits.MaxJPXProgressionChanges) Invalid();
        h.Poc.push_back(p);
      }
      if (r.Remaining()) Invalid();
      break;
    }
    default: break;
  }
}

// These markers announce features beyond the baseline decoder, so a stream with one of them is
// refused, not decoded wrongly.
bool IsLaterPartMarker(uint32_t code) { return code == kCAP || code == kCPF || (code >= 0xFF70 && code <= 0xFF7F); }

// --- Packets -------------------------------------------------------------

struct TTruncated {};

// Packet-header bits: after a byte 0xFF the next byte gives 7 bits.
class TJPXBitReader {
 public:
  TJPXBitReader(const uint8_t* data, size_t size, size_t position) : FData(data), FSize(size), FPosition(position) {}
  int32_t Bit() {
    if (FCount == 0) {
      // Running out of data here is not treated as an invalid image: ReadPackets catches this type
      // and keeps what was read.
      if (FPosition >= FSize) throw TTruncated();
      // The top bit after 0xFF is stuffing and has to be passed over. The bytes FF 7F therefore
      // yield fifteen 1 bits, not eight 1s, a 0 and seven 1s.
      const bool stuffed = FLast == 0xFF;
      FLast = FData[FPosition++];
      FCount = stuffed ? 7 : 8;
    }
    --FCount;
    return int32_t((FLast >> FCount) & 1);
  }
  uint32_t Bits(int32_t n) {
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i) v = (v << 1) | uint32_t(Bit());
    return v;
  }
  // Ends the header at a byte boundary (with the byte after a final 0xFF).
  size_t Finish() {
    if (FLast == 0xFF) ++FPosition;
    return std::min(FPosition, FSize);
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPosition;
  uint32_t FLast = 0;
  int32_t FCount = 0;
};

// A tree over the code-blocks of one precinct band, in which each parent holds a lower bound for
// up to four children. What a call learns stays in the nodes, so later packets go on from there
// and do not read the same bits again.
class TJPXTagTree {
 public:
  // Levels are stored one after another, leaves first, each half the size of the last, rounded up.
  // A 3 x 2 grid gives 6 + 2 + 1 = 9 nodes, and leaf 5 (x = 2, y = 1) has parent 6 + 1 = 7, whose
  // parent is the root, 8.
  void Init(int32_t width, int32_t height) {
    FNodes.clear();
    FParent.clear();
    std::vector<std::pair<int32_t, int32_t>> sizes;
    int32_t w = width, h = height;
    for (;;) {
      sizes.emplace_back(w, h);
      if (w <= 1 && h <= 1) break;
      w = (w + 1) / 2;
      h = (h + 1) / 2;
    }
    size_t total = 0;
    for (auto [a, b] : sizes) total += size_t(a) * size_t(b);
    // INT32_MAX stands for a value not yet known, which is above every threshold; the second
    // number is the bound reached so far.
    FNodes.assign(total, {INT32_MAX, 0});
    FParent.assign(total, -1);
    size_t base = 0;
    for (size_t level = 0; level + 1 < sizes.size(); ++level) {
      const auto [lw, lh] = sizes[level];
      const size_t next = base + size_t(lw) * size_t(lh);
      const int32_t pw = sizes[level + 1].first;
      for (int32_t y = 0; y < lh; ++y)
        for (int32_t x = 0; x < lw; ++x)
          FParent[base + size_t(y) * size_t(lw) + size_t(x)] = int32_t(next + size_t(y / 2) * size_t(pw) + size_t(x / 2));
      base = next;
    }
  }
  // The leaf's value when it is below `threshold`; otherwise a value of at
  // least `threshold`.
  int32_t Decode(TJPXBitReader& bits, int32_t leaf, int32_t threshold) {
    int32_t path[40];
    int32_t depth = 0;
    for (int32_t n = leaf; n >= 0 && depth < 40; n = FParent[size_t(n)]) path[depth++] = n;
    // Walks from the root down to the leaf, carrying the bound along, since a child cannot be
    // smaller than its parent.
    int32_t low = 0;
    for (int32_t i = depth - 1; i >= 0; --i) {
      auto& node = FNodes[size_t(path[i])];
      if (low > node.second) node.second = low;
      else low = node.second;
      // A 0 bit raises the bound by one and a 1 bit fixes the value. With threshold 2 and a single
      // node, the bits 0 1 give the value 1, while 0 0 stop at bound 2 with the value still
      // unknown.
      while (low < threshold && low < node.first) {
        if (bits.Bit()) node.first = low;
        else ++low;
      }
      node.second = low;
    }
    return FNodes[size_t(leaf)].first;
  }

 private:
  std::vector<std::pair<int32_t, int32_t>> FNodes;  // value, lower bound
  std::vector<int32_t> FParent;
};

// The corners are in band coordinates, with X1 and Y1 not included. Everything else gathers over
// the layers: each packet may add passes, bytes and codeword segments, and LBlock only grows.
struct TJPXCodeBlock {
  int32_t X0, Y0, X1, Y1;
  bool Included = false;
  int32_t LBlock = 3;
  int32_t ZeroPlanes = 0;
  int32_t Passes = 0;
  std::vector<uint8_t> Data;
  std::vector<TJPXCodewordSegment> Segments;
};

// Blocks are in raster order, and a block's index is also its leaf in both tag trees.
struct TJPXPrecinctSubBand {
  int32_t Wide = 0, High = 0;
  std::vector<TJPXCodeBlock> Blocks;
  TJPXTagTree Inclusion, ZeroPlanes;
};

// XRef and YRef place the precinct on the reference grid for the position orders; NextLayer is the
// only layer that Visit will accept next.
struct TJPXPrecinct {
  TJPXPrecinctSubBand Bands[3];
  int64_t XRef = 0, YRef = 0;
  int32_t NextLayer = 0;
};

// Bit 0 of Orientation marks the horizontally high-pass bands and bit 1 the vertically high-pass
// ones, so OX and OY follow directly from it.
struct TJPXSubBand {
  int32_t X0, Y0, X1, Y1;
  int32_t Orientation;
  int32_t Planes = 0;   // magnitude bit-planes, ROI shift included
  float Delta = 1.0f;
  int32_t OX = 0, OY = 0;  // position in the component buffer
};

// Resolution 0 has the LL band alone; each higher one adds three bands. Wide and High count
// precincts and stay 0 for an empty area.
struct TJPXResolutionLevel {
  int32_t X0, Y0, X1, Y1;
  int32_t PPx, PPy;
  int32_t Wide = 0, High = 0;
  int32_t BandCount = 0;
  TJPXSubBand Bands[3];
  std::vector<TJPXPrecinct> Precincts;
};

struct TJPXTileComponent {
  int32_t X0, Y0, X1, Y1;
  TJPXCodingStyleComponent Coding;
  int32_t Roi = 0;
  int32_t Precision = 8;
  bool Signed = false;
  std::vector<TJPXResolutionLevel> Resolutions;
};

// The divisor must be positive. Plain division rounds towards 0, so negative values need a branch
// of their own: 7 / 2 gives 4 and -7 / 2 gives -3.
inline int32_t CeilDiv(int64_t a, int64_t b) { return int32_t(a >= 0 ? (a + b - 1) / b : -((-a) / b)); }
// Rounds towards minus infinity: -7 / 2 gives -4.
inline int32_t FloorDiv(int64_t a, int64_t b) { return int32_t(a >= 0 ? a / b : -((-a + b - 1) / b)); }
inline int32_t CeilShift(int64_t a, int32_t s) { return CeilDiv(a, int64_t(1) << s); }

// FloorLog2(5) is 2; for 1 and below the result is 0.
int32_t FloorLog2(int32_t v) {
  int32_t r = 0;
  while (v > 1) v >>= 1, ++r;
  return r;
}

}  // namespace

// --- Image state -----------------------------------------------------------

struct TJPXImage::TState {
  // Own copy of the code stream. Tiles are decoded after DecodeImage has returned, when the
  // caller's data may be gone, and the Parts of a tile are offsets into this copy.
  std::vector<uint8_t> Stream;
  TPDFLimits Limits;
  int64_t Xsiz = 0, Ysiz = 0, XOsiz = 0, YOsiz = 0, XTsiz = 0, YTsiz = 0, XTOsiz = 0, YTOsiz = 0;
  int32_t NumX = 0, NumY = 0;
  int32_t StepX = 1, StepY = 1, OutX0 = 0, OutY0 = 0, OutWidth = 0, OutHeight = 0;
  std::vector<TJPXComponentInfo> Components;
  THeader Main;
  std::vector<uint8_t> Ppm;
  bool HasPpm = false;
  std::vector<TJPXTileData> Tiles;
  // Coding work spent by all tile decodes of this image together. It is atomic and mutable because
  // tiles are decoded in parallel through a const state.
  mutable std::atomic<int64_t> Work{0};

  // JP2 boxes.
  bool HasPalette = false;
  std::vector<std::vector<int32_t>> Palette;
  std::vector<int32_t> PalettePrecision;
  std::vector<bool> PaletteSigned;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> Mapping;  // component, type, column
  std::vector<std::tuple<int32_t, int32_t, int32_t>> Definitions;  // channel, type, association
  int32_t EnumCS = 0;
  std::vector<uint8_t> Icc;
  std::vector<TJPXChannel> Channels;

  void ReadCodeStream(const uint8_t* data, size_t size, int64_t expectedWidth, int64_t expectedHeight);
  void ReadBoxes(const uint8_t* data, size_t size, int64_t expectedWidth, int64_t expectedHeight);
  void ReadHeaderBox(const uint8_t* data, size_t size);
  void BuildChannels();

  // The tile header wins over the main header, and within each the component's own segment wins
  // over the default. A tile's COD therefore beats a COC of the main header.
  const TJPXCodingStyleComponent& CodingOf(const TJPXTileData& t, size_t c) const {
    if (t.Header.Coc[c]) return *t.Header.Coc[c];
    if (t.Header.Cod) return t.Header.Cod->Component;
    if (Main.Coc[c]) return *Main.Coc[c];
    return Main.Cod->Component;
  }
  const TJPXDefaultCodingStyle& CodingOf(const TJPXTileData& t) const { return t.Header.Cod ? *t.Header.Cod : *Main.Cod; }
  // Same precedence as for the coding style. Null means that no header gives a quantisation for
  // this component.
  const TJPXQuantizationParameters* QuantOf(const TJPXTileData& t, size_t c) const {
    if (t.Header.Qcc[c]) return &*t.Header.Qcc[c];
    if (t.Header.Qcd) return &*t.Header.Qcd;
    if (Main.Qcc[c]) return &*Main.Qcc[c];
    if (Main.Qcd) return &*Main.Qcd;
    return nullptr;
  }
  int32_t RoiOf(const TJPXTileData& t, size_t c) const {
    if (t.Header.Rgn[c]) return *t.Header.Rgn[c];
    if (Main.Rgn[c]) return *Main.Rgn[c];
    return 0;
  }
  // Tiles are numbered row by row: with three across, tile 4 is column 1, row 1. The cell is cut
  // to the image area, so border tiles may be smaller.
  void TileArea(int32_t tile, int64_t a[4]) const {
    const int64_t p = tile % NumX, q = tile / NumX;
    a[0] = std::max(XTOsiz + p * XTsiz, XOsiz);
    a[1] = std::max(YTOsiz + q * YTsiz, YOsiz);
    a[2] = std::min(XTOsiz + (p + 1) * XTsiz, Xsiz);
    a[3] = std::min(YTOsiz + (q + 1) * YTsiz, Ysiz);
  }
};

void TJPXImage::TState::ReadCodeStream(const uint8_t* data, size_t size, int64_t expectedWidth,
                                       int64_t expectedHeight) {
  // Reads the size segment, the main header and then the tile-part headers, noting only where the
  // packet data lie. Sizes and counts are tested against the limits before anything is allocated
  // from them.
  Stream.assign(data, data + size);
  TReader r(Stream.data(), Stream.size());
  if (r.U16() != kSOC) Invalid();
  if (r.U16() != kSIZ) Invalid();
  {
    const uint32_t length = r.U16();
    // 41 is the length for one component: 38 fixed bytes plus 3 per component. The length counts
    // its own two bytes, hence the - 2 below.
    if (length < 41) Invalid();
    r.Need(length - 2);
    TReader s(r.Here(), length - 2);
    r.Skip(length - 2);
    const uint32_t rsiz = s.U16();
    (void)rsiz;
    Xsiz = s.U32(), Ysiz = s.U32(), XOsiz = s.U32(), YOsiz = s.U32();
    XTsiz = s.U32(), YTsiz = s.U32(), XTOsiz = s.U32(), YTOsiz = s.U32();
    const uint32_t csiz = s.U16();
    if (csiz == 0 || int64_t(csiz) > Limits.MaxJPXComponents || length != 38 + 3 * csiz) Invalid();
    // Besides being non-empty, the image must begin inside the first tile, so that the first tile
    // column and row are not empty.
    if (Xsiz <= XOsiz || Ysiz <= YOsiz || XTsiz == 0 || YTsiz == 0 || XTOsiz > XOsiz || YTOsiz > YOsiz ||
        XTOsiz + XTsiz <= XOsiz || YTOsiz + YTsiz <= YOsiz || Xsiz > INT32_MAX || Ysiz > INT32_MAX)
      Invalid();
    const int64_t width = Xsiz - XOsiz, height = Ysiz - YOsiz;
    if (width > Limits.MaxImageSide || height > Limits.MaxImageSide || width * height > Limits.MaxImagePixels)
      Invalid();
    // Division rounded up: a last tile that is only partly covered still counts.
    const int64_t numX = (Xsiz - XTOsiz + XTsiz - 1) / XTsiz, numY = (Ysiz - YTOsiz + YTsiz - 1) / YTsiz;
    if (numX * numY > Limits.MaxJPXTiles) Invalid();
    NumX = int32_t(numX);
    NumY = int32_t(numY);
    int64_t samples = 0;
    for (uint32_t c = 0; c < csiz; ++c) {
      TJPXComponentInfo info;
      const uint32_t ssiz = s.U8();
      info.FPrecision = int32_t(ssiz & 0x7F) + 1;
      info.FIsSigned = ssiz & 0x80;
      info.FXRsiz = int32_t(s.U8());
      info.FYRsiz = int32_t(s.U8());
      if (info.FPrecision > 16 || info.FXRsiz == 0 || info.FYRsiz == 0) Invalid();
      // Number of samples of this component. Rounding both ends up and subtracting gives the count
      // of grid points that are multiples of its spacing.
      samples += int64_t(CeilDiv(Xsiz, info.FXRsiz) - CeilDiv(XOsiz, info.FXRsiz)) *
                 int64_t(CeilDiv(Ysiz, info.FYRsiz) - CeilDiv(YOsiz, info.FYRsiz));
      Components.push_back(info);
    }
    if (samples > Limits.MaxJPXSamples) Invalid();
    // The image as PDF sees it: the grid at the finest component spacing.
    StepX = StepY = 255;
    for (const auto& info : Components) StepX = std::min(StepX, info.FXRsiz), StepY = std::min(StepY, info.FYRsiz);
    OutX0 = CeilDiv(XOsiz, StepX);
    OutY0 = CeilDiv(YOsiz, StepY);
    OutWidth = CeilDiv(Xsiz, StepX) - OutX0;
    OutHeight = CeilDiv(Ysiz, StepY) - OutY0;
    if ((expectedWidth > 0 && OutWidth > expectedWidth) || (expectedHeight > 0 && OutHeight > expectedHeight))
      Invalid();
  }
  const size_t components = Components.size();
  Main = THeader(components);
  std::vector<int32_t> partOrder;
  size_t firstTilePart = 0;
  // Main header.
  for (;;) {
    const uint32_t code = r.U16();
    if (code == kSOT || code == kEOC) {
      // Steps back over the marker, because the tile-part loop reads it again. An end marker here
      // makes that loop stop at once, leaving tiles without data.
      firstTilePart = r.Position() - 2;
      break;
    }
    if (code < 0xFF00) Invalid();
    // These markers stand alone, without a length field, so nothing may be skipped after them.
    if (code >= 0xFF30 && code <= 0xFF3F) continue;
    if (IsLaterPartMarker(code)) Invalid();
    const uint32_t length = r.U16();
    if (length < 2) Invalid();
    r.Need(length - 2);
    // The segment gets a reader of its own, so a parser cannot run into the next segment, and
    // bytes it leaves unread do not disturb the position.
    TReader s(r.Here(), length - 2);
    r.Skip(length - 2);
    if (code == kPPM) {
      s.Skip(1);
      Ppm.insert(Ppm.end(), s.Here(), s.Here() + s.Remaining());
      HasPpm = true;
    } else {
      ReadParameterSegment(code, s, Main, components, Limits);
    }
  }
  // The lookups dereference Main.Cod without a test as their last resort, and each component needs
  // a quantisation from the default or its own segment.
  if (!Main.Cod || !(Main.Qcd || std::all_of(Main.Qcc.begin(), Main.Qcc.end(), [](auto& q) { return bool(q); })))
    Invalid();
  size_t position = firstTilePart;
  Tiles.resize(size_t(NumX) * size_t(NumY));
  for (auto& t : Tiles) t.Header = THeader(components);
  // Tile-parts.
  while (position + 12 <= size) {
    TReader p(Stream.data(), Stream.size());
    p.Skip(position);
    const uint32_t code = p.U16();
    // Anything but the start of a tile-part ends the list, including the end marker.
    if (code != kSOT) break;
    if (p.U16() != 10) Invalid();
    const uint32_t isot = p.U16();
    const uint32_t psot = p.U32();
    p.Skip(2);
    if (isot >= Tiles.size()) Invalid();
    size_t end;
    // A length of 0 means that the tile-part reaches to the end of the stream; an end marker there
    // is not packet data and is left out.
    if (psot == 0) {
      end = size;
      if (size >= 2 && Stream[size - 2] == 0xFF && Stream[size - 1] == 0xD9) end = size - 2;
    } else {
      // 12 bytes of the start segment plus the 2 of the marker before the data are the least a
      // tile-part can take.
      if (psot < 14) Invalid();
      // A tile-part longer than the data is cut to what is there, so a shortened stream still
      // yields its first packets.
      end = std::min(size, position + size_t(psot));
    }
    TJPXTileData& tile = Tiles[isot];
    bool sod = false;
    while (p.Position() + 2 <= end) {
      const uint32_t m = p.U16();
      if (m == kSOD) {
        sod = true;
        break;
      }
      if (m < 0xFF00) Invalid();
      if (IsLaterPartMarker(m)) Invalid();
      const uint32_t length = p.U16();
      if (length < 2 || p.Position() + length - 2 > end) Invalid();
      TReader s(p.Here(), length - 2);
      p.Skip(length - 2);
      if (m == kPPT) {
        // Packed headers may come from the main header or from the tile headers, not from both.
        if (HasPpm) Invalid();
        s.Skip(1);
        tile.Packed.insert(tile.Packed.end(), s.Here(), s.Here() + s.Remaining());
        tile.HasPacked = true;
      } else {
        ReadParameterSegment(m, s, tile.Header, components, Limits);
      }
    }
    if (!sod) Invalid();
    tile.Parts.emplace_back(p.Position(), end - p.Position());
    // Keeps the order of the tile-parts in the stream, since the packed headers of the main header
    // are shared out in this order below.
    partOrder.push_back(int32_t(isot));
    if (psot == 0 || end >= size) break;
    position = end;
  }
  if (HasPpm) {
    // The joined data hold one block per tile-part: a 32-bit length, then that many header bytes.
    // The last block is cut to what remains.
    TReader ppm(Ppm.data(), Ppm.size());
    for (int32_t isot : partOrder) {
      if (ppm.Remaining() < 4) break;
      const uint32_t n = ppm.U32();
      const size_t take = std::min<size_t>(n, ppm.Remaining());
      TJPXTileData& tile = Tiles[size_t(isot)];
      tile.Packed.insert(tile.Packed.end(), ppm.Here(), ppm.Here() + take);
      tile.HasPacked = true;
      ppm.Skip(take);
    }
  }
}

void TJPXImage::TState::ReadHeaderBox(const uint8_t* data, size_t size) {
  TReader r(data, size);
  bool colr = false, ihdr = false;
  while (r.Remaining() >= 8) {
    uint64_t length = r.U32();
    const uint32_t type = r.U32();
    size_t header = 8;
    // Length 1 means that a 64-bit length follows, making the box header 16 bytes. Length 0 means
    // the rest of the data; the 8 bytes already read are added back because lengths include the
    // header.
    if (length == 1) {
      length = r.U64();
      header = 16;
    } else if (length == 0) {
      length = r.Remaining() + 8;
    }
    // The first test comes before the subtraction, which would wrap for a length shorter than the
    // header.
    if (length < header || length - header > r.Remaining()) Invalid();
    TReader b(r.Here(), size_t(length - header));
    r.Skip(size_t(length - header));
    switch (type) {
      case 0x69686472:  // ihdr
        if (b.Size() != 14) Invalid();
        ihdr = true;
        break;
      case 0x636F6C72: {  // colr
        if (colr) break;  // the first colour box counts
        const uint32_t method = b.U8();
        // Passes over the two bytes between the method and the colour data, which this reader does
        // not use.
        b.Skip(2);
        if (method == 1) {
          EnumCS = int32_t(b.U32());
        } else if (method == 2 || method == 3) {
          Icc.assign(b.Here(), b.Here() + b.Remaining());
        }
        colr = true;
        break;
      }
      case 0x70636C72: {  // pclr
        const uint32_t entries = b.U16();
        const uint32_t columns = b.U8();
        if (entries == 0 || entries > 1024 || columns == 0) Invalid();
        Palette.assign(columns, std::vector<int32_t>(entries));
        PalettePrecision.clear();
        PaletteSigned.clear();
        for (uint32_t j = 0; j < columns; ++j) {
          const uint32_t bits = b.U8();
          PalettePrecision.push_back(int32_t(bits & 0x7F) + 1);
          PaletteSigned.push_back(bits & 0x80);
          if (PalettePrecision.back() > 16) Invalid();
        }
        for (uint32_t e = 0; e < entries; ++e)
          for (uint32_t j = 0; j < columns; ++j) {
            // Entries take whole bytes: 12 bits use two, 8 bits use one.
            const int32_t bytes = (PalettePrecision[j] + 7) / 8;
            int32_t v = 0;
            for (int32_t k = 0; k < bytes; ++k) v = (v << 8) | int32_t(b.U8());
            v &= (1 << PalettePrecision[j]) - 1;
            // Flipping the sign bit adds half the range: the 8-bit entry 0xFF, which is -1,
            // becomes 127, and 0 becomes 128.
            if (PaletteSigned[j]) v ^= 1 << (PalettePrecision[j] - 1);  // stored shifted like samples
            Palette[j][e] = v;
          }
        HasPalette = true;
        break;
      }
      case 0x636D6170:  // cmap
        Mapping.clear();
        while (b.Remaining() >= 4) {
          const int32_t component = int32_t(b.U16());
          const int32_t kind = int32_t(b.U8());
          const int32_t column = int32_t(b.U8());
          Mapping.emplace_back(component, kind, column);
        }
        break;
      case 0x63646566: {  // cdef
        Definitions.clear();
        const uint32_t n = b.U16();
        for (uint32_t i = 0; i < n; ++i) {
          const int32_t channel = int32_t(b.U16());
          const int32_t kind = int32_t(b.U16());
          const int32_t association = int32_t(b.U16());
          Definitions.emplace_back(channel, kind, association);
        }
        break;
      }
      default: break;
    }
  }
  if (ihdr && !colr) Invalid();
}

// Walks the top-level boxes up to the first code stream and ignores unknown ones. A header box
// counts only if it comes before the code stream, because the loop ends there.
void TJPXImage::TState::ReadBoxes(const uint8_t* data, size_t size, int64_t expectedWidth,
                                  int64_t expectedHeight) {
  TReader r(data, size);
  bool codeStream = false;
  bool first = true;
  while (r.Remaining() >= 8 && !codeStream) {
    uint64_t length = r.U32();
    const uint32_t type = r.U32();
    size_t header = 8;
    if (length == 1) {
      length = r.U64();
      header = 16;
    } else if (length == 0) {
      length = r.Remaining() + 8;
    }
    if (length < header) Invalid();
    if (length - header > r.Remaining()) {
      if (type != 0x6A703263) Invalid();
      length = r.Remaining() + header;  // a cut code stream is read as far as it goes
    }
    const uint8_t* content = r.Here();
    const size_t contentSize = size_t(length - header);
    r.Skip(contentSize);
    // The first box must be the signature box with its four fixed bytes. The size is tested before
    // the content is read.
    if (first && (type != 0x6A502020 || contentSize != 4 || content[0] != 0x0D || content[1] != 0x0A ||
                  content[2] != 0x87 || content[3] != 0x0A))
      Invalid();
    first = false;
    switch (type) {
      case 0x6A703268: ReadHeaderBox(content, contentSize); break;  // jp2h
      case 0x6A703263:                                                 // jp2c
        ReadCodeStream(content, contentSize, expectedWidth, expectedHeight);
        codeStream = true;
        break;
      default: break;
    }
  }
  if (!codeStream) Invalid();
}

// Needs the components as well as the palette, mapping and definitions, so it runs after the boxes
// and the code stream have been read. The result lists colour channels first, in colour order,
// then opacity, then the rest.
void TJPXImage::TState::BuildChannels() {
  std::vector<TJPXChannel> channels;
  const int32_t count = int32_t(Components.size());
  if (HasPalette) {
    // A palette is used only through a mapping, so one without the other is invalid.
    if (Mapping.empty()) Invalid();
    for (auto [component, kind, column] : Mapping) {
      // These tests let DecodeChannels index the components and palette columns without checking
      // again.
      if (component >= count || kind > 1 || (kind == 1 && column >= int32_t(Palette.size()))) Invalid();
      TJPXChannel ch;
      ch.FComponent = component;
      if (kind == 1) {
        ch.FPaletteColumn = column;
        ch.FPrecision = PalettePrecision[size_t(column)];
        ch.FIsSigned = PaletteSigned[size_t(column)];
      } else {
        ch.FPrecision = Components[size_t(component)].FPrecision;
        ch.FIsSigned = Components[size_t(component)].FIsSigned;
      }
      channels.push_back(ch);
    }
  } else {
    for (int32_t c = 0; c < count; ++c) {
      TJPXChannel ch;
      ch.FComponent = c;
      ch.FPrecision = Components[size_t(c)].FPrecision;
      ch.FIsSigned = Components[size_t(c)].FIsSigned;
      channels.push_back(ch);
    }
  }
  // Default meaning: channel i carries colour i + 1.
  for (size_t i = 0; i < channels.size(); ++i) {
    channels[i].FType = 0;
    channels[i].FAssociation = int32_t(i) + 1;
  }
  if (!Definitions.empty()) {
    // Once definitions exist, a channel they do not mention is of unspecified type (65535), not
    // colour.
    for (auto& ch : channels) ch.FType = 65535, ch.FAssociation = 65535;
    for (auto [channel, kind, association] : Definitions) {
      if (channel >= int32_t(channels.size())) Invalid();
      channels[size_t(channel)].FType = kind;
      channels[size_t(channel)].FAssociation = association;
    }
  } else if (channels.size() == 2) {
    // Two channels without definitions are taken as one colour and an opacity channel; association
    // 0 means that it applies to the whole image.
    channels[1].FType = 1;
    channels[1].FAssociation = 0;
  }
  // Colours sort by association, so channels defined as 3, 2, 1 come out as 1, 2, 3. A colour
  // without a usable number goes behind the numbered ones, and the stable sort keeps ties in file
  // order.
  auto rank = [](const TJPXChannel& ch) -> std::pair<int32_t, int32_t> {
    if (ch.FType == 0) return {0, ch.FAssociation >= 1 && ch.FAssociation < 65535 ? ch.FAssociation : 65536};
    if (ch.FType == 1 || ch.FType == 2) return {1, 0};
    return {2, 0};
  };
  std::stable_sort(channels.begin(), channels.end(),
                   [&](const TJPXChannel& a, const TJPXChannel& b) { return rank(a) < rank(b); });
  Channels = std::move(channels);
}

// --- Public image ------------------------------------------------------------

TJPXImage::TJPXImage() : FState(std::make_unique<TState>()) {}
// Defined here, where TState is complete, as the unique_ptr needs for deleting it.
TJPXImage::~TJPXImage() = default;

// Reads headers only; samples are decoded later by DecodeTile and its callers. An expected size of
// 0 or less is not checked, and a larger image than expected is refused.
std::unique_ptr<TJPXImage> TJPXImage::DecodeImage(std::span<const uint8_t> data, const TPDFLimits& limits,
                                                  int64_t expectedWidth, int64_t expectedHeight) {
  std::unique_ptr<TJPXImage> image(new TJPXImage());
  TState& s = *image->FState;
  s.Limits = limits;
  if (data.size() < 2) Invalid();
  // A bare code stream begins with the byte 0xFF; a boxed file begins with the high byte of its
  // first box length.
  if (data[0] == 0xFF) s.ReadCodeStream(data.data(), data.size(), expectedWidth, expectedHeight);
  else s.ReadBoxes(data.data(), data.size(), expectedWidth, expectedHeight);
  s.BuildChannels();
  return image;
}

int32_t TJPXImage::Width() const noexcept { return FState->OutWidth; }
int32_t TJPXImage::Height() const noexcept { return FState->OutHeight; }
int32_t TJPXImage::GridX0() const noexcept { return FState->OutX0; }
int32_t TJPXImage::GridY0() const noexcept { return FState->OutY0; }
int32_t TJPXImage::StepX() const noexcept { return FState->StepX; }
int32_t TJPXImage::StepY() const noexcept { return FState->StepY; }
int32_t TJPXImage::TilesAcross() const noexcept { return FState->NumX; }
int32_t TJPXImage::TilesDown() const noexcept { return FState->NumY; }
// The narrowing is exact, because the image corners were limited to INT32_MAX when the stream was
// read.
void TJPXImage::TileArea(int32_t tile, int32_t area[4]) const noexcept {
  int64_t a[4];
  FState->TileArea(tile, a);
  for (int32_t i = 0; i < 4; ++i) area[i] = int32_t(a[i]);
}
const std::vector<TJPXComponentInfo>& TJPXImage::Components() const noexcept { return FState->Components; }
const std::vector<TJPXChannel>& TJPXImage::Channels() const noexcept { return FState->Channels; }
// Channels of unspecified type count as colour too.
int32_t TJPXImage::ColorChannelCount() const noexcept {
  return int32_t(std::count_if(FState->Channels.begin(), FState->Channels.end(),
                               [](const TJPXChannel& c) { return c.FType == 0 || c.FType == 65535; }));
}
bool TJPXImage::HasOpacity() const noexcept {
  return std::any_of(FState->Channels.begin(), FState->Channels.end(),
                     [](const TJPXChannel& c) { return c.FType == 1 || c.FType == 2; });
}
// A column out of range throws std::out_of_range, not the format exception.
const std::vector<int32_t>& TJPXImage::PaletteColumn(int32_t column) const {
  return FState->Palette.at(size_t(column));
}
int32_t TJPXImage::EnumeratedColorSpace() const noexcept { return FState->EnumCS; }
const std::vector<uint8_t>& TJPXImage::IccProfile() const noexcept { return FState->Icc; }

// --- Tile decoding -----------------------------------------------------------

namespace {

// The order of the calls is not fixed in the parallel case, so the body must not depend on it, nor
// write what another index writes.
void ParallelFor(bool parallel, int32_t count, const std::function<void(int32_t)>& body) {
  if (count <= 0) return;
  if (parallel && count > 1) TPDFTask::ForEach(0, count, body);
  else
    for (int32_t i = 0; i < count; ++i) body(i);
}

// Splits [0, n) into chunks of at least `grain` for the pool.
void ParallelRange(bool parallel, int32_t n, int32_t grain, const std::function<void(int32_t, int32_t)>& body) {
  if (n <= 0) return;
  // Aims at four chunks per worker, to even out uneven work. For n = 1000, grain 16 and 4 workers
  // the chunk is 63 and there are 16 chunks, the last one ending at 1000.
  const int32_t workers = parallel ? TPDFTask::WorkerCount() + 1 : 1;
  int32_t chunk = std::max(grain, (n + workers * 4 - 1) / (workers * 4));
  const int32_t chunks = (n + chunk - 1) / chunk;
  ParallelFor(parallel, chunks, [&](int32_t i) { body(i * chunk, std::min(n, (i + 1) * chunk)); });
}

// Decodes one tile once: the positions in the packet data and the state of the code-blocks are
// used up by Run.
class TJPXTile {
 public:
  TJPXTile(const TJPXImage::TState& state, int32_t tile, const TJPXDecodeOptions& options)
      : S(state), Info(state.Tiles[size_t(tile)]), FParallel(options.FParallel) {
    S.TileArea(tile, FArea);
  }

  // The order is fixed: packets need the precincts and blocks laid out by Build, coefficients need
  // the bytes gathered from the packets, and Combine needs all components finished because the
  // colour transform mixes three of them.
  std::vector<TJPXPlane> Run() {
    Build();
    ReadPackets();
    std::vector<TJPXPlane> planes(FComponents.size());
    FInt.resize(FComponents.size());
    FFloat.resize(FComponents.size());
    for (size_t c = 0; c < FComponents.size(); ++c) DecodeComponent(c);
    Combine(planes);
    return planes;
  }

 private:
  // Works in two passes. The first computes areas and bands and counts precincts and code-blocks
  // against the limit; only then does the second allocate them, so a small header cannot demand a
  // huge allocation.
  void Build() {
    const size_t count = S.Components.size();
    const TJPXDefaultCodingStyle& coding = S.CodingOf(Info);
    FCoding = coding;
    int64_t blocks = 0;
    FComponents.resize(count);
    for (size_t c = 0; c < count; ++c) {
      const TJPXComponentInfo& info = S.Components[c];
      TJPXTileComponent& tc = FComponents[c];
      tc.X0 = CeilDiv(FArea[0], info.FXRsiz);
      tc.Y0 = CeilDiv(FArea[1], info.FYRsiz);
      tc.X1 = CeilDiv(FArea[2], info.FXRsiz);
      tc.Y1 = CeilDiv(FArea[3], info.FYRsiz);
      tc.Coding = S.CodingOf(Info, c);
      tc.Roi = S.RoiOf(Info, c);
      tc.Precision = info.FPrecision;
      tc.Signed = info.FIsSigned;
      const TJPXQuantizationParameters* quant = S.QuantOf(Info, c);
      if (!quant) Invalid();
      const int32_t NL = tc.Coding.NL;
      tc.Resolutions.resize(size_t(NL) + 1);
      for (int32_t r = 0; r <= NL; ++r) {
        TJPXResolutionLevel& res = tc.Resolutions[size_t(r)];
        // Resolution NL has the full size of the tile component, and each one below halves it,
        // rounded up.
        const int32_t shift = NL - r;
        res.X0 = CeilShift(tc.X0, shift);
        res.Y0 = CeilShift(tc.Y0, shift);
        res.X1 = CeilShift(tc.X1, shift);
        res.Y1 = CeilShift(tc.Y1, shift);
        res.PPx = tc.Coding.PPx[r];
        res.PPy = tc.Coding.PPy[r];
        if (res.X1 > res.X0 && res.Y1 > res.Y0) {
          // Counts the cells touched on a precinct grid anchored at 0, not at the tile. For 0 to
          // 300 with exponent 7 this is 3 - 0 = 3.
          res.Wide = CeilShift(res.X1, res.PPx) - FloorDiv(res.X0, int64_t(1) << res.PPx);
          res.High = CeilShift(res.Y1, res.PPy) - FloorDiv(res.Y0, int64_t(1) << res.PPy);
        }
        // Above resolution 0 the bands are half as large as the resolution, so the precinct
        // exponent drops by 1 in band coordinates. A code-block cannot be larger than its precinct
        // there.
        const int32_t s = r > 0 ? 1 : 0;
        const int32_t xcb = std::min(tc.Coding.Xcb, res.PPx - s);
        const int32_t ycb = std::min(tc.Coding.Ycb, res.PPy - s);
        res.BandCount = r == 0 ? 1 : 3;
        // Size of the next lower resolution. It fills the top-left corner of the component buffer,
        // and the high-pass bands go to its right and below.
        const int32_t lowW = r > 0 ? tc.Resolutions[size_t(r) - 1].X1 - tc.Resolutions[size_t(r) - 1].X0 : 0;
        const int32_t lowH = r > 0 ? tc.Resolutions[size_t(r) - 1].Y1 - tc.Resolutions[size_t(r) - 1].Y0 : 0;
        blocks += int64_t(res.Wide) * res.High;
        for (int32_t b = 0; b < res.BandCount; ++b) {
          TJPXSubBand& band = res.Bands[b];
          band.Orientation = r == 0 ? kBandLL : b + 1;
          const int32_t xob = band.Orientation & 1, yob = band.Orientation >> 1;
          const int32_t nb = r == 0 ? NL : NL - r + 1;
          if (nb == 0) {
            band.X0 = tc.X0, band.Y0 = tc.Y0, band.X1 = tc.X1, band.Y1 = tc.Y1;
          } else {
            // High-pass samples sit at odd positions, hence the half-step offset. For a width of 5
            // and nb = 1 the high band runs from 0 to 2, and the lower resolution has the other 3
            // samples.
            const int64_t half = int64_t(1) << (nb - 1);
            band.X0 = CeilShift(tc.X0 - half * xob, nb);
            band.Y0 = CeilShift(tc.Y0 - half * yob, nb);
            band.X1 = CeilShift(tc.X1 - half * xob, nb);
            band.Y1 = CeilShift(tc.Y1 - half * yob, nb);
          }
          band.OX = xob ? lowW : 0;
          band.OY = yob ? lowH : 0;
          // DecodeComponent writes the blocks without bounds checks, so each band must fit into
          // the component buffer.
          if (band.OX + (band.X1 - band.X0) > tc.X1 - tc.X0 || band.OY + (band.Y1 - band.Y0) > tc.Y1 - tc.Y0)
            Invalid();
          // Quantisation.
          const int32_t index = r == 0 ? 0 : 3 * (r - 1) + b + 1;
          int32_t epsilon, mu;
          if (quant->Style == 1) {
            // One step serves all bands: the exponent falls by one for each finer level. At r = 1,
            // nb equals NL and the exponent is the stored one; at r = NL it is NL - 1 less.
            epsilon = quant->Steps[0].first - NL + nb;
            mu = quant->Steps[0].second;
          } else {
            // Steps count LL as 0 and then three per resolution, so r = 2, b = 0 is entry 4, and
            // NL = 2 needs seven entries.
            if (index >= int32_t(quant->Steps.size())) Invalid();
            epsilon = quant->Steps[size_t(index)].first;
            mu = quant->Steps[size_t(index)].second;
          }
          if (epsilon < 0) Invalid();
          const int32_t gain = band.Orientation == kBandHH ? 2 : band.Orientation == kBandLL ? 0 : 1;
          // The region shift adds planes on top of the normal ones. The limit of 30 leaves room in
          // 32 bits for the sign and for the extra half bit that DecodeComponent removes.
          band.Planes = quant->Guard + epsilon - 1 + tc.Roi;
          if (band.Planes > 30 || band.Planes < 0) Invalid();
          // For precision 8, gain 0, exponent 9 and mantissa 1024 the step is 1.5 * 2^-1 = 0.75.
          // Reversible coding keeps integers, so its step is 1.
          if (quant->Style == 0 || tc.Coding.Reversible) band.Delta = 1.0f;
          else band.Delta = float(std::ldexp(1.0 + mu / 2048.0, tc.Precision + gain - epsilon));
          if (band.X1 > band.X0 && band.Y1 > band.Y0)
            blocks += int64_t(CeilShift(band.X1, xcb) - FloorDiv(band.X0, int64_t(1) << xcb)) *
                      (CeilShift(band.Y1, ycb) - FloorDiv(band.Y0, int64_t(1) << ycb));
        }
        // Tested after each resolution, so the running count is checked long before all components
        // have been gone through.
        if (blocks > S.Limits.MaxJPXCodeBlocks) Invalid();
      }
    }
    // Allocation after the count.
    for (size_t c = 0; c < count; ++c) {
      TJPXTileComponent& tc = FComponents[c];
      const TJPXComponentInfo& info = S.Components[c];
      const int32_t NL = tc.Coding.NL;
      for (int32_t r = 0; r <= NL; ++r) {
        TJPXResolutionLevel& res = tc.Resolutions[size_t(r)];
        const int32_t s = r > 0 ? 1 : 0;
        // Must be computed just as in the first pass, or the number of blocks allocated would
        // differ from the number counted.
        const int32_t xcb = std::min(tc.Coding.Xcb, res.PPx - s);
        const int32_t ycb = std::min(tc.Coding.Ycb, res.PPy - s);
        const int32_t ppx = res.PPx - s, ppy = res.PPy - s;
        res.Precincts.resize(size_t(res.Wide) * size_t(res.High));
        const int32_t gx0 = FloorDiv(res.X0, int64_t(1) << res.PPx);
        const int32_t gy0 = FloorDiv(res.Y0, int64_t(1) << res.PPy);
        for (int32_t ky = 0; ky < res.High; ++ky)
          for (int32_t kx = 0; kx < res.Wide; ++kx) {
            TJPXPrecinct& prec = res.Precincts[size_t(ky) * size_t(res.Wide) + size_t(kx)];
            const int64_t gx = gx0 + kx, gy = gy0 + ky;
            // Turns the precinct's corner into reference grid units. With PPx = 7, NL = 2, r = 1,
            // gx = 1 and spacing 2 the shift is 8 and the position 256 * 2 = 512. A first precinct
            // that begins before the tile is moved to the tile's corner.
            const int32_t up = res.PPx + NL - r, upy = res.PPy + NL - r;
            prec.XRef = std::max<int64_t>(FArea[0], up < 62 ? (gx << up) * info.FXRsiz : INT64_MAX / 4);
            prec.YRef = std::max<int64_t>(FArea[1], upy < 62 ? (gy << upy) * info.FYRsiz : INT64_MAX / 4);
            for (int32_t b = 0; b < res.BandCount; ++b) {
              const TJPXSubBand& band = res.Bands[b];
              TJPXPrecinctSubBand& pb = prec.Bands[b];
              const int64_t px0 = std::max<int64_t>(band.X0, gx << ppx);
              const int64_t px1 = std::min<int64_t>(band.X1, (gx + 1) << ppx);
              const int64_t py0 = std::max<int64_t>(band.Y0, gy << ppy);
              const int64_t py1 = std::min<int64_t>(band.Y1, (gy + 1) << ppy);
              // A precinct may miss a band altogether. It then has no blocks and no trees, but its
              // packet still exists and is read.
              if (px1 <= px0 || py1 <= py0) continue;
              // The block grid is anchored at 0 as well, so the first and last blocks may be cut:
              // 100 to 200 with exponent 6 gives 100-128, 128-192 and 192-200.
              const int32_t cx0 = FloorDiv(px0, int64_t(1) << xcb), cx1 = CeilShift(px1, xcb);
              const int32_t cy0 = FloorDiv(py0, int64_t(1) << ycb), cy1 = CeilShift(py1, ycb);
              pb.Wide = cx1 - cx0;
              pb.High = cy1 - cy0;
              pb.Blocks.reserve(size_t(pb.Wide) * size_t(pb.High));
              for (int32_t y = cy0; y < cy1; ++y)
                for (int32_t x = cx0; x < cx1; ++x) {
                  TJPXCodeBlock cb;
                  cb.X0 = int32_t(std::max<int64_t>(px0, int64_t(x) << xcb));
                  cb.X1 = int32_t(std::min<int64_t>(px1, int64_t(x + 1) << xcb));
                  cb.Y0 = int32_t(std::max<int64_t>(py0, int64_t(y) << ycb));
                  cb.Y1 = int32_t(std::min<int64_t>(py1, int64_t(y + 1) << ycb));
                  pb.Blocks.push_back(std::move(cb));
                }
              pb.Inclusion.Init(pb.Wide, pb.High);
              pb.ZeroPlanes.Init(pb.Wide, pb.High);
            }
          }
      }
    }
  }

  // --- Packets.

  void ReadPackets() {
    // The tile-parts are joined before reading, so one continuous position serves for all of them.
    std::vector<uint8_t> body;
    for (auto [offset, length] : Info.Parts) body.insert(body.end(), S.Stream.begin() + long(offset),
                                                          S.Stream.begin() + long(offset + length));
    FBody = std::move(body);
    FBodyPosition = 0;
    FPacked = Info.HasPacked;
    FHeaderPosition = 0;
    // Progression changes in the tile header replace those of the main header; the two are not
    // merged.
    std::vector<TJPXProgressionChange> progressions = Info.Header.Poc.empty() ? S.Main.Poc : Info.Header.Poc;
    const int32_t maxR = MaxResolutions();
    // Packets that the progression changes leave out follow in the default order.
    progressions.push_back({0, 0, FCoding.Layers, maxR, int32_t(FComponents.size()), FCoding.Order});
    try {
      for (const TJPXProgressionChange& poc : progressions) Progression(poc);
    } catch (const TTruncated&) {
      // The data end inside a packet: what was read so far is decoded.
    }
  }

  int32_t MaxResolutions() const {
    int32_t r = 0;
    for (const auto& c : FComponents) r = std::max(r, c.Coding.NL + 1);
    return r;
  }

  // With packed headers only the header data decide: a packet without body bytes is still valid
  // when the body has ended.
  bool Exhausted() const {
    return FPacked ? FHeaderPosition >= Info.Packed.size() : FBodyPosition >= FBody.size();
  }

  void Visit(int32_t c, int32_t r, int32_t p, int32_t l) {
    TJPXPrecinct& prec = FComponents[size_t(c)].Resolutions[size_t(r)].Precincts[size_t(p)];
    // Progressions may overlap, so a packet already read is met again and passed over. A later
    // layer is passed over as well, because the packets of a precinct must be read in layer order.
    if (l != prec.NextLayer) return;
    if (Exhausted()) throw TTruncated();
    ReadPacket(FComponents[size_t(c)], FComponents[size_t(c)].Resolutions[size_t(r)], prec, l);
    prec.NextLayer = l + 1;
  }

  void Progression(const TJPXProgressionChange& poc) {
    // The ends come from the file and can exceed what the tile has, so they are cut before being
    // used as indices.
    const int32_t cEnd = std::min<int32_t>(poc.CE, int32_t(FComponents.size()));
    const int32_t rEnd = std::min(poc.RE, MaxResolutions());
    const int32_t lEnd = std::min(poc.LYE, FCoding.Layers);
    // Components may have different numbers of levels, so a resolution can be missing in some of
    // them.
    auto has = [&](int32_t c, int32_t r) { return r <= FComponents[size_t(c)].Coding.NL; };
    auto count = [&](int32_t c, int32_t r) { return int32_t(FComponents[size_t(c)].Resolutions[size_t(r)].Precincts.size()); };
    switch (poc.Order) {
      case 0:  // LRCP
        for (int32_t l = 0; l < lEnd; ++l)
          for (int32_t r = poc.RS; r < rEnd; ++r)
            for (int32_t c = poc.CS; c < cEnd; ++c)
              if (has(c, r))
                for (int32_t p = 0, n = count(c, r); p < n; ++p) Visit(c, r, p, l);
        break;
      case 1:  // RLCP
        for (int32_t r = poc.RS; r < rEnd; ++r)
          for (int32_t l = 0; l < lEnd; ++l)
            for (int32_t c = poc.CS; c < cEnd; ++c)
              if (has(c, r))
                for (int32_t p = 0, n = count(c, r); p < n; ++p) Visit(c, r, p, l);
        break;
      // The remaining orders visit precincts by position, which cannot be done with plain loops
      // when components differ in spacing. The precincts are therefore collected, sorted by a key
      // for the order, and read with all layers of one before the next.
      default: {
        // Position orders: precincts by their position on the reference grid.
        struct TEntry {
          int64_t Y, X;
          int32_t C, R, P;
        };
        std::vector<TEntry> entries;
        for (int32_t c = poc.CS; c < cEnd; ++c)
          for (int32_t r = poc.RS; r < rEnd; ++r)
            if (has(c, r)) {
              const auto& res = FComponents[size_t(c)].Resolutions[size_t(r)];
              for (int32_t p = 0, n = count(c, r); p < n; ++p)
                entries.push_back({res.Precincts[size_t(p)].YRef, res.Precincts[size_t(p)].XRef, c, r, p});
            }
        auto key = [&](const TEntry& e) {
          if (poc.Order == 2) return std::make_tuple(int64_t(e.R), e.Y, e.X, int64_t(e.C), int64_t(0));  // RPCL
          if (poc.Order == 3) return std::make_tuple(e.Y, e.X, int64_t(e.C), int64_t(e.R), int64_t(0));  // PCRL
          return std::make_tuple(int64_t(e.C), e.Y, e.X, int64_t(e.R), int64_t(0));                      // CPRL
        };
        // Entries with equal keys keep the order of collection: component, resolution, precinct
        // index.
        std::stable_sort(entries.begin(), entries.end(),
                         [&](const TEntry& a, const TEntry& b) { return key(a) < key(b); });
        for (const TEntry& e : entries)
          for (int32_t l = 0; l < lEnd; ++l) Visit(e.C, e.R, e.P, l);
        break;
      }
    }
  }

  // Reads one layer of one precinct. The header lists passes and lengths for all code-blocks first
  // and the bytes follow in the same order, so the contributions are noted in pending and copied
  // afterwards.
  void ReadPacket(TJPXTileComponent& tc, TJPXResolutionLevel& res, TJPXPrecinct& prec, int32_t layer) {
    // The marker is optional even when announced. It takes 6 bytes and lies in the body data, also
    // when the headers are packed elsewhere.
    if (FCoding.Sop && FBodyPosition + 6 <= FBody.size() && FBody[FBodyPosition] == 0xFF &&
        FBody[FBodyPosition + 1] == 0x91)
      FBodyPosition += 6;
    const uint8_t* hdata = FPacked ? Info.Packed.data() : FBody.data();
    const size_t hsize = FPacked ? Info.Packed.size() : FBody.size();
    // A reference, so that finishing the header also moves the body position when both share one
    // stream.
    size_t& hpos = FPacked ? FHeaderPosition : FBodyPosition;
    TJPXBitReader bits(hdata, hsize, hpos);
    struct TPending {
      TJPXCodeBlock* Block;
      // An index, not a pointer: adding a segment can move the vector's elements. The block
      // pointers stay valid, because the block lists do not change after Build.
      int32_t Segment;
      int32_t Passes;
      uint32_t Length;
    };
    std::vector<TPending> pending;
    const int32_t style = tc.Coding.Style;
    // A first bit of 0 is an empty packet; its header still ends at a byte boundary below.
    if (bits.Bit()) {
      for (int32_t b = 0; b < res.BandCount; ++b) {
        TJPXPrecinctSubBand& pb = prec.Bands[b];
        for (int32_t i = 0; i < int32_t(pb.Blocks.size()); ++i) {
          TJPXCodeBlock& cb = pb.Blocks[size_t(i)];
          if (!cb.Included) {
            // A block not seen before is coded by the tag tree, whose value is the layer in which
            // it first appears. Later layers use a single bit for it.
            if (pb.Inclusion.Decode(bits, i, layer + 1) > layer) continue;
            const int32_t zero = pb.ZeroPlanes.Decode(bits, i, 64);
            if (zero >= 64) Invalid();
            cb.ZeroPlanes = zero;
            cb.Included = true;
          } else if (!bits.Bit()) {
            continue;
          }
          // Prefix code for the number of new passes: 0 is 1, 10 is 2, 11 and two bits give 3 to
          // 5, then five bits give 6 to 36 and seven more 37 to 164. The bits 1111 00010 mean 8.
          int32_t passes;
          if (!bits.Bit()) passes = 1;
          else if (!bits.Bit()) passes = 2;
          else {
            const uint32_t v = bits.Bits(2);
            if (v < 3) passes = 3 + int32_t(v);
            else {
              const uint32_t w = bits.Bits(5);
              passes = w < 31 ? 6 + int32_t(w) : 37 + int32_t(bits.Bits(7));
            }
          }
          // Each 1 bit widens the length fields of this block for good, in this and later packets.
          while (bits.Bit()) {
            if (++cb.LBlock > 32) Invalid();
          }
          if (cb.Passes + passes > 255) Invalid();
          int32_t remaining = passes;
          while (remaining > 0) {
            // A segment holds a limited number of passes, depending on the style; when it is full
            // the next pass opens another. One contribution may thus be split, each part with a
            // length of its own.
            if (cb.Segments.empty() || cb.Segments.back().FPasses >= cb.Segments.back().FMaxPasses) {
              TJPXCodewordSegment seg;
              seg.FMaxPasses = SegmentCapacity(style, cb.Passes);
              cb.Segments.push_back(seg);
            }
            TJPXCodewordSegment& seg = cb.Segments.back();
            const int32_t take = std::min(remaining, seg.FMaxPasses - seg.FPasses);
            // More passes get a wider length field: with LBlock 3, five passes use 3 + 2 = 5 bits.
            const int32_t width = cb.LBlock + FloorLog2(take);
            if (width > 32) Invalid();
            const uint32_t length = bits.Bits(width);
            seg.FPasses += take;
            cb.Passes += take;
            remaining -= take;
            pending.push_back({&cb, int32_t(cb.Segments.size()) - 1, take, length});
          }
        }
      }
    }
    // Must come before the bytes are copied, since without packed headers the body begins where
    // the header ends.
    hpos = bits.Finish();
    if (FCoding.Eph && hpos + 2 <= hsize && hdata[hpos] == 0xFF && hdata[hpos + 1] == 0x92) hpos += 2;
    bool truncated = false;
    for (const TPending& p : pending) {
      // What the data still hold limits each copy, whatever length the header claims.
      const size_t available = FBody.size() - std::min(FBodyPosition, FBody.size());
      size_t take = p.Length;
      if (take > available) take = available, truncated = true;
      p.Block->Data.insert(p.Block->Data.end(), FBody.begin() + long(FBodyPosition),
                           FBody.begin() + long(FBodyPosition + take));
      p.Block->Segments[size_t(p.Segment)].FLength += int32_t(take);
      FBodyPosition += take;
    }
    // Thrown only after the loop, so the bytes that were present are kept and decoded.
    if (truncated) throw TTruncated();
  }

  // --- Coefficients and wavelets.

  void DecodeComponent(size_t c) {
    // Decodes the code-blocks into one buffer as wide as the component, each band in its own
    // rectangle, and then merges the bands level by level in place.
    TJPXTileComponent& tc = FComponents[c];
    const int32_t w = tc.X1 - tc.X0, h = tc.Y1 - tc.Y0;
    const bool reversible = tc.Coding.Reversible;
    if (w <= 0 || h <= 0) return;
    // Reversible coding works in integers and the other in floats; only the matching buffer is
    // allocated.
    if (reversible) FInt[c].assign(size_t(w) * size_t(h), 0);
    else FFloat[c].assign(size_t(w) * size_t(h), 0.0f);
    struct TJob {
      const TJPXCodeBlock* Block;
      const TJPXSubBand* Band;
    };
    std::vector<TJob> jobs;
    int64_t work = 0;
    for (auto& res : tc.Resolutions)
      for (auto& prec : res.Precincts)
        for (int32_t b = 0; b < res.BandCount; ++b)
          for (auto& cb : prec.Bands[b].Blocks)
            if (cb.Passes > 0) {
              jobs.push_back({&cb, &res.Bands[b]});
              // Cost estimate: samples times passes, with passes capped at three for each of 31
              // planes.
              work += int64_t(cb.X1 - cb.X0) * (cb.Y1 - cb.Y0) * std::min(cb.Passes, 3 * 31);
            }
    // The budget is shared by all tiles of the image and is charged before any block is decoded,
    // so parallel tiles cannot each use it in full.
    if (S.Work.fetch_add(work) + work > S.Limits.MaxJPXCodingWork) Invalid();
    const int32_t roi = tc.Roi;
    int32_t* ibuf = reversible ? FInt[c].data() : nullptr;
    float* fbuf = reversible ? nullptr : FFloat[c].data();
    // Blocks cover separate rectangles of the buffer, so the chunks write without locks. The
    // scratch buffer belongs to a chunk and is reused from block to block.
    ParallelRange(FParallel, int32_t(jobs.size()), 1, [&](int32_t first, int32_t end) {
      std::vector<int32_t> out;
      for (int32_t j = first; j < end; ++j) {
        const TJPXCodeBlock& cb = *jobs[size_t(j)].Block;
        const TJPXSubBand& band = *jobs[size_t(j)].Band;
        const int32_t bw = cb.X1 - cb.X0, bh = cb.Y1 - cb.Y0;
        out.resize(size_t(bw) * size_t(bh));
        DecodeCodeBlock(cb.Data.data(), cb.Segments, bw, bh, band.Orientation, band.Planes - cb.ZeroPlanes,
                        tc.Coding.Style, out.data());
        const int32_t ox = band.OX + cb.X0 - band.X0, oy = band.OY + cb.Y0 - band.Y0;
        // Magnitudes carry an extra half bit, hence roi + 1. With a shift of 8 the threshold is
        // 512: a magnitude of 1024 belongs to the region and is scaled down to 4, while smaller
        // ones are background and stay.
        const int32_t threshold = roi > 0 ? int32_t(std::min<int64_t>(INT32_MAX, int64_t(1) << (roi + 1))) : 0;
        for (int32_t y = 0; y < bh; ++y) {
          const int32_t* src = out.data() + size_t(y) * size_t(bw);
          for (int32_t x = 0; x < bw; ++x) {
            int32_t v = src[x];
            if (v == 0) {
              if (reversible) ibuf[size_t(oy + y) * size_t(w) + size_t(ox + x)] = 0;
              continue;
            }
            // Negated in 64 bits, because the lowest 32-bit value has no positive counterpart.
            uint32_t m = uint32_t(v < 0 ? -int64_t(v) : v);
            if (roi > 0 && m >= uint32_t(threshold)) m >>= roi;
            if (reversible) {
              // Drops the extra half bit, which has no place in exact integer coding.
              const int32_t q = int32_t(m >> 1);
              ibuf[size_t(oy + y) * size_t(w) + size_t(ox + x)] = v < 0 ? -q : q;
            } else {
              // The half bit counts here: a magnitude of 7 is 3.5 steps, and with a step of 0.75
              // gives 2.625.
              const float q = float(m) * 0.5f * band.Delta;
              fbuf[size_t(oy + y) * size_t(w) + size_t(ox + x)] = v < 0 ? -q : q;
            }
          }
        }
      }
    });
    // Goes from coarse to fine, because each level takes the result of the last as its low band in
    // the top-left corner. The row distance stays w throughout.
    for (int32_t r = 1; r <= tc.Coding.NL; ++r) {
      const TJPXResolutionLevel& res = tc.Resolutions[size_t(r)];
      const int32_t rw = res.X1 - res.X0, rh = res.Y1 - res.Y0;
      if (rw <= 0 || rh <= 0) continue;
      ParallelRange(FParallel, rh, 32, [&](int32_t first, int32_t end) {
        if (reversible) Inverse53Horizontal(ibuf, w, rw, res.X0, first, end);
        else Inverse97Horizontal(fbuf, w, rw, res.X0, first, end);
      });
      // Columns are handled in groups of 16, so neighbouring columns are processed together. A
      // width of 100 makes 7 groups, and the last is cut at 100.
      ParallelRange(FParallel, (rw + 15) / 16, 4, [&](int32_t first, int32_t end) {
        const int32_t x0 = first * 16, x1 = std::min(rw, end * 16);
        if (reversible) Inverse53Vertical(ibuf, w, rh, res.Y0, x0, x1);
        else Inverse97Vertical(fbuf, w, rh, res.Y0, x0, x1);
      });
    }
  }

  void Combine(std::vector<TJPXPlane>& planes) {
    const size_t count = FComponents.size();
    bool mct = FCoding.Mct == 1 && count >= 3;
    if (mct) {
      // The colour transform runs one index over three buffers of the same type, so the first
      // three components must agree in area and in kind of coding.
      for (size_t c = 1; c < 3; ++c)
        if (FComponents[c].X0 != FComponents[0].X0 || FComponents[c].X1 != FComponents[0].X1 ||
            FComponents[c].Y0 != FComponents[0].Y0 || FComponents[c].Y1 != FComponents[0].Y1 ||
            FComponents[c].Coding.Reversible != FComponents[0].Coding.Reversible)
          Invalid();
    }
    for (size_t c = 0; c < count; ++c) {
      const TJPXTileComponent& tc = FComponents[c];
      TJPXPlane& plane = planes[c];
      plane.FX0 = tc.X0;
      plane.FY0 = tc.Y0;
      plane.FWidth = std::max(0, tc.X1 - tc.X0);
      plane.FHeight = std::max(0, tc.Y1 - tc.Y0);
      plane.FPrecision = tc.Precision;
      plane.FIsSigned = tc.Signed;
      plane.FSamples.assign(size_t(plane.FWidth) * size_t(plane.FHeight), 0);
    }
    const int32_t h0 = planes[0].FHeight, w0 = planes[0].FWidth;
    if (mct && w0 > 0 && h0 > 0) {
      // Chunks are whole rows, turned into index ranges because the three buffers have no gaps
      // between rows.
      ParallelRange(FParallel, h0, 16, [&](int32_t first, int32_t end) {
        const size_t a = size_t(first) * size_t(w0), b = size_t(end) * size_t(w0);
        if (FComponents[0].Coding.Reversible) {
          int32_t *y0 = FInt[0].data(), *y1 = FInt[1].data(), *y2 = FInt[2].data();
          for (size_t i = a; i < b; ++i) {
            // Exact inverse of the integer transform: 100, 10, -6 give green 100 - (4 >> 2) = 99,
            // red 93 and blue 109. The shift has to round down for negative sums too, which a
            // division by 4 would not do.
            const int32_t g = y0[i] - ((y1[i] + y2[i]) >> 2);
            const int32_t red = y2[i] + g, blue = y1[i] + g;
            y0[i] = red, y1[i] = g, y2[i] = blue;
          }
        } else {
          float *y0 = FFloat[0].data(), *y1 = FFloat[1].data(), *y2 = FFloat[2].data();
          for (size_t i = a; i < b; ++i) {
            // The inputs are copied first, since the results overwrite them in place.
            const float y = y0[i], cb = y1[i], cr = y2[i];
            y0[i] = y + 1.402f * cr;
            y1[i] = y - 0.34413f * cb - 0.71414f * cr;
            y2[i] = y + 1.772f * cb;
          }
        }
      });
    }
    for (size_t c = 0; c < count; ++c) {
      TJPXPlane& plane = planes[c];
      if (plane.FSamples.empty()) continue;
      // Samples are stored from 0 up whether signed or not; a signed one is offset by half the
      // range. At 8 bits, -5 becomes 123, and 200 becomes 328 and is cut to 255.
      const int32_t shift = 1 << (plane.FPrecision - 1);
      const int32_t top = (1 << plane.FPrecision) - 1;
      const bool reversible = FComponents[c].Coding.Reversible;
      const int32_t pw = plane.FWidth;
      ParallelRange(FParallel, plane.FHeight, 16, [&](int32_t first, int32_t end) {
        const size_t a = size_t(first) * size_t(pw), b = size_t(end) * size_t(pw);
        uint16_t* out = plane.FSamples.data();
        if (reversible) {
          const int32_t* in = FInt[c].data();
          for (size_t i = a; i < b; ++i) out[i] = uint16_t(std::clamp(in[i] + shift, 0, top));
        } else {
          const float* in = FFloat[c].data();
          for (size_t i = a; i < b; ++i) {
            const float v = in[i] + float(shift);
            // The limits are tested before the conversion, so only values within the range are
            // rounded to an integer.
            out[i] = uint16_t(v <= 0.0f ? 0 : v >= float(top) ? top : int32_t(v + 0.5f));
          }
        }
      });
      // Releases the coefficients as soon as the samples are written, so not all components hold
      // both at once.
      FInt[c].clear();
      FInt[c].shrink_to_fit();
      FFloat[c].clear();
      FFloat[c].shrink_to_fit();
    }
  }

  // Both references point into the image, which must therefore outlive the decoder.
  const TJPXImage::TState& S;
  const TJPXTileData& Info;
  bool FParallel;
  int64_t FArea[4];
  TJPXDefaultCodingStyle FCoding;
  std::vector<TJPXTileComponent> FComponents;
  std::vector<uint8_t> FBody;
  size_t FBodyPosition = 0;
  bool FPacked = false;
  size_t FHeaderPosition = 0;
  // One entry per component; for each, at most one of the two is filled.
  std::vector<std::vector<int32_t>> FInt;
  std::vector<std::vector<float>> FFloat;
};

}  // namespace

// Each call builds its own decoder, and the only thing it changes in the image is the work
// counter, so different tiles can be decoded at the same time.
std::vector<TJPXPlane> TJPXImage::DecodeTile(int32_t tile, const TJPXDecodeOptions& options) const {
  if (tile < 0 || tile >= TileCount()) Invalid();
  TJPXTile decoder(*FState, tile, options);
  return decoder.Run();
}

std::vector<TJPXPlane> TJPXImage::DecodeComponents(const TJPXDecodeOptions& options) const {
  const TState& s = *FState;
  std::vector<TJPXPlane> planes(s.Components.size());
  for (size_t c = 0; c < planes.size(); ++c) {
    const TJPXComponentInfo& info = s.Components[c];
    TJPXPlane& p = planes[c];
    // The plane covers the component's share of the whole image, worked out with the same rounding
    // as the tile areas, so the tiles meet without gaps.
    p.FX0 = CeilDiv(s.XOsiz, info.FXRsiz);
    p.FY0 = CeilDiv(s.YOsiz, info.FYRsiz);
    p.FWidth = CeilDiv(s.Xsiz, info.FXRsiz) - p.FX0;
    p.FHeight = CeilDiv(s.Ysiz, info.FYRsiz) - p.FY0;
    p.FPrecision = info.FPrecision;
    p.FIsSigned = info.FIsSigned;
    // Starts at the middle of the range, which stands for a coefficient of 0.
    p.FSamples.assign(size_t(p.FWidth) * size_t(p.FHeight), uint16_t(1u << (info.FPrecision - 1)));
  }
  // One tile row at a time, its tiles in parallel.
  for (int32_t ty = 0; ty < s.NumY; ++ty) {
    // Holding one row of tiles at a time bounds the extra memory. Each task fills only its own
    // slot, and the copying afterwards runs on one thread.
    std::vector<std::vector<TJPXPlane>> row(static_cast<size_t>(s.NumX));
    ParallelFor(options.FParallel, s.NumX, [&](int32_t tx) { row[size_t(tx)] = DecodeTile(ty * s.NumX + tx, options); });
    for (auto& tilePlanes : row)
      for (size_t c = 0; c < planes.size(); ++c) {
        const TJPXPlane& t = tilePlanes[c];
        TJPXPlane& p = planes[c];
        // Tile planes keep their absolute position, so subtracting the plane's corner gives the
        // target row and column.
        for (int32_t y = 0; y < t.FHeight; ++y)
          std::memcpy(&p.FSamples[size_t(t.FY0 - p.FY0 + y) * size_t(p.FWidth) + size_t(t.FX0 - p.FX0)],
                      &t.FSamples[size_t(y) * size_t(t.FWidth)], sizeof(uint16_t) * size_t(t.FWidth));
      }
  }
  return planes;
}

// Channels come out in the sorted order made by BuildChannels. Several channels may share one
// component, which is why the plane is copied and not moved.
std::vector<TJPXPlane> TJPXImage::DecodeChannels(const TJPXDecodeOptions& options) const {
  std::vector<TJPXPlane> components = DecodeComponents(options);
  std::vector<TJPXPlane> channels;
  for (const TJPXChannel& ch : FState->Channels) {
    const TJPXPlane& source = components[size_t(ch.FComponent)];
    // A negative column marks a channel taken straight from its component.
    if (ch.FPaletteColumn < 0) {
      channels.push_back(source);
      continue;
    }
    // Position and size come from the component, precision and sign from the palette column.
    TJPXPlane p = source;
    p.FPrecision = ch.FPrecision;
    p.FIsSigned = ch.FIsSigned;
    const std::vector<int32_t>& column = FState->Palette[size_t(ch.FPaletteColumn)];
    const int32_t last = int32_t(column.size()) - 1;
    // Undoes the offset of signed samples, so that the palette index is the coded value: a stored
    // 133 at 8 bits is index 5.
    const int32_t bias = source.FIsSigned ? 1 << (source.FPrecision - 1) : 0;
    // An index outside the palette uses its first or last entry.
    for (uint16_t& v : p.FSamples) v = uint16_t(column[size_t(std::clamp(int32_t(v) - bias, 0, last))]);
    channels.push_back(std::move(p));
  }
  return channels;
}

}  // namespace pdf

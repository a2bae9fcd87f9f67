#pragma once
// JBIG2 decoding (ITU-T T.88 as PDF uses it): the 1-bit bitmap of pages,
// regions, symbols and patterns, and the decoding of a /JBIG2Decode stream
// with its optional global segments into one page bitmap.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pdf {

struct TPDFLimits;

// Combination operators of regions and symbols.
enum TJBIG2ComposeOperator : int32_t { jcoOr = 0, jcoAnd = 1, jcoXor = 2, jcoXnor = 3, jcoReplace = 4 };

// The bytes of a bitmap, zeroed when made. They come zeroed from the system,
// so the pages of a large bitmap that no row is written to are never touched:
// a bitmap costs memory and time for what is drawn in it, not for its size.
class TJBIG2Bytes {
 public:
  TJBIG2Bytes() = default;
  explicit TJBIG2Bytes(size_t size);
  TJBIG2Bytes(std::span<const uint8_t> bytes);
  TJBIG2Bytes(const TJBIG2Bytes& other) : TJBIG2Bytes(std::span<const uint8_t>(other)) {}
  TJBIG2Bytes(TJBIG2Bytes&& other) noexcept : FData(std::move(other.FData)), FSize(other.FSize) { other.FSize = 0; }
  TJBIG2Bytes& operator=(const TJBIG2Bytes& other);
  TJBIG2Bytes& operator=(TJBIG2Bytes&& other) noexcept;

  uint8_t* data() noexcept { return FData.get(); }
  const uint8_t* data() const noexcept { return FData.get(); }
  size_t size() const noexcept { return FSize; }
  bool empty() const noexcept { return FSize == 0; }
  uint8_t* begin() noexcept { return data(); }
  uint8_t* end() noexcept { return data() + FSize; }
  const uint8_t* begin() const noexcept { return data(); }
  const uint8_t* end() const noexcept { return data() + FSize; }
  uint8_t& operator[](size_t i) noexcept { return FData[i]; }
  uint8_t operator[](size_t i) const noexcept { return FData[i]; }
  // A new size: the bytes kept, the ones added set to `value`.
  void Resize(size_t size, uint8_t value);

 private:
  struct TFree {
    void operator()(uint8_t* p) const noexcept;
  };
  std::unique_ptr<uint8_t[], TFree> FData;
  size_t FSize = 0;
};

// One 1-bit bitmap: rows top to bottom, the leftmost pixel in the most
// significant bit, 1 = black. Bits past the width in a row's last byte are
// always 0.
class TJBIG2Image {
 public:
  TJBIG2Image() = default;
  // A zeroed bitmap; the caller has checked the size.
  TJBIG2Image(int32_t width, int32_t height);

  int32_t Width() const noexcept { return FWidth; }
  int32_t Height() const noexcept { return FHeight; }
  int32_t Stride() const noexcept { return FStride; }
  TJBIG2Bytes& Data() noexcept { return FData; }
  const TJBIG2Bytes& Data() const noexcept { return FData; }
  void SetData(std::span<const uint8_t> data) { FData = TJBIG2Bytes(data); }
  uint8_t* Row(int32_t y) noexcept { return FData.data() + size_t(y) * size_t(FStride); }
  const uint8_t* Row(int32_t y) const noexcept { return FData.data() + size_t(y) * size_t(FStride); }

  // 0 outside the bitmap.
  int32_t GetPixel(int64_t x, int64_t y) const noexcept {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return 0;
    return (FData[size_t(y) * size_t(FStride) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
  }
  // Ignored outside the bitmap.
  void SetPixel(int64_t x, int64_t y, int32_t value) noexcept {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return;
    uint8_t& byte = FData[size_t(y) * size_t(FStride) + size_t(x >> 3)];
    const uint8_t bit = uint8_t(0x80 >> (x & 7));
    byte = value ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
  }
  // Combines `source` into this bitmap with its top-left corner at (x, y);
  // the parts outside are dropped. Operators above 4 clear the covered pixels.
  void Compose(const TJBIG2Image& source, int64_t x, int64_t y, int32_t op) noexcept;
  // Every pixel 1 (black) or 0.
  void Fill(bool black) noexcept;
  // A new size with every pixel set to `black`; the caller has checked it.
  void SetSize(int32_t width, int32_t height, bool black);
  // Rows added at the bottom, filled with `black` (a striped page growing).
  void GrowHeight(int32_t height, bool black);

  static uint8_t ComposeByte(uint8_t target, uint8_t source, int32_t op) noexcept;
  static int32_t ComposeBit(int32_t target, int32_t source, int32_t op) noexcept;

  // Bytes that a bitmap of that size takes; -1 when it cannot exist.
  static int64_t ByteSize(int64_t width, int64_t height) noexcept;

  // The page bitmap that the embedded segments (after the global segments,
  // when given) decode to, or null when the data are refused or damaged.
  // `maxBytes` caps every bitmap (0: the limits record's image cap alone).
  static std::shared_ptr<TJBIG2Image> DecodePage(std::span<const uint8_t> data, const std::vector<uint8_t>* globalData,
                                                 const TPDFLimits& limits, int64_t maxBytes = 0);
  // The filter's data: the page bitmap's bytes with every byte inverted (0 is
  // black); empty when no page was decoded. Never throws.
  static std::vector<uint8_t> Decode(std::span<const uint8_t> data, const std::vector<uint8_t>* globalData,
                                     const TPDFLimits& limits, int64_t maxBytes = 0);

 private:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FStride = 0;
  TJBIG2Bytes FData;
};

using TJBIG2ImageRef = std::shared_ptr<TJBIG2Image>;

// Installs JBIG2 decoding for /JBIG2Decode among the image codecs.
void PDFRegisterJBIG2Codec();

}  // namespace pdf

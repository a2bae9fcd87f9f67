// The PNG writer of rendered pages.

#include "pdf/render/pdf_png_writer.h"

#include <QSaveFile>

#include <zlib.h>

#include <cstring>
#include <vector>

namespace pdf {

namespace {

constexpr size_t kChunkSize = size_t(256) << 10;
// Rows of more pixels are refused: a row with its filter byte must fit zlib's 32-bit sizes.
constexpr int64_t kMaxRowBytes = int64_t(1) << 30;

void PutUint32(std::string& out, uint32_t value) {
  out.push_back(char(value >> 24));
  out.push_back(char(value >> 16));
  out.push_back(char(value >> 8));
  out.push_back(char(value));
}

void PutChunk(std::string& out, const char type[4], const uint8_t* data, size_t size) {
  PutUint32(out, uint32_t(size));
  const size_t start = out.size();
  out.append(type, 4);
  if (size) out.append(reinterpret_cast<const char*>(data), size);
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + start), uInt(out.size() - start));
  PutUint32(out, uint32_t(crc));
}

// Eight bytes less eight bytes at once, each modulo 256 (no borrow crosses a byte).
constexpr uint64_t SubtractBytes(uint64_t a, uint64_t b) {
  constexpr uint64_t high = 0x8080808080808080ull;
  return ((a | high) - (b & ~high)) ^ ((a ^ ~b) & high);
}
static_assert(SubtractBytes(0x00ff7f8001020300ull, 0x0101ff7f02010400ull) == 0xfffe8001ff01ff00ull);

// Deflates the filtered rows into IDAT chunks of `out`; `flush` takes each
// piece of the file made so far (false stops with a failure).
bool Encode(std::string& out, int32_t width, int32_t height, const TPDFPNGRowReader& readRow,
            const std::function<bool(std::string&)>& flush) {
  if (width <= 0 || height <= 0 || int64_t(width) * 3 + 1 > kMaxRowBytes) return false;
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.append(reinterpret_cast<const char*>(signature), 8);
  uint8_t header[13];
  for (int i = 0; i < 4; ++i) {
    header[i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
    header[4 + i] = uint8_t(uint32_t(height) >> (24 - 8 * i));
  }
  header[8] = 8;   // bits per sample
  header[9] = 2;   // RGB
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering (one filter byte per row)
  header[12] = 0;  // no interlace
  PutChunk(out, "IHDR", header, sizeof header);

  z_stream z{};
  if (deflateInit2(&z, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  const size_t rowBytes = size_t(width) * 3;
  std::vector<uint8_t> pixels(rowBytes), filtered(rowBytes + 1);
  std::vector<uint8_t> buffer(kChunkSize);
  z.next_out = buffer.data();
  z.avail_out = uInt(buffer.size());
  bool ok = true;
  auto drain = [&](bool all) {
    const size_t made = buffer.size() - z.avail_out;
    if (made == 0 || (!all && z.avail_out != 0)) return true;
    PutChunk(out, "IDAT", buffer.data(), made);
    z.next_out = buffer.data();
    z.avail_out = uInt(buffer.size());
    return flush(out);
  };
  for (int32_t y = 0; y < height && ok; ++y) {
    readRow(y, pixels.data());
    // "Sub": each byte less the byte of the pixel before it.
    const uint8_t* in = pixels.data();
    uint8_t* sub = filtered.data() + 1;
    filtered[0] = 1;
    for (size_t i = 0; i < 3 && i < rowBytes; ++i) sub[i] = in[i];
    size_t i = 3;
    for (; i + 8 <= rowBytes; i += 8) {
      uint64_t now, before;
      std::memcpy(&now, in + i, 8);
      std::memcpy(&before, in + i - 3, 8);
      const uint64_t difference = SubtractBytes(now, before);
      std::memcpy(sub + i, &difference, 8);
    }
    for (; i < rowBytes; ++i) sub[i] = uint8_t(in[i] - in[i - 3]);
    z.next_in = filtered.data();
    z.avail_in = uInt(filtered.size());
    while (ok && z.avail_in > 0) {
      if (deflate(&z, Z_NO_FLUSH) == Z_STREAM_ERROR) ok = false;
      if (ok) ok = drain(false);
    }
  }
  while (ok) {
    const int result = deflate(&z, Z_FINISH);
    const bool progress = z.avail_out != buffer.size();
    if (result == Z_STREAM_ERROR || (result == Z_BUF_ERROR && !progress)) ok = false;
    if (ok) ok = drain(true);
    if (result == Z_STREAM_END) break;
  }
  deflateEnd(&z);
  if (!ok) return false;
  PutChunk(out, "IEND", nullptr, 0);
  return flush(out);
}

}  // namespace

bool PDFEncodeRGBPNG(std::string& out, int32_t width, int32_t height, const TPDFPNGRowReader& readRow) {
  out.clear();
  return Encode(out, width, height, readRow, [](std::string&) { return true; });
}

bool PDFWriteRGBPNG(const QString& fileName, int32_t width, int32_t height, const TPDFPNGRowReader& readRow) {
  if (width <= 0 || height <= 0) return false;
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  std::string pending;
  const bool ok = Encode(pending, width, height, readRow, [&](std::string& piece) {
    const bool written = file.write(piece.data(), qint64(piece.size())) == qint64(piece.size());
    piece.clear();
    return written;
  });
  if (!ok) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace pdf

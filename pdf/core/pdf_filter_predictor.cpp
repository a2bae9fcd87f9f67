// PNG and TIFF predictors after Flate and LZW decoding.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_filter_codecs.h"

namespace pdf {

// Undoes the row prediction applied before compression, turning stored differences back into
// sample bytes. PDFPredictorDecode is the way in: it returns data untouched for other predictor
// values, checks the parameters, then picks the TIFF or the PNG decoder. Both walk the data in
// rows of PDFPredictorRowLength bytes and accept a short last row. TIFF rows are changed in place,
// while PNG rows lose their leading type byte and go to a new buffer bounded by maxOutput.
bool PDFPredictorApplies(int32_t predictor) { return predictor == 2 || (predictor >= 10 && predictor <= 15); }

void PDFCheckPredictorParameters(const TPDFPredictorParameters& p) {
  // Parameters of a predictor that does not apply are ignored, so odd values there cause no abort.
  if (!PDFPredictorApplies(p.Predictor)) return;
  const int32_t bpc = p.BitsPerComponent;
  if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) throw EPDFAbortException();
  if (p.Colors < 1 || p.Colors > 32) throw EPDFAbortException();
  if (p.Columns < 1) throw EPDFAbortException();
}

int64_t PDFPredictorRowLength(const TPDFPredictorParameters& p) {
  // Widened before multiplying: with the checked limits of 32 colours and 16 bits, the largest
  // Columns stays far inside 64 bits. Rows end on whole bytes, so 10 columns of one 1-bit colour
  // take 2 bytes.
  const int64_t bits = int64_t(p.Columns) * p.Colors * p.BitsPerComponent;
  return (bits + 7) / 8;
}

namespace {

// Picks the neighbour nearest to a + b - c, with ties going to a, then b, as PNG requires. For
// a=10, b=20, c=12 the estimate is 18, the distances are 8, 2 and 6, and b is returned.
inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  const int p = int(a) + int(b) - int(c);
  const int pa = std::abs(p - int(a)), pb = std::abs(p - int(b)), pc = std::abs(p - int(c));
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return b;
  return c;
}

TPDFByteArray DecodePNG(const TPDFByteArray& data, const TPDFPredictorParameters& p, int64_t maxOutput) {
  const int64_t rowLength = PDFPredictorRowLength(p);
  if (data.empty() || rowLength <= 0) return {};
  const int64_t encodedRow = rowLength + 1;
  // Rounds up to count a partial last row: 11 bytes with a rowLength of 4 make 3 rows, the third
  // holding only its type byte and staying zero.
  const int64_t rows = (int64_t(data.size()) + encodedRow - 1) / encodedRow;
  // Dividing the limit avoids overflow in rows * rowLength, and the test comes before the buffer
  // is allocated.
  if (rows > maxOutput / rowLength) throw EPDFAbortException();
  // Distance in bytes to the same component on the left: 3 for 8-bit RGB, and at least 1 when a
  // pixel is smaller than a byte.
  const size_t bpp = size_t(std::max<int64_t>(int64_t(p.BitsPerComponent) * p.Colors / 8, 1));
  const size_t length = size_t(rowLength);
  TPDFByteArray result(size_t(rows) * length, 0);
  TPDFByteArray zero(length, 0);
  // The first row has no row above it, so it is predicted from zeros.
  const uint8_t* prior = zero.data();
  size_t in = 0;
  for (int64_t row = 0; row < rows && in < data.size(); ++row) {
    // Each row names its own filter; the Predictor value from 10 to 15 plays no part here.
    const uint8_t type = data[in++];
    uint8_t* current = result.data() + size_t(row) * length;
    const size_t n = std::min(length, data.size() - in);
    std::memcpy(current, data.data() + in, n);
    in += n;
    // A short last row is unfiltered as far as it goes; the rest stays zero.
    switch (type) {
      case 0:
        break;
      case 1:
        // The first bpp bytes have no left neighbour and stay as stored. Going upwards matters,
        // since current[i - bpp] must already be decoded.
        for (size_t i = bpp; i < n; ++i) current[i] = uint8_t(current[i] + current[i - bpp]);
        break;
      case 2:
        for (size_t i = 0; i < n; ++i) current[i] = uint8_t(current[i] + prior[i]);
        break;
      case 3:
        for (size_t i = 0; i < n; ++i) {
          // Kept wider than a byte so the sum retains its carry: 200 and 100 average to 150.
          const unsigned left = i >= bpp ? current[i - bpp] : 0;
          current[i] = uint8_t(current[i] + ((left + prior[i]) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < n; ++i) {
          const uint8_t left = i >= bpp ? current[i - bpp] : 0;
          const uint8_t upperLeft = i >= bpp ? prior[i - bpp] : 0;
          current[i] = uint8_t(current[i] + Paeth(left, prior[i], upperLeft));
        }
        break;
      default:
        throw EPDFAbortException();
    }
    // Points into result, which is never resized, and must be the decoded row, not the encoded
    // one.
    prior = current;
  }
  return result;
}

// Sample `index` of `bits` bits in a packed row, most significant first.
inline uint32_t GetSample(const uint8_t* row, int64_t index, int32_t bits) {
  // Works for widths of 1, 2 and 4, where a sample never crosses a byte. Index 1 at 2 bits starts
  // at bit 2 and is shifted right by 4.
  const int64_t bit = index * bits;
  const uint8_t byte = row[size_t(bit >> 3)];
  const int shift = 8 - bits - int(bit & 7);
  return (byte >> shift) & ((1u << bits) - 1);
}
inline void SetSample(uint8_t* row, int64_t index, int32_t bits, uint32_t value) {
  const int64_t bit = index * bits;
  uint8_t& byte = row[size_t(bit >> 3)];
  const int shift = 8 - bits - int(bit & 7);
  // The mask keeps the neighbouring samples in the same byte unchanged.
  const uint8_t mask = uint8_t(((1u << bits) - 1) << shift);
  byte = uint8_t((byte & ~mask) | ((value << shift) & mask));
}

TPDFByteArray DecodeTIFF(TPDFByteArray data, const TPDFPredictorParameters& p) {
  const int64_t rowLength = PDFPredictorRowLength(p);
  if (data.empty() || rowLength <= 0) return data;
  const int32_t bpc = p.BitsPerComponent;
  const int64_t colors = p.Colors;
  const int64_t size = int64_t(data.size());
  for (int64_t start = 0; start < size; start += rowLength) {
    uint8_t* row = data.data() + size_t(start);
    const int64_t available = std::min(rowLength, size - start);
    if (bpc == 8) {
      // Starts at the second pixel, as the first is stored as it is; sums wrap modulo 256.
      for (int64_t i = colors; i < available; ++i) row[i] = uint8_t(row[i] + row[i - colors]);
    } else if (bpc == 16) {
      const int64_t step = colors * 2;
      // Samples are big-endian and the carry crosses bytes: 00FF on the left plus 0002 gives 0101.
      // An odd byte at the end of a short row is left alone.
      for (int64_t i = step; i + 1 < available; i += 2) {
        const unsigned left = (unsigned(row[i - step]) << 8) | row[i - step + 1];
        const unsigned value = ((unsigned(row[i]) << 8) | row[i + 1]) + left;
        row[i] = uint8_t(value >> 8);
        row[i + 1] = uint8_t(value);
      }
    } else {
      // Samples of 1, 2 or 4 bits: each sample adds the one of the same
      // component to its left, modulo 2 to the power of the sample width.
      const int64_t samples = available * 8 / bpc;
      // Leaves padding bits out: a row of 10 one-bit samples holds 16 bits, but only 10 are
      // processed.
      const int64_t total = std::min<int64_t>(samples, int64_t(p.Columns) * colors);
      const uint32_t mask = (1u << bpc) - 1;
      for (int64_t i = colors; i < total; ++i)
        SetSample(row, i, bpc, (GetSample(row, i, bpc) + GetSample(row, i - colors, bpc)) & mask);
    }
  }
  return data;
}

}  // namespace

TPDFByteArray PDFPredictorDecode(TPDFByteArray data, const TPDFPredictorParameters& parameters, int64_t maxOutput) {
  if (!PDFPredictorApplies(parameters.Predictor)) return data;
  PDFCheckPredictorParameters(parameters);
  if (parameters.Predictor == 2) return DecodeTIFF(std::move(data), parameters);
  return DecodePNG(data, parameters, maxOutput);
}

}  // namespace pdf

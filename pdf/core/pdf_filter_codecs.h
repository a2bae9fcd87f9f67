#pragma once
// The byte-level decoders behind the stream filters. Each works on bytes and a
// parameter record, independent of the object model, and is bounded by an
// output cap: producing more than `maxOutput` bytes raises EPDFAbortException,
// as does any fault that makes the whole result void. Parameters are checked
// before any buffer is allocated; sizes are computed in 64 bits.

#include <cstdint>
#include <span>
#include <vector>

#include "pdf/core/pdf_exceptions.h"

namespace pdf {

// A run of a fax image that does not fit its row.
class EPDFCCITTFaxDecodeException : public EPDFAbortException {};

using TPDFByteArray = std::vector<uint8_t>;
using TPDFByteSpan = std::span<const uint8_t>;

// Decoded data of a stream that is not an image, when nothing else is known.
inline constexpr int64_t PDFDefaultMaxDecodedSize = int64_t(512) * 1024 * 1024;

// --- Flate and LZW ------------------------------------------------------------

// Inflates zlib-format data. A missing or invalid two-byte header gives empty
// data; corrupt or truncated deflate data gives the bytes inflated before the
// fault; more than maxOutput bytes aborts. Whole buffers are decoded in one
// call (libdeflate) into room sized once from `expectedSize` (when known,
// else a guess or room reserved up to maxOutput); data that call refuses go
// through zlib's streaming inflate, which keeps the partial output.
TPDFByteArray PDFFlateDecode(TPDFByteSpan data, int64_t maxOutput = PDFDefaultMaxDecodedSize,
                         int64_t expectedSize = -1);
// Deflates into the zlib format at zlib's default level.
TPDFByteArray PDFFlateEncode(TPDFByteSpan data);

// LZW with codes of 9 to 12 bits, most significant bit first, 256 clear and
// 257 end of data. With early change the code width grows one code early.
// The table stops growing at 4096 entries; running out of input ends decoding
// with the output so far.
TPDFByteArray PDFLZWDecode(TPDFByteSpan data, bool earlyChange = true, int64_t maxOutput = PDFDefaultMaxDecodedSize);

// --- Predictors ---------------------------------------------------------------

struct TPDFPredictorParameters {
  int32_t Predictor = 1;  // 1 none, 2 TIFF, 10 to 15 PNG; others leave the data as it is
  int32_t Colors = 1;
  int32_t BitsPerComponent = 8;
  int32_t Columns = 1;
};

// True when the predictor changes the data at all (2, or 10 to 15).
bool PDFPredictorApplies(int32_t predictor);
// Aborts unless BitsPerComponent is 1, 2, 4, 8 or 16, Colors 1 to 32 and
// Columns at least 1 (only for a predictor that applies).
void PDFCheckPredictorParameters(const TPDFPredictorParameters& parameters);
// Bytes of one decoded row (64 bits).
int64_t PDFPredictorRowLength(const TPDFPredictorParameters& parameters);
// Undoes the predictor. PNG: a filter type byte per row (0 to 4, anything else
// aborts); a row cut short is zero-filled. TIFF: horizontal differencing per
// colour component, samples of less than 8 bits bit by bit.
TPDFByteArray PDFPredictorDecode(TPDFByteArray data, const TPDFPredictorParameters& parameters,
                             int64_t maxOutput = PDFDefaultMaxDecodedSize);

// --- ASCIIHex, ASCII85, RunLength ---------------------------------------------

// White space skipped, ">" ends (a pending digit gets a low half of 0), any
// other byte ends decoding silently with what was decoded.
TPDFByteArray PDFASCIIHexDecode(TPDFByteSpan data);
// "z" between groups, "~>" at the end ("~" followed by anything but ">" and
// white space aborts), groups clamped to 32 bits, a final partial group of n
// characters gives n - 1 bytes but at least one.
TPDFByteArray PDFASCII85Decode(TPDFByteSpan data);
// 0-127 copy, 129-255 repeat, 128 ends; a cut run gives what was decoded.
TPDFByteArray PDFRunLengthDecode(TPDFByteSpan data, int64_t maxOutput = PDFDefaultMaxDecodedSize);

// --- CCITT fax ----------------------------------------------------------------

struct TPDFCCITTFaxParameters {
  int32_t K = 0;  // < 0 two-dimensional, 0 one-dimensional, > 0 mixed
  bool EndOfLine = false;
  bool EncodedByteAlign = false;
  int32_t Columns = 1728;
  int32_t Rows = 0;  // 0: as many as the data holds
  bool EndOfBlock = true;
  bool BlackIs1 = false;
  int32_t DamagedRowsBeforeError = 0;
};

// Largest accepted "Columns" of a fax image.
inline constexpr int32_t PDFMaxCCITTColumns = 1 << 20;

// Decodes Group 3 (one-dimensional or mixed) and Group 4 data into rows of
// ceil(Columns / 8) bytes, 1 for white and 0 for black unless BlackIs1. When a
// run does not fit its row, decoding is tried once more with the opposite byte
// alignment. Decoding stops at the end of the data after the current row, at
// Rows rows, or at the end-of-block codes. Columns below 1 or above
// PDFMaxCCITTColumns, or Rows that exceed the cap, abort before allocating.
TPDFByteArray PDFCCITTFaxDecode(TPDFByteSpan data, const TPDFCCITTFaxParameters& parameters,
                            int64_t maxOutput = PDFDefaultMaxDecodedSize);

}  // namespace pdf

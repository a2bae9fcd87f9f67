/*
 * Turns JPEG bytes into rows with the size and component count the caller asks for, by way of
 * libjpeg. A row source opens the stream in its constructor, trying once more with a patched frame
 * height, and then delivers rows from the top down, through a small band buffer or straight into
 * the caller's memory. libjpeg's errors arrive as long jumps, so the calls that decode sit in
 * small methods that set their own jump target. A failed open raises EInvalidGraphic, while an
 * error later on leaves the remaining rows blank. A separate marker walk reads the size and colour
 * facts without libjpeg.
 */
#include "pdf/image/dct_decoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "pdf/core/pdf_limits.h"
#include "pdf/image/image_codecs.h"
#include "pdf/image/image_work_thread.h"

namespace pdf {

// A missing Adobe segment leaves the transform at -1, so three components without one give 0 and
// just an explicit transform of 0 gives 2.
int32_t TPDFJPEGHeader::Kind() const {
  if (Components == 3) return AdobeTransform != 0 ? 0 : 2;
  if (Components == 4) return (!HasAdobe || AdobeTransform == 0 || AdobeTransform == 2) ? 3 : 0;
  return 0;
}

// Walks the segments by their length fields. Whatever was found before the data ends or stops
// making sense is returned, so callers must check for a zero width, height or component count.
TPDFJPEGHeader TPDFDCTDecoder::ReadHeader(const std::vector<uint8_t>& data) {
  TPDFJPEGHeader header;
  const size_t size = data.size();
  size_t at = 0;
  while (at < size && data[at] != 0xFF) ++at;  // leading white space
  if (at + 1 >= size || data[at + 1] != 0xD8) return header;
  at += 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) break;
    const uint8_t marker = data[at + 1];
    // Several 0xFF bytes may precede a marker; moving on by one keeps the last of them as the
    // marker's start.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    at += 2;
    // Start of image, 0x01 and the restart markers stand alone, with no length field to skip.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA) break;
    // The length counts its own two bytes, so a value below 2 is invalid and adding it to the
    // position lands on the next marker.
    const size_t length = size_t(data[at]) << 8 | data[at + 1];
    if (length < 2) break;
    const size_t body = at + 2;
    // 0xC4, 0xC8 and 0xCC lie in the same range but are not frame headers (0xC4 holds Huffman
    // tables).
    const bool frame = (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
                       (marker >= 0xC9 && marker <= 0xCB) || (marker >= 0xCD && marker <= 0xCF);
    if (frame && body + 6 <= size) {
      // The body starts with the sample precision, then height and width in two bytes each, then
      // the component count. Height bytes 0x01 0x2C give 300.
      header.Height = int32_t(data[body + 1]) << 8 | data[body + 2];
      header.Width = int32_t(data[body + 3]) << 8 | data[body + 4];
      header.Components = data[body + 5];
      header.Progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
    } else if (marker == 0xEE && length > 11 && body + 11 < size &&
               std::memcmp(data.data() + body, "Adobe", 5) == 0) {
      header.HasAdobe = true;
      // The transform follows the five letters of the name and three two-byte fields: 5 + 6 =
      // offset 11.
      header.AdobeTransform = data[body + 11];
    }
    // The walk goes on after a frame header, so an Adobe segment behind it is still seen; the
    // start of the scan data ends it.
    at += length;
  }
  return header;
}

namespace {

// Copies the data with a new height in the first frame header it meets. An empty result means that
// no complete frame header was reached.
std::vector<uint8_t> FrameHeightUpdated(std::span<const uint8_t> data, int32_t height) {
  // Every step moves on by at least two bytes and the walk ends with the
  // data, so cut or padded streams cannot hold it.
  size_t at = 0;
  const size_t size = data.size();
  while (at < size) {
    if (data[at++] != 0xFF) throw EPDFException(QStringLiteral("The document format is not recognized as valid PDF."));
    // Fill bytes before the marker.
    while (at < size && data[at] == 0xFF) ++at;
    if (at >= size) break;
    const uint8_t marker = data[at++];
    const bool frame = (marker >= 0xC0 && marker <= 0xC3) || (marker >= 0xC5 && marker <= 0xC7) ||
                       (marker >= 0xC9 && marker <= 0xCB);
    if (frame) {
      if (at + 4 < size) {
        std::vector<uint8_t> copy(data.begin(), data.end());
        // Here the position is at the length field: two bytes of length and one of precision come
        // before the height. A height of 300 is written as 0x01, 0x2C.
        copy[at + 3] = uint8_t(height >> 8);
        copy[at + 4] = uint8_t(height);
        return copy;
      }
      return {};
    }
    if (marker == 0xD8 || marker == 0xD9) continue;
    if (at + 2 > size) break;
    const size_t length = size_t(data[at]) << 8 | data[at + 1];
    if (length < 2) break;
    at += length;
  }
  return {};
}

}  // namespace

std::vector<uint8_t> TPDFDCTDecoder::UpdateFrameHeight(const std::vector<uint8_t>& data, int32_t height) {
  return FrameHeightUpdated(data, height);
}

// Tries the strongest reduction first and rounds up as libjpeg does. For 1000 x 800 and a target
// of 300 x 200, 8 gives a width of 125 and 4 gives 250, both too narrow; 2 gives 500 x 400 and is
// chosen. A target without a size means full size.
int32_t TPDFDCTDecoder::ChooseScale(int32_t width, int32_t height, int32_t targetWidth, int32_t targetHeight) {
  if (targetWidth <= 0 || targetHeight <= 0) return 1;
  for (int32_t d : {8, 4, 2})
    if ((width + d - 1) / d >= targetWidth && (height + d - 1) / d >= targetHeight) return d;
  return 1;
}

// --- The row source ----------------------------------------------------------

namespace {

struct TJPEGError {
  // Must stay the first member: ErrorExit gets a pointer to the manager and casts it to the whole
  // struct.
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

// Replaces libjpeg's default handler, which would end the process. The jump is valid just while
// the function that last called setjmp on this buffer is still running. It runs no destructors, so
// the functions it leaves must not hold locals that need one.
[[noreturn]] void ErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<TJPEGError*>(info->err);
  std::longjmp(error->Jump, 1);
}

// Keeps libjpeg's messages off the standard error stream.
void OutputMessage(j_common_ptr) {}

struct TJPEGProgress {
  // First member for the same reason as in TJPEGError: Progress casts the pointer back.
  jpeg_progress_mgr Manager;
  int32_t MaxScans;
};

// libjpeg calls this while it works. A small progressive file can hold a great many scans, each a
// pass over the whole frame, so going beyond MaxScans ends the decoding like any other libjpeg
// error.
void Progress(j_common_ptr info) {
  auto* progress = reinterpret_cast<TJPEGProgress*>(info->progress);
  if (info->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > progress->MaxScans) ErrorExit(info);
  }
}

}  // namespace

class TPDFJPEGScanlineSource : public IPDFImageScanlineSource, public IPDFImageRowWriter {
 public:
  // Bytes of its own, or a range kept alive by `owner` (no copy; a null
  // owner: the caller keeps the range).
  TPDFJPEGScanlineSource(std::vector<uint8_t> data, int32_t width, int32_t height, int32_t componentCount,
                         int32_t scale, const TDoubleRanges& colorKey);
  TPDFJPEGScanlineSource(TPDFSharedBytes owner, std::span<const uint8_t> bytes, int32_t width, int32_t height,
                         int32_t componentCount, int32_t scale, const TDoubleRanges& colorKey);
  ~TPDFJPEGScanlineSource() override { Close(); }
  // Not copyable: FInfo points to the error and progress members of this very object, and FBytes
  // may point into FData.
  TPDFJPEGScanlineSource(const TPDFJPEGScanlineSource&) = delete;
  TPDFJPEGScanlineSource& operator=(const TPDFJPEGScanlineSource&) = delete;

  // A colour key adds one component, the mask value, after the colour ones.
  int32_t GetComponentCount() override { return FComponentCount + (FKeyDecoder ? 1 : 0); }
  bool HasAlpha() override { return FKeyDecoder != nullptr; }
  // The result is not resized here: it must already hold the width times GetComponentCount()
  // bytes.
  void GetNextScanline(TPDFScanline& result) override { NextRow(result.data()); }
  void WriteNextScanlines(uint8_t* first, size_t stride, int32_t count) override;
  TSize Size() const { return {FWidth, FHeight}; }

 private:
  void Start(int32_t scale, const TDoubleRanges& colorKey);
  bool Open(int32_t scale);
  bool SafeReadHeader();
  bool SafeStart();
  int32_t SafeReadRows(JSAMPROW* rows, int32_t count);
  int32_t ReadRows(uint8_t* first, size_t stride, int32_t count);
  void Close();
  // libjpeg's rows are the delivered ones: same width and components, no
  // colour key.
  bool IsDirect() const;
  // The fill for rows and pixels the JPEG does not supply: no ink for four components, full value
  // (white in grey and RGB) otherwise.
  uint8_t Pad() const { return FComponentCount == 4 ? 0 : 255; }
  void NextRow(uint8_t* out);
  void ConvertRow(const uint8_t* in, uint8_t* out);

  // The JPEG bytes libjpeg reads: FData's, or a range of FOwner's buffer.
  TPDFSharedBytes FOwner;
  std::vector<uint8_t> FData;
  // Must stay declared after FData: members are initialised in declaration order, and the first
  // constructor makes this span from the vector.
  std::span<const uint8_t> FBytes;
  jpeg_decompress_struct FInfo{};
  TJPEGError FError{};
  TJPEGProgress FProgress{};
  bool FCreated = false;
  bool FFailed = false;
  int32_t FWidth = 0, FHeight = 0;  // rows delivered
  // The size the caller states. It is also the delivered size, unless a reduced decode takes
  // place.
  int32_t FDictionaryWidth, FDictionaryHeight;
  int32_t FComponentCount;
  int32_t FOutComponents = 0;  // of libjpeg's rows
  bool FOutCMYK = false;
  // Whether the rows from libjpeg hold inverted inks; ReadRows then turns them round.
  bool FInvert = false;
  // Runs ahead of FRow while a band holds undelivered rows, and falls behind once blank rows are
  // delivered.
  int32_t FRowsRead = 0;  // of libjpeg
  int32_t FRow = 0;       // delivered
  int32_t FReadNow = 0;   // rows of the call under way (kept across a jump)
  // A band of libjpeg's rows for row-by-row reading.
  std::vector<uint8_t> FBand;
  size_t FBandStride = 0;
  // Rows FBandNext to FBandRows - 1 of the band are still to be delivered; the band is used up
  // when the two are equal.
  int32_t FBandCapacity = 0, FBandRows = 0, FBandNext = 0;
  std::vector<JSAMPROW> FRowPointers;
  TPDFScanline FColorRow, FKeyRow;
  std::shared_ptr<TPDFByteAlignedImageScanlineDecoder> FKeyDecoder;
};

// Rows of a band: each libjpeg call gives at most one row of its MCU blocks
// (8 or 16 rows at full size), so a band of this many takes a few calls
// under one jump target.
constexpr int32_t kJPEGBandRows = 16;

TPDFJPEGScanlineSource::TPDFJPEGScanlineSource(std::vector<uint8_t> data, int32_t width, int32_t height,
                                               int32_t componentCount, int32_t scale, const TDoubleRanges& colorKey)
    : FData(std::move(data)),
      FBytes(FData),
      FDictionaryWidth(width),
      FDictionaryHeight(height),
      FComponentCount(std::clamp(componentCount, 1, 32)) {
  Start(scale, colorKey);
}

TPDFJPEGScanlineSource::TPDFJPEGScanlineSource(TPDFSharedBytes owner, std::span<const uint8_t> bytes, int32_t width,
                                               int32_t height, int32_t componentCount, int32_t scale,
                                               const TDoubleRanges& colorKey)
    : FOwner(std::move(owner)),
      FBytes(bytes),
      FDictionaryWidth(width),
      FDictionaryHeight(height),
      FComponentCount(std::clamp(componentCount, 1, 32)) {
  Start(scale, colorKey);
}

// Opens the stream and sets up the row buffers. A frame header with height 0, for example, fails
// the first Open and can pass the second, when the dictionary's height stands in it.
void TPDFJPEGScanlineSource::Start(int32_t scale, const TDoubleRanges& colorKey) {
  if (FDictionaryWidth <= 0 || FDictionaryHeight <= 0) throw EInvalidGraphic();
  // Leading white space before the start-of-image marker.
  FBytes = FBytes.subspan(size_t(std::find(FBytes.begin(), FBytes.end(), uint8_t(0xFF)) - FBytes.begin()));
  if (!Open(scale)) {
    // Once more with the dictionary's height in the frame header (in bytes
    // of the source's own).
    Close();
    std::vector<uint8_t> patched;
    try {
      patched = FrameHeightUpdated(FBytes, FDictionaryHeight);
    } catch (const EPDFException&) {
      throw EInvalidGraphic();
    }
    if (patched.empty()) throw EInvalidGraphic();
    // The patched copy is complete by now, so the old bytes can go. FBytes has to be set again, as
    // it still refers to them.
    FData = std::move(patched);
    FBytes = FData;
    FOwner.reset();
    if (!Open(scale)) {
      // The destructor does not run when a constructor throws, so libjpeg's memory must be
      // released here.
      Close();
      throw EInvalidGraphic();
    }
  }
  // Has to follow Open, which sets FWidth.
  if (!colorKey.empty()) FKeyDecoder = std::make_shared<TPDFByteAlignedImageScanlineDecoder>(FWidth, FComponentCount, colorKey);
  FColorRow.resize(size_t(FWidth) * size_t(FComponentCount));
}

bool TPDFJPEGScanlineSource::SafeReadHeader() {
  if (setjmp(FError.Jump)) return false;
  // libjpeg does not copy this memory but reads from it during the whole decoding, so FBytes must
  // stay valid until Close.
  jpeg_mem_src(&FInfo, FBytes.data(), static_cast<unsigned long>(FBytes.size()));
  return jpeg_read_header(&FInfo, TRUE) == JPEG_HEADER_OK;
}

bool TPDFJPEGScanlineSource::SafeStart() {
  if (setjmp(FError.Jump)) return false;
  // For a file of several scans libjpeg reads all of them in this call, so the scan limit mostly
  // takes effect here.
  return jpeg_start_decompress(&FInfo) != 0;
}

int32_t TPDFJPEGScanlineSource::SafeReadRows(JSAMPROW* rows, int32_t count) {
  // One jump target for all the calls; the count so far lives in a member,
  // so it is still right after a jump.
  FReadNow = 0;
  if (setjmp(FError.Jump)) {
    FFailed = true;
  } else {
    while (FReadNow < count) {
      const JDIMENSION read = jpeg_read_scanlines(&FInfo, rows + FReadNow, JDIMENSION(count - FReadNow));
      // Without this exit a call that yields no row would repeat for ever.
      if (read == 0) {
        FFailed = true;
        break;
      }
      FReadNow += int32_t(read);
    }
  }
  // Rows finished before an error still count and are delivered; FFailed keeps libjpeg from being
  // called for more.
  FRowsRead += FReadNow;
  return FReadNow;
}

// Reads up to `count` rows into memory laid out with `stride` and returns how many came; fewer
// than asked is normal at the end or after an error.
int32_t TPDFJPEGScanlineSource::ReadRows(uint8_t* first, size_t stride, int32_t count) {
  if (FFailed) return 0;
  // Asking beyond the last row would yield none and be taken for a failure. With 100 rows, 96 of
  // them read, a band of 16 becomes 4.
  count = std::min(count, int32_t(FInfo.output_height) - FRowsRead);
  if (count <= 0) return 0;
  FRowPointers.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) FRowPointers[size_t(i)] = first + size_t(i) * stride;
  const int32_t read = SafeReadRows(FRowPointers.data(), count);
  // Done in place on the rows just read, so band rows and rows written straight to the caller get
  // the same treatment: 255 becomes 0.
  if (FInvert) {
    const size_t bytes = size_t(FInfo.output_width) * size_t(FOutComponents);
    for (int32_t i = 0; i < read; ++i)
      for (uint8_t *b = first + size_t(i) * stride, *end = b + bytes; b < end; ++b) *b = uint8_t(255 - *b);
  }
  return read;
}

// Prepares libjpeg up to the point where rows can be read. After false the caller must call Close,
// since the decoder may already exist.
bool TPDFJPEGScanlineSource::Open(int32_t scale) {
  PDFNoteImageWork();
  const TPDFLimits& limits = TPDFLimits::Default();
  if (FBytes.empty()) return false;
  // The error manager must be in place before the decoder is created, because creation can already
  // fail. jpeg_std_error fills in every handler, so the two replacements come after it.
  FInfo.err = jpeg_std_error(&FError.Manager);
  FError.Manager.error_exit = ErrorExit;
  FError.Manager.output_message = OutputMessage;
  // This target serves the creation alone. SafeReadHeader sets the same buffer again and returns,
  // so a libjpeg call added further down needs a setjmp of its own.
  if (setjmp(FError.Jump)) return false;
  jpeg_create_decompress(&FInfo);
  FCreated = true;
  // A long has 32 bits on some platforms, hence the cap before the cast.
  FInfo.mem->max_memory_to_use = long(std::min<int64_t>(limits.MaxJPEGDecoderMemory, 0x7FFFFFFF));
  // Creation clears the struct apart from the error manager and client data, so the memory limit
  // and the progress monitor are set after it.
  FProgress.Manager.progress_monitor = Progress;
  FProgress.MaxScans = limits.MaxJPEGScans;
  FInfo.progress = &FProgress.Manager;
  if (!SafeReadHeader()) return false;
  // Pixel bounds before libjpeg allocates anything for the frame.
  const int64_t frame = int64_t(FInfo.image_width) * FInfo.image_height;
  const int64_t dictionary = int64_t(FDictionaryWidth) * FDictionaryHeight;
  // The frame may be larger than the dictionary says, but within a factor: for 100 x 50 the bound
  // is 5000 pixels times MaxJPEGFrameOversize.
  if (frame <= 0 || frame > limits.MaxImagePixels || frame > dictionary * limits.MaxJPEGFrameOversize ||
      int64_t(FInfo.image_width) > limits.MaxImageSide || int64_t(FInfo.image_height) > limits.MaxImageSide ||
      frame * FInfo.num_components > limits.MaxDecodedImageSize)
    return false;
  const J_COLOR_SPACE in = FInfo.jpeg_color_space;
  const bool cmyk = in == JCS_CMYK || in == JCS_YCCK;
  // The output space must be set between reading the header and starting. libjpeg cannot turn CMYK
  // into grey or RGB, so such data stays CMYK and ConvertRow does the rest.
  if (FComponentCount == 1 && !cmyk) {
    FInfo.out_color_space = JCS_GRAYSCALE;
  } else if (cmyk) {
    FInfo.out_color_space = JCS_CMYK;
  } else if (FInfo.num_components == 3 || FInfo.num_components == 1) {
    FInfo.out_color_space = JCS_RGB;
  }
  FOutCMYK = cmyk;
  // The same condition as kind 3 in TPDFJPEGHeader, taken from libjpeg's own fields.
  FInvert = cmyk && (!FInfo.saw_Adobe_marker || FInfo.Adobe_transform == 0 || FInfo.Adobe_transform == 2);
  const bool sameSize = int32_t(FInfo.image_width) == FDictionaryWidth &&
                        int32_t(FInfo.image_height) == FDictionaryHeight;
  // A reduction is applied when frame and dictionary agree on the size; otherwise the scale is
  // ignored and the decode is at full size.
  if (scale > 1 && sameSize) {
    FInfo.scale_num = 1;
    FInfo.scale_denom = unsigned(scale);
  }
  FInfo.dct_method = JDCT_ISLOW;
  if (!SafeStart()) return false;
  FOutComponents = FInfo.output_components;
  if (FOutComponents <= 0) return false;
  FBandStride = size_t(FInfo.output_width) * size_t(FOutComponents);
  FBandCapacity = std::min<int32_t>(kJPEGBandRows, int32_t(FInfo.output_height));
  // With scale 4 a matching 1000 x 600 image delivers 250 x 150. In all other cases the
  // dictionary's size is delivered, and NextRow crops or pads the frame's rows to it.
  if (scale > 1 && sameSize) {
    FWidth = int32_t(FInfo.output_width);
    FHeight = int32_t(FInfo.output_height);
  } else {
    FWidth = FDictionaryWidth;
    FHeight = FDictionaryHeight;
  }
  return true;
}

// May be called repeatedly. Clearing the struct lets Open start afresh for the second attempt.
void TPDFJPEGScanlineSource::Close() {
  if (FCreated) {
    jpeg_destroy_decompress(&FInfo);
    FCreated = false;
  }
  FInfo = jpeg_decompress_struct{};
}

bool TPDFJPEGScanlineSource::IsDirect() const {
  return !FKeyDecoder && FOutComponents == FComponentCount && int32_t(FInfo.output_width) == FWidth;
}

// Converts the pixels that both sides have. When the frame is narrower, the rest of `out` is left
// untouched, so the caller fills it beforehand.
void TPDFJPEGScanlineSource::ConvertRow(const uint8_t* in, uint8_t* out) {
  const int32_t m = FOutComponents, n = FComponentCount;
  const int32_t available = std::min<int32_t>(FWidth, int32_t(FInfo.output_width));
  if (m == n) {
    std::memcpy(out, in, size_t(available) * size_t(n));
    return;
  }
  for (int32_t x = 0; x < available; ++x, in += m, out += n) {
    if (FOutCMYK && (n == 3 || n == 1)) {
      uint8_t c[3];
      TPDFCMYKToRGBImageScanlineSource::ConvertCMYKToRGB(in[0], in[1], in[2], in[3], c);
      // The grey weights add up to 256, so the shift by 8 keeps white at 255.
      if (n == 3)
        std::memcpy(out, c, 3);
      else
        out[0] = uint8_t((c[0] * 77 + c[1] * 151 + c[2] * 28) >> 8);
    } else if (m == 3 && n == 4) {
      // RGB becomes ink by complement, without black: red (255, 0, 0) gives (0, 255, 255, 0).
      out[0] = uint8_t(255 - in[0]);
      out[1] = uint8_t(255 - in[1]);
      out[2] = uint8_t(255 - in[2]);
      out[3] = 0;
    } else {
      // Surplus components are dropped and missing ones repeat the last: two components spread
      // over four give 0, 1, 1, 1.
      for (int32_t c = 0; c < n; ++c) out[c] = in[std::min(c, m - 1)];
    }
  }
}

// Delivers one row, refilling the band when it is used up. A row without source data, below a
// short frame or after an error, comes out blank.
void TPDFJPEGScanlineSource::NextRow(uint8_t* out) {
  if (FBandNext >= FBandRows && FRow < FHeight) {
    // The next band; rows after a decoding error stay blank.
    if (FBand.empty()) FBand.resize(FBandStride * size_t(FBandCapacity));
    FBandRows = ReadRows(FBand.data(), FBandStride, FBandCapacity);
    FBandNext = 0;
  }
  const uint8_t* in = nullptr;
  if (FBandNext < FBandRows && FRow < FHeight) in = FBand.data() + size_t(FBandNext++) * FBandStride;
  // Blank rows count too, so the position stays right whatever libjpeg supplied.
  ++FRow;
  uint8_t* colour = FKeyDecoder ? FColorRow.data() : out;
  if (in && IsDirect()) {
    // The size of FColorRow is the byte count of a row even when the row goes straight to `out`.
    std::memcpy(colour, in, FColorRow.size());
  } else {
    // The fill comes first, so pixels to the right of a narrow frame keep it.
    std::memset(colour, Pad(), FColorRow.size());
    if (in) ConvertRow(in, colour);
  }
  if (FKeyDecoder) {
    // One more byte per pixel than the colour row: 100 RGB pixels take 400 bytes.
    FKeyRow.resize(size_t(FWidth) * size_t(FComponentCount + 1));
    FKeyDecoder->DecodeScanline(FKeyRow, FColorRow, 0);
    std::memcpy(out, FKeyRow.data(), FKeyRow.size());
  }
}

// Gives the same rows as repeated NextRow calls, so both ways of reading can be mixed on one
// source.
void TPDFJPEGScanlineSource::WriteNextScanlines(uint8_t* first, size_t stride, int32_t count) {
  int32_t y = 0;
  // What a band read before holds goes first.
  for (; y < count && FBandNext < FBandRows; ++y) NextRow(first + size_t(y) * stride);
  // The band is empty at this point, so libjpeg's next row is also the next one to deliver and the
  // buffer can be bypassed.
  if (IsDirect() && y < count) {
    // libjpeg writes into the caller's rows; rows it cannot give stay blank.
    const int32_t wanted = std::min(count - y, FHeight - FRow);
    const int32_t read = wanted > 0 ? ReadRows(first + size_t(y) * stride, stride, wanted) : 0;
    // NextRow was not involved, so the delivered count is brought up to date here.
    FRow += read;
    y += read;
  }
  // Takes all rows when a conversion is needed, and otherwise those libjpeg could not give.
  for (; y < count; ++y) NextRow(first + size_t(y) * stride);
}

TPDFScanlineSourceRef TPDFDCTDecoder::CreateScanlineSource(std::vector<uint8_t> imageData, IPDFDocumentImage& image,
                                                           int32_t componentCount, int32_t scaleDenominator) {
  return CreateScanlineSource(std::move(imageData), image.GetWidth(), image.GetHeight(), componentCount,
                              scaleDenominator, image.GetColorKeyMask());
}

TPDFScanlineSourceRef TPDFDCTDecoder::CreateScanlineSource(std::vector<uint8_t> imageData, int32_t width,
                                                           int32_t height, int32_t componentCount,
                                                           int32_t scaleDenominator, const TDoubleRanges& colorKey) {
  return std::make_shared<TPDFJPEGScanlineSource>(std::move(imageData), width, height, componentCount,
                                                  scaleDenominator, colorKey);
}

TPDFScanlineSourceRef TPDFDCTDecoder::CreateScanlineSource(TPDFSharedBytes owner, std::span<const uint8_t> imageData,
                                                           IPDFDocumentImage& image, int32_t componentCount,
                                                           int32_t scaleDenominator) {
  return CreateScanlineSource(std::move(owner), imageData, image.GetWidth(), image.GetHeight(), componentCount,
                              scaleDenominator, image.GetColorKeyMask());
}

TPDFScanlineSourceRef TPDFDCTDecoder::CreateScanlineSource(TPDFSharedBytes owner, std::span<const uint8_t> imageData,
                                                           int32_t width, int32_t height, int32_t componentCount,
                                                           int32_t scaleDenominator, const TDoubleRanges& colorKey) {
  return std::make_shared<TPDFJPEGScanlineSource>(std::move(owner), imageData, width, height, componentCount,
                                                  scaleDenominator, colorKey);
}

// A null reference or a source of another type gives an empty size.
TSize PDFDCTSourceSize(const TPDFScanlineSourceRef& source) {
  if (auto* jpeg = dynamic_cast<TPDFJPEGScanlineSource*>(source.get())) return jpeg->Size();
  return {};
}

bool TPDFDCTDecoder::DecodeAll(const std::vector<uint8_t>& data, int64_t maxOutput, std::vector<uint8_t>& decoded) {
  PDFNoteImageWork();
  const TPDFJPEGHeader header = ReadHeader(data);
  // A header height of 0 ends here: there is no dictionary to take the height from.
  if (header.Width <= 0 || header.Height <= 0 || header.Components <= 0) return false;
  const int64_t size = int64_t(header.Width) * header.Height * header.Components;
  // 1000 x 800 with three components needs 2,400,000 bytes. A maxOutput of 0 or less sets no bound
  // of its own.
  if (size > TPDFLimits::Default().MaxDecodedImageSize || (maxOutput > 0 && size > maxOutput)) return false;
  try {
    // The null owner is enough because `data` outlives the source, which is gone when this block
    // ends.
    TPDFScanlineSourceRef source =
        CreateScanlineSource(nullptr, data, header.Width, header.Height, header.Components == 1 ? 1 : header.Components);
    const size_t row = size_t(header.Width) * size_t(source->GetComponentCount());
    decoded.resize(row * size_t(header.Height));
    // An error in the middle of the data still ends in true, with blank rows from there on.
    dynamic_cast<IPDFImageRowWriter&>(*source).WriteNextScanlines(decoded.data(), row, header.Height);
    return true;
  } catch (const EPDFException&) {
    decoded.clear();
    return false;
  }
}

void PDFRegisterDCTCodec() {
  PDFRegisterImageCodec("DCTDecode", [](const TPDFImageDecodeRequest& request, const TPDFByteArray& data,
                                        TPDFByteArray& decoded) {
    return TPDFDCTDecoder::DecodeAll(data, request.MaxOutputSize, decoded);
  });
}

}  // namespace pdf

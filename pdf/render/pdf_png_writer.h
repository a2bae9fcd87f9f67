#pragma once
// A fast writer of 8-bit RGB PNG files for rendered pages: each row with the
// "Sub" filter, deflated at a low zlib level, in IDAT chunks of at most
// 256 KiB. The pixels are the caller's, row by row; the file is written
// through a temporary file and replaces the target only when complete.

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace pdf {

// Fills `rgb` (width × 3 bytes) with row `y` as red, green, blue.
using TPDFPNGRowReader = std::function<void(int32_t y, uint8_t* rgb)>;

// False for a size that is not positive or when the file cannot be written.
bool PDFWriteRGBPNG(const QString& fileName, int32_t width, int32_t height, const TPDFPNGRowReader& readRow);
// The same into memory (the whole file's bytes); false for a bad size.
bool PDFEncodeRGBPNG(std::string& out, int32_t width, int32_t height, const TPDFPNGRowReader& readRow);

}  // namespace pdf

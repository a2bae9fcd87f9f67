/*
 * Supplies the JPEG 2000 tests with input and reads their results back. MakeImage yields a
 * reproducible picture whose samples a test can later compare with, and Encode turns it into a
 * file that an external encoder accepts. ReadPGMs goes the other way and splits decoder output
 * into planes. Box, U16 and U32 build big-endian pieces that MakeJP2 nests around a code stream.
 * No state is kept between calls, so equal arguments give equal bytes.
 */
#pragma once
// Helpers of the JPEG 2000 tests: test images as PNM/PAM/PGX files, PGM
// streams read back, JP2 boxes written around a code stream.

#include <cstdint>
#include <string>
#include <vector>

namespace jpxtest {

struct TImage {
  // Bits stays within 1 to 16, since PutSample writes two bytes at most.
  int32_t Width = 0, Height = 0, Components = 1, Bits = 8;
  bool Signed = false;
  std::vector<int32_t> Samples;  // interleaved, raw values (signed values as they are)
};

// A deterministic picture: gradients, edges and some noise, per component.
inline TImage MakeImage(int32_t w, int32_t h, int32_t components, int32_t bits, bool isSigned, uint32_t seed = 7) {
  TImage image{w, h, components, bits, isSigned, {}};
  const int32_t top = (1 << bits) - 1;
  uint32_t state = seed * 2654435761u + 1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int32_t c = 0; c < components; ++c) {
        state = state * 1103515245u + 12345u;
        // The quotient may pass `top`, hence the clamp below. At 100 by 80 with 8 bits, x = 99, y
        // = 0, c = 2 gives 1485 * 255 / 826 = 458, which becomes 255.
        int64_t v = (int64_t(x) * (c + 1) * 5 + int64_t(y) * 3 + ((x / 8 + y / 8) % 2) * top / 3) * top /
                    (int64_t(w) * 5 + h * 3 + top / 3 + 1);
        // About one sample in eleven is replaced by noise. The low bits of this generator repeat
        // quickly, so the test and the value take higher ones.
        if ((state >> 16) % 11 == 0) v = (state >> 8) % uint32_t(top + 1);
        v = std::min<int64_t>(top, std::max<int64_t>(0, v));
        // Moves the range around zero: 0 to 255 becomes -128 to 127 at 8 bits.
        if (isSigned) v -= int64_t(1) << (bits - 1);
        image.Samples.push_back(int32_t(v));
      }
  return image;
}

inline void PutSample(std::string& out, int32_t v, int32_t bits) {
  // The high byte goes first, as PNM and big-endian PGX demand. A negative value keeps its two's
  // complement bits, so -1 at 12 bits is FF FF.
  if (bits > 8) out.push_back(char((v >> 8) & 0xFF));
  out.push_back(char(v & 0xFF));
}

// PGM/PPM for 1 and 3 components, PAM for 2 and 4, PGX for signed samples.
inline std::string Encode(const TImage& image, std::string& extension) {
  std::string out;
  const int32_t top = (1 << image.Bits) - 1;
  if (image.Signed) {
    extension = "pgx";
    // This header has no field for a component count, so a signed image must have one component.
    out = "PG ML - " + std::to_string(image.Bits) + " " + std::to_string(image.Width) + " " +
          std::to_string(image.Height) + "\n";
    for (int32_t v : image.Samples) PutSample(out, v, image.Bits);
    return out;
  }
  if (image.Components == 1 || image.Components == 3) {
    extension = image.Components == 1 ? "pgm" : "ppm";
    out = std::string(image.Components == 1 ? "P5" : "P6") + "\n" + std::to_string(image.Width) + " " +
          std::to_string(image.Height) + "\n" + std::to_string(top) + "\n";
  } else {
    extension = "pam";
    out = "P7\nWIDTH " + std::to_string(image.Width) + "\nHEIGHT " + std::to_string(image.Height) + "\nDEPTH " +
          std::to_string(image.Components) + "\nMAXVAL " + std::to_string(top) + "\nTUPLTYPE " +
          (image.Components == 2 ? "GRAYSCALE_ALPHA" : "RGB_ALPHA") + "\nENDHDR\n";
  }
  for (int32_t v : image.Samples) PutSample(out, v, image.Bits);
  return out;
}

struct TPlane {
  int32_t Width = 0, Height = 0, MaxValue = 0;
  std::vector<int32_t> Samples;
};

// Binary PGM images back to back (comments allowed in the header).
inline bool ReadPGMs(const std::string& data, std::vector<TPlane>& planes) {
  size_t i = 0;
  auto skipSpace = [&] {
    for (;;) {
      while (i < data.size() && std::isspace(uint8_t(data[i]))) ++i;
      if (i < data.size() && data[i] == '#') {
        while (i < data.size() && data[i] != '\n') ++i;
        continue;
      }
      return;
    }
  };
  auto number = [&](int32_t& v) {
    skipSpace();
    if (i >= data.size() || !std::isdigit(uint8_t(data[i]))) return false;
    v = 0;
    while (i < data.size() && std::isdigit(uint8_t(data[i]))) v = v * 10 + (data[i++] - '0');
    return true;
  };
  while (i < data.size()) {
    // The next image must start right after the last sample of the previous one. Empty data is a
    // success with no planes, and planes read before a failure stay in the result.
    if (data.compare(i, 2, "P5") != 0) return false;
    i += 2;
    TPlane p;
    if (!number(p.Width) || !number(p.Height) || !number(p.MaxValue)) return false;
    // Exactly one whitespace byte ends the header. Skipping more would swallow first samples that
    // happen to equal a space or a line feed.
    ++i;
    const size_t bytes = p.MaxValue > 255 ? 2 : 1;
    const size_t n = size_t(p.Width) * size_t(p.Height);
    if (data.size() - i < n * bytes) return false;
    for (size_t k = 0; k < n; ++k, i += bytes)
      p.Samples.push_back(bytes == 2 ? (uint8_t(data[i]) << 8) | uint8_t(data[i + 1]) : uint8_t(data[i]));
    planes.push_back(std::move(p));
  }
  return true;
}

inline std::string Box(const char* type, const std::string& content) {
  std::string out;
  // The length counts its own four bytes and the type as well, so an empty box has length 8.
  const uint32_t length = uint32_t(content.size() + 8);
  for (int32_t s = 24; s >= 0; s -= 8) out.push_back(char((length >> s) & 0xFF));
  out.append(type, 4);
  return out + content;
}

// Bits above the lower sixteen are dropped, which U32 avoids by masking.
inline std::string U16(uint32_t v) { return {char(v >> 8), char(v & 0xFF)}; }
inline std::string U32(uint32_t v) { return U16(v >> 16) + U16(v & 0xFFFF); }

// A JP2 file around a code stream; `extra` boxes go into the header box
// after ihdr and colr.
inline std::string MakeJP2(const std::string& codeStream, uint32_t width, uint32_t height, uint32_t components,
                           uint32_t enumeratedSpace, const std::string& extra) {
  std::string out = Box("jP  ", std::string("\x0D\x0A\x87\x0A", 4));
  out += Box("ftyp", std::string("jp2 ") + U32(0) + "jp2 ");
  // The height precedes the width here, the reverse of the parameter order.
  std::string ihdr = U32(height) + U32(width) + U16(components) + std::string("\x07\x07\x00\x00", 4);
  std::string colr = std::string("\x01\x00\x00", 3) + U32(enumeratedSpace);
  out += Box("jp2h", Box("ihdr", ihdr) + Box("colr", colr) + extra);
  out += Box("jp2c", codeStream);
  return out;
}

}  // namespace jpxtest

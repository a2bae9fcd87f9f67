#pragma once
// Fixed tables of CFF and Type 1 font programs, generated from public sources
// by scripts/gen_font_program_tables.py (see fonts/cff_tables.cpp). The CFF
// standard strings and StandardEncoding are in fonts/encodings.h
// (FontFileCFFStandardString, FontFileStandardEncodingNames).

#include <array>
#include <cstdint>

namespace pdf {

// The predefined charsets: the SIDs of GID 1, 2, ... (GID 0 is ".notdef").
extern const std::array<uint16_t, 228> kCFFISOAdobeCharset;
extern const std::array<uint16_t, 165> kCFFExpertCharset;
extern const std::array<uint16_t, 86> kCFFExpertSubsetCharset;
// Glyph name by code, ".notdef" where the encoding has none.
extern const std::array<const char*, 256> kCFFExpertEncoding;

}  // namespace pdf

#pragma once
// The streams of the JBIG2 tests: each made by the test encoder from bitmaps
// whose decoded page is known.

#include <string>
#include <vector>

#include "tests/support/jbig2_encoder.h"

namespace jbig2test {

struct Case {
  std::string name;
  std::vector<uint8_t> page;     // the embedded stream
  std::vector<uint8_t> globals;  // the global segments (empty: none)
  jbig2enc::Bitmap expected;
  bool jbig2dec = true;   // jbig2dec decodes it (embedded mode)
  bool pdfimages = true;  // poppler decodes it
};

// All cases; MMR cases only when ghostscript is there.
const std::vector<Case>& Cases();
// MMR data of a bitmap made by ghostscript (/CCITTFaxEncode, K -1); empty
// when ghostscript is missing.
std::vector<uint8_t> GhostscriptMMR(const jbig2enc::Bitmap& b);

}  // namespace jbig2test

// Mutated CFF, Type 1 and PostScript programs: every one ends in a result or
// an engine error within a time bound, never a crash (run under ASan/UBSan in
// the sanitizer tree).

#include "fonts/calculator.h"
#include "fonts/cff_program.h"
#include "fonts/type1_cipher.h"
#include "fonts/type1_font.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace pdf;

namespace {

const std::filesystem::path kUrwType1 = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1";
const std::filesystem::path kUrwOpenType = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// Flips, overwrites, truncates and duplicates bytes; deterministic by seed.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& data, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> m = data;
  if (m.empty()) return m;
  const int edits = 1 + int(random() % 8);
  for (int e = 0; e < edits; ++e) {
    const size_t at = random() % m.size();
    switch (random() % 5) {
      case 0: m[at] ^= uint8_t(1u << (random() % 8)); break;
      case 1: m[at] = uint8_t(random()); break;
      case 2: m[at] = (random() % 2) ? 0xFF : 0x00; break;
      case 3: m.resize(std::max<size_t>(1, at)); break;
      default: m.insert(m.begin() + std::ptrdiff_t(at), m.begin() + std::ptrdiff_t(at),
                        m.begin() + std::ptrdiff_t(std::min(m.size(), at + random() % 64)));
    }
    if (m.empty()) m.push_back(0);
  }
  return m;
}

// Runs one case. The bounds are the engine's own (operations, sizes, depths);
// the test program's timeout catches a run that would not end.
template <class F>
void Bounded(F&& f) {
  f();
}

}  // namespace

TEST(HostileFontPrograms, MutatedCFFProgramsAreReadOrRefused) {
  if (!std::filesystem::exists(kUrwOpenType)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  const std::vector<uint8_t> cff = CFFExtractFromOpenType(orvotest::ReadFileBytes(kUrwOpenType));
  // The head of the font (header, INDEXes, Top DICT, charset) is where damage matters most.
  const std::vector<uint8_t> head(cff.begin(), cff.begin() + std::min<size_t>(cff.size(), 4096));
  int read = 0;
  for (uint32_t seed = 0; seed < 400; ++seed) {
    std::vector<uint8_t> m = Mutate(seed % 2 ? head : cff, seed);
    if (seed % 2) m.insert(m.end(), cff.begin() + std::ptrdiff_t(head.size()), cff.end());
    Bounded([&] {
      try {
        auto p = TType1FontCompactFontProgram::Parse(m);
        ++read;
        const TCFFBytes written = TCompactFontFormatTopDictIndexWriter::Write(*p);
        TType1FontCompactFontProgram::Parse(written);
        CFFCreateSubset(m, {0, 1, 2, 3});
        if (p->Charset()) p->Charset()->SIDToGIDMapping();
        if (p->Encoding()) p->Encoding()->GetCodeToGIDMapping(p->Charset(), p->StringIndex());
      } catch (const EPDFException&) {
      }
    });
  }
  EXPECT_GT(read, 0);
}

TEST(HostileFontPrograms, CFFClaimsBeyondTheDataAreRefused) {
  // A Top DICT whose CharStrings INDEX claims 65535 objects with 4-byte offsets in 20 bytes.
  std::vector<uint8_t> font = {1, 0, 4, 1, 0, 1, 1, 1, 2, 'A', 0, 1, 1, 1, 4, 0xF7, 0x00, 17, 0, 0, 0, 0};
  font.resize(108, 0);
  font.insert(font.end(), {0xFF, 0xFF, 4, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_THROW(TType1FontCompactFontProgram::Parse(font), EPDFException);
  // A Private DICT of 2^31 bytes.
  std::vector<uint8_t> priv = {1, 0, 4, 1, 0, 1, 1, 1, 2, 'A', 0, 1, 1, 1, 8, 0x1D, 0x7F, 0, 0, 0, 0x8B, 18, 0, 0, 0, 0};
  EXPECT_THROW(TType1FontCompactFontProgram::Parse(priv), EPDFException);
}

TEST(HostileFontPrograms, MutatedType1ProgramsAreReadOrRefused) {
  if (!std::filesystem::exists(kUrwType1)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
  const TPDFType1FontFileData file = TPDFType1FontFileData::FromFile(orvotest::ReadFileBytes(kUrwType1));
  auto cipher = TPDFType1FontEexecCipher::CreateCipher(file.Data, file.Length1, file.Length2);
  ASSERT_TRUE(cipher);
  const std::vector<uint8_t> clear(file.Data.begin(), file.Data.begin() + file.Length1);
  const std::vector<uint8_t> plain = cipher->Decrypt();
  int read = 0;
  for (uint32_t seed = 0; seed < 200; ++seed) {
    // Mutate the clear text or the decrypted private part, then encrypt again.
    const bool privatePart = seed % 3 != 0;
    const std::vector<uint8_t> c = privatePart ? clear : Mutate(clear, seed);
    const std::vector<uint8_t> p = privatePart ? Mutate(plain, seed) : plain;
    TPDFType1FontEexecBinaryCipher encrypt(p);
    const std::vector<uint8_t> e = encrypt.Encrypt();
    TPDFType1FontFileData m;
    m.Data = c;
    m.Data.insert(m.Data.end(), e.begin(), e.end());
    m.Length1 = int64_t(c.size());
    m.Length2 = int64_t(e.size());
    Bounded([&] {
      if (auto font = TPDFType1FontClassicFontProgram::Parse("", m)) {
        ++read;
        font->ToPostScript();
      }
    });
  }
  EXPECT_GT(read, 0);
}

TEST(HostileFontPrograms, PostScriptAndCalculatorProgramsAreBounded) {
  const char* programs[] = {
      "{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{",
      "0 1 2147483647 {pop} for", "0 0.000000000000001 1 {} for", "1000000000 array 1000000000 string",
      "/a {a} def a", "1 dict begin /RD {RD} def RD", "(unterminated", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
      "mark 65536 {0} repeat", "0 1 100000000 {dup} for", "{} 1000000 copy",
      // Containers put into themselves (freed with the run: the leak checker would see them).
      "1 dict dup dup /self exch put", "1 array dup dup 0 exch put", "userdict /u userdict put",
      "{1} dup dup 0 exch put", "currentdict /me currentdict put 2 dict begin /d currentdict def",
      "FontDirectory /x 1 dict dup /f FontDirectory put put",
      // Many containers made in one run.
      "0 1 33333390 {dict} for", "0 1 100000 {100 array pop} for", "0 1 1000 {1000000 string pop} for",
  };
  // A tenth of the default bounds keeps the sanitizer tree quick; the kinds of bound are the same.
  TPDFLimits limits;
  limits.MaxPostScriptOperations /= 10;
  limits.MaxPostScriptAllocated /= 10;
  for (const char* text : programs) {
    SCOPED_TRACE(text);
    Bounded([&] {
      try {
        TPDFPostScriptInterpreter in(limits);
        in.Execute(std::vector<uint8_t>(text, text + std::strlen(text)));
      } catch (const EPDFException&) {
      }
      try {
        // The same with a dictionary of the run begun, as fonts do.
        TPDFPostScriptInterpreter in(limits);
        in.Execute(std::vector<uint8_t>{'9', ' ', 'd', 'i', 'c', 't', ' ', 'b', 'e', 'g', 'i', 'n', ' '});
        in.Execute(std::vector<uint8_t>(text, text + std::strlen(text)));
      } catch (const EPDFException&) {
      }
      TPDFCalculatorProgram::Parse(text);
    });
  }
  // Mutations of a calculator program parse or fail, and run within the operation cap.
  const std::string code = "{dup 0.5 le {2 mul 3 1 roll} {1 exch sub 2 mul 4 copy} ifelse 360 mul sin abs}";
  for (uint32_t seed = 0; seed < 500; ++seed) {
    const std::vector<uint8_t> m = Mutate(std::vector<uint8_t>(code.begin(), code.end()), seed);
    if (auto program = TPDFCalculatorProgram::Parse(m)) {
      const double in[] = {0.3, 0.7};
      double out[2];
      program->Evaluate(in, out);
    }
  }
}

// Damaged font programs never crash the glyph side: programs of every kind
// with bytes overwritten, cut short or repeated are opened as faces, asked
// for glyphs by name, character and CID, and every glyph's outline is read;
// the outline bounds of TPDFLimits hold.

#include "pdf/text/pdf_font_facades.h"
#include "pdf/text/pdf_font_registration.h"
#include "tests/render_text/text_fixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace pdf;

namespace {

// Gathers the undamaged inputs: whole font files plus bare CFF data taken out of two OpenType
// files. A file that yields no bytes is skipped, so the caller checks how many programs came back.
std::vector<std::vector<uint8_t>> Programs() {
  std::vector<std::vector<uint8_t>> programs;
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1",
                           "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf"}) {
    std::vector<uint8_t> data = orvotest::ReadFileBytes(path);
    if (!data.empty()) programs.push_back(std::move(data));
  }
  std::vector<uint8_t> otf = orvotest::ReadFileBytes(rendertext::FixtureDir() / "cid_subset.otf");
  if (!otf.empty()) {
    // The CFF data is extracted before the move below, which gives up the contents of otf.
    programs.push_back(TFontFileHelper::GetValidCFFData(otf));
    programs.push_back(std::move(otf));
  }
  std::vector<uint8_t> cff = TFontFileHelper::GetValidCFFData(
      orvotest::ReadFileBytes("/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf"));
  if (!cff.empty()) programs.push_back(std::move(cff));
  return programs;
}

// Opening may fail on damaged data, and a null source ends the exercise as an accepted outcome.
// Once a source exists, lookups may answer anything, but outlines and masks must keep their
// promises.
void Exercise(const std::vector<uint8_t>& data, const TPDFLimits& limits) {
  std::shared_ptr<TPDFGlyphSource> source = TPDFGlyphSource::Open(data, 0, limits);
  if (!source) return;
  const int32_t count = std::min(source->GlyphCount(), 400);
  for (const char* name : {"A", ".notdef", "space", "uni4E00", ""}) (void)source->GlyphByName(name);
  for (uint32_t c : {0x41u, 0x4E00u, 0x10FFFFu, 0xFFFFFFFFu}) (void)source->GlyphByUnicode(c);
  for (uint32_t cid : {0u, 1u, 9481u, 65535u, 70000u}) (void)source->Outline(source->GlyphByCID(cid));
  // Runs three indices past count, so a font of 10 glyphs is also asked for 10, 11 and 12; even
  // these must give a non-null outline. The cap of 400 keeps large fonts quick.
  for (int32_t g = 0; g < count + 3; ++g) {
    auto outline = source->Outline(uint32_t(g));
    ASSERT_TRUE(outline);
    EXPECT_LE(outline->Points.size(), size_t(limits.MaxGlyphOutlinePoints) * 3 + 3);
    (void)source->GlyphName(uint32_t(g));
    const double m[4] = {24, 0, 3, -24};
    if (auto mask = source->Mask(uint32_t(g), m, g % 4, 1, 256)) {
      ASSERT_EQ(mask->Coverage.size(), size_t(mask->Width) * size_t(mask->Height));
    }
  }
  // A scale of 1e9 must be refused with no mask rather than rendered.
  const double huge[4] = {1e9, 0, 0, -1e9};
  EXPECT_FALSE(source->Mask(0, huge, 0, 0, 256));
}

}  // namespace

TEST(RenderTextHostile, DamagedProgramsNeverCrash) {
  const std::vector<std::vector<uint8_t>> programs = Programs();
  ASSERT_GE(programs.size(), 3u);
  // The fixed seed repeats the same damage on each run over the same programs. All rounds share
  // the generator, so adding a draw changes the damage in later rounds.
  std::mt19937 random(31);
  TPDFLimits limits;
  limits.MaxGlyphCachePoints = 20000;
  for (const std::vector<uint8_t>& program : programs) {
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> data = program;
      switch (round % 4) {
        case 0:  // bytes overwritten here and there
          for (int k = 0; k < 64; ++k) data[random() % data.size()] = uint8_t(random());
          break;
        case 1:  // cut short
          // The remainder is below the old size, so the result is always shorter and may be empty.
          data.resize(random() % data.size());
          break;
        case 2:  // a block overwritten with one value
        {
          const size_t at = random() % data.size();
          for (size_t k = at; k < std::min(data.size(), at + 512); ++k) data[k] = (round & 1) ? 0xFF : 0;
          break;
        }
        default:  // the middle repeated
          // Inserts the first third at the midpoint: 900 bytes gain bytes 0 to 299 at offset 450
          // and become 1200. The range comes from program because a vector must not insert a range
          // of itself.
          data.insert(data.begin() + long(data.size() / 2), program.begin(), program.begin() + long(program.size() / 3));
          break;
      }
      SCOPED_TRACE(round);
      Exercise(data, limits);
    }
  }
}

// The same glyph is read under a limit of 4 points and under the default limits. Over the limit
// the outline is empty, not null; the second read shows that the limit caused it.
TEST(RenderTextHostile, OutlineBoundLeavesBigGlyphsOut) {
  TPDFLimits limits;
  limits.MaxGlyphOutlinePoints = 4;
  auto source = TPDFGlyphSource::Open(orvotest::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 0,
                                      limits);
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->Outline(source->GlyphByUnicode('g'))->IsEmpty());
  TPDFLimits loose;
  auto full = TPDFGlyphSource::Open(orvotest::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 0, loose);
  EXPECT_FALSE(full->Outline(full->GlyphByUnicode('g'))->IsEmpty());
}

TEST(RenderTextHostile, GarbageIsNoFace) {
  EXPECT_FALSE(TPDFGlyphSource::Open({}));
  EXPECT_FALSE(TPDFGlyphSource::Open({1, 2, 3, 4, 5}));
  EXPECT_FALSE(TPDFGlyphSource::Open(std::vector<uint8_t>(1000, 0)));
  // An intact font is refused too when the second argument is 5 instead of 0.
  EXPECT_FALSE(TPDFGlyphSource::Open(orvotest::ReadFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 5));
}

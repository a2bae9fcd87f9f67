// Makes the benchmark's pages: an eight-page 300-dpi A4 text scan coded with
// a global symbol dictionary, one text region and one generic region (a
// picture block) per page. Writes globals.jb2, page-N.jb2, page-N.pdf and the
// expected page-N.pbm into the folder given.
//   bench_jbig2 make FOLDER

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/jbig2_encoder.h"

namespace je = jbig2enc;

namespace {

void Write(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "make") {
    std::fprintf(stderr, "usage: bench_jbig2 make FOLDER\n");
    return 2;
  }
  const std::string dir = argv[2];
  std::filesystem::create_directories(dir);
  const int W = 2480, H = 3508;
  // About 90 glyph shapes of 10-pt text at 300 dpi (some 20 to 40 pixels).
  std::vector<je::Bitmap> glyphs;
  for (int i = 0; i < 90; ++i) {
    const int h = 22 + (i * 7) % 19, w = 12 + (i * 11) % 22;
    glyphs.push_back(je::GlyphBitmap(w, h, uint32_t(i + 1)));
  }
  std::stable_sort(glyphs.begin(), glyphs.end(), [](const je::Bitmap& a, const je::Bitmap& b) { return a.h < b.h; });
  const je::Segment dictionary = je::SymbolDictionary(0, {}, {}, glyphs, je::SymbolDictOptions());
  const std::vector<uint8_t> globals = je::WriteSegments({dictionary});
  Write(dir + "/globals.jb2", globals);
  for (int n = 1; n <= 8; ++n) {
    // Text lines over the page, a picture block in the upper half.
    const int picX = 300, picY = 400 + n * 20, picW = 1400, picH = 900;
    std::vector<je::TextInstance> list;
    uint32_t s = uint32_t(n) * 7919u;
    for (int y = 150; y + 60 < H - 150; y += 58) {
      if (y + 50 > picY && y < picY + picH) continue;
      for (int x = 180; x + 40 < W - 180;) {
        s = s * 1103515245u + 12345u;
        if ((s >> 16) % 9 == 0) {
          x += 28;  // a space
          continue;
        }
        je::TextInstance in;
        in.id = int((s >> 8) % glyphs.size());
        in.x = x;
        in.y = y + 40 - glyphs[size_t(in.id)].h;
        list.push_back(in);
        x += glyphs[size_t(in.id)].w + 3;
      }
    }
    const je::Bitmap picture = je::RandomBitmap(picW, picH, uint32_t(n), 60);
    je::Bitmap page = je::RenderText(glyphs, list, W, H, 0, false);
    page.Draw(picture, picX, picY, 0);
    const std::vector<je::Segment> segments = {
        je::PageInfo(1, W, H),
        je::TextRegion(2, {0}, glyphs, list, W, H, 0, 0, 0, je::TextOptions()),
        je::GenericRegion(3, picture, uint32_t(picX), uint32_t(picY), 0, je::NominalGeneric(0, true)),
        je::EndOfPage(4)};
    const std::vector<uint8_t> stream = je::WriteSegments(segments);
    const std::string base = dir + "/page-" + std::to_string(n);
    Write(base + ".jb2", stream);
    const std::string pdf = je::MakePdf(stream, &globals, W, H);
    Write(base + ".pdf", std::vector<uint8_t>(pdf.begin(), pdf.end()));
    Write(base + ".pbm", je::ToPBM(page));
  }
  return 0;
}

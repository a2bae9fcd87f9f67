// Fonts made drawable: installed font names against fc-list, glyph numbers
// against mutool trace and fontTools (Type 1 by glyph name although FreeType
// numbers the glyphs its own way, CFF and TrueType by glyph index, a bare
// CID-keyed CFF program by CID, a wrapped one by the charset's glyph index),
// substitutes of fonts that are not embedded, and the registration data.

#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/text/pdf_editable_fonts.h"
#include "pdf/text/pdf_font_facades.h"
#include "pdf/text/pdf_font_registration.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_installed_fonts.h"
#include "pdf/text/pdf_text_registration.h"
#include "tests/render_text/text_fixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

using namespace pdf;
namespace fs = std::filesystem;

namespace {

// Runs the probe's "glyphs" command on page 1 and splits its output into tab-separated columns,
// one row per line. The tests below read column 1 as the character code or CID, 2 as the glyph
// index, 3 as the glyph name, 4 as "program" or "substitute", and 5 as the outline, with "-" where
// there is none. A failed run is reported but does not stop the caller, so callers check the rows
// before trusting an index.
std::vector<QStringList> ProbeGlyphs(const fs::path& file) {
  const orvotest::ProcessResult r =
      orvotest::Run(rendertext::Probe(), {"glyphs", QString::fromStdString(file.string()), "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<QStringList> rows;
  // Empty lines are dropped, but the split at tabs keeps empty fields, so the columns stay at
  // their fixed positions.
  for (const QString& line : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts))
    rows.push_back(line.split('\t'));
  return rows;
}

// The glyph attribute of every glyph mutool traces, in order.
QStringList MutoolGlyphs(const fs::path& file) {
  const orvotest::ProcessResult r = orvotest::Run("mutool", {"trace", QString::fromStdString(file.string()), "1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  QStringList glyphs;
  // The space after "<g" and the "[^>]*" keep a match inside one glyph tag. An empty attribute
  // still matches and yields an empty entry, so positions in the list stay in step with the glyphs
  // shown.
  static const QRegularExpression glyph(QStringLiteral("<g [^>]*glyph=\"([^\"]*)\""));
  auto it = glyph.globalMatch(QString::fromStdString(r.out));
  while (it.hasNext()) glyphs << it.next().captured(1);
  return glyphs;
}

// The caller owns the repository. The tests declare it before the fonts made from it, so the fonts
// are released first.
std::unique_ptr<TPDFDocumentRepository> OpenFile(const fs::path& path) {
  auto repository = std::make_unique<TPDFDocumentRepository>(PDFMakeSharedBytes(orvotest::ReadFileBytes(path)));
  repository->Open(QString());
  return repository;
}

// The fonts of a fixture by base font name.
std::map<QString, TPDFRef<TPDFCustomFont>> FontsOf(TPDFDocumentRepository& repository) {
  std::map<QString, TPDFRef<TPDFCustomFont>> fonts;
  // Walks the numbered objects of the file, so a font dictionary written directly in a page's
  // resources is not found here. Where two fonts share a base name, the later one replaces the
  // earlier in the map.
  for (int32_t number : repository.InUseNumbers()) {
    TPDFReaderDictionary* d = nullptr;
    if (!repository.TryGetDictionary(number, d) || !d) continue;
    std::string type, subtype;
    if (!d->TryGetString("Type", type) || type != "Font") continue;
    d->TryGetString("Subtype", subtype);
    // These are descendants of a Type 0 font. A page selects the Type 0 font, which this loop
    // takes through its own dictionary.
    if (subtype == "CIDFontType0" || subtype == "CIDFontType2") continue;
    if (TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(&repository, d)) fonts[font->BaseFont()] = font;
  }
  return fonts;
}

// The classes are registered once for the suite. Glyph rows come from a separate probe process, so
// no content stream parser is registered here. The font data storage is one shared instance that
// is not cleared between these tests, so a test that counts its entries has to start from the
// count it finds.
class RenderTextFonts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PDFRegisterDocumentClasses();
    PDFRegisterTextClasses();
  }
};

}  // namespace

// --- Installed font names ----------------------------------------------------------------

TEST_F(RenderTextFonts, InstalledNamesAgreeWithFcList) {
  if (!orvotest::HaveTool("fc-list")) GTEST_SKIP() << "fc-list missing";
  // Asks for one line per face: its first family name, a tab, and its PostScript name.
  const orvotest::ProcessResult r =
      orvotest::Run("fc-list", {"--format", "%{family[0]}\t%{postscriptname}\n"});
  ASSERT_EQ(r.exitCode, 0);
  std::map<QString, QString> squeezed;  // lower-case family without spaces -> family
  std::map<QString, QString> byPostScript;  // first face wins
  std::vector<std::pair<QString, QString>> faces;
  for (const QString& line : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split('\t');
    if (f.size() < 2 || f[0].isEmpty()) continue;
    faces.emplace_back(f[0], f[1]);
    // The copy is needed because remove() changes the string in place. "Liberation Sans" is stored
    // under "liberationsans".
    squeezed[QString(f[0]).remove(' ').toLower()] = f[0];
  }
  ASSERT_FALSE(faces.empty());
  int checked = 0;
  for (const auto& [family, postscript] : faces) {
    // A face without a PostScript name gives nothing to query, but its family has already been
    // entered in the squeezed list.
    if (postscript.isEmpty()) continue;
    // A PostScript name that is also a family written without spaces goes by the family list.
    const auto listed = squeezed.find(postscript.toLower());
    const QString actual = TPdfSystemFontNamesHolder::GetActualFontName(postscript);
    if (listed != squeezed.end()) {
      // Both sides are compared in squeezed form, because families that differ in case or spacing
      // share one key and the map keeps the last of them. "DejaVu Sans Mono" passes for the key
      // "dejavusansmono".
      EXPECT_EQ(actual.toLower().remove(' '), listed->first) << postscript.toStdString();
    } else {
      // Any face of that PostScript name gives its family.
      bool found = false;
      for (const auto& [f, p] : faces) found = found || (p == postscript && f == actual);
      EXPECT_TRUE(found) << postscript.toStdString() << " -> " << actual.toStdString();
    }
    ++checked;
  }
  // Guards against a pass with hardly a name compared, as when nearly all faces lack a PostScript
  // name.
  EXPECT_GT(checked, 10);
  // Fixed queries that need the Liberation, DejaVu and Nimbus fonts installed. They pin down that
  // case is ignored, that a PostScript name with a style, "DejaVuSans-Bold", gives the bare family
  // "DejaVu Sans", and that an unknown name comes back unchanged with its "-Bold" kept.
  const struct {
    const char* Query;
    const char* Expected;
  } cases[] = {
      {"LiberationSans", "Liberation Sans"}, {"liberationsans", "Liberation Sans"},
      {"DEJAVUSANSMONO", "DejaVu Sans Mono"}, {"DejaVuSans-Bold", "DejaVu Sans"},
      {"NimbusSans-Bold", "Nimbus Sans"},    {"No Such Font-Bold", "No Such Font-Bold"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TPdfSystemFontNamesHolder::GetActualFontName(QString::fromUtf8(c.Query)).toStdString(),
              std::string(c.Expected))
        << c.Query;
}

// --- Glyph numbers -------------------------------------------------------------------------

TEST_F(RenderTextFonts, GlyphsAgreeWithMutoolTrace) {
  if (!orvotest::HaveTool("mutool")) GTEST_SKIP() << "mutool missing";
  // The glyph name (or for a bare CID-keyed program the CID) of every glyph shown.
  const struct {
    const char* File;
    int Column;  // 3: glyph name, 2: glyph index
    // The value expected in column 4: the embedded program, or a substitute for the standard 14
    // fonts.
    const char* Face;
  } cases[] = {
      {"type1.pdf", 3, "program"},   {"cff.pdf", 3, "program"}, {"truetype.pdf", 3, "program"},
      {"cid_bare.pdf", 2, "program"}, {"std14.pdf", 3, "substitute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const fs::path file = rendertext::Fixture(c.File);
    const std::vector<QStringList> ours = ProbeGlyphs(file);
    const QStringList theirs = MutoolGlyphs(file);
    // The loop pairs both lists by position, so a difference in count has to end the test before
    // any index is used.
    ASSERT_EQ(ours.size(), size_t(theirs.size()));
    for (size_t i = 0; i < ours.size(); ++i) {
      ASSERT_EQ(ours[i].size(), 6);
      EXPECT_EQ(ours[i][c.Column].toStdString(), theirs[int(i)].toStdString()) << "glyph " << i;
      EXPECT_EQ(ours[i][4].toStdString(), c.Face);
      // Every glyph that is not a space has an outline.
      if (ours[i][3] != "space") {
        EXPECT_NE(ours[i][5], "-") << i;
      }
    }
  }
}

// Reads the probe's rows for "A" and rules out two indices, one for a program's own numbering used
// as FreeType's, the other for a failed lookup.
TEST_F(RenderTextFonts, Type1DrawnByNameWhereFreeTypeNumbersDiffer) {
  // NimbusSans lists "A" first and ".notdef" late; FreeType swaps them, so
  // "A" is not glyph 1 as the program's own numbering has it.
  const std::vector<QStringList> rows = ProbeGlyphs(rendertext::Fixture("type1.pdf"));
  bool sawA = false;
  for (const QStringList& row : rows)
    if (row[3] == "A") {
      sawA = true;
      EXPECT_NE(row[2], "1");
      // FreeType moves .notdef to index 0, so an "A" drawn with 0 would mean its name was not
      // found.
      EXPECT_NE(row[2], "0");
    }
  // Without a row for "A" the loop would check nothing and the test would pass.
  EXPECT_TRUE(sawA);
}

// The script maps each byte from 32 to 255 through cp1252 and the font's best cmap and prints the
// byte with its glyph index. A byte without a cp1252 character, such as 129, prints 0. The
// expected numbers come from the installed DejaVuSans.ttf, so the fixture's font has to number its
// glyphs the same way.
TEST_F(RenderTextFonts, TrueTypeGlyphIndicesAgreeWithFontTools) {
  const orvotest::ProcessResult r = orvotest::Run(
      "/usr/bin/python3",
      {"-c",
       "import sys\nfrom fontTools.ttLib import TTFont\nf=TTFont('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf')\n"
       "c=f.getBestCmap()\nfor b in range(32,256):\n  u=bytes([b]).decode('cp1252',errors='ignore')\n"
       "  print(b, f.getGlyphID(c[ord(u)]) if u and ord(u) in c else 0)\n"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::map<QString, QString> expected;
  for (const QString& line : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts))
    expected[line.section(' ', 0, 0)] = line.section(' ', 1, 1);
  const std::vector<QStringList> rows = ProbeGlyphs(rendertext::Fixture("truetype.pdf"));
  ASSERT_FALSE(rows.empty());
  // A code outside 32 to 255 has no entry; the lookup then yields an empty string, which differs
  // from the printed index and fails the row.
  for (const QStringList& row : rows) EXPECT_EQ(row[2].toStdString(), expected[row[1]].toStdString()) << row[1].toStdString();
}

// Opens the same glyphs twice, as an OpenType file and as the CFF program taken out of it.
// FreeType loads glyphs of a bare CID-keyed program by CID but those of a wrapped one by glyph
// index, so GlyphByCID must return the CID itself for the first and the renumbered index for the
// second. Equal outlines then show that both numbers reach the same glyph.
TEST_F(RenderTextFonts, CIDKeyedCFFBareByCIDWrappedByGlyphIndex) {
  QFile json(QString::fromStdString(rendertext::Fixture("cid.json").string()));
  ASSERT_TRUE(json.open(QIODevice::ReadOnly));
  const QJsonArray table = QJsonDocument::fromJson(json.readAll()).array();
  ASSERT_FALSE(table.isEmpty());
  // The fixture's subset keeps CIDs while its glyph indices are renumbered.
  const std::vector<uint8_t> otf = orvotest::ReadFileBytes(rendertext::FixtureDir() / "cid_subset.otf");
  ASSERT_FALSE(otf.empty());
  const std::vector<uint8_t> bare = TFontFileHelper::GetValidCFFData(otf);
  std::shared_ptr<TPDFGlyphSource> wrapped = TPDFGlyphSource::Open(otf);
  std::shared_ptr<TPDFGlyphSource> plain = TPDFGlyphSource::Open(bare);
  ASSERT_TRUE(wrapped && plain);
  EXPECT_TRUE(wrapped->IsSfnt() && wrapped->IsCIDKeyed());
  EXPECT_TRUE(!plain->IsSfnt() && plain->IsCIDKeyed());
  for (const QJsonValue& v : table) {
    const uint32_t cid = uint32_t(v["cid"].toInt()), gid = uint32_t(v["gid"].toInt());
    // If the two numbers were equal, a lookup that mixed up CID and glyph index would pass
    // unnoticed. The table therefore cannot list glyph 0, which is CID 0 as well.
    ASSERT_NE(cid, gid);
    EXPECT_EQ(plain->GlyphByCID(cid), cid);
    EXPECT_EQ(wrapped->GlyphByCID(cid), gid);
    const auto a = plain->Outline(plain->GlyphByCID(cid));
    const auto b = wrapped->Outline(wrapped->GlyphByCID(cid));
    ASSERT_FALSE(a->IsEmpty());
    // The loop below indexes both point lists with one counter, so their sizes must match first.
    ASSERT_EQ(a->Points.size(), b->Points.size()) << cid;
    for (size_t i = 0; i < a->Points.size(); ++i) {
      EXPECT_NEAR(a->Points[i].X, b->Points[i].X, 1e-6);
      EXPECT_NEAR(a->Points[i].Y, b->Points[i].Y, 1e-6);
    }
  }
  // Through the PDF: both forms draw each CID with the same outline.
  const std::vector<QStringList> bareRows = ProbeGlyphs(rendertext::Fixture("cid_bare.pdf"));
  const std::vector<QStringList> otfRows = ProbeGlyphs(rendertext::Fixture("cid_otf.pdf"));
  ASSERT_EQ(bareRows.size(), size_t(table.size()));
  ASSERT_EQ(otfRows.size(), bareRows.size());
  for (size_t i = 0; i < bareRows.size(); ++i) {
    // The page has to show the CIDs in the order of the JSON table, because rows and table are
    // matched by position.
    EXPECT_EQ(bareRows[i][1].toInt(), table[int(i)]["cid"].toInt());
    EXPECT_EQ(bareRows[i][5], otfRows[i][5]) << i;
    // Two missing outlines would also compare equal above, so "-" is ruled out separately.
    EXPECT_NE(bareRows[i][5], "-");
  }
}

// --- Registration data and substitutes ------------------------------------------------------

TEST_F(RenderTextFonts, RegistrationDataPerFontKind) {
  const struct {
    const char* File;
    const char* BaseFont;
    bool Registered;
  } cases[] = {
      {"type1.pdf", "NimbusSans-Regular", true}, {"cff.pdf", "NimbusRoman-Regular", true},
      {"truetype.pdf", "DejaVuSans", true},      {"cid_bare.pdf", "NotoSansCJKjp-Regular", true},
      {"std14.pdf", "Helvetica", false},          {"std14.pdf", "ZapfDingbats", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.BaseFont);
    auto repository = OpenFile(rendertext::Fixture(c.File));
    auto fonts = FontsOf(*repository);
    // The lookup with [] below would insert a null font for a missing name, and that would then be
    // dereferenced.
    ASSERT_TRUE(fonts.count(c.BaseFont));
    const TPDFCustomFont& font = *fonts[c.BaseFont];
    std::shared_ptr<TPDFFontCustomRegistrator> registrator = TPDFFontCustomRegistrator::CreateRegistrator(font);
    ASSERT_TRUE(registrator);
    const TPDFFontRegistrationData data = registrator->Register();
    // One flag decides both values: a font with a usable embedded program keeps its registrator
    // and its embedded encoding, while the standard 14 rows have neither and are drawn by a
    // substitute.
    EXPECT_EQ(data.Registrator != nullptr, c.Registered);
    EXPECT_EQ(data.UseEmbeddedEncoding, c.Registered);
    EXPECT_FALSE(data.IsType3Font);
    if (c.Registered) {
      EXPECT_EQ(data.Name, font.UniqueName());
      EXPECT_EQ(data.Weight, font.Weight());
      EXPECT_TRUE(registrator->GlyphSource());
    }
    // The drawable font has a face either way.
    std::shared_ptr<const TPDFRegisteredFont> drawable = TPDFFontDataStorage::Instance().Add(font);
    EXPECT_TRUE(drawable->Source());
    EXPECT_EQ(drawable->IsSubstitute(), !c.Registered);
  }
}

// Calls the provider directly, without a registrator. The style leaves the name and goes into
// separate fields: "Times-Bold" becomes "Nimbus Roman" with weight 700, "Courier-Oblique" becomes
// "Nimbus Mono PS" with Italic set. The families depend on the fontconfig setup of the machine.
TEST_F(RenderTextFonts, SubstituteFontDataOfTheFontProvider) {
  auto repository = OpenFile(rendertext::Fixture("std14.pdf"));
  auto fonts = FontsOf(*repository);
  const struct {
    const char* BaseFont;
    const char* Family;  // the URW base 35 family fontconfig gives
    int Weight;
    bool Italic;
  } cases[] = {
      {"Helvetica", "Nimbus Sans", 400, false},
      {"Times-Bold", "Nimbus Roman", 700, false},
      {"Courier-Oblique", "Nimbus Mono PS", 400, true},
      {"Symbol", "Standard Symbols PS", 400, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.BaseFont);
    ASSERT_TRUE(fonts.count(c.BaseFont));
    const TPDFFontRegistrationData data = TPDFFontProvider::CreateSubstituteFontData(*fonts[c.BaseFont]);
    EXPECT_FALSE(data.Registrator);
    EXPECT_FALSE(data.UseEmbeddedEncoding);
    EXPECT_EQ(data.Name.toStdString(), c.Family);
    EXPECT_EQ(data.Weight, c.Weight);
    EXPECT_EQ(data.Italic, c.Italic);
    EXPECT_EQ(data.PitchAndFamily, fonts[c.BaseFont]->PitchAndFamily());
    // The data alone is not enough: a glyph source must actually open from it.
    EXPECT_TRUE(PDFOpenSubstituteGlyphSource(data, fonts[c.BaseFont].Get()));
  }
}

// A registrator is still created for these fonts, but Register returns data without one, which is
// how the fallback shows. The name is either mapped, as "Arial,Bold" to "Liberation Sans" with
// weight 700, or left alone, as "LucidaConsole", and then opening the glyph source has to find a
// face for it.
TEST_F(RenderTextFonts, TrueTypeFontsWithoutUsableProgramTakeSubstitutes) {
  auto repository = OpenFile(rendertext::Fixture("substitutes.pdf"));
  auto fonts = FontsOf(*repository);
  const struct {
    const char* BaseFont;
    const char* Name;
    int Weight;
    int PitchBits;  // the low two bits of pitch and family
  } cases[] = {
      {"Arial,Bold", "Liberation Sans", 700, 2},
      // A TrueType "Symbol" shows Unicode symbols: a general family draws them.
      {"Symbol", "DejaVu Sans", 400, 2},
      // The Lucida Console names are fixed pitch whatever the flags say.
      {"LucidaConsole", "LucidaConsole", 400, 1},
      // A damaged program: its own name's substitute.
      {"DejaVuSans", "DejaVuSans", 400, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.BaseFont);
    ASSERT_TRUE(fonts.count(c.BaseFont));
    const TPDFCustomFont& font = *fonts[c.BaseFont];
    auto registrator = TPDFFontCustomRegistrator::CreateRegistrator(font);
    // Makes sure that the fallback checked below is the one of the TrueType registrator.
    ASSERT_TRUE(dynamic_cast<TPDFTrueTypeFontRegistrator*>(registrator.get()));
    const TPDFFontRegistrationData data = registrator->Register();
    EXPECT_FALSE(data.Registrator);
    EXPECT_FALSE(data.UseEmbeddedEncoding);
    EXPECT_EQ(data.Name.toStdString(), c.Name);
    EXPECT_EQ(data.Weight, c.Weight);
    // The mask drops the family bits above the pitch: 0x22 & 3 gives 2, variable pitch, and 1 is
    // fixed pitch.
    EXPECT_EQ(data.PitchAndFamily & 3, c.PitchBits);
    EXPECT_TRUE(PDFOpenSubstituteGlyphSource(data, &font));
  }
  // Every glyph is drawn by a substitute, with an outline.
  for (const QStringList& row : ProbeGlyphs(rendertext::Fixture("substitutes.pdf"))) {
    EXPECT_EQ(row[4], "substitute");
    // Code 32 is the space, which may have no outline.
    if (row[1] != "32") {
      EXPECT_NE(row[5], "-") << row.join(' ').toStdString();
    }
  }
}

// The glyphs of a Type 3 font are content streams, so there is no font program to register. The
// storage accepts such a font all the same and returns an entry marked as Type 3 whose Source() is
// null, which code using the entry has to check.
TEST_F(RenderTextFonts, Type3FontsHaveNoRegistrator) {
  auto repository = OpenFile(rendertext::Fixture("type3.pdf"));
  bool seen = false;
  for (auto& [name, font] : FontsOf(*repository)) {
    if (!dynamic_cast<TPDFType3Font*>(font.Get())) continue;
    seen = true;
    EXPECT_FALSE(TPDFFontCustomRegistrator::CreateRegistrator(*font));
    std::shared_ptr<const TPDFRegisteredFont> drawable = TPDFFontDataStorage::Instance().Add(*font);
    EXPECT_TRUE(drawable->Data().IsType3Font);
    EXPECT_FALSE(drawable->Source());
  }
  EXPECT_TRUE(seen);
}

TEST_F(RenderTextFonts, StorageForgetsDestroyedFonts) {
  // Earlier tests may have left entries in the shared storage, so the checks are relative to this
  // count.
  const int32_t before = TPDFFontDataStorage::Instance().Count();
  {
    auto repository = OpenFile(rendertext::Fixture("std14.pdf"));
    auto fonts = FontsOf(*repository);
    for (auto& [name, font] : fonts) TPDFFontDataStorage::Instance().Add(*font);
    EXPECT_GE(TPDFFontDataStorage::Instance().Count(), before + 1);
  }
  // Nothing removed the entries by hand; leaving the block released the fonts, and that alone has
  // to take them out of the storage.
  EXPECT_LE(TPDFFontDataStorage::Instance().Count(), before);
}

// Checks outline, advance and mask of one glyph against fontTools, with coordinates as fractions
// of the em: in a font of 2048 units per em, 1024 becomes 0.5. "H" suits this because it has
// straight edges, so the bounds of its points are the bounds of its shape; control points of a
// curved glyph could lie outside it.
TEST_F(RenderTextFonts, OutlinesInEmUnits) {
  // Liberation Sans "H": fontTools' glyf bounds over units per em.
  const orvotest::ProcessResult r = orvotest::Run(
      "/usr/bin/python3",
      {"-c",
       "from fontTools.ttLib import TTFont\nf=TTFont('/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf')\n"
       "g=f.getBestCmap()[72]\nx=f['glyf'][g]\nu=f['head'].unitsPerEm\n"
       "print(f.getGlyphID(g), x.xMin/u, x.yMin/u, x.xMax/u, x.yMax/u, f['hmtx'][g][0]/u)\n"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The script prints the glyph index, xMin, yMin, xMax, yMax and the advance, in this order.
  const QStringList v = QString::fromStdString(r.out).trimmed().split(' ');
  ASSERT_EQ(v.size(), 6);
  const std::vector<uint8_t> data =
      orvotest::ReadFileBytes("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  auto source = TPDFGlyphSource::Open(data);
  ASSERT_TRUE(source);
  const uint32_t glyph = source->GlyphByUnicode('H');
  EXPECT_EQ(glyph, v[0].toUInt());
  const auto outline = source->Outline(glyph);
  // The start values lie far outside the glyph, so the first point replaces them. An outline
  // without points would leave them and fail the comparisons.
  double x0 = 9, y0 = 9, x1 = -9, y1 = -9;
  for (const TPDFGlyphPoint& p : outline->Points) {
    x0 = std::min(x0, p.X);
    y0 = std::min(y0, p.Y);
    x1 = std::max(x1, p.X);
    y1 = std::max(y1, p.Y);
  }
  // The tolerance of 0.001 em is about two units in a font of 2048 units per em.
  EXPECT_NEAR(x0, v[1].toDouble(), 1e-3);
  EXPECT_NEAR(y0, v[2].toDouble(), 1e-3);
  EXPECT_NEAR(x1, v[3].toDouble(), 1e-3);
  EXPECT_NEAR(y1, v[4].toDouble(), 1e-3);
  EXPECT_NEAR(outline->Advance, v[5].toDouble(), 1e-3);
  // The mask at 100 pixels per em (y down) covers the outline's box.
  const double m[4] = {100, 0, 0, -100};
  const auto mask = source->Mask(glyph, m, 0, 0, 256);
  ASSERT_TRUE(mask);
  // Each edge may be rounded outward to a whole pixel, so a size may differ by two pixels and a
  // position by one.
  EXPECT_NEAR(mask->Width, (x1 - x0) * 100, 2.0);
  EXPECT_NEAR(mask->Height, (y1 - y0) * 100, 2.0);
  EXPECT_NEAR(mask->Left, x0 * 100, 1.0);
  // With y pointing down, the top of the glyph lies above the baseline and is negative: y1 = 0.7
  // gives -70.
  EXPECT_NEAR(mask->Top, -y1 * 100, 1.0);
  // Larger than the bound: no mask, the outline is filled instead.
  const double big[4] = {1000, 0, 0, -1000};
  // At 1000 pixels per em a glyph 0.7 em tall would need 700 rows, against the bound of 256.
  EXPECT_FALSE(source->Mask(glyph, big, 0, 0, 256));
  // Outlines read after a mask are untouched by its transform.
  const uint32_t other = source->GlyphByUnicode('E');
  // This has to come after the Mask calls on the same source: a matrix left behind on the shared
  // face would scale these points.
  const auto fresh = source->Outline(other);
  // A second source opened from the same bytes has made no mask and serves as the reference.
  auto clean = TPDFGlyphSource::Open(data);
  ASSERT_EQ(fresh->Points.size(), clean->Outline(other)->Points.size());
  for (size_t i = 0; i < fresh->Points.size(); ++i) EXPECT_DOUBLE_EQ(fresh->Points[i].X, clean->Outline(other)->Points[i].X);
}

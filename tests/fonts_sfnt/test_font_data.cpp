// The generated tables (encodings, glyph list, Macintosh glyph order, CFF
// standard strings and SIDs) against their sources, and the lookups of the
// glyph list.

#include <gtest/gtest.h>

#include "fonts/encodings.h"
#include "fonts/encodings_data.h"
#include "fonts/font_file_name.h"
#include "fonts/glyph_list.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace {

using namespace pdf;

// The attribute lets the compiler check the arguments against the format string. It stands on a
// separate declaration because GCC does not accept it after the parameter list of a definition.
std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer of 256 bytes; vsnprintf cuts longer text and still ends it with a
// zero.
std::string Line(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Both sides are reduced to sorted text lines of the same form. The script prints what it finds in
// the sources, the test prints the tables in memory, and one string comparison then catches
// missing, extra and altered entries.
TEST(FontData, EveryEntryAndCountEqualsTheSources) {
  ORVO_REQUIRE_TOOL("gs");
  const auto script = std::filesystem::path(FONTS_SFNT_SOURCE_DIR) / "tests" / "oracles" / "font_data_tables.py";
  const auto r = orvotest::Run("/usr/bin/python3", {QString::fromStdString(script.string()),
                                                    QString::fromLatin1(FONTS_SFNT_SOURCE_DIR)});
  // ASSERT stops here when the script fails, so its error output is shown instead of a long
  // difference against partial text.
  ASSERT_EQ(r.exitCode, 0) << r.err;

  std::vector<std::string> lines;
  const std::pair<const char*, const TFontFileCustomEncoding*> encodings[] = {
      {"StandardEncoding", &FontFileStandardEncoding()}, {"MacRomanEncoding", &FontFileMacRomanEncoding()},
      {"WinAnsiEncoding", &FontFileWinAnsiEncoding()},   {"Symbol", &FontFileSymbolEncoding()},
      {"ZapfDingbats", &FontFileZapfDingbatsEncoding()}};
  for (const auto& [name, encoding] : encodings) {
    EXPECT_EQ(encoding->GetName().toStdString(), name);
    for (const auto& [code, glyph] : encoding->Dictionary())
      lines.push_back(Line("encoding %s %02X %s", name, code, glyph.toLatin1().constData()));
  }
  for (const auto& [name, code] : FontFileUnicodeConverter().GlyphCodes())
    lines.push_back(Line("glyphlist %s %04X", name.c_str(), code));
  const QStringList& mac = FontFileMacintoshGlyphNames();
  // The index is part of the line because a glyph name in this list is addressed by its position;
  // two names exchanged would otherwise go unnoticed after sorting.
  for (int i = 0; i < mac.size(); ++i) lines.push_back(Line("macglyph %d %s", i, mac[i].toLatin1().constData()));
  for (int32_t sid = 0; sid < FontFileCFFStandardStringCount; ++sid)
    lines.push_back(Line("cffstring %d %s", sid, FontFileCFFStandardString(sid)));
  for (const auto& [code, sid] : FontFileCFFStandardSIDs()) lines.push_back(Line("cffsid %04X %d", code, sid));
  // Sorting removes the differences in iteration order between the containers, so the script's
  // lines have to arrive in the same byte order.
  std::sort(lines.begin(), lines.end());
  std::string ours;
  for (const auto& l : lines) ours += l + "\n";
  EXPECT_EQ(ours, r.out);

  // The counts of the tables.
  EXPECT_EQ(FontFileStandardEncoding().Dictionary().size(), 149u);
  // The literal counts do not depend on the script, so an entry lost from the sources and the
  // tables alike still fails here.
  EXPECT_EQ(FontFileMacRomanEncoding().Dictionary().size(), 207u);
  EXPECT_EQ(FontFileWinAnsiEncoding().Dictionary().size(), 225u);
  EXPECT_EQ(FontFileSymbolEncoding().Dictionary().size(), 189u);
  EXPECT_EQ(FontFileZapfDingbatsEncoding().Dictionary().size(), 188u);
  EXPECT_EQ(FontFileUnicodeConverter().GlyphCodes().size(), 4402u);
  // As many names as MacRoman has codes, so no two codes share a name. This object is filled in
  // the direction from name to code only, and its forward dictionary stays empty.
  EXPECT_EQ(FontFileMacRomanReversedEncoding().ReversedDictionary().size(), 207u);
  EXPECT_TRUE(FontFileMacRomanReversedEncoding().Dictionary().empty());
  EXPECT_EQ(FontFileCFFStandardSIDs().size(), 149u);
  EXPECT_EQ(mac.size(), 258);
}

TEST(FontData, GeneratedSourceIsUpToDate) {
  const auto script = std::filesystem::path(FONTS_SFNT_SOURCE_DIR) / "fonts" / "data" / "generate_tables.py";
  const auto r = orvotest::Run("/usr/bin/python3", {QString::fromStdString(script.string()), "--check"});
  // The verdict of the generator's check mode is its exit code; its error output only explains a
  // failure.
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST(FontData, LatinTableMatchesGhostscript) {
  // The transcribed Table D.2 with its notes equals ghostscript's MacRoman
  // and WinAnsi encodings (which hold the notes' codes in their columns).
  ORVO_REQUIRE_TOOL("gs");
  // The PostScript procedure walks codes 0 to 255 of an encoding and prints "code name" for those
  // that are not .notdef. The lines M and W announce which encoding follows.
  const char* dump =
      "/dump { findencoding 0 1 255 { 2 copy get dup /.notdef ne { exch =only ( ) print =only (\\n) print } "
      "{ pop pop } ifelse } for pop } def (M\\n) print /MacRomanEncoding dump (W\\n) print /WinAnsiEncoding dump "
      "quit\n";
  // The program goes in through standard input, which the final "-" selects, and -q keeps the
  // start-up banner out of the output that is parsed below.
  const auto r = orvotest::Run("gs", {"-q", "-dNODISPLAY", "-dNOSAFER", "-"}, dump);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // current stays null until the M line has been seen, so text before it is ignored.
  std::map<int, std::string> gsMac, gsWin, *current = nullptr;
  for (const QString& l : QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts)) {
    if (l == "M") current = &gsMac;
    else if (l == "W") current = &gsWin;
    else if (current) (*current)[l.section(' ', 0, 0).toInt()] = l.section(' ', 1).toStdString();
  }
  std::map<int, std::string> mac, win;
  for (const auto& [code, name] : FontFileMacRomanEncoding().Dictionary()) mac[code] = name.toStdString();
  for (const auto& [code, name] : FontFileWinAnsiEncoding().Dictionary()) win[code] = name.toStdString();
  // Our deltas: no space at 0xCA; no hyphen at 0xAD; spaces at 0x0A and 0x0D.
  gsMac.erase(0xCA);
  gsWin.erase(0xAD);
  gsWin[0x0A] = gsWin[0x0D] = "space";
  EXPECT_EQ(mac, gsMac);
  EXPECT_EQ(win, gsWin);
}

// Besides listed names, "uni" or "u" followed by four hex digits is accepted, with prefix and
// digits in either case. Listed names do depend on case: "space" is found and "Space" is not.
TEST(FontData, GlyphListLookups) {
  const TFontFileUnicodeConverter& c = FontFileUnicodeConverter();
  struct Case {
    const char* name;
    bool found;
    uint16_t code;
  } cases[] = {
      {"Euro", true, 0x20AC},     {"uni20AC", true, 0x20AC}, {"UNI20ac", true, 0x20AC}, {"u20AC", true, 0x20AC},
      {"uni20AC1", false, 0},     {"radicalex", true, 0x203E}, {"a71", true, 0x25CF},  {"a1", true, 0x2701},
      {"a89", true, 0x2768},      {"a96", true, 0x2775},     {"uni00A0", true, 0x00A0}, {"space", true, 0x0020},
      // Names of several code points are not in the list.
      {"dalethatafpatah", false, 0}, {"lamedholamdageshhebrew", false, 0},
      // Malformed forms answer false instead of failing.
      {"uniZZZZ", false, 0},      {"uXYZW", false, 0},       {"u1F600", false, 0},      {"Space", false, 0},
  };
  for (const Case& t : cases) {
    // The marker value shows that a failed lookup leaves the caller's variable as it was.
    uint16_t code = 0xBEEF;
    EXPECT_EQ(c.FindCode(std::string_view(t.name), code), t.found) << t.name;
    EXPECT_EQ(code, t.found ? t.code : 0xBEEF) << t.name;
  }
}

TEST(FontData, EncodingEntriesAndLookupsThroughEncodings) {
  const auto& win = FontFileWinAnsiEncoding();
  EXPECT_EQ(win.NameOf(0xA0), "space");
  EXPECT_EQ(win.NameOf(0x95), "bullet");
  // 0x81 has no character of its own in WinAnsi and answers bullet, the same as 0x95.
  EXPECT_EQ(win.NameOf(0x81), "bullet");
  EXPECT_EQ(win.NameOf(0x0A), "space");
  EXPECT_EQ(win.NameOf(0x0D), "space");
  EXPECT_FALSE(win.Dictionary().count(0xAD));
  const auto& mac = FontFileMacRomanEncoding();
  EXPECT_EQ(mac.NameOf(0xDB), "currency");
  EXPECT_EQ(mac.NameOf(0x27), "quotesingle");
  EXPECT_EQ(mac.NameOf(0x60), "grave");
  EXPECT_FALSE(mac.Dictionary().count(0xCA));
  EXPECT_FALSE(mac.Dictionary().count(0xF0));
  EXPECT_EQ(FontFileMacRomanReversedEncoding().ReversedDictionary().at("Aring"), 0x81);
  const auto& zapf = FontFileZapfDingbatsEncoding();
  EXPECT_EQ(zapf.NameOf(0xF1), "a201");
  EXPECT_EQ(zapf.NameOf(0xF8), "a186");
  EXPECT_FALSE(zapf.Dictionary().count(0xF0));
  EXPECT_FALSE(zapf.Dictionary().count(0x80));
  EXPECT_EQ(FontFileSymbolEncoding().NameOf(0xA0), "Euro");
  EXPECT_EQ(FontFileStandardEncoding().NameOf(0xC5), "macron");

  const TFontFileUnicodeConverter& c = FontFileUnicodeConverter();
  uint16_t u = 0;
  // Two steps: the encoding turns 0x41 into a glyph name, here Alpha, and the glyph list turns the
  // name into U+0391.
  EXPECT_TRUE(c.FindCode(FontFileSymbolEncoding(), 0x41, u));
  EXPECT_EQ(u, 0x0391);
  EXPECT_TRUE(c.FindCode(FontFileZapfDingbatsEncoding(), 0x21, u));
  EXPECT_EQ(u, 0x2701);
  u = 7;
  EXPECT_FALSE(c.FindCode(FontFileWinAnsiEncoding(), 0x01, u));  // ".notdef"
  EXPECT_EQ(u, 7);
  // Through another glyph-code map; "Zdotaccent" falls back to "Zdot".
  TFontFileCustomEncoding empty;
  EXPECT_FALSE(TFontFileUnicodeConverter::FindCode(empty, c.GlyphCodes(), 0x41, u));
  TPDFWordDictionary custom = {{"Zdot", 0x017B}};
  // Deriving gives the constructor access to FDictionary, so a one-entry encoding can be made.
  // Code 0x5A gives "Zdotaccent", which the custom map lacks, and the lookup must then succeed
  // under "Zdot".
  struct TZEncoding : TFontFileCustomEncoding {
    TZEncoding() { FDictionary.emplace(0x5A, QStringLiteral("Zdotaccent")); }
  } z;
  EXPECT_TRUE(TFontFileUnicodeConverter::FindCode(z, custom, 0x5A, u));
  EXPECT_EQ(u, 0x017B);

  // The SID map and the stretch names.
  EXPECT_EQ(FontFileCFFStandardSIDs().at(0x0020), 1);
  // The keys are Unicode values, so the curly quote U+2019 has SID 8, while the straight quote
  // 0x27 has SID 104.
  EXPECT_EQ(FontFileCFFStandardSIDs().at(0x2019), 8);
  EXPECT_EQ(FontFileCFFStandardSIDs().at(0x0027), 104);
  EXPECT_EQ(FontFileCFFStandardSIDs().at(0x00DF), 149);
  EXPECT_STREQ(FontFileStretchNames[0], "UltraCondensed");
  // The names run from narrowest to widest, with Normal in the middle at index 4 of 0 to 8.
  EXPECT_STREQ(FontFileStretchNames[4], "Normal");
  EXPECT_STREQ(FontFileStretchNames[8], "UltraExpanded");
  EXPECT_EQ(FontFileMacintoshGlyphNames()[1], "null");
  EXPECT_EQ(FontFileMacintoshGlyphNames()[168], "increment");
  EXPECT_EQ(FontFileMacintoshGlyphNames()[257], "dcroat");
}

}  // namespace

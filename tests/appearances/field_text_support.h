#pragma once
// What the field-text tests share: the fixture font (DejaVu Sans of
// fonts-dejavu-core) as editable font data, and lines of glyphs written
// back as text ("{-387}" before a glyph whose offset is not 0).

#include "pdf/interactive/pdf_string_format.h"
#include "pdf/text/pdf_editable_fonts.h"

#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace fieldtexttest {

// One cache for the program: the font data keeps its glyph subset between tests.
inline pdf::TPDFEditableFontDataCache& Cache() {
  static pdf::TPDFEditableFontDataCache cache;
  return cache;
}

// DejaVu Sans, or nullptr when fonts-dejavu-core is not installed.
inline pdf::TPDFEditableFontData* DejaVu(pdf::TPDFEditableFontStyle style = 0) {
  return Cache().GetFontData(QStringLiteral("DejaVu Sans"), style, true);
}

#define FIELDTEXT_REQUIRE_FONT(data)                                               \
  if (!(data)) GTEST_SKIP() << "fixture font missing: install fonts-dejavu-core"; \
  static_assert(true)

inline pdf::TPDFEditableFontInfo FontInfo(pdf::TPDFEditableFontData* data, float size) {
  pdf::TPDFEditableFontInfo info;
  info.FontData = data;
  info.FontSize = size;
  return info;
}

// The characters of the glyphs of `alphabet`, by glyph index.
inline std::map<uint32_t, QString> GlyphNames(pdf::TPDFEditableFontData& data, const QString& alphabet) {
  std::map<uint32_t, QString> names;
  for (uint32_t cp : alphabet.toUcs4()) {
    const char32_t c = char32_t(cp);
    const QString s = QString::fromUcs4(&c, 1);
    auto run = data.ProcessString(s, 0, false);
    if (run && !run->Empty()) names.try_emplace(run->Glyphs().front().FIndex, s);
  }
  return names;
}

inline const QString& Alphabet() {
  static const QString a = [] {
    QString s;
    for (char16_t c = 32; c < 127; ++c) s += QChar(c);
    s += QChar(0x00AD);
    for (char16_t c = 0x05D0; c <= 0x05EA; ++c) s += QChar(c);
    return s;
  }();
  return a;
}

inline std::string LineText(pdf::TPDFEditableFontData& data, const pdf::TPDFGlyphRun& run) {
  static std::map<pdf::TPDFEditableFontData*, std::map<uint32_t, QString>> names;
  auto it = names.find(&data);
  if (it == names.end()) it = names.emplace(&data, GlyphNames(data, Alphabet())).first;
  QString text;
  for (const pdf::TPDFGlyph& g : run.Glyphs()) {
    if (std::lround(g.FOffset) != 0) text += QStringLiteral("{%1}").arg(std::lround(g.FOffset));
    auto n = it->second.find(g.FIndex);
    text += n == it->second.end() ? QStringLiteral("?") : n->second;
  }
  return text.toStdString();
}

inline std::vector<std::string> LineTexts(pdf::TPDFEditableFontData& data, const pdf::TPDFGlyphRunList& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(LineText(data, *l));
  return out;
}

// The width in thousandths of an em of the text's glyphs.
inline double EmWidth(pdf::TPDFEditableFontData& data, const QString& text) {
  auto run = data.ProcessString(text, 0, false);
  return run ? run->Width() : 0;
}

}  // namespace fieldtexttest

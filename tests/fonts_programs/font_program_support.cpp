/*
 * Runs outside programs and FreeType for the tests and turns what they report into plain strings
 * that can be compared directly. RunProbe and RunOracle both go through RunProgram, which puts a
 * failure into the returned text, so a caller has one string to check either way. FreeTypeOutlines
 * works inside the test process and reports its failures in the same manner.
 */
#include "tests/fonts_programs/font_program_support.h"

#include "tests/support/test_support.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <sstream>

namespace fontprogramtest {

std::filesystem::path Probe() { return orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe"; }
std::filesystem::path Oracle(const char* script) { return orvotest::SourceDir() / "tests/oracles" / script; }

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder, const std::string& extension) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // With the error code overload a folder that cannot be opened gives an empty list, not an
  // exception. The extension is compared with its dot, as in ".pdf".
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == extension) files.push_back(e.path());
  // Directory order is unspecified, so sorting keeps runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

std::string RunProgram(const QString& program, const std::vector<std::string>& args) {
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  const orvotest::ProcessResult r = orvotest::Run(program, list, {}, 600000);
  if (r.exitCode != 0) return "exit " + std::to_string(r.exitCode) + ": " + r.err;
  return r.out;
}

}  // namespace

std::string RunProbe(const std::vector<std::string>& args) {
  return RunProgram(QString::fromStdString(Probe().string()), args);
}

std::string RunOracle(const char* script, const std::vector<std::string>& args) {
  // The script path must come first: python3 takes it as the program to run and hands the rest to
  // it as arguments.
  std::vector<std::string> all{Oracle(script).string()};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(QStringLiteral("/usr/bin/python3"), all);
}

std::string FreeTypeOutlines(const std::vector<uint8_t>& font) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library)) return "no FreeType";
  FT_Face face = nullptr;
  std::ostringstream out;
  // FreeType reads the caller's bytes in place, so the font must stay alive until FT_Done_Face.
  if (FT_New_Memory_Face(library, font.data(), FT_Long(font.size()), 0, &face)) {
    FT_Done_FreeType(library);
    return "FreeType cannot open the font";
  }
  out << "glyphs " << face->num_glyphs << "\n";
  for (FT_Long g = 0; g < face->num_glyphs; ++g) {
    // Unscaled loading gives font units and needs no size set on the face. A glyph that fails
    // still gets its own line, so later glyphs stay comparable.
    if (FT_Load_Glyph(face, FT_UInt(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) {
      out << g << " error\n";
      continue;
    }
    const FT_Outline& o = face->glyph->outline;
    out << g << " adv " << face->glyph->advance.x << " n " << o.n_points << ":";
    // The low two tag bits tell the point kind: 1 on the curve, 0 a quadratic control point, 2 a
    // cubic one.
    for (int i = 0; i < o.n_points; ++i) out << " " << o.points[i].x << "," << o.points[i].y << "/" << int(o.tags[i] & 3);
    out << " |";
    for (int i = 0; i < o.n_contours; ++i) out << " " << o.contours[i];
    out << "\n";
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return out.str();
}

std::vector<std::pair<std::string, std::string>> ListLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first tab only, so "a<TAB>b<TAB>c" gives "a" and "b<TAB>c"; lines without a
    // tab are dropped.
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) lines.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return lines;
}

}  // namespace fontprogramtest

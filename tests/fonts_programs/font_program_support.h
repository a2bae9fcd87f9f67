#pragma once
// Shared by the font-program tests: the probe and the oracle scripts, fonts
// installed by the system packages, and FreeType outlines.

#include <filesystem>
#include <string>
#include <vector>

namespace fontprogramtest {

std::filesystem::path Probe();
std::filesystem::path Oracle(const char* script);
// The files of a folder with that extension, sorted.
std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder, const std::string& extension);
// Runs the probe or an oracle; the output, or "exit N: stderr" on failure.
std::string RunProbe(const std::vector<std::string>& args);
std::string RunOracle(const char* script, const std::vector<std::string>& args);
// The outline of every glyph as FreeType loads it unscaled (points, tags,
// contour ends per glyph), or the FreeType error text.
std::string FreeTypeOutlines(const std::vector<uint8_t>& font);
// "PDF<TAB>OBJ" lines of an oracle's --list.
std::vector<std::pair<std::string, std::string>> ListLines(const std::string& text);

}  // namespace fontprogramtest

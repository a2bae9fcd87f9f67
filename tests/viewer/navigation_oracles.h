#pragma once
// The navigation pane's outside oracles: a pikepdf walk of the outline tree
// (tests/viewer/outline_oracles.py), pikepdf's attachment names in code-unit
// order (tests/viewer/attachment_oracles.py) and mutool's outline shape.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <utility>
#include <vector>

namespace viewertest {

// A bookmark as the walk gives it: its id, its parent's (0 at the top),
// its destination page from 1 (0 without one) and its title.
struct TBookmarkRow {
  int32_t Id = 0, Parent = 0, Page = 0;
  QString Title;
  bool operator==(const TBookmarkRow&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TBookmarkRow& r);

// pikepdf's pre-order walk of the file's outline.
std::vector<TBookmarkRow> PikepdfWalk(const std::filesystem::path& file);

// pikepdf's file names (UF, else F) of the embedded files and the file
// attachment annotations, sorted by UTF-16 code units.
QStringList PikepdfAttachmentNames(const std::filesystem::path& file);

// A copy of the file in `dir` given five attachments by pikepdf ("beta",
// "Alpha", "zeta", "Éclair", "_under"); empty when pikepdf failed.
std::filesystem::path FiveAttachmentsCopy(const std::filesystem::path& file, const std::filesystem::path& dir);

// `mutool show FILE outline`: one line per bookmark, a marker, one tab per
// level, the quoted title; the shape as (depth, title) pairs.
std::vector<std::pair<int, QString>> MutoolShape(const std::filesystem::path& file);

}  // namespace viewertest

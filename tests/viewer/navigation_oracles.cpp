/*
 * Runs outside programs, two Python scripts and mutool, on a PDF and turns what they print into
 * rows, names and pairs that tests can compare. The functions keep no state and work alike: start
 * the tool, record a nonzero exit code as a test failure with the tool's stderr, then parse
 * standard output. EXPECT_EQ doesn't stop the function, so after a failure the caller still gets
 * whatever could be parsed, often an empty container.
 */
#include "tests/viewer/navigation_oracles.h"

#include "tests/support/test_support.h"
#include "tests/viewer/viewer_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace viewertest {

std::ostream& operator<<(std::ostream& os, const TBookmarkRow& r) {
  return os << r.Id << " " << r.Parent << " " << r.Page << " \"" << r.Title.toStdString() << "\"";
}

std::vector<TBookmarkRow> PikepdfWalk(const std::filesystem::path& file) {
  const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                               {Str(orvotest::SourceDir() / "tests/viewer/outline_oracles.py"),
                                QStringLiteral("walk"), Str(file)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<TBookmarkRow> rows;
  for (const QString& line : QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // Each line is a JSON object of its own. A line that doesn't parse gives an empty object, so
    // it adds a row of zeros and an empty title instead of being dropped.
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    rows.push_back({o.value("id").toInt(), o.value("parent").toInt(), o.value("page").toInt(),
                    o.value("title").toString()});
  }
  return rows;
}

QStringList PikepdfAttachmentNames(const std::filesystem::path& file) {
  const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                               {Str(orvotest::SourceDir() / "tests/viewer/attachment_oracles.py"),
                                QStringLiteral("names"), Str(file)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  QStringList names;
  for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array())
    names << v.toString();
  return names;
}

std::filesystem::path FiveAttachmentsCopy(const std::filesystem::path& file, const std::filesystem::path& dir) {
  const std::filesystem::path copy = dir / "five.pdf";
  const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                               {Str(orvotest::SourceDir() / "tests/viewer/attachment_oracles.py"),
                                QStringLiteral("five"), Str(file), Str(copy)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The path is handed out only after success, so a caller can test it for empty before opening
  // the copy.
  return r.exitCode == 0 ? copy : std::filesystem::path();
}

std::vector<std::pair<int, QString>> MutoolShape(const std::filesystem::path& file) {
  const auto r = orvotest::Run(QStringLiteral("mutool"), {QStringLiteral("show"), Str(file), QStringLiteral("outline")});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::pair<int, QString>> shape;
  for (const QString& line : QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // Index 0 holds the marker, so the tabs are counted from index 1. A top-level bookmark has one
    // tab and gets depth 0, its child has two and gets depth 1.
    int tabs = 0, i = 1;
    while (i < line.size() && line[i] == QLatin1Char('\t')) ++tabs, ++i;
    // The closing quote is the last one followed by a tab, so quotes inside a title stay part of
    // it. With one tab after the marker and the title Intro, open is 2 and close is 8, and mid(3,
    // 5) gives Intro.
    const qsizetype open = line.indexOf(QLatin1Char('"'), i), close = line.lastIndexOf(QLatin1String("\"\t"));
    if (open < 0 || close <= open) continue;
    shape.emplace_back(tabs - 1, line.mid(open + 1, close - open - 1));
  }
  return shape;
}

}  // namespace viewertest

/*
 * Checks the annotation properties our probe reports against those pikepdf reports. The oracle
 * script is run over the files in batches and its output sorted by file; the probe then runs once
 * for each file to be compared, and the two arrays are matched by position. Differences are
 * recorded as test failures and do not stop the run.
 */
#pragma once
// The property views of annotations as JSON: ours from `pdfprobe annots
// --json`, pikepdf's from tests/oracles/annot_oracles.py json, and their
// comparison (numbers within 0.01).

#include "tests/annotations/annotation_fixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace annottest {

// Equal, numbers within 0.01.
inline bool Same(const QJsonValue& a, const QJsonValue& b) {
  // 10 and 10.005 are equal, 10 and 10.02 are not. JSON integers count as doubles here too.
  if (a.isDouble() && b.isDouble()) return std::fabs(a.toDouble() - b.toDouble()) <= 0.01;
  if (a.isArray() && b.isArray()) {
    const QJsonArray x = a.toArray(), y = b.toArray();
    if (x.size() != y.size()) return false;
    for (qsizetype i = 0; i < x.size(); ++i)
      if (!Same(x.at(i), y.at(i))) return false;
    return true;
  }
  if (a.isObject() && b.isObject()) {
    const QJsonObject x = a.toObject(), y = b.toObject();
    // keys() is sorted, so the order in which members were written does not matter.
    if (x.keys() != y.keys()) return false;
    for (const QString& k : x.keys())
      if (!Same(x.value(k), y.value(k))) return false;
    return true;
  }
  // Strings, booleans and nulls must match exactly, and values of different types differ: 1 is not
  // "1".
  return a == b;
}

inline std::string Show(const QJsonValue& v) {
  // A JSON document holds only an array or object at its top, hence the wrapping: 5 is shown as
  // [5].
  return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).toStdString();
}

inline QJsonArray Parse(const std::string& text) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).array();
}

// pikepdf's views of the files, by file; files it cannot read are missing.
inline std::map<std::string, QJsonArray> OracleViews(const std::vector<std::string>& files) {
  std::map<std::string, QJsonArray> views;
  // Batches keep the command line short: 450 files take three runs, of 200, 200 and 50.
  for (size_t start = 0; start < files.size(); start += 200) {
    QStringList args{Oracle("annot_oracles.py"), QStringLiteral("json")};
    for (size_t i = start; i < std::min(files.size(), start + 200); ++i) args << QString::fromStdString(files[i]);
    const auto result = orvotest::Run(kPython, args, {}, 1800000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::istringstream in(result.out);
    std::string current;
    for (std::string line; std::getline(in, line);) {
      // A "== " line names the file for the JSON line after it. "!error" adds no entry, which is
      // how an unreadable file stays out of the map.
      if (line.rfind("== ", 0) == 0)
        current = line.substr(3);
      else if (!current.empty() && line != "!error")
        views[current] = Parse(line);
    }
  }
  return views;
}

// Ours; nothing when the probe refuses the file.
inline std::optional<QJsonArray> ProbeView(const std::string& file) {
  const auto r = orvotest::Run(Probe(), {QStringLiteral("annots"), QString::fromStdString(file), QStringLiteral("--json")});
  // Distinct from an empty array, which stands for a file that was read but lists no annotations.
  if (r.exitCode != 0) return std::nullopt;
  return Parse(r.out);
}

// Compares ours with pikepdf's, annotation by annotation; answers how many
// annotations were compared.
inline int CompareWithOracle(const std::vector<std::string>& files, bool skipEmpty = false) {
  const auto theirs = OracleViews(files);
  int compared = 0;
  for (const std::string& file : files) {
    auto t = theirs.find(file);
    if (t == theirs.end() || (skipEmpty && t->second.isEmpty())) continue;
    const std::optional<QJsonArray> ours = ProbeView(file);
    EXPECT_TRUE(ours.has_value()) << file;
    if (!ours) continue;
    // A differing count fails, yet the common part is still compared: 3 against 5 compares and
    // counts 3.
    EXPECT_EQ(ours->size(), t->second.size()) << file;
    for (qsizetype i = 0; i < std::min(ours->size(), t->second.size()); ++i, ++compared)
      EXPECT_TRUE(Same(ours->at(i), t->second.at(i)))
          << file << " #" << i << "\n ours " << Show(ours->at(i)) << "\n them " << Show(t->second.at(i));
  }
  return compared;
}

}  // namespace annottest

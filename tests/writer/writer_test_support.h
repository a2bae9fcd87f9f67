/*
 * Runs the external tools the writer tests compare against and returns their exit code and output.
 * Summary goes through Oracle, and CheckClean through Qpdf, so each tool's launch is set in one
 * place. The helpers are inline because several test sources may include them.
 */
#pragma once
// Shared by the writer tests: the probe, the oracle script and qpdf.

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <filesystem>
#include <string>

namespace writertest {

inline QString Path(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }
inline QString Probe() { return Path(orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe"); }
inline QString OracleScript() { return Path(orvotest::SourceDir() / "tests/oracles/writer_oracles.py"); }

inline orvotest::ProcessResult Oracle(const QStringList& args) {
  // The script path comes first, so args start with the script's own subcommand, such as
  // "summary".
  return orvotest::Run(QStringLiteral("/usr/bin/python3"), QStringList{OracleScript()} + args);
}
inline std::string Summary(const std::filesystem::path& file, const QString& password = {}) {
  QStringList args{QStringLiteral("summary"), Path(file)};
  if (!password.isEmpty()) args << password;
  const auto result = Oracle(args);
  // ASSERT_EQ cannot be used in a function returning a value; after a failure the test continues
  // with whatever output there was.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  return result.out;
}
inline orvotest::ProcessResult Qpdf(const QStringList& args) { return orvotest::Run(QStringLiteral("qpdf"), args); }
// "qpdf --check" exits 0 with no warnings (exit 3 means warnings).
inline bool CheckClean(const std::filesystem::path& file, const QString& password = {}) {
  QStringList args{QStringLiteral("--check")};
  if (!password.isEmpty()) args << QStringLiteral("--password=") + password;
  return Qpdf(args << Path(file)).exitCode == 0;
}
inline orvotest::ProcessResult RunProbe(const QStringList& args) { return orvotest::Run(Probe(), args); }

}  // namespace writertest

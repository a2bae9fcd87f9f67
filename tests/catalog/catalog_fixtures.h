/*
 * Makes the PDF files for these tests in a temporary folder on the first request and hands out
 * paths into it. The tools have to be checked first, which the macro does, since the first path
 * asked for runs the script.
 */
#pragma once
// The fixtures of the document-model tests, made once per test process by
// tests/oracles/document_fixtures.py (pikepdf and qpdf).

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace catalogtest {

inline const char* const kPython = "/usr/bin/python3";

inline bool HaveFixtureTools() {
  return std::filesystem::exists(kPython) && orvotest::HaveTool("qpdf");
}

inline const std::filesystem::path& Fixtures() {
  // Declared before the folder, whose initializer uses it. The files stay until the process ends.
  static orvotest::TempDir temp;
  static const std::filesystem::path folder = [] {
    const std::filesystem::path f = temp.Path() / "document-fixtures";
    const auto script = orvotest::SourceDir() / "tests/oracles/document_fixtures.py";
    const auto result = orvotest::Run(kPython, {QString::fromStdString(script.string()), QString::fromStdString(f.string())});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return f;
  }();
  return folder;
}

inline QString FixturePath(const char* name) { return QString::fromStdString((Fixtures() / name).string()); }

}  // namespace catalogtest

// GTEST_SKIP returns from the enclosing function, so this belongs in a void SetUp or a test body.
#define CATALOG_REQUIRE_FIXTURES()                                                           \
  do {                                                                                        \
    if (!::catalogtest::HaveFixtureTools()) GTEST_SKIP() << "python3 with pikepdf or qpdf missing"; \
  } while (0)

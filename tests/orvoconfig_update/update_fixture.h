#pragma once
// The shared set-up of the update tests: the test PKI, a trusted HTTPS
// server on 127.0.0.1, a configuration that trusts only the test CA and the
// test signing key, and a fresh schedule and download folder per test.

#include "config-editor/update_check.h"
#include "tests/orvoconfig_update/https_test_server.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <memory>

namespace orvotest {

const TTestPki& Pki();

struct TCheckOutcome {
  bool Done = false;
  orvo::TUpdateCheckResult Result = orvo::ucrNetworkError;
  orvo::TUpdateInfo Info;
  QString ErrorText;
};

enum class TSig { Good, None, OtherKey, Garbage };

class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The update information path and its signature.
  static QString InfoPath() { return QStringLiteral("/updateinfo/orvoscan.info"); }
  // Trusts the test CA and the test key; the editor's identifiers, version 2.1.0.0.
  orvo::TUpdateConfig Config() const;
  // Serves the update information (and its signature) on the server.
  void Serve(const QByteArray& info, TSig sig = TSig::Good);
  // Runs one check to its end.
  TCheckOutcome Check(const orvo::TUpdateConfig& config);
  TCheckOutcome Check() { return Check(Config()); }

  std::unique_ptr<THttpsTestServer> Server;
};

// "[UPDATE]" and the lines, CR LF separated.
QByteArray Ini(const QString& section, const QStringList& lines);
QString DownloadFolder();
// Names in the download folder.
QStringList DownloadFolderEntries();

}  // namespace orvotest

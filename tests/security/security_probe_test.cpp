// End to end: "pdfprobe encryption FILE --password P" opens the file through
// the reader and prints the lines qpdf prints for the same file and password.

#include "tests/security/security_fixtures.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

using namespace sectest;
using orvotest::CorpusDir;

namespace {

std::filesystem::path Probe() { return ProbeProgram(); }

// qpdf's lines without the one that recovers the user password.
std::string QpdfLines(const std::string& output) {
  std::istringstream in(output);
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    if (line.rfind("User password = ", 0) == 0) continue;
    out += line + "\n";
  }
  return out;
}

// Compares the probe with qpdf for one password; answers whether qpdf took it.
bool ExpectProbeEqualsQpdf(const std::filesystem::path& file, const std::string& password) {
  SCOPED_TRACE(file.filename().string() + " with '" + password + "'");
  const QpdfEncryption qpdf = QpdfShowEncryption(file, password);
  const auto ours = orvotest::Run(QString::fromStdString(Probe().string()),
                                  {"encryption", QString::fromStdString(file.string()), "--password",
                                   QString::fromStdString(password)});
  if (qpdf.Ok) {
    EXPECT_EQ(ours.exitCode, 0) << ours.err;
    EXPECT_EQ(ours.out, QpdfLines(qpdf.Output));
  } else {
    EXPECT_EQ(ours.exitCode, 1);
    EXPECT_NE(ours.err.find("The password you supplied is not correct."), std::string::npos) << ours.err;
  }
  return qpdf.Ok;
}

struct MatrixCase {
  const char* name;
  QStringList encryptArgs;
  bool weak;
};

// The fixture step's files probe/<name>.pdf: a ghostscript document that qpdf
// encrypts with user password "u" and owner password "o" and these
// restrictions.
TEST(SecurityProbe, EncryptedVariantsPrintLikeQpdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  ASSERT_TRUE(std::filesystem::exists(Probe())) << Probe();
  // rc4_40: --print=n --modify=n; rc4_128: --print=low --extract=n;
  // rc4_128_v4: --force-V4 --cleartext-metadata; aes_128: --assemble=n
  // --form=n; aes_256: --modify=annotate --annotate=n; aes_256_r5: --force-R5
  // --cleartext-metadata; object_streams: AES-256 with object streams.
  for (const char* name : {"rc4_40", "rc4_128", "rc4_128_v4", "aes_128", "aes_256", "aes_256_r5", "object_streams"}) {
    SCOPED_TRACE(name);
    const auto out = orvotest::Fixture("probe/" + std::string(name) + ".pdf");
    EXPECT_TRUE(ExpectProbeEqualsQpdf(out, "u"));
    EXPECT_TRUE(ExpectProbeEqualsQpdf(out, "o"));
    EXPECT_FALSE(ExpectProbeEqualsQpdf(out, "wrong"));
  }
}

// The same restrictions on a qpdf test file of the corpus, encrypted here.
TEST(SecurityProbe, EncryptedCorpusVariantsPrintLikeQpdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_CORPUS("qpdf/qtest/20-pages.pdf");
  ASSERT_TRUE(std::filesystem::exists(Probe())) << Probe();
  const std::vector<MatrixCase> cases = {
      {"rc4_40", {"40", "--print=n", "--modify=n"}, true},
      {"rc4_128", {"128", "--print=low", "--extract=n"}, true},
      {"rc4_128_v4", {"128", "--force-V4", "--cleartext-metadata"}, true},
      {"aes_128", {"128", "--use-aes=y", "--assemble=n", "--form=n"}, false},
      {"aes_256", {"256", "--modify=annotate", "--annotate=n"}, false},
      {"aes_256_r5", {"256", "--force-R5", "--cleartext-metadata"}, true},
      {"object streams", {"256", "--", "--object-streams=generate"}, false},
  };
  orvotest::TempDir dir;
  const auto source = CorpusDir() / "qpdf" / "qtest" / "20-pages.pdf";
  const auto plain = dir / "plain.pdf";
  ASSERT_EQ(orvotest::Run("qpdf", {"--password=user", "--decrypt", QString::fromStdString(source.string()),
                                   QString::fromStdString(plain.string())})
                .exitCode,
            0);
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = dir / (std::string(c.name) + ".pdf");
    QStringList args;
    if (c.weak) args << "--allow-weak-crypto";
    args << QString::fromStdString(plain.string()) << "--encrypt" << "u" << "o" << c.encryptArgs;
    if (!c.encryptArgs.contains("--")) args << "--";
    args << QString::fromStdString(out.string());
    const auto made = orvotest::Run("qpdf", args);
    ASSERT_TRUE(made.exitCode == 0 || made.exitCode == 3) << made.err;
    EXPECT_TRUE(ExpectProbeEqualsQpdf(out, "u"));
    EXPECT_TRUE(ExpectProbeEqualsQpdf(out, "o"));
    EXPECT_FALSE(ExpectProbeEqualsQpdf(out, "wrong"));
  }
}

TEST(SecurityProbe, EncryptedCorpusFilesPrintLikeQpdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  ASSERT_TRUE(std::filesystem::exists(Probe())) << Probe();
  const std::vector<std::string> passwords = {"", "user", "owner", "u", "o", "z", "view", "master", "openpassword"};
  const std::vector<std::string> files = {
      "qpdf/qtest/V4-aes-clearmeta.pdf",
      "qpdf/qtest/V4.pdf",
      "qpdf/qtest/enc-R2,V1,U=view,O=master.pdf",
      "qpdf/qtest/enc-R3,V2,U=view,O=master.pdf",
      "qpdf/qtest/enc-XI-R6,V5,U=view,O=master.pdf",
      "qpdf/qtest/encrypted-positive-P.pdf",
      "qpdf/qtest/metadata-crypt-filter.pdf",
      "qpdf/qtest/c-r5-in.pdf",
      "qpdf/qtest/c-r6-in.pdf",
      "sample-files/005-libreoffice-writer-password/libreoffice-writer-password.pdf",
  };
  ORVO_REQUIRE_CORPUS("qpdf/qtest");
  for (const auto& name : files) {
    const auto path = CorpusDir() / name;
    if (!std::filesystem::exists(path)) {
      ADD_FAILURE() << "missing from the shared corpus: " << path;
      continue;
    }
    for (const auto& p : passwords) ExpectProbeEqualsQpdf(path, p);
  }
}

// Every stream (raw, deciphered) and every top-level string of every object
// as the reader gives them, against qpdf's deciphered objects.
void ExpectObjectsEqualQpdf(const std::filesystem::path& file, const std::string& password) {
  SCOPED_TRACE(file.filename().string());
  const QJsonObject expected = QpdfObjects(file, password);
  ASSERT_FALSE(expected.isEmpty());
  const auto listing = orvotest::Run(QString::fromStdString(Probe().string()),
                                     {"objects", QString::fromStdString(file.string()), "--password",
                                      QString::fromStdString(password)});
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  std::map<std::string, std::string> lines;  // "N G" -> our object
  std::istringstream in(listing.out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
  }
  // Every stream's deciphered data in one run of the probe, one file each.
  const auto isStream = [](const QJsonObject& object) {
    return object.contains("stream") &&
           object.value("stream").toObject().value("dict").toObject().value("/Type").toString() != "/XRef";
  };
  QStringList streamArgs = {"stream", QString::fromStdString(file.string())};
  for (auto it = expected.begin(); it != expected.end(); ++it)
    if (it.key().startsWith("obj:") && isStream(it.value().toObject())) streamArgs << it.key().mid(4).split(' ').value(0);
  orvotest::TempDir into;
  streamArgs << "--into=" + QString::fromStdString(into.Path().string()) << "--raw" << "--password"
             << QString::fromStdString(password);
  const auto dumped = orvotest::Run(QString::fromStdString(Probe().string()), streamArgs);
  ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
  int streams = 0;
  int strings = 0;
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    const QString key = it.key();
    if (!key.startsWith("obj:")) continue;
    const QStringList parts = key.mid(4).split(' ');
    const std::string id = (parts.value(0) + " " + parts.value(1)).toStdString();
    const QJsonObject object = it.value().toObject();
    QJsonObject dict = object.value("value").toObject();
    if (object.contains("stream")) {
      const QJsonObject stream = object.value("stream").toObject();
      dict = stream.value("dict").toObject();
      if (!isStream(object)) continue;
      const std::filesystem::path data = into.Path() / parts.value(0).toStdString();
      EXPECT_TRUE(std::filesystem::exists(data)) << "stream " << id << " not read";
      const std::vector<uint8_t> bytes = std::filesystem::exists(data) ? orvotest::ReadFileBytes(data)
                                                                       : std::vector<uint8_t>();
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
                QByteArray::fromBase64(stream.value("data").toString().toLatin1()).toStdString())
          << "stream " << id;
      ++streams;
    }
    const auto found = lines.find(id);
    if (found == lines.end()) continue;
    for (auto e = dict.begin(); e != dict.end(); ++e) {
      const QString value = e.value().toString();
      if (!value.startsWith("b:") && !value.startsWith("u:")) continue;
      const std::string bytes = QpdfJsonBytes(value);
      if (value.startsWith("u:") &&
          std::any_of(bytes.begin(), bytes.end(), [](char ch) { return static_cast<unsigned char>(ch) > 0x7F; })) {
        continue;
      }
      const std::string hex = e.key().toStdString() + " <" + ToHex(pdf::TPDFByteArray(bytes.begin(), bytes.end())) + ">";
      std::string upper = hex;
      std::transform(upper.begin() + long(e.key().size()), upper.end(), upper.begin() + long(e.key().size()),
                     [](char ch) { return char(std::toupper(static_cast<unsigned char>(ch))); });
      // Text strings may be stored as UTF-16BE with a byte-order mark.
      std::string utf16 = e.key().toStdString() + " <feff";
      for (char ch : bytes) utf16 += "00" + ToHex(pdf::TPDFByteArray{static_cast<uint8_t>(ch)});
      utf16 += ">";
      const bool present = found->second.find(hex) != std::string::npos ||
                           found->second.find(upper) != std::string::npos ||
                           (value.startsWith("u:") && found->second.find(utf16) != std::string::npos);
      EXPECT_TRUE(present) << id << " lacks " << hex << " in " << found->second;
      ++strings;
    }
  }
  EXPECT_GT(streams, 0);
  EXPECT_GT(strings, 0);
}

// The fixture step's files objects/<name>.pdf (a ghostscript document with
// Info strings and an XMP stream, encrypted by qpdf with "u" and "o"), and
// objects of generation 1, which mutool keeps when it encrypts.
TEST(SecurityProbe, DecryptedObjectsEqualQpdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  ASSERT_TRUE(std::filesystem::exists(Probe())) << Probe();
  for (const char* name : {"rc4_40", "rc4_128", "rc4_128_v4", "aes_128_cleartext", "aes_256", "aes_256_r5_cleartext",
                           "aes_256_object_streams"}) {
    SCOPED_TRACE(name);
    const auto out = orvotest::Fixture("objects/" + std::string(name) + ".pdf");
    ExpectObjectsEqualQpdf(out, "u");
    ExpectObjectsEqualQpdf(out, "o");
  }
  if (orvotest::HaveTool("mutool")) {
    orvotest::TempDir dir;
    const auto gen1 = dir / "gen1.pdf";
    orvotest::WriteFileBytes(gen1, MakeGenerationOneFile());
    for (const char* method : {"rc4-128", "aes-128", "aes-256"}) {
      SCOPED_TRACE(method);
      const auto out = dir / (std::string(method) + ".pdf");
      ASSERT_EQ(orvotest::Run("mutool", {"clean", "-E", method, "-U", "u", "-O", "o",
                                         QString::fromStdString(gen1.string()), QString::fromStdString(out.string())})
                    .exitCode,
                0);
      ExpectObjectsEqualQpdf(out, "u");
    }
  }
}

// A qpdf test file of the corpus encrypted here in the same variants, and
// files of other writers.
TEST(SecurityProbe, DecryptedCorpusObjectsEqualQpdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_CORPUS("qpdf/qtest/V4-aes-clearmeta.pdf");
  ASSERT_TRUE(std::filesystem::exists(Probe())) << Probe();
  orvotest::TempDir dir;
  const auto source = CorpusDir() / "qpdf" / "qtest" / "V4-aes-clearmeta.pdf";  // with Info strings and XMP
  const auto plain = dir / "plain.pdf";
  ASSERT_EQ(orvotest::Run("qpdf", {"--password=", "--decrypt", QString::fromStdString(source.string()),
                                   QString::fromStdString(plain.string())})
                .exitCode,
            0);
  const std::vector<MatrixCase> cases = {
      {"rc4_40", {"40"}, true},
      {"rc4_128", {"128"}, true},
      {"rc4_128_v4", {"128", "--force-V4"}, true},
      {"aes_128_cleartext", {"128", "--use-aes=y", "--cleartext-metadata"}, false},
      {"aes_256", {"256"}, false},
      {"aes_256_r5_cleartext", {"256", "--force-R5", "--cleartext-metadata"}, true},
      {"aes_256_object_streams", {"256", "--", "--object-streams=generate"}, false},
  };
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = dir / (std::string(c.name) + ".pdf");
    QStringList args;
    if (c.weak) args << "--allow-weak-crypto";
    args << QString::fromStdString(plain.string()) << "--encrypt" << "u" << "o" << c.encryptArgs;
    if (!c.encryptArgs.contains("--")) args << "--";
    args << QString::fromStdString(out.string());
    const auto made = orvotest::Run("qpdf", args);
    ASSERT_TRUE(made.exitCode == 0 || made.exitCode == 3) << made.err;
    ExpectObjectsEqualQpdf(out, "u");
    ExpectObjectsEqualQpdf(out, "o");
  }
  ExpectObjectsEqualQpdf(CorpusDir() / "qpdf" / "qtest" / "enc-XI-R6,V5,U=view,O=master.pdf", "view");
  ExpectObjectsEqualQpdf(CorpusDir() / "qpdf" / "qtest" / "enc-R2,V1,U=view,O=master.pdf", "master");
  ExpectObjectsEqualQpdf(CorpusDir() / "sample-files" / "005-libreoffice-writer-password" /
                             "libreoffice-writer-password.pdf",
                         "openpassword");
}

}  // namespace

// Encrypted files: strings and streams are deciphered while they are read,
// with the user and with the owner password, for every kind of standard
// encryption that qpdf writes; the result equals pikepdf's reading. A wrong
// password refuses the file with the engine's message.

#include "tests/reader/reader_test_files.h"
#include "tests/security/security_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

QString Probe() { return QString::fromStdString((readertest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Reads an encrypted file (user password "u", owner password "o") with
// either password like pikepdf does, and refuses a wrong one.
void ExpectReadsLikePikepdf(const std::filesystem::path& file, const std::string& name) {
  SCOPED_TRACE(name);
  const auto oracle = orvotest::Run(
      "/usr/bin/python3", {Str(readertest::SourceDir() / "tests/oracles/pikepdf_objects.py"), Str(file), "--password", "u"});
  ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
  for (const char* password : {"u", "o"}) {
    const auto probe = orvotest::Run(Probe(), {"objects", Str(file), "--password", password});
    EXPECT_EQ(probe.exitCode, 0) << password << ": " << probe.err;
    EXPECT_EQ(probe.out, oracle.out) << "with password " << password;
  }
  const auto wrong = orvotest::Run(Probe(), {"walk", Str(file), "--password", "wrong"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.err, "The password you supplied is not correct.\n");
}

// The fixture step encrypts a document with an outline (titles are strings of
// indirect objects), Info strings and an XMP stream with qpdf in these
// variants.
TEST(EncryptedFiles, ReadLikePikepdfWithEitherPassword) {
  for (const char* name : {"rc4-40", "rc4-128", "aes-128", "aes-128-objstm", "aes-256", "aes-256-r5",
                           "aes-256-cleartext-metadata"}) {
    ExpectReadsLikePikepdf(orvotest::Fixture("reader/" + std::string(name) + ".pdf"), name);
  }
}

// The same variants of a pdfLaTeX document of the corpus.
TEST(EncryptedFiles, CorpusDocumentReadsLikePikepdfWithEitherPassword) {
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_CORPUS("sample-files/006-pdflatex-outline/pdflatex-outline.pdf");
  orvotest::TempDir dir;
  const auto source = readertest::Corpus() / "sample-files/006-pdflatex-outline/pdflatex-outline.pdf";
  struct Variant {
    const char* name;
    QStringList args;
  } variants[] = {
      {"rc4-40", {"--allow-weak-crypto", "--encrypt", "u", "o", "40", "--"}},
      {"rc4-128", {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--"}},
      {"aes-128", {"--encrypt", "u", "o", "128", "--use-aes=y", "--"}},
      {"aes-128-objstm", {"--encrypt", "u", "o", "128", "--use-aes=y", "--", "--object-streams=generate"}},
      {"aes-256", {"--encrypt", "u", "o", "256", "--"}},
      {"aes-256-r5", {"--allow-weak-crypto", "--encrypt", "u", "o", "256", "--force-R5", "--"}},
      {"aes-256-cleartext-metadata", {"--encrypt", "u", "o", "256", "--cleartext-metadata", "--"}},
  };
  for (const auto& v : variants) {
    const auto file = dir / (std::string(v.name) + ".pdf");
    QStringList args = v.args;
    args << Str(source) << Str(file);
    ASSERT_EQ(orvotest::Run("qpdf", args).exitCode, 0) << v.name;
    ExpectReadsLikePikepdf(file, v.name);
  }
}

// Objects of generation 1 are deciphered with their own generation: the
// security tests' file with objects of generation 1, and qpdf's, encrypted by
// mutool, which keeps the generations.
void ExpectGenerationOneReadLikePikepdf(const std::filesystem::path& plain) {
  orvotest::TempDir dir;
  const auto file = dir / "gen1-rc4.pdf";
  ASSERT_EQ(orvotest::Run("mutool", {"clean", "-E", "rc4-128", "-U", "u", "-O", "o", Str(plain), Str(file)}).exitCode,
            0);
  const auto oracle = orvotest::Run(
      "/usr/bin/python3", {Str(readertest::SourceDir() / "tests/oracles/pikepdf_objects.py"), Str(file), "--password", "u"});
  ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
  ASSERT_NE(oracle.out.find(" 1: "), std::string::npos) << "the fixture keeps an object of generation 1";
  const auto probe = orvotest::Run(Probe(), {"objects", Str(file), "--password", "u"});
  EXPECT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_EQ(probe.out, oracle.out);
}

TEST(EncryptedFiles, GenerationOneObjects) {
  ORVO_REQUIRE_TOOL("mutool");
  orvotest::TempDir dir;
  const auto plain = dir / "gen1.pdf";
  orvotest::WriteFileBytes(plain, sectest::MakeGenerationOneFile());
  ExpectGenerationOneReadLikePikepdf(plain);
}

TEST(EncryptedFiles, GenerationOneObjectsOfTheCorpus) {
  ORVO_REQUIRE_TOOL("mutool");
  ORVO_REQUIRE_CORPUS("qpdf/qtest/gen1.pdf");
  ExpectGenerationOneReadLikePikepdf(readertest::Corpus() / "qpdf/qtest/gen1.pdf");
}

}  // namespace

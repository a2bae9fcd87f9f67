// Encrypted files that received an incremental update: the newest trailer
// names an Encrypt dictionary that only an older cross-reference section
// lists. The password must still be demanded, and every string and stream
// must read as qpdf deciphers them.

#include "tests/filelayer/filelayer_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace filelayertest;

struct TVariant {
  const char* Name;
  QStringList Encrypt;
};

const TVariant kVariants[] = {
    {"rc4-40", {"--allow-weak-crypto", "--encrypt", "u", "o", "40", "--"}},
    {"rc4-128", {"--allow-weak-crypto", "--encrypt", "u", "o", "128", "--use-aes=n", "--"}},
    {"aes-128", {"--encrypt", "u", "o", "128", "--use-aes=y", "--"}},
    {"aes-256-r5", {"--allow-weak-crypto", "--encrypt", "u", "o", "256", "--force-R5", "--"}},
    {"aes-256-r6", {"--encrypt", "u", "o", "256", "--"}},
};

TEST(EncryptedUpdates, PasswordDemandedAndContentDeciphered) {
  ORVO_REQUIRE_TOOL("qpdf");
  orvotest::TempDir dir;
  const auto source = dir / "source.pdf";
  orvotest::WriteFileBytes(source, SourceDocument());
  for (const TVariant& variant : kVariants) {
    for (const char* objectStreams : {"--object-streams=disable", "--object-streams=generate"}) {
      const std::string name = std::string(variant.Name) + (objectStreams[17] == 'd' ? "" : "-objstm");
      SCOPED_TRACE(name);
      const auto encrypted = dir / (name + ".pdf");
      QStringList args = variant.Encrypt;
      args << objectStreams << Str(source) << Str(encrypted);
      ASSERT_EQ(orvotest::Run("qpdf", args).exitCode, 0);

      // The update restates the catalog; its trailer refers to the old Encrypt object.
      const auto trailer = orvotest::Run("qpdf", {"--password=u", "--show-object=trailer", Str(encrypted)});
      ASSERT_EQ(trailer.exitCode, 0) << trailer.err;
      const std::string root = TrailerValue(trailer.out, "Root");
      const std::string encrypt = TrailerValue(trailer.out, "Encrypt");
      const std::string id = TrailerValue(trailer.out, "ID");
      const std::string info = TrailerValue(trailer.out, "Info");
      const size_t sizeAt = trailer.out.find("/Size ");
      ASSERT_NE(sizeAt, std::string::npos) << trailer.out;
      const int32_t size = std::stoi(trailer.out.substr(sizeAt + 6));
      ASSERT_FALSE(root.empty() || encrypt.empty() || id.empty() || info.empty()) << trailer.out;
      const int32_t rootNumber = std::stoi(root);
      const auto catalog =
          orvotest::Run("qpdf", {"--password=u", "--show-object=" + QString::number(rootNumber), Str(encrypted)});
      ASSERT_EQ(catalog.exitCode, 0) << catalog.err;
      const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(encrypted);
      const std::string original(bytes.begin(), bytes.end());
      const std::string updated =
          AppendUpdate(original, {{rootNumber, catalog.out}},
                       "/Size " + std::to_string(size) + " /Root " + root + " /Info " + info + " /Encrypt " + encrypt +
                           " /ID " + id);
      const auto file = dir / (name + "-updated.pdf");
      orvotest::WriteFileBytes(file, updated);
      // The fixture itself is sound for qpdf, and the Encrypt object is listed
      // only in the older section.
      const auto check = orvotest::Run("qpdf", {"--password=u", "--check", Str(file)});
      ASSERT_EQ(check.exitCode, 0) << check.out << check.err;

      // No password, and a wrong one: refused with the engine's message.
      for (const QStringList& password : {QStringList{}, QStringList{"--password", "wrong"}}) {
        const auto refused = orvotest::Run(Probe(), QStringList{"walk", Str(file)} + password);
        EXPECT_EQ(refused.exitCode, 1) << refused.out;
        EXPECT_EQ(refused.err, "The password you supplied is not correct.\n");
      }

      // Every object as pikepdf (qpdf's library) reads it, with either password.
      const auto oracle = orvotest::Run("/usr/bin/python3",
                                        {Str(orvotest::SourceDir() / "tests/oracles/pikepdf_objects.py"), Str(file),
                                         "--password", "u"});
      ASSERT_EQ(oracle.exitCode, 0) << oracle.err;
      for (const char* password : {"u", "o"}) {
        const auto probe = orvotest::Run(Probe(), {"objects", Str(file), "--password", password});
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_EQ(probe.out, oracle.out) << "password " << password;
      }
      // Every stream's decoded data as qpdf gives it.
      const std::vector<int32_t> streams = StreamNumbers(oracle.out);
      EXPECT_FALSE(streams.empty());
      for (int32_t number : streams) {
        const auto expected = orvotest::Run("qpdf", {"--password=u", "--show-object=" + QString::number(number),
                                                     "--filtered-stream-data", Str(file)});
        const auto actual = orvotest::Run(Probe(), {"stream", Str(file), QString::number(number), "--password", "u"});
        EXPECT_EQ(actual.exitCode, 0) << actual.err;
        EXPECT_EQ(actual.out, expected.out) << "stream " << number;
      }
    }
  }
}

}  // namespace

// New signatures: the byte range text, and patching a written file (its
// reserved spaces filled, the CMS checked by openssl cms -verify over the
// two ranges); refusals leave the file as it was.
#include "pdf/interactive/pdf_signature_writer.h"
#include "tests/signing/signing_fixtures.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace pdf;
using signingtest::PKI;
using TBytes = std::vector<uint8_t>;

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// The cast is unchecked, so only placeholders may be passed in. The result is the reserved text as
// it goes into the file, brackets included.
std::string Text(const TPDFBase* placeHolder) {
  const auto& data = static_cast<const TPDFPlaceHolder*>(placeHolder)->Data();
  return std::string(data.begin(), data.end());
}

// The numbers after 0 are the start of the gap, its end and the length of the rest: 1000, 1000 +
// 2000 = 3000 and 5000 - 3000 = 2000. That text takes 18 characters with its brackets; spaces
// before the closing bracket fill it to the constant size, so patching it in moves no other byte.
TEST(SignatureByteRange, TextAndRoom) {
  const std::string padded = "[0 1000 3000 2000" + std::string(size_t(PDFSignatureByteRangeSize) - 18, ' ') + "]";
  EXPECT_EQ(PDFSignatureByteRangeText(1000, 2000, 5000), padded);
  EXPECT_EQ(PDFSignatureByteRangeText(1000, 2000, 5000).size(), size_t(PDFSignatureByteRangeSize));
  // Beyond 4 GiB, and the largest 64-bit file still fits.
  EXPECT_EQ(PDFSignatureByteRangeText(5000000000LL, 60002, 9000000000LL).substr(0, 40),
            "[0 5000000000 5000060002 3999939998     ");
  // Halving INT64_MAX gives the widest text: three numbers of 19 digits, 63 characters with
  // brackets and spaces.
  EXPECT_EQ(PDFSignatureByteRangeText(INT64_MAX / 2, 2, INT64_MAX).size(), size_t(PDFSignatureByteRangeSize));
  // No two ranges inside the file.
  EXPECT_EQ(PDFSignatureByteRangeText(0, 10, 100), "");
  // A start of 0 leaves no first range. Here the gap would end at 105, past the 100 bytes of the
  // file; then follow a negative start and an empty gap.
  EXPECT_EQ(PDFSignatureByteRangeText(95, 10, 100), "");
  EXPECT_EQ(PDFSignatureByteRangeText(-5, 10, 100), "");
  EXPECT_EQ(PDFSignatureByteRangeText(10, 0, 100), "");
}

class SignatureWriterTest : public ::testing::Test {
 protected:
  // Runs before each test body, so the tests can use PKI() without stating the requirement
  // themselves.
  void SetUp() override { SIGNING_REQUIRE_PKI(); }

  // A "file" with both reserved spaces where a writer would put them.
  struct TFile {
    fs::path Path;
    int64_t ByteRangeAt = 0, ContentsAt = 0;
    TBytes Bytes;
  };
  // Each offset is taken just before its placeholder is appended and so points at the opening
  // bracket; ByteRangeAt is 30, the length of the text before it. Bytes keeps the unpatched
  // content for comparison.
  TFile Write(const TPDFNewSignature& signature, const std::string& name) {
    TFile file;
    file.Path = FDir / name;
    std::string text = "%PDF-1.7\n1 0 obj\n<</ByteRange ";
    file.ByteRangeAt = int64_t(text.size());
    text += Text(signature.ByteRangePlaceHolder()) + "/Contents ";
    file.ContentsAt = int64_t(text.size());
    text += Text(signature.ContentsPlaceHolder()) + ">>\nendobj\n%%EOF\n";
    file.Bytes.assign(text.begin(), text.end());
    orvotest::WriteFileBytes(file.Path, file.Bytes);
    return file;
  }
  orvotest::TempDir FDir;
};

TEST_F(SignatureWriterTest, PatchFillsTheRangeAndASignatureOpenSSLVerifies) {
  TX509Certificate certificate(Q(PKI().RsaPfx), QString::fromStdString(PKI().Password));
  const TPDFNewSignature signature(certificate, QStringLiteral("Grund"), QString(), QStringLiteral("Kontakt"));
  const TPDFDictionary& d = *signature.Dictionary();
  EXPECT_EQ(d.GetValue("SubFilter")->ObjectType(), otName);
  EXPECT_TRUE(d.Contains("Reason"));
  EXPECT_FALSE(d.Contains("Location"));  // empty texts are left out
  EXPECT_TRUE(d.Contains("ContactInfo"));
  EXPECT_TRUE(d.Contains("M"));
  // Two hex digits for each reserved byte, plus the angle brackets.
  EXPECT_EQ(Text(signature.ContentsPlaceHolder()).size(), size_t(PDFSignatureContentsSize) * 2 + 2);

  TFile file = Write(signature, "sign.pdf");
  // Patching comes after the file is complete, because the second range runs to its end. The size
  // must stay the same, or the offsets would no longer hold.
  signature.Patch(Q(file.Path), file.ByteRangeAt, file.ContentsAt);
  const TBytes patched = orvotest::ReadFileBytes(file.Path);
  ASSERT_EQ(patched.size(), file.Bytes.size());
  // One past the closing bracket. The gap left out of the signed ranges includes both brackets,
  // although only the digits between them are replaced.
  const int64_t end = file.ContentsAt + int64_t(Text(signature.ContentsPlaceHolder()).size());
  const std::string range(patched.begin() + file.ByteRangeAt, patched.begin() + file.ByteRangeAt + PDFSignatureByteRangeSize);
  EXPECT_EQ(range, PDFSignatureByteRangeText(file.ContentsAt, end - file.ContentsAt, int64_t(patched.size())));
  EXPECT_EQ(patched[size_t(file.ContentsAt)], '<');
  EXPECT_EQ(patched[size_t(end - 1)], '>');
  // Nothing outside the two reserved spaces changed.
  for (size_t i = 0; i < patched.size(); ++i) {
    const bool reserved = (int64_t(i) >= file.ByteRangeAt && int64_t(i) < file.ByteRangeAt + PDFSignatureByteRangeSize) ||
                          (int64_t(i) > file.ContentsAt && int64_t(i) < end - 1);
    if (!reserved) {
      ASSERT_EQ(patched[i], file.Bytes[i]) << i;
    }
  }
  // The CMS over both ranges, checked by openssl.
  std::string hex(patched.begin() + file.ContentsAt + 1, patched.begin() + end - 1);
  TBytes der;
  // Decodes the whole room, including any part the message did not use. DER carries its own
  // length, so the message still has a definite end.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) der.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  TBytes signedBytes(patched.begin(), patched.begin() + file.ContentsAt);
  signedBytes.insert(signedBytes.end(), patched.begin() + end, patched.end());
  orvotest::WriteFileBytes(FDir / "sig.der", der);
  orvotest::WriteFileBytes(FDir / "signed.bin", signedBytes);
  // The signature is detached, so the signed bytes are passed with -content. -binary keeps openssl
  // from translating line ends, and -purpose any accepts the certificate whatever use it is meant
  // for.
  const auto r = orvotest::Run("openssl", {"cms", "-verify", "-binary", "-inform", "DER", "-in", Q(FDir / "sig.der"),
                                           "-content", Q(FDir / "signed.bin"), "-CAfile", Q(PKI().CA), "-purpose", "any",
                                           "-out", "/dev/null"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(SignatureWriterTest, RefusalsLeaveTheFileAsItWas) {
  TX509Certificate certificate(Q(PKI().RsaPfx), QString::fromStdString(PKI().Password));
  // A room too small for the message: an error, never a cut signature.
  const TPDFNewSignature small(certificate, {}, {}, {}, {}, 64);
  TFile file = Write(small, "small.pdf");
  try {
    small.Patch(Q(file.Path), file.ByteRangeAt, file.ContentsAt);
    ADD_FAILURE() << "a message larger than its room was written";
  } catch (const EX509Exception& e) {
    EXPECT_TRUE(e.Message().contains(QStringLiteral("does not fit"))) << e.what();
  }
  // 64 reserved bytes take 64 * 2 + 2 = 130 characters, which must still read as the placeholder
  // wrote them.
  const TBytes afterSmall = orvotest::ReadFileBytes(file.Path);
  EXPECT_EQ(std::string(afterSmall.begin() + file.ContentsAt, afterSmall.begin() + file.ContentsAt + 130),
            Text(small.ContentsPlaceHolder()));

  // Offsets that are not the reserved spaces.
  const TPDFNewSignature signature(certificate, {}, {}, {});
  TFile other = Write(signature, "other.pdf");
  // Each call has one wrong offset: inside the byte range text, before the contents, or negative.
  // Comparing the whole file after all three shows that none of them wrote anything before it
  // threw.
  EXPECT_THROW(signature.Patch(Q(other.Path), other.ByteRangeAt + 1, other.ContentsAt), EPDFException);
  EXPECT_THROW(signature.Patch(Q(other.Path), other.ByteRangeAt, other.ContentsAt - 3), EPDFException);
  EXPECT_THROW(signature.Patch(Q(other.Path), -1, other.ContentsAt), EPDFException);
  EXPECT_EQ(orvotest::ReadFileBytes(other.Path), other.Bytes);

  // A certificate that cannot sign makes no signature at all.
  TX509Certificate keyEnc(Q(PKI().KeyEncPfx), QString::fromStdString(PKI().Password));
  // Loading this certificate is allowed; the constructor of the signature refuses it, before any
  // file is involved.
  try {
    TPDFNewSignature refused(keyEnc, {}, {}, {});
    ADD_FAILURE() << "a key-encipherment certificate was accepted";
  } catch (const EX509Exception& e) {
    EXPECT_EQ(e.Message(), PDFCertificateCannotSignText());
  }
}

}  // namespace

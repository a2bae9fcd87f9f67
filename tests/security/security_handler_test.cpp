// The security handler on the entries of real encryption dictionaries: file
// keys, password checks, permissions and deciphered objects compared with
// qpdf on files that qpdf and mutool encrypt in the test run.

#include "tests/security/security_fixtures.h"

#include <QByteArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace pdf;
using namespace sectest;
using orvotest::CorpusDir;
using orvotest::ReadFileBytes;
using orvotest::TempDir;
using orvotest::WriteFileBytes;

namespace {

std::string ReadText(const std::filesystem::path& path) {
  const auto bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TPDFByteArray Bytes(const std::string& s) { return TPDFByteArray(s.begin(), s.end()); }

// Our permission set in qpdf's words.
std::map<std::string, bool> AsQpdfCapabilities(const TPDFCustomEncryptionAlgorithm& a) {
  const TPDFDocumentPermissions p = a.Permissions();
  using P = TPDFDocumentPermission;
  return {
      {"print low resolution", p.Contains(P::pdpAllowPrint)},
      {"print high resolution", p.Contains(P::pdpAllowPrint) && p.Contains(P::pdpAllowPrintHighResolution)},
      {"extract for any purpose", p.Contains(P::pdpAllowCopyContent)},
      {"extract for accessibility", p.Contains(P::pdpAllowExtractContent)},
      {"modify other", p.Contains(P::pdpAllowEditContent)},
      {"modify annotations", p.Contains(P::pdpAllowAddOrModifyTextAnnotations)},
      {"modify forms", p.Contains(P::pdpAllowFillFields)},
      {"modify document assembly", p.Contains(P::pdpAllowAssembleDocument)},
  };
}

std::map<std::string, bool> WithoutModifyAnything(std::map<std::string, bool> capabilities) {
  // qpdf prints this line as well, but AsQpdfCapabilities has no counterpart for it, so the maps
  // could not be equal with it left in. The parameter is a copy, and erasing a missing key does
  // nothing.
  capabilities.erase("modify anything");
  return capabilities;
}

// Compares every stream and every top-level string of the scanned objects,
// deciphered by the handler, with qpdf's deciphered objects. Answers how many
// were compared.
int ExpectObjectsEqualQpdf(const TPDFEncryptionInfo& handler, const std::string& file,
                           const QJsonObject& qpdfObjects, int encryptNumber) {
  int compared = 0;
  auto& info = const_cast<TPDFEncryptionInfo&>(handler);
  for (const RawObject& object : ScanObjects(file)) {
    // The strings of the encryption dictionary are stored in the clear, so deciphering them would
    // only produce garbage. The number -1 matches no object and so skips nothing.
    if (object.Number == encryptNumber) continue;
    const QString key = QString("obj:%1 %2 R").arg(object.Number).arg(object.Generation);
    const QJsonObject expected = qpdfObjects.value(key).toObject();
    // An object that the scan finds but qpdf does not list has nothing to be compared with, and it
    // is not counted.
    if (expected.isEmpty()) continue;
    if (object.Data) {
      const QJsonObject stream = expected.value("stream").toObject();
      // qpdf delivers stream data in base64. It is deciphered but still compressed, which is what
      // Decrypt should return too.
      const QByteArray plain = QByteArray::fromBase64(stream.value("data").toString().toLatin1());
      // A metadata stream may be left in the clear while other streams are enciphered, so the
      // handler has to be told which kind it gets. Both spellings are looked for, with and without
      // the space.
      const bool metadata = object.Dictionary.find("/Type /Metadata") != std::string::npos ||
                            object.Dictionary.find("/Type/Metadata") != std::string::npos;
      const TPDFByteArray ours = info.Decrypt(Bytes(*object.Data), object.Number, object.Generation,
                                          metadata ? TPDFCryptTarget::ctMetadata : TPDFCryptTarget::ctStream);
      EXPECT_EQ(std::string(ours.begin(), ours.end()), plain.toStdString()) << "stream " << key.toStdString();
      ++compared;
    }
    // qpdf keeps the dictionary of a stream under "stream" and "dict", and that of any other
    // object under "value".
    const QJsonObject dict = object.Data ? expected.value("stream").toObject().value("dict").toObject()
                                         : expected.value("value").toObject();
    for (const auto& [name, cipher] : object.Strings) {
      // The scanner stores keys without their slash, while the JSON has it.
      const QJsonValue value = dict.value(QString::fromStdString("/" + name));
      // Names, references and missing entries have no string prefix and are passed over.
      if (!value.isString() || !(value.toString().startsWith("b:") || value.toString().startsWith("u:"))) continue;
      const std::string plain = QpdfJsonBytes(value.toString());
      // qpdf gives text strings as UTF-8; compare those that are plain ASCII.
      if (value.toString().startsWith("u:") &&
          std::any_of(plain.begin(), plain.end(), [](char ch) { return static_cast<unsigned char>(ch) > 0x7F; })) {
        continue;
      }
      // Object number and generation go along because the older methods mix them into the key: the
      // same bytes under another number would decipher differently.
      const TPDFByteArray ours = info.Decrypt(Bytes(cipher), object.Number, object.Generation, TPDFCryptTarget::ctString);
      EXPECT_EQ(std::string(ours.begin(), ours.end()), plain) << "string /" << name << " of " << key.toStdString();
      ++compared;
    }
  }
  return compared;
}

int EncryptObjectNumber(const QJsonObject& objects) {
  const QJsonValue e = objects.value("trailer").toObject().value("value").toObject().value("/Encrypt");
  // "6 0 R" gives 6. A direct encryption dictionary, or none, gives -1.
  return e.isString() ? e.toString().section(' ', 0, 0).toInt() : -1;
}

// Opens an encrypted file with a password through the handler and compares
// everything with qpdf; answers whether the password was accepted.
bool ExpectHandlerEqualsQpdf(const std::filesystem::path& path, const std::string& password,
                             const std::string& passwordForQpdfJson, bool compareObjects) {
  SCOPED_TRACE(path.filename().string() + " with password '" + password + "'");
  const QpdfEncryption expected = QpdfShowEncryption(path, password);
  // The objects are read with a password known to open the file, as the tested one may be wrong
  // and qpdf would then deliver no dictionary to build the handler from.
  const QJsonObject objects = QpdfObjects(path, passwordForQpdfJson);
  TPDFByteArray id;
  const TPDFEncryptionValues values = EncryptionValuesFromQpdf(objects, &id);
  TPDFEncryptionInfo handler(values, id);
  // This has to come before the key comparisons below: a handler built from a dictionary gets its
  // file key only from an accepted password.
  const bool accepted = handler.TryPassword(QString::fromStdString(password));
  EXPECT_EQ(accepted, expected.Ok);
  const TPDFCustomEncryptionAlgorithm& a = handler.Algorithm();
  EXPECT_EQ(a.Revision(), expected.R);
  // The cast brings qpdf's wide value to the signed 32 bits of the handler, so 4294967292 is
  // compared as -4.
  EXPECT_EQ(a.EncryptionFlags(), int32_t(expected.P));
  // Revision, flags and permissions stand in the dictionary itself, so they are compared for a
  // refused password too.
  EXPECT_EQ(AsQpdfCapabilities(a), WithoutModifyAnything(expected.Capabilities));
  // Past this point a file key is needed. If only one side accepted the password, the check of
  // accepted against Ok has already failed the test.
  if (!accepted || !expected.Ok) return accepted;
  EXPECT_EQ(ToHex(a.EncryptionKey()), expected.KeyHex);
  EXPECT_EQ(a.IsUserKey(), expected.UserMatched);
  EXPECT_EQ(a.IsOwnerKey(), expected.OwnerMatched);
  if (compareObjects) {
    // Here qpdf opens the file with the tested password itself, so the deciphered objects are
    // compared for the owner password as well as for the user password.
    const int compared = ExpectObjectsEqualQpdf(handler, ReadText(path), QpdfObjects(path, password),
                                                EncryptObjectNumber(objects));
    // Without this the test would pass when the scanner finds nothing, for example because the
    // objects sit in object streams.
    EXPECT_GT(compared, 0);
  }
  return accepted;
}

// ---------------------------------------------------------------------------

struct KnownAnswer {
  const char* name;
  // Run in the checking loop and not while the table is built. The lambdas capture the test's
  // local keys and blocks by reference, so the table must not outlive them.
  std::function<TPDFByteArray()> compute;
  const char* expectedHex;
};

TEST(SecurityCrypto, KnownAnswers) {
  const TPDFByteArray abc = Bytes("abc");
  const TPDFByteArray aesKey128 = FromHex("2b3f4c92420bce57e3989dce43c2c7c5");
  const TPDFByteArray aesKey256 = FromHex("603e01f07fb708a8cd9928c3910cfcdb4f14896a908d0f7920f142acd9071d5f");
  const TPDFByteArray iv = FromHex("000102030405060708090a0b0c0d0e0f");
  const TPDFByteArray block = FromHex("6bc1bee22e409f96e93d7e117393172a");
  // Fixed results check the primitives without qpdf, so a failure here points at the cipher or
  // hash and not at the key derivation built on them. For AES both directions use the same pair of
  // blocks.
  const std::vector<KnownAnswer> cases = {
      {"MD5", [&] { return TPDFCrypto::MD5(abc); }, "900150983cd24fb0d6963f7d28e17f72"},
      {"MD5 empty", [&] { return TPDFCrypto::MD5({}); }, "d41d8cd98f00b204e9800998ecf8427e"},
      {"SHA-256", [&] { return TPDFCrypto::SHA256(abc); },
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"SHA-384", [&] { return TPDFCrypto::SHA384(abc); },
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"SHA-512", [&] { return TPDFCrypto::SHA512(abc); },
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"RC4 Key", [&] { return TPDFCrypto::RC4(Bytes("Key"), Bytes("Plaintext")); }, "bbf316e8d940af0ad3"},
      {"RC4 Wiki", [&] { return TPDFCrypto::RC4(Bytes("Wiki"), Bytes("pedia")); }, "1021bf0420"},
      {"RC4 Secret", [&] { return TPDFCrypto::RC4(Bytes("Secret"), Bytes("Attack at dawn")); },
       "45a01f645fc35b383552544b9bf5"},
      {"AES-128-CBC encrypt", [&] { return *TPDFCrypto::AESEncryptCBC(aesKey128, iv, block); },
       "766e1d2344cee6c9f973e46b917fd80f"},
      {"AES-128-CBC decrypt",
       [&] { return *TPDFCrypto::AESDecryptCBC(aesKey128, iv, FromHex("766e1d2344cee6c9f973e46b917fd80f")); },
       "6bc1bee22e409f96e93d7e117393172a"},
      {"AES-256-CBC encrypt", [&] { return *TPDFCrypto::AESEncryptCBC(aesKey256, iv, block); },
       "f553c79a34da3cb5493954418e8de90d"},
      {"AES-256-CBC decrypt",
       [&] { return *TPDFCrypto::AESDecryptCBC(aesKey256, iv, FromHex("f553c79a34da3cb5493954418e8de90d")); },
       "6bc1bee22e409f96e93d7e117393172a"},
  };
  // ToHex writes lower-case digits, so the expected strings must be lower case as well.
  for (const auto& c : cases) EXPECT_EQ(ToHex(c.compute()), c.expectedHex) << c.name;
}

TEST(SecurityCrypto, AESRefusesUnusableInput) {
  const TPDFByteArray key(16, 1);
  const TPDFByteArray iv(16, 2);
  // Ciphertext has to be a multiple of 16 bytes, and 15 is refused. The next two lines do the same
  // for a key of 15 bytes and an initialization vector of 8.
  EXPECT_FALSE(TPDFCrypto::AESDecryptCBC(key, iv, TPDFByteArray(15, 0)));
  EXPECT_FALSE(TPDFCrypto::AESDecryptCBC(TPDFByteArray(15, 1), iv, TPDFByteArray(16, 0)));
  EXPECT_FALSE(TPDFCrypto::AESDecryptCBC(key, TPDFByteArray(8, 2), TPDFByteArray(16, 0)));
  // No data is a valid input: the result holds a value, and that value is empty. A refusal would
  // hold none.
  EXPECT_EQ(TPDFCrypto::AESDecryptCBC(key, iv, {}).value(), TPDFByteArray());
}

TEST(SecurityCrypto, PaddingIsStrippedOnlyWhereValid) {
  struct Case {
    const char* name;
    TPDFByteArray data;
    bool stripped;
    size_t size;
  };
  // Sixteen bytes of value 16 are a block made of padding alone, so the stripped result is empty.
  TPDFByteArray full(16, 16);
  TPDFByteArray one(16, 'x');
  one[15] = 1;
  TPDFByteArray zero(16, 'x');
  // A last byte of 0 would mean no padding, which never occurs because at least one byte is always
  // added.
  zero[15] = 0;
  TPDFByteArray big(16, 'x');
  // A value of 17 exceeds the block size, so the data must stay as it is.
  big[15] = 17;
  TPDFByteArray mixed(16, 'x');
  // The last byte claims three padding bytes, but the third from the end is 2. All claimed bytes
  // have to agree, so nothing may be removed.
  mixed[15] = 3;
  mixed[14] = 3;
  mixed[13] = 2;
  // The 15-byte case consists of ones and would look like valid padding by its last byte. Only its
  // length rules it out.
  const std::vector<Case> cases = {
      {"a whole padding block", full, true, 0},
      {"one byte", one, true, 15},
      {"zero", zero, false, 16},
      {"above 16", big, false, 16},
      {"inconsistent bytes", mixed, false, 16},
      {"not a block multiple", TPDFByteArray(15, 1), false, 15},
      {"empty", {}, false, 0},
  };
  // Each case is copied because StripPadding shortens its argument in place, and the size is
  // checked on that copy afterwards.
  for (auto c : cases) {
    EXPECT_EQ(TPDFCrypto::StripPadding(c.data), c.stripped) << c.name;
    EXPECT_EQ(c.data.size(), c.size) << c.name;
  }
  // Data that already fills its block gets a whole further block, 16 + 16 = 32, so that stripping
  // is never ambiguous.
  EXPECT_EQ(TPDFCrypto::AddPadding(TPDFByteArray(16, 0)).size(), 32u);
  // Five bytes need 16 - 5 = 11 more, and each added byte holds that count.
  EXPECT_EQ(TPDFCrypto::AddPadding(TPDFByteArray(5, 0)).back(), 11);
}

// ---------------------------------------------------------------------------
// Files that qpdf encrypts in the test run.

struct MatrixCase {
  // Used as the suffix of the generated test, so it may hold only letters, digits and underscores.
  const char* name;
  QStringList encryptArgs;  // after "--encrypt u o"
  // Set for the RC4 rows and the revision 5 rows, which qpdf writes only with --allow-weak-crypto.
  bool weak;
};

class SecurityQpdfMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(SecurityQpdfMatrix, KeyPermissionsAndObjectsEqualQpdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  const MatrixCase& c = GetParam();
  TempDir dir;
  const auto source = CorpusDir() / "qpdf" / "qtest" / "V4-aes-clearmeta.pdf";  // has an XMP stream
  const auto plain = dir / "plain.pdf";
  // The source file is encrypted itself. It is deciphered once, so that each variant starts from
  // the same plain content.
  ASSERT_EQ(orvotest::Run("qpdf", {"--password=", "--decrypt", QString::fromStdString(source.string()),
                         QString::fromStdString(plain.string())}).exitCode, 0);
  const auto out = dir / "encrypted.pdf";
  QStringList args;
  if (c.weak) args << "--allow-weak-crypto";
  // Object streams are switched off because ScanObjects finds only objects that stand in the file
  // as text with their own header.
  args << "--object-streams=disable" << "--encrypt" << "user pw" << "owner pw" << c.encryptArgs << "--"
       << QString::fromStdString(plain.string()) << QString::fromStdString(out.string());
  const auto made = orvotest::Run("qpdf", args);
  // Exit code 3 means that qpdf wrote the file but had warnings, so it is no reason to stop.
  ASSERT_TRUE(made.exitCode == 0 || made.exitCode == 3) << made.err;

  EXPECT_TRUE(ExpectHandlerEqualsQpdf(out, "user pw", "user pw", true));
  // The owner password must lead to the same file key and objects, though by another path: it
  // matches as owner. The dictionary is still read with the user password.
  EXPECT_TRUE(ExpectHandlerEqualsQpdf(out, "owner pw", "user pw", true));
  // For a refused password there is no key, so objects cannot be compared. The handler and qpdf
  // must agree on the refusal, and the empty password must not open the file either.
  EXPECT_FALSE(ExpectHandlerEqualsQpdf(out, "wrong", "user pw", false));
  EXPECT_FALSE(ExpectHandlerEqualsQpdf(out, "", "user pw", false));
}

// The rows cover each method with full rights, and most of them also with restrictions that change
// the permission bits. The cleartext rows leave the XMP stream unenciphered, which tests the
// separate metadata target in ExpectObjectsEqualQpdf.
INSTANTIATE_TEST_SUITE_P(
    Variants, SecurityQpdfMatrix,
    ::testing::Values(
        MatrixCase{"rc4_40", {"40"}, true},
        MatrixCase{"rc4_40_restricted", {"40", "--print=n", "--modify=n", "--extract=n", "--annotate=n"}, true},
        MatrixCase{"rc4_128", {"128"}, true},
        MatrixCase{"rc4_128_restricted",
                   {"128", "--print=low", "--modify=annotate", "--extract=n", "--assemble=n"}, true},
        MatrixCase{"rc4_128_v4", {"128", "--force-V4"}, true},
        MatrixCase{"rc4_128_v4_cleartext", {"128", "--force-V4", "--cleartext-metadata"}, true},
        MatrixCase{"aes_128", {"128", "--use-aes=y"}, false},
        MatrixCase{"aes_128_cleartext", {"128", "--use-aes=y", "--cleartext-metadata"}, false},
        MatrixCase{"aes_128_restricted", {"128", "--use-aes=y", "--print=none", "--form=n", "--annotate=n"}, false},
        MatrixCase{"aes_256", {"256"}, false},
        MatrixCase{"aes_256_cleartext", {"256", "--cleartext-metadata"}, false},
        MatrixCase{"aes_256_restricted", {"256", "--print=low", "--modify=form", "--extract=n"}, false},
        MatrixCase{"aes_256_r5", {"256", "--force-R5"}, true},
        MatrixCase{"aes_256_r5_cleartext", {"256", "--force-R5", "--cleartext-metadata"}, true}),
    [](const ::testing::TestParamInfo<MatrixCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Objects of generation 1, which mutool keeps when it encrypts.

TEST(SecurityGenerationOne, MutoolEncryptedObjectsDecrypt) {
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("mutool");
  TempDir dir;
  const auto plain = dir / "gen1.pdf";
  WriteFileBytes(plain, MakeGenerationOneFile());
  // The first three methods derive a key for each object from its number and generation, while
  // aes-256 uses the file key directly.
  for (const char* method : {"rc4-40", "rc4-128", "aes-128", "aes-256"}) {
    SCOPED_TRACE(method);
    const auto out = dir / (std::string(method) + ".pdf");
    const auto made = orvotest::Run("mutool", {"clean", "-E", method, "-U", "u", "-O", "o",
                                     QString::fromStdString(plain.string()), QString::fromStdString(out.string())});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string file = ReadText(out);
    // If mutool renumbered the object to generation 0, the checks below would pass without testing
    // a generation at all.
    ASSERT_NE(file.find("4 1 obj"), std::string::npos) << "the fixture lost its generation";
    EXPECT_TRUE(ExpectHandlerEqualsQpdf(out, "u", "u", true));
    EXPECT_TRUE(ExpectHandlerEqualsQpdf(out, "o", "u", true));
    // The content stream of generation 1 reads back as written.
    const QJsonObject objects = QpdfObjects(out, "u");
    TPDFByteArray id;
    TPDFEncryptionInfo handler(EncryptionValuesFromQpdf(objects, &id), id);
    // Decrypt needs the file key, so the test stops here if the password is refused.
    ASSERT_TRUE(handler.TryPassword("u"));
    bool found = false;
    for (const RawObject& o : ScanObjects(file)) {
      // Number 4 is the content stream of the fixture. The scanner reads its generation too, but
      // the call below states 1 explicitly to set it against 0.
      if (o.Number == 4 && o.Data) {
        const TPDFByteArray plainData = handler.Decrypt(Bytes(*o.Data), 4, 1, TPDFCryptTarget::ctStream);
        // Searches for a part of the content instead of comparing the whole, as mutool may lay out
        // the stream anew.
        EXPECT_NE(std::string(plainData.begin(), plainData.end()).find("(Generation one) Tj"), std::string::npos);
        // Generation 0 would give another key (except for AES-256, which has no
        // per-object keys).
        const TPDFByteArray wrongGeneration = handler.Decrypt(Bytes(*o.Data), 4, 0, TPDFCryptTarget::ctStream);
        EXPECT_EQ(wrongGeneration == plainData, std::string(method) == "aes-256");
        found = true;
      }
    }
    // Guards against a scan that never met the stream, in which case the loop would have checked
    // nothing.
    EXPECT_TRUE(found);
  }
}

// ---------------------------------------------------------------------------
// Files encrypted by other products (the qpdf test files, a LibreOffice file).

struct CorpusFile {
  std::string relativePath;
  std::string userPassword;   // "" when qpdf opens it with no password
  std::string ownerPassword;  // "" when unknown
};

TEST(SecurityCorpus, EncryptedFilesOpenLikeQpdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  // Passwords tried on every file, both to find one that opens it and to compare refusals. The
  // empty one comes first, so files without a user password open at the first attempt.
  const std::vector<std::string> candidates = {"", "user", "owner", "u", "o", "z", "view", "master",
                                               "wwwww", "attachment", "openpassword"};
  const std::vector<std::string> files = {
      "qpdf/qtest/20-pages.pdf",
      "qpdf/qtest/V4-aes-clearmeta.pdf",
      "qpdf/qtest/V4-aes.pdf",
      "qpdf/qtest/V4-clearmeta.pdf",
      "qpdf/qtest/V4.pdf",
      "qpdf/qtest/copied-positive-P.pdf",
      "qpdf/qtest/enc-R2,V1,O=master.pdf",
      "qpdf/qtest/enc-R2,V1,U=view,O=master.pdf",
      "qpdf/qtest/enc-R2,V1,U=view,O=view.pdf",
      "qpdf/qtest/enc-R2,V1.pdf",
      "qpdf/qtest/enc-R3,V2,O=master.pdf",
      "qpdf/qtest/enc-R3,V2,U=view,O=master.pdf",
      "qpdf/qtest/enc-R3,V2,U=view,O=view.pdf",
      "qpdf/qtest/enc-R3,V2.pdf",
      "qpdf/qtest/enc-XI-R6,V5,O=master.pdf",
      "qpdf/qtest/enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf",
      "qpdf/qtest/enc-XI-R6,V5,U=view,O=master.pdf",
      "qpdf/qtest/enc-XI-R6,V5,U=view,attachments,cleartext-metadata.pdf",
      "qpdf/qtest/enc-XI-R6,V5,U=wwwww,O=wwwww.pdf",
      "qpdf/qtest/encrypted-positive-P.pdf",
      "qpdf/qtest/encrypted-with-images.pdf",
      "qpdf/qtest/job-json-encrypt-128.pdf",
      "qpdf/qtest/job-json-encrypt-40.pdf",
      "qpdf/qtest/metadata-crypt-filter.pdf",
      "qpdf/qtest/minimal-signed-restricted.pdf",
      "qpdf/qtest/pages-copy-encryption.pdf",
      "qpdf/qtest/unfilterable-with-crypt.pdf",
      "sample-files/005-libreoffice-writer-password/libreoffice-writer-password.pdf",
  };
  for (const std::string& name : files) {
    const auto path = CorpusDir() / name;
    // Files that the corpus does not have are passed over, so the test also runs with a partial
    // corpus.
    if (!std::filesystem::exists(path)) continue;
    // A password qpdf accepts, to read the dictionary with.
    std::string opening;
    bool any = false;
    for (const auto& p : candidates) {
      // The first accepted password serves only to read the encryption dictionary, and it does not
      // matter whether it matches as user or owner.
      if (QpdfShowEncryption(path, p).Ok) {
        opening = p;
        any = true;
        break;
      }
    }
    // None of the candidates fits, so the list has to be extended when a file with another
    // password is added. The assertion ends the whole test, not just this file.
    ASSERT_TRUE(any) << name;
    int accepted = 0;
    for (const auto& p : candidates) {
      // Object streams hide objects from the scanner; compare the key then.
      if (ExpectHandlerEqualsQpdf(path, p, opening, false)) ++accepted;
    }
    // Counts what our handler accepted, so two sides that refuse everything cannot pass as equal.
    EXPECT_GT(accepted, 0) << name;
  }
}

// ---------------------------------------------------------------------------
// What we write: RC4 files that qpdf must read.

std::string MakeEncryptedFile(TPDFEncryptionInfo& handler, const std::string& id, const std::string& content,
                              const std::string& title) {
  // Hex strings need no escapes, so enciphered bytes such as a parenthesis or a backslash cannot
  // break the syntax.
  auto hex = [](const TPDFByteArray& b) { return "<" + ToHex(b) + ">"; };
  const TPDFEncryptionValues v = handler.Write();
  // The numbers 4 and 5 with generation 0 enter the object keys. They have to match the headers "4
  // 0 obj" and "5 0 obj" below, or qpdf would decipher to garbage.
  const TPDFByteArray streamData = handler.Encrypt(Bytes(content), 4, 0, TPDFCryptTarget::ctStream);
  const TPDFByteArray titleData = handler.Encrypt(Bytes(title), 5, 0, TPDFCryptTarget::ctString);
  // The entries are read without a check, so Write must have set all of them. No crypt filters are
  // written, which limits this helper to the RC4 methods of revisions 2 and 3.
  std::string encrypt = "<< /Filter /Standard /V " + std::to_string(*v.V) + " /R " + std::to_string(*v.R) +
                        " /Length " + std::to_string(*v.Length) + " /P " + std::to_string(*v.P) + " /O " +
                        hex(Bytes(*v.O)) + " /U " + hex(Bytes(*v.U)) + " >>";
  std::vector<std::string> objects = {
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>\nendobj\n",
      "4 0 obj\n<< /Length " + std::to_string(streamData.size()) + " >>\nstream\n" +
          std::string(streamData.begin(), streamData.end()) + "\nendstream\nendobj\n",
      "5 0 obj\n<< /Title " + hex(titleData) + " >>\nendobj\n",
      "6 0 obj\n" + encrypt + "\nendobj\n"};
  std::string file = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(file.size());
    file += o;
  }
  const size_t xref = file.size();
  file += "xref\n0 7\n0000000000 65535 f \n";
  char line[32];
  for (size_t o : offsets) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    file += line;
  }
  // The file key is derived from the first ID string as well, so these must be the same bytes that
  // the handler was constructed with.
  const std::string idHex = "<" + ToHex(Bytes(id)) + ">";
  file += "trailer\n<< /Size 7 /Root 1 0 R /Info 5 0 R /Encrypt 6 0 R /ID [" + idHex + " " + idHex +
          "] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

TEST(SecurityWriting, RC4FilesReadByQpdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  struct Case {
    const char* name;
    TPDFEncryptionAlgorithmType type;
    QString owner;
    QString user;
    TPDFDocumentPermissions permissions;
    int revision;
  };
  using P = TPDFDocumentPermission;
  // The rows include an empty user password, an empty owner password and letters outside ASCII.
  // 40-bit keys go with revision 2 and 128-bit keys with revision 3.
  const std::vector<Case> cases = {
      {"40 bit, all permitted", TPDFEncryptionAlgorithmType::eatRC40Bit, "own", "usr", TPDFDocumentPermissions::All(), 2},
      {"40 bit, print only", TPDFEncryptionAlgorithmType::eatRC40Bit, "own", "", {P::pdpAllowPrint}, 2},
      {"128 bit, copy and fill", TPDFEncryptionAlgorithmType::eatRC128Bit, "own", "usr",
       {P::pdpAllowCopyContent, P::pdpAllowFillFields}, 3},
      {"128 bit, no owner password", TPDFEncryptionAlgorithmType::eatRC128Bit, "", "usr", {}, 3},
      {"128 bit, Latin-1 passwords", TPDFEncryptionAlgorithmType::eatRC128Bit, QString::fromUtf8("Größe"),
       QString::fromUtf8("Übung"), TPDFDocumentPermissions::All(), 3},
  };
  TempDir dir;
  const std::string id = "0123456789abcdef";
  const std::string content = "BT /F1 12 Tf 72 700 Td (written by us) Tj ET";
  const std::string title = "An enciphered title";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFEncryptionInfo handler(Bytes(id), c.permissions, c.owner, c.user, c.type);
    const auto path = dir / "written.pdf";
    WriteFileBytes(path, MakeEncryptedFile(handler, id, content, title));
    const std::string user = c.user.toStdString();
    // When no owner password is given, the user password takes its place, so qpdf must then match
    // the user password as owner too.
    const std::string owner = (c.owner.isEmpty() ? c.user : c.owner).toStdString();
    const QpdfEncryption asUser = QpdfShowEncryption(path, user);
    // Stops this test if qpdf cannot open the file, and shows its output, since the comparisons
    // below would only add noise.
    ASSERT_TRUE(asUser.Ok) << asUser.Output;
    EXPECT_TRUE(asUser.UserMatched);
    EXPECT_EQ(asUser.R, c.revision);
    // qpdf derives the key from the written dictionary and the password alone. Equality shows that
    // the O, U, P and ID entries in the file fit the key used for enciphering.
    EXPECT_EQ(asUser.KeyHex, ToHex(handler.Algorithm().EncryptionKey()));
    EXPECT_EQ(AsQpdfCapabilities(handler.Algorithm()), WithoutModifyAnything(asUser.Capabilities));
    EXPECT_TRUE(QpdfShowEncryption(path, owner).OwnerMatched);
    const QJsonObject objects = QpdfObjects(path, user);
    const QByteArray data = QByteArray::fromBase64(
        objects.value("obj:4 0 R").toObject().value("stream").toObject().value("data").toString().toLatin1());
    // The stream has no filter, so the deciphered data is already the content itself.
    EXPECT_EQ(data.toStdString(), content);
    EXPECT_EQ(QpdfJsonBytes(objects.value("obj:5 0 R").toObject().value("value").toObject().value("/Title").toString()),
              title);
    // And we read back what we wrote.
    TPDFByteArray readId;
    TPDFEncryptionInfo reread(EncryptionValuesFromQpdf(objects, &readId), readId);
    EXPECT_TRUE(reread.TryPassword(c.user));
    EXPECT_TRUE(reread.TryPassword(owner.empty() ? c.user : QString::fromStdString(owner)));
    // Checked after the owner password was tried last. It also holds where both passwords are the
    // same, as in the row without an owner password.
    EXPECT_TRUE(reread.Algorithm().IsOwnerKey());
  }
}

TEST(SecurityWriting, AESIsRefusedForWriting) {
  try {
    // The refusal comes from the constructor, so no handler exists afterwards. Without an
    // exception the next line fails the test.
    TPDFEncryptionInfo handler(Bytes("id"), {}, "o", "u", TPDFEncryptionAlgorithmType::eatAES);
    FAIL() << "AES writing was accepted";
  } catch (const EPDFEncryptionException& e) {
    // The exact wording is part of the check, so changing the message means changing this line.
    EXPECT_EQ(e.Message(), "The AES algorithm is not supported for file encryption");
  }
}

}  // namespace

namespace {

// Passwords beyond ASCII: PDFDocEncoding (and Windows-1252) for RC4 and
// AES-128, UTF-8 for AES-256, which is cut after 127 bytes.
TEST(SecurityPasswords, NonASCIIAndLongPasswordsMatchQpdf) {
  ORVO_REQUIRE_TOOL("qpdf");
  struct Case {
    const char* name;
    std::string user;
    QStringList encryptArgs;
    bool weak;
    // Empty when there is no second spelling to try.
    std::string alsoAccepted;  // another spelling that must open the file too
  };
  // Exactly the limit for AES-256. The second spelling adds five bytes to make 132, and it must
  // open the file because only the first 127 count.
  const std::string long127(127, 'k');
  const std::vector<Case> cases = {
      {"RC4 umlaut", "Übung", {"128"}, true, ""},
      {"RC4 euro sign", "5€ bar", {"128"}, true, ""},
      {"AES-128 typographic quote", "it’s", {"128", "--use-aes=y"}, false, ""},
      {"AES-256 umlaut", "Größe", {"256"}, false, ""},
      {"AES-256 127 bytes", long127, {"256"}, false, long127 + "extra"},
  };
  orvotest::TempDir dir;
  const auto plain = CorpusDir() / "qpdf" / "qtest" / "11-pages.pdf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = dir / "pw.pdf";
    QStringList args;
    if (c.weak) args << "--allow-weak-crypto";
    args << "--encrypt" << QString::fromStdString(c.user) << "owner" << c.encryptArgs << "--"
         << QString::fromStdString(plain.string()) << QString::fromStdString(out.string());
    const auto made = orvotest::Run("qpdf", args);
    ASSERT_TRUE(made.exitCode == 0 || made.exitCode == 3) << made.err;
    // Compares the file key, not just acceptance, so a password that was converted to the wrong
    // bytes cannot pass unnoticed.
    EXPECT_TRUE(ExpectHandlerEqualsQpdf(out, c.user, c.user, false));
    TPDFByteArray id;
    TPDFEncryptionInfo handler(EncryptionValuesFromQpdf(QpdfObjects(out, c.user), &id), id);
    if (!c.alsoAccepted.empty()) {
      EXPECT_TRUE(handler.TryPassword(QString::fromStdString(c.alsoAccepted)));
    }
    // Every password in the table contains lower-case letters, so its upper-case form is a
    // different password and must be refused.
    EXPECT_FALSE(handler.TryPassword(QString::fromStdString(c.user).toUpper()));
  }
}

}  // namespace

#include <thread>

namespace {

// Object keys are built per call, so threads may decrypt with one handler at
// the same time (the viewer renders while the reader parses).
TEST(SecurityConcurrency, ParallelDecryptionGivesEveryThreadItsOwnObjects) {
  // A handler constructed from passwords already has its file key, so no TryPassword is needed
  // before Encrypt and Decrypt.
  TPDFEncryptionInfo handler(Bytes("0123456789abcdef"), TPDFDocumentPermissions::All(), "o", "u",
                             TPDFEncryptionAlgorithmType::eatRC128Bit);
  std::vector<TPDFByteArray> plain;
  std::vector<TPDFByteArray> cipher;
  for (int n = 1; n <= 64; ++n) {
    // Length and fill letter change with the number: object 1 has 8 + 7 = 15 bytes, object 64 has
    // 9 + 448 = 457. A mix-up between threads therefore shows as a mismatch.
    plain.push_back(Bytes("object " + std::to_string(n) + std::string(size_t(n) * 7, char('a' + n % 26))));
    // Generations run through 0, 1 and 2, so the object keys differ in both parts.
    cipher.push_back(handler.Encrypt(plain.back(), n, n % 3, TPDFCryptTarget::ctStream));
  }
  // One counter for each thread: every thread writes only its own element, so no lock is needed.
  // The expectations run afterwards in the main thread.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop changes it while the threads run. The rest
    // is captured by reference and stays alive until the threads are joined.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        for (size_t i = 0; i < cipher.size(); ++i) {
          const int n = int(i) + 1;
          if (handler.Decrypt(cipher[i], n, n % 3, TPDFCryptTarget::ctStream) != plain[i]) ++mismatches[size_t(t)];
        }
      }
    });
  }
  // Joining comes before the counters are read. Otherwise the reads would race with threads that
  // are still writing.
  for (auto& thread : threads) thread.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace

namespace {

// Passwords that other programs stored in Windows-1252 rather than in
// PDFDocEncoding open too ("€" is 80 there and A0 in PDFDocEncoding).
TEST(SecurityPasswords, Windows1252PasswordBytesAreTriedToo) {
  ORVO_REQUIRE_TOOL("qpdf");
  orvotest::TempDir dir;
  const auto plain = CorpusDir() / "qpdf" / "qtest" / "11-pages.pdf";
  const auto out = dir / "cp1252.pdf";
  // "5€" as the bytes 35 80.
  const auto made = orvotest::Run("qpdf", {"--allow-weak-crypto", "--password-mode=hex-bytes", "--encrypt", "3580",
                                           "6f", "128", "--", QString::fromStdString(plain.string()),
                                           QString::fromStdString(out.string())});
  ASSERT_TRUE(made.exitCode == 0 || made.exitCode == 3) << made.err;
  // qpdf is run directly here because QpdfShowEncryption cannot pass the password mode. Given as
  // hex, the bytes 35 80 reach qpdf without any conversion.
  const auto key = orvotest::Run("qpdf", {"--show-encryption", "--show-encryption-key", "--password-mode=hex-bytes",
                                          "--password=3580", QString::fromStdString(out.string())});
  TPDFByteArray id;
  // The dictionary is read with the owner password, whose single byte 6f is the letter o and needs
  // no special mode.
  TPDFEncryptionInfo handler(EncryptionValuesFromQpdf(QpdfObjects(out, "o"), &id), id);
  ASSERT_TRUE(handler.TryPassword(QString::fromUtf8("5€")));
  EXPECT_TRUE(handler.Algorithm().IsUserKey());
  // An accepted password alone would not show that the bytes 35 80 were used, but the same file
  // key as qpdf's does.
  EXPECT_NE(key.out.find("Encryption key = " + ToHex(handler.Algorithm().EncryptionKey())), std::string::npos)
      << key.out;
  // The currency sign is the byte A4 in both encodings, so neither attempt yields 35 80. Trying a
  // second encoding must not let a different character through.
  EXPECT_FALSE(handler.TryPassword(QString::fromUtf8("5¤")));
}

}  // namespace

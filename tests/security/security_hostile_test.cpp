// Damaged and hostile encryption dictionaries and data: refused with a clear
// error (or deciphered to nothing), never read out of bounds.

#include "tests/security/security_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pdf;
using namespace sectest;

namespace {

using TKind = EPDFSecurityHandlerError::TKind;

// Baseline for the RC4 cases: the tests below copy it and change one or a few entries, so a
// refusal comes from the change and not from the rest. "O" and "U" are filler of exactly 32 bytes,
// which satisfies the length check for R 3 but gives no password a chance to fit.
TPDFEncryptionValues ValidRC4() {
  TPDFEncryptionValues v;
  v.Filter = "Standard";
  v.V = 2;
  v.R = 3;
  v.Length = 128;
  v.P = -4;
  v.O = std::string(32, 'o');
  v.U = std::string(32, 'u');
  return v;
}

// Starts from the RC4 baseline, so "O" and "U" keep their 32 bytes, and routes strings and streams
// through one crypt filter. The 16 in the filter counts bytes, while the inherited Length of 128
// counts bits: the same key size in two units.
TPDFEncryptionValues ValidV4() {
  TPDFEncryptionValues v = ValidRC4();
  v.V = 4;
  v.R = 4;
  v.CF["StdCF"] = TPDFCryptFilterValues{std::string("AESV2"), 16};
  v.StmF = "StdCF";
  v.StrF = "StdCF";
  return v;
}

// Replaces the strings whose size depends on the revision: "O" and "U" grow from 32 to 48 bytes (a
// 32-byte hash and two 8-byte salts), and the wrapped keys "OE" and "UE" and the 16-byte "Perms"
// come in. The R 5 case below reuses this baseline with only R and "U" changed.
TPDFEncryptionValues ValidAES256() {
  TPDFEncryptionValues v = ValidRC4();
  v.V = 5;
  v.R = 6;
  v.Length = 256;
  v.O = std::string(48, 'o');
  v.U = std::string(48, 'u');
  v.OE = std::string(32, 'e');
  v.UE = std::string(32, 'f');
  v.Perms = std::string(16, 'p');
  v.CF["StdCF"] = TPDFCryptFilterValues{std::string("AESV3"), 32};
  v.StmF = "StdCF";
  v.StrF = "StdCF";
  return v;
}

// The values come from a function, so a case edits its own fresh copy and cannot affect another.
// The maker is called inside the try block of the loop.
struct DictionaryCase {
  const char* name;
  std::function<TPDFEncryptionValues()> make;
  std::optional<TKind> refused;  // nullopt: accepted
};

// The constructor of TPDFEncryptionInfo does the checking and reports a refusal by throwing. The
// expected kind keeps two situations apart: ekUnsupported for a handler, version or revision that
// is not implemented, and ekInvalidFormat for entries that are missing, out of range or at odds
// with each other, such as V 2 with R 5.
TEST(SecurityHostile, DictionariesAreCheckedBeforeUse) {
  // The values sit close to the limits. Length 41 is in range but not a multiple of 8, while 136
  // is a multiple of 8 but above 128. Size rules differ by revision: an "O" of 33 bytes is refused
  // for R 3, where exactly 32 are wanted, but a "U" of 127 bytes passes for R 6, where only fewer
  // than 48 are refused.
  const std::vector<DictionaryCase> cases = {
      {"valid RC4", ValidRC4, std::nullopt},
      {"valid version 4", ValidV4, std::nullopt},
      {"valid AES-256", ValidAES256, std::nullopt},
      {"Length 4096", [] { auto v = ValidRC4(); v.Length = 4096; return v; }, TKind::ekInvalidFormat},
      {"Length 0", [] { auto v = ValidRC4(); v.Length = 0; return v; }, TKind::ekInvalidFormat},
      {"Length negative", [] { auto v = ValidRC4(); v.Length = -128; return v; }, TKind::ekInvalidFormat},
      {"Length not a multiple of 8", [] { auto v = ValidRC4(); v.Length = 41; return v; }, TKind::ekInvalidFormat},
      {"Length 136", [] { auto v = ValidRC4(); v.Length = 136; return v; }, TKind::ekInvalidFormat},
      {"Length huge", [] { auto v = ValidRC4(); v.Length = int64_t(1) << 40; return v; }, TKind::ekInvalidFormat},
      {"Length absent (40 bits)", [] { auto v = ValidRC4(); v.Length.reset(); return v; }, std::nullopt},
      {"version 1 ignores Length", [] { auto v = ValidRC4(); v.V = 1; v.R = 2; v.Length = 4096; return v; },
       std::nullopt},
      {"short U", [] { auto v = ValidRC4(); v.U = std::string(16, 'u'); return v; }, TKind::ekInvalidFormat},
      {"empty U", [] { auto v = ValidRC4(); v.U = std::string(); return v; }, TKind::ekInvalidFormat},
      {"long O", [] { auto v = ValidRC4(); v.O = std::string(33, 'o'); return v; }, TKind::ekInvalidFormat},
      {"no O", [] { auto v = ValidRC4(); v.O.reset(); return v; }, TKind::ekInvalidFormat},
      {"no P", [] { auto v = ValidRC4(); v.P.reset(); return v; }, TKind::ekInvalidFormat},
      {"no R", [] { auto v = ValidRC4(); v.R.reset(); return v; }, TKind::ekInvalidFormat},
      {"R 1", [] { auto v = ValidRC4(); v.R = 1; return v; }, TKind::ekUnsupported},
      {"R 7", [] { auto v = ValidRC4(); v.R = 7; return v; }, TKind::ekUnsupported},
      {"no V", [] { auto v = ValidRC4(); v.V.reset(); return v; }, TKind::ekUnsupported},
      {"V 0", [] { auto v = ValidRC4(); v.V = 0; return v; }, TKind::ekUnsupported},
      {"V 3", [] { auto v = ValidRC4(); v.V = 3; return v; }, TKind::ekUnsupported},
      {"V 6", [] { auto v = ValidRC4(); v.V = 6; return v; }, TKind::ekUnsupported},
      {"public-key handler", [] { auto v = ValidRC4(); v.Filter = "Adobe.PubSec"; return v; }, TKind::ekUnsupported},
      {"V 2 with R 5", [] { auto v = ValidRC4(); v.R = 5; return v; }, TKind::ekInvalidFormat},
      {"V 4 with R 3", [] { auto v = ValidV4(); v.R = 3; return v; }, TKind::ekInvalidFormat},
      {"V 5 with R 4", [] { auto v = ValidAES256(); v.R = 4; return v; }, TKind::ekInvalidFormat},
      {"StmF names no filter", [] { auto v = ValidV4(); v.StmF = "Missing"; return v; }, TKind::ekInvalidFormat},
      {"no CF", [] { auto v = ValidV4(); v.CF.clear(); return v; }, TKind::ekInvalidFormat},
      {"RC4 filter Length 4096",
       [] { auto v = ValidV4(); v.CF["StdCF"] = {std::string("V2"), 4096}; return v; }, TKind::ekInvalidFormat},
      {"RC4 filter Length 0",
       [] { auto v = ValidV4(); v.CF["StdCF"] = {std::string("V2"), 0}; return v; }, TKind::ekInvalidFormat},
      {"RC4 filter Length in bytes",
       [] { auto v = ValidV4(); v.CF["StdCF"] = {std::string("V2"), 16}; return v; }, std::nullopt},
      {"method None", [] { auto v = ValidV4(); v.CF["StdCF"] = {std::string("None"), {}}; return v; }, std::nullopt},
      {"no StmF and StrF", [] { auto v = ValidV4(); v.StmF.reset(); v.StrF.reset(); return v; }, std::nullopt},
      {"R 6 short U", [] { auto v = ValidAES256(); v.U = std::string(47, 'u'); return v; }, TKind::ekInvalidFormat},
      {"R 6 short O", [] { auto v = ValidAES256(); v.O = std::string(32, 'o'); return v; }, TKind::ekInvalidFormat},
      {"R 6 U of 127 bytes", [] { auto v = ValidAES256(); v.U = std::string(127, 'u'); return v; }, std::nullopt},
      {"R 6 short UE", [] { auto v = ValidAES256(); v.UE = std::string(31, 'f'); return v; }, TKind::ekInvalidFormat},
      {"R 6 no OE", [] { auto v = ValidAES256(); v.OE.reset(); return v; }, TKind::ekInvalidFormat},
      {"R 6 short Perms", [] { auto v = ValidAES256(); v.Perms = std::string(15, 'p'); return v; },
       TKind::ekInvalidFormat},
      {"R 5 short U", [] { auto v = ValidAES256(); v.R = 5; v.U = std::string(40, 'u'); return v; },
       TKind::ekInvalidFormat},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      TPDFEncryptionInfo handler(c.make(), TPDFByteArray(16, 7));
      // Reached only when the constructor did not throw, so this is where a missing refusal shows
      // up. EXPECT rather than ASSERT lets the checks below run as well.
      EXPECT_FALSE(c.refused.has_value()) << "accepted";
      // Accepted dictionaries still refuse a made-up password cleanly and
      // leave data unchanged without a key.
      EXPECT_FALSE(handler.TryPassword("not the password"));
      const TPDFByteArray data(40, 'x');
      EXPECT_EQ(handler.Decrypt(data, 1, 0, TPDFCryptTarget::ctStream), data);
    } catch (const EPDFSecurityHandlerError& e) {
      // Must come before the next line, which dereferences the optional: for a case expected to be
      // accepted it is empty. ASSERT leaves the whole test here, so later cases are not run.
      ASSERT_TRUE(c.refused.has_value()) << "refused: " << e.what();
      EXPECT_EQ(e.Kind(), *c.refused) << e.what();
    }
  }
}

// Strings and streams pick their filters separately, through StrF and StmF, so one can be
// enciphered while the other is not. The method is known from the dictionary alone, which is why
// no password is tried here.
TEST(SecurityHostile, IdentityFiltersLeaveDataUnchanged) {
  struct Case {
    const char* name;
    std::function<TPDFEncryptionValues()> make;
    bool stringsEnciphered;
    bool streamsEnciphered;
  };
  // In the second case StmF is "Identity" while StrF still names StdCF, so only strings are
  // enciphered. "Identity" is a predefined name and needs no entry in CF, unlike "Missing" in the
  // table above, which is refused. An absent StrF or StmF counts as Identity too.
  const std::vector<Case> cases = {
      {"method None", [] { auto v = ValidV4(); v.CF["StdCF"] = {std::string("None"), {}}; return v; }, false, false},
      {"StmF Identity", [] { auto v = ValidV4(); v.StmF = "Identity"; return v; }, true, false},
      {"StrF absent", [] { auto v = ValidV4(); v.StrF.reset(); return v; }, false, true},
      {"both", ValidV4, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPDFEncryptionInfo handler(c.make(), {});
    const auto& a = handler.Algorithm();
    EXPECT_EQ(a.MethodFor(TPDFCryptTarget::ctString) != TPDFCryptMethodVersion::cmvIdentity, c.stringsEnciphered);
    EXPECT_EQ(a.MethodFor(TPDFCryptTarget::ctStream) != TPDFCryptMethodVersion::cmvIdentity, c.streamsEnciphered);
  }
}

// AES data that no writer makes: short, cut, or with a broken padding.
TEST(SecurityHostile, OddAESDataDecryptsWithoutFault) {
  ORVO_REQUIRE_TOOL("qpdf");
  orvotest::TempDir dir;
  const auto plain = orvotest::CorpusDir() / "qpdf" / "qtest" / "11-pages.pdf";
  for (const char* bits : {"128", "256"}) {
    SCOPED_TRACE(bits);
    const auto out = dir / (std::string(bits) + ".pdf");
    QStringList args = {"--encrypt", "u", "o", bits};
    // With 128 bits qpdf writes RC4 unless told otherwise, and RC4 has no blocks or padding to
    // test. With 256 bits it uses AES anyway.
    if (std::string(bits) == "128") args << "--use-aes=y";
    args << "--" << QString::fromStdString(plain.string()) << QString::fromStdString(out.string());
    const auto made = orvotest::Run("qpdf", args);
    // qpdf exits with 3 when it succeeded with warnings, so the output file is usable in both
    // cases.
    ASSERT_TRUE(made.exitCode == 0 || made.exitCode == 3) << made.err;
    TPDFByteArray id;
    TPDFEncryptionInfo handler(EncryptionValuesFromQpdf(QpdfObjects(out, "u"), &id), id);
    // The handler needs its key before the loop: without one Decrypt hands the data back
    // unchanged, and 16 bytes in would give 16 out where none are allowed.
    ASSERT_TRUE(handler.TryPassword("u"));
    // The sizes lie on and around multiples of the 16-byte AES block: nothing, less than a vector,
    // the vector alone, one byte either side of a boundary, and a longer run with 3 bytes left
    // over.
    for (size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 47, 4099}) {
      const TPDFByteArray data(size, 0x5A);
      const TPDFByteArray result = handler.Decrypt(data, 7, 0, TPDFCryptTarget::ctString);
      // The first block is the initialisation vector; partial blocks are dropped.
      const size_t blocks = size < 16 ? 0 : (size - 16) / 16 * 16;
      EXPECT_LE(result.size(), blocks) << size;
      // Removing the padding takes at most one block, so the result may be up to 16 bytes shorter
      // than the whole blocks. For 47 bytes, 31 remain after the vector, which is one whole block,
      // so 0 to 16 bytes are allowed. The 16 is added on the left because subtracting it from an
      // unsigned 0 would wrap.
      EXPECT_GE(result.size() + 16, blocks) << size;
    }
  }
}

// "Perms" ties the file key to "P": a changed byte refuses every password.
TEST(SecurityHostile, TamperedPermsRefusesThePassword) {
  ORVO_REQUIRE_TOOL("qpdf");
  orvotest::TempDir dir;
  const auto plain = orvotest::CorpusDir() / "qpdf" / "qtest" / "11-pages.pdf";
  const auto out = dir / "r6.pdf";
  orvotest::Run("qpdf", {"--encrypt", "u", "o", "256", "--", QString::fromStdString(plain.string()),
                         QString::fromStdString(out.string())});
  TPDFByteArray id;
  const TPDFEncryptionValues values = EncryptionValuesFromQpdf(QpdfObjects(out, "u"), &id);
  ASSERT_TRUE(values.Perms);
  {
    // The untouched values must open first, otherwise the refusals below would prove nothing.
    TPDFEncryptionInfo handler(values, id);
    EXPECT_TRUE(handler.TryPassword("u"));
  }
  // "Perms" is stored as a single enciphered AES block, so flipping one bit anywhere garbles the
  // whole deciphered block. The positions cover the first byte, the last and two between. The
  // exclusive or with 1 guarantees that the byte really changes.
  for (size_t byte : {0, 9, 11, 15}) {
    TPDFEncryptionValues tampered = values;
    (*tampered.Perms)[byte] = char((*tampered.Perms)[byte] ^ 0x01);
    TPDFEncryptionInfo handler(tampered, id);
    EXPECT_FALSE(handler.TryPassword("u")) << byte;
    EXPECT_FALSE(handler.TryPassword("o")) << byte;
  }
  // "P" changed against "Perms" likewise.
  TPDFEncryptionValues otherP = values;
  // Flips the one bit with value 4, the print permission: a "P" of -4 would become -8. "Perms"
  // still holds the old flags, so the two disagree.
  otherP.P = *values.P ^ 0x4;
  TPDFEncryptionInfo handler(otherP, id);
  EXPECT_FALSE(handler.TryPassword("u"));
}

}  // namespace

// ---------------------------------------------------------------------------
// The entry point on parsed dictionaries.

#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_objects.h"

namespace {

// Both elements get the same string, as in a file that has not been updated since it was created.
// The key derivation uses the first.
TPDFRef<TPDFArray> IDArray(const std::string& first) {
  TPDFRef<TPDFArray> id(new TPDFArray());
  id->Add(TPDFRef<TPDFBase>(new TPDFString(first)));
  id->Add(TPDFRef<TPDFBase>(new TPDFString(first)));
  return id;
}

// A written RC4 dictionary with the user password "usr" and owner "own".
TPDFRef<TPDFDictionary> WrittenDictionary(const std::string& id) {
  TPDFEncryptionInfo writer(TPDFByteArray(id.begin(), id.end()), TPDFDocumentPermissions::All(), "own", "usr",
                            TPDFEncryptionAlgorithmType::eatRC128Bit);
  // The writer was built from passwords, with the owner password before the user password, and
  // computes the entries itself. Callers must open the dictionary with an "ID" made from the same
  // string, because the RC4 key depends on it.
  TPDFRef<TPDFDictionary> dict(new TPDFDictionary());
  writer.Write(*dict);
  return dict;
}

TEST(SecurityHostile, PasswordsThroughTheEntryPoint) {
  const std::string id = "0123456789abcdef";
  const auto dict = WrittenDictionary(id);
  const auto idArray = IDArray(id);
  struct Case {
    QString password;
    bool accepted;
    bool owner;
  };
  // "USR" shows that case matters, and the empty password that a dictionary with a real user
  // password does not open by itself. Only "own" may report the owner key.
  for (const Case& c : {Case{"usr", true, false}, Case{"own", true, true}, Case{"", false, false},
                        Case{"USR", false, false}}) {
    SCOPED_TRACE(c.password.toStdString());
    try {
      // A password that does not fit makes this call throw instead of returning a null handler, so
      // the lines after it run only on success.
      const TPDFEncryptionInfoPtr handler = PDFCreateSecurityHandler(*dict, idArray.Get(), c.password);
      EXPECT_TRUE(c.accepted);
      const auto* info = dynamic_cast<TPDFEncryptionInfo*>(handler.get());
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(info->Algorithm().IsOwnerKey(), c.owner);
      EXPECT_TRUE(info->AllowPrinting());
    } catch (const EPDFEncryptionException& e) {
      EXPECT_FALSE(c.accepted);
      EXPECT_EQ(e.Message(), "The password you supplied is not correct.");
      // Checked against the literal text above and against the message function, so neither can
      // change unnoticed.
      EXPECT_EQ(e.Message(), sPDFDocumentIncorrectPassword());
    }
  }
  // Without an "ID" the key differs, so the password no longer fits.
  EXPECT_THROW(PDFCreateSecurityHandler(*dict, nullptr, "usr"), EPDFEncryptionException);
}

// Starts from a dictionary that opens with "usr" and spoils entries at the object level, where a
// value can have the wrong type. A refusal has to arrive as EPDFEncryptionException with a
// message; another exception type would escape the loop.
TEST(SecurityHostile, EntriesOfTheWrongKindAreRefused) {
  const std::string id = "0123456789abcdef";
  const auto idArray = IDArray(id);
  struct Case {
    const char* name;
    std::function<void(TPDFDictionary&)> change;
    bool opens;  // with the user password
  };
  // 1e300 and NaN matter because converting a double that does not fit an integer type is
  // undefined in C++, so the range has to be checked before the cast. Some wrong types are
  // tolerated: V as the real 2.0, Filter as a string and EncryptMetadata as a number still open.
  const std::vector<Case> cases = {
      {"unchanged", [](TPDFDictionary&) {}, true},
      {"Length as a name", [](TPDFDictionary& d) { d.AddName("Length", "Big"); }, false},
      {"Length huge real", [](TPDFDictionary& d) { d.Add("Length", 1e300); }, false},
      {"U as a number", [](TPDFDictionary& d) { d.Add("U", int32_t(5)); }, false},
      {"O as a name", [](TPDFDictionary& d) { d.AddName("O", std::string(32, 'o')); }, false},
      {"P as a string", [](TPDFDictionary& d) { d.Add("P", TPDFRef<TPDFBase>(new TPDFString("-4"))); }, false},
      {"V as a real", [](TPDFDictionary& d) { d.Add("V", 2.0); }, true},
      {"R huge", [](TPDFDictionary& d) { d.Add("R", 1e300); }, false},
      {"R not a number", [](TPDFDictionary& d) { d.Add("R", std::nan("")); }, false},
      {"Filter as a string", [](TPDFDictionary& d) { d.Add("Filter", TPDFRef<TPDFBase>(new TPDFString("Standard"))); },
       true},
      {"Filter of another handler", [](TPDFDictionary& d) { d.AddName("Filter", "Adobe.PubSec"); }, false},
      {"EncryptMetadata as a number", [](TPDFDictionary& d) { d.Add("EncryptMetadata", int32_t(0)); }, true},
      {"version 4 with CF as an array",
       [](TPDFDictionary& d) {
         // V and R move to 4 together, because V 4 with R 3 is refused on its own and the case
         // would then say nothing about CF.
         d.Add("V", int32_t(4));
         d.Add("R", int32_t(4));
         d.Add("CF", TPDFRef<TPDFBase>(new TPDFArray()));
         d.AddName("StmF", "StdCF");
       },
       false},
      {"version 4 with a crypt filter that is a name",
       [](TPDFDictionary& d) {
         d.Add("V", int32_t(4));
         d.Add("R", int32_t(4));
         TPDFRef<TPDFDictionary> cf(new TPDFDictionary());
         // Here StmF does find its entry in CF, but the entry is a name where a dictionary is
         // needed.
         cf->AddName("StdCF", "V2");
         d.Add("CF", TPDFRef<TPDFBase>(cf));
         d.AddName("StmF", "StdCF");
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, since the change edits the dictionary in place.
    auto dict = WrittenDictionary(id);
    c.change(*dict);
    try {
      PDFCreateSecurityHandler(*dict, idArray.Get(), "usr");
      EXPECT_TRUE(c.opens);
    } catch (const EPDFEncryptionException& e) {
      EXPECT_FALSE(c.opens) << e.what();
      EXPECT_FALSE(e.Message().isEmpty());
    }
  }
}

// "P" stored unsigned (4294967292 for -4) still means -4.
TEST(SecurityHostile, UnsignedPermissionsWrapToThirtyTwoBits) {
  const std::string id = "0123456789abcdef";
  auto dict = WrittenDictionary(id);
  // 4294967292 is 2^32 - 4, too large for int32_t, so it is added as a real. Its low 32 bits,
  // 0xFFFFFFFC, read as signed give -4. "P" also goes into the RC4 key, so a wrong conversion
  // would already make "usr" fail on the next line.
  dict->Add("P", 4294967292.0);
  const TPDFEncryptionInfoPtr handler = PDFCreateSecurityHandler(*dict, IDArray(id).Get(), "usr");
  EXPECT_EQ(dynamic_cast<TPDFEncryptionInfo&>(*handler).Algorithm().EncryptionFlags(), -4);
}

TEST(SecurityHostile, PasswordDialogueAsksWithinItsLimit) {
  struct Case {
    const char* name;
    int32_t limit;
    std::vector<std::optional<QString>> answers;  // nullopt: the user gives up
    bool opens;
    int asked;
  };
  // A positive limit is the largest number of questions, 0 sets no limit and -1 forbids asking. In
  // "wrong three times" the fourth answer would fit but is never requested. In "given up" the
  // abandoned question still counts, hence 2.
  const std::vector<Case> cases = {
      {"right at once", 3, {QString("usr")}, true, 1},
      {"right at the third", 3, {QString("a"), QString("b"), QString("own")}, true, 3},
      {"wrong three times", 3, {QString("a"), QString("b"), QString("c"), QString("usr")}, false, 3},
      {"given up", 3, {QString("a"), std::nullopt, QString("usr")}, false, 2},
      {"never asked", -1, {QString("usr")}, false, 0},
      {"no limit", 0, {QString("a"), QString("b"), QString("c"), QString("d"), QString("usr")}, true, 5},
  };
  const std::string id = "0123456789abcdef";
  const auto dict = WrittenDictionary(id);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Unlike PDFCreateSecurityHandler, this takes no password and returns a handler that is still
    // locked; CheckPassword does the unlocking.
    auto handler = PDFReadSecurityHandler(*dict, IDArray(id).Get());
    int asked = 0;
    const bool opened = handler->CheckPassword(c.limit, [&](TPDFCustomEncryptionAlgorithm&, QString& password) {
      const size_t index = size_t(asked++);
      // Running out of answers counts as giving up. Without that, a case with no limit and no
      // fitting answer could keep asking.
      if (index >= c.answers.size() || !c.answers[index]) return false;
      password = *c.answers[index];
      return true;
    });
    EXPECT_EQ(opened, c.opens);
    EXPECT_EQ(asked, c.asked);
  }
  // An empty user password opens without asking.
  TPDFEncryptionInfo writer(TPDFByteArray(id.begin(), id.end()), {}, "own", "", TPDFEncryptionAlgorithmType::eatRC40Bit);
  TPDFRef<TPDFDictionary> open(new TPDFDictionary());
  writer.Write(*open);
  auto handler = PDFReadSecurityHandler(*open, IDArray(id).Get());
  // The null callback is acceptable because the empty password is tried before anyone is asked.
  EXPECT_TRUE(handler->CheckPassword(3, nullptr));
  // The writer was given an empty set of permissions, and opening with the user password does not
  // lift them.
  EXPECT_FALSE(handler->AllowPrinting());
}

}  // namespace

// ---------------------------------------------------------------------------
// Whole files through the reader.

namespace {

// Files that qpdf also cannot open cleanly: refused with a message, no crash.
TEST(SecurityProbe, HostileCorpusFilesAreRefusedCleanly) {
  const std::vector<std::string> files = {
      "qpdf/qtest/bad-encryption-length.pdf",
      "qpdf/qtest/short-O-U.pdf",
      "qpdf/qtest/nontrivial-crypt-filter.pdf",
      "qpdf/qtest/enc-XI-long-password.pdf",
      "qpdf/qtest/enc-long-password.pdf",
  };
  ASSERT_TRUE(std::filesystem::exists(ProbeProgram())) << ProbeProgram();
  for (const auto& name : files) {
    SCOPED_TRACE(name);
    const auto path = orvotest::CorpusDir() / name;
    // A corpus file that is not there is passed over, not reported as a failure.
    if (!std::filesystem::exists(path)) continue;
    for (const char* p : {"", "user", "owner"}) {
      const auto ours = orvotest::Run(QString::fromStdString(ProbeProgram().string()),
                                      {"encryption", QString::fromStdString(path.string()), "--password", p});
      // The probe runs as a separate process, so a crash appears as some other exit code instead
      // of ending the tests. Opening (0) and refusing (1) are both fine here, but a refusal must
      // explain itself on the error stream.
      EXPECT_TRUE(ours.exitCode == 0 || ours.exitCode == 1) << ours.exitCode << ours.err;
      if (ours.exitCode == 1) {
        EXPECT_FALSE(ours.err.empty());
      }
    }
  }
}


// Replaces the value of a hexadecimal string entry by its first `keep` digits,
// padding with spaces so that every offset of the file stays valid.
bool ShortenHexEntry(std::string& file, const std::string& key, size_t keep) {
  // The space before the bracket is part of the search, so "/U" does not match "/UE <". Only the
  // first match is changed.
  const size_t at = file.find(key + " <");
  if (at == std::string::npos) return false;
  const size_t start = at + key.size() + 2;
  const size_t end = file.find('>', start);
  if (end == std::string::npos || end - start < keep) return false;
  const size_t removed = end - start - keep;
  file.erase(start + keep, removed);
  // The closing bracket has moved after the erase and is searched again. With keep 2, "/O
  // <abcdef>" becomes "/O <ab>" followed by 4 spaces: the same length as before.
  file.insert(file.find('>', start) + 1, removed, ' ');
  return true;
}

// Changes the first match only and refuses texts of different length, which would shift the
// offsets in the cross-reference table. False means the file is untouched.
bool ReplaceSameLength(std::string& file, const std::string& from, const std::string& to) {
  const size_t at = file.find(from);
  if (at == std::string::npos || from.size() != to.size()) return false;
  file.replace(at, from.size(), to);
  return true;
}

TEST(SecurityHostile, DamagedEncryptDictionariesInFilesAreRefused) {
  ORVO_REQUIRE_TOOL("qpdf");
  ASSERT_TRUE(std::filesystem::exists(ProbeProgram())) << ProbeProgram();
  orvotest::TempDir dir;
  const auto plain = orvotest::CorpusDir() / "qpdf" / "qtest" / "11-pages.pdf";
  // Both calls write the same base.pdf, so the bytes are read back into a string before the next
  // call overwrites it.
  auto make = [&](const QStringList& encryptArgs, bool weak) {
    const auto out = dir / "base.pdf";
    QStringList args;
    // qpdf wants this flag before it writes RC4.
    if (weak) args << "--allow-weak-crypto";
    args << "--encrypt" << "u" << "o" << encryptArgs << "--" << QString::fromStdString(plain.string())
         << QString::fromStdString(out.string());
    orvotest::Run("qpdf", args);
    const auto bytes = orvotest::ReadFileBytes(out);
    return std::string(bytes.begin(), bytes.end());
  };
  const std::string rc4 = make({"128"}, true);
  const std::string aes = make({"256"}, false);
  struct Case {
    const char* name;
    const std::string* base;
    std::function<bool(std::string&)> damage;
  };
  // The search texts include the neighbouring key or bracket, which ties the match to the
  // encryption dictionary and to the order in which qpdf writes its entries. The lengths for
  // ShortenHexEntry count hexadecimal digits, two to a byte: 32 digits leave 16 bytes, 80 leave
  // 40.
  const std::vector<Case> cases = {
      // An RC4 key length out of range and a StmF naming no filter of a
      // one-filter CF are repaired where the password fits, as qpdf does
      // (tests/filelayer/test_repaired_files.cpp).
      {"V 9", &rc4, [](std::string& f) { return ReplaceSameLength(f, "/V 2 >>", "/V 9 >>"); }},
      {"R 1", &rc4, [](std::string& f) { return ReplaceSameLength(f, "/R 3 /U", "/R 1 /U"); }},
      {"another handler", &rc4,
       [](std::string& f) { return ReplaceSameLength(f, "/Filter /Standard", "/Filter /Standarx"); }},
      {"U of 16 bytes", &rc4, [](std::string& f) { return ShortenHexEntry(f, "/U", 32); }},
      {"empty O", &rc4, [](std::string& f) { return ShortenHexEntry(f, "/O", 0); }},
      {"R 6 U of 40 bytes", &aes, [](std::string& f) { return ShortenHexEntry(f, "/U", 80); }},
      {"R 6 O of 32 bytes", &aes, [](std::string& f) { return ShortenHexEntry(f, "/O", 64); }},
      {"R 6 UE of 30 bytes", &aes, [](std::string& f) { return ShortenHexEntry(f, "/UE", 60); }},
      {"R 6 OE empty", &aes, [](std::string& f) { return ShortenHexEntry(f, "/OE", 0); }},
      {"R 6 Perms of 15 bytes", &aes, [](std::string& f) { return ShortenHexEntry(f, "/Perms", 30); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = *c.base;
    // If qpdf laid out the dictionary differently, the damage would not apply and an intact file
    // would be tested. Stopping here names that cause.
    ASSERT_TRUE(c.damage(file)) << "the fixture did not change";
    const auto path = dir / "damaged.pdf";
    orvotest::WriteFileBytes(path, file);
    // "u" and "o" open the undamaged file, so their refusal is due to the damage and not to a
    // wrong password.
    for (const char* password : {"u", "o", ""}) {
      const auto ours = orvotest::Run(QString::fromStdString(ProbeProgram().string()),
                                      {"encryption", QString::fromStdString(path.string()), "--password", password});
      EXPECT_EQ(ours.exitCode, 1) << password << ": " << ours.out;
      EXPECT_FALSE(ours.err.empty());
    }
  }
}

}  // namespace

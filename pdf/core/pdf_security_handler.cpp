// The standard security handler: password checks, file key and the
// deciphering and enciphering of strings and streams.

#include "pdf/core/pdf_security_handler.h"

#include "pdf/core/pdf_pdfdoc_encoding.h"

#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_objects.h"
#include "platform/codepage/cp1252.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace pdf {

namespace {

using TKind = EPDFSecurityHandlerError::TKind;

[[noreturn]] void Fail(TKind kind, const std::string& message) {
  throw EPDFSecurityHandlerError(kind, message);
}

TPDFByteArray ToBytes(const std::string& s) { return TPDFByteArray(s.begin(), s.end()); }

void AppendInt32LE(TPDFByteArray& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

void Append(TPDFByteArray& out, std::span<const uint8_t> data) { out.insert(out.end(), data.begin(), data.end()); }

// "P" is a 32-bit value; some writers store it unsigned (4294967292 for -4).
int32_t WrapToInt32(int64_t value) { return int32_t(uint32_t(uint64_t(value) & 0xFFFFFFFFu)); }

constexpr std::array<uint8_t, 4> kAESSalt = {0x73, 0x41, 0x6C, 0x54};  // "sAlT"

// Passwords of the RC4 revisions in PDFDocEncoding (the engine's one table);
// control characters below 0x18 stand for themselves.
int UnicodeToPDFDoc(char32_t c) {
  if (c < 0x18) return int(c);
  // The table takes a char16_t. Without this test U+10041 would be narrowed to 0x0041 and pass as
  // the letter A.
  if (c > 0xFFFF) return -1;
  return UnicodeToPDFDocEncoding(char16_t(c));
}

int UnicodeToCp1252(char32_t c) { return platform::UnicodeToCp1252(c); }

// Encodes text with a single-byte table; unrepresentable characters become "?".
TPDFByteArray EncodeSingleByte(const QString& text, int (*encode)(char32_t), bool* lossless) {
  TPDFByteArray out;
  *lossless = true;
  for (char32_t c : text.toUcs4()) {
    const int b = encode(c);
    if (b < 0) *lossless = false;
    out.push_back(uint8_t(b < 0 ? '?' : b));
  }
  return out;
}

// Gives exactly 32 bytes: a longer password is cut, a shorter one is filled from the start of the
// padding. A password of 3 bytes takes the first 29 padding bytes, and an empty one becomes the
// whole padding.
TPDFByteArray PadPassword(TPDFByteArray password) {
  const TPDFByteArray& padding = TPDFCustomEncryptionAlgorithm::PasswordPadding();
  if (password.size() > 32) password.resize(32);
  password.insert(password.end(), padding.begin(), padding.begin() + (32 - password.size()));
  return password;
}

// Collects the differences of all bytes before deciding, so the time taken does not show where the
// first mismatch lies. Different lengths are refused at once, which also covers the empty result
// Hash gives when enciphering fails.
bool ConstantTimeEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  if (a.size() != b.size()) return false;
  uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= uint8_t(a[i] ^ b[i]);
  return diff == 0;
}

// AES-CBC object data: the first 16 bytes are the initialisation vector. Data
// shorter than that give nothing; a trailing partial block is dropped; the
// padding is removed only where it is valid.
TPDFByteArray DecryptAESObject(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  if (data.size() < 16) return {};
  const auto iv = data.first(16);
  auto body = data.subspan(16);
  // CBC works on whole blocks: of 50 bytes of data, 16 are the vector, 34 remain and 32 are
  // deciphered.
  body = body.first(body.size() - body.size() % 16);
  std::optional<TPDFByteArray> plain = TPDFCrypto::AESDecryptCBC(key, iv, body);
  if (!plain) return {};
  TPDFCrypto::StripPadding(*plain);
  return std::move(*plain);
}

const TPDFByteArray kZeroIV(16, 0);

}  // namespace

// ---------------------------------------------------------------------------
// TPDFCustomEncryptionAlgorithm

const TPDFByteArray& TPDFCustomEncryptionAlgorithm::PasswordPadding() {
  // Must stay 32 bytes long and unchanged: PadPassword counts on the length, and ComputeUserHash
  // enciphers or hashes these very bytes. A change would make existing documents refuse their
  // passwords.
  static const TPDFByteArray padding = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};
  return padding;
}

// Builds the reader for an existing document. V picks the class, then the virtual Read of that
// class takes over, so the checks differ by version: version 4 goes on to the crypt filters, while
// version 1 ignores Length. A missing Filter counts as Standard, but a missing V is refused. The
// result holds no file key until TryPassword succeeds.
std::unique_ptr<TPDFCustomEncryptionAlgorithm> TPDFCustomEncryptionAlgorithm::Create(
    const TPDFEncryptionValues& values, const TPDFByteArray& documentID) {
  if (values.Filter && *values.Filter != "Standard") {
    Fail(TKind::ekUnsupported, "security handler '" + *values.Filter + "' is not supported");
  }
  if (!values.V) Fail(TKind::ekUnsupported, "the encryption dictionary has no version");
  std::unique_ptr<TPDFCustomEncryptionAlgorithm> algorithm;
  switch (*values.V) {
    case 1: algorithm.reset(new TPDF40BitEncryptionAlgorithm()); break;
    case 2: algorithm.reset(new TPDFGreater40BitEncryptionAlgorithm()); break;
    case 4: algorithm.reset(new TPDFMixedEncryptionAlgorithm()); break;
    case 5: algorithm.reset(new TPDFAESEncryptionAlgorithm()); break;
    default:
      Fail(TKind::ekUnsupported, "encryption version " + std::to_string(*values.V) + " is not supported");
  }
  algorithm->FDocumentID = documentID;
  algorithm->Read(values);
  return algorithm;
}

// Builds the algorithm for a new file. Revision and key length are set before SetUpForWriting,
// because the permission flags, the owner key and the file key depend on them. Unlike after
// Create, the result already has its file key and needs no TryPassword.
std::unique_ptr<TPDFCustomEncryptionAlgorithm> TPDFCustomEncryptionAlgorithm::CreateForWriting(
    const TPDFByteArray& documentID, TPDFDocumentPermissions permissions, const QString& ownerPassword,
    const QString& userPassword, TPDFEncryptionAlgorithmType type) {
  std::unique_ptr<TPDFRC4PasswordAlgorithm> algorithm;
  switch (type) {
    case TPDFEncryptionAlgorithmType::eatRC40Bit:
      algorithm.reset(new TPDF40BitEncryptionAlgorithm());
      algorithm->FSecurityHandlerRevision = 2;
      algorithm->FKeyLength = 5;
      break;
    case TPDFEncryptionAlgorithmType::eatRC128Bit:
      algorithm.reset(new TPDFGreater40BitEncryptionAlgorithm());
      algorithm->FSecurityHandlerRevision = 3;
      algorithm->FKeyLength = 16;
      break;
    case TPDFEncryptionAlgorithmType::eatAES:
      Fail(TKind::ekNotSupported, "The AES algorithm is not supported for file encryption");
  }
  algorithm->SetUpForWriting(documentID, permissions, ownerPassword, userPassword);
  return algorithm;
}

// Checks and stores the entries the versions share. ReadPasswordHash and ReadKeyLength are
// virtual, so version 5 gets its 48-byte hashes and 32-byte key through this same routine. The
// derived Read methods call this first and then narrow the revision to what their version allows.
void TPDFCustomEncryptionAlgorithm::Read(const TPDFEncryptionValues& values) {
  if (!values.R) Fail(TKind::ekInvalidFormat, "the encryption dictionary has no revision");
  if (*values.R < 2 || *values.R > 6) {
    Fail(TKind::ekUnsupported, "security handler revision " + std::to_string(*values.R) + " is not supported");
  }
  FSecurityHandlerRevision = int32_t(*values.R);
  if (!values.P) Fail(TKind::ekInvalidFormat, "the encryption dictionary has no permissions");
  FEncryptionFlags = WrapToInt32(*values.P);
  FUserPasswordHash = ReadPasswordHash(values.U, "U");
  FOwnerPasswordHash = ReadPasswordHash(values.O, "O");
  FEncryptMetadata = values.EncryptMetadata;
  FKeyLength = ReadKeyLength(values);
  FPermissions = PermissionsFromFlags(FEncryptionFlags, FSecurityHandlerRevision);
}

TPDFByteArray TPDFCustomEncryptionAlgorithm::ReadPasswordHash(const std::optional<std::string>& value,
                                                          const char* name) const {
  if (!value || value->size() != 32) {
    Fail(TKind::ekInvalidFormat, std::string("the encryption entry ") + name + " must have 32 bytes");
  }
  return ToBytes(*value);
}

// Length counts bits and the result counts bytes: 128 gives 16, and an absent entry means 40 bits,
// so 5. A value such as 44 fails because it is not a multiple of 8.
int32_t TPDFCustomEncryptionAlgorithm::ReadKeyLength(const TPDFEncryptionValues& values) const {
  const int64_t bits = values.Length.value_or(40);
  if (bits < 40 || bits > 128 || bits % 8 != 0) {
    Fail(TKind::ekInvalidFormat, "key length " + std::to_string(bits) + " is out of range");
  }
  return int32_t(bits / 8);
}

// Turns a crypt filter name into a method. keyLength is written only where the filter decides the
// length; the caller fills it beforehand with the default, which stays for Identity, for None and
// for an RC4 filter without Length. A name that is neither Identity nor listed in CF is an error.
TPDFCryptMethodVersion TPDFCustomEncryptionAlgorithm::ReadCryptMethod(
    const TPDFEncryptionValues& values, const std::optional<std::string>& filterName,
    int32_t* keyLength) const {
  if (!filterName || *filterName == "Identity") return TPDFCryptMethodVersion::cmvIdentity;
  const auto it = values.CF.find(*filterName);
  if (it == values.CF.end()) {
    Fail(TKind::ekInvalidFormat, "crypt filter '" + *filterName + "' is not defined");
  }
  const TPDFCryptFilterValues& filter = it->second;
  const std::string cfm = filter.CFM.value_or("");
  const bool aes256 = FSecurityHandlerRevision >= 5;
  if (cfm == "None") return TPDFCryptMethodVersion::cmvIdentity;
  // From revision 5 on the revision decides, not the name in CFM: apart from None, each filter
  // found is AES-256.
  if (aes256) {
    // Revisions 5 and 6 encipher with AES-256 and the file key itself.
    *keyLength = 32;
    return TPDFCryptMethodVersion::cmvAESV3;
  }
  if (cfm == "AESV2") {
    *keyLength = 16;
    return TPDFCryptMethodVersion::cmvAESV2;
  }
  // "V2", and names we do not know, are RC4 with per-object keys.
  if (filter.Length) {
    // The length may come in bytes or in bits, and the two ranges do not overlap. So 16 and 128
    // both mean a 16-byte key, while 20 fits neither range and fails.
    const int64_t length = *filter.Length;
    if (length >= 5 && length <= 16) {
      *keyLength = int32_t(length);
    } else if (length >= 40 && length <= 128 && length % 8 == 0) {
      *keyLength = int32_t(length / 8);
    } else {
      Fail(TKind::ekInvalidFormat, "crypt filter key length " + std::to_string(length) + " is out of range");
    }
  }
  return TPDFCryptMethodVersion::cmvV2;
}

// Runs after the base Read, whose FKeyLength is the starting value for all three uses. The final
// length must stand before a password is tried, because ComputeFileKey cuts the digest to it. With
// Length 40 the start is 5; a stream filter AESV2 raises it to 16, and the strings then share that
// 16-byte key.
void TPDFCustomEncryptionAlgorithm::ReadCryptFilters(const TPDFEncryptionValues& values) {
  int32_t streamKey = FKeyLength;
  int32_t stringKey = FKeyLength;
  int32_t fileKey = FKeyLength;
  FStreamMethod = ReadCryptMethod(values, values.StmF, &streamKey);
  FStringMethod = ReadCryptMethod(values, values.StrF, &stringKey);
  // Embedded files follow the streams unless "EFF" names their own filter.
  if (values.EFF) {
    FEmbeddedFileMethod = ReadCryptMethod(values, values.EFF, &fileKey);
  } else {
    FEmbeddedFileMethod = FStreamMethod;
    fileKey = streamKey;
  }
  // One file key serves every filter: the first enciphering filter sets its length.
  if (FStreamMethod != TPDFCryptMethodVersion::cmvIdentity) {
    FKeyLength = streamKey;
  } else if (FStringMethod != TPDFCryptMethodVersion::cmvIdentity) {
    FKeyLength = stringKey;
  } else if (FEmbeddedFileMethod != TPDFCryptMethodVersion::cmvIdentity) {
    FKeyLength = fileKey;
  }
}

TPDFCryptMethodVersion TPDFCustomEncryptionAlgorithm::MethodFor(TPDFCryptTarget target) const {
  switch (target) {
    case TPDFCryptTarget::ctString: return FStringMethod;
    case TPDFCryptTarget::ctEmbeddedFile: return FEmbeddedFileMethod;
    case TPDFCryptTarget::ctMetadata:
      // With EncryptMetadata false the metadata stream stays readable without a key, whatever the
      // stream filter says.
      return FEncryptMetadata ? FStreamMethod : TPDFCryptMethodVersion::cmvIdentity;
    case TPDFCryptTarget::ctStream: break;
  }
  return FStreamMethod;
}

// Gives each object its own key, so that the same text in two objects is enciphered differently.
// The file key is followed by the low three bytes of the number and the low two of the generation,
// lowest first; object 258 in generation 0 adds 02 01 00 00 00. The MD5 digest is cut to the file
// key length plus 5, at most 16: a 5-byte file key gives 10 bytes, a 16-byte one gives 16.
TPDFByteArray TPDFCustomEncryptionAlgorithm::ObjectKey(int32_t number, int32_t generation, bool aes) const {
  TPDFByteArray key(FEncryptionKey.begin(), FEncryptionKey.end());
  const uint32_t n = uint32_t(number);
  const uint32_t g = uint32_t(generation);
  key.push_back(uint8_t(n));
  key.push_back(uint8_t(n >> 8));
  key.push_back(uint8_t(n >> 16));
  key.push_back(uint8_t(g));
  key.push_back(uint8_t(g >> 8));
  if (aes) key.insert(key.end(), kAESSalt.begin(), kAESSalt.end());
  TPDFByteArray digest = TPDFCrypto::MD5(key);
  digest.resize(std::min<size_t>(FEncryptionKey.size() + 5, 16));
  return digest;
}

// Picks the method by target and then the key: RC4 and AESV2 use a key made for the object, while
// AESV3 uses the file key directly, so number and generation have no effect there. Identity
// returns a plain copy.
TPDFByteArray TPDFCustomEncryptionAlgorithm::Decrypt(std::span<const uint8_t> data, int32_t number,
                                                 int32_t generation, TPDFCryptTarget target) const {
  switch (MethodFor(target)) {
    case TPDFCryptMethodVersion::cmvIdentity: break;
    case TPDFCryptMethodVersion::cmvV2: return TPDFCrypto::RC4(ObjectKey(number, generation, false), data);
    case TPDFCryptMethodVersion::cmvAESV2: return DecryptAESObject(ObjectKey(number, generation, true), data);
    case TPDFCryptMethodVersion::cmvAESV3: return DecryptAESObject(FEncryptionKey, data);
  }
  return TPDFByteArray(data.begin(), data.end());
}

TPDFByteArray TPDFCustomEncryptionAlgorithm::Encrypt(std::span<const uint8_t>, int32_t, int32_t,
                                                 TPDFCryptTarget) const {
  Fail(TKind::ekNotSupported, "Not implemented");
}

TPDFEncryptionValues TPDFCustomEncryptionAlgorithm::Write() const {
  Fail(TKind::ekNotSupported, "Not implemented");
}

// Owner access overrides the flags. Otherwise both printing permissions are needed, so a document
// that lacks the high-resolution one counts as not printable; content extraction below is
// satisfied by either of its two.
bool TPDFCustomEncryptionAlgorithm::AllowPrinting() const {
  return FIsOwnerKey || (FPermissions.Contains(TPDFDocumentPermission::pdpAllowPrint) &&
                         FPermissions.Contains(TPDFDocumentPermission::pdpAllowPrintHighResolution));
}

bool TPDFCustomEncryptionAlgorithm::AllowContentExtraction() const {
  return FIsOwnerKey || FPermissions.Contains(TPDFDocumentPermission::pdpAllowCopyContent) ||
         FPermissions.Contains(TPDFDocumentPermission::pdpAllowExtractContent);
}

namespace {
// The "P" bit of each permission, in the order of TPDFDocumentPermission.
constexpr std::array<uint32_t, 8> kRevision2Bits = {4, 4, 16, 8, 16, 32, 32, 8};
// Here each permission has a bit of its own, while the revision 2 table shares them: there a flag
// value of 4 grants entries 0 and 1 together, here it grants entry 0 only and entry 1 needs 2048.
// The order must follow the enumeration, because the index is cast to it.
constexpr std::array<uint32_t, 8> kRevision3Bits = {4, 2048, 16, 8, 512, 32, 256, 1024};
}  // namespace

TPDFDocumentPermissions TPDFCustomEncryptionAlgorithm::PermissionsFromFlags(int32_t flags, int32_t revision) {
  TPDFDocumentPermissions result;
  if (revision < 2) return result;
  const auto& bits = revision == 2 ? kRevision2Bits : kRevision3Bits;
  for (size_t i = 0; i < bits.size(); ++i) {
    if (uint32_t(flags) & bits[i]) result.Include(TPDFDocumentPermission(i));
  }
  return result;
}

// Counterpart of PermissionsFromFlags for writing. The start value has the permission bits clear
// and the high bits set, which makes the stored number negative. In revision 3 no permission gives
// -3904, and all eight add 3900 for -4; in revision 2 the range is -64 to -4. As revision 2 shares
// bits, reading the flags back can grant more than was passed in; SetUpForWriting keeps the set as
// read back.
int32_t TPDFCustomEncryptionAlgorithm::FlagsFromPermissions(TPDFDocumentPermissions permissions,
                                                            int32_t revision) {
  uint32_t flags;
  const std::array<uint32_t, 8>* bits;
  if (revision >= 3) {
    flags = 0xFFFFF0C0u;
    bits = &kRevision3Bits;
  } else if (revision == 2) {
    flags = 0xFFFFFFC0u;
    bits = &kRevision2Bits;
  } else {
    return 0;
  }
  for (size_t i = 0; i < bits->size(); ++i) {
    if (permissions.Contains(TPDFDocumentPermission(i))) flags |= (*bits)[i];
  }
  return int32_t(flags);
}

// ---------------------------------------------------------------------------
// Revisions 2 to 4

std::vector<TPDFByteArray> TPDFRC4PasswordAlgorithm::EncodePassword(const QString& password) {
  // The program that set the password may have used either encoding, so both are offered, the
  // PDFDocEncoding form first. A lossless form displaces one with question marks; when neither is
  // lossless both are kept. Equal forms collapse into one. At least one entry results in each
  // case, which SetUpForWriting relies on when it takes front().
  std::vector<TPDFByteArray> forms;
  bool pdfDocLossless = false;
  bool cp1252Lossless = false;
  TPDFByteArray pdfDoc = EncodeSingleByte(password, UnicodeToPDFDoc, &pdfDocLossless);
  TPDFByteArray cp1252 = EncodeSingleByte(password, UnicodeToCp1252, &cp1252Lossless);
  if (pdfDocLossless || !cp1252Lossless) forms.push_back(PadPassword(pdfDoc));
  if (cp1252Lossless || !pdfDocLossless) {
    TPDFByteArray padded = PadPassword(cp1252);
    if (forms.empty() || forms.front() != padded) forms.push_back(std::move(padded));
  }
  return forms;
}

// Derives the file key from the padded user password, O, P, the document identifier and, in
// revision 4 with unenciphered metadata, four bytes FF. The order of these parts is fixed: another
// order gives another key, and the password check fails. O has to be in place already, so
// SetUpForWriting computes it first.
TPDFByteArray TPDFRC4PasswordAlgorithm::ComputeFileKey(const TPDFByteArray& paddedPassword) const {
  TPDFByteArray input = paddedPassword;
  Append(input, FOwnerPasswordHash);
  AppendInt32LE(input, uint32_t(FEncryptionFlags));
  Append(input, FDocumentID);
  if (FSecurityHandlerRevision >= 4 && !FEncryptMetadata) AppendInt32LE(input, 0xFFFFFFFFu);
  TPDFByteArray digest = TPDFCrypto::MD5(input);
  const size_t n = size_t(FKeyLength);  // 5 to 16, checked when read
  if (FSecurityHandlerRevision >= 3) {
    // Each round hashes just the first n bytes of the digest, not all 16. ComputeOwnerKey differs
    // here: its rounds feed back the whole digest and it cuts only at the end.
    for (int i = 0; i < 50; ++i) digest = TPDFCrypto::MD5(std::span(digest).first(n));
  }
  digest.resize(n);
  return digest;
}

// Computes what U should hold for a given file key. Revision 2 enciphers the padding once. Later
// revisions hash padding and identifier to 16 bytes and run RC4 twenty times, with each key byte
// XORed with the pass number: pass 0 uses the key itself, and in pass 3 a byte 0x41 becomes 0x42.
TPDFByteArray TPDFRC4PasswordAlgorithm::ComputeUserHash(const TPDFByteArray& fileKey) const {
  if (FSecurityHandlerRevision == 2) return TPDFCrypto::RC4(fileKey, PasswordPadding());
  TPDFByteArray input = PasswordPadding();
  Append(input, FDocumentID);
  TPDFByteArray value = TPDFCrypto::MD5(input);
  TPDFByteArray key(fileKey.size());
  for (int pass = 0; pass < 20; ++pass) {
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(fileKey[i] ^ pass);
    value = TPDFCrypto::RC4(key, value);
  }
  // Only the first 16 bytes carry meaning; this filler brings U to the 32 bytes that
  // ReadPasswordHash demands.
  value.insert(value.end(), PasswordPadding().begin(), PasswordPadding().begin() + 16);
  return value;
}

TPDFByteArray TPDFRC4PasswordAlgorithm::ComputeOwnerKey(const TPDFByteArray& paddedOwnerPassword) const {
  TPDFByteArray digest = TPDFCrypto::MD5(paddedOwnerPassword);
  if (FSecurityHandlerRevision >= 3) {
    for (int i = 0; i < 50; ++i) digest = TPDFCrypto::MD5(digest);
  }
  digest.resize(size_t(FKeyLength));
  return digest;
}

// Writes FEncryptionKey only on success, so a failed try leaves a key found earlier in place. From
// revision 3 on just 16 bytes are compared, because the rest of U is filler.
bool TPDFRC4PasswordAlgorithm::CheckUserPassword(const TPDFByteArray& paddedPassword) {
  TPDFByteArray key = ComputeFileKey(paddedPassword);
  const TPDFByteArray u = ComputeUserHash(key);
  const size_t compared = FSecurityHandlerRevision == 2 ? 32 : 16;
  if (!ConstantTimeEqual(std::span(u).first(compared), std::span(FUserPasswordHash).first(compared))) {
    return false;
  }
  FEncryptionKey = std::move(key);
  return true;
}

// O holds the padded user password enciphered under a key made from the owner password.
// Deciphering it and passing the result to CheckUserPassword proves the owner password without a
// check value of its own, and yields the file key as well.
bool TPDFRC4PasswordAlgorithm::CheckOwnerPassword(const TPDFByteArray& paddedPassword) {
  const TPDFByteArray ownerKey = ComputeOwnerKey(paddedPassword);
  TPDFByteArray userPassword = FOwnerPasswordHash;
  if (FSecurityHandlerRevision == 2) {
    userPassword = TPDFCrypto::RC4(ownerKey, userPassword);
  } else {
    TPDFByteArray key(ownerKey.size());
    // Applies the twenty keys that SetUpForWriting used, last one first. RC4 XORs a key stream
    // onto the data, so running it again with the same key restores them.
    for (int pass = 19; pass >= 0; --pass) {
      for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(ownerKey[i] ^ pass);
      userPassword = TPDFCrypto::RC4(key, userPassword);
    }
  }
  return CheckUserPassword(userPassword);
}

// Checks each encoded form as user and as owner password. The owner check runs even after a user
// match, because one password may serve as both, and owner access lifts the permission limits. The
// old state is cleared first, so a refused password leaves no key from an earlier success.
bool TPDFRC4PasswordAlgorithm::TryPassword(const QString& password) {
  FIsOwnerKey = false;
  FIsUserKey = false;
  FEncryptionKey.clear();
  for (const TPDFByteArray& form : EncodePassword(password)) {
    FIsUserKey = CheckUserPassword(form);
    TPDFByteArray userKey = FEncryptionKey;
    FIsOwnerKey = CheckOwnerPassword(form);
    if (FIsUserKey && !FIsOwnerKey) FEncryptionKey = std::move(userKey);
    if (FIsOwnerKey || FIsUserKey) return true;
  }
  FEncryptionKey.clear();
  return false;
}

void TPDFRC4PasswordAlgorithm::Read(const TPDFEncryptionValues& values) {
  TPDFCustomEncryptionAlgorithm::Read(values);
  if (FSecurityHandlerRevision > 4) {
    Fail(TKind::ekInvalidFormat, "revision " + std::to_string(FSecurityHandlerRevision) +
                                     " does not fit encryption version " + std::to_string(GetVersion()));
  }
  FStreamMethod = FStringMethod = FEmbeddedFileMethod = TPDFCryptMethodVersion::cmvV2;
}

// The steps build on each other: the flags come first, then O from both passwords, then the file
// key, which hashes O and the flags, and last U, which is made with the file key. An empty owner
// password is replaced by the user password, so that one password then gives owner access.
void TPDFRC4PasswordAlgorithm::SetUpForWriting(const TPDFByteArray& documentID,
                                               TPDFDocumentPermissions permissions,
                                               const QString& ownerPassword,
                                               const QString& userPassword) {
  FDocumentID = documentID;
  FEncryptMetadata = true;
  FStreamMethod = FStringMethod = FEmbeddedFileMethod = TPDFCryptMethodVersion::cmvV2;
  FEncryptionFlags = FlagsFromPermissions(permissions, FSecurityHandlerRevision);
  FPermissions = PermissionsFromFlags(FEncryptionFlags, FSecurityHandlerRevision);
  const TPDFByteArray user = EncodePassword(userPassword).front();
  const TPDFByteArray owner = ownerPassword.isEmpty() ? user : EncodePassword(ownerPassword).front();
  // "O": the padded user password enciphered under the owner key.
  const TPDFByteArray ownerKey = ComputeOwnerKey(owner);
  TPDFByteArray o = user;
  if (FSecurityHandlerRevision == 2) {
    o = TPDFCrypto::RC4(ownerKey, o);
  } else {
    TPDFByteArray key(ownerKey.size());
    for (int pass = 0; pass < 20; ++pass) {
      for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(ownerKey[i] ^ pass);
      o = TPDFCrypto::RC4(key, o);
    }
  }
  FOwnerPasswordHash = o;
  FEncryptionKey = ComputeFileKey(user);
  FUserPasswordHash = ComputeUserHash(FEncryptionKey);
  FIsUserKey = true;
  FIsOwnerKey = true;
}

TPDFByteArray TPDFRC4PasswordAlgorithm::Encrypt(std::span<const uint8_t> data, int32_t number,
                                            int32_t generation, TPDFCryptTarget target) const {
  if (MethodFor(target) == TPDFCryptMethodVersion::cmvIdentity) return TPDFByteArray(data.begin(), data.end());
  return TPDFCrypto::RC4(ObjectKey(number, generation, false), data);
}

// O and U are copied by range because they are binary and may contain zero bytes. Length goes back
// to bits, the unit ReadKeyLength expects: 5 becomes 40 and 16 becomes 128.
TPDFEncryptionValues TPDFRC4PasswordAlgorithm::Write() const {
  TPDFEncryptionValues values;
  values.Filter = "Standard";
  values.V = GetVersion();
  values.R = FSecurityHandlerRevision;
  values.O = std::string(FOwnerPasswordHash.begin(), FOwnerPasswordHash.end());
  values.U = std::string(FUserPasswordHash.begin(), FUserPasswordHash.end());
  values.EncryptMetadata = FEncryptMetadata;
  values.P = FEncryptionFlags;
  values.Length = int64_t(FKeyLength) * 8;
  return values;
}

int32_t TPDF40BitEncryptionAlgorithm::ReadKeyLength(const TPDFEncryptionValues&) const { return 5; }

// ---------------------------------------------------------------------------
// Version 4

void TPDFMixedEncryptionAlgorithm::Read(const TPDFEncryptionValues& values) {
  // Has to run first: it sets the revision and the starting key length that ReadCryptFilters
  // builds on, and its RC4 setting for all uses is then replaced by the methods of the named
  // filters.
  TPDFRC4PasswordAlgorithm::Read(values);
  if (FSecurityHandlerRevision != 4) {
    Fail(TKind::ekInvalidFormat, "encryption version 4 needs revision 4");
  }
  ReadCryptFilters(values);
}

TPDFByteArray TPDFMixedEncryptionAlgorithm::Encrypt(std::span<const uint8_t>, int32_t, int32_t,
                                                TPDFCryptTarget) const {
  Fail(TKind::ekNotSupported, "Not implemented");
}

TPDFEncryptionValues TPDFMixedEncryptionAlgorithm::Write() const {
  Fail(TKind::ekNotSupported, "Not implemented");
}

// ---------------------------------------------------------------------------
// Version 5

TPDFByteArray TPDFAESEncryptionAlgorithm::EncodePassword(const QString& password) {
  // The limit counts bytes of UTF-8, not characters: an accented letter such as é takes two.
  // Unlike in the RC4 revisions the password is not padded, so its own length affects the hash.
  const QByteArray utf8 = password.toUtf8();
  TPDFByteArray bytes(utf8.begin(), utf8.end());
  if (bytes.size() > 127) bytes.resize(127);
  return bytes;
}

// Hashes password, salt and, for owner checks, the 48 bytes of U. Revision 5 stops after one
// SHA-256. Revision 6 mixes the password in again in each round, which makes every try far
// costlier. Returns 32 bytes, or nothing when enciphering fails.
TPDFByteArray TPDFAESEncryptionAlgorithm::Hash(int32_t revision, std::span<const uint8_t> password,
                                           std::span<const uint8_t> salt,
                                           std::span<const uint8_t> userKey) {
  TPDFByteArray input(password.begin(), password.end());
  Append(input, salt);
  Append(input, userKey);
  TPDFByteArray k = TPDFCrypto::SHA256(input);
  if (revision < 6) return k;
  TPDFByteArray k1;
  TPDFByteArray e;
  // At least 64 rounds run; after that the last byte of e must be no greater than round - 32. With
  // round at 64 a byte of 32 ends the loop, while 40 asks for another round. A byte is at most
  // 255, so 287 rounds are the limit. The test on round comes first because e is still empty at
  // the start and e.back() must not be called then.
  for (int round = 0; round < 64 || e.back() > round - 32;) {
    TPDFByteArray block(password.begin(), password.end());
    Append(block, k);
    Append(block, userKey);
    k1.clear();
    k1.reserve(block.size() * 64);
    // Sixty-four copies make the length a multiple of 16 whatever the password length, so the data
    // fill whole AES blocks.
    for (int i = 0; i < 64; ++i) Append(k1, block);
    // The digests have 32, 48 or 64 bytes, so k can always supply 16 bytes of key and 16 bytes of
    // vector.
    std::optional<TPDFByteArray> encrypted =
        TPDFCrypto::AESEncryptCBC(std::span(k).first(16), std::span(k).subspan(16, 16), k1);
    if (!encrypted) return {};
    e = std::move(*encrypted);
    unsigned sum = 0;
    // Gives the remainder of the 16 bytes read as one big number: 256 leaves 1 when divided by 3,
    // so the byte sum has the same remainder. Final bytes 02 01 mean 513, and both 513 and the sum
    // 3 leave 0.
    for (size_t i = 0; i < 16; ++i) sum += e[i];
    switch (sum % 3) {
      case 0: k = TPDFCrypto::SHA256(e); break;
      case 1: k = TPDFCrypto::SHA384(e); break;
      default: k = TPDFCrypto::SHA512(e); break;
    }
    ++round;
  }
  k.resize(32);
  return k;
}

// Confirms a deciphered file key against P. Perms is one 16-byte block; deciphered, its bytes 9 to
// 11 must read adb, and its first three hold the low bytes of P, lowest first: for -4 they are FC
// FF FF. Both password checks call this before they store the key, since a wrong key gives noise
// here.
bool TPDFAESEncryptionAlgorithm::CheckPermissions(const TPDFByteArray& fileKey) const {
  std::optional<TPDFByteArray> perms = TPDFCrypto::AESDecryptCBC(fileKey, kZeroIV, FEncryptedPermissions);
  if (!perms || perms->size() != 16) return false;
  const TPDFByteArray& p = *perms;
  if (p[9] != 'a' || p[10] != 'd' || p[11] != 'b') return false;
  const uint32_t flags = uint32_t(FEncryptionFlags);
  return p[0] == uint8_t(flags) && p[1] == uint8_t(flags >> 8) && p[2] == uint8_t(flags >> 16);
}

// Two salts serve two purposes: bytes 32 to 39 of U lead to the check value in bytes 0 to 31, and
// bytes 40 to 47 lead to the key that deciphers UE into the file key. With one salt for both, the
// stored check value would be that key. FEncryptionKey changes only on full success.
bool TPDFAESEncryptionAlgorithm::CheckUserPassword(const TPDFByteArray& password) {
  const std::span<const uint8_t> u(FUserPasswordHash);
  const TPDFByteArray check = Hash(FSecurityHandlerRevision, password, u.subspan(32, 8), {});
  if (!ConstantTimeEqual(check, u.first(32))) return false;
  const TPDFByteArray keyKey = Hash(FSecurityHandlerRevision, password, u.subspan(40, 8), {});
  std::optional<TPDFByteArray> fileKey = TPDFCrypto::AESDecryptCBC(keyKey, kZeroIV, FEncodedUserPassword);
  if (!fileKey || !CheckPermissions(*fileKey)) return false;
  FEncryptionKey = std::move(*fileKey);
  return true;
}

// Works like CheckUserPassword with the salts of O and with OE, but both hashes also take in U,
// which ties the owner entries to this user entry. U must be exactly 48 bytes for that, as
// ReadPasswordHash ensures.
bool TPDFAESEncryptionAlgorithm::CheckOwnerPassword(const TPDFByteArray& password) {
  const std::span<const uint8_t> o(FOwnerPasswordHash);
  const std::span<const uint8_t> u(FUserPasswordHash);
  const TPDFByteArray check = Hash(FSecurityHandlerRevision, password, o.subspan(32, 8), u);
  if (!ConstantTimeEqual(check, o.first(32))) return false;
  const TPDFByteArray keyKey = Hash(FSecurityHandlerRevision, password, o.subspan(40, 8), u);
  std::optional<TPDFByteArray> fileKey = TPDFCrypto::AESDecryptCBC(keyKey, kZeroIV, FEncodedOwnerPassword);
  if (!fileKey || !CheckPermissions(*fileKey)) return false;
  FEncryptionKey = std::move(*fileKey);
  return true;
}

// Both checks run so that both flags are set for this password. When both succeed, the key found
// by the user check is the one kept.
bool TPDFAESEncryptionAlgorithm::TryPassword(const QString& password) {
  const TPDFByteArray bytes = EncodePassword(password);
  FEncryptionKey.clear();
  FIsUserKey = CheckUserPassword(bytes);
  TPDFByteArray userKey = FEncryptionKey;
  FIsOwnerKey = CheckOwnerPassword(bytes);
  if (FIsUserKey) FEncryptionKey = std::move(userKey);
  return FIsUserKey || FIsOwnerKey;
}

TPDFByteArray TPDFAESEncryptionAlgorithm::ReadPasswordHash(const std::optional<std::string>& value,
                                                       const char* name) const {
  // 32 bytes of hash, 8 of validation salt, 8 of key salt; longer values
  // (some writers store 127 bytes) are cut.
  if (!value || value->size() < 48) {
    Fail(TKind::ekInvalidFormat, std::string("the encryption entry ") + name + " must have 48 bytes");
  }
  TPDFByteArray bytes = ToBytes(*value);
  bytes.resize(48);
  return bytes;
}

int32_t TPDFAESEncryptionAlgorithm::ReadKeyLength(const TPDFEncryptionValues&) const { return 32; }

void TPDFAESEncryptionAlgorithm::Read(const TPDFEncryptionValues& values) {
  TPDFCustomEncryptionAlgorithm::Read(values);
  if (FSecurityHandlerRevision != 5 && FSecurityHandlerRevision != 6) {
    Fail(TKind::ekInvalidFormat, "encryption version 5 needs revision 5 or 6");
  }
  // Cuts a longer value to size and refuses a shorter one: OE and UE must supply two blocks
  // holding the 32-byte file key, and Perms one block.
  auto fixed = [](const std::optional<std::string>& value, size_t size, const char* name) {
    if (!value || value->size() < size) {
      Fail(TKind::ekInvalidFormat, std::string("the encryption entry ") + name + " must have " +
                                       std::to_string(size) + " bytes");
    }
    return TPDFByteArray(value->begin(), value->begin() + std::ptrdiff_t(size));
  };
  FEncodedOwnerPassword = fixed(values.OE, 32, "OE");
  FEncodedUserPassword = fixed(values.UE, 32, "UE");
  FEncryptedPermissions = fixed(values.Perms, 16, "Perms");
  ReadCryptFilters(values);
  FKeyLength = 32;
}

// ---------------------------------------------------------------------------
// TPDFEncryptionAlgorithms

std::unique_ptr<TPDFCustomEncryptionAlgorithm> TPDFEncryptionAlgorithms::Create(const TPDFEncryptionValues& values,
                                                                                const TPDFByteArray& documentID) {
  return TPDFCustomEncryptionAlgorithm::Create(values, documentID);
}

std::unique_ptr<TPDFCustomEncryptionAlgorithm> TPDFEncryptionAlgorithms::Create(
    const TPDFByteArray& documentID, TPDFEncryptionAlgorithmType type, TPDFDocumentPermissions permissions,
    const QString& ownerPassword, const QString& userPassword) {
  return TPDFCustomEncryptionAlgorithm::CreateForWriting(documentID, permissions, ownerPassword, userPassword, type);
}

// ---------------------------------------------------------------------------
// TPDFEncryptionInfo

TPDFEncryptionInfo::TPDFEncryptionInfo(const TPDFEncryptionValues& values, const TPDFByteArray& documentID)
    : FAlgorithm(TPDFCustomEncryptionAlgorithm::Create(values, documentID)) {}

TPDFEncryptionInfo::TPDFEncryptionInfo(const TPDFByteArray& documentID, TPDFDocumentPermissions permissions,
                                       const QString& ownerPassword, const QString& userPassword,
                                       TPDFEncryptionAlgorithmType type) {
  // Turns the internal error into the exception type callers handle. The reading constructor lets
  // that error pass, and PDFReadSecurityHandler translates it.
  try {
    FAlgorithm = TPDFCustomEncryptionAlgorithm::CreateForWriting(documentID, permissions, ownerPassword,
                                                                 userPassword, type);
  } catch (const EPDFSecurityHandlerError& error) {
    throw EPDFEncryptionException(QString::fromStdString(error.what()));
  }
}

TPDFEncryptionValues TPDFEncryptionInfo::Write() const {
  try {
    return FAlgorithm->Write();
  } catch (const EPDFSecurityHandlerError& error) {
    throw EPDFException(QString::fromStdString(error.what()));
  }
}

std::vector<uint8_t> TPDFEncryptionInfo::Decrypt(std::span<const uint8_t> data, int32_t number,
                                                 int32_t generation, TPDFCryptTarget target) {
  // Without an accepted password there is no file key to build object keys from, so the data are
  // returned as they are.
  if (!FAlgorithm->PasswordAccepted()) return std::vector<uint8_t>(data.begin(), data.end());
  return FAlgorithm->Decrypt(data, number, generation, target);
}

std::vector<uint8_t> TPDFEncryptionInfo::Encrypt(std::span<const uint8_t> data, int32_t number,
                                                 int32_t generation, TPDFCryptTarget target) {
  try {
    return FAlgorithm->Encrypt(data, number, generation, target);
  } catch (const EPDFSecurityHandlerError& error) {
    throw EPDFException(QString::fromStdString(error.what()));
  }
}

// First tries the empty password, which opens files that only have an owner password, and accepts
// it only as the user password. Then it asks the callback: a negative limit means not at all, 0
// means until the callback gives up, 3 means at most three tries. Here an owner password is
// accepted as well. A missing callback, or one that returns false, ends the loop with false.
bool TPDFEncryptionInfo::CheckPassword(int32_t attemptsLimit, const TGetPasswordEvent& onGetPassword) {
  if (FAlgorithm->TryPassword(QString()) && FAlgorithm->IsUserKey()) return true;
  if (attemptsLimit < 0) return false;
  for (int32_t attempt = 0; attemptsLimit == 0 || attempt < attemptsLimit; ++attempt) {
    QString password;
    if (!onGetPassword || !onGetPassword(*FAlgorithm, password)) return false;
    if (FAlgorithm->TryPassword(password)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Entry points on the object model

namespace {

// Accepts both number kinds, because StoreInteger writes large values as doubles. The bounds lie
// below 2 to the power of 53, where a double still holds each integer exactly; a fraction is
// rounded, so 127.9999 becomes 128.
std::optional<int64_t> ReadNumber(const TPDFBase* object) {
  if (object == nullptr || (object->ObjectType() != otInteger && object->ObjectType() != otDouble)) {
    return std::nullopt;
  }
  const double value = static_cast<const TPDFNumericObject*>(object)->NumberValue();
  // Far out of range (or not a number): a value every range check refuses.
  if (!(value > -9.0e15 && value < 9.0e15)) return std::numeric_limits<int64_t>::max();
  return int64_t(std::llround(value));
}

// An entry of the wrong type counts as absent, here and in ReadBytes. Whether that matters is
// decided later: Read refuses a missing U, but Create accepts a missing Filter.
std::optional<std::string> ReadName(const TPDFBase* object) {
  if (object == nullptr || object->ObjectType() != otName) return std::nullopt;
  return static_cast<const TPDFName*>(object)->Value();
}

std::optional<std::string> ReadBytes(const TPDFBase* object) {
  if (object == nullptr || object->ObjectType() != otString) return std::nullopt;
  return static_cast<const TPDFString*>(object)->Value();
}

TPDFEncryptionValues ReadValues(const TPDFDictionary& encrypt) {
  TPDFEncryptionValues v;
  v.Filter = ReadName(encrypt.GetObject("Filter"));
  v.V = ReadNumber(encrypt.GetObject("V"));
  v.R = ReadNumber(encrypt.GetObject("R"));
  v.Length = ReadNumber(encrypt.GetObject("Length"));
  v.P = ReadNumber(encrypt.GetObject("P"));
  v.O = ReadBytes(encrypt.GetObject("O"));
  v.U = ReadBytes(encrypt.GetObject("U"));
  v.OE = ReadBytes(encrypt.GetObject("OE"));
  v.UE = ReadBytes(encrypt.GetObject("UE"));
  v.Perms = ReadBytes(encrypt.GetObject("Perms"));
  const TPDFBase* metadata = encrypt.GetObject("EncryptMetadata");
  if (metadata != nullptr && metadata->ObjectType() == otBoolean) {
    v.EncryptMetadata = static_cast<const TPDFBoolean*>(metadata)->Value();
  }
  const TPDFBase* cf = encrypt.GetObject("CF");
  if (cf != nullptr && cf->ObjectType() == otDictionary) {
    const auto* filters = static_cast<const TPDFDictionary*>(cf);
    for (const std::string& name : filters->Keys()) {
      const TPDFBase* entry = filters->GetObject(name);
      // A skipped entry is missing from CF, so it causes an error only if StmF, StrF or EFF names
      // it.
      if (entry == nullptr || entry->ObjectType() != otDictionary) continue;
      const auto* filter = static_cast<const TPDFDictionary*>(entry);
      v.CF[name] = TPDFCryptFilterValues{ReadName(filter->GetObject("CFM")), ReadNumber(filter->GetObject("Length"))};
    }
  }
  v.StmF = ReadName(encrypt.GetObject("StmF"));
  v.StrF = ReadName(encrypt.GetObject("StrF"));
  v.EFF = ReadName(encrypt.GetObject("EFF"));
  return v;
}

// Only the first part of the identifier goes into the key hashes. Without one the result is empty
// and adds nothing to them.
TPDFByteArray ReadDocumentID(const TPDFArray* id) {
  if (id == nullptr || id->Count() < 1) return {};
  const TPDFBase* first = id->GetElement(0);
  if (first == nullptr || first->ObjectType() != otString) return {};
  return static_cast<const TPDFString*>(first)->Bytes();
}

void StoreNumber(TPDFDictionary& d, const char* key, const std::optional<int64_t>& value) {
  if (value) d.Add(key, TPDFRef<TPDFBase>(new TPDFDouble(double(*value))));
}

// Keeps the value an integer as long as it fits in 32 bits: -4 is stored as an integer, 4294967292
// as a double.
void StoreInteger(TPDFDictionary& d, const char* key, const std::optional<int64_t>& value) {
  if (!value) return;
  if (*value >= std::numeric_limits<int32_t>::min() && *value <= std::numeric_limits<int32_t>::max()) {
    d.Add(key, int32_t(*value));
  } else {
    StoreNumber(d, key, value);
  }
}

void StoreName(TPDFDictionary& d, const char* key, const std::optional<std::string>& value) {
  if (value) d.Add(key, TPDFRef<TPDFBase>(new TPDFName(*value)));
}

void StoreBytes(TPDFDictionary& d, const char* key, const std::optional<std::string>& value) {
  if (value) d.Add(key, TPDFRef<TPDFBase>(new TPDFString(*value)));
}

// A format error gives the general invalid-document text and drops its detail; the other kinds
// keep the message of the error.
QString UserText(const EPDFSecurityHandlerError& error) {
  switch (error.Kind()) {
    case TKind::ekInvalidFormat: return sPDFDocumentInvalidFormatMessage();
    case TKind::ekUnsupported:
      return QStringLiteral("The document is protected by an encryption method that is not supported (%1).")
          .arg(QString::fromStdString(error.what()));
    case TKind::ekNotSupported: break;
  }
  return QString::fromStdString(error.what());
}

}  // namespace

// Counterpart of ReadValues: an empty optional adds no key, so the values of an RC4 algorithm
// leave no OE, UE or CF behind. EncryptMetadata is written only when false, because a missing
// entry means true.
void PDFStoreEncryptionValues(const TPDFEncryptionValues& v, TPDFDictionary& d) {
  StoreName(d, "Filter", v.Filter);
  StoreInteger(d, "V", v.V);
  StoreInteger(d, "R", v.R);
  StoreInteger(d, "Length", v.Length);
  StoreInteger(d, "P", v.P);
  StoreBytes(d, "O", v.O);
  StoreBytes(d, "U", v.U);
  StoreBytes(d, "OE", v.OE);
  StoreBytes(d, "UE", v.UE);
  StoreBytes(d, "Perms", v.Perms);
  if (!v.EncryptMetadata) d.Add("EncryptMetadata", false);
  if (!v.CF.empty()) {
    TPDFRef<TPDFDictionary> filters(new TPDFDictionary());
    for (const auto& [name, filter] : v.CF) {
      TPDFRef<TPDFDictionary> entry(new TPDFDictionary());
      StoreName(*entry, "CFM", filter.CFM);
      StoreInteger(*entry, "Length", filter.Length);
      filters->Add(name, TPDFRef<TPDFBase>(entry));
    }
    d.Add("CF", TPDFRef<TPDFBase>(filters));
  }
  StoreName(d, "StmF", v.StmF);
  StoreName(d, "StrF", v.StrF);
  StoreName(d, "EFF", v.EFF);
}

void TPDFEncryptionInfo::Write(TPDFDictionary& dictionary) const { PDFStoreEncryptionValues(Write(), dictionary); }

// Builds a handler that has not seen a password yet; the caller goes on with CheckPassword or
// TryPassword.
std::shared_ptr<TPDFEncryptionInfo> PDFReadSecurityHandler(const TPDFDictionary& encrypt, const TPDFArray* id) {
  try {
    return std::make_shared<TPDFEncryptionInfo>(ReadValues(encrypt), ReadDocumentID(id));
  } catch (const EPDFSecurityHandlerError& error) {
    throw EPDFEncryptionException(UserText(error));
  }
}

// For a caller that already has the password: a single try, as user or owner password, with an
// exception on refusal, so a returned handler has its file key.
TPDFEncryptionInfoPtr PDFCreateSecurityHandler(const TPDFDictionary& encrypt, const TPDFArray* id,
                                               const QString& password) {
  std::shared_ptr<TPDFEncryptionInfo> handler = PDFReadSecurityHandler(encrypt, id);
  if (!handler->TryPassword(password)) throw EPDFEncryptionException(sPDFDocumentIncorrectPassword());
  return handler;
}

}  // namespace pdf

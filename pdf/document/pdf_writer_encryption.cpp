// Encryption of written files.

#include "pdf/document/pdf_writer_encryption.h"

#include "pdf/core/pdf_crypto.h"
#include "pdf/core/pdf_objects.h"

namespace pdf {

namespace {

// Part of the AES object key in the PDF standard; with other bytes, readers would derive a
// different key.
constexpr uint8_t kSalt[4] = {0x73, 0x41, 0x6C, 0x54};

// Adds no padding and returns no vector, so the input must be a multiple of 16 bytes, as the
// 32-byte file key and the 16-byte permissions block are. For a single block, CBC with a zero
// vector gives the same result as ECB, which is how "Perms" is read.
TPDFByteArray AESEncryptBlocks(std::span<const uint8_t> key, std::span<const uint8_t> data) {
  const TPDFByteArray iv(16, 0);
  std::optional<TPDFByteArray> out = TPDFCrypto::AESEncryptCBC(key, iv, data);
  if (!out) throw EPDFEncryptionException(QStringLiteral("The file key cannot be enciphered"));
  return std::move(*out);
}

std::string Str(const TPDFByteArray& b) { return std::string(b.begin(), b.end()); }

TPDFRef<TPDFDictionary> CryptFilters(const char* method, int32_t length) {
  TPDFRef<TPDFDictionary> filter(new TPDFDictionary());
  filter->AddName("Type", "CryptFilter");
  filter->AddName("CFM", method);
  filter->AddName("AuthEvent", "DocOpen");
  // This length is in bytes (16 or 32), while the "Length" of the encryption dictionary itself is
  // in bits (128 or 256).
  filter->Add("Length", length);
  TPDFRef<TPDFDictionary> cf(new TPDFDictionary());
  cf->Add("StdCF", filter.Get());
  return cf;
}

}  // namespace

// Fills the dictionary and the file key together. A reader gets the key back from the dictionary
// entries and a password, so the two must stay in step.
std::shared_ptr<TPDFWriterEncryption> TPDFWriterEncryption::Create(const TPDFWriterSecurityOptions& options,
                                                                   const TPDFByteArray& firstID) {
  auto result = std::shared_ptr<TPDFWriterEncryption>(new TPDFWriterEncryption());
  result->FDictionary.Reset(new TPDFDictionary());
  TPDFDictionary& d = *result->FDictionary;
  d.AddName("Filter", "Standard");
  if (options.Kind == TPDFWriterEncryptionKind::wekAES_256) {
    // Revision 6: a random file key, the password hashes with their salts,
    // the key enciphered under each password and the permissions block.
    const int32_t flags = TPDFCustomEncryptionAlgorithm::FlagsFromPermissions(options.Permissions, 3);
    // The file key does not depend on the passwords. It is stored twice, once under each password,
    // so either one recovers the same key.
    TPDFByteArray key = TPDFCrypto::RandomBytes(32);
    const TPDFByteArray user = TPDFAESEncryptionAlgorithm::EncodePassword(options.UserPassword);
    const TPDFByteArray owner = TPDFAESEncryptionAlgorithm::EncodePassword(
        options.OwnerPassword.isEmpty() ? options.UserPassword : options.OwnerPassword);
    const TPDFByteArray salts = TPDFCrypto::RandomBytes(32);
    // Four views of 8 bytes into one random block: user validation, user key, owner validation,
    // owner key. They point into salts, which must stay unchanged while they are in use.
    const std::span<const uint8_t> userValidation(salts.data(), 8), userKeySalt(salts.data() + 8, 8),
        ownerValidation(salts.data() + 16, 8), ownerKeySalt(salts.data() + 24, 8);
    // A 32-byte hash followed by both user salts, 48 bytes in all. A reader takes the salts from
    // the end to repeat the hash.
    TPDFByteArray u = TPDFAESEncryptionAlgorithm::Hash(6, user, userValidation, {});
    u.insert(u.end(), salts.begin(), salts.begin() + 16);
    const TPDFByteArray ue = AESEncryptBlocks(TPDFAESEncryptionAlgorithm::Hash(6, user, userKeySalt, {}), key);
    // The owner hashes also cover the whole 48-byte user entry, so u must already have its salts
    // appended. Computing this earlier would give an owner entry that no reader can verify.
    TPDFByteArray o = TPDFAESEncryptionAlgorithm::Hash(6, owner, ownerValidation, u);
    o.insert(o.end(), salts.begin() + 16, salts.end());
    const TPDFByteArray oe = AESEncryptBlocks(TPDFAESEncryptionAlgorithm::Hash(6, owner, ownerKeySalt, u), key);
    // Bytes 0 to 3 hold the flags, lowest byte first, so -4 (0xFFFFFFFC) gives FC FF FF FF; bytes
    // 4 to 7 stay FF. The 'T' in byte 8 says that metadata is enciphered and has to agree with
    // FEncryptMetadata, which keeps its default of true here. The last four bytes are random.
    TPDFByteArray perms(16, 0xFF);
    for (int i = 0; i < 4; ++i) perms[size_t(i)] = uint8_t(uint32_t(flags) >> (8 * i));
    perms[8] = 'T';
    perms[9] = 'a';
    perms[10] = 'd';
    perms[11] = 'b';
    const TPDFByteArray tail = TPDFCrypto::RandomBytes(4);
    std::copy(tail.begin(), tail.end(), perms.begin() + 12);
    d.Add("V", int32_t(5));
    d.Add("R", int32_t(6));
    d.Add("Length", int32_t(256));
    d.Add("P", flags);
    d.Add("O", TPDFRef<TPDFBase>(new TPDFString(Str(o))));
    d.Add("U", TPDFRef<TPDFBase>(new TPDFString(Str(u))));
    d.Add("OE", TPDFRef<TPDFBase>(new TPDFString(Str(oe))));
    d.Add("UE", TPDFRef<TPDFBase>(new TPDFString(Str(ue))));
    d.Add("Perms", TPDFRef<TPDFBase>(new TPDFString(Str(AESEncryptBlocks(key, perms)))));
    d.Add("CF", CryptFilters("AESV3", 32).Get());
    d.AddName("StmF", "StdCF");
    d.AddName("StrF", "StdCF");
    result->FKey = std::move(key);
    result->FStringMethod = result->FStreamMethod = result->FFileMethod = TPDFCryptMethodVersion::cmvAESV3;
    result->FMinorVersion = 7;
    return result;
  }
  // The RC4 revisions compute "O", "U" and the file key; revision 4 (AES-128
  // with metadata enciphered) computes them exactly as revision 3.
  const bool aes = options.Kind == TPDFWriterEncryptionKind::wekAES_128;
  const TPDFEncryptionAlgorithmType type = options.Kind == TPDFWriterEncryptionKind::wekRC4_40
                                               ? TPDFEncryptionAlgorithmType::eatRC40Bit
                                               : TPDFEncryptionAlgorithmType::eatRC128Bit;
  std::unique_ptr<TPDFCustomEncryptionAlgorithm> algorithm;
  // A handler error is turned into the encryption exception that the AES-256 path throws too.
  try {
    algorithm = TPDFCustomEncryptionAlgorithm::CreateForWriting(firstID, options.Permissions, options.OwnerPassword,
                                                                options.UserPassword, type);
  } catch (const EPDFSecurityHandlerError& error) {
    throw EPDFEncryptionException(QString::fromStdString(error.what()));
  }
  const TPDFEncryptionValues values = algorithm->Write();
  PDFStoreEncryptionValues(values, d);
  result->FKey = algorithm->EncryptionKey();
  // Revision 4 names its cipher through a crypt filter, so "CF", "StmF" and "StrF" are needed as
  // well. The RC4 kinds have no filter entries.
  if (aes) {
    d.Add("V", int32_t(4));
    d.Add("R", int32_t(4));
    d.Add("Length", int32_t(128));
    d.Add("CF", CryptFilters("AESV2", 16).Get());
    d.AddName("StmF", "StdCF");
    d.AddName("StrF", "StdCF");
    result->FStringMethod = result->FStreamMethod = result->FFileMethod = TPDFCryptMethodVersion::cmvAESV2;
    result->FMinorVersion = 6;
  } else {
    result->FStringMethod = result->FStreamMethod = result->FFileMethod = TPDFCryptMethodVersion::cmvV2;
    result->FMinorVersion = type == TPDFEncryptionAlgorithmType::eatRC40Bit ? 1 : 4;
  }
  return result;
}

std::shared_ptr<TPDFWriterEncryption> TPDFWriterEncryption::Keep(const TPDFDictionary& encrypt,
                                                                 const TPDFEncryptionInfoPtr& loaded) {
  // The cast gives null both for a missing handler and for one of another type; either way there
  // is no key to keep.
  auto* handler = dynamic_cast<TPDFEncryptionInfo*>(loaded.get());
  if (!handler || handler->Algorithm().EncryptionKey().empty()) return nullptr;
  auto result = std::shared_ptr<TPDFWriterEncryption>(new TPDFWriterEncryption());
  result->FKey = handler->Algorithm().EncryptionKey();
  const TPDFCustomEncryptionAlgorithm& algorithm = handler->Algorithm();
  result->FStringMethod = algorithm.MethodFor(TPDFCryptTarget::ctString);
  result->FStreamMethod = algorithm.MethodFor(TPDFCryptTarget::ctStream);
  result->FFileMethod = algorithm.MethodFor(TPDFCryptTarget::ctEmbeddedFile);
  result->FEncryptMetadata = algorithm.GetEncryptMetadata();
  const int32_t version = encrypt.GetInteger("V", 0);
  // The dictionary's version decides first, and the revision only below version 4: version 5 gives
  // 7, version 4 gives 6, version 2 with revision 3 gives 4, and version 1 with revision 2 gives
  // 1.
  result->FMinorVersion = version >= 5 ? 7 : version == 4 ? 6 : algorithm.Revision() >= 3 ? 4 : 1;
  // The entries as read, resolved one level (indirect values are copied in).
  result->FDictionary.Reset(new TPDFDictionary());
  for (const auto& [key, value] : encrypt.Entries()) {
    // A value that does not resolve is kept in its raw form, so its key is not lost.
    TPDFBase* resolved = encrypt.GetObject(key);
    result->FDictionary->Add(key, resolved ? resolved : value.Get());
  }
  return result;
}

TPDFCryptMethodVersion TPDFWriterEncryption::MethodFor(TPDFCryptTarget target) const {
  switch (target) {
    case TPDFCryptTarget::ctString: return FStringMethod;
    case TPDFCryptTarget::ctEmbeddedFile: return FFileMethod;
    // Metadata follows the stream method unless it was left readable; then its bytes pass through
    // unchanged.
    case TPDFCryptTarget::ctMetadata: return FEncryptMetadata ? FStreamMethod : TPDFCryptMethodVersion::cmvIdentity;
    case TPDFCryptTarget::ctStream: break;
  }
  return FStreamMethod;
}

// Derives the key of one object for RC4 and AES-128, so equal data in two objects is enciphered
// differently. Encrypt and Decrypt must pass the same number and generation.
TPDFByteArray TPDFWriterEncryption::ObjectKey(int32_t number, int32_t generation, bool aes) const {
  TPDFByteArray key(FKey.begin(), FKey.end());
  const uint32_t n = uint32_t(number), g = uint32_t(generation);
  // Three bytes of the number and two of the generation, low byte first: object 258, generation 0
  // adds 02 01 00 00 00.
  key.push_back(uint8_t(n));
  key.push_back(uint8_t(n >> 8));
  key.push_back(uint8_t(n >> 16));
  key.push_back(uint8_t(g));
  key.push_back(uint8_t(g >> 8));
  if (aes) key.insert(key.end(), std::begin(kSalt), std::end(kSalt));
  TPDFByteArray digest = TPDFCrypto::MD5(key);
  // The length comes from FKey, not from the extended copy: a 5-byte file key gives 10 bytes, and
  // a 16-byte one is capped at the 16 bytes MD5 delivers.
  digest.resize(std::min<size_t>(FKey.size() + 5, 16));
  return digest;
}

std::vector<uint8_t> TPDFWriterEncryption::Encrypt(std::span<const uint8_t> data, int32_t number,
                                                   int32_t generation, TPDFCryptTarget target) {
  const TPDFCryptMethodVersion method = MethodFor(target);
  if (method == TPDFCryptMethodVersion::cmvIdentity) return {data.begin(), data.end()};
  if (method == TPDFCryptMethodVersion::cmvV2) return TPDFCrypto::RC4(ObjectKey(number, generation, false), data);
  // AES-256 uses the file key directly, without the object number.
  const TPDFByteArray key = method == TPDFCryptMethodVersion::cmvAESV2 ? ObjectKey(number, generation, true) : FKey;
  // These random bytes are both the initial vector and the start of the output; Decrypt reads them
  // back from there.
  TPDFByteArray out = TPDFCrypto::RandomBytes(16);
  std::optional<TPDFByteArray> body = TPDFCrypto::AESEncryptCBC(key, out, TPDFCrypto::AddPadding(data));
  if (!body) throw EPDFEncryptionException(QStringLiteral("The data cannot be enciphered"));
  out.insert(out.end(), body->begin(), body->end());
  return out;
}

std::vector<uint8_t> TPDFWriterEncryption::Decrypt(std::span<const uint8_t> data, int32_t number,
                                                   int32_t generation, TPDFCryptTarget target) {
  const TPDFCryptMethodVersion method = MethodFor(target);
  if (method == TPDFCryptMethodVersion::cmvIdentity) return {data.begin(), data.end()};
  // RC4 is its own inverse, so this is the same call as in Encrypt.
  if (method == TPDFCryptMethodVersion::cmvV2) return TPDFCrypto::RC4(ObjectKey(number, generation, false), data);
  // The vector and at least one block are needed, in whole blocks: 16 or 40 bytes give an empty
  // result. Damaged input is thus reported as empty data, whereas Encrypt throws when it fails.
  if (data.size() < 32 || data.size() % 16 != 0) return {};
  const TPDFByteArray key = method == TPDFCryptMethodVersion::cmvAESV2 ? ObjectKey(number, generation, true) : FKey;
  std::optional<TPDFByteArray> plain = TPDFCrypto::AESDecryptCBC(key, data.first(16), data.subspan(16));
  if (!plain) return {};
  TPDFCrypto::StripPadding(*plain);
  return std::move(*plain);
}

}  // namespace pdf

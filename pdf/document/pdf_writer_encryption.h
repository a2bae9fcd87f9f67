#pragma once
// The encryption of a file being written: a new one (RC4 40-bit, RC4
// 128-bit, AES-128 or AES-256 with passwords and permissions), or the one a
// document was loaded with (its file key, methods and "Encrypt" entries),
// so that re-saving keeps both passwords.

#include "pdf/core/pdf_encryption_info.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_security_handler.h"

#include <QString>

#include <memory>

namespace pdf {

enum class TPDFWriterEncryptionKind { wekRC4_40, wekRC4_128, wekAES_128, wekAES_256 };

// What a save encrypts with. `Enabled` false: the document's own encryption
// (none for a plain document) is kept.
struct TPDFWriterSecurityOptions {
  bool Enabled = false;
  TPDFWriterEncryptionKind Kind = TPDFWriterEncryptionKind::wekAES_256;
  QString OwnerPassword;
  QString UserPassword;
  TPDFDocumentPermissions Permissions = TPDFDocumentPermissions::All();
};

class TPDFWriterEncryption : public IPDFEncryptionInfo {
 public:
  // A new encryption for the first element of the file's ID.
  static std::shared_ptr<TPDFWriterEncryption> Create(const TPDFWriterSecurityOptions& options,
                                                      const TPDFByteArray& firstID);
  // The encryption of a loaded document: `encrypt` is its "Encrypt"
  // dictionary (resolved), `loaded` the handler that opened it. Nullptr when
  // the handler holds no file key.
  static std::shared_ptr<TPDFWriterEncryption> Keep(const TPDFDictionary& encrypt,
                                                    const TPDFEncryptionInfoPtr& loaded);

  std::vector<uint8_t> Decrypt(std::span<const uint8_t> data, int32_t number, int32_t generation,
                               TPDFCryptTarget target) override;
  std::vector<uint8_t> Encrypt(std::span<const uint8_t> data, int32_t number, int32_t generation,
                               TPDFCryptTarget target) override;
  bool GetEncryptMetadata() const override { return FEncryptMetadata; }

  // The "Encrypt" dictionary to write (strings unenciphered).
  const TPDFDictionary& Dictionary() const { return *FDictionary; }
  // The lowest header version the encryption needs (4 for 1.4 ... 7 for 1.7).
  int32_t MinorVersion() const noexcept { return FMinorVersion; }
  const TPDFByteArray& FileKey() const noexcept { return FKey; }

 private:
  TPDFCryptMethodVersion MethodFor(TPDFCryptTarget target) const;
  TPDFByteArray ObjectKey(int32_t number, int32_t generation, bool aes) const;

  TPDFByteArray FKey;
  TPDFCryptMethodVersion FStringMethod = TPDFCryptMethodVersion::cmvIdentity;
  TPDFCryptMethodVersion FStreamMethod = TPDFCryptMethodVersion::cmvIdentity;
  TPDFCryptMethodVersion FFileMethod = TPDFCryptMethodVersion::cmvIdentity;
  bool FEncryptMetadata = true;
  int32_t FMinorVersion = 4;
  TPDFRef<TPDFDictionary> FDictionary;
};

}  // namespace pdf

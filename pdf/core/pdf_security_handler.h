#pragma once
// The standard security handler: password checks (revisions 2 to 6), the file
// key, per-object keys, crypt filters and the permissions of a document.
//
// The algorithms work on `TPDFEncryptionValues`, the plain entries of an
// "Encrypt" dictionary, so that they need nothing of the object model; the
// entry point `PDFCreateSecurityHandler` (pdf_encryption_info.h) reads those
// entries from the dictionary. After a successful password check a handler is
// immutable: `Decrypt` builds every object key in a local buffer, so several
// threads may decrypt at the same time without a lock.

#include "pdf/core/pdf_crypto.h"
#include "pdf/core/pdf_encryption_info.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pdf {

enum class TPDFEncryptionAlgorithmType { eatRC40Bit, eatRC128Bit, eatAES };

// How one crypt filter enciphers: RC4 with per-object keys (`cmvV2`), AES-128
// with per-object keys (`cmvAESV2`), AES-256 with the file key (`cmvAESV3`), or
// not at all (`cmvIdentity`: the "Identity" filter, the method "None", or an
// absent "StmF"/"StrF").
enum class TPDFCryptMethodVersion { cmvIdentity, cmvV2, cmvAESV2, cmvAESV3 };

enum class TPDFDocumentPermission : uint8_t {
  pdpAllowPrint,
  pdpAllowPrintHighResolution,
  pdpAllowCopyContent,
  pdpAllowEditContent,
  pdpAllowExtractContent,
  pdpAllowAddOrModifyTextAnnotations,
  pdpAllowFillFields,
  pdpAllowAssembleDocument,
};

class TPDFDocumentPermissions {
 public:
  TPDFDocumentPermissions() = default;
  TPDFDocumentPermissions(std::initializer_list<TPDFDocumentPermission> list) {
    for (TPDFDocumentPermission p : list) Include(p);
  }
  static TPDFDocumentPermissions All() {
    TPDFDocumentPermissions all;
    all.FBits = 0xFF;
    return all;
  }
  bool Contains(TPDFDocumentPermission p) const { return (FBits >> unsigned(p)) & 1u; }
  void Include(TPDFDocumentPermission p) { FBits = uint8_t(FBits | (1u << unsigned(p))); }
  void Exclude(TPDFDocumentPermission p) { FBits = uint8_t(FBits & ~(1u << unsigned(p))); }
  uint8_t Bits() const { return FBits; }
  bool operator==(const TPDFDocumentPermissions&) const = default;

 private:
  uint8_t FBits = 0;
};

// One entry of the "CF" dictionary.
struct TPDFCryptFilterValues {
  std::optional<std::string> CFM;  // the method name without the slash
  std::optional<int64_t> Length;
};

// The entries of an "Encrypt" dictionary; names are kept without the slash.
struct TPDFEncryptionValues {
  std::optional<std::string> Filter;
  std::optional<int64_t> V;
  std::optional<int64_t> R;
  std::optional<int64_t> Length;
  std::optional<int64_t> P;
  std::optional<std::string> O;
  std::optional<std::string> U;
  std::optional<std::string> OE;
  std::optional<std::string> UE;
  std::optional<std::string> Perms;
  bool EncryptMetadata = true;
  std::map<std::string, TPDFCryptFilterValues> CF;
  std::optional<std::string> StmF;
  std::optional<std::string> StrF;
  std::optional<std::string> EFF;
};

// Why a handler could not be made from a dictionary. `PDFCreateSecurityHandler`
// turns it into the document's own exceptions.
class EPDFSecurityHandlerError : public std::runtime_error {
 public:
  enum TKind {
    // The dictionary is damaged or hostile: wrong lengths, missing entries.
    ekInvalidFormat,
    // A handler other than "Standard", or a version or revision we do not know.
    ekUnsupported,
    // Asked to do what this handler cannot (writing with AES).
    ekNotSupported,
  };
  EPDFSecurityHandlerError(TKind kind, const std::string& message)
      : std::runtime_error(message), FKind(kind) {}
  TKind Kind() const { return FKind; }

 private:
  TKind FKind;
};

// The base of the standard security handler's revisions. Made through
// `Create` (reading) or `CreateForWriting`, never directly.
class TPDFCustomEncryptionAlgorithm {
 public:
  virtual ~TPDFCustomEncryptionAlgorithm() = default;

  // Reads a dictionary's entries; throws EPDFSecurityHandlerError when the
  // dictionary cannot be used. `documentID` is the first string of the
  // trailer's "ID" (may be empty).
  static std::unique_ptr<TPDFCustomEncryptionAlgorithm> Create(const TPDFEncryptionValues& values,
                                                               const TPDFByteArray& documentID);
  // A handler for writing: RC4 with 40 bits (revision 2) or 128 bits
  // (revision 3). AES throws "The AES algorithm is not supported for file
  // encryption". An empty owner password takes the user password.
  static std::unique_ptr<TPDFCustomEncryptionAlgorithm> CreateForWriting(
      const TPDFByteArray& documentID, TPDFDocumentPermissions permissions,
      const QString& ownerPassword, const QString& userPassword, TPDFEncryptionAlgorithmType type);

  // Tries a password as user and as owner password. True when either fits;
  // the file key then belongs to it.
  virtual bool TryPassword(const QString& password) = 0;

  // Deciphers one object's data with its number and real generation. Never
  // throws: data that cannot be deciphered (AES data shorter than one block)
  // give no bytes, and a damaged AES padding is left in place.
  virtual TPDFByteArray Decrypt(std::span<const uint8_t> data, int32_t number, int32_t generation,
                            TPDFCryptTarget target) const;
  // Enciphers one object's data for writing (RC4 handlers only).
  virtual TPDFByteArray Encrypt(std::span<const uint8_t> data, int32_t number, int32_t generation,
                            TPDFCryptTarget target) const;
  // The entries of the "Encrypt" dictionary to write (RC4 handlers only).
  virtual TPDFEncryptionValues Write() const;

  virtual TPDFEncryptionAlgorithmType GetType() const = 0;
  virtual int32_t GetVersion() const = 0;

  int32_t Revision() const { return FSecurityHandlerRevision; }
  int32_t EncryptionFlags() const { return FEncryptionFlags; }
  int32_t KeyLength() const { return FKeyLength; }
  bool GetEncryptMetadata() const { return FEncryptMetadata; }
  TPDFDocumentPermissions Permissions() const { return FPermissions; }
  // The file key after a successful password check (empty before).
  const TPDFByteArray& EncryptionKey() const { return FEncryptionKey; }
  bool IsOwnerKey() const { return FIsOwnerKey; }
  bool IsUserKey() const { return FIsUserKey; }
  bool PasswordAccepted() const { return FIsOwnerKey || FIsUserKey; }
  TPDFCryptMethodVersion MethodFor(TPDFCryptTarget target) const;

  // True when the owner password was given, or printing in both qualities is
  // permitted.
  bool AllowPrinting() const;
  // True when the owner password was given, or copying or extracting is
  // permitted.
  bool AllowContentExtraction() const;

  // The granted permissions of a "P" value for a revision, and back.
  static TPDFDocumentPermissions PermissionsFromFlags(int32_t flags, int32_t revision);
  static int32_t FlagsFromPermissions(TPDFDocumentPermissions permissions, int32_t revision);
  // The 32-byte padding string of the revision 2 to 4 password algorithms.
  static const TPDFByteArray& PasswordPadding();

 protected:
  TPDFCustomEncryptionAlgorithm() = default;
  // Reads the entries that every version has, then the version's own.
  virtual void Read(const TPDFEncryptionValues& values);
  virtual TPDFByteArray ReadPasswordHash(const std::optional<std::string>& value,
                                     const char* name) const;
  virtual int32_t ReadKeyLength(const TPDFEncryptionValues& values) const;
  void ReadCryptFilters(const TPDFEncryptionValues& values);
  TPDFCryptMethodVersion ReadCryptMethod(const TPDFEncryptionValues& values,
                                         const std::optional<std::string>& filterName,
                                         int32_t* keyLength) const;

  TPDFByteArray ObjectKey(int32_t number, int32_t generation, bool aes) const;

  TPDFByteArray FDocumentID;
  TPDFByteArray FOwnerPasswordHash;  // "O"
  TPDFByteArray FUserPasswordHash;   // "U"
  TPDFByteArray FEncodedOwnerPassword;  // "OE"
  TPDFByteArray FEncodedUserPassword;   // "UE"
  TPDFByteArray FEncryptedPermissions;  // "Perms"
  TPDFByteArray FEncryptionKey;         // the file key
  TPDFDocumentPermissions FPermissions;
  TPDFCryptMethodVersion FStreamMethod = TPDFCryptMethodVersion::cmvIdentity;
  TPDFCryptMethodVersion FStringMethod = TPDFCryptMethodVersion::cmvIdentity;
  TPDFCryptMethodVersion FEmbeddedFileMethod = TPDFCryptMethodVersion::cmvIdentity;
  int32_t FEncryptionFlags = 0;
  int32_t FKeyLength = 5;
  int32_t FSecurityHandlerRevision = 0;
  bool FEncryptMetadata = true;
  bool FIsOwnerKey = false;
  bool FIsUserKey = false;
};

// Revisions 2 to 4: MD5 and RC4 password algorithms.
class TPDFRC4PasswordAlgorithm : public TPDFCustomEncryptionAlgorithm {
 public:
  bool TryPassword(const QString& password) override;

  // The byte forms a password may have been stored in, best first:
  // PDFDocEncoding, then Windows-1252 where that differs. Each is padded or cut
  // to 32 bytes with the padding string.
  static std::vector<TPDFByteArray> EncodePassword(const QString& password);
  // The file key of a padded password.
  TPDFByteArray ComputeFileKey(const TPDFByteArray& paddedPassword) const;
  // The "U" value a file key gives.
  TPDFByteArray ComputeUserHash(const TPDFByteArray& fileKey) const;
  // The RC4 key that "O" is enciphered with, from the padded owner password.
  TPDFByteArray ComputeOwnerKey(const TPDFByteArray& paddedOwnerPassword) const;
  bool CheckUserPassword(const TPDFByteArray& paddedPassword);
  bool CheckOwnerPassword(const TPDFByteArray& paddedPassword);

  TPDFByteArray Encrypt(std::span<const uint8_t> data, int32_t number, int32_t generation,
                    TPDFCryptTarget target) const override;
  TPDFEncryptionValues Write() const override;

 protected:
  friend class TPDFCustomEncryptionAlgorithm;
  void Read(const TPDFEncryptionValues& values) override;
  void SetUpForWriting(const TPDFByteArray& documentID, TPDFDocumentPermissions permissions,
                       const QString& ownerPassword, const QString& userPassword);
};

class TPDF40BitEncryptionAlgorithm : public TPDFRC4PasswordAlgorithm {
 public:
  TPDFEncryptionAlgorithmType GetType() const override { return TPDFEncryptionAlgorithmType::eatRC40Bit; }
  int32_t GetVersion() const override { return 1; }

 protected:
  int32_t ReadKeyLength(const TPDFEncryptionValues& values) const override;
};

class TPDFGreater40BitEncryptionAlgorithm : public TPDFRC4PasswordAlgorithm {
 public:
  TPDFEncryptionAlgorithmType GetType() const override { return TPDFEncryptionAlgorithmType::eatRC128Bit; }
  int32_t GetVersion() const override { return 2; }
};

// Version 4: crypt filters with RC4 or AES-128.
class TPDFMixedEncryptionAlgorithm : public TPDFRC4PasswordAlgorithm {
 public:
  TPDFEncryptionAlgorithmType GetType() const override { return TPDFEncryptionAlgorithmType::eatAES; }
  int32_t GetVersion() const override { return 4; }
  TPDFByteArray Encrypt(std::span<const uint8_t> data, int32_t number, int32_t generation,
                    TPDFCryptTarget target) const override;
  TPDFEncryptionValues Write() const override;

 protected:
  void Read(const TPDFEncryptionValues& values) override;
};

// Version 5: AES-256, revision 5 (SHA-256) and revision 6 (the iterated hash).
class TPDFAESEncryptionAlgorithm : public TPDFCustomEncryptionAlgorithm {
 public:
  TPDFEncryptionAlgorithmType GetType() const override { return TPDFEncryptionAlgorithmType::eatAES; }
  int32_t GetVersion() const override { return 5; }
  bool TryPassword(const QString& password) override;

  // UTF-8 bytes, cut to 127 bytes.
  static TPDFByteArray EncodePassword(const QString& password);
  // The password hash of revision 5 (SHA-256) or 6 (the iterated hash), 32 bytes.
  static TPDFByteArray Hash(int32_t revision, std::span<const uint8_t> password,
                        std::span<const uint8_t> salt, std::span<const uint8_t> userKey);
  bool CheckUserPassword(const TPDFByteArray& password);
  bool CheckOwnerPassword(const TPDFByteArray& password);

 protected:
  friend class TPDFCustomEncryptionAlgorithm;
  void Read(const TPDFEncryptionValues& values) override;
  TPDFByteArray ReadPasswordHash(const std::optional<std::string>& value,
                             const char* name) const override;
  int32_t ReadKeyLength(const TPDFEncryptionValues& values) const override;
  // Checks "Perms" under a candidate file key.
  bool CheckPermissions(const TPDFByteArray& fileKey) const;
};

// Chooses the algorithm: by the dictionary's "V" for reading, by the type for
// writing.
class TPDFEncryptionAlgorithms {
 public:
  static std::unique_ptr<TPDFCustomEncryptionAlgorithm> Create(const TPDFEncryptionValues& values,
                                                               const TPDFByteArray& documentID);
  static std::unique_ptr<TPDFCustomEncryptionAlgorithm> Create(const TPDFByteArray& documentID,
                                                               TPDFEncryptionAlgorithmType type,
                                                               TPDFDocumentPermissions permissions,
                                                               const QString& ownerPassword,
                                                               const QString& userPassword);
};

// Asks the user for a password: fills `password` and answers true, or answers
// false when the user gives up.
using TGetPasswordEvent = std::function<bool(TPDFCustomEncryptionAlgorithm& sender, QString& password)>;

// The handler behind `IPDFEncryptionInfo`, shared by every stream of a document.
class TPDFEncryptionInfo : public IPDFEncryptionInfo {
 public:
  // Reads the entries (throws EPDFSecurityHandlerError); no password is tried.
  TPDFEncryptionInfo(const TPDFEncryptionValues& values, const TPDFByteArray& documentID);
  // For writing (see TPDFCustomEncryptionAlgorithm::CreateForWriting);
  // EPDFEncryptionException for AES.
  TPDFEncryptionInfo(const TPDFByteArray& documentID, TPDFDocumentPermissions permissions,
                     const QString& ownerPassword, const QString& userPassword,
                     TPDFEncryptionAlgorithmType type);

  bool TryPassword(const QString& password) { return FAlgorithm->TryPassword(password); }
  // The password dialogue: the empty password first (it opens the document
  // when it is the user password), then `onGetPassword` is asked, without end
  // for a limit of 0, at most `attemptsLimit` times for a positive limit, and
  // not at all for a negative one. False when no password fitted or the user
  // gave up.
  bool CheckPassword(int32_t attemptsLimit, const TGetPasswordEvent& onGetPassword);

  std::vector<uint8_t> Decrypt(std::span<const uint8_t> data, int32_t number, int32_t generation,
                               TPDFCryptTarget target) override;
  std::vector<uint8_t> Encrypt(std::span<const uint8_t> data, int32_t number, int32_t generation,
                               TPDFCryptTarget target) override;
  bool GetEncryptMetadata() const override { return FAlgorithm->GetEncryptMetadata(); }

  // The entries of the "Encrypt" dictionary to write; EPDFException "Not
  // implemented" for the AES versions.
  TPDFEncryptionValues Write() const;
  // The same, stored into a dictionary.
  void Write(TPDFDictionary& dictionary) const;
  bool AllowPrinting() const { return FAlgorithm->AllowPrinting(); }
  bool AllowContentExtraction() const { return FAlgorithm->AllowContentExtraction(); }
  const TPDFCustomEncryptionAlgorithm& Algorithm() const { return *FAlgorithm; }

 private:
  std::unique_ptr<TPDFCustomEncryptionAlgorithm> FAlgorithm;
};

// Stores every entry that is set into a dictionary (names without the slash
// as names, byte strings as strings).
void PDFStoreEncryptionValues(const TPDFEncryptionValues& values, TPDFDictionary& dictionary);

// Parses the entries of an "Encrypt" dictionary and the first string of the
// "ID" array into a handler, without trying a password (for reporting on a
// file whose password is not known). Throws like PDFCreateSecurityHandler.
std::shared_ptr<TPDFEncryptionInfo> PDFReadSecurityHandler(const TPDFDictionary& encrypt,
                                                           const TPDFArray* id);

}  // namespace pdf

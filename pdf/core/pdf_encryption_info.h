#pragma once
// What streams, parsers and the writer see of a document's security handler.

#include "pdf/core/pdf_exceptions.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pdf {

class TPDFDictionary;
class TPDFArray;

// A document that cannot be opened because of its encryption: a wrong
// password, a security handler we do not support, or an encryption
// dictionary that cannot be used. The message is the user's text.
class EPDFEncryptionException : public EPDFException {
 public:
  using EPDFException::EPDFException;
};

// Which crypt filter applies: strings use "StrF", streams "StmF",
// embedded files "EFF". `ctMetadata` is the document's XMP metadata stream
// ("Type" "Metadata"): deciphered like any stream, except that it is returned
// unchanged when the dictionary says "EncryptMetadata" false.
enum class TPDFCryptTarget { ctString, ctStream, ctEmbeddedFile, ctMetadata };

class IPDFEncryptionInfo {
 public:
  virtual ~IPDFEncryptionInfo() = default;
  // Deciphers the data of one object (its number and real generation).
  virtual std::vector<uint8_t> Decrypt(std::span<const uint8_t> data, int32_t number,
                                       int32_t generation, TPDFCryptTarget target) = 0;
  // Enciphers the data of one object for writing.
  virtual std::vector<uint8_t> Encrypt(std::span<const uint8_t> data, int32_t number,
                                       int32_t generation, TPDFCryptTarget target) = 0;
  // False when the metadata stream is stored without encryption.
  virtual bool GetEncryptMetadata() const { return true; }
};

// Shared by every stream that needs it, so the handler outlives them all.
using TPDFEncryptionInfoPtr = std::shared_ptr<IPDFEncryptionInfo>;

// Makes the standard security handler for a trailer's "Encrypt" dictionary and
// "ID" array, checking the password (user or owner). Throws
// EPDFEncryptionException (an EPDFException) with the incorrect-password text
// when the password fits neither, with the invalid-format text when the
// dictionary cannot be used, and with its own text for a security handler,
// version or revision that is not supported.
TPDFEncryptionInfoPtr PDFCreateSecurityHandler(const TPDFDictionary& encrypt, const TPDFArray* id,
                                               const QString& password);

}  // namespace pdf

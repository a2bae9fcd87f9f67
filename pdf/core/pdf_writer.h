#pragma once
// TPDFWriter: the token writer through which everything the engine writes in
// PDF syntax passes: object brackets, names, numbers, strings, array and
// dictionary brackets, line ends, and the encryption of strings and stream
// data for the object being written.
//
// Format: CR LF line ends; "N 0 obj" / "endobj"; "<<" and ">> " (with the
// trailing space); reals as "0.######" with "." (no exponent, -0 written 0,
// seven significant digits below 0.1 down to 1e-10, a whole number beyond
// the 32-bit integers with ".0"; NaN and infinities are refused with an
// EPDFException).

#include "pdf/core/pdf_encryption_info.h"
#include "pdf/core/pdf_records.h"
#include "pdf/core/pdf_streams.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

// The real-number text "0.######" (see above); raises EPDFException for a
// value that is not finite.
std::string PDFFormatDouble(double value);
// The value rounded to six decimal places, ties to even.
double PDFRoundDouble(double value);

// Asks a password event for a password: false when there is no event;
// `password` is cleared first and may be set by the event.
using TPDFPasswordEvent = std::function<bool(void* sender, QString& password)>;
bool PDFGetPassword(void* sender, QString& password, const TPDFPasswordEvent& event);

class TPDFWriter {
 public:
  // Writes into `stream`; destroys it with the writer when `freeStream`.
  TPDFWriter(TPDFDocumentCustomStream* stream, bool freeStream,
             TPDFEncryptionInfoPtr encryptionInfo = nullptr);
  // Wraps a byte stream (owned when `freeStream`).
  TPDFWriter(QIODevice* stream, bool freeStream, TPDFEncryptionInfoPtr encryptionInfo = nullptr);
  TPDFWriter(const TPDFWriter&) = delete;
  TPDFWriter& operator=(const TPDFWriter&) = delete;
  virtual ~TPDFWriter();

  TPDFDocumentCustomStream* Stream() const noexcept { return FStream; }
  // The encryption of the document being written; empty when not encrypting.
  // Asked once from GetEncryptionInfo unless given at construction.
  const TPDFEncryptionInfoPtr& EncryptionInfo() const;
  int32_t CurrentObjectNumber() const noexcept { return FCurrentObjectNumber; }

  // "N 0 obj" CR LF; N becomes the current object.
  void BeginWriteObject(int32_t number);
  // CR LF "endobj" CR LF.
  void EndWriteObject();
  // The bytes enciphered for the current object, or unchanged without encryption.
  std::vector<uint8_t> Encrypt(std::span<const uint8_t> bytes,
                               TPDFCryptTarget target = TPDFCryptTarget::ctString) const;

  void WriteByte(uint8_t value);
  void WriteBytes(std::span<const uint8_t> value);
  void WriteBytes(std::span<const uint8_t> value, int32_t count);
  void WriteBytes(std::string_view value);
  void WriteSpace() { WriteByte(' '); }
  void WriteLineFeed();
  void WriteOpenBracket() { WriteByte('['); }
  void WriteCloseBracket() { WriteByte(']'); }
  void WriteOpenDictionary() { WriteBytes(std::string_view("<<")); }
  void WriteCloseDictionary() { WriteBytes(std::string_view(">> ")); }
  void WriteInteger(int64_t value);
  void WriteDouble(double value);
  // "/" and the name; every byte outside "!".."~" and each of # / ( ) < > [ ] { } %
  // is written as "#" and two hexadecimal digits, so the name reads back as given.
  void WriteName(std::string_view value);
  // Text in Windows-1252, then CR LF when asked.
  void WriteString(const QString& value, bool writeCRLF = false);
  // "(...)" with LF, CR, "(", ")" and "\" escaped.
  void WriteStringValue(std::span<const uint8_t> value);
  void WriteStringValue(std::string_view value);
  // "<" two upper-case hexadecimal digits per byte ">".
  void WriteHexadecimalString(std::span<const uint8_t> value);
  void WriteHexadecimalString(std::string_view value);

 protected:
  // The encryption for a document writer that knows it; none here.
  virtual TPDFEncryptionInfoPtr GetEncryptionInfo() const { return nullptr; }

 private:
  bool FFreeStream;
  TPDFDocumentCustomStream* FStream;
  int32_t FCurrentObjectNumber = PDFInvalidValue;
  mutable bool FEncryptionInfoKnown = false;
  mutable TPDFEncryptionInfoPtr FEncryptionInfo;
};

}  // namespace pdf

#pragma once
// A new signature, written with the document: the signature dictionary
// (Filter "Adobe.PPKMS", SubFilter "adbe.pkcs7.detached", a GUID "Name",
// "M", and "Reason", "Location", "ContactInfo" when not empty) holds two
// reserved spaces that the document writer writes raw and whose offsets it
// records: "ByteRange" (64 bytes, room for three 64-bit numbers) and
// "Contents" (a fixed room in hexadecimal for the CMS message with the
// signer's chain and a time-stamp token). After the whole file is written,
// Patch fills in the byte range, signs the two ranges once (SHA-256, detached
// CMS) and writes the message into its room; a message that does not fit, or
// a failure of any step, raises and leaves the caller to discard the file.

#include "pdf/core/pdf_objects.h"
#include "pdf/document/pdf_signature_info.h"
#include "pdf/interactive/pdf_cms_signer.h"
#include "pdf/interactive/x509_certificate.h"

#include <memory>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <string>

namespace pdf {

// The bytes of DER the "Contents" room holds (written as twice as many hex digits).
inline constexpr int32_t PDFSignatureContentsSize = 30000;
// The bytes reserved for the "ByteRange" array.
inline constexpr int32_t PDFSignatureByteRangeSize = 64;

// The "ByteRange" text for a "Contents" room at `offset` of `size` bytes in a
// file of `fileSize` bytes, padded with blanks to the reserved size; empty
// when the numbers do not make two ranges inside the file.
std::string PDFSignatureByteRangeText(int64_t offset, int64_t size, int64_t fileSize);

class TPDFNewSignature {
 public:
  // A copy of the certificate, which must be able to sign (else EX509Exception
  // "The certificate cannot be used for the digital signature"); the texts go
  // into the dictionary when not empty; the time of signing is now.
  // `contentsSize`: the bytes of DER the "Contents" room holds.
  TPDFNewSignature(const TX509Certificate& certificate, const QString& reason, const QString& location,
                   const QString& contactInfo, TPDFTimeStampSettings timeStamp = {},
                   int32_t contentsSize = PDFSignatureContentsSize);

  // The signature dictionary with both reserved spaces; store it as the
  // value of the signature field (one dictionary per signature).
  TPDFRef<TPDFDictionary> Dictionary() const { return FDictionary; }
  const TPDFBase* ByteRangePlaceHolder() const { return FByteRange.Get(); }
  const TPDFBase* ContentsPlaceHolder() const { return FContents.Get(); }
  const QDateTime& SignTime() const { return FSignTime; }

  // Fills both reserved spaces of the written file `fileName` (closed, not
  // changed since it was written), whose reserved spaces start at the offsets
  // the writer recorded. Raises EX509Exception (signing, time-stamp, a
  // message too long) or EPDFException (the file).
  void Patch(const QString& fileName, int64_t byteRangeOffset, int64_t contentsOffset) const;

 private:
  std::unique_ptr<TX509Certificate> FCertificate;
  TPDFTimeStampSettings FTimeStamp;
  QDateTime FSignTime;
  TPDFRef<TPDFDictionary> FDictionary;
  TPDFRef<TPDFPlaceHolder> FByteRange;
  TPDFRef<TPDFPlaceHolder> FContents;
  int32_t FContentsSize;
};

}  // namespace pdf

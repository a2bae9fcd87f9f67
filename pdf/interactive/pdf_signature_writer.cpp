/*
 * Builds a signature dictionary with two fixed-size gaps and fills them once the document stands
 * on disk. The constructor settles the certificate, the signing time and the bytes of both gaps;
 * the document writer then emits them, and Patch gets their offsets. Patch writes the byte range
 * first, because it lies inside the signed bytes, and the message last, because its room is left
 * out of them. No step changes the length of the file, so the offsets hold from start to end.
 */
#include "pdf/interactive/pdf_signature_writer.h"

#include "pdf/core/pdf_exceptions.h"

#include <QFile>
#include <QUuid>

#include <algorithm>

#include <cinttypes>
#include <cstdio>

namespace pdf {

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// "[0 0 0 0" and blanks up to the closing bracket: a valid array until patched.
std::string EmptyByteRange() {
  // These 8 characters, 55 blanks and the bracket make the 64 reserved bytes.
  std::string text = "[0 0 0 0";
  text.append(size_t(PDFSignatureByteRangeSize) - text.size() - 1, ' ');
  return text + "]";
}

// Two digits for each byte plus the angle brackets: a room of 30000 bytes takes 60002 characters.
std::string EmptyContents(int32_t size) { return "<" + std::string(size_t(size) * 2, '0') + ">"; }

// The conversion to UTC is what makes the closing "Z" true: 14:05:09 at two hours east is written
// as 120509Z.
std::string PDFDate(const QDateTime& time) {
  return "D:" + time.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toStdString() + "Z";
}

// The bytes of the file at `offset` equal `expected`.
bool HasBytes(QFile& file, int64_t offset, const std::vector<uint8_t>& expected) {
  if (offset < 0 || !file.seek(offset)) return false;
  const QByteArray read = file.read(qint64(expected.size()));
  // The size is compared first, since a short read near the end of the file would let std::equal
  // run past the buffer.
  return size_t(read.size()) == expected.size() && std::equal(expected.begin(), expected.end(), read.begin());
}

void WriteAt(QFile& file, int64_t offset, const std::string& text) {
  if (!file.seek(offset) || file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.flush())
    throw EPDFException(QStringLiteral("Cannot write the signature into \"%1\". %2").arg(file.fileName(),
                                                                                          file.errorString()));
}

}  // namespace

std::string PDFSignatureByteRangeText(int64_t offset, int64_t size, int64_t fileSize) {
  // The sum is tested as a subtraction so that a huge offset cannot overflow. A room that ends
  // exactly at the end of the file passes, with a second range of length 0.
  if (offset <= 0 || size <= 0 || offset > fileSize - size) return {};
  const int64_t end = offset + size;
  char text[128];
  const int length = std::snprintf(text, sizeof text, "[0 %" PRId64 " %" PRId64 " %" PRId64, offset, end,
                                   fileSize - end);
  // One byte stays free for the bracket. Offset 1000, size 60002 and file size 70000 give "[0 1000
  // 61002 8998", 18 characters, so 45 blanks follow.
  if (length <= 0 || length > PDFSignatureByteRangeSize - 1) return {};
  std::string result(text, size_t(length));
  result.append(size_t(PDFSignatureByteRangeSize) - result.size() - 1, ' ');
  return result + "]";
}

TPDFNewSignature::TPDFNewSignature(const TX509Certificate& certificate, const QString& reason, const QString& location,
                                   const QString& contactInfo, TPDFTimeStampSettings timeStamp,
                                   int32_t contentsSize)
    : FCertificate(std::make_unique<TX509Certificate>(certificate)),
      FTimeStamp(std::move(timeStamp)),
      FContentsSize(std::max(contentsSize, 1)) {
  // An unusable certificate is refused here, before a document is written around the signature.
  TPDFCMSSigner::CheckCertificate(*FCertificate);
  // Whole seconds only: "M" has no finer unit, and Patch hands the same time to the signer.
  FSignTime = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
  FByteRange.Reset(new TPDFPlaceHolder(0));
  FByteRange->SetData(Bytes(EmptyByteRange()));
  FContents.Reset(new TPDFPlaceHolder(0));
  FContents->SetData(Bytes(EmptyContents(FContentsSize)));
  FDictionary.Reset(new TPDFDictionary());
  FDictionary->AddName("Filter", "Adobe.PPKMS");
  FDictionary->AddName("SubFilter", "adbe.pkcs7.detached");
  FDictionary->Add("ByteRange", FByteRange.Get());
  FDictionary->Add("Contents", FContents.Get());
  FDictionary->Add("Name", TPDFRef<TPDFBase>(new TPDFString(QUuid::createUuid().toString(QUuid::WithBraces))));
  FDictionary->Add("M", TPDFRef<TPDFBase>(new TPDFString(PDFDate(FSignTime))));
  const std::pair<const char*, QString> texts[] = {
      {"Reason", reason}, {"Location", location}, {"ContactInfo", contactInfo}};
  for (const auto& [key, value] : texts) {
    if (!value.isEmpty()) FDictionary->Add(key, TPDFRef<TPDFBase>(new TPDFString(value)));
  }
}

void TPDFNewSignature::Patch(const QString& fileName, int64_t byteRangeOffset, int64_t contentsOffset) const {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadWrite))
    throw EPDFException(QStringLiteral("Cannot open \"%1\" to sign it. %2").arg(fileName, file.errorString()));
  const int64_t fileSize = file.size();
  // The reserved spaces are where the writer put them, untouched.
  if (!HasBytes(file, byteRangeOffset, FByteRange->Data()) || !HasBytes(file, contentsOffset, FContents->Data()))
    throw EPDFException(QStringLiteral("The reserved space of the signature is missing in \"%1\".").arg(fileName));
  // The size counts the angle brackets too, so the gap between the signed ranges covers the whole
  // string token.
  const int64_t size = int64_t(FContents->Data().size());
  const std::string range = PDFSignatureByteRangeText(contentsOffset, size, fileSize);
  if (range.empty()) throw EPDFException(QStringLiteral("The signed byte ranges do not fit into their reserved space."));
  WriteAt(file, byteRangeOffset, range);
  // The signer takes the file by name, so the byte range has to be in the file and this handle
  // closed before it reads.
  file.close();

  TPDFCMSSigner signer(*FCertificate);
  signer.SetSigningTime(FSignTime);
  const int64_t end = contentsOffset + size;
  // These offset and length pairs must describe the same ranges as the text written above, or the
  // signature would not match its own "ByteRange".
  const std::vector<uint8_t> message =
      signer.SignFileRanges(fileName, {{0, contentsOffset}, {end, fileSize - end}}, FTimeStamp);
  if (message.empty()) throw EX509Exception(QStringLiteral("The signature is empty."));
  if (message.size() > size_t(FContentsSize))
    throw EX509Exception(QStringLiteral("The signature (%1 bytes) does not fit into its reserved space of %2 bytes.")
                             .arg(message.size())
                             .arg(FContentsSize));
  // The high half of each byte comes first: 0xA7 becomes "A7".
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(message.size() * 2);
  for (uint8_t b : message) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  // Another length than before would mean that the offsets and the signed ranges no longer
  // describe this file.
  if (!file.open(QIODevice::ReadWrite) || file.size() != fileSize)
    throw EPDFException(QStringLiteral("Cannot open \"%1\" to sign it. %2").arg(fileName, file.errorString()));
  // The digits after the "<"; the rest of the room keeps its zeros.
  WriteAt(file, contentsOffset + 1, hex);
  file.close();
}

}  // namespace pdf

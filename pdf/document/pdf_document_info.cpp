/*
 * Reads, holds and writes the document information dictionary, along with the text and date
 * conversions it needs. Reading turns each entry into Unicode text, or into a clock time with a
 * separate zone, and keeps the source dictionary. Writing compares the held values with that
 * dictionary, so an entry that still reads the same goes out as it was stored. Finalize drops the
 * dictionary, after which only the held values are left to write.
 */
#include "pdf/document/pdf_document_info.h"

#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_writer_helper.h"

#include <algorithm>
#include <cctype>

namespace pdf {

namespace {

// Joins big-endian byte pairs into UTF-16 units; an odd last byte is dropped. The bytes 00 41 D8
// 00 give "A" and then U+FFFD, as the high half has no partner.
QString Utf16Lenient(std::string_view bytes) {
  QString result;
  result.reserve(qsizetype(bytes.size() / 2));
  // The uint8_t casts matter where char is signed: AC in the pair 20 AC would otherwise widen to a
  // negative number and overwrite the high byte.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) result.append(QChar(char16_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1]))));
  // Unpaired surrogate halves become U+FFFD.
  for (qsizetype i = 0; i < result.size(); ++i) {
    const QChar c = result.at(i);
    if (c.isHighSurrogate() && i + 1 < result.size() && result.at(i + 1).isLowSurrogate()) {
      // Steps over the low half too, or the next round would take it for an unpaired one.
      ++i;
      continue;
    }
    if (c.isSurrogate()) result[i] = QChar(0xFFFD);
  }
  return result;
}

bool HasBom(std::string_view bytes) {
  return bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF;
}

QString TextOf(std::string_view bytes) {
  if (HasBom(bytes)) return Utf16Lenient(bytes.substr(2));
  // Written by some producers: UTF-16LE after FF FE, and UTF-8 after EF BB BF (PDF 2.0).
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    // Swapping a copy turns FF FE 41 00 into 00 41, which the big-endian reader takes as "A". An
    // odd last byte stays in place and is dropped there.
    std::string swapped(bytes.substr(2));
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    return Utf16Lenient(swapped);
  }
  if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB && uint8_t(bytes[2]) == 0xBF)
    return QString::fromUtf8(bytes.data() + 3, qsizetype(bytes.size() - 3));
  return TPDFUtils::ConvertToText(bytes);
}

}  // namespace

QString PDFReadTextString(const TPDFBase* value) {
  if (!value) return {};
  if (value->ObjectType() == otString || value->ObjectType() == otName)
    return TextOf(static_cast<const TPDFString*>(value)->Value());
  if (value->ObjectType() == otArray) {
    auto* array = static_cast<const TPDFArray*>(value);
    // The first element alone decides whether the array counts as text; later elements that are
    // not strings are skipped.
    if (array->Count() == 0 || !array->GetElement(0) || array->GetElement(0)->ObjectType() != otString) return {};
    QStringList parts;
    for (int32_t i = 0; i < array->Count(); ++i)
      if (TPDFBase* e = array->GetElement(i); e && e->ObjectType() == otString)
        parts.append(TextOf(static_cast<TPDFString*>(e)->Value()));
    return parts.join(QLatin1Char('\n'));
  }
  return {};
}

// Unlike PDFReadTextString, this takes no arrays and does not look for the FF FE or EF BB BF
// marks.
QString PDFReadPlainString(const TPDFBase* value) {
  if (!value || (value->ObjectType() != otString && value->ObjectType() != otName)) return {};
  const std::string& bytes = static_cast<const TPDFString*>(value)->Value();
  if (HasBom(bytes)) return Utf16Lenient(std::string_view(bytes).substr(2));
  return TPDFUtils::ConvertToStr(std::string_view(bytes));
}

namespace {

// Where the date's digits begin: after the first "D" and its ":", or, for a
// text without "D" (read as PDF readers read it), after leading blanks when
// a digit follows. npos when the text holds no date.
size_t DateDigitsStart(std::string_view text) {
  size_t i = text.find('D');
  if (i != std::string_view::npos) {
    ++i;
    if (i < text.size() && text[i] == ':') ++i;
    return i;
  }
  i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // At least a whole day (YYYYMMDD): "2024-01-31" is no such date.
  size_t end = i;
  while (end < text.size() && std::isdigit(uint8_t(text[end]))) ++end;
  // For a text of two blanks and "20240131", i is 2 and end is 10, so the eight digits are enough
  // and 2 is returned.
  return end - i >= 8 ? i : std::string_view::npos;
}

}  // namespace

TDateTime PDFParseDocumentDate(std::string_view text) {
  const size_t start = DateDigitsStart(text);
  if (start == std::string_view::npos) return PDFNullDate;
  // The prefix is put back so that ParseDate gets one form: "D20240131", "D:20240131" and
  // "20240131" all arrive as "D:20240131".
  return TPDFDictionary::ParseDate(std::string("D:").append(text.substr(start)));
}

TDateTime PDFReadDate(const TPDFBase* value) {
  if (!value || value->ObjectType() != otString) return PDFNullDate;
  std::string bytes = static_cast<const TPDFString*>(value)->Value();
  // A date given as a UTF-16 text string.
  if (HasBom(bytes)) bytes = Utf16Lenient(std::string_view(bytes).substr(2)).toLatin1().toStdString();
  return PDFParseDocumentDate(bytes);
}

// Skips the digits and reads the sign, hours and minutes after them. In "D:20240131120000+02'00'"
// the sign is at 16, the hours give 2, the quote at 19 is passed and the minutes give 0, so the
// result is -120.
int32_t PDFReadDateZone(const TPDFBase* value) {
  if (!value || value->ObjectType() != otString) return PDFNoDateZone;
  const std::string& text = static_cast<const TPDFString*>(value)->Value();
  size_t i = DateDigitsStart(text);
  if (i == std::string::npos) return PDFNoDateZone;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i >= text.size()) return PDFNoDateZone;
  if (text[i] == 'Z') return 0;
  if (text[i] != '+' && text[i] != '-') return PDFNoDateZone;
  const bool east = text[i] == '+';
  // Reads two digits at the given place, or gives -1 when the text ends or another character
  // stands there.
  auto two = [&](size_t at) {
    if (at + 1 >= text.size() || !std::isdigit(uint8_t(text[at])) || !std::isdigit(uint8_t(text[at + 1]))) return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
  };
  const int hours = two(i + 1);
  if (hours < 0 || hours > 23) return PDFNoDateZone;
  size_t at = i + 3;
  if (at < text.size() && text[at] == '\'') ++at;
  // Missing minutes count as 0 and large ones are held to 59: "+0175" gives 60 + 59 = 119,
  // returned as -119. With hours up to 23 the size stays within 1439, so a real zone cannot equal
  // PDFNoDateZone.
  const int minutes = std::max(0, two(at));
  const int32_t offset = hours * 60 + std::min(minutes, 59);
  return east ? -offset : offset;
}

QString PDFFormatClockTime(TDateTime value) {
  if (value == PDFNullDate) return {};
  int year, month, day, hour, minute, second, msec;
  TPDFUtils::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
}

// --- TPDFDocumentInformation -------------------------------------------------------------------

void TPDFDocumentInformation::InitProperties() { FVersion = TPDFVersion::v1_7; }

// Runs under the lock of TPDFObject::Read and sets the fields directly, so loading reports no
// change. The "Creator" entry lands in FApplication.
void TPDFDocumentInformation::DoRead(TPDFReaderDictionary* dictionary) {
  if (!dictionary) return;
  // Held beyond the read because StampSave and Write look up the stored entries again.
  FDictionary = dictionary;
  FAuthor = PDFReadTextString(dictionary->GetObject("Author"));
  FCreationDate = PDFReadDate(dictionary->GetObject("CreationDate"));
  FApplication = PDFReadTextString(dictionary->GetObject("Creator"));
  FKeywords = PDFReadTextString(dictionary->GetObject("Keywords"));
  FModificationDate = PDFReadDate(dictionary->GetObject("ModDate"));
  FCreationZone = PDFReadDateZone(dictionary->GetObject("CreationDate"));
  FModificationZone = PDFReadDateZone(dictionary->GetObject("ModDate"));
  FProducer = PDFReadTextString(dictionary->GetObject("Producer"));
  FSubject = PDFReadTextString(dictionary->GetObject("Subject"));
  FTitle = PDFReadTextString(dictionary->GetObject("Title"));
}

void TPDFDocumentInformation::Finalize() {
  FDictionary = nullptr;
  TPDFObject::Finalize();
}

void TPDFDocumentInformation::StampSave(TDateTime now) {
  // A creation date the file has, even one that cannot be read, stays.
  if (FCreationDate == PDFNullDate && !(FDictionary && FDictionary->GetValue("CreationDate"))) {
    // Set without the zone of any earlier date, since PDFNoDateZone marks the time as local.
    FCreationDate = now;
    FCreationZone = PDFNoDateZone;
  }
  FModificationDate = now;
  FModificationZone = PDFNoDateZone;
}

TPDFRef<TPDFBase> TPDFDocumentInformation::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  // Must list the same keys as the calls at the end of this method. A key written there but
  // missing here would be added twice, by the copy loop and by its lambda.
  static const char* const modelled[] = {"Author", "CreationDate", "Creator", "Keywords",
                                         "ModDate", "Producer",     "Subject", "Title"};
  auto isModelled = [](const std::string& key) {
    return std::find(std::begin(modelled), std::end(modelled), key) != std::end(modelled);
  };
  if (FDictionary) {
    for (const auto& [key, value] : FDictionary->Entries())
      if (!isModelled(key)) out->TPDFDictionary::Add(key, value.Get());
  }
  auto text = [&](const char* key, const QString& value) {
    // As read while it reads as the value (an empty one too); a value
    // cleared since leaves the key out.
    TPDFBase* stored = FDictionary ? FDictionary->GetValue(key) : nullptr;
    // Comparing decoded text keeps the stored form: a title stored as an array of "A" and "B"
    // reads as two lines, and goes out as that array while FTitle still holds those lines.
    if (stored && PDFReadTextString(FDictionary->GetObject(key)) == value)
      out->TPDFDictionary::Add(key, stored);
    else if (!value.isEmpty())
      out->TPDFDictionary::Add(key, TPDFRef<TPDFBase>(new TPDFString(value)));
  };
  auto date = [&](const char* key, TDateTime value) {
    TPDFBase* stored = FDictionary ? FDictionary->GetValue(key) : nullptr;
    // A stored date that could not be read is held as PDFNullDate, and its entry is passed on here
    // instead of being lost.
    if (value == PDFNullDate) {
      if (stored) out->TPDFDictionary::Add(key, stored);
      return;
    }
    // An unchanged clock time keeps the stored text with its zone. After StampSave, "ModDate"
    // normally differs and is written anew.
    if (stored && PDFReadDate(FDictionary->GetObject(key)) == value)
      out->TPDFDictionary::Add(key, stored);
    else
      out->AddDate(key, value);
  };
  text("Title", FTitle);
  text("Author", FAuthor);
  text("Subject", FSubject);
  text("Keywords", FKeywords);
  text("Creator", FApplication);
  text("Producer", FProducer);
  date("CreationDate", FCreationDate);
  date("ModDate", FModificationDate);
  return TPDFRef<TPDFBase>(out);
}

// Setting an equal value returns early, so it does not mark the document as changed.
void TPDFDocumentInformation::SetText(QString& field, const QString& value) {
  if (field == value) return;
  field = value;
  DataChanged();
}

void PDFRegisterDocumentInformationClasses() {
  // Each family has its own factory, so the unregister call below has to name the same family.
  PDFRegisterObject(TPDFObjectFamily::ofModelType, TPDFDocumentInformation::StaticClass());
}

void PDFUnregisterDocumentInformationClasses() {
  PDFUnregisterObject(TPDFObjectFamily::ofModelType, TPDFDocumentInformation::StaticClass());
}

}  // namespace pdf

#pragma once
// The document information dictionary (the trailer's "Info") and the value
// conventions of document-level texts and dates.

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <QString>

#include <cstdint>

namespace pdf {

// A text string value: UTF-16BE after FE FF (unpaired halves become
// U+FFFD), else PDFDocEncoding; a string or name gives its bytes, an array
// whose first element is a string its strings joined by line breaks; any
// other value the empty string.
QString PDFReadTextString(const TPDFBase* value);
// A plain string: UTF-16BE after FE FF, else Windows-1252.
QString PDFReadPlainString(const TPDFBase* value);
// A date, read leniently as PDF readers read it: from the first "D" of the
// text ("D:" and every quote removed), or from the first digit of a text
// without "D" that starts with at least eight digits; year, month, day, hour, minute, second, the missing ones from
// the month on taken as the first month, day or 0; the zone is ignored (the
// clock time as written). PDFNullDate for a text with fewer than four digits
// or an invalid date.
TDateTime PDFParseDocumentDate(std::string_view text);
TDateTime PDFReadDate(const TPDFBase* value);
// The zone written with a date text as a bias (UTC minus local time, in
// minutes, as the platform's bias): "Z" is 0; PDFNoDateZone when the text
// gives none.
inline constexpr int32_t PDFNoDateZone = INT32_MIN;
int32_t PDFReadDateZone(const TPDFBase* value);
// "YYYY-MM-DDTHH:MM:SS" of a date, empty for no date.
QString PDFFormatClockTime(TDateTime value);

class TPDFDocumentInformation : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFDocumentInformation, TPDFObject, "Info")
 public:
  const QString& Application() const { return FApplication; }
  const QString& Author() const { return FAuthor; }
  TDateTime CreationDate() const { return FCreationDate; }
  const QString& Keywords() const { return FKeywords; }
  TDateTime ModificationDate() const { return FModificationDate; }
  // The zones the dates were written with (PDFNoDateZone: the local zone).
  int32_t CreationDateZone() const { return FCreationZone; }
  int32_t ModificationDateZone() const { return FModificationZone; }
  const QString& Producer() const { return FProducer; }
  const QString& Subject() const { return FSubject; }
  const QString& Title() const { return FTitle; }
  const QString& FileName() const { return FFileName; }
  int64_t FileSize() const { return FFileSize; }
  TPDFVersion Version() const { return FVersion; }
  // The header's version text ("1.7", "2.0"), empty when not read.
  const QString& HeaderVersion() const { return FHeaderVersion; }

  // Each reports a data change when the value differs.
  void SetApplication(const QString& value) { SetText(FApplication, value); }
  void SetAuthor(const QString& value) { SetText(FAuthor, value); }
  void SetKeywords(const QString& value) { SetText(FKeywords, value); }
  void SetProducer(const QString& value) { SetText(FProducer, value); }
  void SetSubject(const QString& value) { SetText(FSubject, value); }
  void SetTitle(const QString& value) { SetText(FTitle, value); }
  void SetCreationDate(TDateTime value, int32_t zone = PDFNoDateZone) {
    FCreationDate = value;
    FCreationZone = zone;
  }
  void SetModificationDate(TDateTime value, int32_t zone = PDFNoDateZone) {
    FModificationDate = value;
    FModificationZone = zone;
  }
  // The dates of a save: "ModDate" the save time, "CreationDate" kept (the
  // save time only when there is none). Nothing is notified.
  void StampSave(TDateTime now);

  // The entries read that are not modelled here (Trapped, producers' own
  // keys) as read; each text as read while it reads as the value held,
  // else the value (a text string, omitted when empty); the dates.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

  // Set by the document after loading.
  void SetFileName(const QString& value) { FFileName = value; }
  void SetFileSize(int64_t value) { FFileSize = value; }
  void SetVersion(TPDFVersion value) { FVersion = value; }
  void SetHeaderVersion(const QString& value) { FHeaderVersion = value; }

 protected:
  void InitProperties() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;
  void Finalize() override;

 private:
  void SetText(QString& field, const QString& value);

  TPDFRef<TPDFReaderDictionary> FDictionary;
  QString FApplication, FAuthor, FKeywords, FProducer, FSubject, FTitle;
  TDateTime FCreationDate = PDFNullDate;
  TDateTime FModificationDate = PDFNullDate;
  int32_t FCreationZone = PDFNoDateZone;
  int32_t FModificationZone = PDFNoDateZone;
  QString FFileName;
  int64_t FFileSize = 0;
  TPDFVersion FVersion = TPDFVersion::v1_7;
  QString FHeaderVersion;
};

void PDFRegisterDocumentInformationClasses();
void PDFUnregisterDocumentInformationClasses();

}  // namespace pdf

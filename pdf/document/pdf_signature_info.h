#pragma once
// The description of a signature: for a new one (the document's signature
// options) who signs and why, with the certificate and where it is shown;
// for one of the file (the document's list of embedded signatures) its
// field, page, rectangle and texts. One class for both, used by the
// document and the signature code alike.
//
// The certificate is the signature code's (pdf/interactive): this layer
// only holds it. Setting it goes through the checks of that code, whose
// library defines SetCertificate and LoadCertificate.

#include "pdf/core/pdf_records.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pdf {

class TX509Certificate;
class TPDFBase;
class TPDFDictionary;
class TPDFObject;
class TPDFCustomAnnotation;
template <class T>
class TPDFRef;

// Where and how a signature is shown: the page (0-based, -1 for none), the
// rectangle measured from the top left of the page in points (y down), the
// image settings and the rotation of the widget (a new signature's widget
// is turned by it: 90, -90 or 180 degrees, and its image stands upright on a
// page turned by as much).
struct TPDFSignatureFieldAppearanceInfo {
  int32_t PageIndex = -1;
  TRectF Bounds{};
  QString ImageFile;  // empty: no image
  TImageFitMode FitMode = TImageFitMode::ifmProportionalStretch;
  TPDFRotationAngle RotationAngle = TPDFRotationAngle::ra0;
  bool HasImage() const { return !ImageFile.isEmpty(); }
};

class TPDFSignatureFieldInfo {
 public:
  const TPDFSignatureFieldAppearanceInfo& Appearance() const { return FAppearance; }
  void SetAppearance(const TPDFSignatureFieldAppearanceInfo& value) { FAppearance = value; }
  // The certificate that signs, shared by copies of the info (its lazily
  // read properties are the only thing that changes in it).
  TX509Certificate* Certificate() const { return FCertificate.get(); }
  // Keeps a copy of a certificate that can sign (private key, inside its
  // validity, key usage absent or digitalSignature or nonRepudiation); any
  // other raises EX509Exception and leaves the info without certificate.
  // Null clears it. Defined with the certificate code (pdf_interactive).
  void SetCertificate(const TX509Certificate* certificate);
  void LoadCertificate(const QString& fileName, const QString& password);
  void LoadCertificate(const std::vector<uint8_t>& pfxData, const QString& password);
  void ClearCertificate() { FCertificate.reset(); }
  const QString& ContactInfo() const { return FContactInfo; }
  void SetContactInfo(const QString& v) { FContactInfo = v; }
  const QString& Location() const { return FLocation; }
  void SetLocation(const QString& v) { FLocation = v; }
  const QString& Reason() const { return FReason; }
  void SetReason(const QString& v) { FReason = v; }
  TDateTime SignedDate() const { return FSignedDate; }
  void SetSignedDate(TDateTime v) { FSignedDate = v; }
  // The signature form field described (not owned; for embedded signatures).
  TPDFObject* Field() const { return FField; }
  void SetField(TPDFObject* field) { FField = field; }
  // Contact, location, reason and certificate are all there (signing needs them).
  bool IsComplete() const {
    return FCertificate && !FContactInfo.isEmpty() && !FLocation.isEmpty() && !FReason.isEmpty();
  }

 private:
  TPDFSignatureFieldAppearanceInfo FAppearance;
  std::shared_ptr<TX509Certificate> FCertificate;
  QString FContactInfo;
  QString FLocation;
  QString FReason;
  TDateTime FSignedDate = PDFNullDate;
  TPDFObject* FField = nullptr;
};

using TPDFSignatureFieldInfoList = std::vector<TPDFSignatureFieldInfo>;

// A new signature for one save, made by the signature code: the signature
// dictionary (the value of the new field) with its two reserved spaces, and
// the patch that fills them in the written file.
class IPDFNewSignature {
 public:
  virtual ~IPDFNewSignature() = default;
  virtual TPDFRef<TPDFDictionary> Dictionary() const = 0;
  virtual const TPDFBase* ByteRangePlaceHolder() const = 0;
  virtual const TPDFBase* ContentsPlaceHolder() const = 0;
  // Raises when signing fails or the message does not fit.
  virtual void Patch(const QString& fileName, int64_t byteRangeOffset, int64_t contentsOffset) const = 0;
  // Gives the new field's widget the signature's appearance (a picture of
  // the signer, when the description has one); nothing here.
  virtual void ApplyAppearance(TPDFCustomAnnotation* widget) const { (void)widget; }
};

// Makes the new signature of an info (complete, with its certificate);
// installed by the signature code's registration. Empty until then.
using TPDFSignatureMaker = std::function<std::unique_ptr<IPDFNewSignature>(const TPDFSignatureFieldInfo&)>;
TPDFSignatureMaker& PDFSignatureMaker();

}  // namespace pdf

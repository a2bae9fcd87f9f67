// New signatures for the document's save (pdf_signature_field.h): apart
// from the field's reading, so that only the programs that sign link them.

#include "pdf/interactive/pdf_signature_field.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/interactive/pdf_signature_appearance.h"
#include "pdf/interactive/pdf_signature_writer.h"

#include <algorithm>
#include <mutex>

namespace pdf {

namespace {

// A new signature of the signature options, for the document's save.
class TPDFNewSignatureMade : public IPDFNewSignature {
 public:
  TPDFNewSignatureMade(const TPDFSignatureFieldInfo& info, TPDFTimeStampSettings timeStamp)
      : FSignature(*info.Certificate(), info.Reason(), info.Location(), info.ContactInfo(), std::move(timeStamp)) {
    // A picture of the signer: read now, drawn into the widget when the field is made.
    const TPDFSignatureFieldAppearanceInfo& shown = info.Appearance();
    if (shown.HasImage()) {
      const TRectF& b = shown.Bounds;
      FAppearance = std::make_unique<TPDFImageSignatureAppearance>(
          shown.PageIndex, TPDFRectangle::Create(b.Left, std::min(b.Top, b.Bottom), b.Right, std::max(b.Top, b.Bottom)),
          TPDFAppearanceImage::FromFile(shown.ImageFile), shown.FitMode, TPDFUtils::ConvertToIntEx(shown.RotationAngle));
    }
  }
  TPDFRef<TPDFDictionary> Dictionary() const override { return FSignature.Dictionary(); }
  const TPDFBase* ByteRangePlaceHolder() const override { return FSignature.ByteRangePlaceHolder(); }
  const TPDFBase* ContentsPlaceHolder() const override { return FSignature.ContentsPlaceHolder(); }
  void Patch(const QString& fileName, int64_t byteRangeOffset, int64_t contentsOffset) const override {
    FSignature.Patch(fileName, byteRangeOffset, contentsOffset);
  }
  void ApplyAppearance(TPDFCustomAnnotation* widget) const override {
    if (FAppearance) FAppearance->Apply(widget);
  }

 private:
  TPDFNewSignature FSignature;
  std::unique_ptr<TPDFSignatureCustomAppearance> FAppearance;
};

}  // namespace

std::shared_ptr<const IPDFNewSignature> PDFMakeNewSignature(const TPDFSignatureFieldInfo& info,
                                                            TPDFTimeStampSettings timeStamp) {
  if (!info.Certificate()) throw EX509Exception(PDFCertificateCannotSignText());
  return std::make_shared<TPDFNewSignatureMade>(info, std::move(timeStamp));
}

void PDFRegisterSignatureClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    PDFRegisterSignatureFieldClasses();
    PDFSignatureMaker() = [](const TPDFSignatureFieldInfo& info) -> std::unique_ptr<IPDFNewSignature> {
      if (!info.Certificate()) throw EX509Exception(PDFCertificateCannotSignText());
      return std::make_unique<TPDFNewSignatureMade>(info, TPDFTimeStampSettings{});
    };
  });
}

}  // namespace pdf

#include "pdf/interactive/pdf_signature_field.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/interactive/pdf_signature_appearance.h"
#include "pdf/interactive/pdf_signature_writer.h"

#include <algorithm>
#include <mutex>

namespace pdf {

void TPDFInteractiveFormSignatureField::ReadField(TPDFReaderDictionary* dictionary, int32_t number,
                                                  TPDFFieldReading& reading, int32_t depth) {
  TPDFInteractiveFormField::ReadField(dictionary, number, reading, depth);
  FSignature.reset();
  FLock = nullptr;
  TPDFDocumentRepository* repository = dictionary ? dictionary->Repository() : nullptr;
  if (!repository) return;
  if (TPDFReaderDictionary* lock = nullptr; dictionary->TryGetDictionary("Lock", lock) && lock)
    FLock = TPDFSignatureFieldLock::Parse(repository, lock);
  // The signature under "V", else under "Contents" of the field itself.
  TPDFBase* raw = dictionary->GetValue("V");
  if (!raw) raw = dictionary->GetValue("Contents");
  TPDFDictionary* value = repository->ResolveDictionary(raw);
  if (!value) return;  // an empty signature field
  TPDFRef<TPDFDictionary> keep(value);
  const TPDFObjectResolver resolve = [repository](TPDFBase* object) { return repository->Resolve(object); };
  FSignature = TPDFSignature::Parse(value, resolve, repository->Root());
}

bool TPDFInteractiveFormSignatureField::PopulateSignatureInfo(TPDFSignatureFieldInfo& info) const {
  if (!FSignature) return false;
  FSignature->PopulateInfo(info);
  info.SetField(const_cast<TPDFInteractiveFormSignatureField*>(this));
  return true;
}

void TPDFInteractiveFormSignatureField::WriteProperties(TPDFWriterHelper* helper, TPDFDictionary& out) {
  TPDFInteractiveFormField::WriteProperties(helper, out);
  if (!FNewSignature) return;
  out.AddName("FT", "Sig");
  out.Remove("V");
  out.Remove("DV");
  TPDFRef<TPDFDictionary> value = FNewSignature->Dictionary();
  if (helper && value)
    out.Add("V", TPDFRef<TPDFBase>(new TPDFWriterReference(
                     helper->RegisterIndirectObject(helper->CreateIndirectObject(value.Get())))));
}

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
    PDFRegisterObjectClass(TPDFObjectFamily::ofField, "Sig", TPDFInteractiveFormSignatureField::StaticClass());
    PDFRegisterSignatureTransformMethods();
    PDFSignatureMaker() = [](const TPDFSignatureFieldInfo& info) -> std::unique_ptr<IPDFNewSignature> {
      if (!info.Certificate()) throw EX509Exception(PDFCertificateCannotSignText());
      return std::make_unique<TPDFNewSignatureMade>(info, TPDFTimeStampSettings{});
    };
  });
}

}  // namespace pdf

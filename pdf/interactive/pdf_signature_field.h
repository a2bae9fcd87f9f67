#pragma once
// The signature form field ("FT" "Sig"): its value "V" (or, without one, a
// dictionary under the field's "Contents") is read as a signature
// dictionary, and a save protects it as a signature either way. A field
// without either is an empty signature field: no signature (the document
// keeps it on save and does not count it). PDFRegisterSignatureClasses enters the field class, the transform
// methods and the maker of new signatures; programs call it at start-up.
// A program that only shows documents calls PDFRegisterSignatureFieldClasses
// instead: the fields and their signatures are read all the same, and the
// signing code (pdf_new_signature.cpp: the CMS signer, the certificate
// stores, the time-stamp client) stays out of its link.

#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_signature_info.h"
#include "pdf/interactive/pdf_cms_signer.h"
#include "pdf/interactive/pdf_form_fields.h"
#include "pdf/interactive/pdf_signature.h"

#include <memory>

namespace pdf {

class TPDFInteractiveFormSignatureField : public TPDFInteractiveFormField {
  PDF_OBJECT_CLASS(TPDFInteractiveFormSignatureField, TPDFInteractiveFormField, "Sig")
 public:
  TPDFInteractiveFormFieldType GetFieldType() const override { return TPDFInteractiveFormFieldType::ftSignature; }
  // The signature of "V"; nullptr for an empty field.
  const TPDFSignature* Signature() const { return FSignature.get(); }
  // "Lock": the fields the signature locks; nullptr without one.
  TPDFSignatureFieldLock* Lock() const { return FLock.Get(); }
  bool PopulateSignatureInfo(TPDFSignatureFieldInfo& info) const override;
  void ReadField(TPDFReaderDictionary* dictionary, int32_t number, TPDFFieldReading& reading, int32_t depth) override;
  // A field made for signing in a save writes "FT" "Sig" and the new
  // signature's dictionary as "V" (an object of its own).
  const IPDFNewSignature* NewSignature() const override { return FNewSignature.get(); }
  bool SetNewSignature(std::shared_ptr<const IPDFNewSignature> signature) override {
    FNewSignature = std::move(signature);
    return true;
  }
  void WriteProperties(TPDFWriterHelper* helper, TPDFDictionary& out) override;

 private:
  std::shared_ptr<const TPDFSignature> FSignature;
  TPDFRef<TPDFSignatureFieldLock> FLock;
  std::shared_ptr<const IPDFNewSignature> FNewSignature;
};

// A new signature of a complete description (its certificate, texts), to
// be time-stamped by `timeStamp`'s server when it names one.
std::shared_ptr<const IPDFNewSignature> PDFMakeNewSignature(const TPDFSignatureFieldInfo& info,
                                                            TPDFTimeStampSettings timeStamp = {});

// Registers the signature field class ("Sig" in the field family) and the
// transform methods (once).
void PDFRegisterSignatureFieldClasses();

// PDFRegisterSignatureFieldClasses and the maker of new signatures (once).
void PDFRegisterSignatureClasses();

}  // namespace pdf

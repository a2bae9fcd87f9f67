/*
 * Reads a signature field's lock and signature, describes the signature to callers and writes a
 * new one. FSignature holds what was read and FNewSignature what is to be written; writing looks
 * only at the second. The registration at the end has to run before fields are read, so that the
 * transform methods are known by name.
 */
#include "pdf/interactive/pdf_signature_field.h"

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_writer_helper.h"

#include <mutex>

namespace pdf {

void TPDFInteractiveFormSignatureField::ReadField(TPDFReaderDictionary* dictionary, int32_t number,
                                                  TPDFFieldReading& reading, int32_t depth) {
  TPDFInteractiveFormField::ReadField(dictionary, number, reading, depth);
  // Cleared before the early returns, so that reading again leaves nothing of the former signature
  // or lock.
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
  // The catalog goes along because a reference whose "Data" is not the catalog yields no transform
  // method.
  FSignature = TPDFSignature::Parse(value, resolve, repository->Root());
}

bool TPDFInteractiveFormSignatureField::PopulateSignatureInfo(TPDFSignatureFieldInfo& info) const {
  // Without a signature that was read, info stays untouched.
  if (!FSignature) return false;
  FSignature->PopulateInfo(info);
  info.SetField(const_cast<TPDFInteractiveFormSignatureField*>(this));
  return true;
}

void TPDFInteractiveFormSignatureField::WriteProperties(TPDFWriterHelper* helper, TPDFDictionary& out) {
  TPDFInteractiveFormField::WriteProperties(helper, out);
  if (!FNewSignature) return;
  out.AddName("FT", "Sig");
  // Whatever value the base class wrote is dropped; "V" returns below only with a helper and a
  // dictionary, as a reference to an indirect object.
  out.Remove("V");
  out.Remove("DV");
  TPDFRef<TPDFDictionary> value = FNewSignature->Dictionary();
  if (helper && value)
    out.Add("V", TPDFRef<TPDFBase>(new TPDFWriterReference(
                     helper->RegisterIndirectObject(helper->CreateIndirectObject(value.Get())))));
}

void PDFRegisterSignatureFieldClasses() {
  static std::once_flag once;
  // Repeated calls, from several threads too, register once.
  std::call_once(once, [] {
    PDFRegisterObjectClass(TPDFObjectFamily::ofField, "Sig", TPDFInteractiveFormSignatureField::StaticClass());
    PDFRegisterSignatureTransformMethods();
  });
}

}  // namespace pdf

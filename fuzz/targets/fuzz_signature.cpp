// Signature dictionaries and time-stamp replies from arbitrary bytes. A first
// byte "T" hands the rest to the time-stamp reply check (as a server's answer to
// a fixed request); any other input is parsed as a dictionary and read as a
// signature dictionary with its references and transform methods. Reading never
// raises; the reply check may only raise EX509Exception.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_parser.h"
#include "pdf/interactive/pdf_cms_signer.h"
#include "pdf/interactive/pdf_signature.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> request = [] {
    pdf::PDFRegisterSignatureTransformMethods();
    const uint8_t value[] = {1, 2, 3};
    return pdf::TPDFTimeStampClient::MakeRequest(value);
  }();
  if (size > 0 && data[0] == 'T') {
    try {
      pdf::TPDFTimeStampClient::CheckReply(std::span<const uint8_t>(data + 1, size - 1), request);
    } catch (const pdf::EX509Exception&) {
    }
    return 0;
  }
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    pdf::TPDFRef<pdf::TPDFStructureParser> parser(new pdf::TPDFStructureParser());
    parser->SetData(bytes, 0);
    pdf::TPDFRef<pdf::TPDFBase> object = parser->ParseObject();
    if (auto* dictionary = dynamic_cast<pdf::TPDFDictionary*>(object.Get())) {
      // References resolve to the dictionary itself: loops must not hang the reader.
      pdf::TPDFObjectResolver resolve = [dictionary](pdf::TPDFBase*) -> pdf::TPDFBase* { return dictionary; };
      auto signature = pdf::TPDFSignature::Parse(dictionary, resolve, dictionary);
      pdf::TPDFSignatureFieldInfo info;
      if (signature) signature->PopulateInfo(info);
    }
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}

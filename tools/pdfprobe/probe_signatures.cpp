// "signatures FILE [--password P]": the signatures the document lists, one
// line each, TAB-separated: the field's full name, the page from 1 (whose
// "Annots" hold the widget, else the one its "P" names, else 0), the
// SubFilter, the ByteRange numbers separated by blanks; then "signed N".
// Empty signature fields are no signatures.

#include "pdf/document/pdf_document.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "tools/pdfprobe/probe_document_load.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <string>

namespace pdfprobe {

namespace {

int RunSignatures(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1 || !a.Flags.empty()) return ProbeUsage("signatures FILE [--password P]");
  return RunDocumentProbe([&] {
    std::unique_ptr<pdf::TPDFDocument> document = LoadProbeDocument(a.Positional[0], a.Password);
    const pdf::TPDFSignatureOptions& options = document->SignatureOptions();
    for (int32_t i = 0; i < options.EmbeddedSignatureCount(); ++i) {
      const pdf::TPDFSignatureFieldInfo& info = options.GetEmbeddedSignature(i);
      const auto* field = dynamic_cast<const pdf::TPDFInteractiveFormSignatureField*>(info.Field());
      const pdf::TPDFSignature* signature = field ? field->Signature() : nullptr;
      std::string ranges;
      if (signature)
        for (const pdf::TPDFSignatureByteRange& r : signature->ByteRanges())
          ranges += (ranges.empty() ? "" : " ") + std::to_string(r.FStart) + " " + std::to_string(r.FLength);
      std::string subFilter = signature ? signature->SubFilter().toStdString() : std::string();
      if (!subFilter.empty() && subFilter[0] == '/') subFilter.erase(0, 1);
      std::printf("%s\t%d\t%s\t%s\n", field ? field->FullName().toUtf8().constData() : "",
                  int(info.Appearance().PageIndex + 1), subFilter.c_str(), ranges.c_str());
    }
    std::printf("signed %d\n", int(options.EmbeddedSignatureCount()));
    return 0;
  });
}

const bool registered = RegisterProbeCommand("signatures", &RunSignatures);

}  // namespace

}  // namespace pdfprobe

// "flatten IN OUT [--password P] [--png PREFIX]": draws every page (so each
// page's content is parsed), deletes every field of the form flattening it
// (each visible widget's appearance painted into its page), saves the
// document, and with "--png" draws each page of that document again as
// "render" does at 72 dpi into PREFIX-N.png (N from 1). Exit 0 when saved;
// 1 when refused or failed ("pdfprobe: MESSAGE").

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/interactive/pdf_form.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "tools/pdfprobe/probe_document_load.h"
#include "tools/pdfprobe/probe_registry.h"

#include <string>

namespace pdfprobe {

namespace {

int RunFlatten(const std::vector<std::string>& args) {
  static const char* usage = "flatten IN OUT [--password P] [--png PREFIX]";
  std::vector<std::string> positional;
  std::string password, prefix;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--password" && more) password = args[++i];
    else if (a == "--png" && more) prefix = args[++i];
    else if (a.rfind("--", 0) == 0) return ProbeUsage(usage);
    else positional.push_back(a);
  }
  if (positional.size() != 2) return ProbeUsage(usage);
  return RunDocumentProbe([&] {
    std::unique_ptr<pdf::TPDFDocument> document = LoadProbeDocument(positional[0], password);
    const int32_t count = document->PageCount();
    // Drawn first: flattening must replace what a drawing has parsed.
    for (int32_t i = 0; i < count; ++i)
      if (!DrawProbePage(document->GetPageInfo(i).Page(), 72))
        throw pdf::EPDFException(QStringLiteral("page %1 cannot be drawn").arg(i + 1));
    if (auto* form = dynamic_cast<pdf::TPDFInteractiveForm*>(document->Catalog()->Form())) {
      // The form interface paints each field's value (drawn into new forms
      // where the form asks for appearances, so the saved pages keep them);
      // what it does not know of, a field of no kind, is flattened below as
      // the catalog's form holds it.
      pdf::TPDFForm::Of(*document).Flatten();
      document->BeginUpdate();
      try {
        while (form->Fields()->Count() > 0) {
          pdf::TPDFRef<pdf::TPDFInteractiveFormField> field(form->Fields()->Items(0));
          form->Delete(field.Get(), true);
          if (form->Fields()->Count() > 0 && form->Fields()->Items(0) == field.Get())
            form->Fields()->Remove(field.Get());  // not deleted: never met again
        }
      } catch (...) {
        document->EndUpdate();
        throw;
      }
      document->EndUpdate();
    }
    // Flattened signatures are signatures no more.
    document->SaveToFile(QString::fromStdString(positional[1]), true);
    if (!prefix.empty())
      for (int32_t i = 0; i < count; ++i) {
        const QString name = QString::fromStdString(prefix) + QStringLiteral("-%1.png").arg(i + 1);
        if (!DrawProbePage(document->GetPageInfo(i).Page(), 72, name))
          throw pdf::EPDFException(QStringLiteral("page %1 cannot be drawn").arg(i + 1));
      }
    return 0;
  });
}

const bool registered = RegisterProbeCommand("flatten", &RunFlatten);

}  // namespace

}  // namespace pdfprobe

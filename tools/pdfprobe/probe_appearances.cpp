// "appearances IN OUT [--all] [--fields] [--password P]": every annotation
// without a normal appearance (missing or empty) whose kind has a builder
// gets one drawn; with "--all" every annotation whose kind has a builder is
// drawn again. With "--fields" every text field, check box, radio button,
// push button, combo and list box of the form first draws its widget again
// through its field (each state form of a button). Then the document is saved to OUT. One line per annotation drawn,
// "PAGE SUBTYPE X0 Y0 X1 Y1" (the page from 1, Rect as the file writes
// it), then "built N". An annotation whose builder fails is named on
// stderr ("pdfprobe: ...") and left as it was. Exit 0 when saved; 1 when
// the file cannot be read or saved.

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_writer.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_page.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "tools/pdfprobe/probe_document_load.h"
#include "tools/pdfprobe/probe_registry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace pdfprobe {

namespace {

// The four numbers of "Rect" as the dictionary has them (the model's
// rectangle for an annotation made in memory or whose Rect its builder
// changed).
std::string RectText(pdf::TPDFCustomAnnotation& annotation) {
  std::vector<double> values;
  if (pdf::TPDFReaderDictionary* raw = annotation.RawDictionary()) {
    auto* rect = dynamic_cast<pdf::TPDFArray*>(raw->GetObject("Rect"));
    for (int32_t i = 0; rect && i < rect->Count() && i < 4; ++i) {
      auto* number = dynamic_cast<pdf::TPDFNumericObject*>(raw->Repository() ? raw->Repository()->Resolve(rect->GetElement(i))
                                                                              : rect->GetElement(i));
      values.push_back(number ? number->NumberValue() : 0);
    }
  }
  // A builder that fitted Rect to its drawing (paths) changed the model's,
  // which the file then writes.
  const pdf::TPDFRectangle r = annotation.Rect();
  const double model[4] = {r.Left(), r.Bottom(), r.Right(), r.Top()};
  if (values.size() == 4 && annotation.AppearanceRebuilt()) {
    const double read[4] = {std::min(values[0], values[2]), std::min(values[1], values[3]),
                            std::max(values[0], values[2]), std::max(values[1], values[3])};
    for (int i = 0; i < 4; ++i)
      if (std::fabs(read[i] - model[i]) > 1e-3) {
        values.clear();
        break;
      }
  }
  if (values.size() != 4) values.assign(model, model + 4);
  // Reals are read in single precision: their shortest text is what the file wrote.
  std::string text;
  for (double v : values) {
    char buffer[32];
    const float f = float(v);
    auto [end, ec] = double(f) == v ? std::to_chars(buffer, buffer + sizeof buffer, f)
                                    : std::to_chars(buffer, buffer + sizeof buffer, v);
    text += (text.empty() ? "" : " ") + (ec == std::errc() ? std::string(buffer, end) : pdf::PDFFormatDouble(v));
  }
  return text;
}

int RunAppearances(const std::vector<std::string>& args) {
  static const char* usage = "appearances IN OUT [--all] [--fields] [--password P]";
  std::vector<std::string> positional;
  std::string password;
  bool all = false, fields = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--password" && i + 1 < args.size()) password = args[++i];
    else if (a == "--all") all = true;
    else if (a == "--fields") fields = true;
    else if (a.rfind("--", 0) == 0) return ProbeUsage(usage);
    else positional.push_back(a);
  }
  if (positional.size() != 2) return ProbeUsage(usage);
  return RunDocumentProbe([&] {
    pdf::PDFRegisterSignatureClasses();
    std::unique_ptr<pdf::TPDFDocument> document = LoadProbeDocument(positional[0], password);
    int32_t built = 0;
    using TState = pdf::TPDFAnnotationAppearanceState;
    auto* form = dynamic_cast<pdf::TPDFInteractiveForm*>(document->Catalog()->Form());
    if (fields && form) {
      // The widgets learn their pages.
      for (int32_t p = 0; p < document->PageCount(); ++p)
        if (pdf::TPDFPage* page = document->GetPageInfo(p).Page()) page->Annotations();
      for (pdf::TPDFInteractiveFormField* field : form->TerminalFields()) {
        const std::string type = field->FieldTypeName();
        pdf::TPDFCustomAnnotation* widget = field->Widget();
        if ((type != "Btn" && type != "Ch" && type != "Tx") || !widget) continue;
        const int32_t before = field->AppearanceCalculationCount();
        try {
          field->AppearanceChanged(true);
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "pdfprobe: field %s: %s\n", field->FullName().toUtf8().constData(), e.what());
          continue;
        }
        if (field->AppearanceCalculationCount() == before) continue;
        ++built;
        std::printf("%d Widget %s\n", widget->PageIndex() + 1, RectText(*widget).c_str());
      }
    }
    for (int32_t p = 0; p < document->PageCount(); ++p) {
      pdf::TPDFPage* page = document->GetPageInfo(p).Page();
      if (!page) continue;
      page->ForEachAnnotation([&](pdf::TPDFCustomAnnotation* annotation) {
        const bool before = annotation->AppearanceRebuilt();
        try {
          if (all) {
            if (!annotation->CreateAppearanceBuilder()) return;
            pdf::TPDFXForm* form = annotation->GetAppearanceForm(TState::asNormal);
            if (!form) form = annotation->CreateAppearanceForm(TState::asNormal);
            annotation->Rebuild(form);
          } else {
            annotation->EnsureAppearanceForm(TState::asNormal);
          }
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception& e) {
          std::fprintf(stderr, "pdfprobe: page %d %s: %s\n", p + 1, annotation->Subtype().c_str(), e.what());
          return;
        }
        // Drawn now (or drawn again with --all).
        if (annotation->AppearanceRebuilt() && (all || !before)) {
          ++built;
          std::printf("%d %s %s\n", p + 1, annotation->Subtype().c_str(), RectText(*annotation).c_str());
        }
      });
    }
    document->SaveToFile(QString::fromStdString(positional[1]));
    std::printf("built %d\n", built);
    return 0;
  });
}

const bool registered = RegisterProbeCommand("appearances", &RunAppearances);

}  // namespace

}  // namespace pdfprobe

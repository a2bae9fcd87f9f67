#pragma once
// A form of a repository without a file, drawn into by one command
// constructor: what the constructor and painter tests write on.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/interactive/pdf_command_constructor.h"

#include <memory>
#include <string>

namespace appearancetest {

struct TCanvas {
  pdf::TPDFDocumentRepository Repository{pdf::PDFMakeSharedBytes(std::vector<uint8_t>())};
  pdf::TPDFRef<pdf::TPDFXForm> Form;
  std::unique_ptr<pdf::TPDFXFormCommandConstructor> Constructor;

  // The form's box is 100 x 40; the classes are registered.
  TCanvas();
  // An object of its own in the repository (a dictionary with the subtype,
  // or a stream of three bytes).
  pdf::TPDFRef<pdf::TPDFBase> Object(const std::string& type, bool stream = false);
  // The bytes written so far, as text.
  std::string Written() const;
};

}  // namespace appearancetest

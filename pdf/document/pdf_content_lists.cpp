// The command lists of pages and forms, parsed once on first use.

#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_xobject.h"

namespace pdf {

TPDFPageData::~TPDFPageData() = default;

// The lock is held through the whole parse, so a second thread waits and then gets the finished
// list. The resources of the first call decide the result: a later call with other resources gets
// the same list.
TPDFCommandList* TPDFPageData::Commands(TPDFResources* resources) {
  std::lock_guard<std::mutex> lock(FCommandsLock);
  if (!FCommands) {
    TPDFRef<TPDFCommandList> commands = MakePDFRef<TPDFCommandList>();
    if (FContents) {
      // Read is given a view of these bytes, so they must stay in a named variable until it
      // returns.
      const std::vector<uint8_t> data = FContents->JoinedData();
      commands->Read(std::span<const uint8_t>(data), GetRepository(), resources);
    }
    FCommands = TPDFRef<TPDFReferencedObject>(commands.Get());
  }
  return static_cast<TPDFCommandList*>(FCommands.Get());
}

TPDFXForm::~TPDFXForm() = default;

TPDFCommandList* TPDFXForm::Commands(TPDFResources* drawingResources) {
  std::lock_guard<std::mutex> lock(FCommandsLock);
  if (!FCommands) {
    TPDFRef<TPDFCommandList> commands = MakePDFRef<TPDFCommandList>();
    const std::vector<uint8_t> data = Content();
    // The caller's resources count on the first call alone, when GetResources turns them into the
    // set Read is given.
    commands->Read(std::span<const uint8_t>(data), GetRepository(), GetResources(drawingResources));
    FCommands = TPDFRef<TPDFReferencedObject>(commands.Get());
  }
  return static_cast<TPDFCommandList*>(FCommands.Get());
}

}  // namespace pdf

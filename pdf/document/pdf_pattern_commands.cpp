// The cell of a tiling pattern as a command list, parsed once on first use.
// (Apart from the pattern's other code: the content-command declarations
// and the writer's are kept out of one another's translation units.)

#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_pattern_base.h"

namespace pdf {

TPDFCommandList* TPDFTilingPattern::Commands() const {
  std::lock_guard<std::mutex> lock(FCommandsLock);
  if (!FCommands) {
    TPDFRef<TPDFCommandList> commands = MakePDFRef<TPDFCommandList>();
    // Without a parser the list stays empty and the content as read stays
    // the cell.
    FCommandsAreCell = FCommandData.empty() || static_cast<bool>(PDFContentStreamParser());
    if (!FCommandData.empty())
      commands->Read(std::span<const uint8_t>(FCommandData), GetRepository(), FResources.Get());
    FCommands = TPDFRef<TPDFReferencedObject>(commands.Get());
  }
  return static_cast<TPDFCommandList*>(FCommands.Get());
}

void TPDFTilingPattern::SetCommands(TPDFCommandList* commands) {
  TPDFRef<TPDFCommandList> list(commands);
  if (!list) list = MakePDFRef<TPDFCommandList>();
  std::lock_guard<std::mutex> lock(FCommandsLock);
  FCommandData.clear();
  FCommands = TPDFRef<TPDFReferencedObject>(list.Get());
  FCommandsAreCell = true;
}

void TPDFTilingPattern::SetCommandData(std::vector<uint8_t> data) {
  std::lock_guard<std::mutex> lock(FCommandsLock);
  FCommandData = std::move(data);
  FCommands = nullptr;
  FCommandsAreCell = false;
}

std::vector<uint8_t> TPDFTilingPattern::CellData() const {
  std::lock_guard<std::mutex> lock(FCommandsLock);
  if (!FCommands || !FCommandsAreCell) return FCommandData;
  return static_cast<const TPDFCommandList*>(FCommands.Get())->ToByteArray(IPDFWriterContext(), FResources.Get());
}

}  // namespace pdf

#pragma once
// The content-stream parser: turns the bytes of a content stream into an
// ordered command list. It is the structure lexer with an operand stack,
// operator tokens, the keywords that open groups, marked content, text
// objects and inline images, and the reading of inline-image data.
//
// Parsing never fails towards its caller: what was read before a fault
// stays in the list, also inside the groups open at the fault. A block
// without its end operator ends with the stream. Nesting, the operand stack
// and inline-image headers are bounded by the limits record; a block opened
// beyond the nesting bound stays empty and its commands join the enclosing
// block.

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_parser.h"
#include "pdf/render/pdf_commands.h"

#include <span>
#include <string>

namespace pdf {

class TPDFDocumentRepository;

// One operator name as read; it never enters a command list.
class TPDFCommandName : public TPDFBase {
 public:
  explicit TPDFCommandName(std::string name) : FName(std::move(name)) {}
  TPDFBaseType GetObjectType() const override { return otCommandName; }
  const std::string& Name() const { return FName; }

 private:
  std::string FName;
};

class TPDFCommandStreamParser : public TPDFStructureParser {
 public:
  explicit TPDFCommandStreamParser(TPDFDocumentRepository* repository,
                                   const TPDFLimits& limits = TPDFLimits::Default());
  ~TPDFCommandStreamParser() override;

  // Parses the data into the list (appending); empty data makes no parser.
  static void Parse(std::span<const uint8_t> data, TPDFCommandList& commands, TPDFDocumentRepository* repository,
                    TPDFResources* resources, const TPDFLimits& limits = TPDFLimits::Default());
  // Reads the data from offset 0; every exception ends the stream quietly.
  void ParseCommands(TPDFSharedBytes data, TPDFCommandList& commands, TPDFResources* resources);
  // The command loop, also the body of each group.
  void ReadCommands(const std::string& endOperator, TPDFCommandList& commands);

  TPDFRef<TPDFBase> ParseCustomObject(bool isPanoseValue) override;
  TPDFRef<TPDFBase> ParseNumber() override;
  // In content an operator may follow a dictionary whose ">>" is missing
  // ("<< /MCID 0 BDC"): the dictionary ends at the first word.
  bool SkipStrayToken() override { return false; }
  bool CheckDataEnd() override;
  virtual TPDFRef<TPDFCustomCommand> CreateCommand(const std::string& name);

  TPDFCommandOperandStack& Operands() { return *FOperands; }
  // Bytes looked at while finding the ends of inline-image data (scans and
  // confirmations), over every stream this parser read.
  int64_t InlineDataWork() const { return FInlineDataWork; }

 private:
  TPDFRef<TPDFBase> ReadOperatorName();
  TPDFRef<TPDFBase> ReadKeyword();
  TPDFRef<TPDFBase> ReadGroup(TPDFRef<TPDFCommandGroup> group, const std::string& endOperator);
  TPDFRef<TPDFBase> ReadInlineImage();
  // The bytes of inline-image data: exactly `length` when it is known and
  // followed by "EI", else up to a confirmed "EI" (`endMarker`, the first
  // filter's end-of-data marker, just before it confirms it at once).
  std::vector<uint8_t> ReadInlineImageData(int64_t length, const std::string& endMarker);
  // 1 when one token after `at` (white space and comments skipped, all
  // within a small window) ends inline data: the end of the data or an
  // operator; 0 for an operand, a stray delimiter or a token too long.
  int ConfirmDataEnd(const uint8_t* bytes, int64_t size, int64_t at);
  int64_t ExpectedInlineImageLength(TPDFDictionary& expanded, bool& filtered);
  // The definition in the stream's resources of the colour space the image
  // names (an alias, an Indexed or ICC-based space ...), or nullptr.
  TPDFBase* InlineColorSpaceDefinition(const TPDFDictionary& expanded) const;
  std::string FirstFilterEndMarker(const TPDFDictionary& expanded) const;

  TPDFRef<TPDFCommandOperandStack> FOperands;
  TPDFResources* FResources = nullptr;
  TPDFDocumentRepository* FDocumentRepository;
  TPDFLimits FLimits;
  int32_t FGroupDepth = 0;
  // While an inline image's header or the end of its data is read, "B"
  // opens nothing.
  bool FKeywordsOff = false;
  // A fault inside a group: every enclosing group ends where it stands.
  bool FStopped = false;
  // Blocks opened beyond the nesting bound whose end operator is still to come.
  int32_t FUnnestedMarkedContent = 0;
  int32_t FUnnestedCompatibility = 0;
  int64_t FInlineDataWork = 0;
};

// Installs the parser as the model's content-stream parser (once).
void PDFRegisterContentStreamParser();

}  // namespace pdf

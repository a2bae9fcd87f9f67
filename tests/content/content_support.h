/*
 * Turns operator text into a command list and turns lists or single commands back into comparable
 * strings, so a test can state input and outcome as short literals. A list from Parse goes either
 * to Names for its structure, to Written for its serialized bytes, or to the recorder's Run, which
 * exports it and leaves a trace in public vectors. Those vectors are never cleared here, so a
 * second Run on the same recorder appends to the first.
 */
#pragma once
// Helpers of the content-stream tests: parsing text, naming the commands of
// a list, and an interpreter that records the operations it is asked for.

#include "pdf/core/pdf_writer.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_commands.h"
#include "pdf/render/pdf_content_parser.h"

#include <QBuffer>

#include <string>
#include <vector>

namespace contenttest {

inline pdf::TPDFRef<pdf::TPDFCommandList> Parse(const std::string& text, pdf::TPDFDocumentRepository* repository = nullptr,
                                                pdf::TPDFResources* resources = nullptr,
                                                const pdf::TPDFLimits& limits = pdf::TPDFLimits::Default()) {
  // The list is returned whatever the parser made of the text: input that stops early, such as "q
  // > Q", still yields the commands read before the stop.
  auto list = pdf::MakePDFRef<pdf::TPDFCommandList>();
  pdf::TPDFCommandStreamParser::Parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                                      *list, repository, resources, limits);
  return list;
}

// "cm w", groups as "BX{...}", "BMC/Tag{...}", "BDC/Tag{...}", inline images "BI".
inline std::string Names(const pdf::TPDFCommandList& list) {
  std::string out;
  for (const auto& command : list) {
    if (!out.empty()) out += ' ';
    // Marked content is tested before the plain group, so a block that is also a group keeps its
    // tag.
    if (auto* block = dynamic_cast<const pdf::TPDFMarkedContentCommand*>(command.Get()))
      out += (block->HasProperties() ? "BDC/" : "BMC/") + block->Tag() + "{" + Names(*block->GetCommandList()) + "}";
    else if (auto* group = dynamic_cast<const pdf::TPDFCommandGroup*>(command.Get()))
      out += "BX{" + Names(*group->GetCommandList()) + "}";
    else
      out += command->GetName();
  }
  return out;
}

inline std::string Written(const pdf::TPDFCustomCommand& command) {
  QByteArray bytes;
  {
    // The inner scope destroys the writer before the buffer it points to, and both before the
    // bytes are read.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pdf::TPDFWriter writer(&buffer, false);
    command.Write(writer, pdf::IPDFWriterContext(), nullptr);
  }
  return bytes.toStdString();
}

inline std::string Written(const pdf::TPDFCommandList& list) {
  const std::vector<uint8_t> bytes = list.ToByteArray(pdf::IPDFWriterContext());
  return std::string(bytes.begin(), bytes.end());
}

// Records the operations (and keeps the base's behaviour).
class TRecordingInterpreter : public pdf::TPDFCustomCommandInterpreter {
 public:
  using TPDFCustomCommandInterpreter::TPDFCustomCommandInterpreter;
  std::vector<std::string> Calls;
  // One entry for each "Fill" call, in the same order.
  std::vector<pdf::TPDFTransformationMatrix> FillMatrices;
  std::vector<pdf::TPDFTransformationMatrix> StrokeMatrices;
  // Strings and StringMatrices grow together, so one index serves both.
  std::vector<pdf::TPDFStringData> Strings;
  std::vector<pdf::TPDFTransformationMatrix> StringMatrices;
  // Set before running; it is consulted through GetGraphicsStateStackLimit.
  bool UseFormLock = false;

  void Run(const pdf::TPDFCommandList& list, pdf::TPDFExportParameters* parameters = nullptr) {
    pdf::TPDFExportParameters defaults;
    defaults.ScaleFactor = 1;
    defaults.Bounds = pdf::TRectF(0, 0, 612, 792);
    Export(&list, parameters ? parameters : &defaults);
  }
  std::string Joined() const {
    std::string out;
    for (const auto& c : Calls) out += (out.empty() ? "" : " ") + c;
    return out;
  }

  void ClosePath() override { Calls.push_back("ClosePath"); TPDFCustomCommandInterpreter::ClosePath(); }
  // The name is recorded before the base runs, so calls the base makes in turn follow it, as in
  // "EndPath IntersectClip".
  void EndPath() override { Calls.push_back("EndPath"); TPDFCustomCommandInterpreter::EndPath(); }
  void FillPaths(bool nonZero) override {
    // The base is not called; the matrix is captured now because later operators may change it.
    Calls.push_back(nonZero ? "Fill(nz)" : "Fill(eo)");
    FillMatrices.push_back(TransformMatrix());
  }
  void StrokePaths() override {
    Calls.push_back("Stroke");
    StrokeMatrices.push_back(TransformMatrix());
  }
  void SetWordSpacing(double v) override { Calls.push_back("Tw"); TPDFCustomCommandInterpreter::SetWordSpacing(v); }
  void SetCharacterSpacing(float v) override {
    Calls.push_back("Tc");
    TPDFCustomCommandInterpreter::SetCharacterSpacing(v);
  }
  void SetTextLeading(double v) override {
    // The cast drops any fraction: 14.7 is recorded as "TL(14)".
    Calls.push_back("TL(" + std::to_string(int(v)) + ")");
    TPDFCustomCommandInterpreter::SetTextLeading(v);
  }
  void StartTextLine() override { Calls.push_back("T*"); TPDFCustomCommandInterpreter::StartTextLine(); }
  void StartTextLineWithOffsets(pdf::TPointF p) override {
    Calls.push_back("Td");
    TPDFCustomCommandInterpreter::StartTextLineWithOffsets(p);
  }
  void ShowText(const std::vector<uint8_t>& t, const std::vector<double>& o) override {
    Calls.push_back("Show");
    TPDFCustomCommandInterpreter::ShowText(t, o);
  }
  void ExecuteUnknownCommand(const std::string& name) override { Calls.push_back("Unknown(" + name + ")"); }
  void IntersectClip() override { Calls.push_back("IntersectClip"); }
  void FlushSemitransparentText() override { Calls.push_back("Flush"); }
  void FinishTextClipping() override { Calls.push_back("FinishClip"); }
  void DoDrawForm(pdf::TPDFXForm* form) override {
    Calls.push_back("Form");
    TPDFCustomCommandInterpreter::DoDrawForm(form);
  }
  // Adds nothing to Calls. The matrix already includes an offset before the text but not the
  // string's own advance: at size 10, "[1000 (a)] TJ" stores x = -10, and the text matrix ends at
  // -5.
  void DrawString(const pdf::TPDFStringData& data) override {
    Strings.push_back(data);
    StringMatrices.push_back(TextState().TextMatrix);
  }

 protected:
  // With the lock, a form's surplus "Q" cannot pop states saved outside it.
  int32_t GetGraphicsStateStackLimit() const override { return UseFormLock ? GraphicsStateStackLock() : 0; }
};

}  // namespace contenttest

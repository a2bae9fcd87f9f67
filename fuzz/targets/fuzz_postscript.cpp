// The PostScript tokenizer and interpreter: the input is tokenized, run as a
// list and as a streaming run, and read as a calculator function and
// evaluated. Every run is bounded; bad programs end in an engine error.

#include "fonts/calculator.h"
#include "fonts/ps_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  pdf::TPDFLimits limits;
  limits.MaxPostScriptOperations = 200000;
  try {
    pdf::TPDFRef<pdf::TPDFPostScriptFileParser> parser(new pdf::TPDFPostScriptFileParser(bytes, 0, nullptr, limits));
    pdf::TPDFReferencedObjects objects = parser->ReadObjects();
    pdf::TPDFPostScriptInterpreter list(limits);
    list.Execute(objects);
  } catch (const pdf::EPDFException&) {
  }
  try {
    pdf::TPDFPostScriptInterpreter streaming(limits);
    pdf::TPDFRef<pdf::TPDFPostScriptDictionary> d(new pdf::TPDFPostScriptDictionary());
    streaming.DictionaryStack().Push(d.Get());
    streaming.Execute(bytes);
  } catch (const pdf::EPDFException&) {
  }
  if (auto program = pdf::TPDFCalculatorProgram::Parse(bytes)) {
    const double in[] = {0.25, 0.5, 0.75};
    double out[4];
    program->Evaluate(in, out);
  }
  return 0;
}

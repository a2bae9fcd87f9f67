// "pdfa IN OUT --note=NOTE": the check program's PDF/A-3b output of IN with
// the transfer note NOTE attached, unsigned. Exit 0: OUT written, first line
// "intent: <profile>" or "intent: none". Exit 1: the conversion's message
// on stderr and no OUT.

#include "app/pdfa.h"
#include "pdf/text/pdf_text_registration.h"
#include "tools/pdfprobe/probe_registry.h"

#include <QString>

#include <cstdio>

namespace pdfprobe {

namespace {

int RunPdfa(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string note;
  bool hasNote = false;
  for (const std::string& arg : args) {
    if (arg.rfind("--note=", 0) == 0) {
      note = arg.substr(7);
      hasNote = true;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return ProbeUsage("pdfa IN OUT --note=NOTE");
  pdf::PDFRegisterTextClasses();
  try {
    orvo::TPDFAResult result;
    orvo::TPDFSign sign;
    orvo::CreatePDFA(QString::fromStdString(positional[0]), QString::fromStdString(positional[1]),
                     hasNote ? QString::fromStdString(note) : QString(), sign, &result);
    std::printf("intent: %s\n", result.OutputIntent.isEmpty() ? "none" : result.OutputIntent.toUtf8().constData());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

const bool registered = RegisterProbeCommand("pdfa", &RunPdfa);

}  // namespace

}  // namespace pdfprobe

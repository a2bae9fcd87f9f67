// Entry point of the probe program: "pdfprobe COMMAND ARGS...".

#include "pdf/image/image_codecs.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/interactive/pdf_form_fields.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "pdf/interactive/pdf_annotation_appearance_builders.h"
#include "pdf/render/pdf_render_registration.h"
#include "tools/pdfprobe/probe_registry.h"

#include <clocale>
#include <cstdio>
#include <map>

namespace pdfprobe {

namespace {
std::map<std::string, TProbeCommand>& Commands() {
  static std::map<std::string, TProbeCommand> commands;
  return commands;
}
bool GWaitAfterLoad = false;
}  // namespace

void SetProbeWaitAfterLoad(bool value) { GWaitAfterLoad = value; }

void ProbeAfterLoad() {
  if (!GWaitAfterLoad) return;
  std::fputs("loaded\n", stdout);
  std::fflush(stdout);
  char line[64];
  if (!std::fgets(line, sizeof line, stdin)) return;
}

bool RegisterProbeCommand(const char* name, TProbeCommand command) {
  return Commands().emplace(name, command).second;
}

TProbeCommand FindProbeCommand(const std::string& name) {
  auto it = Commands().find(name);
  return it == Commands().end() ? nullptr : it->second;
}

std::vector<std::string> ProbeCommandNames() {
  std::vector<std::string> names;
  for (const auto& entry : Commands()) names.push_back(entry.first);
  return names;
}

bool TProbeArguments::HasFlag(const std::string& flag) const {
  for (const auto& f : Flags)
    if (f == flag) return true;
  return false;
}

TProbeArguments ParseProbeArguments(const std::vector<std::string>& args) {
  TProbeArguments result;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--password" && i + 1 < args.size()) {
      result.HasPassword = true;
      result.Password = args[++i];
    } else if (a.rfind("--password=", 0) == 0) {
      result.HasPassword = true;
      result.Password = a.substr(11);
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      result.Flags.push_back(a);
    } else {
      result.Positional.push_back(a);
    }
  }
  return result;
}

int ProbeUsage(const char* usage) {
  std::fprintf(stderr, "usage: pdfprobe %s\n", usage);
  return 2;
}

}  // namespace pdfprobe

int main(int argc, char** argv) {
  using namespace pdfprobe;
  if (argc < 2 || !FindProbeCommand(argv[1])) {
    std::fprintf(stderr, "usage: pdfprobe COMMAND FILE [--password P] [--wait-after-load] ...\ncommands:");
    for (const auto& name : ProbeCommandNames()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  // The environment's locale, as the programs apply it (Qt does at start-up):
  // every number the probe reads or writes must not depend on it.
  std::setlocale(LC_ALL, "");
  // No Qt application object for the engine's commands: pages are drawn into
  // QImage through the engine's own device (glyphs as FreeType outlines), which
  // needs no platform plugin, font database or session bus. Commands that
  // drive the check program's layer make their own QCoreApplication.
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  pdf::PDFRegisterSignatureClasses();
  pdf::PDFRegisterFormFieldClasses();
  pdf::PDFRegisterAnnotationAppearanceBuilders();
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--wait-after-load") SetProbeWaitAfterLoad(true);
    else args.emplace_back(argv[i]);
  }
  return FindProbeCommand(argv[1])(args);
}

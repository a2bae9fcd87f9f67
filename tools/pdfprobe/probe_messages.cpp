// "messages FILE": opens the file, resolves every object and decodes every
// stream, then prints what the reading repaired or left out, one line each.

#include "pdf/core/pdf_object_table.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>

namespace pdfprobe {

namespace {

int RunMessages(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("messages FILE [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    table->Walk();
    for (const QString& message : table->Messages()) std::printf("%s\n", message.toUtf8().constData());
    return 0;
  });
}

const bool registered = RegisterProbeCommand("messages", &RunMessages);

}  // namespace

}  // namespace pdfprobe

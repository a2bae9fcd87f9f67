// "scanprotocol FILE": the bytes of the scan protocol embedded in FILE on
// stdout. Exit 3 and no output when it has none; exit 1 with the message
// when it cannot be read, is empty or is above 16 MiB.

#include "app/scan_protocol_extract.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>

namespace pdfprobe {

namespace {

int RunScanProtocol(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("scanprotocol FILE");
  try {
    const std::optional<QByteArray> bytes = orvo::ReadEmbeddedScanProtocol(QString::fromStdString(a.Positional[0]));
    if (!bytes) return 3;
    std::fwrite(bytes->constData(), 1, size_t(bytes->size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

const bool registered = RegisterProbeCommand("scanprotocol", &RunScanProtocol);

}  // namespace

}  // namespace pdfprobe

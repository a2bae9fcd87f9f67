// Subcommands over the object table: xref, objects, walk, stream.

#include "pdf/core/pdf_document_reader.h"
#include "pdf/core/pdf_object_table.h"
#include "tools/pdfprobe/probe_format.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <cstdlib>

namespace pdfprobe {

namespace {

// "N/G: uncompressed; offset = O" or "N/G: compressed; stream = S, index = I",
// the line form of qpdf --show-xref.
int RunXref(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("xref FILE [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    for (int32_t number : table->InUseNumbers()) {
      const pdf::TPDFReference* entry = table->Entry(number);
      if (entry->ObjectType() == pdf::otStreamElement) {
        std::printf("%d/0: compressed; stream = %d, index = %d\n", number, entry->Number(),
                    static_cast<const pdf::TPDFStreamElement*>(entry)->Index());
      } else {
        // Offsets as the file states them, relative to its "%PDF-" header.
        std::printf("%d/%d: uncompressed; offset = %lld\n", number, entry->Generation(),
                    static_cast<long long>(entry->Offset() + table->Reader().DocumentRealStartPosition()));
      }
    }
    return 0;
  });
}

int RunObjects(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("objects FILE [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    std::string out;
    for (int32_t number : table->InUseNumbers()) {
      const pdf::TPDFReference* entry = table->Entry(number);
      const int32_t generation = entry->ObjectType() == pdf::otStreamElement ? 0 : entry->Generation();
      out += std::to_string(number) + " " + std::to_string(generation) + ": ";
      out += FormatObject(table->FindObject(number), *table);
      out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
  });
}

int RunWalk(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("walk FILE [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    const pdf::TPDFObjectTable::TWalkCounts counts = table->Walk();
    std::printf("objects %lld\nunreadable %lld\nstreams %lld\ndecoded-bytes %lld\nrecovered %d\n",
                static_cast<long long>(counts.Objects), static_cast<long long>(counts.Unreadable),
                static_cast<long long>(counts.Streams), static_cast<long long>(counts.DecodedBytes),
                table->Recovered() ? 1 : 0);
    return 0;
  });
}

int RunStream(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 2) return ProbeUsage("stream FILE N [--raw] [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    const int number = std::atoi(a.Positional[1].c_str());
    pdf::TPDFBase* object = table->FindObject(number);
    if (!object || object->ObjectType() != pdf::otStream) {
      std::fprintf(stderr, "object %d is not a stream\n", number);
      return 1;
    }
    auto* stream = static_cast<pdf::TPDFStream*>(object);
    const std::vector<uint8_t> data =
        a.HasFlag("--raw") ? stream->DecryptedData() : stream->UncompressData(true, table->Repository());
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), stdout);
    return 0;
  });
}

const bool registered = RegisterProbeCommand("xref", &RunXref) && RegisterProbeCommand("objects", &RunObjects) &&
                        RegisterProbeCommand("walk", &RunWalk) && RegisterProbeCommand("stream", &RunStream);

}  // namespace

}  // namespace pdfprobe

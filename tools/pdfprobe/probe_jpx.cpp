// Subcommand jpx: the channels a JPEG 2000 image XObject decodes to, as
// binary PGM images back to back on standard output, in colour order
// (palette and channel definitions applied), each at its own size and
// precision; signed samples shifted by 2^(p−1). "--single-thread" decodes on
// the calling thread only.

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_stream_filters.h"
#include "pdf/image/jpx_image.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pdfprobe {

namespace {

// Works on the stream's bytes rather than on a drawn image: the filters in front of the JPEG 2000
// one are run here, and what they leave goes straight to the decoder. A wrong object or a failed
// decode is reported on stderr with the object number and gives exit code 1.
int RunJPX(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 2) return ProbeUsage("jpx FILE OBJ [--single-thread] [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    const int number = std::atoi(a.Positional[1].c_str());
    pdf::TPDFBase* object = table->FindObject(number);
    if (!object || object->ObjectType() != pdf::otStream) {
      std::fprintf(stderr, "object %d is not a stream\n", number);
      return 1;
    }
    auto* stream = static_cast<pdf::TPDFStream*>(object);
    const pdf::TPDFLimits& limits = pdf::TPDFLimits::Default();
    pdf::TPDFStreamFilters filters = pdf::PDFCreateStreamFilters(stream->Dictionary(), table->Repository(), limits);
    // The count is tested first, so Items is never asked for index -1. The JPEG 2000 filter must
    // be the last in the chain, because the loop below runs the others and stops before it.
    if (filters.Count() == 0 || !dynamic_cast<pdf::TPDFJPXDecodeFilter*>(filters.Items(filters.Count() - 1))) {
      std::fprintf(stderr, "object %d is not a JPEG 2000 image\n", number);
      return 1;
    }
    std::vector<uint8_t> data = stream->DecryptedData();
    // With two filters only Items(0) runs; with one the loop does nothing and the decrypted bytes
    // are used as they are.
    for (int32_t i = 0; i + 1 < filters.Count(); ++i) data = filters.Items(i)->Decode(std::move(data));
    const pdf::TPDFDictionary* d = stream->Dictionary();
    const int64_t width = d->GetInteger("Width", 0), height = d->GetInteger("Height", 0);
    pdf::TJPXDecodeOptions options;
    options.FParallel = !a.HasFlag("--single-thread");
    std::vector<pdf::TJPXPlane> channels;
    // Caught here rather than left to RunProbe, whose message would not carry the object number.
    try {
      auto image = pdf::TJPXImage::DecodeImage(data, limits, width, height);
      channels = image->DecodeChannels(options);
    } catch (const pdf::EPDFException& e) {
      std::fprintf(stderr, "object %d: %s\n", number, e.what());
      return 1;
    }
    for (const pdf::TJPXPlane& p : channels) {
      // The PGM header needs the largest sample value: precision 8 gives 255, precision 12 gives
      // 4095.
      const int32_t top = (1 << p.FPrecision) - 1;
      const std::string header = "P5\n" + std::to_string(p.FWidth) + " " + std::to_string(p.FHeight) + "\n" +
                                 std::to_string(top) + "\n";
      std::fwrite(header.data(), 1, header.size(), stdout);
      std::vector<uint8_t> bytes;
      // PGM stores a sample in one byte while the largest value is below 256, otherwise in two
      // with the high byte first: 0x0ABC goes out as 0A, BC.
      if (p.FPrecision <= 8) {
        bytes.assign(p.FSamples.begin(), p.FSamples.end());
      } else {
        bytes.reserve(p.FSamples.size() * 2);
        for (uint16_t v : p.FSamples) bytes.push_back(uint8_t(v >> 8)), bytes.push_back(uint8_t(v));
      }
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    }
    return 0;
  });
}

const bool registered = RegisterProbeCommand("jpx", &RunJPX);

}  // namespace

}  // namespace pdfprobe

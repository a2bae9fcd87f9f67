// Subcommand jbig2: the page bitmap that a JBIG2 image XObject decodes to,
// as binary PBM on standard output (1 = black, before the filter's inversion
// and /Decode).

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_stream_filters.h"
#include "pdf/image/jbig2_image.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pdfprobe {

namespace {

// Decodes in two stages: the filters before the last run one by one, then the JBIG2 decoder is
// called directly instead of through its filter, which gives the bitmap itself. Messages go to
// stderr, keeping stdout for the image.
int RunJBIG2(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 2) return ProbeUsage("jbig2 FILE OBJ [--password P]");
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
    pdf::TPDFStreamFilters filters =
        pdf::PDFCreateStreamFilters(stream->Dictionary(), table->Repository(), limits);
    if (filters.Count() == 0) {
      std::fprintf(stderr, "object %d has no filter\n", number);
      return 1;
    }
    // Only the last filter is examined, so a JBIG2 filter elsewhere in the chain is reported as no
    // JBIG2 image.
    auto* jbig2 = dynamic_cast<pdf::TPDFJBIG2DecodeFilter*>(filters.Items(filters.Count() - 1));
    if (!jbig2) {
      std::fprintf(stderr, "object %d is not a JBIG2 image\n", number);
      return 1;
    }
    std::vector<uint8_t> data = stream->DecryptedData();
    // Stops one short of the end: with two filters only the first runs, and with one the data goes
    // on unchanged.
    for (int32_t i = 0; i + 1 < filters.Count(); ++i) data = filters.Items(i)->Decode(std::move(data));
    // Null when the image has no global segments. Otherwise it points to data reached through the
    // filter, so filters must outlive the decoding.
    const std::vector<uint8_t>* globals = jbig2->GlobalSegments() ? &jbig2->GlobalSegments()->Data() : nullptr;
    const pdf::TJBIG2ImageRef page = pdf::TJBIG2Image::DecodePage(data, globals, limits, jbig2->MaxOutputSize());
    if (!page) {
      std::fprintf(stderr, "object %d: the JBIG2 data cannot be decoded\n", number);
      return 1;
    }
    // Binary PBM packs eight pixels to a byte and pads each row to whole bytes, so a 10 by 3 page
    // takes 6 bytes. Data() is written unconverted and has to have that layout.
    std::string header = "P4\n" + std::to_string(page->Width()) + " " + std::to_string(page->Height()) + "\n";
    std::fwrite(header.data(), 1, header.size(), stdout);
    if (!page->Data().empty()) std::fwrite(page->Data().data(), 1, page->Data().size(), stdout);
    return 0;
  });
}

const bool registered = RegisterProbeCommand("jbig2", &RunJBIG2);

}  // namespace

}  // namespace pdfprobe

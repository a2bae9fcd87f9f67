// Subcommand image: an image XObject as the row pipeline hands it to the
// renderer, as one binary PAM on standard output (grey stays one channel,
// every other colour space comes out RGB, a soft mask, /Mask stream or
// colour key adds alpha). "--size WxH" resamples to that size; "--time"
// prints to stderr how long the rows took, from the image's data to its last
// row, without the start and the writing: elapsed and processor time
// ("decode N us processor M us").

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_xobject.h"
#include "tools/pdfprobe/probe_registry.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pdfprobe {

namespace {

// The processor time of the process so far.
std::chrono::nanoseconds ProcessorTime() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

int RunImage(const std::vector<std::string>& args) {
  std::vector<std::string> rest;
  std::string sizeText;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size())
      sizeText = args[++i];
    else if (args[i].rfind("--size=", 0) == 0)
      sizeText = args[i].substr(7);
    else
      rest.push_back(args[i]);
  }
  const TProbeArguments a = ParseProbeArguments(rest);
  const char* usage = "image FILE OBJ [--password P] [--size WxH] [--time]";
  if (a.Positional.size() != 2) return ProbeUsage(usage);
  int requestedWidth = 0, requestedHeight = 0;
  if (!sizeText.empty() &&
      (std::sscanf(sizeText.c_str(), "%dx%d", &requestedWidth, &requestedHeight) != 2 || requestedWidth <= 0 ||
       requestedHeight <= 0))
    return ProbeUsage(usage);
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    auto* repository = dynamic_cast<pdf::TPDFDocumentRepository*>(table.get());
    const int number = std::atoi(a.Positional[1].c_str());
    pdf::TPDFDocumentImage* image = repository ? repository->GetDocumentImage(number) : nullptr;
    if (!image) {
      std::fprintf(stderr, "object %d is not an image\n", number);
      return 1;
    }
    if (!image->IsValid()) {
      std::fprintf(stderr, "%s\n", image->Problem().toUtf8().constData());
      return 1;
    }
    using TClock = std::chrono::steady_clock;
    const TClock::time_point start = TClock::now();
    const std::chrono::nanoseconds processorStart = ProcessorTime();
    TClock::duration spent{};
    std::chrono::nanoseconds processor{};
    pdf::TSize size{image->Width(), image->Height()};
    if (requestedWidth > 0) size = {requestedWidth, requestedHeight};
    const pdf::TPDFImageParameters parameters = pdf::TPDFImageParameters::Create(size, false, true);
    pdf::TPDFImageData data;
    try {
      data = image->GetImageData(parameters, false);
    } catch (const pdf::EInvalidGraphic& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    if (!data.FData || data.FSize.Width <= 0 || data.FSize.Height <= 0) {
      std::fprintf(stderr, "%s\n", pdf::EInvalidGraphic().what());
      return 1;
    }
    const bool alpha = data.FPixelFormat == pdf::TPDFPixelFormat::pfArgb32bpp;
    const bool gray = data.FPixelFormat == pdf::TPDFPixelFormat::pfGray8bit;
    const int depth = alpha ? 4 : gray ? 1 : 3;
    const std::string header = "P7\nWIDTH " + std::to_string(data.FSize.Width) + "\nHEIGHT " +
                               std::to_string(data.FSize.Height) + "\nDEPTH " + std::to_string(depth) +
                               "\nMAXVAL 255\nTUPLTYPE " + (alpha ? "RGB_ALPHA" : gray ? "GRAYSCALE" : "RGB") +
                               "\nENDHDR\n";
    // Bands of rows, as the renderer fills its raster.
    constexpr int32_t kBandRows = 64;
    const size_t stride = size_t(data.FStride);
    std::vector<uint8_t> band(stride * size_t(std::min(kBandRows, data.FSize.Height)));
    const size_t bytes = size_t(data.FSize.Width) * size_t(depth);
    spent += TClock::now() - start;
    processor += ProcessorTime() - processorStart;
    std::fwrite(header.data(), 1, header.size(), stdout);
    for (int32_t y = 0; y < data.FSize.Height; y += kBandRows) {
      const int32_t rows = std::min(kBandRows, data.FSize.Height - y);
      const TClock::time_point bandStart = TClock::now();
      const std::chrono::nanoseconds bandProcessor = ProcessorTime();
      data.FData->FillBuffer(band, rows);
      spent += TClock::now() - bandStart;
      processor += ProcessorTime() - bandProcessor;
      for (int32_t r = 0; r < rows; ++r) {
        uint8_t* row = band.data() + size_t(r) * stride;
        if (alpha)  // the producers write blue, green, red, alpha
          for (size_t x = 0; x + 3 < bytes; x += 4) std::swap(row[x], row[x + 2]);
        std::fwrite(row, 1, bytes, stdout);
      }
    }
    if (a.HasFlag("--time")) {
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(spent).count();
      const auto processorUs = std::chrono::duration_cast<std::chrono::microseconds>(processor).count();
      std::fprintf(stderr, "decode %s us processor %s us\n", std::to_string(us).c_str(),
                   std::to_string(processorUs).c_str());
    }
    return 0;
  });
}

const bool registered = RegisterProbeCommand("image", &RunImage);

}  // namespace

}  // namespace pdfprobe

// "render": pages as 8-bit RGB PNG files, sized as pdftoppm -cropbox sizes them.

#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_number_text.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/render/pdf_document_export.h"
#include "pdf/render/pdf_png_writer.h"
#include "tools/pdfprobe/probe_registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <future>
#include <cstdlib>
#include <memory>
#include <string>

namespace pdfprobe {

namespace {

bool ParseInt(const std::string& text, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return end && *end == 0;
}

// Writes the page's PNG as other converters write theirs, without asking for
// a disk sync (the engine's exports sync; a sync costs more than drawing most
// pages, and a probe's pictures are read at once): through a temporary file
// beside the target that replaces it when complete, so a failed write leaves
// no file (and an older one as it was).
bool WritePNG(const pdf::TPDFRenderImage& image, const std::string& name) {
  std::string bytes;
  if (image.IsNull() || !pdf::PDFEncodeRGBPNG(bytes, image.Width(), image.Height(),
                                              [&image](int32_t y, uint8_t* rgb) { image.ReadRGBRow(y, rgb); }))
    return false;
  static std::atomic<int> serial{0};
  const std::string temporary =
      name + ".part-" + std::to_string(long(::getpid())) + "-" + std::to_string(serial.fetch_add(1));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const bool closed = ::close(fd) == 0;
  if (done != bytes.size() || !closed || ::rename(temporary.c_str(), name.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Replaces the first "%d" (or "%0Nd") of the pattern by the number (also for one page).
std::string OutputName(const std::string& pattern, long number) {
  const size_t at = pattern.find('%');
  if (at == std::string::npos) return pattern;
  size_t d = at + 1;
  while (d < pattern.size() && pattern[d] >= '0' && pattern[d] <= '9') ++d;
  if (d >= pattern.size() || pattern[d] != 'd') return pattern;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, ("%" + pattern.substr(at + 1, d - at - 1) + "ld").c_str(), number);
  return pattern.substr(0, at) + buffer + pattern.substr(d + 1);
}

int RunRender(const std::vector<std::string>& args) {
  static const char* usage = "render FILE PAGES [--dpi N] [--password P] -o OUT.png";
  std::vector<std::string> positional;
  std::string output, password;
  double dpi = 72;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "-o" || a == "--output") && i + 1 < args.size()) {
      output = args[++i];
    } else if (a == "--dpi" && i + 1 < args.size()) {
      if (!pdf::PDFParseDouble(args[++i], dpi)) dpi = 0;
    } else if (a == "--password" && i + 1 < args.size()) {
      password = args[++i];
    } else if (a.rfind("--", 0) == 0) {
      return ProbeUsage(usage);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2 || output.empty() || !(dpi > 0) || dpi > 10000) return ProbeUsage(usage);
  long first = 0, last = 0;
  const std::string& range = positional[1];
  const size_t dash = range.find('-');
  if (dash == std::string::npos) {
    if (!ParseInt(range, first)) return ProbeUsage(usage);
    last = first;
  } else if (!ParseInt(range.substr(0, dash), first) || !ParseInt(range.substr(dash + 1), last)) {
    return ProbeUsage(usage);
  }
  const bool several = first != last;
  if (several && OutputName(output, 1) == output) {
    std::fprintf(stderr, "pdfprobe: a page range needs \"%%d\" in the output name\n");
    return 2;
  }
  return RunProbe([&] {
    auto table = OpenProbeFile(positional[0], password);
    auto* repository = dynamic_cast<pdf::TPDFDocumentRepository*>(table.get());
    if (!repository) throw std::runtime_error("no document repository");
    pdf::TPDFRef<pdf::TPDFPageList> pages = repository->ReadPageList();
    if (!pages || first < 1 || last < first || last > pages->Count()) {
      std::fprintf(stderr, "pdfprobe: no page %ld (the document has %d)\n", pages && first >= 1 ? last : first,
                   pages ? pages->Count() : 0);
      return 1;
    }
    // Each page's PNG is written on a worker while the next page renders;
    // the last page's (the only one's) at once, on this thread.
    std::future<bool> writing;
    std::string writingName;
    auto finishWriting = [&] {
      if (!writing.valid()) return true;
      if (writing.get()) return true;
      std::fprintf(stderr, "pdfprobe: cannot write %s\n", writingName.c_str());
      return false;
    };
    for (long number = first; number <= last; ++number) {
      pdf::TPDFPage* page = pages->GetPage(int32_t(number - 1));
      const pdf::TPDFPointD size = page->Size();
      const double scale = dpi / 72.0;
      const pdf::TSize pixels{int32_t(std::ceil(size.X * scale - 1e-6)), int32_t(std::ceil(size.Y * scale - 1e-6))};
      pdf::TPDFRenderImage image;
      if (!pdf::PDFRenderPage(page, nullptr, float(scale), pdf::TPDFRotationAngle::ra0, pixels, image)) {
        finishWriting();
        std::fprintf(stderr, "pdfprobe: page %ld cannot be rendered (%d x %d pixels)\n", number, pixels.Width,
                     pixels.Height);
        return 1;
      }
      page->PackData();
      if (!finishWriting()) return 1;
      writingName = OutputName(output, number);
      if (number == last) {
        if (WritePNG(image, writingName)) break;
        std::fprintf(stderr, "pdfprobe: cannot write %s\n", writingName.c_str());
        return 1;
      }
      writing = std::async(std::launch::async,
                           [picture = std::move(image), name = writingName] { return WritePNG(picture, name); });
    }
    return finishWriting() ? 0 : 1;
  });
}

const bool registered = RegisterProbeCommand("render", &RunRender);

}  // namespace

}  // namespace pdfprobe

// Subcommands over the page tree: pages, resources, content, images.

#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_number_text.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_xobject.h"
#include "tools/pdfprobe/probe_format.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace pdfprobe {

// probe_recognized_images.cpp: the recognised images of one page.
int RunRecognizedImages(const std::vector<std::string>& args);

namespace {

// Ownership stays with the caller's table, so the reference is good only while that table lives.
// It throws when the table is of another class, and is therefore called inside a RunProbe body.
pdf::TPDFDocumentRepository& RepositoryOf(std::unique_ptr<pdf::TPDFObjectTable>& table) {
  auto* repository = dynamic_cast<pdf::TPDFDocumentRepository*>(table.get());
  if (!repository) throw std::runtime_error("no document repository");
  return *repository;
}

// A tiny negative value such as -0.001 would round to "-0.00"; the sign is dropped so that zero
// has one spelling.
std::string Fixed2(double value) {
  std::string s = pdf::PDFFormatFixed(value, 2);
  return s == "-0.00" ? "0.00" : s;
}

// "1", "2.5": no trailing zeros.
std::string Plain(double value) {
  // 2.5 starts as "2.500000" and loses its five end zeros. 1 starts as "1.000000", becomes "1."
  // and then loses the point. The point also stops the loop, so 10 keeps its own zero.
  std::string s = pdf::PDFFormatFixed(value, 6);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The order is left, bottom, right, top, as in a PDF rectangle array.
std::string Box(const pdf::TRectF& r) {
  return Fixed2(r.Left) + " " + Fixed2(r.Bottom) + " " + Fixed2(r.Right) + " " + Fixed2(r.Top);
}

// A box equal to a default-constructed rectangle counts as not given; RunPages then shows the
// page's bounds in its place.
bool IsNullBox(const pdf::TRectF& r) { return r == pdf::TRectF(); }

// "pages N", then per page its boxes, rotation, user unit and size.
int RunPages(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("pages FILE [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    auto pages = RepositoryOf(table).ReadPageList();
    std::printf("pages %d\n", pages->Count());
    for (int32_t i = 0; i < pages->Count(); ++i) {
      pdf::TPDFPage* page = pages->GetPage(i);
      pdf::TRectF media = page->GetMediaBox();
      if (IsNullBox(media)) media = page->Bounds();
      pdf::TRectF crop = page->GetCropBox();
      if (IsNullBox(crop)) crop = page->Bounds();
      const pdf::TPDFPointD size = page->Size();
      // The numbers go in as ready strings because main sets the environment's locale, and %f
      // would then write a decimal comma in some of them. Pages are indexed from 0 but printed
      // from 1.
      std::printf("%d media %s crop %s rotate %d userunit %s size %s %s\n", i + 1, Box(media).c_str(),
                  Box(crop).c_str(), page->NormalizedRotation(), Plain(page->UserUnit()).c_str(),
                  Fixed2(size.X).c_str(), Fixed2(size.Y).c_str());
    }
    return 0;
  });
}

// Per page and non-empty category "P CATEGORY NAME...".
int RunResources(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("resources FILE [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    auto pages = RepositoryOf(table).ReadPageList();
    for (int32_t i = 0; i < pages->Count(); ++i) {
      pdf::TPDFResources* resources = pages->GetPage(i)->GetResources();
      // A page without resources prints no line at all, just as an empty category does below.
      if (!resources) continue;
      for (int c = 0; c < pdf::PDFResourceCategoryCount; ++c) {
        const auto category = static_cast<pdf::TPDFResourceCategory>(c);
        const pdf::TPDFResourceList& list = resources->GetList(category);
        if (list.Count() == 0) continue;
        std::string line = std::to_string(i + 1) + " " + pdf::PDFResourceCategoryName(category);
        for (const auto& item : list.ItemList()) {
          // The name is wrapped in an object so that FormatObject writes it the same way as names
          // in the other subcommands.
          pdf::TPDFRef<pdf::TPDFName> name(new pdf::TPDFName(item.Name));
          line += " " + FormatObject(name.Get(), *table);
        }
        std::printf("%s\n", line.c_str());
      }
    }
    return 0;
  });
}

// The joined content of one page (from 1), as bytes.
int RunContent(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 2) return ProbeUsage("content FILE P [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    auto pages = RepositoryOf(table).ReadPageList();
    const int index = std::atoi(a.Positional[1].c_str());
    // atoi gives 0 for text that is no number, so such an argument ends here too, with "page 0" in
    // the message.
    if (index < 1 || index > pages->Count()) {
      std::fprintf(stderr, "The page %d does not exist.\n", index);
      return 1;
    }
    const std::vector<uint8_t> data = pages->GetPage(index - 1)->JoinedContent();
    // Written by length and not as a string, since content may hold zero bytes.
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), stdout);
    return 0;
  });
}

// Every image stream: "N TYPE W H COMP BPC" (TYPE image, stencil or smask),
// or "N invalid" for an image that is refused.
int RunImages(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  // The unparsed arguments are passed on, because the other function parses them again and needs
  // the password as well. It also has its own RunProbe, so the call stays outside the one below.
  if (a.Positional.size() == 2) return RunRecognizedImages(args);
  if (a.Positional.size() != 1) return ProbeUsage("images FILE [PAGE] [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    pdf::TPDFDocumentRepository& repository = RepositoryOf(table);
    // Two passes are needed, since whether an image is a soft mask is known only from the image
    // that uses it. If object 5 is the mask of image 9, it is met first and could not yet be
    // labelled; after the first pass softMasks holds 5 and its line says "smask".
    std::vector<std::pair<int32_t, pdf::TPDFDocumentImage*>> images;
    std::set<int32_t> softMasks;
    for (int32_t number : table->InUseNumbers()) {
      pdf::TPDFStream* stream = nullptr;
      // Numbers that are no stream, or a stream without a dictionary, are passed over silently; so
      // are streams whose Subtype is not Image.
      if (!repository.TryGetStream(number, stream) || !stream || !stream->Dictionary()) continue;
      std::string subtype;
      if (!stream->Dictionary()->TryGetString("Subtype", subtype) || subtype != "Image") continue;
      pdf::TPDFDocumentImage* image = repository.GetDocumentImage(number);
      if (!image) continue;
      images.emplace_back(number, image);
      if (image->SoftMask()) softMasks.insert(image->SoftMask()->Number());
    }
    for (const auto& [number, image] : images) {
      // A refused image still gets its line, but is not asked for its size or components.
      if (!image->IsValid()) {
        std::printf("%d invalid\n", number);
        continue;
      }
      // Use as a soft mask is tested first, so it wins over the image's own stencil flag.
      const char* type = softMasks.count(number) ? "smask" : image->ImageMask() ? "stencil" : "image";
      std::printf("%d %s %d %d %d %d\n", number, type, image->Width(), image->Height(), image->Components(),
                  image->BitsPerComponent());
    }
    return 0;
  });
}

// Registering returns false and keeps the earlier entry if a name is already taken, so each name
// here must be unique among all subcommands.
const bool registeredPages = RegisterProbeCommand("pages", &RunPages);
const bool registeredResources = RegisterProbeCommand("resources", &RunResources);
const bool registeredContent = RegisterProbeCommand("content", &RunContent);
const bool registeredImages = RegisterProbeCommand("images", &RunImages);

}  // namespace

}  // namespace pdfprobe

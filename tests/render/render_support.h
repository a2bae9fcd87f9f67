/*
 * Builds small PDFs as strings, renders a page of them and hands back plain RGB pixels that a test
 * can probe. OnePage makes the bytes, Render opens them, draws one page and passes the engine's
 * image through ToRaster, which copies it into a TRaster. Failure travels as an empty TRaster with
 * Ok false, so a test checks Ok before it reads pixels. None of the other helpers calls
 * RegisterEngine; that is left to the test.
 */
#pragma once
// Helpers of the renderer's tests: registration, one-page PDFs in memory,
// rendering a page and reading its pixels.

#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_document_export.h"
#include "pdf/render/pdf_render_registration.h"
#include "tests/pages/page_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace rendertest {

inline void RegisterEngine() {
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
}

// A one-page PDF with the content and page entries (resources, rotation ...).
inline std::string OnePage(const std::string& content, const std::string& pageEntries = "/MediaBox [0 0 100 100]",
                           const std::map<int, std::string>& extra = {}) {
  std::map<int, std::string> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R " + pageEntries + " /Contents 4 0 R >>"},
      {4, pagetest::Stream("", content)},
  };
  // Entries of `extra` go in last, so one numbered 1 to 4 replaces the built-in object; replacing
  // 3 also drops pageEntries.
  for (const auto& [n, body] : extra) objects[n] = body;
  return pagetest::MakePdf(objects);
}

// A picture and its pixels.
struct TRaster {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> RGB;
  bool Ok = false;
  std::array<uint8_t, 3> At(int32_t x, int32_t y) const {
    // Rows are packed without padding, three bytes a pixel: at width 100, pixel (3, 2) starts at
    // (2 * 100 + 3) * 3 = 609. Nothing checks the range, so x and y must lie inside the picture.
    const size_t i = (size_t(y) * size_t(Width) + size_t(x)) * 3;
    return {RGB[i], RGB[i + 1], RGB[i + 2]};
  }
  // Darkest channel of a pixel.
  uint8_t Dark(int32_t x, int32_t y) const {
    const auto p = At(x, y);
    return std::min({p[0], p[1], p[2]});
  }
  // The comparison is strict, and an empty raster gives 0, the same as a blank page.
  int32_t CountBelow(uint8_t level) const {
    int32_t n = 0;
    for (int32_t y = 0; y < Height; ++y)
      for (int32_t x = 0; x < Width; ++x) n += Dark(x, y) < level;
    return n;
  }
};

inline TRaster ToRaster(const pdf::TPDFRenderImage& image) {
  TRaster r;
  if (image.IsNull()) return r;
  r.Width = image.Width();
  r.Height = image.Height();
  r.RGB.resize(size_t(r.Width) * size_t(r.Height) * 3);
  for (int32_t y = 0; y < r.Height; ++y) image.ReadRGBRow(y, r.RGB.data() + size_t(y) * size_t(r.Width) * 3);
  r.Ok = true;
  return r;
}

// Page 1 of the bytes at `dpi`, sized as pdftoppm sizes it.
inline TRaster Render(const std::string& pdfBytes, double dpi = 72, int32_t pageIndex = 0) {
  auto repository = pagetest::Open(pdfBytes);
  auto pages = repository->ReadPageList();
  if (!pages || pageIndex >= pages->Count()) return {};
  pdf::TPDFPage* page = pages->GetPage(pageIndex);
  const pdf::TPDFPointD size = page->Size();
  const double s = dpi / 72.0;
  pdf::TPDFRenderImage image;
  // Partial pixels round up, so 595.28 points at 72 dpi give 596 pixels. Taking off 1e-6 first
  // keeps floating-point noise, such as 100.0000001, from adding a pixel.
  if (!pdf::PDFRenderPage(page, nullptr, float(s), pdf::TPDFRotationAngle::ra0,
                          {int32_t(std::ceil(size.X * s - 1e-6)), int32_t(std::ceil(size.Y * s - 1e-6))}, image))
    return {};
  return ToRaster(image);
}

inline std::unique_ptr<pdf::TPDFDocument> LoadDocument(const std::string& bytes) {
  auto document = pdf::TPDFDocument::Create();
  document->LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return document;
}

}  // namespace rendertest

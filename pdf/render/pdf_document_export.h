#pragma once
// Pages of a loaded document as pictures: one page at a zoom factor or at
// a fixed pixel width, every page as PNG files in a folder, or every page
// as one multi-page TIFF.

#include "pdf/document/pdf_content_command.h"
#include "pdf/render/pdf_render_device.h"

#include <QString>

#include <functional>
#include <vector>

namespace pdf {

class TPDFDocument;
class TPDFPage;

class TPDFDocumentExport {
 public:
  using TTaskCancelCallback = std::function<bool()>;
  // Told the percentage done (0 to 100) after every stage and task change.
  using TProgressHandler = std::function<void(int32_t percent)>;

  TPDFDocumentExport(TPDFDocument* document, double zoomFactor, TPDFRotationAngle rotationAngle,
                     TProgressHandler handler = {}, TTaskCancelCallback cancelCallback = {});
  // A fixed pixel width (zoom factor 1).
  static TPDFDocumentExport CreateEx(TPDFDocument* document, int32_t width, TPDFRotationAngle rotationAngle,
                                     TProgressHandler handler = {}, TTaskCancelCallback cancelCallback = {});

  // --- One step each ---
  static bool ExportToBitmapBySize(TPDFDocument* document, int32_t pageIndex, int32_t width,
                                   TPDFRotationAngle rotationAngle, TPDFRenderImage& image,
                                   TTaskCancelCallback cancelCallback = {});
  static bool ExportToBitmapByZoomFactor(TPDFDocument* document, int32_t pageIndex, double zoomFactor,
                                         TPDFRotationAngle rotationAngle, TPDFRenderImage& image,
                                         TTaskCancelCallback cancelCallback = {});
  // Every page as <folder>/<prefix><index from 0>.png; the folder is made
  // when missing (one level). The result is that of the last page.
  static bool ExportToBitmaps(TPDFDocument* document, const QString& folder, const QString& filePrefix,
                              double zoomFactor, TPDFRotationAngle rotationAngle, TProgressHandler handler = {});
  // Every page as one directory of a multi-page TIFF (LZW, 96 dpi), into
  // bytes or a file; false when a page could not be rendered or the TIFF not
  // written (a file is then not left behind).
  static bool ExportToTIFF(TPDFDocument* document, double zoomFactor, std::vector<uint8_t>& tiff,
                           TPDFRotationAngle rotationAngle, TProgressHandler handler = {});
  static bool ExportToTIFF(TPDFDocument* document, const QString& fileName, double zoomFactor,
                           TPDFRotationAngle rotationAngle, TProgressHandler handler = {});

  // --- The steps ---
  // The scale (device pixels per point) and pixel rectangle of a page.
  float ScaleFactor(TPDFPage* page) const;
  TRect PixelRect(TPDFPage* page) const;
  // Renders one page into `image`; false when cancelled, refused (empty or
  // too large) or not rendered.
  bool ExportPage(int32_t pageIndex, TPDFRenderImage& image);
  bool ExportToBitmaps(const QString& folder, const QString& filePrefix);
  bool ExportToTIFF(std::vector<uint8_t>& tiff);

  TPDFDocument* Document() const { return FDocument; }

 private:
  void Progress(int32_t done, int32_t total) const;

  TTaskCancelCallback FCancelCallback;
  TPDFDocument* FDocument;
  int32_t FFixedWidth = 0;
  TProgressHandler FHandler;
  TPDFRotationAngle FRotationAngle;
  double FZoomFactor;
};

bool PDFExportPageToBitmapBySize(TPDFDocument* document, int32_t pageIndex, int32_t width,
                                 TPDFRotationAngle rotationAngle, TPDFRenderImage& image,
                                 TPDFDocumentExport::TTaskCancelCallback cancelCallback = {});
bool PDFExportPageToBitmapByZoomFactor(TPDFDocument* document, int32_t pageIndex, double zoomFactor,
                                       TPDFRotationAngle rotationAngle, TPDFRenderImage& image,
                                       TPDFDocumentExport::TTaskCancelCallback cancelCallback = {});

// Renders one page at `scale` device pixels per point into a new picture of
// `size` pixels: white, the content, the annotations (when `annotations`).
// False when cancelled, refused (a side below 1, more pixels than the limits
// allow) or not rendered.
bool PDFRenderPage(TPDFPage* page, TPDFReferencedObject* documentState, float scale, TPDFRotationAngle angle,
                   TSize size, TPDFRenderImage& image, const std::function<bool()>& cancelCallback = {},
                   bool annotations = true);

// Installs the page's bitmap exporter (called by the renderer's registration).
void PDFRegisterPageExport();

}  // namespace pdf

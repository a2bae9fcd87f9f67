/*
 * Renders pages to pictures and stores them as PNG files or as one multi-page TIFF. The static
 * operations build a temporary export object, whose ExportPage derives scale and pixel size from
 * the page, checks both and asks the page for the bitmap. PDFRegisterPageExport installs on the
 * page class the function that passes such a request to PDFRenderPage, where a graphics device
 * does the drawing. Pictures are drawn into a local image and moved to the caller's on success, so
 * a failure leaves the caller's image as it was. The TIFF is completed in memory before a file is
 * opened for it.
 */
#include "pdf/render/pdf_document_export.h"

#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_page.h"
#include "pdf/render/pdf_drawable_annotation.h"
#include "pdf/render/pdf_rendering_interpreter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace pdf {

namespace {

// Render parameters for a document state (one that answers its rotation), or without one.
std::unique_ptr<TPDFRenderParameters> CreateParameters(TPDFReferencedObject* state) {
  // A null state also fails this cast and gets the parameters without a state.
  if (dynamic_cast<IPDFRotatedDocumentState*>(state)) return std::make_unique<TPDFRenderParameters>(state);
  return std::make_unique<TPDFRenderParameters>();
}

bool SizeAllowed(TSize size) {
  // The sides are tested one by one first, because two negative sides would give a positive
  // product. The product is taken in 64 bits: 50000 by 50000 is 2500000000 pixels, more than an
  // int32_t holds.
  if (size.Width < 1 || size.Height < 1) return false;
  return int64_t(size.Width) * size.Height <= TPDFLimits::Default().MaxRenderPixels;
}

}  // namespace

bool PDFRenderPage(TPDFPage* page, TPDFReferencedObject* documentState, float scale, TPDFRotationAngle angle,
                   TSize size, TPDFRenderImage& image, const std::function<bool()>& cancelCallback,
                   bool annotations) {
  // Written as a negated comparison so that a NaN scale is refused along with zero and negative
  // ones.
  if (!page || !(scale > 0) || !SizeAllowed(size)) return false;
  if (cancelCallback && cancelCallback()) return false;
  TPDFRenderImage result(size.Width, size.Height);
  if (result.IsNull()) return false;
  auto parameters = CreateParameters(documentState);
  parameters->Angle = angle;
  parameters->ScaleFactor = scale;
  parameters->Rect = {0, 0, size.Width, size.Height};
  parameters->Canvas = result.Canvas();
  parameters->CancelCallback = cancelCallback;
  if (annotations) {
    parameters->HasAnnotations = true;
    PDFCollectDrawableAnnotations(page, parameters->Annotations);
  }
  {
    // The block ends the device's life before the picture is moved away, since the device draws on
    // a canvas that belongs to it.
    TPDFGraphicsDevice device;
    device.Export(page, parameters.get());
  }
  // A page drawn (in part) from a mapping that could not be read whole is
  // not the file's page: the drawing fails with the file's damage, whatever
  // the drawing made of the zeros it read.
  if (TPDFDocumentRepository* repository = page->GetRepository())
    if (const TPDFSharedBytes& file = repository->File()) file->CheckWhole();
  // A drawing cancelled midway may be incomplete, so the flag is asked again and the picture is
  // dropped instead of handed over.
  if (cancelCallback && cancelCallback()) return false;
  image = std::move(result);
  return true;
}

// --- The export object -------------------------------------------------------------

TPDFDocumentExport::TPDFDocumentExport(TPDFDocument* document, double zoomFactor, TPDFRotationAngle rotationAngle,
                                       TProgressHandler handler, TTaskCancelCallback cancelCallback)
    : FCancelCallback(std::move(cancelCallback)),
      FDocument(document),
      FHandler(std::move(handler)),
      FRotationAngle(rotationAngle),
      FZoomFactor(zoomFactor) {}

TPDFDocumentExport TPDFDocumentExport::CreateEx(TPDFDocument* document, int32_t width, TPDFRotationAngle rotationAngle,
                                                TProgressHandler handler, TTaskCancelCallback cancelCallback) {
  TPDFDocumentExport result(document, 1, rotationAngle, std::move(handler), std::move(cancelCallback));
  // A width above zero switches ScaleFactor and PixelRect to the fixed-width mode, in which the
  // zoom factor is not used.
  result.FFixedWidth = width;
  return result;
}

// Gives pixels per point. With a fixed width of 1224, a page 612 points wide gets 1224 / 612 = 2.
// Otherwise zoom 1.5 and user unit 1 give 1.5 * 96 / 72, also 2. A missing page, or one without
// width in the fixed mode, gives 0, which ExportPage refuses.
float TPDFDocumentExport::ScaleFactor(TPDFPage* page) const {
  if (!page) return 0;
  const TPDFPointD size = page->Size();
  if (FFixedWidth > 0) return size.X > 0 ? float(FFixedWidth / size.X) : 0.0f;
  return float(page->UserUnit() * FZoomFactor * 96.0 / 72.0);
}

TRect TPDFDocumentExport::PixelRect(TPDFPage* page) const {
  if (!page) return {};
  const TPDFPointD size = page->Size();
  const float scale = ScaleFactor(page);
  double w, h;
  // The fixed width is kept exactly and the height rounded to the nearest pixel: 800 wide for a
  // 612 by 792 page gives 1035.29, so 1035. The zoom branch cuts fractions off instead: 595.28 by
  // 841.89 points at zoom 1 come to 793.7 by 1122.5 and end as 793 by 1122.
  if (FFixedWidth > 0) {
    w = FFixedWidth;
    h = size.X > 0 ? std::nearbyint(FFixedWidth * size.Y / size.X) : 0;
  } else {
    w = std::trunc(size.X * double(scale));
    h = std::trunc(size.Y * double(scale));
  }
  // Clamped while still a double, because converting a value beyond the int32_t range is
  // undefined.
  w = std::clamp(w, 0.0, 2147483647.0);
  h = std::clamp(h, 0.0, 2147483647.0);
  // A quarter turn swaps the finished sides. A fixed width therefore measures the unturned page:
  // 800 by 1035 becomes a picture 1035 wide and 800 high.
  if (FRotationAngle == TPDFRotationAngle::raPlus90 || FRotationAngle == TPDFRotationAngle::raMinus90)
    std::swap(w, h);
  return {0, 0, int32_t(w), int32_t(h)};
}

bool TPDFDocumentExport::ExportPage(int32_t pageIndex, TPDFRenderImage& image) {
  if (!FDocument || !FDocument->State()) return false;
  TPDFPageList* pages = FDocument->State()->Pages();
  if (!pages || pageIndex < 0 || pageIndex >= pages->Count()) return false;
  TPDFPage* page = pages->GetPage(pageIndex);
  const TRect rect = PixelRect(page);
  const float scale = ScaleFactor(page);
  // The rectangle starts at 0, 0, so Right and Bottom are its width and height. The test comes
  // before the picture is allocated, which keeps an oversized page from claiming the memory.
  if (!SizeAllowed({rect.Right, rect.Bottom}) || !(scale > 0)) return false;
  if (FCancelCallback && FCancelCallback()) return false;
  TPDFRenderImage result(rect.Right, rect.Bottom);
  if (result.IsNull()) return false;
  auto parameters = CreateParameters(FDocument->State());
  parameters->ScaleFactor = scale;
  parameters->Rect = rect;
  parameters->Angle = FRotationAngle;
  parameters->CancelCallback = FCancelCallback;
  if (!page->ExportToBitmap(parameters.get(), result)) return false;
  image = std::move(result);
  return true;
}

void TPDFDocumentExport::Progress(int32_t done, int32_t total) const {
  // Multiplied in 64 bits, as done * 100 would overflow an int32_t above 21474836. The division
  // cuts down, so 3 of 7 reports 42. Without any pages nothing is reported, which also avoids
  // dividing by zero.
  if (FHandler && total > 0) FHandler(int32_t(int64_t(done) * 100 / total));
}

bool TPDFDocumentExport::ExportToBitmaps(const QString& folder, const QString& filePrefix) {
  if (!FDocument) return false;
  QDir dir(folder);
  // Only the last level of the path is created; a missing parent folder makes this fail.
  if (!dir.exists() && !QDir().mkdir(folder)) return false;
  const int32_t count = FDocument->PageCount();
  // Stays false for a document without pages. Afterwards each page overwrites it, and a page that
  // fails does not stop the following ones.
  bool result = false;
  Progress(0, count);
  for (int32_t i = 0; i < count; ++i) {
    TPDFRenderImage image;
    result = ExportPage(i, image);
    if (result) result = image.SavePNG(dir.filePath(filePrefix + QString::number(i) + QStringLiteral(".png")));
    Progress(i + 1, count);
  }
  return result;
}

namespace {

// libtiff writing into memory. The callbacks never throw (libtiff is C):
// memory that cannot be had answers a failed write.
struct TMemoryTIFF {
  std::vector<uint8_t> Data;
  // Offset of the next read or write. A seek may put it beyond the end of Data; the next write
  // then grows the vector and the gap is filled with zeros.
  toff_t Position = 0;

  static tsize_t Read(thandle_t handle, tdata_t data, tsize_t size) noexcept {
    auto* self = static_cast<TMemoryTIFF*>(handle);
    if (size <= 0 || self->Position >= self->Data.size()) return 0;
    // A read near the end is cut to the bytes that remain, and one at or past the end gives 0.
    const size_t n = std::min(size_t(size), size_t(self->Data.size() - self->Position));
    std::memcpy(data, self->Data.data() + self->Position, n);
    self->Position += n;
    return tsize_t(n);
  }
  static tsize_t Write(thandle_t handle, tdata_t data, tsize_t size) noexcept {
    auto* self = static_cast<TMemoryTIFF*>(handle);
    if (size < 0) return -1;
    const size_t end = size_t(self->Position) + size_t(size);
    // Growing the vector can throw, and an exception must not pass through libtiff's C frames. On
    // failure the position and the old bytes stay unchanged.
    try {
      if (end > self->Data.size()) self->Data.resize(end);
    } catch (...) {
      return -1;
    }
    if (size > 0) std::memcpy(self->Data.data() + self->Position, data, size_t(size));
    self->Position = end;
    return size;
  }
  static toff_t Seek(thandle_t handle, toff_t offset, int whence) noexcept {
    auto* self = static_cast<TMemoryTIFF*>(handle);
    // The base stays 0 for SEEK_SET. A target past the end is accepted, while one before the start
    // is refused without moving the position.
    int64_t base = 0;
    if (whence == SEEK_CUR) base = int64_t(self->Position);
    if (whence == SEEK_END) base = int64_t(self->Data.size());
    const int64_t target = base + int64_t(offset);
    if (target < 0) return toff_t(-1);
    self->Position = toff_t(target);
    return self->Position;
  }
  // Nothing is released here, since the buffer belongs to ExportToTIFF and is read after the
  // handle is closed.
  static int Close(thandle_t) noexcept { return 0; }
  static toff_t Size(thandle_t handle) noexcept { return toff_t(static_cast<TMemoryTIFF*>(handle)->Data.size()); }
  // Answering 0 tells libtiff that no mapping is available, so it goes through Read.
  static int Map(thandle_t, tdata_t*, toff_t*) noexcept { return 0; }
  static void Unmap(thandle_t, tdata_t, toff_t) noexcept {}
};

// Lets the owning pointer close the handle on every way out of the export, including early returns
// and exceptions.
struct TTIFFCloser {
  void operator()(TIFF* file) const noexcept { TIFFClose(file); }
};
using TTIFFHandle = std::unique_ptr<TIFF, TTIFFCloser>;

void QuietTIFFHandler(const char*, const char*, va_list) {}

// libtiff reports through handlers of the whole process: they are made
// quiet once (a failure is answered by the export's result), never changed
// while another thread may write.
void InstallTIFFHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(QuietTIFFHandler);
    TIFFSetWarningHandler(QuietTIFFHandler);
  });
}

}  // namespace

bool TPDFDocumentExport::ExportToTIFF(std::vector<uint8_t>& tiff) {
  // Cleared before the first test, so a false result never leaves bytes of an earlier export with
  // the caller.
  tiff.clear();
  if (!FDocument) return false;
  // Whatever a page or the progress handler raises ends the export with
  // false; the TIFF made so far is closed and dropped.
  try {
    const int32_t count = FDocument->PageCount();
    if (count <= 0) return false;
    InstallTIFFHandlers();
    // Must be declared before the handle: locals are destroyed in reverse order, and TIFFClose may
    // still call back into this buffer.
    TMemoryTIFF memory;
    TTIFFHandle file(TIFFClientOpen("export.tif", "w", &memory, TMemoryTIFF::Read, TMemoryTIFF::Write,
                                    TMemoryTIFF::Seek, TMemoryTIFF::Close, TMemoryTIFF::Size, TMemoryTIFF::Map,
                                    TMemoryTIFF::Unmap));
    if (!file) return false;
    Progress(0, count);
    for (int32_t i = 0; i < count; ++i) {
      TPDFRenderImage image;
      // One failed page ends the whole TIFF, unlike the PNG export, which goes on with the next
      // page.
      if (!ExportPage(i, image)) return false;
      const uint32_t w = uint32_t(image.Width()), h = uint32_t(image.Height());
      TIFF* f = file.get();
      // libtiff starts every directory with fresh fields, so the complete set is given again for
      // each page.
      TIFFSetField(f, TIFFTAG_IMAGEWIDTH, w);
      TIFFSetField(f, TIFFTAG_IMAGELENGTH, h);
      TIFFSetField(f, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(f, TIFFTAG_SAMPLESPERPIXEL, 3);
      TIFFSetField(f, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
      TIFFSetField(f, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(f, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      TIFFSetField(f, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
      TIFFSetField(f, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFSetField(f, TIFFTAG_XRESOLUTION, 96.0f);
      TIFFSetField(f, TIFFTAG_YRESOLUTION, 96.0f);
      // The default depends on the size of a row, so width, bits, samples and compression have to
      // be set before this call.
      TIFFSetField(f, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(f, 0));
      TIFFSetField(f, TIFFTAG_SUBFILETYPE, count > 1 ? FILETYPE_PAGE : 0);
      // This tag takes two values, the page counted from 0 and the total.
      TIFFSetField(f, TIFFTAG_PAGENUMBER, uint16_t(i), uint16_t(count));
      // Three bytes per pixel without padding: a row of 816 pixels takes 2448 bytes.
      std::vector<uint8_t> row(size_t(w) * 3);
      for (uint32_t y = 0; y < h; ++y) {
        image.ReadRGBRow(int32_t(y), row.data());
        // Rows must come in ascending order, because LZW strips are encoded as a stream and cannot
        // be filled at random.
        if (TIFFWriteScanline(f, row.data(), y, 0) < 0) return false;
      }
      // Finishes this page's directory and opens a new one for the next round.
      if (!TIFFWriteDirectory(f)) return false;
      Progress(i + 1, count);
    }
    // Every directory is written: closing only frees libtiff's state.
    file.reset();
    // Taken only after the handle is closed, since until then the callbacks work on this buffer.
    tiff = std::move(memory.Data);
    return true;
  } catch (...) {
    tiff.clear();
    return false;
  }
}

// --- Class operations ----------------------------------------------------------------------

bool TPDFDocumentExport::ExportToBitmapBySize(TPDFDocument* document, int32_t pageIndex, int32_t width,
                                              TPDFRotationAngle rotationAngle, TPDFRenderImage& image,
                                              TTaskCancelCallback cancelCallback) {
  // Refused here because CreateEx with such a width would fall back to zoom factor 1.
  if (width <= 0) return false;
  TPDFDocumentExport e = CreateEx(document, width, rotationAngle, {}, std::move(cancelCallback));
  return e.ExportPage(pageIndex, image);
}

bool TPDFDocumentExport::ExportToBitmapByZoomFactor(TPDFDocument* document, int32_t pageIndex, double zoomFactor,
                                                    TPDFRotationAngle rotationAngle, TPDFRenderImage& image,
                                                    TTaskCancelCallback cancelCallback) {
  TPDFDocumentExport e(document, zoomFactor, rotationAngle, {}, std::move(cancelCallback));
  return e.ExportPage(pageIndex, image);
}

bool TPDFDocumentExport::ExportToBitmaps(TPDFDocument* document, const QString& folder, const QString& filePrefix,
                                         double zoomFactor, TPDFRotationAngle rotationAngle,
                                         TProgressHandler handler) {
  TPDFDocumentExport e(document, zoomFactor, rotationAngle, std::move(handler));
  return e.ExportToBitmaps(folder, filePrefix);
}

bool TPDFDocumentExport::ExportToTIFF(TPDFDocument* document, double zoomFactor, std::vector<uint8_t>& tiff,
                                      TPDFRotationAngle rotationAngle, TProgressHandler handler) {
  TPDFDocumentExport e(document, zoomFactor, rotationAngle, std::move(handler));
  return e.ExportToTIFF(tiff);
}

bool TPDFDocumentExport::ExportToTIFF(TPDFDocument* document, const QString& fileName, double zoomFactor,
                                      TPDFRotationAngle rotationAngle, TProgressHandler handler) {
  // The file appears only complete: written under a temporary name beside
  // it and renamed; nothing is left behind on failure.
  try {
    std::vector<uint8_t> tiff;
    // All pages are rendered before the target is opened, so a page that fails leaves an existing
    // file untouched.
    if (!ExportToTIFF(document, zoomFactor, tiff, rotationAngle, std::move(handler))) return false;
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(reinterpret_cast<const char*>(tiff.data()), qint64(tiff.size())) != qint64(tiff.size())) {
      file.cancelWriting();
      return false;
    }
    // Only the commit puts the new file in place of the old one, and its result covers write
    // errors that appear late.
    return file.commit();
  } catch (...) {
    return false;
  }
}

bool PDFExportPageToBitmapBySize(TPDFDocument* document, int32_t pageIndex, int32_t width,
                                 TPDFRotationAngle rotationAngle, TPDFRenderImage& image,
                                 TPDFDocumentExport::TTaskCancelCallback cancelCallback) {
  return TPDFDocumentExport::ExportToBitmapBySize(document, pageIndex, width, rotationAngle, image,
                                                  std::move(cancelCallback));
}

bool PDFExportPageToBitmapByZoomFactor(TPDFDocument* document, int32_t pageIndex, double zoomFactor,
                                       TPDFRotationAngle rotationAngle, TPDFRenderImage& image,
                                       TPDFDocumentExport::TTaskCancelCallback cancelCallback) {
  return TPDFDocumentExport::ExportToBitmapByZoomFactor(document, pageIndex, zoomFactor, rotationAngle, image,
                                                        std::move(cancelCallback));
}

// Installs a function that turns the page's general export parameters into a PDFRenderPage call.
// Parameters that are not render parameters are refused, as they carry no rectangle or angle.
void PDFRegisterPageExport() {
  TPDFPage::BitmapExporter() = [](TPDFPage* page, TPDFExportParameters* parameters, TPDFRenderImage& target) {
    auto* render = dynamic_cast<TPDFRenderParameters*>(parameters);
    if (!page || !render) return false;
    if (render->IsCanceled()) return false;
    // Only the extent of the rectangle is used; its origin is dropped, since the picture starts at
    // 0, 0.
    const TSize size{render->Rect.Right - render->Rect.Left, render->Rect.Bottom - render->Rect.Top};
    return PDFRenderPage(page, render->DocumentState(), render->ScaleFactor, render->Angle, size, target,
                         render->CancelCallback, true);
  };
}

}  // namespace pdf

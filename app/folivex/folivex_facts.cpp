/*
 * Reads descriptive facts from a loaded PDF and puts them into the data module's record.
 * FillPdfInfo drives the rest: it copies the information entries, then passes page 0 to the two
 * text functions for colour class and resolution. Both get their images from PageImages and decode
 * them through BitmapOf, which turns a decoding exception into a null pointer. Images are handled
 * as raw pointers, so the shared content object has to stay alive beside them.
 */
#include "app/folivex/folivex_facts.h"

#include "app/data/client_routines.h"
#include "app/data/data_module.h"
#include "pdf/document/pdf_recognized_content.h"
#include "pdf/text/pdf_recognized_text.h"

#include <QFileInfo>
#include <QTimeZone>

#include <cmath>

namespace orvo {

namespace {

// The recognised images of the page, in list order.
std::vector<pdf::TPDFImage*> PageImages(const pdf::TPDFPageInfo& page, bool allowContentExtraction,
                                        std::shared_ptr<pdf::TPDFRecognizedContent>& keep) {
  // The pointers returned belong to the content object, so the caller must hold on to keep for as
  // long as it uses them.
  std::vector<pdf::TPDFImage*> images;
  // The page's recognised content, made now when the page has none yet.
  keep = page.GetImages(allowContentExtraction);
  // Content is made here only when extraction is allowed. Otherwise a page without content yields
  // an empty list, the same as a page without images.
  if (!keep && allowContentExtraction && page.Page()) keep = pdf::PDFGetRecognizedContent(page.Page(), true);
  if (!keep) return images;
  for (const auto& item : keep->Images())
    if (auto* image = dynamic_cast<pdf::TPDFImage*>(item.Get())) images.push_back(image);
  return images;
}

// The image's bitmap, or nullptr when it cannot be decoded.
const pdf::TPDFImageBitmap* BitmapOf(pdf::TPDFImage* image) {
  try {
    return &image->Bitmap();
  } catch (const std::exception&) {
    return nullptr;
  }
}

QString FormatOneDecimal(double value, const QLocale& locale) {
  QLocale l(locale);
  // Without this a German locale would write 1200 dpi as "1.200,0" instead of "1200,0".
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  return l.toString(value, 'f', 1);
}

}  // namespace

QString GetPageResolutionText(const pdf::TPDFPageInfo& page, bool allowContentExtraction, const QLocale& locale) {
  const QString none = QStringLiteral("DPI Analyse nicht möglich");
  std::shared_ptr<pdf::TPDFRecognizedContent> content;
  const auto images = PageImages(page, allowContentExtraction, content);
  if (images.empty()) return none;
  // Only the first image counts here; when it cannot be decoded, no later one is tried.
  const pdf::TPDFImageBitmap* bitmap = BitmapOf(images.front());
  if (!bitmap || bitmap->Size.Width <= 0 || bitmap->Size.Height <= 0) return none;
  double userUnit = page.GetUserUnit();
  if (userUnit == 0) userUnit = 1;
  const pdf::TPDFPointD size = page.GetSize();
  // A point is 1/72 inch. A page 595.2 points wide with user unit 1 is 8.267 inches, so 2480
  // pixels give 300.0; with user unit 2 they give 150.0. The whole page is the measure, so the
  // figure describes an image that fills it.
  const double widthInches = size.X * userUnit / 72.0, heightInches = size.Y * userUnit / 72.0;
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(widthInches > 0) || !(heightInches > 0)) return none;
  return QStringLiteral("DPI X: %1  DPI Y: %2")
      .arg(FormatOneDecimal(bitmap->Size.Width / widthInches, locale),
           FormatOneDecimal(bitmap->Size.Height / heightInches, locale));
}

QString GetPagePixelFormatText(const pdf::TPDFPageInfo& page, bool allowContentExtraction) {
  QString result;
  std::shared_ptr<pdf::TPDFRecognizedContent> content;
  // Undecodable images are skipped, and each usable one overwrites the result, which leaves the
  // last.
  for (pdf::TPDFImage* image : PageImages(page, allowContentExtraction, content)) {
    const pdf::TPDFImageBitmap* bitmap = BitmapOf(image);
    if (!bitmap) continue;
    QImage picture = PDFImageBitmapToQImage(*bitmap);
    if (picture.isNull()) continue;
    result = GetBitmapColorClass(picture);
  }
  return result;
}

QImage PDFImageBitmapToQImage(const pdf::TPDFImageBitmap& bitmap) {
  const int width = bitmap.Size.Width, height = bitmap.Size.Height;
  // The product is formed in size_t because stride times height can exceed an int: 40000 × 60000
  // is 2400000000.
  if (width <= 0 || height <= 0 || bitmap.Stride <= 0 ||
      bitmap.Rows.size() < size_t(bitmap.Stride) * size_t(height))
    return QImage();
  QImage::Format format = QImage::Format_Invalid;
  switch (bitmap.PixelFormat) {
    case pdf::TPDFPixelFormat::pfGray1bit: format = QImage::Format_Mono; break;
    case pdf::TPDFPixelFormat::pfGray8bit: format = QImage::Format_Grayscale8; break;
    case pdf::TPDFPixelFormat::pfArgb24bpp: format = QImage::Format_BGR888; break;
    case pdf::TPDFPixelFormat::pfArgb32bpp: format = QImage::Format_ARGB32; break;
    case pdf::TPDFPixelFormat::pfUnknown: return QImage();
  }
  // The view only borrows the rows. The stride is passed explicitly because QImage would otherwise
  // assume rows padded to 32 bits.
  QImage view(bitmap.Rows.data(), width, height, bitmap.Stride, format);
  // QImage leaves the colour table empty for borrowed data; bit 0 is black and bit 1 white.
  if (format == QImage::Format_Mono) view.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // The deep copy lets the result outlive the bitmap's rows.
  return view.copy();
}

QDateTime PDFDateToQDateTime(pdf::TDateTime date) {
  // NaN and infinity must go before the conversion to qint64, which is undefined for them.
  if (date == pdf::PDFNullDate || !std::isfinite(date)) return QDateTime();
  const double days = std::floor(date);
  const double fraction = std::fabs(date - days);
  const QDate day = QDate(1899, 12, 30).addDays(qint64(days));
  // 45292.75 gives 2024-01-01 and 64800000 ms, which is 18:00. Rounding keeps a fraction stored
  // slightly too low from losing a millisecond.
  const QTime time = QTime(0, 0).addMSecs(int(std::llround(fraction * 86400000.0) % 86400000));
  return QDateTime(day, time);
}

void FillPdfInfo(TPdfInfo& info, pdf::TPDFDocument& document, const QString& fileName, const QLocale& locale) {
  info.PdfFileName = QFileInfo(fileName).fileName();
  info.PDFPageCount = document.PageCount();
  // If this raises, the name and page count are already set while the later fields keep their
  // earlier values.
  info.CreationDate = GetFileCreationTime(fileName);
  const pdf::TPDFDocumentInformation& information = document.Information();
  info.Application = information.Application();
  info.Author = information.Author();
  info.Producer = information.Producer();
  info.Subject = information.Subject();
  info.ModificationDate = PDFDateToQDateTime(information.ModificationDate());
  // Without pages there is no page 0 to ask for, and clearing removes what an earlier document
  // left.
  if (document.PageCount() == 0) {
    info.PixelFormat.clear();
    info.PDFResolution.clear();
    return;
  }
  const pdf::TPDFPageInfo page = document.GetPageInfo(0);
  const bool extraction = document.AllowContentExtraction();
  info.PixelFormat = GetPagePixelFormatText(page, extraction);
  info.PDFResolution = GetPageResolutionText(page, extraction, locale);
}

}  // namespace orvo

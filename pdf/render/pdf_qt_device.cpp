#include "pdf/render/pdf_qt_device.h"

#include "pdf/render/pdf_png_writer.h"

#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>

namespace pdf {

std::unique_ptr<IPDFRenderDevice> PDFCreateImageRenderDevice(QImage* image) {
  if (!image || image->isNull()) return nullptr;
  return std::make_unique<TPDFQtRenderDevice>(image);
}

TPDFQtRenderDevice::TPDFQtRenderDevice(QImage* image) : FImage(image), FPainter(image) {
  FPainter.setRenderHint(QPainter::Antialiasing, true);
  FPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

TPDFQtRenderDevice::~TPDFQtRenderDevice() {
  if (FPainter.isActive()) FPainter.end();
}

TSize TPDFQtRenderDevice::Size() const { return {FImage->width(), FImage->height()}; }

void TPDFQtRenderDevice::Save() {
  FPainter.save();
  FClipEmptyStack.push_back(FClipEmpty);
}

void TPDFQtRenderDevice::Restore() {
  if (FClipEmptyStack.empty()) return;
  FPainter.restore();
  FClipEmpty = FClipEmptyStack.back();
  FClipEmptyStack.pop_back();
}

QTransform TPDFQtRenderDevice::ToQt(const TPDFTransformationMatrix& m) {
  if (m.IsNull()) return {};
  return QTransform(m.M11(), m.M12(), m.M21(), m.M22(), m.DX(), m.DY());
}

void TPDFQtRenderDevice::SetTransform(const TPDFTransformationMatrix& matrix) { FPainter.setTransform(ToQt(matrix)); }

TPDFTransformationMatrix TPDFQtRenderDevice::Transform() const {
  const QTransform t = FPainter.transform();
  return TPDFTransformationMatrix::Create(float(t.m11()), float(t.m12()), float(t.m21()), float(t.m22()),
                                          float(t.dx()), float(t.dy()));
}

void TPDFQtRenderDevice::SetOpacity(double opacity) { FPainter.setOpacity(std::clamp(opacity, 0.0, 1.0)); }
double TPDFQtRenderDevice::Opacity() const { return FPainter.opacity(); }
void TPDFQtRenderDevice::SetAntialiasing(bool on) { FPainter.setRenderHint(QPainter::Antialiasing, on); }
bool TPDFQtRenderDevice::Antialiasing() const { return FPainter.testRenderHint(QPainter::Antialiasing); }

QPainterPath TPDFQtRenderDevice::ToQt(const TPDFDevicePath& path, bool nonZeroWinding) {
  QPainterPath result;
  result.setFillRule(nonZeroWinding ? Qt::WindingFill : Qt::OddEvenFill);
  const auto& points = path.Points();
  size_t k = 0;
  for (TPDFDevicePath::TOp op : path.Ops()) {
    switch (op) {
      case TPDFDevicePath::TOp::Move:
        result.moveTo(points[k].X, points[k].Y);
        ++k;
        break;
      case TPDFDevicePath::TOp::Line:
        result.lineTo(points[k].X, points[k].Y);
        ++k;
        break;
      case TPDFDevicePath::TOp::Cubic:
        result.cubicTo(points[k].X, points[k].Y, points[k + 1].X, points[k + 1].Y, points[k + 2].X, points[k + 2].Y);
        k += 3;
        break;
      case TPDFDevicePath::TOp::Close:
        result.closeSubpath();
        break;
    }
  }
  return result;
}

namespace {

QColor ToColor(TPDFDeviceColor c) { return QColor::fromRgba(QRgb(c)); }

}  // namespace

QPen TPDFQtRenderDevice::ToQt(const TPDFDevicePen& pen) {
  QPen result(ToColor(pen.Color));
  result.setWidthF(pen.Width);
  result.setCosmetic(pen.Cosmetic);
  switch (pen.Cap) {
    case TPDFLineCapStyle::lcsButt: result.setCapStyle(Qt::FlatCap); break;
    case TPDFLineCapStyle::lcsRound: result.setCapStyle(Qt::RoundCap); break;
    case TPDFLineCapStyle::lcsProjectingSquare: result.setCapStyle(Qt::SquareCap); break;
  }
  switch (pen.Join) {
    case TPDFLineJoinStyle::ljsMiter:
      result.setJoinStyle(Qt::SvgMiterJoin);
      result.setMiterLimit(std::max(1.0, pen.MiterLimit));
      break;
    case TPDFLineJoinStyle::ljsRound: result.setJoinStyle(Qt::RoundJoin); break;
    case TPDFLineJoinStyle::ljsBevel: result.setJoinStyle(Qt::BevelJoin); break;
  }
  if (!pen.Dashes.empty()) {
    QList<qreal> pattern;
    for (double v : pen.Dashes) pattern.push_back(std::max(v, 1e-3));
    if (pattern.size() % 2 == 1) pattern.append(pattern);
    result.setDashPattern(pattern);
    result.setDashOffset(pen.DashOffset);
  }
  return result;
}

namespace {

// A texture brush for paths given under `painterTransform`: the texture's
// pixels land on device pixels by `matrix`. Null without a texture.
QBrush TextureBrush(const std::shared_ptr<const TPDFDeviceTexture>& texture, const TPDFTransformationMatrix& matrix,
                    const QTransform& painterTransform) {
  if (!texture || !texture->Canvas() || texture->Canvas()->isNull()) return QBrush();
  QBrush brush(*texture->Canvas());
  bool invertible = false;
  const QTransform inverse = painterTransform.inverted(&invertible);
  if (!invertible) return QBrush();
  brush.setTransform(TPDFQtRenderDevice::ToQt(matrix) * inverse);
  return brush;
}

}  // namespace

void TPDFQtRenderDevice::FillPath(const TPDFDevicePath& path, bool nonZeroWinding, const TPDFDeviceBrush& brush) {
  if (FClipEmpty || brush.IsEmpty || path.HasNoPoints()) return;
  if (brush.Texture) {
    const QBrush texture = TextureBrush(brush.Texture, brush.TextureMatrix, FPainter.transform());
    if (texture.style() == Qt::NoBrush) return;
    const double opacity = FPainter.opacity();
    FPainter.setOpacity(opacity * double(brush.Color >> 24) / 255.0);
    FPainter.fillPath(ToQt(path, nonZeroWinding), texture);
    FPainter.setOpacity(opacity);
    return;
  }
  FPainter.fillPath(ToQt(path, nonZeroWinding), QBrush(ToColor(brush.Color)));
}

void TPDFQtRenderDevice::StrokePath(const TPDFDevicePath& path, const TPDFDevicePen& pen) {
  if (FClipEmpty || pen.IsEmpty || path.IsEmpty()) return;
  if (pen.Texture) {
    const QBrush texture = TextureBrush(pen.Texture, pen.TextureMatrix, FPainter.transform());
    if (texture.style() == Qt::NoBrush) return;
    QPen qtPen = ToQt(pen);
    qtPen.setBrush(texture);
    const double opacity = FPainter.opacity();
    FPainter.setOpacity(opacity * double(pen.Color >> 24) / 255.0);
    FPainter.strokePath(ToQt(path, true), qtPen);
    FPainter.setOpacity(opacity);
    return;
  }
  FPainter.strokePath(ToQt(path, true), ToQt(pen));
}

TPDFDeviceRect TPDFQtRenderDevice::StrokeBounds(const TPDFDevicePath& path, const TPDFDevicePen& pen) const {
  const QTransform t = FPainter.transform();
  QRectF r = t.map(ToQt(path, true)).boundingRect();
  double grow = pen.Width / 2 + 1;
  if (!pen.Cosmetic) grow *= std::max(1.0, std::sqrt(std::fabs(t.determinant())));
  if (pen.Join == TPDFLineJoinStyle::ljsMiter) grow *= std::max(1.0, pen.MiterLimit);
  r.adjust(-grow, -grow, grow, grow);
  return {r.left(), r.top(), r.right(), r.bottom()};
}

void TPDFQtRenderDevice::SetClip(const TPDFDeviceRect& rectangle, const TPDFDeviceClipList& clips) {
  const QTransform saved = FPainter.transform();
  FPainter.resetTransform();
  FClipEmpty = rectangle.IsEmpty();
  if (!FClipEmpty) {
    FPainter.setClipRect(QRectF(rectangle.Left, rectangle.Top, rectangle.Width(), rectangle.Height()),
                         Qt::ReplaceClip);
    for (const TPDFDeviceClip& clip : clips) {
      if (clip.Path.HasNoPoints()) {
        FClipEmpty = true;
        break;
      }
      FPainter.setClipPath(ToQt(clip.Path, clip.NonZeroWinding), Qt::IntersectClip);
    }
  }
  FPainter.setTransform(saved);
}

void TPDFQtRenderDevice::ResetClip() {
  FPainter.setClipping(false);
  FClipEmpty = false;
}

void TPDFQtRenderDevice::DrawImage(const TPDFDeviceImage& image, const TPDFTransformationMatrix& unitSquare,
                                   bool smooth) {
  if (FClipEmpty || !image.Bits || image.Width <= 0 || image.Height <= 0) return;
  QImage view;
  switch (image.Format) {
    case TPDFDeviceImageFormat::difGray8:
      view = QImage(image.Bits, image.Width, image.Height, image.Stride, QImage::Format_Grayscale8);
      break;
    case TPDFDeviceImageFormat::difBGR24:
      view = QImage(image.Bits, image.Width, image.Height, image.Stride, QImage::Format_BGR888);
      break;
    case TPDFDeviceImageFormat::difBGRA32:
      // Blue, green, red, alpha in memory is ARGB32 on little-endian machines.
      view = QImage(image.Bits, image.Width, image.Height, image.Stride, QImage::Format_ARGB32);
      break;
    case TPDFDeviceImageFormat::difIndexed8: {
      view = QImage(image.Bits, image.Width, image.Height, image.Stride, QImage::Format_Indexed8);
      QList<QRgb> table;
      table.reserve(256);
      for (size_t i = 0; i < 256; ++i) table.push_back(i < image.Palette.size() ? QRgb(image.Palette[i]) : 0u);
      view.setColorTable(table);
      break;
    }
  }
  if (view.isNull()) return;
  const QTransform saved = FPainter.transform();
  const QTransform unit = ToQt(unitSquare);
  // Pixel (x, y) of the image lies at (x / width, y / height) of the unit square.
  const QTransform pixels = QTransform::fromScale(1.0 / image.Width, 1.0 / image.Height) * unit * saved;
  FPainter.setTransform(pixels);
  const bool wasSmooth = FPainter.testRenderHint(QPainter::SmoothPixmapTransform);
  FPainter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  FPainter.drawImage(QPointF(0, 0), view);
  FPainter.setRenderHint(QPainter::SmoothPixmapTransform, wasSmooth);
  FPainter.setTransform(saved);
}

void TPDFQtRenderDevice::FillRect(const TRect& r, TPDFDeviceColor color) {
  FPainter.save();
  FPainter.resetTransform();
  FPainter.setClipping(false);
  FPainter.setOpacity(1);
  FPainter.setCompositionMode(QPainter::CompositionMode_Source);
  FPainter.fillRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top), ToColor(color));
  FPainter.restore();
}

// --- Textures ---------------------------------------------------------------------

TPDFDeviceTexture::TPDFDeviceTexture() = default;
TPDFDeviceTexture::~TPDFDeviceTexture() = default;

std::shared_ptr<TPDFDeviceTexture> TPDFDeviceTexture::Create(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  std::shared_ptr<TPDFDeviceTexture> texture(new TPDFDeviceTexture());
  texture->FImage = std::make_unique<QImage>(width, height, QImage::Format_ARGB32_Premultiplied);
  if (texture->FImage->isNull()) return nullptr;
  texture->FImage->fill(Qt::transparent);
  return texture;
}

int32_t TPDFDeviceTexture::Width() const { return FImage->width(); }
int32_t TPDFDeviceTexture::Height() const { return FImage->height(); }
int32_t TPDFDeviceTexture::PixelsPerRow() const { return int32_t(FImage->bytesPerLine() / 4); }
uint32_t* TPDFDeviceTexture::Bits() { return reinterpret_cast<uint32_t*>(FImage->bits()); }
const uint32_t* TPDFDeviceTexture::Bits() const { return reinterpret_cast<const uint32_t*>(FImage->constBits()); }
QImage* TPDFDeviceTexture::Canvas() const { return FImage.get(); }

// --- Pictures ---------------------------------------------------------------------

TPDFRenderImage::TPDFRenderImage() = default;

TPDFRenderImage::TPDFRenderImage(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  auto image = std::make_unique<QImage>(width, height, QImage::Format_RGB32);
  if (image->isNull()) return;
  image->fill(Qt::white);
  FImage = std::move(image);
}

TPDFRenderImage::~TPDFRenderImage() = default;
TPDFRenderImage::TPDFRenderImage(TPDFRenderImage&& other) noexcept = default;
TPDFRenderImage& TPDFRenderImage::operator=(TPDFRenderImage&& other) noexcept = default;

bool TPDFRenderImage::IsNull() const { return !FImage || FImage->isNull(); }
int32_t TPDFRenderImage::Width() const { return FImage ? FImage->width() : 0; }
int32_t TPDFRenderImage::Height() const { return FImage ? FImage->height() : 0; }
QImage* TPDFRenderImage::Canvas() const { return FImage.get(); }

void TPDFRenderImage::ReadRGBRow(int32_t y, uint8_t* out) const {
  if (IsNull() || y < 0 || y >= FImage->height()) return;
  const QRgb* row = reinterpret_cast<const QRgb*>(FImage->constScanLine(y));
  for (int32_t x = 0; x < FImage->width(); ++x) {
    out[3 * x] = uint8_t(qRed(row[x]));
    out[3 * x + 1] = uint8_t(qGreen(row[x]));
    out[3 * x + 2] = uint8_t(qBlue(row[x]));
  }
}

bool TPDFRenderImage::SavePNG(const QString& fileName) const {
  if (IsNull()) return false;
  return PDFWriteRGBPNG(fileName, Width(), Height(), [this](int32_t y, uint8_t* rgb) { ReadRGBRow(y, rgb); });
}

}  // namespace pdf

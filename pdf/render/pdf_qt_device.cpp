/*
 * Draws device paths and images with QPainter onto a QImage, keeps a stack of off-screen layers
 * above it, and holds the textures and pictures the drawing uses. Paths and images go to the
 * innermost layer, or to the page image when there is none; a non-isolated layer gets them a
 * second time in its shape bitmap. Transform and clip are kept in page-image pixels and shifted by
 * the layer's corner when handed to a painter. BeginLayer redirects the drawing until EndLayer
 * composites the layer onto what lies below or EndLayerAsMask turns it into mask bytes; both bring
 * back the transform and clip saved at the start.
 */
#include "pdf/render/pdf_qt_device.h"

#include "pdf/render/pdf_png_writer.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <limits>

namespace pdf {

// The device keeps the pointer and paints into the caller's image, so the image must outlive it. A
// null pointer or an image without pixels gives no device.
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

// State is read from the innermost layer's main painter; its shape painter gets the same settings
// through ForEachPainter.
QPainter& TPDFQtRenderDevice::Painter() { return FLayers.empty() ? FPainter : *FLayers.back()->Painter; }
const QPainter& TPDFQtRenderDevice::Painter() const {
  return FLayers.empty() ? FPainter : *FLayers.back()->Painter;
}

template <class F>
void TPDFQtRenderDevice::ForEachPainter(F&& f) {
  // A non-isolated layer's image starts as a copy of the backdrop, so its alpha alone cannot tell
  // what the layer drew. Repeating each call on the initially transparent shape bitmap records
  // that. State changes must go to both painters, or the two bitmaps drift apart.
  f(Painter());
  if (!FLayers.empty() && FLayers.back()->ShapePainter) f(*FLayers.back()->ShapePainter);
}

void TPDFQtRenderDevice::Save() {
  ForEachPainter([](QPainter& p) { p.save(); });
  // The painters cannot hold this flag, as ApplyClip leaves their clip untouched when the clip is
  // empty. The stack is shared by all layers while the painter states belong to one layer, so Save
  // and Restore must balance within a layer.
  FClipEmptyStack.push_back(FClipEmpty);
}

void TPDFQtRenderDevice::Restore() {
  // A Restore without a matching Save does nothing.
  if (FClipEmptyStack.empty()) return;
  ForEachPainter([](QPainter& p) { p.restore(); });
  FClipEmpty = FClipEmptyStack.back();
  FClipEmptyStack.pop_back();
  // A layer's painter holds the transform shifted by minus the layer's corner, so the corner is
  // added back. For a layer at (100, 50), a painter offset of -20 in x becomes 80 in page-image
  // pixels.
  FTransform = FLayers.empty() ? FPainter.transform()
                               : FLayers.back()->Painter->transform() *
                                     QTransform::fromTranslate(FLayers.back()->Area.Left, FLayers.back()->Area.Top);
}

QTransform TPDFQtRenderDevice::ToQt(const TPDFTransformationMatrix& m) {
  // A null matrix becomes the identity.
  if (m.IsNull()) return {};
  return QTransform(m.M11(), m.M12(), m.M21(), m.M22(), m.DX(), m.DY());
}

void TPDFQtRenderDevice::SetTransform(const TPDFTransformationMatrix& matrix) {
  FTransform = ToQt(matrix);
  if (FLayers.empty()) {
    FPainter.setTransform(FTransform);
    return;
  }
  // Qt applies the left factor first, so the shift comes after the mapping to device pixels: in a
  // layer at (100, 50), device point (120, 60) lands on layer pixel (20, 10).
  const QTransform t = FTransform * QTransform::fromTranslate(-FLayers.back()->Area.Left, -FLayers.back()->Area.Top);
  ForEachPainter([&](QPainter& p) { p.setTransform(t); });
}

TPDFTransformationMatrix TPDFQtRenderDevice::Transform() const {
  // Taken from the field and not from the painter, whose transform includes the layer's shift.
  const QTransform t = FTransform;
  return TPDFTransformationMatrix::Create(float(t.m11()), float(t.m12()), float(t.m21()), float(t.m22()),
                                          float(t.dx()), float(t.dy()));
}

void TPDFQtRenderDevice::SetOpacity(double opacity) {
  // Values outside 0 to 1 are clamped.
  ForEachPainter([&](QPainter& p) { p.setOpacity(std::clamp(opacity, 0.0, 1.0)); });
}
double TPDFQtRenderDevice::Opacity() const { return Painter().opacity(); }
void TPDFQtRenderDevice::SetAntialiasing(bool on) {
  ForEachPainter([&](QPainter& p) { p.setRenderHint(QPainter::Antialiasing, on); });
}
bool TPDFQtRenderDevice::Antialiasing() const { return Painter().testRenderHint(QPainter::Antialiasing); }

QPainterPath TPDFQtRenderDevice::ToQt(const TPDFDevicePath& path, bool nonZeroWinding) {
  QPainterPath result;
  result.setFillRule(nonZeroWinding ? Qt::WindingFill : Qt::OddEvenFill);
  const auto& points = path.Points();
  // Index of the next unread point. It is not checked against the size of the list, so operations
  // and points must agree.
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

// fromRgba keeps the alpha in the top byte; constructing a QColor directly from a QRgb would make
// it opaque.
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
      // The SVG variant turns a join beyond the miter limit into a bevel, which is the PDF rule as
      // well. Limits below 1 are raised to 1, since no miter is shorter than the line is wide.
      result.setJoinStyle(Qt::SvgMiterJoin);
      result.setMiterLimit(std::max(1.0, pen.MiterLimit));
      break;
    case TPDFLineJoinStyle::ljsRound: result.setJoinStyle(Qt::RoundJoin); break;
    case TPDFLineJoinStyle::ljsBevel: result.setJoinStyle(Qt::BevelJoin); break;
  }
  if (!pen.Dashes.empty()) {
    QList<qreal> pattern;
    // Qt counts dashes, gaps and the dash offset in pen widths, so pen.Dashes has to be in that
    // unit. Zero or negative entries become 0.001.
    for (double v : pen.Dashes) pattern.push_back(std::max(v, 1e-3));
    // Qt wants pairs of dash and gap. An odd pattern is written twice, which swaps the roles on
    // the second pass as PDF does: 2 1 3 becomes 2 1 3 2 1 3, so the 2 is first a dash and then a
    // gap.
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
  // Callers test for a brush of style NoBrush and then draw nothing.
  if (!texture || !texture->Canvas() || texture->Canvas()->isNull()) return QBrush();
  QBrush brush(*texture->Canvas());
  bool invertible = false;
  const QTransform inverse = painterTransform.inverted(&invertible);
  if (!invertible) return QBrush();
  // Qt maps a brush by its own transform and then by the painter's. Multiplying by the inverse
  // cancels the second step: under a painter scale of 2, an identity matrix gives the brush a
  // scale of 0.5, and the texture shows one pixel per device pixel. A transform without an inverse
  // leaves no brush.
  brush.setTransform(TPDFQtRenderDevice::ToQt(matrix) * inverse);
  return brush;
}

}  // namespace

void TPDFQtRenderDevice::FillPath(const TPDFDevicePath& path, bool nonZeroWinding, const TPDFDeviceBrush& brush) {
  // The empty clip has to be tested here, because the painters then still hold their previous clip
  // and would draw.
  if (FClipEmpty || brush.IsEmpty || path.HasNoPoints()) return;
  const QPainterPath qpath = ToQt(path, nonZeroWinding);
  if (brush.Texture) {
    // The transform as set: a layer's own offset then applies to the texture too.
    const QBrush texture = TextureBrush(brush.Texture, brush.TextureMatrix, FTransform);
    if (texture.style() == Qt::NoBrush) return;
    ForEachPainter([&](QPainter& p) {
      const double opacity = p.opacity();
      // A texture has its own colours, so only the alpha of Color counts, as a factor on the
      // painter's opacity. With opacity 0.5 and alpha 128 the fill is drawn at 0.5 · 128 / 255,
      // about 0.25. The old opacity is put back for the next call.
      p.setOpacity(opacity * double(brush.Color >> 24) / 255.0);
      p.fillPath(qpath, texture);
      p.setOpacity(opacity);
    });
    return;
  }
  ForEachPainter([&](QPainter& p) { p.fillPath(qpath, QBrush(ToColor(brush.Color))); });
}

void TPDFQtRenderDevice::StrokePath(const TPDFDevicePath& path, const TPDFDevicePen& pen) {
  if (FClipEmpty || pen.IsEmpty || path.IsEmpty()) return;
  const QPainterPath qpath = ToQt(path, true);
  if (pen.Texture) {
    const QBrush texture = TextureBrush(pen.Texture, pen.TextureMatrix, FTransform);
    if (texture.style() == Qt::NoBrush) return;
    QPen qtPen = ToQt(pen);
    // The texture replaces the pen's colour and with it the colour's alpha, which is why the alpha
    // goes into the opacity below.
    qtPen.setBrush(texture);
    ForEachPainter([&](QPainter& p) {
      const double opacity = p.opacity();
      p.setOpacity(opacity * double(pen.Color >> 24) / 255.0);
      p.strokePath(qpath, qtPen);
      p.setOpacity(opacity);
    });
    return;
  }
  const QPen qpen = ToQt(pen);
  ForEachPainter([&](QPainter& p) { p.strokePath(qpath, qpen); });
}

TPDFDeviceRect TPDFQtRenderDevice::StrokeBounds(const TPDFDevicePath& path, const TPDFDevicePen& pen) const {
  const QTransform t = FTransform;
  QRectF r = t.map(ToQt(path, true)).boundingRect();
  // Half the width plus one pixel of margin, then scaled by the mean scale of the transform unless
  // the pen is cosmetic, then by the miter limit, as a spike can reach that many half widths.
  // Width 4 under a scale of 2 gives (2 + 1) · 2 = 6; a miter limit of 10 makes it 60.
  double grow = pen.Width / 2 + 1;
  if (!pen.Cosmetic) grow *= std::max(1.0, std::sqrt(std::fabs(t.determinant())));
  if (pen.Join == TPDFLineJoinStyle::ljsMiter) grow *= std::max(1.0, pen.MiterLimit);
  r.adjust(-grow, -grow, grow, grow);
  return {r.left(), r.top(), r.right(), r.bottom()};
}

void TPDFQtRenderDevice::ApplyClip(QPainter& painter, const QPoint& origin) {
  const QTransform saved = painter.transform();
  // The clip is given in device pixels, and Qt reads it in the coordinates in force when it is
  // set. Only the shift to the layer's corner may therefore apply here; the caller's transform is
  // put back at the end.
  painter.setTransform(QTransform::fromTranslate(-origin.x(), -origin.y()));
  if (!FHasClip) {
    painter.setClipping(false);
  } else if (!FClipEmpty) {
    // The rectangle replaces the former clip and the paths then narrow it one by one, so it must
    // come first. An empty clip skips this branch and relies on FClipEmpty.
    painter.setClipRect(QRectF(FClipRect.Left, FClipRect.Top, FClipRect.Width(), FClipRect.Height()),
                        Qt::ReplaceClip);
    for (const TPDFDeviceClip& clip : FClips) painter.setClipPath(ToQt(clip.Path, clip.NonZeroWinding), Qt::IntersectClip);
  }
  painter.setTransform(saved);
}

void TPDFQtRenderDevice::SetClip(const TPDFDeviceRect& rectangle, const TPDFDeviceClipList& clips) {
  FHasClip = true;
  FClipRect = rectangle;
  FClips = clips;
  // The clip is the intersection of the rectangle and all the paths, so an empty rectangle or a
  // single path without points leaves nothing to draw. The new clip replaces the old one and does
  // not narrow it.
  FClipEmpty = rectangle.IsEmpty();
  for (const TPDFDeviceClip& clip : clips)
    if (clip.Path.HasNoPoints()) FClipEmpty = true;
  const QPoint origin = FLayers.empty() ? QPoint() : QPoint(FLayers.back()->Area.Left, FLayers.back()->Area.Top);
  ForEachPainter([&](QPainter& p) { ApplyClip(p, origin); });
}

void TPDFQtRenderDevice::ResetClip() {
  FHasClip = false;
  FClips.clear();
  // Clipping is switched off directly, without ApplyClip, as there is no region to set.
  ForEachPainter([](QPainter& p) { p.setClipping(false); });
  FClipEmpty = false;
}

void TPDFQtRenderDevice::DrawImage(const TPDFDeviceImage& image, const TPDFTransformationMatrix& unitSquare,
                                   bool smooth) {
  if (FClipEmpty || !image.Bits || image.Width <= 0 || image.Height <= 0) return;
  // The view is laid over the caller's pixels, with Stride as the distance between rows, so the
  // pixels must stay in place until the call returns.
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
      // The table is filled up to 256 entries with transparent black, so a pixel whose index lies
      // past the palette draws nothing.
      for (size_t i = 0; i < 256; ++i) table.push_back(i < image.Palette.size() ? QRgb(image.Palette[i]) : 0u);
      view.setColorTable(table);
      break;
    }
  }
  if (view.isNull()) return;
  ForEachPainter([&](QPainter& painter) {
    const QTransform saved = painter.transform();
    const QTransform unit = ToQt(unitSquare);
    // Pixel (x, y) of the image lies at (x / width, y / height) of the unit square.
    const QTransform pixels = QTransform::fromScale(1.0 / image.Width, 1.0 / image.Height) * unit * saved;
    // The painter's current transform comes last and already contains the layer's shift. For an
    // image 200 pixels wide whose unit square maps to a width of 400, each image pixel becomes 2
    // units wide before that transform.
    painter.setTransform(pixels);
    const bool wasSmooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter.drawImage(QPointF(0, 0), view);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, wasSmooth);
    painter.setTransform(saved);
  });
}

void TPDFQtRenderDevice::FillRect(const TRect& r, TPDFDeviceColor color) {
  // The rectangle is in page-image pixels with Right and Bottom exclusive, whatever the current
  // transform.
  const QPoint origin = FLayers.empty() ? QPoint() : QPoint(FLayers.back()->Area.Left, FLayers.back()->Area.Top);
  QPainter& painter = Painter();
  painter.save();
  painter.resetTransform();
  painter.setClipping(false);
  painter.setOpacity(1);
  // Source mode overwrites the pixels, alpha included, so a transparent colour erases. Transform,
  // clip and opacity are set aside for this one fill, and the shape bitmap is not touched.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(QRect(r.Left - origin.x(), r.Top - origin.y(), r.Right - r.Left, r.Bottom - r.Top), ToColor(color));
  painter.restore();
}

// --- Layers -----------------------------------------------------------------------

namespace {

// Pixels are not copied: the result points into the image, which must stay alive and keep its
// buffer while the view is used. A null rectangle means the whole image.
TPDFBlendBitmap View(QImage& image, const QRect& r = QRect()) {
  const QRect area = r.isNull() ? image.rect() : r;
  TPDFBlendBitmap b;
  b.Stride = int32_t(image.bytesPerLine());
  // Four bytes per pixel: with a stride of 400, an area starting at (10, 2) begins at byte 2 · 400
  // + 10 · 4 = 840. Calling bits() also gives the image pixels of its own if it shares them with a
  // copy.
  b.Bits = image.bits() + int64_t(area.top()) * b.Stride + int64_t(area.left()) * 4;
  b.Width = area.width();
  b.Height = area.height();
  return b;
}

bool IsPremultipliedBGRA(const QImage& image) {
  // RGB32 has the same layout with an alpha of 255 in each pixel, so its colours are the same
  // premultiplied or not.
  return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
}

// The mask's bytes over `area` (device pixels), Outside beyond its own area.
std::vector<uint8_t> MaskOver(const TPDFDeviceMask& mask, const TRect& area) {
  const int32_t w = area.Right - area.Left, h = area.Bottom - area.Top;
  // All bytes start as Outside and only the overlap is copied over them. For an area with columns
  // 0 to 99 and a mask starting at column 40, columns 0 to 39 keep Outside.
  std::vector<uint8_t> out(size_t(w) * size_t(h), mask.Outside);
  if (!mask.Bits) return out;
  const int32_t mw = mask.Area.Right - mask.Area.Left;
  const int32_t left = std::max(area.Left, mask.Area.Left), right = std::min(area.Right, mask.Area.Right);
  const int32_t top = std::max(area.Top, mask.Area.Top), bottom = std::min(area.Bottom, mask.Area.Bottom);
  // Without an overlap, or when the mask holds fewer bytes than its area needs, the whole result
  // stays Outside and nothing is read.
  if (left >= right || top >= bottom || int64_t(mw) * (mask.Area.Bottom - mask.Area.Top) > int64_t(mask.Bits->size()))
    return out;
  for (int32_t y = top; y < bottom; ++y)
    std::copy_n(mask.Bits->data() + int64_t(y - mask.Area.Top) * mw + (left - mask.Area.Left), right - left,
                out.data() + int64_t(y - area.Top) * w + (left - area.Left));
  return out;
}

}  // namespace

TRect TPDFQtRenderDevice::LayerArea() const {
  if (FLayers.empty()) return {0, 0, FImage->width(), FImage->height()};
  return FLayers.back()->Area;
}

TPDFQtRenderDevice::TLayer* TPDFQtRenderDevice::ParentLayer() {
  return FLayers.empty() ? nullptr : FLayers.back().get();
}

// Gives the image that is current at the moment of the call. BeginLayer therefore calls it before
// pushing the new layer and EndLayer after popping the old one, and both get the image below.
QImage* TPDFQtRenderDevice::ParentImage(QPoint& origin) {
  if (FLayers.empty()) {
    origin = QPoint();
    return FImage;
  }
  origin = QPoint(FLayers.back()->Area.Left, FLayers.back()->Area.Top);
  return &FLayers.back()->Image;
}

// On false no layer has been pushed and the drawing state is unchanged, so the caller must not end
// it: that would end the layer below instead.
bool TPDFQtRenderDevice::BeginLayer(const TPDFDeviceLayer& layer) {
  // A detached layer is cut only to the page image, any other also to the layer it lies in.
  const TRect below = layer.Detached ? TRect{0, 0, FImage->width(), FImage->height()} : LayerArea();
  TRect area{std::max(layer.Area.Left, below.Left), std::max(layer.Area.Top, below.Top),
             std::min(layer.Area.Right, below.Right), std::min(layer.Area.Bottom, below.Bottom)};
  // The sides are taken in 64 bits so that neither the differences nor the byte count overflow.
  const int64_t w = int64_t(area.Right) - area.Left, h = int64_t(area.Bottom) - area.Top;
  if (w <= 0 || h <= 0) return false;
  const bool nonIsolated = !layer.Isolated && !layer.Filled;
  // A non-isolated layer needs three bitmaps: its image, the untouched backdrop and the shape. At
  // 1000 × 1000 pixels that is 12,000,000 bytes against 4,000,000 for the others.
  const int64_t bytes = w * h * 4 * (nonIsolated ? 3 : 1);
  if (bytes > layer.MaxBytes) return false;
  auto l = std::make_unique<TLayer>();
  l->Area = area;
  l->Isolated = layer.Isolated;
  l->Knockout = layer.Knockout;
  l->FillColor = layer.FillColor;
  const QRect rect(area.Left, area.Top, int(w), int(h));
  QPoint origin;
  QImage* parent = ParentImage(origin);
  if (nonIsolated) {
    // Content must blend with what lies below, so the layer starts with those pixels, taken at its
    // place in the parent's own coordinates.
    l->Image = parent->copy(rect.translated(-origin)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    l->Initial = l->Image;
    // Separates the two copies now, so that a lack of memory shows in the null test below.
    l->Initial.detach();
    l->Shape = QImage(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (l->Image.isNull() || l->Initial.isNull() || l->Shape.isNull()) return false;
    // A new QImage has undefined pixels and must be cleared before anything is painted.
    l->Shape.fill(Qt::transparent);
  } else {
    l->Image = QImage(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
    if (l->Image.isNull()) return false;
    l->Image.fill(layer.Filled ? QColor::fromRgba(QRgb(layer.FillColor)) : QColor(Qt::transparent));
  }
  // What the painter below has, for the layer and for afterwards.
  const QPainter& below_painter = Painter();
  const bool antialias = below_painter.testRenderHint(QPainter::Antialiasing);
  // Kept for PopLayer, because SetTransform and SetClip inside the layer overwrite these fields.
  // The painter below is not used meanwhile and keeps its own state.
  l->ParentTransform = FTransform;
  l->ParentClipEmpty = FClipEmpty;
  l->ParentClipRect = FClipRect;
  l->ParentClips = FClips;
  l->ParentHasClip = FHasClip;
  auto begin = [&](QImage& image) {
    auto p = std::make_unique<QPainter>(&image);
    p->setRenderHint(QPainter::Antialiasing, antialias);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Opacity is the composite's, not the layer's content's.
    p->setOpacity(1);
    // The layer starts with the clip in force below, shifted to its own corner.
    ApplyClip(*p, QPoint(area.Left, area.Top));
    p->setTransform(FTransform * QTransform::fromTranslate(-area.Left, -area.Top));
    return p;
  };
  // The painters point to images inside the layer. Moving the unique_ptr into FLayers leaves the
  // layer at its address, so those pointers stay valid.
  l->Painter = begin(l->Image);
  if (nonIsolated) l->ShapePainter = begin(l->Shape);
  FLayers.push_back(std::move(l));
  return true;
}

std::unique_ptr<TPDFQtRenderDevice::TLayer> TPDFQtRenderDevice::PopLayer() {
  // There must be at least one layer; both callers test this first.
  std::unique_ptr<TLayer> l = std::move(FLayers.back());
  FLayers.pop_back();
  // The painters have to end before the images are read or destroyed. The saved fields then match
  // again what the painter below holds.
  if (l->Painter) l->Painter->end();
  if (l->ShapePainter) l->ShapePainter->end();
  FTransform = l->ParentTransform;
  FClipEmpty = l->ParentClipEmpty;
  FClipRect = l->ParentClipRect;
  FClips = l->ParentClips;
  FHasClip = l->ParentHasClip;
  return l;
}

void TPDFQtRenderDevice::EndLayer(const TPDFDeviceLayerComposite& composite) {
  if (FLayers.empty()) return;
  std::unique_ptr<TLayer> l = PopLayer();
  // The image still contains the backdrop it started from, and compositing it like that would
  // count the backdrop twice.
  if (!l->Isolated && !l->Initial.isNull()) PDFRemoveBackdrop(View(l->Image), View(l->Initial), View(l->Shape));
  // Declared outside the condition because the parameters keep a pointer to these bytes until the
  // last composite.
  std::vector<uint8_t> mask;
  TPDFCompositeParameters p;
  p.Mode = composite.Mode;
  p.Opacity = composite.Opacity;
  p.ShapeAlpha = composite.ShapeAlpha;
  const int32_t w = l->Area.Right - l->Area.Left;
  if (composite.Mask) {
    // Cut to the layer's area, so that mask and layer share one pixel index and the row length is
    // the layer's width.
    mask = MaskOver(*composite.Mask, l->Area);
    p.Mask = {mask.data(), w};
  }
  QPoint origin;
  QImage* parent = ParentImage(origin);
  TLayer* below = ParentLayer();
  // In the coordinates of the image below: a layer at (120, 80) over a parent at (100, 50) goes to
  // (20, 30).
  const QRect rect = QRect(l->Area.Left, l->Area.Top, w, l->Area.Bottom - l->Area.Top).translated(-origin);
  if (below && below->Knockout) {
    p.Knockout = true;
    // Members of a knockout group are composited against the group's initial backdrop and not
    // against earlier members. An isolated group has none, and Initial stays empty.
    if (!below->Initial.isNull()) p.Initial = View(below->Initial, rect);
  }
  if (IsPremultipliedBGRA(*parent)) {
    PDFCompositeBitmap(View(*parent, rect), View(l->Image), p);
  } else {
    // Another format below: composited on a premultiplied copy, written back.
    QImage part = parent->copy(rect).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (part.isNull()) return;
    PDFCompositeBitmap(View(part), View(l->Image), p);
    QPainter& painter = Painter();
    painter.save();
    painter.resetTransform();
    painter.setClipping(false);
    painter.setOpacity(1);
    // The copy already contains the pixels below, so it has to replace them; drawing it over them
    // would blend translucent pixels a second time.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(rect.topLeft(), part);
    painter.restore();
  }
  // A non-isolated group below keeps its own alpha beside its colours.
  if (below && !below->Shape.isNull()) {
    // The shape starts transparent and has no backdrop colours to blend with, so the layer enters
    // it in normal mode and without an initial backdrop. Opacity, mask and knockout stay as for
    // the image.
    TPDFCompositeParameters shape = p;
    shape.Mode = TPDFBlendMode::bmNormal;
    shape.Initial = {};
    PDFCompositeBitmap(View(below->Shape, rect), View(l->Image), shape);
  }
}

bool TPDFQtRenderDevice::EndLayerAsMask(bool luminosity, const TPDFTransferTable& table, TPDFDeviceMask& mask) {
  if (FLayers.empty()) return false;
  // The layer is taken off the stack without being drawn onto the one below; its pixels serve only
  // to compute the mask.
  std::unique_ptr<TLayer> l = PopLayer();
  const int32_t w = l->Area.Right - l->Area.Left, h = l->Area.Bottom - l->Area.Top;
  auto bits = std::make_shared<std::vector<uint8_t>>(size_t(w) * size_t(h));
  const QRgb fill = QRgb(l->FillColor);
  const uint8_t backdrop[3] = {uint8_t(qRed(fill)), uint8_t(qGreen(fill)), uint8_t(qBlue(fill))};
  PDFExtractMask(View(l->Image), luminosity, backdrop, table, bits->data(), w);
  mask.Bits = std::move(bits);
  mask.Area = l->Area;
  if (luminosity) {
    // Beyond the layer only the fill colour counts, so Outside is the table entry for its
    // luminosity. The bytes go in as blue, green, red, hence the reversed order, and the alpha of
    // 255 keeps the black second colour from showing through.
    const uint8_t opaque[4] = {backdrop[2], backdrop[1], backdrop[0], 255};
    const uint8_t none[3] = {0, 0, 0};
    mask.Outside = table[TPDFLuminosityMaskBlender::Luminosity(opaque, none)];
  } else {
    // Beyond the layer the alpha is 0; with an identity table Outside is then 0 as well.
    mask.Outside = table[0];
  }
  return true;
}

// --- Textures ---------------------------------------------------------------------

TPDFDeviceTexture::TPDFDeviceTexture() = default;
TPDFDeviceTexture::~TPDFDeviceTexture() = default;

std::shared_ptr<TPDFDeviceTexture> TPDFDeviceTexture::Create(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  std::shared_ptr<TPDFDeviceTexture> texture(new TPDFDeviceTexture());
  // Premultiplied like the layers. Null is returned for a size that is not positive or when the
  // memory cannot be had.
  texture->FImage = std::make_unique<QImage>(width, height, QImage::Format_ARGB32_Premultiplied);
  if (texture->FImage->isNull()) return nullptr;
  texture->FImage->fill(Qt::transparent);
  return texture;
}

int32_t TPDFDeviceTexture::Width() const { return FImage->width(); }
int32_t TPDFDeviceTexture::Height() const { return FImage->height(); }
// Add this to a pixel pointer to get to the next row.
int32_t TPDFDeviceTexture::PixelsPerRow() const { return int32_t(FImage->bytesPerLine() / 4); }
// Qt may give the image a new buffer here when it shares its pixels with a copy, so fetch the
// pointer anew before writing and do not keep it.
uint32_t* TPDFDeviceTexture::Bits() { return reinterpret_cast<uint32_t*>(FImage->bits()); }
const uint32_t* TPDFDeviceTexture::Bits() const { return reinterpret_cast<const uint32_t*>(FImage->constBits()); }
QImage* TPDFDeviceTexture::Canvas() const { return FImage.get(); }

// --- Pictures ---------------------------------------------------------------------

TPDFRenderImage::TPDFRenderImage() = default;

// A bad size or failed allocation leaves the picture null, which callers find out through IsNull.
// RGB32 is a format onto which EndLayer can composite directly.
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
// The picture keeps ownership; the pointer is null for a null picture.
QImage* TPDFRenderImage::Canvas() const { return FImage.get(); }

void TPDFRenderImage::ReadRGBRow(int32_t y, uint8_t* out) const {
  // For a null picture or a row outside it, `out` stays as it was. Otherwise it must have room for
  // 3 · width bytes.
  if (IsNull() || y < 0 || y >= FImage->height()) return;
  const QRgb* row = reinterpret_cast<const QRgb*>(FImage->constScanLine(y));
  const int32_t width = FImage->width();
  for (int32_t x = 0; x < width; ++x) {
    // The channels are taken from the pixel's value, so the byte order of the machine does not
    // matter: 0xFF336699 gives 0x33, 0x66, 0x99.
    const QRgb pixel = row[x];
    out[3 * x] = uint8_t(qRed(pixel));
    out[3 * x + 1] = uint8_t(qGreen(pixel));
    out[3 * x + 2] = uint8_t(qBlue(pixel));
  }
}

bool TPDFRenderImage::SavePNG(const QString& fileName) const {
  if (IsNull()) return false;
  // Rows are converted as the writer asks for them, without a second copy of the whole picture.
  return PDFWriteRGBPNG(fileName, Width(), Height(), [this](int32_t y, uint8_t* rgb) { ReadRGBRow(y, rgb); });
}

bool PDFDecodePictureFile(std::span<const uint8_t> bytes, int64_t maxPixels, TPDFPictureFilePixels& pixels) {
  // Cleared first and filled only after the last test that can fail, so false always leaves it
  // empty.
  pixels = TPDFPictureFilePixels();
  if (bytes.empty() || bytes.size() > size_t(std::numeric_limits<int>::max())) return false;
  // Wraps the caller's bytes without a copy; they must stay in place while the reader runs.
  const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  // The size from the header bounds what the reader may allocate.
  if (!size.isValid() || size.width() <= 0 || size.height() <= 0 ||
      int64_t(size.width()) * size.height() > maxPixels)
    return false;
  // Four bytes per pixel, in MiB and rounded up: 10,000,000 pixels give 38 + 1 = 39. The added 1
  // also keeps a small maxPixels from giving 0, which Qt takes as no limit.
  reader.setAllocationLimit(int(std::min<int64_t>(maxPixels * 4 / (1024 * 1024) + 1, 2047)));
  QImage image = reader.read();
  // The decoded picture is measured again, as it need not have the size announced in the header.
  if (image.isNull() || int64_t(image.width()) * image.height() > maxPixels) return false;
  const bool alpha = image.hasAlphaChannel();
  // Both formats store red, green, blue in this order in memory on any machine, with colours not
  // multiplied by alpha.
  image = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (image.isNull()) return false;
  pixels.Width = image.width();
  pixels.Height = image.height();
  const size_t w = size_t(pixels.Width), h = size_t(pixels.Height);
  pixels.RGB.resize(w * h * 3);
  bool translucent = false;
  if (alpha) pixels.Alpha.resize(w * h);
  for (size_t y = 0; y < h; ++y) {
    const uchar* row = image.constScanLine(int(y));
    if (!alpha) {
      // Copied row by row because QImage pads rows to a multiple of 4 bytes: at 5 pixels, 15 bytes
      // are used out of 16.
      std::copy(row, row + w * 3, pixels.RGB.begin() + std::ptrdiff_t(y * w * 3));
      continue;
    }
    for (size_t x = 0; x < w; ++x) {
      pixels.RGB[(y * w + x) * 3] = row[x * 4];
      pixels.RGB[(y * w + x) * 3 + 1] = row[x * 4 + 1];
      pixels.RGB[(y * w + x) * 3 + 2] = row[x * 4 + 2];
      pixels.Alpha[y * w + x] = row[x * 4 + 3];
      translucent = translucent || row[x * 4 + 3] != 255;
    }
  }
  // An alpha channel of nothing but 255 is dropped, so an empty Alpha means an opaque picture.
  if (!translucent) pixels.Alpha.clear();
  return true;
}

}  // namespace pdf

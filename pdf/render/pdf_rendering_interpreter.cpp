/*
 * Turns PDF content commands into drawing calls on a render device. The base interpreter keeps the
 * graphics state; the overrides here let it act and then refresh what depends on it: brushes, the
 * clip list and the text side. Paths, images, shadings and strings are painted in callbacks given
 * to PerformRendering with their device bounds and alpha. A decoded image calls back into
 * DrawImage, which hands it on in bands. BeginExport makes the device and the text side, EndExport
 * releases them. Brushes with a source get their texture once the area to paint is known.
 */
#include "pdf/render/pdf_rendering_interpreter.h"

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_image_storage.h"
#include "pdf/document/pdf_pattern_base.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/image/image_cache.h"
#include "pdf/image/image_work_thread.h"
#include "pdf/render/pdf_brush_helper.h"
#include "pdf/render/pdf_shading_painters.h"
#include "pdf/text/pdf_fonts.h"

#include <QHash>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace pdf {

// --- The text side's factory ------------------------------------------------------

namespace {

// A static inside the function is built on first use, so start-up code in another file can
// register a factory whatever the order of initialisation.
std::mutex& TextSideLock() {
  static std::mutex lock;
  return lock;
}

// Callers hold TextSideLock while they use the reference.
TPDFRenderingTextSideFactory& TextSideFactory() {
  static TPDFRenderingTextSideFactory factory;
  return factory;
}

}  // namespace

void PDFSetRenderingTextSideFactory(TPDFRenderingTextSideFactory factory) {
  std::lock_guard<std::mutex> lock(TextSideLock());
  TextSideFactory() = std::move(factory);
}

// Returns a copy, so the caller runs the factory without holding the lock.
TPDFRenderingTextSideFactory PDFRenderingTextSideFactory() {
  std::lock_guard<std::mutex> lock(TextSideLock());
  return TextSideFactory();
}

// --- The decoded-image cache of a document ------------------------------------------

namespace {

// Kept beside the document's image storage: the cache and the images it
// holds by id, so that an image that goes leaves the cache too.
class TDocumentImageCache {
 public:
  explicit TDocumentImageCache(int64_t capacity) : Cache(capacity) {}

  TPDFImageCacheItem GetImage(TPDFDocumentImage* image, const TPDFImageParameters& parameters) {
    {
      // The id is recorded before decoding, so that a Remove during it finds the image. The lock
      // ends with this block and is not held while the cache decodes.
      std::lock_guard<std::mutex> lock(FLock);
      FImages.insert(image->Guid(), image);
    }
    return Cache.GetImage(image, parameters);
  }

  void Remove(const QUuid& id) {
    IPDFDocumentImage* image = nullptr;
    {
      std::lock_guard<std::mutex> lock(FLock);
      // take() also erases the entry and gives null for an unknown id, in which case there is
      // nothing to remove.
      image = FImages.take(id);
    }
    if (image) Cache.RemoveItem(image);
  }

  TPDFImageDataCache Cache;
  // Lets one caller add the storage listener, however many threads ask for the cache at once.
  std::once_flag Listening;

 private:
  std::mutex FLock;
  // Plain pointers without ownership; the storage listener takes an entry out when its image goes.
  QHash<QUuid, IPDFDocumentImage*> FImages;
};

// The cache that belongs to the image's document, made on first request. Null for an image without
// a repository, which the caller then decodes for one use.
std::shared_ptr<TDocumentImageCache> ImageCacheOf(TPDFDocumentImage* image) {
  TPDFDocumentRepository* repository = image->GetRepository();
  if (!repository) return nullptr;
  TPDFDocumentImageDataStorage& storage = repository->ImageDataStorage();
  const int64_t capacity = storage.MaxCacheSize();
  // The cast is unchecked: the storage's extension has to be a TDocumentImageCache.
  auto cache = std::static_pointer_cast<TDocumentImageCache>(
      storage.Extension([capacity] { return std::make_shared<TDocumentImageCache>(capacity); }));
  if (!cache) return nullptr;
  std::call_once(cache->Listening, [&] {
    // A shared pointer here would let the listener keep the cache alive.
    std::weak_ptr<TDocumentImageCache> weak = cache;
    storage.AddListener([weak](const QUuid& id) {
      if (auto c = weak.lock()) c->Remove(id);
    });
  });
  return cache;
}

TPDFDeviceColor ToDeviceColor(const TPDFColor& color, double alpha) {
  // Alpha is cut off while the colour parts are rounded: 0.5 gives alpha 127 but a colour byte of
  // 128. A null colour is opaque whatever alpha is passed.
  const uint8_t a = color.IsNull() ? 255 : uint8_t(std::trunc(std::clamp(alpha, 0.0, 1.0) * 255));
  const TPDFARGBColor argb = TPDFARGBColor::Create(color.IsNull() ? TPDFColor::Create(0.0) : color);
  auto byte = [](double v) { return uint8_t(std::nearbyint(std::clamp(v, 0.0, 1.0) * 255)); };
  return PDFDeviceColor(a, byte(argb.FRed), byte(argb.FGreen), byte(argb.FBlue));
}

double Length(double x, double y) { return std::sqrt(x * x + y * y); }

// Lines cut to a rectangle (Liang–Barsky); false when nothing is left.
bool ClipLine(const TPDFDeviceRect& r, TPDFDevicePoint& a, TPDFDevicePoint& b) {
  // t0 to t1 is the part of the line still kept; each edge narrows it. With X from 0 to 10, a line
  // from (-5, 5) to (15, 5) keeps 0.25 to 0.75, that is (0, 5) to (10, 5).
  double t0 = 0, t1 = 1;
  const double dx = b.X - a.X, dy = b.Y - a.Y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.X - r.Left, r.Right - a.X, a.Y - r.Top, r.Bottom - a.Y};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this edge: the line is wholly outside it, or the edge does not limit it.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  // Both ends are computed before `a` is overwritten, as both start from it.
  const TPDFDevicePoint start{a.X + t0 * dx, a.Y + t0 * dy};
  const TPDFDevicePoint end{a.X + t1 * dx, a.Y + t1 * dy};
  a = start;
  b = end;
  return true;
}

// Curves as lines, for the guard cut.
void FlattenFigures(const TPDFDevicePath& path, std::vector<std::vector<TPDFDevicePoint>>& figures,
                    std::vector<bool>& closed) {
  const auto& pts = path.Points();
  size_t k = 0;
  for (TPDFDevicePath::TOp op : path.Ops()) {
    switch (op) {
      case TPDFDevicePath::TOp::Move:
        figures.push_back({pts[k++]});
        closed.push_back(false);
        break;
      case TPDFDevicePath::TOp::Line:
        // A line without a move before it starts a figure at its own point, so that figures.back()
        // exists.
        if (figures.empty()) {
          figures.push_back({});
          closed.push_back(false);
        }
        figures.back().push_back(pts[k++]);
        break;
      case TPDFDevicePath::TOp::Cubic: {
        if (figures.empty()) {
          // A cubic without a current point takes its first control point as the start.
          figures.push_back({pts[k]});
          closed.push_back(false);
        }
        const TPDFDevicePoint p0 = figures.back().back(), p1 = pts[k], p2 = pts[k + 1], p3 = pts[k + 2];
        k += 3;
        const double span = Length(p1.X - p0.X, p1.Y - p0.Y) + Length(p2.X - p1.X, p2.Y - p1.Y) +
                            Length(p3.X - p2.X, p3.Y - p2.Y);
        // About one line for every 4 units of the control polygon, within 4 to 256: a span of 100
        // gives 25 lines, a span of 8 gives 4.
        const int steps = int(std::clamp(span / 4, 4.0, 256.0));
        for (int i = 1; i <= steps; ++i) {
          const double t = double(i) / steps, u = 1 - t;
          const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
          figures.back().push_back(
              {w0 * p0.X + w1 * p1.X + w2 * p2.X + w3 * p3.X, w0 * p0.Y + w1 * p1.Y + w2 * p2.Y + w3 * p3.Y});
        }
        break;
      }
      case TPDFDevicePath::TOp::Close:
        // Marks the figure and adds no point; GuardArea and GuardLines close it in their own ways.
        if (!closed.empty()) closed.back() = true;
        break;
    }
  }
}

bool Inside(const TPDFDeviceRect& guard, const TPDFDeviceRect& bounds) {
  return bounds.Left >= guard.Left && bounds.Right <= guard.Right && bounds.Top >= guard.Top &&
         bounds.Bottom <= guard.Bottom;
}

// An area cut to the guard rectangle (each figure as a polygon).
TPDFDevicePath GuardArea(const TPDFDevicePath& path, const TPDFDeviceRect& guard) {
  // A path within the guard keeps its curves; one that reaches beyond it comes back as straight
  // lines.
  if (Inside(guard, path.Bounds())) return path;
  std::vector<std::vector<TPDFDevicePoint>> figures;
  std::vector<bool> closed;
  FlattenFigures(path, figures, closed);
  TPDFDevicePath result;
  for (auto& figure : figures) {
    std::vector<TPDFDevicePoint> pts = std::move(figure);
    // Sutherland-Hodgman clipping: each pass cuts the polygon at one edge and feeds the next, in
    // the order left, right, top, bottom.
    for (int edge = 0; edge < 4 && pts.size() >= 2; ++edge) {
      auto inside = [&](const TPDFDevicePoint& p) {
        switch (edge) {
          case 0: return p.X >= guard.Left;
          case 1: return p.X <= guard.Right;
          case 2: return p.Y >= guard.Top;
          default: return p.Y <= guard.Bottom;
        }
      };
      auto cut = [&](const TPDFDevicePoint& p, const TPDFDevicePoint& c) {
        if (edge < 2) {
          // The divisor cannot be zero, since cut() is called for two points on different sides of
          // the edge.
          const double e = edge == 0 ? guard.Left : guard.Right;
          const double t = (e - p.X) / (c.X - p.X);
          return TPDFDevicePoint{e, p.Y + t * (c.Y - p.Y)};
        }
        const double e = edge == 2 ? guard.Top : guard.Bottom;
        const double t = (e - p.Y) / (c.Y - p.Y);
        return TPDFDevicePoint{p.X + t * (c.X - p.X), e};
      };
      std::vector<TPDFDevicePoint> out;
      for (size_t i = 0; i < pts.size(); ++i) {
        const TPDFDevicePoint& c = pts[i];
        const TPDFDevicePoint& p = pts[(i + pts.size() - 1) % pts.size()];
        // Going in adds the crossing and the point, going out the crossing alone. With the left
        // edge at 0, the side from (-4, 0) to (4, 8) adds (0, 4) and (4, 8). The first point's
        // predecessor is the last, which closes the polygon.
        if (inside(c)) {
          if (!inside(p)) out.push_back(cut(p, c));
          out.push_back(c);
        } else if (inside(p)) {
          out.push_back(cut(p, c));
        }
      }
      pts = std::move(out);
    }
    if (pts.size() < 2) continue;
    result.MoveTo(pts[0].X, pts[0].Y);
    for (size_t i = 1; i < pts.size(); ++i) result.LineTo(pts[i].X, pts[i].Y);
    result.CloseFigure();
  }
  return result;
}

// Lines of a stroke cut to the guard rectangle.
TPDFDevicePath GuardLines(const TPDFDevicePath& path, const TPDFDeviceRect& guard) {
  if (Inside(guard, path.Bounds())) return path;
  std::vector<std::vector<TPDFDevicePoint>> figures;
  std::vector<bool> closed;
  FlattenFigures(path, figures, closed);
  TPDFDevicePath result;
  for (size_t f = 0; f < figures.size(); ++f) {
    std::vector<TPDFDevicePoint>& pts = figures[f];
    // The closing side becomes a line of its own, because the cut result is made of open pieces.
    if (closed[f] && !pts.empty()) pts.push_back(pts.front());
    bool open = false;
    for (size_t i = 1; i < pts.size(); ++i) {
      TPDFDevicePoint a = pts[i - 1], b = pts[i];
      // Asked before ClipLine moves `a`: if the start lies outside, the piece cannot join the one
      // before.
      const bool wholeA = a.X >= guard.Left && a.X <= guard.Right && a.Y >= guard.Top && a.Y <= guard.Bottom;
      if (!ClipLine(guard, a, b)) {
        open = false;
        continue;
      }
      if (!open || !wholeA) result.MoveTo(a.X, a.Y);
      result.LineTo(b.X, b.Y);
      // An end that the cut left in place lets the next line go on from it, which keeps the join
      // between them. A moved end makes the next piece start anew.
      open = b.X == pts[i].X && b.Y == pts[i].Y;
    }
  }
  return result;
}

// Device pixels of `bounds` that can be seen (defined with the pattern brushes).
TRect VisibleArea(const TPDFDeviceRect& bounds, TSize size, const TRectF& page, const TPDFDeviceClipList& clips);

}  // namespace

// --- Life cycle --------------------------------------------------------------------------

TPDFRenderingInterpreter::TPDFRenderingInterpreter(const TPDFLimits& limits)
    : TPDFCustomCommandInterpreter(limits), FRenderLimits(limits) {}

TPDFRenderingInterpreter::~TPDFRenderingInterpreter() {
  // The text side goes before the device.
  FTextSide.reset();
  FDevice.reset();
}

void TPDFRenderingInterpreter::Initialize() {
  TPDFCustomCommandInterpreter::Initialize();
  FNonStrokingBrushStack.clear();
  FStrokingBrushStack.clear();
  FRegionStack.clear();
  FCurrentClip.clear();
}

void TPDFRenderingInterpreter::Finalize() {
  FNonStrokingBrushStack.clear();
  FStrokingBrushStack.clear();
  FRegionStack.clear();
  FCurrentClip.clear();
  TPDFCustomCommandInterpreter::Finalize();
}

TPDFRenderParameters* TPDFRenderingInterpreter::RenderParameters() const {
  // Null when the parameters are missing or of another type, so callers test the result.
  return dynamic_cast<TPDFRenderParameters*>(Parameters());
}

TPointF TPDFRenderingInterpreter::GetBoundsOffset() const {
  const TPDFRenderParameters* p = RenderParameters();
  return p ? p->Position : TPointF();
}

std::unique_ptr<IPDFRenderDevice> TPDFRenderingInterpreter::CreateGraphics() {
  TPDFRenderParameters* p = RenderParameters();
  // Without a canvas there is no device, and the drawing methods then return at once.
  if (!p || !p->Canvas) return nullptr;
  return PDFCreateImageRenderDevice(p->Canvas);
}

void TPDFRenderingInterpreter::ReleaseGraphics() { FDevice.reset(); }

void TPDFRenderingInterpreter::InitializeGraphics() {
  if (!FDevice) return;
  FDevice->SetAntialiasing(true);
  FDevice->SetTransform(TPDFTransformationMatrix::Create());
  FDevice->SetOpacity(1);
}

void TPDFRenderingInterpreter::BeginExport() {
  // Pattern brushes of an earlier export are not used again.
  FPatternBrushes.reset();
  // The device comes first, because UpdateClip further down does nothing without one.
  FDevice = CreateGraphics();
  InitializeGraphics();
  FCurrentClip.clear();
  FRegionStack.clear();
  FNonStrokingBrushStack.clear();
  FStrokingBrushStack.clear();
  ResetTransparency();
  TPDFCustomCommandInterpreter::BeginExport();
  // With no factory registered no text side is made; the methods that forward to it test for null.
  // It is told of the export last, when clip and brushes are in place.
  if (TPDFRenderingTextSideFactory factory = PDFRenderingTextSideFactory()) FTextSide = factory();
  UpdateClip();
  UpdateBrushes();
  if (FTextSide) FTextSide->BeginExport(*this);
}

void TPDFRenderingInterpreter::EndExport() {
  // Releases everything even if ending the text throws: the text side first, the device last.
  struct TRelease {
    TPDFRenderingInterpreter& Self;
    ~TRelease() {
      Self.FTextSide.reset();
      Self.ResetTransparency(true);
      Self.FPatternBrushes.reset();
      Self.ReleaseGraphics();
    }
  } release{*this};
  // Ends a text object the content may have left open, while the text side still exists to handle
  // it.
  EndText();
  if (FTextSide) FTextSide->EndExport(*this);
}

void TPDFRenderingInterpreter::InitializePageClippingRect(TPointF p1, TPointF p2) {
  TPDFCustomCommandInterpreter::InitializePageClippingRect(p1, p2);
  FBoundingBoxRectangle = TPDFRectangle::Create(std::min(p1.X, p2.X), std::min(p1.Y, p2.Y), std::max(p1.X, p2.X),
                                                std::max(p1.Y, p2.Y));
  // Far outside the page nothing can be seen; Qt gets nothing beyond this.
  const TRectF r = PageClippingRect();
  const double w = std::fabs(double(r.Right) - r.Left), h = std::fabs(double(r.Bottom) - r.Top);
  // A page of 600 by 800 gets a margin of 1824, so the guard runs from -1824 to 2424 across and to
  // 2624 down.
  const double margin = std::max(w, h) + 1024;
  FGuardRect = {std::min(r.Left, r.Right) - margin, std::min(r.Top, r.Bottom) - margin,
                std::max(r.Left, r.Right) + margin, std::max(r.Top, r.Bottom) + margin};
}

// --- Geometry -------------------------------------------------------------------------------

TPDFTransformationMatrix TPDFRenderingInterpreter::UserToDeviceMatrix() const {
  // User space goes through the current matrix first and the page's device matrix second; the
  // order matters.
  return TPDFTransformationMatrix::Multiply(TransformMatrix(), GetDeviceTransformMatrix());
}

TPDFDeviceMapping TPDFRenderingInterpreter::DeviceMapping() const {
  TPDFDeviceMapping m;
  m.ScaleFactor = Parameters() ? Parameters()->ScaleFactor : 0;
  m.Offset = {BoundsOffset().X, BoundsOffset().Y};
  // The angle is kept in radians; the mapping wants whole degrees.
  m.RotationDegrees = int32_t(std::lround(RotationAngle() * 180.0 / std::numbers::pi)) % 360;
  return m;
}

double TPDFRenderingInterpreter::NonStrokingAlpha() const {
  return std::clamp(GraphicsState()->Parameters()->NonStrokingColorAlpha(), 0.0, 1.0);
}

double TPDFRenderingInterpreter::StrokingAlpha() const {
  return std::clamp(GraphicsState()->Parameters()->StrokingColorAlpha(), 0.0, 1.0);
}

// --- Brushes and pens ----------------------------------------------------------------------

void TPDFRenderingInterpreter::UpdateBrushes() {
  TPDFGraphicsState* state = GraphicsState();
  // Both brushes are made again after a change to either, as each depends on its colour and its
  // alpha.
  auto make = [this](const TPDFColor& color, double alpha) {
    if (color.Pattern()) return TPDFBrushHelper::CreateBrush(*this, color, alpha);
    TPDFDeviceBrush brush;
    // A pattern space before a pattern is chosen paints nothing.
    if (!color.IsNull() && color.Components().empty()) {
      brush.IsEmpty = true;
      return brush;
    }
    brush.Color = ToDeviceColor(color, alpha);
    return brush;
  };
  FNonStrokingBrush = make(state->NonStrokingColor(), NonStrokingAlpha());
  FStrokingBrush = make(state->StrokingColor(), StrokingAlpha());
}

// Makes a pen whose width is already in device units, for a line from p to q. UserSpacePen is its
// counterpart for strokes drawn under the current matrix.
TPDFDevicePen TPDFRenderingInterpreter::CreatePen(TPointF p, TPointF q, double* deviceWidth,
                                                  double* userWidth) const {
  const TPDFGraphicsStateParameters* gs = GraphicsState()->Parameters();
  const TPDFTransformationMatrix m = TransformMatrix();
  const double s = Parameters() ? Parameters()->ScaleFactor : 1;
  // The arguments are x before y. A horizontal line on an unrotated page gives a quarter turn, so
  // the scale below is measured along (0, 1), across the line.
  double theta = std::atan2(double(q.X) - p.X, double(q.Y) - p.Y) + RotationAngle();
  theta = std::fmod(theta, 2 * std::numbers::pi);
  if (theta < 0) theta += 2 * std::numbers::pi;
  // Length of a unit vector after the matrix, that is, the scale in that direction.
  auto k = [&](double x, double y) { return Length(m.M11() * x + m.M21() * y, m.M12() * x + m.M22() * y); };
  const double kk = k(std::cos(theta), std::sin(theta));
  const double lw = gs->LineWidth();
  // Widths below 0.1 become one device pixel; others follow the matrix and the scale factor: 3
  // with kk = 2 and s = 1.5 gives 9.
  const double dw = lw < 0.1 ? 1.0 : lw * kk * s;
  // The same width in user units. For a hairline it is the inverse of the scale, 0.5 at a scale of
  // 2; the small bound keeps the division finite.
  const double wu = lw >= 0.1 ? lw : 1.0 / std::max(1e-12, kk * s);
  if (deviceWidth) *deviceWidth = dw;
  if (userWidth) *userWidth = wu;
  TPDFDevicePen pen;
  pen.Color = FStrokingBrush.Color;
  pen.IsEmpty = FStrokingBrush.IsEmpty;
  pen.Texture = FStrokingBrush.Texture;
  pen.TextureMatrix = FStrokingBrush.TextureMatrix;
  pen.Source = FStrokingBrush.Source;
  pen.Width = dw;
  pen.Cap = gs->LineCapStyle();
  pen.Join = gs->LineJoinStyle();
  pen.MiterLimit = gs->MiterLimit();
  return pen;
}

namespace {

// Dash lengths of the line style in units of `unit` (the pen width in user
// units); empty for a solid line.
void SetDashes(TPDFDevicePen& pen, const TPDFLineStyle* style, double unit) {
  pen.Dashes.clear();
  if (!style) return;
  const std::vector<double>& pattern = style->Pattern();
  if (pattern.empty()) return;
  double total = 0;
  for (double v : pattern) total += std::fabs(v);
  // A pattern whose lengths are all zero has no dash to draw and counts as solid. The negated test
  // also catches a sum that is not a number.
  if (!(total > 0)) return;
  const double u = std::max(1e-5, unit);
  // Lengths become multiples of the pen width: 6 and 3 with a unit of 2 give 3 and 1.5, and a
  // phase of 4 gives 2. A negative length counts as 0, or is dropped with butt caps.
  for (double v : pattern) {
    if (v > 0)
      pen.Dashes.push_back(v / u);
    else if (v == 0 || pen.Cap != TPDFLineCapStyle::lcsButt)
      pen.Dashes.push_back(0);
  }
  if (pen.Dashes.empty()) return;
  pen.DashOffset = style->Phase() / u;
}

}  // namespace

TPDFDevicePen TPDFRenderingInterpreter::UserSpacePen() const {
  const TPDFGraphicsStateParameters* gs = GraphicsState()->Parameters();
  TPDFDevicePen pen;
  pen.Color = FStrokingBrush.Color;
  pen.IsEmpty = FStrokingBrush.IsEmpty;
  pen.Texture = FStrokingBrush.Texture;
  pen.TextureMatrix = FStrokingBrush.TextureMatrix;
  pen.Source = FStrokingBrush.Source;
  pen.Cap = gs->LineCapStyle();
  pen.Join = gs->LineJoinStyle();
  pen.MiterLimit = gs->MiterLimit();
  const TPDFTransformationMatrix m = UserToDeviceMatrix();
  // The square root of the determinant is the mean scale of the matrix: stretches of 4 and 9 give
  // 6.
  const double scale = std::sqrt(std::fabs(double(m.M11()) * m.M22() - double(m.M12()) * m.M21()));
  const double lw = gs->LineWidth();
  // A line that would be thinner than a pixel is drawn one pixel wide: width 0.3 at scale 2 would
  // be 0.6.
  if (lw < 0.1 || lw * scale < 1) {
    pen.Cosmetic = true;
    pen.Width = 1;
    // The pen's one pixel is 1 / scale user units. At scale 2 a dash of 3 units becomes 3 / 0.5 =
    // 6 pen widths, so dashes keep their length in user space.
    SetDashes(pen, gs->LineStyle(), scale > 0 ? 1.0 / scale : 1.0);
  } else {
    pen.Width = lw;
    SetDashes(pen, gs->LineStyle(), lw);
  }
  return pen;
}

// --- Clips -----------------------------------------------------------------------------------

void TPDFRenderingInterpreter::UpdateClip() {
  if (!FDevice) return;
  const TRectF r = PageClippingRect();
  // The clipping rectangle may have its sides swapped, so they are put in order before anything is
  // cut from them.
  TPDFDeviceRect page{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                      std::max(r.Top, r.Bottom)};
  if (const TPDFRenderParameters* p = RenderParameters()) {
    const TRect& area = p->Rect;
    // An empty Rect sets no limit of its own.
    if (area.Right > area.Left && area.Bottom > area.Top) {
      page.Left = std::max(page.Left, double(area.Left));
      page.Top = std::max(page.Top, double(area.Top));
      page.Right = std::min(page.Right, double(area.Right));
      page.Bottom = std::min(page.Bottom, double(area.Bottom));
    }
  }
  // The device gets the page and the whole clip list again, not just the newest clip.
  FDevice->SetClip(page, FCurrentClip);
}

void TPDFRenderingInterpreter::IntersectClip() {
  const std::optional<bool> rule = ClipUseNonZeroWindingRule();
  // A clip without a stated rule uses the nonzero one.
  const bool nonZero = rule.value_or(true);
  TPDFGraphicsPathList paths = TPDFGraphicsPath::Transform(Paths(), TransformMatrix());
  // Paths are cut to the page box in place; where the clipper returns nothing the path stays as it
  // was.
  const TPDFPolygonClipper clipper(FBoundingBoxRectangle);
  for (auto& path : paths)
    if (auto clipped = clipper.Clip(*path)) path = std::move(clipped);
  const TPDFGraphicsPathBuilder builder(DeviceMapping(), Paths().size() <= 1 && IsTransformAxisAligned());
  TPDFDeviceClip clip;
  clip.NonZeroWinding = nonZero;
  const TPDFDeviceRect rect = paths.empty() ? TPDFDeviceRect() : builder.CreateRectangle(*paths.front());
  // One path that the builder reads as a rectangle with area is stored as that rectangle;
  // everything else goes the general way.
  if (paths.size() == 1 && !rect.IsEmpty()) {
    clip.Path.AddRectangle(rect);
  } else {
    // Parts without area clip everything away there, as PDF has it.
    clip.Path = builder.CreateFillPath(paths).GraphicsPath;
  }
  clip.Path = GuardArea(clip.Path, FGuardRect);
  // Clips are added and not merged. The visible region is where they overlap, and
  // RestoreGraphicsState brings back the shorter list.
  FCurrentClip.push_back(std::move(clip));
  UpdateClip();
}

void TPDFRenderingInterpreter::IntersectClipPath(const TPDFDevicePath& devicePath, bool nonZeroWinding) {
  TPDFDeviceClip clip;
  // The path has to be in device space already, as the clip list holds device paths.
  clip.Path = GuardArea(devicePath, FGuardRect);
  clip.NonZeroWinding = nonZeroWinding;
  FCurrentClip.push_back(std::move(clip));
  UpdateClip();
}

// --- State stack -------------------------------------------------------------------------------

void TPDFRenderingInterpreter::SaveGraphicsState() {
  const int32_t depth = GraphicsStateStackDepth();
  TPDFCustomCommandInterpreter::SaveGraphicsState();
  // The base may decline to save. Then nothing is pushed here either, so that these stacks stay as
  // deep as its own.
  if (GraphicsStateStackDepth() == depth) return;
  FRegionStack.push_back(FCurrentClip);
  FNonStrokingBrushStack.push_back(FNonStrokingBrush);
  FStrokingBrushStack.push_back(FStrokingBrush);
  if (FTextSide) FTextSide->SaveGraphicsState(*this);
}

void TPDFRenderingInterpreter::RestoreGraphicsState() {
  const int32_t depth = GraphicsStateStackDepth();
  TPDFCustomCommandInterpreter::RestoreGraphicsState();
  // An unchanged depth means there was nothing to restore, and the current brushes and clips stay.
  if (GraphicsStateStackDepth() == depth) return;
  if (!FNonStrokingBrushStack.empty()) {
    FNonStrokingBrush = FNonStrokingBrushStack.back();
    FNonStrokingBrushStack.pop_back();
  }
  if (!FStrokingBrushStack.empty()) {
    FStrokingBrush = FStrokingBrushStack.back();
    FStrokingBrushStack.pop_back();
  }
  // Comparing sizes is enough because the intersect methods only append: an equal count means the
  // same clips, and the device need not be told.
  const bool clipChanged = FRegionStack.empty() || FRegionStack.back().size() != FCurrentClip.size();
  if (!FRegionStack.empty()) {
    FCurrentClip = std::move(FRegionStack.back());
    FRegionStack.pop_back();
  } else {
    FCurrentClip.clear();
  }
  if (clipChanged) UpdateClip();
  if (FTextSide) FTextSide->RestoreGraphicsState(*this);
}

void TPDFRenderingInterpreter::GraphicsStateRestored(TPDFGraphicsState* state) {
  // Flushes when the fill alphas truly differ; the small tolerance lets rounding pass.
  if (state && std::fabs(state->Parameters()->NonStrokingColorAlpha() - NonStrokingAlpha()) > 1e-12)
    FlushSemitransparentText();
}

void TPDFRenderingInterpreter::SetGraphicsStateParameters(TPDFGraphicsStateParameters* parameters) {
  // The base has to store the parameters first, as UpdateBrushes reads the new alphas from the
  // graphics state.
  TPDFCustomCommandInterpreter::SetGraphicsStateParameters(parameters);
  UpdateBrushes();
  if (FTextSide) FTextSide->SetGraphicsStateParameters(*this, parameters);
}

void TPDFRenderingInterpreter::SetColorForNonStrokingOperations(const TPDFColor& color) {
  // The state takes the colour first and UpdateBrushes reads it from there; the three setters
  // below keep the same order.
  TPDFCustomCommandInterpreter::SetColorForNonStrokingOperations(color);
  UpdateBrushes();
}

void TPDFRenderingInterpreter::SetColorForStrokingOperations(const TPDFColor& color) {
  TPDFCustomCommandInterpreter::SetColorForStrokingOperations(color);
  UpdateBrushes();
}

void TPDFRenderingInterpreter::SetColorSpaceForNonStrokingOperations(TPDFReferencedObject* colorSpace) {
  TPDFCustomCommandInterpreter::SetColorSpaceForNonStrokingOperations(colorSpace);
  UpdateBrushes();
}

void TPDFRenderingInterpreter::SetColorSpaceForStrokingOperations(TPDFReferencedObject* colorSpace) {
  TPDFCustomCommandInterpreter::SetColorSpaceForStrokingOperations(colorSpace);
  UpdateBrushes();
}

// --- Fills and strokes ---------------------------------------------------------------------------

void TPDFRenderingInterpreter::FillDevicePath(const TPDFDevicePath& path, const TPDFTransformationMatrix& toDevice,
                                              bool nonZeroWinding) {
  FillDevicePath(path, toDevice, nonZeroWinding, FNonStrokingBrush);
}

void TPDFRenderingInterpreter::FillDevicePath(const TPDFDevicePath& path, const TPDFTransformationMatrix& toDevice,
                                              bool nonZeroWinding, const TPDFDeviceBrush& brush) {
  if (!FDevice || IsCanceled() || brush.IsEmpty) return;
  // The path is transformed here in a copy, so the device's own transform is set to identity
  // below, or the matrix would apply twice.
  TPDFDevicePath device = path;
  device.Transform(toDevice);
  device = GuardArea(device, FGuardRect);
  FDevice->SetTransform(TPDFTransformationMatrix::Create());
  // A brush with a source gets its texture for the bounds of the cut path, so that nothing beyond
  // the guard is asked for.
  FDevice->FillPath(device, nonZeroWinding, brush.Source ? ResolveBrush(brush, device.Bounds()) : brush);
}

void TPDFRenderingInterpreter::StrokeDevicePath(const TPDFDevicePath& path, const TPDFTransformationMatrix& toDevice,
                                                const TPDFDevicePen& pen) {
  if (!FDevice || IsCanceled() || pen.IsEmpty) return;
  TPDFDevicePath device = path;
  device.Transform(toDevice);
  if (pen.Source) {
    // Path and pen are in user units, so the device needs the matrix while it measures the stroke.
    FDevice->SetTransform(toDevice);
    const TPDFDevicePen resolved = ResolvePen(pen, FDevice->StrokeBounds(path, pen));
    FDevice->SetTransform(TPDFTransformationMatrix::Create());
    if (resolved.IsEmpty) return;
    TPDFDevicePen ready = resolved;
    // With the source gone, the second call skips this branch and strokes with the finished
    // texture.
    ready.Source = nullptr;
    StrokeDevicePath(path, toDevice, ready);
    return;
  }
  if (!Inside(FGuardRect, device.Bounds())) {
    device = GuardLines(device, FGuardRect);
    TPDFDevicePen devicePen = pen;
    if (!pen.Cosmetic) {
      // The cut lines are in device space, so a pen in user units needs the mean scale. A cosmetic
      // pen is already in pixels.
      const double scale = std::sqrt(std::fabs(double(toDevice.M11()) * toDevice.M22() -
                                               double(toDevice.M12()) * toDevice.M21()));
      devicePen.Width = pen.Width * scale;
      // A wide pen draws solid here; dashes are counted from the start of a figure, and the cut
      // moves those starts.
      devicePen.Dashes.clear();
    }
    FDevice->SetTransform(TPDFTransformationMatrix::Create());
    FDevice->StrokePath(device, devicePen);
    return;
  }
  // Stroking under the matrix lets a line's width vary with its direction when the matrix
  // stretches unevenly. The identity is put back for later calls.
  FDevice->SetTransform(toDevice);
  FDevice->StrokePath(path, pen);
  FDevice->SetTransform(TPDFTransformationMatrix::Create());
}

void TPDFRenderingInterpreter::FillPaths(bool nonZeroWindingRule) {
  if (!FDevice || IsCanceled() || Paths().empty()) return;
  const TPDFGraphicsPathList paths = TPDFGraphicsPath::Transform(Paths(), TransformMatrix());
  const bool single = Paths().size() <= 1 && IsTransformAxisAligned();
  const TPDFGraphicsPathBuilder builder(DeviceMapping(), single);
  const TPDFFillPathInfo info = builder.CreateFillPath(paths);
  if (FNonStrokingBrush.IsEmpty) return;
  // Antialiasing is turned off for a single flat path under an axis-aligned matrix with a
  // smoothness of 0, which gives crisp edges.
  bool flat = single && GraphicsState()->Parameters()->SmoothnessTolerance() == 0;
  for (const auto& path : Paths())
    if (!path->IsFlat(true)) flat = false;
  // The fill's device bounds, with its area-less parts.
  TPDFDeviceRect bounds = info.GraphicsPath.Bounds();
  // Parts without area arrive as a separate path and are drawn as one-pixel lines; the bounds get
  // a pixel of room for them.
  if (!info.StrokePath.IsEmpty()) {
    const TPDFDeviceRect lines = info.StrokePath.Bounds();
    // With no filled part, its bounds say nothing and would distort the union.
    if (info.GraphicsPath.HasNoPoints()) bounds = lines;
    bounds = {std::min(bounds.Left, lines.Left) - 1, std::min(bounds.Top, lines.Top) - 1,
              std::max(bounds.Right, lines.Right) + 1, std::max(bounds.Bottom, lines.Bottom) + 1};
  }
  PerformRendering(bounds, NonStrokingAlpha(), [&] {
    FDevice->SetTransform(TPDFTransformationMatrix::Create());
    const bool smoothing = FDevice->Antialiasing();
    if (flat) FDevice->SetAntialiasing(false);
    const TPDFDevicePath area = GuardArea(info.GraphicsPath, FGuardRect);
    TPDFDeviceBrush brush = FNonStrokingBrush;
    // Resolved once with bounds that cover area and lines, so both use the same texture.
    if (brush.Source) brush = ResolveBrush(brush, bounds);
    FDevice->FillPath(area, nonZeroWindingRule, brush);
    // Resolving can leave the brush empty, and then the lines are skipped as well.
    if (!info.StrokePath.IsEmpty() && !brush.IsEmpty) {
      TPDFDevicePen pen;
      pen.Color = brush.Color;
      pen.Texture = brush.Texture;
      pen.TextureMatrix = brush.TextureMatrix;
      pen.Width = 1;
      pen.Cosmetic = true;
      FDevice->StrokePath(GuardLines(info.StrokePath, FGuardRect), pen);
    }
    FDevice->SetAntialiasing(smoothing);
  });
}

void TPDFRenderingInterpreter::StrokeOnePath(const TPDFGraphicsPath& path, TPDFDevicePen pen, double extension) {
  (void)extension;
  // The path in user space under the CTM: Qt strokes with the pen in user
  // units, so wide lines follow the CTM's anisotropy as PDF has it (in place
  // of cap extensions and rectangles drawn side by side).
  TPDFDevicePath userPath;
  userPath.MoveTo(path.StartPoint().X, path.StartPoint().Y);
  // Stays true when each segment is straight and ends at the start point. A curve counts as having
  // length even if it returns there.
  bool zeroLength = true;
  for (const auto& segment : path.Segments()) {
    const TPointF e = segment->EndPoint();
    if (!(e.X == path.StartPoint().X && e.Y == path.StartPoint().Y)) zeroLength = false;
    if (segment->IsStraight()) {
      userPath.LineTo(e.X, e.Y);
    } else {
      const auto& b = static_cast<const TPDFBezierGraphicsPathSegment&>(*segment);
      zeroLength = false;
      userPath.CubicTo(b.ControlPoint1().X, b.ControlPoint1().Y, b.ControlPoint2().X, b.ControlPoint2().Y, e.X, e.Y);
    }
  }
  if (path.IsClosed()) userPath.CloseFigure();
  const TPDFTransformationMatrix toDevice = UserToDeviceMatrix();
  if (zeroLength) {
    // A dot: round and square caps show one, and so does a hairline; wide
    // butt caps nothing.
    if (pen.Cap == TPDFLineCapStyle::lcsButt && !pen.Cosmetic) return;
    const TPointF c = path.StartPoint();
    const double lw = GraphicsState()->Parameters()->LineWidth();
    // Half the line width in user units, so the dot is stretched by the matrix like a stroke.
    const double r = std::max(lw, 0.0) / 2;
    TPDFDevicePath dot;
    if (pen.Cap == TPDFLineCapStyle::lcsRound && !pen.Cosmetic) {
      // The usual factor for drawing a quarter circle as one cubic: a radius of 2 puts the control
      // points about 1.105 from the axis.
      const double k = 0.5522847498 * r;
      dot.MoveTo(c.X + r, c.Y);
      dot.CubicTo(c.X + r, c.Y + k, c.X + k, c.Y + r, c.X, c.Y + r);
      dot.CubicTo(c.X - k, c.Y + r, c.X - r, c.Y + k, c.X - r, c.Y);
      dot.CubicTo(c.X - r, c.Y - k, c.X - k, c.Y - r, c.X, c.Y - r);
      dot.CubicTo(c.X + k, c.Y - r, c.X + r, c.Y - k, c.X + r, c.Y);
    } else {
      // Square caps, and hairlines with whatever cap, show a square parallel to the user axes.
      dot.AddRectangle({c.X - r, c.Y - r, c.X + r, c.Y + r});
    }
    dot.CloseFigure();
    TPDFDevicePath device = dot;
    device.Transform(toDevice);
    const TPDFDeviceRect b = device.Bounds();
    TPDFDeviceBrush dotBrush;
    dotBrush.Color = pen.Color;
    dotBrush.Texture = pen.Texture;
    dotBrush.TextureMatrix = pen.TextureMatrix;
    dotBrush.Source = pen.Source;
    // A dot under a pixel both ways becomes the pixel that holds its centre: (10.7, 3.2) fills
    // from (10, 3) to (11, 4).
    if (b.Width() < 1 && b.Height() < 1) {
      // At least one pixel.
      const TPDFDevicePoint p = {toDevice.Transform(c).X, toDevice.Transform(c).Y};
      TPDFDevicePath pixel;
      pixel.AddRectangle({std::floor(p.X), std::floor(p.Y), std::floor(p.X) + 1, std::floor(p.Y) + 1});
      FillDevicePath(pixel, TPDFTransformationMatrix::Create(), true, dotBrush);
      return;
    }
    FillDevicePath(dot, toDevice, true, dotBrush);
    return;
  }
  StrokeDevicePath(userPath, toDevice, pen);
}

void TPDFRenderingInterpreter::StrokePaths() {
  if (!FDevice || IsCanceled() || Paths().empty() || FStrokingBrush.IsEmpty) return;
  const TPDFDevicePen pen = UserSpacePen();
  const bool smoothing = FDevice->Antialiasing();
  bool flat = Paths().size() <= 1 && IsTransformAxisAligned() &&
              GraphicsState()->Parameters()->SmoothnessTolerance() == 0;
  for (const auto& path : Paths())
    if (!path->IsFlat(false)) flat = false;
  const TPDFTransformationMatrix m = UserToDeviceMatrix();
  const double scale = std::sqrt(std::fabs(double(m.M11()) * m.M22() - double(m.M12()) * m.M21()));
  // How far the stroke can reach beyond its path: half the width times the miter limit, plus 2
  // pixels. Width 2 at scale 3 with a limit of 10 gives 6 * 10 / 2 + 2 = 32.
  const double reach =
      std::max(1.0, GraphicsState()->Parameters()->LineWidth() * scale) * std::max(1.0, double(pen.MiterLimit)) / 2 + 2;
  PerformRendering(PathsDeviceBounds(reach), StrokingAlpha(), [&] {
    // Axis-parallel flat strokes of any width are drawn crisp (pens are at
    // least one pixel wide).
    if (flat) FDevice->SetAntialiasing(false);
    for (const auto& path : Paths()) {
      // A move with nothing after it leaves no mark, unlike a segment of zero length, which
      // StrokeOnePath may draw as a dot.
      if (path->SegmentCount() == 0) continue;
      StrokeOnePath(*path, pen, 0);
    }
    FDevice->SetAntialiasing(smoothing);
  });
}

// --- Images --------------------------------------------------------------------------------------

void TPDFRenderingInterpreter::DrawImage(TPDFDocumentImage* image) {
  if (!image || !FDevice || IsCanceled()) return;
  DrawDocumentImage(image);
}

void TPDFRenderingInterpreter::DrawDocumentImage(TPDFDocumentImage* image) {
  // The unit square: (u, v) with row 0 at user y = 1.
  const TPDFTransformationMatrix flip = TPDFTransformationMatrix::Create(1, 0, 0, -1, 0, 1);
  const TPDFTransformationMatrix unit = TPDFTransformationMatrix::Multiply(flip, UserToDeviceMatrix());
  const TPointF p0 = unit.Transform(TPointF(0, 0)), p1 = unit.Transform(TPointF(1, 0)),
                p2 = unit.Transform(TPointF(0, 1));
  // Sides in device pixels, rounded up, so an image of 0.4 pixel still counts as 1. They are also
  // the size asked of the decoder.
  const double w = std::ceil(Length(double(p1.X) - p0.X, double(p1.Y) - p0.Y));
  const double h = std::ceil(Length(double(p2.X) - p0.X, double(p2.Y) - p0.Y));
  // Stops images without extent; the negated tests catch sides that are not numbers too.
  if (!(w >= 1) || !(h >= 1)) return;
  // Nothing of it on the page: not decoded at all.
  const TPointF p3 = unit.Transform(TPointF(1, 1));
  const double left = std::min({p0.X, p1.X, p2.X, p3.X}), right = std::max({p0.X, p1.X, p2.X, p3.X});
  const double top = std::min({p0.Y, p1.Y, p2.Y, p3.Y}), bottom = std::max({p0.Y, p1.Y, p2.Y, p3.Y});
  const TSize size = FDevice->Size();
  if (right < 0 || bottom < 0 || left > size.Width || top > size.Height) return;
  const int32_t limit = 1 << 20;
  // The cap keeps the conversion to 32 bits in range for an image that is enlarged enormously.
  const TSize wanted{int32_t(std::min(w, double(limit))), int32_t(std::min(h, double(limit)))};
  const TPDFImageParameters parameters = TPDFImageParameters::Create(wanted, image->Interpolate(), true);
  TPDFImageCacheItem item;
  std::shared_ptr<TDocumentImageCache> cache = ImageCacheOf(image);
  // A drawing called off stops decoding too (the cache keeps nothing then).
  static const std::function<bool()> CNever;
  const TPDFImageWorkCancelScope scope(Parameters() ? Parameters()->CancelCallback : CNever);
  if (cache) {
    item = cache->GetImage(image, parameters);
  } else {
    // An image outside a document: decoded for this use only.
    TPDFImageDataCache once(0);
    item = once.GetImage(image, parameters);
  }
  if (item.IsNull() || !item.FData) return;
  // The item calls back into DrawImage, which reads the matrix and the image from these fields, so
  // they are set before it runs.
  FImageMatrix = unit;
  FImage = image;
  struct TClear {
    TPDFRenderingInterpreter& Self;
    // Clears the field on an exception as well, so that later image drawing does not take this
    // image for its own.
    ~TClear() { Self.FImage = nullptr; }
  } clear{*this};
  // The local `item` keeps the decoded data alive while the callback draws.
  PerformRendering({left, top, right, bottom}, NonStrokingAlpha(), [&] { item.FData->DrawImage(*this); });
}

namespace {

// One-bit gray shares the 8-bit formats, so its raster is read at one byte a pixel. A format not
// named here is taken as 24-bit colour.
TPDFDeviceImageFormat FormatOf(TPDFPixelFormat format, bool hasPalette) {
  switch (format) {
    case TPDFPixelFormat::pfArgb32bpp: return TPDFDeviceImageFormat::difBGRA32;
    case TPDFPixelFormat::pfGray8bit:
    case TPDFPixelFormat::pfGray1bit:
      return hasPalette ? TPDFDeviceImageFormat::difIndexed8 : TPDFDeviceImageFormat::difGray8;
    default: return TPDFDeviceImageFormat::difBGR24;
  }
}

std::vector<TPDFDeviceColor> ToPalette(const std::vector<TPDFARGBColor>& palette) {
  std::vector<TPDFDeviceColor> result;
  result.reserve(palette.size());
  auto byte = [](double v) { return uint8_t(std::nearbyint(std::clamp(v, 0.0, 1.0) * 255)); };
  // An alpha of 1 means opaque and becomes 255, lower values become 0, and higher ones are taken
  // as bytes: 128 stays 128.
  for (const TPDFARGBColor& c : palette)
    result.push_back(PDFDeviceColor(c.FAlpha <= 1 ? (c.FAlpha == 1 ? 255 : 0) : c.FAlpha, byte(c.FRed),
                                    byte(c.FGreen), byte(c.FBlue)));
  return result;
}

// A gray palette: index i is gray i (then drawn as 8-bit gray).
bool IsGrayRamp(const std::vector<TPDFARGBColor>& palette) {
  // A shorter ramp does not count, as an index would then not equal its gray value.
  if (palette.size() != 256) return false;
  for (size_t i = 0; i < 256; ++i) {
    const double v = double(i) / 255.0;
    if (palette[i].FAlpha != 1 || std::fabs(palette[i].FRed - v) > 1e-9 || std::fabs(palette[i].FGreen - v) > 1e-9 ||
        std::fabs(palette[i].FBlue - v) > 1e-9)
      return false;
  }
  return true;
}

}  // namespace

void TPDFRenderingInterpreter::DrawStencilOrImage(const TPDFDeviceImage& image, bool isMask, int32_t bpc) {
  if (!isMask) {
    DrawImageData(image, bpc);
    return;
  }
  // A stencil: the fill colour where the mask is 0, nothing where it is 255.
  TPDFDeviceImage stencil = image;
  stencil.Format = TPDFDeviceImageFormat::difIndexed8;
  stencil.Palette.assign(256, 0);
  if (FNonStrokingBrush.IsEmpty) return;
  // The colour with alpha round(ca * 255), fading to transparent.
  const TPDFDeviceColor c = FNonStrokingBrush.Color;
  const double a = std::nearbyint(std::clamp(NonStrokingAlpha(), 0.0, 1.0) * 255);
  // The alpha falls evenly with the index and the colour stays: with a = 128, index 0 keeps 128
  // and index 64 gets 96.
  for (int i = 0; i < 255; ++i)
    stencil.Palette[size_t(i)] = (c & 0x00FFFFFFu) | (uint32_t(std::nearbyint(a - i * a / 255.0)) << 24);
  stencil.Palette[255] = 0;
  // A pattern has no single colour to put in a palette; the alphas just made become the mask for
  // its texture.
  if (FNonStrokingBrush.HasPattern()) {
    DrawPatternStencil(stencil);
    return;
  }
  DrawImageData(stencil, bpc);
}

void TPDFRenderingInterpreter::DrawPatternStencil(const TPDFDeviceImage& stencil) {
  // The pattern over the stencil's device bounds, kept where the stencil's
  // alpha (which carries ca) is.
  TPDFDeviceRect bounds{1e300, 1e300, -1e300, -1e300};
  // All four corners are needed, because a turned or slanted image has its extremes at different
  // ones.
  for (const TPointF corner : {TPointF(0, 0), TPointF(1, 0), TPointF(0, 1), TPointF(1, 1)}) {
    const TPointF p = FImageMatrix.Transform(corner);
    bounds = {std::min(bounds.Left, double(p.X)), std::min(bounds.Top, double(p.Y)), std::max(bounds.Right, double(p.X)),
              std::max(bounds.Bottom, double(p.Y))};
  }
  const TPDFDeviceBrush pattern = ResolveBrush(FNonStrokingBrush, bounds);
  if (pattern.IsEmpty || !pattern.Texture) return;
  // Only the part that can be seen gets bitmaps, so a huge stencil costs no more than its visible
  // area.
  const TRect area = VisibleArea(bounds, FDevice->Size(), PageClippingRect(), FCurrentClip);
  const int32_t w = area.Right - area.Left, h = area.Bottom - area.Top;
  // Four bytes a pixel against the limit, worked out in floating point so that the product cannot
  // overflow.
  if (w <= 0 || h <= 0 || double(w) * h * 4 > double(FRenderLimits.MaxPatternBitmapBytes)) return;
  std::shared_ptr<TPDFDeviceTexture> mask = TPDFDeviceTexture::Create(w, h);
  std::shared_ptr<TPDFDeviceTexture> paint = TPDFDeviceTexture::Create(w, h);
  if (!mask || !paint) return;
  // Moves the corner of the area to (0, 0), since both bitmaps cover just that area.
  const TPDFTransformationMatrix shift =
      TPDFTransformationMatrix::Create(1, 0, 0, 1, float(-area.Left), float(-area.Top));
  {
    std::unique_ptr<IPDFRenderDevice> device = PDFCreateImageRenderDevice(mask->Canvas());
    if (!device) return;
    // Enlarged masks keep their edges (as stencils in a solid colour do).
    const double ux = Length(FImageMatrix.M11(), FImageMatrix.M12()), uy = Length(FImageMatrix.M21(), FImageMatrix.M22());
    // Smoothing stops once a side is enlarged more than 1.35 times: a mask 100 pixels wide is
    // smoothed up to 135 device pixels.
    const bool smooth = !(ux > stencil.Width * 1.35 || uy > stencil.Height * 1.35);
    device->DrawImage(stencil, TPDFTransformationMatrix::Multiply(FImageMatrix, shift), smooth);
  }
  {
    std::unique_ptr<IPDFRenderDevice> device = PDFCreateImageRenderDevice(paint->Canvas());
    if (!device) return;
    TPDFDeviceBrush brush = pattern;
    // The pattern is painted opaque, because the mask already carries the fill alpha and would
    // otherwise apply it twice.
    brush.Color |= 0xFF000000u;
    // The texture was placed in device space and has to move with the area.
    brush.TextureMatrix = TPDFTransformationMatrix::Multiply(pattern.TextureMatrix, shift);
    TPDFDevicePath whole;
    whole.AddRectangle({0, 0, double(w), double(h)});
    whole.CloseFigure();
    device->SetAntialiasing(false);
    device->FillPath(whole, true, brush);
  }
  for (int32_t y = 0; y < h; ++y) {
    // Rows are stepped by the texture's own row length and not by the width.
    const uint32_t* m = mask->Bits() + size_t(y) * size_t(mask->PixelsPerRow());
    uint32_t* q = paint->Bits() + size_t(y) * size_t(paint->PixelsPerRow());
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t a = m[x] >> 24, v = q[x];
      auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
      // Colour and alpha are scaled alike, so premultiplied pixels stay so: a mask alpha of 128
      // turns 255 into 128 and 200 into 100.
      q[x] = (scale(v >> 24) << 24) | (scale((v >> 16) & 0xFF) << 16) | (scale((v >> 8) & 0xFF) << 8) | scale(v & 0xFF);
    }
  }
  TPDFDeviceBrush result;
  result.Color = 0xFF000000u;
  result.Texture = paint;
  // Undoes the shift: the bitmap's first pixel lands on the corner of the area.
  result.TextureMatrix = TPDFTransformationMatrix::Create(1, 0, 0, 1, float(area.Left), float(area.Top));
  TPDFDevicePath rectangle;
  rectangle.AddRectangle({double(area.Left), double(area.Top), double(area.Right), double(area.Bottom)});
  rectangle.CloseFigure();
  const bool smoothing = FDevice->Antialiasing();
  // The rectangle lies on whole pixels, so its edges need no smoothing.
  FDevice->SetAntialiasing(false);
  FDevice->SetTransform(TPDFTransformationMatrix::Create());
  FDevice->FillPath(rectangle, true, result);
  FDevice->SetAntialiasing(smoothing);
}

void TPDFRenderingInterpreter::DrawImageData(const TPDFDeviceImage& image, int32_t bitsPerComponent) {
  if (!FDevice) return;
  const double s = Parameters() ? Parameters()->ScaleFactor : 1;
  bool smooth = true;
  // Applies to one-bit images at a scale factor of 4/3 and up. An image 100 pixels wide over 80
  // user units gives 108, more than 100, and is drawn without smoothing.
  if (s >= 1.3333333333333333 && bitsPerComponent == 1) {
    const TPDFTransformationMatrix m = TransformMatrix();
    const double ux = Length(m.M11(), m.M12()), uy = Length(m.M21(), m.M22());
    if (ux * 1.35 > image.Width || uy * 1.35 > image.Height) smooth = false;
  }
  FDevice->SetTransform(TPDFTransformationMatrix::Create());
  // ca applies to images once (a stencil carries it in its palette).
  const bool stencil = image.Format == TPDFDeviceImageFormat::difIndexed8 && FImage && FImage->ImageMask();
  const double alpha = stencil ? 1.0 : NonStrokingAlpha();
  const double opacity = FDevice->Opacity();
  // Multiplied into the opacity the device already has, which is put back at the end.
  FDevice->SetOpacity(opacity * alpha);
  // An opaque image of more than 1 bit a component, drawn axis-parallel,
  // covers whole device pixels: its edges snapped to the pixel grid and not
  // anti-aliased, so images that abut leave no seam between them.
  const TPDFTransformationMatrix& m = FImageMatrix;
  // No turn, or a quarter turn in which width and height change places.
  const bool axisParallel = (m.M12() == 0 && m.M21() == 0) || (m.M11() == 0 && m.M22() == 0);
  if (bitsPerComponent > 1 && alpha >= 1 && !stencil && image.Format != TPDFDeviceImageFormat::difBGRA32 &&
      axisParallel) {
    const bool smoothing = FDevice->Antialiasing();
    FDevice->SetAntialiasing(false);
    FDevice->DrawImage(image, SnapToPixels(m), smooth);
    FDevice->SetAntialiasing(smoothing);
  } else {
    FDevice->DrawImage(image, m, smooth);
  }
  FDevice->SetOpacity(opacity);
}

TPDFTransformationMatrix TPDFRenderingInterpreter::SnapToPixels(const TPDFTransformationMatrix& m) {
  // The unit square's corners moved to the nearest pixel corners; a side
  // that would vanish keeps one pixel.
  auto round = [](double v) { return std::nearbyint(std::clamp(v, -1e9, 1e9)); };
  // The origin is rounded by itself and the sides are measured from the rounded one, so that
  // images sharing an edge agree on it.
  const double e = round(m.DX()), f = round(m.DY());
  auto side = [&](double length, double origin, double rounded) {
    // A zero term stays zero, which keeps the matrix axis-parallel.
    if (length == 0) return 0.0;
    // Rounds the far edge and subtracts the rounded origin: length 5.3 at 10.4 ends at 15.7, so 16
    // - 10 = 6, and an image starting at 15.7 begins at 16 as well. Length 0.2 at 10.1 would
    // vanish and gets 1.
    const double snapped = round(length + origin) - rounded;
    return snapped != 0 ? snapped : (length > 0 ? 1.0 : -1.0);
  };
  return TPDFTransformationMatrix::Create(float(side(m.M11(), m.DX(), e)), float(side(m.M12(), m.DY(), f)),
                                          float(side(m.M21(), m.DX(), e)), float(side(m.M22(), m.DY(), f)), float(e),
                                          float(f));
}

// Draws a finished picture, such as the text side's glyph masks. The fill alpha is not applied
// here, so the caller has it in the pixels already.
void TPDFRenderingInterpreter::DrawDeviceImage(const TPDFDeviceImage& image,
                                               const TPDFTransformationMatrix& unitSquareToDevice, bool smooth) {
  if (!FDevice || IsCanceled()) return;
  FDevice->SetTransform(TPDFTransformationMatrix::Create());
  FDevice->DrawImage(image, unitSquareToDevice, smooth);
}

void TPDFRenderingInterpreter::DrawImage(TPDFImageDataCacheItem& item, const std::vector<uint8_t>& raster) {
  if (!FDevice || IsCanceled()) return;
  const TSize size = item.Parameters().FSize;
  const int64_t stride = item.Stride();
  // The raster has to hold the full height at this stride, as the bands below point straight into
  // it. The product is taken in 64 bits.
  if (size.Width <= 0 || size.Height <= 0 || stride <= 0 || stride * size.Height > int64_t(raster.size())) return;
  const bool isMask = FImage && FImage->ImageMask();
  TPDFDeviceImage image;
  image.Width = size.Width;
  image.Stride = int32_t(stride);
  // A palette that is a plain gray ramp is dropped, and the image goes out as 8-bit gray.
  const bool gray = IsGrayRamp(item.Palette());
  image.Format = FormatOf(item.PixelFormat(), !item.Palette().empty() && !gray);
  if (image.Format == TPDFDeviceImageFormat::difIndexed8) image.Palette = ToPalette(item.Palette());
  const int32_t bpc = FImage ? FImage->BitsPerComponent() : 8;
  // A large raster goes to the device in bands too, so that no converted
  // full-size copy of it is ever made.
  const TPDFTransformationMatrix whole = FImageMatrix;
  // The matrix field is changed for each band; this puts the whole image's matrix back on a cancel
  // or an exception too.
  struct TRestore {
    TPDFTransformationMatrix& Target;
    TPDFTransformationMatrix Saved;
    ~TRestore() { Target = Saved; }
  } restore{FImageMatrix, whole};
  // A raster below the limit goes in one band. Otherwise a band is as many rows as fit, and at
  // least one, so the loop moves on even with a very long row.
  const int64_t rowsPerBand =
      stride * size.Height < BandBufferLimit ? size.Height : std::max<int64_t>(1, BandBufferLimit / stride);
  for (int64_t row = 0; row < size.Height; row += rowsPerBand) {
    if (IsCanceled()) return;
    const int32_t rows = int32_t(std::min<int64_t>(rowsPerBand, size.Height - row));
    // The band as a slice of the unit square: rows 100 to 150 of 200 give s = 0.5 and t = 0.75, a
    // height of 0.25 set down at 0.5.
    const double s = double(row) / size.Height, t = double(row + rows) / size.Height;
    FImageMatrix = TPDFTransformationMatrix::Multiply(
        TPDFTransformationMatrix::Create(1, 0, 0, float(t - s), 0, float(s)), whole);
    image.Bits = raster.data() + size_t(row) * size_t(stride);
    image.Height = rows;
    DrawStencilOrImage(image, isMask, bpc);
  }
}

void TPDFRenderingInterpreter::DrawImage(TPDFImageDataCacheItem& item, const TPDFScanlineSourceRef& source) {
  if (!FDevice || IsCanceled() || !source) return;
  const TSize size = item.Parameters().FSize;
  const int64_t stride = item.Stride();
  if (size.Width <= 0 || size.Height <= 0 || stride <= 0) return;
  const bool isMask = FImage && FImage->ImageMask();
  const bool gray = IsGrayRamp(item.Palette());
  TPDFDeviceImage image;
  image.Width = size.Width;
  image.Stride = int32_t(stride);
  image.Format = FormatOf(item.PixelFormat(), !item.Palette().empty() && !gray);
  if (image.Format == TPDFDeviceImageFormat::difIndexed8) image.Palette = ToPalette(item.Palette());
  const int32_t bpc = FImage ? FImage->BitsPerComponent() : 8;
  const TPDFTransformationMatrix whole = FImageMatrix;
  struct TRestore {
    TPDFTransformationMatrix& Target;
    TPDFTransformationMatrix Saved;
    ~TRestore() { Target = Saved; }
  } restore{FImageMatrix, whole};
  // Such a source is asked for a band by its number; others are read in sequence, so the loop has
  // to go from top to bottom.
  auto* section = dynamic_cast<IPDFImageSectionScanlineSource*>(source.get());
  const int64_t rowsPerBand =
      stride * size.Height < BandBufferLimit ? size.Height : std::max<int64_t>(1, BandBufferLimit / stride);
  TPDFScanline buffer;
  int32_t index = 0;
  for (int64_t row = 0; row < size.Height; row += rowsPerBand, ++index) {
    if (IsCanceled()) return;
    const int32_t rows = int32_t(std::min<int64_t>(rowsPerBand, size.Height - row));
    // Zeroed for each band, so rows the source does not write hold no data from the band before.
    buffer.assign(size_t(stride) * size_t(rows), 0);
    if (section)
      section->FillSection(buffer, rows, index);
    else
      source->FillBuffer(buffer, rows);
    // The band's part of the unit square.
    const double s = double(row) / size.Height, t = double(row + rows) / size.Height;
    FImageMatrix = TPDFTransformationMatrix::Multiply(
        TPDFTransformationMatrix::Create(1, 0, 0, float(t - s), 0, float(s)), whole);
    image.Bits = buffer.data();
    image.Height = rows;
    DrawStencilOrImage(image, isMask, bpc);
  }
}

void TPDFRenderingInterpreter::CreateBitmap(const TPDFImageData& imageData, bool isMask,
                                            const std::function<void(const TPDFDeviceImage&)>& action) {
  if (!imageData.FData || imageData.FSize.Width <= 0 || imageData.FSize.Height <= 0 || !action) return;
  // The pixels live in this local raster, so the action may use the image during the call but not
  // keep it.
  const std::vector<uint8_t> raster = TPDFImageDataCache::GetImageRaster(imageData);
  TPDFDeviceImage image;
  image.Bits = raster.data();
  image.Width = imageData.FSize.Width;
  image.Height = imageData.FSize.Height;
  image.Stride = imageData.FStride;
  const bool gray = IsGrayRamp(imageData.FPalette);
  // A mask counts as having a palette, so that a gray format becomes an indexed one.
  image.Format = FormatOf(imageData.FPixelFormat, isMask || (!imageData.FPalette.empty() && !gray));
  // A mask's entries are all alike with alpha 0, so it shows nothing until the action puts in
  // colours of its own.
  if (isMask)
    image.Palette.assign(256, PDFDeviceColor(0, 1, 2, 3));
  else if (image.Format == TPDFDeviceImageFormat::difIndexed8)
    image.Palette = ToPalette(imageData.FPalette);
  action(image);
}

// --- Forms and shadings --------------------------------------------------------------------------

void TPDFRenderingInterpreter::DrawForm(TPDFXForm* form) {
  TPDFCustomCommandInterpreter::DrawForm(form);
}

void TPDFRenderingInterpreter::DoDrawForm(TPDFXForm* form) {
  // Transparency groups go through a layer when their alpha, blend mode,
  // soft mask or kind needs one; other forms are drawn straight.
  if (DrawTransparencyGroup(form)) return;
  TPDFCustomCommandInterpreter::DoDrawForm(form);
}

void TPDFRenderingInterpreter::DrawShading(TPDFReferencedObject* shading) {
  TPDFCustomCommandInterpreter::DrawShading(shading);
  // "sh": the shading over the clip, in its BBox when it has one, without
  // its background; what it does not reach keeps the page.
  auto* object = dynamic_cast<TPDFCustomShading*>(shading);
  if (!object || !FDevice || IsCanceled()) return;
  const TSize size = FDevice->Size();
  // Without a bounding box the shading covers the whole device, and the clip does the rest.
  TPDFDeviceRect bounds{0, 0, double(size.Width), double(size.Height)};
  const TPDFTransformationMatrix toDevice = UserToDeviceMatrix();
  if (!object->BoundingBox().IsNull()) {
    const TPDFRectangle& box = object->BoundingBox();
    const TPointF corners[4] = {toDevice.Transform(box.BottomLeft()), toDevice.Transform(box.BottomRight()),
                                toDevice.Transform(box.TopLeft()), toDevice.Transform(box.TopRight())};
    // The upright box around the transformed corners, since a turned matrix mixes their order.
    TPDFDeviceRect b{corners[0].X, corners[0].Y, corners[0].X, corners[0].Y};
    for (const TPointF& c : corners) {
      b.Left = std::min(b.Left, double(c.X));
      b.Top = std::min(b.Top, double(c.Y));
      b.Right = std::max(b.Right, double(c.X));
      b.Bottom = std::max(b.Bottom, double(c.Y));
    }
    // One pixel of room on each side, then cut to the device.
    bounds = {std::max(bounds.Left, b.Left - 1), std::max(bounds.Top, b.Top - 1), std::min(bounds.Right, b.Right + 1),
              std::min(bounds.Bottom, b.Bottom + 1)};
  }
  TPDFDeviceBrush brush;
  // Carries just the alpha, cut off like that of the other brushes: 0.5 gives 127. The colours
  // come from the source.
  brush.Color = PDFDeviceColor(uint8_t(std::trunc(NonStrokingAlpha() * 255)), 0, 0, 0);
  brush.Source = PDFCreateShadingBrushSource(
      *object, toDevice, false, FRenderLimits,
      Parameters() ? Parameters()->CancelCallback : TPDFExportParameters::TTaskCancelCallback());
  brush = ResolveBrush(brush, bounds);
  // Nothing visible, or no texture could be made: there is nothing to composite.
  if (brush.IsEmpty) return;
  TPDFDevicePath rectangle;
  // Rounded outwards to whole pixels, so that drawing without antialiasing loses no edge.
  rectangle.AddRectangle({std::floor(bounds.Left), std::floor(bounds.Top), std::ceil(bounds.Right), std::ceil(bounds.Bottom)});
  rectangle.CloseFigure();
  // Under a soft mask or a blend mode the shading is composited like any object.
  PerformRendering(bounds, NonStrokingAlpha(), [&] {
    const bool smoothing = FDevice->Antialiasing();
    FDevice->SetAntialiasing(false);
    FDevice->SetTransform(TPDFTransformationMatrix::Create());
    FDevice->FillPath(rectangle, true, brush);
    FDevice->SetAntialiasing(smoothing);
  });
}

TPDFReferencedObject* TPDFRenderingInterpreter::CreateTilingPatternBitmap(TPDFReferencedObject* pattern, TSize,
                                                                          const std::vector<double>& color, TSize) {
  // Patterns of another kind, and tilings that give no texture, return null.
  auto* tiling = dynamic_cast<TPDFTilingPattern*>(pattern);
  if (!tiling) return nullptr;
  TPDFTransformationMatrix matrix;
  std::shared_ptr<TPDFDeviceTexture> texture = TPDFBrushHelper::CreateTilingPatternTexture(*this, *tiling, color, matrix);
  if (!texture) return nullptr;
  // Handed back as a bare pointer, so the caller has to take hold of it.
  auto* bitmap = new TPDFPatternBitmap();
  bitmap->Texture = std::move(texture);
  bitmap->Matrix = matrix;
  return bitmap;
}

TPDFPatternBrushCache& TPDFRenderingInterpreter::PatternBrushCache() {
  // Made on first use and dropped at both ends of an export, so a brush is shared within one
  // export and no further.
  if (!FPatternBrushes) FPatternBrushes = std::make_shared<TPDFPatternBrushCache>();
  return *FPatternBrushes;
}

namespace {

// Device pixels of `bounds` that can be seen: cut to the device, the page
// and the clip, rounded out; empty when nothing is left.
TRect VisibleArea(const TPDFDeviceRect& bounds, TSize size, const TRectF& page, const TPDFDeviceClipList& clips) {
  double left = std::max({bounds.Left, 0.0, double(std::min(page.Left, page.Right))});
  double top = std::max({bounds.Top, 0.0, double(std::min(page.Top, page.Bottom))});
  double right = std::min({bounds.Right, double(size.Width), double(std::max(page.Left, page.Right))});
  double bottom = std::min({bounds.Bottom, double(size.Height), double(std::max(page.Top, page.Bottom))});
  // Uses the bounds of each clip and not its shape, so the area can be larger than what shows but
  // does not miss a part.
  for (const TPDFDeviceClip& clip : clips) {
    const TPDFDeviceRect b = clip.Path.Bounds();
    left = std::max(left, b.Left);
    top = std::max(top, b.Top);
    right = std::min(right, b.Right);
    bottom = std::min(bottom, b.Bottom);
  }
  // The negated tests treat bounds that are not numbers as empty too.
  if (!(right > left) || !(bottom > top)) return {0, 0, 0, 0};
  // Rounded outwards: 10.2 to 19.5 becomes 10 to 20.
  return {int32_t(std::floor(left)), int32_t(std::floor(top)), int32_t(std::ceil(right)), int32_t(std::ceil(bottom))};
}

}  // namespace

TPDFDeviceBrush TPDFRenderingInterpreter::ResolveBrush(const TPDFDeviceBrush& brush,
                                                       const TPDFDeviceRect& bounds) const {
  if (!brush.Source || !FDevice) return brush;
  TPDFDeviceBrush result = brush;
  // A brush without a source counts as resolved, so resolving it again returns it unchanged.
  result.Source = nullptr;
  const TRect area = VisibleArea(bounds, FDevice->Size(), PageClippingRect(), FCurrentClip);
  std::shared_ptr<const TPDFDeviceTexture> texture;
  TPDFTransformationMatrix matrix;
  // The empty area is tested first, so the source is not asked for a texture of no size. Both
  // failures end in an empty brush, which callers skip.
  if (area.Right <= area.Left || area.Bottom <= area.Top || !brush.Source->CreateTexture(area, texture, matrix)) {
    result.IsEmpty = true;
    return result;
  }
  result.Texture = std::move(texture);
  result.TextureMatrix = matrix;
  return result;
}

TPDFDevicePen TPDFRenderingInterpreter::ResolvePen(const TPDFDevicePen& pen, const TPDFDeviceRect& bounds) const {
  if (!pen.Source) return pen;
  // The pen borrows the brush route for its texture and keeps its own width, caps and dashes.
  TPDFDeviceBrush brush;
  brush.Color = pen.Color;
  brush.Source = pen.Source;
  brush = ResolveBrush(brush, bounds);
  TPDFDevicePen result = pen;
  result.Source = nullptr;
  result.IsEmpty = brush.IsEmpty;
  result.Texture = brush.Texture;
  result.TextureMatrix = brush.TextureMatrix;
  return result;
}

// --- Text: forwarded to the text side ------------------------------------------------------------

void TPDFRenderingInterpreter::BeginText() {
  // The base goes first here and in the text methods below, so the text side sees the renderer's
  // new state.
  TPDFCustomCommandInterpreter::BeginText();
  if (FTextSide) FTextSide->BeginText(*this);
}

void TPDFRenderingInterpreter::EndText() {
  TPDFCustomCommandInterpreter::EndText();
  if (FTextSide) FTextSide->EndText(*this);
}

void TPDFRenderingInterpreter::SetTextFont(TPDFReferencedObject* font, double size) {
  TPDFCustomCommandInterpreter::SetTextFont(font, size);
  if (FTextSide) FTextSide->SetTextFont(*this, font, size);
}

void TPDFRenderingInterpreter::SetTextMatrix(const TPDFTransformationMatrix& matrix) {
  TPDFCustomCommandInterpreter::SetTextMatrix(matrix);
  if (FTextSide) FTextSide->SetTextMatrix(*this, matrix);
}

void TPDFRenderingInterpreter::SetTextRenderingMode(TPDFTextRenderingMode mode) {
  TPDFCustomCommandInterpreter::SetTextRenderingMode(mode);
  if (FTextSide) FTextSide->SetTextRenderingMode(*this, mode);
}

void TPDFRenderingInterpreter::DrawString(const TPDFStringData& data) {
  // Invisible text (rendering mode 3, an OCR layer's) only moves the pen.
  if (!FTextSide || !FDevice || !CanDrawText()) return;
  // The whole layer is the fallback when no tighter box can be given.
  const TRect a = FDevice->LayerArea();
  TPDFDeviceRect bounds{double(a.Left), double(a.Top), double(a.Right), double(a.Bottom)};
  // Strings with glyph origins of their own, and Type 3 glyphs that can paint anywhere, do not fit
  // the box worked out from advances.
  if (GlyphOrigins().empty() && !dynamic_cast<TPDFType3Font*>(TextStateFont())) {
    // The string's box in text space, with room for glyphs beyond their em.
    const TPDFTextState& text = TextState();
    double total = 0;
    for (double v : data.FAdvances) total += v;
    const double size = std::fabs(text.FontSize), th = std::fabs(text.HorizontalScaling) / 100;
    // With size 10, full scaling and advances of 40 in all, the box runs from -15 to 55 across
    // and, without rise, from -15 to 20 up. The minimum and maximum with 0 also serve negative
    // advances.
    const double x0 = std::min(0.0, total) - 1.5 * size * th, x1 = std::max(0.0, total) + 1.5 * size * th;
    const double y0 = text.Rise - 1.5 * size, y1 = text.Rise + 2 * size;
    const TPDFTransformationMatrix tm = text.TextMatrix.IsNull() ? TPDFTransformationMatrix::Create() : text.TextMatrix;
    const TPDFTransformationMatrix m = TPDFTransformationMatrix::Multiply(tm, UserToDeviceMatrix());
    TPDFDeviceRect box{1e300, 1e300, -1e300, -1e300};
    for (const TPointF c : {TPointF(float(x0), float(y0)), TPointF(float(x1), float(y0)), TPointF(float(x0), float(y1)),
                            TPointF(float(x1), float(y1))}) {
      const TPointF p = m.Transform(c);
      box = {std::min(box.Left, double(p.X)), std::min(box.Top, double(p.Y)), std::max(box.Right, double(p.X)),
             std::max(box.Bottom, double(p.Y))};
    }
    // A box that overflowed or has no area would hide the text, so the layer's area stays.
    if (std::isfinite(box.Left) && std::isfinite(box.Right) && std::isfinite(box.Top) && std::isfinite(box.Bottom) &&
        !box.IsEmpty())
      bounds = box;
  }
  PerformRendering(bounds, NonStrokingAlpha(), [&] { FTextSide->DrawString(*this, data); });
}

void TPDFRenderingInterpreter::DrawType3String(const TPDFStringData& data) {
  if (!FTextSide || !FDevice || !CanDrawText()) return;
  // A glyph procedure can draw outside the string's box, so the whole layer is given as bounds.
  const TRect a = FDevice->LayerArea();
  PerformRendering({double(a.Left), double(a.Top), double(a.Right), double(a.Bottom)}, NonStrokingAlpha(),
                   [&] { FTextSide->DrawType3String(*this, data); });
}

void TPDFRenderingInterpreter::FlushSemitransparentText() {
  if (FTextSide) FTextSide->FlushSemitransparentText(*this);
}

void TPDFRenderingInterpreter::FinishTextClipping() {
  if (FTextSide) FTextSide->FinishTextClipping(*this);
}

// --- The graphics device ---------------------------------------------------------------------------

void TPDFGraphicsDevice::ExportContent(const TPDFCommandList* commands,
                                       const std::vector<TPDFRef<TPDFReferencedObject>>* annotations) {
  // The background goes down before the content that is to lie on it.
  FillBackground();
  TPDFRenderingInterpreter::ExportContent(commands, annotations);
}

void TPDFGraphicsDevice::FillBackground() {
  IPDFRenderDevice* device = Device();
  const TPDFRenderParameters* p = RenderParameters();
  if (!device || !p) return;
  // Opaque white over the rectangle of the render parameters, not the whole canvas.
  device->FillRect(p->Rect, 0xFFFFFFFFu);
}

}  // namespace pdf

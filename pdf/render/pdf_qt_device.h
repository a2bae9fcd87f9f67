#pragma once
// The render device on Qt: a QPainter on a QImage. The only part of the
// engine that includes Qt's painting headers.

#include "pdf/render/pdf_render_device.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <memory>
#include <vector>

namespace pdf {

class TPDFQtRenderDevice : public IPDFRenderDevice {
 public:
  explicit TPDFQtRenderDevice(QImage* image);
  ~TPDFQtRenderDevice() override;

  TSize Size() const override;
  void Save() override;
  void Restore() override;
  void SetTransform(const TPDFTransformationMatrix& matrix) override;
  TPDFTransformationMatrix Transform() const override;
  void SetOpacity(double opacity) override;
  double Opacity() const override;
  void SetAntialiasing(bool on) override;
  bool Antialiasing() const override;
  void FillPath(const TPDFDevicePath& path, bool nonZeroWinding, const TPDFDeviceBrush& brush) override;
  void StrokePath(const TPDFDevicePath& path, const TPDFDevicePen& pen) override;
  TPDFDeviceRect StrokeBounds(const TPDFDevicePath& path, const TPDFDevicePen& pen) const override;
  void SetClip(const TPDFDeviceRect& rectangle, const TPDFDeviceClipList& clips) override;
  void ResetClip() override;
  void DrawImage(const TPDFDeviceImage& image, const TPDFTransformationMatrix& unitSquare, bool smooth) override;
  void FillRect(const TRect& rectangle, TPDFDeviceColor color) override;
  bool BeginLayer(const TPDFDeviceLayer& layer) override;
  void EndLayer(const TPDFDeviceLayerComposite& composite) override;
  bool EndLayerAsMask(bool luminosity, const TPDFTransferTable& table, TPDFDeviceMask& mask) override;
  int32_t LayerDepth() const override { return int32_t(FLayers.size()); }
  bool InKnockoutLayer() const override { return !FLayers.empty() && FLayers.back()->Knockout; }
  TRect LayerArea() const override;

  static QPainterPath ToQt(const TPDFDevicePath& path, bool nonZeroWinding);
  static QPen ToQt(const TPDFDevicePen& pen);
  static QTransform ToQt(const TPDFTransformationMatrix& matrix);

 private:
  // An open offscreen layer (premultiplied ARGB over Area).
  struct TLayer {
    QImage Image;
    std::unique_ptr<QPainter> Painter;
    // A non-isolated group: the backdrop it started from, and the group
    // alone beside it (whose alpha is the group's alpha).
    QImage Initial;
    QImage Shape;
    std::unique_ptr<QPainter> ShapePainter;
    TRect Area;
    bool Isolated = true;
    bool Knockout = false;
    TPDFDeviceColor FillColor = 0xFF000000;
    // The state of the surface below, given back when the layer ends.
    QTransform ParentTransform;
    bool ParentClipEmpty = false;
    TPDFDeviceRect ParentClipRect;
    TPDFDeviceClipList ParentClips;
    bool ParentHasClip = false;
  };
  // The painter drawn with now (the top layer's, else the surface's).
  QPainter& Painter();
  const QPainter& Painter() const;
  // Every painter a drawing goes to (a non-isolated layer's shape too).
  template <class F>
  void ForEachPainter(F&& f);
  // Applies the logical transform and clip to a layer's painter.
  void ApplyClip(QPainter& painter, const QPoint& origin);
  std::unique_ptr<TLayer> PopLayer();
  // The image below the top layer and its device origin.
  QImage* ParentImage(QPoint& origin);
  TLayer* ParentLayer();

  QImage* FImage;
  QPainter FPainter;
  std::vector<std::unique_ptr<TLayer>> FLayers;
  // The transform as set (device pixels), whatever layer is open.
  QTransform FTransform;
  // The clip as set, re-applied on every new layer.
  bool FHasClip = false;
  TPDFDeviceRect FClipRect;
  TPDFDeviceClipList FClips;
  // Nothing is drawn while the clip is empty.
  bool FClipEmpty = false;
  std::vector<bool> FClipEmptyStack;
};

}  // namespace pdf

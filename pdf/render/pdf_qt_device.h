#pragma once
// The render device on Qt: a QPainter on a QImage. The only part of the
// engine that includes Qt's painting headers.

#include "pdf/render/pdf_render_device.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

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

  static QPainterPath ToQt(const TPDFDevicePath& path, bool nonZeroWinding);
  static QPen ToQt(const TPDFDevicePen& pen);
  static QTransform ToQt(const TPDFTransformationMatrix& matrix);

 private:
  QImage* FImage;
  QPainter FPainter;
  // Nothing is drawn while the clip is empty.
  bool FClipEmpty = false;
  std::vector<bool> FClipEmptyStack;
};

}  // namespace pdf

// The renderer's transparency: transparency groups (isolated, non-isolated,
// knockout), soft masks of groups and of single objects, blend modes, all
// through the device's offscreen layers (pdf_render_device.h).
//
// A group form inherits the graphics state it is drawn in (colours, line and
// text state); inside it draws with Normal blending, alpha 1 and no soft
// mask, and its ca, blend mode and soft mask apply once when the group is
// composited. A soft mask group is rendered once per mask, matrix and layer
// area and kept for the objects it covers. Layers are sized to the device
// bounds of what they hold, cut to the layer below, and bounded in bytes and
// depth by the limits record; a layer that cannot be had draws its content
// straight, a mask that cannot be had leaves its objects unmasked.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/render/pdf_rendering_interpreter.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

TPDFDeviceRect BoxBounds(const TPDFTransformationMatrix& m, const TRectF& box) {
  const double x0 = std::min(box.Left, box.Right), x1 = std::max(box.Left, box.Right);
  const double y0 = std::min(box.Top, box.Bottom), y1 = std::max(box.Top, box.Bottom);
  TPDFDeviceRect r{1e300, 1e300, -1e300, -1e300};
  for (const TPointF c : {TPointF(float(x0), float(y0)), TPointF(float(x1), float(y0)), TPointF(float(x0), float(y1)),
                          TPointF(float(x1), float(y1))}) {
    const TPointF p = m.Transform(c);
    r.Left = std::min(r.Left, double(p.X));
    r.Right = std::max(r.Right, double(p.X));
    r.Top = std::min(r.Top, double(p.Y));
    r.Bottom = std::max(r.Bottom, double(p.Y));
  }
  return r;
}

// Whole pixels around the rectangle, cut to `within`; empty when nothing is left.
TRect PixelArea(const TPDFDeviceRect& r, const TRect& within) {
  if (!(r.Right > r.Left) || !(r.Bottom > r.Top) || !std::isfinite(r.Left) || !std::isfinite(r.Right) ||
      !std::isfinite(r.Top) || !std::isfinite(r.Bottom))
    return {};
  TRect a;
  a.Left = int32_t(std::max(double(within.Left), std::floor(r.Left)));
  a.Top = int32_t(std::max(double(within.Top), std::floor(r.Top)));
  a.Right = int32_t(std::min(double(within.Right), std::ceil(r.Right)));
  a.Bottom = int32_t(std::min(double(within.Bottom), std::ceil(r.Bottom)));
  if (a.Right <= a.Left || a.Bottom <= a.Top) return {};
  return a;
}

bool IsEmptyArea(const TRect& a) { return a.Right <= a.Left || a.Bottom <= a.Top; }

bool SameMatrix(const TPDFTransformationMatrix& a, const TPDFTransformationMatrix& b) {
  return a.M11() == b.M11() && a.M12() == b.M12() && a.M21() == b.M21() && a.M22() == b.M22() && a.DX() == b.DX() &&
         a.DY() == b.DY();
}

TPDFDeviceColor BackdropColor(const TPDFSoftMask& mask) {
  const std::vector<double>& bc = mask.Backdrop();
  if (bc.empty()) return 0xFF000000u;
  TPDFColor color = TPDFColor::Create(std::span<const double>(bc.data(), bc.size()));
  // "BC" is a colour of the group's space (CalRGB, Lab, ICCBased ...), not a device colour.
  if (TPDFBase* raw = mask.GroupColorSpace()) {
    TPDFRef<TPDFCustomColorSpace> space;
    try {
      space = PDFCreateColorSpace(mask.GetRepository(), raw);
    } catch (const EPDFException&) {
      space = nullptr;
    }
    const TPDFContentHooks hooks = PDFContentHooks();
    if (space && hooks.TransformColor) color = hooks.TransformColor(space.Get(), color);
  }
  const TPDFARGBColor c = TPDFARGBColor::Create(color);
  auto byte = [](double v) { return uint8_t(std::nearbyint(std::clamp(v, 0.0, 1.0) * 255)); };
  return PDFDeviceColor(255, byte(c.FRed), byte(c.FGreen), byte(c.FBlue));
}

}  // namespace

// The state a group or mask group is drawn in: alpha 1, Normal, no soft mask.
struct TPDFRenderingInterpreter::TTransparencyState {
  double NonStrokingAlpha = 1;
  double StrokingAlpha = 1;
  TPDFBlendMode Mode = TPDFBlendMode::bmNormal;
  TPDFRef<TPDFSoftMask> Mask;
};

TPDFRenderingInterpreter::TTransparencyState TPDFRenderingInterpreter::EnterTransparencyState() {
  TPDFGraphicsStateParameters* p = GraphicsState()->Parameters();
  TTransparencyState saved{p->NonStrokingColorAlpha(), p->StrokingColorAlpha(), p->BlendMode(),
                           TPDFRef<TPDFSoftMask>(p->SoftMask())};
  p->SetNonStrokingColorAlpha(1);
  p->SetStrokingColorAlpha(1);
  p->SetBlendMode(TPDFBlendMode::bmNormal);
  p->SetSoftMask(nullptr);
  UpdateBrushes();
  return saved;
}

void TPDFRenderingInterpreter::LeaveTransparencyState(const TTransparencyState& saved) {
  TPDFGraphicsStateParameters* p = GraphicsState()->Parameters();
  p->SetNonStrokingColorAlpha(saved.NonStrokingAlpha);
  p->SetStrokingColorAlpha(saved.StrokingAlpha);
  p->SetBlendMode(saved.Mode);
  p->SetSoftMask(saved.Mask.Get());
  UpdateBrushes();
}

void TPDFRenderingInterpreter::ResetTransparency(bool keepCount) {
  FSoftMasks.clear();
  FMasksInProgress.clear();
  FTransparencyDepth = 0;
  FElementDepth = 0;
  if (!keepCount) FSoftMaskRenders = 0;
  FLayerBytes = 0;
  FMaskBytes = 0;
  FLayerByteStack.clear();
}

TPDFSoftMask* TPDFRenderingInterpreter::ActiveSoftMask() const {
  TPDFSoftMask* mask = GraphicsState()->Parameters()->SoftMask();
  return mask && mask->Kind() != TPDFSoftMaskKind::smNone ? mask : nullptr;
}

TRect TPDFRenderingInterpreter::ClipArea() const {
  TRect area = FDevice ? FDevice->LayerArea() : TRect();
  const TRectF r = PageClippingRect();
  TPDFDeviceRect clip{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right),
                      std::max(r.Top, r.Bottom)};
  for (const TPDFDeviceClip& c : FCurrentClip) {
    const TPDFDeviceRect b = c.Path.Bounds();
    clip.Left = std::max(clip.Left, b.Left);
    clip.Top = std::max(clip.Top, b.Top);
    clip.Right = std::min(clip.Right, b.Right);
    clip.Bottom = std::min(clip.Bottom, b.Bottom);
  }
  return PixelArea(clip, area);
}

bool TPDFRenderingInterpreter::BeginTransparencyLayer(TPDFDeviceLayer layer) {
  if (!FDevice) return false;
  const int64_t w = int64_t(layer.Area.Right) - layer.Area.Left, h = int64_t(layer.Area.Bottom) - layer.Area.Top;
  const int64_t bytes = w * h * 4 * (!layer.Isolated && !layer.Filled ? 3 : 1);
  if (bytes > FRenderLimits.MaxTransparencyLayerBytes) return false;
  if (FLayerBytes + FMaskBytes + bytes > FRenderLimits.MaxTransparencyBytes) return false;
  layer.MaxBytes = FRenderLimits.MaxTransparencyLayerBytes;
  if (!FDevice->BeginLayer(layer)) return false;
  FLayerBytes += bytes;
  FLayerByteStack.push_back(bytes);
  return true;
}

void TPDFRenderingInterpreter::FinishTransparencyLayer() {
  if (FLayerByteStack.empty()) return;
  FLayerBytes -= FLayerByteStack.back();
  FLayerByteStack.pop_back();
}

// --- Soft masks ---------------------------------------------------------------------------------

bool TPDFRenderingInterpreter::GetSoftMask(TPDFSoftMask* mask, TPDFDeviceMask& result) {
  if (!mask || !FDevice) return false;
  const TPDFTransformationMatrix matrix = GraphicsState()->SoftMaskTransformMatrix();
  // Over the whole surface: one mask serves every layer it is used in.
  const TRect within{0, 0, FDevice->Size().Width, FDevice->Size().Height};
  for (const TSoftMaskEntry& e : FSoftMasks) {
    if (!SameMatrix(e.Matrix, matrix) || !(e.Within == within)) continue;
    for (const auto& m : e.Masks)
      if (m.Get() == mask) {
        result = e.Result;
        return true;
      }
  }
  // The same mask read again from another resource dictionary.
  const TPDFTransferTable table = PDFCreateTransferTable(mask->Transfer());
  for (TSoftMaskEntry& e : FSoftMasks)
    if (SameMatrix(e.Matrix, matrix) && e.Within == within && e.GroupNumber == mask->GroupNumber() &&
        e.Kind == mask->Kind() && e.Backdrop == mask->Backdrop() && e.Table == table) {
      if (e.Masks.size() < 64) e.Masks.push_back(TPDFRef<TPDFSoftMask>(mask));
      result = e.Result;
      return true;
    }
  // A mask whose group sets the same mask, masks too deep, too many masks: none.
  if (std::find(FMasksInProgress.begin(), FMasksInProgress.end(), mask) != FMasksInProgress.end()) return false;
  if (FTransparencyDepth >= FRenderLimits.MaxTransparencyDepth) return false;
  if (FSoftMaskRenders >= FRenderLimits.MaxSoftMaskRenders) return false;
  TPDFDocumentRepository* repository = mask->GetRepository();
  TPDFXObject* object = repository ? repository->GetXObject(mask->GroupNumber()) : nullptr;
  TPDFXForm* form = object ? object->AsXForm() : nullptr;
  if (!form) return false;
  ++FSoftMaskRenders;
  const bool luminosity = mask->Kind() == TPDFSoftMaskKind::smLuminosity;
  const TPDFDeviceColor backdrop = luminosity ? BackdropColor(*mask) : 0;
  const TPDFTransformationMatrix toDevice = TPDFTransformationMatrix::Multiply(
      TPDFTransformationMatrix::Multiply(form->Matrix(), matrix), GetDeviceTransformMatrix());
  TPDFDeviceMask made;
  const TRect area = PixelArea(BoxBounds(toDevice, form->BBox()), within);
  if (luminosity) {
    const uint8_t opaque[4] = {uint8_t(backdrop), uint8_t(backdrop >> 8), uint8_t(backdrop >> 16), 255};
    const uint8_t none[3] = {0, 0, 0};
    made.Outside = table[TPDFLuminosityMaskBlender::Luminosity(opaque, none)];
  } else {
    made.Outside = table[0];
  }
  if (!IsEmptyArea(area)) {
    TPDFDeviceLayer layer;
    layer.Area = area;
    layer.Isolated = true;
    layer.Filled = luminosity;
    layer.FillColor = backdrop;
    layer.Detached = true;
    if (!BeginTransparencyLayer(layer)) return false;
    FMasksInProgress.push_back(mask);
    ++FTransparencyDepth;
    // The mask is made while an object is drawn: that object's paths and
    // text position stay as they are.
    TPathState paths = TakePathState();
    const TPDFTextState text = TextState();
    const TPDFTransformationMatrix textMatrix = TextState().TextMatrix, lineMatrix = TextState().TextLineMatrix;
    const TTransparencyState saved = EnterTransparencyState();
    const TPDFTransformationMatrix savedMatrix = GraphicsState()->TransformMatrix();
    TPDFDeviceClipList savedClip = std::move(FCurrentClip);
    FCurrentClip.clear();
    UpdateClip();
    GraphicsState()->SetTransformMatrix(matrix);
    struct TEnd {
      TPDFRenderingInterpreter& Self;
      const TTransparencyState& Saved;
      const TPDFTransformationMatrix& Matrix;
      TPDFDeviceClipList& Clip;
      TPathState& Paths;
      const TPDFTextState& Text;
      const TPDFTransformationMatrix& TextMatrix;
      const TPDFTransformationMatrix& LineMatrix;
      ~TEnd() {
        Self.RestorePathState(std::move(Paths));
        Self.TextState() = Text;
        Self.TextState().TextMatrix = TextMatrix;
        Self.TextState().TextLineMatrix = LineMatrix;
        Self.GraphicsState()->SetTransformMatrix(Matrix);
        Self.LeaveTransparencyState(Saved);
        Self.FCurrentClip = std::move(Clip);
        Self.UpdateClip();
        --Self.FTransparencyDepth;
        Self.FMasksInProgress.pop_back();
      }
    };
    {
      TEnd end{*this, saved, savedMatrix, savedClip, paths, text, textMatrix, lineMatrix};
      try {
        TPDFCustomCommandInterpreter::DoDrawForm(form);
      } catch (...) {
        FDevice->EndLayerAsMask(luminosity, table, made);
        FinishTransparencyLayer();
        throw;
      }
    }
    const bool ended = FDevice->EndLayerAsMask(luminosity, table, made);
    FinishTransparencyLayer();
    if (!ended) return false;
  }
  const int64_t bytes = made.Bits ? int64_t(made.Bits->size()) : 0;
  // Kept for the objects the mask covers, within the byte bound.
  while (!FSoftMasks.empty() && (FSoftMasks.size() >= 32 || FLayerBytes + FMaskBytes + bytes >
                                                                  FRenderLimits.MaxTransparencyBytes)) {
    FMaskBytes -= FSoftMasks.front().Bytes;
    FSoftMasks.erase(FSoftMasks.begin());
  }
  if (FLayerBytes + FMaskBytes + bytes <= FRenderLimits.MaxTransparencyBytes) {
    TSoftMaskEntry entry;
    entry.Masks.push_back(TPDFRef<TPDFSoftMask>(mask));
    entry.GroupNumber = mask->GroupNumber();
    entry.Kind = mask->Kind();
    entry.Backdrop = mask->Backdrop();
    entry.Table = table;
    entry.Matrix = matrix;
    entry.Within = within;
    entry.Result = made;
    entry.Bytes = bytes;
    FSoftMasks.push_back(std::move(entry));
    FMaskBytes += bytes;
  }
  result = made;
  return true;
}

// --- Single objects -------------------------------------------------------------------------------

void TPDFRenderingInterpreter::PerformRendering(const TPDFDeviceRect& bounds, double shapeAlpha,
                                                const std::function<void()>& draw) {
  if (!FDevice || IsCanceled()) return;
  TPDFSoftMask* mask = FElementDepth == 0 ? ActiveSoftMask() : nullptr;
  const TPDFBlendMode mode = GraphicsState()->Parameters()->BlendMode();
  const bool blend = FElementDepth == 0 && IsBlendModeSupported();
  const bool knockout = FElementDepth == 0 && FDevice->InKnockoutLayer();
  if (!mask && !blend && !knockout) {
    draw();
    return;
  }
  TPDFDeviceMask deviceMask;
  const bool masked = mask && GetSoftMask(mask, deviceMask);
  if (!masked && !blend && !knockout) {
    draw();
    return;
  }
  TPDFDeviceRect grown = bounds;
  grown.Left -= 1, grown.Top -= 1, grown.Right += 1, grown.Bottom += 1;
  const TRect area = PixelArea(grown, ClipArea());
  if (IsEmptyArea(area)) return;
  TPDFDeviceLayer layer;
  layer.Area = area;
  if (!BeginTransparencyLayer(layer)) {
    draw();
    return;
  }
  ++FElementDepth;
  struct TEnd {
    TPDFRenderingInterpreter& Self;
    ~TEnd() {
      --Self.FElementDepth;
      Self.FinishTransparencyLayer();
    }
  } end{*this};
  TPDFDeviceLayerComposite composite;
  composite.Mode = mode;
  composite.Mask = masked ? &deviceMask : nullptr;
  composite.ShapeAlpha = shapeAlpha;
  const size_t clips = FCurrentClip.size();
  try {
    draw();
  } catch (...) {
    FDevice->EndLayer(composite);
    if (FCurrentClip.size() != clips) UpdateClip();
    throw;
  }
  FDevice->EndLayer(composite);
  // A clip the object added (text in a clipping mode) goes to the surface below too.
  if (FCurrentClip.size() != clips) UpdateClip();
}

TPDFDeviceRect TPDFRenderingInterpreter::PathsDeviceBounds(double grow) const {
  const TPDFTransformationMatrix m = UserToDeviceMatrix();
  TPDFDeviceRect r{1e300, 1e300, -1e300, -1e300};
  auto add = [&](TPointF u) {
    const TPointF p = m.Transform(u);
    r.Left = std::min(r.Left, double(p.X));
    r.Right = std::max(r.Right, double(p.X));
    r.Top = std::min(r.Top, double(p.Y));
    r.Bottom = std::max(r.Bottom, double(p.Y));
  };
  for (const auto& path : Paths()) {
    add(path->StartPoint());
    for (const auto& segment : path->Segments()) {
      add(segment->EndPoint());
      if (!segment->IsStraight()) {
        const auto& b = static_cast<const TPDFBezierGraphicsPathSegment&>(*segment);
        add(b.ControlPoint1());
        add(b.ControlPoint2());
      }
    }
  }
  r.Left -= grow, r.Top -= grow, r.Right += grow, r.Bottom += grow;
  return r;
}

// --- Groups --------------------------------------------------------------------------------------

bool TPDFRenderingInterpreter::DrawTransparencyGroup(TPDFXForm* form) {
  if (!FDevice || !form || IsCanceled()) return false;
  TPDFTransparencyGroup* group = form->Group();
  // A form without a group is content like any other: its objects are
  // composited one by one.
  if (!group) return false;
  TPDFSoftMask* mask = ActiveSoftMask();
  const TPDFBlendMode mode = GraphicsState()->Parameters()->BlendMode();
  double alpha = NonStrokingAlpha();
  const bool inKnockout = FDevice->InKnockoutLayer();
  if (IsPrinting()) {
    // Printers drop nearly invisible groups and raise faint ones to 0.039.
    if (alpha <= 0.01 && !mask) return true;
    if (alpha < 1) alpha = std::max(alpha, 0.039);
  }
  // A non-isolated, non-knockout group drawn opaque and Normal is the same
  // as its content drawn straight.
  if (!mask && !IsBlendModeSupported() && alpha >= 1 && !group->Isolated() && !group->Knockout() && !inKnockout)
    return false;
  if (FTransparencyDepth >= FRenderLimits.MaxTransparencyDepth) return false;
  // Already on the drawing path: the base draws nothing for it either.
  const TPDFTransformationMatrix toDevice = TPDFTransformationMatrix::Multiply(form->Matrix(), UserToDeviceMatrix());
  const TRect area = PixelArea(BoxBounds(toDevice, form->BBox()), ClipArea());
  if (IsEmptyArea(area)) return true;
  TPDFDeviceMask deviceMask;
  const bool masked = mask && GetSoftMask(mask, deviceMask);
  TPDFDeviceLayer layer;
  layer.Area = area;
  layer.Isolated = group->Isolated();
  layer.Knockout = group->Knockout();
  if (!BeginTransparencyLayer(layer)) return false;
  ++FTransparencyDepth;
  const int32_t elementDepth = FElementDepth;
  FElementDepth = 0;
  const TTransparencyState saved = EnterTransparencyState();
  struct TEnd {
    TPDFRenderingInterpreter& Self;
    const TTransparencyState& Saved;
    int32_t ElementDepth;
    ~TEnd() {
      Self.LeaveTransparencyState(Saved);
      Self.FElementDepth = ElementDepth;
      --Self.FTransparencyDepth;
      Self.FinishTransparencyLayer();
    }
  };
  TPDFDeviceLayerComposite composite;
  composite.Mode = mode;
  composite.Opacity = alpha;
  composite.Mask = masked ? &deviceMask : nullptr;
  composite.ShapeAlpha = alpha;
  {
    TEnd end{*this, saved, elementDepth};
    try {
      TPDFCustomCommandInterpreter::DoDrawForm(form);
    } catch (...) {
      FDevice->EndLayer(composite);
      throw;
    }
  }
  // Composited once, with the state it was drawn in.
  FDevice->EndLayer(composite);
  return true;
}

}  // namespace pdf

/*
 * Interprets a list of page content commands against a current graphics state. An export stores
 * the parameters and resources, BeginExport derives the page geometry from them, and the commands
 * then run one after another and call back into the methods here, which change the state, collect
 * subpaths or move the text matrix. Actual painting is left to overrides, since the fill, stroke,
 * image and shading methods here do nothing. Forms and annotations re-enter the same execution, so
 * they put back the state stack, resources and tiling matrix they found, also after an exception.
 * Bounds, angle and offset must be set before the first command runs, because every device
 * coordinate depends on them.
 */
#include "pdf/render/pdf_command_interpreter.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/render/pdf_blend.h"
#include "pdf/text/pdf_fonts.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pdf {

namespace {

// Restores a value when the scope ends, also by an exception.
template <class T>
struct TRestoreOnExit {
  T& Target;
  T Saved;
  ~TRestoreOnExit() { Target = Saved; }
};

}  // namespace

// The qualified call states which Initialize runs: during construction the derived part of the
// object does not exist yet, so only this class's members can be set up here.
TPDFCustomCommandInterpreter::TPDFCustomCommandInterpreter(const TPDFLimits& limits) : FLimits(limits) {
  TPDFCustomCommandInterpreter::Initialize();
}

// The derived part is already destroyed at this point, so only this class's Finalize can run. A
// derived class has to release its own resources in its own destructor.
TPDFCustomCommandInterpreter::~TPDFCustomCommandInterpreter() { TPDFCustomCommandInterpreter::Finalize(); }

void TPDFCustomCommandInterpreter::Initialize() {
  FGraphicsState = MakePDFRef<TPDFGraphicsState>();
  FGraphicsStateStack.clear();
  FTilingTransformMatrix = TPDFTransformationMatrix::Create();
  FTilingTransformMatrixStack.clear();
  FPaths.clear();
}

// Leaves FGraphicsState null. Nearly every other method dereferences it unchecked, so Initialize
// must run again before the object is used further.
void TPDFCustomCommandInterpreter::Finalize() {
  FPaths.clear();
  FTilingTransformMatrixStack.clear();
  FGraphicsStateStack.clear();
  FGraphicsState = nullptr;
}

TRectF TPDFCustomCommandInterpreter::Bounds() const { return FParameters ? FParameters->Bounds : TRectF(); }

// FAngle holds degrees, and callers of this method get radians: 90 becomes about 1.5708.
float TPDFCustomCommandInterpreter::RotationAngle() const {
  return float(FAngle * std::numbers::pi / 180.0);
}

// The matrix form of ToDevicePoint: scale, flip y (page y grows upwards, device y downwards), then
// move by the offset. With scale 2 and offset (10, 200), the point (5, 20) lands on (20, 160).
// Although const, the call also stores the matrix in the current graphics state.
TPDFTransformationMatrix TPDFCustomCommandInterpreter::GetDeviceTransformMatrix() const {
  const float s = FParameters ? FParameters->ScaleFactor : 0;
  TPDFTransformationMatrix m = TPDFTransformationMatrix::Create(s, 0, 0, -s, FBoundsOffset.X, FBoundsOffset.Y);
  FGraphicsState->SetDeviceTransformMatrix(m);
  return m;
}

// --- Export -----------------------------------------------------------------------

namespace {

int32_t Degrees(TPDFRotationAngle angle) {
  switch (angle) {
    case TPDFRotationAngle::raPlus90: return 90;
    // A quarter turn back is given as 270, so every result is one of 0, 90, 180 and 270.
    case TPDFRotationAngle::raMinus90: return 270;
    case TPDFRotationAngle::ra180: return 180;
    case TPDFRotationAngle::ra0: break;
  }
  return 0;
}

}  // namespace

// The whole export, from reading the page data to the last annotation, happens inside the page's
// LockAndExecute call.
void TPDFCustomCommandInterpreter::Export(TPDFPage* page, TPDFExportParameters* parameters) {
  if (!page || !parameters) return;
  page->LockAndExecute([&] { ExportAndPack(page, parameters); });
}

// Fills in the page's bounds and the normalised angle before anything else, because BeginExport
// computes the size, offset and matrix from them. The bounds are written into the caller's
// parameters and replace what was there.
void TPDFCustomCommandInterpreter::ExportAndPack(TPDFPage* page, TPDFExportParameters* parameters) {
  if (!page || !parameters) return;
  parameters->Bounds = page->Bounds();
  // In C++ the remainder keeps the sign of the dividend, hence the second step: -90 % 360 is -90,
  // plus 360 is 270, and the last remainder keeps 270. An input of 450 gives 90.
  FAngle = ((page->CalculateRotationAngle(Degrees(parameters->Angle)) % 360) + 360) % 360;
  if (parameters->IsCanceled()) return;
  TPDFPageData* data = page->Data();
  // Up to here neither FParameters nor FResources has been touched and BeginExport has not run, so
  // a page without data or a cancelled export can leave without EndExport.
  if (!data || parameters->IsCanceled()) return;
  FParameters = parameters;
  FResources = page->GetResources();
  struct TFinish {
    TPDFCustomCommandInterpreter& Self;
    ~TFinish() { Self.FinishExport(); }
  };
  BeginExport();
  // Created only after BeginExport has returned: EndExport therefore pairs with a completed
  // BeginExport, and it also runs when fetching or executing the commands throws.
  TFinish finish{*this};
  const TPDFCommandList* commands = data->Commands(FResources);
  ExportContent(commands, parameters->HasAnnotations ? &parameters->Annotations : nullptr);
}

// Runs a bare command list without a page. The bounds are used as the caller set them in the
// parameters, FAngle keeps its present value, and no annotations are drawn.
void TPDFCustomCommandInterpreter::Export(const TPDFCommandList* commands, TPDFExportParameters* parameters,
                                          TPDFResources* resources) {
  if (!parameters) return;
  FParameters = parameters;
  FResources = resources;
  struct TFinish {
    TPDFCustomCommandInterpreter& Self;
    ~TFinish() { Self.FinishExport(); }
  };
  BeginExport();
  TFinish finish{*this};
  ExportContent(commands, nullptr);
}

// FFinalizing is true exactly while EndExport runs and is cleared on both ways out, so a failed
// export does not leave the object marked as finishing.
void TPDFCustomCommandInterpreter::FinishExport() {
  FFinalizing = true;
  try {
    EndExport();
  } catch (...) {
    FFinalizing = false;
    throw;
  }
  FFinalizing = false;
}

// Annotations come after the content so that they lie on top of it. DrawAnnotations resets the
// graphics state first, so nothing the page left in it carries over.
void TPDFCustomCommandInterpreter::ExportContent(const TPDFCommandList* commands,
                                                 const std::vector<TPDFRef<TPDFReferencedObject>>* annotations) {
  if (commands) ExecuteCommand(commands);
  if (annotations) DrawAnnotations(*annotations);
}

// Works out the device geometry of the page. The offset must be final before the clipping
// rectangle is computed, since ToDevicePoint reads it, and the transform matrix must be set before
// the bounding box is taken through it.
void TPDFCustomCommandInterpreter::BeginExport() {
  FBoundsOffset = GetBoundsOffset();
  const float s = FParameters ? FParameters->ScaleFactor : 0;
  const TRectF b = Bounds();
  // The absolute values allow for bounds whose corners are given in either order.
  const float w = std::fabs(b.Right - b.Left);
  const float h = std::fabs(b.Bottom - b.Top);
  TPointF corner1, corner2;
  // A quarter turn swaps the sides. The matrices for 90 and 270 put the page at x from 0 to h and
  // y from -w to 0, which is why the second corner is (h, -w) and why the offset needs no height
  // added.
  if (FAngle == 90 || FAngle == 270) {
    FActualSize = {int32_t(std::trunc(s * h)), int32_t(std::trunc(s * w))};
    corner1 = {0, 0};
    corner2 = {h, -w};
  } else {
    FActualSize = {int32_t(std::trunc(s * w)), int32_t(std::trunc(s * h))};
    // An upright page lies at y from 0 to h, so the offset moves down by the scaled height to
    // bring the top edge to the start of the device area. With scale 2, h = 100 and offset 0, y =
    // 100 maps to 0 and y = 0 maps to 200.
    FBoundsOffset.Y += s * h;
    corner1 = {0, h};
    corner2 = {w, 0};
  }
  // The same value that DoDrawForm exempts from its number comparison, so at the start no form
  // counts as the current one.
  FCurrentFormNumber = -2147483647;
  InitializeTransformMatrix();
  InitializePageClippingRect(corner1, corner2);
  // The page bounds under the initial matrix.
  const float left = std::min(b.Left, b.Right), right = std::max(b.Left, b.Right);
  const float bottom = std::min(b.Top, b.Bottom), top = std::max(b.Top, b.Bottom);
  const TPDFTransformationMatrix& m = FGraphicsState->TransformMatrix();
  const TPointF a = m.Transform(TPointF(left, bottom));
  const TPointF c = m.Transform(TPointF(right, top));
  // Two opposite corners are enough for all four: the initial matrix only turns by multiples of 90
  // degrees, so the transformed page is still an upright rectangle.
  FTransformedBoundingBox = {a, TPointF(a.X, c.Y), c, TPointF(c.X, a.Y)};
  UpdateTilingTransformMatrix();
}

// Turns the page by FAngle and moves it next to the origin. It replaces the matrix instead of
// multiplying into it, which DrawAnnotations relies on to drop whatever was set before. For 90
// degrees and bounds from (0, 0) to (200, 100), the point (200, 0) goes to (0, -200).
void TPDFCustomCommandInterpreter::InitializeTransformMatrix() {
  const TRectF b = Bounds();
  const float l = std::min(b.Left, b.Right), r = std::max(b.Left, b.Right);
  const float bottom = std::min(b.Top, b.Bottom), t = std::max(b.Top, b.Bottom);
  TPDFTransformationMatrix m;
  switch (FAngle) {
    case 90: m = TPDFTransformationMatrix::Create(0, -1, 1, 0, -bottom, l); break;
    case 180: m = TPDFTransformationMatrix::Create(-1, 0, 0, -1, r, t); break;
    case 270: m = TPDFTransformationMatrix::Create(0, 1, -1, 0, t, -r); break;
    // Any angle other than the three above is treated as upright: the lower left corner of the
    // bounds is only moved to the origin.
    default: m = TPDFTransformationMatrix::Create(1, 0, 0, 1, -l, -bottom); break;
  }
  FGraphicsState->SetTransformMatrix(m);
}

// Takes corners in the space after the initial matrix. BeginExport passes the upper left one
// first, so in device units, where y grows downwards, the result has its top at the smaller y.
void TPDFCustomCommandInterpreter::InitializePageClippingRect(TPointF p1, TPointF p2) {
  const TPointF d1 = ToDevicePoint(p1);
  const TPointF d2 = ToDevicePoint(p2);
  FPageClippingRect = TRectF(d1.X, d1.Y, d2.X, d2.Y);
}

// Expects a point that has already gone through the state's transform matrix. Without parameters
// the scale is 0 and every point falls on the offset.
TPointF TPDFCustomCommandInterpreter::ToDevicePoint(TPointF point) const {
  const float s = FParameters ? FParameters->ScaleFactor : 0;
  return {s * point.X + FBoundsOffset.X, FBoundsOffset.Y - s * point.Y};
}

TPointF TPDFCustomCommandInterpreter::CalculatePagePoint(TPointF point) const {
  const float s = FParameters ? FParameters->ScaleFactor : 0;
  const TRectF b = Bounds();
  const float left = std::min(b.Left, b.Right), bottom = std::min(b.Top, b.Bottom);
  return {s * point.X + FBoundsOffset.X - left, FBoundsOffset.Y - s * point.Y - bottom};
}

// Measures a rectangle after the matrix and the device scale. A turned or skewed rectangle has no
// upright width, so the lengths of opposite sides are compared and the longer one is used.
TSizeF TPDFCustomCommandInterpreter::CalculateDeviceSize(const TPDFTransformationMatrix& matrix,
                                                         const TPDFRectangle& rectangle) const {
  // An empty rectangle reports zero size. This has to be decided before the minimum of 1 below,
  // which would otherwise turn it into a visible one.
  if (rectangle.Width() == 0 || rectangle.Height() == 0) return {0, 0};
  const TPointF tl = ToDevicePoint(matrix.Transform(rectangle.TopLeft()));
  const TPointF tr = ToDevicePoint(matrix.Transform(rectangle.TopRight()));
  const TPointF br = ToDevicePoint(matrix.Transform(rectangle.BottomRight()));
  const TPointF bl = ToDevicePoint(matrix.Transform(rectangle.BottomLeft()));
  auto sq = [](TPointF a, TPointF b) {
    const double dx = double(a.X) - b.X, dy = double(a.Y) - b.Y;
    return dx * dx + dy * dy;
  };
  // At least one device unit is reported: under an identity matrix and a scale of 2, a rectangle
  // of 10 by 0.3 gives 20 by 1, as 0.6 is raised to 1.
  const double width = std::max(1.0, std::sqrt(std::max(sq(tl, tr), sq(br, bl))));
  const double height = std::max(1.0, std::sqrt(std::max(sq(tl, bl), sq(br, tr))));
  return {float(width), float(height)};
}

TPDFReferencedObject* TPDFCustomCommandInterpreter::CreateTilingPatternBitmap(TPDFReferencedObject*, TSize,
                                                                              const std::vector<double>&, TSize) {
  return nullptr;
}

// --- Execution ----------------------------------------------------------------------

void TPDFCustomCommandInterpreter::ExecuteCommand(const TPDFCommandList* commands) {
  // Passes this object as the interpreter, so the commands call back into its own overrides.
  ExecuteCommandList(*this, commands);
}

// Runs the commands in order. Cancellation is asked before each one, and a cancelled list returns
// at once, without the two closing calls at the end.
void TPDFCustomCommandInterpreter::ExecuteCommandList(IPDFCommandInterpreter& interpreter,
                                                      const TPDFCommandList* commands) {
  if (!commands) return;
  for (const auto& command : *commands) {
    if (FParameters && FParameters->CancelCallback && FParameters->CancelCallback()) return;
    if (!command) continue;
    // Only EPDFException and its descendants stop here. Others, such as std::bad_alloc, leave the
    // list and reach the unwinding in DoDrawForm and DrawAnnotations.
    try {
      command->Execute(interpreter);
    } catch (const EPDFException&) {
      // An engine error ends this command only.
    }
  }
  // Both calls end every list that runs through, including a form's, and so happen before
  // DoDrawForm restores the state the form was drawn with.
  FlushSemitransparentText();
  FinishTextClipping();
}

void TPDFCustomCommandInterpreter::ExecuteUnknownCommand(const std::string&) {}

// --- Paths -------------------------------------------------------------------------------

// The subpath a segment goes to: after "re" or "h" a new one begins at the
// closed subpath's start point.
TPDFGraphicsPath* TPDFCustomCommandInterpreter::CurrentSubpath() {
  // Without a preceding path there is no current point to draw from, so null is returned and the
  // callers drop the segment.
  if (FPaths.empty()) return nullptr;
  TPDFGraphicsPath* last = FPaths.back().get();
  if (last->IsClosed() || last->IsRectangle()) {
    // The finished subpath stays as it is, because further segments would spoil its closed or
    // rectangular shape.
    FPaths.push_back(std::make_unique<TPDFGraphicsPath>(last->StartPoint()));
    return FPaths.back().get();
  }
  return last;
}

void TPDFCustomCommandInterpreter::AppendBezierCurveWithPreviousControlPoint(TPointF p2, TPointF p3) {
  TPDFGraphicsPath* path = CurrentSubpath();
  // The first control point coincides with the current point. It must be read from the subpath
  // CurrentSubpath returned, which may just have been started.
  if (path) path->AppendBezierSegment(path->EndPoint(), p2, p3);
}

void TPDFCustomCommandInterpreter::AppendBezierCurve(TPointF p1, TPointF p2, TPointF p3) {
  if (TPDFGraphicsPath* path = CurrentSubpath()) path->AppendBezierSegment(p1, p2, p3);
}

void TPDFCustomCommandInterpreter::AppendLineSegment(TPointF point) {
  if (TPDFGraphicsPath* path = CurrentSubpath()) path->AppendLineSegment(point);
}

// A rectangle is a complete subpath of its own and needs no BeginPath. A segment that follows it
// goes to a new subpath, see CurrentSubpath.
void TPDFCustomCommandInterpreter::AppendRectangle(double left, double bottom, double width, double height) {
  FPaths.push_back(
      std::make_unique<TPDFRectangularGraphicsPath>(float(left), float(bottom), float(width), float(height)));
}

void TPDFCustomCommandInterpreter::BeginPath(TPointF point) {
  FPaths.push_back(std::make_unique<TPDFGraphicsPath>(point));
}

// Only notes the winding rule; the clip itself is cut in EndPath. Painting between the two still
// uses the old clip. The optional has three states: empty for no clip pending, true for nonzero
// winding, false for even-odd.
void TPDFCustomCommandInterpreter::ModifyClippingPath(bool nonZeroWindingRule) {
  FClipUseNonZeroWindingRule = nonZeroWindingRule;
}

void TPDFCustomCommandInterpreter::ClosePath() {
  if (FPaths.empty()) return;
  TPDFGraphicsPath& path = *FPaths.back();
  const TPointF start = path.StartPoint(), end = path.EndPoint();
  // A closing line is added only when the path does not already end exactly at its start. A path
  // (0, 0), (10, 0), (10, 10) gains a line to (0, 0); one that already returned there just gets
  // the flag.
  if (!(start.X == end.X && start.Y == end.Y)) path.AppendLineSegment(start);
  path.SetClosed(true);
}

// Ends the life of the collected path. IntersectClip takes no arguments, so it must run while both
// the paths and the rule are still set. With no path, a pending clip is dropped and the clip stays
// unchanged.
void TPDFCustomCommandInterpreter::EndPath() {
  if (FClipUseNonZeroWindingRule.has_value()) {
    if (!FPaths.empty()) IntersectClip();
    FClipUseNonZeroWindingRule.reset();
  }
  FPaths.clear();
}

// Discards any path under construction, then goes the same way as a clip from the content, so
// afterwards neither a path nor a pending rule is left.
void TPDFCustomCommandInterpreter::ClipToRectangle(const TPDFRectangle& rectangle) {
  FPaths.clear();
  AppendRectangle(rectangle.Left(), rectangle.Bottom(), rectangle.Width(), rectangle.Height());
  FClipUseNonZeroWindingRule = true;
  EndPath();
}

// The painting methods are empty at this level: a class that only follows the state, for example
// to gather text, can leave them, while one that draws overrides them.
void TPDFCustomCommandInterpreter::FillPaths(bool) {}
void TPDFCustomCommandInterpreter::StrokePaths() {}
void TPDFCustomCommandInterpreter::DrawImage(TPDFDocumentImage*) {}
void TPDFCustomCommandInterpreter::DrawShading(TPDFReferencedObject*) {}

// --- Forms and annotations ----------------------------------------------------------

void TPDFCustomCommandInterpreter::DrawForm(TPDFXForm* form) { DoDrawForm(form); }

// Draws a form as a nested command list. It saves the state, applies the form's matrix, switches
// resources, number and stack lock, clips to the form's box and runs its commands. The unwind
// function takes all of it back in reverse, whether the commands end normally or by an exception.
void TPDFCustomCommandInterpreter::DoDrawForm(TPDFXForm* form) {
  if (!form || IsCanceled()) return;
  // The form being drawn is not entered again under the same number. The two exempted values do
  // not identify a form, so different forms carrying them are told apart by pointer below.
  if (form->Number() == FCurrentFormNumber && form->Number() != PDFInvalidValue && form->Number() != -2147483647)
    return;
  // A form already on the drawing path (A draws B draws A) is not drawn
  // again, and forms inside one another are bounded.
  if (std::find(FFormPath.begin(), FFormPath.end(), form) != FFormPath.end()) return;
  // With a limit of 2, A may draw B, but a form C inside B is skipped.
  if (int32_t(FFormPath.size()) >= FLimits.MaxFormDepth) return;
  // Resources and commands are both fetched against the caller's resources, so this must come
  // before FResources is switched. It also precedes the first state change, so a failure here
  // leaves nothing to unwind.
  TPDFResources* const resources = form->GetResources(FResources);
  TPDFCommandList* commands = form->Commands(FResources);
  SaveGraphicsState();
  ModifyTransformationMatrix(form->Matrix());
  FTilingTransformMatrixStack.push_back(FTilingTransformMatrix);
  const int32_t savedLock = FGraphicsStateStackLock;
  const int32_t savedNumber = FCurrentFormNumber;
  TPDFResources* const savedResources = FResources;
  FCurrentFormNumber = form->Number();
  // Marks the depth at which the form starts. With three saved states before the form, the save
  // above makes four and the lock is 4; if the form leaves two unmatched saves, unwinding goes
  // from 6 back to 4, and the last restore gives 3.
  FGraphicsStateStackLock = int32_t(FGraphicsStateStack.size());
  FResources = resources;
  FFormPath.push_back(form);
  auto unwind = [&] {
    FFormPath.pop_back();
    FResources = savedResources;
    FCurrentFormNumber = savedNumber;
    while (int32_t(FGraphicsStateStack.size()) > FGraphicsStateStackLock) {
      const size_t depth = FGraphicsStateStack.size();
      const int64_t ignored = FIgnoredSaves;
      RestoreGraphicsState();
      // One restore either pops a state or uses up an ignored save. If it did neither, the loop
      // would never end, so it stops.
      if (FGraphicsStateStack.size() == depth && FIgnoredSaves == ignored) break;
    }
    // The old lock has to be back before the final restore, which takes off the save made below
    // the form's own depth.
    FGraphicsStateStackLock = savedLock;
    if (!FTilingTransformMatrixStack.empty()) {
      FTilingTransformMatrix = FTilingTransformMatrixStack.back();
      FTilingTransformMatrixStack.pop_back();
    }
    RestoreGraphicsState();
  };
  try {
    // Has to follow the form's matrix, so that the tiling matrix is renewed for the form's space;
    // unwinding brings the old one back from its stack.
    UpdateTilingTransformMatrix();
    const TRectF box = form->BBox();
    // The box is in form space, so the clip is made after the form's matrix is applied. Its
    // corners may come in any order and are sorted first.
    ClipToRectangle(TPDFRectangle::Create(std::min(box.Left, box.Right), std::min(box.Top, box.Bottom),
                                          std::max(box.Left, box.Right), std::max(box.Top, box.Bottom)));
    ExecuteCommand(commands);
  } catch (...) {
    unwind();
    throw;
  }
  unwind();
}

// Draws each visible annotation's appearance form over the page. The flag is cleared by a
// destructor, so it is also reset on cancellation and on exceptions.
void TPDFCustomCommandInterpreter::DrawAnnotations(const std::vector<TPDFRef<TPDFReferencedObject>>& annotations) {
  FIsAnnotationDrawing = true;
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } end{FIsAnnotationDrawing};
  if (IsCanceled()) return;
  FGraphicsState->Reset();
  for (const auto& item : annotations) {
    if (IsCanceled()) return;
    auto* annotation = dynamic_cast<IPDFDrawableAnnotation*>(item.Get());
    if (!annotation) continue;
    // One annotation whose appearance cannot be made or drawn is left out
    // with the state it changed; the page and the other annotations go on.
    const size_t depth = FGraphicsStateStack.size();
    // True while the annotation's own save is still open; it tells unwind whether that save has to
    // be undone.
    bool saved = false;
    // Takes back the annotation's save, then anything still above the depth it started from. The
    // loop gives up when a restore no longer shrinks the stack.
    auto unwind = [&] {
      if (saved) RestoreGraphicsState();
      while (FGraphicsStateStack.size() > depth) {
        const size_t before = FGraphicsStateStack.size();
        RestoreGraphicsState();
        if (FGraphicsStateStack.size() == before) break;
      }
    };
    try {
      if (!annotation->IsVisible()) continue;
      // Held and drawn under its lock, as "Do" draws a form: an edit on
      // another thread rebuilds the appearance before or after, never under the drawing.
      const TPDFRef<TPDFXForm> form(annotation->EnsureAppearanceForm());
      if (!form) continue;
      // The annotation is asked before the form's lock is taken (its lock comes first).
      const TRectF rect = annotation->Rect();
      form->Draw([&] {
        const TRectF box = form->BBox();
        // A box without width or height has no area that could be fitted to the annotation's
        // rectangle.
        if (box == TRectF() || box.Right == box.Left || box.Bottom == box.Top) return;
        SaveGraphicsState();
        saved = true;
        // Every annotation starts from the plain page matrix. The fitting to its rectangle is
        // applied on top, and DoDrawForm then adds the form's own matrix.
        InitializeTransformMatrix();
        ModifyTransformationMatrix(form->GetTransformationMatrix(rect));
        DoDrawForm(form.Get());
        // Cleared before the restore: if that call throws, the state has already been taken off
        // the stack, and a second restore in unwind would remove one too many.
        saved = false;
        RestoreGraphicsState();
      });
    } catch (const std::bad_alloc&) {
      // Running out of memory ends the export, while any other standard exception costs only this
      // annotation.
      unwind();
      throw;
    } catch (const std::exception&) {
      unwind();
    }
  }
}

// --- Colour and line parameters --------------------------------------------------------------

void TPDFCustomCommandInterpreter::SetColorForNonStrokingOperations(const TPDFColor& color) {
  TPDFReferencedObject* space = FGraphicsState->NonStrokingColorSpace();
  if (!space) return;
  const TPDFContentHooks hooks = PDFContentHooks();
  FGraphicsState->SetNonStrokingColor(hooks.TransformColor ? hooks.TransformColor(space, color) : color);
}

void TPDFCustomCommandInterpreter::SetColorForStrokingOperations(const TPDFColor& color) {
  TPDFReferencedObject* space = FGraphicsState->StrokingColorSpace();
  if (!space) return;
  const TPDFContentHooks hooks = PDFContentHooks();
  FGraphicsState->SetStrokingColor(hooks.TransformColor ? hooks.TransformColor(space, color) : color);
}

namespace {

// The initial colour of a space selected by "cs" or "CS", as the state keeps colours.
bool InitialColor(TPDFReferencedObject* colorSpace, TPDFColor& color) {
  // A null object or one of another type fails the cast; the caller then leaves the present colour
  // alone.
  const auto* space = dynamic_cast<const TPDFCustomColorSpace*>(colorSpace);
  if (!space) return false;
  const TPDFContentHooks hooks = PDFContentHooks();
  color = space->GetInitialColor();
  if (hooks.TransformColor) color = hooks.TransformColor(colorSpace, color);
  return true;
}

}  // namespace

void TPDFCustomCommandInterpreter::SetColorSpaceForNonStrokingOperations(TPDFReferencedObject* colorSpace) {
  // Components belong to their space, so selecting a space also replaces the colour. After an RGB
  // colour, choosing DeviceCMYK gives 0 0 0 1, a Separation space a tint of 1.0, and Pattern an
  // empty colour, each passed through the hook if there is one.
  FGraphicsState->SetNonStrokingColorSpace(colorSpace);
  if (TPDFColor color; InitialColor(colorSpace, color)) FGraphicsState->SetNonStrokingColor(color);
}

void TPDFCustomCommandInterpreter::SetColorSpaceForStrokingOperations(TPDFReferencedObject* colorSpace) {
  FGraphicsState->SetStrokingColorSpace(colorSpace);
  if (TPDFColor color; InitialColor(colorSpace, color)) FGraphicsState->SetStrokingColor(color);
}

void TPDFCustomCommandInterpreter::SetFlatnessTolerance(double value) {
  FGraphicsState->Parameters()->SetFlatnessTolerance(value);
}
void TPDFCustomCommandInterpreter::SetLineCapStyle(TPDFLineCapStyle value) {
  FGraphicsState->Parameters()->SetLineCapStyle(value);
}
void TPDFCustomCommandInterpreter::SetLineJoinStyle(TPDFLineJoinStyle value) {
  FGraphicsState->Parameters()->SetLineJoinStyle(value);
}
void TPDFCustomCommandInterpreter::SetLineStyle(TPDFLineStyle* lineStyle) {
  FGraphicsState->Parameters()->SetLineStyle(lineStyle);
}
void TPDFCustomCommandInterpreter::SetLineWidth(float value) { FGraphicsState->Parameters()->SetLineWidth(value); }
void TPDFCustomCommandInterpreter::SetMiterLimit(float value) { FGraphicsState->Parameters()->SetMiterLimit(value); }
void TPDFCustomCommandInterpreter::SetRenderingIntent(TPDFRenderingIntent intent) {
  FGraphicsState->Parameters()->SetRenderingIntent(intent);
}

void TPDFCustomCommandInterpreter::SetGraphicsStateParameters(TPDFGraphicsStateParameters* parameters) {
  ApplyGraphicsStateParameters(parameters);
}

void TPDFCustomCommandInterpreter::ApplyGraphicsStateParameters(TPDFGraphicsStateParameters* parameters) {
  FGraphicsState->ApplyParameters(parameters, false);
}

void TPDFCustomCommandInterpreter::ModifyTransformationMatrix(const TPDFTransformationMatrix& matrix) {
  ApplyTransformMatrix(matrix);
}

// The new matrix is the left factor and so acts before the current one. If the current matrix
// doubles and the new one moves by (10, 0), the point (1, 0) goes to (11, 0) and then to (22, 0).
// A null matrix changes nothing.
void TPDFCustomCommandInterpreter::ApplyTransformMatrix(const TPDFTransformationMatrix& matrix) {
  if (matrix.IsNull()) return;
  FGraphicsState->SetTransformMatrix(TPDFTransformationMatrix::Multiply(matrix, FGraphicsState->TransformMatrix()));
}

// --- State stack ------------------------------------------------------------------------------

void TPDFCustomCommandInterpreter::SaveGraphicsState() {
  // Beyond the limit a save is only counted, so that its matching restore can be recognised. With
  // a limit of 2, the third save in a row is counted, the first restore uses up that count, and
  // the next two pop real states. Changes made inside a counted save stay in force.
  if (int32_t(FGraphicsStateStack.size()) >= FLimits.MaxGraphicsStateDepth) {
    ++FIgnoredSaves;
    return;
  }
  FGraphicsStateStack.push_back(FGraphicsState->Clone());
}

void TPDFCustomCommandInterpreter::RestoreGraphicsState() {
  // Counted saves are the innermost ones, so they have to be matched before any stored state is
  // popped.
  if (FIgnoredSaves > 0) {
    --FIgnoredSaves;
    return;
  }
  // A restore without a matching save is ignored, as is one that would go below the current stack
  // limit.
  if (int32_t(FGraphicsStateStack.size()) <= GetGraphicsStateStackLimit()) return;
  TPDFRef<TPDFGraphicsState> restored = std::move(FGraphicsStateStack.back());
  FGraphicsStateStack.pop_back();
  // While GraphicsStateRestored runs, the old state is still current and the restored one is its
  // argument, so an override can compare the two. The exchange happens as the scope ends, also by
  // an exception. The state object is replaced, so references into the old one must not be used
  // afterwards.
  struct TSwap {
    TPDFRef<TPDFGraphicsState>& Current;
    TPDFRef<TPDFGraphicsState>& Restored;
    ~TSwap() { Current = std::move(Restored); }
  } swap{FGraphicsState, restored};
  GraphicsStateRestored(restored.Get());
}

// --- Text ------------------------------------------------------------------------------------

bool TPDFCustomCommandInterpreter::CanDrawText() const {
  return FGraphicsState->TextState().RenderingMode != TPDFTextRenderingMode::trmInvisible;
}

void TPDFCustomCommandInterpreter::BeginText() { SetTextMatrix(TPDFTransformationMatrix::Create()); }
void TPDFCustomCommandInterpreter::EndText() {}

void TPDFCustomCommandInterpreter::SetCharacterSpacing(float value) { TextState().CharacterSpacing = value; }
void TPDFCustomCommandInterpreter::SetTextFont(TPDFReferencedObject* font, double size) {
  TextState().SetFont(font);
  TextState().FontSize = size;
}
void TPDFCustomCommandInterpreter::SetTextLeading(double value) { TextState().Leading = value; }
// Kept in percent: ShowText divides by 100, so 50 halves the horizontal advances.
void TPDFCustomCommandInterpreter::SetTextHorizontalScaling(double value) { TextState().HorizontalScaling = value; }
void TPDFCustomCommandInterpreter::SetTextRise(double value) { TextState().Rise = value; }
void TPDFCustomCommandInterpreter::SetWordSpacing(double value) { TextState().WordSpacing = value; }
void TPDFCustomCommandInterpreter::SetTextRenderingMode(TPDFTextRenderingMode mode) {
  TextState().RenderingMode = mode;
}

// Sets both matrices. Showing text later moves only TextMatrix, while TextLineMatrix keeps the
// start of the line for StartTextLineWithOffsets. A null matrix leaves both as they were.
void TPDFCustomCommandInterpreter::SetTextMatrix(const TPDFTransformationMatrix& matrix) {
  if (matrix.IsNull()) return;
  TextState().TextMatrix = matrix;
  TextState().TextLineMatrix = matrix;
}

// The offset counts from the start of the current line, not from the end of the text shown last. A
// line begun at (100, 700) under an unscaled matrix, moved by (0, -12), continues at (100, 688).
void TPDFCustomCommandInterpreter::StartTextLineWithOffsets(TPointF offset) {
  const TPDFTransformationMatrix line = TextState().TextLineMatrix.IsNull() ? TPDFTransformationMatrix::Create()
                                                                             : TextState().TextLineMatrix;
  SetTextMatrix(TPDFTransformationMatrix::Multiply(TPDFTransformationMatrix::Create(1, 0, 0, 1, offset.X, offset.Y),
                                                   line));
}

void TPDFCustomCommandInterpreter::StartTextLine() {
  // Leading is a distance downwards, hence the minus sign: 14 moves the line start by (0, -14).
  StartTextLineWithOffsets(TPointF(0, float(-TextState().Leading)));
}

// Splits the bytes into glyphs, computes each one's width and advance, hands the string to
// DrawString and moves the text matrix past it. Without a font or its metrics nothing is drawn and
// the matrix does not move.
void TPDFCustomCommandInterpreter::ShowText(const std::vector<uint8_t>& text, const std::vector<double>& offsets) {
  TPDFTextState& state = TextState();
  const IPDFTextFontMetrics* metrics = state.FontMetrics();
  if (!state.Font() || !metrics) return;
  std::vector<double> byteOffsets = offsets;
  // One offset in front of each byte and one after the last; those not given count as 0.
  byteOffsets.resize(text.size() + 1, 0.0);
  std::vector<TPDFGlyphCode> glyphs;
  std::vector<double> glyphOffsets;
  metrics->SplitString(text, byteOffsets, glyphs, glyphOffsets);
  // One more entry than glyphs, because the loop reads the offset after each glyph and the leading
  // shift reads entry 0 even when there are no glyphs.
  glyphOffsets.resize(glyphs.size() + 1, 0.0);
  const double tc = state.CharacterSpacing, tw = state.WordSpacing, th = state.HorizontalScaling / 100.0;
  const double tfs = state.FontSize, f = metrics->WidthFactor();
  if (const auto* composite = dynamic_cast<const TPDFType0Font*>(state.Font()); composite && composite->IsVertical()) {
    ShowVerticalText(*composite, glyphs, glyphOffsets);
    return;
  }
  std::vector<double> widths(glyphs.size()), advances(glyphs.size());
  std::vector<std::vector<uint8_t>> codes(glyphs.size());
  double total = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const double w = metrics->GetWidth(glyphs[i].Code) * f * tfs;
    // Word spacing applies to the one-byte code 32 only; a two-byte code ending in 32 does not
    // receive it.
    const bool space = glyphs[i].Bytes.size() == 1 && glyphs[i].Bytes[0] == 32;
    widths[i] = w;
    // An offset is in thousandths of the font size and is subtracted: with w = 6, size 12, an
    // offset of 100 and no spacing, the advance is 6 - 1.2 = 4.8. Horizontal scaling covers the
    // whole sum, so at 50 percent it is 2.4.
    advances[i] = (w - tfs * glyphOffsets[i + 1] * 0.001 + tc + (space ? tw : 0)) * th;
    total += advances[i];
    codes[i] = glyphs[i].Bytes;
  }
  // The shift in front of the first glyph is scaled horizontally like the advances.
  const double d = glyphOffsets[0] * 0.001 * tfs * th;
  const TPDFTransformationMatrix tm = state.TextMatrix.IsNull() ? TPDFTransformationMatrix::Create() : state.TextMatrix;
  // The leading shift goes into the matrix seen by DrawString, while tm keeps the unshifted one.
  // The final position is therefore computed from tm with total - d: with d = 1.2 and a total of
  // 30, the text ends 28.8 further on.
  state.TextMatrix = TPDFTransformationMatrix::Multiply(TPDFTransformationMatrix::Create(1, 0, 0, 1, float(-d), 0), tm);
  const TPDFStringData data =
      TPDFStringData::Create(TPDFStringCommandData::Create(std::move(codes), {}, glyphOffsets), widths, advances);
  DrawString(data);
  // Drawing may save and restore the graphics state (Type 3 glyphs), which
  // replaces the state object: the text state is asked for again.
  TextState().TextMatrix =
      TPDFTransformationMatrix::Multiply(TPDFTransformationMatrix::Create(1, 0, 0, 1, float(total - d), 0), tm);
}

void TPDFCustomCommandInterpreter::ShowVerticalText(const TPDFType0Font& font, const std::vector<TPDFGlyphCode>& glyphs,
                                                    const std::vector<double>& glyphOffsets) {
  // Vertical writing: the pen moves along y by each glyph's vertical advance
  // (W2/DW2), ty = (w1 - Tj / 1000) * Tfs + Tc (+ Tw after a one-byte
  // space); horizontal scaling does not apply. Each glyph is drawn at its
  // horizontal origin, the pen position minus its position vector.
  TPDFTextState& state = TextState();
  const double tc = state.CharacterSpacing, tw = state.WordSpacing, tfs = state.FontSize;
  const double f = font.WidthFactor();
  std::vector<double> widths(glyphs.size()), advances(glyphs.size());
  std::vector<TPointF> origins(glyphs.size());
  std::vector<std::vector<uint8_t>> codes(glyphs.size());
  // A positive leading offset moves the pen down: 100 at size 12 gives -1.2.
  const double start = -glyphOffsets[0] * 0.001 * tfs;
  double y = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const TPDFCIDVerticalMetrics v = font.GetVerticalMetrics(glyphs[i].Code);
    const bool space = glyphs[i].Bytes.size() == 1 && glyphs[i].Bytes[0] == 32;
    // With a position vector of (500, 880) and size 10, the glyph's origin is 5 to the left of the
    // pen and 8.8 below it.
    origins[i] = TPointF(float(-v.VX * 0.001 * tfs), float(y - v.VY * 0.001 * tfs));
    widths[i] = font.GetWidth(glyphs[i].Code) * f * tfs;
    // The vertical advance is normally negative: W1Y = -1000 at size 10 gives ty = -10, so y falls
    // by 10 and the advance handed on is 10.
    const double ty = (v.W1Y * 0.001 - glyphOffsets[i + 1] * 0.001) * tfs + tc + (space ? tw : 0);
    // The advance handed on is the distance downwards (text builders step y down by it).
    advances[i] = -ty;
    y += ty;
    codes[i] = glyphs[i].Bytes;
  }
  const TPDFTransformationMatrix tm = state.TextMatrix.IsNull() ? TPDFTransformationMatrix::Create() : state.TextMatrix;
  state.TextMatrix =
      TPDFTransformationMatrix::Multiply(TPDFTransformationMatrix::Create(1, 0, 0, 1, 0, float(start)), tm);
  const TPDFStringData data =
      TPDFStringData::Create(TPDFStringCommandData::Create(std::move(codes), {}, glyphOffsets), widths, advances);
  // The origins are filled only for the duration of DrawString and cleared on both ways out, so a
  // later horizontal string does not pick up old ones.
  FGlyphOrigins = std::move(origins);
  try {
    DrawString(data);
  } catch (...) {
    FGlyphOrigins.clear();
    throw;
  }
  FGlyphOrigins.clear();
  // As in ShowText: drawing may have replaced the state object.
  TextState().TextMatrix =
      TPDFTransformationMatrix::Multiply(TPDFTransformationMatrix::Create(1, 0, 0, 1, 0, float(start + y)), tm);
}

// --- Geometry helpers -------------------------------------------------------------------------

float TPDFCustomCommandInterpreter::CalculateAngle(TPointF first, TPointF second) {
  return float(std::atan2(double(second.Y) - first.Y, double(second.X) - first.X));
}

bool TPDFCustomCommandInterpreter::IsTransformAxisAligned() const {
  // Either both off-diagonal entries are zero (scaling or mirroring) or both diagonal ones are (a
  // quarter turn). The comparison is exact, so a tiny rounding remainder already counts as not
  // aligned.
  const TPDFTransformationMatrix& m = FGraphicsState->TransformMatrix();
  return (m.M12() == 0 && m.M21() == 0) || (m.M11() == 0 && m.M22() == 0);
}

bool TPDFCustomCommandInterpreter::IsSingleAxisAlignedPath() const {
  // Tests the number of subpaths and the matrix, not the direction of the path's own segments. An
  // empty path list also passes.
  return FPaths.size() <= 1 && IsTransformAxisAligned();
}

double TPDFCustomCommandInterpreter::CalculateTransformedLength(const TPDFTransformationMatrix& matrix, double x,
                                                                double y) {
  // The distance of the transformed point from the origin. A translation in the matrix would be
  // counted in, so for a pure length the matrix must have none. Under a scale of 2, (3, 4) becomes
  // (6, 8) and gives 10.
  const TPointF p = matrix.Transform(TPointF(float(x), float(y)));
  return std::sqrt(double(p.X) * p.X + double(p.Y) * p.Y);
}

int32_t TPDFCustomCommandInterpreter::CalculateDistance(TPointF a, TPointF b) {
  const double dx = double(a.X) - b.X, dy = double(a.Y) - b.Y;
  // Rounded up, so that the distance is never reported too short: (0, 0) to (1, 1) gives 2. The
  // limit below is needed because converting a double beyond the int32_t range is undefined.
  const double d = std::ceil(std::sqrt(dx * dx + dy * dy));
  return d > 2147483647.0 ? INT32_MAX : int32_t(d);
}

bool TPDFCustomCommandInterpreter::IsBlendModeSupported() const {
  // Every separable and non-separable mode is composited against the
  // backdrop; Normal (and Compatible) is drawn straight.
  return TPDFBackdropImageBlender::Supports(FGraphicsState->Parameters()->BlendMode());
}

}  // namespace pdf

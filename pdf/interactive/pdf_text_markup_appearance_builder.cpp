/*
 * Builds the drawing of text markup annotations: it grows the annotation's Rect where
 * quadrilaterals stick out, then draws them into the appearance form. DrawContent creates a
 * strategy for the markup kind, and RebuildAppearance runs it as BeginDraw, one DrawQuadrilateral
 * per accepted quadrilateral, EndDraw. Quadrilaterals are in page space, and the strategies
 * subtract Origin(), the lower left corner of Rect, to reach the form's space. Rect therefore has
 * to have its final value before drawing starts, and GetBBox is where it grows. Underline and
 * strike-out write straight into the appearance's constructor, while squiggly and highlight fill
 * forms of their own and draw those.
 */
#include "pdf/interactive/pdf_text_markup_appearance_builder.h"

#include "pdf/core/pdf_companions.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_writer.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_pattern_base.h"
#include "pdf/document/pdf_xobject.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace pdf {

namespace {

// The differences are taken in double, so two finite floats far apart do not overflow to infinity.
double Distance(TPointF a, TPointF b) { return std::hypot(double(b.X) - a.X, double(b.Y) - a.Y); }

// The result is a at t = 0 and b at t = 1, so the order of the points decides which end t is
// measured from.
TPointF Lerp(TPointF a, TPointF b, double t) {
  return TPointF(float(a.X + t * (double(b.X) - a.X)), float(a.Y + t * (double(b.Y) - a.Y)));
}

bool Finite(TPointF p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

// How far the short sides of a highlight bulge, as a part of their length.
constexpr double kHighlightBulge = 0.235;

}  // namespace

// --- The builder ---

TPDFRectangle TPDFTextMarkupAnnotationAppearanceBuilder::GetBBox() {
  auto* annotation = dynamic_cast<TPDFTextMarkupAnnotation*>(FAnnotation);
  if (!annotation) return TPDFCustomMarkupAnnotationAppearanceBuilder::GetBBox();
  const bool highlight = annotation->MarkupType() == TPDFTextMarkupAnnotationType::tmatHighlight;
  // The bounds start inside out, so the first point sets all four. They mean nothing while drawn
  // is 0, which the test further down checks first.
  float left = INFINITY, bottom = INFINITY, right = -INFINITY, top = -INFINITY, margin = 0;
  size_t drawn = 0;
  for (const TPDFQuadrilateral& q : annotation->QuadArray()) {
    // The same limit and the same IsDrawable filter as in RebuildAppearance: Rect must grow for
    // exactly the quadrilaterals that get drawn. Change both together.
    if (drawn >= PDFMaximumMarkupQuadrilaterals) break;
    if (!TPDFTextMarkupAppearanceBuilderStrategy::IsDrawable(q)) continue;
    // The margin is the distance of the curve's control points, and a Bezier curve stays within
    // the hull of its points, so it is an upper bound. A side 20 long gives 4.7, while the curve
    // itself reaches about 3.5.
    ++drawn;
    // A highlight's short sides bulge by a part of the quadrilateral's height.
    if (highlight)
      margin = std::max(margin, float(std::max(Distance(q.FP1, q.FP3), Distance(q.FP2, q.FP4)) * kHighlightBulge));
    for (const TPointF& p : {q.FP1, q.FP2, q.FP3, q.FP4}) {
      left = std::min(left, p.X);
      bottom = std::min(bottom, p.Y);
      right = std::max(right, p.X);
      top = std::max(top, p.Y);
    }
  }
  const TPDFRectangle r = annotation->Rect();
  // Only a Rect that misses quadrilaterals changes.
  constexpr float slack = 0.01f;
  // The corners are compared without the margin. A highlight whose Rect just holds its corners
  // keeps that Rect, although its bulges reach past it; once a corner sticks out by more than the
  // slack, the bulges are included as well.
  if (drawn > 0 && (left < r.Left() - slack || bottom < r.Bottom() - slack || right > r.Right() + slack ||
                    top > r.Top() + slack)) {
    const TPDFRectangle marks = TPDFRectangle::Create(left - margin, bottom - margin, right + margin, top + margin);
    // Under the annotation's read lock, which the rebuild holds while it draws.
    std::lock_guard<std::recursive_mutex> lock(annotation->ReadLock());
    // The union keeps the old area, so Rect only grows here and whatever it already covered stays
    // covered.
    annotation->SetRect(TPDFRectangle::Union(r, marks));
  }
  // Asked for after the growth, so that the box is that of the new Rect.
  return TPDFCustomMarkupAnnotationAppearanceBuilder::GetBBox();
}

void TPDFTextMarkupAnnotationAppearanceBuilder::DrawContent(TPDFCommandConstructor& constructor) {
  TPDFCustomMarkupAnnotationAppearanceBuilder::DrawContent(constructor);
  auto* annotation = dynamic_cast<TPDFTextMarkupAnnotation*>(FAnnotation);
  auto* formConstructor = dynamic_cast<TPDFXFormCommandConstructor*>(&constructor);
  // The strategies need the form behind the constructor, for its repository and its bounding box.
  // Other constructors get only what the base class drew.
  if (!annotation || !formConstructor) return;
  std::unique_ptr<TPDFTextMarkupAppearanceBuilderStrategy> strategy =
      TPDFTextMarkupAppearanceBuilderStrategy::CreateStrategy(annotation, formConstructor);
  strategy->RebuildAppearance();
}

// --- The strategies' base ---

std::unique_ptr<TPDFTextMarkupAppearanceBuilderStrategy> TPDFTextMarkupAppearanceBuilderStrategy::CreateStrategy(
    TPDFTextMarkupAnnotation* annotation, TPDFXFormCommandConstructor* constructor) {
  // The height factors count from the edge FP3-FP4 up to FP1-FP2. In a quadrilateral 36 high the
  // underline lies 5 above the lower edge and the strike-out 15.5. Values without a case of their
  // own are drawn as highlights.
  switch (annotation->MarkupType()) {
    case TPDFTextMarkupAnnotationType::tmatUnderline:
      return std::make_unique<TPDFTextMarkupUnderlineAppearanceBuilderStrategy>(annotation, constructor, 5.0 / 36.0);
    case TPDFTextMarkupAnnotationType::tmatSquiggly:
      return std::make_unique<TPDFTextMarkupSquigglyAppearanceBuilderStrategy>(annotation, constructor);
    case TPDFTextMarkupAnnotationType::tmatStrikeOut:
      return std::make_unique<TPDFTextMarkupUnderlineAppearanceBuilderStrategy>(annotation, constructor, 31.0 / 72.0);
    default:
      return std::make_unique<TPDFTextMarkupHighlightAppearanceBuilderStrategy>(annotation, constructor);
  }
}

bool TPDFTextMarkupAppearanceBuilderStrategy::IsDrawable(const TPDFQuadrilateral& q) {
  if (!Finite(q.FP1) || !Finite(q.FP2) || !Finite(q.FP3) || !Finite(q.FP4)) return false;
  // The sides in the order top, right, bottom, left: the points run in rows (FP1, FP2 above FP3,
  // FP4), not around the outline, so the right side is FP2-FP4.
  const double sides[4] = {Distance(q.FP1, q.FP2), Distance(q.FP2, q.FP4), Distance(q.FP3, q.FP4),
                           Distance(q.FP1, q.FP3)};
  // Written as a negated comparison so that NaN fails too. The lower limit also keeps the squiggly
  // strategy from dividing by a zero height.
  for (double side : sides)
    if (!(side >= PDFMinimumQuadrilateralSide) || !std::isfinite(side)) return false;
  return true;
}

void TPDFTextMarkupAppearanceBuilderStrategy::RebuildAppearance() {
  // A local copy, because the vector below holds pointers into it until the last quadrilateral is
  // drawn.
  const TPDFQuadrilateralArray quadrilaterals = FAnnotation->QuadArray();
  std::vector<const TPDFQuadrilateral*> drawn;
  for (const TPDFQuadrilateral& q : quadrilaterals) {
    if (drawn.size() >= PDFMaximumMarkupQuadrilaterals) break;
    if (IsDrawable(q)) drawn.push_back(&q);
  }
  // Returning before BeginDraw leaves no empty save and restore pair and no empty highlight group
  // in the form.
  if (drawn.empty()) return;
  BeginDraw();
  for (const TPDFQuadrilateral* q : drawn) DrawQuadrilateral(*q);
  EndDraw();
}

void TPDFTextMarkupAppearanceBuilderStrategy::BeginDraw() { FConstructor->SaveGraphicsState(); }
void TPDFTextMarkupAppearanceBuilderStrategy::EndDraw() { FConstructor->RestoreGraphicsState(); }

TPointF TPDFTextMarkupAppearanceBuilderStrategy::Origin() const {
  const TPDFRectangle r = FAnnotation->Rect();
  return TPointF(r.Left(), r.Bottom());
}

// --- Underline and strike-out ---

void TPDFTextMarkupUnderlineAppearanceBuilderStrategy::BeginDraw() {
  // Balanced by the base class's EndDraw, which this class does not override. The shift and the
  // colour set here serve all quadrilaterals of the annotation.
  FConstructor->SaveGraphicsState();
  const TPointF origin = Origin();
  // With Rect's corner at (90, 195), a page point (100, 200) lands at (10, 5) of the form. A
  // corner at zero needs no matrix.
  if (origin.X != 0 || origin.Y != 0)
    FConstructor->ModifyTransformationMatrix(TPDFTransformationMatrix::Create(1, 0, 0, 1, -origin.X, -origin.Y));
  FConstructor->SetColorForStrokingOperations(FAnnotation->Color());
}

void TPDFTextMarkupUnderlineAppearanceBuilderStrategy::DrawQuadrilateral(const TPDFQuadrilateral& q) {
  // The shorter of the left and right sides counts, so a tapering quadrilateral gets the thinner
  // line. Sides of 30 and 45 give a width of 2.
  FConstructor->SetLineWidth(float(std::min(Distance(q.FP1, q.FP3), Distance(q.FP2, q.FP4)) / 15));
  // Each end is measured along its own side from the lower point up, so the line follows slanted
  // or uneven quadrilaterals.
  FConstructor->DrawLine(Lerp(q.FP3, q.FP1, FHeightFactor), Lerp(q.FP4, q.FP2, FHeightFactor));
}

// --- Squiggly ---

TPDFTextMarkupSquigglyAppearanceBuilderStrategy::TPDFTextMarkupSquigglyAppearanceBuilderStrategy(
    TPDFTextMarkupAnnotation* annotation, TPDFXFormCommandConstructor* constructor)
    : TPDFTextMarkupAppearanceBuilderStrategy(annotation, constructor) {
  // The pattern belongs with the form that uses it; the annotation's repository serves only when
  // the form has none.
  TPDFDocumentRepository* repository = constructor->Form()->GetRepository();
  if (!repository) repository = annotation->GetRepository();
  // The horizontal step equals the box's width, so neighbouring waves join without a gap. The
  // vertical step of 13 is more than the 12 that DrawQuadrilateral fills, so a second row does not
  // show.
  FPattern = TPDFTilingPattern::Create(repository, TPDFTransformationMatrix::Create(),
                                       TPDFRectangle::Create(0, 0, 10, 12), 10, 13, false);
  FPattern->SetTilingType(1);
  // The wave: one period of a zigzag with round caps and joins.
  TPDFCommandConstructor cell(FPattern->Resources());
  cell.SaveGraphicsState();
  cell.SetLineCapStyle(1);
  cell.SetLineJoinStyle(1);
  cell.SetLineWidth(1);
  const TPDFLineStyle solid;
  cell.SetLineStyle(&solid);
  // Both ends lie at height 1 on the cell's edges, where the next cell carries on. With a line
  // width of 1 and round joins the stroke spans 0.5 to 11.5 and stays inside the box's height of
  // 12.
  const TPointF wave[3] = {TPointF(0, 1), TPointF(5, 11), TPointF(10, 1)};
  cell.DrawLines(wave);
  cell.RestoreGraphicsState();
  FPattern->SetCommandData(cell.Commands());
}

TPDFTextMarkupSquigglyAppearanceBuilderStrategy::~TPDFTextMarkupSquigglyAppearanceBuilderStrategy() = default;

void TPDFTextMarkupSquigglyAppearanceBuilderStrategy::SelectPattern(TPDFXFormCommandConstructor& inner,
                                                                    TPDFDocumentRepository* repository) {
  // An uncoloured pattern takes its colour from the space under it: the
  // colour space is [/Pattern base], and "scn" gets C's components and the
  // pattern (black in gray without C).
  std::vector<double> components = FAnnotation->Color().Components();
  // Only 1, 3 or 4 components match a device colour space. A missing colour or another count
  // becomes one component, 0, which is black in DeviceGray.
  if (FAnnotation->Color().IsNull() || (components.size() != 1 && components.size() != 3 && components.size() != 4))
    components = {0.0};
  const char* base = components.size() == 1 ? "DeviceGray" : components.size() == 4 ? "DeviceCMYK" : "DeviceRGB";
  TPDFResources* resources = inner.Resources();
  TPDFDictionary* dictionary = resources ? resources->Dictionary() : nullptr;
  if (!dictionary || !repository) return;
  auto* spaces = dynamic_cast<TPDFDictionary*>(dictionary->GetObject("ColorSpace"));
  if (!spaces) {
    TPDFRef<TPDFDictionary> made = repository->CreateDictionary();
    dictionary->Add("ColorSpace", made);
    spaces = made.Get();
  }
  // Takes the first free name, so a colour space already in the resources is not replaced.
  std::string spaceName = "CS1";
  for (int32_t n = 2; spaces->Contains(spaceName); ++n) spaceName = "CS" + std::to_string(n);
  TPDFRef<TPDFArray> space(new TPDFArray());
  space->AddName("Pattern");
  space->AddName(base);
  spaces->Add(spaceName, space);
  // The pattern is shared by all quadrilaterals of the annotation. The first one gives it a
  // number, and later ones find it set and skip this.
  if (FPattern->Number() <= 0 || FPattern->Number() == PDFInvalidValue) {
    repository->AddSlot(FPattern.Get());
    // Resources that name the number find the pattern itself when they are drawn.
    repository->StoreResolvedObject(FPattern->Number(), FPattern.Get());
  }
  // When no name comes back, the pattern is looked up by its number among the resources' entries.
  std::string patternName = resources->AddPattern(FPattern.Get());
  if (patternName.empty())
    for (const TPDFResourceItem& item : resources->Patterns().ItemList())
      if (item.Number == FPattern->Number()) patternName = item.Name;
  // The operands must precede the operator, components first and the pattern's name last. A red of
  // three components gives "/CS1 cs 1 0 0 /name scn", with the real pattern name in place of name.
  std::string text = "/" + spaceName + " cs";
  for (double c : components) text += " " + PDFFormatDouble(c);
  text += " /" + patternName + " scn";
  inner.AddCommands(text);
}

void TPDFTextMarkupSquigglyAppearanceBuilderStrategy::DrawQuadrilateral(const TPDFQuadrilateral& q) {
  const double h = Distance(q.FP2, q.FP4);
  // Here a and b are the height and width of one cell unit on the page, and c is the lower edge's
  // length in cell units. A quadrilateral 36 high and 90 wide gives a = 0.5, b = 0.9 and c = 100:
  // ten waves, in a band 6 high.
  const double a = h / 72, b = 1.8 * a;
  const double c = Distance(q.FP3, q.FP4) / b;
  const double theta = std::atan2(double(q.FP4.Y) - q.FP3.Y, double(q.FP4.X) - q.FP3.X) * 180 / std::numbers::pi;
  const TPointF origin = Origin();
  // Scaling comes first, while the wave still lies along the x axis; after the rotation it would
  // skew the wave. The move comes last and puts the start at FP3, raised by 1.285 cell units
  // (0.6425 for a height of 36).
  const TPDFTransformationMatrix placement = TPDFTransformationMatrix::Multiply(
      TPDFTransformationMatrix::Multiply(TPDFTransformationMatrix::CreateScale(float(b), float(a)),
                                         TPDFTransformationMatrix::CreateRotate(float(theta))),
      TPDFTransformationMatrix::Create(1, 0, 0, 1, q.FP3.X - origin.X, float(q.FP3.Y - origin.Y + 1.285 * a)));

  TPDFDocumentRepository* repository = FConstructor->Form()->GetRepository();
  if (!repository) repository = FAnnotation->GetRepository();
  TPDFRef<TPDFXForm> form = TPDFObject::CreateEx<TPDFXForm>(repository);
  // Half a unit of room on each side of the filled area. The matrix on the next line moves the
  // box's corner from (-0.5, -0.5) to the origin.
  PDFSetFormBoundingBox(*form, TPDFRectangle::Create(-0.5f, -0.5f, float(c + 0.5), 12.5f));
  form->SetMatrix(TPDFTransformationMatrix::Create(1, 0, 0, 1, 0.5f, 0.5f));
  {
    TPDFXFormCommandConstructor inner(form.Get());
    inner.SaveGraphicsState();
    // The colour must be selected before the rectangle is filled, since the fill is what paints
    // the wave.
    SelectPattern(inner, repository);
    // The width c need not be a multiple of 10, so the last wave is cut off where the lower edge
    // ends.
    inner.FillRectangle(TPDFRectangle::Create(0, 0, float(c), 12));
    inner.RestoreGraphicsState();
    form->ReplaceCommands(inner.Commands());
  }
  FConstructor->DrawForm(form.Get(), placement);
}

// --- Highlight ---

TPDFTextMarkupHighlightAppearanceBuilderStrategy::TPDFTextMarkupHighlightAppearanceBuilderStrategy(
    TPDFTextMarkupAnnotation* annotation, TPDFXFormCommandConstructor* constructor)
    : TPDFTextMarkupAppearanceBuilderStrategy(annotation, constructor) {
  TPDFDocumentRepository* repository = constructor->Form()->GetRepository();
  if (!repository) repository = annotation->GetRepository();
  FGroupForm = TPDFXFormGroup::Create(repository);
  // The group takes over the box and coordinates of the appearance form, which is why EndDraw can
  // place it with an identity matrix.
  PDFSetFormBoundingBox(*FGroupForm, constructor->BoundingBox());
  FGroupFormCommandConstructor = std::make_unique<TPDFXFormCommandConstructor>(FGroupForm.Get());
}

TPDFTextMarkupHighlightAppearanceBuilderStrategy::~TPDFTextMarkupHighlightAppearanceBuilderStrategy() = default;

void TPDFTextMarkupHighlightAppearanceBuilderStrategy::BeginDraw() {
  // The save goes to the appearance form, while the settings below go to the group's constructor,
  // which collects its commands separately until EndDraw.
  FConstructor->SaveGraphicsState();
  // Multiplied with the page, so that the text under the colour shows.
  using V = TPDFGraphicsStateParameters::TAssignedValue;
  TPDFRef<TPDFGraphicsStateParameters> multiply = TPDFObject::CreateEx<TPDFGraphicsStateParameters>(nullptr);
  multiply->SetBlendMode(TPDFBlendMode::bmMultiply);
  multiply->MarkAssigned(V::gspBlendMode);
  FGroupFormCommandConstructor->SetGraphicsStateParameters(multiply.Get());
  FGroupFormCommandConstructor->SetColorForNonStrokingOperations(FAnnotation->Color());
  const TPointF origin = Origin();
  // The shift to form space happens inside the group only. Adding it to the outer form as well
  // would move the highlight twice.
  FGroupFormCommandConstructor->ModifyTransformationMatrix(
      TPDFTransformationMatrix::Create(1, 0, 0, 1, -origin.X, -origin.Y));
}

void TPDFTextMarkupHighlightAppearanceBuilderStrategy::DrawQuadrilateral(const TPDFQuadrilateral& q) {
  // Turns the side's direction a quarter clockwise and shortens it to the bulge. From (0, 20) down
  // to (0, 0) it gives (-4.7, 0), to the left. The right side is passed upwards, from FP4 to FP2,
  // so its offset points to the right; swapping the arguments would bend that side inwards.
  auto offset = [](TPointF from, TPointF to) {
    return TPointF(float((double(to.Y) - from.Y) * kHighlightBulge), float((double(from.X) - to.X) * kHighlightBulge));
  };
  auto plus = [](TPointF p, TPointF o) { return TPointF(p.X + o.X, p.Y + o.Y); };
  const TPointF o1 = offset(q.FP1, q.FP3);
  const TPointF o2 = offset(q.FP4, q.FP2);
  TPDFGraphicsPath path(q.FP1);
  // For a left side from (0, 20) to (0, 0) the control points are (-4.7, 15.3) and (-4.7, 4.7).
  path.AppendBezierSegment(plus(Lerp(q.FP1, q.FP3, kHighlightBulge), o1), plus(Lerp(q.FP3, q.FP1, kHighlightBulge), o1),
                           q.FP3);
  path.AppendLineSegment(q.FP4);
  path.AppendBezierSegment(plus(Lerp(q.FP4, q.FP2, kHighlightBulge), o2), plus(Lerp(q.FP2, q.FP4, kHighlightBulge), o2),
                           q.FP2);
  // Closing adds the upper edge from FP2 back to FP1; the lower edge was the only line drawn
  // outright.
  path.SetClosed(true);
  FGroupFormCommandConstructor->FillPath(path, true);
}

void TPDFTextMarkupHighlightAppearanceBuilderStrategy::EndDraw() {
  // The group's commands are complete only after the last quadrilateral, so they are handed over
  // here, before the form is drawn.
  FGroupForm->ReplaceCommands(FGroupFormCommandConstructor->Commands());
  FConstructor->DrawForm(FGroupForm.Get(), TPDFTransformationMatrix::Create());
  FConstructor->RestoreGraphicsState();
}

}  // namespace pdf

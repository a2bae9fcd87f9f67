/*
 * Turns annotations into PDF drawing commands for their appearance forms. RebuildWithConstructor
 * asks a builder for its box, matrix and content, in that order, under the annotation's read lock,
 * and then swaps the collected commands into the form. The markup builders here emit the opacity
 * state first, then colours, line settings and paths. Text notes take their drawing from a table
 * of icon programs that is built once and keeps "%s" where the graphics state name goes.
 * Registration and removal share one mutex and one flag.
 */
#include "pdf/interactive/pdf_annotation_appearance_builders.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_writer.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/interactive/pdf_path_appearance_builder.h"
#include "pdf/interactive/pdf_text_markup_appearance_builder.h"

#include <QHash>

#include <algorithm>

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

namespace pdf {

namespace {

// The tolerance is relative to a but never below 0.0001. Against an opacity of 1 this means that
// 0.99995 counts as opaque and 0.999 does not.
bool SameValue(double a, double b) { return std::fabs(a - b) <= 1e-4 * std::max(1.0, std::fabs(a)); }

TPDFColor Gray(double level) {
  TPDFColor c;
  c.FComponents = {level};
  return c;
}

}  // namespace

// --- Markup opacity ---

TPDFMarkupAnnotation* TPDFCustomMarkupAnnotationAppearanceBuilder::Markup() const {
  // Null both for a missing annotation and for one that is not a markup annotation; DrawContent
  // then emits nothing.
  return dynamic_cast<TPDFMarkupAnnotation*>(FAnnotation);
}

// The derived builders call this before their own drawing, so the alpha state is in force for all
// they paint. An opacity of 1 adds no graphics state at all.
void TPDFCustomMarkupAnnotationAppearanceBuilder::DrawContent(TPDFCommandConstructor& constructor) {
  TPDFMarkupAnnotation* markup = Markup();
  if (!markup) return;
  const float opacity = markup->Opacity();
  if (SameValue(opacity, 1)) return;
  using V = TPDFGraphicsStateParameters::TAssignedValue;
  TPDFRef<TPDFGraphicsStateParameters> parameters = TPDFObject::CreateEx<TPDFGraphicsStateParameters>(nullptr);
  parameters->SetStrokingColorAlpha(opacity);
  parameters->SetNonStrokingColorAlpha(opacity);
  parameters->MarkAssigned(V::gspStrokingColorAlpha);
  parameters->MarkAssigned(V::gspNonStrokingColorAlpha);
  constructor.SetGraphicsStateParameters(parameters.Get());
}

// --- Squares and circles ---

void TPDFShapeAnnotationAppearanceBuilder::DrawContent(TPDFCommandConstructor& constructor) {
  // Colours are emitted first, then line width and dashes, then the path and the one operator that
  // paints it. The early returns may leave colours set, but never a path without its painting
  // operator.
  TPDFCustomMarkupAnnotationAppearanceBuilder::DrawContent(constructor);
  auto* shape = dynamic_cast<TPDFShapeAnnotation*>(FAnnotation);
  if (!shape) return;
  const TPDFColor stroke = shape->Color();
  const TPDFColor fill = shape->InteriorColor();
  bool stroking = !stroke.IsNull();
  const bool filling = !fill.IsNull();
  if (stroking) constructor.SetColorForStrokingOperations(stroke);
  if (filling) constructor.SetColorForNonStrokingOperations(fill);
  const TPDFRectangle r = shape->Rect();
  const float w = r.Width(), h = r.Height();
  // Only the width and height of Rect are used, so the shape lies in a box whose lower left corner
  // is the origin, not in page coordinates. A 100 by 50 Rect without padding starts as 0.5 to 99.5
  // by 0.5 to 49.5; a border of width 4 then narrows it to 2.5 to 97.5 by 2.5 to 47.5.
  float left = 0.5f, bottom = 0.5f, right = w - 0.5f, top = h - 0.5f;
  const TPDFAnnotationPadding padding = shape->Padding();
  if (padding.Present) {
    left += padding.Left;
    bottom += padding.Bottom;
    right -= padding.Right;
    top -= padding.Top;
  }
  if (right <= left || top <= bottom) return;  // colours, but no path
  // Without "BS" a "Border" array gives the width and dashes, as PDF readers
  // draw it; a width of 0 there draws no border.
  TPDFAnnotationBorderStyle* style = shape->BorderStyle();
  TPDFAnnotationBorder* border = nullptr;
  // "Border" is looked up in the raw dictionary first and is used only if the entry is really
  // there. With neither entry the shape is still stroked, but no width or dashes are set and the
  // box is not narrowed.
  if (!style && shape->RawDictionary() && shape->RawDictionary()->GetValue("Border")) border = shape->Border();
  // The negated comparison also takes a negative or NaN width as no border. A fill colour still
  // paints the shape.
  if (border && !(border->LineWidth() > 0)) stroking = false;
  if (stroking && (style || border)) {
    const float width = style ? style->Width() : float(border->LineWidth());
    constructor.SetLineWidth(width);
    // A border style brings its dashes only under the style name "D"; a "Border" array brings them
    // whenever it has a line style.
    if (style && style->StyleName() == QLatin1String("D")) constructor.SetLineStyle(style->LineStyle());
    if (border && border->LineStyle()) constructor.SetLineStyle(border->LineStyle());
    // A stroke is centred on its path, so the path moves in by half the width to keep the outer
    // edge of the line inside the box. The test uses the full width and height, not the padded
    // ones: a width of 4 in a box 3 by 50 takes the other branch, and without padding the shape
    // becomes the point (1.5, 25).
    if (width < w && width < h) {
      const float half = width / 2;
      if (half > 0) {
        left += half;
        bottom += half;
        right -= half;
        top -= half;
      }
    } else {
      // A border at least as wide as the box: the shape shrinks to its centre.
      left = right = (left + right) / 2;
      bottom = top = (bottom + top) / 2;
    }
  }
  // Without a colour nothing is painted, and no path is left open either.
  if (!stroking && !filling) return;
  // The subclass only appends its path; colours, line settings and painting stay here, so a new
  // shape kind needs no more than AppendShape.
  AppendShape(constructor, TPDFRectangle::Create(left, bottom, right, top));
  if (stroking && filling)
    constructor.FillAndStrokePath(true);
  else if (stroking)
    constructor.StrokePath();
  else if (filling)
    constructor.FillPath(true);
}

void TPDFCircleAnnotationAppearanceBuilder::AppendShape(TPDFCommandConstructor& constructor, const TPDFRectangle& rect) {
  constructor.AppendEllipse(rect);
  constructor.ClosePath();
}

void TPDFSquareAnnotationAppearanceBuilder::AppendShape(TPDFCommandConstructor& constructor, const TPDFRectangle& rect) {
  constructor.AppendRectangle(rect);
}

// --- Text notes ---

void TPDFTextAnnotationAppearanceBuilder::InitProperties() {
  // GetBBox and DrawContent both read the fields set here, so this has to run before either of
  // them.
  TPDFCustomMarkupAnnotationAppearanceBuilder::InitProperties();
  FDefaultAppearanceAlpha = 0.349f;
  FIconBox = TPDFRectangle::Create(-0.25f, 0.25f, 7.75f, 8.25f);
  // The "q" is left open on purpose for the icon program, whose outline section ends with the
  // matching "Q". A change to one side must keep the pair balanced.
  FStartAppearanceData = "q 0 0.32 7.68 7.68 re W n ";
}

TPDFRectangle TPDFTextAnnotationAppearanceBuilder::GetBBox() {
  // A Rect smaller than the icon's own box takes the size PDF readers give
  // such notes, at its top left corner.
  if (FAnnotation) {
    const TPDFRectangle r = FAnnotation->Rect();
    // One short side is enough: a Rect of 50 by 5 is replaced as well. The left and top edges
    // stay, so (100, 200, 104, 204) becomes (100, 180, 124, 204).
    if (r.Width() < FIconBox.Width() || r.Height() < FIconBox.Height()) {
      // The rebuild already holds this lock on the same thread; the mutex is recursive, so taking
      // it again does not block.
      std::lock_guard<std::recursive_mutex> lock(FAnnotation->ReadLock());
      FAnnotation->SetRect(TPDFRectangle::Create(r.Left(), r.Top() - PDFTextAnnotationIconSize,
                                                 r.Left() + PDFTextAnnotationIconSize, r.Top()));
    }
  }
  return TPDFRectangle::Create(FIconBox.Left() - 0.25f, FIconBox.Bottom() - 0.25f, FIconBox.Right() + 0.25f,
                               FIconBox.Top() + 0.25f);
}

void TPDFTextAnnotationAppearanceBuilder::DrawContent(TPDFCommandConstructor& constructor) {
  TPDFCustomMarkupAnnotationAppearanceBuilder::DrawContent(constructor);
  auto* note = dynamic_cast<TPDFTextAnnotation*>(FAnnotation);
  if (!note) return;
  // The opacity state was emitted before this "q" and therefore survives the "Q" that ends the
  // outline. The fill colour set below lies inside the pair and is dropped with it, which is why
  // each detail section sets its own colour.
  constructor.AddCommands(FStartAppearanceData);
  using V = TPDFGraphicsStateParameters::TAssignedValue;
  TPDFRef<TPDFGraphicsStateParameters> details = TPDFObject::CreateEx<TPDFGraphicsStateParameters>(nullptr);
  details->SetNonStrokingColorAlpha(FDefaultAppearanceAlpha);
  details->MarkAssigned(V::gspNonStrokingColorAlpha);
  // The details get a fixed alpha of their own, which replaces the note's non-stroking opacity
  // inside each detail section.
  const std::string name = constructor.GetGraphicsStateParametersName(details.Get());
  const TPDFColor color = note->Color();
  constructor.SetColorForNonStrokingOperations(color.IsNull() ? Gray(1.0) : color);
  // A copy, since the table entry is shared by all notes and must keep its placeholders.
  std::string program = PDFTextAnnotationIconProgram(note->IconName());
  // An icon has one placeholder per detail section, four in "Comment" for example. The search
  // resumes behind the inserted name, so the name itself is never scanned.
  for (size_t at = program.find("%s"); at != std::string::npos; at = program.find("%s", at + name.size()))
    program.replace(at, 2, name);
  constructor.AddCommands(program);
}

// --- Carets ---

void TPDFCaretAnnotationAppearanceBuilder::DrawContent(TPDFCommandConstructor& constructor) {
  TPDFCustomMarkupAnnotationAppearanceBuilder::DrawContent(constructor);
  if (!FAnnotation) return;
  const TPDFColor color = FAnnotation->Color();
  constructor.SetColorForStrokingOperations(color);
  constructor.SetLineWidth(float(FAnnotation->Border()->LineWidth()));
  constructor.SetColorForNonStrokingOperations(color);
  const TPDFRectangle r = FAnnotation->Rect();
  const float w = r.Width(), h = r.Height();
  // The path starts at the lower left corner, rises to the middle of the top edge and comes down
  // mirrored to the lower right corner. For a box of 10 by 20 the first curve runs from (0, 0) to
  // (5, 20) with the control points (5, 0) and (5, 10). Closing it adds the base line.
  TPDFGraphicsPath path(TPointF(0, 0));
  path.AppendBezierSegment(TPointF(w / 2, 0), TPointF(w / 2, h / 2), TPointF(w / 2, h));
  path.AppendBezierSegment(TPointF(w / 2, h / 2), TPointF(w / 2, 0), TPointF(w, 0));
  path.SetClosed(true);
  constructor.AppendPath(path);
  constructor.FillAndStrokePath(true);
}

// --- Ink ---

TPDFRectangle TPDFInkAnnotationAppearanceBuilder::GetBBox() {
  auto* ink = dynamic_cast<TPDFInkAnnotation*>(FAnnotation);
  if (!ink) return FAnnotation ? FAnnotation->Rect() : TPDFRectangle();
  // Rect grows to hold every stroke (as PDF readers draw inks whose Rect
  // misses them), so the form's box, Rect itself, maps onto the page as is.
  float left = INFINITY, bottom = INFINITY, right = -INFINITY, top = -INFINITY;
  // Points with a NaN or infinite coordinate are skipped, as one of them would spoil the bounds
  // for the whole annotation.
  for (const TPointsF& points : ink->Inks())
    for (const TPointF& p : points)
      if (std::isfinite(p.X) && std::isfinite(p.Y)) {
        left = std::min(left, p.X);
        bottom = std::min(bottom, p.Y);
        right = std::max(right, p.X);
        top = std::max(top, p.Y);
      }
  const TPDFRectangle r = ink->Rect();
  // Only a Rect that misses strokes changes.
  constexpr float slack = 0.01f;
  // Without a finite point left is still +INFINITY and right -INFINITY, so the first test fails
  // and Rect is returned unchanged. The slack keeps small rounding differences from altering the
  // annotation.
  if (!(left <= right) || (left >= r.Left() - slack && bottom >= r.Bottom() - slack && right <= r.Right() + slack &&
                           top <= r.Top() + slack))
    return r;
  const TPDFAnnotationBorderStyle* style = ink->BorderStyle();
  // Half the line width plus a margin of 0.5: a width of 3 adds 2 on each side, and without a
  // style the width counts as 1, which adds 1.
  const float half = (style ? style->Width() : 1.0f) / 2 + 0.5f;
  const TPDFRectangle grown =
      TPDFRectangle::Union(r, TPDFRectangle::Create(left - half, bottom - half, right + half, top + half));
  // Under the annotation's read lock, which the rebuild holds while it draws.
  std::lock_guard<std::recursive_mutex> lock(ink->ReadLock());
  // The new Rect holds every finite point, so the next rebuild returns it early and the box does
  // not grow again and again.
  ink->SetRect(grown);
  return grown;
}

void TPDFInkAnnotationAppearanceBuilder::DrawContent(TPDFCommandConstructor& constructor) {
  TPDFCustomMarkupAnnotationAppearanceBuilder::DrawContent(constructor);
  auto* ink = dynamic_cast<TPDFInkAnnotation*>(FAnnotation);
  if (!ink) return;
  constructor.SetColorForStrokingOperations(ink->Color());
  // Without a style no width is emitted, which leaves PDF's default line width of 1, the same
  // value GetBBox assumes.
  if (TPDFAnnotationBorderStyle* style = ink->BorderStyle()) {
    constructor.SetLineWidth(style->Width());
    constructor.SetLineStyle(style->LineStyle());
  }
  for (const TPointsF& points : ink->Inks()) constructor.DrawLines(points);
}

// --- Icon programs -----------------------------------------------------------------------------

namespace {

// Builds icon programs: paths in the icon box, the outline filled in the
// note's colour, details in the shading colour under the graphics state "%s".
class TIconProgram {
 public:
  struct P {
    double X, Y;
  };
  using TPolygon = std::vector<P>;

  // The outline: the subpaths filled (non-zero or even-odd), then the clip ends.
  TIconProgram& Outline(const std::vector<TPolygon>& paths, bool evenOdd = false) {
    for (const TPolygon& p : paths) Path(p);
    // This "Q" closes the "q" that the text note builder emits ahead of the program. Outline is
    // therefore called exactly once per icon and before any Detail.
    FText += evenOdd ? "f* Q" : "f Q";
    return *this;
  }
  TIconProgram& Outline(const std::string& paths, bool evenOdd = false) {
    FText += paths;
    FText += evenOdd ? "f* Q" : "f Q";
    return *this;
  }
  // One detail section.
  TIconProgram& Detail(const std::vector<TPolygon>& paths, bool evenOdd = false) {
    std::string body;
    for (const TPolygon& p : paths) body += PathText(p);
    return Detail(body, evenOdd);
  }
  TIconProgram& Detail(const std::string& paths, bool evenOdd = false) {
    // The clip was lost with the "Q" of the section before, so each detail sets it anew. The pair
    // "q" and "Q" is complete here, and any number of details may follow each other.
    FText += " q 0 0.32 7.68 7.68 re W n 0.0039216 0.0039216 0.0039216 rg /%s gs ";
    FText += paths;
    FText += evenOdd ? "f* Q" : "f Q";
    return *this;
  }
  const std::string& Text() const { return FText; }

  // Four decimals keep the programs short: 6.20345357 is written as 6.2035.
  static std::string Num(double v) { return PDFFormatDouble(std::round(v * 10000) / 10000); }
  // The first point becomes a move, the others lines, and "h" closes the path, so a polygon must
  // not repeat its first point at the end.
  static std::string PathText(const TPolygon& p) {
    std::string s;
    for (size_t i = 0; i < p.size(); ++i) s += Num(p[i].X) + " " + Num(p[i].Y) + (i == 0 ? " m " : " l ");
    return s + "h ";
  }
  // A circle of four curves, counter-clockwise (clockwise when `reverse`).
  static std::string Circle(double cx, double cy, double r, bool reverse = false) {
    // The usual factor for a quarter circle drawn as one cubic curve: the control points lie k
    // from the end points along the tangents. For r = 3.7 k is about 2.0435.
    const double k = 0.5522847498 * r;
    auto pt = [](double x, double y) { return Num(x) + " " + Num(y) + " "; };
    std::string s = pt(cx + r, cy) + "m ";
    if (!reverse) {
      s += pt(cx + r, cy + k) + pt(cx + k, cy + r) + pt(cx, cy + r) + "c ";
      s += pt(cx - k, cy + r) + pt(cx - r, cy + k) + pt(cx - r, cy) + "c ";
      s += pt(cx - r, cy - k) + pt(cx - k, cy - r) + pt(cx, cy - r) + "c ";
      s += pt(cx + k, cy - r) + pt(cx + r, cy - k) + pt(cx + r, cy) + "c ";
    } else {
      s += pt(cx + r, cy - k) + pt(cx + k, cy - r) + pt(cx, cy - r) + "c ";
      s += pt(cx - k, cy - r) + pt(cx - r, cy - k) + pt(cx - r, cy) + "c ";
      s += pt(cx - r, cy + k) + pt(cx - k, cy + r) + pt(cx, cy + r) + "c ";
      s += pt(cx + k, cy + r) + pt(cx + r, cy + k) + pt(cx + r, cy) + "c ";
    }
    return s + "h ";
  }
  // The polygon moved inwards by d along its edges' normals (mitred corners).
  static TPolygon Inset(const TPolygon& p, double d) {
    // Twice the signed area by the shoelace sum; only its sign is used, to learn which way round
    // the polygon runs.
    double area = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      const P& a = p[i];
      const P& b = p[(i + 1) % p.size()];
      area += a.X * b.Y - b.X * a.Y;
    }
    const double side = area >= 0 ? 1 : -1;  // inwards is left of a counter-clockwise edge
    TPolygon out;
    for (size_t i = 0; i < p.size(); ++i) {
      const P& prev = p[(i + p.size() - 1) % p.size()];
      const P& cur = p[i];
      const P& next = p[(i + 1) % p.size()];
      auto normal = [&](const P& a, const P& b) {
        const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
        // Two equal neighbouring points have no direction; the zero normal avoids a division by
        // zero.
        return len > 0 ? P{-dy / len * side, dx / len * side} : P{0, 0};
      };
      const P n1 = normal(prev, cur), n2 = normal(cur, next);
      const double dot = n1.X * n2.X + n1.Y * n2.Y;
      // The sum of both unit normals divided by 1 + dot gives an offset of d from both edges. At a
      // right angle dot is 0 and the corner (0, 0) of a square moves to (d, d); on a straight run
      // dot is 1 and the point moves by d. The floor of 0.25 limits very sharp corners, where the
      // offset stays below about 2.83 d.
      const double scale = d / std::max(0.25, 1 + dot);
      out.push_back({cur.X + (n1.X + n2.X) * scale, cur.Y + (n1.Y + n2.Y) * scale});
    }
    return out;
  }
  // A bar of the given width along a line.
  static TPolygon Bar(P a, P b, double width) {
    // The two end points must differ, or the division by len gives NaN coordinates. The ends are
    // cut square at a and b. A bar from (1.2, 6.6) to (6.48, 6.6) of width 0.55 covers y from
    // 6.325 to 6.875.
    const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
    const double nx = -dy / len * width / 2, ny = dx / len * width / 2;
    // This order is counter-clockwise whichever way the line runs, so overlapping bars add up
    // under the non-zero rule instead of cutting holes into each other.
    return {{a.X + nx, a.Y + ny}, {a.X - nx, a.Y - ny}, {b.X - nx, b.Y - ny}, {b.X + nx, b.Y + ny}};
  }
  // A thick open polyline as one polygon (mitred joints).
  static TPolygon Stroke(const TPolygon& line, double width) {
    // Needs at least two points and no two equal neighbours, since the normals divide by the edge
    // length. Both sides are collected along the line and joined into one polygon afterwards.
    TPolygon left, right;
    const double h = width / 2;
    for (size_t i = 0; i < line.size(); ++i) {
      auto normal = [&](const P& a, const P& b) {
        const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
        return P{-dy / len, dx / len};
      };
      P n;
      if (i == 0) n = normal(line[0], line[1]);
      else if (i + 1 == line.size()) n = normal(line[i - 1], line[i]);
      else {
        // An inner joint takes the mitred normal of its two edges, with the same limit for sharp
        // corners as Inset; the two ends use the normal of their only edge.
        const P n1 = normal(line[i - 1], line[i]), n2 = normal(line[i], line[i + 1]);
        const double dot = n1.X * n2.X + n1.Y * n2.Y;
        const double s = 1 / std::max(0.25, 1 + dot);
        n = {(n1.X + n2.X) * s, (n1.Y + n2.Y) * s};
      }
      left.push_back({line[i].X + n.X * h, line[i].Y + n.Y * h});
      right.push_back({line[i].X - n.X * h, line[i].Y - n.Y * h});
    }
    TPolygon out = left;
    // The right side is appended backwards so that the polygon runs out along one side and home
    // along the other. Testing before decrementing lets the unsigned index reach 0 without
    // wrapping.
    for (size_t i = right.size(); i-- > 0;) out.push_back(right[i]);
    return out;
  }
  static TPolygon Reverse(TPolygon p) { return TPolygon(p.rbegin(), p.rend()); }
  // Points of an arc (degrees, counter-clockwise from the x axis).
  static TPolygon Arc(double cx, double cy, double r, double from, double to, int steps) {
    // Gives steps + 1 points, both ends included. When `to` is below `from` the points run
    // clockwise.
    TPolygon out;
    for (int i = 0; i <= steps; ++i) {
      const double a = (from + (to - from) * i / steps) * 3.14159265358979 / 180;
      out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return out;
  }

 private:
  void Path(const TPolygon& p) { FText += PathText(p); }
  std::string FText;
};

using TPolygon = TIconProgram::TPolygon;

// An outline and the ring just inside it, the common form of the icons.
std::string RingOf(const TPolygon& outline, double width) {
  // Inset keeps the order of the points, so both paths run the same way round and the non-zero
  // rule would fill the middle too. Callers have to pass evenOdd = true to get a ring.
  return TIconProgram::PathText(outline) + TIconProgram::PathText(TIconProgram::Inset(outline, width));
}

std::map<QString, std::string> MakeIconPrograms() {
  using I = TIconProgram;
  // The middle of the icon box: (0 + 7.68) / 2 and (0.32 + 8) / 2.
  const double cx = 3.84, cy = 4.16;
  std::map<QString, std::string> programs;
  // As given: the caret-like insertion mark.
  programs[QStringLiteral("Insert")] =
      "3.84 8 m 7.68 0.8 l 0 0.8 l h f* Q q 0 0.32 7.68 7.68 re W n 0.0039216 0.0039216 0.0039216 rg /%s gs "
      "3.84 6.98 m 6.8808 1.28 l 0.7992 1.28 l 3.84 6.98 l 3.84 8 m 0 0.8 l 7.68 0.8 l 3.84 8 l h f Q";
  {
    const TPolygon check = {{0.3, 4.5}, {1.7, 5.9}, {2.9, 4.2}, {6.3, 7.8}, {7.45, 6.6}, {2.9, 1.0}};
    programs[QStringLiteral("Check")] = I().Outline({check}).Detail(RingOf(check, 0.5), true).Text();
  }
  {
    // The inner circle runs the other way, so under the non-zero rule the two windings cancel and
    // leave a ring. The small disc added below winds like the outer circle and is filled again
    // inside the hole: 1 - 1 + 1 = 1.
    const std::string ring = I::Circle(cx, cy, 3.7) + I::Circle(cx, cy, 3.1, true);
    programs[QStringLiteral("Circle")] =
        I().Outline(I::Circle(cx, cy, 3.7)).Detail(ring + I::Circle(cx, cy, 1.3)).Text();
  }
  {
    const TPolygon bubble = {{0, 8}, {7.68, 8}, {7.68, 2.4}, {3.5, 2.4}, {1.2, 0.32}, {1.5, 2.4}, {0, 2.4}};
    I icon;
    icon.Outline({bubble}).Detail(RingOf(bubble, 0.45), true);
    // Each text line is a detail section of its own; the bars do not overlap, so the shading is
    // not doubled anywhere.
    for (double y : {6.6, 5.2, 3.8}) icon.Detail({I::Bar({1.2, y}, {6.48, y}, 0.55)});
    programs[QStringLiteral("Comment")] = icon.Text();
  }
  {
    const double a = 1.2;  // half the width of a bar of the cross
    // The inner corners lie a times about the square root of 2 from the centre, where the edges of
    // two diagonal bars meet: 1.2 * 1.41 = 1.692, so the lowest one is at y = 2.468.
    const TPolygon cross = {{0.4, 1.3},           {1.3, 0.4},           {cx, cy - a * 1.41}, {6.38, 0.4},
                            {7.28, 1.3},          {cx + a * 1.41, cy}, {7.28, 7.02},        {6.38, 7.92},
                            {cx, cy + a * 1.41}, {1.3, 7.92},          {0.4, 7.02},         {cx - a * 1.41, cy}};
    programs[QStringLiteral("Cross")] = I().Outline({cross}).Detail(RingOf(cross, 0.5), true).Text();
  }
  {
    std::string detail = I::Circle(cx, cy, 3.7) + I::Circle(cx, cy, 3.15, true);
    // The bars run counter-clockwise, which fills them inside the hole of the ring; where they
    // cross the ring itself the winding is 2 and stays filled.
    detail += I::PathText(I::Bar({cx, 0.32}, {cx, 8}, 0.45)) + I::PathText(I::Bar({0, cy}, {7.68, cy}, 0.45));
    programs[QStringLiteral("CrossHairs")] = I().Outline(I::Circle(cx, cy, 3.7)).Detail(detail).Text();
  }
  {
    // A question mark: the hook as a thick arc and a stem, and its dot.
    TPolygon hook = I::Arc(cx, 5.5, 1.45, 165, -90, 14);
    // The arc ends at (3.84, 4.05), straight below its centre, and this point carries the line on
    // down as the stem. It stops at 3.3, clear of the dot, which reaches from 1.6 to 2.6.
    hook.push_back({cx, 3.3});
    std::string detail = I::Circle(cx, cy, 3.7) + I::Circle(cx, cy, 3.15, true);
    detail += I::PathText(I::Stroke(hook, 0.75)) + I::Circle(cx, 2.1, 0.5);
    programs[QStringLiteral("Help")] = I().Outline(I::Circle(cx, cy, 3.7)).Detail(detail).Text();
  }
  {
    // A key: the bow at the top left, the shank down to the right, two bits.
    const TPolygon shank = I::Bar({2.3, 5.8}, {6.9, 1.2}, 1.2);
    const TPolygon bit1 = I::Bar({5.3, 2.8}, {6.3, 3.8}, 0.9);
    const TPolygon bit2 = I::Bar({6.1, 2.0}, {7.1, 3.0}, 0.9);
    // All four parts run counter-clockwise and overlap, so the default non-zero fill joins them
    // into one silhouette; even-odd would cut out the overlaps.
    const std::string outline = I::Circle(2.3, 5.8, 2.1) + I::PathText(shank) + I::PathText(bit1) + I::PathText(bit2);
    std::string detail = I::Circle(1.9, 6.2, 0.7) + I::PathText(I::Bar({3.2, 4.9}, {6.5, 1.6}, 0.3));
    programs[QStringLiteral("Key")] = I().Outline(outline).Detail(detail).Text();
  }
  {
    const TPolygon roof = {{cx, 8}, {7.38, 4.7}, {0.3, 4.7}};
    const TPolygon sheet = {{0.3, 0.32}, {7.38, 0.32}, {7.38, 4.3}, {0.3, 4.3}};
    I icon;
    icon.Outline({roof, sheet}).Detail(RingOf(roof, 0.45), true);
    // "NP": two letters of bars.
    std::string letters;
    letters += I::PathText(I::Bar({1.0, 0.9}, {1.0, 3.7}, 0.45)) + I::PathText(I::Bar({1.0, 3.7}, {2.9, 0.9}, 0.45));
    letters += I::PathText(I::Bar({2.9, 0.9}, {2.9, 3.7}, 0.45)) + I::PathText(I::Bar({4.5, 0.9}, {4.5, 3.7}, 0.45));
    letters += I::PathText(I::Stroke({{4.5, 3.5}, {6.2, 3.5}, {6.6, 3.0}, {6.6, 2.6}, {6.2, 2.1}, {4.5, 2.1}}, 0.45));
    icon.Detail(letters);
    programs[QStringLiteral("NewParagraph")] = icon.Text();
  }
  {
    const TPolygon sheet = {{0.6, 0.32}, {7.08, 0.32}, {7.08, 8}, {0.6, 8}};
    // A half circle on the left, closed by its chord at x = 4.0, which is also the axis of the
    // first stem. Its top at 5.9 + 1.6 = 7.5 meets the upper end of that stem.
    std::string glyph = I::PathText(I::Arc(4.0, 5.9, 1.6, 90, 270, 12));
    glyph += I::PathText(I::Bar({4.0, 7.5}, {4.0, 1.0}, 0.5)) + I::PathText(I::Bar({5.6, 7.5}, {5.6, 1.0}, 0.5));
    glyph += I::PathText(I::Bar({4.0, 7.5}, {6.2, 7.5}, 0.5));
    programs[QStringLiteral("Paragraph")] = I().Outline({sheet}).Detail(glyph).Text();
  }
  {
    const TPolygon arrow = {{0.3, 3.0}, {3.9, 3.0}, {3.9, 0.7}, {7.5, 4.16}, {3.9, 7.62}, {3.9, 5.32}, {0.3, 5.32}};
    programs[QStringLiteral("RightArrow")] = I().Outline({arrow}).Detail(RingOf(arrow, 0.45), true).Text();
  }
  {
    const TPolygon pointer = {{0.5, 0.6}, {7.4, 4.16}, {0.5, 7.72}, {2.4, 4.16}};
    programs[QStringLiteral("RightPointer")] = I().Outline({pointer}).Detail(RingOf(pointer, 0.45), true).Text();
  }
  {
    TPolygon star;
    // Tips and inner corners alternate every 36 degrees, starting with a tip at the top: 4.05 +
    // 3.95 = 8, the upper edge of the icon box.
    for (int i = 0; i < 10; ++i) {
      const double a = (90 + 36 * i) * 3.14159265358979 / 180, r = i % 2 ? 1.6 : 3.95;
      star.push_back({cx + r * std::cos(a), 4.05 + r * std::sin(a)});
    }
    programs[QStringLiteral("Star")] = I().Outline({star}).Detail(RingOf(star, 0.35), true).Text();
  }
  {
    const TPolygon arrow = {{2.7, 0.4}, {4.98, 0.4}, {4.98, 4.2}, {7.3, 4.2}, {3.84, 7.9}, {0.38, 4.2}, {2.7, 4.2}};
    programs[QStringLiteral("UpArrow")] = I().Outline({arrow}).Detail(RingOf(arrow, 0.45), true).Text();
  }
  {
    const TPolygon arrow = {{0.4, 7.9}, {5.3, 7.9}, {3.8, 6.4}, {7.3, 2.1}, {5.6, 0.7}, {2.3, 4.9}, {0.4, 3.0}};
    programs[QStringLiteral("UpLeftArrow")] = I().Outline({arrow}).Detail(RingOf(arrow, 0.45), true).Text();
  }
  {
    // A sheet with a folded corner and three lines of text.
    const TPolygon sheet = {{0.4, 0.32}, {7.28, 0.32}, {7.28, 5.9}, {5.18, 8}, {0.4, 8}};
    const TPolygon fold = {{5.18, 8}, {5.18, 5.9}, {7.28, 5.9}};
    I icon;
    icon.Outline({sheet}).Detail(RingOf(sheet, 0.4), true).Detail({fold});
    for (double y : {5.0, 3.6, 2.2}) icon.Detail({I::Bar({1.4, y}, {6.3, y}, 0.5)});
    // This entry must always exist: PDFTextAnnotationIconProgram falls back to it without testing
    // the result.
    programs[QString::fromLatin1(PDFTextAnnotationDefaultIcon)] = icon.Text();
  }
  return programs;
}

const std::map<QString, std::string>& IconPrograms() {
  // Built by the first caller; C++ makes this initialisation safe when several threads arrive at
  // once. The map is const afterwards, so it can be read without a lock and references to its
  // strings stay valid.
  static const std::map<QString, std::string> programs = MakeIconPrograms();
  return programs;
}

// --- The rebuild and the registrations ---

void RebuildWithConstructor(TPDFAnnotationAppearanceBuilder& builder, TPDFXForm* form) {
  // The annotation's read lock for the whole drawing (the writer takes it
  // too). The repository's lock is taken by each step that changes the
  // repository (a number, a new dictionary), never around the drawing: the
  // form's resources and the form itself come before the repository in the
  // order of locks.
  TPDFCustomAnnotation* annotation = builder.Annotation();
  // Declared outside the block below, so the lock is held until the form has its new commands. It
  // stays empty when the builder has no annotation.
  std::unique_lock<std::recursive_mutex> readLock;
  if (annotation) readLock = std::unique_lock<std::recursive_mutex>(annotation->ReadLock());
  std::vector<uint8_t> commands;
  {
    TPDFXFormCommandConstructor constructor(form);
    // The box comes first because GetBBox may change the annotation's Rect, for small notes and
    // for inks outside it; the matrix and the content then see the final Rect.
    PDFSetFormBoundingBox(*form, builder.GetBBox());
    form->SetMatrix(builder.GetMatrix());
    builder.DrawContent(constructor);
    commands = constructor.Commands();
  }
  // Reached only when the drawing succeeded. If DrawContent throws, the form keeps its old
  // commands, though its box and matrix have been set already.
  form->ReplaceCommands(std::move(commands));
}

template <class TBuilder>
TPDFAnnotationAppearanceBuilderFactory Factory() {
  return [](TPDFCustomAnnotation& annotation) -> std::unique_ptr<TPDFAnnotationAppearanceBuilder> {
    return PDFCreateAppearanceBuilder<TBuilder>(&annotation);
  };
}

// Guards GRegistered and the whole sequence of installing or removing. As a local static the mutex
// exists from its first use, even if that comes during static initialisation.
std::mutex& RegistrationLock() {
  static std::mutex lock;
  return lock;
}
bool GRegistered = false;

}  // namespace

const std::string& PDFTextAnnotationIconProgram(const QString& iconName) {
  const auto& programs = IconPrograms();
  auto it = programs.find(iconName);
  // Names are compared exactly, including case, so a name that differs only in case gets the
  // default icon too.
  if (it == programs.end()) it = programs.find(QString::fromLatin1(PDFTextAnnotationDefaultIcon));
  return it->second;
}

// Tells a known name from one that would merely fall back to the default; the default icon's own
// name counts as known.
bool PDFHasTextAnnotationIconProgram(const QString& iconName) { return IconPrograms().count(iconName) != 0; }

void PDFRegisterAnnotationAppearanceBuilders() {
  std::lock_guard<std::mutex> lock(RegistrationLock());
  if (GRegistered) return;
  GRegistered = true;
  // Builds the icon table now, so that the first note drawn does not have to.
  IconPrograms();
  // Installed ahead of the builders, so none of those added below is registered without a
  // procedure to run it.
  PDFSetAppearanceRebuildProcedure(&RebuildWithConstructor);
  PDFRegisterAnnotationAppearanceBuilder(TPDFCircleAnnotation::StaticClass(), Factory<TPDFCircleAnnotationAppearanceBuilder>());
  PDFRegisterAnnotationAppearanceBuilder(TPDFSquareAnnotation::StaticClass(), Factory<TPDFSquareAnnotationAppearanceBuilder>());
  PDFRegisterAnnotationAppearanceBuilder(TPDFTextAnnotation::StaticClass(), Factory<TPDFTextAnnotationAppearanceBuilder>());
  PDFRegisterAnnotationAppearanceBuilder(TPDFCaretAnnotation::StaticClass(), Factory<TPDFCaretAnnotationAppearanceBuilder>());
  PDFRegisterAnnotationAppearanceBuilder(TPDFInkAnnotation::StaticClass(), Factory<TPDFInkAnnotationAppearanceBuilder>());
  PDFRegisterAnnotationAppearanceBuilder(TPDFTextMarkupAnnotation::StaticClass(),
                                         Factory<TPDFTextMarkupAnnotationAppearanceBuilder>());
  PDFRegisterAnnotationAppearanceBuilder(TPDFPolygonAnnotation::StaticClass(),
                                         Factory<TPDFPolygonAnnotationAppearanceBuilder>());
  // Lines and polylines.
  PDFRegisterAnnotationAppearanceBuilder(TPDFUnclosedPathAnnotation::StaticClass(),
                                         Factory<TPDFPolyLineAnnotationAppearanceBuilder>());
}

void PDFUnregisterAnnotationAppearanceBuilders() {
  std::lock_guard<std::mutex> lock(RegistrationLock());
  if (!GRegistered) return;
  // With the flag cleared a later registration installs everything again; the icon table is kept.
  GRegistered = false;
  PDFUnregisterAnnotationAppearanceBuilder(TPDFUnclosedPathAnnotation::StaticClass());
  PDFUnregisterAnnotationAppearanceBuilder(TPDFPolygonAnnotation::StaticClass());
  PDFUnregisterAnnotationAppearanceBuilder(TPDFTextMarkupAnnotation::StaticClass());
  PDFUnregisterAnnotationAppearanceBuilder(TPDFInkAnnotation::StaticClass());
  PDFUnregisterAnnotationAppearanceBuilder(TPDFCaretAnnotation::StaticClass());
  PDFUnregisterAnnotationAppearanceBuilder(TPDFTextAnnotation::StaticClass());
  PDFUnregisterAnnotationAppearanceBuilder(TPDFSquareAnnotation::StaticClass());
  PDFUnregisterAnnotationAppearanceBuilder(TPDFCircleAnnotation::StaticClass());
  // Goes last, as the counterpart of being installed first: by now the builders registered above
  // are gone.
  PDFSetAppearanceRebuildProcedure(nullptr);
}

}  // namespace pdf

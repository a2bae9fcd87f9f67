/*
 * Draws the content of widget appearances for choice fields, check boxes, radio buttons and push
 * buttons as commands on a constructor. The classes override the background, border and content
 * steps of their base builders and take font metrics, content rectangle and border width from
 * them. Rectangles are put in order before the layout arithmetic, which counts on left not
 * exceeding right and bottom not exceeding top. A round radio button derives its background, ring
 * and bevel from the same centred square, so they stay concentric. Colour, line width and clip
 * changes for marks and bevels sit between a save and a restore of the graphics state.
 */
#include "pdf/interactive/pdf_field_appearance_builders.h"

#include "pdf/document/pdf_field_value.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/interactive/pdf_form_fields.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace pdf {

namespace {

// A colour of the components as they stand.
TPDFColor Components(std::initializer_list<double> values) {
  // The span only views the list's array, which lives until the end of the caller's full
  // expression. The number of values is the number of components: three for the selection colours,
  // one for the bevel grays.
  return TPDFColor::Create(std::span<const double>(values.begin(), values.size()));
}

// Puts the corners in order, so that width and height are not negative: left 10, bottom 20, right
// 4, top 5 becomes 4, 5, 10, 20.
TPDFRectangle Normalized(const TPDFRectangle& r) {
  return TPDFRectangle::Create(std::min(r.Left(), r.Right()), std::min(r.Bottom(), r.Top()),
                               std::max(r.Left(), r.Right()), std::max(r.Bottom(), r.Top()));
}

// The square the constructor's form centres in its box.
TPDFRectangle ContentSquare(TPDFCommandConstructor& constructor, const TPDFRectangle& box) {
  // A form constructor knows its own square; the arithmetic below serves the other constructors.
  if (auto* form = dynamic_cast<TPDFXFormCommandConstructor*>(&constructor)) return form->ContentSquare();
  // The shorter side gives the square and the rest is split evenly: a box from 0,0 to 100,40 has
  // side 40 and x 30, so the square runs from 30,0 to 70,40. The height is taken without its sign,
  // so an upside-down box gives the same square.
  const float side = std::min(box.Width(), std::fabs(box.Height()));
  const float x = box.Left() + (box.Width() - side) / 2, y = std::min(box.Bottom(), box.Top()) + (std::fabs(box.Height()) - side) / 2;
  return TPDFRectangle::Create(x, y, x + side, y + side);
}

}  // namespace

TPDFRectangle PDFInsetRectangle(const TPDFRectangle& rect, double d) {
  const TPDFRectangle r = Normalized(rect);
  // The rectangle that is too small comes back with its corners in order but not moved in, so the
  // result never turns inside out. With d 5 a width of 9 is kept, while a width of exactly 10
  // shrinks to zero.
  if (r.Width() < 2 * d || r.Height() < 2 * d) return r;
  return TPDFRectangle::Create(float(r.Left() + d), float(r.Bottom() + d), float(r.Right() - d), float(r.Top() - d));
}

// --- Choice fields ---

TPDFChoiceFieldAppearanceBuilder::TPDFChoiceFieldAppearanceBuilder(TPDFCustomAnnotation* widget,
                                                                   TPDFInteractiveFormChoiceField* field,
                                                                   const TPDFARGBColor& backgroundColor,
                                                                   TPDFFontProvider* fontProvider)
    : TPDFTextBasedFieldAppearanceBuilder(widget, field, backgroundColor, fontProvider),
      FChoiceField(field),
      FSelectionBackColor(Components({0.6, 0.75686, 0.8549})),
      FSelectionForeColor(Components({0, 0, 0})) {}

void TPDFChoiceFieldAppearanceBuilder::DrawLine(TPDFCommandConstructor& constructor, const TPDFRectangle& rect,
                                                const QString& text, const TPDFColor& color) {
  BeginDrawText(constructor, color);
  const double width = GetTextWidth(text);
  // Left and right alignment keep 1 unit from the edge, centring keeps none. In a rectangle from 0
  // to 100 a text 30 wide starts at 1, 35 or 69. A centred text wider than the rectangle starts to
  // the left of it.
  double x = rect.Left() + 1;
  switch (FChoiceField->TextJustify()) {
    case TPDFTextJustify::tjCentered: x = rect.Left() + (rect.Width() - width) / 2; break;
    case TPDFTextJustify::tjRightJustified: x = rect.Right() - width - 1; break;
    default: break;
  }
  DrawTextLine(constructor, {float(x), float(CalculateTextBaseline(rect))}, text);
  EndDrawText(constructor);
}

void TPDFChoiceFieldAppearanceBuilder::DrawWidgetContent(TPDFCommandConstructor& constructor) {
  if (!FChoiceField) return;
  // The selected values are export values, so the text to show has to be looked up in the options.
  const QStringList& values = FChoiceField->SelectedValues();
  const TPDFChoiceFieldValueList& options = FChoiceField->Items();
  const TPDFRectangle r = Normalized(GetContentRectangle());
  if (FChoiceField->IsComboBox()) {
    if (values.isEmpty()) return;
    QString text;
    // A combo box shows one value, so the first selected one counts, and the first option with
    // that export value wins.
    for (const TPDFChoiceFieldValue& option : options)
      if (option.FExportValue == values.first()) {
        text = option.FValue;
        break;
      }
    // This covers both a value that matches no option, such as one typed in, and an option whose
    // shown text is empty.
    if (text.isEmpty()) text = values.first();
    DrawLine(constructor, r, text, TPDFColor::Null());
    return;
  }
  // Rows are stacked from the top edge down. With font size 12 and a top of 100 the first row
  // spans 87 to 100 and the second 74 to 87; a last row that starts inside the rectangle is still
  // drawn although it may reach below it.
  const double rowHeight = FFontSize + 1;
  double top = r.Top();
  // A negative top index is raised to 0 before the cast, since as a size_t it would become huge
  // and no row would be drawn. An index past the last option draws nothing.
  for (size_t i = size_t(std::max(0, FChoiceField->TopIndex())); i < options.size(); ++i) {
    // Rows below the content rectangle would be clipped away.
    if (top < r.Bottom()) break;
    const TPDFRectangle row = TPDFRectangle::Create(r.Left(), float(top - rowHeight), r.Right(), float(top));
    top -= rowHeight;
    TPDFColor color = TPDFColor::Null();
    // Export values are compared without regard to case, and options that share a selected value
    // are marked together. The fill comes before the text, which would otherwise be covered.
    if (values.contains(options[i].FExportValue, Qt::CaseInsensitive)) {
      constructor.SetColorForNonStrokingOperations(FSelectionBackColor);
      constructor.FillRectangle(row);
      color = FSelectionForeColor;
    }
    DrawLine(constructor, row, options[i].FValue, color);
  }
}

// --- Check boxes and radio buttons ---

TPDFButtonFieldAppearanceBuilder::TPDFButtonFieldAppearanceBuilder(TPDFCustomAnnotation* widget,
                                                                   TPDFInteractiveFormButtonField* field,
                                                                   TPDFButtonStyle buttonStyle,
                                                                   const TPDFColor& foreColor, bool checked,
                                                                   bool isRadioButton,
                                                                   const TPDFARGBColor& backgroundColor)
    : TPDFWidgetAnnotationAppearanceBuilder(widget, field, backgroundColor),
      FButtonStyle(buttonStyle),
      FChecked(checked),
      FForeColor(foreColor),
      FIsRadioButton(isRadioButton) {}

// The round button fills the ellipse of the centred square, so that the background ends where the
// ring is drawn; other buttons fill the whole form box.
void TPDFButtonFieldAppearanceBuilder::DrawBackground(TPDFCommandConstructor& constructor) {
  if (IsRound())
    FillEllipseWithBackground(constructor, ContentSquare(constructor, FormBox(constructor)));
  else
    FillRectangleWithBackground(constructor, FormBox(constructor));
}

void TPDFButtonFieldAppearanceBuilder::DrawRectangleBorder(TPDFCommandConstructor& constructor) {
  // A stroke lies half on each side of its path. With a border width of 2 the ellipse moves in by
  // 1, and the outer edge of the line just touches the square.
  if (IsRound())
    constructor.DrawEllipse(PDFInsetRectangle(ContentSquare(constructor, FormBox(constructor)), FBorderWidth / 2.0));
  else
    DrawBoxRectangleBorder(constructor);
}

void TPDFButtonFieldAppearanceBuilder::DrawUnderlineBorder(TPDFCommandConstructor& constructor) {
  // A round button gets no underline, as a circle has no bottom side to draw it on.
  if (!IsRound()) DrawBoxUnderlineBorder(constructor);
}

// Strokes the whole ellipse but lets only one half show, through a clip to the triangle on one
// side of the diagonal from the bottom-left to the top-right corner. Line width and stroke colour
// are the caller's to set beforehand.
void TPDFButtonFieldAppearanceBuilder::DrawHalfRing(TPDFCommandConstructor& constructor, const TPDFRectangle& square,
                                                    bool topLeft) {
  constructor.SaveGraphicsState();
  const TPointF corner = topLeft ? square.TopLeft() : square.BottomRight();
  const TPointF triangle[] = {corner, square.TopRight(), square.BottomLeft()};
  constructor.AppendPolygon(triangle);
  constructor.ClosePath();
  // W makes the triangle the clip and n ends the path without painting it. A clip can only be
  // narrowed, so the restore below is what lets the second half be drawn.
  constructor.AddCommands(std::string_view("W n"));
  // The bevel lies just inside the border ring: with a border width of 2 the border takes 0 to 2
  // from the edge, and this line, centred at 3, takes 2 to 4.
  constructor.DrawEllipse(PDFInsetRectangle(square, 1.5 * FBorderWidth));
  constructor.RestoreGraphicsState();
}

// Sets the width once and then a gray for each half; the outer save and restore keep these
// settings from whatever is drawn next.
void TPDFButtonFieldAppearanceBuilder::DrawRoundBevel(TPDFCommandConstructor& constructor, double topLeftGray,
                                                      double bottomRightGray) {
  const TPDFRectangle square = ContentSquare(constructor, FormBox(constructor));
  constructor.SaveGraphicsState();
  constructor.SetLineWidth(FBorderWidth);
  constructor.SetColorForStrokingOperations(Components({topLeftGray}));
  DrawHalfRing(constructor, square, true);
  constructor.SetColorForStrokingOperations(Components({bottomRightGray}));
  DrawHalfRing(constructor, square, false);
  constructor.RestoreGraphicsState();
}

void TPDFButtonFieldAppearanceBuilder::DrawBeveledBorder(TPDFCommandConstructor& constructor) {
  // White at the top left and a middle gray at the bottom right make the button look raised.
  if (IsRound())
    DrawRoundBevel(constructor, 1.0, 0.5);
  else
    DrawBoxBeveledBorder(constructor);
}

void TPDFButtonFieldAppearanceBuilder::DrawInsetBorder(TPDFCommandConstructor& constructor) {
  // The darker gray is now at the top left, which makes the button look pressed in.
  if (IsRound())
    DrawRoundBevel(constructor, 0.5, 0.75);
  else
    DrawBoxInsetBorder(constructor);
}

double TPDFButtonFieldAppearanceBuilder::MarkHalfSize() {
  const TPDFRectangle r = Normalized(GetContentRectangle());
  // The circle and cross styles are not in this list and take their size from the content
  // rectangle.
  const bool sized = FButtonStyle == TPDFButtonStyle::bfsCheck || FButtonStyle == TPDFButtonStyle::bfsStar ||
                     FButtonStyle == TPDFButtonStyle::bfsDiamond || FButtonStyle == TPDFButtonStyle::bfsSquare;
  if (sized && FField)
    if (TPDFInteractiveFormFieldTextState* state = FField->TextState(); state && state->FontCommand()) {
      const double size = state->FontSize();
      // A size that is zero, negative or not finite falls through to the rectangle. Size 12 gives
      // 6; without a usable size a content rectangle of 20 by 14 gives 7.
      if (std::isfinite(size) && size > 0) return size / 2;
    }
  return std::min(r.Width(), r.Height()) / 2.0;
}

void TPDFButtonFieldAppearanceBuilder::DrawWidgetContent(TPDFCommandConstructor& constructor) {
  if (!FChecked) return;
  const TPDFRectangle r = Normalized(GetContentRectangle());
  constructor.SaveGraphicsState();
  const double h = MarkHalfSize();
  // Two squares share this centre: the outer one with half side h and an inner one at three
  // quarters of it. With centre 10,10 and h 8 the outer runs from 2 to 18 and the inner from 4 to
  // 16.
  const double cx = (r.Left() + r.Right()) / 2.0, cy = (r.Bottom() + r.Top()) / 2.0;
  const double ol = cx - h, ob = cy - h, orr = cx + h, ot = cy + h;
  const double il = cx - 0.75 * h, ib = cy - 0.75 * h, ir = cx + 0.75 * h, it = cy + 0.75 * h;
  const TPDFRectangle inner = TPDFRectangle::Create(float(il), float(ib), float(ir), float(it));
  auto point = [](double x, double y) { return TPointF(float(x), float(y)); };
  // A null colour sets nothing, so the mark is painted in the colour the constructor already
  // holds.
  auto fill = [&] {
    if (!FForeColor.IsNull()) constructor.SetColorForNonStrokingOperations(FForeColor);
  };
  auto stroke = [&] {
    if (!FForeColor.IsNull()) constructor.SetColorForStrokingOperations(FForeColor);
  };
  switch (FButtonStyle) {
    case TPDFButtonStyle::bfsCircle:
      fill();
      constructor.FillEllipse(inner);
      break;
    case TPDFButtonStyle::bfsCheck: {
      // The tick is scaled by the outer side. For the square from 2 to 18, o is 16, the line is 2
      // wide and the points are 4,10 then 8,6 then 16,14.
      const double o = orr - ol;
      stroke();
      constructor.SetLineWidth(float(o / 8));
      const TPointF points[] = {point(ol + o / 8, cy), point(cx - o / 8, cy - o / 4), point(orr - o / 8, cy + o / 4)};
      constructor.DrawLines(points);
      break;
    }
    case TPDFButtonStyle::bfsStar: {
      fill();
      // The five tips touch the inner square. For the square from 4 to 16, q is 6, t is about
      // 11.64 and w about 2.48, so the lower tips lie at x 6.48 and 13.52 and the side tips at
      // height 11.64.
      const double q = 0.75 * h;
      const double t = it - q / 1.3763819204711734;
      const double w = (t - ib) / 3.0776835371752527;
      // The order matters: each tip is followed by one that is not its neighbour, so the outline
      // crosses itself into a star. Listed round the edge, the same points would give a pentagon.
      const TPointF points[] = {point(il + w, ib), point(cx, it), point(ir - w, ib), point(il, t), point(ir, t)};
      constructor.FillPolygon(points, true);
      break;
    }
    case TPDFButtonStyle::bfsCross:
      // The cross runs along the diagonals of the outer square and keeps the line width the
      // constructor holds.
      stroke();
      constructor.DrawLine(point(ol, ob), point(orr, ot));
      constructor.DrawLine(point(ol, ot), point(orr, ob));
      break;
    case TPDFButtonStyle::bfsDiamond: {
      fill();
      const TPointF points[] = {point(cx, it), point(ir, cy), point(cx, ib), point(il, cy)};
      constructor.FillPolygon(points, true);
      break;
    }
    case TPDFButtonStyle::bfsSquare:
      fill();
      constructor.FillRectangle(inner);
      break;
  }
  constructor.RestoreGraphicsState();
}

// --- Push buttons ---

TPDFPushButtonFieldAppearanceBuilder::TPDFPushButtonFieldAppearanceBuilder(TPDFCustomAnnotation* widget,
                                                                           TPDFInteractiveFormButtonField* field,
                                                                           TPDFFontProvider* fontProvider)
    : TPDFTextBasedFieldAppearanceBuilder(widget, field, TPDFARGBColor::Null(), fontProvider) {}

namespace {

// Asked by both the content rectangle and the drawing, so that the two agree on whether the border
// is left out of account. It is false for a null widget, which lets callers use the widget after a
// true result.
bool FitsBounds(TPDFWidgetAnnotation* widget) {
  TPDFWidgetAppearanceCharacteristics* mk = widget ? widget->AppearanceCharacteristics() : nullptr;
  return mk && mk->HasIconFit() && mk->IconFit()->FitToAnnotationBounds();
}

}  // namespace

TPDFRectangle TPDFPushButtonFieldAppearanceBuilder::GetContentRectangle() {
  TPDFWidgetAnnotation* widget = Widget();
  if (FitsBounds(widget)) return widget->GetAppearanceBBox();
  return TPDFTextBasedFieldAppearanceBuilder::GetContentRectangle();
}

void TPDFPushButtonFieldAppearanceBuilder::DrawCaption(TPDFCommandConstructor& constructor, const QString& caption,
                                                       TPointF position) {
  // No text object is opened for an empty caption.
  if (caption.isEmpty()) return;
  BeginDrawText(constructor, TPDFColor::Null());
  DrawTextLine(constructor, position, caption);
  EndDrawText(constructor);
}

// Fits the icon into the area in three steps: its natural size, the scale the icon fit asks for,
// and the placement of the space left over. Forms and images differ in the matrix they need.
void TPDFPushButtonFieldAppearanceBuilder::DrawIcon(TPDFCommandConstructor& constructor, const TPDFRectangle& area) {
  TPDFWidgetAnnotation* widget = Widget();
  TPDFWidgetAppearanceCharacteristics* mk = widget ? widget->AppearanceCharacteristics() : nullptr;
  TPDFXObject* icon = mk ? mk->NormalIcon() : nullptr;
  if (!icon) return;
  auto* form = dynamic_cast<TPDFXForm*>(icon);
  auto* image = dynamic_cast<TPDFDocumentImage*>(icon);
  if (!form && !image) return;
  if (form) {
    // The icon that is the very form being built is not drawn into itself.
    auto* own = dynamic_cast<TPDFXFormCommandConstructor*>(&constructor);
    if (own && own->Form() == form) return;
  }
  double w = 0, h = 0;
  TPDFRectangle box;
  if (form) {
    box = Normalized(PDFFormBoundingBox(*form));
    w = box.Width();
    h = box.Height();
  } else {
    w = image->Width();
    h = image->Height();
  }
  // Written as negated comparisons so that NaN is refused too; the divisions below need sizes
  // above zero.
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
  const TPDFRectangle a = Normalized(area);
  // These factors would fill the area exactly. An icon of 200 by 50 in an area of 100 by 50 gives
  // 0.5 and 1; it is bigger in one direction, which is enough to scale it, and proportional
  // scaling then uses 0.5 for both.
  double sx = a.Width() / w, sy = a.Height() / h;
  TPDFIconFit* fit = mk->IconFit();
  bool scale = false;
  switch (fit->ScalingCircumstances()) {
    case TPDFIconScalingCircumstances::iscAlways: scale = true; break;
    case TPDFIconScalingCircumstances::iscBiggerThanAnnotationRectangle: scale = sx < 1 || sy < 1; break;
    case TPDFIconScalingCircumstances::iscSmallerThanAnnotationRectangle: scale = sx > 1 || sy > 1; break;
    case TPDFIconScalingCircumstances::iscNever: scale = false; break;
  }
  if (!scale) {
    sx = sy = 1;
  } else if (fit->ScalingType() == TPDFIconScalingType::istProportional) {
    sx = sy = std::min(sx, sy);
  }
  // The positions share out the free space: 0 puts the icon at the left or bottom, 1 at the right
  // or top. A drawn width of 60 in an area of 100 with position 0.5 leaves 20 on the left.
  const double p = fit->HorizontalPosition(), q = fit->VerticalPosition();
  if (form) {
    const TPDFTransformationMatrix matrix = form->Matrix();
    // The form's own matrix acts before the one given here, so the corner is followed through it
    // and then scaled. Subtracting where it lands brings it to the wanted place: a corner at x 10
    // with scale 0.5 takes off 5.
    TPointF b = matrix.IsNull() ? box.BottomLeft() : matrix.Transform(box.BottomLeft());
    b = TPointF(float(b.X * sx), float(b.Y * sy));
    const double tx = (a.Width() - sx * w) * p + a.Left() - b.X;
    const double ty = (a.Height() - sy * h) * q + a.Bottom() - b.Y;
    constructor.DrawForm(form, TPDFTransformationMatrix::Create(float(sx), 0, 0, float(sy), float(tx), float(ty)));
  } else {
    const double tx = (a.Width() - sx * w) * p + a.Left();
    const double ty = (a.Height() - sy * h) * q + a.Bottom();
    // An image is drawn as a unit square, so its matrix holds the drawn size itself where the
    // form's holds a factor.
    constructor.DrawXObject(image, TPDFTransformationMatrix::Create(float(sx * w), 0, 0, float(sy * h), float(tx), float(ty)));
  }
}

void TPDFPushButtonFieldAppearanceBuilder::DrawWidgetContent(TPDFCommandConstructor& constructor) {
  TPDFWidgetAnnotation* widget = Widget();
  TPDFRectangle r = Normalized(GetContentRectangle());
  // The border is left free unless the icon is to fit the bounds, when the whole appearance box is
  // used.
  if (!FitsBounds(widget) && widget) r = PDFInsetRectangle(r, widget->BorderWidth());
  TPDFWidgetAppearanceCharacteristics* mk = widget ? widget->AppearanceCharacteristics() : nullptr;
  const QString caption = mk ? mk->Caption() : QString();
  const double tw = caption.isEmpty() ? 0 : GetTextWidth(caption);
  const double d = GetDescent(FFontSize);
  // Height of the strip kept for a caption above or below the icon.
  const double lineHeight = GetLineSpacing(FFontSize) + d;
  const float centredX = float(r.Left() + (r.Width() - tw) / 2);
  const float baseline = float(CalculateTextBaseline(r));
  using TP = TPDFWidgetAnnotationTextPosition;
  // Without appearance characteristics there is no icon either, and the caption, then empty, draws
  // nothing.
  const TP position = mk ? mk->TextPosition() : TP::wtpNoIcon;
  switch (position) {
    case TP::wtpNoCaption: DrawIcon(constructor, r); break;
    case TP::wtpCaptionBelowTheIcon:
      // The baseline leaves half a descent below the letters. With descent 3 and line spacing 12
      // it lies 4.5 above the bottom, and the icon's area starts 15 above it.
      DrawCaption(constructor, caption, {centredX, float(r.Bottom() + d / 2 + d)});
      DrawIcon(constructor, TPDFRectangle::Create(r.Left(), float(r.Bottom() + lineHeight), r.Right(), r.Top()));
      break;
    case TP::wtpCaptionAboveTheIcon:
      DrawCaption(constructor, caption, {centredX, float(r.Top() - d / 2 - GetAscent(FFontSize))});
      DrawIcon(constructor, TPDFRectangle::Create(r.Left(), r.Bottom(), r.Right(), float(r.Top() - lineHeight)));
      break;
    case TP::wtpCaptionToTheRightOfTheIcon:
      DrawCaption(constructor, caption, {float(r.Right() - tw), baseline});
      // The icon gets what the caption leaves; with an empty caption tw is 0 and the icon has the
      // whole area.
      DrawIcon(constructor, TPDFRectangle::Create(r.Left(), r.Bottom(), float(r.Right() - tw), r.Top()));
      break;
    case TP::wtpCaptionToTheLeftOfTheIcon:
      DrawCaption(constructor, caption, {r.Left(), baseline});
      DrawIcon(constructor, TPDFRectangle::Create(float(r.Left() + tw), r.Bottom(), r.Right(), r.Top()));
      break;
    case TP::wtpCaptionOverlaidDirectlyOnTheIcon:
      // The icon goes first, so that the caption lies on top of it.
      DrawIcon(constructor, r);
      DrawCaption(constructor, caption, {centredX, baseline});
      break;
    default: DrawCaption(constructor, caption, {centredX, baseline}); break;
  }
}

}  // namespace pdf

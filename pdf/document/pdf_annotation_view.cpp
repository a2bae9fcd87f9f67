/*
 * Turns one annotation into a JSON object of its property values. PDFAnnotationPropertyView writes
 * the keys common to annotations first, then tries one class after another with dynamic_cast and
 * adds the keys of the classes that match, with AddMarkup, AddWidget and AddPath covering the
 * larger groups. The small helpers before them settle how a value looks: a number that is not
 * finite becomes null, a style or mode becomes a string, and points and rectangles become arrays.
 * Nothing is kept between calls, and the annotation is read through its getters without being
 * changed.
 */
#include "pdf/document/pdf_annotation_view.h"

#include "pdf/document/pdf_actions.h"
#include "pdf/document/pdf_path_annotation.h"
#include "pdf/document/pdf_text_markup_annotation.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/document/pdf_widget_flattener.h"

#include <QJsonArray>

#include <cmath>

namespace pdf {

namespace {

// JSON has no notation for NaN or infinity, so such a value becomes null. It still takes its place
// in an array, which keeps the positions of the numbers after it.
QJsonValue Number(double value) { return std::isfinite(value) ? QJsonValue(value) : QJsonValue(); }

QJsonArray Rectangle(const TPDFRectangle& r) {
  // A null rectangle gives [] rather than four numbers, so a reader has to check the length before
  // indexing.
  if (r.IsNull()) return {};
  return {Number(r.Left()), Number(r.Bottom()), Number(r.Right()), Number(r.Top())};
}

QJsonArray Color(const TPDFColor& color) {
  QJsonArray a;
  if (color.IsNull()) return a;
  for (double c : color.Components()) a.append(Number(c));
  return a;
}

QJsonArray Point(TPointF p) { return {Number(p.X), Number(p.Y)}; }

// Keeps the points as nested pairs: (1,2) and (3,4) give [[1,2],[3,4]]. FlatPoints gives [1,2,3,4]
// for the same input, so the two are not interchangeable for whoever reads the JSON.
QJsonArray Points(const TPointsF& points) {
  QJsonArray a;
  for (TPointF p : points) a.append(Point(p));
  return a;
}

QJsonArray FlatPoints(const TPointsF& points) {
  QJsonArray a;
  for (TPointF p : points) {
    a.append(Number(p.X));
    a.append(Number(p.Y));
  }
  return a;
}

// A real that reads as the invalid marker when absent.
QJsonValue Optional(double value) {
  // Two tests, because the marker has to be turned into null as well as NaN and infinity.
  // Otherwise the marker would show up in the output as if it were a length.
  return std::isfinite(value) && PDFIsDoubleValid(value) ? Number(value) : QJsonValue();
}

QJsonValue Padding(const TPDFAnnotationPadding& p) {
  // The Present flag tells a missing padding from one made of zeros: the first gives [], the
  // second [0,0,0,0].
  if (!p.Present) return QJsonArray();
  return QJsonArray{Number(p.Left), Number(p.Bottom), Number(p.Right), Number(p.Top)};
}

// Gives null when the annotation has no effect. A style other than esCloudy is reported as esNo.
QJsonValue BorderEffect(TPDFAnnotationBorderEffect* effect) {
  if (!effect) return QJsonValue();
  return QJsonObject{
      {QStringLiteral("Style"),
       effect->Style() == TPDFAnnotationBorderEffectStyle::esCloudy ? QStringLiteral("esCloudy") : QStringLiteral("esNo")},
      {QStringLiteral("Intensity"), Number(effect->Intensity())}};
}

// The table is indexed by the integer value of the enumerator, so its order has to follow the
// enum: value 2 gives "bsDash". A new enumerator needs its name at the matching position. The same
// holds for the other name tables below.
const char* BorderStyleName(TPDFBorderStyle style) {
  static const char* const names[] = {"bsSolid", "bsDot",   "bsDash",  "bsDashDot",
                                      "bsDashDotDot", "bsBeveled", "bsInset", "bsUnderline"};
  return names[int(style)];
}

const char* LineEndingName(TPDFAnnotationLineEndingStyle style) {
  static const char* const names[] = {"lesNone",        "lesSquare", "lesCircle",     "lesDiamond",      "lesOpenArrow",
                                      "lesClosedArrow", "lesButt",   "lesROpenArrow", "lesRClosedArrow", "lesSlash"};
  return names[int(style)];
}

const char* HighlightingModeName(TPDFAnnotationHighlightingMode mode) {
  static const char* const names[] = {"ahmNone", "ahmInvert", "ahmOutline", "ahmPush", "ahmToggle"};
  return names[int(mode)];
}

const char* TextPositionName(TPDFWidgetAnnotationTextPosition position) {
  static const char* const names[] = {"wtpNoIcon",
                                      "wtpNoCaption",
                                      "wtpCaptionBelowTheIcon",
                                      "wtpCaptionAboveTheIcon",
                                      "wtpCaptionToTheRightOfTheIcon",
                                      "wtpCaptionToTheLeftOfTheIcon",
                                      "wtpCaptionOverlaidDirectlyOnTheIcon"};
  return names[int(position)];
}

const char* ButtonStyleName(TPDFButtonStyle style) {
  static const char* const names[] = {"bfsCircle", "bfsCheck", "bfsStar", "bfsCross", "bfsDiamond", "bfsSquare"};
  return names[int(style)];
}

const char* MarkupTypeName(TPDFTextMarkupAnnotationType type) {
  static const char* const names[] = {"tmatHighlight", "tmatUnderline", "tmatSquiggly", "tmatStrikeOut"};
  return names[int(type)];
}

const char* FreeTextIntentName(TPDFFreeTextAnnotationIntent intent) {
  static const char* const names[] = {"aiFreeText", "aiFreeTextCallout", "aiFreeTextTypeWriter"};
  return names[int(intent)];
}

const char* LineIntentName(TPDFLineAnnotationIntent intent) {
  static const char* const names[] = {"liNone", "liArrow", "liDimension"};
  return names[int(intent)];
}

// The tables hold plain ASCII, so decoding them as Latin-1 is exact.
QString Name(const char* name) { return QString::fromLatin1(name); }

void AddMarkup(QJsonObject& view, TPDFMarkupAnnotation* markup) {
  view[QStringLiteral("Title")] = markup->Title();
  view[QStringLiteral("Subject")] = markup->Subject();
  view[QStringLiteral("Opacity")] = Number(markup->Opacity());
  view[QStringLiteral("Intent")] = markup->Intent();
  view[QStringLiteral("Hint")] = markup->Hint();
}

void AddWidget(QJsonObject& view, TPDFWidgetAnnotation* widget) {
  view[QStringLiteral("HighlightingMode")] = Name(HighlightingModeName(widget->HighlightingMode()));
  const int32_t r = widget->RotationAngle();
  // An angle that carries the invalid marker becomes null. The angle inside
  // AppearanceCharacteristics below is written as it is, without this test.
  view[QStringLiteral("RotationAngle")] = PDFIsIntegerValid(r) ? QJsonValue(r) : QJsonValue();
  // Used without a null test, so a widget has to return an object here even when it has no
  // characteristics of its own.
  TPDFWidgetAppearanceCharacteristics* mk = widget->AppearanceCharacteristics();
  view[QStringLiteral("AppearanceCharacteristics")] =
      QJsonObject{{QStringLiteral("Caption"), mk->Caption()},
                  {QStringLiteral("BorderColor"), Color(mk->BorderColor())},
                  {QStringLiteral("BackgroundColor"), Color(mk->BackgroundColor())},
                  {QStringLiteral("RotationAngle"), mk->RotationAngle()},
                  {QStringLiteral("TextPosition"), Name(TextPositionName(mk->TextPosition()))}};
  view[QStringLiteral("BorderWidth")] = Number(widget->BorderWidth());
  // Both boxes of a widget are written number by number instead of through Rectangle, so they have
  // four entries even where Rectangle would give an empty array.
  const TPDFRectangle box = widget->GetAppearanceBBox();
  view[QStringLiteral("AppearanceBBox")] =
      QJsonArray{Number(box.Left()), Number(box.Bottom()), Number(box.Right()), Number(box.Top())};
  const TPDFRectangle content = widget->AppearanceContentRectangle();
  view[QStringLiteral("AppearanceContentRectangle")] =
      QJsonArray{Number(content.Left()), Number(content.Bottom()), Number(content.Right()), Number(content.Top())};
  view[QStringLiteral("OnAppearanceName")] = widget->GetOnAppearanceName();
  view[QStringLiteral("ButtonStyle")] = Name(ButtonStyleName(widget->ButtonStyle()));
}

// The casts below add keys for the concrete kind of path. A missing key therefore means that the
// class has no such property, while a null value, as for Measure, means that the property is there
// but not set.
void AddPath(QJsonObject& view, TPDFPathAnnotation* path) {
  view[QStringLiteral("Vertices")] = Points(path->Vertices());
  view[QStringLiteral("InteriorColor")] = Color(path->InteriorColor());
  TPDFRectilinearMeasure* measure = path->Measure();
  view[QStringLiteral("Measure")] =
      measure ? QJsonValue(QJsonObject{{QStringLiteral("ScaleRatio"), measure->ScaleRatio()}}) : QJsonValue();
  if (auto* unclosed = dynamic_cast<TPDFUnclosedPathAnnotation*>(path)) {
    view[QStringLiteral("StartLineEnding")] = Name(LineEndingName(unclosed->StartLineEnding()));
    view[QStringLiteral("FinishLineEnding")] = Name(LineEndingName(unclosed->FinishLineEnding()));
  }
  if (auto* polygon = dynamic_cast<TPDFPolygonAnnotation*>(path))
    view[QStringLiteral("BorderEffect")] = BorderEffect(polygon->BorderEffect());
  if (auto* line = dynamic_cast<TPDFLineAnnotation*>(path)) {
    // The three leader line values can be absent, so they go through Optional, which plain
    // coordinates do not need.
    view[QStringLiteral("LeaderLinesLength")] = Optional(line->LeaderLinesLength());
    view[QStringLiteral("LeaderLineExtensionsLength")] = Optional(line->LeaderLineExtensionsLength());
    view[QStringLiteral("LeaderLineOffset")] = Optional(line->LeaderLineOffset());
    view[QStringLiteral("ShowCaption")] = line->ShowCaption();
    view[QStringLiteral("LineIntent")] = Name(LineIntentName(line->LineIntent()));
    // Two-way choice: a position other than cpTop is reported as cpInline. PolyLineIntent below
    // works the same way, with pliNone as the fallback.
    view[QStringLiteral("CaptionPosition")] = line->CaptionPosition() == TPDFLineAnnotationCaptionPosition::cpTop
                                                  ? QStringLiteral("cpTop")
                                                  : QStringLiteral("cpInline");
    view[QStringLiteral("CaptionOffset")] = Point(line->CaptionOffset());
  }
  if (auto* polyline = dynamic_cast<TPDFPolyLineAnnotation*>(path))
    view[QStringLiteral("PolyLineIntent")] = polyline->PolyLineIntent() == TPDFPolyLineAnnotationIntent::pliDimension
                                                 ? QStringLiteral("pliDimension")
                                                 : QStringLiteral("pliNone");
}

}  // namespace

// QJsonObject keeps its keys sorted, so the order of the assignments does not show in the output.
// It matters just where two blocks write the same key, since the later one then replaces the
// earlier value.
QJsonObject PDFAnnotationPropertyView(TPDFCustomAnnotation* annotation) {
  QJsonObject view;
  // A null annotation gives an empty object, not an error.
  if (!annotation) return view;
  const std::string& subtype = annotation->Subtype();
  view[QStringLiteral("Subtype")] =
      subtype.empty() ? QJsonValue() : QJsonValue(QString::fromLatin1(subtype.data(), qsizetype(subtype.size())));
  view[QStringLiteral("Class")] = QString::fromLatin1(annotation->ClassName());
  view[QStringLiteral("Rect")] = Rectangle(annotation->Rect());
  // The flags go out as one integer, so a reader has to test the bits itself.
  view[QStringLiteral("Flags")] = int(annotation->Flags());
  view[QStringLiteral("Contents")] = annotation->Contents();
  view[QStringLiteral("Color")] = Color(annotation->Color());
  view[QStringLiteral("AppearanceState")] = annotation->AppearanceName();
  // The border is used without a null test and so has to exist for any annotation, whereas the
  // border style below may be absent and then becomes null.
  TPDFAnnotationBorder* border = annotation->Border();
  // The order is horizontal radius, vertical radius, line width: square corners with a line of 1
  // give [0,0,1].
  view[QStringLiteral("Border")] = QJsonArray{Number(border->HorizontalCornerRadius()),
                                              Number(border->VerticalCornerRadius()), Number(border->LineWidth())};
  TPDFAnnotationBorderStyle* style = annotation->BorderStyle();
  view[QStringLiteral("BorderStyle")] =
      style ? QJsonValue(QJsonObject{{QStringLiteral("Width"), Number(style->Width())},
                                     {QStringLiteral("Style"), Name(BorderStyleName(style->Style()))}})
            : QJsonValue();

  auto* action = dynamic_cast<TPDFActionAnnotation*>(annotation);
  // Being an action annotation is not enough: other classes derived from it get no ActionType key.
  // For a link or widget without an action the key is present and holds an empty string, not null.
  if (action && (dynamic_cast<TPDFLinkAnnotation*>(annotation) || dynamic_cast<TPDFWidgetAnnotation*>(annotation))) {
    TPDFCustomAction* a = action->Action();
    view[QStringLiteral("ActionType")] = a ? a->KindName() : QString();
  }
  // From here on the tests are independent of each other, not an else chain, so an annotation
  // collects the keys of its base classes as well as its own.
  if (auto* link = dynamic_cast<TPDFLinkAnnotation*>(annotation)) view[QStringLiteral("Hint")] = link->Hint();
  if (auto* markup = dynamic_cast<TPDFMarkupAnnotation*>(annotation)) AddMarkup(view, markup);
  if (auto* text = dynamic_cast<TPDFTextAnnotation*>(annotation)) {
    view[QStringLiteral("IsOpened")] = text->IsOpened();
    view[QStringLiteral("IconName")] = text->IconName();
    view[QStringLiteral("State")] = text->State();
    view[QStringLiteral("StateModel")] = text->StateModel();
  }
  if (auto* freeText = dynamic_cast<TPDFFreeTextAnnotation*>(annotation)) {
    // Written as a number, not as a name, unlike FreeTextIntent on the next line.
    view[QStringLiteral("TextJustify")] = int(freeText->TextJustify());
    view[QStringLiteral("FreeTextIntent")] = Name(FreeTextIntentName(freeText->FreeTextIntent()));
    view[QStringLiteral("DefaultStyle")] = freeText->DefaultStyle();
    QJsonArray callout;
    if (TPDFAnnotationCallout* cl = freeText->Callout()) {
      // The callout is one flat array whose length tells its shape. Start (0,0), knee (50,0) and
      // end (80,20) give [0,0,50,0,80,20]; without the knee it is [0,0,80,20], and without a
      // callout it stays [].
      callout = {Number(cl->StartPoint().X), Number(cl->StartPoint().Y)};
      if (cl->HasKneePoint()) {
        callout.append(Number(cl->KneePoint().X));
        callout.append(Number(cl->KneePoint().Y));
      }
      callout.append(Number(cl->EndPoint().X));
      callout.append(Number(cl->EndPoint().Y));
    }
    view[QStringLiteral("Callout")] = callout;
    view[QStringLiteral("Padding")] = Padding(freeText->Padding());
  }
  if (auto* file = dynamic_cast<TPDFFileAttachmentAnnotation*>(annotation)) {
    view[QStringLiteral("IconName")] = file->IconName();
    view[QStringLiteral("Description")] = file->Description();
  }
  if (auto* shape = dynamic_cast<TPDFShapeAnnotation*>(annotation)) {
    view[QStringLiteral("InteriorColor")] = Color(shape->InteriorColor());
    view[QStringLiteral("BorderEffect")] = BorderEffect(shape->BorderEffect());
    view[QStringLiteral("Padding")] = Padding(shape->Padding());
  }
  if (auto* ink = dynamic_cast<TPDFInkAnnotation*>(annotation)) {
    QJsonArray inks;
    // One flat array for each stroke, so the strokes stay apart: two strokes of two points give
    // two arrays of four numbers.
    for (const TPointsF& points : ink->Inks()) inks.append(FlatPoints(points));
    view[QStringLiteral("Inks")] = inks;
  }
  if (auto* widget = dynamic_cast<TPDFWidgetAnnotation*>(annotation)) AddWidget(view, widget);
  if (auto* markup = dynamic_cast<TPDFTextMarkupAnnotation*>(annotation)) {
    view[QStringLiteral("MarkupType")] = Name(MarkupTypeName(markup->MarkupType()));
    QJsonArray quads;
    for (const TPDFQuadrilateral& q : markup->QuadArray()) {
      QJsonArray numbers;
      // The values are floats widened to double, so 0.1 can appear as 0.10000000149. Compare them
      // with a tolerance.
      for (float v : q.GetAsArray()) numbers.append(Number(v));
      quads.append(numbers);
    }
    view[QStringLiteral("QuadArray")] = quads;
  }
  if (auto* path = dynamic_cast<TPDFPathAnnotation*>(annotation)) AddPath(view, path);
  return view;
}

}  // namespace pdf

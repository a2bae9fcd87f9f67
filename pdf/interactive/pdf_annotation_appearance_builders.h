#pragma once
// The appearance builders of the basic annotation kinds: the opacity step
// every markup builder starts with, circles and squares, text notes (an
// icon program by name), carets and ink. Each draws through the command
// constructor of the form it rebuilds; PDFRegisterAnnotationAppearanceBuilders
// installs them, the text-markup and path builders (and the rebuild of
// TPDFAnnotationAppearanceBuilder) at start-up.
//
// Builders run on whichever thread draws the page: the rebuild holds the
// annotation's read lock while it draws and replaces the form's commands;
// what changes the repository (numbers, new dictionaries) takes the
// repository's lock step by step.

#include "pdf/document/pdf_annotation_types.h"
#include "pdf/interactive/pdf_command_constructor.h"

#include <QString>

#include <string>

namespace pdf {

// Markup kinds: an "Opacity" other than 1 selects a graphics state with
// both alphas at that value ("gs") before anything is drawn.
class TPDFCustomMarkupAnnotationAppearanceBuilder : public TPDFAnnotationAppearanceBuilder {
 public:
  using TPDFAnnotationAppearanceBuilder::TPDFAnnotationAppearanceBuilder;
  void DrawContent(TPDFCommandConstructor& constructor) override;

 protected:
  TPDFMarkupAnnotation* Markup() const;
};

// Squares and circles: C strokes, IC fills, inside the box less 0.5, the
// "RD" padding and half the border width (a border as wide as the box
// collapses the shape to its centre); "B", "S" or "f".
class TPDFShapeAnnotationAppearanceBuilder : public TPDFCustomMarkupAnnotationAppearanceBuilder {
 public:
  using TPDFCustomMarkupAnnotationAppearanceBuilder::TPDFCustomMarkupAnnotationAppearanceBuilder;
  void DrawContent(TPDFCommandConstructor& constructor) override;

 protected:
  virtual void AppendShape(TPDFCommandConstructor& constructor, const TPDFRectangle& rect) = 0;
};

class TPDFCircleAnnotationAppearanceBuilder : public TPDFShapeAnnotationAppearanceBuilder {
 public:
  using TPDFShapeAnnotationAppearanceBuilder::TPDFShapeAnnotationAppearanceBuilder;

 protected:
  // The inscribed ellipse, closed.
  void AppendShape(TPDFCommandConstructor& constructor, const TPDFRectangle& rect) override;
};

class TPDFSquareAnnotationAppearanceBuilder : public TPDFShapeAnnotationAppearanceBuilder {
 public:
  using TPDFShapeAnnotationAppearanceBuilder::TPDFShapeAnnotationAppearanceBuilder;

 protected:
  void AppendShape(TPDFCommandConstructor& constructor, const TPDFRectangle& rect) override;
};

// The side of the square a text note takes when its Rect is smaller than
// the icon's own box.
inline constexpr float PDFTextAnnotationIconSize = 24;

// Text notes: the icon of "Name" in a box of its own, drawn scaled into
// Rect (a Rect smaller than that box on a side first becomes the square of
// PDFTextAnnotationIconSize at its top left corner); an unknown name draws
// the default icon, no C fills it white.
class TPDFTextAnnotationAppearanceBuilder : public TPDFCustomMarkupAnnotationAppearanceBuilder {
 public:
  using TPDFCustomMarkupAnnotationAppearanceBuilder::TPDFCustomMarkupAnnotationAppearanceBuilder;
  // The icon box grown by 0.25: (−0.5, 0, 8, 8.5), whatever Rect is.
  TPDFRectangle GetBBox() override;
  void InitProperties() override;
  void DrawContent(TPDFCommandConstructor& constructor) override;

 private:
  float FDefaultAppearanceAlpha = 0;
  TPDFRectangle FIconBox;
  std::string FStartAppearanceData;
};

// Carets: a closed shape of two curves over the box, filled and stroked in C.
class TPDFCaretAnnotationAppearanceBuilder : public TPDFCustomMarkupAnnotationAppearanceBuilder {
 public:
  using TPDFCustomMarkupAnnotationAppearanceBuilder::TPDFCustomMarkupAnnotationAppearanceBuilder;
  void DrawContent(TPDFCommandConstructor& constructor) override;
};

// Ink: every ink list as an open polyline in C; the form's box is Rect
// itself, so the page coordinates of the inks need no matrix. A Rect that
// misses strokes first grows to hold them (with half the line width), as
// PDF readers draw such inks.
class TPDFInkAnnotationAppearanceBuilder : public TPDFCustomMarkupAnnotationAppearanceBuilder {
 public:
  using TPDFCustomMarkupAnnotationAppearanceBuilder::TPDFCustomMarkupAnnotationAppearanceBuilder;
  TPDFRectangle GetBBox() override;
  void DrawContent(TPDFCommandConstructor& constructor) override;
};

// The icon programs of text notes: content-stream text for an icon in the
// box x 0 to 7.68, y 0.32 to 8, with "%s" where the name of the graphics
// state of the details stands. The names of the fifteen standard icons and
// the default icon "TextMarkupDefaultIcon"; any other name gives the
// default icon.
inline constexpr const char* PDFTextAnnotationDefaultIcon = "TextMarkupDefaultIcon";
const std::string& PDFTextAnnotationIconProgram(const QString& iconName);
bool PDFHasTextAnnotationIconProgram(const QString& iconName);

// Installs the rebuild procedure and the builders of circles, squares,
// text notes, carets, ink, text markup, polygons, lines and polylines
// (once; later calls change nothing).
void PDFRegisterAnnotationAppearanceBuilders();
// Removes the builders again (the reverse order).
void PDFUnregisterAnnotationAppearanceBuilders();

}  // namespace pdf

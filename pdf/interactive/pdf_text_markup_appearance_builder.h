#pragma once
// The appearance builder of text markup annotations (underline, squiggly,
// strike-out, highlight): one drawing strategy per kind, each quadrilateral
// of "QuadPoints" drawn in turn into the annotation's form.
//
// Underline and strike-out stroke one line per quadrilateral across it, at
// a height factor of the way up from the lower edge; squiggly fills a wave
// pattern (an uncoloured tiling pattern) into a form of its own per
// quadrilateral, laid along the lower edge; highlight fills the
// quadrilaterals, their short sides bulging outwards, in a transparency
// group form drawn with the blend mode Multiply (the text under it shows).
//
// Quadrilaterals with a side shorter than PDFMinimumQuadrilateralSide (or a
// coordinate that is not finite) are skipped: the squiggly wave is scaled
// by the side's length. At most PDFMaximumMarkupQuadrilaterals are drawn
// per annotation.

#include "pdf/document/pdf_text_markup_annotation.h"
#include "pdf/interactive/pdf_annotation_appearance_builders.h"

#include <memory>

namespace pdf {

class TPDFDocumentRepository;
class TPDFTilingPattern;

inline constexpr float PDFMinimumQuadrilateralSide = 1e-3f;
inline constexpr size_t PDFMaximumMarkupQuadrilaterals = 1000;

class TPDFTextMarkupAnnotationAppearanceBuilder : public TPDFCustomMarkupAnnotationAppearanceBuilder {
 public:
  using TPDFCustomMarkupAnnotationAppearanceBuilder::TPDFCustomMarkupAnnotationAppearanceBuilder;
  // (0, 0, width, height) of Rect; a Rect that misses drawable
  // quadrilaterals first grows to hold them (a highlight's with its bulges),
  // as PDF readers draw such markups.
  TPDFRectangle GetBBox() override;
  // The opacity step, then the strategy of the kind.
  void DrawContent(TPDFCommandConstructor& constructor) override;
};

// Draws the quadrilaterals of one annotation into one appearance form.
class TPDFTextMarkupAppearanceBuilderStrategy {
 public:
  TPDFTextMarkupAppearanceBuilderStrategy(TPDFTextMarkupAnnotation* annotation, TPDFXFormCommandConstructor* constructor)
      : FAnnotation(annotation), FConstructor(constructor) {}
  virtual ~TPDFTextMarkupAppearanceBuilderStrategy() = default;
  TPDFTextMarkupAppearanceBuilderStrategy(const TPDFTextMarkupAppearanceBuilderStrategy&) = delete;
  TPDFTextMarkupAppearanceBuilderStrategy& operator=(const TPDFTextMarkupAppearanceBuilderStrategy&) = delete;

  // "q" by default.
  virtual void BeginDraw();
  // "Q" by default.
  virtual void EndDraw();
  virtual void DrawQuadrilateral(const TPDFQuadrilateral& quadrilateral) = 0;
  // Nothing without a quadrilateral to draw; else BeginDraw, each one, EndDraw.
  void RebuildAppearance();

  // Underline (height factor 5/36), squiggly, strike-out (31/72), else highlight.
  static std::unique_ptr<TPDFTextMarkupAppearanceBuilderStrategy> CreateStrategy(
      TPDFTextMarkupAnnotation* annotation, TPDFXFormCommandConstructor* constructor);

  // A quadrilateral the strategies can draw: finite, every side at least
  // PDFMinimumQuadrilateralSide long.
  static bool IsDrawable(const TPDFQuadrilateral& quadrilateral);

 protected:
  // Rect's left and bottom: page space minus them is the form's space.
  TPointF Origin() const;

  TPDFTextMarkupAnnotation* FAnnotation;
  TPDFXFormCommandConstructor* FConstructor;
};

// Underline and strike-out: a line from the left to the right side at
// the height factor, width a fifteenth of the shorter side.
class TPDFTextMarkupUnderlineAppearanceBuilderStrategy : public TPDFTextMarkupAppearanceBuilderStrategy {
 public:
  TPDFTextMarkupUnderlineAppearanceBuilderStrategy(TPDFTextMarkupAnnotation* annotation,
                                                   TPDFXFormCommandConstructor* constructor, double heightFactor)
      : TPDFTextMarkupAppearanceBuilderStrategy(annotation, constructor), FHeightFactor(heightFactor) {}
  void BeginDraw() override;
  void DrawQuadrilateral(const TPDFQuadrilateral& quadrilateral) override;

 private:
  double FHeightFactor;
};

// Squiggly: the wave tile (box 0 0 10 12, steps 10 and 13) filled into a
// form per quadrilateral.
class TPDFTextMarkupSquigglyAppearanceBuilderStrategy : public TPDFTextMarkupAppearanceBuilderStrategy {
 public:
  TPDFTextMarkupSquigglyAppearanceBuilderStrategy(TPDFTextMarkupAnnotation* annotation,
                                                  TPDFXFormCommandConstructor* constructor);
  ~TPDFTextMarkupSquigglyAppearanceBuilderStrategy() override;
  void DrawQuadrilateral(const TPDFQuadrilateral& quadrilateral) override;
  TPDFTilingPattern* Pattern() const { return FPattern.Get(); }

 private:
  // The non-stroking colour: the wave pattern in C.
  void SelectPattern(TPDFXFormCommandConstructor& inner, TPDFDocumentRepository* repository);

  TPDFRef<TPDFTilingPattern> FPattern;
};

// Highlight: the quadrilaterals filled in a transparency group form drawn
// once into the appearance.
class TPDFTextMarkupHighlightAppearanceBuilderStrategy : public TPDFTextMarkupAppearanceBuilderStrategy {
 public:
  TPDFTextMarkupHighlightAppearanceBuilderStrategy(TPDFTextMarkupAnnotation* annotation,
                                                   TPDFXFormCommandConstructor* constructor);
  ~TPDFTextMarkupHighlightAppearanceBuilderStrategy() override;
  void BeginDraw() override;
  void EndDraw() override;
  void DrawQuadrilateral(const TPDFQuadrilateral& quadrilateral) override;

 private:
  TPDFRef<TPDFXForm> FGroupForm;
  std::unique_ptr<TPDFXFormCommandConstructor> FGroupFormCommandConstructor;
};

}  // namespace pdf

#pragma once
// The appearance of a new signature's widget: a picture (the signer's image)
// fitted into the widget's box, standing upright on a page turned by the
// widget's rotation. The builders draw it into an inner form of its own,
// which the widget's form draws; the picture becomes an image XObject of the
// document.

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/interactive/pdf_command_constructor.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

class TPDFDocumentRepository;

// The rectangle a picture of `imageSize` pixels takes in `rect` under the
// fit mode (one pixel a unit at its own size), centred; `rect` and the
// result in whole units.
TPDFRectangle PDFFitImage(TSize imageSize, const TPDFRectangle& rect, TImageFitMode mode);

// A picture for an appearance: a JPEG file kept as it is (DCT data), any
// other picture as 8-bit RGB samples with their alpha samples beside.
struct TPDFAppearanceImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Components = 3;      // of the JPEG data; 3 for decoded pictures
  bool AdobeInverted = false;  // a CMYK JPEG written inverted (Adobe)
  bool IsJPEG = false;
  std::vector<uint8_t> Data;   // DCT data, or RGB rows
  std::vector<uint8_t> Alpha;  // alpha rows; empty when opaque
  bool IsEmpty() const { return Width <= 0 || Height <= 0 || Data.empty(); }
  TSize Size() const { return {Width, Height}; }
  // The picture of a file; EPDFException when it cannot be read.
  static TPDFAppearanceImage FromFile(const QString& fileName);
  static TPDFAppearanceImage FromBytes(const std::vector<uint8_t>& bytes);
};

// The image XObject of a picture, numbered in the repository (its soft mask
// beside it when it has transparency).
TPDFRef<TPDFStream> PDFAddAppearanceImage(TPDFDocumentRepository& repository, const TPDFAppearanceImage& image);

class TPDFSignatureAppearanceBuilder {
 public:
  virtual ~TPDFSignatureAppearanceBuilder() = default;
  // Draws into the inner form.
  virtual void DrawImageContent(TPDFCommandConstructor& constructor) = 0;
  // An inner form with the form's box, numbered in the repository, drawn by
  // DrawImageContent; the form draws it with the identity matrix.
  virtual void CreateAppearance(TPDFXForm* form);
};

class TPDFImageSignatureAppearanceBuilder : public TPDFSignatureAppearanceBuilder {
 public:
  // The image XObject, its size in pixels, the matrix the content is drawn
  // under and the rectangle (under that matrix) the image fits into.
  TPDFImageSignatureAppearanceBuilder(TPDFBase* object, TSize imageSize, const TPDFTransformationMatrix& contentMatrix,
                                      const TPDFRectangle& contentRect, TImageFitMode fitMode);
  // "cm" of the content matrix when it is not the identity, then the image
  // in its fitted rectangle.
  void DrawImageContent(TPDFCommandConstructor& constructor) override;

 private:
  TPDFRef<TPDFBase> FObject;
  TSize FImageSize;
  TPDFTransformationMatrix FContentMatrix;
  TPDFRectangle FContentRect;
  TImageFitMode FFitMode;
};

// Where a new signature is shown: the page and the rectangle on it (page
// coordinates). Apply gives the widget its appearance; nothing here.
class TPDFSignatureCustomAppearance {
 public:
  TPDFSignatureCustomAppearance(int32_t pageIndex, const TPDFRectangle& bounds)
      : FBounds(bounds), FPageIndex(pageIndex) {}
  virtual ~TPDFSignatureCustomAppearance() = default;
  const TPDFRectangle& Bounds() const { return FBounds; }
  int32_t PageIndex() const { return FPageIndex; }
  virtual void Apply(TPDFCustomAnnotation* widget) const { (void)widget; }

 private:
  TPDFRectangle FBounds;
  int32_t FPageIndex;
};

// The signer's picture: the widget's normal form gets the box (0, 0, width,
// height) of its rectangle and draws the picture fitted into it, turned by
// the rotation (0, 90, 180, 270 or -90) so that it stands upright on a page
// turned by as much.
class TPDFImageSignatureAppearance : public TPDFSignatureCustomAppearance {
 public:
  TPDFImageSignatureAppearance(int32_t pageIndex, const TPDFRectangle& bounds, TPDFAppearanceImage image,
                               TImageFitMode fitMode, int32_t rotationAngle);
  void Apply(TPDFCustomAnnotation* widget) const override;
  // The content matrix of a rotation for a box of width w and height h.
  static TPDFTransformationMatrix RotationMatrix(int32_t rotationAngle, float w, float h);

 private:
  TPDFAppearanceImage FImage;
  TImageFitMode FFitMode;
  int32_t FRotationAngle;
};

}  // namespace pdf

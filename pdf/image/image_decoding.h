#pragma once
// Assembles a document image's row chain: the bottom source (sample bytes or
// the JPEG decoder), then, when the image is not enlarged, the resampler to
// the target size, /Decode and the colour conversion; when it is enlarged in
// both directions, /Decode and the conversion at the image's width and then
// the resampler. Indexed images: /Decode, the lookup, the resampler, then the
// base space's conversion. Grey stays one component; every other space
// comes out RGB. The row producers sit on top (soft mask, stencil mask,
// colour key, plain rows).

#include "pdf/document/pdf_xobject.h"
#include "pdf/image/image_scanline.h"

namespace pdf {

class TPDFDocumentImageDecoder : public IPDFDocumentImageDecoder {
 public:
  TPDFScanlineTransformationResult GetScanlineTransformation(TPDFDocumentImage& image,
                                                             const TPDFImageParameters& parameters) override;
  TPDFImageData GetImageData(TPDFDocumentImage& image, const TPDFImageParameters& parameters, bool isBGR) override;
};

// Installs the default resampler factory and the document image decoder.
void PDFRegisterImagePipeline();

}  // namespace pdf

/*
 * Builds lazy row chains for document images and packs them into image data at a requested target
 * size. GetImageData fixes the target, builds the mask chain and then the colour chain for it, and
 * picks the row producer that joins them or emits plain rows. The colour chain comes from one of
 * three routes: the JPEG 2000 decoder, the image's colour space object, or the device families
 * recognised by name. A null transformation means that no chain could be built, and it ends in
 * empty image data. The registration function at the end must run before the document layer can
 * reach this decoder.
 */
#include "pdf/image/image_decoding.h"

#include <algorithm>

#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/image/dct_decoder.h"
#include "pdf/image/image_producers.h"
#include "pdf/image/image_resampling.h"
#include "pdf/image/jpx_scanline_source.h"
#include "pdf/image/image_work_thread.h"

namespace pdf {

namespace {

// The colour families the by-name route can handle without a colour space object.
enum class TFamily { fGray, fRGB, fCMYK, fIndexed, fUnsupported };

// CalGray and CalRGB are treated as their device counterparts. An ICC profile is not read here:
// its component count picks the family, so 3 gives RGB, while a count such as 2 gives
// fUnsupported.
TFamily FamilyOf(const std::string& name, int32_t components) {
  if (name == "DeviceGray" || name == "G" || name == "CalGray") return TFamily::fGray;
  if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB") return TFamily::fRGB;
  if (name == "DeviceCMYK" || name == "CMYK") return TFamily::fCMYK;
  if (name == "Indexed" || name == "I") return TFamily::fIndexed;
  if (name == "ICCBased") {
    if (components == 1) return TFamily::fGray;
    if (components == 3) return TFamily::fRGB;
    if (components == 4) return TFamily::fCMYK;
  }
  return TFamily::fUnsupported;
}

int32_t ComponentsOf(TFamily family) {
  switch (family) {
    case TFamily::fGray:
    case TFamily::fIndexed:
      return 1;
    case TFamily::fRGB:
      return 3;
    case TFamily::fCMYK:
      return 4;
    default:
      return 0;
  }
}

// With equal sizes the source is returned as it is, so an unscaled image pays for no resampling
// stage and the interpolate flag has no effect.
TPDFScanlineSourceRef Resample(TPDFScanlineSourceRef source, TSize from, TSize to, bool interpolate) {
  if (from == to) return source;
  return TPDFImageScanlineSourceFactory::CreateInterpolator(std::move(source), to.Width, to.Height, from.Width,
                                                            from.Height, interpolate);
}

// A colour chain's colour components (without alpha) widened to RGB.
TPDFScanlineSourceRef WidenGray(TPDFScanlineSourceRef source, int32_t width) {
  // The component count includes alpha, so grey with alpha reports 2 and still counts as one
  // colour here. Sources with more colours pass through unchanged.
  const int32_t colors = source->GetComponentCount() - (source->HasAlpha() ? 1 : 0);
  if (colors == 1) return std::make_shared<TPDFGrayToRGBImageScanlineSource>(std::move(source), width);
  return source;
}

// Falls back to the image's own size when the parameters are null or either requested dimension is
// zero or negative.
TSize TargetOf(TPDFDocumentImage& image, const TPDFImageParameters& parameters) {
  TSize size{image.Width(), image.Height()};
  if (!parameters.IsNull() && parameters.FSize.Width > 0 && parameters.FSize.Height > 0) size = parameters.FSize;
  // The product is taken in 64 bits: 65536 by 65536 is 2^32, which would not fit in 32 bits and
  // could slip under the limit. A target above the limit throws instead of returning a null
  // result.
  if (int64_t(size.Width) * size.Height > TPDFLimits::Default().MaxImageTargetPixels) throw EInvalidGraphic();
  return size;
}

// The image as a reduced JPEG decode delivers it: its size is the decoded
// one, and resampling starts from there.
class TScaledImage : public IPDFDocumentImage {
 public:
  // Keeps a reference to the image, which therefore has to outlive this view.
  TScaledImage(TPDFDocumentImage& image, TSize size) : FImage(image), FSize(size) {}
  TPDFImageData GetImageData(const TPDFImageParameters& p, bool bgr) override { return FImage.GetImageData(p, bgr); }
  TPDFImageParameters GetActualParameters(const TPDFImageParameters& p) override { return p; }
  int32_t GetBitsPerComponent() override { return FImage.GetBitsPerComponent(); }
  TDoubleRanges GetColorKeyMask() override { return FImage.GetColorKeyMask(); }
  int32_t GetComponentCount() override { return FImage.GetComponentCount(); }
  TDoubleRanges GetDecodeRanges() override { return FImage.GetDecodeRanges(); }
  TPDFScanlineSourceRef CreateInterpolatedScanlineSource(TPDFScanlineSourceRef source,
                                                         const TPDFImageParameters& p) override {
    // Starts from the decoded size, not the dictionary's. The rows arriving here are already
    // reduced, and the resampler has to be told their real width and height.
    return Resample(std::move(source), FSize, p.FSize, p.FShouldInterpolate);
  }
  int32_t GetHeight() override { return FSize.Height; }
  int32_t GetWidth() override { return FSize.Width; }
  bool HasSMaskInData() override { return FImage.HasSMaskInData(); }
  bool HasMask() override { return FImage.HasMask(); }

 private:
  TPDFDocumentImage& FImage;
  TSize FSize;
};

// The JPEG rows of a DCT image: read in place from the file's buffer where
// the image's bytes lie there as they are, else from the filtered data.
TPDFScanlineSourceRef DCTSource(TPDFDocumentImage& image, int32_t componentCount, int32_t scale) {
  // The owner travels with the bytes it holds, so the row source can keep the buffer alive while
  // it reads from it. Without an owner the filtered data is passed instead.
  TPDFDocumentImage::TSharedData shared = image.SharedFilteredData();
  if (shared.Owner)
    return TPDFDCTDecoder::CreateScanlineSource(std::move(shared.Owner), shared.Bytes, image, componentCount, scale);
  return TPDFDCTDecoder::CreateScanlineSource(image.FilteredData(), image, componentCount, scale);
}

// The chain through the image's colour space object.
TPDFScanlineTransformationResult ThroughColorSpace(TPDFDocumentImage& image, TPDFCustomColorSpace& space,
                                                   const TPDFImageParameters& parameters) {
  // Component counts outside 1 to 32 give a null result before any data is decoded.
  const int32_t n = space.GetComponentCount();
  if (n <= 0 || n > 32) return TPDFScanlineTransformationResult::Null();
  const TSize imageSize{image.Width(), image.Height()};
  const TSize target = TargetOf(image, parameters);
  // The caller's parameters may be null or lack a size. The copy is marked as present and carries
  // the resolved target, so the colour space sees a definite size.
  TPDFImageParameters sized = parameters;
  sized.FIsNull = false;
  sized.FSize = target;
  if (image.Filter() == "DCTDecode") {
    // Indexed samples are palette positions. A reduced decode would average neighbouring
    // positions, and the mean of entries 2 and 10 is entry 6, an unrelated colour, so these images
    // are decoded at full size.
    const bool indexed = space.GetComponentCount() == 1 && image.ColorSpaceName() == "Indexed";
    const int32_t scale = indexed ? 1
                                  : TPDFDCTDecoder::ChooseScale(imageSize.Width, imageSize.Height, target.Width,
                                                                target.Height);
    TPDFScanlineSourceRef source = DCTSource(image, n, scale);
    // The decoder's actual output size decides whether the view is needed. If a 1000 by 800 image
    // comes out as 500 by 400, the colour space must see 500 by 400, or the resampler would expect
    // rows twice as wide as those delivered.
    const TSize decoded = PDFDCTSourceSize(source);
    if (decoded != imageSize) {
      TScaledImage scaled(image, decoded);
      return space.Transform(&scaled, std::move(source), sized);
    }
    return space.Transform(&image, std::move(source), sized);
  }
  TPDFScanlineSourceRef source = TPDFCommonImageScanlineSource::CreateImageScanlineSource(image.FilteredData(), image, n);
  return space.Transform(&image, std::move(source), sized);
}

// A JPEG 2000 image as its row source delivers it: 8-bit samples (the source
// scales them from the code stream's precision) at the code stream's size;
// the dictionary's /Decode does not apply.
class TJPXImageView : public IPDFDocumentImage {
 public:
  TJPXImageView(TPDFDocumentImage& image, TSize size) : FImage(image), FSize(size) {}
  TPDFImageData GetImageData(const TPDFImageParameters& p, bool bgr) override { return FImage.GetImageData(p, bgr); }
  TPDFImageParameters GetActualParameters(const TPDFImageParameters& p) override { return p; }
  int32_t GetBitsPerComponent() override { return 8; }
  TDoubleRanges GetColorKeyMask() override { return {}; }
  int32_t GetComponentCount() override { return FImage.GetComponentCount(); }
  // The defaults are built for 8 bits to match GetBitsPerComponent above, whatever depth the
  // dictionary states. Without a colour space each component gets 0 to 1, with at least one range
  // even if the component count is zero.
  TDoubleRanges GetDecodeRanges() override {
    if (TPDFCustomColorSpace* space = FImage.GetColorSpace()) return space->CreateDefaultDecodeArray(8);
    return TDoubleRanges(size_t(std::max(FImage.Components(), 1)), TDoubleRange{0, 1});
  }
  TPDFScanlineSourceRef CreateInterpolatedScanlineSource(TPDFScanlineSourceRef source,
                                                         const TPDFImageParameters& p) override {
    return Resample(std::move(source), FSize, p.FSize, p.FShouldInterpolate);
  }
  int32_t GetHeight() override { return FSize.Height; }
  int32_t GetWidth() override { return FSize.Width; }
  bool HasSMaskInData() override { return FImage.HasSMaskInData(); }
  bool HasMask() override { return false; }

 private:
  TPDFDocumentImage& FImage;
  TSize FSize;
};

// The colour rows of a /JPXDecode image and, with /SMaskInData 1 or 2 and
// an opacity channel in the data, its opacity rows at the target size.
struct TJPXRows {
  TPDFScanlineTransformationResult FColour = TPDFScanlineTransformationResult::Null();
  TPDFScanlineSourceRef FOpacity;
};

// Decodes the data once and derives both colour and opacity from that result. A null colour comes
// back for an unusable component count or an empty decoded size. FOpacity stays empty unless
// withOpacity is set and the data qualifies.
TJPXRows JPXRows(TPDFDocumentImage& image, const TPDFImageParameters& parameters, bool withOpacity) {
  TJPXRows rows;
  // A stencil mask has no colour space of its own, so it takes the path without one further down
  // and is treated as grey.
  TPDFCustomColorSpace* space = image.ImageMask() ? nullptr : image.GetColorSpace();
  const int32_t spaceComponents = space ? space->GetComponentCount() : 0;
  if (space && (spaceComponents <= 0 || spaceComponents > 32)) return rows;
  const TSize target = TargetOf(image, parameters);
  const bool interpolate = !parameters.IsNull() && parameters.FShouldInterpolate;
  const std::vector<uint8_t> data = image.FilteredData();
  std::shared_ptr<TPDFJPXImageScanlineSource> decoded =
      PDFCreateJPXScanlineSource(data, image.Width(), image.Height(), spaceComponents, 0);
  std::shared_ptr<const TJPXImage> jpx = decoded->Image();
  // Resampling starts from the size the decoder reports, which need not match the dictionary's
  // width and height.
  const TSize size{decoded->Width(), decoded->Height()};
  if (size.Width <= 0 || size.Height <= 0) return rows;
  const int32_t smask = image.SMaskInData();
  const int32_t colours = space ? spaceComponents : PDFJPXColorInfo(*jpx).FComponents;
  // A channel beyond the expected colours counts as opacity even when the data does not flag it:
  // four channels under a three-component space are not opaque, three are.
  const bool opaque = !jpx->HasOpacity() && int32_t(jpx->Channels().size()) <= colours;
  if (withOpacity && (smask == 1 || smask == 2) && !opaque) {
    // Only the opacity channel, from the same decoded structure.
    TPDFScanlineSourceRef opacity = std::make_shared<TPDFJPXImageScanlineSource>(jpx, true, 1);
    // Opacity is brought to the same target as the colour rows, because the producer combines the
    // two row by row.
    rows.FOpacity = Resample(std::move(opacity), size, target, interpolate);
  }
  if (space) {
    TPDFImageParameters sized = parameters;
    sized.FIsNull = false;
    sized.FSize = target;
    TJPXImageView view(image, size);
    rows.FColour = space->Transform(&view, decoded, sized);
    return rows;
  }
  // The JP2's own colour space.
  const TPDFJPXColorInfo info = PDFJPXColorInfo(*jpx);
  const TFamily family = image.ImageMask() ? TFamily::fGray : FamilyOf(info.FColorSpace, info.FComponents);
  // Both directions must grow. Going from 100 by 100 to 300 by 50 is not enlarged, so that image
  // is resampled before conversion.
  const bool enlarged = target.Width > size.Width && target.Height > size.Height;
  TPDFScanlineSourceRef s = decoded;
  if (family == TFamily::fCMYK) {
    // Conversion runs on the side with fewer pixels. From 100 by 100 to 400 by 400 it handles
    // 10,000 pixels before the resampler instead of 160,000 after it. The width passed to the
    // converter must match the rows at its place in the chain.
    if (enlarged) {
      s = std::make_shared<TPDFCMYKToRGBImageScanlineSource>(std::move(s), size.Width);
      s = Resample(std::move(s), size, target, interpolate);
    } else {
      s = Resample(std::move(s), size, target, interpolate);
      s = std::make_shared<TPDFCMYKToRGBImageScanlineSource>(std::move(s), target.Width);
    }
  } else {
    s = Resample(std::move(s), size, target, interpolate);
  }
  rows.FColour = TPDFScanlineTransformationResult::Create(
      std::move(s), family == TFamily::fGray ? TPDFPixelFormat::pfGray8bit : TPDFPixelFormat::pfArgb24bpp);
  return rows;
}

}  // namespace

// Tries the routes in a fixed order: JPEG 2000 first, then the colour space object, then the
// family by name. Masks come through here too, as images in their own right. A stencil mask skips
// its colour space and is handled as grey.
TPDFScanlineTransformationResult TPDFDocumentImageDecoder::GetScanlineTransformation(
    TPDFDocumentImage& image, const TPDFImageParameters& parameters) {
  PDFNoteImageWork();
  if (!image.IsValid() || !image.Stream()) return TPDFScanlineTransformationResult::Null();
  if (image.Filter() == "JPXDecode") return JPXRows(image, parameters, false).FColour;
  if (!image.ImageMask())
    if (TPDFCustomColorSpace* space = image.GetColorSpace()) return ThroughColorSpace(image, *space, parameters);
  const TFamily family =
      image.ImageMask() ? TFamily::fGray : FamilyOf(image.ColorSpaceName(), image.Components());
  if (family == TFamily::fUnsupported || image.Filter() == "JPXDecode")
    return TPDFScanlineTransformationResult::Null();
  TFamily base = TFamily::fUnsupported;
  if (family == TFamily::fIndexed) {
    base = FamilyOf(image.BaseColorSpaceName(), image.BaseComponents());
    // The base must be a directly convertible family, so an indexed base is refused. Samples over
    // 8 bits are refused as well, which also keeps the shift that computes the top index small.
    if (base == TFamily::fUnsupported || base == TFamily::fIndexed || image.BitsPerComponent() > 8)
      return TPDFScanlineTransformationResult::Null();
  }
  const TSize imageSize{image.Width(), image.Height()};
  const TSize target = TargetOf(image, parameters);
  const bool interpolate = !parameters.IsNull() && parameters.FShouldInterpolate;
  const int32_t n = ComponentsOf(family);
  const int32_t bits = image.BitsPerComponent();

  TPDFScanlineSourceRef source;
  TSize sourceSize = imageSize;
  if (image.Filter() == "DCTDecode") {
    const int32_t scale = family == TFamily::fIndexed
                              ? 1
                              : TPDFDCTDecoder::ChooseScale(imageSize.Width, imageSize.Height, target.Width,
                                                            target.Height);
    source = DCTSource(image, n, scale);
    // From here on the chain uses the decoded size for everything placed before the resampler,
    // since a reduced JPEG delivers narrower rows than the dictionary states.
    sourceSize = PDFDCTSourceSize(source);
  } else {
    source = TPDFCommonImageScanlineSource::CreateImageScanlineSource(image.FilteredData(), image, n);
  }

  // /Decode only where it differs from the default of the space.
  TDoubleRanges decode = image.GetDecodeRanges();
  // The default range of an indexed image ends at its highest index: 4 bits give 15, so a decode
  // of 0 to 15 adds no stage. For the other families the default is 0 to 1.
  const double top = family == TFamily::fIndexed ? double((1 << bits) - 1) : 1.0;
  bool custom = false;
  for (const TDoubleRange& r : decode)
    if (r.Min != 0 || r.Max != top) custom = true;
  if (family == TFamily::fIndexed)
    // Index units to the scaled sample bytes the lookup reads.
    for (TDoubleRange& r : decode) r = {r.Min / top, r.Max / top};
  // The width is that of the rows at the point of insertion: the source width before the
  // resampler, the target width after it.
  auto applyDecode = [&](TPDFScanlineSourceRef s, int32_t width) -> TPDFScanlineSourceRef {
    if (!custom) return s;
    return std::make_shared<TPDFDecodeImageScanlineSource>(decode, std::move(s), width);
  };
  // Just CMYK needs a stage. Grey and RGB rows are already in their output form and pass through.
  auto convert = [&](TFamily space, TPDFScanlineSourceRef s, int32_t width) -> TPDFScanlineSourceRef {
    if (space == TFamily::fCMYK) return std::make_shared<TPDFCMYKToRGBImageScanlineSource>(std::move(s), width);
    return s;
  };

  if (family == TFamily::fIndexed) {
    // Decode has to precede the lookup because it changes which entry is chosen. The resampler has
    // to follow the lookup, since blending is meaningful between colours but not between palette
    // positions.
    TPDFScanlineSourceRef s = applyDecode(source, sourceSize.Width);
    s = TPDFImageScanlineSourceFactory::CreateIndexedScanlineSource(s, sourceSize.Width, sourceSize.Height, bits,
                                                                    image.LookupTable(), image.BaseComponents());
    s = Resample(s, sourceSize, target, interpolate);
    // After the lookup the rows hold base components, so the base family, not the indexed one,
    // decides the conversion and the pixel format.
    s = convert(base, s, target.Width);
    return TPDFScanlineTransformationResult::Create(
        s, base == TFamily::fGray ? TPDFPixelFormat::pfGray8bit : TPDFPixelFormat::pfArgb24bpp);
  }
  // Compared with the image's stated size, not the decoded one, so a reduced JPEG decode does not
  // by itself make the target count as enlarged.
  const bool enlarged = target.Width > imageSize.Width && target.Height > imageSize.Height;
  TPDFScanlineSourceRef s;
  // When not enlarged, the resampler goes first and the later stages work on target-width rows.
  // Otherwise they run at the source width and the resampler comes last, which keeps the per-pixel
  // work on the smaller side.
  if (!enlarged) {
    s = Resample(source, sourceSize, target, interpolate);
    s = applyDecode(s, target.Width);
    s = convert(family, s, target.Width);
  } else {
    s = applyDecode(source, sourceSize.Width);
    s = convert(family, s, sourceSize.Width);
    s = Resample(s, sourceSize, target, interpolate);
  }
  return TPDFScanlineTransformationResult::Create(
      s, family == TFamily::fGray ? TPDFPixelFormat::pfGray8bit : TPDFPixelFormat::pfArgb24bpp);
}

// Resolves the target once and hands the same size to the mask and the colour chain, so their rows
// line up whatever sizes the two images have. A target over the pixel limit throws; an image
// without a usable colour chain gives empty data.
TPDFImageData TPDFDocumentImageDecoder::GetImageData(TPDFDocumentImage& image, const TPDFImageParameters& parameters,
                                                     bool isBGR) {
  PDFNoteImageWork();
  const TSize size = TargetOf(image, parameters);
  const int32_t w = size.Width;
  TPDFImageParameters sized = parameters.IsNull() ? TPDFImageParameters::Create(size, false, false) : parameters;
  sized.FSize = size;

  TPDFScanlineSourceRef maskSource;
  std::vector<double> matte;
  // A soft mask takes precedence over a stencil. If its chain turns out null, the stencil is not
  // tried in its place. The matte is taken along only when the mask is usable.
  if (TPDFDocumentImage* softMask = image.SoftMask()) {
    TPDFScanlineTransformationResult mask = GetScanlineTransformation(*softMask, sized);
    if (!mask.IsNull()) {
      maskSource = mask.FScanlineSource;
      matte = softMask->Matte();
    }
  } else if (TPDFDocumentImage* stencil = image.ApplicableMask()) {
    TPDFScanlineTransformationResult mask = GetScanlineTransformation(*stencil, sized);
    // A stencil sample of 1 marks a masked-out pixel, while an alpha of 255 means opaque, so the
    // rows are inverted to serve as alpha.
    if (!mask.IsNull()) maskSource = std::make_shared<TPDFInvertedImageScanlineSource>(mask.FScanlineSource);
  }

  TPDFScanlineTransformationResult colour = TPDFScanlineTransformationResult::Null();
  // JPEG 2000 bypasses GetScanlineTransformation here because that call drops the opacity rows.
  // They are requested just when no mask was found above, so an explicit mask wins over the data's
  // own channel.
  if (image.Filter() == "JPXDecode" && image.IsValid() && image.Stream()) {
    // With /SMaskInData the data's opacity channel is the soft mask.
    TJPXRows rows = JPXRows(image, sized, !maskSource);
    colour = rows.FColour;
    if (rows.FOpacity) {
      maskSource = rows.FOpacity;
      matte.clear();
    }
  } else {
    colour = GetScanlineTransformation(image, sized);
  }
  if (colour.IsNull()) return {};
  TPDFScanlineSourceRef source = colour.FScanlineSource;

  // The masked output is 32-bit with alpha, so grey rows are widened to RGB first and the stride
  // is four bytes per pixel.
  if (maskSource) {
    source = WidenGray(source, w);
    TPDFCustomColorSpace* space = image.ImageMask() ? nullptr : image.GetColorSpace();
    if (!matte.empty() && space) {
      // The matte in RGB through the image's colour space, as its rows are
      // converted (Separation, DeviceN, Lab, Indexed ... alike).
      std::vector<double> rgb = matte;
      try {
        rgb = space->Transform(matte);
      } catch (const EPDFException&) {
        // A matte that cannot be converted is dropped. The image is then still produced with its
        // mask, without the matte step.
        rgb.clear();
      }
      if (rgb.empty()) {
        matte.clear();
      } else {
        const TPDFARGBColor color = TPDFARGBColor::Create(TPDFColor::Create(std::span<const double>(rgb)));
        // Clamping alone would let a NaN through, because its comparisons are all false, so NaN is
        // mapped to 0 first.
        auto clip = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
        matte = {clip(color.FRed), clip(color.FGreen), clip(color.FBlue)};
      }
    } else if (!matte.empty()) {
      // Without a colour space object: the device families by hand.
      const TFamily family = FamilyOf(image.ColorSpaceName(), image.Components());
      // A grey matte is repeated to match the widened rows: 0.5 becomes 0.5, 0.5, 0.5. A
      // three-value matte is used as it stands.
      if (matte.size() == 1) {
        matte = {matte[0], matte[0], matte[0]};
      } else if (matte.size() == 4 && family == TFamily::fCMYK) {
        uint8_t rgb[3];
        // Adding 0.5 rounds to the nearest byte: 0.5 gives 127.5, then 128. The matte goes through
        // the same CMYK conversion as the rows, so both end up in the same RGB.
        auto byte = [](double v) { return uint8_t(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
        TPDFCMYKToRGBImageScanlineSource::ConvertCMYKToRGB(byte(matte[0]), byte(matte[1]), byte(matte[2]),
                                                           byte(matte[3]), rgb);
        matte = {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0};
      }
    }
    // The matte is used just when it has one value per colour component. On any other count the
    // image falls back to plain transparency.
    const int32_t colors = source->GetComponentCount() - (source->HasAlpha() ? 1 : 0);
    TPDFScanlineSourceRef producer;
    if (!matte.empty() && colors == int32_t(matte.size()))
      producer = std::make_shared<TPDFTransparentMatteImageDataSource>(source, matte, w, maskSource);
    else
      producer = std::make_shared<TPDFTransparentImageDataSource>(source, w, maskSource);
    return TPDFImageData::Create(producer, size, w * 4, TPDFPixelFormat::pfArgb32bpp);
  }
  // Reached without a mask, when the colour rows themselves carry alpha. Like the masked case,
  // this path does not consult isBGR.
  if (source->HasAlpha()) {
    source = WidenGray(source, w);
    return TPDFImageData::Create(std::make_shared<TPDFColorKeyMaskedImageDataSource>(source, w), size, w * 4,
                                 TPDFPixelFormat::pfArgb32bpp);
  }
  const bool gray = colour.FPixelFormat == TPDFPixelFormat::pfGray8bit;
  const int32_t components = gray ? 1 : 3;
  // Rows are padded to a multiple of four bytes. Five grey pixels take 8 bytes, and five RGB
  // pixels need 15 and take 16.
  const int32_t stride = (w * components + 3) / 4 * 4;
  std::vector<TPDFARGBColor> palette;
  if (gray) {
    // Grey rows are stored as palette positions, so the palette is the identity ramp: entry 0 is
    // black, entry 255 is white, and every entry is opaque.
    palette.resize(256);
    for (int32_t i = 0; i < 256; ++i) {
      palette[size_t(i)].FAlpha = 1;
      palette[size_t(i)].FRed = palette[size_t(i)].FGreen = palette[size_t(i)].FBlue = i / 255.0;
    }
  }
  TPDFScanlineSourceRef producer;
  if (isBGR)
    producer = std::make_shared<TPDFBGRImageDataSource>(source, components, stride, w);
  else
    producer = std::make_shared<TPDFRGBImageDataSource>(source, components, stride, w);
  return TPDFImageData::Create(producer, size, stride, colour.FPixelFormat, std::move(palette));
}

// Wires the decode stage, the resampler factory and the image decoder into the document layer.
void PDFRegisterImagePipeline() {
  PDFSetDecodeScanlineSourceCreator([](TPDFScanlineSourceRef source, const TDoubleRanges& ranges, int32_t width) {
    return TPDFScanlineSourceRef(std::make_shared<TPDFDecodeImageScanlineSource>(ranges, std::move(source), width));
  });
  // A factory that is already installed is kept, so one set before this call survives it. The
  // creator above and the decoder below are replaced on each call.
  if (!PDFImageScanlineSourceFactory())
    PDFSetImageScanlineSourceFactory(std::make_shared<TPDFDefaultScanlineSourceFactory>());
  PDFSetDocumentImageDecoder(std::make_shared<TPDFDocumentImageDecoder>());
}

}  // namespace pdf

// The image-row conversions of the concrete colour spaces: each space puts
// the decorator of the image pipeline that converts its samples to RGB rows.

#include <algorithm>
#include <cmath>

#include "pdf/image/image_scanline.h"
#include "pdf/render/pdf_cie_colorspaces.h"
#include "pdf/render/pdf_colorspaces.h"

namespace pdf {

namespace {

// Per pixel through the space's conversion; a one-component space through a
// table of its 256 sample values.
TPDFScanlineTransformationResult ConvertingSource(const TPDFCustomColorSpace& space, TPDFScanlineSourceRef data,
                                                  int32_t width) {
  if (!data) return TPDFScanlineTransformationResult::Null();
  // At least 1, so that a space reporting no components still takes the table path.
  const int32_t n = std::max(space.GetComponentCount(), 1);
  TPDFPixelColorTransform transform;
  if (n == 1) {
    // Three doubles per sample value, computed once, so a pixel costs a lookup instead of a full
    // conversion. The lambda below holds the shared pointer and so keeps the table alive.
    auto table = std::make_shared<std::vector<double>>(256 * 3, 0.0);
    for (int32_t v = 0; v < 256; ++v) {
      const std::vector<double> rgb = space.Transform(std::vector<double>{v / 255.0});
      for (size_t i = 0; i < 3 && i < rgb.size(); ++i) (*table)[size_t(v) * 3 + i] = rgb[i];
      // A single result is gray and goes to all three channels: for sample 128 the entries 384,
      // 385 and 386 become equal.
      if (rgb.size() == 1) (*table)[size_t(v) * 3 + 1] = (*table)[size_t(v) * 3 + 2] = rgb[0];
    }
    transform = [table](const std::vector<double>& values, double rgb[3]) {
      // Undoes the v / 255 used to fill the table: 0.5 gives lround(127.5) = 128. The clamp keeps
      // values outside 0..1 within the 256 entries.
      const size_t v = size_t(std::clamp(std::lround(values[0] * 255.0), 0L, 255L));
      for (size_t i = 0; i < 3; ++i) rgb[i] = (*table)[v * 3 + i];
    };
  } else {
    // The lambda holds a plain pointer, so the space has to live as long as the scanline source
    // that uses it.
    const TPDFCustomColorSpace* self = &space;
    transform = [self](const std::vector<double>& values, double rgb[3]) {
      const std::vector<double> out = self->Transform(values);
      // Repeats the last value when fewer than three come back, so one value becomes gray; an
      // empty result becomes black.
      for (size_t i = 0; i < 3; ++i) rgb[i] = out.empty() ? 0 : out[std::min(i, out.size() - 1)];
    };
  }
  return TPDFScanlineTransformationResult::Create(
      std::make_shared<TPDFCIEBasedImageScanlineSource>(std::move(data), n, width, std::move(transform)));
}

TSize TargetSize(IPDFDocumentImage* image, const TPDFImageParameters& parameters) {
  // Both sides must be positive for the requested size to count: 200 by 0 falls back to the
  // image's own size.
  if (parameters.FSize.Width > 0 && parameters.FSize.Height > 0) return parameters.FSize;
  return {image->GetWidth(), image->GetHeight()};
}

}  // namespace

TPDFScanlineTransformationResult TPDFCustomDeviceColorSpace::Transform(TPDFScanlineSourceRef data,
                                                                       int32_t width) const {
  if (!data) return TPDFScanlineTransformationResult::Null();
  switch (GetComponentCount()) {
    case 1:
      // Gray samples are not widened to RGB; the result only carries the gray pixel format along
      // with them.
      return TPDFScanlineTransformationResult::Create(std::move(data), TPDFPixelFormat::pfGray8bit);
    case 3:
      return TPDFScanlineTransformationResult::Create(std::move(data));
    case 4:
      return TPDFScanlineTransformationResult::Create(
          std::make_shared<TPDFCMYKToRGBImageScanlineSource>(std::move(data), width));
    default:
      return TPDFScanlineTransformationResult::Null();
  }
}

TPDFScanlineTransformationResult TPDFICCBasedColorSpace::Transform(TPDFScanlineSourceRef data, int32_t width) const {
  // The profile itself is not applied to rows: they take the conversion of the alternate that
  // ReadArray settled on.
  if (TPDFCustomColorSpace* alternate = AlternateColorSpace()) return alternate->Transform(std::move(data), width);
  return TPDFScanlineTransformationResult::Null();
}

TPDFScanlineTransformationResult TPDFSpecialColorSpace::Transform(TPDFScanlineSourceRef data, int32_t width) const {
  // A space with one colorant goes through the table, so its tint function runs 256 times however
  // large the image is; with more colorants it runs for each pixel.
  return ConvertingSource(*this, std::move(data), width);
}

TPDFScanlineTransformationResult TPDFCIEBasedColorSpace::Transform(TPDFScanlineSourceRef data, int32_t width) const {
  // Serves CalGray by table and CalRGB pixel by pixel. Lab has its own version, because its
  // samples must first be mapped to L*, a* and b*.
  return ConvertingSource(*this, std::move(data), width);
}

TPDFScanlineTransformationResult TPDFIndexedColorSpace::Transform(IPDFDocumentImage* image,
                                                                  TPDFScanlineSourceRef data,
                                                                  const TPDFImageParameters& parameters) const {
  TPDFCustomColorSpace* base = BaseColorSpace();
  if (!image || !data || !base || FLookupTable.empty()) return TPDFScanlineTransformationResult::Null();
  const int32_t width = image->GetWidth(), height = image->GetHeight();
  const int32_t bits = image->GetBitsPerComponent();
  // FMaxIndex stops at 255, so samples wider than 8 bits are refused.
  if (bits < 1 || bits > 8) return TPDFScanlineTransformationResult::Null();
  // /Decode in index units, mapped onto the scaled sample bytes the lookup reads.
  const TDoubleRanges ranges = image->GetDecodeRanges();
  const TDoubleRanges defaults = CreateDefaultDecodeArray(bits);
  TPDFScanlineSourceRef source = std::move(data);
  // The decode stage is added only for ranges that differ from the default. With 4 bits top is 15,
  // and [15 0] becomes [1 0], which reverses the order of the indices.
  if (!ranges.empty() && ranges.size() == defaults.size() && ranges != defaults) {
    const double top = double((1 << bits) - 1);
    TDoubleRanges scaled;
    for (const TDoubleRange& r : ranges) scaled.push_back({r.Min / top, r.Max / top});
    source = PDFCreateDecodeScanlineSource(std::move(source), scaled, width);
  }
  // The lookup must come before the interpolation: blending indices 2 and 4 would give entry 3,
  // which may be an unrelated colour, while blending looked-up components gives a mix of the two.
  source = TPDFImageScanlineSourceFactory::CreateIndexedScanlineSource(std::move(source), width, height, bits,
                                                                       FLookupTable, base->GetComponentCount());
  source = image->CreateInterpolatedScanlineSource(std::move(source), parameters);
  if (!source) return TPDFScanlineTransformationResult::Null();
  // The rows now hold components of the base space and have the target width, no longer the
  // image's.
  return base->Transform(std::move(source), TargetSize(image, parameters).Width);
}

TPDFScanlineTransformationResult TPDFLabColorSpace::Transform(TPDFScanlineSourceRef data, int32_t width) const {
  if (!data) return TPDFScanlineTransformationResult::Null();
  const TPDFLabColorSpace* self = this;
  // The decode ranges go along because Transform expects real L*, a* and b* values, not samples
  // scaled to 0..1.
  return TPDFScanlineTransformationResult::Create(std::make_shared<TPDFLabColorSpaceImageScanlineSource>(
      std::move(data), width, CreateDefaultDecodeArray(8), [self](const std::vector<double>& values, double rgb[3]) {
        const std::vector<double> out = self->Transform(values);
        for (size_t i = 0; i < 3; ++i) rgb[i] = out.empty() ? 0 : out[std::min(i, out.size() - 1)];
      }));
}

TPDFScanlineTransformationResult TPDFLabColorSpace::Transform(IPDFDocumentImage* image, TPDFScanlineSourceRef data,
                                                              const TPDFImageParameters& parameters) const {
  if (!image || !data) return TPDFScanlineTransformationResult::Null();
  TDoubleRanges decode = image->GetDecodeRanges();
  // One range for each of L*, a* and b* is needed; a list of another length, an empty one
  // included, gives way to the default.
  if (decode.size() != 3) decode = CreateDefaultDecodeArray(8);
  const TPDFLabColorSpace* self = this;
  // Takes the width as an argument because it runs either before or after the interpolation, where
  // the rows differ in width.
  auto convert = [&](TPDFScanlineSourceRef s, int32_t width) -> TPDFScanlineSourceRef {
    return std::make_shared<TPDFLabColorSpaceImageScanlineSource>(
        std::move(s), width, decode, [self](const std::vector<double>& values, double rgb[3]) {
          const std::vector<double> out = self->Transform(values);
          for (size_t i = 0; i < 3; ++i) rgb[i] = out.empty() ? 0 : out[std::min(i, out.size() - 1)];
        });
  };
  const int32_t width = image->GetWidth(), height = image->GetHeight();
  const TSize target = TargetSize(image, parameters);
  TPDFScanlineSourceRef result;
  // When both sides grow, converting first means fewer conversions: 100 by 100 enlarged to 400 by
  // 400 converts 10,000 pixels instead of 160,000. Otherwise, also when just one side grows, the
  // interpolation comes first and the conversion works at the target width.
  if (width < target.Width && height < target.Height)
    result = image->CreateInterpolatedScanlineSource(convert(std::move(data), width), parameters);
  else
    result = convert(image->CreateInterpolatedScanlineSource(std::move(data), parameters), target.Width);
  if (!result) return TPDFScanlineTransformationResult::Null();
  return TPDFScanlineTransformationResult::Create(std::move(result));
}

}  // namespace pdf

#include "pdf/document/pdf_colorspace_base.h"

#include "pdf/document/pdf_reader_dictionary.h"

#include <algorithm>
#include <mutex>

namespace pdf {

namespace {

std::mutex& DecodeCreatorLock() {
  static std::mutex lock;
  return lock;
}

TPDFDecodeScanlineSourceCreator& DecodeCreator() {
  static TPDFDecodeScanlineSourceCreator creator;
  return creator;
}

}  // namespace

void PDFSetDecodeScanlineSourceCreator(TPDFDecodeScanlineSourceCreator creator) {
  std::lock_guard<std::mutex> guard(DecodeCreatorLock());
  DecodeCreator() = std::move(creator);
}

TPDFScanlineSourceRef PDFCreateDecodeScanlineSource(TPDFScanlineSourceRef source, const TDoubleRanges& ranges,
                                                    int32_t width) {
  TPDFDecodeScanlineSourceCreator creator;
  {
    std::lock_guard<std::mutex> guard(DecodeCreatorLock());
    creator = DecodeCreator();
  }
  if (!creator) return source;
  TPDFScanlineSourceRef decoded = creator(source, ranges, width);
  return decoded ? decoded : source;
}

TPDFCustomColorSpace::~TPDFCustomColorSpace() = default;

void TPDFCustomColorSpace::SetAlternateColorSpace(TPDFCustomColorSpace* value) {
  if (value == FAlternateColorSpace.Get()) return;
  FAlternateColorSpace = TPDFRef<TPDFCustomColorSpace>(value);
}

void TPDFCustomColorSpace::SetComponentCount(int32_t value) {
  if (value == FComponentCount) return;
  FComponentCount = value;
  CheckComponentCount();
}

int32_t TPDFCustomColorSpace::GetComponentCount() const { return FComponentCount; }

TPDFScanlineSourceRef TPDFCustomColorSpace::CreateDecodeScanlineSource(TPDFScanlineSourceRef source,
                                                                       IPDFDocumentImage* image,
                                                                       int32_t imageWidth) const {
  if (!image) return source;
  const TDoubleRanges imageRanges = image->GetDecodeRanges();
  if (imageRanges.empty()) return source;
  const TDoubleRanges defaults = CreateDefaultDecodeArray(image->GetBitsPerComponent());
  if (defaults.size() != imageRanges.size() || defaults == imageRanges) return source;
  return PDFCreateDecodeScanlineSource(std::move(source), imageRanges, imageWidth);
}

bool TPDFCustomColorSpace::IsValidArraySize(int32_t count) const {
  (void)count;
  return true;
}

void TPDFCustomColorSpace::CheckComponentCount() {
  // 1, 3 and 4 are the usual counts; a space with another count (DeviceN)
  // keeps it.
}

void TPDFCustomColorSpace::ReadArray(TPDFArray* array) { (void)array; }

void TPDFCustomColorSpace::WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const {
  (void)helper;
  if (!array) return;
  const QString name = FIsInlineWriting ? GetShortTypeName() : GetTypeName();
  array->AddName(name.toStdString());
}

QString TPDFCustomColorSpace::GetShortTypeName() const { return GetTypeName(); }

TPDFColor TPDFCustomColorSpace::AlternateTransform(const TPDFColor& color) const { return Transform(color); }

TDoubleRanges TPDFCustomColorSpace::CreateDefaultDecodeArray(int32_t bitsPerComponent) const {
  (void)bitsPerComponent;
  const int32_t count = std::clamp(GetComponentCount(), 0, 32);
  return TDoubleRanges(size_t(count), TDoubleRange{0.0, 1.0});
}

std::vector<double> TPDFCustomColorSpace::Transform(const std::vector<double>& components) const {
  return components;
}

TPDFScanlineTransformationResult TPDFCustomColorSpace::Transform(IPDFDocumentImage* image,
                                                                 TPDFScanlineSourceRef data,
                                                                 const TPDFImageParameters& parameters) const {
  if (!image || !data) return TPDFScanlineTransformationResult::Null();
  const int32_t width = image->GetWidth();
  const int32_t height = image->GetHeight();
  if (width < parameters.FSize.Width && height < parameters.FSize.Height) {
    // Converted at the image's own size, then scaled up.
    TPDFScanlineSourceRef decoded = CreateDecodeScanlineSource(std::move(data), image, width);
    TPDFScanlineTransformationResult converted = Transform(std::move(decoded), width);
    if (converted.IsNull()) return converted;
    TPDFScanlineSourceRef scaled = image->CreateInterpolatedScanlineSource(converted.FScanlineSource, parameters);
    if (!scaled) return TPDFScanlineTransformationResult::Null();
    return TPDFScanlineTransformationResult::Create(std::move(scaled), converted.FPixelFormat);
  }
  // Scaled down (or kept) first, then converted at the requested width.
  TPDFScanlineSourceRef scaled = image->CreateInterpolatedScanlineSource(std::move(data), parameters);
  if (!scaled) return TPDFScanlineTransformationResult::Null();
  const int32_t targetWidth = parameters.FSize.Width > 0 ? parameters.FSize.Width : width;
  TPDFScanlineSourceRef decoded = CreateDecodeScanlineSource(std::move(scaled), image, targetWidth);
  return Transform(std::move(decoded), targetWidth);
}

TPDFScanlineTransformationResult TPDFCustomColorSpace::Transform(TPDFScanlineSourceRef data, int32_t width) const {
  (void)data;
  (void)width;
  return TPDFScanlineTransformationResult::Null();
}

TPDFColor TPDFCustomColorSpace::Transform(const TPDFColor& color) const {
  TPDFColor result;
  result.FComponents = Transform(color.FComponents);
  result.FPattern = color.FPattern;
  return result;
}

TPDFRef<TPDFBase> TPDFCustomColorSpace::Write(TPDFWriterHelper* helper) const {
  TPDFRef<TPDFArray> array(new TPDFArray());
  WriteArray(helper, array.Get());
  return TPDFRef<TPDFBase>(array.Get());
}

void TPDFCustomColorSpace::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  (void)helper;
  (void)dictionary;
  RaiseWriteNotSupported();
}

std::string TPDFCustomColorSpace::GetFamilyName(const TPDFBase* value) {
  if (!value) return {};
  if (value->GetObjectType() == otName) return static_cast<const TPDFName*>(value)->Value();
  if (value->GetObjectType() == otArray) {
    const auto* array = static_cast<const TPDFArray*>(value);
    if (array->Count() > 0 && array->GetElement(0) && array->GetElement(0)->GetObjectType() == otName)
      return static_cast<const TPDFName*>(array->GetElement(0))->Value();
  }
  return {};
}

void TPDFCustomColorSpace::Initialize() {
  TPDFObject::Initialize();
  FAlternateColorSpace = nullptr;
}

void TPDFCustomColorSpace::Finalize() {
  FAlternateColorSpace = nullptr;
  TPDFObject::Finalize();
}

void TPDFCustomColorSpace::InitProperties() {
  TPDFObject::InitProperties();
  FComponentCount = GetComponentCount();
}

void TPDFCustomColorSpace::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFObject::DoRead(dictionary);
  if (!dictionary || FName.empty()) return;
  TPDFArray* array = nullptr;
  if (dictionary->TryGetArray(FName, array) && array && IsValidArraySize(array->Count())) ReadArray(array);
}

}  // namespace pdf

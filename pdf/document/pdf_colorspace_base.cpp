/*
 * Turns raw PDF values into colour-space objects and carries the behaviour concrete spaces
 * inherit. A value enters PDFCreateColorSpace, which follows a reference, picks a registered class
 * by name and lets the new object read its array, with a per-thread depth counter to bound
 * nesting. Image rows go through the image form of Transform, which chains decoding, scaling and
 * the row conversion a descendant supplies. TPDFColorSpaces looks in its resource entries first
 * and caches directly named spaces under its own lock. The decode creator and the deferred
 * resolvers are process-wide hooks, to be installed before content that needs them is read.
 */
#include "pdf/document/pdf_colorspace_base.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_reader_dictionary.h"
#include "pdf/document/pdf_pattern_base.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_shading_base.h"

#include <algorithm>
#include <mutex>

namespace pdf {

namespace {

// A function-local static is built on first use, so a hook can be installed even from another
// file's static initializer.
std::mutex& DecodeCreatorLock() {
  static std::mutex lock;
  return lock;
}

// Returns the shared slot itself, so callers hold DecodeCreatorLock for as long as they use the
// reference.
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
  // The creator is copied under the lock and called after it is released. A slow creator then
  // blocks nobody, and one that calls back into these functions does not deadlock on the
  // non-recursive mutex.
  TPDFDecodeScanlineSourceCreator creator;
  {
    std::lock_guard<std::mutex> guard(DecodeCreatorLock());
    creator = DecodeCreator();
  }
  if (!creator) return source;
  TPDFScanlineSourceRef decoded = creator(source, ranges, width);
  // The creator got its own copy of the reference, so the plain source is still here to fall back
  // on when it answers null.
  return decoded ? decoded : source;
}

TPDFCustomColorSpace::~TPDFCustomColorSpace() = default;

void TPDFCustomColorSpace::SetAlternateColorSpace(TPDFCustomColorSpace* value) {
  if (value == FAlternateColorSpace.Get()) return;
  FAlternateColorSpace = TPDFRef<TPDFCustomColorSpace>(value);
}

void TPDFCustomColorSpace::SetComponentCount(int32_t value) {
  if (value == FComponentCount) return;
  // Stored before the check runs, because CheckComponentCount takes no argument and an override
  // has to read the new count from the object.
  FComponentCount = value;
  CheckComponentCount();
}

int32_t TPDFCustomColorSpace::GetComponentCount() const { return FComponentCount; }

TPDFColor TPDFCustomColorSpace::GetInitialColor() const {
  TPDFColor color;
  // The clamp comes before the cast: a count of -1 turned into size_t would ask for an enormous
  // vector. A count of 4 gives four zeros, and a count above 64 gives 64.
  color.FComponents.assign(size_t(std::clamp(GetComponentCount(), 0, 64)), 0.0);
  return color;
}

TPDFScanlineSourceRef TPDFCustomColorSpace::CreateDecodeScanlineSource(TPDFScanlineSourceRef source,
                                                                       IPDFDocumentImage* image,
                                                                       int32_t imageWidth) const {
  if (!image) return source;
  const TDoubleRanges imageRanges = image->GetDecodeRanges();
  if (imageRanges.empty()) return source;
  const TDoubleRanges defaults = CreateDefaultDecodeArray(image->GetBitsPerComponent());
  // Ranges equal to the defaults would map each sample to itself, so the extra source is left out.
  // For one component with the default 0 to 1, an image range of 1 to 0 differs and gets a
  // decoding source, while 0 to 1 does not. An array of the wrong length cannot be matched to the
  // components and is ignored.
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
  // The flag is set by BeginInlineWriting and stays until EndInlineWriting, so the two calls must
  // enclose the writing of an inline image, or later arrays get the short name too.
  const QString name = FIsInlineWriting ? GetShortTypeName() : GetTypeName();
  array->AddName(name.toStdString());
}

QString TPDFCustomColorSpace::GetShortTypeName() const { return GetTypeName(); }

TPDFColor TPDFCustomColorSpace::AlternateTransform(const TPDFColor& color) const { return Transform(color); }

TDoubleRanges TPDFCustomColorSpace::CreateDefaultDecodeArray(int32_t bitsPerComponent) const {
  (void)bitsPerComponent;
  // Bounded on both sides before the cast to size_t; a count of 3 gives three ranges of 0 to 1,
  // and a negative count gives an empty array.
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
  // Both sides must be smaller than requested for this branch. An image of 100 by 50 drawn at 400
  // by 200 is converted as 5,000 samples instead of 80,000. One of 100 by 300 drawn at 200 by 200
  // fails the height test and is scaled first.
  if (width < parameters.FSize.Width && height < parameters.FSize.Height) {
    // Converted at the image's own size, then scaled up.
    TPDFScanlineSourceRef decoded = CreateDecodeScanlineSource(std::move(data), image, width);
    // Decoding sits in front of the conversion, since the Decode ranges speak of the space's own
    // components and not of RGB. The width passed is the image's, because nothing has been scaled
    // yet.
    TPDFScanlineTransformationResult converted = Transform(std::move(decoded), width);
    if (converted.IsNull()) return converted;
    TPDFScanlineSourceRef scaled = image->CreateInterpolatedScanlineSource(converted.FScanlineSource, parameters);
    if (!scaled) return TPDFScanlineTransformationResult::Null();
    // The pixel format comes from the conversion, as scaling changes the number of samples and not
    // their layout.
    return TPDFScanlineTransformationResult::Create(std::move(scaled), converted.FPixelFormat);
  }
  // Scaled down (or kept) first, then converted at the requested width.
  TPDFScanlineSourceRef scaled = image->CreateInterpolatedScanlineSource(std::move(data), parameters);
  if (!scaled) return TPDFScanlineTransformationResult::Null();
  // A requested width of 0 or less falls back to the image's width, so the decoder and the
  // converter get a usable row length.
  const int32_t targetWidth = parameters.FSize.Width > 0 ? parameters.FSize.Width : width;
  TPDFScanlineSourceRef decoded = CreateDecodeScanlineSource(std::move(scaled), image, targetWidth);
  return Transform(std::move(decoded), targetWidth);
}

TPDFScanlineTransformationResult TPDFCustomColorSpace::Transform(TPDFScanlineSourceRef data, int32_t width) const {
  (void)data;
  (void)width;
  // A descendant that does not override this form yields no image rows: both branches of the image
  // form pass the null result on to the caller.
  return TPDFScanlineTransformationResult::Null();
}

TPDFColor TPDFCustomColorSpace::Transform(const TPDFColor& color) const {
  TPDFColor result;
  // Picks the vector overload, which is virtual, so a descendant that overrides that form alone
  // changes this one and the base AlternateTransform with it.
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
    // The first element is taken as stored and references are not followed, so an array whose name
    // sits behind a reference gives an empty string here, whereas PDFCreateColorSpace resolves it.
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
  // Drops this space's reference to its alternate while the object is still intact, before the
  // base class finalizes.
  FAlternateColorSpace = nullptr;
  TPDFObject::Finalize();
}

void TPDFCustomColorSpace::InitProperties() {
  TPDFObject::InitProperties();
  // The call is virtual: a descendant with a fixed count has it copied into the field here, so
  // ComponentCount() and GetComponentCount() agree from the start.
  FComponentCount = GetComponentCount();
}

void TPDFCustomColorSpace::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFObject::DoRead(dictionary);
  // SetName must come before reading; without a key there is no entry to look up and the space
  // keeps its initial state.
  if (!dictionary || FName.empty()) return;
  TPDFArray* array = nullptr;
  if (dictionary->TryGetArray(FName, array) && array && IsValidArraySize(array->Count())) ReadArray(array);
}

// --- Creation ------------------------------------------------------------------------------

namespace {

// One counter per thread, so spaces being read in parallel do not use up each other's depth.
thread_local int32_t colorSpaceDepth = 0;

// Raises the depth for the lifetime of a scope. The destructor lowers it on early returns and on
// exceptions from ReadArray too; a missed decrement would shrink the allowed depth for the rest of
// the thread's life. Copying is forbidden because a copy would decrement twice.
class TDepthScope {
 public:
  TDepthScope() { ++colorSpaceDepth; }
  ~TDepthScope() { --colorSpaceDepth; }
  TDepthScope(const TDepthScope&) = delete;
  TDepthScope& operator=(const TDepthScope&) = delete;
};

TPDFRef<TPDFCustomColorSpace> MakeSpace(TPDFDocumentRepository* repository, TPDFObjectClass objectClass) {
  // The class is checked before anything is made, so a registration of some other kind gives
  // nullptr and not a stray object.
  if (!objectClass || !objectClass->InheritsFrom(TPDFCustomColorSpace::StaticClass())) return nullptr;
  TPDFRef<TPDFObject> made = repository ? repository->CreateObject(objectClass) : objectClass->Create(nullptr);
  return TPDFRef<TPDFCustomColorSpace>(PDFSafeCast<TPDFCustomColorSpace>(made.Get()));
}

}  // namespace

TPDFBase* PDFResolveObject(TPDFDocumentRepository* repository, TPDFBase* value) {
  if (!value || value->GetObjectType() != otIndirectReference) return value;
  // A reference means nothing without a repository to look its number up in, hence nullptr; direct
  // values pass through even then.
  return repository ? repository->FindObject(value->Number()) : nullptr;
}

bool TPDFColorSpaces::TryGetColorSpace(const std::string& name, TPDFCustomColorSpace*& colorSpace) {
  colorSpace = nullptr;
  if (name.empty() || !Contains(name)) return false;
  colorSpace = PDFSafeCast<TPDFCustomColorSpace>(GetObject(name));
  return colorSpace != nullptr;
}

TPDFCustomColorSpace* TPDFColorSpaces::GetColorSpace(const std::string& name) {
  TPDFCustomColorSpace* colorSpace = nullptr;
  // List entries win over direct names, so an entry called "DeviceRGB" hides the registered device
  // space.
  if (TryGetColorSpace(name, colorSpace)) return colorSpace;
  {
    std::lock_guard<std::mutex> guard(FLock);
    auto it = FNamedSpaces.find(name);
    if (it != FNamedSpaces.end()) return it->second.Get();
  }
  // Made outside the lock, so creation never runs while FLock is held. Two threads may both get
  // here for one name and each make a space.
  TPDFRef<TPDFCustomColorSpace> made = PDFCreateColorSpace(GetRepository(), name);
  std::lock_guard<std::mutex> guard(FLock);
  // emplace keeps an existing element, so when two threads race, the later one drops its own space
  // and both return the same pointer. The map owns the space, and the raw pointer stays valid as
  // long as the list. A null result is stored as well, so an unknown name is tried once.
  auto [it, inserted] = FNamedSpaces.emplace(name, made);
  return it->second.Get();
}

namespace {

// The value of the entry in the list dictionary the deferred object holds.
TPDFBase* EntryValue(TPDFReaderDictionary* dictionary, const TPDFDeferredObjectInfo& info) {
  return dictionary ? dictionary->GetValue(info.Name.toStdString()) : nullptr;
}

}  // namespace

void PDFRegisterColorSpaceResourceClasses() {
  PDFRegisterDeferredResolver(QStringLiteral("ColorSpace"), [](TPDFDocumentRepository& repository,
                                                               const TPDFDeferredObjectInfo& info,
                                                               TPDFReaderDictionary* dictionary, TPDFObject*) {
    // An entry that raises EPDFException while being read becomes an empty reference, so
    // TryGetColorSpace reports it as absent instead of failing the whole content. The shading and
    // pattern resolvers below let their exceptions through.
    try {
      // No resources are passed, so an entry that holds just a name goes straight to the
      // registered classes and cannot look itself up in its own list.
      return TPDFRef<TPDFObject>(PDFCreateColorSpace(&repository, EntryValue(dictionary, info), nullptr).Get());
    } catch (const EPDFException&) {
      return TPDFRef<TPDFObject>();
    }
  });
  PDFRegisterDeferredResolver(QStringLiteral("Shading"), [](TPDFDocumentRepository& repository,
                                                            const TPDFDeferredObjectInfo& info,
                                                            TPDFReaderDictionary* dictionary, TPDFObject* parent) {
    return TPDFRef<TPDFObject>(PDFCreateShading(&repository, EntryValue(dictionary, info), parent).Get());
  });
  PDFRegisterDeferredResolver(QStringLiteral("Pattern"), [](TPDFDocumentRepository& repository,
                                                            const TPDFDeferredObjectInfo& info,
                                                            TPDFReaderDictionary* dictionary, TPDFObject* parent) {
    return TPDFRef<TPDFObject>(PDFCreatePattern(&repository, EntryValue(dictionary, info), parent).Get());
  });
}

void PDFUnregisterColorSpaceResourceClasses() {
  PDFUnregisterDeferredResolver(QStringLiteral("Pattern"));
  PDFUnregisterDeferredResolver(QStringLiteral("Shading"));
  PDFUnregisterDeferredResolver(QStringLiteral("ColorSpace"));
}

TPDFRef<TPDFCustomColorSpace> PDFCreateColorSpace(TPDFDocumentRepository* repository, const std::string& name) {
  TPDFObjectClass objectClass = nullptr;
  if (!PDFTryGetObjectClass(TPDFObjectFamily::ofColorSpace, name, objectClass)) return nullptr;
  return MakeSpace(repository, objectClass);
}

TPDFRef<TPDFCustomColorSpace> PDFCreateColorSpace(TPDFDocumentRepository* repository, TPDFBase* raw,
                                                  const TPDFResources* resources) {
  const TPDFLimits& limits = repository ? repository->Limits() : TPDFLimits::Default();
  // Tested before the scope is entered. With a limit of 4, four nested calls run at depths 0 to 3
  // and the fifth returns nullptr, which ends a space that contains itself.
  if (!raw || colorSpaceDepth >= limits.MaxColorSpaceDepth) return nullptr;
  TDepthScope scope;
  TPDFRef<TPDFBase> keep;
  if (raw->GetObjectType() == otIndirectReference) {
    raw = PDFResolveObject(repository, raw);
    if (!raw) return nullptr;
    // Holds the resolved object until the function returns, since raw, name and array below all
    // point into it. A direct value must be kept alive by the caller.
    keep = TPDFRef<TPDFBase>(raw);
  }
  const TPDFBaseType type = raw->GetObjectType();
  if (type == otName || type == otString) {
    const std::string& name = static_cast<TPDFString*>(raw)->Value();
    if (resources) {
      TPDFCustomColorSpace* named = nullptr;
      // The document's own definition of a name goes before the registered class, and the caller
      // shares that object instead of getting a new one.
      if (resources->TryGetColorSpace(name, named) && named) return TPDFRef<TPDFCustomColorSpace>(named);
    }
    return PDFCreateColorSpace(repository, name);
  }
  if (type != otArray) return nullptr;
  auto* array = static_cast<TPDFArray*>(raw);
  if (array->Count() == 0) return nullptr;
  TPDFBase* first = PDFResolveObject(repository, array->GetElement(0));
  if (!first || first->GetObjectType() != otName) return nullptr;
  std::string name = static_cast<TPDFName*>(first)->Value();
  // Five elements mean an attributes element at index 4, and its Subtype then decides the class: a
  // DeviceN array whose attributes say NChannel looks up "NChannel". With no usable Subtype the
  // name stays "DeviceN". Shorter arrays keep their first element as the name.
  if (array->Count() == 5) {
    name = "DeviceN";
    TPDFBase* attributes = PDFResolveObject(repository, array->GetElement(4));
    if (attributes && attributes->GetObjectType() == otStream)
      attributes = static_cast<TPDFStream*>(attributes)->Dictionary();
    if (attributes && attributes->GetObjectType() == otDictionary) {
      std::string subtype;
      if (static_cast<TPDFDictionary*>(attributes)->TryGetString("Subtype", subtype) && !subtype.empty())
        name = subtype;
    }
  }
  TPDFRef<TPDFCustomColorSpace> space = PDFCreateColorSpace(repository, name);
  if (!space) return nullptr;
  // The whole array is handed over, family name included, so operands start at index 1.
  // IsValidArraySize is not asked on this path, so a ReadArray override has to check the length
  // itself; what it raises reaches the caller.
  space->PerformSilently([&] { space->ReadArray(array); });
  return space;
}

}  // namespace pdf

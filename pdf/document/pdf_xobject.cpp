/*
 * Reads form and image streams, soft masks and transparency groups from their dictionaries into
 * model objects, and writes forms and groups back. Small helpers resolve references, check numbers
 * and classify colour spaces for the DoRead methods. An image validates its size and sample layout
 * first, then reads its masks recursively, passing along the set of object numbers already visited
 * and the depth. Sample data and the colour space object are produced on demand from the stream
 * and value kept by the read. A form's content comes from its source stream until replaced, and
 * its locks guard that replacement against drawing.
 */
#include "pdf/document/pdf_xobject.h"

#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_stream_filters.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"

#include "pdf/document/pdf_writer_helper.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Null and non-numeric objects fail, and so do NaN and infinity, so callers can compare and clamp
// the result directly. On failure `value` is left as it was.
bool NumberOf(TPDFBase* object, double& value) {
  auto* n = dynamic_cast<TPDFNumericObject*>(object);
  if (!n || !std::isfinite(n->NumberValue())) return false;
  value = n->NumberValue();
  return true;
}

// The numbers of an array value (references resolved); false when an
// element is not a number.
bool NumberArray(TPDFReaderDictionary* dictionary, const char* key, std::vector<double>& values) {
  // Cleared before the key is looked up, so a missing key leaves an empty list and not the numbers
  // of an earlier call.
  values.clear();
  TPDFArray* array = nullptr;
  if (!dictionary->TryGetArray(key, array) || !array) return false;
  for (int32_t i = 0; i < array->Count(); ++i) {
    TPDFBase* e = array->GetElement(i);
    if (e && e->ObjectType() == otIndirectReference && dictionary->Repository())
      e = dictionary->Repository()->FindObject(e->Number());
    double v = 0;
    if (!NumberOf(e, v)) return false;
    values.push_back(v);
  }
  return true;
}

// The family name and component count of a colour space value (0 when unknown).
void ColorSpaceOf(TPDFReaderDictionary* dictionary, TPDFBase* value, std::string& name, int32_t& components) {
  // Both results are reset first, so the early returns report an unknown space.
  name.clear();
  components = 0;
  if (!value) return;
  TPDFDocumentRepository* repository = dictionary->Repository();
  // Follows a reference through the repository and passes direct objects on unchanged. Without a
  // repository the reference itself comes back and fails the casts below.
  auto resolve = [&](TPDFBase* o) {
    return o && o->ObjectType() == otIndirectReference && repository ? repository->FindObject(o->Number()) : o;
  };
  value = resolve(value);
  TPDFArray* array = dynamic_cast<TPDFArray*>(value);
  // A space is a bare name or an array that starts with its family name: /DeviceRGB and [/CalRGB
  // ...] both end up with a name and 3 components.
  TPDFBase* family = array && array->Count() > 0 ? resolve(array->GetElement(0)) : value;
  auto* familyName = dynamic_cast<TPDFName*>(family);
  if (!familyName) return;
  name = familyName->Value();
  // "Indexed" counts as one component because a sample is a single index, whatever its base space
  // has. A family matched by no branch, such as "Pattern", keeps its name with 0 components.
  if (name == "DeviceGray" || name == "G" || name == "CalGray" || name == "Indexed" || name == "I" ||
      name == "Separation")
    components = 1;
  else if (name == "DeviceRGB" || name == "RGB" || name == "CalRGB" || name == "Lab")
    components = 3;
  else if (name == "DeviceCMYK" || name == "CMYK")
    components = 4;
  else if (name == "ICCBased" && array && array->Count() > 1) {
    // An ICC profile stream states its own component count in "N"; a count other than 1, 3 or 4 is
    // treated as unknown.
    TPDFBase* profile = resolve(array->GetElement(1));
    if (auto* stream = dynamic_cast<TPDFStream*>(profile); stream && stream->Dictionary())
      components = stream->Dictionary()->GetInteger("N", 0);
    if (components != 1 && components != 3 && components != 4) components = 0;
  } else if (name == "DeviceN" && array && array->Count() > 1) {
    // "DeviceN" has one component per colorant name; more than 32 names make the count unknown.
    if (auto* names = dynamic_cast<TPDFArray*>(resolve(array->GetElement(1)))) components = names->Count();
    if (components > 32) components = 0;
  }
}

// The base space and lookup table of an "Indexed" colour space array.
void IndexedOf(TPDFReaderDictionary* dictionary, TPDFBase* value, std::string& baseName, int32_t& baseComponents,
               int32_t& highValue, std::vector<uint8_t>& lookup) {
  baseName.clear();
  baseComponents = 0;
  // -1 tells the caller that no usable table was found; once the highest index has been read it
  // lies in 0..255.
  highValue = -1;
  lookup.clear();
  TPDFDocumentRepository* repository = dictionary->Repository();
  auto resolve = [&](TPDFBase* o) {
    return o && o->ObjectType() == otIndirectReference && repository ? repository->FindObject(o->Number()) : o;
  };
  auto* array = dynamic_cast<TPDFArray*>(resolve(value));
  // The array is [/Indexed base hival lookup], so fewer than four elements cannot describe a
  // table.
  if (!array || array->Count() < 4) return;
  ColorSpaceOf(dictionary, array->GetElement(1), baseName, baseComponents);
  // An indexed base, or one with an unknown component count, is refused: the size of a table entry
  // could not be worked out.
  if (baseName == "Indexed" || baseName == "I" || baseComponents <= 0) {
    baseName.clear();
    baseComponents = 0;
    return;
  }
  double hival = 0;
  if (!NumberOf(resolve(array->GetElement(2)), hival)) return;
  // 255.7 becomes 255 and -3 becomes 0. Clamping as a double comes before the cast, so a huge
  // number cannot overflow the integer.
  highValue = int32_t(std::clamp(std::floor(hival), 0.0, 255.0));
  TPDFBase* table = resolve(array->GetElement(3));
  // The table may be a string or a stream; any other value leaves it empty, to be filled with
  // zeros below.
  if (auto* text = dynamic_cast<TPDFString*>(table)) {
    lookup.assign(text->Value().begin(), text->Value().end());
  } else if (auto* stream = dynamic_cast<TPDFStream*>(table)) {
    lookup = stream->UncompressData(true, repository);
  }
  // Cuts or zero-fills the table to its exact size, so an index up to highValue stays inside it. A
  // highValue of 3 over an RGB base gives 4 * 3 = 12 bytes.
  lookup.resize(size_t(highValue + 1) * size_t(baseComponents), 0);
}

}  // namespace

// --- TPDFXObject ---

TPDFRef<TPDFBase> TPDFXObject::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  TPDFDocumentRepository* repository = GetRepository();
  TPDFStream* stream = nullptr;
  // The entries and data are copied from the source stream, so an object without one has nothing
  // to write here.
  if (!repository || !repository->TryGetStream(StreamNumber(), stream) || !stream || !stream->Dictionary()) {
    RaiseWriteNotSupported();
  }
  for (const auto& [key, value] : stream->Dictionary()->Entries()) {
    // "Length" describes the stored bytes; the writer sets it anew when the stream is written.
    if (key != "Length") out->Add(key, value.Get());
  }
  // The data keeps its filters: it is written as it was read.
  out->SetStreamData(stream->DecryptedData(), false, true);
  return TPDFRef<TPDFBase>(out);
}

TPDFXForm* TPDFXObject::AsXForm() { return dynamic_cast<TPDFXForm*>(this); }

// --- TPDFTransparencyGroup ---

void TPDFTransparencyGroup::DoRead(TPDFReaderDictionary* dictionary) {
  ColorSpaceOf(dictionary, dictionary->GetObject("CS"), FColorSpaceName, FComponents);
  // The stored value is kept beside the name and count, because Write needs the whole space: the
  // name "ICCBased" alone would lose its profile.
  FColorSpace.Reset(dictionary->GetValue("CS"));
  FIsolated = dictionary->GetBoolean("I", false);
  FKnockout = dictionary->GetBoolean("K", false);
}

void TPDFTransparencyGroup::Write(TPDFDictionary& out) const {
  out.AddName("Type", "Group");
  out.AddName("S", "Transparency");
  if (FColorSpace)
    out.Add("CS", FColorSpace.Get());
  else if (!FColorSpaceName.empty())
    out.AddName("CS", FColorSpaceName);
  // False is what DoRead assumes for a missing key, so the flags are written just when true.
  if (FIsolated) out.Add("I", true);
  if (FKnockout) out.Add("K", true);
}

// --- TPDFXForm ---

void TPDFXForm::DoRead(TPDFReaderDictionary* dictionary) {
  std::vector<double> box;
  FBBox = TRectF();
  // The corners may come in any order: [100 200 0 0] becomes left 0, bottom 0, right 100, top 200.
  // A box with fewer than four numbers leaves the empty rectangle, and further numbers are
  // ignored.
  if (NumberArray(dictionary, "BBox", box) && box.size() >= 4)
    FBBox = TRectF(float(std::min(box[0], box[2])), float(std::max(box[1], box[3])), float(std::max(box[0], box[2])),
                   float(std::min(box[1], box[3])));
  std::vector<double> m;
  FMatrix = TPDFTransformationMatrix::Create();
  // The array is checked before it is converted, so one of the wrong length or with a non-number
  // leaves the default matrix.
  if (NumberArray(dictionary, "Matrix", m) && m.size() == 6) FMatrix = dictionary->GetMatrix("Matrix");
  FResources = nullptr;
  // These resources come from the repository and may have another parent; EnsureOwnResources makes
  // a copy before the form changes them.
  if (TPDFDocumentRepository* repository = dictionary->Repository())
    if (TPDFBase* stored = dictionary->GetValue("Resources")) FResources = repository->GetResources(stored);
  FGroup = nullptr;
  TPDFReaderDictionary* group = nullptr;
  if (dictionary->TryGetDictionary("Group", group)) {
    FGroup = PDFCreateObject<TPDFTransparencyGroup>(this);
    FGroup->Read(group);
  }
}

// Maps the bounds of the transformed box onto `rect`. For a box 0..100 by 0..50 and the matrix [0
// 1 -1 0 0 0], the corners span x -50..0 and y 0..100; placing that in 0..50 by 0..100 gives scale
// 1 on both axes and offsets 50 and 0.
TPDFTransformationMatrix TPDFXForm::GetTransformationMatrix(const TRectF& rect) const {
  const auto& m = FMatrix.FMatrix ? *FMatrix.FMatrix : std::array<float, 6>{1, 0, 0, 1, 0, 0};
  // The box's corners after the matrix, and their bounds.
  const double xs[2] = {FBBox.Left, FBBox.Right}, ys[2] = {FBBox.Bottom, FBBox.Top};
  // The bounds start inside out, so the first corner sets all four.
  double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
  for (double x : xs)
    for (double y : ys) {
      // All four corners are needed: under a rotation or skew, two opposite corners do not give
      // the extremes.
      const double tx = m[0] * x + m[2] * y + m[4], ty = m[1] * x + m[3] * y + m[5];
      x1 = std::min(x1, tx);
      x2 = std::max(x2, tx);
      y1 = std::min(y1, ty);
      y2 = std::max(y2, ty);
    }
  // Each axis on its own: one of no extent keeps scale 1 and offset 0.
  auto fit = [](double low, double high, double from, double to, double& scale, double& offset) {
    const double extent = high - low;
    // Written as a negated comparison so that a NaN extent also takes this branch, and a flat box
    // does not divide by zero.
    if (!(extent > 1e-9) || !std::isfinite(extent) || !std::isfinite(from) || !std::isfinite(to)) {
      scale = 1, offset = 0;
      return;
    }
    scale = (to - from) / extent;
    offset = from - low * scale;
  };
  double sx, tx, sy, ty;
  fit(x1, x2, rect.Left, rect.Right, sx, tx);
  // Top and Bottom are sorted, so the vertical scale is not negative whichever of them is larger;
  // Left and Right are used as given.
  fit(y1, y2, std::min(rect.Top, rect.Bottom), std::max(rect.Top, rect.Bottom), sy, ty);
  // Only the placement: whoever draws the form applies its own matrix first.
  return TPDFTransformationMatrix::Create(float(sx), 0, 0, float(sy), float(tx), float(ty));
}

TPDFRef<TPDFBase> TPDFXForm::Write(TPDFWriterHelper& helper) {
  // Until FHasOwnContent is set, the stream is written from its source dictionary and not from the
  // fields of this object.
  if (!FHasOwnContent) return TPDFXObject::Write(helper);
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  out->AddName("Type", "XObject");
  out->AddName("Subtype", "Form");
  const double box[4] = {FBBox.Left, FBBox.Bottom, FBBox.Right, FBBox.Top};
  out->Add("BBox", std::span<const double>(box, 4), false);
  // An identity matrix is left out, as it is what a form without "Matrix" has.
  if (FMatrix.FMatrix && !FMatrix.IsIdentity()) {
    const auto& m = *FMatrix.FMatrix;
    const double values[6] = {m[0], m[1], m[2], m[3], m[4], m[5]};
    out->Add("Matrix", std::span<const double>(values, 6), false);
  }
  // The cast selects the overload for model objects, which registers the resources with the
  // context and refers to them by number.
  if (FResources) out->AddReference("Resources", static_cast<TPDFObject*>(FResources.Get()));
  if (FGroup) {
    TPDFRef<TPDFWriterDictionary> group = helper.CreateDictionary();
    FGroup->Write(*group);
    out->Add("Group", TPDFRef<TPDFBase>(group));
  }
  // This content is plain, so it may be deflated on writing, unlike the already filtered data the
  // base class copies.
  out->SetStreamData(FOwnContent);
  return TPDFRef<TPDFBase>(out);
}

// The form is created before its group because the group takes it as parent.
TPDFRef<TPDFXFormGroup> TPDFXFormGroup::Create(TPDFDocumentRepository* repository) {
  TPDFRef<TPDFXFormGroup> form = TPDFObject::CreateEx<TPDFXFormGroup>(repository);
  form->SetGroup(PDFCreateObject<TPDFTransparencyGroup>(form.Get()).Get());
  return form;
}

TPDFResources* TPDFXForm::EnsureResources() {
  if (!FResources) {
    FResources = PDFCreateObject<TPDFResources>(this);
    // Reading an empty dictionary takes the new resources through the same Read as resources from
    // a file.
    TPDFRef<TPDFReaderDictionary> dictionary(new TPDFReaderDictionary(GetRepository()));
    FResources->Read(dictionary.Get());
  }
  return FResources.Get();
}

// Gives the form resources that it may change without affecting other users. Resources with
// another parent are merged into a fresh object, which replaces them after Merge has finished; if
// it throws, the form keeps the old ones. The lock is recursive, so a thread that already holds it
// may call this.
TPDFResources* TPDFXForm::EnsureOwnResources() {
  std::lock_guard<std::recursive_mutex> drawing(FLock);
  if (FResources && FResources->Parent() != this) {
    TPDFRef<TPDFResources> own = PDFCreateObject<TPDFResources>(this);
    TPDFRef<TPDFReaderDictionary> dictionary(new TPDFReaderDictionary(GetRepository()));
    own->Read(dictionary.Get());
    own->Merge(FResources.Get());
    FResources = own;
  }
  return EnsureResources();
}

void TPDFXForm::SetContent(std::vector<uint8_t> content) { ReplaceCommands(std::move(content)); }

void TPDFXForm::ReplaceCommands(std::vector<uint8_t> content) {
  // Under the form's lock (no drawing of it holds the old commands) and the
  // commands' lock: the next use parses the new content.
  std::lock_guard<std::recursive_mutex> drawing(FLock);
  // FLock is taken before FCommandsLock; code that needs both must keep this order or two threads
  // can block each other.
  std::lock_guard<std::mutex> lock(FCommandsLock);
  FOwnContent = std::move(content);
  // A flag, not a test for empty bytes, marks replaced content, so a form set to empty content
  // stays empty and does not fall back to its source stream.
  FHasOwnContent = true;
  FCommands = nullptr;
}

// Replaced content is returned as it is; otherwise the decoded source stream is. A form without a
// repository or an object number has no source and gives no bytes.
std::vector<uint8_t> TPDFXForm::Content() const {
  if (FHasOwnContent) return FOwnContent;
  TPDFDocumentRepository* repository = GetRepository();
  if (!repository || Number() <= 0) return {};
  auto data = repository->GetDecodedStream(Number());
  return data ? *data : std::vector<uint8_t>();
}

// --- TPDFSoftMask ---

TPDFRef<TPDFSoftMask> TPDFSoftMask::Create(TPDFObject* parent, TPDFBase* value) {
  TPDFRef<TPDFSoftMask> mask = PDFCreateObject<TPDFSoftMask>(parent);
  // `value` has to be resolved already: a reference, like the name "None", fails the cast and
  // gives a mask that was never read.
  if (auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(value)) {
    mask->Read(dictionary);
    mask->FReadValue.Reset(value);
  }
  return mask;
}

void TPDFSoftMask::DoRead(TPDFReaderDictionary* dictionary) {
  std::string s;
  dictionary->TryGetString("S", s);
  // A missing or unknown "S" counts as no mask.
  FKind = s == "Luminosity" ? TPDFSoftMaskKind::smLuminosity
          : s == "Alpha"    ? TPDFSoftMaskKind::smAlpha
                            : TPDFSoftMaskKind::smNone;
  FGroupNumber = dictionary->GetObjectNumber("G");
  FBackdrop.clear();
  FGroupColorSpace = nullptr;
  std::vector<double> bc;
  // The backdrop is read for luminosity masks alone; an alpha mask does not use the group's
  // colour.
  if (FKind == TPDFSoftMaskKind::smLuminosity && NumberArray(dictionary, "BC", bc)) {
    int32_t components = 0;
    TPDFReaderDictionary* group = nullptr;
    if (dictionary->TryGetStreamDictionary("G", group)) {
      TPDFReaderDictionary* groupAttributes = nullptr;
      std::string name;
      if (group->TryGetDictionary("Group", groupAttributes)) {
        ColorSpaceOf(groupAttributes, groupAttributes->GetObject("CS"), name, components);
        FGroupColorSpace.Reset(groupAttributes->GetValue("CS"));
      }
    }
    // The backdrop must have one number per component of the group's space: [0 0 0] is kept for
    // DeviceRGB, while [0] is dropped.
    if (int32_t(bc.size()) == components) FBackdrop = bc;
  }
  std::string transfer;
  // The name "Identity" changes nothing, so it is treated like a missing "TR" and no function is
  // parsed.
  FHasTransfer = dictionary->Contains("TR") && !(dictionary->TryGetString("TR", transfer) && transfer == "Identity");
  FTransfer = nullptr;
  if (FHasTransfer) FTransfer = TPDFCustomFunction::Parse(dictionary->Repository(), dictionary->GetValue("TR"));
}

// --- TPDFDocumentImage ---

TPDFDocumentImage::~TPDFDocumentImage() {
  // The list is taken out under the lock and called after its release: a listener that calls
  // RemoveListener from ImageDestroyed would otherwise block on the mutex.
  std::vector<IPDFDocumentImageListener*> listeners;
  {
    std::lock_guard<std::mutex> lock(FListenerLock);
    listeners.swap(FListeners);
  }
  for (IPDFDocumentImageListener* l : listeners) l->ImageDestroyed(FGuid);
}

// Null and repeated listeners are ignored, so each is told once. The image keeps plain pointers,
// so a listener must be removed before it is destroyed.
void TPDFDocumentImage::AddListener(IPDFDocumentImageListener* listener) {
  std::lock_guard<std::mutex> lock(FListenerLock);
  if (listener && std::find(FListeners.begin(), FListeners.end(), listener) == FListeners.end())
    FListeners.push_back(listener);
}

void TPDFDocumentImage::RemoveListener(IPDFDocumentImageListener* listener) {
  std::lock_guard<std::mutex> lock(FListenerLock);
  FListeners.erase(std::remove(FListeners.begin(), FListeners.end(), listener), FListeners.end());
}

void TPDFDocumentImage::InitProperties() {
  FGuid = QUuid::createUuid();
  FBitsPerComponent = PDFInvalidValue;
}

// Leaves an object that exists but has no size or masks; the decoding entry points check FValid
// and return empty results for it.
void TPDFDocumentImage::Invalidate(const QString& problem) {
  FValid = false;
  FProblem = problem;
  FWidth = FHeight = 0;
  FDecode.clear();
  FColorKeyMask.clear();
  FSoftMask = FMask = nullptr;
}

int64_t TPDFDocumentImage::DecodedSize() const {
  if (!FValid) return 0;
  const int64_t components = FImageMask ? 1 : std::max(FComponents, 1);
  // Rows are padded to whole bytes: 10 pixels of one 1-bit component take 2 bytes, so 5 rows take
  // 10. The product is formed in 64 bits.
  const int64_t rowBits = int64_t(FWidth) * components * FBitsPerComponent;
  return (rowBits + 7) / 8 * FHeight;
}

void TPDFDocumentImage::DoRead(TPDFReaderDictionary* dictionary) {
  std::unordered_set<int32_t> reading;
  ReadChecked(dictionary, reading, 0);
}

TPDFRef<TPDFDocumentImage> TPDFDocumentImage::ReadImage(TPDFObject* parent, TPDFReaderDictionary* dictionary,
                                                        std::unordered_set<int32_t>& reading, int32_t depth) {
  TPDFRef<TPDFDocumentImage> image = PDFCreateObject<TPDFDocumentImage>(parent);
  image->PerformSilently([&] {
    // The number has to be set before ReadChecked, which puts it in `reading` to detect loops.
    if (dictionary->Number() > 0) image->SetNumber(dictionary->Number());
    image->ReadChecked(dictionary, reading, depth);
  });
  return image;
}

void TPDFDocumentImage::ReadChecked(TPDFReaderDictionary* dictionary, std::unordered_set<int32_t>& reading,
                                    int32_t depth) {
  const TPDFLimits& limits = TPDFLimits::Default();
  // Stops circular masks: if image 7 has mask 8 and that names 7 again, the inner lookup finds 7
  // in the set and gives no mask.
  if (Number() > 0) reading.insert(Number());
  FValid = true;
  FProblem.clear();
  double w = 0, h = 0;
  // The order of the tests matters: whole numbers and side limits are checked before the casts and
  // the product, which thus work on bounded values.
  if (!NumberOf(dictionary->GetObject("Width"), w) || !NumberOf(dictionary->GetObject("Height"), h) ||
      w != std::floor(w) || h != std::floor(h) || w < 1 || h < 1 || w > double(limits.MaxImageSide) ||
      h > double(limits.MaxImageSide) || int64_t(w) * int64_t(h) > limits.MaxImagePixels) {
    Invalidate(QStringLiteral("The image size is not valid."));
    return;
  }
  FWidth = int32_t(w);
  FHeight = int32_t(h);
  FImageMask = dictionary->GetBoolean("ImageMask", false);
  FInterpolate = dictionary->GetBoolean("Interpolate", false);
  FIntent.clear();
  dictionary->TryGetString("Intent", FIntent);
  FSMaskInData = dictionary->GetInteger("SMaskInData", 0);
  FFilter.clear();
  if (TPDFBase* filter = dictionary->GetObject("Filter")) {
    if (auto* name = dynamic_cast<TPDFName*>(filter)) FFilter = name->Value();
    if (auto* array = dynamic_cast<TPDFArray*>(filter); array && array->Count() > 0) {
      // Filter names may be indirect objects.
      dictionary->ResolveReferences(array);
      // The last filter of the list is the one that yields the samples, so it identifies the image
      // format.
      if (auto* last = dynamic_cast<TPDFName*>(array->GetElement(array->Count() - 1))) FFilter = last->Value();
    }
  }
  const bool selfDescribing = FFilter == "JPXDecode";
  double bpc = 0;
  if (FImageMask) {
    FBitsPerComponent = 1;
  } else if (selfDescribing) {
    // The code stream gives the precision; its rows reach the chain as 8-bit samples.
    FBitsPerComponent = 8;
  } else if (NumberOf(dictionary->GetObject("BitsPerComponent"), bpc)) {
    // A fractional or very large value becomes -1, which the check below rejects; the bound keeps
    // the cast within range.
    FBitsPerComponent = bpc == std::floor(bpc) && std::fabs(bpc) < 1e6 ? int32_t(bpc) : -1;
  } else {
    FBitsPerComponent = PDFInvalidValue;
  }
  const int32_t b = FBitsPerComponent;
  if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) {
    Invalidate(QStringLiteral("The image's bits per component are not valid."));
    return;
  }
  ColorSpaceOf(dictionary, dictionary->GetObject("ColorSpace"), FColorSpaceName, FComponents);
  // A stencil mask has one component whatever "ColorSpace" says.
  if (FImageMask) {
    FColorSpaceName = "DeviceGray";
    FComponents = 1;
  }
  if (!FImageMask && FColorSpaceName.empty() && !selfDescribing) {
    // A named colour space of the resources: its components are not known here.
    FComponents = 0;
  }
  // An unknown component count is taken as 1, so the size check and the default decode array still
  // have something to work with.
  const int32_t n = std::max(FComponents, 1);
  // The pixel limit does not bound the bytes: 32 components of 16 bits need 64 bytes a pixel. The
  // decoded size therefore has a check of its own.
  const int64_t rowBytes = (int64_t(FWidth) * n * b + 7) / 8;
  if (rowBytes * FHeight > limits.MaxDecodedImageSize) {
    Invalidate(QStringLiteral("The image size is not valid."));
    return;
  }
  // "Decode" (or "D"): the first 2n numbers; a short array gives the default.
  std::vector<double> decode;
  const bool hasDecode = NumberArray(dictionary, "Decode", decode) || NumberArray(dictionary, "D", decode);
  const bool indexed = FColorSpaceName == "Indexed" || FColorSpaceName == "I";
  FHasDecodeKey = hasDecode && int32_t(decode.size()) >= 2 * n;
  if (FHasDecodeKey) {
    decode.resize(size_t(2 * n));
    FDecode = decode;
  } else {
    FDecode.clear();
    for (int32_t i = 0; i < n; ++i) {
      FDecode.push_back(0);
      // Indexed samples keep their value as table index, so 4 bits give the range 0 to 15;
      // components of other spaces get 0 to 1.
      FDecode.push_back(indexed ? double((1 << b) - 1) : 1.0);
    }
  }
  FMatte.clear();
  NumberArray(dictionary, "Matte", FMatte);
  FColorKeyMask.clear();
  FSoftMask = FMask = nullptr;
  TPDFDocumentRepository* repository = dictionary->Repository();
  auto maskImage = [&](const char* key) -> TPDFRef<TPDFDocumentImage> {
    TPDFBase* stored = dictionary->GetValue(key);
    // A mask image is a stream and so must be a reference; an array under "Mask" is handled as a
    // colour key further down.
    if (!stored || stored->ObjectType() != otIndirectReference || !repository) return nullptr;
    const int32_t number = stored->Number();
    // An image being read ends the chain, as does the depth bound.
    if (reading.count(number) || depth + 1 > limits.MaxImageMaskDepth) return nullptr;
    TPDFStream* stream = nullptr;
    if (!repository->TryGetStream(number, stream) || !stream) return nullptr;
    auto* maskDictionary = dynamic_cast<TPDFReaderDictionary*>(stream->Dictionary());
    if (!maskDictionary) return nullptr;
    // Holds a counted reference so the dictionary lives for as long as ReadImage uses it.
    TPDFRef<TPDFReaderDictionary> keep(maskDictionary);
    // ReadImage takes the mask's number from its dictionary; without it the mask would be missing
    // from the loop check.
    maskDictionary->SetNumber(number);
    TPDFRef<TPDFDocumentImage> image = ReadImage(this, maskDictionary, reading, depth + 1);
    // An invalid mask is dropped, and the image itself stays valid.
    return image->IsValid() ? image : nullptr;
  };
  FStream = dictionary->StreamRef();
  {
    // Value, built space and flag change together under the lock, so GetColorSpace cannot return
    // the space of an earlier read.
    std::lock_guard<std::mutex> guard(FColorSpaceLock);
    FColorSpaceValue = FImageMask ? nullptr : dictionary->GetValue("ColorSpace");
    FColorSpace = nullptr;
    FColorSpaceMade = false;
  }
  FBaseColorSpaceName.clear();
  FBaseComponents = 0;
  FHighValue = -1;
  FLookupTable.clear();
  if (indexed) {
    IndexedOf(dictionary, dictionary->GetObject("ColorSpace"), FBaseColorSpaceName, FBaseComponents, FHighValue,
              FLookupTable);
    // Without a usable table the indexes cannot become colours, so the component count is set to
    // unknown.
    if (FHighValue < 0) FComponents = 0;
  }
  FSoftMask = maskImage("SMask");
  std::vector<double> key;
  if (!FImageMask && NumberArray(dictionary, "Mask", key)) {
    // Colour-key ranges; a short array (or an odd one) gives no colour key.
    if (int32_t(key.size()) >= 2 * n) {
      // Key values are limited to what a sample can hold: with 8 bits the top is 255, and a 300
      // becomes 255.
      const int32_t top = (1 << std::min(b, 16)) - 1;
      for (int32_t i = 0; i < 2 * n; ++i)
        FColorKeyMask.push_back(int32_t(std::clamp(key[size_t(i)], 0.0, double(top))));
    }
  } else if (!FImageMask) {
    FMask = maskImage("Mask");
  }
}

TPDFCustomColorSpace* TPDFDocumentImage::GetColorSpace() {
  std::lock_guard<std::mutex> guard(FColorSpaceLock);
  if (!FColorSpaceMade) {
    // Set before the attempt, so a space that fails to parse is not tried again on each call; the
    // result then stays null until the next read.
    FColorSpaceMade = true;
    if (FColorSpaceValue && !FImageMask) {
      try {
        FColorSpace = PDFCreateColorSpace(GetRepository(), FColorSpaceValue.Get());
      } catch (const EPDFException&) {
        FColorSpace = nullptr;
      }
    }
  }
  return FColorSpace.Get();
}

std::vector<uint8_t> TPDFDocumentImage::FilteredData() const {
  if (!FStream) return {};
  if (FFilter == "JPXDecode") {
    // Every filter before the last: the JPEG 2000 bytes themselves.
    try {
      TPDFStreamFilters filters =
          PDFCreateStreamFilters(FStream->Dictionary(), GetRepository(), TPDFLimits::Default());
      if (filters.Count() == 0 || !dynamic_cast<TPDFJPXDecodeFilter*>(filters.Items(filters.Count() - 1)))
        return {};
      std::vector<uint8_t> data = FStream->DecryptedData();
      // Stops one short of the last filter. With JPXDecode alone the loop does not run; with a
      // FlateDecode in front, just that one is undone.
      for (int32_t i = 0; i + 1 < filters.Count(); ++i) data = filters.Items(i)->Decode(std::move(data));
      return data;
    } catch (const EPDFAbortException&) {
      return {};
    } catch (const std::bad_alloc&) {
      return {};
    }
  }
  return FStream->UncompressData(true, GetRepository());
}

TPDFDocumentImage::TSharedData TPDFDocumentImage::SharedFilteredData() const {
  if (FFilter != "DCTDecode" || !FStream || !FStream->SharedSource() || FStream->EncryptionInfo()) return {};
  try {
    TPDFStreamFilters filters =
        PDFCreateStreamFilters(FStream->Dictionary(), GetRepository(), TPDFLimits::Default());
    // FFilter holds just the last filter, so [/FlateDecode /DCTDecode] passes the first test; the
    // count shows that the raw bytes are not yet JPEG data.
    if (filters.Count() != 1 || !dynamic_cast<TPDFDCTDecodeFilter*>(filters.Items(0))) return {};
  } catch (const EPDFAbortException&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
  return {FStream->SharedSource(), FStream->CountedRawData()};
}

TPDFScanlineTransformationResult TPDFDocumentImage::GetScanlineTransformation(const TPDFImageParameters& parameters) {
  std::shared_ptr<IPDFDocumentImageDecoder> decoder = PDFDocumentImageDecoder();
  // The decoder is looked up on each call and may be absent; the result is then null, as for an
  // invalid image.
  if (!decoder || !FValid) return TPDFScanlineTransformationResult::Null();
  return decoder->GetScanlineTransformation(*this, parameters);
}

TPDFImageData TPDFDocumentImage::GetImageData(const TPDFImageParameters& parameters, bool isBGR) {
  std::shared_ptr<IPDFDocumentImageDecoder> decoder = PDFDocumentImageDecoder();
  if (!decoder || !FValid) return {};
  return decoder->GetImageData(*this, parameters, isBGR);
}

TPDFDocumentImage* TPDFDocumentImage::ApplicableMask() const {
  TPDFDocumentImage* mask = FMask.Get();
  // A stencil needs 1-bit samples of a single component; an unknown count of 0 is accepted too.
  if (mask && mask->IsValid() && mask->BitsPerComponent() == 1 && mask->Components() <= 1) return mask;
  return nullptr;
}

// Chooses the size to decode at. A 100 x 100 image with a 400 x 400 soft mask, asked for at 300 x
// 200, is decoded at 300 x 200: the mask's detail, cut to the request.
TPDFImageParameters TPDFDocumentImage::GetActualParameters(const TPDFImageParameters& parameters) {
  const TSize requested = parameters.FSize;
  const TSize reduced{std::min(FWidth, requested.Width), std::min(FHeight, requested.Height)};
  const bool interpolate = parameters.FShouldInterpolate;
  if (reduced == TSize{FWidth, FHeight}) {
    TSize maskSize{};
    if (TPDFDocumentImage* mask = ApplicableMask())
      maskSize = {mask->Width(), mask->Height()};
    else if (FSoftMask)
      maskSize = {FSoftMask->Width(), FSoftMask->Height()};
    // An image smaller than its mask is decoded at the mask's detail, but
    // never beyond the size asked for: work follows the output's pixels.
    if (FWidth < maskSize.Width || FHeight < maskSize.Height) {
      const TSize size{std::max(FWidth, std::min(maskSize.Width, requested.Width)),
                       std::max(FHeight, std::min(maskSize.Height, requested.Height))};
      return TPDFImageParameters::Create(size, interpolate, false);
    }
  }
  // Up to 90000 pixels, such as 300 x 300, the image keeps its own size even when a smaller one is
  // asked for.
  if (int64_t(FWidth) * FHeight <= 90000) return TPDFImageParameters::Create({FWidth, FHeight}, interpolate, false);
  // A request of no size at all decodes the image whole.
  if (reduced.Width <= 0 || reduced.Height <= 0)
    return TPDFImageParameters::Create({FWidth, FHeight}, interpolate, true);
  return TPDFImageParameters::Create(reduced, interpolate, true);
}

TDoubleRanges TPDFDocumentImage::GetColorKeyMask() {
  TDoubleRanges ranges;
  for (size_t i = 0; i + 1 < FColorKeyMask.size(); i += 2) {
    const double a = FColorKeyMask[i], b = FColorKeyMask[i + 1];
    // The ends of a range are sorted: the pair 200 100 becomes 100..200.
    ranges.push_back({std::min(a, b), std::max(a, b)});
  }
  return ranges;
}

TDoubleRanges TPDFDocumentImage::GetDecodeRanges() {
  // Without "Decode" the space's own default (Lab: its ranges).
  if (!FHasDecodeKey && !FImageMask)
    if (TPDFCustomColorSpace* space = GetColorSpace()) return space->CreateDefaultDecodeArray(FBitsPerComponent);
  TDoubleRanges ranges;
  // These pairs keep their order, unlike the colour key's: [1 0] is a valid range that inverts the
  // samples.
  for (size_t i = 0; i + 1 < FDecode.size(); i += 2) ranges.push_back({FDecode[i], FDecode[i + 1]});
  return ranges;
}

TPDFScanlineSourceRef TPDFDocumentImage::CreateInterpolatedScanlineSource(TPDFScanlineSourceRef source,
                                                                          const TPDFImageParameters& parameters) {
  if (parameters.IsNull() || parameters.FSize == TSize{FWidth, FHeight}) return source;
  std::shared_ptr<IPDFImageScanlineSourceFactory> factory = PDFImageScanlineSourceFactory();
  // Without a factory the source comes back unscaled, at the image's size and not the requested
  // one.
  if (!factory) return source;
  return factory->CreateInterpolator(std::move(source), parameters.FSize.Width, parameters.FSize.Height, FWidth,
                                     FHeight, parameters.FShouldInterpolate);
}

void PDFRegisterXObjectClasses() {
  PDFRegisterObject(TPDFObjectFamily::ofXObject, TPDFXForm::StaticClass());
  PDFRegisterObject(TPDFObjectFamily::ofXObject, TPDFDocumentImage::StaticClass());
}

// Must name the same classes as PDFRegisterXObjectClasses; a class added there has to be removed
// here.
void PDFUnregisterXObjectClasses() {
  PDFUnregisterObject(TPDFObjectFamily::ofXObject, TPDFXForm::StaticClass());
  PDFUnregisterObject(TPDFObjectFamily::ofXObject, TPDFDocumentImage::StaticClass());
}

}  // namespace pdf

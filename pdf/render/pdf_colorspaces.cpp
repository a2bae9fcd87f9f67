/*
 * Reads, evaluates and writes the device, ICCBased, Indexed, Separation, DeviceN, NChannel and
 * Pattern colour spaces, and registers a class for each space name. ReadArray takes the PDF array
 * apart, creates the inner spaces through PDFCreateColorSpace and stores what Transform relies on
 * later, such as ranges, a lookup table or a tint function. Malformed arrays abort, except that
 * Pattern then keeps its default. Outside the device spaces, Transform prepares the values and
 * hands them to the base or alternate space. WriteArray goes the other way and nests inner spaces
 * through PDFWriteColorSpaceElement.
 */
#include "pdf/render/pdf_colorspaces.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_reader_dictionary.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/render/pdf_cie_colorspaces.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// NaN needs its own test, since it fails both comparisons and would come out unchanged.
double Clamp01(double v) { return std::isnan(v) ? 0 : v < 0 ? 0 : v > 1 ? 1 : v; }

// Objects that belong to no repository fall back to the default limits.
const TPDFLimits& LimitsOf(const TPDFObject* object) {
  if (TPDFDocumentRepository* repository = object->GetRepository()) return repository->Limits();
  return TPDFLimits::Default();
}

// The element, a reference followed (nullptr for none); the caller keeps it.
TPDFBase* Element(TPDFDocumentRepository* repository, TPDFArray* array, int32_t index) {
  if (!array || index < 0 || index >= array->Count()) return nullptr;
  return PDFResolveObject(repository, array->GetElement(index));
}

// A stream counts as its dictionary, so callers can accept either form; other types give null.
TPDFDictionary* AsDictionary(TPDFBase* value) {
  if (!value) return nullptr;
  if (value->GetObjectType() == otStream) return static_cast<TPDFStream*>(value)->Dictionary();
  if (value->GetObjectType() == otDictionary) return static_cast<TPDFDictionary*>(value);
  return nullptr;
}

// The counterpart of AsDictionary: from a dictionary it goes back to the stream the dictionary
// refers to.
TPDFStream* AsStream(TPDFBase* value) {
  if (!value) return nullptr;
  if (value->GetObjectType() == otStream) return static_cast<TPDFStream*>(value);
  if (value->GetObjectType() == otDictionary) return static_cast<TPDFDictionary*>(value)->StreamRef();
  return nullptr;
}

bool IsNumber(const TPDFBase* value) {
  return value && (value->GetObjectType() == otInteger || value->GetObjectType() == otDouble);
}

TPDFRef<TPDFCustomColorSpace> DeviceSpaceFor(TPDFDocumentRepository* repository, int32_t components) {
  // Counts other than 1 and 4 end at DeviceRGB, not just 3.
  return PDFCreateColorSpace(repository, components == 1   ? "DeviceGray"
                                         : components == 4 ? "DeviceCMYK"
                                                           : "DeviceRGB");
}

// Brings the list to exactly count values: {0.2} padded to 3 is {0.2, 0, 0}, and surplus values
// are cut off. Callers can then index up to count without a check.
std::vector<double> Padded(const std::vector<double>& components, size_t count) {
  std::vector<double> c(components.begin(), components.begin() + std::min(components.size(), count));
  c.resize(count, 0.0);
  return c;
}

}  // namespace

// Gives the form in which one space is nested in another or in a dictionary. The const_cast is
// there only to switch the inline mode, which is kept in the space itself, around the WriteArray
// call.
TPDFRef<TPDFBase> PDFWriteColorSpaceElement(const TPDFCustomColorSpace* space, TPDFWriterHelper* helper,
                                            bool inlineWriting) {
  if (!space) return nullptr;
  TPDFRef<TPDFArray> array(new TPDFArray());
  auto* writable = const_cast<TPDFCustomColorSpace*>(space);
  const bool was = writable->IsInlineWriting();
  if (inlineWriting) writable->BeginInlineWriting();
  space->WriteArray(helper, array.Get());
  // Ends the mode only if this call began it, so a call nested in an inline write leaves the outer
  // one in effect.
  if (inlineWriting && !was) writable->EndInlineWriting();
  // A space that wrote just its name is returned as that name instead of an array of one element.
  if (array->Count() == 1) return TPDFRef<TPDFBase>(array->GetElement(0));
  return TPDFRef<TPDFBase>(array.Get());
}

// --- Device spaces -------------------------------------------------------------------------

std::vector<double> TPDFCustomDeviceColorSpace::Transform(const std::vector<double>& components) const {
  // Stays in the space's own components: CMYK goes in and comes out as four values, clamped to
  // 0..1. The step to RGB is left to AlternateTransform or to the caller.
  std::vector<double> result = Padded(components, size_t(GetComponentCount()));
  for (double& v : result) v = Clamp01(v);
  return result;
}

TPDFColor TPDFCustomDeviceColorSpace::AlternateTransform(const TPDFColor& color) const {
  if (color.IsNull()) return color;
  // Three components are taken to be RGB already; other counts go through TPDFARGBColor.
  if (color.FComponents.size() == 3) return color;
  TPDFColor result = TPDFARGBColor::Create(color).ToPDFColor();
  // The converted colour is built anew from the ARGB value, so the pattern has to be carried over
  // by hand.
  result.FPattern = color.FPattern;
  return result;
}

// --- ICCBased --------------------------------------------------------------------------------

void TPDFICCBasedColorSpace::ReadArray(TPDFArray* array) {
  if (!array || array->Count() != 2) TPDFUtils::Abort();
  TPDFDocumentRepository* repository = GetRepository();
  TPDFBase* value = Element(repository, array, 1);
  // Holds a reference for the rest of the method, while value, stream and dictionary are used as
  // plain pointers.
  TPDFRef<TPDFBase> keep(value);
  TPDFStream* stream = AsStream(value);
  TPDFDictionary* dictionary = stream ? stream->Dictionary() : AsDictionary(value);
  if (!dictionary) TPDFUtils::Abort();
  // A dictionary without a stream is accepted and leaves the profile bytes empty; Transform works
  // from the ranges and the alternate and doesn't read FData.
  FData = stream ? stream->UncompressData(true, repository) : std::vector<uint8_t>();
  const TPDFBase* n = dictionary->GetObject("N");
  if (!IsNumber(n)) TPDFUtils::Abort();
  const double count = TPDFUtils::ConvertToDouble(n);
  // The negated range test also refuses a NaN. A fraction is cut by the cast below, so 3.9 counts
  // as 3.
  if (!(count >= 1 && count <= LimitsOf(this).MaxColorComponents)) TPDFUtils::Abort();
  const int32_t components = int32_t(count);
  StoreComponentCount(components);
  CheckComponentCount();
  // Set before Range is looked at, so a dictionary without that key clamps to 0..1.
  FRanges.assign(size_t(components), TDoubleRange{0.0, 1.0});

  // The alternate: the named one when it has N components, else the device
  // space of N (a mismatch would convert the wrong number of values).
  TPDFRef<TPDFCustomColorSpace> alternate;
  if (TPDFBase* named = dictionary->GetValue("Alternate")) {
    try {
      alternate = PDFCreateColorSpace(repository, named, nullptr);
    } catch (const EPDFAbortException&) {
      // An alternate that can't be read is not fatal, because the device space below takes its
      // place.
      alternate = nullptr;
    }
    if (alternate && alternate->ComponentCount() != components) alternate = nullptr;
  }
  if (!alternate) alternate = DeviceSpaceFor(repository, components);
  SetAlternateColorSpace(alternate.Get());

  TPDFArray* range = nullptr;
  if (dictionary->TryGetArray("Range", range) && range) {
    // Range holds a minimum and a maximum per component, so N = 3 needs exactly six numbers.
    if (range->Count() != 2 * components) TPDFUtils::Abort();
    for (int32_t i = 0; i < components; ++i) {
      const TPDFBase* a = range->GetElement(2 * i);
      const TPDFBase* b = range->GetElement(2 * i + 1);
      if (!IsNumber(a) || !IsNumber(b)) TPDFUtils::Abort();
      const double x = TPDFUtils::ConvertToDouble(a), y = TPDFUtils::ConvertToDouble(b);
      // Orders each pair, so [100 -100] is stored as -100..100. Transform depends on this, since
      // std::clamp requires Min not to exceed Max.
      FRanges[size_t(i)] = {std::min(x, y), std::max(x, y)};
    }
  }
}

void TPDFICCBasedColorSpace::WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const {
  TPDFCustomColorSpace::WriteArray(helper, array);
  if (!array) return;
  // Shared by both ways of writing below, so that the stream object and the in-place stream get
  // the same keys.
  auto fill = [&](TPDFDictionary& dictionary) {
    dictionary.Add("N", ComponentCount());
    if (AlternateColorSpace())
      dictionary.Add("Alternate", PDFWriteColorSpaceElement(AlternateColorSpace(), helper, false));
    dictionary.Add("Range", FRanges);
  };
  // The profile as a stream object of the file being written.
  if (helper) {
    TPDFRef<TPDFWriterDictionary> dictionary = helper->CreateDictionary();
    fill(*dictionary);
    const int32_t number = helper->RegisterIndirectObject(helper->CreateStream(dictionary.Get(), FData));
    // Without a usable object number control falls through to the in-place form.
    if (number > 0 && PDFIsIntegerValid(number)) {
      array->Add(TPDFRef<TPDFBase>(new TPDFWriterReference(number)));
      return;
    }
  }
  // Nothing numbers objects: the stream in place.
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  fill(*dictionary);
  // FData holds the uncompressed bytes, so its size is the length of the stream.
  dictionary->Add("Length", int32_t(FData.size()));
  TPDFRef<TPDFStream> stream(new TPDFStream(FData, dictionary.Get()));
  array->Add(TPDFRef<TPDFBase>(stream.Get()));
}

std::vector<double> TPDFICCBasedColorSpace::Transform(const std::vector<double>& components) const {
  std::vector<double> c = Padded(components, FRanges.size());
  // Out-of-range values go to the nearest limit and a NaN to the minimum. Padded has made c as
  // long as FRanges, so the shared index fits both.
  for (size_t i = 0; i < c.size(); ++i) c[i] = std::isnan(c[i]) ? FRanges[i].Min : std::clamp(c[i], FRanges[i].Min, FRanges[i].Max);
  if (!AlternateColorSpace()) return c;
  // AlternateTransform is used rather than Transform, so a gray or CMYK device alternate gives RGB
  // here.
  return AlternateColorSpace()->AlternateTransform(TPDFColor::Create(std::span<const double>(c))).FComponents;
}

TDoubleRanges TPDFICCBasedColorSpace::CreateDefaultDecodeArray(int32_t bitsPerComponent) const {
  (void)bitsPerComponent;
  // Samples are spread over the stored ranges whatever their bit depth.
  return FRanges;
}

// --- Indexed -----------------------------------------------------------------------------------

void TPDFIndexedColorSpace::ReadArray(TPDFArray* array) {
  if (!array || array->Count() != 4) TPDFUtils::Abort();
  TPDFDocumentRepository* repository = GetRepository();
  TPDFRef<TPDFCustomColorSpace> base = PDFCreateColorSpace(repository, array->GetElement(1), nullptr);
  // A base without components would leave table entries of no bytes.
  if (!base || base->ComponentCount() < 1) TPDFUtils::Abort();
  SetAlternateColorSpace(base.Get());
  TPDFBase* hival = Element(repository, array, 2);
  TPDFRef<TPDFBase> keepHival(hival);
  if (!hival || hival->GetObjectType() != otInteger) TPDFUtils::Abort();
  // A value of 300 becomes 255 and a negative one 0, so the table has 1 to 256 entries.
  FMaxIndex = std::clamp(int32_t(TPDFUtils::ConvertToDouble(hival)), 0, 255);
  TPDFBase* lookup = Element(repository, array, 3);
  TPDFRef<TPDFBase> keepLookup(lookup);
  FLookupTable.clear();
  // The table may come as a string, as raw bytes or as a stream. Anything else leaves it empty,
  // and the resize below then fills it with zeros.
  if (lookup && lookup->GetObjectType() == otString) {
    const std::string& bytes = static_cast<TPDFString*>(lookup)->Value();
    FLookupTable.assign(bytes.begin(), bytes.end());
  } else if (auto* bytes = dynamic_cast<TPDFCustomBytes*>(lookup)) {
    FLookupTable = bytes->Data();
  } else if (TPDFStream* stream = AsStream(lookup)) {
    FLookupTable = stream->UncompressData(true, repository);
  }
  // Makes the table exactly as long as Transform needs, which reads it without a check of its own.
  // An RGB base with FMaxIndex 3 takes 3 × 4 = 12 bytes: a longer table is cut, a shorter one
  // filled up with 0.
  FLookupTable.resize(size_t(base->ComponentCount()) * size_t(FMaxIndex + 1), 0);
}

void TPDFIndexedColorSpace::WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const {
  TPDFCustomColorSpace::WriteArray(helper, array);
  if (!array) return;
  // Passes its own inline mode on, so that the base space is written in the same form as the
  // Indexed space around it.
  array->Add(PDFWriteColorSpaceElement(BaseColorSpace(), helper, IsInlineWriting()));
  array->Add(FMaxIndex);
  array->AddBytes(FLookupTable);
}

std::vector<double> TPDFIndexedColorSpace::Transform(const std::vector<double>& components) const {
  const TPDFCustomColorSpace* base = BaseColorSpace();
  // There must be exactly one value, the index; another count comes back unconverted, as does the
  // index when there is no base.
  if (components.size() != 1 || !base || FMaxIndex < 0) return components;
  const double c = std::isnan(components[0]) ? 0 : components[0];
  // Rounds to the nearest entry and then limits it to the table: with FMaxIndex 15, an index of
  // 3.7 picks entry 4 and 20 picks entry 15.
  const int32_t index = int32_t(std::clamp(std::nearbyint(std::clamp(c, -1.0, 1e6)), 0.0, double(FMaxIndex)));
  const size_t n = size_t(base->ComponentCount());
  std::vector<double> entry(n);
  for (size_t i = 0; i < n; ++i) entry[i] = FLookupTable[size_t(index) * n + i] / 255.0;
  return base->Transform(entry);
}

TDoubleRanges TPDFIndexedColorSpace::CreateDefaultDecodeArray(int32_t bitsPerComponent) const {
  // The range is in index units, not 0..1: 4 bits give [0 15] and 8 bits [0 255]. The limit of 16
  // bits keeps the shift within the integer.
  const int32_t bits = std::clamp(bitsPerComponent, 1, 16);
  return {TDoubleRange{0.0, double((1 << bits) - 1)}};
}

// --- Special spaces ------------------------------------------------------------------------------

void TPDFSpecialColorSpace::ReadSpecialPart(TPDFArray* array) {
  // Reads elements 2 and 3, which Separation and DeviceN share. The count isn't checked here, so
  // callers must do that first.
  TPDFDocumentRepository* repository = GetRepository();
  TPDFRef<TPDFCustomColorSpace> alternate = PDFCreateColorSpace(repository, array->GetElement(2), nullptr);
  if (!alternate) TPDFUtils::Abort();
  SetAlternateColorSpace(alternate.Get());
  FTintTransform = TPDFCustomFunction::Parse(repository, array->GetElement(3));
  // The function's results go straight to the alternate, so their number has to match: four for
  // DeviceCMYK, for example.
  if (!FTintTransform || FTintTransform->RangeCount() != alternate->ComponentCount()) TPDFUtils::Abort();
}

TPDFColor TPDFSpecialColorSpace::GetInitialColor() const {
  TPDFColor color;
  // 1.0 is full tint, so painting before a colour is set uses each colorant at full strength. The
  // count is held to 0..64.
  color.FComponents.assign(size_t(std::clamp(GetComponentCount(), 0, 64)), 1.0);
  return color;
}

std::vector<double> TPDFSpecialColorSpace::Transform(const std::vector<double>& components) const {
  const TPDFCustomColorSpace* alternate = AlternateColorSpace();
  if (!FTintTransform || !alternate) return components;
  // The tint function turns colorant amounts into components of the alternate, which then makes
  // the colour.
  const std::vector<double> tint = FTintTransform->CreateTransformedComponents(components);
  return alternate->AlternateTransform(TPDFColor::Create(std::span<const double>(tint))).FComponents;
}

TPDFRef<TPDFBase> TPDFSpecialColorSpace::WriteColorants() const {
  // Only fills the place of element 1; Separation and DeviceN override it with their names.
  return TPDFRef<TPDFBase>(new TPDFInteger(0));
}

void TPDFSpecialColorSpace::WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const {
  TPDFCustomColorSpace::WriteArray(helper, array);
  if (!array) return;
  // The order matters, because ReadSpecialPart looks for the alternate at position 2 and the tint
  // function at position 3.
  array->Add(WriteColorants());
  array->Add(PDFWriteColorSpaceElement(AlternateColorSpace(), helper, false));
  if (FTintTransform) array->Add(FTintTransform->WriteElement(helper));
}

void TPDFSeparationColorSpace::ReadArray(TPDFArray* array) {
  if (!array || array->Count() != 4) TPDFUtils::Abort();
  ReadSpecialPart(array);
  TPDFBase* name = Element(GetRepository(), array, 1);
  TPDFRef<TPDFBase> keep(name);
  if (!name || (name->GetObjectType() != otName && name->GetObjectType() != otString)) TPDFUtils::Abort();
  // Has to come after ReadSpecialPart, which sets the tint function and aborts if there is none.
  // One colorant means one input.
  if (TintTransform()->Domain().size() != 1) TPDFUtils::Abort();
  FColorantName = static_cast<TPDFString*>(name)->Value();
}

TPDFRef<TPDFBase> TPDFSeparationColorSpace::WriteColorants() const {
  return TPDFRef<TPDFBase>(new TPDFName(FColorantName));
}

void TPDFDeviceNColorSpace::ReadArray(TPDFArray* array) {
  if (!array || (array->Count() != 4 && array->Count() != 5)) TPDFUtils::Abort();
  ReadSpecialPart(array);
  const TPDFCustomColorSpace* alternate = AlternateColorSpace();
  // Only device, ICCBased and CIE-based alternates pass, so a Separation, an Indexed or another
  // DeviceN space can't be nested here.
  const bool allowed = alternate && (PDFSafeCast<TPDFCustomDeviceColorSpace>(const_cast<TPDFCustomColorSpace*>(alternate)) ||
                                     PDFSafeCast<TPDFICCBasedColorSpace>(const_cast<TPDFCustomColorSpace*>(alternate)) ||
                                     PDFSafeCast<TPDFCIEBasedColorSpace>(const_cast<TPDFCustomColorSpace*>(alternate)));
  if (!allowed) TPDFUtils::Abort();
  TPDFBase* names = Element(GetRepository(), array, 1);
  TPDFRef<TPDFBase> keep(names);
  if (!names || names->GetObjectType() != otArray) TPDFUtils::Abort();
  FNames.clear();
  auto* list = static_cast<TPDFArray*>(names);
  for (int32_t i = 0; i < list->Count(); ++i) {
    TPDFBase* e = list->GetElement(i);
    // Entries that are not names or strings, and empty names, are skipped and don't count: two
    // names with a number between them give two components.
    if (!e || (e->GetObjectType() != otName && e->GetObjectType() != otString)) continue;
    const std::string& n = static_cast<TPDFString*>(e)->Value();
    if (!n.empty()) FNames.push_back(n);
  }
  if (FNames.empty() || int32_t(FNames.size()) > LimitsOf(this).MaxColorComponents) TPDFUtils::Abort();
  SetComponentCount(int32_t(FNames.size()));
}

bool TPDFDeviceNColorSpace::PaintsNothing() const {
  // std::all_of is true for an empty list, so that case is ruled out first. One name other than
  // None is enough to make the space paint.
  return !FNames.empty() && std::all_of(FNames.begin(), FNames.end(), [](const std::string& n) { return n == "None"; });
}

TPDFRef<TPDFBase> TPDFDeviceNColorSpace::WriteColorants() const {
  TPDFRef<TPDFArray> names(new TPDFArray());
  for (const std::string& n : FNames) names->AddName(n);
  return TPDFRef<TPDFBase>(names.Get());
}

void TPDFNChannelColorSpace::ReadArray(TPDFArray* array) {
  if (!array || array->Count() != 5) TPDFUtils::Abort();
  // Reads elements 1 to 3 and the names. The stricter count test above comes first because DeviceN
  // would also accept four elements.
  TPDFDeviceNColorSpace::ReadArray(array);
  TPDFDocumentRepository* repository = GetRepository();
  TPDFBase* value = Element(repository, array, 4);
  TPDFRef<TPDFBase> keep(value);
  TPDFDictionary* attributes = AsDictionary(value);
  if (!attributes) TPDFUtils::Abort();
  // Emptied first, so that a second read doesn't add to the results of an earlier one.
  FColorants.clear();
  FColorantKeys.clear();
  FComponents.clear();
  FProcessColorSpace = nullptr;
  if (TPDFDictionary* colorants = AsDictionary(PDFResolveObject(repository, attributes->GetObject("Colorants")))) {
    const int32_t limit = LimitsOf(this).MaxColorComponents;
    for (const std::string& key : colorants->Keys()) {
      if (int32_t(FColorants.size()) >= limit) TPDFUtils::Abort();
      TPDFRef<TPDFCustomColorSpace> space = PDFCreateColorSpace(repository, colorants->GetValue(key), nullptr);
      auto* separation = PDFSafeCast<TPDFSeparationColorSpace>(space.Get());
      // Each entry must be a Separation space whose own colorant name equals its key in the
      // dictionary.
      if (!separation || separation->ColorantName() != key || separation->ComponentCount() != 1) TPDFUtils::Abort();
      // Takes a reference of its own before space goes out of scope. FColorants and FColorantKeys
      // must grow together, since WriteArray pairs them by index.
      FColorants.emplace_back(separation);
      FColorantKeys.push_back(key);
    }
  }
  if (TPDFDictionary* process = AsDictionary(PDFResolveObject(repository, attributes->GetObject("Process")))) {
    TPDFBase* components = PDFResolveObject(repository, process->GetObject("Components"));
    TPDFRef<TPDFBase> keepComponents(components);
    if (!components || components->GetObjectType() != otArray || !process->Contains("ColorSpace")) TPDFUtils::Abort();
    FProcessColorSpace = PDFCreateColorSpace(repository, process->GetValue("ColorSpace"), nullptr);
    auto* list = static_cast<TPDFArray*>(components);
    // One name is needed for each component of the process space, so DeviceCMYK calls for four.
    if (!FProcessColorSpace || FProcessColorSpace->ComponentCount() != list->Count()) TPDFUtils::Abort();
    for (int32_t i = 0; i < list->Count(); ++i) {
      TPDFBase* e = list->GetElement(i);
      // Stricter than the colorant list in DeviceN: a string is refused here, and a wrong entry
      // aborts instead of being skipped.
      if (!e || e->GetObjectType() != otName) TPDFUtils::Abort();
      FComponents.push_back(static_cast<TPDFName*>(e)->Value());
    }
  }
  // The number of colorant names sets the component count; the process components don't add to it.
  StoreComponentCount(int32_t(Names().size()));
}

void TPDFNChannelColorSpace::WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const {
  if (!array) return;
  // Written under the name DeviceN, with the Subtype in the attributes marking it as NChannel. The
  // base method isn't called, so the elements it would add are written out here.
  array->AddName("DeviceN");
  array->Add(WriteColorants());
  array->Add(PDFWriteColorSpaceElement(AlternateColorSpace(), helper, false));
  if (TintTransform()) array->Add(TintTransform()->WriteElement(helper));
  TPDFRef<TPDFDictionary> attributes(new TPDFDictionary());
  attributes->AddName("Subtype", "NChannel");
  if (!FColorants.empty()) {
    TPDFRef<TPDFDictionary> colorants(new TPDFDictionary());
    // The stored keys bring back the dictionary entries under the names they were read with.
    for (size_t i = 0; i < FColorants.size(); ++i)
      colorants->Add(FColorantKeys[i], PDFWriteColorSpaceElement(FColorants[i].Get(), helper, false));
    attributes->Add("Colorants", TPDFRef<TPDFBase>(colorants.Get()));
  }
  // Both parts are needed, since ReadArray refuses a Process dictionary that lacks either of them.
  if (!FComponents.empty() && FProcessColorSpace) {
    TPDFRef<TPDFDictionary> process(new TPDFDictionary());
    process->Add("ColorSpace", PDFWriteColorSpaceElement(FProcessColorSpace.Get(), helper, false));
    TPDFRef<TPDFArray> components(new TPDFArray());
    for (const std::string& c : FComponents) components->AddName(c);
    process->Add("Components", TPDFRef<TPDFBase>(components.Get()));
    attributes->Add("Process", TPDFRef<TPDFBase>(process.Get()));
  }
  array->Add(TPDFRef<TPDFBase>(attributes.Get()));
}

// --- Pattern -----------------------------------------------------------------------------------------

void TPDFPatternColorSpace::InitProperties() {
  TPDFCustomColorSpace::InitProperties();
  // Gives each pattern space an alternate from the start, which ReadArray replaces only when the
  // array names a usable one.
  SetAlternateColorSpace(PDFCreateColorSpace(GetRepository(), "DeviceRGB").Get());
}

void TPDFPatternColorSpace::ReadArray(TPDFArray* array) {
  // Returns instead of aborting, so a Pattern array without an underlying space keeps DeviceRGB.
  if (!array || array->Count() != 2) return;
  TPDFRef<TPDFCustomColorSpace> underlying = PDFCreateColorSpace(GetRepository(), array->GetElement(1), nullptr);
  // A pattern space can't underlie another one; in that case the default stays as well.
  if (underlying && !PDFSafeCast<TPDFPatternColorSpace>(underlying.Get())) SetAlternateColorSpace(underlying.Get());
}

void TPDFPatternColorSpace::WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const {
  TPDFCustomColorSpace::WriteArray(helper, array);
  // The default counts too: a space read without an underlying one is written with DeviceRGB as
  // its alternate.
  if (array && AlternateColorSpace()) array->Add(PDFWriteColorSpaceElement(AlternateColorSpace(), helper, false));
}

std::vector<double> TPDFPatternColorSpace::Transform(const std::vector<double>& components) const {
  // The components belong to an uncoloured pattern and are given in the underlying space, so that
  // space converts them.
  return AlternateColorSpace() ? AlternateColorSpace()->Transform(components) : components;
}

// --- Registration --------------------------------------------------------------------------------------

namespace {
// Holds the function rather than its result, so a class is fetched at registration and not while
// the table is being initialised.
struct TSpaceName {
  const char* Name;
  TPDFObjectClass (*Class)();
};
// Some classes appear twice, because inline images may use the short names G, RGB, CMYK and I.
const TSpaceName kSpaceNames[] = {
    {"CalGray", &TPDFCalGrayColorSpace::StaticClass},     {"CalRGB", &TPDFCalRGBColorSpace::StaticClass},
    {"DeviceCMYK", &TPDFCMYKDeviceColorSpace::StaticClass}, {"CMYK", &TPDFCMYKDeviceColorSpace::StaticClass},
    {"DeviceN", &TPDFDeviceNColorSpace::StaticClass},     {"DeviceGray", &TPDFGrayDeviceColorSpace::StaticClass},
    {"G", &TPDFGrayDeviceColorSpace::StaticClass},        {"ICCBased", &TPDFICCBasedColorSpace::StaticClass},
    {"Indexed", &TPDFIndexedColorSpace::StaticClass},     {"I", &TPDFIndexedColorSpace::StaticClass},
    {"Lab", &TPDFLabColorSpace::StaticClass},             {"NChannel", &TPDFNChannelColorSpace::StaticClass},
    {"Pattern", &TPDFPatternColorSpace::StaticClass},     {"DeviceRGB", &TPDFRGBDeviceColorSpace::StaticClass},
    {"RGB", &TPDFRGBDeviceColorSpace::StaticClass},       {"Separation", &TPDFSeparationColorSpace::StaticClass},
};
}  // namespace

void PDFRegisterColorSpaceClasses() {
  for (const auto& n : kSpaceNames) {
    TPDFObjectClass existing = nullptr;
    // A name that already has a class keeps it, so calling this again does no harm to earlier
    // registrations.
    if (!PDFTryGetObjectClass(TPDFObjectFamily::ofColorSpace, n.Name, existing))
      PDFRegisterObjectClass(TPDFObjectFamily::ofColorSpace, n.Name, n.Class());
  }
}

void PDFUnregisterColorSpaceClasses() {
  // Goes through the table backwards, undoing the registrations in reverse order.
  for (auto it = std::rbegin(kSpaceNames); it != std::rend(kSpaceNames); ++it)
    PDFUnregisterObjectClass(TPDFObjectFamily::ofColorSpace, it->Name);
}

}  // namespace pdf

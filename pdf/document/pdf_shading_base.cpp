/*
 * Reads a shading dictionary into an object, evaluates its functions into colours and writes it
 * back. A registry shared by the whole process and guarded by one mutex maps each shading type
 * number to a class. PDFCreateShading resolves a raw value, looks up the class there, makes the
 * object and has it read the dictionary through DoRead. A class must therefore be registered
 * before the first shading of its type is asked for.
 */
#include "pdf/document/pdf_shading_base.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <map>
#include <mutex>

namespace pdf {

namespace {

// The lock and the map are function-local statics, built on first use, so registering from another
// file's static initialiser finds them ready.
std::mutex& ShadingClassLock() {
  static std::mutex lock;
  return lock;
}
std::map<int32_t, TPDFObjectClass>& ShadingClasses() {
  static std::map<int32_t, TPDFObjectClass> classes;
  return classes;
}

}  // namespace

TPDFCustomShading::~TPDFCustomShading() = default;

void TPDFCustomShading::Initialize() {
  TPDFObject::Initialize();
  FColorSpace = nullptr;
  FBackgroundColor = TPDFColor::Null();
  FFunctions.clear();
}

void TPDFCustomShading::Finalize() {
  FColorSpace = nullptr;
  FFunctions.clear();
  TPDFObject::Finalize();
}

void TPDFCustomShading::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFObject::DoRead(dictionary);
  // Without a colour space the read ends here, before the check for a required function, and the
  // fields keep their values.
  if (!dictionary || !dictionary->Contains("ColorSpace")) return;
  // The dictionary's own repository comes first; the object's is the fallback for a dictionary
  // that has none.
  TPDFDocumentRepository* repository = dictionary->Repository() ? dictionary->Repository() : GetRepository();
  FColorSpace = PDFCreateColorSpace(repository, dictionary->GetValue("ColorSpace"), nullptr);
  // Reset before the entry is looked at, so that a missing or unusable background reads as null.
  FBackgroundColor = TPDFColor::Null();
  TPDFArray* background = nullptr;
  if (dictionary->TryGetArray("Background", background) && background) {
    TPDFColor color;
    for (int32_t i = 0; i < background->Count(); ++i)
      color.FComponents.push_back(TPDFUtils::ConvertToDouble(background->GetElement(i), 0));
    // A background of another size than the space's components is ignored.
    if (FColorSpace && int32_t(color.FComponents.size()) == FColorSpace->ComponentCount()) FBackgroundColor = color;
  }
  if (dictionary->Contains("Function")) {
    // The old list is emptied only when the entry exists; without it an optional function list
    // stays as it was.
    FFunctions.clear();
    TPDFBase* value = PDFResolveObject(repository, dictionary->GetValue("Function"));
    TPDFRef<TPDFBase> keep(value);
    // Caps the functions kept. The loop compares the parsed count, so entries that fail to parse
    // use up none of it: with a limit of 4 and six entries whose second fails, entries 1, 3, 4 and
    // 5 are kept.
    const int32_t limit = repository ? repository->Limits().MaxColorComponents : TPDFLimits::Default().MaxColorComponents;
    if (value && value->GetObjectType() == otArray) {
      auto* array = static_cast<TPDFArray*>(value);
      for (int32_t i = 0; i < array->Count() && int32_t(FFunctions.size()) < limit; ++i)
        if (auto f = TPDFCustomFunction::Parse(repository, array->GetElement(i))) FFunctions.push_back(f);
    } else if (value) {
      if (auto f = TPDFCustomFunction::Parse(repository, value)) FFunctions.push_back(f);
    }
  } else if (IsFunctionRequired()) {
    // Raises, so the bounding box and anti-aliasing below are not reached.
    TPDFUtils::Abort();
  }
  FBoundingBox = dictionary->Contains("BBox") ? dictionary->GetRectangleEx("BBox") : TPDFRectangle::Null();
  FUseAntiAliasing = dictionary->GetBoolean("AntiAlias", false);
}

// Only reads members. With three functions that give 0.2, 0.4 and 0.6 at the same argument, the
// joined components are (0.2, 0.4, 0.6). Without a colour space they are returned unconverted.
TPDFColor TPDFCustomShading::TransformFunction(const std::vector<double>& arguments) const {
  std::vector<double> components;
  if (FFunctions.empty()) {
    components = arguments;
  } else if (FFunctions.size() == 1) {
    components = FFunctions[0]->CreateTransformedComponents(arguments);
  } else {
    for (const auto& f : FFunctions) {
      const std::vector<double> part = f->CreateTransformedComponents(arguments);
      components.insert(components.end(), part.begin(), part.end());
    }
  }
  TPDFColor color = TPDFColor::Create(std::span<const double>(components));
  return FColorSpace ? FColorSpace->Transform(color) : color;
}

void TPDFCustomShading::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  if (!dictionary) return;
  dictionary->Add("ShadingType", GetShadingType());
  if (FColorSpace) {
    TPDFRef<TPDFBase> space = FColorSpace->Write(helper);
    // A space without parameters is written as its name.
    if (space && space->GetObjectType() == otArray && static_cast<TPDFArray*>(space.Get())->Count() == 1)
      space = TPDFRef<TPDFBase>(static_cast<TPDFArray*>(space.Get())->GetElement(0));
    dictionary->Add("ColorSpace", space);
  }
  // The size is not compared with the space here; DoRead drops a background whose size differs.
  if (!FBackgroundColor.IsNull())
    dictionary->Add("Background", std::span<const double>(FBackgroundColor.FComponents), false);
  if (!FBoundingBox.IsNull()) dictionary->Add("BBox", FBoundingBox, true);
  dictionary->Add("AntiAlias", FUseAntiAliasing);
  // Both forms, the single function and the array, are what DoRead accepts. With no functions the
  // entry is left out.
  if (FFunctions.size() == 1) {
    dictionary->Add("Function", FFunctions[0]->WriteElement(helper));
  } else if (FFunctions.size() > 1) {
    TPDFRef<TPDFArray> array(new TPDFArray());
    for (const auto& f : FFunctions) array->Add(f->WriteElement(helper));
    dictionary->Add("Function", TPDFRef<TPDFBase>(array.Get()));
  }
}

void PDFRegisterShadingClass(int32_t shadingType, TPDFObjectClass objectClass) {
  std::lock_guard<std::mutex> guard(ShadingClassLock());
  // emplace leaves an existing entry alone: the first class registered for a type stays until it
  // is unregistered.
  ShadingClasses().emplace(shadingType, objectClass);
}

void PDFUnregisterShadingClass(int32_t shadingType) {
  std::lock_guard<std::mutex> guard(ShadingClassLock());
  ShadingClasses().erase(shadingType);
}

TPDFRef<TPDFCustomShading> PDFCreateShading(TPDFDocumentRepository* repository, TPDFBase* raw, TPDFObject* parent) {
  TPDFBase* value = PDFResolveObject(repository, raw);
  if (!value) return nullptr;
  TPDFRef<TPDFBase> keep(value);
  // Mesh shadings are streams; their entries sit in the stream's dictionary, while keep goes on
  // holding the stream itself.
  if (value->GetObjectType() == otStream) value = static_cast<TPDFStream*>(value)->Dictionary();
  auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(value);
  if (!dictionary) return nullptr;
  TPDFObjectClass objectClass = nullptr;
  {
    // Held for the lookup only. Reading runs outside the lock, since the mutex is not recursive
    // and a nested PDFCreateShading on the same thread would block on it.
    std::lock_guard<std::mutex> guard(ShadingClassLock());
    auto it = ShadingClasses().find(dictionary->GetInteger("ShadingType", PDFInvalidValue));
    if (it == ShadingClasses().end()) return nullptr;
    objectClass = it->second;
  }
  // Rejects a class registered under the number that does not descend from the shading base.
  if (!objectClass || !objectClass->InheritsFrom(TPDFCustomShading::StaticClass())) return nullptr;
  TPDFRef<TPDFObject> made = repository ? repository->CreateObject(objectClass, parent) : objectClass->Create(parent);
  TPDFRef<TPDFCustomShading> shading(PDFSafeCast<TPDFCustomShading>(made.Get()));
  if (!shading) return nullptr;
  // Holds the dictionary for the length of the read.
  TPDFRef<TPDFReaderDictionary> keepDictionary(dictionary);
  try {
    shading->Read(dictionary);
  } catch (const EPDFException&) {
    // The half-filled shading is released on the way out, so a caller gets either a fully read
    // shading or nullptr.
    return nullptr;
  }
  return shading;
}

TPDFCustomShading* TPDFShadings::GetShading(const std::string& name) {
  return PDFSafeCast<TPDFCustomShading>(GetObject(name));
}

}  // namespace pdf

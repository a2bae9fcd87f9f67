#include "pdf/text/pdf_font_cache.h"

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_resources.h"

#include <mutex>
#include <optional>
#include <unordered_map>

namespace pdf {

namespace {

class TPDFDocumentFontCache;

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_map<const TPDFDocumentRepository*, TPDFDocumentFontCache*>& Registry() {
  static std::unordered_map<const TPDFDocumentRepository*, TPDFDocumentFontCache*> registry;
  return registry;
}

class TPDFDocumentFontCache : public TPDFReferencedObject {
 public:
  explicit TPDFDocumentFontCache(const TPDFDocumentRepository* repository) : FRepository(repository) {}
  ~TPDFDocumentFontCache() override {
    std::lock_guard guard(RegistryLock());
    auto it = Registry().find(FRepository);
    if (it != Registry().end() && it->second == this) Registry().erase(it);
  }
  std::unordered_map<int32_t, TPDFRef<TPDFCustomFont>> Fonts;
  // Numbers whose dictionary made no font.
  std::unordered_map<int32_t, bool> NoFont;
  // Fonts of dictionaries written directly in resources, by the dictionary
  // (held, so that its address stays its own); null where none was made.
  struct TDirect {
    TPDFRef<TPDFBase> Dictionary;
    TPDFRef<TPDFCustomFont> Font;
  };
  std::unordered_map<const TPDFBase*, TDirect> DirectFonts;

 private:
  const TPDFDocumentRepository* FRepository;
};

// The repository's cache; call under the repository's lock. A cache the
// repository no longer holds (it was cleared) is replaced.
TPDFDocumentFontCache* CacheOf(TPDFDocumentRepository* repository) {
  TPDFDocumentFontCache* cache = nullptr;
  {
    std::lock_guard guard(RegistryLock());
    auto it = Registry().find(repository);
    if (it != Registry().end()) cache = it->second;
  }
  if (cache && repository->IsHeld(cache)) return cache;
  TPDFRef<TPDFDocumentFontCache> fresh(new TPDFDocumentFontCache(repository));
  repository->HoldObject(fresh.Get());
  std::lock_guard guard(RegistryLock());
  Registry()[repository] = fresh.Get();
  return fresh.Get();
}

}  // namespace

TPDFRef<TPDFCustomFont> PDFGetDocumentFont(TPDFDocumentRepository* repository, TPDFBase* raw) {
  if (!raw) return TPDFRef<TPDFCustomFont>();
  if (!repository) {
    auto* d = dynamic_cast<TPDFReaderDictionary*>(raw);
    return d ? PDFFontFactory().CreateFont(nullptr, d) : TPDFRef<TPDFCustomFont>();
  }
  TPDFDocumentRepository::TLock lock(*repository);
  int32_t number = PDFInvalidValue;
  TPDFReaderDictionary* dictionary = nullptr;
  if (raw->ObjectType() == otIndirectReference) {
    number = raw->Number();
    // A font made in memory and given a number of the document.
    if (auto* model = dynamic_cast<TPDFCustomFont*>(repository->FindObject(number)))
      return TPDFRef<TPDFCustomFont>(model);
    if (!repository->TryGetDictionary(number, dictionary)) dictionary = nullptr;
  } else {
    dictionary = dynamic_cast<TPDFReaderDictionary*>(raw);
    if (dictionary && PDFIsIntegerValid(dictionary->Number())) number = dictionary->Number();
  }
  if (!dictionary) return TPDFRef<TPDFCustomFont>();
  TPDFDocumentFontCache* cache = CacheOf(repository);
  if (!PDFIsIntegerValid(number)) {
    // A direct dictionary: made once, like a numbered one, so that a page
    // selecting it again and again parses its program once.
    auto it = cache->DirectFonts.find(dictionary);
    if (it != cache->DirectFonts.end()) return it->second.Font;
    TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(repository, dictionary);
    cache->DirectFonts.emplace(dictionary, TPDFDocumentFontCache::TDirect{TPDFRef<TPDFBase>(dictionary), font});
    return font;
  }
  auto it = cache->Fonts.find(number);
  if (it != cache->Fonts.end()) return it->second;
  if (cache->NoFont.count(number)) return TPDFRef<TPDFCustomFont>();
  TPDFRef<TPDFCustomFont> font = PDFFontFactory().CreateFont(repository, dictionary);
  if (font)
    cache->Fonts.emplace(number, font);
  else
    cache->NoFont.emplace(number, true);
  return font;
}

std::string PDFAddFontResource(TPDFDocumentRepository& repository, TPDFResources& resources, TPDFCustomFont& font) {
  // A name that refers to the font's number already (read under the
  // repository's lock, as the resources' adders change it).
  const auto existingName = [&]() -> std::string {
    TPDFDocumentRepository::TLock lock(repository);
    if (TPDFReaderDictionary* dictionary = resources.Dictionary())
      if (auto* fonts = dynamic_cast<TPDFDictionary*>(dictionary->GetObject("Font")))
        for (const auto& [key, value] : fonts->Entries())
          if (value && value->ObjectType() == otIndirectReference && value->Number() == font.Number()) return key;
    return {};
  };
  {
    TPDFDocumentRepository::TLock lock(repository);
    if (!(font.Number() > 0 && PDFIsIntegerValid(font.Number())) || repository.FindObject(font.Number()) != &font)
      repository.AddSlot(&font);
  }
  if (std::string name = existingName(); !name.empty()) return name;
  // Added with the repository's lock let go (the resources' own lock comes
  // first); another thread may have entered the font meanwhile.
  if (std::string name = resources.AddFont(&font); !name.empty()) return name;
  return existingName();
}

void PDFForgetDocumentFont(TPDFDocumentRepository* repository, int32_t number) {
  if (!repository) return;
  TPDFDocumentRepository::TLock lock(*repository);
  TPDFDocumentFontCache* cache = CacheOf(repository);
  cache->Fonts.erase(number);
  cache->NoFont.erase(number);
}

TPDFRef<TPDFCustomFont> PDFGetResourceFont(TPDFDocumentRepository* repository, TPDFReaderDictionary* resources,
                                           const std::string& name) {
  if (!resources) return TPDFRef<TPDFCustomFont>();
  TPDFRef<TPDFBase> value;
  {
    // Adders change the dictionary under the repository's lock.
    std::optional<TPDFDocumentRepository::TLock> lock;
    if (repository) lock.emplace(*repository);
    TPDFReaderDictionary* fonts = nullptr;
    if (!resources->TryGetDictionary("Font", fonts) || !fonts) return TPDFRef<TPDFCustomFont>();
    value = TPDFRef<TPDFBase>(fonts->GetValue(name));
  }
  return PDFGetDocumentFont(repository, value.Get());
}

}  // namespace pdf

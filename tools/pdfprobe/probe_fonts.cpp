// Subcommand "fonts": every font the pages use (their resources, forms,
// patterns, Type 3 resources and annotation appearances), once per object
// number: OBJ SUBTYPE BASEFONT EMB SUB UNI, and for a font drawn with an
// installed font FAMILY WEIGHT SLANT FILE INDEX (fontconfig's values).
// Fields are separated by one TAB.

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/text/pdf_font_cache.h"
#include "pdf/text/pdf_font_substitution.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_text_registration.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace pdfprobe {

namespace {

// Collects fonts by recursion through resource dictionaries. WalkResources and WalkStream call
// each other, and WalkAnnotations enters the same recursion from a page's appearances. FVisited
// and Fonts build up over the walker's life, so one instance has to serve all pages if a font is
// to be listed once.
class TFontWalker {
 public:
  explicit TFontWalker(pdf::TPDFDocumentRepository& repository) : FRepository(repository) {}

  // Keyed by object number, so iterating prints the fonts in ascending order. The pointers come
  // from the repository and the walker frees none of them.
  std::map<int32_t, pdf::TPDFReaderDictionary*> Fonts;

  void WalkResources(pdf::TPDFBase* raw, int depth) {
    pdf::TPDFReaderDictionary* resources = AsDictionary(raw);
    // Enter comes last on purpose: a dictionary refused for its depth is not marked visited and
    // can still be walked when reached by a shorter path. Each nested form costs two levels, one
    // here and one in WalkStream, so with page resources at 0 the resources of the 16th nested
    // form sit at 32, the last depth accepted.
    if (!resources || depth > 32 || !Enter(resources)) return;
    if (pdf::TPDFReaderDictionary* fonts = AsDictionary(resources->GetValue("Font"))) {
      for (const std::string& key : fonts->Keys()) {
        pdf::TPDFBase* value = fonts->GetValue(key);
        // A font written directly into the resources has no object number to be listed under, so
        // it is passed over.
        if (!value || value->ObjectType() != pdf::otIndirectReference) continue;
        pdf::TPDFReaderDictionary* font = nullptr;
        if (!FRepository.TryGetDictionary(value->Number(), font) || !font) continue;
        // The insertion succeeds only the first time a number is seen, so a Type 3 font's own
        // resources are followed once.
        if (Fonts.emplace(value->Number(), font).second) {
          std::string subtype;
          if (font->TryGetString("Subtype", subtype) && subtype == "Type3")
            WalkResources(font->GetValue("Resources"), depth + 1);
        }
      }
    }
    // Image XObjects pass through here as well; without a Resources entry the walk ends at the
    // null check in WalkResources.
    for (const char* category : {"XObject", "Pattern"}) {
      pdf::TPDFReaderDictionary* list = AsDictionary(resources->GetValue(category));
      if (!list) continue;
      for (const std::string& key : list->Keys()) WalkStream(list->GetValue(key), depth + 1);
    }
  }

  // A form or pattern: its resources.
  void WalkStream(pdf::TPDFBase* raw, int depth) {
    pdf::TPDFReaderDictionary* d = AsDictionary(raw);
    if (!d || depth > 32 || !Enter(d)) return;
    WalkResources(d->GetValue("Resources"), depth + 1);
  }

  void WalkAnnotations(pdf::TPDFReaderDictionary* page) {
    pdf::TPDFArray* annots = page ? page->GetArray("Annots") : nullptr;
    if (!annots) return;
    for (int32_t i = 0; i < annots->Count(); ++i) {
      pdf::TPDFReaderDictionary* annot = AsDictionary(annots->GetElement(i));
      pdf::TPDFReaderDictionary* ap = annot ? AsDictionary(annot->GetValue("AP")) : nullptr;
      if (!ap) continue;
      for (const char* key : {"N", "R", "D"}) {
        pdf::TPDFBase* value = ap->GetValue(key);
        pdf::TPDFReaderDictionary* d = AsDictionary(value);
        if (!d) continue;
        // An appearance entry is either a stream or a dictionary that maps state names to streams.
        // StreamRef tells them apart, since AsDictionary returns a dictionary in both cases. The
        // walk starts at depth 1, as for a form found in page resources.
        if (d->StreamRef()) {
          WalkStream(value, 1);
        } else {
          for (const std::string& state : d->Keys()) WalkStream(d->GetValue(state), 1);
        }
      }
    }
  }

 private:
  // Reduces a reference, a stream or a plain dictionary to its dictionary. Null input, an
  // unresolved reference and other object types give null, which the callers treat as nothing to
  // walk.
  pdf::TPDFReaderDictionary* AsDictionary(pdf::TPDFBase* raw) {
    if (!raw) return nullptr;
    if (raw->ObjectType() == pdf::otIndirectReference) {
      pdf::TPDFReaderDictionary* d = nullptr;
      return FRepository.TryGetDictionary(raw->Number(), d) ? d : nullptr;
    }
    if (raw->ObjectType() == pdf::otStream) return dynamic_cast<pdf::TPDFReaderDictionary*>(
                                                  static_cast<pdf::TPDFStream*>(raw)->Dictionary());
    return dynamic_cast<pdf::TPDFReaderDictionary*>(raw);
  }
  // Returns true on the first visit only. Dictionaries are told apart by address, which ends the
  // recursion when forms refer to each other in a cycle.
  bool Enter(const void* object) { return FVisited.insert(object).second; }

  pdf::TPDFDocumentRepository& FRepository;
  std::set<const void*> FVisited;
};

// A font of neither class counts as not embedded, so RunFonts looks for a substitute for it.
bool IsEmbedded(pdf::TPDFCustomFont* font) {
  if (auto* simple = dynamic_cast<pdf::TPDFSimpleFont*>(font)) return simple->IsEmbedded();
  if (auto* composite = dynamic_cast<pdf::TPDFType0Font*>(font)) return composite->IsEmbedded();
  return false;
}

int RunFonts(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("fonts FILE [--password P]");
  return RunProbe([&] {
    pdf::PDFRegisterTextClasses();
    auto table = OpenProbeFile(a.Positional[0], a);
    // This pointer, like the dictionaries the walker gathers, belongs to what table holds, so
    // table has to live until the last line is printed.
    auto* repository = dynamic_cast<pdf::TPDFDocumentRepository*>(table.get());
    if (!repository) throw std::runtime_error("no document repository");
    auto pages = repository->ReadPageList();
    TFontWalker walker(*repository);
    for (int32_t i = 0; i < pages->Count(); ++i) {
      pdf::TPDFPage* page = pages->GetPage(i);
      if (pdf::TPDFResources* resources = page->GetResources()) walker.WalkResources(resources->Dictionary(), 0);
      if (page->Data()) walker.WalkAnnotations(page->Dictionary());
    }
    for (const auto& [number, dictionary] : walker.Fonts) {
      pdf::TPDFRef<pdf::TPDFCustomFont> font = pdf::PDFGetDocumentFont(repository, dictionary);
      if (!font) {
        // A font that cannot be built still gets a line with all six leading fields, so its number
        // is not lost from the listing.
        std::printf("%d\t-\t-\tno\tno\tno\n", number);
        continue;
      }
      const bool embedded = IsEmbedded(font.Get());
      const QString base = font->BaseFont();
      std::string line = std::to_string(number) + "\t" + font->ClassName() + "\t" +
                         (base.isEmpty() ? std::string("-") : base.toStdString()) + "\t" +
                         (embedded ? "yes" : "no") + "\t" + (font->SubsetName().isEmpty() ? "no" : "yes") + "\t" +
                         (font->ToUnicode() ? "yes" : "no");
      // Only fonts that are not embedded can get the five extra fields; without a valid substitute
      // the line ends after six.
      if (!embedded) {
        pdf::TPDFFontSubstitute s = pdf::TPDFGDIFontSubstitutionHelper::FindSubstitute(*font);
        if (s.IsValid())
          line += "\t" + s.Family.toStdString() + "\t" + std::to_string(s.Weight) + "\t" + std::to_string(s.Slant) +
                  "\t" + s.File.toStdString() + "\t" + std::to_string(s.Index);
      }
      std::printf("%s\n", line.c_str());
    }
    return 0;
  });
}

const bool registered = RegisterProbeCommand("fonts", &RunFonts);

}  // namespace

}  // namespace pdfprobe

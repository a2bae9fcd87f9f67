// The check of a written PDF/A output, read back from its bytes: what the
// conversion promises must hold in the file itself before it counts as
// written.

#include "pdflib/pdflib_internal.h"

#include "pdf/document/pdf_page.h"

#include <QStringList>

#include <set>
#include <unordered_set>

namespace orvo::pdflib {

using namespace pdf;

namespace {

std::string NameOf(TPDFBase* value) {
  if (!value || value->ObjectType() != otName) return std::string();
  return static_cast<TPDFName*>(value)->Value();
}

class TOutputCheck {
 public:
  explicit TOutputCheck(TPDFDocument& document) : FDocument(document), FRepository(*document.Repository()) {}

  QStringList Run() {
    const int32_t maxDepth = FRepository.Limits().MaxWrittenValueDepth;
    for (int32_t number : FRepository.InUseNumbers())
      if (TPDFBase* object = FRepository.FindObject(number)) Visit(object, 0, maxDepth);
    CheckIntent();
    CheckAnnotations();
    for (TPDFStream* content : FContents) CheckContent(*content);
    if (FColours && !FHasIntent) Add(QStringLiteral("Device colour is used, but the output has no output intent."));
    return FProblems;
  }

 private:
  void Add(const QString& problem) {
    if (!FProblems.contains(problem)) FProblems.push_back(problem);
  }

  void Visit(TPDFBase* value, int32_t depth, int32_t maxDepth) {
    if (!value || depth > maxDepth || !FVisited.insert(value).second) return;
    if (value->ObjectType() == otStream) {
      auto* stream = static_cast<TPDFStream*>(value);
      TPDFDictionary* d = stream->Dictionary();
      if (!d) return;
      const std::string subtype = NameOf(d->GetValue("Subtype"));
      int32_t patternType = 0;
      if (subtype == "Form" || (PDFLibInteger(&FRepository, *d, "PatternType", patternType) && patternType == 1))
        FContents.insert(stream);
      Visit(d, depth + 1, maxDepth);
      return;
    }
    if (value->ObjectType() == otName) {
      NoteName(NameOf(value));
      return;
    }
    if (value->ObjectType() == otArray) {
      auto* a = static_cast<TPDFArray*>(value);
      for (int32_t i = 0; i < a->Count(); ++i) {
        TPDFBase* child = a->GetElement(i);
        if (child && child->ObjectType() != otIndirectReference) Visit(child, depth + 1, maxDepth);
      }
      return;
    }
    if (value->ObjectType() != otDictionary) return;
    auto* d = static_cast<TPDFDictionary*>(value);
    const std::string type = NameOf(d->GetValue("Type"));
    if (type == "Font") CheckFont(*d);
    if (type == "Page") AddContents(d->GetValue("Contents"));
    if (TPDFDictionary* procs = FRepository.ResolveDictionary(d->GetValue("CharProcs")))
      for (const auto& [key, proc] : procs->Entries()) {
        (void)key;
        AddContents(proc.Get());
      }
    for (const auto& [key, child] : d->Entries()) {
      if (!child || child->ObjectType() == otIndirectReference) continue;
      if (key == "Alternate" && child->ObjectType() == otName) continue;
      Visit(child.Get(), depth + 1, maxDepth);
    }
  }

  void NoteName(const std::string& name) {
    if (name == "DeviceGray") FColours |= 1;
    if (name == "DeviceRGB") FColours |= 2;
    if (name == "DeviceCMYK") FColours |= 4;
  }

  void AddContents(TPDFBase* value) {
    TPDFBase* resolved = FRepository.Resolve(value);
    if (resolved && resolved->ObjectType() == otStream) {
      FContents.insert(static_cast<TPDFStream*>(resolved));
    } else if (resolved && resolved->ObjectType() == otArray) {
      auto* a = static_cast<TPDFArray*>(resolved);
      for (int32_t i = 0; i < a->Count(); ++i) {
        TPDFBase* element = FRepository.Resolve(a->GetElement(i));
        if (element && element->ObjectType() == otStream) FContents.insert(static_cast<TPDFStream*>(element));
      }
    }
  }

  bool HasProgram(TPDFDictionary* descriptor) {
    if (!descriptor) return false;
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
      TPDFBase* program = FRepository.Resolve(descriptor->GetValue(key));
      if (program && program->ObjectType() == otStream) return true;
    }
    return false;
  }

  void CheckFont(TPDFDictionary& font) {
    const std::string subtype = NameOf(font.GetValue("Subtype"));
    if (subtype == "Type3" || subtype == "CIDFontType0" || subtype == "CIDFontType2") return;
    const QString baseFont = QString::fromStdString(NameOf(font.GetValue("BaseFont")));
    TPDFDictionary* program = &font;
    if (subtype == "Type0") {
      auto* descendants = dynamic_cast<TPDFArray*>(FRepository.Resolve(font.GetValue("DescendantFonts")));
      program = descendants && descendants->Count() > 0 ? FRepository.ResolveDictionary(descendants->GetElement(0))
                                                        : nullptr;
      if (!program) {
        Add(QStringLiteral("The composite font %1 has no descendant font.").arg(baseFont));
        return;
      }
    }
    if (!HasProgram(FRepository.ResolveDictionary(program->GetValue("FontDescriptor"))))
      Add(QStringLiteral("The font %1 is not embedded.").arg(baseFont));
  }

  void CheckIntent() {
    TPDFDictionary* root = FRepository.Root();
    auto* intents = root ? dynamic_cast<TPDFArray*>(FRepository.Resolve(root->GetValue("OutputIntents"))) : nullptr;
    for (int32_t i = 0; intents && i < intents->Count(); ++i) {
      TPDFDictionary* intent = FRepository.ResolveDictionary(intents->GetElement(i));
      if (!intent || NameOf(intent->GetValue("S")) != "GTS_PDFA1") continue;
      TPDFBase* profile = FRepository.Resolve(intent->GetValue("DestOutputProfile"));
      if (profile && profile->ObjectType() == otStream) FHasIntent = true;
    }
  }

  void CheckAnnotations() {
    for (int32_t p = 0; p < FDocument.PageCount(); ++p) {
      TPDFPage* page = FDocument.GetPageInfo(p).Page();
      TPDFDictionary* dictionary = page ? page->Dictionary() : nullptr;
      auto* annots = dictionary ? dynamic_cast<TPDFArray*>(FRepository.Resolve(dictionary->GetValue("Annots"))) : nullptr;
      for (int32_t i = 0; annots && i < annots->Count(); ++i) {
        TPDFDictionary* annot = FRepository.ResolveDictionary(annots->GetElement(i));
        if (!annot) continue;
        const std::string subtype = NameOf(annot->GetValue("Subtype"));
        const QString kind = QStringLiteral("/") + QString::fromStdString(subtype);
        if (subtype == "Sound" || subtype == "Movie" || subtype == "Screen" || subtype == "3D" ||
            subtype == "RichMedia" || subtype == "TrapNet") {
          Add(QStringLiteral("Annotation %1 on page %2 is of a kind PDF/A forbids.").arg(kind).arg(p + 1));
          continue;
        }
        int32_t flags = 0;
        const bool hasFlags = PDFLibInteger(&FRepository, *annot, "F", flags);
        if ((subtype != "Popup" || hasFlags) && (!(flags & 4) || (flags & (1 | 2 | 32 | 256))))
          Add(QStringLiteral("Annotation %1 on page %2 has the flags %3.").arg(kind).arg(p + 1).arg(flags));
        TPDFDictionary* ap = FRepository.ResolveDictionary(annot->GetValue("AP"));
        if (ap && (ap->Contains("D") || ap->Contains("R")))
          Add(QStringLiteral("Annotation %1 on page %2 has appearances besides the normal one.").arg(kind).arg(p + 1));
        TPDFBase* normal = ap ? FRepository.Resolve(ap->GetValue("N")) : nullptr;
        if (normal && normal->ObjectType() == otStream) FContents.insert(static_cast<TPDFStream*>(normal));
        if (normal && normal->ObjectType() == otDictionary)
          for (const auto& [state, form] : static_cast<TPDFDictionary*>(normal)->Entries()) {
            (void)state;
            AddContents(form.Get());
          }
        if (subtype == "Popup" || subtype == "Link" || Degenerate(*annot)) continue;
        if (!normal || (normal->ObjectType() != otStream && normal->ObjectType() != otDictionary))
          Add(QStringLiteral("Annotation %1 on page %2 has no appearance stream.").arg(kind).arg(p + 1));
      }
    }
  }

  bool Degenerate(TPDFDictionary& annot) {
    auto* rect = dynamic_cast<TPDFArray*>(FRepository.Resolve(annot.GetValue("Rect")));
    if (!rect || rect->Count() != 4) return false;
    double v[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < 4; ++k) {
      TPDFBase* e = FRepository.Resolve(rect->GetElement(k));
      if (e && e->ObjectType() == otInteger) v[k] = static_cast<TPDFInteger*>(e)->Value();
      else if (e && e->ObjectType() == otDouble) v[k] = static_cast<TPDFDouble*>(e)->Value();
    }
    return v[0] == v[2] || v[1] == v[3];
  }

  void CheckContent(TPDFStream& content) {
    const std::vector<uint8_t> data = content.UncompressData(true, &FRepository);
    FColours |= PDFLibContentColours(data);
    for (const TInlineImageHeader& header : PDFLibInlineImageHeaders(data)) {
      std::set<std::string> keys;
      for (const TInlineImageEntry& entry : header.Entries) {
        const std::string key = PDFLibInlineImageKey(entry.Key);
        if (!keys.insert(key).second)
          Add(QStringLiteral("An inline image names /%1 twice.").arg(QString::fromStdString(key)));
        if (key == "Interpolate") Add(QStringLiteral("An inline image asks for interpolation."));
      }
    }
  }

 private:
  TPDFDocument& FDocument;
  TPDFDocumentRepository& FRepository;
  std::unordered_set<const TPDFBase*> FVisited;
  std::set<TPDFStream*> FContents;
  QStringList FProblems;
  int32_t FColours = 0;
  bool FHasIntent = false;
};

}  // namespace

bool PDFLibVerifyOutput(std::vector<uint8_t> bytes, QString& problems) {
  problems.clear();
  try {
    auto document = TPDFDocument::Create();
    document->LoadFromBytes(std::move(bytes), QStringLiteral("output"));
    if (document->IsEmpty() || !document->Repository() || !document->Repository()->Root()) {
      problems = QStringLiteral("The written output holds no document.");
      return false;
    }
    TOutputCheck check(*document);
    const QStringList found = check.Run();
    problems = found.join(QLatin1Char(' '));
    return found.isEmpty();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    problems = QStringLiteral("The written output cannot be read back: %1").arg(QString::fromUtf8(error.what()));
    return false;
  }
}

}  // namespace orvo::pdflib

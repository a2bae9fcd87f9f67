// What the PDF/A conversion repairs before it writes, where the page looks
// as it did: names that are no UTF-8 text written as UTF-8 (consistently in
// objects and content), abbreviated filter names written in full, LZW data
// as Flate, content streams without operators PDF does not know, font
// dictionaries completed with what readers assume, references to removed
// annotations taken out of the structure and field trees. What cannot be
// repaired is logged as a value error with its object, page and reason, and
// the conversion refuses the output.

#include "pdflib/pdflib_internal.h"

#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_writer_helper.h"

#include <algorithm>
#include <functional>
#include <set>

namespace orvo::pdflib {

using namespace pdf;

namespace {

std::string NameOf(TPDFBase* value) {
  if (!value || value->ObjectType() != otName) return std::string();
  return static_cast<TPDFName*>(value)->Value();
}

// A stream of the data given, Flate-compressed, with the dictionary's other entries.
TPDFRef<TPDFStream> FlateStream(TPDFDictionary& from, std::span<const uint8_t> data) {
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  for (const auto& [key, value] : from.Entries())
    if (key != "Filter" && key != "DecodeParms" && key != "Length" && key != "DL") dictionary->Add(key, value.Get());
  dictionary->AddName("Filter", "FlateDecode");
  return TPDFRef<TPDFStream>(new TPDFStream(PDFDeflate(data), dictionary.Get()));
}

bool IsFontSubtype(const std::string& subtype) {
  return subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType" || subtype == "Type3" ||
         subtype == "Type0" || subtype == "CIDFontType0" || subtype == "CIDFontType2";
}

}  // namespace

TOutputRepair::TOutputRepair(TPDFLibrary& library) : FLib(library), FRepository(*library.Repository()) {}

const std::unordered_set<int32_t>& TOutputRepair::Reachable() {
  if (!FReachableKnown) {
    FReachable = PDFLibReachableObjects(FRepository);
    FReachableKnown = true;
  }
  return FReachable;
}

const std::unordered_map<int32_t, int32_t>& TOutputRepair::Pages() {
  if (!FPagesKnown) {
    FPages = PDFLibObjectPages(*FLib.FDocument);
    FPagesKnown = true;
  }
  return FPages;
}

void TOutputRepair::Refuse(const QString& message, int32_t number) {
  const auto page = number > 0 ? Pages().find(number) : Pages().end();
  FLib.Log(etValueError, message, number, page == Pages().end() ? -1 : page->second);
}

// --- Names ----------------------------------------------------------------------------------------

void TOutputRepair::RenameIn(TPDFBase* value, int32_t depth) {
  if (!value || depth > FRepository.Limits().MaxWrittenValueDepth) return;
  switch (value->ObjectType()) {
    case otName: {
      auto* name = static_cast<TPDFName*>(value);
      if (!PDFLibIsNameText(name->Value())) name->SetValue(PDFLibUtf8Name(name->Value()));
      return;
    }
    case otStream: RenameIn(static_cast<TPDFStream*>(value)->Dictionary(), depth + 1); return;
    case otArray: {
      auto* array = static_cast<TPDFArray*>(value);
      for (int32_t i = 0; i < array->Count(); ++i) RenameIn(array->GetElement(i), depth + 1);
      return;
    }
    case otDictionary: {
      auto* d = static_cast<TPDFDictionary*>(value);
      std::vector<std::string> renamed;
      for (const auto& [key, child] : d->Entries()) {
        if (!PDFLibIsNameText(key)) renamed.push_back(key);
        if (child && child->ObjectType() != otIndirectReference) RenameIn(child.Get(), depth + 1);
      }
      for (const std::string& key : renamed) {
        TPDFRef<TPDFBase> keep(d->GetValue(key));
        d->Remove(key);
        d->Add(PDFLibUtf8Name(key), keep);
      }
      return;
    }
    default: return;
  }
}

void TOutputRepair::RenameNames() {
  for (int32_t number : FRepository.InUseNumbers()) RenameIn(FRepository.FindObject(number), 0);
  if (TPDFDictionary* root = FRepository.DirectRoot()) RenameIn(root, 0);
}

// --- Streams --------------------------------------------------------------------------------------

bool TOutputRepair::Decode(TPDFStream& stream, int32_t number, std::vector<uint8_t>& data, bool& complete) {
  // The data decoded for the document stay within the budget of its size.
  if (FOverBudget || FFailed.count(number)) return false;
  FRaw += int64_t(stream.DecryptedData().size());
  const int64_t left = FRepository.Limits().DecodeBudget(FRaw) - FDecoded;
  try {
    data = PDFLibDecodeStrictly(stream, FRepository, complete,
                                std::min(FRepository.Limits().MaxDecodedStreamSize, std::max<int64_t>(left, 0)));
  } catch (const EPDFLibDecodeError& error) {
    FFailed.insert(number);
    Refuse(QStringLiteral("%1 cannot be decoded: %2.").arg(PDFLibWhere(Pages(), number), error.Problem()), number);
    return false;
  }
  FDecoded += int64_t(data.size());
  if (!complete && FDecoded >= FRepository.Limits().DecodeBudget(FRaw)) {
    FOverBudget = true;
    Refuse(QStringLiteral("The streams of the document decode to more data than are checked."));
    return false;
  }
  return true;
}

void TOutputRepair::RepairStreams() {
  std::vector<int32_t> numbers(Reachable().begin(), Reachable().end());
  std::sort(numbers.begin(), numbers.end());
  for (int32_t number : numbers) {
    TPDFBase* object = FRepository.FindObject(number);
    if (!object || object->ObjectType() != otStream) continue;
    auto* stream = static_cast<TPDFStream*>(object);
    TPDFDictionary* d = stream->Dictionary();
    if (!d) continue;
    // Abbreviations (the names inline images use) are written in full.
    bool lzw = false;
    if (TPDFBase* filter = FRepository.Resolve(d->GetValue("Filter"))) {
      auto full = [&](TPDFBase* value) {
        auto* name = value && value->ObjectType() == otName ? static_cast<TPDFName*>(value) : nullptr;
        const char* written = name ? PDFLibFullFilterName(name->Value()) : nullptr;
        if (!written) return;
        if (name->Value() != written) name->SetValue(written);
        if (name->Value() == "LZWDecode") lzw = true;
      };
      if (filter->ObjectType() == otArray) {
        auto* list = static_cast<TPDFArray*>(filter);
        for (int32_t i = 0; i < list->Count(); ++i) full(FRepository.Resolve(list->GetElement(i)));
      } else {
        full(filter);
      }
    }
    std::vector<uint8_t> data;
    bool complete = false;
    if (!Decode(*stream, number, data, complete)) continue;
    if (!lzw) continue;
    // LZW is not allowed: the data are written with Flate.
    if (!complete) {
      Refuse(QStringLiteral("The LZW-compressed stream %1 cannot be re-encoded.").arg(number), number);
      continue;
    }
    TPDFRef<TPDFStream> replaced = FlateStream(*d, data);
    replaced->SetNumber(number);
    replaced->SetGeneration(0);
    FRepository.Add(number, replaced.Get(), true);
  }
}

// --- Content --------------------------------------------------------------------------------------

bool TOutputRepair::RepairContent(const QString& where, int32_t number, std::vector<uint8_t>& data) {
  if (PDFLibContentProblems(data).isEmpty()) return false;
  QStringList problems;
  if (PDFLibRepairContent(data, problems)) return true;
  if (problems.isEmpty()) return false;
  Refuse(QStringLiteral("%1: its content does not parse (%2).").arg(where, problems.join(QStringLiteral("; "))),
         number);
  return false;
}

void TOutputRepair::RepairPageContents(TPDFPage& page, int32_t pageNumber) {
  TPDFDictionary* dictionary = page.Dictionary();
  if (!dictionary) return;
  TPDFBase* contents = FRepository.Resolve(dictionary->GetValue("Contents"));
  if (!contents) return;
  std::vector<TPDFStream*> parts;
  if (contents->ObjectType() == otStream) {
    parts.push_back(static_cast<TPDFStream*>(contents));
  } else if (contents->ObjectType() == otArray) {
    auto* array = static_cast<TPDFArray*>(contents);
    for (int32_t i = array->Count() - 1; i >= 0; --i) {
      TPDFBase* part = FRepository.Resolve(array->GetElement(i));
      if (part && part->ObjectType() == otStream) continue;
      // Readers pass over what is no stream.
      array->ElementList().Delete(i);
    }
    for (int32_t i = 0; i < array->Count(); ++i)
      parts.push_back(static_cast<TPDFStream*>(FRepository.Resolve(array->GetElement(i))));
  } else {
    dictionary->Remove("Contents");
    return;
  }
  // The parts read as one stream: a token may go on in the next part.
  std::vector<uint8_t> joined;
  for (TPDFStream* part : parts) {
    std::vector<uint8_t> data;
    bool complete = false;
    if (!Decode(*part, part->Number(), data, complete)) return;  // refused with its object
    if (!complete) return;
    joined.insert(joined.end(), data.begin(), data.end());
    joined.push_back('\n');
  }
  TPDFStream* first = parts.empty() ? nullptr : parts.front();
  if (!first || !RepairContent(QStringLiteral("Page %1").arg(pageNumber), dictionary->Number(), joined))
    return;
  TPDFDictionary empty;
  TPDFRef<TPDFStream> replaced = FlateStream(first->Dictionary() ? *first->Dictionary() : empty, joined);
  const int32_t number = FLib.AddObject(replaced.Get());
  dictionary->Add("Contents", FLib.Reference(number));
}

void TOutputRepair::RepairContents(const std::vector<TPDFRef<TPDFStream>>& contents) {
  TPDFDocument& document = *FLib.FDocument;
  std::unordered_set<int32_t> pageParts;
  for (int32_t p = 0; p < document.PageCount(); ++p) {
    TPDFPage* page = document.GetPageInfo(p).Page();
    if (!page || !page->Dictionary()) continue;
    TPDFBase* contentsValue = FRepository.Resolve(page->Dictionary()->GetValue("Contents"));
    if (contentsValue && contentsValue->ObjectType() == otStream) pageParts.insert(contentsValue->Number());
    if (auto* array = dynamic_cast<TPDFArray*>(contentsValue))
      for (int32_t i = 0; i < array->Count(); ++i)
        if (TPDFBase* part = array->GetElement(i); part && part->ObjectType() == otIndirectReference)
          pageParts.insert(part->Number());
    RepairPageContents(*page, p + 1);
  }
  // Forms, patterns, glyphs and appearances: each stream on its own.
  for (const TPDFRef<TPDFStream>& content : contents) {
    const int32_t number = content->Number();
    if (number <= 0 || pageParts.count(number) || !Reachable().count(number)) continue;
    TPDFBase* current = FRepository.FindObject(number);
    if (!current || current->ObjectType() != otStream) continue;
    auto* stream = static_cast<TPDFStream*>(current);
    std::vector<uint8_t> data;
    bool complete = false;
    if (!stream->Dictionary() || !Decode(*stream, number, data, complete) || !complete) continue;
    if (!RepairContent(PDFLibWhere(Pages(), number), number, data)) continue;
    TPDFRef<TPDFStream> replaced = FlateStream(*stream->Dictionary(), data);
    replaced->SetNumber(number);
    replaced->SetGeneration(0);
    FRepository.Add(number, replaced.Get(), true);
  }
}

// --- Fonts ----------------------------------------------------------------------------------------

void TOutputRepair::CompleteFont(TPDFDictionary& font) {
  if (!FCompleted.insert(&font).second) return;
  if (NameOf(font.GetValue("Type")) != "Font") font.AddName("Type", "Font");
  std::string subtype = NameOf(FRepository.Resolve(font.GetValue("Subtype")));
  // A font naming only its base font is read as a Type 1 font.
  if (subtype.empty() && font.Contains("BaseFont")) {
    font.AddName("Subtype", "Type1");
    subtype = "Type1";
  }
  if (subtype == "Type0") {
    if (auto* descendants = dynamic_cast<TPDFArray*>(FRepository.Resolve(font.GetValue("DescendantFonts"))))
      for (int32_t i = 0; i < descendants->Count(); ++i)
        if (TPDFDictionary* cid = FRepository.ResolveDictionary(descendants->GetElement(i))) CompleteFont(*cid);
    return;
  }
  if (subtype != "CIDFontType2") return;
  // A CID font of a TrueType program maps CIDs to glyphs one to one where it
  // says nothing else; PDF/A asks it to say so.
  TPDFDictionary* descriptor = FRepository.ResolveDictionary(font.GetValue("FontDescriptor"));
  TPDFBase* program = descriptor ? FRepository.Resolve(descriptor->GetValue("FontFile2")) : nullptr;
  if (program && program->ObjectType() == otStream && !font.Contains("CIDToGIDMap"))
    font.AddName("CIDToGIDMap", "Identity");
}

void TOutputRepair::CompleteFonts() {
  for (int32_t number : FRepository.InUseNumbers()) {
    TPDFBase* object = FRepository.FindObject(number);
    TPDFDictionary* d = object && object->ObjectType() == otStream ? static_cast<TPDFStream*>(object)->Dictionary()
                                                                   : dynamic_cast<TPDFDictionary*>(object);
    if (!d) continue;
    std::vector<TPDFDictionary*> resources;
    if (TPDFDictionary* r = FRepository.ResolveDictionary(d->GetValue("Resources"))) resources.push_back(r);
    if (TPDFDictionary* r = FRepository.ResolveDictionary(d->GetValue("DR"))) resources.push_back(r);
    for (TPDFDictionary* r : resources) {
      TPDFDictionary* fonts = FRepository.ResolveDictionary(r->GetValue("Font"));
      if (!fonts) continue;
      std::vector<std::string> removed;
      for (const auto& [key, value] : fonts->Entries()) {
        TPDFDictionary* font = FRepository.ResolveDictionary(value.Get());
        // What is no font at all (an empty dictionary, a number) shows no text in any reader.
        if (!font || (!font->Contains("BaseFont") && !IsFontSubtype(NameOf(FRepository.Resolve(font->GetValue("Subtype"))))))
          removed.push_back(key);
        else
          CompleteFont(*font);
      }
      for (const std::string& key : removed) fonts->Remove(key);
    }
  }
}

// --- Annotations ----------------------------------------------------------------------------------

void TOutputRepair::RemoveReferences(std::unordered_set<int32_t> removed) {
  if (removed.empty()) return;
  auto names = [&](TPDFBase* value) {
    return value && value->ObjectType() == otIndirectReference && removed.count(value->Number()) != 0;
  };
  // The pop-ups of removed annotations go with them; other annotations no
  // longer point to them.
  TPDFDocument& document = *FLib.FDocument;
  for (int32_t p = 0; p < document.PageCount(); ++p) {
    TPDFPage* page = document.GetPageInfo(p).Page();
    auto* annots = page && page->Dictionary()
                       ? dynamic_cast<TPDFArray*>(FRepository.Resolve(page->Dictionary()->GetValue("Annots")))
                       : nullptr;
    if (!annots) continue;
    for (int32_t i = annots->Count() - 1; i >= 0; --i) {
      TPDFDictionary* annot = FRepository.ResolveDictionary(annots->GetElement(i));
      if (!annot) continue;
      if (names(annot->GetValue("Parent"))) {
        if (annots->GetElement(i)->ObjectType() == otIndirectReference) removed.insert(annots->GetElement(i)->Number());
        annots->ElementList().Delete(i);
      }
    }
    for (int32_t i = 0; i < annots->Count(); ++i)
      if (TPDFDictionary* annot = FRepository.ResolveDictionary(annots->GetElement(i)))
        for (const char* key : {"Popup", "IRT"})
          if (names(annot->GetValue(key))) annot->Remove(key);
  }
  TPDFDictionary* root = FRepository.Root();
  if (!root) return;
  const int32_t maxDepth = FRepository.Limits().MaxWrittenValueDepth;
  // The field tree: fields and kids that are the removed widgets.
  std::function<void(TPDFBase*, int32_t)> fields = [&](TPDFBase* value, int32_t depth) {
    auto* list = dynamic_cast<TPDFArray*>(FRepository.Resolve(value));
    if (!list || depth > maxDepth) return;
    for (int32_t i = list->Count() - 1; i >= 0; --i) {
      if (names(list->GetElement(i))) {
        list->ElementList().Delete(i);
        continue;
      }
      if (TPDFDictionary* field = FRepository.ResolveDictionary(list->GetElement(i))) fields(field->GetValue("Kids"), depth + 1);
    }
  };
  if (TPDFDictionary* form = FRepository.ResolveDictionary(root->GetValue("AcroForm"))) fields(form->GetValue("Fields"), 0);
  // The structure tree: object references to them go, parent-tree entries become null.
  std::unordered_set<const TPDFBase*> seen;
  std::function<void(TPDFBase*, int32_t)> structure = [&](TPDFBase* value, int32_t depth) {
    TPDFBase* resolved = FRepository.Resolve(value);
    if (!resolved || depth > maxDepth || !seen.insert(resolved).second) return;
    if (resolved->ObjectType() == otArray) {
      auto* list = static_cast<TPDFArray*>(resolved);
      for (int32_t i = list->Count() - 1; i >= 0; --i) {
        TPDFBase* element = list->GetElement(i);
        TPDFDictionary* kid = FRepository.ResolveDictionary(element);
        if (names(element)) {
          list->SetElement(i, nullptr);
        } else if (kid && NameOf(kid->GetValue("Type")) == "OBJR" && names(kid->GetValue("Obj"))) {
          list->ElementList().Delete(i);
        } else {
          structure(element, depth + 1);
        }
      }
      return;
    }
    if (resolved->ObjectType() != otDictionary) return;
    auto* d = static_cast<TPDFDictionary*>(resolved);
    for (const char* key : {"K", "Nums", "Kids", "ParentTree"}) {
      TPDFBase* child = d->GetValue(key);
      TPDFDictionary* kid = FRepository.ResolveDictionary(child);
      if (names(child) || (kid && NameOf(kid->GetValue("Type")) == "OBJR" && names(kid->GetValue("Obj"))))
        d->Remove(key);
      else
        structure(child, depth + 1);
    }
  };
  structure(root->GetValue("StructTreeRoot"), 0);
}

}  // namespace orvo::pdflib

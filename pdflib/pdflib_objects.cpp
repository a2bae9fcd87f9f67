// Walking the objects of a document: the ones a save writes (reachable from
// the catalog and the information dictionary) and the page each is first
// used on, so that a problem can name its object and its page.

#include "pdflib/pdflib_internal.h"

#include "pdf/document/pdf_page.h"

#include <unordered_set>

namespace orvo::pdflib {

using namespace pdf;

namespace {

// Calls `reference` for every reference inside a value (without following
// them), `dictionary` for every dictionary (a stream's too); bounded depth.
template <class OnReference, class OnDictionary>
void ForEachInside(TPDFBase* value, int32_t depth, int32_t maxDepth, OnReference&& reference,
                   OnDictionary&& dictionary) {
  // Callers hand over what GetValue and FindObject answer unchecked, so null ends here. What is
  // nested deeper than maxDepth is passed over without a report.
  if (!value || depth > maxDepth) return;
  switch (value->ObjectType()) {
    case otIndirectReference: reference(value->Number(), std::string()); return;
    case otStream:
      ForEachInside(static_cast<TPDFStream*>(value)->Dictionary(), depth + 1, maxDepth, reference, dictionary);
      return;
    case otArray: {
      auto* array = static_cast<TPDFArray*>(value);
      for (int32_t i = 0; i < array->Count(); ++i)
        ForEachInside(array->GetElement(i), depth + 1, maxDepth, reference, dictionary);
      return;
    }
    case otDictionary: {
      auto* d = static_cast<TPDFDictionary*>(value);
      // False from the callback leaves out the whole dictionary, its direct values included.
      if (!dictionary(*d)) return;
      for (const auto& [key, child] : d->Entries()) {
        if (!child) continue;
        // Handled here and not by the recursion because the key is known only here: a reference
        // standing directly under "Parent" arrives with that key, one inside an array arrives with
        // an empty key.
        if (child->ObjectType() == otIndirectReference) reference(child->Number(), key);
        else ForEachInside(child.Get(), depth + 1, maxDepth, reference, dictionary);
      }
      return;
    }
    default: return;
  }
}

}  // namespace

// A worklist over object numbers: `reached` is both the answer and the record of what was visited,
// `pending` holds the numbers still to be opened. A number stays in the answer even when no object
// is found for it.
std::unordered_set<int32_t> PDFLibReachableObjects(TPDFObjectTable& table) {
  std::unordered_set<int32_t> reached;
  std::vector<int32_t> pending;
  std::vector<TPDFBase*> direct;
  // The insertion succeeds only the first time, so each number is queued once and cycles (a page
  // names its parent, whose kids name the page) come to an end.
  auto add = [&](int32_t number, const std::string&) {
    if (number > 0 && reached.insert(number).second) pending.push_back(number);
  };
  // The limit counts nesting within one object: the depth starts again at 0 for each number taken
  // from `pending`, so a long chain of references is not cut short.
  const int32_t maxDepth = table.Limits().MaxWrittenValueDepth;
  auto any = [](TPDFDictionary&) { return true; };
  if (TPDFDictionary* trailer = table.Trailer()) {
    ForEachInside(trailer->GetValue("Root"), 0, maxDepth, add, any);
    ForEachInside(trailer->GetValue("Info"), 0, maxDepth, add, any);
  }
  // The root as the table knows it is added too, in case the trailer does not lead to it; one
  // reached already is not queued again.
  if (table.RootNumber() > 0) add(table.RootNumber(), std::string());
  else if (TPDFDictionary* root = table.DirectRoot()) ForEachInside(root, 0, maxDepth, add, any);
  while (!pending.empty()) {
    const int32_t number = pending.back();
    pending.pop_back();
    ForEachInside(table.FindObject(number), 0, maxDepth, add, any);
  }
  return reached;
}

// Pages are walked in order and emplace keeps the first entry, so a font shared by pages 2 and 5
// is answered with 2. Objects that no page reaches are absent from the map.
std::unordered_map<int32_t, int32_t> PDFLibObjectPages(TPDFDocument& document) {
  std::unordered_map<int32_t, int32_t> pages;
  TPDFDocumentRepository* repository = document.Repository();
  if (!repository) return pages;
  const int32_t maxDepth = repository->Limits().MaxWrittenValueDepth;
  // Links out of what a page draws: to its tree, other pages and the
  // document's structure.
  static const std::unordered_set<std::string> away = {"Parent", "P",  "Popup", "IRT", "Dest", "A",
                                                       "AA",     "PA", "Next",  "Prev", "First", "Last",
                                                       "StructParent", "StructParents", "B", "Thread", "V"};
  for (int32_t p = 0; p < document.PageCount(); ++p) {
    TPDFPage* page = document.GetPageInfo(p).Page();
    TPDFDictionary* dictionary = page ? page->Dictionary() : nullptr;
    if (!dictionary) continue;
    std::vector<int32_t> pending;
    // An object already given to an earlier page is not walked again, so what was reached through
    // it keeps that page as well.
    auto add = [&](int32_t number, const std::string& key) {
      if (number <= 0 || away.count(key)) return;
      if (pages.emplace(number, p + 1).second) pending.push_back(number);
    };
    // The page being walked may be entered, but no other page, page tree node or catalog: through
    // one of those the walk would run on into the rest of the document and credit it to this page.
    auto notPage = [&](TPDFDictionary& d) {
      if (&d == dictionary) return true;
      TPDFBase* type = d.GetValue("Type");
      const std::string name = type && type->ObjectType() == otName ? static_cast<TPDFName*>(type)->Value() : "";
      return name != "Page" && name != "Pages" && name != "Catalog";
    };
    // Entered before the walk, so that a reference back to the page finds its number taken and
    // does not queue it.
    if (page->Dictionary()->Number() > 0) pages.emplace(page->Dictionary()->Number(), p + 1);
    ForEachInside(dictionary, 0, maxDepth, add, notPage);
    while (!pending.empty()) {
      const int32_t number = pending.back();
      pending.pop_back();
      ForEachInside(repository->FindObject(number), 0, maxDepth, add, notPage);
    }
  }
  return pages;
}

// With 12 mapped to 3, number 12 gives "Object 12 on page 3", an unmapped 13 gives "Object 13",
// and 0 gives "A direct object".
QString PDFLibWhere(const std::unordered_map<int32_t, int32_t>& pages, int32_t number) {
  if (number <= 0) return QStringLiteral("A direct object");
  const auto found = pages.find(number);
  if (found == pages.end()) return QStringLiteral("Object %1").arg(number);
  return QStringLiteral("Object %1 on page %2").arg(number).arg(found->second);
}

}  // namespace orvo::pdflib

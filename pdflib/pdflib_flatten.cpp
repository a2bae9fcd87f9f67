// The visible signatures of a signed source drawn into their pages: a save
// does not carry the source's signatures over (they would no longer cover
// the file), so their fields and widgets go, and what the page showed of
// them is kept as page content, the way the form flattening draws a widget.

#include "pdflib/pdflib_internal.h"

#include "pdf/core/pdf_writer.h"
#include "pdf/document/pdf_page.h"

#include <array>
#include <cmath>
#include <functional>

namespace orvo::pdflib {

using namespace pdf;

namespace {


// The array must have as many elements as `out`, integers or reals, all finite. A missing array or
// a wrong count leaves `out` untouched; a bad element further on leaves the earlier ones already
// written.
bool Numbers(TPDFObjectTable& table, TPDFBase* value, std::span<double> out) {
  auto* array = dynamic_cast<TPDFArray*>(table.Resolve(value));
  if (!array || array->Count() != int32_t(out.size())) return false;
  for (int32_t i = 0; i < array->Count(); ++i) {
    TPDFBase* e = table.Resolve(array->GetElement(i));
    if (e && e->ObjectType() == otInteger) out[size_t(i)] = static_cast<TPDFInteger*>(e)->Value();
    else if (e && e->ObjectType() == otDouble) out[size_t(i)] = static_cast<TPDFDouble*>(e)->Value();
    else return false;
    if (!std::isfinite(out[size_t(i)])) return false;
  }
  return true;
}

// The widgets of the signed signature fields (what a save leaves out): a
// field of type "Sig" (inherited) with a value, and the kids of such a field.
std::unordered_set<const TPDFDictionary*> SignedWidgets(TPDFDocumentRepository& repository) {
  std::unordered_set<const TPDFDictionary*> widgets;
  TPDFDictionary* root = repository.Root();
  TPDFDictionary* form = root ? repository.ResolveDictionary(root->GetValue("AcroForm")) : nullptr;
  if (!form) return widgets;
  std::unordered_set<const TPDFBase*> seen;
  const int32_t maxDepth = repository.Limits().MaxPageTreeDepth;
  std::function<void(TPDFBase*, const std::string&, int32_t)> walk = [&](TPDFBase* list, const std::string& inherited,
                                                                        int32_t depth) {
    auto* kids = dynamic_cast<TPDFArray*>(repository.Resolve(list));
    if (!kids || depth > maxDepth) return;
    for (int32_t i = 0; i < kids->Count(); ++i) {
      TPDFDictionary* field = repository.ResolveDictionary(kids->GetElement(i));
      // A field seen before is not entered again, which ends the walk when Kids lead back to an
      // ancestor.
      if (!field || !seen.insert(field).second) continue;
      std::string type = PDFLibNameOf(repository.Resolve(field->GetValue("FT")));
      if (type.empty()) type = inherited;
      // The value is looked for on the field itself, while the type may come from above. The kids
      // of a signed field are added here directly, without asking for a type or value of their
      // own.
      if (type == "Sig" && field->GetValue("V")) {
        widgets.insert(field);
        if (auto* children = dynamic_cast<TPDFArray*>(repository.Resolve(field->GetValue("Kids"))))
          for (int32_t k = 0; k < children->Count(); ++k)
            if (TPDFDictionary* widget = repository.ResolveDictionary(children->GetElement(k))) widgets.insert(widget);
        continue;
      }
      walk(field->GetValue("Kids"), type, depth + 1);
    }
  };
  walk(form->GetValue("Fields"), std::string(), 0);
  return widgets;
}

// The normal appearance the widget shows (its state's form of a dictionary of states).
TPDFStream* ShownForm(TPDFDocumentRepository& repository, TPDFDictionary& widget) {
  TPDFDictionary* ap = repository.ResolveDictionary(widget.GetValue("AP"));
  TPDFBase* normal = ap ? repository.Resolve(ap->GetValue("N")) : nullptr;
  if (normal && normal->ObjectType() == otDictionary) {
    const std::string state = PDFLibNameOf(repository.Resolve(widget.GetValue("AS")));
    // Without an AS entry it cannot be told which state is shown, so nothing is drawn for this
    // widget.
    normal = state.empty() ? nullptr : repository.Resolve(static_cast<TPDFDictionary*>(normal)->GetValue(state));
  }
  return normal && normal->ObjectType() == otStream ? static_cast<TPDFStream*>(normal) : nullptr;
}

// The text is stored as it is, with an empty dictionary that names no filter.
TPDFRef<TPDFStream> ContentStream(const std::string& text) {
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  return TPDFRef<TPDFStream>(new TPDFStream(std::vector<uint8_t>(text.begin(), text.end()), dictionary.Get()));
}

}  // namespace

// Finds the signed widgets through the form, then looks for them among the annotations of the
// pages, so both must still be in place when this runs. A page that gets drawings has its Contents
// replaced by an array; the streams that draw the signatures are returned, one per such page.
std::vector<TPDFRef<TPDFStream>> PDFLibDrawSignedWidgets(TPDFLibrary& library) {
  std::vector<TPDFRef<TPDFStream>> made;
  TPDFDocumentRepository& repository = *library.Repository();
  const std::unordered_set<const TPDFDictionary*> signedWidgets = SignedWidgets(repository);
  if (signedWidgets.empty()) return made;
  TPDFDocument& document = *library.FDocument;
  for (int32_t p = 0; p < document.PageCount(); ++p) {
    TPDFPage* page = document.GetPageInfo(p).Page();
    TPDFDictionary* dictionary = page ? page->Dictionary() : nullptr;
    auto* annots = dictionary ? dynamic_cast<TPDFArray*>(repository.Resolve(dictionary->GetValue("Annots"))) : nullptr;
    if (!annots) continue;
    std::string drawn;
    TPDFDictionary* xobjects = nullptr;
    for (int32_t i = 0; i < annots->Count(); ++i) {
      TPDFBase* element = annots->GetElement(i);
      TPDFDictionary* widget = repository.ResolveDictionary(element);
      // Widgets are matched by address, which needs the repository to give the same dictionary
      // object here as it did in SignedWidgets.
      if (!widget || !signedWidgets.count(widget) || !element || element->ObjectType() != otIndirectReference) continue;
      int32_t flags = 0;
      PDFLibInteger(&repository, *widget, "F", flags);
      if (flags & (2 | 32)) continue;  // Hidden, NoView: not seen
      double rect[4], box[4], m[6] = {1, 0, 0, 1, 0, 0};
      TPDFStream* form = ShownForm(repository, *widget);
      // The page will refer to the form by its object number, so a form without one cannot be
      // drawn.
      if (!form || form->Number() <= 0 || !form->Dictionary() || !Numbers(repository, widget->GetValue("Rect"), rect) ||
          !Numbers(repository, form->Dictionary()->GetValue("BBox"), box))
        continue;
      // The result may be ignored: when there is no array of six, the identity set above remains.
      Numbers(repository, form->Dictionary()->GetValue("Matrix"), m);
      // The form's box through its matrix, fitted into the rectangle.
      double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
      for (const auto& [x, y] : std::array<std::pair<double, double>, 4>{
               {{box[0], box[1]}, {box[2], box[1]}, {box[0], box[3]}, {box[2], box[3]}}}) {
        // All four corners go through the matrix because a rotation can make any of them the
        // outermost.
        const double tx = m[0] * x + m[2] * y + m[4], ty = m[1] * x + m[3] * y + m[5];
        x0 = std::min(x0, tx), y0 = std::min(y0, ty), x1 = std::max(x1, tx), y1 = std::max(y1, ty);
      }
      // The rectangle may name its corners in either order, so the lower left one is worked out.
      const double left = std::min(rect[0], rect[2]), bottom = std::min(rect[1], rect[3]);
      const double width = std::abs(rect[2] - rect[0]), height = std::abs(rect[3] - rect[1]);
      // Written as negated comparisons so that NaN is refused too. An empty box would make the
      // scale below a division by zero.
      if (!(width > 0) || !(height > 0) || !(x1 - x0 > 0) || !(y1 - y0 > 0)) continue;
      const double sx = width / (x1 - x0), sy = height / (y1 - y0);
      // Done at the first widget that is really drawn, so a page without one keeps its resources
      // as they were; later widgets of the page use the same dictionary.
      if (!xobjects) {
        // The page's own resources (a copy of inherited ones), with an XObject dictionary.
        TPDFDictionary* resources = repository.ResolveDictionary(dictionary->GetValue("Resources"));
        if (!resources) {
          // Resources on the page hide the inherited ones entirely, so the entries of the nearest
          // ancestor that has any are taken over; otherwise the page's old content would lose its
          // fonts and images.
          TPDFRef<TPDFDictionary> own(new TPDFDictionary());
          TPDFDictionary* node = repository.ResolveDictionary(dictionary->GetValue("Parent"));
          for (int32_t depth = 0; node && depth < repository.Limits().MaxPageTreeDepth; ++depth) {
            if (TPDFDictionary* inherited = repository.ResolveDictionary(node->GetValue("Resources"))) {
              for (const auto& [key, value] : inherited->Entries()) own->Add(key, value.Get());
              break;
            }
            node = repository.ResolveDictionary(node->GetValue("Parent"));
          }
          dictionary->Add("Resources", own.Get());
          resources = own.Get();
        }
        xobjects = repository.ResolveDictionary(resources->GetValue("XObject"));
        if (!xobjects) {
          TPDFRef<TPDFDictionary> own(new TPDFDictionary());
          resources->Add("XObject", own.Get());
          xobjects = own.Get();
        }
      }
      std::string name;
      // The first pass always sets a name, the following ones count up while it is taken: a page
      // that has "OrvoSignature1" gets "OrvoSignature2".
      for (int32_t k = 1; name.empty() || xobjects->Contains(name); ++k) name = "OrvoSignature" + std::to_string(k);
      xobjects->Add(name, library.Reference(form->Number()));
      // "Do" tells forms from images by the Subtype, so an appearance stream without one could not
      // be painted from page content.
      if (!form->Dictionary()->Contains("Subtype")) {
        form->Dictionary()->AddName("Type", "XObject");
        form->Dictionary()->AddName("Subtype", "Form");
      }
      // The matrix holds just the fit, as "Do" applies the form's own Matrix itself. With a box
      // from 10 to 110 and a rectangle from 200 to 400, sx is 2 and the shift 200 - 2 * 10 = 180,
      // so 10 lands on 200 and 110 on 400.
      drawn += "q\n" + PDFFormatDouble(sx) + " 0 0 " + PDFFormatDouble(sy) + " " +
               PDFFormatDouble(left - sx * x0) + " " + PDFFormatDouble(bottom - sy * y0) + " cm\n/" + name +
               " Do\nQ\n";
    }
    if (drawn.empty()) continue;
    // The content as it was, in "q" ... "Q", then the signatures.
    TPDFRef<TPDFStream> before = ContentStream("q\n");
    TPDFRef<TPDFStream> after = ContentStream("Q\n" + drawn);
    TPDFRef<TPDFArray> contents(new TPDFArray());
    contents->Add(library.Reference(library.AddObject(before.Get())));
    TPDFBase* old = repository.Resolve(dictionary->GetValue("Contents"));
    if (old && old->ObjectType() == otArray) {
      auto* parts = static_cast<TPDFArray*>(old);
      // The parts are added singly, since Contents may be an array of streams but not hold another
      // array.
      for (int32_t i = 0; i < parts->Count(); ++i) contents->Add(parts->GetElement(i));
    } else if (old && dictionary->GetValue("Contents")) {
      // The entry goes in as it is written in the page, not as the resolved stream, so a reference
      // remains a reference.
      contents->Add(dictionary->GetValue("Contents"));
    }
    contents->Add(library.Reference(library.AddObject(after.Get())));
    dictionary->Add("Contents", contents.Get());
    made.push_back(after);
  }
  return made;
}

}  // namespace orvo::pdflib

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


// A stream of the data given, Flate-compressed, with the dictionary's other entries.
TPDFRef<TPDFStream> FlateStream(TPDFDictionary& from, std::span<const uint8_t> data) {
  // A fresh dictionary leaves the one passed in as it was. The entries skipped describe the old
  // encoding: an old DecodeParms or Length carried over would make a reader decode the new data
  // wrongly.
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  for (const auto& [key, value] : from.Entries())
    if (key != "Filter" && key != "DecodeParms" && key != "Length" && key != "DL") dictionary->Add(key, value.Get());
  dictionary->AddName("Filter", "FlateDecode");
  return TPDFRef<TPDFStream>(new TPDFStream(PDFDeflate(data), dictionary.Get()));
}

// The bytes an image's data hold (rows of whole bytes), or -1 where its
// colour space does not say how many components it has.
int64_t ImageBytes(TPDFObjectTable& table, TPDFDictionary& image) {
  // Missing, zero or negative sizes give -1 instead of 0, so that a caller comparing sizes cannot
  // take an empty image for a complete one.
  int32_t width = 0, height = 0, bits = 8;
  if (!PDFLibInteger(&table, image, "Width", width) || !PDFLibInteger(&table, image, "Height", height) ||
      width <= 0 || height <= 0)
    return -1;
  // ImageMask may be given through a reference, so it is resolved before its type is tested;
  // anything but a boolean true counts as no mask.
  TPDFBase* mask = table.Resolve(image.GetValue("ImageMask"));
  const bool isMask = mask && mask->ObjectType() == otBoolean && static_cast<TPDFBoolean*>(mask)->Value();
  PDFLibInteger(&table, image, "BitsPerComponent", bits);
  int64_t components = -1;
  // A stencil mask has one bit per pixel and no colour space, so whatever BitsPerComponent said is
  // overridden here.
  if (isMask) {
    components = 1;
    bits = 1;
  } else {
    TPDFBase* space = table.Resolve(image.GetValue("ColorSpace"));
    // A colour space is either a plain name or an array that starts with its family name. Both
    // forms end in the same string, so DeviceRGB and [/CalRGB ...] take the same branch below.
    std::string family = PDFLibNameOf(space);
    TPDFArray* array = dynamic_cast<TPDFArray*>(space);
    if (array && array->Count() > 0) family = PDFLibNameOf(table.Resolve(array->GetElement(0)));
    int32_t n = 0;
    // Indexed stores one palette index per pixel and Separation one tint, whatever their base or
    // alternate space is. Families not listed, such as DeviceN or Pattern, leave -1.
    if (family == "DeviceGray" || family == "CalGray" || family == "Indexed" || family == "Separation") components = 1;
    else if (family == "DeviceRGB" || family == "CalRGB" || family == "Lab") components = 3;
    else if (family == "DeviceCMYK") components = 4;
    else if (family == "ICCBased" && array && array->Count() > 1)
      if (auto* profile = dynamic_cast<TPDFStream*>(table.Resolve(array->GetElement(1)));
          profile && profile->Dictionary() && PDFLibInteger(&table, *profile->Dictionary(), "N", n) && n > 0)
        components = n;
  }
  if (components < 0 || bits <= 0 || bits > 16) return -1;
  // Rows are padded to whole bytes before they are multiplied by the height: a mask 10 wide and 5
  // high takes (10 * 1 * 1 + 7) / 8 = 2 bytes a row and 10 in total, not the 7 that 50 packed bits
  // would need. The width is widened first so the product is formed in 64 bits.
  return (int64_t(width) * components * bits + 7) / 8 * height;
}

// Lets CompleteFonts keep a font that has no BaseFont, as is normal for Type3.
bool IsFontSubtype(const std::string& subtype) {
  return subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType" || subtype == "Type3" ||
         subtype == "Type0" || subtype == "CIDFontType0" || subtype == "CIDFontType2";
}

}  // namespace

// The repository is dereferenced here, so the library must have one before a repair is
// constructed.
TOutputRepair::TOutputRepair(TPDFLibrary& library) : FLib(library), FRepository(*library.Repository()) {}

// The set is gathered at the first call and returned as it was from then on while the flag stands.
// Objects that the repairs add later, such as a page's new content stream, are therefore not in
// it.
const std::unordered_set<int32_t>& TOutputRepair::Reachable() {
  if (!FReachableKnown) {
    FReachable = PDFLibReachableObjects(FRepository);
    FReachableKnown = true;
  }
  return FReachable;
}

// Built at the first call that needs a page, which is usually a message. A flag marks it as known,
// because an empty map is a valid result too.
const std::unordered_map<int32_t, int32_t>& TOutputRepair::Pages() {
  if (!FPagesKnown) {
    FPages = PDFLibObjectPages(*FLib.FDocument);
    FPagesKnown = true;
  }
  return FPages;
}

void TOutputRepair::Refuse(const QString& message, int32_t number) {
  // Messages about the whole document carry no positive object number; they, and objects that
  // belong to no page, are logged with page -1.
  const auto page = number > 0 ? Pages().find(number) : Pages().end();
  FLib.Log(etValueError, message, number, page == Pages().end() ? -1 : page->second);
}

// --- Names ----------------------------------------------------------------------------------------

void TOutputRepair::RenameIn(TPDFBase* value, int32_t depth) {
  // The depth counts nested direct values. Indirect references fall to the default case and are
  // not followed, so the walk cannot run in circles through them.
  if (!value || depth > FRepository.Limits().MaxWrittenValueDepth) return;
  switch (value->ObjectType()) {
    case otName: {
      auto* name = static_cast<TPDFName*>(value);
      // Names that are already text stay byte for byte the same. Values and dictionary keys go
      // through the same conversion, so a resource key and a name value with equal bytes still
      // match afterwards.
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
      // Keys are collected first and changed after the loop, since removing and adding entries
      // while iterating would disturb the iteration.
      std::vector<std::string> renamed;
      for (const auto& [key, child] : d->Entries()) {
        if (!PDFLibIsNameText(key)) renamed.push_back(key);
        // What a reference leads to is an object with its own number, and RenameNames visits it by
        // that number.
        if (child && child->ObjectType() != otIndirectReference) RenameIn(child.Get(), depth + 1);
      }
      for (const std::string& key : renamed) {
        // Holds the value across Remove, which could otherwise drop the last reference to it
        // before it is added under the new key.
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

bool TOutputRepair::Decode(TPDFStream& stream, int32_t number, std::vector<uint8_t>& data, bool& complete,
                           bool* incomplete) {
  // The data decoded for the document stay within the budget of its size.
  if (FOverBudget || FFailed.count(number)) return false;
  // The budget grows with the encoded bytes seen so far, and the decoded bytes are taken off it.
  // If it stands at 1000 and 900 are used, this stream may decode to 100 bytes at most, or to less
  // where the limit for a single stream is lower.
  FRaw += int64_t(stream.DecryptedData().size());
  const int64_t left = FRepository.Limits().DecodeBudget(FRaw) - FDecoded;
  try {
    // The remainder is raised to 0 because the decoded total may already have passed the budget,
    // and a negative limit would make no sense to the decoder.
    data = PDFLibDecodeStrictly(stream, FRepository, complete,
                                std::min(FRepository.Limits().MaxDecodedStreamSize, std::max<int64_t>(left, 0)));
  } catch (const EPDFLibDecodeError& error) {
    // A caller that passes no flag does not accept partial data; for it an early end is a failure
    // like the others below.
    if (incomplete && error.Incomplete()) {
      // Valid data that stop early: what every reader shows.
      *incomplete = true;
      data = error.Partial();
      complete = true;
      FDecoded += int64_t(data.size());
      return true;
    }
    // Remembering the number makes later calls for this stream return false at once, so the same
    // failure is logged once although several repairs decode the stream.
    FFailed.insert(number);
    Refuse(QStringLiteral("%1 cannot be decoded: %2.").arg(PDFLibWhere(Pages(), number), error.Problem()), number);
    return false;
  }
  FDecoded += int64_t(data.size());
  // Reaching the budget ends decoding for the whole document: one message without an object is
  // logged, and the flag makes the calls that follow fail silently. A stream cut short for another
  // reason still returns true with complete false, so callers must test both.
  if (!complete && FDecoded >= FRepository.Limits().DecodeBudget(FRaw)) {
    FOverBudget = true;
    Refuse(QStringLiteral("The streams of the document decode to more data than are checked."));
    return false;
  }
  return true;
}

void TOutputRepair::RepairStreams(const std::unordered_set<int32_t>& contents) {
  // Copied and sorted because the order of a hash set is arbitrary: messages come out by object
  // number, and where the budget runs out does not vary with the hashing. The loop also replaces
  // objects, which must not touch what it iterates over.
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
        // For example Fl becomes FlateDecode. A name without a known full form gives null and is
        // left alone.
        const char* written = name ? PDFLibFullFilterName(name->Value()) : nullptr;
        if (!written) return;
        if (name->Value() != written) name->SetValue(written);
        // Tested after the name is rewritten, so LZW and LZWDecode both count, at whatever place
        // in a filter list.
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
    bool complete = false, incomplete = false;
    const bool content = contents.count(number) != 0;
    const bool image = PDFLibNameOf(FRepository.Resolve(d->GetValue("Subtype"))) == "Image";
    // Streams that need no rewriting are decoded as well, because this is where undecodable data
    // get refused. Content and images alone pass the flag that accepts data ending early; a font
    // program or profile cut short is refused inside Decode.
    if (!Decode(*stream, number, data, complete, content || image ? &incomplete : nullptr)) continue;
    if (incomplete) {
      // Content whose Flate data stop early: written with what they hold
      // where that parses (what readers draw); an image where they hold
      // every row.
      QStringList problems;
      // The trial repair works on a copy. What is written below is the data as decoded, and
      // RepairContents mends the operators later; it does not accept an early end itself, so this
      // step has to come first.
      std::vector<uint8_t> repaired = data;
      // An image 100 wide and 50 high in DeviceRGB with 8 bits needs 300 * 50 = 15000 bytes; 14999
      // are refused, and so is an image whose size is unknown (-1).
      const int64_t needed = image ? ImageBytes(FRepository, *d) : 0;
      if (image ? needed < 0 || int64_t(data.size()) < needed
                : !PDFLibContentProblems(data).isEmpty() && !PDFLibRepairContent(repaired, problems)) {
        Refuse(QStringLiteral("%1 cannot be decoded: the Flate data end before their end.")
                   .arg(PDFLibWhere(Pages(), number)),
               number);
        // Decode reported success for this stream, so the failure is recorded here; otherwise the
        // content repair would decode it again and log it a second time.
        FFailed.insert(number);
        continue;
      }
      TPDFRef<TPDFStream> replaced = FlateStream(*d, data);
      // The replacement takes over the old number, so references to the stream elsewhere in the
      // document lead to the new data without being edited.
      replaced->SetNumber(number);
      replaced->SetGeneration(0);
      FRepository.Add(number, replaced.Get(), true);
      continue;
    }
    if (!lzw) continue;
    // LZW is not allowed: the data are written with Flate.
    if (!complete) {
      // Re-encoding a result that is not complete would silently lose the rest of the stream, so
      // the original stays and the conversion is refused.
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
  // True means that data were changed and must be written back. False covers both content without
  // problems and content that could not be mended; the latter is logged here, so callers need not
  // tell them apart.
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
  if (!contents) {
    // A page whose content the file does not hold shows nothing.
    dictionary->Remove("Contents");
    return;
  }
  std::vector<TPDFStream*> parts;
  if (contents->ObjectType() == otStream) {
    parts.push_back(static_cast<TPDFStream*>(contents));
  } else if (contents->ObjectType() == otArray) {
    auto* array = static_cast<TPDFArray*>(contents);
    // Runs from the end so that a deletion does not shift the elements still to be looked at. The
    // second loop then collects the parts in reading order.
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
    // Without one of its parts the joined content would be wrong, so the page keeps its contents
    // as they are.
    if (!Decode(*part, part->Number(), data, complete)) return;  // refused with its object
    if (!complete) return;
    joined.insert(joined.end(), data.begin(), data.end());
    joined.push_back('\n');
  }
  TPDFStream* first = parts.empty() ? nullptr : parts.front();
  // Content that needed no repair leaves the page with its original parts; they are merged into
  // one stream only when something changed.
  if (!first || !RepairContent(QStringLiteral("Page %1").arg(pageNumber), dictionary->Number(), joined))
    return;
  TPDFDictionary empty;
  TPDFRef<TPDFStream> replaced = FlateStream(first->Dictionary() ? *first->Dictionary() : empty, joined);
  // The merged content gets a number of its own instead of overwriting a part, because other pages
  // may share that part.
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
    // The part numbers must be noted before RepairPageContents runs, since it may point Contents
    // at a new stream and the old numbers could no longer be read from the page.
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
    // Page parts are left out because a part need not make sense alone: a q in one may have its Q
    // in the next. Streams without a number or out of reach are passed over too.
    if (number <= 0 || pageParts.count(number) || !Reachable().count(number)) continue;
    // Looked up again by number, as RepairStreams may have put a new stream in place of the one
    // held in the list.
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
  // Keyed by the dictionary's address: a font shared by many pages is completed once, and a
  // descendant list that leads back to its own font ends here.
  if (!FCompleted.insert(&font).second) return;
  if (PDFLibNameOf(font.GetValue("Type")) != "Font") font.AddName("Type", "Font");
  std::string subtype = PDFLibNameOf(FRepository.Resolve(font.GetValue("Subtype")));
  // A font naming only its base font is read as a Type 1 font.
  if (subtype.empty() && font.Contains("BaseFont")) {
    font.AddName("Subtype", "Type1");
    subtype = "Type1";
  }
  if (subtype == "Type0") {
    // The composite font itself needs nothing more; the CID fonts below it are completed by the
    // same method, which then reaches the CIDFontType2 case.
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
  // The entry is added only when the TrueType program is embedded as a stream. A map that is
  // already there, whether a name or a stream, is kept, since replacing it would change which
  // glyphs are drawn.
  if (program && program->ObjectType() == otStream && !font.Contains("CIDToGIDMap"))
    font.AddName("CIDToGIDMap", "Identity");
}

void TOutputRepair::CompleteFonts() {
  // Every dictionary naming a dictionary of fonts (resources, a form's
  // default resources), as readers and the output check take them.
  std::function<void(TPDFBase*, int32_t)> walk = [&](TPDFBase* value, int32_t depth) {
    if (!value || depth > FRepository.Limits().MaxWrittenValueDepth) return;
    if (value->ObjectType() == otStream) return walk(static_cast<TPDFStream*>(value)->Dictionary(), depth + 1);
    if (auto* array = dynamic_cast<TPDFArray*>(value)) {
      for (int32_t i = 0; i < array->Count(); ++i) walk(array->GetElement(i), depth + 1);
      return;
    }
    auto* d = dynamic_cast<TPDFDictionary*>(value);
    if (!d) return;
    // Direct children are walked here; referenced ones get their turn in the loop over the object
    // numbers at the end. This loop must be finished before Font is removed from the same
    // dictionary below.
    for (const auto& [key, child] : d->Entries())
      if (child && child->ObjectType() != otIndirectReference) walk(child.Get(), depth + 1);
    // Font can mean something else: in a graphics state it is an array of a font and a size. That
    // does not resolve to a dictionary and is left untouched.
    TPDFDictionary* fonts = FRepository.ResolveDictionary(d->GetValue("Font"));
    if (!fonts) return;
    // Another dictionary (a page) given as the fonts names none: it stays as it is.
    const bool other = std::any_of(fonts->Entries().begin(), fonts->Entries().end(), [](const auto& entry) {
      return !entry.second || (entry.second->ObjectType() != otIndirectReference &&
                               entry.second->ObjectType() != otDictionary);
    });
    if (other) {
      d->Remove("Font");
      return;
    }
    // Collected and removed after the loop, for the entries must not change while they are
    // iterated.
    std::vector<std::string> removed;
    for (const auto& [key, font] : fonts->Entries()) {
      TPDFDictionary* dictionary = FRepository.ResolveDictionary(font.Get());
      // What is no font at all (an empty dictionary, a number) shows no text in any reader.
      if (!dictionary || (!dictionary->Contains("BaseFont") &&
                          !IsFontSubtype(PDFLibNameOf(FRepository.Resolve(dictionary->GetValue("Subtype"))))))
        removed.push_back(key);
      else
        CompleteFont(*dictionary);
    }
    for (const std::string& key : removed) fonts->Remove(key);
  };
  // Goes over the objects in use, not just the reachable ones, so no resource dictionary has to be
  // found by following the page tree.
  for (int32_t number : FRepository.InUseNumbers()) walk(FRepository.FindObject(number), 0);
}

// --- Annotations ----------------------------------------------------------------------------------

void TOutputRepair::RemoveReferences(std::unordered_set<int32_t> removed) {
  // The set is taken by value because it grows below by the numbers of the pop-ups, and the
  // caller's set should not change with it.
  if (removed.empty()) return;
  // Compares the number of the unresolved reference. A value must therefore be passed as it stands
  // in its array or dictionary; once resolved it would not match.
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
        // The number has to be noted before the element is deleted. With annotation 12 removed and
        // pop-up 13 naming it as Parent, 13 joins the set, and the later steps drop references to
        // 13 as well.
        if (annots->GetElement(i)->ObjectType() == otIndirectReference) removed.insert(annots->GetElement(i)->Number());
        annots->ElementList().Delete(i);
      }
    }
    // A second pass over the page, because a Popup or IRT entry may name an annotation that the
    // first pass has only just added to the set.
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
          // Set to null, not deleted, because Nums alternates keys and values: in [0 a 1 b],
          // deleting a would make 1 the value of key 0 and shift the pairs after it.
          list->SetElement(i, nullptr);
        } else if (kid && PDFLibNameOf(kid->GetValue("Type")) == "OBJR" && names(kid->GetValue("Obj"))) {
          // An object reference is a kid of its own in a K array, so it can go entirely; running
          // from the end keeps the remaining indexes right.
          list->ElementList().Delete(i);
        } else {
          structure(element, depth + 1);
        }
      }
      return;
    }
    // Marked-content ids and the keys of Nums are plain numbers and end here.
    if (resolved->ObjectType() != otDictionary) return;
    auto* d = static_cast<TPDFDictionary*>(resolved);
    // These keys lead downwards from the root and through the number tree. P, which points back to
    // the parent, is not followed.
    for (const char* key : {"K", "Nums", "Kids", "ParentTree"}) {
      TPDFBase* child = d->GetValue(key);
      TPDFDictionary* kid = FRepository.ResolveDictionary(child);
      // K may hold a single kid without an array around it, so the two tests made for array
      // elements are repeated for the entry itself.
      if (names(child) || (kid && PDFLibNameOf(kid->GetValue("Type")) == "OBJR" && names(kid->GetValue("Obj"))))
        d->Remove(key);
      else
        structure(child, depth + 1);
    }
  };
  structure(root->GetValue("StructTreeRoot"), 0);
}

}  // namespace orvo::pdflib

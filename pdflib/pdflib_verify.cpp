// The check of a written PDF/A output, read back from its bytes: what the
// format asks for must hold in the file itself before it counts as written.
// Every object the file holds is looked at, not only what the pages list:
// the metadata naming PDF/A-3b, the embedded files associated with the
// document, an output intent covering the device colours used, every stream
// decoding strictly through standard filters, every content stream parsing,
// every name UTF-8 text, every font a complete dictionary with a program
// whose widths agree with the font's, every annotation printable with a
// normal appearance.

#include "pdflib/pdflib_internal.h"

#include "fonts/font_file.h"
#include "fonts/font_file_cmap.h"
#include "pdf/document/pdf_page.h"
#include "pdf/text/pdf_font_cache.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_text_utils.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <cmath>
#include <set>
#include <unordered_set>

namespace orvo::pdflib {

using namespace pdf;

namespace {


// Latin-1 gives every byte a character, so even a name that is no valid UTF-8 can be shown in a
// message.
QString Text(const std::string& bytes) { return QString::fromLatin1(bytes.data(), qsizetype(bytes.size())); }

// VisitDictionary recognises annotations by these subtypes. The forbidden kinds must be listed as
// well, or one that no page lists would never be collected and reported.
const std::set<std::string>& AnnotationKinds() {
  static const std::set<std::string> kinds = {
      "Text",   "Link",      "FreeText", "Line",  "Square",      "Circle",  "Polygon",  "PolyLine",  "Highlight",
      "Underline", "Squiggly", "StrikeOut", "Stamp", "Caret",    "Ink",     "Popup",    "FileAttachment", "Sound",
      "Movie",  "Widget",    "Screen",   "PrinterMark", "TrapNet", "Watermark", "3D",   "Redact",    "RichMedia",
      "Projection"};
  return kinds;
}

bool IsForbiddenAnnotation(const std::string& subtype) {
  return subtype == "Sound" || subtype == "Movie" || subtype == "Screen" || subtype == "3D" ||
         subtype == "RichMedia" || subtype == "TrapNet";
}

// The most problems one refusal lists.
constexpr int kMaxProblems = 12;

// Works in two stages: Visit walks through all objects and collects fonts, annotations, content
// streams and colours, then the Check methods judge what was collected together with the catalog
// and the pages. Results pile up in the members, so one object serves a single Run. The document
// is held by reference and must outlive it.
class TOutputCheck {
 public:
  // The repository is dereferenced here, so the document must have one; PDFLibVerifyOutput makes
  // sure of that beforehand.
  explicit TOutputCheck(TPDFDocument& document) : FDocument(document), FRepository(*document.Repository()) {}

  QStringList Run() {
    // Needed before anything is visited, because the messages use it to say where an object
    // belongs.
    FPages = PDFLibObjectPages(FDocument);
    FMaxDepth = FRepository.Limits().MaxWrittenValueDepth;
    // Every object in use is a starting point of its own, which is why Visit need not follow
    // references.
    for (int32_t number : FRepository.InUseNumbers())
      if (TPDFBase* object = FRepository.FindObject(number)) Visit(object, number, 0);
    // The trailer is no numbered object and goes by the number 0.
    if (TPDFDictionary* trailer = FRepository.Trailer()) Visit(trailer, 0, 0);
    // The glyphs of Type 3 fonts are content streams too (known once their fonts were seen).
    for (int32_t number : FCharProcs) {
      // The walk may meet a glyph's stream before the font that names it, and then cannot know
      // that it is content. Such streams are decoded again here, unless the walk already kept
      // them.
      TPDFBase* proc = FRepository.FindObject(number);
      if (FContents.count(number) || !proc || proc->ObjectType() != otStream) continue;
      try {
        bool complete = false;
        std::vector<uint8_t> data = PDFLibDecodeStrictly(*static_cast<TPDFStream*>(proc), FRepository, complete,
                                                         FRepository.Limits().MaxDecodedStreamSize);
        // A glyph cut off at the size limit would seem not to parse, so just whole data are kept.
        if (complete) FContents[number].Data = std::move(data);
      } catch (const EPDFLibDecodeError&) {
        // Reported with its object.
      }
    }
    CheckMetadata();
    CheckFiles();
    CheckIntent();
    CheckPages();
    for (const auto& [number, content] : FContents) CheckContent(content.Data, PDFLibWhere(FPages, number));
    CheckAnnotations();
    CheckFonts();
    // Has to come after the content and intent checks: CheckContent adds to the colours used,
    // CheckIntent records what is covered.
    CheckColours();
    if (FOverflow > 0) FProblems << QStringLiteral("… and %1 more.").arg(FOverflow);
    return FProblems;
  }

 private:
  struct TContent {
    std::vector<uint8_t> Data;
  };

  // Keeps each wording once and at most 12 of them; later ones are merely counted. With 15
  // different problems the list has 12 entries and "… and 3 more."
  void Add(const QString& problem) {
    if (FProblems.contains(problem)) return;
    if (FProblems.size() >= kMaxProblems) {
      ++FOverflow;
      return;
    }
    FProblems.push_back(problem);
  }

  void CheckName(const std::string& bytes, int32_t number) {
    if (!PDFLibIsNameText(bytes))
      Add(QStringLiteral("%1: the name /%2 is no UTF-8 text.")
              .arg(PDFLibWhere(FPages, number), Text(PDFLibNameToken(bytes))));
  }

  // Every value inside an object; `number` the object it belongs to.
  void Visit(TPDFBase* value, int32_t number, int32_t depth) {
    // The depth limit keeps deeply nested direct values from exhausting the stack.
    if (!value || depth > FMaxDepth) return;
    switch (value->ObjectType()) {
      case otName:
        CheckName(static_cast<TPDFName*>(value)->Value(), number);
        // Just names that are values are noted as colours; dictionary keys go through CheckName
        // alone.
        NoteName(static_cast<TPDFName*>(value)->Value());
        return;
      case otStream: {
        auto* stream = static_cast<TPDFStream*>(value);
        // Marked before its contents are visited, so a stream reached a second time is neither
        // decoded nor reported again.
        if (!FVisited.insert(stream).second) return;
        VisitStream(*stream, number);
        if (stream->Dictionary()) Visit(stream->Dictionary(), number, depth + 1);
        return;
      }
      case otArray: {
        auto* a = static_cast<TPDFArray*>(value);
        for (int32_t i = 0; i < a->Count(); ++i) {
          TPDFBase* child = a->GetElement(i);
          // The target of a reference is visited under its own number by Run. Following it here
          // would name the wrong object in messages and could recurse through long chains.
          if (child && child->ObjectType() != otIndirectReference) Visit(child, number, depth + 1);
        }
        return;
      }
      case otDictionary: VisitDictionary(*static_cast<TPDFDictionary*>(value), number, depth); return;
      default: return;
    }
  }

  void VisitDictionary(TPDFDictionary& d, int32_t number, int32_t depth) {
    if (!FVisited.insert(&d).second) return;
    const std::string type = PDFLibNameOf(d.GetValue("Type"));
    const std::string subtype = PDFLibNameOf(d.GetValue("Subtype"));
    // CID fonts are left out because they are parts of a composite font; CheckFonts examines them
    // through the Type0 font that names them.
    if (type == "Font" && subtype != "CIDFontType0" && subtype != "CIDFontType2") FFonts.emplace(&d, number);
    // Fonts named by resources are collected even without a /Type, so that CheckFonts can report
    // its absence.
    if (TPDFDictionary* fonts = FRepository.ResolveDictionary(d.GetValue("Font"))) {
      // A resources dictionary's fonts: each entry must be a font.
      for (const auto& [key, font] : fonts->Entries()) {
        TPDFBase* resolved = FRepository.Resolve(font.Get());
        // A referenced font is reported under its own number, one written in place under that of
        // the object around it.
        const int32_t at = font && font->ObjectType() == otIndirectReference ? font->Number() : number;
        if (resolved && resolved->ObjectType() == otDictionary) FFonts.emplace(static_cast<TPDFDictionary*>(resolved), at);
        else if (resolved && resolved->ObjectType() != otNull)
          Add(QStringLiteral("%1: the font resource /%2 is no font dictionary.").arg(PDFLibWhere(FPages, at), Text(key)));
      }
    }
    if (TPDFDictionary* spaces = FRepository.ResolveDictionary(d.GetValue("ColorSpace"))) {
      // The bits are those of FColours: 1 grey, 2 RGB, 4 CMYK. CheckColours can therefore subtract
      // one set from the other.
      if (spaces->Contains("DefaultGray")) FDefaults |= 1;
      if (spaces->Contains("DefaultRGB")) FDefaults |= 2;
      if (spaces->Contains("DefaultCMYK")) FDefaults |= 4;
    }
    // A transparency group without a colour space of its own counts against an output that has no
    // output intent; CheckColours decides once the intents are known.
    if (PDFLibNameOf(d.GetValue("S")) == "Transparency" && !d.Contains("CS")) FGroupWithoutSpace = true;
    if (subtype == "Type3")
      if (TPDFDictionary* procs = FRepository.ResolveDictionary(d.GetValue("CharProcs")))
        for (const auto& [key, proc] : procs->Entries()) {
          (void)key;
          // Streams are always indirect objects in PDF, so noting the reference's number is enough
          // to find the glyph later.
          if (proc && proc->ObjectType() == otIndirectReference) FCharProcs.insert(proc->Number());
        }
    // /Type is optional for annotations, while /Subtype is used by many other dictionaries. The
    // subtype together with a /Rect, and no contrary /Type, decides.
    if (AnnotationKinds().count(subtype) && d.Contains("Rect") && (type.empty() || type == "Annot"))
      FAnnotations.emplace(&d, number);
    for (const auto& [key, child] : d.Entries()) {
      // Keys are names as well and must be UTF-8 text like the values.
      CheckName(key, number);
      if (!child || child->ObjectType() == otIndirectReference) continue;
      // The alternate of an ICC profile describes the profile's colours and is no use of a device
      // space. Going through Visit would count /DeviceRGB here as used, so just its text is
      // checked.
      if (key == "Alternate" && child->ObjectType() == otName) {
        CheckName(PDFLibNameOf(child.Get()), number);
        continue;
      }
      Visit(child.Get(), number, depth + 1);
    }
  }

  // Adds a device space to the bits in FColours wherever its name occurs as a value, so an object
  // that no page draws counts as well.
  void NoteName(const std::string& name) {
    if (name == "DeviceGray") FColours |= 1;
    if (name == "DeviceRGB") FColours |= 2;
    if (name == "DeviceCMYK") FColours |= 4;
  }

  void VisitStream(TPDFStream& stream, int32_t number) {
    TPDFDictionary* d = stream.Dictionary();
    const std::string subtype = d ? PDFLibNameOf(d->GetValue("Subtype")) : std::string();
    int32_t patternType = 0;
    // Forms and tiling patterns (PatternType 1) can be recognised as content by their own
    // dictionary. Page contents carry no such mark; CheckPages finds them through the pages.
    const bool content =
        subtype == "Form" || (d && PDFLibInteger(&FRepository, *d, "PatternType", patternType) && patternType == 1);
    try {
      bool complete = false;
      std::vector<uint8_t> data = PDFLibDecodeStrictly(stream, FRepository, complete, FRepository.Limits().MaxDecodedStreamSize);
      if (content && complete) FContents[number].Data = std::move(data);
    } catch (const EPDFLibDecodeError& error) {
      // This is the one place where a stream's decoding failure is reported. The other callers for
      // page contents and glyphs drop the exception, since every stream passes through here.
      Add(QStringLiteral("%1 cannot be decoded: %2.").arg(PDFLibWhere(FPages, number), error.Problem()));
    }
  }

  // Reads the catalog's metadata from the stored bytes, first for the form of the packet, then
  // with an XML reader for the PDF/A identification.
  void CheckMetadata() {
    TPDFDictionary* root = FRepository.Root();
    TPDFBase* value = root ? FRepository.Resolve(root->GetValue("Metadata")) : nullptr;
    if (!value || value->ObjectType() != otStream || !static_cast<TPDFStream*>(value)->Dictionary()) {
      Add(QStringLiteral("The output has no metadata stream."));
      return;
    }
    auto* stream = static_cast<TPDFStream*>(value);
    TPDFDictionary* d = stream->Dictionary();
    if (PDFLibNameOf(d->GetValue("Type")) != "Metadata" || PDFLibNameOf(d->GetValue("Subtype")) != "XML")
      Add(QStringLiteral("The metadata stream is not /Type /Metadata /Subtype /XML."));
    if (d->Contains("Filter")) Add(QStringLiteral("The metadata stream is filtered."));
    // No filter is undone: the packet has to be readable in the file as it stands.
    const std::vector<uint8_t> data = stream->DecryptedData();
    const QByteArray bytes(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    // An XMP packet opens with this processing instruction and carries this fixed id, the same in
    // every packet.
    if (!bytes.contains("<?xpacket begin=") || !bytes.contains("W5M0MpCehiHzreSzNTczkc9d"))
      Add(QStringLiteral("The metadata are no XMP packet."));
    const QString pdfaid = QStringLiteral("http://www.aiim.org/pdfa/ns/id/");
    QStringList part, conformance;
    QXmlStreamReader reader(bytes);
    while (!reader.atEnd()) {
      if (reader.readNext() != QXmlStreamReader::StartElement) continue;
      // XMP may write a simple property as an attribute of its description or as an element; both
      // forms are collected, by namespace and not by prefix.
      for (const QXmlStreamAttribute& attribute : reader.attributes()) {
        if (attribute.namespaceUri() != pdfaid) continue;
        if (attribute.name() == QLatin1String("part")) part << attribute.value().toString();
        if (attribute.name() == QLatin1String("conformance")) conformance << attribute.value().toString();
      }
      // Reading the text moves the reader to the element's end, from where the outer loop goes on.
      if (reader.namespaceUri() == pdfaid && reader.name() == QLatin1String("part"))
        part << reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
      else if (reader.namespaceUri() == pdfaid && reader.name() == QLatin1String("conformance"))
        conformance << reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
    }
    // Broken XML may hide the values, so reading stops with this message and no second one about a
    // missing identification.
    if (reader.hasError()) {
      Add(QStringLiteral("The metadata are no well-formed XML: %1.").arg(reader.errorString()));
      return;
    }
    // Comparing whole lists asks for exactly one value each. A part given twice is refused and
    // shown as "3,3".
    if (part != QStringList{QStringLiteral("3")} || conformance != QStringList{QStringLiteral("B")})
      Add(QStringLiteral("The metadata do not name PDF/A-3b (pdfaid:part %1, pdfaid:conformance %2).")
              .arg(part.isEmpty() ? QStringLiteral("none") : part.join(QLatin1Char(',')),
                   conformance.isEmpty() ? QStringLiteral("none") : conformance.join(QLatin1Char(','))));
  }

  // Every embedded file is complete and associated with the document (the
  // transfer note as the alternative representation among them).
  void CheckFiles() {
    TPDFDictionary* root = FRepository.Root();
    if (!root) return;
    // Holds dictionaries by address. A file specification reached through AF and through the name
    // tree resolves to the same object, so CheckFile can look it up here.
    std::unordered_set<const TPDFDictionary*> associated;
    // Without an AF array the set stays empty, and every embedded file is then reported as not
    // associated.
    if (auto* af = dynamic_cast<TPDFArray*>(FRepository.Resolve(root->GetValue("AF")))) {
      for (int32_t i = 0; i < af->Count(); ++i) {
        TPDFDictionary* spec = FRepository.ResolveDictionary(af->GetElement(i));
        if (!spec) {
          Add(QStringLiteral("The catalog's associated files hold something that is no file specification."));
          continue;
        }
        if (!spec->Contains("AFRelationship"))
          Add(QStringLiteral("An associated file of the catalog has no AFRelationship."));
        associated.insert(spec);
      }
    }
    TPDFDictionary* names = FRepository.ResolveDictionary(root->GetValue("Names"));
    TPDFDictionary* tree = names ? FRepository.ResolveDictionary(names->GetValue("EmbeddedFiles")) : nullptr;
    // The name tree is walked with a stack of its own instead of by recursion; a number with each
    // node tells its depth.
    std::vector<std::pair<TPDFDictionary*, int32_t>> stack;
    if (tree) stack.emplace_back(tree, 0);
    std::unordered_set<const TPDFDictionary*> seen;
    while (!stack.empty()) {
      auto [node, depth] = stack.back();
      stack.pop_back();
      // A node reached twice is passed over, so kids pointing back to a parent cannot loop. The
      // depth limit for page trees serves here too.
      if (!seen.insert(node).second || depth > FRepository.Limits().MaxPageTreeDepth) continue;
      if (auto* list = dynamic_cast<TPDFArray*>(FRepository.Resolve(node->GetValue("Names")))) {
        // A leaf lists keys and values in turn: elements 0 and 1 make the first file, 2 and 3 the
        // second.
        for (int32_t i = 0; i + 1 < list->Count(); i += 2) {
          TPDFBase* key = FRepository.Resolve(list->GetElement(i));
          const QString name = key && key->ObjectType() == otString ? static_cast<TPDFString*>(key)->Text() : QString();
          CheckFile(name, FRepository.ResolveDictionary(list->GetElement(i + 1)), associated);
        }
      }
      if (auto* kids = dynamic_cast<TPDFArray*>(FRepository.Resolve(node->GetValue("Kids"))))
        for (int32_t i = 0; i < kids->Count(); ++i)
          if (TPDFDictionary* kid = FRepository.ResolveDictionary(kids->GetElement(i))) stack.emplace_back(kid, depth + 1);
    }
  }

  void CheckFile(const QString& name, TPDFDictionary* spec, const std::unordered_set<const TPDFDictionary*>& associated) {
    // A missing specification ends the check, since everything below reads from it; the later gaps
    // are reported side by side.
    if (!spec) {
      Add(QStringLiteral("The embedded file \"%1\" has no file specification.").arg(name));
      return;
    }
    if (!spec->Contains("F") || !spec->Contains("UF"))
      Add(QStringLiteral("The embedded file \"%1\" has no F and UF.").arg(name));
    if (!spec->Contains("AFRelationship"))
      Add(QStringLiteral("The embedded file \"%1\" has no AFRelationship.").arg(name));
    if (!associated.count(spec))
      Add(QStringLiteral("The embedded file \"%1\" is not associated with the document (AF).").arg(name));
    // The specification's EF dictionary leads to the stream with the data; its MIME type and dates
    // stand in that stream's dictionary.
    TPDFDictionary* ef = FRepository.ResolveDictionary(spec->GetValue("EF"));
    TPDFBase* data = ef ? FRepository.Resolve(ef->GetValue("F")) : nullptr;
    if (!data || data->ObjectType() != otStream || !static_cast<TPDFStream*>(data)->Dictionary()) {
      Add(QStringLiteral("The embedded file \"%1\" has no data.").arg(name));
      return;
    }
    TPDFDictionary* d = static_cast<TPDFStream*>(data)->Dictionary();
    if (!d->Contains("Subtype")) Add(QStringLiteral("The embedded file \"%1\" has no MIME type.").arg(name));
    TPDFDictionary* params = FRepository.ResolveDictionary(d->GetValue("Params"));
    if (!params || !params->Contains("ModDate"))
      Add(QStringLiteral("The embedded file \"%1\" has no modification date.").arg(name));
  }

  // Finds the PDF/A output intent and records how many colour components its profile has. It
  // reports nothing itself; CheckColours draws the conclusion. If there are several such intents
  // with a profile stream, the last one counts.
  void CheckIntent() {
    TPDFDictionary* root = FRepository.Root();
    auto* intents = root ? dynamic_cast<TPDFArray*>(FRepository.Resolve(root->GetValue("OutputIntents"))) : nullptr;
    for (int32_t i = 0; intents && i < intents->Count(); ++i) {
      TPDFDictionary* intent = FRepository.ResolveDictionary(intents->GetElement(i));
      if (!intent || PDFLibNameOf(intent->GetValue("S")) != "GTS_PDFA1") continue;
      TPDFBase* profile = FRepository.Resolve(intent->GetValue("DestOutputProfile"));
      if (!profile || profile->ObjectType() != otStream) continue;
      const std::vector<uint8_t> bytes = static_cast<TPDFStream*>(profile)->UncompressData(true, &FRepository);
      // Bytes 16 to 19 of an ICC profile's header name its colour space, padded with a blank as in
      // "RGB ". A profile that is too short gives an empty name.
      const std::string space = bytes.size() >= 20 ? std::string(bytes.begin() + 16, bytes.begin() + 20) : "";
      FHasIntent = true;
      // Any other space gives 0, which CheckColours treats like a grey profile: it covers grey
      // alone.
      FIntentComponents = space == "RGB " ? 3 : space == "CMYK" ? 4 : space == "GRAY" ? 1 : 0;
    }
  }

  // Joins the content streams of each page before checking them, because PDF reads them as one: an
  // operator's operands or a saved graphics state may reach from one part into the next.
  void CheckPages() {
    for (int32_t p = 0; p < FDocument.PageCount(); ++p) {
      TPDFPage* page = FDocument.GetPageInfo(p).Page();
      TPDFDictionary* dictionary = page ? page->Dictionary() : nullptr;
      if (!dictionary) continue;
      TPDFBase* contents = FRepository.Resolve(dictionary->GetValue("Contents"));
      std::vector<TPDFBase*> parts;
      if (contents && contents->ObjectType() == otArray) {
        auto* a = static_cast<TPDFArray*>(contents);
        for (int32_t i = 0; i < a->Count(); ++i) parts.push_back(FRepository.Resolve(a->GetElement(i)));
      } else if (contents) {
        parts.push_back(contents);
      }
      std::vector<uint8_t> joined;
      for (TPDFBase* part : parts) {
        // An array element that resolves to nothing is reported too, not passed over.
        if (!part || part->ObjectType() != otStream) {
          Add(QStringLiteral("Page %1: its Contents hold an object that is no stream.").arg(p + 1));
          continue;
        }
        try {
          bool complete = false;
          const std::vector<uint8_t> data = PDFLibDecodeStrictly(*static_cast<TPDFStream*>(part), FRepository, complete,
                                                                 FRepository.Limits().MaxDecodedStreamSize);
          joined.insert(joined.end(), data.begin(), data.end());
          // Parts are divided between tokens, so white space must separate them. Without it a part
          // ending in "Q" and one beginning with "q" would read as the unknown operator "Qq".
          joined.push_back('\n');
        } catch (const EPDFLibDecodeError&) {
          // Reported with its object.
        }
      }
      CheckContent(joined, QStringLiteral("Page %1").arg(p + 1));
    }
  }

  // Checks one piece of content, be it a page, form, pattern or glyph, and adds the device colours
  // it uses to those the walk noted.
  void CheckContent(const std::vector<uint8_t>& data, const QString& where) {
    FColours |= PDFLibContentColours(data);
    const QStringList problems = PDFLibContentProblems(data);
    if (!problems.isEmpty())
      Add(QStringLiteral("%1: its content does not parse (%2).").arg(where, problems.join(QStringLiteral("; "))));
    for (const TInlineImageHeader& header : PDFLibInlineImageHeaders(data)) {
      std::set<std::string> keys;
      for (const TInlineImageEntry& entry : header.Entries) {
        // Keys are compared in the form PDFLibInlineImageKey gives, so two spellings it turns into
        // the same key count as naming it twice.
        const std::string key = PDFLibInlineImageKey(entry.Key);
        if (!keys.insert(key).second) Add(QStringLiteral("An inline image names /%1 twice.").arg(Text(key)));
        if (key == "Interpolate") Add(QStringLiteral("An inline image asks for interpolation."));
      }
    }
  }

  bool ZeroSized(TPDFDictionary& annot) {
    auto* rect = dynamic_cast<TPDFArray*>(FRepository.Resolve(annot.GetValue("Rect")));
    // A missing or malformed rectangle does not count as empty, so such an annotation still has to
    // have an appearance.
    if (!rect || rect->Count() != 4) return false;
    double v[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < 4; ++k) {
      TPDFBase* e = FRepository.Resolve(rect->GetElement(k));
      // PDF numbers may be written as integers or reals, which the engine keeps as different
      // types.
      if (e && e->ObjectType() == otInteger) v[k] = static_cast<TPDFInteger*>(e)->Value();
      else if (e && e->ObjectType() == otDouble) v[k] = static_cast<TPDFDouble*>(e)->Value();
    }
    // No width and no height: the format asks no appearance of such an annotation.
    return v[0] == v[2] && v[1] == v[3];
  }

  // Brings the annotations of the pages and those found by the walk into one list, then applies
  // the same rules to all. Taking the pages first gives a message the page number where there is
  // one.
  void CheckAnnotations() {
    // The annotations of the pages first, named by their page.
    std::vector<std::pair<TPDFDictionary*, QString>> all;
    std::unordered_set<const TPDFDictionary*> listed;
    for (int32_t p = 0; p < FDocument.PageCount(); ++p) {
      TPDFPage* page = FDocument.GetPageInfo(p).Page();
      TPDFDictionary* dictionary = page ? page->Dictionary() : nullptr;
      auto* annots = dictionary ? dynamic_cast<TPDFArray*>(FRepository.Resolve(dictionary->GetValue("Annots"))) : nullptr;
      // The set lets each annotation in once; one listed by two pages is reported for the first.
      for (int32_t i = 0; annots && i < annots->Count(); ++i)
        if (TPDFDictionary* annot = FRepository.ResolveDictionary(annots->GetElement(i)); annot && listed.insert(annot).second)
          all.emplace_back(annot, QStringLiteral("on page %1").arg(p + 1));
    }
    // Then every other annotation the file holds (the structure tree and the
    // fields reach them).
    for (const auto& [annot, number] : FAnnotations)
      if (listed.insert(annot).second)
        all.emplace_back(annot, number > 0 ? QStringLiteral("(object %1, on no page)").arg(number)
                                           : QStringLiteral("(on no page)"));
    for (const auto& [annot, where] : all) {
      const std::string subtype = PDFLibNameOf(annot->GetValue("Subtype"));
      const QString kind = QStringLiteral("/") + Text(subtype);
      if (IsForbiddenAnnotation(subtype)) {
        Add(QStringLiteral("Annotation %1 %2 is of a kind PDF/A forbids.").arg(kind, where));
        continue;
      }
      int32_t flags = 0;
      const bool hasFlags = PDFLibInteger(&FRepository, *annot, "F", flags);
      // Bit 4 (print) must be set, while 1 (invisible), 2 (hidden), 32 (no view) and 256 (toggle
      // no view) must be clear. Flags of 4 pass, 6 fails as hidden, and 0 fails as not printed. A
      // popup without flags is let through.
      if ((subtype != "Popup" || hasFlags) && (!(flags & 4) || (flags & (1 | 2 | 32 | 256))))
        Add(QStringLiteral("Annotation %1 %2 has the flags %3.").arg(kind, where).arg(flags));
      TPDFDictionary* ap = FRepository.ResolveDictionary(annot->GetValue("AP"));
      if (ap && (ap->Contains("D") || ap->Contains("R")))
        Add(QStringLiteral("Annotation %1 %2 has appearances besides the normal one.").arg(kind, where));
      TPDFBase* normal = ap ? FRepository.Resolve(ap->GetValue("N")) : nullptr;
      // Popups, links and annotations without extent need no appearance, but the flag and extra
      // appearance checks above still apply to them.
      if (subtype == "Popup" || subtype == "Link" || ZeroSized(*annot)) continue;
      // A dictionary is accepted beside a stream, because a check box, say, has one appearance for
      // each of its states.
      if (!normal || (normal->ObjectType() != otStream && normal->ObjectType() != otDictionary))
        Add(QStringLiteral("Annotation %1 %2 has no appearance stream.").arg(kind, where));
    }
  }

  // Looks for an embedded font program in a descriptor and takes the first key that leads to a
  // stream. The two output pointers may be null and are written on success alone. The key matters
  // to the caller, since FontFile2 means a TrueType program.
  bool HasProgram(TPDFDictionary* descriptor, TPDFStream** program = nullptr, std::string* key = nullptr) {
    if (!descriptor) return false;
    for (const char* k : {"FontFile", "FontFile2", "FontFile3"}) {
      TPDFBase* p = FRepository.Resolve(descriptor->GetValue(k));
      if (p && p->ObjectType() == otStream) {
        if (program) *program = static_cast<TPDFStream*>(p);
        if (key) *key = k;
        return true;
      }
    }
    return false;
  }

  // Checks every collected font for the keys its kind requires, then for an embedded program, then
  // simple fonts for their widths. A missing key is reported and the check goes on, while an
  // unknown subtype or a missing descendant ends it for that font.
  void CheckFonts() {
    const std::map<int32_t, std::vector<TPDFGlyphCode>> shown = PDFLibShownCodes(FDocument);
    for (const auto& [font, number] : FFonts) {
      const std::string subtype = PDFLibNameOf(font->GetValue("Subtype"));
      const QString baseFont = Text(PDFLibNameOf(font->GetValue("BaseFont")));
      const QString where = PDFLibWhere(FPages, number);
      auto incomplete = [&](const char* key) {
        Add(QStringLiteral("The font %1 (%2) is not a complete font dictionary: it has no /%3.")
                .arg(baseFont, where, QLatin1String(key)));
      };
      if (PDFLibNameOf(font->GetValue("Type")) != "Font") incomplete("Type /Font");
      if (subtype == "Type3") {
        for (const char* key : {"FontBBox", "FontMatrix", "CharProcs", "Encoding", "FirstChar", "LastChar", "Widths"})
          if (!font->Contains(key)) incomplete(key);
        // The glyphs of a Type 3 font are content streams, so there is no program to ask for.
        continue;
      }
      if (subtype != "Type1" && subtype != "MMType1" && subtype != "TrueType" && subtype != "Type0") {
        Add(QStringLiteral("The font %1 (%2) has the subtype /%3, which is no font's.").arg(baseFont, where, Text(subtype)));
        continue;
      }
      if (!font->Contains("BaseFont")) incomplete("BaseFont");
      // From here on this is the dictionary with the font descriptor: the font itself, or its
      // descendant if it is composite.
      TPDFDictionary* program = font;
      if (subtype == "Type0") {
        for (const char* key : {"Encoding", "DescendantFonts"})
          if (!font->Contains(key)) incomplete(key);
        auto* descendants = dynamic_cast<TPDFArray*>(FRepository.Resolve(font->GetValue("DescendantFonts")));
        // A composite font has exactly one descendant; an array of any other length counts as
        // none.
        program = descendants && descendants->Count() == 1 ? FRepository.ResolveDictionary(descendants->GetElement(0))
                                                            : nullptr;
        if (!program) {
          Add(QStringLiteral("The composite font %1 has no descendant font.").arg(baseFont));
          continue;
        }
        const std::string kind = PDFLibNameOf(program->GetValue("Subtype"));
        if (kind != "CIDFontType0" && kind != "CIDFontType2") {
          Add(QStringLiteral("The composite font %1 has a descendant of the subtype /%2.").arg(baseFont, Text(kind)));
          continue;
        }
        for (const char* key : {"BaseFont", "CIDSystemInfo", "FontDescriptor"})
          if (!program->Contains(key)) incomplete(key);
        // The map ties CIDs to the glyphs of the embedded TrueType program; CFF-based descendants
        // do not use it.
        if (kind == "CIDFontType2" && !program->Contains("CIDToGIDMap")) incomplete("CIDToGIDMap");
      } else {
        for (const char* key : {"FirstChar", "LastChar", "Widths", "FontDescriptor"})
          if (!font->Contains(key)) incomplete(key);
      }
      TPDFStream* file = nullptr;
      std::string fileKey;
      if (!HasProgram(FRepository.ResolveDictionary(program->GetValue("FontDescriptor")), &file, &fileKey)) {
        Add(QStringLiteral("The font %1 is not embedded.").arg(baseFont));
        continue;
      }
      const auto codes = number > 0 ? shown.find(number) : shown.end();
      // Fonts of which no code is shown have nothing to compare. Composite fonts are passed over
      // because their widths are kept by CID in /W, not in /Widths.
      if (codes == shown.end() || subtype == "Type0") continue;
      CheckSimpleWidths(*font, number, baseFont, where, codes->second, fileKey == "FontFile2" ? file : nullptr);
    }
  }

  // The widths of the codes shown with a TrueType program: not all 0, and
  // each as the program's advance of the glyph the code shows (within one unit).
  void CheckSimpleWidths(TPDFDictionary& font, int32_t number, const QString& baseFont, const QString& where,
                         const std::vector<TPDFGlyphCode>& codes, TPDFStream* trueType) {
    auto* widths = dynamic_cast<TPDFArray*>(FRepository.Resolve(font.GetValue("Widths")));
    if (!widths) return;
    int32_t first = 0;
    // FirstChar gives the code that the first width belongs to; 0 stands in if it is missing.
    PDFLibInteger(&FRepository, font, "FirstChar", first);
    std::map<uint8_t, double> shownWidths;
    for (const TPDFGlyphCode& code : codes) {
      // With FirstChar 32, code 65 has the width at index 33. Codes outside the array have no
      // width here and are left out.
      const int32_t index = int32_t(code.Code & 0xFF) - first;
      double width = 0;
      if (index < 0 || index >= widths->Count()) continue;
      TPDFBase* w = FRepository.Resolve(widths->GetElement(index));
      if (w && w->ObjectType() == otInteger) width = static_cast<TPDFInteger*>(w)->Value();
      else if (w && w->ObjectType() == otDouble) width = static_cast<TPDFDouble*>(w)->Value();
      // Indexing by code keeps one entry however often a character is shown.
      shownWidths[uint8_t(code.Code & 0xFF)] = width;
    }
    if (shownWidths.empty()) return;
    // A TrueType program (what substitutes are) whose every shown glyph has
    // no width draws all text at one place; Type 1 fonts of arrow heads and
    // accents may have such widths on purpose.
    if (trueType &&
        std::all_of(shownWidths.begin(), shownWidths.end(), [](const auto& e) { return e.second == 0; })) {
      Add(QStringLiteral("The font %1 (%2) shows every code with the width 0.").arg(baseFont, where));
      return;
    }
    if (!trueType) return;
    try {
      bool complete = false;
      // A font program of more than 64 MB is not decoded further.
      const std::vector<uint8_t> data = PDFLibDecodeStrictly(*trueType, FRepository, complete, int64_t(64) << 20);
      TFontFile program(data);
      TFontFileCMapTable* cmap = dynamic_cast<TFontFileCMapTable*>(program.Table("cmap"));
      if (!cmap) return;
      // Finds a character map by platform and encoding: (3, 0) for symbol fonts, (3, 1) for
      // Unicode and (1, 0) for Mac Roman. A missing one gives nullptr and leaves the choice to the
      // next below.
      auto subtable = [&](int platform, int encoding) -> const TFontFileCMapCustomFormatRecord* {
        for (const auto& record : cmap->CMapTables())
          if (int(record->PlatformId()) == platform && record->EncodingId() == encoding) return record.get();
        return nullptr;
      };
      const auto* symbol = subtable(3, 0);
      const auto* unicode = subtable(3, 1);
      const auto* mac = subtable(1, 0);
      // The font as the engine reads it gives a code's text (its encoding and differences).
      const TPDFRef<TPDFBase> reference(new TPDFReference(number, 0));
      // If the font is the numbered object itself, the engine gets a reference to it. A font
      // written inside another object has to be passed directly, since the number would lead to
      // the object around it.
      TPDFRef<TPDFCustomFont> made =
          PDFGetDocumentFont(&FRepository, FRepository.FindObject(number) == &font ? reference.Get() : &font);
      for (const auto& [code, width] : shownWidths) {
        // A single zero width among others is not compared, as accents may have one on purpose.
        if (width == 0) continue;
        int32_t glyph = 0;
        if (symbol) {
          // Symbol fonts usually place their characters from 0xF000 on: code 65 is looked up as
          // 0xF041 first and then, if no glyph is there, as 65.
          glyph = symbol->MapCode(0xF000u + code);
          if (!glyph) glyph = symbol->MapCode(code);
        } else if (unicode && made) {
          const uint8_t bytes[1] = {code};
          const QString text = PDFGetCodeText(*made, bytes, code);
          // The map takes one UTF-16 unit here, so a code standing for several characters, such as
          // a ligature spelt out, is not compared.
          if (text.size() == 1) glyph = unicode->MapCode(text.at(0).unicode());
        } else if (mac) {
          glyph = mac->MapCode(code);
        }
        // Glyph 0 is the one for missing characters. Its advance says nothing about the code, so
        // there is no comparison.
        if (glyph <= 0) continue;
        const double advance = program.GetCharacterWidth(glyph);
        // Widths are often rounded to whole numbers: 556 against an advance of 556.2 passes, 500
        // does not.
        if (std::abs(advance - width) > 1.0) {
          Add(QStringLiteral("The font %1 (%2) gives code %3 the width %4, its program the advance %5.")
                  .arg(baseFont, where)
                  .arg(code)
                  .arg(width)
                  .arg(advance, 0, 'f', 1));
          // One code is enough to show that the widths are wrong; naming each would fill the list
          // with a single font.
          return;
        }
      }
    } catch (const std::bad_alloc&) {
      // Running out of memory says nothing about the font and must not become one of its problems.
      throw;
    } catch (const std::exception& error) {
      Add(QStringLiteral("The font %1 (%2) has a program that cannot be read: %3").arg(baseFont, where, QString::fromUtf8(error.what())));
    }
  }

  void CheckColours() {
    // Grey is covered by every intent, RGB and CMYK by an intent of theirs;
    // a default colour space stands in for its device space.
    const int32_t covered = !FHasIntent ? 0 : FIntentComponents == 3 ? 3 : FIntentComponents == 4 ? 5 : 1;
    // With RGB and CMYK used (6) and an RGB intent covering 3, 4 remains and CMYK is reported. A
    // DefaultCMYK anywhere puts 4 into FDefaults and clears it.
    const int32_t uncovered = FColours & ~covered & ~FDefaults;
    if (!FHasIntent && (uncovered || FGroupWithoutSpace)) {
      Add(QStringLiteral("Device colour is used, but the output has no output intent."));
      // Without an intent one message says it all; the two below would repeat it for each space.
      return;
    }
    if (uncovered & 2) Add(QStringLiteral("DeviceRGB is used, but the output intent does not cover it."));
    if (uncovered & 4) Add(QStringLiteral("DeviceCMYK is used, but the output intent does not cover it."));
  }

  TPDFDocument& FDocument;
  TPDFDocumentRepository& FRepository;
  // Made by PDFLibObjectPages and handed to PDFLibWhere for the place named in a message.
  std::unordered_map<int32_t, int32_t> FPages;
  std::unordered_set<const TPDFBase*> FVisited;
  // Decoded content by object number, ordered so that messages come in the order of the objects.
  std::map<int32_t, TContent> FContents;
  std::set<int32_t> FCharProcs;
  // Keyed by address, so a font met through its /Type and through several resources is checked
  // once, under the number first noted.
  std::map<TPDFDictionary*, int32_t> FFonts;
  std::map<TPDFDictionary*, int32_t> FAnnotations;
  QStringList FProblems;
  int32_t FOverflow = 0;
  // Run replaces this with the repository's limit.
  int32_t FMaxDepth = 64;
  // Bits of the device spaces used: 1 grey, 2 RGB, 4 CMYK. FDefaults uses the same bits.
  int32_t FColours = 0;
  int32_t FDefaults = 0;
  bool FGroupWithoutSpace = false;
  bool FHasIntent = false;
  int32_t FIntentComponents = 0;
};

}  // namespace

// Loads the written bytes as a document and runs the check on it. True means no problem was found
// and `problems` is empty; otherwise it holds all problems in one string, separated by blanks.
bool PDFLibVerifyOutput(std::vector<uint8_t> bytes, QString& problems) {
  problems.clear();
  try {
    auto document = TPDFDocument::Create();
    document->LoadFromBytes(std::move(bytes), QStringLiteral("output"));
    // Must come before the check is made, as TOutputCheck dereferences the repository at once.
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
    // An output that cannot be loaded is an answer, not an error of the caller, so the exception
    // ends as a refusal.
    problems = QStringLiteral("The written output cannot be read back: %1").arg(QString::fromUtf8(error.what()));
    return false;
  }
}

}  // namespace orvo::pdflib

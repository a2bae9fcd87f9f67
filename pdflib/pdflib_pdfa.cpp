// The PDF/A-3b conversion of the document in memory: what the format
// forbids is removed, LZW data are re-encoded with Flate, annotations get
// the flags it asks for, fonts without a program are handed to the font
// callback, device colour the output intent does not cover to the profile
// callback, embedded files are completed and associated, and the metadata
// is written in step with the information dictionary when the file is saved.
// What cannot be converted goes to the error log: the caller then refuses
// to write the file.

#include "pdflib/pdflib_internal.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/text/pdf_font_embedding.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace orvo::pdflib {

using namespace pdf;

namespace {



// Names and strings both answer through the string class; null or an object of another type gives
// an empty text. A reference is not followed here, so callers resolve the value first, and they
// test the result with isEmpty to fall back from one entry to the next.
QString TextOf(TPDFBase* value) {
  if (!value || (value->ObjectType() != otString && value->ObjectType() != otName)) return QString();
  return static_cast<TPDFString*>(value)->Text();
}

// The codes a font may show: every code of a simple font's range, the
// CIDs a composite font lists widths for.
std::vector<TPDFGlyphCode> FontCodes(TPDFDocumentRepository& repository, TPDFDictionary& font) {
  std::vector<TPDFGlyphCode> codes;
  const std::string subtype = PDFLibNameOf(font.GetValue("Subtype"));
  if (subtype != "Type0") {
    // The full byte range stands where the font gives no limits. The lower bound of the second
    // clamp is the first code, so the range holds at least one code: FirstChar 32 and LastChar 126
    // give 95 codes, while FirstChar 300 and LastChar 100 both become 255 and give one.
    int32_t first = 0, last = 255;
    PDFLibInteger(&repository, font, "FirstChar", first);
    PDFLibInteger(&repository, font, "LastChar", last);
    first = std::clamp(first, 0, 255);
    last = std::clamp(last, first, 255);
    for (int32_t c = first; c <= last; ++c) codes.push_back(TPDFGlyphCode{{uint8_t(c)}, uint32_t(c)});
    return codes;
  }
  auto* descendants = dynamic_cast<TPDFArray*>(repository.Resolve(font.GetValue("DescendantFonts")));
  TPDFDictionary* cid = descendants && descendants->Count() > 0 ? repository.ResolveDictionary(descendants->GetElement(0))
                                                               : nullptr;
  // The widths array mixes two forms: a start with an array of widths, and a first and last CID
  // with one width for the run. [10 [500 600] 20 22 700] lists the CIDs 10 and 11 by the first
  // form and 20, 21 and 22 by the second.
  auto* widths = cid ? dynamic_cast<TPDFArray*>(repository.Resolve(cid->GetValue("W"))) : nullptr;
  // The set merges runs that overlap and puts the codes in ascending order. Its size is what the
  // limit is tested against, so a run such as 0 to 1000000000 ends once the limit is reached.
  std::set<uint32_t> cids;
  const size_t maxCodes = size_t(repository.Limits().MaxCIDWidthRuns);
  // Accepts integers and reals, directly or by reference. For anything else it answers false and
  // leaves the output alone, which ends the reading of the widths below.
  auto number = [&](TPDFBase* value, double& out) {
    value = repository.Resolve(value);
    if (value && value->ObjectType() == otInteger) out = static_cast<TPDFInteger*>(value)->Value();
    else if (value && value->ObjectType() == otDouble) out = static_cast<TPDFDouble*>(value)->Value();
    else return false;
    return true;
  };
  // The index moves by two or three elements depending on the form met. A start that is no number,
  // or a group cut off by the end of the array, ends the loop, and the CIDs found up to there are
  // kept.
  for (int32_t i = 0; widths && i < widths->Count() && cids.size() < maxCodes;) {
    double start = 0;
    if (!number(widths->GetElement(i), start) || i + 1 >= widths->Count()) break;
    TPDFBase* next = repository.Resolve(widths->GetElement(i + 1));
    if (next && next->ObjectType() == otArray) {
      const int32_t n = static_cast<TPDFArray*>(next)->Count();
      for (int32_t k = 0; k < n && cids.size() < maxCodes; ++k) cids.insert(uint32_t(start) + uint32_t(k));
      i += 2;
    } else {
      double end = 0;
      if (!number(next, end) || i + 2 >= widths->Count()) break;
      for (double c = start; c <= end && cids.size() < maxCodes; c += 1) cids.insert(uint32_t(c));
      i += 3;
    }
  }
  // The CID is taken as its own two-byte code, high byte first: CID 0x0123 becomes the bytes 01
  // and 23.
  for (uint32_t c : cids) codes.push_back(TPDFGlyphCode{{uint8_t(c >> 8), uint8_t(c & 0xFF)}, c});
  return codes;
}

// Embeds a program for the font from the installed fonts: the codes it
// shows decide among the substitutes.
bool EmbedWithEngine(TPDFDocumentRepository& repository, TPDFDictionary& font, const QString& family,
                     const std::vector<TPDFGlyphCode>& shown, QString& error) {
  TPDFFontEmbeddingOptions options;
  options.FallbackFamily = family;
  // Codes found in the document's contents come first. Without them the font's own range or widths
  // decide, which may ask the substitute for more glyphs than the document shows.
  const std::vector<TPDFGlyphCode> codes = shown.empty() ? FontCodes(repository, font) : shown;
  TPDFRef<TPDFBase> target;
  // The font goes on as a reference only when the repository holds this very dictionary under its
  // number. A direct dictionary, or one whose number now belongs to another object, is passed
  // itself.
  if (font.Number() > 0 && repository.FindObject(font.Number()) == &font)
    target = TPDFRef<TPDFBase>(new TPDFReference(font.Number(), 0));
  else
    target = TPDFRef<TPDFBase>(&font);
  const TPDFFontEmbeddingResult result = PDFEmbedFontProgram(repository, target.Get(), codes, options);
  // The error text is written on failure alone; after a success the caller's string is as it was.
  if (!result.Embedded) error = result.Error;
  return result.Embedded;
}

// Works from a list of what is allowed, so an unknown kind counts as forbidden: JavaScript and
// Launch give true. Null and a dictionary without "S" give false, since nothing shows that they
// are actions.
bool IsForbiddenAction(TPDFDictionary* action) {
  if (!action) return false;
  const std::string s = PDFLibNameOf(action->GetValue("S"));
  static const std::set<std::string> allowed = {"GoTo", "GoToR", "GoToE", "Thread", "URI", "SubmitForm", "Named"};
  if (s.empty()) return false;
  if (!allowed.count(s)) return true;
  // Of the named actions the four page moves pass. /Named with /N /Print is forbidden, and so is
  // one without "N".
  if (s == "Named") {
    const std::string n = PDFLibNameOf(action->GetValue("N"));
    return n != "NextPage" && n != "PrevPage" && n != "FirstPage" && n != "LastPage";
  }
  return false;
}

// Serves to recognise an annotation among the document's dictionaries, so it lists the forbidden
// kinds too; removing those is decided separately by IsForbiddenAnnotation. The Invisible flag
// also depends on it, as that flag hides just the kinds a reader does not know.
const std::set<std::string>& AnnotationSubtypes() {
  static const std::set<std::string> names = {
      "Text",      "Link",      "FreeText", "Line",       "Square",   "Circle",  "Polygon",   "PolyLine",
      "Highlight", "Underline", "Squiggly", "StrikeOut",  "Stamp",    "Caret",   "Ink",       "Popup",
      "FileAttachment", "Sound", "Movie",  "Widget",     "Screen",   "PrinterMark", "TrapNet", "Watermark",
      "3D",        "Redact",    "RichMedia", "Projection"};
  return names;
}

// An empty subtype is not forbidden here. FixPages, which takes such annotations off the page as
// well, tests for it itself.
bool IsForbiddenAnnotation(const std::string& subtype) {
  return subtype == "Sound" || subtype == "Movie" || subtype == "Screen" || subtype == "3D" ||
         subtype == "RichMedia" || subtype == "TrapNet";
}


// Works character by character, so the ampersand of an entity it has written is not escaped again:
// "A<B" becomes "A&lt;B". Characters XML 1.0 does not permit become blanks, as they may not appear
// even as character references. PrepareMetadata makes the same replacement in the information
// dictionary, which keeps the two texts equal.
QString XmlEscape(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == '&') out += QStringLiteral("&amp;");
    else if (u == '<') out += QStringLiteral("&lt;");
    else if (u == '>') out += QStringLiteral("&gt;");
    else if (u == '"') out += QStringLiteral("&quot;");
    else if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') out += QLatin1Char(' ');
    else if (u == 0xFFFE || u == 0xFFFF) out += QLatin1Char(' ');
    else out += c;
  }
  return out;
}

// The raw profile and its number of colour channels: 1, 3 or 4 after ReadProfile succeeded. The
// contents mean nothing after it failed.
struct TICCProfile {
  std::vector<uint8_t> Bytes;
  int32_t Components = 0;
};

// Reads an ICC profile and checks its header; false with a message when it is no usable profile.
bool ReadProfile(const QString& fileName, TICCProfile& profile, QString& message) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    message = QStringLiteral("Cannot open the ICC profile \"%1\".").arg(fileName);
    return false;
  }
  // An ICC header is 128 bytes long. This test comes before the reads at fixed offsets, all of
  // which lie inside the header; the upper limit is checked before the file is taken into memory.
  if (file.size() > 16 * 1024 * 1024 || file.size() < 128) {
    message = QStringLiteral("The ICC profile \"%1\" has an invalid size.").arg(fileName);
    return false;
  }
  const QByteArray bytes = file.readAll();
  // Bytes 16 to 19 of the header name the colour space of the data; bytes 36 to 39 hold the
  // signature shared by ICC profiles.
  const std::string space = bytes.mid(16, 4).toStdString();
  if (bytes.mid(36, 4) != "acsp") {
    message = QStringLiteral("\"%1\" is no ICC profile.").arg(fileName);
    return false;
  }
  // Signatures are four characters wide, so RGB carries a trailing blank and would not match
  // without it.
  if (space == "RGB ") profile.Components = 3;
  else if (space == "CMYK") profile.Components = 4;
  else if (space == "GRAY") profile.Components = 1;
  else {
    message = QStringLiteral("The ICC profile \"%1\" is not for grey, RGB or CMYK.").arg(fileName);
    return false;
  }
  // Byte 8 is the major version. The cast matters where char is signed: a value of 0x80 or more
  // would otherwise be negative and pass the test.
  if (uint8_t(bytes[8]) > 4) {
    message = QStringLiteral("The ICC profile \"%1\" has a version PDF/A does not allow.").arg(fileName);
    return false;
  }
  // The bytes are handed over after the last check, so a refused file leaves them empty.
  profile.Bytes.assign(bytes.begin(), bytes.end());
  return true;
}

// Any count other than 1 and 3 answers DeviceCMYK; the callers pass counts ReadProfile or
// CheckColours set.
const char* DeviceName(int32_t components) {
  return components == 1 ? "DeviceGray" : components == 3 ? "DeviceRGB" : "DeviceCMYK";
}

}  // namespace

// --- The conversion ---------------------------------------------------------------------------------

namespace {

// Leaves the model of an annotation its normal appearances alone; with
// `empty` (an annotation that stays unseen) they become empty forms.
void DropModelAppearances(TPDFCustomAnnotation& annotation, bool empty) {
  // An annotation without appearances needs nothing. Otherwise the rollover and down forms are
  // cleared, the unnamed one and those of named states, because the stored dictionary keeps "N"
  // alone and a document written from the models must say the same.
  TPDFAnnotationAppearances* appearances = annotation.Appearance();
  if (!appearances) return;
  for (auto state : {TPDFAnnotationAppearanceState::asRollover, TPDFAnnotationAppearanceState::asDown}) {
    TPDFAnnotationAppearance* appearance = appearances->Get(state);
    if (!appearance) continue;
    appearance->SetDefaultForm(nullptr);
    for (const QString& name : appearance->GetNames(QString()))
      if (!name.isEmpty()) appearance->SetForm(name.toLatin1().toStdString(), nullptr);
  }
  TPDFAnnotationAppearance* normal = appearances->Get(TPDFAnnotationAppearanceState::asNormal);
  if (!empty || !normal) return;
  // One form is enough without named states. With them each state gets a new form, so the state
  // the annotation selects still exists.
  if (!normal->HasNamedStates()) {
    annotation.CreateAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
    return;
  }
  for (const QString& name : normal->GetNames(QString()))
    annotation.CreateAppearanceForm(TPDFAnnotationAppearanceState::asNormal, name.toLatin1().toStdString());
}

// One conversion run over one library. The steps share the collections below: the walk over the
// objects fills fonts, annotations, contents and colour bits, FixPages adds to them, and the
// repairs, fonts and colours are handled from what was collected. The steps therefore depend on
// the order in Run, and an object serves one run, as the collections are not cleared.
class TConversion {
 public:
  // The repository is dereferenced at once, so the library must have one when the conversion is
  // made.
  TConversion(TPDFLibrary& library) : FLib(library), FRepository(*library.Repository()) {}

  // Answers the output intent the document needs: 1 for RGB, 2 for CMYK, 3 for grey, 0 when no
  // device colour and no transparency group without a colour space was found.
  int32_t Run(void* userData, TOnFontNotFoundProc onFont, TOnReplaceICCProfileProc onICC);

 private:
  void CollectObjects();
  // `stream` is set when the dictionary visited is that of a stream and null for other
  // dictionaries. FixDictionary needs the difference, because keys such as "F" mean something else
  // in each.
  void VisitValue(TPDFBase* value, int32_t depth, TPDFStream* stream);
  void FixDictionary(TPDFDictionary& d, TPDFStream* stream);
  void FixAnnotation(TPDFDictionary& d);
  struct TRectSize {
    double Width = 0, Height = 0;
    // False when "Rect" is no array of four elements. Such an annotation is not taken for an empty
    // rectangle, so an appearance is still asked of it.
    bool Known = false;
  };
  TRectSize RectSize(TPDFDictionary& annot);
  // An empty normal appearance (every state of a dictionary of states).
  void SetEmptyAppearance(TPDFDictionary& annot);
  void BuildMissingAppearances();
  bool StoreBuiltAppearance(TPDFDictionary& annot);
  // The widgets of text and choice fields drawn anew because the form asked for appearances.
  std::unordered_set<TPDFDictionary*> FDrawn;
  void FixCatalog();
  void FixPages();
  void RewriteInlineImages();
  void CompleteEmbeddedFiles();
  void CheckFonts(void* userData, TOnFontNotFoundProc onFont);
  int32_t CheckColours(void* userData, TOnReplaceICCProfileProc onICC);
  void AddContentStream(TPDFBase* value);

  TPDFLibrary& FLib;
  TPDFDocumentRepository& FRepository;
  // A snapshot of the numbered objects from before the walk. The walk itself adds objects, such as
  // empty appearances, and these are not in it; what is added later has to be visited or collected
  // where it is made.
  std::vector<TPDFRef<TPDFBase>> FObjects;
  // Filled once per visit, so a font can be in it twice; CheckFonts skips repeats. This is not the
  // library's list of the same name, whose positions are the handles given to the callback.
  std::vector<TPDFRef<TPDFDictionary>> FFonts;
  // Holds an annotation once, as FixAnnotation adds it behind the test of FFixed. It includes
  // annotations that no page lists.
  std::vector<TPDFRef<TPDFDictionary>> FAnnotations;
  // The annotations whose flags were set already. Both the walk and FixPages reach an annotation,
  // and a second pass would read the cleaned flags.
  std::unordered_set<const TPDFDictionary*> FFixed;
  // The annotations taken off the pages (kinds PDF/A forbids), by object number.
  std::unordered_set<int32_t> FRemoved;
  // The annotations the pages list.
  std::unordered_set<const TPDFDictionary*> FOnPage;
  // The widgets of the form's fields.
  std::unordered_set<const TPDFDictionary*> FFieldWidgets;
  // Annotations that were not seen (Hidden, NoView): they keep an empty appearance.
  std::unordered_set<const TPDFDictionary*> FUnseen;
  // The annotations given an appearance by their builders, by the dictionary they were read from.
  std::unordered_map<const TPDFDictionary*, TPDFRef<TPDFCustomAnnotation>> FBuilt;
  // Streams holding drawing operators: page contents, forms, tiling patterns, glyph procedures and
  // appearances. FContentSet beside it keeps a stream from being entered twice.
  std::vector<TPDFRef<TPDFStream>> FContents;
  std::unordered_set<const TPDFBase*> FContentSet;
  // The codes each font shows, by the font's object number.
  std::map<int32_t, std::vector<TPDFGlyphCode>> FShownCodes;
  // Collected from names in dictionaries and arrays and from the nested forms of built
  // appearances. CheckColours adds what the content streams use.
  int32_t FNamedColours = 0;  // bits: 1 grey, 2 RGB, 4 CMYK
  // Set when a transparency group names no colour space. It decides the intent only when no device
  // colour was found.
  bool FGroupWithoutSpace = false;
  // This value is replaced in Run by the repository's limit before the walk begins.
  int32_t FMaxDepth = 64;
};

// The numbers and objects are gathered before anything is added, so the loop in Run goes over a
// list that does not change under it. Numbers without an object are left out.
void TConversion::CollectObjects() {
  const std::vector<int32_t> numbers = FRepository.InUseNumbers();
  FObjects.reserve(numbers.size());
  for (int32_t number : numbers) {
    TPDFBase* object = FRepository.FindObject(number);
    if (object) FObjects.emplace_back(object);
  }
}

// Takes the forms a content entry can have: one stream, an array of streams as in a page's
// "Contents", or a dictionary of states as in an appearance's "N". Other values are ignored.
// Repeats are found by the resolved object, so two references to one stream count once.
void TConversion::AddContentStream(TPDFBase* value) {
  TPDFBase* resolved = FRepository.Resolve(value);
  if (!resolved) return;
  if (resolved->ObjectType() == otStream) {
    if (FContentSet.insert(resolved).second) FContents.emplace_back(static_cast<TPDFStream*>(resolved));
  } else if (resolved->ObjectType() == otArray) {
    auto* array = static_cast<TPDFArray*>(resolved);
    for (int32_t i = 0; i < array->Count(); ++i) {
      TPDFBase* element = FRepository.Resolve(array->GetElement(i));
      if (element && element->ObjectType() == otStream && FContentSet.insert(element).second)
        FContents.emplace_back(static_cast<TPDFStream*>(element));
    }
  } else if (resolved->ObjectType() == otDictionary) {
    // An appearance sub-dictionary (states).
    for (const auto& [key, state] : static_cast<TPDFDictionary*>(resolved)->Entries()) {
      (void)key;
      TPDFBase* element = FRepository.Resolve(state.Get());
      if (element && element->ObjectType() == otStream && FContentSet.insert(element).second)
        FContents.emplace_back(static_cast<TPDFStream*>(element));
    }
  }
}

// Walks the direct values below an object and leaves references alone, since Run visits the
// numbered objects one by one. A cycle of references therefore cannot lead the recursion back, and
// the depth limit ends very deep nesting.
void TConversion::VisitValue(TPDFBase* value, int32_t depth, TPDFStream* stream) {
  if (!value || depth > FMaxDepth) return;
  if (value->ObjectType() == otStream) {
    auto* s = static_cast<TPDFStream*>(value);
    if (s->Dictionary()) VisitValue(s->Dictionary(), depth + 1, s);
    return;
  }
  if (value->ObjectType() == otDictionary) {
    auto* d = static_cast<TPDFDictionary*>(value);
    // The dictionary is corrected before its entries are walked: this removes entries, which must
    // not happen during the iteration, and what was removed is not visited and adds no colours.
    FixDictionary(*d, stream);
    for (const auto& [key, child] : d->Entries()) {
      (void)key;
      if (child && (child->ObjectType() == otDictionary || child->ObjectType() == otArray))
        VisitValue(child.Get(), depth + 1, nullptr);
      else if (child && child->ObjectType() == otName) {
        const std::string name = static_cast<TPDFName*>(child.Get())->Value();
        // The "Alternate" of an ICC-based space names a device space as a fallback, which is no
        // use of device colour. Counting it would ask for an intent the document does not need.
        if (key != "Alternate") {
          if (name == "DeviceGray") FNamedColours |= 1;
          if (name == "DeviceRGB") FNamedColours |= 2;
          if (name == "DeviceCMYK") FNamedColours |= 4;
        }
      }
    }
    return;
  }
  if (value->ObjectType() == otArray) {
    auto* a = static_cast<TPDFArray*>(value);
    for (int32_t i = 0; i < a->Count(); ++i) {
      TPDFBase* child = a->GetElement(i);
      // Colour spaces written as arrays are covered here: [/Indexed /DeviceRGB 255 ...] sets the
      // RGB bit through its second element.
      if (child && (child->ObjectType() == otDictionary || child->ObjectType() == otArray))
        VisitValue(child, depth + 1, nullptr);
      else if (child && child->ObjectType() == otName) {
        const std::string name = static_cast<TPDFName*>(child)->Value();
        if (name == "DeviceGray") FNamedColours |= 1;
        if (name == "DeviceRGB") FNamedColours |= 2;
        if (name == "DeviceCMYK") FNamedColours |= 4;
      }
    }
  }
}

// Decides by the keys present what kind of dictionary this is, removes what the kind may not have
// and files it in the collections. Running it again on the same dictionary removes nothing
// further.
void TConversion::FixDictionary(TPDFDictionary& d, TPDFStream* stream) {
  // Additional actions go from whichever dictionary has them, whether catalog, page, field or
  // annotation, without looking at their kinds.
  d.Remove("AA");
  // A document may open with a destination array instead of an action. That resolves to no
  // dictionary and stays.
  for (const char* key : {"A", "OpenAction"}) {
    if (TPDFDictionary* action = FRepository.ResolveDictionary(d.GetValue(key)); action && IsForbiddenAction(action))
      d.Remove(key);
  }
  // "Next" chains actions, but in an outline item it points to the next sibling. The "S" an action
  // has tells the two apart; without this test an outline could lose its links.
  if (TPDFBase* next = FRepository.Resolve(d.GetValue("Next")); next && d.Contains("S")) {
    if (next->ObjectType() == otDictionary && IsForbiddenAction(static_cast<TPDFDictionary*>(next))) {
      d.Remove("Next");
    } else if (next->ObjectType() == otArray) {
      auto* array = static_cast<TPDFArray*>(next);
      // Goes backwards, so a deletion does not shift the elements still to be tested. With three
      // actions and the second one forbidden, the indexes 2, 1 and 0 are each tested once.
      for (int32_t i = array->Count() - 1; i >= 0; --i) {
        if (IsForbiddenAction(FRepository.ResolveDictionary(array->GetElement(i)))) array->ElementList().Delete(i);
      }
    }
  }
  const std::string type = PDFLibNameOf(d.GetValue("Type"));
  const std::string subtype = PDFLibNameOf(d.GetValue("Subtype"));
  // In a stream's dictionary these three keys name data in an external file. Elsewhere "F" holds
  // an annotation's flags or a file name, so they may be removed from streams only.
  if (stream) {
    d.Remove("F");
    d.Remove("FFilter");
    d.Remove("FDecodeParms");
    // Without "Interpolate" the default false applies, which is the value the format asks for.
    if (subtype == "Image") {
      d.Remove("Alternates");
      d.Remove("OPI");
      d.Remove("Interpolate");
    } else if (subtype == "Form") {
      d.Remove("OPI");
      d.Remove("PS");
      d.Remove("Ref");
      // A form is drawn by operators, so its stream is collected to be repaired and searched for
      // colours.
      AddContentStream(stream);
    }
    // Pattern type 1 is a tiling pattern, whose stream draws the tile. Shading patterns have no
    // operators to look at.
    int32_t patternType = 0;
    if (PDFLibInteger(&FRepository, d, "PatternType", patternType) && patternType == 1) AddContentStream(stream);
  }
  // The type is optional in a graphics state, so one without it is recognised by keys usual there.
  // An "S" rules the guess out, as groups, actions and soft masks carry one.
  if (type == "ExtGState" ||
      (type.empty() && !d.Contains("S") && (d.Contains("TR2") || d.Contains("CA") || d.Contains("ca") ||
                                            d.Contains("BM") || d.Contains("SMask") || d.Contains("LW")))) {
    d.Remove("TR");
    // A transfer function may remain only as the name Default; a function or another name is
    // removed.
    if (PDFLibNameOf(d.GetValue("TR2")) != "Default") d.Remove("TR2");
    d.Remove("HTO");
  }
  // Only a group whose "S" is Transparency sets the flag; a type of Group alone does not.
  if (type == "Group" || (d.Contains("S") && PDFLibNameOf(d.GetValue("S")) == "Transparency")) {
    if (PDFLibNameOf(d.GetValue("S")) == "Transparency" && !d.Contains("CS")) FGroupWithoutSpace = true;
  }
  if (type == "Font") FFonts.emplace_back(&d);
  // The glyphs of a Type 3 font are small content streams, which can set colours and hold inline
  // images like a page.
  if (d.Contains("CharProcs")) {
    if (TPDFDictionary* procs = FRepository.ResolveDictionary(d.GetValue("CharProcs")))
      for (const auto& [key, proc] : procs->Entries()) {
        (void)key;
        AddContentStream(proc.Get());
      }
  }
  // A leaf of the page tree with another type is missed here; FixPages adds its contents.
  if (type == "Page") AddContentStream(d.GetValue("Contents"));
  // "Subtype" is used by many dictionaries, so a "Rect" and a known annotation kind are both
  // required before flags are written.
  if (!stream && d.Contains("Rect") && AnnotationSubtypes().count(subtype)) FixAnnotation(d);
}

// Sets the flags, gives an annotation that was not seen an empty appearance and leaves "N" alone
// in the others. The first call does the work; later calls for the same dictionary return at once.
void TConversion::FixAnnotation(TPDFDictionary& d) {
  if (!FFixed.insert(&d).second) return;
  const std::string subtype = PDFLibNameOf(d.GetValue("Subtype"));
  int32_t flags = 0;
  const bool hasFlags = PDFLibInteger(&FRepository, d, "F", flags);
  // Not seen before: Hidden or NoView, or Invisible on a kind no reader knows.
  const bool unseen = subtype != "Popup" && ((flags & (2 | 32)) || ((flags & 1) && !AnnotationSubtypes().count(subtype)));
  // Print (4) is set; Invisible (1), Hidden (2), NoView (32) and ToggleNoView (256) are cleared,
  // other bits stay. A hidden annotation with flags 2 gets 4, and a read-only one with 66 gets 68.
  // A popup without flags is left without them.
  if (subtype != "Popup" || hasFlags) {
    flags = (flags | 4) & ~(1 | 2 | 32 | 256);
    d.Add("F", flags);
  }
  if (unseen) {
    // PDF/A asks such an annotation to be printed and shown: it shows an
    // empty appearance (every state of a dictionary of states), so the page
    // looks as before.
    FUnseen.insert(&d);
    SetEmptyAppearance(d);
  }
  // Runs after an empty appearance was set, so that form is collected here too.
  if (TPDFDictionary* ap = FRepository.ResolveDictionary(d.GetValue("AP"))) {
    ap->Remove("D");
    ap->Remove("R");
    AddContentStream(ap->GetValue("N"));
  }
  FAnnotations.emplace_back(&d);
}

// The corners may stand in any order: [100 200 50 260] gives a width of 50 and a height of 60. An
// element that is no number counts as 0, and the size is still reported as known.
TConversion::TRectSize TConversion::RectSize(TPDFDictionary& annot) {
  TRectSize size;
  if (auto* rect = dynamic_cast<TPDFArray*>(FRepository.Resolve(annot.GetValue("Rect"))); rect && rect->Count() == 4) {
    double v[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < 4; ++k) {
      TPDFBase* e = FRepository.Resolve(rect->GetElement(k));
      if (e && e->ObjectType() == otInteger) v[k] = static_cast<TPDFInteger*>(e)->Value();
      else if (e && e->ObjectType() == otDouble) v[k] = static_cast<TPDFDouble*>(e)->Value();
    }
    size.Width = std::abs(v[2] - v[0]);
    size.Height = std::abs(v[3] - v[1]);
    size.Known = true;
  }
  return size;
}

// Makes one form without operators, the size of the annotation's rectangle, and replaces the whole
// "AP" with it, so rollover and down appearances go as well. The new object is not entered in
// FContents; callers that want it there add it.
void TConversion::SetEmptyAppearance(TPDFDictionary& d) {
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  dictionary->AddName("Type", "XObject");
  dictionary->AddName("Subtype", "Form");
  const TRectSize size = RectSize(d);
  const double box[4] = {0, 0, size.Width, size.Height};
  dictionary->Add("BBox", std::span<const double>(box, 4), false);
  TPDFRef<TPDFStream> empty(new TPDFStream(std::vector<uint8_t>(), dictionary.Get()));
  const int32_t number = FLib.AddObject(empty.Get());
  TPDFDictionary* ap = FRepository.ResolveDictionary(d.GetValue("AP"));
  TPDFDictionary* states = ap ? FRepository.ResolveDictionary(ap->GetValue("N")) : nullptr;
  TPDFRef<TPDFDictionary> appearance(new TPDFDictionary());
  // The names of the states are kept and all point to the one empty form. The annotation's "AS"
  // then still selects an existing state, such as Off or On of a check box.
  if (states && states->Count() > 0) {
    TPDFRef<TPDFDictionary> made(new TPDFDictionary());
    for (const auto& [state, form] : states->Entries()) {
      (void)form;
      made->Add(state, FLib.Reference(number));
    }
    appearance->Add("N", made.Get());
  } else {
    appearance->Add("N", FLib.Reference(number));
  }
  d.Add("AP", appearance.Get());
}

// Removes from the catalog what belongs to no single object type: scripts, XFA data, permissions
// and the automatic states of layers. It has to run after BuildMissingAppearances, which still
// asks the form for "NeedAppearances".
void TConversion::FixCatalog() {
  TPDFDictionary* root = FRepository.Root();
  if (!root) return;
  if (TPDFDictionary* names = FRepository.ResolveDictionary(root->GetValue("Names"))) names->Remove("JavaScript");
  if (TPDFDictionary* form = FRepository.ResolveDictionary(root->GetValue("AcroForm"))) {
    form->Remove("XFA");
    form->Remove("NeedAppearances");
  }
  root->Remove("NeedsRendering");
  root->Remove("Perms");
  // Looks for "1." at the start: 1.7 stays, 2.0 is removed, and so is a name that is no version.
  if (const std::string version = PDFLibNameOf(root->GetValue("Version")); !version.empty() && version.rfind("1.", 0) != 0)
    root->Remove("Version");
  // The default configuration and the further ones get the same treatment. The number in a new
  // name counts the unnamed ones, so a named configuration between two unnamed ones leaves them as
  // 1 and 2.
  if (TPDFDictionary* oc = FRepository.ResolveDictionary(root->GetValue("OCProperties"))) {
    std::vector<TPDFDictionary*> configs;
    if (TPDFDictionary* d = FRepository.ResolveDictionary(oc->GetValue("D"))) configs.push_back(d);
    if (auto* list = dynamic_cast<TPDFArray*>(FRepository.Resolve(oc->GetValue("Configs")))) {
      for (int32_t i = 0; i < list->Count(); ++i)
        if (TPDFDictionary* d = FRepository.ResolveDictionary(list->GetElement(i))) configs.push_back(d);
    }
    int32_t index = 0;
    for (TPDFDictionary* config : configs) {
      config->Remove("AS");
      if (!config->Contains("Name"))
        config->Add("Name", TPDFRef<TPDFBase>(new TPDFString(QStringLiteral("Configuration %1").arg(++index))));
    }
  }
}

namespace {

// True when the annotation's "N" appearance is neither a stream nor a
// dictionary of states (the appearance the format asks for is missing).
bool LacksNormalAppearance(TPDFDocumentRepository& repository, TPDFDictionary* annot) {
  // A null annotation counts as lacking, so callers that go on to use the dictionary test it
  // first. An empty dictionary of states counts as an appearance.
  TPDFDictionary* ap = repository.ResolveDictionary(annot ? annot->GetValue("AP") : nullptr);
  TPDFBase* normal = ap ? repository.Resolve(ap->GetValue("N")) : nullptr;
  return !normal || (normal->ObjectType() != otStream && normal->ObjectType() != otDictionary);
}

}  // namespace

// Goes through the annotations the pages list and sees that each one that needs an appearance has
// one, trying in turn the empty one for the unseen, the built one, the one it was read with and an
// empty one for a flat rectangle. What is left goes to the error log. It needs FUnseen and FBuilt,
// so it follows the walk and BuildMissingAppearances.
void TConversion::FixPages() {
  TPDFDocument& document = *FLib.FDocument;
  for (int32_t p = 0; p < document.PageCount(); ++p) {
    TPDFPage* page = document.GetPageInfo(p).Page();
    TPDFDictionary* dictionary = page ? page->Dictionary() : nullptr;
    if (!dictionary) continue;
    // A leaf of the page tree is a page whatever its type says, as readers
    // take it, and resources that are no dictionary are none.
    if (PDFLibNameOf(dictionary->GetValue("Type")) != "Page") {
      dictionary->AddName("Type", "Page");
      dictionary->Remove("Kids");
      dictionary->Remove("Count");
    }
    // Only an entry that is present and unusable is replaced. A page without the entry may inherit
    // resources, and an empty dictionary of its own would hide them.
    if (dictionary->Contains("Resources") && !FRepository.ResolveDictionary(dictionary->GetValue("Resources")))
      dictionary->Add("Resources", TPDFRef<TPDFBase>(new TPDFDictionary()));
    AddContentStream(dictionary->GetValue("Contents"));
    auto* annots = dynamic_cast<TPDFArray*>(FRepository.Resolve(dictionary->GetValue("Annots")));
    if (!annots) continue;
    // Backwards, because elements are deleted on the way.
    for (int32_t i = annots->Count() - 1; i >= 0; --i) {
      TPDFDictionary* annot = FRepository.ResolveDictionary(annots->GetElement(i));
      if (!annot) continue;
      const std::string subtype = PDFLibNameOf(annot->GetValue("Subtype"));
      // A kind PDF/A forbids, or none at all (which no reader draws), goes.
      if (IsForbiddenAnnotation(subtype) || subtype.empty()) {
        // The number is kept so RemoveReferences can later clear what else points to the
        // annotation. A direct annotation has no number and no such references.
        if (annots->GetElement(i)->ObjectType() == otIndirectReference) FRemoved.insert(annots->GetElement(i)->Number());
        annots->ElementList().Delete(i);
        continue;
      }
      // Every annotation of a page, whatever its kind, takes the flags.
      FixAnnotation(*annot);
      FOnPage.insert(annot);
      if (subtype == "Popup" || subtype == "Link") continue;
      // Only a rectangle of no width and no height needs no appearance.
      const TRectSize size = RectSize(*annot);
      // An unknown size does not pass this test and goes on to the appearance checks.
      if (size.Known && size.Width == 0 && size.Height == 0) continue;
      if (FUnseen.count(annot)) {
        // A model drawn anew takes the empty appearance too.
        if (auto built = FBuilt.find(annot); built != FBuilt.end()) {
          built->second->MarkAppearanceStored();
          DropModelAppearances(*built->second, true);
        }
        // FixAnnotation has already put the empty form into the dictionary, so neither a built
        // appearance nor an error may follow.
        continue;
      }
      // A widget drawn anew from its value takes that appearance.
      if (FDrawn.count(annot) && StoreBuiltAppearance(*annot)) continue;
      TPDFDictionary* ap = FRepository.ResolveDictionary(annot->GetValue("AP"));
      TPDFBase* normal = ap ? FRepository.Resolve(ap->GetValue("N")) : nullptr;
      if (!normal || (normal->ObjectType() != otStream && normal->ObjectType() != otDictionary)) {
        // The appearance its builder drew, when it has one.
        if (StoreBuiltAppearance(*annot)) continue;
        // A rectangle without width or without height shows nothing: an
        // empty appearance keeps it so.
        if (size.Known && (size.Width == 0 || size.Height == 0)) {
          // The new form has to be collected here: FixAnnotation ran earlier and found no "N" to
          // collect. The call has just written "AP", so the lookup on the next line finds a
          // dictionary.
          SetEmptyAppearance(*annot);
          AddContentStream(FRepository.ResolveDictionary(annot->GetValue("AP"))->GetValue("N"));
          continue;
        }
        // A direct annotation has no object number, and the log gets -1 for it. The page number in
        // the log counts from 1.
        const int32_t number = annots->GetElement(i) && annots->GetElement(i)->ObjectType() == otIndirectReference
                                   ? annots->GetElement(i)->Number()
                                   : -1;
        // A widget no field of the form owns has no builder to ask.
        const bool formless = subtype == "Widget" && !FFieldWidgets.count(annot);
        FLib.Log(etValueError,
                 QStringLiteral("Annotation /%1 on page %2 has no appearance stream%3.")
                     .arg(QString::fromStdString(subtype))
                     .arg(p + 1)
                     .arg(formless ? QStringLiteral(" and no form field") : QString()),
                 number, p + 1);
      }
    }
  }
  // Annotations on no page are not seen: an empty appearance keeps them so.
  for (const TPDFRef<TPDFDictionary>& annot : FAnnotations) {
    // Annotations the walk found but no page lists, such as widgets reached through the form's
    // fields. Those that have a normal appearance are left alone.
    const std::string subtype = PDFLibNameOf(annot->GetValue("Subtype"));
    if (FOnPage.count(annot.Get()) || subtype == "Popup" || subtype == "Link" ||
        !LacksNormalAppearance(FRepository, annot.Get()))
      continue;
    SetEmptyAppearance(*annot);
    AddContentStream(FRepository.ResolveDictionary(annot->GetValue("AP"))->GetValue("N"));
  }
}


// Draws missing or stale appearances into the annotation models and remembers the models in
// FBuilt. Nothing is stored in the document yet: StoreBuiltAppearance does that once the walk is
// over and the repository is locked.
void TConversion::BuildMissingAppearances() {
  // Before the repository's lock: a builder takes the annotation's read
  // lock first, then the repository's.
  TPDFDocument& document = *FLib.FDocument;
  // A form that asks the viewer for its appearances (NeedAppearances, which
  // the conversion drops) has them drawn here from the fields' values:
  // the appearances it holds may be stale or missing.
  auto* form = document.Catalog() ? dynamic_cast<TPDFInteractiveForm*>(document.Catalog()->Form()) : nullptr;
  std::unordered_set<TPDFDictionary*>& drawn = FDrawn;
  // Widgets without a normal appearance get theirs from their field's
  // builder too, whatever the form asks for.
  if (form) {
    // Asked once: drawing a field clears the form's request.
    const bool needAppearances = form->NeedAppearances();
    for (int32_t p = 0; p < document.PageCount(); ++p)
      if (TPDFPage* page = document.GetPageInfo(p).Page()) page->Annotations();
    for (TPDFInteractiveFormField* field : form->TerminalFields()) {
      // The widgets of a field are handled together, since AppearanceChanged is called on the
      // field. One widget without an appearance is enough to have the field's other widgets drawn
      // anew as well.
      const std::vector<TPDFCustomAnnotation*> widgets = field->CollectWidgets();
      for (TPDFCustomAnnotation* widget : widgets)
        if (widget->RawDictionary()) FFieldWidgets.insert(widget->RawDictionary());
      const bool lacking = std::any_of(widgets.begin(), widgets.end(), [&](TPDFCustomAnnotation* widget) {
        return widget->RawDictionary() && LacksNormalAppearance(FRepository, widget->RawDictionary());
      });
      // By "FT" (inherited): the text and choice fields, whose appearances show their values.
      const std::string type = field->FieldTypeName();
      // A text or choice field is redrawn on the form's request even if its appearances exist.
      // Buttons, signatures and others are drawn only when a widget lacks one.
      if (!lacking && !(needAppearances && (type == "Tx" || type == "Ch"))) continue;
      // A builder that fails does not stop the conversion. Its field enters neither FBuilt nor
      // FDrawn, so FixPages judges the widgets by what the document holds. Running out of memory
      // is passed on.
      try {
        // New forms: the ones read keep the bytes they were read with. A
        // button's builder makes its own forms, one per state.
        if (type != "Btn")
          for (TPDFCustomAnnotation* widget : widgets) widget->CreateAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
        field->AppearanceChanged(true);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        continue;  // kept as read
      }
      for (TPDFCustomAnnotation* widget : widgets)
        if (TPDFDictionary* raw = widget->RawDictionary()) {
          // The entry keeps a reference to the model and is found by the dictionary the page's
          // annotation list resolves to. Entering the widget in the second set as well keeps the
          // loop over the pages below from building it again.
          FBuilt[raw] = TPDFRef<TPDFCustomAnnotation>(widget);
          drawn.insert(raw);
        }
    }
  }
  // The second round is for annotations outside the form, such as squares and lines. Popups and
  // links need no appearance, and the forbidden kinds are removed later.
  for (int32_t p = 0; p < document.PageCount(); ++p) {
    TPDFPage* page = document.GetPageInfo(p).Page();
    if (!page) continue;
    page->ForEachAnnotation([&](TPDFCustomAnnotation* annotation) {
      TPDFDictionary* raw = annotation ? annotation->RawDictionary() : nullptr;
      const std::string& subtype = annotation ? annotation->Subtype() : std::string();
      if (!raw || subtype == "Popup" || subtype == "Link" || IsForbiddenAnnotation(subtype)) return;
      // An existing normal appearance is kept as it was read.
      if (drawn.count(raw) || !LacksNormalAppearance(FRepository, raw)) return;
      try {
        annotation->EnsureAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (const std::exception&) {
        return;  // refused below as any annotation without appearance
      }
      // A builder may have drawn nothing for this kind. Without an entry in FBuilt, FixPages goes
      // on to its other choices.
      if (annotation->AppearanceRebuilt()) FBuilt[raw] = TPDFRef<TPDFCustomAnnotation>(annotation);
    });
  }
}

// Turns the forms of a built model into streams of the document and makes them the annotation's
// "N". False means that no model was built or that it has no form; the annotation's dictionary is
// unchanged then, and FixPages tries the next choice.
bool TConversion::StoreBuiltAppearance(TPDFDictionary& annot) {
  auto found = FBuilt.find(&annot);
  if (found == FBuilt.end()) return false;
  TPDFCustomAnnotation& annotation = *found->second;
  // The forms a builder's form draws (a squiggle's wave) are written from
  // their models: their colours count for the intent.
  std::function<void(TPDFXForm&, int32_t)> nested = [&](TPDFXForm& form, int32_t depth) {
    TPDFResources* resources = form.OwnResources();
    // The depth limit ends forms that draw each other in a circle.
    if (!resources || depth > 8) return;
    for (const TPDFResourceItem& item : resources->XObjects().ItemList())
      if (auto* inner = dynamic_cast<TPDFXForm*>(item.Object)) {
        // Inner forms do not enter FContents, so CheckColours would miss what their operators use.
        // The bits are added here instead.
        FNamedColours |= PDFLibContentColours(inner->Content());
        // Its colour spaces (a pattern space over DeviceRGB) are named in its resources.
        if (TPDFResources* own = inner->OwnResources(); own && own->Dictionary())
          VisitValue(own->Dictionary(), 0, nullptr);
        nested(*inner, depth + 1);
      }
  };
  // The form as a stream of the document, which the conversion checks and
  // the writer writes like every other appearance.
  auto store = [&](TPDFXForm& form) {
    nested(form, 0);
    // What the builder drew, also nothing (a square without colours shows nothing).
    const std::vector<uint8_t> content = form.Content();
    TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
    dictionary->AddName("Type", "XObject");
    dictionary->AddName("Subtype", "Form");
    // The box is written with its lower values first, whichever way the model has them: a left of
    // 10 and a right of 0 become 0 and 10.
    const TRectF box = form.BBox();
    const double bbox[4] = {std::min(box.Left, box.Right), std::min(box.Top, box.Bottom),
                            std::max(box.Left, box.Right), std::max(box.Top, box.Bottom)};
    dictionary->Add("BBox", std::span<const double>(bbox, 4), false);
    const TPDFTransformationMatrix matrix = form.Matrix();
    // The identity is the default of "Matrix" and is not written. A null matrix is treated as if
    // none was given.
    if (!matrix.IsNull() && !matrix.IsIdentity()) {
      const double m[6] = {matrix.M11(), matrix.M12(), matrix.M21(), matrix.M22(), matrix.DX(), matrix.DY()};
      dictionary->Add("Matrix", std::span<const double>(m, 6), false);
    }
    if (TPDFResources* resources = form.OwnResources(); resources && resources->Dictionary())
      dictionary->Add("Resources", resources->Dictionary());
    dictionary->AddName("Filter", "FlateDecode");
    TPDFRef<TPDFStream> stream(new TPDFStream(PDFDeflate(content), dictionary.Get()));
    // The stream needs its number before it can be referred to. The walk over FObjects is over by
    // now, so the new object is visited here, which applies the same removals and colour counting
    // to its dictionary and resources.
    const int32_t number = FLib.AddObject(stream.Get());
    VisitValue(stream.Get(), 0, nullptr);
    AddContentStream(stream.Get());
    return FLib.Reference(number);
  };
  TPDFRef<TPDFBase> normal;
  TPDFAnnotationAppearances* appearances = annotation.Appearance();
  TPDFAnnotationAppearance* states = appearances ? appearances->Normal() : nullptr;
  if (states && states->HasNamedStates()) {
    // A dictionary of states (a check box's on and off looks).
    TPDFRef<TPDFDictionary> made(new TPDFDictionary());
    // States whose model has no form are left out. If none has one, the function gives up before
    // it touches the annotation.
    for (const QString& name : states->GetNames(QString())) {
      const std::string key = name.toLatin1().toStdString();
      if (TPDFXForm* form = states->Form(key)) made->Add(key, store(*form));
    }
    if (made->Count() == 0) return false;
    normal = TPDFRef<TPDFBase>(made.Get());
  } else {
    TPDFXForm* form = annotation.GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
    if (!form) return false;
    normal = store(*form);
  }
  // An existing "AP" is changed in place, so other annotations that share it by reference get the
  // same entries.
  TPDFDictionary* ap = FRepository.ResolveDictionary(annot.GetValue("AP"));
  if (!ap) {
    TPDFRef<TPDFDictionary> made(new TPDFDictionary());
    annot.Add("AP", made.Get());
    ap = made.Get();
  }
  ap->Remove("D");
  ap->Remove("R");
  ap->Add("N", normal);
  // A widget without "AS" shows the state its builder chose.
  if (states && states->HasNamedStates() && !annot.Contains("AS")) {
    const QString current = annotation.AppearanceName();
    if (!current.isEmpty()) annot.AddName("AS", current.toLatin1().toStdString());
  }
  // The dictionary holds the appearance now; it is written as it stands.
  annotation.MarkAppearanceStored();
  // A form written from its model (a signed output) writes the model's
  // appearances: it keeps the normal ones alone.
  DropModelAppearances(annotation, false);
  return true;
}

// Rewrites the content streams whose inline images need it. It comes after the stream repairs in
// Run and reads the result of those, not the objects collected earlier.
void TConversion::RewriteInlineImages() {
  for (const TPDFRef<TPDFStream>& content : FContents) {
    // The stream the document holds under the number now (LZW data were re-encoded).
    const int32_t number = content->Number();
    TPDFBase* current = number > 0 ? FRepository.FindObject(number) : nullptr;
    if (!current || current->ObjectType() != otStream) continue;
    auto* stream = static_cast<TPDFStream*>(current);
    TPDFDictionary* d = stream->Dictionary();
    if (!d) continue;
    // The operators can be searched only in decoded form. A stream for which nothing was rewritten
    // keeps its object and its bytes.
    std::vector<uint8_t> data = stream->UncompressData(true, &FRepository);
    if (!PDFLibRewriteInlineImages(data)) continue;
    TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
    for (const auto& [key, value] : d->Entries()) {
      // These three describe the old encoding and would be wrong for the new data; the other
      // entries, such as a form's box and resources, are carried over.
      if (key != "Filter" && key != "DecodeParms" && key != "Length") dictionary->Add(key, value.Get());
    }
    dictionary->AddName("Filter", "FlateDecode");
    TPDFRef<TPDFStream> replaced(new TPDFStream(PDFDeflate(data), dictionary.Get()));
    // The new stream takes the old number with generation 0, so references to it remain valid.
    replaced->SetNumber(number);
    replaced->SetGeneration(0);
    FRepository.Add(number, replaced.Get(), true);
  }
}

// Works in two rounds: the files of FLib.EmbeddedFiles, which are also listed in the catalog's
// "AF", and the file attachment annotations, which get an "AF" of their own. Entries that exist
// are kept, except a "Subtype" that names nothing, and only gaps are filled.
void TConversion::CompleteEmbeddedFiles() {
  TPDFDictionary* root = FRepository.Root();
  // Taken once, so files without a date get the same one.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  std::vector<TEmbeddedEntry> files = FLib.EmbeddedFiles();
  // Null when the catalog has no such array; it is then made for the first file that needs it, so
  // a document without embedded files gets none.
  auto* af = dynamic_cast<TPDFArray*>(FRepository.Resolve(root->GetValue("AF")));
  // The file's MIME type and its modification date, where the data lacks them.
  auto completeData = [&](TPDFDictionary& data, const QString& name) {
    if (PDFLibNameOf(data.GetValue("Subtype")).empty()) data.AddName("Subtype", PDFLibMimeTypeOf(name).toStdString());
    TPDFDictionary* params = FRepository.ResolveDictionary(data.GetValue("Params"));
    if (!params) {
      TPDFRef<TPDFDictionary> made(new TPDFDictionary());
      data.Add("Params", made.Get());
      params = made.Get();
    }
    // The present time stands in only where the data gives no modification date.
    if (!params->Contains("ModDate"))
      params->Add("ModDate", TPDFRef<TPDFBase>(new TPDFString(PDFLibFormatDate(now))));
  };
  // Holds the specifications themselves rather than their references, so a file reached by two
  // references is still recognised as one.
  std::unordered_set<const TPDFBase*> associated;
  if (af) {
    for (int32_t i = 0; i < af->Count(); ++i) associated.insert(FRepository.ResolveDictionary(af->GetElement(i)));
  }
  for (TEmbeddedEntry& entry : files) {
    TPDFDictionary* spec = FLib.Resolve(entry.Value.Get());
    if (!spec) {
      FLib.Log(etValueError, QStringLiteral("An embedded file has no file specification."));
      continue;
    }
    // Holds the specification while its place in the name tree is replaced below; that place may
    // be what owns a direct dictionary.
    TPDFRef<TPDFDictionary> keep(spec);
    // The Unicode name is preferred, then the plain one, then the key in the name tree. The result
    // fills whichever of "UF" and "F" is missing and lets the MIME type be derived.
    QString name = TextOf(FRepository.Resolve(spec->GetValue("UF")));
    if (name.isEmpty()) name = TextOf(FRepository.Resolve(spec->GetValue("F")));
    if (name.isEmpty()) name = TPDFString(entry.Key).Text();
    if (!spec->Contains("Type")) spec->AddName("Type", "Filespec");
    if (!spec->Contains("F")) spec->Add("F", TPDFRef<TPDFBase>(new TPDFString(name)));
    if (!spec->Contains("UF")) spec->Add("UF", TPDFRef<TPDFBase>(new TPDFString(name)));
    if (!spec->Contains("AFRelationship")) spec->AddName("AFRelationship", "Unspecified");
    TPDFDictionary* ef = FRepository.ResolveDictionary(spec->GetValue("EF"));
    TPDFBase* raw = ef ? FRepository.Resolve(ef->GetValue("F")) : nullptr;
    // The data may be filed under either key; "F" is looked at first.
    if (!raw && ef) raw = FRepository.Resolve(ef->GetValue("UF"));
    if (!raw || raw->ObjectType() != otStream || !static_cast<TPDFStream*>(raw)->Dictionary()) {
      FLib.Log(etValueError, QStringLiteral("The embedded file \"%1\" has no data.").arg(name));
      continue;
    }
    TPDFDictionary* data = static_cast<TPDFStream*>(raw)->Dictionary();
    if (!data->Contains("Type")) data->AddName("Type", "EmbeddedFile");
    completeData(*data, name);
    // The file is completed even if it is listed already; only the listing is skipped.
    if (associated.count(spec)) continue;
    TPDFRef<TPDFBase> value = entry.Value;
    // A direct specification becomes an object of its own, so that the name tree and "AF" can
    // refer to the same one. The tree lists pairs of key and value, hence the value lies one place
    // after the entry's index.
    if (value->ObjectType() != otIndirectReference) {
      const int32_t number = FLib.AddObject(spec);
      value = FLib.Reference(number);
      entry.Holder->ElementList().SetItems(entry.Index + 1, value.Get());
    }
    if (!af) {
      TPDFRef<TPDFArray> made(new TPDFArray());
      root->Add("AF", made.Get());
      af = made.Get();
    }
    af->Add(value);
    // A second entry of the name tree with the same specification then adds nothing to the list.
    associated.insert(spec);
  }
  // File attachment annotations.
  for (const TPDFRef<TPDFDictionary>& annot : FAnnotations) {
    if (PDFLibNameOf(annot->GetValue("Subtype")) != "FileAttachment") continue;
    TPDFBase* fs = annot->GetValue("FS");
    TPDFDictionary* spec = FRepository.ResolveDictionary(fs);
    // Unlike in the first round, an annotation without a specification or data is passed over and
    // puts nothing in the error log.
    if (!spec) continue;
    QString name = TextOf(FRepository.Resolve(spec->GetValue("UF")));
    if (name.isEmpty()) name = TextOf(FRepository.Resolve(spec->GetValue("F")));
    if (!spec->Contains("F")) spec->Add("F", TPDFRef<TPDFBase>(new TPDFString(name)));
    if (!spec->Contains("UF")) spec->Add("UF", TPDFRef<TPDFBase>(new TPDFString(name)));
    if (!spec->Contains("AFRelationship")) spec->AddName("AFRelationship", "Unspecified");
    if (TPDFDictionary* ef = FRepository.ResolveDictionary(spec->GetValue("EF"))) {
      TPDFBase* raw = FRepository.Resolve(ef->GetValue("F"));
      if (raw && raw->ObjectType() == otStream && static_cast<TPDFStream*>(raw)->Dictionary()) {
        TPDFDictionary* data = static_cast<TPDFStream*>(raw)->Dictionary();
        completeData(*data, name);
      }
    }
    // The association needs a reference. For a direct specification none is made, and an "AF" the
    // annotation already has stays.
    if (!annot->Contains("AF") && fs && fs->ObjectType() == otIndirectReference) {
      TPDFRef<TPDFArray> list(new TPDFArray());
      list->Add(fs);
      annot->Add("AF", list.Get());
    }
  }
}

// Handles the collected fonts one by one: those with a program in the document are done, the
// others are offered to the callback under a handle. The callback names a family through
// ReplaceFont, and the embedding follows once it has returned.
void TConversion::CheckFonts(void* userData, TOnFontNotFoundProc onFont) {
  // The order is part of the callback's interface, as the position is passed on as the index of
  // the standard font. The last two, 12 and 13, are the symbolic ones, which the test for
  // `symbolic` relies on.
  static const char* const standard[] = {"Courier",     "Courier-Bold",     "Courier-Oblique",   "Courier-BoldOblique",
                                         "Helvetica",   "Helvetica-Bold",   "Helvetica-Oblique", "Helvetica-BoldOblique",
                                         "Times-Roman", "Times-Bold",       "Times-Italic",      "Times-BoldItalic",
                                         "Symbol",      "ZapfDingbats"};
  std::unordered_set<const TPDFBase*> seen;
  for (const TPDFRef<TPDFDictionary>& font : FFonts) {
    if (!seen.insert(font.Get()).second) continue;
    const std::string subtype = PDFLibNameOf(font->GetValue("Subtype"));
    // A Type 3 font draws its glyphs from streams in the document and needs no program. The CID
    // fonts are looked at through the composite font that uses them, which also knows the codes.
    if (subtype == "Type3" || subtype == "CIDFontType0" || subtype == "CIDFontType2") continue;
    TPDFDictionary* program = font.Get();
    if (subtype == "Type0") {
      auto* descendants = dynamic_cast<TPDFArray*>(FRepository.Resolve(font->GetValue("DescendantFonts")));
      // In a composite font the descriptor belongs to the descendant, while the name and the codes
      // remain those of the outer font.
      program = descendants && descendants->Count() > 0 ? FRepository.ResolveDictionary(descendants->GetElement(0))
                                                        : nullptr;
      if (!program) {
        FLib.Log(etFontError, QStringLiteral("The composite font %1 has no descendant font.")
                                  .arg(QString::fromStdString(PDFLibNameOf(font->GetValue("BaseFont")))));
        continue;
      }
    }
    // Can be null, as with a standard font that carries no descriptor. Such a font counts as not
    // embedded.
    TPDFDictionary* descriptor = FRepository.ResolveDictionary(program->GetValue("FontDescriptor"));
    // A program entry that names no stream (a lost object) embeds nothing.
    bool embedded = false;
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
      TPDFBase* file = descriptor ? FRepository.Resolve(descriptor->GetValue(key)) : nullptr;
      if (file && file->ObjectType() == otStream) embedded = true;
      else if (descriptor) descriptor->Remove(key);
    }
    if (embedded) continue;
    std::string baseFont = PDFLibNameOf(font->GetValue("BaseFont"));
    const auto plus = baseFont.find('+');
    // A subset name has a tag of six letters and a plus sign: ABCDEF+Arial becomes Arial. With the
    // plus at another position, as in AB+Arial, the name is used whole.
    const std::string plain = plus == 6 ? baseFont.substr(7) : baseFont;
    int32_t stdIndex = -1;
    for (int32_t i = 0; i < 14; ++i)
      if (plain == standard[i]) stdIndex = i;
    int32_t weight = 400;
    int32_t flags = 0;
    double fontWeight = 0;
    // The descriptor's weight is preferred if it is at least 100. Otherwise the name decides:
    // Arial-BoldItalic without a "FontWeight" gets 700 here and the italic flag below, plain Arial
    // gets 400 and no flag.
    if (descriptor && PDFLibNumber(&FRepository, *descriptor, "FontWeight", fontWeight) && fontWeight >= 100) weight = int32_t(fontWeight);
    else if (plain.find("Bold") != std::string::npos || plain.find("Black") != std::string::npos) weight = 700;
    double angle = 0;
    if ((descriptor && PDFLibNumber(&FRepository, *descriptor, "ItalicAngle", angle) && angle != 0) ||
        plain.find("Italic") != std::string::npos || plain.find("Oblique") != std::string::npos)
      flags |= fsItalic;
    int32_t descriptorFlags = 0;
    // Bit 4 of the descriptor's flags marks a symbolic font. It counts beside the two symbolic
    // standard fonts.
    const bool symbolic = (descriptor && PDFLibInteger(&FRepository, *descriptor, "Flags", descriptorFlags) && (descriptorFlags & 4)) ||
                          stdIndex >= 12;
    TFontEntry entry;
    // The entry is stored before the callback runs, because ReplaceFont looks the handle up in
    // this list.
    entry.Font = font;
    entry.BaseFont = baseFont;
    FLib.FFonts.push_back(entry);
    const int32_t handle = int32_t(FLib.FFonts.size()) - 1;
    int32_t result = -1;
    if (onFont) {
      // The flag tells the library that it is being called from within the conversion. The
      // callback's exceptions are caught so that the flag is reset and the remaining fonts are
      // still handled; an exception counts as a refusal.
      FLib.FInCallback = true;
      try {
        // The style carries the weight from bit 20 upwards and the style flags below: a bold
        // italic font is passed as 700 << 20 with fsItalic set.
        result = onFont(userData, handle, QString::fromStdString(baseFont), flags | (weight << 20), stdIndex, symbolic);
      } catch (...) {
        result = -1;
      }
      FLib.FInCallback = false;
    }
    // Read from the list again, since ReplaceFont writes to the element there and not to the local
    // copy. A result of 0 or more does not suffice: ReplaceFont must have marked the entry as
    // well.
    TFontEntry& done = FLib.FFonts[size_t(handle)];
    if (result < 0 || !done.Replaced) {
      FLib.Log(etFontError, QStringLiteral("The font %1 is not embedded and was not replaced.")
                                .arg(QString::fromStdString(baseFont)));
      continue;
    }
    QString error;
    static const std::vector<TPDFGlyphCode> none;
    // The codes are filed by object number, so a direct font has none. The empty list makes
    // EmbedWithEngine take them from the font itself.
    auto shown = font->Number() > 0 ? FShownCodes.find(font->Number()) : FShownCodes.end();
    if (!EmbedWithEngine(FRepository, *done.Font, done.Family, shown == FShownCodes.end() ? none : shown->second, error))
      FLib.Log(etFontError, QStringLiteral("The font %1 is not embedded and has no usable substitute: %2")
                                .arg(QString::fromStdString(baseFont), error));
  }
}

// Chooses the output intent from the device colours in use and offers what it leaves uncovered to
// the callback. The bits come from the walk and, read here, from the content streams, so the
// collections must be complete.
int32_t TConversion::CheckColours(void* userData, TOnReplaceICCProfileProc onICC) {
  int32_t used = FNamedColours;
  for (const TPDFRef<TPDFStream>& content : FContents) {
    used |= PDFLibContentColours(content->UncompressData(true, &FRepository));
  }
  int32_t intent = 0;
  // RGB goes before CMYK and CMYK before grey. Grey and RGB (bits 1 and 2) give intent 1, grey and
  // CMYK (1 and 4) give 2, grey alone gives 3.
  if (used & 2) intent = 1;
  else if (used & 4) intent = 2;
  else if (used & 1) intent = 3;
  else if (FGroupWithoutSpace) intent = 1;
  std::vector<int32_t> uncovered;
  // Grey is covered by each of the intents, so the one case left is CMYK beside RGB: bits 6 give
  // intent 1 and hand the four components to the callback.
  if (intent == 1 && (used & 4)) uncovered.push_back(4);
  for (int32_t components : uncovered) {
    TColorEntry entry;
    entry.Components = components;
    FLib.FColors.push_back(entry);
    const int32_t handle = int32_t(FLib.FColors.size()) - 1;
    int32_t result = -1;
    if (onICC) {
      FLib.FInCallback = true;
      try {
        // The callback gets the kind of space in the numbering of the intents, 1 for RGB, 2 for
        // CMYK and 3 for grey, and the handle to pass to ReplaceICCProfile.
        result = onICC(userData, components == 3 ? 1 : components == 4 ? 2 : 3, handle);
      } catch (...) {
        result = -1;
      }
      FLib.FInCallback = false;
    }
    // As with the fonts, the answer and the mark must both be there. Otherwise the error is logged
    // and the intent is returned all the same.
    if (result < 0 || !FLib.FColors[size_t(handle)].Replaced)
      FLib.Log(etValueError, QStringLiteral("%1 is used, but the output intent does not cover it.")
                                 .arg(QLatin1String(DeviceName(components))));
  }
  return intent;
}

// Runs the steps in an order they depend on: names and fonts are put right before appearances are
// built, objects are collected before new ones are added, pages follow the walk, and fonts and
// colours come last, when the contents are known.
int32_t TConversion::Run(void* userData, TOnFontNotFoundProc onFont, TOnReplaceICCProfileProc onICC) {
  TOutputRepair repair(FLib);
  {
    // Before anything reads a name or a font: appearances are built with the names as written.
    TPDFDocumentRepository::TLock lock(FRepository);
    repair.RenameNames();
    repair.CompleteFonts();
  }
  // Must stay outside the repository's lock, which the block above has released. A builder takes
  // the annotation's lock first, and holding the repository's here would reverse that order.
  BuildMissingAppearances();
  FShownCodes = PDFLibShownCodes(*FLib.FDocument);
  // Held to the end of the run, also while the callbacks are called. ReplaceICCProfile takes the
  // same lock from within one, so the lock has to admit its own thread again.
  TPDFDocumentRepository::TLock lock(FRepository);
  FMaxDepth = FRepository.Limits().MaxWrittenValueDepth;
  // Before the steps that add objects, so the snapshot holds the document's own ones.
  CollectObjects();
  FixCatalog();
  for (const TPDFRef<TPDFBase>& object : FObjects) {
    if (object->ObjectType() == otName) {
      // A colour space named through an object of its own.
      const std::string n = static_cast<TPDFName*>(object.Get())->Value();
      if (n == "DeviceGray") FNamedColours |= 1;
      if (n == "DeviceRGB") FNamedColours |= 2;
      if (n == "DeviceCMYK") FNamedColours |= 4;
      continue;
    }
    VisitValue(object.Get(), 0, nullptr);
  }
  // The catalog may have been visited as a numbered object already. Another visit is without
  // effect, since the removals are done and repeated fonts, contents and annotations are filtered
  // out.
  if (TPDFDictionary* root = FRepository.Root()) VisitValue(root, 0, nullptr);
  for (const TPDFRef<TPDFStream>& drawn : PDFLibDrawSignedWidgets(FLib)) AddContentStream(drawn.Get());
  // FixPages fills FRemoved, so references can be removed only afterwards. It also adds the
  // appearances it stores to the contents that the repairs below work on.
  FixPages();
  repair.RemoveReferences(FRemoved);
  std::unordered_set<int32_t> contents;
  for (const TPDFRef<TPDFStream>& content : FContents)
    if (content->Number() > 0) contents.insert(content->Number());
  repair.RepairStreams(contents);
  repair.RepairContents(FContents);
  RewriteInlineImages();
  CompleteEmbeddedFiles();
  CheckFonts(userData, onFont);
  const int32_t intent = CheckColours(userData, onICC);
  // Whatever the document brought along is dropped. AddOutputIntent and PrepareMetadata write new
  // entries and so have to be called after the conversion, which would remove theirs again.
  if (TPDFDictionary* root = FRepository.Root()) {
    root->Remove("Metadata");
    root->Remove("OutputIntents");
  }
  return intent;
}

}  // namespace

// The answer is the intent to supply, or -1 for a type that is not available. It says nothing
// about success: what could not be converted is in the error log, which the caller has to look at
// before writing.
int32_t TPDFLibrary::CheckConformance(TConformanceType type, uint32_t options, void* userData,
                                      TOnFontNotFoundProc onFont, TOnReplaceICCProfileProc onICC) {
  (void)options;
  if (type != ctPDFA_3b) {
    Error(QStringLiteral("Only PDF/A-3b conversion is available."));
    return -1;
  }
  // Handles of an earlier run become invalid here, as they are positions in these lists.
  FErrLog.clear();
  FFonts.clear();
  FColors.clear();
  TConversion conversion(*this);
  const int32_t intent = conversion.Run(userData, onFont, onICC);
  // Set when the conversion has run through, also if it logged errors.
  FConverted = true;
  return intent;
}

// Records the family for the font and embeds nothing. CheckFonts reads the entry as soon as the
// callback returns, so the call takes effect from within that callback. Answers 0, or -1 with an
// error for an unknown handle or a blank name.
int32_t TPDFLibrary::ReplaceFont(int32_t pdfFont, const QString& name, int32_t style, bool nameIsFamilyName) {
  (void)nameIsFamilyName;
  if (pdfFont < 0 || pdfFont >= int32_t(FFonts.size())) {
    Error(QStringLiteral("Invalid font handle %1.").arg(pdfFont));
    return -1;
  }
  if (name.trimmed().isEmpty()) {
    Error(QStringLiteral("No font name given."));
    return -1;
  }
  TFontEntry& entry = FFonts[size_t(pdfFont)];
  entry.Replaced = true;
  entry.Family = name;
  entry.Style = style;
  return 0;
}

// Replaces a device space throughout the document by one based on the given profile. The checks of
// handle, file and channel count come first, so a refusal leaves the document as it was.
int32_t TPDFLibrary::ReplaceICCProfile(int32_t colorSpace, const QString& iccFile) {
  if (colorSpace < 0 || colorSpace >= int32_t(FColors.size())) {
    Error(QStringLiteral("Invalid colour space handle %1.").arg(colorSpace));
    return -1;
  }
  TColorEntry& entry = FColors[size_t(colorSpace)];
  TICCProfile profile;
  QString message;
  if (!ReadProfile(iccFile, profile, message)) {
    Error(message, -1, etFileError);
    return -1;
  }
  // The colour values in the document keep their number of components, so a profile with another
  // count could not read them.
  if (profile.Components != entry.Components) {
    Error(QStringLiteral("The ICC profile \"%1\" does not match %2.").arg(iccFile, QLatin1String(DeviceName(entry.Components))));
    return -1;
  }
  TPDFDocumentRepository& repository = *Repository();
  TPDFDocumentRepository::TLock lock(repository);
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  // The dictionary has to state the profile's channel count. Its "Alternate" names the device
  // space again, and this key is left out both of the replacement below and of the walk's colour
  // count.
  dictionary->Add("N", profile.Components);
  dictionary->AddName("Alternate", DeviceName(profile.Components));
  dictionary->AddName("Filter", "FlateDecode");
  TPDFRef<TPDFStream> stream(new TPDFStream(PDFDeflate(profile.Bytes), dictionary.Get()));
  // Two objects are made: the profile's stream and the array that refers to it as a colour space.
  // Uses by name all point to the one array, so the profile is stored once.
  const int32_t streamNumber = AddObject(stream.Get());
  TPDFRef<TPDFArray> space(new TPDFArray());
  space->AddName("ICCBased");
  space->Add(Reference(streamNumber));
  const int32_t spaceNumber = AddObject(space.Get());
  const std::string device = DeviceName(entry.Components);
  // Operators such as k and K name no resource. A reader takes their colours through the default
  // space of the resources, so setting it covers content streams without rewriting them.
  const std::string defaultName = entry.Components == 4 ? "DefaultCMYK" : entry.Components == 3 ? "DefaultRGB" : "DefaultGray";
  // Every use by name takes the profile; content streams through the
  // default colour space of every resource dictionary.
  const int32_t maxDepth = repository.Limits().MaxWrittenValueDepth;
  // Visits direct values only, like VisitValue: the loop over the object numbers reaches what lies
  // behind references, and the depth limit bounds the recursion.
  std::function<void(TPDFBase*, int32_t)> replace = [&](TPDFBase* value, int32_t depth) {
    if (!value || depth > maxDepth) return;
    if (value->ObjectType() == otStream) {
      replace(static_cast<TPDFStream*>(value)->Dictionary(), depth + 1);
    } else if (value->ObjectType() == otDictionary) {
      auto* d = static_cast<TPDFDictionary*>(value);
      // The keys are gathered first and changed after the loop, because adding to the dictionary
      // while its entries are iterated could disturb the iteration.
      std::vector<std::string> keys;
      for (const auto& [key, child] : d->Entries()) {
        if (!child) continue;
        if (child->ObjectType() == otName && static_cast<TPDFName*>(child.Get())->Value() == device && key != "Alternate")
          keys.push_back(key);
        else if (child->ObjectType() == otDictionary || child->ObjectType() == otArray)
          replace(child.Get(), depth + 1);
      }
      for (const std::string& key : keys) d->Add(key, Reference(spaceNumber));
      // Applies to whatever has resources, such as pages, forms and tiling patterns. A default
      // space already set for this device is overwritten.
      if (TPDFDictionary* resources = repository.ResolveDictionary(d->GetValue("Resources"))) {
        TPDFDictionary* spaces = repository.ResolveDictionary(resources->GetValue("ColorSpace"));
        if (!spaces) {
          TPDFRef<TPDFDictionary> made(new TPDFDictionary());
          resources->Add("ColorSpace", made.Get());
          spaces = made.Get();
        }
        spaces->Add(defaultName, Reference(spaceNumber));
      }
    } else if (value->ObjectType() == otArray) {
      auto* a = static_cast<TPDFArray*>(value);
      for (int32_t i = 0; i < a->Count(); ++i) {
        TPDFBase* child = a->GetElement(i);
        if (!child) continue;
        if (child->ObjectType() == otName && static_cast<TPDFName*>(child)->Value() == device)
          a->ElementList().SetItems(i, Reference(spaceNumber).Get());
        else if (child->ObjectType() == otDictionary || child->ObjectType() == otArray)
          replace(child, depth + 1);
      }
    }
  };
  for (int32_t number : repository.InUseNumbers()) {
    if (number == streamNumber || number == spaceNumber) continue;
    TPDFBase* object = repository.FindObject(number);
    if (object && object->ObjectType() == otName && static_cast<TPDFName*>(object)->Value() == device) {
      // A name object of its own: it becomes the ICC-based space.
      TPDFRef<TPDFArray> copy(new TPDFArray());
      // An object cannot simply become a reference to another one, so it gets an array of its own
      // under the same number, with the same profile stream behind it.
      copy->AddName("ICCBased");
      copy->Add(Reference(streamNumber));
      copy->SetNumber(number);
      copy->SetGeneration(0);
      repository.Add(number, copy.Get(), true);
      continue;
    }
    if (object) replace(object, 0);
  }
  // Pages without resources of their own or inherited get some.
  for (int32_t p = 0; p < FDocument->PageCount(); ++p) {
    TPDFPage* page = FDocument->GetPageInfo(p).Page();
    TPDFDictionary* d = page ? page->Dictionary() : nullptr;
    // Resources inherited from a node above were given the default space by the loop before. A
    // dictionary of the page's own would hide them, so the chain of parents is searched first; 64
    // steps end a chain that runs in a circle.
    if (d && !repository.ResolveDictionary(d->GetValue("Resources"))) {
      TPDFDictionary* node = repository.ResolveDictionary(d->GetValue("Parent"));
      bool inherited = false;
      for (int32_t depth = 0; node && depth < 64 && !inherited; ++depth) {
        inherited = node->Contains("Resources");
        node = repository.ResolveDictionary(node->GetValue("Parent"));
      }
      if (!inherited) {
        TPDFRef<TPDFDictionary> resources(new TPDFDictionary());
        TPDFRef<TPDFDictionary> spaces(new TPDFDictionary());
        spaces->Add(defaultName, Reference(spaceNumber));
        resources->Add("ColorSpace", spaces.Get());
        d->Add("Resources", resources.Get());
      }
    }
  }
  // Set last, after the document was changed. CheckColours takes this mark as the sign that the
  // space is covered.
  entry.Replaced = true;
  return 0;
}

// Stores the profile as the document's single output intent, replacing a list that was there.
// Answers 0, or -1 with an error when the file is no usable profile or there is no catalog. The
// profile's kind is not compared here with the intent CheckConformance returned.
int32_t TPDFLibrary::AddOutputIntent(const QString& iccFile) {
  TICCProfile profile;
  QString message;
  if (!ReadProfile(iccFile, profile, message)) {
    Error(message, -1, etFileError);
    return -1;
  }
  TPDFDocumentRepository& repository = *Repository();
  TPDFDocumentRepository::TLock lock(repository);
  TPDFDictionary* root = repository.Root();
  if (!root) {
    Error(QStringLiteral("No document is open."));
    return -1;
  }
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  dictionary->Add("N", profile.Components);
  dictionary->AddName("Filter", "FlateDecode");
  TPDFRef<TPDFStream> stream(new TPDFStream(PDFDeflate(profile.Bytes), dictionary.Get()));
  const int32_t streamNumber = AddObject(stream.Get());
  // The file's name up to its last dot serves as the identifier: "press.v2.icc" gives "press.v2".
  const QString name = QFileInfo(iccFile).completeBaseName();
  TPDFRef<TPDFDictionary> intent(new TPDFDictionary());
  intent->AddName("Type", "OutputIntent");
  // This is the subtype for PDF/A intents in general, not just for the first part of the standard.
  intent->AddName("S", "GTS_PDFA1");
  intent->Add("OutputConditionIdentifier", TPDFRef<TPDFBase>(new TPDFString(name)));
  intent->Add("Info", TPDFRef<TPDFBase>(new TPDFString(name)));
  intent->Add("DestOutputProfile", Reference(streamNumber));
  const int32_t intentNumber = AddObject(intent.Get());
  TPDFRef<TPDFArray> intents(new TPDFArray());
  intents->Add(Reference(intentNumber));
  root->Add("OutputIntents", intents.Get());
  // Remembers the channel count of the intent now in the document: 1, 3 or 4.
  FIntentComponents = profile.Components;
  return 0;
}

// Cleans the information dictionary first and then builds the XMP packet from the cleaned entries,
// because the format wants the two to agree. Without a catalog or trailer it does nothing.
void TPDFLibrary::PrepareMetadata(const QDateTime& now) {
  TPDFDocumentRepository& repository = *Repository();
  TPDFDocumentRepository::TLock lock(repository);
  TPDFDictionary* root = repository.Root();
  TPDFDictionary* trailer = Trailer();
  if (!root || !trailer) return;
  TPDFDictionary* info = repository.ResolveDictionary(trailer->GetValue("Info"));
  // A missing dictionary is created, so the dates have a place even in a document that had no
  // information at all.
  if (!info) {
    TPDFRef<TPDFDictionary> made(new TPDFDictionary());
    const int32_t number = AddObject(made.Get());
    trailer->Add("Info", Reference(number));
    info = made.Get();
  }
  // Reads an entry at the moment of the call. The calls come after the cleaning below, so the
  // packet gets the cleaned text, and an entry removed there gives an empty one.
  auto text = [&](const char* key) { return TextOf(repository.Resolve(info->GetValue(key))); };
  std::string creationText;
  QDateTime created;
  if (TPDFBase* value = repository.Resolve(info->GetValue("CreationDate")); value && value->ObjectType() == otString)
    created = PDFLibParseDate(static_cast<TPDFString*>(value)->Value());
  // A missing or unreadable creation date becomes the present time. The date is written back in
  // any case, so both places carry the same value in their own notation.
  if (!created.isValid()) created = now;
  info->Add("CreationDate", TPDFRef<TPDFBase>(new TPDFString(PDFLibFormatDate(created))));
  info->Remove("Trapped");
  // Entries that are no text strings, or empty ones, are dropped; the
  // others are written as the metadata has them (control characters as
  // blanks, trailing ones removed), so the two agree.
  for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer"}) {
    TPDFBase* value = repository.Resolve(info->GetValue(key));
    if (!value) continue;
    if (value->ObjectType() != otString) {
      info->Remove(key);
      continue;
    }
    QString clean = static_cast<TPDFString*>(value)->Text();
    while (!clean.isEmpty() && clean.back().unicode() < 0x20) clean.chop(1);
    // A control character inside the text becomes a blank, while tabs and line breaks stay there:
    // A, U+0001, B becomes "A B". At the end of the text those have been cut off as well by the
    // loop above. A text left with nothing but white space is removed.
    for (QChar& c : clean) {
      if ((c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r')) ||
          c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
        c = QLatin1Char(' ');
    }
    if (clean.trimmed().isEmpty()) info->Remove(key);
    else info->Add(key, TPDFRef<TPDFBase>(new TPDFString(clean)));
  }
  QString xmp;
  // U+FEFF becomes the bytes EF BB BF in UTF-8, by which a reader of the packet recognises the
  // encoding.
  xmp += QStringLiteral("<?xpacket begin=\"") + QChar(0xFEFF) + QStringLiteral("\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n");
  xmp += QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n");
  xmp += QStringLiteral("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n");
  // States the conformance the document claims, part 3 at level B. CheckConformance accepts no
  // other type, so the values are fixed.
  xmp += QStringLiteral(
      "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
      "<pdfaid:part>3</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n</rdf:Description>\n");
  xmp += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n");
  xmp += QStringLiteral("<dc:format>application/pdf</dc:format>\n");
  // An empty entry writes no element, which matches its absence from the information dictionary.
  // The same holds for the other texts below.
  if (const QString t = text("Title"); !t.isEmpty())
    xmp += QStringLiteral("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n")
               .arg(XmlEscape(t));
  if (const QString t = text("Author"); !t.isEmpty())
    xmp += QStringLiteral("<dc:creator><rdf:Seq><rdf:li>%1</rdf:li></rdf:Seq></dc:creator>\n").arg(XmlEscape(t));
  if (const QString t = text("Subject"); !t.isEmpty())
    xmp += QStringLiteral(
               "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:description>\n")
               .arg(XmlEscape(t));
  xmp += QStringLiteral("</rdf:Description>\n");
  xmp += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n");
  xmp += QStringLiteral("<xmp:CreateDate>%1</xmp:CreateDate>\n").arg(PDFLibFormatXmpDate(created));
  xmp += QStringLiteral("<xmp:ModifyDate>%1</xmp:ModifyDate>\n").arg(PDFLibFormatXmpDate(now));
  xmp += QStringLiteral("<xmp:MetadataDate>%1</xmp:MetadataDate>\n").arg(PDFLibFormatXmpDate(now));
  if (const QString t = text("Creator"); !t.isEmpty())
    xmp += QStringLiteral("<xmp:CreatorTool>%1</xmp:CreatorTool>\n").arg(XmlEscape(t));
  xmp += QStringLiteral("</rdf:Description>\n");
  xmp += QStringLiteral("<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n");
  if (const QString t = text("Producer"); !t.isEmpty())
    xmp += QStringLiteral("<pdf:Producer>%1</pdf:Producer>\n").arg(XmlEscape(t));
  if (const QString t = text("Keywords"); !t.isEmpty())
    xmp += QStringLiteral("<pdf:Keywords>%1</pdf:Keywords>\n").arg(XmlEscape(t));
  xmp += QStringLiteral("</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n");
  // Padding of 20 lines with 101 characters each, 2020 bytes in all. It lets a tool change the
  // packet in place, which the "w" at its end permits.
  for (int i = 0; i < 20; ++i) xmp += QString(100, QLatin1Char(' ')) + QLatin1Char('\n');
  xmp += QStringLiteral("<?xpacket end=\"w\"?>");
  const QByteArray bytes = xmp.toUtf8();
  // The stream gets no filter, so programs that do not read PDF can still find the packet in the
  // file.
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  dictionary->AddName("Type", "Metadata");
  dictionary->AddName("Subtype", "XML");
  TPDFRef<TPDFStream> stream(new TPDFStream(std::vector<uint8_t>(bytes.begin(), bytes.end()), dictionary.Get()));
  const int32_t number = AddObject(stream.Get());
  // Replaces the catalog's earlier entry, if one is there, so a repeated call leaves the latest
  // packet in force.
  root->Add("Metadata", Reference(number));
}

}  // namespace orvo::pdflib

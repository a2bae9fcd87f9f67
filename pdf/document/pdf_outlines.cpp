/*
 * Holds the document's XMP metadata, its outline tree and the bookmark lists used to edit that
 * tree. ReadTree turns outline dictionaries into items joined by plain pointers, while FItems of
 * TPDFOutlines owns them all. TPDFBookmarkList copies the items into a tree of its own, and
 * CreateOutlines with Build makes items from such a list again; Write then emits either kind. The
 * metadata part is separate: it accepts a well-formed packet and merges the document information
 * into it, or makes a new packet.
 */
#include "pdf/document/pdf_outlines.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document_info.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_writer_helper.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <unordered_set>

namespace pdf {

// --- TPDFMetadata ---------------------------------------------------------------------------------

bool TPDFMetadata::IsWellFormed(const QByteArray& xml) {
  // Reads to the end, since an error can come after a good start. Input without a single element
  // is refused as well.
  QXmlStreamReader reader(xml);
  bool sawElement = false;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    // Document type declarations (and with them entity definitions) are refused.
    if (token == QXmlStreamReader::DTD) return false;
    if (token == QXmlStreamReader::StartElement) sawElement = true;
  }
  return !reader.hasError() && sawElement;
}

bool TPDFMetadata::ReadStream(TPDFStream* stream) {
  // Cleared first, so a refused packet leaves no data and Update then builds a new one. A missing
  // stream counts as success.
  FData.clear();
  if (!stream) return true;
  TPDFDocumentRepository* repository = GetRepository();
  std::vector<uint8_t> bytes = stream->UncompressData(true, repository ? repository->Repository() : nullptr);
  QByteArray xml(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
  if (!IsWellFormed(xml)) return false;
  FData = xml;
  return true;
}

namespace {

QString XmpDate(TDateTime value, int32_t zone) {
  int year, month, day, hour, minute, second, msec;
  TPDFUtils::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  // The information holds clock time: the zone it was written with goes
  // with it, else the local one.
  const int32_t bias = zone != PDFNoDateZone ? zone : TPDFUtils::LocalTimeZoneBias(value);
  // The bias is in minutes and has the opposite sign of the printed offset: a bias of 300 gives
  // -300 and prints "-05:00", a bias of -330 prints "+05:30". The sign is taken apart first, so
  // both the division and the remainder work on a positive number.
  const int32_t offset = -bias;
  const QChar sign = offset < 0 ? QLatin1Char('-') : QLatin1Char('+');
  const int32_t a = std::abs(offset);
  return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%03d", year, month, day, hour, minute, second, msec) +
         sign + QString::asprintf("%02d:%02d", a / 60, a % 60);
}

}  // namespace

namespace {

const char kRdf[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

// The properties the information gives.
bool IsManagedProperty(QStringView namespaceUri, QStringView name) {
  // Properties are matched by namespace URI, so the prefixes a packet uses do not matter. What
  // WriteDescription writes has to be listed here, or a merged packet would hold it twice.
  // "MetadataDate" is listed although it is not written, so an earlier one does not survive a
  // merge.
  if (namespaceUri == QLatin1String("http://ns.adobe.com/xap/1.0/"))
    return name == QLatin1String("CreateDate") || name == QLatin1String("CreatorTool") ||
           name == QLatin1String("ModifyDate") || name == QLatin1String("MetadataDate");
  if (namespaceUri == QLatin1String("http://ns.adobe.com/pdf/1.3/"))
    return name == QLatin1String("Producer") || name == QLatin1String("Keywords");
  if (namespaceUri == QLatin1String("http://purl.org/dc/elements/1.1/"))
    return name == QLatin1String("creator") || name == QLatin1String("description") || name == QLatin1String("title") ||
           name == QLatin1String("format");
  return false;
}

// Declares the dc, pdf and xmp prefixes on its own element and so does not depend on the packet
// for them. The rdf prefix has to be declared by an element around it.
void WriteDescription(QXmlStreamWriter& w, const TPDFDocumentInformation& information) {
  w.writeStartElement(QStringLiteral("rdf:Description"));
  w.writeAttribute(QStringLiteral("rdf:about"), QString());
  w.writeAttribute(QStringLiteral("xmlns:dc"), QStringLiteral("http://purl.org/dc/elements/1.1/"));
  w.writeAttribute(QStringLiteral("xmlns:pdf"), QStringLiteral("http://ns.adobe.com/pdf/1.3/"));
  w.writeAttribute(QStringLiteral("xmlns:xmp"), QStringLiteral("http://ns.adobe.com/xap/1.0/"));
  auto text = [&](const char* name, const QString& value) {
    // An empty value writes no element. As MergePacket drops the former property, emptying a field
    // removes it from the packet.
    if (!value.isEmpty()) w.writeTextElement(QString::fromLatin1(name), value);
  };
  auto date = [&](const char* name, TDateTime value, int32_t zone) {
    if (value != PDFNullDate && value > 0) w.writeTextElement(QString::fromLatin1(name), XmpDate(value, zone));
  };
  date("xmp:CreateDate", information.CreationDate(), information.CreationDateZone());
  text("xmp:CreatorTool", information.Application());
  date("xmp:ModifyDate", information.ModificationDate(), information.ModificationDateZone());
  text("pdf:Producer", information.Producer());
  text("pdf:Keywords", information.Keywords());
  // The author goes into an ordered list with a single item; the string is not split into several
  // names.
  if (!information.Author().isEmpty()) {
    w.writeStartElement(QStringLiteral("dc:creator"));
    w.writeStartElement(QStringLiteral("rdf:Seq"));
    w.writeTextElement(QStringLiteral("rdf:li"), information.Author());
    w.writeEndElement();
    w.writeEndElement();
  }
  // XMP stores these two texts as language alternatives, so the value is written as the
  // "x-default" one.
  auto alt = [&](const char* name, const QString& value) {
    if (value.isEmpty()) return;
    w.writeStartElement(QString::fromLatin1(name));
    w.writeStartElement(QStringLiteral("rdf:Alt"));
    w.writeStartElement(QStringLiteral("rdf:li"));
    w.writeAttribute(QStringLiteral("xml:lang"), QStringLiteral("x-default"));
    w.writeCharacters(value);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
  };
  alt("dc:description", information.Subject());
  alt("dc:title", information.Title());
  w.writeTextElement(QStringLiteral("dc:format"), QStringLiteral("application/pdf"));
  w.writeEndElement();
}

QByteArray Packet(const QByteArray& body) {
  return QByteArray("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\r\n") + body.trimmed() +
         QByteArray("\r\n<?xpacket end=\"w\"?>");
}

// The packet read, copied with the managed properties left out of every
// rdf:Description and a description of the information added at the end
// of rdf:RDF; empty when the packet has no rdf:RDF.
QByteArray MergePacket(const QByteArray& packet, const TPDFDocumentInformation& information) {
  // Copies the packet token by token from reader to writer, so unmanaged properties, comments and
  // whitespace pass through. The depth counter tells direct children of a description from
  // elements further down.
  QXmlStreamReader r(packet);
  QByteArray body;
  QXmlStreamWriter w(&body);
  bool wroteDescription = false;
  int32_t descriptionDepth = 0;  // inside an rdf:Description (its depth), else 0
  int32_t depth = 0;
  while (!r.atEnd()) {
    const QXmlStreamReader::TokenType token = r.readNext();
    switch (token) {
      case QXmlStreamReader::StartElement: {
        ++depth;
        // A managed property element of a description is left out whole.
        if (descriptionDepth > 0 && depth == descriptionDepth + 1 && IsManagedProperty(r.namespaceUri(), r.name())) {
          // skipCurrentElement also consumes the matching end tag, so no EndElement token follows
          // to lower the depth. For a description at depth 3, a "pdf:Producer" child raises it to
          // 4 and it goes back to 3 here.
          r.skipCurrentElement();
          --depth;
          break;
        }
        const bool description = r.namespaceUri() == QLatin1String(kRdf) && r.name() == QLatin1String("Description");
        // Just the outermost description is tracked: a description nested in a property must not
        // move the depth, or the properties after it would be compared with the wrong level.
        if (description && descriptionDepth == 0) descriptionDepth = depth;
        w.writeStartElement(r.qualifiedName().toString());
        // Declarations are written as plain attributes and names in their qualified form, which
        // keeps the packet's own prefixes.
        for (const QXmlStreamNamespaceDeclaration& ns : r.namespaceDeclarations()) {
          const QString prefix = ns.prefix().toString();
          w.writeAttribute(prefix.isEmpty() ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + prefix,
                           ns.namespaceUri().toString());
        }
        for (const QXmlStreamAttribute& attribute : r.attributes()) {
          // RDF allows simple properties as attributes of the description, so managed ones are
          // dropped in that form too.
          if (description && IsManagedProperty(attribute.namespaceUri(), attribute.name())) continue;
          w.writeAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        // Runs before the end tag is written, which places the new description as the last child
        // of rdf:RDF. A second rdf:RDF gets none.
        if (r.namespaceUri() == QLatin1String(kRdf) && r.name() == QLatin1String("RDF") && !wroteDescription) {
          WriteDescription(w, information);
          wroteDescription = true;
        }
        // Compared before the depth is lowered, because the end tag belongs to the level still
        // being counted.
        if (depth == descriptionDepth) descriptionDepth = 0;
        --depth;
        w.writeEndElement();
        break;
      case QXmlStreamReader::Characters:
        if (r.isCDATA())
          w.writeCDATA(r.text().toString());
        else
          w.writeCharacters(r.text().toString());
        break;
      case QXmlStreamReader::Comment: w.writeComment(r.text().toString()); break;
      case QXmlStreamReader::ProcessingInstruction:
        // The packet wrapper is written anew.
        if (r.processingInstructionTarget() != QLatin1String("xpacket"))
          w.writeProcessingInstruction(r.processingInstructionTarget().toString(),
                                       r.processingInstructionData().toString());
        break;
      // The XML declaration is among the tokens dropped here; behind the wrapper that Packet puts
      // in front it would no longer stand at the start.
      default: break;
    }
  }
  // A partial copy is never returned: the empty result makes Update build a new packet.
  if (r.hasError() || !wroteDescription) return {};
  return body;
}

}  // namespace

// Merging comes first, to keep properties the information does not cover. A new packet is made
// when there is no data or the merge gives nothing.
void TPDFMetadata::Update(const TPDFDocumentInformation& information) {
  if (!FData.isEmpty()) {
    const QByteArray merged = MergePacket(FData, information);
    if (!merged.isEmpty()) {
      FData = Packet(merged);
      return;
    }
  }
  QByteArray body;
  QXmlStreamWriter w(&body);
  // Used just for a new packet; a merged one brings its own whitespace along as text.
  w.setAutoFormatting(true);
  w.writeStartElement(QStringLiteral("x:xmpmeta"));
  w.writeAttribute(QStringLiteral("xmlns:x"), QStringLiteral("adobe:ns:meta/"));
  w.writeAttribute(QStringLiteral("x:xmptk"), QStringLiteral("XMP Core 5.5.0"));
  w.writeStartElement(QStringLiteral("rdf:RDF"));
  w.writeAttribute(QStringLiteral("xmlns:rdf"), QString::fromLatin1(kRdf));
  WriteDescription(w, information);
  w.writeEndElement();
  w.writeEndElement();
  FData = Packet(body);
}

// --- Outline items --------------------------------------------------------------------------------

std::vector<TPDFOutline*> TPDFOutlineItem::Children() const {
  std::vector<TPDFOutline*> result;
  for (TPDFOutline* c = FFirst; c; c = c->Next()) result.push_back(c);
  return result;
}

int32_t TPDFOutlineItem::Count() {
  // Depth is bounded when reading; counting walks the same tree.
  int64_t count = 0;
  // Each child counts as one, and an open child adds its own count. An open item with three closed
  // children next to a closed item with five gives 1 + 3 + 1 = 5.
  for (TPDFOutline* child = FFirst; child; child = child->Next()) {
    ++count;
    if (!child->Closed() && child->HasChildren()) count += child->Count();
  }
  // The sum is kept in 64 bits and capped, so it cannot turn negative in the narrower field.
  FCount = int32_t(std::min<int64_t>(count, INT32_MAX));
  return FCount;
}

// A destination that fails to resolve is treated like a missing one, so callers need not catch
// EPDFException.
TPDFCustomDestination* TPDFOutline::Destination() {
  if (!FDestinationInfo) return nullptr;
  try {
    return FDestinationInfo->GetDestination(FCatalog, true);
  } catch (const EPDFException&) {
    return nullptr;
  }
}

// The item's own destination wins; a go-to action is asked when there is none.
TPDFCustomDestination* TPDFOutline::ActualDestination() {
  if (TPDFCustomDestination* d = Destination()) return d;
  if (auto* goTo = dynamic_cast<TPDFGoToAction*>(FAction.Get())) return goTo->Destination();
  return nullptr;
}

// The dictionary must not be null. A bad destination or colour costs the item that one property,
// not its place in the tree.
void TPDFOutline::ReadItem(TPDFReaderDictionary* dictionary, TPDFCatalog* catalog) {
  FCatalog = catalog;
  if (PDFIsIntegerValid(dictionary->Number())) SetNumber(dictionary->Number());
  FTitle = PDFReadTextString(dictionary->GetObject("Title"));
  TPDFDocumentRepository* repository = dictionary->Repository();
  FAction = PDFReadAction(repository, dictionary->GetValue("A"));
  try {
    FDestinationInfo = PDFReadDestinationInfo(catalog, dictionary, "Dest");
  } catch (const EPDFException&) {
    FDestinationInfo = nullptr;
  }
  try {
    FColor = dictionary->GetColor("C");
  } catch (const EPDFException&) {
    FColor = TPDFColor();
  }
  // Bit 0 is italic and bit 1 bold, so a value of 3 sets both. WriteProperties puts the bits
  // together the same way.
  const int32_t flags = dictionary->GetInteger("F", 0);
  FIsItalic = (flags & 1) != 0;
  FIsBold = (flags & 2) != 0;
  // Just a positive "Count" marks an open item. A missing or zero one reads as closed, which does
  // no harm to a leaf: Write leaves "Count" out when there are no children.
  FClosed = dictionary->GetInteger("Count", 0) <= 0;
}

TPDFRef<TPDFBase> TPDFOutlineItem::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  const int32_t count = Count();
  // An open item (and the root) counts its visible descendants, a closed one
  // the negative of what opening it would show.
  const bool root = dynamic_cast<TPDFOutline*>(this) == nullptr;
  // A closed item with three closed children writes -3, the same item open writes 3. The root is
  // written with a positive count whatever its closed flag says.
  if (count != 0) out->Add("Count", root || !FClosed ? count : -count);
  // The code that links and unlinks items sets both ends together, so a first child implies a last
  // one.
  if (FFirst) {
    out->AddReference("First", static_cast<TPDFObject*>(FFirst));
    out->AddReference("Last", static_cast<TPDFObject*>(FLast));
  }
  WriteProperties(helper, *out);
  return TPDFRef<TPDFBase>(out);
}

// Adds what an item has beyond the root: title, links, target and style. Parent and siblings are
// written as references because they refer back to each other and could not be nested.
void TPDFOutline::WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  (void)helper;
  dictionary.TPDFDictionary::Add("Title", FTitle);
  if (FParentItem) dictionary.AddReference("Parent", static_cast<TPDFObject*>(FParentItem));
  if (FAction) dictionary.AddReference("A", static_cast<TPDFObject*>(FAction.Get()));
  if (FPrev) dictionary.AddReference("Prev", static_cast<TPDFObject*>(FPrev));
  if (FNext) dictionary.AddReference("Next", static_cast<TPDFObject*>(FNext));
  if (FDestinationInfo) dictionary.Add("Dest", FDestinationInfo.Get());
  dictionary.Add("C", FColor);
  const int32_t flags = (FIsBold ? 2 : 0) | (FIsItalic ? 1 : 0);
  if (flags != 0) dictionary.TPDFDictionary::Add("F", flags);
}

// --- TPDFMetadata writing ------------------------------------------------------------------------

TPDFRef<TPDFBase> TPDFMetadata::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  out->AddName("Type", "Metadata");
  out->AddName("Subtype", "XML");
  // The writer's encryption leaves the packet plain when the document says so.
  out->SetStreamData(std::vector<uint8_t>(FData.begin(), FData.end()), false, true);
  return TPDFRef<TPDFBase>(out);
}

// --- TPDFOutlines ---------------------------------------------------------------------------------

void TPDFOutlines::Finalize() {
  // The links point into objects that FItems owns, so they are dropped before the items are
  // released.
  FFirst = FLast = nullptr;
  FItems.clear();
  TPDFOutlineItem::Finalize();
}

// The new item is owned by FItems, and its object parent is the outlines object; its place in the
// tree is held in FParentItem. The caller still has to link it to its siblings.
TPDFOutline* TPDFOutlines::NewItem(TPDFOutlineItem* parent) {
  TPDFRef<TPDFOutline> item = PDFCreateObject<TPDFOutline>(this);
  item->FParentItem = parent;
  FItems.push_back(item);
  return item.Get();
}

// Reads the tree with an explicit stack, so nesting in the file does not use up the call stack.
// Each round takes one item and reads the complete sibling list below it.
void TPDFOutlines::ReadTree(TPDFReaderDictionary* dictionary, TPDFCatalog* catalog) {
  FFirst = FLast = nullptr;
  FItems.clear();
  if (!dictionary) return;
  TPDFDocumentRepository* repository = dictionary->Repository();
  const TPDFLimits& limits = TPDFLimits::Default();
  std::unordered_set<int32_t> visitedNumbers;
  std::unordered_set<const TPDFBase*> visitedDirect;
  // Decides by object number where there is one, so an object met through a reference and again
  // directly counts as the same. A dictionary without a number is known by its address.
  auto firstVisit = [&](TPDFBase* stored, TPDFBase* resolved) {
    if (stored && stored->ObjectType() == otIndirectReference) return visitedNumbers.insert(stored->Number()).second;
    if (resolved && PDFIsIntegerValid(resolved->Number()) && resolved->Number() > 0)
      return visitedNumbers.insert(resolved->Number()).second;
    return visitedDirect.insert(resolved).second;
  };
  // The root counts as visited from the start, so a "First" or "Next" that leads back to it ends
  // that list.
  if (PDFIsIntegerValid(dictionary->Number()) && dictionary->Number() > 0) visitedNumbers.insert(dictionary->Number());
  visitedDirect.insert(dictionary);

  struct TPending {
    TPDFOutlineItem* Item;
    // Keeps the dictionary alive until its children have been read.
    TPDFRef<TPDFReaderDictionary> Dictionary;
    int32_t Depth;
  };
  std::vector<TPending> pending;
  pending.push_back({this, TPDFRef<TPDFReaderDictionary>(dictionary), 0});
  while (!pending.empty()) {
    TPending current = std::move(pending.back());
    pending.pop_back();
    // The root has depth 0. With a limit of 2 its children and their children become items, but
    // nothing below them is read.
    if (current.Depth >= limits.MaxOutlineDepth) continue;
    // "First" must be a reference; a direct dictionary or the item itself gives no children.
    TPDFBase* firstStored = current.Dictionary->GetValue("First");
    if (!firstStored || firstStored->ObjectType() != otIndirectReference) continue;
    TPDFReaderDictionary* child = nullptr;
    if (!repository || !repository->TryGetDictionary(firstStored->Number(), child) || !child) continue;
    // Checked before an item is made, so a cycle ends here and no dictionary becomes two items.
    if (child == current.Dictionary.Get() || !firstVisit(firstStored, child)) continue;
    TPDFBase* stored = firstStored;
    std::vector<TPending> children;
    // FItems holds the items of all levels, so the limit applies to the whole tree and not to one
    // sibling list.
    while (child && int32_t(FItems.size()) < limits.MaxOutlineItems) {
      TPDFRef<TPDFReaderDictionary> keep(child);
      // ReadItem takes the item's number from the dictionary, so it has to be set before that
      // call.
      if (stored && stored->ObjectType() == otIndirectReference) child->SetNumber(stored->Number());
      TPDFOutline* item = NewItem(current.Item);
      item->PerformSilently([&] { item->ReadItem(child, catalog); });
      // Appends to the parent's chain. The first child becomes both ends; a later one is linked
      // behind the current last child before it takes that place.
      if (!current.Item->FFirst) {
        current.Item->FFirst = item;
      } else {
        item->FPrev = current.Item->FLast;
        current.Item->FLast->FNext = item;
      }
      current.Item->FLast = item;
      children.push_back({item, keep, current.Depth + 1});
      // "Next", direct or referenced, until a dictionary met before.
      stored = child->GetValue("Next");
      TPDFReaderDictionary* next = nullptr;
      if (!stored || !child->TryGetDictionary("Next", next) || !next) break;
      // Leaving the loop keeps the siblings read so far, and their children are still queued.
      if (!firstVisit(stored, next)) break;
      child = next;
    }
    // Children are read in order: the stack takes them last first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(std::move(*it));
  }
  // The root is open by definition; the call to Count then stores the number of visible items.
  FClosed = false;
  Count();
}

// Makes one item for each bookmark, level by level. The stack holds pointers into the bookmark
// tree, so that tree must not change meanwhile. Taking the last list first affects just the order
// in FItems; the position in the outline comes from the links.
void TPDFOutlines::Build(const TPDFBookmarkList& bookmarks) {
  FFirst = FLast = nullptr;
  FItems.clear();
  struct TPending {
    TPDFOutlineItem* Item;
    const TPDFBookmarkList* List;
  };
  std::vector<TPending> pending{{this, &bookmarks}};
  while (!pending.empty()) {
    TPending current = pending.back();
    pending.pop_back();
    for (int32_t i = 0; i < current.List->Count(); ++i) {
      TPDFBookmark* bookmark = current.List->GetItem(i);
      TPDFOutline* item = NewItem(current.Item);
      item->FTitle = bookmark->Title;
      item->FColor = bookmark->Color;
      item->FIsBold = bookmark->IsBold;
      item->FIsItalic = bookmark->IsItalic;
      item->FAction = bookmark->Action;
      item->FDestinationInfo = bookmark->DestinationInfo;
      item->FCatalog = bookmark->GetCatalog();
      if (!current.Item->FFirst) {
        current.Item->FFirst = item;
      } else {
        item->FPrev = current.Item->FLast;
        current.Item->FLast->FNext = item;
      }
      current.Item->FLast = item;
      if (bookmark->Children().Count() > 0) pending.push_back({item, &bookmark->Children()});
    }
  }
  Count();
}

// Works in three steps: unlink the items that lead to the page, collect their descendants, then
// release them all. Descendants go even when they lead to another page.
void TPDFOutlines::DeletePageOutlines(TPDFPage* page) {
  if (!page) return;
  std::unordered_set<const TPDFOutlineItem*> collected;
  for (const auto& ref : FItems) {
    TPDFOutline* item = ref.Get();
    // Destination is asked first and the go-to action second. An item with neither cannot belong
    // to the page and stays.
    TPDFCustomDestination* d = item->Destination();
    if (!d)
      if (auto* goTo = dynamic_cast<TPDFGoToAction*>(item->Action())) d = goTo->Destination();
    if (!d || d->Page() != page) continue;
    collected.insert(item);
    TPDFOutlineItem* parent = item->FParentItem;
    // With A, B and C under the root, taking out B links A to C in both directions. If A goes
    // next, the root's first child becomes C, because A's next link was already updated.
    if (item->FPrev) item->FPrev->FNext = item->FNext;
    if (item->FNext) item->FNext->FPrev = item->FPrev;
    if (parent && parent->FFirst == item) parent->FFirst = item->FNext;
    if (parent && parent->FLast == item) parent->FLast = item->FPrev;
  }
  if (collected.empty()) return;
  // Children of a removed item go with it.
  bool grew = true;
  // Repeats until a pass adds nothing, so the result does not depend on parents standing before
  // their children in FItems.
  while (grew) {
    grew = false;
    for (const auto& ref : FItems)
      if (!collected.count(ref.Get()) && collected.count(ref->FParentItem)) {
        collected.insert(ref.Get());
        grew = true;
      }
  }
  // Done last, since the passes above run over FItems and compare parent pointers that must still
  // be valid.
  std::erase_if(FItems, [&](const TPDFRef<TPDFOutline>& item) { return collected.count(item.Get()) != 0; });
  // Recounts after the removal, before the repository is told of the change.
  Count();
  if (TPDFDocumentRepository* repository = GetRepository()) repository->OutlinesChanged();
}

// --- Bookmarks --------------------------------------------------------------------------------------

TPDFBookmark::TPDFBookmark() : FChildren(std::make_unique<TPDFBookmarkList>(this)) {}

// Delegates to the default constructor, which makes the empty child list.
TPDFBookmark::TPDFBookmark(TPDFDestinationInfo* destinationInfo) : TPDFBookmark() {
  DestinationInfo = destinationInfo;
}

TPDFBookmark::~TPDFBookmark() = default;

// Lets an exception from GetDestination through to the caller, unlike TPDFOutline::Destination,
// which catches EPDFException.
TPDFCustomDestination* TPDFBookmark::Destination() {
  return DestinationInfo ? DestinationInfo->GetDestination(GetCatalog(), true) : nullptr;
}

TPDFInteractiveOperation TPDFBookmark::Operation() {
  return TPDFInteractiveOperation::Create(Action.Get(), Destination());
}

// Copies the children of the item, and through the nested list constructor everything below them.
// A null item gives an empty list. BookmarksChanged is not called, as filling the list from the
// document is no edit.
TPDFBookmarkList::TPDFBookmarkList(IPDFBookmarkParent* parent, TPDFOutlineItem* item) : FParent(parent) {
  if (!item) return;
  for (TPDFOutline* child : item->Children()) {
    try {
      auto bookmark = std::make_unique<TPDFBookmark>();
      bookmark->FParent = FParent;
      bookmark->Title = child->Title();
      bookmark->Color = child->Color();
      bookmark->IsBold = child->IsBold();
      bookmark->IsItalic = child->IsItalic();
      bookmark->Action = child->Action();
      bookmark->DestinationInfo = child->DestinationInfo();
      TPDFBookmark* raw = bookmark.get();
      // Replaces the empty list made by the default constructor. The bookmark's address can be
      // handed over as parent because moving the unique_ptr into FItems does not move the
      // bookmark.
      raw->FChildren = std::make_unique<TPDFBookmarkList>(raw, child);
      FItems.push_back(std::move(bookmark));
    } catch (const EPDFException&) {
      // Ends this level at the first failure; bookmarks copied before it stay in the list.
      break;
    }
  }
}

void TPDFBookmarkList::Add(std::unique_ptr<TPDFBookmark> bookmark) {
  if (!bookmark) return;
  TPDFCatalog* catalog = FParent ? FParent->GetCatalog() : nullptr;
  // Checked before the list changes, so a throw leaves it as it was; the bookmark is then
  // destroyed with the parameter. A destination without a catalog is accepted, and a list without
  // a parent has nothing to compare with.
  if (catalog && bookmark->DestinationInfo) {
    if (TPDFCustomDestination* d = bookmark->DestinationInfo->Destination())
      if (d->Catalog() && d->Catalog() != catalog)
        throw EPDFException(QStringLiteral("The bookmark destination can't be linked to the page in a different document."));
  }
  bookmark->FParent = FParent;
  FItems.push_back(std::move(bookmark));
  // Reported after the bookmark is in place, so the parent sees the new state.
  if (FParent) FParent->BookmarksChanged();
}

void TPDFBookmarkList::Clear() {
  FItems.clear();
  if (FParent) FParent->BookmarksChanged();
}

// An empty or missing list gives nullptr rather than an outlines object without items.
TPDFRef<TPDFOutlines> TPDFBookmarkList::CreateOutlines(const TPDFBookmarkList* list, TPDFObject* parent) {
  if (!list || list->Count() == 0) return nullptr;
  TPDFRef<TPDFOutlines> outlines = PDFCreateObject<TPDFOutlines>(parent);
  outlines->Build(*list);
  return outlines;
}

void PDFRegisterOutlineClasses() {
  PDFRegisterObject(TPDFObjectFamily::ofModelType, TPDFMetadata::StaticClass());
  PDFRegisterObject(TPDFObjectFamily::ofModelType, TPDFOutline::StaticClass());
  PDFRegisterObject(TPDFObjectFamily::ofModelType, TPDFOutlines::StaticClass());
}

// Undoes the registration in reverse order.
void PDFUnregisterOutlineClasses() {
  PDFUnregisterObject(TPDFObjectFamily::ofModelType, TPDFOutlines::StaticClass());
  PDFUnregisterObject(TPDFObjectFamily::ofModelType, TPDFOutline::StaticClass());
  PDFUnregisterObject(TPDFObjectFamily::ofModelType, TPDFMetadata::StaticClass());
}

}  // namespace pdf

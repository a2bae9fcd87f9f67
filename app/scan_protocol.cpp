/*
 * Reads a scan protocol from XML and turns it into attributes and German report texts about where
 * the pages of a PDF come from. The bytes first pass a cheap markup scan, then the XML reader,
 * which builds a small node tree of the known elements. Load walks that tree in a fixed order:
 * attributes, scan runs, output pages, then the cross-check and the texts. The page and run
 * counters and the ImageID index are shared by these steps, so they must start from a cleared
 * object. A contradiction between the two page lists or their counters raises EScanProtocolError.
 * The texts are wrapped into rows only on request.
 */
#include "app/scan_protocol.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <string>

namespace orvo {

namespace {

// Shown when the file cannot be opened, when the root element or version is not the expected one,
// and, followed by the position and reason, when the XML is refused.
const QString kUnknownProtocol = QStringLiteral("Unbekanntes Tarnovel-Scanprotokoll.");
const QString kRootName = QStringLiteral("TarnovelScanprotokoll");
// This value and the next two are the states of a page inside a scan run; kStatusScanned and
// kStatusNoOrigin belong to the pages under "OutputPages". They are compared exactly, including
// case.
const QString kStatusBlank = QStringLiteral("LeerseiteEntfernt");
const QString kStatusInPDF = QStringLiteral("ImPDF");
const QString kStatusNotInPDF = QStringLiteral("NichtImPDF");
const QString kStatusScanned = QStringLiteral("GescannteSeite");
const QString kStatusNoOrigin = QStringLiteral("KeineScanherkunft");
const QString kPageOriginName = QStringLiteral("Tarvl-Seitenherkunft");

// Deepest element level the protocol uses: "TarnovelScanprotokoll" /
// "ScanRuns" / "ScanRun" / "Page" / "Processing".
constexpr int kMaxStoredDepth = 5;

// The element names the reader looks at below the root; every other element
// is ignored together with its content.
// The shared name text of such an element (so a long page list does not
// hold one copy of "Page" per page); nullptr for any other name.
const QString* ProtocolElementName(QStringView name) {
  // The list is static and never changed, so the returned pointers stay valid for the rest of the
  // program and node names copied from them share one text buffer.
  static const QStringList names = {QStringLiteral("Attributes"), QStringLiteral("Attribute"),
                                    QStringLiteral("Value"),      QStringLiteral("ScanRuns"),
                                    QStringLiteral("ScanRun"),    QStringLiteral("Page"),
                                    QStringLiteral("Processing"), QStringLiteral("OutputPages")};
  for (const QString& n : names) {
    if (name == n) return &n;
  }
  return nullptr;
}

// Covers the blank and all control characters below it, such as tab, CR and LF; a no-break space
// (U+00A0) is kept.
bool IsTrimChar(QChar c) { return c.unicode() <= 0x20; }

QString TrimLeft(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && IsTrimChar(s.at(i))) ++i;
  return s.mid(i);
}

QString TrimRight(const QString& s) {
  qsizetype n = s.size();
  while (n > 0 && IsTrimChar(s.at(n - 1))) --n;
  return s.left(n);
}

QString Trim(const QString& s) { return TrimLeft(TrimRight(s)); }

// A decimal count; the default when the text is not a number.
int32_t ToIntDef(const QString& text, int32_t def) {
  bool ok = false;
  // A number outside the int range sets ok to false and so also gives the default. A sign is
  // accepted, "-3" gives -3, so callers have to check the range themselves.
  const int value = text.toInt(&ok, 10);
  return ok ? value : def;
}

// Being noreturn, it lets callers go on after a check without an else branch: ReadOutputPages, for
// one, uses its list pointer right after the null test.
[[noreturn]] void Fail(const QString& message) { throw EScanProtocolError(message); }

struct TReportPartNames {
  const char* AttributeName;
  const char* Caption;
};

// Indexed directly by TTarnovelReportPart, so the rows must stay in the order of that enumeration.
// The texts are read as Latin-1, which limits them to that character set.
constexpr TReportPartNames kReportParts[TarnovelReportPartCount] = {
    {"Tarvl-Scanbericht-Sitzung", "Scanbericht Sitzung"},
    {"Tarvl-Scanbericht-Erfasst", "Scanbericht Erfasst"},
    {"Tarvl-Scanbericht-PDF", "Scanbericht PDF"},
    {"Tarvl-Scanbericht-Seiten", "Scanbericht Seiten"},
    {"Tarvl-Scanbericht-Bearbeitung", "Scanbericht Bearbeitung"},
    {"Tarvl-Scanbericht-Zusammenfassung", "Scanbericht Zusammenfassung"},
};

}  // namespace

EScanProtocolError::EScanProtocolError(const QString& message)
    : FMessage(message), FUtf8(message.toUtf8()) {}

QString ReportPartAttributeName(TTarnovelReportPart part) {
  return QString::fromLatin1(kReportParts[part].AttributeName);
}

QString ReportPartCaption(TTarnovelReportPart part) {
  return QString::fromLatin1(kReportParts[part].Caption);
}

// ---------------------------------------------------------------------------
// XML

const TScanXmlNode* TScanXmlNode::ChildNode(const QString& name) const {
  // Looks at direct children only and takes the first match, so a second "ScanRuns" or
  // "OutputPages" below the root is ignored.
  for (const TScanXmlNode* child : Children) {
    if (child->Name == name) return child;
  }
  return nullptr;
}

namespace {

// Where a refusal of the pre-scan lies and why.
struct TScanRefusal {
  qint64 Line = 0;
  qint64 Column = 0;
  QString Reason;
};

// One linear pass over the document's characters before the XML reader sees
// them: counts the attributes of every start tag and the nesting depth, so a
// tag with a huge number of attributes or a deep pile of open elements is
// refused before the reader spends time or memory on it. Only the markup
// that decides where tags begin and end is followed (comments, CDATA,
// processing instructions, quoted attribute values); whether the document
// is well-formed is the reader's business.
template <typename TChar>
bool PrescanMarkup(const TChar* p, size_t n, TScanRefusal& refusal) {
  // Positions start at 1 and the column counts units of TChar: in UTF-8 data an umlaut moves it by
  // two.
  qint64 line = 1, column = 1;
  size_t i = 0;
  // Stops at the end of the data, so callers may ask for more characters than are left.
  auto advance = [&](size_t count) {
    for (size_t k = 0; k < count && i < n; ++k, ++i) {
      if (p[i] == TChar('\n')) {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
  };
  auto startsWith = [&](const char* text) {
    for (size_t k = 0; text[k] != 0; ++k) {
      if (i + k >= n || p[i + k] != TChar(text[k])) return false;
    }
    return true;
  };
  // Without a terminator this runs to the end of the data and the closing advance does nothing;
  // the outer loop then ends and the unfinished construct is left for the reader to report.
  auto skipPast = [&](const char* terminator) {
    while (i < n && !startsWith(terminator)) advance(1);
    advance(std::char_traits<char>::length(terminator));
  };
  int depth = 0;
  while (i < n) {
    if (p[i] != TChar('<')) {
      advance(1);
      continue;
    }
    // Kept from before the tag is read, so that a refusal points at the "<" and not at the place
    // where the limit was passed.
    const qint64 tagLine = line, tagColumn = column;
    // Comments and CDATA sections must be tested before the general "<!" branch, which would match
    // them too and end them at their first ">".
    if (startsWith("<!--")) {
      // The opener is skipped first so that its own hyphens cannot serve as part of the
      // terminator: in "<!-->" the comment is still open.
      advance(4);
      skipPast("-->");
    } else if (startsWith("<![CDATA[")) {
      advance(9);
      skipPast("]]>");
    } else if (startsWith("<?")) {
      advance(2);
      skipPast("?>");
    } else if (startsWith("<!")) {
      // A document type declaration with inner declarations is followed only to its first ">".
      // That is enough here, because Parse refuses such a document anyway.
      advance(2);
      skipPast(">");
    } else if (startsWith("</")) {
      advance(2);
      skipPast(">");
      // Surplus end tags do not push the depth below zero; otherwise they would earn extra levels
      // for the start tags after them.
      if (depth > 0) --depth;
    } else {
      advance(1);
      // Attributes are counted by their "=" outside quotes. For <Page PDFPage="3" Status="a=b>c"/>
      // the count is 2: the "=" and ">" inside the quotes are passed over, and the "/" just before
      // the final ">" marks the tag as closed, so the depth stays as it was.
      int attributes = 0;
      TChar quote = 0;
      TChar previous = 0;
      bool closed = false;
      while (i < n) {
        const TChar c = p[i];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == TChar('"') || c == TChar('\'')) {
          quote = c;
        } else if (c == TChar('=')) {
          // Counted before comparing, so exactly kMaxScanXmlAttributesPerElement attributes pass
          // and the next one is refused without reading the rest of the tag.
          if (++attributes > kMaxScanXmlAttributesPerElement) {
            refusal = {tagLine, tagColumn,
                       QStringLiteral("Ein Element hat mehr als %1 Attribute.").arg(kMaxScanXmlAttributesPerElement)};
            return false;
          }
        } else if (c == TChar('>')) {
          closed = previous == TChar('/');
          advance(1);
          break;
        }
        previous = c;
        advance(1);
      }
      // The depth rises only for a tag that stays open, as the right side is not evaluated for a
      // closed one. A tag cut off by the end of the data counts as open.
      if (!closed && ++depth > kMaxScanXmlDepth) {
        refusal = {tagLine, tagColumn,
                   QStringLiteral("Die Elemente sind tiefer als %1 Ebenen verschachtelt.").arg(kMaxScanXmlDepth)};
        return false;
      }
    }
  }
  return true;
}

bool Prescan(const QByteArray& data, TScanRefusal& refusal) {
  // Read as unsigned bytes, because values such as 0xFE would compare as negative numbers through
  // a signed char.
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
  const size_t n = static_cast<size_t>(data.size());
  // UTF-32 is not a protocol encoding; its zero bytes would hide the markup.
  if (n >= 4 && ((bytes[0] == 0 && bytes[1] == 0) || (bytes[2] == 0 && bytes[3] == 0))) {
    refusal = {1, 1, QStringLiteral("Die Zeichenkodierung wird nicht unterstützt.")};
    return false;
  }
  // UTF-16 (with a byte-order mark, or "<" as its first character) is looked
  // at as characters; every other encoding the reader takes keeps ASCII
  // markup as single bytes.
  const bool utf16 = n >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE) ||
                                (bytes[0] == 0 && bytes[1] == '<') || (bytes[0] == '<' && bytes[1] == 0));
  if (!utf16) return PrescanMarkup(bytes, n, refusal);
  // The first byte decides the order: 0xFE starts the big-endian mark, and 0 is the high byte of a
  // big-endian "<".
  const bool bigEndian = bytes[0] == 0xFE || bytes[0] == 0;
  // Halving drops an odd last byte. A byte-order mark stays in as the first unit, where it matches
  // no markup and only moves the column by one.
  std::u16string units(n / 2, u'\0');
  for (size_t k = 0; k < units.size(); ++k) {
    // Units are assembled by hand, independent of the machine's byte order: the bytes 0x00 0x3C
    // give 0x003C, "<", in big-endian data, and 0x3C 0x00 give the same in little-endian data.
    units[k] = bigEndian ? char16_t(bytes[2 * k] << 8 | bytes[2 * k + 1]) : char16_t(bytes[2 * k + 1] << 8 | bytes[2 * k]);
  }
  return PrescanMarkup(units.data(), units.size(), refusal);
}

QString WhereText(qint64 line, qint64 column, const QString& reason) {
  // The reason goes in last: each arg call replaces the lowest place marker left, so a "%1" inside
  // the reason cannot be taken for one of the numbers' places.
  return QStringLiteral("Zeile %1, Spalte %2: %3").arg(line).arg(column).arg(reason);
}

}  // namespace

bool TScanXmlDocument::Parse(const QByteArray& data) {
  QString error;
  return Parse(data, error);
}

bool TScanXmlDocument::Parse(const QByteArray& data, QString& error) {
  // The old tree goes first, so node pointers from an earlier Parse become invalid even when the
  // new document is refused.
  FNodes.clear();
  FRoot = nullptr;
  error.clear();
  TScanRefusal refusal;
  if (!Prescan(data, refusal)) {
    error = WhereText(refusal.Line, refusal.Column, refusal.Reason);
    return false;
  }
  QXmlStreamReader reader(data);
  // Prefixes stay part of the name, so an element "x:Page" is not taken for "Page".
  reader.setNamespaceProcessing(false);
  // Each refusal after the pre-scan goes through here, so a failed Parse reports the reader's
  // position and never leaves a partly built tree behind.
  auto refuse = [&](const QString& reason) {
    error = WhereText(reader.lineNumber(), reader.columnNumber(), reason);
    FNodes.clear();
    FRoot = nullptr;
    return false;
  };
  // The stored elements that are open; an element is stored only when its
  // parent is, so the stack's top is the nearest stored ancestor of the
  // reader's position, which collects the text of everything below it.
  std::vector<TScanXmlNode*> open;
  // Counts all open elements, stored or not, while open holds the stored ones only. The two are
  // equal exactly when the current element is stored, which the start and end branches both rely
  // on.
  int depth = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
        // Documents from inside a PDF may come from anyone: no document type
        // declarations, no entity declarations or references to them.
        return refuse(QStringLiteral("Dokumenttyp-Deklarationen sind nicht erlaubt."));
      case QXmlStreamReader::EntityReference:
        return refuse(QStringLiteral("Entitäten sind nicht erlaubt."));
      case QXmlStreamReader::StartElement: {
        // Empty elements count here as well, since the reader reports a start and an end for them.
        // One that lies a single level below the limit passes the pre-scan but is refused here.
        ++depth;
        // The pre-scan has bounded both already; the reader's own view decides.
        if (depth > kMaxScanXmlDepth)
          return refuse(QStringLiteral("Die Elemente sind tiefer als %1 Ebenen verschachtelt.").arg(kMaxScanXmlDepth));
        const QXmlStreamAttributes attributes = reader.attributes();
        if (attributes.size() > kMaxScanXmlAttributesPerElement)
          return refuse(QStringLiteral("Ein Element hat mehr als %1 Attribute.").arg(kMaxScanXmlAttributesPerElement));
        const QStringView name = reader.qualifiedName();
        // The root is stored under whatever name it has; checking that name is left to Load.
        const QString* knownName = depth > 1 ? ProtocolElementName(name) : nullptr;
        // A "Value" keeps no child elements: it takes their text as its own.
        const bool store = depth <= kMaxStoredDepth && static_cast<int>(open.size()) == depth - 1 &&
                           (depth == 1 || (knownName != nullptr &&
                                           open.back()->Name != QLatin1String("Value")));
        // Requiring open.size() to be depth - 1 keeps out everything below an ignored element.
        // With an unknown element at depth 2, open holds only the root, so a "Page" inside it at
        // depth 3 finds 1 instead of 2 and is not stored.
        if (store) {
          // The address of this node is kept in open, in its parent's Children and in FRoot, so
          // FNodes must be a container that does not move its elements when it grows.
          TScanXmlNode& node = FNodes.emplace_back();
          node.Name = knownName != nullptr ? *knownName : name.toString();
          node.Attributes.reserve(static_cast<size_t>(attributes.size()));
          for (const QXmlStreamAttribute& a : attributes) {
            node.Attributes.emplace_back(a.qualifiedName().toString(), a.value().toString());
          }
          if (open.empty()) {
            FRoot = &node;
          } else {
            open.back()->Children.push_back(&node);
          }
          open.push_back(&node);
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        // An ignored element was never pushed, so its end must not pop: for one at depth 3 below
        // the root alone, the sizes are 1 and 3. The comparison has to come before depth is
        // lowered.
        if (static_cast<int>(open.size()) == depth) open.pop_back();
        --depth;
        break;
      case QXmlStreamReader::Characters:
        // Text may arrive in several pieces, hence the appending. White space is kept as it is,
        // and text inside an ignored element goes to its nearest stored ancestor.
        if (!open.empty()) open.back()->Text += reader.text();
        break;
      default:
        break;
    }
  }
  // The loop also ends when the reader meets an error, so a broken or truncated document is told
  // from a finished one only here.
  if (reader.hasError()) return refuse(reader.errorString());
  if (FRoot == nullptr) return refuse(QStringLiteral("Das Dokument enthält kein Element."));
  return true;
}

// ---------------------------------------------------------------------------
// Attribute list

void TScanAttributeList::Compact() const {
  // Runs from const methods too, as it changes only the storage and not the visible list. Without
  // holes it costs nothing, which makes it cheap to call before every access by index.
  if (!FHoles) return;
  std::vector<TItem> items;
  items.reserve(static_cast<size_t>(FLive));
  FIndex.clear();
  for (TItem& item : FItems) {
    if (item.Deleted) continue;
    // The size before the push is the entry's new position: with A, a deleted B and C, the entry C
    // moves from 2 to 1.
    FIndex.insert(Key(item.Name), items.size());
    items.push_back(std::move(item));
  }
  FItems = std::move(items);
  FHoles = false;
}

const TScanAttributeList::TItem& TScanAttributeList::Item(int32_t index) const {
  Compact();
  // An index outside the live entries, negative ones included, makes at() throw std::out_of_range.
  return FItems.at(static_cast<size_t>(index));
}

int32_t TScanAttributeList::IndexOfName(const QString& name) const {
  // Compacting first makes the result an index among the live entries, fit to hand to Item or
  // Delete as long as no entry is removed in between.
  Compact();
  const auto found = FIndex.constFind(Key(name));
  return found == FIndex.constEnd() ? -1 : static_cast<int32_t>(found.value());
}

QString TScanAttributeList::Values(const QString& name) const {
  // Needs no Compact, because the index holds storage positions and forgets deleted entries. As
  // empty values are never stored, an empty result means that the name is absent.
  const auto found = FIndex.constFind(Key(name));
  return found == FIndex.constEnd() ? QString() : FItems[found.value()].Value;
}

void TScanAttributeList::SetValues(const QString& name, const QString& value) {
  // Positions inside FItems stay valid while entries are only marked deleted.
  const QString key = Key(name);
  const auto found = FIndex.constFind(key);
  // An empty value removes the entry; for an unknown name nothing happens.
  if (value.isEmpty()) {
    if (found != FIndex.constEnd()) {
      FItems[found.value()].Deleted = true;
      FIndex.remove(key);
      FHoles = true;
      --FLive;
    }
    return;
  }
  if (found != FIndex.constEnd()) {
    // An existing entry keeps its place in the list but takes over the name as written in the
    // latest call. A name that was removed and set again goes to the end.
    FItems[found.value()].Name = name;
    FItems[found.value()].Value = value;
  } else {
    FIndex.insert(key, FItems.size());
    FItems.push_back({name, value, false});
    ++FLive;
  }
}

void TScanAttributeList::Delete(int32_t index) {
  Compact();
  TItem& item = FItems.at(static_cast<size_t>(index));
  FIndex.remove(Key(item.Name));
  item.Deleted = true;
  FHoles = true;
  --FLive;
}

void TScanAttributeList::Clear() {
  FItems.clear();
  FIndex.clear();
  FHoles = false;
  FLive = 0;
}

QStringList TScanAttributeList::Lines() const {
  QStringList lines;
  for (const TItem& item : FItems)
    if (!item.Deleted) lines << item.Name + QLatin1Char('=') + item.Value;
  return lines;
}

// ---------------------------------------------------------------------------
// Routines

QString GetNodeAttrText(const TScanXmlNode* node, const QString& name) {
  if (node == nullptr) return {};
  // Names are compared exactly, and a missing attribute gives the same empty text as an empty one,
  // so callers can test both with isEmpty.
  for (const auto& [attrName, value] : node->Attributes) {
    if (attrName == name) return value;
  }
  return {};
}

QString GetScanImageID(const TScanXmlNode* node) {
  // Trimmed and upper-cased so that the same ID written differently in the scan runs and in the
  // output pages still meets in FPageByImageID.
  const QString id = Trim(GetNodeAttrText(node, QStringLiteral("ImageID"))).toUpper();
  if (id.isEmpty()) Fail(QStringLiteral("ImageID einer gescannten Seite fehlt."));
  return id;
}

bool HasProcessingChild(const TScanXmlNode* node) {
  return node != nullptr && node->ChildNode(QStringLiteral("Processing")) != nullptr;
}

QString FormatPageRanges(const std::vector<int32_t>& pages) {
  // Works on a sorted copy without duplicates, so the order of the input does not matter: {7, 3,
  // 1, 2, 7} gives "1..3, 7". An empty list gives an empty text.
  std::vector<int32_t> sorted = pages;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  QStringList parts;
  size_t i = 0;
  while (i < sorted.size()) {
    size_t j = i;
    // Compared in 64 bits, since adding 1 to the largest int32_t value would overflow.
    while (j + 1 < sorted.size() && static_cast<int64_t>(sorted[j + 1]) == int64_t{sorted[j]} + 1) {
      ++j;
    }
    if (j == i) {
      parts << QString::number(sorted[i]);
    } else {
      parts << QString::number(sorted[i]) + QStringLiteral("..") + QString::number(sorted[j]);
    }
    i = j + 1;
  }
  return parts.join(QStringLiteral(", "));
}

QString FormatCountNoun(int32_t count, const QString& singular, const QString& plural) {
  // Only 1 takes the singular; 0 takes the plural, as in "0 Leerseiten".
  if (count == 1) return QStringLiteral("1 ") + singular;
  return QString::number(count) + QLatin1Char(' ') + plural;
}

bool IsReportPartName(const QString& name) {
  for (int32_t part = 0; part < TarnovelReportPartCount; ++part) {
    if (name.compare(QLatin1String(kReportParts[part].AttributeName), Qt::CaseInsensitive) == 0) {
      return true;
    }
  }
  return false;
}

void WrapReportText(const QString& text, QStringList& rows, int32_t maxLength) {
  rows.clear();
  // All line ends become LF first, CR LF before single CR, so that a CR LF pair does not turn into
  // two breaks.
  QString normalized = text;
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QStringList lines = normalized.split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    QString rest = line;
    // A maxLength of 0 or less turns wrapping off. With 8, "aaaa bbbb cc" is cut at the blank in
    // position 4 into "aaaa" and "bbbb cc"; with 9, the blank in position 9 is the cut and the
    // rows are "aaaa bbbb" and "cc".
    while (maxLength > 0 && rest.size() > maxLength) {
      // Cut at the last blank that leaves at most maxLength characters
      // before it: a blank right after a word that fills the row exactly
      // is a cut too.
      const qsizetype blank = rest.lastIndexOf(QLatin1Char(' '), maxLength);
      if (blank < 0) {
        Fail(QStringLiteral("Textin erlaubt nur %1 Zeichen; ein Wort oder Seitenbereich des "
                            "Scanberichts ist länger.")
                 .arg(maxLength));
      }
      const QString head = TrimRight(rest.left(blank + 1));
      // A line with leading blanks can leave nothing before the cut; no empty row is written then.
      // The loop still moves on, because at least the blank itself is removed.
      if (!head.isEmpty()) rows << head;
      rest = TrimLeft(rest.mid(blank + 1));
    }
    // Empty lines of the text produce no row.
    if (!rest.isEmpty()) rows << rest;
  }
}

// ---------------------------------------------------------------------------
// TTarnovelProtocol

void TTarnovelProtocol::Clear() {
  // The reading steps only add to these fields and never reset them, so a new counter or list must
  // be cleared here too or it would carry over into the next protocol.
  FAttributes.Clear();
  FPageOrigins.clear();
  FDocumentID.clear();
  FSummary.clear();
  for (QString& text : FReportTexts) text.clear();
  FScanPages.clear();
  FOutputCount = FScannedCount = FImportedCount = FCapturedCount = FBlankCount = 0;
  FRunCount = FUsedRunCount = FProcessedCount = FExcludedCount = 0;
  FSessionPagesInPDF.clear();
  FProcessedPDFPages.clear();
  FPagesWithoutOrigin.clear();
  FPageByImageID.clear();
  FUsedImageIDs.clear();
  FUsedRuns.clear();
}

void TTarnovelProtocol::LoadFromFile(const QString& fileName) {
  Clear();
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) Fail(kUnknownProtocol);
  // One byte beyond the limit is enough to tell that the file is too large.
  const QByteArray data = file.read(MaxScanProtocolSize + 1);
  file.close();
  LoadFromBytes(data);
}

void TTarnovelProtocol::LoadFromBytes(const QByteArray& data) {
  Clear();
  if (data.size() > MaxScanProtocolSize) Fail(QStringLiteral("Ungueltige Groesse des Scanprotokolls."));
  TScanXmlDocument document;
  QString error;
  if (!document.Parse(data, error)) Fail(kUnknownProtocol + QLatin1Char(' ') + error);
  Load(document.DocumentElement());
}

void TTarnovelProtocol::Load(const TScanXmlNode* root) {
  // The version must be exactly "1"; "1.0" or " 1" is refused.
  if (root == nullptr || root->Name != kRootName ||
      GetNodeAttrText(root, QStringLiteral("Version")) != QLatin1String("1")) {
    Fail(kUnknownProtocol);
  }
  FDocumentID = GetNodeAttrText(root, QStringLiteral("DocumentID"));
  if (FDocumentID.isEmpty()) Fail(QStringLiteral("Die DocumentID fehlt im Scanprotokoll."));

  // The order matters: the document's own attributes come first so that computed values replace
  // them later, and the scan runs must fill FPageByImageID before the output pages look up their
  // images.
  ReadAttributes(root);
  ReadScanRuns(root);
  ReadOutputPages(root);

  // A missing or unreadable count becomes -1, which never equals the number of pages read, so it
  // is refused as well.
  if (ToIntDef(GetNodeAttrText(root, QStringLiteral("OutputPages")), -1) != FOutputCount) {
    Fail(QStringLiteral("Die PDF-Seitenzahl stimmt nicht mit dem Protokoll überein."));
  }
  BuildAttributesAndReports();
}

void TTarnovelProtocol::ReadAttributes(const TScanXmlNode* root) {
  const TScanXmlNode* list = root->ChildNode(QStringLiteral("Attributes"));
  if (list == nullptr) return;
  for (const TScanXmlNode* item : list->Children) {
    if (item->Name != QLatin1String("Attribute")) continue;
    const QString name = GetNodeAttrText(item, QStringLiteral("IndexName"));
    const TScanXmlNode* value = item->ChildNode(QStringLiteral("Value"));
    // A repeated name keeps its last value, and an empty last value removes the attribute again.
    if (!name.isEmpty() && value != nullptr) FAttributes.SetValues(name, value->Text);
  }
}

void TTarnovelProtocol::ReadScanRuns(const TScanXmlNode* root) {
  const TScanXmlNode* runs = root->ChildNode(QStringLiteral("ScanRuns"));
  // A protocol without scan runs is accepted; each output page must then be marked as having no
  // scan origin, because no ImageID can be found.
  if (runs == nullptr) return;
  QSet<QString> runIDs;
  for (const TScanXmlNode* run : runs->Children) {
    if (run->Name != QLatin1String("ScanRun")) continue;
    ++FRunCount;
    const QString runID = Trim(GetNodeAttrText(run, QStringLiteral("ID"))).toUpper();
    if (runID.isEmpty() || runIDs.contains(runID)) {
      Fail(QStringLiteral("Fehlende oder doppelte ID eines Scandurchlaufs."));
    }
    runIDs.insert(runID);
    // The default -1 makes a missing or unreadable count fail the range check below.
    const int32_t captured = ToIntDef(GetNodeAttrText(run, QStringLiteral("CapturedPages")), -1);
    const int32_t blank = ToIntDef(GetNodeAttrText(run, QStringLiteral("BlankPagesRemoved")), -1);
    if (captured < 0 || blank < 0 || blank > captured) {
      Fail(QStringLiteral("Ungültige Seitenzahlen im Scandurchlauf."));
    }
    int32_t runPages = 0;
    int32_t runBlankPages = 0;
    for (const TScanXmlNode* page : run->Children) {
      if (page->Name != QLatin1String("Page")) continue;
      ++FCapturedCount;
      ++runPages;
      const QString imageID = GetScanImageID(page);
      if (FPageByImageID.contains(imageID)) {
        Fail(QStringLiteral("ImageID kommt im Scanprotokoll mehrfach vor."));
      }
      TScanPageInfo info;
      info.RunNumber = FRunCount;
      info.RunPageNumber = runPages;
      // Counted across all runs, blank pages included: after a first run of 3 pages, the first
      // page of the second run has session number 4 and run page number 1.
      info.SessionPageNumber = FCapturedCount;
      info.Status = GetNodeAttrText(page, QStringLiteral("Status"));
      info.ProcessingRecorded = HasProcessingChild(page);
      if (info.Status == kStatusBlank) {
        ++runBlankPages;
        ++FBlankCount;
      } else if (info.Status == kStatusInPDF) {
        info.PDFPage = ToIntDef(GetNodeAttrText(page, QStringLiteral("PDFPage")), 0);
        if (info.PDFPage < 1) Fail(QStringLiteral("PDF-Seitennummer einer Scanseite fehlt."));
      } else if (info.Status != kStatusNotInPDF) {
        Fail(QStringLiteral("Unbekannter Scanseitenstatus: %1").arg(info.Status));
      }
      // The size before the push is the position the new entry gets. The index holds positions
      // rather than pointers, so it stays valid while FScanPages grows.
      FPageByImageID.insert(imageID, FScanPages.size());
      FScanPages.push_back(info);
    }
    // With CapturedPages 3 and BlankPagesRemoved 1, the run must list three pages, exactly one of
    // them with the status of a removed blank page.
    if (runPages != captured || runBlankPages != blank) {
      Fail(QStringLiteral("Seitenliste und Zähler von Scandurchlauf %1 stimmen nicht überein.")
               .arg(FRunCount));
    }
  }
}

void TTarnovelProtocol::ReadOutputPages(const TScanXmlNode* root) {
  const TScanXmlNode* pages = root->ChildNode(QStringLiteral("OutputPages"));
  if (pages == nullptr) Fail(QStringLiteral("Die PDF-Seiten fehlen im Scanprotokoll."));
  for (const TScanXmlNode* page : pages->Children) {
    if (page->Name != QLatin1String("Page")) continue;
    const int32_t pdfPage = ToIntDef(GetNodeAttrText(page, QStringLiteral("PDFPage")), -1);
    // Pages must be listed as 1, 2, 3 and so on without gaps or repeats; FOutputCount still holds
    // the number of pages before this one.
    if (pdfPage != FOutputCount + 1) {
      Fail(QStringLiteral("Die PDF-Seitenfolge im Scanprotokoll ist ungültig."));
    }
    const QString status = GetNodeAttrText(page, QStringLiteral("Status"));
    if (status == kStatusScanned) {
      const QString imageID = GetScanImageID(page);
      const auto found = FPageByImageID.constFind(imageID);
      if (found == FPageByImageID.constEnd()) {
        Fail(QStringLiteral("Die Scanherkunft von PDF-Seite %1 ist nicht belegt.").arg(pdfPage));
      }
      if (FUsedImageIDs.contains(imageID)) {
        Fail(QStringLiteral("Eine ImageID wurde mehreren PDF-Seiten zugeordnet."));
      }
      const TScanPageInfo& scan = FScanPages[found.value()];
      // Both lists have to agree: the scan run must mark the image as part of the PDF and name
      // this very page.
      if (scan.Status != kStatusInPDF || scan.PDFPage != pdfPage) {
        Fail(QStringLiteral("Widersprüchliche Scanherkunft von PDF-Seite %1.").arg(pdfPage));
      }
      FUsedImageIDs.insert(imageID);
      FUsedRuns.insert(scan.RunNumber);
      FSessionPagesInPDF.push_back(scan.SessionPageNumber);
      ++FScannedCount;
      // Processing noted in either list is enough to count the page as processed.
      const bool processed = HasProcessingChild(page) || scan.ProcessingRecorded;
      if (processed) {
        ++FProcessedCount;
        FProcessedPDFPages.push_back(pdfPage);
      }
      FPageOrigins << QStringLiteral(
                          "PDF-Seite %1: Sitzung Seite %2; Durchlauf %3, Scanseite %4; %5.")
                          .arg(pdfPage)
                          .arg(scan.SessionPageNumber)
                          .arg(scan.RunNumber)
                          .arg(scan.RunPageNumber)
                          .arg(processed ? QStringLiteral("Bearbeitung protokolliert")
                                         : QStringLiteral("keine Bearbeitung protokolliert"));
    } else if (status == kStatusNoOrigin) {
      ++FImportedCount;
      FPagesWithoutOrigin.push_back(pdfPage);
      FPageOrigins << QStringLiteral("PDF-Seite %1: keine Scanherkunft belegt.").arg(pdfPage);
      // A processed page without scan origin enters the page list for the report but not
      // FProcessedCount, which counts scanned pages only; the two can therefore differ.
      if (HasProcessingChild(page)) FProcessedPDFPages.push_back(pdfPage);
    } else {
      Fail(QStringLiteral("Unbekannte Seitenherkunft: %1").arg(status));
    }
    ++FOutputCount;
  }
}

void TTarnovelProtocol::BuildAttributesAndReports() {
  // The reverse of the check in ReadOutputPages: each scan page marked as part of the PDF must
  // also have been used by an output page.
  for (auto it = FPageByImageID.constBegin(); it != FPageByImageID.constEnd(); ++it) {
    if (FScanPages[it.value()].Status == kStatusInPDF && !FUsedImageIDs.contains(it.key())) {
      Fail(QStringLiteral("Eine als ImPDF markierte Scanseite fehlt in OutputPages."));
    }
  }
  FUsedRunCount = static_cast<int32_t>(FUsedRuns.size());
  // After the check above, FScannedCount equals the number of pages marked as part of the PDF, so
  // the rest are those marked as left out: 10 captured, 2 blank and 7 scanned pages give 1.
  FExcludedCount = FCapturedCount - FBlankCount - FScannedCount;

  const auto setNumber = [this](const char* name, int32_t value) {
    FAttributes.SetValues(QString::fromLatin1(name), QString::number(value));
  };
  // Zeros are kept as entries, because "0" is not an empty value to SetValues.
  setNumber("Tarvl-AusgabeSeiten", FOutputCount);
  setNumber("Tarvl-NichtGescannteSeiten", FImportedCount);
  setNumber("Tarvl-PDFScanseiten", FScannedCount);
  setNumber("Tarvl-GescanntSeiten", FCapturedCount);
  setNumber("Tarvl-LeerseitenEntfernt", FBlankCount);
  setNumber("Tarvl-Scandurchlaeufe", FRunCount);
  FAttributes.SetValues(QStringLiteral("Tarvl-ScanSitzung"), FDocumentID);
  setNumber("Tarvl-PDFScandurchlaeufe", FUsedRunCount);
  setNumber("Tarvl-BearbeiteteScanseiten", FProcessedCount);
  setNumber("Tarvl-NichtUebernommeneScanseiten", FExcludedCount);

  QString texts[TarnovelReportPartCount];
  texts[srpSitzung] = QStringLiteral("Scansitzung: ") + FDocumentID + QLatin1Char('.');
  texts[srpErfasst] = QStringLiteral("Erfasst: %1 in %2; %3 entfernt.")
                          .arg(FormatCountNoun(FCapturedCount, QStringLiteral("Scanseite"),
                                               QStringLiteral("Scanseiten")),
                               FormatCountNoun(FRunCount, QStringLiteral("Scandurchlauf"),
                                               QStringLiteral("Scandurchläufen")),
                               FormatCountNoun(FBlankCount, QStringLiteral("Leerseite"),
                                               QStringLiteral("Leerseiten")));
  texts[srpPDF] =
      QStringLiteral("Dieses PDF enthält %1: %2 mit und %3 ohne belegte Scanherkunft.")
          .arg(FormatCountNoun(FOutputCount, QStringLiteral("Seite"), QStringLiteral("Seiten")))
          .arg(FScannedCount)
          .arg(FImportedCount);
  // Tested first because a PDF without scanned pages can also have an excluded count of 0, and the
  // next branch would then claim that all scan pages are in it.
  if (FScannedCount < 1) {
    texts[srpSeiten] = QStringLiteral("Es wurden keine Scanseiten in dieses PDF übernommen.");
  } else if (FExcludedCount == 0) {
    texts[srpSeiten] =
        QStringLiteral("Alle verbliebenen Scanseiten der Sitzung sind in diesem PDF enthalten.");
  } else {
    // These are session page numbers, not PDF page numbers: session pages 1, 2 and 4 appear as
    // "[1..2, 4]". The blank after each comma is also where WrapReportText can break a long list.
    texts[srpSeiten] = QStringLiteral("Ursprüngliche Scanseiten in diesem PDF: [") +
                       FormatPageRanges(FSessionPagesInPDF) + QStringLiteral("].");
  }
  if (FProcessedPDFPages.empty()) {
    texts[srpBearbeitung] = QStringLiteral("Keine Bildbearbeitung für dieses PDF protokolliert.");
  } else {
    texts[srpBearbeitung] = QStringLiteral("Bildbearbeitung protokolliert für PDF-Seiten: [") +
                            FormatPageRanges(FProcessedPDFPages) + QStringLiteral("].");
  }
  if (FPagesWithoutOrigin.empty()) {
    texts[srpZusammenfassung] =
        FOutputCount < 1 ? QStringLiteral("Dieses PDF enthält keine Seiten.")
                         : QStringLiteral("Alle PDF-Seiten haben eine belegte Scanherkunft.");
  } else {
    texts[srpZusammenfassung] = QStringLiteral("PDF-Seiten ohne belegte Scanherkunft: [") +
                                FormatPageRanges(FPagesWithoutOrigin) + QStringLiteral("].");
  }
  QStringList summary;
  for (int32_t part = 0; part < TarnovelReportPartCount; ++part) {
    FReportTexts[part] = texts[part];
    // Replaces a report attribute of the same name that the protocol brought along.
    FAttributes.SetValues(ReportPartAttributeName(static_cast<TTarnovelReportPart>(part)),
                          texts[part]);
    summary << texts[part];
  }
  FSummary = summary.join(QStringLiteral("\r\n"));

  // Drops such an attribute if the protocol supplied one; the origins built from the checked page
  // lists stay in FPageOrigins.
  const int32_t pageOrigin = FAttributes.IndexOfName(kPageOriginName);
  if (pageOrigin >= 0) FAttributes.Delete(pageOrigin);
}

void TTarnovelProtocol::BuildReportPartRows(TTarnovelReportPart part, QStringList& rows,
                                            int32_t maxLength) const {
  WrapReportText(FReportTexts[part], rows, maxLength);
}

void TTarnovelProtocol::BuildReportRows(QStringList& rows, int32_t maxLength) const {
  // The parts in FSummary are joined by line ends, so each part starts a new row whatever
  // maxLength is.
  WrapReportText(FSummary, rows, maxLength);
}

QString TTarnovelProtocol::GetReportText(TTarnovelReportPart part) const {
  return FReportTexts[part];
}

}  // namespace orvo

#include "app/scan_protocol.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>

namespace orvo {

namespace {

const QString kUnknownProtocol = QStringLiteral("Unbekanntes Tarnovel-Scanprotokoll.");
const QString kRootName = QStringLiteral("TarnovelScanprotokoll");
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
  static const QStringList names = {QStringLiteral("Attributes"), QStringLiteral("Attribute"),
                                    QStringLiteral("Value"),      QStringLiteral("ScanRuns"),
                                    QStringLiteral("ScanRun"),    QStringLiteral("Page"),
                                    QStringLiteral("Processing"), QStringLiteral("OutputPages")};
  for (const QString& n : names) {
    if (name == n) return &n;
  }
  return nullptr;
}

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
  const int value = text.toInt(&ok, 10);
  return ok ? value : def;
}

[[noreturn]] void Fail(const QString& message) { throw EScanProtocolError(message); }

struct TReportPartNames {
  const char* AttributeName;
  const char* Caption;
};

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
  for (const TScanXmlNode* child : Children) {
    if (child->Name == name) return child;
  }
  return nullptr;
}

bool TScanXmlDocument::Parse(const QByteArray& data) {
  FNodes.clear();
  FRoot = nullptr;
  QXmlStreamReader reader(data);
  reader.setNamespaceProcessing(false);
  // The stored elements that are open; an element is stored only when its
  // parent is, so the stack's top is the nearest stored ancestor of the
  // reader's position, which collects the text of everything below it.
  std::vector<TScanXmlNode*> open;
  int depth = 0;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
        // Documents from inside a PDF may come from anyone: no document type
        // declarations, no entity declarations or references to them.
        return false;
      case QXmlStreamReader::StartElement: {
        ++depth;
        const QStringView name = reader.qualifiedName();
        const QString* knownName = depth > 1 ? ProtocolElementName(name) : nullptr;
        // A "Value" keeps no child elements: it takes their text as its own.
        const bool store = depth <= kMaxStoredDepth && static_cast<int>(open.size()) == depth - 1 &&
                           (depth == 1 || (knownName != nullptr &&
                                           open.back()->Name != QLatin1String("Value")));
        if (store) {
          TScanXmlNode& node = FNodes.emplace_back();
          node.Name = knownName != nullptr ? *knownName : name.toString();
          const QXmlStreamAttributes attributes = reader.attributes();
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
        if (static_cast<int>(open.size()) == depth) open.pop_back();
        --depth;
        break;
      case QXmlStreamReader::Characters:
        if (!open.empty()) open.back()->Text += reader.text();
        break;
      default:
        break;
    }
  }
  if (reader.hasError()) {
    FNodes.clear();
    FRoot = nullptr;
    return false;
  }
  return FRoot != nullptr;
}

// ---------------------------------------------------------------------------
// Attribute list

int32_t TScanAttributeList::IndexOfName(const QString& name) const {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].first.compare(name, Qt::CaseInsensitive) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

QString TScanAttributeList::Values(const QString& name) const {
  const int32_t index = IndexOfName(name);
  return index < 0 ? QString() : FItems[static_cast<size_t>(index)].second;
}

void TScanAttributeList::SetValues(const QString& name, const QString& value) {
  const int32_t index = IndexOfName(name);
  if (value.isEmpty()) {
    if (index >= 0) Delete(index);
    return;
  }
  if (index >= 0) {
    FItems[static_cast<size_t>(index)] = {name, value};
  } else {
    FItems.emplace_back(name, value);
  }
}

QStringList TScanAttributeList::Lines() const {
  QStringList lines;
  for (const auto& [name, value] : FItems) lines << name + QLatin1Char('=') + value;
  return lines;
}

// ---------------------------------------------------------------------------
// Routines

QString GetNodeAttrText(const TScanXmlNode* node, const QString& name) {
  if (node == nullptr) return {};
  for (const auto& [attrName, value] : node->Attributes) {
    if (attrName == name) return value;
  }
  return {};
}

QString GetScanImageID(const TScanXmlNode* node) {
  const QString id = Trim(GetNodeAttrText(node, QStringLiteral("ImageID"))).toUpper();
  if (id.isEmpty()) Fail(QStringLiteral("ImageID einer gescannten Seite fehlt."));
  return id;
}

bool HasProcessingChild(const TScanXmlNode* node) {
  return node != nullptr && node->ChildNode(QStringLiteral("Processing")) != nullptr;
}

QString FormatPageRanges(const std::vector<int32_t>& pages) {
  std::vector<int32_t> sorted = pages;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  QStringList parts;
  size_t i = 0;
  while (i < sorted.size()) {
    size_t j = i;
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
  QString normalized = text;
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  const QStringList lines = normalized.split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    QString rest = line;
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
      if (!head.isEmpty()) rows << head;
      rest = TrimLeft(rest.mid(blank + 1));
    }
    if (!rest.isEmpty()) rows << rest;
  }
}

// ---------------------------------------------------------------------------
// TTarnovelProtocol

void TTarnovelProtocol::Clear() {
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
  const QByteArray data = file.readAll();
  file.close();
  LoadFromBytes(data);
}

void TTarnovelProtocol::LoadFromBytes(const QByteArray& data) {
  Clear();
  TScanXmlDocument document;
  if (!document.Parse(data)) Fail(kUnknownProtocol);
  Load(document.DocumentElement());
}

void TTarnovelProtocol::Load(const TScanXmlNode* root) {
  if (root == nullptr || root->Name != kRootName ||
      GetNodeAttrText(root, QStringLiteral("Version")) != QLatin1String("1")) {
    Fail(kUnknownProtocol);
  }
  FDocumentID = GetNodeAttrText(root, QStringLiteral("DocumentID"));
  if (FDocumentID.isEmpty()) Fail(QStringLiteral("Die DocumentID fehlt im Scanprotokoll."));

  ReadAttributes(root);
  ReadScanRuns(root);
  ReadOutputPages(root);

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
    if (!name.isEmpty() && value != nullptr) FAttributes.SetValues(name, value->Text);
  }
}

void TTarnovelProtocol::ReadScanRuns(const TScanXmlNode* root) {
  const TScanXmlNode* runs = root->ChildNode(QStringLiteral("ScanRuns"));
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
      FPageByImageID.insert(imageID, FScanPages.size());
      FScanPages.push_back(info);
    }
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
      if (scan.Status != kStatusInPDF || scan.PDFPage != pdfPage) {
        Fail(QStringLiteral("Widersprüchliche Scanherkunft von PDF-Seite %1.").arg(pdfPage));
      }
      FUsedImageIDs.insert(imageID);
      FUsedRuns.insert(scan.RunNumber);
      FSessionPagesInPDF.push_back(scan.SessionPageNumber);
      ++FScannedCount;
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
      if (HasProcessingChild(page)) FProcessedPDFPages.push_back(pdfPage);
    } else {
      Fail(QStringLiteral("Unbekannte Seitenherkunft: %1").arg(status));
    }
    ++FOutputCount;
  }
}

void TTarnovelProtocol::BuildAttributesAndReports() {
  for (auto it = FPageByImageID.constBegin(); it != FPageByImageID.constEnd(); ++it) {
    if (FScanPages[it.value()].Status == kStatusInPDF && !FUsedImageIDs.contains(it.key())) {
      Fail(QStringLiteral("Eine als ImPDF markierte Scanseite fehlt in OutputPages."));
    }
  }
  FUsedRunCount = static_cast<int32_t>(FUsedRuns.size());
  FExcludedCount = FCapturedCount - FBlankCount - FScannedCount;

  const auto setNumber = [this](const char* name, int32_t value) {
    FAttributes.SetValues(QString::fromLatin1(name), QString::number(value));
  };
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
  if (FScannedCount < 1) {
    texts[srpSeiten] = QStringLiteral("Es wurden keine Scanseiten in dieses PDF übernommen.");
  } else if (FExcludedCount == 0) {
    texts[srpSeiten] =
        QStringLiteral("Alle verbliebenen Scanseiten der Sitzung sind in diesem PDF enthalten.");
  } else {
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
    FAttributes.SetValues(ReportPartAttributeName(static_cast<TTarnovelReportPart>(part)),
                          texts[part]);
    summary << texts[part];
  }
  FSummary = summary.join(QStringLiteral("\r\n"));

  const int32_t pageOrigin = FAttributes.IndexOfName(kPageOriginName);
  if (pageOrigin >= 0) FAttributes.Delete(pageOrigin);
}

void TTarnovelProtocol::BuildReportPartRows(TTarnovelReportPart part, QStringList& rows,
                                            int32_t maxLength) const {
  WrapReportText(FReportTexts[part], rows, maxLength);
}

void TTarnovelProtocol::BuildReportRows(QStringList& rows, int32_t maxLength) const {
  WrapReportText(FSummary, rows, maxLength);
}

QString TTarnovelProtocol::GetReportText(TTarnovelReportPart part) const {
  return FReportTexts[part];
}

}  // namespace orvo

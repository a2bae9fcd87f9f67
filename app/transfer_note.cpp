/*
 * Turns the used rows of an attribute table into a transfer note, either as plain text items or as
 * lines of XML. Both build methods first let UsedRows copy the rows out of the table, which also
 * sets the status and the list of missing inputs, and then expand the header, footer and output
 * templates through the data module. The XML form passes through TOrvoTransferXml, whose text is
 * cut into lines at the end. The character helpers decide what counts as blank and what XML can
 * carry.
 */
#include "app/transfer_note.h"

#include "app/data/data_module.h"
#include "app/data/mem_data.h"

namespace orvo {

namespace {

const QString cCrLf = QStringLiteral("\r\n");

void AppendLine(QString& out, const QString& line) {
  out += line;
  out += cCrLf;
}

// A blank text leaves the whole element out instead of writing an empty one.
void AppendSection(QString& out, const QString& name, const QString& text) {
  if (IsBlankInput(text)) return;
  AppendLine(out, QStringLiteral("  <%1><![CDATA[").arg(name));
  AppendLine(out, TOrvoTransferXml::CDataText(text));
  AppendLine(out, QStringLiteral("  ]]></%1>").arg(name));
}

}  // namespace

// ---------------------------------------------------------------- table walks

TControlsSuspended::TControlsSuspended(TMemData& table) : FTable(table) { FTable.DisableControls(); }

// Runs during stack unwinding too, so an exception in a walk cannot leave the table's controls
// disabled.
TControlsSuspended::~TControlsSuspended() { FTable.EnableControls(); }

QString ExceptionText(const std::exception& e) {
  if (const auto* m = dynamic_cast<const EMemDataError*>(&e)) return m->Message();
  return QString::fromUtf8(e.what());
}

// ---------------------------------------------------------------- characters

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

QString StripNonXmlChars(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // Both halves are tested together because a surrogate on its own is not an XML character. An
    // unpaired half matches neither branch and is dropped.
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      out += c;
      out += text.at(++i);  // a pair: a code point of the supplementary planes
    } else if (!c.isSurrogate() && IsXmlChar(c.unicode())) {
      out += c;
    }
  }
  return out;
}

// Only characters up to U+0020 are cut, so a no-break space (U+00A0) remains and an input made of
// it is not blank.
QString TrimText(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text.at(first).unicode() <= 0x20) ++first;
  while (last > first && text.at(last - 1).unicode() <= 0x20) --last;
  return text.mid(first, last - first);
}

QStringList SplitNoteLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      lines.append(text.mid(start, i - start));
      // Skips the LF of a CR LF pair so that it does not yield an extra empty line: "a\r\n\nb"
      // gives "a", "" and "b".
      if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < n) lines.append(text.mid(start));
  return lines;
}

QString JoinNoteLines(const QStringList& lines) {
  QString out;
  for (const QString& line : lines) AppendLine(out, line);
  return out;
}

// ---------------------------------------------------------------- XML form

void TOrvoTransferXml::Add(TOrvoSection section, const QString& s) {
  switch (section) {
    case rsMeta: FMeta = s; break;
    case rsHead: FHead = s; break;
    case rsFoot: FFoot = s; break;
    case rsAttribute: break;
  }
}

void TOrvoTransferXml::Add(TOrvoSection section, const QString& indexName, const QString& description,
                           const QString& value) {
  if (section != rsAttribute) return;
  FAttributes.push_back({indexName, description, value});
}

QString TOrvoTransferXml::XmlEscape(const QString& text) {
  const QString clean = StripNonXmlChars(text);
  QString out;
  out.reserve(clean.size() + clean.size() / 8);
  // One pass over the source keeps inserted references from being escaped again: "a<b&c" becomes
  // "a&lt;b&amp;c".
  for (const QChar c : clean) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += QLatin1String("&apos;"); break;
      // Written raw, a line break would also let SplitNoteLines cut the value into several note
      // items.
      case '\r': out += QLatin1String("&#13;"); break;
      case '\n': out += QLatin1String("&#10;"); break;
      case '\t': out += QLatin1String("&#9;"); break;
      default: out += c;
    }
  }
  return out;
}

QString TOrvoTransferXml::CDataText(const QString& text) {
  QString out = StripNonXmlChars(text);
  // For "a]]>b" the first section ends after "a]]" and the second starts with ">b", so neither
  // contains the closing mark.
  out.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
  return out;
}

// The order of the elements is fixed here and does not depend on the order of the Add calls.
// Without attributes the Attributes element is left out.
QString TOrvoTransferXml::AsXml() const {
  QString out;
  AppendLine(out, QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
  AppendLine(out, QStringLiteral("<OrvoScanTransfervermerk Version=\"1.0\">"));
  AppendSection(out, QStringLiteral("Meta"), FMeta);
  AppendSection(out, QStringLiteral("Head"), FHead);
  if (!FAttributes.empty()) {
    AppendLine(out, QStringLiteral("  <Attributes>"));
    for (const TOrvoTransferItem& item : FAttributes) {
      AppendLine(out, QStringLiteral("    <Attribute IndexName=\"%1\">").arg(XmlEscape(item.IndexName)));
      AppendLine(out, QStringLiteral("      <Description>%1</Description>").arg(XmlEscape(item.Description)));
      AppendLine(out, QStringLiteral("      <Value>%1</Value>").arg(XmlEscape(item.Value)));
      AppendLine(out, QStringLiteral("    </Attribute>"));
    }
    AppendLine(out, QStringLiteral("  </Attributes>"));
  }
  AppendSection(out, QStringLiteral("Foot"), FFoot);
  AppendLine(out, QStringLiteral("</OrvoScanTransfervermerk>"));
  return out;
}

// ---------------------------------------------------------------- builder

TTransferNoteBuilder::TTransferNoteBuilder(TDM& dm, TMemData& table) : FDM(dm), FTable(table) {}

QString TTransferNoteBuilder::Expand(const QString& text) {
  bool change = false;
  return FDM.VarStringReplace(text, change);
}

// Collects copies of the used rows, so the templates are expanded only after the walk has ended
// and the controls are enabled again. A missing input does not stop the walk: its row is still
// returned, and only status and FMissing tell of it.
std::vector<TTransferNoteBuilder::TRow> TTransferNoteBuilder::UsedRows(bool& status) {
  FMissing.clear();
  std::vector<TRow> rows;
  FTable.CheckBrowseMode();
  TField* indexName = FTable.FieldByName(QStringLiteral("IndexName"));
  TField* textin = FTable.FieldByName(QStringLiteral("Textin"));
  TField* description = FTable.FieldByName(QStringLiteral("InputDescription"));
  TField* textout = FTable.FieldByName(QStringLiteral("Textout"));
  TField* required = FTable.FieldByName(QStringLiteral("Required"));
  TField* use = FTable.FieldByName(QStringLiteral("Use"));
  // This field is optional; without it every used row counts as non-system.
  TField* systemIndex = FTable.FindField(QStringLiteral("SystemIndex"));
  {
    TControlsSuspended suspended(FTable);
    for (FTable.First(); !FTable.Eof(); FTable.Next()) {
      if (!use->AsBoolean()) continue;
      TRow row{indexName->AsString(), textin->AsString(), description->AsString(), textout->AsString()};
      if (required->AsBoolean() && IsBlankInput(row.Textin)) FMissing.append(row.IndexName);
      // Blank inputs are stored as well. This must stay ahead of the push_back, which moves the
      // row's strings away.
      if (FRememberInputs && !(systemIndex && systemIndex->AsBoolean()))
        FDM.SaveStrToReg(row.IndexName, row.Textin);
      rows.push_back(std::move(row));
    }
  }
  status = FMissing.isEmpty();
  return rows;
}

QStringList TTransferNoteBuilder::BuildTextNote(bool& status) {
  const std::vector<TRow> rows = UsedRows(status);
  QStringList note;
  // Header and footer are added even when empty, so three used rows give five items. A header of
  // several lines stays one item.
  note.append(Expand(FHeader));
  for (const TRow& row : rows) note.append(FDM.VarOutStringReplace(row.Textout, row.Textin));
  note.append(Expand(FFooter));
  return note;
}

QStringList TTransferNoteBuilder::BuildXmlNote(bool& status) {
  const std::vector<TRow> rows = UsedRows(status);
  TOrvoTransferXml xml;
  // Meta is never set here, so the note has no Meta element.
  xml.Add(rsHead, Expand(FHeader));
  for (const TRow& row : rows) xml.Add(rsAttribute, row.IndexName, row.InputDescription, row.Textin);
  xml.Add(rsFoot, Expand(FFooter));
  // Line breaks inside the header or footer split as well, so each of their lines becomes an item
  // of its own.
  return SplitNoteLines(xml.AsXml());
}

QStringList TTransferNoteBuilder::Build(int tvFormat, bool& status) {
  // Every value other than cTVFormatXml gives the text form.
  return tvFormat == cTVFormatXml ? BuildXmlNote(status) : BuildTextNote(status);
}

}  // namespace orvo

#include "pdf/interactive/pdf_form_data.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_parser.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/interactive/pdf_form.h"
#include "pdf/interactive/pdf_form_fields.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cstdio>
#include <functional>
#include <map>

namespace pdf {

namespace {

const QString XfdfNamespace = QStringLiteral("http://ns.adobe.com/xfdf/");
// Field names that are no XML element names are kept in this attribute.
const QString TransitionNamespace = QStringLiteral("http://ns.adobe.com/xfdf-transition/");
constexpr qint64 MaxFormDataBytes = 16 * 1024 * 1024;
constexpr int32_t MaxFormDataDepth = 64;
constexpr int32_t MaxFormDataNodes = 100000;

[[noreturn]] void Fail(qint64 line, qint64 column, const QString& reason) {
  throw EPDFException(
      QStringLiteral("The form data cannot be read (line %1, column %2): %3").arg(line).arg(column).arg(reason));
}

[[noreturn]] void Fail(const QXmlStreamReader& reader, const QString& reason) {
  Fail(reader.lineNumber(), reader.columnNumber(), reason);
}

// The line and column (from 1) of a byte offset.
[[noreturn]] void FailAt(const QByteArray& bytes, qsizetype offset, const QString& reason) {
  qint64 line = 1, column = 1;
  for (qsizetype i = 0; i < std::min(offset, bytes.size()); ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
      ++line;
      column = 1;
    } else if (bytes[i] != '\r') {
      ++column;
    }
  }
  Fail(line, column, reason);
}

// Counts one more node at `depth` (0 for a top-level field) and raises
// beyond the bounds: 64 levels, 100,000 fields.
void CountNode(int32_t depth, int32_t& nodes, const std::function<void(const QString&)>& fail) {
  if (depth >= MaxFormDataDepth) fail(QStringLiteral("the fields are nested too deeply"));
  if (++nodes > MaxFormDataNodes) fail(QStringLiteral("too many fields"));
}

// The value a field exports: the selected export values of a choice field,
// the state of a button ("Off" for none), the text of any other field.
QStringList FieldValues(TPDFInteractiveFormField& field) {
  if (dynamic_cast<TPDFInteractiveFormChoiceField*>(&field)) return field.ExportValueList();
  if (dynamic_cast<TPDFInteractiveFormButtonField*>(&field)) {
    const QString state = field.Text();
    return {state.isEmpty() ? TPDFInteractiveFormButtonField::OffStateName() : state};
  }
  return {field.Text()};
}

bool HoldsValue(const TPDFInteractiveFormField& field) {
  return field.GetFieldType() != TPDFInteractiveFormFieldType::ftNode &&
         field.GetFieldType() != TPDFInteractiveFormFieldType::ftUnknown &&
         field.GetFieldType() != TPDFInteractiveFormFieldType::ftSignature;
}

void WriteNode(QXmlStreamWriter& writer, const TPDFFormData& node) {
  writer.writeStartElement(QStringLiteral("field"));
  writer.writeAttribute(QStringLiteral("name"), node.Name());
  if (TPDFInteractiveFormField* field = node.Field(); field && HoldsValue(*field))
    for (const QString& value : FieldValues(*field)) writer.writeTextElement(QStringLiteral("value"), value);
  for (const auto& child : node.Children()) WriteNode(writer, *child);
  writer.writeEndElement();
}

// Reads the <field> element the reader stands on (with its sub-fields).
void ReadField(QXmlStreamReader& reader, TPDFFormData& parent, int32_t depth, int32_t& nodes) {
  CountNode(depth, nodes, [&](const QString& reason) { Fail(reader, reason); });
  const QString name = reader.attributes().value(QStringLiteral("name")).toString();
  if (name.isEmpty()) Fail(reader, QStringLiteral("a field without a name"));
  TPDFFormData& node = parent.AddChild(name);
  QStringList values;
  bool hasValue = false;
  while (reader.readNextStartElement()) {
    if (reader.name() == QLatin1String("field")) {
      ReadField(reader, node, depth + 1, nodes);
    } else if (reader.name() == QLatin1String("value")) {
      values.append(reader.readElementText(QXmlStreamReader::IncludeChildElements));
      hasValue = true;
    } else {
      reader.skipCurrentElement();
    }
  }
  if (hasValue) node.SetValues(values);
}

// --- XML: one element per field, named by the field ---------------------------------------------

// A field name written as the element's own name: an XML name that is
// neither of the two element names with a meaning here.
bool IsPlainElementName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String("field") || name == QLatin1String("value") ||
      name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
    return false;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name.at(i);
    const bool start = c.isLetter() || c == QLatin1Char('_');
    if (i == 0 ? !start : !(start || c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char('.'))) return false;
  }
  return true;
}

void WriteXmlNode(QXmlStreamWriter& writer, const TPDFFormData& node) {
  if (IsPlainElementName(node.Name())) {
    writer.writeStartElement(node.Name());
  } else {
    writer.writeStartElement(QStringLiteral("field"));
    writer.writeAttribute(TransitionNamespace, QStringLiteral("original"), node.Name());
  }
  if (TPDFInteractiveFormField* field = node.Field(); field && HoldsValue(*field)) {
    const QStringList values = FieldValues(*field);
    if (values.size() == 1 && node.Children().empty())
      writer.writeCharacters(values.front());
    else
      for (const QString& value : values) writer.writeTextElement(QStringLiteral("value"), value);
  }
  for (const auto& child : node.Children()) WriteXmlNode(writer, *child);
  writer.writeEndElement();
}

void ReadXmlField(QXmlStreamReader& reader, TPDFFormData& parent, int32_t depth, int32_t& nodes) {
  CountNode(depth, nodes, [&](const QString& reason) { Fail(reader, reason); });
  const QXmlStreamAttributes attributes = reader.attributes();
  const QString name = attributes.hasAttribute(TransitionNamespace, QStringLiteral("original"))
                           ? attributes.value(TransitionNamespace, QStringLiteral("original")).toString()
                           : reader.name().toString();
  if (name.isEmpty()) Fail(reader, QStringLiteral("a field without a name"));
  TPDFFormData& node = parent.AddChild(name);
  QStringList values;
  QString text;
  bool elements = false, listed = false;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isEndElement()) break;
    if (reader.isCharacters()) {
      text += reader.text();
    } else if (reader.isStartElement()) {
      elements = true;
      if (reader.name() == QLatin1String("value") &&
          !reader.attributes().hasAttribute(TransitionNamespace, QStringLiteral("original"))) {
        values.append(reader.readElementText(QXmlStreamReader::IncludeChildElements));
        listed = true;
      } else {
        ReadXmlField(reader, node, depth + 1, nodes);
      }
    } else if (reader.tokenType() == QXmlStreamReader::DTD) {
      Fail(reader, QStringLiteral("a document type declaration"));
    }
  }
  if (reader.hasError()) Fail(reader, reader.errorString());
  // Without sub-elements the text is the value; a parent holds none.
  if (listed)
    node.SetValues(values);
  else if (!elements)
    node.SetValues({text});
}

// --- FDF: a PDF object file whose catalog holds /FDF << /Fields [...] >> ----------------------

// A PDF string of a text: hexadecimal, UTF-16BE after FE FF where
// PDFDocEncoding cannot hold it.
std::string PdfTextString(const QString& text) {
  static const char* const digits = "0123456789ABCDEF";
  const std::string bytes = TPDFString::TextToBytes(text);
  std::string out = "<";
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out + ">";
}

// A PDF name of a text (its UTF-8 bytes, anything but regular characters as #xx).
std::string PdfName(const QString& text) {
  static const char* const digits = "0123456789ABCDEF";
  std::string out = "/";
  for (unsigned char b : text.toUtf8()) {
    if (b > 0x20 && b < 0x7F && b != '#' && PDFIsRegularCharacter(b)) {
      out += char(b);
    } else {
      out += '#';
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out;
}

void WriteFdfNode(std::string& out, const TPDFFormData& node) {
  out += "<< /T " + PdfTextString(node.Name());
  if (TPDFInteractiveFormField* field = node.Field(); field && HoldsValue(*field)) {
    const QStringList values = FieldValues(*field);
    if (dynamic_cast<TPDFInteractiveFormButtonField*>(field)) {
      out += " /V " + PdfName(values.value(0));
    } else if (dynamic_cast<TPDFInteractiveFormChoiceField*>(field) && values.isEmpty()) {
      // Nothing selected: no value, as in XFDF.
    } else if (dynamic_cast<TPDFInteractiveFormChoiceField*>(field) && values.size() != 1) {
      out += " /V [";
      for (const QString& value : values) out += " " + PdfTextString(value);
      out += " ]";
    } else {
      out += " /V " + PdfTextString(values.value(0));
    }
  }
  if (!node.Children().empty()) {
    out += " /Kids [\n";
    for (const auto& child : node.Children()) {
      WriteFdfNode(out, *child);
      out += "\n";
    }
    out += "]";
  }
  out += " >>";
}

QByteArray WriteFdf(const TPDFFormData& root) {
  std::string out = "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n";
  const size_t offset = out.size();
  out += "1 0 obj\n<< /FDF << /Fields [\n";
  for (const auto& child : root.Children()) {
    WriteFdfNode(out, *child);
    out += "\n";
  }
  out += "] >> >>\nendobj\n";
  // A cross-reference section, so that PDF tools read the file as it is.
  const size_t xref = out.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
  out += "xref\n0 2\n0000000000 65535 f \n" + std::string(entry) + "trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return QByteArray(out.data(), qsizetype(out.size()));
}

class TFdfReader {
 public:
  explicit TFdfReader(const QByteArray& bytes)
      : FBytes(bytes), FTable(PDFMakeSharedBytes({})) {
    FParser.SetRepository(&FTable);
    FParser.SetData(std::vector<uint8_t>(bytes.begin(), bytes.end()), 0);
    // Where each object starts: "n g obj" at the start of a line (the last
    // one of a number wins, as in an updated file).
    static const QRegularExpression object(
        QStringLiteral("(?:^|[\\r\\n])[ \\t]*(\\d{1,9})[ \\t\\r\\n]+\\d{1,5}[ \\t\\r\\n]+obj\\b"));
    const QString latin = QString::fromLatin1(bytes);
    for (auto it = object.globalMatch(latin); it.hasNext();) {
      const QRegularExpressionMatch m = it.next();
      FObjects[m.captured(1).toInt()] = m.capturedEnd(0);
    }
  }

  void Read(TPDFFormData& loaded) {
    const qsizetype trailer = FBytes.lastIndexOf("trailer");
    if (trailer < 0) FailAt(FBytes, FBytes.size(), QStringLiteral("not FDF (no trailer)"));
    auto* trailerDictionary = dynamic_cast<TPDFDictionary*>(ParseAt(trailer + 7).Get());
    if (!trailerDictionary) FailAt(FBytes, trailer, QStringLiteral("not FDF (the trailer is no dictionary)"));
    auto* catalog = dynamic_cast<TPDFDictionary*>(Resolve(trailerDictionary->GetObject("Root")));
    TPDFDictionary* fdf = catalog ? dynamic_cast<TPDFDictionary*>(Resolve(catalog->GetObject("FDF"))) : nullptr;
    if (!fdf) FailAt(FBytes, trailer, QStringLiteral("not FDF (the catalog has no /FDF dictionary)"));
    auto* fields = dynamic_cast<TPDFArray*>(Resolve(fdf->GetObject("Fields")));
    if (!fields) return;  // a file without fields: nothing to change
    int32_t nodes = 0;
    ReadFields(*fields, loaded, 0, nodes);
  }

 private:
  TPDFRef<TPDFBase> ParseAt(qsizetype offset) {
    FParser.SetPosition(offset);
    FOffset = offset;
    TPDFRef<TPDFBase> object;
    try {
      object = FParser.ParseObject(false);
    } catch (const EPDFException& e) {
      FailAt(FBytes, offset, e.Message().isEmpty() ? QStringLiteral("no PDF object can be read here") : e.Message());
    }
    FKeep.push_back(object);
    return object;
  }

  // A reference replaced by its object (a chain ends after a few steps).
  TPDFBase* Resolve(TPDFBase* value) {
    for (int32_t step = 0; value && value->ObjectType() == otIndirectReference && step < 8; ++step) {
      auto it = FObjects.find(value->Number());
      if (it == FObjects.end()) return nullptr;
      auto cached = FResolved.find(value->Number());
      if (cached != FResolved.end()) {
        value = cached->second;
      } else {
        TPDFBase* object = ParseAt(it->second).Get();
        FResolved[value->Number()] = object;
        value = object;
      }
    }
    return value && value->ObjectType() == otIndirectReference ? nullptr : value;
  }

  QStringList StringsOf(TPDFBase* value) {
    if (auto* name = dynamic_cast<TPDFName*>(value))
      return {QString::fromUtf8(name->Value().data(), qsizetype(name->Value().size()))};
    if (auto* text = dynamic_cast<TPDFString*>(value)) return {text->Text()};
    QStringList list;
    if (auto* array = dynamic_cast<TPDFArray*>(value))
      for (int32_t i = 0; i < array->Count(); ++i)
        if (auto* element = dynamic_cast<TPDFString*>(Resolve(array->GetElement(i)))) list << StringsOf(element);
    return list;
  }

  void ReadFields(TPDFArray& fields, TPDFFormData& parent, int32_t depth, int32_t& nodes) {
    for (int32_t i = 0; i < fields.Count(); ++i) {
      const qsizetype at = FOffset;
      CountNode(depth, nodes, [&](const QString& reason) { FailAt(FBytes, at, reason); });
      auto* dictionary = dynamic_cast<TPDFDictionary*>(Resolve(fields.GetElement(i)));
      if (!dictionary) FailAt(FBytes, at, QStringLiteral("a field that is no dictionary"));
      auto* name = dynamic_cast<TPDFString*>(Resolve(dictionary->GetObject("T")));
      if (!name || name->ObjectType() != otString || name->Text().isEmpty())
        FailAt(FBytes, at, QStringLiteral("a field without a name"));
      TPDFFormData& node = parent.AddChild(name->Text());
      if (TPDFBase* value = Resolve(dictionary->GetObject("V")))
        if (value->ObjectType() == otString || value->ObjectType() == otName || value->ObjectType() == otArray)
          node.SetValues(StringsOf(value));
      if (auto* kids = dynamic_cast<TPDFArray*>(Resolve(dictionary->GetObject("Kids"))))
        ReadFields(*kids, node, depth + 1, nodes);
    }
  }

  const QByteArray& FBytes;
  TPDFObjectTable FTable;
  TPDFStructureParser FParser;
  std::map<int32_t, qsizetype> FObjects;
  std::map<int32_t, TPDFBase*> FResolved;
  std::vector<TPDFRef<TPDFBase>> FKeep;
  qsizetype FOffset = 0;
};

// --- TXT: a row of full field names and a row of values, separated by tabs -------------------

QString TxtCell(const QString& text) {
  if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
      !text.contains(QLatin1Char('\r')))
    return text;
  QString quoted = text;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void CollectTxt(const TPDFFormData& node, const QString& prefix, QStringList& names, QStringList& values) {
  const QString full = prefix.isEmpty() ? node.Name() : prefix + QLatin1Char('.') + node.Name();
  if (TPDFInteractiveFormField* field = node.Field(); field && HoldsValue(*field)) {
    names << TxtCell(full);
    values << TxtCell(FieldValues(*field).join(QStringLiteral("\r\n")));
  }
  for (const auto& child : node.Children()) CollectTxt(*child, full, names, values);
}

QByteArray WriteTxt(const TPDFFormData& root) {
  QStringList names, values;
  for (const auto& child : root.Children()) CollectTxt(*child, QString(), names, values);
  return (names.join(QLatin1Char('\t')) + QStringLiteral("\r\n") + values.join(QLatin1Char('\t')) +
          QStringLiteral("\r\n"))
      .toUtf8();
}

void ReadTxt(const QByteArray& bytes, TPDFFormData& loaded) {
  QString text;
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
    text = decoder(bytes.mid(2));
    if (decoder.hasError()) FailAt(bytes, 0, QStringLiteral("not UTF-16 text"));
  } else {
    QStringDecoder decoder(QStringDecoder::Utf8);
    text = decoder(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    if (decoder.hasError()) FailAt(bytes, 0, QStringLiteral("not UTF-8 text"));
  }
  if (text.contains(QChar(0))) FailAt(bytes, bytes.indexOf('\0'), QStringLiteral("not text"));
  // Records of cells; a quoted cell holds tabs, quotes ("") and line breaks.
  std::vector<QStringList> rows(1);
  QString cell;
  qint64 line = 1;
  bool quoted = false, wasQuoted = false;
  auto endCell = [&] {
    rows.back() << cell;
    cell.clear();
    wasQuoted = false;
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (quoted) {
      if (c == QLatin1Char('"')) {
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
          cell += c;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == QLatin1Char('\n')) ++line;
        cell += c;
      }
    } else if (c == QLatin1Char('"') && cell.isEmpty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == QLatin1Char('\t')) {
      endCell();
    } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) ++i;
      endCell();
      rows.emplace_back();
      ++line;
    } else {
      if (wasQuoted) Fail(line, 1, QStringLiteral("text after a quoted value"));
      cell += c;
    }
  }
  if (quoted) Fail(line, 1, QStringLiteral("a quoted value without its end"));
  if (!cell.isEmpty() || wasQuoted || !rows.back().isEmpty()) endCell();
  // Empty lines (the one after the last line break among them) count for nothing.
  std::erase_if(rows,
                [](const QStringList& row) { return row.isEmpty() || (row.size() == 1 && row.front().isEmpty()); });
  // A form without fields writes nothing but its line breaks.
  if (rows.empty()) return;
  if (rows.size() != 2)
    Fail(1, 1, rows.size() < 2 ? QStringLiteral("not form data (a row of names and a row of values)")
                               : QStringLiteral("more than one row of values"));
  const QStringList& names = rows[0];
  const QStringList& values = rows[1];
  if (names.size() != values.size())
    Fail(2, 1, QStringLiteral("%1 names but %2 values").arg(names.size()).arg(values.size()));
  int32_t nodes = 0;
  // The node of each full name made so far (the names share their parents).
  QHash<QString, TPDFFormData*> made;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QStringList parts = names[i].split(QLatin1Char('.'));
    TPDFFormData* node = &loaded;
    QString path;
    for (qsizetype depth = 0; depth < parts.size(); ++depth) {
      if (parts[depth].isEmpty()) Fail(1, 1, QStringLiteral("a field without a name"));
      path += (depth ? QStringLiteral(".") : QString()) + parts[depth];
      TPDFFormData*& child = made[path];
      // A name given twice is a second field of that name.
      if (!child || (depth + 1 == parts.size() && child->HasValue())) {
        CountNode(int32_t(depth), nodes, [&](const QString& reason) { Fail(1, 1, reason); });
        child = &node->AddChild(parts[depth]);
      }
      node = child;
    }
    node->SetValues({values[i]});
  }
}

// --- XFDF and XML -------------------------------------------------------------------------

void ReadXml(const QByteArray& bytes, TPDFFormData& loaded) {
  QXmlStreamReader reader(bytes);
  int32_t nodes = 0;
  bool root = false;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.tokenType() == QXmlStreamReader::DTD) Fail(reader, QStringLiteral("a document type declaration"));
    if (reader.tokenType() != QXmlStreamReader::StartElement) continue;
    if (root) Fail(reader, QStringLiteral("a second root element"));
    root = true;
    if (reader.name() == QLatin1String("fields") && reader.namespaceUri().isEmpty()) {
      while (reader.readNextStartElement()) ReadXmlField(reader, loaded, 0, nodes);
      continue;
    }
    if (reader.name() != QLatin1String("xfdf") ||
        (!reader.namespaceUri().isEmpty() && reader.namespaceUri() != XfdfNamespace))
      Fail(reader, QStringLiteral("not form data (the root element is \"%1\")").arg(reader.qualifiedName().toString()));
    while (reader.readNextStartElement()) {
      if (reader.name() != QLatin1String("fields")) {
        reader.skipCurrentElement();
        continue;
      }
      while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("field"))
          ReadField(reader, loaded, 0, nodes);
        else
          reader.skipCurrentElement();
      }
    }
  }
  if (reader.hasError()) Fail(reader, reader.errorString());
  if (!root) Fail(reader, QStringLiteral("not form data (no root element)"));
}

}  // namespace

TPDFFormData& TPDFFormData::AddChild(const QString& name, TPDFInteractiveFormField* field) {
  FChildren.push_back(std::make_unique<TPDFFormData>(name, field));
  return *FChildren.back();
}

TPDFFormData* TPDFFormData::FindChild(const QString& name) const {
  for (const auto& child : FChildren)
    if (child->FName == name) return child.get();
  return nullptr;
}

void TPDFFormData::LoadFromStream(QIODevice* stream) {
  if (!stream) throw EPDFException(QStringLiteral("The form data cannot be read: no stream"));
  const QByteArray bytes = stream->read(MaxFormDataBytes + 1);
  if (bytes.size() > MaxFormDataBytes) Fail(1, 1, QStringLiteral("the file is larger than 16 MiB"));
  TPDFFormData loaded;
  // What the file is, by its first bytes: FDF (a PDF object file), XML
  // (XFDF or the field elements), else tab-separated text.
  qsizetype start = 0;
  while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\r' ||
                                  bytes[start] == '\n'))
    ++start;
  const QByteArray head = bytes.mid(start, 5);
  if (head == "%FDF-" || head == "%PDF-")
    TFdfReader(bytes).Read(loaded);
  else if (head.startsWith('<') || bytes.startsWith("\xEF\xBB\xBF<"))
    ReadXml(bytes, loaded);
  else
    ReadTxt(bytes, loaded);
  FChildren = std::move(loaded.FChildren);
}

void TPDFFormData::SaveToStream(QIODevice* stream, TPDFFormDataFormat format) const {
  if (!stream) throw EPDFException(QStringLiteral("The form data cannot be written: no stream"));
  if (format == TPDFFormDataFormat::dfFDF || format == TPDFFormDataFormat::dfTXT) {
    const QByteArray bytes = format == TPDFFormDataFormat::dfFDF ? WriteFdf(*this) : WriteTxt(*this);
    if (stream->write(bytes) != bytes.size()) throw EPDFException(QStringLiteral("The form data cannot be written."));
    return;
  }
  QXmlStreamWriter writer(stream);
  writer.setAutoFormatting(true);
  writer.writeStartDocument();
  if (format == TPDFFormDataFormat::dfXML) {
    writer.writeNamespace(TransitionNamespace, QStringLiteral("xfdf"));
    writer.writeStartElement(QStringLiteral("fields"));
    for (const auto& child : FChildren) WriteXmlNode(writer, *child);
    writer.writeEndElement();
  } else {
    writer.writeStartElement(QStringLiteral("xfdf"));
    writer.writeDefaultNamespace(XfdfNamespace);
    writer.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    writer.writeStartElement(QStringLiteral("fields"));
    for (const auto& child : FChildren) WriteNode(writer, *child);
    writer.writeEndElement();
    writer.writeEndElement();
  }
  writer.writeEndDocument();
  if (writer.hasError()) throw EPDFException(QStringLiteral("The form data cannot be written."));
}

TPDFFormDataFormat TPDFFormData::FormatOfFile(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("fdf")) return TPDFFormDataFormat::dfFDF;
  if (suffix == QLatin1String("xml")) return TPDFFormDataFormat::dfXML;
  if (suffix == QLatin1String("txt")) return TPDFFormDataFormat::dfTXT;
  return TPDFFormDataFormat::dfXFDF;
}

void TPDFFormData::SaveToFile(const QString& fileName) const {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EPDFException(QStringLiteral("The file \"%1\" cannot be written: %2").arg(fileName, file.errorString()));
  SaveToStream(&file, FormatOfFile(fileName));
  if (!file.commit())
    throw EPDFException(QStringLiteral("The file \"%1\" cannot be written: %2").arg(fileName, file.errorString()));
}

void TPDFFormData::Assign(const TPDFFormData& source) {
  if (FField && source.FHasValue && HoldsValue(*FField) && !FField->ReadOnly())
    FField->SetEditValue(source.FValues.join(QStringLiteral("\r\n")));
  // The n-th node of a name goes to the n-th field of that name (fields of
  // equal names keep their own values).
  QHash<QString, std::vector<TPDFFormData*>> targets;
  for (const auto& target : FChildren) targets[target->FName].push_back(target.get());
  QHash<QString, size_t> seen;
  for (const auto& child : source.FChildren) {
    const size_t index = seen[child->FName]++;
    auto it = targets.constFind(child->FName);
    if (it != targets.constEnd() && index < it->size()) (*it)[index]->Assign(*child);
  }
}

}  // namespace pdf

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

// The same for a position in a decoded text.
[[noreturn]] void FailAtText(QStringView text, qsizetype index, const QString& reason) {
  qint64 line = 1, column = 1;
  for (qsizetype i = 0; i < std::min(index, text.size()); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && (i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('\n')))) {
      ++line;
      column = 1;
    } else if (c != QLatin1Char('\r')) {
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

// --- Text ------------------------------------------------------------------------------------

// Why a text is no text for form data ("" when it is one), and where: a NUL
// or a surrogate without its partner.
QString TextFault(QStringView text, qsizetype* at = nullptr) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    QString fault;
    if (c.unicode() == 0) {
      fault = QStringLiteral("a NUL character");
    } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      ++i;
      continue;
    } else if (c.isSurrogate()) {
      fault = QStringLiteral("a surrogate without its partner");
    } else {
      continue;
    }
    if (at) *at = i;
    return fault;
  }
  return {};
}

// Why a text cannot stand in XML 1.0 ("" when it can): besides NUL and
// lone surrogates the control characters other than tab, line feed and
// carriage return, and U+FFFE and U+FFFF, none of which XML can escape.
QString XmlFault(QStringView text) {
  if (QString fault = TextFault(text); !fault.isEmpty()) return fault;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF)
      return QStringLiteral("the control character U+%1").arg(QString::number(u, 16).toUpper().rightJustified(4, QLatin1Char('0')));
  }
  return {};
}

// UTF-16 code units (big- or little-endian, after the byte-order mark) as
// a text; an odd number of bytes, a NUL or a surrogate without its partner
// is refused with the line and column where it stands.
QString DecodeUtf16(const QByteArray& bytes, qsizetype start, bool bigEndian) {
  const qsizetype units = (bytes.size() - start) / 2;
  QString text(units, Qt::Uninitialized);
  QChar* out = text.data();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData()) + start;
  for (qsizetype i = 0; i < units; ++i)
    out[i] = QChar(char16_t(bigEndian ? (data[2 * i] << 8) | data[2 * i + 1] : (data[2 * i + 1] << 8) | data[2 * i]));
  if ((bytes.size() - start) % 2 != 0) FailAtText(text, text.size(), QStringLiteral("not text (an odd number of bytes)"));
  qsizetype at = 0;
  if (const QString fault = TextFault(text, &at); !fault.isEmpty())
    FailAtText(text, at, QStringLiteral("not text (%1)").arg(fault));
  return text;
}

bool StartsWithUtf16Mark(const QByteArray& bytes) { return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"); }

// The value a field exports: the selected export values of a choice field,
// the state of a button ("Off" for none, and for a state none of its
// widgets shows, which no load would take), the text of any other field.
QStringList FieldValues(TPDFInteractiveFormField& field) {
  if (dynamic_cast<TPDFInteractiveFormChoiceField*>(&field)) return field.ExportValueList();
  if (auto* button = dynamic_cast<TPDFInteractiveFormButtonField*>(&field)) {
    const QString state = field.Text();
    return {state.isEmpty() || !button->CanShowState(state) ? TPDFInteractiveFormButtonField::OffStateName() : state};
  }
  return {field.Text()};
}

bool HoldsValue(const TPDFInteractiveFormField& field) {
  return field.GetFieldType() != TPDFInteractiveFormFieldType::ftNode &&
         field.GetFieldType() != TPDFInteractiveFormFieldType::ftUnknown &&
         field.GetFieldType() != TPDFInteractiveFormFieldType::ftSignature;
}

// --- Writing: what a format cannot carry is left out, with a note ---------------------------

const char* FormatName(TPDFFormDataFormat format) {
  switch (format) {
    case TPDFFormDataFormat::dfFDF: return "FDF";
    case TPDFFormDataFormat::dfXFDF: return "XFDF";
    case TPDFFormDataFormat::dfXML: return "XML";
    case TPDFFormDataFormat::dfTXT: return "text";
  }
  return "";
}

// Writes a tree in one format and notes each field whose name or value
// that format cannot carry (NUL and lone surrogates nowhere, which every
// reader refuses; XML's forbidden characters in XFDF and XML).
class TFormDataWriter {
 public:
  explicit TFormDataWriter(TPDFFormDataFormat format) : FFormat(format) {}
  QStringList Notes;

  QString Fault(const QString& text) const {
    return FFormat == TPDFFormDataFormat::dfXFDF || FFormat == TPDFFormDataFormat::dfXML ? XmlFault(text)
                                                                                           : TextFault(text);
  }
  // False (and a note) when the node's name cannot be written: the node
  // and its sub-fields are left out.
  bool NameFits(const TPDFFormData& node) {
    const QString fault = Fault(node.Name());
    if (fault.isEmpty()) return true;
    Notes << QStringLiteral("The field \"%1\" is left out of the %2 form data: its name holds %3.")
                 .arg(FullName(node), QLatin1String(FormatName(FFormat)), fault);
    return false;
  }
  // The values of the node's field to write; false for none (no field, no
  // value, or a value the format cannot carry, with a note).
  bool Values(const TPDFFormData& node, QStringList& values) {
    TPDFInteractiveFormField* field = node.Field();
    if (!field || !HoldsValue(*field)) return false;
    values = FieldValues(*field);
    for (const QString& value : values)
      if (const QString fault = Fault(value); !fault.isEmpty()) {
        Notes << QStringLiteral("The value of the field \"%1\" is left out of the %2 form data: it holds %3.")
                     .arg(FullName(node), QLatin1String(FormatName(FFormat)), fault);
        return false;
      }
    return true;
  }

 private:
  static QString FullName(const TPDFFormData& node) { return node.Field() ? node.Field()->FullName() : node.Name(); }
  TPDFFormDataFormat FFormat;
};

// --- XFDF: <field name="..."> with <value> elements and sub-fields -------------------------

// Characters, a carriage return as a reference (a parser reads a bare one
// as a line feed).
void WriteXmlText(QXmlStreamWriter& writer, const QString& text) {
  qsizetype from = 0;
  for (qsizetype cr = text.indexOf(QLatin1Char('\r')); cr >= 0; cr = text.indexOf(QLatin1Char('\r'), from)) {
    writer.writeCharacters(text.mid(from, cr - from));
    writer.writeEntityReference(QStringLiteral("#13"));
    from = cr + 1;
  }
  writer.writeCharacters(text.mid(from));
}

void WriteXmlTextElement(QXmlStreamWriter& writer, const QString& name, const QString& text) {
  writer.writeStartElement(name);
  WriteXmlText(writer, text);
  writer.writeEndElement();
}

void WriteNode(QXmlStreamWriter& writer, const TPDFFormData& node, TFormDataWriter& data) {
  if (!data.NameFits(node)) return;
  writer.writeStartElement(QStringLiteral("field"));
  writer.writeAttribute(QStringLiteral("name"), node.Name());
  if (QStringList values; data.Values(node, values))
    for (const QString& value : values) WriteXmlTextElement(writer, QStringLiteral("value"), value);
  for (const auto& child : node.Children()) WriteNode(writer, *child, data);
  writer.writeEndElement();
}

// The text of the <value> element the reader stands on, the text of any
// elements inside it included, read without recursion: elements nested
// deeper than the bound of fields (counted from the value's field) are
// refused.
QString ReadValueText(QXmlStreamReader& reader, int32_t fieldDepth) {
  QString text;
  int32_t level = 0;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isCharacters()) {
      text += reader.text();
    } else if (reader.isStartElement()) {
      if (fieldDepth + ++level >= MaxFormDataDepth) Fail(reader, QStringLiteral("a value nested too deeply"));
    } else if (reader.isEndElement()) {
      if (level-- == 0) return text;
    } else if (reader.tokenType() == QXmlStreamReader::DTD) {
      Fail(reader, QStringLiteral("a document type declaration"));
    }
  }
  if (reader.hasError()) Fail(reader, reader.errorString());
  return text;
}

// Reads the <field> elements inside the <fields> element the reader stands
// on, with their sub-fields and values, to the end of <fields>.
void ReadXfdfFields(QXmlStreamReader& reader, TPDFFormData& loaded, int32_t& nodes) {
  struct TFrame {
    TPDFFormData* Node;
    QStringList Values;
    bool HasValue = false;
  };
  std::vector<TFrame> open;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.tokenType() == QXmlStreamReader::DTD) Fail(reader, QStringLiteral("a document type declaration"));
    if (reader.isStartElement()) {
      const int32_t depth = int32_t(open.size());
      if (reader.name() == QLatin1String("field")) {
        CountNode(depth, nodes, [&](const QString& reason) { Fail(reader, reason); });
        const QString name = reader.attributes().value(QStringLiteral("name")).toString();
        if (name.isEmpty()) Fail(reader, QStringLiteral("a field without a name"));
        TPDFFormData* parent = open.empty() ? &loaded : open.back().Node;
        open.push_back({&parent->AddChild(name), {}, false});
      } else if (reader.name() == QLatin1String("value") && !open.empty()) {
        open.back().Values.append(ReadValueText(reader, depth));
        open.back().HasValue = true;
      } else {
        reader.skipCurrentElement();
      }
    } else if (reader.isEndElement()) {
      if (open.empty()) return;  // </fields>
      if (open.back().HasValue) open.back().Node->SetValues(open.back().Values);
      open.pop_back();
    }
  }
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

void WriteXmlNode(QXmlStreamWriter& writer, const TPDFFormData& node, TFormDataWriter& data) {
  if (!data.NameFits(node)) return;
  QStringList values;
  const bool hasValues = data.Values(node, values);
  // An element without sub-elements holds its text as the value: a field
  // whose value is left out is left out with it.
  if (!hasValues && node.Children().empty() && node.Field() && HoldsValue(*node.Field())) return;
  if (IsPlainElementName(node.Name())) {
    writer.writeStartElement(node.Name());
  } else {
    writer.writeStartElement(QStringLiteral("field"));
    writer.writeAttribute(TransitionNamespace, QStringLiteral("original"), node.Name());
  }
  if (hasValues) {
    if (values.size() == 1 && node.Children().empty())
      WriteXmlText(writer, values.front());
    else
      for (const QString& value : values) WriteXmlTextElement(writer, QStringLiteral("value"), value);
  }
  for (const auto& child : node.Children()) WriteXmlNode(writer, *child, data);
  writer.writeEndElement();
}

// Reads the field elements inside the root <fields> element the reader
// stands on, without recursion.
void ReadXmlFields(QXmlStreamReader& reader, TPDFFormData& loaded, int32_t& nodes) {
  struct TFrame {
    TPDFFormData* Node;
    QStringList Values;
    QString Text;
    bool Elements = false, Listed = false;
  };
  std::vector<TFrame> open;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.tokenType() == QXmlStreamReader::DTD) Fail(reader, QStringLiteral("a document type declaration"));
    if (reader.isCharacters()) {
      if (!open.empty()) open.back().Text += reader.text();
    } else if (reader.isStartElement()) {
      const int32_t depth = int32_t(open.size());
      const QXmlStreamAttributes attributes = reader.attributes();
      const bool original = attributes.hasAttribute(TransitionNamespace, QStringLiteral("original"));
      if (!open.empty() && reader.name() == QLatin1String("value") && !original) {
        open.back().Elements = open.back().Listed = true;
        open.back().Values.append(ReadValueText(reader, depth));
        continue;
      }
      CountNode(depth, nodes, [&](const QString& reason) { Fail(reader, reason); });
      const QString name = original ? attributes.value(TransitionNamespace, QStringLiteral("original")).toString()
                                    : reader.name().toString();
      if (name.isEmpty()) Fail(reader, QStringLiteral("a field without a name"));
      if (!open.empty()) open.back().Elements = true;
      TPDFFormData* parent = open.empty() ? &loaded : open.back().Node;
      open.push_back({&parent->AddChild(name), {}, {}, false, false});
    } else if (reader.isEndElement()) {
      if (open.empty()) return;  // </fields>
      // Without sub-elements the text is the value; a parent holds none.
      TFrame& frame = open.back();
      if (frame.Listed)
        frame.Node->SetValues(frame.Values);
      else if (!frame.Elements)
        frame.Node->SetValues({frame.Text});
      open.pop_back();
    }
  }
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

void WriteFdfNode(std::string& out, const TPDFFormData& node, TFormDataWriter& data) {
  if (!data.NameFits(node)) return;
  out += "<< /T " + PdfTextString(node.Name());
  if (QStringList values; data.Values(node, values)) {
    TPDFInteractiveFormField* field = node.Field();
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
      WriteFdfNode(out, *child, data);
      out += "\n";
    }
    out += "]";
  }
  out += " >>";
}

QByteArray WriteFdf(const TPDFFormData& root, TFormDataWriter& data) {
  std::string out = "%FDF-1.2\n%\xE2\xE3\xCF\xD3\n";
  const size_t offset = out.size();
  out += "1 0 obj\n<< /FDF << /Fields [\n";
  for (const auto& child : root.Children()) {
    WriteFdfNode(out, *child, data);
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
    // Its strings are encrypted: read as they stand they would be noise.
    if (trailerDictionary->GetValue("Encrypt"))
      FailAt(FBytes, trailer, QStringLiteral("encrypted FDF (its strings cannot be read)"));
    auto* catalog = dynamic_cast<TPDFDictionary*>(Resolve(trailerDictionary->GetObject("Root")));
    TPDFDictionary* fdf = catalog ? dynamic_cast<TPDFDictionary*>(Resolve(catalog->GetObject("FDF"))) : nullptr;
    if (!fdf) FailAt(FBytes, trailer, QStringLiteral("not FDF (the catalog has no /FDF dictionary)"));
    if (fdf->GetValue("Encrypt")) FailAt(FBytes, trailer, QStringLiteral("encrypted FDF (its strings cannot be read)"));
    auto* fields = dynamic_cast<TPDFArray*>(Resolve(fdf->GetObject("Fields")));
    if (!fields) return;  // a file without fields: nothing to change
    ReadFields(*fields, loaded);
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

  // The text of a string or name, strictly: UTF-16BE after FE FF, UTF-8
  // after EF BB BF, PDFDocEncoding else; a NUL, a surrogate without its
  // partner, an odd number of UTF-16 bytes or broken UTF-8 is refused.
  QString Text(TPDFString& value, qsizetype at) {
    const std::string& bytes = value.Value();
    auto refuse = [&](const QString& fault) { FailAt(FBytes, at, QStringLiteral("not text (%1)").arg(fault)); };
    if (value.ObjectType() == otName) {
      if (bytes.find('\0') != std::string::npos) refuse(QStringLiteral("a NUL character"));
      return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    }
    QString text;
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
      if (bytes.size() % 2 != 0) refuse(QStringLiteral("an odd number of bytes"));
      text.resize(qsizetype(bytes.size() / 2 - 1));
      for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(char16_t((uint8_t(bytes[size_t(2 * i + 2)]) << 8) | uint8_t(bytes[size_t(2 * i + 3)])));
    } else if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB &&
               uint8_t(bytes[2]) == 0xBF) {
      QStringDecoder decoder(QStringDecoder::Utf8);
      text = decoder(QByteArrayView(bytes.data() + 3, qsizetype(bytes.size() - 3)));
      if (decoder.hasError()) refuse(QStringLiteral("broken UTF-8"));
    } else {
      if (bytes.find('\0') != std::string::npos) refuse(QStringLiteral("a NUL character"));
      text = value.Text();
    }
    if (const QString fault = TextFault(text); !fault.isEmpty()) refuse(fault);
    return text;
  }

  QStringList StringsOf(TPDFBase* value, qsizetype at) {
    if (auto* text = dynamic_cast<TPDFString*>(value)) return {Text(*text, at)};
    QStringList list;
    if (auto* array = dynamic_cast<TPDFArray*>(value))
      for (int32_t i = 0; i < array->Count(); ++i)
        if (auto* element = dynamic_cast<TPDFString*>(Resolve(array->GetElement(i)));
            element && element->ObjectType() == otString)
          list << Text(*element, at);
    return list;
  }

  // The fields and their kids, without recursion (a stack of the arrays
  // being read).
  void ReadFields(TPDFArray& fields, TPDFFormData& loaded) {
    struct TFrame {
      TPDFArray* Fields;
      int32_t Index;
      TPDFFormData* Parent;
    };
    std::vector<TFrame> open{{&fields, 0, &loaded}};
    int32_t nodes = 0;
    while (!open.empty()) {
      if (open.back().Index >= open.back().Fields->Count()) {
        open.pop_back();
        continue;
      }
      const TFrame frame = open.back();
      ++open.back().Index;
      const int32_t depth = int32_t(open.size()) - 1;
      const qsizetype at = FOffset;
      CountNode(depth, nodes, [&](const QString& reason) { FailAt(FBytes, at, reason); });
      auto* dictionary = dynamic_cast<TPDFDictionary*>(Resolve(frame.Fields->GetElement(frame.Index)));
      if (!dictionary) FailAt(FBytes, at, QStringLiteral("a field that is no dictionary"));
      auto* name = dynamic_cast<TPDFString*>(Resolve(dictionary->GetObject("T")));
      const qsizetype field = FOffset;
      const QString partial = name && name->ObjectType() == otString ? Text(*name, field) : QString();
      if (partial.isEmpty()) FailAt(FBytes, at, QStringLiteral("a field without a name"));
      TPDFFormData& node = frame.Parent->AddChild(partial);
      if (TPDFBase* value = Resolve(dictionary->GetObject("V")))
        if (value->ObjectType() == otString || value->ObjectType() == otName || value->ObjectType() == otArray)
          node.SetValues(StringsOf(value, field));
      if (auto* kids = dynamic_cast<TPDFArray*>(Resolve(dictionary->GetObject("Kids"))))
        open.push_back({kids, 0, &node});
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

// A partial name in a full name of the row of names: "." and "\" within it
// are written "\." and "\\", so that a name holding a dot reads back as
// one field.
QString TxtName(const QString& partial) {
  QString escaped;
  escaped.reserve(partial.size());
  for (QChar c : partial) {
    if (c == QLatin1Char('.') || c == QLatin1Char('\\')) escaped += QLatin1Char('\\');
    escaped += c;
  }
  return escaped;
}

// The partial names of a full name of the row: split at the dots that are
// not written "\."; "\\" stands for "\", a "\" before anything else for
// itself (names other programs wrote keep their backslashes).
QStringList TxtNameParts(const QString& full) {
  QStringList parts(1);
  for (qsizetype i = 0; i < full.size(); ++i) {
    const QChar c = full.at(i);
    if (c == QLatin1Char('\\') && i + 1 < full.size() &&
        (full.at(i + 1) == QLatin1Char('.') || full.at(i + 1) == QLatin1Char('\\'))) {
      parts.back() += full.at(++i);
    } else if (c == QLatin1Char('.')) {
      parts.append(QString());
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

QString TxtCell(const QString& text) {
  if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
      !text.contains(QLatin1Char('\r')))
    return text;
  QString quoted = text;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void CollectTxt(const TPDFFormData& node, const QString& prefix, QStringList& names, QStringList& values,
                TFormDataWriter& data) {
  if (!data.NameFits(node)) return;
  const QString full = prefix.isEmpty() ? TxtName(node.Name()) : prefix + QLatin1Char('.') + TxtName(node.Name());
  if (QStringList fieldValues; data.Values(node, fieldValues)) {
    names << TxtCell(full);
    values << TxtCell(fieldValues.join(QStringLiteral("\r\n")));
  }
  for (const auto& child : node.Children()) CollectTxt(*child, full, names, values, data);
}

QByteArray WriteTxt(const TPDFFormData& root, TFormDataWriter& data) {
  QStringList names, values;
  for (const auto& child : root.Children()) CollectTxt(*child, QString(), names, values, data);
  return (names.join(QLatin1Char('\t')) + QStringLiteral("\r\n") + values.join(QLatin1Char('\t')) +
          QStringLiteral("\r\n"))
      .toUtf8();
}

char16_t Unit(const QByteArray& text, qsizetype i) { return uint8_t(text.at(i)); }
char16_t Unit(const QString& text, qsizetype i) { return text.at(i).unicode(); }

// Splits the text (UTF-8 bytes or UTF-16 text) into its row of names and
// its row of values: records of tab-separated cells, a quoted cell holding
// tabs, quotes ("") and line breaks; empty lines count for nothing. The
// bounds are kept while the text is read, so a hostile file is refused
// before it is split: at most 100,000 names, no more values than names,
// no third row. `decode` makes a cell's text (`line`: where it ends).
template <class TText>
void SplitTxt(const TText& text, const std::function<QString(const TText& cell, qint64 line)>& decode,
              QStringList& names, QStringList& values) {
  QStringList row;
  int32_t rows = 0;
  TText cell;
  qint64 line = 1, rowLine = 1;
  bool quoted = false, wasQuoted = false;
  auto endCell = [&] {
    row << decode(cell, line);
    cell.clear();
    wasQuoted = false;
    if (rows == 0 && row.size() > MaxFormDataNodes) Fail(rowLine, 1, QStringLiteral("too many fields"));
    if (rows == 1 && row.size() > names.size())
      Fail(rowLine, 1, QStringLiteral("%1 names but more values").arg(names.size()));
  };
  auto endRow = [&] {
    if (!(row.isEmpty() || (row.size() == 1 && row.front().isEmpty()))) {
      if (rows == 2) Fail(rowLine, 1, QStringLiteral("more than one row of values"));
      (rows++ == 0 ? names : values) = std::move(row);
    }
    row.clear();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = Unit(text, i);
    if (quoted) {
      if (c == u'"') {
        if (i + 1 < text.size() && Unit(text, i + 1) == u'"') {
          cell += text.at(i);
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == u'\n') ++line;
        cell += text.at(i);
      }
    } else if (c == u'"' && cell.isEmpty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == u'\t') {
      endCell();
    } else if (c == u'\r' || c == u'\n') {
      if (c == u'\r' && i + 1 < text.size() && Unit(text, i + 1) == u'\n') ++i;
      endCell();
      endRow();
      rowLine = ++line;
    } else {
      if (wasQuoted) Fail(line, 1, QStringLiteral("text after a quoted value"));
      cell += text.at(i);
    }
  }
  if (quoted) Fail(line, 1, QStringLiteral("a quoted value without its end"));
  if (!cell.isEmpty() || wasQuoted || !row.isEmpty()) endCell();
  endRow();
  // A form without fields writes nothing but its line breaks.
  if (rows == 1) Fail(1, 1, QStringLiteral("not form data (a row of names and a row of values)"));
}

void ReadTxt(const QByteArray& bytes, TPDFFormData& loaded) {
  QStringList names, values;
  if (StartsWithUtf16Mark(bytes)) {
    const QString text = DecodeUtf16(bytes, 2, bytes.startsWith("\xFE\xFF"));
    SplitTxt<QString>(text, [](const QString& cell, qint64) { return cell; }, names, values);
  } else {
    const qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (const qsizetype nul = bytes.indexOf('\0', start); nul >= 0)
      FailAt(bytes, nul, QStringLiteral("not text (a NUL character)"));
    const QByteArray text = QByteArray::fromRawData(bytes.constData() + start, bytes.size() - start);
    SplitTxt<QByteArray>(
        text,
        [](const QByteArray& cell, qint64 line) {
          QStringDecoder decoder(QStringDecoder::Utf8);
          QString decoded = decoder(cell);
          if (decoder.hasError()) Fail(line, 1, QStringLiteral("not UTF-8 text"));
          return decoded;
        },
        names, values);
  }
  if (names.isEmpty()) return;
  if (names.size() != values.size())
    Fail(2, 1, QStringLiteral("%1 names but %2 values").arg(names.size()).arg(values.size()));
  int32_t nodes = 0;
  // The node of each full name made so far (the names share their parents).
  QHash<QString, TPDFFormData*> made;
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QStringList parts = TxtNameParts(names[i]);
    TPDFFormData* node = &loaded;
    QString path;
    for (qsizetype depth = 0; depth < parts.size(); ++depth) {
      if (parts[depth].isEmpty()) Fail(1, 1, QStringLiteral("a field without a name"));
      path += (depth ? QStringLiteral(".") : QString()) + TxtName(parts[depth]);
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
  // A UTF-16 file is checked as text first: the XML reader passes over a
  // lone surrogate or an odd last byte without a word.
  if (StartsWithUtf16Mark(bytes)) DecodeUtf16(bytes, 2, bytes.startsWith("\xFE\xFF"));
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
      ReadXmlFields(reader, loaded, nodes);
      continue;
    }
    if (reader.name() != QLatin1String("xfdf") ||
        (!reader.namespaceUri().isEmpty() && reader.namespaceUri() != XfdfNamespace))
      Fail(reader, QStringLiteral("not form data (the root element is \"%1\")").arg(reader.qualifiedName().toString()));
    while (reader.readNextStartElement()) {
      if (reader.name() == QLatin1String("fields"))
        ReadXfdfFields(reader, loaded, nodes);
      else
        reader.skipCurrentElement();
    }
  }
  if (reader.hasError()) Fail(reader, reader.errorString());
  if (!root) Fail(reader, QStringLiteral("not form data (no root element)"));
}

// --- Assigning ---------------------------------------------------------------------------

// The lines a value is stored as (the edit value's own reading of a text).
QStringList StoredLines(const QString& text) {
  static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
  const QString prepared = TPDFInteractiveFormCustomFieldEditValue::PrepareValue(text);
  return prepared.isEmpty() ? QStringList() : prepared.split(breaks);
}

[[noreturn]] void Refuse(const QString& reason) {
  throw EPDFException(QStringLiteral("The form data cannot be loaded: %1.").arg(reason));
}

// Refuses a loaded value the field cannot hold: a choice that is none of
// its options (unless the combo box takes any text), several choices for a
// field that takes one, a button state no widget of the field shows.
void CheckValue(TPDFInteractiveFormField& field, const QString& text) {
  const QString name = field.FullName();
  if (auto* choice = dynamic_cast<TPDFInteractiveFormChoiceField*>(&field)) {
    const QStringList lines = StoredLines(text);
    if (!choice->MultiSelect() && lines.size() > 1)
      Refuse(QStringLiteral("the field \"%1\" takes one value, not %2").arg(name).arg(lines.size()));
    if (choice->IsComboBox() && choice->Editable()) return;
    for (const QString& line : lines)
      if (choice->IndexOfExportValue(line) < 0)
        Refuse(QStringLiteral("the field \"%1\" has no option \"%2\"").arg(name, line));
  } else if (auto* button = dynamic_cast<TPDFInteractiveFormButtonField*>(&field)) {
    const QString state = TPDFInteractiveFormCustomFieldEditValue::PrepareValue(text);
    if (!button->CanShowState(state))
      Refuse(QStringLiteral("no widget of the field \"%1\" has the state \"%2\"").arg(name, state));
  }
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
  // (XFDF or the field elements, also in UTF-16 after a byte-order mark),
  // else tab-separated text.
  qsizetype start = 0;
  while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\r' ||
                                  bytes[start] == '\n'))
    ++start;
  const QByteArray head = bytes.mid(start, 5);
  if (head == "%FDF-" || head == "%PDF-")
    TFdfReader(bytes).Read(loaded);
  else if (head.startsWith('<') || bytes.startsWith("\xEF\xBB\xBF<") || bytes.startsWith(QByteArray("\xFF\xFE<\0", 4)) ||
           bytes.startsWith(QByteArray("\xFE\xFF\0<", 4)))
    ReadXml(bytes, loaded);
  else
    ReadTxt(bytes, loaded);
  FChildren = std::move(loaded.FChildren);
}

QStringList TPDFFormData::SaveToStream(QIODevice* stream, TPDFFormDataFormat format) const {
  if (!stream) throw EPDFException(QStringLiteral("The form data cannot be written: no stream"));
  TFormDataWriter data(format);
  if (format == TPDFFormDataFormat::dfFDF || format == TPDFFormDataFormat::dfTXT) {
    const QByteArray bytes = format == TPDFFormDataFormat::dfFDF ? WriteFdf(*this, data) : WriteTxt(*this, data);
    if (stream->write(bytes) != bytes.size()) throw EPDFException(QStringLiteral("The form data cannot be written."));
    return data.Notes;
  }
  QXmlStreamWriter writer(stream);
  writer.setAutoFormatting(true);
  writer.writeStartDocument();
  if (format == TPDFFormDataFormat::dfXML) {
    writer.writeNamespace(TransitionNamespace, QStringLiteral("xfdf"));
    writer.writeStartElement(QStringLiteral("fields"));
    for (const auto& child : FChildren) WriteXmlNode(writer, *child, data);
    writer.writeEndElement();
  } else {
    writer.writeStartElement(QStringLiteral("xfdf"));
    writer.writeDefaultNamespace(XfdfNamespace);
    writer.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    writer.writeStartElement(QStringLiteral("fields"));
    for (const auto& child : FChildren) WriteNode(writer, *child, data);
    writer.writeEndElement();
    writer.writeEndElement();
  }
  writer.writeEndDocument();
  if (writer.hasError()) throw EPDFException(QStringLiteral("The form data cannot be written."));
  return data.Notes;
}

TPDFFormDataFormat TPDFFormData::FormatOfFile(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  if (suffix == QLatin1String("fdf")) return TPDFFormDataFormat::dfFDF;
  if (suffix == QLatin1String("xml")) return TPDFFormDataFormat::dfXML;
  if (suffix == QLatin1String("txt")) return TPDFFormDataFormat::dfTXT;
  return TPDFFormDataFormat::dfXFDF;
}

QStringList TPDFFormData::SaveToFile(const QString& fileName) const {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EPDFException(QStringLiteral("The file \"%1\" cannot be written: %2").arg(fileName, file.errorString()));
  QStringList notes = SaveToStream(&file, FormatOfFile(fileName));
  if (!file.commit())
    throw EPDFException(QStringLiteral("The file \"%1\" cannot be written: %2").arg(fileName, file.errorString()));
  return notes;
}

std::vector<std::pair<TPDFFormData*, const TPDFFormData*>> TPDFFormData::Match(const TPDFFormData& source) {
  std::vector<std::pair<TPDFFormData*, const TPDFFormData*>> pairs;
  std::vector<std::pair<TPDFFormData*, const TPDFFormData*>> pending{{this, &source}};
  while (!pending.empty()) {
    const auto [target, from] = pending.back();
    pending.pop_back();
    pairs.emplace_back(target, from);
    // The n-th node of a name goes to the n-th field of that name (fields of
    // equal names keep their own values).
    QHash<QString, std::vector<TPDFFormData*>> targets;
    for (const auto& node : target->FChildren) targets[node->FName].push_back(node.get());
    QHash<QString, size_t> seen;
    for (const auto& child : from->FChildren) {
      const size_t index = seen[child->FName]++;
      auto it = targets.constFind(child->FName);
      if (it != targets.constEnd() && index < it->size()) pending.emplace_back((*it)[index], child.get());
    }
  }
  return pairs;
}

void TPDFFormData::Check(const TPDFFormData& source) {
  for (const auto& [target, from] : Match(source)) {
    TPDFInteractiveFormField* field = target->FField;
    if (field && from->FHasValue && HoldsValue(*field) && !field->ReadOnly())
      CheckValue(*field, from->FValues.join(QStringLiteral("\r\n")));
  }
}

QStringList TPDFFormData::Assign(const TPDFFormData& source) {
  Check(source);
  QStringList notes;
  for (const auto& [target, from] : Match(source)) {
    TPDFInteractiveFormField* field = target->FField;
    if (!field || !from->FHasValue || !HoldsValue(*field) || field->ReadOnly()) continue;
    const QString text = from->FValues.join(QStringLiteral("\r\n"));
    if (auto* textField = dynamic_cast<TPDFInteractiveFormTextField*>(field))
      if (TPDFInteractiveFormTextFieldEditValue* value = textField->TextEditValue()) {
        const QString prepared = TPDFInteractiveFormCustomFieldEditValue::PrepareValue(text);
        if (value->LimitText(prepared) != prepared)
          notes << QStringLiteral("The value of the field \"%1\" is cut to its first %2 characters (MaxLen).")
                       .arg(field->FullName())
                       .arg(value->MaxLen());
      }
    field->SetEditValue(text);
  }
  return notes;
}

}  // namespace pdf

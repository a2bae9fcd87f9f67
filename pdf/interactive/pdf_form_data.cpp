#include "pdf/interactive/pdf_form_data.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/interactive/pdf_form.h"
#include "pdf/interactive/pdf_form_fields.h"

#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace pdf {

namespace {

const QString XfdfNamespace = QStringLiteral("http://ns.adobe.com/xfdf/");
constexpr qint64 MaxFormDataBytes = 16 * 1024 * 1024;
constexpr int32_t MaxFormDataDepth = 64;
constexpr int32_t MaxFormDataNodes = 100000;

[[noreturn]] void Fail(const QXmlStreamReader& reader, const QString& reason) {
  throw EPDFException(QStringLiteral("The form data cannot be read (line %1, column %2): %3")
                          .arg(reader.lineNumber())
                          .arg(reader.columnNumber())
                          .arg(reason));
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
  if (depth > MaxFormDataDepth) Fail(reader, QStringLiteral("the fields are nested too deeply"));
  if (++nodes > MaxFormDataNodes) Fail(reader, QStringLiteral("too many fields"));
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
  QXmlStreamReader reader(bytes);
  if (bytes.size() > MaxFormDataBytes) Fail(reader, QStringLiteral("the file is larger than 16 MiB"));
  TPDFFormData loaded;
  int32_t nodes = 0;
  bool root = false;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.tokenType() == QXmlStreamReader::DTD) Fail(reader, QStringLiteral("a document type declaration"));
    if (reader.tokenType() != QXmlStreamReader::StartElement) continue;
    if (root) Fail(reader, QStringLiteral("a second root element"));
    if (reader.name() != QLatin1String("xfdf") ||
        (!reader.namespaceUri().isEmpty() && reader.namespaceUri() != XfdfNamespace))
      Fail(reader, QStringLiteral("not XFDF (the root element is \"%1\")").arg(reader.qualifiedName().toString()));
    root = true;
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
  if (!root) Fail(reader, QStringLiteral("not XFDF (no root element)"));
  FChildren = std::move(loaded.FChildren);
}

void TPDFFormData::SaveToStream(QIODevice* stream, TPDFFormDataFormat format) const {
  if (format != TPDFFormDataFormat::dfXFDF)
    throw EPDFException(QStringLiteral("The form data can be written as XFDF only."));
  if (!stream) throw EPDFException(QStringLiteral("The form data cannot be written: no stream"));
  QXmlStreamWriter writer(stream);
  writer.setAutoFormatting(true);
  writer.writeStartDocument();
  writer.writeStartElement(QStringLiteral("xfdf"));
  writer.writeDefaultNamespace(XfdfNamespace);
  writer.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
  writer.writeStartElement(QStringLiteral("fields"));
  for (const auto& child : FChildren) WriteNode(writer, *child);
  writer.writeEndElement();
  writer.writeEndElement();
  writer.writeEndDocument();
  if (writer.hasError()) throw EPDFException(QStringLiteral("The form data cannot be written."));
}

void TPDFFormData::SaveToFile(const QString& fileName) const {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EPDFException(QStringLiteral("The file \"%1\" cannot be written: %2").arg(fileName, file.errorString()));
  SaveToStream(&file, TPDFFormDataFormat::dfXFDF);
  if (!file.commit())
    throw EPDFException(QStringLiteral("The file \"%1\" cannot be written: %2").arg(fileName, file.errorString()));
}

void TPDFFormData::Assign(const TPDFFormData& source) {
  if (FField && source.FHasValue && HoldsValue(*FField) && !FField->ReadOnly())
    FField->SetEditValue(source.FValues.join(QStringLiteral("\r\n")));
  for (const auto& child : source.FChildren)
    if (TPDFFormData* target = FindChild(child->FName)) target->Assign(*child);
}

}  // namespace pdf

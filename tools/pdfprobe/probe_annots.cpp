// Subcommands over annotations and the form: annots, fields.

#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_number_text.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_annotation_view.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_interactive_form.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/interactive/pdf_form_fields.h"
#include "tools/pdfprobe/probe_fields.h"
#include "tools/pdfprobe/probe_registry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <string>

namespace pdfprobe {

namespace {

pdf::TPDFDocumentRepository& RepositoryOf(std::unique_ptr<pdf::TPDFObjectTable>& table) {
  auto* repository = dynamic_cast<pdf::TPDFDocumentRepository*>(table.get());
  if (!repository) throw std::runtime_error("no document repository");
  return *repository;
}

std::string Fixed2(double value) {
  std::string s = pdf::PDFFormatFixed(value, 2);
  return s == "-0.00" ? "0.00" : s;
}

// Bytes of a name as they stand; control characters, tab and newline as "?".
std::string NameText(const std::string& bytes) {
  std::string s;
  for (char c : bytes) s += (uint8_t(c) < 0x20 || c == 0x7F) ? '?' : c;
  return s;
}

// A line break as the two characters "\n", other control characters as spaces.
std::string ValueText(const QString& text) {
  QString s;
  for (QChar c : text) {
    if (c == QLatin1Char('\n'))
      s += QStringLiteral("\\n");
    else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      s += QLatin1Char(' ');
    else
      s += c;
  }
  return s.toStdString();
}

// PAGE SUBTYPE "X1 Y1 X2 Y2" F AS N, per annotation in page and "Annots"
// order; with --json one array of every annotation's properties in the same
// order ("Page" from 1 added to each).
int RunAnnots(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("annots FILE [--json] [--password P]");
  const bool json = a.HasFlag("--json");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    auto pages = RepositoryOf(table).ReadPageList();
    QJsonArray views;
    for (int32_t i = 0; i < pages->Count(); ++i) {
      pdf::TPDFPage* page = pages->GetPage(i);
      page->ForEachAnnotation([&](pdf::TPDFCustomAnnotation* annotation) {
        if (json) {
          QJsonObject view = pdf::PDFAnnotationPropertyView(annotation);
          view.insert(QStringLiteral("Page"), i + 1);
          views.append(view);
          return;
        }
        const pdf::TPDFRectangle r = annotation->Rect();
        const std::string subtype = annotation->Subtype().empty() ? "-" : NameText(annotation->Subtype());
        const std::string as = annotation->AppearanceNameBytes();
        std::printf("%d\t%s\t%s %s %s %s\t%u\t%s\t%s\n", i + 1, subtype.c_str(), Fixed2(r.Left()).c_str(),
                    Fixed2(r.Bottom()).c_str(), Fixed2(r.Right()).c_str(), Fixed2(r.Top()).c_str(),
                    unsigned(annotation->Flags()), as.empty() ? "-" : NameText(as).c_str(),
                    annotation->HasNormalAppearanceStream() ? "yes" : "no");
      });
    }
    if (json) std::printf("%s\n", QJsonDocument(views).toJson(QJsonDocument::Compact).constData());
    return 0;
  });
}

// The kind of a field: "Tx", "Ch", "Btn:check", "Btn:radio", "Btn:push",
// "Sig", or "-" for a type without a class.
std::string FieldKind(pdf::TPDFInteractiveFormField& field) {
  const std::string type = field.FieldTypeName();
  if (type == "Btn") {
    if (field.IsPushButton()) return "Btn:push";
    return field.IsRadioButton() ? "Btn:radio" : "Btn:check";
  }
  return type == "Tx" || type == "Ch" || type == "Sig" ? type : "-";
}

}  // namespace

void PrintProbeField(const QString& name, pdf::TPDFInteractiveFormField& field) {
  const std::string kind = FieldKind(field);
  QString value = field.Text(), defaultValue = field.DefaultText();
  std::string states = "-";
  if (kind == "Ch") {
    value = field.ExportValueList().join(QLatin1Char('|'));
    defaultValue = field.EditValue()->DefaultValueList().join(QLatin1Char('|'));
  } else if (kind == "Btn:check" || kind == "Btn:radio") {
    if (value.isEmpty()) value = QStringLiteral("Off");
    if (defaultValue.isEmpty()) defaultValue = QStringLiteral("Off");
    pdf::TPDFInteractiveFormField* provider = field.EditValueProvider() ? field.EditValueProvider() : &field;
    if (auto* button = dynamic_cast<pdf::TPDFInteractiveFormButtonField*>(provider))
      if (!button->KidStateList().isEmpty()) states = ValueText(button->KidStateList().join(QLatin1Char('|')));
  }
  std::string as = field.Widget() ? field.Widget()->AppearanceNameBytes() : std::string();
  std::printf("%d\t%s\t%s\t%u\t%s\t%s\t%s\t%s\n", field.Number(), ValueText(name).c_str(),
              kind.c_str(), unsigned(field.Flags()), ValueText(value).c_str(), ValueText(defaultValue).c_str(),
              as.empty() ? "-" : NameText(as).c_str(), states.c_str());
}

namespace {

// OBJ FULLNAME KIND FLAGS VALUE DEFAULT AS STATES, per terminal field of the
// tree. VALUE and DEFAULT: for check boxes and radio buttons the state
// ("Off" when none), for choice fields the export values selected (values
// that are no option's are dropped) joined by "|", else the text. AS: the
// widget's appearance state ("-" for none). STATES: the export values of a
// button group's kids ("Opt" of the field holding the value) joined by
// "|", "-" for none.
int RunFields(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("fields FILE [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    pdf::TPDFDocumentRepository& repository = RepositoryOf(table);
    auto form = pdf::TPDFInteractiveForm::Read(&repository, repository.Root());
    if (!form) return 0;
    for (pdf::TPDFInteractiveFormField* field : form->TerminalFields()) PrintProbeField(field->FullName(), *field);
    return 0;
  });
}

const bool registeredAnnots = RegisterProbeCommand("annots", &RunAnnots);
const bool registeredFields = RegisterProbeCommand("fields", &RunFields);

}  // namespace

}  // namespace pdfprobe

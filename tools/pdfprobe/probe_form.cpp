// "form IN OUT [--password P] [--set NAME=VALUE ...] [--reset] [--clear]
// [--flatten [NAME]] [--load-data XFDF] [--save-data XFDF]": applies the
// operations in the order given through the document's form interface,
// saves the document to OUT and prints the form's fields afterwards as
// "fields" prints them, the name column holding the form's key ("name (1)"
// for a second field of the same full name).
//
// --set: a text field takes the text; a check box is checked unless the
// value is "Off" or empty; a radio group selects the button whose on-state
// is the value ("Off" none); a list or combo box selects the items whose
// export values (or shown texts) are the value's "|"-separated parts.
// --load-data and --save-data print their notes (a text cut to MaxLen, a
// value the format cannot carry) on stderr, one "pdfprobe: note: " line each.
// Exit 0 when saved; 1 when an operation or the save failed; 2 for usage.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_document.h"
#include "pdf/interactive/pdf_form.h"
#include "tools/pdfprobe/probe_document_load.h"
#include "tools/pdfprobe/probe_fields.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace pdfprobe {

namespace {

void SetFieldValue(pdf::TPDFForm& form, const QString& name, const QString& value) {
  std::shared_ptr<pdf::TPDFCustomField> field = form.GetField(name);
  if (auto* text = dynamic_cast<pdf::TPDFTextField*>(field.get())) {
    text->SetText(value);
  } else if (auto* check = dynamic_cast<pdf::TPDFCheckBoxField*>(field.get())) {
    check->SetChecked(!value.isEmpty() && value != QStringLiteral("Off"));
  } else if (auto* radio = dynamic_cast<pdf::TPDFRadioGroupField*>(field.get())) {
    int32_t index = -1;
    for (int32_t i = 0; i < radio->ItemCount() && index < 0; ++i)
      if (radio->GetItem(i)->CheckedStateName() == value) index = i;
    if (index < 0 && value != QStringLiteral("Off"))
      throw pdf::EPDFException(QStringLiteral("no button of \"%1\" has the state \"%2\"").arg(name, value));
    radio->SetItemIndex(index);
  } else if (auto* choice = dynamic_cast<pdf::TPDFChoiceField*>(field.get())) {
    const QStringList parts = value.isEmpty() ? QStringList() : value.split(QLatin1Char('|'));
    std::vector<int32_t> indexes;
    for (const QString& part : parts) {
      int32_t index = choice->IndexOfExportValue(part);
      if (index < 0) index = choice->IndexOf(part);
      if (index < 0) throw pdf::EPDFException(QStringLiteral("\"%1\" has no item \"%2\"").arg(name, part));
      indexes.push_back(index);
    }
    field->BeginUpdate();
    try {
      choice->SetItemIndex(-1);
      if (indexes.size() == 1)
        choice->SetItemIndex(indexes.front());
      else
        for (int32_t index : indexes) choice->SetSelected(index, true);
    } catch (...) {
      field->EndUpdate();
      throw;
    }
    field->EndUpdate();
  } else {
    throw pdf::EPDFException(QStringLiteral("the field \"%1\" takes no value").arg(name));
  }
}

int RunForm(const std::vector<std::string>& args) {
  static const char* usage =
      "form IN OUT [--password P] [--set NAME=VALUE ...] [--reset] [--clear] [--flatten [NAME]] "
      "[--load-data XFDF] [--save-data XFDF]";
  std::vector<std::string> positional;
  std::string password;
  std::vector<std::pair<std::string, std::string>> operations;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--password" && more) {
      password = args[++i];
    } else if (a == "--set" && more) {
      if (args[i + 1].find('=') == std::string::npos) return ProbeUsage(usage);
      operations.emplace_back(a, args[++i]);
    } else if ((a == "--load-data" || a == "--save-data") && more) {
      operations.emplace_back(a, args[++i]);
    } else if (a == "--flatten") {
      // A name follows unless the next word is an option or the files are still to come.
      const bool named = more && args[i + 1].rfind("--", 0) != 0 && positional.size() >= 2;
      operations.emplace_back(a, named ? args[++i] : std::string());
    } else if (a == "--reset" || a == "--clear") {
      operations.emplace_back(a, std::string());
    } else if (a.rfind("--", 0) == 0) {
      return ProbeUsage(usage);
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return ProbeUsage(usage);
  return RunDocumentProbe([&] {
    std::unique_ptr<pdf::TPDFDocument> document = LoadProbeDocument(positional[0], password);
    pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
    for (const auto& [operation, argument] : operations) {
      const QString value = QString::fromStdString(argument);
      if (operation == "--set") {
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        SetFieldValue(form, value.left(eq), value.mid(eq + 1));
      } else if (operation == "--reset") {
        form.Reset();
      } else if (operation == "--clear") {
        form.ClearValues();
      } else if (operation == "--flatten") {
        if (value.isEmpty())
          form.Flatten();
        else
          form.Flatten(value);
      } else if (operation == "--load-data" || operation == "--save-data") {
        const QStringList notes =
            operation == "--load-data" ? form.LoadDataFromFile(value) : form.SaveDataToFile(value);
        for (const QString& note : notes) std::fprintf(stderr, "pdfprobe: note: %s\n", qPrintable(note));
      }
      form.Refresh();
    }
    // Flattened signatures are signatures no more.
    document->SaveToFile(QString::fromStdString(positional[1]), true);
    form.Refresh();
    for (const auto& [key, field] : form) PrintProbeField(key, *field->InteractiveFormField());
    return 0;
  });
}

const bool registered = RegisterProbeCommand("form", &RunForm);

}  // namespace

}  // namespace pdfprobe

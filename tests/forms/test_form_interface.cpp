// The document's form interface on fixtures made with pikepdf
// (tests/oracles/form_interface_fixtures.py) and the field-kind fixtures:
// keys of equal full names, fields left out, the typed getters, the public
// fields' properties, updates and refreshes, flattening, the form data as
// XFDF and the document's field events.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/interactive/pdf_form.h"
#include "pdf/interactive/pdf_form_data.h"
#include "tests/forms/field_kind_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>

#include <cmath>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path& Fixtures() {
  // Declared before `folder`, so it is built first and destroyed last, and the path handed out
  // stays usable for the whole run. Both are made once in a process, so the script runs a single
  // time for all tests.
  static orvotest::TempDir temp;
  static const fs::path folder = [] {
    const fs::path f = temp.Path() / "form-interface";
    const auto result =
        orvotest::Run(formtest::kPython, {formtest::Oracle("form_interface_fixtures.py"), QString::fromStdString(f.string())});
    // EXPECT, since the ASSERT macros return without a value and do not compile in a lambda that
    // returns a path. If the script fails, the path is still returned and the tests fail when they
    // load from it.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return f;
  }();
  return folder;
}

class FormInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests of this class need no
    // check of their own.
    if (!formtest::HavePikepdf()) GTEST_SKIP() << "/usr/bin/python3 with pikepdf is missing";
    fieldtest::Register();
  }
  // Each call reads the file anew, so changes made in one document do not reach another test or a
  // second Load in the same test. The caller has to keep the returned document while it uses the
  // form obtained from it.
  std::unique_ptr<pdf::TPDFDocument> Load(const fs::path& path) {
    auto document = pdf::TPDFDocument::Create();
    document->LoadFromFile(QString::fromStdString(path.string()));
    return document;
  }
};

TEST(FormKeys, RepeatedNamesTakeTheFirstFreeSuffix) {
  struct TCase {
    std::vector<QString> Names, Keys;
  } cases[] = {
      {{"a", "a", "a", "b", "a"}, {"a", "a (1)", "a (2)", "b", "a (3)"}},
      // A field literally named "a (1)" is passed over, before and after.
      {{"a (1)", "a", "a", "a"}, {"a (1)", "a", "a (2)", "a (3)"}},
      {{"a", "a", "a (1)", "a"}, {"a", "a (1)", "a (1) (1)", "a (2)"}},
      // Letter case counts; a name with a placeholder stays as written.
      {{"A", "a", "x%1", "x%1", "%2", "%2"}, {"A", "a", "x%1", "x%1 (1)", "%2", "%2 (1)"}},
  };
  // Traced for "a", "a", "a (1)", "a": the second "a" takes "a (1)", so the field really named
  // that way finds its name used and becomes "a (1) (1)", and the last "a" goes on to "a (2)". The
  // names with %1 and %2 show that the suffix is not put in by replacing placeholders in the name
  // itself.
  for (const TCase& c : cases) {
    pdf::TPDFUniqueKeyTable table;
    std::vector<QString> keys;
    // The index passed is the number of keys so far, read before push_back adds the new one: 0, 1,
    // 2 and so on.
    for (const QString& name : c.Names) keys.push_back(table.Add(name, int32_t(keys.size())));
    EXPECT_EQ(keys, c.Keys);
    // Equal sizes mean that no two names ended up under one key.
    EXPECT_EQ(table.Keys().size(), qsizetype(c.Keys.size()));
  }
}

// A file of `count` text fields named "a" (the first named "a (1)" when
// `literal`), top level or all kids of one parent "p".
std::string ManyFieldsPdf(int count, bool kids, bool literal) {
  // Element i becomes object i + 1, so the order of the push_back calls fixes the numbers used in
  // the references: 1 catalog, 2 pages, 3 page, 4 form, 5 parent, then the fields.
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
  const int first = 6;  // fields from object 6; object 5 is the parent
  std::string list;
  for (int i = 0; i < count; ++i) list += std::to_string(first + i) + " 0 R ";
  objects.push_back(kids ? "<< /Fields [5 0 R] >>" : "<< /Fields [" + list + "] >>");
  // Written even when the fields are top level and nothing refers to it, so that the fields start
  // at object 6 in both layouts.
  objects.push_back("<< /T (p) /Kids [" + list + "] >>");
  for (int i = 0; i < count; ++i) {
    const std::string name = literal && i == 0 ? "a (1)" : "a";
    objects.push_back("<< /FT /Tx /T (" + name + ") /Subtype /Widget /Rect [0 0 10 10]" +
                      (kids ? std::string(" /Parent 5 0 R") : std::string()) + " >>");
  }
  std::string out = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended. The header line has 9 bytes, so object 1
    // starts at 9.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // One more than the objects, because entry 0 is the head of the free list.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    std::string digits = std::to_string(offset);
    // An xref entry has exactly 20 bytes, so the offset is padded to ten digits: 9 becomes
    // 0000000009. The space before the line end belongs to those 20 bytes.
    out += std::string(10 - digits.size(), '0') + digits + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

TEST(FormKeys, ManyEqualNamesAreKeyedInLinearWork) {
  // This is a plain TEST without the SetUp of FormInterface, so it has to register by itself.
  fieldtest::Register();
  constexpr int Count = 100000;
  struct TCase {
    bool Kids, Literal;
    QStringList FirstKeys;
  } cases[] = {
      {false, true, {"a (1)", "a", "a (2)", "a (3)"}},
      {true, false, {"p.a", "p.a (1)", "p.a (2)", "p.a (3)"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kids ? "kids of one parent" : "top level");
    orvotest::TempDir dir;
    const fs::path file = dir / "many.pdf";
    orvotest::WriteFileBytes(file, ManyFieldsPdf(Count, c.Kids, c.Literal));
    auto document = pdf::TPDFDocument::Create();
    document->LoadFromFile(QString::fromStdString(file.string()));
    pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
    ASSERT_EQ(form.FieldCount(), Count);
    EXPECT_EQ(form.FieldNames().mid(0, 4), c.FirstKeys);
    // Both layouts end in 99999. Under the parent the first field has no suffix and the last is
    // the 99,999th repeat. At top level one field is the literal "a (1)", which leaves 99,999
    // named "a"; the second of them skips to "a (2)", so the last gets its own position as suffix.
    EXPECT_EQ(form.FieldNames().back(), QString::fromLatin1(c.Kids ? "p.a (%1)" : "a (%1)").arg(Count - 1));
    // Each name takes a few look-ups, whatever the number of equal names before it.
    EXPECT_LE(form.KeyLookupCount(), 6 * int64_t(Count)) << form.KeyLookupCount();
  }
}

TEST_F(FormInterface, KeysFollowTheVisitingOrderAndLeaveOutNodesAndUnknownKinds) {
  auto document = Load(Fixtures() / "names.pdf");
  pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
  // Only "group.a" and "group.b" appear, not their parent "group". The second "dup" gets its
  // suffix because it is visited later.
  EXPECT_EQ(form.FieldNames(),
            QStringList({"dup", "dup (1)", "list", "radio", "check", "group.a", "group.b"}));
  EXPECT_EQ(form.GetTextField("dup")->Text(), "first");
  EXPECT_EQ(form.GetTextField("dup (1)")->Text(), "second");
  EXPECT_EQ(form.GetTextField("group.a")->Text(), "ga");

  // A field left out of the keys is treated like a missing one and throws the general exception,
  // while a field of another class throws the cast exception in the next line.
  EXPECT_THROW(form.GetField("odd"), pdf::EPDFException);
  EXPECT_THROW(form.GetTextField("list"), pdf::EPDFInvalidCastException);
  std::shared_ptr<pdf::TPDFTextField> text;
  EXPECT_FALSE(form.TryGetTextField("empty", text));
  EXPECT_EQ(text, nullptr);
  text = form.GetTextField("dup");
  // A second reference to the same field, so that the check after the failed look-up can tell an
  // untouched out value from a reset one.
  std::shared_ptr<pdf::TPDFTextField> kept = text;
  EXPECT_FALSE(form.TryGetTextField("nothing", text));
  EXPECT_EQ(text, kept) << "a missing name leaves the out value alone";
  EXPECT_FALSE(form.TryGetTextField("list", text));
  EXPECT_EQ(text, nullptr) << "another class resets it";
  std::shared_ptr<pdf::TPDFCustomField> any;
  // With the base class as the target, a field of any kind fits, so the same "list" that was
  // refused as a text field is found.
  EXPECT_TRUE(form.TryGetField("list", any));
}

TEST_F(FormInterface, ChoiceRadioAndCheckBoxProperties) {
  auto document = Load(Fixtures() / "names.pdf");
  pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
  auto list = form.GetListBoxField("list");
  EXPECT_EQ(list->SelectedCount(), 2);
  // Items 0 and 2 are selected at this point, and ItemIndex answers 2, not the first selected one.
  EXPECT_EQ(list->ItemIndex(), 2);
  // Deselecting touches this one item only; "A" stays selected.
  list->SetSelected(2, false);
  EXPECT_EQ(list->InteractiveFormField()->ExportValueList(), QStringList({"A"}));
  list->SetSelected(0, true);  // already selected: stays
  EXPECT_EQ(list->InteractiveFormField()->ExportValueList(), QStringList({"A"}));
  list->SelectAll();
  EXPECT_EQ(list->InteractiveFormField()->ExportValueList(), QStringList({"A", "B", "C"}));
  list->SetItemIndex(7);  // outside: ignored
  EXPECT_EQ(list->SelectedCount(), 3);
  list->SetMultiSelect(false);
  // A list of single choice can hold one value, so turning multiple choice off cuts the three
  // selected values down to the last, "C".
  EXPECT_EQ(list->InteractiveFormField()->ExportValueList(), QStringList({"C"}));
  // -1 means no choice and clears the selection, unlike 7 above, which has no effect.
  list->SetItemIndex(-1);
  EXPECT_EQ(list->ItemIndex(), -1);

  auto radio = form.GetRadioGroupField("radio");
  ASSERT_EQ(radio->ItemCount(), 2);
  EXPECT_EQ(radio->GetItem(1)->CheckedStateName(), "2");
  EXPECT_EQ(radio->ItemIndex(), -1) << "a state no button has is no choice";
  // Beyond the two buttons the radio group takes the last one, index 1 with state "2", where the
  // list box ignores such an index.
  radio->SetItemIndex(5);
  EXPECT_EQ(radio->State(), "2");
  EXPECT_EQ(radio->ItemIndex(), 1);
  radio->SetItemIndex(-1);
  EXPECT_EQ(radio->ItemIndex(), -1);

  auto check = form.GetCheckBoxField("check");
  EXPECT_FALSE(check->Checked());
  check->SetChecked(true);
  EXPECT_TRUE(check->Checked());
  EXPECT_EQ(check->InteractiveFormField()->Text(), "Yes");
  // Clears through the form, yet the `check` held from before shows the change, so clearing
  // changes the existing field objects and does not replace them.
  form.ClearValues();
  EXPECT_FALSE(check->Checked());
  EXPECT_EQ(form.GetTextField("dup")->Text(), "");
  EXPECT_EQ(form.GetRadioGroupField("radio")->ItemIndex(), -1);
}

TEST_F(FormInterface, WidgetsOfTheFieldKinds) {
  auto document = Load(fieldtest::Fixtures() / "kinds.pdf");
  pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
  auto push = form.GetButtonField("push");
  ASSERT_EQ(push->WidgetCount(), 1);
  EXPECT_FALSE(push->Exportable());
  // The cast answers null for a widget of another class, so it also proves that the push button
  // got its own widget class.
  auto* button = dynamic_cast<pdf::TPDFButtonFieldWidget*>(push->GetWidget(0));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetHint(), "Press");
  EXPECT_NE(button->IconOptions(), nullptr);
  EXPECT_FLOAT_EQ(button->GetBorderWidth(), 2);
  const pdf::TColor grey = button->GetBackgroundColor();
  // Only the lowest byte is compared; the mask drops the other components.
  EXPECT_EQ(grey & 0xFF, 191u);
  auto text = form.GetTextField("maxlen");
  pdf::TPDFCustomWidget* widget = text->GetWidget(0);
  EXPECT_TRUE(widget->GetVisible());
  EXPECT_FLOAT_EQ(widget->GetFontSize(), 10);
  EXPECT_EQ(widget->GetFontColor(), 0u);
  EXPECT_EQ(text->MaxLength(), 5);
  // The way back from an annotation has to lead to the same widget object, not to an equal one,
  // hence the comparison of pointers.
  EXPECT_EQ(form.WidgetOf(widget->Annotation()), widget);
  const pdf::TPDFPageRect bounds = widget->Bounds();
  EXPECT_NEAR(bounds.FRect.Left, 20, 0.01);
  // The height is taken without its sign, so the check does not depend on which way the vertical
  // axis runs.
  EXPECT_NEAR(std::abs(bounds.FRect.Bottom - bounds.FRect.Top), 20, 0.01);
  EXPECT_EQ(bounds.FPageIndex, 0);
  auto radio = form.GetRadioGroupField("radio");
  EXPECT_EQ(radio->WidgetCount(), 3);
  EXPECT_EQ(radio->ItemIndex(), 1);
  EXPECT_NE(dynamic_cast<pdf::TPDFRadioButtonFieldWidget*>(radio->GetWidget(2)), nullptr);
  // A combo box option has two texts: Text answers the one shown and ExportText the one stored for
  // export.
  EXPECT_EQ(form.GetComboBoxField("combo")->Text(), "Display X");
  EXPECT_EQ(form.GetComboBoxField("combo")->ExportText(), "x");
  EXPECT_EQ(form.GetField("lockall")->GetWidget(0)->GetBackgroundColor(), 0xFFFFFFu);
  // A widget without BG answers the none value.
  auto names = Load(Fixtures() / "names.pdf");
  // The none value is distinct from white, which the field "lockall" above answers as 0xFFFFFF.
  EXPECT_EQ(pdf::TPDFForm::Of(*names).GetField("dup")->GetWidget(0)->GetBackgroundColor(),
            pdf::TPDFCustomWidget::PDFNoColor);
}

TEST_F(FormInterface, UpdatesEventsAndRefreshes) {
  auto document = Load(Fixtures() / "names.pdf");
  pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
  QStringList changed;
  document->OnFieldEditValueChanged = [&](pdf::TPDFCustomField& field) { changed << field.FullName(); };
  // The handler decides through `accept` before the value is stored; "refused" is the one text it
  // turns down.
  document->OnFieldEditValueChanging = [&](pdf::TPDFCustomField&, const QString&, const QString& value,
                                           bool& accept) { accept = value != "refused"; };
  auto text = form.GetTextField("group.b");
  text->SetText("one");
  EXPECT_EQ(changed, QStringList({"group.b"}));
  text->SetText("refused");
  EXPECT_EQ(text->Text(), "one");
  text->BeginUpdate();
  text->SetText("two");
  text->SetText("three");
  // Still only the event for "one": neither the refused text nor the two texts set inside the open
  // update have reported anything.
  EXPECT_EQ(changed.size(), 1);
  text->EndUpdate();
  EXPECT_EQ(changed.size(), 2) << "once at the outer EndUpdate";
  // Inside a document update the document passes nothing on.
  document->BeginUpdate();
  text->SetText("four");
  document->EndUpdate();
  // The change to "four" is not reported later either, since the count stays at 2 after the
  // document's EndUpdate.
  EXPECT_EQ(changed.size(), 2);

  // ForEach with no procedure opens no update; one with a procedure runs inside one.
  form.ForEach(nullptr);
  int32_t inside = 0;
  // Adds up the document's update depth at each call. A depth of 1 in every call gives 7 for the
  // seven fields; without the surrounding update the sum would be 0.
  form.ForEach([&](pdf::TPDFCustomField&) { inside += document->UpdateCount(); });
  EXPECT_EQ(inside, form.FieldCount());

  // A refresh inside an update only marks; the rebuild waits for the end,
  // and fields held from before stay readable.
  int32_t rebuilt = 0;
  form.OnRebuilt = [&](pdf::TPDFForm&) { ++rebuilt; };
  // Taken before the refresh and kept by its shared pointer, so the old field object lives on
  // after the form has built new ones.
  auto held = form.GetTextField("dup");
  document->BeginUpdate();
  form.Refresh();
  EXPECT_TRUE(form.NeedRefresh());
  EXPECT_EQ(rebuilt, 0);
  document->EndUpdate();
  EXPECT_EQ(rebuilt, 1);
  EXPECT_FALSE(form.NeedRefresh());
  // The rebuild makes new field objects, so a look-up after it no longer answers the one held from
  // before.
  EXPECT_NE(form.GetTextField("dup"), held);
  EXPECT_EQ(held->Text(), "first");

  // Flattening a field takes it out of the form.
  form.Flatten("dup (1)");
  EXPECT_EQ(form.FieldNames(), QStringList({"dup", "list", "radio", "check", "group.a", "group.b"}));
  form.Flatten();
  EXPECT_EQ(form.FieldCount(), 0);
  // One rebuild from the refresh and one from each of the two Flatten calls.
  EXPECT_EQ(rebuilt, 3);
}

TEST_F(FormInterface, FormDataRoundTripsAndABadFileChangesNothing) {
  // Outlives the inner block, so the data is later loaded into a document that shares nothing with
  // the one that wrote it.
  QByteArray xfdf;
  {
    auto document = Load(Fixtures() / "names.pdf");
    pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
    form.GetTextField("group.b")->SetText("line 1\nline 2");
    form.GetCheckBoxField("check")->SetChecked(true);
    QBuffer buffer(&xfdf);
    buffer.open(QIODevice::WriteOnly);
    form.SaveDataToStream(&buffer);
  }
  auto document = Load(Fixtures() / "names.pdf");
  pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
  // In order: another root element, a file that breaks off inside a field, no XML at all, and a
  // document type declaration.
  for (const char* bad : {"<html><body/></html>", "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields><field name=\"dup\">",
                          "not xml at all", "<!DOCTYPE x [<!ENTITY a \"b\">]><xfdf/>"}) {
    QByteArray bytes(bad);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Caught by hand instead of with EXPECT_THROW, because the message has to be looked at: it
    // must tell the line.
    try {
      form.LoadDataFromStream(&buffer);
      ADD_FAILURE() << bad << " was read";
    } catch (const pdf::EPDFException& e) {
      EXPECT_TRUE(e.Message().contains("line")) << e.Message().toStdString();
    }
    EXPECT_EQ(form.GetTextField("dup")->Text(), "first");
  }
  QBuffer buffer(&xfdf);
  buffer.open(QIODevice::ReadOnly);
  // Loaded into the same form that has just refused four inputs, which shows that a failed load
  // leaves it usable.
  form.LoadDataFromStream(&buffer);
  EXPECT_EQ(form.GetTextField("group.b")->Text(), "line 1\nline 2");
  EXPECT_TRUE(form.GetCheckBoxField("check")->Checked());
  EXPECT_EQ(form.GetListBoxField("list")->InteractiveFormField()->ExportValueList(), QStringList({"A", "C"}));
  form.Reset();
  EXPECT_EQ(form.GetTextField("group.b")->Text(), "");
}

}  // namespace

namespace {

// QBuffer writes straight into the byte array, so `bytes` is complete as soon as the save returns,
// without a close.
QByteArray Saved(pdf::TPDFForm& form, pdf::TPDFFormDataFormat format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  form.SaveDataToStream(&buffer, format);
  return bytes;
}

// The bytes are taken by value because QBuffer needs an array it may change. No format is passed:
// the form has to tell FDF, XFDF, XML and text apart by their content. Exceptions go through to
// the caller.
void LoadData(pdf::TPDFForm& form, QByteArray bytes) {
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  form.LoadDataFromStream(&buffer);
}

// `count` fields side by side inside `parents` nested fields (so the fields
// lie on level parents + 1), in each form.
QByteArray Hostile(pdf::TPDFFormDataFormat format, int parents, int count) {
  using F = pdf::TPDFFormDataFormat;
  // `open` collects the parents' starts and then the fields, `close` the matching ends. `prefix`
  // serves only the text format, which has no nesting and spells the level in the name: two
  // parents and one field give "n.n.f0".
  QByteArray open, close, prefix;
  for (int i = 0; i < parents; ++i) {
    // The comma keeps both appends under the one condition.
    if (format == F::dfFDF) open += "<< /T (n) /Kids [", close += "] >>";
    if (format == F::dfXFDF) open += "<field name=\"n\">", close += "</field>";
    if (format == F::dfXML) open += "<n>", close += "</n>";
    prefix += "n.";
  }
  for (int i = 0; i < count; ++i) {
    const QByteArray name = "f" + QByteArray::number(i);
    if (format == F::dfFDF) open += "<< /T (" + name + ") /V (x) >>\n";
    if (format == F::dfXFDF) open += "<field name=\"" + name + "\"><value>x</value></field>\n";
    if (format == F::dfXML) open += "<" + name + ">x</" + name + ">\n";
    // A tab stands before every name but the first, because the names form one row.
    if (format == F::dfTXT) open += (i ? "\t" : "") + prefix + name;
  }
  switch (format) {
    case F::dfFDF:
      return "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [" + open + close + "] >> >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n";
    case F::dfXFDF:
      return "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>" + open + close + "</fields></xfdf>";
    case F::dfXML: return "<fields>" + open + close + "</fields>";
    case F::dfTXT: {
      // The row of values needs as many cells as the row of names, or the file would be refused
      // for that and not for its depth or number of fields.
      QByteArray values = "x";
      for (int i = 1; i < std::max(count, 1); ++i) values += "\tx";
      return open + "\r\n" + values + "\r\n";
    }
  }
  return {};
}

}  // namespace

TEST_F(FormInterface, FormDataInEachFormRoundTripsAndHostileFilesChangeNothing) {
  using F = pdf::TPDFFormDataFormat;
  // Holds what the formats use as their own syntax: line ends, tabs and quotes for the text form,
  // <, & and > for the XML forms, and a check mark that is outside Latin-1.
  const QString tricky = QStringLiteral("Zeile 1\nZeile 2 <&> \t\"Grüße\" ✓");
  for (F format : {F::dfFDF, F::dfXFDF, F::dfXML, F::dfTXT}) {
    SCOPED_TRACE(int(format));
    QByteArray bytes;
    {
      auto document = Load(Fixtures() / "names.pdf");
      pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
      form.GetTextField("group.b")->SetText(tricky);
      form.GetCheckBoxField("check")->SetChecked(true);
      bytes = Saved(form, format);
    }
    auto document = Load(Fixtures() / "names.pdf");
    pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
    // Emptied first, since the file already contains "first", "ga" and the selected list items;
    // only then do the checks below prove that the values came from the data.
    form.ClearValues();
    LoadData(form, bytes);
    EXPECT_EQ(form.GetTextField("group.b")->Text(), tricky) << bytes.toStdString();
    EXPECT_EQ(form.GetTextField("group.a")->Text(), "ga");
    EXPECT_EQ(form.GetTextField("dup")->Text(), "first");
    EXPECT_TRUE(form.GetCheckBoxField("check")->Checked());
    EXPECT_EQ(form.GetListBoxField("list")->InteractiveFormField()->ExportValueList(), QStringList({"A", "C"}));
  }
  // A field name that is no XML name, and one named like the value element.
  {
    pdf::TPDFFormData data;
    data.AddChild(QStringLiteral("2 odd"));
    // AddChild answers the new child, so "x y" goes below "value". The name must come back as a
    // field although XML form data also uses it for the element that holds a value.
    data.AddChild(QStringLiteral("value")).AddChild(QStringLiteral("x y"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    data.SaveToStream(&buffer, F::dfXML);
    // The buffer has to be closed before it can be opened in the other mode; opening it again
    // starts reading at the beginning.
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    pdf::TPDFFormData back;
    back.LoadFromStream(&buffer);
    ASSERT_EQ(back.Children().size(), 2u) << bytes.toStdString();
    EXPECT_EQ(back.Children()[0]->Name(), "2 odd");
    ASSERT_NE(back.FindChild("value"), nullptr);
    EXPECT_NE(back.FindChild("value")->FindChild("x y"), nullptr);
  }

  auto document = Load(Fixtures() / "names.pdf");
  pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
  // Reason is a part of the expected message, not the whole of it.
  struct TRow {
    std::string Name;
    QByteArray Bytes;
    const char* Reason;
  };
  std::vector<TRow> rows = {
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE fields [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<fields><dup>&x;</dup></fields>",
       "document type declaration"},
      {"17 MiB", "dup\r\n" + QByteArray(17 * 1024 * 1024, 'x'), "larger than 16 MiB"},
      {"FDF without catalog", "%FDF-1.2\n1 0 obj\n<< /Fields [] >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n", "/FDF"},
      {"FDF without trailer", "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [] >> >>\nendobj\n", "trailer"},
      {"text of names only", "dup\tgroup.a\r\n", "row of values"},
      {"text with a missing value", "dup\tgroup.a\r\nx\r\n", "2 names but 1 values"},
      {"text with an open quote", "dup\r\n\"x\r\n", "quoted"},
  };
  for (F format : {F::dfFDF, F::dfXFDF, F::dfXML, F::dfTXT}) {
    const std::string name = std::to_string(int(format));
    // 64 parents put the field itself on level 65, one more than is read; the next row likewise
    // exceeds the 100,000 fields by one.
    rows.push_back({"65 levels, form " + name, Hostile(format, 64, 1), "nested too deeply"});
    rows.push_back({"100,001 fields, form " + name, Hostile(format, 0, 100001), "too many fields"});
  }
  // All rows go to the same form, so a value that slipped in from one refused input would show in
  // the checks after it.
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    try {
      LoadData(form, row.Bytes);
      ADD_FAILURE() << "was read";
    } catch (const pdf::EPDFException& e) {
      EXPECT_TRUE(e.Message().contains(QLatin1String(row.Reason))) << e.Message().toStdString();
      EXPECT_TRUE(e.Message().contains(QLatin1String("line"))) << e.Message().toStdString();
    }
    EXPECT_EQ(form.GetTextField("dup")->Text(), "first");
    EXPECT_EQ(form.GetTextField("group.a")->Text(), "ga");
  }
  // 64 levels and 100,000 fields are read.
  for (F format : {F::dfFDF, F::dfXFDF, F::dfXML, F::dfTXT}) {
    SCOPED_TRACE(int(format));
    // 63 parents and the field make exactly 64 levels. The form has no fields of these names, so
    // this also shows that unknown names are passed over without an exception.
    EXPECT_NO_THROW(LoadData(form, Hostile(format, 63, 1)));
    EXPECT_NO_THROW(LoadData(form, Hostile(format, 0, 100000)));
  }
}

namespace {

// UTF-16 bytes after a byte-order mark.
QByteArray Utf16(const QString& text, bool bigEndian = false) {
  QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
  for (QChar c : text) {
    const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

QByteArray Xfdf(const QByteArray& fields) {
  return "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>" + fields + "</fields></xfdf>";
}

// The trailer can be replaced, which lets a row add an /Encrypt entry to otherwise ordinary data.
// There is no xref table, so the reader has to find the objects without one.
QByteArray Fdf(const QByteArray& fields, const QByteArray& trailer = "<< /Root 1 0 R >>") {
  return "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [" + fields + "] >> >>\nendobj\ntrailer\n" + trailer + "\n";
}

// The peak of the resident memory (VmHWM) since the last reset, in KiB;
// -1 where the system cannot tell or reset it.
int64_t ResetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  // Writing 5 to clear_refs makes Linux set the peak back to the present size. QFile buffers the
  // byte and writes it out when it closes on return, so the reset is done before the caller reads
  // any value.
  if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) return -1;
  return 0;
}
// The key includes its colon. From "VmRSS:   1234 kB" the key is cut off, the rest trimmed, and
// the part before the next space gives 1234. Without such a line the answer is -1.
int64_t StatusKiB(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qsizetype(strlen(key))).trimmed().split(' ').value(0).toLongLong();
  return -1;
}

}  // namespace

// Hostile or unfitting form data in each format: refused with the reader's
// message (line and column) or with the field it does not fit, the form
// left as it was; a UTF-16 XFDF with its byte-order mark is read. The text
// row of 4,000,000 cells is refused while it is read, its peak memory near
// the file's size.
TEST_F(FormInterface, HostileFormDataIsRefusedAndChangesNothing) {
  auto document = Load(Fixtures() / "values.pdf");
  pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
  // Run after every refused row. It covers the kinds the rows aim at: text, combo box, list box
  // and check box.
  auto unchanged = [&] {
    EXPECT_EQ(form.GetTextField("max")->Text(), "ab");
    EXPECT_EQ(form.GetTextField("x.y")->Text(), "dot");
    EXPECT_EQ(form.GetComboBoxField("combo")->ExportText(), "A");
    EXPECT_EQ(form.GetListBoxField("list")->ItemIndex(), 0);
    EXPECT_FALSE(form.GetCheckBoxField("check")->Checked());
  };
  // Checked once before any load, so that a later failure can only come from the rows.
  unchanged();
  // About 700 KB, well below the limit of 16 MiB, so the refusal comes from the depth and not from
  // the size.
  const QByteArray nested = [] {
    QByteArray b;
    for (int i = 0; i < 100000; ++i) b += "<b>";
    b += "x";
    for (int i = 0; i < 100000; ++i) b += "</b>";
    return b;
  }();
  QByteArray cells;
  // 8,000,000 bytes in a single row without a line end: again below the size limit, and too many
  // names before any value is reached.
  for (int i = 0; i < 4000000; ++i) cells += "a\t";
  // 0xD800 is the first half of a surrogate pair; nothing follows to complete it.
  const QString lone = QStringLiteral("ab") + QChar(0xD800);
  const QString xfdfLone = QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields><field name=\"max\"><value>") +
                           lone + QStringLiteral("</value></field></fields></xfdf>");
  struct TRow {
    const char* Name;
    QByteArray Bytes;
    const char* Reason;  // nullptr: read
  };
  // The row that is read has to stay last, because it changes "max" and unchanged() would fail
  // after it. The combo and check-box rows first give "max" a fitting value, so they prove that
  // all values are checked before one is set. The text with a NUL passes its length, 10, since the
  // constructor would otherwise stop at the zero byte.
  const TRow rows[] = {
      {"XFDF, 100,000 elements nested in a value",
       Xfdf("<field name=\"max\"><value>" + nested + "</value></field>"), "a value nested too deeply"},
      {"XML, 100,000 elements nested in a value", "<fields><max><value>" + nested + "</value></max></fields>",
       "a value nested too deeply"},
      {"TXT, UTF-16 with a lone surrogate", Utf16(QStringLiteral("max\r\n") + lone + QStringLiteral("\r\n")),
       "a surrogate without its partner"},
      {"FDF, a lone surrogate", Fdf("<< /T (max) /V <FEFF0061D800> >>"), "a surrogate without its partner"},
      {"XFDF, UTF-16 with a lone surrogate", Utf16(xfdfLone), "a surrogate without its partner"},
      {"TXT, UTF-16 with an odd byte", Utf16(QStringLiteral("max\r\nabc\r\n")) + "x", "an odd number of bytes"},
      {"FDF, UTF-16 with an odd byte", Fdf("<< /T (max) /V <FEFF006100> >>"), "an odd number of bytes"},
      {"XFDF, UTF-16 with an odd byte",
       Utf16(QStringLiteral("<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields><field name=\"max\"><value>abc</value>"
                            "</field></fields></xfdf>"), true) + "x",
       "an odd number of bytes"},
      {"TXT, a NUL", QByteArray("max\r\na\0b\r\n", 10), "a NUL character"},
      {"FDF, a NUL in a string", Fdf("<< /T (max) /V (a\\000b) >>"), "a NUL character"},
      {"FDF, a NUL in a state name", Fdf("<< /T (check) /V /Yes#00 >>"), "a NUL character"},
      {"XFDF, a NUL", Xfdf("<field name=\"max\"><value>a&#0;b</value></field>"), "Invalid character reference"},
      {"XML, a NUL", "<fields><max>a&#0;b</max></fields>", "Invalid character reference"},
      {"FDF, encrypted", Fdf("<< /T (max) /V (zz) >>", "<< /Root 1 0 R /Encrypt << /Filter /Standard >> >>"),
       "encrypted FDF"},
      {"XFDF, a combo value outside its options",
       Xfdf("<field name=\"max\"><value>neu</value></field><field name=\"combo\"><value>ZZZ</value></field>"),
       "the field \"combo\" has no option \"ZZZ\""},
      {"FDF, a list value outside its options", Fdf("<< /T (list) /V (Q) >>"), "the field \"list\" has no option \"Q\""},
      {"XML, two values for a list of one", "<fields><list><value>a</value><value>b</value></list></fields>",
       "the field \"list\" takes one value, not 2"},
      {"TXT, a check-box state without appearance", "max\tcheck\r\nneu\tNotAState\r\n",
       "no widget of the field \"check\" has the state \"NotAState\""},
      {"TXT, 4,000,000 cells", cells, "too many fields"},
      {"XFDF in UTF-16 with its byte-order mark",
       Utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\">"
                            "<fields><field name=\"max\"><value>neu</value></field></fields></xfdf>")),
       nullptr},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // The row to be measured is found by this part of its name, so renaming the row would turn the
    // measurement off.
    const bool measure = std::string(row.Name).find("4,000,000") != std::string::npos;
    int64_t before = -1;
    // The peak is set back first and the present size read after it, so that the difference below
    // covers little more than this one load. If either fails, `before` stays -1 and the comparison
    // is left out.
    if (measure && ResetPeak() == 0) before = StatusKiB("VmRSS:");
    try {
      LoadData(form, row.Bytes);
      if (row.Reason) ADD_FAILURE() << "was read";
    } catch (const pdf::EPDFException& e) {
      if (!row.Reason) {
        ADD_FAILURE() << e.Message().toStdString();
      } else {
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(row.Reason))) << e.Message().toStdString();
        // Messages that name a field come from fitting the data to the form and need no line. "too
        // many fields" also contains the word but comes from the reader, so it has to be excluded
        // here.
        const bool ofAField = std::string(row.Reason).find("field") != std::string::npos &&
                              std::string(row.Reason) != "too many fields";
        EXPECT_TRUE(ofAField || e.Message().contains(QLatin1String("line"))) << e.Message().toStdString();
      }
    }
    if (measure) {
      const int64_t peak = StatusKiB("VmHWM:");
#if defined(__SANITIZE_ADDRESS__)
      (void)peak;
      (void)before;
#else
      // The allowance is four times the file, 32,000,000 bytes; storing just 24 bytes for each of
      // the 4,000,000 cells would take 96,000,000. Under AddressSanitizer the values are not
      // compared, because its own bookkeeping adds to the memory.
      if (before < 0 || peak < 0)
        std::cout << "[ SKIPPED  ] peak memory: /proc/self/clear_refs or status is not available\n";
      else
        EXPECT_LT((peak - before) * 1024, 4 * row.Bytes.size())
            << "peak " << peak << " KiB, before " << before << " KiB, file " << row.Bytes.size() << " bytes";
#endif
    }
    if (row.Reason) unchanged();
  }
  EXPECT_EQ(form.GetTextField("max")->Text(), "neu") << "the UTF-16 XFDF sets the value";
}

// A value a format cannot carry is left out of that format, with a note
// naming its field; the other values are written and read back.
TEST_F(FormInterface, ExportsLeaveOutAValueTheirFormatCannotCarry) {
  using F = pdf::TPDFFormDataFormat;
  // A zero character is left out of all four formats, whereas the control character 7 below is
  // left out of the XML ones only, since XML 1.0 does not allow it.
  const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
  const QString control = QStringLiteral("Glo") + QChar(7) + QStringLiteral("cke");
  struct TCase {
    F Format;
    // Listed in the order of the notes, because the two lists are compared by index.
    QStringList Left;  // the full names left out
  } cases[] = {{F::dfXFDF, {"x.y", "lines"}}, {F::dfXML, {"x.y", "lines"}}, {F::dfFDF, {"x.y"}}, {F::dfTXT, {"x.y"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Format));
    QByteArray bytes;
    QStringList notes;
    {
      auto document = Load(Fixtures() / "values.pdf");
      pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
      form.GetTextField("x.y")->SetText(nul);
      form.GetTextField("lines")->SetText(control);
      form.GetTextField("max")->SetText("neu");
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      notes = form.SaveDataToStream(&buffer, c.Format);
    }
    // Stops on different sizes, since the loop below uses the index of one list in the other.
    ASSERT_EQ(notes.size(), c.Left.size()) << notes.join('\n').toStdString();
    for (qsizetype i = 0; i < notes.size(); ++i)
      EXPECT_TRUE(notes[i].contains(QStringLiteral("\"%1\"").arg(c.Left[i]))) << notes[i].toStdString();
    // A fresh document, so "dot" and "one" below are the file's own values, which stay when the
    // data has no entry for a field.
    auto document = Load(Fixtures() / "values.pdf");
    pdf::TPDFForm& form = pdf::TPDFForm::Of(*document);
    ASSERT_NO_THROW(LoadData(form, bytes)) << bytes.toStdString();
    EXPECT_EQ(form.GetTextField("max")->Text(), "neu");
    EXPECT_EQ(form.GetTextField("x.y")->Text(), "dot") << "left out: unchanged";
    EXPECT_EQ(form.GetTextField("x.y (1)")->Text(), "kid");
    // Where the format cannot carry the control character the field keeps "one"; in FDF and text
    // the character has to come back unchanged.
    EXPECT_EQ(form.GetTextField("lines")->Text(), c.Left.contains("lines") ? QStringLiteral("one") : control);
  }
}

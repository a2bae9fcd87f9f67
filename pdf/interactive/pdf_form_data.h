#pragma once
// The values of a form as a tree of named nodes (partial field names), read
// from and written as FDF, XFDF, XML or tab-separated text. A node made from
// the current form refers to its AcroForm field; assigning a loaded tree to
// such a tree writes the loaded values into the fields whose names match.
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace pdf {

class TPDFInteractiveFormField;
enum class TPDFFormDataFormat;

class TPDFFormData {
 public:
  TPDFFormData() = default;
  TPDFFormData(const QString& name, TPDFInteractiveFormField* field) : FName(name), FField(field) {}
  TPDFFormData(const TPDFFormData&) = delete;
  TPDFFormData& operator=(const TPDFFormData&) = delete;

  const QString& Name() const { return FName; }
  TPDFInteractiveFormField* Field() const { return FField; }
  // A loaded value (one entry per value; a list for a multi-select list box).
  bool HasValue() const { return FHasValue; }
  const QStringList& Values() const { return FValues; }
  void SetValues(const QStringList& values) {
    FValues = values;
    FHasValue = true;
  }
  const std::vector<std::unique_ptr<TPDFFormData>>& Children() const { return FChildren; }
  TPDFFormData& AddChild(const QString& name, TPDFInteractiveFormField* field = nullptr);
  // The first child of that name (nullptr for none).
  TPDFFormData* FindChild(const QString& name) const;

  // Reads form data in any of the four forms, told apart by the first
  // bytes: FDF (a PDF object file whose catalog has /FDF /Fields), XFDF, XML
  // (a "fields" root with one element per field; UTF-8, or UTF-16 after a
  // byte-order mark) or text (a tab-separated row of full names and one of
  // values, UTF-8 or UTF-16 after a byte-order mark; a dot inside a partial
  // name written "\."). The whole stream is read and checked before the
  // tree is replaced, without recursion on its nesting and with the text
  // rows bounded while they are split; anything else (not form data, a
  // document type declaration, more than 16 MiB, fields or a value's
  // elements nested deeper than 64, more than 100,000 fields, a NUL, a
  // surrogate without its partner, an odd number of UTF-16 bytes, an
  // encrypted FDF) raises EPDFException naming the line and column.
  void LoadFromStream(QIODevice* stream);
  // Writes the tree; a field whose name or value the format cannot carry
  // (a NUL or a lone surrogate in any, XML's forbidden characters in XFDF
  // and XML) is left out and noted, the rest is written. Answers the notes,
  // one per field left out.
  QStringList SaveToStream(QIODevice* stream, TPDFFormDataFormat format) const;
  // In the form the file name's suffix names (.fdf, .xml, .txt; XFDF else).
  QStringList SaveToFile(const QString& fileName) const;
  static TPDFFormDataFormat FormatOfFile(const QString& fileName);
  // Raises EPDFException naming the field when a value of `source` does
  // not fit the field of this tree it would go to: a choice that is none of
  // the field's options (an editable combo box takes any), several for a
  // field that takes one, a button state none of the field's widgets shows.
  void Check(const TPDFFormData& source);
  // Checks (changing nothing when a value does not fit), then writes the
  // values of `source` into the fields of this tree's nodes of the same
  // names, the n-th node of a name into the n-th field of it (read-only
  // fields and names without a field are passed over). Answers a note for
  // each text cut to its field's MaxLen.
  QStringList Assign(const TPDFFormData& source);

 private:
  // This tree's nodes with the nodes of `source` they take values from.
  std::vector<std::pair<TPDFFormData*, const TPDFFormData*>> Match(const TPDFFormData& source);

  QString FName;
  TPDFInteractiveFormField* FField = nullptr;
  bool FHasValue = false;
  QStringList FValues;
  std::vector<std::unique_ptr<TPDFFormData>> FChildren;
};

}  // namespace pdf

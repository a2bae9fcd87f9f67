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
  // (a "fields" root with one element per field) or text (a tab-separated
  // row of full names and one of values). The whole stream is read and
  // checked before the tree is replaced; anything else (not form data, a
  // document type declaration, more than 16 MiB, fields nested deeper than
  // 64 or more than 100,000 of them) raises EPDFException naming the line
  // and column.
  void LoadFromStream(QIODevice* stream);
  void SaveToStream(QIODevice* stream, TPDFFormDataFormat format) const;
  // In the form the file name's suffix names (.fdf, .xml, .txt; XFDF else).
  void SaveToFile(const QString& fileName) const;
  static TPDFFormDataFormat FormatOfFile(const QString& fileName);
  // Writes the values of `source` into the fields of this tree's nodes of
  // the same names, the n-th node of a name into the n-th field of it
  // (read-only fields and names without a field are passed over).
  void Assign(const TPDFFormData& source);

 private:
  QString FName;
  TPDFInteractiveFormField* FField = nullptr;
  bool FHasValue = false;
  QStringList FValues;
  std::vector<std::unique_ptr<TPDFFormData>> FChildren;
};

}  // namespace pdf

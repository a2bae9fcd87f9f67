#pragma once
// A form field's value and default value, and its default appearance ("DA")
// taken apart.
//
// The value is a list of strings (one per line of the text, one per element
// of an array "V"). Assigning trims the text at both ends, asks OnChanging
// (which may refuse) and fires OnChanged; an unchanged text fires nothing. A
// value read from the file keeps its raw object for writing until it is
// changed, so a file saved without edits keeps "V" as it was. A value
// written anew is one text string (its lines joined by the line breaks it
// was given), and an array of strings only for a list that holds several
// values (a multi-select list box).

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_document_object.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

class TPDFDocumentRepository;
class TPDFInteractiveFormField;
class TPDFResources;

class TPDFInteractiveFormCustomFieldEditValue : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFInteractiveFormCustomFieldEditValue, TPDFObject, "")
 public:
  using TChanging = std::function<void(const QString& oldValue, const QString& newValue, bool& accept)>;
  TChanging OnChanging;
  std::function<void()> OnChanged;

  // The text without leading and trailing characters up to the space (U+0020).
  static QString PrepareValue(const QString& value);
  // The text of a value object: a string or name as a text string, an array
  // of them one per line; references followed.
  static QString ValueText(TPDFDocumentRepository* repository, TPDFBase* value);

  const QStringList& ValueList() const { return FValue; }
  const QStringList& DefaultValueList() const { return FDefaultValue; }
  // The values joined with line breaks ("\n"), prepared.
  QString Text() const;
  QString DefaultText() const;
  void SetDefaultText(const QString& value);
  void SetValue(const QString& value);
  // Assigns with read-only ignored for the duration (also when it fails).
  virtual void SetExportValue(const QString& value);
  // Empties the values when editable, then fires the changed notification.
  void Clear();

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool MultiSelect() const { return FMultiSelect; }
  virtual void SetMultiSelect(bool value) { FMultiSelect = value; }
  bool Sorted() const { return FSorted; }
  void SetSorted(bool value);
  bool IsEditable() const { return FIgnoreReadOnly || !FReadOnly; }

  virtual std::string GetDefaultValueKey() const { return "DV"; }
  virtual std::string GetValueKey() const { return "V"; }

  // Reads the value and the default value from their objects (either may be
  // nullptr: no default keeps the current default text, no value gives the
  // empty text); the raw objects are kept for writing.
  void ReadValues(TPDFDocumentRepository* repository, TPDFBase* value, TPDFBase* defaultValue);
  // "V" and "DV": the raw objects while unchanged, else nothing for an
  // empty list, an array of strings where the value is a list
  // (WritesValueList), otherwise one text string (a name where the values
  // are names) of the lines joined by the line breaks they were set with
  // ("\n" where the lines came from an array).
  void Write(TPDFDictionary& out) const;
  // The values are names (a button's states), not text strings.
  virtual bool ValuesAreNames() const { return false; }
  // The value is written as an array of its lines: a multi-select field's
  // (the field kinds that never hold a list answer false).
  virtual bool WritesValueList() const { return FMultiSelect; }
  // True while the value is the object read (no change since reading).
  bool KeepsReadValue() const { return bool(FRawValue); }
  // The object read while it is kept, else nullptr.
  TPDFBase* ReadValue() const { return FRawValue.Get(); }
  // Keeps `value` (the object read) for writing until the value changes:
  // what the model adjusts right after reading is no change of the file's.
  void KeepReadValue(TPDFBase* value) { FRawValue.Reset(value); }

 protected:
  virtual QString TransformValue(const QString& value) { return value; }
  virtual void AddValue(const QString& value) { FValue << value; }
  virtual void DeleteValue(int32_t index) {
    if (index >= 0 && index < FValue.size()) FValue.removeAt(index);
  }
  virtual void ClearValues() { FValue.clear(); }
  virtual void SortValues() {}
  void Changed();

 private:
  static QStringList SplitLines(const QString& text);
  // The text of the lines as written: the text set when its lines are the
  // list's, else the lines joined by "\n".
  static QString WrittenText(const QStringList& lines, const QString& text);
  QStringList FValue;
  QStringList FDefaultValue;
  // The texts the lists were last made of (with their line breaks).
  QString FValueText;
  QString FDefaultValueText;
  TPDFRef<TPDFBase> FRawValue;
  TPDFRef<TPDFBase> FRawDefaultValue;
  bool FReadOnly = false;
  bool FIgnoreReadOnly = false;
  bool FMultiSelect = false;
  bool FSorted = false;
};

// The default appearance ("DA") bytes of a form or field parsed into
// commands with the installed content-stream parser (an empty list without
// one); at most MaxDefaultAppearanceTokens tokens are parsed.
TPDFRef<TPDFCommandList> PDFParseDefaultAppearance(const std::string& da, TPDFDocumentRepository* repository,
                                                   TPDFResources* resources);
// The offset after the first `maxTokens` tokens of content-stream bytes
// (names, numbers, operators, strings, arrays' brackets, dictionaries'
// brackets; comments skipped); the whole length when there are fewer.
size_t PDFContentTokenPrefix(std::string_view data, int32_t maxTokens);

// The default appearance of a field taken apart: "Tc", "Tw", "Tz", the "Tf"
// command with its font and size, the last colour operator, and the other
// operators as content-stream text.
class TPDFInteractiveFormFieldTextState : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFInteractiveFormFieldTextState, TPDFObject, "")
 public:
  // The state of the field's effective default appearance commands (its
  // own, else a parent's, else the form's).
  static TPDFRef<TPDFInteractiveFormFieldTextState> Create(TPDFInteractiveFormField* field);
  // The state of "DA" bytes (parsed without resources).
  static TPDFRef<TPDFInteractiveFormFieldTextState> Parse(TPDFObject* parent, const std::string& da);
  // The state of parsed commands.
  static TPDFRef<TPDFInteractiveFormFieldTextState> Build(TPDFObject* parent, const TPDFCommandList* commands);

  float CharacterSpacing() const { return FCharacterSpacing; }
  float WordSpacing() const { return FWordSpacing; }
  float HorizontalScaling() const { return FHorizontalScaling; }
  // The "Tf" command (nullptr without one).
  TPDFCustomCommand* FontCommand() const { return FFontCommand.Get(); }
  // The resource name of "Tf" (without the slash), empty without "Tf".
  const QString& FontResourceName() const { return FFontResourceName; }
  // The name of the selected font object (without a subset prefix); the
  // resource name when the resources have no such font.
  const QString& FontName() const { return FFontName; }
  // 0 means automatic sizing; 12 without "Tf".
  float FontSize() const { return FFontSize; }
  // The font object's ForceBold and Italic (false without a font object).
  bool FontBold() const { return FFontBold; }
  bool FontItalic() const { return FFontItalic; }
  // The platform colour (red in the lowest byte); black without a colour operator.
  TColor FontColor() const { return FFontColor; }
  // The other commands written out as content-stream text.
  const std::vector<uint8_t>& CommandsAsBytes() const { return FCommandsAsBytes; }

  void SetCharacterSpacing(float value);
  void SetWordSpacing(float value);
  void SetHorizontalScaling(float value);
  void SetFontName(const QString& value);
  void SetFontBold(bool value);
  void SetFontItalic(bool value);
  void SetFontColor(TColor value);

 protected:
  void Finalize() override { FFontCommand = nullptr; }

 private:
  friend class TPDFFieldTextStateCollector;
  void BuildFrom(const TPDFCommandList* commands);
  float FCharacterSpacing = 0;
  float FWordSpacing = 0;
  float FHorizontalScaling = 100;
  TPDFRef<TPDFCustomCommand> FFontCommand;
  QString FFontResourceName;
  QString FFontName;
  float FFontSize = 12;
  bool FFontBold = false;
  bool FFontItalic = false;
  TColor FFontColor = 0;
  std::vector<uint8_t> FCommandsAsBytes;
};

}  // namespace pdf

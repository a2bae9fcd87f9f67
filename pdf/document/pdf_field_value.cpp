/*
 * Keeps the text of a form field as a list of lines and takes default appearance bytes apart into
 * separate text settings. A value object is flattened to text, trimmed, split into lines and
 * stored through virtual hooks. The text as set and the raw object are held beside the lines, and
 * Write picks between the three. Default appearance bytes are cut at a token limit and parsed to
 * commands; spacing and colour commands then run against a recording interpreter, the font command
 * is read directly, and what is not taken out is written back to bytes.
 */
#include "pdf/document/pdf_field_value.h"

#include "pdf/core/pdf_utils.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_field_tree.h"
#include "pdf/document/pdf_font_base.h"
#include "pdf/document/pdf_interactive_form.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pdf {

namespace {

using field_tree::Resolved;

// Null and objects that are not strings give an empty text. The cast has to let names through too,
// as the type test after it looks for one.
QString StringText(TPDFBase* value) {
  auto* s = dynamic_cast<TPDFString*>(value);
  if (!s) return {};
  // A name (a button's state) keeps its bytes.
  if (value->ObjectType() == otName) return PDFStateNameText(s->Value());
  const std::vector<uint8_t>& bytes = s->Bytes();
  // UTF-8 text strings (PDF 2.0) begin with EF BB BF.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()) + 3, qsizetype(bytes.size() - 3));
  return TPDFUtils::ConvertToText(bytes);
}

}  // namespace

// --- TPDFInteractiveFormCustomFieldEditValue ---

QString TPDFInteractiveFormCustomFieldEditValue::PrepareValue(const QString& value) {
  // Two indexes close in from both ends, so a blank text ends with start == end and gives an empty
  // string. Tabs and line breaks count as blank at the ends and stay untouched inside: " \r\nab
  // c\n" has start 3 and end 7, which gives "ab c".
  qsizetype start = 0, end = value.size();
  while (start < end && value.at(start).unicode() <= 32) ++start;
  while (end > start && value.at(end - 1).unicode() <= 32) --end;
  return value.mid(start, end - start);
}

QString TPDFInteractiveFormCustomFieldEditValue::ValueText(TPDFDocumentRepository* repository, TPDFBase* value) {
  TPDFBase* v = Resolved(repository, value);
  if (!v) return {};
  if (v->ObjectType() == otString || v->ObjectType() == otName) return StringText(v);
  if (v->ObjectType() != otArray) return {};
  auto* array = static_cast<TPDFArray*>(v);
  // Holds the array for the whole loop, because resolving its elements goes back to the
  // repository.
  TPDFRef<TPDFBase> keep(array);
  if (array->Count() == 0) return {};
  QStringList lines;
  for (int32_t i = 0; i < array->Count(); ++i) {
    TPDFBase* e = array->GetElement(i);
    // Elements are not followed further than one reference.
    if (e && e->ObjectType() == otIndirectReference) e = Resolved(repository, e);
    // Null elements and other types are dropped without leaving a blank line, so a line's number
    // need not be its array index: ("a", 5, "b") gives "a\nb".
    if (e && (e->ObjectType() == otString || e->ObjectType() == otName)) lines << StringText(e);
  }
  return lines.join(QLatin1Char('\n'));
}

QStringList TPDFInteractiveFormCustomFieldEditValue::SplitLines(const QString& text) {
  // The two-character break comes first in the pattern. With "\r" ahead of it, "a\r\nb" would
  // split twice and gain an empty line. Real empty lines are kept: "a\n\nb" gives three.
  static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
  // Splitting an empty text would give a list with one empty line, while Write takes an empty list
  // as the sign that there is nothing to write.
  if (text.isEmpty()) return {};
  return text.split(breaks);
}

// Built from the list on each call, so the original line breaks do not show: lines set from
// "a\r\nb" come back as "a\nb".
QString TPDFInteractiveFormCustomFieldEditValue::Text() const { return PrepareValue(FValue.join(QLatin1Char('\n'))); }

QString TPDFInteractiveFormCustomFieldEditValue::DefaultText() const {
  return PrepareValue(FDefaultValue.join(QLatin1Char('\n')));
}

QString TPDFInteractiveFormCustomFieldEditValue::WrittenText(const QStringList& lines, const QString& text) {
  // The list can change without the text, for example when SortValues reorders it, so the text
  // counts only while it still splits into the same lines. With the text "b\r\na" and the list
  // sorted to a, b, the result is "a\nb".
  return SplitLines(text) == lines ? text : lines.join(QLatin1Char('\n'));
}

void TPDFInteractiveFormCustomFieldEditValue::SetDefaultText(const QString& value) {
  // Neither the read-only state nor a handler is consulted for the default value.
  FDefaultValueText = PrepareValue(value);
  FDefaultValue = SplitLines(FDefaultValueText);
}

void TPDFInteractiveFormCustomFieldEditValue::Changed() {
  // A locked object stays silent, but by this point the caller has already stored the change.
  if (!IsLocked() && OnChanged) OnChanged();
}

void TPDFInteractiveFormCustomFieldEditValue::SetValue(const QString& value) {
  // The comparison below needs the final form, after trimming and TransformValue: setting " a "
  // over "a" then counts as no change and disturbs no handler.
  const QString newValue = TransformValue(PrepareValue(value));
  if (newValue == Text() || !IsEditable()) return;
  bool accept = true;
  // A refusal returns before anything has been stored. While the object is locked the handler is
  // not asked, and the value is taken.
  if (!IsLocked() && OnChanging) OnChanging(Text(), newValue, accept);
  if (!accept) return;
  // The list is emptied and refilled through the virtual hooks, so a derived class can keep its
  // own data in step. An empty text has no lines and leaves the list empty.
  ClearValues();
  for (const QString& line : SplitLines(newValue)) AddValue(line);
  FValueText = newValue;
  // The object read no longer matches the value, and Write would prefer it if it stayed. It goes
  // before Changed so that a handler sees the finished state.
  FRawValue = nullptr;
  Changed();
}

void TPDFInteractiveFormCustomFieldEditValue::SetExportValue(const QString& value) {
  // The previous flag is saved instead of assuming false, so a nested call, say from a handler,
  // does not end the outer call's override. Handlers may throw, hence the restore in the catch
  // branch as well.
  const bool old = FIgnoreReadOnly;
  FIgnoreReadOnly = true;
  try {
    SetValue(value);
  } catch (...) {
    FIgnoreReadOnly = old;
    throw;
  }
  FIgnoreReadOnly = old;
}

void TPDFInteractiveFormCustomFieldEditValue::Clear() {
  // OnChanging is not asked here, and the notification fires even if the list was empty already.
  // FValueText can keep its old text, since Write stops at an empty list before looking at it.
  if (!IsEditable()) return;
  ClearValues();
  FRawValue = nullptr;
  Changed();
}

void TPDFInteractiveFormCustomFieldEditValue::SetSorted(bool value) {
  if (value == FSorted) return;
  FSorted = value;
  // Sorting happens at the moment of switching on. Switching off leaves the values in the order
  // they have by then.
  if (FSorted) SortValues();
  Changed();
}

void TPDFInteractiveFormCustomFieldEditValue::ReadValues(TPDFDocumentRepository* repository, TPDFBase* value,
                                                         TPDFBase* defaultValue) {
  if (defaultValue) {
    // The default goes first, so handlers fired by the assignment of the value already find the
    // new default in place.
    SetDefaultText(ValueText(repository, defaultValue));
    FRawDefaultValue.Reset(defaultValue);
  }
  // The export route is needed because a read-only field must take its value from the document
  // too. The raw object has to be attached after this call, as a changed text clears FRawValue.
  SetExportValue(ValueText(repository, value));
  // Kept for writing until the value changes (also when the text equals the current one).
  FRawValue.Reset(value);
}

void TPDFInteractiveFormCustomFieldEditValue::Write(TPDFDictionary& out) const {
  auto put = [&](const std::string& key, const QStringList& list, const QString& text, const TPDFRef<TPDFBase>& raw) {
    // The raw object wins over list and text. A value of a type that ValueText cannot read shows
    // as empty but is still written back as it was.
    if (raw) {
      out.Add(key, raw.Get());
      return;
    }
    if (list.isEmpty()) return;
    if (!WritesValueList()) {
      // A text field's value is a text string: an array of its lines is
      // read by few other programs (they show the field empty).
      const QString written = WrittenText(list, text);
      if (ValuesAreNames()) {
        // StringText reads names through PDFStateNameText, so they are not written as ordinary
        // text strings.
        out.AddName(key, PDFStateNameBytes(written), false);
      } else {
        out.Add(key, written);
      }
      return;
    }
    // Value and default value share this branch, so a field that writes lists gets an array even
    // for a single line.
    TPDFRef<TPDFArray> array(new TPDFArray());
    for (const QString& s : list) array->Add(s);
    out.Add(key, array);
  };
  put(GetValueKey(), FValue, FValueText, FRawValue);
  put(GetDefaultValueKey(), FDefaultValue, FDefaultValueText, FRawDefaultValue);
}

// --- Default appearance commands ---

namespace {

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

}  // namespace

// The limit is tested where a token starts, so blanks and comments after the last counted token
// fall inside the prefix. For "/F1 12 Tf 0 g" and a limit of 3 the result is 10, the position of
// "0".
size_t PDFContentTokenPrefix(std::string_view s, int32_t maxTokens) {
  const size_t n = s.size();
  size_t i = 0;
  int32_t tokens = 0;
  while (i < n) {
    const char c = s[i];
    if (IsWhite(c)) {
      ++i;
      continue;
    }
    if (c == '%') {
      while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
      continue;
    }
    if (tokens >= maxTokens) return i;
    ++tokens;
    if (c == '(') {
      // Balanced brackets belong to the string, so "(a(b)c)" is one token. A backslash takes the
      // next byte with it, which keeps "\)" from closing the string.
      int32_t depth = 0;
      while (i < n) {
        if (s[i] == '\\') {
          i += 2;
          continue;
        }
        if (s[i] == '(') ++depth;
        if (s[i] == ')' && --depth == 0) {
          ++i;
          break;
        }
        ++i;
      }
      // A backslash in the last byte moves i one past the end, so it is brought back to n.
      i = std::min(i, n);
    } else if (c == '<' && i + 1 < n && s[i + 1] == '<') {
      // Double brackets are tested before the hex string, which starts with the same character.
      // They count as one token each: "<</A 1>>" has four.
      i += 2;
    } else if (c == '>' && i + 1 < n && s[i + 1] == '>') {
      i += 2;
    } else if (c == '<') {
      while (i < n && s[i] != '>') ++i;
      // Steps over the closing bracket. In an unclosed hex string i is already n and must not go
      // beyond it.
      i = std::min(i + 1, n);
    } else if (c == '/') {
      ++i;
      while (i < n && !IsWhite(s[i]) && !IsDelimiter(s[i])) ++i;
    } else if (IsDelimiter(c)) {
      // A stray closing bracket lands here too. Taking one byte guarantees progress, since the run
      // in the last branch would not move on a delimiter.
      ++i;
    } else {
      while (i < n && !IsWhite(s[i]) && !IsDelimiter(s[i])) ++i;
    }
  }
  return n;
}

TPDFRef<TPDFCommandList> PDFParseDefaultAppearance(const std::string& da, TPDFDocumentRepository* repository,
                                                   TPDFResources* resources) {
  TPDFRef<TPDFCommandList> commands(new TPDFCommandList());
  // The cut falls between tokens, so no string or name reaches the parser in halves, though
  // operands may be left without their operator.
  const size_t length = PDFContentTokenPrefix(da, TPDFLimits::Default().MaxDefaultAppearanceTokens);
  if (length == 0) return commands;
  commands->Read(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(da.data()), length), repository,
                 resources);
  return commands;
}

// --- TPDFInteractiveFormFieldTextState ---

namespace {

uint8_t ColorByte(double v) {
  // Clamping does not remove a NaN, and rounding one has no defined result. Infinity is caught
  // here as well and gives 0, not 255. In range, 0.5 becomes 127.5 and rounds to 128.
  if (!std::isfinite(v)) v = 0;
  return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}
// Red takes the lowest byte: (1, 0.5, 0) gives 255 + 128 * 256, which is 0x0080FF.
TColor RGBColor(double r, double g, double b) {
  return TColor(ColorByte(r)) | (TColor(ColorByte(g)) << 8) | (TColor(ColorByte(b)) << 16);
}

}  // namespace

// Executes the spacing, scaling and colour commands of a default appearance
// and records what they set; every other operation does nothing.
class TPDFFieldTextStateCollector final : public IPDFCommandInterpreter {
 public:
  explicit TPDFFieldTextStateCollector(TPDFInteractiveFormFieldTextState& state) : FState(state) {}
  // Tells a black that was set apart from no colour at all, as Color is 0 in both cases.
  bool HasColor = false;
  TColor Color = 0;

  TSize GetActualSize() const override { return {}; }
  TRectF GetBounds() const override { return {}; }
  TPDFTransformationMatrix GetDeviceTransformMatrix() const override { return TPDFTransformationMatrix::Create(); }
  float GetRotationAngle() const override { return 0; }
  TPDFTransformationMatrix GetTransformMatrix() const override { return TPDFTransformationMatrix::Create(); }
  TPDFReferencedObject* CreateTilingPatternBitmap(TPDFReferencedObject*, TSize, const std::vector<double>&,
                                                  TSize) override {
    return nullptr;
  }
  TSizeF CalculateDeviceSize(const TPDFTransformationMatrix&, const TPDFRectangle&) const override { return {}; }
  void ExecuteCommand(const TPDFCommandList*) override {}
  void ExecuteCommandList(IPDFCommandInterpreter&, const TPDFCommandList*) override {}
  void ExecuteUnknownCommand(const std::string&) override {}
  void AppendBezierCurveWithPreviousControlPoint(TPointF, TPointF) override {}
  void AppendBezierCurve(TPointF, TPointF, TPointF) override {}
  void AppendLineSegment(TPointF) override {}
  void AppendRectangle(double, double, double, double) override {}
  void BeginPath(TPointF) override {}
  void ModifyClippingPath(bool) override {}
  void ClosePath() override {}
  void EndPath() override {}
  void DrawImage(TPDFDocumentImage*) override {}
  void DoDrawForm(TPDFXForm*) override {}
  void DrawShading(TPDFReferencedObject*) override {}
  void DrawForm(TPDFXForm*) override {}
  void FillPaths(bool) override {}
  void SetColorForNonStrokingOperations(const TPDFColor& color) override { TakeColor(color, false); }
  void SetColorForStrokingOperations(const TPDFColor& color) override { TakeColor(color, true); }
  void SetColorSpaceForNonStrokingOperations(TPDFReferencedObject*) override {}
  void SetColorSpaceForStrokingOperations(TPDFReferencedObject*) override {}
  void SetFlatnessTolerance(double) override {}
  void SetLineCapStyle(TPDFLineCapStyle) override {}
  void SetLineJoinStyle(TPDFLineJoinStyle) override {}
  void SetLineStyle(TPDFLineStyle*) override {}
  void SetLineWidth(float) override {}
  void StrokePaths() override {}
  TPointF CalculatePagePoint(TPointF point) const override { return point; }
  void BeginText() override {}
  void EndText() override {}
  // The spacing and scaling overrides write to the fields directly, not through the setters, so
  // building a state does not call LayoutChanged.
  void SetCharacterSpacing(float value) override { FState.FCharacterSpacing = Finite(value); }
  void SetMiterLimit(float) override {}
  void SetTextFont(TPDFReferencedObject*, double) override {}
  void SetTextLeading(double) override {}
  void SetTextHorizontalScaling(double value) override { FState.FHorizontalScaling = Finite(float(value)); }
  void StartTextLineWithOffsets(TPointF) override {}
  void SetTextMatrix(const TPDFTransformationMatrix&) override {}
  void SetTextRenderingMode(TPDFTextRenderingMode) override {}
  void SetTextRise(double) override {}
  void SetWordSpacing(double value) override { FState.FWordSpacing = Finite(float(value)); }
  void ShowText(const std::vector<uint8_t>&, const std::vector<double>&) override {}
  void StartTextLine() override {}
  void SetGraphicsStateParameters(TPDFGraphicsStateParameters*) override {}
  void ModifyTransformationMatrix(const TPDFTransformationMatrix&) override {}
  void SaveGraphicsState() override {}
  void SetRenderingIntent(TPDFRenderingIntent) override {}
  void RestoreGraphicsState() override {}

 private:
  static float Finite(float value) { return std::isfinite(value) ? value : 0.0f; }
  // Stroking and non-stroking colours overwrite the same field, so the last one executed counts,
  // whichever kind it is.
  void TakeColor(const TPDFColor& color, bool stroking) {
    if (color.IsNull()) return;
    const std::vector<double>& c = color.Components();
    HasColor = true;
    // For (0, 1, 1, 0.5) red is 1 * 0.5, which gives 128, and green and blue are 0.
    if (!stroking && c.size() == 4) {
      // Non-stroking CMYK: the plain complement, as the appearance builders draw it.
      Color = RGBColor((1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3]));
    } else if (c.size() == 1 || c.size() == 3 || c.size() == 4) {
      Color = color.ToColor();
    } else if (!c.empty()) {
      // With another number of components, such as 2 or 5, the last one is shown as a grey level.
      Color = RGBColor(c.back(), c.back(), c.back());
    }
  }
  TPDFInteractiveFormFieldTextState& FState;
};

TPDFRef<TPDFInteractiveFormFieldTextState> TPDFInteractiveFormFieldTextState::Build(TPDFObject* parent,
                                                                                    const TPDFCommandList* commands) {
  TPDFRef<TPDFInteractiveFormFieldTextState> state = PDFCreateObject<TPDFInteractiveFormFieldTextState>(parent);
  state->BuildFrom(commands);
  return state;
}

TPDFRef<TPDFInteractiveFormFieldTextState> TPDFInteractiveFormFieldTextState::Parse(TPDFObject* parent,
                                                                                    const std::string& da) {
  // The two local references keep resources and commands alive until Build is done. The state then
  // holds its own reference to the font command.
  TPDFRef<TPDFResources> resources = PDFCreateObject<TPDFResources>(nullptr);
  TPDFRef<TPDFCommandList> commands = PDFParseDefaultAppearance(da, nullptr, resources.Get());
  return Build(parent, commands.Get());
}

TPDFRef<TPDFInteractiveFormFieldTextState> TPDFInteractiveFormFieldTextState::Create(TPDFInteractiveFormField* field) {
  // A null field leads to null commands, with which BuildFrom leaves the initial values in place.
  return Build(field, field ? field->EffectiveAppearanceCommands() : nullptr);
}

// Sends each command one of three ways: spacing and scaling are executed and dropped, a font
// command is taken apart and dropped, and the others go to the remaining bytes. For "/F1 12 Tf 2
// Tc 0 g" only "0 g" is left in the bytes.
void TPDFInteractiveFormFieldTextState::BuildFrom(const TPDFCommandList* commands) {
  FCommandsAsBytes.clear();
  if (!commands) return;
  TPDFFieldTextStateCollector collector(*this);
  TPDFCommandList rest;
  for (const auto& command : *commands) {
    if (!command) continue;
    const std::string name = command->GetName();
    if (name == "Tw" || name == "Tc" || name == "Tz") {
      command->Execute(collector);
      continue;
    }
    if (name == "Tf") {
      if (const auto* font = dynamic_cast<const IPDFTextFontCommand*>(command.Get())) {
        FFontCommand = command;
        const double size = font->FontSize();
        // A negative or non-finite size becomes 0, the value for automatic sizing.
        FFontSize = std::isfinite(size) ? float(std::max(0.0, size)) : 0.0f;
        FFontResourceName = QString::fromLatin1(font->FontName().data(), qsizetype(font->FontName().size()));
        FFontName = FFontResourceName;
        // A second font command replaces the first, so both flags are cleared in case its font
        // object is absent.
        FFontBold = false;
        FFontItalic = false;
        if (const auto* object = dynamic_cast<const TPDFCustomFont*>(font->Font())) {
          if (!object->Name().isEmpty()) FFontName = object->Name();
          FFontItalic = object->Italic();
          FFontBold = object->ForceBold();
        }
      }
      continue;
    }
    const bool color = name == "g" || name == "G" || name == "rg" || name == "RG" || name == "k" || name == "K" ||
                       name == "sc" || name == "scn" || name == "SC" || name == "SCN";
    // Colour commands are executed and also kept in the rest, so the colour is found both in
    // FFontColor and in the bytes.
    if (color) command->Execute(collector);
    rest.Add(command.Get());
  }
  if (collector.HasColor) FFontColor = collector.Color;
  TPDFWritingContext context;
  FCommandsAsBytes = rest.ToByteArray(context);
}

// Like the setters below, it returns on an equal value, so LayoutChanged is called for real
// changes only.
void TPDFInteractiveFormFieldTextState::SetCharacterSpacing(float value) {
  if (value == FCharacterSpacing) return;
  FCharacterSpacing = value;
  LayoutChanged();
}
void TPDFInteractiveFormFieldTextState::SetWordSpacing(float value) {
  if (value == FWordSpacing) return;
  FWordSpacing = value;
  LayoutChanged();
}
void TPDFInteractiveFormFieldTextState::SetHorizontalScaling(float value) {
  if (value == FHorizontalScaling) return;
  FHorizontalScaling = value;
  LayoutChanged();
}
// Changes the font's name alone; the resource name and the font command stay as parsed.
void TPDFInteractiveFormFieldTextState::SetFontName(const QString& value) {
  if (value == FFontName) return;
  FFontName = value;
  LayoutChanged();
}
void TPDFInteractiveFormFieldTextState::SetFontBold(bool value) {
  if (value == FFontBold) return;
  FFontBold = value;
  LayoutChanged();
}
void TPDFInteractiveFormFieldTextState::SetFontItalic(bool value) {
  if (value == FFontItalic) return;
  FFontItalic = value;
  LayoutChanged();
}
void TPDFInteractiveFormFieldTextState::SetFontColor(TColor value) {
  if (value == FFontColor) return;
  FFontColor = value;
  LayoutChanged();
}

}  // namespace pdf

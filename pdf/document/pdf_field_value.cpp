#include "pdf/document/pdf_field_value.h"

#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_interactive_form.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pdf {

namespace {

TPDFBase* Resolved(TPDFDocumentRepository* repository, TPDFBase* value) {
  if (value && value->ObjectType() == otIndirectReference && repository) return repository->FindObject(value->Number());
  return value;
}

QString StringText(TPDFBase* value) {
  auto* s = dynamic_cast<TPDFString*>(value);
  if (!s) return {};
  const std::vector<uint8_t>& bytes = s->Bytes();
  // UTF-8 text strings (PDF 2.0) begin with EF BB BF.
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()) + 3, qsizetype(bytes.size() - 3));
  return TPDFUtils::ConvertToText(bytes);
}

}  // namespace

// --- TPDFInteractiveFormCustomFieldEditValue ---

QString TPDFInteractiveFormCustomFieldEditValue::PrepareValue(const QString& value) {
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
  TPDFRef<TPDFBase> keep(array);
  if (array->Count() == 0) return {};
  QStringList lines;
  for (int32_t i = 0; i < array->Count(); ++i) {
    TPDFBase* e = array->GetElement(i);
    // Elements are not followed further than one reference.
    if (e && e->ObjectType() == otIndirectReference) e = Resolved(repository, e);
    if (e && (e->ObjectType() == otString || e->ObjectType() == otName)) lines << StringText(e);
  }
  return lines.join(QLatin1Char('\n'));
}

QStringList TPDFInteractiveFormCustomFieldEditValue::SplitLines(const QString& text) {
  static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
  if (text.isEmpty()) return {};
  return text.split(breaks);
}

QString TPDFInteractiveFormCustomFieldEditValue::Text() const { return PrepareValue(FValue.join(QLatin1Char('\n'))); }

QString TPDFInteractiveFormCustomFieldEditValue::DefaultText() const {
  return PrepareValue(FDefaultValue.join(QLatin1Char('\n')));
}

void TPDFInteractiveFormCustomFieldEditValue::SetDefaultText(const QString& value) {
  FDefaultValue = SplitLines(PrepareValue(value));
}

void TPDFInteractiveFormCustomFieldEditValue::Changed() {
  if (!IsLocked() && OnChanged) OnChanged();
}

void TPDFInteractiveFormCustomFieldEditValue::SetValue(const QString& value) {
  const QString newValue = TransformValue(PrepareValue(value));
  if (newValue == Text() || !IsEditable()) return;
  bool accept = true;
  if (!IsLocked() && OnChanging) OnChanging(Text(), newValue, accept);
  if (!accept) return;
  ClearValues();
  for (const QString& line : SplitLines(newValue)) AddValue(line);
  FRawValue = nullptr;
  Changed();
}

void TPDFInteractiveFormCustomFieldEditValue::SetExportValue(const QString& value) {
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
  if (!IsEditable()) return;
  ClearValues();
  FRawValue = nullptr;
  Changed();
}

void TPDFInteractiveFormCustomFieldEditValue::SetSorted(bool value) {
  if (value == FSorted) return;
  FSorted = value;
  if (FSorted) SortValues();
  Changed();
}

void TPDFInteractiveFormCustomFieldEditValue::ReadValues(TPDFDocumentRepository* repository, TPDFBase* value,
                                                         TPDFBase* defaultValue) {
  if (defaultValue) {
    SetDefaultText(ValueText(repository, defaultValue));
    FRawDefaultValue.Reset(defaultValue);
  }
  SetExportValue(ValueText(repository, value));
  // Kept for writing until the value changes (also when the text equals the current one).
  FRawValue.Reset(value);
}

void TPDFInteractiveFormCustomFieldEditValue::Write(TPDFDictionary& out) const {
  auto put = [&](const std::string& key, const QStringList& list, const TPDFRef<TPDFBase>& raw) {
    if (raw) {
      out.Add(key, raw.Get());
      return;
    }
    if (list.isEmpty()) return;
    if (list.size() == 1 && !FMultiSelect) {
      out.Add(key, list.first());
      return;
    }
    TPDFRef<TPDFArray> array(new TPDFArray());
    for (const QString& s : list) array->Add(s);
    out.Add(key, array);
  };
  put(GetValueKey(), FValue, FRawValue);
  put(GetDefaultValueKey(), FDefaultValue, FRawDefaultValue);
}

// --- TPDFInteractiveFormFieldTextState ---

TPDFRef<TPDFInteractiveFormFieldTextState> TPDFInteractiveFormFieldTextState::Parse(TPDFObject* parent,
                                                                                    const std::string& da) {
  TPDFRef<TPDFInteractiveFormFieldTextState> state = PDFCreateObject<TPDFInteractiveFormFieldTextState>(parent);
  state->ParseBytes(da, nullptr);
  return state;
}

TPDFRef<TPDFInteractiveFormFieldTextState> TPDFInteractiveFormFieldTextState::Create(TPDFInteractiveFormField* field) {
  TPDFRef<TPDFInteractiveFormFieldTextState> state = PDFCreateObject<TPDFInteractiveFormFieldTextState>(field);
  if (!field) return state;
  const TPDFDictionary* fonts = nullptr;
  if (TPDFInteractiveForm* form = field->Form())
    if (TPDFResources* dr = form->Resources())
      if (TPDFReaderDictionary* d = dr->Dictionary()) fonts = dynamic_cast<TPDFDictionary*>(d->GetObject("Font"));
  state->ParseBytes(field->EffectiveDefaultAppearance(), fonts);
  return state;
}

namespace {

struct TToken {
  enum Kind { tkNumber, tkName, tkOperator, tkOther } K = tkOther;
  std::string Text;
  double Number = 0;
};

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool IsDelimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// The tokens of "DA": numbers, names, operators; strings, arrays and
// dictionaries as one "other" token each (with their text).
std::vector<TToken> Tokenize(const std::string& s) {
  std::vector<TToken> tokens;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && tokens.size() < 4096) {
    const char c = s[i];
    if (IsWhite(c)) {
      ++i;
      continue;
    }
    if (c == '%') {
      while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
      continue;
    }
    TToken t;
    const size_t start = i;
    if (c == '/') {
      ++i;
      while (i < n && !IsWhite(s[i]) && !IsDelimiter(s[i])) ++i;
      t.K = TToken::tkName;
      t.Text = s.substr(start + 1, i - start - 1);
    } else if (c == '(') {
      int depth = 0;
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
      i = std::min(i, n);
      t.Text = s.substr(start, i - start);
    } else if (c == '[' || c == '<') {
      const char close = c == '[' ? ']' : '>';
      while (i < n && s[i] != close) ++i;
      while (i < n && s[i] == close) ++i;
      t.Text = s.substr(start, i - start);
    } else if (c == ']' || c == '>' || c == ')' || c == '{' || c == '}') {
      ++i;
      continue;
    } else {
      while (i < n && !IsWhite(s[i]) && !IsDelimiter(s[i])) ++i;
      t.Text = s.substr(start, i - start);
      char* end = nullptr;
      const double v = std::strtod(t.Text.c_str(), &end);
      const bool numeric = !t.Text.empty() && end && *end == 0 &&
                           (std::isdigit(uint8_t(t.Text[0])) || t.Text[0] == '-' || t.Text[0] == '+' || t.Text[0] == '.');
      if (numeric && std::isfinite(v)) {
        t.K = TToken::tkNumber;
        t.Number = v;
      } else {
        t.K = TToken::tkOperator;
      }
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

uint8_t ColorByte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }
TColor RGBColor(double r, double g, double b) {
  return TColor(ColorByte(r)) | (TColor(ColorByte(g)) << 8) | (TColor(ColorByte(b)) << 16);
}

}  // namespace

void TPDFInteractiveFormFieldTextState::ParseBytes(const std::string& da, const TPDFDictionary* fontResources) {
  const std::vector<TToken> tokens = Tokenize(da);
  std::vector<const TToken*> operands;
  std::string rest;
  for (const TToken& t : tokens) {
    if (t.K != TToken::tkOperator) {
      operands.push_back(&t);
      continue;
    }
    const std::string& op = t.Text;
    std::vector<double> numbers;
    for (const TToken* o : operands)
      if (o->K == TToken::tkNumber) numbers.push_back(o->Number);
    const double last = numbers.empty() ? 0 : numbers.back();
    if (op == "Tw" && !numbers.empty()) {
      FWordSpacing = float(last);
    } else if (op == "Tc" && !numbers.empty()) {
      FCharacterSpacing = float(last);
    } else if (op == "Tz" && !numbers.empty()) {
      FHorizontalScaling = float(last);
    } else if (op == "Tf") {
      for (const TToken* o : operands)
        if (o->K == TToken::tkName) FFontResourceName = QString::fromLatin1(o->Text.data(), qsizetype(o->Text.size()));
      FFontSize = numbers.empty() ? 0.0f : float(std::max(0.0, last));
      FFontName = FFontResourceName;
      if (fontResources && !FFontResourceName.isEmpty())
        if (auto* font = dynamic_cast<TPDFDictionary*>(fontResources->GetObject(FFontResourceName.toStdString()))) {
          std::string base;
          if (font->TryGetString("BaseFont", base) && !base.empty())
            FFontName = QString::fromLatin1(base.data(), qsizetype(base.size()));
        }
    } else {
      const bool color = op == "g" || op == "G" || op == "rg" || op == "RG" || op == "k" || op == "K" || op == "sc" ||
                         op == "scn" || op == "SC" || op == "SCN";
      if (color) {
        const size_t count = numbers.size();
        const bool cmyk = op == "k" || op == "K" || ((op == "sc" || op == "scn" || op == "SC" || op == "SCN") && count == 4);
        if (cmyk && count >= 4) {
          const double c = numbers[count - 4], m = numbers[count - 3], y = numbers[count - 2], k = numbers[count - 1];
          FFontColor = RGBColor((1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k));
        } else if (count >= 3 && op != "g" && op != "G") {
          FFontColor = RGBColor(numbers[count - 3], numbers[count - 2], numbers[count - 1]);
        } else if (count >= 1) {
          FFontColor = RGBColor(last, last, last);
        }
      }
      // Every operator but the spacing, scaling and font ones is kept as it stands.
      for (const TToken* o : operands) {
        rest += o->K == TToken::tkName ? "/" + o->Text : o->Text;
        rest += ' ';
      }
      rest += op;
      rest += "\r\n";
    }
    operands.clear();
  }
  FCommandsAsBytes.assign(rest.begin(), rest.end());
}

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

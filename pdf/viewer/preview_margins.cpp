/*
 * Holds the six page margins of a preview in tenths of a millimetre, keeps each within its limits
 * and turns values into pixel positions and display text, and positions back into values. The base
 * class does the clamping, dragging and hit testing; the six kinds supply the limits that depend
 * on the page and the neighbouring margins, and the edge a position is measured from. An accepted
 * change goes through Changed to the collection's Update, which writes all six values to the
 * preview's page size. BeginUpdate and EndUpdate bracket several changes so that they end in one
 * write.
 */
#include "pdf/viewer/preview_margins.h"

#include "pdf/viewer/folivexer_texts.h"
#include "pdf/viewer/preview.h"
#include "platform/localizer/localizer.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <mutex>

namespace pdf {

// --- Texts ---------------------------------------------------------------------------

namespace {

platform::TLocalizerTexts Texts() {
  return ViewerTextTable({
      {"sPreviewPage", "&Page"},
      {"sPreviewBottomMargin", "Bottom Margin"},
      {"sPreviewHeaderMargin", "Header"},
      {"sPreviewFooterMargin", "Footer"},
      {"sPreviewLeftMargin", "Left Margin"},
      {"sPreviewRightMargin", "Right Margin"},
      {"sPreviewTopMargin", "Top Margin"},
      {"sPreviewNoPages", "There are no pages to display"},
      {"sPreviewUnitsCentimeters", "cm"},
      {"sPreviewUnitsInches", "in"},
      {"sPreviewUnitsMillimeters", "mm"},
      {"sPreviewUnitsPicas", "pi"},
      {"sPreviewUnitsPoints", "pt"},
      {"sPreviewOutOfResources", "Out of Resources"},
  });
}

// "########0.#" with `decimals` places at most: no trailing zeros, no
// separator without decimals, '.' whatever the locale.
QString FormatNumber(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // Rounds halves away from zero at the wanted decimals before printing, so 12.25 with one decimal
  // gives 12.3.
  double rounded = std::round(value * scale) / scale;
  // Minus zero compares equal to 0, so this assignment replaces it; otherwise "-0.0" would be
  // trimmed to "-0" below.
  if (rounded == 0) rounded = 0;  // no "-0"
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, decimals);
  std::string text(buffer, result.ptr);
  // Zeros are trimmed only after a decimal point; without this test "100" would shrink to "1".
  // "0.50" becomes "0.5", and "25.0" loses its zero here and its point just after.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return QString::fromStdString(text);
}

}  // namespace

// The localizer is given the function Texts itself, not a finished table. The once flag makes
// repeated calls harmless, also from several threads.
void PreviewRegisterTexts() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::TLocalizer::Instance().RegisterProduct(QString::fromLatin1(PreviewLocalizerProduct), Texts);
  });
}

// Registers on every call, so callers need no set-up step before asking for a text.
QString PreviewText(const char* name) {
  PreviewRegisterTexts();
  return platform::TLocalizer::Instance().Text(QString::fromLatin1(PreviewLocalizerProduct), QString::fromLatin1(name));
}

// pmuDefault has no text of its own and gives an empty string; FormatPreviewMeasurement replaces
// it with millimetres before it asks.
QString PreviewUnitsText(TPreviewMeasurementUnits units) {
  switch (units) {
    case TPreviewMeasurementUnits::pmuInches: return PreviewText("sPreviewUnitsInches");
    case TPreviewMeasurementUnits::pmuMillimeters: return PreviewText("sPreviewUnitsMillimeters");
    case TPreviewMeasurementUnits::pmuCentimeters: return PreviewText("sPreviewUnitsCentimeters");
    case TPreviewMeasurementUnits::pmuPoints: return PreviewText("sPreviewUnitsPoints");
    case TPreviewMeasurementUnits::pmuPicas: return PreviewText("sPreviewUnitsPicas");
    case TPreviewMeasurementUnits::pmuDefault: break;
  }
  return {};
}

QString FormatPreviewMeasurement(int64_t v, TPreviewMeasurementUnits units) {
  double number = 0;
  int decimals = 1;
  switch (units) {
    case TPreviewMeasurementUnits::pmuInches: number = double(v) / 254; decimals = 2; break;
    case TPreviewMeasurementUnits::pmuCentimeters: number = double(v) / 100; decimals = 2; break;
    case TPreviewMeasurementUnits::pmuPoints: number = double(v) * 72 / 254; break;
    case TPreviewMeasurementUnits::pmuPicas: number = double(v) * 6 / 254; decimals = 2; break;
    case TPreviewMeasurementUnits::pmuDefault:
      // The unit is changed as well as the number, because the suffix is looked up from it after
      // the switch.
      units = TPreviewMeasurementUnits::pmuMillimeters;
      [[fallthrough]];
    case TPreviewMeasurementUnits::pmuMillimeters: number = double(v) / 10; break;
  }
  return FormatNumber(number, decimals) + QLatin1Char(' ') + PreviewUnitsText(units);
}

// Only the metric system gives millimetres; both the US and the UK imperial systems of QLocale
// give inches.
TPreviewMeasurementUnits PreviewLocaleMeasurementUnits() {
  return QLocale().measurementSystem() == QLocale::MetricSystem ? TPreviewMeasurementUnits::pmuMillimeters
                                                                 : TPreviewMeasurementUnits::pmuInches;
}

// --- The six kinds -------------------------------------------------------------------

namespace {

// Measured rightwards from the page's left edge. The right margin's current value and the minimum
// useful width are taken off the page width: with a width of 2100, a useful width of 100 and a
// right margin of 254, the limit is 1746.
class TMarginLeft : public TPreviewPageMargin {
 public:
  using TPreviewPageMargin::TPreviewPageMargin;
  TPreviewMarginKind Kind() const override { return TPreviewMarginKind::pmkLeft; }
  QString DefaultCaption() const override { return PreviewText("sPreviewLeftMargin"); }
  // The maximum is never allowed below the effective minimum, so the range cannot turn inside out
  // on a narrow page.
  int32_t GetPageMaxValue() const override { return std::max(EffectiveMinValue(), GetMinValueLimit()); }
  int32_t GetMinValueLimit() const override {
    return SaturateInt32(int64_t(ActualPageSize().X) - MinUsefulSize().X - Margins().Right().Value());
  }

 protected:
  int32_t OffsetToPos(int32_t px) const override { return SaturateInt32(int64_t(PageBounds().Left) + px); }
  int32_t PosToOffset(int32_t pos) const override { return SaturateInt32(int64_t(pos) - PageBounds().Left); }
  bool GetIsForward() const override { return true; }
  bool GetIsVertical() const override { return true; }
};

// Mirror of the left margin, measured leftwards from the right edge, so a larger value means a
// smaller position. SetDraggingPos has to allow for that reversed order.
class TMarginRight : public TPreviewPageMargin {
 public:
  using TPreviewPageMargin::TPreviewPageMargin;
  TPreviewMarginKind Kind() const override { return TPreviewMarginKind::pmkRight; }
  QString DefaultCaption() const override { return PreviewText("sPreviewRightMargin"); }
  int32_t GetPageMaxValue() const override { return std::max(EffectiveMinValue(), GetMinValueLimit()); }
  int32_t GetMinValueLimit() const override {
    return SaturateInt32(int64_t(ActualPageSize().X) - MinUsefulSize().X - Margins().Left().Value());
  }

 protected:
  // PageBounds().Right lies one past the last column, hence the 1: with Right = 800, offset 0 is
  // position 799, and PosToOffset(799) gives 0 again. The two conversions must stay exact
  // inverses.
  int32_t OffsetToPos(int32_t px) const override { return SaturateInt32(int64_t(PageBounds().Right) - px - 1); }
  int32_t PosToOffset(int32_t pos) const override { return SaturateInt32(int64_t(PageBounds().Right) - 1 - pos); }
  bool GetIsForward() const override { return false; }
  bool GetIsVertical() const override { return true; }
};

// Bounded below by the header's value and above by the room the bottom margin and footer need.
class TMarginTop : public TPreviewPageMargin {
 public:
  using TPreviewPageMargin::TPreviewPageMargin;
  TPreviewMarginKind Kind() const override { return TPreviewMarginKind::pmkTop; }
  QString DefaultCaption() const override { return PreviewText("sPreviewTopMargin"); }
  int32_t GetPageMaxValue() const override {
    const TPreviewPageMargins& m = Margins();
    // Uses the neighbours' MinValue, not their EffectiveMinValue: the bottom margin's effective
    // minimum asks for its own maximum, which looks back at the top margin, and the calls would
    // never end if both sides did so.
    return SaturateInt32(int64_t(ActualPageSize().Y) - MinUsefulSize().Y -
                         std::max({m.Bottom().Value(), m.Bottom().MinValue(), m.Footer().MinValue()}));
  }
  // The header's value is the floor, but capped at the maximum so that the minimum cannot exceed
  // it: a header of 300 with a maximum of 250 gives 250.
  int32_t GetPageMinValue() const override { return std::min(Margins().Header().Value(), EffectiveMaxValue()); }
  int32_t GetMinValueLimit() const override {
    return SaturateInt32(int64_t(ActualPageSize().Y) - MinUsefulSize().Y - Margins().Bottom().Value());
  }

 protected:
  int32_t OffsetToPos(int32_t px) const override { return SaturateInt32(int64_t(PageBounds().Top) + px); }
  int32_t PosToOffset(int32_t pos) const override { return SaturateInt32(int64_t(pos) - PageBounds().Top); }
  bool GetIsForward() const override { return true; }
  bool GetIsVertical() const override { return false; }
};

// Mirror of the top margin: measured upwards from the page's bottom edge, with the footer as its
// floor. The same rule against mutual calls between effective limits applies to its maximum.
class TMarginBottom : public TPreviewPageMargin {
 public:
  using TPreviewPageMargin::TPreviewPageMargin;
  TPreviewMarginKind Kind() const override { return TPreviewMarginKind::pmkBottom; }
  QString DefaultCaption() const override { return PreviewText("sPreviewBottomMargin"); }
  int32_t GetPageMaxValue() const override {
    const TPreviewPageMargins& m = Margins();
    return SaturateInt32(int64_t(ActualPageSize().Y) - MinUsefulSize().Y -
                         std::max({m.Top().Value(), m.Top().MinValue(), m.Header().MinValue()}));
  }
  int32_t GetPageMinValue() const override { return std::min(Margins().Footer().Value(), EffectiveMaxValue()); }
  int32_t GetMinValueLimit() const override {
    return SaturateInt32(int64_t(ActualPageSize().Y) - MinUsefulSize().Y - Margins().Top().Value());
  }

 protected:
  int32_t OffsetToPos(int32_t px) const override { return SaturateInt32(int64_t(PageBounds().Bottom) - px - 1); }
  int32_t PosToOffset(int32_t pos) const override { return SaturateInt32(int64_t(PageBounds().Bottom) - 1 - pos); }
  bool GetIsForward() const override { return false; }
  bool GetIsVertical() const override { return false; }
};

// Takes its position arithmetic and minimum limit from the top margin but replaces the page
// limits. Its floor must be its own MinValue; the inherited one would refer to the header's own
// value, and the header could then never be lowered.
class TMarginHeader : public TMarginTop {
 public:
  using TMarginTop::TMarginTop;
  TPreviewMarginKind Kind() const override { return TPreviewMarginKind::pmkHeader; }
  QString DefaultCaption() const override { return PreviewText("sPreviewHeaderMargin"); }
  // 127 tenths of a millimetre, which is half an inch.
  int32_t DefaultValue() const override { return 127; }
  int32_t GetPageMaxValue() const override {
    return SaturateInt32(int64_t(ActualPageSize().Y) - MinUsefulSize().Y - Margins().Bottom().Value());
  }
  int32_t GetPageMinValue() const override { return MinValue(); }
  bool AffectsPageCount() const override { return false; }
};

// Relates to the bottom margin as the header does to the top one: same edge and direction, own
// floor, and a ceiling that depends on the top margin's current value.
class TMarginFooter : public TMarginBottom {
 public:
  using TMarginBottom::TMarginBottom;
  TPreviewMarginKind Kind() const override { return TPreviewMarginKind::pmkFooter; }
  QString DefaultCaption() const override { return PreviewText("sPreviewFooterMargin"); }
  int32_t DefaultValue() const override { return 127; }
  int32_t GetPageMaxValue() const override {
    return SaturateInt32(int64_t(ActualPageSize().Y) - MinUsefulSize().Y - Margins().Top().Value());
  }
  int32_t GetPageMinValue() const override { return MinValue(); }
  bool AffectsPageCount() const override { return false; }
};

}  // namespace

// --- Margin --------------------------------------------------------------------------

TPreviewPageMargin::TPreviewPageMargin(TPreviewPageMargins& margins) : FMargins(margins) {}

// The flag decides, not the text, so a caption deliberately set to an empty string stays empty.
QString TPreviewPageMargin::Caption() const { return FIsCaptionAssigned ? FCaption : DefaultCaption(); }

void TPreviewPageMargin::SetCaption(const QString& value) {
  // Setting the text already shown does not mark the caption as assigned, so a default caption
  // goes on coming from the localizer.
  if (value == Caption()) return;
  FCaption = value;
  FIsCaptionAssigned = true;
}

void TPreviewPageMargin::ResetCaption() {
  FCaption.clear();
  FIsCaptionAssigned = false;
}

void TPreviewPageMargin::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  Changed(false);
}

void TPreviewPageMargin::SetVisible(bool value) {
  if (value == FVisible) return;
  FVisible = value;
  Changed(false);
}

// False without a preview or while it loads. The limits then come from FMinValue and FMaxValue
// alone, so values set during loading are not cut to a page size.
bool TPreviewPageMargin::HasPageSizes() const {
  TCustomPreview* preview = FMargins.Preview();
  return preview && !preview->IsLoading();
}

TIPoint TPreviewPageMargin::ActualPageSize() const {
  TCustomPreview* preview = FMargins.Preview();
  return preview ? preview->CurrentPageSizeOptions().ActualSize() : TIPoint{};
}

TIPoint TPreviewPageMargin::MinUsefulSize() const {
  TCustomPreview* preview = FMargins.Preview();
  return preview ? preview->CurrentPageSizeOptions().MinUsefulSize() : TIPoint{};
}

TIRect TPreviewPageMargin::PageBounds() const {
  TCustomPreview* preview = FMargins.Preview();
  return preview ? preview->MarginPageBounds() : TIRect{};
}

// An FMaxValue of -1 means no limit of its own. With page sizes the smaller limit wins (page 1746,
// own 500: 500); without them -1 may be returned, and callers must read it as unlimited.
int32_t TPreviewPageMargin::EffectiveMaxValue() const {
  if (!HasPageSizes()) return FMaxValue;
  const int32_t page = GetPageMaxValue();
  return FMaxValue != -1 ? std::min(page, FMaxValue) : page;
}

int32_t TPreviewPageMargin::EffectiveMinValue() const {
  if (!HasPageSizes()) return FMinValue;
  return std::max(FMinValue, GetPageMinValue());
}

void TPreviewPageMargin::SetValue(int32_t value) {
  const int32_t maxValue = EffectiveMaxValue();
  // The minimum is applied before the maximum, so the maximum wins if the two conflict.
  value = std::max(value, EffectiveMinValue());
  // -1 means unlimited only when there are no page sizes; with them it is a computed limit and is
  // applied like any other.
  if (maxValue != -1 || HasPageSizes()) value = std::min(value, maxValue);
  if (value == FValue) return;
  FValue = value;
  TCustomPreview* preview = FMargins.Preview();
  // While loading, the value is stored silently. Otherwise DoMarginChanged is called even inside
  // an update bracket; only the write to the page size waits for EndUpdate.
  if (preview && !preview->IsLoading()) {
    preview->DoMarginChanged(*this);
    Changed(true);
  }
}

void TPreviewPageMargin::SetMinValue(int32_t value) {
  value = std::max(value, 0);
  if (value == FMinValue) return;
  if (HasPageSizes()) value = std::min(GetMinValueLimit(), value);
  FMinValue = value;
  // Raising the minimum past the maximum pulls the maximum along: with limits 0 and 300, a new
  // minimum of 400 makes both 400, if the page allows it. SetMaxValue calls back here, but
  // FMinValue is already stored, so that call returns at once. Keep the store ahead of the call.
  if (FMaxValue != -1 && FMaxValue < value) SetMaxValue(value);
  SetValue(std::max(FMinValue, FValue));
}

void TPreviewPageMargin::SetMaxValue(int32_t value) {
  // Anything below -1 becomes -1, which removes the limit and leaves value and minimum as they
  // are.
  value = std::max(-1, value);
  if (value == FMaxValue) return;
  FMaxValue = value;
  if (value != -1) {
    // With a minimum of 100, a new maximum of 50 brings the value to 50 first, since SetValue lets
    // the maximum win, and then lowers the minimum to 50.
    SetValue(std::min(FValue, value));
    SetMinValue(std::min(FMinValue, FMaxValue));
  }
}

int32_t TPreviewPageMargin::GetSelectionDistance() const {
  TCustomPreview* preview = FMargins.Preview();
  // Three pixels at normal density, rounded to the nearest: a scale of 1.5 gives 4.5 and so 5.
  // HasPoint adds this distance on both sides of the line.
  return int32_t(std::lround(3 * (preview ? preview->DPIScaleFactor() : 1.0)));
}

int32_t TPreviewPageMargin::VisibleValue() const {
  TCustomPreview* preview = FMargins.Preview();
  const int64_t zoom = preview ? preview->ScaledZoomFactor() : 100;
  // 254 units make 96 pixels at 100 %, and 144 at 150 %. Each division truncates, so 100 units
  // become 37 pixels. SetDraggingPos and PosToValue repeat this formula and must divide in the
  // same order to land on the same pixel.
  return SaturateInt32(int64_t(FValue) * 96 / 254 * zoom / 100);
}

int32_t TPreviewPageMargin::PixelsToValue(int32_t pixels) const {
  TCustomPreview* preview = FMargins.Preview();
  // At least 1, because the zoom is a divisor here.
  const int64_t zoom = std::max<int64_t>(preview ? preview->ScaledZoomFactor() : 100, 1);
  // Reverses VisibleValue only approximately because of the truncation: 37 pixels at 100 % give
  // 97, not the 100 they came from. PosToValue makes up for this.
  return SaturateInt32(int64_t(pixels) * 100 / zoom * 254 / 96);
}

bool TPreviewPageMargin::IsDragging() const {
  TCustomPreview* preview = FMargins.Preview();
  return preview && preview->DraggingMargin() == this;
}

void TPreviewPageMargin::SetDraggingPos(int32_t value) {
  // PreviewNoDraggingPos marks the absence of a position and must be stored unchanged, not
  // clamped.
  if (value != PreviewNoDraggingPos) {
    int32_t a = OffsetToPos(SaturateInt32(int64_t(EffectiveMinValue()) * 96 / 254 *
                                          (FMargins.Preview() ? FMargins.Preview()->ScaledZoomFactor() : 100) / 100));
    int32_t b = OffsetToPos(SaturateInt32(int64_t(EffectiveMaxValue()) * 96 / 254 *
                                          (FMargins.Preview() ? FMargins.Preview()->ScaledZoomFactor() : 100) / 100));
    // For margins measured from the right or bottom edge the minimum has the larger position. With
    // the edge at 800, limits 0 and 500 at 100 % give 799 and 611; std::clamp needs them in
    // ascending order.
    if (a > b) std::swap(a, b);
    value = std::clamp(value, a, b);
  }
  FDraggingPos = value;
}

// Gives -1 when no dragging position is set.
int32_t TPreviewPageMargin::DraggingValue() const {
  return IsDraggingPosAssigned() ? PosToValue(FDraggingPos) : -1;
}

int32_t TPreviewPageMargin::PosToValue(int32_t pos) const {
  const int64_t zoom = FMargins.Preview() ? FMargins.Preview()->ScaledZoomFactor() : 100;
  const auto toPos = [&](int32_t value) { return OffsetToPos(SaturateInt32(int64_t(value) * 96 / 254 * zoom / 100)); };
  const int32_t minValue = EffectiveMinValue(), maxValue = EffectiveMaxValue();
  // Positions that match a known value return that value exactly instead of a rounded one. A
  // margin of 100 sits at pixel 37, which would convert back to 97, so a line dropped where it
  // started would otherwise change the margin. The limits are tried before the current value and
  // win where they share its pixel.
  if (pos == toPos(minValue)) return minValue;
  if (maxValue != -1 && pos == toPos(maxValue)) return maxValue;
  if (pos == toPos(FValue)) return FValue;
  return PixelsToValue(PosToOffset(pos));
}

TIRect TPreviewPageMargin::LineRect() const {
  const TIRect page = PageBounds();
  // During a drag the line follows the dragging position while FValue stays untouched.
  const int32_t pos = IsDragging() && IsDraggingPosAssigned() ? FDraggingPos : OffsetToPos(VisibleValue());
  if (IsVertical()) return {pos, page.Top, SaturateInt32(int64_t(pos) + 1), page.Bottom};
  return {page.Left, pos, page.Right, SaturateInt32(int64_t(pos) + 1)};
}

bool TPreviewPageMargin::HasPoint(TIPoint point) const {
  if (!FVisible || !FEnabled) return false;
  const int32_t d = GetSelectionDistance();
  const TIRect line = LineRect();
  // The line is widened only across its direction, so points beyond the ends of the page do not
  // count.
  return (IsVertical() ? line.Inflated(d, 0) : line.Inflated(0, d)).Contains(point);
}

QString TPreviewPageMargin::DisplayText() const {
  // While dragging, the text shows the value the current position stands for, not the stored one.
  const int32_t value = IsDragging() && IsDraggingPosAssigned() ? DraggingValue() : FValue;
  TCustomPreview* preview = FMargins.Preview();
  const TPreviewMeasurementUnits units =
      preview ? preview->ActualMeasurementUnits() : TPreviewMeasurementUnits::pmuMillimeters;
  return Caption() + QStringLiteral(": ") + FormatPreviewMeasurement(value, units);
}

void TPreviewPageMargin::Changed(bool full) { FMargins.Update(full ? nullptr : this); }

// The limits go in before the value, since SetValue clamps to those in force. The caption is not
// copied.
void TPreviewPageMargin::Assign(const TPreviewPageMargin& source) {
  FMargins.BeginUpdate();
  SetEnabled(source.Enabled());
  SetMaxValue(source.MaxValue());
  SetMinValue(source.MinValue());
  SetValue(source.Value());
  SetVisible(source.Visible());
  FMargins.EndUpdate();
}

void TPreviewPageMargin::RestoreDefaults() {
  FMargins.BeginUpdate();
  SetEnabled(true);
  // Both own limits are cleared first so that they cannot hold back the default value; the page's
  // limits still apply.
  SetMaxValue(-1);
  SetMinValue(0);
  SetValue(DefaultValue());
  SetVisible(true);
  ResetCaption();
  FMargins.EndUpdate();
}

// --- Collection ----------------------------------------------------------------------

TPreviewPageMargins::TPreviewPageMargins(TCustomPreview* preview) : FPreview(preview) {
  // All six must exist before the defaults are set, because the limits of one margin read the
  // others. The collection's Assign pairs margins by these indexes.
  FMargins[0] = std::make_unique<TMarginLeft>(*this);
  FMargins[1] = std::make_unique<TMarginTop>(*this);
  FMargins[2] = std::make_unique<TMarginRight>(*this);
  FMargins[3] = std::make_unique<TMarginBottom>(*this);
  FMargins[4] = std::make_unique<TMarginHeader>(*this);
  FMargins[5] = std::make_unique<TMarginFooter>(*this);
  FUpdateCount = 1;  // the defaults are not written anywhere
  for (auto& margin : FMargins) margin->RestoreDefaults();
  // Reset directly rather than through EndUpdate, which would call Update and write the defaults.
  FUpdateCount = 0;
}

TPreviewPageMargins::~TPreviewPageMargins() = default;

// Compares the captions as currently shown, assigned or localized, ignoring case. The first match
// in array order wins; null when there is none.
TPreviewPageMargin* TPreviewPageMargins::MarginsByCaption(const QString& caption) const {
  for (const auto& margin : FMargins)
    if (margin->Caption().compare(caption, Qt::CaseInsensitive) == 0) return margin.get();
  return nullptr;
}

void TPreviewPageMargins::EndUpdate() {
  // A surplus EndUpdate is ignored instead of driving the count below zero. The outermost one
  // updates even if nothing changed in between.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Update(nullptr);
}

void TPreviewPageMargins::Assign(const TPreviewPageMargins& source) {
  BeginUpdate();
  // Each margin opens its own bracket inside this one, so the count stays above zero until the
  // last margin is done.
  for (size_t i = 0; i < FMargins.size(); ++i) FMargins[i]->Assign(*source.FMargins[i]);
  EndUpdate();
}

void TPreviewPageMargins::RestoreDefaults() {
  BeginUpdate();
  for (auto& margin : FMargins) margin->RestoreDefaults();
  EndUpdate();
}

void TPreviewPageMargins::Update(TPreviewPageMargin* /*margin*/) {
  // A call stopped here is not remembered. For the collection's own bracket EndUpdate calls again;
  // nothing here repeats it after loading or an update lock of the preview.
  if (!FPreview || FUpdateCount > 0 || FPreview->IsLoading() || FPreview->IsUpdateLocked()) return;
  // The values are written before PageParametersChanged, so the page size already holds them when
  // the preview reacts.
  FPreview->WriteMarginsToPageSize({Left().Value(), Top().Value(), Right().Value(), Bottom().Value()},
                                   Header().Value(), Footer().Value());
  FPreview->PageParametersChanged();
}

}  // namespace pdf

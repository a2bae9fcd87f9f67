#pragma once
// The preview's page margins (six kinds, values in tenths of a millimetre),
// their limits from the page size, the measurement units they are shown in,
// and the preview's own texts. The viewers of this program keep margins
// hidden and undraggable; the margins exist as data and logic, and their
// lines are painted, never drawn onto the screen directly.

#include "pdf/viewer/preview_types.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace pdf {

class TCustomPreview;
class TPreviewPageMargins;

enum class TPreviewMeasurementUnits { pmuDefault, pmuInches, pmuMillimeters, pmuCentimeters, pmuPoints, pmuPicas };

// The preview's texts, registered with the localizer under the product
// PreviewLocalizerProduct and read when shown: sPreviewPage "&Page",
// sPreviewNoPages, the six margin captions, the five unit names and
// sPreviewOutOfResources.
inline constexpr const char* PreviewLocalizerProduct = "Preview";
void PreviewRegisterTexts();
QString PreviewText(const char* name);

// The unit's text ("mm"); pmuDefault has none.
QString PreviewUnitsText(TPreviewMeasurementUnits units);
// A length of tenths of a millimetre in the unit, as "25.4 mm" (locale-free;
// one or two decimals as the unit allows, trailing zeros dropped). pmuDefault
// is taken as millimetres.
QString FormatPreviewMeasurement(int64_t tenthsOfMillimetre, TPreviewMeasurementUnits units);
// Millimetres for a metric user locale, else inches.
TPreviewMeasurementUnits PreviewLocaleMeasurementUnits();

enum class TPreviewMarginKind { pmkLeft, pmkTop, pmkRight, pmkBottom, pmkHeader, pmkFooter };

// No dragging position.
inline constexpr int32_t PreviewNoDraggingPos = INT32_MIN;

class TPreviewPageMargin {
 public:
  explicit TPreviewPageMargin(TPreviewPageMargins& margins);
  virtual ~TPreviewPageMargin() = default;

  TPreviewPageMargins& Margins() const { return FMargins; }
  virtual TPreviewMarginKind Kind() const = 0;

  QString Caption() const;
  void SetCaption(const QString& value);
  bool IsCaptionAssigned() const { return FIsCaptionAssigned; }
  // Back to the kind's own caption.
  void ResetCaption();
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool value);
  int32_t MinValue() const { return FMinValue; }
  void SetMinValue(int32_t value);
  // -1: no maximum of its own.
  int32_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int32_t value);
  int32_t Value() const { return FValue; }
  // Clamped to the effective limits (the maximum wins over the minimum).
  void SetValue(int32_t value);
  // The page-derived limits lowered or raised by the margin's own.
  int32_t EffectiveMaxValue() const;
  int32_t EffectiveMinValue() const;

  bool IsForward() const { return GetIsForward(); }
  bool IsVertical() const { return GetIsVertical(); }
  // The value in pixels at the preview's current zoom.
  int32_t VisibleValue() const;
  // Caption, ": " and the value (the dragging value while dragged) in the preview's units.
  QString DisplayText() const;

  // Dragging (screen coordinate across the line).
  int32_t DraggingPos() const { return FDraggingPos; }
  void SetDraggingPos(int32_t value);
  bool IsDraggingPosAssigned() const { return FDraggingPos != PreviewNoDraggingPos; }
  bool IsDragging() const;
  // PosToValue of the dragging position; -1 without one.
  int32_t DraggingValue() const;
  // The value for a position across the line: the positions of the limits
  // and of the current value map to them exactly.
  int32_t PosToValue(int32_t pos) const;
  // The line: one pixel wide or high across the selected page.
  TIRect LineRect() const;
  bool HasPoint(TIPoint point) const;

  void Assign(const TPreviewPageMargin& source);
  void RestoreDefaults();

  virtual int32_t DefaultValue() const { return 254; }
  virtual QString DefaultCaption() const = 0;
  virtual int32_t GetPageMaxValue() const = 0;
  virtual int32_t GetPageMinValue() const { return FMinValue; }
  virtual int32_t GetMinValueLimit() const = 0;
  virtual bool AffectsPageCount() const { return true; }

 protected:
  // The position across the line of an offset from the page edge, and back.
  virtual int32_t OffsetToPos(int32_t pixels) const = 0;
  virtual int32_t PosToOffset(int32_t pos) const = 0;
  virtual bool GetIsForward() const = 0;
  virtual bool GetIsVertical() const = 0;
  int32_t GetSelectionDistance() const;
  void Changed(bool full);
  // The page's bounds on screen and the current page size (tenths of a millimetre).
  TIRect PageBounds() const;
  TIPoint ActualPageSize() const;
  TIPoint MinUsefulSize() const;
  // Page sizes are known: a preview that is not loading.
  bool HasPageSizes() const;
  int32_t PixelsToValue(int32_t pixels) const;

 private:
  TPreviewPageMargins& FMargins;
  int32_t FValue = 254;
  int32_t FMinValue = 0;
  int32_t FMaxValue = -1;
  bool FEnabled = true;
  bool FVisible = true;
  QString FCaption;
  bool FIsCaptionAssigned = false;
  int32_t FDraggingPos = PreviewNoDraggingPos;
};

class TPreviewPageMargins {
 public:
  explicit TPreviewPageMargins(TCustomPreview* preview);
  ~TPreviewPageMargins();

  TCustomPreview* Preview() const { return FPreview; }
  int32_t Count() const { return int32_t(FMargins.size()); }
  TPreviewPageMargin& Margins(int32_t index) const { return *FMargins[size_t(index)]; }
  TPreviewPageMargin& ByKind(TPreviewMarginKind kind) const { return *FMargins[size_t(kind)]; }
  // Case-insensitive; nullptr when none has the caption.
  TPreviewPageMargin* MarginsByCaption(const QString& caption) const;
  TPreviewPageMargin& Left() const { return ByKind(TPreviewMarginKind::pmkLeft); }
  TPreviewPageMargin& Top() const { return ByKind(TPreviewMarginKind::pmkTop); }
  TPreviewPageMargin& Right() const { return ByKind(TPreviewMarginKind::pmkRight); }
  TPreviewPageMargin& Bottom() const { return ByKind(TPreviewMarginKind::pmkBottom); }
  TPreviewPageMargin& Header() const { return ByKind(TPreviewMarginKind::pmkHeader); }
  TPreviewPageMargin& Footer() const { return ByKind(TPreviewMarginKind::pmkFooter); }

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  void Assign(const TPreviewPageMargins& source);
  void RestoreDefaults();
  // Writes the values into the preview's current page size options and
  // tells the preview (not while it loads or is updating).
  void Update(TPreviewPageMargin* margin);

 private:
  TCustomPreview* FPreview;
  int32_t FUpdateCount = 0;
  std::array<std::unique_ptr<TPreviewPageMargin>, 6> FMargins;
};

}  // namespace pdf

#pragma once
// The distance between the baselines of two lines of field text at a font
// size: from an editable font's metrics, or, for multi-line fields, from the
// line spacing of the PDF font their default appearance selects.

#include "fonts/font_file.h"

namespace pdf {

class TPDFCustomFont;

class TPDFCustomSpacing {
 public:
  virtual ~TPDFCustomSpacing() = default;
  // The spacing at the size, in single precision.
  virtual float GetValue(float fontSize) const = 0;
};

class TPDFLineSpacing : public TPDFCustomSpacing {
 public:
  explicit TPDFLineSpacing(const TFontFileFontMetrics& metrics) : FMetrics(metrics) {}
  float GetValue(float fontSize) const override { return float(FMetrics.FLineSpacing * fontSize); }

 private:
  TFontFileFontMetrics FMetrics;
};

class TPDFMultiLineWidgetLineSpacing : public TPDFCustomSpacing {
 public:
  // The font's own line spacing (thousandths of an em).
  explicit TPDFMultiLineWidgetLineSpacing(const TPDFCustomFont& font);
  // A spacing of `actualSpacing` ems.
  explicit TPDFMultiLineWidgetLineSpacing(double actualSpacing) : FActualSpacing(actualSpacing) {}
  float GetValue(float fontSize) const override { return float(FActualSpacing * fontSize); }
  double ActualSpacing() const noexcept { return FActualSpacing; }

 private:
  double FActualSpacing;
};

}  // namespace pdf

#pragma once
// The format of field text: horizontal and vertical alignment, direction,
// wrapping, line limit and clipping flags, hotkey prefixes, margins as
// multiples of the font size, and trimming. The formatters and painters of
// form-field text share it.

#include "pdf/text/pdf_glyph_runs.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

enum class TPDFStringAlignment : uint8_t { saNear, saCenter, saFar };
enum class TPDFHotkeyPrefix : uint8_t { hpNone, hpHide };
enum class TPDFStringTrimming : uint8_t { stNone, stCharacter, stWord, stEllipsisCharacter, stEllipsisWord };

// Format flag bits (only the low seven bits count; bit 1 has no effect).
inline constexpr uint8_t PDFStringFormatNoWrap = 2;
inline constexpr uint8_t PDFStringFormatLineLimit = 4;
inline constexpr uint8_t PDFStringFormatNoClip = 8;

class TPDFEditableFontData;

// An editable font with its size: what field text is laid out and painted
// with. Underline and strike-out strokes are a fourteenth of the size wide.
struct TPDFEditableFontInfo {
  TPDFEditableFontData* FontData = nullptr;  // not owned
  float FontSize = 0;
  float GetLineWidth() const { return FontSize / 14; }
};

// Finished lines of glyphs; whoever holds the list owns the runs.
using TPDFGlyphRunList = std::vector<std::unique_ptr<TPDFGlyphRun>>;

struct TPDFStringFormat {
  TPDFStringAlignment FAlignment = TPDFStringAlignment::saNear;
  bool FDirectionRightToLeft = false;
  uint8_t FFormatFlags = 0;
  TPDFHotkeyPrefix FHotkeyPrefix = TPDFHotkeyPrefix::hpNone;
  double FLeadingMarginFactor = 1.0 / 6.0;
  TPDFStringAlignment FLineAlignment = TPDFStringAlignment::saNear;
  // Carried with the format; the formatters take their tab interval as an argument.
  double FTabStopInterval = 0;
  double FTrailingMarginFactor = 1.0 / 6.0;
  TPDFStringTrimming FTrimming = TPDFStringTrimming::stCharacter;

  // Near alignment both ways, character trimming, no hotkeys, margins of a
  // sixth of the size, no flags.
  static TPDFStringFormat Create() { return {}; }
  static TPDFStringFormat Create(uint8_t flags);
  static TPDFStringFormat Create(const TPDFStringFormat& format) { return format; }
  TPDFStringFormat Clone() const { return *this; }
  // Line limit and no clipping, no trimming, no margins.
  static TPDFStringFormat CreateGenericTypographic();
  static TPDFStringFormat CreateGenericDefault() { return CreateGenericTypographic(); }

  bool HasFlag(uint8_t flag) const { return (FFormatFlags & flag & 0x7F) != 0; }
  bool operator==(const TPDFStringFormat&) const = default;
};

// Hotkey prefixes: with hpHide a single "&" is dropped (it marks the next
// character), "&&" gives one "&"; with hpNone the text stays as it is.
QString PDFProcessHotkeyPrefix(const QString& text, TPDFHotkeyPrefix prefix);

}  // namespace pdf

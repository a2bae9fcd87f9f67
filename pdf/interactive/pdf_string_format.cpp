/*
 * Makes the preset formats and removes hotkey marks from field text.
 */
#include "pdf/interactive/pdf_string_format.h"

namespace pdf {

TPDFStringFormat TPDFStringFormat::Create(uint8_t flags) {
  TPDFStringFormat format;
  format.FFormatFlags = flags;
  return format;
}

TPDFStringFormat TPDFStringFormat::CreateGenericTypographic() {
  TPDFStringFormat format = Create(PDFStringFormatLineLimit | PDFStringFormatNoClip);
  // A fresh format trims by character and has margins of a sixth of the size, so all three values
  // must be cleared.
  format.FTrimming = TPDFStringTrimming::stNone;
  format.FLeadingMarginFactor = 0;
  format.FTrailingMarginFactor = 0;
  return format;
}

QString PDFProcessHotkeyPrefix(const QString& text, TPDFHotkeyPrefix prefix) {
  if (prefix != TPDFHotkeyPrefix::hpHide) return text;
  QString result;
  result.reserve(text.size());
  bool pending = false;  // a single "&" seen just before
  // "a&&b&c" becomes "a&bc"; a lone "&" at the end is dropped.
  for (QChar c : text) {
    if (pending) {
      result += c;  // "&&" keeps one "&"; any other character ends the prefix
      pending = false;
    } else if (c == QLatin1Char('&')) {
      pending = true;
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace pdf

/*
 * Resolves the palette and font a dialog takes, its own palette winning over the master widget's,
 * and strips accelerator marks from captions.
 */
#include "pdf/viewer/folivexer_dialogs.h"

namespace pdf {

QPalette TFolivexerDialogsLookAndFeel::Palette() const {
  if (FPalette) return *FPalette;
  return FMaster ? FMaster->palette() : QPalette();
}

void TFolivexerDialogsLookAndFeel::Apply(QWidget& dialog) const {
  dialog.setPalette(Palette());
  if (FMaster) dialog.setFont(FMaster->font());
}

QString FolivexerStripAccelerator(const QString& caption) {
  QString result;
  result.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&') {
      // Both marks of a pair are consumed, so "A && &B" gives "A & B".
      if (i + 1 < caption.size() && caption[i + 1] == u'&') {
        result += u'&';
        ++i;
      }
      continue;
    }
    result += caption[i];
  }
  return result;
}

}  // namespace pdf

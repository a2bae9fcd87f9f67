/*
 * Supplies the captions of the rotate-pages dialog by identifier. The first lookup registers the
 * built-in English table with the shared localizer under this dialog's own product name, and every
 * lookup then asks the localizer for that product's text.
 */
#include "pdf/viewer/folivexer_page_texts.h"

#include "pdf/viewer/folivexer_texts.h"
#include "platform/localizer/localizer.h"

#include <mutex>

namespace pdf {

namespace {

// Pairs each identifier with its default text. An ampersand marks the keyboard mnemonic of the
// letter after it, and the %d marks are placeholders that the lookup here does not fill, so a
// replacement text has to suit the same arguments in the same order.
platform::TLocalizerTexts Texts() {
  return ViewerTextTable({
      {"sFolivexerRotatePagesDialogCaption", "Rotate Pages"},
      {"sFolivexerDialogButtonOK", "OK"},
      {"sFolivexerDialogButtonCancel", "Cancel"},
      {"sFolivexerRotatePagesDialogRotation", "&Rotation:"},
      {"sFolivexerRotatePagesDialogClockwise", "90 Degrees Clockwise"},
      {"sFolivexerRotatePagesDialogCounterclockwise", "90 Degrees Counterclockwise"},
      {"sFolivexerRotatePagesDialog180", "180 Degrees"},
      {"sFolivexerPrintDialogPageRangeAll", "&All"},
      {"sFolivexerPrintDialogPageRangeSelection", "&Selection"},
      {"sFolivexerPrintDialogPageRangeCurrentPage", "Curr&ent Page"},
      {"sFolivexerPrintDialogPageRangePages", "&Pages:"},
      {"sFolivexerPrintDialogPageRangesHint",
       "Enter page number and/or page ranges\nseparated by commas. For example: 1,3,5-12."},
      {"sFolivexerPrintDialogPageSubset", "Page Subset"},
      {"sFolivexerPrintDialogPageNumbers", "&Numbers:"},
      {"sFolivexerPrintDialogPageOrientation", "&Orientation:"},
      {"sFolivexerPrintDialogPageNumbersAll", "All"},
      {"sFolivexerPrintDialogPageNumbersOdd", "Odd"},
      {"sFolivexerPrintDialogPageNumbersEven", "Even"},
      {"sFolivexerPrintDialogPageOrientationAny", "Pages of Any Orientation"},
      {"sFolivexerPrintDialogPageOrientationPortrait", "&Portrait Pages"},
      {"sFolivexerPrintDialogPageOrientationLandscape", "&Landscape Pages"},
      {"sFolivexerPrintDialogPageRangeCaption", "Page Range: Selected %d of %d Pages"},
      {"sFolivexerPrintDialogPageNumbersOutOfRange", "Page numbers out of range (%d - %d)"},
  });
}

}  // namespace

QString FolivexerPageText(const char* name) {
  static std::once_flag once;
  // Registration has to precede the first Text call. call_once makes concurrent first callers wait
  // until it is done, and lets a later call try again if it throws.
  std::call_once(once, [] {
    // Texts is handed over as a function, not as a finished table.
    platform::TLocalizer::Instance().RegisterProduct(QString::fromLatin1(FolivexerPageTextsProduct), Texts);
  });
  return platform::TLocalizer::Instance().Text(QString::fromLatin1(FolivexerPageTextsProduct),
                                               QString::fromLatin1(name));
}

}  // namespace pdf

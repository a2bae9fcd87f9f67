/*
 * Supplies the viewer's user-visible texts and prepares strings for display. Texts is registered
 * with the localizer once, and FolivexerText makes sure of that before each lookup, so no separate
 * start-up call is needed; FolivexerFormatFileSize gets its unit names the same way.
 * FolivexerDocumentText unifies line breaks and bounds the length, and FolivexerPlainToolTip
 * builds on it to show a string literally in a rich-text tool tip. ViewerTextTable stands apart:
 * it builds a table of the same type from literal pairs and registers nothing.
 */
#include "pdf/viewer/folivexer_texts.h"

#include "pdf/core/pdf_utils.h"
#include "platform/localizer/localizer.h"

#include <mutex>

namespace pdf {

namespace {

// Builds the whole table anew on each call and keeps no state. The first string of a pair is the
// key that FolivexerText looks up, so renaming one means changing its callers too: the text search
// asks for sFolivexerTextSearchingNoMatchesFoundMessage and
// sFolivexerTextSearchingCompleteMessage, and FolivexerFormatFileSize for the four byte units.
// This function must not call FolivexerText itself: if the localizer ran it during registration,
// the same once_flag would be entered again and the thread would wait for itself.
platform::TLocalizerTexts Texts() {
  // Keys are plain ASCII, for which Latin-1 is enough; the texts are read as UTF-8, so a character
  // outside ASCII may be added to a text but not to a key.
  const auto t = [](const char* name, const char* text) {
    return std::pair<QString, QString>(QString::fromLatin1(name), QString::fromUtf8(text));
  };
  // Markers in a text belong to the code that fills them in, so an edited text must keep their
  // number, kind and order: "Page Range: Selected %d of %d Pages" needs two numbers, and the load
  // failure message has %1 and %2. Ampersands, trailing blanks and line breaks are stored exactly
  // as written. Equal texts have separate keys on purpose of use, as with "Print Pages..." in the
  // bookmark and the thumbnail menus, so one can be changed without the other.
  return {
      // --- The actions' captions and hints (49) ---
      t("sFolivexerActionCloseDocumentCaption", "Close"),
      t("sFolivexerActionCloseDocumentHint", "Close a document"),
      t("sFolivexerActionOpenDocumentCaption", "Open"),
      t("sFolivexerActionOpenDocumentHint", "Open a PDF file"),
      t("sFolivexerActionNavigationCaption", "Navigation"),
      t("sFolivexerActionFindCaption", "Find"),
      t("sFolivexerActionFindHint", "Find text"),
      t("sFolivexerActionGoToFirstPageCaption", "First Page"),
      t("sFolivexerActionGoToFirstPageHint", "Show first page"),
      t("sFolivexerActionGoToNextPageCaption", "Next Page"),
      t("sFolivexerActionGoToNextPageHint", "Show next page"),
      t("sFolivexerActionGoToNextViewCaption", "Next View"),
      t("sFolivexerActionGoToNextViewHint", "Go to the next view"),
      t("sFolivexerActionGoToPrevPageCaption", "Previous Page"),
      t("sFolivexerActionGoToPrevPageHint", "Show previous page"),
      t("sFolivexerActionGoToPrevViewCaption", "Previous View"),
      t("sFolivexerActionGoToPrevViewHint", "Return to the previous view"),
      t("sFolivexerActionGoToLastPageCaption", "Last Page"),
      t("sFolivexerActionGoToLastPageHint", "Show last page"),
      t("sFolivexerActionHandToolCaption", "Hand Tool"),
      t("sFolivexerActionRotateClockwiseCaption", "Rotate Clockwise"),
      t("sFolivexerActionRotateClockwiseHint", "Rotate the current view clockwise"),
      t("sFolivexerActionRotateCounterclockwiseCaption", "Rotate Counterclockwise"),
      t("sFolivexerActionRotateCounterclockwiseHint", "Rotate the current view counterclockwise"),
      t("sFolivexerActionRotateViewCaption", "Rotate View"),
      t("sFolivexerActionSelectAllCaption", "Select All"),
      t("sFolivexerActionSelectAllHint", "Select all text in a document"),
      t("sFolivexerActionPrintCaption", "&Print"),
      t("sFolivexerActionPrintHint", "Print"),
      t("sFolivexerActionSelectToolCaption", "Select Tool"),
      t("sFolivexerActionZoomInCaption", "Zoom In"),
      t("sFolivexerActionZoomInHint", "Zoom in to get a close-up view of the PDF document"),
      t("sFolivexerActionZoomOutCaption", "Zoom Out"),
      t("sFolivexerActionZoomOutHint", "Zoom out to see more of the page at a reduced size"),
      t("sFolivexerActionZoomListCaption", "Zoom"),
      t("sFolivexerActionZoomListHint", "Change the zoom level of the PDF document"),
      t("sFolivexerActionZoom10Caption", "10%"),
      t("sFolivexerActionZoom25Caption", "25%"),
      t("sFolivexerActionZoom50Caption", "50%"),
      t("sFolivexerActionZoom75Caption", "75%"),
      t("sFolivexerActionZoom100Caption", "100%"),
      t("sFolivexerActionZoom125Caption", "125%"),
      t("sFolivexerActionZoom150Caption", "150%"),
      t("sFolivexerActionZoom200Caption", "200%"),
      t("sFolivexerActionZoom400Caption", "400%"),
      t("sFolivexerActionZoom500Caption", "500%"),
      t("sFolivexerActionZoomActualSizeCaption", "Actual Size"),
      t("sFolivexerActionZoomToPageLevelCaption", "Zoom to Page Level"),
      t("sFolivexerActionZoomFitWidthCaption", "Fit Width"),
      // --- The dialogs, menus, navigation pane, find panel and size units (86) ---
      // The document properties dialog.
      t("sFolivexerDocumentPropertiesDialogAdvanced", "Advanced"),
      t("sFolivexerDocumentPropertiesDialogApplication", "Application:"),
      t("sFolivexerDocumentPropertiesDialogAuthor", "Author:"),
      t("sFolivexerDocumentPropertiesDialogCaption", "Document Properties"),
      t("sFolivexerDocumentPropertiesDialogCreated", "Created:"),
      t("sFolivexerDocumentPropertiesDialogDescription", "Description"),
      t("sFolivexerDocumentPropertiesDialogFile", "File:"),
      t("sFolivexerDocumentPropertiesDialogFileSize", "File Size:"),
      t("sFolivexerDocumentPropertiesDialogKeywords", "Keywords:"),
      t("sFolivexerDocumentPropertiesDialogLocation", "Location:"),
      t("sFolivexerDocumentPropertiesDialogModified", "Modified:"),
      t("sFolivexerDocumentPropertiesDialogNumberOfPages", "Number of Pages:"),
      t("sFolivexerDocumentPropertiesDialogPageSize", "Page Size:"),
      t("sFolivexerDocumentPropertiesDialogProducer", "Producer:"),
      t("sFolivexerDocumentPropertiesDialogRevision", "Revision"),
      t("sFolivexerDocumentPropertiesDialogSubject", "Subject:"),
      t("sFolivexerDocumentPropertiesDialogTitle", "Title:"),
      t("sFolivexerDocumentPropertiesDialogVersion", "Version:"),
      // The rotate pages dialog ("%d" filled in by the dialog, in order).
      t("sFolivexerRotatePagesDialogCaption", "Rotate Pages"),
      t("sFolivexerRotatePagesRotation", "&Rotation:"),
      t("sFolivexerRotatePagesClockwise90DegreesDirection", "90 Degrees Clockwise"),
      t("sFolivexerRotatePages180DegreesDirection", "180 Degrees"),
      t("sFolivexerRotatePagesCounterclockwise90DegreesDirection", "90 Degrees Counterclockwise"),
      t("sFolivexerRotatePagesPageRange", "Page Range: Selected %d of %d Pages"),
      t("sFolivexerRotatePagesPageSubset", "Page Subset"),
      t("sFolivexerRotatePagesPageNumbersSubset", "&Numbers:"),
      t("sFolivexerRotatePagesAllPagesSubset", "All"),
      t("sFolivexerRotatePagesOddPagesSubset", "Odd"),
      t("sFolivexerRotatePagesEvenPagesSubset", "Even"),
      t("sFolivexerRotatePagesPageOrientation", "&Orientation:"),
      t("sFolivexerRotatePagesAllOrientationSubset", "Pages of Any Orientation"),
      t("sFolivexerRotatePagesLandscapeOrientationSubset", "Landscape Pages"),
      t("sFolivexerRotatePagesPortraitOrientationSubset", "Portrait Pages"),
      // The viewer's password dialog.
      t("sFolivexerPasswordDialogCaption", "Enter Password"),
      t("sFolivexerPasswordDialogProtectedDocument",
        "This document is password protected. Enter a valid user or owner password to open it."),
      t("sFolivexerPasswordDialogPassword", "Password:"),
      t("sFolivexerPasswordDialogButtonCancel", "Cancel"),
      t("sFolivexerPasswordDialogButtonOK", "OK"),
      // The context menus.
      t("sFolivexerPopupMenuCopyImage", "Copy Image"),
      t("sFolivexerPopupMenuCopyText", "Copy"),
      t("sFolivexerPopupMenuDocumentProperties", "Document Properties..."),
      t("sFolivexerPopupMenuPrint", "Print..."),
      t("sFolivexerPopupMenuOpenAttachmentFileText", "Open File"),
      t("sFolivexerPopupMenuSaveAttachmentFileText", "Save Embedded File to Disk..."),
      // The find panel, the text search and the find panel's options menu.
      t("sFolivexerFindPanelFindCaption", "Search"),
      t("sFolivexerFindPanelNextButtonCaption", "Next"),
      t("sFolivexerFindPanelPreviousButtonCaption", "Previous"),
      t("sFolivexerTextSearchingNoMatchesFoundMessage", "Finished searching the document. No matches were found."),
      t("sFolivexerTextSearchingCompleteMessage", "Finished searching the document. No more matches were found."),
      t("sFolivexerFindPanelPopupMenuCaseSensitive", "Case Sensitive"),
      t("sFolivexerFindPanelPopupMenuWholeWords", "Whole Words Only"),
      // The bookmark menus.
      t("sFolivexerBookmarkPopupMenuGoToBookmark", "Go to Bookmark"),
      t("sFolivexerBookmarkPopupMenuPrintPages", "Print Pages..."),
      t("sFolivexerBookmarkPopupMenuPrintSections", "Print Sections..."),
      t("sFolivexerBookmarksOptionsPopupMenuCollapseTopLevelBookmarks", "Collapse Top-Level Bookmarks"),
      t("sFolivexerBookmarksOptionsPopupMenuExpandCurrentBookmark", "Expand Current Bookmark"),
      t("sFolivexerBookmarksOptionsPopupMenuExpandTopLevelBookmarks", "Expand Top-Level Bookmarks"),
      t("sFolivexerBookmarksOptionsPopupMenuHideAfterUse", "Hide After Use"),
      t("sFolivexerBookmarksOptionsPopupMenuLargeTextSize", "Large"),
      t("sFolivexerBookmarksOptionsPopupMenuMediumTextSize", "Medium"),
      t("sFolivexerBookmarksOptionsPopupMenuSmallTextSize", "Small"),
      t("sFolivexerBookmarksOptionsPopupMenuTextSize", "Text Size"),
      // The navigation pane (the attachment hint labels keep their trailing blank).
      t("sFolivexerNavigationPageAttachmentDescriptionCaption", "Description: "),
      t("sFolivexerNavigationPageAttachmentFileNameCaption", "Name: "),
      t("sFolivexerNavigationPageAttachmentFileSizeCaption", "Size: "),
      t("sFolivexerNavigationPageAttachmentModifiedCaption", "Modified: "),
      t("sFolivexerNavigationPageAttachmentsCaption", "Attachments"),
      t("sFolivexerNavigationPageOpenAttachmentButtonHint", "Open file in its native application"),
      t("sFolivexerNavigationPageSaveAttachmentButtonHint", "Save attachment"),
      t("sFolivexerNavigationPageBookmarksCaption", "Bookmarks"),
      t("sFolivexerNavigationPageExpandBookmarkButtonHint", "Expand current bookmark"),
      t("sFolivexerNavigationPageOptionsButtonHint", "Options"),
      t("sFolivexerNavigationPageExpandButtonHint", "Expand"),
      t("sFolivexerNavigationPageCollapseButtonHint", "Collapse"),
      t("sFolivexerNavigationPageHideButtonHint", "Hide"),
      t("sFolivexerNavigationPageThumbnailsCaption", "Page Thumbnails"),
      t("sFolivexerNavigationPageThumbnailsSizeTrackBarHint", "Zoom page thumbnails"),
      // The thumbnails menu.
      t("sFolivexerThumbnailPopupMenuEnlargePageThumbnails", "Enlarge Page Thumbnails"),
      t("sFolivexerThumbnailPopupMenuPrintPages", "Print Pages..."),
      t("sFolivexerThumbnailPopupMenuRotatePages", "Rotate Pages..."),
      t("sFolivexerThumbnailPopupMenuReducePageThumbnails", "Reduce Page Thumbnails"),
      // Size and length units.
      t("sFolivexerBytes", "Bytes"),
      t("sFolivexerKiloBytes", "KB"),
      t("sFolivexerMegaBytes", "MB"),
      t("sFolivexerGigaBytes", "GB"),
      t("sFolivexerUnitsInches", "in"),
      // --- The general password dialog (8) ---
      t("sPasswordDialogButtonCancel", "Cancel"),
      t("sPasswordDialogButtonOK", "OK"),
      t("sPasswordDialogCaption", "Password Protection"),
      t("sPasswordDialogCaptionConfirm", "Confirm Password"),
      t("sPasswordDialogPasswordNotes",
        "Caution: If you lose or forget the password, it cannot be recovered. It's recommended that you keep it "
        "in a safe place."),
      t("sPasswordDialogPassword", "&Enter password:"),
      t("sPasswordDialogPasswordConfirmation", "Reenter &password to proceed:"),
      t("sPasswordDialogPasswordNotMatch", "The passwords do not match."),
      // --- The print dialog's texts (7) ---
      t("sPrintDialogAll", "&All"),
      t("sPrintDialogCurrentPage", "Curr&ent Page"),
      t("sPrintDialogInvalidPageRanges", "Invalid page ranges"),
      t("sPrintDialogPageNumbersOutOfRange", "Page numbers out of range (%d - %d)"),
      t("sPrintDialogPages", "&Pages:"),
      t("sPrintDialogRangeLegend", "Enter page number and/or page ranges\r\nseparated by commas. For example: 1,3,5-12."),
      t("sPrintDialogSelection", "&Selection"),
      // --- This system's own ---
      // The open dialog's filter and the message of a file that did not load.
      t("sFolivexerOpenDialogFilter", "PDF Document (*.pdf *.PDF)"),
      t("sFolivexerLoadFailedMessage", "The file \"%1\" could not be opened.\n%2"),
      // Before a link's address or an attachment leaves the program.
      t("sFolivexerOpenConfirmationCaption", "Open"),
      t("sFolivexerOpenConfirmation", "Open \"%1\"?"),
      // The buttons of the rotate-pages dialog.
      t("sFolivexerDialogButtonOK", "OK"),
      t("sFolivexerDialogButtonCancel", "Cancel"),
      // "Open File" on an attachment of a type that is never opened.
      t("sFolivexerAttachmentTypeNotOpenedMessage",
        "This file type is not opened; save it with Save Embedded File to Disk..."),
      // A page shown as a notice in place of its picture, and the offer to
      // load a file that changed while it was open.
      t("sFolivexerPageNotDrawnNotice", "This page could not be displayed."),
      t("sFolivexerPageSourceDamagedNotice", "This page could not be read."),
      t("sFolivexerReloadDocumentButton", "Load the File Again"),
  };
}

}  // namespace

// Can be called any number of times and from several threads: the first call registers, and a call
// that arrives meanwhile waits until the registration is done. No caller can therefore get past
// this function before the product is known to the localizer.
void FolivexerRegisterTexts() {
  static std::once_flag once;
  // If the registration throws, call_once leaves the flag unset and passes the exception on, so
  // the next call tries again.
  std::call_once(once, [] {
    // Texts is passed as a function, without a call, so no table is built on this line; when and
    // how often it is built is up to the localizer. The product name given here must be the one
    // used in FolivexerText, or the lookup would address another product.
    platform::TLocalizer::Instance().RegisterProduct(QString::fromLatin1(FolivexerLocalizerProduct), Texts);
  });
}

// The name must be one of the keys in Texts, written in Latin-1. Markers such as %1 come back
// unfilled and are the caller's to replace.
QString FolivexerText(const char* name) {
  // Registering here lets a text be asked for at any time, even before other viewer code has run;
  // after the first call this costs little more than a check of the flag.
  FolivexerRegisterTexts();
  return platform::TLocalizer::Instance().Text(QString::fromLatin1(FolivexerLocalizerProduct),
                                               QString::fromLatin1(name));
}

// The number and the choice of unit are left to TPDFUtils; this function contributes the localized
// unit names.
QString FolivexerFormatFileSize(int64_t size, bool autoUnit) {
  // The names go by position, from the smallest unit to the largest: bytes, KB, MB, GB. Swapping
  // two would label sizes wrongly with no error. All four are looked up on every call, whichever
  // unit is used in the end, and none is kept between calls.
  return TPDFUtils::FormatFileSize(size, autoUnit,
                                   {FolivexerText("sFolivexerBytes"), FolivexerText("sFolivexerKiloBytes"),
                                    FolivexerText("sFolivexerMegaBytes"), FolivexerText("sFolivexerGigaBytes")});
}

// Returns the text with every line break as a single newline and at most the limit plus one
// ellipsis in length. Work is bounded by the raw limit, however long the input is. With a limit of
// 4 the raw limit is 9: five CR LF pairs, 10 characters, are first cut to four pairs and a lone
// CR, become 5 newlines, and end as 4 newlines and the ellipsis.
QString FolivexerDocumentText(const QString& text) {
  // A line break counts once however it is written, so twice the limit of the
  // raw text is enough to fill the limit after the breaks are made one.
  const qsizetype rawLimit = 2 * FolivexerDocumentTextLimit + 1;
  QString result = text.left(rawLimit);
  // The pairs must go first. If single CRs were replaced before them, each CR LF would turn into
  // two newlines and every line would be followed by an empty one.
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // This also catches a CR whose LF was cut off at the raw limit, so a split pair still counts as
  // one break.
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // A text within both limits is returned without an ellipsis. One longer than the raw limit
  // cannot shrink to the limit: its first 2 * limit + 1 characters hold at most limit pairs and
  // one more character, which leaves at least limit + 1. So the code below has more characters
  // than it keeps, and the index cut - 1 lies inside the string.
  if (result.size() <= FolivexerDocumentTextLimit && text.size() <= rawLimit) return result;
  qsizetype cut = FolivexerDocumentTextLimit;
  // Never half a surrogate pair.
  if (cut > 0 && result.at(cut - 1).isHighSurrogate()) --cut;
  // When the last kept character would be the first half of a surrogate pair, cut is one lower and
  // the result holds limit - 1 characters before the ellipsis.
  result.truncate(cut);
  // The ellipsis is added after the cut and is not counted in the limit, so a caller that reserves
  // space must allow for one character more.
  result.append(QChar(0x2026));
  return result;
}

// Turns a string into rich text that displays the same characters. The newlines are replaced after
// the escaping, because a break tag inserted earlier would be escaped too and appear as text. For
// "a & b", a newline and "c", the ampersand becomes an entity, the newline a break tag, and the
// tip shows two lines.
QString FolivexerPlainToolTip(const QString& text) {
  // The length is limited before the escaping. Cutting the escaped text could split an entity or a
  // tag, and would count an ampersand as five characters instead of one.
  const QString plain = FolivexerDocumentText(text);
  // An empty text has to give an empty string: the paragraph tags around nothing would still be a
  // non-empty tool tip.
  if (plain.isEmpty()) return {};
  // A tool tip reads any text that looks like markup as markup: the escaped
  // text inside a paragraph that keeps white space is shown as it stands.
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") +
         plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) + QStringLiteral("</p>");
}

// Takes pairs of key and text, both null-terminated, and converts them as the table above does:
// Latin-1 for keys, UTF-8 for texts. The strings are copied into QStrings, so the literals or
// buffers need to last only for the call. An empty list gives an empty table.
platform::TLocalizerTexts ViewerTextTable(std::initializer_list<std::pair<const char*, const char*>> texts) {
  platform::TLocalizerTexts table;
  table.reserve(texts.size());
  // Entries are appended in the order given and a repeated key is not merged or rejected here, so
  // keeping the keys unique is the caller's part.
  for (const auto& [name, text] : texts) table.emplace_back(QString::fromLatin1(name), QString::fromUtf8(text));
  return table;
}

}  // namespace pdf

#include "pdf/viewer/folivexer_texts.h"

#include "platform/localizer/localizer.h"

#include <mutex>

namespace pdf {

namespace {

platform::TLocalizerTexts Texts() {
  const auto t = [](const char* name, const char* text) {
    return std::pair<QString, QString>(QString::fromLatin1(name), QString::fromUtf8(text));
  };
  return {
      t("sFolivexerActionCloseDocumentCaption", "Close"),
      t("sFolivexerActionCloseDocumentHint", "Close a document"),
      t("sFolivexerActionOpenDocumentCaption", "Open"),
      t("sFolivexerActionOpenDocumentHint", "Open a PDF file"),
      t("sFolivexerActionNavigationCaption", "Navigation"),
      t("sFolivexerActionFindCaption", "Find"),
      t("sFolivexerFindPanelFindCaption", "Search"),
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
      // The viewer's password dialog.
      t("sFolivexerPasswordDialogCaption", "Enter Password"),
      t("sFolivexerPasswordDialogProtectedDocument",
        "This document is password protected. Enter a valid user or owner password to open it."),
      t("sFolivexerPasswordDialogPassword", "Password:"),
      t("sFolivexerPasswordDialogButtonCancel", "Cancel"),
      t("sFolivexerPasswordDialogButtonOK", "OK"),
      // The open dialog's filter and the message of a file that did not load.
      t("sFolivexerOpenDialogFilter", "PDF Document (*.pdf *.PDF)"),
      t("sFolivexerLoadFailedMessage", "The file \"%1\" could not be opened.\n%2"),
      // The find panel, its options menu and the text search's messages.
      t("sFolivexerFindPanelNextButtonCaption", "Next"),
      t("sFolivexerFindPanelPreviousButtonCaption", "Previous"),
      t("sFolivexerFindPanelOptionsCaseSensitiveCaption", "Case Sensitive"),
      t("sFolivexerFindPanelOptionsWholeWordsCaption", "Whole Words Only"),
      t("sFolivexerTextSearchNoMatches", "Finished searching the document. No matches were found."),
      t("sFolivexerTextSearchNoMoreMatches", "Finished searching the document. No more matches were found."),
  };
}

}  // namespace

void FolivexerRegisterTexts() {
  static std::once_flag once;
  std::call_once(once, [] {
    platform::TLocalizer::Instance().RegisterProduct(QString::fromLatin1(FolivexerLocalizerProduct), Texts);
  });
}

QString FolivexerText(const char* name) {
  FolivexerRegisterTexts();
  return platform::TLocalizer::Instance().Text(QString::fromLatin1(FolivexerLocalizerProduct),
                                               QString::fromLatin1(name));
}

platform::TLocalizerTexts ViewerTextTable(std::initializer_list<std::pair<const char*, const char*>> texts) {
  platform::TLocalizerTexts table;
  table.reserve(texts.size());
  for (const auto& [name, text] : texts) table.emplace_back(QString::fromLatin1(name), QString::fromUtf8(text));
  return table;
}

}  // namespace pdf

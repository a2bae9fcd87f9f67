#pragma once
// The host's main window: one viewer control with its actions on a tool bar
// and in a "View" menu, a "File" menu, and the event lines on standard
// output (pdfview_output.h). What the lines say:
//
//   loaded PAGES            after a load, then the state once (page, zoom, rotation, history)
//   unloaded                each emptying the viewer reports
//   page INDEX              the current page changed (0-based)
//   zoom PERCENT MODE       the zoom changed (truncated; none, pagewidth, pages)
//   rotation DEGREES        the view turned (clockwise: 0, 90, 180, 270)
//   history BACK FORWARD    the view history changed: entries before and after the current one
//   area X Y W H            where pages are drawn, in screen coordinates
//   pagebox I X Y W H       page I's screen rectangle, whenever it changes while
//                           the page is, or at its last line was, in the area
//   hit CODES PAGE X Y CURSOR
//                           the mouse moved over the document area and what lies
//                           under it changed: the sum of the hit codes set, the
//                           page of the position (-1 none), the point in that
//                           page's user space (points, one decimal), and the
//                           cursor (default, ibeam, hand, openhand, closedhand,
//                           context, cross, split)
//   saved "PATH"            the document was written (Ctrl+S: next to the file, as FILE.saved.pdf)
//   edit "NAME" KIND        an in-place editor opened on the form field (full name);
//                           KIND text, multiline, password, combo or list
//   edit end                the editor closed
//   field "NAME" "VALUE"    a field's value changed: the text as stored, a check
//                           box's or radio group's state name, a choice's value
//                           (neither edit nor field lines with --folivex)
//   uri "TEXT"              a link's URI reached OnHyperlinkClick (left unhandled)
//   open "TEXT"             the open policy asks to open an address that passed
//                           its checks, or the path of an extracted attachment;
//                           the answer is always no, so nothing ever opens
//   hint "TEXT"             a hint over a link or an annotation appeared (line breaks as \n)
//   link PAGE               a link showed a position on the page, or a named
//                           action moved to it
//   focus PAGE INDEX "NAME" the focused annotation changed: its page, its place
//                           in the page's /Annots (from 0) and its field's full
//                           name ("" for an annotation that is no widget)
//   focus none              no annotation has the focus any more
//   notice PAGE X Y W H "TEXT"
//                           the page shows a notice in place of its picture
//                           (its drawing failed twice, or its file changed or
//                           could not be read): the screen rectangle of its
//                           button that loads the file again (0 0 0 0 without
//                           one) and its text; told again when the button
//                           moves. The button's click: "unloaded", "loaded".
//
// "Open Attachment" (File, Ctrl+E) opens the file attachment under the mouse.
//   find FOUND PAGE         a search step found a match: FOUND the ranges the
//                           step found (1; all the document's for the first
//                           step with --highlight-results), PAGE (0-based) the
//                           selected match's
//   find none | finished    the search found nothing / came round to its first
//                           match; printed before the message box opens
//   findpanel shown|hidden  the find panel was shown or hidden
//   highlights N            the highlights changed: the ranges they hold
//   selection CHARS         the selection changed: the code points of its text
//                           (0 when empty or when the document forbids copying)
//   selection image W H     the same while an image is selected: the size of
//                           the bitmap a copy gives
//   copy text N | copy image W H | copy none
//                           after each copy command: what went to the clipboard
//   menu JSON, dialog JSON, open "PATH"
//                           a context menu or a dialog of the viewer opened, the
//                           desktop was to open a file (pdfview_watcher.h)
//
// With --outline, after "loaded": one line per bookmark in reading order,
//   outline ID PARENT PAGE SECTION "TITLE"
//                           ids from 1, the parent's id (0 at the top), the
//                           destination's page from 1 (0 without one), the
//                           pages of the bookmark's section as ascending
//                           runs ("3-6,9"; "-" for none)
//   outline end
// With --thumbnails, a thumbnail viewer on the viewer's document in a dock
// at the left:
//   thumbsize N             the thumbnail box size
//   thumbarea X Y W H       where the thumbnails are drawn, in screen coordinates
//   thumb INDEX X Y W H     a page picture's screen rectangle, on change while shown
//   thumbselection LIST     the selected page numbers, "1,3" ("-" for none)
//   thumbsdrawn             every thumbnail in view has its picture (after a change)
//   rotatepages LIST DEGREES
//                           the rotate-pages dialog turned the 1-based pages
//                           (in the order turned) by 90, 180 or 270 clockwise
//   rotatepages cancel      the dialog was cancelled
//
// With --pane, the navigation pane's lines (pdfview_pane.h).
//
// With --manual-clock the view history's clock stands still (two changes
// merge as if they came at once) until Ctrl+Alt+T moves it on by more than
// the history's merge interval and tells the new time:
//   clock MS
//
// With --smooth the viewer scrolls smoothly; Ctrl+Alt+G glides to the last
// page, Ctrl+Alt+Shift+G to the first (the page becomes current when the
// glide arrives; without --smooth the view jumps there at once):
//   glide TARGET HOW        the glide to the page (0-based) was asked; HOW is
//                           animated, or jump when the view moved at once
//   glide end PAGE          it ended; PAGE is the current page then
//
// Nothing is printed while a document loads. The reporting of the state and
// of the view (ReportState, ReportView) runs after every change the viewer
// tells and before every repaint of its pages, so a new kind of line is one
// more comparison there.

#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_clock.h"

#include <QMainWindow>
#include <QRect>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QDockWidget;

namespace pdf {
class TPDFCustomField;
class TPDFCustomAnnotation;
class TPDFDocumentPageThumbnailViewer;
}

namespace pdfview {

class TPdfviewPaneReporter;

struct TPdfviewOptions {
  QString File;
  std::optional<QString> Password;
  // The check program's options instead of every option group on.
  bool Folivex = false;
  bool Outline = false;
  bool Thumbnails = false;
  // OptionsFindPanel.HighlightSearchResults.
  bool HighlightResults = false;
  // The navigation pane shown and told (pdfview_pane.h).
  bool Pane = false;
  // The view history's clock moved by Ctrl+Alt+T only.
  bool ManualClock = false;
  // SmoothScrolling on.
  bool Smooth = false;
};

class TPdfviewWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit TPdfviewWindow(const TPdfviewOptions& options);
  ~TPdfviewWindow() override;

  pdf::TFolivexer& Viewer() const { return *FViewer; }
  // nullptr without --thumbnails.
  pdf::TPDFDocumentPageThumbnailViewer* Thumbnails() const { return FThumbnails; }
  // Loads the file; false with the reason when it does not load.
  bool Open(const QString& fileName, QString& error);
  void Save();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  // The viewer's options: every group on, or the check program's.
  static void ApplyOptions(pdf::TFolivexer& viewer, bool folivex);
  void CreateMenusAndBars();
  void ReportLoaded();
  void ReportState();
  void ReportView();
  void ReportHit();
  // The link, hint and open lines.
  void ConnectLinkReports();
  // The edit and field lines.
  void ConnectFormReports();
  static QString FieldValueText(pdf::TPDFCustomField& field);
  // Each form field's full name and value text, in the form's order.
  std::vector<std::pair<QString, QString>> FieldValues() const;
  // The field lines of the values that changed since the last report.
  void ReportFields();
  // "focus PAGE INDEX \"NAME\"" of an annotation, "focus none" without one.
  static QString FocusText(pdf::TPDFCustomAnnotation* annotation);
  // The attachment under the mouse to the viewer's open step.
  void OpenAttachmentUnderMouse();
  void ReportSelection();
  void ReportOutline();
  void CreateThumbnails();
  void ReportThumbnails();
  void ResetReported();
  bool Quiet() const;

  pdf::TFolivexer* FViewer = nullptr;
  QAction* FSave = nullptr;
  QAction* FHandTool = nullptr;
  // What the lines told last.
  bool FLoadReportPending = false;
  std::optional<int32_t> FPage;
  std::optional<std::pair<int32_t, pdf::TPreviewZoomMode>> FZoom;
  std::optional<int32_t> FRotation;
  std::optional<std::pair<int32_t, int32_t>> FHistory;
  std::optional<QRect> FArea;
  struct TPageBox {
    std::optional<QRect> Rect;
    bool Inside = false;
  };
  std::vector<TPageBox> FPageBoxes;
  std::map<int32_t, QString> FNotices;  // the notice lines told, by page
  QString FHit;
  class TFieldReporter : public pdf::IPDFDocumentListener {
   public:
    explicit TFieldReporter(TPdfviewWindow& window) : FWindow(window) {}
    void DocumentChanged(pdf::TPDFDocument& document, pdf::TPDFDocumentChanges changes) override;

   private:
    TPdfviewWindow& FWindow;
  };
  std::unique_ptr<TFieldReporter> FFieldReporter;
  std::vector<std::pair<QString, QString>> FFieldValues;
  bool FOutline = false;
  pdf::TFolivexerManualClock FHistoryClock;
  pdf::TPDFDocumentPageThumbnailViewer* FThumbnails = nullptr;
  QDockWidget* FThumbnailsDock = nullptr;
  std::optional<int32_t> FThumbSize;
  std::optional<QRect> FThumbArea;
  std::vector<std::optional<QRect>> FThumbBoxes;
  std::optional<QString> FThumbSelection;
  bool FThumbsDrawn = false;
  TPdfviewPaneReporter* FPaneReporter = nullptr;
};

// The view rotation as degrees turned clockwise.
int32_t ClockwiseDegrees(pdf::TRotationAngle angle);
QString ZoomModeText(pdf::TPreviewZoomMode mode);
QString CursorText(pdf::TFolivexerCursor cursor);

}  // namespace pdfview

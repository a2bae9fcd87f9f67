/*
 * Turns changes in the viewer's navigation pane into output lines. The constructor shows the pane
 * and hooks its callbacks, the attachment list's signal and the thumbnails' paints; these drive
 * the reports until the destructor unhooks them. Pane state and thumbnail selection are compared
 * with the last line written, so repeats stay silent, while bookmark and attachment changes are
 * not compared. Nothing is written while FQuiet returns true or no document is loaded.
 */
#include "tools/pdfview/pdfview_pane.h"

#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_navigation_pane_control.h"
#include "pdf/viewer/folivexer_outline_list.h"
#include "pdf/viewer/thumbnail_viewer.h"
#include "tools/pdfview/pdfview_output.h"

#include <QEvent>
#include <QStringList>
#include <QTimer>

namespace pdfview {

QString PaneLineText(pdf::TFolivexer& viewer) {
  const pdf::TFolivexerNavigationPane& pane = viewer.NavigationPane();
  QString page = QStringLiteral("none");
  switch (pane.ActivePageKind()) {
    case pdf::TFolivexerNavigationPaneActivePage::apThumbnails: page = QStringLiteral("thumbnails"); break;
    case pdf::TFolivexerNavigationPaneActivePage::apBookmarks: page = QStringLiteral("bookmarks"); break;
    case pdf::TFolivexerNavigationPaneActivePage::apAttachments: page = QStringLiteral("attachments"); break;
    case pdf::TFolivexerNavigationPaneActivePage::apNone: break;
  }
  // Any state but the two tested below reads as minimized.
  QString state = QStringLiteral("minimized");
  if (pane.ActivePageState() == pdf::TFolivexerNavigationPaneActivePageState::wsNormal) state = QStringLiteral("normal");
  if (pane.ActivePageState() == pdf::TFolivexerNavigationPaneActivePageState::wsMaximized)
    state = QStringLiteral("maximized");
  return QStringLiteral("pane %1 %2 %3").arg(page, state).arg(pane.GetWidth());
}

TPdfviewPaneReporter::TPdfviewPaneReporter(pdf::TFolivexer& viewer, std::function<bool()> quiet)
    : FViewer(viewer), FQuiet(std::move(quiet)) {
  viewer.OptionsNavigationPane().Visible = true;
  pdf::TFolivexerNavigationPaneControl& control = viewer.NavigationPaneControl();
  control.OnChanged = [this] { ReportPane(); };
  control.BookmarkTree().OnCurrentChanged = [this](pdf::TPDFDocumentOutlineItem* item) {
    if (!item || FQuiet() || !FViewer.IsDocumentLoaded()) return;
    pdf::TPDFDocumentOutlineList* outlines = FViewer.GetOutlines();
    const int32_t page = outlines ? outlines->PageNumberOf(item->Outline()) : 0;
    // The title is appended, not passed through arg, so a "%1" in it stays as it is.
    WriteLine(QStringLiteral("bookmark %1 %2 %3 ").arg(item->ID()).arg(item->ParentID()).arg(page) +
              JsonString(item->Title()));
  };
  pdf::TFolivexerAttachmentFileList& list = control.AttachmentList();
  connect(&list, &QListWidget::currentRowChanged, this, [this, &list](int row) {
    // The row is -1 when no item is current; item(row) would then be null.
    if (row < 0 || FQuiet() || !FViewer.IsDocumentLoaded()) return;
    WriteLine(QStringLiteral("attachment %1 ").arg(row) + JsonString(list.item(row)->text()));
  });
  control.Thumbnails().viewport()->installEventFilter(this);
  viewer.LayOutNavigationPane();
}

// The hooks capture this, so they must go before the object does. The viewer has to outlive the
// reporter, since its controls are used here.
TPdfviewPaneReporter::~TPdfviewPaneReporter() {
  pdf::TFolivexerNavigationPaneControl& control = FViewer.NavigationPaneControl();
  control.Thumbnails().viewport()->removeEventFilter(this);
  control.OnChanged = nullptr;
  control.BookmarkTree().OnCurrentChanged = nullptr;
  disconnect(&control.AttachmentList(), nullptr, this, nullptr);
}

// An empty optional equals no string, so the pane line is written even if unchanged. The selection
// follows with the thumbnails' next paint.
void TPdfviewPaneReporter::ReportLoaded() {
  FPane.reset();
  FThumbSelection.reset();
  ReportPane();
}

void TPdfviewPaneReporter::ReportPane() {
  if (FQuiet() || !FViewer.IsDocumentLoaded()) return;
  const QString line = PaneLineText(FViewer);
  // FPane changes only when a line is written, so a change held back by quiet still shows up at
  // the next call.
  if (FPane == line) return;
  FPane = line;
  WriteLine(line);
}

void TPdfviewPaneReporter::ReportThumbnailSelection() {
  pdf::TPDFDocumentPageThumbnailViewer& thumbnails = FViewer.NavigationPaneControl().Thumbnails();
  if (FQuiet() || !FViewer.IsDocumentLoaded() || !thumbnails.isVisible() || thumbnails.IsUpdateLocked()) return;
  QStringList numbers;
  for (int32_t n : thumbnails.GetSelectedPageNumbers()) numbers << QString::number(n);
  // Pages 1 and 3 give "1,3".
  const QString selection = numbers.isEmpty() ? QStringLiteral("-") : numbers.join(',');
  if (FThumbSelection == selection) return;
  FThumbSelection = selection;
  WriteLine(QStringLiteral("thumbselection ") + selection);
}

bool TPdfviewPaneReporter::eventFilter(QObject* watched, QEvent* event) {
  // The zero timer runs the report from the event loop, after this paint is handled; with this as
  // context it is dropped if the reporter dies first.
  if (event->type() == QEvent::Paint) QTimer::singleShot(0, this, [this] { ReportThumbnailSelection(); });
  return QObject::eventFilter(watched, event);
}

}  // namespace pdfview

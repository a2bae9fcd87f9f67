#pragma once
// With --pane the viewer's navigation pane shows, and these lines tell it:
//
//   pane PAGE STATE WIDTH   after "loaded" and on every change: PAGE none,
//                           thumbnails, bookmarks or attachments; STATE
//                           minimized, normal or maximized; WIDTH in pixels
//   bookmark ID PARENT PAGE "TITLE"
//                           the tree's current bookmark changed: the outline
//                           list's ids (0 for the top as parent), the
//                           destination's page from 1 (0 without one)
//   attachment INDEX "NAME" the attachment list's current item changed (its row)
//   thumbselection LIST     the pane's thumbnails' selected page numbers ("-" for none)
//
// A page button pressed gives its page's control the keyboard focus, with
// its first item current when none is.

#include <QObject>

#include <functional>
#include <optional>

namespace pdf {
class TFolivexer;
}

namespace pdfview {

class TPdfviewPaneReporter : public QObject {
 public:
  // Shows the viewer's pane; `quiet` says when no line may be written.
  TPdfviewPaneReporter(pdf::TFolivexer& viewer, std::function<bool()> quiet);
  ~TPdfviewPaneReporter() override;
  // A load settled: everything is told anew.
  void ReportLoaded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ReportPane();
  void ReportThumbnailSelection();

  pdf::TFolivexer& FViewer;
  std::function<bool()> FQuiet;
  std::optional<QString> FPane;
  std::optional<QString> FThumbSelection;
};

// "none", "thumbnails", "bookmarks", "attachments" and "minimized", "normal", "maximized".
QString PaneLineText(pdf::TFolivexer& viewer);

}  // namespace pdfview

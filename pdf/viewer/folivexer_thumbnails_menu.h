#pragma once
// The thumbnails menu: "Rotate Pages..." for the thumbnails' selection,
// "Print Pages..." only when a print provider could print the viewer's
// pages, then "Enlarge Page Thumbnails" and "Reduce Page Thumbnails"
// (enabled while the size is below its maximum / above its minimum). The
// menu is built anew at every popup; its command runs once it has closed.

#include <QMenu>
#include <QPoint>
#include <QPointer>

#include <cstdint>

namespace pdf {

class TPDFDocumentPageThumbnailViewer;

class TFolivexerThumbnailsPopupMenu {
 public:
  enum TCommand : int32_t { cmEnlarge = 0, cmPrintPages = 1, cmReduce = 2, cmRotatePages = 3 };

  explicit TFolivexerThumbnailsPopupMenu(TPDFDocumentPageThumbnailViewer* thumbnails);
  virtual ~TFolivexerThumbnailsPopupMenu();
  TFolivexerThumbnailsPopupMenu(const TFolivexerThumbnailsPopupMenu&) = delete;
  TFolivexerThumbnailsPopupMenu& operator=(const TFolivexerThumbnailsPopupMenu&) = delete;

  TPDFDocumentPageThumbnailViewer* Thumbnails() const { return FThumbnails; }
  // Builds the items, shows the menu at the screen point and runs the
  // command chosen once it has closed; true when an item was chosen.
  bool Popup(QPoint screenPoint);
  // Builds the items anew (also for a look at them without showing the menu).
  void Initialize();
  QMenu& Menu() const { return *FMenu; }
  // The command of an item (-1 for a separator).
  static int32_t ItemCommand(const QAction* item);
  // Any other number does nothing.
  virtual void ExecuteCommand(int32_t command, int32_t parameter);

 protected:
  virtual void PopulateItems();
  virtual QString GetEnlargeCaption() const;
  virtual QString GetPrintPagesCaption() const;
  virtual QString GetReduceCaption() const;
  virtual QString GetRotatePagesCaption() const;
  QAction* AddItem(const QString& caption, int32_t command, bool enabled = true);

 private:
  TPDFDocumentPageThumbnailViewer* FThumbnails;
  QPointer<QMenu> FMenu;
};

}  // namespace pdf

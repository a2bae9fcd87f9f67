#pragma once
// The controls of the navigation pane's bookmarks and attachments pages:
// the bookmark tree over the document's outline list and the attachment
// list sorted by file name. They know nothing of the viewer: what a going
// to a bookmark, an opening or a find request does is their owner's.

#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_popup_menu.h"

#include <QIcon>
#include <QListWidget>
#include <QMimeType>
#include <QSlider>
#include <QStandardItemModel>
#include <QTreeView>

#include <functional>
#include <vector>

namespace pdf {

class TPDFDocumentOutlineItem;
class TPDFDocumentPageThumbnailViewer;
class TPDFDocumentOutlineList;
class TPDFFileAttachment;

// The tree's nodes from the flat outline list in one pass: each item goes
// under the node of its parent's id (top level for 0 or an id not seen
// before it). Text colour (the item's, else none), bold and italic are
// the item's; the item pointer is kept in OutlineItemRole.
class TFolivexerBookmarkTreeModel : public QStandardItemModel {
 public:
  static constexpr int OutlineItemRole = Qt::UserRole + 1;
  explicit TFolivexerBookmarkTreeModel(QObject* parent = nullptr) : QStandardItemModel(parent) {}
  void Populate(const TPDFDocumentOutlineList* list);
  static TPDFDocumentOutlineItem* ItemOf(const QModelIndex& index);
};

class TFolivexerBookmarkTreeView : public QTreeView, public IFolivexerBookmarksMenuHost {
 public:
  explicit TFolivexerBookmarkTreeView(QWidget* parent = nullptr);
  // The viewer whose menus, printing and options the tree uses (none: no
  // menu shows); the outline list gives the pages to print.
  void SetViewer(TPDFCustomViewer* viewer, const TPDFDocumentOutlineList* list);
  TFolivexerBookmarkTreeModel& Model() { return FModel; }
  bool IsEmpty() const { return FModel.rowCount() == 0; }
  void Clear();
  void Populate(const TPDFDocumentOutlineList* list);
  // The font's size: the base size +0, +2 or +4 points.
  void SetBaseFontSize(double points);
  void ApplyTextSize(TFolivexerBookmarksTextSize size);
  double BaseFontSize() const { return FBaseFontSize; }

  TPDFDocumentOutlineItem* CurrentItem() const;
  // A bookmark is current, has children and is collapsed.
  bool CanExpandCurrentBookmark() const override;
  void ExpandCurrentBookmark() override;
  // Some top-level node with children is expanded.
  bool IsSomeTopLevelBookmarkExpanded() const;
  // Collapses all top-level nodes when one with children is expanded, else
  // expands them all; the first node is scrolled into view.
  void ExpandCollapseTopLevelBookmarks();
  // Runs OnGoToBookmark with the current item.
  void GoToBookmark() override;
  // The selected bookmarks' pages (or sections) printed by the provider
  // that accepts the viewer; nothing without one.
  void PrintPages() override { PrintSelected(false); }
  void PrintSections() override { PrintSelected(true); }

  // The menus' questions.
  bool HasSelectedBookmark() const override { return CurrentItem() != nullptr; }
  bool IsTopLevelBookmarkExpanded() const override { return IsSomeTopLevelBookmarkExpanded(); }
  bool IsBookmarkListEmpty() const override { return IsEmpty(); }
  void ExpandOrCollapseTopLevelBookmarks() override { ExpandCollapseTopLevelBookmarks(); }

  std::function<void(TPDFDocumentOutlineItem& item)> OnGoToBookmark;
  std::function<void()> OnShowFindPanel;
  std::function<void(TPDFDocumentOutlineItem* item)> OnCurrentChanged;
  // The context menu over the selected node's text, at a global position
  // (by default the bookmark menu on the viewer).
  std::function<void(const QPoint& globalPos)> OnContextMenu;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void PrintSelected(bool sections);
  TPDFCustomViewer* FViewer = nullptr;
  const TPDFDocumentOutlineList* FList = nullptr;
  TFolivexerBookmarkTreeModel FModel;
  double FBaseFontSize = 0;
  bool FPressOnCurrent = false;
};

class TFolivexerAttachmentFileList : public QListWidget, public IFolivexerAttachmentListMenuHost {
 public:
  static constexpr int AttachmentRole = Qt::UserRole + 1;
  explicit TFolivexerAttachmentFileList(QWidget* parent = nullptr);
  // The viewer whose attachment menu shows over a focused item (none: no menu).
  void SetViewer(TPDFCustomViewer* viewer) { FViewer = viewer; }
  TPDFFileAttachment* FocusedAttachment() override { return CurrentAttachment(); }
  bool IsEmpty() const { return count() == 0; }
  void Clear() { clear(); }
  // The attachments sorted by file name (code units), each with the system's
  // icon for its name and its hint lines as tool tip (when ShowHints); the
  // names as document text (line breaks, the length cut).
  void Populate(const std::vector<TPDFFileAttachment*>& attachments);
  // The type of an attachment by its name's suffix alone (the name is the
  // document's: no file of that name is looked at), and its theme icon, else
  // the plain file icon.
  static QMimeType TypeOf(const QString& name);
  static QIcon IconOf(const QString& name);
  void SetShowHints(bool value);
  // An item has the focus.
  bool HasAttachments() const { return currentItem() != nullptr; }
  TPDFFileAttachment* CurrentAttachment() const;

  std::function<void(TPDFFileAttachment* attachment)> OnOpenAttachment;
  // The menu over a focused item (by default the viewer's pane attachment menu).
  std::function<void(const QPoint& globalPos)> OnContextMenu;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ApplyHints();
  TPDFCustomViewer* FViewer = nullptr;
  bool FShowHints = true;
};

// The thumbnails page's size track bar: 160..1000 by 50 (the thumbnail
// viewer's range), "Zoom page thumbnails" as its hint while hints show; a
// move sets the thumbnails' size and a size set elsewhere moves it.
class TFolivexerThumbnailSizeTrackBar : public QSlider {
 public:
  explicit TFolivexerThumbnailSizeTrackBar(QWidget* parent = nullptr);
  ~TFolivexerThumbnailSizeTrackBar() override;
  // Takes over the viewer's OnThumbnailSizeChanged (nullptr lets go; the
  // bar lets go itself when it goes, so it must go before the viewer).
  void Bind(TPDFDocumentPageThumbnailViewer* thumbnails);
  void SetShowHints(bool value);

 private:
  TPDFDocumentPageThumbnailViewer* FThumbnails = nullptr;
  bool FShowHints = true;
};

}  // namespace pdf

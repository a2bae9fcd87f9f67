/*
 * Implements the widgets of the navigation pane's pages: a bookmark tree with its model, a list of
 * file attachments and a slider for the thumbnail size. Tree nodes and list rows carry plain
 * pointers to the document's objects in an item data role, and the getters for the current item
 * read them back, so the rows must be emptied or refilled before those objects go away. User
 * actions leave through optional callbacks. The slider and its thumbnail viewer keep each other's
 * size in step through a pair of change notifications.
 */
#include "pdf/viewer/folivexer_navigation_pages.h"

#include "pdf/document/pdf_attachments.h"
#include "pdf/viewer/folivexer_navigation_pane.h"
#include "pdf/viewer/folivexer_outline_list.h"
#include "pdf/viewer/folivexer_printing.h"
#include "pdf/viewer/folivexer_texts.h"
#include "pdf/viewer/thumbnail_viewer.h"

#include <QContextMenuEvent>
#include <QFileIconProvider>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QMouseEvent>

#include <unordered_map>

namespace pdf {

// --- Bookmark tree ------------------------------------------------------------------

void TFolivexerBookmarkTreeModel::Populate(const TPDFDocumentOutlineList* list) {
  clear();
  if (!list) return;
  // The list is in reading order, so a parent always comes before its
  // children: one pass keyed by the parent's id gives the tree.
  std::unordered_map<int32_t, QStandardItem*> nodes;
  // An item's own id is entered only after its parent was looked up. With ids 1 (parent 0) and 2
  // (parent 1), item 1 goes to the root and item 2 under it; a parent id not yet seen also leads
  // to the root, so no item is lost.
  nodes.reserve(size_t(list->Count()));
  QStandardItem* root = invisibleRootItem();
  for (int32_t i = 0; i < list->Count(); ++i) {
    TPDFDocumentOutlineItem& item = list->Items(i);
    auto* node = new QStandardItem(FolivexerDocumentText(item.Title()));
    node->setEditable(false);
    // The node keeps the address of the list's item, not a copy, so ItemOf gives a valid pointer
    // only while the list keeps that item.
    node->setData(QVariant::fromValue(static_cast<void*>(&item)), OutlineItemRole);
    if (item.Color()) node->setForeground(*item.Color());
    if (item.IsBold() || item.IsItalic()) {
      // Only weight and slant are set here; the view's font supplies the size when the node is
      // drawn, so ApplyTextSize also reaches bold and italic nodes.
      QFont font;
      font.setBold(item.IsBold());
      font.setItalic(item.IsItalic());
      node->setFont(font);
    }
    const auto parent = nodes.find(item.ParentID());
    (item.ParentID() != 0 && parent != nodes.end() ? parent->second : root)->appendRow(node);
    // appendRow has given the node to the model; the map only borrows it. Should an id occur
    // twice, later children go under the later node.
    nodes[item.ID()] = node;
  }
}

TPDFDocumentOutlineItem* TFolivexerBookmarkTreeModel::ItemOf(const QModelIndex& index) {
  return index.isValid() ? static_cast<TPDFDocumentOutlineItem*>(index.data(OutlineItemRole).value<void*>()) : nullptr;
}

TFolivexerBookmarkTreeView::TFolivexerBookmarkTreeView(QWidget* parent) : QTreeView(parent) {
  // The model must be set before the connect below, because setModel installs a new selection
  // model.
  setModel(&FModel);
  setHeaderHidden(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformRowHeights(false);
  setExpandsOnDoubleClick(false);
  // pointSizeF is -1 for a font sized in pixels; ApplyTextSize then does nothing until
  // SetBaseFontSize supplies a positive size.
  FBaseFontSize = font().pointSizeF();
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    // The callback receives nullptr when no node is current any more.
    if (OnCurrentChanged) OnCurrentChanged(TFolivexerBookmarkTreeModel::ItemOf(current));
  });
}

void TFolivexerBookmarkTreeView::SetViewer(TPDFCustomViewer* viewer, const TPDFDocumentOutlineList* list) {
  FViewer = viewer;
  FList = list;
}

void TFolivexerBookmarkTreeView::PrintSelected(bool sections) {
  if (!FViewer || !FList || !FViewer->CanPrint()) return;
  std::vector<const TPDFDocumentOutlineItem*> items;
  for (const QModelIndex& index : selectionModel()->selectedIndexes())
    if (const TPDFDocumentOutlineItem* item = TFolivexerBookmarkTreeModel::ItemOf(index)) items.push_back(item);
  std::vector<int32_t> pages;
  // The list turns the selected items into page numbers, with `sections` passed on to it; if no
  // pages result, printing is not started.
  FList->GetPageNumbers(items, sections, pages);
  if (!pages.empty()) TPrintingRepository::Instance().PrintReport(FViewer, pages);
}

void TFolivexerBookmarkTreeView::Clear() { FModel.clear(); }

void TFolivexerBookmarkTreeView::Populate(const TPDFDocumentOutlineList* list) {
  // Painting is held back so that the tree is not redrawn for each row added.
  setUpdatesEnabled(false);
  FModel.Populate(list);
  setUpdatesEnabled(true);
}

void TFolivexerBookmarkTreeView::SetBaseFontSize(double points) {
  // Only the base is stored; the visible font changes with the next ApplyTextSize.
  if (points > 0) FBaseFontSize = points;
}

void TFolivexerBookmarkTreeView::ApplyTextSize(TFolivexerBookmarksTextSize size) {
  if (FBaseFontSize <= 0) return;
  QFont f = font();
  // The size is computed from the base, not from the current font, so repeated calls do not add
  // up.
  f.setPointSizeF(TFolivexerNavigationPane::BookmarkFontSize(FBaseFontSize, size));
  setFont(f);
}

TPDFDocumentOutlineItem* TFolivexerBookmarkTreeView::CurrentItem() const {
  return TFolivexerBookmarkTreeModel::ItemOf(currentIndex());
}

bool TFolivexerBookmarkTreeView::CanExpandCurrentBookmark() const {
  const QModelIndex current = currentIndex();
  return current.isValid() && FModel.hasChildren(current) && !isExpanded(current);
}

void TFolivexerBookmarkTreeView::ExpandCurrentBookmark() {
  if (CanExpandCurrentBookmark()) expand(currentIndex());
}

bool TFolivexerBookmarkTreeView::IsSomeTopLevelBookmarkExpanded() const {
  for (int row = 0; row < FModel.rowCount(); ++row) {
    const QModelIndex index = FModel.index(row, 0);
    if (FModel.hasChildren(index) && isExpanded(index)) return true;
  }
  return false;
}

void TFolivexerBookmarkTreeView::ExpandCollapseTopLevelBookmarks() {
  if (FModel.rowCount() == 0) return;
  // Decided once before the loop, since setExpanded changes the answer. With three top-level nodes
  // and one expanded, the first call collapses all three and the next expands all three; deeper
  // nodes are not touched.
  const bool collapse = IsSomeTopLevelBookmarkExpanded();
  setUpdatesEnabled(false);
  for (int row = 0; row < FModel.rowCount(); ++row) setExpanded(FModel.index(row, 0), !collapse);
  setUpdatesEnabled(true);
  scrollTo(FModel.index(0, 0));
}

void TFolivexerBookmarkTreeView::GoToBookmark() {
  if (TPDFDocumentOutlineItem* item = CurrentItem(); item && OnGoToBookmark) OnGoToBookmark(*item);
}

void TFolivexerBookmarkTreeView::keyPressEvent(QKeyEvent* event) {
  // The modifiers must be exactly Ctrl: Ctrl+Shift+F goes on to the tree's own handling.
  if (event->key() == Qt::Key_F && event->modifiers() == Qt::ControlModifier) {
    if (OnShowFindPanel) OnShowFindPanel();
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    GoToBookmark();
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void TFolivexerBookmarkTreeView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // Must be read before the base class handles the press, which makes the pressed node current. A
  // click on another node therefore only selects it; a click on the node already current goes to
  // its destination.
  FPressOnCurrent = event->button() == Qt::LeftButton && index.isValid() && index == currentIndex();
  if (event->button() == Qt::RightButton && index.isValid()) {
    // A right press selects the node under the mouse.
    setCurrentIndex(index);
    // The base class does not see this press, so it cannot change the selection again.
    event->accept();
    return;
  }
  QTreeView::mousePressEvent(event);
}

void TFolivexerBookmarkTreeView::mouseReleaseEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  // Press and release must both hit the current node. visualRect leaves out the indentation with
  // the expand arrow, so a click on the arrow does not navigate.
  const bool go = FPressOnCurrent && event->button() == Qt::LeftButton && index.isValid() && index == currentIndex() &&
                  visualRect(index).contains(event->position().toPoint());
  // Cleared on every release, so one press leads to at most one jump.
  FPressOnCurrent = false;
  QTreeView::mouseReleaseEvent(event);
  if (go) GoToBookmark();
}

void TFolivexerBookmarkTreeView::contextMenuEvent(QContextMenuEvent* event) {
  const QModelIndex current = currentIndex();
  // Only over the selected node's text.
  if (current.isValid() && visualRect(current).contains(event->pos())) {
    // A callback replaces the built-in menu, which needs the viewer.
    if (OnContextMenu) {
      OnContextMenu(event->globalPos());
    } else if (FViewer) {
      TFolivexerBookmarkPopupMenu menu(FViewer, this);
      menu.Popup(event->globalPos());
    }
    event->accept();
    return;
  }
  event->ignore();
}

// --- Attachment list ----------------------------------------------------------------

TFolivexerAttachmentFileList::TFolivexerAttachmentFileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setViewMode(QListView::ListMode);
  connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    if (item && item == currentItem() && OnOpenAttachment) OnOpenAttachment(CurrentAttachment());
  });
}

void TFolivexerAttachmentFileList::Populate(const std::vector<TPDFFileAttachment*>& attachments) {
  setUpdatesEnabled(false);
  clear();
  for (TPDFFileAttachment* attachment : TFolivexerNavigationPane::SortedAttachments(attachments)) {
    if (!attachment) continue;
    // The unchanged name decides the icon; the label shows it as FolivexerDocumentText returns it.
    const QString name = attachment->FileName();
    // Passing `this` as the parent appends the item to the list, which then owns it.
    auto* item = new QListWidgetItem(IconOf(name), FolivexerDocumentText(name), this);
    item->setData(AttachmentRole, QVariant::fromValue(static_cast<void*>(attachment)));
  }
  // Runs after the loop because the hints are made from the attachment pointers stored in the
  // rows.
  ApplyHints();
  setUpdatesEnabled(true);
}

QMimeType TFolivexerAttachmentFileList::TypeOf(const QString& name) {
  // Matching by extension alone needs no file on disk: "report.pdf" gives application/pdf, and an
  // unknown extension gives the default type application/octet-stream.
  return QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

QIcon TFolivexerAttachmentFileList::IconOf(const QString& name) {
  const QMimeType type = TypeOf(name);
  const QIcon file = QFileIconProvider().icon(QAbstractFileIconProvider::File);
  // The theme is asked for the type's own icon, then for its generic one; the platform's plain
  // file icon is the last resort.
  return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), file));
}

void TFolivexerAttachmentFileList::SetShowHints(bool value) {
  if (FShowHints == value) return;
  FShowHints = value;
  ApplyHints();
}

void TFolivexerAttachmentFileList::ApplyHints() {
  for (int i = 0; i < count(); ++i) {
    QListWidgetItem* it = item(i);
    QString hint;
    if (FShowHints)
      hint = FolivexerPlainToolTip(TFolivexerNavigationPane::AttachmentHint(
          static_cast<TPDFFileAttachment*>(it->data(AttachmentRole).value<void*>())));
    // With hints off the text is empty, which removes a tooltip set earlier.
    it->setToolTip(hint);
  }
}

TPDFFileAttachment* TFolivexerAttachmentFileList::CurrentAttachment() const {
  const QListWidgetItem* it = currentItem();
  return it ? static_cast<TPDFFileAttachment*>(it->data(AttachmentRole).value<void*>()) : nullptr;
}

void TFolivexerAttachmentFileList::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
      event->modifiers() == Qt::NoModifier) {
    if (HasAttachments() && OnOpenAttachment) OnOpenAttachment(CurrentAttachment());
    // Taken even when nothing was opened, so the list does not also act on the key.
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void TFolivexerAttachmentFileList::contextMenuEvent(QContextMenuEvent* event) {
  // Unlike the bookmark tree, the menu opens anywhere in the list as long as there are
  // attachments.
  if (HasAttachments()) {
    if (OnContextMenu) {
      OnContextMenu(event->globalPos());
    } else if (FViewer) {
      TFolivexerNavigationPaneAttachmentPopupMenu menu(FViewer, this);
      menu.Popup(event->globalPos());
    }
    event->accept();
    return;
  }
  event->ignore();
}

// --- Thumbnail size track bar -------------------------------------------------------

TFolivexerThumbnailSizeTrackBar::TFolivexerThumbnailSizeTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  // These limits serve until Bind replaces them with those of a thumbnail viewer.
  setRange(TFolivexerThumbnailSizeSteps::MinSize, TFolivexerThumbnailSizeSteps::MaxSize);
  setSingleStep(TFolivexerThumbnailSizeSteps::LineSize);
  setPageStep(TFolivexerThumbnailSizeSteps::LineSize);
  setTickPosition(QSlider::NoTicks);
  setValue(TFolivexerThumbnailSizeSteps::MinSize);
  setToolTip(FolivexerText("sFolivexerNavigationPageThumbnailsSizeTrackBarHint"));
  connect(this, &QSlider::valueChanged, this, [this](int value) {
    if (FThumbnails) FThumbnails->SetThumbnailSize(value);
  });
}

// The viewer's callback captures this slider, so it must be removed before the slider is gone.
TFolivexerThumbnailSizeTrackBar::~TFolivexerThumbnailSizeTrackBar() { Bind(nullptr); }

void TFolivexerThumbnailSizeTrackBar::Bind(TPDFDocumentPageThumbnailViewer* thumbnails) {
  // The former viewer is released first, so that it no longer moves this slider.
  if (FThumbnails) FThumbnails->OnThumbnailSizeChanged = nullptr;
  FThumbnails = thumbnails;
  if (!FThumbnails) return;
  setRange(FThumbnails->MinSize(), FThumbnails->MaxSize());
  setValue(FThumbnails->ThumbnailSize());
  FThumbnails->OnThumbnailSizeChanged = [this](TPDFDocumentPageThumbnailViewer& sender) {
    // A size set by dragging comes back here equal to value() and stops; only a change made
    // elsewhere moves the slider.
    if (value() != sender.ThumbnailSize()) setValue(sender.ThumbnailSize());
  };
}

void TFolivexerThumbnailSizeTrackBar::SetShowHints(bool value) {
  FShowHints = value;
  setToolTip(value ? FolivexerText("sFolivexerNavigationPageThumbnailsSizeTrackBarHint") : QString());
}

}  // namespace pdf

/*
 * Fills a context menu for the thumbnail viewer and turns the chosen item into a call on that
 * viewer. Popup rebuilds the items through Initialize and PopulateItems, waits until the menu
 * closes, then decodes the item's tag and hands the number to ExecuteCommand. Captions, items and
 * execution are virtual, so a subclass can add commands of its own through AddItem and handle
 * them.
 */
#include "pdf/viewer/folivexer_thumbnails_menu.h"

#include "pdf/viewer/folivexer_page_texts.h"
#include "pdf/viewer/thumbnail_viewer.h"

#include <QAction>

namespace pdf {

TFolivexerThumbnailsPopupMenu::TFolivexerThumbnailsPopupMenu(TPDFDocumentPageThumbnailViewer* thumbnails)
    : FThumbnails(thumbnails), FMenu(new QMenu(thumbnails)) {
  FMenu->setObjectName(QStringLiteral("FolivexerThumbnailsPopupMenu"));
}

// The thumbnails widget is the menu's Qt parent and may have deleted it already; the QPointer is
// then null and the delete does nothing.
TFolivexerThumbnailsPopupMenu::~TFolivexerThumbnailsPopupMenu() { delete FMenu.data(); }

QString TFolivexerThumbnailsPopupMenu::GetEnlargeCaption() const {
  return FolivexerPageText("sFolivexerThumbnailsMenuEnlarge");
}
QString TFolivexerThumbnailsPopupMenu::GetPrintPagesCaption() const {
  return FolivexerPageText("sFolivexerThumbnailsMenuPrintPages");
}
QString TFolivexerThumbnailsPopupMenu::GetReduceCaption() const {
  return FolivexerPageText("sFolivexerThumbnailsMenuReduce");
}
QString TFolivexerThumbnailsPopupMenu::GetRotatePagesCaption() const {
  return FolivexerPageText("sFolivexerThumbnailsMenuRotatePages");
}

// An item without an integer tag also gives -1. A tag of 0x00020003 gives command 3; its high
// half, 2, is the parameter Popup extracts.
int32_t TFolivexerThumbnailsPopupMenu::ItemCommand(const QAction* item) {
  if (!item || item->isSeparator()) return -1;
  bool ok = false;
  const int32_t tag = item->data().toInt(&ok);
  return ok ? (tag & 0xFFFF) : -1;
}

QAction* TFolivexerThumbnailsPopupMenu::AddItem(const QString& caption, int32_t command, bool enabled) {
  QAction* item = FMenu->addAction(caption);
  // The tag: the command in the low 16 bits, a parameter (0) in the high ones.
  item->setData(int32_t(command & 0xFFFF));
  item->setEnabled(enabled);
  return item;
}

void TFolivexerThumbnailsPopupMenu::Initialize() {
  // Clearing deletes the actions the menu owns, so a pointer returned by AddItem holds only until
  // the next Initialize.
  FMenu->clear();
  FMenu->setPalette(FThumbnails->palette());
  PopulateItems();
}

void TFolivexerThumbnailsPopupMenu::PopulateItems() {
  AddItem(GetRotatePagesCaption(), cmRotatePages);
  FMenu->addSeparator();
  if (FThumbnails->CanPrint()) {
    AddItem(GetPrintPagesCaption(), cmPrintPages);
    FMenu->addSeparator();
  }
  AddItem(GetEnlargeCaption(), cmEnlarge, FThumbnails->ThumbnailSize() < FThumbnails->MaxSize());
  AddItem(GetReduceCaption(), cmReduce, FThumbnails->ThumbnailSize() > FThumbnails->MinSize());
}

bool TFolivexerThumbnailsPopupMenu::Popup(QPoint screenPoint) {
  Initialize();
  QAction* chosen = FMenu->exec(screenPoint);
  if (!chosen) return false;
  const int32_t command = ItemCommand(chosen);
  if (command < 0) return false;
  ExecuteCommand(command, (chosen->data().toInt() >> 16) & 0xFFFF);
  return true;
}

void TFolivexerThumbnailsPopupMenu::ExecuteCommand(int32_t command, int32_t /*parameter*/) {
  switch (command) {
    // The step is relative to the current size: from 150, enlarging asks for 200 and reducing for
    // 100.
    case cmEnlarge: FThumbnails->SetThumbnailSize(FThumbnails->ThumbnailSize() + 50); break;
    case cmPrintPages: FThumbnails->PrintPages(); break;
    case cmReduce: FThumbnails->SetThumbnailSize(FThumbnails->ThumbnailSize() - 50); break;
    case cmRotatePages: FThumbnails->RotatePages(); break;
    default: break;
  }
}

}  // namespace pdf

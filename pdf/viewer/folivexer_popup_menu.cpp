/*
 * Builds the viewer's context menus and runs the item that was picked. Popup empties the QMenu,
 * has the subclass fill it through PopulateItems, waits in exec until the menu closes and passes
 * the tag of the chosen action to ExecuteCommand. Command numbers have meaning only within one
 * menu class and its bases, so the numbers in PopulateItems and in ExecuteCommand must change
 * together. The panes' menus also ask a host interface, which may be null. The functions at the
 * end give the document area one factory for each of its four menus.
 */
#include "pdf/viewer/folivexer_popup_menu.h"

#include "pdf/document/pdf_annotation_types.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_document_properties_dialog.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_texts.h"
#include "pdf/viewer/folivexer_view_infos.h"

#include <QAction>
#include <QMenu>

namespace pdf {

namespace {

// Packs both numbers through uint32_t, so the shift and the mask never work on a signed value.
// Command 15 with parameter 2 gives 0x0002000F, from which ItemCommand reads 15 and ItemParameter
// 2. A command above 0xFFFF would lose its upper bits.
constexpr int32_t TagOf(int32_t command, int32_t parameter) {
  return int32_t((uint32_t(parameter) << 16) | (uint32_t(command) & 0xFFFFu));
}

// The name completes a resource path: "ZOOMIN" gives FOLIVEXER_POPUPMENU_GLYPH_ZOOMIN.png. A name
// without a resource raises no error; the icon just draws nothing.
QIcon Glyph(const char* name) {
  return QIcon(QStringLiteral(":/folivexer/popupmenu/FOLIVEXER_POPUPMENU_GLYPH_%1.png").arg(QLatin1String(name)));
}

}  // namespace

// --- The base ------------------------------------------------------------------------

TFolivexerCustomPopupMenu::TFolivexerCustomPopupMenu(TPDFCustomViewer* viewer) : FViewer(viewer) {
  // The viewer is the Qt parent and deletes the menu with its other children. FAdapter is a
  // QPointer, so it then turns null instead of dangling.
  FAdapter = new QMenu(viewer);
}

// Deletes nothing when the viewer has already taken the menu with it.
TFolivexerCustomPopupMenu::~TFolivexerCustomPopupMenu() { delete FAdapter.data(); }

bool TFolivexerCustomPopupMenu::Popup(QPoint screenPoint) {
  if (!FAdapter) return false;
  Initialize();
  // The menu may go with the viewer while it is open.
  const QPointer<QMenu> menu = FAdapter;
  // Runs a nested event loop until the menu closes, so other code can run meanwhile. The result is
  // null when the menu is dismissed without a choice, and it can also be an action of a submenu.
  QAction* chosen = FAdapter->exec(screenPoint);
  // The test uses the local pointer because this object may be gone as well, its destructor having
  // deleted the menu. In that case `chosen` dangles and no member may be touched.
  if (!menu || !chosen) return true;
  ExecuteItem(chosen);
  return true;
}

void TFolivexerCustomPopupMenu::Initialize() {
  if (!FAdapter) return;
  // Deletes the top-level items that AddItem made for the last build, so a QAction pointer must
  // not be kept from one popup to the next.
  FAdapter->clear();
  FImageList.clear();
  // A menu is a window of its own and does not inherit its parent's palette, so the viewer's is
  // copied at each build.
  if (FViewer) FAdapter->setPalette(FViewer->palette());
  PopulateItems();
}

// A tag yields 0 to 65535, so -1 for a null item can't be mistaken for a command.
int32_t TFolivexerCustomPopupMenu::ItemCommand(const QAction* item) {
  return item ? int32_t(uint32_t(item->data().toInt()) & 0xFFFFu) : -1;
}

// The shift is done unsigned, so a parameter of 0x8000 or more comes back positive.
int32_t TFolivexerCustomPopupMenu::ItemParameter(const QAction* item) {
  return item ? int32_t(uint32_t(item->data().toInt()) >> 16) : 0;
}

void TFolivexerCustomPopupMenu::ExecuteItem(const QAction* item) {
  // Separators and submenu titles carry no data. Without the isValid test they would read as
  // command 0, which is a real command in several menus.
  if (!item || !item->data().isValid() || !item->isEnabled()) return;
  ExecuteCommand(ItemCommand(item), ItemParameter(item));
}

// The returned action belongs to the menu it was added to; callers use it only to set a check mark
// or a hint while building.
QAction* TFolivexerCustomPopupMenu::AddItem(const char* captionId, int32_t command, QMenu* parent,
                                            const QKeySequence& shortcut, bool enabled, const char* glyph) {
  QMenu* menu = parent ? parent : FAdapter.data();
  QAction* item = menu->addAction(FolivexerText(captionId));
  item->setData(TagOf(command, 0));
  item->setEnabled(enabled);
  if (!shortcut.isEmpty()) item->setShortcut(shortcut);
  // Items without a glyph add nothing to the list, so a position in ImageList is not the position
  // of the item in the menu.
  if (glyph) {
    FImageList.push_back(Glyph(glyph));
    item->setIcon(FImageList.back());
  }
  return item;
}

void TFolivexerCustomPopupMenu::AddSeparator(QMenu* parent) { (parent ? parent : FAdapter.data())->addSeparator(); }

QMenu* TFolivexerCustomPopupMenu::AddSubMenu(const char* captionId, QMenu* parent) {
  return (parent ? parent : FAdapter.data())->addMenu(FolivexerText(captionId));
}

// The item becomes checkable even when it is unchecked. Qt flips the mark itself when such an item
// is picked, but the next Initialize derives it afresh from the viewer.
void TFolivexerCustomPopupMenu::SetChecked(QAction* item, bool checked) {
  item->setCheckable(true);
  item->setChecked(checked);
}

// --- The page menu -------------------------------------------------------------------

void TFolivexerPagePopupMenu::PopulateItems() {
  TPDFCustomViewer* viewer = GetViewer();
  if (!viewer) return;
  Menu().setObjectName(QStringLiteral("FolivexerPagePopupMenu"));
  const int32_t zoom = viewer->ZoomFactor();
  // The two tool items behave as a pair without an action group: both marks come from HandTool, so
  // exactly one is set.
  SetChecked(AddItem("sFolivexerActionSelectToolCaption", 13, nullptr, {}, true, "SELECTTOOL"), !viewer->HandTool());
  SetChecked(AddItem("sFolivexerActionHandToolCaption", 12, nullptr, {}, true, "HANDTOOL"), viewer->HandTool());
  AddSeparator();
  // The limits are exclusive: at the largest zoom factor "zoom in" is disabled, at the smallest
  // "zoom out".
  AddItem("sFolivexerActionZoomInCaption", 1, nullptr, {}, zoom < viewer->MaxZoomFactor(), "ZOOMIN");
  AddItem("sFolivexerActionZoomOutCaption", 2, nullptr, {}, viewer->MinZoomFactor() < zoom, "ZOOMOUT");
  AddSeparator();
  // This mark follows the factor, while the next two follow the zoom mode. A page width that works
  // out at 100 therefore checks both this item and the width item.
  SetChecked(AddItem("sFolivexerActionZoomActualSizeCaption", 3, nullptr, {}, true, "ACTUALSIZE"), zoom == 100);
  SetChecked(AddItem("sFolivexerActionZoomToPageLevelCaption", 4),
             viewer->ZoomMode() == TPreviewZoomMode::pzmPages);
  SetChecked(AddItem("sFolivexerActionZoomFitWidthCaption", 5),
             viewer->ZoomMode() == TPreviewZoomMode::pzmPageWidth);
  const bool previous = viewer->CanGoToPrevView();
  const bool next = viewer->CanGoToNextView();
  // The separator is added only when an item follows it; the same holds for the print and find
  // group below.
  if (previous || next) {
    AddSeparator();
    if (previous) AddItem("sFolivexerActionGoToPrevViewCaption", 10, nullptr, {}, true, "PREVIOUSVIEW");
    if (next) AddItem("sFolivexerActionGoToNextViewCaption", 11, nullptr, {}, true, "NEXTVIEW");
  }
  AddSeparator();
  AddItem("sFolivexerActionRotateClockwiseCaption", 8, nullptr, {}, true, "ROTATECLOCKWISE");
  AddItem("sFolivexerActionRotateCounterclockwiseCaption", 9, nullptr, {}, true, "ROTATECOUNTERCLOCKWISE");
  const bool print = viewer->CanPrint();
  // The panel must be both usable and showable, or the item is left out rather than disabled.
  const bool find = viewer->CanUseFindPanel() && viewer->CanShowFindPanel();
  if (print || find) {
    AddSeparator();
    if (print) AddItem("sFolivexerPopupMenuPrint", 6, nullptr, {}, true, "PRINT");
    if (find) SetChecked(AddItem("sFolivexerActionFindCaption", 15, nullptr, {}, true, "FIND"), viewer->IsFindPanelVisible());
  }
  if (viewer->IsDocumentLoaded()) {
    AddSeparator();
    // The one item without an action of its own: its hint goes with it.
    AddItem("sFolivexerActionSelectAllCaption", 14, nullptr, {}, true, "SELECTALL")
        ->setStatusTip(FolivexerText("sFolivexerActionSelectAllHint"));
  }
  AddSeparator();
  AddItem("sFolivexerPopupMenuDocumentProperties", 7);
}

// The conditions of PopulateItems are not tested again here. For a picked item, they hold through
// its absence from the menu or the isEnabled test in ExecuteItem.
void TFolivexerPagePopupMenu::ExecuteCommand(int32_t command, int32_t /*parameter*/) {
  TPDFCustomViewer* viewer = GetViewer();
  if (!viewer) return;
  switch (command) {
    case 1: viewer->ZoomIn(); break;
    case 2: viewer->ZoomOut(); break;
    case 3: viewer->OptionsZoom().SetZoomFactor(100); break;
    case 4: viewer->OptionsZoom().SetZoomMode(TPreviewZoomMode::pzmPages); break;
    case 5: viewer->OptionsZoom().SetZoomMode(TPreviewZoomMode::pzmPageWidth); break;
    case 6: viewer->Print(); break;
    case 7: ShowDocumentProperties(*viewer); break;
    case 8: viewer->RotateClockwise(); break;
    case 9: viewer->RotateCounterclockwise(); break;
    case 10: viewer->GoToPrevView(); break;
    case 11: viewer->GoToNextView(); break;
    case 12: viewer->SetHandTool(true); break;
    case 13: viewer->SetHandTool(false); break;
    case 14: viewer->Controller().SelectAll(); break;
    case 15:
      // Decides by the panel's state now, not by the item's check mark, which dates from the time
      // the menu was built.
      if (viewer->IsFindPanelVisible())
        viewer->HideFindPanel();
      else
        viewer->ShowFindPanel();
      break;
    default: break;
  }
}

// --- Image and text menus ------------------------------------------------------------

void TFolivexerImagePopupMenu::PopulateItems() {
  TPDFCustomViewer* viewer = GetViewer();
  if (!viewer) return;
  // The text menu inherits this method, so both copy menus carry the same object name and differ
  // only in the caption.
  Menu().setObjectName(QStringLiteral("FolivexerCopyPopupMenu"));
  AddItem(GetCopyCaption(), 1, nullptr, {}, viewer->CanCopy(), "COPY");
}

// CanCopy is asked again because the menu's event loop may have changed the viewer's state since
// the item was enabled.
void TFolivexerImagePopupMenu::ExecuteCommand(int32_t /*command*/, int32_t /*parameter*/) {
  if (TPDFCustomViewer* viewer = GetViewer(); viewer && viewer->CanCopy()) viewer->Controller().CopyToClipboard();
}

// --- Attachment menus ----------------------------------------------------------------

void TFolivexerAttachmentPopupMenu::PopulateItems() {
  TPDFCustomViewer* viewer = GetViewer();
  if (!viewer) return;
  // Cleared first, so a popup that hits no attachment can't act on the annotation of an earlier
  // one.
  FAnnotation = nullptr;
  // The hit is taken while building, since the mouse has moved on to the menu by the time a
  // command runs.
  if (const TFolivexerDocumentObjectViewInfo* cell = viewer->HitTest().HitContentObject())
    if (dynamic_cast<TPDFFileAttachmentAnnotation*>(cell->Object())) FAnnotation = cell->Object();
  Menu().setObjectName(QStringLiteral("FolivexerAttachmentPopupMenu"));
  // Both items are enabled even when no annotation was found; GetAttachment then returns nullptr
  // and the commands do nothing.
  AddItem(GetOpenCaption(), 0, nullptr, {}, true, "OPENFILE");
  AddItem(GetSaveCaption(), 1, nullptr, {}, true, "SAVEFILE");
}

TPDFFileAttachment* TFolivexerAttachmentPopupMenu::GetAttachment() {
  TPDFCustomViewer* viewer = GetViewer();
  // The reference can keep the annotation alive after its document is closed, so it is used only
  // while a document is loaded.
  if (!viewer || !viewer->IsDocumentLoaded()) return nullptr;
  auto* annotation = dynamic_cast<TPDFFileAttachmentAnnotation*>(FAnnotation.Get());
  return annotation ? annotation->Attachment() : nullptr;
}

void TFolivexerAttachmentPopupMenu::ExecuteCommand(int32_t command, int32_t /*parameter*/) {
  TPDFCustomViewer* viewer = GetViewer();
  // The call is virtual: the navigation pane's menu overrides GetAttachment and reuses this method
  // unchanged.
  TPDFFileAttachment* attachment = GetAttachment();
  if (!viewer || !attachment) return;
  if (command == 0) viewer->OpenAttachment(attachment);
  if (command == 1) viewer->SaveAttachment(attachment);
}

TPDFFileAttachment* TFolivexerNavigationPaneAttachmentPopupMenu::GetAttachment() {
  TPDFCustomViewer* viewer = GetViewer();
  if (!FHost || !viewer || !viewer->IsDocumentLoaded()) return nullptr;
  // Asked when the command runs, so it is the item focused at that moment and not the one at the
  // popup.
  return FHost->FocusedAttachment();
}

// Does not call the inherited version, which would look for an annotation under the mouse; here
// the attachment comes from the list.
void TFolivexerNavigationPaneAttachmentPopupMenu::PopulateItems() {
  Menu().setObjectName(QStringLiteral("FolivexerNavigationPaneAttachmentPopupMenu"));
  AddItem(GetOpenCaption(), 0, nullptr, {}, true, "OPENFILE");
  AddItem(GetSaveCaption(), 1, nullptr, {}, true, "SAVEFILE");
}

// --- Find panel options --------------------------------------------------------------

void TFolivexerFindPanelOptionsPopupMenu::PopulateItems() {
  TPDFCustomViewer* viewer = GetViewer();
  if (!viewer) return;
  Menu().setObjectName(QStringLiteral("FolivexerFindPanelOptionsPopupMenu"));
  SetChecked(AddItem(GetCaseSensitiveCaption(), 0), viewer->OptionsFindPanel().CaseSensitive());
  SetChecked(AddItem(GetWholeWordsCaption(), 1), viewer->OptionsFindPanel().WholeWords());
}

void TFolivexerFindPanelOptionsPopupMenu::ExecuteCommand(int32_t command, int32_t /*parameter*/) {
  TPDFCustomViewer* viewer = GetViewer();
  if (!viewer) return;
  TFolivexerOptionsFindPanel& options = viewer->OptionsFindPanel();
  // Toggles the stored option, not the item's mark, so a direct call works without a menu having
  // been built.
  if (command == 0) options.SetCaseSensitive(!options.CaseSensitive());
  if (command == 1) options.SetWholeWords(!options.WholeWords());
}

// --- Bookmark menus ------------------------------------------------------------------

void TFolivexerBookmarkPopupMenu::PopulateItems() {
  TPDFCustomViewer* viewer = GetViewer();
  if (!viewer) return;
  // The bookmarks page's options menu sets its own name before it calls this method, and the test
  // keeps that name.
  if (Menu().objectName().isEmpty()) Menu().setObjectName(QStringLiteral("FolivexerBookmarkPopupMenu"));
  const bool selected = FHost && FHost->HasSelectedBookmark();
  // Without a selected bookmark this item stays visible but disabled, whereas the print items are
  // left out.
  AddItem(GetGoToCaption(), 1, nullptr, {}, selected);
  if (selected && viewer->CanPrint()) {
    AddItem(GetPrintPagesCaption(), 2);
    AddItem(GetPrintSectionsCaption(), 3);
  }
}

void TFolivexerBookmarkPopupMenu::ExecuteCommand(int32_t command, int32_t /*parameter*/) {
  if (!FHost) return;
  switch (command) {
    case 1: FHost->GoToBookmark(); break;
    case 2: FHost->PrintPages(); break;
    case 3: FHost->PrintSections(); break;
    default: break;
  }
}

// One command serves both directions, so the caption must match the host's state when the menu is
// built. A null host gives the "expand" caption.
const char* TFolivexerBookmarksPageOptionsPopupMenu::GetExpandOrCollapseTopLevelCaption() const {
  return Host() && Host()->IsTopLevelBookmarkExpanded() ? "sFolivexerBookmarksOptionsPopupMenuCollapseTopLevelBookmarks"
                                                        : "sFolivexerBookmarksOptionsPopupMenuExpandTopLevelBookmarks";
}

void TFolivexerBookmarksPageOptionsPopupMenu::PopulateItems() {
  TPDFCustomViewer* viewer = GetViewer();
  if (!viewer) return;
  Menu().setObjectName(QStringLiteral("FolivexerBookmarksPageOptionsPopupMenu"));
  const TFolivexerNavigationPaneBookmarksOptions& options = viewer->OptionsNavigationPane().Bookmarks();
  // The numbers 10 to 15 stay clear of the inherited 1 to 3, because both sets share this menu and
  // its ExecuteCommand.
  AddItem(GetExpandCurrentCaption(), 11, nullptr, {}, Host() && Host()->CanExpandCurrentBookmark());
  AddSeparator();
  AddItem(GetExpandOrCollapseTopLevelCaption(), 10, nullptr, {}, Host() && !Host()->IsBookmarkListEmpty());
  AddSeparator();
  SetChecked(AddItem(GetHideAfterUseCaption(), 12), options.HideAfterUse());
  AddSeparator();
  QMenu* size = AddSubMenu(GetTextSizeCaption());
  // Items of the submenu carry the same kind of tag, and exec returns them like top-level ones.
  // All three marks come from one option, so at most one is set.
  SetChecked(AddItem(GetSmallCaption(), 15, size), options.TextSize() == TFolivexerBookmarksTextSize::btsSmall);
  SetChecked(AddItem(GetMediumCaption(), 14, size), options.TextSize() == TFolivexerBookmarksTextSize::btsMedium);
  SetChecked(AddItem(GetLargeCaption(), 13, size), options.TextSize() == TFolivexerBookmarksTextSize::btsLarge);
  AddSeparator();
  TFolivexerBookmarkPopupMenu::PopulateItems();
}

void TFolivexerBookmarksPageOptionsPopupMenu::ExecuteCommand(int32_t command, int32_t parameter) {
  TPDFCustomViewer* viewer = GetViewer();
  if (!viewer) return;
  TFolivexerNavigationPaneBookmarksOptions& options = viewer->OptionsNavigationPane().Bookmarks();
  switch (command) {
    case 10:
      if (Host()) Host()->ExpandOrCollapseTopLevelBookmarks();
      break;
    case 11:
      if (Host()) Host()->ExpandCurrentBookmark();
      break;
    case 12: options.SetHideAfterUse(!options.HideAfterUse()); break;
    case 13: options.SetTextSize(TFolivexerBookmarksTextSize::btsLarge); break;
    case 14: options.SetTextSize(TFolivexerBookmarksTextSize::btsMedium); break;
    case 15: options.SetTextSize(TFolivexerBookmarksTextSize::btsSmall); break;
    // Passes 1 to 3 on to the bookmark items that PopulateItems appended; a new number here must
    // not reuse one of those.
    default: TFolivexerBookmarkPopupMenu::ExecuteCommand(command, parameter); break;
  }
}

// --- Thumbnails menu -----------------------------------------------------------------

void TFolivexerThumbnailsPopupMenu::PopulateItems() {
  TPDFCustomViewer* viewer = GetViewer();
  if (!viewer) return;
  Menu().setObjectName(QStringLiteral("FolivexerThumbnailsPopupMenu"));
  AddItem(GetRotatePagesCaption(), 3, nullptr, {}, FHost != nullptr);
  AddSeparator();
  // The separator belongs to the print item, so leaving the item out doesn't put two separators in
  // a row.
  if (viewer->CanPrint()) {
    AddItem(GetPrintPagesCaption(), 1, nullptr, {}, FHost != nullptr);
    AddSeparator();
  }
  // Disabled once the size reaches the host's maximum, and also without a host; reducing mirrors
  // this at the minimum.
  AddItem(GetEnlargeCaption(), 0, nullptr, {}, FHost && FHost->ThumbnailSize() < FHost->MaxThumbnailSize());
  AddItem(GetReduceCaption(), 2, nullptr, {}, FHost && FHost->ThumbnailSize() > FHost->MinThumbnailSize());
}

void TFolivexerThumbnailsPopupMenu::ExecuteCommand(int32_t command, int32_t /*parameter*/) {
  if (!FHost) return;
  // The numbers do not follow the order in the menu: rotating comes first there but is command 3.
  switch (command) {
    case 0: FHost->EnlargeThumbnails(); break;
    case 1: FHost->PrintSelectedPages(); break;
    case 2: FHost->ReduceThumbnails(); break;
    case 3: FHost->RotateSelectedPages(); break;
    default: break;
  }
}

// --- Classes -------------------------------------------------------------------------

namespace {

// Each instantiation is a plain function whose address fits in a menu class record. TMenu must be
// constructible from the viewer alone, which rules out the menus that also need a host. Without a
// viewer the result is null, so callers must test it.
template <class TMenu>
std::unique_ptr<TFolivexerPopupMenu> CreateMenu(IFolivexerControllerHost& host) {
  TPDFCustomViewer* viewer = host.ControlledViewer();
  if (!viewer) return nullptr;
  return std::make_unique<TMenu>(viewer);
}

}  // namespace

// The record is a function-local static, built at the first call. Its address then stays the same,
// as FolivexerDocumentPopupMenuClasses needs when it stores pointers to these records.
const TFolivexerPopupMenuClass& FolivexerPagePopupMenuClass() {
  static const TFolivexerPopupMenuClass c{"TFolivexerPagePopupMenu", &CreateMenu<TFolivexerPagePopupMenu>};
  return c;
}

const TFolivexerPopupMenuClass& FolivexerTextPopupMenuClass() {
  static const TFolivexerPopupMenuClass c{"TFolivexerTextPopupMenu", &CreateMenu<TFolivexerTextPopupMenu>};
  return c;
}

const TFolivexerPopupMenuClass& FolivexerImagePopupMenuClass() {
  static const TFolivexerPopupMenuClass c{"TFolivexerImagePopupMenu", &CreateMenu<TFolivexerImagePopupMenu>};
  return c;
}

const TFolivexerPopupMenuClass& FolivexerAttachmentPopupMenuClass() {
  static const TFolivexerPopupMenuClass c{"TFolivexerAttachmentPopupMenu",
                                          &CreateMenu<TFolivexerAttachmentPopupMenu>};
  return c;
}

// The result holds only pointers to the static records, so it owns nothing and can be returned by
// value.
TFolivexerPopupMenuClasses FolivexerDocumentPopupMenuClasses() {
  TFolivexerPopupMenuClasses classes;
  classes.Text = &FolivexerTextPopupMenuClass();
  classes.Image = &FolivexerImagePopupMenuClass();
  classes.Attachment = &FolivexerAttachmentPopupMenuClass();
  classes.Page = &FolivexerPagePopupMenuClass();
  return classes;
}

}  // namespace pdf

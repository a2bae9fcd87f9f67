#pragma once
// The viewer's context menus. Each is a QMenu that is built anew from the
// viewer's state every time it pops up, so enabled and checked marks are
// always current. An item's data holds its tag: the low 16 bits the menu's
// command number, the high 16 bits a parameter (0 here). The chosen item's
// command runs after the menu has closed (ExecuteCommand), on the main
// thread.
//
//   TFolivexerPagePopupMenu        a page (the document area's default)
//   TFolivexerTextPopupMenu        selected text ("Copy")
//   TFolivexerImagePopupMenu       a selected image ("Copy Image")
//   TFolivexerAttachmentPopupMenu  a file-attachment annotation under the mouse
//   TFolivexerNavigationPaneAttachmentPopupMenu  the attachment list's focused item
//   TFolivexerFindPanelOptionsPopupMenu          the find panel's options button
//   TFolivexerBookmarkPopupMenu, TFolivexerBookmarksPageOptionsPopupMenu
//                                  the bookmark tree and the bookmarks page's options
//   TFolivexerThumbnailsPopupMenu  the thumbnails page
//
// Glyphs are PNGs of the resource file popupmenu.qrc, named
// FOLIVEXER_POPUPMENU_GLYPH_ and the glyph name. The panes that show the
// last four menus answer what the menus ask through small interfaces
// (IFolivexerBookmarksMenuHost, IFolivexerThumbnailsMenuHost,
// IFolivexerAttachmentListMenuHost); without one the menus show their
// items disabled and their commands do nothing.

#include "pdf/core/pdf_referenced.h"
#include "pdf/viewer/folivexer_controllers.h"

#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

#include <vector>

class QAction;

namespace pdf {

class TPDFCustomViewer;
class TPDFFileAttachment;
struct TFolivexerPopupMenuClasses;

class TFolivexerCustomPopupMenu : public TFolivexerPopupMenu {
 public:
  explicit TFolivexerCustomPopupMenu(TPDFCustomViewer* viewer);
  ~TFolivexerCustomPopupMenu() override;
  TFolivexerCustomPopupMenu(const TFolivexerCustomPopupMenu&) = delete;
  TFolivexerCustomPopupMenu& operator=(const TFolivexerCustomPopupMenu&) = delete;

  // The owner.
  virtual TPDFCustomViewer* GetViewer() const { return FViewer; }
  // Initialize, then shows the menu at the point (screen coordinates) and,
  // once it has closed, runs the command of the item chosen. True when shown.
  bool Popup(QPoint screenPoint) override;
  // Empties the menu and its glyphs, then PopulateItems.
  void Initialize();
  // The menu as last built.
  QMenu& Menu() const { return *FAdapter; }
  // The glyphs of the items, in the order they were added.
  const std::vector<QIcon>& ImageList() const { return FImageList; }
  // Runs the item's command with its parameter (nothing for an item without a tag).
  void ExecuteItem(const QAction* item);
  static int32_t ItemCommand(const QAction* item);
  static int32_t ItemParameter(const QAction* item);
  // Any other command number does nothing.
  virtual void ExecuteCommand(int32_t /*command*/, int32_t /*parameter*/) {}

 protected:
  virtual void PopulateItems() {}
  // An item with the caption of the text identifier (read through the
  // localizer now), under `parent` (nullptr: the top level); `glyph` is the
  // glyph's name or nullptr.
  QAction* AddItem(const char* captionId, int32_t command, QMenu* parent = nullptr,
                   const QKeySequence& shortcut = QKeySequence(), bool enabled = true, const char* glyph = nullptr);
  void AddSeparator(QMenu* parent = nullptr);
  QMenu* AddSubMenu(const char* captionId, QMenu* parent = nullptr);
  void SetChecked(QAction* item, bool checked);

 private:
  TPDFCustomViewer* FViewer;
  QPointer<QMenu> FAdapter;
  std::vector<QIcon> FImageList;
};

// --- The document area's menus -------------------------------------------------------

// The page menu. Commands: 1 zoom in, 2 zoom out, 3 zoom 100 %, 4 zoom to the
// page, 5 the page width, 6 print, 7 the document properties, 8 rotate
// clockwise, 9 counterclockwise, 10 previous view, 11 next view, 12 hand
// tool on, 13 hand tool off (select tool), 14 select all, 15 the find panel
// shown or hidden.
class TFolivexerPagePopupMenu : public TFolivexerCustomPopupMenu {
 public:
  using TFolivexerCustomPopupMenu::TFolivexerCustomPopupMenu;
  void ExecuteCommand(int32_t command, int32_t parameter) override;

 protected:
  void PopulateItems() override;
};

// "Copy Image" (command 1), enabled while the document allows copying its
// content; every command copies the selection.
class TFolivexerImagePopupMenu : public TFolivexerCustomPopupMenu {
 public:
  using TFolivexerCustomPopupMenu::TFolivexerCustomPopupMenu;
  void ExecuteCommand(int32_t command, int32_t parameter) override;

 protected:
  virtual const char* GetCopyCaption() const { return "sFolivexerPopupMenuCopyImage"; }
  void PopulateItems() override;
};

// The same with "Copy".
class TFolivexerTextPopupMenu : public TFolivexerImagePopupMenu {
 public:
  using TFolivexerImagePopupMenu::TFolivexerImagePopupMenu;

 protected:
  const char* GetCopyCaption() const override { return "sFolivexerPopupMenuCopyText"; }
};

// "Open File" (0) and "Save Embedded File to Disk..." (1) for the file
// attachment of the annotation under the mouse as the menu popped up.
class TFolivexerAttachmentPopupMenu : public TFolivexerCustomPopupMenu {
 public:
  using TFolivexerCustomPopupMenu::TFolivexerCustomPopupMenu;
  void ExecuteCommand(int32_t command, int32_t parameter) override;
  // The attachment the commands act on (nullptr when none).
  virtual TPDFFileAttachment* GetAttachment();

 protected:
  virtual const char* GetOpenCaption() const { return "sFolivexerPopupMenuOpenAttachmentFileText"; }
  virtual const char* GetSaveCaption() const { return "sFolivexerPopupMenuSaveAttachmentFileText"; }
  // Takes the annotation under the mouse, then the items.
  void PopulateItems() override;

 private:
  // The annotation found at the popup, kept alive until the next one.
  TPDFRef<TPDFReferencedObject> FAnnotation;
};

// --- The panes' menus ------------------------------------------------------------------

// What the navigation pane's attachment list tells its menu.
class IFolivexerAttachmentListMenuHost {
 public:
  virtual ~IFolivexerAttachmentListMenuHost() = default;
  virtual TPDFFileAttachment* FocusedAttachment() = 0;
};

// The attachment menu of the navigation pane's attachment list: the focused item's attachment.
class TFolivexerNavigationPaneAttachmentPopupMenu : public TFolivexerAttachmentPopupMenu {
 public:
  TFolivexerNavigationPaneAttachmentPopupMenu(TPDFCustomViewer* viewer, IFolivexerAttachmentListMenuHost* host)
      : TFolivexerAttachmentPopupMenu(viewer), FHost(host) {}
  TPDFFileAttachment* GetAttachment() override;

 protected:
  void PopulateItems() override;

 private:
  IFolivexerAttachmentListMenuHost* FHost;
};

// "Case Sensitive" (0) and "Whole Words Only" (1), checked as the find
// panel's options; each command toggles its option.
class TFolivexerFindPanelOptionsPopupMenu : public TFolivexerCustomPopupMenu {
 public:
  using TFolivexerCustomPopupMenu::TFolivexerCustomPopupMenu;
  void ExecuteCommand(int32_t command, int32_t parameter) override;

 protected:
  virtual const char* GetCaseSensitiveCaption() const { return "sFolivexerFindPanelPopupMenuCaseSensitive"; }
  virtual const char* GetWholeWordsCaption() const { return "sFolivexerFindPanelPopupMenuWholeWords"; }
  void PopulateItems() override;
};

// What the bookmarks page tells its menus and does for them.
class IFolivexerBookmarksMenuHost {
 public:
  virtual ~IFolivexerBookmarksMenuHost() = default;
  virtual bool HasSelectedBookmark() const = 0;
  // The selected bookmark has children and is collapsed.
  virtual bool CanExpandCurrentBookmark() const = 0;
  // Some top-level bookmark with children is expanded.
  virtual bool IsTopLevelBookmarkExpanded() const = 0;
  virtual bool IsBookmarkListEmpty() const = 0;
  virtual void GoToBookmark() = 0;
  virtual void PrintPages() = 0;
  virtual void PrintSections() = 0;
  virtual void ExpandOrCollapseTopLevelBookmarks() = 0;
  virtual void ExpandCurrentBookmark() = 0;
};

// "Go to Bookmark" (1); with a selected bookmark on a viewer that can print
// "Print Pages..." (2) and "Print Sections..." (3).
class TFolivexerBookmarkPopupMenu : public TFolivexerCustomPopupMenu {
 public:
  TFolivexerBookmarkPopupMenu(TPDFCustomViewer* viewer, IFolivexerBookmarksMenuHost* host)
      : TFolivexerCustomPopupMenu(viewer), FHost(host) {}
  void ExecuteCommand(int32_t command, int32_t parameter) override;

 protected:
  virtual const char* GetGoToCaption() const { return "sFolivexerBookmarkPopupMenuGoToBookmark"; }
  virtual const char* GetPrintPagesCaption() const { return "sFolivexerBookmarkPopupMenuPrintPages"; }
  virtual const char* GetPrintSectionsCaption() const { return "sFolivexerBookmarkPopupMenuPrintSections"; }
  void PopulateItems() override;
  IFolivexerBookmarksMenuHost* Host() const { return FHost; }

 private:
  IFolivexerBookmarksMenuHost* FHost;
};

// "Expand Current Bookmark" (11); "Collapse/Expand Top-Level Bookmarks"
// (10); "Hide After Use" (12); "Text Size" with "Small" (15), "Medium" (14),
// "Large" (13); then the bookmark menu's items.
class TFolivexerBookmarksPageOptionsPopupMenu : public TFolivexerBookmarkPopupMenu {
 public:
  using TFolivexerBookmarkPopupMenu::TFolivexerBookmarkPopupMenu;
  void ExecuteCommand(int32_t command, int32_t parameter) override;

 protected:
  virtual const char* GetExpandOrCollapseTopLevelCaption() const;
  virtual const char* GetExpandCurrentCaption() const {
    return "sFolivexerBookmarksOptionsPopupMenuExpandCurrentBookmark";
  }
  virtual const char* GetHideAfterUseCaption() const { return "sFolivexerBookmarksOptionsPopupMenuHideAfterUse"; }
  virtual const char* GetLargeCaption() const { return "sFolivexerBookmarksOptionsPopupMenuLargeTextSize"; }
  virtual const char* GetMediumCaption() const { return "sFolivexerBookmarksOptionsPopupMenuMediumTextSize"; }
  virtual const char* GetSmallCaption() const { return "sFolivexerBookmarksOptionsPopupMenuSmallTextSize"; }
  virtual const char* GetTextSizeCaption() const { return "sFolivexerBookmarksOptionsPopupMenuTextSize"; }
  void PopulateItems() override;
};

// What the thumbnails page tells its menu and does for it.
class IFolivexerThumbnailsMenuHost {
 public:
  virtual ~IFolivexerThumbnailsMenuHost() = default;
  virtual int32_t ThumbnailSize() const = 0;
  virtual int32_t MinThumbnailSize() const = 0;
  virtual int32_t MaxThumbnailSize() const = 0;
  virtual void EnlargeThumbnails() = 0;
  virtual void ReduceThumbnails() = 0;
  virtual void PrintSelectedPages() = 0;
  virtual void RotateSelectedPages() = 0;
};

// "Rotate Pages..." (3); on a viewer that can print "Print Pages..." (1);
// "Enlarge Page Thumbnails" (0) below the largest size; "Reduce Page
// Thumbnails" (2) above the smallest.
class TFolivexerThumbnailsPopupMenu : public TFolivexerCustomPopupMenu {
 public:
  TFolivexerThumbnailsPopupMenu(TPDFCustomViewer* viewer, IFolivexerThumbnailsMenuHost* host)
      : TFolivexerCustomPopupMenu(viewer), FHost(host) {}
  void ExecuteCommand(int32_t command, int32_t parameter) override;

 protected:
  virtual const char* GetEnlargeCaption() const { return "sFolivexerThumbnailPopupMenuEnlargePageThumbnails"; }
  virtual const char* GetPrintPagesCaption() const { return "sFolivexerThumbnailPopupMenuPrintPages"; }
  virtual const char* GetReduceCaption() const { return "sFolivexerThumbnailPopupMenuReducePageThumbnails"; }
  virtual const char* GetRotatePagesCaption() const { return "sFolivexerThumbnailPopupMenuRotatePages"; }
  void PopulateItems() override;

 private:
  IFolivexerThumbnailsMenuHost* FHost;
};

// --- The classes the document area's controller chooses from ---------------------------

const TFolivexerPopupMenuClass& FolivexerPagePopupMenuClass();
const TFolivexerPopupMenuClass& FolivexerTextPopupMenuClass();
const TFolivexerPopupMenuClass& FolivexerImagePopupMenuClass();
const TFolivexerPopupMenuClass& FolivexerAttachmentPopupMenuClass();
// The four above, for the main controller.
TFolivexerPopupMenuClasses FolivexerDocumentPopupMenuClasses();

}  // namespace pdf

#pragma once
// The controllers that the viewer passes its mouse, wheel and keyboard
// input to, and the click counter.
//
// TFolivexerCustomController holds the input entry points, the left-button
// flag and the context menu (one menu per menu class, kept while the class
// stays the same). The viewer calls it through the Handle... wrappers: they
// do nothing unless the controller can process input, and around a mouse
// operation they recalculate the hit tests at the mouse position first and
// refresh the cells' states last.
//
// TFolivexerContainerController keeps the hot, pressed and focused cells of
// a tree of cells (folivexer_cells.h) and moves the keyboard focus through
// it: Tab cycles the focusable cells with wrap, Enter and Space click the
// focused cell and are always taken.
//
// TFolivexerClickController counts successive clicks (2 a word, 3 a line,
// 4 a page of text; a fifth starts again at 1) on the monotonic clock.
//
// The controllers ask the viewer what they need through
// IFolivexerControllerHost, so they test as tables without a window.
// Everything here runs on the main thread.

#include "pdf/viewer/folivexer_cells.h"
#include "pdf/viewer/folivexer_clock.h"

#include <QFont>
#include <QPoint>

#include <memory>
#include <optional>

namespace pdf {

class TPDFCustomViewer;

// What the controllers ask of the viewer.
class IFolivexerControllerHost {
 public:
  virtual ~IFolivexerControllerHost() = default;
  // Not being destroyed, a document loaded and not being cleared, no scroll animation running.
  virtual bool CanControllersProcessInput() const = 0;
  // The viewer can take the keyboard focus now (a window, a document loaded).
  virtual bool CanFocusViewer() const = 0;
  virtual void FocusViewer() = 0;
  // The viewer that owns the controllers (the owner of their menus); nullptr in tests.
  virtual TPDFCustomViewer* ControlledViewer() = 0;
  // Repaints the rectangle of the viewer's client area (a cell whose look changed).
  virtual void InvalidateClientRect(const TIRect& /*rect*/) {}
  // The font the cells draw their texts in.
  virtual QFont ViewerFont() const { return QFont(); }
  // The viewer may lay out its cells now: not being destroyed or loaded, not
  // inside an update bracket.
  virtual bool CanCalculateViewInfos() const { return true; }
};

// A context menu of the viewer.
class TFolivexerPopupMenu {
 public:
  virtual ~TFolivexerPopupMenu() = default;
  // Shows the menu at the point (screen coordinates); true when it was shown.
  virtual bool Popup(QPoint screenPoint) = 0;
};

// A context-menu class: its name and how a menu of it is made for a viewer.
struct TFolivexerPopupMenuClass {
  const char* Name = "";
  std::unique_ptr<TFolivexerPopupMenu> (*Create)(IFolivexerControllerHost& host) = nullptr;
};

class TFolivexerCustomController {
 public:
  explicit TFolivexerCustomController(IFolivexerControllerHost& host) : FHost(host) {}
  virtual ~TFolivexerCustomController() = default;
  TFolivexerCustomController(const TFolivexerCustomController&) = delete;
  TFolivexerCustomController& operator=(const TFolivexerCustomController&) = delete;

  IFolivexerControllerHost& Host() const { return FHost; }
  // From a left-button press to the next release.
  bool LeftMouseButtonPressed() const { return FLeftMouseButtonPressed; }

  // --- The viewer's entries ---
  void HandleMouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point);
  void HandleMouseEnter(TIPoint mousePosition);
  void HandleMouseLeave(TIPoint mousePosition);
  void HandleMouseMove(TFolivexerShiftState shift, TIPoint point);
  void HandleMouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point);
  // KeyDown when the controller can process input; a key it takes becomes 0.
  bool HandleKeyDown(int32_t& key, TFolivexerShiftState shift);
  bool HandleMouseWheel(TFolivexerShiftState shift, int32_t wheelDelta, TIPoint mousePosition) {
    return MouseWheel(shift, wheelDelta, mousePosition);
  }
  // The context menu of `menuClass`, else of GetPopupMenuClass; a menu of
  // another class replaces the one kept; without a class the menu made last
  // shows again. True when a menu was shown.
  bool ShowPopupMenu(QPoint screenPoint, const TFolivexerPopupMenuClass* menuClass = nullptr);
  TFolivexerPopupMenu* PopupMenu() const { return FPopupMenu.get(); }
  const TFolivexerPopupMenuClass* PopupMenuClass() const { return FPopupMenuClass; }

  // --- The operations ---
  virtual bool KeyDown(int32_t /*key*/, TFolivexerShiftState /*shift*/) { return false; }
  virtual bool MouseWheel(TFolivexerShiftState /*shift*/, int32_t /*wheelDelta*/, TIPoint /*mousePosition*/) {
    return false;
  }
  virtual TFolivexerCursor GetCursor() { return TFolivexerCursor::crDefault; }
  virtual const TFolivexerPopupMenuClass* GetPopupMenuClass() { return nullptr; }
  virtual bool CanProcessInput() const { return FHost.CanControllersProcessInput(); }
  virtual void CalculateHitTests(TIPoint /*point*/) {}
  virtual void ProcessLeftButton(TFolivexerShiftState shift, TIPoint point);
  virtual void MouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point);
  virtual void MouseEnter() {}
  virtual void MouseLeave() {}
  virtual void MouseMove(TFolivexerShiftState /*shift*/, TIPoint /*point*/) {}
  virtual void MouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point);
  virtual void UpdateStates() {}

 protected:
  bool FLeftMouseButtonPressed = false;

 private:
  IFolivexerControllerHost& FHost;
  std::unique_ptr<TFolivexerPopupMenu> FPopupMenu;
  const TFolivexerPopupMenuClass* FPopupMenuClass = nullptr;
};

class TFolivexerContainerController : public TFolivexerCustomController {
 public:
  using TFolivexerCustomController::TFolivexerCustomController;

  TFolivexerCellViewInfo* HotCell() const { return FHotCell; }
  TFolivexerCellViewInfo* PressedCell() const { return FPressedCell; }
  TFolivexerCellViewInfo* FocusedCell() const { return FFocusedCell; }
  void SetHotCell(TFolivexerCellViewInfo* value);
  void SetPressedCell(TFolivexerCellViewInfo* value);
  // Nothing when the cell is focused already or cannot take the focus
  // (nullptr clears the focus); the viewer takes the window focus when it can.
  void SetFocusedCell(TFolivexerCellViewInfo* value);
  // The cell goes: it leaves the hot, pressed and focused references and the hit test.
  void CellDestroyed(const TFolivexerCellViewInfo* cell);

  // Tab: the next focusable cell (Shift: the previous), handled; Enter and
  // Space: the focused cell is clicked without shift keys, handled also
  // without one; any other key: DoKeyDown.
  bool KeyDown(int32_t key, TFolivexerShiftState shift) override;
  // The default cursor over a scroll bar, else the hit test's.
  TFolivexerCursor GetCursor() override;
  void CalculateHitTests(TIPoint point) override;
  // After the left-button flag: a left press presses and focuses the cell under the point.
  void MouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) override;
  void MouseEnter() override;
  void MouseLeave() override;
  // The hot cell becomes the cell under the point.
  void MouseMove(TFolivexerShiftState shift, TIPoint point) override;
  // A release over the pressed cell clicks it without shift keys (a form
  // field's cell takes the focus first); then no cell is pressed.
  void MouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) override;
  void UpdateStates() override;

  // The point lies in the bounds of the controller's view info.
  virtual bool ContainsPoint(TIPoint point);
  virtual TFolivexerCellHitTest* GetHitTest() = 0;
  virtual TFolivexerContainerViewInfo* GetViewInfo() = 0;
  // The focusable cells of the view info in tree order: the one after (or
  // before) the cell, with wrap; the first one when the cell is not among
  // them; nullptr when there are none.
  virtual TFolivexerCellViewInfo* GetNextFocusableCell(TFolivexerCellViewInfo* cell, bool forward);
  virtual bool DoKeyDown(int32_t /*key*/, TFolivexerShiftState /*shift*/) { return false; }
  virtual void Clear() {}
  virtual void FocusedCellChanged();
  // The pressed cell and then the focused cell become the cell under the point.
  virtual void ProcessPressedCell();
  virtual void FocusNextCell(bool forward);

 private:
  TFolivexerCellViewInfo* FHotCell = nullptr;
  TFolivexerCellViewInfo* FPressedCell = nullptr;
  TFolivexerCellViewInfo* FFocusedCell = nullptr;
};

class TFolivexerClickController {
 public:
  // Without a clock the steady clock; without a time the platform's double-click interval.
  explicit TFolivexerClickController(const IFolivexerClock* clock = nullptr,
                                     std::optional<int32_t> doubleClickTime = std::nullopt);
  // A press of the button at the point: the count goes up when it follows the
  // last within the double-click time, with the same button, within 4 pixels
  // either way; otherwise, and after a fourth, it starts again at 1.
  void Click(Qt::MouseButton button, int32_t x, int32_t y);
  int32_t ClickCount() const { return FClickCount; }
  int32_t DoubleClickTime() const { return FDoubleClickTime; }
  void SetClock(const IFolivexerClock* clock);

 private:
  const IFolivexerClock* FClock;
  int32_t FClickCount = 0;
  int32_t FDoubleClickTime;
  Qt::MouseButton FLastButton = Qt::LeftButton;
  TIPoint FLastClickPoint;
  std::optional<int64_t> FLastClickTime;
};

}  // namespace pdf

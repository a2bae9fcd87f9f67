#pragma once
// How the viewer's input reaches its controllers.
//
// Keys, only while the viewer can process input (a document loaded and not
// being cleared): the viewer's OnKeyDown first (a key it sets to 0 is
// taken), then, unless a text search runs, the find panel's controller,
// then the main controller, then the preview's own key navigation.
//
// The mouse: the controller for a point is the one already active, else the
// find panel's when the point lies in the panel, else the navigation pane's,
// else the main controller when the point lies in the document area; none
// while no document is loaded, a search runs or a drag-and-drop is under
// way. A press makes that controller active until the next move, release,
// enter or leave, so a wheel turn after a press and before a move is taken
// (it neither scrolls nor zooms). Cursor and context menu follow the
// controller for the point; no context menu opens over the shown find panel.
//
// The router is a plain class: the viewer answers its questions and runs
// the preview's own handling through IFolivexerInputHost, so the rules test
// as tables. Everything here runs on the main thread.

#include "pdf/viewer/folivexer_controllers.h"

#include <QPoint>

namespace pdf {

class IFolivexerInputHost {
 public:
  virtual ~IFolivexerInputHost() = default;
  // A document loaded and not being cleared.
  virtual bool CanProcessInput() const = 0;
  virtual bool IsDocumentLoaded() const = 0;
  virtual bool IsSearching() const = 0;
  // A drag-and-drop of the viewer (the navigation pane's splitter) is under way.
  virtual bool IsDragging() const = 0;
  virtual bool IsFindPanelVisible() const = 0;
  // The viewer's key event; true when its handler took the key (set it to 0).
  virtual bool RaiseKeyDown(int32_t& key, TFolivexerShiftState shift) = 0;
  // The viewer's context-popup event; true when its handler took it.
  virtual bool RaiseContextPopup(TIPoint point) = 0;
  // The preview's own handling.
  virtual bool PreviewKeyDown(int32_t key, TFolivexerShiftState shift) = 0;
  virtual void PreviewMouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) = 0;
  virtual void PreviewMouseMove(TFolivexerShiftState shift, TIPoint point) = 0;
  virtual void PreviewMouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) = 0;
  virtual void StopScrollAnimation() = 0;
};

class TFolivexerInputRouter {
 public:
  TFolivexerInputRouter(IFolivexerInputHost& host, TFolivexerContainerController& mainController)
      : FHost(host), FMainController(mainController) {}

  TFolivexerContainerController& MainController() const { return FMainController; }
  TFolivexerContainerController* FindPanelController() const { return FFindPanelController; }
  void SetFindPanelController(TFolivexerContainerController* value) { FFindPanelController = value; }
  TFolivexerContainerController* NavigationPaneController() const { return FNavigationPaneController; }
  void SetNavigationPaneController(TFolivexerContainerController* value) { FNavigationPaneController = value; }
  // The controller of the current mouse event (from a press to the next event); nullptr between events.
  TFolivexerContainerController* ActiveController() const { return FActiveController; }

  TFolivexerContainerController* GetControllerAtPoint(TIPoint point) const;

  // True when the key was used.
  bool KeyDown(int32_t& key, TFolivexerShiftState shift);
  void MouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point);
  void MouseMove(TFolivexerShiftState shift, TIPoint point);
  void MouseUp(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point);
  void MouseEnter(TIPoint point);
  void MouseLeave(TIPoint point);
  // True when the turn was used (taken or handled); false: the viewer scrolls.
  bool MouseWheel(TFolivexerShiftState shift, int32_t wheelDelta, TIPoint point);
  TFolivexerCursor GetCursor(TIPoint point) const;
  // True when a menu was shown (or the viewer's event took it).
  bool ContextPopup(TIPoint point, QPoint screenPoint);

 private:
  // The controller for the point, else the main controller.
  TFolivexerContainerController* ChooseActiveController(TIPoint point) const;

  IFolivexerInputHost& FHost;
  TFolivexerContainerController& FMainController;
  TFolivexerContainerController* FFindPanelController = nullptr;
  TFolivexerContainerController* FNavigationPaneController = nullptr;
  TFolivexerContainerController* FActiveController = nullptr;
};

}  // namespace pdf

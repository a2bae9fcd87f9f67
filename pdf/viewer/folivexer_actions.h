#pragma once
// The viewer's commands as QActions bound to one control. Each action takes
// its caption and hint from the viewer texts, sets its enabled (and checked)
// state from the control on UpdateState (the control asks all of them after
// every change of its state), and calls one operation of the control when
// triggered. OnExecute, when assigned, replaces the built-in execution (the
// check program does this for the open action).

#include <QAction>
#include <QWidgetAction>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QSpinBox;

namespace pdf {

class TPDFCustomViewer;

class TFolivexerCustomAction : public QAction {
  Q_OBJECT

 public:
  TFolivexerCustomAction(TPDFCustomViewer* control, const char* name, const char* caption, const char* hint);
  TPDFCustomViewer* Control() const { return FControl; }
  // The control can take the focus and holds a loaded document.
  virtual bool IsEnabled() const;
  virtual void UpdateState();
  // OnExecute when assigned, else DoExecute.
  void Execute();
  std::function<void()> OnExecute;

 protected:
  virtual void DoExecute() {}

 private:
  // Caption and hint from the localizer, unless they were set from outside.
  void RefreshTexts();

  TPDFCustomViewer* FControl;
  const char* FCaptionId;
  const char* FHintId;
  QString FAppliedCaption;
  QString FAppliedHint;
};

class TFolivexerCheckableAction : public TFolivexerCustomAction {
  Q_OBJECT

 public:
  TFolivexerCheckableAction(TPDFCustomViewer* control, const char* name, const char* caption, const char* hint);
  virtual bool IsChecked() const { return IsEnabled(); }
  void UpdateState() override;
};

class TFolivexerOpenDocument : public TFolivexerCustomAction {
  Q_OBJECT

 public:
  explicit TFolivexerOpenDocument(TPDFCustomViewer* control);
  bool IsEnabled() const override { return true; }
  // Where the built-in open reports a file that did not load (a message box when unset).
  std::function<void(const QString& message)> OnLoadFailed;
  // Loads the file into the control as the built-in open does (a file that
  // did not load is reported, the control is empty then); true when it loaded.
  bool Open(const QString& fileName);

 protected:
  void DoExecute() override;
};

class TFolivexerCloseDocument : public TFolivexerCustomAction {
  Q_OBJECT

 public:
  explicit TFolivexerCloseDocument(TPDFCustomViewer* control);

 protected:
  void DoExecute() override;
};

// Printing needs a print provider; none is registered, so it stays disabled.
class TFolivexerShowPrintForm : public TFolivexerCustomAction {
  Q_OBJECT

 public:
  explicit TFolivexerShowPrintForm(TPDFCustomViewer* control);
  bool IsEnabled() const override;

 protected:
  void DoExecute() override;
};

class TFolivexerFind : public TFolivexerCheckableAction {
  Q_OBJECT

 public:
  explicit TFolivexerFind(TPDFCustomViewer* control);
  bool IsEnabled() const override;
  bool IsChecked() const override;

 protected:
  void DoExecute() override;
};

enum class TFolivexerNavigationStep { nsFirst, nsPrev, nsNext, nsLast };

class TFolivexerNavigationAction : public TFolivexerCustomAction {
  Q_OBJECT

 public:
  TFolivexerNavigationAction(TPDFCustomViewer* control, TFolivexerNavigationStep step);
  bool IsEnabled() const override;

 protected:
  void DoExecute() override;

 private:
  TFolivexerNavigationStep FStep;
};

enum class TFolivexerViewStep { vsPrev, vsNext };

class TFolivexerViewHistoryAction : public TFolivexerCustomAction {
  Q_OBJECT

 public:
  TFolivexerViewHistoryAction(TPDFCustomViewer* control, TFolivexerViewStep step);
  bool IsEnabled() const override;

 protected:
  void DoExecute() override;

 private:
  TFolivexerViewStep FStep;
};

class TFolivexerRotateAction : public TFolivexerCustomAction {
  Q_OBJECT

 public:
  TFolivexerRotateAction(TPDFCustomViewer* control, bool clockwise);

 protected:
  void DoExecute() override;

 private:
  bool FClockwise;
};

class TFolivexerZoomStepAction : public TFolivexerCustomAction {
  Q_OBJECT

 public:
  TFolivexerZoomStepAction(TPDFCustomViewer* control, bool zoomIn);
  bool IsEnabled() const override;

 protected:
  void DoExecute() override;

 private:
  bool FZoomIn;
};

// One fixed zoom factor (also "Actual Size", 100 %).
class TFolivexerFixedZoomAction : public TFolivexerCheckableAction {
  Q_OBJECT

 public:
  TFolivexerFixedZoomAction(TPDFCustomViewer* control, const char* name, const char* caption, int32_t percent);
  int32_t GetZoomPercent() const { return FPercent; }
  bool IsChecked() const override;

 protected:
  void DoExecute() override;

 private:
  int32_t FPercent;
};

// Zoom to page level (whole pages) or fit width.
class TFolivexerZoomModeAction : public TFolivexerCheckableAction {
  Q_OBJECT

 public:
  TFolivexerZoomModeAction(TPDFCustomViewer* control, bool pageWidth);
  bool IsChecked() const override;

 protected:
  void DoExecute() override;

 private:
  bool FPageWidth;
};

// The current page's number (1-based) as a spin box a bar can hold: it
// follows the control, and a number typed or stepped to shows that page.
class TFolivexerPageNumberAction : public QWidgetAction {
  Q_OBJECT

 public:
  explicit TFolivexerPageNumberAction(TPDFCustomViewer* control);
  TPDFCustomViewer* Control() const { return FControl; }
  // Range, value and enabled state of every spin box from the control.
  void UpdateState();

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  void UpdateBox(QSpinBox* box) const;

  TPDFCustomViewer* FControl;
};

// The control's actions, named as the form uses them.
class TFolivexerActions {
 public:
  explicit TFolivexerActions(TPDFCustomViewer* control);
  TFolivexerActions(const TFolivexerActions&) = delete;
  TFolivexerActions& operator=(const TFolivexerActions&) = delete;

  TFolivexerOpenDocument* OpenDocument;
  TFolivexerCloseDocument* CloseDocument;
  TFolivexerShowPrintForm* ShowPrintForm;
  TFolivexerFind* Find;
  TFolivexerNavigationAction* GoToFirstPage;
  TFolivexerNavigationAction* GoToPrevPage;
  TFolivexerNavigationAction* GoToNextPage;
  TFolivexerNavigationAction* GoToLastPage;
  TFolivexerViewHistoryAction* GoToPrevView;
  TFolivexerViewHistoryAction* GoToNextView;
  TFolivexerRotateAction* RotateClockwise;
  TFolivexerRotateAction* RotateCounterClockwise;
  TFolivexerZoomStepAction* ZoomOut;
  TFolivexerZoomStepAction* ZoomIn;
  // 10, 25, 50, 75, 100, 125, 150, 200, 400 and 500 %.
  std::array<TFolivexerFixedZoomAction*, 10> Zoom;
  TFolivexerFixedZoomAction* ZoomActualSize;
  TFolivexerZoomModeAction* ZoomToPageLevel;
  TFolivexerZoomModeAction* ZoomFitWidth;

  // The page number box (not one of the 27 below).
  TFolivexerPageNumberAction* PageNumber;

  // All 27, in the order above.
  QList<TFolivexerCustomAction*> All() const;
  void UpdateAll();
};

}  // namespace pdf

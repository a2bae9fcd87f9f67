/*
 * Turns the commands a user gives a PDF viewer into Qt actions bound to one control. A trigger
 * goes to Execute, which runs either the assigned handler or the subclass's DoExecute and then
 * asks the control to refresh its actions. In the other direction UpdateAll calls UpdateState on
 * each action, which pulls texts, enabled state and check mark from the control, so the actions
 * keep no copy of the viewer's state. The page number box stands outside that class family and
 * converts between its 1-based number and the control's 0-based page index.
 */
#include "pdf/viewer/folivexer_actions.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_texts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QSpinBox>

#include <exception>

namespace pdf {

// --- Base ----------------------------------------------------------------------------

TFolivexerCustomAction::TFolivexerCustomAction(TPDFCustomViewer* control, const char* name, const char* caption,
                                               const char* hint)
    : QAction(control), FControl(control), FCaptionId(caption), FHintId(hint) {
  setObjectName(QString::fromLatin1(name));
  // Gives the action its texts before the first UpdateState. The enabled state is not set here,
  // because IsEnabled is virtual and a subclass is not yet constructed at this point.
  RefreshTexts();
  connect(this, &QAction::triggered, this, [this] { Execute(); });
}

// Tells its own texts from foreign ones by remembering what it last applied. If it applied "Open"
// and a host then set "Load", text() no longer equals FAppliedCaption, so "Load" survives each
// later refresh. A null remembered string means nothing has been applied yet.
void TFolivexerCustomAction::RefreshTexts() {
  // A caption or hint set from outside stays; the defaults follow the localizer.
  if (FCaptionId && (FAppliedCaption.isNull() || text() == FAppliedCaption)) {
    FAppliedCaption = FolivexerText(FCaptionId);
    setText(FAppliedCaption);
  }
  // Only the tooltip is compared, and the status tip is written along with it, so a status tip
  // changed on its own is overwritten at the next refresh. Actions built with a null hint skip
  // this, and Qt then derives the tooltip from the caption.
  if (FHintId && (FAppliedHint.isNull() || toolTip() == FAppliedHint)) {
    FAppliedHint = FolivexerText(FHintId);
    setToolTip(FAppliedHint);
    setStatusTip(FAppliedHint);
  }
}

// The base condition that most overrides call first before adding their own. A null control gives
// false, so those overrides may use Control() unchecked once this has returned true.
bool TFolivexerCustomAction::IsEnabled() const {
  return FControl && FControl->focusPolicy() != Qt::NoFocus && FControl->IsDocumentLoaded();
}

void TFolivexerCustomAction::UpdateState() {
  RefreshTexts();
  setEnabled(IsEnabled());
}

// Does not test IsEnabled, so a direct call runs the command even while the action is disabled.
// OnExecute runs without a control too, but DoExecute is skipped then, which is why its overrides
// use Control() without a check.
void TFolivexerCustomAction::Execute() {
  if (OnExecute) {
    OnExecute();
  } else if (FControl) {
    DoExecute();
  }
  // Needed even when the command changed nothing: Qt flips the mark of a checkable action before
  // it emits triggered, so the mark has to be set again from the control.
  if (FControl) FControl->UpdateActions();
}

TFolivexerCheckableAction::TFolivexerCheckableAction(TPDFCustomViewer* control, const char* name,
                                                     const char* caption, const char* hint)
    : TFolivexerCustomAction(control, name, caption, hint) {
  setCheckable(true);
}

// setChecked emits toggled but not triggered, so refreshing the mark does not run the command.
void TFolivexerCheckableAction::UpdateState() {
  TFolivexerCustomAction::UpdateState();
  setChecked(IsChecked());
}

// --- Document ------------------------------------------------------------------------

TFolivexerOpenDocument::TFolivexerOpenDocument(TPDFCustomViewer* control)
    : TFolivexerCustomAction(control, "FolivexerOpenDocument", "sFolivexerActionOpenDocumentCaption",
                             "sFolivexerActionOpenDocumentHint") {}

void TFolivexerOpenDocument::DoExecute() {
  QWidget* owner = QApplication::activeWindow();
  const QString fileName =
      QFileDialog::getOpenFileName(owner, QString(), QString(), FolivexerText("sFolivexerOpenDialogFilter"));
  // The dialog returns an empty name when it is cancelled; the loaded document is then left alone.
  if (!fileName.isEmpty()) Open(fileName);
}

// Returns false both for a cancelled load and for a failed one; only the failure is reported.
// Exceptions not derived from std::exception pass through to the caller. The name and the error
// text go into the message in a single arg() call, so a file name that contains "%2" is not taken
// for a placeholder.
bool TFolivexerOpenDocument::Open(const QString& fileName) {
  QWidget* owner = QApplication::activeWindow();
  try {
    Control()->LoadFromFile(fileName);
    Control()->setFocus();
    return true;
  } catch (const EPDFAbortException&) {
    // The user cancelled (the password dialog): nothing to report.
  } catch (const std::exception& error) {
    // The control is empty again; the user is told why.
    const QString message =
        FolivexerText("sFolivexerLoadFailedMessage").arg(fileName, QString::fromUtf8(error.what()));
    // The handler gets the message as built, without the FolivexerDocumentText step that the
    // message box applies.
    if (OnLoadFailed) {
      OnLoadFailed(message);
    } else {
      // Plain text: the file's name and the reader's message may hold anything.
      QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), FolivexerDocumentText(message),
                      QMessageBox::Ok, owner);
      box.setTextFormat(Qt::PlainText);
      box.exec();
    }
  }
  return false;
}

TFolivexerCloseDocument::TFolivexerCloseDocument(TPDFCustomViewer* control)
    : TFolivexerCustomAction(control, "FolivexerCloseDocument", "sFolivexerActionCloseDocumentCaption",
                             "sFolivexerActionCloseDocumentHint") {}

void TFolivexerCloseDocument::DoExecute() { Control()->Clear(); }

TFolivexerShowPrintForm::TFolivexerShowPrintForm(TPDFCustomViewer* control)
    : TFolivexerCustomAction(control, "FolivexerShowPrintForm", "sFolivexerActionPrintCaption",
                             "sFolivexerActionPrintHint") {}

bool TFolivexerShowPrintForm::IsEnabled() const {
  return TFolivexerCustomAction::IsEnabled() && Control()->CanPrint();
}

void TFolivexerShowPrintForm::DoExecute() {
  // Asked again because Execute can be called directly, without regard to the enabled state.
  if (Control()->CanPrint()) Control()->Print();
}

TFolivexerFind::TFolivexerFind(TPDFCustomViewer* control)
    : TFolivexerCheckableAction(control, "FolivexerFind", "sFolivexerActionFindCaption", "sFolivexerActionFindHint") {}

bool TFolivexerFind::IsEnabled() const {
  // Without a find panel there is nothing to show yet.
  return TFolivexerCustomAction::IsEnabled() && Control()->CanUseFindPanel() && Control()->CanShowFindPanel();
}

bool TFolivexerFind::IsChecked() const { return IsEnabled() && Control()->IsFindPanelVisible(); }

// Decides by the panel's real visibility, not by isChecked(), which Qt has already flipped when
// this runs.
void TFolivexerFind::DoExecute() {
  if (Control()->IsFindPanelVisible()) {
    Control()->HideFindPanel();
  } else {
    Control()->ShowFindPanel();
  }
}

// --- Navigation ----------------------------------------------------------------------

namespace {

// Holds pointers to string literals. The base action stores the caption and hint pointers without
// copying the characters and reads them again at each refresh, so they must outlive the action.
struct TNavigationTexts {
  const char* Name;
  const char* Caption;
  const char* Hint;
};

TNavigationTexts NavigationTexts(TFolivexerNavigationStep step) {
  switch (step) {
    case TFolivexerNavigationStep::nsFirst:
      return {"FolivexerGoToFirstPage", "sFolivexerActionGoToFirstPageCaption", "sFolivexerActionGoToFirstPageHint"};
    case TFolivexerNavigationStep::nsPrev:
      return {"FolivexerGoToPrevPage", "sFolivexerActionGoToPrevPageCaption", "sFolivexerActionGoToPrevPageHint"};
    case TFolivexerNavigationStep::nsNext:
      return {"FolivexerGoToNextPage", "sFolivexerActionGoToNextPageCaption", "sFolivexerActionGoToNextPageHint"};
    // Leaves the switch so that the last-page texts also serve as the return value on the path
    // after it.
    case TFolivexerNavigationStep::nsLast: break;
  }
  return {"FolivexerGoToLastPage", "sFolivexerActionGoToLastPageCaption", "sFolivexerActionGoToLastPageHint"};
}

}  // namespace

TFolivexerNavigationAction::TFolivexerNavigationAction(TPDFCustomViewer* control, TFolivexerNavigationStep step)
    : TFolivexerCustomAction(control, NavigationTexts(step).Name, NavigationTexts(step).Caption,
                             NavigationTexts(step).Hint),
      FStep(step) {}

// Page indexes are 0-based. With 5 pages, index 4 disables next and last (4 < 4 is false), and
// index 0 disables first and prev. A negative index would enable first but not prev.
bool TFolivexerNavigationAction::IsEnabled() const {
  if (!TFolivexerCustomAction::IsEnabled()) return false;
  const int32_t current = Control()->CurrentPageIndex();
  switch (FStep) {
    case TFolivexerNavigationStep::nsFirst: return current != 0;
    case TFolivexerNavigationStep::nsPrev: return current > 0;
    case TFolivexerNavigationStep::nsNext:
    case TFolivexerNavigationStep::nsLast: return current < Control()->PageCount() - 1;
  }
  return false;
}

void TFolivexerNavigationAction::DoExecute() {
  switch (FStep) {
    case TFolivexerNavigationStep::nsFirst: Control()->GoToFirstPage(); break;
    case TFolivexerNavigationStep::nsPrev: Control()->GoToPrevPage(); break;
    case TFolivexerNavigationStep::nsNext: Control()->GoToNextPage(); break;
    case TFolivexerNavigationStep::nsLast: Control()->GoToLastPage(); break;
  }
}

TFolivexerViewHistoryAction::TFolivexerViewHistoryAction(TPDFCustomViewer* control, TFolivexerViewStep step)
    : TFolivexerCustomAction(
          control, step == TFolivexerViewStep::vsPrev ? "FolivexerGoToPrevView" : "FolivexerGoToNextView",
          step == TFolivexerViewStep::vsPrev ? "sFolivexerActionGoToPrevViewCaption"
                                             : "sFolivexerActionGoToNextViewCaption",
          step == TFolivexerViewStep::vsPrev ? "sFolivexerActionGoToPrevViewHint" : "sFolivexerActionGoToNextViewHint"),
      FStep(step) {}

bool TFolivexerViewHistoryAction::IsEnabled() const {
  if (!TFolivexerCustomAction::IsEnabled()) return false;
  return FStep == TFolivexerViewStep::vsPrev ? Control()->CanGoToPrevView() : Control()->CanGoToNextView();
}

void TFolivexerViewHistoryAction::DoExecute() {
  if (FStep == TFolivexerViewStep::vsPrev) {
    Control()->GoToPrevView();
  } else {
    Control()->GoToNextView();
  }
}

// The object name and the text ids are separate strings and differ in the case of one letter
// ("CounterClockwise" against "Counterclockwise"). Rotation adds no condition of its own, so the
// base IsEnabled applies.
TFolivexerRotateAction::TFolivexerRotateAction(TPDFCustomViewer* control, bool clockwise)
    : TFolivexerCustomAction(
          control, clockwise ? "FolivexerRotateClockwise" : "FolivexerRotateCounterClockwise",
          clockwise ? "sFolivexerActionRotateClockwiseCaption" : "sFolivexerActionRotateCounterclockwiseCaption",
          clockwise ? "sFolivexerActionRotateClockwiseHint" : "sFolivexerActionRotateCounterclockwiseHint"),
      FClockwise(clockwise) {}

void TFolivexerRotateAction::DoExecute() {
  if (FClockwise) {
    Control()->RotateClockwise();
  } else {
    Control()->RotateCounterclockwise();
  }
}

// --- Zoom ----------------------------------------------------------------------------

TFolivexerZoomStepAction::TFolivexerZoomStepAction(TPDFCustomViewer* control, bool zoomIn)
    : TFolivexerCustomAction(control, zoomIn ? "FolivexerZoomIn" : "FolivexerZoomOut",
                             zoomIn ? "sFolivexerActionZoomInCaption" : "sFolivexerActionZoomOutCaption",
                             zoomIn ? "sFolivexerActionZoomInHint" : "sFolivexerActionZoomOutHint"),
      FZoomIn(zoomIn) {}

bool TFolivexerZoomStepAction::IsEnabled() const {
  if (!TFolivexerCustomAction::IsEnabled()) return false;
  return FZoomIn ? Control()->CanZoomIn() : Control()->CanZoomOut();
}

void TFolivexerZoomStepAction::DoExecute() {
  if (FZoomIn) {
    Control()->ZoomIn();
  } else {
    Control()->ZoomOut();
  }
}

TFolivexerFixedZoomAction::TFolivexerFixedZoomAction(TPDFCustomViewer* control, const char* name,
                                                     const char* caption, int32_t percent)
    : TFolivexerCheckableAction(control, name, caption, nullptr), FPercent(percent) {}

// Compares the factor alone and does not look at the zoom mode. At 100 both the 100 % entry and
// ZoomActualSize are checked; at a factor between the fixed steps, such as 110, none is.
bool TFolivexerFixedZoomAction::IsChecked() const {
  return IsEnabled() && Control()->OptionsZoom().ZoomFactor() == FPercent;
}

void TFolivexerFixedZoomAction::DoExecute() { Control()->OptionsZoom().SetZoomFactor(FPercent); }

TFolivexerZoomModeAction::TFolivexerZoomModeAction(TPDFCustomViewer* control, bool pageWidth)
    : TFolivexerCheckableAction(control, pageWidth ? "FolivexerZoomFitWidth" : "FolivexerZoomToPageLevel",
                                pageWidth ? "sFolivexerActionZoomFitWidthCaption"
                                          : "sFolivexerActionZoomToPageLevelCaption",
                                nullptr),
      FPageWidth(pageWidth) {}

// With a zoom mode other than these two, neither action is checked.
bool TFolivexerZoomModeAction::IsChecked() const {
  return IsEnabled() && Control()->OptionsZoom().ZoomMode() ==
                            (FPageWidth ? TPreviewZoomMode::pzmPageWidth : TPreviewZoomMode::pzmPages);
}

void TFolivexerZoomModeAction::DoExecute() {
  Control()->OptionsZoom().SetZoomMode(FPageWidth ? TPreviewZoomMode::pzmPageWidth : TPreviewZoomMode::pzmPages);
}

// --- Page number ---------------------------------------------------------------------

TFolivexerPageNumberAction::TFolivexerPageNumberAction(TPDFCustomViewer* control)
    : QWidgetAction(control), FControl(control) {
  setObjectName(QStringLiteral("FolivexerPageNumber"));
}

// Qt calls this for each container the action is added to, so several boxes can exist at once.
// Each belongs to its parent widget and is found again through createdWidgets().
QWidget* TFolivexerPageNumberAction::createWidget(QWidget* parent) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QStringLiteral("FolivexerPageNumberBox"));
  // Without this, typing 12 would report 1 first and jump to that page; now the value is reported
  // once entry is finished.
  box->setKeyboardTracking(false);
  box->setAccelerated(true);
  // The box counts from 1 and the control from 0, so 3 in the box selects index 2.
  connect(box, &QSpinBox::valueChanged, this, [this](int value) {
    if (FControl && FControl->IsDocumentLoaded()) FControl->SetCurrentPageIndex(value - 1);
  });
  UpdateBox(box);
  return box;
}

// For 10 pages at index 3 the box gets the range 1 to 10, the suffix " / 10" and the value 4.
// Without a document, or with no pages, it shows a disabled 0.
void TFolivexerPageNumberAction::UpdateBox(QSpinBox* box) const {
  const bool loaded = FControl && FControl->IsDocumentLoaded() && FControl->PageCount() > 0;
  // Must come before setRange, which can change the value by itself. Going from page 10 to a
  // 3-page document clamps 10 to 3, and the signal would make the control move to index 2.
  const QSignalBlocker block(box);
  // The range goes before the value, since setValue clamps: in a box still at 0 to 0, setting 4
  // would leave 0.
  box->setRange(loaded ? 1 : 0, loaded ? FControl->PageCount() : 0);
  box->setSuffix(loaded ? QStringLiteral(" / %1").arg(FControl->PageCount()) : QString());
  box->setValue(loaded ? FControl->CurrentPageIndex() + 1 : 0);
  box->setEnabled(loaded);
}

void TFolivexerPageNumberAction::UpdateState() {
  if (!FControl) return;
  setEnabled(FControl->IsDocumentLoaded() && FControl->PageCount() > 0);
  for (QWidget* widget : createdWidgets())
    if (auto* box = qobject_cast<QSpinBox*>(widget)) UpdateBox(box);
}

// --- The list ------------------------------------------------------------------------

TFolivexerActions::TFolivexerActions(TPDFCustomViewer* control) {
  // Each action is created with the control as its QObject parent, so the control deletes them and
  // this class has no cleanup to do. The pointers must not be used after the control is gone.
  // Enabled and checked states are first set by UpdateAll.
  OpenDocument = new TFolivexerOpenDocument(control);
  CloseDocument = new TFolivexerCloseDocument(control);
  ShowPrintForm = new TFolivexerShowPrintForm(control);
  Find = new TFolivexerFind(control);
  GoToFirstPage = new TFolivexerNavigationAction(control, TFolivexerNavigationStep::nsFirst);
  GoToPrevPage = new TFolivexerNavigationAction(control, TFolivexerNavigationStep::nsPrev);
  GoToNextPage = new TFolivexerNavigationAction(control, TFolivexerNavigationStep::nsNext);
  GoToLastPage = new TFolivexerNavigationAction(control, TFolivexerNavigationStep::nsLast);
  GoToPrevView = new TFolivexerViewHistoryAction(control, TFolivexerViewStep::vsPrev);
  GoToNextView = new TFolivexerViewHistoryAction(control, TFolivexerViewStep::vsNext);
  RotateClockwise = new TFolivexerRotateAction(control, true);
  RotateCounterClockwise = new TFolivexerRotateAction(control, false);
  ZoomOut = new TFolivexerZoomStepAction(control, false);
  ZoomIn = new TFolivexerZoomStepAction(control, true);
  struct TFixed {
    const char* Name;
    const char* Caption;
    int32_t Percent;
  };
  static const TFixed fixed[10] = {
      {"FolivexerZoom10", "sFolivexerActionZoom10Caption", 10},
      {"FolivexerZoom25", "sFolivexerActionZoom25Caption", 25},
      {"FolivexerZoom50", "sFolivexerActionZoom50Caption", 50},
      {"FolivexerZoom75", "sFolivexerActionZoom75Caption", 75},
      {"FolivexerZoom100", "sFolivexerActionZoom100Caption", 100},
      {"FolivexerZoom125", "sFolivexerActionZoom125Caption", 125},
      {"FolivexerZoom150", "sFolivexerActionZoom150Caption", 150},
      {"FolivexerZoom200", "sFolivexerActionZoom200Caption", 200},
      {"FolivexerZoom400", "sFolivexerActionZoom400Caption", 400},
      {"FolivexerZoom500", "sFolivexerActionZoom500Caption", 500},
  };
  // The loop is bounded by Zoom, not by the table, so the table needs at least as many rows as
  // Zoom has slots.
  for (size_t i = 0; i < Zoom.size(); ++i)
    Zoom[i] = new TFolivexerFixedZoomAction(control, fixed[i].Name, fixed[i].Caption, fixed[i].Percent);
  ZoomActualSize =
      new TFolivexerFixedZoomAction(control, "FolivexerZoomActualSize", "sFolivexerActionZoomActualSizeCaption", 100);
  // False selects whole pages, true selects page width.
  ZoomToPageLevel = new TFolivexerZoomModeAction(control, false);
  ZoomFitWidth = new TFolivexerZoomModeAction(control, true);
  PageNumber = new TFolivexerPageNumberAction(control);
}

// Builds a new list on each call: 14 single actions, 10 fixed zooms and 3 further zoom actions. An
// action left out here is not refreshed by UpdateAll.
QList<TFolivexerCustomAction*> TFolivexerActions::All() const {
  QList<TFolivexerCustomAction*> result{OpenDocument,  CloseDocument,   ShowPrintForm,  Find,
                                        GoToFirstPage, GoToPrevPage,    GoToNextPage,   GoToLastPage,
                                        GoToPrevView,  GoToNextView,    RotateClockwise, RotateCounterClockwise,
                                        ZoomOut,       ZoomIn};
  for (TFolivexerFixedZoomAction* action : Zoom) result.push_back(action);
  result.push_back(ZoomActualSize);
  result.push_back(ZoomToPageLevel);
  result.push_back(ZoomFitWidth);
  return result;
}

void TFolivexerActions::UpdateAll() {
  for (TFolivexerCustomAction* action : All()) action->UpdateState();
  // Updated separately because it is a QWidgetAction and does not fit the list's element type.
  PageNumber->UpdateState();
}

}  // namespace pdf

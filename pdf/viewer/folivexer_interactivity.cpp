/*
 * Carries out what links, outlines and attachments ask for, and shows hints for the objects under
 * the mouse. An operation first moves the view to its target and then runs its action chain, with
 * the interactivity controller passed along to the actions. Addresses and attachments pass the
 * viewer's events, which may take them over, before the open policy or the file system is reached.
 * Attachment failures are caught and end in one message routine, and files written for opening are
 * remembered until RemoveAttachmentCopies deletes them.
 */
#include "pdf/viewer/folivexer_interactivity.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_annotation_types.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_outlines.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_recognized_content.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_texts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <cmath>
#include <limits>

namespace pdf {

namespace {

// Thrown by both the opening and the saving of attachments, inside their try blocks, so it reaches
// the user through ShowFailure.
const char* const CannotCreateFolderMessage = "Cannot create temp directory";

}  // namespace

// --- Helpers -------------------------------------------------------------------------

TRectF FolivexerTargetPageRect(const TPDFTarget& target, const TRectF& cropBox) {
  // A point becomes a rectangle of one unit, with Y growing upwards in page space: X 100 and Y 700
  // give 100, 700, 101, 699. If either coordinate is missing or not finite, or the mode is another
  // one, the whole box is the target.
  if (target.Mode == TPDFTargetMode::tmXYZ && !PDFIsMissingSingle(target.X) && !PDFIsMissingSingle(target.Y) &&
      std::isfinite(target.X) && std::isfinite(target.Y))
    return TRectF(target.X, target.Y, target.X + 1, target.Y - 1);
  return cropBox;
}

int32_t FolivexerTargetZoomFactor(float zoom) {
  // The result -1 tells the caller to leave the zoom alone. Writing the test as !(zoom > 0) covers
  // zero and negative values.
  if (PDFIsMissingSingle(zoom) || !std::isfinite(zoom) || !(zoom > 0)) return -1;
  // A zoom of 1.256 gives 125. A tiny one such as 0.005 gives 0, which the caller also treats as
  // no change.
  const double percent = std::trunc(double(zoom) * 100);
  // Limited before the cast, because converting a double beyond the int32_t range is undefined.
  return int32_t(std::min(percent, double(std::numeric_limits<int32_t>::max())));
}

TPDFOpenPolicy FolivexerDefaultOpenPolicy(TPDFCustomViewer& viewer) {
  TPDFOpenPolicy policy;
  // The policy can outlive the viewer. The guarded pointer then turns null and the question opens
  // without a parent window.
  QPointer<TPDFCustomViewer> owner(&viewer);
  policy.Confirm = [owner](const QString& text) {
    // Plain text: an address never shows as formatted text.
    QMessageBox box(QMessageBox::Question, FolivexerText("sFolivexerOpenConfirmationCaption"),
                    FolivexerText("sFolivexerOpenConfirmation").arg(text), QMessageBox::Yes | QMessageBox::No,
                    owner ? owner->window() : nullptr);
    box.setTextFormat(Qt::PlainText);
    // Pressing Enter without reading declines.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  };
  policy.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return policy;
}

QString FolivexerRandomAttachmentName() {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const auto pick = [] {
    // sizeof counts the terminating zero, so 1 is taken off; bounded excludes its upper limit,
    // which leaves indices 0 to 61.
    return QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
  };
  QString name;
  // Eight characters, a dot and three more make a name of 12 characters.
  for (int i = 0; i < 8; ++i) name += pick();
  name += QLatin1Char('.');
  for (int i = 0; i < 3; ++i) name += pick();
  return name;
}

// --- Interactivity controller --------------------------------------------------------

void TFolivexerInteractivityController::ExecuteOperation(const TPDFInteractiveOperation& operation) {
  if (!operation.IsValid() || !Viewer()) return;
  // The position comes first, so that the actions start from the target. A target that is not
  // valid is skipped there, and the actions still run.
  ShowDocumentPosition(operation.GetTarget());
  TPDFCustomAction::ExecuteChain(operation.Action, *this);
}

void TFolivexerInteractivityController::Execute(TPDFCustomViewer* viewer, TPDFBookmark* outline) {
  if (!viewer || !outline) return;
  // The controller lives on the stack for this one call and keeps nothing between operations.
  TFolivexerInteractivityController controller(viewer);
  controller.ExecuteOperation(outline->Operation());
}

void TFolivexerInteractivityController::Execute(TPDFCustomViewer* viewer, TPDFHyperlink* hyperlink) {
  if (!viewer || !hyperlink) return;
  // The cast gives nullptr both for a missing annotation and for one that carries no action.
  auto* annotation = dynamic_cast<TPDFActionAnnotation*>(hyperlink->Annotation());
  if (!annotation) return;
  TFolivexerInteractivityController controller(viewer);
  controller.ExecuteOperation(annotation->InteractiveOperation());
}

// Runs one page step and reports the new page only if the index changed, so a step that leaves the
// page as it was stays silent. The viewer is tested here, which is why the steps passed in use
// Viewer() without a test.
void TFolivexerInteractivityController::Navigate(const std::function<void()>& step) {
  TPDFCustomViewer* viewer = Viewer();
  if (!viewer || viewer->PageCount() == 0) return;
  const int32_t before = viewer->CurrentPageIndex();
  step();
  const int32_t after = viewer->CurrentPageIndex();
  if (after != before && viewer->Controller().OnDocumentPositionShown) viewer->Controller().OnDocumentPositionShown(after);
}

void TFolivexerInteractivityController::GoToFirstPage() {
  Navigate([this] { Viewer()->GoToFirstPage(); });
}

void TFolivexerInteractivityController::GoToLastPage() {
  Navigate([this] { Viewer()->GoToLastPage(); });
}

void TFolivexerInteractivityController::GoToNextPage() {
  Navigate([this] { Viewer()->GoToNextPage(); });
}

void TFolivexerInteractivityController::GoToPrevPage() {
  Navigate([this] { Viewer()->GoToPrevPage(); });
}

void TFolivexerInteractivityController::OpenUri(const QString& uri) {
  TPDFCustomViewer* viewer = Viewer();
  if (uri.isEmpty() || !viewer) return;
  // A false result means that the viewer's handler took the click; the policy is then not asked at
  // all.
  if (!viewer->DoHyperlinkClick(uri)) return;
  viewer->Controller().OpenPolicy().OpenUri(uri);
}

void TFolivexerInteractivityController::ShowDocumentPosition(const TPDFTarget& target) {
  TPDFCustomViewer* viewer = Viewer();
  // The index comes from the document, so it is checked against the page count before ViewerPage
  // is called with it.
  if (!viewer || !target.IsValid() || target.PageIndex < 0 || target.PageIndex >= viewer->PageCount()) return;
  const TFolivexerCustomDocumentState* state = viewer->DocumentState();
  const TPDFPage* page = viewer->ViewerPage(target.PageIndex).DocumentPage();
  if (!state || !page) return;
  TFolivexerController& controller = viewer->Controller();
  {
    // The zoom and the scroll below would otherwise be recorded as views of their own.
    TFolivexerViewStateHistoryLock historyLock(&controller.ViewStateHistoryController());
    // The target stays in page space while the zoom changes; it is placed
    // once the layout of the new zoom is in force.
    const TRectF pageRect = FolivexerTargetPageRect(target, page->Bounds());
    {
      // The cells survive the layout the update's end makes.
      TFolivexerPagesViewInfoLock cellsLock(&viewer->PagesViewInfo());
      viewer->BeginUpdate();
      // Ends the update even when setting the zoom throws. Being declared after cellsLock it is
      // destroyed first, so EndUpdate makes its layout while the cells are still locked.
      struct TEnd {
        TPDFCustomViewer* Viewer;
        ~TEnd() { Viewer->EndUpdate(); }
      } end{viewer};
      // Without a usable zoom in the target, the reader's present zoom stays.
      if (const int32_t zoom = FolivexerTargetZoomFactor(target.Zoom); zoom > 0) viewer->OptionsZoom().SetZoomFactor(zoom);
    }
    const TRectF rect = state->ToViewerRect(viewer->ViewerPage(target.PageIndex), pageRect);
    controller.MakeRectVisible(rect, 1, true);
  }
  // Placed after the block because a locked history records nothing; the view is stored once, in
  // its final position.
  controller.StoreScrollingState();
  // Reported even when the page was already the current one, unlike in Navigate.
  if (controller.OnDocumentPositionShown) controller.OnDocumentPositionShown(target.PageIndex);
}

// --- Hints ---------------------------------------------------------------------------

TFolivexerCustomHintHelper::~TFolivexerCustomHintHelper() = default;

// Qt shares one tooltip across the application and can hide it by itself. The flag tells that this
// helper showed a hint, the call that a tooltip is still there; both are needed.
bool TFolivexerCustomHintHelper::IsHintWindowVisible() const { return FShown && QToolTip::isVisible(); }

void TFolivexerCustomHintHelper::ShowHint(const QString& text, const TIRect& bounds, TIPoint mouse, int32_t offset) {
  TPDFCustomViewer* viewer = Viewer();
  if (!viewer) return;
  QWidget* area = viewer->viewport();
  // The mouse position is relative to the viewport, and the offset moves the hint downwards from
  // it.
  const QPoint global = area->mapToGlobal(QPoint(mouse.X, mouse.Y)) + QPoint(0, offset);
  // Qt hides the tooltip once the mouse leaves the given rectangle of the viewport.
  QToolTip::showText(global, FolivexerPlainToolTip(text), area, bounds.ToQRect());
  FHintText = text;
  FShown = true;
  if (OnHintShown) OnHintShown(text);
}

void TFolivexerCustomHintHelper::HideHint() {
  // Without this test a tooltip that belongs to another widget would be hidden.
  if (!FShown) return;
  FShown = false;
  FHintText.clear();
  QToolTip::hideText();
}

TFolivexerHintableObjectHintHelper::TFolivexerHintableObjectHintHelper(TPDFCustomViewer* viewer)
    : TFolivexerCustomHintHelper(viewer) {
  // Without an application object there is no event loop to drive a timer, so none is made and no
  // timed hints appear. The other methods therefore test the pointer.
  if (QCoreApplication::instance()) {
    FShowingTimer = std::make_unique<QTimer>();
    FShowingTimer->setInterval(HintDelay);
    // The lambda holds a bare this, which works because the helper owns the timer and the
    // connection ends with it.
    QObject::connect(FShowingTimer.get(), &QTimer::timeout, [this] { ShowingTimerTick(); });
  }
}

TFolivexerHintableObjectHintHelper::~TFolivexerHintableObjectHintHelper() = default;

void TFolivexerHintableObjectHintHelper::StartShowingTimer() {
  // A running timer is not restarted, so repeated calls during a mouse move do not put off the
  // tick.
  if (FShowingTimer && !FShowingTimer->isActive()) FShowingTimer->start();
}

bool TFolivexerHintableObjectHintHelper::IsShowingTimerActive() const {
  return FShowingTimer && FShowingTimer->isActive();
}

void TFolivexerHintableObjectHintHelper::MouseDown() {
  if (FShowingTimer) FShowingTimer->stop();
  HideHint();
  // Forgetting the element lets the same one show its hint again after the press.
  FLastHintedElement = nullptr;
}

bool TFolivexerHintableObjectHintHelper::CanShowHint(const QString& text) const {
  return Viewer() && Viewer()->OptionsBehavior().ShowHints() && !text.isEmpty();
}

int32_t TFolivexerHintableObjectHintHelper::ScaledHintOffset() const {
  // Rounded to the nearest pixel, halves away from zero: 22.5 becomes 23.
  return int32_t(std::lround(HintOffset * ScaleFactor()));
}

// The timer repeats. While nothing hintable lies under the mouse, or its bounds are empty, the
// method returns with the timer running and looks again at the next tick. Once an object with
// bounds is found the timer stops, even if its text is empty or hints are switched off.
void TFolivexerHintableObjectHintHelper::ShowingTimerTick() {
  TPDFCustomViewer* viewer = Viewer();
  if (!viewer || !viewer->IsDocumentLoaded()) return;
  const TIPoint mouse = viewer->CurrentMousePosition();
  TFolivexerDocumentHitTest& hitTest = viewer->HitTest();
  // The mouse may have moved since the timer started, so the hit is worked out for its position
  // now.
  hitTest.Recalculate(mouse);
  auto* hintable = dynamic_cast<IPDFHintableObject*>(hitTest.HitObject());
  if (!hintable) return;
  const TIRect bounds = hintable->GetHintBounds();
  if (bounds.IsEmpty()) return;
  if (FShowingTimer) FShowingTimer->stop();
  const QString text = hintable->GetHint();
  if (!CanShowHint(text)) return;
  // The hint of the element shown already stays as it is.
  if (hitTest.HitObject() == FLastHintedElement && IsHintWindowVisible()) return;
  FLastHintedElement = hitTest.HitObject();
  ShowHint(text, bounds, mouse, ScaledHintOffset());
}

int TPDFFileAttachmentComparer::Compare(const TPDFFileAttachment* a, const TPDFFileAttachment* b) {
  // A null attachment sorts like one with an empty name. The comparison goes by character code, so
  // "B.pdf" comes before "a.pdf".
  const QString left = a ? a->FileName() : QString(), right = b ? b->FileName() : QString();
  return QString::compare(left, right, Qt::CaseSensitive);
}

// --- The main controller's part ------------------------------------------------------

void TFolivexerController::ExecuteOperation(const TPDFInteractiveOperation& operation) {
  FInteractivityController->ExecuteOperation(operation);
  // The focus is cleared even when the operation was not valid and did nothing.
  SetFocusedCell(nullptr);
}

void TFolivexerController::StartHintTimer(IPDFHintableObject& /*object*/) {
  // The object is not needed: the tick finds what lies under the mouse by its own hit test.
  FInteractiveObjectHintHelper->StartShowingTimer();
}

void TFolivexerController::HideDocumentHint() { FInteractiveObjectHintHelper->HideHint(); }

namespace {

void ShowFailure(TFolivexerController& controller, const QString& message) {
  // A handler replaces the message box entirely, so no modal window opens.
  if (controller.OnShowMessage) {
    controller.OnShowMessage(message);
    return;
  }
  QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), message, QMessageBox::Ok,
                  controller.Viewer().window());
  // A message may quote a file name, which must not be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

bool TFolivexerController::OpenAttachment(TPDFFileAttachment* attachment) {
  // DoAttachmentOpen returns false when the viewer's handler took the request; the caller then
  // gets false as well.
  if (!attachment || !FViewer.DoAttachmentOpen(attachment)) return false;
  try {
    QString name = attachment->FileName();
    if (name.isEmpty()) name = FolivexerRandomAttachmentName();
    // A type the desktop would run is not even written.
    if (!TPDFOpenPolicy::IsAllowedFileType(PDFSafeAttachmentName(name))) {
      ShowFailure(*this, FolivexerText("sFolivexerAttachmentTypeNotOpenedMessage"));
      return false;
    }
    TPDFDocumentRepository* repository = FViewer.Document() ? FViewer.Document()->Repository() : nullptr;
    const QString folder = repository ? repository->FolderName() : QString();
    // No document, no repository and no folder all end here, and the catch below turns them into a
    // message.
    if (folder.isEmpty()) throw EPDFException(QString::fromLatin1(CannotCreateFolderMessage));
    // Under the safe name, never over another file, never outside the folder.
    const QString path = PDFWriteAttachmentFile(folder, name, attachment->Data());
    if (!FOpenPolicy->OpenFile(path)) {
      // Declined, refused or not opened: no copy stays behind.
      QFile::remove(path);
      return false;
    }
    // The file has to stay while the other program reads it, so only its path is noted for later
    // removal.
    FAttachmentCopies << path;
    return true;
  } catch (const std::exception& e) {
    ShowFailure(*this, QString::fromUtf8(e.what()));
    return false;
  }
}

void TFolivexerController::RemoveAttachmentCopies() {
  // The result of each removal is ignored, so one file that cannot be deleted does not keep the
  // others from being tried.
  for (const QString& path : std::as_const(FAttachmentCopies)) QFile::remove(path);
  FAttachmentCopies.clear();
}

bool TFolivexerController::SaveAttachment(TPDFFileAttachment* attachment) {
  if (!attachment || !FViewer.DoAttachmentSave(attachment)) return false;
  // The name in the document may contain path parts, so the dialog is offered the cleaned form.
  const QString proposed = PDFSafeAttachmentName(attachment->FileName());
  QWidget* owner = QApplication::activeWindow() ? QApplication::activeWindow() : FViewer.window();
  const QString target = OnGetSaveFileName ? OnGetSaveFileName(proposed)
                                           : QFileDialog::getSaveFileName(owner, QString(), proposed,
                                                                          QStringLiteral("*.*"));
  // An empty name means the user cancelled, which is no failure and shows no message.
  if (target.isEmpty()) return false;
  try {
    const QFileInfo info(target);
    // mkpath also succeeds when the folder exists already; missing parents are created.
    if (!QDir().mkpath(info.absolutePath())) throw EPDFException(QString::fromLatin1(CannotCreateFolderMessage));
    attachment->SaveToFile(info.absoluteFilePath());
    return true;
  } catch (const std::exception& e) {
    ShowFailure(*this, QString::fromUtf8(e.what()));
    return false;
  }
}

// --- The viewer's part ---------------------------------------------------------------

bool TPDFCustomViewer::DoAttachmentOpen(TPDFFileAttachment* attachment) {
  // True means go on. With no handler, or one that leaves the flag alone, the built-in handling
  // follows; the two events below work the same way.
  bool handled = false;
  if (OnAttachmentOpen) OnAttachmentOpen(*this, attachment, handled);
  return !handled;
}

bool TPDFCustomViewer::DoHyperlinkClick(const QString& uri) {
  bool handled = false;
  if (OnHyperlinkClick) OnHyperlinkClick(*this, uri, handled);
  return !handled;
}

bool TPDFCustomViewer::DoAttachmentSave(TPDFFileAttachment* attachment) {
  bool handled = false;
  if (OnAttachmentSave) OnAttachmentSave(*this, attachment, handled);
  return !handled;
}

// The result is dropped here, since failures have already been shown by the controller.
void TPDFCustomViewer::OpenAttachment(TPDFFileAttachment* attachment) { FController->OpenAttachment(attachment); }

void TPDFCustomViewer::SaveAttachment(TPDFFileAttachment* attachment) { FController->SaveAttachment(attachment); }

}  // namespace pdf

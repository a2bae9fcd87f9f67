#include "pdf/viewer/folivexer.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/viewer/folivexer_actions.h"
#include "pdf/viewer/folivexer_renderer.h"
#include "pdf/viewer/folivexer_texts.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Screen pixels per PDF point at 100 %.
constexpr double DocumentToViewerFactor = 96.0 / 72.0;
// Space around the column of pages and between two pages, in pixels.
constexpr int32_t PageIndent = 8;
constexpr int32_t PageGap = 8;
constexpr int32_t ScrollStep = 30;

int32_t Degrees(TRotationAngle angle) {
  switch (angle) {
    case TRotationAngle::raPlus90: return 90;
    case TRotationAngle::ra180: return 180;
    case TRotationAngle::raMinus90: return 270;
    case TRotationAngle::ra0: break;
  }
  return 0;
}

TRotationAngle AngleOfDegrees(int32_t degrees) {
  switch (((degrees % 360) + 360) % 360) {
    case 90: return TRotationAngle::raPlus90;
    case 180: return TRotationAngle::ra180;
    case 270: return TRotationAngle::raMinus90;
    default: return TRotationAngle::ra0;
  }
}

bool IsQuarterTurn(TRotationAngle angle) {
  return angle == TRotationAngle::raPlus90 || angle == TRotationAngle::raMinus90;
}

// Brackets that are left also when an exception passes.
class TUpdateGuard {
 public:
  explicit TUpdateGuard(TPDFCustomViewer& viewer) : FViewer(viewer) { FViewer.BeginUpdate(); }
  ~TUpdateGuard() { FViewer.EndUpdate(); }

 private:
  TPDFCustomViewer& FViewer;
};

}  // namespace

// --- Document ------------------------------------------------------------------------

void TFolivexerDocument::BeforeClear() {
  if (OnBeforeClear) OnBeforeClear();
}

class TPDFCustomViewer::TDocumentListener : public IPDFDocumentListener {
 public:
  explicit TDocumentListener(TPDFCustomViewer& viewer) : FViewer(viewer) {}
  void DocumentChanged(TPDFDocument&, TPDFDocumentChanges changes) override {
    if (changes.Contains(TPDFDocumentChange::dcLayout)) FViewer.DocumentLayoutChanged();
  }

 private:
  TPDFCustomViewer& FViewer;
};

// --- Option groups -------------------------------------------------------------------

void TFolivexerOptionsPersistent::Changed(int32_t kind) {
  if (FViewer && !FViewer->IsUpdateLocked()) FViewer->LayoutChanged(kind);
}

void TFolivexerOptionsBehavior::SetRenderContentDelay(int32_t value) {
  FRenderContentDelay = std::clamp(value, 50, 1000);
}

void TFolivexerOptionsBehavior::SetShowHints(bool value) {
  if (FShowHints == value) return;
  FShowHints = value;
  Changed(0);
}

void TFolivexerOptionsView::SetHighlightCurrentPage(bool value) {
  if (FHighlightCurrentPage == value) return;
  FHighlightCurrentPage = value;
  Changed(0);
}

void TFolivexerOptionsView::SetPageLayout(TFolivexerPageLayout value) {
  if (FPageLayout == value) return;
  FPageLayout = value;
  Changed(2);
}

void TFolivexerOptionsSelection::SetAnnotations(bool value) {
  if (FAnnotations == value) return;
  FAnnotations = value;
  Changed(2);
}

void TFolivexerOptionsSelection::SetImages(bool value) {
  if (FImages == value) return;
  FImages = value;
  Changed(2);
}

void TFolivexerOptionsSelection::SetText(bool value) {
  if (FText == value) return;
  FText = value;
  Changed(2);
}

int32_t TFolivexerOptionsZoom::MaxZoomFactor() const { return Viewer()->MaxZoomFactor(); }
void TFolivexerOptionsZoom::SetMaxZoomFactor(int32_t value) { Viewer()->SetMaxZoomFactor(value); }
int32_t TFolivexerOptionsZoom::MinZoomFactor() const { return Viewer()->MinZoomFactor(); }
void TFolivexerOptionsZoom::SetMinZoomFactor(int32_t value) { Viewer()->SetMinZoomFactor(value); }
int32_t TFolivexerOptionsZoom::ZoomFactor() const { return Viewer()->ZoomFactor(); }
void TFolivexerOptionsZoom::SetZoomFactor(int32_t value) { Viewer()->SetZoomFactor(value); }
TPreviewZoomMode TFolivexerOptionsZoom::ZoomMode() const { return Viewer()->ZoomMode(); }
void TFolivexerOptionsZoom::SetZoomMode(TPreviewZoomMode value) { Viewer()->SetZoomMode(value); }
int32_t TFolivexerOptionsZoom::ZoomStep() const { return Viewer()->ZoomStep(); }
void TFolivexerOptionsZoom::SetZoomStep(int32_t value) { Viewer()->SetZoomStep(value); }

void TFolivexerOptionsFindPanel::SetDisplayMode(TFolivexerFindPanelDisplayMode value) {
  if (FDisplayMode == value) return;
  FDisplayMode = value;
  if (Viewer()) Viewer()->UpdateActions();
}

// --- Construction --------------------------------------------------------------------

TPDFCustomViewer::TPDFCustomViewer(QWidget* parent) : QAbstractScrollArea(parent) {
  FolivexerRegisterTexts();
  FDocument = TPDFDocument::Create<TFolivexerDocument>();
  FDocument->SetPasswordAttemptsLimit(FPasswordAttemptsLimit);
  FDocument->OnGetPassword = [this](TPDFDocument&, QString& password) { return DoGetPassword(password); };
  FDocument->OnLoaded = [this](TPDFDocument& sender, const TPDFDocumentLoadInfo& info) {
    DocumentLoaded(sender, info);
  };
  FDocument->OnUnloaded = [this](TPDFDocument&) { DocumentUnloaded(); };
  FDocument->OnBeforeClear = [this] { DocumentBeforeClear(); };
  FListener = std::make_unique<TDocumentListener>(*this);
  FDocument->AddListener(FListener.get());

  FRenderer = std::make_unique<TFolivexerRenderer>();
  FRenderer->OnPageRendered = [this](int32_t) { viewport()->update(); };
  FRenderTimer = new QTimer(this);
  FRenderTimer->setSingleShot(true);
  connect(FRenderTimer, &QTimer::timeout, this, [this] { UpdateRenderQueue(); });

  FActions = std::make_unique<TFolivexerActions>(this);

  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  horizontalScrollBar()->setSingleStep(ScrollStep);
  verticalScrollBar()->setSingleStep(ScrollStep);
  viewport()->setAutoFillBackground(false);
  resize(200, 150);
  UpdateActions();
}

TPDFCustomViewer::~TPDFCustomViewer() {
  FIsDestroying = true;
  FRenderTimer->stop();
  FRenderer->CancelAllAndWait();
  FDocument->RemoveListener(FListener.get());
  Clear();
  FRenderer->Reset();
  // The document goes before the actions and the renderer: its last
  // notifications must find no handler of this control.
  FDocument->OnGetPassword = nullptr;
  FDocument->OnLoaded = nullptr;
  FDocument->OnUnloaded = nullptr;
  FDocument->OnBeforeClear = nullptr;
  FDocument.reset();
}

// --- Document ------------------------------------------------------------------------

TPDFDocument* TPDFCustomViewer::Document() const { return FDocument.get(); }

bool TPDFCustomViewer::IsDocumentLoaded() const {
  return !FIsDocumentClearing && FDocument && !FDocument->IsEmpty();
}

bool TPDFCustomViewer::CanProcessInput() const { return IsDocumentLoaded() && !FIsDocumentClearing; }

void TPDFCustomViewer::LoadFromFile(const QString& fileName) {
  LoadFrame([&] { FDocument->LoadFromFile(fileName); });
}

void TPDFCustomViewer::LoadFromFile(const QString& fileName, const TGetPasswordEvent& getPassword) {
  FLoadPasswordEvent = getPassword;
  LoadFrame([&] { FDocument->LoadFromFile(fileName); });
}

void TPDFCustomViewer::LoadFromStream(std::istream& stream) {
  LoadFrame([&] { FDocument->LoadFromStream(stream); });
}

void TPDFCustomViewer::LoadFrame(const std::function<void()>& load) {
  struct TFrame {
    TPDFCustomViewer& Self;
    bool Cursor;
    ~TFrame() {
      if (Cursor) QApplication::restoreOverrideCursor();
      Self.FLoadPasswordEvent = nullptr;
      Self.ForgetLoadPassword();
      Self.FIsDocumentLoading = false;
      Self.EndUpdate();
    }
  };
  FIsDocumentLoading = true;
  BeginUpdate();
  try {
    Clear();
  } catch (...) {
    CancelUpdate();
    FIsDocumentLoading = false;
    FLoadPasswordEvent = nullptr;
    throw;
  }
  CancelUpdate();
  FDocument->SetPasswordAttemptsLimit(FPasswordAttemptsLimit);
  BeginUpdate();
  const bool cursor = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  if (cursor) QApplication::setOverrideCursor(Qt::WaitCursor);
  TFrame frame{*this, cursor};
  try {
    load();
  } catch (...) {
    Clear();
    throw;
  }
}

void TPDFCustomViewer::SetPasswordAttemptsLimit(int32_t value) {
  FPasswordAttemptsLimit = value;
  FDocument->SetPasswordAttemptsLimit(value);
}

void TPDFCustomViewer::ForgetLoadPassword() {
  FLoadPassword.fill(QChar(0));
  FLoadPassword.clear();
  FPasswordPrompts = 0;
}

bool TPDFCustomViewer::DoGetPassword(QString& password) {
  password.clear();
  // Every request after the first of one load follows a wrong password.
  const bool retry = ++FPasswordPrompts > 1;
  const auto answered = [this, &password](bool given) {
    if (given) FLoadPassword = password;
    return given;
  };
  if (FLoadPasswordEvent) return answered(FLoadPasswordEvent(*this, password));
  if (OnGetPassword) return answered(OnGetPassword(*this, password));
  QDialog dialog(window());
  dialog.setObjectName(QStringLiteral("FolivexerPasswordDialog"));
  dialog.setWindowTitle(FolivexerText("sFolivexerPasswordDialogCaption"));
  auto* layout = new QVBoxLayout(&dialog);
  if (retry) {
    auto* wrong = new QLabel(sPDFDocumentIncorrectPassword(), &dialog);
    wrong->setObjectName(QStringLiteral("WrongPassword"));
    wrong->setWordWrap(true);
    wrong->setStyleSheet(QStringLiteral("color: #B00020;"));
    layout->addWidget(wrong);
  }
  auto* note = new QLabel(FolivexerText("sFolivexerPasswordDialogProtectedDocument"), &dialog);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* form = new QFormLayout();
  auto* edit = new QLineEdit(&dialog);
  edit->setEchoMode(QLineEdit::Password);
  edit->setMinimumWidth(262);
  form->addRow(FolivexerText("sFolivexerPasswordDialogPassword"), edit);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton(FolivexerText("sFolivexerPasswordDialogButtonOK"), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton(FolivexerText("sFolivexerPasswordDialogButtonCancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  edit->setFocus();
  // Cancel is no wrong password: the load ends without a message.
  if (dialog.exec() != QDialog::Accepted) throw EPDFAbortException();
  password = edit->text();
  return answered(true);
}

void TPDFCustomViewer::DocumentLoaded(TPDFDocument& sender, const TPDFDocumentLoadInfo& info) {
  {
    TUpdateGuard update(*this);
    FRotationAngle = TRotationAngle::ra0;
    FSelPageIndex = -1;
    RecreatePages();
    SetSelPageIndex(0);
    FScrollToOriginPending = true;
    ClearViewStateHistory();
    if (FOptionsFindPanel.DisplayMode() == TFolivexerFindPanelDisplayMode::fpdmAlways) ShowFindPanel();
  }
  UpdateActions();
  if (OnDocumentLoaded) OnDocumentLoaded(sender, info);
}

void TPDFCustomViewer::DocumentUnloaded() {
  if (IsUpdateLocked() || FIsDestroying) return;
  Clear();
}

void TPDFCustomViewer::DocumentBeforeClear() {
  // No picture may be in the making while the pages go.
  FRenderTimer->stop();
  FRenderer->Reset();
  FPages.clear();
  FContentSize = {};
}

void TPDFCustomViewer::DocumentLayoutChanged() {
  if (FIsDocumentClearing || FIsDocumentLoading || FIsDestroying) return;
  RecreatePages();
  LayoutChanged(2);
}

void TPDFCustomViewer::Clear() {
  FSelPageIndex = -1;
  if (!FIsDocumentClearing) {
    FIsDocumentClearing = true;
    struct TReset {
      bool& Flag;
      ~TReset() { Flag = false; }
    } reset{FIsDocumentClearing};
    FRenderTimer->stop();
    FRenderer->Reset();
    FPages.clear();
    FDocument->Clear();
  } else {
    RecreatePages();
    if (FOptionsFindPanel.DisplayMode() != TFolivexerFindPanelDisplayMode::fpdmNever) HideFindPanel();
    if (OnDocumentUnloaded) OnDocumentUnloaded(*this);
    return;
  }
  if (!FIsDestroying) {
    LayoutChanged(2);
    viewport()->update();
    UpdateActions();
  }
}

// --- Pages ---------------------------------------------------------------------------

void TPDFCustomViewer::RecreatePages() {
  TUpdateGuard update(*this);
  FRenderTimer->stop();
  FRenderer->Reset();
  FPages.clear();
  if (!FIsDocumentClearing && FDocument && FDocument->State()) {
    TPDFPageList* pages = FDocument->State()->Pages();
    const int32_t count = pages ? pages->Count() : 0;
    FPages.reserve(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
      TViewerPage page;
      page.Page = pages->GetPage(i);
      if (page.Page) page.SizeInPoints = page.Page->Size();
      FPages.push_back(page);
    }
  }
  if (FSelPageIndex >= int32_t(FPages.size())) FSelPageIndex = int32_t(FPages.size()) - 1;
}

int32_t TPDFCustomViewer::PageCount() const { return int32_t(FPages.size()); }

int32_t TPDFCustomViewer::CurrentPageIndex() const { return FSelPageIndex < 0 ? 0 : FSelPageIndex; }

QRect TPDFCustomViewer::PageBounds(int32_t index) const {
  if (index < 0 || index >= PageCount()) return {};
  return FPages[size_t(index)].Bounds;
}

QPoint TPDFCustomViewer::ScrollPosition() const {
  return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

QRect TPDFCustomViewer::VisibleContentRect() const { return QRect(ScrollPosition(), viewport()->size()); }

QSize TPDFCustomViewer::PageSizeInPixels(int32_t index, double zoomFactor) const {
  const TPDFPointD points = FPages[size_t(index)].SizeInPoints;
  double w = points.X, h = points.Y;
  if (IsQuarterTurn(FRotationAngle)) std::swap(w, h);
  const double factor = DocumentToViewerFactor * zoomFactor / 100.0;
  return {int(std::max(1.0, std::nearbyint(w * factor))), int(std::max(1.0, std::nearbyint(h * factor)))};
}

double TPDFCustomViewer::ScaleFactor() const { return DocumentToViewerFactor * FZoomFactorF / 100.0; }

void TPDFCustomViewer::SetSelPageIndex(int32_t index) {
  index = std::clamp(index, -1, PageCount() - 1);
  if (index == FSelPageIndex) return;
  FSelPageIndex = index;
  UpdateActions();
  if (OnSelectedPageChanged) OnSelectedPageChanged(*this, index);
}

void TPDFCustomViewer::SelectPage(int32_t index, bool /*animated*/) {
  if (FPages.empty() || index == FSelPageIndex) return;
  MakePageVisibleAt(index);
}

void TPDFCustomViewer::MakePageVisibleAt(int32_t index) {
  if (FPages.empty()) return;
  SetSelPageIndex(std::clamp(index, 0, PageCount() - 1));
  ScrollPageIntoView(FSelPageIndex);
}

void TPDFCustomViewer::ScrollTo(int32_t left, int32_t top) {
  ++FScrollingLockCount;
  horizontalScrollBar()->setValue(left);
  verticalScrollBar()->setValue(top);
  --FScrollingLockCount;
  viewport()->update();
  ScheduleRender(0);
}

void TPDFCustomViewer::ScrollPageIntoView(int32_t index) {
  if (index < 0 || index >= PageCount()) return;
  // The page's top at the top of the view; the horizontal position stays.
  ScrollTo(horizontalScrollBar()->value(), FPages[size_t(index)].Bounds.top() - PageIndent);
}

bool TPDFCustomViewer::IsPageTopVisible(int32_t index) const {
  if (index < 0 || index >= PageCount()) return false;
  const QRect visible = VisibleContentRect();
  const int32_t top = FPages[size_t(index)].Bounds.top();
  return top >= visible.top() && top < visible.bottom() + 1;
}

void TPDFCustomViewer::GoToFirstPage() {
  if (FPages.empty()) return;
  const int32_t before = FSelPageIndex;
  SetSelPageIndex(0);
  if (FSelPageIndex == before) {
    ScrollTo(0, 0);
  } else {
    ScrollPageIntoView(FSelPageIndex);
  }
}

void TPDFCustomViewer::GoToLastPage() {
  if (FPages.empty()) return;
  const int32_t before = FSelPageIndex;
  SetSelPageIndex(PageCount() - 1);
  if (FSelPageIndex == before) {
    ScrollTo(horizontalScrollBar()->value(), verticalScrollBar()->maximum());
  } else {
    ScrollPageIntoView(FSelPageIndex);
  }
}

void TPDFCustomViewer::GoToNextPage() {
  if (FPages.empty()) return;
  const int32_t before = FSelPageIndex;
  SetSelPageIndex(FSelPageIndex + 1);
  if (FSelPageIndex == before && FSelPageIndex == PageCount() - 1) {
    ScrollTo(horizontalScrollBar()->value(), verticalScrollBar()->maximum());
  } else {
    ScrollPageIntoView(FSelPageIndex);
  }
}

void TPDFCustomViewer::GoToPrevPage() {
  if (FPages.empty()) return;
  const int32_t last = PageCount() - 1;
  if (FSelPageIndex == last && !IsPageTopVisible(last)) {
    ScrollPageIntoView(last);
    return;
  }
  const int32_t before = FSelPageIndex;
  SetSelPageIndex(std::max(FSelPageIndex - 1, 0));
  if (FSelPageIndex == before) {
    GoToFirstPage();
    if (FSelPageIndex == 0) ScrollTo(0, 0);
  } else {
    ScrollPageIntoView(FSelPageIndex);
  }
}

void TPDFCustomViewer::UpdateSelectedPageFromScrolling() {
  if (FScrollingLockCount > 0 || FLayoutLockCount > 0 || FPages.empty()) return;
  const QRect visible = VisibleContentRect();
  // The selected page stays while any part of it is shown; else the page
  // that covers most of the view.
  if (FSelPageIndex >= 0 && FPages[size_t(FSelPageIndex)].Bounds.intersects(visible)) return;
  int32_t best = -1;
  int64_t bestArea = -1;
  for (int32_t i = 0; i < PageCount(); ++i) {
    const QRect shown = FPages[size_t(i)].Bounds.intersected(visible);
    const int64_t area = shown.isEmpty() ? 0 : int64_t(shown.width()) * shown.height();
    if (area > bestArea) {
      best = i;
      bestArea = area;
    }
  }
  if (bestArea > 0) SetSelPageIndex(best);
}

// --- Rotation ------------------------------------------------------------------------

void TPDFCustomViewer::SetRotationAngle(TRotationAngle value) {
  if (value == FRotationAngle) return;
  {
    TUpdateGuard update(*this);
    FRotationAngle = value;
    RecreatePages();
  }
  ScrollPageIntoView(FSelPageIndex);
  UpdateActions();
}

void TPDFCustomViewer::RotateClockwise() { SetRotationAngle(AngleOfDegrees(Degrees(FRotationAngle) - 90)); }

void TPDFCustomViewer::RotateCounterclockwise() { SetRotationAngle(AngleOfDegrees(Degrees(FRotationAngle) + 90)); }

// --- Zoom ----------------------------------------------------------------------------

void TPDFCustomViewer::SetMaxZoomFactor(int32_t value) {
  if (value == FMaxZoomFactor) return;
  FMaxZoomFactor = value;
  SetZoomFactor(FZoomFactorF);
}

void TPDFCustomViewer::SetMinZoomFactor(int32_t value) {
  value = std::max(value, 10);
  if (value == FMinZoomFactor) return;
  FMinZoomFactor = value;
  SetZoomFactor(FZoomFactorF);
}

double TPDFCustomViewer::ClampZoomFactor(double value) const {
  // The maximum wins when it lies below the minimum.
  return std::min(std::max(value, double(FMinZoomFactor)), double(FMaxZoomFactor));
}

void TPDFCustomViewer::SetZoomFactor(double value) {
  value = ClampZoomFactor(value);
  if (FZoomMode == TPreviewZoomMode::pzmNone && int32_t(value) == ZoomFactor()) return;
  FZoomMode = TPreviewZoomMode::pzmNone;
  ApplyZoomFactor(value);
  LayoutChanged(0);
  UpdateActions();
}

void TPDFCustomViewer::SetZoomMode(TPreviewZoomMode value) {
  if (value == FZoomMode) return;
  FZoomMode = value;
  LayoutChanged(2);
  UpdateActions();
}

void TPDFCustomViewer::ZoomIn() {
  if (CanZoomIn()) SetZoomFactor(ZoomFactor() + FZoomStep);
}

void TPDFCustomViewer::ZoomOut() {
  if (CanZoomOut()) SetZoomFactor(ZoomFactor() - FZoomStep);
}

bool TPDFCustomViewer::CanZoomIn() const { return ZoomFactor() < FMaxZoomFactor; }

bool TPDFCustomViewer::CanZoomOut() const { return FMinZoomFactor < ZoomFactor(); }

void TPDFCustomViewer::ApplyZoomFactor(double value) {
  if (value == FZoomFactorF) return;
  if (FZoomAnchorPrevious <= 0) {
    FZoomAnchorPrevious = FZoomFactorF;
    FZoomAnchorScroll = ScrollPosition();
  }
  FZoomFactorF = value;
  FZoomChanged = true;
}

// --- Layout --------------------------------------------------------------------------

double TPDFCustomViewer::PageWidthZoomFactor(int32_t areaWidth) const {
  double widest = 0;
  for (int32_t i = 0; i < PageCount(); ++i) widest = std::max(widest, double(PageSizeInPixels(i, 100).width()));
  if (widest <= 0) return -1;
  return std::floor(double(areaWidth) / widest * 100.0);
}

double TPDFCustomViewer::PagesZoomFactor(int32_t areaWidth, int32_t areaHeight) const {
  const double height = double(PageSizeInPixels(CurrentPageIndex(), 100).height());
  const double heightFactor = height > 0 ? std::floor(double(areaHeight) / height * 100.0) : -1;
  return std::min(heightFactor, PageWidthZoomFactor(areaWidth));
}

void TPDFCustomViewer::LayoutChanged(int32_t kind) {
  if (IsUpdateLocked()) {
    FPendingLayoutKind = std::max(FPendingLayoutKind, kind);
    return;
  }
  CalculateLayout(kind);
}

void TPDFCustomViewer::CalculateLayout(int32_t kind) {
  if (FLayoutLockCount > 0) return;
  ++FLayoutLockCount;
  struct TUnlock {
    int32_t& Count;
    ~TUnlock() { --Count; }
  } unlock{FLayoutLockCount};

  // The room inside the frame, whatever scroll bars are shown now.
  const QSize full = contentsRect().size();
  const int32_t barWidth = verticalScrollBar()->sizeHint().width();
  const int32_t barHeight = horizontalScrollBar()->sizeHint().height();
  bool vertical = false, horizontal = false;
  QSize area = full;
  // Settles which scroll bars are needed: the zoom factor of a zoom mode
  // depends on the room they leave, and the room on the factor.
  for (int32_t pass = 0; pass < 4; ++pass) {
    area = QSize(std::max(full.width() - (vertical ? barWidth : 0), 1),
                 std::max(full.height() - (horizontal ? barHeight : 0), 1));
    if (kind == 2 && !FPages.empty() && FZoomMode != TPreviewZoomMode::pzmNone) {
      const int32_t w = area.width() - 2 * PageIndent, h = area.height() - 2 * PageIndent;
      const double factor =
          FZoomMode == TPreviewZoomMode::pzmPageWidth ? PageWidthZoomFactor(w) : PagesZoomFactor(w, h);
      if (factor > 0) {
        const double clamped = ClampZoomFactor(factor);
        ApplyZoomFactor(clamped);
        if (clamped != factor) FZoomMode = TPreviewZoomMode::pzmNone;
      }
    }
    PositionPages(area.width());
    const bool needVertical = FContentSize.height() > area.height();
    const bool needHorizontal = FContentSize.width() > area.width();
    if (needVertical == vertical && needHorizontal == horizontal) break;
    vertical = needVertical;
    horizontal = needHorizontal;
  }
  setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);

  ++FScrollingLockCount;
  horizontalScrollBar()->setRange(0, std::max(0, FContentSize.width() - area.width()));
  horizontalScrollBar()->setPageStep(area.width());
  verticalScrollBar()->setRange(0, std::max(0, FContentSize.height() - area.height()));
  verticalScrollBar()->setPageStep(area.height());
  if (FZoomChanged && FZoomAnchorPrevious > 0) {
    // The point in the middle of the view stays where it is.
    const double ratio = FZoomFactorF / FZoomAnchorPrevious;
    const double ax = area.width() / 2.0, ay = area.height() / 2.0;
    horizontalScrollBar()->setValue(int(std::nearbyint((FZoomAnchorScroll.x() + ax) * ratio - ax)));
    verticalScrollBar()->setValue(int(std::nearbyint((FZoomAnchorScroll.y() + ay) * ratio - ay)));
  }
  if (FScrollToOriginPending) {
    FScrollToOriginPending = false;
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
  }
  --FScrollingLockCount;
  const bool zoomChanged = FZoomChanged;
  FZoomChanged = false;
  FZoomAnchorPrevious = 0;
  viewport()->update();
  ScheduleRender(zoomChanged ? FOptionsBehavior.RenderContentDelay() : 0);
  if (zoomChanged) {
    UpdateActions();
    if (OnZoomFactorChanged) OnZoomFactorChanged(*this);
  }
}

void TPDFCustomViewer::PositionPages(int32_t areaWidth) {
  int32_t widest = 0;
  for (int32_t i = 0; i < PageCount(); ++i) widest = std::max(widest, PageSizeInPixels(i, FZoomFactorF).width());
  const int32_t column = std::max(widest, areaWidth - 2 * PageIndent);
  int32_t y = PageIndent;
  for (int32_t i = 0; i < PageCount(); ++i) {
    const QSize size = PageSizeInPixels(i, FZoomFactorF);
    // Every page centred on one vertical line.
    FPages[size_t(i)].Bounds = QRect(PageIndent + (column - size.width()) / 2, y, size.width(), size.height());
    y += size.height() + PageGap;
  }
  FContentSize = FPages.empty() ? QSize() : QSize(column + 2 * PageIndent, y - PageGap + PageIndent);
}

// --- Update brackets -----------------------------------------------------------------

void TPDFCustomViewer::BeginUpdate() { ++FUpdateCount; }

void TPDFCustomViewer::CancelUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
}

void TPDFCustomViewer::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount > 0 || FIsDestroying) return;
  const int32_t kind = std::max(FPendingLayoutKind, 0);
  FPendingLayoutKind = -1;
  CalculateLayout(kind);
  UpdateActions();
}

// --- Find panel ----------------------------------------------------------------------

bool TPDFCustomViewer::CanShowFindPanel() const {
  return IsDocumentLoaded() && FOptionsFindPanel.DisplayMode() != TFolivexerFindPanelDisplayMode::fpdmNever &&
         FFindPanelBuilt;
}

bool TPDFCustomViewer::CanHideFindPanel() const {
  return (IsDocumentLoaded() && FOptionsFindPanel.DisplayMode() != TFolivexerFindPanelDisplayMode::fpdmAlways) ||
         (!IsDocumentLoaded() && IsFindPanelVisible() && !FIsDestroying);
}

void TPDFCustomViewer::ShowFindPanel() {
  if (!CanShowFindPanel()) return;
  if (OnShowFindPanel) OnShowFindPanel(*this);
}

void TPDFCustomViewer::HideFindPanel() {
  if (!CanHideFindPanel()) return;
  if (FOptionsFindPanel.ClearSearchStringOnClose()) FOptionsFindPanel.SetSearchString(QString());
  if (OnHideFindPanel) OnHideFindPanel(*this);
}

bool TPDFCustomViewer::CanUseFindPanel() const {
  return FOptionsFindPanel.DisplayMode() == TFolivexerFindPanelDisplayMode::fpdmManual ||
         (OnShowFindPanel && OnHideFindPanel);
}

// --- Actions and rendering -----------------------------------------------------------

void TPDFCustomViewer::UpdateActions() {
  if (FActions && !FIsDestroying) FActions->UpdateAll();
}

bool TPDFCustomViewer::RenderPending() const { return FRenderTimer->isActive() || !FRenderer->IsIdle(); }

QImage TPDFCustomViewer::PageImage(int32_t index) const {
  if (index < 0 || index >= PageCount()) return {};
  bool exact = false;
  const QImage* image = FRenderer->Image(index, RenderRequest(index), exact);
  return image && exact ? *image : QImage();
}

void TPDFCustomViewer::ScheduleRender(int32_t delayMs) {
  if (FIsDestroying) return;
  // A later zoom restarts the wait, so a burst of zooms draws once.
  if (FRenderTimer->isActive() && delayMs < FRenderTimer->remainingTime()) return;
  FRenderTimer->start(delayMs);
}

TFolivexerRenderRequest TPDFCustomViewer::RenderRequest(int32_t index) const {
  TFolivexerRenderRequest request;
  const TViewerPage& page = FPages[size_t(index)];
  const double ratio = devicePixelRatioF();
  request.Page = page.Page;
  request.PageIndex = index;
  request.Angle = FRotationAngle;
  request.Scale = float(ScaleFactor() * ratio);
  request.Size = {int32_t(std::nearbyint(page.Bounds.width() * ratio)),
                  int32_t(std::nearbyint(page.Bounds.height() * ratio))};
  return request;
}

void TPDFCustomViewer::UpdateRenderQueue() {
  if (FIsDestroying || IsUpdateLocked() || FIsDocumentClearing) return;
  std::vector<TFolivexerRenderRequest> wanted;
  const QRect visible = VisibleContentRect();
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < PageCount(); ++i) {
    if (!FPages[size_t(i)].Bounds.intersects(visible)) continue;
    if (first < 0) first = i;
    last = i;
    wanted.push_back(RenderRequest(i));
  }
  // Then one page before and one after the pages shown.
  if (first > 0) wanted.push_back(RenderRequest(first - 1));
  if (last >= 0 && last + 1 < PageCount()) wanted.push_back(RenderRequest(last + 1));
  FRenderer->UpdateQueue(wanted);
}

// --- Painting and input --------------------------------------------------------------

void TPDFCustomViewer::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.fillRect(event->rect(), palette().color(QPalette::Dark));
  const QRect visible = VisibleContentRect();
  const QPoint offset = -visible.topLeft();
  for (int32_t i = 0; i < PageCount(); ++i) {
    const QRect bounds = FPages[size_t(i)].Bounds;
    if (!bounds.intersects(visible)) continue;
    const QRect target = bounds.translated(offset);
    bool exact = false;
    const QImage* image = FRenderer->Image(i, RenderRequest(i), exact);
    if (image && !image->isNull()) {
      // An older picture (another zoom) stands in, stretched, until the new one arrives.
      painter.setRenderHint(QPainter::SmoothPixmapTransform, !exact);
      painter.drawImage(target, *image);
    } else {
      painter.fillRect(target, Qt::white);
    }
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawRect(target.adjusted(-1, -1, 0, 0));
  }
}

void TPDFCustomViewer::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (FLayoutLockCount == 0) LayoutChanged(2);
}

void TPDFCustomViewer::scrollContentsBy(int /*dx*/, int /*dy*/) {
  viewport()->update();
  UpdateSelectedPageFromScrolling();
  ScheduleRender(0);
}

void TPDFCustomViewer::keyPressEvent(QKeyEvent* event) {
  if (!CanProcessInput()) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_PageUp: GoToPrevPage(); break;
    case Qt::Key_PageDown: GoToNextPage(); break;
    case Qt::Key_Home: GoToFirstPage(); break;
    case Qt::Key_End: GoToLastPage(); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  event->accept();
}

void TPDFCustomViewer::wheelEvent(QWheelEvent* event) {
  if (!CanProcessInput()) return;
  if (event->modifiers() & Qt::ControlModifier) {
    if (event->angleDelta().y() < 1) {
      ZoomOut();
    } else {
      ZoomIn();
    }
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

}  // namespace pdf

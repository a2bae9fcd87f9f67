/*
 * Implements the viewer control: it loads a document into the preview, keeps one preview page per
 * document page, and routes input, painting, search, navigation and view history between its
 * helper objects. Option groups hold or forward settings and report changes back, which end in a
 * new layout, rebuilt pages or a find panel update. RecreatePages is the common path after a load,
 * a rotation or a layout change, and pages take their size from the document state it prepares
 * first. Flags for loading, clearing and destroying, plus nested counters for updates, scrolling,
 * zooming and layout, decide which notifications go through, so their order matters.
 */
#include "pdf/viewer/folivexer.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_security_handler.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/viewer/folivexer_actions.h"
#include "pdf/viewer/folivexer_find_panel.h"
#include "pdf/viewer/folivexer_editing_controller.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_navigation_pane_control.h"
#include "pdf/viewer/folivexer_outline_list.h"
#include "pdf/viewer/folivexer_password_dialog.h"
#include "pdf/viewer/folivexer_popup_menu.h"
#include "pdf/viewer/folivexer_printing.h"
#include "pdf/viewer/folivexer_renderer.h"
#include "pdf/viewer/folivexer_selection.h"
#include "pdf/viewer/folivexer_texts.h"
#include "pdf/viewer/folivexer_viewer_search.h"
#include "pdf/viewer/preview_margins.h"
#include "pdf/viewer/thumbnail_viewer.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace pdf {

namespace {

// A half turn keeps width and height where they are, so just the two quarter turns answer true and
// make SizeInPixels swap the sides.
bool IsQuarterTurn(TRotationAngle angle) {
  return angle == TRotationAngle::raPlus90 || angle == TRotationAngle::raMinus90;
}

// Brackets that are left also when an exception passes.
class TUpdateGuard {
 public:
  // The end of the bracket may run a layout that was held back, so results that depend on the
  // final layout have to be read after the guard's scope closes, not inside it.
  explicit TUpdateGuard(TPDFCustomViewer& viewer) : FViewer(viewer) { FViewer.BeginUpdate(); }
  ~TUpdateGuard() { FViewer.EndUpdate(); }

 private:
  TPDFCustomViewer& FViewer;
};

// Marks a process as running for the length of a scope. The counters are numbers rather than flags
// because the scopes nest: the inner end must not make the outer process look finished.
class TCounterGuard {
 public:
  explicit TCounterGuard(int32_t& counter) : FCounter(counter) { ++FCounter; }
  ~TCounterGuard() { --FCounter; }

 private:
  int32_t& FCounter;
};

}  // namespace

// --- Pages ---------------------------------------------------------------------------

TISize TFolivexerPage::SizeInPixels(const TPDFPage* page, TPDFRotationAngle viewAngle, TPointF factor) {
  // A preview page that has no document page yet still gets a size of one by one pixel, so the
  // layout does not have to deal with an empty page.
  if (!page) return {1, 1};
  const TPDFPointD points = page->Size();
  double w = points.X, h = points.Y;
  if (IsQuarterTurn(viewAngle)) std::swap(w, h);
  const auto side = [](double v) {
    // Rounds to whole pixels and keeps the result within 1 and MaxPagePixels. The upper limit is
    // applied while the value is still a double, because converting a double beyond the range of
    // int32_t is undefined.
    const double pixels = std::nearbyint(v);
    if (!(pixels >= 1)) return 1;  // also NaN
    return int32_t(std::min(pixels, double(TCustomPreviewLayoutCalculator::MaxPagePixels)));
  };
  // The factor is DPI / 72; 96 DPI gives exactly 4/3.
  const double fx = factor.X == 96.0f / 72 ? 4.0 / 3 : double(factor.X);
  // The float 96/72 lies slightly above 4/3 and can tip a half pixel. A side of 99.375 points
  // gives exactly 132.5 with 4.0/3, which rounds to the even 132, while the float factor gives
  // about 132.500004 and so 133. A page of 612 by 792 points becomes 816 by 1056 pixels, or 1056
  // by 816 after a quarter turn.
  const double fy = factor.Y == 96.0f / 72 ? 4.0 / 3 : double(factor.Y);
  return {side(std::abs(w) * fx), side(std::abs(h) * fy)};
}

// Reads the rotation and the factor from the document state, so both must be up to date before
// pages are created or laid out; RecreatePages sees to that with CalculateScreenFactors. Without a
// state the page is measured unrotated at 96 DPI.
void TFolivexerPage::CalculateSize() {
  auto& viewer = static_cast<TPDFDocumentCustomViewer&>(Preview());
  const TFolivexerCustomDocumentState* state = viewer.DocumentState();
  const TISize size = SizeInPixels(DocumentPage(), state ? state->RotationAngle() : TRotationAngle::ra0,
                                   state ? state->DocumentToViewerFactor() : TPointF(96.0f / 72, 96.0f / 72));
  // Both the size and the least size: the options keep exactly this one
  // (given values of their own first, so the master's least size does not come along).
  PageSize().SetAssigned(true);
  PageSize().SetMinUsefulSize({0, 0});
  PageSize().SetSize({size.CX, size.CY});
  PageSize().SetMinUsefulSize({size.CX, size.CY});
}

// Widens the inherited test: a page also counts as visible when its rectangle meets the content
// bounds of the preview.
bool TFolivexerPage::Visible() const {
  return TPDFDocumentCustomViewerPage::Visible() || Bounds().Intersects(Preview().GetContentBounds());
}

// --- Option groups -------------------------------------------------------------------

void TFolivexerOptionsPersistent::Changed(int32_t kind) {
  // The kind travels unchanged to OptionsChanged: 2 and above asks for a full layout change, a
  // lower value for a recalculation. Option groups without a viewer just keep their value.
  if (FViewer) FViewer->OptionsChanged(kind);
}

// The render settings live in the viewer, not in this group, so these accessors need a viewer and
// do not test for one. The zoom group works the same way.
int32_t TFolivexerOptionsBehavior::RenderContentDelay() const { return Viewer()->RenderContentDelay(); }

void TFolivexerOptionsBehavior::SetRenderContentDelay(int32_t value) { Viewer()->SetRenderContentDelay(value); }

void TFolivexerOptionsBehavior::SetShowHints(bool value) {
  if (FShowHints == value) return;
  FShowHints = value;
  Changed(0);
}

// The answer comes from the preview's page selection option, which is the one place where this
// setting is stored. A group without a viewer reports the highlight as on.
bool TFolivexerOptionsView::HighlightCurrentPage() const {
  return !Viewer() || static_cast<const TCustomPreview*>(Viewer())->IsPageSelectionVisible();
}

void TFolivexerOptionsView::SetHighlightCurrentPage(bool value) {
  if (!Viewer() || HighlightCurrentPage() == value) return;
  TCustomPreview* preview = Viewer();
  // The option set is fetched as a value, changed and handed back whole, so the other view options
  // keep their state and the preview gets to see the change.
  TPreviewOptionsView options = preview->OptionsView();
  if (value) {
    options.Include(TPreviewOptionView::povPageSelection);
  } else {
    options.Exclude(TPreviewOptionView::povPageSelection);
  }
  preview->SetOptionsView(options);
  Changed(0);
}

// Goes to PageLayoutChanged instead of Changed, because another page layout needs another layout
// calculator and not just a new pass of the present one.
void TFolivexerOptionsView::SetPageLayout(TFolivexerPageLayout value) {
  if (FPageLayout == value) return;
  FPageLayout = value;
  if (Viewer()) Viewer()->PageLayoutChanged();
}

// A change of what may be pointed at: the page contents are recognised again.
void TFolivexerOptionsSelection::SetAnnotations(bool value) {
  if (FAnnotations == value) return;
  FAnnotations = value;
  // The cells and recognised contents are dropped even inside an update bracket, whereas the
  // Changed call after it does nothing while updates are locked. The order also means that the
  // layout starts without cells built for the old setting.
  if (Viewer()) Viewer()->DropInteractiveState();
  Changed(2);
}

void TFolivexerOptionsSelection::SetImages(bool value) {
  if (FImages == value) return;
  FImages = value;
  if (Viewer()) Viewer()->DropInteractiveState();
  Changed(2);
}

void TFolivexerOptionsSelection::SetText(bool value) {
  if (FText == value) return;
  FText = value;
  if (Viewer()) Viewer()->DropInteractiveState();
  Changed(2);
}

// Whether forms may be edited is one of the inputs of ContentRecognitionObjects, so a change here
// invalidates the recognised contents just as a change of the selection options does.
void TFolivexerOptionsForm::SetAllowEdit(bool value) {
  if (FAllowEdit == value) return;
  FAllowEdit = value;
  if (Viewer()) Viewer()->DropInteractiveState();
  Changed(2);
}

void TFolivexerOptionsForm::SetFocusRect(bool value) {
  if (FFocusRect == value) return;
  FFocusRect = value;
  Changed(0);
}

// The bracket makes the Changed calls of both setters return early in OptionsChanged, so copying
// two values does not cost a layout for each of them.
void TFolivexerOptionsForm::Assign(const TFolivexerOptionsForm& source) {
  if (&source == this) return;
  if (Viewer()) Viewer()->BeginUpdate();
  SetAllowEdit(source.AllowEdit());
  SetFocusRect(source.FocusRect());
  if (Viewer()) Viewer()->EndUpdate();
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

// Two notices follow: the first lays out and repaints the panel as it stands, the second shows or
// hides it as the new mode demands.
void TFolivexerOptionsFindPanel::SetDisplayMode(TFolivexerFindPanelDisplayMode value) {
  if (FDisplayMode == value) return;
  FDisplayMode = value;
  PanelChanged();
  if (Viewer()) Viewer()->FindPanelDisplayModeChanged();
}

void TFolivexerOptionsFindPanel::PanelChanged() {
  if (Viewer()) Viewer()->FindPanelOptionsChanged();
}

void TFolivexerOptionsFindPanel::SearchOptionChanged() {
  // A running highlight search starts afresh with the next search.
  if (!FHighlightSearchResults) return;
  // Counts the resets made while highlighting is on; a change made with highlighting off leaves
  // both the counter and the running search alone.
  ++FHighlightSearchResets;
  if (Viewer()) Viewer()->TextSearch().Reset();
}

void TFolivexerOptionsFindPanel::SetAlignment(TFolivexerFindPanelAlignment value) {
  if (FAlignment == value) return;
  FAlignment = value;
  PanelChanged();
}

void TFolivexerOptionsFindPanel::SetAnimation(TFolivexerFindPanelAnimation value) {
  if (FAnimation == value) return;
  FAnimation = value;
  PanelChanged();
}

// Negative times become 0, so -5 is stored as 0 and a second call with -5 changes nothing. A time
// of 0 makes CanAnimateFindPanel answer false.
void TFolivexerOptionsFindPanel::SetAnimationTime(int32_t value) {
  value = std::max(value, 0);
  if (FAnimationTime == value) return;
  FAnimationTime = value;
  PanelChanged();
}

// The search is reset before the panel's edit gets the new text. The comparison at the top also
// ends a round trip: if the edit reports the same text back, nothing further happens.
void TFolivexerOptionsFindPanel::SetSearchString(const QString& value) {
  if (FSearchString == value) return;
  FSearchString = value;
  SearchOptionChanged();
  if (Viewer()) Viewer()->FindPanelSearchStringChanged();
}

void TFolivexerOptionsFindPanel::SetCaseSensitive(bool value) {
  if (FSearchOptions.CaseSensitive == value) return;
  FSearchOptions.CaseSensitive = value;
  SearchOptionChanged();
}

void TFolivexerOptionsFindPanel::SetWholeWords(bool value) {
  if (FSearchOptions.WholeWords == value) return;
  FSearchOptions.WholeWords = value;
  SearchOptionChanged();
}

// The flag is stored before SearchOptionChanged reads it. Switching highlighting on therefore
// resets the search, while switching it off leaves that call without effect.
void TFolivexerOptionsFindPanel::SetHighlightSearchResults(bool value) {
  if (FHighlightSearchResults == value) return;
  FHighlightSearchResults = value;
  SearchOptionChanged();
}

void TFolivexerOptionsFindPanel::SetShowCloseButton(bool value) {
  if (FShowCloseButton == value) return;
  FShowCloseButton = value;
  PanelChanged();
}

void TFolivexerOptionsFindPanel::SetShowPreviousButton(bool value) {
  if (FShowPreviousButton == value) return;
  FShowPreviousButton = value;
  PanelChanged();
}

void TFolivexerOptionsFindPanel::SetShowOptionsButton(bool value) {
  if (FShowOptionsButton == value) return;
  FShowOptionsButton = value;
  PanelChanged();
}

void TFolivexerOptionsFindPanel::SetShowNextButton(bool value) {
  if (FShowNextButton == value) return;
  FShowNextButton = value;
  PanelChanged();
}

namespace {

// A copy step runs inside one update bracket of the control.
void InUpdate(TPDFCustomViewer* viewer, const std::function<void()>& step) {
  if (!viewer) {
    step();
    return;
  }
  viewer->BeginUpdate();
  // The local object is created after BeginUpdate has returned, so EndUpdate runs exactly when the
  // bracket was really opened, and it also runs when the step throws.
  struct TEnd {
    TPDFCustomViewer* V;
    ~TEnd() { V->EndUpdate(); }
  } end{viewer};
  step();
}

}  // namespace

// Copies how the panel looks and moves: alignment, animation and buttons. The display mode, the
// search string and the search options of this group stay as they are.
void TFolivexerOptionsFindPanel::Assign(const TFolivexerOptionsFindPanel& source) {
  if (&source == this) return;
  InUpdate(Viewer(), [&] {
    SetAlignment(source.Alignment());
    SetAnimationTime(source.AnimationTime());
    SetAnimation(source.Animation());
    SetShowCloseButton(source.ShowCloseButton());
    SetShowPreviousButton(source.ShowPreviousButton());
    SetShowOptionsButton(source.ShowOptionsButton());
    SetShowNextButton(source.ShowNextButton());
  });
}

// Forwards to the viewer like the render delay, so a viewer has to be present.
bool TFolivexerOptionsBehavior::RenderContentInBackground() const { return Viewer()->RenderContentInBackground(); }

void TFolivexerOptionsBehavior::SetRenderContentInBackground(bool value) {
  Viewer()->SetRenderContentInBackground(value);
}

// Both sides read and write through their viewers, so source and target each need one. The values
// are copied inside the target's update bracket.
void TFolivexerOptionsBehavior::Assign(const TFolivexerOptionsBehavior& source) {
  if (&source == this) return;
  InUpdate(Viewer(), [&] {
    SetRenderContentDelay(source.RenderContentDelay());
    SetRenderContentInBackground(source.RenderContentInBackground());
  });
}

void TFolivexerOptionsView::Assign(const TFolivexerOptionsView& source) {
  if (&source == this) return;
  InUpdate(Viewer(), [&] { SetHighlightCurrentPage(source.HighlightCurrentPage()); });
}

void TFolivexerOptionsSelection::Assign(const TFolivexerOptionsSelection& source) {
  if (&source == this) return;
  InUpdate(Viewer(), [&] {
    SetAnnotations(source.Annotations());
    SetImages(source.Images());
    SetText(source.Text());
  });
}

void TFolivexerOptionsZoom::Assign(const TFolivexerOptionsZoom& source) {
  if (&source == this) return;
  InUpdate(Viewer(), [&] {
    SetZoomFactor(source.ZoomFactor());
    SetMaxZoomFactor(source.MaxZoomFactor());
    SetMinZoomFactor(source.MinZoomFactor());
  });
}

// Setting a colour marks it as assigned even if it equals the present one or is invalid.
// BeginLockedStatePaint therefore tests both the mark and the validity before it paints a veil.
void TFolivexerLockedStateImageOptions::SetColor(const QColor& value) {
  FColor = value;
  FAssignedValues.Include(TFolivexerLockedStateImageAssignedValue::lsiavColor);
}

// Until a font is set explicitly this follows the viewer's font at the moment of the call, so a
// later change of the control's font shows up without any notice.
QFont TFolivexerLockedStateImageOptions::Font() const {
  if (FAssignedValues.Contains(TFolivexerLockedStateImageAssignedValue::lsiavFont) || !Viewer()) return FFont;
  return Viewer()->font();
}

void TFolivexerLockedStateImageOptions::SetFont(const QFont& value) {
  FFont = value;
  FAssignedValues.Include(TFolivexerLockedStateImageAssignedValue::lsiavFont);
}

// Copies the fields and the assigned marks directly. Going through the setters would mark colour
// and font as assigned, and a font that followed the source's viewer would stop following this
// one's.
void TFolivexerLockedStateImageOptions::Assign(const TFolivexerLockedStateImageOptions& source) {
  if (&source == this) return;
  FAssignedValues = source.FAssignedValues;
  FColor = source.FColor;
  FEffect = source.FEffect;
  FFont = source.FFont;
  FShowText = source.FShowText;
  FText = source.FText;
}

}  // namespace pdf

// Q_INIT_RESOURCE has to be expanded outside any namespace, because it declares a function of the
// global namespace. That is why this small function stands between the two namespace blocks.
static void FolivexerInitResourcesOnce() { Q_INIT_RESOURCE(folivexer); }

namespace pdf {

namespace {

// Registers the compiled-in resources, among them the cursor pictures, once per process however
// many viewers are created, also when constructors should run on different threads.
void FolivexerInitResources() {
  static std::once_flag once;
  std::call_once(once, FolivexerInitResourcesOnce);
}

}  // namespace

// Called by the document when it needs its state. The state is tied to this document and to the
// viewer set on it, which is where the page geometry comes from.
TPDFRef<TPDFDocumentState> TFolivexerDocument::CreateDocumentState() {
  return TFolivexerDocumentState::Create(this, Viewer());
}

// --- Construction --------------------------------------------------------------------

TPDFCustomViewer::TPDFCustomViewer(QWidget* parent) : TPDFDocumentCustomViewer(parent) {
  // Resources, texts and view infos are registered before any object of the control is made,
  // because those objects may look them up while they are constructed.
  FolivexerInitResources();
  FolivexerRegisterTexts();
  FolivexerRegisterViewInfos();
  // Virtual calls may arrive from here on while the members created further down are still null.
  // This is why methods such as UpdateViewInfoBounds, UpdateActions and DoDataChanged test their
  // pointers first.
  InitializeDocumentViewer(TPDFDocument::Create<TFolivexerDocument>());
  FDocument->SetPasswordAttemptsLimit(FPasswordAttemptsLimit);
  // The document's handlers capture this control. The destructor takes them off again before it
  // releases the document.
  FDocument->OnGetPassword = [this](TPDFDocument&, QString& password) { return DoGetPassword(password); };
  FDocument->OnLoaded = [this](TPDFDocument& sender, const TPDFDocumentLoadInfo& info) {
    DocumentLoaded(sender, info);
  };
  FDocument->OnUnloaded = [this](TPDFDocument&) { DocumentUnloaded(); };
  FPainter = std::make_unique<TFolivexerPainter>(this, palette());
  FHitTest = std::make_unique<TFolivexerDocumentHitTest>(*this, this);
  FController = std::make_unique<TFolivexerController>(*this);
  FController->PopupMenuClasses() = FolivexerDocumentPopupMenuClasses();
  FDialogsLookAndFeel.SetMaster(this);
  // The view info needs the controller and the hit test, and the hit test needs the view info. The
  // circle is closed by making the hit test first and giving it the view info afterwards.
  FViewInfo = std::make_unique<TFolivexerPagesViewInfo>(FController.get(), *this, FHitTest.get());
  FHitTest->SetViewInfo(FViewInfo.get());
  FInputRouter = std::make_unique<TFolivexerInputRouter>(*this, *FController);
  FSearchHost = std::make_unique<TFolivexerViewerTextSearchHost>(*this);
  FTextSearch = std::make_unique<TFolivexerTextSearch>(*FSearchHost);
  // Highlights and text search work over the same search host, which gives them access to the page
  // contents and therefore has to exist first.
  FHighlights = std::make_unique<TFolivexerHighlights>(FSearchHost.get());
  FHighlights->OnChanged = [this] {
    if (FIsDestroying) return;
    viewport()->update();
    if (OnHighlightsChanged) OnHighlightsChanged(*this);
  };
  FFindPanel = std::make_unique<TFolivexerFindPanel>(this);
  // While the panel's own constructor runs FFindPanel is still null. The flag keeps
  // CanShowFindPanel at false until the pointer is really set.
  FFindPanelBuilt = true;
  FInputRouter->SetFindPanelController(&FFindPanel->Controller());
  FController->ViewStateHistoryController().OnChanged = [this] { ViewStateHistoryChanged(); };
  FActions = std::make_unique<TFolivexerActions>(this);
  FSelection = std::make_unique<TFolivexerSelection>(&FController->SelectionController());
  FController->SelectionController().OnSelectionChanged = [this] {
    if (!FIsDestroying && OnSelectionChanged) OnSelectionChanged(*this);
  };
  // The selection is painted through a replaceable hook that DrawPage calls last. Assigning
  // another handler replaces the default drawing of the controller instead of adding to it.
  OnDrawPageSelection = [this](QPainter& painter, int32_t pageIndex) {
    FController->SelectionController().DrawSelection(painter, pageIndex);
  };
  FNavigationPane = std::make_unique<TFolivexerNavigationPaneControl>(this);
  resize(200, 150);
  // A widget that is not shown yet gets its resize event later, so the bounds of the view infos
  // are worked out here for the default size.
  UpdateViewInfoBounds();
  UpdateActions();
}

// Taken down from the users to the used. Clear still works with the controller, the highlights,
// the search host and the document, so it runs before any of them goes.
TPDFCustomViewer::~TPDFCustomViewer() {
  DestroySubObjects();
  Clear();
  FNavigationPane.reset();
  FController->ViewStateHistoryController().OnChanged = nullptr;
  FController->SelectionController().OnSelectionChanged = nullptr;
  // The handler set in the constructor reaches into the controller, so it is dropped while the
  // controller still exists.
  OnDrawPageSelection = nullptr;
  // The cells go before their controller, the controller before the hit test.
  FInputRouter.reset();
  FFindPanel.reset();
  FHighlights->OnChanged = nullptr;
  FViewInfo.reset();
  FController.reset();
  // The document goes before the actions and the renderer: its last
  // notifications must find no handler of this control.
  FDocument->OnGetPassword = nullptr;
  FDocument->OnLoaded = nullptr;
  FDocument->OnUnloaded = nullptr;
  FDocument->OnBeforeClear = nullptr;
  FDocument.reset();
  FPainter.reset();
}

// Runs the inherited defaults first and then replaces them: the zoom runs from 10 to 500 percent
// in steps of 10, scroll bars hide when not needed and the page number shows while scrolling.
void TPDFCustomViewer::InitializeDefaults() {
  TPDFDocumentCustomViewer::InitializeDefaults();
  SetOptionsBehavior({TPreviewOptionBehavior::pobKeyNavigation, TPreviewOptionBehavior::pobThumbTracking});
  SetOptionsView({TPreviewOptionView::povAutoHideScrollBars, TPreviewOptionView::povDefaultDrawPageBackground,
                  TPreviewOptionView::povPageSelection});
  SetOptionsHint({TPreviewOptionHint::pohShowOnScroll});
  SetMaxZoomFactor(500);
  SetMinZoomFactor(10);
  SetZoomStep(10);
}

// Chooses by the page layout option: a single continuous column, or for the other layouts the
// automatic arrangement. The choice is made at creation, so a changed option needs
// RecreateLayoutCalculator to take effect.
std::unique_ptr<TCustomPreviewLayoutCalculator> TPDFCustomViewer::CreateLayoutCalculator() {
  if (FOptionsView.PageLayout() == TFolivexerPageLayout::plSinglePageContinuous)
    return std::make_unique<TFolivexerColumnContinuousCalculator>(*this, *this, 1);
  return std::make_unique<TFolivexerAutomaticLayoutCalculator>(*this, *this);
}

std::unique_ptr<TPreviewPage> TPDFCustomViewer::CreatePage() { return std::make_unique<TFolivexerPage>(*this); }

// A request that comes while updates are locked or the document is being cleared is dropped here
// and not remembered; the code that holds the lock or clears has its own layout at the end.
void TPDFCustomViewer::OptionsChanged(int32_t kind) {
  if (IsUpdateLocked() || FIsDocumentClearing || FIsDestroying) return;
  if (kind >= 2) {
    LayoutChanged();
  } else {
    CalculateLayout(false);
  }
}

void TPDFCustomViewer::PageLayoutChanged() {
  // A calculator of the new kind, the pages anew, the layout with its zoom, the current page in view.
  RecreateLayoutCalculator();
  // The new calculator is in place even when the method stops here. A load or a clear rebuilds the
  // pages by itself and will use it then.
  if (FIsDestroying || FIsDocumentClearing || FIsDocumentLoading) return;
  RecreatePages();
  OptionsChanged(2);
  if (PageCount() > 0) ScrollPageIntoView(CurrentPageIndex());
}

// --- Document ------------------------------------------------------------------------

bool TPDFCustomViewer::IsDocumentLoaded() const {
  // Answers false as soon as clearing starts, although the document may still hold its pages at
  // that moment. Code that tests this will not touch pages that are about to go.
  return !FIsDocumentClearing && FDocument && !FDocument->IsEmpty();
}

bool TPDFCustomViewer::CanProcessInput() const { return IsDocumentLoaded() && !FIsDocumentClearing; }

bool TPDFCustomViewer::CanControllersProcessInput() const {
  return !FIsDestroying && IsDocumentLoaded() && !FIsDocumentClearing;
}

// Needs a loaded document as well, while FocusControl takes the focus without one, as it must
// after the find panel is closed over an empty view.
bool TPDFCustomViewer::CanFocusViewer() const {
  return !FIsDestroying && isVisible() && isEnabled() && focusPolicy() != Qt::NoFocus && IsDocumentLoaded();
}

void TPDFCustomViewer::FocusControl() {
  if (!FIsDestroying && isVisible() && isEnabled() && focusPolicy() != Qt::NoFocus) setFocus();
}

bool TPDFCustomViewer::HasViewerFocus() const {
  // The in-place editor of a form field is the viewer's own.
  return hasFocus() || viewport()->hasFocus() || (FController && FController->EditingController().EditorHasFocus());
}

bool TPDFCustomViewer::IsControlKeyHeld() const {
  return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
}

TIPoint TPDFCustomViewer::CurrentMousePosition() const {
  // The position of the last mouse event is preferred to the real cursor, which may have moved on
  // since the event was sent. The cursor is asked when no position is recorded, as after the mouse
  // has left.
  if (const std::optional<QPoint>& last = LastMousePosition()) return {last->x(), last->y()};
  const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
  return {p.x(), p.y()};
}

bool TPDFCustomViewer::CanUpdateRenderQueue() const {
  return TPDFDocumentCustomViewer::CanUpdateRenderQueue() && !FIsDocumentClearing;
}

void TPDFCustomViewer::LoadFromFile(const QString& fileName) {
  LoadFrame([&] { FDocument->LoadFromFile(fileName); });
}

// The given handler serves this one load. LoadFrame drops it on success and on failure, so the
// next load falls back to OnGetPassword or the dialog.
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
    // Runs on success and after an exception alike. The loading flag is lowered before EndUpdate,
    // because the layout and the page methods it may trigger skip their work while a load is
    // marked as running.
    ~TFrame() {
      if (Cursor) QApplication::restoreOverrideCursor();
      Self.FLoadPasswordEvent = nullptr;
      Self.ForgetLoadPassword();
      Self.FIsDocumentLoading = false;
      Self.EndUpdate();
      // The zoom of a zoom mode is computed as the update ends: the history
      // starts at the view the document is first shown in, not before it.
      if (Self.IsDocumentLoaded()) Self.ClearViewStateHistory();
      Self.EndLockedStatePaint();
    }
  };
  // The picture of the old view is taken before the update lock, since BeginLockedStatePaint
  // refuses to take one while updates are locked. From then until the frame ends, paintEvent shows
  // that picture.
  BeginLockedStatePaint();
  FIsDocumentLoading = true;
  BeginUpdate();
  try {
    // Empties the old document inside an update bracket: DocumentUnloaded returns early while
    // updates are locked, so replacing a document does not run the full unloading path. If this
    // throws, the frame object does not exist yet and its clean-up is done by hand.
    Clear();
  } catch (...) {
    CancelUpdate();
    FIsDocumentLoading = false;
    FLoadPasswordEvent = nullptr;
    EndLockedStatePaint();
    throw;
  }
  CancelUpdate();
  FDocument->SetPasswordAttemptsLimit(FPasswordAttemptsLimit);
  BeginUpdate();
  // Override cursors are stacked by the application, so the frame remembers whether it pushed one
  // and takes off just that one.
  const bool cursor = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  if (cursor) QApplication::setOverrideCursor(Qt::WaitCursor);
  TFrame frame{*this, cursor};
  try {
    load();
  } catch (...) {
    // The frame was declared outside this try block, so a failed load is cleared while updates are
    // still locked and the wait cursor shows. The frame's destructor follows as the exception
    // leaves the method.
    Clear();
    throw;
  }
}

// The limit is kept here as well as passed on, because LoadFrame hands it to the document again
// before each load.
void TPDFCustomViewer::SetPasswordAttemptsLimit(int32_t value) {
  FPasswordAttemptsLimit = value;
  FDocument->SetPasswordAttemptsLimit(value);
}

void TPDFCustomViewer::ForgetLoadPassword() {
  FLoadPassword.fill(QChar(0));
  FLoadPassword.clear();
  // With the count back at 0 the first password request of the next load is not taken for a
  // repeated one.
  FPasswordPrompts = 0;
}

// Asks the first source that exists: the handler given with the load, then OnGetPassword, then the
// dialog. The sources do not add up, so a refusing handler does not bring up the dialog. The
// second request of one load raises the count to 2 and makes retry true, which the dialog is told.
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
  if (TFolivexerPasswordDialogForm::Execute(window(), FDialogsLookAndFeel, password, retry)) return answered(true);
  // A cancelled dialog either ends the load with an exception or answers false, as the flag says.
  // Refusals of the two handlers do not come this far.
  if (FPasswordCancelAborts) throw EPDFAbortException();
  return false;
}

bool TPDFCustomViewer::CanPrint() const {
  return TPrintingRepository::Instance().CanBuildReport(this) && IsDocumentLoaded() && FDocument->AllowPrinting();
}

void TPDFCustomViewer::Print() { TPrintingRepository::Instance().PrintReport(this); }

// Answers in two stages: the document must allow extraction at all, and an encrypted one must also
// grant real copying.
bool TPDFCustomViewer::CanCopy() const {
  if (!IsDocumentLoaded() || !FDocument->AllowContentExtraction()) return false;
  // The permission to extract for accessibility alone does not let the
  // content be copied: that takes the copy permission or the owner password.
  const auto handler = FDocument->Repository()
                           ? std::dynamic_pointer_cast<TPDFEncryptionInfo>(FDocument->Repository()->EncryptionInfo())
                           : nullptr;
  // Without an encryption handler of this type nothing further restricts copying, and the first
  // test alone has settled the answer.
  return !handler || handler->Algorithm().IsOwnerKey() ||
         handler->Algorithm().Permissions().Contains(TPDFDocumentPermission::pdpAllowCopyContent);
}

// Prepares the view inside an update bracket and announces the document at the end, so that
// OnDocumentLoaded finds pages, selection, navigation pane and history in their new state.
void TPDFCustomViewer::DocumentLoaded(TPDFDocument& sender, const TPDFDocumentLoadInfo& info) {
  {
    TUpdateGuard update(*this);
    FStartSelectedPageIndex = FTargetSelectedPageIndex = -1;
    // The rotation returns to zero before the pages are made, because the pages take their size
    // from it. Otherwise a document opened after a rotated one would be measured with swapped
    // sides.
    if (TFolivexerCustomDocumentState* state = DocumentState()) state->SetRotationAngle(TRotationAngle::ra0);
    RecreatePages();
    SetSelPageIndex(0);
    ScrollTo(0, 0);
    if (FOptionsFindPanel.DisplayMode() == TFolivexerFindPanelDisplayMode::fpdmAlways) ShowFindPanel();
  }
  ScrollTo(0, 0);
  if (FNavigationPane) FNavigationPane->DocumentChanged(false);
  // Once the layout is done (the zoom of a zoom mode taken), so the first entry holds the view shown.
  ClearViewStateHistory();
  UpdateActions();
  if (OnDocumentLoaded) OnDocumentLoaded(sender, info);
}

// Ignored while updates are locked, which is the case when a load replaces the document. Otherwise
// it calls Clear, and if a Clear is already running this becomes the nested call that takes its
// second branch.
void TPDFCustomViewer::DocumentUnloaded() {
  if (IsUpdateLocked() || FIsDestroying) return;
  Clear();
}

// Lets go from the outside in: the pane's tree before the outline list whose items it shows, then
// the cells and recognised contents, and the preview pages last.
void TPDFCustomViewer::DoBeforeDocumentClear() {
  // No page and no cell may keep the document's pages or objects while they go.
  if (FNavigationPane) FNavigationPane->ReleaseDocument();
  FOutlines.reset();
  DropInteractiveState();
  BeginUpdate();
  SetPageCount(0);
  CancelUpdate();
}

// Builds the list at the first request and keeps it until the outlines change or the document
// goes. The viewer owns it, so a caller must not hold the pointer across either event. Without a
// loaded document the answer is null.
TPDFDocumentOutlineList* TPDFCustomViewer::GetOutlines() {
  if (!IsDocumentLoaded()) return nullptr;
  if (!FOutlines) {
    FOutlines = std::make_unique<TPDFDocumentOutlineList>();
    FOutlines->LoadFromCatalog(FDocument->Catalog());
  }
  return FOutlines.get();
}

void TPDFCustomViewer::DoOutlinesChanged() {
  // The tree lets go of the list's items before they go.
  if (FNavigationPane) FNavigationPane->ReleaseDocument();
  FOutlines.reset();
  if (FNavigationPane && !FIsDocumentClearing && !FIsDocumentLoading && !FIsDestroying)
    FNavigationPane->DocumentChanged(true);
}

void TPDFCustomViewer::DoAttachmentsChanged() {
  if (FNavigationPane && !FIsDocumentClearing && !FIsDocumentLoading && !FIsDestroying) {
    FNavigationPane->ReleaseDocument();
    FNavigationPane->DocumentChanged(true);
  }
}

void TPDFCustomViewer::LookAndFeelChanged() {
  if (FIsDestroying) return;
  // The painter gets the new palette before the base class refreshes the view, so the pages are
  // not drawn again in the old colours. It can still be null when the change arrives during
  // construction.
  if (FPainter) FPainter->SetPalette(palette());
  TPDFDocumentCustomViewer::LookAndFeelChanged();
}

void TPDFCustomViewer::DoLayoutChanged() {
  // Loading and clearing rebuild the pages themselves; doing it here too would work on a document
  // that is half filled or half emptied.
  if (FIsDocumentClearing || FIsDocumentLoading || FIsDestroying) return;
  RecreatePages();
  UpdateRenderQueue();
}

void TPDFCustomViewer::Clear() {
  // A search over the pages stops first (its next progress report ends it); the clear follows it.
  if (IsSearching()) {
    // The clear is put off, not dropped: once the search has ended, SearchStateChanged sees the
    // flag and calls Clear again. A caller must therefore not expect an empty view on return while
    // a search is running.
    FClearAfterSearch = true;
    FTextSearch->RequestAbort();
    return;
  }
  FStartSelectedPageIndex = FTargetSelectedPageIndex = -1;
  if (!FIsDocumentClearing) {
    FIsDocumentClearing = true;
    // The flag falls at the end of this block, also when something throws. The layout and repaint
    // below run after that, as OptionsChanged and RecreatePages would otherwise treat the document
    // as still going.
    struct TReset {
      bool& Flag;
      ~TReset() { Flag = false; }
    } reset{FIsDocumentClearing};
    // The pages and the users of the document are emptied before the document itself, which comes
    // last so that no view, highlight or search still refers to its objects.
    TPDFDocumentCustomViewer::Clear();
    FController->Clear();
    if (FNavigationPane) FNavigationPane->Clear();
    FOutlines.reset();
    if (FHighlights->Count() > 0) FHighlights->Clear();
    FSearchHost->ForgetSelectedRange();
    FSearchHost->ForgetPageContents();
    FTextSearch->Reset();
    FDocument->Clear();
  } else {
    // Reached by a call made while the outer Clear is still running. It brings the view in line
    // with the vanished document, tells OnDocumentUnloaded and returns, leaving the final layout
    // to the outer call.
    RecreatePages();
    if (FOptionsFindPanel.DisplayMode() != TFolivexerFindPanelDisplayMode::fpdmNever) HideFindPanel();
    if (FNavigationPane && !FIsDestroying) FNavigationPane->DocumentChanged(false);
    if (OnDocumentUnloaded) OnDocumentUnloaded(*this);
    return;
  }
  if (!FIsDestroying) {
    LayoutChanged();
    viewport()->update();
    UpdateActions();
  }
}

// --- Pages ---------------------------------------------------------------------------

void TPDFCustomViewer::RecreatePages() {
  // Rebuilding scrolls and selects pages by itself. The lock keeps these steps out of the view
  // history for the whole method, including the return to the page at its end.
  TFolivexerViewStateHistoryLock lock(HistoryController());
  {
    TUpdateGuard update(*this);
    if (FController) {
      // The controller drops the focused cell and the editor before the cells are made anew,
      // because both belong to cells of the old pages. An open editor closes without its value.
      FController->SetFocusedCell(nullptr);
      FController->HideEdit(false);
    }
    // A hard change: the pages' cells are made anew unless they are locked.
    if (FViewInfo) FViewInfo->Calculate(TFolivexerChangeType::ctHard, TIRect::FromQRect(DocumentArea()));
    // The old renderer cancels its work and waits as it is replaced, so no page picture is being
    // drawn while the pages are exchanged.
    RecreateRenderer();
    // The factors are updated before SetPageCount creates pages, since CalculateSize reads them.
    if (TFolivexerCustomDocumentState* state = DocumentState()) state->CalculateScreenFactors();
    // The selection stays through the rebuild (checked once it is done).
    LockResyncSelPageIndex([this] {
      // Going down to 0 first makes new page objects even if the number stays the same. While the
      // document is being cleared the list is not asked for, and the count stays at 0.
      SetPageCount(0);
      TPDFPageList* pages = FIsDocumentClearing ? nullptr : GetPageList();
      const int32_t count = pages ? pages->Count() : 0;
      SetPageCount(count);
      for (int32_t i = 0; i < count; ++i) ViewerPage(i).SetDocumentPage(pages->GetPage(i));
    });
  }
  // Back to the page of the current history entry.
  if (PageCount() == 0 || !FController) return;
  // Without a history entry the selected page is used, and page 0 when nothing is selected. For
  // example, SelPageIndex -1 leads to page 0.
  const TFolivexerViewState* entry = ViewStateHistoryController().CurrentState();
  FController->GoToPage(entry ? entry->CurrentPageIndex() : std::max(SelPageIndex(), 0), false);
}

int32_t TPDFCustomViewer::CurrentPageIndex() const { return SelPageIndex() < 0 ? 0 : SelPageIndex(); }

// Page bounds are kept relative to the visible client; adding the scroll position turns them into
// content coordinates. With TopPos 300 and a page whose top lies at -250, the result starts at 50.
// An index out of range gives an empty rectangle.
QRect TPDFCustomViewer::PageBounds(int32_t index) const {
  if (index < 0 || index >= PageCount()) return {};
  return Pages()[index].Bounds().Offset(LeftPos(), TopPos()).ToQRect();
}

QRect TPDFCustomViewer::VisibleContentRect() const {
  const TIRect client = ClientBounds();
  return QRect(LeftPos(), TopPos(), client.Width(), client.Height());
}

double TPDFCustomViewer::PixelsPerPoint() const {
  const TFolivexerCustomDocumentState* state = DocumentState();
  // Without a state the value assumes 96 DPI: a zoom of 100 gives 100 / 75 = 1.33, the same as 96
  // / 72.
  return state ? state->PixelsPerPoint().X : ZoomFactor() / 75.0;
}

// While a glide runs the selection may pass over several pages. This notice and the next one are
// held back, and ScrollAnimationFinished makes up for them with a single change.
void TPDFCustomViewer::DoSelectedPageChanging() {
  if (ScrollAnimation()) return;
  TPDFDocumentCustomViewer::DoSelectedPageChanging();
}

void TPDFCustomViewer::DoSelectedPageChanged() {
  if (ScrollAnimation()) return;
  TPDFDocumentCustomViewer::DoSelectedPageChanged();
  UpdateActions();
  if (FNavigationPane) FNavigationPane->SyncWithCurrentPage();
  if (OnSelectedPageChanged) OnSelectedPageChanged(*this, SelPageIndex());
}

// --- Navigation pane -----------------------------------------------------------------

TFolivexerNavigationPane& TPDFCustomViewer::NavigationPane() const { return FNavigationPane->Pane(); }

// Lays out the pane first and then turns what it leaves into a left viewport margin. If the
// document area begins 250 pixels right of the contents, the margin becomes 250; with a maximised
// pane it takes the full width and leaves no room for pages.
void TPDFCustomViewer::LayOutNavigationPane() {
  if (!FNavigationPane || FIsDestroying) return;
  const QRect contents = contentsRect();
  const TIRect client = TIRect::FromQRect(contents);
  FNavigationPane->UpdateLayout(client);
  const TIRect area = FNavigationPane->Pane().CalculateDocumentArea(client);
  // The document area begins right of the pane; none is left while it is maximised.
  const int left = area.IsEmpty() ? std::max(contents.width(), 0) : std::max(area.Left - client.Left, 0);
  // Setting the margins lays out the viewport again and can bring a resize event, so it is done
  // just when the value differs.
  if (viewportMargins().left() != left) setViewportMargins(left, 0, 0, 0);
}

TPDFDocumentCustomViewer::TCustomDrawPreRenderPageEvent TPDFCustomViewer::OnCustomDrawPreRenderPageThumbnail() const {
  return FNavigationPane ? FNavigationPane->Thumbnails().OnCustomDrawPreRenderPage : TCustomDrawPreRenderPageEvent();
}

void TPDFCustomViewer::SetOnCustomDrawPreRenderPageThumbnail(TCustomDrawPreRenderPageEvent event) {
  if (FNavigationPane) FNavigationPane->Thumbnails().OnCustomDrawPreRenderPage = std::move(event);
}

// During a glide navigation counts from its target, not from the page still selected. With page 2
// selected and a glide running to page 5, another step forward leads to page 6.
int32_t TPDFCustomViewer::NavigationPageIndex() const {
  return FTargetSelectedPageIndex >= 0 ? FTargetSelectedPageIndex : SelPageIndex();
}

bool TPDFCustomViewer::GlidesPages() const { return SmoothScrolling() && IsScrollAnimationEnabled(); }

// Runs the given scroll and then looks whether an animation came of it. The scroll must not change
// the selection itself, since that follows at the end of the glide or directly below.
void TPDFCustomViewer::GlideToPage(int32_t index, const std::function<void()>& scroll) {
  if (PageCount() == 0) return;
  index = std::clamp(index, 0, PageCount() - 1);
  // The page becomes current when the glide ends (ScrollAnimationFinished);
  // meanwhile the current page stays and the navigation goes on from here.
  FTargetSelectedPageIndex = index;
  scroll();
  if (ScrollAnimation()) {
    // Set a second time because starting a scroll can pass through StopScrollAnimation, which
    // clears the target of the glide before.
    FTargetSelectedPageIndex = index;
    return;
  }
  // The view was there already: no glide, the page is current at once.
  FTargetSelectedPageIndex = FStartSelectedPageIndex = -1;
  SetSelPageIndex(index);
  UpdateActions();
  StoreViewState(TFolivexerViewStateChangeType::vsctScrolling);
}

// Compares with NavigationPageIndex, so asking again for the page a glide is heading for does not
// restart it. Without animation the controller goes to the page at once.
void TPDFCustomViewer::SelectPage(int32_t index, bool animated) {
  if (PageCount() == 0 || index == NavigationPageIndex()) return;
  if (animated && IsScrollAnimationEnabled()) {
    const int32_t target = std::clamp(index, 0, PageCount() - 1);
    GlideToPage(target, [this, target] { ScrollPageIntoView(target, true); });
    return;
  }
  {
    TUpdateGuard update(*this);
    FController->GoToPage(index, false);
  }
  // Stored after the bracket is closed, because CanStoreViewState answers false while updates are
  // locked.
  StoreViewState(TFolivexerViewStateChangeType::vsctScrolling);
}

void TPDFCustomViewer::StopScrollAnimation() {
  TPDFDocumentCustomViewer::StopScrollAnimation();
  // Where the glide stopped the current page follows the view again.
  FTargetSelectedPageIndex = FStartSelectedPageIndex = -1;
}

// Remembers the page shown at the start, so that the end of the glide can tell whether the page
// changed on the way.
void TPDFCustomViewer::ScrollAnimationStarted() { FStartSelectedPageIndex = SelPageIndex(); }

void TPDFCustomViewer::ScrollAnimationFinished() {
  const int32_t target = FTargetSelectedPageIndex >= 0 ? FTargetSelectedPageIndex : SelPageIndex();
  const int32_t start = FStartSelectedPageIndex;
  // Both fields are cleared before the selection is set and the view is stored, since
  // GetCurrentViewState prefers a glide target to the current page. The local copies carry the
  // values on.
  FStartSelectedPageIndex = FTargetSelectedPageIndex = -1;
  if (IsUpdateLocked() || !CanProcessInput()) return;
  if (target >= 0 && target < PageCount()) {
    if (SelPageIndex() != target) {
      SetSelPageIndex(target);
    } else if (target != start) {
      // The page changed during the animation, untold until now.
      DoSelectedPageChanging();
      DoSelectedPageChanged();
    }
  }
  UpdateActions();
  StoreViewState(TFolivexerViewStateChangeType::vsctScrolling);
}

void TPDFCustomViewer::MakePageVisibleAt(int32_t index) {
  // Never animated.
  StopScrollAnimation();
  if (PageCount() == 0) return;
  SetSelPageIndex(std::clamp(index, 0, PageCount() - 1));
  ScrollPageIntoView(SelPageIndex(), false);
}

void TPDFCustomViewer::ScrollPageIntoView(int32_t index, bool animated) {
  if (index < 0 || index >= PageCount()) return;
  {
    TCounterGuard lock(FScrollingLockCount);
    // Bringing a page into view may move the view sideways too. The horizontal position is saved
    // and set again, and a running animation is told to end there, so only the vertical position
    // changes.
    const int32_t left = LeftPos();
    MakePageVisibleEx(index, animated);
    ScrollTo(left, TopPos());
    KeepScrollAnimationLeft(left);
  }
  // If an outer caller holds the scrolling count, the render queue, the repaint and the history
  // entry are left to it; otherwise an intermediate position would ask for pictures that are not
  // needed.
  if (FScrollingLockCount == 0) {
    UpdateRenderQueue();
    viewport()->update();
    // A glide records its view where it ends.
    if (!ScrollAnimation()) StoreViewState(TFolivexerViewStateChangeType::vsctScrolling);
  }
}

void TPDFCustomViewer::ScrollToPoint(TIPoint point, bool animated) { ScrollTo(point.X, point.Y, animated); }

// Keeps the count raised during the scroll, so a layout triggered by it does not bring another
// page into view in CalculateLayout. The queue and the repaint follow once no outer lock is left.
void TPDFCustomViewer::ScrollWithScrollingLocked(int64_t left, int64_t top) {
  {
    TCounterGuard lock(FScrollingLockCount);
    ScrollTo(left, top);
  }
  if (FScrollingLockCount == 0) {
    UpdateRenderQueue();
    viewport()->update();
  }
}

// Tests the top edge alone, with the lower limit of the client excluded. In a client from 0 to 600
// a top at 0 or 599 counts as visible, one at -1 or 600 does not.
bool TPDFCustomViewer::IsPageTopVisible(int32_t index) const {
  if (index < 0 || index >= PageCount()) return false;
  const TIRect client = ClientBounds();
  const int32_t top = Pages()[index].Bounds().Top;
  return top >= client.Top && top < client.Bottom;
}

void TPDFCustomViewer::ScrollToBottom() {
  TCounterGuard lock(FScrollingLockCount);
  ScrollTo(LeftPos(), MaxTopPos());
}

// Common frame of the steps without a glide. The step runs inside an update bracket, and the
// history entry is stored after it, when the final layout and position are known.
void TPDFCustomViewer::NavigationStep(const std::function<void()>& step) {
  if (PageCount() == 0) return;
  {
    TUpdateGuard update(*this);
    step();
  }
  // The layout at the end of the bracket may have changed the zoom (whole
  // pages of another size): the current page stays in view.
  if (IsPageOutOfView(SelPageIndex())) ScrollPageIntoView(SelPageIndex());
  StoreViewState(TFolivexerViewStateChangeType::vsctScrolling);
}

// Glide version of the four navigation steps. A step that finds no other page still moves the
// view: to the very top for the first page, to the very bottom for the last. It starts from the
// glide target, so quick repeated steps add up.
void TPDFCustomViewer::GlideStep(TPreviewPageStep step) {
  const int32_t current = NavigationPageIndex(), last = PageCount() - 1;
  const auto intoView = [this](int32_t index) {
    GlideToPage(index, [this, index] { ScrollPageIntoView(index, true); });
  };
  const auto toBottom = [this, last] { GlideToPage(last, [this] { ScrollTo(LeftPos(), MaxTopPos(), true); }); };
  // The page top of the last page is judged where the view rests, not half way.
  if (step == TPreviewPageStep::psPrev && current == last && !ScrollAnimation() && !IsPageTopVisible(last)) {
    intoView(last);
    return;
  }
  const int32_t index = NextSelectablePage(current, step);
  switch (step) {
    case TPreviewPageStep::psFirst:
      if (index < 0) return;
      if (index == current) {
        GlideToPage(0, [this] { ScrollTo(0, 0, true); });
      } else {
        intoView(index);
      }
      return;
    case TPreviewPageStep::psLast:
      if (index < 0) return;
      if (index == current) {
        toBottom();
      } else {
        intoView(index);
      }
      return;
    case TPreviewPageStep::psNext:
      if (index >= 0) {
        intoView(index);
      } else if (current == last) {
        toBottom();
      } else {
        intoView(current);
      }
      return;
    case TPreviewPageStep::psPrev:
      if (index >= 0) {
        intoView(index);
      } else {
        // With no page before the current one the step turns into a jump to the first page, which
        // scrolls to the very top. The recursion ends there, as that case does not call itself.
        GlideStep(TPreviewPageStep::psFirst);
      }
      return;
  }
}

void TPDFCustomViewer::DoGoToFirstPage() {
  if (GlidesPages()) {
    GlideStep(TPreviewPageStep::psFirst);
    return;
  }
  // If the selection did not change, the first page was current already and the view goes to the
  // very top. The page is set again after scrolling, because the current page can follow the view.
  NavigationStep([this] {
    const int32_t before = SelPageIndex();
    SelectFirstPage();
    if (SelPageIndex() == before) {
      TCounterGuard lock(FScrollingLockCount);
      ScrollTo(0, 0);
      SetSelPageIndex(0);
    } else {
      ScrollPageIntoView(SelPageIndex());
    }
  });
}

void TPDFCustomViewer::DoGoToLastPage() {
  if (GlidesPages()) {
    GlideStep(TPreviewPageStep::psLast);
    return;
  }
  // Mirrors the first page: when the last page is already current, the view goes to the end of the
  // content. A last page taller than the view is thus shown at its top first and at its end by a
  // repeated command.
  NavigationStep([this] {
    const int32_t before = SelPageIndex();
    SelectLastPage();
    if (SelPageIndex() == before) {
      ScrollToBottom();
      SetSelPageIndex(PageCount() - 1);
    } else {
      ScrollPageIntoView(SelPageIndex());
    }
  });
}

void TPDFCustomViewer::DoGoToNextPage() {
  if (GlidesPages()) {
    GlideStep(TPreviewPageStep::psNext);
    return;
  }
  NavigationStep([this] {
    const int32_t before = SelPageIndex();
    SelectNextPage();
    // The view goes to the bottom just when the last page was already current. If the selection
    // stayed for another reason, the current page is brought into view again.
    if (SelPageIndex() == before && SelPageIndex() == PageCount() - 1) {
      ScrollToBottom();
    } else {
      ScrollPageIntoView(SelPageIndex());
    }
  });
}

void TPDFCustomViewer::DoGoToPrevPage() {
  if (PageCount() == 0) return;
  if (GlidesPages()) {
    GlideStep(TPreviewPageStep::psPrev);
    return;
  }
  const int32_t last = PageCount() - 1;
  // With ten pages and the view half way down the tenth, the first call shows the top of the tenth
  // page and the second one goes to the ninth.
  if (SelPageIndex() == last && !IsPageTopVisible(last)) {
    NavigationStep([this, last] { ScrollPageIntoView(last); });
    return;
  }
  NavigationStep([this] {
    const int32_t before = SelPageIndex();
    SelectPrevPage();
    if (SelPageIndex() == before) {
      SelectFirstPage();
      TCounterGuard lock(FScrollingLockCount);
      ScrollTo(0, 0);
      SetSelPageIndex(0);
    } else {
      ScrollPageIntoView(SelPageIndex());
    }
  });
}

// --- Rotation ------------------------------------------------------------------------

TRotationAngle TPDFCustomViewer::RotationAngle() const {
  const TFolivexerCustomDocumentState* state = DocumentState();
  return state ? state->RotationAngle() : TRotationAngle::ra0;
}

TRotationAngle TPDFCustomViewer::RotateAngle(TRotationAngle angle, int32_t degrees) {
  return TFolivexerController::RotatedAngle(angle, degrees);
}

// The state takes the new angle before RecreatePages, which measures the pages with it. The
// history entry comes last, since RecreatePages locks the history while it runs and the entry
// should hold the final position.
void TPDFCustomViewer::SetRotationAngle(TRotationAngle value) {
  TFolivexerCustomDocumentState* state = DocumentState();
  if (!state || value == state->RotationAngle()) return;
  state->SetRotationAngle(value);
  RecreatePages();
  UpdateActions();
  if (OnRotationAngleChanged) OnRotationAngleChanged(*this);
  StoreViewState(TFolivexerViewStateChangeType::vsctRotation);
}

// Rotation angles count counterclockwise, so a clockwise turn is negative.
void TPDFCustomViewer::RotateClockwise() { FController->Rotate(-90); }

void TPDFCustomViewer::RotateCounterclockwise() { FController->Rotate(90); }

// --- Hand tool -----------------------------------------------------------------------

bool TPDFCustomViewer::HandTool() const {
  const TFolivexerCustomDocumentState* state = DocumentState();
  return state && state->HandTool();
}

void TPDFCustomViewer::SetHandTool(bool value) {
  if (TFolivexerCustomDocumentState* state = DocumentState()) state->SetHandTool(value);
}

// Switching the tool drops the selection first and updates cursor and actions afterwards, so that
// they reflect a view without a selection.
void TPDFCustomViewer::DoHandToolChanged() {
  if (FIsDestroying) return;
  if (FController) FController->SelectionController().ClearAndNotify(true);
  UpdateCursor();
  UpdateActions();
  if (OnHandToolChanged) OnHandToolChanged(*this);
}

// --- View history --------------------------------------------------------------------

TFolivexerViewStateHistoryController* TPDFCustomViewer::HistoryController() const {
  // Answers null until the constructor has made the controller. Code that may run that early goes
  // through here, while ViewStateHistoryController needs the controller to exist.
  return FController ? &FController->ViewStateHistoryController() : nullptr;
}

TFolivexerViewStateHistoryController& TPDFCustomViewer::ViewStateHistoryController() const {
  return FController->ViewStateHistoryController();
}

const TFolivexerViewStateHistory& TPDFCustomViewer::ViewStateHistory() const {
  return FController->ViewStateHistoryController().History();
}

void TPDFCustomViewer::StoreViewState(TFolivexerViewStateChangeType kind) {
  if (TFolivexerViewStateHistoryController* history = HistoryController()) history->StoreState(kind);
}

bool TPDFCustomViewer::CanGoToNextView() const { return FController && ViewStateHistoryController().CanGoToNextView(); }

bool TPDFCustomViewer::CanGoToPrevView() const { return FController && ViewStateHistoryController().CanGoToPrevView(); }

void TPDFCustomViewer::GoToNextView() { ViewStateHistoryController().GoToNextView(); }

void TPDFCustomViewer::GoToPrevView() { ViewStateHistoryController().GoToPrevView(); }

void TPDFCustomViewer::ClearViewStateHistory() { ViewStateHistoryController().Reset(); }

void TPDFCustomViewer::ViewStateHistoryChanged() {
  if (FIsDestroying) return;
  UpdateActions();
  if (OnViewStateHistoryChanged) OnViewStateHistoryChanged(*this);
}

bool TPDFCustomViewer::CanStoreViewState(TFolivexerViewStateChangeType kind) const {
  // A view is worth recording when it is settled: not inside an update, while loading, or without
  // a document. During a zoom just zoom entries pass, so the scrolling a zoom brings with it gets
  // no entry of its own.
  if (IsUpdateLocked() || IsLoading() || FIsDestroying || !IsDocumentLoaded()) return false;
  return FZoomProcessCount == 0 || kind == TFolivexerViewStateChangeType::vsctZooming;
}

// During a glide the page it leads to is recorded rather than the one still selected. The scroll
// position is the one at the moment of the call.
TFolivexerViewState TPDFCustomViewer::GetCurrentViewState() const {
  const int32_t page = FTargetSelectedPageIndex >= 0 ? FTargetSelectedPageIndex : CurrentPageIndex();
  return TFolivexerViewState(TFolivexerViewStateChangeType::vsctNone, page, RotationAngle(), {LeftPos(), TopPos()},
                             ZoomFactor(), ZoomMode());
}

void TPDFCustomViewer::ApplyViewState(const TFolivexerViewState& state) {
  if (!IsDocumentLoaded() || PageCount() == 0) return;
  {
    // The entry's page stays current while the view moves to it.
    TCounterGuard lock(FScrollingLockCount);
    {
      TUpdateGuard update(*this);
      // Angle and factor are set inside one bracket, so the pages are laid out for both together
      // before the position is applied. A position is meaningful just for the layout it was taken
      // from.
      SetRotationAngle(state.RotationAngle());
      SetZoomFactor(state.ZoomFactor());
      RecreateRenderer();
    }
    // Laid out at the factor: no zoom anchor moves the position set next.
    SetNeedUpdateZoomState(false);
    ScrollTo(state.ScrollPosition().X, state.ScrollPosition().Y);
    // Set after scrolling, because the current page can follow the view. The index is limited to
    // the present pages, so an entry of page 9 in a document of five pages selects index 4.
    SetSelPageIndex(std::clamp(state.CurrentPageIndex(), 0, PageCount() - 1));
  }
  // The mode comes last, when factor, position and page of the entry are in place, since a mode
  // may compute a factor of its own.
  SetZoomMode(state.ZoomMode());
  UpdateRenderQueue();
  viewport()->update();
  UpdateActions();
}

// --- Zoom ----------------------------------------------------------------------------

void TPDFCustomViewer::SetZoomFactor(int32_t value) {
  // The value is limited before it is compared, so asking for 600 when the zoom stands at a
  // maximum of 500 does nothing. Without this the render delay would start although no zoom
  // follows.
  const int32_t clamped = std::min(std::max(value, MinZoomFactor()), MaxZoomFactor());
  if (clamped == ZoomFactor()) return;
  BeginDocumentZooming();
  TCounterGuard zooming(FZoomProcessCount);
  TPDFDocumentCustomViewer::SetZoomFactor(value);
}

void TPDFCustomViewer::SetZoomMode(TPreviewZoomMode value) {
  if (value == ZoomMode()) return;
  // The count marks the following layout as part of a requested zoom: CalculateLayout then leaves
  // the page alone, and scrolling records no entry of its own.
  TCounterGuard zooming(FZoomProcessCount);
  TPDFDocumentCustomViewer::SetZoomMode(value);
}

void TPDFCustomViewer::DoZoomFactorChanged() {
  // Also begun here, because a zoom mode can change the factor during a layout without passing
  // through SetZoomFactor.
  BeginDocumentZooming();
  TPDFDocumentCustomViewer::DoZoomFactorChanged();
  UpdateActions();
  if (OnZoomFactorChanged) OnZoomFactorChanged(*this);
  // A factor the layout computes is recorded once the pages are placed.
  if (FLayoutDepth > 0) {
    FZoomEntryPending = true;
  } else {
    StoreViewState(TFolivexerViewStateChangeType::vsctZooming);
  }
}

void TPDFCustomViewer::DoZoomModeChanged() {
  TPDFDocumentCustomViewer::DoZoomModeChanged();
  UpdateActions();
  if (OnZoomModeChanged) OnZoomModeChanged(*this);
  if (!IsUpdateLocked()) StoreViewState(TFolivexerViewStateChangeType::vsctZooming);
}

bool TPDFCustomViewer::CanZoomIn() const { return ZoomFactor() < MaxZoomFactor(); }

bool TPDFCustomViewer::CanZoomOut() const { return MinZoomFactor() < ZoomFactor(); }

// Wraps the inherited layout to notice a factor that changed during it. The depth counts nested
// layouts, and the pending zoom entry is dealt with by the outermost one.
void TPDFCustomViewer::CalculateLayout(bool full) {
  const int32_t before = ZoomFactor();
  {
    TCounterGuard depth(FLayoutDepth);
    TPDFDocumentCustomViewer::CalculateLayout(full);
  }
  UpdateViewInfoBounds();
  // Trial layouts of the scroll bars may change the factor and come back to it: that is no change.
  if (FLayoutDepth == 0 && FZoomEntryPending) {
    FZoomEntryPending = false;
    // If a trial with a scroll bar takes the factor from 100 to 97 and the next one without it
    // back to 100, before and after are equal and no entry is stored.
    if (ZoomFactor() != before) StoreViewState(TFolivexerViewStateChangeType::vsctZooming);
  }
  // A zoom mode that came to another factor by itself (a new size, another
  // current page): the current page stays in view.
  if (ZoomFactor() != before && FZoomProcessCount == 0 && FScrollingLockCount == 0 && !IsUpdateLocked()) {
    const int32_t focused = GetFocusedPageIndex();
    if (focused >= 0 && focused < PageCount() && IsPageOutOfView(focused)) ScrollPageIntoView(focused);
  }
}

// --- Find panel ----------------------------------------------------------------------

bool TPDFCustomViewer::CanShowFindPanel() const {
  return IsDocumentLoaded() && FOptionsFindPanel.DisplayMode() != TFolivexerFindPanelDisplayMode::fpdmNever &&
         FFindPanelBuilt && !IsSearching();
}

// With a document the panel can be closed unless it is to show permanently. Without one a visible
// panel can be closed in that mode too, which is how it disappears when the document goes.
bool TPDFCustomViewer::CanHideFindPanel() const {
  if (IsSearching()) return false;
  return (IsDocumentLoaded() && FOptionsFindPanel.DisplayMode() != TFolivexerFindPanelDisplayMode::fpdmAlways) ||
         (!IsDocumentLoaded() && IsFindPanelVisible() && !FIsDestroying);
}

bool TPDFCustomViewer::FindPanelAt(TIPoint point) const {
  return FFindPanel && FFindPanel->Controller().ContainsPoint(point);
}

// A handler for the visibility replaces the panel's own state altogether. Without one the answer
// is false during a show or hide transition, even though the panel is partly on the screen.
bool TPDFCustomViewer::IsFindPanelVisible() const {
  if (OnGetFindPanelVisibility) return OnGetFindPanelVisibility(*const_cast<TPDFCustomViewer*>(this));
  // Shown, and its show or hide transition is over.
  return FFindPanel && FFindPanel->Visible() && !FFindPanel->AnimationController().Active();
}

bool TPDFCustomViewer::IsSearching() const { return FTextSearch && FTextSearch->IsSearching(); }

// A transition makes sense just for a control that is really on the screen and has a native
// window. A time of 0 means that the panel appears at once.
bool TPDFCustomViewer::CanAnimateFindPanel() const {
  return isVisible() && testAttribute(Qt::WA_WState_Created) && window()->isVisible() &&
         FOptionsFindPanel.AnimationTime() > 0;
}

// A panel that is already open is activated and no event is raised. Nothing happens while a search
// is running, as CanShowFindPanel refuses then.
void TPDFCustomViewer::ShowFindPanel() {
  if (!CanShowFindPanel()) return;
  if (IsFindPanelVisible()) {
    FFindPanel->Activate();
    return;
  }
  if (OnShowFindPanel) OnShowFindPanel(*this);
  FFindPanel->SetVisible(true);
  UpdateActions();
}

void TPDFCustomViewer::HideFindPanel() {
  if (!CanHideFindPanel() || !FFindPanel) return;
  // Read before the panel is hidden, so that OnHideFindPanel is raised for a panel that was really
  // open and not for a call without effect.
  const bool wasVisible = FFindPanel->Visible();
  FFindPanel->SetVisible(false);
  if (FOptionsFindPanel.ClearSearchStringOnClose()) {
    FOptionsFindPanel.SetSearchString(QString());
    FHighlights->Clear();
  }
  if (OnHideFindPanel && wasVisible) OnHideFindPanel(*this);
  FocusControl();
  UpdateActions();
}

void TPDFCustomViewer::SetSearchSelection(IFolivexerSearchSelection* selection) {
  FSearchHost->ClearSelection();
  FSearchHost->SetSelection(selection);
}

void TPDFCustomViewer::SearchStateChanged() {
  if (FFindPanel && FFindPanel->ViewInfo().Count() > 0) FFindPanel->ViewInfo().Refresh();
  if (FFindPanel) FFindPanel->Invalidate();
  if (IsSearching() || !FClearAfterSearch) return;
  // The flag is lowered before Clear, so that a further search notice raised from inside it does
  // not start a second clearing.
  FClearAfterSearch = false;
  Clear();
}

void TPDFCustomViewer::DrawFindPanel(QPainter& painter) {
  if (FFindPanel) FFindPanel->Draw(painter);
}

void TPDFCustomViewer::FindPanelOptionsChanged() {
  // Only the panel's own layout within the document area, then a repaint.
  if (FPainter) FPainter->SetFindPanelAlignment(FOptionsFindPanel.Alignment());
  if (FFindPanel && !FIsDestroying && FFindPanel->Visible()) FFindPanel->Calculate(2);
  viewport()->update();
}

void TPDFCustomViewer::FindPanelDisplayModeChanged() {
  if (FIsDestroying || !FFindPanel) {
    UpdateActions();
    return;
  }
  switch (FOptionsFindPanel.DisplayMode()) {
    // Switching to manual leaves the panel open or closed as it was; from then on it follows the
    // commands of the user.
    case TFolivexerFindPanelDisplayMode::fpdmManual: break;
    case TFolivexerFindPanelDisplayMode::fpdmAlways:
      if (IsDocumentLoaded()) {
        ShowFindPanel();
      } else {
        HideFindPanel();
      }
      break;
    case TFolivexerFindPanelDisplayMode::fpdmNever: HideFindPanel(); break;
  }
  UpdateActions();
}

void TPDFCustomViewer::FindPanelSearchStringChanged() {
  if (FFindPanel && !FIsDestroying) FFindPanel->SetEditText(FOptionsFindPanel.SearchString());
}

// The commands for the panel are offered in manual mode, or when the application handles showing,
// hiding and the visibility query. Two of the three handlers are not enough.
bool TPDFCustomViewer::CanUseFindPanel() const {
  return FOptionsFindPanel.DisplayMode() == TFolivexerFindPanelDisplayMode::fpdmManual ||
         (OnShowFindPanel && OnHideFindPanel && OnGetFindPanelVisibility);
}

// --- Actions and input ---------------------------------------------------------------

void TPDFCustomViewer::UpdateActions() {
  if (FActions && !FIsDestroying) FActions->UpdateAll();
}

QString TPDFCustomViewer::PageNumberHintText() {
  if (PageCount() == 0) return {};
  QString caption = PreviewText("sPreviewPage");
  // The caption comes from a text with an accelerator mark, which has no meaning in a hint and is
  // removed.
  caption.remove(QLatin1Char('&'));
  const int32_t current = CurrentPageIndex();
  // Page numbers are shown from 1, so index 4 reads 5. The handler gets the finished text by
  // reference and may replace it.
  QString hint = caption + QStringLiteral(":  ") + QString::number(current + 1);
  if (OnGetPageNumberHint) OnGetPageNumberHint(*this, current, current, hint);
  return hint;
}

// --- Layout --------------------------------------------------------------------------

void TPDFCustomViewer::UpdateViewInfoBounds() {
  // A light change adapts the present cells to the new area instead of making them anew, which is
  // cheap enough to run after each layout.
  if (FViewInfo && !FIsDestroying) FViewInfo->Calculate(TFolivexerChangeType::ctLight, TIRect::FromQRect(DocumentArea()));
  if (FFindPanel && !FIsDestroying) FFindPanel->Calculate(0);
  // The in-place editor follows its widget.
  if (FController && FViewInfo && !FIsDestroying) {
    FController->EditingController().UpdateEditPosition();
    FController->EditingController().UpdateEditFontSize();
  }
}

void TPDFCustomViewer::ScrollPositionChanged(int32_t dx, int32_t dy) {
  TPDFDocumentCustomViewer::ScrollPositionChanged(dx, dy);
  // The open editor is a widget of its own and has to be moved along with the page. Without an
  // editor this work is spared while scrolling.
  if (FController && FController->EditingController().Editor()) UpdateViewInfoBounds();
}

void TPDFCustomViewer::DoDataChanged() {
  // The field under the editor may have changed or gone, so the editor closes without writing its
  // value back, before the base class acts on the change.
  if (FController && !FIsDestroying) FController->HideEdit(false);
  TPDFDocumentCustomViewer::DoDataChanged();
}

void TPDFCustomViewer::focusInEvent(QFocusEvent* event) {
  // The viewer taking the focus from an in-place editor ends it with its value.
  if (FController && !FIsDestroying) FController->HideEdit(true);
  TPDFDocumentCustomViewer::focusInEvent(event);
}

// --- Document state, page content and geometry ----------------------------------------

TFolivexerDocumentState* TPDFCustomViewer::FolivexerDocumentState() const {
  return dynamic_cast<TFolivexerDocumentState*>(DocumentState());
}

// Translates the options into the kinds of page objects to recognise. The recognised contents
// depend on it, so each of these options drops the interactive state when it changes.
TPDFRecognitionObjects TPDFCustomViewer::ContentRecognitionObjects() const {
  return FolivexerRecognitionObjects(FOptionsSelection.Annotations(), FOptionsSelection.Images(),
                                     FOptionsSelection.Text(), FOptionsForm.AllowEdit());
}

bool TPDFCustomViewer::AllowFormEdit() const { return FOptionsForm.AllowEdit(); }

// Which cells and contents exist can depend on this setting, so a change discards the present
// ones.
void TPDFCustomViewer::SetAdmitLinks(bool value) {
  if (FAdmitLinks == value) return;
  FAdmitLinks = value;
  DropInteractiveState();
}

void TPDFCustomViewer::InteractiveLayerChanged() {
  // Nothing searched or selected survives a change of the interactive layer;
  // an editor open on a field closes first, without its value.
  if (FController && !FIsDestroying) FController->HideEdit(false);
  if (FController) FController->SetFocusedAnnotation(nullptr);
  if (FTextSearch) FTextSearch->Reset();
  if (FSearchHost) FSearchHost->ForgetPageContents();
  if (FHighlights && FHighlights->Count() > 0 && !FIsDestroying) FHighlights->Clear();
  if (FController && !FIsDestroying) FController->SelectionController().ClearAndNotify(true);
  if (FHitTest) FHitTest->Reset();
  if (FViewInfo && !FIsDestroying) FViewInfo->ClearCells();
  if (!FIsDestroying) viewport()->update();
}

// Unlike InteractiveLayerChanged this keeps the search highlights and the text search, and it also
// clears the recognised page contents in the document state, so that they are read again with the
// present options.
void TPDFCustomViewer::DropInteractiveState() {
  // The page contents read for the highlights hold the pages' objects.
  if (FSearchHost) FSearchHost->ForgetPageContents();
  if (FIsDestroying) return;
  if (FController) {
    FController->HideEdit(false);
    // The controller lets go of the focused, pressed and hot cells before ClearCells removes them
    // below, so none of these pointers outlives its cell.
    FController->SetFocusedCell(nullptr);
    FController->SetPressedCell(nullptr);
    FController->SetHotCell(nullptr);
    FController->SetFocusedAnnotation(nullptr);
    FController->SelectionController().ClearAndNotify(true);
  }
  if (TFolivexerDocumentState* state = FolivexerDocumentState()) state->ClearPageContents();
  if (FViewInfo) {
    FViewInfo->ClearCells();
    UpdateViewInfoBounds();
  }
}

TIRect TPDFCustomViewer::GeometryPageBounds(int32_t pageIndex) const {
  if (pageIndex < 0 || pageIndex >= PageCount()) return {};
  return Pages()[pageIndex].Bounds();
}

// Converts through the document state, which knows zoom and rotation. An index out of range or a
// missing state gives an empty rectangle, so callers need not test the index first.
TRectF TPDFCustomViewer::PageToViewerRect(int32_t pageIndex, const TRectF& pageRect) const {
  const TFolivexerCustomDocumentState* state = DocumentState();
  if (!state || pageIndex < 0 || pageIndex >= PageCount()) return {};
  return state->ToViewerRect(ViewerPage(pageIndex), pageRect);
}

TPointF TPDFCustomViewer::ViewerToPagePoint(int32_t pageIndex, TPointF point) const {
  const TFolivexerCustomDocumentState* state = DocumentState();
  if (!state || pageIndex < 0 || pageIndex >= PageCount()) return {};
  return state->ToDocumentPoint(ViewerPage(pageIndex), point);
}

TPointF TPDFCustomViewer::ToPagePoint(int32_t pageIndex, TIPoint point) const {
  return ViewerToPagePoint(pageIndex, TPointF(float(point.X), float(point.Y)));
}

// Answers true when the recognised text of the page offers a start position for this point, so it
// depends on the text being among the recognised objects.
bool TPDFCustomViewer::TextPositionAt(const TPDFPagePoint& position) const {
  TFolivexerDocumentState* state = FolivexerDocumentState();
  return state && position.IsValid() && state->FindStartTextPosition(position).IsValid();
}

bool TPDFCustomViewer::InsideSelection(const TPDFPagePoint& position) const {
  return FController && FController->SelectionController().InsideSelection(position);
}

bool TPDFCustomViewer::IsSelectingImage() const {
  return FController && FController->SelectionController().IsSelectingImage();
}

const TPDFCustomAnnotation* TPDFCustomViewer::FocusedAnnotation() const {
  return FController ? FController->FocusedAnnotation() : nullptr;
}

void TPDFCustomViewer::SetFocusedAnnotation(TPDFCustomAnnotation* annotation) {
  if (FController) FController->SetFocusedAnnotation(annotation);
}

int32_t TPDFCustomViewer::GetFocusedPageIndex() const {
  // While the size changes, the page of the current history entry (not the first entry's).
  if ((FBoundsChangeProcessCount > 0 || FResizeProcessCount > 0) && FController) {
    const TFolivexerViewState* entry = ViewStateHistoryController().CurrentState();
    if (entry && entry->ChangeType() != TFolivexerViewStateChangeType::vsctNone && PageCount() > 0)
      return std::clamp(entry->CurrentPageIndex(), 0, PageCount() - 1);
  }
  return SelPageIndex();
}

void TPDFCustomViewer::resizeEvent(QResizeEvent* event) {
  // A change of bounds records nothing in the history; the page of the current
  // entry stays in view, and comes into view when the page rows change.
  TFolivexerViewStateHistoryLock lock(HistoryController());
  // The row structure is noted before the base class lays out the pages anew; compared afterwards,
  // it shows whether pages moved to other rows.
  PagesRows().StoreStructure();
  {
    // While this count is raised GetFocusedPageIndex may answer the page of the history entry.
    // Several resizes in a row thus return to the page the user last went to, not to the one the
    // view happened to pass.
    TCounterGuard bounds(FBoundsChangeProcessCount);
    TPDFDocumentCustomViewer::resizeEvent(event);
    const int32_t focused = GetFocusedPageIndex();
    if (PagesRows().HasStructureChanged() && focused >= 0 && focused < PageCount()) MakePageVisibleEx(focused, false);
  }
  UpdateViewInfoBounds();
}

// --- Painting ------------------------------------------------------------------------

bool TPDFCustomViewer::DoPrepareLockedStateImage(QImage& image) {
  // The handler may draw into the picture or replace it. When it reports done, the standard veil,
  // colour and text are left out.
  bool done = false;
  if (OnPrepareLockedStateImage) OnPrepareLockedStateImage(*this, image, done);
  return done;
}

void TPDFCustomViewer::BeginLockedStatePaint() {
  // Cleared first, so that a refusal below leaves no picture and the load paints the normal, empty
  // view.
  FLockedStateImage = QImage();
  // Only a control that is not update-locked at that moment (and shows) freezes its picture;
  // a window not on the screen yet (shown, not exposed) has none to freeze.
  if (IsUpdateLocked() || FIsDestroying || !isVisible() || !window()->testAttribute(Qt::WA_Mapped)) return;
  QImage image = viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return;
  if (!DoPrepareLockedStateImage(image)) {
    const TFolivexerLockedStateImageOptions& options = FOptionsLockedStateImage;
    QPainter painter(&image);
    if (options.Effect() != TFolivexerLockedStateImageEffect::lsieNone)
      painter.fillRect(image.rect(), options.Effect() == TFolivexerLockedStateImageEffect::lsieLight
                                         ? QColor(255, 255, 255, 128)
                                         : QColor(0, 0, 0, 128));
    // The chosen colour lies on top of the light or dark effect, not in its place. Its own alpha
    // is replaced by 96 of 255, about 38 percent, so the frozen view stays recognisable beneath
    // it.
    if (options.AssignedValues().Contains(TFolivexerLockedStateImageAssignedValue::lsiavColor) &&
        options.Color().isValid()) {
      QColor veil = options.Color();
      veil.setAlpha(96);
      painter.fillRect(image.rect(), veil);
    }
    if (options.ShowText() && !options.Text().isEmpty()) {
      painter.setFont(options.Font());
      painter.setPen(palette().color(QPalette::WindowText));
      painter.drawText(image.rect(), Qt::AlignCenter | Qt::TextWordWrap, options.Text());
    }
  }
  FLockedStateImage = image;
}

void TPDFCustomViewer::EndLockedStatePaint() {
  // Without a frozen picture nothing on the screen depends on it, and no extra repaint is asked
  // for.
  if (FLockedStateImage.isNull()) return;
  FLockedStateImage = QImage();
  if (!FIsDestroying) viewport()->update();
}

void TPDFCustomViewer::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  // While a load runs the frozen picture stands for the whole view. Neither pages nor panel are
  // touched, since they may be half built at that moment.
  if (FIsDocumentLoading && !FLockedStateImage.isNull()) {
    painter.drawImage(QPoint(0, 0), FLockedStateImage);
    return;
  }
  DrawBackground(painter, event->rect());
  if (PageCount() > 0 && !IsLoading() && !IsUpdateLocked()) {
    // The clip to the document area holds for pages and caret. It is taken off again before the
    // find panel and the navigation pane are painted on top.
    painter.save();
    painter.setClipRect(DocumentArea(), Qt::IntersectClip);
    DrawPages(painter, event->rect());
    DrawCaret(painter);
    painter.restore();
  }
  DrawFindPanel(painter);
  DrawNavigationPane(painter);
}

// Gives the two ends of the caret in viewport coordinates. It answers false while the find panel
// moves or its edit has the focus, so that two carets do not show at once.
bool TPDFCustomViewer::CaretLine(QPointF& top, QPointF& bottom) const {
  if (!CanProcessInput() || !FController || !FFindPanel) return false;
  if (FFindPanel->AnimationController().Active()) return false;
  if (FFindPanel->Visible() && FFindPanel->Edit() && FFindPanel->Edit()->hasFocus()) return false;
  const TPDFDocumentCaret& caret = FController->SelectionController().Caret();
  if (!caret.IsUsable()) return false;
  const int32_t page = caret.Position.PageIndex;
  if (page < 0 || page >= PageCount()) return false;
  // From the top-left point down the line's height, across the line's angle (page space, y up).
  const TPointF a = caret.ViewData.TopLeft;
  const double angle = caret.ViewData.Angle, height = caret.ViewData.Height;
  // Page coordinates grow upwards, so the lower end has the smaller Y. From (100, 700) with height
  // 12 an angle of 0 gives (100, 688), and a quarter turn of pi / 2 gives (112, 700).
  const TPointF b(float(a.X + height * std::sin(angle)), float(a.Y - height * std::cos(angle)));
  // Each point is converted as a rectangle without extent, which takes zoom, rotation and scroll
  // position into account just as for the page's other content.
  const TRectF ta = PageToViewerRect(page, TRectF(a.X, a.Y, a.X, a.Y));
  const TRectF tb = PageToViewerRect(page, TRectF(b.X, b.Y, b.X, b.Y));
  top = QPointF(ta.Left, ta.Top);
  bottom = QPointF(tb.Left, tb.Top);
  // A line shorter than one pixel, as at a very small zoom, is not worth drawing and counts as no
  // caret.
  return std::hypot(bottom.x() - top.x(), bottom.y() - top.y()) >= 1;
}

void TPDFCustomViewer::DrawCaret(QPainter& painter) {
  QPointF top, bottom;
  if (!CaretLine(top, bottom)) return;
  painter.save();
  if (FFindPanel->Visible()) {
    QRegion clip(DocumentArea());
    clip -= FFindPanel->ViewInfo().Bounds().ToQRect();
    painter.setClipRegion(clip, Qt::IntersectClip);
  }
  // Smoothing would spread the one-pixel line over two columns and make it look blurred.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(palette().color(QPalette::Text), 1));
  painter.drawLine(top, bottom);
  painter.restore();
}

void TPDFCustomViewer::DrawPageBackground(QPainter& painter, int32_t index) {
  const TPreviewPage& page = Pages()[index];
  // The highlight needs both the selected page and the option, so switching the option off changes
  // the frame without touching the selection.
  const bool selected = index == SelPageIndex() && FOptionsView.HighlightCurrentPage();
  FPainter->DrawPageBackground(painter, page.SiteBounds(), selected, page.Bounds());
}

void TPDFCustomViewer::DrawPage(QPainter& painter, int32_t index) {
  // Builds the page up from below: picture, cells, search results, the application's highlights
  // and finally the selection. What is drawn later covers what came before.
  TPDFDocumentCustomViewer::DrawPage(painter, index);
  // The cells' overlays (focus rectangles of annotations, widgets) only over a
  // page whose picture has arrived: never over its white stand-in.
  TFolivexerPageViewInfo* cells = FViewInfo && PageHasRenderedContent(index) ? FViewInfo->FindPageViewInfo(index) : nullptr;
  if (cells) {
    painter.save();
    painter.setClipRect(cells->Bounds().ToQRect(), Qt::IntersectClip);
    cells->DrawCells(painter);
    painter.restore();
  }
  // Search results and selection are drawn whether or not the picture has arrived, unlike the
  // cells above.
  FSearchHost->DrawPage(painter, index);
  if (OnDrawPageHighlights) OnDrawPageHighlights(painter, index);
  if (OnDrawPageSelection) OnDrawPageSelection(painter, index);
}

// Worked out afresh for painting, clicks and the cursor alike, so the button is hit where it was
// drawn for the present scroll position. A page without a failure gives an empty notice.
TFolivexerPageNotice TPDFCustomViewer::PageNotice(int32_t pageIndex) const {
  if (pageIndex < 0 || pageIndex >= PageCount()) return {};
  const TFolivexerRenderFailure* failure = Renderer().Failure(pageIndex, RenderRequest(pageIndex, false));
  if (!failure) return {};
  QString text = FolivexerText(failure->SourceDamaged ? "sFolivexerPageSourceDamagedNotice" : "sFolivexerPageNotDrawnNotice");
  // The engine's message names the file and says what happened to it.
  if (failure->SourceDamaged && !failure->Message.isEmpty())
    text += QStringLiteral("\n\n") + FolivexerDocumentText(failure->Message);
  // The button appears when loading the file again could help: the source is damaged and the name
  // of the file is known. A document without a file name gets the text alone.
  const bool reload =
      failure->SourceDamaged && IsDocumentLoaded() && !Document()->LoadInfo().FileName.isEmpty();
  const QRect page = ViewerPage(pageIndex).Bounds().ToQRect();
  // The notice is laid out in the visible part of the page. On a page reaching from 0 to 2000 in
  // an area of 0 to 600 it sits between 0 and 600, not in the invisible middle.
  const QRect inView = page & DocumentArea();
  return TFolivexerPageNotice::Layout(inView.isEmpty() ? page : inView, *this, text,
                                      reload ? FolivexerText("sFolivexerReloadDocumentButton") : QString());
}

void TPDFCustomViewer::DrawPageNotice(QPainter& painter, int32_t index, const TFolivexerRenderFailure& failure) {
  TPDFDocumentCustomViewer::DrawPageNotice(painter, index, failure);
  PageNotice(index).Draw(painter, *this);
}

void TPDFCustomViewer::PageFailed(int32_t index) {
  if (OnPageNotice) OnPageNotice(*this, index);
}

// Tests whether the point lies on a page before the notice is built, so one mouse move does not
// lay out the notices of all pages.
bool TPDFCustomViewer::IsOnNoticeButton(QPoint point) const {
  for (int32_t i = 0; i < PageCount(); ++i)
    if (ViewerPage(i).Bounds().ToQRect().contains(point) && PageNotice(i).ButtonBounds.contains(point)) return true;
  return false;
}

void TPDFCustomViewer::ReloadDocument() {
  if (!IsDocumentLoaded()) return;
  // A copy, not a reference, because opening the file again empties the document that the name
  // came from.
  const QString fileName = Document()->LoadInfo().FileName;
  if (fileName.isEmpty()) return;
  if (OnReloadDocument) {
    // A handler takes over the reload completely; without one the open action of the control loads
    // the file.
    OnReloadDocument(*this, fileName);
  } else {
    Actions().OpenDocument->Open(fileName);
  }
}

// Null and objects already in the list are passed over, so an object is told once per change. The
// list does not own its entries, and they have to remove themselves before they go.
void TPDFCustomViewer::AddScaleFactorListener(TFolivexerCustomObject* object) {
  if (object && std::find(FScaleFactorListeners.begin(), FScaleFactorListeners.end(), object) == FScaleFactorListeners.end())
    FScaleFactorListeners.push_back(object);
}

void TPDFCustomViewer::RemoveScaleFactorListener(TFolivexerCustomObject* object) {
  FScaleFactorListeners.erase(std::remove(FScaleFactorListeners.begin(), FScaleFactorListeners.end(), object),
                              FScaleFactorListeners.end());
}

void TPDFCustomViewer::NotifyScaleFactorChanged() {
  // Runs over a copy, because a listener may add or remove entries while it is being told, which
  // would invalidate the iteration.
  const std::vector<TFolivexerCustomObject*> listeners = FScaleFactorListeners;
  for (TFolivexerCustomObject* object : listeners) object->ScaleFactorChanged();
}

// --- Input ---------------------------------------------------------------------------

bool TPDFCustomViewer::RaiseKeyDown(int32_t& key, TFolivexerShiftState shift) {
  // The handler gets the key by reference and sets it to 0 to use it up; another value it leaves
  // there is what the caller goes on with.
  if (OnKeyDown) OnKeyDown(*this, key, shift);
  return key == 0;
}

bool TPDFCustomViewer::RaiseContextPopup(TIPoint point) {
  bool handled = false;
  if (OnContextPopup) OnContextPopup(*this, QPoint(point.X, point.Y), handled);
  return handled;
}

namespace {

TPreviewShift PreviewShiftOfState(TFolivexerShiftState shift) {
  return {shift.Contains(TFolivexerShiftFlag::ssCtrl), shift.Contains(TFolivexerShiftFlag::ssAlt),
          shift.Contains(TFolivexerShiftFlag::ssShift)};
}

}  // namespace

// Hands a key to the preview's own key handling and says whether it was used. Keys without a
// meaning for the preview, and a view without pages, answer false.
bool TPDFCustomViewer::PreviewKeyDown(int32_t key, TFolivexerShiftState shift) {
  const TPreviewKey previewKey = PreviewKeyOf(key, shift.Contains(TFolivexerShiftFlag::ssKeypad));
  return PageCount() > 0 && previewKey != TPreviewKey::pkOther && KeyDown(previewKey, PreviewShiftOfState(shift));
}

void TPDFCustomViewer::PreviewMouseDown(Qt::MouseButton button, TFolivexerShiftState shift, TIPoint point) {
  if (PageCount() > 0)
    MouseDown(PreviewButtonOf(button), point, PreviewShiftOfState(shift), shift.Contains(TFolivexerShiftFlag::ssDouble));
}

void TPDFCustomViewer::PreviewMouseMove(TFolivexerShiftState /*shift*/, TIPoint point) { MouseMove(point); }

void TPDFCustomViewer::PreviewMouseUp(Qt::MouseButton button, TFolivexerShiftState /*shift*/, TIPoint point) {
  MouseUp(PreviewButtonOf(button), point);
}

bool TPDFCustomViewer::event(QEvent* event) {
  // Tab and Shift+Tab go to the controllers, not to the focus chain, while a document is shown.
  if (event->type() == QEvent::KeyPress && CanProcessInput()) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);
      return true;
    }
  }
  return TPDFDocumentCustomViewer::event(event);
}

void TPDFCustomViewer::keyPressEvent(QKeyEvent* event) {
  int32_t key = event->key();
  TFolivexerShiftState shift = FolivexerShiftState(event->modifiers(), QGuiApplication::mouseButtons());
  // Qt reports Shift+Tab as a key of its own. It is turned back into Tab with Shift, so the
  // controllers have one key to deal with.
  if (key == Qt::Key_Backtab) {
    key = Qt::Key_Tab;
    shift.Include(TFolivexerShiftFlag::ssShift);
  }
  bool used = FInputRouter->KeyDown(key, shift);
  // A printable character may start editing the focused form field.
  const QString text = event->text();
  if (text.size() == 1 && CanProcessInput() && FController &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && text[0].isPrint()) {
    // The character goes out even if the key was used above, and counts as used when an editor is
    // open afterwards. Ctrl, Alt and Meta combinations are left out, since they are commands and
    // not text.
    FController->KeyPress(text[0]);
    used = used || FController->IsEditing();
  }
  if (used) {
    event->accept();
  } else {
    // An event marked as ignored is passed on by Qt to the parent widget, which can then use keys
    // the viewer has no use for.
    event->ignore();
  }
}

void TPDFCustomViewer::wheelEvent(QWheelEvent* event) {
  // Recorded before the wheel is handled, because a zoom step takes this position as its anchor.
  SetLastMousePosition(event->position().toPoint());
  if (!CanProcessInput()) {
    event->ignore();
    return;
  }
  const QPoint angle = event->angleDelta();
  // A turn of the wheel stops a glide: the view goes where the wheel puts it.
  if (!angle.isNull()) StopScrollAnimation();
  // A turn of the horizontal wheel, or an event of a touchpad gesture
  // without any vertical turn, is not the controllers': the view scrolls.
  const bool vertical = angle.y() != 0;
  if (vertical && FInputRouter->MouseWheel(FolivexerShiftState(event->modifiers(), event->buttons()), angle.y(),
                                           PointOf(event->position()))) {
    event->accept();
    return;
  }
  HideAllHints();
  // Calls the scroll area directly and passes over the wheel handling of the document viewer,
  // since the controllers have already had their turn.
  QAbstractScrollArea::wheelEvent(event);
}

// Shared by single and double clicks, which differ in the flag put into the shift state. The
// position is recorded first, as the controllers and the cursor may ask for it.
void TPDFCustomViewer::MousePress(QMouseEvent* event, bool doubleClick) {
  SetLastMousePosition(event->position().toPoint());
  // A page notice's button is a button: it loads the file at its release over it.
  if (event->button() == Qt::LeftButton && IsOnNoticeButton(event->position().toPoint())) {
    // From this press to the release of the left button, moves do not reach the controllers, so no
    // selection or panning starts under the button.
    FNoticeButtonPressed = true;
    event->accept();
    return;
  }
  FInputRouter->MouseDown(event->button(), FolivexerShiftState(event->modifiers(), event->buttons(), doubleClick),
                          PointOf(event->position()));
  UpdateCursor();
  event->accept();
}

void TPDFCustomViewer::mousePressEvent(QMouseEvent* event) { MousePress(event, false); }

void TPDFCustomViewer::mouseDoubleClickEvent(QMouseEvent* event) { MousePress(event, true); }

void TPDFCustomViewer::mouseMoveEvent(QMouseEvent* event) {
  SetLastMousePosition(event->position().toPoint());
  if (FNoticeButtonPressed) {
    event->accept();
    return;
  }
  FInputRouter->MouseMove(FolivexerShiftState(event->modifiers(), event->buttons()), PointOf(event->position()));
  UpdateCursor();
  event->accept();
}

void TPDFCustomViewer::mouseReleaseEvent(QMouseEvent* event) {
  SetLastMousePosition(event->position().toPoint());
  if (FNoticeButtonPressed) {
    // Another button let go in the meantime is swallowed and leaves the press as it is.
    if (event->button() != Qt::LeftButton) {
      event->accept();
      return;
    }
    // The press ends here wherever the mouse is. Released away from the button, it has no effect,
    // which lets the user change their mind.
    FNoticeButtonPressed = false;
    // The load empties the view: after this event, not inside it.
    if (IsOnNoticeButton(event->position().toPoint()))
      QMetaObject::invokeMethod(this, [this] { ReloadDocument(); }, Qt::QueuedConnection);
    UpdateCursor();
    event->accept();
    return;
  }
  FInputRouter->MouseUp(event->button(), FolivexerShiftState(event->modifiers(), event->buttons()),
                        PointOf(event->position()));
  UpdateCursor();
  event->accept();
}

void TPDFCustomViewer::contextMenuEvent(QContextMenuEvent* event) {
  if (FInputRouter->ContextPopup({event->pos().x(), event->pos().y()}, event->globalPos())) {
    event->accept();
  } else {
    event->ignore();
  }
}

bool TPDFCustomViewer::viewportEvent(QEvent* event) {
  // Qt can send viewport events while the control is being built or taken down, when there is no
  // router to receive them.
  if (FInputRouter && !FIsDestroying) {
    if (event->type() == QEvent::Enter) {
      if (auto* enter = dynamic_cast<QEnterEvent*>(event)) SetLastMousePosition(enter->position().toPoint());
      FInputRouter->MouseEnter(CurrentMousePosition());
      UpdateCursor();
    } else if (event->type() == QEvent::Leave) {
      // The router is told before the base class handles the event, so the last recorded position
      // can still be passed on.
      FInputRouter->MouseLeave(CurrentMousePosition());
    }
  }
  return TPDFDocumentCustomViewer::viewportEvent(event);
}

namespace {

// The viewer's own cursors (context and cross), from the resources; hot spot in the middle.
const QCursor& FolivexerResourceCursor(TFolivexerCursor cursor) {
  // Made at the first use and then kept, because a pixmap needs the application object, which does
  // not exist yet when static objects are initialised.
  static const QCursor context(QPixmap(QStringLiteral(":/folivexer/cursors/context.png")), 1, 1);
  static const QCursor cross(QPixmap(QStringLiteral(":/folivexer/cursors/cross.png")), 11, 11);
  return cursor == TFolivexerCursor::crFolivexerContext ? context : cross;
}

}  // namespace

void TPDFCustomViewer::ApplyCursor(TFolivexerCursor cursor) {
  QWidget* target = viewport();
  // Remembered along with being set, so the present cursor can be read as one of the viewer's own
  // kinds and not just as a Qt shape.
  FCurrentCursor = cursor;
  switch (cursor) {
    // Without a cursor of its own the viewport shows that of its parent widget.
    case TFolivexerCursor::crDefault: target->unsetCursor(); break;
    case TFolivexerCursor::crIBeam: target->setCursor(Qt::IBeamCursor); break;
    case TFolivexerCursor::crHSplit: target->setCursor(Qt::SplitHCursor); break;
    case TFolivexerCursor::crHandPoint: target->setCursor(Qt::PointingHandCursor); break;
    case TFolivexerCursor::crHand: target->setCursor(Qt::OpenHandCursor); break;
    case TFolivexerCursor::crHandDrag: target->setCursor(Qt::ClosedHandCursor); break;
    case TFolivexerCursor::crFolivexerContext:
    case TFolivexerCursor::crFolivexerCross: target->setCursor(FolivexerResourceCursor(cursor)); break;
  }
}

void TPDFCustomViewer::UpdateCursor() {
  if (FIsDestroying || !FInputRouter) return;
  // Panning wins over everything beneath the mouse, then comes the button of a page notice, and
  // after that the controllers decide. A drag thus keeps its closed hand while it passes over
  // links or text.
  if (IsPanning()) {
    FCurrentCursor = TFolivexerCursor::crHandDrag;
    viewport()->setCursor(Qt::ClosedHandCursor);
    return;
  }
  const TIPoint mouse = CurrentMousePosition();
  if (IsOnNoticeButton(QPoint(mouse.X, mouse.Y))) {
    ApplyCursor(TFolivexerCursor::crHandPoint);
    return;
  }
  ApplyCursor(FInputRouter->GetCursor(mouse));
}

void TPDFCustomViewer::FindNext() {
  // Asks for Visible and not for IsFindPanelVisible, so a panel still gliding in is not opened a
  // second time. Opening can be refused, for example without a document, and then no search
  // starts.
  if (!FFindPanel->Visible()) ShowFindPanel();
  if (FFindPanel->Visible()) FFindPanel->Search(false);
}

}  // namespace pdf

/*
 * Builds the viewer's cells for form widgets and lets each one hand its field's value, style and
 * font to an in-place editor and take the edited value back. A factory finds the widget of an
 * annotation, picks the cell class by the field's exact type and gives the cell shared ownership
 * of the field. Reads of the field go through one helper and writes through another; both take the
 * annotation's read lock before the repository's lock. Layout computes the cell's bounds and the
 * inner edit bounds, which font fitting, the editor's mask and the combo box arrow then rely on.
 * Registration has to run before the factory can find a cell class.
 */
#include "pdf/viewer/folivexer_editors.h"

#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/interactive/pdf_form.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_document_state.h"
#include "pdf/viewer/folivexer_find_panel.h"
#include "pdf/viewer/folivexer_main_controller.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace pdf {

namespace {

// NaN is the one value unequal to itself and becomes 0. Anything else, infinities included, is
// clamped first, because casting a double outside the int32 range is undefined.
int32_t ClampToInt(double v) {
  if (!(v == v)) return 0;
  return int32_t(std::clamp(v, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

// Left and top rounded down, right and bottom up.
TIRect RoundOutward(const TRectF& r) {
  // For example {10.2, 5.9, 20.1, 8.0} becomes {10, 5, 21, 8}, so a pixel touched in part still
  // belongs to the rectangle.
  return {ClampToInt(std::floor(double(r.Left))), ClampToInt(std::floor(double(r.Top))),
          ClampToInt(std::ceil(double(r.Right))), ClampToInt(std::ceil(double(r.Bottom)))};
}

// The rectangle shrunk by `width` on every side, whichever way its axes run;
// nothing left when the sides cross.
bool ShrinkPageRect(TRectF& r, float width) {
  // A zero, negative or NaN width leaves the rectangle as it is and counts as success.
  if (!(width > 0)) return true;
  // The signs follow the axes: with Top 100, Bottom 80 and width 2, sy is -1 and the result runs
  // from 98 to 82.
  const float sx = r.Right >= r.Left ? 1.0f : -1.0f, sy = r.Bottom >= r.Top ? 1.0f : -1.0f;
  // Sides that would just meet are refused too: a rectangle 4 wide with a border of 2 returns
  // false, and r keeps its old value.
  if (std::fabs(double(r.Right) - r.Left) <= 2.0 * width || std::fabs(double(r.Bottom) - r.Top) <= 2.0 * width)
    return false;
  r = TRectF(r.Left + sx * width, r.Top + sy * width, r.Right - sx * width, r.Bottom - sy * width);
  return true;
}

// The platform colour (red in the lowest byte) as a QColor; white for none.
QColor ColorOrWhite(TColor color) {
  // The no-colour mark has to be tested before the bytes are taken apart. A colour such as
  // 0xFF8000 then gives red 0, green 128, blue 255.
  if (color == TPDFCustomWidget::PDFNoColor) return QColor(0xFF, 0xFF, 0xFF);
  return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// The editor's current text (line edits, memos, combo boxes).
bool EditorText(QWidget* editor, QString& text) {
  // A list box, like any other widget that is none of these three, returns false and leaves text
  // untouched.
  if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    text = line->text();
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
    text = memo->toPlainText();
  } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    text = combo->currentText();
  } else {
    return false;
  }
  return true;
}

// Vertical dots per inch of the primary screen. Without a screen, or with an unusable density, 96
// stands in, so callers can divide by the result.
double ScreenPixelsPerInch() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const double dpi = screen->logicalDotsPerInchY();
    if (dpi > 0 && std::isfinite(dpi)) return dpi;
  }
  return 96;
}

}  // namespace

// --- Widget cell -------------------------------------------------------------------------

TFolivexerWidgetViewInfo::TFolivexerWidgetViewInfo(TFolivexerContainerController* controller,
                                                   IFolivexerPageGeometry& geometry, TPDFReferencedObject* annotation,
                                                   int32_t pageIndex, TPDFCustomWidget* widget,
                                                   std::shared_ptr<TPDFCustomField> owner)
    : TFolivexerCustomAnnotationViewInfo(controller, geometry, annotation, pageIndex),
      FWidget(widget),
      FOwner(std::move(owner)) {}

TFolivexerWidgetViewInfo::~TFolivexerWidgetViewInfo() = default;

// A non-null result implies that FWidget is set too; methods that test Field() rely on that when
// they use FWidget.
TPDFCustomField* TFolivexerWidgetViewInfo::Field() const { return FWidget ? FWidget->Field() : nullptr; }

// Runs read under the annotation's lock and then the repository's, the same order as in
// WriteField, so the two cannot deadlock against each other. The result is returned by value and
// is complete before the locks go. Without an annotation it runs unlocked. The return type is
// deduced, so this definition has to stand before its uses.
template <typename F>
auto TFolivexerWidgetViewInfo::ReadField(F&& read) const {
  TPDFCustomAnnotation* annotation = Annotation();
  std::unique_lock<std::recursive_mutex> guard;
  if (annotation) guard = std::unique_lock<std::recursive_mutex>(annotation->ReadLock());
  TPDFDocumentRepository* repository = annotation ? annotation->GetRepository() : nullptr;
  std::unique_ptr<TPDFDocumentRepository::TLock> lock;
  if (repository) lock = std::make_unique<TPDFDocumentRepository::TLock>(*repository);
  return read();
}

// Runs write under both locks inside a document update. Ending the update can discard this cell,
// so everything needed afterwards is copied to locals first, and no member may be touched after
// the inner block. Without an annotation or field, write does not run.
void TFolivexerWidgetViewInfo::WriteField(const std::function<void()>& write) {
  // Keeps the annotation alive through the notice, since it is compared and focused again
  // afterwards.
  const TPDFRef<TPDFReferencedObject> held(Object());
  TPDFCustomAnnotation* annotation = Annotation();
  if (!annotation || !Field()) return;
  // The write functions capture plain field pointers; this copy of the owner keeps the field alive
  // even if the cell goes.
  const std::shared_ptr<TPDFCustomField> owner = FOwner;
  IFolivexerPageGeometry* geometry = &Geometry();
  const bool focused = geometry->FocusedAnnotation() == annotation;
  TFolivexerDocumentState* state = geometry->GeometryDocumentState();
  {
    // The update ends after the locks are released: its notice repaints and re-renders.
    struct TUpdate {
      // Locals are destroyed in reverse order, so declaring the update ahead of the locks is what
      // makes EndUpdate come last, also when write throws. With a null document both calls are
      // skipped.
      TPDFDocument* Document;
      explicit TUpdate(TPDFDocument* document) : Document(document) {
        if (Document) Document->BeginUpdate();
      }
      ~TUpdate() {
        if (Document) Document->EndUpdate();
      }
    } update(state ? state->Document() : nullptr);
    std::lock_guard<std::recursive_mutex> guard(annotation->ReadLock());
    TPDFDocumentRepository* repository = annotation->GetRepository();
    std::unique_ptr<TPDFDocumentRepository::TLock> lock;
    if (repository) lock = std::make_unique<TPDFDocumentRepository::TLock>(*repository);
    write();
  }
  // The notice forgot the focus with the cells; the annotation stays.
  if (focused && !geometry->FocusedAnnotation()) geometry->SetFocusedAnnotation(annotation);
}

// The null value stands for a cell without an editable value; cells with an editor override this
// and SetEditValue together.
QVariant TFolivexerWidgetViewInfo::EditValue() const { return {}; }

void TFolivexerWidgetViewInfo::SetEditValue(const QVariant& /*value*/) {}

// On false the caller's properties stay untouched. On true they are reset first, so nothing from
// an earlier widget survives, and Kind is set before InitProperties fills in the rest.
bool TFolivexerWidgetViewInfo::TryGetProperties(TFolivexerEditProperties& properties) {
  const TFolivexerEditorKind kind = GetEditorKind();
  if (kind == TFolivexerEditorKind::ekNone || !Field()) return false;
  properties = {};
  properties.Kind = kind;
  InitProperties(properties);
  return true;
}

// Expects a field, which TryGetProperties has checked, and uses FWidget without a test of its own.
// Overrides call this one first and then add what their field type has.
void TFolivexerWidgetViewInfo::InitProperties(TFolivexerEditProperties& properties) {
  ReadField([&] {
    properties.ReadOnly = Field()->ReadOnly();
    switch (FWidget->GetTextJustify()) {
      case TPDFTextJustify::tjCentered: properties.Alignment = Qt::AlignHCenter; break;
      case TPDFTextJustify::tjRightJustified: properties.Alignment = Qt::AlignRight; break;
      default: properties.Alignment = Qt::AlignLeft; break;
    }
  });
}

// The locks are released before InitFont, which takes them again for itself.
void TFolivexerWidgetViewInfo::InitStyle(TFolivexerEditStyle& style) {
  ReadField([&] {
    style.Color = ColorOrWhite(FWidget ? FWidget->GetBackgroundColor() : TPDFCustomWidget::PDFNoColor);
    style.TextColor = ColorOrWhite(FWidget ? FWidget->GetFontColor() : 0);
  });
  InitFont(style.Font);
}

// Sets family, bold and italic but no size; the text-based cells add the size in their overrides.
// An empty font name keeps the family the font came with.
void TFolivexerWidgetViewInfo::InitFont(QFont& font) {
  if (!FWidget) return;
  ReadField([&] {
    const QString name = FWidget->GetFontName();
    if (!name.isEmpty()) font.setFamilies({name});
    font.setBold(FWidget->GetFontBold());
    font.setItalic(FWidget->GetFontItalic());
  });
}

// A font size of 0 means the size is fitted to the text, which needs FEditBounds from DoCalculate.
// A fixed size is set in pixels instead: 12 points at 96/72 pixels per point give 16 pixels.
void TFolivexerWidgetViewInfo::InitTextBasedFont(QFont& font, const QString& text) const {
  if (OriginalFontSize() == 0) {
    TPDFAdjustFontSizeHelper::Execute(QSizeF(FEditBounds.Width(), FEditBounds.Height()), text,
                                      ViewerDocumentScaleFactor(), IsMultiLine(), font);
  } else {
    font.setPixelSize(std::clamp(ScaledFontSize(), 1, 10000));
  }
}

// Fits the font again to what the editor holds now, not to the stored value, so the text can
// shrink or grow during typing. A field with a fixed size is left alone.
void TFolivexerWidgetViewInfo::RefitEditorFont(QWidget* editor) const {
  if (!editor || OriginalFontSize() != 0) return;
  QString text;
  if (!EditorText(editor, text)) return;
  QFont font = editor->font();
  TPDFAdjustFontSizeHelper::Execute(QSizeF(FEditBounds.Width(), FEditBounds.Height()), text,
                                    ViewerDocumentScaleFactor(), IsMultiLine(), font);
  // Setting an equal font would make the editor lay out its text again for nothing.
  if (font != editor->font()) {
    editor->setFont(font);
    editor->update();
  }
}

// Gives the visible part of the edit bounds as a mask for the editor. False means there is nothing
// to show, and region is then unchanged.
bool TFolivexerWidgetViewInfo::GetEditRegion(QRegion& region) const {
  if (GetEditorKind() == TFolivexerEditorKind::ekNone) return false;
  const TIRect inside = FEditBounds.Intersected(Geometry().GeometryClientBounds());
  if (inside.IsEmpty()) return false;
  QRegion result(inside.ToQRect());
  if (TPDFCustomViewer* viewer = Viewer(); viewer && viewer->IsFindPanelVisible())
    result -= QRegion(viewer->FindPanel().ViewInfo().Bounds().ToQRect());
  if (result.isEmpty()) return false;
  // A widget's mask counts from its own corner: with edit bounds at (100, 50), a visible part
  // starting at (100, 60) becomes (0, 10).
  result.translate(-FEditBounds.Left, -FEditBounds.Top);
  region = result;
  return true;
}

void TFolivexerWidgetViewInfo::UpdateEditFontSize(QWidget* /*editor*/) {}

// Negative, infinite and NaN sizes, as well as a missing widget, are reported as 0 and so lead to
// automatic fitting.
float TFolivexerWidgetViewInfo::OriginalFontSize() const {
  if (!FWidget) return 0;
  const float size = ReadField([&] { return FWidget->GetFontSize(); });
  return std::isfinite(size) && size > 0 ? size : 0;
}

// Points to whole pixels at the current zoom: 10 points at 96/72 give 13.33, rounded to 13. The
// result is 0 for an automatic size, which is why InitTextBasedFont tests for that first.
int32_t TFolivexerWidgetViewInfo::ScaledFontSize() const {
  const TPDFCustomViewer* viewer = Viewer();
  const double scale = viewer ? viewer->PixelsPerPoint() : 96.0 / 72.0;
  return ClampToInt(std::round(double(OriginalFontSize()) * scale));
}

// The zoom is a percentage, so 150 gives 1.5. An unusable zoom counts as 1, because the font
// limits are multiplied by this factor.
float TFolivexerWidgetViewInfo::ViewerDocumentScaleFactor() const {
  const TPDFCustomViewer* viewer = Viewer();
  const double zoom = viewer ? viewer->ZoomFactorF() / 100.0 : 1.0;
  return std::isfinite(zoom) && zoom > 0 ? float(zoom) : 1.0f;
}

// While the controller is editing, no focus rectangle is wanted, whatever the form option says.
bool TFolivexerWidgetViewInfo::NeedDrawFocusRect() const {
  if (!CanFocus()) return false;
  TPDFCustomViewer* viewer = Viewer();
  if (viewer && !viewer->OptionsForm().FocusRect()) return false;
  const TFolivexerController* controller = MainController();
  return !(controller && controller->IsEditing());
}

// The option is tested here as well, so a direct call draws nothing when it is off.
void TFolivexerWidgetViewInfo::DrawFocusRect(QPainter& painter) {
  if (TPDFCustomViewer* viewer = Viewer(); viewer && !viewer->OptionsForm().FocusRect()) return;
  TFolivexerCustomAnnotationViewInfo::DrawFocusRect(painter);
}

QString TFolivexerWidgetViewInfo::GetHint() const {
  TPDFCustomField* field = Field();
  if (!field || !field->InteractiveFormField()) return {};
  return ReadField([&] { return field->InteractiveFormField()->AlternateName(); });
}

// Both rectangles are in viewer coordinates and must move together; otherwise the editor would
// stay behind when the cell shifts without a new calculation.
void TFolivexerWidgetViewInfo::Offset(int32_t dx, int32_t dy) {
  TFolivexerCustomAnnotationViewInfo::Offset(dx, dy);
  FEditBounds = FEditBounds.Offset(dx, dy);
}

// Buttons, check boxes and radio items override this and call the annotation base directly, so a
// click on them does not ask for an editor.
void TFolivexerWidgetViewInfo::Click(TFolivexerShiftState shift) {
  TFolivexerCustomAnnotationViewInfo::Click(shift);
  if (TFolivexerController* controller = MainController()) controller->ShowEditByMouse(shift);
}

// Repaints on a change of focus only; FWasFocused holds the state last seen.
void TFolivexerWidgetViewInfo::UpdateState() {
  const bool focused = IsFocused();
  if (focused == FWasFocused) return;
  FWasFocused = focused;
  Invalidate();
}

// Sets the outer bounds from the page rectangle and the edit bounds from the same rectangle less
// its border. A rectangle without width or height, on the page or in the viewer, empties both, so
// values of an earlier layout do not linger.
void TFolivexerWidgetViewInfo::DoCalculate() {
  TFolivexerCustomAnnotationViewInfo::DoCalculate();
  TRectF pageRect = GetPageRect();
  if (pageRect.Left == pageRect.Right || pageRect.Top == pageRect.Bottom) {
    StoreBounds({});
    FEditBounds = {};
    return;
  }
  const TRectF viewer = Geometry().PageToViewerRect(PageIndex(), pageRect);
  if (viewer.IsEmpty()) {
    StoreBounds({});
    FEditBounds = {};
    return;
  }
  StoreBounds(RoundOutward(viewer));
  // The border is taken off in page units before the conversion, so it scales with the zoom. A
  // border that is not finite counts as none.
  const float border = FWidget ? ReadField([&] { return FWidget->GetBorderWidth(); }) : 0.0f;
  // When the border leaves no room, the cell keeps its outer bounds but has no edit area, and
  // GetEditRegion then returns false.
  if (!ShrinkPageRect(pageRect, std::isfinite(border) ? border : 0.0f)) {
    FEditBounds = {};
    return;
  }
  const TRectF edit = Geometry().PageToViewerRect(PageIndex(), pageRect);
  FEditBounds = edit.IsEmpty() ? TIRect() : RoundOutward(edit);
}

// Null when the container's controller is of another class; callers have to test for it.
TFolivexerController* TFolivexerWidgetViewInfo::MainController() const {
  return dynamic_cast<TFolivexerController*>(Controller());
}

TPDFCustomViewer* TFolivexerWidgetViewInfo::Viewer() const {
  TFolivexerController* controller = MainController();
  return controller ? &controller->Viewer() : nullptr;
}

bool TFolivexerWidgetViewInfo::IsViewRotated() const {
  const TPDFCustomViewer* viewer = Viewer();
  return viewer && viewer->RotationAngle() != TPDFRotationAngle::ra0;
}

// --- Push button -------------------------------------------------------------------------

TPDFInteractiveOperation TFolivexerButtonFieldWidgetViewInfo::GetInteractiveOperation() const {
  auto* annotation = dynamic_cast<TPDFActionAnnotation*>(Annotation());
  if (!annotation) return TPDFInteractiveOperation::Invalid();
  return ReadField([&] { return annotation->InteractiveOperation(); });
}

// Skips the widget's own Click, so no editor is asked for. An annotation that carries no action
// yields an invalid operation, and nothing is executed.
void TFolivexerButtonFieldWidgetViewInfo::Click(TFolivexerShiftState shift) {
  TFolivexerCustomAnnotationViewInfo::Click(shift);
  TFolivexerController* controller = MainController();
  if (!controller) return;
  // The action belongs to the annotation, held for the call: the cells may be made anew meanwhile.
  const TPDFRef<TPDFReferencedObject> held(Object());
  const TPDFInteractiveOperation operation = GetInteractiveOperation();
  if (operation.IsValid()) controller->ExecuteOperation(operation);
}

// --- Text field --------------------------------------------------------------------------

QVariant TFolivexerTextFieldWidgetViewInfo::EditValue() const {
  auto* field = dynamic_cast<TPDFTextField*>(Field());
  if (!field) return {};
  return ReadField([&] { return field->Text(); });
}

// The text is copied into the function, which therefore needs nothing from the cell while it runs.
void TFolivexerTextFieldWidgetViewInfo::SetEditValue(const QVariant& value) {
  auto* field = dynamic_cast<TPDFTextField*>(Field());
  if (!field) return;
  const QString text = value.toString();
  WriteField([field, text] { field->SetText(text); });
}

// Decides whether font fitting wraps the text and caps its size.
bool TFolivexerTextFieldWidgetViewInfo::IsMultiLine() const {
  auto* field = dynamic_cast<TPDFTextField*>(Field());
  return field && ReadField([&] { return field->GetMultiLine(); });
}

TFolivexerCursor TFolivexerTextFieldWidgetViewInfo::GetCursor() const {
  return IsViewRotated() ? TFolivexerCursor::crDefault : TFolivexerCursor::crIBeam;
}

// Multi-line is tested first and decides over the input type.
TFolivexerEditorKind TFolivexerTextFieldWidgetViewInfo::GetEditorKind() const {
  auto* field = dynamic_cast<TPDFTextField*>(Field());
  if (!field) return TFolivexerEditorKind::ekNone;
  return ReadField([&] {
    if (field->GetMultiLine()) return TFolivexerEditorKind::ekMultiLine;
    return field->InputType() == TPDFTextFieldInputType::itPassword ? TFolivexerEditorKind::ekPassword
                                                                    : TFolivexerEditorKind::ekText;
  });
}

// A negative maximum length is raised to 0. The scroll bar needs both flags, so a scrollable
// single-line field gets none.
void TFolivexerTextFieldWidgetViewInfo::InitProperties(TFolivexerEditProperties& properties) {
  TFolivexerWidgetViewInfo::InitProperties(properties);
  auto* field = dynamic_cast<TPDFTextField*>(Field());
  if (!field) return;
  ReadField([&] {
    properties.MaxLength = std::max(0, field->MaxLength());
    properties.VerticalScrollBar = field->GetMultiLine() && field->GetScrollable();
  });
}

// The base call sets family and style first, because the fit measures the text with them. The text
// is the field's stored one; later changes in the editor go through UpdateEditFontSize.
void TFolivexerTextFieldWidgetViewInfo::InitFont(QFont& font) {
  TFolivexerWidgetViewInfo::InitFont(font);
  InitTextBasedFont(font, EditValue().toString());
}

void TFolivexerTextFieldWidgetViewInfo::UpdateEditFontSize(QWidget* editor) { RefitEditorFont(editor); }

// --- Choice fields -----------------------------------------------------------------------

int32_t TFolivexerChoiceFieldWidgetViewInfo::IndexOfDisplayValue(const QStringList& items, const QString& value) {
  // Compares whole strings with case. The first of equal items wins: "A" in {"A", "B", "A"} gives
  // 0. A value not in the list gives -1.
  return int32_t(items.indexOf(value));
}

// The list keeps the field's order, so a position in it is also the item index that SetItemIndex
// takes.
QStringList TFolivexerChoiceFieldWidgetViewInfo::GetItems() const {
  auto* field = dynamic_cast<TPDFChoiceField*>(Field());
  if (!field) return {};
  return ReadField([&] {
    QStringList items;
    const int32_t count = field->ItemCount();
    items.reserve(count);
    for (int32_t i = 0; i < count; ++i) items.append(field->GetItem(i).FValue);
    return items;
  });
}

// No item chosen, an empty list or an index out of range gives a null value, which differs from an
// item whose text is empty.
QVariant TFolivexerChoiceFieldWidgetViewInfo::EditValue() const {
  auto* field = dynamic_cast<TPDFChoiceField*>(Field());
  if (!field) return {};
  return ReadField([&]() -> QVariant {
    const int32_t index = field->ItemIndex();
    if (field->ItemCount() == 0 || index < 0 || index >= field->ItemCount()) return {};
    return field->GetItem(index).FValue;
  });
}

// A null value clears the choice with -1, and a text that matches no item does the same. The index
// is looked up before WriteField, since GetItems takes the locks itself.
void TFolivexerChoiceFieldWidgetViewInfo::SetEditValue(const QVariant& value) {
  auto* field = dynamic_cast<TPDFChoiceField*>(Field());
  if (!field) return;
  const int32_t index = value.isNull() ? -1 : IndexOfDisplayValue(GetItems(), value.toString());
  WriteField([field, index] { field->SetItemIndex(index); });
}

void TFolivexerChoiceFieldWidgetViewInfo::InitProperties(TFolivexerEditProperties& properties) {
  TFolivexerWidgetViewInfo::InitProperties(properties);
  auto* field = dynamic_cast<TPDFChoiceField*>(Field());
  if (!field) return;
  properties.ImmediatePost = ReadField([&] { return field->ImmediatePost(); });
  properties.Items = GetItems();
}

// --- Combo box ---------------------------------------------------------------------------

TIRect TPDFComboBoxFieldWidgetViewInfo::DropDownButtonBounds() const {
  // Asks the viewer's style where a combo box filling the edit bounds would have its arrow. Empty
  // without a viewer, on a rotated view or without edit bounds, and DrawContent then draws
  // nothing.
  TPDFCustomViewer* viewer = Viewer();
  if (!viewer || IsViewRotated() || EditBounds().IsEmpty()) return {};
  QStyleOptionComboBox option;
  option.initFrom(viewer);
  option.rect = EditBounds().ToQRect();
  option.editable = false;
  const QRect arrow = viewer->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, viewer);
  return TIRect::FromQRect(arrow).Intersected(EditBounds());
}

// The arrow part shows the default cursor and the text part the I-beam; a rotated view, where no
// editor opens, has the default everywhere.
TFolivexerCursor TPDFComboBoxFieldWidgetViewInfo::GetCursor() const {
  if (IsViewRotated()) return TFolivexerCursor::crDefault;
  const TPDFCustomViewer* viewer = Viewer();
  if (viewer && DropDownButtonBounds().Contains(viewer->CurrentMousePosition())) return TFolivexerCursor::crDefault;
  return TFolivexerCursor::crIBeam;
}

void TPDFComboBoxFieldWidgetViewInfo::DrawContent(QPainter& painter) {
  TPDFCustomViewer* viewer = Viewer();
  const TIRect button = DropDownButtonBounds();
  if (!viewer || button.IsEmpty()) return;
  QStyleOptionComboBox option;
  option.initFrom(viewer);
  option.rect = EditBounds().ToQRect();
  option.editable = false;
  option.frame = false;
  // Limits the style to the arrow, so that the widget's own appearance stays visible beside it.
  option.subControls = QStyle::SC_ComboBoxArrow;
  option.state |= QStyle::State_Enabled;
  painter.save();
  // Some styles paint outside the sub-control. Intersecting keeps the clip the painter already
  // had, and the save and restore around it undo the change.
  painter.setClipRect(button.ToQRect(), Qt::IntersectClip);
  viewer->style()->drawComplexControl(QStyle::CC_ComboBox, &option, &painter, viewer);
  painter.restore();
}

// A null value is fitted as empty text, which has no width, so the height sets the size.
void TPDFComboBoxFieldWidgetViewInfo::InitFont(QFont& font) {
  TFolivexerWidgetViewInfo::InitFont(font);
  const QVariant value = EditValue();
  InitTextBasedFont(font, value.isNull() ? QString() : value.toString());
}

void TPDFComboBoxFieldWidgetViewInfo::UpdateEditFontSize(QWidget* editor) { RefitEditorFont(editor); }

// --- List box ----------------------------------------------------------------------------

QVariant TFolivexerListBoxFieldWidgetViewInfo::EditValue() const {
  // Top index 2 with items 3 and 5 selected gives [2, 3, 5]. The first entry is present even when
  // nothing is selected, and SetEditValue relies on that.
  auto* field = dynamic_cast<TPDFListBoxField*>(Field());
  if (!field) return {};
  return ReadField([&] {
    QList<int> value{field->TopIndex()};
    const int32_t count = field->ItemCount();
    for (int32_t i = 0; i < count; ++i)
      if (field->GetSelected(i)) value.append(i);
    return QVariant::fromValue(value);
  });
}

void TFolivexerListBoxFieldWidgetViewInfo::SetEditValue(const QVariant& value) {
  auto* field = dynamic_cast<TPDFListBoxField*>(Field());
  // A value that is no list of integers leaves the field as it is.
  if (!field || !value.canConvert<QList<int>>()) return;
  const QList<int> list = value.value<QList<int>>();
  WriteField([field, list] {
    field->BeginUpdate();
    // Closes the field's update when the function ends, also by an exception, and still under the
    // locks of WriteField.
    struct TEnd {
      TPDFCustomField* Field;
      ~TEnd() { Field->EndUpdate(); }
    } end{field};
    // Items deselected in the editor are absent from the list, so the old selection has to go
    // first. An empty list just clears it.
    field->ClearSelection();
    const int32_t count = field->ItemCount();
    for (qsizetype i = 0; i < list.size(); ++i) {
      const int index = list[i];
      // Indices the field does not have are skipped, but the first entry remains the top index:
      // with three items, [9, 1] leaves the top alone and selects item 1.
      if (index < 0 || index >= count) continue;
      if (i == 0)
        field->SetTopIndex(index);
      else
        field->SetSelected(index, true);
    }
  });
}

void TFolivexerListBoxFieldWidgetViewInfo::InitProperties(TFolivexerEditProperties& properties) {
  TFolivexerChoiceFieldWidgetViewInfo::InitProperties(properties);
  if (auto* field = dynamic_cast<TPDFListBoxField*>(Field()))
    properties.MultiSelect = ReadField([&] { return field->MultiSelect(); });
}

// --- Check boxes and radio buttons -------------------------------------------------------

void TFolivexerToggleWidgetViewInfo::Click(TFolivexerShiftState shift) {
  TFolivexerCustomAnnotationViewInfo::Click(shift);
  if (!Field()) return;
  // The function uses this cell, which works because write runs before the update ends and the
  // cells may be discarded.
  WriteField([this] { Toggle(); });
}

// The widget's field is one item, while the choice belongs to its group. The item's position there
// becomes the group's index; an item without a group, or not found in it, changes nothing.
void TFolivexerRadioGroupFieldItemWidgetViewInfo::Toggle() {
  auto* item = dynamic_cast<TPDFRadioGroupFieldItem*>(Field());
  TPDFRadioGroupField* group = item ? item->Group() : nullptr;
  if (!group) return;
  const int32_t index = group->IndexOf(item);
  if (index >= 0) group->SetItemIndex(index);
}

void TFolivexerCheckBoxFieldWidgetViewInfo::Toggle() {
  if (auto* field = dynamic_cast<TPDFCheckBoxField*>(Field())) field->SetChecked(!field->Checked());
}

// --- Font fitting --------------------------------------------------------------------------

TPDFAdjustFontSizeHelper::TPDFAdjustFontSizeHelper(float viewerZoomScaleFactor, bool multiLine, double pixelsPerInch)
    : FViewerZoomScaleFactor(std::isfinite(viewerZoomScaleFactor) && viewerZoomScaleFactor > 0 ? viewerZoomScaleFactor
                                                                                                 : 1.0f),
      FMultiLine(multiLine),
      FPixelsPerInch(pixelsPerInch > 0 && std::isfinite(pixelsPerInch) ? pixelsPerInch : ScreenPixelsPerInch()) {}

// A pixelsPerInch that is zero, negative or not finite makes the helper take the screen's density.
void TPDFAdjustFontSizeHelper::Execute(const QSizeF& boundsSize, const QString& text, float viewerZoomScaleFactor,
                                       bool multiLine, QFont& font, double pixelsPerInch) {
  const TPDFAdjustFontSizeHelper helper(viewerZoomScaleFactor, multiLine, pixelsPerInch);
  helper.Calculate(boundsSize, text, font);
}

// Upper limit in points, from the height in pixels: 40 pixels at 96 per inch give 30. The limits 4
// and 148 grow with the zoom, and a height that is not finite takes the lower one.
int32_t TPDFAdjustFontSizeHelper::MaxFontSize(double boundsHeight) const {
  const double f = FViewerZoomScaleFactor;
  double size = std::isfinite(boundsHeight) ? boundsHeight * 72.0 / FPixelsPerInch : 4 * f;
  size = std::clamp(size, 4 * f, 148 * f);
  int32_t result = std::clamp(ClampToInt(std::ceil(size)), 1, 10000);
  // Multi-line text stops at 12 points times the zoom, so 18 at 150 percent, however tall the
  // field is.
  if (FMultiLine) result = std::clamp(std::min(result, ClampToInt(std::ceil(12 * f))), 1, 10000);
  return result;
}

// Rounded down, but at least 1: a zoom factor of 0.5 gives 2, while 0.1 would give 0 and is raised
// to 1.
int32_t TPDFAdjustFontSizeHelper::MinFontSize() const {
  return std::clamp(ClampToInt(std::floor(4.0 * FViewerZoomScaleFactor)), 1, 10000);
}

bool TPDFAdjustFontSizeHelper::Fits(const QSizeF& boundsSize, const QString& text, const QFont& font) const {
  const QFontMetricsF metrics(font);
  if (!FMultiLine) {
    return Measure(boundsSize.width(), metrics.horizontalAdvance(text)) >= 0 &&
           Measure(boundsSize.height(), metrics.height()) >= 0;
  }
  // The text is wrapped at the field's width in a rectangle tall enough not to limit it, so the
  // needed height shows. A word too long to wrap widens the result and fails the width test. Empty
  // text is measured as a space, so one line's height still counts.
  const QRectF needed = metrics.boundingRect(QRectF(0, 0, std::max(1.0, boundsSize.width()), 1e6),
                                             Qt::TextWordWrap, text.isEmpty() ? QStringLiteral(" ") : text);
  return Measure(boundsSize.width(), needed.width()) >= 0 && Measure(boundsSize.height(), needed.height()) >= 0;
}

// Works on a copy of the font and changes the caller's at the end. The search assumes that a size
// below a fitting one fits too.
void TPDFAdjustFontSizeHelper::Calculate(const QSizeF& boundsSize, const QString& text, QFont& font) const {
  QFont probe = font;
  const int32_t largest = MaxFontSize(boundsSize.height());
  const int32_t smallest = std::min(MinFontSize(), largest);
  // The largest size that fits, by halving the range; the smallest when none does.
  int32_t low = smallest, high = largest, found = smallest;
  // With a range of 4 to 30 and 13 the largest that fits, it tries 17, 10, 13, 15 and 14 and ends
  // with 13.
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    probe.setPointSize(middle);
    if (Fits(boundsSize, text, probe)) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  const double f = FViewerZoomScaleFactor;
  // MaxFontSize rounds up, so its result can exceed the limit slightly: at a zoom factor of 1.1 it
  // may give 163, which is cut to 162.8 here and rounded down to 162.
  const double size = std::clamp(double(found), 4 * f, 148 * f);
  font.setPointSize(std::clamp(ClampToInt(std::floor(size)), 1, 10000));
}

// --- Registration --------------------------------------------------------------------------

namespace {

// Maps a field's type to the function that makes its cell. It is created on the first call, so it
// does not depend on the order in which static objects are built.
std::unordered_map<std::type_index, TFolivexerWidgetViewInfoCreate>& Registry() {
  static std::unordered_map<std::type_index, TFolivexerWidgetViewInfoCreate> registry;
  return registry;
}

// Gives each cell class a plain function of one signature, so that the registry can hold them as
// the same pointer type.
template <typename TCell>
std::unique_ptr<TFolivexerWidgetViewInfo> CreateWidgetCell(TFolivexerContainerController* controller,
                                                           IFolivexerPageGeometry& geometry,
                                                           TPDFReferencedObject* annotation, int32_t pageIndex,
                                                           TPDFCustomWidget* widget,
                                                           std::shared_ptr<TPDFCustomField> owner) {
  return std::make_unique<TCell>(controller, geometry, annotation, pageIndex, widget, std::move(owner));
}

// Which public field of the form owns a field (a radio button's group owns
// its items). The map answers only for fields alive: an entry whose field
// went (the form was built anew) sends the lookup to the form again.
class TFieldOwners {
 public:
  std::shared_ptr<TPDFCustomField> Find(TPDFForm& form, const TPDFCustomField* field) {
    if (std::shared_ptr<TPDFCustomField> found = Lookup(field)) return found;
    // A field the current map does not know stays unknown: the map is made
    // anew only for another form or another field set, so widgets whose
    // field the form does not list cost one lookup each.
    if (IsCurrent(form)) return nullptr;
    Rebuild(form);
    return Lookup(field);
  }

 private:
  // The owner is checked to be alive, so an old entry does not answer for a new field made at the
  // same address. The result shares ownership with the caller.
  std::shared_ptr<TPDFCustomField> Lookup(const TPDFCustomField* field) const {
    auto it = FOwners.find(field);
    if (it == FOwners.end()) return nullptr;
    std::shared_ptr<TPDFCustomField> owner = it->second.lock();
    return owner && owner.get() == field ? owner : nullptr;
  }
  // Compares the form's address, the number of fields and the first field. The address alone would
  // not do, since a new form can be built where an old one was.
  bool IsCurrent(const TPDFForm& form) const {
    if (FForm != &form || FCount != form.FieldCount()) return false;
    if (form.FieldCount() == 0) return true;
    const std::shared_ptr<TPDFCustomField> first = FFirst.lock();
    return first && first == form.begin()->second;
  }
  void Rebuild(TPDFForm& form) {
    FOwners.clear();
    FForm = &form;
    FCount = form.FieldCount();
    FFirst = FCount > 0 ? std::weak_ptr<TPDFCustomField>(form.begin()->second) : std::weak_ptr<TPDFCustomField>();
    for (const auto& entry : form) {
      const std::shared_ptr<TPDFCustomField>& field = entry.second;
      if (!field) continue;
      FOwners[field.get()] = field;
      // Items are not held by shared pointers of their own here. Their entry points to the item
      // but shares the group's count, so a cell holding it keeps the whole group alive.
      for (int32_t i = 0; i < field->ItemFieldCount(); ++i)
        if (TPDFCustomField* item = field->GetItemField(i))
          FOwners[item] = std::shared_ptr<TPDFCustomField>(field, item);
    }
  }

  // Weak pointers, so that the map does not keep the fields of a closed form alive.
  std::unordered_map<const TPDFCustomField*, std::weak_ptr<TPDFCustomField>> FOwners;
  // Compared by address and not followed, so it may outlive the form.
  const TPDFForm* FForm = nullptr;
  int32_t FCount = -1;
  std::weak_ptr<TPDFCustomField> FFirst;
};

// One map serves all documents and describes one form at a time; a lookup for another form
// replaces its content.
TFieldOwners& FieldOwners() {
  static TFieldOwners owners;
  return owners;
}

}  // namespace

// Looks up the field's dynamic type and needs an exact match: a class derived from a registered
// one is not found and gets nullptr.
TFolivexerWidgetViewInfoCreate TFolivexerWidgetViewInfoRegistry::Find(const TPDFCustomField* field) {
  if (!field) return nullptr;
  auto it = Registry().find(std::type_index(typeid(*field)));
  return it == Registry().end() ? nullptr : it->second;
}

// Has to run before FolivexerCreateWidgetViewInfo, which finds no cell class in an empty registry.
// Repeated calls do nothing more. Radio buttons are registered by their item class, because that
// is the field a widget of theirs has.
void FolivexerRegisterWidgetViewInfos() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The documents' forms are the form interface's from the first one on.
    PDFRegisterFormInterface();
    auto& r = Registry();
    r[typeid(TPDFButtonField)] = &CreateWidgetCell<TFolivexerButtonFieldWidgetViewInfo>;
    r[typeid(TPDFComboBoxField)] = &CreateWidgetCell<TPDFComboBoxFieldWidgetViewInfo>;
    r[typeid(TPDFTextField)] = &CreateWidgetCell<TFolivexerTextFieldWidgetViewInfo>;
    r[typeid(TPDFRadioGroupFieldItem)] = &CreateWidgetCell<TFolivexerRadioGroupFieldItemWidgetViewInfo>;
    r[typeid(TPDFCheckBoxField)] = &CreateWidgetCell<TFolivexerCheckBoxFieldWidgetViewInfo>;
    r[typeid(TPDFListBoxField)] = &CreateWidgetCell<TFolivexerListBoxFieldWidgetViewInfo>;
    r[typeid(TPDFSignatureField)] = &CreateWidgetCell<TFolivexerSignatureFieldWidgetViewInfo>;
  });
}

// Returns nullptr whenever a step fails: no widget annotation, no document or form, no field, no
// registered class, a widget that is not visible, or a field the form does not list.
std::unique_ptr<TFolivexerDocumentObjectViewInfo> FolivexerCreateWidgetViewInfo(
    TFolivexerContainerController* controller, IFolivexerPageGeometry& geometry, TPDFReferencedObject* object,
    int32_t pageIndex) {
  auto* annotation = dynamic_cast<TPDFWidgetAnnotation*>(object);
  TFolivexerDocumentState* state = geometry.GeometryDocumentState();
  TPDFDocument* document = state ? state->Document() : nullptr;
  if (!annotation || !document) return nullptr;
  TPDFForm* form = nullptr;
  // A document whose form cannot be built gets no widget cells, and the exception does not reach
  // the layout.
  try {
    form = &TPDFForm::Of(*document);
  } catch (const std::exception&) {
    return nullptr;
  }
  TPDFCustomWidget* widget = form->WidgetOf(annotation);
  if (!widget || !widget->Field()) return nullptr;
  const TFolivexerWidgetViewInfoCreate create = TFolivexerWidgetViewInfoRegistry::Find(widget->Field());
  if (!create) return nullptr;
  {
    // The locks cover just the visibility test and are released before the owner is looked up and
    // the cell is made.
    std::lock_guard<std::recursive_mutex> guard(annotation->ReadLock());
    TPDFDocumentRepository* repository = annotation->GetRepository();
    std::unique_ptr<TPDFDocumentRepository::TLock> lock;
    if (repository) lock = std::make_unique<TPDFDocumentRepository::TLock>(*repository);
    if (!widget->GetVisible()) return nullptr;
  }
  std::shared_ptr<TPDFCustomField> owner = FieldOwners().Find(*form, widget->Field());
  // The cell keeps plain pointers into the form, so without an owner to hold the field none is
  // made.
  if (!owner) return nullptr;
  return create(controller, geometry, object, pageIndex, widget, std::move(owner));
}

}  // namespace pdf

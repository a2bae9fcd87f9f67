#pragma once
// The cells of form-field widgets and what they tell the in-place editors.
//
// While the viewer edits fields in place (OptionsForm.AllowEdit), every
// visible widget annotation whose field class is registered gets a widget
// cell instead of the plain annotation cell. The cell answers hit tests
// (12, a push button 2), gives the field's alternate name as its hint, draws
// the focus rectangle (only with OptionsForm.FocusRect and while no editor
// is open) and tells the editing controller which editor the field wants,
// with its properties, look, font and value.
//
//   field class          cell acts on   click                          cursor
//   push button          press          runs the button's action       hand point
//   combo box            press          starts editing                 I-beam, default over its button
//   text                 press          starts editing                 I-beam
//   radio button item    release        the group's item := this one   hand point
//   check box            release        Checked := not Checked         hand point
//   list box             press          starts editing                 default
//   signature            press          nothing (takes no focus)       default
//
// The I-beam turns into the default cursor while the view is rotated; a
// combo box draws its drop-down button only on an unrotated view.
//
// Values: text as QString; choices as the display value (QString) or null;
// list boxes as QList<int> = [top index, selected indices...].
//
// Fields are read and written under the document repository's lock and the
// annotation's lock (the render thread builds appearances meanwhile).
// Main thread only.

#include "pdf/viewer/folivexer_view_infos.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QRegion>
#include <QSizeF>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace pdf {

class TFolivexerController;
class TPDFCustomField;
class TPDFCustomViewer;
class TPDFCustomWidget;
class TPDFWidgetAnnotation;

// Which in-place editor a widget asks for.
enum class TFolivexerEditorKind { ekNone, ekText, ekMultiLine, ekPassword, ekComboBox, ekListBox };

// What a widget tells its in-place editor (the "editor properties").
struct TFolivexerEditProperties {
  TFolivexerEditorKind Kind = TFolivexerEditorKind::ekNone;
  bool ReadOnly = false;
  Qt::Alignment Alignment = Qt::AlignLeft;  // from the field's quadding
  int32_t MaxLength = 0;                    // 0: none
  bool VerticalScrollBar = false;           // multi-line and scrollable
  bool ImmediatePost = false;
  bool MultiSelect = false;  // list boxes
  int32_t Offset = 0;        // list boxes: item indent
  QStringList Items;         // choice fields: display values in order
  bool operator==(const TFolivexerEditProperties&) const = default;
};

// The look of the editor (colours already white for "none").
struct TFolivexerEditStyle {
  QColor Color;  // background
  QColor TextColor;
  QFont Font;
};

class TFolivexerWidgetViewInfo : public TFolivexerCustomAnnotationViewInfo,
                                 public IPDFInteractiveObject,
                                 public IPDFHintableObject {
 public:
  // `owner` keeps the widget's field (and so the widget) alive while the cell lives.
  TFolivexerWidgetViewInfo(TFolivexerContainerController* controller, IFolivexerPageGeometry& geometry,
                           TPDFReferencedObject* annotation, int32_t pageIndex, TPDFCustomWidget* widget,
                           std::shared_ptr<TPDFCustomField> owner);
  ~TFolivexerWidgetViewInfo() override;

  TPDFCustomWidget* Widget() const { return FWidget; }
  TPDFCustomField* Field() const;
  // Viewer (client) coordinates: the bounds less the border width, rounded outward.
  const TIRect& EditBounds() const { return FEditBounds; }
  virtual QVariant EditValue() const;          // null by default
  virtual void SetEditValue(const QVariant&);  // nothing by default; writes through the form interface
  virtual bool NeedExtraEditWidth() const { return false; }  // single-line text fields
  virtual bool IsMultiLine() const { return false; }
  // False without an editor kind; else fills `properties` (InitProperties).
  virtual bool TryGetProperties(TFolivexerEditProperties& properties);
  virtual void InitStyle(TFolivexerEditStyle& style);  // calls InitFont
  virtual void InitFont(QFont& font);
  // The part of EditBounds inside the client area, minus the visible find
  // panel, relative to EditBounds; false when empty.
  bool GetEditRegion(QRegion& region) const;
  // Refits the editor's font to its current text when the field's size is automatic.
  virtual void UpdateEditFontSize(QWidget* editor);
  bool IsWidgetViewInfo() const override { return true; }

  // The field's font size; 0: automatic.
  float OriginalFontSize() const;
  // The font size in viewer pixels (original size × screen scale × document scale).
  int32_t ScaledFontSize() const;
  // Device-independent pixels per point of the document as shown.
  float ViewerDocumentScaleFactor() const;

  // --- The cell ---
  bool CanFocus() const override { return true; }
  bool NeedDrawFocusRect() const override;
  void DrawFocusRect(QPainter& painter) override;
  uint64_t GetHitCode() const override { return TFolivexerHitCode::Widget; }
  // The field's alternate name.
  QString GetHint() const override;
  TIRect GetHintBounds() const override { return Bounds(); }
  void Offset(int32_t dx, int32_t dy) override;
  // Focuses the annotation, then the main controller starts editing by mouse.
  void Click(TFolivexerShiftState shift) override;
  // A change of focus repaints the cell (its focus rectangle).
  void UpdateState() override;

  // --- IPDFInteractiveObject ---
  bool ExecuteOnMouseDown() const override { return true; }
  TPDFInteractiveOperation GetInteractiveOperation() const override { return {}; }
  TFolivexerCursor GetCursor() const override { return TFolivexerCursor::crDefault; }

 protected:
  // The editor the field asks for; ekNone: no editor.
  virtual TFolivexerEditorKind GetEditorKind() const { return TFolivexerEditorKind::ekNone; }
  virtual void InitProperties(TFolivexerEditProperties& properties);
  void DoCalculate() override;
  // The main controller; nullptr when the cell's controller is another.
  TFolivexerController* MainController() const;
  TPDFCustomViewer* Viewer() const;
  bool IsViewRotated() const;
  // The text-based cells' font: fitted to EditBounds for `text` when the
  // size is automatic, else ScaledFontSize pixels.
  void InitTextBasedFont(QFont& font, const QString& text) const;
  // Refits an editor's font to its text when the size is automatic.
  void RefitEditorFont(QWidget* editor) const;
  // Runs `read` under the repository's lock and the annotation's lock.
  template <typename F>
  auto ReadField(F&& read) const;
  // Writes the field inside one document update, under the locks, so its
  // appearance is built anew and the page drawn again once the update ends.
  // The change notice makes the page cells anew: nothing of this cell is
  // used after `write` returned; the annotation keeps the focus it had.
  void WriteField(const std::function<void()>& write);

 private:
  TPDFCustomWidget* FWidget;
  std::shared_ptr<TPDFCustomField> FOwner;
  TIRect FEditBounds;
  bool FWasFocused = false;
};

// --- The seven widget cells ----------------------------------------------------------

class TFolivexerButtonFieldWidgetViewInfo : public TFolivexerWidgetViewInfo {
 public:
  using TFolivexerWidgetViewInfo::TFolivexerWidgetViewInfo;
  uint64_t GetHitCode() const override { return TFolivexerHitCode::Image; }
  TFolivexerCursor GetCursor() const override { return TFolivexerCursor::crHandPoint; }
  // The widget annotation's action.
  TPDFInteractiveOperation GetInteractiveOperation() const override;
  // Focuses the annotation and runs its action through the main controller.
  void Click(TFolivexerShiftState shift) override;
};

class TFolivexerTextFieldWidgetViewInfo : public TFolivexerWidgetViewInfo {
 public:
  using TFolivexerWidgetViewInfo::TFolivexerWidgetViewInfo;
  QVariant EditValue() const override;
  void SetEditValue(const QVariant& value) override;
  bool NeedExtraEditWidth() const override { return !IsMultiLine(); }
  bool IsMultiLine() const override;
  TFolivexerCursor GetCursor() const override;
  // The fitted font when the size is automatic, else ScaledFontSize pixels.
  void InitFont(QFont& font) override;
  void UpdateEditFontSize(QWidget* editor) override;

 protected:
  TFolivexerEditorKind GetEditorKind() const override;
  void InitProperties(TFolivexerEditProperties& properties) override;
};

// The combo box and list box cells: the items' display values.
class TFolivexerChoiceFieldWidgetViewInfo : public TFolivexerWidgetViewInfo {
 public:
  using TFolivexerWidgetViewInfo::TFolivexerWidgetViewInfo;
  // The selected item's display value; null without items or selection.
  QVariant EditValue() const override;
  // Selects the item whose display value equals the text (none: no item selected).
  void SetEditValue(const QVariant& value) override;
  // The items' display values in order.
  QStringList GetItems() const;
  // The first item equal to the value; -1 when none is.
  static int32_t IndexOfDisplayValue(const QStringList& items, const QString& value);

 protected:
  void InitProperties(TFolivexerEditProperties& properties) override;
};

class TPDFComboBoxFieldWidgetViewInfo : public TFolivexerChoiceFieldWidgetViewInfo {
 public:
  using TFolivexerChoiceFieldWidgetViewInfo::TFolivexerChoiceFieldWidgetViewInfo;
  // Default over the drop-down button, else the I-beam (default while rotated).
  TFolivexerCursor GetCursor() const override;
  void InitFont(QFont& font) override;
  void UpdateEditFontSize(QWidget* editor) override;
  // The drop-down button's part of EditBounds; empty while the view is rotated.
  TIRect DropDownButtonBounds() const;
  // The drop-down button over the page's picture, unless the view is rotated.
  void DrawContent(QPainter& painter) override;

 protected:
  TFolivexerEditorKind GetEditorKind() const override { return TFolivexerEditorKind::ekComboBox; }
};

class TFolivexerListBoxFieldWidgetViewInfo : public TFolivexerChoiceFieldWidgetViewInfo {
 public:
  using TFolivexerChoiceFieldWidgetViewInfo::TFolivexerChoiceFieldWidgetViewInfo;
  // QList<int>: the top index, then the selected indices.
  QVariant EditValue() const override;
  // Inside one update of the field: the selection cleared, the first element
  // the top index, the others selected.
  void SetEditValue(const QVariant& value) override;

 protected:
  TFolivexerEditorKind GetEditorKind() const override { return TFolivexerEditorKind::ekListBox; }
  void InitProperties(TFolivexerEditProperties& properties) override;
};

// Check boxes and radio buttons act on the release.
class TFolivexerToggleWidgetViewInfo : public TFolivexerWidgetViewInfo {
 public:
  using TFolivexerWidgetViewInfo::TFolivexerWidgetViewInfo;
  bool ExecuteOnMouseDown() const override { return false; }
  TFolivexerCursor GetCursor() const override { return TFolivexerCursor::crHandPoint; }
  // Focuses the annotation, then Toggle; the cell may be made anew meanwhile.
  void Click(TFolivexerShiftState shift) override;

 protected:
  virtual void Toggle() = 0;
};

class TFolivexerRadioGroupFieldItemWidgetViewInfo : public TFolivexerToggleWidgetViewInfo {
 public:
  using TFolivexerToggleWidgetViewInfo::TFolivexerToggleWidgetViewInfo;

 protected:
  // The group's ItemIndex := this item's index in the group.
  void Toggle() override;
};

class TFolivexerCheckBoxFieldWidgetViewInfo : public TFolivexerToggleWidgetViewInfo {
 public:
  using TFolivexerToggleWidgetViewInfo::TFolivexerToggleWidgetViewInfo;

 protected:
  // Checked := not Checked.
  void Toggle() override;
};

class TFolivexerSignatureFieldWidgetViewInfo : public TFolivexerWidgetViewInfo {
 public:
  using TFolivexerWidgetViewInfo::TFolivexerWidgetViewInfo;
  bool CanFocus() const override { return false; }
  void Click(TFolivexerShiftState /*shift*/) override {}
};

// --- Font fitting ---------------------------------------------------------------------

// The largest font size (points, at the paint device's resolution) at which
// a text fits a box, the limits following the zoom factor f: sizes from
// 4 f to 148 f (multi-line text at most 12 f), always within 1 to 10000.
class TPDFAdjustFontSizeHelper {
 public:
  TPDFAdjustFontSizeHelper(float viewerZoomScaleFactor, bool multiLine, double pixelsPerInch = 0);
  // Sets the font's point size for the box (pixels).
  static void Execute(const QSizeF& boundsSize, const QString& text, float viewerZoomScaleFactor, bool multiLine,
                      QFont& font, double pixelsPerInch = 0);
  void Calculate(const QSizeF& boundsSize, const QString& text, QFont& font) const;
  // The largest and smallest sizes the fitting may try for the box height.
  int32_t MaxFontSize(double boundsHeight) const;
  int32_t MinFontSize() const;
  // The fitting's measure: positive or zero when the text fits.
  double Measure(double available, double needed) const { return available - needed + (FMultiLine ? 0 : 2); }
  double PixelsPerInch() const { return FPixelsPerInch; }

 private:
  bool Fits(const QSizeF& boundsSize, const QString& text, const QFont& font) const;

  float FViewerZoomScaleFactor = 1;
  bool FMultiLine = false;
  double FPixelsPerInch = 96;
};

// The widget cell class registered for a field's class; nullptr for none.
using TFolivexerWidgetViewInfoCreate = std::unique_ptr<TFolivexerWidgetViewInfo> (*)(
    TFolivexerContainerController* controller, IFolivexerPageGeometry& geometry, TPDFReferencedObject* annotation,
    int32_t pageIndex, TPDFCustomWidget* widget, std::shared_ptr<TPDFCustomField> owner);

class TFolivexerWidgetViewInfoRegistry {
 public:
  // The creator for the field's own class; nullptr when none is registered.
  static TFolivexerWidgetViewInfoCreate Find(const TPDFCustomField* field);
};

// Registers the seven widget cells by field class (once per program).
void FolivexerRegisterWidgetViewInfos();

// The widget cell for a page object while fields are edited in place: the
// object must be a visible widget annotation whose document form knows its
// widget with a registered field class; nullptr otherwise.
std::unique_ptr<TFolivexerDocumentObjectViewInfo> FolivexerCreateWidgetViewInfo(
    TFolivexerContainerController* controller, IFolivexerPageGeometry& geometry, TPDFReferencedObject* object,
    int32_t pageIndex);

}  // namespace pdf

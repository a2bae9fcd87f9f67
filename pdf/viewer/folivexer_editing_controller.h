#pragma once
// In-place editing of form fields: the editing controller puts one of the
// platform's editors over the focused widget (folivexer_editors.h), starts it
// by a typed character, by the mouse or plainly, and carries the value back.
//
//   kind          editor          value
//   text          QLineEdit       the text
//   password      QLineEdit       the text, shown as bullets
//   multi-line    QPlainTextEdit  the text
//   combo box     QComboBox       the display value of the item chosen (null: none)
//   list box      TPDFListBox     [top index, selected indices...]
//
// One editor per kind is made on first use and kept; it is a child of the
// viewer's viewport, placed at the widget's edit bounds (a single-line
// editor widened to the right by its font's widest character) and masked
// by the widget's edit region, so it never covers the find panel. Editing
// starts only for a focused widget whose field is not read only, on a view
// that is not rotated, while the widget is shown (neither hidden nor "no
// view").
//
// Starting: by key the whole text is selected and the character typed
// replaces it; by mouse the caret goes where the mouse is; plainly the
// editor takes the focus when the viewer had it.
//
// Ending with accept writes the editor's value only when the user changed
// it and it differs from the field's; the write runs under the document
// repository's lock and the annotation's read lock (the renderer's thread
// reads appearances), which rebuilds the field's appearance. The viewer
// takes the focus back when the editor had it; the focused annotation stays.
//
// Keys inside an editor (FolivexerEditorKeyAction): Tab and Shift+Tab end
// with accept and move on among the annotations; Enter ends with accept in
// single-line editors, combo and list boxes (in a multi-line editor it
// breaks the line and Ctrl+Enter ends); Esc ends without accepting. The
// navigation keys go to the viewer where the editor has no use for them.
// Neither Tab nor Enter is then offered to the viewer as a typed character:
// only printable characters start editing.
//
// Main thread only.

#include "pdf/core/pdf_records.h"
#include "pdf/core/pdf_referenced.h"
#include "pdf/viewer/folivexer_editors.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <map>

class QKeyEvent;
class QWidget;

namespace pdf {

class TFolivexerController;
class TPDFCustomAnnotation;

// What an editor is asked to do with a key.
enum class TFolivexerEditorKeyAction {
  ekaEditor,  // the editor keeps it
  ekaViewer,  // the viewer's key handling takes it, the editor stays
  ekaAccept,  // editing ends with accept; then the viewer handles the key
  ekaCancel,  // editing ends without accepting
};

// The editor's state the key rules look at.
struct TFolivexerEditorKeyState {
  TFolivexerEditorKind Kind = TFolivexerEditorKind::ekNone;
  int32_t TextLength = 0;  // the editor's text (text editors)
  bool FieldValueEmpty = false;
  int32_t CaretPosition = 0;
  bool HasSelection = false;
  // Multi-line: the caret on the first / last line.
  bool CaretOnFirstLine = true;
  bool CaretOnLastLine = true;
};

// The key rules of an active editor (`key` a Qt key code).
TFolivexerEditorKeyAction FolivexerEditorKeyAction(int32_t key, Qt::KeyboardModifiers modifiers,
                                                   const TFolivexerEditorKeyState& state);

// The name pdfview and the tests use for an editor kind: text, multiline,
// password, combo, list; empty for none.
QString FolivexerEditorKindName(TFolivexerEditorKind kind);

class TFolivexerEditingController : public QObject {
 public:
  explicit TFolivexerEditingController(TFolivexerController& controller);
  ~TFolivexerEditingController() override;

  // Start editing; true when an editor is active afterwards.
  bool ShowEdit();
  bool ShowEditByKey(QChar key);
  bool ShowEditByMouse(TFolivexerShiftState shift);
  // Ends editing (nothing without an editor); with `accept` a changed value is written.
  void HideEdit(bool accept);
  // An editor is active and editing may go on.
  bool IsEditing() const;
  bool CanInitEditing() const;
  // Places the editor over the widget (after every layout).
  void UpdateEditPosition();
  // Lets the widget fit the editor's font to its text.
  void UpdateEditFontSize();

  // The active editor (nullptr without one) and its kind.
  QWidget* Editor() const { return FEdit; }
  TFolivexerEditorKind EditorKind() const { return FEditKind; }
  // The active editor or a widget inside it has the keyboard focus.
  bool EditorHasFocus() const;
  // The value the active editor holds (null without one).
  QVariant EditorValue() const;
  // The focused widget's view info, nullptr when the focused annotation is no widget.
  TFolivexerWidgetViewInfo* FocusedWidgetViewInfo() const;

  // An editor opened for the widget.
  std::function<void(TFolivexerWidgetViewInfo& widget, TFolivexerEditorKind kind)> OnEditShown;
  // The active editor closed.
  std::function<void()> OnEditHidden;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class TStart { sPlain, sKey, sMouse };
  bool Start(TStart start, QChar key, TFolivexerShiftState shift);
  bool Prepare(bool selectAll);
  QWidget* EditorFor(TFolivexerEditorKind kind);
  void ApplyProperties(QWidget* editor, const TFolivexerEditProperties& properties);
  void ApplyStyle(QWidget* editor, const TFolivexerEditStyle& style);
  void SetEditorValue(const QVariant& value);
  void ActivateByKey(QChar key);
  void ActivateByMouse(TFolivexerShiftState shift);
  bool HandleEditorKey(QKeyEvent* event);
  TFolivexerEditorKeyState KeyState() const;
  void WriteValue(TFolivexerWidgetViewInfo& widget, const QVariant& value);

  TFolivexerController& FController;
  std::map<TFolivexerEditorKind, QPointer<QWidget>> FEditList;
  QPointer<QWidget> FEdit;
  TFolivexerEditorKind FEditKind = TFolivexerEditorKind::ekNone;
  // The annotation the editor is open on (compared only, never used).
  const TPDFCustomAnnotation* FEditAnnotation = nullptr;
  TFolivexerEditProperties FProperties;
  // The value the editor started with: a value left as it was is not written.
  QVariant FStartValue;
  TIRect FEditPlaceBounds;
  TFolivexerShiftState FShift;
  bool FEditPreparing = false;
  bool FEditHiding = false;
  bool FSelectAll = false;
  // While a key that ended editing goes on to the viewer: it starts no editor.
  bool FForwardingKey = false;
};

}  // namespace pdf

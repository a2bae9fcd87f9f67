/*
 * Lays a Qt editor over the focused form field, fills it from the field and writes the edited
 * value back. The ShowEdit calls meet in Start, which has Prepare choose and fill the editor, then
 * shows it and hands it the key or click that opened it. While it is open, eventFilter sends its
 * key presses through FolivexerEditorKeyAction; HideEdit ends it, with WriteValue storing an
 * accepted change. A non-null FEdit marks an open editor, and flags refuse a start while one is
 * being prepared, hidden or passing on its closing key.
 */
#include "pdf/viewer/folivexer_editing_controller.h"

#include "pdf/document/pdf_document_repository.h"
#include "pdf/interactive/pdf_form.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_list_box.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_selection.h"
#include "pdf/viewer/folivexer_view_infos.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>
#include <mutex>

namespace pdf {

// --- Key rules -----------------------------------------------------------------------

TFolivexerEditorKeyAction FolivexerEditorKeyAction(int32_t key, Qt::KeyboardModifiers modifiers,
                                                   const TFolivexerEditorKeyState& state) {
  using A = TFolivexerEditorKeyAction;
  using K = TFolivexerEditorKind;
  const bool multiLine = state.Kind == K::ekMultiLine;
  // Settles the keys that need no caret; the navigation keys break out to the tests below. Ctrl
  // matters only to Enter in a multi-line editor, where it accepts instead of leaving the key to
  // the editor.
  switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return A::ekaAccept;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (multiLine && !modifiers.testFlag(Qt::ControlModifier)) return A::ekaEditor;
      return A::ekaAccept;
    case Qt::Key_Escape: return A::ekaCancel;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: break;
    default: return A::ekaEditor;
  }
  const bool textEditor = state.Kind == K::ekText || state.Kind == K::ekPassword || multiLine;
  // Choices and empty text have no caret to move, so navigation goes to the viewer.
  // FieldValueEmpty speaks of the stored value, so text just typed into an empty field does not
  // claim these keys.
  if (!textEditor || state.TextLength == 0 || state.FieldValueEmpty) return A::ekaViewer;
  // A selection blocks the start test but not the end test. With all of "abc" selected and the
  // caret at 3, Left stays in the editor and Right goes to the viewer; with the caret at 2, Right
  // stays too.
  const bool atStart = !state.HasSelection && state.CaretPosition == 0;
  const bool atEnd = state.CaretPosition >= state.TextLength;
  switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: return A::ekaViewer;
    // A multi-line editor moves between its lines; past the first or the last the view moves.
    case Qt::Key_Up: return !multiLine || state.CaretOnFirstLine ? A::ekaViewer : A::ekaEditor;
    case Qt::Key_Down: return !multiLine || state.CaretOnLastLine ? A::ekaViewer : A::ekaEditor;
    case Qt::Key_Home:
    case Qt::Key_Left: return atStart ? A::ekaViewer : A::ekaEditor;
    default: return atEnd ? A::ekaViewer : A::ekaEditor;
  }
}

QString FolivexerEditorKindName(TFolivexerEditorKind kind) {
  using K = TFolivexerEditorKind;
  switch (kind) {
    case K::ekText: return QStringLiteral("text");
    case K::ekMultiLine: return QStringLiteral("multiline");
    case K::ekPassword: return QStringLiteral("password");
    case K::ekComboBox: return QStringLiteral("combo");
    case K::ekListBox: return QStringLiteral("list");
    case K::ekNone: break;
  }
  return {};
}

// --- Controller ----------------------------------------------------------------------

namespace {

// Empty for a null value, an empty text or a list without a selection.
bool IsEmptyValue(const QVariant& value) {
  if (value.isNull() || !value.isValid()) return true;
  // One number alone is not a selection: {4} counts as empty, {4, 7} does not. The exact type test
  // leaves a value that merely converts to a list to the text test below.
  if (value.canConvert<QList<int>>() && value.metaType() == QMetaType::fromType<QList<int>>())
    return value.value<QList<int>>().size() <= 1;
  return value.toString().isEmpty();
}

}  // namespace

TFolivexerEditingController::TFolivexerEditingController(TFolivexerController& controller)
    : FController(controller) {}

TFolivexerEditingController::~TFolivexerEditingController() {
  // The editors are the viewport's children: they go with this controller.
  for (auto& [kind, editor] : FEditList)
    if (editor) {
      // The filter goes before the delete, so events sent during the destruction do not come here.
      // A slot whose editor was destroyed earlier with the viewport is null and was skipped.
      editor->removeEventFilter(this);
      for (QWidget* child : editor->findChildren<QWidget*>()) child->removeEventFilter(this);
      delete editor.data();
    }
}

// Searches the cells of the pages that have a view info. The result is good only until the cells
// are rebuilt, so callers ask again instead of storing it.
TFolivexerWidgetViewInfo* TFolivexerEditingController::FocusedWidgetViewInfo() const {
  const TPDFCustomAnnotation* focused = FController.FocusedAnnotation();
  if (!focused) return nullptr;
  TFolivexerPagesViewInfo& pages = FController.Viewer().PagesViewInfo();
  for (int32_t i = 0; i < FController.Viewer().PageCount(); ++i) {
    TFolivexerPageViewInfo* page = pages.FindPageViewInfo(i);
    if (!page) continue;
    for (int32_t j = 0; j < page->Count(); ++j) {
      TFolivexerCellViewInfo& cell = page->Cells(j);
      if (!cell.IsWidgetViewInfo()) continue;
      auto* widget = static_cast<TFolivexerWidgetViewInfo*>(&cell);
      if (widget->Annotation() == focused) return widget;
    }
  }
  return nullptr;
}

// Asked afresh at every start and by IsEditing, so a change of options, rotation, focus or
// visibility counts at once.
bool TFolivexerEditingController::CanInitEditing() const {
  const TPDFCustomViewer& viewer = FController.Viewer();
  if (!viewer.OptionsForm().AllowEdit() || viewer.RotationAngle() != TRotationAngle::ra0) return false;
  TFolivexerWidgetViewInfo* widget = FocusedWidgetViewInfo();
  if (!widget || !widget->Field() || !widget->Widget()) return false;
  return !widget->Field()->ReadOnly() && widget->Widget()->GetVisible();
}

// Narrower than FEdit alone: an editor still on screen does not count once the view is rotated or
// the focus has gone to a read-only field.
bool TFolivexerEditingController::IsEditing() const { return FEdit && CanInitEditing(); }

bool TFolivexerEditingController::EditorHasFocus() const {
  if (!FEdit) return false;
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == FEdit || FEdit->isAncestorOf(focus));
}

bool TFolivexerEditingController::ShowEdit() { return Start(TStart::sPlain, QChar(), {}); }

bool TFolivexerEditingController::ShowEditByKey(QChar key) { return Start(TStart::sKey, key, {}); }

bool TFolivexerEditingController::ShowEditByMouse(TFolivexerShiftState shift) {
  return Start(TStart::sMouse, QChar(), shift);
}

// Tells whether an editor is open at the end, not whether this call opened one: a refused start
// answers true while an earlier editor is still there.
bool TFolivexerEditingController::Start(TStart start, QChar key, TFolivexerShiftState shift) {
  if (FEditPreparing || FEditHiding || FForwardingKey || !CanInitEditing()) return FEdit != nullptr;
  // The widget's editor is open already (the release of the press that opened it).
  if (FEdit && FEditAnnotation == FController.FocusedAnnotation()) return true;
  bool prepared = false;
  try {
    {
      FEditPreparing = true;
      struct TReset {
        bool& Flag;
        ~TReset() { Flag = false; }
      } reset{FEditPreparing};
      prepared = Prepare(start == TStart::sKey);
    }
    if (!prepared) return FEdit != nullptr;
    FController.SelectionController().ClearAndNotify(true);
    TPDFCustomViewer& viewer = FController.Viewer();
    // Read before the editor is shown. A plain start takes the focus only from the viewer, not
    // from another control of the window; a key or mouse start takes it in any case.
    const bool viewerFocused = viewer.HasViewerFocus();
    FEdit->show();
    FEdit->raise();
    switch (start) {
      case TStart::sPlain:
        if (viewerFocused) FEdit->setFocus(Qt::OtherFocusReason);
        break;
      case TStart::sKey: ActivateByKey(key); break;
      case TStart::sMouse:
        FShift = shift;
        ActivateByMouse(shift);
        break;
    }
    // Looked up again because the activation sends events, which can rebuild the cells.
    if (TFolivexerWidgetViewInfo* widget = FocusedWidgetViewInfo()) {
      widget->Invalidate();
      if (OnEditShown) OnEditShown(*widget, FEditKind);
    }
  } catch (...) {
    // Closes without writing, so no half-opened editor stays behind, and leaves the error to the
    // caller.
    HideEdit(false);
    throw;
  }
  return FEdit != nullptr;
}

bool TFolivexerEditingController::Prepare(bool selectAll) {
  TFolivexerWidgetViewInfo* widget = FocusedWidgetViewInfo();
  if (!widget) return false;
  TFolivexerEditProperties properties;
  // The new field is checked before the old editor is closed, so a widget without an editor kind
  // leaves the earlier editor open.
  if (!widget->TryGetProperties(properties) || properties.Kind == TFolivexerEditorKind::ekNone) return false;
  // Another widget's editor still open ends without accepting.
  if (FEdit) HideEdit(false);
  QWidget* editor = EditorFor(properties.Kind);
  if (!editor) return false;
  editor->hide();
  // These fields are set before the value goes in, because filling the editor fires textChanged,
  // whose handlers read FEdit and FProperties.MaxLength.
  FEdit = editor;
  FEditAnnotation = widget->Annotation();
  FEditKind = properties.Kind;
  FProperties = properties;
  FSelectAll = selectAll;
  // Properties come before the value: a combo box looks for its value among the items, and a line
  // edit cuts the text to the length set here.
  ApplyProperties(editor, properties);
  TFolivexerEditStyle style;
  widget->InitStyle(style);
  ApplyStyle(editor, style);
  FEditPlaceBounds = widget->EditBounds();
  SetEditorValue(widget->EditValue());
  // Read back from the editor, which may not show the whole stored value. A stored "abcdef" with a
  // maximum of 4 shows "abcd"; that becomes the start value, so accepting without a change writes
  // nothing and the stored text stays whole.
  FStartValue = EditorValue();
  UpdateEditPosition();
  UpdateEditFontSize();
  return true;
}

// Editors are made on first need and reused, one per kind, so ApplyProperties has to reset what an
// earlier field set. If an editor is destroyed its slot reads null, and a new one is made.
QWidget* TFolivexerEditingController::EditorFor(TFolivexerEditorKind kind) {
  QPointer<QWidget>& slot = FEditList[kind];
  if (slot) return slot;
  QWidget* parent = FController.Viewer().viewport();
  QWidget* editor = nullptr;
  switch (kind) {
    case TFolivexerEditorKind::ekText:
    case TFolivexerEditorKind::ekPassword: {
      auto* edit = new QLineEdit(parent);
      edit->setFrame(false);
      QObject::connect(edit, &QLineEdit::textChanged, this, [this] { UpdateEditFontSize(); });
      editor = edit;
      break;
    }
    case TFolivexerEditorKind::ekMultiLine: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setFrameShape(QFrame::NoFrame);
      edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      edit->setTabChangesFocus(true);
      QObject::connect(edit, &QPlainTextEdit::textChanged, this, [this, edit] {
        // The field's maximum length holds in the editor too.
        if (FProperties.MaxLength > 0 && edit->document()->characterCount() - 1 > FProperties.MaxLength) {
          // characterCount() includes the closing paragraph mark. With a maximum of 5, "abcdefg"
          // counts 8, so the length is 7; the selection runs from 7 back to 5 and "fg" goes. The
          // tail is cut wherever the typing was. The removal fires textChanged again, now with a
          // length that passes.
          QTextCursor cursor = edit->textCursor();
          cursor.movePosition(QTextCursor::End);
          cursor.setPosition(FProperties.MaxLength, QTextCursor::KeepAnchor);
          cursor.removeSelectedText();
        }
        UpdateEditFontSize();
      });
      editor = edit;
      break;
    }
    case TFolivexerEditorKind::ekComboBox: {
      auto* combo = new QComboBox(parent);
      combo->setFrame(false);
      editor = combo;
      break;
    }
    case TFolivexerEditorKind::ekListBox: editor = new TPDFListBox(parent); break;
    case TFolivexerEditorKind::ekNone: return nullptr;
  }
  editor->hide();
  editor->setAutoFillBackground(true);
  editor->installEventFilter(this);
  // Qt delivers a key to the widget that has the focus, which may be a child, so the children need
  // the filter too.
  for (QWidget* child : editor->findChildren<QWidget*>()) child->installEventFilter(this);
  slot = editor;
  return editor;
}

void TFolivexerEditingController::ApplyProperties(QWidget* editor, const TFolivexerEditProperties& properties) {
  const Qt::Alignment horizontal = properties.Alignment & Qt::AlignHorizontal_Mask;
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    edit->setEchoMode(properties.Kind == TFolivexerEditorKind::ekPassword ? QLineEdit::Password : QLineEdit::Normal);
    // Without a limit Qt's default of 32767 is set again, else the limit of the last field shown
    // in this editor would stay.
    edit->setMaxLength(properties.MaxLength > 0 ? properties.MaxLength : 32767);
    edit->setAlignment(horizontal | Qt::AlignVCenter);
    edit->setReadOnly(properties.ReadOnly);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
    memo->setVerticalScrollBarPolicy(properties.VerticalScrollBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    memo->setReadOnly(properties.ReadOnly);
    QTextOption option = memo->document()->defaultTextOption();
    option.setAlignment(horizontal);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->document()->setDefaultTextOption(option);
  } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    // Filling an empty combo box makes its first item current; signals are held back, and
    // SetEditorValue picks the field's item afterwards.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(properties.Items);
  } else if (auto* list = qobject_cast<TPDFListBox*>(editor)) {
    list->SetProperties(properties);
  }
  // Widgets the list box made for its items take the key rules too.
  for (QWidget* child : editor->findChildren<QWidget*>()) {
    child->removeEventFilter(this);
    child->installEventFilter(this);
  }
}

void TFolivexerEditingController::ApplyStyle(QWidget* editor, const TFolivexerEditStyle& style) {
  QPalette palette = editor->palette();
  // Editor kinds paint from different palette roles, so each colour goes into three, and into all
  // the groups so that the look stays when the window loses activation.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    if (style.Color.isValid()) {
      palette.setColor(group, QPalette::Base, style.Color);
      palette.setColor(group, QPalette::Window, style.Color);
      palette.setColor(group, QPalette::Button, style.Color);
    }
    if (style.TextColor.isValid()) {
      palette.setColor(group, QPalette::Text, style.TextColor);
      palette.setColor(group, QPalette::WindowText, style.TextColor);
      palette.setColor(group, QPalette::ButtonText, style.TextColor);
    }
  }
  editor->setPalette(palette);
  editor->setFont(style.Font);
}

void TFolivexerEditingController::SetEditorValue(const QVariant& value) {
  QWidget* editor = FEdit;
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
    edit->setText(value.toString());
    edit->setModified(false);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
    memo->setPlainText(value.toString());
  } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
    const QSignalBlocker block(combo);
    // A value missing from the items gives -1, as a null one does: no item is current and
    // EditorValue answers an invalid variant. That is the start value too, so closing unchanged
    // keeps the stored value.
    combo->setCurrentIndex(value.isNull() ? -1 : combo->findText(value.toString(), Qt::MatchExactly));
  } else if (auto* list = qobject_cast<TPDFListBox*>(editor)) {
    list->SetValue(value.value<QList<int>>());
  }
}

// HideEdit compares this with the start value, which was read here as well, so both have the
// editor's own type: text, a list of numbers, or an invalid variant for a combo box without a
// choice.
QVariant TFolivexerEditingController::EditorValue() const {
  QWidget* editor = FEdit;
  if (auto* edit = qobject_cast<QLineEdit*>(editor)) return edit->text();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) return memo->toPlainText();
  if (auto* combo = qobject_cast<QComboBox*>(editor))
    return combo->currentIndex() < 0 ? QVariant() : QVariant(combo->currentText());
  if (auto* list = qobject_cast<TPDFListBox*>(editor)) return QVariant::fromValue(list->Value());
  return {};
}

void TFolivexerEditingController::ActivateByKey(QChar key) {
  FEdit->setFocus(Qt::OtherFocusReason);
  const QString text = key.isNull() ? QString() : QString(key);
  if (auto* edit = qobject_cast<QLineEdit*>(FEdit.data())) {
    // The typed character replaces the old text: "abc" and the key x give "x". A null key only
    // selects. insert() would change a read-only editor too, hence the test.
    edit->selectAll();
    if (!text.isEmpty() && !edit->isReadOnly()) edit->insert(text);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(FEdit.data())) {
    memo->selectAll();
    if (!text.isEmpty() && !memo->isReadOnly()) memo->insertPlainText(text);
  } else if (!text.isEmpty()) {
    // Choices: the character looks for the item it begins.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : FEdit.data();
    // Carries the character but no key code. The event filter sees key 0, which the key rules give
    // to the editor, so the press reaches the target.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
  }
}

void TFolivexerEditingController::ActivateByMouse(TFolivexerShiftState shift) {
  FEdit->setFocus(Qt::MouseFocusReason);
  // The click that opened the editor went to the viewer, so its position is taken from there and
  // mapped into the editor.
  const TIPoint mouse = FController.Viewer().CurrentMousePosition();
  const QPoint inViewport(mouse.X, mouse.Y);
  const QPoint local = FEdit->mapFrom(FController.Viewer().viewport(), inViewport);
  if (auto* edit = qobject_cast<QLineEdit*>(FEdit.data())) {
    edit->deselect();
    edit->setCursorPosition(edit->cursorPositionAt(local));
    return;
  }
  if (auto* memo = qobject_cast<QPlainTextEdit*>(FEdit.data())) {
    // cursorForPosition() counts from the inner viewport, not from the editor's outer frame.
    const QPoint inner = memo->viewport()->mapFrom(memo, local);
    memo->setTextCursor(memo->cursorForPosition(inner));
    return;
  }
  // Choices take the click itself (the combo box opens, the list selects).
  QWidget* target = FEdit->childAt(local);
  if (!target) target = FEdit;
  const QPointF at = target->mapFrom(FEdit.data(), local);
  const QPointF global = target->mapToGlobal(at);
  Qt::KeyboardModifiers modifiers;
  if (shift.Contains(TFolivexerShiftFlag::ssShift)) modifiers |= Qt::ShiftModifier;
  if (shift.Contains(TFolivexerShiftFlag::ssCtrl)) modifiers |= Qt::ControlModifier;
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, modifiers);
  QApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, modifiers);
  // The press may have closed the editor or hidden the target; the release is then dropped.
  if (FEdit && target->isVisible()) QApplication::sendEvent(target, &release);
}

void TFolivexerEditingController::UpdateEditPosition() {
  if (!FEdit) return;
  TFolivexerWidgetViewInfo* widget = FocusedWidgetViewInfo();
  if (!widget) return;
  FEditPlaceBounds = widget->EditBounds();
  QRect r = FEditPlaceBounds.ToQRect();
  QRegion region;
  if (widget->GetEditRegion(region)) {
    // The extra room is one widest character: a width of 100 with a maxWidth of 12 becomes 112.
    // The mask set below keeps what lies outside the region from showing.
    if (widget->NeedExtraEditWidth()) r.setWidth(r.width() + QFontMetrics(FEdit->font()).maxWidth());
    FEdit->setGeometry(r);
    FEdit->setMask(region);
  } else {
    FEdit->setGeometry(r);
    // Removes a mask left by an earlier field or position, as the editor is reused.
    FEdit->clearMask();
  }
}

void TFolivexerEditingController::UpdateEditFontSize() {
  if (!FEdit) return;
  if (TFolivexerWidgetViewInfo* widget = FocusedWidgetViewInfo()) widget->UpdateEditFontSize(FEdit);
}

void TFolivexerEditingController::HideEdit(bool accept) {
  if (!FEdit || FEditHiding) return;
  // Moving the focus and hiding the editor send events that can lead back here or into Start; both
  // return while the flag is up. It stays up through OnEditHidden, so a handler cannot open the
  // next editor from there.
  FEditHiding = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FEditHiding};
  QWidget* editor = FEdit;
  TPDFCustomViewer& viewer = FController.Viewer();
  const bool hadFocus = EditorHasFocus();
  TFolivexerWidgetViewInfo* widget = FocusedWidgetViewInfo();
  if (accept && widget && widget->Field() && !FProperties.ReadOnly) {
    const QVariant value = EditorValue();
    // A write is spared when the value is as it was at the start or the field already holds it. If
    // the write throws, the editor stays open with its text. The cell must not be used after the
    // write, as it may be gone.
    if (value != FStartValue && value != widget->EditValue()) WriteValue(*widget, value);
  } else if (widget) {
    widget->Invalidate();
  }
  FStartValue = QVariant();
  // Cleared before the focus moves and the editor hides, so events from those steps pass
  // eventFilter as if no editor were open.
  FEdit = nullptr;
  FEditAnnotation = nullptr;
  FEditKind = TFolivexerEditorKind::ekNone;
  // Done before hide(), because Qt hands the focus of a widget being hidden to the next one in the
  // tab order.
  if (hadFocus) viewer.FocusControl();
  editor->hide();
  editor->clearMask();
  viewer.viewport()->update();
  if (OnEditHidden) OnEditHidden();
}

void TFolivexerEditingController::WriteValue(TFolivexerWidgetViewInfo& widget, const QVariant& value) {
  // The cells go with the change of the interactive layer the write causes:
  // what is needed afterwards is taken now.
  TPDFRef<TPDFCustomAnnotation> annotation(widget.Annotation());
  const int32_t pageIndex = widget.PageIndex();
  {
    // The annotation's lock comes first, then the repository's, the same order as in the document
    // state; the other way round, two threads could wait for each other. Both are released before
    // the annotation list is read below.
    std::unique_ptr<std::lock_guard<std::recursive_mutex>> guard;
    if (annotation) guard = std::make_unique<std::lock_guard<std::recursive_mutex>>(annotation->ReadLock());
    TPDFDocumentRepository* repository = annotation ? annotation->GetRepository() : nullptr;
    std::unique_ptr<TPDFDocumentRepository::TLock> lock;
    if (repository) lock = std::make_unique<TPDFDocumentRepository::TLock>(*repository);
    widget.SetEditValue(value);
  }
  // The focus stays with the annotation while it is still on its page.
  TPDFCustomViewer& viewer = FController.Viewer();
  // Acts only if the write left no focused annotation; a focus set meanwhile is kept. The index is
  // tested against the present page count.
  if (annotation && !FController.FocusedAnnotation() && pageIndex >= 0 && pageIndex < viewer.PageCount())
    if (TFolivexerDocumentState* state = viewer.FolivexerDocumentState()) {
      const TPDFObjectList<TPDFCustomAnnotation>& list = state->AnnotationList(pageIndex);
      for (int32_t i = 0; i < list.Count(); ++i)
        if (list.Items(i) == annotation.Get()) {
          FController.SetFocusedAnnotation(annotation.Get());
          break;
        }
    }
  viewer.viewport()->update();
}

// --- Keys of the editor --------------------------------------------------------------

TFolivexerEditorKeyState TFolivexerEditingController::KeyState() const {
  TFolivexerEditorKeyState state;
  state.Kind = FEditKind;
  if (TFolivexerWidgetViewInfo* widget = FocusedWidgetViewInfo()) state.FieldValueEmpty = IsEmptyValue(widget->EditValue());
  if (auto* edit = qobject_cast<QLineEdit*>(FEdit.data())) {
    state.TextLength = int32_t(edit->text().size());
    state.CaretPosition = edit->cursorPosition();
    state.HasSelection = edit->hasSelectedText();
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(FEdit.data())) {
    const QTextCursor cursor = memo->textCursor();
    // The closing paragraph mark is taken off: "ab" and "cd" on two lines count 6, so the length
    // is 5, which is also the caret's last position.
    state.TextLength = int32_t(memo->document()->characterCount() - 1);
    state.CaretPosition = cursor.position();
    state.HasSelection = cursor.hasSelection();
    const QTextBlock block = cursor.block();
    const int32_t lineInBlock = block.layout() ? block.layout()->lineForTextPosition(cursor.positionInBlock()).lineNumber() : 0;
    const int32_t linesInBlock = block.layout() ? block.layout()->lineCount() : 1;
    state.CaretOnFirstLine = block == memo->document()->firstBlock() && lineInBlock <= 0;
    state.CaretOnLastLine = block == memo->document()->lastBlock() && lineInBlock >= linesInBlock - 1;
  }
  return state;
}

bool TFolivexerEditingController::HandleEditorKey(QKeyEvent* event) {
  const TFolivexerEditorKeyAction action = FolivexerEditorKeyAction(event->key(), event->modifiers(), KeyState());
  using A = TFolivexerEditorKeyAction;
  if (action == A::ekaEditor) return false;
  // A combo box's open list keeps its keys.
  if (auto* combo = qobject_cast<QComboBox*>(FEdit.data()); combo && combo->view() && combo->view()->isVisible())
    return false;
  TPDFCustomViewer& viewer = FController.Viewer();
  if (action == A::ekaCancel) {
    // Escape ends here and is not passed on to the viewer, unlike the keys that accept.
    HideEdit(false);
    return true;
  }
  int32_t key = event->key();
  TFolivexerShiftState shift = FolivexerShiftState(event->modifiers(), QGuiApplication::mouseButtons());
  // Qt reports Shift+Tab as Backtab; the viewer gets it as Tab with Shift.
  if (key == Qt::Key_Backtab) {
    key = Qt::Key_Tab;
    shift.Include(TFolivexerShiftFlag::ssShift);
  }
  // The editor is closed first, so the viewer handles Tab or Enter with the value already written.
  // A key meant for the viewer alone does not close it here.
  if (action == A::ekaAccept) HideEdit(true);
  // The viewer handles the key as its own; an ending key starts no editor there.
  const bool forwarding = FForwardingKey;
  // While this is true Start refuses, so the Enter that closed an editor does not open it again.
  // The earlier value is put back on leaving, which keeps nested calls right.
  FForwardingKey = action == A::ekaAccept;
  struct TReset {
    bool& Flag;
    bool Value;
    ~TReset() { Flag = Value; }
  } reset{FForwardingKey, forwarding};
  viewer.InputRouter().KeyDown(key, shift);
  return true;
}

bool TFolivexerEditingController::eventFilter(QObject* watched, QEvent* event) {
  // Hidden editors of other kinds keep the filter installed; their events, and those arriving when
  // no editor is open, pass on unhandled.
  if (!FEdit || !watched->isWidgetType()) return QObject::eventFilter(watched, event);
  auto* widget = static_cast<QWidget*>(watched);
  if (widget != FEdit && !FEdit->isAncestorOf(widget)) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::ShortcutOverride) {
    // Esc, Tab and Enter are the editor's before any shortcut of the window.
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt sends ShortcutOverride before it looks for a shortcut; accepting it makes the key arrive
    // as a KeyPress, handled below. Plain Enter in a multi-line editor is the editor's own and is
    // not claimed here.
    if (FolivexerEditorKeyAction(key->key(), key->modifiers(), KeyState()) != TFolivexerEditorKeyAction::ekaEditor &&
        (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
         key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
      event->accept();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) return HandleEditorKey(static_cast<QKeyEvent*>(event));
  return QObject::eventFilter(watched, event);
}

}  // namespace pdf

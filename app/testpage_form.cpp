/*
 * Runs the dialog in which a user checks and completes the attribute values of a document before
 * its note is handed over. The model turns table records into grid rows, and an edit travels from
 * the combo box through the validator and the delegate to setData, which posts it to the table or
 * returns a hint. ShowEx loads header and footer, prefills the inputs of a new document and then
 * shows the dialog or, with AutoSave, finishes at once. FinishCheck stores the open editor's text
 * before it tests the required inputs, builds the note and fires PDFCheckFinishEvent.
 */
#include "app/testpage_form.h"

#include "app/data/client_routines.h"
#include "app/data/data_module.h"
#include "app/data/mem_data.h"
#include "app/look_and_feel.h"
#include "app/transfer_note.h"
#include "platform/codepage/cp1252.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace orvo {

namespace {

// Columns of the attribute table. The model looks them up with FindField and treats a missing one
// as empty; PrefillInputs and HasBlankRequiredInput use FieldByName, with SystemIndex as the one
// optional column.
const QString cFieldIndexName = QStringLiteral("IndexName");
const QString cFieldTextin = QStringLiteral("Textin");
const QString cFieldInputDescription = QStringLiteral("InputDescription");
const QString cFieldValues = QStringLiteral("Values");
const QString cFieldRequired = QStringLiteral("Required");
const QString cFieldShow = QStringLiteral("Show");
const QString cFieldDocumentation = QStringLiteral("Documentation");
const QString cFieldUse = QStringLiteral("Use");
const QString cFieldSystemIndex = QStringLiteral("SystemIndex");

// The designed widths of the columns and the height of the button panel.
constexpr int cAttributeWidth = 133;
// A lower bound for the window width computed in RowsSize; the column itself stretches with the
// grid.
constexpr int cValuesWidth = 244;
// Sets the panel's fixed height and is added in RowsSize, so both uses must keep the same value.
constexpr int cButtonPanelHeight = 40;

// Background of the "Attribute" column (ARGB FF98BADC).
const QColor cAttributeBackground(0x98, 0xBA, 0xDC);
const QColor cPreviewText(0x2F, 0x4F, 0x7F);
const QColor cGridLine(0xC8, 0xD0, 0xDA);

}  // namespace

// ---------------------------------------------------------------- messages

void TMessageBoxPrompt::ShowMessage(QWidget* parent, const QString& text) {
  // Blocks until the user has confirmed, so code after a Message call runs with the box gone.
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
  box.exec();
}

// Returns true just for a click on the yes button. Enter without a move of the focus, and Escape,
// both land on the no button, so a careless key press does not agree to anything.
bool IOrvoPrompt::Ask(QWidget* parent, const QString& text, const QString& yes, const QString& no) {
  QMessageBox box(QMessageBox::Question, QGuiApplication::applicationDisplayName(), text, QMessageBox::NoButton,
                  parent);
  // Plain text: a question may quote a file's name.
  box.setTextFormat(Qt::PlainText);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QPushButton* yesButton = box.addButton(yes, QMessageBox::AcceptRole);
  QPushButton* noButton = box.addButton(no, QMessageBox::RejectRole);
  box.setDefaultButton(noButton);
  box.setEscapeButton(noButton);
  box.exec();
  return box.clickedButton() == yesButton;
}

// ---------------------------------------------------------------- grid model

TTestpageGridModel::TTestpageGridModel(TMemData* table, QObject* parent)
    : QAbstractTableModel(parent), FTable(table) {
  // The listener captures this and is taken off again in the destructor, so the table must outlive
  // the model.
  FListenerId = FTable->AddChangeListener([this](TDataEvent event) { TableChanged(event); });
  Refresh();
}

TTestpageGridModel::~TTestpageGridModel() { FTable->RemoveChangeListener(FListenerId); }

void TTestpageGridModel::SetFilterShownAndUsed(bool value) {
  // The rows follow the table by themselves: an unchanged filter leaves the
  // grid (and an open editor) as it is.
  if (FFilterShownAndUsed == value) return;
  // The flag is set first because Refresh reads it while it rebuilds the rows.
  FFilterShownAndUsed = value;
  Refresh();
}

// Reads a cell by zero-based record number without moving the table's cursor in this method. A
// missing column, a closed table or a record out of range gives an invalid QVariant, so callers
// may pass the -1 of RecordOfRow and get an empty text or false.
QVariant TTestpageGridModel::Value(int record, const QString& fieldName) const {
  const TField* field = FTable->FindField(fieldName);
  if (!field || !FTable->Active() || record < 0 || record >= FTable->RecordCount()) return QVariant();
  return FTable->VisibleValue(record, field);
}

// Rebuilds the row list from the table. A record with documentation takes two rows, the preview
// line first: if of records 0 and 1 just record 1 has documentation, the rows are record 0,
// preview of 1, record 1. Row and record numbers therefore differ and must be converted with
// RecordOfRow and RowOfRecord.
void TTestpageGridModel::Refresh() {
  beginResetModel();
  FRows.clear();
  const int count = FTable->Active() ? FTable->RecordCount() : 0;
  for (int record = 0; record < count; ++record) {
    // Both flags must be true. A table without a Show or Use column yields false here, which
    // leaves the filtered grid empty.
    if (FFilterShownAndUsed &&
        !(Value(record, cFieldShow).toBool() && Value(record, cFieldUse).toBool()))
      continue;
    if (!IsBlankInput(Value(record, cFieldDocumentation).toString())) FRows.push_back({record, true});
    FRows.push_back({record, false});
  }
  // The old row number means nothing in the new list; -1 matches no header section, so no arrow is
  // drawn until a row becomes current again.
  FIndicatorRow = -1;
  endResetModel();
  // Sent after the reset has ended, because the grid sets its spans from the new rows, and a span
  // belongs to a row number.
  emit RowsRebuilt();
}

// Rebuilds the grid on changes made elsewhere. Scrolling changes no data, and the model's own
// posting in setData must not reset the grid while its editor is open.
void TTestpageGridModel::TableChanged(int event) {
  if (FInSetData || event == deDataSetScroll) return;
  Refresh();
}

bool TTestpageGridModel::IsPreviewRow(int row) const {
  return row >= 0 && row < int(FRows.size()) && FRows[size_t(row)].Preview;
}

int TTestpageGridModel::RecordOfRow(int row) const {
  return row >= 0 && row < int(FRows.size()) ? FRows[size_t(row)].Record : -1;
}

// Finds the value row of a record, not its preview line. Returns -1 for a record that the filter
// leaves out.
int TTestpageGridModel::RowOfRecord(int record) const {
  for (size_t i = 0; i < FRows.size(); ++i)
    if (FRows[i].Record == record && !FRows[i].Preview) return int(i);
  return -1;
}

// The choices for the editor's popup, one for each line of the Values text.
QStringList TTestpageGridModel::ValuesOfRow(int row) const {
  return SplitNoteLines(Value(RecordOfRow(row), cFieldValues).toString());
}

QString TTestpageGridModel::IndexNameOfRow(int row) const {
  return Value(RecordOfRow(row), cFieldIndexName).toString();
}

// 0 means that no length is known; InputRefusal then leaves out its length test.
int TTestpageGridModel::InputMaxLength() const {
  const TField* field = FTable->FindField(cFieldTextin);
  return field ? field->Size() : 0;
}

// Returns the reason why a text cannot be stored, or an empty string when it can. The validator
// asks while the user types and setData asks again before posting, so both follow one rule. The
// length is counted in UTF-16 units: a character outside the basic plane uses up two of the
// field's places.
QString TTestpageGridModel::InputRefusal(const QString& text) const {
  const int max = InputMaxLength();
  if (max > 0 && text.size() > max) return QStringLiteral("Höchstens %1 Zeichen sind möglich.").arg(max);
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t cp = text.at(i).unicode();
    qsizetype units = 1;
    // A surrogate pair is tested and quoted as one character. For U+1F600, stored as D83D DE00,
    // units becomes 2, the message shows both halves together, and the loop would step over both.
    // A single surrogate without its partner is tested by its own code.
    if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      units = 2;
    }
    if (platform::UnicodeToCp1252(cp) < 0)
      return QStringLiteral("Das Zeichen \u201E%1\u201C kann nicht gespeichert werden.").arg(text.mid(i, units));
    i += units - 1;
  }
  return QString();
}

// Moves the arrow in the row header. The new row is stored before the signals go out, since
// headerData compares against it; the old and the new section are repainted and the others left
// alone. A row of -1 removes the arrow.
void TTestpageGridModel::SetIndicatorRow(int row) {
  const int old = FIndicatorRow;
  FIndicatorRow = row;
  if (old >= 0 && old < rowCount()) emit headerDataChanged(Qt::Vertical, old, old);
  if (row >= 0 && row < rowCount()) emit headerDataChanged(Qt::Vertical, row, row);
}

int TTestpageGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FRows.size());
}

int TTestpageGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// A preview row answers for its first column alone, because the grid spans that cell over the
// whole row. For a value cell, display and edit role give the same text, which the delegate
// compares with the editor's to see whether anything changed.
QVariant TTestpageGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return QVariant();
  const TGridRow& row = FRows[size_t(index.row())];
  if (row.Preview) {
    if (index.column() != colAttribute) return QVariant();
    switch (role) {
      case Qt::DisplayRole: {
        // One line: the grid shows the text's beginning and an ellipsis.
        QString text = Value(row.Record, cFieldDocumentation).toString();
        // Line breaks and runs of blanks become single blanks here; the tooltip keeps the text as
        // stored.
        return SplitNoteLines(text).join(QLatin1Char(' ')).simplified();
      }
      case Qt::ToolTipRole: return Value(row.Record, cFieldDocumentation).toString();
      case Qt::FontRole: {
        QFont font;
        font.setItalic(true);
        return font;
      }
      case Qt::ForegroundRole: return cPreviewText;
      default: return QVariant();
    }
  }
  if (index.column() == colAttribute) {
    switch (role) {
      case Qt::DisplayRole: return Value(row.Record, cFieldInputDescription).toString();
      case Qt::FontRole: {
        QFont font;
        font.setBold(true);
        return font;
      }
      case Qt::BackgroundRole: return cAttributeBackground;
      default: return QVariant();
    }
  }
  if (role == Qt::DisplayRole || role == Qt::EditRole) return Value(row.Record, cFieldTextin).toString();
  return QVariant();
}

// Posts one value to the table. A refused text does not touch the table, and its reason is kept in
// FLastError for the delegate to show. The table's cursor is left on the edited record, so code
// that relies on its position must save it first.
bool TTestpageGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const QString text = value.toString();
  const QString refusal = InputRefusal(text);
  if (!refusal.isEmpty()) {
    FLastError = refusal;
    return false;
  }
  const int record = RecordOfRow(index.row());
  bool ok = true;
  // While this is set, TableChanged ignores the events of the posting below; a model reset at this
  // point would take the editor away that is just being committed.
  FInSetData = true;
  try {
    // SetRecNo counts from 1, the grid's records from 0: record 0 is reached with 1.
    FTable->SetRecNo(record + 1);
    FTable->Edit();
    FTable->FieldByName(cFieldTextin)->SetAsString(text);
    FTable->Post();
    FLastError.clear();
  } catch (const EMemDataError& e) {
    // The error may come before or after the table has entered its edit state, hence the test.
    // Without Cancel the half-made edit would stay pending.
    if (FTable->State() == dsEdit || FTable->State() == dsInsert) FTable->Cancel();
    FLastError = e.Message();
    ok = false;
  }
  FInSetData = false;
  // Views learn of the new text from this signal, as the rebuild was held back. The row list stays
  // valid, since Textin decides neither about the filter nor about preview lines.
  if (ok) emit dataChanged(index, index);
  return ok;
}

QVariant TTestpageGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Vertical) return section == FIndicatorRow ? QStringLiteral("\u25B6") : QString();
  switch (section) {
    case colAttribute: return QStringLiteral("Attribute");
    case colWerte: return QStringLiteral("Werte");
    default: return QVariant();
  }
}

// Preview rows can be neither selected nor edited. Values can be edited while the table accepts
// changes, which is why LoadHeaderFooter lifts its read-only state before the dialog is shown.
Qt::ItemFlags TTestpageGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
  if (IsPreviewRow(index.row())) return Qt::ItemIsEnabled;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == colWerte && FTable->CanModify()) result |= Qt::ItemIsEditable;
  return result;
}

// ---------------------------------------------------------------- editor

TValuesComboBox::TValuesComboBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Without this, Enter would add the typed text to the list of choices.
  setInsertPolicy(QComboBox::NoInsert);
  // Typed text is taken as it stands, not completed from the list.
  setCompleter(nullptr);
}

// The handler fills the list first, so that the popup opens with the choices of its row.
void TValuesComboBox::showPopup() {
  if (OnInitPopup) OnInitPopup(this);
  QComboBox::showPopup();
}

TInputValidator::TInputValidator(const TTestpageGridModel* model, QObject* parent)
    : QValidator(parent), FModel(model) {}

// Invalid, unlike Intermediate, makes the line edit reject the keystroke, so the hint is the
// user's explanation for it. An accepted text clears the hint. Empty text passes here; blank
// required inputs are dealt with in FinishCheck.
QValidator::State TInputValidator::validate(QString& input, int& /*pos*/) const {
  const QString refusal = FModel->InputRefusal(input);
  if (!refusal.isEmpty()) {
    if (OnRefused) OnRefused(refusal);
    return Invalid;
  }
  if (OnAccepted) OnAccepted();
  return Acceptable;
}

// ---------------------------------------------------------------- delegate

TTestpageGridDelegate::TTestpageGridDelegate(ITestpageGridHost* host, QObject* parent,
                                             TTestpageGridDelegateOptions options)
    : QStyledItemDelegate(parent), FHost(host), FOptions(options) {}

// Builds the combo box for a value cell and leaves other cells to the base class. The callbacks
// keep the plain host pointer, so the host must outlive the editor.
QWidget* TTestpageGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
  TTestpageGridModel* model = FHost->GridModel();
  if (index.column() != TTestpageGridModel::colWerte || model->IsPreviewRow(index.row()))
    return QStyledItemDelegate::createEditor(parent, option, index);
  auto* editor = new TValuesComboBox(parent);
  editor->setFrame(false);
  // Owned by the editor, because a line edit does not take over the validator it is given.
  auto* validator = new TInputValidator(model, editor);
  ITestpageGridHost* host = FHost;
  validator->OnRefused = [host](const QString& hint) { host->ShowHint(hint); };
  validator->OnAccepted = [host]() { host->ShowHint(QString()); };
  editor->lineEdit()->setValidator(validator);
  // A persistent index follows its row and turns invalid on a model reset, so a popup opened after
  // a rebuild is not filled with the choices of a different record.
  const QPersistentModelIndex where(index);
  editor->OnInitPopup = [host, where](TValuesComboBox* combo) {
    if (where.isValid()) host->GridDBTvTextinPropertiesInitPopup(combo, where.row());
  };
  return editor;
}

// The text is set directly and need not be among the choices, which are loaded when the popup
// opens.
void TTestpageGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<TValuesComboBox*>(editor)) {
    combo->setEditText(index.data(Qt::EditRole).toString());
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

// Hands the editor's text to the model. Text that equals the stored one is not written, so walking
// through the cells posts nothing. The outcome is kept in FLastCommitRefused, cleared first so
// that an earlier refusal does not count again; CommitPendingEdit reads it.
void TTestpageGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* combo = qobject_cast<TValuesComboBox*>(editor);
  if (!combo) {
    QStyledItemDelegate::setModelData(editor, model, index);
    return;
  }
  FLastCommitRefused = false;
  const QString text = combo->currentText();
  if (text == index.data(Qt::EditRole).toString()) return;
  if (!model->setData(index, text, Qt::EditRole)) {
    FLastCommitRefused = true;
    FHost->ShowHint(FHost->GridModel()->LastError());
  }
}

// The line is drawn after the cell, as the cell's background would otherwise cover it. The view's
// own grid is switched off in TTestpageGrid, since it would add vertical lines.
void TTestpageGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  if (!FOptions.GridLines) return;
  // Horizontal grid lines only; a preview line belongs to the row below it.
  if (FHost->GridModel()->IsPreviewRow(index.row())) return;
  painter->save();
  painter->setPen(cGridLine);
  painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
  painter->restore();
}

// ---------------------------------------------------------------- grid view

TTestpageGrid::TTestpageGrid(QWidget* parent) : QTableView(parent) {
  setShowGrid(false);
  // The rows must keep the order of the model: sorting would part a preview line from the record
  // below it.
  setSortingEnabled(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideRight);
  setContextMenuPolicy(Qt::NoContextMenu);
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // CurrentChanged opens the editor as soon as a value cell becomes current, so the user can move
  // with Tab and type without a further key. The model's flags keep the other cells closed.
  setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                  QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  horizontalHeader()->setSectionsMovable(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setSortIndicatorShown(false);
  horizontalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionsMovable(false);
  verticalHeader()->setSectionsClickable(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
  verticalHeader()->setMinimumWidth(14);
}

// Joins each preview row into one cell across the columns. The model has already filled its rows
// in its constructor, before the connection exists, so the spans are applied once directly and
// then after each rebuild.
void TTestpageGrid::SetGridModel(TTestpageGridModel* model) {
  setModel(model);
  auto applySpans = [this, model]() {
    clearSpans();
    for (int row = 0; row < model->rowCount(); ++row)
      if (model->IsPreviewRow(row)) setSpan(row, 0, 1, TTestpageGridModel::ColumnCount);
  };
  connect(model, &TTestpageGridModel::RowsRebuilt, this, applySpans);
  applySpans();
}

// The width the widest cell of a column asks for, 0 without a TTestpageGridModel. Preview rows are
// left out: they run across both columns and are cut with an ellipsis, so a long documentation
// text must not widen the window.
int TTestpageGrid::ContentWidth(int column) const {
  auto* grid = qobject_cast<TTestpageGridModel*>(model());
  if (!grid) return 0;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  int width = 0;
  for (int row = 0; row < grid->rowCount(); ++row) {
    if (grid->IsPreviewRow(row)) continue;
    const QModelIndex index = grid->index(row, column);
    width = std::max(width, itemDelegateForIndex(index)->sizeHint(option, index).width());
  }
  return width;
}

// Height of the header and the rows, preview lines included, whether or not they are scrolled into
// view. The header counts by its size hint, which is known before the first layout.
int TTestpageGrid::RowsHeight() const {
  int height = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->sizeHint().height();
  if (model())
    for (int row = 0; row < model()->rowCount(); ++row) height += rowHeight(row);
  return height;
}

// Stores the text of an open editor without waiting for the focus to leave it. Returns false when
// the table or the input rules refuse it; that editor then stays open with what was typed. With no
// editor open there is nothing to store and the result is true.
bool TTestpageGrid::CommitPendingEdit() {
  if (state() != QAbstractItemView::EditingState) return true;
  auto* delegate = qobject_cast<TTestpageGridDelegate*>(itemDelegate());
  bool ok = true;
  for (QObject* child : viewport()->children()) {
    auto* editor = qobject_cast<TValuesComboBox*>(child);
    if (!editor || !editor->isVisible()) continue;
    // This calls the delegate's setModelData at once, so the refusal flag tested next belongs to
    // this commit.
    commitData(editor);
    if (delegate && delegate->LastCommitRefused()) ok = false;
    else closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
  return ok;
}

void TTestpageGrid::keyPressEvent(QKeyEvent* event) {
  // Nothing of the grid goes to the clipboard.
  if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut)) {
    event->accept();
    return;
  }
  if (FTabOverValuesOnly && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    // Shift+Tab can arrive as Backtab or as Tab with the shift modifier; both go backwards.
    const bool next = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
    const QModelIndex target = moveCursor(next ? MoveNext : MovePrevious, event->modifiers());
    if (!target.isValid()) {
      // Past the last (or before the first) value: the focus leaves the grid.
      event->ignore();
      return;
    }
    setCurrentIndex(target);
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

// With Tab restricted to values, finds the next or previous value cell and skips preview lines and
// attribute names. An invalid index means there is none in that direction, which keyPressEvent and
// closeEditor take as the sign to leave the grid.
QModelIndex TTestpageGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
  auto* grid = qobject_cast<TTestpageGridModel*>(model());
  if (!FTabOverValuesOnly || !grid || (cursorAction != MoveNext && cursorAction != MovePrevious))
    return QTableView::moveCursor(cursorAction, modifiers);
  const QModelIndex current = currentIndex();
  const int rows = grid->rowCount();
  if (cursorAction == MoveNext) {
    // From an attribute name its own value is next.
    int row = !current.isValid() ? 0
              : (current.column() != TTestpageGridModel::colWerte && !grid->IsPreviewRow(current.row()))
                  ? current.row()
                  : current.row() + 1;
    // With rows preview 0, value 1, preview 2, value 3: from the value in row 1 the search starts
    // at 2, skips the preview and ends in row 3; from the attribute name in row 1 it starts at 1
    // and stops there.
    for (; row < rows; ++row)
      if (!grid->IsPreviewRow(row)) return grid->index(row, TTestpageGridModel::colWerte);
  } else {
    // Backwards the search starts above the current row, even from an attribute name. Without a
    // current cell it starts at the last row.
    for (int row = current.isValid() ? current.row() - 1 : rows - 1; row >= 0; --row)
      if (!grid->IsPreviewRow(row)) return grid->index(row, TTestpageGridModel::colWerte);
  }
  return QModelIndex();
}

// Tab inside an open editor comes here as a hint and not through keyPressEvent, so the end of the
// grid has to be handled in both places.
void TTestpageGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  if (FTabOverValuesOnly &&
      (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem)) {
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    if (!moveCursor(next ? MoveNext : MovePrevious, Qt::NoModifier).isValid()) {
      // Tab in the last value's editor: the value is kept and the focus goes
      // on to the buttons.
      QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
      // Named through QFrame to pass over the item view's own version, which treats Tab as a step
      // between cells.
      QFrame::focusNextPrevChild(next);
      return;
    }
  }
  QTableView::closeEditor(editor, hint);
}

// ---------------------------------------------------------------- dialog

TTestpageFm::TTestpageFm(TDM& dm, QWidget* parent, TMemData* table, std::shared_ptr<IOrvoPrompt> prompt)
    : QDialog(parent),
      FDM(dm),
      FTable(table ? table : &dm.MemData()),
      FPrompt(prompt ? std::move(prompt) : std::make_shared<TMessageBoxPrompt>()) {
  // The data module and the table are not owned and must outlive the dialog, whose destructor
  // still closes tables of the module.
  setObjectName(QStringLiteral("TestpageFm"));
  setWindowTitle(QStringLiteral("Prüfung durch"));
  // No close, minimise or maximise box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  resize(391, 286);

  FModel = new TTestpageGridModel(FTable, this);
  FGrid = new TTestpageGrid(this);
  FGrid->setObjectName(QStringLiteral("Grid"));
  FGrid->SetGridModel(FModel);
  FGrid->SetTabOverValuesOnly(true);
  // The grid is the parent because setItemDelegate does not take ownership.
  FGrid->setItemDelegate(new TTestpageGridDelegate(this, FGrid));
  FGrid->horizontalHeader()->setSectionResizeMode(TTestpageGridModel::colAttribute, QHeaderView::Interactive);
  FGrid->horizontalHeader()->setSectionResizeMode(TTestpageGridModel::colWerte, QHeaderView::Stretch);
  FGrid->setColumnWidth(TTestpageGridModel::colAttribute, cAttributeWidth);
  // Must follow SetGridModel: setting a model gives the view a new selection model, and a
  // connection made earlier would hang on the old one.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { FModel->SetIndicatorRow(current.row()); });

  FacPdfChecked = new QAction(QStringLiteral("Übernehmen"), this);
  FacPdfChecked->setObjectName(QStringLiteral("acPdfChecked"));
  // Goes through the wrapper that catches exceptions, as Qt does not support exceptions leaving a
  // slot. Button and action share this one path.
  connect(FacPdfChecked, &QAction::triggered, this, [this]() { PdfCheckedAction(); });
  FacAbbruch = new QAction(QStringLiteral("Abbrechen"), this);
  FacAbbruch->setObjectName(QStringLiteral("acAbbruch"));
  connect(FacAbbruch, &QAction::triggered, this, [this]() { AbbruchAction(); });

  auto* panel = new QWidget(this);
  panel->setFixedHeight(cButtonPanelHeight);
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(6, 6, 6, 6);
  FHint = new QLabel(panel);
  FHint->setObjectName(QStringLiteral("Hint"));
  FHint->setWordWrap(true);
  FHint->setStyleSheet(QStringLiteral("color: #B00020;"));
  panelLayout->addWidget(FHint, 1);
  FPdfCheckedButton = new QPushButton(FacPdfChecked->text(), panel);
  FPdfCheckedButton->setObjectName(QStringLiteral("PdfCheckedButton"));
  FPdfCheckedButton->setFixedWidth(119);
  // Enter in the dialog (outside an open editor) accepts; on a button that
  // has the focus it presses that button.
  FPdfCheckedButton->setAutoDefault(true);
  FPdfCheckedButton->setDefault(true);
  connect(FPdfCheckedButton, &QPushButton::clicked, FacPdfChecked, &QAction::trigger);
  FAbbruchButton = new QPushButton(FacAbbruch->text(), panel);
  FAbbruchButton->setObjectName(QStringLiteral("AbbruchButton"));
  FAbbruchButton->setFixedWidth(106);
  FAbbruchButton->setAutoDefault(true);
  connect(FAbbruchButton, &QPushButton::clicked, FacAbbruch, &QAction::trigger);
  panelLayout->addWidget(FPdfCheckedButton);
  panelLayout->addWidget(FAbbruchButton);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(FGrid, 1);
  layout->addWidget(panel);

  FormCreate();
}

TTestpageFm::~TTestpageFm() { FormDestroy(); }

// Called at the end of the constructor, so stored bounds replace the designed size of 391 by 286.
void TTestpageFm::FormCreate() {
  try {
    RestoreFormBounds(*this);
  } catch (const std::exception&) {
    // An incomplete stored rectangle: the designed bounds stay.
  }
}

void TTestpageFm::FormShow() {
  setWindowTitle(cCaptionCheckBy.arg(GetWindowsUserName()));
}

// Empties the module's tables together with the dialog; a different table given to the constructor
// is left open. The destructor's body runs before Qt deletes the child objects, so the model still
// exists here, and Refresh copes with a closed table by listing no rows.
void TTestpageFm::FormDestroy() {
  FFooterStr.clear();
  FHeaderStr.clear();
  FDM.MemData().Close();
  FDM.MemDataConfig().Close();
  // A run without a screen leaves the user's window places alone.
  if (!HaveScreen()) return;
  try {
    SaveFormBounds(*this);
  } catch (const std::exception&) {
    // Settings that cannot be written cost only the window placement.
  }
}

void TTestpageFm::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

// While the dialog is hidden, as in an AutoSave run or an early refusal in ShowEx, its parent owns
// the message box.
void TTestpageFm::Message(const QString& text) { FPrompt->ShowMessage(isVisible() ? this : parentWidget(), text); }

QString TTestpageFm::HintText() const { return FHint->text(); }

// The comparison spares the label a new text on accepted keystrokes, for which the validator
// reports an empty hint again and again.
void TTestpageFm::ShowHint(const QString& hint) {
  if (FHint->text() != hint) FHint->setText(hint);
}

// Must run before PrefillInputs, which edits the table, and before a note is built, which uses the
// header and footer lines. It also leaves the configuration on its first record, from which ShowEx
// reads its settings.
void TTestpageFm::LoadHeaderFooter() {
  TMemData& config = FDM.MemDataConfig();
  config.First();
  FFooterStr = SplitNoteLines(config.FieldByName(QStringLiteral("Footer"))->AsString());
  FHeaderStr = SplitNoteLines(config.FieldByName(QStringLiteral("Header"))->AsString());
  FDM.MemData().SetReadOnly(false);
  config.SetReadOnly(false);
  if (FTable != &FDM.MemData()) FTable->SetReadOnly(false);
}

// Gives the rows their starting text, row by row: placeholders in the preset are expanded first,
// and a preset without one may be replaced by the text stored under the attribute's name. Running
// it again would overwrite typed values, so ShowEx calls it once for each newly loaded document.
void TTestpageFm::PrefillInputs() {
  TMemData& table = *FTable;
  table.CheckBrowseMode();
  TField* indexName = table.FieldByName(cFieldIndexName);
  TField* textin = table.FieldByName(cFieldTextin);
  TField* systemIndex = table.FindField(cFieldSystemIndex);
  TControlsSuspended suspended(table);
  try {
    for (table.First(); !table.Eof(); table.Next()) {
      // Text that came from the document stays as it is: only configured
      // presets are expanded.
      if (&table == &FDM.MemData() && FDM.IsLiteralInput(table.GetBookmark())) continue;
      bool change = false;
      QString text = FDM.VarStringReplace(textin->AsString(), change);
      // An expanded placeholder wins over a stored text, and rows marked as SystemIndex do not
      // take a stored text at all.
      if (!(systemIndex && systemIndex->AsBoolean()) && !change) FDM.LoadStrFromReg(indexName->AsString(), text);
      table.Edit();
      textin->SetAsString(text);
      table.Post();
    }
  } catch (...) {
    // Drops the edit of the failing row and passes the error on. Rows posted before it keep their
    // new text.
    if (table.State() == dsEdit || table.State() == dsInsert) table.Cancel();
    table.First();
    throw;
  }
  table.First();
}

void TTestpageFm::FilterShownAndUsed() { FModel->SetFilterShownAndUsed(true); }

// The window size that shows the rows and labels in full, limited to the screen's work area. With
// a label 180 pixels wide and values needing 100, the columns count 180 + 244, as the values do
// not go below cValuesWidth; frame and row header are added to that.
QSize TTestpageFm::RowsSize() const {
  const int frame = 2 * FGrid->frameWidth();
  const int labels = std::max(FGrid->columnWidth(TTestpageGridModel::colAttribute),
                              FGrid->ContentWidth(TTestpageGridModel::colAttribute));
  const int values = std::max(cValuesWidth, FGrid->ContentWidth(TTestpageGridModel::colWerte));
  int width = frame + FGrid->verticalHeader()->sizeHint().width() + labels + values;
  int height = frame + FGrid->RowsHeight() + cButtonPanelHeight;
  const QScreen* on = parentWidget() && parentWidget()->screen() ? parentWidget()->screen() : screen();
  if (!on) return {width, height};
  // The window's frame, where the window system has given it one already.
  const QSize frameMargins = frameGeometry().size() - geometry().size();
  // The difference counts as 0 where it would be negative, so a missing frame cannot enlarge the
  // work area.
  const QSize area = on->availableGeometry().size() - frameMargins.expandedTo(QSize(0, 0));
  // Rows that do not fit in the work area scroll; the bar takes its width.
  if (height > area.height()) width += FGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FGrid);
  return QSize(width, height).boundedTo(area);
}

// Enlarges the dialog to the size from RowsSize. It does not shrink to fit fewer rows; it gets
// smaller just where the screen cannot hold it.
void TTestpageFm::FitToRows() {
  // Applies the style first, because the size hints measured below depend on it.
  ensurePolished();
  // Set before RowsSize is called, which counts the column's present width: a width left from
  // earlier labels would otherwise make the window too wide.
  FGrid->setColumnWidth(TTestpageGridModel::colAttribute,
                        std::max(cAttributeWidth, FGrid->ContentWidth(TTestpageGridModel::colAttribute)));
  const QSize size = RowsSize().expandedTo(this->size());
  const QScreen* on = parentWidget() && parentWidget()->screen() ? parentWidget()->screen() : screen();
  const QSize bounded = on ? size.boundedTo(on->availableGeometry().size()) : size;
  if (bounded != this->size()) resize(bounded);
  // A place of its own (restored) stays, moved back into the work area
  // where the larger window would leave it.
  if (on && testAttribute(Qt::WA_Moved)) {
    const QRect area = on->availableGeometry();
    QRect placed = frameGeometry();
    // Right and bottom come first, left and top last, so that a window too large for the area
    // keeps its top left corner in view. In an area from 0 to 999, a window at 800 with width 400
    // moves to 600; with width 1200 it would reach -200 and is then set to 0.
    placed.moveRight(std::min(placed.right(), area.right()));
    placed.moveBottom(std::min(placed.bottom(), area.bottom()));
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    if (placed.topLeft() != frameGeometry().topLeft()) move(placed.topLeft());
  }
}

// Starts the check of the prepared document. False means it was refused with a message, because
// nothing is prepared or the document is too old. True means the check has started: in an AutoSave
// run it says nothing about whether the inputs were complete.
bool TTestpageFm::ShowEx() {
  // Only a document whose preparation succeeded is checked: the tables
  // hold nothing of another one then.
  if (FPreparedToken == 0) {
    Message(cMsgDocumentNotPrepared);
    return false;
  }
  // Prepared for a newly loaded document, or shown again for the same one:
  // then what the user typed stays, an open editor's text too.
  const bool newDocument = FPrefillPending;
  ShowHint(QString());
  // Comes after the hint was cleared, so the hint of a text refused here stays visible.
  if (!newDocument && isVisible()) FGrid->CommitPendingEdit();
  LoadHeaderFooter();
  TMemData& config = FDM.MemDataConfig();
  // Tested before the prefill, so a refused document still counts as new and gets its presets at a
  // later attempt.
  if (config.FieldByName(QStringLiteral("VerfyFile"))->AsBoolean() &&
      HoursElapsedExceed(config.FieldByName(QStringLiteral("MaxHours"))->AsInteger(), FDM.PdfInfo().CreationDate)) {
    Message(config.FieldByName(QStringLiteral("VerifyMsg"))->AsString());
    return false;
  }
  if (newDocument) {
    PrefillInputs();
    // Cleared after the prefill has succeeded: if it throws, the next call fills the inputs again.
    FPrefillPending = false;
  }
  FilterShownAndUsed();
  if (FDM.AutoSave()) {
    // Finishes without showing the dialog. The plain method is called and not PdfCheckedAction, so
    // an exception reaches the caller of ShowEx.
    acPdfCheckedExecute();
  } else {
    // Still set from the last closing; reject would otherwise close the dialog without the cancel
    // message and event.
    FClosing = false;
    // Every value to be signed in view, every label whole.
    FitToRows();
    // Enter accepts, whichever button had the focus when the dialog last
    // closed: the keyboard starts in the grid, not on that button.
    if (QWidget* last = focusWidget(); last == FAbbruchButton || last == FPdfCheckedButton)
      FGrid->setFocus(Qt::OtherFocusReason);
    show();
    raise();
    activateWindow();
    // A new document starts at its first value, past a leading preview line. When the same
    // document is shown again, the current cell is kept.
    if (FModel->rowCount() > 0 && (newDocument || !FGrid->currentIndex().isValid())) {
      int first = 0;
      while (first < FModel->rowCount() && FModel->IsPreviewRow(first)) ++first;
      if (first < FModel->rowCount()) FGrid->setCurrentIndex(FModel->index(first, TTestpageGridModel::colWerte));
    }
    // An auto-default button takes the default role while it has the focus, so the role is given
    // back to the accept button.
    FAbbruchButton->setDefault(false);
    FPdfCheckedButton->setDefault(true);
  }
  return true;
}

// Looks for a required row whose input is blank, among the shown and used rows or in the whole
// table, and stops at the first one. The two extra fields are null in the second case and are read
// behind the shownRowsOnly test alone.
bool TTestpageFm::HasBlankRequiredInput(bool shownRowsOnly) {
  TMemData& table = *FTable;
  table.CheckBrowseMode();
  TField* required = table.FieldByName(cFieldRequired);
  TField* textin = table.FieldByName(cFieldTextin);
  TField* shown = shownRowsOnly ? table.FieldByName(cFieldShow) : nullptr;
  TField* used = shownRowsOnly ? table.FieldByName(cFieldUse) : nullptr;
  TControlsSuspended suspended(table);
  const TBookmark position = table.GetBookmark();
  bool result = false;
  for (table.First(); !table.Eof() && !result; table.Next()) {
    if (shownRowsOnly && !(shown->AsBoolean() && used->AsBoolean())) continue;
    if (required->AsBoolean() && IsBlankInput(textin->AsString())) result = true;
  }
  // The search has moved the table's cursor; it goes back to the record it stood on, provided its
  // bookmark is still valid.
  if (position != 0 && table.BookmarkValid(position)) table.GotoBookmark(position);
  return result;
}

// Takes hidden rows into account as well, unlike the second test in FinishCheck.
bool TTestpageFm::CheckRequiredInputs() { return !HasBlankRequiredInput(false); }

// Returns whether the dialog may close. Without a finish handler no note is built and the check
// counts as finished.
bool TTestpageFm::FinishCheck() {
  // An input the table cannot store keeps the dialog open with its hint.
  if (!FGrid->CommitPendingEdit()) return false;
  if (!CheckRequiredInputs() && FDM.AutoSave()) {
    Message(cMsgInputsIncomplete);
    return false;
  }
  // A required input that the user sees and left blank keeps the dialog open,
  // so the inputs typed so far are not lost. Required rows the dialog does not
  // show cannot be filled here: they reach the finish handler as incomplete.
  if (!FDM.AutoSave() && HasBlankRequiredInput(true)) {
    Message(cMsgInputsIncomplete);
    return false;
  }
  if (!PDFCheckFinishEvent) return true;
  bool status = false;
  const bool xml = FDM.MemDataConfig().FieldByName(QStringLiteral("TVFormat"))->AsInteger() == cTVFormatXml;
  // A statement of its own, because building the note sets status: as arguments of one call, the
  // two could be evaluated in either order.
  auto note = std::make_unique<QStringList>(xml ? BuildXmlNote(status) : BuildTextNote(status));
  FireFinishEvent(status ? csComplete : csIncomplete, std::move(note));
  return true;
}

// Hands the note over to the handler, which becomes its owner; a cancelled check passes null.
void TTestpageFm::FireFinishEvent(TPdfCheckStatus status, std::unique_ptr<QStringList> note) {
  // The handler closes the document, which must not dismiss the dialog
  // that is handing its note over.
  struct TFiring {
    // The destructor clears the flag even when the handler throws, so that Dismiss works again
    // afterwards.
    bool& Flag;
    ~TFiring() { Flag = false; }
  } firing{FFiring};
  FFiring = true;
  PDFCheckFinishEvent(status, std::move(note));
}

// Reports through status whether the note is complete. Header and footer are those read by
// LoadHeaderFooter at the last ShowEx.
QStringList TTestpageFm::BuildTextNote(bool& status) {
  TTransferNoteBuilder builder(FDM, *FTable);
  builder.SetHeader(JoinNoteLines(FHeaderStr));
  builder.SetFooter(JoinNoteLines(FFooterStr));
  return builder.BuildTextNote(status);
}

QStringList TTestpageFm::BuildXmlNote(bool& status) {
  TTransferNoteBuilder builder(FDM, *FTable);
  builder.SetHeader(JoinNoteLines(FHeaderStr));
  builder.SetFooter(JoinNoteLines(FFooterStr));
  return builder.BuildXmlNote(status);
}

// The dialog closes after the handler has returned; if the handler throws, it stays open with the
// inputs.
void TTestpageFm::acPdfCheckedExecute() {
  if (FinishCheck()) CloseDialog(QDialog::Accepted);
}

// The user confirms the message before the handler learns of the cancellation, and the dialog
// closes last.
void TTestpageFm::acAbbruchExecute() {
  Message(cMsgCheckCancelled);
  if (PDFCheckFinishEvent) FireFinishEvent(csCancelled, nullptr);
  CloseDialog(QDialog::Rejected);
}

// Closes the dialog from outside without message or finish event. Does nothing while the finish
// handler runs, since the method that called the handler closes the dialog itself.
void TTestpageFm::Dismiss() {
  if (!isVisible() || FFiring) return;
  CloseDialog(QDialog::Rejected);
}

// The buttons' actions: an error of the tables is shown, as the program's
// default handler shows an error, and the dialog stays.
void TTestpageFm::PdfCheckedAction() {
  try {
    acPdfCheckedExecute();
  } catch (const std::exception& e) {
    Message(ExceptionText(e));
  }
}

void TTestpageFm::AbbruchAction() {
  try {
    acAbbruchExecute();
  } catch (const std::exception& e) {
    Message(ExceptionText(e));
  }
}

// Escape arrives here and counts as a press of the cancel button. Once CloseDialog has set
// FClosing, the call goes straight to QDialog, so message and event do not come twice.
void TTestpageFm::reject() {
  if (FClosing) {
    QDialog::reject();
    return;
  }
  AbbruchAction();
}

// The flag must be set before done, which may lead back into reject. The hint is cleared so that
// it does not reappear at the next showing.
void TTestpageFm::CloseDialog(int result) {
  FClosing = true;
  ShowHint(QString());
  QDialog::done(result);
}

// Loads the row's choices into the list and keeps the typed text. Filling an empty combo box
// selects its first entry: with "abc" typed and the choices "x" and "y", the field would show "x"
// until setEditText puts "abc" back. The blocker keeps these steps from the editor's listeners.
void TTestpageFm::GridDBTvTextinPropertiesInitPopup(TValuesComboBox* editor, int row) {
  const QString text = editor->currentText();
  const QSignalBlocker blocker(editor);
  editor->clear();
  editor->addItems(FModel->ValuesOfRow(row));
  editor->setEditText(text);
}

}  // namespace orvo

#pragma once
// TTestpageFm: the check dialog. After a document has loaded it shows the
// attributes of the attribute table that are both shown and used, prefilled
// from their preset texts or the user's last inputs; the user confirms or
// completes them. "Übernehmen" builds the transfer note and hands it to the
// finish event; "Abbrechen" (also Escape) fires the event as cancelled.
// With automatic saving the dialog is never shown and accepts at once.
//
// The dialog reads the document's facts only through the data module, so
// it links without the PDF engine. Messages go through an IOrvoPrompt, so
// tests can answer and read them.
//
// Main thread only.

#include <QAbstractTableModel>
#include <QComboBox>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QValidator>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QPushButton;

namespace orvo {

class TDM;
class TField;
class TMemData;

// ---------------------------------------------------------------- messages

// Shows a message to the user and waits for it to be read.
class IOrvoPrompt {
 public:
  virtual ~IOrvoPrompt() = default;
  virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
  // A question with two answers, true for `yes`. `no` is the default:
  // Return, Escape and closing the box answer it.
  virtual bool Ask(QWidget* parent, const QString& text, const QString& yes, const QString& no);
};

// A message box with an OK button, titled with the application's name.
class TMessageBoxPrompt : public IOrvoPrompt {
 public:
  void ShowMessage(QWidget* parent, const QString& text) override;
};

// ---------------------------------------------------------------- finish event

// How a check ended.
enum TPdfCheckStatus {
  csComplete,    // every used, required input is filled; the note is given
  csIncomplete,  // a used, required input is blank; the note is given all the same
  csCancelled    // the user pressed "Abbrechen"; no note
};

// The finish event: the outcome and the transfer note as a list of lines
// (nullptr when cancelled). The receiver owns the list.
using TPDFCheckFinishEvent =
    std::function<void(TPdfCheckStatus pdfCheckStatus, std::unique_ptr<QStringList> transfervermerk)>;

// User texts of the dialog.
inline const QString cMsgCheckCancelled = QStringLiteral("Abbruch, es wird kein Transfervermerk erstellt.");
inline const QString cMsgInputsIncomplete = QStringLiteral("Fehler, die Angaben sind unvollständig");
inline const QString cCaptionCheckBy = QStringLiteral("PDF Prüfung durch %1");
inline const QString cMsgDocumentNotPrepared =
    QStringLiteral("Das Dokument ist nicht für die Prüfung vorbereitet; es wird nichts geschrieben.");

// ---------------------------------------------------------------- grid

// The grid's rows over an attribute table: each record that passes the
// grid's filter gives its row ("Attribute" = InputDescription, "Werte" =
// Textin), preceded by a preview row with its Documentation when that is
// not blank. The filter acts on the grid only; the table keeps all rows.
class TTestpageGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum { colAttribute = 0, colWerte = 1, ColumnCount = 2 };

  explicit TTestpageGridModel(TMemData* table, QObject* parent = nullptr);
  ~TTestpageGridModel() override;

  TMemData* Table() const { return FTable; }
  // Filters the rows on Show = True and Use = True, or shows all rows.
  void SetFilterShownAndUsed(bool value);
  bool FilterShownAndUsed() const { return FFilterShownAndUsed; }
  void Refresh();

  bool IsPreviewRow(int row) const;
  // The table's visible record (0-based) behind a grid row, or -1.
  int RecordOfRow(int row) const;
  // The grid row of a record's attribute row, or -1 when it is not shown.
  int RowOfRecord(int record) const;
  // The lines of the row's Values: the choices of its "Werte" list.
  QStringList ValuesOfRow(int row) const;
  QString IndexNameOfRow(int row) const;
  // Characters the input field holds.
  int InputMaxLength() const;
  // Why an input cannot be stored (too long, a character the data file's
  // code page lacks); empty when it can.
  QString InputRefusal(const QString& text) const;
  // The row that shows the row indicator.
  void SetIndicatorRow(int row);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The message of the last refused input.
  const QString& LastError() const { return FLastError; }

 signals:
  // After Refresh: the preview rows need their spans again.
  void RowsRebuilt();

 private:
  struct TGridRow {
    int Record;
    bool Preview;
  };
  void TableChanged(int event);
  QVariant Value(int record, const QString& fieldName) const;

  TMemData* FTable;
  int FListenerId = 0;
  bool FFilterShownAndUsed = false;
  bool FInSetData = false;
  int FIndicatorRow = -1;
  std::vector<TGridRow> FRows;
  QString FLastError;
};

// The "Werte" editor: an editable combo box whose list is filled each time
// it opens.
class TValuesComboBox : public QComboBox {
  Q_OBJECT

 public:
  explicit TValuesComboBox(QWidget* parent = nullptr);
  // Called when the list opens, before it shows: fills the items.
  std::function<void(TValuesComboBox*)> OnInitPopup;
  void showPopup() override;
};

// Refuses an input the field cannot store (instead of cutting it or
// replacing characters on save) and reports why.
class TInputValidator : public QValidator {
  Q_OBJECT

 public:
  TInputValidator(const TTestpageGridModel* model, QObject* parent);
  State validate(QString& input, int& pos) const override;
  std::function<void(const QString& hint)> OnRefused;
  std::function<void()> OnAccepted;

 private:
  const TTestpageGridModel* FModel;
};

// What the grid delegate needs of the dialog that holds the grid: the check
// dialog and the editor's test dialog both give it.
class ITestpageGridHost {
 public:
  virtual ~ITestpageGridHost() = default;
  virtual TTestpageGridModel* GridModel() const = 0;
  // Shows the hint below the grid (a refused input); empty clears it.
  virtual void ShowHint(const QString& hint) = 0;
  // Fills the "Werte" list of a grid row when it opens.
  virtual void GridDBTvTextinPropertiesInitPopup(TValuesComboBox* editor, int row) = 0;
};

// What a dialog's delegate does besides making the "Werte" editor.
struct TTestpageGridDelegateOptions {
  // Horizontal lines below the attribute rows.
  bool GridLines = true;
  // LastCommitRefused tells a refused value, so that the grid keeps its
  // editor open; without it a refused value only shows its hint.
  bool ReportRefusedCommit = true;
};

// Paints horizontal grid lines and the preview rows, and makes the "Werte"
// editor.
class TTestpageGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  TTestpageGridDelegate(ITestpageGridHost* host, QObject* parent,
                        TTestpageGridDelegateOptions options = TTestpageGridDelegateOptions());
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Whether the last value handed back by an editor was refused.
  bool LastCommitRefused() const { return FOptions.ReportRefusedCommit && FLastCommitRefused; }

 private:
  ITestpageGridHost* FHost;
  TTestpageGridDelegateOptions FOptions;
  mutable bool FLastCommitRefused = false;
};

// The grid: no sorting, moving, inserting, deleting, copying or context menu.
class TTestpageGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TTestpageGrid(QWidget* parent = nullptr);
  // Shows model; its preview rows span both columns, also after each Refresh.
  void SetGridModel(TTestpageGridModel* model);
  // Commits and closes an open "Werte" editor. False when its text was
  // refused: the editor then stays open with the hint.
  bool CommitPendingEdit();
  // Tab and Backtab step over the "Werte" cells only (not the attribute
  // names, not the preview lines) and leave the grid after the last one,
  // so that the keyboard reaches the dialog's buttons.
  void SetTabOverValuesOnly(bool value) { FTabOverValuesOnly = value; }
  // The width the cells of a column need over every attribute row (the
  // preview lines, which span the row, not counted), whether shown or not.
  int ContentWidth(int column) const;
  // The height of the header and every row.
  int RowsHeight() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  bool FTabOverValuesOnly = false;
};

// ---------------------------------------------------------------- dialog

class TTestpageFm : public QDialog, public ITestpageGridHost {
  Q_OBJECT

 public:
  // dm supplies the tables, the document's facts and the placeholders; the
  // grid shows table (dm.MemData() when none is given). prompt shows the
  // messages (a message box when none is given).
  explicit TTestpageFm(TDM& dm, QWidget* parent = nullptr, TMemData* table = nullptr,
                       std::shared_ptr<IOrvoPrompt> prompt = nullptr);
  ~TTestpageFm() override;

  // Prepares the dialog from the current tables and shows it (modeless), or
  // accepts at once with automatic saving. False when the document is
  // refused because its file is too old (the configured message was shown),
  // or when no document is prepared (cMsgDocumentNotPrepared). The inputs
  // are prefilled (placeholders, the user's last inputs) only the first
  // time after PrepareForNewDocument: showing the dialog again for the same
  // document keeps what the user typed. At every show the dialog is made
  // large enough for every row and its label (within the screen's work
  // area) and "Übernehmen" is the default button.
  bool ShowEx();
  // A newly loaded document's tables are in place, for the load named by
  // token (not 0): the next ShowEx prefills the inputs from them.
  void PrepareForNewDocument(uint64_t token) {
    FPreparedToken = token;
    FPrefillPending = true;
  }
  // The document went, or its preparation failed: no check until the next
  // PrepareForNewDocument. A new dialog has no document.
  void ForgetDocument() { FPreparedToken = 0; }
  // The load the dialog was prepared for; 0 for none.
  uint64_t PreparedToken() const { return FPreparedToken; }
  // The size that shows every row of the grid and each label whole, no
  // larger than the screen's work area allows.
  QSize RowsSize() const;

  TPDFCheckFinishEvent PDFCheckFinishEvent;

  // "Übernehmen": FinishCheck, closing the dialog when it succeeds.
  void acPdfCheckedExecute();
  // "Abbrechen": the cancel message, the finish event as cancelled, closing.
  void acAbbruchExecute();
  // Closes the shown dialog as cancelled, silently and with nothing written
  // (no note, no remembered input, no finish event): the document it was
  // shown for is gone, or the program ends. Nothing happens while the
  // dialog is hidden or is firing its finish event.
  void Dismiss();

  // True when no row of the whole table is required with a blank input.
  bool CheckRequiredInputs();
  // True when a required row has a blank input; with shownRowsOnly, only rows
  // that the dialog shows and uses count.
  bool HasBlankRequiredInput(bool shownRowsOnly);
  // Builds the note and fires the finish event; False (after the message)
  // when automatic saving meets a blank required input.
  bool FinishCheck();

  // The transfer note over the dialog's table with the settings' header and
  // footer (as loaded by ShowEx); the inputs are remembered. status: no
  // used, required row has a blank input.
  QStringList BuildTextNote(bool& status);
  QStringList BuildXmlNote(bool& status);

  // The "Werte" list of a row, filled when it opens.
  void GridDBTvTextinPropertiesInitPopup(TValuesComboBox* editor, int row) override;

  const QStringList& HeaderStr() const { return FHeaderStr; }
  const QStringList& FooterStr() const { return FFooterStr; }
  TTestpageGrid* Grid() const { return FGrid; }
  TTestpageGridModel* GridModel() const override { return FModel; }
  QAction* acPdfChecked() const { return FacPdfChecked; }
  QAction* acAbbruch() const { return FacAbbruch; }
  QPushButton* PdfCheckedButton() const { return FPdfCheckedButton; }
  QPushButton* AbbruchButton() const { return FAbbruchButton; }
  // The hint below the grid (a refused input), empty when there is none.
  QString HintText() const;
  void ShowHint(const QString& hint) override;

  // Escape and the window manager's close act as "Abbrechen".
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void LoadHeaderFooter();
  void PrefillInputs();
  void FilterShownAndUsed();
  // Grows the dialog to RowsSize and widens the attribute column to its
  // labels; keeps it on the screen.
  void FitToRows();
  void PdfCheckedAction();
  void AbbruchAction();
  void CloseDialog(int result);
  void FireFinishEvent(TPdfCheckStatus status, std::unique_ptr<QStringList> note);
  void Message(const QString& text);

  TDM& FDM;
  TMemData* FTable;
  std::shared_ptr<IOrvoPrompt> FPrompt;
  QStringList FFooterStr;
  QStringList FHeaderStr;
  TTestpageGrid* FGrid = nullptr;
  TTestpageGridModel* FModel = nullptr;
  QLabel* FHint = nullptr;
  QAction* FacPdfChecked = nullptr;
  QAction* FacAbbruch = nullptr;
  QPushButton* FPdfCheckedButton = nullptr;
  QPushButton* FAbbruchButton = nullptr;
  bool FClosing = false;
  bool FFiring = false;
  bool FPrefillPending = true;
  uint64_t FPreparedToken = 0;
};

}  // namespace orvo

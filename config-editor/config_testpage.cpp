/*
 * Runs a test form on a private table: ShowEx loads a stream into FTmpMemData, expands the preset
 * inputs, filters the grid and hands over to ModalRunner or exec(). The grid works on that table
 * through FModel, and the toolbar action builds the transfer text from the same table with the
 * header and footer that ShowEx stored. A typed value may still sit in the grid's editor, so
 * building the text and leaving ShowEx both commit it first. Errors from loading and building go
 * to FPrompt, a TDialogConfigPrompt when the caller gave none.
 */
#include "config-editor/config_testpage.h"

#include "app/data/data_module.h"
#include "app/transfer_note.h"
#include "config-editor/config_prompt.h"

#include <QAction>
#include <QHeaderView>
#include <QIODevice>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

#include <exception>

namespace orvo::config {

// ---------------------------------------------------------------- grid

QVariant TTestpageGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == colAttribute)
    return QStringLiteral("Kriterien");
  return orvo::TTestpageGridModel::headerData(section, orientation, role);
}

// ---------------------------------------------------------------- dialog

TTestpageFm::TTestpageFm(TDM& dm, std::shared_ptr<IConfigPrompt> prompt, QWidget* parent)
    : QDialog(parent), FDM(dm), FPrompt(prompt ? std::move(prompt) : std::make_shared<TDialogConfigPrompt>()) {
  setObjectName(QStringLiteral("TestpageFm"));
  setWindowTitle(QStringLiteral("Eingabe Test"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  resize(500, 410);

  // The attribute table's fields without SystemIndex, kept sorted by Sort.
  DefineDataFields(FTmpMemData, false);
  FTmpMemData.Indexes().Add(QStringLiteral("Sort"));
  FTmpMemData.SetSortedFields(QStringLiteral("Sort"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* toolBar = new QToolBar(this);
  toolBar->setObjectName(QStringLiteral("ToolBar"));
  toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  FacViewOrvoText = new QAction(QStringLiteral("Zeige Transfer Text"), this);
  FacViewOrvoText->setObjectName(QStringLiteral("acViewOrvoText"));
  connect(FacViewOrvoText, &QAction::triggered, this, [this] { acViewOrvoTextExecute(); });
  toolBar->addAction(FacViewOrvoText);
  layout->addWidget(toolBar);

  FGrid = new TTestpageGrid(this);
  FGrid->setObjectName(QStringLiteral("Grid"));
  FModel = new TTestpageGridModel(&FTmpMemData, this);
  // The model goes in before the connection below, because a Qt view has no selection model until
  // it has a model.
  FGrid->SetGridModel(FModel);
  TTestpageGridDelegateOptions look;
  look.GridLines = true;
  look.ReportRefusedCommit = false;
  FGrid->setItemDelegate(new orvo::TTestpageGridDelegate(this, FGrid, look));
  FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // The row header shows the current row's indicator.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { FModel->SetIndicatorRow(current.row()); });
  layout->addWidget(FGrid, 1);

  FHint = new QLabel(this);
  FHint->setObjectName(QStringLiteral("Hint"));
  FHint->setStyleSheet(QStringLiteral("color: #B00020; padding: 2px 6px;"));
  FHint->hide();
  layout->addWidget(FHint);
}

// Qt would delete these children in the base destructor, which runs after the member FTmpMemData
// is gone, so they are deleted here, the view before its model.
TTestpageFm::~TTestpageFm() {
  // The grid and its model reach TmpMemData, which goes with this object.
  delete FGrid;
  delete FModel;
}

void TTestpageFm::ShowHint(const QString& hint) {
  FHint->setText(hint);
  FHint->setVisible(!hint.isEmpty());
}

QString TTestpageFm::HintText() const { return FHint->text(); }

int TTestpageFm::ShowEx(QIODevice& sourceData, const QString& header, const QString& footer) {
  FTmpMemData.Open();
  FFooterStr = footer;
  FHeaderStr = header;
  FLastTransferText.clear();
  ShowHint(QString());
  try {
    // A device that can seek is read from its start, wherever it was left; if seeking fails,
    // nothing is loaded.
    if (sourceData.isSequential() || sourceData.seek(0)) FTmpMemData.LoadFromStream(sourceData);
    ExpandInputDefaults();
  } catch (const std::exception& e) {
    // The dialog still runs after a failed load. The box belongs to the parent because this dialog
    // is not on screen yet.
    FPrompt->ShowMessage(parentWidget(), ExceptionText(e), TMessageKind::Error);
  }
  FilterShownAndUsed();
  FTmpMemData.First();
  int result = ModalRunner ? ModalRunner(*this) : exec();
  // An open cell editor must hand over its value while the table is still open. The result is
  // ignored because the copy is dropped anyway.
  FGrid->CommitPendingEdit();
  FTmpMemData.Close();
  FModel->Refresh();
  return result;
}

void TTestpageFm::ExpandInputDefaults() {
  TField* textin = FTmpMemData.FieldByName(QStringLiteral("Textin"));
  {
    // The inner block ends the suspension before the First() that follows it.
    TControlsSuspended suspended(FTmpMemData);
    for (FTmpMemData.First(); !FTmpMemData.Eof(); FTmpMemData.Next()) {
      bool change = false;
      const QString text = FDM.VarStringReplace(textin->AsString(), change);
      if (!change) continue;
      FTmpMemData.Edit();
      textin->SetAsString(text);
      FTmpMemData.Post();
    }
  }
  FTmpMemData.First();
}

void TTestpageFm::FilterShownAndUsed() {
  // The filter is still on from an earlier showing, so it goes off first to make switching it on a
  // real change.
  FModel->SetFilterShownAndUsed(false);
  FModel->SetFilterShownAndUsed(true);
}

void TTestpageFm::GridDBTvTextinPropertiesInitPopup(TValuesComboBox* editor, int row) {
  // Refilling the list changes the edit text, so what the user typed is kept and put back.
  const QString text = editor->currentText();
  editor->clear();
  editor->addItems(FModel->ValuesOfRow(row));
  editor->setEditText(text);
}

void TTestpageFm::acViewOrvoTextExecute() { ShowTransferText(); }

void TTestpageFm::ShowTransferText() {
  // A refused value stops here and leaves the last transfer text as it was.
  if (!FGrid->CommitPendingEdit()) return;
  QStringList lines;
  bool complete = true;
  try {
    TTransferNoteBuilder builder(FDM, FTmpMemData);
    builder.SetRememberInputs(false);
    builder.SetHeader(FHeaderStr);
    builder.SetFooter(FFooterStr);
    lines = builder.BuildTextNote(complete);
  } catch (const std::exception& e) {
    FPrompt->ShowMessage(this, ExceptionText(e), TMessageKind::Error);
    return;
  }
  if (!complete) FPrompt->ShowMessage(this, cMsgIncomplete, TMessageKind::Warning);
  // Every line ends with CR LF, also the lines inside a header or footer.
  QString text = lines.join(QLatin1Char('\n'));
  // CR LF goes first: replacing lone CRs before it would turn each CR LF into two line breaks and
  // add an empty line.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  FLastTransferText.clear();
  // The last line gets its CR LF too, so two lines give two CR LF pairs, and an empty text gives a
  // single one.
  for (const QString& line : text.split(QLatin1Char('\n'))) FLastTransferText += line + QStringLiteral("\r\n");
  FPrompt->ShowMessage(this, FLastTransferText);
}

}  // namespace orvo::config

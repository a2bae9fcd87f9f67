#include "config-editor/config_testpage.h"

#include "app/data/data_module.h"
#include "app/transfer_note.h"
#include "config-editor/config_prompt.h"

#include <QAction>
#include <QHeaderView>
#include <QIODevice>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include <exception>

namespace orvo::config {

namespace {

QString ErrorText(const std::exception& e) {
  if (const auto* m = dynamic_cast<const EMemDataError*>(&e)) return m->Message();
  return QString::fromUtf8(e.what());
}

class TControlsSuspended {
 public:
  explicit TControlsSuspended(TMemData& table) : FTable(table) { FTable.DisableControls(); }
  ~TControlsSuspended() { FTable.EnableControls(); }
  TControlsSuspended(const TControlsSuspended&) = delete;
  TControlsSuspended& operator=(const TControlsSuspended&) = delete;

 private:
  TMemData& FTable;
};

}  // namespace

// ---------------------------------------------------------------- grid

QVariant TTestpageGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == colAttribute)
    return QStringLiteral("Kriterien");
  return orvo::TTestpageGridModel::headerData(section, orientation, role);
}

TTestpageGridDelegate::TTestpageGridDelegate(TTestpageFm* form, QObject* parent)
    : QStyledItemDelegate(parent), FForm(form) {}

QWidget* TTestpageGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
  TTestpageGridModel* model = FForm->GridModel();
  if (index.column() != TTestpageGridModel::colWerte || model->IsPreviewRow(index.row()))
    return QStyledItemDelegate::createEditor(parent, option, index);
  auto* editor = new TValuesComboBox(parent);
  editor->setFrame(false);
  auto* validator = new TInputValidator(model, editor);
  TTestpageFm* form = FForm;
  validator->OnRefused = [form](const QString& hint) { form->ShowHint(hint); };
  validator->OnAccepted = [form]() { form->ShowHint(QString()); };
  editor->lineEdit()->setValidator(validator);
  const QPersistentModelIndex where(index);
  editor->OnInitPopup = [form, where](TValuesComboBox* combo) {
    if (where.isValid()) form->GridDBTvTextinPropertiesInitPopup(combo, where.row());
  };
  return editor;
}

void TTestpageGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* combo = qobject_cast<TValuesComboBox*>(editor)) {
    combo->setEditText(index.data(Qt::EditRole).toString());
    return;
  }
  QStyledItemDelegate::setEditorData(editor, index);
}

void TTestpageGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* combo = qobject_cast<TValuesComboBox*>(editor);
  if (!combo) {
    QStyledItemDelegate::setModelData(editor, model, index);
    return;
  }
  const QString text = combo->currentText();
  if (text == index.data(Qt::EditRole).toString()) return;
  if (!model->setData(index, text, Qt::EditRole)) FForm->ShowHint(FForm->GridModel()->LastError());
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
  FTmpMemData.AddField(QStringLiteral("IndexName"), ftString, 50);
  FTmpMemData.AddField(QStringLiteral("Textin"), ftString, 128);
  FTmpMemData.AddField(QStringLiteral("InputDescription"), ftString, 75);
  FTmpMemData.AddField(QStringLiteral("Textout"), ftString, 128);
  FTmpMemData.AddField(QStringLiteral("Values"), ftMemo);
  FTmpMemData.AddField(QStringLiteral("Required"), ftBoolean);
  FTmpMemData.AddField(QStringLiteral("Show"), ftBoolean);
  FTmpMemData.AddField(QStringLiteral("Documentation"), ftMemo);
  FTmpMemData.AddField(QStringLiteral("Sort"), ftShortint);
  FTmpMemData.AddField(QStringLiteral("Use"), ftBoolean);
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
  FGrid->setModel(FModel);
  FGrid->setItemDelegate(new TTestpageGridDelegate(this, FGrid));
  FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  auto applySpans = [this] {
    FGrid->clearSpans();
    for (int row = 0; row < FModel->rowCount(); ++row)
      if (FModel->IsPreviewRow(row)) FGrid->setSpan(row, 0, 1, TTestpageGridModel::ColumnCount);
  };
  connect(FModel, &TTestpageGridModel::RowsRebuilt, this, applySpans);
  layout->addWidget(FGrid, 1);

  FHint = new QLabel(this);
  FHint->setObjectName(QStringLiteral("Hint"));
  FHint->setStyleSheet(QStringLiteral("color: #B00020; padding: 2px 6px;"));
  FHint->hide();
  layout->addWidget(FHint);
}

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
    if (sourceData.isSequential() || sourceData.seek(0)) FTmpMemData.LoadFromStream(sourceData);
    ExpandInputDefaults();
  } catch (const std::exception& e) {
    FPrompt->ShowMessage(parentWidget(), ErrorText(e), TMessageKind::Error);
  }
  FilterShownAndUsed();
  FTmpMemData.First();
  int result = ModalRunner ? ModalRunner(*this) : exec();
  FGrid->CommitPendingEdit();
  FTmpMemData.Close();
  FModel->Refresh();
  return result;
}

void TTestpageFm::ExpandInputDefaults() {
  TField* textin = FTmpMemData.FieldByName(QStringLiteral("Textin"));
  {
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
  FModel->SetFilterShownAndUsed(false);
  FModel->SetFilterShownAndUsed(true);
}

void TTestpageFm::GridDBTvTextinPropertiesInitPopup(TValuesComboBox* editor, int row) {
  const QString text = editor->currentText();
  editor->clear();
  editor->addItems(FModel->ValuesOfRow(row));
  editor->setEditText(text);
}

void TTestpageFm::acViewOrvoTextExecute() { ShowTransferText(); }

void TTestpageFm::ShowTransferText() {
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
    FPrompt->ShowMessage(this, ErrorText(e), TMessageKind::Error);
    return;
  }
  if (!complete) FPrompt->ShowMessage(this, cMsgIncomplete, TMessageKind::Warning);
  FLastTransferText = lines.join(QStringLiteral("\r\n"));
  FPrompt->ShowMessage(this, FLastTransferText);
}

}  // namespace orvo::config

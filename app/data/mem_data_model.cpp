/*
 * Presents a table of records to Qt views as rows and columns and writes cell edits back. Refresh
 * caches the visible fields and the record count, and the shape of the grid is answered from that
 * cache, while cell values are read live from the table. Changes in the table arrive through the
 * listener registered in the constructor and become a full reset or a one-row update. setData
 * drives the table itself, so it mutes that listener meanwhile and signals the views on its own
 * afterwards.
 */
#include "app/data/mem_data_model.h"

namespace orvo {

TMemDataModel::TMemDataModel(TMemData* table, QObject* parent) : QAbstractTableModel(parent), FTable(table) {
  FListenerId = FTable->AddChangeListener([this](TDataEvent event) { TableChanged(event); });
  Refresh();
}

// The listener captures this, so it is removed before the model goes; the table must outlive the
// model.
TMemDataModel::~TMemDataModel() { FTable->RemoveChangeListener(FListenerId); }

void TMemDataModel::Refresh() {
  beginResetModel();
  FColumns.clear();
  for (int i = 0; i < FTable->FieldCount(); ++i)
    if (FTable->Fields(i)->Visible()) FColumns.push_back(FTable->Fields(i));
  FRows = FTable->RecordCount();
  endResetModel();
}

void TMemDataModel::TableChanged(TDataEvent event) {
  if (FInSetData) return;
  // A differing record count means rows came or went, whatever the event says, and only a reset
  // brings FRows and the views back in step.
  if (event == deLayoutChange || FTable->RecordCount() != FRows) {
    Refresh();
  } else if (event == deRecordChange && FRows > 0 && !FColumns.empty()) {
    const int row = std::max(FTable->RecNo() - 1, 0);
    emit dataChanged(index(row, 0), index(row, int(FColumns.size()) - 1));
  }
}

TField* TMemDataModel::ColumnField(int column) const {
  return column >= 0 && column < int(FColumns.size()) ? FColumns[size_t(column)] : nullptr;
}

int TMemDataModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FRows; }

int TMemDataModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TMemDataModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= FRows) return QVariant();
  const TField* f = ColumnField(index.column());
  if (!f) return QVariant();
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    const QVariant v = FTable->VisibleValue(index.row(), f);
    // Qt's item delegates choose an editor by the value's type, so a null text is handed over as
    // an empty string instead of an invalid value.
    if (role == Qt::EditRole && !v.isValid() && IsStringType(f->DataType())) return QString();
    return v;
  }
  if (role == Qt::CheckStateRole && f->DataType() == ftBoolean) {
    return FTable->VisibleValue(index.row(), f).toBool() ? Qt::Checked : Qt::Unchecked;
  }
  return QVariant();
}

bool TMemDataModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= FRows) return false;
  TField* f = ColumnField(index.column());
  if (!f || !(flags(index) & Qt::ItemIsEditable)) return false;
  QVariant v = value;
  if (role == Qt::CheckStateRole) {
    if (f->DataType() != ftBoolean) return false;
    v = value.toInt() == Qt::Checked;
  } else if (role != Qt::EditRole) {
    return false;
  }
  FInSetData = true;
  bool ok = true;
  try {
    // Record numbers count from 1 and rows from 0: row 4 is record 5.
    FTable->SetRecNo(index.row() + 1);
    FTable->Edit();
    f->SetValue(v);
    FTable->Post();
    FLastError.clear();
  } catch (const EMemDataError& e) {
    // Cancel ends the edit begun above, so the record keeps its old values.
    FTable->Cancel();
    FLastError = e.Message();
    ok = false;
  }
  FInSetData = false;
  // A post may move the record (sort order) or hide it (filter).
  if (FTable->RecordCount() != FRows || FTable->SortedField()) Refresh();
  else if (ok) emit dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(int(FColumns.size()) - 1));
  return ok;
}

QVariant TMemDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Vertical) return section + 1;
  const TField* f = ColumnField(section);
  return f ? QVariant(f->DisplayLabel()) : QVariant();
}

Qt::ItemFlags TMemDataModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TField* f = ColumnField(index.column());
  if (f && FTable->CanModify() && !f->ReadOnly() && !f->IsComputed()) {
    result |= Qt::ItemIsEditable;
    if (f->DataType() == ftBoolean) result |= Qt::ItemIsUserCheckable;
  }
  return result;
}

}  // namespace orvo

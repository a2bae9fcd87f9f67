#pragma once
// A Qt table model over a TMemData, so that Qt grids show and edit it: one row
// per visible record (filter and sort order apply), one column per visible
// field. Editing a cell moves the table's cursor to the row, edits the field
// and posts; a refused edit (read-only table or field, a value the table does
// not take) leaves the record unchanged and reports false.

#include "app/data/mem_data.h"

#include <QAbstractTableModel>

#include <vector>

namespace orvo {

class TMemDataModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TMemDataModel(TMemData* table, QObject* parent = nullptr);
  ~TMemDataModel() override;

  TMemData* Table() const { return FTable; }
  // The field shown in a column, or nullptr.
  TField* ColumnField(int column) const;
  // Re-reads the visible fields and records.
  void Refresh();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The last error message of a refused edit.
  const QString& LastError() const { return FLastError; }

 private:
  void TableChanged(TDataEvent event);

  TMemData* FTable;
  int FListenerId = 0;
  std::vector<TField*> FColumns;
  int FRows = 0;
  bool FInSetData = false;
  QString FLastError;
};

}  // namespace orvo

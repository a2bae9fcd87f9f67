/*
 * Shows the items in an inner list widget and translates between its scroll position and selection
 * and a flat list of integers. SetProperties has to come before SetValue, since refilling the list
 * drops the old selection. Both block the inner list's signals while they work, so ValueChanged
 * reports only selection changes made outside them.
 */
#include "pdf/viewer/folivexer_list_box.h"

#include <QListWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace pdf {

namespace {

// Rows drawn indented by the properties' offset.
class TIndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  int32_t Offset = 0;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem indented(option);
    // The left edge stops at the right one, so a large offset cannot turn the row inside out: a
    // row from 0 to 99 with Offset 150 starts at 99.
    indented.rect.setLeft(std::min(option.rect.right(), option.rect.left() + Offset));
    QStyledItemDelegate::paint(painter, indented, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(size.width() + Offset);
    return size;
  }
};

}  // namespace

TPDFListBox::TPDFListBox(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FList = new QListWidget(this);
  FList->setFrameShape(QFrame::NoFrame);
  FList->setSelectionBehavior(QAbstractItemView::SelectRows);
  FList->setItemDelegate(new TIndentDelegate(FList));
  layout->addWidget(FList);
  setFocusProxy(FList);
  connect(FList, &QListWidget::itemSelectionChanged, this, &TPDFListBox::ValueChanged);
}

TPDFListBox::~TPDFListBox() = default;

void TPDFListBox::SetProperties(const TFolivexerEditProperties& properties) {
  FProperties = properties;
  const QSignalBlocker blocker(FList);
  FList->clear();
  FList->addItems(properties.Items);
  FList->setSelectionMode(properties.MultiSelect ? QAbstractItemView::MultiSelection
                                                 : QAbstractItemView::SingleSelection);
  // The cast holds because the constructor installs a TIndentDelegate. A negative offset becomes
  // 0.
  static_cast<TIndentDelegate*>(FList->itemDelegate())->Offset = std::clamp(properties.Offset, 0, 10000);
  FList->viewport()->update();
}

QList<int> TPDFListBox::Value() const {
  // Probes just inside the viewport's top-left corner; an empty list has no item there and gives
  // 0.
  const QModelIndex topIndex = FList->indexAt(QPoint(1, 1));
  QList<int> value{topIndex.isValid() ? topIndex.row() : 0};
  const int current = FList->currentRow();
  bool currentSelected = false;
  for (int row = 0; row < FList->count(); ++row) {
    if (!FList->item(row)->isSelected()) continue;
    if (row == current)
      currentSelected = true;
    else
      value.append(row);
  }
  if (currentSelected) value.append(current);
  return value;
}

void TPDFListBox::SetValue(const QList<int>& value) {
  const QSignalBlocker blocker(FList);
  FList->clearSelection();
  // Element 0 only scrolls and selects nothing. With {2, 5, 7} row 2 goes to the top;
  // multi-selection then selects 5 and 7, while in single selection each ClearAndSelect replaces
  // the one before, so 7 remains.
  for (qsizetype i = 0; i < value.size(); ++i) {
    QListWidgetItem* item = FList->item(value[i]);
    if (!item) continue;
    if (i == 0) {
      FList->scrollToItem(item, QAbstractItemView::PositionAtTop);
    } else if (FProperties.MultiSelect) {
      FList->selectionModel()->select(FList->model()->index(value[i], 0), QItemSelectionModel::Select);
    } else {
      FList->selectionModel()->select(FList->model()->index(value[i], 0), QItemSelectionModel::ClearAndSelect);
    }
  }
}

}  // namespace pdf

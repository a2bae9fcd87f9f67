#pragma once
// The in-place editor of list-box fields: a flat list of the field's items
// (indented by the properties' offset) inside a borderless frame. Its value
// is [top index, selected indices...], the focused item last when it is
// selected.
//
// Main thread only.

#include "pdf/viewer/folivexer_editors.h"

#include <QList>
#include <QWidget>

class QListWidget;

namespace pdf {

class TPDFListBox : public QWidget {
  Q_OBJECT

 public:
  explicit TPDFListBox(QWidget* parent = nullptr);
  ~TPDFListBox() override;

  // Refills the list with the items; multi-selection and the indent follow.
  void SetProperties(const TFolivexerEditProperties& properties);
  const TFolivexerEditProperties& Properties() const { return FProperties; }
  // [top index, selected indices...]; the focused item, when selected, last.
  QList<int> Value() const;
  // The selection cleared; the first element becomes the top item, the others
  // selected (indices outside the items are left out).
  void SetValue(const QList<int>& value);
  QListWidget* InnerList() const { return FList; }

 signals:
  void ValueChanged();

 private:
  TFolivexerEditProperties FProperties;
  QListWidget* FList = nullptr;
};

}  // namespace pdf

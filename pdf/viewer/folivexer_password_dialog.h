#pragma once
// The viewer's password dialog: the general dialog in its query mode with
// a note that the document is protected above the password row (caption to
// the left of the edit). Asked again within one load, it says above the
// note that the last password was wrong.

#include "pdf/viewer/password_dialog.h"

namespace pdf {

class TFolivexerPasswordDialogForm : public TPasswordDialogForm {
  Q_OBJECT

 public:
  explicit TFolivexerPasswordDialogForm(QWidget* owner);

  // Empties `password`, then asks in pdmQuery; true on OK with the typed
  // text in `password`. `retry`: the last password given was wrong.
  static bool Execute(QWidget* owner, const TFolivexerDialogsLookAndFeel& lookAndFeel, QString& password,
                      bool retry = false);

  // The look in the query mode.
  void Initialize(const TFolivexerDialogsLookAndFeel& lookAndFeel);
  void SetRetry(bool value);

 protected:
  void ApplyLocalizations() override;

 private:
  using TPasswordDialogForm::Initialize;

  QLabel* liWrongPassword = nullptr;
  QLabel* liDocumentIsProtected = nullptr;
};

}  // namespace pdf

#pragma once
// The general password dialog: a modal QDialog that asks for an existing
// password (pdmQuery), for a new one entered twice (pdmNew), or for one
// given earlier once more (pdmConfirmation).
//
// The typed text stays in the dialog's edits while it is open and leaves it
// only through the password argument of Execute; it is never stored
// elsewhere, logged or shown (the edits show password characters until the
// reveal button at their end is pressed, which pdmNew does not offer).

#include "pdf/viewer/folivexer_dialogs.h"

#include <QDialog>

#include <memory>

class QAction;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pdf {

enum class TPasswordDialogFormMode { pdmNew, pdmQuery, pdmConfirmation };

class TPasswordDialogForm : public QDialog, public IFolivexerDialogItems {
  Q_OBJECT

 public:
  explicit TPasswordDialogForm(QWidget* owner);
  ~TPasswordDialogForm() override;

  // Shows a dialog of this class modally: `caption` (when not nullptr)
  // replaces the form caption, a non-empty `password` stands in the edit.
  // True on OK, and `password` then holds the typed text; on Cancel it is
  // left as it was.
  static bool Execute(QWidget* owner, const TFolivexerDialogsLookAndFeel& lookAndFeel, const QString* caption,
                      QString& password, TPasswordDialogFormMode mode);
  // Execute without caption or password in pdmConfirmation: true when OK
  // was pressed with the same text as `password`; a different text shows
  // "The passwords do not match." and gives false, as does Cancel.
  static bool ExecuteConfirmation(QWidget* owner, const TFolivexerDialogsLookAndFeel& lookAndFeel,
                                  const QString& password);

  TPasswordDialogFormMode Mode() const { return FMode; }
  // The look, then which items show, the reveal buttons, the texts, the focus.
  virtual void Initialize(const TFolivexerDialogsLookAndFeel& lookAndFeel, TPasswordDialogFormMode mode);

  // IFolivexerDialogItems
  QString DialogTitle() const override;
  std::vector<std::pair<QString, QString>> DialogItems() const override;

  // The controls (for the tests that type into them).
  QLineEdit* PasswordEdit() const { return edPassword; }
  QLineEdit* RepeatPasswordEdit() const { return edRepeatPassword; }
  QAction* PasswordRevealAction() const { return FPasswordReveal; }
  QPushButton* OkButton() const { return btnOk; }
  QPushButton* CancelButton() const { return btnCancel; }

  // The message of a mismatch, shown in a box titled with the application's name.
  virtual QString GetPasswordsNotMatchMessage() const;
  static void ShowPasswordsNotMatchMessage(QWidget* parent, const QString& message);

 protected:
  virtual void ApplyLocalizations();
  // The dialog shown modally and its answer handed back (the dialog made and Initialized).
  static bool Run(TPasswordDialogForm& form, const QString* caption, QString& password);
  // On OK in pdmNew the two texts must agree, else the dialog stays open;
  // whenever it closes with OK, the password is the edit's text.
  void done(int result) override;

  QFormLayout* lcMain = nullptr;
  QLabel* liPassword = nullptr;
  QLineEdit* edPassword = nullptr;
  QLabel* liRepeatPassword = nullptr;
  QLineEdit* edRepeatPassword = nullptr;
  QLabel* liNotes = nullptr;
  QDialogButtonBox* FButtons = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  // A trailing button of the edit that switches its echo between password characters and text.
  QAction* AddRevealButton(QLineEdit* edit);

  TPasswordDialogFormMode FMode = TPasswordDialogFormMode::pdmQuery;
  TFolivexerDialogsLookAndFeel FLookAndFeel;
  QString FPassword;
  QAction* FPasswordReveal = nullptr;
  QAction* FRepeatPasswordReveal = nullptr;
};

}  // namespace pdf

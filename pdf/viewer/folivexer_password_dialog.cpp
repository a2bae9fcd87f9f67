/*
 * Asks for a document's password, extending the general password form with a notice that the
 * document is protected and, on a retry, a warning that the last password was wrong. Execute is
 * the entry point: it builds the form, initializes it in query mode, sets the warning and runs it.
 */
#include "pdf/viewer/folivexer_password_dialog.h"

#include "pdf/core/pdf_messages.h"
#include "pdf/viewer/folivexer_texts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace pdf {

TFolivexerPasswordDialogForm::TFolivexerPasswordDialogForm(QWidget* owner) : TPasswordDialogForm(owner) {
  setObjectName(QStringLiteral("FolivexerPasswordDialog"));
  lcMain->setRowWrapPolicy(QFormLayout::DontWrapRows);
  liDocumentIsProtected = new QLabel(this);
  liDocumentIsProtected->setObjectName(QStringLiteral("DocumentIsProtected"));
  liDocumentIsProtected->setWordWrap(true);
  lcMain->insertRow(0, liDocumentIsProtected);
}

void TFolivexerPasswordDialogForm::SetRetry(bool value) {
  // The label's existence is the state, so repeated calls with the same value add no second
  // warning.
  if (value == (liWrongPassword != nullptr)) return;
  if (!value) {
    // removeRow also deletes the label, so the pointer has to be cleared at once; the test above
    // relies on it.
    lcMain->removeRow(liWrongPassword);
    liWrongPassword = nullptr;
    return;
  }
  liWrongPassword = new QLabel(sPDFDocumentIncorrectPassword(), this);
  liWrongPassword->setObjectName(QStringLiteral("WrongPassword"));
  liWrongPassword->setWordWrap(true);
  liWrongPassword->setStyleSheet(QStringLiteral("color: #B00020;"));
  // Row 0 puts the warning above the notice.
  lcMain->insertRow(0, liWrongPassword);
}

void TFolivexerPasswordDialogForm::Initialize(const TFolivexerDialogsLookAndFeel& lookAndFeel) {
  TPasswordDialogForm::Initialize(lookAndFeel, TPasswordDialogFormMode::pdmQuery);
}

void TFolivexerPasswordDialogForm::ApplyLocalizations() {
  // The base goes first so that the texts set below win.
  TPasswordDialogForm::ApplyLocalizations();
  setWindowTitle(FolivexerText("sFolivexerPasswordDialogCaption"));
  liDocumentIsProtected->setText(FolivexerText("sFolivexerPasswordDialogProtectedDocument"));
  liPassword->setText(FolivexerText("sFolivexerPasswordDialogPassword"));
  btnCancel->setText(FolivexerText("sFolivexerPasswordDialogButtonCancel"));
  btnOk->setText(FolivexerText("sFolivexerPasswordDialogButtonOK"));
}

bool TFolivexerPasswordDialogForm::Execute(QWidget* owner, const TFolivexerDialogsLookAndFeel& lookAndFeel,
                                           QString& password, bool retry) {
  // Clears what the caller's string held before the dialog runs.
  password.clear();
  TFolivexerPasswordDialogForm form(owner);
  form.Initialize(lookAndFeel);
  form.SetRetry(retry);
  return Run(form, nullptr, password);
}

}  // namespace pdf

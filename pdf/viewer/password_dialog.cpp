/*
 * Asks for a password in a modal dialog whose rows, texts and reveal buttons depend on the mode.
 * The constructor builds every control once, and Initialize then has to run before the dialog is
 * shown, since it picks the mode's rows and fills in the texts. The static calls make a dialog,
 * initialize it and pass it to Run, which writes to the caller's string only on acceptance. Two
 * differing entries of a new password are caught in done while the dialog is open, whereas
 * ExecuteConfirmation compares after it has closed.
 */
#include "pdf/viewer/password_dialog.h"

#include "pdf/viewer/folivexer_texts.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace pdf {

TPasswordDialogForm::TPasswordDialogForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("PasswordDialog"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* root = new QVBoxLayout(this);
  // Ties the dialog's size to the layout's hint, so it shrinks and grows as Initialize hides and
  // shows rows, and the user cannot resize it.
  root->setSizeConstraint(QLayout::SetFixedSize);
  lcMain = new QFormLayout();
  lcMain->setRowWrapPolicy(QFormLayout::WrapAllRows);
  lcMain->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
  root->addLayout(lcMain);

  liPassword = new QLabel(this);
  edPassword = new QLineEdit(this);
  edPassword->setObjectName(QStringLiteral("edPassword"));
  edPassword->setEchoMode(QLineEdit::Password);
  edPassword->setMinimumWidth(262);
  // The buddy lets an accelerator in the label's text move the focus to the edit.
  liPassword->setBuddy(edPassword);
  lcMain->addRow(liPassword, edPassword);

  liRepeatPassword = new QLabel(this);
  edRepeatPassword = new QLineEdit(this);
  edRepeatPassword->setObjectName(QStringLiteral("edRepeatPassword"));
  edRepeatPassword->setEchoMode(QLineEdit::Password);
  liRepeatPassword->setBuddy(edRepeatPassword);
  lcMain->addRow(liRepeatPassword, edRepeatPassword);
  // The visibility of this row is more than looks: done reads it to decide whether the two texts
  // are compared.
  lcMain->setRowVisible(edRepeatPassword, false);

  liNotes = new QLabel(this);
  liNotes->setWordWrap(true);
  // Added without a label, the notes span both columns, which is how DialogItems tells them from a
  // field.
  lcMain->addRow(liNotes);

  FPasswordReveal = AddRevealButton(edPassword);
  FRepeatPasswordReveal = AddRevealButton(edRepeatPassword);

  FButtons = new QDialogButtonBox(this);
  // Both buttons start without text; ApplyLocalizations supplies it.
  btnOk = FButtons->addButton(QString(), QDialogButtonBox::AcceptRole);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = FButtons->addButton(QString(), QDialogButtonBox::RejectRole);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // accept and reject both end in the virtual done, so the comparison there also covers the Enter
  // key on the default button.
  connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  root->addWidget(FButtons);
}

TPasswordDialogForm::~TPasswordDialogForm() {
  // Nothing of the typed text outlives the dialog's own fields.
  FPassword.fill(QChar(0));
}

QAction* TPasswordDialogForm::AddRevealButton(QLineEdit* edit) {
  QAction* reveal = edit->addAction(QIcon(QStringLiteral(":/folivexer/popupmenu/FOLIVEXER_PASSWORD_REVEAL.png")),
                                    QLineEdit::TrailingPosition);
  reveal->setObjectName(QStringLiteral("PasswordReveal"));
  reveal->setCheckable(true);
  // With the edit as context the connection ends together with the edit that the lambda captured.
  connect(reveal, &QAction::toggled, edit,
          [edit](bool shown) { edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
  return reveal;
}

void TPasswordDialogForm::Initialize(const TFolivexerDialogsLookAndFeel& lookAndFeel, TPasswordDialogFormMode mode) {
  // Set first, because ApplyLocalizations below chooses the title and label by it.
  FMode = mode;
  FLookAndFeel.SetMaster(lookAndFeel.Master());
  FLookAndFeel.Assign(lookAndFeel);
  FLookAndFeel.Apply(*this);
  lcMain->setRowVisible(liNotes, mode == TPasswordDialogFormMode::pdmConfirmation);
  lcMain->setRowVisible(edRepeatPassword, mode == TPasswordDialogFormMode::pdmNew);
  // A new password is typed twice as a check on blind typing, so neither edit offers to show it.
  // In the other modes the repeat row is hidden, and its button with it.
  const bool reveal = mode != TPasswordDialogFormMode::pdmNew;
  FPasswordReveal->setVisible(reveal);
  FRepeatPasswordReveal->setVisible(reveal);
  ApplyLocalizations();
  edPassword->setFocus();
}

void TPasswordDialogForm::ApplyLocalizations() {
  // The title set here is provisional: Run, coming after Initialize, replaces it when the caller
  // gives a caption.
  if (FMode == TPasswordDialogFormMode::pdmConfirmation) {
    setWindowTitle(FolivexerText("sPasswordDialogCaptionConfirm"));
    liPassword->setText(FolivexerText("sPasswordDialogPasswordConfirmation"));
  } else {
    setWindowTitle(FolivexerText("sPasswordDialogCaption"));
    liPassword->setText(FolivexerText("sPasswordDialogPassword"));
  }
  liRepeatPassword->setText(FolivexerText("sPasswordDialogPasswordConfirmation"));
  liNotes->setText(FolivexerText("sPasswordDialogPasswordNotes"));
  btnCancel->setText(FolivexerText("sPasswordDialogButtonCancel"));
  btnOk->setText(FolivexerText("sPasswordDialogButtonOK"));
}

QString TPasswordDialogForm::GetPasswordsNotMatchMessage() const {
  return FolivexerText("sPasswordDialogPasswordNotMatch");
}

void TPasswordDialogForm::ShowPasswordsNotMatchMessage(QWidget* parent, const QString& message) {
  QMessageBox box(QMessageBox::Warning, QApplication::applicationName(), message, QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("PasswordsDoNotMatch"));
  box.exec();
}

void TPasswordDialogForm::done(int result) {
  if (result == QDialog::Accepted) {
    // The comparison is exact, including case. Two empty texts agree, so an empty new password is
    // accepted here.
    if (lcMain->isRowVisible(edRepeatPassword) && edPassword->text() != edRepeatPassword->text()) {
      ShowPasswordsNotMatchMessage(this, GetPasswordsNotMatchMessage());
      // Returning without QDialog::done keeps exec running, so both texts stay in place for
      // correction.
      return;
    }
    FPassword = edPassword->text();
  }
  QDialog::done(result);
}

bool TPasswordDialogForm::Run(TPasswordDialogForm& form, const QString* caption, QString& password) {
  if (caption) form.setWindowTitle(*caption);
  // Must follow Initialize, which the callers see to; an empty password leaves the edit as it is.
  if (!password.isEmpty()) form.edPassword->setText(password);
  form.FPassword = password;
  // On Cancel the caller's string has not been touched.
  if (form.exec() != QDialog::Accepted) return false;
  password = form.edPassword->text();
  return true;
}

bool TPasswordDialogForm::Execute(QWidget* owner, const TFolivexerDialogsLookAndFeel& lookAndFeel,
                                  const QString* caption, QString& password, TPasswordDialogFormMode mode) {
  TPasswordDialogForm form(owner);
  form.Initialize(lookAndFeel, mode);
  return Run(form, caption, password);
}

bool TPasswordDialogForm::ExecuteConfirmation(QWidget* owner, const TFolivexerDialogsLookAndFeel& lookAndFeel,
                                              const QString& password) {
  // Starts empty, so Run puts nothing in the edit; the expected password does not enter the
  // dialog.
  QString typed;
  TPasswordDialogForm form(owner);
  form.Initialize(lookAndFeel, TPasswordDialogFormMode::pdmConfirmation);
  if (!Run(form, nullptr, typed)) return false;
  // The result is saved before the typed text is overwritten, as the message below depends on it.
  const bool same = typed == password;
  typed.fill(QChar(0));
  // The dialog has closed by now, so the message belongs to the owner and a new attempt takes a
  // new call.
  if (!same) ShowPasswordsNotMatchMessage(owner, form.GetPasswordsNotMatchMessage());
  return same;
}

QString TPasswordDialogForm::DialogTitle() const { return windowTitle(); }

std::vector<std::pair<QString, QString>> TPasswordDialogForm::DialogItems() const {
  // The edits' texts are never listed.
  std::vector<std::pair<QString, QString>> items;
  for (int row = 0; row < lcMain->rowCount(); ++row) {
    // Hidden rows are left out, so the list follows the mode: two password rows for pdmNew, one
    // for pdmQuery, and one plus the notes for pdmConfirmation.
    if (!lcMain->isRowVisible(row)) continue;
    QLayoutItem* labelItem = lcMain->itemAt(row, QFormLayout::LabelRole);
    QLayoutItem* fieldItem = lcMain->itemAt(row, QFormLayout::FieldRole);
    QLayoutItem* spanning = lcMain->itemAt(row, QFormLayout::SpanningRole);
    // Handled before the label and field roles, since a spanning row has no label and is listed
    // with an empty caption.
    if (spanning) {
      if (auto* label = qobject_cast<QLabel*>(spanning->widget())) items.emplace_back(QString(), label->text());
      continue;
    }
    const auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
    const QString caption = label ? FolivexerStripAccelerator(label->text()) : QString();
    if (fieldItem && qobject_cast<QLineEdit*>(fieldItem->widget())) {
      // An edit contributes its caption with an empty value, whatever has been typed.
      items.emplace_back(caption, QString());
    } else if (fieldItem) {
      const auto* value = qobject_cast<QLabel*>(fieldItem->widget());
      items.emplace_back(caption, value ? value->text() : QString());
    }
  }
  return items;
}

}  // namespace pdf

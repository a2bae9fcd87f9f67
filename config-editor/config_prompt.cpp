/*
 * Shows messages, questions and file dialogs through Qt and turns what the user did into plain
 * results: a TPromptAnswer, a path or a bool. Save and open requests both go through RunFileDialog
 * and differ only in its save flag, while the folder request uses Qt's static dialog. A cancelled
 * file or folder dialog gives an empty string, so callers must test for that.
 */
#include "config-editor/config_prompt.h"

#include "app/data/data_module.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace orvo {

namespace {

QString Title() { return QApplication::applicationDisplayName(); }

// A file dialog set up as the settings say.
QString RunFileDialog(QWidget* parent, const TFileDialogSettings& settings, const QString& folder, bool save) {
  QFileDialog dialog(parent, Title(), folder);
  // Saving accepts a name that does not exist yet; opening insists on an existing file.
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilters(settings.NameFilters());
  dialog.setDefaultSuffix(settings.DefaultExt);
  if (!settings.FileName.isEmpty()) dialog.selectFile(settings.FileName);
  QFileDialog::Options options;
  // Qt asks before replacing a file unless told not to, so the option is set when
  // ofOverwritePrompt is missing.
  if (!(settings.Options & ofOverwritePrompt)) options |= QFileDialog::DontConfirmOverwrite;
  // Qt's dialogs have no read-only box to hide.
  dialog.setOptions(options);
  dialog.setSizeGripEnabled(bool(settings.Options & ofEnableSizing));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

}  // namespace

void TDialogConfigPrompt::ShowMessage(QWidget* parent, const QString& text, TMessageKind kind) {
  switch (kind) {
    case TMessageKind::Information: QMessageBox::information(parent, Title(), text); break;
    case TMessageKind::Warning: QMessageBox::warning(parent, Title(), text); break;
    case TMessageKind::Error: QMessageBox::critical(parent, Title(), text); break;
  }
}

TPromptAnswer TDialogConfigPrompt::Ask(QWidget* parent, const QString& text, bool withCancel) {
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  if (withCancel) buttons |= QMessageBox::Cancel;
  // The default button is Yes when Cancel offers a way out and No otherwise, so Enter alone does
  // not confirm a plain Yes/No question.
  switch (QMessageBox::question(parent, Title(), text, buttons, withCancel ? QMessageBox::Yes : QMessageBox::No)) {
    case QMessageBox::Yes: return TPromptAnswer::Yes;
    case QMessageBox::No: return TPromptAnswer::No;
    // Without a Cancel button the caller gets only Yes or No, whatever else the box returns.
    default: return withCancel ? TPromptAnswer::Cancel : TPromptAnswer::No;
  }
}

QString TDialogConfigPrompt::GetSaveFileName(QWidget* parent, const TFileDialogSettings& settings,
                                             const QString& folder) {
  return RunFileDialog(parent, settings, folder, true);
}

QString TDialogConfigPrompt::GetOpenFileName(QWidget* parent, const TFileDialogSettings& settings,
                                             const QString& folder) {
  return RunFileDialog(parent, settings, folder, false);
}

QString TDialogConfigPrompt::GetExistingDirectory(QWidget* parent, const QString& label, const QString& folder) {
  return QFileDialog::getExistingDirectory(parent, label, folder, QFileDialog::ShowDirsOnly);
}

// True means only that the desktop took the request; the browser may still fail to show the page.
bool TDialogConfigPrompt::OpenUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

}  // namespace orvo

#pragma once
// Everything the configuration editor asks or tells the user goes through an
// IConfigPrompt: message boxes, yes/no questions, file and folder dialogs and
// opening a web page. The program uses TDialogConfigPrompt; headless tests
// give a prompt of their own that answers and records.
//
// Main thread only.

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace orvo {

struct TFileDialogSettings;

enum class TMessageKind { Information, Warning, Error };

enum class TPromptAnswer { Yes, No, Cancel };

class IConfigPrompt {
 public:
  virtual ~IConfigPrompt() = default;
  virtual void ShowMessage(QWidget* parent, const QString& text, TMessageKind kind = TMessageKind::Information) = 0;
  // A question with the buttons Yes and No, or Yes, No and Cancel.
  virtual TPromptAnswer Ask(QWidget* parent, const QString& text, bool withCancel = false) = 0;
  // A save dialog set up from the settings; the chosen file, or empty.
  virtual QString GetSaveFileName(QWidget* parent, const TFileDialogSettings& settings, const QString& folder) = 0;
  // An open dialog for an existing file; the chosen file, or empty.
  virtual QString GetOpenFileName(QWidget* parent, const TFileDialogSettings& settings, const QString& folder) = 0;
  // A folder browser with the folder label; the chosen folder, or empty.
  virtual QString GetExistingDirectory(QWidget* parent, const QString& label, const QString& folder) = 0;
  // Opens a web page in the user's browser; false when that failed.
  virtual bool OpenUrl(const QUrl& url) = 0;
};

// Message boxes and file dialogs of Qt, titled with the application's name.
class TDialogConfigPrompt : public IConfigPrompt {
 public:
  void ShowMessage(QWidget* parent, const QString& text, TMessageKind kind) override;
  TPromptAnswer Ask(QWidget* parent, const QString& text, bool withCancel) override;
  QString GetSaveFileName(QWidget* parent, const TFileDialogSettings& settings, const QString& folder) override;
  QString GetOpenFileName(QWidget* parent, const TFileDialogSettings& settings, const QString& folder) override;
  QString GetExistingDirectory(QWidget* parent, const QString& label, const QString& folder) override;
  bool OpenUrl(const QUrl& url) override;
};

}  // namespace orvo

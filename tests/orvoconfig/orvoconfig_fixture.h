#pragma once
// A prompt that answers from a script and records what it was asked, and an
// editor over a private data folder.

#include "app/data/data_module.h"
#include "config-editor/config_prompt.h"
#include "config-editor/config_testpage.h"
#include "config-editor/orvo_config_main.h"
#include "tests/support/test_support.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

namespace orvotest {

class TRecordingPrompt : public orvo::IConfigPrompt {
 public:
  struct TMessage {
    QString Text;
    orvo::TMessageKind Kind;
  };
  std::vector<TMessage> Messages;
  QStringList Questions;
  std::deque<orvo::TPromptAnswer> Answers;  // empty: No
  QString SaveFileName, OpenFileName, Directory;
  std::vector<QUrl> OpenedUrls;
  bool OpenUrlResult = true;

  void ShowMessage(QWidget*, const QString& text, orvo::TMessageKind kind) override;
  orvo::TPromptAnswer Ask(QWidget*, const QString& text, bool withCancel) override;
  QString GetSaveFileName(QWidget*, const orvo::TFileDialogSettings&, const QString&) override { return SaveFileName; }
  QString GetOpenFileName(QWidget*, const orvo::TFileDialogSettings&, const QString&) override { return OpenFileName; }
  QString GetExistingDirectory(QWidget*, const QString&, const QString&) override { return Directory; }
  bool OpenUrl(const QUrl& url) override {
    OpenedUrls.push_back(url);
    return OpenUrlResult;
  }
  QStringList MessageTexts() const;
};

// The editor as the program starts it, on a private data folder.
class TEditor {
 public:
  // Starts the data module on folder (a new private folder when empty); the
  // window is created but not yet shown.
  explicit TEditor(const QString& folder = QString());
  ~TEditor();
  // Shows the window, which loads the data files.
  void Show();
  QString Folder() const { return FFolder; }
  QString DataFile() const;
  QString ConfigFile() const;

  std::shared_ptr<TRecordingPrompt> Prompt;
  std::unique_ptr<orvo::TDM> DM;
  std::unique_ptr<orvo::TOrvoConfigMainFm> Form;
  std::unique_ptr<orvo::config::TTestpageFm> Testpage;

 private:
  std::unique_ptr<TempDir> FTemp;
  QString FFolder;
};

// One row of an attribute table as the tests compare them.
struct TAttributeRow {
  QString IndexName{}, Textin{}, InputDescription{}, Textout{}, Values{}, Documentation{};
  bool Required = false, Show = false, Use = false, SystemIndex = false;
  int Sort = 0;
  bool operator==(const TAttributeRow&) const = default;
};
std::vector<TAttributeRow> AttributeRows(orvo::TMemData& table);
void AppendAttribute(orvo::TMemData& table, const TAttributeRow& row);

// Data files read back by a data module of their own (the check program's
// loader): false when they do not load.
bool ReadBack(const QString& folder, std::vector<TAttributeRow>& rows, int& configRows);

// Types text into a widget key by key, any characters.
void TypeText(QWidget* widget, const QString& text);

QByteArray ReadAll(const QString& path);
void WriteAll(const QString& path, const QByteArray& data);
// A key file for the certificate password, made the one in force.
void UseNewKeyFile(const QString& path);
void UseNoKeyFile();

}  // namespace orvotest

void PrintTo(const orvotest::TAttributeRow& row, std::ostream* os);

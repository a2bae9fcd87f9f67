#pragma once
// The check program's messages. Interactively a message box waits for OK.
// With automatic saving nobody waits at the screen: every message is also
// written to stderr as one line, a box is shown only where there is a
// screen, and it closes itself after AutoCloseMs.

#include "app/testpage_form.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace orvo {

class TFolivexPrompt : public IOrvoPrompt {
 public:
  // automatic: the program saves automatically (read at every message).
  explicit TFolivexPrompt(std::function<bool()> automatic);

  void ShowMessage(QWidget* parent, const QString& text) override;
  // Asked in a box; with automatic saving nobody answers: the text goes to
  // stderr as a message does, and the answer is `no`.
  bool Ask(QWidget* parent, const QString& text, const QString& yes, const QString& no) override;

  // How long a box stays with automatic saving.
  int AutoCloseMs = 15000;
  // The messages shown so far, in order.
  const QStringList& Messages() const { return FMessages; }

  // The text as one line: CR LF, CR and LF become one blank each.
  static QString OneLine(const QString& text);
  // Whether the platform shows windows to a user (not "offscreen" or "minimal").
  static bool HaveScreen();
  // One line "Folivex: <text>" on stderr, as every message of automatic
  // saving is written.
  static void PrintLine(const QString& text);

 private:
  std::function<bool()> FAutomatic;
  QStringList FMessages;
};

}  // namespace orvo

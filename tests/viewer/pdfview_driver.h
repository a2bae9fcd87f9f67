#pragma once
// pdfview on an Xvfb server of its own (xvfb-run -a), its lines read as they
// come, driven with xdotool as a person would.

#include "tests/viewer/viewer_support.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <optional>
#include <vector>

namespace viewertest {

// One Xvfb server for the life of the object.
class TXvfbServer {
 public:
  TXvfbServer();
  ~TXvfbServer();
  TXvfbServer(const TXvfbServer&) = delete;
  TXvfbServer& operator=(const TXvfbServer&) = delete;
  // The environment of a program that draws on the server.
  QProcessEnvironment Environment() const;
  const QString& Display() const { return FDisplay; }

 private:
  QProcess FProcess;
  QString FDisplay;
  QString FAuthority;
};

class TPdfviewProcess {
 public:
  TPdfviewProcess(const TXvfbServer& x, const QStringList& args);
  ~TPdfviewProcess();

  // Waits for a line matching the expression (also one read already, after
  // the last match); its match.
  std::optional<QRegularExpressionMatch> WaitFor(const QString& pattern, int timeoutMs = 30000);
  void Xdotool(const QStringList& args);
  void Key(const QString& keys);
  void MouseMove(QPoint p);
  // The id of a shown window of that title other than `other`; empty after a minute.
  QString WaitForWindow(const QString& title, const QString& other = {});
  // Types into the window (given the focus first), then presses the keys.
  void TypeInto(const QString& window, const QString& text, const QString& keys);
  // The exit status (-1000 when it did not end in time).
  int Finish(int timeoutMs = 20000);
  QString Errors();
  const std::vector<QString>& Lines() const { return FLines; }
  // The latest "pagebox I X Y W H" of the page; empty when none came.
  QRect PageBox(int index) const;

 private:
  void Read(int waitMs);

  QProcessEnvironment FEnvironment;
  QProcess FProcess;
  QByteArray FBuffer;
  std::vector<QString> FLines;
  size_t FChecked = 0;
};

}  // namespace viewertest

#pragma once
// pdfview on an Xvfb server of its own (on a display number the server
// chooses free, with a cookie of its own), its lines read as they come,
// driven with xdotool as a person would. Every wait ends on a line of the
// host; when the line does not come, the wait names it and the last lines
// seen on stderr.

#include "tests/viewer/viewer_support.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace viewertest {

// One Xvfb server for the life of the object: "Xvfb -displayfd" picks a
// free display and names it once it listens, so servers started at once
// never race for a number; only clients with the server's cookie connect.
class TXvfbServer {
 public:
  TXvfbServer();
  ~TXvfbServer();
  TXvfbServer(const TXvfbServer&) = delete;
  TXvfbServer& operator=(const TXvfbServer&) = delete;
  // The environment of a program that draws on the server.
  QProcessEnvironment Environment() const;
  // ":N"; empty when the server did not start (Error() says why).
  const QString& Display() const { return FDisplay; }
  const QString& Error() const { return FError; }

 private:
  bool AddCookie(const QString& display);

  QTemporaryDir FFolder;
  QString FAuthority;
  QString FCookie;
  QProcess FProcess;
  QString FDisplay;
  QString FError;
};

class TPdfviewProcess {
 public:
  TPdfviewProcess(const TXvfbServer& x, const QStringList& args);
  ~TPdfviewProcess();

  // Waits for a line matching the expression (also one read already, after
  // the last match); its match. The wait ends without one when the host
  // ends, when kMaxLinesPerWait more lines came without a match or, as a
  // last bound, after `timeoutMs`; it then names the line and the last
  // lines seen on stderr.
  std::optional<QRegularExpressionMatch> WaitFor(const QString& pattern, int timeoutMs = 30000);
  static constexpr size_t kMaxLinesPerWait = 20000;
  void Xdotool(const QStringList& args);
  void Key(const QString& keys);
  void MouseMove(QPoint p);
  // The X id of a shown window of that title other than `other`, once the
  // host has told it shown ("window shown"); empty when it never came.
  QString WaitForWindow(const QString& title, const QString& other = {});
  // Gives the window the focus, waits until the host tells a widget of it
  // has the keys ("keyfocus"), types the text into it, then presses the keys.
  void TypeInto(const QString& window, const QString& text, const QString& keys);
  // Waits until the host has told a line edit holds the text (its latest
  // "typed" line).
  bool WaitForTyped(const QString& text);
  // Waits until the latest "keyfocus" line matches "keyfocus PATTERN".
  bool WaitForFocus(const QString& pattern);
  // The exit status (-1000 when it did not end in time).
  int Finish(int timeoutMs = 20000);
  QString Errors();
  const std::vector<QString>& Lines() const { return FLines; }
  // The latest "pagebox I X Y W H" of the page; empty when none came.
  QRect PageBox(int index) const;

  // Reads until no line came for `quietMs` (a hundred rounds at the most).
  void Settle(int quietMs = 300);
  // Skips what was read so far for WaitFor, and starts the count of CountSinceMark.
  void Mark();
  // Lines since the last mark that start with `prefix`.
  int CountSinceMark(const QString& prefix) const;
  // Runs a program on the server with the input; its output (xclip -i, which
  // stays to serve the selection, is given half a second).
  QByteArray Run(const QString& program, const QStringList& args, const QByteArray& input = {});
  // The clipboard's contents of the type (xclip; the default type when empty).
  QByteArray Clipboard(const QString& type = {});
  // Each of the keys in turn.
  void Keys(const QStringList& keys);
  // Types the text into the window that has the focus.
  void Type(const QString& text);
  void Click(QPoint p, int button);
  // A left-button drag from one point to another, in steps.
  void Drag(QPoint from, QPoint to, int steps = 8);
  // Wheel notches: up (button 4) or down (5), with Ctrl held when asked
  // until the host has told the zoom of each notch.
  void Wheel(bool up, bool ctrl, int notches = 1);
  // The whole screen (ImageMagick's import), kept in the file.
  QImage Screenshot(const std::filesystem::path& png);

  // The latest "pagebox" line of each page.
  std::map<int, QRect> PageBoxes() const;
  // The latest "thumb I X Y W H" line of each page.
  std::map<int, QRect> Thumbs() const;
  // The latest "area X Y W H"; empty when none came.
  QRect Area() const;
  // The latest "history BACK FORWARD" line; (-1, -1) when none came.
  std::pair<int, int> History() const;
  // The first number after the kind in its latest line; -1 when none came.
  int Latest(const QString& kind) const;
  // What follows the kind in its latest line; empty when none came.
  QString LatestText(const QString& kind) const;
  // The four numbers after the kind in its latest line as a rectangle;
  // empty when none came or that line has another count.
  QRect LatestRect(const QString& kind) const;
  // The lines about a document: all but where the document area lies, which
  // the window reports once it shows, the dialogs and windows shown (also
  // while a load fails or asks for a password), the focus, released keys
  // and typed text.
  std::vector<QString> DocumentLines() const;

 private:
  void Read(int waitMs);
  // Whether a line from `from` on matches.
  bool SeenSince(size_t from, const QRegularExpression& re) const;
  // Writes on stderr what a wait that failed waited for and the last lines.
  void TellMissed(const QString& what) const;
  // The latest line of the kind with four numbers, as a rectangle.
  QRect Rect(const QString& kind) const;
  std::map<int, QRect> Boxes(const char* kind) const;

  QString FDisplay;
  QProcessEnvironment FEnvironment;
  QProcess FProcess;
  QByteArray FBuffer;
  std::vector<QString> FLines;
  size_t FChecked = 0;
  size_t FMark = 0;
  // The X ids of the windows found, and their titles.
  std::map<QString, QString> FWindowTitles;
  // The X ids of the windows found, and the index of the line that told each shown.
  std::map<QString, size_t> FWindowLines;
};

}  // namespace viewertest

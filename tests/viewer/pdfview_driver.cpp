/*
 * Starts a private X server and a pdfview process on it, sends input through xdotool and learns
 * what happened from the lines pdfview prints. TXvfbServer comes first, since TPdfviewProcess
 * copies its display and environment. Read turns the process's output into FLines, which only
 * grows, so indices into it stay valid. WaitFor consumes lines through the cursor FChecked, while
 * the other waits and the getters search FLines without moving it. The getters don't read by
 * themselves: they know only what an earlier wait or Settle has taken in.
 */
#include "tests/viewer/pdfview_driver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace viewertest {

// Each step that fails sets FError and returns with FDisplay still empty, which is how a caller
// tells a server that can't be used. The authority file must exist before Xvfb starts, because its
// path is passed with -auth.
TXvfbServer::TXvfbServer() {
  if (!FFolder.isValid()) {
    FError = QStringLiteral("no temporary folder for the X authority: ") + FFolder.errorString();
    return;
  }
  FAuthority = FFolder.filePath(QStringLiteral("Xauthority"));
  quint32 random[4];
  // Four 32-bit numbers are 16 bytes, written as 32 hex digits, the form xauth takes for a key.
  QRandomGenerator::system()->fillRange(random);
  FCookie = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex());
  // The server takes every cookie of its file, whatever display it names;
  // the clients look for their display's, added once the number is known.
  if (!AddCookie(QStringLiteral(":0"))) return;
  FProcess.setProgram(QStringLiteral("Xvfb"));
  FProcess.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-auth"), FAuthority,
                         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1280x1024x24")});
  FProcess.start();
  if (!FProcess.waitForStarted(30000)) {
    FError = QStringLiteral("Xvfb did not start: ") + FProcess.errorString();
    return;
  }
  // The display number comes as one line once the server listens.
  QByteArray out;
  // The line may arrive in pieces, so output is gathered until a newline is there.
  while (!out.contains('\n')) {
    // A wait that fails counts as an error only when nothing is left to read; bytes already
    // buffered are still taken.
    if (!FProcess.waitForReadyRead(120000) && FProcess.bytesAvailable() == 0) {
      FError = QStringLiteral("Xvfb named no display: ") + QString::fromLocal8Bit(FProcess.readAllStandardError());
      return;
    }
    out += FProcess.readAllStandardOutput();
  }
  bool number = false;
  const QString display = QString::fromLatin1(out.left(out.indexOf('\n'))).trimmed();
  // The conversion only checks that the text is a number; the text itself goes into the display
  // name.
  display.toInt(&number);
  if (!number) {
    FError = QStringLiteral("Xvfb named no display but \"%1\"").arg(display);
    return;
  }
  // FDisplay is set last, once the clients' cookie is in the file, so a display that isn't empty
  // can be connected to.
  if (AddCookie(QLatin1Char(':') + display)) FDisplay = QLatin1Char(':') + display;
}

// Adds FCookie for one display to the authority file, with "." standing for xauth's default
// protocol. Called twice with the same cookie: for a provisional display before the server starts,
// then for the real one.
bool TXvfbServer::AddCookie(const QString& display) {
  QProcess xauth;
  xauth.start(QStringLiteral("xauth"), {QStringLiteral("-q"), QStringLiteral("-f"), FAuthority, QStringLiteral("add"),
                                         display, QStringLiteral("."), FCookie});
  if (xauth.waitForFinished(60000) && xauth.exitStatus() == QProcess::NormalExit && xauth.exitCode() == 0) return true;
  FError = QStringLiteral("xauth could not add the cookie: ") + xauth.errorString() +
           QString::fromLocal8Bit(xauth.readAllStandardError());
  return false;
}

// Asks the server to end first, so it can clean up after itself, and kills it only if it's still
// there after ten seconds.
TXvfbServer::~TXvfbServer() {
  if (FProcess.state() == QProcess::NotRunning) return;
  FProcess.terminate();
  if (!FProcess.waitForFinished(10000)) {
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }
}

// Starts from the test's own environment, so PATH and the like still work, and replaces just the
// two variables that choose the display and its cookie.
QProcessEnvironment TXvfbServer::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), FDisplay);
  env.insert(QStringLiteral("XAUTHORITY"), FAuthority);
  return env;
}

namespace {

// A text as pdfview writes it, a JSON string.
QString Json(const QString& text) {
  // A QJsonDocument holds an array or an object, not a bare string, so the text is wrapped in an
  // array and the brackets are cut off: a"b becomes ["a\"b"] and then "a\"b".
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

}  // namespace

// FEnvironment stays as the server gave it and serves the helper programs; the platform and
// sanitizer settings go only into the copy for pdfview. A start that fails isn't reported here:
// the process is then not running, and the first wait on its lines ends for that reason.
TPdfviewProcess::TPdfviewProcess(const TXvfbServer& x, const QStringList& args)
    : FDisplay(x.Display()), FEnvironment(x.Environment()) {
  QProcessEnvironment env = FEnvironment;
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // Built with the sanitizers: what the X11 platform keeps to the end is no leak of ours.
  env.insert(QStringLiteral("LSAN_OPTIONS"),
             QStringLiteral("suppressions=") + Str(orvotest::SourceDir() / "tests/viewer/lsan-xcb.supp"));
  FProcess.setProcessEnvironment(env);
  FProcess.setProgram(Str(orvotest::BinaryDir() / "tools/pdfview/pdfview"));
  FProcess.setArguments(args);
  FProcess.start();
  FProcess.waitForStarted(10000);
}

TPdfviewProcess::~TPdfviewProcess() {
  if (FProcess.state() != QProcess::NotRunning) {
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }
}

// FChecked lives on between calls, so lines are consumed in order. After A, B, C were read, a wait
// for B leaves the cursor on C, and a later wait for A needs a new A. A wait that fails has
// consumed all lines read so far.
std::optional<QRegularExpressionMatch> TPdfviewProcess::WaitFor(const QString& pattern, int timeoutMs) {
  // The pattern must match the whole line. One with alternatives needs a group of its own, since
  // ^a|b$ would tie each anchor to one side only.
  const QRegularExpression re(QStringLiteral("^") + pattern + QStringLiteral("$"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The line limit counts from here, so a long log read before this call doesn't use it up.
  const size_t start = FLines.size();
  for (;;) {
    for (; FChecked < FLines.size(); ++FChecked) {
      const auto m = re.match(FLines[FChecked]);
      if (m.hasMatch()) {
        ++FChecked;
        return m;
      }
    }
    // The limits are checked after the scan, so a matching line that was already read wins even
    // when the time is up or the process has ended.
    if (FLines.size() - start > kMaxLinesPerWait || std::chrono::steady_clock::now() > deadline ||
        FProcess.state() == QProcess::NotRunning) {
      TellMissed(QStringLiteral("a line matching ") + re.pattern());
      return std::nullopt;
    }
    // Short reads bring the loop back to the checks about every 100 ms when the host is silent.
    Read(100);
  }
}

// Leaves FChecked alone, so looking for a line here doesn't take it away from a later WaitFor.
bool TPdfviewProcess::SeenSince(size_t from, const QRegularExpression& re) const {
  for (size_t i = from; i < FLines.size(); ++i)
    if (re.match(FLines[i]).hasMatch()) return true;
  return false;
}

void TPdfviewProcess::TellMissed(const QString& what) const {
  std::string text = "pdfview_driver: " + what.toStdString() + " did not come (" + std::to_string(FLines.size()) +
                     " lines read; pdfview " +
                     (FProcess.state() == QProcess::NotRunning ? "has ended" : "is running") + "). The last lines:\n";
  // Shows the last twelve lines; the test on the size keeps the unsigned subtraction from wrapping
  // when there are fewer.
  for (size_t i = FLines.size() > 12 ? FLines.size() - 12 : 0; i < FLines.size(); ++i)
    text += "  " + FLines[i].toStdString() + "\n";
  std::fputs(text.c_str(), stderr);
}

// Runs xdotool on the private display and waits for it to end, so events are sent in the order of
// the calls. Its exit status isn't looked at; an input that had no effect shows up in the wait
// that follows.
void TPdfviewProcess::Xdotool(const QStringList& args) {
  QProcess p;
  p.setProcessEnvironment(FEnvironment);
  p.start(QStringLiteral("xdotool"), args);
  p.waitForFinished(10000);
}

// Sends one key or chord. Chords with Ctrl take a longer way: modifiers down, key pressed, wait
// for the host's "keyup" line, modifiers up. Other keys go to xdotool in one call that doesn't
// wait for the host.
void TPdfviewProcess::Key(const QString& keys) {
  QStringList parts = keys.split(QLatin1Char('+'));
  const bool ctrl = parts.size() > 1 && parts.contains(QStringLiteral("ctrl"), Qt::CaseInsensitive);
  if (!ctrl || keys.contains(QLatin1Char(' '))) {
    Xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), keys});
    return;
  }
  // The viewer asks the X server whether Ctrl is held when it handles a
  // key: the modifiers stay down until the host tells the key's release
  // ("keyup", which comes after its press was handled), the host ends or,
  // when neither comes, a bound of time has passed.
  const QString key = parts.takeLast();
  // For ctrl+shift+g the first call becomes "keydown ctrl shift key g" and the second "keyup ctrl
  // shift".
  QStringList down{QStringLiteral("keydown")}, up{QStringLiteral("keyup")};
  for (const QString& modifier : parts) {
    down << modifier;
    up << modifier;
  }
  // Taken before the key is sent, so a release read earlier can't end the wait. For ctrl+c the
  // line looked for is "keyup 99", the code of the small c.
  const size_t from = FLines.size();
  Xdotool(down << QStringLiteral("key") << key);
  // A letter's or digit's keysym is its character; other keys' any release.
  const QRegularExpression released(
      key.size() == 1 ? QStringLiteral("^keyup %1$").arg(int(key[0].toLower().unicode())) : QStringLiteral("^keyup .*"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!SeenSince(from, released) && std::chrono::steady_clock::now() < deadline &&
         FProcess.state() != QProcess::NotRunning)
    Read(100);
  // Runs however the loop ended; modifiers left down in the X server would change the keys and
  // clicks that follow.
  Xdotool(up);
}

void TPdfviewProcess::MouseMove(QPoint p) {
  Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
}

// Works in two stages: the host's lines must tell that the window was shown, then xdotool must
// find its X id. Both line patterns use the same title, so `other` is an earlier window with that
// title, such as a dialog that opens again. The id found is remembered for TypeInto and for a
// later call that passes it as `other`.
QString TPdfviewProcess::WaitForWindow(const QString& title, const QString& other) {
  // The host tells the window shown; for a window other than `other`, one
  // shown after `other` was (and `other` hidden).
  const QString json = QRegularExpression::escape(Json(title));
  size_t from = 0;
  if (!other.isEmpty()) {
    if (const auto it = FWindowLines.find(other); it != FWindowLines.end()) from = it->second + 1;
  }
  const QRegularExpression shown(QStringLiteral("^window shown \\S+ ") + json + QStringLiteral("$"));
  const QRegularExpression hidden(QStringLiteral("^window hidden \\S+ ") + json + QStringLiteral("$"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    // The size of FLines stands for "not found"; the loop replaces it with the first match.
    size_t at = FLines.size();
    for (size_t i = from; i < FLines.size(); ++i)
      if (shown.match(FLines[i]).hasMatch()) {
        at = i;
        break;
      }
    const bool otherGone = other.isEmpty() || SeenSince(from == 0 ? 0 : from - 1, hidden);
    if (at < FLines.size() && otherGone) {
      // The window is mapped a moment after Qt shows it: xdotool waits for that.
      for (int round = 0; round < 20; ++round) {
        QProcess p;
        p.setProcessEnvironment(FEnvironment);
        p.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"),
                                            QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
        // A search that hangs is killed and ends the rounds; the caller then gets an empty id and
        // stderr gets the report.
        if (!p.waitForFinished(120000)) {
          p.kill();
          p.waitForFinished(5000);
          break;
        }
        for (const QString& id : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
          if (id != other) {
            FWindowTitles[id] = title;
            // Keeps the index of the "window shown" line, from which a later call works out where
            // to start.
            FWindowLines[id] = at;
            return id;
          }
      }
      TellMissed(QStringLiteral("the X window \"") + title + QStringLiteral("\" (shown by the host)"));
      return {};
    }
    if (std::chrono::steady_clock::now() > deadline || FProcess.state() == QProcess::NotRunning) {
      TellMissed(QStringLiteral("a line \"window shown ... ") + Json(title) + QStringLiteral("\"") +
                 (other.isEmpty() ? QString() : QStringLiteral(" after the window ") + other + QStringLiteral(" was hidden")));
      return {};
    }
    Read(100);
  }
}

// The order matters: focus, the host's word that a widget has the keys, text, then keys. The wait
// needs the title, so it happens only for ids that came from WaitForWindow; its result isn't
// checked, and typing goes on after a timeout.
void TPdfviewProcess::TypeInto(const QString& window, const QString& text, const QString& keys) {
  Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  // The keys go to the window once the host tells a widget of it has them.
  if (const auto it = FWindowTitles.find(window); it != FWindowTitles.end())
    WaitForFocus(QStringLiteral("\\S+ ") + QRegularExpression::escape(Json(it->second)));
  if (!text.isEmpty()) Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
  if (!keys.isEmpty()) Key(keys);
}

// Only the newest "keyfocus" line counts: a match followed by a focus elsewhere isn't accepted. If
// the focus is already right, the call returns without reading.
bool TPdfviewProcess::WaitForFocus(const QString& pattern) {
  const QRegularExpression re(QStringLiteral("^keyfocus ") + pattern + QLatin1Char('$'));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    const auto latest = std::find_if(FLines.rbegin(), FLines.rend(),
                                     [](const QString& line) { return line.startsWith(QLatin1String("keyfocus ")); });
    if (latest != FLines.rend() && re.match(*latest).hasMatch()) return true;
    if (std::chrono::steady_clock::now() > deadline || FProcess.state() == QProcess::NotRunning) {
      TellMissed(QStringLiteral("a latest line matching ") + re.pattern());
      return false;
    }
    Read(100);
  }
}

bool TPdfviewProcess::WaitForTyped(const QString& text) {
  // The text may have come in an earlier line already (a wait after the
  // last match); what counts is the latest "typed" line.
  const QString wanted = QStringLiteral("typed ") + Json(text);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    const auto latest = std::find_if(FLines.rbegin(), FLines.rend(),
                                     [](const QString& line) { return line.startsWith(QLatin1String("typed ")); });
    if (latest != FLines.rend() && *latest == wanted) return true;
    if (std::chrono::steady_clock::now() > deadline || FProcess.state() == QProcess::NotRunning) {
      TellMissed(QStringLiteral("the line ") + wanted);
      return false;
    }
    Read(100);
  }
}

// Three kinds of result: the program's own exit code, -1 when it crashed, and -1000 when it's
// still running after the timeout. In the last case the process isn't stopped; the destructor does
// that.
int TPdfviewProcess::Finish(int timeoutMs) {
  // A wait on its lines may have seen it end already.
  if (FProcess.state() != QProcess::NotRunning && !FProcess.waitForFinished(timeoutMs)) return -1000;
  // Takes the output left in the pipe, so Lines() also has what the host printed just before it
  // ended.
  Read(0);
  return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

// Reading empties the buffer, so a second call returns only what came since the first.
QString TPdfviewProcess::Errors() { return QString::fromUtf8(FProcess.readAllStandardError()); }

QRect TPdfviewProcess::PageBox(int index) const {
  // The position may be negative, as for a page scrolled partly out of view; width and height may
  // not.
  const QRegularExpression re(QStringLiteral("^pagebox %1 (-?\\d+) (-?\\d+) (\\d+) (\\d+)$").arg(index));
  for (auto it = FLines.rbegin(); it != FLines.rend(); ++it) {
    const auto m = re.match(*it);
    if (m.hasMatch())
      return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
  }
  return {};
}

// Each round that brings a new line starts another, and the first round without one ends the call.
// The bound of a hundred keeps a host that never falls silent from holding the test.
void TPdfviewProcess::Settle(int quietMs) {
  size_t count = FLines.size();
  for (int i = 0; i < 100; ++i) {
    Read(quietMs);
    if (FLines.size() == count) return;
    count = FLines.size();
  }
}

// Covers only lines already read. Output still on its way counts as new, so call Settle first when
// earlier actions may still be reporting.
void TPdfviewProcess::Mark() { FChecked = FMark = FLines.size(); }

int TPdfviewProcess::CountSinceMark(const QString& prefix) const {
  int n = 0;
  for (size_t i = FMark; i < FLines.size(); ++i) n += FLines[i].startsWith(prefix) ? 1 : 0;
  return n;
}

QByteArray TPdfviewProcess::Run(const QString& program, const QStringList& args, const QByteArray& input) {
  QProcess p;
  p.setProcessEnvironment(FEnvironment);
  p.start(program, args);
  if (!input.isEmpty()) p.write(input);
  // Closing the input lets a program that reads to the end of it finish; without this it would
  // wait until the timeout.
  p.closeWriteChannel();
  p.waitForFinished(program == QLatin1String("xclip") && args.contains(QStringLiteral("-i")) ? 500 : 10000);
  return p.readAllStandardOutput();
}

QByteArray TPdfviewProcess::Clipboard(const QString& type) {
  QStringList args{QStringLiteral("-selection"), QStringLiteral("clipboard")};
  if (!type.isEmpty()) args << QStringLiteral("-t") << type;
  return Run(QStringLiteral("xclip"), args << QStringLiteral("-o"));
}

void TPdfviewProcess::Keys(const QStringList& keys) {
  for (const QString& k : keys) Key(k);
}

// Unlike TypeInto, this neither sets nor waits for the focus; the caller must have made sure of
// it.
void TPdfviewProcess::Type(const QString& text) {
  Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

void TPdfviewProcess::Click(QPoint p, int button) {
  // The click carries no position of its own and lands where the pointer is, so the move must come
  // first.
  MouseMove(p);
  Xdotool({QStringLiteral("click"), QString::number(button)});
}

// The moves between press and release give the viewer a path to follow. From (0, 0) to (80, 40) in
// 8 steps the pointer visits (10, 5), (20, 10) and so on, and the last step lands exactly on `to`.
// `steps` must be at least 1; with 0 the button is released where it was pressed.
void TPdfviewProcess::Drag(QPoint from, QPoint to, int steps) {
  MouseMove(from);
  Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
  for (int i = 1; i <= steps; ++i) MouseMove(from + (to - from) * i / steps);
  Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

void TPdfviewProcess::Wheel(bool up, bool ctrl, int notches) {
  const QStringList click{QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(notches),
                          QStringLiteral("--delay"), QStringLiteral("40"), up ? QStringLiteral("4") : QStringLiteral("5")};
  if (!ctrl) {
    Xdotool(click);
    return;
  }
  // The viewer asks the X server whether Ctrl is held when it handles a
  // notch: Ctrl stays down until the host has told a zoom for each notch
  // (or, when none comes, a bound of time has passed).
  const size_t from = FLines.size();
  Xdotool(QStringList{QStringLiteral("keydown"), QStringLiteral("ctrl")} + click);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    int zooms = 0;
    for (size_t i = from; i < FLines.size(); ++i) zooms += FLines[i].startsWith(QLatin1String("zoom ")) ? 1 : 0;
    if (zooms >= notches || std::chrono::steady_clock::now() > deadline || FProcess.state() == QProcess::NotRunning)
      break;
    Read(100);
  }
  // Reached on every way out of the loop, so Ctrl doesn't stay down for later input.
  Xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
}

QImage TPdfviewProcess::Screenshot(const std::filesystem::path& png) {
  // An old picture must not pass for a new one: if the capture fails there's no file, and the
  // returned image is null.
  std::filesystem::remove(png);
  QProcess p;
  p.setProcessEnvironment(FEnvironment);
  p.start(QStringLiteral("import"),
          {QStringLiteral("-display"), FDisplay, QStringLiteral("-window"), QStringLiteral("root"), Str(png)});
  p.waitForFinished(20000);
  return QImage(Str(png)).convertToFormat(QImage::Format_RGB32);
}

// Goes through the lines from the oldest on and overwrites the entry of the same number, so the
// map ends up with the latest box of each.
std::map<int, QRect> TPdfviewProcess::Boxes(const char* kind) const {
  std::map<int, QRect> boxes;
  const QRegularExpression re(QStringLiteral("^%1 (\\d+) (-?\\d+) (-?\\d+) (\\d+) (\\d+)$").arg(QLatin1String(kind)));
  for (const QString& line : FLines)
    if (const auto m = re.match(line); m.hasMatch())
      boxes[m.captured(1).toInt()] =
          QRect(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
  return boxes;
}

std::map<int, QRect> TPdfviewProcess::PageBoxes() const { return Boxes("pagebox"); }

std::map<int, QRect> TPdfviewProcess::Thumbs() const { return Boxes("thumb"); }

// Searches backwards and passes over lines of the kind that don't have exactly four values, so an
// older complete line can still answer. The space after the kind keeps a longer word with the same
// start from matching.
QRect TPdfviewProcess::Rect(const QString& kind) const {
  for (auto it = FLines.rbegin(); it != FLines.rend(); ++it) {
    if (!it->startsWith(kind + QLatin1Char(' '))) continue;
    const QStringList f = it->split(QLatin1Char(' '));
    if (f.size() == 5) return QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
  }
  return {};
}

QRect TPdfviewProcess::Area() const { return Rect(QStringLiteral("area")); }

std::pair<int, int> TPdfviewProcess::History() const {
  for (auto it = FLines.rbegin(); it != FLines.rend(); ++it) {
    const QStringList f = it->split(QLatin1Char(' '));
    if (f.size() == 3 && f[0] == QLatin1String("history")) return {f[1].toInt(), f[2].toInt()};
  }
  return {-1, -1};
}

// A value that isn't a whole number comes back as 0, so only -1 tells that no line was there.
int TPdfviewProcess::Latest(const QString& kind) const {
  for (auto it = FLines.rbegin(); it != FLines.rend(); ++it)
    if (it->startsWith(kind + QLatin1Char(' '))) return it->section(QLatin1Char(' '), 1, 1).toInt();
  return -1;
}

QString TPdfviewProcess::LatestText(const QString& kind) const {
  for (auto it = FLines.rbegin(); it != FLines.rend(); ++it)
    if (it->startsWith(kind + QLatin1Char(' '))) return it->mid(kind.size() + 1);
  return {};
}

// Unlike Rect, this looks at the latest line alone. The kind may hold several words:
// LatestRect("thumb 3") on "thumb 3 0 10 90 120" gives the rectangle at (0, 10), 90 wide and 120
// high.
QRect TPdfviewProcess::LatestRect(const QString& kind) const {
  const QStringList f = LatestText(kind).split(QLatin1Char(' '));
  return f.size() == 4 ? QRect(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt()) : QRect();
}

std::vector<QString> TPdfviewProcess::DocumentLines() const {
  std::vector<QString> lines;
  for (const QString& line : FLines)
    if (!line.startsWith(QLatin1String("area ")) && !line.startsWith(QLatin1String("dialog ")) &&
        !line.startsWith(QLatin1String("window ")) && !line.startsWith(QLatin1String("keyfocus ")) &&
        !line.startsWith(QLatin1String("typed ")) && !line.startsWith(QLatin1String("keyup ")))
      lines.push_back(line);
  return lines;
}

// The one place where FLines grows. With 0 it takes just what has already arrived; otherwise it
// waits up to `waitMs` for the first output.
void TPdfviewProcess::Read(int waitMs) {
  if (waitMs > 0) FProcess.waitForReadyRead(waitMs);
  FBuffer += FProcess.readAllStandardOutput();
  qsizetype end;
  // Only complete lines are decoded and the rest stays in FBuffer, so a UTF-8 character split
  // between two reads isn't damaged.
  while ((end = FBuffer.indexOf('\n')) >= 0) {
    FLines.push_back(QString::fromUtf8(FBuffer.left(end)));
    FBuffer.remove(0, end + 1);
  }
}

}  // namespace viewertest

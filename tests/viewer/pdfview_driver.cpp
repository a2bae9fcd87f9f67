#include "tests/viewer/pdfview_driver.h"

#include <chrono>
#include <thread>

namespace viewertest {

TXvfbServer::TXvfbServer() {
  FProcess.setProgram(QStringLiteral("xvfb-run"));
  FProcess.setArguments({QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                         QStringLiteral("sh"), QStringLiteral("-c"),
                         QStringLiteral("echo \"$DISPLAY\"; echo \"$XAUTHORITY\"; exec cat")});
  FProcess.start();
  if (!FProcess.waitForStarted(10000)) return;
  QStringList lines;
  for (int i = 0; i < 100 && lines.size() < 2; ++i) {
    FProcess.waitForReadyRead(100);
    while (FProcess.canReadLine()) lines << QString::fromUtf8(FProcess.readLine()).trimmed();
  }
  if (lines.size() < 2) return;
  FDisplay = lines[0];
  FAuthority = lines[1];
}

TXvfbServer::~TXvfbServer() {
  FProcess.closeWriteChannel();
  if (!FProcess.waitForFinished(10000)) {
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }
}

QProcessEnvironment TXvfbServer::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), FDisplay);
  env.insert(QStringLiteral("XAUTHORITY"), FAuthority);
  return env;
}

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

std::optional<QRegularExpressionMatch> TPdfviewProcess::WaitFor(const QString& pattern, int timeoutMs) {
  const QRegularExpression re(QStringLiteral("^") + pattern + QStringLiteral("$"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    for (; FChecked < FLines.size(); ++FChecked) {
      const auto m = re.match(FLines[FChecked]);
      if (m.hasMatch()) {
        ++FChecked;
        return m;
      }
    }
    if (std::chrono::steady_clock::now() > deadline || FProcess.state() == QProcess::NotRunning) return std::nullopt;
    Read(100);
  }
}

void TPdfviewProcess::Xdotool(const QStringList& args) {
  QProcess p;
  p.setProcessEnvironment(FEnvironment);
  p.start(QStringLiteral("xdotool"), args);
  p.waitForFinished(10000);
}

void TPdfviewProcess::Key(const QString& keys) {
  Xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), keys});
}

void TPdfviewProcess::MouseMove(QPoint p) {
  Xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
}

QString TPdfviewProcess::WaitForWindow(const QString& title, const QString& other) {
  // Patient: on a loaded machine a window can take long to show.
  for (int i = 0; i < 120; ++i) {
    QProcess p;
    p.setProcessEnvironment(FEnvironment);
    p.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                        QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    p.waitForFinished(10000);
    for (const QString& id : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      if (id != other) return id;
    if (FProcess.state() == QProcess::NotRunning) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return {};
}

void TPdfviewProcess::TypeInto(const QString& window, const QString& text, const QString& keys) {
  Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  // Under load the dialog's edit takes the focus a moment after its window.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  if (!text.isEmpty()) Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
  if (!keys.isEmpty()) Key(keys);
}

int TPdfviewProcess::Finish(int timeoutMs) {
  if (!FProcess.waitForFinished(timeoutMs)) return -1000;
  Read(0);
  return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
}

QString TPdfviewProcess::Errors() { return QString::fromUtf8(FProcess.readAllStandardError()); }

QRect TPdfviewProcess::PageBox(int index) const {
  const QRegularExpression re(QStringLiteral("^pagebox %1 (-?\\d+) (-?\\d+) (\\d+) (\\d+)$").arg(index));
  for (auto it = FLines.rbegin(); it != FLines.rend(); ++it) {
    const auto m = re.match(*it);
    if (m.hasMatch())
      return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
  }
  return {};
}

void TPdfviewProcess::Settle(int quietMs) {
  size_t count = FLines.size();
  for (int i = 0; i < 100; ++i) {
    Read(quietMs);
    if (FLines.size() == count) return;
    count = FLines.size();
  }
}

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

void TPdfviewProcess::Type(const QString& text) {
  Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
}

void TPdfviewProcess::Click(QPoint p, int button) {
  MouseMove(p);
  Xdotool({QStringLiteral("click"), QString::number(button)});
}

void TPdfviewProcess::Drag(QPoint from, QPoint to, int steps) {
  MouseMove(from);
  Xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
  for (int i = 1; i <= steps; ++i) MouseMove(from + (to - from) * i / steps);
  Xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
}

void TPdfviewProcess::Wheel(bool up, bool ctrl, int notches) {
  QStringList args;
  if (ctrl) args << QStringLiteral("keydown") << QStringLiteral("ctrl");
  args << QStringLiteral("click") << QStringLiteral("--repeat") << QString::number(notches) << QStringLiteral("--delay")
       << QStringLiteral("40") << (up ? QStringLiteral("4") : QStringLiteral("5"));
  if (ctrl) args << QStringLiteral("keyup") << QStringLiteral("ctrl");
  Xdotool(args);
}

QImage TPdfviewProcess::Screenshot(const std::filesystem::path& png) {
  std::filesystem::remove(png);
  QProcess p;
  p.setProcessEnvironment(FEnvironment);
  p.start(QStringLiteral("import"),
          {QStringLiteral("-display"), FDisplay, QStringLiteral("-window"), QStringLiteral("root"), Str(png)});
  p.waitForFinished(20000);
  return QImage(Str(png)).convertToFormat(QImage::Format_RGB32);
}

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

QRect TPdfviewProcess::LatestRect(const QString& kind) const {
  const QStringList f = LatestText(kind).split(QLatin1Char(' '));
  return f.size() == 4 ? QRect(f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt()) : QRect();
}

std::vector<QString> TPdfviewProcess::DocumentLines() const {
  std::vector<QString> lines;
  for (const QString& line : FLines)
    if (!line.startsWith(QLatin1String("area ")) && !line.startsWith(QLatin1String("dialog "))) lines.push_back(line);
  return lines;
}

void TPdfviewProcess::Read(int waitMs) {
  if (waitMs > 0) FProcess.waitForReadyRead(waitMs);
  FBuffer += FProcess.readAllStandardOutput();
  qsizetype end;
  while ((end = FBuffer.indexOf('\n')) >= 0) {
    FLines.push_back(QString::fromUtf8(FBuffer.left(end)));
    FBuffer.remove(0, end + 1);
  }
}

}  // namespace viewertest

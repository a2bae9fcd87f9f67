/*
 * Locates the folders that tests use, decides which corpus files a sampled sweep keeps, and runs
 * outside programs to their end. Run is the hub: Fixture goes through it to make the fixtures, and
 * Python scripts are offered to a per-thread OracleServer before a process is started for them.
 * The server object connects or forks on its first request, keeps its descriptors between calls
 * and drops them after a failure, so that the next request begins with a new connection or child.
 */
#include "tests/support/test_support.h"

#include <QByteArray>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvotest {

namespace {
std::filesystem::path EnvPath(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return std::filesystem::path(v && *v ? v : fallback);
}
}  // namespace

std::filesystem::path CorpusDir() { return EnvPath("ORVO_CORPUS_DIR", ORVO_CONFIGURED_CORPUS_DIR); }
std::filesystem::path SourceDir() { return EnvPath("ORVO_SOURCE_DIR", ORVO_CONFIGURED_SOURCE_DIR); }
std::filesystem::path BinaryDir() { return EnvPath("ORVO_BINARY_DIR", ORVO_CONFIGURED_BINARY_DIR); }

bool HaveCorpus() {
  std::error_code ec;
  return std::filesystem::is_directory(CorpusDir(), ec);
}

std::string CorpusMissing(const std::filesystem::path& path) {
  return "shared corpus missing: " + path.string() + " does not exist (ORVO_CORPUS_DIR or " +
         std::string(ORVO_CONFIGURED_CORPUS_DIR) + ")";
}

// The temporary path behind c_str() lives until the end of the full expression, by which time
// EnvPath has copied the text.
std::filesystem::path FixtureDir() { return EnvPath("ORVO_FIXTURE_DIR", (BinaryDir() / "test-fixtures").c_str()); }

std::filesystem::path Fixture(const std::string& relative) {
  const std::filesystem::path dir = FixtureDir();
  std::error_code ec;
  // The entry "complete" alone decides whether the script runs; a folder without it is handed to
  // the script again.
  if (!std::filesystem::exists(dir / "complete", ec)) {
    const auto script = SourceDir() / "tests" / "fixtures" / "make_fixtures.py";
    const ProcessResult made = Run("/usr/bin/python3", {QString::fromStdString(script.string()),
                                                        QString::fromStdString(dir.string())});
    if (made.exitCode != 0) ADD_FAILURE() << "cannot make the test fixtures: " << made.err << made.out;
  }
  const std::filesystem::path path = dir / relative;
  if (!std::filesystem::exists(path, ec)) ADD_FAILURE() << "fixture missing: " << path;
  return path;
}

int CorpusSample() {
  const char* setting = std::getenv("ORVO_CORPUS_SAMPLE");
  // Text that is not a number gives 0 from atoi and ends up as 1, the full sweep.
  const int n = setting ? std::atoi(setting) : 1;
  return n > 1 ? n : 1;
}

bool InCorpusSample(const std::string& sweep, const std::filesystem::path& file) {
  const int n = CorpusSample();
  if (n <= 1) return true;
  uint32_t hash = 2166136261u;
  // Only the file name enters the hash, not its folder, so the choice is the same wherever the
  // corpus lies. The sweep's name makes different sweeps keep different files.
  for (const unsigned char c : sweep + "/" + file.filename().string()) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash % static_cast<uint32_t>(n) == 0;
}

bool HaveTool(const std::string& program) {
  return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
}

namespace {

// One Python interpreter per test thread that runs the oracle scripts
// (tests/oracles/oracle_server.py): a corpus sweep asks a script about
// hundreds of files, and starting Python with pikepdf for each costs more
// than the question. ORVO_ORACLE_SERVER=0 runs each call on its own.
class OracleServer {
 public:
  ~OracleServer() { Stop(); }

  // Returns false only when the request could not be handed over, and Run then starts the program
  // itself. True means that `result` is final, even for a timeout or a lost server, where exitCode
  // stays -1. The request is one line of JSON; the reply is a header line followed by the raw
  // output and error bytes.
  bool Ask(const QStringList& args, const std::string& input, int timeoutMs, ProcessResult& result) {
    if (pid_ < 0 && !Start()) return false;
    QJsonArray argv;
    for (const QString& arg : args) argv.append(arg);
    // The caller's environment and folder as a program started now would get them.
    QJsonObject environment;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys()) environment.insert(key, system.value(key));
    // The server's limit is 10 seconds longer than the deadline kept here (120000 ms is sent as
    // 130), so this side gives up first. Base64 carries stdin bytes that are not valid text
    // through JSON.
    QJsonObject request{{QStringLiteral("argv"), argv},
                        {QStringLiteral("env"), environment},
                        {QStringLiteral("cwd"), QString::fromStdString(std::filesystem::current_path().string())},
                        {QStringLiteral("timeout"), timeoutMs / 1000 + 10},
                        {QStringLiteral("stdin"), QString::fromLatin1(QByteArray::fromStdString(input).toBase64())}};
    // Compact JSON escapes newlines within strings, so the one added here is the only one and ends
    // the request.
    const QByteArray line = QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
    if (!WriteAll(line.constData(), static_cast<size_t>(line.size()))) {
      Stop();
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string header;
    char c = 0;
    while (ReadExact(&c, 1, deadline) && c != '\n') header.push_back(c);
    int status = -1;
    size_t outLength = 0, errLength = 0;
    // "ORVO-ORACLE 0 12 0" means exit code 0, 12 bytes of output and no error text. If reading
    // stopped early, `c` still holds something other than a newline.
    if (c != '\n' || std::sscanf(header.c_str(), "ORVO-ORACLE %d %zu %zu", &status, &outLength, &errLength) != 3) {
      // The connection can't be reused, as the rest of a late reply would be taken for the next
      // header. Stop leaves timedOut_ as it is, so the message below can still tell the two cases
      // apart.
      Stop();
      result = ProcessResult{};
      result.err = timedOut_ ? "timeout" : "oracle server ended";
      return true;
    }
    result.out.resize(outLength);
    result.err.resize(errLength);
    if (!ReadExact(result.out.data(), outLength, deadline) || !ReadExact(result.err.data(), errLength, deadline)) {
      Stop();
      result = ProcessResult{};
      result.err = "timeout";
      return true;
    }
    result.exitCode = status;
    return true;
  }

 private:
  bool Start() {
    // A server that ended makes the next write fail instead of ending the test.
    std::signal(SIGPIPE, SIG_IGN);
    if (Connect()) return true;
    const std::string script = (SourceDir() / "tests" / "oracles" / "oracle_server.py").string();
    int toChild[2], fromChild[2];
    // Close-on-exec keeps these ends out of other programs the tests start; a stray copy of the
    // write end would hide the end of input from the server. The copies dup2 makes lack the flag,
    // so the child keeps its 0 and 1.
    if (pipe2(toChild, O_CLOEXEC) != 0) return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
      close(toChild[0]);
      close(toChild[1]);
      return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
      // _exit skips the exit handlers and stdio buffers copied from the test process, which would
      // otherwise run and be flushed twice.
      _exit(127);
    }
    // The parent must give up the child's ends: with fromChild[1] open here, a dead server would
    // never show as end of file in ReadExact.
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
      close(toChild[1]);
      close(fromChild[0]);
      return false;
    }
    pid_ = pid;
    in_ = toChild[1];
    out_ = fromChild[0];
    timedOut_ = false;
    return true;
  }

  // The server ctest starts for the whole run (test "oracles.start"), when
  // it is there: one interpreter for every test process.
  bool Connect() {
    const std::string path = (BinaryDir() / "oracle-server.sock").string();
    sockaddr_un address{};
    // Equal length is refused too, because the terminating zero copied below needs a place.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // A socket file left without a listener fails here, and Start goes on to fork its own server.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return false;
    }
    // 0 marks a shared server, which is not this process's child: Stop must neither kill nor wait
    // for it, and closes the one descriptor once.
    pid_ = 0;
    in_ = fd;
    out_ = fd;
    timedOut_ = false;
    return true;
  }

  void Stop() {
    if (pid_ < 0) return;
    if (pid_ == 0) {
      close(in_);
      pid_ = -1;
      return;
    }
    close(in_);
    close(out_);
    int status = 0;
    // After a timeout the child may still be busy, and waitpid would block until it finished.
    // Otherwise the closed pipes let it see the end of its input.
    if (timedOut_) kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool WriteAll(const char* data, size_t size) {
    while (size > 0) {
      // write may accept only part of the data, so the loop advances by what was taken.
      const ssize_t n = ::write(in_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // Fills exactly `size` bytes or returns false; timedOut_ is set only when the deadline passed,
  // not at end of file or on an error. A size of 0 succeeds at once, even past the deadline.
  bool ReadExact(char* data, size_t size, std::chrono::steady_clock::time_point deadline) {
    while (size > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timedOut_ = true;
        return false;
      }
      pollfd fd{out_, POLLIN, 0};
      // Waits at most a second at a time, then looks at the deadline again; the cap also keeps the
      // value within int.
      const int ready = poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;
      const ssize_t n = ::read(out_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  // -1 is no server, 0 the shared one, and a positive value the child that Start forked.
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool timedOut_ = false;
};

// Takes only calls whose first argument is an existing .py file; a call such as "python3 -c" gets
// its own process.
bool UseOracleServer(const QString& program, const QStringList& args) {
  const char* setting = std::getenv("ORVO_ORACLE_SERVER");
  if (setting && std::string(setting) == "0") return false;
  return program == QLatin1String("/usr/bin/python3") && !args.isEmpty() && args[0].endsWith(QLatin1String(".py")) &&
         QFileInfo(args[0]).isFile();
}

}  // namespace

ProcessResult Run(const QString& program, const QStringList& args, const std::string& input,
                  int timeoutMs) {
  ProcessResult r;
  if (UseOracleServer(program, args)) {
    // One object per thread needs no lock around its request and reply, and its destructor ends
    // the connection when the thread does.
    static thread_local OracleServer server;
    if (server.Ask(args, input, timeoutMs, r)) return r;
  }
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(30000)) {
    r.err = "cannot start " + program.toStdString();
    return r;
  }
  if (!input.empty()) p.write(input.data(), static_cast<qint64>(input.size()));
  // Without this a program that reads its input to the end would wait until the timeout.
  p.closeWriteChannel();
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    // Collects the killed process before `p` is destroyed.
    p.waitForFinished();
    r.err = "timeout";
    return r;
  }
  // exitCode() has meaning only after a normal exit, so a crash is reported as -1.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput().toStdString();
  r.err = p.readAllStandardError().toStdString();
  return r;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  // A file that can't be opened gives an empty vector, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto candidate = base / ("orvotest-" + std::to_string(rd()));
    std::error_code ec;
    // False when the name already exists, so the folder taken is one made here, and removing it
    // later touches nobody else's files.
    if (std::filesystem::create_directory(candidate, ec)) {
      FPath = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor, which would
  // end the program.
  std::filesystem::remove_all(FPath, ec);
}

}  // namespace orvotest

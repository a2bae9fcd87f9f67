// First, last and full name: from InfoPipe when it answers, else from the
// account's GECOS full name, else from the account name.

#include "app/data/client_routines.h"
#include "app/data/user_ad_names.h"

#include "tests/support/test_support.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace orvo;

// The three output strings of a name lookup as one value, so that a table row can hold the whole
// expected result and a single EXPECT_EQ checks it. The two operators below exist for that check:
// one compares, the other prints both sides on a mismatch.
struct TNames {
  QString First;
  QString Last;
  QString Full;
};

// GoogleTest picks this up for its failure messages. The quotes make empty parts and stray blanks
// visible: a lone surname prints as "" "Muster" "Muster".
std::ostream& operator<<(std::ostream& os, const TNames& n) {
  return os << '"' << n.First.toStdString() << "\" \"" << n.Last.toStdString() << "\" \"" << n.Full.toStdString()
            << '"';
}
// QString treats null and empty as equal, so a {} in the tables also matches a part that came back
// as an empty string.
bool operator==(const TNames& a, const TNames& b) { return a.First == b.First && a.Last == b.Last && a.Full == b.Full; }

// Expects success on every call, because even the case without any account has a result
// ("Unknown"). The check is non-fatal since an ASSERT cannot be used in a function that returns a
// value; the names come back either way.
TNames Names(const TUserNameSources& sources) {
  TNames n;
  EXPECT_TRUE(GetUserNames(n.First, n.Last, n.Full, sources));
  return n;
}

// Builds sources that depend on nothing from the machine. The lambdas capture copies, so the
// result may outlive the arguments. An empty entry stands for a user without a passwd record.
TUserNameSources Sources(std::optional<TPasswdEntry> entry, QHash<QString, QString> env = {}) {
  TUserNameSources s;
  s.CurrentUser = [entry] { return entry; };
  // A variable missing from the table reads as a null string, because QHash::value returns a
  // default-constructed value for an unknown key.
  s.Environment = [env](const char* name) { return env.value(QString::fromLatin1(name)); };
  // Off by default, so the passwd and environment cases ask no bus; the InfoPipe tests switch it
  // on and set a bus address afterwards.
  s.UseInfoPipe = false;
  return s;
}

// The first comma decides: what precedes it is the last name and the whole remainder the first
// name, so "Muster, Max, Dr." gives "Max, Dr." and "Muster". Without a comma the last word is the
// last name and all words before it form the first name.
TEST(UserNames, SplitFullNameCases) {
  struct TCase {
    QString Full;
    QString First;
    QString Last;
  };
  // The edge rows: blank input empties both parts, a single word counts as the last name, a comma
  // with nothing on one side leaves that side empty, and a run of blanks separates like one blank.
  const std::vector<TCase> cases = {
      {QString(), {}, {}},
      {QStringLiteral("   "), {}, {}},
      {QStringLiteral("  Muster, Max "), QStringLiteral("Max"), QStringLiteral("Muster")},
      {QStringLiteral("Muster,Max Peter"), QStringLiteral("Max Peter"), QStringLiteral("Muster")},
      {QStringLiteral("Muster, Max, Dr."), QStringLiteral("Max, Dr."), QStringLiteral("Muster")},
      {QStringLiteral("Max Muster"), QStringLiteral("Max"), QStringLiteral("Muster")},
      {QStringLiteral("Anna Maria Muster"), QStringLiteral("Anna Maria"), QStringLiteral("Muster")},
      {QStringLiteral("Max   Muster"), QStringLiteral("Max"), QStringLiteral("Muster")},
      {QStringLiteral("Muster"), {}, QStringLiteral("Muster")},
      {QStringLiteral("Muster,"), {}, QStringLiteral("Muster")},
      {QStringLiteral(", Max"), QStringLiteral("Max"), {}},
      {QStringLiteral("Jürgen Weiß"), QStringLiteral("Jürgen"), QStringLiteral("Weiß")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Full.toStdString());
    // Both start with a marker text, so the rows expecting an empty part also prove that the
    // function clears its outputs instead of leaving them alone.
    QString first = QStringLiteral("x"), last = QStringLiteral("y");
    SplitFullName(c.Full, first, last);
    EXPECT_EQ(first, c.First);
    EXPECT_EQ(last, c.Last);
  }
}

// Walks the fallback order without a directory: GECOS full name, account name, environment, then
// "Unknown".
TEST(UserNames, FromInjectedPasswdEntries) {
  struct TCase {
    const char* Title;
    std::optional<TPasswdEntry> Entry;
    QHash<QString, QString> Env;
    TNames Expected;
  };
  // Names somebody other than the passwd entry. Next to an entry it must have no effect; without
  // one USER wins, giving "mallory" and not "Mallory Evil".
  const QHash<QString, QString> foreignEnv = {{QStringLiteral("USER"), QStringLiteral("mallory")},
                                              {QStringLiteral("USERNAME"), QStringLiteral("Mallory Evil")}};
  // Only the GECOS text before the first comma counts: "Max Muster,Raum 1,123,456" becomes "Max
  // Muster" and is then split. In ",,," that text is empty, so the account scan02 serves as last
  // and full name. An entry with an empty account name gives "Unknown" although its GECOS holds a
  // name.
  const std::vector<TCase> cases = {
      {"GECOS with sub-fields", TPasswdEntry{QStringLiteral("mmuster"), QStringLiteral("Max Muster,Raum 1,123,456")},
       {}, {QStringLiteral("Max"), QStringLiteral("Muster"), QStringLiteral("Max Muster")}},
      {"three words", TPasswdEntry{QStringLiteral("amm"), QStringLiteral(" Anna Maria Muster ")}, {},
       {QStringLiteral("Anna Maria"), QStringLiteral("Muster"), QStringLiteral("Anna Maria Muster")}},
      {"one word", TPasswdEntry{QStringLiteral("m"), QStringLiteral("Muster")}, {},
       {{}, QStringLiteral("Muster"), QStringLiteral("Muster")}},
      {"empty GECOS gives the account", TPasswdEntry{QStringLiteral("scan01"), QString()}, {},
       {{}, QStringLiteral("scan01"), QStringLiteral("scan01")}},
      {"GECOS of empty sub-fields", TPasswdEntry{QStringLiteral("scan02"), QStringLiteral(",,,")}, {},
       {{}, QStringLiteral("scan02"), QStringLiteral("scan02")}},
      {"the environment does not replace the account", TPasswdEntry{QStringLiteral("real"), QStringLiteral("Real Name")},
       foreignEnv, {QStringLiteral("Real"), QStringLiteral("Name"), QStringLiteral("Real Name")}},
      {"no passwd entry: the environment", std::nullopt, {{QStringLiteral("LOGNAME"), QStringLiteral("envuser")}},
       {{}, QStringLiteral("envuser"), QStringLiteral("envuser")}},
      {"no passwd entry, USER before USERNAME", std::nullopt, foreignEnv,
       {{}, QStringLiteral("mallory"), QStringLiteral("mallory")}},
      {"no account anywhere", std::nullopt, {}, {{}, QStringLiteral("Unknown"), QStringLiteral("Unknown")}},
      {"entry without a name", TPasswdEntry{QString(), QStringLiteral("Max Muster")}, {},
       {{}, QStringLiteral("Unknown"), QStringLiteral("Unknown")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    EXPECT_EQ(Names(Sources(c.Entry, c.Env)), c.Expected);
  }
}

// Compares the real system sources with what id and getent report for the user running the test.
// getent goes through the same name service switch as the C library, so accounts that are not in
// /etc/passwd are covered too.
TEST(UserNames, CurrentUserMatchesGetent) {
  ORVO_REQUIRE_TOOL("getent");
  const orvotest::ProcessResult id = orvotest::Run(QStringLiteral("id"), {QStringLiteral("-un")});
  ASSERT_EQ(id.exitCode, 0);
  const QString account = QString::fromStdString(id.out).trimmed();
  const orvotest::ProcessResult pw = orvotest::Run(QStringLiteral("getent"), {QStringLiteral("passwd"), account});
  ASSERT_EQ(pw.exitCode, 0);
  const QStringList fields = QString::fromStdString(pw.out).trimmed().split(QLatin1Char(':'));
  // A passwd line has seven colon-separated fields; the check protects the read of index 4, the
  // GECOS field, on the next line.
  ASSERT_GE(fields.size(), 7);
  // Gives the text before the first comma, or the whole field when it has no comma.
  const QString gecosFull = fields[4].section(QLatin1Char(','), 0, 0).trimmed();

  TUserNameSources sources = TUserNameSources::System();
  // The expected values come from getent alone; on a domain machine a directory name could differ
  // from them.
  sources.UseInfoPipe = false;
  TNames n = Names(sources);
  EXPECT_EQ(n.Full, gecosFull.isEmpty() ? account : gecosFull);
  QString first, last;
  // Splitting the reported full name again has to give the reported last name, which ties the two
  // outputs together.
  SplitFullName(n.Full, first, last);
  if (!gecosFull.isEmpty()) {
    EXPECT_EQ(n.Last, last);
  }

  // Unlike GetUserNames this lookup has no fallback to the account name: an empty GECOS name gives
  // false and an empty string.
  QString netFull;
  EXPECT_EQ(GetNetUserFullName(account, netFull), !gecosFull.isEmpty());
  EXPECT_EQ(netFull, gecosFull);
  EXPECT_FALSE(GetNetUserFullName(QStringLiteral("no-such-account-orvo"), netFull));
  EXPECT_EQ(GetAccountName(), account);

  // The guarded form gives the same names.
  TNames guarded;
  // No sources are passed, so the InfoPipe switch-off above does not reach this call; the check
  // asks just for a non-empty full name.
  EXPECT_TRUE(TryGetUserNames(guarded.First, guarded.Last, guarded.Full));
  EXPECT_FALSE(guarded.Full.isEmpty());
}

// A private bus with a stand-in InfoPipe service; both end with the object.
class TFakeInfoPipeBus {
 public:
  // Without a service list only the bus is started.
  bool Start(const std::optional<QStringList>& users, std::string& error) {
    // A false return carries its reason in the error text, and the tests turn it into a skip
    // rather than a failure.
    if (!orvotest::HaveTool("dbus-daemon")) {
      error = "dbus-daemon missing";
      return false;
    }
    const QString dir = QString::fromStdString(FDir.Path().string());
    const QString config = dir + QStringLiteral("/bus.conf");
    orvotest::WriteFileBytes(FDir / "bus.conf",
                             QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                                            "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                                            "busconfig.dtd\">\n<busconfig><type>session</type>"
                                            "<listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                            "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
                                            "<allow own=\"*\"/></policy></busconfig>\n")
                                 .arg(dir)
                                 .toStdString());
    // Without forking, the daemon stays the direct child that the destructor can kill. It prints
    // its address to standard output, the sole place where the chosen socket name can be learned.
    FDaemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                   QStringLiteral("--print-address=1")});
    if (!FDaemon.waitForStarted(30000) || !FDaemon.waitForReadyRead(30000)) {
      error = "dbus-daemon did not start";
      return false;
    }
    FAddress = QString::fromUtf8(FDaemon.readLine()).trimmed();
    // No list and an empty list differ: the first leaves the bus without a service, the second
    // starts a service that knows no account.
    if (!users) return true;
    FService.start(QStringLiteral(ORVO_FAKE_INFOPIPE), QStringList{FAddress} + *users);
    if (!FService.waitForStarted(30000)) {
      error = "fake service did not start";
      return false;
    }
    // Waiting for "ready" keeps a test from asking before the service is prepared to answer. Other
    // lines are dropped; the loop ends when 30 seconds pass without output or the process exits.
    while (FService.waitForReadyRead(30000)) {
      if (FService.canReadLine() && FService.readLine().trimmed() == "ready") return true;
    }
    error = "fake service not ready: " + FService.readAllStandardError().toStdString();
    return false;
  }
  ~TFakeInfoPipeBus() {
    // The service goes before the bus it is connected to. Waiting after the kill makes sure both
    // have ended before the members, and with them the temporary directory, are destroyed.
    for (QProcess* p : {&FService, &FDaemon}) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(30000);
      }
    }
  }
  const QString& Address() const { return FAddress; }
  // The accounts the service was asked about so far.
  QStringList Asked() {
    // Every line was written before its answer was sent; read until quiet.
    do {
      // Reading drains the pipe, so the lines are collected in the member; a later call still
      // returns the earlier questions.
      FAsked += QString::fromUtf8(FService.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    } while (FService.waitForReadyRead(100));
    return FAsked;
  }

 private:
  // Declared first and therefore destroyed last, after the processes that use the socket and the
  // configuration in it.
  orvotest::TempDir FDir;
  QProcess FDaemon;
  QProcess FService;
  QString FAddress;
  QStringList FAsked;
};

TEST(UserNames, InfoPipeNamesWhenItAnswers) {
  TFakeInfoPipeBus bus;
  std::string error;
  // The accounts cover each mix of attributes: all three, sn alone, no displayName, and none.
  // mallory is known here on purpose, so a lookup by the environment's user would find somebody.
  if (!bus.Start(QStringList{QStringLiteral("anna:givenName=Anna:sn=Muster:displayName=Dr. Anna Muster"),
                  QStringLiteral("snonly:sn=Beispiel"), QStringLiteral("nodisplay:givenName=Max:sn=Muster"),
                  QStringLiteral("bare"), QStringLiteral("mallory:givenName=Mal:sn=Lory")},
                 error)) {
    GTEST_SKIP() << error;
  }
  struct TCase {
    const char* Title;
    std::optional<TPasswdEntry> Entry;
    QHash<QString, QString> Env;
    bool InDomain;
    TNames Expected;
  };
  const QHash<QString, QString> envMallory = {{QStringLiteral("USER"), QStringLiteral("mallory")}};
  // Directory attributes beat the GECOS name, and a missing displayName is joined from the other
  // two: "Max" and "Muster" give "Max Muster". An account known without attributes still counts as
  // in the domain but takes its names from GECOS. "Muster, Max" yields just "Muster" there, since
  // the comma ends the GECOS name before it is split.
  const std::vector<TCase> cases = {
      {"all three attributes", TPasswdEntry{QStringLiteral("anna"), QStringLiteral("Local Name")}, {}, true,
       {QStringLiteral("Anna"), QStringLiteral("Muster"), QStringLiteral("Dr. Anna Muster")}},
      {"only sn", TPasswdEntry{QStringLiteral("snonly"), QString()}, {}, true,
       {{}, QStringLiteral("Beispiel"), QStringLiteral("Beispiel")}},
      {"no display name", TPasswdEntry{QStringLiteral("nodisplay"), QString()}, {}, true,
       {QStringLiteral("Max"), QStringLiteral("Muster"), QStringLiteral("Max Muster")}},
      {"known without names: GECOS", TPasswdEntry{QStringLiteral("bare"), QStringLiteral("Lokal Nutzer,,,")}, {},
       true, {QStringLiteral("Lokal"), QStringLiteral("Nutzer"), QStringLiteral("Lokal Nutzer")}},
      {"unknown to the directory: GECOS", TPasswdEntry{QStringLiteral("local"), QStringLiteral("Muster, Max")}, {},
       false, {{}, QStringLiteral("Muster"), QStringLiteral("Muster")}},
      {"the environment never picks the directory entry", TPasswdEntry{QStringLiteral("anna"), QString()},
       envMallory, true, {QStringLiteral("Anna"), QStringLiteral("Muster"), QStringLiteral("Dr. Anna Muster")}},
      {"no passwd entry: the directory is not asked", std::nullopt, envMallory, false,
       {{}, QStringLiteral("mallory"), QStringLiteral("mallory")}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    TUserNameSources sources = Sources(c.Entry, c.Env);
    sources.UseInfoPipe = true;
    sources.InfoPipeBusAddress = bus.Address();
    EXPECT_EQ(IsComputerInDomain(sources), c.InDomain);
    EXPECT_EQ(Names(sources), c.Expected);
  }
  // Results alone would not reveal a question whose answer was ignored, so the service's log is
  // checked. Finding "ask anna" shows that the log works, which gives the absence of mallory its
  // meaning.
  const QStringList asked = bus.Asked();
  EXPECT_FALSE(asked.contains(QStringLiteral("ask mallory"))) << asked.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(asked.contains(QStringLiteral("ask anna")));
}

TEST(UserNames, NoInfoPipeOnTheBusMeansNoDomain) {
  // A bus without the service, a service that knows nobody, and an address
  // nobody listens on.
  TFakeInfoPipeBus emptyBus;
  TFakeInfoPipeBus nobodyBus;
  std::string error;
  if (!emptyBus.Start(std::nullopt, error) || !nobodyBus.Start(QStringList{}, error)) GTEST_SKIP() << error;
  orvotest::TempDir tmp;
  // The last address is a socket path in a fresh directory where nothing was created, so the
  // connection itself fails.
  for (const QString& address : {emptyBus.Address(), nobodyBus.Address(),
                                 QStringLiteral("unix:path=") + QString::fromStdString((tmp / "no-bus").string())}) {
    SCOPED_TRACE(address.toStdString());
    TUserNameSources sources = Sources(TPasswdEntry{QStringLiteral("anna"), QStringLiteral("Anna Local")});
    sources.UseInfoPipe = true;
    sources.InfoPipeBusAddress = address;
    EXPECT_FALSE(IsComputerInDomain(sources));
    QString first, last, full;
    // The directory lookup alone reports failure; the fallback to GECOS belongs to GetUserNames,
    // which still succeeds below.
    EXPECT_FALSE(GetAdUserNames(first, last, full, sources));
    EXPECT_EQ(Names(sources), (TNames{QStringLiteral("Anna"), QStringLiteral("Local"), QStringLiteral("Anna Local")}));
  }
  // One question each from IsComputerInDomain, GetAdUserNames and GetUserNames. A remembered
  // answer would shorten the list and a retry would lengthen it.
  EXPECT_EQ(nobodyBus.Asked(), QStringList{QStringLiteral("ask anna")} + QStringList{QStringLiteral("ask anna")} +
                                   QStringList{QStringLiteral("ask anna")});
}

}  // namespace

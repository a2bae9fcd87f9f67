// Client routines: folders, file names, file times and age, colour class,
// names of the machine, settings values and window bounds.

#include "app/data/client_routines.h"

#include "tests/support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimeZone>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace {

using namespace orvo;

QString Q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// Command-line tools end their output with a line feed, which has to go before the text is
// compared or read as a number.
std::string Trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// Sets an environment variable for the lifetime of the object.
class TEnvGuard {
 public:
  // Passing nullopt removes the variable, which is not the same as setting it to an empty text.
  // The old value is saved before the change. Only the pointer to the name is kept, so the name
  // must outlive the guard, as a string literal does.
  TEnvGuard(const char* name, const std::optional<QString>& value) : FName(name) {
    if (qEnvironmentVariableIsSet(name)) FOld = qEnvironmentVariable(name);
    if (value)
      qputenv(name, QFile::encodeName(*value));
    else
      qunsetenv(name);
  }
  // Guards end in reverse order of creation, so an inner guard on the same variable gives back the
  // outer guard's value first. A variable that was not set before is removed again.
  ~TEnvGuard() {
    if (FOld)
      qputenv(FName, QFile::encodeName(*FOld));
    else
      qunsetenv(FName);
  }

 private:
  const char* FName;
  // Without a value if the variable was not set when the guard was made.
  std::optional<QString> FOld;
};

// lstat describes a link itself and not its target. The mask drops the file type and keeps the
// rights, so a private folder gives 0700. A path that cannot be examined gives 0, which matches
// none of the expected modes.
mode_t ModeOf(const QString& path) {
  struct stat st {};
  if (lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(ClientRoutines, ParamDataDir) {
  orvotest::TempDir tmp;
  const QString dir = Q(tmp.Path());
  // An ordinary file that exists, for the case in which the first argument names something other
  // than a folder.
  orvotest::WriteFileBytes(tmp / "scan.pdf", std::string("%PDF-1.4\n"));
  const QString prog = QStringLiteral("/usr/bin/Folivex");
  struct TCase {
    QStringList Args;
    QString Expected;
  };
  // The first argument after the program counts if it names an existing folder, and the result
  // ends in exactly one slash however many were given. "File=" arguments, ordinary files, missing
  // paths and an empty argument give an empty result. The root stays "/" and does not become "//".
  const std::vector<TCase> cases = {
      {{prog}, {}},
      {{prog, dir}, dir + QLatin1Char('/')},
      {{prog, dir + QLatin1Char('/')}, dir + QLatin1Char('/')},
      {{prog, dir + QStringLiteral("//")}, dir + QLatin1Char('/')},
      {{prog, dir, QStringLiteral("File=x.pdf")}, dir + QLatin1Char('/')},
      {{prog, dir + QStringLiteral("/scan.pdf")}, {}},
      {{prog, QStringLiteral("File=") + dir}, {}},
      {{prog, dir + QStringLiteral("/missing")}, {}},
      {{prog, QString()}, {}},
      {{prog, QStringLiteral("/")}, QStringLiteral("/")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(GetParamDataDir(c.Args), c.Expected);
  }
}

// The limit is strict and works on points in time, not on clock readings: exactly 24 hours do not
// exceed 24, one millisecond more does.
TEST(ClientRoutines, HoursElapsedExceedComparesInstants) {
  const QTimeZone berlin("Europe/Berlin");
  // An invalid zone would make the stamps below invalid too, and the cases would no longer test
  // what their titles say.
  ASSERT_TRUE(berlin.isValid());
  const auto at = [&](int y, int m, int d, int h, int min, int s, int ms = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s, ms), berlin);
  };
  struct TCase {
    const char* Title;
    int32_t Hours;
    QDateTime Stamp;
    QDateTime Now;
    bool Expected;
  };
  // In the case with two zones, 10:00 in Berlin in June is 08:00 UTC, so at 08:30 UTC half an hour
  // has passed. The largest hour count is about 7.7e15 milliseconds, which needs 64-bit
  // arithmetic; the stamp from 1900 is only some 1.1 million hours old. With -1 hours even an
  // elapsed time of zero is over the limit.
  const std::vector<TCase> cases = {
      {"exactly 24 hours", 24, at(2026, 6, 1, 8, 0, 0), at(2026, 6, 2, 8, 0, 0), false},
      {"24 hours and a second", 24, at(2026, 6, 1, 8, 0, 0), at(2026, 6, 2, 8, 0, 1), true},
      {"24 hours and a millisecond", 24, at(2026, 6, 1, 8, 0, 0), at(2026, 6, 2, 8, 0, 0, 1), true},
      {"a second short", 24, at(2026, 6, 1, 8, 0, 0), at(2026, 6, 2, 7, 59, 59), false},
      // Clocks go forward on 29 March: one wall-clock day is 23 hours.
      {"spring day is 23 hours", 23, at(2026, 3, 28, 12, 0, 0), at(2026, 3, 29, 12, 0, 0), false},
      {"spring day exceeds 22 hours", 22, at(2026, 3, 28, 12, 0, 0), at(2026, 3, 29, 12, 0, 0), true},
      // Clocks go back on 25 October: one wall-clock day is 25 hours.
      {"autumn day exceeds 24 hours", 24, at(2026, 10, 24, 12, 0, 0), at(2026, 10, 25, 12, 0, 0), true},
      {"autumn day is 25 hours", 25, at(2026, 10, 24, 12, 0, 0), at(2026, 10, 25, 12, 0, 0), false},
      {"stamp and now in different zones", 1, at(2026, 6, 1, 10, 0, 0),
       QDateTime(QDate(2026, 6, 1), QTime(8, 30, 0), QTimeZone::utc()), false},
      {"stamp in the future", 0, at(2026, 6, 2, 8, 0, 0), at(2026, 6, 1, 8, 0, 0), false},
      {"zero hours, any time past", 0, at(2026, 6, 1, 8, 0, 0), at(2026, 6, 1, 8, 0, 0, 1), true},
      {"negative hours", -1, at(2026, 6, 1, 8, 0, 0), at(2026, 6, 1, 8, 0, 0), true},
      {"large hours", 2147483647, at(1900, 1, 1, 0, 0, 0), at(2026, 6, 1, 8, 0, 0), false},
      {"unknown stamp is too old", 24, QDateTime(), at(2026, 6, 1, 8, 0, 0), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    EXPECT_EQ(HoursElapsedExceed(c.Hours, c.Stamp, c.Now), c.Expected);
  }
  // The form with two arguments measures against the current time. The stamps lie far from the
  // limit, at about zero and two hours, so the run time of the test does not matter.
  EXPECT_FALSE(HoursElapsedExceed(1, QDateTime::currentDateTime()));
  EXPECT_TRUE(HoursElapsedExceed(1, QDateTime::currentDateTime().addSecs(-7200)));
}

// The colour class against ImageMagick's count of unique colours.
TEST(ClientRoutines, ColourClassAgreesWithImageMagick) {
  ORVO_REQUIRE_TOOL("convert");
  ORVO_REQUIRE_TOOL("identify");
  orvotest::TempDir tmp;
  struct TCase {
    const char* File;
    QStringList Make;  // convert arguments before the output file
    QString Expected;
  };
  // The fixed seeds make the random plasma pictures repeatable, so their colour counts stay on the
  // same side of the limits.
  const std::vector<TCase> cases = {
      {"two.png", {"-size", "64x48", "pattern:checkerboard", "-monochrome"}, QStringLiteral("Schwarzweiß")},
      {"white.png", {"-size", "20x20", "xc:white"}, QStringLiteral("Schwarzweiß")},
      {"grey256.png", {"-size", "8x256", "gradient:black-white", "-colorspace", "Gray", "-depth", "8"},
       QStringLiteral("Grau")},
      {"palette16.png",
       {"-seed", "7", "-size", "64x64", "plasma:fractal", "-colors", "16", "-type", "Palette", "PNG8:"},
       QStringLiteral("Grau")},
      {"three.png", {"-size", "3x1", "xc:red", "-fill", "lime", "-draw", "point 1,0", "-fill", "blue", "-draw",
                     "point 2,0"},
       QStringLiteral("Grau")},
      {"photo.jpg", {"-seed", "3", "-size", "320x240", "plasma:fractal", "-blur", "0x1", "-quality", "85"},
       QStringLiteral("Farbe")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const QString file = Q(tmp / c.File);
    QStringList args = c.Make;
    // A last argument such as "PNG8:" is a format prefix and must be joined to the file name.
    // Given as an argument of its own it would not apply to the output file.
    if (!args.isEmpty() && args.last().endsWith(QLatin1Char(':'))) {
      args.last() += file;
    } else {
      args << file;
    }
    const orvotest::ProcessResult made = orvotest::Run(QStringLiteral("convert"), args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const orvotest::ProcessResult counted =
        orvotest::Run(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%k"), file});
    ASSERT_EQ(counted.exitCode, 0) << counted.err;
    // stol throws on text that is not a number, so the exit code is checked first.
    const long unique = std::stol(Trimmed(counted.out));
    const QString fromImageMagick = unique <= 2     ? QStringLiteral("Schwarzweiß")
                                    : unique <= 256 ? QStringLiteral("Grau")
                                                    : QStringLiteral("Farbe");
    // Checks the fixture before the routine: if ImageMagick draws something with another number of
    // colours, the test stops here and does not blame GetBitmapColorClass.
    ASSERT_EQ(fromImageMagick, c.Expected) << "fixture has " << unique << " colours";
    QImage image(file);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(GetBitmapColorClass(image), fromImageMagick) << unique << " colours";
    EXPECT_EQ(image.format(), QImage::Format_RGB888);  // converted in place
  }
}

TEST(ClientRoutines, ColourClassBoundaries) {
  // 256 and 257 distinct colours, the extra one in the last pixel.
  for (int count : {2, 3, 256, 257}) {
    SCOPED_TRACE(count);
    QImage image(count, 1, QImage::Format_ARGB32);
    // Gives each pixel its own colour. Pixels 0 to 255 differ in red with green at 0, and pixel
    // 256 is red 0 with green 1, so the width equals the number of colours. A count that missed
    // the last pixel would take 257 for 256.
    for (int x = 0; x < count; ++x) image.setPixel(x, 0, qRgb(x % 256, x / 256, 7));
    const QString expected = count <= 2     ? QStringLiteral("Schwarzweiß")
                             : count <= 256 ? QStringLiteral("Grau")
                                            : QStringLiteral("Farbe");
    EXPECT_EQ(GetBitmapColorClass(image), expected);
  }
  // A null image has no pixels and so no colours, which falls into the lowest class.
  QImage empty;
  EXPECT_EQ(GetBitmapColorClass(empty), QStringLiteral("Schwarzweiß"));
}

TEST(ClientRoutines, FileNameRoutines) {
  struct TSuffix {
    QString Name;
    QString Expected;
  };
  // The suffix goes before the last dot of the file name proper. The dot in "/a.b/c" belongs to a
  // folder and is ignored, "a.tar.gz" is divided at ".gz", and a final dot counts as an extension.
  // An empty name gives just the suffix.
  for (const TSuffix& c : std::vector<TSuffix>{
           {QStringLiteral("/in/scan.PDF"), QStringLiteral("/in/scan_Orvo.PDF")},
           {QStringLiteral("scan.pdf"), QStringLiteral("scan_Orvo.pdf")},
           {QStringLiteral("/a.b/c"), QStringLiteral("/a.b/c_Orvo")},
           {QStringLiteral("noext"), QStringLiteral("noext_Orvo")},
           {QStringLiteral("a.tar.gz"), QStringLiteral("a.tar_Orvo.gz")},
           {QStringLiteral("/in/trailing."), QStringLiteral("/in/trailing_Orvo.")},
           {QString(), QStringLiteral("_Orvo")},
       }) {
    SCOPED_TRACE(c.Name.toStdString());
    EXPECT_EQ(InsertFileNameSuffix(c.Name, QStringLiteral("_Orvo")), c.Expected);
  }

  struct TExt {
    QString Ext;
    QString Name;
    bool Expected;
  };
  // The extension is given with its dot, so "pdf" does not match "x.pdf". Upper and lower case are
  // the same, beyond ASCII too, and an empty extension matches a name that has none.
  for (const TExt& c : std::vector<TExt>{
           {QStringLiteral(".pdf"), QStringLiteral("/in/Scan.PdF"), true},
           {QStringLiteral(".PDF"), QStringLiteral("x.pdf"), true},
           {QStringLiteral(".pdf"), QStringLiteral("x.pdf.txt"), false},
           {QStringLiteral(".pdf"), QStringLiteral("/a.pdf/x"), false},
           {QStringLiteral("pdf"), QStringLiteral("x.pdf"), false},
           {QString(), QStringLiteral("noext"), true},
           {QStringLiteral(".ä"), QStringLiteral("x.Ä"), true},
       }) {
    SCOPED_TRACE((c.Ext + QLatin1Char(' ') + c.Name).toStdString());
    EXPECT_EQ(HasFileExt(c.Ext, c.Name), c.Expected);
  }

  struct TStrip {
    QString In;
    QString Expected;
  };
  // Whatever the name says, it is a slash that is removed, and only one: "/a//" becomes "/a/". The
  // root keeps its slash and a backslash stays.
  for (const TStrip& c : std::vector<TStrip>{{QStringLiteral("/a/"), QStringLiteral("/a")},
                                             {QStringLiteral("/a//"), QStringLiteral("/a/")},
                                             {QStringLiteral("/a"), QStringLiteral("/a")},
                                             {QStringLiteral("/"), QStringLiteral("/")},
                                             {QString(), QString()},
                                             {QStringLiteral("a\\"), QStringLiteral("a\\")}}) {
    SCOPED_TRACE(c.In.toStdString());
    EXPECT_EQ(StripTrailingBackslash(c.In), c.Expected);
  }
}

// Expects the birth time where the file system records one and the time of last modification
// otherwise.
TEST(ClientRoutines, CreationTimeMatchesStat) {
  ORVO_REQUIRE_TOOL("stat");
  orvotest::TempDir tmp;
  orvotest::WriteFileBytes(tmp / "made.pdf", std::string("%PDF-1.7\n"));
  // The second file lies on a file system that records no birth time.
  for (const QString& file : {Q(tmp / "made.pdf"), QStringLiteral("/proc/version")}) {
    SCOPED_TRACE(file.toStdString());
    // %W prints the birth time and %Y the modification time, both in seconds since 1970. An
    // unknown birth time is printed as 0, hence the test for a value above 0 below.
    const orvotest::ProcessResult st =
        orvotest::Run(QStringLiteral("stat"), {QStringLiteral("--format=%W %Y"), file});
    ASSERT_EQ(st.exitCode, 0) << st.err;
    const QStringList fields = QString::fromStdString(st.out).trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(fields.size(), 2);
    const qint64 birth = fields[0].toLongLong();
    const qint64 expected = birth > 0 ? birth : fields[1].toLongLong();
    const QDateTime created = GetFileCreationTime(file);
    // Compared in whole seconds, since stat prints no fractions here. The number of seconds is the
    // same in each time zone, so local time needs a check of its own.
    EXPECT_EQ(created.toSecsSinceEpoch(), expected);
    EXPECT_EQ(created.timeSpec(), Qt::LocalTime);
  }
  // A call that returns must count as a failure, hence ADD_FAILURE right behind it. Both the
  // system's error code and the file name have to reach the caller.
  try {
    GetFileCreationTime(Q(tmp / "missing.pdf"));
    ADD_FAILURE() << "no error for a missing file";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Code(), ENOENT);
    EXPECT_TRUE(e.Message().contains(QStringLiteral("missing.pdf")));
  }
}

TEST(ClientRoutines, TempAndCacheFoldersArePrivate) {
  orvotest::TempDir tmp;
  const QString cacheHome = Q(tmp / "home/.cache");  // parents do not exist yet
  // Stays in force for the whole test, while the blocks below change only the runtime folder.
  TEnvGuard cacheEnv("XDG_CACHE_HOME", cacheHome);
  {
    TEnvGuard runtimeEnv("XDG_RUNTIME_DIR", std::nullopt);
    // Without a runtime folder the cache folder is used, and asking for it creates it together
    // with its missing parent. GetCacheDir then adds OrvoCache below it, and both folders must be
    // closed to others.
    EXPECT_EQ(GetTempDir(), cacheHome);
    const QString cache = GetCacheDir();
    EXPECT_EQ(cache, cacheHome + QStringLiteral("/OrvoCache"));
    EXPECT_EQ(ModeOf(cache), 0700u);
    EXPECT_EQ(ModeOf(cacheHome), 0700u);
  }
  {
    const QString runtime = Q(tmp / "run");
    ASSERT_EQ(mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
    // The slash at the end must not show up in the result or double in front of OrvoCache.
    TEnvGuard runtimeEnv("XDG_RUNTIME_DIR", runtime + QLatin1Char('/'));
    EXPECT_EQ(GetTempDir(), runtime);
    EXPECT_EQ(GetCacheDir(), runtime + QStringLiteral("/OrvoCache"));
    // A runtime folder that others may enter is not used.
    ASSERT_EQ(chmod(QFile::encodeName(runtime).constData(), 0755), 0);
    // Unlike the cache folder, a runtime folder with loose rights is not tightened but passed over
    // in favour of the cache folder.
    EXPECT_EQ(GetTempDir(), cacheHome);
  }
  {
    TEnvGuard runtimeEnv("XDG_RUNTIME_DIR", QStringLiteral("relative/run"));
    EXPECT_EQ(GetTempDir(), cacheHome);
  }
  // Lives to the end of the test, so the remaining checks all use the cache folder.
  TEnvGuard runtimeEnv("XDG_RUNTIME_DIR", std::nullopt);
  const QString cache = cacheHome + QStringLiteral("/OrvoCache");
  // An existing folder of the user with loose rights is closed.
  ASSERT_EQ(chmod(QFile::encodeName(cache).constData(), 0777), 0);
  EXPECT_EQ(GetCacheDir(), cache);
  EXPECT_EQ(ModeOf(cache), 0700u);
  // A link in its place, planted by whoever, is never followed.
  ASSERT_TRUE(QDir(cache).removeRecursively());
  const QString elsewhere = Q(tmp / "elsewhere");
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  ASSERT_TRUE(QFile::link(elsewhere, cache));
  // The answer is an empty string and not some other folder, so callers have to be ready to work
  // without a cache.
  EXPECT_EQ(GetCacheDir(), QString());
  ASSERT_TRUE(QFile::remove(cache));
  // A plain file in its place.
  orvotest::WriteFileBytes(std::filesystem::path(cache.toStdString()), std::string("x"));
  EXPECT_EQ(GetCacheDir(), QString());
  ASSERT_TRUE(QFile::remove(cache));
  // A folder of another user.
  if (geteuid() == 0) {
    // Only root may give a folder away, hence the condition. The rights are 0700 as required, so
    // the owner is the only ground for the refusal.
    ASSERT_EQ(mkdir(QFile::encodeName(cache).constData(), 0700), 0);
    ASSERT_EQ(chown(QFile::encodeName(cache).constData(), 65534, 65534), 0);
    EXPECT_EQ(GetCacheDir(), QString());
  }
}

// The cache fallback gets the same care as the runtime folder: a HOME that
// is unset or relative gives no folder (never "//.cache"), a cache folder
// others may write to is refused, loose rights of the user's own are taken
// away, and a path through another user's link is refused while the user's
// own links are followed.
TEST(ClientRoutines, CacheFallbackIsPrivateOrNothing) {
  orvotest::TempDir dir;
  const std::filesystem::path tmp = dir.Path();
  TEnvGuard runtimeEnv("XDG_RUNTIME_DIR", std::nullopt);
  {
    // With XDG_CACHE_HOME unset as well, HOME alone decides. Unset, empty and relative are tried
    // one by one, and the guard inside the loop undoes each before the next.
    TEnvGuard cacheEnv("XDG_CACHE_HOME", std::nullopt);
    for (const std::optional<QString>& home : {std::optional<QString>(), std::optional<QString>(QStringLiteral("")),
                                                std::optional<QString>(QStringLiteral("relative/home"))}) {
      TEnvGuard homeEnv("HOME", home);
      EXPECT_EQ(GetTempDir(), QString()) << home.value_or("unset").toStdString();
      EXPECT_EQ(GetCacheDir(), QString());
    }
    // HOME has to exist, but .cache below it does not yet; it is created on demand with rights
    // 0700.
    const QString home = Q(tmp / "home");
    ASSERT_TRUE(QDir().mkpath(home));
    TEnvGuard homeEnv("HOME", home);
    EXPECT_EQ(GetTempDir(), home + QStringLiteral("/.cache"));
    EXPECT_EQ(ModeOf(home + QStringLiteral("/.cache")), 0700u);
  }
  const QString shared = Q(tmp / "shared");
  ASSERT_EQ(mkdir(QFile::encodeName(shared).constData(), 0777), 0);
  // mkdir narrows the requested rights by the process's umask, for example 0777 to 0755 under 022.
  // chmod is not subject to it, so only this call makes the folder writable for others.
  ASSERT_EQ(chmod(QFile::encodeName(shared).constData(), 0777), 0);
  {
    TEnvGuard cacheEnv("XDG_CACHE_HOME", shared);
    EXPECT_EQ(GetTempDir(), QString());
    EXPECT_EQ(GetCacheDir(), QString());
    // The refusal must come before anything is created, so no OrvoCache may be left in the shared
    // folder.
    EXPECT_FALSE(QFileInfo::exists(shared + QStringLiteral("/OrvoCache")));
  }
  {
    // Open to all users by design, so it is refused like the shared folder above.
    TEnvGuard cacheEnv("XDG_CACHE_HOME", QStringLiteral("/tmp"));
    EXPECT_EQ(GetTempDir(), QString());
  }
  // Others may read this folder but not write to it. That is the difference from the shared one:
  // it is accepted and its rights are reduced to 0700.
  const QString loose = Q(tmp / "loose");
  ASSERT_EQ(mkdir(QFile::encodeName(loose).constData(), 0755), 0);
  ASSERT_EQ(chmod(QFile::encodeName(loose).constData(), 0755), 0);
  {
    TEnvGuard cacheEnv("XDG_CACHE_HOME", loose);
    EXPECT_EQ(GetTempDir(), loose);
    EXPECT_EQ(ModeOf(loose), 0700u);
    // Through a link of the user's own.
    const QString own = Q(tmp / "own-link");
    ASSERT_TRUE(QFile::link(loose, own));
    // Overrides cacheEnv until the end of the block. The folder "sub" does not exist yet, so the
    // link has to be followed in order to create it.
    TEnvGuard linkEnv("XDG_CACHE_HOME", own + QStringLiteral("/sub"));
    // The result keeps the path through the link as it was given, while the folder itself appears
    // behind the link, which the next check confirms.
    EXPECT_EQ(GetCacheDir(), own + QStringLiteral("/sub/OrvoCache"));
    EXPECT_EQ(ModeOf(loose + QStringLiteral("/sub/OrvoCache")), 0700u);
  }
  if (geteuid() == 0) {
    // Through a link that belongs to another user.
    const QString foreign = Q(tmp / "foreign-link");
    ASSERT_TRUE(QFile::link(loose, foreign));
    // lchown changes the link and not the folder behind it. That folder still belongs to the
    // caller and is closed to others, so only the link's owner can cause the refusal.
    ASSERT_EQ(lchown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    TEnvGuard cacheEnv("XDG_CACHE_HOME", foreign + QStringLiteral("/sub"));
    EXPECT_EQ(GetTempDir(), QString());
    EXPECT_EQ(GetCacheDir(), QString());
    // Tries the same link as runtime folder. cacheEnv still points through it as well, so neither
    // choice is left and the result is empty.
    TEnvGuard runtime("XDG_RUNTIME_DIR", foreign);
    EXPECT_EQ(GetTempDir(), QString());
  }
}

TEST(ClientRoutines, NamesOfMachineAndAccount) {
  ORVO_REQUIRE_TOOL("id");
  const orvotest::ProcessResult id = orvotest::Run(QStringLiteral("id"), {QStringLiteral("-un")});
  ASSERT_EQ(id.exitCode, 0);
  EXPECT_EQ(GetWindowsUserName().toStdString(), Trimmed(id.out));
  {
    // The account comes from the system, not from what the starter sets.
    TEnvGuard user("USER", QStringLiteral("mallory"));
    TEnvGuard userName("USERNAME", QStringLiteral("mallory"));
    EXPECT_EQ(GetWindowsUserName().toStdString(), Trimmed(id.out));
  }
  ORVO_REQUIRE_TOOL("uname");
  const orvotest::ProcessResult host = orvotest::Run(QStringLiteral("uname"), {QStringLiteral("-n")});
  ASSERT_EQ(host.exitCode, 0);
  EXPECT_EQ(GetComputerNameText().toStdString(), Trimmed(host.out));

  // Groups of 8, 4, 4, 4 and 12 hexadecimal digits, in upper case and without braces. The middle
  // part of the pattern stands for the three groups of four.
  const QRegularExpression guid(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));
  const QString a = NewGuidText();
  const QString b = NewGuidText();
  EXPECT_TRUE(guid.match(a).hasMatch()) << a.toStdString();
  EXPECT_TRUE(guid.match(b).hasMatch()) << b.toStdString();
  EXPECT_NE(a, b);
}

TEST(ClientRoutines, AppDir) {
  // A given folder comes back unchanged, its final slash included; the folder worked out from the
  // program has none. Code that appends a file name has to cope with both.
  EXPECT_EQ(GetAppDir(QStringLiteral("/data/orvo/")), QStringLiteral("/data/orvo/"));
  // On Linux this link points to the running program, which gives the expected folder
  // independently of Qt's own answer. Both sides are made canonical so that links in the path do
  // not matter.
  const QString exeDir = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
  EXPECT_EQ(QFileInfo(GetAppDir(QString())).canonicalFilePath(), QFileInfo(exeDir).canonicalFilePath());
  EXPECT_FALSE(GetAppDir(QString()).endsWith(QLatin1Char('/')));
}

TEST(ClientRoutines, SettingsValuesAndLastOpenDirectory) {
  // Holds only while no directory has been saved yet, so the settings must be empty at the start
  // and no test that saves one may run before this one.
  EXPECT_EQ(LoadLastOpenDirectory(), QString());
  EXPECT_EQ(RegReadString(QStringLiteral("Software\\Quelvar\\Orvo\\Nothing"), QStringLiteral("x")), QString());
  SaveLastOpenDirectory(QStringLiteral("/home/u/Scans mit Ä"));
  EXPECT_EQ(LoadLastOpenDirectory(), QStringLiteral("/home/u/Scans mit Ä"));
  EXPECT_EQ(RegReadString(cRegKeyOrvo, QStringLiteral("lastopendirectory")), QStringLiteral("/home/u/Scans mit Ä"));
  // An attribute's last input under its IndexName, "/" included.
  RegWriteString(cRegKeyOrvo, QStringLiteral("Akte/Zeichen"), QStringLiteral("AZ 1/2"));
  // Names are found regardless of case. The slash belongs to the name and is not a level, which is
  // why "Akte" alone finds nothing.
  EXPECT_EQ(RegReadString(cRegKeyOrvo, QStringLiteral("AKTE/ZEICHEN")), QStringLiteral("AZ 1/2"));
  EXPECT_EQ(RegReadString(cRegKeyOrvo, QStringLiteral("Akte")), QString());
  // A key path that names no settings file is not written.
  EXPECT_FALSE(RegWriteString(QStringLiteral("Software"), QStringLiteral("x"), QStringLiteral("y")));

  // Opens the same settings directly through QSettings, where a slash in a key would separate
  // groups. The file name shows that it is the same store, and the missing group "Akte" that the
  // slash was not passed on as a separator.
  QSettings raw(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quelvar"), QStringLiteral("Orvo"));
  EXPECT_EQ(raw.fileName(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                QStringLiteral("/Quelvar/Orvo.conf"));
  EXPECT_FALSE(raw.childGroups().contains(QStringLiteral("Akte"), Qt::CaseInsensitive));
}

// Settings that cannot be written are left alone without an error.
TEST(ClientRoutines, WritersDoNothingWhenSettingsCannotBeWritten) {
  const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  const QString blocker = configHome + QStringLiteral("/blocker");
  QDir().mkpath(configHome);
  // An ordinary file stands where a folder would be needed, so the settings folder cannot be
  // created below it. This works for root too, whom missing write rights would not stop.
  orvotest::WriteFileBytes(std::filesystem::path(blocker.toStdString()), std::string("x"));
  // setPath affects only QSettings objects created afterwards, so the routines must open their
  // settings anew on each call for this to take effect.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker + QStringLiteral("/config"));
  EXPECT_FALSE(SaveLastOpenDirectory(QStringLiteral("/home/u")));
  EXPECT_FALSE(RegWriteString(cRegKeyOrvo, QStringLiteral("Akte"), QStringLiteral("1")));
  EXPECT_FALSE(SaveFormBounds(QStringLiteral("TLockedFm"), QRect(1, 2, 3, 4), 0));
  EXPECT_EQ(LoadLastOpenDirectory(), QString());
  QRect bounds;
  EXPECT_FALSE(RestoreFormBounds(QStringLiteral("TLockedFm"), bounds));
  // Puts the path back for the tests that follow. The checks before it are EXPECT and not ASSERT,
  // so a failed one does not skip this line.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, configHome);
  EXPECT_TRUE(SaveLastOpenDirectory(QStringLiteral("/home/u")));
}

TEST(ClientRoutines, FormBoundsRoundTripAndBrokenValues) {
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect inside(avail.left() + 40, avail.top() + 30, 300, 200);

  EXPECT_TRUE(SaveFormBounds(QStringLiteral("TTestFm"), inside, 2));
  platform::TRegistry reg(platform::KEY_READ);
  ASSERT_TRUE(reg.OpenKey(cRegKeyFormStore + QStringLiteral("TTestFm"), false));
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("Left")), inside.left());
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("Top")), inside.top());
  // Right and Bottom are stored as left plus width and top plus height. QRect::right() would be
  // one less: with left 40 and width 300 it is 339, while 340 is stored.
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("Right")), inside.left() + 300);
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("Bottom")), inside.top() + 200);
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("WindowState")), 2);

  QRect bounds;
  ASSERT_TRUE(RestoreFormBounds(QStringLiteral("TTestFm"), bounds));
  EXPECT_EQ(bounds, inside);
  // A form that was never saved gives false and leaves the rectangle as it was, so a caller can
  // fill in its default bounds beforehand.
  EXPECT_FALSE(RestoreFormBounds(QStringLiteral("TNeverSavedFm"), bounds));
  EXPECT_EQ(bounds, inside);

  // A stored value that is missing or not a number: nothing is set.
  for (const char* broken : {"missing", "text"}) {
    SCOPED_TRACE(broken);
    // Saves all values again on each pass, so the second pass starts with the Bottom that the
    // first one deleted.
    SaveFormBounds(QStringLiteral("TBrokenFm"), inside, 0);
    platform::TRegistry w;
    ASSERT_TRUE(w.OpenKey(cRegKeyFormStore + QStringLiteral("TBrokenFm"), false));
    if (std::string(broken) == "missing")
      w.DeleteValue(QStringLiteral("Bottom"));
    else
      w.WriteString(QStringLiteral("Bottom"), QStringLiteral("zwei"));
    w.CloseKey();
    QRect untouched(1, 2, 3, 4);
    // Damaged values throw, unlike bounds that were never saved, which just give false. The
    // rectangle must not be half filled, although Left, Top and Right could still be read.
    EXPECT_THROW(RestoreFormBounds(QStringLiteral("TBrokenFm"), untouched), platform::ERegistryException);
    EXPECT_EQ(untouched, QRect(1, 2, 3, 4));
  }
}

TEST(ClientRoutines, RestoredBoundsLieOnAPresentScreen) {
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  struct TCase {
    const char* Title;
    QRect Saved;
  };
  // Reaches past each edge of the screen, goes beyond its size, and comes close to the limits of
  // int, where adding width or height carelessly could overflow.
  const std::vector<TCase> cases = {
      {"far right and below", QRect(avail.right() + 5000, avail.bottom() + 5000, 300, 200)},
      {"far left and above", QRect(avail.left() - 5000, avail.top() - 4000, 300, 200)},
      {"half off the right edge", QRect(avail.right() - 100, avail.top() + 10, 300, 200)},
      {"larger than the screen", QRect(avail.left(), avail.top(), avail.width() * 3, avail.height() * 2)},
      {"extreme values", QRect(2000000000, -2000000000, 100, 100)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    SaveFormBounds(QStringLiteral("TFarFm"), c.Saved, 0);
    QRect bounds;
    ASSERT_TRUE(RestoreFormBounds(QStringLiteral("TFarFm"), bounds));
    EXPECT_TRUE(avail.contains(bounds)) << bounds.x() << "," << bounds.y() << " " << bounds.width() << "x"
                                        << bounds.height();
    // The size is reduced only where it exceeds the screen; otherwise the window is moved and
    // keeps its size. A width of three screens becomes one, a width of 300 stays if the screen has
    // room for it.
    EXPECT_EQ(bounds.width(), std::min(c.Saved.width(), avail.width()));
    EXPECT_EQ(bounds.height(), std::min(c.Saved.height(), avail.height()));
  }
  // Right and bottom before left and top: an empty rectangle, still on screen.
  platform::TRegistry w;
  ASSERT_TRUE(w.OpenKey(cRegKeyFormStore + QStringLiteral("TFarFm"), true));
  // The smallest int is written as a difference because 2147483648 does not fit into an int, even
  // with a minus sign before it. Right minus Left is then -4294967295, which does not fit into 32
  // bits either. Top and Bottom are still those of the last case.
  w.WriteInteger(QStringLiteral("Right"), -2147483647 - 1);
  w.WriteInteger(QStringLiteral("Left"), 2147483647);
  w.CloseKey();
  QRect bounds;
  ASSERT_TRUE(RestoreFormBounds(QStringLiteral("TFarFm"), bounds));
  // intersects is false for a rectangle without width and height, so for that result the corner
  // alone has to lie on the screen.
  EXPECT_TRUE(avail.intersects(bounds) || avail.contains(bounds.topLeft()));
}

TEST(ClientRoutines, MaximisedWindowIsRestoredWithItsNormalBounds) {
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect normal(avail.left() + 50, avail.top() + 60, 320, 240);
  {
    QWidget form;
    form.setObjectName(QStringLiteral("TOrvoTestMainFm"));
    // Set before the window is maximised, so that this becomes the normal geometry, which must be
    // saved in place of the maximised one.
    form.setGeometry(normal);
    form.show();
    form.showMaximized();
    // Without a window that really is maximised the remaining checks would prove nothing, so the
    // test stops here.
    ASSERT_TRUE(form.windowState() & Qt::WindowMaximized);
    // The object name serves as the name under which the bounds are stored, so the second widget
    // below finds them by carrying the same one.
    EXPECT_TRUE(SaveFormBounds(form));
  }
  platform::TRegistry reg(platform::KEY_READ);
  ASSERT_TRUE(reg.OpenKey(cRegKeyFormStore + QStringLiteral("TOrvoTestMainFm"), false));
  EXPECT_EQ(reg.ReadInteger(QStringLiteral("WindowState")), 2);

  QWidget again;
  again.setObjectName(QStringLiteral("TOrvoTestMainFm"));
  EXPECT_TRUE(RestoreFormBounds(again));
  EXPECT_EQ(again.geometry(), normal);
  // The stored state 2 is not applied: the new widget gets the normal bounds and stays
  // unmaximised.
  EXPECT_EQ(again.windowState(), Qt::WindowNoState);
}

}  // namespace

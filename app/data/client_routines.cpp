/*
 * Provides the client's helpers for per-user settings, file names and times, private folders and
 * window positions. They keep no state between calls: settings, environment and disk are looked at
 * anew each time. Settings are read and written under HKEY_CURRENT_USER, which has to be set as
 * root before a key is opened. GetTempDir and GetCacheDir both rest on PrivateTempDir, which
 * resolves links first and then checks the resulting folder on an open descriptor. The folder and
 * settings lookups report failure by an empty text or false, whereas GetFileCreationTime throws.
 */
#include "app/data/client_routines.h"

#include "app/data/user_ad_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace orvo {

EOSError::EOSError(int code, const QString& message)
    : FCode(code), FMessage(message), FUtf8(message.toUtf8().toStdString()) {}

namespace {

const QString cLastOpenDirectory = QStringLiteral("LastOpenDirectory");
const QString cCacheFolderName = QStringLiteral("OrvoCache");

// Creates folder and its parents; the folders made here get mode 0700.
bool MakePrivatePath(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  if (clean.isEmpty()) return false;
  QStringList missing;
  QString p = clean;
  // Missing parents are put in front, so mkdir runs from outer to inner: with only "/a" present,
  // "/a/b/c" needs "/a/b" first, then "/a/b/c".
  while (!p.isEmpty() && !QFileInfo::exists(p)) {
    missing.prepend(p);
    const QString parent = QFileInfo(p).path();
    if (parent == p) break;
    p = parent;
  }
  for (const QString& m : missing) {
    if (mkdir(QFile::encodeName(m).constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  // mkdir also reports EEXIST when a plain file has the name, so the last word is whether a folder
  // is there.
  return QFileInfo(clean).isDir();
}

QDateTime FromTimespec(int64_t seconds, uint32_t nanoseconds) {
  // Digits below a millisecond are cut off. Nanoseconds count forward even before the epoch: -1 s
  // and 500000000 ns give -1000 + 500 = -500 ms.
  return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + nanoseconds / 1000000, Qt::LocalTime);
}

}  // namespace

QString LoadLastOpenDirectory() { return RegReadString(cRegKeyOrvo, cLastOpenDirectory); }

bool SaveLastOpenDirectory(const QString& folder) { return RegWriteString(cRegKeyOrvo, cLastOpenDirectory, folder); }

QString GetParamDataDir() {
  return GetParamDataDir(QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList());
}

QString GetParamDataDir(const QStringList& arguments) {
  if (arguments.size() < 2) return QString();
  // One trailing slash is taken off here and one put back below, so "/data" and "/data/" both give
  // "/data/", while "/" stays as it is.
  const QString folder = StripTrailingBackslash(arguments[1]);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return QString();
  return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

bool HoursElapsedExceed(int32_t hours, const QDateTime& timeStamp) {
  return HoursElapsedExceed(hours, timeStamp, QDateTime::currentDateTimeUtc());
}

bool HoursElapsedExceed(int32_t hours, const QDateTime& timeStamp, const QDateTime& now) {
  // A missing time counts as expired. The limit itself does not: for 24 hours the result turns
  // true only above 86400000 ms. A time later than now gives a negative difference and, with hours
  // at zero or more, false.
  if (!timeStamp.isValid()) return true;
  const int64_t elapsedMs = timeStamp.toUTC().msecsTo(now.toUTC());
  return elapsedMs > static_cast<int64_t>(hours) * 3600 * 1000;
}

QString GetBitmapColorClass(QImage& bitmap) {
  // Converts the caller's image in place, so it is RGB888 afterwards and any alpha is gone. The
  // answer rests on the number of distinct colours alone: up to 2, up to 256, or more.
  bitmap.convertTo(QImage::Format_RGB888);
  std::unordered_set<uint32_t> colours;
  colours.reserve(512);
  const int width = bitmap.width();
  for (int y = 0; y < bitmap.height() && colours.size() <= 256; ++y) {
    const uchar* row = bitmap.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      const uchar* px = row + 3 * x;
      // Packs the three bytes into one number, (255, 128, 0) as 0xFF8000. The set stops at 257
      // entries: the break leaves the row and the outer condition ends the scan, since further
      // colours cannot change the answer.
      colours.insert(static_cast<uint32_t>(px[0]) << 16 | static_cast<uint32_t>(px[1]) << 8 | px[2]);
      if (colours.size() > 256) break;
    }
  }
  if (colours.size() <= 2) return QStringLiteral("Schwarzweiß");
  if (colours.size() <= 256) return QStringLiteral("Grau");
  return QStringLiteral("Farbe");
}

bool TryGetUserNames(QString& firstName, QString& lastName, QString& fullName) {
  try {
    return GetUserNames(firstName, lastName, fullName);
  } catch (...) {
    // Some of the texts may have been filled before the exception, so they are cleared rather than
    // handed back half set.
    firstName.clear();
    lastName.clear();
    fullName.clear();
    return false;
  }
}

QString ExtractFileExt(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
  // A dot before the last slash belongs to a folder, so "/a.b/c" has no extension. The result
  // includes the dot, and a name like ".profile" is all extension.
  if (dot < 0 || dot < slash) return QString();
  return fileName.mid(dot);
}

bool HasFileExt(const QString& ext, const QString& fileName) {
  // ext needs its dot, since ExtractFileExt() keeps it: ".pdf" matches "A.PDF", "pdf" does not.
  return ExtractFileExt(fileName).toUpper() == ext.toUpper();
}

QString NewGuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString GetWindowsUserName() { return GetAccountName(); }

QDateTime GetFileCreationTime(const QString& fileName) {
  const QByteArray path = QFile::encodeName(fileName);
  struct statx sx {};
  if (statx(AT_FDCWD, path.constData(), AT_STATX_SYNC_AS_STAT, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    // Not every file system records a birth time. The returned mask tells whether it was filled
    // in; if not, the modification time stands in.
    if (sx.stx_mask & STATX_BTIME) return FromTimespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    return FromTimespec(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  }
  int code = errno;
  // ENOSYS means that the kernel has no statx, so plain stat supplies the modification time. If
  // that fails too, its error is the one reported.
  if (code == ENOSYS) {
    struct stat st {};
    if (stat(path.constData(), &st) == 0) return FromTimespec(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec));
    code = errno;
  }
  throw EOSError(code, QStringLiteral("Die Erstellungszeit von \"%1\" kann nicht gelesen werden: %2 (Code %3)")
                           .arg(fileName, QString::fromLocal8Bit(std::strerror(code)))
                           .arg(code));
}

namespace {

// The path with every symbolic link resolved, or empty when it passes
// through a link that belongs to neither root nor this user (which could
// point the folder anywhere), or through too many links. Missing trailing
// parts are kept as they are.
QString ResolveTrustedPath(const QString& path) {
  if (!QDir::isAbsolutePath(path)) return QString();
  QStringList pending = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QStringList done;
  int links = 0;
  while (!pending.isEmpty()) {
    const QString part = pending.takeFirst();
    if (part == QLatin1String(".")) continue;
    if (part == QLatin1String("..")) {
      // done holds only resolved folders, so dropping the last one gives the real parent; at the
      // root there is nothing to drop.
      if (!done.isEmpty()) done.removeLast();
      continue;
    }
    const QString current = QLatin1Char('/') + (done + QStringList{part}).join(QLatin1Char('/'));
    struct stat st {};
    const QByteArray c = QFile::encodeName(current);
    if (lstat(c.constData(), &st) != 0) {
      if (errno != ENOENT) return QString();
      done << part << pending;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      done << part;
      continue;
    }
    // The count ends a cycle of links: the 41st is refused.
    if ((st.st_uid != 0 && st.st_uid != geteuid()) || ++links > 40) return QString();
    char target[4096];
    const ssize_t n = readlink(c.constData(), target, sizeof target - 1);
    if (n <= 0) return QString();
    const QString text = QFile::decodeName(QByteArray(target, n));
    QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (text.startsWith(QLatin1Char('/'))) done.clear();
    // The target's parts go in front of what is still to be walked, so links inside the target are
    // checked as well. For "/a/l/c" with l pointing to "../b", done is "a" and pending becomes
    // "..", "b", "c", which gives "/b/c". An absolute target starts again at the root.
    pending = parts + pending;
  }
  return QLatin1Char('/') + done.join(QLatin1Char('/'));
}

// What to do with rights for group or others: refuse the folder; take them
// away unless others may write to it; take them away in any case (a folder
// inside a private one, which nobody else can reach).
enum class TLooseRights { Refuse, CloseUnlessWritable, Close };

// Checks the folder on an opened descriptor (never through a link in its
// last part): a folder of this user; rights for group or others are dealt
// with as loose says, on that very folder.
bool CheckOwnFolder(const QString& resolved, TLooseRights loose) {
  const int fd = open(QFile::encodeName(resolved).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  // Under CloseUnlessWritable, mode 0755 can be closed, since 0755 & 022 is 0, and becomes 0700;
  // mode 0775 leaves 020 and is refused.
  if (ok && (st.st_mode & 077) != 0) {
    // A folder others could write to may already hold what they put there.
    const bool closable = loose == TLooseRights::Close ||
                          (loose == TLooseRights::CloseUnlessWritable && (st.st_mode & 022) == 0);
    ok = closable && fchmod(fd, 0700) == 0;
  }
  close(fd);
  return ok;
}

// Where the user's cache lies: $XDG_CACHE_HOME when it is absolute, else
// $HOME/.cache; empty when HOME is unset or relative.
QString CacheHome() {
  const QString xdg = StripTrailingBackslash(qEnvironmentVariable("XDG_CACHE_HOME"));
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  const QString home = StripTrailingBackslash(qEnvironmentVariable("HOME"));
  if (home.isEmpty() || !QDir::isAbsolutePath(home)) return QString();
  return home == QLatin1String("/") ? QStringLiteral("/.cache") : home + QStringLiteral("/.cache");
}

// The private temp folder and the same path with its links resolved.
bool PrivateTempDir(QString& path, QString& resolved) {
  const QString runtime = StripTrailingBackslash(qEnvironmentVariable("XDG_RUNTIME_DIR"));
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
    resolved = ResolveTrustedPath(runtime);
    // A runtime folder that is open to group or others is left untouched, and the cache folder is
    // tried instead.
    if (!resolved.isEmpty() && CheckOwnFolder(resolved, TLooseRights::Refuse)) {
      path = runtime;
      return true;
    }
  }
  const QString cache = CacheHome();
  if (cache.isEmpty()) return false;
  resolved = ResolveTrustedPath(cache);
  // The order matters: the folder is made at the resolved path before that same path is opened for
  // the check, which would fail on a missing folder.
  if (resolved.isEmpty() || !MakePrivatePath(resolved) || !CheckOwnFolder(resolved, TLooseRights::CloseUnlessWritable))
    return false;
  path = cache;
  return true;
}

}  // namespace

QString GetTempDir() {
  QString path, resolved;
  return PrivateTempDir(path, resolved) ? path : QString();
}

QString GetCacheDir() {
  QString temp, resolved;
  if (!PrivateTempDir(temp, resolved)) return QString();
  const QByteArray p = QFile::encodeName(resolved + QLatin1Char('/') + cCacheFolderName);
  // EEXIST is no failure here, because CheckOwnFolder() decides next whether what exists can be
  // used.
  if (mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return QString();
  // Never follow a link here, and never use a folder of another user; the
  // folder lies in a private one, so loose rights are only taken away.
  if (!CheckOwnFolder(QFile::decodeName(p), TLooseRights::Close)) return QString();
  return temp + QLatin1Char('/') + cCacheFolderName;
}

QString GetAppDir(const QString& folder) {
  if (!folder.isEmpty()) return folder;
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path();
}

std::unique_ptr<platform::TRegistry> CreateRegistryRead() {
  return std::make_unique<platform::TRegistry>(platform::KEY_READ);
}

std::unique_ptr<platform::TRegistry> CreateRegistryWrite() {
  return std::make_unique<platform::TRegistry>(platform::KEY_ALL_ACCESS);
}

QString RegReadString(const QString& keyPath, const QString& valueName) {
  std::unique_ptr<platform::TRegistry> reg = CreateRegistryRead();
  reg->SetRootKey(platform::TRootKey::HKEY_CURRENT_USER);
  if (!reg->OpenKey(keyPath, false)) return QString();
  return reg->ReadString(valueName);
}

bool RegWriteString(const QString& keyPath, const QString& valueName, const QString& text) {
  std::unique_ptr<platform::TRegistry> reg = CreateRegistryWrite();
  reg->SetRootKey(platform::TRootKey::HKEY_CURRENT_USER);
  if (!reg->OpenKey(keyPath, true)) return false;
  try {
    reg->WriteString(valueName, text);
  } catch (const platform::ERegistryException&) {
    return false;  // a settings file that cannot be written is a key that cannot be opened
  }
  return true;
}

QString StripTrailingBackslash(const QString& text) {
  // Takes off one '/' at most and keeps a lone "/", which would otherwise turn into an empty path.
  if (text.size() > 1 && text.back() == QLatin1Char('/')) return text.left(text.size() - 1);
  return text;
}

QString InsertFileNameSuffix(const QString& fileName, const QString& suffix) {
  const QString ext = ExtractFileExt(fileName);
  // The extension is split off by length from the end: "a/b.pdf" with "_1" becomes "a/b_1.pdf".
  // Without an extension the suffix is simply appended.
  return fileName.left(fileName.size() - ext.size()) + suffix + ext;
}

QString GetComputerNameText() { return QSysInfo::machineHostName(); }

int32_t WindowStateCode(Qt::WindowStates state) {
  // Minimized is tested first, so a window that is both minimized and maximized gives 1.
  if (state & Qt::WindowMinimized) return 1;
  if (state & Qt::WindowMaximized) return 2;
  return 0;
}

QRect MoveRectOntoScreen(const QRect& bounds) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return bounds;
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) return bounds;
  QScreen* target = nullptr;
  int64_t best = 0;
  for (QScreen* s : screens) {
    const QRect common = s->availableGeometry().intersected(bounds);
    const int64_t area = common.isEmpty() ? 0 : static_cast<int64_t>(common.width()) * common.height();
    // Strictly greater, so with equal shares the earlier screen wins, and a rectangle that
    // overlaps none leaves target null for the fallback below.
    if (area > best) {
      best = area;
      target = s;
    }
  }
  if (!target) target = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen() : screens.first();
  const QRect avail = target->availableGeometry();
  QRect r = bounds;
  // Size is limited before position, because only a rectangle no larger than the screen can be
  // brought in on all sides. On a screen from 0 to 1919, a window at 1800 with width 400 ends at
  // 2199 and is moved to 1520.
  r.setWidth(std::min(std::max(r.width(), 1), avail.width()));
  r.setHeight(std::min(std::max(r.height(), 1), avail.height()));
  if (r.right() > avail.right()) r.moveRight(avail.right());
  if (r.bottom() > avail.bottom()) r.moveBottom(avail.bottom());
  if (r.left() < avail.left()) r.moveLeft(avail.left());
  if (r.top() < avail.top()) r.moveTop(avail.top());
  return r;
}

bool SaveFormBounds(const QString& formName, const QRect& bounds, int32_t windowState) {
  std::unique_ptr<platform::TRegistry> reg = CreateRegistryWrite();
  reg->SetRootKey(platform::TRootKey::HKEY_CURRENT_USER);
  if (!reg->OpenKey(cRegKeyFormStore + formName, true)) return false;
  try {
    // The rectangle is stored with exclusive right and bottom edges.
    reg->WriteInteger(QStringLiteral("Left"), bounds.left());
    reg->WriteInteger(QStringLiteral("Top"), bounds.top());
    // QRect::right() is left + width - 1, so the edge is computed from the width instead: left 100
    // and width 800 store 900, and RestoreFormBounds() gets 800 back by subtracting.
    reg->WriteInteger(QStringLiteral("Right"), bounds.left() + bounds.width());
    reg->WriteInteger(QStringLiteral("Bottom"), bounds.top() + bounds.height());
    reg->WriteInteger(QStringLiteral("WindowState"), windowState);
  } catch (const platform::ERegistryException&) {
    return false;
  }
  return true;
}

bool RestoreFormBounds(const QString& formName, QRect& bounds) {
  std::unique_ptr<platform::TRegistry> reg = CreateRegistryRead();
  reg->SetRootKey(platform::TRootKey::HKEY_CURRENT_USER);
  if (!reg->OpenKey(cRegKeyFormStore + formName, false)) return false;
  const int32_t left = reg->ReadInteger(QStringLiteral("Left"));
  const int32_t top = reg->ReadInteger(QStringLiteral("Top"));
  const int32_t right = reg->ReadInteger(QStringLiteral("Right"));
  const int32_t bottom = reg->ReadInteger(QStringLiteral("Bottom"));
  // Values far outside any screen are brought into a range a rectangle can hold.
  const auto clampPos = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 24), 1 << 24)); };
  // Edges of -2000000000 and 2000000000 differ by 4000000000, more than a signed 32-bit number
  // holds, so the subtraction is done in 64 bits; clampSize then makes it 1048576. Swapped edges
  // give a negative size, which becomes 0.
  const int64_t width = static_cast<int64_t>(right) - left;
  const int64_t height = static_cast<int64_t>(bottom) - top;
  const auto clampSize = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, 0, 1 << 20)); };
  bounds = MoveRectOntoScreen(QRect(clampPos(left), clampPos(top), clampSize(width), clampSize(height)));
  return true;
}

}  // namespace orvo

/*
 * Writes an output under a hidden temporary name beside its target and gives it the real name only
 * after a successful sync. Open first sweeps the folder for leftovers of earlier runs, then
 * creates and locks the temporary file and remembers its device and inode. Write and ReadAll work
 * on that one descriptor; Commit checks that the temporary name still leads to the same inode
 * before renaming it, while Discard, which the destructor calls too, closes and deletes it. The
 * names Open makes must keep the pattern PDFLibIsLeftoverName tests, or leftovers would stay.
 */
#include "pdflib/pdflib_output.h"

#include "pdflib/pdflib_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace orvo::pdflib {

namespace {

// When this run started (before main): leftovers are older than it.
const timespec kRunStart = [] {
  timespec now{};
  // The wall clock, because the value is compared with modification times of files, which a
  // monotonic clock could not be.
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}();

// Strictly earlier: seconds decide, nanoseconds only break a tie. A file stamped exactly at the
// start of the run therefore does not count as older.
bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

QByteArray Encoded(const QString& path) { return QFile::encodeName(path); }

QString CannotCreate(int errorNumber) { return sPDFLibOutputCannotCreate().arg(PDFLibSystemReason(errorNumber)); }
QString CannotWrite(int errorNumber) { return sPDFLibOutputCannotWrite().arg(PDFLibSystemReason(errorNumber)); }

// Why an existing entry at the output's name is refused in `mode` (empty:
// it may be replaced).
QString RefusedEntry(const struct stat& entry, TOutputFileMode mode) {
  // The callers fill `entry` with lstat, so a link is seen itself and not its target. It is tested
  // first and so refused in either mode, with its own message.
  if (S_ISLNK(entry.st_mode)) return sPDFLibOutputIsLink();
  if (mode == ofNewFile) return sPDFLibOutputExists();
  if (!S_ISREG(entry.st_mode)) return sPDFLibOutputNotAFile();
  return QString();
}

// ASCII only, unlike QChar's own letter test, and the same 62 characters RandomPart draws from;
// the two sets have to change together.
bool IsTemplateCharacter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
         (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Six letters or digits, as the temporary names take them.
QString RandomPart() {
  static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString part;
  for (int i = 0; i < 6; ++i) part += QLatin1Char(kCharacters[QRandomGenerator::system()->bounded(62)]);
  return part;
}

}  // namespace

bool PDFLibIsLeftoverName(const QString& name) {
  // "." NAME "." XXXXXX ".part" or ".sign", NAME not empty.
  constexpr int kTail = 1 + 6 + 5;
  // The shortest match has 14 characters, which also keeps `dot` at 2 or more. For
  // ".a.pdf.Ab3xYz.part" (18 characters) `dot` is 6 and the characters 7 to 12 are tested. Both
  // endings are five characters long, so one tail length serves for both.
  if (name.size() < 1 + 1 + kTail || !name.startsWith(QLatin1Char('.'))) return false;
  if (!name.endsWith(QLatin1String(".part")) && !name.endsWith(QLatin1String(".sign"))) return false;
  const qsizetype dot = name.size() - kTail;
  if (name[dot] != QLatin1Char('.')) return false;
  for (qsizetype i = dot + 1; i < dot + 7; ++i)
    if (!IsTemplateCharacter(name[i])) return false;
  return true;
}

// Deletes only regular files that carry the temporary pattern, belong to the effective user, were
// last changed before this run began and are not locked. Answers how many went; a folder that
// cannot be opened gives 0.
int PDFLibRemoveLeftovers(const QString& folder) {
  DIR* directory = opendir(Encoded(folder.isEmpty() ? QStringLiteral(".") : folder).constData());
  if (!directory) return 0;
  // The calls below work relative to the opened directory, so they stay in it even if its path is
  // renamed meanwhile.
  const int folderDescriptor = dirfd(directory);
  int removed = 0;
  while (const dirent* entry = readdir(directory)) {
    if (!PDFLibIsLeftoverName(QFile::decodeName(entry->d_name))) continue;
    struct stat named {};
    if (fstatat(folderDescriptor, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(named.st_mode) || named.st_uid != geteuid() || !Before(named.st_mtim, kRunStart)) continue;
    // The entry may have changed since it was looked at: O_NOFOLLOW fails on a link, O_NONBLOCK
    // keeps the open from waiting on a pipe, and the device and inode compared next show any other
    // exchange.
    const int descriptor = openat(folderDescriptor, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) continue;
    struct stat opened {};
    // A run still writing it holds its lock.
    if (fstat(descriptor, &opened) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino &&
        flock(descriptor, LOCK_EX | LOCK_NB) == 0 && unlinkat(folderDescriptor, entry->d_name, 0) == 0)
      ++removed;
    // Closing also drops the lock taken above, whether or not the file was removed.
    close(descriptor);
  }
  closedir(directory);
  return removed;
}

std::unique_ptr<TPDFLibOutputFile> TPDFLibOutputFile::Open(const QString& fileName, TOutputFileMode mode,
                                                           QString& error) {
  if (fileName.isEmpty()) {
    error = CannotCreate(ENOENT);
    return nullptr;
  }
  const QFileInfo target(fileName);
  const QString folder = target.absolutePath();
  PDFLibRemoveLeftovers(folder);
  struct stat existing {};
  const bool exists = lstat(Encoded(fileName).constData(), &existing) == 0;
  // errno still belongs to the lstat above, so no other call may come between. Only a missing
  // entry lets the work go on; a folder that may not be searched, for example, ends here.
  if (!exists && errno != ENOENT) {
    error = CannotCreate(errno);
    return nullptr;
  }
  if (exists) {
    error = RefusedEntry(existing, mode);
    if (!error.isEmpty()) return nullptr;
  }
  std::unique_ptr<TPDFLibOutputFile> output(new TPDFLibOutputFile());
  output->FFileName = fileName;
  output->FMode = mode;
  for (int attempt = 0; attempt < 100 && output->FDescriptor < 0; ++attempt) {
    // In the target's own folder, because a rename cannot cross file systems.
    const QString name =
        folder + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') + RandomPart() + QStringLiteral(".part");
    // O_EXCL makes sure the file is created here and not taken over; a name already in use costs
    // one of the 100 attempts. Opened for reading too, since ReadAll uses the same descriptor.
    const int descriptor =
        open(Encoded(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0 && errno == EEXIST) continue;
    if (descriptor < 0) {
      error = CannotCreate(errno);
      return nullptr;
    }
    output->FDescriptor = descriptor;
    output->FTemporaryName = name;
  }
  if (output->FDescriptor < 0) {
    error = CannotCreate(EEXIST);
    return nullptr;
  }
  struct stat made {};
  fstat(output->FDescriptor, &made);
  // The file's identity, by which Commit and Discard tell it from another file put under the
  // temporary name.
  output->FDevice = made.st_dev;
  output->FInode = made.st_ino;
  // Where locks are not served, the age of a leftover still protects it.
  flock(output->FDescriptor, LOCK_EX | LOCK_NB);
  // A replaced file's permissions stay.
  if (exists) fchmod(output->FDescriptor, existing.st_mode & 07777);
  return output;
}

TPDFLibOutputFile::~TPDFLibOutputFile() { Discard(); }

// The path under /proc leads to the open file itself, whatever has become of its name; the
// temporary name serves where /proc is absent. After a commit or discard the answer is empty.
QString TPDFLibOutputFile::OwnPath() const {
  const QString own = QStringLiteral("/proc/self/fd/%1").arg(FDescriptor);
  return FDescriptor >= 0 && QFileInfo::exists(own) ? own : FTemporaryName;
}

// Loops because the system may take fewer bytes than offered: of 10 bytes with 4 taken, the next
// round offers the remaining 6. A write of 0 bytes counts as an input/output error, or the loop
// would not end. What was written before a failure stays in the file.
bool TPDFLibOutputFile::Write(const QByteArray& bytes, QString& error) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(FDescriptor, data, size_t(left));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = CannotWrite(written < 0 ? errno : EIO);
      return false;
    }
    data += written;
    left -= written;
  }
  return true;
}

bool TPDFLibOutputFile::ReadAll(QByteArray& bytes, QString& error) const {
  struct stat now {};
  if (fstat(FDescriptor, &now) != 0) {
    error = CannotWrite(errno);
    return false;
  }
  bytes.resize(qsizetype(now.st_size));
  qsizetype done = 0;
  while (done < bytes.size()) {
    // pread leaves the file position alone, so a later Write still continues at the end of what
    // was written.
    const ssize_t read = ::pread(FDescriptor, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) {
      error = CannotWrite(read < 0 ? errno : EIO);
      return false;
    }
    done += read;
  }
  return true;
}

// `error` has to come in empty: the steps below test it to learn whether one before them failed.
// Every failure after the descriptor check discards the output, so a commit cannot be tried again.
bool TPDFLibOutputFile::Commit(QString& error) {
  if (FDescriptor < 0) {
    error = CannotWrite(EBADF);
    return false;
  }
  // Reported here, not after the rename: a full disk, a quota, a share's
  // write error.
  if (fsync(FDescriptor) != 0) {
    error = CannotWrite(errno);
    Discard();
    return false;
  }
  const QByteArray temporary = Encoded(FTemporaryName);
  struct stat named {};
  if (lstat(temporary.constData(), &named) != 0 || !S_ISREG(named.st_mode) || named.st_dev != FDevice ||
      named.st_ino != FInode) {
    // Someone else's file under the temporary name is left alone.
    FTemporaryName.clear();
    error = sPDFLibOutputTemporaryReplaced();
    // With the temporary name cleared, Discard closes the descriptor and deletes nothing.
    Discard();
    return false;
  }
  // The file keeps its lock until it has its name.
  const QByteArray target = Encoded(FFileName);
  struct stat existing {};
  if (FMode == ofReplaceFile) {
    // Looked at again, since a link or a folder may have taken the name after Open checked it.
    if (lstat(target.constData(), &existing) == 0) error = RefusedEntry(existing, FMode);
    if (error.isEmpty() && rename(temporary.constData(), target.constData()) != 0) error = CannotCreate(errno);
  } else if (renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) {
      // If the entry has vanished by now a text is still set, because an empty error would pass
      // for success although nothing was renamed.
      error = lstat(target.constData(), &existing) == 0 ? RefusedEntry(existing, FMode) : sPDFLibOutputExists();
    } else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      error = CannotCreate(errno);
    } else if (link(temporary.constData(), target.constData()) == 0) {
      // A file system without the rename that refuses to replace: a new
      // link fails on any entry there just as well.
      unlink(temporary.constData());
    } else if (errno == EEXIST) {
      error = lstat(target.constData(), &existing) == 0 ? RefusedEntry(existing, FMode) : sPDFLibOutputExists();
    } else if (errno != EPERM && errno != ENOTSUP && errno != EMLINK) {
      error = CannotCreate(errno);
    } else if (lstat(target.constData(), &existing) == 0) {
      // Neither (some network shares): looked at, then renamed.
      error = RefusedEntry(existing, FMode);
    } else if (rename(temporary.constData(), target.constData()) != 0) {
      error = CannotCreate(errno);
    }
  }
  if (!error.isEmpty()) {
    Discard();
    return false;
  }
  FTemporaryName.clear();
  // Synced already: what closing could still report is not the file's.
  close(FDescriptor);
  // Without this the destructor would close the number again, which may by then belong to another
  // open file.
  FDescriptor = -1;
  return true;
}

// Can be called repeatedly: the descriptor and the name are reset once dealt with, so a second
// call, or the destructor after Commit, finds nothing to do.
void TPDFLibOutputFile::Discard() {
  if (FDescriptor >= 0) {
    close(FDescriptor);
    FDescriptor = -1;
  }
  if (FTemporaryName.isEmpty()) return;
  // Only the file made here goes.
  struct stat named {};
  const QByteArray temporary = Encoded(FTemporaryName);
  if (lstat(temporary.constData(), &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == FDevice &&
      named.st_ino == FInode)
    unlink(temporary.constData());
  FTemporaryName.clear();
}

}  // namespace orvo::pdflib

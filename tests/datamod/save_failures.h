#pragma once
// Ways a save of the data-file pair can fail, made real for a test: a folder
// nobody may write to, "Config.orvo" refused (a folder in its place, or a key
// file that may not be used), a full disk (a size limit on the process, or a
// small tmpfs). Header-only, shared by the data module's and the editor's
// tests.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <string>

namespace savefailures {

enum class TKind { FolderNotWritable, ConfigIsAFolder, KeyFileUnsafe, SizeLimit, SmallTmpfs };

inline const char* Name(TKind kind) {
  switch (kind) {
    case TKind::FolderNotWritable: return "target folder not writable";
    case TKind::ConfigIsAFolder: return "Config.orvo refused: a folder in its place";
    case TKind::KeyFileUnsafe: return "Config.orvo refused: key file readable by everybody";
    case TKind::SizeLimit: return "disk full: file size limit of the process";
    case TKind::SmallTmpfs: return "disk full: small tmpfs";
  }
  return "";
}

// Sets the situation up over a folder and undoes it when it goes. The
// folder's files are written by Arrange (after any mount).
class TSituation {
 public:
  ~TSituation() { Unmount(); }

  // False with a reason when this machine cannot make the situation.
  bool Arrange(TKind kind, const QString& folder, const std::map<QString, QByteArray>& files, const QString& keyFile,
               std::string& skip) {
    FKind = kind;
    FFolder = QFile::encodeName(folder);
    const bool mountFirst = kind == TKind::SmallTmpfs || (kind == TKind::FolderNotWritable && geteuid() == 0);
    if (mountFirst) {
      const char* options = kind == TKind::SmallTmpfs ? "size=64k,mode=0755" : "size=4m,mode=0755";
      if (mount("tmpfs", FFolder.constData(), "tmpfs", 0, options) != 0) {
        skip = "cannot mount a tmpfs here (needs root with CAP_SYS_ADMIN)";
        return false;
      }
      FMounted = true;
    }
    for (const auto& [name, data] : files) {
      QFile f(folder + QLatin1Char('/') + name);
      if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
        skip = "cannot write the fixture";
        return false;
      }
    }
    switch (kind) {
      case TKind::FolderNotWritable:
        if (FMounted) {
          if (mount(nullptr, FFolder.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            skip = "cannot make the tmpfs read-only";
            return false;
          }
        } else if (chmod(FFolder.constData(), 0555) != 0) {
          skip = "cannot change the folder's mode";
          return false;
        } else {
          FChmodded = true;
        }
        return true;
      case TKind::ConfigIsAFolder:
        QFile::remove(folder + QStringLiteral("/Config.orvo"));
        return mkdir(QFile::encodeName(folder + QStringLiteral("/Config.orvo")).constData(), 0755) == 0 &&
               mkdir(QFile::encodeName(folder + QStringLiteral("/Config.orvo/inhalt")).constData(), 0755) == 0;
      case TKind::KeyFileUnsafe:
        FKeyFile = QFile::encodeName(keyFile);
        return chmod(FKeyFile.constData(), 0644) == 0;
      case TKind::SizeLimit: {
        getrlimit(RLIMIT_FSIZE, &FOldLimit);
        rlimit limit = FOldLimit;
        limit.rlim_cur = 64 * 1024;
        FOldHandler = signal(SIGXFSZ, SIG_IGN);
        FLimited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        if (!FLimited) skip = "cannot set a file size limit";
        return FLimited;
      }
      case TKind::SmallTmpfs:
        return true;
    }
    return false;
  }

  void Restore() {
    if (FLimited) {
      setrlimit(RLIMIT_FSIZE, &FOldLimit);
      signal(SIGXFSZ, FOldHandler);
      FLimited = false;
    }
    if (FMounted && FKind == TKind::FolderNotWritable && !FWritableAgain) {
      FWritableAgain = mount(nullptr, FFolder.constData(), nullptr, MS_REMOUNT, nullptr) == 0;
    }
    if (FChmodded) {
      chmod(FFolder.constData(), 0755);
      FChmodded = false;
    }
    if (!FKeyFile.isEmpty()) {
      chmod(FKeyFile.constData(), 0600);
      FKeyFile.clear();
    }
  }

  // Takes the mount away (after the test has read the files).
  void Unmount() {
    Restore();
    if (FMounted) {
      umount2(FFolder.constData(), MNT_DETACH);
      FMounted = false;
    }
  }

 private:
  TKind FKind = TKind::FolderNotWritable;
  QByteArray FFolder;
  QByteArray FKeyFile;
  bool FMounted = false;
  bool FChmodded = false;
  bool FLimited = false;
  bool FWritableAgain = false;
  rlimit FOldLimit{};
  void (*FOldHandler)(int) = SIG_DFL;
};

}  // namespace savefailures

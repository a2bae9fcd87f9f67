/*
 * Takes a snapshot of a file's device, inode, size and modification time, from an open descriptor
 * or from a path. Comparing two snapshots tells whether both describe the same file in the same
 * state.
 */
#include "pdf/core/pdf_file_identity.h"

#include <QFile>

#include <sys/stat.h>

namespace pdf {

namespace {

TPDFFileIdentity FromStat(const struct stat& status) {
  TPDFFileIdentity identity;
  identity.Valid = true;
  identity.Device = uint64_t(status.st_dev);
  identity.Inode = uint64_t(status.st_ino);
  identity.Size = int64_t(status.st_size);
  identity.ModifiedSeconds = int64_t(status.st_mtim.tv_sec);
  identity.ModifiedNanoseconds = int64_t(status.st_mtim.tv_nsec);
  return identity;
}

}  // namespace

TPDFFileIdentity TPDFFileIdentity::OfDescriptor(int descriptor) {
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0) return {};
  return FromStat(status);
}

// stat follows symbolic links, so the identity is that of the target.
TPDFFileIdentity TPDFFileIdentity::OfPath(const QString& path) {
  struct stat status {};
  if (path.isEmpty() || stat(QFile::encodeName(path).constData(), &status) != 0) return {};
  return FromStat(status);
}

// Two failed snapshots do not match, since both sides must be valid.
bool TPDFFileIdentity::SameAs(const TPDFFileIdentity& other) const {
  return Valid && other.Valid && Device == other.Device && Inode == other.Inode && Size == other.Size &&
         ModifiedSeconds == other.ModifiedSeconds && ModifiedNanoseconds == other.ModifiedNanoseconds;
}

}  // namespace pdf

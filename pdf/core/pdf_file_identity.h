#pragma once
// What tells one file from another at a path: the device and inode of the
// file-system object, its size and its modification time (to the
// nanosecond). A file copied over the path, rewritten in place, shortened or
// replaced by rename differs in at least one of them (short of a program
// that sets the time back on purpose: the contents' digest tells that).

#include <QString>

#include <cstdint>

namespace pdf {

struct TPDFFileIdentity {
  bool Valid = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedSeconds = 0;
  int64_t ModifiedNanoseconds = 0;

  // Of an open file; not valid when it cannot be asked.
  static TPDFFileIdentity OfDescriptor(int descriptor);
  // Of the file at the path, links followed; not valid when there is none.
  static TPDFFileIdentity OfPath(const QString& path);

  // Both valid and all five equal.
  bool SameAs(const TPDFFileIdentity& other) const;
};

}  // namespace pdf

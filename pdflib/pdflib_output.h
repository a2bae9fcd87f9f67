#pragma once
// The library's output file: written into a temporary file beside the
// output's name (".NAME.XXXXXX.part", made new, never through a link), which
// takes that name only when it is complete and synced. A symbolic link at
// the output's name is refused, at the start and again when the file takes
// the name; a rename never reaches through a link. In ofNewFile the finished
// file takes the name only while no entry has it, in one step
// (renameat2 RENAME_NOREPLACE, else link(2)); in ofReplaceFile it replaces a
// plain file there (keeping its permissions) and nothing else. The temporary
// file is locked (flock) while it is in use.
//
// Opening an output also removes what earlier runs that were ended before
// they cleaned up left in that folder: this user's plain files named
// ".NAME.XXXXXX.part" or ".NAME.XXXXXX.sign" (the signing file of earlier
// versions; XXXXXX six letters or digits), last changed before this run
// started and locked by no one. Nothing else is touched.
//
// Failures are the user's texts of pdflib_texts.h with the system's reason.

#include "pdflib/pdflib.h"

#include <QByteArray>
#include <QString>

#include <memory>

#include <sys/types.h>

namespace orvo::pdflib {

class TPDFLibOutputFile {
 public:
  // The output file for `fileName`; null with the reason when the name is
  // refused or the temporary file cannot be made.
  static std::unique_ptr<TPDFLibOutputFile> Open(const QString& fileName, TOutputFileMode mode, QString& error);
  // Discards the temporary file unless the output was committed.
  ~TPDFLibOutputFile();
  TPDFLibOutputFile(const TPDFLibOutputFile&) = delete;
  TPDFLibOutputFile& operator=(const TPDFLibOutputFile&) = delete;

  const QString& FileName() const { return FFileName; }
  // A name that reaches the temporary file itself, whatever is done to the
  // folder meanwhile (its descriptor's entry in /proc; the temporary name
  // where there is no /proc).
  QString OwnPath() const;
  // Appends the bytes; false with the reason.
  bool Write(const QByteArray& bytes, QString& error);
  // The whole temporary file as it is now, read through its descriptor.
  bool ReadAll(QByteArray& bytes, QString& error) const;
  // Syncs the temporary file and gives it the output's name; false with the
  // reason (the temporary file is gone then).
  bool Commit(QString& error);
  // Removes the temporary file (done by the destructor too).
  void Discard();

 private:
  TPDFLibOutputFile() = default;

  QString FFileName;
  QString FTemporaryName;
  TOutputFileMode FMode = ofNewFile;
  int FDescriptor = -1;
  dev_t FDevice = 0;
  ino_t FInode = 0;
};

// Whether a file name (without folder) has the pattern of a temporary file
// an earlier run left: ".NAME.XXXXXX.part" or ".NAME.XXXXXX.sign".
bool PDFLibIsLeftoverName(const QString& name);
// Removes such leftovers of the folder as described above; answers how many.
int PDFLibRemoveLeftovers(const QString& folder);

}  // namespace orvo::pdflib

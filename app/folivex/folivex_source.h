#pragma once
// The document a check is about, as it was loaded: the file's name, the
// file's identity when it was opened (device, inode, size, modification
// time), the bytes the viewer reads, its page count, and the SHA-256 of
// those bytes. The digest is made on a thread of its own, started with the
// object, at a lower processor and disk priority than the drawing of the
// first pages; whoever needs it first waits for it.
//
// What is signed is what was loaded: the output is made from a copy of the
// loaded bytes whose digest equals the recorded one (VerifiedCopy), and
// before the conversion and again before the source is removed the file at
// the path must still be the one loaded (Unchanged, ContentsUnchanged).
// A mapping that could not be read whole (another program shortened the
// file, a read error of a share) fails every one of these checks.
//
// The checks' reasons are the user's texts.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_file_identity.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace orvo {

// "Die Datei \"%1\" wurde verändert, seit sie geöffnet wurde, oder kann nicht
// mehr gelesen werden. Es wird nichts geschrieben und nichts gelöscht."
QString SourceChangedMessage(const QString& fileName);

// The SHA-256 of the bytes (read in pieces); empty when they are a mapping
// that could not be read whole, or when `cancel` was set meanwhile.
QByteArray PDFBytesSha256(const pdf::TPDFByteBuffer& bytes, const std::atomic<bool>* cancel = nullptr);

class TLoadedSource {
 public:
  TLoadedSource(QString fileName, pdf::TPDFFileIdentity identity, pdf::TPDFSharedBytes bytes, int32_t pageCount);
  // Stops the digest when it is still being made, and waits for its thread.
  ~TLoadedSource();
  TLoadedSource(const TLoadedSource&) = delete;
  TLoadedSource& operator=(const TLoadedSource&) = delete;

  const QString& FileName() const { return FFileName; }
  const pdf::TPDFFileIdentity& Identity() const { return FIdentity; }
  const pdf::TPDFSharedBytes& Bytes() const { return FBytes; }
  int32_t PageCount() const { return FPageCount; }

  // The digest of the bytes as loaded, once made (waits for it); empty
  // when they could not be read whole.
  QByteArray Sha256() const;
  // The loaded bytes were read whole so far.
  bool Intact() const { return FBytes && !FBytes->IsDamaged(); }

  // The file at the path is the one loaded (same identity) and the loaded
  // bytes are whole; false with the reason otherwise.
  bool Unchanged(QString& reason) const;
  // As Unchanged, and the file at the path read anew has the loaded
  // digest (a rewrite that kept size and time is found too).
  bool ContentsUnchanged(QString& reason) const;
  // A copy of the loaded bytes, read once, whose digest equals the
  // recorded one; null with the reason otherwise.
  pdf::TPDFSharedBytes VerifiedCopy(QString& reason) const;

 private:
  void MakeDigest();

  const QString FFileName;
  const pdf::TPDFFileIdentity FIdentity;
  const pdf::TPDFSharedBytes FBytes;
  const int32_t FPageCount;
  std::atomic<bool> FCancel{false};
  mutable std::mutex FMutex;
  mutable std::condition_variable FDone;
  bool FHaveDigest = false;
  QByteArray FDigest;
  std::thread FWorker;
};

}  // namespace orvo

#include "app/folivex/folivex_source.h"

#include <QCryptographicHash>
#include <QFile>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace orvo {

namespace {

constexpr size_t kPiece = size_t(4) << 20;

// The calling thread yields to the drawing threads: processor niceness 10,
// the lowest disk priority of the best-effort class (the idle class could
// wait for ever on a busy disk, and someone waits for the digest).
void LowerThisThreadsPriority() {
  const auto thread = static_cast<id_t>(syscall(SYS_gettid));
  setpriority(PRIO_PROCESS, thread, 10);
#ifdef SYS_ioprio_set
  constexpr int kWhoProcess = 1, kClassBestEffort = 2, kClassShift = 13;
  syscall(SYS_ioprio_set, kWhoProcess, 0, (kClassBestEffort << kClassShift) | 7);
#endif
}

}  // namespace

QString SourceChangedMessage(const QString& fileName) {
  return QStringLiteral(
             "Die Datei \"%1\" wurde verändert, seit sie geöffnet wurde, oder kann nicht mehr gelesen werden. "
             "Es wird nichts geschrieben und nichts gelöscht.")
      .arg(fileName);
}

QByteArray PDFBytesSha256(const pdf::TPDFByteBuffer& bytes, const std::atomic<bool>* cancel) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return {};
    const size_t count = std::min(kPiece, bytes.size() - at);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(bytes.data() + at), qsizetype(count)));
  }
  // Zeros put over pages that could not be read are not the file's bytes.
  if (bytes.IsDamaged()) return {};
  return hash.result();
}

TLoadedSource::TLoadedSource(QString fileName, pdf::TPDFFileIdentity identity, pdf::TPDFSharedBytes bytes,
                             int32_t pageCount)
    : FFileName(std::move(fileName)), FIdentity(identity), FBytes(std::move(bytes)), FPageCount(pageCount) {
  FWorker = std::thread([this] {
    LowerThisThreadsPriority();
    MakeDigest();
  });
}

TLoadedSource::~TLoadedSource() {
  FCancel = true;
  if (FWorker.joinable()) FWorker.join();
}

void TLoadedSource::MakeDigest() {
  QByteArray digest = FBytes ? PDFBytesSha256(*FBytes, &FCancel) : QByteArray();
  std::lock_guard<std::mutex> lock(FMutex);
  FDigest = std::move(digest);
  FHaveDigest = true;
  FDone.notify_all();
}

QByteArray TLoadedSource::Sha256() const {
  std::unique_lock<std::mutex> lock(FMutex);
  FDone.wait(lock, [this] { return FHaveDigest; });
  return FDigest;
}

bool TLoadedSource::Unchanged(QString& reason) const {
  if (!Intact() || !FIdentity.SameAs(pdf::TPDFFileIdentity::OfPath(FFileName))) {
    reason = SourceChangedMessage(FFileName);
    return false;
  }
  return true;
}

bool TLoadedSource::ContentsUnchanged(QString& reason) const {
  if (!Unchanged(reason)) return false;
  const QByteArray expected = Sha256();
  QFile file(FFileName);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  bool read = file.open(QIODevice::ReadOnly) && pdf::TPDFFileIdentity::OfDescriptor(file.handle()).SameAs(FIdentity);
  if (read) {
    std::vector<char> piece(kPiece);
    for (;;) {
      const qint64 count = file.read(piece.data(), qint64(piece.size()));
      if (count < 0) read = false;
      if (count <= 0) break;
      hash.addData(QByteArrayView(piece.data(), count));
    }
  }
  if (!read || expected.isEmpty() || hash.result() != expected) {
    reason = SourceChangedMessage(FFileName);
    return false;
  }
  return true;
}

pdf::TPDFSharedBytes TLoadedSource::VerifiedCopy(QString& reason) const {
  const QByteArray expected = Sha256();
  if (!FBytes || expected.isEmpty()) {
    reason = SourceChangedMessage(FFileName);
    return nullptr;
  }
  // One read of the loaded bytes; the copy is what the digest is taken of
  // and what is converted, so a rewrite of the file meanwhile is found.
  pdf::TPDFSharedBytes copy = pdf::PDFMakeSharedBytes(FBytes->ToVector());
  if (FBytes->IsDamaged() || PDFBytesSha256(*copy) != expected) {
    reason = SourceChangedMessage(FFileName);
    return nullptr;
  }
  return copy;
}

}  // namespace orvo

#include "app/folivex/folivex_finish.h"

#include "app/data/client_routines.h"
#include "app/data/data_module.h"
#include "app/transfer_note.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_reader_dictionary.h"
#include "pdflib/pdflib_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace orvo {

namespace {

QString Setting(TMemData& config, const char* name) {
  return config.FieldByName(QString::fromLatin1(name))->AsString();
}

// A signature value among the fields (and their kids) of an "AcroForm"
// dictionary: a field of type "Sig" whose "V" holds "Contents" and
// "ByteRange". The walk is bounded, whatever the file holds.
bool HasSignatureValue(pdf::TPDFReaderDictionary* form) {
  pdf::TPDFArray* fields = nullptr;
  if (!form || !form->TryGetArray("Fields", fields) || !fields) return false;
  struct TItem {
    pdf::TPDFReaderDictionary* Owner;
    pdf::TPDFArray* Array;
    int Depth;
  };
  std::vector<TItem> pending{{form, fields, 0}};
  int visited = 0;
  while (!pending.empty()) {
    const TItem item = pending.back();
    pending.pop_back();
    item.Owner->ResolveReferences(item.Array);
    for (int32_t i = 0; i < item.Array->Count() && visited < 10000; ++i, ++visited) {
      pdf::TPDFDictionary* element = nullptr;
      if (!item.Array->TryGetDictionary(i, element)) continue;
      auto* field = dynamic_cast<pdf::TPDFReaderDictionary*>(element);
      if (!field) continue;
      std::string type;
      pdf::TPDFReaderDictionary* value = nullptr;
      if (field->TryGetString("FT", type) && type == "Sig" && field->TryGetDictionary("V", value) && value &&
          value->Contains("Contents") && value->Contains("ByteRange"))
        return true;
      pdf::TPDFArray* kids = nullptr;
      if (item.Depth < 32 && field->TryGetArray("Kids", kids) && kids) pending.push_back({field, kids, item.Depth + 1});
    }
  }
  return false;
}

// The entry at the path itself (a link not followed); false when there is none.
bool EntryAt(const QString& path, struct stat& entry) {
  return !path.isEmpty() && lstat(QFile::encodeName(path).constData(), &entry) == 0;
}

}  // namespace

QString OutputLinkMessage(const QString& output) {
  return QStringLiteral(
             "Unter dem Namen der Ausgabe „%1“ liegt eine symbolische Verknüpfung; ihr wird nicht gefolgt. "
             "Es wird nichts geschrieben und nichts gelöscht.")
      .arg(output);
}

QString OutputExistsMessage(const QString& output) {
  return QStringLiteral(
             "Die Ausgabedatei „%1“ gibt es schon; sie wird nicht ersetzt. Es wird nichts geschrieben und nichts "
             "gelöscht.")
      .arg(output);
}

QString OutputNotAFileMessage(const QString& output) {
  return QStringLiteral(
             "Unter dem Namen der Ausgabe „%1“ liegt schon etwas, das keine Datei ist. Es wird nichts geschrieben "
             "und nichts gelöscht.")
      .arg(output);
}

QString OutputReplaceQuestion(const QString& output) {
  return QStringLiteral(
             "Die Ausgabedatei „%1“ gibt es schon.\r\n\r\nSoll sie durch die Ausgabe dieser Prüfung ersetzt werden? "
             "Mit „Behalten“ bleibt sie, wie sie ist; es wird nichts geschrieben und nichts gelöscht.")
      .arg(output);
}

QString TransferNoteFileName(const QString& cacheDir, int tvFormat) {
  if (cacheDir.isEmpty()) return QString();
  return StripTrailingBackslash(cacheDir) + QLatin1Char('/') +
         (tvFormat == cTVFormatXml ? QStringLiteral("Transfervermerk.xml") : QStringLiteral("Transfervermerk.txt"));
}

bool WriteTransferNote(const QString& fileName, const QStringList& note, QString& error) {
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) {
    error = file.errorString();
    return false;
  }
  QByteArray bytes("\xEF\xBB\xBF");
  for (const QString& item : note) bytes += item.toUtf8() + "\r\n";
  if (file.write(bytes) != bytes.size() || !file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

bool SameFileSystemObject(const QString& a, const QString& b) {
  struct stat sa {}, sb {};
  if (a.isEmpty() || b.isEmpty()) return false;
  if (stat(QFile::encodeName(a).constData(), &sa) != 0 || stat(QFile::encodeName(b).constData(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString OutputFileName(const QString& source, const QString& destinationPath) {
  const QFileInfo sourceInfo(source);
  if (!destinationPath.isEmpty() && QFileInfo(destinationPath).isDir()) {
    const QString folder = StripTrailingBackslash(destinationPath);
    const QString candidate = folder + QLatin1Char('/') + sourceInfo.fileName();
    if (!SameFileSystemObject(folder, sourceInfo.absolutePath()) && !SameFileSystemObject(candidate, source))
      return candidate;
  }
  return InsertFileNameSuffix(source, cOrvoSuffix);
}

bool SignFromSettings(TDM& dm, TPDFSign& sign, QString& error) {
  TMemData& config = dm.MemDataConfig();
  if (config.RecordCount() > 0 && config.RecNo() <= 0) config.First();
  sign = TPDFSign();
  sign.PFXFile = Setting(config, "Cert");
  TCertSecret password;
  if (!dm.GetCertPass(password, error)) return false;
  sign.CertPass = QString::fromUtf8(password.Bytes());
  sign.CertLocation = Setting(config, "CertLocation");
  sign.StoreThumbname = Setting(config, "CertFingerprint");
  // The document's reason (nothing sets it); the settings' "CertGrund" is not read.
  sign.Reason = dm.PdfInfo().SignGrund;
  sign.Contact = Setting(config, "CertKontakt");
  sign.TimeStampURL = Setting(config, "CertTSLURL");
  sign.TimeOutSrv = uint32_t(std::max(0, config.FieldByName(QStringLiteral("CertTimeOutTSLSRV"))->AsInteger()));
  sign.UsePFX = config.FieldByName(QStringLiteral("CertUsePFX"))->AsBoolean();
  sign.UseWinCertStore = config.FieldByName(QStringLiteral("CertUseCertStore"))->AsBoolean();
  return true;
}

bool VerifyOutput(const QString& output, int32_t pageCount, bool signatureAsked, QString& reason) {
  try {
    auto document = pdf::TPDFDocument::Create();
    document->LoadFromFile(output);
    const int32_t pages = document->PageCount();
    if (pages != pageCount) {
      reason = QStringLiteral("Die Ausgabe hat %1 Seiten, die Quelle %2.").arg(pages).arg(pageCount);
      return false;
    }
    if (signatureAsked) {
      pdf::TPDFReaderDictionary* form = nullptr;
      pdf::TPDFReaderDictionary* catalog = document->Catalog() ? document->Catalog()->Dictionary() : nullptr;
      if (!catalog || !catalog->TryGetDictionary("AcroForm", form) || !HasSignatureValue(form)) {
        reason = QStringLiteral("Die Ausgabe ist nicht signiert.");
        return false;
      }
    }
    return true;
  } catch (const std::exception& e) {
    reason = QStringLiteral("Die Ausgabe kann nicht gelesen werden: ") + ExceptionText(e);
    return false;
  }
}

TCheckFinisher::TCheckFinisher(TDM& dm, IOrvoPrompt& prompt) : FDM(dm), FPrompt(prompt) {
  Convert = [](const TPDFASource& source, const QString& output, const QString& noteFile, const TPDFSign& sign,
               pdflib::TOutputFileMode mode) { return CreatePDFA(source, output, noteFile, sign, nullptr, mode); };
}

void TCheckFinisher::Message(const QString& text) { FPrompt.ShowMessage(Parent, text); }

void TCheckFinisher::RefuseOutput(const QString& reason) {
  struct stat entry {};
  const bool removed = !EntryAt(FOutputName, entry) || QFile::remove(FOutputName);
  Message((removed ? cMsgOutputCheckFailed : cMsgOutputNotRemoved) + FOutputName + QStringLiteral("\r\n") + reason);
}

bool TCheckFinisher::OutputNameFree(pdflib::TOutputFileMode& mode) {
  mode = pdflib::ofNewFile;
  struct stat entry {};
  if (!EntryAt(FOutputName, entry)) return true;
  if (S_ISLNK(entry.st_mode)) {
    Message(OutputLinkMessage(FOutputName));
    return false;
  }
  if (!S_ISREG(entry.st_mode)) {
    Message(OutputNotAFileMessage(FOutputName));
    return false;
  }
  // Nobody to ask with automatic saving: the file stays.
  if (FDM.AutoSave()) {
    Message(OutputExistsMessage(FOutputName));
    return false;
  }
  if (!FPrompt.Ask(Parent, OutputReplaceQuestion(FOutputName), cReplaceButton, cKeepButton)) return false;
  mode = pdflib::ofReplaceFile;
  return true;
}

int TCheckFinisher::PDFCheckFinished(TPdfCheckStatus status, std::unique_ptr<QStringList> transfervermerk,
                                     const TLoadedSource* source, const QString& sourcePassword) {
  FNoteFile.clear();
  FOutputName.clear();
  FSavedName.clear();
  int code = ecFailed;
  if (!source) {
    // No document was prepared for this check: its inputs are not this document's.
    Message(cMsgDocumentNotPrepared);
    code = ecFailed;
  } else if (status == csCancelled) {
    // The dialog has said so already.
    code = ecIncomplete;
  } else if (status == csIncomplete) {
    Message(cMsgInputsIncomplete);
    code = ecIncomplete;
  } else {
    try {
      code = Finish(transfervermerk ? *transfervermerk : QStringList(), *source, sourcePassword);
    } catch (const std::exception& e) {
      Message(ExceptionText(e));
      code = ecFailed;
    }
  }
  // Final steps, always.
  if (ClearDocument) ClearDocument();
  transfervermerk.reset();
  return code;
}

int TCheckFinisher::Finish(const QStringList& note, const TLoadedSource& loaded, const QString& sourcePassword) {
  const QString& source = loaded.FileName();
  TMemData& config = FDM.MemDataConfig();
  if (config.RecordCount() > 0 && config.RecNo() <= 0) config.First();
  // 2. The output name, and nothing written when something is there
  // already (before the note: a refused check writes nothing at all).
  const QString destinationPath = Setting(config, "DestinationPath");
  FOutputName = OutputFileName(source, destinationPath);
  pdflib::TOutputFileMode mode = pdflib::ofNewFile;
  if (!OutputNameFree(mode)) return ecFailed;
  // 1. The note in the cache folder.
  const QString cacheDir = GetCacheDir();
  if (cacheDir.isEmpty()) {
    Message(cMsgNoCacheDir);
    return ecFailed;
  }
  FNoteFile = TransferNoteFileName(cacheDir, config.FieldByName(QStringLiteral("TVFormat"))->AsInteger());
  QString error;
  if (!WriteTransferNote(FNoteFile, note, error)) {
    Message(cMsgNoteNotWritten + FNoteFile + QStringLiteral("\r\n") + error);
    return ecFailed;
  }
  // 3. The signing settings.
  TPDFSign sign;
  if (!SignFromSettings(FDM, sign, error)) {
    Message(error);
    return ecFailed;
  }
  const bool signatureAsked = sign.UsePFX || sign.UseWinCertStore;
  // 4. The conversion, of the bytes loaded, and only while the file at the
  // path is the one loaded. The plain password lives only as long as the call.
  if (!loaded.Unchanged(error)) {
    sign.CertPass.fill(QChar(0));
    Message(error);
    return ecFailed;
  }
  const pdf::TPDFSharedBytes bytes = loaded.VerifiedCopy(error);
  if (!bytes) {
    sign.CertPass.fill(QChar(0));
    Message(error);
    return ecFailed;
  }
  bool converted = false;
  try {
    converted = Convert(TPDFASource{source, bytes, sourcePassword}, FOutputName, FNoteFile, sign, mode);
  } catch (const EPDFAError& e) {
    sign.CertPass.fill(QChar(0));
    Message(e.Message());
    return ecFailed;
  } catch (...) {
    sign.CertPass.fill(QChar(0));
    throw;
  }
  sign.CertPass.fill(QChar(0));
  if (!converted) {
    Message(cMsgConversionFailed + FOutputName);
    return ecFailed;
  }
  // 5. The output is there, a file of its own under its name, and reads as
  // the loaded document's pages (signed when asked); the file at the path is
  // still the one loaded, read anew whole before it is removed. Otherwise
  // the output goes again.
  struct stat written {};
  if (!EntryAt(FOutputName, written)) {
    Message(cMsgOutputMissing + FOutputName);
    return ecFailed;
  }
  if (!S_ISREG(written.st_mode)) {
    // Not this program's file: left as it is.
    Message(cMsgConversionFailed + FOutputName + QStringLiteral("\r\n") + cMsgOutputReplaced);
    return ecFailed;
  }
  QString reason;
  if (!VerifyOutput(FOutputName, loaded.PageCount(), signatureAsked, reason)) {
    RefuseOutput(reason);
    return ecFailed;
  }
  const bool delSource = config.FieldByName(QStringLiteral("DelSource"))->AsBoolean();
  if (!(delSource ? loaded.ContentsUnchanged(reason) : loaded.Unchanged(reason))) {
    RefuseOutput(reason);
    return ecFailed;
  }
  // 6. The source removed when configured.
  FSavedName = FOutputName;
  if (delSource) {
    if (ClearDocument) ClearDocument();
    if (destinationPath.isEmpty()) {
      // The output takes the source's name in one step, so there is never a
      // moment without the document under that name; only the file written
      // and checked does (rename(2) moves the entry, never what a link
      // there points to).
      struct stat now {};
      if (!EntryAt(FOutputName, now) || !S_ISREG(now.st_mode) || now.st_dev != written.st_dev ||
          now.st_ino != written.st_ino) {
        Message(cMsgRenameFailed + FOutputName + QStringLiteral("\r\n") + cMsgOutputReplaced);
        return ecFailed;
      }
      if (std::rename(QFile::encodeName(FOutputName).constData(), QFile::encodeName(source).constData()) != 0) {
        Message(cMsgRenameFailed + FOutputName + QStringLiteral("\r\n") + pdflib::PDFLibSystemReason(errno));
        return ecFailed;
      }
      FSavedName = source;
    } else if (unlink(QFile::encodeName(source).constData()) != 0) {
      Message(cMsgSourceNotRemoved + source + QStringLiteral("\r\nAusgabe: ") + FOutputName + QStringLiteral("\r\n") +
              pdflib::PDFLibSystemReason(errno));
      return ecFailed;
    }
  }
  // 7. The saved file is there.
  if (!QFileInfo::exists(FSavedName)) {
    Message(cMsgSavedMissing + FSavedName);
    return ecFailed;
  }
  return ecWritten;
}

}  // namespace orvo

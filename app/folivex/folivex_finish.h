#pragma once
// Finishing a check (the check dialog's finish event on the main form):
// the transfer note written to the cache folder, the output name chosen,
// the signing settings collected, the PDF/A output made and verified, and,
// when configured, the source removed. The outcome is an exit status for
// automatic saving: 0 when the output was written and verified, 2 when the
// check was incomplete or cancelled, 1 for any other failure.
//
// What is signed is the document the user checked: the output is made from
// the bytes loaded (a copy whose SHA-256 equals the one recorded at load),
// and nothing is written when the file at the path is no longer the one
// loaded (folivex_source.h). The source is removed only after the output
// has been opened again with this program's engine and holds the loaded
// document's page count (and a signature when one was asked for), and the
// file at the path, read anew, is still the one loaded. An output that
// fails its check is removed again. The output never takes the source's
// place by accident: the destination folder and the source's folder are
// compared as file-system objects (device and inode), never by their
// spelling.
//
// The output goes only where it belongs: before anything is written, a
// symbolic link at the output's name is refused, and so is a file there
// (with automatic saving; interactively the user may have it replaced, the
// default keeps it). The library never follows a link there either and
// takes the name only while it is free (pdflib_output.h); the output is
// renamed over the source only while it is still the file written. The
// signature's reason is the document's (always empty; the settings' reason
// is not read), its contact and time-stamp the settings', and a PFX
// signature has its own reason and the location only (app/pdfa.h).
//
// Main thread only.

#include "app/folivex/folivex_source.h"
#include "app/pdfa.h"
#include "app/testpage_form.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;

namespace orvo {

class TDM;
class TMemData;

// Exit status of the check program with automatic saving.
enum TFolivexExitCode { ecWritten = 0, ecFailed = 1, ecIncomplete = 2 };

// User texts of the finish step.
inline const QString cMsgConversionFailed = QStringLiteral("PDF/A-Konvertierung fehlgeschlagen: ");
inline const QString cMsgOutputMissing = QStringLiteral("PDF/A-Ausgabedatei fehlt: ");
inline const QString cMsgOutputCheckFailed =
    QStringLiteral("Die Prüfung der PDF/A-Ausgabe ist fehlgeschlagen, die Ausgabe wurde entfernt: ");
inline const QString cMsgOutputNotRemoved = QStringLiteral(
    "Die Prüfung der PDF/A-Ausgabe ist fehlgeschlagen, die Ausgabe konnte nicht entfernt werden: ");
inline const QString cMsgSourceNotRemoved = QStringLiteral("PDF/A erstellt, Quelldatei konnte nicht entfernt werden: ");
inline const QString cMsgRenameFailed = QStringLiteral("PDF/A erstellt, Rueckbenennung fehlgeschlagen: ");
inline const QString cMsgOutputReplaced =
    QStringLiteral("Unter dem Namen der Ausgabe liegt nicht mehr die geschriebene Datei; die Quelldatei bleibt.");
inline const QString cMsgSavedMissing = QStringLiteral("Gespeichertes PDF/A wurde nicht gefunden: ");
inline const QString cMsgNoCacheDir =
    QStringLiteral("Der Cache-Ordner fehlt und kann nicht angelegt werden; der Transfervermerk wird nicht geschrieben.");
inline const QString cMsgNoteNotWritten = QStringLiteral("Der Transfervermerk konnte nicht geschrieben werden: ");
inline const QString cOrvoSuffix = QStringLiteral("_Orvo");
inline const QString cReplaceButton = QStringLiteral("&Ersetzen");
inline const QString cKeepButton = QStringLiteral("&Behalten");

// The refusals of an output name, naming it.
QString OutputLinkMessage(const QString& output);
QString OutputExistsMessage(const QString& output);
QString OutputNotAFileMessage(const QString& output);
// The question whether a file at the output's name is to be replaced.
QString OutputReplaceQuestion(const QString& output);

// "Transfervermerk.xml" for TVFormat 1, else "Transfervermerk.txt", in the
// folder; empty when the folder is empty.
QString TransferNoteFileName(const QString& cacheDir, int tvFormat);
// Writes the note as UTF-8 with a byte-order mark, every item followed by
// CR LF, replacing an earlier note only once complete.
bool WriteTransferNote(const QString& fileName, const QStringList& note, QString& error);

// True when both paths name the same file-system object (same device and
// inode, links followed); false when either does not exist.
bool SameFileSystemObject(const QString& a, const QString& b);

// The output name: the source's file name in destinationPath when that
// names an existing folder (one trailing "/" removed), else the source with
// "_Orvo" before its extension. The "_Orvo" name also when the chosen name
// is the source itself: the same folder by any path, or the same file.
QString OutputFileName(const QString& source, const QString& destinationPath);

// The signing settings of the settings table's current row (the first when
// none is current); the password in plain text for the signing call. False
// with the message when the password cannot be read.
bool SignFromSettings(TDM& dm, TPDFSign& sign, QString& error);

// Opens the output with the engine: true when it reads, has pageCount pages
// and, with signatureAsked, a signature field with a signature value. False
// with the reason otherwise.
bool VerifyOutput(const QString& output, int32_t pageCount, bool signatureAsked, QString& reason);

class TCheckFinisher {
 public:
  // source.Bytes: the loaded bytes, verified against their digest; mode:
  // ofReplaceFile only when the user had a file at the output's name replaced.
  using TConvert = std::function<bool(const TPDFASource& source, const QString& output, const QString& noteFile,
                                      const TPDFSign& sign, pdflib::TOutputFileMode mode)>;

  TCheckFinisher(TDM& dm, IOrvoPrompt& prompt);

  // Closes the viewer's document (step 6a and the final step).
  std::function<void()> ClearDocument;
  // The conversion (CreatePDFA unless replaced).
  TConvert Convert;
  // Where messages appear over.
  QWidget* Parent = nullptr;

  // The whole finish handler for one check of the document as loaded
  // (opened with sourcePassword when it needs one): the steps, then the
  // final steps (the document closed). Without a source (no document
  // prepared for the check) nothing is written. Answers the exit status.
  int PDFCheckFinished(TPdfCheckStatus status, std::unique_ptr<QStringList> transfervermerk,
                       const TLoadedSource* source, const QString& sourcePassword = QString());

  // The names of the last run (empty before a step made them).
  const QString& NoteFile() const { return FNoteFile; }
  const QString& OutputName() const { return FOutputName; }
  const QString& SavedName() const { return FSavedName; }

 private:
  int Finish(const QStringList& note, const TLoadedSource& source, const QString& sourcePassword);
  // Removes the output that failed its check and says so with the reason.
  void RefuseOutput(const QString& reason);
  // Whether the output may be written under its name: nothing there, or a
  // plain file the user had replaced (mode then ofReplaceFile). Otherwise
  // says why (or the user kept the file) and answers false.
  bool OutputNameFree(pdflib::TOutputFileMode& mode);
  void Message(const QString& text);

  TDM& FDM;
  IOrvoPrompt& FPrompt;
  QString FNoteFile;
  QString FOutputName;
  QString FSavedName;
};

}  // namespace orvo

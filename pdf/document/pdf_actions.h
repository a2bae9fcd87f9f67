#pragma once
// Actions: made by the repository from an action dictionary by its "S";
// each carries its follow-up actions ("Next"). The kinds the engine acts on
// drive the viewer through IPDFInteractivityController; every other kind is
// read and left inert. Opening a URI, or a file the user asked for, passes
// one policy object: only http, https and mailto, each confirmed by the user,
// reach the program's opener.

#include "pdf/document/pdf_destinations.h"
#include "pdf/document/pdf_document_object.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <vector>

namespace pdf {

class TPDFCatalog;
class TPDFWriterDictionary;

class IPDFInteractivityController {
 public:
  virtual ~IPDFInteractivityController() = default;
  virtual void GoToFirstPage() = 0;
  virtual void GoToLastPage() = 0;
  virtual void GoToNextPage() = 0;
  virtual void GoToPrevPage() = 0;
  virtual void OpenUri(const QString& uri) = 0;
  virtual void ShowDocumentPosition(const TPDFTarget& target) = 0;
};

// What may leave the program: web and mail addresses, and files the user
// chose to open. The program supplies the confirmation and the opener (the
// desktop's URL handler); without them nothing is opened.
class TPDFOpenPolicy {
 public:
  // Asks the user; true opens. The text is the address or the file's path.
  std::function<bool(const QString& text)> Confirm;
  // Opens a checked address.
  std::function<bool(const QUrl& url)> OpenUrl;

  // http, https and mailto (any case), parsed strictly, with a host for the
  // web schemes; everything else (javascript:, file:, data:, relative
  // names, custom handlers) is refused.
  static bool IsAllowedUri(const QString& uri);
  // Checks, asks, opens. False when refused, declined or not opened.
  bool OpenUri(const QString& uri) const;
  // A regular file, not a link, without the execute bit, of a type the
  // desktop shows rather than runs (not .desktop, .sh, .exe, .jar ...).
  static bool IsAllowedFile(const QString& path);
  // The type part of that check, on a file's name alone.
  static bool IsAllowedFileType(const QString& name);
  // A local file (an extracted attachment): checked, asked, then opened.
  bool OpenFile(const QString& path) const;
};

class TPDFCustomAction;
using TPDFActionList = std::vector<TPDFRef<TPDFCustomAction>>;

class TPDFCustomAction : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFCustomAction, TPDFObject, "Action")
 public:
  TPDFCustomAction() = default;

  // The follow-up actions: each element taken from the repository by its
  // object number (a direct action, or one the repository no longer has,
  // gives an empty entry). The repository owns the actions; the list is made
  // for each request, so actions naming each other hold nothing of each other.
  TPDFActionList Next();
  // Does nothing here.
  virtual void Execute(IPDFInteractivityController& controller) { (void)controller; }
  // The "S" name of the kind.
  QString KindName() const { return GetTypeName(); }
  // Runs the action, then its follow-ups depth first, each action once.
  static void ExecuteChain(TPDFCustomAction* action, IPDFInteractivityController& controller);

  // "Type" "Action", "S", the entries read that the class does not model
  // (JavaScript, Launch parameters ...), "Next" as read, then the class's own
  // entries.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  void Finalize() override;
  // The class's own entries ("D", "URI", "F", "N"), each when not empty.
  virtual void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary);

 private:
  TPDFRef<TPDFReaderDictionary> FSource;
  TPDFRef<TPDFBase> FNextValue;
  // The object numbers of "Next" (0 for a direct element), taken on first request.
  std::unique_ptr<std::vector<int32_t>> FNextNumbers;
};

class TPDFJumpAction : public TPDFCustomAction {
  PDF_OBJECT_CLASS(TPDFJumpAction, TPDFCustomAction, "")
 public:
  // Resolved on first request (inside the document for GoTo).
  TPDFCustomDestination* Destination();
  void SetDestination(TPDFCustomDestination* destination) { FDestination = destination; }
  TPDFDestinationInfo* DestinationInfo() const { return FDestinationInfo.Get(); }
  virtual bool IsInternal() const { return true; }

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  void Finalize() override;
  void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) override;
  TPDFCatalog* FindCatalog() const;

 private:
  TPDFRef<TPDFCustomDestination> FDestination;
  TPDFRef<TPDFDestinationInfo> FDestinationInfo;
};

class TPDFGoToAction : public TPDFJumpAction {
  PDF_OBJECT_CLASS(TPDFGoToAction, TPDFJumpAction, "GoTo")
 public:
  void Execute(IPDFInteractivityController& controller) override;
};

class TPDFRemoteGoToAction : public TPDFJumpAction {
  PDF_OBJECT_CLASS(TPDFRemoteGoToAction, TPDFJumpAction, "GoToR")
 public:
  bool IsInternal() const override { return false; }
  const QString& FileName() const { return FFileName; }

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) override;

 private:
  QString FFileName;
};

class TPDFURIAction : public TPDFCustomAction {
  PDF_OBJECT_CLASS(TPDFURIAction, TPDFCustomAction, "URI")
 public:
  const QString& URI() const { return FURI; }
  void Execute(IPDFInteractivityController& controller) override;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) override;

 private:
  QString FURI;
};

class TPDFNamedAction : public TPDFCustomAction {
  PDF_OBJECT_CLASS(TPDFNamedAction, TPDFCustomAction, "Named")
 public:
  const QString& ActionName() const { return FActionName; }
  void Execute(IPDFInteractivityController& controller) override;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;
  void WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) override;

 private:
  QString FActionName;
};

// The kinds that are read and never run.
#define PDF_INERT_ACTION(TClass, sName)                       \
  class TClass : public TPDFCustomAction {                    \
    PDF_OBJECT_CLASS(TClass, TPDFCustomAction, sName)         \
  };
PDF_INERT_ACTION(TPDFEmbeddedGoToAction, "GoToE")
PDF_INERT_ACTION(TPDFGoTo3dViewAction, "GoTo3DView")
PDF_INERT_ACTION(TPDFHideAction, "Hide")
PDF_INERT_ACTION(TPDFImportDataAction, "ImportData")
PDF_INERT_ACTION(TPDFJavaScriptAction, "JavaScript")
PDF_INERT_ACTION(TPDFLaunchAction, "Launch")
PDF_INERT_ACTION(TPDFRenditionAction, "Rendition")
PDF_INERT_ACTION(TPDFResetFormAction, "ResetForm")
PDF_INERT_ACTION(TPDFSetOCGStateAction, "SetOCGState")
PDF_INERT_ACTION(TPDFSoundAction, "Sound")
PDF_INERT_ACTION(TPDFSubmitFormAction, "SubmitForm")
PDF_INERT_ACTION(TPDFThreadAction, "Thread")
PDF_INERT_ACTION(TPDFTransitionAction, "Trans")
#undef PDF_INERT_ACTION

// The action of a value: a dictionary (direct) made anew, a reference made
// once per object number. nullptr for no action, an unknown "S" or a value
// that is no action dictionary.
TPDFRef<TPDFCustomAction> PDFReadAction(TPDFDocumentRepository* repository, TPDFBase* raw);

void PDFRegisterActionClasses();
void PDFUnregisterActionClasses();

}  // namespace pdf

/*
 * Reads PDF actions from their dictionaries, runs them against the viewer and writes them back.
 * DoRead takes out the fields a kind uses and keeps the dictionary, so that Write can start from
 * the entries as read and let WriteProperties add the kind's own. ExecuteChain runs an action,
 * then asks Next for its follow-ups, which are looked up in the repository by object number at
 * each request. Opening an address or a file is separate: TPDFOpenPolicy checks it, asks the user
 * and then calls the supplied opener.
 */
#include "pdf/document/pdf_actions.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_writer_helper.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

#include <unordered_set>

namespace pdf {

// --- TPDFOpenPolicy -----------------------------------------------------------------------------

bool TPDFOpenPolicy::IsAllowedUri(const QString& uri) {
  // OpenUri trims in the same way, so the text checked here is the text opened there.
  const QString trimmed = uri.trimmed();
  if (trimmed.isEmpty()) return false;
  // A control character left inside the text, such as a line feed or a tab, refuses the whole
  // address; it is not stripped or encoded.
  for (QChar c : trimmed)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  const QUrl url(trimmed, QUrl::StrictMode);
  // A text without a scheme, such as "page.html", parses as a relative URL and ends here; it is
  // not completed to a web address.
  if (!url.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return !url.host().isEmpty();
  // The path of a mailto address is its recipient, so "mailto:" alone or with nothing but a
  // "?subject=" part is refused.
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  return false;
}

bool TPDFOpenPolicy::OpenUri(const QString& uri) const {
  // Both callbacks are tested before the user is asked: without an opener there is no question
  // either.
  if (!IsAllowedUri(uri) || !Confirm || !OpenUrl) return false;
  const QUrl url(uri.trimmed(), QUrl::StrictMode);
  // Qt leaves a password out of the display form, so the text the user confirms can be shorter
  // than the URL handed to the opener.
  const QString shown = url.toDisplayString();
  if (!Confirm(shown)) return false;
  return OpenUrl(url);
}

bool TPDFOpenPolicy::IsAllowedFile(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  // isFile follows a link to its target, so a link to a regular file needs the isSymLink test of
  // its own. A missing path or a directory already fails isFile.
  if (!info.isFile() || info.isSymLink() || info.isExecutable()) return false;
  return IsAllowedFileType(info.fileName());
}

bool TPDFOpenPolicy::IsAllowedFileType(const QString& name) {
  const QFileInfo info(name);
  // Types the desktop would run rather than show.
  static const QStringList programs = {
      QStringLiteral("desktop"), QStringLiteral("sh"),   QStringLiteral("bash"), QStringLiteral("exe"),
      QStringLiteral("bat"),     QStringLiteral("cmd"),  QStringLiteral("com"),  QStringLiteral("scr"),
      QStringLiteral("msi"),     QStringLiteral("jar"),  QStringLiteral("js"),   QStringLiteral("vbs"),
      QStringLiteral("ps1"),     QStringLiteral("py"),   QStringLiteral("pl"),   QStringLiteral("run"),
      QStringLiteral("appimage"), QStringLiteral("deb"), QStringLiteral("rpm"),  QStringLiteral("lnk")};
  // The suffix is what follows the last dot: "report.pdf.EXE" gives "exe" and is refused,
  // "data.tar.gz" gives "gz" and passes. A name without a dot has an empty suffix, which is not in
  // the list.
  return !programs.contains(info.suffix().toLower());
}

bool TPDFOpenPolicy::OpenFile(const QString& path) const {
  if (!IsAllowedFile(path) || !Confirm || !OpenUrl) return false;
  if (!Confirm(path)) return false;
  // fromLocalFile keeps characters such as "#" and "?" as part of the file name, where parsing the
  // path as a URL would read them as syntax.
  return OpenUrl(QUrl::fromLocalFile(path));
}

// --- TPDFCustomAction --------------------------------------------------------------------------

void TPDFCustomAction::DoRead(TPDFReaderDictionary* dictionary) {
  // The numbers cached by Next belong to the previous dictionary and must go before another one is
  // read.
  FNextNumbers.reset();
  FNextValue = nullptr;
  FSource = dictionary;
  if (!dictionary) return;
  // GetValue gives the entry as stored, so a reference can still be told from a direct value.
  TPDFBase* stored = dictionary->GetValue("Next");
  if (!stored) return;
  if (stored->ObjectType() == otIndirectReference) {
    // A referenced array is kept resolved; a referenced action as the reference.
    TPDFBase* resolved = dictionary->GetObject("Next");
    // Next walks the elements of an array but needs the object number of a single action, and that
    // number is lost once the reference is followed.
    FNextValue = resolved && resolved->ObjectType() == otArray ? resolved : stored;
  } else {
    FNextValue = stored;
  }
}

TPDFRef<TPDFBase> TPDFCustomAction::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  out->AddName("Type", "Action");
  out->AddName("S", KindName().toStdString());
  if (FSource) {
    // These keys stay out of the copy because they are written elsewhere: the first two above,
    // "Next" below and the rest by WriteProperties. An entry such as "JS" is not listed and is
    // carried over as read.
    static const char* const modelled[] = {"Type", "S", "Next", "D", "URI", "F", "N"};
    for (const auto& [key, value] : FSource->Entries())
      if (std::find(std::begin(modelled), std::end(modelled), key) == std::end(modelled))
        out->TPDFDictionary::Add(key, value.Get());
  }
  if (FNextValue) out->TPDFDictionary::Add("Next", FNextValue.Get());
  WriteProperties(helper, *out);
  return TPDFRef<TPDFBase>(out);
}

void TPDFCustomAction::WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  (void)helper;
  // Kinds without a model of their own keep what was read.
  if (!FSource) return;
  // The modelled kinds call this first and then add their own field where the key is still absent.
  // A stored value thus keeps its form: an "F" that is a dictionary is not reduced to a plain file
  // name.
  for (const char* key : {"D", "URI", "F", "N"})
    if (TPDFBase* value = FSource->GetValue(key)) dictionary.TPDFDictionary::Add(key, value);
}

void TPDFJumpAction::WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  TPDFCustomAction::WriteProperties(helper, dictionary);
  // When "D" could not be read, FDestinationInfo is null and the stored entry copied by the base
  // stands.
  if (FDestinationInfo) dictionary.Add("D", FDestinationInfo.Get());
}

void TPDFRemoteGoToAction::WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  TPDFJumpAction::WriteProperties(helper, dictionary);
  if (!FFileName.isEmpty() && !dictionary.Contains("F")) dictionary.TPDFDictionary::Add("F", FFileName);
}

void TPDFURIAction::WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  TPDFCustomAction::WriteProperties(helper, dictionary);
  if (!FURI.isEmpty() && !dictionary.Contains("URI")) {
    // DoRead decodes the bytes as Latin-1, one character per byte, so the same encoding here gives
    // back the bytes that were read.
    const QByteArray bytes = FURI.toLatin1();
    dictionary.TPDFDictionary::Add("URI", TPDFRef<TPDFBase>(new TPDFString(std::string(bytes.constData(), size_t(bytes.size())))));
  }
}

void TPDFNamedAction::WriteProperties(TPDFWriterHelper& helper, TPDFWriterDictionary& dictionary) {
  TPDFCustomAction::WriteProperties(helper, dictionary);
  if (!FActionName.isEmpty() && !dictionary.Contains("N")) dictionary.AddName("N", FActionName.toStdString());
}

void TPDFCustomAction::Finalize() {
  FNextNumbers.reset();
  FNextValue = nullptr;
  FSource = nullptr;
  TPDFObject::Finalize();
}

// Works in two stages: the object numbers are taken once and cached, the actions are fetched anew
// at each call. Entries keep their positions, so an element that yields no action leaves an empty
// reference that callers must test for.
TPDFActionList TPDFCustomAction::Next() {
  if (!FNextNumbers) {
    auto numbers = std::make_unique<std::vector<int32_t>>();
    const auto take = [&](TPDFBase* element) {
      const bool numbered = element && element->ObjectType() == otIndirectReference &&
                            PDFIsIntegerValid(element->Number()) && element->Number() > 0;
      numbers->push_back(numbered ? element->Number() : 0);
    };
    const int32_t limit = TPDFLimits::Default().MaxActionChain;
    if (auto* array = dynamic_cast<TPDFArray*>(FNextValue.Get())) {
      // Elements past the limit are ignored, which bounds the list even for a huge array.
      for (int32_t i = 0; i < array->Count() && i < limit; ++i) take(array->GetElement(i));
    } else if (FNextValue) {
      take(FNextValue.Get());
    }
    FNextNumbers = std::move(numbers);
  }
  TPDFActionList next;
  next.reserve(FNextNumbers->size());
  TPDFDocumentRepository* repository = GetRepository();
  for (int32_t number : *FNextNumbers) {
    TPDFCustomAction* action = nullptr;
    if (repository && number > 0) {
      try {
        // A follow-up that fails to load becomes an empty entry, and the ones after it are still
        // returned.
        action = dynamic_cast<TPDFCustomAction*>(repository->GetAction(number));
      } catch (const EPDFException&) {
        action = nullptr;
      }
    }
    // A follow-up that is this action again ends here.
    if (action == this) action = nullptr;
    next.emplace_back(action);
  }
  return next;
}

// Uses an explicit stack instead of recursion, so a long chain does not use up the call stack. If
// A is followed by [B, C] and B by D, the order is A, B, D, C.
void TPDFCustomAction::ExecuteChain(TPDFCustomAction* action, IPDFInteractivityController& controller) {
  std::unordered_set<TPDFCustomAction*> done;
  const int32_t limit = TPDFLimits::Default().MaxActionChain;
  // The actions on the stack are held: a follow-up list is made anew each time.
  std::vector<TPDFRef<TPDFCustomAction>> stack;
  if (action) stack.emplace_back(action);
  // Each pass that gets past the duplicate test adds one action to the set, so the limit counts
  // actions executed, not entries popped.
  while (!stack.empty() && int32_t(done.size()) < limit) {
    TPDFRef<TPDFCustomAction> current = std::move(stack.back());
    stack.pop_back();
    // Actions are told apart by address. When A and B name each other, the second visit to A is
    // skipped and the loop ends.
    if (!current || !done.insert(current.Get()).second) continue;
    current->Execute(controller);
    const TPDFActionList next = current->Next();
    // Pushed in reverse because the stack gives back the last entry first; the first follow-up
    // must run first.
    for (auto it = next.rbegin(); it != next.rend(); ++it)
      if (*it) stack.push_back(*it);
  }
}

// --- Jump actions ----------------------------------------------------------------------------

TPDFCatalog* TPDFJumpAction::FindCatalog() const {
  TPDFDocumentRepository* repository = GetRepository();
  return repository ? dynamic_cast<TPDFCatalog*>(repository->Catalog()) : nullptr;
}

void TPDFJumpAction::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFCustomAction::DoRead(dictionary);
  FDestination = nullptr;
  FDestinationInfo = nullptr;
  if (!dictionary) return;
  try {
    // A "D" that cannot be read does not fail the action: it stays without a destination, and a
    // GoTo action then does nothing.
    FDestinationInfo = PDFReadDestinationInfo(FindCatalog(), dictionary, "D");
  } catch (const EPDFException&) {
    FDestinationInfo = nullptr;
  }
}

void TPDFJumpAction::Finalize() {
  FDestination = nullptr;
  FDestinationInfo = nullptr;
  TPDFCustomAction::Finalize();
}

TPDFCustomDestination* TPDFJumpAction::Destination() {
  // A destination set through SetDestination is returned as it is. A failed lookup is not
  // remembered, so the next call tries again.
  if (!FDestination && FDestinationInfo) {
    try {
      FDestination = FDestinationInfo->GetDestination(FindCatalog(), IsInternal());
    } catch (const EPDFException&) {
      FDestination = nullptr;
    }
  }
  return FDestination.Get();
}

void TPDFGoToAction::Execute(IPDFInteractivityController& controller) {
  if (TPDFCustomDestination* destination = Destination()) controller.ShowDocumentPosition(destination->GetTarget());
}

void TPDFRemoteGoToAction::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFJumpAction::DoRead(dictionary);
  FFileName = dictionary ? dictionary->GetString("F") : QString();
}

void TPDFURIAction::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFCustomAction::DoRead(dictionary);
  FURI.clear();
  if (!dictionary) return;
  const std::vector<uint8_t> bytes = dictionary->GetBytes("URI");
  FURI = QString::fromLatin1(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

void TPDFURIAction::Execute(IPDFInteractivityController& controller) {
  if (!FURI.isEmpty()) controller.OpenUri(FURI);
}

void TPDFNamedAction::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFCustomAction::DoRead(dictionary);
  FActionName = dictionary ? dictionary->GetString("N") : QString();
}

void TPDFNamedAction::Execute(IPDFInteractivityController& controller) {
  // The names are compared exactly, including case; another name is ignored without an error.
  if (FActionName == QLatin1String("NextPage"))
    controller.GoToNextPage();
  else if (FActionName == QLatin1String("PrevPage"))
    controller.GoToPrevPage();
  else if (FActionName == QLatin1String("FirstPage"))
    controller.GoToFirstPage();
  else if (FActionName == QLatin1String("LastPage"))
    controller.GoToLastPage();
}

// --- Reading -----------------------------------------------------------------------------------

TPDFRef<TPDFCustomAction> PDFReadAction(TPDFDocumentRepository* repository, TPDFBase* raw) {
  // A reference goes through GetAction, so equal object numbers can share an action, while a
  // direct dictionary has no number and is made into a new object by CreateAction. Errors of the
  // engine become nullptr.
  if (!repository || !raw) return nullptr;
  try {
    if (raw->ObjectType() == otIndirectReference)
      return TPDFRef<TPDFCustomAction>(dynamic_cast<TPDFCustomAction*>(repository->GetAction(raw)));
    if (raw->ObjectType() != otDictionary) return nullptr;
    TPDFRef<TPDFObject> made = repository->CreateAction(raw);
    return TPDFRef<TPDFCustomAction>(dynamic_cast<TPDFCustomAction*>(made.Get()));
  } catch (const EPDFException&) {
    return nullptr;
  }
}

// --- Registration ----------------------------------------------------------------------------------

namespace {

// A new action kind needs an entry in this table, since both registration functions walk it.
TPDFObjectClass ActionClasses[] = {
    TPDFGoToAction::StaticClass(),        TPDFURIAction::StaticClass(),        TPDFEmbeddedGoToAction::StaticClass(),
    TPDFGoTo3dViewAction::StaticClass(),  TPDFHideAction::StaticClass(),       TPDFImportDataAction::StaticClass(),
    TPDFJavaScriptAction::StaticClass(),  TPDFLaunchAction::StaticClass(),     TPDFNamedAction::StaticClass(),
    TPDFRemoteGoToAction::StaticClass(),  TPDFRenditionAction::StaticClass(),  TPDFResetFormAction::StaticClass(),
    TPDFSetOCGStateAction::StaticClass(), TPDFSoundAction::StaticClass(),      TPDFSubmitFormAction::StaticClass(),
    TPDFThreadAction::StaticClass(),      TPDFTransitionAction::StaticClass(),
};

}  // namespace

void PDFRegisterActionClasses() {
  for (TPDFObjectClass c : ActionClasses) PDFRegisterObject(TPDFObjectFamily::ofAction, c);
}

void PDFUnregisterActionClasses() {
  // Classes are removed in the reverse of the order in which they were added.
  for (auto it = std::rbegin(ActionClasses); it != std::rend(ActionClasses); ++it)
    PDFUnregisterObject(TPDFObjectFamily::ofAction, *it);
}

}  // namespace pdf

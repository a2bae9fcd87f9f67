// The document model's base: two-step construction, reading, change
// propagation through update brackets up to the document, the registries of
// the families, the reader dictionary's getters, object streams, deferred
// objects and named lists, and the repository's table operations.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_parser.h"
#include "pdf/document/pdf_deferred_object.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_object_stream.h"
#include "pdf/document/pdf_recognized_content.h"
#include "tests/document/document_fixtures.h"
#include "tests/document/document_test_classes.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pdf;
using namespace documenttest;

namespace {

// The document side of the repository: records every change it is handed,
// and whether the repository was locked by the calling thread meanwhile.
class TRecordingDocument : public IPDFRepositoryDocument {
 public:
  // Set by a test that wants the lock checked, once the repository exists. While it is null, Check
  // sees no lock and CalledWhileLocked stays false whatever happens.
  TPDFDocumentRepository* Repository = nullptr;
  std::vector<TPDFDocumentChanges> Added;
  std::vector<TPDFDocumentChange> Included;
  // Counted apart, so a test can tell a batch that was opened and closed (1 and 1) from one left
  // open by an exception (1 and 0).
  int Begins = 0, Ends = 0;
  // Latches: one callback under the lock sets it for the rest of the test, so a single check at
  // the end covers the changes delivered before it.
  bool CalledWhileLocked = false;

  void AddChanges(TPDFDocumentChanges changes) override {
    Check();
    Added.push_back(changes);
  }
  void IncludeChange(TPDFDocumentChange change) override {
    Check();
    Included.push_back(change);
  }
  void BeginUpdate() override { ++Begins; }
  void EndUpdate() override { ++Ends; }

 private:
  // Called first by both change callbacks, on the thread that delivers the change. The question is
  // about that thread's own hold on the lock, so another thread holding it would not set the flag.
  void Check() {
    if (Repository && Repository->IsLockedByCurrentThread()) CalledWhileLocked = true;
  }
};

// The two sets tell the origin of a change apart: an object's DataChanged arrives as kData, while
// the end of an outermost update bracket arrives as kLayout. Both carry dcModified, so the tests
// compare whole sets and not that one member.
const TPDFDocumentChanges kLayout{TPDFDocumentChange::dcModified, TPDFDocumentChange::dcLayout};
const TPDFDocumentChanges kData{TPDFDocumentChange::dcModified, TPDFDocumentChange::dcData};

// Counts the parsers made for indirect objects: one per object read from the file.
class TCountingRepository : public TPDFDocumentRepository {
 public:
  using TPDFDocumentRepository::TPDFDocumentRepository;
  // Starts at zero and also counts the parsers made while the file is opened, so a test takes the
  // value after Open as its baseline.
  int Parsers = 0;

 protected:
  std::unique_ptr<TPDFStructureParser> CreateParser(int32_t number, int32_t generation) override {
    ++Parsers;
    return TPDFDocumentRepository::CreateParser(number, generation);
  }
};

class DocumentModel : public testing::Test {
 protected:
  void SetUp() override {
    PDFRegisterDocumentClasses();
    RegisterTestClasses();
  }
};

// --- Object base ------------------------------------------------------------------------

TEST_F(DocumentModel, ConstructionInitializesThenSetsDefaultsSilently) {
  TRecordingDocument document;
  // No bytes and no Open: the repository serves here as the root that changes climb to, and
  // nothing is read from it.
  TPDFDocumentRepository repository(PDFMakeSharedBytes(std::vector<uint8_t>()), &document);
  TPDFRef<TTestObject> object = TPDFObject::CreateEx<TTestObject>(&repository);
  EXPECT_EQ(object->Steps, (std::vector<std::string>{"Initialize", "InitProperties(silent)"}));
  EXPECT_TRUE(document.Added.empty()) << "setting defaults raises no change";
  EXPECT_EQ(object->Parent(), repository.Parent());
  EXPECT_EQ(object->GetRepository(), &repository);
  // A new object has no file number until SetNumber or a dictionary that is read gives it one.
  EXPECT_FALSE(PDFIsIntegerValid(object->Number()));
}

TEST_F(DocumentModel, ReadOfNothingLeavesTheObjectUnread) {
  TPDFRef<TTestObject> object = PDFCreateObject<TTestObject>(nullptr);
  object->SetNumber(7);
  // A null dictionary must return before DoRead and leave the number alone. The counter stays 0
  // and the 7 set above survives, where the real dictionary below replaces it with 12.
  object->Read(nullptr);
  EXPECT_EQ(object->Reads, 0);
  EXPECT_EQ(object->Number(), 7);
  TPDFRef<TPDFReaderDictionary> dictionary(new TPDFReaderDictionary());
  dictionary->SetNumber(12);
  dictionary->Add("A", 1);
  object->Read(dictionary.Get());
  EXPECT_EQ(object->Reads, 1);
  EXPECT_EQ(object->Keys, 1);
  EXPECT_EQ(object->Number(), 12);
  EXPECT_TRUE(object->LockedWhileReading) << "DoRead runs without notification";
}

TEST_F(DocumentModel, ChangesClimbToTheDocumentAndBracketsReplaceThem) {
  TRecordingDocument document;
  TPDFDocumentRepository repository(PDFMakeSharedBytes(std::vector<uint8_t>()), &document);
  document.Repository = &repository;
  TPDFRef<TTestObject> parent = TPDFObject::CreateEx<TTestObject>(&repository);
  // The child hangs under the parent and the parent under the repository, so an edit of the child
  // passes both before it reaches the document.
  TPDFRef<TTestObject> child = PDFCreateObject<TTestObject>(parent.Get());

  child->Edit();
  ASSERT_EQ(document.Added.size(), 1u);
  EXPECT_EQ(document.Added[0], kData);

  // A change under a locked ancestor never arrives; the ancestor's end
  // raises one layout change.
  parent->BeginUpdate();
  child->Edit();
  child->Edit();
  // Both edits are lost, not queued: the count stays at 1 here and goes to 2 when the bracket
  // closes, however many edits were made under it.
  EXPECT_EQ(document.Added.size(), 1u);
  parent->EndUpdate();
  ASSERT_EQ(document.Added.size(), 2u);
  EXPECT_EQ(document.Added[1], kLayout);

  // Nested twice, ended once: still locked, the inner end is dropped.
  parent->BeginUpdate();
  // The lock is a depth: two begins make 2, EndUpdate brings it to 1 and raises nothing,
  // CancelUpdate brings it to 0. Only an EndUpdate that reaches 0 raises the layout change.
  parent->BeginUpdate();
  parent->EndUpdate();
  EXPECT_EQ(document.Added.size(), 2u);
  EXPECT_TRUE(parent->IsLocked());
  parent->CancelUpdate();
  EXPECT_FALSE(parent->IsLocked());
  EXPECT_EQ(document.Added.size(), 2u) << "CancelUpdate notifies nothing";

  // A root without a repository drops every change.
  TPDFRef<TTestObject> orphan = PDFCreateObject<TTestObject>(nullptr);
  orphan->Edit();
  orphan->EndUpdate();
  EXPECT_EQ(document.Added.size(), 2u);
  EXPECT_FALSE(document.CalledWhileLocked);
}

TEST_F(DocumentModel, SilentAndBatchOperationsCloseTheirBracketOnErrors) {
  TRecordingDocument document;
  TPDFDocumentRepository repository(PDFMakeSharedBytes(std::vector<uint8_t>()), &document);
  TPDFRef<TTestObject> object = TPDFObject::CreateEx<TTestObject>(&repository);
  // The edit before the throw has to vanish although the operation never finishes. The bracket
  // must also close while the exception passes through, or the object would stay locked and drop
  // its later changes.
  EXPECT_THROW(object->PerformSilently([&] {
    object->Edit();
    throw EPDFException(QStringLiteral("stop"));
  }),
               EPDFException);
  EXPECT_FALSE(object->IsLocked());
  EXPECT_TRUE(document.Added.empty());

  // With a repository the batch is bracketed on the document, which is why the document's counters
  // move.
  EXPECT_THROW(object->PerformBatchOperation([&] { throw EPDFException(QStringLiteral("stop")); }), EPDFException);
  EXPECT_EQ(document.Begins, 1);
  EXPECT_EQ(document.Ends, 1) << "the document's batch ends also on an error";
  // An empty operation opens no bracket at all, so the counter stays at 1 from the call above.
  object->PerformBatchOperation(nullptr);
  EXPECT_EQ(document.Begins, 1);

  // Without a repository the object's own bracket: one layout change, dropped at the root.
  TPDFRef<TTestObject> orphan = PDFCreateObject<TTestObject>(nullptr);
  // With no document to bracket, the object locks itself, so the check after the throw is on the
  // object's own lock.
  EXPECT_THROW(orphan->PerformBatchOperation([] { throw EPDFException(QStringLiteral("stop")); }), EPDFException);
  EXPECT_FALSE(orphan->IsLocked());
}

TEST_F(DocumentModel, WriteNotSupportedNamesTheClass) {
  TPDFRef<TTestDeviceRGB> object = PDFCreateObject<TTestDeviceRGB>(nullptr);
  try {
    // The message has to carry the name of the most derived class, not TTestObject, which declares
    // the shared behaviour. FAIL is reached only if nothing was thrown.
    object->RaiseWriteNotSupported();
    FAIL();
  } catch (const EPDFException& error) {
    EXPECT_STREQ(error.what(), "TTestDeviceRGB.Write is not supported. Use overload method instead");
  }
}

TEST_F(DocumentModel, FinalizeRunsBeforeTheObjectGoes) {
  const int before = TTestObject::Finalized.load();
  { TPDFRef<TTestImage> image = PDFCreateObject<TTestImage>(nullptr); }
  EXPECT_EQ(TTestObject::Finalized.load(), before + 1);
}

// --- Registries ---------------------------------------------------------------------------

TEST_F(DocumentModel, EveryRegisteredNameFindsNothingInAnotherFamily) {
  // This holds only while these names are unique across families. A model class registered under
  // one of them in another family, say "Text" outside the annotations, makes this loop fail even
  // if the registry works correctly. "RGB" and "DeviceRGB" share one class, which is allowed
  // because both stand in the same family.
  for (const TRegistered& r : TestRegistrations()) {
    EXPECT_EQ(PDFGetObjectClass(r.Family, r.Name), r.Class) << r.Name;
    for (int f = 0; f < PDFObjectFamilyCount; ++f) {
      const auto other = static_cast<TPDFObjectFamily>(f);
      if (other == r.Family) continue;
      EXPECT_EQ(PDFGetObjectClass(other, r.Name), nullptr)
          << "\"" << r.Name << "\" of the " << PDFObjectFamilyName(r.Family) << " family found in the "
          << PDFObjectFamilyName(other) << " family";
    }
  }
  // Whatever else is registered (the model's own classes): a family answers
  // only with classes registered in it, and a name it lacks finds nothing.
  for (int f = 0; f < PDFObjectFamilyCount; ++f) {
    const auto family = static_cast<TPDFObjectFamily>(f);
    for (const std::string& name : PDFObjectFactory(family).Names())
      for (int g = 0; g < PDFObjectFamilyCount; ++g) {
        const auto other = static_cast<TPDFObjectFamily>(g);
        TPDFObjectClass found = PDFGetObjectClass(other, name);
        const std::vector<std::string> names = PDFObjectFactory(other).Names();
        // Lookup and listing are checked against each other in both directions: a class found for
        // a name that is not listed fails, and so does a listed name that finds nothing. Names
        // shared by two families are therefore fine here, as long as each class belongs to the
        // factory that returned it.
        const bool listed = std::find(names.begin(), names.end(), name) != names.end();
        EXPECT_EQ(found != nullptr, listed) << name;
        if (found) {
          EXPECT_TRUE(PDFObjectFactory(other).ContainsClass(found)) << name;
        }
      }
  }
}

TEST_F(DocumentModel, NamesCompareExactly) {
  EXPECT_NE(PDFGetObjectClass(TPDFObjectFamily::ofModelType, "Catalog"), nullptr);
  EXPECT_EQ(PDFGetObjectClass(TPDFObjectFamily::ofModelType, "catalog"), nullptr);
  EXPECT_EQ(PDFGetObjectClass(TPDFObjectFamily::ofModelType, "Catalog "), nullptr);
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  // The value of the key is looked up, not the key itself: "Sound" is registered as an action and
  // not as an annotation, so one dictionary gives true for the first family and false for the
  // second.
  dictionary->AddName("S", "Sound");
  EXPECT_TRUE(PDFIsRegisteredObjectType(TPDFObjectFamily::ofAction, dictionary.Get(), "S"));
  EXPECT_FALSE(PDFIsRegisteredObjectType(TPDFObjectFamily::ofAnnotation, dictionary.Get(), "S"));
  PDFUnregisterObjectClass(TPDFObjectFamily::ofAction, "absent");  // nothing happens
}

#ifdef NDEBUG
TEST_F(DocumentModel, ASecondRegistrationKeepsTheFirstClass) {
  // In a release build the second registration returns false and the first class stays. The debug
  // variant below stops the process instead, so a build compiles just one of the two tests.
  EXPECT_FALSE(PDFRegisterObjectClass(TPDFObjectFamily::ofAction, "URI", TTestSoundAction::StaticClass()));
  EXPECT_EQ(PDFGetObjectClass(TPDFObjectFamily::ofAction, "URI"), TTestUriAction::StaticClass());
}
#else
TEST_F(DocumentModel, ASecondRegistrationStopsADebugBuild) {
  // The statement runs in a child process, so the registry of this process does not change, and
  // the text is matched against what the child writes to its error stream.
  EXPECT_DEATH(PDFRegisterObjectClass(TPDFObjectFamily::ofAction, "URI", TTestSoundAction::StaticClass()),
               "already registered");
}
#endif

// --- Repository: the one table --------------------------------------------------------

std::string PlainFile(int count) {
  // Builds a file with a classic cross-reference table: object 1 is the catalog, 2 an empty page
  // tree, and each later object n the array [n], so a test can tell from the value which object it
  // got. The count must be at least 2, or the catalog refers to a page tree that does not exist.
  std::string file = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (int n = 1; n <= count; ++n) {
    // Taken before the object is appended, so it points at the "N 0 obj" header. The header line
    // of the file has 9 bytes, so object 1 is at offset 9.
    offsets.push_back(file.size());
    file += std::to_string(n) + " 0 obj\n" +
            (n == 1 ? std::string("<< /Type /Catalog /Pages 2 0 R >>")
                    : n == 2 ? std::string("<< /Type /Pages /Kids [] /Count 0 >>") : "[" + std::to_string(n) + "]") +
            "\nendobj\n";
  }
  const size_t xref = file.size();
  // The section has one entry more than there are objects, because entry 0 heads the list of free
  // entries with generation 65535.
  file += "xref\n0 " + std::to_string(count + 1) + "\n0000000000 65535 f \n";
  for (size_t at : offsets) {
    char line[32];
    // An entry must be exactly 20 bytes, since readers may seek by multiplying: ten digits, a
    // space, five digits, a space, "n", a space and the line feed. Object 1 gives "0000000009
    // 00000 n ". Dropping the space before the line feed would shift every later entry.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    file += line;
  }
  file += "trailer\n<< /Size " + std::to_string(count + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
          "\n%%EOF\n";
  return file;
}

TEST_F(DocumentModel, TableOperationsActOnWhatFindObjectReads) {
  auto repository = OpenRepository(PlainFile(1004));
  EXPECT_EQ(repository->MaxObjectNumber(), 1004);
  EXPECT_EQ(repository->Count(), 1005);  // with the free entry 0

  TPDFRef<TPDFInteger> value(new TPDFInteger(42));
  // The last argument tells whether a number already taken may be replaced. The number lies far
  // past the file's 1004, so the highest number jumps to 2000, and AddSlot below continues from
  // there.
  repository->Add(2000, value.Get(), false);
  EXPECT_EQ(repository->FindObject(2000), value.Get());
  EXPECT_EQ(repository->MaxObjectNumber(), 2000);
  // A taken number is kept unless replacing is asked for; the refused object
  // is released once (a fresh one goes).
  repository->Add(2000, new TPDFInteger(43), false);
  EXPECT_EQ(repository->FindObject(2000), value.Get());
  TPDFRef<TPDFInteger> other(new TPDFInteger(44));
  repository->Add(2000, other.Get(), true);
  EXPECT_EQ(repository->FindObject(2000), other.Get());

  TPDFRef<TPDFInteger> slot(new TPDFInteger(1));
  // The slot is the highest number plus one, 2000 + 1, and the object is given that number, which
  // RemoveObject can then go by.
  EXPECT_EQ(repository->AddSlot(slot.Get()), 2001);
  EXPECT_EQ(slot->Number(), 2001);
  EXPECT_EQ(repository->FindObject(2001), slot.Get());
  repository->RemoveObject(slot.Get());
  EXPECT_EQ(repository->FindObject(2001), nullptr);

  ASSERT_NE(repository->FindObject(500), nullptr);
  // Takes a reference of its own before Clear. Without it the array would go with the table, and
  // the last check would read freed memory.
  TPDFRef<TPDFBase> parsed(repository->FindObject(500));
  repository->Clear();
  EXPECT_EQ(repository->Count(), 0);
  EXPECT_EQ(repository->FindObject(500), nullptr) << "Clear keeps no parsed object";
  EXPECT_EQ(parsed->ObjectType(), otArray) << "a holder keeps its object";
}

TEST_F(DocumentModel, ANumberAskedTwiceGivesTheSameObjectParsedOnce) {
  const std::string bytes = PlainFile(20);
  TCountingRepository repository(PDFMakeSharedBytes(std::vector<uint8_t>(bytes.begin(), bytes.end())));
  repository.Open();
  // Opening may parse objects itself, so the count is compared with this value and not with zero.
  const int opened = repository.Parsers;
  TPDFBase* first = repository.FindObject(7);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(repository.Parsers, opened + 1);
  EXPECT_EQ(repository.FindObject(7), first);
  EXPECT_EQ(repository.Parsers, opened + 1) << "the second request reads nothing";
}

TEST_F(DocumentModel, DictionariesReadFromTheFileResolveReferences) {
  auto repository = OpenRepository(MixedDocument());
  // Objects 1 and 2 of this fixture lie inside object stream 4, so the test also covers
  // dictionaries that are not read at a plain file offset.
  auto* catalog = dynamic_cast<TPDFReaderDictionary*>(repository->GetDictionary(1));
  ASSERT_NE(catalog, nullptr) << "parsers make reader dictionaries";
  EXPECT_EQ(catalog->Repository(), repository.get());
  TPDFReaderDictionary* pages = catalog->GetDictionary("Pages", "");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->GetInteger("Count"), 1);
  // The getter above followed the reference without replacing it. Were it replaced,
  // GetObjectNumber below could no longer answer 2.
  EXPECT_EQ(catalog->GetValue("Pages")->ObjectType(), otIndirectReference) << "the stored value stays a reference";
  EXPECT_EQ(catalog->GetObjectNumber("Pages"), 2);
  EXPECT_EQ(catalog->GetObjectNumber("Absent"), PDFInvalidValue);
  // An indirect "Length" of a stream.
  auto* stream = dynamic_cast<TPDFStream*>(repository->FindObject(7));
  ASSERT_NE(stream, nullptr);
  // The length is object 6, itself inside object stream 4, with the value 11, the number of bytes
  // in "hello world". Reading one stream thus needs an object out of another.
  EXPECT_EQ(std::string(stream->Data().begin(), stream->Data().end()), "hello world");
}

TEST_F(DocumentModel, ReaderDictionaryGetters) {
  // The dictionary has no repository, so these getters work on direct values, with nothing to
  // resolve.
  TPDFRef<TPDFReaderDictionary> d(new TPDFReaderDictionary());
  struct THighlight {
    const char* Name;
    TPDFAnnotationHighlightingMode Mode;
  };
  for (const THighlight& h : {THighlight{"N", TPDFAnnotationHighlightingMode::ahmNone},
                              THighlight{"I", TPDFAnnotationHighlightingMode::ahmInvert},
                              THighlight{"O", TPDFAnnotationHighlightingMode::ahmOutline},
                              THighlight{"P", TPDFAnnotationHighlightingMode::ahmPush},
                              THighlight{"T", TPDFAnnotationHighlightingMode::ahmToggle},
                              THighlight{"X", TPDFAnnotationHighlightingMode::ahmNone}}) {
    // Each pass replaces the name of the pass before under the same key. The last one, "X", is no
    // known mode and has to fall back to none, as the missing key does after the loop.
    d->AddName("H", h.Name);
    EXPECT_EQ(d->GetAnnotationHighlightingMode(), h.Mode) << h.Name;
  }
  d->Remove("H");
  EXPECT_EQ(d->GetAnnotationHighlightingMode(), TPDFAnnotationHighlightingMode::ahmNone);

  const double rgb[] = {1, 0, 0};
  d->Add("C", std::span<const double>(rgb), false);
  EXPECT_FALSE(d->GetColor("C").IsNull());
  EXPECT_EQ(d->GetColor("C").FComponents.size(), 3u);
  // Two components fit no device colour space (gray has one, RGB three, CMYK four), so the getter
  // answers a null colour rather than a partly filled one. A missing key gives the same.
  const double two[] = {0.5, 0.5};
  d->Add("C", std::span<const double>(two), false);
  EXPECT_TRUE(d->GetColor("C").IsNull());
  EXPECT_TRUE(d->GetColor("Absent").IsNull());

  EXPECT_EQ(d->GetTextJustify(), TPDFTextJustify::tjLeftJustified);
  d->Add("Q", 2);
  EXPECT_EQ(d->GetTextJustify(), TPDFTextJustify::tjRightJustified);
  // 7 is no justification. It falls back to left, the answer for the missing key above, instead of
  // being cast to the enumeration unchecked.
  d->Add("Q", 7);
  EXPECT_EQ(d->GetTextJustify(), TPDFTextJustify::tjLeftJustified);

  TPDFRef<TPDFArray> options(new TPDFArray());
  options->Add(new TPDFString("one"));
  options->Add(5);  // not a string: skipped
  options->Add(new TPDFString("two"));
  d->Add("Opt", options.Get());
  QStringList texts;
  d->PopulateList("Opt", [&](const QString& text) { texts << text; });
  EXPECT_EQ(texts, (QStringList{"one", "two"}));
  // An empty callback must be noticed before the first string, since calling an empty
  // std::function throws.
  d->PopulateList("Opt", nullptr);
  EXPECT_EQ(d->GetDeferredFormFieldCollection("Kids"), nullptr);
}

TEST_F(DocumentModel, ActionsComeOnlyFromTheActionFamily) {
  // Each key leads to one case: 3 is an action without a Type, 4 has a name known only to the
  // model types, 5 is an annotation whose Subtype is an action name, and 6 has an action name but
  // the Type of a page.
  auto repository = OpenRepository(MakeXrefStreamPdf(
      {{1, "<< /Type /Catalog /Pages 2 0 R /A 3 0 R /B 4 0 R /C 5 0 R /D 6 0 R >>"},
       {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
       {3, "<< /S /URI /URI (x) >>"},
       {4, "<< /S /Catalog >>"},
       {5, "<< /Type /Annot /Subtype /Sound /S /Sound >>"},
       {6, "<< /Type /Page /S /URI >>"}},
      {}, "/Root 1 0 R"));
  TPDFReaderDictionary* catalog = repository->GetReaderDictionary(1);
  // The dictionary's GetAction makes a new object per call and leaves ownership with the caller,
  // hence the references. The repository's GetAction further down keeps one object per number and
  // returns the same pointer again.
  TPDFRef<TPDFObject> a1 = catalog->GetAction("A");
  TPDFRef<TPDFObject> a2 = catalog->GetAction("A");
  ASSERT_NE(a1, nullptr);
  EXPECT_EQ(a1->GetClass(), TTestUriAction::StaticClass());
  EXPECT_NE(a1.Get(), a2.Get()) << "a new action on every call";
  EXPECT_EQ(catalog->GetAction("B"), nullptr) << "/S /Catalog makes no catalog";
  EXPECT_THROW(catalog->GetAction("D"), EPDFException) << "an action dictionary of another Type";
  EXPECT_EQ(catalog->GetAction("Absent"), nullptr);

  // Cached per number; a name of one family never makes an object of another.
  TPDFObject* action = repository->GetAction(3);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(repository->GetAction(3), action);
  // Object 3 already has a resolved action at this point. Asking for the same number as an
  // annotation must give nothing instead of the cached object, which has the wrong class for that
  // family.
  EXPECT_EQ(repository->ResolveObject(3, TPDFObjectFamily::ofAnnotation, "Subtype"), nullptr);
  EXPECT_EQ(repository->ResolveObject(5, TPDFObjectFamily::ofAnnotation, "Subtype"), nullptr)
      << "an annotation \"Sound\" is no action";
  EXPECT_EQ(repository->FindObject(3)->ObjectType(), otDictionary) << "the table still answers the file object";
  TPDFObject* resolved = nullptr;
  EXPECT_TRUE(repository->TryGetResolvedObject(3, resolved));
  EXPECT_EQ(resolved, action);
}

TEST_F(DocumentModel, ChangesRaisedUnderTheLockArriveAfterIt) {
  TRecordingDocument document;
  auto repository = OpenRepository(MixedDocument(), &document);
  document.Repository = repository.get();
  TPDFRef<TTestObject> object = TPDFObject::CreateEx<TTestObject>(repository.get());
  {
    // While this lock lives, both kinds of change are held back. They are delivered when the scope
    // ends, after the lock is released, so a document that takes its own locks in the callbacks
    // cannot deadlock against the repository.
    TPDFDocumentRepository::TLock lock(*repository);
    object->Edit();
    repository->IncludeDocumentChange(TPDFDocumentChange::dcOutlines);
    EXPECT_TRUE(document.Added.empty());
  }
  ASSERT_EQ(document.Added.size(), 1u);
  EXPECT_EQ(document.Added[0], kData);
  EXPECT_EQ(document.Included, std::vector<TPDFDocumentChange>{TPDFDocumentChange::dcOutlines});
  EXPECT_FALSE(document.CalledWhileLocked);
  // Raised with no lock held, so the change is there as soon as the call returns.
  repository->AttachmentsChanged();
  EXPECT_EQ(document.Added.back(),
            (TPDFDocumentChanges{TPDFDocumentChange::dcModified, TPDFDocumentChange::dcAttachments}));
}

TEST_F(DocumentModel, ClearLetsTheLastHolderFreeAForm) {
  // Declared outside the block so that it outlives the repository, which the checks after the
  // block rely on.
  TPDFRef<TTestForm> form;
  {
    auto repository = OpenRepository(MixedDocument());
    form = PDFCreateObject<TTestForm>(repository->Parent());
    form->SetNumber(5);
    repository->AddResolvedForm(form.Get());
    TPDFObject* stored = nullptr;
    EXPECT_TRUE(repository->TryGetResolvedObject(5, stored));
    EXPECT_EQ(stored, form.Get());
    // Gives the repository a second way to keep the form, besides the resolved form stored under
    // number 5. Clear has to let go of both: the count of 1 below is the test's own reference, and
    // a forgotten one would show as 2.
    repository->HoldObject(form.Get());
    repository->Clear();
    EXPECT_EQ(repository->ResolvedFormCount(), 0);
    EXPECT_EQ(form->GetRepository(), repository.get());
    EXPECT_EQ(form->ReferenceCount(), 1);
  }
  // The repository is gone: the form lives on, its changes go nowhere.
  EXPECT_EQ(form->GetRepository(), nullptr);
  form->Edit();
  // Still the two steps of its construction: no Finalize was recorded, so the form was not torn
  // down along with the repository.
  EXPECT_EQ(form->Steps.size(), 2u);
}

TEST_F(DocumentModel, ValidReferencesAndCopiesOfObjects) {
  std::string bytes = PlainFile(5);
  auto repository = OpenRepository(bytes);
  EXPECT_TRUE(repository->IsValidReferences());
  TPDFRef<TPDFIndirectObject> copy = repository->CreateIndirectObject(3);
  ASSERT_NE(copy, nullptr);
  const std::string text(copy->Data().begin(), copy->Data().end());
  // The copy is the object's text as it stands in the file, from its header through "endobj" and
  // without the line feed that follows.
  EXPECT_EQ(text, "3 0 obj\n[3]\nendobj");
  EXPECT_EQ(repository->CreateIndirectObject(99), nullptr);

  // An entry whose offset no longer points at its header goes.
  const size_t at = bytes.find("4 0 obj");
  // The replacement has the same 7 bytes, so every other offset and the table itself stay right,
  // and object 4 alone loses its header.
  bytes.replace(at, 7, "4 0 xyz");
  auto broken = OpenRepository(bytes);
  // This call does the removing, so it has to come before the entry checks: afterwards entry 4 is
  // gone and its neighbour 3 is untouched.
  EXPECT_FALSE(broken->IsValidReferences());
  EXPECT_EQ(broken->Entry(4), nullptr);
  EXPECT_NE(broken->Entry(3), nullptr);
}

TEST_F(DocumentModel, PrivateFolderForTemporaryFiles) {
  QString path;
  {
    TPDFDocumentRepository repository(PDFMakeSharedBytes(std::vector<uint8_t>()));
    path = repository.FolderName();
    ASSERT_FALSE(path.isEmpty());
    // Callers can append a file name directly, so the separator at the end is part of the result.
    EXPECT_TRUE(path.endsWith(QLatin1Char('/')));
    EXPECT_EQ(repository.FolderName(), path) << "one folder per document";
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask leaves out the file type bits. 0700 gives access to the owner alone, whatever the
    // umask of the test run would have allowed.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
  }
  EXPECT_FALSE(QFileInfo::exists(path)) << "an empty folder goes with the repository";
}

TEST_F(DocumentModel, DecodedStreamsAreKeptOnce) {
  auto repository = OpenRepository(MixedDocument());
  auto first = repository->GetDecodedStream(5);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::string(first->begin(), first->end()), "BT /F1 12 Tf (Hi) Tj ET");
  // The same pointer comes back, so the stream was not decoded again. The size below is also still
  // that of one copy, 23 bytes, which would be 46 had the second request been added.
  EXPECT_EQ(repository->GetDecodedStream(5), first);
  EXPECT_EQ(repository->DecodedStreamCacheSize(), static_cast<int64_t>(first->size()));
  EXPECT_EQ(repository->GetDecodedStream(1), nullptr) << "not a stream";
  EXPECT_LE(repository->DecodedStreamCacheSize(), TPDFLimits::Default().MaxDecodedStreamCacheSize);
}

// --- Object streams ----------------------------------------------------------------------

TPDFRef<TPDFStream> MakeStream(const std::string& data, const std::string& dictionary) {
  // The dictionary goes through the real parser, so a test can write it as PDF text. The data is
  // handed over apart from it, which is why no "Length" is needed.
  TPDFBaseParser parser;
  TPDFRef<TPDFDictionary> d = parser.ReadDictionary(std::vector<uint8_t>(dictionary.begin(), dictionary.end()));
  return TPDFRef<TPDFStream>(new TPDFStream(std::vector<uint8_t>(data.begin(), data.end()), d.Get()));
}

TEST_F(DocumentModel, ObjectStreamReadsItsHeaderPairs) {
  // The header says object 5 is at 0 and object 6 at 7, counted from "First". The pairs take 7
  // characters and three spaces fill up to 10, where "(five)" starts. With the space after it that
  // is 7 characters, so "(six)" stands at 10 + 7 = 17.
  TPDFRef<TPDFStream> stream = MakeStream("5 0 6 7   (five) (six)", "<< /N 2 /First 10 >>");
  TPDFReaderObjectStream objects(9, stream.Get(), nullptr);
  EXPECT_EQ(objects.Number(), 9);
  EXPECT_EQ(objects.GetObjectType(), otObjectStream);
  ASSERT_EQ(objects.Count(), 2);
  EXPECT_EQ(objects.Headers()[0].FNumber, 5);
  EXPECT_EQ(objects.Headers()[1].FOffset, 7);
  ASSERT_NE(objects.Objects(0), nullptr);
  EXPECT_EQ(static_cast<TPDFString*>(objects.Objects(0))->Value(), "five");
  EXPECT_EQ(objects.Objects(1)->Number(), 6);
  EXPECT_EQ(static_cast<TPDFString*>(objects.Objects(1))->Value(), "six");
  EXPECT_EQ(objects.Objects(2), nullptr);
  // Element takes an index and an expected number. The index is used when its header entry names
  // that number; otherwise the header is searched, so 7 still leads to object 6, while number 8,
  // which no entry names, gives nothing.
  EXPECT_EQ(objects.Element(1, 6), objects.Objects(1));
  EXPECT_EQ(objects.Element(7, 6), objects.Objects(1)) << "a wrong index: the header decides";
  EXPECT_EQ(objects.Element(0, 8), nullptr);

  // A missing "N", a missing "First" and a negative "N" each leave the stream empty instead of
  // failing, although the data itself could be read.
  for (const char* dictionary : {"<< /First 10 /Type /ObjStm >>", "<< /N 2 /Type /ObjStm >>", "<< /N -1 /First 10 >>"}) {
    TPDFRef<TPDFStream> s = MakeStream("5 0 6 7 (five) (six)", dictionary);
    EXPECT_EQ(TPDFReaderObjectStream(9, s.Get(), nullptr).Count(), 0) << dictionary;
  }
}

TEST_F(DocumentModel, IndirectCountAndFirstOfAnObjectStream) {
  // The header "1 0 " is 4 characters long, which is the value of object 5 below, and the single
  // pair is the 1 of object 4. Both are plain objects, so they can be read before the object
  // stream is usable.
  const std::string content = "1 0 << /Type /Catalog /Pages 2 0 R >>";
  auto repository = OpenRepository(MakeXrefStreamPdf(
      {{2, "<< /Type /Pages /Kids [] /Count 0 >>"},
       {3, "<< /Type /ObjStm /N 4 0 R /First 5 0 R /Length " + std::to_string(content.size()) + " >>\nstream\n" +
               content + "\nendstream"},
       {4, "1"},
       {5, "4"}},
      {{1, 3, 0}}, "/Root 1 0 R"));
  TPDFReaderObjectStream* objects = repository->GetObjectStream(3);
  ASSERT_NE(objects, nullptr);
  EXPECT_EQ(objects->Count(), 1);
  TPDFReaderDictionary* catalog = repository->GetReaderDictionary(1);
  ASSERT_NE(catalog, nullptr);
  // The catalog is reachable only if both references were resolved. "Type" holds a name, and
  // GetString answers its text all the same.
  EXPECT_EQ(catalog->GetString("Type"), QStringLiteral("Catalog"));
}

// --- Deferred objects, named lists, stream objects ----------------------------------------

class TTestXObjects : public TPDFObjectList<void> {
  PDF_OBJECT_CLASS(TTestXObjects, TPDFObjectList<void>, "XObject")
};

TEST_F(DocumentModel, NamedListDefersIndirectEntries) {
  auto repository = OpenRepository(MakeXrefStreamPdf(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
       {3, "<< /Im1 4 0 R /Im2 5 0 R /Inline << /Subtype /Image >> /Missing 40 0 R >>"},
       {4, "<< /Type /XObject /Subtype /Image /Length 0 >>\nstream\n\nendstream"},
       {5, "<< /Type /XObject /Subtype /Form /Length 0 >>\nstream\n\nendstream"}},
      {}, "/Root 1 0 R"));
  TPDFRef<TTestXObjects> list = TPDFObject::CreateEx<TTestXObjects>(repository.get());
  // Reading stores where the entries lead without making the objects. The class is chosen on the
  // first GetObject, from the "Subtype" of the object the entry refers to.
  list->Read(repository->GetReaderDictionary(3));
  EXPECT_EQ(list->Count(), 2) << "direct entries and missing objects are skipped";
  EXPECT_TRUE(list->Contains("Im1"));
  EXPECT_FALSE(list->Contains("Inline"));
  TPDFObject* image = list->GetObject("Im1");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetClass(), TTestImage::StaticClass());
  EXPECT_EQ(image->Number(), 4);
  EXPECT_EQ(list->GetObject("Im1"), image) << "resolved once";
  TPDFObject* resolved = nullptr;
  EXPECT_TRUE(repository->TryGetResolvedObject(4, resolved));
  EXPECT_EQ(resolved, image) << "the repository keeps resolved objects by number";
  EXPECT_EQ(list->GetObject("Im2")->GetClass(), TTestForm::StaticClass());
  EXPECT_EQ(list->GetObject("Nothing"), nullptr);

  // Add answers the name it gave the object, and an empty name means the list already holds it.
  // That counts for an object that came from the file as well as for the new one added twice
  // below.
  EXPECT_EQ(list->Add(image), "") << "an object already registered";
  TPDFRef<TTestImage> fresh = PDFCreateObject<TTestImage>(list.Get());
  const std::string name = list->Add(fresh.Get());
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(list->Add(fresh.Get()), "");
  EXPECT_EQ(list->GetObject(name), fresh.Get());
  // The file has no object 77, so the reference is refused right away instead of leaving an entry
  // that can never be resolved.
  EXPECT_THROW(list->AddReference(77), EPDFException);
  // Object 5 is already in the list as "Im2" and still gets a second name. The total is therefore
  // 4: the two entries read, the new image and this reference.
  const std::string referenced = list->AddReference(5);
  EXPECT_EQ(list->GetObject(referenced)->GetClass(), TTestForm::StaticClass());

  int entries = 0;
  list->Enum([&](const std::string&, TPDFObject*) { ++entries; });
  EXPECT_EQ(entries, 4);
  TPDFRef<TTestXObjects> copy = TPDFObject::CreateEx<TTestXObjects>(repository.get());
  list->AssignTo(*copy);
  EXPECT_EQ(copy->Count(), 4);
}

TEST_F(DocumentModel, StreamObjects) {
  TPDFRef<TPDFStreamObject> empty = PDFCreateObject<TPDFStreamObject>(nullptr);
  EXPECT_TRUE(empty->GetData().empty());
  EXPECT_TRUE(empty->GetUncompressedData().empty());
  // Setting data works on an object that was never read and has no stream yet.
  empty->SetData({'a', 'b'});
  EXPECT_EQ(empty->GetData(), (std::vector<uint8_t>{'a', 'b'}));

  auto repository = OpenRepository(MixedDocument());
  TPDFRef<TPDFStreamObject> content = TPDFObject::CreateEx<TPDFStreamObject>(repository.get());
  TPDFRef<TPDFReaderDictionary> numbered = repository->CreateReaderDictionary();
  // The dictionary carries nothing but the number. Read uses it to fetch stream 5 from the
  // repository, so without the number there would be no stream to find.
  numbered->SetNumber(5);
  content->Read(numbered.Get());
  ASSERT_NE(content->Stream(), nullptr);
  const std::vector<uint8_t> data = content->GetUncompressedData();
  EXPECT_EQ(std::string(data.begin(), data.end()), "BT /F1 12 Tf (Hi) Tj ET");
}

TEST_F(DocumentModel, RecognizedContentText) {
  // Gives a line a fixed text, so that the joining can be tested without recognizing anything.
  class TLine : public TPDFRecognizedTextLine {
   public:
    explicit TLine(QString text) : FText(std::move(text)) {}
    QString Text() const override { return FText; }

   private:
    QString FText;
  };
  TPDFRecognizedContent content;
  content.TextLines().Add(new TLine(QStringLiteral("first")));
  content.TextLines().Add(new TLine(QStringLiteral("second")));
  // A line feed follows each line, the last one included, so the result is not a plain join.
  EXPECT_EQ(content.Text(), QStringLiteral("first\nsecond\n"));
  TPDFRef<TPDFHyperlink> link(new TPDFHyperlink());
  EXPECT_EQ(link->HitCode(), 8);
  EXPECT_EQ(content.TextLines().Items(0)->HitCode(), 4);
  // A new link has neither hint nor target, and asking for its operation answers null, which
  // callers have to check.
  EXPECT_TRUE(link->Hint().isEmpty());
  EXPECT_EQ(link->GetInteractiveOperation(), nullptr);
}

}  // namespace

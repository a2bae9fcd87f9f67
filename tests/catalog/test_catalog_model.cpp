// The document model on fixtures made by pikepdf and qpdf: loading (damaged,
// encrypted, wrong passwords), change delivery, destinations, name trees,
// outlines (hostile ones too), catalog entries, actions with a recording
// controller, the open policy, attachments and their safe extraction, the
// document state, page rotation, and resource lookups through the parent.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_actions.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_info.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_state.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_resources.h"
#include "tests/catalog/catalog_fixtures.h"
#include "tests/pages/page_fixtures.h"
#include "tests/support/numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <functional>
#include <set>
#include <stdexcept>

using namespace pdf;
using catalogtest::FixturePath;

namespace {

class DocumentModel : public ::testing::Test {
 protected:
  // The classes are registered once, before the first test of the suite, because loading a
  // document builds its objects from them.
  static void SetUpTestSuite() { PDFRegisterDocumentClasses(); }
  // A skip in SetUp keeps the test body from running, so the tests below can ask for fixture paths
  // without checking for the tools themselves.
  void SetUp() override { CATALOG_REQUIRE_FIXTURES(); }
};

// Hands out the passwords in order, one per question, and gives up when they run out. The number
// reported through asked counts passwords handed over; the last question, which gets no answer, is
// not counted. An encrypted file with an empty list therefore reports 0.
std::unique_ptr<TPDFDocument> Load(const char* name, const QStringList& passwords = {}, int* asked = nullptr) {
  auto document = TPDFDocument::Create();
  int count = 0;
  document->OnGetPassword = [&](TPDFDocument&, QString& password) {
    if (count >= passwords.size()) return false;
    password = passwords[count++];
    return true;
  };
  try {
    document->LoadFromFile(FixturePath(name));
  } catch (...) {
    // The count is stored before the exception goes on, since the failing cases check how often
    // the document asked as well.
    if (asked) *asked = count;
    throw;
  }
  if (asked) *asked = count;
  // The handler refers to locals of this function, so it has to be taken off before the document
  // outlives them.
  document->OnGetPassword = nullptr;
  return document;
}

// Writes each call down as a short word in order, so a test can compare a whole chain of actions
// with one list. For a destination only the page index is kept; -1 stands for a page that no
// longer exists.
struct TRecordingController : IPDFInteractivityController {
  std::vector<std::string> Calls;
  void GoToFirstPage() override { Calls.push_back("first"); }
  void GoToLastPage() override { Calls.push_back("last"); }
  void GoToNextPage() override { Calls.push_back("next"); }
  void GoToPrevPage() override { Calls.push_back("prev"); }
  // As the viewer does: every address passes the open policy (confirmed here).
  void OpenUri(const QString& uri) override {
    // Confirmation and opening both say yes here, so "refused" can only come from the policy's own
    // rule about addresses.
    TPDFOpenPolicy policy;
    policy.Confirm = [](const QString&) { return true; };
    policy.OpenUrl = [](const QUrl&) { return true; };
    Calls.push_back((policy.OpenUri(uri) ? "open " : "refused ") + uri.toStdString());
  }
  void ShowDocumentPosition(const TPDFTarget& target) override {
    Calls.push_back("show " + std::to_string(target.PageIndex));
  }
};

// --- Loading ------------------------------------------------------------------------------------

TEST_F(DocumentModel, LoadingOutcomes) {
  // Asked shows when the questions stop. The file with an empty password opens without any
  // question and still counts as encrypted. With four wrong passwords the document gives up after
  // the third, so "d" is never requested. With "a" and "owner" the second answer opens it, which
  // shows that a wrong try does no harm to the next.
  struct TCase {
    const char* File;
    QStringList Passwords;
    int Pages;        // -1: the load fails
    const char* Title;
    int Asked;
    bool Encrypted;
    QString Error;
  };
  const QString wrong = sPDFDocumentIncorrectPassword();
  const TCase cases[] = {
      {"plain.pdf", {}, 3, "Hello", 0, false, {}},
      {"startxref_off7.pdf", {}, 3, "Hello", 0, false, {}},
      {"prev_cycle.pdf", {}, 1, "Cycle", 0, false, {}},
      {"rc4_128_empty.pdf", {"never asked"}, 3, "Hello", 0, true, {}},
      {"aes256.pdf", {"user"}, 3, "Hello", 1, true, {}},
      {"aes256.pdf", {"a", "owner"}, 3, "Hello", 2, true, {}},
      {"aes256.pdf", {"a", "b", "c", "d"}, -1, "", 3, true, wrong},
      {"aes256.pdf", {}, -1, "", 0, true, wrong},
      {"payload.txt", {}, -1, "", 0, false, sPDFDocumentInvalidFormatMessage()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    int asked = 0;
    if (c.Pages < 0) {
      try {
        Load(c.File, c.Passwords, &asked);
        // Reached only when the load did not throw, which for these cases is the failure.
        ADD_FAILURE() << "loaded";
      } catch (const EPDFException& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), c.Error);
      }
      // Checked after the catch, as Load fills the count in even when it throws.
      EXPECT_EQ(asked, c.Asked);
      continue;
    }
    auto document = Load(c.File, c.Passwords, &asked);
    EXPECT_EQ(document->PageCount(), c.Pages);
    EXPECT_EQ(document->Information().Title().toStdString(), c.Title);
    EXPECT_EQ(asked, c.Asked);
    EXPECT_EQ(document->IsEncrypted(), c.Encrypted);
    // The security options have to agree with the document's own answer, for plain files as well
    // as for encrypted ones.
    EXPECT_EQ(document->SecurityOptions().Enabled, c.Encrypted);
    EXPECT_FALSE(document->IsEmpty());
  }
}

// Whatever the first reading raises, but an encryption error, sends the
// document down the damaged-file path (the file scanned for its objects and
// read again); what the second reading raises reaches the caller, the
// document cleared. The failures are raised by the reading of the form,
// once or every time (the engine's own errors there only leave the form
// out, as for any optional entry).
TEST_F(DocumentModel, EveryReadingFailureButEncryptionTakesTheDamagedFilePath) {
  // A sound file, made in memory. Whatever goes wrong while it is read comes from the hook below
  // and not from the bytes.
  const std::string bytes = pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"},
  });
  // A reference to hooks shared by the whole process, so a change here also reaches the other
  // tests until it is undone.
  TPDFCatalog::TFormHooks& hooks = TPDFCatalog::FormHooks();
  const auto readForm = hooks.ReadForm;
  // Puts the old hook back even if the test leaves early by an exception. Otherwise later
  // documents would be read through a lambda that refers to locals which are gone.
  struct TRestore {
    TPDFCatalog::TFormHooks& Hooks;
    decltype(TPDFCatalog::TFormHooks::ReadForm) Saved;
    ~TRestore() { Hooks.ReadForm = Saved; }
  } restore{hooks, readForm};
  struct TCase {
    const char* What;
    // A function and not an exception object, so that each case can throw its own type,
    // std::bad_alloc among them, which has nothing to do with the engine's exceptions.
    std::function<void()> Raise;
    bool EveryTime;
    const char* Error;  // nullptr: the document opens, recovered
  };
  const TCase cases[] = {
      {"a runtime error", [] { throw std::runtime_error("form failed"); }, false, nullptr},
      {"an index out of range", [] { throw std::out_of_range("vector::_M_range_check"); }, false, nullptr},
      {"memory refused", [] { throw std::bad_alloc(); }, false, nullptr},
      {"a runtime error every time", [] { throw std::runtime_error("form failed"); }, true, "form failed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    int calls = 0;
    // Counts the readings of the form. The first call raises in each case, later ones only where
    // EveryTime is set; otherwise the saved hook runs, so that a second reading ends like a normal
    // one.
    hooks.ReadForm = [&](TPDFCatalog& catalog, TPDFReaderDictionary* form) {
      if (++calls == 1 || c.EveryTime) c.Raise();
      if (readForm) readForm(catalog, form);
    };
    auto document = TPDFDocument::Create();
    if (!c.Error) {
      document->LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      // Two calls are the first reading, which failed, and the one after the scan. A single call
      // would mean that the failure never led to the second path.
      EXPECT_EQ(calls, 2);
      EXPECT_TRUE(document->Recovered());
      EXPECT_EQ(document->PageCount(), 1);
      continue;
    }
    try {
      document->LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
      ADD_FAILURE() << "loaded";
    } catch (const std::exception& error) {
      EXPECT_STREQ(error.what(), c.Error);
    }
    // Also two when the error comes back each time: the second reading is the last one, and its
    // error goes to the caller instead of starting another scan.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(document->IsEmpty());
  }
  // Put back here and not only by the guard, because the load below would otherwise go through a
  // lambda whose counter and case have gone out of scope.
  hooks.ReadForm = readForm;

  // A wrong password stays the encryption error: no second reading asks again.
  int asked = 0;
  // Four passwords are on offer and three are taken. A second reading would go on to ask for the
  // fourth, so a count of 3 shows that there was none.
  EXPECT_THROW(Load("aes256.pdf", {"a", "b", "c", "d"}, &asked), EPDFEncryptionException);
  EXPECT_EQ(asked, 3);
}

TEST_F(DocumentModel, UnlimitedAttemptsAskUntilTheUserGivesUp) {
  auto document = TPDFDocument::Create();
  // A limit of 0 means no limit. The default stops after three wrong passwords, as the loading
  // cases show.
  document->SetPasswordAttemptsLimit(0);
  int asked = 0;
  document->OnGetPassword = [&](TPDFDocument&, QString& password) {
    password = QStringLiteral("wrong");
    // Says yes six times and gives up at the seventh question. This counter includes the question
    // that was refused, unlike the one in Load, so the test expects 7.
    return ++asked < 7;
  };
  EXPECT_THROW(document->LoadFromFile(FixturePath("aes256.pdf")), EPDFEncryptionException);
  EXPECT_EQ(asked, 7);
  EXPECT_TRUE(document->IsEmpty());
}

TEST_F(DocumentModel, LoadedAndUnloadedNotifications) {
  auto document = TPDFDocument::Create();
  int loaded = 0, unloaded = 0, changed = 0;
  document->OnLoaded = [&](TPDFDocument& d, const TPDFDocumentLoadInfo& info) {
    ++loaded;
    EXPECT_EQ(d.PageCount(), 3);
    EXPECT_TRUE(info.FileName.endsWith(QLatin1String("plain.pdf")));
  };
  document->OnUnloaded = [&](TPDFDocument&) { ++unloaded; };
  document->OnChanged = [&](TPDFDocument&) { ++changed; };
  // Even an empty document announces that it was unloaded, while OnChanged stays silent. The load
  // below therefore brings the second notification and not the first.
  document->Clear();
  EXPECT_EQ(unloaded, 1);
  EXPECT_EQ(changed, 0);
  document->LoadFromFile(FixturePath("plain.pdf"));
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(unloaded, 2);  // the load clears first
  EXPECT_EQ(document->Information().FileSize(), QFileInfo(FixturePath("plain.pdf")).size());

  // One bracket delivers its changes once.
  struct TListener : IPDFDocumentListener {
    // Keeps the number of deliveries and the last set of changes, enough to tell one joint
    // delivery from one for each property.
    int Calls = 0;
    TPDFDocumentChanges Last;
    void DocumentChanged(TPDFDocument&, TPDFDocumentChanges changes) override {
      ++Calls;
      Last = changes;
    }
  } listener;
  document->AddListener(&listener);
  // Set back after the load, so that only the changes made inside the bracket are counted.
  changed = 0;
  document->BeginUpdate();
  document->Information().SetTitle(QStringLiteral("One"));
  document->Information().SetAuthor(QStringLiteral("Two"));
  // Both properties are set by now, but nothing may arrive before the bracket is closed.
  EXPECT_EQ(listener.Calls, 0);
  document->EndUpdate();
  EXPECT_EQ(listener.Calls, 1);
  EXPECT_TRUE(listener.Last.Contains(TPDFDocumentChange::dcData));
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(document->Modified());
  // The listener is a local that goes before the document does, so it has to be taken off while
  // both still exist.
  document->RemoveListener(&listener);
}

// OnLoaded runs after the reading has succeeded, so an exception from it is not a sign of a
// damaged file. It must not start the scan, which would call the handler a second time, yet it
// still reaches the caller and leaves the document empty.
TEST_F(DocumentModel, ThrowingLoadedHandlerNeitherRescansNorFiresTwice) {
  auto document = TPDFDocument::Create();
  int loaded = 0;
  document->OnLoaded = [&](TPDFDocument& d, const TPDFDocumentLoadInfo&) {
    ++loaded;
    // Checked inside the handler, since the document is empty again by the time the load returns
    // to the test.
    EXPECT_FALSE(d.Recovered());
    throw std::runtime_error("handler failed");
  };
  EXPECT_THROW(document->LoadFromFile(FixturePath("plain.pdf")), std::runtime_error);
  EXPECT_EQ(loaded, 1);
  EXPECT_TRUE(document->IsEmpty());
}

TEST_F(DocumentModel, MissingFileKeepsTheDocument) {
  auto document = Load("plain.pdf");
  // A file that is missing is noticed before the old document is cleared. Once a load really
  // starts, the old content goes first, so the order of the two steps is what keeps the three
  // pages here.
  EXPECT_THROW(document->LoadFromFile(FixturePath("no-such-file.pdf")), EPDFException);
  EXPECT_EQ(document->PageCount(), 3);
}

// --- Information ---------------------------------------------------------------------------------

TEST(DocumentInformation, TextStringsAndDates) {
  struct TText {
    std::string Bytes;
    QString Text;
  };
  // Strings with zero bytes are given with their length, since a plain literal would end at the
  // first zero. Without a byte order mark the bytes are read one by one in the PDF's own encoding,
  // where 0x80 is the bullet and 0xA0 the euro sign; bytes with no meaning there become "-". FE FF
  // and FF FE switch to UTF-16 in the byte order they show.
  const TText texts[] = {
      {std::string("\xFE\xFF\x00\x48\x00\x69", 6), QStringLiteral("Hi")},
      {"Hi", QStringLiteral("Hi")},
      {"\x80", QString(QChar(0x2022))},
      {"\xA0", QString(QChar(0x20AC))},
      {"\x16", QString(QChar(0x0017))},
      {"\x7F\x9F\xAD", QStringLiteral("---")},
      // An unpaired surrogate half decodes leniently.
      {std::string("\xFE\xFF\xD8\x00\x00\x41", 6), QString(QChar(0xFFFD)) + QLatin1Char('A')},
      {std::string("\xFF\xFE\x48\x00\x69\x00", 6), QStringLiteral("Hi")},
  };
  for (const TText& t : texts) {
    TPDFRef<TPDFString> s(new TPDFString(t.Bytes));
    EXPECT_EQ(PDFReadTextString(s.Get()), t.Text) << t.Bytes;
  }
  // An empty Clock means that the text is no date.
  struct TDate {
    const char* Text;
    const char* Clock;
  };
  // A missing month or day becomes 01 and a missing time 0, so "D:2024" is the first of January at
  // midnight. The zone does not move the clock time: 23:59:59 stays with +01'00'. A year of three
  // digits, month 13 and a date with dashes are refused as a whole instead of being read in part.
  const TDate dates[] = {
      {"D:20240131235959+01'00'", "2024-01-31T23:59:59"},
      {"D:2024", "2024-01-01T00:00:00"},
      {"2024-01-31", ""},
      // As PDF readers read them: no "D:", no seconds, no zone.
      {"20261215190930Z", "2026-12-15T19:09:30"},
      {"D:202612151909+01'00'", "2026-12-15T19:09:00"},
      {"D:2026121519", "2026-12-15T19:00:00"},
      {"D:202", ""},
      {"D:20241332000000", ""},
  };
  for (const TDate& d : dates)
    EXPECT_EQ(PDFFormatClockTime(PDFParseDocumentDate(d.Text)).toStdString(), d.Clock) << d.Text;
}

TEST_F(DocumentModel, InformationOfTheFile) {
  auto document = Load("plain.pdf");
  const TPDFDocumentInformation& info = document->Information();
  EXPECT_EQ(info.Author(), QString::fromUtf8("\xC3\x84nne"));
  EXPECT_EQ(info.Application(), QStringLiteral("Writer"));
  EXPECT_EQ(info.Producer(), QStringLiteral("Press"));
  EXPECT_EQ(PDFFormatClockTime(info.ModificationDate()), QStringLiteral("2024-01-01T00:00:00"));
  EXPECT_EQ(info.HeaderVersion(), QStringLiteral("1.3"));
}

// --- Destinations --------------------------------------------------------------------------------

TEST_F(DocumentModel, DestinationArrays) {
  auto document = Load("plain.pdf");
  TPDFCatalog* catalog = document->Catalog();
  // The arrays below refer to pages by object number, as a PDF file does. The page index in the
  // target has to be found from that.
  const int32_t page1 = catalog->Pages()->GetPage(0)->Number();
  // The third page's crop box is [0 100 612 892]: tops up to 892 stay.
  const int32_t page3 = catalog->Pages()->GetPage(2)->Number();
  // The height of the first page. A top above it is pulled down to the edge, so 900 becomes 792.
  const float crop = 792;
  struct TCase {
    // "#2" puts the integer 2 where the page reference would be, and "@3" refers to the third
    // page. With neither, the first page is used and the list starts with the kind. An empty list
    // gives an array with nothing but the page.
    std::vector<std::string> Kind;  // name then numbers ("null" for null); "#n" a page number
    TPDFTargetMode Mode;
    int32_t PageIndex;
    float X, Y, Zoom;
    double Width, Height;
  };
  // Stands for a coordinate that is not given. It is compared with EXPECT_FLOAT_EQ below, which a
  // NaN would never pass, so the marker is a value equal to itself.
  const float m = PDFMissingSingle;
  // A zoom of 0 is read as not given. A single number after XYZ is the top and not the left, and
  // the page alone counts as XYZ with nothing given. For FitR with 300 400 100 200 the smaller x,
  // 100, becomes X with a width of 200, while Y stays 400 and the height is 200 - 400 = -200. A
  // page index beyond the end, 7 of three pages, is kept as it is.
  const TCase cases[] = {
      {{"XYZ", "100", "700", "0"}, TPDFTargetMode::tmXYZ, 0, 100, 700, m, 0, 0},
      {{"XYZ", "100", "900", "2"}, TPDFTargetMode::tmXYZ, 0, 100, crop, 2, 0, 0},
      {{"XYZ", "null", "null", "null"}, TPDFTargetMode::tmXYZ, 0, m, m, m, 0, 0},
      {{"XYZ", "500"}, TPDFTargetMode::tmXYZ, 0, m, 500, m, 0, 0},
      {{}, TPDFTargetMode::tmXYZ, 0, m, m, m, 0, 0},
      {{"FitR", "300", "400", "100", "200"}, TPDFTargetMode::tmFitRectangle, 0, 100, 400, m, 200, -200},
      {{"FitH", "50", "60", "70", "80"}, TPDFTargetMode::tmFitHorizontally, 0, m, 50, m, 0, 0},
      {{"FitV", "30"}, TPDFTargetMode::tmFitVertically, 0, 30, m, m, 0, 0},
      {{"Fit"}, TPDFTargetMode::tmFit, 0, m, m, m, 0, 0},
      {{"#2", "Fit"}, TPDFTargetMode::tmFit, 2, m, m, m, 0, 0},
      {{"#7", "Fit"}, TPDFTargetMode::tmFit, 7, m, m, m, 0, 0},
      {{"@3", "XYZ", "10", "880", "1"}, TPDFTargetMode::tmXYZ, 2, 10, 880, 1, 0, 0},
      {{"@3", "FitH", "950"}, TPDFTargetMode::tmFitHorizontally, 2, m, 892, m, 0, 0},
  };
  for (const TCase& c : cases) {
    TPDFRef<TPDFArray> array(new TPDFArray());
    size_t first = 0;
    if (!c.Kind.empty() && c.Kind[0][0] == '#') {
      array->Add(int32_t(std::stoi(c.Kind[0].substr(1))));
      first = 1;
    } else if (!c.Kind.empty() && c.Kind[0] == "@3") {
      array->AddReference(page3, 0);
      first = 1;
    } else {
      array->AddReference(page1, 0);
    }
    // The first element after the page is the name of the kind; what follows are numbers or nulls.
    // For an empty list the loop does not run.
    for (size_t i = first; i < c.Kind.size(); ++i) {
      if (i == first)
        array->AddName(c.Kind[i]);
      else if (c.Kind[i] == "null")
        array->AddNull();
      else
        array->Add(orvotest::Number(c.Kind[i]));
    }
    TPDFRef<TPDFCustomDestination> d = PDFCreateDestination(document->Repository(), catalog, array.Get());
    // The loop has to stop here if no destination was made, as the next lines use it.
    ASSERT_TRUE(d) << (c.Kind.empty() ? "" : c.Kind[0]);
    d->ResolveInternal();
    const TPDFTarget t = d->GetTarget();
    SCOPED_TRACE(c.Kind.empty() ? std::string("[page]") : c.Kind[0] + " " + std::to_string(c.Kind.size()));
    EXPECT_EQ(t.Mode, c.Mode);
    EXPECT_EQ(t.PageIndex, c.PageIndex);
    EXPECT_FLOAT_EQ(t.X, c.X);
    EXPECT_FLOAT_EQ(t.Y, c.Y);
    EXPECT_FLOAT_EQ(t.Zoom, c.Zoom);
    EXPECT_DOUBLE_EQ(t.Width, c.Width);
    EXPECT_DOUBLE_EQ(t.Height, c.Height);
  }
  // Written back: nulls stay nulls.
  TPDFRef<TPDFArray> nulls(new TPDFArray());
  nulls->AddReference(page1, 0);
  nulls->AddName("XYZ");
  nulls->AddNull();
  nulls->AddNull();
  nulls->AddNull();
  TPDFRef<TPDFCustomDestination> d = PDFCreateDestination(document->Repository(), catalog, nulls.Get());
  ASSERT_TRUE(d);
  TPDFRef<TPDFArray> written = d->Write();
  // The page, the name and three nulls. Elements that are not given are written as nulls and not
  // left out, because the position in the array says what a number means.
  ASSERT_EQ(written->Count(), 5);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(written->GetElement(i)->ObjectType(), otNull);
  // An empty array and an unknown kind give none.
  TPDFRef<TPDFArray> empty(new TPDFArray());
  EXPECT_FALSE(PDFCreateDestination(document->Repository(), catalog, empty.Get()));
  TPDFRef<TPDFArray> unknown(new TPDFArray());
  unknown->AddReference(page1, 0);
  unknown->AddName("Nowhere");
  EXPECT_FALSE(PDFCreateDestination(document->Repository(), catalog, unknown.Get()));
}

// --- Name trees -----------------------------------------------------------------------------------

TEST_F(DocumentModel, NameTreesEndLoopsAndSkipBadKids) {
  auto document = Load("name_trees.pdf");
  TPDFCatalog* catalog = document->Catalog();
  TPDFDestinationTree& tree = catalog->Names()->PageDestinations();
  // Compared as a set, so neither the order of the keys nor a repeated one matters here. What
  // happens with a repeated key is checked through the lookup of "a".
  const std::set<QString> keys(tree.Keys().begin(), tree.Keys().end());
  EXPECT_EQ(keys, (std::set<QString>{"a", "b", "c", "d", "e"}));
  // The first "a" wins; the odd tail of a leaf is ignored.
  ASSERT_TRUE(catalog->FindDestination("a"));
  EXPECT_EQ(catalog->FindDestination("a")->PageIndex(catalog->Pages()), 0);
  EXPECT_FALSE(catalog->FindDestination("odd"));
  EXPECT_FALSE(catalog->FindDestination("missing"));
  ASSERT_TRUE(catalog->FindDestination("d"));
  EXPECT_EQ(catalog->FindDestination("d")->Mode(), TPDFTargetMode::tmXYZ);
  // Deleting a page drops the named destinations on it.
  document->Pages().Delete(0);
  // "a" and "e" lead to the first page and go with it, while "b" leads elsewhere and stays. The
  // tree has to be cleaned by the deletion itself, or the lookup would still return them.
  EXPECT_FALSE(catalog->FindDestination("a"));
  EXPECT_FALSE(catalog->FindDestination("e"));
  EXPECT_TRUE(catalog->FindDestination("b"));
}

// --- Outlines ----------------------------------------------------------------------------------------

TEST_F(DocumentModel, OutlinesOfHostileTrees) {
  struct TCase {
    const char* File;
    std::vector<std::string> Top;
    // An upper bound on all items, nested ones included. If a loop were followed, the count would
    // grow past it or the load would not end. The deep file may give its two other top items and a
    // chain of the depth limit plus one.
    size_t MaxItems;
  };
  const TCase cases[] = {
      {"outlines_self.pdf", {"A", "B", "C"}, 3},
      {"outlines_nextloop.pdf", {"A", "B", "C"}, 3},
      {"outlines_prev.pdf", {"A", "B", "C"}, 3},
      {"outlines_deep.pdf", {"A", "B", "C"}, 2 + size_t(TPDFLimits::Default().MaxOutlineDepth) + 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    auto document = Load(c.File);
    TPDFOutlines* outlines = document->Catalog()->Outlines();
    ASSERT_TRUE(outlines);
    std::vector<std::string> top;
    for (TPDFOutline* item : outlines->Children()) top.push_back(item->Title().toStdString());
    EXPECT_EQ(top, c.Top);
    // Only a limit and not an exact number: what matters is that reading ends and keeps the top
    // level whole.
    EXPECT_LE(outlines->Items().size(), c.MaxItems);
    // The file name is part of the condition, so this binds for outlines_self.pdf only: there an
    // item naming itself as its child must come out without children.
    EXPECT_FALSE(outlines->Children().front()->HasChildren() && std::string(c.File) == "outlines_self.pdf");
  }
}

TEST_F(DocumentModel, OutlineCountsAndDeletion) {
  auto document = Load("plain.pdf");
  TPDFOutlines* outlines = document->Catalog()->Outlines();
  ASSERT_EQ(outlines->Children().size(), 3u);
  TPDFOutline* b = outlines->Children()[1];
  EXPECT_TRUE(b->Closed());
  EXPECT_EQ(b->Count(), 2);
  // B is closed, so its two children are not visible and do not add to the total, which stays at
  // the three top items.
  EXPECT_EQ(outlines->Count(), 3);
  ASSERT_TRUE(b->ActualDestination());
  EXPECT_EQ(b->ActualDestination()->PageIndex(document->Catalog()->Pages()), 1);
  // Bookmarks mirror the tree.
  EXPECT_EQ(document->Catalog()->Bookmarks().Count(), 3);
  EXPECT_EQ(document->Catalog()->Bookmarks().GetItem(1)->Children().Count(), 2);
  // Deleting the first page removes A and B2.
  document->Pages().Delete(0);
  // The outlines are fetched from the catalog again and the titles collected anew, so nothing
  // found before the deletion is relied on.
  outlines = document->Catalog()->Outlines();
  std::vector<std::string> titles;
  for (const auto& item : outlines->Items()) titles.push_back(item->Title().toStdString());
  // Sorted because the order of Items() is not what is tested here.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"B", "B1", "C \xC3\xA9"}));
}

// --- Catalog ------------------------------------------------------------------------------------------

TEST_F(DocumentModel, MalformedOptionalEntriesAreLeftEmpty) {
  auto document = Load("catalog_entries.pdf");
  TPDFCatalog* catalog = document->Catalog();
  EXPECT_EQ(document->PageCount(), 2);
  // The metadata object exists even though the entry in the file could not be used, so callers can
  // ask it without a check for null.
  EXPECT_TRUE(catalog->Metadata()->IsEmpty());
  // The entry is left out, but not silently: a message naming it has to remain on the document.
  EXPECT_FALSE(document->Messages().filter(QStringLiteral("Metadata")).isEmpty());
  // A FitH array of six elements takes element 2.
  ASSERT_TRUE(catalog->OpenDestination());
  const TPDFTarget open = catalog->OpenDestination()->GetTarget();
  EXPECT_EQ(open.Mode, TPDFTargetMode::tmFitHorizontally);
  EXPECT_EQ(open.PageIndex, 1);
  EXPECT_FLOAT_EQ(open.Y, 50);
  EXPECT_EQ(catalog->PageModeValue(), QStringLiteral("UseOutlines"));
  // Named destinations of the catalog's own "Dests".
  ASSERT_TRUE(catalog->FindDestination("old"));
  EXPECT_EQ(catalog->FindDestination("old")->PageIndex(catalog->Pages()), 1);
  ASSERT_TRUE(catalog->FindDestination("olddict"));
  EXPECT_EQ(catalog->FindDestination("olddict")->Mode(), TPDFTargetMode::tmFit);
  // Asking twice gives the same object and not an equal copy.
  EXPECT_EQ(catalog->FindDestination("old"), catalog->FindDestination("old"));
}

TEST_F(DocumentModel, MetadataPacket) {
  auto document = Load("plain.pdf");
  // Made on its own, outside the document, and then filled from the document's information, so the
  // packet shows only what Update writes.
  TPDFRef<TPDFMetadata> metadata = PDFCreateObject<TPDFMetadata>(nullptr);
  metadata->Update(document->Information());
  const QByteArray packet = metadata->Data();
  // The three bytes inside the quotes are the UTF-8 byte order mark, which the XMP packet header
  // carries as its begin value.
  EXPECT_TRUE(packet.startsWith("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\r\n"));
  EXPECT_TRUE(packet.endsWith("\r\n<?xpacket end=\"w\"?>"));
  EXPECT_TRUE(TPDFMetadata::IsWellFormed(packet));
  EXPECT_TRUE(packet.contains("<dc:format>application/pdf</dc:format>"));
  EXPECT_TRUE(packet.contains("x-default"));
  // The date carries the local offset, not "Z".
  EXPECT_TRUE(packet.contains("<xmp:CreateDate>2024-01-31T23:59:59.000"));
  EXPECT_FALSE(packet.contains("59.000Z"));
  // A document type with an entity is refused although it is correct XML. This keeps entity
  // expansion out of metadata read from a file.
  EXPECT_FALSE(TPDFMetadata::IsWellFormed("<!DOCTYPE x [<!ENTITY a \"b\">]><x>&a;</x>"));
}

// --- Actions and the open policy ----------------------------------------------------------------------

TEST_F(DocumentModel, ActionsRunThroughTheController) {
  auto document = Load("actions.pdf");
  TPDFOutlines* outlines = document->Catalog()->Outlines();
  // The pointers belong to the document and are good only while it stays loaded.
  std::map<std::string, TPDFCustomAction*> byTitle;
  for (TPDFOutline* item : outlines->Children()) byTitle[item->Title().toStdString()] = item->Action();
  struct TCase {
    const char* Title;
    std::vector<std::string> Calls;
  };
  // An empty list means that the action ran and asked nothing of the controller, as for "print"
  // and "launch". The refused rows show that the script and file addresses do reach the controller
  // and are stopped there by the policy, not earlier.
  const TCase cases[] = {
      {"named", {"next"}},
      {"print", {}},
      // The same follow-up twice runs once.
      {"goto", {"show 2", "next"}},
      {"web", {"open https://example.org/a?b=c"}},
      {"mail", {"open mailto:someone@example.org"}},
      {"js", {"refused javascript:alert(1)"}},
      {"file", {"refused file:///etc/passwd"}},
      {"launch", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    // The index operator adds a null entry for a title that is not there, so a fixture without the
    // expected item fails here instead of running a null action.
    ASSERT_TRUE(byTitle[c.Title]);
    TRecordingController controller;
    TPDFCustomAction::ExecuteChain(byTitle[c.Title], controller);
    EXPECT_EQ(controller.Calls, c.Calls);
  }
  auto* goTo = dynamic_cast<TPDFGoToAction*>(byTitle["goto"]);
  ASSERT_TRUE(goTo);
  EXPECT_EQ(goTo->Next().size(), 2u);
  // Both entries are kept in the list and are the same object, so that the chain runs it once is
  // decided while it executes and not while it is read.
  EXPECT_EQ(goTo->Next()[0], goTo->Next()[1]);
  EXPECT_EQ(goTo->Destination(), goTo->Destination());
  // The catalog's open action is the same object.
  EXPECT_EQ(document->Catalog()->OpenAction(), goTo);
  // Its page deleted, the destination has no page any more.
  document->Pages().Delete(2);
  // The action itself survives the deletion of its page, and its destination answers with page -1.
  EXPECT_EQ(goTo->Destination()->GetTarget().PageIndex, -1);
  TRecordingController controller;
  TPDFCustomAction::ExecuteChain(goTo, controller);
  // The chain does not stop at the lost page: the controller is still called, with -1, and the
  // follow-up still runs. A controller therefore has to cope with that index.
  EXPECT_EQ(controller.Calls, (std::vector<std::string>{"show -1", "next"}));
}

// Follow-ups that name each other (A -> B -> A, and C naming itself) run
// each once; the actions hold nothing of each other, so they go with the
// document: one kept past it holds no follow-ups and nothing of the others.
TEST_F(DocumentModel, ActionsNamingEachOtherGoWithTheDocument) {
  // Object 4 leads to 5, 5 leads back to 4 and on to 6, and 6 leads to itself and to 4. The first
  // action comes in as the open action, the last one through the outline item.
  const std::string bytes = pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /OpenAction 4 0 R /Outlines 7 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"},
      {4, "<< /S /Named /N /NextPage /Next 5 0 R >>"},
      {5, "<< /S /Named /N /LastPage /Next [4 0 R 6 0 R] >>"},
      {6, "<< /S /Named /N /FirstPage /Next [6 0 R 4 0 R] >>"},
      {7, "<< /Type /Outlines /First 8 0 R /Last 8 0 R /Count 1 >>"},
      {8, "<< /Title (c) /Parent 7 0 R /A 6 0 R >>"},
  });
  // Declared outside the block, so these two references are all that remains once the document is
  // gone.
  TPDFRef<TPDFCustomAction> a, c;
  {
    auto document = TPDFDocument::Create();
    document->LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    a = TPDFRef<TPDFCustomAction>(document->Catalog()->OpenAction());
    ASSERT_TRUE(a);
    ASSERT_EQ(document->Catalog()->Outlines()->Children().size(), 1u);
    c = TPDFRef<TPDFCustomAction>(document->Catalog()->Outlines()->Children()[0]->Action());
    ASSERT_TRUE(c);
    // From 4 the chain runs 4, then 5; there 4 has already run, so 6 follows: next, last, first.
    // From 6 its own entry is empty, so 4 and then 5 follow: first, next, last.
    const struct {
      TPDFCustomAction* Start;
      std::vector<std::string> Calls;
    } cases[] = {
        {a.Get(), {"next", "last", "first"}},
        {c.Get(), {"first", "next", "last"}},
    };
    for (const auto& run : cases) {
      TRecordingController controller;
      TPDFCustomAction::ExecuteChain(run.Start, controller);
      EXPECT_EQ(controller.Calls, run.Calls);
    }
    ASSERT_EQ(a->Next().size(), 1u);
    EXPECT_TRUE(a->Next()[0]);
    // C's follow-up that is C itself is an empty entry.
    ASSERT_EQ(c->Next().size(), 2u);
    EXPECT_FALSE(c->Next()[0]);
    EXPECT_TRUE(c->Next()[1]);
  }
  // One reference is the test's own. A higher count would mean that the actions of the loop keep
  // each other alive after the document has gone.
  EXPECT_EQ(a->ReferenceCount(), 1);
  EXPECT_EQ(c->ReferenceCount(), 1);
  // The list keeps its length but its one entry is empty now, so code walking the follow-ups has
  // to expect null entries.
  EXPECT_EQ(a->Next(), TPDFActionList{TPDFRef<TPDFCustomAction>()});
  TRecordingController controller;
  TPDFCustomAction::ExecuteChain(a.Get(), controller);
  // Running the action after the document is gone does its own step and ends, without touching the
  // actions that were its follow-ups.
  EXPECT_EQ(controller.Calls, std::vector<std::string>{"next"});
}

TEST(OpenPolicy, OnlyWebAndMailAddressesAfterConfirmation) {
  struct TCase {
    const char* Uri;
    bool Allowed;
  };
  // The scheme is matched without regard to case, but it is not enough by itself: "http:" names no
  // host. Spaces and line breaks inside the address are refused, and so is a relative path, which
  // has no scheme at all.
  const TCase cases[] = {
      {"https://example.org/a?b=c", true}, {"HTTP://EXAMPLE.ORG", true},  {"mailto:someone@example.org", true},
      {"javascript:alert(1)", false},      {"file:///etc/passwd", false}, {"http:", false},
      {"relative/path", false},            {"data:text/html,x", false},   {"smb://host/share", false},
      {"https://exa mple.org", false},     {"", false},                   {"https://a\n.org", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(TPDFOpenPolicy::IsAllowedUri(QString::fromUtf8(c.Uri)), c.Allowed) << c.Uri;

  TPDFOpenPolicy policy;
  std::vector<QString> asked, opened;
  bool answer = true;
  policy.Confirm = [&](const QString& text) {
    asked.push_back(text);
    return answer;
  };
  policy.OpenUrl = [&](const QUrl& url) {
    opened.push_back(url.toString());
    return true;
  };
  EXPECT_TRUE(policy.OpenUri(QStringLiteral("https://example.org/x")));
  EXPECT_FALSE(policy.OpenUri(QStringLiteral("file:///etc/passwd")));
  answer = false;
  EXPECT_FALSE(policy.OpenUri(QStringLiteral("https://example.org/y")));
  // Three addresses were tried and two were asked about: the file address is refused before the
  // user sees a question. The second question was answered with no, so only one address was
  // opened.
  EXPECT_EQ(asked.size(), 2u);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QStringLiteral("https://example.org/x"));
  TPDFOpenPolicy silent;
  // Without a Confirm handler nobody can agree, so even an allowed address is not opened.
  EXPECT_FALSE(silent.OpenUri(QStringLiteral("https://example.org/x")));

  // Extracted files: shown, never run.
  orvotest::TempDir temp;
  const QString folder = QString::fromStdString(temp.Path().string());
  struct TFile {
    const char* Name;
    bool Executable;
    bool Allowed;
  };
  // The ending is compared without regard to case, as "run.SH" shows. "plain" has no ending to
  // object to and is refused for its execute permission alone.
  const TFile files[] = {{"report.pdf", false, true}, {"notes.txt", false, true},  {"x.desktop", false, false},
                         {"run.SH", false, false},    {"tool.exe", false, false},  {"plain", true, false}};
  for (const TFile& f : files) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(f.Name);
    const std::string written = PDFWriteAttachmentFile(folder, QLatin1String(f.Name), {'x'}).toStdString();
    EXPECT_EQ(written, path.toStdString());
    // Set after the file is written, since the permission belongs to the file on disk and is
    // looked up there when the policy is asked.
    if (f.Executable) QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(TPDFOpenPolicy::IsAllowedFile(path), f.Allowed) << f.Name;
  }
  // A folder is not a file to show, even though it exists.
  EXPECT_FALSE(TPDFOpenPolicy::IsAllowedFile(folder));
  // The handler still says no from the check above. Without this the report would be declined and
  // the test would not reach the file rule.
  answer = true;
  opened.clear();
  EXPECT_TRUE(policy.OpenFile(folder + QStringLiteral("/report.pdf")));
  EXPECT_FALSE(policy.OpenFile(folder + QStringLiteral("/x.desktop")));
  ASSERT_EQ(opened.size(), 1u);
  // The path reaches the opener as a file URL, although the same scheme is refused when it comes
  // in as an address. The two ways in have separate rules.
  EXPECT_TRUE(opened[0].startsWith(QLatin1String("file://")));
}

// --- Attachments ------------------------------------------------------------------------------------------

TEST(Attachments, SafeNames) {
  struct TCase {
    QString Name;
    QString Safe;
  };
  const QString fallback = QStringLiteral("attachment.bin");
  // Only the part after the last slash or backslash is kept; then colons, control characters and
  // dots or spaces at the end go. If nothing is left, or if the name is a Windows device name with
  // or without an ending, the fallback is used. A long name loses characters before its ending:
  // the limit less 4, and then ".pdf". Two literals are split because a letter such as "b" would
  // otherwise be read as part of the hex escape before it.
  const TCase cases[] = {
      {"../../evil", "evil"},
      {"/etc/passwd", "passwd"},
      {"a\\b\\c.txt", "c.txt"},
      {"..", fallback},
      {".", fallback},
      {"", fallback},
      {"CON", fallback},
      {"con.txt", fallback},
      {"LPT1", fallback},
      {"c:report.pdf", "creport.pdf"},
      {"name. . .", "name"},
      {QString::fromUtf8("Bericht \xC3\xBC" "ber.pdf"), QString::fromUtf8("Bericht \xC3\xBC" "ber.pdf")},
      {"a\x01" "b\nc", "abc"},
      {"dir/", fallback},
      {QString(300, QLatin1Char('x')) + ".pdf", QString(TPDFLimits::Default().MaxAttachmentNameLength - 4, QLatin1Char('x')) + ".pdf"},
  };
  for (const TCase& c : cases) EXPECT_EQ(PDFSafeAttachmentName(c.Name), c.Safe) << c.Name.toStdString();
}

TEST_F(DocumentModel, AttachmentsLandInsideTheFolder) {
  auto document = Load("attachments.pdf");
  TPDFFileAttachmentList& list = document->FileAttachments();
  ASSERT_EQ(list.Count(), 7);  // note.txt and the six added by qpdf
  orvotest::TempDir temp;
  const QString folder = QString::fromStdString(temp.Path().string());
  QFile existing(folder + QStringLiteral("/evil"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  // An attachment in the list comes out as "evil" too. This file must keep its content, and the
  // attachment has to take another name.
  existing.write("keep");
  existing.close();
  std::set<QString> written;
  for (int32_t i = 0; i < list.Count(); ++i) {
    TPDFFileAttachment* attachment = list.Items(i);
    const QString path = attachment->SaveToFolder(folder);
    // The folder that holds the written file has to be the chosen one itself, so a name with "../"
    // must not lead out of it, nor one with a slash into a folder below.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath()) << path.toStdString();
    written.insert(QFileInfo(path).fileName());
  }
  // Taken names get a number before the ending: "evil" exists already and becomes "evil (1)", and
  // the second attachment that falls back to the default becomes "attachment (1).bin".
  EXPECT_EQ(written, (std::set<QString>{"note.txt", "evil (1)", "passwd", "c.txt", "attachment.bin",
                                        "attachment (1).bin", "ok.txt"}));
  QFile kept(folder + QStringLiteral("/evil"));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("keep"));
  // Only the files: no folder was made.
  EXPECT_EQ(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 0);
  // A folder that does not exist is not made.
  EXPECT_THROW(list.Items(0)->SaveToFolder(folder + QStringLiteral("/sub")), EPDFException);
}

TEST_F(DocumentModel, PrivateFolderGoesWithClear) {
  auto document = Load("plain.pdf");
  TPDFFileAttachmentList& list = document->FileAttachments();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0)->FileName(), QStringLiteral("note.txt"));
  EXPECT_EQ(list.Items(0)->Data(), std::vector<uint8_t>({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}));
  // The document chooses the folder itself and removes it again, unlike SaveToFolder, which writes
  // where the caller says and leaves the file there.
  const QString path = document->ExtractAttachment(*list.Items(0));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &info), 0);
  // The mask removes the file type bits that stat returns along with the permissions. 0700 lets no
  // other user of the machine list or read the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(QFile::exists(path));
  document->Clear();
  // The path is only a string and remains usable after Clear, while the attachment it came from
  // does not have to be there any more.
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(path).absolutePath()));
}

// --- State, rotation, resources -----------------------------------------------------------------------------

TEST_F(DocumentModel, DocumentStateFollowsTheLayout) {
  auto document = Load("plain.pdf");
  TPDFDocumentState* state = document->State();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->RotationAngle(), TPDFRotationAngle::ra0);
  // The document has three pages but no page state yet: they are made when they are first asked
  // for, and the second request returns the same one.
  EXPECT_EQ(state->PageStateCount(), 0);
  TPDFPageState* third = state->GetPageState(2);
  EXPECT_EQ(third, state->GetPageState(2));
  EXPECT_TRUE(third->AnnotationStateList().empty());
  // Index 5 lies beyond the three pages and throws instead of making a state.
  EXPECT_THROW(state->GetPageState(5), std::out_of_range);
  document->Pages().Move(2, 0);
  // Moving a page changes what the indexes mean, so the page states made so far are dropped. A
  // pointer to one, such as third, must not be used after that.
  EXPECT_EQ(state->PageStateCount(), 0);
  document->Clear();
  // A cleared document still gives a state, an empty one, so it can be asked without a check for
  // null. It is fetched again here and the earlier pointer is not used.
  EXPECT_TRUE(document->State()->IsEmpty());
}

// The state answers its view rotation through IPDFRotatedDocumentState:
// export parameters made for it take the rotation; any other object is
// refused as before.
TEST_F(DocumentModel, DocumentStateGivesExportParametersItsRotation) {
  auto document = Load("plain.pdf");
  TPDFDocumentState* state = document->State();
  ASSERT_TRUE(state);
  // The cast goes to the common base first, as code holding only a TPDFReferencedObject would see
  // the state, and from there across to the rotation interface.
  auto* rotated = dynamic_cast<IPDFRotatedDocumentState*>(static_cast<TPDFReferencedObject*>(state));
  ASSERT_NE(rotated, nullptr);
  EXPECT_EQ(state->AcroForm(), nullptr);
  for (TPDFRotationAngle angle : {TPDFRotationAngle::ra0, TPDFRotationAngle::raPlus90, TPDFRotationAngle::ra180,
                                  TPDFRotationAngle::raMinus90}) {
    state->SetRotationAngle(angle);
    EXPECT_EQ(rotated->RotationAngle(), angle);
    // Made anew for each angle, after the angle is set, since the rotation is taken over when the
    // parameters are created.
    TPDFExportParameters parameters(state);
    EXPECT_EQ(parameters.Angle, angle);
    EXPECT_EQ(parameters.DocumentState(), state);
  }
  // A state made beside the document's own serves as well.
  TPDFRef<TPDFDocumentState> other = TPDFDocumentState::Create(document.get());
  other->SetRotationAngle(TPDFRotationAngle::raPlus90);
  EXPECT_EQ(TPDFExportParameters(other.Get()).Angle, TPDFRotationAngle::raPlus90);
  // The catalog shares the base class but has no rotation to give, so it is refused with an
  // exception and not treated as unrotated.
  EXPECT_THROW(TPDFExportParameters(static_cast<TPDFReferencedObject*>(document->Catalog())), EPDFInvalidCastException);
}

TEST_F(DocumentModel, RotatePagesByParity) {
  auto document = Load("plain.pdf");
  // The two numbers at the end select by parity and by orientation, and 0 leaves that choice open.
  // With 1 only pages with an odd number are turned: the first and the third, which have the
  // indexes 0 and 2.
  PDFRotatePages(document.get(), {0, 1, 2}, TPDFRotationAngle::raPlus90, 1, 0);
  std::vector<int32_t> rotations;
  for (int32_t i = 0; i < document->PageCount(); ++i)
    rotations.push_back(document->GetPageInfo(i).Page()->NormalizedRotation());
  EXPECT_EQ(rotations, (std::vector<int32_t>{90, 0, 90}));
  std::vector<int32_t> kept;
  PDFFilterPageIndexes(document.get(), {1, 2, 3}, 2, 0, true, kept);
  // Only the second page has an even number, and its index is 1.
  EXPECT_EQ(kept, (std::vector<int32_t>{1}));
  PDFFilterPageIndexes(document.get(), {0, 1, 2}, 0, 2, false, kept);
  // The result replaces what kept held from the call before. This check depends on the rotation
  // above: the first and third page count as landscape only because they were turned by 90
  // degrees.
  EXPECT_EQ(kept, (std::vector<int32_t>{0, 2}));  // turned pages are landscape
}

TEST_F(DocumentModel, ResourcesFallBackToTheParentAndPackOnlyWhenUnshared) {
  auto document = Load("plain.pdf");
  TPDFPage* page = document->GetPageInfo(0).Page();
  TPDFResources* pageResources = page->GetResources();
  ASSERT_TRUE(pageResources);
  ASSERT_TRUE(pageResources->GetFont("F1"));
  // Resources of the page's content with no font of their own find the page's.
  TPDFRef<TPDFPageData> data = PDFCreateObject<TPDFPageData>(page);
  TPDFRef<TPDFResources> own = PDFCreateObject<TPDFResources>(data.Get());
  EXPECT_EQ(own->GetParentResources(), pageResources);
  // The very font object of the page is returned, not a copy. A name that neither level knows,
  // such as F2, gives nothing.
  EXPECT_EQ(own->GetFont("F1"), pageResources->GetFont("F1"));
  EXPECT_FALSE(own->GetFont("F2"));
  EXPECT_FALSE(own->HasColorSpace(""));
  // Held by one owner: packed. Held by a second one besides: kept.
  EXPECT_TRUE(own->Pack());
  TPDFRef<TPDFResources> second = own;
  TPDFRef<TPDFResources> third = own;
  EXPECT_FALSE(own->Pack());
}

}  // namespace

namespace {

TEST_F(DocumentModel, EnumAnnotationsSkipsTheRestOfAPage) {
  auto document = Load("plain.pdf");
  std::vector<TPDFRef<TPDFObject>> made;
  // Gives each object a readable name by its address: "1.0" is the first annotation of the second
  // page.
  std::map<TPDFObject*, std::string> names;
  // Gives each page two annotations of its own, so that it shows whether the second one is
  // skipped.
  TPDFCatalog::FormHooks().PageAnnotations = [&](TPDFPage* page) {
    const int32_t index = document->Catalog()->Pages()->IndexOf(page);
    std::vector<TPDFObject*> result;
    for (int i = 0; i < 2; ++i) {
      // The list holds a reference to each object. The hook returns plain pointers, which would be
      // left without an owner otherwise, and an address used again would spoil the names.
      made.push_back(PDFCreateObject<TPDFDocumentInformation>(nullptr));
      names[made.back().Get()] = std::to_string(index) + "." + std::to_string(i);
      result.push_back(made.back().Get());
    }
    return result;
  };
  std::vector<std::string> visited;
  document->Catalog()->EnumAnnotations([&](TPDFObject* annotation) {
    visited.push_back(names[annotation]);
    // Returning true ends the current page only, not the whole walk. With two annotations on each
    // of three pages the visits are therefore 0.0, 1.0 and 2.0.
    return true;
  });
  // The hook is shared by the whole process and refers to locals of this test, so it is removed
  // before they go.
  TPDFCatalog::FormHooks().PageAnnotations = nullptr;
  EXPECT_EQ(visited, (std::vector<std::string>{"0.0", "1.0", "2.0"}));
}

}  // namespace

// The viewer's context menus, its dialogs, the printing repository and the
// texts, offscreen: the page menu as the check program shows it and as the
// view's state changes it, every command of it, "Copy Image" on a copy that
// forbids extraction, the password dialog's three modes and the viewer's
// asking loop, the properties dialog's texts (sizes, dates, versions, a
// turned page) and the dialog against pdfinfo for every sample file.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_document_properties_dialog.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_password_dialog.h"
#include "pdf/viewer/folivexer_popup_menu.h"
#include "pdf/viewer/folivexer_printing.h"
#include "pdf/viewer/folivexer_rotate_pages_dialog.h"
#include "pdf/viewer/folivexer_texts.h"
#include "platform/localizer/localizer.h"
#include "tests/viewer/viewer_support.h"

#include "pdf/viewer/folivexer_actions.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QPointer>
#include <QSet>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <ctime>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

using namespace pdf;
using viewertest::Fixtures;
using viewertest::Str;

namespace {

// The menu as rows: the caption, " *" when checked, " (off)" when disabled; "-" a separator.
std::vector<std::string> Rows(const QMenu& menu) {
  // Many tests below address rows by index, so separators have to keep a place in the list. In the
  // page menu "Zoom In" is row 3 because two tool rows and one separator come before it.
  std::vector<std::string> rows;
  for (const QAction* a : menu.actions()) {
    if (a->isSeparator()) {
      rows.emplace_back("-");
      continue;
    }
    std::string row = a->text().toStdString();
    // The suffixes are added in a fixed order, so a row both checked and disabled would read "X *
    // (off)". Expected texts must use that order.
    if (a->isChecked()) row += " *";
    if (!a->isEnabled()) row += " (off)";
    rows.push_back(row);
  }
  return rows;
}

// The command numbers in menu order, with separators left out, so an index here does not match an
// index into Rows. A submenu counts as one item and its own entries are not visited.
std::vector<int32_t> Commands(const QMenu& menu) {
  std::vector<int32_t> commands;
  for (const QAction* a : menu.actions())
    if (!a->isSeparator()) commands.push_back(TFolivexerCustomPopupMenu::ItemCommand(a));
  return commands;
}

// Runs `step` on the next modal dialog that shows while `body` runs.
void WithModal(const std::function<void(QWidget*)>& step, const std::function<void()>& body) {
  // A modal dialog run by `body` blocks it in a nested event loop, and this timer is what still
  // gets control there. It polls every 20 ms until a modal widget is up. `step` then runs inside
  // that nested loop and has to close the dialog, or `body` does not return. If no dialog appears,
  // `step` is not called and the timer ends with this function.
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // Stopped before `step` runs, because `step` may itself open a further dialog with its own
      // event loop. A timer still running would call `step` again from within itself.
      timer.stop();
      step(modal);
    }
  });
  timer.start();
  body();
}

// Puts the viewer in the fixed state that the expected page menu rows depend on. With the find
// panel set to fpdmNever there is no find row, and pzmPages is what ticks "Zoom to Page Level".
// Changing an option here changes the expected lists in the tests that call it.
void CheckAsCheckProgram(TFolivexer& viewer) {
  viewer.OptionsFindPanel().SetDisplayMode(TFolivexerFindPanelDisplayMode::fpdmNever);
  viewer.OptionsSelection().SetAnnotations(false);
  viewer.OptionsSelection().SetImages(false);
  viewer.OptionsSelection().SetText(false);
  viewer.OptionsView().SetPageLayout(TFolivexerPageLayout::plSinglePageContinuous);
  viewer.OptionsZoom().SetZoomMode(TPreviewZoomMode::pzmPages);
}

// A provider that prints nothing and counts the calls that reach it. The flag is folded into the
// counters: true adds 1 and false adds 100. An expected 3 therefore means three calls with true,
// while a single false among them would give 102.
class TRecordingPrinter : public IPrinting {
 public:
  explicit TRecordingPrinter(bool accepts) : Accepts(accepts) {}
  // The component is ignored. The answer given at construction decides whether the repository may
  // choose this provider or has to pass it over.
  bool CanBuildReport(const QObject*) override { return Accepts; }
  void PageSetupReport() override { ++PageSetups; }
  void PreviewReport(bool flag) override { Previews += flag ? 1 : 100; }
  void PrintReport(bool flag) override { Prints += flag ? 1 : 100; }
  // Keeps the page list of the latest call and replaces the earlier one. This call does not touch
  // Prints, so printing a page list and printing the whole report can be told apart.
  void PrintPages(const std::vector<int32_t>& pages) override { Pages = pages; }
  bool Accepts;
  int PageSetups = 0, Previews = 0, Prints = 0;
  std::vector<int32_t> Pages;
};

// Providers registered for one test only.
class TRegistered {
 public:
  // The repository is one object for the whole process, so a provider left behind would be seen by
  // later tests that expect none. Tying the registration to a scope takes it out again even when
  // an ASSERT leaves the test early.
  explicit TRegistered(std::shared_ptr<IPrinting> provider) : FProvider(std::move(provider)) {
    TPrintingRepository::Instance().Register(FProvider);
  }
  // Unregistering goes by address. FProvider is destroyed after this body has run, so the pointer
  // is still valid during the call.
  ~TRegistered() { TPrintingRepository::Instance().Unregister(FProvider.get()); }

 private:
  std::shared_ptr<IPrinting> FProvider;
};

// Writes a changed copy of a sample into the temporary directory by running qpdf with the options
// first, then the source, then the target. For encryption the options must end with "--",
// otherwise qpdf would read the file names as encryption options. The path is returned even when
// qpdf failed: the failure is recorded here and the caller goes on.
std::filesystem::path QpdfCopy(const orvotest::TempDir& dir, const std::string& name, const QStringList& options,
                               const std::filesystem::path& source) {
  const std::filesystem::path out = dir / name;
  QStringList args = options;
  args << Str(source) << Str(out);
  const auto r = orvotest::Run(QStringLiteral("qpdf"), args);
  // qpdf exits with 3 when it wrote the file but had warnings, so that counts as success here.
  EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 3) << r.err;
  return out;
}

// Builds a password callback that gives the same answer each time it is asked and reports true,
// meaning an answer was given. The password is captured by value, so the callback may outlive the
// argument.
TFolivexer::TGetPasswordEvent Answer(const QString& password) {
  return [password](TPDFCustomViewer&, QString& answer) {
    answer = password;
    return true;
  };
}

}  // namespace

// --- Texts ---------------------------------------------------------------------------

TEST(ViewerTexts, EveryIdentifierHasItsEnglishTextAndATranslationShowsAtTheNextPopup) {
  // A sample of each table, the trailing blanks included.
  const std::pair<const char*, const char*> texts[] = {
      {"sFolivexerActionZoomInHint", "Zoom in to get a close-up view of the PDF document"},
      {"sFolivexerActionSelectToolCaption", "Select Tool"},
      {"sFolivexerActionZoomListHint", "Change the zoom level of the PDF document"},
      {"sFolivexerDocumentPropertiesDialogNumberOfPages", "Number of Pages:"},
      {"sFolivexerRotatePagesPageRange", "Page Range: Selected %d of %d Pages"},
      {"sFolivexerPopupMenuSaveAttachmentFileText", "Save Embedded File to Disk..."},
      {"sFolivexerTextSearchingCompleteMessage", "Finished searching the document. No more matches were found."},
      {"sFolivexerBookmarksOptionsPopupMenuCollapseTopLevelBookmarks", "Collapse Top-Level Bookmarks"},
      {"sFolivexerNavigationPageAttachmentFileNameCaption", "Name: "},
      {"sFolivexerNavigationPageAttachmentModifiedCaption", "Modified: "},
      {"sFolivexerThumbnailPopupMenuRotatePages", "Rotate Pages..."},
      {"sFolivexerUnitsInches", "in"},
      {"sPasswordDialogPasswordConfirmation", "Reenter &password to proceed:"},
      {"sPasswordDialogPasswordNotMatch", "The passwords do not match."},
      {"sPrintDialogPageNumbersOutOfRange", "Page numbers out of range (%d - %d)"},
      {"sPrintDialogRangeLegend", "Enter page number and/or page ranges\r\nseparated by commas. For example: 1,3,5-12."},
  };
  for (const auto& [id, text] : texts) EXPECT_EQ(FolivexerText(id).toStdString(), text) << id;
  // An unknown identifier gives an empty text. The check of the whole list further down relies on
  // this: a non-empty result there proves that the identifier is known.
  EXPECT_TRUE(FolivexerText("sNoSuchText").isEmpty());

  // Every table whole: the identifiers of the actions, the dialogs, the
  // password dialog and the print dialog all resolve, none twice.
  const QStringList groups[] = {
      QStringLiteral("CloseDocumentCaption CloseDocumentHint OpenDocumentCaption OpenDocumentHint NavigationCaption "
                     "FindCaption FindHint GoToFirstPageCaption GoToFirstPageHint GoToNextPageCaption "
                     "GoToNextPageHint GoToNextViewCaption GoToNextViewHint GoToPrevPageCaption GoToPrevPageHint "
                     "GoToPrevViewCaption GoToPrevViewHint GoToLastPageCaption GoToLastPageHint HandToolCaption "
                     "RotateClockwiseCaption RotateClockwiseHint RotateCounterclockwiseCaption "
                     "RotateCounterclockwiseHint RotateViewCaption SelectAllCaption SelectAllHint PrintCaption "
                     "PrintHint SelectToolCaption ZoomInCaption ZoomInHint ZoomOutCaption ZoomOutHint "
                     "ZoomListCaption ZoomListHint Zoom10Caption Zoom25Caption Zoom50Caption Zoom75Caption "
                     "Zoom100Caption Zoom125Caption Zoom150Caption Zoom200Caption Zoom400Caption Zoom500Caption "
                     "ZoomActualSizeCaption ZoomToPageLevelCaption ZoomFitWidthCaption")
          .split(u' '),
  };
  // The action names are stored without their common prefix, which is put in front here. `ids`
  // then collects the identifiers of all the tables for the checks at the end.
  QStringList ids;
  for (const QString& name : groups[0]) ids << QStringLiteral("sFolivexerAction") + name;
  EXPECT_EQ(ids.size(), 49);
  const char* dialogs[] = {
      "DocumentPropertiesDialogAdvanced", "DocumentPropertiesDialogApplication", "DocumentPropertiesDialogAuthor",
      "DocumentPropertiesDialogCaption", "DocumentPropertiesDialogCreated", "DocumentPropertiesDialogDescription",
      "DocumentPropertiesDialogFile", "DocumentPropertiesDialogFileSize", "DocumentPropertiesDialogKeywords",
      "DocumentPropertiesDialogLocation", "DocumentPropertiesDialogModified",
      "DocumentPropertiesDialogNumberOfPages", "DocumentPropertiesDialogPageSize",
      "DocumentPropertiesDialogProducer", "DocumentPropertiesDialogRevision", "DocumentPropertiesDialogSubject",
      "DocumentPropertiesDialogTitle", "DocumentPropertiesDialogVersion", "RotatePagesDialogCaption",
      "RotatePagesRotation", "RotatePagesClockwise90DegreesDirection", "RotatePages180DegreesDirection",
      "RotatePagesCounterclockwise90DegreesDirection", "RotatePagesPageRange", "RotatePagesPageSubset",
      "RotatePagesPageNumbersSubset", "RotatePagesAllPagesSubset", "RotatePagesOddPagesSubset",
      "RotatePagesEvenPagesSubset", "RotatePagesPageOrientation", "RotatePagesAllOrientationSubset",
      "RotatePagesLandscapeOrientationSubset", "RotatePagesPortraitOrientationSubset", "PasswordDialogCaption",
      "PasswordDialogProtectedDocument", "PasswordDialogPassword", "PasswordDialogButtonCancel",
      "PasswordDialogButtonOK", "PopupMenuCopyImage", "PopupMenuCopyText", "PopupMenuDocumentProperties",
      "PopupMenuPrint", "PopupMenuOpenAttachmentFileText", "PopupMenuSaveAttachmentFileText",
      "FindPanelFindCaption", "FindPanelNextButtonCaption", "FindPanelPreviousButtonCaption",
      "TextSearchingNoMatchesFoundMessage", "TextSearchingCompleteMessage", "FindPanelPopupMenuCaseSensitive",
      "FindPanelPopupMenuWholeWords", "BookmarkPopupMenuGoToBookmark", "BookmarkPopupMenuPrintPages",
      "BookmarkPopupMenuPrintSections", "BookmarksOptionsPopupMenuCollapseTopLevelBookmarks",
      "BookmarksOptionsPopupMenuExpandCurrentBookmark", "BookmarksOptionsPopupMenuExpandTopLevelBookmarks",
      "BookmarksOptionsPopupMenuHideAfterUse", "BookmarksOptionsPopupMenuLargeTextSize",
      "BookmarksOptionsPopupMenuMediumTextSize", "BookmarksOptionsPopupMenuSmallTextSize",
      "BookmarksOptionsPopupMenuTextSize", "NavigationPageAttachmentDescriptionCaption",
      "NavigationPageAttachmentFileNameCaption", "NavigationPageAttachmentFileSizeCaption",
      "NavigationPageAttachmentModifiedCaption", "NavigationPageAttachmentsCaption",
      "NavigationPageOpenAttachmentButtonHint", "NavigationPageSaveAttachmentButtonHint",
      "NavigationPageBookmarksCaption", "NavigationPageExpandBookmarkButtonHint",
      "NavigationPageOptionsButtonHint", "NavigationPageExpandButtonHint", "NavigationPageCollapseButtonHint",
      "NavigationPageHideButtonHint", "NavigationPageThumbnailsCaption",
      "NavigationPageThumbnailsSizeTrackBarHint", "ThumbnailPopupMenuEnlargePageThumbnails",
      "ThumbnailPopupMenuPrintPages", "ThumbnailPopupMenuRotatePages", "ThumbnailPopupMenuReducePageThumbnails",
      "Bytes", "KiloBytes", "MegaBytes", "GigaBytes", "UnitsInches"};
  // The counts are fixed numbers, so a name dropped from or added to the list by accident fails
  // here rather than going unnoticed. A new text means raising this number and the 86 in the sum
  // below.
  EXPECT_EQ(std::size(dialogs), 86u);
  for (const char* name : dialogs) ids << QStringLiteral("sFolivexer") + QLatin1String(name);
  // These identifiers are written out in full because they do not share the prefix of the dialog
  // texts: eight for the password dialog and seven for the print dialog.
  const char* library[] = {"sPasswordDialogButtonCancel", "sPasswordDialogButtonOK", "sPasswordDialogCaption",
                           "sPasswordDialogCaptionConfirm", "sPasswordDialogPasswordNotes",
                           "sPasswordDialogPassword", "sPasswordDialogPasswordConfirmation",
                           "sPasswordDialogPasswordNotMatch", "sPrintDialogAll", "sPrintDialogCurrentPage",
                           "sPrintDialogInvalidPageRanges", "sPrintDialogPageNumbersOutOfRange",
                           "sPrintDialogPages", "sPrintDialogRangeLegend", "sPrintDialogSelection"};
  for (const char* name : library) ids << QLatin1String(name);
  // 49 actions, 86 dialog texts, 8 password texts and 7 print texts make 150 identifiers.
  EXPECT_EQ(ids.size(), 49 + 86 + 8 + 7);
  // A set drops duplicates, so its size equals that of the list only when no identifier occurs
  // twice.
  EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
  for (const QString& id : ids) EXPECT_FALSE(FolivexerText(id.toLatin1().constData()).isEmpty()) << id.toStdString();

  // A translation of the zoom-in caption shows in the page menu at its next popup.
  auto viewer = viewertest::ShownViewer();
  viewer->LoadFromFile(Str(Fixtures().Text));
  TFolivexerPagePopupMenu menu(viewer.get());
  menu.Initialize();
  EXPECT_EQ(Rows(menu.Menu())[3], "Zoom In");
  auto& localizer = platform::TLocalizer::Instance();
  // Setting the translation does not touch the menu already built. Its captions are read again by
  // the next Initialize, which is why each change is followed by that call before the row is
  // compared.
  localizer.SetTranslation(QString::fromLatin1(FolivexerLocalizerProduct), QStringLiteral("sFolivexerActionZoomInCaption"),
                           QStringLiteral("Vergrößern"));
  menu.Initialize();
  EXPECT_EQ(Rows(menu.Menu())[3], "Vergrößern");
  // An empty translation brings the English text back. The localizer is shared by the whole
  // process, so without this step later tests would find the German caption in the menu.
  localizer.SetTranslation(QString::fromLatin1(FolivexerLocalizerProduct), QStringLiteral("sFolivexerActionZoomInCaption"),
                           QString());
  menu.Initialize();
  EXPECT_EQ(Rows(menu.Menu())[3], "Zoom In");
}

// The rotate-pages dialog and the file sizes read their identifiers when shown.
TEST(ViewerTexts, ATranslationChangesTheRotateDialogAndTheFileSizes) {
  // A default-constructed QLocale is a copy of the current default. It is kept so that the last
  // line can undo the setDefault below, which acts on the whole process. The expected "1,536"
  // needs the grouping of the US locale.
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  auto& localizer = platform::TLocalizer::Instance();
  const QString product = QString::fromLatin1(FolivexerLocalizerProduct);
  const auto translate = [&](const char* id, const QString& text) {
    localizer.SetTranslation(product, QLatin1String(id), text);
  };
  // Makes a new dialog on each call, since the texts are read when it is initialized. One text is
  // taken from each kind of control and they are joined with "|", so a single comparison covers
  // them all. With no viewer and no pages the page range reads "Selected 0 of 0".
  const auto shown = [] {
    TFolivexerRotatePagesDialogForm dialog(nullptr);
    dialog.Initialize(nullptr, {});
    QStringList texts{dialog.windowTitle(), dialog.cbRotation->itemText(0), dialog.lrbPageRangeAll->text(),
                      dialog.cbPageOrientation->itemText(1), dialog.lgPageRange->title()};
    return texts.join(u'|');
  };
  const QString english =
      QStringLiteral("Rotate Pages|90 Degrees Clockwise|&All|Portrait Pages|Page Range: Selected 0 of 0 Pages");
  EXPECT_EQ(shown(), english);
  // 1536 / 1024 gives 1.5 for the scaled value. The exact count follows in parentheses, grouped by
  // the default locale.
  EXPECT_EQ(TFolivexerDocumentProperties::FileSizeText(1536), QStringLiteral("1.5 KB (1,536 Bytes)"));

  translate("sFolivexerRotatePagesClockwise90DegreesDirection", QStringLiteral("90° im Uhrzeigersinn"));
  // The "&" marks a mnemonic. The combo box entry shows the text without it ("Hochformat"), while
  // the radio button keeps it ("A&lle").
  translate("sFolivexerRotatePagesPortraitOrientationSubset", QStringLiteral("&Hochformat"));
  // The translation must keep both %d placeholders, which are filled with the selected and the
  // total number of pages.
  translate("sFolivexerRotatePagesPageRange", QStringLiteral("%d von %d"));
  translate("sPrintDialogAll", QStringLiteral("A&lle"));
  translate("sFolivexerKiloBytes", QStringLiteral("KiB"));
  translate("sFolivexerBytes", QStringLiteral("Byte"));
  EXPECT_EQ(shown(), QStringLiteral("Rotate Pages|90° im Uhrzeigersinn|A&lle|Hochformat|0 von 0"));
  // Two identifiers meet in this text: the unit of the scaled value and the word after the exact
  // count. Both were translated above, so both have to change.
  EXPECT_EQ(TFolivexerDocumentProperties::FileSizeText(1536), QStringLiteral("1.5 KiB (1,536 Byte)"));
  EXPECT_EQ(FolivexerFormatFileSize(512, true), QStringLiteral("512 Byte"));

  // Takes back the six translations set above, so that the comparison after it sees English again
  // and other tests are not affected. The window title was not translated, so it has nothing to
  // undo.
  for (const char* id : {"sFolivexerRotatePagesClockwise90DegreesDirection",
                         "sFolivexerRotatePagesPortraitOrientationSubset", "sFolivexerRotatePagesPageRange",
                         "sPrintDialogAll", "sFolivexerKiloBytes", "sFolivexerBytes"})
    translate(id, QString());
  EXPECT_EQ(shown(), english);
  // The failed EXPECT checks above do not leave the test, so the old default locale is put back
  // after a mismatch as well.
  QLocale::setDefault(previous);
}

// --- Printing ------------------------------------------------------------------------

TEST(Printing, WithoutProvidersNothingPrintsOneProviderIsListedOnceAndTheFirstThatAcceptsPrints) {
  // The repository is shared by the process, so the count of 0 below also shows that no earlier
  // test left a provider registered.
  TPrintingRepository& repository = TPrintingRepository::Instance();
  QObject component;
  // None: no report, every operation does nothing.
  EXPECT_EQ(repository.Count(), 0);
  EXPECT_FALSE(repository.CanBuildReport(&component));
  repository.PageSetupReport(&component);
  repository.PreviewReport(&component);
  repository.PrintReport(&component);
  repository.PrintReport(&component, {1, 2});

  auto refusing = std::make_shared<TRecordingPrinter>(false);
  auto first = std::make_shared<TRecordingPrinter>(true);
  auto second = std::make_shared<TRecordingPrinter>(true);
  {
    // Twice registered: one entry; a provider that refuses is passed over.
    TRegistered r0(refusing);
    // The second registration must not be counted. TRegistered unregisters once, and the count of
    // 0 after the block shows that this one call is enough.
    repository.Register(refusing);
    EXPECT_EQ(repository.Count(), 1);
    // With a refusing provider alone the answer is the same as with none, although the count is 1.
    EXPECT_FALSE(repository.CanBuildReport(&component));
    // The order of these two lines matters: both providers accept, and the one registered earlier
    // has to get the calls.
    TRegistered r1(first);
    TRegistered r2(second);
    EXPECT_EQ(repository.Count(), 3);
    EXPECT_TRUE(repository.CanBuildReport(&component));
    repository.PageSetupReport(&component);
    repository.PreviewReport(&component);
    repository.PrintReport(&component);
    repository.PrintReport(&component, {2, 4, 5});
    // Each counter is exactly 1, which also shows that the flag arrived as true; a false would
    // have added 100. The call with a page list shows in Pages and must not raise Prints.
    EXPECT_EQ(first->PageSetups, 1);
    EXPECT_EQ(first->Previews, 1);
    EXPECT_EQ(first->Prints, 1);
    EXPECT_EQ(first->Pages, (std::vector<int32_t>{2, 4, 5}));
    // The second provider would have accepted too, so a sum of 0 shows that the repository stops
    // at the first match instead of calling them all.
    EXPECT_EQ(second->Prints + second->Previews + second->PageSetups, 0);
    EXPECT_EQ(refusing->Prints, 0);
  }
  EXPECT_EQ(repository.Count(), 0);
}

// A viewer that takes the Control key as held (the keyboard's own state offscreen is not).
class TControlViewer : public TFolivexer {
 public:
  bool IsControlKeyHeld() const override { return true; }
};

// Printing needs three things at once: a provider, a loaded document and the document's
// permission. The test adds or removes one at a time and compares CanPrint, the action and the
// menu row. The provider is taken away last, by the end of its block.
TEST(Printing, TheViewerPrintsWithAProviderALoadedDocumentAndThePermission) {
  orvotest::TempDir dir;
  // In qpdf's syntax the words after --encrypt are the user password, the owner password and the
  // key length. The restriction follows, and "--" closes the group. The two different passwords
  // let the same file be opened with and without the right to print.
  const auto noPrint = QpdfCopy(dir, "noprint.pdf",
                                {QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                                 QStringLiteral("256"), QStringLiteral("--print=none"), QStringLiteral("--")},
                                Fixtures().Text);
  auto viewer = std::make_unique<TControlViewer>();
  viewer->resize(700, 900);
  viewer->show();
  // The key press further down is sent to the viewport, so the window has to be up first. The
  // ASSERT ends the test if it does not appear.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer.get()));
  TFolivexerPagePopupMenu menu(viewer.get());
  auto provider = std::make_shared<TRecordingPrinter>(true);
  {
    TRegistered registered(provider);
    EXPECT_FALSE(viewer->CanPrint());  // nothing loaded
    viewer->LoadFromFile(Str(Fixtures().Text));
    EXPECT_TRUE(viewer->CanPrint());
    EXPECT_TRUE(viewer->Actions().ShowPrintForm->isEnabled());
    menu.Initialize();
    // Read after Initialize, because the "Print..." row depends on whether printing is possible at
    // that moment.
    const std::vector<std::string> rows = Rows(menu.Menu());
    // "Print..." after the rotations in a group of its own (no find panel).
    const auto at = std::find(rows.begin(), rows.end(), "Print...");
    // Has to be an ASSERT: the next two lines step back from `at`, and from the end iterator they
    // would compare the last rows of the menu instead.
    ASSERT_NE(at, rows.end());
    EXPECT_EQ(*(at - 1), "-");
    EXPECT_EQ(*(at - 2), "Rotate Counterclockwise");
    // The menu's command, the action and Ctrl+P print through the provider.
    menu.ExecuteCommand(6, 0);
    viewer->Actions().ShowPrintForm->trigger();
    // The shortcut depends on where the focus is, so the viewer takes it before the key is sent.
    viewer->setFocus();
    QTest::keyClick(viewer->viewport(), Qt::Key_P, Qt::ControlModifier);
    // One print for each of the three ways, all with the flag true.
    EXPECT_EQ(provider->Prints, 3);
    // Printing forbidden: the user password does not print, the owner's does.
    viewer->LoadFromFile(Str(noPrint), Answer(QStringLiteral("u")));
    EXPECT_FALSE(viewer->CanPrint());
    viewer->LoadFromFile(Str(noPrint), Answer(QStringLiteral("o")));
    EXPECT_TRUE(viewer->CanPrint());
  }
  // The document opened with the owner password is still loaded. The provider left with the block,
  // and that alone turns the answer to false.
  EXPECT_FALSE(viewer->CanPrint());
  // The action keeps its enabled state until it is refreshed. The provider went away outside the
  // viewer, so the test asks for the refresh before reading the action.
  viewer->UpdateActions();
  EXPECT_FALSE(viewer->Actions().ShowPrintForm->isEnabled());
}

// --- The page menu -------------------------------------------------------------------

TEST(PagePopupMenu, AsTheCheckProgramShowsItAndAsTheViewChangesIt) {
  auto viewer = viewertest::ShownViewer();
  CheckAsCheckProgram(*viewer);
  TFolivexerPagePopupMenu menu(viewer.get());
  // Without a document: no "Select All".
  menu.Initialize();
  const std::vector<std::string> empty = Rows(menu.Menu());
  EXPECT_EQ(std::count(empty.begin(), empty.end(), "Select All"), 0);
  EXPECT_EQ(empty.back(), "Document Properties...");

  viewer->LoadFromFile(Str(Fixtures().Numbers));
  // The history starts at the view of the zoom mode: no view group.
  EXPECT_FALSE(viewer->CanGoToPrevView());
  menu.Initialize();
  // The complete menu for a freshly loaded document: 16 rows, 5 of them separators. There is no
  // print row because no provider is registered, no find row because the panel is set to
  // fpdmNever, and no view rows because the history has no other entry.
  const std::vector<std::string> checkProgram{
      "Select Tool *",  "Hand Tool", "-", "Zoom In", "Zoom Out", "-", "Actual Size", "Zoom to Page Level *",
      "Fit Width",      "-",         "Rotate Clockwise", "Rotate Counterclockwise", "-", "Select All", "-",
      "Document Properties..."};
  EXPECT_EQ(Rows(menu.Menu()), checkProgram);
  // The numbers behind the 11 items above, in the same order: 13 is "Select Tool", 12 "Hand Tool",
  // and so on down to 7 for the properties. Commands 6, 10, 11 and 15 are missing because their
  // rows are not shown in this state.
  EXPECT_EQ(Commands(menu.Menu()), (std::vector<int32_t>{13, 12, 1, 2, 3, 4, 5, 8, 9, 14, 7}));
  // Index 13 counts the separators too and is the "Select All" row of the list above.
  EXPECT_EQ(menu.Menu().actions()[13]->statusTip(), QStringLiteral("Select all text in a document"));
  // Glyphs for all but the zoom modes and the properties.
  EXPECT_EQ(menu.ImageList().size(), 8u);
  // Drawing each icon shows that its glyph could really be produced; an icon object alone could
  // still be empty.
  for (const QIcon& icon : menu.ImageList()) EXPECT_FALSE(icon.pixmap(16, 16).isNull());

  // A previous view only: its group holds "Previous View" alone; then only a next one.
  viewer->GoToLastPage();
  ASSERT_TRUE(viewer->CanGoToPrevView());
  menu.Initialize();
  std::vector<std::string> rows = Rows(menu.Menu());
  // Rows 9 to 11, as the end iterator is exclusive. Without a view group row 10 is "Rotate
  // Clockwise"; the group moves the rotations down by two rows.
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 9, rows.begin() + 12),
            (std::vector<std::string>{"-", "Previous View", "-"}));
  // Going back puts the view at the start of its history again, so the previous item disappears
  // and the next one takes its row.
  viewer->GoToPrevView();
  menu.Initialize();
  rows = Rows(menu.Menu());
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 9, rows.begin() + 12),
            (std::vector<std::string>{"-", "Next View", "-"}));

  // The zoom limits, the actual size and the hand tool.
  const struct {
    int32_t Zoom;
    const char* ZoomIn;
    const char* ZoomOut;
    const char* Actual;
  } zooms[] = {{500, "Zoom In (off)", "Zoom Out", "Actual Size"},
               {10, "Zoom In", "Zoom Out (off)", "Actual Size"},
               {100, "Zoom In", "Zoom Out", "Actual Size *"}};
  // At 500 zooming in is off and at 10 zooming out is off, so these are the ends of the range. At
  // 100 "Actual Size" gets the tick. Row 7 has no tick in any of the three cases, since setting a
  // factor leaves the page level mode chosen at the start.
  for (const auto& z : zooms) {
    viewer->OptionsZoom().SetZoomFactor(z.Zoom);
    menu.Initialize();
    rows = Rows(menu.Menu());
    EXPECT_EQ(rows[3], z.ZoomIn) << z.Zoom;
    EXPECT_EQ(rows[4], z.ZoomOut) << z.Zoom;
    EXPECT_EQ(rows[6], z.Actual) << z.Zoom;
    EXPECT_EQ(rows[7], "Zoom to Page Level") << z.Zoom;
  }
  viewer->SetHandTool(true);
  menu.Initialize();
  rows = Rows(menu.Menu());
  EXPECT_EQ(rows[0], "Select Tool");
  EXPECT_EQ(rows[1], "Hand Tool *");
}

// Runs the commands by number, without opening the menu, and reads the effect from the viewer. The
// steps build on each other: each expected value assumes the state left by the step before, so
// they cannot be reordered.
TEST(PagePopupMenu, EveryCommandDoesWhatItsItemSays) {
  auto viewer = viewertest::ShownViewer();
  CheckAsCheckProgram(*viewer);
  viewer->LoadFromFile(Str(Fixtures().Numbers));
  TFolivexerPagePopupMenu menu(viewer.get());
  viewer->OptionsZoom().SetZoomFactor(100);
  const auto run = [&](int32_t command) { menu.ExecuteCommand(command, 0); };
  run(1);
  EXPECT_EQ(viewer->ZoomFactor(), 110);
  // Two steps of ten from 110 give 90. Starting below 100 makes sure that the next command really
  // has to change the factor to reach 100.
  run(2);
  run(2);
  EXPECT_EQ(viewer->ZoomFactor(), 90);
  run(3);
  EXPECT_EQ(viewer->ZoomFactor(), 100);
  // "Actual Size" sets a factor and no fitting mode, in contrast to commands 4 and 5, which are
  // checked by their mode.
  EXPECT_EQ(viewer->ZoomMode(), TPreviewZoomMode::pzmNone);
  run(4);
  EXPECT_EQ(viewer->ZoomMode(), TPreviewZoomMode::pzmPages);
  run(5);
  EXPECT_EQ(viewer->ZoomMode(), TPreviewZoomMode::pzmPageWidth);
  run(6);  // no provider: nothing
  run(8);
  EXPECT_EQ(viewer->RotationAngle(), TRotationAngle::raMinus90);
  // Twice in the other direction: from minus 90 through 0 to plus 90. This shows that the commands
  // turn relative to the current angle.
  run(9);
  run(9);
  EXPECT_EQ(viewer->RotationAngle(), TRotationAngle::raPlus90);
  viewer->SetCurrentPageIndex(5);
  ASSERT_TRUE(viewer->CanGoToPrevView());
  // The index is read at this point and the next checks are relative to it, so they do not depend
  // on how many entries the earlier steps left in the history.
  const int32_t entries = viewer->ViewStateHistory().CurrentViewStateIndex();
  run(10);
  EXPECT_EQ(viewer->ViewStateHistory().CurrentViewStateIndex(), entries - 1);
  run(11);
  EXPECT_EQ(viewer->ViewStateHistory().CurrentViewStateIndex(), entries);
  run(12);
  EXPECT_TRUE(viewer->HandTool());
  run(13);
  EXPECT_FALSE(viewer->HandTool());
  run(14);  // the selection's: nothing to see without one
  run(15);  // the find panel is never shown in the check program
  EXPECT_FALSE(viewer->IsFindPanelVisible());
  // 0 and 99 lie outside the numbers 1 to 15 used by the other steps. The calls just have to
  // return without throwing.
  run(0);
  run(99);
  // 7: the properties dialog opens modally over the viewer's window, for its document.
  QString title;
  // The title and the rows are copied out while the dialog is open, because the checks come after
  // it has closed.
  std::vector<std::pair<QString, QString>> items;
  WithModal(
      [&](QWidget* modal) {
        // For a dialog of another type both stay empty and the checks below fail. Escape is sent
        // in either case, so that run(7) returns and the test cannot hang.
        if (auto* form = dynamic_cast<TFolivexerDocumentPropertiesDialogForm*>(modal)) {
          title = form->DialogTitle();
          items = form->DialogItems();
        }
        QTest::keyClick(modal, Qt::Key_Escape);
      },
      [&] { run(7); });
  EXPECT_EQ(title, QStringLiteral("Document Properties"));
  // An ASSERT, since the next lines read items 0 and 12.
  ASSERT_EQ(items.size(), 14u);
  EXPECT_EQ(items[0], std::make_pair(QStringLiteral("File:"), QStringLiteral("numbers.pdf")));
  EXPECT_EQ(items[12], std::make_pair(QStringLiteral("Number of Pages:"), QStringLiteral("12")));
  // Without a document the dialog does not open.
  viewer->Clear();
  // Called without WithModal, because there should be nothing to close. A dialog opening here
  // would block the test in this call.
  run(7);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// One encrypted copy is opened with both passwords: the user's is bound by the extraction setting
// and the owner's is not. An unencrypted file serves as the case without restriction. Both menus
// and CanCopy must agree each time.
TEST(CopyPopupMenus, CopyIsEnabledWhereTheDocumentAllowsExtraction) {
  orvotest::TempDir dir;
  const auto noExtract = QpdfCopy(dir, "noextract.pdf",
                                  {QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                                   QStringLiteral("256"), QStringLiteral("--extract=n"), QStringLiteral("--")},
                                  Fixtures().Text);
  auto viewer = viewertest::ShownViewer();
  // The two menus live through all the cases, so Initialize has to work out the enabled state
  // again for each document. The cases go from enabled to disabled and back, which would show a
  // state carried over.
  TFolivexerImagePopupMenu image(viewer.get());
  TFolivexerTextPopupMenu text(viewer.get());
  const struct {
    std::filesystem::path File;
    QString Password;
    bool Enabled;
  } cases[] = {{Fixtures().Text, {}, true}, {noExtract, QStringLiteral("u"), false},
               {noExtract, QStringLiteral("o"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Password.toStdString());
    // An empty password marks the unencrypted file, which is loaded without a callback.
    if (c.Password.isEmpty())
      viewer->LoadFromFile(Str(c.File));
    else
      viewer->LoadFromFile(Str(c.File), Answer(c.Password));
    image.Initialize();
    text.Initialize();
    EXPECT_EQ(Rows(image.Menu()), (std::vector<std::string>{c.Enabled ? "Copy Image" : "Copy Image (off)"}));
    EXPECT_EQ(Rows(text.Menu()), (std::vector<std::string>{c.Enabled ? "Copy" : "Copy (off)"}));
    EXPECT_EQ(Commands(image.Menu()), (std::vector<int32_t>{1}));
    EXPECT_EQ(viewer->CanCopy(), c.Enabled);
  }
}

// The menus for bookmarks and thumbnails ask a host interface for their state and send commands
// back to it. Small hosts written here stand for the panes, so the state can be set directly and
// the calls recorded.
TEST(PanePopupMenus, FindOptionsBookmarksAndThumbnailsMenusFollowTheirPanes) {
  auto viewer = viewertest::ShownViewer();
  viewer->LoadFromFile(Str(Fixtures().Text));
  TFolivexerFindPanelOptionsPopupMenu find(viewer.get());
  find.Initialize();
  EXPECT_EQ(Rows(find.Menu()), (std::vector<std::string>{"Case Sensitive", "Whole Words Only"}));
  // Command 1 switches the whole-words option. The tick shows after the next Initialize, which
  // reads the option again.
  find.ExecuteCommand(1, 0);
  find.Initialize();
  EXPECT_EQ(Rows(find.Menu()), (std::vector<std::string>{"Case Sensitive", "Whole Words Only *"}));

  // Two of the answers shape the expected rows: CanExpandCurrentBookmark returns false, which
  // turns the first row off, and Expanded selects between the captions "Collapse" and "Expand".
  // The actions append a word to Calls, so one string shows both which were called and in what
  // order.
  struct TBookmarks : IFolivexerBookmarksMenuHost {
    bool HasSelectedBookmark() const override { return Selected; }
    bool CanExpandCurrentBookmark() const override { return false; }
    bool IsTopLevelBookmarkExpanded() const override { return Expanded; }
    bool IsBookmarkListEmpty() const override { return false; }
    void GoToBookmark() override { Calls += "go "; }
    void PrintPages() override { Calls += "pages "; }
    void PrintSections() override { Calls += "sections "; }
    void ExpandOrCollapseTopLevelBookmarks() override { Calls += "toplevel "; }
    void ExpandCurrentBookmark() override { Calls += "current "; }
    bool Selected = true, Expanded = true;
    std::string Calls;
  } bookmarks;
  TFolivexerBookmarksPageOptionsPopupMenu options(viewer.get(), &bookmarks);
  options.Initialize();
  EXPECT_EQ(Rows(options.Menu()),
            (std::vector<std::string>{"Expand Current Bookmark (off)", "-", "Collapse Top-Level Bookmarks", "-",
                                      "Hide After Use", "-", "Text Size", "-", "Go to Bookmark"}));
  // Row 6 is "Text Size", separators included. It is the one row looked into here that carries a
  // submenu.
  const QMenu* size = options.Menu().actions()[6]->menu();
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(Rows(*size), (std::vector<std::string>{"Small *", "Medium", "Large"}));
  // Commands 10 and 1 reach the host, in this order. 12 and 13 leave no word in Calls; their
  // effect is in the viewer's navigation pane options, which the next lines read.
  for (int32_t command : {10, 1, 12, 13}) options.ExecuteCommand(command, 0);
  EXPECT_EQ(bookmarks.Calls, "toplevel go ");
  EXPECT_TRUE(viewer->OptionsNavigationPane().Bookmarks().HideAfterUse());
  EXPECT_EQ(viewer->OptionsNavigationPane().Bookmarks().TextSize(), TFolivexerBookmarksTextSize::btsLarge);
  // The host's answer is changed behind the menu's back, so the menu has to be built again before
  // the caption can differ.
  bookmarks.Expanded = false;
  options.Initialize();
  EXPECT_EQ(Rows(options.Menu())[2], "Expand Top-Level Bookmarks");
  EXPECT_EQ(Rows(options.Menu())[4], "Hide After Use *");

  // Size starts at the minimum of 160, which is why "Reduce Page Thumbnails" is off in the
  // expected rows. The enlarge and reduce calls do not clamp, so the host shows exactly how often
  // it was called. The print rows are missing because no provider is registered.
  struct TThumbnails : IFolivexerThumbnailsMenuHost {
    int32_t ThumbnailSize() const override { return Size; }
    int32_t MinThumbnailSize() const override { return 160; }
    int32_t MaxThumbnailSize() const override { return 1000; }
    void EnlargeThumbnails() override { Size += 50; }
    void ReduceThumbnails() override { Size -= 50; }
    void PrintSelectedPages() override {}
    void RotateSelectedPages() override { ++Rotations; }
    int32_t Size = 160, Rotations = 0;
  } thumbnails;
  TFolivexerThumbnailsPopupMenu menu(viewer.get(), &thumbnails);
  menu.Initialize();
  EXPECT_EQ(Rows(menu.Menu()), (std::vector<std::string>{"Rotate Pages...", "-", "Enlarge Page Thumbnails",
                                                         "Reduce Page Thumbnails (off)"}));
  // Five steps of 50 from 160 give 410. Command 3 then asks for the rotation and leaves the size
  // alone.
  for (int i = 0; i < 5; ++i) menu.ExecuteCommand(0, 0);
  menu.ExecuteCommand(3, 0);
  EXPECT_EQ(thumbnails.Size, 410);
  EXPECT_EQ(thumbnails.Rotations, 1);
}

// --- Document properties -------------------------------------------------------------

namespace {

// The local time zone of the process (and the programs it starts) while it lives.
struct TLocalZone {
  // By the time this body runs, FOld already holds the earlier value, because members are
  // initialized before the constructor body.
  explicit TLocalZone(const char* zone) { Set(zone); }
  ~TLocalZone() {
    // A null value means that TZ was not set at all. It must then be removed again, since a
    // variable left empty is not the same as a missing one and would not bring back the system's
    // zone.
    if (FOld.isNull()) {
      qunsetenv("TZ");
      tzset();
    } else {
      Set(FOld);
    }
  }
  // A copy would put the old zone back at the end of its own life, while the first object still
  // needs the new one.
  TLocalZone(const TLocalZone&) = delete;
  TLocalZone& operator=(const TLocalZone&) = delete;
  static void Set(const QByteArray& zone) {
    qputenv("TZ", zone);
    // The C library keeps the zone it has read, so a change of the variable has to be announced
    // with tzset. Programs started later inherit the variable itself.
    tzset();
  }
  // The initializer reads the variable before Set changes it. Moving this read behind the call to
  // Set would save the new zone and lose the old one.
  QByteArray FOld = qgetenv("TZ");
};

}  // namespace


TEST(DocumentProperties, SizesDatesVersionsAndPageSizes) {
  const QLocale previous;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // 1024 itself still counts as bytes; the kilobyte form starts one above it. 1025 / 1024 is about
  // 1.001, shown as "1" without a decimal, and 1572864 / 1024 / 1024 is 1.5.
  EXPECT_EQ(TFolivexerDocumentProperties::FileSizeText(1024), QStringLiteral("1024 Bytes (1,024 Bytes)"));
  EXPECT_EQ(TFolivexerDocumentProperties::FileSizeText(1025), QStringLiteral("1 KB (1,025 Bytes)"));
  EXPECT_EQ(TFolivexerDocumentProperties::FileSizeText(1572864), QStringLiteral("1.5 MB (1,572,864 Bytes)"));
  // Put back at this point because FileSizeText used the default locale, while the functions
  // tested below are given theirs as an argument.
  QLocale::setDefault(previous);

  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QLocale german(QLocale::German, QLocale::Germany);
  TDateTime midnight = 0, afternoon = 0;
  ASSERT_TRUE(TPDFUtils::TryEncodeDateTime(2024, 3, 5, 0, 0, 0, 0, midnight));
  ASSERT_TRUE(TPDFUtils::TryEncodeDateTime(2024, 3, 5, 14, 30, 15, 0, afternoon));
  // Local time (UTC here) for the dates without a zone; the year in four digits.
  const TLocalZone zone("UTC");
  for (const QLocale& locale : {english, german}) {
    const QString date = locale == german ? QStringLiteral("05.03.2024") : QStringLiteral("3/5/2024");
    // A time of exactly midnight is taken as no time, so the date stands alone.
    EXPECT_EQ(TFolivexerDocumentProperties::DateText(midnight, PDFNoDateZone, locale), date);
    const QString withTime = TFolivexerDocumentProperties::DateText(afternoon, PDFNoDateZone, locale);
    EXPECT_TRUE(withTime.startsWith(date + u' ')) << withTime.toStdString();
    // Minutes and seconds only, because the hour is written differently in the two locales: 2 PM
    // in one and 14 in the other.
    EXPECT_TRUE(withTime.contains(QStringLiteral("30:15"))) << withTime.toStdString();
    EXPECT_TRUE(TFolivexerDocumentProperties::DateText(PDFNullDate, PDFNoDateZone, locale).isEmpty());
  }
  // Written at 14:30:15 two hours east of UTC: 12:30:15 UTC.
  EXPECT_EQ(TFolivexerDocumentProperties::DateText(afternoon, -120, german), QStringLiteral("05.03.2024 12:30:15"));

  // The text is the higher of the version in the document and the one in the header: 1.7 wins over
  // a header of 1.4, and a header of 2.0 wins over 1.7. An empty header leaves the document's
  // version.
  const struct {
    TPDFVersion Version;
    const char* Header;
    const char* Text;
  } versions[] = {{TPDFVersion::v1_0, "1.0", "1.0"}, {TPDFVersion::v1_4, "1.4", "1.4"},
                  {TPDFVersion::v1_7, "1.4", "1.7"}, {TPDFVersion::v1_7, "1.7", "1.7"},
                  {TPDFVersion::v1_7, "2.0", "2.0"}, {TPDFVersion::v1_7, "", "1.7"}};
  for (const auto& v : versions)
    EXPECT_EQ(TFolivexerDocumentProperties::VersionText(v.Version, QLatin1String(v.Header)).toStdString(), v.Text);

  // Points become inches by dividing by 72, rounded to one decimal: 595.28 / 72 is 8.27, shown as
  // 8.3, and 841.89 / 72 is 11.69, shown as 11.7. A whole number such as 792 / 72 = 11 has no
  // decimal, and the decimal sign follows the locale.
  EXPECT_EQ(TFolivexerDocumentProperties::PageSizeText(595.28, 841.89, 1, english), QStringLiteral("8.3 x 11.7 in"));
  EXPECT_EQ(TFolivexerDocumentProperties::PageSizeText(612, 792, 1, german), QStringLiteral("8,5 x 11 in"));
  // The third argument scales both sides: 72 / 72 * 2 is 2 and 36 / 72 * 2 is 1.
  EXPECT_EQ(TFolivexerDocumentProperties::PageSizeText(72, 36, 2, english), QStringLiteral("2 x 1 in"));
  // The last slash stays, so a file in the root directory still has "/" as its location instead of
  // an empty text.
  EXPECT_EQ(TFolivexerDocumentProperties::LocationText(QStringLiteral("/a/b/c.pdf")), QStringLiteral("/a/b/"));
  EXPECT_EQ(TFolivexerDocumentProperties::LocationText(QStringLiteral("/c.pdf")), QStringLiteral("/"));
  EXPECT_TRUE(TFolivexerDocumentProperties::LocationText(QString()).isEmpty());
}

// The values a file gives, against pdfinfo: a 2.0 file shows its version, a
// turned landscape page its sides exchanged, a stream no file or location.
TEST(DocumentProperties, ATwoPointZeroFileATurnedPageAndAStream) {
  ORVO_REQUIRE_TOOL("pdfinfo");
  orvotest::TempDir dir;
  const auto v20 = QpdfCopy(dir, "v20.pdf", {QStringLiteral("--force-version=2.0")}, Fixtures().Text);
  // "+90:3" adds a quarter turn to page 3 and leaves the other pages as they are. That page has
  // index 2 in the Load call below, since Load counts from 0 and qpdf from 1.
  const auto turned = QpdfCopy(dir, "turned.pdf", {QStringLiteral("--rotate=+90:3")}, Fixtures().Scans);
  auto viewer = viewertest::ShownViewer();
  const QLocale english(QLocale::English, QLocale::UnitedStates);

  viewer->LoadFromFile(Str(v20));
  EXPECT_EQ(TFolivexerDocumentProperties::Load(*viewer->Document(), viewer->PageCount(), 0, english).Version,
            QStringLiteral("2.0"));
  // Confirms with a second program that the copy really is a 2.0 file, so the check above cannot
  // pass on an unchanged one.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("PDF version: +2\\.0"))
                  .match(QString::fromStdString(orvotest::Run(QStringLiteral("pdfinfo"), {Str(v20)}).out))
                  .hasMatch());

  viewer->LoadFromFile(Str(turned));
  // -f and -l limit the page rows to page 3, whose size and rotation are read below.
  const auto info = orvotest::Run(QStringLiteral("pdfinfo"),
                                  {QStringLiteral("-f"), QStringLiteral("3"), QStringLiteral("-l"), QStringLiteral("3"),
                                   Str(turned)});
  const QRegularExpression size(QStringLiteral("Page +3 size: +([0-9.]+) x ([0-9.]+) pts"));
  const auto m = size.match(QString::fromStdString(info.out));
  ASSERT_TRUE(m.hasMatch()) << info.out;
  ASSERT_TRUE(QRegularExpression(QStringLiteral("Page +3 rot: +90")).match(QString::fromStdString(info.out)).hasMatch())
      << info.out;
  const double width = m.captured(1).toDouble(), height = m.captured(2).toDouble();
  ASSERT_GT(width, height);  // a landscape page, shown upright after the turn
  const auto props = TFolivexerDocumentProperties::Load(*viewer->Document(), viewer->PageCount(), 2, english);
  // pdfinfo gives the sides before the turn, so they are passed in exchanged order: height first,
  // then width.
  EXPECT_EQ(props.PageSize, TFolivexerDocumentProperties::PageSizeText(height, width, 1, english));
  EXPECT_EQ(props.PageCount, QStringLiteral("3"));
  EXPECT_EQ(props.File, QStringLiteral("turned.pdf"));
  EXPECT_EQ(props.Location, Str(dir.Path()) + u'/');

  // The same file as on disk, but read through a stream. The viewer gets no path, while the page
  // data must still be there.
  std::ifstream stream(Fixtures().Text, std::ios::binary);
  viewer->LoadFromStream(stream);
  const auto fromStream = TFolivexerDocumentProperties::Load(*viewer->Document(), viewer->PageCount(), 0, english);
  EXPECT_TRUE(fromStream.File.isEmpty());
  EXPECT_TRUE(fromStream.Location.isEmpty());
  EXPECT_FALSE(fromStream.PageSize.isEmpty());
}

// The dialog of every sample file against pdfinfo.
TEST(DocumentProperties, TheDialogOfEverySampleFileAgreesWithPdfinfo) {
  ORVO_REQUIRE_CORPUS("sample-files");
  ORVO_REQUIRE_TOOL("pdfinfo");
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(orvotest::CorpusDir() / "sample-files"))
    if (entry.is_regular_file() && entry.path().extension() == ".pdf") files.push_back(entry.path());
  // Directory iteration has no defined order. Sorting lets the files run in the same order each
  // time, which makes failures comparable.
  std::sort(files.begin(), files.end());
  // Without this an empty or nearly empty directory would pass, as the loop would have little or
  // nothing to check.
  ASSERT_GT(files.size(), 20u);
  // Local time is Berlin's, for this program and for pdfinfo.
  const TLocalZone zone("Europe/Berlin");
  auto viewer = viewertest::ShownViewer();
  const QLocale german(QLocale::German, QLocale::Germany);
  // The month names as pdfinfo prints them, in calendar order, so that the index plus one is the
  // month's number.
  const QStringList months{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The groups are 1 for the month, 2 the day, 3 the whole time, 4 and 5 the hour and minute, and
  // 6 the year. The seconds are matched without a group, so the year is 6 and not 7.
  const QRegularExpression pdfinfoDate(QStringLiteral("^\\w+ (\\w+) +(\\d+) ((\\d\\d):(\\d\\d):(?:\\d\\d)) (\\d{4})"));
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const bool locked = file.string().find("005-libreoffice-writer-password") != std::string::npos;
    const QString password = locked ? QStringLiteral("openpassword") : QString();
    QStringList args{QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1")};
    if (locked) args << QStringLiteral("-upw") << password;
    // The file name is appended last, after the options, as pdfinfo expects it.
    const auto r = orvotest::Run(QStringLiteral("pdfinfo"), args << Str(file));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::map<QString, QString> info;
    for (const QString& line : QString::fromUtf8(r.out.data(), qsizetype(r.out.size())).split(u'\n')) {
      // Split at the first colon only, so a value with colons of its own, such as a time, stays
      // whole. Lines without a colon, or starting with one, are skipped.
      const qsizetype colon = line.indexOf(u':');
      if (colon > 0) info[line.left(colon)] = line.mid(colon + 1).trimmed();
    }
    try {
      viewer->LoadFromFile(Str(file), Answer(password));
    } catch (const std::exception& e) {
      // The engine refuses the file whose cross-reference table pdfinfo has
      // to rebuild (a reader matter; no document, no dialog); no other.
      EXPECT_NE(file.string().find("017-unreadable-meta-data"), std::string::npos) << e.what();
      // After the refused load the viewer must not still hold the document of the previous turn of
      // the loop. There is then nothing to compare, so the loop goes on with the next file.
      EXPECT_FALSE(viewer->IsDocumentLoaded());
      continue;
    }
    TFolivexerDocumentPropertiesDialogForm form(viewer.get());
    form.Initialize(*viewer);
    std::map<QString, QString> shown;
    for (const auto& [caption, text] : form.DialogItems()) shown[caption] = text;
    // A field that pdfinfo does not print gives an empty text, which matches an empty value in the
    // dialog. Asking count first keeps the lookup from adding empty entries to the map.
    const auto field = [&](const char* name) { return info.count(QLatin1String(name)) ? info[QLatin1String(name)] : QString(); };
    EXPECT_EQ(shown[QStringLiteral("File:")], QString::fromStdString(file.filename().string()));
    // Our values are trimmed because those of pdfinfo were trimmed when its output was split.
    EXPECT_EQ(shown[QStringLiteral("Title:")].trimmed(), field("Title"));
    EXPECT_EQ(shown[QStringLiteral("Author:")].trimmed(), field("Author"));
    EXPECT_EQ(shown[QStringLiteral("Subject:")].trimmed(), field("Subject"));
    EXPECT_EQ(shown[QStringLiteral("Keywords:")].trimmed(), field("Keywords"));
    EXPECT_EQ(shown[QStringLiteral("Application:")].trimmed(), field("Creator"));
    EXPECT_EQ(shown[QStringLiteral("Producer:")].trimmed(), field("Producer"));
    EXPECT_EQ(shown[QStringLiteral("Version:")], field("PDF version"));
    EXPECT_EQ(shown[QStringLiteral("Number of Pages:")], field("Pages"));
    // The dialog's own date is compared only for being present. Its content is checked below
    // through Load with the German locale, whose form can be built here.
    EXPECT_EQ(shown[QStringLiteral("Created:")].isEmpty(), field("CreationDate").isEmpty());
    EXPECT_EQ(shown[QStringLiteral("Location:")], Str(file.parent_path()) + u'/');
    // The dates in local time with a four-digit year, as pdfinfo gives them
    // ("Tue Dec 15 20:09:30 2026 CET").
    const auto props = TFolivexerDocumentProperties::Load(*viewer->Document(), viewer->PageCount(), 0, german);
    for (const auto& [ours, name] : {std::pair{props.Created, "CreationDate"}, std::pair{props.Modified, "ModDate"}}) {
      const auto d = pdfinfoDate.match(field(name));
      // No date that can be read in pdfinfo's output means that ours has to be empty too.
      if (!d.hasMatch()) {
        EXPECT_TRUE(ours.isEmpty()) << name << ": " << ours.toStdString();
        continue;
      }
      // A name not in the list gives index -1 and so month 0, which makes the expected date "00"
      // and fails the comparison instead of passing quietly.
      const int month = int(months.indexOf(d.captured(1))) + 1;
      // Day and month are filled up to two digits, so day 5 of March 2024 becomes "05.03.2024".
      QString expected = QStringLiteral("%1.%2.%3")
                             .arg(d.captured(2).toInt(), 2, 10, QLatin1Char('0'))
                             .arg(month, 2, 10, QLatin1Char('0'))
                             .arg(d.captured(6));
      // A time of midnight is left out, the same rule DateText follows.
      if (d.captured(3) != QLatin1String("00:00:00")) expected += u' ' + d.captured(3);
      // "D:20230410074654Z07'46'": "Z" says UTC, and so the date is read
      // here; pdfinfo applies the offset after it.
      if (file.filename() == "output_with_metadata_pymupdf.pdf" && name == std::string("CreationDate")) {
        // 07:46:54 UTC is 09:46:54 in Berlin, where summer time applies in April.
        EXPECT_EQ(ours, QStringLiteral("10.04.2023 09:46:54"));
        continue;
      }
      EXPECT_EQ(ours, expected) << name;
    }
    // Every wrapped value shows whole in the dialog.
    form.show();
    // The labels get their final width and height when the layout has run, which needs the event
    // loop. The heights read below would not be valid before that.
    QCoreApplication::processEvents();
    for (const char* name : {"lbTitle", "lbAuthor", "lbSubject", "lbKeywords", "lbApplication", "lbProducer"}) {
      const QLabel* label = form.findChild<QLabel*>(QLatin1String(name));
      ASSERT_NE(label, nullptr);
      EXPECT_TRUE(label->wordWrap()) << name;
      if (!label->text().isEmpty()) {
        // For wrapped text the height needed depends on the width. A label lower than
        // heightForWidth at its actual width would cut off its last lines.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name << ": " << label->text().toStdString();
      }
    }
    form.hide();
    // pdfinfo prints the number followed by the word "bytes"; the first word is the number.
    const QString bytes = field("File size").section(u' ', 0, 0);
    // Only the part in parentheses is compared, since pdfinfo has no scaled value to hold against
    // the rest. The default locale does the grouping here.
    EXPECT_TRUE(shown[QStringLiteral("File Size:")].endsWith(
        u'(' + QLocale().toString(bytes.toLongLong()) + u' ' + FolivexerText("sFolivexerBytes") + u')'))
        << shown[QStringLiteral("File Size:")].toStdString();
    // The first page's sides in inches, exchanged for a quarter turn.
    const QRegularExpression size(QStringLiteral("^([0-9.]+) x ([0-9.]+) pts"));
    // pdfinfo pads the page number to four columns when it is asked for a range, hence the blanks
    // in the key.
    const auto m = size.match(field("Page    1 size"));
    ASSERT_TRUE(m.hasMatch()) << field("Page    1 size").toStdString();
    double w = m.captured(1).toDouble() / 72, h = m.captured(2).toDouble() / 72;
    const int rot = field("Page    1 rot").toInt();
    // True for 90 and 270 degrees. A page of 595 x 842 points turned by 90 is then expected as
    // about 11.7 x 8.3 inches.
    if (rot % 180 == 90) std::swap(w, h);
    // Accepts either decimal sign, because the dialog writes numbers by the locale. The comma is
    // replaced by a point before the conversion below.
    const QRegularExpression inches(QStringLiteral("^([0-9]+(?:[.,][0-9])?) x ([0-9]+(?:[.,][0-9])?) in$"));
    const auto ours = inches.match(shown[QStringLiteral("Page Size:")]);
    ASSERT_TRUE(ours.hasMatch()) << shown[QStringLiteral("Page Size:")].toStdString();
    // Rounding to one decimal can be off by up to 0.05; the extra 0.001 covers the rounding in
    // pdfinfo's own figures.
    EXPECT_NEAR(ours.captured(1).replace(u',', u'.').toDouble(), w, 0.051);
    EXPECT_NEAR(ours.captured(2).replace(u',', u'.').toDouble(), h, 0.051);
  }
}

// --- The password dialog -------------------------------------------------------------

TEST(PasswordDialog, ItsThreeModes) {
  TFolivexerDialogsLookAndFeel look;
  // Items are pairs of caption and text, compared whole and in order. The note of the confirmation
  // mode has no caption, and the fields for typing start with an empty text. Reveal tells whether
  // the action that shows the typed text is offered, which is not the case where the password is
  // typed twice.
  const struct {
    TPasswordDialogFormMode Mode;
    const char* Title;
    std::vector<std::pair<QString, QString>> Items;
    bool Reveal;
  } modes[] = {
      {TPasswordDialogFormMode::pdmNew,
       "Password Protection",
       {{QStringLiteral("Enter password:"), {}}, {QStringLiteral("Reenter password to proceed:"), {}}},
       false},
      {TPasswordDialogFormMode::pdmQuery, "Password Protection", {{QStringLiteral("Enter password:"), {}}}, true},
      {TPasswordDialogFormMode::pdmConfirmation,
       "Confirm Password",
       {{QStringLiteral("Reenter password to proceed:"), {}},
        {QString(), QStringLiteral("Caution: If you lose or forget the password, it cannot be recovered. It's "
                                   "recommended that you keep it in a safe place.")}},
       true}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.Title);
    TPasswordDialogForm form(nullptr);
    form.Initialize(look, m.Mode);
    EXPECT_EQ(form.DialogTitle().toStdString(), m.Title);
    EXPECT_EQ(form.DialogItems(), m.Items);
    EXPECT_EQ(form.PasswordRevealAction()->isVisible(), m.Reveal);
    // The text starts hidden in all three modes. Where the action is offered, triggering it has to
    // make the text readable.
    EXPECT_EQ(form.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.OkButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(form.CancelButton()->text(), QStringLiteral("Cancel"));
    if (m.Reveal) {
      form.PasswordRevealAction()->trigger();
      EXPECT_EQ(form.PasswordEdit()->echoMode(), QLineEdit::Normal);
    }
  }

  // pdmNew: two different texts keep the dialog open with the message; equal ones close it.
  TPasswordDialogForm form(nullptr);
  form.Initialize(look, TPasswordDialogFormMode::pdmNew);
  // open() returns at once, unlike exec(), so the test can fill in the fields and click the button
  // itself.
  form.open();
  form.PasswordEdit()->setText(QStringLiteral("eins"));
  form.RepeatPasswordEdit()->setText(QStringLiteral("zwei"));
  QString message;
  // The form is modal as well, but the click opens the message box before the timer first fires.
  // The box is then the active modal widget, and Return closes it.
  WithModal(
      [&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) message = box->text();
        QTest::keyClick(modal, Qt::Key_Return);
      },
      [&] { form.OkButton()->click(); });
  EXPECT_EQ(message, QStringLiteral("The passwords do not match."));
  EXPECT_TRUE(form.isVisible());
  form.RepeatPasswordEdit()->setText(QStringLiteral("eins"));
  form.OkButton()->click();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);

  // Execute: Cancel leaves the password as it was; OK hands back the typed text.
  const auto type = [](const QString& text, Qt::Key key) {
    // The step for WithModal: it replaces whatever the field holds and then presses the key that
    // ends the dialog. The field is found by its object name, so the same step serves the query
    // and the confirmation dialog.
    return [text, key](QWidget* modal) {
      if (auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("edPassword"))) {
        edit->clear();
        QTest::keyClicks(edit, text);
      }
      QTest::keyClick(modal, key);
    };
  };
  QString password = QStringLiteral("before");
  // Starts as true, so that the false checked below must come from Execute. In the same way,
  // "before" would be lost if the typed "x" were handed back after Escape.
  bool ok = true;
  WithModal(type(QStringLiteral("x"), Qt::Key_Escape), [&] {
    ok = TPasswordDialogForm::Execute(nullptr, look, nullptr, password, TPasswordDialogFormMode::pdmQuery);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(password, QStringLiteral("before"));
  WithModal(type(QStringLiteral("geheim"), Qt::Key_Return), [&] {
    // The caption is passed by pointer. The call above passes null for it, this one its own text,
    // and the password must come back in both the same way: through the reference, on OK only.
    const QString caption = QStringLiteral("Own caption");
    ok = TPasswordDialogForm::Execute(nullptr, look, &caption, password, TPasswordDialogFormMode::pdmQuery);
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(password, QStringLiteral("geheim"));
  // The confirmation: the same text passes, another one shows the message and fails.
  WithModal(type(QStringLiteral("geheim"), Qt::Key_Return),
            [&] { ok = TPasswordDialogForm::ExecuteConfirmation(nullptr, look, QStringLiteral("geheim")); });
  EXPECT_TRUE(ok);
  // The text stored earlier is the very one expected below, so without clearing it the check would
  // pass even if no box appeared.
  message.clear();
  WithModal(type(QStringLiteral("anders"), Qt::Key_Return), [&] {
    // A second timer is needed because WithModal's stops at its first dialog, and that one is the
    // password dialog. Return there opens the message box in yet another nested loop. This timer
    // ignores ticks without a message box, so it can run from the start, and it lives until
    // ExecuteConfirmation has returned.
    QTimer later;
    later.setInterval(20);
    QObject::connect(&later, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        message = box->text();
        box->accept();
      }
    });
    later.start();
    ok = TPasswordDialogForm::ExecuteConfirmation(nullptr, look, QStringLiteral("geheim"));
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(message, QStringLiteral("The passwords do not match."));
}

// The viewer asks with its dialog: the right password at the third prompt
// opens, three wrong ones (an empty one among them) or Cancel end with the
// wrong-password message; with PasswordCancelAborts Cancel ends quietly.
TEST(PasswordDialog, TheViewerAsksUpToThreeTimes) {
  auto viewer = viewertest::ShownViewer();
  // One run of the asking loop. Answers are typed in order, one for each prompt: std::nullopt
  // presses Escape, while an empty QString presses Return on an empty field, which counts as a
  // wrong password and not as a cancel.
  struct TCase {
    const char* Name;
    std::vector<std::optional<QString>> Answers;
    bool CancelAborts;
    const char* Outcome;  // "loaded", "wrong", "abort"
  };
  const TCase cases[] = {
      {"user at the third", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("user")}, false, "loaded"},
      {"owner", {QStringLiteral("owner")}, false, "loaded"},
      {"three wrong", {QStringLiteral("a"), QString(), QStringLiteral("c")}, false, "wrong"},
      {"cancel", {std::nullopt}, false, "wrong"},
      {"cancel quietly", {QStringLiteral("a"), std::nullopt}, true, "abort"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    viewer->SetPasswordCancelAborts(c.CancelAborts);
    std::vector<std::vector<std::pair<QString, QString>>> shown;
    QTimer timer;
    timer.setInterval(20);
    // Remembers the dialog already answered, so that further ticks during its closing do not type
    // again. A QPointer becomes null when the dialog is destroyed; a plain pointer could match the
    // next dialog if that were created at the same address.
    QPointer<QWidget> last;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* dialog = dynamic_cast<TFolivexerPasswordDialogForm*>(QApplication::activeModalWidget());
      // Unlike WithModal this timer keeps running, because one load can bring up to three dialogs.
      if (!dialog || dialog == last.data()) return;
      last = dialog;
      shown.push_back(dialog->DialogItems());
      const size_t i = shown.size() - 1;
      // A prompt beyond the listed answers is cancelled as well, so an additional one ends in a
      // failed count below instead of blocking the test.
      if (i >= c.Answers.size() || !c.Answers[i]) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        return;
      }
      QTest::keyClicks(dialog->PasswordEdit(), *c.Answers[i]);
      QTest::keyClick(dialog->PasswordEdit(), Qt::Key_Return);
    });
    timer.start();
    // Stays "loaded" when LoadFromFile returns normally. The two handlers replace it, and an
    // exception of any other type would end the test as a failure.
    std::string outcome = "loaded";
    try {
      viewer->LoadFromFile(Str(Fixtures().Encrypted));
    } catch (const EPDFAbortException&) {
      outcome = "abort";
    } catch (const EPDFEncryptionException& e) {
      outcome = "wrong";
      EXPECT_STREQ(e.what(), "The password you supplied is not correct.");
    }
    timer.stop();
    EXPECT_EQ(outcome, c.Outcome);
    // After a wrong password or an abort the viewer must hold no document, even when the case
    // before it had loaded one.
    EXPECT_EQ(viewer->IsDocumentLoaded(), outcome == "loaded");
    // Has to stop the test when no dialog appeared, because shown[0] is read next.
    ASSERT_FALSE(shown.empty());
    const std::vector<std::pair<QString, QString>> first{
        {QString(), QStringLiteral("This document is password protected. Enter a valid user or owner password to open it.")},
        {QStringLiteral("Password:"), QString()}};
    EXPECT_EQ(shown[0], first);
    // Asked again, the dialog says the last one was wrong.
    for (size_t i = 1; i < shown.size(); ++i) {
      // The first prompt has two rows. A repeated one has three, with the message in front of them
      // as row 0.
      ASSERT_EQ(shown[i].size(), 3u);
      EXPECT_EQ(shown[i][0].second, QStringLiteral("The password you supplied is not correct."));
    }
    // One prompt for each answer: 3, 1, 3, 1 and 2 in the five cases. The bounds state the rule
    // that there is at least one prompt and at most three.
    EXPECT_EQ(shown.size(), std::min<size_t>(3, std::max<size_t>(c.Answers.size(), 1)));
  }
  viewer->SetPasswordCancelAborts(false);
}

// The order counts here: the platform choice comes before QApplication, the application object
// before any widget, and the registrations before the first test loads a document.
int main(int argc, char** argv) {
  // A platform chosen by the caller is kept. The variable has to be set before QApplication is
  // constructed, because the platform plugin is loaded then.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Links, annotation cells, hints and attachments of the viewer control,
// offscreen: the target rules as tables; every link of a pikepdf fixture
// (explicit, named and GoTo destinations, named actions, URIs, a cycle of
// Next actions), of sample-files/016 and of qpdf's deterministic-id-in.pdf
// clicked at its Rect centre lands on the page pikepdf resolves with the
// target's top at the top of the content area; URIs reach the hook and only
// http, https and mailto the confirmation; hints after the timer; markup and
// attachment cells; attachments written under their safe names into the
// document's private folder, programs refused, the save dialog's name.

#include "pdf/document/pdf_annotation_types.h"
#include "pdf/document/pdf_attachments.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_recognized_content.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/image/image_codecs.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_annotations.h"
#include "pdf/viewer/folivexer_interactivity.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_navigation_pages.h"
#include "pdf/viewer/folivexer_texts.h"
#include "tests/viewer/viewer_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace pdf;
using viewertest::ShownPlainText;
using viewertest::ShownViewer;
using viewertest::Str;

namespace {

QString Source(const char* relative) { return Str(orvotest::SourceDir() / relative); }

// --- pikepdf's view of a file ----------------------------------------------------------

struct TAnnotation {
  // Counts from zero: it goes to ViewerPage and MakePageVisibleAt unchanged and is compared with
  // CurrentPageIndex.
  int Page = 0;
  // Keeps the slash of the PDF name, so the tests compare with "/Link" or "/Text".
  QString Subtype;
  TRectF Rect;  // left, top (the larger y), right, bottom
  QString T, Contents, Uri, Named;
  // Empty when the annotation has no resolved page. It may also hold a page past the last one, so
  // compare it with PageCount before using it as an index.
  std::optional<int> DestPage;
  // Empty when the destination names no top; ExpectTargetAtTop then takes the page's upper edge.
  std::optional<double> DestTop;
  QString Mode;
};

// The script prints one JSON object per line, and the vector keeps that order. The tests address
// annotations by their index in it (6 is the https link, 15 the first attachment), so a new
// fixture annotation belongs at the end or the indices must be moved. A run that prints nothing
// gives an empty vector, which the size and count checks of the callers catch.
std::vector<TAnnotation> Dump(const std::filesystem::path& file) {
  const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                               {Source("tests/viewer/link_fixtures.py"), QStringLiteral("dump"), Str(file)});
  std::vector<TAnnotation> out;
  // Without SkipEmptyParts the line break at the end of the output would give one more, empty
  // annotation and upset the counts.
  for (const QString& line : QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    TAnnotation a;
    a.Page = o.value(QStringLiteral("page")).toInt();
    a.Subtype = o.value(QStringLiteral("subtype")).toString();
    const auto rect = o.value(QStringLiteral("rect")).toArray();
    const float x0 = float(rect[0].toDouble()), y0 = float(rect[1].toDouble());
    const float x1 = float(rect[2].toDouble()), y1 = float(rect[3].toDouble());
    // A PDF Rect may name its corners in either order. With 60, 680, 10, 700 the minima and maxima
    // give Left 10, Top 700, Right 60, Bottom 680, with Top the larger y as in page space.
    a.Rect = TRectF(std::min(x0, x1), std::max(y0, y1), std::max(x0, x1), std::min(y0, y1));
    a.T = o.value(QStringLiteral("T")).toString();
    a.Contents = o.value(QStringLiteral("Contents")).toString();
    a.Uri = o.value(QStringLiteral("uri")).toString();
    a.Named = o.value(QStringLiteral("named")).toString();
    if (o.contains(QStringLiteral("dest")) && o.value(QStringLiteral("dest")).isObject()) {
      const QJsonObject d = o.value(QStringLiteral("dest")).toObject();
      // Only an explicit JSON null leaves the page empty. An absent key is undefined, not null,
      // and would be read as page 0, so the script has to write the key even when there is no
      // page.
      if (!d.value(QStringLiteral("page")).isNull()) a.DestPage = d.value(QStringLiteral("page")).toInt();
      if (!d.value(QStringLiteral("top")).isNull()) a.DestTop = d.value(QStringLiteral("top")).toDouble();
      a.Mode = d.value(QStringLiteral("mode")).toString();
    }
    out.push_back(a);
  }
  return out;
}

// The file is written into the caller's directory under a fixed name. The tests rely on its
// contents by number: five pages and 19 annotations, 13 of them links.
std::filesystem::path MakeLinks(const orvotest::TempDir& dir) {
  const auto file = dir / "links.pdf";
  orvotest::Run(QStringLiteral("/usr/bin/python3"),
                {Source("tests/viewer/link_fixtures.py"), QStringLiteral("make"), Str(file)});
  return file;
}

// --- A viewer whose links are watched --------------------------------------------------

struct TWatchedViewer {
  std::unique_ptr<TFolivexer> Viewer = ShownViewer({900, 1200});
  // What reached the URI hook, what reached the confirmation, and the hints shown. Nothing empties
  // them between steps, so a test clears them before the action whose effect it counts.
  std::vector<QString> Uris, Confirmed, Hints;
  // Pages reported by OnDocumentPositionShown. An empty list after a click shows that no jump took
  // place, which the current page alone cannot tell when the target is the page already in view.
  std::vector<int32_t> Shown;
  // The hook's answer. It is read at each click, so a test can change it while the viewer is in
  // use.
  bool HandleUris = false;

  TWatchedViewer() {
    // The pages lie below one another in one scroll range; ExpectTargetAtTop depends on this when
    // it compares TopPos with MaxTopPos.
    Viewer->OptionsView().SetPageLayout(TFolivexerPageLayout::plSinglePageContinuous);
    Viewer->OnHyperlinkClick = [this](TPDFCustomViewer&, const QString& uri, bool& handled) {
      Uris.push_back(uri);
      handled = HandleUris;
    };
    TFolivexerController& c = Viewer->Controller();
    // The text is recorded and the question declined, so a clicked URI gets as far as the
    // confirmation and no further.
    c.OpenPolicy().Confirm = [this](const QString& text) {
      Confirmed.push_back(text);
      return false;
    };
    // A second stop in case a question is accepted: no browser is started from a test. The
    // attachment tests put their own functions in place of both.
    c.OpenPolicy().OpenUrl = [](const QUrl&) { return false; };
    c.HintHelper().OnHintShown = [this](const QString& text) { Hints.push_back(text); };
    c.OnDocumentPositionShown = [this](int32_t page) { Shown.push_back(page); };
  }
  // Members are destroyed in reverse order, so Viewer goes last, after the vectors this handler
  // writes to. Taking the handler off first keeps the viewer's teardown from calling into them.
  ~TWatchedViewer() { Viewer->OnHyperlinkClick = nullptr; }

  // Sets the zoom to 100 after loading, the value the link test expects to find again after each
  // jump whose destination brings no zoom of its own.
  void Load(const std::filesystem::path& file) {
    Viewer->LoadFromFile(Str(file));
    Viewer->OptionsZoom().SetZoomFactor(100);
  }
  // A page point on the screen (client coordinates).
  TIPoint At(int32_t page, float x, float y) const {
    // A rectangle whose corners coincide serves as a point: after the mapping its Left and Top are
    // the point's place in the viewer.
    const TRectF r = Viewer->DocumentState()->ToViewerRect(Viewer->ViewerPage(page), TRectF(x, y, x, y));
    return {int32_t(std::lround(r.Left)), int32_t(std::lround(r.Top))};
  }
  // The result holds for the present scroll position and zoom only. Compute it after Show, and
  // again after a click that may have moved the view.
  TIPoint Centre(const TAnnotation& a) const {
    return At(a.Page, (a.Rect.Left + a.Rect.Right) / 2, (a.Rect.Top + a.Rect.Bottom) / 2);
  }
  // The annotation's page at 100 % with the annotation in view; false when it cannot be brought there.
  bool Show(const TAnnotation& a) {
    // An earlier link may have left another zoom behind, as the one with zoom 1.5 does.
    Viewer->OptionsZoom().SetZoomFactor(100);
    Viewer->MakePageVisibleAt(a.Page);
    const TIPoint c = Centre(a);
    // Making the page visible need not bring a low annotation into the window, hence the check of
    // its centre against the document area.
    return TIRect::FromQRect(Viewer->DocumentArea()).Contains(c);
  }
  void Click(TIPoint p) { QTest::mouseClick(Viewer->viewport(), Qt::LeftButton, {}, QPoint(p.X, p.Y)); }
  void Move(TIPoint p) { QTest::mouseMove(Viewer->viewport(), QPoint(p.X, p.Y)); }
  // HitObject is the result of the last Recalculate, so the point is hit-tested first. The result
  // is null when nothing was hit and also when the object hit offers no hints.
  IPDFHintableObject* HintableAt(TIPoint p) {
    Viewer->HitTest().Recalculate(p);
    return dynamic_cast<IPDFHintableObject*>(Viewer->HitTest().HitObject());
  }

  // The target's top lies at the top of the content area, or the view is as far down as it goes.
  void ExpectTargetAtTop(const TAnnotation& link) {
    // DestPage must be set and lie within the document; the callers check the former, and the
    // viewer page is looked up without a further range check.
    const int32_t page = *link.DestPage;
    const TPDFPage* documentPage = Viewer->ViewerPage(page).DocumentPage();
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_NE(documentPage, nullptr);
    // The larger of the two bounds is the upper edge, whichever way round the page's rectangle is
    // stored.
    const float top = link.DestTop ? float(*link.DestTop) : std::max(documentPage->Bounds().Top, documentPage->Bounds().Bottom);
    // A strip one unit high hangs below the target's top, so r.Top is that top in viewer
    // coordinates.
    const TRectF r = Viewer->DocumentState()->ToViewerRect(Viewer->ViewerPage(page), TRectF(0, top, 1, top - 1));
    const TIRect content = Viewer->GetContentBounds();
    // Short of the end of the scroll range the target must sit at the content's top, give or take
    // a pixel of rounding. At the end the view cannot go further down, so the target may lie
    // lower, but not above the top.
    if (Viewer->TopPos() < Viewer->MaxTopPos()) {
      EXPECT_LE(std::fabs(r.Top - float(content.Top)), 1.0f) << "top " << top << " on page " << page;
      // The page shown at the top of the content area is the destination's.
      const TIRect bounds = Viewer->ViewerPage(page).Bounds();
      EXPECT_TRUE(bounds.Top <= content.Top + 1 && bounds.Bottom > content.Top) << "page " << page;
    } else {
      EXPECT_GE(r.Top, float(content.Top) - 1.0f);
    }
  }
};

// --- Tables ------------------------------------------------------------------------------

TEST(ViewerLinks, TargetRectanglesAndZoomFactors) {
  // The factor is a whole percentage, cut and not rounded: 0.999 makes 99.9 and gives 99. Zero,
  // negative, missing, infinite and NaN zooms all give -1, and a finite zoom too large for the
  // type, such as 1e30, gives its largest value.
  struct TZoom {
    float Zoom;
    int32_t Factor;
  } zooms[] = {{1.5f, 150}, {0.999f, 99}, {1.0f, 100}, {0.0f, -1}, {PDFMissingSingle, -1}, {-2.0f, -1},
               {std::numeric_limits<float>::infinity(), -1}, {std::nanf(""), -1}, {1e30f, std::numeric_limits<int32_t>::max()}};
  for (const TZoom& z : zooms) EXPECT_EQ(FolivexerTargetZoomFactor(z.Zoom), z.Factor) << z.Zoom;
  const TRectF crop(0, 792, 612, 0);
  // Only a target with both X and Y becomes a small rectangle, one unit to the right and one down:
  // 100, 500 gives 100, 500, 101, 499. With one of them missing, or with a fit mode, the crop
  // rectangle comes back whole.
  struct TRect {
    TPDFTarget Target;
    TRectF Out;
  } rects[] = {
      {TPDFTarget::Create(1, 100, 500, PDFMissingSingle), TRectF(100, 500, 101, 499)},
      // Only X: the whole page.
      {TPDFTarget::Create(1, 100, PDFMissingSingle, PDFMissingSingle), crop},
      {TPDFTarget::Create(1, PDFMissingSingle, 500, PDFMissingSingle), crop},
      {TPDFTarget::Create(TPDFTargetMode::tmFit, 1), crop},
      {TPDFTarget::Create(TPDFTargetMode::tmFitHorizontally, 1, PDFMissingSingle, 300), crop},
  };
  for (const TRect& c : rects) {
    const TRectF r = FolivexerTargetPageRect(c.Target, crop);
    EXPECT_EQ(r.Left, c.Out.Left);
    EXPECT_EQ(r.Top, c.Out.Top);
    EXPECT_EQ(r.Right, c.Out.Right);
    EXPECT_EQ(r.Bottom, c.Out.Bottom);
  }
  // Attachments sort by their names, code unit by code unit.
  TPDFFileAttachment upper, lower, digit;
  upper.SetFileName(QStringLiteral("Zeta.txt"));
  lower.SetFileName(QStringLiteral("alpha.txt"));
  digit.SetFileName(QStringLiteral("9.txt"));
  // The list starts in none of the expected places. By code unit '9' (0x39) comes before 'Z'
  // (0x5A) and 'Z' before 'a' (0x61); an order that ignored case would put alpha before Zeta.
  std::vector<TPDFFileAttachment*> list{&lower, &upper, &digit};
  std::sort(list.begin(), list.end(), TPDFFileAttachmentComparer());
  EXPECT_EQ(list[0], &digit);
  EXPECT_EQ(list[1], &upper);
  EXPECT_EQ(list[2], &lower);
  const QString name = FolivexerRandomAttachmentName();
  // The name differs from call to call, so only its form is checked: eight letters or digits, a
  // dot and three more.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{8}\\.[A-Za-z0-9]{3}$")).match(name).hasMatch()) << name.toStdString();
}

TEST(ViewerLinks, CellsAreRegisteredByAnnotationClass) {
  // This test makes no viewer, so it fills the registry itself before the lookups.
  FolivexerRegisterAnnotationViewInfos();
  struct TCase {
    TPDFObjectClass Class;
    const char* Cell;
  } cases[] = {
      {TPDFLinkAnnotation::StaticClass(), "TFolivexerHyperlinkViewInfo"},
      {TPDFTextAnnotation::StaticClass(), "TFolivexerMarkupAnnotationViewInfo"},
      {TPDFInkAnnotation::StaticClass(), "TFolivexerMarkupAnnotationViewInfo"},
      {TPDFFreeTextAnnotation::StaticClass(), "TFolivexerMarkupAnnotationViewInfo"},
      {TPDFFileAttachmentAnnotation::StaticClass(), "TFolivexerFileAttachmentViewInfo"},
  };
  for (const TCase& c : cases) {
    // ASSERT, because the next line reads Name through the same pointer.
    ASSERT_NE(TFolivexerViewInfoRegistry::Find(c.Class), nullptr) << c.Cell;
    EXPECT_STREQ(TFolivexerViewInfoRegistry::Find(c.Class)->Name, c.Cell);
  }
  // Form fields get no cell from this registration, so a lookup for their class finds nothing.
  EXPECT_EQ(TFolivexerViewInfoRegistry::Find(TPDFWidgetAnnotation::StaticClass()), nullptr);
}

// --- Links of a fixture, clicked -------------------------------------------------------

TEST(ViewerLinks, EveryKindOfLinkLandsWherePikepdfSays) {
  orvotest::TempDir dir;
  const auto file = MakeLinks(dir);
  const std::vector<TAnnotation> annotations = Dump(file);
  // The indices used below (1, 6 and 10) stand for particular links, so a changed fixture must
  // stop the test here.
  ASSERT_EQ(annotations.size(), 19u);
  TWatchedViewer w;
  w.Load(file);
  ASSERT_EQ(w.Viewer->PageCount(), 5);
  int links = 0;
  for (size_t i = 0; i < annotations.size(); ++i) {
    const TAnnotation& a = annotations[i];
    // Other annotations are passed over but still counted by i, so the indices are places in the
    // whole dump and not among the links.
    if (a.Subtype != QLatin1String("/Link")) continue;
    ++links;
    SCOPED_TRACE("link " + std::to_string(i));
    // The click before may have changed page and zoom, so each link is brought back into view
    // before its centre is computed.
    ASSERT_TRUE(w.Show(a));
    const TIPoint at = w.Centre(a);
    w.Viewer->HitTest().Recalculate(at);
    // Compared as a whole: a further bit, such as one for text under the link, fails as well.
    EXPECT_EQ(w.Viewer->HitTest().HitCodes().Bits(), TFolivexerHitCode::Hyperlink | TFolivexerHitCode::Page);
    EXPECT_EQ(w.Viewer->HitTest().GetCursor(), TFolivexerCursor::crHandPoint);
    // Cleared after Show, so that whatever bringing the page into view has recorded is not counted
    // as the click's effect.
    w.Uris.clear();
    w.Confirmed.clear();
    w.Shown.clear();
    const int32_t history = w.Viewer->ViewStateHistory().Count();
    w.Click(at);
    // The order of the branches matters: a destination inside the document, one past its end, a
    // named action, and what remains must be a URI.
    if (a.DestPage && *a.DestPage < w.Viewer->PageCount()) {
      // The current page follows the scrolling: the destination's, or the
      // next one when the destination's rest fills less than half the view.
      EXPECT_TRUE(w.Viewer->CurrentPageIndex() == *a.DestPage || w.Viewer->CurrentPageIndex() == *a.DestPage + 1);
      ASSERT_FALSE(w.Shown.empty());
      EXPECT_EQ(w.Shown.back(), *a.DestPage);
      w.ExpectTargetAtTop(a);
      // The named destination's zoom 1.5.
      EXPECT_EQ(w.Viewer->ZoomFactor(), i == 1 ? 150 : 100);
      // The move ends in a scrolling entry of the view as it is now (quick
      // scrolls merge into one entry, so the count may stay).
      const TFolivexerViewState* entry = w.Viewer->ViewStateHistory().CurrentViewState();
      // The entry is read in the next lines, so a missing one must end the test.
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->ChangeType(), TFolivexerViewStateChangeType::vsctScrolling);
      EXPECT_EQ(entry->ScrollPosition().Y, w.Viewer->TopPos());
      EXPECT_GE(w.Viewer->ViewStateHistory().Count(), history);
    } else if (a.DestPage) {
      // The page after the last: ignored, nothing recorded.
      EXPECT_EQ(w.Viewer->CurrentPageIndex(), 0);
      EXPECT_TRUE(w.Shown.empty());
      EXPECT_EQ(w.Viewer->ViewStateHistory().Count(), history);
    } else if (!a.Named.isEmpty()) {
      // NextPage, nextpage (nothing), LastPage; the cycle of two NextPage actions runs each once.
      const int expected = a.Named == QLatin1String("LastPage") ? 4
                           : a.Named == QLatin1String("NextPage") ? (i == 10 ? 2 : 1)
                                                                   : 0;
      EXPECT_EQ(w.Viewer->CurrentPageIndex(), expected) << a.Named.toStdString();
      // A page is reported exactly when the action moved the view.
      EXPECT_EQ(w.Shown.empty(), expected == 0);
    } else {
      // The hook gets every URI, also those whose scheme stops them before the confirmation.
      ASSERT_EQ(w.Uris.size(), 1u);
      EXPECT_EQ(w.Uris[0], a.Uri);
      const bool allowed = a.Uri.startsWith(QLatin1String("https:")) || a.Uri.startsWith(QLatin1String("mailto:"));
      ASSERT_EQ(w.Confirmed.size(), allowed ? 1u : 0u) << a.Uri.toStdString();
      if (allowed) {
        EXPECT_EQ(w.Confirmed[0], a.Uri);
      }
      EXPECT_EQ(w.Viewer->CurrentPageIndex(), 0);
    }
  }
  // Keeps the loop from passing with links skipped, for instance if the dump wrote the subtype in
  // another form.
  EXPECT_EQ(links, 13);
  // The class-level entry for a recognised hyperlink runs its link annotation's operation.
  TFolivexerDocumentState* state = w.Viewer->FolivexerDocumentState();
  ASSERT_NE(state, nullptr);
  ASSERT_GT(state->AnnotationList(0).Count(), 0);
  // The first annotation of page 0 is also entry 0 of the dump; its destination is page 2, as
  // checked below.
  auto* first = dynamic_cast<TPDFLinkAnnotation*>(state->AnnotationList(0).Items(0));
  ASSERT_NE(first, nullptr);
  TPDFRef<TPDFHyperlink> hyperlink(new TPDFHyperlink());
  hyperlink->SetAnnotation(first);
  w.Viewer->OptionsZoom().SetZoomFactor(100);
  w.Viewer->MakePageVisibleAt(0);
  w.Shown.clear();
  // A missing viewer and a missing hyperlink must each do nothing. The cast gives the null pointer
  // its type, since a bare nullptr carries none for choosing Execute's parameter.
  TFolivexerInteractivityController::Execute(nullptr, hyperlink.Get());
  TFolivexerInteractivityController::Execute(w.Viewer.get(), static_cast<TPDFHyperlink*>(nullptr));
  EXPECT_TRUE(w.Shown.empty());
  TFolivexerInteractivityController::Execute(w.Viewer.get(), hyperlink.Get());
  ASSERT_EQ(w.Shown.size(), 1u);
  EXPECT_EQ(w.Shown[0], 2);
  // A handler that takes the URI: nothing reaches the confirmation.
  w.HandleUris = true;
  const TAnnotation& https = annotations[6];
  ASSERT_TRUE(w.Show(https));
  w.Uris.clear();
  w.Confirmed.clear();
  w.Click(w.Centre(https));
  // The hook still sees the URI once; its handled answer is what ends the way to the confirmation.
  EXPECT_EQ(w.Uris.size(), 1u);
  EXPECT_TRUE(w.Confirmed.empty());
}

TEST(ViewerLinks, CorpusLinksLandOnPikepdfsPages) {
  ORVO_REQUIRE_CORPUS("sample-files/016-libre-office-link/libre-office-link.pdf");
  ORVO_REQUIRE_CORPUS("qpdf/qtest/deterministic-id-in.pdf");
  for (const char* relative :
       {"sample-files/016-libre-office-link/libre-office-link.pdf", "qpdf/qtest/deterministic-id-in.pdf"}) {
    SCOPED_TRACE(relative);
    const auto file = orvotest::CorpusDir() / relative;
    const std::vector<TAnnotation> annotations = Dump(file);
    // A fresh viewer for each file, so neither scroll position nor recorded calls pass from one to
    // the next.
    TWatchedViewer w;
    w.Load(file);
    int clicked = 0, uris = 0;
    for (size_t i = 0; i < annotations.size(); ++i) {
      const TAnnotation& a = annotations[i];
      // Unlike in the fixture, a link that cannot be brought into view is skipped and not a
      // failure; the counts at the end make sure that some were clicked.
      if (a.Subtype != QLatin1String("/Link") || !w.Show(a)) continue;
      SCOPED_TRACE("link " + std::to_string(i) + " on page " + std::to_string(a.Page));
      w.Uris.clear();
      w.Confirmed.clear();
      w.Click(w.Centre(a));
      ++clicked;
      if (!a.Uri.isEmpty()) {
        ++uris;
        ASSERT_EQ(w.Uris.size(), 1u);
        EXPECT_EQ(w.Uris[0], a.Uri);
        // Holds because the links reached in these two files have schemes the confirmation admits.
        EXPECT_EQ(w.Confirmed.size(), 1u);
      } else if (a.DestPage) {
        // Stricter than the fixture's test, which also accepts the page after the destination's.
        EXPECT_EQ(w.Viewer->CurrentPageIndex(), *a.DestPage);
        w.ExpectTargetAtTop(a);
      }
    }
    // Without these two checks a file whose links were all skipped would pass.
    EXPECT_GE(clicked, 1);
    EXPECT_GE(uris, 1);
  }
}

// --- Hints -----------------------------------------------------------------------------

TEST(ViewerLinks, HintsShowAfterTheTimerOnlyWhereThereIsAHint) {
  orvotest::TempDir dir;
  const auto file = MakeLinks(dir);
  const std::vector<TAnnotation> annotations = Dump(file);
  ASSERT_EQ(annotations.size(), 19u);
  TWatchedViewer w;
  w.Load(file);
  TFolivexerHintableObjectHintHelper& hints = w.Viewer->Controller().HintHelper();
  const TAnnotation& https = annotations[6];
  ASSERT_TRUE(w.Show(https));
  // A move over the link starts the timer; the hint shows on its tick, not before.
  w.Move(w.Centre(https));
  EXPECT_TRUE(hints.IsShowingTimerActive());
  // Shows that the move alone starts only the timer, before the event loop has had a chance to run
  // its tick.
  EXPECT_TRUE(w.Hints.empty());
  // Waits for the real timer, up to five seconds. The later cases call ShowingTimerTick themselves
  // and need no waiting.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Hints.empty(); }, 5000));
  EXPECT_EQ(w.Hints.back(), https.Uri);
  EXPECT_FALSE(hints.IsShowingTimerActive());
  // A press hides it and stops the timer.
  QTest::mousePress(w.Viewer->viewport(), Qt::LeftButton, {}, QPoint(w.Centre(https).X, w.Centre(https).Y));
  EXPECT_FALSE(hints.IsHintWindowVisible());
  EXPECT_FALSE(hints.IsShowingTimerActive());
  // Completes the press so that no button stays down for the moves that follow. Should it count as
  // a click on the link, Confirm declines it.
  QTest::mouseRelease(w.Viewer->viewport(), Qt::LeftButton, {}, QPoint(w.Centre(https).X, w.Centre(https).Y));
  // The notes: title, CR LF, contents; none without contents; a link of another kind has none.
  struct TCase {
    // Index 15 has no title, yet the line break before its contents stays, so its hint starts with
    // CR LF. Index 0 is a jump inside the document: it can be asked for a hint but answers with an
    // empty one.
    size_t Index;
    QString Hint;
  } cases[] = {{13, QStringLiteral("Reviewer\r\nCheck the stamp")}, {14, QString()}, {0, QString()},
               {15, QStringLiteral("\r\nFile 0")}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    // There is no Show here: these annotations must lie in the view already brought up for the
    // https link.
    const TIPoint at = w.Centre(annotations[c.Index]);
    IPDFHintableObject* hintable = w.HintableAt(at);
    ASSERT_NE(hintable, nullptr);
    EXPECT_EQ(hintable->GetHint(), c.Hint);
    w.Hints.clear();
    w.Move(at);
    // The tick is called directly, so the outcome does not depend on the timer's interval. An
    // empty hint must not be reported as shown.
    hints.ShowingTimerTick();
    EXPECT_EQ(w.Hints.size(), c.Hint.isEmpty() ? 0u : 1u);
    if (!c.Hint.isEmpty()) {
      EXPECT_EQ(w.Hints.back(), c.Hint);
    }
    // Hides the hint and stops the timer, so the next case starts from rest.
    hints.MouseDown();
  }
  // Beside every cell: the timer runs on.
  w.Move(w.At(0, 550, 100));
  // Started by hand, so that the check does not depend on whether a move over the bare page starts
  // it.
  hints.StartShowingTimer();
  hints.ShowingTimerTick();
  // The opposite of a tick that shows a hint, after which the timer is no longer active.
  EXPECT_TRUE(hints.IsShowingTimerActive());
  hints.MouseDown();
  // ShowHints off: no hint at all.
  w.Viewer->OptionsBehavior().SetShowHints(false);
  w.Hints.clear();
  w.Move(w.Centre(https));
  // The tick is forced, so the empty list is due to the option and not to a timer that had not
  // fired yet.
  hints.ShowingTimerTick();
  EXPECT_TRUE(w.Hints.empty());
}

TEST(ViewerLinks, DocumentTextIsCutAndItsLineBreaksMadeOne) {
  const QString x4096(4096, QLatin1Char('x'));
  const QString ellipsis(QChar(0x2026));
  const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");  // one character, two code units
  // Breaks are made one before the text is measured: CR LF, a lone CR and a lone LF each give one
  // LF, so the final CR CR LF gives two. The limit is 4,096 code units and the ellipsis is added
  // on top of it. With 4,095 letters and a pair the cut would fall between the pair's halves, so
  // the whole pair goes and 4,095 letters and the ellipsis remain.
  struct TCase {
    QString In, Out;
  } cases[] = {
      {QString(), QString()},
      {QStringLiteral("a\r\nb\rc\nd\r\r\n"), QStringLiteral("a\nb\nc\nd\n\n")},
      {x4096, x4096},
      {x4096 + QLatin1Char('y'), x4096 + ellipsis},
      // Breaks written as CR LF count once: 4,096 of them fill the text exactly.
      {QStringLiteral("\r\n").repeated(4096), QString(4096, QLatin1Char('\n'))},
      {QStringLiteral("\r\n").repeated(4097), QString(4096, QLatin1Char('\n')) + ellipsis},
      {QStringLiteral("\r\n").repeated(100000), QString(4096, QLatin1Char('\n')) + ellipsis},
      // The cut never splits a pair.
      {QString(4095, QLatin1Char('x')) + pair + QLatin1Char('z'), QString(4095, QLatin1Char('x')) + ellipsis},
  };
  for (const TCase& c : cases) {
    // The trace takes only the first 40 characters, as the longest input has 200,000.
    SCOPED_TRACE(c.In.left(40).toStdString());
    EXPECT_EQ(FolivexerDocumentText(c.In), c.Out);
    const QString tip = FolivexerPlainToolTip(c.In);
    // An empty text must give an empty tool tip and not markup wrapped around nothing.
    EXPECT_EQ(tip.isEmpty(), c.Out.isEmpty());
    if (!tip.isEmpty()) {
      EXPECT_EQ(ShownPlainText(tip), c.Out);
    }
  }
  // Markup stays text: the tags, the entity and the spaces as written.
  const QString markup = QStringLiteral("<img src=\"file:///etc/passwd\"><b>x</b>  &amp; <table><tr><td>1");
  // Compares what a reader would see: both spaces and the five characters of the entity must come
  // back unchanged.
  EXPECT_EQ(ShownPlainText(FolivexerPlainToolTip(markup)), markup);
  EXPECT_FALSE(FolivexerPlainToolTip(markup).contains(QStringLiteral("<img")));
}

TEST(ViewerLinks, HostileHintsShowAsPlainTextCut) {
  orvotest::TempDir dir;
  const auto file = dir / "hostile.pdf";
  // The exit code is checked here, so a script failure shows as such and not as a wrong number of
  // annotations.
  ASSERT_EQ(orvotest::Run(QStringLiteral("/usr/bin/python3"),
                          {Source("tests/viewer/link_fixtures.py"), QStringLiteral("hostile"), Str(file)})
                .exitCode,
            0);
  const std::vector<TAnnotation> annotations = Dump(file);
  ASSERT_EQ(annotations.size(), 4u);
  const QString markup =
      QStringLiteral("<img src=\"file:///etc/passwd\"><table><tr><td>cell</td></tr></table>&amp;");
  QString big;
  // Each round adds 3 + 997 = 1,000 characters, a million in all, with a tag at the start of each
  // thousand.
  for (int i = 0; i < 1000; ++i) big += QStringLiteral("<b>") + QString(997, QLatin1Char('x'));
  ASSERT_EQ(annotations[1].Contents, big);  // pikepdf reads the million characters
  // The title and its line break take 4 of the 4,096 code units, which leaves 4,092 for the
  // contents, and then the ellipsis follows. The CR LF between the two has already become one LF.
  const QString cutBig = QStringLiteral("Big\n") + big.left(4092) + QChar(0x2026);
  struct TCase {
    size_t Index;
    QString Shown;
  } cases[] = {
      {0, QStringLiteral("<b>Reviewer</b>\n") + markup + QStringLiteral("\nsecond\nthird\nfourth")},
      {1, cutBig},
      {2, QStringLiteral("https://example.org/<h1>big</h1>")},
      {3, QStringLiteral("<u>t</u>\n<s>c</s>")},
  };
  TWatchedViewer w;
  w.Load(file);
  TFolivexerHintableObjectHintHelper& hints = w.Viewer->Controller().HintHelper();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    ASSERT_TRUE(w.Show(annotations[c.Index]));
    w.Hints.clear();
    w.Move(w.Centre(annotations[c.Index]));
    hints.ShowingTimerTick();
    ASSERT_EQ(w.Hints.size(), 1u);
    // This is the application's one tool tip, so it has to be read before MouseDown hides it.
    const QString tip = QToolTip::text();
    EXPECT_EQ(ShownPlainText(tip), c.Shown);
    // Nothing of the document's markup reaches the tool tip as markup, and its size is bounded.
    EXPECT_FALSE(tip.contains(QStringLiteral("<img")) || tip.contains(QStringLiteral("<b>")) ||
                 tip.contains(QStringLiteral("<table")));
    // Escaping makes a character at most six long, as with &quot;, and 64 more are left for the
    // markup around the text. With the cut at 4,096 that comes to 24,640, however long the
    // document's text is.
    EXPECT_LE(tip.size(), 6 * FolivexerDocumentTextLimit + 64);
    hints.MouseDown();
  }
  // The attachment list's hint: its name and description as plain text.
  std::vector<TPDFFileAttachment*> attachments;
  // The pointers are borrowed from the document, which w keeps loaded until the end of the test.
  for (int32_t i = 0; i < w.Viewer->Document()->FileAttachments().Count(); ++i)
    attachments.push_back(w.Viewer->Document()->FileAttachments().Items(i));
  TFolivexerAttachmentFileList list;
  list.Populate(attachments);
  ASSERT_EQ(list.count(), 1);
  // The item's own text keeps the name as written; only the tool tip, which Qt may take for rich
  // text, needs escaping.
  EXPECT_EQ(list.item(0)->text(), QStringLiteral("<i>list</i>.txt"));
  const QString lines = ShownPlainText(list.item(0)->toolTip());
  // Only the start is compared, as the description goes on after the markup.
  EXPECT_TRUE(lines.startsWith(QStringLiteral("Name: <i>list</i>.txt\nDescription: ") + markup)) << lines.toStdString();
  EXPECT_FALSE(list.item(0)->toolTip().contains(QStringLiteral("<i>")));
}

TEST(ViewerLinks, CorpusNotesAndAttachmentsAnswerAsPikepdfReads) {
  ORVO_REQUIRE_CORPUS("sample-files/024-annotations/annotated_pdf.pdf");
  ORVO_REQUIRE_CORPUS("qpdf/qtest/fields-two-pages.pdf");
  {
    const auto file = orvotest::CorpusDir() / "sample-files/024-annotations/annotated_pdf.pdf";
    TWatchedViewer w;
    w.Load(file);
    int notes = 0;
    for (const TAnnotation& a : Dump(file)) {
      if (a.Subtype != QLatin1String("/Text")) continue;
      ASSERT_TRUE(w.Show(a));
      IPDFHintableObject* hintable = w.HintableAt(w.Centre(a));
      ASSERT_NE(hintable, nullptr);
      // GetHint gives the text uncut and with its CR LF; cutting and the change to LF come later,
      // when the tool tip is made.
      EXPECT_EQ(hintable->GetHint(), a.T + QStringLiteral("\r\n") + a.Contents);
      ++notes;
    }
    EXPECT_EQ(notes, 1);
  }
  const auto file = orvotest::CorpusDir() / "qpdf/qtest/fields-two-pages.pdf";
  TWatchedViewer w;
  w.Load(file);
  int attachments = 0;
  for (const TAnnotation& a : Dump(file)) {
    if (a.Subtype != QLatin1String("/FileAttachment")) continue;
    ASSERT_TRUE(w.Show(a));
    w.Viewer->HitTest().Recalculate(w.Centre(a));
    EXPECT_EQ(w.Viewer->HitTest().HitCodes().Bits(), TFolivexerHitCode::Attachment | TFolivexerHitCode::Page);
    EXPECT_EQ(w.Viewer->HitTest().GetCursor(), TFolivexerCursor::crFolivexerContext);
    EXPECT_EQ(w.Viewer->HitTest().PopupMenuKind(), TFolivexerPopupMenuKind::pmkAttachment);
    ASSERT_NE(w.Viewer->HitTest().HitAttachment(), nullptr);
    // In this file the annotation's Contents repeat the attachment's name, so they serve as the
    // expected value.
    EXPECT_EQ(w.Viewer->HitTest().HitAttachment()->FileName(), a.Contents);
    ++attachments;
  }
  // Exactly one, so the test cannot pass by finding no attachment at all.
  EXPECT_EQ(attachments, 1);
}

// --- Attachments ---------------------------------------------------------------------

TEST(ViewerLinks, AttachmentsLandUnderSafeNamesInThePrivateFolder) {
  orvotest::TempDir dir;
  const auto file = MakeLinks(dir);
  const std::vector<TAnnotation> annotations = Dump(file);
  ASSERT_EQ(annotations.size(), 19u);
  TWatchedViewer w;
  w.Load(file);
  TFolivexerController& controller = w.Viewer->Controller();
  std::vector<QString> messages;
  controller.OnShowMessage = [&](const QString& message) { messages.push_back(message); };
  // Hit-tests anew at every call, because HitAttachment answers for the last point examined. The
  // view must still be where Load left it.
  const auto attachmentAt = [&](size_t index) {
    w.Viewer->HitTest().Recalculate(w.Centre(annotations[index]));
    return w.Viewer->HitTest().HitAttachment();
  };
  // Taken while the document is open; the last check needs the path after the document is closed.
  const QString folder = QDir(w.Viewer->Document()->Repository()->FolderName()).absolutePath();
  bool accept = true;
  std::vector<QUrl> opened;
  // Replaces the declining function of TWatchedViewer. It reads accept at the time of the call, so
  // each case sets its own answer.
  controller.OpenPolicy().Confirm = [&](const QString& text) {
    w.Confirmed.push_back(text);
    return accept;
  };
  // Answers as if the desktop had opened the copy, without starting a program.
  controller.OpenPolicy().OpenUrl = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  const QString refusal = QStringLiteral("This file type is not opened; save it with Save Embedded File to Disk...");
  // The cases build on one another: they run in this order in one folder, and Files lists what the
  // earlier ones left as well. A new case changes the lists after it.
  struct TCase {
    size_t Index;
    const char* Name;  // as the PDF gives it
    const char* Safe;
    bool Accept;       // the user's answer to the confirmation
    bool Offered;      // reaches the confirmation (no program)
    bool Opened;       // true from OpenAttachment, the copy stays
    QStringList Files; // the folder's files afterwards
  } cases[] = {
      {15, "report.txt", "report.txt", true, true, true, {"report.txt"}},
      // A program: not written, the user told why.
      {16, "../../x.desktop", "x.desktop", true, false, false, {"report.txt"}},
      {17, "a/b", "b", true, true, true, {"b", "report.txt"}},
      // Declined: the copy goes again.
      {18, "evil\x01\nname.txt", "evilname.txt", false, true, false, {"b", "report.txt"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Safe);
    TPDFFileAttachment* attachment = attachmentAt(c.Index);
    ASSERT_NE(attachment, nullptr);
    // The attachment itself keeps the name from the PDF, path parts and control characters
    // included; only the name on disk is the cleaned one.
    EXPECT_EQ(attachment->FileName(), QString::fromUtf8(c.Name));
    w.Confirmed.clear();
    opened.clear();
    messages.clear();
    accept = c.Accept;
    EXPECT_EQ(controller.OpenAttachment(attachment), c.Opened);
    const QString path = folder + QLatin1Char('/') + QString::fromUtf8(c.Safe);
    // Hidden files are listed too, so a copy under a name starting with a dot would not go
    // unnoticed.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), c.Files);
    EXPECT_EQ(w.Confirmed.size(), c.Offered ? 1u : 0u);
    if (c.Offered) {
      // The question names the full path of the copy under its safe name, not the name from the
      // PDF.
      EXPECT_EQ(w.Confirmed[0], path);
    }
    EXPECT_EQ(messages, c.Offered ? std::vector<QString>() : std::vector<QString>{refusal});
    ASSERT_EQ(opened.size(), c.Opened ? 1u : 0u);
    if (c.Opened) {
      EXPECT_EQ(opened[0], QUrl::fromLocalFile(path));
      QFile written(path);
      ASSERT_TRUE(written.open(QIODevice::ReadOnly));
      // The fixture numbers its attachments from 0 and they start at index 15, so index 17 must
      // hold "attachment 2".
      EXPECT_EQ(written.readAll(), QByteArray("attachment ") + QByteArray::number(int(c.Index - 15)) + "\n");
    }
  }
  // Nothing left the folder, and the folder is the user's alone.
  EXPECT_FALSE(QFileInfo::exists(Str(dir.Path().parent_path() / "x.desktop")));
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
  // The mask drops the file type bits of st_mode; 0700 leaves group and others with no rights.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  messages.clear();

  // The save dialog proposes the safe name; missing folders are made.
  std::vector<QString> proposed;
  // Neither "saved" nor "deeper" exists yet. The lambda reads answer when called, so the later
  // steps only change the string.
  QString answer = Str(dir / "saved/deeper/out.bin");
  controller.OnGetSaveFileName = [&](const QString& name) {
    proposed.push_back(name);
    return answer;
  };
  // Index 16 is the program refused above: it is not opened, but it may be saved.
  EXPECT_TRUE(controller.SaveAttachment(attachmentAt(16)));
  ASSERT_EQ(proposed.size(), 1u);
  EXPECT_EQ(proposed[0], QStringLiteral("x.desktop"));
  EXPECT_TRUE(QFileInfo::exists(answer));
  // A folder that cannot be made: the message, nothing written.
  orvotest::WriteFileBytes(dir / "plain", std::string("x"));
  // "plain" is an ordinary file, so no folder can be made beneath it.
  answer = Str(dir / "plain/sub/out.bin");
  EXPECT_FALSE(controller.SaveAttachment(attachmentAt(15)));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QStringLiteral("Cannot create temp directory"));
  // A cancelled dialog writes nothing.
  answer.clear();
  // The cleared answer stands for the cancelled dialog: an empty name ends the save.
  EXPECT_FALSE(controller.SaveAttachment(attachmentAt(15)));
  // Handlers that take the attachment stop the control's own steps.
  bool handle = true;
  w.Viewer->OnAttachmentOpen = [&](TPDFCustomViewer&, TPDFFileAttachment*, bool& handled) { handled = handle; };
  w.Viewer->OnAttachmentSave = [&](TPDFCustomViewer&, TPDFFileAttachment*, bool& handled) { handled = handle; };
  w.Confirmed.clear();
  proposed.clear();
  // The result is false here although nothing failed: true is kept for attachments the control has
  // opened or saved itself.
  EXPECT_FALSE(controller.OpenAttachment(attachmentAt(15)));
  EXPECT_FALSE(controller.SaveAttachment(attachmentAt(15)));
  EXPECT_TRUE(w.Confirmed.empty());
  EXPECT_TRUE(proposed.empty());
  // Still only "b" and "report.txt": with a handler in charge no new copy is written.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
  w.Viewer->OnAttachmentOpen = nullptr;
  w.Viewer->OnAttachmentSave = nullptr;
  // The handlers are gone by now, so the null attachment meets the control's own code.
  EXPECT_FALSE(controller.OpenAttachment(nullptr));
  // Closing the document takes the copies and the folder with it.
  w.Viewer->Clear();
  EXPECT_FALSE(QFileInfo::exists(folder));
}

// The copies opened go with the viewer too (at the program's end), also
// when the same attachment was opened more than once.
TEST(ViewerLinks, OpenedCopiesGoWithTheViewer) {
  orvotest::TempDir dir;
  const auto file = MakeLinks(dir);
  const std::vector<TAnnotation> annotations = Dump(file);
  ASSERT_EQ(annotations.size(), 19u);
  // Declared outside the block, because it is examined after the viewer has been destroyed.
  QString folder;
  {
    // The inner block ends the viewer's life before the last check, with no call of Clear; the
    // temporary directory stays until later, so it cannot be the reason the folder is gone.
    TWatchedViewer w;
    w.Load(file);
    TFolivexerController& controller = w.Viewer->Controller();
    controller.OpenPolicy().Confirm = [](const QString&) { return true; };
    controller.OpenPolicy().OpenUrl = [](const QUrl&) { return true; };
    folder = QDir(w.Viewer->Document()->Repository()->FolderName()).absolutePath();
    w.Viewer->HitTest().Recalculate(w.Centre(annotations[15]));
    TPDFFileAttachment* attachment = w.Viewer->HitTest().HitAttachment();
    ASSERT_NE(attachment, nullptr);
    EXPECT_TRUE(controller.OpenAttachment(attachment));
    // The second copy does not overwrite the first: it gets " (1)" before the extension, and both
    // must be removed at the end.
    EXPECT_TRUE(controller.OpenAttachment(attachment));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              QStringList({QStringLiteral("report (1).txt"), QStringLiteral("report.txt")}));
  }
  EXPECT_FALSE(QFileInfo::exists(folder));
}

// The check program's options (no selection, links admitted): links show
// the hand cursor and their hint and jump; a note is no part of the page.
TEST(ViewerLinks, WithTheCheckProgramsOptionsOnlyLinksAreActive) {
  orvotest::TempDir dir;
  const auto file = MakeLinks(dir);
  const std::vector<TAnnotation> annotations = Dump(file);
  ASSERT_EQ(annotations.size(), 19u);
  TWatchedViewer w;
  w.Viewer->OptionsSelection().SetAnnotations(false);
  w.Viewer->OptionsSelection().SetImages(false);
  w.Viewer->OptionsSelection().SetText(false);
  w.Viewer->SetAdmitLinks(true);
  w.Load(file);
  const auto jump = std::find_if(annotations.begin(), annotations.end(), [&](const TAnnotation& a) {
    // Page 0 is left out because a jump there would not move the view, and the bound leaves out
    // the link to the page past the last. PageCount is only meaningful after Load.
    return a.Subtype == QLatin1String("/Link") && a.DestPage && *a.DestPage > 0 && *a.DestPage < w.Viewer->PageCount();
  });
  ASSERT_NE(jump, annotations.end());
  ASSERT_TRUE(w.Show(*jump));
  w.Viewer->HitTest().Recalculate(w.Centre(*jump));
  EXPECT_EQ(w.Viewer->HitTest().HitCodes().Bits(), TFolivexerHitCode::Hyperlink | TFolivexerHitCode::Page);
  EXPECT_EQ(w.Viewer->HitTest().GetCursor(), TFolivexerCursor::crHandPoint);
  w.Click(w.Centre(*jump));
  ASSERT_FALSE(w.Shown.empty());
  EXPECT_EQ(w.Shown.back(), *jump->DestPage);

  const TAnnotation& https = annotations[6];
  ASSERT_TRUE(w.Show(https));
  IPDFHintableObject* hintable = w.HintableAt(w.Centre(https));
  // Hints of links keep working although annotations cannot be selected.
  ASSERT_NE(hintable, nullptr);
  EXPECT_EQ(hintable->GetHint(), https.Uri);

  const TAnnotation& note = annotations[13];
  ASSERT_EQ(note.Subtype, QLatin1String("/Text"));
  ASSERT_TRUE(w.Show(note));
  w.Viewer->HitTest().Recalculate(w.Centre(note));
  // Only the page is left: the note gives no cell to hit, and so no hint either.
  EXPECT_EQ(w.Viewer->HitTest().HitCodes().Bits(), TFolivexerHitCode::Page);
  EXPECT_EQ(w.HintableAt(w.Centre(note)), nullptr);
  // Without the choice no annotation is admitted: links stay inactive.
  w.Viewer->SetAdmitLinks(false);
  ASSERT_TRUE(w.Show(*jump));
  w.Viewer->HitTest().Recalculate(w.Centre(*jump));
  // The same point gave a hyperlink above, so the change comes from SetAdmitLinks alone.
  EXPECT_EQ(w.Viewer->HitTest().HitCodes().Bits(), TFolivexerHitCode::Page);
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which chooses its platform plugin when constructed. A platform
  // already set in the environment is kept, so the tests can also be watched on a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  // The registrations come before RUN_ALL_TESTS, as the tests load and show documents without
  // registering these classes themselves.
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

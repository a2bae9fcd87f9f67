// The annotation kinds in process: their registration, what each reads from
// the fixtures' dictionaries (the edge cases and the hostile entries), what
// each writes back, kinds made in memory saved and read again, the builder
// registry, the widget's field link, and drawing that goes on past an
// annotation that cannot be drawn.

#include "tests/annotations/annotation_fixtures.h"
#include "tests/annotations/annotation_views.h"
#include "tests/pages/page_fixtures.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_annotation_types.h"
#include "pdf/document/pdf_annotation_view.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_writer.h"
#include "pdf/document/pdf_path_annotation.h"
#include "pdf/document/pdf_text_markup_annotation.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_document_export.h"
#include "pdf/render/pdf_render_device.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QLocale>

#include <clocale>
#include <cmath>
#include <map>
#include <locale>
#include <thread>

using namespace pdf;
using annottest::OpenFixture;
using annottest::Same;
using annottest::Show;
using annottest::TOpened;

namespace {

// The value at a path of keys ("AppearanceCharacteristics/RotationAngle").
QJsonValue At(const QJsonObject& view, const QString& path) {
  // A key that is not there gives an undefined value, and toObject() of something that is no
  // object gives an empty one, so a path that leads nowhere ends undefined instead of failing. For
  // "BorderEffect/Intensity" the first pass takes the effect object and the second its number.
  QJsonValue v = view;
  for (const QString& key : path.split(QLatin1Char('/'))) v = v.toObject().value(key);
  return v;
}

// A QJsonDocument has an object or an array at its root, so a bare number, string or null is
// parsed as the single element of an array: 270 becomes [270] and element 0 is taken out again.
// Text that does not parse yields an undefined value.
QJsonValue Json(const char* text) {
  const QByteArray wrapped = QByteArray("[") + text + "]";
  return QJsonDocument::fromJson(wrapped).array().at(0);
}

// The serializer appends to `out`, so the string has to be there before it and is returned after
// it. The callback hands back the number it is given, so nothing is renumbered in the text. Tests
// compare this text exactly, spacing included, as in "<</I 2/S /C>>".
std::string Written(const TPDFBase* value) {
  std::string out;
  TPDFValueSerializer serializer(out, [](int32_t n) { return n; }, 64);
  serializer.WriteValue(value);
  return out;
}

// The order matters beyond this list: MadeKinds() has to follow it entry by entry, and the round
// trip test finds its made annotations by these positions (1 is the widget, 5 the free text, 17
// the line). A new kind goes into both lists at the same place, and the count of 20 checked below
// changes with it.
const std::vector<const char*> kKinds = {"Link",     "Widget",    "FileAttachment", "Circle",    "Square",
                                         "FreeText", "Redact",    "Text",           "Stamp",     "Ink",
                                         "Caret",    "Movie",     "Watermark",      "Underline", "Squiggly",
                                         "StrikeOut", "Highlight", "Line",          "PolyLine",  "Polygon"};

}  // namespace

// The factory is shared by the whole process, so this test takes the classes out and has to put
// them back. Its one fatal check stands in the loop, ahead of the unregistering; the later checks
// are non-fatal, so a failure among them cannot end the test with an empty factory.
TEST(AnnotationKinds, TwentySubtypesHaveClassesAndUnregisterInReverse) {
  annottest::RegisterClasses();
  for (const char* kind : kKinds) {
    TPDFObjectClass c = nullptr;
    ASSERT_TRUE(PDFTryGetObjectClass(TPDFObjectFamily::ofAnnotation, kind, c)) << kind;
    EXPECT_EQ(std::string(c->TypeName), kind);
    // The shared base class is checked as well as the name, because the other tests reach the
    // kinds through TPDFCustomAnnotation pointers and cast down from there.
    EXPECT_TRUE(c->InheritsFrom(TPDFCustomAnnotation::StaticClass())) << kind;
  }
  // These subtypes, the empty one included, must not be found in the factory. An annotation of
  // such a subtype is still read: the "popup" row of the next test expects the plain
  // TPDFCustomAnnotation class for it.
  TPDFObjectClass none = nullptr;
  for (const char* other : {"Popup", "Sound", "3D", "Annot", ""})
    EXPECT_FALSE(PDFTryGetObjectClass(TPDFObjectFamily::ofAnnotation, other, none)) << other;
  EXPECT_EQ(PDFObjectFactory(TPDFObjectFamily::ofAnnotation).Count(), 20);
  PDFUnregisterAnnotationClasses();
  EXPECT_EQ(PDFObjectFactory(TPDFObjectFamily::ofAnnotation).Count(), 0);
  // Registering again must bring back the full 20, which shows that unregistering left nothing
  // behind, and it leaves the classes in place for tests that run later in the same process.
  PDFRegisterAnnotationClasses();
  EXPECT_EQ(PDFObjectFactory(TPDFObjectFamily::ofAnnotation).Count(), 20);
}

// Each row: the case's "NM", a property path of the view, its value.
TEST(AnnotationKinds, PropertiesReadAsTheirClassSays) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenFixture("types.pdf");
  // Value is JSON text for Json(), so a string carries its own escaped quotes and null is the JSON
  // null. Path may go down into nested objects with slashes, as At() reads it.
  struct TRow {
    const char* Case;
    const char* Path;
    const char* Value;
  };
  // Several rows may name one case, each for a different property. The "widget" rows show the box
  // rules: in its box [0,0,20,10] the content rectangle is [2,2,18,8], 2 in from each side. An
  // angle of 180 keeps the box at 20 by 10, while the 270 of "mk-minus90" swaps the sides to
  // [0,0,10,20].
  const TRow rows[] = {
      // Every kind its class; the rest the base, in place.
      {"link-uri", "Class", "\"TPDFLinkAnnotation\""},
      {"widget", "Class", "\"TPDFWidgetAnnotation\""},
      {"polygon", "Class", "\"TPDFPolygonAnnotation\""},
      {"direct", "Class", "\"TPDFSquareAnnotation\""},
      {"popup", "Class", "\"TPDFCustomAnnotation\""},
      {"popup", "Rect", "[70,30,90,40]"},
      {"nosubtype", "Subtype", "null"},
      {"nosubtype", "Contents", "\"no kind\""},
      // Hints.
      {"link-uri", "Hint", "\"https://example.com/a\""},
      {"link-goto", "Hint", "\"\""},
      {"link-goto", "ActionType", "\"GoTo\""},
      {"hint", "Hint", "\"\\r\\nx\""},
      {"hint-empty", "Hint", "\"\""},
      {"text", "Hint", "\"Anna\\r\\nsee here\""},
      {"hint-unicode", "Hint", "\"J\\u00f6rg\\r\\n\\u20ac 5\""},
      // Markup, text and file attachment entries.
      {"text", "Opacity", "0.5"},
      {"text", "IsOpened", "true"},
      {"text", "State", "\"Accepted\""},
      {"text-noname", "IconName", "\"None\""},
      {"fileattach-noname", "IconName", "\"PushPin\""},
      {"fileattach", "Description", "\"the file\""},
      {"stamp", "Intent", "\"\""},
      {"caret", "Intent", "\"Replace\""},
      // Widgets: boxes, rotation, modes, captions, states.
      {"w20x10", "BorderWidth", "1"},
      {"w20x10", "BorderStyle", "{\"Style\":\"bsSolid\",\"Width\":1}"},
      {"w20x10", "AppearanceContentRectangle", "[1,1,19,9]"},
      {"w1.5", "AppearanceContentRectangle", "[1,1,2,9]"},
      {"widget", "AppearanceContentRectangle", "[2,2,18,8]"},
      {"mk-minus90", "AppearanceCharacteristics/RotationAngle", "270"},
      {"mk-minus90", "AppearanceBBox", "[0,0,10,20]"},
      {"mk-90", "AppearanceBBox", "[0,0,10,20]"},
      {"mk-450", "AppearanceCharacteristics/RotationAngle", "90"},
      {"widget", "AppearanceCharacteristics/RotationAngle", "180"},
      {"widget", "AppearanceBBox", "[0,0,20,10]"},
      {"widget", "RotationAngle", "90"},
      {"w20x10", "RotationAngle", "null"},
      {"w20x10", "HighlightingMode", "\"ahmInvert\""},
      {"h-N", "HighlightingMode", "\"ahmNone\""},
      {"h-O", "HighlightingMode", "\"ahmOutline\""},
      {"h-P", "HighlightingMode", "\"ahmPush\""},
      {"h-T", "HighlightingMode", "\"ahmToggle\""},
      {"h-Y", "HighlightingMode", "\"ahmToggle\""},
      {"h-Q", "HighlightingMode", "\"ahmNone\""},
      {"caption-l", "ButtonStyle", "\"bfsCircle\""},
      {"caption-4", "ButtonStyle", "\"bfsCheck\""},
      {"caption-H", "ButtonStyle", "\"bfsStar\""},
      {"caption-8", "ButtonStyle", "\"bfsCross\""},
      {"caption-u", "ButtonStyle", "\"bfsDiamond\""},
      {"caption-n", "ButtonStyle", "\"bfsSquare\""},
      {"caption-x", "ButtonStyle", "\"bfsSquare\""},
      {"ap-off-on", "OnAppearanceName", "\"On\""},
      {"ap-yes", "OnAppearanceName", "\"Yes\""},
      {"ap-stream", "OnAppearanceName", "\"\""},
      {"ap-none", "OnAppearanceName", "\"Off\""},
      {"tp-3", "AppearanceCharacteristics/TextPosition", "\"wtpCaptionAboveTheIcon\""},
      {"tp-9", "AppearanceCharacteristics/TextPosition", "\"wtpNoIcon\""},
      // Shapes and free text.
      {"be-i3", "BorderEffect", "{\"Intensity\":2,\"Style\":\"esCloudy\"}"},
      {"be-s", "BorderEffect", "{\"Intensity\":0,\"Style\":\"esNo\"}"},
      {"be-negative", "BorderEffect/Intensity", "0"},
      {"circle", "Padding", "[1,2,3,4]"},
      {"rd-wide", "Padding", "[15,1,5,1]"},
      {"square", "BorderStyle", "{\"Style\":\"bsDot\",\"Width\":2}"},
      {"ft-typewriter", "FreeTextIntent", "\"aiFreeTextTypeWriter\""},
      {"ft-typewriter2", "FreeTextIntent", "\"aiFreeTextTypeWriter\""},
      {"ft-plain", "FreeTextIntent", "\"aiFreeTextCallout\""},
      {"ft-plain", "TextJustify", "0"},
      {"q-real", "TextJustify", "2"},
      {"freetext", "Callout", "[1,2,3,4,5,6]"},
      {"freetext", "TextJustify", "1"},
      // Text markup and paths.
      {"highlight", "QuadArray", "[[0,20,100,20,0,8,100,8],[0,40,100,40,0,28,100,28]]"},
      {"underline", "MarkupType", "\"tmatUnderline\""},
      {"line", "Vertices", "[[10,10],[110,10]]"},
      {"line", "LeaderLinesLength", "5"},
      {"line", "CaptionPosition", "\"cpTop\""},
      {"line", "LineIntent", "\"liDimension\""},
      {"line", "ShowCaption", "true"},
      {"line", "Measure", "{\"ScaleRatio\":\"1 in = 1 ft\"}"},
      {"le-name", "StartLineEnding", "\"lesNone\""},
      {"le-name", "FinishLineEnding", "\"lesOpenArrow\""},
      {"le-foo", "StartLineEnding", "\"lesSquare\""},
      {"le-foo", "FinishLineEnding", "\"lesNone\""},
      {"le-strings", "FinishLineEnding", "\"lesSlash\""},
      {"co", "CaptionOffset", "[2,5]"},
      {"co", "CaptionPosition", "\"cpInline\""},
      {"co", "LeaderLineOffset", "null"},
      {"co-half", "CaptionOffset", "[0,5]"},
      {"co-half", "LineIntent", "\"liArrow\""},
      {"polyline", "PolyLineIntent", "\"pliDimension\""},
      {"polygon", "BorderEffect/Intensity", "2"},
      {"measure-no-a", "Measure", "{\"ScaleRatio\":\"1 in = 1 ft\"}"},
      {"measure-geo", "Measure", "{\"ScaleRatio\":\"1 in = 1 ft\"}"},
      // Hostile entries: the element or the entry drops out, the rest stays read.
      {"ink-bad", "Inks", "[[1,2,3,4],[8,9]]"},
      {"inklist-name", "Inks", "[]"},
      {"measure-no-c", "Measure", "null"},
      {"measure-no-c", "FinishLineEnding", "\"lesCircle\""},
      {"measure-no-c", "Vertices", "[[0,0],[10,10]]"},
      {"measure-precision7", "Measure", "null"},
      {"measure-negative-denominator", "Measure", "null"},
      {"measure-not-dictionary", "Measure", "null"},
      {"measure-bad-y", "Measure", "null"},
      {"measure-name", "Measure", "null"},
      {"quad12", "QuadArray", "[]"},
      {"quad-name", "QuadArray", "[]"},
      {"border-negative", "Border", "[0,0,1]"},
      {"border-name", "Border", "[0,0,1]"},
      {"vertices-bad", "Vertices", "[]"},
      {"vertices-odd", "Vertices", "[]"},
      {"cl-5", "Callout", "[]"},
      {"cl-5", "Padding", "[]"},
      {"rd-name", "Padding", "[]"},
      {"bs-negative", "BorderStyle/Width", "1"},
      {"color-bad", "Color", "[]"},
      {"color-bad", "InteriorColor", "[]"},
      {"mk-number", "AppearanceCharacteristics/Caption", "\"\""},
      {"mk-number", "BorderWidth", "1"},
      {"ca-name", "Opacity", "1"},
      {"ca-name", "IsOpened", "false"},
      {"ca-name", "IconName", "\"None\""},
      {"a-number", "ActionType", "\"\""},
      {"a-unknown", "ActionType", "\"\""},
      {"a-wrong-type", "ActionType", "\"\""},
      {"a-wrong-type", "Hint", "\"\""},
      {"r-name", "RotationAngle", "null"},
      {"r-name", "HighlightingMode", "\"ahmPush\""},
      {"rect-short", "Rect", "[]"},
  };
  // A case that is not found ends the test, since going on would use a null pointer. A wrong value
  // is only recorded, so one run reports all the rows that differ, with the value that was read.
  for (const TRow& row : rows) {
    TPDFCustomAnnotation* annotation = doc.Find(QString::fromLatin1(row.Case));
    ASSERT_NE(annotation, nullptr) << row.Case;
    const QJsonValue value = At(PDFAnnotationPropertyView(annotation), QString::fromLatin1(row.Path));
    EXPECT_TRUE(Same(value, Json(row.Value))) << row.Case << " " << row.Path << ": " << Show(value);
  }
}

TEST(AnnotationKinds, LinkDestinationsByReference) {
  // A reference names a string (its name), a missing object or one that is
  // no destination and no string (a destination of no name: leads nowhere).
  annottest::RegisterClasses();
  // Object 99 is not defined, so the first link's destination is a reference to nothing. Objects 7
  // and 9 do exist but hold a string and a number. All three links carry a "NM", which becomes the
  // key they are compared by below.
  const std::string bytes = pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Annots [5 0 R 6 0 R 8 0 R] >>"},
      {5, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /NM (missing) /Dest 99 0 R >>"},
      {6, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /NM (named) /Dest 7 0 R >>"},
      {7, "(chap)"},
      {8, "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /NM (number) /Dest 9 0 R >>"},
      {9, "42"},
  });
  auto document = TPDFDocument::Create();
  // The whole document is loaded, not just its pages, since the links are reached through the
  // catalog's page list.
  document->LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  std::map<QString, QString> names;
  // An ASSERT inside the lambda leaves the lambda alone, and the walk goes on with the next
  // annotation. A link that was cut short then lacks its entry in `names`, so the comparison after
  // the loop fails too.
  document->Catalog()->Pages()->GetPage(0)->ForEachAnnotation([&](TPDFCustomAnnotation* a) {
    auto* link = dynamic_cast<TPDFLinkAnnotation*>(a);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(link->DestinationInfo(), nullptr) << a->Name().toStdString();
    EXPECT_EQ(link->DestinationInfo()->Destination(), nullptr);
    names[a->Name()] = link->DestinationInfo()->Name();
  });
  // Comparing the complete map checks the set of links as well as their names: a lost, extra or
  // differently named annotation makes it differ. Only the reference to the string "(chap)" yields
  // a name.
  EXPECT_EQ(names, (std::map<QString, QString>{{"missing", ""}, {"named", "chap"}, {"number", ""}}));
}

TEST(AnnotationKinds, IconFitScalingCircumstancesDefaultToAlways) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenFixture("iconfit.pdf");
  using C = TPDFIconScalingCircumstances;
  // Expected is the value read from the file and Written the text of "SW" when the same icon fit
  // is written again. Both are needed, because several cases read as iscAlways and all of those
  // must come out as "A".
  const struct {
    const char* Case;
    C Expected;
    const char* Written;
  } rows[] = {
      {"sw-missing", C::iscAlways, "A"}, {"sw-a", C::iscAlways, "A"},
      {"sw-b", C::iscBiggerThanAnnotationRectangle, "B"}, {"sw-s", C::iscSmallerThanAnnotationRectangle, "S"},
      {"sw-n", C::iscNever, "N"},        {"sw-x", C::iscAlways, "A"},
      {"if-missing", C::iscAlways, "A"},
  };
  for (const auto& row : rows) {
    auto* widget = dynamic_cast<TPDFWidgetAnnotation*>(doc.Find(QString::fromLatin1(row.Case)));
    ASSERT_NE(widget, nullptr) << row.Case;
    // The result is used without a null check, so each case has to yield an icon fit object,
    // "if-missing" included.
    TPDFIconFit* fit = widget->AppearanceCharacteristics()->IconFit();
    EXPECT_EQ(fit->ScalingCircumstances(), row.Expected) << row.Case;
    std::string written;
    // The default is written out too: where the scaling reads as iscAlways, "SW" is present with
    // the value "A" and not left out.
    EXPECT_TRUE(fit->ToDictionary()->TryGetString("SW", written)) << row.Case;
    EXPECT_EQ(written, row.Written) << row.Case;
  }
}

TEST(AnnotationKinds, ObjectsOfTheKinds) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenFixture("types.pdf");
  // Icon fit: scaling read, positions outside 0..1 left at 0.5.
  auto* bad = dynamic_cast<TPDFWidgetAnnotation*>(doc.Find(QStringLiteral("if-bad")));
  ASSERT_NE(bad, nullptr);
  // One case with several entries to read: positions that cannot be used fall back to 0.5 each,
  // while the scaling type and the fit to the bounds are still taken from the same dictionary. A
  // bad entry does not spoil its neighbours.
  TPDFIconFit* fit = bad->AppearanceCharacteristics()->IconFit();
  EXPECT_EQ(fit->ScalingCircumstances(), TPDFIconScalingCircumstances::iscAlways);
  EXPECT_EQ(fit->ScalingType(), TPDFIconScalingType::istAnamorphic);
  EXPECT_TRUE(fit->FitToAnnotationBounds());
  EXPECT_EQ(fit->HorizontalPosition(), 0.5f);
  EXPECT_EQ(fit->VerticalPosition(), 0.5f);
  auto* half = dynamic_cast<TPDFWidgetAnnotation*>(doc.Find(QStringLiteral("if-half")));
  ASSERT_NE(half, nullptr);
  // The values 0.25 and 0.5 have an exact binary form, so comparing floats with EXPECT_EQ is sound
  // here. The horizontal 0.25 differs from the default, which shows that it was really read.
  EXPECT_EQ(half->AppearanceCharacteristics()->IconFit()->HorizontalPosition(), 0.25f);
  EXPECT_EQ(half->AppearanceCharacteristics()->IconFit()->VerticalPosition(), 0.5f);
  EXPECT_EQ(half->AppearanceCharacteristics()->IconFit()->ScalingCircumstances(), TPDFIconScalingCircumstances::iscAlways);

  // The file attachment's embedded file.
  auto* file = dynamic_cast<TPDFFileAttachmentAnnotation*>(doc.Find(QStringLiteral("fileattach")));
  ASSERT_NE(file, nullptr);
  // The attachment is checked for null before its name and bytes are asked for. Data() is compared
  // with the plain bytes of "hello", so it has to give the file's contents and not their stored
  // form.
  ASSERT_NE(file->Attachment(), nullptr);
  EXPECT_EQ(file->Attachment()->FileName(), QStringLiteral("a.txt"));
  const std::vector<uint8_t> hello{'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(file->Attachment()->Data(), hello);

  // Link destinations resolve inside the document (through its catalog).
  auto document = TPDFDocument::Create();
  // The same file is loaded a second time, as a full document with a catalog. `doc` stays open
  // beside it, so packing this document's page further down does not touch the annotations that
  // the later checks take from `doc`.
  document->LoadFromBytes(orvotest::ReadFileBytes(annottest::Fixtures() / "types.pdf"));
  TPDFPage* first = document->Catalog()->Pages()->GetPage(0);
  TPDFLinkAnnotation* dest = nullptr;
  TPDFLinkAnnotation* go = nullptr;
  // The two links are picked out by name and kept as bare pointers into the page's annotations.
  // They are good as long as the page keeps its data, which ends at PackData() below.
  first->ForEachAnnotation([&](TPDFCustomAnnotation* a) {
    if (a->Name() == QLatin1String("link-dest")) dest = dynamic_cast<TPDFLinkAnnotation*>(a);
    if (a->Name() == QLatin1String("link-goto")) go = dynamic_cast<TPDFLinkAnnotation*>(a);
  });
  ASSERT_TRUE(dest && go);
  ASSERT_NE(dest->DestinationInfo(), nullptr);
  EXPECT_EQ(dest->Action(), nullptr);
  // A link leads somewhere in one of two ways. This one has a destination and no action, so the
  // operation carries the Destination; "link-goto" has an action, so its operation carries the
  // Action and the page is found through that action's own destination.
  const TPDFInteractiveOperation operation = dest->InteractiveOperation();
  ASSERT_TRUE(operation.IsValid());
  ASSERT_NE(operation.Destination, nullptr);
  // The page is compared by pointer: the destination has to resolve to the page object the catalog
  // already handed out, not to a second object for the same page.
  EXPECT_EQ(operation.Destination->Page(), first);
  EXPECT_EQ(dest->InteractiveOperation().Destination, operation.Destination);  // kept
  auto* jump = dynamic_cast<TPDFGoToAction*>(go->InteractiveOperation().Action);
  ASSERT_NE(jump, nullptr);
  ASSERT_NE(jump->Destination(), nullptr);
  EXPECT_EQ(jump->Destination()->Page(), first);
  // A file attachment annotation let go with its page data leaves the
  // document's attachments as they were.
  const int32_t attachments = document->Catalog()->FileAttachments().Count();
  // The exact count is checked first. Without it, the comparison after packing would also pass if
  // the document had found no attachments at all.
  EXPECT_EQ(attachments, 1);
  // Both pointers lead into data that packing the page lets go, so they are cleared first and
  // cannot be used by mistake afterwards.
  dest = go = nullptr;
  first->PackData();
  EXPECT_EQ(document->Catalog()->FileAttachments().Count(), attachments);

  // A measure of its formats: Y shares X when absent, is its own when given.
  auto* line = dynamic_cast<TPDFLineAnnotation*>(doc.Find(QStringLiteral("line")));
  ASSERT_TRUE(line && line->Measure());
  // This compares the lists themselves and not what they contain. Sharing has to be visible in the
  // pointers, because the writer test below expects no "/Y" for the same line.
  EXPECT_EQ(line->Measure()->YAxisNumberFormats(), line->Measure()->XAxisNumberFormats());
  auto* y = dynamic_cast<TPDFPolygonAnnotation*>(doc.Find(QStringLiteral("measure-y")));
  ASSERT_TRUE(y && y->Measure());
  ASSERT_TRUE(y->Measure()->YAxisNumberFormats());
  EXPECT_NE(y->Measure()->YAxisNumberFormats(), y->Measure()->XAxisNumberFormats());
  // The reference is bound to an element of the annotation's own list and copies nothing, so it
  // holds only while `doc` is open. The list was checked for null two lines up, before front() is
  // taken.
  const TPDFNumberFormat& ym = *y->Measure()->YAxisNumberFormats()->front();
  EXPECT_EQ(ym.DisplayFormat(), TPDFNumberFormatDisplayFormat::dfDecimal);
  // Precision and denominator come from one entry, "D", and the display format decides which it
  // is: 1000 is the precision of this decimal format and the 8 below the denominator of a
  // fraction. The writer test finds them again as "/F /D/D 1000" and "/F /F/D 8".
  EXPECT_EQ(ym.Precision(), 1000);
  EXPECT_EQ(ym.Label(), QStringLiteral("m"));
  const TPDFNumberFormat& angle = *y->Measure()->AngleNumberFormats()->front();
  EXPECT_EQ(angle.DisplayFormat(), TPDFNumberFormatDisplayFormat::dfFraction);
  EXPECT_EQ(angle.Denominator(), 8);
  EXPECT_EQ(angle.Prefix(), QStringLiteral(" "));
  // Without "A" only R, X and D are read.
  auto* noA = dynamic_cast<TPDFLineAnnotation*>(doc.Find(QStringLiteral("measure-no-a")));
  ASSERT_TRUE(noA && noA->Measure());
  EXPECT_TRUE(noA->Measure()->XAxisNumberFormats() && noA->Measure()->DistanceNumberFormats());
  // The area list has to stay null and not become an empty list. Y stays null here as well, so it
  // does not take over X in this case as it does for the complete measure of "line".
  EXPECT_FALSE(noA->Measure()->AreaNumberFormats());
  EXPECT_FALSE(noA->Measure()->YAxisNumberFormats());

  // The free text's default appearance, parsed against its own resources.
  auto* freeText = dynamic_cast<TPDFFreeTextAnnotation*>(doc.Find(QStringLiteral("freetext")));
  ASSERT_TRUE(freeText && freeText->AppearanceCommands());
  // A count above zero shows that the string was parsed into commands; a list that exists but is
  // empty would pass the null check before it.
  EXPECT_GT(freeText->AppearanceCommands()->Count(), 0);
  EXPECT_EQ(freeText->CalloutFinishLineEndingStyle(), TPDFAnnotationLineEndingStyle::lesOpenArrow);
}

// Each row: a case read from the file, written into a dictionary, and the
// written form of one entry ("-" for an entry left out).
TEST(AnnotationWriting, EntriesWrittenAsTheirClassSays) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenFixture("types.pdf");
  // Written is the exact text that Written() gives for the value of Key. A name such as /T, a
  // string such as (8) and a number are therefore told apart, not just their contents.
  struct TRow {
    const char* Case;
    const char* Key;
    const char* Written;
  };
  // Defaults tend to be left out: "hint" writes neither "Open" nor "CA", and "co" no "CP", its
  // caption being inline. What was normalised in reading is written in its normal form, so
  // "mk-minus90" gives /R 270 and "h-Y" gives /T. The intent of "freetext" goes out as a name and
  // that of "ft-plain" as a string, so the two forms must be kept apart.
  const TRow rows[] = {
      {"le-name", "LE", "[/None /OpenArrow]"},
      {"le-foo", "LE", "[/Square /None]"},
      {"polygon", "LE", "-"},
      {"co", "CO", "[2 5]"},
      {"co", "CP", "-"},
      {"co", "Cap", "false"},
      {"line", "CP", "/Top"},
      {"line", "LL", "5"},
      {"co", "LL", "-"},
      {"line", "L", "[10 10 110 10]"},
      {"polygon", "Vertices", "[0 0 10 10 20 0]"},
      {"polygon", "BE", "<</I 2/S /C>>"},
      {"be-s", "BE", "<</S /S>>"},
      {"text", "Open", "true"},
      {"hint", "Open", "-"},
      {"text", "Name", "/None"},
      {"text", "CA", "0.5"},
      {"hint", "CA", "-"},
      {"fileattach-noname", "Name", "/PushPin"},
      {"highlight", "QuadPoints", "[0 20 100 20 0 8 100 8 0 40 100 40 0 28 100 28]"},
      {"quad12", "QuadPoints", "-"},
      {"ink-bad", "InkList", "[[1 2 3 4] [8 9]]"},
      {"inklist-name", "InkList", "-"},
      {"freetext", "LE", "[/None /OpenArrow]"},
      {"freetext", "CL", "[1 2 3 4 5 6]"},
      {"freetext", "Q", "1"},
      {"freetext", "IT", "/FreeTextCallout"},
      {"ft-plain", "IT", "(FreeTextCallout)"},
      {"square", "IC", "[0.5]"},
      {"w20x10", "H", "/I"},
      {"h-Y", "H", "/T"},
      {"w20x10", "BS", "<</W 1/S /S>>"},
      {"w20x10", "R", "-"},
      {"widget", "R", "90"},
      {"widget", "MK", "<</CA (8)/BC [1 0 0]/BG [0 0 1]/R 180/TP 1>>"},
      {"tp-9", "MK", "<<>>"},
      {"mk-minus90", "MK", "<</R 270>>"},
      {"if-half", "MK", "<</IF <</SW /A/S /P/A [0.25 0.5]>>>>"},
      {"border-negative", "Border", "-"},
      {"link-dest", "Border", "[0 0 2]"},
      {"measure-no-c", "Measure", "-"},
  };
  for (const TRow& row : rows) {
    TPDFCustomAnnotation* annotation = doc.Find(QString::fromLatin1(row.Case));
    ASSERT_NE(annotation, nullptr) << row.Case;
    // For this one case the icon fit is asked for before the annotation is written, since its row
    // expects an "IF" inside "MK". The call is what counts here; its result is not used.
    if (auto* widget = dynamic_cast<TPDFWidgetAnnotation*>(annotation); widget && std::string(row.Case) == "if-half")
      widget->AppearanceCharacteristics()->IconFit();
    // A new dictionary for each row keeps entries of an earlier annotation from standing in for
    // one that this annotation leaves out.
    TPDFDictionary out;
    annotation->Write(out);
    TPDFBase* value = out.GetValue(row.Key);
    // An entry that is not in the dictionary comes back as null. It is turned into "-" here, so
    // that a null never reaches the serializer and a missing entry can be compared like any other
    // text.
    EXPECT_EQ(value ? Written(value) : std::string("-"), row.Written) << row.Case << " " << row.Key;
  }
  // Number formats: "F" absent is written as "T", defaults of "D" left out.
  auto* y = dynamic_cast<TPDFPolygonAnnotation*>(doc.Find(QStringLiteral("measure-y")));
  ASSERT_TRUE(y && y->Measure());
  // The reference is kept in a variable because Written() gets a bare pointer; the dictionary has
  // to live until its text is made.
  TPDFRef<TPDFDictionary> measure = y->Measure()->ToDictionary();
  const std::string written = Written(measure.Get());
  // The keys are matched as one run of text, so their order is part of what is checked. A change
  // in the order in which a number format writes its entries fails here even when the values are
  // the same.
  EXPECT_NE(written.find("/X [<</U (ft)/C 1/FD false/RT (,)/RD (.)/PS ( )/SS ( )/F /T/O /P>>]"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("/F /D/D 1000"), std::string::npos) << written;
  EXPECT_NE(written.find("/F /F/D 8"), std::string::npos) << written;
  auto* line = dynamic_cast<TPDFLineAnnotation*>(doc.Find(QStringLiteral("line")));
  ASSERT_TRUE(line && line->Measure());
  // The measure of "line" uses its X list for Y, so Y must not be written. The temporary
  // dictionary lives to the end of this expression, which covers both the serializing and the
  // search.
  EXPECT_EQ(Written(line->Measure()->ToDictionary().Get()).find("/Y"), std::string::npos);
}

namespace {

// Makes one annotation of a kind in memory with properties of its own.
struct TMadeKind {
  // Kind has to equal the name at the same position in kKinds, which the round trip test checks.
  // Make builds the annotation for the page it is given but does not add it; the caller does that.
  const char* Kind;
  std::function<TPDFRef<TPDFCustomAnnotation>(TPDFPage*)> Make;
};

// Gives each made annotation the same rectangle, print flag, contents and colour, so that the
// recipes below state just what is special to their kind. The name tells the annotations apart and
// is what Find() looks for after saving, as with "file".
template <class T>
TPDFRef<T> Made(TPDFPage* page, const char* name) {
  TPDFRef<T> a = PDFCreateAnnotation<T>(page, TPDFRectangle::Create(20, 30, 120, 80), TPDFCustomAnnotation::afPrint);
  a->SetName(QString::fromLatin1(name));
  // The text has letters outside ASCII on purpose: they have to survive the string encoding in
  // writing and in reading.
  a->SetContents(QStringLiteral("Gr\u00fc\u00dfe aus %1").arg(QLatin1String(name)));
  // The components 0.25, 0.5 and 1 have exact binary forms, so a difference after the round trip
  // comes from the code and not from rounding.
  a->SetColor(TPDFColor::Create(0.25, 0.5, 1));
  return a;
}

// Sets the entries that markup kinds share. It is a template because it calls the setters on the
// concrete type; a kind without SetTitle, SetSubject or SetOpacity, such as the link, does not
// compile with it.
template <class T>
void Markup(T* a) {
  a->SetTitle(QStringLiteral("Anna"));
  a->SetSubject(QStringLiteral("Review"));
  a->SetOpacity(0.75f);
}

// The caller passes the result on with Get() inside one expression. The returned reference lives
// until that expression ends, so the annotation's setter has to take hold of the effect during the
// call.
TPDFRef<TPDFAnnotationBorderEffect> Cloudy(TPDFObject* parent, double intensity) {
  TPDFRef<TPDFAnnotationBorderEffect> effect = PDFCreateObject<TPDFAnnotationBorderEffect>(parent);
  effect->SetStyle(TPDFAnnotationBorderEffectStyle::esCloudy);
  effect->SetIntensity(intensity);
  return effect;
}

TPDFRef<TPDFRectilinearMeasure> Measure(TPDFObject* parent) {
  TPDFRef<TPDFRectilinearMeasure> m = PDFCreateObject<TPDFRectilinearMeasure>(parent);
  m->SetScaleRatio(QStringLiteral("1 cm = 2 m"));
  // Each call makes a new list with one new format, so the X, distance and area lists share
  // nothing although two of them have equal contents. The formats get the measure as their parent.
  auto list = [&](const char* label, float factor) {
    auto formats = std::make_shared<TPDFNumberFormatList>();
    TPDFRef<TPDFNumberFormat> f = PDFCreateObject<TPDFNumberFormat>(m.Get());
    f->SetLabel(QString::fromLatin1(label));
    f->SetConversionFactor(factor);
    f->SetDisplayFormat(TPDFNumberFormatDisplayFormat::dfDecimal);
    f->SetPrecision(10);
    formats->push_back(f);
    return formats;
  };
  // The factors fit the ratio "1 cm = 2 m": 2 for a length and 2 x 2 = 4 for an area. No Y list is
  // set, so this measure has no Y axis format of its own.
  m->SetXAxisNumberFormats(list("m", 2));
  m->SetDistanceNumberFormats(list("m", 2));
  m->SetAreaNumberFormats(list("sq m", 4));
  return m;
}

// The sides come in the order left, bottom, right, top, so Padding(1, 2, 3, 4) sets Bottom to 2
// and Right to 3. Present is set with them, to mark that there is a padding at all.
TPDFAnnotationPadding Padding(float l, float b, float r, float t) {
  TPDFAnnotationPadding p;
  p.Present = true;
  p.Left = l;
  p.Bottom = b;
  p.Right = r;
  p.Top = t;
  return p;
}

// The table is built once, at the first call, and the reference stays good for the rest of the
// run. It holds recipes and not annotations: each call of Make gives a new one for the page passed
// in.
const std::vector<TMadeKind>& MadeKinds() {
  static const std::vector<TMadeKind> kinds = {
      {"Link",
       [](TPDFPage* page) {
         auto a = Made<TPDFLinkAnnotation>(page, "link");
         TPDFRef<TPDFAnnotationBorderStyle> bs = PDFCreateObject<TPDFAnnotationBorderStyle>(a.Get());
         bs->SetWidth(3);
         bs->SetStyle(TPDFBorderStyle::bsDashDot);
         a->SetBorderStyle(bs.Get());
         // A second reference, to the base class, is taken while `a` still holds the annotation.
         // Without it the annotation would go when `a` leaves the lambda. The other recipes return
         // in the same way.
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"Widget",
       [](TPDFPage* page) {
         auto a = Made<TPDFWidgetAnnotation>(page, "widget");
         a->SetHighlightingMode(TPDFAnnotationHighlightingMode::ahmOutline);
         a->SetRotationAngle(180);
         TPDFWidgetAppearanceCharacteristics* mk = a->AppearanceCharacteristics();
         mk->SetButtonCaption(TPDFButtonStyle::bfsStar);
         mk->SetBorderColor(TPDFColor::Create(1, 0, 0));
         mk->SetBackgroundColor(TPDFColor::Create(0.5));
         // Set as -90 and expected back as 270 (-90 + 360), which the test checks by number after
         // saving. The annotation's own angle above is a separate property and is given another
         // value, 180, so that mixing up the two shows.
         mk->SetRotationAngle(-90);
         mk->SetTextPosition(TPDFWidgetAnnotationTextPosition::wtpCaptionToTheLeftOfTheIcon);
         // Neither the border style nor the characteristics above are created here; the widget has
         // to supply both objects itself when asked.
         a->BorderStyle()->SetWidth(2.5f);
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"FileAttachment",
       [](TPDFPage* page) {
         auto a = Made<TPDFFileAttachmentAnnotation>(page, "file");
         Markup(a.Get());
         // The specification is made in the repository of the page, and the annotation gets it
         // after its three bytes are set. The test reads exactly these bytes back from the saved
         // file.
         TPDFRef<TPDFFileSpecification> spec =
             TPDFFileSpecification::Create(page->GetRepository(), QStringLiteral("notes.txt"));
         spec->SetFileData({'a', 'b', 'c'});
         a->SetFileSpecification(spec.Get());
         a->SetIconName(QStringLiteral("Paperclip"));
         a->SetDescription(QStringLiteral("the notes"));
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"Circle",
       [](TPDFPage* page) {
         auto a = Made<TPDFCircleAnnotation>(page, "circle");
         Markup(a.Get());
         a->SetInteriorColor(TPDFColor::Create(0, 1, 0));
         a->SetBorderEffect(Cloudy(a.Get(), 1.5).Get());
         a->SetPadding(Padding(1, 2, 3, 4));
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"Square",
       [](TPDFPage* page) {
         auto a = Made<TPDFSquareAnnotation>(page, "square");
         // Unlike the colour set in Made(), 0.1 has no exact binary form, so this value also tests
         // how a number is turned into text and read again.
         a->SetInteriorColor(TPDFColor::Create(0.1));
         // A cloudy effect of intensity 0 is an edge case of its own: the style has to survive
         // even though the intensity says nothing.
         a->SetBorderEffect(Cloudy(a.Get(), 0).Get());
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"FreeText",
       [](TPDFPage* page) {
         auto a = Made<TPDFFreeTextAnnotation>(page, "freetext");
         Markup(a.Get());
         a->SetIntent(QStringLiteral("FreeTextTypeWriter"));
         a->SetDefaultAppearance("/Helv 10 Tf 1 0 0 rg");
         a->SetTextJustify(TPDFTextJustify::tjRightJustified);
         a->SetDefaultStyle(QStringLiteral("font: 10pt Helvetica"));
         // The callout has a start, a knee and an end, three points that make six numbers in "CL".
         // All six differ, so an exchanged point or coordinate shows.
         TPDFRef<TPDFAnnotationCallout> cl = PDFCreateObject<TPDFAnnotationCallout>(a.Get());
         cl->SetStartPoint(TPointF(1, 2));
         cl->SetKneePoint(TPointF(3, 4));
         cl->SetEndPoint(TPointF(5, 6));
         a->SetCallout(cl.Get());
         a->SetPadding(Padding(2, 2, 2, 2));
         a->SetCalloutLineEndingStyles(TPDFAnnotationLineEndingStyle::lesButt, TPDFAnnotationLineEndingStyle::lesNone);
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"Redact", [](TPDFPage* page) { return TPDFRef<TPDFCustomAnnotation>(Made<TPDFRedactAnnotation>(page, "redact").Get()); }},
      {"Text",
       [](TPDFPage* page) {
         auto a = Made<TPDFTextAnnotation>(page, "text");
         Markup(a.Get());
         a->SetIsOpened(true);
         a->SetIconName(QStringLiteral("Comment"));
         a->SetState(QStringLiteral("Rejected"));
         a->SetStateModel(QStringLiteral("Review"));
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"Stamp", [](TPDFPage* page) { return TPDFRef<TPDFCustomAnnotation>(Made<TPDFStampAnnotation>(page, "stamp").Get()); }},
      {"Ink",
       [](TPDFPage* page) {
         auto a = Made<TPDFInkAnnotation>(page, "ink");
         // The strokes have different lengths, and the second is a single point. The list has to
         // keep the borders between strokes and must not drop or join the short one.
         a->SetInks({{TPointF(1, 2), TPointF(3, 4)}, {TPointF(5, 6)}});
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"Caret", [](TPDFPage* page) { return TPDFRef<TPDFCustomAnnotation>(Made<TPDFCaretAnnotation>(page, "caret").Get()); }},
      {"Movie", [](TPDFPage* page) { return TPDFRef<TPDFCustomAnnotation>(Made<TPDFMovieAnnotation>(page, "movie").Get()); }},
      {"Watermark",
       [](TPDFPage* page) { return TPDFRef<TPDFCustomAnnotation>(Made<TPDFWatermarkAnnotation>(page, "watermark").Get()); }},
      {"Underline",
       [](TPDFPage* page) {
         auto a = Made<TPDFUnderlineAnnotation>(page, "underline");
         // The corners go upper left, upper right, lower left, lower right, a Z and not a walk
         // around the edge. Written out this is 0 20 100 20 0 8 100 8, the same order as in the
         // "QuadPoints" row above.
         a->SetQuadArray({TPDFQuadrilateral::Create({0, 20}, {100, 20}, {0, 8}, {100, 8})});
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"Squiggly",
       [](TPDFPage* page) {
         auto a = Made<TPDFSquigglyAnnotation>(page, "squiggly");
         // Two quadrilaterals make sixteen numbers in one flat array, which has to be cut after
         // every eighth. The second has other coordinates, so a mix-up would be seen.
         a->SetQuadArray({TPDFQuadrilateral::Create({0, 2}, {1, 2}, {0, 1}, {1, 1}),
                          TPDFQuadrilateral::Create({5, 6}, {7, 6}, {5, 5}, {7, 5})});
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"StrikeOut",
       [](TPDFPage* page) { return TPDFRef<TPDFCustomAnnotation>(Made<TPDFStrikeOutAnnotation>(page, "strikeout").Get()); }},
      {"Highlight",
       [](TPDFPage* page) {
         auto a = Made<TPDFHighlightAnnotation>(page, "highlight");
         a->SetQuadArray({TPDFQuadrilateral::Create({0, 20}, {100, 20}, {0, 8}, {100, 8})});
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"Line",
       [](TPDFPage* page) {
         auto a = Made<TPDFLineAnnotation>(page, "line");
         Markup(a.Get());
         a->SetIntent(QStringLiteral("LineArrow"));
         a->SetVertices({TPointF(10, 10), TPointF(110, 10)});
         a->SetLineEndings(TPDFAnnotationLineEndingStyle::lesNone, TPDFAnnotationLineEndingStyle::lesOpenArrow);
         a->SetLeaderLinesLength(5);
         // A negative offset with a fraction, next to a positive length, checks that the sign is
         // kept and that the two leader line entries are not confused.
         a->SetLeaderLineOffset(-1.5f);
         a->SetShowCaption(true);
         a->SetCaptionPosition(TPDFLineAnnotationCaptionPosition::cpTop);
         a->SetCaptionOffset(TPointF(2, 5));
         a->SetInteriorColor(TPDFColor::Create(1, 1, 0));
         a->SetMeasure(Measure(a.Get()).Get());
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"PolyLine",
       [](TPDFPage* page) {
         auto a = Made<TPDFPolyLineAnnotation>(page, "polyline");
         a->SetIntent(QStringLiteral("PolyLineDimension"));
         a->SetVertices({TPointF(0, 0), TPointF(10, 10), TPointF(20, 0)});
         // The two endings differ, so the comparison after saving also notices when start and
         // finish change places.
         a->SetLineEndings(TPDFAnnotationLineEndingStyle::lesRClosedArrow, TPDFAnnotationLineEndingStyle::lesSlash);
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
      {"Polygon",
       [](TPDFPage* page) {
         auto a = Made<TPDFPolygonAnnotation>(page, "polygon");
         a->SetVertices({TPointF(0, 0), TPointF(10, 10), TPointF(20, 0)});
         a->SetBorderEffect(Cloudy(a.Get(), 2).Get());
         a->SetMeasure(Measure(a.Get()).Get());
         return TPDFRef<TPDFCustomAnnotation>(a.Get());
       }},
  };
  return kinds;
}

// The views are in the order of the page's annotations, so an index in this array is the
// annotation's position on the page. The tests below rely on that when they compare by index.
QJsonArray Views(TPDFPage* page) {
  QJsonArray views;
  page->ForEachAnnotation([&](TPDFCustomAnnotation* a) { views.append(PDFAnnotationPropertyView(a)); });
  return views;
}

}  // namespace

// Every kind made in memory, saved by the document writer (which writes a
// new annotation from its model) and read back, keeps its properties.
TEST(AnnotationWriting, EachKindMadeInMemoryKeepsItsProperties) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  TOpened doc = OpenFixture("wellformed.pdf");
  TPDFPage* page = doc.Pages->GetPage(0);
  // The page has annotations of its own already. Their number is noted before any are added, so
  // that kind i of the table is later found at read + i.
  const int32_t read = page->Annotations()->Count();
  // Equal sizes are checked first, because the loop goes by the size of one list and indexes into
  // the other.
  ASSERT_EQ(MadeKinds().size(), kKinds.size());
  for (size_t i = 0; i < MadeKinds().size(); ++i) {
    ASSERT_STREQ(MadeKinds()[i].Kind, kKinds[i]);
    page->AddAnnotation(MadeKinds()[i].Make(page).Get());
  }
  // The views are taken before saving, so that they show the model as it was set and nothing the
  // writer may do to it.
  const QJsonArray before = Views(page);
  orvotest::TempDir temp;
  const QString saved = QString::fromStdString((temp / "saved.pdf").string());
  TPDFDocumentWriter::SaveToFile(*doc.Repository, doc.Pages.Get(), saved);
  TOpened back = annottest::OpenBytes(orvotest::ReadFileBytes(temp / "saved.pdf"));
  const QJsonArray after = Views(back.Pages->GetPage(0));
  // With equal lengths settled here, the loop can index both arrays by one counter; otherwise one
  // extra or lost annotation would shift all that follow and bury the cause.
  ASSERT_EQ(after.size(), before.size());
  for (qsizetype i = 0; i < before.size(); ++i)
    EXPECT_TRUE(Same(before.at(i), after.at(i))) << i << "\n made " << Show(before.at(i)) << "\n read " << Show(after.at(i));
  // Spot checks that the views hold what was set.
  EXPECT_EQ(At(after.at(read + 1).toObject(), QStringLiteral("AppearanceCharacteristics/RotationAngle")).toInt(), 270);
  EXPECT_EQ(At(after.at(read + 5).toObject(), QStringLiteral("FreeTextIntent")).toString(),
            QStringLiteral("aiFreeTextTypeWriter"));
  EXPECT_EQ(At(after.at(read + 17).toObject(), QStringLiteral("Measure/ScaleRatio")).toString(), QStringLiteral("1 cm = 2 m"));
  auto* file = dynamic_cast<TPDFFileAttachmentAnnotation*>(back.Find(QStringLiteral("file")));
  ASSERT_TRUE(file && file->Attachment());
  const std::vector<uint8_t> abc{'a', 'b', 'c'};
  EXPECT_EQ(file->Attachment()->Data(), abc);
  // Written and read once more: nothing moves.
  const QString again = QString::fromStdString((temp / "again.pdf").string());
  TPDFDocumentWriter::SaveToFile(*back.Repository, back.Pages.Get(), again);
  // The document opened here is a temporary that lives to the end of the whole expression, long
  // enough for its views to be made. The result is compared with `after`, so this pass checks the
  // reading and writing of annotations that came from a file.
  EXPECT_TRUE(Same(Views(annottest::OpenBytes(orvotest::ReadFileBytes(temp / "again.pdf")).Pages->GetPage(0)), after));
  // pikepdf reads the saved file as we do.
  QJsonArray withPages = after;
  // The oracle's views have a "Page" entry that ours lack, counted from 1, so the page at index 0
  // becomes 1. toObject() gives a copy, which is why the changed object has to be put back with
  // replace().
  for (qsizetype i = 0; i < withPages.size(); ++i) {
    QJsonObject o = withPages.at(i).toObject();
    o.insert(QStringLiteral("Page"), 1);
    withPages.replace(i, o);
  }
  const auto theirs = annottest::OracleViews({saved.toStdString()});
  // The result is keyed by the path that was passed in. Its presence is checked before at(), which
  // would throw for a key that is not there.
  ASSERT_EQ(theirs.count(saved.toStdString()), 1u);
  EXPECT_TRUE(Same(withPages, theirs.at(saved.toStdString()))) << Show(theirs.at(saved.toStdString()));
}

namespace {

class TThrowingBuilder : public TPDFAnnotationAppearanceBuilder {
 public:
  void DrawContent(TPDFCommandConstructor&) override {}
  // The failure comes as an exception from the step that fills the form, the way a real builder
  // would fail, so the drawing code above it has to catch it for this annotation alone.
  void RebuildAppearance(TPDFXForm*) override { throw EPDFException(QStringLiteral("no appearance")); }
};

class TCountingBuilder : public TPDFAnnotationAppearanceBuilder {
 public:
  // The counter is borrowed, not owned: it has to outlive all builders that point to it.
  explicit TCountingBuilder(int* count) : FCount(count) {}
  void DrawContent(TPDFCommandConstructor&) override {}
  void RebuildAppearance(TPDFXForm* form) override {
    ++*FCount;
    // A fixed, complete content, a blue 10 by 10 square, so that a rebuilt form holds something
    // that can be drawn without looking at the annotation.
    const std::string content = "0 0 1 rg 0 0 10 10 re f";
    form->SetContent(std::vector<uint8_t>(content.begin(), content.end()));
  }

 private:
  int* FCount;
};

// Installs a builder factory for as long as the object lives. The destructor also runs when an
// ASSERT leaves the test early, so the registry, which is shared by all tests, does not keep a
// factory that refers to locals of a finished test.
struct TBuilderScope {
  TPDFObjectClass Class;
  TBuilderScope(TPDFObjectClass c, TPDFAnnotationAppearanceBuilderFactory f) : Class(c) {
    PDFRegisterAnnotationAppearanceBuilder(c, std::move(f));
  }
  ~TBuilderScope() { PDFUnregisterAnnotationAppearanceBuilder(Class); }
};

}  // namespace

TEST(AnnotationBuilders, KindsAskTheBuilderOfTheirClassOrNone) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenFixture("types.pdf");
  // Nothing installed: no kind has a builder.
  for (const char* c : {"circle", "square", "text", "ink", "caret", "underline", "line", "polygon", "widget"})
    EXPECT_EQ(doc.Find(QString::fromLatin1(c))->CreateAppearanceBuilder(), nullptr) << c;
  // Declared ahead of the scopes below, which are destroyed first at the end of the test. The
  // factories hold a reference to this counter, so the reverse order would leave them registered
  // with a reference to a dead variable.
  int count = 0;
  auto counting = [&](TPDFCustomAnnotation&) { return std::make_unique<TCountingBuilder>(&count); };
  TBuilderScope shapes(TPDFShapeAnnotation::StaticClass(), counting);
  TBuilderScope text(TPDFTextAnnotation::StaticClass(), counting);
  TBuilderScope markup(TPDFTextMarkupAnnotation::StaticClass(), counting);
  // In spite of its name, this scope is for the class of markup annotations, not for links;
  // "link-uri" is expected to have no builder. The caret has no factory of its own here either and
  // gets one through a base class.
  TBuilderScope links(TPDFMarkupAnnotation::StaticClass(), counting);
  struct TRow {
    const char* Case;
    bool HasBuilder;
  };
  // A factory serves its class and those below it; the kinds that draw
  // nothing of their own answer none whatever is installed above them.
  for (const TRow& row : {TRow{"circle", true}, TRow{"square", true}, TRow{"text", true}, TRow{"caret", true},
                          TRow{"underline", true}, TRow{"highlight", true}, TRow{"ink", true}, TRow{"line", true},
                          TRow{"freetext", false}, TRow{"fileattach", false}, TRow{"redact", false},
                          TRow{"stamp", false}, TRow{"link-uri", false}, TRow{"movie", false},
                          TRow{"watermark", false}, TRow{"popup", false}, TRow{"widget", false}})
    EXPECT_EQ(doc.Find(QString::fromLatin1(row.Case))->CreateAppearanceBuilder() != nullptr, row.HasBuilder) << row.Case;
}

// A page whose first annotation cannot be given an appearance draws the
// others; the annotation is left out.
TEST(AnnotationDrawing, AnAnnotationThatCannotBeDrawnIsLeftOut) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  TOpened doc = OpenFixture("wellformed.pdf");
  TPDFPage* page = doc.Pages->GetPage(0);
  // The test depends on the first annotation being the ink one; the check that follows stops it
  // should the fixture's order change, before the wrong annotation loses its appearance.
  TPDFCustomAnnotation* ink = page->Annotations()->Items(0);
  ASSERT_EQ(ink->Subtype(), "Ink");
  ink->SetAppearanceObject(nullptr);  // no appearance: it is built, and building fails
  // The factory has to be installed before the page is rendered and is taken out again at the end
  // of the test.
  TBuilderScope failing(TPDFInkAnnotation::StaticClass(),
                        [](TPDFCustomAnnotation&) { return std::make_unique<TThrowingBuilder>(); });
  TPDFRenderImage image;
  ASSERT_TRUE(PDFRenderPage(page, nullptr, 1, TPDFRotationAngle::ra0, {300, 300}, image));
  auto pixel = [&](int x, int y) {
    // A row has three bytes for each pixel, red, green and blue, so pixel x starts at byte 3x:
    // pixel 50 is bytes 150 to 152. The entire row is read even for one pixel, hence the buffer of
    // the full width.
    std::vector<uint8_t> row(size_t(image.Width()) * 3);
    image.ReadRGBRow(y, row.data());
    return std::array<int, 3>{row[size_t(x) * 3], row[size_t(x) * 3 + 1], row[size_t(x) * 3 + 2]};
  };
  // The boxes' centres (page y upwards, picture y downwards).
  auto centre = [&](int i) { return pixel(20 + (i % 3) * 90 + 30, 300 - (20 + (i / 3) * 90 + 20)); };
  // One step of difference is allowed in each channel, because rounding may go either way: half of
  // 255 is 127.5, and both 127 and 128 pass against 128.
  auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) <= 1 && std::abs(a[1] - b[1]) <= 1 && std::abs(a[2] - b[2]) <= 1;
  };
  // Box 0 is sampled at (50, 260): 20 + 0 + 30 across and 300 - (20 + 0 + 20) down. Box 6 is in
  // column 0 of the third row, so its point is (50, 80). The first shows the background alone; the
  // others show that drawing went on.
  EXPECT_TRUE(near(centre(0), {229, 229, 229}));  // the ink annotation: the page behind
  EXPECT_TRUE(near(centre(1), {0, 153, 0}));
  EXPECT_TRUE(near(centre(2), {0, 0, 255}));
  EXPECT_TRUE(near(centre(6), {128, 128, 128}));
}

namespace {

// An annotation for the interpreter, failing where it is told to.
class TTestDrawable : public TPDFReferencedObject, public IPDFDrawableAnnotation {
 public:
  // The two failures come at different moments and with different exception types: fEnsure throws
  // EPDFAbortException when the form is asked for, fRect throws EPDFException when the form is
  // there but its place is not known.
  enum TFail { fNone, fEnsure, fRect };
  TTestDrawable(TFail fail, const char* content) : FFail(fail) {
    FForm = TPDFObject::CreateEx<TPDFXForm>(nullptr);
    FForm->SetBBox(TRectF(0, 10, 10, 0));
    const std::string c = content;
    FForm->SetContent(std::vector<uint8_t>(c.begin(), c.end()));
  }
  bool IsVisible() const override { return true; }
  // The failing case throws before the form is handed out, so the form of such an annotation can
  // never turn up among those recorded as drawn.
  TPDFXForm* EnsureAppearanceForm() override {
    if (FFail == fEnsure) throw EPDFAbortException();
    return FForm.Get();
  }
  TRectF Rect() const override {
    if (FFail == fRect) throw EPDFException(QStringLiteral("no rectangle"));
    return TRectF(0, 10, 10, 0);
  }
  // Gives the form without passing through the failure switch, so that the test can compare
  // pointers with what the interpreter recorded.
  TPDFXForm* Form() const { return FForm.Get(); }

 private:
  TFail FFail;
  TPDFRef<TPDFXForm> FForm;
};

// Draws its own list of annotations after the page content and notes the graphics state around
// them. The overrides call the base class, so the drawing itself is the real one and only the
// measuring is added.
class TDrawingInterpreter : public TPDFCustomCommandInterpreter {
 public:
  std::vector<TPDFRef<TPDFReferencedObject>> Annotations;
  // The pointers are for comparison and do not keep the forms alive; the drawables in the test do
  // that.
  std::vector<std::pair<TPDFXForm*, int32_t>> Drawn;  // form, state depth when drawn
  // Starts at -1 so that an export which never reached ExportContent fails the test, where 0 is
  // expected.
  int32_t DepthAfter = -1;
  bool SameColorAfter = false;

 protected:
  void ExportContent(const TPDFCommandList* commands,
                     const std::vector<TPDFRef<TPDFReferencedObject>>* annotations) override {
    TPDFCustomCommandInterpreter::ExportContent(commands, annotations);
    // The depth is taken after the content and right before the annotations, so DepthAfter shows
    // what the annotations alone left on the stack.
    const int32_t depth = GraphicsStateStackDepth();
    DrawAnnotations(Annotations);
    DepthAfter = GraphicsStateStackDepth() - depth;
    // The state the annotations began with (reset before the first).
    SameColorAfter = GraphicsState()->NonStrokingColor().Components() == std::vector<double>{0};
  }
  void DoDrawForm(TPDFXForm* form) override {
    // Recorded before the base class runs the form, so the depth is the one the form starts with,
    // free of any "q" in its own content.
    Drawn.emplace_back(form, GraphicsStateStackDepth());
    TPDFCustomCommandInterpreter::DoDrawForm(form);
  }
};

}  // namespace

TEST(AnnotationDrawing, EachAnnotationIsDrawnWithTheStateRestored) {
  annottest::RegisterClasses();
  auto failsEnsuring = MakePDFRef<TTestDrawable>(TTestDrawable::fEnsure, "0 g");
  auto failsPlacing = MakePDFRef<TTestDrawable>(TTestDrawable::fRect, "0 g");
  // Three "q" without a "Q", then red and a line width of 5. If this were not undone, the next
  // form would start three levels deeper and the colour would stay red.
  auto unbalanced = MakePDFRef<TTestDrawable>(TTestDrawable::fNone, "q q q 1 0 0 rg 5 w");
  auto good = MakePDFRef<TTestDrawable>(TTestDrawable::fNone, "0 0 1 rg 0 0 5 5 re f");
  TDrawingInterpreter interpreter;
  // The order is chosen so that failures come first and also between two drawn annotations:
  // drawing has to get started after an error and to recover from one in the middle. Two of the
  // objects appear twice, which also shows that a second drawing works like the first.
  for (TPDFReferencedObject* a : std::initializer_list<TPDFReferencedObject*>{
           failsEnsuring.Get(), failsPlacing.Get(), unbalanced.Get(), good.Get(), failsPlacing.Get(), good.Get()})
    interpreter.Annotations.emplace_back(a);
  // The page content is empty, so what the interpreter records comes from the annotations alone.
  TPDFRef<TPDFCommandList> none(new TPDFCommandList());
  TPDFExportParameters parameters;
  parameters.ScaleFactor = 1;
  parameters.Bounds = TRectF(0, 100, 100, 0);
  interpreter.Export(none.Get(), &parameters);
  // Of the six entries one fails when its form is asked for and two when they are placed, which
  // leaves three. A drawable without a rectangle must therefore be given up before DoDrawForm is
  // reached.
  ASSERT_EQ(interpreter.Drawn.size(), 3u);
  EXPECT_EQ(interpreter.Drawn[0].first, unbalanced->Form());
  EXPECT_EQ(interpreter.Drawn[1].first, good->Form());
  EXPECT_EQ(interpreter.Drawn[2].first, good->Form());
  // Every form starts on the same depth, and the stack ends where it began.
  EXPECT_EQ(interpreter.Drawn[0].second, interpreter.Drawn[1].second);
  EXPECT_EQ(interpreter.Drawn[1].second, interpreter.Drawn[2].second);
  // Failures count here too: a state saved before an exception has to be restored, or the depth
  // would end above 0.
  EXPECT_EQ(interpreter.DepthAfter, 0);
  // The colour has to be the single component 0 again. The red of the unbalanced form or the blue
  // of the last one would give three components and fail.
  EXPECT_TRUE(interpreter.SameColorAfter);
}

TEST(AnnotationWidgets, FieldLinkNeedAppearancesAndLooks) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  const TOpened doc = OpenFixture("needappearances.pdf");
  TPDFRef<TPDFInteractiveForm> form = TPDFInteractiveForm::Read(doc.Repository.get(), doc.Repository->Root());
  ASSERT_TRUE(form);
  // The form gets its page list before any widget is asked for its field, since the checks below
  // expect fields and widgets to know each other.
  form->SetPageList(doc.Pages.Get());
  auto* widget = dynamic_cast<TPDFWidgetAnnotation*>(doc.Find(QStringLiteral("field")));
  ASSERT_NE(widget, nullptr);
  TPDFInteractiveFormField* field = widget->Field();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->FullName(), QStringLiteral("name"));
  // The link is checked in both directions, because each side holds a pointer to the other and the
  // end of the test lets go from the field's side.
  EXPECT_EQ(field->Widget(), widget);
  TPDFXForm* normal = widget->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  ASSERT_NE(normal, nullptr);
  // The form asks for appearances: once for the loaded document, not at every drawing.
  ASSERT_TRUE(form->NeedAppearances());
  EXPECT_TRUE(widget->NeedCreateAppearance(normal));
  EXPECT_FALSE(widget->NeedCreateAppearance(normal));
  EXPECT_FALSE(widget->NeedCreateAppearance(normal));
  // A widget without a form needs one made, whatever was answered before. The answer that is given
  // once concerns an existing form alone.
  EXPECT_TRUE(widget->NeedCreateAppearance(nullptr));
  // A widget without a field does not ask.
  auto* lone = dynamic_cast<TPDFWidgetAnnotation*>(doc.Find(QStringLiteral("lone")));
  ASSERT_TRUE(lone);
  EXPECT_EQ(lone->Field(), nullptr);
  EXPECT_FALSE(lone->NeedCreateAppearance(lone->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal)));
  EXPECT_TRUE(lone->UseDefaultAppearance());
  // Changing the looks has the field draw its widget again.
  const int32_t calculations = field->AppearanceCalculationCount();
  int changes = 0;
  // The callback holds a reference to `changes`, a local of this test. One call of SetButtonStyle
  // has to give exactly one notification and one calculation, not one for each entry it sets.
  widget->OnChanged = [&] { ++changes; };
  widget->SetButtonStyle(TPDFButtonStyle::bfsDiamond);
  EXPECT_EQ(field->AppearanceCalculationCount(), calculations + 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(widget->ButtonStyle(), TPDFButtonStyle::bfsDiamond);
  widget->AppearanceCharacteristics()->SetRotationAngle(90);
  EXPECT_EQ(field->AppearanceCalculationCount(), calculations + 2);
  // 450 - 360 = 90, the angle set just before. The comparison has to be made after the angle is
  // normalised; comparing 450 with 90 would count a third calculation.
  widget->AppearanceCharacteristics()->SetRotationAngle(450);  // the same angle: no change
  EXPECT_EQ(field->AppearanceCalculationCount(), calculations + 2);
  // The push button draws its down appearance; the states follow the "Off" rule.
  auto* push = dynamic_cast<TPDFWidgetAnnotation*>(doc.Find(QStringLiteral("push")));
  ASSERT_TRUE(push && push->Field());
  // The returned forms are compared by pointer: the push button has to hand out the existing form
  // of its down state, and the plain field its existing normal one, not copies.
  EXPECT_EQ(push->EnsureAppearance(), push->GetAppearanceForm(TPDFAnnotationAppearanceState::asDown));
  EXPECT_EQ(widget->EnsureAppearance(), normal);
  auto* check = dynamic_cast<TPDFWidgetAnnotation*>(doc.Find(QStringLiteral("check")));
  ASSERT_TRUE(check);
  EXPECT_EQ(check->GetOnAppearanceName(), QStringLiteral("Yes"));
  // The state in use and the name of the "on" state come from two methods that have to agree for a
  // checked box; "Yes" shows that the name is taken from the file and not assumed to be "On".
  EXPECT_EQ(check->GetAppearanceStateName(), QStringLiteral("Yes"));
  EXPECT_EQ(lone->GetAppearanceStateName(), QStringLiteral("N"));
  // The field lets go: the widget forgets it.
  field->SetWidget(nullptr);
  EXPECT_EQ(widget->Field(), nullptr);
}

// The renderer and the main thread ask at once: both see the same properties.
TEST(AnnotationThreads, TwoThreadsReadTheSameProperties) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  // Each round opens the file anew, so that both threads start on annotations whose properties
  // nobody has asked for yet; a document used in an earlier round would have been read already.
  for (int round = 0; round < 3; ++round) {
    const TOpened doc = OpenFixture("types.pdf");
    // The pointers are collected before the threads start, so the threads share a vector that no
    // longer changes. They stay good because `doc` lives to the end of the round.
    std::vector<TPDFCustomAnnotation*> all;
    for (int32_t i = 0; i < doc.Pages->Count(); ++i)
      doc.Pages->GetPage(i)->ForEachAnnotation([&](TPDFCustomAnnotation* a) { all.push_back(a); });
    QJsonArray first, second;
    // Both threads run this same lambda over the same annotations, each with an output array of
    // its own, so the annotations are all they share. It also asks for the operation and the
    // parsed default appearance, to have both threads ask for these at once.
    auto read = [&](QJsonArray& out) {
      for (TPDFCustomAnnotation* a : all) {
        QJsonObject view = PDFAnnotationPropertyView(a);
        if (auto* action = dynamic_cast<TPDFActionAnnotation*>(a)) view[QStringLiteral("Operation")] = action->InteractiveOperation().IsValid();
        if (auto* ft = dynamic_cast<TPDFFreeTextAnnotation*>(a)) view[QStringLiteral("DA")] = ft->AppearanceCommands() != nullptr;
        out.append(view);
      }
    };
    // Both on threads of their own: after the main thread has started a
    // helper process the thread sanitizer no longer sees its locks.
    std::thread one([&] { read(first); });
    std::thread other([&] { read(second); });
    // Both threads have to be finished before the arrays are compared, and before the document
    // they read goes at the end of the round.
    one.join();
    other.join();
    EXPECT_EQ(first, second);
  }
}

// The views and the written entries are the same under the users' German
// regional settings.
TEST(AnnotationWriting, NumbersIgnoreTheLocale) {
  ANNOTTEST_REQUIRE_PIKEPDF();
  // The file is opened inside the lambda, so that reading as well as writing runs under the
  // settings in force at the call. Views, entries and measures are put into one string, which
  // makes any difference between two runs visible in a single comparison.
  auto everything = [] {
    const TOpened doc = OpenFixture("types.pdf");
    std::string out;
    for (int32_t i = 0; i < doc.Pages->Count(); ++i)
      doc.Pages->GetPage(i)->ForEachAnnotation([&](TPDFCustomAnnotation* a) {
        out += Show(PDFAnnotationPropertyView(a));
        TPDFDictionary written;
        a->Write(written);
        out += Written(&written);
        if (auto* path = dynamic_cast<TPDFPathAnnotation*>(a); path && path->Measure())
          out += Written(path->Measure()->ToDictionary().Get());
      });
    return out;
  };
  // Has to be made before the settings change, as the text to compare with.
  const std::string plain = everything();
  std::locale german;
  try {
    // The constructor throws when the system lacks this locale. It is tried before anything global
    // is changed, so the skip leaves the process as it was.
    german = std::locale("de_DE.UTF-8");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  }
  // Three settings are changed, since each governs different functions: the C++ global locale for
  // new streams, the C locale for functions such as printf and strtod, and the default QLocale for
  // Qt. The old values are kept where they are needed for restoring.
  const std::locale oldLocale = std::locale::global(german);
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  const QLocale oldQLocale;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const std::string local = everything();
  // Nothing between the change and this point can end the test by an ASSERT, and the comparison
  // comes after the restoring, so a failure is reported and later tests run under the usual
  // settings.
  QLocale::setDefault(oldQLocale);
  std::setlocale(LC_ALL, "C");
  std::locale::global(oldLocale);
  EXPECT_EQ(local, plain);
  // Makes sure that the text has a decimal fraction in it. Without one, the comparison would hold
  // even if numbers followed the locale, which would write 0.5 as "0,5".
  EXPECT_NE(plain.find("0.5"), std::string::npos);
}

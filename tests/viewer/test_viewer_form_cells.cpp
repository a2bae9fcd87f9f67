// Form-field widget cells of the viewer control, offscreen: the Tab order as
// a table over page annotation counts; the font fitting's limits; the
// list-box editor's value; on a pikepdf fixture with a field of every kind
// the cells made only while fields are edited in place, the editor
// properties, styles, values and fonts they give, cursors and the drop-down
// button on a rotated view, check box and radio clicks written through the
// form and read back from the saved file by pikepdf and pdftoppm, and Tab in
// the viewer; corpus forms against pikepdf's widget counts.

#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_widget_annotation.h"
#include "pdf/image/image_codecs.h"
#include "pdf/interactive/pdf_annotation_appearance_builders.h"
#include "pdf/interactive/pdf_form.h"
#include "pdf/interactive/pdf_form_fields.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "pdf/render/pdf_render_registration.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_renderer.h"
#include "pdf/viewer/folivexer_document_state.h"
#include "pdf/viewer/folivexer_editors.h"
#include "pdf/viewer/folivexer_list_box.h"
#include "pdf/viewer/folivexer_main_controller.h"
#include "pdf/viewer/folivexer_tab_navigation.h"
#include "tests/viewer/viewer_support.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using namespace pdf;
using viewertest::Fixtures;
using viewertest::ShownViewer;
using viewertest::Str;

namespace {

QString Source(const char* relative) { return Str(orvotest::SourceDir() / relative); }

// --- Tab order as a table ----------------------------------------------------------------

class TCounts : public IFolivexerTabNavigationSource {
 public:
  explicit TCounts(std::vector<int32_t> counts) : FCounts(std::move(counts)) {}
  int32_t TabPageCount() const override { return int32_t(FCounts.size()); }
  int32_t TabAnnotationCount(int32_t pageIndex) override { return FCounts.at(size_t(pageIndex)); }

 private:
  std::vector<int32_t> FCounts;
};

TEST(ViewerTabNavigation, TheOrderWrapsAndTriesEveryPageOnce) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Counts;
    TFolivexerTabPosition Focused;
    int32_t LastPageIndex;
    bool Forward;
    TFolivexerTabPosition Expected;
  };
  const TFolivexerTabPosition none;
  const std::vector<TCase> cases = {
      {"last of the last page to the first of the first with any", {0, 2, 3}, {2, 2}, 2, true, {1, 0}},
      {"first of the first page back to the last of the last", {2, 0, 3, 0}, {0, 0}, 0, false, {2, 2}},
      {"the neighbour on the page", {3}, {0, 1}, 0, true, {0, 2}},
      {"the neighbour before", {3}, {0, 1}, 0, false, {0, 0}},
      {"one page wraps onto itself", {2}, {0, 1}, 0, true, {0, 0}},
      {"over empty pages", {1, 0, 0, 4}, {0, 0}, 0, true, {3, 0}},
      {"nothing focused, no last page: Shift+Tab the last of the last such page", {2, 3, 0}, none, -1, false, {1, 2}},
      {"nothing focused, no last page: Tab the first of the first such page", {0, 3, 1}, none, -1, true, {1, 0}},
      {"after loading Tab gives the first of page 1", {2, 0, 1}, none, 0, true, {0, 0}},
      {"after loading Shift+Tab gives the last of page 1", {2, 0, 1}, none, 0, false, {0, 1}},
      {"nothing focused: the search starts at the last page", {2, 0, 1}, none, 1, true, {2, 0}},
      {"nothing focused: backwards from the last page", {2, 0, 1}, none, 1, false, {0, 1}},
      {"a last page beyond the pages starts at the first", {2, 1}, none, 7, true, {0, 0}},
      {"focused on a page without annotations", {0, 2, 0}, {2, 0}, 2, true, {1, 0}},
      {"an annotation not in its page's list", {2, 3}, {1, -1}, 1, true, none},
      {"no annotations anywhere", {0, 0, 0}, none, 0, true, none},
      {"no annotations anywhere, focused", {0, 0}, {1, 0}, 1, false, none},
      {"no pages", {}, none, 0, true, none},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCounts counts(c.Counts);
    TFolivexerTabNavigationController controller(counts);
    EXPECT_EQ(controller.LastPageIndex(), 0);
    controller.SetLastPageIndex(c.LastPageIndex);
    const TFolivexerTabPosition got = c.Forward ? controller.TabForward(c.Focused) : controller.TabBackward(c.Focused);
    EXPECT_EQ(got.PageIndex, c.Expected.PageIndex);
    EXPECT_EQ(got.Index, c.Expected.Index);
    controller.Clear();
    EXPECT_EQ(controller.LastPageIndex(), 0);
  }
}

// --- Font fitting -------------------------------------------------------------------------

TEST(ViewerFontFitting, SizesStayWithinTheZoomedLimits) {
  const QString longText = QString(QStringLiteral("A long value that never fits ")).repeated(8);
  struct TCase {
    float Zoom;
    bool MultiLine;
    QSizeF Box;
    QString Text;
    int Min, Max;  // the size lies within
  };
  const std::vector<TCase> cases = {
      {1, false, {100, 20}, longText, 4, 4},       // the floor at 4 f
      {2, false, {200, 40}, longText, 8, 8},
      {3, false, {300, 60}, longText, 12, 12},
      {1, false, {400, 20}, QStringLiteral("Ab"), 9, 15},  // the box height (20 px at 96 dpi: 15 pt)
      {1, false, {4000, 4000}, QStringLiteral("Ab"), 148, 148},  // the ceiling at 148 f
      {1, true, {4000, 4000}, QStringLiteral("Ab"), 12, 12},     // multi-line text at most 12 f
      {2, true, {4000, 4000}, QStringLiteral("Ab"), 24, 24},
      {1, true, {100, 40}, longText, 4, 4},
      {0.25f, false, {10, 2}, longText, 1, 1},  // never below 1
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Zoom << " " << c.MultiLine << " " << c.Box.width() << "x" << c.Box.height());
    QFont font(QStringLiteral("Helvetica"));
    TPDFAdjustFontSizeHelper::Execute(c.Box, c.Text, c.Zoom, c.MultiLine, font, 96);
    EXPECT_GE(font.pointSize(), c.Min);
    EXPECT_LE(font.pointSize(), c.Max);
  }
  // The measure: the first value less the second, 2 more for single-line text.
  EXPECT_EQ(TPDFAdjustFontSizeHelper(1, false, 96).Measure(10, 11), 1);
  EXPECT_EQ(TPDFAdjustFontSizeHelper(1, true, 96).Measure(10, 11), -1);
}

// --- The list-box editor ------------------------------------------------------------------

TEST(ViewerListBox, TheValueIsTheTopIndexThenTheSelectionFocusedLast) {
  TPDFListBox list;
  list.resize(120, 60);
  TFolivexerEditProperties properties;
  properties.Kind = TFolivexerEditorKind::ekListBox;
  properties.MultiSelect = true;
  for (int i = 0; i < 10; ++i) properties.Items.append(QStringLiteral("Item %1").arg(i));
  list.SetProperties(properties);
  list.show();
  ASSERT_EQ(list.InnerList()->count(), 10);
  list.SetValue({3, 5, 7, 42, -1});
  EXPECT_EQ(list.Value(), (QList<int>{3, 5, 7}));
  // The focused item, when selected, comes last.
  list.InnerList()->setCurrentRow(5, QItemSelectionModel::NoUpdate);
  EXPECT_EQ(list.Value(), (QList<int>{3, 7, 5}));
  // Without multi-selection one item stays selected.
  properties.MultiSelect = false;
  list.SetProperties(properties);
  list.SetValue({0, 2, 4});
  const QList<int> single = list.Value();
  ASSERT_EQ(single.size(), 2);
  EXPECT_EQ(single[1], 4);
}

TEST(ViewerChoiceValues, ADisplayValueMatchingNoItemGivesMinusOne) {
  const QStringList items{QStringLiteral("Alpha"), QStringLiteral("Beta")};
  EXPECT_EQ(TFolivexerChoiceFieldWidgetViewInfo::IndexOfDisplayValue(items, QStringLiteral("Beta")), 1);
  EXPECT_EQ(TFolivexerChoiceFieldWidgetViewInfo::IndexOfDisplayValue(items, QStringLiteral("beta")), -1);
  EXPECT_EQ(TFolivexerChoiceFieldWidgetViewInfo::IndexOfDisplayValue(items, QString()), -1);
  EXPECT_EQ(TFolivexerChoiceFieldWidgetViewInfo::IndexOfDisplayValue({}, QStringLiteral("Alpha")), -1);
}

// --- The fixture ---------------------------------------------------------------------------

std::filesystem::path MakeForms(const orvotest::TempDir& dir) {
  const auto file = dir / "forms.pdf";
  orvotest::Run(QStringLiteral("/usr/bin/python3"),
                {Source("tests/viewer/form_fixtures.py"), QStringLiteral("make"), Str(file)});
  return file;
}

// pikepdf's fields: name -> {"FT", "V", "AS"}.
std::map<QString, QJsonObject> DumpFields(const std::filesystem::path& file) {
  const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                               {Source("tests/viewer/form_fixtures.py"), QStringLiteral("dump"), Str(file)});
  std::map<QString, QJsonObject> out;
  for (const QString& line : QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    out[o.value(QStringLiteral("name")).toString()] = o;
  }
  return out;
}

struct TFormViewer {
  std::unique_ptr<TFolivexer> Viewer = ShownViewer({900, 1200});

  explicit TFormViewer(const std::filesystem::path& file, bool allowEdit = true) {
    Viewer->OptionsForm().SetAllowEdit(allowEdit);
    Viewer->OptionsView().SetPageLayout(TFolivexerPageLayout::plSinglePageContinuous);
    Viewer->LoadFromFile(Str(file));
    Viewer->OptionsZoom().SetZoomFactor(100);
    Viewer->MakePageVisibleAt(0);
  }
  TPDFDocument& Document() const { return *Viewer->Document(); }
  TPDFForm& Form() const { return TPDFForm::Of(Document()); }
  std::vector<TFolivexerWidgetViewInfo*> Cells(int32_t page) const {
    std::vector<TFolivexerWidgetViewInfo*> out;
    TFolivexerPageViewInfo* p = Viewer->PagesViewInfo().GetPageViewInfo(page);
    for (int32_t i = 0; p && i < p->Count(); ++i)
      if (auto* cell = dynamic_cast<TFolivexerWidgetViewInfo*>(&p->Cells(i))) out.push_back(cell);
    return out;
  }
  // The page's n-th widget cell of the field (cells are made anew after every write).
  TFolivexerWidgetViewInfo* Cell(const QString& name, int n = 0) const {
    for (TFolivexerWidgetViewInfo* cell : Cells(0)) {
      TPDFCustomField* field = cell->Field();
      const QString full = field && field->InteractiveFormField() ? field->InteractiveFormField()->FullName() : QString();
      if (full == name && n-- == 0) return cell;
    }
    return nullptr;
  }
  static QPoint Centre(const TFolivexerWidgetViewInfo& cell) {
    const TIRect b = cell.Bounds();
    return {(b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2};
  }
  void Click(QPoint p) const { QTest::mouseClick(Viewer->viewport(), Qt::LeftButton, {}, p); }
};

// Widgets get their field's cell only while fields are edited in place; a
// hidden widget gets none; the cell's bounds cover the widget's rectangle
// (rounded outward) and its edit bounds lie inside them.
TEST(ViewerFormCells, WidgetCellsAreMadeOnlyWhileFieldsAreEdited) {
  orvotest::TempDir dir;
  const auto file = MakeForms(dir);
  {
    TFormViewer off(file, false);
    EXPECT_TRUE(off.Cells(0).empty());
    // The link on page 2 keeps its own cell.
    TFolivexerPageViewInfo* page = off.Viewer->PagesViewInfo().GetPageViewInfo(1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Count(), 1);
  }
  TFormViewer w(file);
  const std::vector<TFolivexerWidgetViewInfo*> cells = w.Cells(0);
  EXPECT_EQ(cells.size(), 11u);
  EXPECT_EQ(w.Cell(QStringLiteral("hidden")), nullptr);
  struct TExpect {
    const char* Name;
    bool (*IsClass)(TFolivexerWidgetViewInfo*);
    uint64_t HitCode;
    bool OnPress, Focusable;
  };
  const std::vector<TExpect> expected = {
      {"auto", [](TFolivexerWidgetViewInfo* c) { return dynamic_cast<TFolivexerTextFieldWidgetViewInfo*>(c) != nullptr; }, 12, true, true},
      {"combo", [](TFolivexerWidgetViewInfo* c) { return dynamic_cast<TPDFComboBoxFieldWidgetViewInfo*>(c) != nullptr; }, 12, true, true},
      {"list", [](TFolivexerWidgetViewInfo* c) { return dynamic_cast<TFolivexerListBoxFieldWidgetViewInfo*>(c) != nullptr; }, 12, true, true},
      {"check", [](TFolivexerWidgetViewInfo* c) { return dynamic_cast<TFolivexerCheckBoxFieldWidgetViewInfo*>(c) != nullptr; }, 12, false, true},
      {"radio", [](TFolivexerWidgetViewInfo* c) { return dynamic_cast<TFolivexerRadioGroupFieldItemWidgetViewInfo*>(c) != nullptr; }, 12, false, true},
      {"sig", [](TFolivexerWidgetViewInfo* c) { return dynamic_cast<TFolivexerSignatureFieldWidgetViewInfo*>(c) != nullptr; }, 12, true, false},
      {"button", [](TFolivexerWidgetViewInfo* c) { return dynamic_cast<TFolivexerButtonFieldWidgetViewInfo*>(c) != nullptr; }, 2, true, true},
  };
  for (const TExpect& e : expected) {
    SCOPED_TRACE(e.Name);
    TFolivexerWidgetViewInfo* cell = w.Cell(QString::fromLatin1(e.Name));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(e.IsClass(cell));
    EXPECT_EQ(cell->GetHitCode(), e.HitCode);
    EXPECT_EQ(cell->ExecuteOnMouseDown(), e.OnPress);
    EXPECT_EQ(cell->CanFocus(), e.Focusable);
  }
  TFolivexerWidgetViewInfo* automatic = w.Cell(QStringLiteral("auto"));
  ASSERT_NE(automatic, nullptr);
  ASSERT_NE(dynamic_cast<IPDFHintableObject*>(automatic), nullptr);
  EXPECT_EQ(dynamic_cast<IPDFHintableObject*>(automatic)->GetHint(), QStringLiteral("Automatic size"));
  EXPECT_EQ(w.Cell(QStringLiteral("button"))->GetHint(), QString());
  // 200 x 20 points at 100 %: the outward rounding covers the whole rectangle.
  const TRectF exact = w.Viewer->PageToViewerRect(0, TRectF(40, 760, 240, 740));
  const TIRect b = automatic->Bounds();
  EXPECT_LE(b.Left, std::floor(exact.Left));
  EXPECT_GE(b.Right, std::ceil(exact.Right) - 0.001);
  EXPECT_LE(b.Width() - (exact.Right - exact.Left), 2);
  const TIRect e = automatic->EditBounds();
  EXPECT_TRUE(b.Contains(e));
  EXPECT_LT(e.Width(), b.Width());
  // A signature and a check box give no edit region; a text field its part in the client area.
  QRegion region;
  EXPECT_FALSE(w.Cell(QStringLiteral("sig"))->GetEditRegion(region));
  EXPECT_FALSE(w.Cell(QStringLiteral("check"))->GetEditRegion(region));
  ASSERT_TRUE(automatic->GetEditRegion(region));
  EXPECT_EQ(region.boundingRect(), QRect(0, 0, e.Width(), e.Height()));
}

// No cell is drawn over a page whose picture has not arrived (the white
// stand-in while the renderer is stopped); once the picture is there the
// combo box's drop-down button is.
TEST(ViewerFormCells, NoCellIsDrawnOverAPageWithoutItsPicture) {
  orvotest::TempDir dir;
  const auto file = MakeForms(dir);
  TFormViewer w(file);
  w.Viewer->Renderer().Stop();
  TFolivexerWidgetViewInfo* cell = w.Cell(QStringLiteral("combo"));
  ASSERT_NE(cell, nullptr);
  const auto* combo = dynamic_cast<TPDFComboBoxFieldWidgetViewInfo*>(cell);
  ASSERT_NE(combo, nullptr);
  const QRect button = combo->DropDownButtonBounds().ToQRect();
  ASSERT_FALSE(button.isEmpty());
  const auto grab = [&] {
    QImage image(w.Viewer->viewport()->size(), QImage::Format_RGB32);
    w.Viewer->viewport()->render(&image);
    return image;
  };
  const auto nonWhite = [&](const QImage& image) {
    int count = 0;
    for (int y = button.top(); y <= button.bottom(); ++y)
      for (int x = button.left(); x <= button.right(); ++x)
        if (image.pixel(x, y) != qRgb(255, 255, 255)) ++count;
    return count;
  };
  EXPECT_EQ(w.Viewer->ViewerPage(0).InteractiveLayerDrawingLockCount(), 1);
  EXPECT_EQ(nonWhite(grab()), 0);
  w.Viewer->Renderer().Start();
  w.Viewer->UpdateRenderQueue();
  ASSERT_TRUE(viewertest::WaitDrawn(*w.Viewer));
  EXPECT_EQ(w.Viewer->ViewerPage(0).InteractiveLayerDrawingLockCount(), 0);
  EXPECT_GT(nonWhite(grab()), 0);
}

TEST(ViewerFormCells, PropertiesStylesAndValuesFollowTheFields) {
  orvotest::TempDir dir;
  const auto file = MakeForms(dir);
  TFormViewer w(file);
  using K = TFolivexerEditorKind;
  struct TCase {
    const char* Name;
    bool Has;
    K Kind;
    bool ReadOnly;
    Qt::Alignment Alignment;
    int32_t MaxLength;
    bool ScrollBar, MultiSelect;
    int Items;
  };
  const std::vector<TCase> cases = {
      {"auto", true, K::ekText, false, Qt::AlignLeft, 0, false, false, 0},
      {"password", true, K::ekPassword, false, Qt::AlignLeft, 0, false, false, 0},
      {"readonly", true, K::ekText, true, Qt::AlignLeft, 0, false, false, 0},
      {"multi", true, K::ekMultiLine, false, Qt::AlignHCenter, 20, true, false, 0},
      {"combo", true, K::ekComboBox, false, Qt::AlignLeft, 0, false, false, 2},
      {"list", true, K::ekListBox, false, Qt::AlignLeft, 0, false, true, 10},
      {"check", false, K::ekNone, false, Qt::AlignLeft, 0, false, false, 0},
      {"radio", false, K::ekNone, false, Qt::AlignLeft, 0, false, false, 0},
      {"sig", false, K::ekNone, false, Qt::AlignLeft, 0, false, false, 0},
      {"button", false, K::ekNone, false, Qt::AlignLeft, 0, false, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFolivexerWidgetViewInfo* cell = w.Cell(QString::fromLatin1(c.Name));
    ASSERT_NE(cell, nullptr);
    TFolivexerEditProperties p;
    ASSERT_EQ(cell->TryGetProperties(p), c.Has);
    if (!c.Has) continue;
    EXPECT_EQ(p.Kind, c.Kind);
    EXPECT_EQ(p.ReadOnly, c.ReadOnly);
    EXPECT_EQ(p.Alignment, c.Alignment);
    EXPECT_EQ(p.MaxLength, c.MaxLength);
    EXPECT_EQ(p.VerticalScrollBar, c.ScrollBar);
    EXPECT_EQ(p.MultiSelect, c.MultiSelect);
    EXPECT_EQ(p.Items.size(), c.Items);
  }
  TFolivexerEditProperties combo;
  ASSERT_TRUE(w.Cell(QStringLiteral("combo"))->TryGetProperties(combo));
  EXPECT_EQ(combo.Items, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}));

  // Colours: the DA's, the MK background's, white for none.
  struct TStyleCase {
    const char* Name;
    QColor Color, Text;
  };
  for (const TStyleCase& c : std::vector<TStyleCase>{{"password", Qt::white, QColor(0, 0, 255)},
                                                     {"auto", Qt::white, Qt::black},
                                                     {"check", QColor(255, 255, 0), Qt::black}}) {
    SCOPED_TRACE(c.Name);
    TFolivexerEditStyle style;
    w.Cell(QString::fromLatin1(c.Name))->InitStyle(style);
    EXPECT_EQ(style.Color, c.Color);
    EXPECT_EQ(style.TextColor, c.Text);
  }

  // Values through the form interface; every write makes the cells anew.
  EXPECT_EQ(w.Cell(QStringLiteral("combo"))->EditValue().toString(), QStringLiteral("Beta"));
  w.Cell(QStringLiteral("combo"))->SetEditValue(QStringLiteral("Gamma"));
  EXPECT_EQ(w.Form().GetComboBoxField(QStringLiteral("combo"))->ItemIndex(), -1);
  EXPECT_TRUE(w.Cell(QStringLiteral("combo"))->EditValue().isNull());
  w.Cell(QStringLiteral("combo"))->SetEditValue(QStringLiteral("Alpha"));
  EXPECT_EQ(w.Form().GetComboBoxField(QStringLiteral("combo"))->ItemIndex(), 0);

  EXPECT_EQ(w.Cell(QStringLiteral("list"))->EditValue().value<QList<int>>(), (QList<int>{3, 5, 7}));
  w.Cell(QStringLiteral("list"))->SetEditValue(QVariant::fromValue(QList<int>{2, 1, 4, 99}));
  EXPECT_EQ(w.Cell(QStringLiteral("list"))->EditValue().value<QList<int>>(), (QList<int>{2, 1, 4}));

  w.Cell(QStringLiteral("auto"))->SetEditValue(QStringLiteral("short"));
  EXPECT_EQ(w.Form().GetTextField(QStringLiteral("auto"))->Text(), QStringLiteral("short"));
  EXPECT_EQ(w.Cell(QStringLiteral("auto"))->EditValue().toString(), QStringLiteral("short"));

  // The writes reach the saved file.
  const auto saved = dir / "values.pdf";
  w.Document().SaveToFile(Str(saved));
  const std::map<QString, QJsonObject> fields = DumpFields(saved);
  EXPECT_EQ(fields.at(QStringLiteral("auto")).value(QStringLiteral("V")).toString(), QStringLiteral("short"));
  EXPECT_EQ(fields.at(QStringLiteral("combo")).value(QStringLiteral("V")).toString(), QStringLiteral("a"));
  EXPECT_EQ(fields.at(QStringLiteral("list")).value(QStringLiteral("V")).toArray(),
            (QJsonArray{QStringLiteral("Item 1"), QStringLiteral("Item 4")}));
}

// A text field of automatic size with a long value gets a smaller font than
// a short value would, never below 4 x the zoom factor; a fixed size is
// the size in viewer pixels.
TEST(ViewerFormCells, AutomaticFontSizesShrinkForLongValuesWithinTheZoomedFloor) {
  orvotest::TempDir dir;
  const auto file = MakeForms(dir);
  TFormViewer w(file);
  for (int zoom : {100, 300}) {
    SCOPED_TRACE(zoom);
    w.Viewer->OptionsZoom().SetZoomFactor(zoom);
    w.Viewer->MakePageVisibleAt(0);
    TFolivexerWidgetViewInfo* cell = w.Cell(QStringLiteral("auto"));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->OriginalFontSize(), 0);
    QFont font;
    cell->InitFont(font);
    QFont shortFont = font;
    TPDFAdjustFontSizeHelper::Execute(QSizeF(cell->EditBounds().Width(), cell->EditBounds().Height()),
                                      QStringLiteral("Ab"), float(zoom) / 100, false, shortFont);
    EXPECT_LT(font.pointSize(), shortFont.pointSize());
    EXPECT_GE(font.pointSize(), int(std::floor(4.0 * zoom / 100)));
    EXPECT_EQ(font.family(), QStringLiteral("Helvetica"));
    // An editor's font follows its text: short text, a larger font; the long value again, the same.
    QLineEdit edit(QStringLiteral("Ab"));
    edit.setFont(font);
    cell->UpdateEditFontSize(&edit);
    EXPECT_EQ(edit.font().pointSize(), shortFont.pointSize());
    edit.setText(cell->EditValue().toString());
    cell->UpdateEditFontSize(&edit);
    EXPECT_EQ(edit.font().pointSize(), font.pointSize());
    QFont fixed;
    TFolivexerWidgetViewInfo* password = w.Cell(QStringLiteral("password"));
    password->InitFont(fixed);
    EXPECT_EQ(password->OriginalFontSize(), 12);
    EXPECT_EQ(fixed.pixelSize(), int(std::lround(12 * w.Viewer->PixelsPerPoint())));
  }
}

// Cursors: the I-beam over text fields, the default over the combo box's
// drop-down button; on a rotated view the default everywhere and no button.
TEST(ViewerFormCells, ARotatedViewShowsNoDropDownButtonAndTheDefaultCursor) {
  orvotest::TempDir dir;
  const auto file = MakeForms(dir);
  TFormViewer w(file);
  TPDFComboBoxFieldWidgetViewInfo* combo = dynamic_cast<TPDFComboBoxFieldWidgetViewInfo*>(w.Cell(QStringLiteral("combo")));
  ASSERT_NE(combo, nullptr);
  const TIRect button = combo->DropDownButtonBounds();
  ASSERT_FALSE(button.IsEmpty());
  EXPECT_TRUE(combo->EditBounds().Contains(button));
  EXPECT_GT(button.Left, combo->EditBounds().Left + combo->EditBounds().Width() / 2);
  QTest::mouseMove(w.Viewer->viewport(), QPoint((button.Left + button.Right) / 2, (button.Top + button.Bottom) / 2));
  EXPECT_EQ(combo->GetCursor(), TFolivexerCursor::crDefault);
  QTest::mouseMove(w.Viewer->viewport(), QPoint(combo->EditBounds().Left + 3, (button.Top + button.Bottom) / 2));
  EXPECT_EQ(combo->GetCursor(), TFolivexerCursor::crIBeam);
  EXPECT_EQ(w.Cell(QStringLiteral("auto"))->GetCursor(), TFolivexerCursor::crIBeam);
  EXPECT_EQ(w.Cell(QStringLiteral("check"))->GetCursor(), TFolivexerCursor::crHandPoint);
  EXPECT_EQ(w.Cell(QStringLiteral("list"))->GetCursor(), TFolivexerCursor::crDefault);
  // The button is drawn over the page: the same view without field editing shows none there.
  {
    TFormViewer plain(file, false);
    ASSERT_TRUE(viewertest::WaitDrawn(*w.Viewer));
    ASSERT_TRUE(viewertest::WaitDrawn(*plain.Viewer));
    const QImage with = w.Viewer->viewport()->grab().toImage().copy(button.ToQRect());
    const QImage without = plain.Viewer->viewport()->grab().toImage().copy(button.ToQRect());
    EXPECT_GT(viewertest::DifferingPixels(with, without), button.Width() * button.Height() / 10);
  }

  w.Viewer->SetRotationAngle(TPDFRotationAngle::raPlus90);
  w.Viewer->MakePageVisibleAt(0);
  combo = dynamic_cast<TPDFComboBoxFieldWidgetViewInfo*>(w.Cell(QStringLiteral("combo")));
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->DropDownButtonBounds().IsEmpty());
  EXPECT_EQ(combo->GetCursor(), TFolivexerCursor::crDefault);
  EXPECT_EQ(w.Cell(QStringLiteral("auto"))->GetCursor(), TFolivexerCursor::crDefault);
  EXPECT_EQ(w.Cell(QStringLiteral("check"))->GetCursor(), TFolivexerCursor::crHandPoint);
}

// Clicks on a check box and a radio button change the fields through the
// form interface, the picture follows, and the saved file holds the states
// (pikepdf) and shows them (pdftoppm).
TEST(ViewerFormCells, ClicksToggleCheckBoxesAndRadioButtonsIntoTheSavedFile) {
  orvotest::TempDir dir;
  const auto file = MakeForms(dir);
  TFormViewer w(file);
  ASSERT_TRUE(viewertest::WaitDrawn(*w.Viewer));
  TFolivexerWidgetViewInfo* check = w.Cell(QStringLiteral("check"));
  ASSERT_NE(check, nullptr);
  const QPoint at = TFormViewer::Centre(*check);
  const QRect area = check->Bounds().ToQRect();
  const QImage before = w.Viewer->viewport()->grab().toImage().copy(area);
  w.Click(at);
  EXPECT_TRUE(w.Form().GetCheckBoxField(QStringLiteral("check"))->Checked());
  // The focus stays on the box.
  ASSERT_NE(w.Viewer->Controller().FocusedAnnotation(), nullptr);
  EXPECT_EQ(w.Viewer->Controller().FocusedAnnotation()->IsWidget(), true);
  ASSERT_TRUE(viewertest::WaitDrawn(*w.Viewer));
  const QImage after = w.Viewer->viewport()->grab().toImage().copy(area);
  EXPECT_GT(viewertest::DifferingPixels(before, after), 4);
  w.Click(at);
  EXPECT_FALSE(w.Form().GetCheckBoxField(QStringLiteral("check"))->Checked());
  w.Click(at);
  EXPECT_TRUE(w.Form().GetCheckBoxField(QStringLiteral("check"))->Checked());

  TFolivexerWidgetViewInfo* second = w.Cell(QStringLiteral("radio"), 1);
  ASSERT_NE(second, nullptr);
  w.Click(TFormViewer::Centre(*second));
  EXPECT_EQ(w.Form().GetRadioGroupField(QStringLiteral("radio"))->ItemIndex(), 1);

  const auto saved = dir / "clicked.pdf";
  w.Document().SaveToFile(Str(saved));
  const std::map<QString, QJsonObject> fields = DumpFields(saved);
  ASSERT_EQ(fields.count(QStringLiteral("check")), 1u);
  EXPECT_EQ(fields.at(QStringLiteral("check")).value(QStringLiteral("V")).toString(), QStringLiteral("Yes"));
  EXPECT_EQ(fields.at(QStringLiteral("check")).value(QStringLiteral("AS")).toArray().at(0).toString(),
            QStringLiteral("Yes"));
  EXPECT_EQ(fields.at(QStringLiteral("radio")).value(QStringLiteral("V")).toString(), QStringLiteral("B"));
  const QJsonArray states = fields.at(QStringLiteral("radio")).value(QStringLiteral("AS")).toArray();
  ASSERT_EQ(states.size(), 2);
  EXPECT_EQ(states.at(0).toString(), QStringLiteral("Off"));
  EXPECT_EQ(states.at(1).toString(), QStringLiteral("B"));

  // pdftoppm draws the mark in the saved file's box, and none in the original's.
  if (!orvotest::HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const auto ink = [](const std::filesystem::path& pdf, const std::filesystem::path& prefix) {
    orvotest::Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
                                               QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                               QStringLiteral("-png"), QStringLiteral("-singlefile"), Str(pdf),
                                               Str(prefix)});
    const QImage page(Str(prefix) + QStringLiteral(".png"));
    int dark = 0;
    // The box: x 40..56, y 660..676 in points, from the top at 72 dpi.
    for (int y = 792 - 676; y < 792 - 660 && !page.isNull(); ++y)
      for (int x = 40; x < 56; ++x)
        if (qGray(page.pixel(x, y)) < 100) ++dark;
    return page.isNull() ? -1 : dark;
  };
  EXPECT_EQ(ink(file, dir / "original"), 0);
  EXPECT_GT(ink(saved, dir / "saved"), 4);
}

// Tab in the viewer: after loading, Tab and Shift+Tab give the first and the
// last annotation of page 1; with nothing to focus nothing changes; with
// fields not edited Tab still moves among the other annotations and brings
// them into view.
TEST(ViewerFormCells, TabFocusesAnnotationsInPageOrder) {
  orvotest::TempDir dir;
  const auto file = MakeForms(dir);
  {
    TFormViewer w(file);
    TFolivexerController& c = w.Viewer->Controller();
    std::vector<TPDFCustomAnnotation*> reported;
    c.OnFocusedAnnotationChanged = [&](TPDFCustomAnnotation* a) { reported.push_back(a); };
    TFolivexerDocumentState* state = w.Viewer->FolivexerDocumentState();
    ASSERT_NE(state, nullptr);
    // The page's list, asked anew each time: a change of a field's value makes the contents anew.
    const auto list = [&]() -> const TPDFObjectList<TPDFCustomAnnotation>& { return state->AnnotationList(0); };
    ASSERT_EQ(list().Count(), 12);
    EXPECT_EQ(c.TabNavigationController().LastPageIndex(), 0);
    c.KeyDown(Qt::Key_Tab, {});
    EXPECT_EQ(c.FocusedAnnotation(), list().Items(0));
    c.KeyDown(Qt::Key_Tab, {});
    EXPECT_EQ(c.FocusedAnnotation(), list().Items(1));
    c.SetFocusedAnnotation(nullptr);
    TFolivexerShiftState shift;
    shift.Include(TFolivexerShiftFlag::ssShift);
    c.KeyDown(Qt::Key_Tab, shift);
    EXPECT_EQ(c.FocusedAnnotation(), list().Items(11));
    // The hidden widget has no cell and the signature takes no focus: Tab passes both.
    int hidden = -1, signature = -1;
    for (int i = 0; i < list().Count(); ++i) {
      auto* widget = dynamic_cast<TPDFWidgetAnnotation*>(list().Items(i));
      const QString name = widget && widget->Field() ? widget->Field()->FullName() : QString();
      if (name == QStringLiteral("hidden")) hidden = i;
      if (name == QStringLiteral("sig")) signature = i;
    }
    ASSERT_GE(hidden, 1);
    ASSERT_GE(signature, 1);
    c.SetFocusedAnnotation(list().Items(hidden - 1));
    c.KeyDown(Qt::Key_Tab, {});
    EXPECT_EQ(c.FocusedAnnotation(), list().Items(hidden + 1));
    c.SetFocusedAnnotation(list().Items(signature - 1));
    c.KeyDown(Qt::Key_Tab, {});
    EXPECT_EQ(c.FocusedAnnotation(), list().Items(signature + 1));
    // Space clicks the annotation Tab reached: the check box after the multi-line field.
    c.SetFocusedAnnotation(list().Items(hidden + 1));
    c.KeyDown(Qt::Key_Tab, {});
    c.KeyDown(Qt::Key_Space, {});
    EXPECT_TRUE(w.Form().GetCheckBoxField(QStringLiteral("check"))->Checked());
    // From the last annotation of page 1 to the link of page 2, in view.
    c.SetFocusedAnnotation(list().Items(11));
    c.KeyDown(Qt::Key_Tab, {});
    ASSERT_NE(c.FocusedAnnotation(), nullptr);
    EXPECT_EQ(c.FocusedAnnotation()->PageIndex(), 1);
    EXPECT_EQ(c.TabNavigationController().LastPageIndex(), 1);
    ASSERT_NE(c.FindAnnotationViewInfo(c.FocusedAnnotation()), nullptr);
    const TRectF link = w.Viewer->PageToViewerRect(1, TRectF(72, 640, 300, 600));
    EXPECT_TRUE(TIRect::FromQRect(w.Viewer->DocumentArea()).Intersects(FolivexerRoundInward(link)));
    // Past the link (page 3 has nothing) back to the first of page 1.
    c.KeyDown(Qt::Key_Tab, {});
    EXPECT_EQ(c.FocusedAnnotation(), list().Items(0));
    EXPECT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), list().Items(0));
    c.OnFocusedAnnotationChanged = nullptr;
  }
  {
    TFormViewer w(file, false);
    TFolivexerController& c = w.Viewer->Controller();
    c.KeyDown(Qt::Key_Tab, {});
    ASSERT_NE(c.FocusedAnnotation(), nullptr);
    EXPECT_FALSE(c.FocusedAnnotation()->IsWidget());
    EXPECT_EQ(c.FocusedAnnotation()->PageIndex(), 1);
  }
  ASSERT_TRUE(Fixtures().Made) << Fixtures().Error;
  TFormViewer none(Fixtures().Numbers);
  none.Viewer->Controller().KeyDown(Qt::Key_Tab, {});
  none.Viewer->Controller().KeyDown(Qt::Key_Tab, TFolivexerShiftState({TFolivexerShiftFlag::ssShift}));
  EXPECT_EQ(none.Viewer->Controller().FocusedAnnotation(), nullptr);
}

// Corpus forms: one widget cell per visible widget of a field (pikepdf's
// count), and Tab round the page's annotations comes back to the first.
TEST(ViewerFormCells, CorpusFormsGetACellPerVisibleWidget) {
  const std::vector<const char*> files = {"qpdf/qtest/field-types.pdf",
                                          "sample-files/010-pdflatex-forms/pdflatex-forms.pdf",
                                          "sample-files/012-libreoffice-form/libreoffice-form.pdf"};
  for (const char* relative : files) ORVO_REQUIRE_CORPUS(relative);
  for (const char* relative : files) {
    SCOPED_TRACE(relative);
    const auto path = orvotest::CorpusDir() / relative;
    const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                                 {Source("tests/viewer/form_fixtures.py"), QStringLiteral("widgets"), Str(path)});
    const QStringList counts = QString::fromStdString(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    TFormViewer w(path);
    ASSERT_EQ(w.Viewer->PageCount(), counts.size());
    for (int page = 0; page < counts.size(); ++page) {
      SCOPED_TRACE(page);
      EXPECT_EQ(int(w.Cells(page).size()), counts[page].toInt());
    }
    TFolivexerController& c = w.Viewer->Controller();
    c.KeyDown(Qt::Key_Tab, {});
    TPDFCustomAnnotation* first = c.FocusedAnnotation();
    ASSERT_NE(first, nullptr);
    int steps = 0;
    do {
      c.KeyDown(Qt::Key_Tab, {});
      ++steps;
    } while (c.FocusedAnnotation() != first && steps < 1000);
    EXPECT_EQ(c.FocusedAnnotation(), first);
    EXPECT_LE(steps, w.Viewer->FolivexerDocumentState()->AnnotationList(0).Count());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  pdf::PDFRegisterImageCodecs();
  pdf::PDFRegisterDocumentClasses();
  pdf::PDFRegisterRenderClasses();
  pdf::PDFRegisterSignatureClasses();
  pdf::PDFRegisterFormFieldClasses();
  pdf::PDFRegisterAnnotationAppearanceBuilders();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

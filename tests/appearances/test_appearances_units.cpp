// The command constructor byte by byte (every operation, the number and
// name rules, TJ runs, the ellipse), each output parsed back by the content
// parser into the same operators; the builders of squares, circles, text
// notes, carets and ink on annotation dictionaries; the icon programs.
// scripts/test runs this program again under de_DE.UTF-8 (label "content").

#include "pdf/core/pdf_companions.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_annotation_types.h"
#include "pdf/document/pdf_document_writer.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/interactive/pdf_command_constructor.h"
#include "pdf/interactive/pdf_signature_appearance.h"
#include "pdf/render/pdf_document_export.h"
#include "tests/appearances/appearance_support.h"
#include "tests/appearances/canvas_support.h"
#include "tests/content/content_support.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QRegularExpression>

#include <functional>

using namespace pdf;
using appearancetest::TCanvas;
using appearancetest::Text;

namespace {

// The operators the content parser reads back from the canvas's bytes.
std::string Parsed(TCanvas& canvas) {
  // The bytes are read with the canvas's own repository and the form's own resources, so that
  // names such as /O1 or /P1 can be looked up among the entries the constructor made while
  // drawing. Call it after the drawing is done.
  return contenttest::Names(*contenttest::Parse(canvas.Written(), &canvas.Repository, canvas.Form->OwnResources()));
}

// Sets the components alone. Their number chooses the operator the constructor writes: one gives g
// or G, three rg or RG, four k or K, with the small letters for filling and the capitals for
// stroking.
TPDFColor Color(std::vector<double> components) {
  TPDFColor c;
  c.FComponents = std::move(components);
  return c;
}

// One case of the table: Draw runs on a canvas of its own, Bytes is the exact output with its
// spaces, and Operators is what the parser must read back from it. A change of the output format
// that keeps the operators touches Bytes alone.
struct TRow {
  const char* Name;
  std::function<void(TCanvas&)> Draw;
  const char* Bytes;
  const char* Operators;
};

}  // namespace

// The lambdas take the byte strings and the triangle by reference. That holds because the rows are
// drawn inside this function, while those locals still live.
TEST(CommandConstructor, EveryOperationWritesItsBytes) {
  const std::vector<uint8_t> ab = {0x41, 0x42};
  const std::vector<uint8_t> abc = {0x41, 0x42, 0x43};
  const TPointF triangle[] = {{0, 0}, {10, 0}, {10.5f, 10}};
  // Spaces are part of the expectation: operators bring a leading space, while names of resources
  // such as /P1 or /O1 follow the previous token directly, the slash being separator enough.
  // Ellipses are four curves whose control points lie 0.552285 of a radius from the axis points.
  // For the box 10 20 110 70 the centre is (60, 45) and the radii are 50 and 25, so the first
  // curve has 45 + 13.807117 = 58.807117 and 60 + 27.614235 = 87.614235.
  const TRow rows[] = {
      {"AddCommands", [](TCanvas& c) { c.Constructor->AddCommands(std::string_view("0 0 m")); }, " 0 0 m", "m"},
      {"AddCommands of nothing", [](TCanvas& c) { c.Constructor->AddCommands(std::string_view()); }, "", ""},
      {"AppendRectangle", [](TCanvas& c) { c.Constructor->AppendRectangle(TPDFRectangle::Create(1, 2, 11, 7.5f)); },
       " 1 2 10 5.5 re", "re"},
      {"AppendEllipse",
       [](TCanvas& c) { c.Constructor->AppendEllipse(TPDFRectangle::Create(10, 20, 110, 70)); },
       " 110 45 m 110 58.807117 87.614235 70 60 70 c 32.385765 70 10 58.807117 10 45 c 10 31.192883 32.385765 20 60 20 "
       "c 87.614235 20 110 31.192883 110 45 c",
       "m c c c c"},
      {"AppendPolygon of one point", [](TCanvas& c) { c.Constructor->AppendPolygon(std::vector<TPointF>{{1, 1}}); }, "", ""},
      {"AppendPolygon", [&](TCanvas& c) { c.Constructor->AppendPolygon(triangle); }, " 0 0 m 10 0 l 10.5 10 l", "m l l"},
      {"AppendPath",
       [](TCanvas& c) {
         // The start point becomes m, each segment an l or a c, and the closed flag the h at the
         // end. AppendPath writes no painting operator, so the caller still has to fill, stroke or
         // clip.
         TPDFGraphicsPath path(TPointF(1, 2));
         path.AppendLineSegment(TPointF(3, 4));
         path.AppendBezierSegment(TPointF(5, 6), TPointF(7, 8), TPointF(9, 10));
         path.SetClosed(true);
         c.Constructor->AppendPath(path);
       },
       " 1 2 m 3 4 l 5 6 7 8 9 10 c h", "m l c h"},
      {"ClosePath", [](TCanvas& c) { c.Constructor->ClosePath(); }, " h ", "h"},
      {"CloseAndStrokePath", [](TCanvas& c) { c.Constructor->CloseAndStrokePath(); }, " s", "s"},
      {"StrokePath", [](TCanvas& c) { c.Constructor->StrokePath(); }, " S", "S"},
      {"DrawLine", [](TCanvas& c) { c.Constructor->DrawLine({0, 0}, {10.5f, 2}); }, " 0 0 m 10.5 2 l S", "m l S"},
      {"DrawLines", [&](TCanvas& c) { c.Constructor->DrawLines(triangle); }, " 0 0 m 10 0 l 10.5 10 l S", "m l l S"},
      {"DrawLines of one point", [](TCanvas& c) { c.Constructor->DrawLines(std::vector<TPointF>{{1, 1}}); }, " S", "S"},
      {"DrawPolygon", [&](TCanvas& c) { c.Constructor->DrawPolygon(triangle); }, " 0 0 m 10 0 l 10.5 10 l s", "m l l s"},
      {"DrawRectangle", [](TCanvas& c) { c.Constructor->DrawRectangle(TPDFRectangle::Create(0, 0, 4, 3)); },
       " 0 0 4 3 re S", "re S"},
      {"DrawEllipse", [](TCanvas& c) { c.Constructor->DrawEllipse(TPDFRectangle::Create(0, 0, 2, 2)); },
       " 2 1 m 2 1.552285 1.552285 2 1 2 c 0.447715 2 0 1.552285 0 1 c 0 0.447715 0.447715 0 1 0 c 1.552285 0 2 "
       "0.447715 2 1 c s",
       "m c c c c s"},
      {"FillEllipse", [](TCanvas& c) { c.Constructor->FillEllipse(TPDFRectangle::Create(0, 0, 2, 2)); },
       " 2 1 m 2 1.552285 1.552285 2 1 2 c 0.447715 2 0 1.552285 0 1 c 0 0.447715 0.447715 0 1 0 c 1.552285 0 2 "
       "0.447715 2 1 c h f",
       "m c c c c h f"},
      {"FillRectangle", [](TCanvas& c) { c.Constructor->FillRectangle(TPDFRectangle::Create(0, 0, 4, 3)); },
       " 0 0 4 3 re f", "re f"},
      {"FillPolygon non-zero", [&](TCanvas& c) { c.Constructor->FillPolygon(triangle, true); },
       " 0 0 m 10 0 l 10.5 10 l f", "m l l f"},
      {"FillPolygon even-odd", [&](TCanvas& c) { c.Constructor->FillPolygon(triangle, false); },
       " 0 0 m 10 0 l 10.5 10 l f*", "m l l f*"},
      {"FillPath", [](TCanvas& c) { c.Constructor->FillPath(false); }, " f*", "f*"},
      {"FillPath of paths",
       [](TCanvas& c) {
         // All paths of the list are painted by one f at the end, so under the non-zero rule they
         // count as one shape. Only the second path is closed, hence a single h, after its line
         // and not after the first path's.
         TPDFGraphicsPathList paths;
         paths.push_back(std::make_unique<TPDFGraphicsPath>(TPointF(0, 0)));
         paths.back()->AppendLineSegment(TPointF(1, 0));
         paths.push_back(std::make_unique<TPDFGraphicsPath>(TPointF(2, 2)));
         paths.back()->AppendLineSegment(TPointF(3, 2));
         paths.back()->SetClosed(true);
         c.Constructor->FillPath(paths, true);
       },
       " 0 0 m 1 0 l 2 2 m 3 2 l h f", "m l m l h f"},
      {"FillAndStrokePath", [](TCanvas& c) { c.Constructor->FillAndStrokePath(true); }, " B", "B"},
      {"FillAndStrokePath even-odd", [](TCanvas& c) { c.Constructor->FillAndStrokePath(false); }, " B*", "B*"},
      {"IntersectClip of a rectangle",
       [](TCanvas& c) { c.Constructor->IntersectClip(TPDFRectangle::Create(0, 0.32f, 7.68f, 8)); },
       " 0 0.32 7.68 7.68 re W n", "re W n"},
      {"IntersectClip of a path",
       [](TCanvas& c) {
         // False chooses the even-odd rule, W*. The n after it ends the path without painting it;
         // PDF lets a clip take effect only once a path-painting operator has followed.
         TPDFGraphicsPath path(TPointF(0, 0));
         path.AppendLineSegment(TPointF(4, 0));
         path.AppendLineSegment(TPointF(4, 4));
         path.SetClosed(true);
         c.Constructor->IntersectClip(path, false);
       },
       " 0 0 m 4 0 l 4 4 l h W* n", "m l l h W* n"},
      {"Marked content",
       [](TCanvas& c) {
         // The parser folds the pair into one entry, the tag with its contents in braces, so EMC
         // does not show up as an operator of its own. Nothing is drawn between the two calls,
         // hence the empty braces.
         c.Constructor->BeginMarkedContent();
         c.Constructor->EndMarkedContent();
       },
       " /Tx BMC EMC", "BMC/Tx{}"},
      {"Text object",
       [](TCanvas& c) {
         c.Constructor->BeginText();
         c.Constructor->SetTextFont("F1", 12);
         c.Constructor->EndText();
       },
       " BT /F1 12 Tf ET", "BT Tf ET"},
      {"ModifyTransformationMatrix",
       [](TCanvas& c) { c.Constructor->ModifyTransformationMatrix(TPDFTransformationMatrix::Create(1, 0, 0, 1, 0.5f, -3)); },
       " 1 0 0 1 0.5 -3 cm", "cm"},
      {"Save, width 1, restore",
       [](TCanvas& c) {
         // The width is written although 1 is PDF's initial line width: the constructor does not
         // leave out a value because it may already be in force.
         c.Constructor->SaveGraphicsState();
         c.Constructor->SetLineWidth(1);
         c.Constructor->RestoreGraphicsState();
       },
       " q 1 w Q", "q w Q"},
      {"Numbers: a third, two, minus a half",
       [](TCanvas& c) {
         // Numbers carry at most six decimals and lose zeros at the end: a third becomes 0.333333
         // and 2.0 becomes 2, while -0.5 keeps the zero before its point. The point must stay a
         // point under a locale that writes a comma, because PDF has no other decimal sign.
         c.Constructor->SetLineWidth(float(1.0 / 3.0));
         c.Constructor->SetLineWidth(2.0f);
         c.Constructor->SetMiterLimit(-0.5f);
       },
       " 0.333333 w 2 w -0.5 M", "w w M"},
      {"Caps and joins", [](TCanvas& c) {
         c.Constructor->SetLineCapStyle(1);
         c.Constructor->SetLineJoinStyle(2);
       },
       " 1 J 2 j", "J j"},
      {"SetLineStyle dashed",
       [](TCanvas& c) {
         // A dash of 3 on and 3 off with phase 0. Each element brings its own leading space, which
         // is why one stands after the opening bracket.
         TPDFRef<TPDFLineStyle> style(new TPDFLineStyle({3, 3}, 0));
         c.Constructor->SetLineStyle(style.Get());
       },
       " [ 3 3] 0 d", "d"},
      {"SetLineStyle solid",
       [](TCanvas& c) {
         // A default style is solid and is written as an empty dash array, which ends a dash set
         // earlier. That differs from the null style in the next row, which writes nothing and so
         // leaves the dash in force.
         TPDFRef<TPDFLineStyle> style(new TPDFLineStyle());
         c.Constructor->SetLineStyle(style.Get());
       },
       " [] 0 d", "d"},
      {"SetLineStyle none", [](TCanvas& c) { c.Constructor->SetLineStyle(nullptr); }, "", ""},
      {"Text state",
       [](TCanvas& c) {
         c.Constructor->SetCharacterSpacing(1.5f);
         c.Constructor->SetWordSpacing(2);
         c.Constructor->SetTextHorizontalScaling(90);
         c.Constructor->SetTextRenderingMode(3);
       },
       " 1.5 Tc 2 Tw 90 Tz 3 Tr", "Tc Tw Tz Tr"},
      {"SetObliqueTextMatrix", [](TCanvas& c) { c.Constructor->SetObliqueTextMatrix(10, 20); }, " 1 0 0.333 1 10 20 Tm",
       "Tm"},
      {"StartTextLineWithOffsets", [](TCanvas& c) { c.Constructor->StartTextLineWithOffsets(5, -2.5f); }, " 5 -2.5 Td",
       "Td"},
      {"ShowText", [&](TCanvas& c) { c.Constructor->ShowText(ab); }, " <4142> Tj", "Tj"},
      {"ShowText with an offset before the text",
       [&](TCanvas& c) { c.Constructor->ShowText(ab, std::vector<double>{-250, 0, 0}); }, " [ -250 <4142>] TJ", "TJ"},
      {"ShowText split into runs",
       [&](TCanvas& c) { c.Constructor->ShowText(abc, std::vector<double>{0, -120, 0, 30}); },
       " [ <41> -120 <4243> 30] TJ", "TJ"},
      {"ShowText of nothing", [](TCanvas& c) { c.Constructor->ShowText({}, std::vector<double>{5}); }, "", ""},
      {"Grey fill, RGB stroke, CMYK fill",
       [](TCanvas& c) {
         c.Constructor->SetColorForNonStrokingOperations(Color({0.5}));
         c.Constructor->SetColorForStrokingOperations(Color({1, 0, 0.25}));
         c.Constructor->SetColorForNonStrokingOperations(Color({0, 0, 0, 1}));
         c.Constructor->SetColorForStrokingOperations(Color({0.2}));
       },
       " 0.5 g 1 0 0.25 RG 0 0 0 1 k 0.2 G", "g RG k G"},
      {"Null colours", [](TCanvas& c) {
         // A null colour writes nothing, in either colour type, so the colour set before it stays
         // in force. It does not mean black or transparent.
         c.Constructor->SetColorForNonStrokingOperations(TPDFColor::Null());
         c.Constructor->SetColorForStrokingOperations(TPDFARGBColor::Null());
       },
       "", ""},
      {"Pattern colours",
       [](TCanvas& c) {
         // An untyped dictionary is enough to act as the pattern here. Components go before the
         // pattern's name, as scn and SCN expect, and without components the name stands alone.
         // Both calls pass the same object, so the fill and the stroke share the name Ptrn1.
         TPDFRef<TPDFBase> pattern = c.Object("");
         c.Constructor->SetColorForNonStrokingOperations(TPDFColor::Create(pattern.Get(), std::vector<double>{0.5}));
         c.Constructor->SetColorForStrokingOperations(TPDFColor::Create(pattern.Get(), std::vector<double>{}));
       },
       " /Pattern cs 0.5 /Ptrn1 scn /Pattern CS /Ptrn1 SCN", "cs scn CS SCN"},
      {"An opaque ARGB fill", [](TCanvas& c) {
         // With no alpha given the colour counts as opaque, and no graphics state is entered or
         // named before it.
         c.Constructor->SetColorForNonStrokingOperations(TPDFARGBColor::Create(1, 0.5, 0));
       },
       " 1 0.5 0 rg", "rg"},
      {"An ARGB fill of alpha 0 and one of 0.25",
       [](TCanvas& c) {
         // Alpha arrives in two ways: as the colour's fourth component, 0 here, and as a separate
         // argument, 0.25 here. Each is written as a graphics state ahead of its colour, and the
         // two different values need two entries, P1 and P2.
         c.Constructor->SetColorForNonStrokingOperations(TPDFARGBColor::Create(0, 0, 1, 0));
         c.Constructor->SetColorForNonStrokingOperations(TPDFARGBColor::Create(0, 1, 0), 0.25);
       },
       "/P1 gs 0 0 1 rg/P2 gs 0 1 0 rg", "gs rg gs rg"},
      {"An ARGB stroke", [](TCanvas& c) {
         // The alpha of 0 that gives a fill its graphics state gives a stroke none: the stroking
         // call writes the three components and leaves the opacity alone.
         c.Constructor->SetColorForStrokingOperations(TPDFARGBColor::Create(0, 0, 1, 0));
       },
       " 0 0 1 RG", "RG"},
      {"Graphics-state parameters",
       [](TCanvas& c) {
         // The parameters are made without a repository, as an object of no document. Setting them
         // twice writes gs twice, since the constructor does not track which state is in force,
         // but both uses share the name P1 because the object is the same.
         TPDFRef<TPDFGraphicsStateParameters> p = TPDFObject::CreateEx<TPDFGraphicsStateParameters>(nullptr);
         p->SetStrokingColorAlpha(0.5);
         p->MarkAssigned(TPDFGraphicsStateParameters::TAssignedValue::gspStrokingColorAlpha);
         c.Constructor->SetLineWidth(1);
         c.Constructor->SetGraphicsStateParameters(p.Get());
         c.Constructor->SetGraphicsStateParameters(p.Get());
       },
       " 1 w/P1 gs/P1 gs", "w gs gs"},
      {"SetTextFont of a font object",
       [](TCanvas& c) {
         // This overload takes the font object and picks the resource name itself, FNT1, whereas
         // the overload used in the text object row writes the name it is given.
         TPDFRef<TPDFBase> font = c.Object("Type1");
         c.Constructor->BeginText();
         c.Constructor->SetTextFont(font.Get(), 9);
         c.Constructor->EndText();
       },
       " BT /FNT1 9 Tf ET", "BT Tf ET"},
      {"DrawXObject with the identity, twice",
       [](TCanvas& c) {
         // The identity matrix is written out and not left out. Each drawing stands between its
         // own q and Q, so its matrix cannot reach what follows, and both use the one entry O1.
         TPDFRef<TPDFBase> image = c.Object("Image", true);
         c.Constructor->DrawXObject(image.Get(), TPDFTransformationMatrix::Create());
         c.Constructor->DrawXObject(image.Get(), TPDFTransformationMatrix::Create());
       },
       " q 1 0 0 1 0 0 cm/O1 Do Q q 1 0 0 1 0 0 cm/O1 Do Q", "q cm Do Q q cm Do Q"},
      {"DrawImage", [](TCanvas& c) {
         // An image fills the unit square, so the matrix has to carry the rectangle's size and
         // place: 110 - 10 = 100 wide, 70 - 20 = 50 high, moved to (10, 20).
         TPDFRef<TPDFBase> image = c.Object("Image", true);
         c.Constructor->DrawImage(image.Get(), TPDFRectangle::Create(10, 20, 110, 70));
       },
       " q 100 0 0 50 10 20 cm/O1 Do Q", "q cm Do Q"},
  };
  // Every row gets a new canvas. On a shared one the resource names would count on from row to row
  // (P1, then P2) and the bytes of one case would run into the next.
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TCanvas canvas;
    row.Draw(canvas);
    EXPECT_EQ(canvas.Written(), row.Bytes);
    EXPECT_EQ(Parsed(canvas), row.Operators);
  }
}

// Resources: each named object enters the form's resources once, under the
// name the next use writes again; a form without a number gets the next
// free one of its repository.
TEST(CommandConstructor, ResourcesAreEnteredOnceAndFormsNumbered) {
  TCanvas canvas;
  TPDFRef<TPDFDictionary> taken = canvas.Repository.CreateDictionary();
  // Number 41 is taken on purpose, which makes the number the inner form must get predictable: 42.
  canvas.Repository.Add(41, taken.Get(), false);
  TPDFRef<TPDFXForm> inner = TPDFObject::CreateEx<TPDFXForm>(&canvas.Repository);
  inner->SetBBox(TRectF(0, 10, 10, 0));
  inner->SetContent({});
  // A form that has no number yet may show this as an invalid integer or as one that is not
  // positive, so both count as unnumbered here.
  EXPECT_FALSE(PDFIsIntegerValid(inner->Number()) && inner->Number() > 0);
  // Drawing is what numbers the form: the resource entry checked below refers to it by number, so
  // it needs one by the time it is entered.
  canvas.Constructor->DrawForm(inner.Get(), TPDFTransformationMatrix::Create(2, 0, 0, 2, 0, 0));
  EXPECT_EQ(inner->Number(), 42);
  canvas.Constructor->DrawForm(inner.Get(), TPDFTransformationMatrix::Create());
  EXPECT_EQ(inner->Number(), 42) << "drawing it again does not number it again";
  EXPECT_EQ(canvas.Written(), " q 2 0 0 2 0 0 cm/O1 Do Q q 1 0 0 1 0 0 cm/O1 Do Q");
  const TPDFResourceList& xobjects = canvas.Form->OwnResources()->XObjects();
  ASSERT_EQ(xobjects.Count(), 1);
  EXPECT_EQ(xobjects.Items(0).Name, "O1");
  EXPECT_EQ(xobjects.Items(0).Number, 42);
  // A second drawing into the same resources finds the name entered before.
  TPDFCommandConstructor again(canvas.Form->OwnResources());
  again.DrawForm(inner.Get(), TPDFTransformationMatrix::Create());
  EXPECT_EQ(Text(again.Commands()), " q 1 0 0 1 0 0 cm/O1 Do Q");
  EXPECT_EQ(canvas.Form->OwnResources()->XObjects().Count(), 1);
  // Graphics states: the dictionary of the parameters, "Type" and the alpha.
  TPDFRef<TPDFGraphicsStateParameters> p = TPDFObject::CreateEx<TPDFGraphicsStateParameters>(nullptr);
  p->SetNonStrokingColorAlpha(0.349);
  // Only the non-stroking alpha is marked as assigned, and the dictionary accordingly gets ca and
  // no CA. An unassigned value must stay out of it, or the state would also change the opacity of
  // strokes.
  p->MarkAssigned(TPDFGraphicsStateParameters::TAssignedValue::gspNonStrokingColorAlpha);
  // Graphics states and XObjects are counted apart: this is P1 although the resources already hold
  // O1.
  EXPECT_EQ(canvas.Constructor->GetGraphicsStateParametersName(p.Get()), "P1");
  auto* state = dynamic_cast<TPDFDictionary*>(canvas.Form->OwnResources()->GraphicsStates().Find("P1"));
  ASSERT_NE(state, nullptr);
  EXPECT_FLOAT_EQ(float(state->GetDouble("ca", 0)), 0.349f);
  EXPECT_FALSE(state->Contains("CA"));
  // Without resources nothing can be named.
  TPDFCommandConstructor bare(nullptr);
  EXPECT_THROW(bare.SetGraphicsStateParameters(p.Get()), EPDFException);
}

// An object shared between documents (as the font provider's editable fonts
// are) carries the number the document that drew it first gave it. Drawn in
// another document it is numbered there too, so that document's resources
// name it, not the object that document holds under the first number.
TEST(CommandConstructor, SharedObjectsAreNumberedInEachRepository) {
  TCanvas first, second;
  // Object adds the stream to the first repository, which gives it the number that is then
  // deliberately occupied in the second one.
  TPDFRef<TPDFBase> shared = first.Object("Form", true);
  const int32_t firstNumber = shared->Number();
  TPDFRef<TPDFDictionary> other = second.Repository.CreateDictionary();
  other->AddName("Type", "EmbeddedFile");
  second.Repository.Add(firstNumber, other.Get(), false);
  first.Constructor->DrawXObject(shared.Get(), TPDFTransformationMatrix::Create());
  second.Constructor->DrawXObject(shared.Get(), TPDFTransformationMatrix::Create());
  const TPDFResourceList& firstObjects = first.Form->OwnResources()->XObjects();
  const TPDFResourceList& secondObjects = second.Form->OwnResources()->XObjects();
  ASSERT_EQ(firstObjects.Count(), 1);
  ASSERT_EQ(secondObjects.Count(), 1);
  // Both documents must be right at the end: the first still finds the shared object under its old
  // number although the second drew it later, and the second finds it under a new number while its
  // own object keeps the old one.
  EXPECT_EQ(first.Repository.FindObject(firstNumber), shared.Get());
  EXPECT_NE(secondObjects.Items(0).Number, firstNumber);
  EXPECT_EQ(second.Repository.FindObject(secondObjects.Items(0).Number), shared.Get());
  EXPECT_EQ(second.Repository.FindObject(firstNumber), other.Get());
  // Drawn again in the second document: the number it has there is kept.
  const int32_t secondNumber = shared->Number();
  // Two more drawings, one through the same constructor and one through a new one on the same
  // resources. Neither may renumber the object or add an entry. The number is read before them so
  // that a change would show.
  second.Constructor->DrawXObject(shared.Get(), TPDFTransformationMatrix::Create());
  TPDFCommandConstructor again(second.Form->OwnResources());
  again.DrawXObject(shared.Get(), TPDFTransformationMatrix::Create());
  EXPECT_EQ(shared->Number(), secondNumber);
  EXPECT_EQ(second.Form->OwnResources()->XObjects().Count(), 1);
}

TEST(CommandConstructor, TracksTheCurrentMatrix) {
  TCanvas canvas;
  TPDFXFormCommandConstructor& c = *canvas.Constructor;
  EXPECT_TRUE(c.CurrentTransformationMatrix().IsIdentity());
  c.RestoreGraphicsState();  // nothing saved: the matrix stays
  EXPECT_TRUE(c.CurrentTransformationMatrix().IsIdentity());
  // This scaling comes before the save, so it is the matrix that the later restore has to bring
  // back.
  c.ModifyTransformationMatrix(TPDFTransformationMatrix::Create(2, 0, 0, 2, 0, 0));
  c.SaveGraphicsState();
  c.ModifyTransformationMatrix(TPDFTransformationMatrix::Create(1, 0, 0, 1, 5, 5));
  // The new matrix applies first, then the current one: (5, 5) lands at (10, 10).
  EXPECT_TRUE(c.CurrentTransformationMatrix().Equals(TPDFTransformationMatrix::Create(2, 0, 0, 2, 10, 10)));
  c.RestoreGraphicsState();
  EXPECT_TRUE(c.CurrentTransformationMatrix().Equals(TPDFTransformationMatrix::Create(2, 0, 0, 2, 0, 0)));
  // The operators carry the matrices as they were passed, 5 5 and not the combined 10 10, because
  // whoever reads the content multiplies them again. The leading Q shows that a restore with
  // nothing saved is still written, even though the tracked matrix ignores it.
  EXPECT_EQ(canvas.Written(), " Q 2 0 0 2 0 0 cm q 1 0 0 1 5 5 cm Q");
}

TEST(CommandConstructor, ContentSquareIsFixedAtCreationTheBoxIsNot) {
  TCanvas canvas;  // box (0, 0, 100, 40)
  const TPDFRectangle square = canvas.Constructor->ContentSquare();
  // The square is the largest one that fits the box, centred: the side is the smaller extent, 40,
  // and it starts at (100 - 40) / 2 = 30 and ends at 70.
  EXPECT_TRUE(square.Equals(TPDFRectangle::Create(30, 0, 70, 40)));
  // With this box a square worked out anew would be 0 0 100 100. The one fixed at creation must
  // stay, while BoundingBox follows the form.
  canvas.Form->SetBBox(TRectF(0, 100, 100, 0));
  EXPECT_TRUE(canvas.Constructor->ContentSquare().Equals(square));
  EXPECT_TRUE(canvas.Constructor->BoundingBox().Equals(TPDFRectangle::Create(0, 0, 100, 100)));
  EXPECT_EQ(canvas.Constructor->Form(), canvas.Form.Get());
}

// --- Builders ------------------------------------------------------------------------------

namespace {

// The normal appearance of the page's annotation i, drawn by its builder.
struct TBuilt {
  std::string Content;
  TPDFRectangle Box;
  // A plain pointer that keeps nothing alive: the opened document has to outlive it. Null means
  // that the annotation gave no form, in which case Content and Box keep their initial values.
  TPDFXForm* Form = nullptr;
};

// Asking for the form is what makes the builder draw when the annotation has no appearance yet;
// one that the file brought along is returned as it is. An empty Content can mean no form or a
// form with nothing in it, so tests that care look at Form as well.
TBuilt Build(const appearancetest::TOpened& doc, int32_t i) {
  TPDFCustomAnnotation* annotation = doc.Annotation(i);
  TBuilt built;
  built.Form = annotation->EnsureAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  if (!built.Form) return built;
  built.Content = Text(built.Form->Content());
  built.Box = PDFFormBoundingBox(*built.Form);
  return built;
}

// The icon's program with each %s replaced by the name of the graphics state, so that /%s gs
// becomes /P1 gs. The builder picks that name per note, which is why the tests pass it in.
std::string Program(const char* icon, const std::string& state) {
  std::string program = PDFTextAnnotationIconProgram(QString::fromLatin1(icon));
  // The search goes on behind the inserted name, not at its start, so inserted text is never
  // searched again and the loop ends whatever the state is called.
  for (size_t at = program.find("%s"); at != std::string::npos; at = program.find("%s", at + state.size()))
    program.replace(at, 2, state);
  return program;
}

}  // namespace

TEST(AppearanceBuilders, ShapesCaretsAndInk) {
  struct TCase {
    const char* Name;
    const char* Dictionary;
    // For the circle, Rect 0 0 20 10 and width 1 leave 1 1 19 9, so the radii are 9 and 4 around
    // (10, 5) and the first control point is at 5 + 4 x 0.552285 = 7.209139. The caret is two
    // curves that meet in the middle of the top edge, (20, 30), and it is filled with the same C
    // that strokes it. Ink keeps the coordinates of its InkList and strokes each list with an S of
    // its own.
    const char* Content;
  };
  // Squares are drawn from the origin, inset by half a unit plus half the border. Width 2 on a 20
  // x 10 box gives an inset of 1.5, hence 1.5 1.5 17 7. Width 12 would need 6.5 on each side, more
  // than half the height, so the rectangle shrinks to the centre, 10 5 0 0. Padding comes off
  // first: RD 2 1 3 1 leaves 20 - 2 - 3 - 1 = 14 by 10 - 1 - 1 - 1 = 7. When padding uses up the
  // width, the colour is written but no path.
  const TCase cases[] = {
      {"square, border width 2", "<< /Type /Annot /Subtype /Square /Rect [10 10 30 20] /C [1 0 0] /BS << /W 2 >> >>",
       " 1 0 0 RG 2 w 1.5 1.5 17 7 re S"},
      {"square, a border wider than the box",
       "<< /Type /Annot /Subtype /Square /Rect [10 10 30 20] /C [1 0 0] /BS << /W 12 >> >>",
       " 1 0 0 RG 12 w 10 5 0 0 re S"},
      {"square, filled inside its padding",
       "<< /Type /Annot /Subtype /Square /Rect [0 0 20 10] /IC [0 0 1] /RD [2 1 3 1] >>", " 0 0 1 rg 2.5 1.5 14 7 re f"},
      {"square, padding without room", "<< /Type /Annot /Subtype /Square /Rect [0 0 20 10] /C [0] /RD [10 0 10 0] >>",
       " 0 G"},
      {"square, dashed", "<< /Type /Annot /Subtype /Square /Rect [0 0 20 10] /C [0] /BS << /W 1 /S /D /D [3 1] >> >>",
       " 0 G 1 w [ 3 1] 0 d 1 1 18 8 re S"},
      {"square without colours", "<< /Type /Annot /Subtype /Square /Rect [0 0 20 10] >>", ""},
      {"square, half opaque", "<< /Type /Annot /Subtype /Square /Rect [0 0 20 10] /IC [0 1 0] /CA 0.5 >>",
       "/P1 gs 0 1 0 rg 0.5 0.5 19 9 re f"},
      {"circle, stroked and filled",
       "<< /Type /Annot /Subtype /Circle /Rect [0 0 20 10] /C [0 0 1] /IC [1 1 0] /BS << /W 1 >> >>",
       " 0 0 1 RG 1 1 0 rg 1 w 19 5 m 19 7.209139 14.970563 9 10 9 c 5.029437 9 1 7.209139 1 5 c 1 2.790861 5.029437 1 "
       "10 1 c 14.970563 1 19 2.790861 19 5 c h  B"},
      {"caret", "<< /Type /Annot /Subtype /Caret /Rect [0 0 40 30] /C [0 0 1] >>",
       " 0 0 1 RG 1 w 0 0 1 rg 0 0 m 20 0 20 15 20 30 c 20 15 20 0 40 0 c h B"},
      {"ink", "<< /Type /Annot /Subtype /Ink /Rect [150 150 300 250] /C [1 0 1] /BS << /W 3 >> "
              "/InkList [[160 160 200 240 290 160] [155 155 156 156]] >>",
       " 1 0 1 RG 3 w [] 0 d 160 160 m 200 240 l 290 160 l S 155 155 m 156 156 l S"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A document for each case keeps the annotation at index 0 and lets the names in its resources
    // start at P1.
    const appearancetest::TOpened doc = appearancetest::Open(appearancetest::PageWithAnnotations({c.Dictionary}));
    const TBuilt built = Build(doc, 0);
    ASSERT_NE(built.Form, nullptr);
    EXPECT_EQ(built.Content, c.Content);
    // The bytes are compared above. This adds that reading them with the form's own resources
    // gives the same operators as reading the expected text with no resources at all.
    EXPECT_EQ(contenttest::Names(*contenttest::Parse(built.Content, doc.Repository.get(), built.Form->OwnResources())),
              contenttest::Names(*contenttest::Parse(c.Content)));
  }
}

TEST(AppearanceBuilders, BoxesOpacityAndEmptyRectangles) {
  const appearancetest::TOpened doc = appearancetest::Open(appearancetest::PageWithAnnotations({
      "<< /Type /Annot /Subtype /Square /Rect [10 10 30 20] /IC [0 1 0] >>",
      "<< /Type /Annot /Subtype /Ink /Rect [150 150 300 250] /InkList [[160 160 200 240]] >>",
      "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] >>",
      "<< /Type /Annot /Subtype /Circle /Rect [0 0 20 10] /C [0] /CA 0.5 >>",
      "<< /Type /Annot /Subtype /Square /Rect [50 50 50 80] /IC [0 1 0] >>",
  }));
  // Rect 10 10 30 20 becomes a box of 20 by 10 at the origin, because a square is drawn relative
  // to its own corner. Ink is drawn with the page coordinates of its list, so its box has to be
  // Rect unchanged.
  EXPECT_TRUE(Build(doc, 0).Box.Equals(TPDFRectangle::Create(0, 0, 20, 10)));
  EXPECT_TRUE(Build(doc, 1).Box.Equals(TPDFRectangle::Create(150, 150, 300, 250))) << "ink: Rect itself";
  EXPECT_TRUE(Build(doc, 2).Box.Equals(TPDFRectangle::Create(-0.5f, 0, 8, 8.5f))) << "notes: the icon's box";
  // Opacity 1 writes no graphics state; 0.5 one with both alphas.
  EXPECT_EQ(Build(doc, 0).Content.find("gs"), std::string::npos);
  const TBuilt half = Build(doc, 3);
  EXPECT_EQ(half.Content.substr(0, 7), "/P1 gs ");
  auto* state = dynamic_cast<TPDFDictionary*>(half.Form->OwnResources()->GraphicsStates().Find("P1"));
  ASSERT_NE(state, nullptr);
  // An exact comparison works here because 0.5 has an exact binary form; the 0.349 of the note
  // details is compared as a float instead.
  EXPECT_EQ(state->GetDouble("CA", 0), 0.5);
  EXPECT_EQ(state->GetDouble("ca", 0), 0.5);
  // A rectangle of no width: no appearance and no error.
  const TBuilt flat = Build(doc, 4);
  EXPECT_EQ(flat.Content, "");
  // Empty content alone does not tell whether a builder drew. The flag does: it stays false for
  // the flat rectangle and is true for annotation 0, which the Build calls above have drawn.
  EXPECT_FALSE(doc.Annotation(4)->AppearanceRebuilt());
  EXPECT_TRUE(doc.Annotation(0)->AppearanceRebuilt());
  // An inverted rectangle set in memory draws nothing either.
  doc.Annotation(0)->SetRect(TPDFRectangle::Create(30, 20, 10, 10));
  TPDFXForm* form = doc.Annotation(0)->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  // The form still holds the square drawn earlier in this test. It is emptied first, so that
  // whatever is in it after Rebuild must come from Rebuild.
  form->SetContent({});
  EXPECT_NO_THROW(doc.Annotation(0)->Rebuild(form));
  EXPECT_TRUE(form->Content().empty());
}

TEST(AppearanceBuilders, TextNotesDrawTheirIcon) {
  const appearancetest::TOpened doc = appearancetest::Open(appearancetest::PageWithAnnotations({
      "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /Name /Insert /C [1 1 0] >>",
      "<< /Type /Annot /Subtype /Text /Rect [30 0 50 20] /Name /Unknown >>",
      "<< /Type /Annot /Subtype /Text /Rect [60 0 80 20] /Name /Comment /C [0 0 1] /CA 0.25 >>",
  }));
  const TBuilt insert = Build(doc, 0);
  // Two sections, each with its own q, clip and Q. The outline is filled with the note's C, then
  // the details are laid over it in a near-black whose opacity comes from P1. The clip 0 0.32 7.68
  // 7.68 is the same in both and is the box that the icon's points must keep to.
  EXPECT_EQ(insert.Content,
            " q 0 0.32 7.68 7.68 re W n  1 1 0 rg 3.84 8 m 7.68 0.8 l 0 0.8 l h f* Q q 0 0.32 7.68 7.68 re W n 0.0039216 "
            "0.0039216 0.0039216 rg /P1 gs 3.84 6.98 m 6.8808 1.28 l 0.7992 1.28 l 3.84 6.98 l 3.84 8 m 0 0.8 l 7.68 0.8 "
            "l 3.84 8 l h f Q");
  auto* state = dynamic_cast<TPDFDictionary*>(insert.Form->OwnResources()->GraphicsStates().Find("P1"));
  ASSERT_NE(state, nullptr);
  EXPECT_FLOAT_EQ(float(state->GetDouble("ca", 0)), 0.349f);
  // An unknown name: the default icon, filled white without C.
  const TBuilt unknown = Build(doc, 1);
  // What stands before Program here comes from the builder: the q, the clip and the fill colour.
  // The icon's program starts with the outline's path and closes that q itself.
  EXPECT_EQ(unknown.Content,
            " q 0 0.32 7.68 7.68 re W n  1 g " + Program(PDFTextAnnotationDefaultIcon, "P1"));
  // Opacity first (P1), the details' state second (P2), each in the note's own resources.
  const TBuilt comment = Build(doc, 2);
  EXPECT_EQ(comment.Content, "/P1 gs q 0 0.32 7.68 7.68 re W n  0 0 1 rg " + Program("Comment", "P2"));
  // Names count within one form, so P1 is the details' state in one note and the opacity in the
  // other. This works only because the two forms do not share a resource dictionary.
  EXPECT_NE(comment.Form->OwnResources(), unknown.Form->OwnResources());
  const TPDFBase* a = unknown.Form->OwnResources()->GraphicsStates().Find("P1");
  const TPDFBase* b = comment.Form->OwnResources()->GraphicsStates().Find("P2");
  ASSERT_TRUE(a && b);
  // The details' states of the two notes are objects of their own with different numbers, not one
  // state entered in both forms.
  EXPECT_NE(a->Number(), b->Number());
}

// Every icon: its program is there, follows the outline-then-details form,
// stays inside the icon's box and parses without a fault.
TEST(AppearanceBuilders, IconPrograms) {
  struct TIcon {
    const char* Name;
    // How many detail sections follow the outline, each opening with the clip, the near-black fill
    // and the graphics state. An icon whose drawing gains or loses a section needs its number
    // changed here.
    int Details;
  };
  const TIcon icons[] = {{"Check", 1},       {"Comment", 4},     {"CrossHairs", 1}, {"Cross", 1},  {"Circle", 1},
                         {"Help", 1},        {"Insert", 1},      {"Key", 1},        {"NewParagraph", 2},
                         {"Paragraph", 1},   {"RightArrow", 1},  {"RightPointer", 1}, {"Star", 1}, {"UpArrow", 1},
                         {"UpLeftArrow", 1}, {"TextMarkupDefaultIcon", 5}};
  // Captures the last two numbers before m, l or c. For a curve that is the end point: 1 2 3 4 5 6
  // c yields 5 and 6. Control points are not checked, as they may lie outside the box while the
  // curve stays in it. The space after the letter keeps cm from matching.
  const QRegularExpression number(QStringLiteral("(-?\\d+(?:\\.\\d+)?) (-?\\d+(?:\\.\\d+)?) [mlc] "));
  for (const TIcon& icon : icons) {
    SCOPED_TRACE(icon.Name);
    ASSERT_TRUE(PDFHasTextAnnotationIconProgram(QString::fromLatin1(icon.Name)));
    const std::string program = Program(icon.Name, "P1");
    const std::string section = " q 0 0.32 7.68 7.68 re W n 0.0039216 0.0039216 0.0039216 rg /P1 gs ";
    int sections = 0;
    for (size_t at = program.find(section); at != std::string::npos; at = program.find(section, at + 1)) ++sections;
    EXPECT_EQ(sections, icon.Details);
    // The first Q closes the outline, so the operator right before it must be a fill, by the
    // non-zero rule (f) or the even-odd one (f*). Everything after it belongs to the details.
    const size_t firstQ = program.find(" Q");
    ASSERT_NE(firstQ, std::string::npos);
    EXPECT_TRUE(program.compare(firstQ - 2, 2, " f") == 0 || program.compare(firstQ - 3, 3, " f*") == 0);
    EXPECT_EQ(program.substr(program.size() - 2), " Q");
    // Every end point of a segment lies in the box (x 0..7.68, y 0.32..8).
    auto it = number.globalMatch(QString::fromStdString(program));
    while (it.hasNext()) {
      const auto m = it.next();
      // The box is 7.68 on each side and starts at 0.32, so it ends at 7.68 to the right and at 8
      // above. The small tolerance is for limits and numbers that have no exact binary form.
      const double x = m.captured(1).toDouble(), y = m.captured(2).toDouble();
      EXPECT_TRUE(x >= -1e-6 && x <= 7.68 + 1e-6 && y >= 0.32 - 1e-6 && y <= 8 + 1e-6) << x << " " << y;
    }
    // The program ends with more Q than it has q, because the builder opens the outline's section.
    // The same opening is put before it here, with a white fill, so that saves and restores
    // balance.
    const std::string content = "q 0 0.32 7.68 7.68 re W n 1 g " + program;
    const std::string names = contenttest::Names(*contenttest::Parse(content));
    EXPECT_EQ(names.find("?"), std::string::npos);
    // The sixth operator is the m of the outline: the program goes straight to its path and sets
    // no colour of its own, which would override the note's.
    EXPECT_EQ(names.substr(0, 12), "q re W n g m");
  }
  EXPECT_FALSE(PDFHasTextAnnotationIconProgram(QStringLiteral("Note")));
  // Names without a program share one fallback, so two different unknown names must give the same
  // bytes.
  EXPECT_EQ(PDFTextAnnotationIconProgram(QStringLiteral("Note")), PDFTextAnnotationIconProgram(QStringLiteral("Nope")));
}

// --- Image signatures -----------------------------------------------------------------------

TEST(SignatureAppearance, FitModes) {
  struct TCase {
    TImageFitMode Mode;
    TSize Image;
    TPDFRectangle Expected;
  };
  const TPDFRectangle box = TPDFRectangle::Create(10.4f, 20, 110.2f, 70);  // whole units: 10 20 110 70
  // Results are centred on the box's middle, (60, 45). Normal keeps the size even when it sticks
  // out: 200 wide gives -40 to 160. The proportional stretch scales 40 x 10 by 2.5 to 100 x 25,
  // and its bottom, 32.5, goes to 33. Fit shrinks in the same way but does not enlarge, so 10 x 10
  // stays 10 x 10. Fill covers the whole box: 10 x 10 becomes 100 x 100 and runs from -5 to 95.
  const TCase cases[] = {
      {TImageFitMode::ifmNormal, {40, 20}, TPDFRectangle::Create(40, 35, 80, 55)},
      {TImageFitMode::ifmNormal, {200, 20}, TPDFRectangle::Create(-40, 35, 160, 55)},
      {TImageFitMode::ifmStretch, {40, 20}, TPDFRectangle::Create(10, 20, 110, 70)},
      {TImageFitMode::ifmProportionalStretch, {40, 10}, TPDFRectangle::Create(10, 33, 110, 58)},
      {TImageFitMode::ifmProportionalStretch, {10, 10}, TPDFRectangle::Create(35, 20, 85, 70)},
      {TImageFitMode::ifmFit, {10, 10}, TPDFRectangle::Create(55, 40, 65, 50)},
      {TImageFitMode::ifmFit, {400, 100}, TPDFRectangle::Create(10, 33, 110, 58)},
      {TImageFitMode::ifmFill, {10, 10}, TPDFRectangle::Create(10, -5, 110, 95)},
  };
  for (const TCase& c : cases) {
    const TPDFRectangle r = PDFFitImage(c.Image, box, c.Mode);
    EXPECT_TRUE(r.Equals(c.Expected)) << int(c.Mode) << ": " << r.Left() << " " << r.Bottom() << " " << r.Right()
                                      << " " << r.Top();
  }
}

// The turn of each rotation, the box the picture is fitted into, and the
// inner form the widget's form draws.
TEST(SignatureAppearance, OneTurnPerRotation) {
  struct TCase {
    int32_t Angle;
    TPDFTransformationMatrix Matrix;
  };
  // Each matrix turns the picture's box and moves it back into 0 0 100 50. At 90 degrees (x, y)
  // goes to (100 - y, x), so the corner (50, 100) of a box 50 wide and 100 high lands on (0, 50).
  // An angle of -90 has to equal 270.
  const TCase cases[] = {{0, TPDFTransformationMatrix::Create()},
                         {90, TPDFTransformationMatrix::Create(0, 1, -1, 0, 100, 0)},
                         {180, TPDFTransformationMatrix::Create(-1, 0, 0, -1, 100, 50)},
                         {270, TPDFTransformationMatrix::Create(0, -1, 1, 0, 0, 50)},
                         {-90, TPDFTransformationMatrix::Create(0, -1, 1, 0, 0, 50)}};
  for (const TCase& c : cases)
    EXPECT_TRUE(TPDFImageSignatureAppearance::RotationMatrix(c.Angle, 100, 50).Equals(c.Matrix)) << c.Angle;

  const appearancetest::TOpened doc = appearancetest::Open(appearancetest::PageWithAnnotations(
      {"<< /Type /Annot /Subtype /Widget /FT /Sig /Rect [20 30 120 80] >>"}));
  TPDFAppearanceImage image;
  image.Width = 4;
  image.Height = 2;
  // Three bytes for each of the 4 x 2 pixels, 24 in all.
  image.Data.assign(size_t(4 * 2 * 3), 0);
  TPDFImageSignatureAppearance appearance(0, TPDFRectangle::Create(20, 30, 120, 80), image,
                                          TImageFitMode::ifmProportionalStretch, 90);
  appearance.Apply(doc.Annotation(0));
  TPDFXForm* form = doc.Annotation(0)->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(PDFFormBoundingBox(*form).Equals(TPDFRectangle::Create(0, 0, 100, 50)));
  EXPECT_TRUE(form->Matrix().IsNull() || form->Matrix().IsIdentity()) << "the turn is drawn once, by the content";
  EXPECT_EQ(Text(form->Content()), " q 1 0 0 1 0 0 cm/O1 Do Q");
  // The inner form is looked up by the number in the outer form's resources, so it has to be an
  // object of the repository by now. It holds the turn and the picture: 4 x 2 scaled to the width
  // 50 is 25 high, and the bottom, (100 - 25) / 2 = 37.5, goes to 38.
  auto* inner = dynamic_cast<TPDFXForm*>(doc.Repository->FindObject(form->OwnResources()->XObjects().Items(0).Number));
  ASSERT_NE(inner, nullptr);
  // Turned by 90 degrees: the picture (2:1) fits the box 50 wide and 100 high.
  EXPECT_EQ(Text(inner->Content()), " 0 1 -1 0 100 0 cm q 50 0 0 25 0 38 cm/O1 Do Q");
  const TPDFResourceItem& picture = inner->OwnResources()->XObjects().Items(0);
  auto* stream = dynamic_cast<TPDFStream*>(picture.Object);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Dictionary()->GetInteger("Width", 0), 4);
}

// --- Saving and drawing -----------------------------------------------------------------------

namespace {

// The whole document written to memory. The byte array is declared before the buffer that writes
// into it, so it is still there when the buffer is destroyed.
std::string Save(const appearancetest::TOpened& doc) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  TPDFDocumentWriter::SaveToStream(*doc.Repository, doc.Pages.Get(), &buffer);
  return bytes.toStdString();
}

// The normal appearance stream's content of the dictionary, "" for none.
std::string NormalContent(TPDFDocumentRepository& repository, TPDFDictionary* annotation) {
  // AP and N may each be a reference or a direct object, so both are resolved. An N that is not a
  // stream, such as a dictionary of states, counts as none. The data is uncompressed before it is
  // returned, so a saved stream can be compared with content that was built in memory.
  TPDFDictionary* ap = annotation ? repository.ResolveDictionary(annotation->GetValue("AP")) : nullptr;
  auto* n = ap ? dynamic_cast<TPDFStream*>(repository.Resolve(ap->GetValue("N"))) : nullptr;
  return n ? Text(n->UncompressData(true, &repository)) : std::string();
}

}  // namespace

// An appearance drawn in memory is saved with its annotation, whose other
// entries stay as read; so is one of a direct dictionary in "Annots", and
// one of a page packed after drawing. An appearance of the file stays as it was.
TEST(AppearanceSaving, BuiltAppearancesAreSavedWithTheEntriesAsRead) {
  // Objects are numbered by their place in the list, from 1. The page's three annotations are the
  // square (4), the circle written directly into the array, and the note (5), whose appearance is
  // object 6. Foo and Zap are entries no builder uses, there to show that they survive. The popup
  // is not in Annots and is reached through the square alone.
  const std::string file = appearancetest::MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R << /Type /Annot /Subtype /Circle "
      "/Rect [50 50 90 80] /C [0 0 1] /Zap 7 >> 5 0 R] >>",
      "<< /Type /Annot /Subtype /Square /Rect [10 10 30 20] /C [1 0 0] /Foo (kept) /Popup 7 0 R >>",
      "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] /AP << /N 6 0 R >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 10 >>\nstream\n0 0 1 rg f\nendstream",
      "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 4 0 R >>",
  });
  for (bool pack : {false, true}) {
    SCOPED_TRACE(pack ? "packed after drawing" : "as drawn");
    const appearancetest::TOpened doc = appearancetest::Open(file);
    std::vector<std::string> built;
    // What each annotation shows is recorded before saving, as the reference for the saved file.
    // The circle must be asked for here too, as its form is built only on demand.
    for (int32_t i = 0; i < 3; ++i) {
      TPDFXForm* form = doc.Annotation(i)->EnsureAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
      built.push_back(form ? Text(form->Content()) : std::string());
    }
    EXPECT_TRUE(doc.Annotation(0)->AppearanceRebuilt());
    EXPECT_FALSE(doc.Annotation(2)->AppearanceRebuilt()) << "the note has an appearance of its own";
    // The pointer is kept from before the packing. If the page read its annotations anew
    // afterwards, the new ones would not carry the appearances drawn here and the save would lose
    // them.
    TPDFCustomAnnotation* square = doc.Annotation(0);
    if (pack) {
      doc.Page()->PackData();
      EXPECT_EQ(doc.Annotation(0), square) << "the page keeps the annotations it drew";
    }
    const appearancetest::TOpened saved = appearancetest::Open(Save(doc));
    TPDFDocumentRepository& r = *saved.Repository;
    // Read from the saved bytes and not from the document in memory, so the checks below see what
    // was really written. Indexes match the list above because the array keeps its order.
    auto* annots = dynamic_cast<TPDFArray*>(r.Resolve(saved.Page()->Dictionary()->GetValue("Annots")));
    ASSERT_NE(annots, nullptr);
    ASSERT_EQ(annots->Count(), 3);
    TPDFDictionary* s = r.ResolveDictionary(annots->GetElement(0));
    TPDFDictionary* c = r.ResolveDictionary(annots->GetElement(1));
    TPDFDictionary* t = r.ResolveDictionary(annots->GetElement(2));
    ASSERT_TRUE(s && c && t);
    EXPECT_EQ(NormalContent(r, s), built[0]);
    EXPECT_EQ(NormalContent(r, c), built[1]);
    EXPECT_EQ(NormalContent(r, t), "0 0 1 rg f");
    EXPECT_EQ(s->GetString("Foo"), QStringLiteral("kept"));
    EXPECT_EQ(c->GetInteger("Zap", 0), 7);
    // The popup still names the square, which still names it.
    TPDFDictionary* popup = r.ResolveDictionary(s->GetValue("Popup"));
    ASSERT_NE(popup, nullptr);
    // The same dictionary object is expected, not an equal one: the popup's Parent has to resolve
    // to the very square it was reached from, which fails if only one side of the pair is
    // renumbered on saving.
    EXPECT_EQ(r.ResolveDictionary(popup->GetValue("Parent")), s);
  }
}

namespace {

// Stands in for the square's builder and fails as soon as it has to draw. The inherited
// constructors let the usual factory create it, and the exception's text must turn up in the
// message checked at the end.
class TFailingBuilder : public TPDFAnnotationAppearanceBuilder {
 public:
  using TPDFAnnotationAppearanceBuilder::TPDFAnnotationAppearanceBuilder;
  void DrawContent(TPDFCommandConstructor&) override { throw EPDFException(QStringLiteral("no way")); }
};

}  // namespace

// One annotation whose appearance cannot be built is left out with a
// message; the page and the other annotations are drawn.
TEST(AppearanceDrawing, AnAppearanceThatCannotBeBuiltLeavesAMessage) {
  const appearancetest::TOpened doc = appearancetest::Open(appearancetest::PageWithAnnotations({
      "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] /IC [1 0 0] >>",
      "<< /Type /Annot /Subtype /Circle /Rect [100 100 190 190] /IC [0 0 1] >>",
  }));
  // The builders are registered for the whole program, not for this document, so this replaces the
  // square's builder for every test until it is put back.
  PDFRegisterAnnotationAppearanceBuilder(TPDFSquareAnnotation::StaticClass(), [](TPDFCustomAnnotation& a) {
    return std::unique_ptr<TPDFAnnotationAppearanceBuilder>(PDFCreateAppearanceBuilder<TFailingBuilder>(&a));
  });
  TPDFRenderImage image;
  const bool drawn = PDFRenderPage(doc.Page(), nullptr, 1, TPDFRotationAngle::ra0, {200, 200}, image);
  // The usual builders are restored before the first assertion: a failing ASSERT leaves the test
  // at once and would hand the failing builder to the tests that run after it.
  PDFUnregisterAnnotationAppearanceBuilders();
  PDFRegisterAnnotationAppearanceBuilders();
  ASSERT_TRUE(drawn);
  std::vector<uint8_t> row(size_t(image.Width()) * 3);
  // Rows count from the top and page coordinates from the bottom, so the circle's middle, y 145,
  // is in row 55. A pixel takes three bytes, red first, and its x gives the offset 145 * 3.
  image.ReadRGBRow(200 - 145, row.data());
  EXPECT_EQ(row[145 * 3 + 2], 255) << "the circle is drawn";
  // The middle of the square's Rect is (35, 35). Green is the telling byte: red is 255 on white
  // paper and in a red square alike, but the square would have brought green down to 0.
  image.ReadRGBRow(200 - 35, row.data());
  EXPECT_EQ(row[35 * 3], 255);
  EXPECT_EQ(row[35 * 3 + 1], 255) << "the square is not";
  EXPECT_TRUE(doc.Repository->Messages().contains(
      QStringLiteral("The appearance of the Square annotation on page 1 cannot be built (no way); the annotation is not "
                     "drawn.")))
      << doc.Repository->Messages().join(QLatin1Char('\n')).toStdString();
}

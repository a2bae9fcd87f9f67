// The content-stream parser, the operator commands and the interpreter base
// on small streams and files written here.

#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_reader_dictionary.h"
#include "tests/content/content_support.h"
#include "tests/pages/page_fixtures.h"

#include <gtest/gtest.h>

using namespace pdf;
using contenttest::Names;
using contenttest::Parse;
using contenttest::TRecordingInterpreter;
using contenttest::Written;

namespace {

template <class T>
const T* As(const TPDFCommandList& list, int index) {
  return dynamic_cast<const T*>(list.Items(index));
}

std::vector<float> Elements(const TPDFTransformationMatrix& m) {
  return {m.M11(), m.M12(), m.M21(), m.M22(), m.DX(), m.DY()};
}

// One glyph per byte, every glyph 500 units wide.
class TFakeFont : public TPDFReferencedObject, public IPDFTextFontMetrics {
 public:
  void SplitString(const std::vector<uint8_t>& bytes, const std::vector<double>& byteOffsets,
                   std::vector<TPDFGlyphCode>& glyphs, std::vector<double>& glyphOffsets) const override {
    for (uint8_t b : bytes) glyphs.push_back({{b}, b});
    glyphOffsets = byteOffsets;
  }
  double GetWidth(uint32_t) const override { return 500; }
};

}  // namespace

TEST(ContentParser, CommandSequences) {
  struct TCase {
    const char* Content;
    const char* Expected;
  } cases[] = {
      {"", ""},
      {"1 0 0 1 50 50 cm 10 w", "cm w"},
      {"q > Q", "q"},                        // a stray ">" ends the stream at the top level
      {"BX q > Q EX Q", "BX{q Q} Q"},        // and is dropped inside a group
      {"EX 1 2 EMC q", "EX EMC q"},          // end operators at the top level are unknown
      {"q BX q Q", "q BX{q Q}"},             // a group without its end holds the rest
      {"/Tag BMC q EMC Q", "BMC/Tag{q} Q"},
      {"/Tag /P1 BDC q EMC", "BDC/Tag{q}"},
      {"/Tag << /MCID 3 >> BDC BT ET EMC", "BDC/Tag{BT ET}"},
      {"1 2 3 BDC q EMC", "C q EMC"},        // three operands make the unknown "C"
      {"/A /B BMC q EMC", "C q EMC"},
      {"q BMC Q", "q"},                      // BMC without a tag ends the stream
      {"(abc) Tj ) q", "Tj q"},              // a stray ")" is skipped
      {"BTq ET", "BT q ET"},
      {"BX BX /T BMC f EMC EX", "BX{BX{BMC/T{f}}}"},
      {"0 0 m 1 1 l B B* b b* F f*", "m l B B* b b* F f*"},
      {"% comment\nq %another\nQ", "q Q"},
      {"[1 2] 0 d /GS1 gs /Im1 Do /Sh1 sh 1 0 0 RG 0.5 g", "d gs Do sh RG g"},
      {"1 2 3 4 5 6 d1 7 0 d0", "d1 d0"},
      {"(a) ' 1 2 (b) \" [(c) 5] TJ", "' \" TJ"},
  };
  for (const auto& c : cases) {
    auto list = Parse(c.Content);
    EXPECT_EQ(Names(*list), c.Expected) << c.Content;
  }
}

TEST(ContentParser, UnclosedBlocksEndWithTheStream) {
  struct TCase {
    const char* Content;
    const char* Expected;
  } cases[] = {
      // No "EMC": the block ends with the stream and keeps all that follows.
      {"/P <</MCID 0>> BDC q 1 0 0 1 0 0 cm /Im0 Do Q", "BDC/P{q cm Do Q}"},
      {"/P <</MCID 0>> BDC q Q /P <</MCID 1>> BDC q Q /P <</MCID 2>> BDC f",
       "BDC/P{q Q BDC/P{q Q BDC/P{f}}}"},
      {"/Span BMC 0 g /Span BMC 1 g EMC 2 g", "BMC/Span{g BMC/Span{g} g}"},
      // A fault inside blocks ends the stream; what the blocks read stays.
      {"q /T BMC 0 g /U BMC 1 w BMC 2 w EMC EMC Q", "q BMC/T{g BMC/U{w}}"},
      {"/T BMC BX 0 g > 1 g EX f", "BMC/T{BX{g g} f}"},
  };
  for (const auto& c : cases) {
    auto list = Parse(c.Content);
    EXPECT_EQ(Names(*list), c.Expected) << c.Content;
  }
}

TEST(ContentParser, LeftoverOperandsStayOnTheStack) {
  auto list = Parse("5 1 0 0 1 50 50 cm w");
  ASSERT_EQ(Names(*list), "cm w");
  EXPECT_EQ(Elements(As<TPDFCustomMatrixCommand>(*list, 0)->Matrix()), (std::vector<float>{1, 0, 0, 1, 50, 50}));
  EXPECT_FLOAT_EQ(As<TPDFSetLineWidthCommand>(*list, 1)->Value(), 5);

  list = Parse("1 2 3 4 5 6 7 cm w");
  EXPECT_EQ(Elements(As<TPDFCustomMatrixCommand>(*list, 0)->Matrix()), (std::vector<float>{2, 3, 4, 5, 6, 7}));
  EXPECT_FLOAT_EQ(As<TPDFSetLineWidthCommand>(*list, 1)->Value(), 1);

  // Unknown operators take every pending operand with them.
  list = Parse("7 1 2 foo w");
  EXPECT_EQ(Written(*list->Items(0)), " 7 1 2 foo");
  EXPECT_FLOAT_EQ(As<TPDFSetLineWidthCommand>(*list, 1)->Value(), 0);
}

TEST(ContentParser, InlineImages) {
  struct TCase {
    std::string Content;
    std::string Names;
    std::string Data;  // of the first image
  } cases[] = {
      // Exactly 8 bytes, even though they hold "EI".
      {"BI /W 4 /H 2 /CS /G /BPC 8 ID A EI BCD\nEI Q", "BI Q", "A EI BCD"},
      // A size the data does not bear out ("EI" does not follow): scanned instead.
      {"BI /W 4 /H 1 /CS /G /BPC 8 ID ab EI Q", "BI Q", "ab"},
      // 1-bit RGB of width 10: ceil(30 / 8) = 4 bytes a row.
      {"BI /W 10 /H 1 /CS /RGB /BPC 1 ID abcd EI q", "BI q", "abcd"},
      // Long keys; the length known, the data followed by "EI" directly.
      {"BI /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 ID xyEI Q", "BI Q", "xy"},
      // Filtered data: "EI" followed by a number is data, the next one ends it.
      {"BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 41 EI 5 42> EI Q", "BI Q", "41 EI 5 42>"},
      // No usable size: scanned for "EI", never sized beyond the data.
      {"BI /W 100000 /CS /G /BPC 8 ID abc EI Q", "BI Q", "abc"},
      {"BI /W 1000 /H 1000 /CS /G /BPC 8 ID abc EI Q", "BI Q", "abc"},
      // An image at the end of marked content ends before "EMC".
      {"/Figure BMC BI /W 1 /H 1 /F /Fl ID zz EI EMC Q", "BMC/Figure{BI} Q", "zz"},
      // An image mask of 8 bits per component ends the stream.
      {"q BI /W 1 /H 1 /IM true /BPC 8 ID x EI Q", "q", ""},
      // No "ID" before the end of the data: no image.
      {"q BI /W 1 /H 1", "q", ""},
      // "EI" directly after the data ends them whatever precedes it; the
      // first filter's end-of-data marker right before "EI" confirms it.
      {"BI /W 1 /H 1 /CS /G /BPC 8 /F /AHx ID 41>EI Q", "BI Q", "41>"},
      {"BI /W 1 /H 1 /CS /G /BPC 8 /F /A85 ID 5l~>EI Q", "BI Q", "5l~>"},
      {"BI /W 1 /H 1 /CS /G /BPC 8 /F [/A85 /Fl] ID 5l~>\nEI (x) Tj", "BI Tj", "5l~>"},
      {"BI /W 1 /H 1 /CS /G /BPC 8 /F /Fl ID xyzEI Q", "BI Q", "xyz"},
      // An operand after "EI" (a string, terminated or not, an array, a
      // number, a name) keeps the data going.
      {"BI /W 1 /H 1 /F /Fl ID ab EI (x) Tj cd EI Q", "BI Q", "ab EI (x) Tj cd"},
      {"BI /W 1 /H 1 /F /Fl ID ab EI (unterminated ... cd EI Q", "BI Q", "ab EI (unterminated ... cd"},
      {"BI /W 1 /H 1 /F /Fl ID ab EI [1 2 cd EI q", "BI q", "ab EI [1 2 cd"},
      {"BI /W 1 /H 1 /F /Fl ID ab EI /N cd EI q", "BI q", "ab EI /N cd"},
      {"BI /W 1 /H 1 /F /Fl ID ab EI 12 cd EI %c\nQ", "BI Q", "ab EI 12 cd"},
      // A key whose value is "ID" drops the pair, not the image.
      {"BI /W 1 /H 1 /CS /G /BPC 8 /Decode ID x EI Q", "BI Q", "x"},
  };
  for (const auto& c : cases) {
    auto list = Parse(c.Content);
    EXPECT_EQ(Names(*list), c.Names) << c.Content;
    const TPDFPaintImageCommand* image = nullptr;
    std::function<void(const TPDFCommandList&)> find = [&](const TPDFCommandList& l) {
      for (const auto& command : l) {
        if (!image) image = dynamic_cast<const TPDFPaintImageCommand*>(command.Get());
        if (command->GetCommandList()) find(*command->GetCommandList());
      }
    };
    find(*list);
    if (c.Names.find("BI") != std::string::npos) {
      ASSERT_NE(image, nullptr) << c.Content;
      EXPECT_EQ(std::string(image->Data().begin(), image->Data().end()), c.Data) << c.Content;
    }
  }
  // Keys and names are expanded, the short key first.
  auto list = Parse("BI /W 2 /Width 3 /H 1 /CS /RGB /F [/AHx /Fl] /BPC 8 ID 00> EI");
  const auto* image = As<TPDFPaintImageCommand>(*list, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->ExpandedDictionary()->GetInteger("Width"), 2);
  std::string space;
  image->ExpandedDictionary()->TryGetString("ColorSpace", space);
  EXPECT_EQ(space, "DeviceRGB");
  EXPECT_EQ(image->ColorSpaceName(), "RGB");
}

TEST(ContentCommands, OperandsAndClamps) {
  auto list = Parse("1.5 g -1 G 0.25 g 3 i 150 i -2 i");
  EXPECT_DOUBLE_EQ(As<TPDFSetGrayColorSpaceCommand>(*list, 0)->Gray(), 1);
  EXPECT_DOUBLE_EQ(As<TPDFSetGrayColorSpaceCommand>(*list, 1)->Gray(), 0);
  EXPECT_DOUBLE_EQ(As<TPDFSetGrayColorSpaceCommand>(*list, 2)->Gray(), 0.25);
  EXPECT_DOUBLE_EQ(As<TPDFSetFlatnessToleranceCommand>(*list, 3)->Value(), 3);
  EXPECT_DOUBLE_EQ(As<TPDFSetFlatnessToleranceCommand>(*list, 4)->Value(), 100);
  EXPECT_DOUBLE_EQ(As<TPDFSetFlatnessToleranceCommand>(*list, 5)->Value(), 0);

  list = Parse("0.1 0.2 /P1 scn 1 0 0 rg");
  const auto* scn = As<TPDFSetColorAdvancedCommand>(*list, 0);
  EXPECT_EQ(scn->Components().size(), 2u);
  EXPECT_EQ(scn->PatternName(), "P1");
  EXPECT_DOUBLE_EQ(As<TPDFSetRGBColorSpaceCustomCommand>(*list, 1)->R(), 1);

  struct TTJ {
    const char* Content;
    std::string Text;
    std::vector<double> Offsets;
    const char* Written;
  } tj[] = {
      {"[1 (ab) -20 (c) 5] TJ", "abc", {1, 0, -20, 5}, " [1 <6162> -20 <63> 5] TJ"},
      // Numbers accumulate across empty strings (PDF applies each).
      {"[5 () (ab)] TJ", "ab", {5, 0, 0}, " [5 <6162>] TJ"},
      {"[(a) 2 3 (b) () (c)] TJ", "abc", {0, 5, 0, 0}, " [<61> 5 <6263>] TJ"},
      {"[] TJ", "", {0}, " [] TJ"},
      {"(x) TJ", "", {}, " [] TJ"},
  };
  for (const auto& c : tj) {
    auto l = Parse(c.Content);
    const auto* command = As<TPDFShowTextWithGlyphPositioningCommand>(*l, 0);
    ASSERT_NE(command, nullptr) << c.Content;
    EXPECT_EQ(std::string(command->Text().begin(), command->Text().end()), c.Text) << c.Content;
    EXPECT_EQ(command->Offsets(), c.Offsets) << c.Content;
    EXPECT_EQ(Written(*command), c.Written) << c.Content;
  }
}

TEST(ContentCommands, WriteForms) {
  struct TCase {
    const char* Content;
    const char* Written;
  } cases[] = {
      {"1 0 0 1 50.5 -3 cm", " 1 0 0 1 50.5 -3 cm\n"},
      {"(A) Tj", " <41> Tj\n"},
      {"/F1 12 Tf", " /F1 12 Tf\n"},
      {"[3 2] 1 d", " [3 2] 1 d\n"},
      {"1 2 3 4 5 6 d1", " 1 0 3 4 5 6 d1\n"},
      {"2 J 1 j 3 Tr", " 2 J\n 1 j\n 3 Tr\n"},
      {"/Perceptual ri", " /Perceptual ri\n"},
      {"1 2 /Sp#20ace scn", " 1 2 /Sp#20ace scn\n"},
      {"/T <</A 1>> BDC q EMC", " /T <</A 1>>  BDC\n q\n EMC\n"},
      {"BX 1 2 MP EX", " BX\n 1 2 MP\n EX\n"},
      {"0 0 10 10 re F", " 0 0 10 10 re\n F\n"},
      {"30000000000.0 w", " 2147483647 w\n"},
      {"-30000000000.0 w", " -2147483648 w\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(*Parse(c.Content)), c.Written) << c.Content;
  EXPECT_EQ(Written(*Parse("")), "");
  EXPECT_EQ(Parse("BX q Q EX w")->GetCommandCount(), 3);
}

TEST(ContentCommands, RewriteParsesToTheSameCommands) {
  const char* content =
      "q 1 0 0 1 10 20 cm /GS1 gs 0.5 g 1 0 0 RG 2 w [3 1] 0 d 0 0 m 10 10 l 5 5 15 15 20 0 c h S "
      "BT /F1 12 Tf 1 0 0 1 72 700 Tm 14 TL (Hello) Tj T* [(W) -120 (orld)] TJ 1 2 (x) \" ET "
      "/P <</MCID 0>> BDC 0 0 10 10 re f* EMC BX 1 2 MP EX BI /W 2 /H 1 /CS /G /BPC 8 ID ab EI Q";
  auto first = Parse(content);
  const std::string written = Written(*first);
  auto second = Parse(written);
  EXPECT_EQ(Names(*second), Names(*first));
  EXPECT_EQ(Written(*second), written);
  ASSERT_EQ(first->Count(), second->Count());
  for (int i = 0; i < first->Count(); ++i) EXPECT_TRUE(first->Items(i)->Equals(second->Items(i))) << i;
}

TEST(ContentCommands, Comparison) {
  auto list = Parse("2 w 2 w 3 w q");
  EXPECT_TRUE(list->Items(0)->Equals(list->Items(1)));
  EXPECT_FALSE(list->Items(0)->Equals(list->Items(2)));
  EXPECT_FALSE(list->Items(0)->Equals(list->Items(3)));
  TPDFInteger number(2);
  EXPECT_FALSE(list->Items(0)->Equals(&number));
  EXPECT_TRUE(TPDFCommandFactory::Instance().IsKnownCommand("F"));
  EXPECT_FALSE(TPDFCommandFactory::Instance().IsKnownCommand("EMC"));
  EXPECT_EQ(TPDFCommandFactory::Instance().Names().size(), 63u);
  // A registered operator is known until it is unregistered again.
  TPDFCommandFactory& factory = TPDFCommandFactory::Instance();
  ASSERT_TRUE(factory.RegisterCommand("MP", [](TPDFCommandOperandStack& operands, TPDFResources* resources) {
    return TPDFRef<TPDFCustomCommand>(new TPDFClosePathCommand(operands, resources));
  }));
  EXPECT_EQ(Names(*Parse("/A MP")), "h");
  factory.UnregisterCommand("MP");
  EXPECT_EQ(Names(*Parse("/A MP")), "MP");
}

TEST(ContentInterpreter, CompositeOperatorCallSequences) {
  struct TCase {
    const char* Content;
    const char* Calls;
  } cases[] = {
      {"1 2 (a) \"", "Tw Tc T* Td Show"},  // T* moves by (0, -leading)
      {"(a) '", "T* Td Show"},
      {"1 -14 TD", "TL(14) Td"},
      {"s", "ClosePath Stroke EndPath"},
      {"b", "ClosePath Fill(nz) Stroke EndPath"},
      {"b*", "ClosePath Fill(eo) Stroke EndPath"},
      {"B", "Fill(nz) Stroke EndPath"},
      {"B*", "Fill(eo) Stroke EndPath"},
      {"f", "Fill(nz) EndPath"},
      {"F", "Fill(nz) EndPath"},
      {"f*", "Fill(eo) EndPath"},
      {"S", "Stroke EndPath"},
      {"1 0 d0 1 0 0 0 1 1 d1", ""},
      {"1 2 foo", "Unknown(foo)"},
      {"W n", "EndPath"},                          // no path: the pending clip goes without intersecting
      {"0 0 m 1 1 l W n", "EndPath IntersectClip"},  // with a path it intersects
  };
  for (const auto& c : cases) {
    TRecordingInterpreter interpreter;
    interpreter.Run(*Parse(c.Content));
    std::string calls = interpreter.Joined();
    // Every list ends with the two closing calls.
    const std::string tail = std::string(*c.Calls ? " " : "") + "Flush FinishClip";
    ASSERT_GE(calls.size(), tail.size() - (*c.Calls ? 0 : 1)) << c.Content;
    EXPECT_EQ(calls, std::string(c.Calls) + tail) << c.Content;
  }
}

TEST(ContentInterpreter, ClipIntersectsOnlyWithAPath) {
  TRecordingInterpreter interpreter;
  interpreter.Run(*Parse("0 0 m 1 1 l W n W n"));
  EXPECT_EQ(interpreter.Joined(), "EndPath IntersectClip EndPath Flush FinishClip");
  EXPECT_FALSE(interpreter.ClipUseNonZeroWindingRule().has_value());
}

TEST(ContentInterpreter, StateStack) {
  struct TCase {
    const char* Content;
    float Width;
    int Depth;
  } cases[] = {
      {"2 w q 3 w q 4 w Q Q Q", 2, 0},  // the third "Q" does nothing
      {"2 w q 3 w", 3, 1},
      {"Q Q 5 w", 5, 0},
  };
  for (const auto& c : cases) {
    TRecordingInterpreter interpreter;
    interpreter.Run(*Parse(c.Content));
    EXPECT_FLOAT_EQ(float(interpreter.GraphicsState()->Parameters()->LineWidth()), c.Width) << c.Content;
    EXPECT_EQ(interpreter.GraphicsStateStackDepth(), c.Depth) << c.Content;
  }
  // Surplus "q" past the bound are ignored with their "Q".
  TPDFLimits limits;
  limits.MaxGraphicsStateDepth = 2;
  TRecordingInterpreter bounded(limits);
  bounded.Run(*Parse("1 w q 2 w q 3 w q 4 w q 5 w Q 6 w Q Q 7 w Q"));
  EXPECT_FLOAT_EQ(float(bounded.GraphicsState()->Parameters()->LineWidth()), 1);
  EXPECT_EQ(bounded.GraphicsStateStackDepth(), 0);
}

TEST(ContentInterpreter, GraphicsStateParameters) {
  auto state = MakePDFRef<TPDFGraphicsState>();
  TPDFGraphicsStateParameters* p = state->Parameters();
  EXPECT_DOUBLE_EQ(p->LineWidth(), 1);
  EXPECT_DOUBLE_EQ(p->MiterLimit(), 10);
  EXPECT_DOUBLE_EQ(p->StrokingColorAlpha(), 1);
  EXPECT_TRUE(p->TextKnockout());
  EXPECT_TRUE(p->AssignedValues().IsEmpty());
  EXPECT_TRUE(state->SoftMaskTransformMatrix().IsNull());
  EXPECT_EQ(state->NonStrokingColor().Components(), std::vector<double>{0});

  auto repository = pagetest::Open(pagetest::MakePdf({{1, "<< /Type /Catalog >>"}}));
  auto read = [&](const std::string& text) {
    TPDFRef<TPDFStructureParser> parser(new TPDFStructureParser(repository.get()));
    parser->SetData(std::vector<uint8_t>(text.begin(), text.end()), 0);
    TPDFRef<TPDFBase> object = parser->ParseObject();
    auto parameters = PDFCreateObject<TPDFGraphicsStateParameters>(nullptr);
    parameters->Read(dynamic_cast<TPDFReaderDictionary*>(object.Get()));
    return parameters;
  };
  auto onlyCA = read("<< /CA 0.5 /Font [1 0 R 12] >>");
  auto lineWidth = read("<< /LW 0.5 /LC 7 /LJ 2 /OP true >>");
  state->ApplyParameters(lineWidth.Get(), false);
  EXPECT_DOUBLE_EQ(p->LineWidth(), 0.5);
  EXPECT_EQ(p->LineCapStyle(), TPDFLineCapStyle::lcsButt) << "out of range: ignored";
  EXPECT_EQ(p->LineJoinStyle(), TPDFLineJoinStyle::ljsBevel);
  EXPECT_TRUE(p->StrokingOverprint());
  state->ApplyParameters(onlyCA.Get(), false);
  EXPECT_DOUBLE_EQ(p->StrokingColorAlpha(), 0.5);
  EXPECT_DOUBLE_EQ(p->LineWidth(), 0.5) << "only CA taken";
  EXPECT_EQ(state->TextState().Font(), nullptr) << "an ExtGState font is not read";

  TPDFDictionary written;
  auto lw2 = read("<< /LW 2 >>");
  lw2->WriteTo(written);
  EXPECT_EQ(written.Keys(), (std::vector<std::string>{"Type", "LW"}));

  // Clones are independent; Reset puts both colour spaces back.
  state->SetTransformMatrix(TPDFTransformationMatrix::Create(1, 0, 0, 1, 10, 20));
  TPDFRef<TPDFGraphicsState> clone = state->Clone();
  EXPECT_EQ(Elements(clone->TransformMatrix()), (std::vector<float>{1, 0, 0, 1, 10, 20}));
  clone->Parameters()->SetLineWidth(9);
  EXPECT_DOUBLE_EQ(p->LineWidth(), 0.5);
  const double rgb[] = {1, 0, 0};
  state->SetNonStrokingColor(TPDFColor::Create(std::span<const double>(rgb)));
  state->Reset();
  EXPECT_EQ(state->NonStrokingColor().Components(), std::vector<double>{0});
  EXPECT_TRUE(state->TransformMatrix().IsIdentity());
}

TEST(ContentInterpreter, TextState) {
  TPDFTextState state;
  EXPECT_DOUBLE_EQ(state.HorizontalScaling, 100);
  EXPECT_EQ(Elements(state.TextSpaceMatrix()), (std::vector<float>{0, 0, 0, 0, 0, 0}));
  EXPECT_DOUBLE_EQ(state.Knockout, 0);
  // The matrix from the signed size and scaling, each entry a Single.
  struct TCase {
    double Size, Scaling, Rise;
    std::vector<float> Matrix;
    double Absolute, AbsoluteScaling;
  } cases[] = {
      {12, 50, 3, {6, 0, 0, 12, 0, 3}, 12, 50},
      {-12, 50, 0, {-6, 0, 0, -12, 0, 0}, 12, 50},
      {10, -100, 0, {-10, 0, 0, 10, 0, 0}, 10, 100},
      {0.1, 100, 1e-9, {0.1f, 0, 0, 0.1f, 0, 1e-9f}, 0.1, 100},
  };
  for (const TCase& c : cases) {
    state.FontSize = c.Size, state.HorizontalScaling = c.Scaling, state.Rise = c.Rise;
    EXPECT_EQ(Elements(state.TextSpaceMatrix()), c.Matrix) << c.Size;
    EXPECT_DOUBLE_EQ(state.AbsoluteFontSize(), c.Absolute) << c.Size;
    EXPECT_DOUBLE_EQ(state.AbsoluteHorizontalScaling(), c.AbsoluteScaling) << c.Size;
    EXPECT_DOUBLE_EQ(state.FontSizeFactor(), c.Absolute / 1000) << c.Size;
  }
  // Assign copies the parameters (the knockout number too) and the font,
  // never the matrices of the text object.
  TPDFRef<TFakeFont> font(new TFakeFont());
  TPDFTextState source;
  source.Knockout = 0.5;
  source.TextMatrix = TPDFTransformationMatrix::Create(2, 0, 0, 2, 5, 5);
  source.SetFont(font.Get());
  source.SetFont(font.Get());
  EXPECT_EQ(font->ReferenceCount(), 2);  // ours and the state's
  {
    TPDFTextState target;
    target.TextLineMatrix = TPDFTransformationMatrix::Create(1, 0, 0, 1, 7, 7);
    target.Assign(source);
    EXPECT_DOUBLE_EQ(target.Knockout, 0.5);
    EXPECT_EQ(target.Font(), font.Get());
    EXPECT_EQ(Elements(target.TextMatrix), (std::vector<float>{1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(Elements(target.TextLineMatrix), (std::vector<float>{1, 0, 0, 1, 7, 7}));
    EXPECT_EQ(font->ReferenceCount(), 3);
  }
  EXPECT_EQ(font->ReferenceCount(), 2);
}

TEST(ContentInterpreter, TextAdvances) {
  auto font = MakePDFRef<TFakeFont>();
  struct TCase {
    const char* Content;
    std::vector<double> Advances;
    float StartX;  // of the text matrix when the string is drawn
    float EndX;
  } cases[] = {
      // w = 500 / 1000 × 10 = 5; (w + Tc [+ Tw]) × Th.
      {"1 Tc 2 Tw 50 Tz (a b) Tj", {3, 4, 3}, 0, 10},
      // An offset of 1000 before the text shifts it left by one font size.
      {"[1000 (a)] TJ", {5}, -10, -5},
      // Scaled by Th like the advances.
      {"50 Tz [1000 (a)] TJ", {2.5}, -5, -2.5},
      {"[(a) -1000 (b)] TJ", {15, 5}, 0, 20},
  };
  for (const auto& c : cases) {
    TRecordingInterpreter interpreter;
    interpreter.SetTextFont(font.Get(), 10);
    interpreter.Run(*Parse(std::string("BT ") + c.Content));
    ASSERT_EQ(interpreter.Strings.size(), 1u) << c.Content;
    EXPECT_EQ(interpreter.Strings[0].FAdvances, c.Advances) << c.Content;
    EXPECT_FLOAT_EQ(interpreter.StringMatrices[0].DX(), c.StartX) << c.Content;
    EXPECT_FLOAT_EQ(interpreter.TextState().TextMatrix.DX(), c.EndX) << c.Content;
  }
  // Without a font nothing is drawn; "Tf" naming a missing font changes nothing.
  TRecordingInterpreter interpreter;
  interpreter.Run(*Parse("BT /F9 12 Tf (abc) Tj ET"));
  EXPECT_TRUE(interpreter.Strings.empty());
  EXPECT_DOUBLE_EQ(interpreter.TextState().FontSize, 0);
}

TEST(ContentInterpreter, CancelBeforeTheFirstCommand) {
  TRecordingInterpreter interpreter;
  TPDFExportParameters parameters;
  parameters.ScaleFactor = 1;
  parameters.Bounds = TRectF(0, 0, 100, 100);
  parameters.CancelCallback = [] { return true; };
  interpreter.Run(*Parse("0 0 m 1 1 l S"), &parameters);
  EXPECT_EQ(interpreter.Joined(), "");
  int calls = 0;
  parameters.CancelCallback = [&] { return ++calls > 2; };
  TRecordingInterpreter second;
  second.Run(*Parse("0 0 m 1 1 l S f"), &parameters);
  EXPECT_EQ(second.Joined(), "") << "stopped before S";
  EXPECT_FALSE(TPDFExportParameters().IsCanceled());
}

namespace {

// A page of 612 × 792 (rotated by `rotate`) drawing forms: form 10 draws 11,
// 11 draws 10 (a cycle), 12 draws itself, 13 saves twice, 14 restores twice.
std::unique_ptr<TPDFDocumentRepository> FormFile(const std::string& pageContent, int rotate = 0) {
  using pagetest::Stream;
  const std::string xobjects = "/XObject << /A 10 0 R /B 11 0 R /Self 12 0 R /Save 13 0 R /Restore 14 0 R >>";
  return pagetest::Open(pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
              " /Resources << " + xobjects + " >> /Contents 4 0 R >>"},
      {4, Stream("", pageContent)},
      {10, Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [2 0 0 2 0 0] /Resources << " +
                      xobjects + " >>",
                  "0 0 1 1 re f /B Do")},
      {11, Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << " + xobjects + " >>",
                  "0 0 2 2 re f /A Do")},
      {12, Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << " + xobjects + " >>",
                  "0 0 3 3 re f /Self Do")},
      {13, Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "q 7 w q 8 w")},
      {14, Stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "Q Q 9 w")},
  }));
}

struct TPageRun {
  std::unique_ptr<TPDFDocumentRepository> Repository;
  TRecordingInterpreter Interpreter;
};

void RunPage(TPageRun& run, bool formLock = false) {
  PDFRegisterContentStreamParser();
  auto pages = run.Repository->ReadPageList();
  TPDFExportParameters parameters;
  parameters.ScaleFactor = 1;
  run.Interpreter.UseFormLock = formLock;
  run.Interpreter.Export(pages->GetPage(0), &parameters);
}

int Count(const std::vector<std::string>& calls, const std::string& name) {
  return int(std::count(calls.begin(), calls.end(), name));
}

}  // namespace

TEST(ContentInterpreter, Forms) {
  {
    // A → B → A stops at the second A; a form outside the cycle still draws.
    TPageRun run{FormFile("/A Do 5 w /Self Do"), {}};
    RunPage(run);
    EXPECT_EQ(Count(run.Interpreter.Calls, "Fill(nz)"), 3) << run.Interpreter.Joined();
    ASSERT_EQ(run.Interpreter.FillMatrices.size(), 3u);
    EXPECT_FLOAT_EQ(run.Interpreter.FillMatrices[0].M11(), 2) << "the form matrix applies";
    EXPECT_EQ(run.Interpreter.GraphicsStateStackDepth(), 0);
    EXPECT_FLOAT_EQ(float(run.Interpreter.GraphicsState()->Parameters()->LineWidth()), 5);
  }
  {
    // A form that saves twice returns with the state from before it.
    TPageRun run{FormFile("3 w q 4 w /Save Do"), {}};
    RunPage(run);
    EXPECT_EQ(run.Interpreter.GraphicsStateStackDepth(), 1);
    EXPECT_FLOAT_EQ(float(run.Interpreter.GraphicsState()->Parameters()->LineWidth()), 4);
  }
  {
    // With the form lock as the stack limit, a form's extra "Q" pops nothing from outside.
    TPageRun run{FormFile("3 w q 4 w /Restore Do"), {}};
    RunPage(run, true);
    EXPECT_EQ(run.Interpreter.GraphicsStateStackDepth(), 1);
    EXPECT_FLOAT_EQ(float(run.Interpreter.GraphicsState()->Parameters()->LineWidth()), 4);
  }
}

TEST(ContentInterpreter, RotatedPage) {
  TPageRun run{FormFile("", 90), {}};
  RunPage(run);
  EXPECT_EQ(run.Interpreter.ActualSize(), (TSize{792, 612}));
  EXPECT_EQ(Elements(run.Interpreter.TransformMatrix()), (std::vector<float>{0, -1, 1, 0, 0, 0}));
  TPageRun upright{FormFile("", 0), {}};
  RunPage(upright);
  EXPECT_EQ(upright.Interpreter.ActualSize(), (TSize{612, 792}));
  EXPECT_TRUE(upright.Interpreter.TransformMatrix().IsIdentity());
}

TEST(ContentInterpreter, PageContentIsParsedOnce) {
  PDFRegisterContentStreamParser();
  auto repository = FormFile("0 0 1 1 re f");
  auto pages = repository->ReadPageList();
  TPDFPageData* data = pages->GetPage(0)->Data();
  TPDFCommandList* first = data->Commands(pages->GetPage(0)->GetResources());
  EXPECT_EQ(first, data->Commands(pages->GetPage(0)->GetResources()));
  EXPECT_EQ(Names(*first), "re f");
}

TEST(ContentInterpreter, InlineImagesReadNamedSpacesFromTheResources) {
  // The image reads the definition of the name; the expanded dictionary and
  // the rewrite keep the name, as the content wrote it.
  PDFRegisterContentStreamParser();
  const std::string content = "BI /W 2 /H 1 /CS /CS0 /BPC 8 ID ab EI BI /W 1 /H 1 /CS /Alias /BPC 8 ID abc EI";
  auto repository = pagetest::Open(pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /ColorSpace << /CS0 [/Indexed "
          "/DeviceRGB 1 <ff000000ff00>] /Alias /DeviceRGB >> >> /Contents 4 0 R >>"},
      {4, pagetest::Stream("", content)},
  }));
  auto pages = repository->ReadPageList();
  TPDFCommandList* list = pages->GetPage(0)->Data()->Commands(pages->GetPage(0)->GetResources());
  ASSERT_EQ(Names(*list), "BI BI");
  struct TExpected {
    std::string Name, Read;
    int32_t Components;
  } expected[] = {{"CS0", "Indexed", 1}, {"Alias", "DeviceRGB", 3}};
  for (int i = 0; i < 2; ++i) {
    const auto* image = As<TPDFPaintImageCommand>(*list, i);
    ASSERT_NE(image, nullptr);
    std::string space;
    image->ExpandedDictionary()->TryGetString("ColorSpace", space);
    EXPECT_EQ(space, expected[i].Name);
    EXPECT_NE(Written(*image).find("/CS /" + expected[i].Name + " "), std::string::npos) << Written(*image);
    ASSERT_NE(image->Image(), nullptr);
    EXPECT_EQ(image->Image()->ColorSpaceName(), expected[i].Read);
    EXPECT_EQ(image->Image()->Components(), expected[i].Components);
  }
}

TEST(ContentInterpreter, SoftMaskCapturesTheMatrix) {
  auto repository = pagetest::Open(pagetest::MakePdf({{1, "<< /Type /Catalog >>"}}));
  TPDFRef<TPDFStructureParser> parser(new TPDFStructureParser(repository.get()));
  const std::string text = "<< /SMask << /S /Luminosity /G 5 0 R >> >>";
  parser->SetData(std::vector<uint8_t>(text.begin(), text.end()), 0);
  TPDFRef<TPDFBase> object = parser->ParseObject();
  auto parameters = PDFCreateObject<TPDFGraphicsStateParameters>(nullptr);
  parameters->Read(dynamic_cast<TPDFReaderDictionary*>(object.Get()));
  ASSERT_NE(parameters->SoftMask(), nullptr);
  TRecordingInterpreter interpreter;
  interpreter.Run(*Parse("2 0 0 2 0 0 cm"));
  interpreter.SetGraphicsStateParameters(parameters.Get());
  EXPECT_TRUE(interpreter.GraphicsState()->Parameters()->IsSoftMaskChanged());
  interpreter.ModifyTransformationMatrix(TPDFTransformationMatrix::Create(3, 0, 0, 3, 0, 0));
  EXPECT_FLOAT_EQ(interpreter.GraphicsState()->SoftMaskTransformMatrix().M11(), 2);
  interpreter.SetGraphicsStateParameters(parameters.Get());
  EXPECT_FALSE(interpreter.GraphicsState()->Parameters()->IsSoftMaskChanged()) << "the same mask again";
  EXPECT_FLOAT_EQ(interpreter.GraphicsState()->SoftMaskTransformMatrix().M11(), 2);
}

namespace {

// A colour space of n components standing in for the colour-space layer.
class TFakeSpace : public TPDFReferencedObject {
 public:
  explicit TFakeSpace(int32_t n) : Components(n) {}
  int32_t Components;
};

}  // namespace

TEST(ContentInterpreter, ColourCommandsThroughTheHooks) {
  {
    // Without a colour-space layer "cs" hands nil and the colour stays.
    TRecordingInterpreter interpreter;
    interpreter.Run(*Parse("/CS0 cs 0.3 sc"));
    EXPECT_EQ(interpreter.GraphicsState()->NonStrokingColorSpace(), nullptr);
    EXPECT_EQ(interpreter.GraphicsState()->NonStrokingColor().Components(), std::vector<double>{0});
  }
  const TPDFContentHooks saved = PDFContentHooks();
  PDFUpdateContentHooks([](TPDFContentHooks& hooks) {
    hooks.CreateDeviceColorSpace = [](int32_t n) { return TPDFRef<TPDFReferencedObject>(new TFakeSpace(n)); };
    hooks.ComponentCount = [](const TPDFReferencedObject* space) {
      auto* fake = dynamic_cast<const TFakeSpace*>(space);
      return fake ? fake->Components : 0;
    };
  });
  {
    TRecordingInterpreter interpreter;
    interpreter.Run(*Parse("0.5 g 1 0 0 rg 0 0 0 1 K"));
    const TPDFGraphicsState* state = interpreter.GraphicsState();
    EXPECT_EQ(PDFColorSpaceComponentCount(state->NonStrokingColorSpace()), 3);
    EXPECT_EQ(state->NonStrokingColor().Components(), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(PDFColorSpaceComponentCount(state->StrokingColorSpace()), 4);
    // Reset puts DeviceGray back with the one-component colour.
    interpreter.GraphicsState()->Reset();
    EXPECT_EQ(PDFColorSpaceComponentCount(state->NonStrokingColorSpace()), 1);
  }
  PDFUpdateContentHooks([&](TPDFContentHooks& hooks) { hooks = saved; });
}

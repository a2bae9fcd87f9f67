/*
 * Turns the strings shown on a page into positioned characters and groups these into words and
 * lines. The collector makes one block per shown string, computing a box, baseline point and text
 * for each character. Parse then runs a parser state over the blocks in the order they were added;
 * it flags line starts, spaces, separators and wraps between neighbouring characters. The word
 * builder and the line builder share that one state: the first advances it and cuts words at the
 * flags, the second collects words until a line start and adds the finished lines to the content.
 */
#include "pdf/text/pdf_text_builders.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/text/pdf_bidi.h"
#include "pdf/text/pdf_encodings.h"
#include "pdf/text/pdf_fonts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace pdf {

namespace {

constexpr double kTwoPi = 6.283185307179586;

TPointF Rotate(TPointF p, double angle) { return TPDFBaseTextUtils::RotatePoint(p, angle); }

float Distance(TPointF a, TPointF b) { return float(std::hypot(double(b.X) - a.X, double(b.Y) - a.Y)); }

bool SameAngle(float a, float b) { return std::fabs(a - b) <= 1e-4f; }

// Edges are sorted first, so the direction of Top and Bottom does not matter. The comparisons are
// strict: rectangles that only touch do not overlap.
bool Overlaps(const TRectF& a, const TRectF& b) {
  const float l = std::max(std::min(a.Left, a.Right), std::min(b.Left, b.Right));
  const float r = std::min(std::max(a.Left, a.Right), std::max(b.Left, b.Right));
  const float t = std::max(std::min(a.Top, a.Bottom), std::min(b.Top, b.Bottom));
  const float bo = std::min(std::max(a.Top, a.Bottom), std::max(b.Top, b.Bottom));
  return l < r && t < bo;
}

}  // namespace

// --- TPDFTextBlock ---------------------------------------------------------------------------

TPDFTextBlock::TPDFTextBlock(const TPDFStringData& data, TPDFGraphicsState& state, const TPDFFontData& fontData)
    : FFontData(&fontData) {
  const TPDFTextState& ts = state.TextState();
  const TPDFTransformationMatrix tm = ts.TextMatrix.IsNull() ? TPDFTransformationMatrix::Create() : ts.TextMatrix;
  // M takes text space to the page. The lengths of its rows give the scale even under rotation,
  // where M11 and M22 alone would not.
  const TPDFTransformationMatrix M = TPDFTransformationMatrix::Multiply(tm, state.TransformMatrix());
  const double scaleX = std::hypot(M.M11(), M.M12()), scaleY = std::hypot(M.M21(), M.M22());
  const double tfs = ts.FontSize, th = ts.HorizontalScaling / 100.0;
  FFontSize = scaleY * std::fabs(tfs);
  const double s = scaleX * th;
  FCharacterSpacing = float(ts.CharacterSpacing * s);
  // Widths on the page that IsSpaceGap weighs gaps against: size 12 at scale 1 gives 2 here and
  // about 2.18 below. It uses the smaller between blocks and the larger within one.
  FMinSpaceWidth = std::fabs(tfs * s) / 6;
  FMaxSpaceWidth = std::fabs(tfs * s) / 5.5;

  // F takes glyph units to text space, by a thousandth unless a Type 3 font brings its own matrix.
  // D continues to the page, so its first row gives the direction of the baseline.
  TPDFTransformationMatrix F = TPDFTransformationMatrix::Create(0.001f, 0, 0, 0.001f, 0, 0);
  const IPDFTextFontMetrics* metrics = ts.FontMetrics();
  const double widthFactor = metrics ? metrics->WidthFactor() : 0.001;
  if (const auto* type3 = dynamic_cast<const TPDFType3Font*>(fontData.Font()))
    if (!type3->Matrix().IsNull()) F = type3->Matrix();
  const TPDFTransformationMatrix T = TPDFTransformationMatrix::Multiply(F, ts.TextSpaceMatrix());
  const TPDFTransformationMatrix D = TPDFTransformationMatrix::Multiply(T, M);
  FAngle = float(std::atan2(D.M12(), D.M11()));
  // Boxes carry the angle in the range 0 to 2 pi, so -pi/2 becomes 3 pi/2, while FAngle keeps the
  // range of atan2.
  double normalized = std::fmod(double(FAngle), kTwoPi);
  if (normalized < 0) normalized += kTwoPi;
  if (!std::isfinite(normalized)) normalized = 0;

  double ascent = fontData.Metrics().FAscent;
  if (ascent < 0) ascent = 1;
  const double descent = fontData.Metrics().FDescent;
  bool vertical = false;
  if (const auto* composite = dynamic_cast<const TPDFType0Font*>(fontData.Font()))
    if (const TPDFCompositeFontEncoding* encoding = composite->CompositeEncoding()) vertical = encoding->IsVertical();

  const auto& codes = data.CharCodes();
  const size_t count = std::min(codes.size(), data.FAdvances.size());
  FCharacters.reserve(count);
  std::vector<TPointF> corners;
  double px = 0, py = 0;
  for (size_t i = 0; i < count; ++i) {
    // The width in glyph units: the shown width, else the font data's.
    double w = 0;
    if (i < data.FWidths.size() && tfs != 0 && widthFactor != 0) {
      // Takes font size and unit scale back out: a shown width of 6 at size 12 with factor 0.001
      // is 500 glyph units. The test above keeps zero out of the divisor.
      w = data.FWidths[i] / (tfs * widthFactor);
    } else {
      uint32_t value = 0;
      for (uint8_t b : codes[i]) value = (value << 8) | b;
      w = CalculateCharacterWidth(value);
    }
    TPointF g0, g1, g2;
    // Top left, top right and bottom left corner define the box. Without ascent and descent the
    // width serves as height too.
    if (ascent != 0 || descent != 0) {
      g0 = TPointF(0, float(ascent)), g1 = TPointF(float(w), float(ascent)), g2 = TPointF(0, float(descent));
    } else {
      g0 = TPointF(0, 0), g1 = TPointF(float(w), 0), g2 = TPointF(0, float(w));
    }
    // The pen offset goes between T and M because advances are in text space. The pen moves only
    // after G is built, so a glyph sits where the previous advance ended.
    const TPDFTransformationMatrix G = TPDFTransformationMatrix::Multiply(
        TPDFTransformationMatrix::Multiply(T, TPDFTransformationMatrix::Create(1, 0, 0, 1, float(px), float(py))), M);
    if (vertical)
      py -= data.FAdvances[i];
    else
      px += data.FAdvances[i];
    const TPointF P0 = G.Transform(g0), P1 = G.Transform(g1), P2 = G.Transform(g2);
    // With exactly one axis mirrored, P0 is not the top left corner: a flipped y axis puts the
    // descent corner on top, a flipped x axis puts the right corner on the left. Both flipped make
    // a half turn, which the angle already expresses.
    TPointF topLeft = P0;
    if ((D.M11() < 0) != (D.M22() < 0)) topLeft = D.M22() < 0 ? P2 : P1;
    TPDFOrientedRect box;
    box.Angle = float(normalized);
    box.Left = topLeft.X;
    box.Top = topLeft.Y;
    box.Width = Distance(P0, P1);
    box.Height = Distance(P0, P2);
    // The character stays in the block with an empty box; AddCurrentCharacter later leaves it out
    // of the word because the box has no width.
    if (!std::isfinite(box.Left) || !std::isfinite(box.Top) || !std::isfinite(box.Width) ||
        !std::isfinite(box.Height)) {
      box = TPDFOrientedRect();
      box.Angle = 0, box.Left = 0, box.Top = 0, box.Width = 0, box.Height = 0;
    }
    const TPointF baseLine = G.Transform(TPointF(0, 0));
    FCharacters.push_back(
        TPDFTextCharacter::Create(float(FFontSize), baseLine, box, GetActualCharacter(codes[i])));
    const TRectF r = box.GetBoundingRect();
    const TPDFRectangle rr = TPDFRectangle::Create(r.Left, r.Top, r.Right, r.Bottom);
    FBounds = FBounds.IsNull() ? rr
                               : TPDFRectangle::Create(std::min(FBounds.FLeft, rr.FLeft),
                                                       std::min(FBounds.FBottom, rr.FBottom),
                                                       std::max(FBounds.FRight, rr.FRight),
                                                       std::max(FBounds.FTop, rr.FTop));
  }
}

// The index is computed in 64 bits so that a code below FirstChar goes negative and does not wrap
// round. With FirstChar 32, code 65 reads entry 33, while code 10 gives -22 and so MissingWidth.
double TPDFTextBlock::CalculateCharacterWidth(uint32_t code) const {
  const auto& widths = FFontData->Widths();
  const int64_t index = int64_t(code) - FFontData->FirstChar();
  if (!widths.empty() && index >= 0 && index < int64_t(widths.size())) return widths[size_t(index)];
  return FFontData->MissingWidth();
}

// Reads the bytes as a big-endian number, 01 02 giving 258. For a composite font the first glyph
// code from SplitString replaces that number before the text is looked up.
QString TPDFTextBlock::GetActualCharacter(const std::vector<uint8_t>& codeBytes) const {
  const TPDFCustomFont* font = FFontData->Font();
  if (!font) return QString();
  uint32_t value = 0;
  for (uint8_t b : codeBytes) value = (value << 8) | b;
  const bool composite = dynamic_cast<const TPDFType0Font*>(font) != nullptr;
  if (composite) {
    std::vector<TPDFGlyphCode> glyphs;
    std::vector<double> offsets;
    font->SplitString(codeBytes, {}, glyphs, offsets);
    if (!glyphs.empty()) value = glyphs[0].Code;
  }
  QString text = PDFGetCodeText(*font, codeBytes, value);
  // A ToUnicode mapping that leaves a code out gives it no text; only a
  // composite font without one has its bytes read as UTF-16BE.
  if (!text.isEmpty() || !composite || font->CMap()) return text;
  // Two bytes make one UTF-16 unit, 00 41 giving the letter A; an odd last byte is left out.
  for (size_t i = 0; i + 1 < codeBytes.size(); i += 2) text += QChar(char16_t((codeBytes[i] << 8) | codeBytes[i + 1]));
  return text;
}

// --- TPDFTextParserState ---------------------------------------------------------------------

TPDFTextParserState::TPDFTextParserState(const std::vector<std::unique_ptr<TPDFTextBlock>>& blocks,
                                         const TRectF& pageCropBox)
    : FBlocks(blocks), FPageCropBox(pageCropBox) {
  while (FBlockIndex < int32_t(FBlocks.size()) && FBlocks[size_t(FBlockIndex)]->Characters().empty()) ++FBlockIndex;
  if (FBlockIndex >= int32_t(FBlocks.size())) {
    FIsFinished = true;
    return;
  }
  // Both start on the same character, so a previous one exists from the first step. The pointers
  // lead into the blocks, which must outlive this state unchanged.
  FCurrentCharacterBlock = FPreviousCharacterBlock = FBlocks[size_t(FBlockIndex)].get();
  FCurrentCharacter = FPreviousCharacter = &FCurrentCharacterBlock->Characters().front();
}

// At the end of the text, current and previous both stay on the last character, so they remain
// readable after FIsFinished is set.
void TPDFTextParserState::MoveToNextCharacter() {
  FPreviousCharacter = FCurrentCharacter;
  FPreviousCharacterBlock = FCurrentCharacterBlock;
  ++FCharacterIndex;
  if (FCharacterIndex < int32_t(FCurrentCharacterBlock->Characters().size())) {
    FCurrentCharacter = &FCurrentCharacterBlock->Characters()[size_t(FCharacterIndex)];
    return;
  }
  ++FBlockIndex;
  while (FBlockIndex < int32_t(FBlocks.size()) && FBlocks[size_t(FBlockIndex)]->Characters().empty()) ++FBlockIndex;
  if (FBlockIndex >= int32_t(FBlocks.size())) {
    FIsFinished = true;
    return;
  }
  FCurrentCharacterBlock = FBlocks[size_t(FBlockIndex)].get();
  FCharacterIndex = 0;
  FCurrentCharacter = &FCurrentCharacterBlock->Characters().front();
}

// Compares the first characters of two blocks, each turned upright by its own block's angle.
// Baselines up to 0.3 of the smaller height apart share a line: at heights of 10 a shift of 3
// stays, 4 goes on to the test below.
bool TPDFTextParserState::IsNewLine() const {
  const TPDFTextCharacter& a = FPreviousCharacterBlock->Characters().front();
  const TPDFTextCharacter& b = FCurrentCharacterBlock->Characters().front();
  const float ya = Rotate(a.BaseLineLocation, -FPreviousCharacterBlock->Angle()).Y;
  const float yb = Rotate(b.BaseLineLocation, -FCurrentCharacterBlock->Angle()).Y;
  const float h = std::min(a.Bounds.Height, b.Bounds.Height);
  if (std::fabs(yb - ya) <= 0.3f * h) return false;
  // A superscript or subscript: much smaller, and overlapping vertically.
  const float ha = a.Bounds.Height, hb = b.Bounds.Height;
  // Height 10 with its top at 8 and height 6 with its top at 9 overlap from 3 to 8. That 5 exceeds
  // 0.35 * 6 = 2.1, so the small character stays on the line.
  if (ha > 1.3f * hb || hb > 1.3f * ha) {
    const float ta = Rotate(a.Bounds.GetTopLeft(), -FPreviousCharacterBlock->Angle()).Y;
    const float tb = Rotate(b.Bounds.GetTopLeft(), -FCurrentCharacterBlock->Angle()).Y;
    const float overlap = std::min(ta, tb) - std::max(ta - ha, tb - hb);
    if (overlap >= 0.35f * h) return false;
  }
  return true;
}

// Judges from geometry whether a space lies before the current character. Small positive gaps that
// are no space feed a running average which later gaps must clearly exceed; this holds
// letter-spaced text together. A second call for the same step would count its gap twice.
bool TPDFTextParserState::IsSpaceGap() {
  const TPDFTextCharacter& prev = *FPreviousCharacter;
  const TPDFTextCharacter& cur = *FCurrentCharacter;
  const double avg = 0.3 * (double(prev.Bounds.Width) + cur.Bounds.Width) / 2;
  // Measured against the word boundaries stored by AddCurrentCharacter. A character may be clear
  // of the word on either side, so the drawing direction does not matter.
  if (FIsRTL) {
    // In the text's own frame: the gap from the character to the word.
    const double angle = FCurrentCharacterBlock->Angle();
    const TPointF right = Rotate(cur.Bounds.GetTopRight(), -angle);
    const TPointF left = Rotate(cur.Bounds.GetTopLeft(), -angle);
    return double(FCurrentWordLeftBoundary.X) - right.X > avg || double(left.X) - FCurrentWordRightBoundary.X > avg;
  }
  const double gap =
      double(TPDFBaseTextUtils::GetOrientedDistance(prev.BaseLineLocation, cur.BaseLineLocation,
                                                    FPreviousCharacterBlock->Angle())) -
      prev.Bounds.Width;
  const double x = FPreviousCharacterBlock == FCurrentCharacterBlock
                       ? FCurrentCharacterBlock->MaxSpaceWidth()
                       : (FPreviousCharacterBlock->MinSpaceWidth() + FCurrentCharacterBlock->MinSpaceWidth()) / 2;
  // Two widths of 6 give avg 1.8; with x at 2.18, r is 1.99. A gap of 3 is then a space (1.1 * 3 =
  // 3.3), 1.5 is not (1.65). Once 1.5 is the average, a gap of 3 fails too, as 3.49 is needed.
  const double r = (avg + x) / 2;
  const double tc = FPreviousCharacterBlock->CharacterSpacing();
  // A gap close to the set character spacing is letter spacing, not a space: spacing 2 and gap 2.5
  // give 1 - 0.8 = 0.2.
  if (std::fabs(tc) > 1e-4 && std::fabs(gap) > 1e-12 && std::fabs(1 - tc / gap) < 0.3) return false;
  // The negative case means that the character starts more than r behind the start of the previous
  // one.
  const bool possible = (gap < -0.1 && std::fabs(gap) > prev.Bounds.Width + r) || (gap >= -0.1 && 1.1 * gap >= r);
  if (possible)
    return FCurrentDistancesCount == 0 || std::fabs(gap) >= FCurrentDistancesSum / FCurrentDistancesCount + r;
  if (gap > 0.1 * avg) {
    FCurrentDistancesSum += gap;
    ++FCurrentDistancesCount;
  }
  return false;
}

// Advances one character, then describes the boundary just crossed. FIsRTL has to be set before
// IsSpaceGap, which branches on it. Once the text is finished the flags keep their last values, so
// callers test IsFinished as well.
void TPDFTextParserState::MoveNext() {
  if (FIsFinished) return;
  MoveToNextCharacter();
  if (FIsFinished) return;
  FIsRTL = TPDFBaseTextUtils::HasRTLMarker(FCurrentCharacter->Text) ||
           TPDFBaseTextUtils::HasRTLMarker(FPreviousCharacter->Text);
  if (FIsRTL) FActualRTL = true;
  FIsCJKWord = TPDFBaseTextUtils::HasCJKMarker(FCurrentCharacter->Text);
  FIsLineStart = !SameAngle(FPreviousCharacterBlock->Angle(), FCurrentCharacterBlock->Angle()) ||
                 (FPreviousCharacterBlock != FCurrentCharacterBlock && IsNewLine());
  // IsSpaceGap changes the gap average, so it comes last and runs only if neither a line start nor
  // white space has decided.
  FIsSpace = FIsLineStart || TPDFBaseTextUtils::IsWhiteSpace(FCurrentCharacter->Text) || IsSpaceGap();
  // Looks at the previous character, so a word ends after its separator; the CJK flag looks at the
  // current one, so that break falls before it.
  FIsSeparator = TPDFBaseTextUtils::IsSeparator(FPreviousCharacter->Text);
  FIsWrap = false;
  if (FIsLineStart && FPreviousCharacterBlock != FCurrentCharacterBlock &&
      TPDFBaseTextUtils::IsWrapSymbol(FPreviousCharacterBlock->Characters().back().Text)) {
    // Both baselines are turned by the same angle to be comparable. Only a block level with or
    // below the previous one continues a wrapped word; one higher up, such as the top of a next
    // column, does not.
    const float yp = Rotate(FPreviousCharacterBlock->Characters().front().BaseLineLocation,
                            -FCurrentCharacterBlock->Angle()).Y;
    const float yc = Rotate(FCurrentCharacterBlock->Characters().front().BaseLineLocation,
                            -FCurrentCharacterBlock->Angle()).Y;
    FIsWrap = yc <= yp;
  }
}

// --- TPDFPageWordBuilder ---------------------------------------------------------------------

void TPDFPageWordBuilder::ClearExtent() {
  FCharacters.clear();
  FWordMinX = FWordMaxX = FWordMinY = FWordMaxY = FWordAngle = 0;
  FHasExtent = false;
}

// Extends the word in the frame where its baseline is horizontal. Plain spaces, no-break spaces
// and tabs leave it untouched. A character outside the crop box or without width still counts for
// the height but is not added to the text.
void TPDFPageWordBuilder::AddCurrentCharacter() {
  if (FParserState.IsFinished() && !FParserState.CurrentCharacterBlock()) return;
  const TPDFTextCharacter& c = FParserState.CurrentCharacter();
  if (c.Text == QStringLiteral(" ") || c.Text == QString(QChar(0xA0)) || c.Text == QStringLiteral("\t")) return;
  const float alpha = FParserState.CurrentCharacterBlock()->Angle();
  const TPointF p = Rotate(c.BaseLineLocation, -alpha);
  const TPointF q = Rotate(c.Bounds.GetBottomLeft(), -alpha);
  if (!FHasExtent) {
    FWordMinX = FWordMaxX = p.X;
    FWordMinY = q.Y;
    FWordMaxY = q.Y + c.Bounds.Height;
    FWordAngle = alpha;
    FHasExtent = true;
  } else {
    FWordMinY = std::min(FWordMinY, q.Y);
    FWordMaxY = std::max(FWordMaxY, q.Y + c.Bounds.Height);
  }
  const TRectF box = c.Bounds.GetBoundingRect();
  const bool allZero = box.Left == 0 && box.Top == 0 && box.Right == 0 && box.Bottom == 0;
  if (box.Right != box.Left && !allZero && Overlaps(box, FParserState.PageCropBox())) {
    FWordMaxX = std::max(FWordMaxX, c.Bounds.Width + p.X);
    FWordMinX = std::min(FWordMinX, p.X);
    FCharacters.push_back(c);
  }
  // IsSpaceGap reads these for right-to-left text, so this method has to run before MoveNext.
  FParserState.SetCurrentWordRightBoundary(TPointF(FWordMaxX, FWordMaxY));
  FParserState.SetCurrentWordLeftBoundary(TPointF(FWordMinX, FWordMaxY));
}

// Starts on the character at which the previous call stopped, so the state must not be moved in
// between. Returns nullptr if no text is found before the next break. A word wrapped across lines
// gets one part per line.
TPDFRef<TPDFTextWord> TPDFPageWordBuilder::BuildWord(float lineXOffset) {
  ClearExtent();
  FParserState.ClearDistancesCounter();
  FWrapOffset = 0;
  FWordPartList.Clear();
  for (;;) {
    AddCurrentCharacter();
    FParserState.MoveNext();
    if (!(FParserState.IsSpace() || FParserState.IsSeparator() || FParserState.IsFinished() ||
          FParserState.IsCJKWord()))
      continue;
    FParserState.ClearDistancesCounter();
    const TPDFOrientedRect box = TPDFOrientedRect::Create(Rotate(TPointF(FWordMinX, FWordMaxY), FWordAngle),
                                                          FWordMaxX - FWordMinX, FWordMaxY - FWordMinY, FWordAngle);
    // lineXOffset is the right edge of the words already on the line. A part starting left of it
    // is not the last on the line, so its wrap symbol does not join it to what follows.
    const bool wrapped = FParserState.IsWrap() && box.Left >= lineXOffset;
    // A break at a separator or before a CJK character leaves this false, since no space was found
    // there.
    const bool ended = !wrapped && (FParserState.IsSpace() || FParserState.IsFinished());
    TPDFRef<TPDFTextWordPart> part(new TPDFTextWordPart(box, ended, FWrapOffset, FCharacters));
    if (part->IsEmpty()) {
      // A continuation without text ends the word with the parts before it.
      if (FWordPartList.IsEmpty()) return nullptr;
      break;
    }
    FWordPartList.Add(part);
    // Offsets run on through the word: after a first part with text of length 5 the next part
    // starts at 5. A part of one character, such as a lone dash, is not continued.
    if (wrapped && part->Text().size() > 1 && !FParserState.IsFinished()) {
      FWrapOffset += int32_t(part->Text().size());
      ClearExtent();
      continue;
    }
    break;
  }
  return TPDFRef<TPDFTextWord>(new TPDFTextWord(FWordPartList));
}

// --- TPDFPageTextLineBuilder -----------------------------------------------------------------

void TPDFPageTextLineBuilder::EnumerateWordsAndFillParts() {
  // Sorts pointers, so FWordList keeps the order in which words were found; the part list and the
  // indexes go from left to right. FWordIndex is not reset between lines. Just the first part is
  // added here, as Populate places the later ones.
  std::vector<TPDFTextWord*> words;
  for (const auto& w : FWordList) words.push_back(w.Get());
  auto key = [](const TPDFTextWord* w) {
    const TPDFOrientedRect b = w->WordParts().First()->GetBounds();
    const float x = Rotate(b.GetTopLeft(), -b.Angle).X;
    return std::isfinite(x) ? x : 0.0f;  // a strict order also for damaged boxes
  };
  std::stable_sort(words.begin(), words.end(),
                   [&](const TPDFTextWord* a, const TPDFTextWord* b) { return key(a) < key(b); });
  for (TPDFTextWord* w : words) {
    w->SetIndex(FWordIndex++);
    FWordPartList.Add(w->WordParts().First());
  }
}

void TPDFPageTextLineBuilder::CloseLine(TPDFTextLineList& lines) {
  TPDFRef<TPDFTextLine> line(new TPDFTextLine());
  line->PopulateWordList(&FWordList);
  line->PopulateWordPartList(&FWordPartList);
  lines.Add(line.Get());
}

void TPDFPageTextLineBuilder::StartLine() {
  FWordList.Clear();
  FWordPartList.Clear();
}

// The inner loop gathers the words of one line, the outer one closes it and starts the next.
// FLineXOffset goes back to its start value with each new line, because BuildWord uses it to tell
// whether a part is the last on its line.
void TPDFPageTextLineBuilder::Populate(TPDFTextLineList& lines) {
  FLineXOffset = FLT_MIN;
  if (FParserState.IsFinished()) return;
  for (;;) {
    for (;;) {
      TPDFRef<TPDFTextWord> word = FWordBuilder.BuildWord(FLineXOffset);
      if (word) {
        bool duplicate = false;
        // A word that overlaps one already on the line, as when text is painted twice, is dropped
        // whole, later parts included.
        for (const auto& other : FWordList)
          if (other->Overlap(*word)) {
            duplicate = true;
            break;
          }
        if (!duplicate) {
          FWordList.Add(word.Get());
          FLineXOffset = std::max(FLineXOffset, word->WordParts().First()->GetBounds().GetRight());
          const int32_t n = word->WordParts().Count();
          // With 3 parts, the first closes the current line, the second forms a line of its own
          // and the third opens the next, where following words join it. The word itself is listed
          // only in the first of these lines.
          if (n > 1) {
            EnumerateWordsAndFillParts();
            CloseLine(lines);
            for (int32_t i = 1; i + 1 < n; ++i) {
              StartLine();
              FWordPartList.Add(word->WordParts().Items(i));
              CloseLine(lines);
            }
            StartLine();
            FWordPartList.Add(word->WordParts().Items(n - 1));
            FLineXOffset = FLT_MIN;
          }
        }
      }
      if (FParserState.IsLineStart() || FParserState.IsFinished()) break;
    }
    // The part list alone is filled when a line holds just the tail of a wrapped word.
    if (!FWordList.IsEmpty() || !FWordPartList.IsEmpty()) {
      EnumerateWordsAndFillParts();
      CloseLine(lines);
      if (FParserState.IsFinished()) return;
      StartLine();
      FLineXOffset = FLT_MIN;
    } else {
      if (FParserState.IsFinished()) return;
      FLineXOffset = FLT_MIN;
    }
  }
}

// --- The collector ---------------------------------------------------------------------------

TPDFTextBlockCollector::TPDFTextBlockCollector(const TRectF& cropBox)
    : FPageCropBox(std::min(cropBox.Left, cropBox.Right), std::min(cropBox.Top, cropBox.Bottom),
                   std::max(cropBox.Left, cropBox.Right), std::max(cropBox.Top, cropBox.Bottom)) {}

// Font data is made once per font and shared. Blocks keep a plain pointer to it, so the storage
// must live as long as they do. If its creation is aborted, the block is skipped and nothing is
// stored, so the next block in that font tries again.
void TPDFTextBlockCollector::AddBlock(const TPDFStringData& data, TPDFGraphicsState& state) {
  auto* font = dynamic_cast<TPDFCustomFont*>(state.TextState().Font());
  if (!font || data.CharCodes().empty() || data.FAdvances.empty()) return;
  auto it = FFontDataStorage.find(font);
  if (it == FFontDataStorage.end()) {
    std::unique_ptr<TPDFFontData> made;
    try {
      made = TPDFFontData::CreateFontData(font);
    } catch (const EPDFAbortException&) {
      return;
    }
    it = FFontDataStorage.emplace(font, std::move(made)).first;
  }
  FPageBlocks.push_back(std::make_unique<TPDFTextBlock>(data, state, *it->second));
}

// Characters are tested against a crop box moved to 0, 0, so the blocks have to be in coordinates
// measured from its corner. Without blocks the content stays as it is.
void TPDFTextBlockCollector::Parse(TPDFRecognizedContent& content) {
  if (FPageBlocks.empty()) return;
  TPDFTextParserState state(FPageBlocks, TRectF(0, 0, FPageCropBox.Width(), FPageCropBox.Height()));
  TPDFPageTextLineBuilder builder(state);
  builder.Populate(content.TextLines());
}

// --- Services for the document model ---------------------------------------------------------

namespace {

class TRecognizedTextServices : public IPDFRecognizedTextServices {
 public:
  std::unique_ptr<IPDFTextStringBuilder> CreateStringBuilder() const override {
    return std::make_unique<TBiDiStringBuilder>();
  }
  void AppendLines(IPDFTextStringBuilder& builder, TPDFPageTextPosition start, const TPDFTextLineList& lines,
                   TPDFPageTextPosition end) const override {
    TPDFRecognizedTextUtils::AppendLines(builder, start, lines, end);
  }
  std::unique_ptr<IPDFTextBlockCollector> CreateTextBlockCollector(const TRectF& cropBox) const override {
    return std::make_unique<TPDFTextBlockCollector>(cropBox);
  }
};

}  // namespace

void PDFRegisterRecognizedTextServices() { PDFSetRecognizedTextServices(std::make_shared<TRecognizedTextServices>()); }

}  // namespace pdf

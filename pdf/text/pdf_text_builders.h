/*
 * Stages here are tied together by references and raw pointers, not copies. A block points to its
 * font data, the parser state refers to the block list and keeps pointers to blocks and
 * characters, and both builders work on one parser state. The collector owns the font data and the
 * blocks, so it has to outlive whatever walks them. Because the reading position lives in the
 * shared state, a move made through one builder is seen by the other.
 */
#pragma once
// From shown strings to words and lines: one text block per shown string
// (characters with their boxes on the page), a parser state that walks the
// characters of all blocks in drawing order and decides where words and
// lines break, and the word and line builders that fill a page's lines.

#include "pdf/text/pdf_recognized_text.h"

#include <map>
#include <memory>
#include <vector>

namespace pdf {

class TPDFGraphicsState;

class TPDFTextBlock {
 public:
  // The block keeps a pointer to `fontData`, so a temporary must not be passed here.
  TPDFTextBlock(const TPDFStringData& data, TPDFGraphicsState& state, const TPDFFontData& fontData);
  float Angle() const { return FAngle; }
  const TPDFTextCharacters& Characters() const { return FCharacters; }
  float CharacterSpacing() const { return FCharacterSpacing; }
  const TPDFFontData& FontData() const { return *FFontData; }
  double FontSize() const { return FFontSize; }
  double MinSpaceWidth() const { return FMinSpaceWidth; }
  double MaxSpaceWidth() const { return FMaxSpaceWidth; }
  const TPDFRectangle& Bounds() const { return FBounds; }
  // The width of a code in glyph units.
  double CalculateCharacterWidth(uint32_t code) const;
  // Takes the bytes of the code and not its value, so the code length is kept: the one-byte code
  // 05 and the two-byte code 00 05 stay different.
  QString GetActualCharacter(const std::vector<uint8_t>& codeBytes) const;

 private:
  float FAngle = 0;
  TPDFTextCharacters FCharacters;
  float FCharacterSpacing = 0;
  const TPDFFontData* FFontData;
  double FFontSize = 0;
  double FMinSpaceWidth = 0, FMaxSpaceWidth = 0;
  TPDFRectangle FBounds;
};

// Walks a block list that it does not own. The list must outlive this object and stay unchanged
// during the walk, since the current and previous pointers refer to blocks and characters held
// elsewhere.
class TPDFTextParserState {
 public:
  TPDFTextParserState(const std::vector<std::unique_ptr<TPDFTextBlock>>& blocks, const TRectF& pageCropBox);
  void MoveToNextCharacter();
  void MoveNext();
  // Count and sum describe the same set of distances, so they are cleared together; resetting one
  // alone would spoil a mean taken from them.
  void ClearDistancesCounter() {
    FCurrentDistancesCount = 0;
    FCurrentDistancesSum = 0;
  }

  bool ActualRTL() const { return FActualRTL; }
  const TRectF& PageCropBox() const { return FPageCropBox; }
  const TPDFTextBlock* PreviousCharacterBlock() const { return FPreviousCharacterBlock; }
  const TPDFTextBlock* CurrentCharacterBlock() const { return FCurrentCharacterBlock; }
  // Dereferences a pointer that starts as null, so a previous character must exist before the
  // call. PreviousCharacterBlock() returns its pointer as it is and can be tested first.
  const TPDFTextCharacter& PreviousCharacter() const { return *FPreviousCharacter; }
  const TPDFTextCharacter& CurrentCharacter() const { return *FCurrentCharacter; }
  TPointF CurrentWordLeftBoundary() const { return FCurrentWordLeftBoundary; }
  void SetCurrentWordLeftBoundary(TPointF p) { FCurrentWordLeftBoundary = p; }
  TPointF CurrentWordRightBoundary() const { return FCurrentWordRightBoundary; }
  void SetCurrentWordRightBoundary(TPointF p) { FCurrentWordRightBoundary = p; }
  bool IsFinished() const { return FIsFinished; }
  bool IsRTL() const { return FIsRTL; }
  bool IsLineStart() const { return FIsLineStart; }
  bool IsSpace() const { return FIsSpace; }
  bool IsSeparator() const { return FIsSeparator; }
  bool IsWrap() const { return FIsWrap; }
  bool IsCJKWord() const { return FIsCJKWord; }
  // Asks whether there are blocks, not whether characters are left: it stays false at the end of
  // the walk, where IsFinished() is the test to use.
  bool IsEmpty() const { return FBlocks.empty(); }

 private:
  bool IsNewLine() const;
  // Not const, unlike IsNewLine(): a call may change the state, so do not add extra calls or
  // assume that a second one gives the same answer.
  bool IsSpaceGap();

  bool FActualRTL = false;
  const std::vector<std::unique_ptr<TPDFTextBlock>>& FBlocks;
  TRectF FPageCropBox;
  const TPDFTextBlock* FPreviousCharacterBlock = nullptr;
  const TPDFTextBlock* FCurrentCharacterBlock = nullptr;
  const TPDFTextCharacter* FPreviousCharacter = nullptr;
  const TPDFTextCharacter* FCurrentCharacter = nullptr;
  TPointF FCurrentWordLeftBoundary, FCurrentWordRightBoundary;
  int32_t FCharacterIndex = 0, FBlockIndex = 0;
  bool FIsFinished = false, FIsRTL = false, FIsLineStart = false, FIsSpace = false, FIsSeparator = false,
       FIsWrap = false, FIsCJKWord = false;
  int32_t FCurrentDistancesCount = 0;
  double FCurrentDistancesSum = 0;
};

class TPDFPageWordBuilder {
 public:
  explicit TPDFPageWordBuilder(TPDFTextParserState& state) : FParserState(state) {}
  // The next word, or nullptr when its part holds no text.
  TPDFRef<TPDFTextWord> BuildWord(float lineXOffset);

 private:
  void ClearExtent();
  void AddCurrentCharacter();

  TPDFTextParserState& FParserState;
  TPDFTextCharacters FCharacters;
  TPDFTextWordPartList FWordPartList;
  float FWordMinX = 0, FWordMaxX = 0, FWordMinY = 0, FWordMaxY = 0, FWordAngle = 0;
  // Zero is a valid coordinate, so the limits alone cannot tell a word without an extent from one
  // at the origin.
  bool FHasExtent = false;
  int32_t FWrapOffset = 0;
};

class TPDFPageTextLineBuilder {
 public:
  // The word builder gets the same state object, so both follow one position in the text.
  explicit TPDFPageTextLineBuilder(TPDFTextParserState& state) : FParserState(state), FWordBuilder(state) {}
  void Populate(TPDFTextLineList& lines);
  void EnumerateWordsAndFillParts();

 private:
  void CloseLine(TPDFTextLineList& lines);
  void StartLine();

  TPDFTextParserState& FParserState;
  TPDFPageWordBuilder FWordBuilder;
  int32_t FWordIndex = 1;
  TPDFTextWordList FWordList;
  TPDFTextWordPartList FWordPartList;
  float FLineXOffset;
};

// The per-page collector of shown strings (what the document's text parser
// hands its blocks to).
class TPDFTextBlockCollector : public IPDFTextBlockCollector {
 public:
  explicit TPDFTextBlockCollector(const TRectF& cropBox);
  void AddBlock(const TPDFStringData& data, TPDFGraphicsState& state) override;
  void Parse(TPDFRecognizedContent& content) override;
  int32_t FontDataCount() const { return int32_t(FFontDataStorage.size()); }
  int32_t BlockCount() const { return int32_t(FPageBlocks.size()); }

 private:
  // Keyed by object address, so two equal fonts held as separate objects get separate entries.
  // Declared before the blocks because members are destroyed in reverse order: the blocks go
  // first, then the font data they point to.
  std::map<const TPDFReferencedObject*, std::unique_ptr<TPDFFontData>> FFontDataStorage;
  // Held by pointer so that growth of the vector moves the pointers and not the blocks; addresses
  // of blocks stay valid while more are added.
  std::vector<std::unique_ptr<TPDFTextBlock>> FPageBlocks;
  TRectF FPageCropBox;
};

// Installs the text layer's services for the document model.
void PDFRegisterRecognizedTextServices();

}  // namespace pdf

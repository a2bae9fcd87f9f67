#pragma once
// The objects of a page's recognised content: images, characters, word
// parts, words and text lines; the conversion of a stretch of recognised
// text back to a string; the hit tests and highlight geometry of lines.
// The model does not change once built: its caches are filled once, safe
// for readers on several threads.

#include "pdf/document/pdf_recognized_content.h"
#include "pdf/text/pdf_text_utils.h"

#include <QString>

#include <mutex>
#include <optional>
#include <vector>

namespace pdf {

class TPDFDocumentImage;
class IPDFTextStringBuilder;

struct TPDFTextCharacter {
  TPDFOrientedRect Bounds;
  float FontSizeF = 0;
  QString Text;
  TPointF BaseLineLocation;
  static TPDFTextCharacter Create(float fontSize, TPointF baseLine, const TPDFOrientedRect& bounds, QString text) {
    return {bounds, fontSize, std::move(text), baseLine};
  }
};
using TPDFTextCharacters = std::vector<TPDFTextCharacter>;

// A decoded image as rows: pixel size, pixel format, stride and the rows
// back to back (gray1: 1 bit a pixel, most significant first; gray8; rgb24
// as B, G, R; argb32 as B, G, R, A in memory).
struct TPDFImageBitmap {
  TSize Size{};
  TPDFPixelFormat PixelFormat = TPDFPixelFormat::pfUnknown;
  int32_t Stride = 0;
  std::vector<uint8_t> Rows;
};

class TPDFImage : public TPDFRecognizedObject {
 public:
  TPDFImage() = default;
  ~TPDFImage() override;
  int32_t HitCode() const override { return 2; }
  const TRectF& Bounds() const { return FBounds; }
  void SetBounds(const TRectF& bounds) { FBounds = bounds; }
  TPDFDocumentImage* DocumentImage() const;
  void SetDocumentImage(TPDFDocumentImage* image);
  // The image decoded at its own pixel size (masks applied), made on first
  // read and kept; a decoding error reaches the caller and nothing is kept.
  const TPDFImageBitmap& Bitmap();
  // The identity of the image XObject.
  QString GetGUID() const;

 private:
  TRectF FBounds;
  std::mutex FBitmapLock;
  std::unique_ptr<TPDFImageBitmap> FBitmap;
  TPDFRef<TPDFReferencedObject> FDocumentImage;
};

class TPDFTextObject {
 public:
  TPDFTextObject() = default;
  TPDFTextObject(const TPDFOrientedRect& bounds, QString text) : FBounds(bounds), FText(std::move(text)) {}
  virtual ~TPDFTextObject() = default;
  virtual TPDFOrientedRect GetBounds() const { return FBounds; }

 protected:
  TPDFOrientedRect FBounds;
  QString FText;
};

// The piece of a word that lies on one line.
class TPDFTextWordPart : public TPDFRecognizedObject, public TPDFTextObject {
 public:
  TPDFTextWordPart(const TPDFOrientedRect& bounds, bool wordEnded, int32_t wrapOffset, TPDFTextCharacters characters);
  int32_t HitCode() const override { return 4; }
  QString Text() const { return FText; }
  const TPDFTextCharacters& Characters() const { return FCharacters; }
  bool WordEnded() const { return FWordEnded; }
  int32_t WordIndex() const { return FWordIndex; }
  void SetWordIndex(int32_t index) { FWordIndex = index; }
  int32_t WrapOffset() const { return FWrapOffset; }
  bool IsEmpty() const;
  bool Same(int32_t wordIndex, int32_t offset) const;
  int32_t GetEndOffset() const { return int32_t(FText.size()) + FWrapOffset; }
  int32_t GetLastOffset() const { return GetEndOffset() - (FWordEnded ? 0 : 1); }

 private:
  TPDFTextCharacters FCharacters;
  bool FWordEnded;
  int32_t FWordIndex = 0;
  int32_t FWrapOffset;
};
using TPDFTextWordPartList = TPDFObjectList<TPDFTextWordPart>;

class TPDFTextWord : public TPDFRecognizedTextWord {
 public:
  explicit TPDFTextWord(const TPDFTextWordPartList& parts);
  QString Text() const override;
  int32_t Index() const override { return FIndex; }
  void SetIndex(int32_t index);
  int32_t PartCount() const override { return FWordPartList.Count(); }
  int32_t PartCharacterCount(int32_t part) const override {
    return int32_t(FWordPartList.Items(part)->Characters().size());
  }
  QString PartCharacterText(int32_t part, int32_t character) const override {
    return FWordPartList.Items(part)->Characters().at(size_t(character)).Text;
  }
  bool PartWordEnded(int32_t part) const override { return FWordPartList.Items(part)->WordEnded(); }
  const TPDFTextWordPartList& WordParts() const { return FWordPartList; }
  const TPDFTextCharacters& GetCharacters() const;
  const TPDFOrientedRectList& GetBoundsList() const;
  // The union of the parts' boxes, angle 0.
  TPDFOrientedRect GetBounds() const;
  bool Overlap(const TPDFTextWord& word) const;

 private:
  TPDFTextWordPartList FWordPartList;
  int32_t FIndex = 0;
  mutable std::once_flag FTextOnce, FCharactersOnce, FBoundsOnce;
  mutable QString FText;
  mutable TPDFTextCharacters FCharacters;
  mutable TPDFOrientedRectList FBoundsList;
};
using TPDFTextWordList = TPDFObjectList<TPDFTextWord>;

class TPDFTextLine : public TPDFRecognizedTextLine {
 public:
  TPDFTextLine() = default;
  QString Text() const override;
  int32_t WordCount() const override { return FWordList.Count(); }
  TPDFRecognizedTextWord* Word(int32_t index) const override { return FWordList.Items(index); }
  const TPDFTextWordList& Words() const { return FWordList; }
  const TPDFTextWordPartList& WordParts() const { return FWordPartList; }
  void PopulateWordList(const TPDFTextWordList* words);
  void PopulateWordPartList(const TPDFTextWordPartList* parts);
  TPDFPageTextRange GetRange() const;
  TPDFOrientedRect GetBounds() const;

  // --- Hit tests and highlight geometry ---
  TPDFTextPosition GetTextPositionAtPoint(const TPDFPagePoint& point) const {
    return GetTextPosition(point.FPageIndex, point.FPoint);
  }
  TPDFTextPosition GetTextPosition(int32_t pageIndex, TPointF point) const;
  TPDFPageTextRange GetTextRange(int32_t pageIndex, const TRectF& rect) const;
  bool ContainsPosition(int32_t wordIndex, int32_t offset) const;
  // nullopt where the start offset lies past the start part.
  std::optional<TPDFOrientedRectList> GetHighlightRects(int32_t startPart, int32_t startOffset, bool split,
                                                        int32_t endOffset, int32_t endPart) const;
  std::optional<TPDFOrientedRectList> GetHighlightRectsToEnd(int32_t startPart, int32_t startOffset,
                                                             bool split) const {
    return GetHighlightRects(startPart, startOffset, split, -1, FWordPartList.Count() - 1);
  }

 private:
  TPDFTextWordList FWordList;
  TPDFTextWordPartList FWordPartList;
  mutable std::once_flag FTextOnce, FBoundsOnce;
  mutable QString FText;
  mutable TPDFOrientedRect FBounds;
};

// The lines of a page (the recognised content's list) as the text layer
// reads them.
class TPDFTextLines {
 public:
  static const TPDFTextLine* Line(const TPDFTextLineList& lines, int32_t index) {
    return dynamic_cast<const TPDFTextLine*>(lines.Items(index));
  }
  // The line under a point; the expansion factor widens the boxes.
  static bool Find(const TPDFTextLineList& lines, const TPDFPagePoint& position, TPointF expansion,
                   const TPDFTextLine*& line);
  static TPDFTextPosition FindStartTextPosition(const TPDFTextLineList& lines, const TPDFPagePoint& position,
                                                TPointF expansion);
};

class TPDFRecognizedTextUtils : public TPDFBaseTextUtils {
 public:
  static QString ConvertToString(TPDFPageTextPosition start, TPDFPageTextPosition end, const TPDFTextLineList& lines);
  static QString ConvertToString(TPDFPageTextPosition start, TPDFPageTextPosition end, const TPDFTextLine& line);
  static QString ConvertToString(TPDFPageTextPosition start, TPDFPageTextPosition end, const TPDFTextWordPart& part);
  static void AppendLines(IPDFTextStringBuilder& builder, TPDFPageTextPosition start, const TPDFTextLineList& lines,
                          TPDFPageTextPosition end);
  static void AppendLine(IPDFTextStringBuilder& builder, TPDFPageTextPosition start, const TPDFTextLine& line,
                         TPDFPageTextPosition end, bool stopAtError);
  // False where the offsets do not fit the part.
  static bool AppendPart(IPDFTextStringBuilder& builder, TPDFPageTextPosition start, const TPDFTextWordPart& part,
                         TPDFPageTextPosition end);
};

}  // namespace pdf

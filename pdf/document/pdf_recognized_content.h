#pragma once
// What content recognition finds on one page: hyperlinks, images and text
// lines, and the page's text.

#include "pdf/core/pdf_referenced.h"
#include "pdf/document/pdf_document_object.h"

#include "pdf/core/pdf_records.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pdf {

class TPDFGraphicsState;
class TPDFPage;
class TPDFPageList;
class TPDFRecognizedContent;

// --- Positions and ranges inside recognised text ---------------------------------------------

// A character offset inside a word; words are numbered from 1 (0 stands for
// an open bound in range conversions).
struct TPDFPageTextPosition {
  int32_t Offset = -1;
  int32_t WordIndex = -1;
  static TPDFPageTextPosition Create(int32_t wordIndex, int32_t offset) { return {offset, wordIndex}; }
  static TPDFPageTextPosition Invalid() { return {}; }
  bool IsSame(const TPDFPageTextPosition& p) const { return WordIndex == p.WordIndex && Offset == p.Offset; }
  bool IsValid() const { return WordIndex >= 0 && Offset >= 0; }
};

struct TPDFTextPosition {
  int32_t PageIndex = -1;
  TPDFPageTextPosition Position;
  static TPDFTextPosition Create(int32_t pageIndex, int32_t wordIndex, int32_t offset) {
    return {pageIndex, TPDFPageTextPosition::Create(wordIndex, offset)};
  }
  static TPDFTextPosition Create(int32_t pageIndex, TPDFPageTextPosition position) { return {pageIndex, position}; }
  static TPDFTextPosition Invalid() { return {}; }
  bool Same(const TPDFTextPosition& p) const { return PageIndex == p.PageIndex && Position.IsSame(p.Position); }
  bool IsValid() const { return PageIndex >= 0 && Position.IsValid(); }
};

struct TPDFPageTextRange {
  int32_t PageIndex = -1;
  TPDFPageTextPosition EndPosition;
  TPDFPageTextPosition StartPosition;
  bool WholePage = false;
  static TPDFPageTextRange Create() { return Invalid(); }
  static TPDFPageTextRange Create(int32_t pageIndex) {
    return {pageIndex, TPDFPageTextPosition::Create(0, 0), TPDFPageTextPosition::Create(0, 0), true};
  }
  static TPDFPageTextRange Create(int32_t pageIndex, TPDFPageTextPosition start, TPDFPageTextPosition end) {
    return {pageIndex, end, start, false};
  }
  static TPDFPageTextRange Create(int32_t pageIndex, int32_t startWord, int32_t startOffset, int32_t endWord,
                                  int32_t endOffset) {
    return Create(pageIndex, TPDFPageTextPosition::Create(startWord, startOffset),
                  TPDFPageTextPosition::Create(endWord, endOffset));
  }
  static TPDFPageTextRange Invalid() { return {}; }
  static bool Same(const TPDFPageTextRange& a, const TPDFPageTextRange& b) {
    return a.PageIndex == b.PageIndex && a.WholePage == b.WholePage && a.StartPosition.IsSame(b.StartPosition) &&
           a.EndPosition.IsSame(b.EndPosition);
  }
  bool IsValid() const { return PageIndex >= 0 && (StartPosition.IsValid() || EndPosition.IsValid()); }
};
using TPDFPageTextRanges = std::vector<TPDFPageTextRange>;

// Puts recognised characters together as text in reading order (the text
// layer's bidirectional string builder).
class IPDFTextStringBuilder {
 public:
  virtual ~IPDFTextStringBuilder() = default;
  // The text of one recognised character (U+0000 counts as a space).
  virtual void Append(const QString& character) = 0;
  // Ends the current line with a line break (CR LF).
  virtual void AppendLine() = 0;
  // Ends the current line and answers the whole text.
  virtual QString EndCurrentLineAndGetString() = 0;
  virtual bool Empty() const = 0;
  virtual bool EndsWithNewLine() const = 0;
};

// A recognised object; its hit code tells the kinds apart (2 an image, 4
// text, 8 a hyperlink).
class TPDFRecognizedObject : public TPDFReferencedObject {
 public:
  virtual int32_t HitCode() const = 0;
  virtual QString Hint() const { return {}; }
};

// A recognised word: its number on the page and its parts (the pieces on
// each line it covers), each a run of character texts.
class TPDFRecognizedTextWord : public TPDFRecognizedObject {
 public:
  int32_t HitCode() const override { return 4; }
  virtual QString Text() const = 0;
  virtual int32_t Index() const = 0;
  virtual int32_t PartCount() const = 0;
  virtual int32_t PartCharacterCount(int32_t part) const = 0;
  virtual QString PartCharacterText(int32_t part, int32_t character) const = 0;
  // The word ends in this part (no continuation on the next line).
  virtual bool PartWordEnded(int32_t part) const = 0;
};

// A recognised text line; its words as text.
class TPDFRecognizedTextLine : public TPDFRecognizedObject {
 public:
  int32_t HitCode() const override { return 4; }
  virtual QString Text() const = 0;
  // The words that begin on this line, in their order on the line.
  virtual int32_t WordCount() const { return 0; }
  virtual TPDFRecognizedTextWord* Word(int32_t index) const { (void)index; return nullptr; }
};

// What the link annotation of a hyperlink offers it.
class IPDFHyperlinkAnnotation {
 public:
  virtual ~IPDFHyperlinkAnnotation() = default;
  virtual QString Hint() const = 0;
  // The annotation's action or destination.
  virtual TPDFObject* GetInteractiveOperation() const = 0;
};

class TPDFHyperlink : public TPDFRecognizedObject {
 public:
  int32_t HitCode() const override { return 8; }
  TPDFObject* Annotation() const noexcept { return FAnnotation.Get(); }
  void SetAnnotation(TPDFObject* annotation) { FAnnotation.Reset(annotation); }
  QString Hint() const override;
  TPDFObject* GetInteractiveOperation() const;

 private:
  TPDFRef<TPDFObject> FAnnotation;
};

using TPDFHyperlinkList = TPDFObjectList<TPDFHyperlink>;
using TPDFImageList = TPDFObjectList<TPDFRecognizedObject>;
using TPDFTextLineList = TPDFObjectList<TPDFRecognizedTextLine>;

class TPDFRecognizedContent {
 public:
  TPDFRecognizedContent() = default;
  ~TPDFRecognizedContent();
  TPDFRecognizedContent(const TPDFRecognizedContent&) = delete;
  TPDFRecognizedContent& operator=(const TPDFRecognizedContent&) = delete;

  TPDFHyperlinkList& Hyperlinks() noexcept { return FHyperlinks; }
  TPDFImageList& Images() noexcept { return FImages; }
  TPDFTextLineList& TextLines() noexcept { return FTextLines; }
  const TPDFTextLineList& TextLines() const noexcept { return FTextLines; }
  const TPDFImageList& Images() const noexcept { return FImages; }
  // The page's text: with the text layer registered, its lines converted
  // in reading order; else every line's text followed by a line break.
  QString Text() const;
  // All words of all lines, line after line (built once).
  const std::vector<TPDFRecognizedTextWord*>& Words() const;

 private:
  TPDFHyperlinkList FHyperlinks;
  TPDFImageList FImages;
  TPDFTextLineList FTextLines;
  mutable std::once_flag FWordsOnce;
  mutable std::vector<TPDFRecognizedTextWord*> FWords;
};

// What of a page the recogniser collects.
enum class TPDFRecognitionObject { rmAnnotations, rmImages, rmText, rmExcludeField };
using TPDFRecognitionObjects = TPDFFlags<TPDFRecognitionObject>;

// Collects the shown strings of one page and builds its text lines (made
// by the text layer).
class IPDFTextBlockCollector {
 public:
  virtual ~IPDFTextBlockCollector() = default;
  virtual void AddBlock(const TPDFStringData& data, TPDFGraphicsState& state) = 0;
  virtual void Parse(TPDFRecognizedContent& content) = 0;
};

// What the document model needs of the text layer; installed by its
// registration.
class IPDFRecognizedTextServices {
 public:
  virtual ~IPDFRecognizedTextServices() = default;
  virtual std::unique_ptr<IPDFTextStringBuilder> CreateStringBuilder() const = 0;
  // Appends the text of the lines between the two positions (word index 0
  // is an open bound).
  virtual void AppendLines(IPDFTextStringBuilder& builder, TPDFPageTextPosition start, const TPDFTextLineList& lines,
                           TPDFPageTextPosition end) const = 0;
  virtual std::unique_ptr<IPDFTextBlockCollector> CreateTextBlockCollector(const TRectF& cropBox) const = 0;
};
void PDFSetRecognizedTextServices(std::shared_ptr<IPDFRecognizedTextServices> services);
std::shared_ptr<IPDFRecognizedTextServices> PDFRecognizedTextServices();

// Recognises a page's content (installed by the renderer's registration).
using TPDFContentRecognizer =
    std::function<std::shared_ptr<TPDFRecognizedContent>(TPDFPage* page, TPDFRecognitionObjects objects)>;
void PDFSetContentRecognizer(TPDFContentRecognizer recognizer);
TPDFContentRecognizer PDFContentRecognizer();
// The page's recognised content (images and text, field text included),
// made once and kept with the page. `wait` waits for a page another thread
// holds; without it a busy page answers nullptr. nullptr also without a
// recogniser.
std::shared_ptr<TPDFRecognizedContent> PDFGetRecognizedContent(TPDFPage* page, bool wait = true);

}  // namespace pdf

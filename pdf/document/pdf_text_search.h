#pragma once
// Text search over the recognised words of a document's pages. The
// sequential search finds one match at a time, forward or backward from a
// start page, wrapping around the document, and reports when it has come
// back to its first match; the continuous search collects every match on
// its first call and then steps through them. Pages are searched one at a
// time: a page held by another thread is waited for, and each page's
// recognised content is let go as soon as the search leaves it.

#include "pdf/document/pdf_recognized_content.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace pdf {

class TPDFPage;
class TPDFPageList;

enum class TPDFDocumentTextSearchDirection { tsdForward, tsdBackward };
enum class TPDFDocumentTextSearchStatus { tssFound, tssNotFound, tssFinished };

struct TPDFDocumentTextSearchOptions {
  bool CaseSensitive = false;
  TPDFDocumentTextSearchDirection Direction = TPDFDocumentTextSearchDirection::tsdForward;
  bool WholeWords = false;
  static TPDFDocumentTextSearchOptions Default() { return {}; }
};

struct TPDFDocumentTextSearchResult {
  TPDFPageTextRange Range;
  TPDFDocumentTextSearchStatus Status = TPDFDocumentTextSearchStatus::tssNotFound;
};
using TPDFDocumentTextSearchResultList = std::vector<TPDFDocumentTextSearchResult>;

class TPDFDocumentSequentialTextSearch {
 public:
  using TProgressEvent = std::function<void(TPDFPageList* document, int32_t pageIndex, int32_t percent)>;

  TPDFDocumentSequentialTextSearch();
  virtual ~TPDFDocumentSequentialTextSearch();
  TPDFDocumentSequentialTextSearch(const TPDFDocumentSequentialTextSearch&) = delete;
  TPDFDocumentSequentialTextSearch& operator=(const TPDFDocumentSequentialTextSearch&) = delete;

  // The next match (from page `pageIndex`, 0-based, when the search is new).
  TPDFDocumentTextSearchResult Find(TPDFPageList* document, const QString& text,
                                    const TPDFDocumentTextSearchOptions& options, int32_t pageIndex = 0);
  // Forgets the processed pages and the text, lets the held page go, restarts.
  void Clear();

  std::function<void()> OnComplete;
  // EPDFAbortException thrown here ends the search quietly.
  TProgressEvent OnProgress;

  // The search text's tokens (as the tokeniser makes them).
  static QStringList Tokenize(const QString& text);

 protected:
  virtual TPDFDocumentTextSearchResult GetLastResult() const { return FLastSearchResult; }
  virtual void ResetProgress() { FProcessedPageIndexes.clear(); }
  virtual void DirectionChanged() { Restart(); ResetProgress(); }
  virtual void Restart();
  virtual void DoFind();
  virtual void SetLastResult(const TPDFDocumentTextSearchResult& result) { FLastSearchResult = result; }
  // A prepared search asked again after it completed.
  virtual void ResumeCompleted() {
    FCompleted = false;
    ResetProgress();
  }

  // One more match (its range in FMatchRange); false when the cycle is complete.
  bool FindNext();
  TPDFPageTextRange FMatchRange;
  bool Prepare(int32_t pageIndex);
  void Complete();
  TPDFDocumentTextSearchResult NotFoundResult() const;

  bool FAborted = false;
  bool FCompleted = false;
  TPDFPageList* FDocument = nullptr;
  bool FHasResults = false;
  TPDFDocumentTextSearchOptions FOptions;
  int32_t FPageIndex = 0;
  int32_t FWordIndex = -1;

 private:
  void Step();
  void LoadPage(int32_t index);
  void ReleasePage();
  void PageProcessed();
  bool AtCycleStart() const;
  bool Matches();
  bool TokenEquals(const QString& page, const QString& search) const;
  QString Prepared(const QString& s) const;

  QHash<QChar, QChar> FArabicNumericReplacements;
  std::vector<TPDFRecognizedTextWord*> FFoundWords;
  TPDFDocumentTextSearchResult FLastSearchResult;
  std::shared_ptr<TPDFRecognizedContent> FPageContent;
  std::vector<TPDFRecognizedTextWord*> FPageWords;
  std::vector<int32_t> FProcessedPageIndexes;
  int32_t FRecognizedContentPageIndex = -1;
  bool FSearchStart = true;
  QString FSearchString;
  bool FPrepared = false;
  int32_t FStartPageIndex = 0;
  int32_t FStartWordIndex = -1;
  QStringList FSearchWords;
  int32_t FStepsInCycle = 0;
  int64_t FPagesStepped = 0;
};

class TPDFDocumentContinuousTextSearch : public TPDFDocumentSequentialTextSearch {
 public:
  // The ranges of every match, in list order.
  TPDFPageTextRanges FoundRanges() const;

 protected:
  TPDFDocumentTextSearchResult GetLastResult() const override;
  void ResetProgress() override;
  void DirectionChanged() override;
  void Restart() override;
  void DoFind() override;
  void SetLastResult(const TPDFDocumentTextSearchResult& result) override;
  void ResumeCompleted() override {}

 private:
  int32_t FCurrentResultIndex = -1;
  int32_t FNotFoundRecordIndex = -1;
  TPDFDocumentTextSearchResultList FSearchResultList;
};

}  // namespace pdf

/*
 * Searches the recognised words of a document's pages for a text, wrapping around at the ends.
 * Find prepares the state when the query changed and then calls DoFind; FindNext moves word by
 * word with Step and lets Matches compare tokens, until the round is back at its start. The
 * sequential search gives one match for each call, while the continuous one gathers the whole
 * round in a list and then walks through it. The content of one page is held at a time, and the
 * search needs the document alive until Clear or destruction.
 */
#include "pdf/document/pdf_text_search.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"

#include <QLocale>

#include <cmath>

namespace pdf {

namespace {

// Each is followed by a token break; "=" stands twice in the list.
const char* const kWordDelimiters[] = {"?", "<", "=", ",", ".", "!", "@", "#", "$", "%", "^",  "&", "*", "(", ")", "+", "_",
                                       "-", "=", "~", "`", "{", "}", "[", "]", ";", ":", "\"", ">", "||", "|", "\\", "/"};

// The two-character entry is passed over here; its single character has an entry of its own.
bool IsDelimiterChar(QChar c) {
  for (const char* d : kWordDelimiters)
    if (d[1] == 0 && c == QLatin1Char(d[0])) return true;
  return false;
}

// Hiragana and katakana, the unified ideographs and the Hangul syllables. Such text may run
// without spaces, so each of these characters ends a token.
bool IsSearchCJK(char16_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3);
}

// A token without its trailing delimiters.
QString WithoutTrailingDelimiters(const QString& token) {
  qsizetype end = token.size();
  while (end > 0 && IsDelimiterChar(token.at(end - 1))) --end;
  return token.left(end);
}

}  // namespace

// Splits search text and page text by the same rules, which makes their tokens comparable. A
// delimiter stays at the end of the token before it: "a,b c" gives "a,", "b" and "c".
QStringList TPDFDocumentSequentialTextSearch::Tokenize(const QString& input) {
  QString text = input;
  text.replace(QLatin1Char('\t'), QLatin1Char('\n'));
  for (const char* d : kWordDelimiters) {
    const QString delimiter = QString::fromLatin1(d);
    QString out;
    out.reserve(text.size() + 8);
    qsizetype from = 0;
    for (;;) {
      const qsizetype at = text.indexOf(delimiter, from);
      if (at < 0) break;
      // Copies up to and including the delimiter, then adds the break; the search goes on behind
      // it, so the same delimiter is not found twice in a pass.
      out += QStringView(text).mid(from, at - from + delimiter.size());
      out += QLatin1Char('\n');
      from = at + delimiter.size();
    }
    out += QStringView(text).mid(from);
    text = out;
  }
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    if (c == QLatin1Char(' ') || c == QLatin1Char('\r')) {
      out += QLatin1Char('\n');
      continue;
    }
    out += c;
    // The break only follows the character, so letters directly before it share its token.
    if (IsSearchCJK(c.unicode())) out += QLatin1Char('\n');
  }
  // Empty tokens (from doubled breaks) carry nothing to compare and are dropped.
  return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TPDFDocumentSequentialTextSearch::TPDFDocumentSequentialTextSearch() {
  // Maps the Arabic-Indic digits U+0660 to U+0669 to 0 to 9. Matches applies this to the page
  // text, so a page's U+0663 compares as "3".
  for (int i = 0; i < 10; ++i) FArabicNumericReplacements.insert(QChar(char16_t(0x0660 + i)), QChar(char16_t('0' + i)));
}

TPDFDocumentSequentialTextSearch::~TPDFDocumentSequentialTextSearch() { ReleasePage(); }

void TPDFDocumentSequentialTextSearch::Clear() {
  // Has to run while FDocument is still set, because the page is packed through it.
  ReleasePage();
  FProcessedPageIndexes.clear();
  FSearchString.clear();
  FSearchWords.clear();
  FPrepared = false;
  // The pages may go with the document: the next search binds anew.
  FDocument = nullptr;
  Restart();
}

TPDFDocumentTextSearchResult TPDFDocumentSequentialTextSearch::NotFoundResult() const {
  TPDFDocumentTextSearchResult r;
  r.Range = TPDFPageTextRange::Invalid();
  // The range is invalid but still names the page where the search stands.
  r.Range.PageIndex = FPageIndex;
  r.Status = TPDFDocumentTextSearchStatus::tssNotFound;
  return r;
}

TPDFDocumentTextSearchResult TPDFDocumentSequentialTextSearch::Find(TPDFPageList* document, const QString& text,
                                                                   const TPDFDocumentTextSearchOptions& options,
                                                                   int32_t pageIndex) {
  // The direction is left out, as it has its own branch below. An aborted search counts as changed
  // and is prepared from scratch. When nothing changed, pageIndex is ignored and the search goes
  // on from its current place.
  const bool changed = !FPrepared || document != FDocument || text != FSearchString ||
                       options.CaseSensitive != FOptions.CaseSensitive || options.WholeWords != FOptions.WholeWords ||
                       FAborted;
  // The held page belongs to the old document, so it is released before the pointer is replaced.
  if (document != FDocument) ReleasePage();
  FDocument = document;
  if (text.isEmpty() || !document || document->Count() == 0) {
    // Makes the next call prepare again, even with the same arguments.
    FPrepared = false;
    SetLastResult(NotFoundResult());
    FCompleted = true;
    return GetLastResult();
  }
  try {
    if (changed) {
      FOptions = options;
      FSearchString = text;
      FAborted = false;
      // In a document of 5 pages, 12 becomes 4 and -1 becomes 0. The empty document was turned
      // away above, so the upper bound is at least 0.
      if (!Prepare(std::clamp(pageIndex, 0, document->Count() - 1))) {
        FPrepared = false;
        SetLastResult(NotFoundResult());
        FCompleted = true;
        return GetLastResult();
      }
      FPrepared = true;
    } else if (options.Direction != FOptions.Direction) {
      FOptions.Direction = options.Direction;
      DirectionChanged();
    } else if (FCompleted) {
      ResumeCompleted();
    }
    DoFind();
  } catch (const EPDFAbortException&) {
    FAborted = true;
  }
  return GetLastResult();
}

// Sets the search to its start and returns false when no page has words or the text gives no
// tokens, as with spaces alone.
bool TPDFDocumentSequentialTextSearch::Prepare(int32_t pageIndex) {
  SetLastResult(NotFoundResult());
  FLastSearchResult = NotFoundResult();
  FPageIndex = pageIndex;
  // One before the first word: the first forward step lands on word 0. The first backward step
  // goes to the last word of the previous page, and the start page comes last in the round.
  FWordIndex = -1;
  FProcessedPageIndexes.clear();
  LoadPage(FPageIndex);
  // A start page without words: on to the first page that has some.
  if (FPageWords.empty()) {
    const int32_t count = FDocument->Count();
    const bool forward = FOptions.Direction == TPDFDocumentTextSearchDirection::tsdForward;
    int32_t index = FPageIndex;
    for (int32_t i = 1; i < count && FPageWords.empty(); ++i) {
      // Wraps at both ends: in 5 pages, forward from 3 tries 4, 0, 1, 2 and backward from 1 tries
      // 0, 4, 3, 2.
      index = forward ? (index + 1) % count : (index - 1 + count) % count;
      LoadPage(index);
    }
    if (FPageWords.empty()) return false;
    FPageIndex = index;
  }
  // Follows the choice of the page, since Restart copies FPageIndex as the start of the round.
  Restart();
  FSearchWords = Tokenize(FSearchString);
  if (FSearchWords.isEmpty()) return false;
  if (!FOptions.CaseSensitive)
    for (QString& w : FSearchWords) w = Prepared(w);
  return true;
}

void TPDFDocumentSequentialTextSearch::Restart() {
  FSearchStart = true;
  FCompleted = false;
  FHasResults = false;
  FStartPageIndex = FPageIndex;
  // No match yet; AtCycleStart then takes word 0 as the start.
  FStartWordIndex = -1;
  FStepsInCycle = 0;
  FPagesStepped = 0;
}

void TPDFDocumentSequentialTextSearch::LoadPage(int32_t index) {
  // Also covers a document of one page, where wrapping around keeps the loaded words.
  if (FRecognizedContentPageIndex == index && FPageContent) return;
  ReleasePage();
  FPageWords.clear();
  if (!FDocument || index < 0 || index >= FDocument->Count()) return;
  // Waits for a page that another thread holds.
  FPageContent = PDFGetRecognizedContent(FDocument->GetPage(index), true);
  // Recorded even when no content came back, so that ReleasePage still packs the page. The null
  // content makes the next LoadPage of this page try again.
  FRecognizedContentPageIndex = index;
  if (FPageContent) FPageWords = FPageContent->Words();
}

void TPDFDocumentSequentialTextSearch::ReleasePage() {
  if (FRecognizedContentPageIndex >= 0 && FDocument && FRecognizedContentPageIndex < FDocument->Count()) {
    // The search lets go of its own hold on the content before it asks the page to pack it.
    FPageContent.reset();
    FDocument->GetPage(FRecognizedContentPageIndex)->PackRecognizedContent();
  }
  FPageContent.reset();
  FPageWords.clear();
  FRecognizedContentPageIndex = -1;
}

void TPDFDocumentSequentialTextSearch::PageProcessed() {
  // A page counts once, however often the search leaves it. Two of three pages report 67 percent.
  if (std::find(FProcessedPageIndexes.begin(), FProcessedPageIndexes.end(), FPageIndex) != FProcessedPageIndexes.end())
    return;
  FProcessedPageIndexes.push_back(FPageIndex);
  if (OnProgress && FDocument) {
    const double percent = double(FProcessedPageIndexes.size()) / double(FDocument->Count()) * 100.0;
    OnProgress(FDocument, FPageIndex, int32_t(std::lround(percent)));
  }
}

// Moves one word in the search direction and loads the next page at the end of this one. A page
// without words leaves an index that Matches rejects, and the following step moves on to the next
// page.
void TPDFDocumentSequentialTextSearch::Step() {
  const int32_t count = FDocument->Count();
  ++FStepsInCycle;
  if (FOptions.Direction == TPDFDocumentTextSearchDirection::tsdForward) {
    if (FWordIndex + 1 < int32_t(FPageWords.size())) {
      ++FWordIndex;
      return;
    }
    PageProcessed();
    ++FPagesStepped;
    FPageIndex = (FPageIndex + 1) % count;
    LoadPage(FPageIndex);
    FWordIndex = 0;
  } else {
    // The upper bound matters when FindNext has set the index one past the last word, or when a
    // page has fewer words than before.
    if (FWordIndex - 1 >= 0 && FWordIndex - 1 < int32_t(FPageWords.size())) {
      --FWordIndex;
      return;
    }
    PageProcessed();
    ++FPagesStepped;
    FPageIndex = (FPageIndex - 1 + count) % count;
    LoadPage(FPageIndex);
    FWordIndex = int32_t(FPageWords.size()) - 1;
  }
}

bool TPDFDocumentSequentialTextSearch::AtCycleStart() const {
  const int32_t start = FStartWordIndex < 0 ? 0 : FStartWordIndex;
  return FPageIndex == FStartPageIndex && FWordIndex == start;
}

QString TPDFDocumentSequentialTextSearch::Prepared(const QString& s) const {
  // Search words and page tokens both go through the system locale's upper case, so the two sides
  // follow the same rules.
  return FOptions.CaseSensitive ? s : QLocale::system().toUpper(s);
}

bool TPDFDocumentSequentialTextSearch::TokenEquals(const QString& page, const QString& search) const {
  if (!FOptions.WholeWords) return page == search;
  // A page word is the word without its trailing punctuation ("hello," is "hello").
  return page == search || WithoutTrailingDelimiters(page) == WithoutTrailingDelimiters(search);
}

// Tests whether the search words begin at the current page word, and on success appends the page
// words involved to FFoundWords.
bool TPDFDocumentSequentialTextSearch::Matches() {
  if (FWordIndex < 0 || FWordIndex >= int32_t(FPageWords.size())) return false;
  const int32_t available = int32_t(FPageWords.size()) - FWordIndex;
  // Reads at most as many page words as there are search words, and fewer at the end of the page.
  // A match therefore never spans two pages.
  const int32_t take = std::min<int32_t>(int32_t(FSearchWords.size()), available);
  auto builder = PDFRecognizedTextServices() ? PDFRecognizedTextServices()->CreateStringBuilder() : nullptr;
  QString plain;
  // The page text of the words, and how many tokens each word gives.
  std::vector<int32_t> tokensPerWord;
  for (int32_t i = 0; i < take; ++i) {
    TPDFRecognizedTextWord* word = FPageWords[size_t(FWordIndex + i)];
    QString own;
    for (int32_t p = 0; p < word->PartCount(); ++p) {
      for (int32_t c = 0; c < word->PartCharacterCount(p); ++c) {
        QString t = word->PartCharacterText(p, c);
        for (QChar& ch : t) ch = FArabicNumericReplacements.value(ch, ch);
        if (builder) builder->Append(t);
        own += t;
      }
      // A part that does not end the word gets no space, so the parts of a divided word join into
      // one token.
      if (word->PartWordEnded(p)) {
        if (builder) builder->Append(QStringLiteral(" "));
        own += QLatin1Char(' ');
      }
    }
    plain += own;
    tokensPerWord.push_back(int32_t(Tokenize(own).size()));
  }
  QString text = builder ? builder->EndCurrentLineAndGetString() : plain;
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  QStringList tokens = Tokenize(text);
  if (tokens.isEmpty()) return false;
  if (!FOptions.CaseSensitive)
    for (QString& t : tokens) t = Prepared(t);
  const bool whole = FOptions.WholeWords;
  bool matched = false;
  int32_t matchedTokens = 1;
  // A single search word may lie anywhere inside the token unless whole words are asked for: "cat"
  // is found in "concatenate".
  if (FSearchWords.size() == 1) {
    matched = whole ? TokenEquals(tokens.front(), FSearchWords.front()) : tokens.front().contains(FSearchWords.front());
  }
  if (!matched && tokens.size() >= FSearchWords.size() && FSearchWords.size() > 1) {
    const qsizetype n = FSearchWords.size();
    // Without whole words, the first token need only end with its search word and the last only
    // begin with its own, while those between must be equal. So "red car" is found in "tired
    // carpet".
    matched = whole ? TokenEquals(tokens.front(), FSearchWords.front()) : tokens.front().endsWith(FSearchWords.front());
    for (qsizetype i = 1; matched && i + 1 < n; ++i) matched = TokenEquals(tokens[i], FSearchWords[i]);
    if (matched)
      matched = whole ? TokenEquals(tokens[n - 1], FSearchWords[n - 1]) : tokens[n - 1].startsWith(FSearchWords[n - 1]);
    matchedTokens = int32_t(n);
  }
  if (!matched) return false;
  // The words that hold the matched tokens.
  int32_t words = 0, seen = 0;
  while (words < take && seen < matchedTokens) seen += tokensPerWord[size_t(words++)];
  // A page word can hold several tokens. For "foo-bar baz" the three tokens "foo-", "bar" and
  // "baz" come from page words with 2 and 1 tokens, so two words are taken.
  words = std::max(words, 1);
  for (int32_t i = 0; i < words; ++i) FFoundWords.push_back(FPageWords[size_t(FWordIndex + i)]);
  return true;
}

bool TPDFDocumentSequentialTextSearch::FindNext() {
  for (;;) {
    FFoundWords.clear();
    Step();
    // Tested before the check for the end of the round, so that the start word itself is not
    // missed.
    if (Matches()) break;
    // The first forward step already lands on the start word; the count keeps the round from
    // ending there.
    if (AtCycleStart() && FStepsInCycle > 1) return false;
    // Pages whose words changed under the search: stop after two rounds.
    if (FPagesStepped > 2 * int64_t(FDocument->Count()) + 2) return false;
  }
  // The first match becomes the mark at which the round ends.
  if (FSearchStart) {
    FStartPageIndex = FPageIndex;
    FStartWordIndex = FWordIndex;
    FSearchStart = false;
    FHasResults = true;
  } else if (FPageIndex == FStartPageIndex && FWordIndex == FStartWordIndex) {
    FSearchStart = true;
    FStepsInCycle = 0;
    FPagesStepped = 0;
    // Steps back against the direction, so that the next step meets the first match again: from
    // word 7 forward the index becomes 6, and Step returns it to 7.
    FWordIndex += FOptions.Direction == TPDFDocumentTextSearchDirection::tsdForward ? -1 : 1;
    return false;
  }
  TPDFRecognizedTextWord* first = FFoundWords.front();
  TPDFRecognizedTextWord* last = FFoundWords.back();
  // Sums the parts of the last word, so the range covers whole words even if only a piece matched.
  // A last word with parts of 3 and 4 characters ends at 7.
  int32_t characters = 0;
  for (int32_t p = 0; p < last->PartCount(); ++p) characters += last->PartCharacterCount(p);
  FMatchRange = TPDFPageTextRange::Create(FPageIndex, first->Index(), 0, last->Index(), characters);
  return true;
}

void TPDFDocumentSequentialTextSearch::Complete() {
  TPDFDocumentTextSearchResult r = NotFoundResult();
  // Finished means that the round had matches and they are used up; not found means that it had
  // none.
  r.Status = FHasResults ? TPDFDocumentTextSearchStatus::tssFinished : TPDFDocumentTextSearchStatus::tssNotFound;
  FCompleted = true;
  SetLastResult(r);
  if (OnComplete) OnComplete();
}

void TPDFDocumentSequentialTextSearch::DoFind() {
  try {
    if (FindNext()) {
      SetLastResult({FMatchRange, TPDFDocumentTextSearchStatus::tssFound});
      return;
    }
    Complete();
  } catch (const EPDFAbortException&) {
    FAborted = true;
  }
}

// --- Continuous search -----------------------------------------------------------------------

TPDFPageTextRanges TPDFDocumentContinuousTextSearch::FoundRanges() const {
  TPDFPageTextRanges ranges;
  // Leaves out the closing record, which is not a match.
  for (const auto& r : FSearchResultList)
    if (r.Status == TPDFDocumentTextSearchStatus::tssFound) ranges.push_back(r.Range);
  return ranges;
}

TPDFDocumentTextSearchResult TPDFDocumentContinuousTextSearch::GetLastResult() const {
  // An index of -1, before the first result is chosen, gives the not-found result.
  if (FCurrentResultIndex >= 0 && FCurrentResultIndex < int32_t(FSearchResultList.size()))
    return FSearchResultList[size_t(FCurrentResultIndex)];
  return NotFoundResult();
}

void TPDFDocumentContinuousTextSearch::SetLastResult(const TPDFDocumentTextSearchResult& result) {
  TPDFDocumentSequentialTextSearch::SetLastResult(result);
}

void TPDFDocumentContinuousTextSearch::ResetProgress() { TPDFDocumentSequentialTextSearch::ResetProgress(); }

void TPDFDocumentContinuousTextSearch::Restart() {
  TPDFDocumentSequentialTextSearch::Restart();
  FSearchResultList.clear();
  FCurrentResultIndex = -1;
  FNotFoundRecordIndex = -1;
}

void TPDFDocumentContinuousTextSearch::DirectionChanged() {
  // The closing record moves next to the current result, so that stepping
  // the other way reaches the end of the list after the last match in that
  // direction.
  if (FNotFoundRecordIndex < 0 || FSearchResultList.empty()) return;
  // A copy, as the erase below would invalidate a reference into the list.
  const TPDFDocumentTextSearchResult closing = FSearchResultList[size_t(FNotFoundRecordIndex)];
  FSearchResultList.erase(FSearchResultList.begin() + FNotFoundRecordIndex);
  // Erasing moves the later entries down by one and inserting moves them up. With four entries,
  // the record at 3 and the current match at 1, the record goes to 1 and the match to 2.
  if (FCurrentResultIndex > FNotFoundRecordIndex) --FCurrentResultIndex;
  const int32_t at = FCurrentResultIndex < 0 ? 0 : FCurrentResultIndex;
  FSearchResultList.insert(FSearchResultList.begin() + at, closing);
  FNotFoundRecordIndex = at;
  if (FCurrentResultIndex >= at) ++FCurrentResultIndex;
}

// The first call runs through the whole document. While FCompleted stays set, a call only moves
// the index.
void TPDFDocumentContinuousTextSearch::DoFind() {
  if (!FCompleted) {
    ResetProgress();
    Restart();
    try {
      for (;;) {
        if (FindNext()) {
          FSearchResultList.push_back({FMatchRange, TPDFDocumentTextSearchStatus::tssFound});
          continue;
        }
        TPDFDocumentTextSearchResult r = NotFoundResult();
        r.Status = FHasResults ? TPDFDocumentTextSearchStatus::tssFinished : TPDFDocumentTextSearchStatus::tssNotFound;
        // Added even without a match, so a completed list is never empty.
        FSearchResultList.push_back(r);
        FNotFoundRecordIndex = int32_t(FSearchResultList.size()) - 1;
        break;
      }
    } catch (const EPDFAbortException&) {
      FAborted = true;
      // Leaves FCompleted unset and the index at -1, so the partial list is not walked; FAborted
      // makes the next Find prepare again.
      return;
    }
    FCompleted = true;
    FCurrentResultIndex = -1;
    if (OnComplete) OnComplete();
  }
  if (FSearchResultList.empty()) return;
  const int32_t n = int32_t(FSearchResultList.size());
  // Forward, with three matches and the closing record, the index runs from -1 through 0, 1, 2 and
  // 3, then back to 0.
  if (FOptions.Direction == TPDFDocumentTextSearchDirection::tsdForward)
    FCurrentResultIndex = (FCurrentResultIndex + 1) % n;
  else
    FCurrentResultIndex = FCurrentResultIndex <= 0 ? n - 1 : FCurrentResultIndex - 1;
}

}  // namespace pdf

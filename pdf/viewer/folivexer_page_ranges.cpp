/*
 * Turns page-range text into page numbers and, for the rotate-pages dialog, into the page indexes
 * to rotate. ParsePageRangePairs does the reading; the expanding parser and the
 * inside-the-document check both build on its pairs, so they accept the same syntax.
 * FolivexerPagesToRotate picks the base numbers, checks them against the page count, filters them
 * and drops repeats. Failure at any stage shows up as an empty result.
 */
#include "pdf/viewer/folivexer_page_ranges.h"

#include "pdf/document/pdf_document.h"

#include <QStringList>

#include <charconv>
#include <optional>
#include <unordered_set>

namespace pdf {

namespace {

// A whole piece as a decimal 32-bit integer (a sign only as "-").
std::optional<int32_t> ReadInteger(const QString& piece) {
  // toLatin1 gives one byte per UTF-16 unit, and from_chars stops at anything that is not a digit
  // or a leading minus.
  const QByteArray bytes = piece.toLatin1();
  if (bytes.isEmpty() || piece.size() != bytes.size()) return std::nullopt;
  int32_t value = 0;
  const char* end = bytes.constData() + bytes.size();
  const auto [ptr, error] = std::from_chars(bytes.constData(), end, value);
  // Both tests are needed: "2147483648" sets the error, while "12a" parses as 12 and is caught
  // only because ptr stops before the end.
  if (error != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

bool ParsePageRangePairs(const QString& text, std::vector<std::pair<int32_t, int32_t>>& pairs) {
  pairs.clear();
  QString compact = text;
  compact.remove(QLatin1Char(' '));
  if (compact.isEmpty()) return false;
  for (const QString& piece : compact.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    // "-5" reads as an integer but is negative, so it falls through to the dash split, where its
    // empty left side fails the text.
    if (const std::optional<int32_t> single = ReadInteger(piece); single && *single >= 0) {
      pairs.emplace_back(*single, *single);
      continue;
    }
    const qsizetype dash = piece.indexOf(QLatin1Char('-'));
    const std::optional<int32_t> low = dash < 0 ? std::nullopt : ReadInteger(piece.left(dash));
    const std::optional<int32_t> high = dash < 0 ? std::nullopt : ReadInteger(piece.mid(dash + 1));
    if (!low || !high || *high < *low) {
      pairs.clear();
      return false;
    }
    pairs.emplace_back(*low, *high);
  }
  return !pairs.empty();
}

bool ParsePageRanges(const QString& text, std::vector<int32_t>& numbers) {
  numbers.clear();
  std::vector<std::pair<int32_t, int32_t>> pairs;
  if (!ParsePageRangePairs(text, pairs)) return false;
  // 64 bits, because one pair such as "0-2147483647" already counts 2147483648 numbers. Repeats
  // count too.
  int64_t total = 0;
  for (const auto& [low, high] : pairs) {
    total += int64_t(high) - low + 1;
    if (total > MaxPageRangeNumbers) return false;
  }
  numbers.reserve(size_t(total));
  // The 64-bit counter can step past a high of 2147483647 and end the loop; a 32-bit one would
  // overflow.
  for (const auto& [low, high] : pairs)
    for (int64_t n = low; n <= high; ++n) numbers.push_back(int32_t(n));
  return !numbers.empty();
}

bool FolivexerPageRangesInside(const QString& text, int32_t pageCount) {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  if (!ParsePageRangePairs(text, pairs)) return false;
  for (const auto& [low, high] : pairs)
    if (low < 1 || high > pageCount) return false;
  return true;
}

std::vector<int32_t> FolivexerPagesToRotate(TPDFDocument* document, const TFolivexerRotatePagesChoice& choice) {
  std::vector<int32_t> result;
  const int32_t count = document ? document->PageCount() : 0;
  if (count <= 0) return result;
  std::vector<int32_t> numbers;
  switch (choice.Range) {
    case TFolivexerPageRangeKind::prkAll:
      for (int32_t n = 1; n <= count; ++n) numbers.push_back(n);
      break;
    case TFolivexerPageRangeKind::prkSelection: numbers = choice.SelectedPages; break;
    case TFolivexerPageRangeKind::prkCurrentPage:
      // The selection is ascending, so this is the highest selected page.
      if (!choice.SelectedPages.empty()) numbers.push_back(choice.SelectedPages.back());
      break;
    case TFolivexerPageRangeKind::prkCustom:
      // Bounded before expanding: a range past the end gives no pages at once.
      if (FolivexerPageRangesInside(choice.CustomText, count)) ParsePageRanges(choice.CustomText, numbers);
      break;
  }
  // Also reached when the custom text fails, since ParsePageRanges leaves numbers empty on
  // failure.
  if (numbers.empty()) return result;
  // One number outside the document drops the whole request, not just that page; a selection is
  // checked only here.
  for (int32_t n : numbers)
    if (n < 1 || n > count) return result;
  const bool current = choice.Range == TFolivexerPageRangeKind::prkCurrentPage;
  // The engine's parity filter counts 0-based indexes: 1 keeps the even
  // indexes (odd page numbers), 2 the odd ones (even page numbers).
  const int32_t parity = current ? 0 : choice.PageNumbers;
  const int32_t orientation = current ? 0 : choice.PageOrientation;
  std::vector<int32_t> kept;
  PDFFilterPageIndexes(document, numbers, parity, orientation, true, kept);
  // Each page once, in the order first met: "2,2" or "1-3,2" turn a page once.
  std::unordered_set<int32_t> seen;
  for (int32_t index : kept)
    if (seen.insert(index).second) result.push_back(index);
  return result;
}

}  // namespace pdf

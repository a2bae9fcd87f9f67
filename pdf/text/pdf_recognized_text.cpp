/*
 * Holds the text recognized on a page as lines, words and word parts, and turns points, rectangles
 * and positions into one another and into strings. A word that wraps has one part per line piece,
 * and a part's wrap offset tells where it starts within the word. Lines work on parts, which carry
 * the word index handed down by TPDFTextWord::SetIndex. Derived texts, character lists and bounds
 * are computed once on first request and kept, so parts and indexes must be in place before
 * anything is asked for. Strings are built by AppendLines, AppendLine and AppendPart feeding a
 * bidirectional string builder.
 */
#include "pdf/text/pdf_recognized_text.h"

#include "pdf/document/pdf_xobject.h"
#include "pdf/image/image_cache.h"
#include "pdf/text/pdf_bidi.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

constexpr double kTwoPi = 6.283185307179586;

TPointF Rotate(TPointF p, double angle) { return TPDFBaseTextUtils::RotatePoint(p, angle); }

// Edges are sorted first, so rectangles with y up or y down both work. Touching edges do not count
// as an overlap.
bool Overlaps(const TRectF& a, const TRectF& b) {
  const float l = std::max(std::min(a.Left, a.Right), std::min(b.Left, b.Right));
  const float r = std::min(std::max(a.Left, a.Right), std::max(b.Left, b.Right));
  const float t = std::max(std::min(a.Top, a.Bottom), std::min(b.Top, b.Bottom));
  const float bo = std::min(std::max(a.Top, a.Bottom), std::max(b.Top, b.Bottom));
  return l < r && t < bo;
}

}  // namespace

// --- TPDFImage -------------------------------------------------------------------------------

TPDFImage::~TPDFImage() = default;

void TPDFImage::SetDocumentImage(TPDFDocumentImage* image) { FDocumentImage.Reset(image); }

TPDFDocumentImage* TPDFImage::DocumentImage() const { return static_cast<TPDFDocumentImage*>(FDocumentImage.Get()); }

// Decodes the image on the first call and keeps the result, so the document image must be set
// before that. The lock lets several threads ask at once while only one decodes.
const TPDFImageBitmap& TPDFImage::Bitmap() {
  std::lock_guard<std::mutex> lock(FBitmapLock);
  if (FBitmap) return *FBitmap;
  auto* image = static_cast<TPDFDocumentImage*>(FDocumentImage.Get());
  if (!image) throw EInvalidGraphic();
  const TPDFImageParameters parameters =
      TPDFImageParameters::Create(TSize{image->Width(), image->Height()}, false, false);
  const TPDFImageData data = image->GetImageData(parameters, false);
  if (!data.FData || data.FSize.Width <= 0 || data.FSize.Height <= 0) throw EInvalidGraphic();
  // The bitmap is filled completely before it is stored. If an earlier step or the raster call
  // throws, nothing is kept and the next call tries again.
  auto bitmap = std::make_unique<TPDFImageBitmap>();
  bitmap->Size = data.FSize;
  bitmap->PixelFormat = data.FPixelFormat;
  bitmap->Stride = data.FStride;
  bitmap->Rows = TPDFImageDataCache::GetImageRaster(data);
  FBitmap = std::move(bitmap);
  return *FBitmap;
}

QString TPDFImage::GetGUID() const {
  auto* image = static_cast<TPDFDocumentImage*>(FDocumentImage.Get());
  return image ? image->Guid().toString() : QString();
}

// --- TPDFTextWordPart ------------------------------------------------------------------------

TPDFTextWordPart::TPDFTextWordPart(const TPDFOrientedRect& bounds, bool wordEnded, int32_t wrapOffset,
                                   TPDFTextCharacters characters)
    : TPDFTextObject(bounds, QString()),
      FCharacters(std::move(characters)),
      FWordEnded(wordEnded),
      FWrapOffset(wrapOffset) {
  // The text is made at once: the part never changes and is read from any thread.
  if (!FCharacters.empty()) {
    TBiDiStringBuilder builder;
    for (const TPDFTextCharacter& c : FCharacters) builder.Append(c.Text);
    FText = builder.EndCurrentLineAndGetString();
  }
}

bool TPDFTextWordPart::IsEmpty() const {
  // Also true for a part with no characters at all.
  return std::none_of(FCharacters.begin(), FCharacters.end(), [](const TPDFTextCharacter& c) { return !c.Text.isEmpty(); });
}

bool TPDFTextWordPart::Same(int32_t wordIndex, int32_t offset) const {
  // Both ends count, so a caret just after the last character still belongs to the part.
  return wordIndex == FWordIndex && FWrapOffset <= offset && offset <= GetEndOffset();
}

// --- TPDFTextWord ----------------------------------------------------------------------------

TPDFTextWord::TPDFTextWord(const TPDFTextWordPartList& parts) {
  // The word makes its own copies of the parts, so numbering this word leaves the parts passed in
  // untouched.
  for (const auto& part : parts)
    FWordPartList.Add(new TPDFTextWordPart(part->GetBounds(), part->WordEnded(), part->WrapOffset(), part->Characters()));
}

void TPDFTextWord::SetIndex(int32_t index) {
  FIndex = index;
  // Lines and string conversion look at the index in the part, not in the word, so the two must be
  // set together.
  for (const auto& part : FWordPartList) part->SetWordIndex(index);
}

QString TPDFTextWord::Text() const {
  std::call_once(FTextOnce, [&] {
    for (int32_t i = 0; i < FWordPartList.Count(); ++i) {
      const QString t = FWordPartList.Items(i)->Text();
      // Every part but the last loses its final character, the hyphen at the line break: "exam-"
      // and "ple" give "example".
      FText += i + 1 < FWordPartList.Count() ? t.left(std::max<qsizetype>(0, t.size() - 1)) : t;
    }
  });
  return FText;
}

// Unlike Text, this keeps the character at a line break, so the list can be longer than the text.
const TPDFTextCharacters& TPDFTextWord::GetCharacters() const {
  std::call_once(FCharactersOnce, [&] {
    for (const auto& part : FWordPartList)
      FCharacters.insert(FCharacters.end(), part->Characters().begin(), part->Characters().end());
  });
  return FCharacters;
}

const TPDFOrientedRectList& TPDFTextWord::GetBoundsList() const {
  std::call_once(FBoundsOnce, [&] {
    for (const auto& part : FWordPartList) FBoundsList.push_back(part->GetBounds());
  });
  return FBoundsList;
}

TPDFOrientedRect TPDFTextWord::GetBounds() const {
  // The union of the parts' axis-aligned boxes, in the page's frame (y up):
  // Top is the highest edge, so that Top - Height is the lowest.
  bool any = false;
  float l = 0, r = 0, b = 0, t = 0;
  for (const auto& part : FWordPartList) {
    const TRectF box = part->GetBounds().GetBoundingRect();
    if (!any) {
      // The bounding rectangle's Top holds the lower y here and its Bottom the higher, so they
      // feed b and t in that order. A word without parts ends up with an empty rectangle at 0, 0.
      l = box.Left, r = box.Right, b = box.Top, t = box.Bottom;
      any = true;
    } else {
      l = std::min(l, box.Left), r = std::max(r, box.Right);
      b = std::min(b, box.Top), t = std::max(t, box.Bottom);
    }
  }
  TPDFOrientedRect result;
  result.Angle = 0;
  result.Left = l;
  result.Top = t;
  result.Width = std::fabs(r - l);
  result.Height = std::fabs(t - b);
  return result;
}

// True only for the same text in the same place: equal character counts, texts, part counts and
// part bounds. Words that merely intersect do not match.
bool TPDFTextWord::Overlap(const TPDFTextWord& word) const {
  const TPDFTextCharacters& a = GetCharacters();
  const TPDFTextCharacters& b = word.GetCharacters();
  if (a.size() != b.size() || FWordPartList.Count() != word.FWordPartList.Count()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Text != b[i].Text) return false;
  for (int32_t i = 0; i < FWordPartList.Count(); ++i)
    if (!TPDFOrientedRect::Equal(FWordPartList.Items(i)->GetBounds(), word.FWordPartList.Items(i)->GetBounds()))
      return false;
  return true;
}

// --- TPDFTextLine ----------------------------------------------------------------------------

void TPDFTextLine::PopulateWordList(const TPDFTextWordList* words) {
  FWordList.Clear();
  if (!words) return;
  std::vector<TPDFTextWord*> sorted;
  for (const auto& w : *words) sorted.push_back(w.Get());
  // Words are ordered by the left edge of their first part, turned back by that part's own angle
  // so that slanted text sorts along its reading direction. A word without parts sorts as 0.
  auto key = [](const TPDFTextWord* w) {
    if (w->WordParts().IsEmpty()) return 0.0f;
    const TPDFOrientedRect b = w->WordParts().First()->GetBounds();
    const float x = Rotate(b.GetTopLeft(), -b.Angle).X;
    return std::isfinite(x) ? x : 0.0f;  // a strict order also for damaged boxes
  };
  // The stable sort keeps words with equal keys in the order they came.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const TPDFTextWord* a, const TPDFTextWord* b) { return key(a) < key(b); });
  for (TPDFTextWord* w : sorted) FWordList.Add(w);
}

void TPDFTextLine::PopulateWordPartList(const TPDFTextWordPartList* parts) {
  // Parts keep the order given, and the other methods rely on it running from left to right along
  // the line.
  FWordPartList.Clear();
  if (parts)
    for (const auto& p : *parts) FWordPartList.Add(p.Get());
}

TPDFPageTextRange TPDFTextLine::GetRange() const {
  // An empty line has no range. Otherwise the page is given as -1, because the line does not know
  // its page.
  if (FWordPartList.IsEmpty()) return TPDFPageTextRange::Invalid();
  const TPDFTextWordPart* last = FWordPartList.Last();
  return TPDFPageTextRange::Create(-1, FWordPartList.First()->WordIndex(), 0, last->WordIndex(),
                                   int32_t(last->Characters().size()));
}

QString TPDFTextLine::Text() const {
  std::call_once(FTextOnce, [&] {
    // The range is on page -1; only its positions count.
    const TPDFPageTextRange range = GetRange();
    if (!FWordPartList.IsEmpty()) FText = TPDFRecognizedTextUtils::ConvertToString(range.StartPosition, range.EndPosition, *this);
  });
  return FText;
}

TPDFOrientedRect TPDFTextLine::GetBounds() const {
  std::call_once(FBoundsOnce, [&] {
    if (FWordPartList.IsEmpty()) return;
    // Asks for the whole line as one box: a start part of -1 means the first, an end offset of -1
    // means up to the end of the last part, and without splitting there is a single rectangle. If
    // no rectangle comes back, the bounds keep their default.
    auto rects = GetHighlightRects(-1, 0, false, -1, FWordPartList.Count() - 1);
    if (rects && !rects->empty()) FBounds = rects->front();
  });
  return FBounds;
}

// Finds the caret position nearest to a point. Everything is turned back by the angle of the first
// part, so only the x along the line matters and a point above or below the line still gets a
// position.
TPDFTextPosition TPDFTextLine::GetTextPosition(int32_t pageIndex, TPointF point) const {
  if (FWordPartList.IsEmpty()) return TPDFTextPosition::Invalid();
  const double alpha = FWordPartList.First()->GetBounds().Angle;
  const float p = Rotate(point, -alpha).X;
  const TPDFTextWordPart* remembered = nullptr;
  for (const auto& qref : FWordPartList) {
    const TPDFTextWordPart* q = qref.Get();
    const TPDFOrientedRect qb = q->GetBounds();
    const float xq = Rotate(qb.GetTopLeft(), -alpha).X;
    // The part ends left of the point; it is remembered in case the point lies in the gap after it
    // or past the end of the line.
    if (p > xq + qb.Width) {
      remembered = q;
      continue;
    }
    const TPDFTextWordPart* chosen = q;
    // In a gap the nearer side wins. With the remembered part ending at 50, this one starting at
    // 60 and the point at 53, the distances are 3 and 7, so the remembered part is chosen.
    if (remembered && !qb.Contains(point, 0, 0)) {
      const TPDFOrientedRect rb = remembered->GetBounds();
      const float xr = Rotate(rb.GetTopLeft(), -alpha).X;
      if (std::fabs(xq - p) > std::fabs(xr + rb.Width - p)) chosen = remembered;
    }
    const TPDFTextCharacters& chars = chosen->Characters();
    for (size_t k = 0; k < chars.size(); ++k) {
      const float cx = Rotate(chars[k].Bounds.GetTopLeft(), -alpha).X + chars[k].Bounds.Width / 2;
      // The caret goes before the first character whose middle is at or beyond the point. With
      // characters 10 wide starting at 0, a point at 12 gives offset 1 and a point at 17 gives
      // offset 2.
      if (cx >= p) return TPDFTextPosition::Create(pageIndex, chosen->WordIndex(), chosen->WrapOffset() + int32_t(k));
    }
    remembered = chosen;
  }
  if (!remembered) return TPDFTextPosition::Invalid();
  // The point is past the middle of the last character, so the caret goes after it.
  return TPDFTextPosition::Create(pageIndex, remembered->WordIndex(),
                                  remembered->WrapOffset() + int32_t(remembered->Characters().size()));
}

// Covers everything from the first to the last character the rectangle overlaps, including
// characters between them that it misses. The end is exclusive: touching characters 2 to 4 of a
// word gives offsets 2 to 5.
TPDFPageTextRange TPDFTextLine::GetTextRange(int32_t pageIndex, const TRectF& rect) const {
  TPDFPageTextPosition start = TPDFPageTextPosition::Invalid(), end = TPDFPageTextPosition::Invalid();
  for (const auto& part : FWordPartList) {
    const TPDFTextCharacters& chars = part->Characters();
    for (size_t k = 0; k < chars.size(); ++k) {
      if (!Overlaps(chars[k].Bounds.GetBoundingRect(), rect)) continue;
      if (!start.IsValid()) start = TPDFPageTextPosition::Create(part->WordIndex(), part->WrapOffset() + int32_t(k));
      end = TPDFPageTextPosition::Create(part->WordIndex(), part->WrapOffset() + int32_t(k) + 1);
    }
  }
  if (start.IsValid() && end.IsValid()) return TPDFPageTextRange::Create(pageIndex, start, end);
  return TPDFPageTextRange::Invalid();
}

bool TPDFTextLine::ContainsPosition(int32_t wordIndex, int32_t offset) const {
  for (int32_t i = 0; i < FWordPartList.Count(); ++i) {
    const TPDFTextWordPart* part = FWordPartList.Items(i);
    if (part->WordIndex() != wordIndex) continue;
    const int32_t count = int32_t(part->Characters().size());
    // The first part of a line may continue a word from the line before, so its offsets start at
    // the wrap offset: with a wrap offset of 5 and 3 characters it holds offsets 5 to 8. Later
    // parts are counted from the start of their word.
    if (i == 0) return part->WrapOffset() <= offset && offset - part->WrapOffset() <= count;
    return offset <= count;
  }
  return false;
}

// Returns boxes around the characters from a start offset in one part to an end offset in another.
// Offsets here count within the part, not within the word. An end offset of -1 takes the end part
// whole, and split allows a new box after a wide gap. A start that does not exist, or a start part
// without characters, gives no result.
std::optional<TPDFOrientedRectList> TPDFTextLine::GetHighlightRects(int32_t startPart, int32_t startOffset, bool split,
                                                                    int32_t endOffset, int32_t endPart) const {
  const int32_t s = startPart < 0 ? 0 : startPart;
  if (s >= FWordPartList.Count() || startOffset < 0) return std::nullopt;
  const TPDFTextWordPart* first = FWordPartList.Items(s);
  const int32_t firstCount = int32_t(first->Characters().size());
  if (firstCount < startOffset || firstCount == 0) return std::nullopt;
  // A start after the last character borrows that character for angle and height, and the box
  // begins at its right edge with no width.
  const TPDFTextCharacter& startChar =
      first->Characters()[size_t(startOffset == firstCount ? firstCount - 1 : startOffset)];
  const double alpha = startChar.Bounds.Angle;
  TPDFOrientedRectList result;
  const TPointF c0 = Rotate(startChar.Bounds.GetTopLeft(), -alpha);
  float boxL = startOffset == firstCount ? c0.X + startChar.Bounds.Width : c0.X;
  float boxR = boxL, boxT = c0.Y, boxB = c0.Y - startChar.Bounds.Height;
  // Boxes are measured in the turned-back frame, so the top left corner is rotated to the page
  // again. The angle is brought into 0 to two pi: -1.57 becomes 4.71.
  auto emitBox = [&] {
    TPDFOrientedRect r;
    const TPointF tl = Rotate(TPointF(boxL, boxT), alpha);
    double a = std::fmod(alpha, kTwoPi);
    if (a < 0) a += kTwoPi;
    r.Angle = float(a);
    r.Left = tl.X;
    r.Top = tl.Y;
    r.Width = boxR - boxL;
    r.Height = boxT - boxB;
    result.push_back(r);
  };
  const int32_t last = std::min(endPart, FWordPartList.Count() - 1);
  for (int32_t i = s; i <= last; ++i) {
    const TPDFTextCharacters& chars = FWordPartList.Items(i)->Characters();
    const int32_t count = int32_t(chars.size());
    const int32_t f = i == s ? startOffset : 0;
    // The end offset limits the end part alone. If the end part lies beyond the line, the parts up
    // to the last are taken whole.
    const int32_t n = (i == endPart && endOffset != -1) ? std::min(endOffset, count) : count;
    if (split && (f == 0 || f < n) && f < count) {
      const TPointF p = Rotate(chars[size_t(f)].Bounds.GetTopLeft(), -alpha);
      const float w = chars[size_t(f)].Bounds.Width;
      // A gap wider than two widths of the next character closes the box. With the box ending at
      // 100 and a character 5 wide, a start at 112 opens a new box, while one at 108 stays in the
      // old.
      if (p.X > boxR + 2 * w) {
        emitBox();
        boxL = boxR = p.X;
        boxT = p.Y;
        boxB = p.Y - chars[size_t(f)].Bounds.Height;
      }
    }
    if (n == 0) {
      // The range ends before the first character of this part, so the box is only stretched to
      // that part's left edge, covering the space between them.
      if (count > 0) boxR = std::max(boxR, Rotate(chars[0].Bounds.GetTopLeft(), -alpha).X);
      continue;
    }
    for (int32_t k = f; k < n; ++k) {
      const TPointF p = Rotate(chars[size_t(k)].Bounds.GetTopLeft(), -alpha);
      boxL = std::min(boxL, p.X);
      boxT = std::max(boxT, p.Y);
      boxR = std::max(boxR, p.X + chars[size_t(k)].Bounds.Width);
      boxB = std::min(boxB, p.Y - chars[size_t(k)].Bounds.Height);
    }
  }
  // The loop emits a box only when a gap splits it, so the last one, often the only one, is still
  // open here.
  emitBox();
  return result;
}

// --- Line lists ------------------------------------------------------------------------------

bool TPDFTextLines::Find(const TPDFTextLineList& lines, const TPDFPagePoint& position, TPointF expansion,
                         const TPDFTextLine*& found) {
  found = nullptr;
  // Only the sign of the page index is checked; the caller must pass the lines of that page.
  if (position.FPageIndex < 0) return false;
  for (int32_t i = 0; i < lines.Count(); ++i) {
    const TPDFTextLine* line = Line(lines, i);
    if (!line) continue;
    const TPDFOrientedRect box = line->GetBounds();
    if (!box.IsValid()) continue;
    const TPointF p = position.FPoint;
    // A hit without vertical expansion is final and ends the search. The box of the line is a
    // cheap first test, and a part must then contain the point too, so gaps between parts do not
    // count beyond the horizontal expansion.
    if (box.Contains(p, expansion.X, 0)) {
      for (const auto& part : line->WordParts())
        if (part->GetBounds().Contains(p, expansion.X, 0)) {
          found = line;
          return true;
        }
    }
    // A hit that needs the vertical expansion is only remembered: a later line may be hit
    // directly, and among several near hits the last one stays.
    if (box.Contains(p, expansion.X, expansion.Y)) {
      for (const auto& part : line->WordParts())
        if (part->GetBounds().Contains(p, expansion.X, expansion.Y)) found = line;
    }
  }
  return found != nullptr;
}

TPDFTextPosition TPDFTextLines::FindStartTextPosition(const TPDFTextLineList& lines, const TPDFPagePoint& position,
                                                      TPointF expansion) {
  const TPDFTextLine* line = nullptr;
  if (!Find(lines, position, expansion, line)) return TPDFTextPosition::Invalid();
  return line->GetTextPosition(position.FPageIndex, position.FPoint);
}

// --- Conversion to strings -------------------------------------------------------------------

bool TPDFRecognizedTextUtils::AppendPart(IPDFTextStringBuilder& builder, TPDFPageTextPosition start,
                                         const TPDFTextWordPart& part, TPDFPageTextPosition end) {
  // Adds the piece of one part that lies between two positions. A word index of 0 leaves that side
  // open, and a negative end offset means the end word is taken whole. From word 3 to word 6,
  // words 4 and 5 go in whole, 3 from its start offset, 6 up to its end offset, and others add
  // nothing yet still count as success.
  const int32_t S = start.WordIndex, E = end.WordIndex, W = part.WordIndex();
  const int32_t L = int32_t(part.Text().size());
  // Offsets count from the start of the word, so the wrap offset is taken off. For offsets 6 to 8
  // and a part wrapped at 5, s is 1 and e is 3, which picks its second and third characters.
  const int32_t s = std::max(start.Offset - part.WrapOffset(), 0);
  const int32_t e = std::min(end.Offset - part.WrapOffset(), L);
  const TPDFTextCharacters& chars = part.Characters();
  auto whole = [&](bool space) {
    for (const TPDFTextCharacter& c : chars) builder.Append(c.Text);
    // A part that wraps to the next line gets no space, as its word goes on there.
    if (space && part.WordEnded()) builder.Append(QStringLiteral(" "));
    return true;
  };
  auto range = [&](int32_t from, int32_t to) {
    if (from < 0 || from > int32_t(chars.size())) return false;
    to = std::min(to, int32_t(chars.size()));
    for (int32_t i = from; i < to; ++i) builder.Append(chars[size_t(i)].Text);
    return true;
  };
  if ((S == 0 && E == 0) || (S == 0 && W < E) || (E == 0 && S < W) || (S < W && W < E)) return whole(true);
  if (W == E) {
    if (W == S) {
      // The range ends with this word, so no space follows it.
      if (start.Offset == 0 && end.Offset < 0) return whole(false);
      // A part of the same word lying wholly before or after the range fails this test and adds
      // nothing, which is not an error.
      if (L >= s && e >= 0) return range(s, e);
      return true;
    }
    if (S == 0 || S < W) {
      if (end.Offset < 0) return whole(false);
      if (e >= 0) return range(0, e);
    }
    return true;
  }
  // The range starts in this word and runs on past it, so the rest of the part is taken, with the
  // space that follows the word.
  if ((E == 0 || W < E) && W == S && L >= s) {
    if (!range(s, int32_t(chars.size()))) return false;
    if (part.WordEnded()) builder.Append(QStringLiteral(" "));
  }
  return true;
}

void TPDFRecognizedTextUtils::AppendLine(IPDFTextStringBuilder& builder, TPDFPageTextPosition start,
                                         const TPDFTextLine& line, TPDFPageTextPosition end, bool stopAtError) {
  // The last part that went in without stopping; the line break below depends on it.
  const TPDFTextWordPart* handled = nullptr;
  for (const auto& part : line.WordParts()) {
    bool ok = false;
    try {
      ok = AppendPart(builder, start, *part, end);
    } catch (const std::exception&) {
      ok = false;
    }
    // With stopAtError a failed part ends the line. Without it the part is skipped and the rest
    // still goes in.
    if (!ok && stopAtError) break;
    handled = part.Get();
  }
  // Only the conversion of several lines sets stopAtError, so a single line gets no break. An
  // empty builder means the range has not begun, and a break would put a blank line in front of
  // the text.
  if (!stopAtError || line.WordParts().IsEmpty() || builder.Empty()) return;
  const TPDFTextWordPart* last = line.WordParts().Last();
  const int32_t W = last->WordIndex();
  const int32_t count = int32_t(last->Characters().size());
  // A range ending in the last word of the line earns a break only if it reaches the end of that
  // word's part. The end offset may be counted from the part or from the word: with a wrap offset
  // of 5 and 3 characters, 3 and 8 both match.
  const bool endWord = handled == last && W == end.WordIndex &&
                       (end.Offset < 0 || end.Offset == count || end.Offset == last->WrapOffset() + count);
  if (W >= start.WordIndex && (W < end.WordIndex || end.WordIndex == 0 || endWord)) builder.AppendLine();
}

void TPDFRecognizedTextUtils::AppendLines(IPDFTextStringBuilder& builder, TPDFPageTextPosition start,
                                          const TPDFTextLineList& lines, TPDFPageTextPosition end) {
  for (int32_t i = 0; i < lines.Count(); ++i) {
    if (const TPDFTextLine* line = TPDFTextLines::Line(lines, i)) {
      // Lines outside the range may be passed too: their parts add nothing, and AppendLine adds no
      // break for them.
      AppendLine(builder, start, *line, end, true);
    } else {
      // A line of another kind: its text as a whole.
      const QString text = lines.Items(i)->Text();
      for (QChar c : text) builder.Append(QString(c));
      builder.AppendLine();
    }
  }
}

QString TPDFRecognizedTextUtils::ConvertToString(TPDFPageTextPosition start, TPDFPageTextPosition end,
                                                 const TPDFTextLineList& lines) {
  TBiDiStringBuilder builder;
  AppendLines(builder, start, lines, end);
  return builder.EndCurrentLineAndGetString();
}

QString TPDFRecognizedTextUtils::ConvertToString(TPDFPageTextPosition start, TPDFPageTextPosition end,
                                                 const TPDFTextLine& line) {
  TBiDiStringBuilder builder;
  // Passing false keeps the text on one line and lets the remaining parts through when one fails.
  AppendLine(builder, start, line, end, false);
  return builder.EndCurrentLineAndGetString();
}

QString TPDFRecognizedTextUtils::ConvertToString(TPDFPageTextPosition start, TPDFPageTextPosition end,
                                                 const TPDFTextWordPart& part) {
  TBiDiStringBuilder builder;
  // The result is not needed: whatever was added before a failure is still returned, and a part
  // outside the range gives an empty string.
  AppendPart(builder, start, part, end);
  return builder.EndCurrentLineAndGetString();
}

}  // namespace pdf

/*
 * Turns text that arrives in drawing order into reading order, one line at a time. Append extends
 * the current run while the character class stays the same; a class change closes the run through
 * FinishSequence, which files it under the current direction. A change of direction moves the
 * finished stretch into the current line. Ending the line joins its stretches into the result,
 * using two shared lookup tables for character classes and bracket partners.
 */
#include "pdf/text/pdf_bidi.h"

#include <algorithm>

namespace pdf {

TBiDiCharacterClasses::TBiDiCharacterClasses() {
  std::fill(std::begin(FCharacterClasses), std::end(FCharacterClasses), TBiDiCharacterClass::bccUnknown);
  for (int32_t i = 0; i < kBiDiClassRunCount; ++i) {
    const TBiDiClassRun& run = kBiDiClassRuns[i];
    // The counter is wider than Last, so a run ending at 0xFFFF still terminates. Units outside
    // the runs stay bccUnknown.
    for (uint32_t c = run.First; c <= run.Last; ++c) FCharacterClasses[c] = TBiDiCharacterClass(run.Class);
  }
}

const TBiDiCharacterClasses& TBiDiCharacterClasses::Instance() {
  static const TBiDiCharacterClasses instance;  // thread-safe one-time construction
  return instance;
}

TBiDiBrackets::TBiDiBrackets() {
  auto pair = [&](char16_t a, char16_t b) {
    FPairs.emplace_back(a, b);
    FPairs.emplace_back(b, a);
  };
  // Partners here are neighbours: first 0x2768 with count 7 gives 2768/2769 up to 2774/2775.
  auto pairs = [&](char16_t first, int32_t count) {
    for (int32_t i = 0; i < count; ++i) pair(char16_t(first + 2 * i), char16_t(first + 2 * i + 1));
  };
  pair(0x0028, 0x0029);
  pair(0x005B, 0x005D);
  pair(0x007B, 0x007D);
  pair(0x0F3A, 0x0F3B);
  pair(0x0F3C, 0x0F3D);
  pair(0x169B, 0x169C);
  pair(0x2045, 0x2046);
  pair(0x207D, 0x207E);
  pair(0x208D, 0x208E);
  pair(0x2308, 0x2309);
  pair(0x230A, 0x230B);
  pair(0x2329, 0x232A);
  pairs(0x2768, 7);
  pair(0x27C5, 0x27C6);
  pairs(0x27E6, 5);
  pairs(0x2983, 5);
  pair(0x298D, 0x2990);
  pair(0x298E, 0x298F);
  pairs(0x2991, 4);
  pair(0x29D8, 0x29D9);
  pair(0x29DA, 0x29DB);
  pair(0x29FC, 0x29FD);
  pairs(0x2E22, 4);
  pairs(0x3008, 5);
  pairs(0x3014, 4);
  pairs(0xFE59, 3);
  pair(0xFF08, 0xFF09);
  pair(0xFF3B, 0xFF3D);
  pair(0xFF5B, 0xFF5D);
  pair(0xFF5F, 0xFF60);
  pair(0xFF62, 0xFF63);
  // The binary search in TryGetMirroredBracket depends on this order.
  std::sort(FPairs.begin(), FPairs.end());
}

const TBiDiBrackets& TBiDiBrackets::Instance() {
  static const TBiDiBrackets instance;
  return instance;
}

char16_t TBiDiBrackets::TryGetMirroredBracket(char16_t ch) const {
  // Zero is the lowest second value, so the search lands on the entry for ch if there is one.
  auto it = std::lower_bound(FPairs.begin(), FPairs.end(), std::make_pair(ch, char16_t(0)));
  return it != FPairs.end() && it->first == ch ? it->second : ch;
}

void TBiDiSequence::AppendChar(const QString& s) {
  if (FCharacterClass == TBiDiCharacterClass::bccRTL) {
    // The units of one string are stored reversed because AppendMirroredTo reverses the whole run
    // later: "AB" then "C" is kept as "BAC" and comes out as "CAB".
    for (qsizetype i = s.size() - 1; i >= 0; --i) FCharacters += s.at(i);
  } else {
    FCharacters += s;
  }
}

void TBiDiSequence::AppendMirroredTo(QString& builder) const {
  const TBiDiBrackets& brackets = TBiDiBrackets::Instance();
  for (qsizetype i = FCharacters.size() - 1; i >= 0; --i)
    builder += QChar(brackets.TryGetMirroredBracket(FCharacters.at(i).unicode()));
}

QString TBiDiDirectedSequenceCollection::GetDirectedString() const {
  QString result;
  // Runs are taken last to first, but digits keep their order: drawn as "123", space, Hebrew word,
  // the result is the word, a space, "123".
  if (FDirection == TBiDiTextDirection::btdRightToLeft) {
    for (auto it = FRuns.rbegin(); it != FRuns.rend(); ++it) {
      if (it->CharacterClass() == TBiDiCharacterClass::bccNumeric)
        it->AppendTo(result);
      else
        it->AppendMirroredTo(result);
    }
  } else {
    for (const TBiDiSequence& run : FRuns) run.AppendTo(result);
  }
  return result;
}

TBiDiStringBuilder::TBiDiStringBuilder() = default;

void TBiDiStringBuilder::Append(const QString& character) {
  QString s = character;
  if (s.size() == 1 && s.at(0).unicode() == 0) s = QStringLiteral(" ");
  if (s.isEmpty()) return;
  FEmpty = false;
  FEndsWithNewLine = false;
  // The first code unit decides the class of the whole string.
  const TBiDiCharacterClass c = TBiDiCharacterClasses::Instance().GetCharacterClass(s.at(0).unicode());
  if (c != FCurrentBiDiSequence.CharacterClass()) FinishSequence(c);
  FCurrentBiDiSequence.AppendChar(s);
}

void TBiDiStringBuilder::FinishSequence(TBiDiCharacterClass newClass) {
  if (FCurrentBiDiSequence.IsNotEmpty()) {
    auto direct = [&](TBiDiTextDirection direction) {
      // The first directional run also claims the numeric and other runs gathered before it.
      if (FCurrentDirectedSequence.Direction() == TBiDiTextDirection::btdUnknown) {
        FCurrentDirectedSequence.SetDirection(direction);
      } else if (FCurrentDirectedSequence.Direction() != direction) {
        FCurrentLine.push_back(std::move(FCurrentDirectedSequence));
        FCurrentDirectedSequence = TBiDiDirectedSequenceCollection(direction);
      }
    };
    if (FCurrentBiDiSequence.CharacterClass() == TBiDiCharacterClass::bccLTR)
      direct(TBiDiTextDirection::btdLeftToRight);
    else if (FCurrentBiDiSequence.CharacterClass() == TBiDiCharacterClass::bccRTL)
      direct(TBiDiTextDirection::btdRightToLeft);
    FCurrentDirectedSequence.Runs().push_back(std::move(FCurrentBiDiSequence));
  }
  // The old run may have been moved from, so it must be replaced before the next AppendChar.
  FCurrentBiDiSequence = TBiDiSequence(newClass);
}

QString TBiDiStringBuilder::FinishLineAndGetSequenceString() {
  FinishSequence(TBiDiCharacterClass::bccLTR);
  QString line;
  for (const auto& collection : FCurrentLine) line += collection.GetDirectedString();
  if (!FCurrentDirectedSequence.Runs().empty()) line += FCurrentDirectedSequence.GetDirectedString();
  // Only the runs go; the direction carries over to the next line.
  FCurrentDirectedSequence.Runs().clear();
  FCurrentLine.clear();
  qsizetype b = 0, e = line.size();
  while (b < e && line.at(b).unicode() <= 0x20) ++b;
  while (e > b && line.at(e - 1).unicode() <= 0x20) --e;
  return line.mid(b, e - b);
}

void TBiDiStringBuilder::AppendLine() {
  FResultBuilder += FinishLineAndGetSequenceString();
  FResultBuilder += QStringLiteral("\r\n");
  FEndsWithNewLine = true;
}

QString TBiDiStringBuilder::EndCurrentLineAndGetString() {
  // The pending line is consumed here, so a second call returns the same text.
  FResultBuilder += FinishLineAndGetSequenceString();
  return FResultBuilder;
}

}  // namespace pdf

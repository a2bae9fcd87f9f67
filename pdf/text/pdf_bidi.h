#pragma once
// Ordering of recognised text: characters arrive in drawing order and are
// grouped into runs of one class (left-to-right, right-to-left, numeric,
// other); right-to-left stretches are reversed with their brackets mirrored
// and numbers kept left-to-right. A run-based ordering, not the full Unicode
// bidirectional algorithm.

#include "pdf/document/pdf_recognized_content.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

enum class TBiDiCharacterClass : uint8_t { bccUnknown, bccLTR, bccRTL, bccNumeric, bccOther };
enum class TBiDiTextDirection : uint8_t { btdUnknown, btdLeftToRight, btdRightToLeft };

struct TBiDiClassRun {
  uint16_t First;
  uint16_t Last;
  uint8_t Class;
};
extern const TBiDiClassRun kBiDiClassRuns[];
extern const int32_t kBiDiClassRunCount;

// The class of every UTF-16 code unit (Unicode 9.0.0 data; inner code units
// of ranges given by First/Last pairs are unknown). One shared table, built
// on first use.
class TBiDiCharacterClasses {
 public:
  static const TBiDiCharacterClasses& Instance();
  TBiDiCharacterClass GetCharacterClass(char16_t ch) const { return FCharacterClasses[ch]; }

 private:
  TBiDiCharacterClasses();
  TBiDiCharacterClass FCharacterClasses[65536];
};

// The paired brackets (60 pairs, both ways).
class TBiDiBrackets {
 public:
  static const TBiDiBrackets& Instance();
  // The partner bracket, or the character itself.
  char16_t TryGetMirroredBracket(char16_t ch) const;
  int32_t Count() const { return int32_t(FPairs.size()); }

 private:
  TBiDiBrackets();
  std::vector<std::pair<char16_t, char16_t>> FPairs;  // sorted by the first
};

// A run of characters of one class.
class TBiDiSequence {
 public:
  explicit TBiDiSequence(TBiDiCharacterClass characterClass) : FCharacterClass(characterClass) {}
  TBiDiCharacterClass CharacterClass() const { return FCharacterClass; }
  bool IsNotEmpty() const { return !FCharacters.isEmpty(); }
  void AppendChar(const QString& s);
  void AppendTo(QString& builder) const { builder += FCharacters; }
  void AppendMirroredTo(QString& builder) const;

 private:
  TBiDiCharacterClass FCharacterClass;
  QString FCharacters;
};

// Runs of one direction.
class TBiDiDirectedSequenceCollection {
 public:
  explicit TBiDiDirectedSequenceCollection(TBiDiTextDirection direction) : FDirection(direction) {}
  TBiDiTextDirection Direction() const { return FDirection; }
  void SetDirection(TBiDiTextDirection direction) { FDirection = direction; }
  std::vector<TBiDiSequence>& Runs() { return FRuns; }
  QString GetDirectedString() const;

 private:
  TBiDiTextDirection FDirection;
  std::vector<TBiDiSequence> FRuns;
};

class TBiDiStringBuilder : public IPDFTextStringBuilder {
 public:
  TBiDiStringBuilder();
  void Append(const QString& character) override;
  void AppendLine() override;
  QString EndCurrentLineAndGetString() override;
  bool Empty() const override { return FEmpty; }
  bool EndsWithNewLine() const override { return FEndsWithNewLine; }
  // The length of the finished text in code units.
  int32_t Length() const { return int32_t(FResultBuilder.size()); }
  void FinishSequence(TBiDiCharacterClass newClass);
  QString FinishLineAndGetSequenceString();

 private:
  QString FResultBuilder;
  std::vector<TBiDiDirectedSequenceCollection> FCurrentLine;
  TBiDiDirectedSequenceCollection FCurrentDirectedSequence{TBiDiTextDirection::btdUnknown};
  TBiDiSequence FCurrentBiDiSequence{TBiDiCharacterClass::bccLTR};
  bool FEndsWithNewLine = false;
  bool FEmpty = true;
};

}  // namespace pdf

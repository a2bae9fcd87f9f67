#pragma once
// Small classes beside the PDF object classes: the incremental keyword
// matcher, the operand stack of content-stream parsing, the dash pattern of
// lines, the generator of unused resource names and the blend-mode names.

#include "pdf/core/pdf_lexer.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_records.h"
#include "pdf/core/pdf_referenced.h"

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pdf {

// Recognises a byte sequence in input fed one byte at a time. A byte that
// breaks a partial match is tested again against the shorter prefixes of the
// sequence, so an occurrence that starts inside a broken partial match is
// found ("eendstream" holds "endstream", "oobj" holds "obj"). It is the
// lexer's keyword matcher, under the name the filters and content parsing use.
class TPDFTokenDescription : public TPDFKeywordMatcher {
 public:
  // The token is the text's characters taken as bytes.
  explicit TPDFTokenDescription(const QString& description);
  // An empty sequence aborts silently (EPDFAbortException).
  explicit TPDFTokenDescription(const std::vector<uint8_t>& sequence);
  explicit TPDFTokenDescription(std::string_view sequence) : TPDFKeywordMatcher(sequence) {}

  // A new matcher over the same sequence, reset.
  static TPDFTokenDescription BeginCompare(const TPDFTokenDescription& token) {
    return TPDFTokenDescription(token.Sequence());
  }
  int32_t SequenceLength() const { return int32_t(TPDFKeywordMatcher::SequenceLength()); }
  int32_t Index() const { return int32_t(TPDFKeywordMatcher::Index()); }
};

// The operand stack of content-stream parsing: it holds one reference to each
// operand; pops hand the operand over or release it after reading.
class TPDFCommandOperandStack : public TPDFReferencedObject {
 public:
  int32_t Count() const { return int32_t(FStack.size()); }
  void Clear() { FStack.clear(); }
  void Push(TPDFBase* object);
  // The top operand handed to the caller; empty on an empty stack.
  TPDFRef<TPDFBase> PopAsObject();
  // The top operand when it is an array; any other operand is dropped.
  TPDFRef<TPDFArray> PopAsArray();
  // An integer operand's value, else 0.
  int32_t PopAsInteger();
  // A real or integer operand's value, else 0.
  float PopAsSingle();
  // The raw bytes of a name or string operand, else empty.
  std::string PopAsString();
  std::vector<uint8_t> PopAsBytes();
  // The raw bytes of a name or string on top (popped); any other operand stays.
  std::string TryPopLastName();
  // The operand `depth` places below the top (0 = top), null outside the stack.
  TPDFBase* Peek(int32_t depth = 0) const;

 private:
  std::vector<TPDFRef<TPDFBase>> FStack;
};

// A dash pattern with its phase; an empty pattern is a solid line.
class TPDFLineStyle : public TPDFReferencedObject {
 public:
  TPDFLineStyle() = default;
  TPDFLineStyle(std::vector<double> pattern, double phase) : FPattern(std::move(pattern)), FPhase(phase) {}
  // Pattern from an array of numbers, phase from a number; either may be
  // null. A value of another kind raises EPDFInvalidCastException.
  TPDFLineStyle(const TPDFBase* pattern, const TPDFBase* phase);
  explicit TPDFLineStyle(const TPDFBase* pattern) : TPDFLineStyle(pattern, nullptr) {}
  // [pattern phase] when the array has exactly two elements of those kinds,
  // else a solid line with phase 0.
  static TPDFRef<TPDFLineStyle> Create(const TPDFArray* parameters);

  const std::vector<double>& Pattern() const { return FPattern; }
  double Phase() const { return FPhase; }
  bool IsDashed() const { return !FPattern.empty(); }
  // [pattern phase]; null for a solid line.
  TPDFRef<TPDFArray> ToArray() const;
  TPDFRef<TPDFArray> PatternToArray() const;

 private:
  std::vector<double> FPattern;
  double FPhase = 0;
};

// Hands out resource names not used yet in a resource dictionary.
class TPDFNamedObjectDictionary {
 public:
  TPDFNamedObjectDictionary(std::string resourceKey, std::string prefix)
      : FResourceKey(std::move(resourceKey)), FPrefix(std::move(prefix)) {}
  const std::string& ResourceKey() const { return FResourceKey; }
  // Prefix and counter, skipping names the dictionary holds.
  std::string GetNewResourceName(const TPDFStringReferencedObjectDictionary& dictionary);
  // `name` when free, else prefix and counter as above.
  std::string GetNewResourceName(const TPDFStringReferencedObjectDictionary& dictionary, const std::string& name);
  // The same over the keys of a PDF dictionary.
  std::string GetNewResourceName(const TPDFDictionary& dictionary);
  std::string GetNewResourceName(const TPDFDictionary& dictionary, const std::string& name);
  bool ContainsValue(int32_t value) const;
  void ClearResourceNames() {
    FDictionary.clear();
    FNextResourceNumber = 0;
  }
  // Names given out with the numbers of their objects (filled by the users).
  std::unordered_map<std::string, int32_t>& Names() { return FDictionary; }
  int32_t NextResourceNumber() const { return FNextResourceNumber; }

 private:
  template <class Contains>
  std::string NewName(const Contains& contains);
  std::unordered_map<std::string, int32_t> FDictionary;
  std::string FResourceKey;
  std::string FPrefix;
  int32_t FNextResourceNumber = 0;
};

class TPDFBlendModeDictionary {
 public:
  static QString ToString(TPDFBlendMode value);
  // Exact, case-sensitive names.
  static bool TryGetValue(std::string_view key, TPDFBlendMode& value);
  // bmNormal for unknown names.
  static TPDFBlendMode ToValue(std::string_view name);
};

}  // namespace pdf

#pragma once
// A small PostScript machine: enough of the language to run the clear-text and
// the eexec-encrypted parts of Type 1 font programs. It has a tokenizer
// (TPDFPostScriptFileParser), an interpreter with an operand stack, a
// dictionary stack and the three built-in dictionaries, and a registry of
// operators by name (TPDFPostScriptOperatorFactory).
//
// The machine works on the engine's counted objects: integers are TPDFInteger,
// reals TPDFDouble (or a plain TPDFNumericObject), literal names TPDFName,
// strings TPDFString, booleans TPDFBoolean, arrays and procedures TPDFArray.
// There is no executable flag, no save/restore and no access attributes.
//
// Hostile programs are bounded: procedure nesting, stack depths, the sizes made
// by `array`, `string` and `dict`, the passes of `for` and the operators run by
// one interpreter all have limits (the MaxPostScript* fields of TPDFLimits);
// passing one ends the run with EPDFAbortException.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_referenced.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pdf {

class TPDFPostScriptInterpreter;
class TPDFPostScriptOperatorFactory;

// A string read by the tokenizer.
class TPDFPostScriptString : public TPDFString {
 public:
  using TPDFString::TPDFString;
};

// An executable name as the lexer first reads it; stays as it is only inside
// square brackets.
class TPDFPostScriptOperatorName : public TPDFPostScriptString {
 public:
  using TPDFPostScriptString::TPDFPostScriptString;
};

class TPDFPostScriptMark : public TPDFReferencedObject {};

// A procedure read from braces (an array in square brackets is a plain TPDFArray).
class TPDFPostScriptProcedure : public TPDFArray {};

// A dictionary whose entries keep their insertion order; keys are exact
// strings. `Add` appends (a second entry with a key already present is found
// by no lookup: the first one wins); `SetValue` replaces the first entry's
// value in place, which is what `def` and `put` do.
class TPDFPostScriptDictionary : public TPDFReferencedObject {
 public:
  struct TEntry {
    std::string Key;
    TPDFRef<TPDFReferencedObject> Value;
  };
  explicit TPDFPostScriptDictionary(int32_t capacity = 0);

  int32_t Count() const noexcept { return int32_t(FItems.size()); }
  const TEntry& Items(int32_t index) const { return FItems.at(size_t(index)); }

  bool TryGetValue(const std::string& key, TPDFReferencedObject*& value) const;
  bool ContainsKey(const std::string& key) const { return FIndex.count(key) != 0; }
  bool TryGetIndex(const std::string& key, int32_t& index) const;
  // ContainsKey of the text of a string or name; false for anything else.
  bool Contains(const TPDFReferencedObject* key) const;
  TPDFReferencedObject* GetObject(const std::string& key) const;

  bool GetBoolean(const std::string& key) const;
  double GetDouble(const std::string& key, double defaultValue) const;
  int32_t GetInteger(const std::string& key, int32_t defaultValue) const;
  std::string GetString(const std::string& key) const;
  // Six or more numbers: the first six; anything else the identity.
  std::array<double, 6> GetMatrix(const std::string& key) const;

  void Add(const std::string& key, TPDFReferencedObject* value);
  void Add(const std::string& key, const std::string& value);
  void Add(const std::string& key, bool value);
  void Add(const std::string& key, double value);
  void Add(const std::string& key, int32_t value);
  // Appends only when `key` is a string or a name.
  void Add(const TPDFReferencedObject* key, TPDFReferencedObject* value);
  // Replaces the first entry with that key, or appends.
  void SetValue(const std::string& key, TPDFReferencedObject* value);
  void Remove(const std::string& key);
  void Clear();

 private:
  void Reindex();
  std::vector<TEntry> FItems;
  std::unordered_map<std::string, size_t> FIndex;  // key -> first entry
};

// The operand or dictionary stack. Places above the live depth keep their
// objects until overwritten, so an operator may use what it pops without
// taking references of its own.
class TPDFPostScriptStack {
 public:
  explicit TPDFPostScriptStack(int32_t maxCount = TPDFLimits::Default().MaxPostScriptOperandStack)
      : FMaxCount(maxCount) {}
  int32_t Count() const noexcept { return FCount; }
  void Push(TPDFReferencedObject* object);
  TPDFReferencedObject* Pop();
  TPDFReferencedObject* Peek() const { return PeekAtIndex(0); }
  TPDFReferencedObject* PeekAtIndex(int32_t index) const;
  // The bottom-first place `index` (0 the bottom), nullptr outside.
  TPDFReferencedObject* At(int32_t index) const;
  // Pops a number: integers and reals give their value, any other PDF
  // object (and an empty stack) the invalid marker −2147483647; a dictionary,
  // mark, file or other non-PDF object raises EPDFInvalidCastException.
  double PopAsDouble();
  void Exchange();
  void Clear();

 private:
  std::vector<TPDFRef<TPDFReferencedObject>> FList;
  int32_t FCount = 0;
  int32_t FMaxCount;
};

// An operator object: what an executable name turns into.
class TPDFPostScriptOperator : public TPDFBase {
 public:
  virtual std::string GetName() const { return {}; }
  virtual void Execute(TPDFPostScriptInterpreter& interpreter) = 0;
};

// "%" up to the line end, without the "%"; runs as nothing.
class TPDFPostScriptComment : public TPDFPostScriptOperator {
 public:
  explicit TPDFPostScriptComment(std::string text) : FText(std::move(text)) {}
  const std::string& Text() const noexcept { return FText; }
  void Execute(TPDFPostScriptInterpreter&) override {}

 private:
  std::string FText;
};

// An executable name no operator has; runs as nothing.
class TPDFPostScriptGetDictionaryElementOperator : public TPDFPostScriptOperator {
 public:
  explicit TPDFPostScriptGetDictionaryElementOperator(std::string key) : FKey(std::move(key)) {}
  const std::string& Key() const noexcept { return FKey; }
  std::string GetName() const override { return FKey; }
  void Execute(TPDFPostScriptInterpreter&) override {}

 private:
  std::string FKey;
};

// Name -> creation function. The first registration of a name stays.
class TPDFPostScriptOperatorFactory {
 public:
  using TCreate = std::function<TPDFPostScriptOperator*()>;
  bool RegisterOperator(const std::string& name, TCreate create);
  void UnregisterOperator(const std::string& name) { FClasses.erase(name); }
  // A new operator object, or nullptr for an unknown name.
  TPDFPostScriptOperator* Create(const std::string& name) const;
  bool Contains(const std::string& name) const { return FClasses.count(name) != 0; }
  int32_t Count() const noexcept { return int32_t(FClasses.size()); }

 private:
  std::unordered_map<std::string, TCreate> FClasses;
};

// Holds every array and dictionary a run makes and empties them when it goes,
// so that containers a program put into one another (a cycle of counted
// references) are freed with the run. What must outlive the run is copied
// out before (the Type 1 program copies its CharStrings and Metrics).
class TPDFPostScriptContainerTracker {
 public:
  TPDFPostScriptContainerTracker() = default;
  TPDFPostScriptContainerTracker(const TPDFPostScriptContainerTracker&) = delete;
  TPDFPostScriptContainerTracker& operator=(const TPDFPostScriptContainerTracker&) = delete;
  ~TPDFPostScriptContainerTracker();
  void Track(TPDFReferencedObject* container) { FItems.emplace_back(container); }

 private:
  std::vector<TPDFRef<TPDFReferencedObject>> FItems;
};

// The factory with the 54 operators of the Type 1 machine, filled on first
// use (thread-safe) and read-only afterwards.
TPDFPostScriptOperatorFactory& PDFPostScriptOperatorFactory();

// The tokenizer over one byte array. Executable names become operator objects
// of `factory` (unknown ones TPDFPostScriptGetDictionaryElementOperator).
class TPDFPostScriptFileParser : public TPDFReferencedObject {
 public:
  explicit TPDFPostScriptFileParser(std::vector<uint8_t> data, int64_t position = 0,
                                    const TPDFPostScriptOperatorFactory* factory = nullptr,
                                    const TPDFLimits& limits = TPDFLimits::Default(),
                                    std::shared_ptr<TPDFPostScriptContainerTracker> tracker = nullptr);
  // Every object up to the end of the data (or a closing "}").
  TPDFReferencedObjects ReadObjects();
  // The next object; nullptr at the end, at "}" (Closed is then set) and at a
  // stray ")" or "]".
  TPDFRef<TPDFReferencedObject> ReadNextObject();
  // Raw bytes for `readstring`: one white-space separator is skipped, then up
  // to `count` bytes are returned and the position moves on by `count`.
  std::vector<uint8_t> ReadString(int32_t count);
  bool Closed() const noexcept { return FClosed; }
  int64_t Position() const noexcept { return FPosition; }
  const std::vector<uint8_t>& Data() const noexcept { return FData; }

  static bool IsWhiteSpace(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
  static bool IsDelimiter(uint8_t c) {
    return c == '%' || c == '/' || c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
  }

 private:
  TPDFRef<TPDFReferencedObject> ReadObject(int32_t depth, bool resolveOperators);
  std::string ReadRegular();
  std::string ReadLiteralString();
  TPDFRef<TPDFBase> ParseNumberToken(const std::string& token, size_t& used) const;
  TPDFRef<TPDFReferencedObject> MakeExecutable(const std::string& name, bool resolve) const;
  int Peek() const { return FPosition < int64_t(FData.size()) ? FData[size_t(FPosition)] : -1; }

  std::vector<uint8_t> FData;
  int64_t FPosition;
  const TPDFPostScriptOperatorFactory* FFactory;
  TPDFLimits FLimits;
  bool FClosed = false;
  int64_t FTokens = 0;
  std::string FPending;  // the unread rest of a token after a radix number
  std::shared_ptr<TPDFPostScriptContainerTracker> FTracker;
};

// The interpreter. Definitions persist across runs of one interpreter.
class TPDFPostScriptInterpreter {
 public:
  explicit TPDFPostScriptInterpreter(const TPDFLimits& limits = TPDFLimits::Default());
  ~TPDFPostScriptInterpreter();
  TPDFPostScriptInterpreter(const TPDFPostScriptInterpreter&) = delete;
  TPDFPostScriptInterpreter& operator=(const TPDFPostScriptInterpreter&) = delete;

  TPDFPostScriptStack& Stack() noexcept { return FStack; }
  TPDFPostScriptStack& DictionaryStack() noexcept { return FDictionaryStack; }
  TPDFPostScriptDictionary* FontDirectory() const noexcept { return FFontDirectory.Get(); }
  TPDFPostScriptDictionary* SystemDictionary() const noexcept { return FSystemDictionary.Get(); }
  TPDFPostScriptDictionary* UserDictionary() const noexcept { return FUserDictionary.Get(); }
  TPDFPostScriptFileParser* Parser() const noexcept { return FParser.Get(); }
  void SetParser(TPDFPostScriptFileParser* parser) { FParser.Reset(parser); }
  const TPDFLimits& Limits() const noexcept { return FLimits; }

  void Execute(const TPDFReferencedObjects& objects);
  // Runs a procedure's elements.
  void Execute(const TPDFArray& procedure);
  // Streaming run: the tokenizer over `data` is the current file; `closefile`
  // ends it.
  void Execute(std::vector<uint8_t> data);
  void ExecuteObject(TPDFReferencedObject* object);
  void CloseFile() noexcept { FFileIsClosed = true; }
  bool FileIsClosed() const noexcept { return FFileIsClosed; }
  // Counts one operation against the bound (for passes of `for`).
  void CountOperation();
  // The containers of this interpreter's runs; tokenizers made for it share them.
  const std::shared_ptr<TPDFPostScriptContainerTracker>& Tracker() const noexcept { return FTracker; }
  void Track(TPDFReferencedObject* container) { FTracker->Track(container); }
  // Counts elements a run makes against the bound.
  void Allocate(int64_t elements);

 private:
  TPDFLimits FLimits;
  std::shared_ptr<TPDFPostScriptContainerTracker> FTracker;
  TPDFPostScriptStack FDictionaryStack;
  bool FFileIsClosed = false;
  TPDFRef<TPDFPostScriptDictionary> FFontDirectory;
  TPDFRef<TPDFPostScriptDictionary> FSystemDictionary;
  TPDFRef<TPDFPostScriptDictionary> FUserDictionary;
  TPDFRef<TPDFPostScriptFileParser> FParser;
  TPDFPostScriptStack FStack;
  int64_t FOperations = 0;
  int64_t FAllocated = 0;
  int32_t FExecDepth = 0;
};

// `definefont`: a Type 1 font program read from the dictionary (defined with
// the classic Type 1 program); nullptr when it cannot be made.
TPDFReferencedObject* PDFPostScriptDefineFont(TPDFPostScriptDictionary& dictionary);
// The CharStrings of a font object that `definefont` made, or nullptr when
// `object` is no font.
TPDFPostScriptDictionary* PDFPostScriptFontCharStrings(TPDFReferencedObject* object);

}  // namespace pdf

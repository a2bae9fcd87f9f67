#pragma once
// The lexer: turns bytes into PDF objects. TPDFBaseParser knows the general
// syntax (white-space, comments, numbers, names, literal strings, arrays,
// dictionaries, booleans, null, bare tokens); TPDFStructureParser adds what the
// file structure needs (references, hexadecimal strings, streams, the binding
// to the object table). Derived parsers (content streams, CMaps, font
// programs) change the lexer only through the virtual operations below.
//
// Malformed input ends a read with the silent EPDFAbortException.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_encryption_info.h"
#include "pdf/core/pdf_lexer.h"
#include "pdf/core/pdf_objects.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pdf {

class TPDFObjectTable;

class TPDFBaseParser : public TPDFReferencedObject {
 public:
  using TDataProvider = TPDFDataProvider;
  using TStreamProvider = TPDFStreamProvider;
  using TBytesProvider = TPDFBytesProvider;

  TPDFBaseParser();
  TPDFBaseParser(TPDFSharedBytes bytes, int64_t position);
  TPDFBaseParser(std::vector<uint8_t> bytes, int64_t position);
  ~TPDFBaseParser() override;

  void SetData(TPDFSharedBytes bytes, int64_t offset);
  void SetData(std::vector<uint8_t> bytes, int64_t offset) { SetData(PDFMakeSharedBytes(std::move(bytes)), offset); }
  void SetStream(TPDFSharedBytes stream, int64_t startPosition);
  // A new provider over the other provider's stream or byte array, at the position.
  void SetDataProvider(const TDataProvider& other, int64_t position);
  TDataProvider* GetDataProvider() const { return FDataProvider.get(); }
  uint8_t GetCurrent() const { return FDataProvider->Current(); }
  int64_t Position() const { return FDataProvider->Position(); }
  void SetPosition(int64_t position) { FDataProvider->SetPosition(position); }
  bool ReadNext() { return FDataProvider->ReadNext(); }
  bool ReadPrev() { return FDataProvider->ReadPrev(); }
  bool AtEnd() const { return FDataProvider->IsEOF(); }

  // The dictionary at the start of the bytes, or null when they do not start
  // (after white-space and comments) with "<<".
  TPDFRef<TPDFDictionary> ReadDictionary(std::vector<uint8_t> bytes);
  TPDFRef<TPDFBase> ReadObject(TPDFSharedBytes stream, int64_t position);
  TPDFRef<TPDFBase> ReadObject(std::vector<uint8_t> bytes, int64_t position);
  // The next object, or null.
  TPDFRef<TPDFBase> ParseObject(bool isPanoseValue = false);
  TPDFRef<TPDFDictionary> ParseDictionary();
  TPDFRef<TPDFBase> ParseName();
  TPDFRef<TPDFBase> ParseComment();
  // One number; its value when it is an integer, else the invalid marker.
  int32_t ReadInteger();
  bool SkipSpaces(bool ignoreComment);
  bool SkipInvalidHexSymbols(bool& hasUnknownValue, bool ignoreComment);
  void SaveCurrentPosition() { FStoredCurrentPosition = Position(); }
  void RestoreCurrentPosition() { SetPosition(FStoredCurrentPosition); }
  TPDFRef<TPDFStream> CreateStream(TPDFDictionary* dictionary, std::vector<uint8_t> data);
  // The stream of count bytes at start of the data read.
  TPDFRef<TPDFStream> CreateStream(TPDFDictionary* dictionary, int64_t start, int64_t count);
  TPDFEncryptionInfoPtr StreamEncryption(TPDFDictionary* dictionary);

  bool IsSpace() const { return !AtEnd() && PDFIsWhiteSpace(GetCurrent()); }
  bool IsDigit() const { return !AtEnd() && PDFIsDigit(GetCurrent()); }
  bool IsDecimalSeparator() const { return !AtEnd() && PDFIsDecimalSeparator(GetCurrent()); }
  bool IsHexDigit() const { return !AtEnd() && PDFIsHexDigit(GetCurrent()); }
  int GetCurrentDigit() const { return PDFHexDigitValue(GetCurrent()); }

  // Virtual operations, in the order derived parsers rely on.
  virtual TPDFRef<TPDFBase> ParseToken();
  virtual TPDFRef<TPDFDictionary> CreateDictionary();
  virtual std::string ConvertToString(std::string bytes);
  virtual TPDFRef<TPDFBase> ParseString();
  virtual bool SkipSpacesAndComments();
  virtual TPDFEncryptionInfoPtr GetEncryptionInfo();
  virtual TPDFRef<TPDFBase> ParseCustomObject(bool isPanoseValue);
  virtual TPDFRef<TPDFBase> ParseNumber();
  virtual bool IsRegularCharacter() const { return PDFIsRegularCharacter(GetCurrent()); }
  virtual bool IsTokenCharacter() const { return IsRegularCharacter(); }
  virtual bool IgnoreComments() const { return true; }

 protected:
  TPDFRef<TPDFBase> ParseSignedNumber();
  TPDFRef<TPDFBase> ParseArray();
  // Matches a keyword byte by byte after white-space and comments; on a
  // mismatch the lexer returns to the keyword's first byte.
  bool ParseKeyword(TPDFKeywordMatcher& matcher);
  std::string ReadTokenString();
  // Passes over a word or number that stands where a dictionary key belongs;
  // false when the dictionary ends there instead.
  virtual bool SkipStrayToken();
  // Depth of arrays and dictionaries being parsed.
  int32_t FDepth = 0;

 private:
  void EnterNesting();

  std::unique_ptr<TDataProvider> FDataProvider;
  // Positions of "[" whose array was found incomplete in the current data.
  // Parsing from a position always ends the same way, so a second attempt
  // gives its result at once; without this, incomplete arrays nested in
  // dictionaries are parsed again at every level, in exponential time.
  std::unordered_set<int64_t> FIncompleteArrays;
  int64_t FStoredCurrentPosition = 0;
  TPDFKeywordMatcher FBooleanTrueToken{"true"};
  TPDFKeywordMatcher FBooleanFalseToken{"false"};
  TPDFKeywordMatcher FNullToken{"null"};

  friend class TPDFNestingGuard;
};

class TPDFStructureParser : public TPDFBaseParser {
 public:
  TPDFStructureParser() = default;
  explicit TPDFStructureParser(TPDFObjectTable* repository) : FRepository(repository) {}

  void SetRepository(TPDFObjectTable* repository) { FRepository = repository; }
  TPDFObjectTable* Repository() const { return FRepository; }
  bool IsEOF() const { return GetIsEOF(); }

  // At "<<" a dictionary, followed by its stream when "stream" comes next; at
  // a single "<" a hexadecimal string; null when the current byte is not "<".
  TPDFRef<TPDFBase> ReadDictionaryOrStream();
  // Collects bytes from the current one up to `token` followed by
  // white-space (see the source for the look-ahead rules). At the end of the
  // data every byte read is the data.
  void ReadDataUntilToken(TPDFKeywordMatcher& token, bool stopAtFirst, const TPDFKeywordMatcher* secondToken,
                          int32_t trimCount, std::vector<uint8_t>& data);
  // Inline data of a known count or, for a count of 0, below 0 or the
  // invalid marker, up to the token.
  void ReadStreamData(int32_t count, TPDFKeywordMatcher& token, std::vector<uint8_t>& data);

  virtual bool GetIsEOF() const { return AtEnd(); }
  virtual bool CheckDataEnd() { return true; }
  virtual TPDFRef<TPDFBase> ParseHexadecimalString(bool isPanoseValue);

  TPDFRef<TPDFDictionary> CreateDictionary() override;
  TPDFEncryptionInfoPtr GetEncryptionInfo() override;
  TPDFRef<TPDFBase> ParseCustomObject(bool isPanoseValue) override;
  TPDFRef<TPDFBase> ParseNumber() override;

 protected:
  // The stream's "Length" as stored: an integer, or a reference resolved
  // through the object table; 0 when unknown.
  int64_t StreamLength(const TPDFDictionary& dictionary);
  // The start and the count of the stream's bytes; the position is left after them.
  std::pair<int64_t, int64_t> ReadStreamContent(int64_t length);

  TPDFKeywordMatcher FEndStreamToken{"endstream"};
  TPDFKeywordMatcher FStreamToken{"stream"};
  TPDFObjectTable* FRepository = nullptr;
};

// Parses one indirect object of an encrypted document: every literal and
// hexadecimal string is deciphered with the object's number and generation.
class TPDFEncryptedStructureParser : public TPDFStructureParser {
 public:
  TPDFEncryptedStructureParser(TPDFObjectTable* repository, int32_t number, int32_t generation)
      : TPDFStructureParser(repository), FNumber(number), FGeneration(generation) {}
  std::string ConvertToString(std::string bytes) override;
  // The "Contents" of a signature dictionary is stored without encryption:
  // puts the bytes as read back into every signature dictionary of the object.
  void RestoreSignatureContents(TPDFBase* object);

 private:
  int32_t FNumber;
  int32_t FGeneration;
  // Deciphered strings with the bytes they were read from.
  std::vector<std::pair<std::string, std::string>> FDeciphered;
};

}  // namespace pdf

/*
 * Turns the bytes of a PDF file into objects by recursive descent: ParseObject looks at the
 * current byte, picks a rule and builds a name, string, number, array or other object. The rules
 * share one data provider and its position, so each leaves the position behind what it consumed,
 * or puts it back when a guess fails. The structure parser adds references, hexadecimal strings,
 * dictionaries and streams by overriding ParseNumber and ParseCustomObject; the encrypted one
 * deciphers strings in ConvertToString. A null result means that no object could be built at this
 * place, while PDFLexerAbort gives up the read.
 */
#include "pdf/core/pdf_parser.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_object_table.h"

#include <cmath>
#include <string_view>

namespace pdf {

// Counts the nesting of arrays and dictionaries of one parser; a file that
// nests deeper than the limit ends the read.
class TPDFNestingGuard {
 public:
  // If EnterNesting aborts, the constructor has not finished and the destructor does not run; that
  // is why the depth is raised only after the check.
  explicit TPDFNestingGuard(TPDFBaseParser& parser) : FParser(parser) { FParser.EnterNesting(); }
  // Runs on early returns and on exceptions too, so FDepth falls back to the level of the caller
  // however ParseArray or ParseDictionary ends.
  ~TPDFNestingGuard() { --FParser.FDepth; }
  TPDFNestingGuard(const TPDFNestingGuard&) = delete;
  TPDFNestingGuard& operator=(const TPDFNestingGuard&) = delete;

 private:
  TPDFBaseParser& FParser;
};

void TPDFBaseParser::EnterNesting() {
  if (FDepth >= TPDFLimits::Default().MaxNestingDepth) PDFLexerAbort();
  ++FDepth;
}

// An empty provider instead of a null pointer: the reading methods use FDataProvider without a
// check, so it has to exist before SetData or SetStream is called.
TPDFBaseParser::TPDFBaseParser() : FDataProvider(std::make_unique<TBytesProvider>(nullptr, 0)) {}

TPDFBaseParser::TPDFBaseParser(TPDFSharedBytes bytes, int64_t position)
    : FDataProvider(std::make_unique<TBytesProvider>(std::move(bytes), position)) {}

TPDFBaseParser::TPDFBaseParser(std::vector<uint8_t> bytes, int64_t position)
    : TPDFBaseParser(PDFMakeSharedBytes(std::move(bytes)), position) {}

TPDFBaseParser::~TPDFBaseParser() = default;

void TPDFBaseParser::SetData(TPDFSharedBytes bytes, int64_t offset) {
  FDataProvider = std::make_unique<TBytesProvider>(std::move(bytes), offset);
  // The set holds byte positions of the previous data. Kept, they would make ParseObject reject a
  // sound array that happens to start at the same offset in the new data.
  FIncompleteArrays.clear();
}

void TPDFBaseParser::SetStream(TPDFSharedBytes stream, int64_t startPosition) {
  FDataProvider = std::make_unique<TStreamProvider>(std::move(stream), startPosition);
  FIncompleteArrays.clear();
}

// Goes through SetStream or SetData, so the parser gets a provider with its own position over the
// bytes of the other one, and the remembered arrays are dropped as well.
void TPDFBaseParser::SetDataProvider(const TDataProvider& other, int64_t position) {
  if (other.IsStream())
    SetStream(other.GetStream(), position);
  else
    SetData(other.GetData(), position);
}

// Replaces the data of the parser; a caller in the middle of other data loses its place there. The
// result is null when the bytes do not begin, after white-space and comments, with "<<".
TPDFRef<TPDFDictionary> TPDFBaseParser::ReadDictionary(std::vector<uint8_t> bytes) {
  SetData(std::move(bytes), 0);
  return ParseDictionary();
}

TPDFRef<TPDFBase> TPDFBaseParser::ReadObject(TPDFSharedBytes stream, int64_t position) {
  SetStream(std::move(stream), position);
  return ParseObject(false);
}

TPDFRef<TPDFBase> TPDFBaseParser::ReadObject(std::vector<uint8_t> bytes, int64_t position) {
  SetData(std::move(bytes), position);
  return ParseObject(false);
}

// True means that the current byte is the first of something to parse, false that the data are
// used up. Callers rely on this to read GetCurrent without another end check.
bool TPDFBaseParser::SkipSpacesAndComments() {
  while (!AtEnd()) {
    const uint8_t b = GetCurrent();
    if (PDFIsWhiteSpace(b)) {
      ReadNext();
    } else if (b == '%') {
      // Stops on the line end, not behind it; the next round of the outer loop takes that byte as
      // white-space.
      while (ReadNext() && GetCurrent() != 10 && GetCurrent() != 13) {
      }
    } else {
      return true;
    }
  }
  return false;
}

// With ignoreComment false a "%" counts as content and stays the current byte.
bool TPDFBaseParser::SkipSpaces(bool ignoreComment) {
  if (ignoreComment) return SkipSpacesAndComments();
  while (!AtEnd() && PDFIsWhiteSpace(GetCurrent())) ReadNext();
  return !AtEnd();
}

// Passes over "?" in a hexadecimal string and notes that one was seen. The flag is only ever
// raised, so the caller has to start it at false and can collect it over many calls.
bool TPDFBaseParser::SkipInvalidHexSymbols(bool& hasUnknownValue, bool ignoreComment) {
  for (;;) {
    if (!SkipSpaces(ignoreComment)) return false;
    if (GetCurrent() != '?') return true;
    hasUnknownValue = true;
    ReadNext();
  }
}

// Expects the position on "%", which the first ReadNext steps over. Of a CR LF pair only the CR is
// taken; the LF is left behind as white-space.
TPDFRef<TPDFBase> TPDFBaseParser::ParseComment() {
  std::string text;
  while (ReadNext()) {
    const uint8_t b = GetCurrent();
    if (b == 10 || b == 13) {
      ReadNext();
      break;
    }
    text.push_back(static_cast<char>(b));
  }
  return TPDFRef<TPDFBase>(new TPDFComment(std::move(text)));
}

// On success the position is behind the last byte of the keyword. On a mismatch it is on the first
// byte after the skipped white-space and comments, which may be later than where the call began.
bool TPDFBaseParser::ParseKeyword(TPDFKeywordMatcher& matcher) {
  matcher.Reset();
  if (!SkipSpacesAndComments()) return false;
  const int64_t start = Position();
  for (;;) {
    const size_t before = matcher.Index();
    if (matcher.Compare(GetCurrent())) {
      ReadNext();
      return true;
    }
    // A matching byte moves the matcher on by exactly one; any other change of the index means
    // that the byte broke the sequence. Running out of data halfway counts as a mismatch too.
    if (matcher.Index() != before + 1 || !ReadNext()) {
      // Not the keyword: back to its first byte, so that a bare token such as
      // "fill" is read whole.
      matcher.Reset();
      SetPosition(start);
      return false;
    }
  }
}

// Null has several causes: no data left, a stray ")" or "]" that has been consumed, or an array
// that could not be completed. isPanoseValue only matters to hexadecimal strings and is handed on
// to ParseCustomObject.
TPDFRef<TPDFBase> TPDFBaseParser::ParseObject(bool isPanoseValue) {
  if (AtEnd()) return nullptr;
  TPDFRef<TPDFBase> comment;
  if (GetCurrent() == '%') {
    comment = ParseComment();
    if (!IgnoreComments()) return comment;
  }
  // With comments ignored, a leading comment is returned only when nothing but white-space and
  // comments follows it; otherwise it is dropped in favour of the object behind it.
  if (!SkipSpacesAndComments()) return comment;
  while (!AtEnd() && PDFIsWhiteSpace(GetCurrent())) ReadNext();
  if (AtEnd()) return comment;
  comment = nullptr;
  const uint8_t b = GetCurrent();
  switch (b) {
    case '%':
      return ParseComment();
    case '(':
      return ParseString();
    case ')':
    case ']':
      ReadNext();
      return nullptr;
    case '/':
      return ParseName();
    case '[': {
      const int64_t start = Position();
      // Keeps unclosed nested arrays from being parsed again and again. For "[[[" at 0, the
      // failures at 2, 1 and 0 are all remembered, so the next calls at 1 and 2 just step over the
      // bracket. Without the set each level would parse all the deeper ones anew, doubling the
      // work per level.
      if (FIncompleteArrays.count(start)) {
        SetPosition(start + 1);
        return nullptr;
      }
      TPDFRef<TPDFBase> array = ParseArray();
      if (!array) {
        FIncompleteArrays.insert(start);
        SetPosition(start + 1);  // an incomplete array: go on after its "["
      }
      return array;
    }
    default:
      break;
  }
  if (PDFIsDigit(b) || b == '+' || b == '-' || b == '.') {
    // In the structure parser this may also give a reference, since "12 0 R" begins like a number.
    TPDFRef<TPDFBase> number = ParseNumber();
    if (number) return number;
    return ParseCustomObject(isPanoseValue);
  }
  if (b == 't' || b == 'f') {
    // The first letter alone decides nothing: when the rest differs, ParseKeyword has gone back to
    // that letter and the custom rule reads the whole word.
    TPDFKeywordMatcher& matcher = b == 't' ? FBooleanTrueToken : FBooleanFalseToken;
    if (ParseKeyword(matcher)) return TPDFRef<TPDFBase>(new TPDFBoolean(b == 't'));
    return ParseCustomObject(isPanoseValue);
  }
  if (b == 'n') {
    if (ParseKeyword(FNullToken)) return TPDFRef<TPDFBase>(new TPDFNull());
    return ParseCustomObject(isPanoseValue);
  }
  return ParseCustomObject(isPanoseValue);
}

// Null when the scan finds no number. Callers that need an integer must check the type of the
// result, as a large integer arrives as a real.
TPDFRef<TPDFBase> TPDFBaseParser::ParseSignedNumber() {
  const TPDFScannedNumber n = PDFScanSignedNumber(*FDataProvider);
  switch (n.Kind) {
    case TPDFScannedNumber::nkInteger:
      // An integer beyond 32 bits keeps its value as a real (exact up to 2^53).
      if (!n.FitsInteger32()) return TPDFRef<TPDFBase>(new TPDFDouble(double(n.Integer64)));
      return TPDFRef<TPDFBase>(new TPDFInteger(n.Integer));
    case TPDFScannedNumber::nkReal:
      return TPDFRef<TPDFBase>(new TPDFDouble(n.Real));
    default:
      return nullptr;
  }
}

TPDFRef<TPDFBase> TPDFBaseParser::ParseNumber() { return ParseSignedNumber(); }

// Gives PDFInvalidValue for a real as well as for no number at all.
int32_t TPDFBaseParser::ReadInteger() {
  const TPDFScannedNumber n = PDFScanSignedNumber(*FDataProvider);
  return n.Kind == TPDFScannedNumber::nkInteger ? n.Integer : PDFInvalidValue;
}

// Expects the position on "/". A slash as the last byte of the data aborts, while one followed by
// a space gives an empty name.
TPDFRef<TPDFBase> TPDFBaseParser::ParseName() {
  if (!ReadNext()) PDFLexerAbort();
  std::string name;
  while (!AtEnd()) {
    const uint8_t b = GetCurrent();
    // "<" and ">" are tested by themselves so that a name directly followed by "<<" or ">>" ends
    // there and the dictionary marks are left for the caller.
    if (!PDFIsRegularCharacter(b) || b == '<' || b == '>') break;
    if (b == '#') {
      // "#" and two hexadecimal digits stand for one byte; any other "#" is
      // kept as it stands.
      const int64_t pos = Position();
      if (ReadNext() && PDFIsHexDigit(GetCurrent())) {
        const int high = GetCurrentDigit();
        if (ReadNext() && PDFIsHexDigit(GetCurrent())) {
          // "/A#42C" becomes "ABC": the digits 4 and 2 give 4 * 16 + 2 = 66, the letter B.
          name.push_back(static_cast<char>(high * 16 + GetCurrentDigit()));
          ReadNext();
          continue;
        }
      }
      // Back to the "#", because one or two bytes after it may have been read already. In "/A#4G"
      // the 4 and the G are then taken as plain characters and the name is "A#4G".
      SetPosition(pos);
      name.push_back('#');
      ReadNext();
      continue;
    }
    name.push_back(static_cast<char>(b));
    ReadNext();
  }
  return TPDFRef<TPDFBase>(new TPDFName(std::move(name)));
}

std::string TPDFBaseParser::ConvertToString(std::string bytes) { return bytes; }

// Each round begins with ReadNext, so every branch has to leave the position on the last byte it
// used; this is what the ReadPrev calls are for. Inner parentheses are kept in the text and
// counted, and only the one that brings nesting to 0 ends the string.
TPDFRef<TPDFBase> TPDFBaseParser::ParseString() {
  if (AtEnd() || GetCurrent() != '(') PDFLexerAbort();
  std::string bytes;
  int nesting = 1;
  for (;;) {
    // Data that end between two characters give an empty string and the collected bytes are
    // dropped; data that end right after a backslash or a CR abort instead.
    if (!ReadNext()) return TPDFRef<TPDFBase>(new TPDFString(std::string()));
    uint8_t b = GetCurrent();
    if (b == '(') {
      ++nesting;
      bytes.push_back('(');
    } else if (b == ')') {
      if (--nesting == 0) {
        ReadNext();
        break;
      }
      bytes.push_back(')');
    } else if (b == 13) {
      // CR and CR LF both become a single LF. A byte other than LF after the CR is handed back for
      // the next round.
      bytes.push_back(10);
      if (!ReadNext()) PDFLexerAbort();
      if (GetCurrent() != 10) ReadPrev();
    } else if (b == '\\') {
      if (!ReadNext()) PDFLexerAbort();
      b = GetCurrent();
      switch (b) {
        case 'n': bytes.push_back(10); break;
        case 'r': bytes.push_back(13); break;
        case 't': bytes.push_back(9); break;
        case 'b': bytes.push_back(8); break;
        case 'f': bytes.push_back(12); break;
        // A backslash before a line end joins the two lines: neither byte enters the string. The
        // CR case below also swallows an LF that follows.
        case 10: break;
        case 13:
          if (ReadNext() && GetCurrent() != 10) ReadPrev();
          break;
        default:
          if (PDFIsDigit(b)) {
            // Up to three digits, read in base 8: "\101" gives (1 * 8 + 0) * 8 + 1 = 65. The first
            // byte that is not a digit is handed back. Only the low 8 bits are kept, so "\400",
            // which is 256, gives 0.
            unsigned value = b - '0';
            for (int i = 0; i < 2; ++i) {
              if (!ReadNext()) PDFLexerAbort();
              if (!PDFIsDigit(GetCurrent())) {
                ReadPrev();
                break;
              }
              value = value * 8 + (GetCurrent() - '0');
            }
            bytes.push_back(static_cast<char>(value & 0xFF));
          } else {
            bytes.push_back(static_cast<char>(b));
          }
      }
    } else {
      bytes.push_back(static_cast<char>(b));
    }
  }
  // The hook is called with the finished bytes, after the escapes are resolved, since a cipher
  // works on these and not on the text of the file.
  return TPDFRef<TPDFBase>(new TPDFString(ConvertToString(std::move(bytes))));
}

// Expects the position on "[". One element that cannot be built, or data that end before "]",
// makes the whole array null; ParseObject then goes on just behind the bracket.
TPDFRef<TPDFBase> TPDFBaseParser::ParseArray() {
  TPDFNestingGuard guard(*this);
  if (!ReadNext()) PDFLexerAbort();
  TPDFRef<TPDFArray> array(new TPDFArray());
  for (;;) {
    if (!SkipSpacesAndComments()) return nullptr;
    if (GetCurrent() == ']') {
      ReadNext();
      return array;
    }
    TPDFRef<TPDFBase> element = ParseObject(false);
    if (!element) return nullptr;
    array->Add(element.Get());
  }
}

// Null means that there is no "<<" here. Once it has been read, data that end between entries, or
// a token that SkipStrayToken refuses, still give the dictionary with the entries read so far.
TPDFRef<TPDFDictionary> TPDFBaseParser::ParseDictionary() {
  if (!SkipSpacesAndComments() || GetCurrent() != '<') return nullptr;
  if (!ReadNext()) PDFLexerAbort();
  if (GetCurrent() != '<') return nullptr;
  if (!ReadNext()) PDFLexerAbort();
  TPDFNestingGuard guard(*this);
  TPDFRef<TPDFDictionary> dictionary = CreateDictionary();
  for (;;) {
    if (!SkipSpacesAndComments()) return dictionary;
    const uint8_t b = GetCurrent();
    if (b == '/') {
      TPDFRef<TPDFBase> key = ParseName();
      if (!SkipSpacesAndComments()) PDFLexerAbort();
      // A reference into the name object, so key has to live until SetValue is done. The cast
      // holds because ParseName builds nothing but TPDFName.
      const std::string& name = static_cast<TPDFName*>(key.Get())->Value();
      TPDFRef<TPDFBase> value = ParseObject(name == "Panose");
      // A key whose value could not be parsed is left out; the loop goes on from where ParseObject
      // stopped.
      if (value) dictionary->SetValue(name, value.Get());
    } else if (b == '>') {
      ReadNext();
      ReadNext();
      return dictionary;
    } else if (!SkipStrayToken()) {
      return dictionary;
    }
  }
}

// True means that at least one byte was passed over and the dictionary can go on, false that it
// ends here with the position unchanged.
bool TPDFBaseParser::SkipStrayToken() {
  // A word or a number where a key belongs ("/BaseFont /Arial,Unicode MS
  // /Subtype ..."): passed over, as other readers do, so that the entries
  // after it are kept. A keyword of the file structure ends the dictionary
  // (an object whose ">>" is missing), and so does a string, an array or a
  // dictionary without a key: those could run on to the end of the data.
  const uint8_t b = GetCurrent();
  if (b == '(' || b == '[' || b == '<') return false;
  if (b == ')' || b == ']') {
    ReadNext();
    return true;
  }
  const int64_t start = Position();
  if (PDFIsDigit(b) || b == '+' || b == '-' || b == '.') {
    try {
      // The object itself is dropped; only the move of the position counts. A stray reference such
      // as "12 0 R" is passed over as a whole in the structure parser.
      ParseObject(false);
    } catch (const EPDFAbortException&) {
      SetPosition(start);
      return false;
    }
  } else {
    static constexpr std::string_view kStructureKeywords[] = {"endobj", "stream",  "endstream", "obj",
                                                              "xref",   "trailer", "startxref"};
    // The word ends before a ">" too, which may close the dictionary.
    std::string word;
    while (!AtEnd() && PDFIsRegularCharacter(GetCurrent()) && GetCurrent() != '<' && GetCurrent() != '>') {
      word.push_back(static_cast<char>(GetCurrent()));
      ReadNext();
    }
    for (std::string_view keyword : kStructureKeywords) {
      if (word == keyword) {
        // The keyword has to stay unread, since the caller of the dictionary looks for it, as
        // ReadDictionaryOrStream does for "stream".
        SetPosition(start);
        return false;
      }
    }
  }
  // Guarantees progress. A byte that neither branch consumed would otherwise keep the loop in
  // ParseDictionary at the same place for ever.
  if (Position() <= start) ReadNext();
  return true;
}

TPDFRef<TPDFDictionary> TPDFBaseParser::CreateDictionary() { return TPDFRef<TPDFDictionary>(new TPDFDictionary()); }

// No encryption by default: StreamEncryption then passes null on to the streams.
TPDFEncryptionInfoPtr TPDFBaseParser::GetEncryptionInfo() { return nullptr; }

// A ">" is taken into the token and ends it at once, so a token holds at most one, as its last
// byte.
std::string TPDFBaseParser::ReadTokenString() {
  std::string token;
  while (!AtEnd() && IsTokenCharacter()) {
    const uint8_t b = GetCurrent();
    token.push_back(static_cast<char>(b));
    ReadNext();
    if (b == '>') break;
  }
  return token;
}

TPDFRef<TPDFBase> TPDFBaseParser::ParseToken() {
  std::string token = ReadTokenString();
  if (token.empty() && !AtEnd()) ReadNext();  // never stand still on a byte no rule takes
  return TPDFRef<TPDFBase>(new TPDFString(std::move(token)));
}

TPDFRef<TPDFBase> TPDFBaseParser::ParseCustomObject(bool) { return ParseToken(); }

TPDFEncryptionInfoPtr TPDFBaseParser::StreamEncryption(TPDFDictionary* dictionary) {
  TPDFEncryptionInfoPtr encryption = GetEncryptionInfo();
  // Cross-reference streams are never enciphered.
  if (encryption) {
    std::string type;
    if (dictionary->TryGetString("Type", type) && type == "XRef") encryption = nullptr;
  }
  return encryption;
}

TPDFRef<TPDFStream> TPDFBaseParser::CreateStream(TPDFDictionary* dictionary, std::vector<uint8_t> data) {
  TPDFEncryptionInfoPtr encryption = StreamEncryption(dictionary);
  return TPDFRef<TPDFStream>(new TPDFStream(std::move(data), dictionary, std::move(encryption)));
}

// start and count are positions in the data of the current provider, as ReadStreamContent returns
// them.
TPDFRef<TPDFStream> TPDFBaseParser::CreateStream(TPDFDictionary* dictionary, int64_t start, int64_t count) {
  // A stream of the file refers to its bytes there; one of a byte array
  // (an object parsed on its own) owns a copy.
  TPDFDataProvider& provider = *GetDataProvider();
  if (!provider.IsStream() || !provider.GetStream()) {
    std::vector<uint8_t> data;
    provider.ReadRangeByPosition(start, count, data);
    return CreateStream(dictionary, std::move(data));
  }
  TPDFEncryptionInfoPtr encryption = StreamEncryption(dictionary);
  return TPDFRef<TPDFStream>(
      new TPDFStream(provider.GetStream(), start, count, dictionary, std::move(encryption)));
}

// --- Structure parser ------------------------------------------------------

TPDFRef<TPDFDictionary> TPDFStructureParser::CreateDictionary() {
  return FRepository ? FRepository->CreateDictionary() : TPDFBaseParser::CreateDictionary();
}

TPDFEncryptionInfoPtr TPDFStructureParser::GetEncryptionInfo() {
  return FRepository ? FRepository->EncryptionInfo() : nullptr;
}

// Both "<<" and a hexadecimal string begin with "<", so one byte is read ahead and handed back;
// the rule chosen expects to start on the first "<".
TPDFRef<TPDFBase> TPDFStructureParser::ParseCustomObject(bool isPanoseValue) {
  if (!AtEnd() && GetCurrent() == '<') {
    SaveCurrentPosition();
    if (!ReadNext()) PDFLexerAbort();
    const bool isDictionary = GetCurrent() == '<';
    ReadPrev();
    if (isDictionary) return ReadDictionaryOrStream();
    return ParseHexadecimalString(isPanoseValue);
  }
  return ParseToken();
}

// Tells a plain integer from a reference by reading on. "12 0 R" gives a reference to object 12,
// generation 0. "12 0 5" gives 12, and the position goes back to the 0, which is the next object.
// An integer beyond 32 bits arrives as a real and cannot start a reference.
TPDFRef<TPDFBase> TPDFStructureParser::ParseNumber() {
  TPDFRef<TPDFBase> number = ParseSignedNumber();
  if (!number || number->ObjectType() != otInteger) return number;
  if (!SkipSpacesAndComments() || !PDFIsDigit(GetCurrent())) return number;
  const int64_t p = Position();
  const TPDFScannedNumber generation = PDFScanSignedNumber(*GetDataProvider());
  if (generation.Kind == TPDFScannedNumber::nkInteger && SkipSpacesAndComments() && GetCurrent() == 'R') {
    const bool more = ReadNext();
    const uint8_t after = GetCurrent();
    // The R has to stand alone: "1 0 R>>" and an R at the end of the data count, "1 0 Rx" does
    // not. The value in after is only looked at when there was a next byte.
    if (!more || PDFIsWhiteSpace(after) || PDFIsDelimiter(after) || after == '<' || after == '>') {
      const int32_t n = static_cast<TPDFInteger*>(number.Get())->Value();
      // A number that only an object added in memory holds names a missing
      // object of the file: null, not that object.
      if (FRepository && !FRepository->NoteReadReference(n)) return TPDFRef<TPDFBase>(new TPDFNull());
      return TPDFRef<TPDFBase>(new TPDFReference(n, generation.Integer));
    }
  }
  SetPosition(p);
  return number;
}

// "<48 6>" gives the bytes 72 and 96, the missing last digit counting as 0. A "?" anywhere turns
// the result into an empty string, but the bytes are still read up to ">" so that the position is
// right. Data that end before a new pair give null; a byte that is no digit aborts.
TPDFRef<TPDFBase> TPDFStructureParser::ParseHexadecimalString(bool isPanoseValue) {
  if (AtEnd() || GetCurrent() != '<') PDFLexerAbort();
  if (!ReadNext()) PDFLexerAbort();
  bool unknown = false;
  std::string bytes;
  for (;;) {
    if (!SkipInvalidHexSymbols(unknown, true)) return nullptr;
    if (GetCurrent() == '>') {
      ReadNext();
      if (unknown) return TPDFRef<TPDFBase>(new TPDFString(std::string()));
      return TPDFRef<TPDFBase>(new TPDFString(ConvertToString(std::move(bytes))));
    }
    if (!PDFIsHexDigit(GetCurrent())) PDFLexerAbort();
    const int high = GetCurrentDigit();
    if (!ReadNext()) PDFLexerAbort();
    // In a "Panose" value, digits set apart by white-space are whole numbers: "<2 B >" gives the
    // bytes 2 and 11, where another key would give the one byte 43.
    if (isPanoseValue && PDFIsWhiteSpace(GetCurrent())) {
      bytes.push_back(static_cast<char>(high));
      continue;
    }
    if (!SkipInvalidHexSymbols(unknown, true)) PDFLexerAbort();
    if (GetCurrent() == '>') {
      // A last lone digit: the low digit 0, or for "Panose" the digit's own value.
      bytes.push_back(static_cast<char>(isPanoseValue ? high : high * 16));
      // The ">" is still the current byte, so the next round sees it and finishes the string.
      continue;
    }
    if (!PDFIsHexDigit(GetCurrent())) PDFLexerAbort();
    bytes.push_back(static_cast<char>(high * 16 + GetCurrentDigit()));
    if (!ReadNext()) PDFLexerAbort();
  }
}

TPDFRef<TPDFBase> TPDFStructureParser::ReadDictionaryOrStream() {
  if (AtEnd() || GetCurrent() != '<') return nullptr;
  if (!ReadNext()) PDFLexerAbort();
  const bool isDictionary = GetCurrent() == '<';
  ReadPrev();
  if (!isDictionary) return ParseHexadecimalString(false);
  TPDFRef<TPDFDictionary> dictionary = ParseDictionary();
  if (!dictionary) return nullptr;
  // "stream" after the dictionary?
  SaveCurrentPosition();
  // ParseKeyword may pass white-space and comments before it fails. Going back to this place
  // leaves them unread for whoever parses next.
  const int64_t afterDictionary = Position();
  if (!ParseKeyword(FStreamToken)) {
    SetPosition(afterDictionary);
    return dictionary;
  }
  const int64_t length = StreamLength(*dictionary);
  const auto [start, count] = ReadStreamContent(length);
  return CreateStream(dictionary.Get(), start, count);
}

// 0 stands for every length that cannot be told: no entry, another type, or a reference that does
// not resolve. ReadStreamContent answers it by searching for the end. A length written beyond 32
// bits is parsed as a real and also ends up here as 0.
int64_t TPDFStructureParser::StreamLength(const TPDFDictionary& dictionary) {
  TPDFBase* value = dictionary.GetValue("Length");
  if (!value) return 0;
  if (value->ObjectType() == otInteger) return static_cast<TPDFInteger*>(value)->Value();
  if (value->ObjectType() == otIndirectReference && FRepository) {
    int64_t length = 0;
    if (FRepository->TryGetLength(value->Number(), length)) return length;
  }
  return 0;
}

// Returns the start and the byte count of the data and leaves the position behind "endstream", or
// on "endobj" or at the end of the data when that keyword is not found.
std::pair<int64_t, int64_t> TPDFStructureParser::ReadStreamContent(int64_t length) {
  // The line end after "stream": spaces, then LF, CR or CR LF.
  while (!AtEnd() && GetCurrent() == ' ') ReadNext();
  if (AtEnd()) PDFLexerAbort();
  if (GetCurrent() == 13) {
    if (ReadNext() && GetCurrent() == 10) ReadNext();
  } else if (GetCurrent() == 10) {
    ReadNext();
  } else {
    PDFLexerAbort();
  }
  const int64_t start = Position();
  TPDFDataProvider& provider = *GetDataProvider();
  const int64_t size = provider.Size();
  // A length that is unknown, negative or larger than the data left is
  // repaired by searching "endstream".
  if (length > 0 && length != PDFInvalidValue && length <= size - start) {
    SetPosition(start + length);
    SaveCurrentPosition();
    if (ParseKeyword(FEndStreamToken)) return {start, length};
    SetPosition(start);
  }
  // Unknown length: up to the first "endstream" followed by white-space (or
  // the end of the data), without the line end before it. When no
  // "endstream" follows at all, the data end at the next "endobj", so that a
  // damaged stream does not swallow the rest of the file.
  std::vector<uint8_t> all;
  int64_t end = -1;
  int64_t resume = -1;
  std::vector<uint8_t> window;
  const TPDFSharedBytes shared = provider.IsStream() ? provider.GetStream() : provider.GetData();
  const uint8_t* bytes = shared ? shared->data() : nullptr;
  for (int64_t from = start; bytes;) {
    const int64_t hit = PDFFindKeyword(bytes, size, from, "endstream");
    if (hit < 0) break;
    // 9 is the length of "endstream". A hit that runs on into another word is passed over and the
    // search resumes one byte later.
    const int64_t after = hit + 9;
    if (after >= size || PDFIsWhiteSpace(bytes[after])) {
      end = hit;
      resume = after;
      break;
    }
    from = hit + 1;
  }
  if (end < 0) {
    const int64_t endobj = bytes ? PDFFindKeyword(bytes, size, start, "endobj") : -1;
    end = endobj >= 0 ? endobj : size;
    // "endobj" itself is not consumed, so the reader of the enclosing object still finds its end.
    resume = end;
  } else {
    // The end of line before "endstream" is not data.
    if (end > start && bytes[end - 1] == 10) {
      --end;
      if (end > start && bytes[end - 1] == 13) --end;
    } else if (end > start && bytes[end - 1] == 13) {
      --end;
    }
  }
  SetPosition(resume);
  return {start, end - start};
}

// Collects bytes until the token is followed by white-space, then cuts the token off again. If the
// data run out first, everything read is kept, the token included if it was the last thing there.
// After a stop the position is on the white-space byte.
void TPDFStructureParser::ReadDataUntilToken(TPDFKeywordMatcher& token, bool stopAtFirst,
                                             const TPDFKeywordMatcher* secondToken, int32_t trimCount,
                                             std::vector<uint8_t>& data) {
  data.clear();
  token.Reset();
  const size_t tokenLength = token.SequenceLength();
  bool matched = false;
  TPDFDataProvider& provider = *GetDataProvider();
  while (!AtEnd()) {
    const uint8_t b = GetCurrent();
    // matched tells whether the byte just before completed the token, so a token that is only the
    // beginning of a longer word does not count.
    if (matched && PDFIsWhiteSpace(b)) {
      matched = false;
      data.push_back(b);
      bool stop = stopAtFirst;
      if (!stop) {
        // The token again within the next 10 bytes: the data go on.
        std::vector<uint8_t> ahead;
        provider.ReadRangeByPosition(Position() + 1, 10, ahead);
        TPDFKeywordMatcher probe(std::string_view(reinterpret_cast<const char*>(token.Sequence().data()),
                                                  tokenLength));
        bool again = false;
        for (uint8_t a : ahead)
          if (probe.Compare(a)) again = true;
        if (!again) {
          if (secondToken) {
            // Only the last 15 bytes are searched: with 40 bytes collected, from index 25. The
            // data then end with the second token itself, and trimCount is not applied.
            const size_t from = data.size() > 15 ? data.size() - 15 : 0;
            TPDFKeywordMatcher second(std::string_view(
                reinterpret_cast<const char*>(secondToken->Sequence().data()), secondToken->SequenceLength()));
            for (size_t i = from; i < data.size(); ++i) {
              if (second.Compare(data[i])) {
                data.resize(i + 1);
                return;
              }
            }
          }
          stop = CheckDataEnd();
        }
      }
      if (stop) {
        // The token, the white-space byte pushed above and trimCount bytes before the token. A
        // token of 9 bytes with trimCount 1 removes 11; data no longer than the cut become empty.
        const size_t cut = tokenLength + 1 + static_cast<size_t>(std::max(trimCount, 0));
        data.resize(data.size() > cut ? data.size() - cut : 0);
        return;
      }
      ReadNext();
      continue;
    }
    data.push_back(b);
    matched = token.Compare(b);
    ReadNext();
  }
}

// Without a usable count the end is found by the token. With one, the bytes are taken as counted
// and the token is stepped over by its length without being compared; the end of the data caps
// that step.
void TPDFStructureParser::ReadStreamData(int32_t count, TPDFKeywordMatcher& token, std::vector<uint8_t>& data) {
  if (count <= 0 || count == PDFInvalidValue) {
    SkipSpacesAndComments();
    ReadDataUntilToken(token, false, nullptr, 1, data);
    return;
  }
  if (!ReadNext()) PDFLexerAbort();
  GetDataProvider()->ReadRangeByPosition(Position(), count, data);
  SetPosition(std::min<int64_t>(Position() + count + static_cast<int64_t>(token.SequenceLength()) + 1,
                                GetDataProvider()->Size()));
  SkipSpacesAndComments();
}

// --- Encrypted structure parser --------------------------------------------

std::string TPDFEncryptedStructureParser::ConvertToString(std::string bytes) {
  TPDFEncryptionInfoPtr info = GetEncryptionInfo();
  if (!info || bytes.empty()) return bytes;
  std::vector<uint8_t> plain =
      info->Decrypt(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), FNumber,
                    FGeneration, TPDFCryptTarget::ctString);
  std::string result(plain.begin(), plain.end());
  // The enciphered bytes are kept beside the plain text, because at this point the parser cannot
  // know whether the string belongs to a signature. RestoreSignatureContents looks them up later.
  FDeciphered.emplace_back(result, std::move(bytes));
  return result;
}

// Has to run after the object is parsed, when "Type" and "ByteRange" are known whatever their
// order in the file. It puts the bytes as they stood in the file back into "Contents" of signature
// dictionaries, which are not enciphered. Nested dictionaries and arrays are visited, references
// are not followed.
void TPDFEncryptedStructureParser::RestoreSignatureContents(TPDFBase* object) {
  if (!object || FDeciphered.empty()) return;
  TPDFDictionary* dictionary = nullptr;
  if (object->ObjectType() == otDictionary) dictionary = static_cast<TPDFDictionary*>(object);
  if (object->ObjectType() == otStream) dictionary = static_cast<TPDFStream*>(object)->Dictionary();
  if (object->ObjectType() == otArray) {
    TPDFArray* array = static_cast<TPDFArray*>(object);
    for (int32_t i = 0; i < array->Count(); ++i) RestoreSignatureContents(array->GetElement(i));
    return;
  }
  if (!dictionary) return;
  for (const std::string& key : dictionary->Keys()) {
    TPDFBase* value = dictionary->GetValue(key);
    if (value && (value->ObjectType() == otDictionary || value->ObjectType() == otArray))
      RestoreSignatureContents(value);
  }
  std::string type;
  // A "Type" that is present decides alone; "ByteRange" is the sign of a signature only when there
  // is no such entry.
  const bool isSignature = dictionary->TryGetString("Type", type) ? (type == "Sig" || type == "DocTimeStamp")
                                                                  : dictionary->Contains("ByteRange");
  TPDFBase* contents = dictionary->GetValue("Contents");
  if (!isSignature || !contents || contents->ObjectType() != otString) return;
  TPDFString* string = static_cast<TPDFString*>(contents);
  for (const auto& [plain, raw] : FDeciphered) {
    // The string object does not remember where it came from, so the pair is found by its plain
    // text, the first equal one being used.
    if (plain == string->Value()) {
      string->SetValue(raw);
      return;
    }
  }
}

}  // namespace pdf

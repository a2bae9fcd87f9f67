/*
 * Splits a Type 1 font file into its parts, runs the program to get a font object, and writes the
 * clear-text part of such an object back as PostScript. FromFile finds the three part lengths;
 * Parse runs the clear text and then the decrypted part in one interpreter, where `definefont`
 * builds the font through Read. Read only takes hold of the run's CharStrings and Metrics, so
 * Parse must call KeepAfterRun before the interpreter goes. Glyph numbers follow the order of
 * CharStrings, and GetSimpleMapping ties character codes to them.
 */
#include "fonts/type1_font.h"

#include "fonts/type1_cipher.h"
#include "pdf/core/pdf_number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pdf {

namespace {

const TPDFString* AsString(const TPDFReferencedObject* o) { return dynamic_cast<const TPDFString*>(o); }
std::string TextOf(const TPDFReferencedObject* o) {
  const TPDFString* s = AsString(o);
  return s ? s->Value() : std::string();
}
// A number of either kind; any other PDF object the invalid marker; 0 for
// anything else.
double NumberOrInvalid(const TPDFReferencedObject* o) {
  // Numbers are PDF objects too, so this test must come before the TPDFBase one. A null pointer
  // fails both and gives 0.
  if (auto* n = dynamic_cast<const TPDFNumericObject*>(o)) return n->NumberValue();
  if (dynamic_cast<const TPDFBase*>(o)) return kType1InvalidNumber;
  return 0;
}
// Only a TPDFInteger counts: a real such as 1.0 gives `otherwise`.
int32_t IntegerOr(const TPDFReferencedObject* o, int32_t otherwise) {
  auto* i = dynamic_cast<const TPDFInteger*>(o);
  return i ? i->Value() : otherwise;
}

// Parentheses are escaped even when balanced, so the result can stand between "(" and ")" whatever
// the text holds: a(b becomes a\(b.
std::string EscapeString(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// --- Font information -----------------------------------------------------

void TType1FontInfo::Read(const TPDFPostScriptDictionary& d) {
  Version = d.GetString("version");
  Notice = d.GetString("Notice");
  Copyright = d.GetString("Copyright");
  FamilyName = d.GetString("FamilyName");
  FullName = d.GetString("FullName");
  BaseFontName = d.GetString("BaseFontName");
  Weight = d.GetString("Weight");
  // A missing key and a value of the wrong type both give 0 here; the classic reader below stores
  // the invalid marker for a PDF object that is no number.
  auto number = [&](const char* key) {
    auto* n = dynamic_cast<TPDFNumericObject*>(d.GetObject(key));
    return n ? n->NumberValue() : 0.0;
  };
  ItalicAngle = number("ItalicAngle");
  UnderlinePosition = number("UnderlinePosition");
  UnderlineThickness = number("UnderlineThickness");
  Em = number("em");
  Ascent = number("ascent");
  Descent = number("descent");
  FSType = d.GetInteger("FSType", kType1InvalidInteger);
  IsFixedPitch = d.GetBoolean("isFixedPitch");
}

// Walks the entries instead of looking keys up. A field whose key is absent keeps its value,
// except FSType, which is reset first, and of two entries with the same key the later one counts.
void TPDFType1FontClassicFontInfo::Read(const TPDFPostScriptDictionary& d) {
  FSType = kType1InvalidInteger;
  for (int32_t i = 0; i < d.Count(); ++i) {
    const std::string& key = d.Items(i).Key;
    TPDFReferencedObject* v = d.Items(i).Value.Get();
    if (key == "version") Version = TextOf(v);
    else if (key == "Notice") Notice = TextOf(v);
    else if (key == "Copyright") Copyright = TextOf(v);
    else if (key == "FamilyName") FamilyName = TextOf(v);
    else if (key == "FullName") FullName = TextOf(v);
    else if (key == "BaseFontName") BaseFontName = TextOf(v);
    else if (key == "Weight") Weight = TextOf(v);
    else if (key == "ItalicAngle") ItalicAngle = NumberOrInvalid(v);
    else if (key == "UnderlinePosition") UnderlinePosition = NumberOrInvalid(v);
    else if (key == "UnderlineThickness") UnderlineThickness = NumberOrInvalid(v);
    else if (key == "em") Em = NumberOrInvalid(v);
    else if (key == "ascent") Ascent = NumberOrInvalid(v);
    else if (key == "descent") Descent = NumberOrInvalid(v);
    else if (key == "FSType") FSType = IntegerOr(v, kType1InvalidInteger);
    else if (key == "isFixedPitch") {
      // A value that is no boolean leaves the field as it was.
      if (auto* b = dynamic_cast<TPDFBoolean*>(v)) IsFixedPitch = b->Value();
    }
  }
}

// Keeps at most `digits` significant digits and drops trailing zeros after the point. With 3
// digits, 0.001 gives "0.001" and 1234 gives "1.23E3".
std::string PDFType1FormatGeneral(double value, int digits) {
  if (value == 0 || !std::isfinite(value)) return "0";
  const double magnitude = std::fabs(value);
  // Locale-free, as PostScript reads numbers.
  const std::string scientific = PDFFormatScientific(value, digits - 1);
  // The exponent after rounding to `digits` significant digits.
  const int exponent = std::atoi(scientific.c_str() + scientific.find('e') + 1);
  std::string s;
  // The rounded exponent decides at the edge: 999.6 with 3 digits rounds to 1.00e+03, so its
  // exponent is 3, not 2, and it is written as "1E3".
  if (magnitude >= 0.00001 && exponent < digits) {
    // For 0.001 with 3 digits the exponent is −3, so 3 − 1 + 3 = 5 decimals give "0.00100",
    // trimmed below.
    const int decimals = std::max(0, digits - 1 - exponent);
    s = PDFFormatFixed(value, decimals);
    // Only text with a point is trimmed; "-100" must keep its zeros.
    if (s.find('.') != std::string::npos) {
      while (s.back() == '0') s.pop_back();
      if (s.back() == '.') s.pop_back();
    }
  } else {
    std::string mantissa = scientific.substr(0, scientific.find('e'));
    if (mantissa.find('.') != std::string::npos) {
      while (mantissa.back() == '0') mantissa.pop_back();
      if (mantissa.back() == '.') mantissa.pop_back();
    }
    s = mantissa + "E" + std::to_string(exponent);
  }
  if (s == "-0") s = "0";
  return s;
}

// The text leaves the dictionary on the operand stack, because `dup` keeps a copy under `begin`.
// The caller adds the key before it and "readonly def" after it.
std::string TPDFType1FontClassicFontInfo::Serialize() const {
  std::string out = "11 dict dup begin\n";
  const std::pair<const char*, const std::string*> strings[] = {
      {"version", &Version},         {"Notice", &Notice},   {"Copyright", &Copyright}, {"FullName", &FullName},
      {"FamilyName", &FamilyName}, {"BaseFontName", &BaseFontName}, {"Weight", &Weight}};
  for (const auto& [key, value] : strings)
    if (!value->empty()) out += "/" + std::string(key) + " (" + EscapeString(*value) + ") readonly def\n";
  out += "/ItalicAngle " + PDFType1FormatGeneral(ItalicAngle, 3) + " def\n";
  out += std::string("/isFixedPitch ") + (IsFixedPitch ? "true" : "false") + " def\n";
  out += "/UnderlinePosition " + PDFType1FormatGeneral(UnderlinePosition, 3) + " def\n";
  out += "/UnderlineThickness " + PDFType1FormatGeneral(UnderlineThickness, 3) + " def\n";
  if (Em != 0) out += "/em " + PDFType1FormatGeneral(Em, 3) + " def\n";
  if (Ascent != 0) out += "/ascent " + PDFType1FormatGeneral(Ascent, 3) + " def\n";
  if (Descent != 0) out += "/descent " + PDFType1FormatGeneral(Descent, 3) + " def\n";
  // An FSType within 1 of the invalid number counts as not set and is left out.
  if (std::abs(double(FSType) - kType1InvalidNumber) >= 1) out += "/FSType " + std::to_string(FSType) + " def\n";
  out += "end";
  return out;
}

// --- Programs ---------------------------------------------------------------

TType1CustomFontProgram::TType1CustomFontProgram() = default;
TType1CustomFontProgram::~TType1CustomFontProgram() = default;

TPDFType1FontFileData TPDFType1FontFileData::FromFile(std::vector<uint8_t> file) {
  TPDFType1FontFileData result;
  // A segmented file: each segment has a 6-byte header of 0x80, a type (1 text, 2 binary, 3 end)
  // and a little-endian length. The headers are removed, so Data holds only the joined contents.
  if (file.size() >= 6 && file[0] == 0x80 && (file[1] == 1 || file[1] == 2)) {
    std::vector<uint8_t> segments[3];
    size_t at = 0;
    int part = 0;
    while (at + 2 <= file.size() && file[at] == 0x80 && file[at + 1] != 3) {
      const uint8_t type = file[at + 1];
      if (at + 6 > file.size()) break;
      // Length bytes 00 02 00 00 give 2 << 8 = 512.
      const uint32_t length = uint32_t(file[at + 2]) | uint32_t(file[at + 3]) << 8 | uint32_t(file[at + 4]) << 16 |
                              uint32_t(file[at + 5]) << 24;
      at += 6;
      // A length beyond the end of the file is cut to what is left, so a truncated file still
      // gives its last segment.
      const size_t take = std::min<size_t>(length, file.size() - at);
      // The segments in order: ASCII, binary, ASCII (trailer).
      if (type == 2 && part == 0) part = 1;
      // The part only moves forward, so neighbouring segments of one type are joined. Types 1, 2,
      // 2, 1 give one text part, one binary part and the trailer.
      if (type == 1 && part == 1) part = 2;
      segments[part].insert(segments[part].end(), file.begin() + std::ptrdiff_t(at),
                            file.begin() + std::ptrdiff_t(at + take));
      at += take;
    }
    result.Length1 = int64_t(segments[0].size());
    result.Length2 = int64_t(segments[1].size());
    result.Length3 = int64_t(segments[2].size());
    for (auto& s : segments) result.Data.insert(result.Data.end(), s.begin(), s.end());
    return result;
  }
  result.Data = std::move(file);
  const std::vector<uint8_t>& d = result.Data;
  static const char kEexec[] = "eexec";
  auto it = std::search(d.begin(), d.end(), kEexec, kEexec + 5);
  // With no "eexec" the whole file is clear text.
  if (it == d.end()) {
    result.Length1 = int64_t(d.size());
    return result;
  }
  size_t end = size_t(it - d.begin()) + 5;
  while (end < d.size() && (d[end] == ' ' || d[end] == '\t')) ++end;
  // At most one line end is skipped. Further bytes belong to the encrypted part even if they look
  // like white-space, and losing one would shift the decryption.
  if (end < d.size() && d[end] == '\r') ++end;
  if (end < d.size() && d[end] == '\n') ++end;
  result.Length1 = int64_t(end);
  // The trailer: zeros and white-space before "cleartomark" at the end.
  size_t trailer = d.size();
  static const char kClear[] = "cleartomark";
  // The search starts after the clear text, so the trailer cannot reach back into it. The last
  // match is taken because cipher bytes could contain the word by chance.
  auto last = std::find_end(d.begin() + std::ptrdiff_t(end), d.end(), kClear, kClear + 11);
  if (last != d.end()) {
    // Back over the zeros (and the line ends between them), then over the
    // one line end that ends the encrypted part: bytes before it are cipher
    // bytes even when they look like white-space.
    size_t p = size_t(last - d.begin());
    size_t zeros = p;
    // `p` runs back over zeros and white-space alike, while `zeros` remembers the leftmost zero
    // seen. With no zeros it stays at "cleartomark".
    while (p > end && (d[p - 1] == '0' || TPDFPostScriptFileParser::IsWhiteSpace(d[p - 1]))) {
      --p;
      if (d[p] == '0') zeros = p;
    }
    p = zeros;
    // For cipher bytes ending in a space, then "\r\n" and the zeros, the trailer starts at "\r"
    // and the space stays in the encrypted part.
    if (p > end && d[p - 1] == '\n') --p;
    if (p > end && d[p - 1] == '\r') --p;
    trailer = p;
  }
  result.Length2 = int64_t(trailer - end);
  result.Length3 = int64_t(d.size() - trailer);
  return result;
}

// The result of Read is not used here: a font with a wrong CharStrings or Metrics is still
// returned, and Parse tests Valid() later. Detach hands the reference over to the caller.
TPDFReferencedObject* PDFPostScriptDefineFont(TPDFPostScriptDictionary& dictionary) {
  TPDFRef<TPDFType1FontClassicFontProgram> font(new TPDFType1FontClassicFontProgram());
  font->Read(dictionary);
  return font.Detach();
}

// The dictionary still belongs to the font. The result is also nullptr for a font that has no
// CharStrings.
TPDFPostScriptDictionary* PDFPostScriptFontCharStrings(TPDFReferencedObject* object) {
  auto* font = dynamic_cast<TPDFType1FontClassicFontProgram*>(object);
  return font ? font->CharStrings() : nullptr;
}

// Copies the known keys into the fields and ignores the others. Fields whose key is absent keep
// their value; a wrong CharStrings or Metrics makes the result false, but the remaining entries
// are still read.
bool TPDFType1FontClassicFontProgram::Read(const TPDFPostScriptDictionary& d) {
  for (int32_t i = 0; i < d.Count(); ++i) {
    const std::string& key = d.Items(i).Key;
    TPDFReferencedObject* v = d.Items(i).Value.Get();
    if (key == "FontInfo") {
      if (auto* info = dynamic_cast<TPDFPostScriptDictionary*>(v)) {
        auto fi = std::make_unique<TPDFType1FontClassicFontInfo>();
        fi->Read(*info);
        SetFontInfo(std::move(fi));
      }
    } else if (key == "Encoding") {
      FEncoding.clear();
      // Anything but an array, such as a plain name, leaves the encoding empty.
      if (auto* a = dynamic_cast<TPDFArray*>(v)) {
        // Positions are kept: an element that is no name is ".notdef".
        const int32_t n = std::min(a->Count(), 256);
        FEncoding.reserve(size_t(n));
        for (int32_t k = 0; k < n; ++k) {
          const TPDFString* s = AsString(a->GetElement(k));
          // An executable name is also a TPDFString, so it has to be ruled out separately.
          FEncoding.push_back(s && !dynamic_cast<const TPDFPostScriptOperatorName*>(s) ? s->Value() : ".notdef");
        }
      }
    } else if (key == "FontType") {
      // 255 marks a FontType that is no integer; PaintType below works the same way.
      FFontType = uint8_t(IntegerOr(v, 255));
    } else if (key == "PaintType") {
      FPaintType = uint8_t(IntegerOr(v, 255));
    } else if (key == "FontName") {
      FFontName = TextOf(v);
    } else if (key == "UniqueID") {
      FUniqueID = IntegerOr(v, 0);
    } else if (key == "WMode") {
      FWMode = IntegerOr(v, 0) == 1 ? TType1FontWMode::wmVertical : TType1FontWMode::wmHorizontal;
    } else if (key == "StrokeWidth") {
      FStrokeWidth = NumberOrInvalid(v);
    } else if (key == "FontMatrix") {
      FFontMatrix = TType1FontMatrix{};
      // A procedure is a TPDFArray as well, so values in braces are accepted like those in
      // brackets. With fewer than six elements the default matrix stays; an element that is no
      // number becomes 0.
      if (auto* a = dynamic_cast<TPDFArray*>(v); a && a->Count() >= 6) {
        float m[6];
        for (int k = 0; k < 6; ++k) {
          auto* n = dynamic_cast<TPDFNumericObject*>(a->GetElement(k));
          m[k] = n ? float(n->NumberValue()) : 0.0f;
        }
        FFontMatrix = {m[0], m[1], m[2], m[3], m[4], m[5]};
      }
    } else if (key == "FontBBox") {
      FFontBBox = TType1FontRect{};
      if (auto* a = dynamic_cast<TPDFArray*>(v); a && a->Count() >= 4) {
        auto num = [&](int k) {
          auto* n = dynamic_cast<TPDFNumericObject*>(a->GetElement(k));
          return n ? float(n->NumberValue()) : 0.0f;
        };
        FFontBBox.Left = num(0);
        FFontBBox.Bottom = num(1);
        FFontBBox.Right = num(2);
        FFontBBox.Top = num(3);
      }
    } else if (key == "Metrics" || key == "CharStrings") {
      auto* dict = dynamic_cast<TPDFPostScriptDictionary*>(v);
      // A null value ends up here too.
      if (!dict) {
        FValid = false;
        continue;
      }
      (key == "Metrics" ? FMetrics : FCharStrings).Reset(dict);
    }
  }
  // Only a font read from a dictionary with entries gets private data; the object starts out fresh
  // and takes nothing from `d`.
  if (d.Count() > 0) SetPrivateData(std::make_unique<TType1FontClassicFontPrivateData>());
  return FValid;
}

// Returns an empty reference on failure and fills `error` if it is given. Exceptions outside the
// two handlers go on to the caller.
TPDFRef<TPDFType1FontClassicFontProgram> TPDFType1FontClassicFontProgram::Parse(const std::string& fontName,
                                                                              const TPDFType1FontFileData& file,
                                                                              QString* error) {
  auto fail = [&](const QString& message) {
    if (error) *error = message;
    return TPDFRef<TPDFType1FontClassicFontProgram>();
  };
  const int64_t size = int64_t(file.Data.size());
  const int64_t length1 = std::clamp<int64_t>(file.Length1, 0, size);
  // The second part is cut to what the first one leaves: with 100 bytes and lengths 80 and 50 it
  // gets 20. Length3 plays no part here.
  const int64_t length2 = std::clamp<int64_t>(file.Length2, 0, size - length1);
  try {
    TPDFPostScriptInterpreter interpreter;
    {
      TPDFRef<TPDFPostScriptFileParser> parser(
          new TPDFPostScriptFileParser(std::vector<uint8_t>(file.Data.begin(), file.Data.begin() + length1), 0,
                                       nullptr, interpreter.Limits(), interpreter.Tracker()));
      // The clear text is tokenized completely before it runs, while the decrypted part below runs
      // as a stream, so that `readstring` can take raw bytes and `closefile` can stop it.
      interpreter.Execute(parser->ReadObjects());
    }
    // The encrypted part goes on with the font dictionary that the clear text leaves on the stack,
    // so both parts must run in the same interpreter.
    if (!dynamic_cast<TPDFPostScriptDictionary*>(interpreter.Stack().Peek()))
      return fail(QStringLiteral("The clear-text part leaves no font dictionary"));
    // Fewer than 4 encrypted bytes give no cipher. The font must then have been defined by the
    // clear text alone.
    if (auto cipher = TPDFType1FontEexecCipher::CreateCipher(file.Data, length1, length2))
      interpreter.Execute(cipher->Decrypt());
    TPDFType1FontClassicFontProgram* result = nullptr;
    TPDFPostScriptDictionary* fonts = interpreter.FontDirectory();
    // The font asked for by name comes first; any other font is only a fallback.
    if (auto* named = dynamic_cast<TPDFType1FontClassicFontProgram*>(fonts->GetObject(fontName))) result = named;
    for (int32_t i = 0; !result && i < fonts->Count(); ++i) {
      // The last font in entry order.
      for (int32_t k = fonts->Count() - 1; k >= 0 && !result; --k)
        result = dynamic_cast<TPDFType1FontClassicFontProgram*>(fonts->Items(k).Value.Get());
    }
    if (!result) return fail(QStringLiteral("The program defines no font"));
    if (!result->Valid()) return fail(QStringLiteral("CharStrings or Metrics is no dictionary"));
    // This must happen while the interpreter lives: its tracker empties the run's arrays and
    // dictionaries when it is destroyed.
    result->KeepAfterRun();
    return TPDFRef<TPDFType1FontClassicFontProgram>(result);
  } catch (const EPDFAbortException&) {
    return fail(QStringLiteral("The font program is malformed or exceeds a limit"));
  } catch (const EPDFException& e) {
    return fail(e.Message());
  }
}

// Replaces both dictionaries with untracked copies. The containers are new, but the strings and
// numbers in them are shared; they survive because the copies hold references to them. Entry order
// is kept, since glyph numbers depend on it. Entries that are dictionaries themselves are left
// out.
void TPDFType1FontClassicFontProgram::KeepAfterRun() {
  auto copy = [](TPDFPostScriptDictionary* from) {
    TPDFRef<TPDFPostScriptDictionary> to;
    if (!from) return to;
    to.Reset(new TPDFPostScriptDictionary(from->Count()));
    for (int32_t i = 0; i < from->Count(); ++i) {
      TPDFReferencedObject* v = from->Items(i).Value.Get();
      if (auto* a = dynamic_cast<TPDFArray*>(v)) {
        // Arrays (metrics) keep their plain elements.
        TPDFRef<TPDFArray> flat(new TPDFArray());
        // Nested arrays are skipped and later elements move up: [1 [2] 3] becomes [1 3].
        for (int32_t k = 0; k < a->Count(); ++k)
          if (!dynamic_cast<TPDFArray*>(a->GetElement(k))) flat->Add(a->GetElement(k));
        to->Add(from->Items(i).Key, flat.Get());
      } else if (!dynamic_cast<TPDFPostScriptDictionary*>(v)) {
        to->Add(from->Items(i).Key, v);
      }
    }
    return to;
  };
  FCharStrings = copy(FCharStrings.Get());
  FMetrics = copy(FMetrics.Get());
}

// Writes the program up to and including "eexec"; the encrypted part has to be added by the
// caller. Values that are unset, such as a UniqueID or StrokeWidth of 0, are left out.
std::string TPDFType1FontClassicFontProgram::ToPostScript() const {
  auto* info = dynamic_cast<TPDFType1FontClassicFontInfo*>(FFontInfo.get());
  std::string out = "%!FontType1-1.0: " + FFontName + " " + (info ? info->Version : std::string("001.001")) + "\n";
  out += "11 dict begin\n";
  if (info) out += "/FontInfo " + info->Serialize() + " readonly def\n";
  out += "/FontName /" + FFontName + " def\n";
  // The loop fills all 256 places with /.notdef and leaves the array on the stack. The "dup" lines
  // below change single places of it, and "readonly def" binds it to /Encoding.
  out += "/Encoding 256 array 0 1 255 {1 index exch /.notdef put} for\n";
  for (size_t i = 0; i < FEncoding.size(); ++i)
    if (FEncoding[i] != ".notdef") out += "dup " + std::to_string(i) + " /" + FEncoding[i] + " put\n";
  out += "readonly def\n";
  out += "/PaintType " + std::to_string(FPaintType) + " def\n";
  out += "/FontType " + std::to_string(FFontType) + " def\n";
  const TType1FontMatrix& m = FFontMatrix;
  out += "/FontMatrix [" + PDFType1FormatGeneral(m.eM11, 3) + " " + PDFType1FormatGeneral(m.eM12, 3) + " " +
         PDFType1FormatGeneral(m.eM21, 3) + " " + PDFType1FormatGeneral(m.eM22, 3) + " " +
         PDFType1FormatGeneral(m.eDx, 3) + " " + PDFType1FormatGeneral(m.eDy, 3) + "] readonly def\n";
  // Five significant digits, so that a coordinate such as 1234 stays whole; with three it would
  // become 1.23E3.
  out += "/FontBBox {" + PDFType1FormatGeneral(FFontBBox.Left, 5) + " " + PDFType1FormatGeneral(FFontBBox.Bottom, 5) +
         " " + PDFType1FormatGeneral(FFontBBox.Right, 5) + " " + PDFType1FormatGeneral(FFontBBox.Top, 5) +
         "} readonly def\n";
  if (FUniqueID != 0) out += "/UniqueID " + std::to_string(FUniqueID) + " def\n";
  if (FMetrics) out += "/Metrics 1 dict dup begin\nend def\n";
  if (FStrokeWidth != 0) {
    out += "/StrokeWidth " + PDFFormatFixed(FStrokeWidth, 2) + " def\n";
  }
  if (FWMode == TType1FontWMode::wmVertical) out += "/WMode 1 def\n";
  // "currentdict end" leaves the font dictionary on the operand stack, which Parse requires after
  // the clear text.
  out += "currentdict end\ncurrentfile eexec\n";
  return out;
}

// The PDF's box is used only when the program has none of its own, but the name is replaced in
// every case.
void TPDFType1FontClassicFontProgram::Validate(const TType1FontRect& pdfFontBBox, const std::string& uniqueName) {
  if (FFontBBox == TType1FontRect{}) FFontBBox = pdfFontBBox;
  FFontName = uniqueName;
}

// .notdef is 0 wherever it stands, and the others count from 1 in entry order: A, .notdef, B give
// A = 1 and B = 2.
std::unordered_map<std::string, uint16_t> TPDFType1FontClassicFontProgram::GlyphNumbers() const {
  std::unordered_map<std::string, uint16_t> numbers;
  numbers.emplace(".notdef", 0);
  if (!FCharStrings) return numbers;
  uint32_t counter = 1;
  for (int32_t i = 0; i < FCharStrings->Count(); ++i) {
    const std::string& name = FCharStrings->Items(i).Key;
    if (name == ".notdef") continue;
    // The counter is wider than the glyph number, so names past 65535 are left out instead of
    // wrapping round to low numbers.
    if (counter <= 0xFFFF) numbers.emplace(name, uint16_t(counter));
    ++counter;
  }
  return numbers;
}

// Codes without a known glyph stay 0, the number of .notdef.
TType1CodeToGIDMapping TPDFType1FontClassicFontProgram::GetSimpleMapping(const TType1SimpleEncoding& encoding) const {
  const std::unordered_map<std::string, uint16_t> numbers = GlyphNumbers();
  TType1CodeToGIDMapping map{};
  auto lookup = [&](const std::string& name, uint16_t& gid) {
    // On failure `gid` is left alone and the caller skips its assignment, so an earlier mapping of
    // that code stays.
    if (name.empty() || name == ".notdef") return false;
    auto it = numbers.find(name);
    if (it == numbers.end()) return false;
    gid = it->second;
    return true;
  };
  uint16_t gid = 0;
  if (encoding.ShouldUseEmbeddedFontEncoding) {
    for (size_t i = 0; i < FEncoding.size(); ++i)
      if (lookup(FEncoding[i], gid)) map[i % 256] = gid;
    // Differences come second so that they override the font's own encoding: if code 65 is A there
    // and Differences name B, the code gets B's number. Codes outside 0 to 255 are ignored.
    for (const auto& [code, name] : encoding.Differences)
      if (code >= 0 && code < 256 && lookup(name, gid)) map[size_t(code)] = gid;
  } else if (encoding.GlyphName) {
    // Here the font's own encoding and the Differences are not consulted; GlyphName alone gives
    // the name for each code. If it is not set either, the whole map stays 0.
    for (int32_t code = 0; code < 256; ++code)
      if (lookup(encoding.GlyphName(code), gid)) map[size_t(code)] = gid;
  }
  return map;
}

}  // namespace pdf

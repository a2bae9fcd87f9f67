// Byte-level reading of content streams for the PDF/A output: the device
// colours they paint with and the dictionaries of their inline images.

#include "pdflib/pdflib_internal.h"

#include <QStringList>

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

namespace orvo::pdflib {

namespace {

// NUL counts as white space, as PDF has it, so a name or word ends at a zero byte;
// IsWellFormedName looks for just that byte behind a name.
bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
// Together with IsSpace this decides where names, numbers and keywords stop. PDFLibNameToken also
// asks it which bytes to escape in a name, so a change here alters both reading and writing.
bool IsDelimiter(uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// The end of a literal string that begins at `i` ("(").
size_t SkipString(const std::vector<uint8_t>& data, size_t i) {
  int depth = 0;
  while (i < data.size()) {
    // A backslash takes the next byte with it, so an escaped parenthesis does not count: "(a\)b)"
    // ends at offset 6, not 4. Unescaped parentheses nest, hence the depth. A string that is never
    // closed runs to the end of the data.
    if (data[i] == '\\') {
      i += 2;
      continue;
    }
    if (data[i] == '(') ++depth;
    if (data[i] == ')' && --depth == 0) return i + 1;
    ++i;
  }
  return data.size();
}

// The end of the value that begins at `i` (a name, number, keyword, string,
// hex string, array or dictionary); `i` itself when there is none.
size_t SkipValue(const std::vector<uint8_t>& data, size_t i, int32_t depth = 0) {
  const size_t n = data.size();
  // The depth limit bounds the recursion through nested arrays and dictionaries. Past it `i` comes
  // back unchanged, which the enclosing loop takes as no value and answers with the end of the
  // data.
  if (i >= n || depth > 32) return i;
  const uint8_t c = data[i];
  if (c == '(') return SkipString(data, i);
  if (c == '<' && i + 1 < n && data[i + 1] == '<') {
    i += 2;
    // Keys and values are skipped alike, one after the other, until ">>". A nested dictionary is
    // passed over by its own call, so its ">>" does not end this one.
    while (i < n) {
      while (i < n && IsSpace(data[i])) ++i;
      if (i + 1 < n && data[i] == '>' && data[i + 1] == '>') return i + 2;
      const size_t next = SkipValue(data, i, depth + 1);
      // A call that does not advance, as at a stray ")" or at the end of the data, would repeat
      // this loop for ever, so the dictionary is taken to reach the end.
      if (next == i) return n;
      i = next;
    }
    return n;
  }
  if (c == '<') {
    while (i < n && data[i] != '>') ++i;
    // Without a ">" the loop stops at n, and min keeps the result from going one past the end.
    return std::min(n, i + 1);
  }
  if (c == '[') {
    ++i;
    while (i < n) {
      while (i < n && IsSpace(data[i])) ++i;
      if (i < n && data[i] == ']') return i + 1;
      const size_t next = SkipValue(data, i, depth + 1);
      if (next == i) return n;
      i = next;
    }
    return n;
  }
  if (c == '/') {
    size_t j = i + 1;
    while (j < n && !IsSpace(data[j]) && !IsDelimiter(data[j])) ++j;
    return j;
  }
  // A closing delimiter, a brace or "%" begins no value; the unchanged `i` tells the caller so.
  if (IsDelimiter(c)) return i;
  size_t j = i;
  while (j < n && !IsSpace(data[j]) && !IsDelimiter(data[j])) ++j;
  return j;
}

// The end of the data of an inline image whose "ID" ends at `i`: after an
// "EI" between white space.
size_t SkipImageData(const std::vector<uint8_t>& data, size_t i) {
  const size_t n = data.size();
  // The byte at `i` is the white space behind "ID" and is not searched. In "ID ab\nEI Q" `i` is 2,
  // the search begins at 3 and stops at the line feed at 5, and the result is 8. Without an "EI"
  // the result is the size of the data.
  size_t k = i + 1;
  while (k + 2 < n &&
         !(IsSpace(data[k]) && data[k + 1] == 'E' && data[k + 2] == 'I' && (k + 3 >= n || IsSpace(data[k + 3]))))
    ++k;
  return std::min(n, k + 3);
}

}  // namespace

// Maps the short key of an inline image to its full name, "W" to "Width". Full names and keys that
// are not in the table come back as they are, so keys can be compared whichever way they were
// written.
std::string PDFLibInlineImageKey(const std::string& key) {
  static const std::pair<const char*, const char*> abbreviations[] = {
      {"BPC", "BitsPerComponent"}, {"CS", "ColorSpace"}, {"D", "Decode"},      {"DP", "DecodeParms"},
      {"F", "Filter"},             {"H", "Height"},      {"IM", "ImageMask"}, {"I", "Interpolate"},
      {"W", "Width"},              {"L", "Length"}};
  for (const auto& [shortName, fullName] : abbreviations)
    if (key == shortName) return fullName;
  return key;
}

// Notes inline images as offsets into the data plus the raw bytes of their keys and values.
// Strings, names and comments are passed over whole, so the letters BI inside them start no image.
std::vector<TInlineImageHeader> PDFLibInlineImageHeaders(const std::vector<uint8_t>& data) {
  std::vector<TInlineImageHeader> headers;
  const size_t n = data.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t c = data[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && data[i] != '\r' && data[i] != '\n') ++i;
    } else if (c == '(' || c == '<' || c == '[' || c == '/') {
      const size_t next = SkipValue(data, i);
      i = next > i ? next : i + 1;
    } else if (IsDelimiter(c)) {
      ++i;
    } else {
      size_t j = i;
      while (j < n && !IsSpace(data[j]) && !IsDelimiter(data[j])) ++j;
      const std::string_view word(reinterpret_cast<const char*>(&data[i]), j - i);
      const size_t begin = i;
      i = j;
      if (word != "BI") continue;
      TInlineImageHeader header;
      header.Begin = begin;
      // Key-value pairs up to "ID".
      while (i < n) {
        while (i < n && IsSpace(data[i])) ++i;
        // "ID" ends the header only as a word of its own; a longer word such as "IDx" is skipped
        // below as something that is not a key.
        if (i + 1 < n && data[i] == 'I' && data[i + 1] == 'D' && (i + 2 >= n || IsSpace(data[i + 2]) ||
                                                                   IsDelimiter(data[i + 2]))) {
          header.IdAt = i;
          break;
        }
        if (i >= n || data[i] != '/') {
          // Not a key: the header is read up to here.
          const size_t next = SkipValue(data, i);
          i = next > i ? next : i + 1;
          continue;
        }
        const size_t keyEnd = SkipValue(data, i);
        TInlineImageEntry entry;
        // The key is kept without its slash: for "/W" the end lies 2 past `i`, which leaves 1
        // byte. Escapes are not decoded, so a key written with "#" matches no entry of the
        // abbreviation table.
        entry.Key.assign(reinterpret_cast<const char*>(&data[i + 1]), keyEnd - i - 1);
        i = keyEnd;
        while (i < n && IsSpace(data[i])) ++i;
        const size_t valueEnd = SkipValue(data, i);
        entry.Value.assign(data.begin() + int64_t(i), data.begin() + int64_t(valueEnd));
        header.Entries.push_back(std::move(entry));
        // When no value can be read here, the entry keeps an empty one and the scan moves on by a
        // byte, so that the loop still ends.
        i = valueEnd > i ? valueEnd : i + 1;
      }
      // An offset still at 0 means that the data ran out before "ID"; "BI" comes first, so 0
      // cannot be a real position. The unfinished image is left out.
      if (header.IdAt == 0) break;
      header.DataEnd = SkipImageData(data, header.IdAt + 2);
      // The scan goes on behind "EI", so image bytes are not read as tokens.
      i = header.DataEnd;
      headers.push_back(std::move(header));
    }
  }
  return headers;
}

// Gives indexes into the entries, in the order in which the keys first appear. For "/W 2 /Width 3
// /H 4" that is 1 and 2; for "/W 2 /W 3" it is 0.
std::vector<size_t> PDFLibInlineImageEntriesKept(const TInlineImageHeader& header) {
  // One entry per key: the full name's over the abbreviation's (as readers
  // take it), else the first of the ones written with one name.
  std::vector<size_t> kept;
  std::set<std::string> done;
  for (size_t i = 0; i < header.Entries.size(); ++i) {
    const std::string key = PDFLibInlineImageKey(header.Entries[i].Key);
    if (done.count(key)) continue;
    size_t chosen = i;
    for (size_t k = i; k < header.Entries.size(); ++k) {
      if (PDFLibInlineImageKey(header.Entries[k].Key) != key) continue;
      // This can hold once at most for a key: when the chosen entry has the full name, later ones
      // no longer replace it.
      if (header.Entries[k].Key == key && header.Entries[chosen].Key != key) chosen = k;
    }
    done.insert(key);
    kept.push_back(chosen);
  }
  return kept;
}

// Rewrites the headers of inline images that repeat a key or hold an Interpolate entry, and
// returns whether the data changed. "BI /W 2 /Width 3 /I true ID" becomes "BI /Width 3\nID"; the
// image bytes are copied untouched.
bool PDFLibRewriteInlineImages(std::vector<uint8_t>& data) {
  const std::vector<TInlineImageHeader> headers = PDFLibInlineImageHeaders(data);
  bool changed = false;
  std::vector<uint8_t> out;
  size_t copied = 0;
  for (const TInlineImageHeader& header : headers) {
    const std::vector<size_t> kept = PDFLibInlineImageEntriesKept(header);
    bool interpolates = false;
    for (size_t index : kept)
      if (PDFLibInlineImageKey(header.Entries[index].Key) == "Interpolate") interpolates = true;
    // A header with nothing to drop is not written here. As `copied` stays where it was, its bytes
    // go along with the next run that is copied.
    if (kept.size() == header.Entries.size() && !interpolates) continue;
    changed = true;
    out.insert(out.end(), data.begin() + int64_t(copied), data.begin() + int64_t(header.Begin));
    const std::string begin = "BI";
    out.insert(out.end(), begin.begin(), begin.end());
    for (size_t index : kept) {
      const TInlineImageEntry& entry = header.Entries[index];
      // PDF/A forbids interpolation.
      if (PDFLibInlineImageKey(entry.Key) == "Interpolate") continue;
      out.push_back(' ');
      out.push_back('/');
      out.insert(out.end(), entry.Key.begin(), entry.Key.end());
      out.push_back(' ');
      out.insert(out.end(), entry.Value.begin(), entry.Value.end());
    }
    out.push_back('\n');
    // The old header is left behind by moving on to its "ID". The next copy, or the one after the
    // loop, begins there and brings the image data along unchanged.
    copied = header.IdAt;
  }
  if (!changed) return false;
  out.insert(out.end(), data.begin() + int64_t(copied), data.end());
  data = std::move(out);
  return true;
}

// --- Tokens, the check and the repair of content streams -------------------------------------------

bool PDFLibIsNameText(std::string_view bytes) {
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    const uint8_t c = uint8_t(bytes[i]);
    size_t more = 0;
    uint32_t value = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      value = c & 0x07;
    } else {
      // 80 to BF are following bytes, C0 and C1 could begin only overlong forms, and F5 and above
      // only values past U+10FFFF, so none of them may lead.
      return false;
    }
    for (size_t k = 1; k <= more; ++k) {
      if (i + k >= n) return false;
      const uint8_t t = uint8_t(bytes[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      value = (value << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are no UTF-8.
    if ((more == 2 && value < 0x800) || (more == 3 && (value < 0x10000 || value > 0x10FFFF)) ||
        (value >= 0xD800 && value <= 0xDFFF))
      return false;
    i += more + 1;
  }
  // A NUL byte passes the loop as plain ASCII and has to be refused separately.
  return bytes.find('\0') == std::string_view::npos;
}

std::string PDFLibUtf8Name(std::string_view bytes) {
  if (PDFLibIsNameText(bytes)) return std::string(bytes);
  // Read as Latin-1 (the bytes a PDF writer meant most often) unless they
  // are UTF-8 already, written as UTF-8; a NUL byte, which no name may
  // hold, as U+FFFD.
  std::string text(bytes);
  // The NUL bytes are taken out of this copy for the test alone, as they would make it fail
  // whatever the other bytes are. The original bytes are decoded below, so that the NULs are still
  // there to be replaced.
  if (text.find('\0') != std::string::npos) text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  QString name = PDFLibIsNameText(text) ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))
                                        : QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  name.replace(QChar(0), QChar(0xFFFD));
  return name.toUtf8().toStdString();
}

// Undoes the "#" escapes of a name given without its slash: "A#20B" gives "A B". A "#" without two
// hexadecimal digits behind it stays as it is, which leaves its detection to IsWellFormedName.
std::string PDFLibNameBytes(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (size_t i = 0; i < token.size(); ++i) {
    const uint8_t c = uint8_t(token[i]);
    if (c == '#' && i + 2 < token.size() && std::isxdigit(uint8_t(token[i + 1])) &&
        std::isxdigit(uint8_t(token[i + 2]))) {
      // Setting bit 0x20 turns "A" to "F" into lower case, so both cases read alike: "4F" gives 4
      // * 16 + 15 = 79.
      auto digit = [](uint8_t d) { return d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10; };
      out.push_back(char(digit(uint8_t(token[i + 1])) * 16 + digit(uint8_t(token[i + 2]))));
      i += 2;
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

// The reverse of PDFLibNameBytes: "A B" gives "A#20B". The slash is left to the caller. Escaping
// "#" itself is what lets a reader get the same bytes back.
std::string PDFLibNameToken(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 1);
  static const char digits[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    const uint8_t c = uint8_t(ch);
    if (c < 0x21 || c > 0x7E || c == '#' || IsDelimiter(c)) {
      out.push_back('#');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

// The comparison is by exact case, as "g" and "G" are different operators. The operands "true",
// "false" and "null" are not in the set, so callers must test for them first.
bool PDFLibIsContentOperator(std::string_view word) {
  static const std::set<std::string_view> operators = {
      "b",  "B",  "b*", "B*", "BDC", "BI", "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0", "d1", "Do",
      "DP", "EI", "EMC", "ET", "EX", "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",  "ID", "j",  "J",  "K",
      "k",  "l",  "m",  "M",  "MP", "n",  "q",  "Q",  "re", "RG", "rg", "ri", "s",  "S",  "SC", "sc", "SCN",
      "scn", "sh", "T*", "Tc", "Td", "TD", "Tf", "Tj", "TJ", "TL", "Tm", "Tr", "Ts", "Tw", "Tz", "v",  "w",
      "W",  "W*", "y",  "'",  "\""};
  return operators.count(word) != 0;
}

// Calls `token` in stream order with half-open byte ranges, and `problem` with the offset where a
// fault begins. An unclosed string or hexadecimal string and an image without "EI" end the
// reading, because where the next token begins cannot be told; after the other problems it goes
// on.
void PDFLibReadContent(std::span<const uint8_t> data, const std::function<void(const TContentToken&)>& token,
                       const std::function<void(TContentProblem, size_t)>& problem) {
  const size_t n = data.size();
  size_t i = 0;
  auto put = [&](TContentTokenKind kind, size_t begin, size_t end) { token(TContentToken{kind, begin, end}); };
  auto word = [&](size_t j) {
    while (j < n && !IsSpace(data[j]) && !IsDelimiter(data[j])) ++j;
    return j;
  };
  while (i < n) {
    const uint8_t c = data[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && data[i] != '\r' && data[i] != '\n') ++i;
    } else if (c == '/') {
      const size_t j = word(i + 1);
      put(TContentTokenKind::Name, i, j);
      i = j;
    } else if (c == '(') {
      int depth = 0;
      size_t j = i;
      for (; j < n; ++j) {
        if (data[j] == '\\') {
          ++j;
          continue;
        }
        if (data[j] == '(') ++depth;
        if (data[j] == ')' && --depth == 0) break;
      }
      if (j >= n) {
        problem(TContentProblem::cpStringNotClosed, i);
        return;
      }
      put(TContentTokenKind::String, i, j + 1);
      i = j + 1;
    } else if (c == '<' && i + 1 < n && data[i + 1] == '<') {
      put(TContentTokenKind::DictOpen, i, i + 2);
      i += 2;
    } else if (c == '>' && i + 1 < n && data[i + 1] == '>') {
      put(TContentTokenKind::DictClose, i, i + 2);
      i += 2;
    } else if (c == '<') {
      size_t j = i + 1;
      size_t digits = 0;
      bool invalid = false;
      for (; j < n && data[j] != '>'; ++j) {
        if (IsSpace(data[j])) continue;
        if (std::isxdigit(data[j])) ++digits;
        else invalid = true;
      }
      if (j >= n) {
        problem(TContentProblem::cpHexStringNotClosed, i);
        return;
      }
      // The digit count is judged only when the bytes between the brackets are digits or white
      // space: "<ABC>" is odd, "<ABX>" is invalid. The token is passed on in both cases, so a
      // caller must listen to `problem` as well.
      if (invalid) problem(TContentProblem::cpInvalidHexString, i);
      else if (digits % 2) problem(TContentProblem::cpOddHexString, i);
      put(TContentTokenKind::HexString, i, j + 1);
      i = j + 1;
    } else if (c == '[') {
      put(TContentTokenKind::ArrayOpen, i, i + 1);
      ++i;
    } else if (c == ']') {
      put(TContentTokenKind::ArrayClose, i, i + 1);
      ++i;
    } else if (IsDelimiter(c)) {
      // ")", ">", "{" or "}" where no token begins with it.
      problem(TContentProblem::cpStrayDelimiter, i);
      ++i;
    } else {
      const size_t j = word(i);
      const std::string_view text(reinterpret_cast<const char*>(&data[i]), j - i);
      bool numeric = !text.empty();
      bool digit = false;
      // A sign may stand only in front, and at least one digit is needed: "-.5" is a number, while
      // "-" and "1-2" become keywords.
      for (size_t k = 0; k < text.size() && numeric; ++k) {
        const char t = text[k];
        if (t >= '0' && t <= '9') digit = true;
        else if (!((t == '+' || t == '-') && k == 0) && t != '.') numeric = false;
      }
      if (numeric && digit) {
        put(TContentTokenKind::Number, i, j);
        i = j;
        continue;
      }
      put(TContentTokenKind::Keyword, i, j);
      i = j;
      if (text == "ID") {
        // The image data token begins at the white space behind "ID" and ends before the white
        // space in front of "EI". That last byte belongs to no token, so a writer has to put one
        // back.
        size_t k = i + 1;
        while (k + 2 < n && !(IsSpace(data[k]) && data[k + 1] == 'E' && data[k + 2] == 'I' &&
                              (k + 3 >= n || IsSpace(data[k + 3]))))
          ++k;
        if (k + 2 >= n) {
          problem(TContentProblem::cpImageNotEnded, i);
          return;
        }
        put(TContentTokenKind::ImageData, i, k);
        put(TContentTokenKind::Keyword, k + 1, k + 3);
        i = k + 3;
      }
    }
  }
}

namespace {

// A name token ("/" and its bytes) written as PDF asks: every "#" begins
// an escape of two hexadecimal digits, and no NUL byte ends it (readers
// differ on where such a name ends).
bool IsWellFormedName(std::span<const uint8_t> data, const TContentToken& t) {
  for (size_t i = t.Begin + 1; i < t.End; ++i)
    if (data[i] == '#' && !(i + 2 < t.End && std::isxdigit(data[i + 1]) && std::isxdigit(data[i + 2]))) return false;
  // The reading ends a name at a NUL as at other white space, so the byte shows up just behind the
  // token.
  return t.End >= data.size() || data[t.End] != 0;
}

// A kind without a case gives an empty text, so a new problem needs its line here. Both the check
// and the repair report through these texts.
QString ProblemText(TContentProblem problem) {
  switch (problem) {
    case TContentProblem::cpStringNotClosed: return QStringLiteral("a string is not closed");
    case TContentProblem::cpHexStringNotClosed: return QStringLiteral("a hexadecimal string is not closed");
    case TContentProblem::cpInvalidHexString: return QStringLiteral("a hexadecimal string holds a byte that is no hexadecimal digit");
    case TContentProblem::cpOddHexString: return QStringLiteral("a hexadecimal string has an odd number of digits");
    case TContentProblem::cpStrayDelimiter: return QStringLiteral("a delimiter stands where no token begins with it");
    case TContentProblem::cpImageNotEnded: return QStringLiteral("an inline image has no EI");
    case TContentProblem::cpUnknownOperator: return QStringLiteral("an operator is not one of PDF");
    case TContentProblem::cpUnbalanced: return QStringLiteral("an array or dictionary is not closed or not opened");
    case TContentProblem::cpNameNotUtf8: return QStringLiteral("a name is no UTF-8 text");
    case TContentProblem::cpNameMalformed: return QStringLiteral("a name holds a # that is no escape or ends at a NUL byte");
  }
  return QString();
}

// The check and the repair share one walk over the tokens: operands are
// collected up to their operator.
struct TContentWalk {
  std::span<const uint8_t> Data;
  std::set<TContentProblem> Problems;
  // Counts open arrays and dictionaries together.
  int32_t Depth = 0;

  std::string_view Text(const TContentToken& t) const {
    return std::string_view(reinterpret_cast<const char*>(Data.data() + t.Begin), t.End - t.Begin);
  }
};

}  // namespace

// Lists the kinds of problems, not their places: the set holds a kind once however often it
// occurs, and the texts come out in the order of the enumeration.
QStringList PDFLibContentProblems(std::span<const uint8_t> data) {
  TContentWalk walk{data, {}, 0};
  bool inImage = false;
  PDFLibReadContent(
      data,
      [&](const TContentToken& t) {
        switch (t.Kind) {
          case TContentTokenKind::Name:
            if (!PDFLibIsNameText(PDFLibNameBytes(walk.Text(t).substr(1)))) walk.Problems.insert(TContentProblem::cpNameNotUtf8);
            if (!IsWellFormedName(data, t)) walk.Problems.insert(TContentProblem::cpNameMalformed);
            break;
          case TContentTokenKind::ArrayOpen:
          case TContentTokenKind::DictOpen: ++walk.Depth; break;
          case TContentTokenKind::ArrayClose:
          case TContentTokenKind::DictClose:
            // Back to 0, so that a surplus closing bracket cannot cancel a later one that is left
            // open: in "] [" the depth still ends at 1.
            if (--walk.Depth < 0) {
              walk.Problems.insert(TContentProblem::cpUnbalanced);
              walk.Depth = 0;
            }
            break;
          case TContentTokenKind::Keyword: {
            const std::string_view w = walk.Text(t);
            if (w == "BI") inImage = true;
            if (w == "ID") inImage = false;
            // Inside an inline image's dictionary the values are operands.
            if (!inImage && w != "true" && w != "false" && w != "null" && !PDFLibIsContentOperator(w))
              walk.Problems.insert(TContentProblem::cpUnknownOperator);
            break;
          }
          default: break;
        }
      },
      [&](TContentProblem p, size_t) { walk.Problems.insert(p); });
  if (walk.Depth != 0) walk.Problems.insert(TContentProblem::cpUnbalanced);
  QStringList out;
  for (TContentProblem p : walk.Problems) out << ProblemText(p);
  return out;
}

// Builds the stream anew, one operator with its operands per line. Returns true only when
// something was repaired and nothing is left over; otherwise `data` stays as it was and `problems`
// names what stood in the way, if anything.
bool PDFLibRepairContent(std::vector<uint8_t>& data, QStringList& problems) {
  // What cannot be repaired keeps the data as they are.
  problems.clear();
  std::set<TContentProblem> left;
  std::vector<uint8_t> out;
  out.reserve(data.size() + 16);
  // The operands since the last operator, as the bytes they are written with.
  std::vector<uint8_t> operands;
  bool changed = false;
  bool inImage = false;
  int32_t depth = 0;
  // This view and the texts taken from it point into `data`, which therefore must not change
  // before the reading is over.
  const std::span<const uint8_t> view(data);
  auto text = [&](const TContentToken& t) {
    return std::string_view(reinterpret_cast<const char*>(data.data() + t.Begin), t.End - t.Begin);
  };
  auto append = [&](std::vector<uint8_t>& to, std::string_view bytes) {
    // Without a space, operands such as "1" and "0" would run together as "10". After white space
    // none is added, which keeps "EI" directly behind the line feed that ends image data.
    if (!to.empty() && !IsSpace(to.back())) to.push_back(' ');
    to.insert(to.end(), bytes.begin(), bytes.end());
  };
  PDFLibReadContent(
      view,
      [&](const TContentToken& t) {
        const std::string_view w = text(t);
        switch (t.Kind) {
          case TContentTokenKind::Name: {
            const std::string bytes = PDFLibNameBytes(w.substr(1));
            if (PDFLibIsNameText(bytes) && IsWellFormedName(view, t)) {
              append(operands, w);
            } else {
              // Decoding first and escaping again mends both faults: "/A#G" becomes "/A#23G", and
              // a lone byte E9 is read as Latin-1 and becomes "#C3#A9".
              append(operands, "/" + PDFLibNameToken(PDFLibUtf8Name(bytes)));
              changed = true;
            }
            return;
          }
          case TContentTokenKind::HexString: {
            std::string digits;
            for (char c : w.substr(1, w.size() - 2))
              if (!IsSpace(uint8_t(c))) digits.push_back(c);
            // "<ABC>" becomes "<ABC0>". Strings with other bytes are not touched, as the reading
            // has already reported them as beyond repair.
            if (digits.size() % 2 && std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(uint8_t(c)); })) {
              // A lone last digit reads with a low digit of 0.
              append(operands, "<" + digits + "0>");
              changed = true;
            } else {
              append(operands, w);
            }
            return;
          }
          case TContentTokenKind::ArrayOpen:
          case TContentTokenKind::DictOpen: ++depth; append(operands, w); return;
          case TContentTokenKind::ArrayClose:
          case TContentTokenKind::DictClose:
            if (--depth < 0) {
              left.insert(TContentProblem::cpUnbalanced);
              depth = 0;
            }
            append(operands, w);
            return;
          case TContentTokenKind::ImageData:
            // The data as they are, after the one white-space byte behind "ID".
            operands.push_back(data[t.Begin]);
            operands.insert(operands.end(), data.begin() + int64_t(t.Begin) + 1, data.begin() + int64_t(t.End));
            operands.push_back('\n');
            return;
          case TContentTokenKind::Keyword:
            if (w == "BI") inImage = true;
            if (w == "ID") {
              inImage = false;
              append(operands, w);
              return;
            }
            if (inImage || w == "true" || w == "false" || w == "null") {
              append(operands, w);
              return;
            }
            if (!PDFLibIsContentOperator(w)) {
              // Readers pass over an operator they do not know with its operands.
              operands.clear();
              changed = true;
              return;
            }
            append(operands, w);
            if (!out.empty()) out.push_back('\n');
            out.insert(out.end(), operands.begin(), operands.end());
            operands.clear();
            return;
          default: append(operands, w); return;
        }
      },
      [&](TContentProblem p, size_t) {
        if (p != TContentProblem::cpOddHexString) left.insert(p);
      });
  if (depth != 0) left.insert(TContentProblem::cpUnbalanced);
  for (TContentProblem p : left) problems << ProblemText(p);
  // One problem that is left discards the repairs made so far as well, so the caller never gets a
  // half-mended stream.
  if (!problems.isEmpty() || !changed) return false;
  // Operands after the last operator are passed over by readers as well.
  if (!out.empty()) out.push_back('\n');
  data = std::move(out);
  return true;
}

// Returns a set of bits: 1 for grey, 2 for RGB, 4 for CMYK. "0 g 1 0 0 RG" gives 1 | 2 = 3. Names
// of device colour spaces count wherever they stand, also inside dictionaries, whose brackets are
// stepped over singly.
int32_t PDFLibContentColours(const std::vector<uint8_t>& data) {
  int32_t used = 0;
  const size_t n = data.size();
  size_t i = 0;
  bool inImageHeader = false;
  while (i < n) {
    const uint8_t c = data[i];
    if (IsSpace(c)) {
      ++i;
    } else if (c == '%') {
      while (i < n && data[i] != '\r' && data[i] != '\n') ++i;
    } else if (c == '(') {
      i = SkipString(data, i);
    } else if (c == '<' && i + 1 < n && data[i + 1] != '<') {
      while (i < n && data[i] != '>') ++i;
      ++i;
    } else if (c == '/') {
      size_t j = i + 1;
      while (j < n && !IsSpace(data[j]) && !IsDelimiter(data[j])) ++j;
      const std::string name(reinterpret_cast<const char*>(&data[i + 1]), j - i - 1);
      // The short names count only between "BI" and "ID"; elsewhere "/G" may be the name of any
      // resource.
      if (name == "DeviceGray" || (inImageHeader && name == "G")) used |= 1;
      if (name == "DeviceRGB" || (inImageHeader && name == "RGB")) used |= 2;
      if (name == "DeviceCMYK" || (inImageHeader && name == "CMYK")) used |= 4;
      i = j;
    } else if (IsDelimiter(c)) {
      ++i;
    } else {
      size_t j = i;
      while (j < n && !IsSpace(data[j]) && !IsDelimiter(data[j])) ++j;
      const std::string_view word(reinterpret_cast<const char*>(&data[i]), j - i);
      i = j;
      if (word == "g" || word == "G") used |= 1;
      else if (word == "rg" || word == "RG") used |= 2;
      else if (word == "k" || word == "K") used |= 4;
      else if (word == "BI") inImageHeader = true;
      else if (word == "ID") {
        inImageHeader = false;
        // Image bytes could otherwise look like operators such as "g" or "k" and report colours
        // that are not used.
        i = SkipImageData(data, i);
      }
    }
  }
  return used;
}

}  // namespace orvo::pdflib

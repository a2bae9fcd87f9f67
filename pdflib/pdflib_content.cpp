// Byte-level reading of content streams for the PDF/A output: the device
// colours they paint with and the dictionaries of their inline images.

#include "pdflib/pdflib_internal.h"

#include <set>
#include <string_view>

namespace orvo::pdflib {

namespace {

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool IsDelimiter(uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}

// The end of a literal string that begins at `i` ("(").
size_t SkipString(const std::vector<uint8_t>& data, size_t i) {
  int depth = 0;
  while (i < data.size()) {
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
  if (i >= n || depth > 32) return i;
  const uint8_t c = data[i];
  if (c == '(') return SkipString(data, i);
  if (c == '<' && i + 1 < n && data[i + 1] == '<') {
    i += 2;
    while (i < n) {
      while (i < n && IsSpace(data[i])) ++i;
      if (i + 1 < n && data[i] == '>' && data[i + 1] == '>') return i + 2;
      const size_t next = SkipValue(data, i, depth + 1);
      if (next == i) return n;
      i = next;
    }
    return n;
  }
  if (c == '<') {
    while (i < n && data[i] != '>') ++i;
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
  if (IsDelimiter(c)) return i;
  size_t j = i;
  while (j < n && !IsSpace(data[j]) && !IsDelimiter(data[j])) ++j;
  return j;
}

// The end of the data of an inline image whose "ID" ends at `i`: after an
// "EI" between white space.
size_t SkipImageData(const std::vector<uint8_t>& data, size_t i) {
  const size_t n = data.size();
  size_t k = i + 1;
  while (k + 2 < n &&
         !(IsSpace(data[k]) && data[k + 1] == 'E' && data[k + 2] == 'I' && (k + 3 >= n || IsSpace(data[k + 3]))))
    ++k;
  return std::min(n, k + 3);
}

}  // namespace

std::string PDFLibInlineImageKey(const std::string& key) {
  static const std::pair<const char*, const char*> abbreviations[] = {
      {"BPC", "BitsPerComponent"}, {"CS", "ColorSpace"}, {"D", "Decode"},      {"DP", "DecodeParms"},
      {"F", "Filter"},             {"H", "Height"},      {"IM", "ImageMask"}, {"I", "Interpolate"},
      {"W", "Width"},              {"L", "Length"}};
  for (const auto& [shortName, fullName] : abbreviations)
    if (key == shortName) return fullName;
  return key;
}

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
        entry.Key.assign(reinterpret_cast<const char*>(&data[i + 1]), keyEnd - i - 1);
        i = keyEnd;
        while (i < n && IsSpace(data[i])) ++i;
        const size_t valueEnd = SkipValue(data, i);
        entry.Value.assign(data.begin() + int64_t(i), data.begin() + int64_t(valueEnd));
        header.Entries.push_back(std::move(entry));
        i = valueEnd > i ? valueEnd : i + 1;
      }
      if (header.IdAt == 0) break;
      header.DataEnd = SkipImageData(data, header.IdAt + 2);
      i = header.DataEnd;
      headers.push_back(std::move(header));
    }
  }
  return headers;
}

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
      if (header.Entries[k].Key == key && header.Entries[chosen].Key != key) chosen = k;
    }
    done.insert(key);
    kept.push_back(chosen);
  }
  return kept;
}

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
    copied = header.IdAt;
  }
  if (!changed) return false;
  out.insert(out.end(), data.begin() + int64_t(copied), data.end());
  data = std::move(out);
  return true;
}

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
        i = SkipImageData(data, i);
      }
    }
  }
  return used;
}

}  // namespace orvo::pdflib

/*
 * Writes a PDF object as text by recursion. Append chooses by object type and calls itself for
 * array elements and, through AppendDictionary, for dictionary values. References are printed and
 * not expanded, so the output stays within one object and cycles between objects cannot trap it.
 * Dictionary keys are sorted, which makes the text independent of their order in the file. The
 * thread-local flag carries the cross-reference stream case down the recursion without an extra
 * parameter.
 */
#include "tools/pdfprobe/probe_format.h"
#include "pdf/core/pdf_number_text.h"

#include "pdf/core/pdf_document_reader.h"
#include "pdf/core/pdf_object_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pdfprobe {

namespace {

// Bytes outside 0x21 to 0x7E and '#' itself become '#' and two lowercase hex digits: the name "A
// B#" gives "/A#20B#23". The loop variable is unsigned so that bytes from 0x80 up index the hex
// table correctly.
void AppendName(std::string& out, const std::string& name) {
  static const char* hex = "0123456789abcdef";
  out.push_back('/');
  for (unsigned char c : name) {
    if (c < 0x21 || c > 0x7E || c == '#') {
      out.push_back('#');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

void AppendReal(std::string& out, double value) {
  std::string text = pdf::PDFFormatFixed(value, 6);
  // Zeros are trimmed only after a decimal point, or "100" would shrink to "1". So "1.500000"
  // becomes "1.5", "2.000000" becomes "2", and "-0.000000" is cut to "-0" and then written as "0".
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text == "-0" || text.empty()) text = "0";
  out += text;
}

void Append(std::string& out, const pdf::TPDFBase* object, pdf::TPDFObjectTable& table);

// qpdf reads the dictionary of a cross-reference stream as the trailer, with
// references to objects whose value is null replaced by that null; set while
// such a dictionary is formatted.
thread_local bool tTrailerNulls = false;

// True only for an object that exists in the referenced generation and holds null. A missing or
// free entry or another generation gives false, so Append prints such a reference as it stands.
bool IsNullObject(const pdf::TPDFBase* reference, pdf::TPDFObjectTable& table) {
  const pdf::TPDFReference* entry = table.Entry(reference->Number());
  if (!entry || entry->IsFree()) return false;
  // Objects kept in object streams have generation 0 by the PDF format, so the entry's own
  // Generation() is not asked for them.
  const int32_t generation = entry->ObjectType() == pdf::otStreamElement ? 0 : entry->Generation();
  if (generation != reference->Generation()) return false;
  const pdf::TPDFBase* target = table.FindObject(reference->Number());
  return target && target->ObjectType() == pdf::otNull;
}

// Every entry brings its own leading space, so an empty dictionary, or one whose entries are all
// skipped, gives "<< >>".
void AppendDictionary(std::string& out, const pdf::TPDFDictionary& dictionary, pdf::TPDFObjectTable& table) {
  std::vector<std::string> keys = dictionary.Keys();
  std::sort(keys.begin(), keys.end());
  out += "<<";
  for (const std::string& key : keys) {
    const pdf::TPDFBase* value = dictionary.GetValue(key);
    // A key whose value is null counts as absent.
    if (!value || value->ObjectType() == pdf::otNull) continue;
    if (value->ObjectType() == pdf::otIndirectReference) {
      const pdf::TPDFReference* entry = table.Entry(value->Number());
      if (!entry || entry->IsFree()) continue;
      // A reference to another generation of the number names no object,
      // unless the file still holds that older generation.
      const int32_t generation = entry->ObjectType() == pdf::otStreamElement ? 0 : entry->Generation();
      int64_t offset = 0;
      if (generation != value->Generation() &&
          !table.Reader().TryFindObjectOffset(value->Number(), value->Generation(), offset))
        continue;
      // The null test applies only to the current generation: FindObject goes by number alone and
      // would not answer for the older object that the reader located.
      if (generation == value->Generation()) {
        const pdf::TPDFBase* target = table.FindObject(value->Number());
        if (!target || target->ObjectType() == pdf::otNull) continue;
      }
    }
    out.push_back(' ');
    AppendName(out, key);
    out.push_back(' ');
    Append(out, value, table);
  }
  out += " >>";
}

void Append(std::string& out, const pdf::TPDFBase* object, pdf::TPDFObjectTable& table) {
  using namespace pdf;
  if (!object) {
    out += "null";
    return;
  }
  switch (object->ObjectType()) {
    case otBoolean:
      out += static_cast<const TPDFBoolean*>(object)->Value() ? "true" : "false";
      break;
    case otInteger:
      out += std::to_string(static_cast<const TPDFInteger*>(object)->Value());
      break;
    case otDouble:
      AppendReal(out, static_cast<const TPDFDouble*>(object)->Value());
      break;
    case otName:
      AppendName(out, static_cast<const TPDFName*>(object)->Value());
      break;
    // Strings are written in hex whatever they contain, so "Hi" gives <4869> and no escaping is
    // needed.
    case otString: {
      static const char* hex = "0123456789abcdef";
      out.push_back('<');
      for (unsigned char c : static_cast<const TPDFString*>(object)->Value()) {
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
      }
      out.push_back('>');
      break;
    }
    case otArray: {
      const TPDFArray& array = *static_cast<const TPDFArray*>(object);
      out.push_back('[');
      for (int32_t i = 0; i < array.Count(); ++i) {
        if (i) out.push_back(' ');
        Append(out, array.GetElement(i), table);
      }
      out.push_back(']');
      break;
    }
    case otDictionary:
      AppendDictionary(out, *static_cast<const TPDFDictionary*>(object), table);
      break;
    case otStream: {
      const TPDFDictionary& dictionary = *static_cast<const TPDFStream*>(object)->Dictionary();
      std::string type;
      const bool trailer = dictionary.TryGetString("Type", type) && type == "XRef";
      const bool outer = tTrailerNulls;
      // The flag stays on in nested values and is put back afterwards, so objects formatted later
      // are unaffected.
      tTrailerNulls = outer || trailer;
      AppendDictionary(out, dictionary, table);
      tTrailerNulls = outer;
      out += " stream";
      break;
    }
    case otIndirectReference:
      // AppendDictionary has already dropped entries that refer to null, so this matters for array
      // elements, which must keep their place.
      if (tTrailerNulls && IsNullObject(object, table)) {
        out += "null";
        break;
      }
      out += std::to_string(object->Number()) + " " + std::to_string(object->Generation()) + " R";
      break;
    default:
      out += "null";
      break;
  }
}

}  // namespace

std::string FormatObject(const pdf::TPDFBase* object, pdf::TPDFObjectTable& table) {
  std::string out;
  Append(out, object, table);
  return out;
}

}  // namespace pdfprobe

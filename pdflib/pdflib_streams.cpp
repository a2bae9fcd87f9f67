// Strict decoding of the streams of a PDF/A output: every filter one of
// PDF's (by its full name), the data of every byte filter complete and
// valid, the data of an image filter beginning as that format begins. The
// engine's own decoders keep what they can of damaged data; here damage is
// what is looked for.

#include "pdflib/pdflib_internal.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace orvo::pdflib {

using namespace pdf;

namespace {

// The problem is a clause without a full stop, because the catching code sets it into a sentence
// of its own, as in "object cannot be decoded: problem."
[[noreturn]] void Fail(const QString& problem) { throw EPDFLibDecodeError(problem); }

bool IsWhite(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

// Whether raw deflate data (after the two header bytes) reach their end:
// data whose only fault is a missing checksum decode completely.
bool DeflateEnds(std::span<const uint8_t> data) {
  z_stream z{};
  // Negative window bits make zlib read bare deflate data with a 32 KB window, expecting neither
  // header nor checksum. That is why the caller cuts off the two header bytes first.
  if (inflateInit2(&z, -15) != Z_OK) return false;
  std::array<uint8_t, 1 << 15> scratch{};
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  int status = Z_OK;
  // While inflate makes progress it returns Z_OK. Once the input is used up, a further call makes
  // none and returns Z_BUF_ERROR, so data that are cut off leave the loop too. The scratch output
  // is overwritten each round, since just the final status matters.
  while (status == Z_OK) {
    z.next_out = scratch.data();
    z.avail_out = uInt(scratch.size());
    status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

// Inflates zlib data with four outcomes: all of the output, output longer than `cap` when decoding
// stopped early, an exception carrying the partial output when the data are cut off, or a plain
// failure when they are damaged. Callers tell the second case by comparing the size with `cap`.
std::vector<uint8_t> Flate(std::span<const uint8_t> data, int64_t cap) {
  if (std::all_of(data.begin(), data.end(), IsWhite)) return {};  // no data: nothing to decode
  // zlib counts its input in a uInt, so a longer size would be cut by the cast below and part of
  // the data silently left out.
  if (data.size() > std::numeric_limits<uInt>::max()) Fail(QStringLiteral("the Flate data are too large"));
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  std::vector<uint8_t> out;
  std::array<uint8_t, 1 << 16> chunk{};
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = chunk.data();
    z.avail_out = uInt(chunk.size());
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
    const size_t made = chunk.size() - z.avail_out;
    // The chunk that crosses the limit is still added, so the result is longer than `cap` by at
    // most one chunk of 65536 bytes. PDFLibDecodeStrictly relies on that excess to see that
    // decoding stopped early.
    if (int64_t(out.size() + made) > cap) {
      // Past what is looked at: the data read so far were valid.
      inflateEnd(&z);
      out.insert(out.end(), chunk.begin(), chunk.begin() + int64_t(made));
      return out;
    }
    out.insert(out.end(), chunk.begin(), chunk.begin() + int64_t(made));
    if (status == Z_BUF_ERROR) {
      if (z.avail_in == 0) break;
      status = Z_OK;
    }
  }
  const QString message = z.msg ? QString::fromLatin1(z.msg) : QString();
  inflateEnd(&z);
  if (status == Z_STREAM_END) return out;
  if (status == Z_BUF_ERROR || status == Z_OK) {
    // No error, yet no end either: the bytes ran out. If the bare deflate data do reach their end,
    // what is lacking is the checksum behind them, and the output is whole.
    if (data.size() > 2 && DeflateEnds(data.subspan(2))) return out;
    // What was decoded travels inside the exception, marked as incomplete, so that a caller can
    // still use it. PDFLibDecodeStrictly decides whether it may be passed on.
    throw EPDFLibDecodeError(QStringLiteral("the Flate data end before their end"), std::move(out), true);
  }
  Fail(message.isEmpty() ? QStringLiteral("the Flate data are damaged")
                         : QStringLiteral("the Flate data are damaged (%1)").arg(message));
}

// Decodes without storing any strings: a table entry points at bytes already in `out`. This holds
// because `out` grows at its end and is never shortened or changed, so offsets stay valid even
// when the vector reallocates.
std::vector<uint8_t> LZW(std::span<const uint8_t> data, bool earlyChange, int64_t cap) {
  std::vector<uint8_t> out;
  // Entries as (offset, length) into `out`: every entry is a run that was written.
  std::vector<std::pair<size_t, size_t>> table;
  table.reserve(4096);
  auto reset = [&] {
    table.clear();
    // Codes 0 to 255 are literal bytes, 256 clears the table and 257 ends the data. These 258
    // placeholders are never read; they make the first real entry get code 258.
    for (int k = 0; k < 258; ++k) table.emplace_back(0, 0);
  };
  reset();
  int width = 9;
  // Fewer than 12 bits are left over before a byte is added, so at most 19 are in use and 32 bits
  // suffice. Older bits shift out at the top.
  uint32_t bits = 0;
  int count = 0;
  bool havePrevious = false;
  std::pair<size_t, size_t> previous{0, 0};
  for (uint8_t byte : data) {
    bits = (bits << 8) | byte;
    count += 8;
    while (count >= width) {
      count -= width;
      const uint32_t code = (bits >> count) & ((1u << width) - 1);
      if (code == 256) {
        reset();
        width = 9;
        havePrevious = false;
        continue;
      }
      if (code == 257) return out;
      const size_t start = out.size();
      if (code < 256) {
        out.push_back(uint8_t(code));
      } else if (code < table.size()) {
        const auto [offset, length] = table[code];
        for (size_t k = 0; k < length; ++k) out.push_back(out[offset + k]);
      } else if (code == table.size() && havePrevious) {
        // The code about to be defined may be used at once; it stands for the previous run plus
        // that run's first byte. After the literal 65, the code 258 gives 65 65.
        for (size_t k = 0; k < previous.second; ++k) out.push_back(out[previous.first + k]);
        out.push_back(out[previous.first]);
      } else {
        Fail(QStringLiteral("the LZW data hold the invalid code %1").arg(code));
      }
      const std::pair<size_t, size_t> entry{start, out.size() - start};
      // Runs lie in `out` back to back, so the byte behind the previous run is the first byte of
      // this one, and lengthening the previous run by one yields the new entry. After codes 65 and
      // 66, entry 258 is offset 0, length 2. A full table of 4096 takes no more.
      if (havePrevious && table.size() < 4096) table.emplace_back(previous.first, previous.second + 1);
      previous = entry;
      havePrevious = true;
      if (int64_t(out.size()) > cap) return out;
      // With early change codes go from 9 to 10 bits when the table holds 511 entries, otherwise
      // at 512. An encoder with the other setting would put every later code out of step.
      if (int(table.size()) + (earlyChange ? 1 : 0) >= (1 << width) && width < 12) ++width;
    }
  }
  return out;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<uint8_t> ASCIIHex(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  int high = -1;
  for (uint8_t c : data) {
    if (c == '>') break;
    if (IsWhite(c)) continue;
    const int v = HexValue(c);
    if (v < 0) Fail(QStringLiteral("the ASCIIHex data hold a byte that is no hexadecimal digit"));
    if (high < 0) {
      high = v;
    } else {
      out.push_back(uint8_t(high * 16 + v));
      high = -1;
    }
  }
  // An odd last digit counts as if followed by 0: "7>" gives the byte 0x70.
  if (high >= 0) out.push_back(uint8_t(high * 16));
  return out;
}

std::vector<uint8_t> ASCII85(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  uint32_t group[5];
  int n = 0;
  size_t i = 0;
  // The opening mark is optional. Unskipped, its '<' would count as a digit and its '~' as the
  // end, and the data would be refused as ending with a single character.
  if (data.size() >= 2 && data[0] == '<' && data[1] == '~') i = 2;
  for (; i < data.size(); ++i) {
    const uint8_t c = data[i];
    if (IsWhite(c)) continue;
    if (c == '~') break;
    // The short form of four zero bytes stands between groups. Inside a group 'z' falls through to
    // the range check and fails, being above 'u'.
    if (c == 'z' && n == 0) {
      out.insert(out.end(), 4, 0);
      continue;
    }
    if (c < '!' || c > 'u') Fail(QStringLiteral("the ASCII85 data hold the byte %1").arg(c));
    group[n++] = c - '!';
    if (n == 5) {
      uint64_t value = 0;
      for (uint32_t g : group) value = value * 85 + g;
      // Five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold, hence the 64-bit sum.
      if (value > 0xFFFFFFFFu) Fail(QStringLiteral("an ASCII85 group is larger than 32 bits"));
      for (int k = 3; k >= 0; --k) out.push_back(uint8_t(value >> (8 * k)));
      n = 0;
    }
  }
  if (n == 1) Fail(QStringLiteral("the ASCII85 data end with a single character"));
  if (n > 1) {
    uint64_t value = 0;
    // A last group of n characters gives n - 1 bytes, with missing digits taken as 84. "5l" has
    // the digits 20 and 75; filled up with 84 the value is 1090685999, whose top byte is 65.
    // Filling with 0 would give 64.
    for (int k = 0; k < 5; ++k) value = value * 85 + (k < n ? group[k] : 84);
    for (int k = 0; k < n - 1; ++k) out.push_back(uint8_t(value >> (8 * (3 - k))));
  }
  return out;
}

std::vector<uint8_t> RunLength(std::span<const uint8_t> data, int64_t cap) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < data.size() && int64_t(out.size()) <= cap) {
    const uint8_t length = data[i];
    if (length == 128) break;
    if (length < 128) {
      // A length byte of 2 is followed by 3 literal bytes, so the next length byte lies 4 further
      // on.
      const size_t end = std::min(data.size(), i + 2 + length);
      out.insert(out.end(), data.begin() + int64_t(i) + 1, data.begin() + int64_t(end));
      i = end;
    } else {
      // A length byte of 255 repeats the next byte twice, one of 129 repeats it 128 times.
      if (i + 1 < data.size()) out.insert(out.end(), size_t(257 - length), data[i + 1]);
      i += 2;
    }
  }
  return out;
}

// A predictor's parameters are ones PDF knows, and the rows of PNG-predicted
// data name filter types 0 to 4. A short last row is padded by readers.
void CheckPredictor(const std::vector<uint8_t>& data, TPDFObjectTable& table, TPDFDictionary* parms) {
  if (!parms) return;
  // These are PDF's defaults, in force when the dictionary leaves a key out.
  int32_t predictor = 1, colours = 1, bits = 8, columns = 1;
  PDFLibInteger(&table, *parms, "Predictor", predictor);
  if (predictor == 1) return;
  if (predictor != 2 && (predictor < 10 || predictor > 15))
    Fail(QStringLiteral("its predictor %1 is not one of PDF").arg(predictor));
  PDFLibInteger(&table, *parms, "Colors", colours);
  PDFLibInteger(&table, *parms, "BitsPerComponent", bits);
  PDFLibInteger(&table, *parms, "Columns", columns);
  if (colours < 1 || columns < 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16))
    Fail(QStringLiteral("its predictor has the parameters Colors %1, BitsPerComponent %2, Columns %3")
             .arg(colours)
             .arg(bits)
             .arg(columns));
  // A row is rounded up to whole bytes: 10 columns of one 1-bit colour take (10 + 7) / 8 = 2.
  const int64_t bytes = (int64_t(colours) * bits * columns + 7) / 8;
  if (bytes > (int64_t(1) << 28)) Fail(QStringLiteral("a row of its predictor would be %1 bytes long").arg(bytes));
  // Predictor 2, the TIFF one, puts no filter type before its rows, so there is nothing more to
  // look at.
  if (predictor == 2) return;
  // Each row follows one type byte. With rows of 300 bytes the types stand at 0, 301 and 602.
  for (size_t at = 0; at < data.size(); at += size_t(bytes + 1))
    if (data[at] > 4) Fail(QStringLiteral("a row of its PNG predictor names the filter type %1").arg(data[at]));
}

// Walks from marker segment to marker segment up to the first scan, which must follow a frame
// header. The compressed picture data are not looked at.
void CheckJPEG(std::span<const uint8_t> data) {
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8)
    Fail(QStringLiteral("the DCT data do not begin with a JPEG start of image"));
  size_t i = 2;
  bool frame = false;
  while (i + 4 <= data.size()) {
    if (data[i] != 0xFF) Fail(QStringLiteral("the DCT data hold no JPEG marker where one belongs"));
    const uint8_t marker = data[i + 1];
    // Any number of 0xFF fill bytes may precede a marker, so this moves on by one byte, not two.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    // These markers stand alone. Reading a length after them would take the following marker for
    // one and lose the way.
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    if (marker == 0xDA) {
      if (!frame) Fail(QStringLiteral("the DCT data have no frame header before their scan"));
      return;
    }
    // C4, C8 and CC lie in the range of the frame headers but are none: they mark Huffman tables,
    // a reserved extension and arithmetic coding conditions.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) frame = true;
    // The length counts its own two bytes but not the marker: a length of 16 moves on by 18. A
    // jump past the end leaves the loop and so fails.
    i += 2 + (size_t(data[i + 2]) << 8 | data[i + 3]);
  }
  Fail(QStringLiteral("the DCT data end before their first scan"));
}

void CheckJPX(std::span<const uint8_t> data) {
  const bool codestream = data.size() >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51;
  // A JPEG 2000 file begins with a signature box, whose type follows four bytes of length.
  const bool file = data.size() >= 12 && std::equal(data.begin() + 4, data.begin() + 8, "jP  ");
  if (!codestream && !file) Fail(QStringLiteral("the JPX data are neither a JPEG 2000 file nor a code stream"));
}

}  // namespace

const char* PDFLibFullFilterName(const std::string& name) {
  static const std::pair<const char*, const char*> names[] = {
      {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"}, {"LZW", "LZWDecode"},      {"Fl", "FlateDecode"},
      {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"},
      {"ASCIIHexDecode", "ASCIIHexDecode"}, {"ASCII85Decode", "ASCII85Decode"}, {"LZWDecode", "LZWDecode"},
      {"FlateDecode", "FlateDecode"},       {"RunLengthDecode", "RunLengthDecode"},
      {"CCITTFaxDecode", "CCITTFaxDecode"}, {"JBIG2Decode", "JBIG2Decode"},      {"DCTDecode", "DCTDecode"},
      {"JPXDecode", "JPXDecode"},           {"Crypt", "Crypt"}};
  // Short names are mapped too, so PDFLibDecodeStrictly must compare the result with the given
  // name to refuse them. An unknown name gives nullptr.
  for (const auto& [given, full] : names)
    if (name == given) return full;
  return nullptr;
}

std::vector<std::pair<std::string, TPDFDictionary*>> PDFLibStreamFilters(TPDFObjectTable& table, TPDFDictionary& d) {
  std::vector<std::pair<std::string, TPDFDictionary*>> filters;
  TPDFBase* filter = table.Resolve(d.GetValue("Filter"));
  TPDFBase* parms = table.Resolve(d.GetValue("DecodeParms"));
  auto nameOf = [&](TPDFBase* v) {
    v = table.Resolve(v);
    // An entry that is no name keeps its place as "?", which PDFLibDecodeStrictly then refuses as
    // an unknown filter.
    return v && v->ObjectType() == otName ? static_cast<TPDFName*>(v)->Value() : std::string("?");
  };
  if (filter && filter->ObjectType() == otArray) {
    auto* list = static_cast<TPDFArray*>(filter);
    // With an array of filters, parameters are paired by position, and a filter without a
    // counterpart gets nullptr.
    auto* parmList = parms && parms->ObjectType() == otArray ? static_cast<TPDFArray*>(parms) : nullptr;
    for (int32_t i = 0; i < list->Count(); ++i)
      filters.emplace_back(nameOf(list->GetElement(i)),
                           parmList && i < parmList->Count() ? table.ResolveDictionary(parmList->GetElement(i)) : nullptr);
  } else if (filter && filter->ObjectType() != otNull) {
    filters.emplace_back(nameOf(filter), table.ResolveDictionary(parms));
  }
  return filters;
}

// Runs the filters in their order, each on the output of the one before. `complete` becomes true
// when the result is the fully decoded data; it stays false when an image format or `cap` stopped
// the work, and when an exception leaves.
std::vector<uint8_t> PDFLibDecodeStrictly(TPDFStream& stream, TPDFObjectTable& table, bool& complete, int64_t cap) {
  complete = false;
  TPDFDictionary* d = stream.Dictionary();
  std::vector<uint8_t> data = stream.DecryptedData();
  if (!d) {
    complete = true;
    return data;
  }
  const auto filters = PDFLibStreamFilters(table, *d);
  // The entry must stay a reference into `filters`: the test for the last filter below compares
  // its address.
  for (const auto& entry : filters) {
    const auto& [name, parms] = entry;
    const char* full = PDFLibFullFilterName(name);
    if (!full || name != full)
      Fail(QStringLiteral("its filter /%1 is not one of PDF").arg(QString::fromLatin1(name.c_str())));
    const std::string filter = full;
    if (filter == "FlateDecode") {
      try {
        data = Flate(data, cap);
      } catch (const EPDFLibDecodeError& error) {
        // What decoded counts only as the stream's data: the last filter, no predictor.
        int32_t predictor = 1;
        if (parms) PDFLibInteger(&table, *parms, "Predictor", predictor);
        // Output that is partial or still needs another filter or a predictor undone is no stream
        // data, so the new exception carries the problem alone.
        if (!error.Incomplete() || &filters.back() != &entry || predictor != 1) throw EPDFLibDecodeError(error.Problem());
        throw;
      }
      CheckPredictor(data, table, parms);
    } else if (filter == "LZWDecode") {
      int32_t early = 1;
      if (parms) PDFLibInteger(&table, *parms, "EarlyChange", early);
      data = LZW(data, early != 0, cap);
      CheckPredictor(data, table, parms);
    } else if (filter == "ASCIIHexDecode") {
      data = ASCIIHex(data);
    } else if (filter == "ASCII85Decode") {
      data = ASCII85(data);
    } else if (filter == "RunLengthDecode") {
      data = RunLength(data, cap);
    } else {
      // An image format: its data begin as the format begins.
      if (filter == "DCTDecode") CheckJPEG(data);
      if (filter == "JPXDecode") CheckJPX(data);
      // The bytes are still encoded here, and `complete` is false so that no caller parses them as
      // content.
      return data;
    }
    if (int64_t(data.size()) > cap) return data;
  }
  complete = true;
  return data;
}

}  // namespace orvo::pdflib

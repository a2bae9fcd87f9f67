/*
 * Gives the security tests two independent views of a PDF file: what qpdf reports about it, and
 * the enciphered bytes cut straight out of the file. The qpdf side runs the tool as a child
 * process, parses its text or JSON output and restores the exact bytes of strings, so that the
 * result of QpdfObjects can be handed to EncryptionValuesFromQpdf. The raw side walks the file
 * text without the cross-reference table and collects dictionary text, stream data and top-level
 * strings. No state is kept between calls, so a repeated question runs qpdf again.
 */
#include "tests/security/security_fixtures.h"

#include "pdf/core/pdf_pdfdoc_encoding.h"

#include <QJsonArray>
#include <QStringList>

#include <cctype>
#include <optional>
#include <sstream>

namespace sectest {

using orvotest::Run;

QpdfEncryption QpdfShowEncryption(const std::filesystem::path& file, const std::string& password) {
  QpdfEncryption result;
  const auto r = Run("qpdf", {"--show-encryption", "--show-encryption-key",
                              QString::fromStdString("--password=" + password),
                              QString::fromStdString(file.string())});
  result.Output = r.out;
  std::istringstream lines(r.out);
  std::string line;
  // qpdf exits with 3 when it succeeded with warnings, so that counts as accepted. The value is
  // set before the loop because a line of the output can still turn it to false.
  result.Ok = r.exitCode == 0 || r.exitCode == 3;
  while (std::getline(lines, line)) {
    if (line == "Incorrect password supplied") result.Ok = false;
    if (line.rfind("R = ", 0) == 0) result.R = std::stoi(line.substr(4));
    // std::stoll keeps values above the int range. The tests narrow the result to int32_t, so a
    // file that stores 4294967292 compares equal to one that stores -4.
    if (line.rfind("P = ", 0) == 0) result.P = std::stoll(line.substr(4));
    if (line.rfind("Encryption key = ", 0) == 0) result.KeyHex = line.substr(17);
    if (line == "Supplied password is user password") result.UserMatched = true;
    if (line == "Supplied password is owner password") result.OwnerMatched = true;
    // Other lines are split at their first ": ". "print low resolution: allowed" becomes
    // Capabilities["print low resolution"] = true, while "stream encryption method: AESv2" goes to
    // Methods.
    const auto colon = line.find(": ");
    if (colon != std::string::npos) {
      const std::string name = line.substr(0, colon);
      const std::string value = line.substr(colon + 2);
      if (value == "allowed" || value == "not allowed") result.Capabilities[name] = value == "allowed";
      else result.Methods[name] = value;
    }
  }
  return result;
}

namespace {

// The string token of PDF syntax at `at` ("<hex>" or "(literal)" with its
// escapes) as its bytes; `at` moves past it. Empty when there is none.
std::optional<std::string> PdfStringAt(const std::string& text, size_t& at) {
  while (at < text.size() && std::isspace(uint8_t(text[at]))) ++at;
  if (at >= text.size()) return std::nullopt;
  std::string bytes;
  if (text[at] == '<') {
    // Without a closing '>' the token is incomplete: the answer is nullopt and the position stays
    // on the '<'.
    const size_t end = text.find('>', at);
    if (end == std::string::npos) return std::nullopt;
    const auto hex = FromHex(text.substr(at + 1, end - at - 1));
    at = end + 1;
    return std::string(hex.begin(), hex.end());
  }
  if (text[at] != '(') return std::nullopt;
  // The opening parenthesis is already counted. Balanced inner ones belong to the string: in
  // "(a(b)c)" the depth goes 1, 2, 1, 0 and the bytes are "a(b)c".
  int depth = 1;
  for (++at; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) {
      ++at;
      return bytes;
    }
    if (c != '\\') {
      bytes.push_back(c);
      continue;
    }
    const char e = ++at < text.size() ? text[at] : '\\';
    if (e >= '0' && e <= '7') {
      int value = 0;
      // An octal escape takes one to three digits: "\101B" gives 1*64 + 0*8 + 1 = 65, the letter
      // A, and then a plain B.
      for (int n = 0; n < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7'; ++n, ++at)
        value = value * 8 + (text[at] - '0');
      // The digit loop stops one past the last digit and the outer loop steps forward again, so
      // without this step back the character after the escape would be lost.
      --at;
      bytes.push_back(char(value & 0xFF));
    } else if (e == 'n') bytes.push_back('\n');
    else if (e == 'r') bytes.push_back('\r');
    else if (e == 't') bytes.push_back('\t');
    else if (e == 'b') bytes.push_back('\b');
    else if (e == 'f') bytes.push_back('\f');
    else if (e == '\r' || e == '\n') {
      // A backslash before a line end continues the string on the next line and adds no byte. CR
      // LF counts as one line end, hence the extra step.
      if (e == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
    } else bytes.push_back(e);
  }
  // The text ended before the parentheses balanced, so the partial bytes are dropped.
  return std::nullopt;
}

// The bytes of the string after "/key " in an object as qpdf shows it.
std::optional<std::string> PdfStringOfKey(const std::string& object, const std::string& key) {
  for (size_t at = object.find(key); at != std::string::npos; at = object.find(key, at + 1)) {
    size_t after = at + key.size();
    // A search for "/O" also hits "/OE", and "/U" hits "/UE". A letter or digit right after the
    // match means a longer name, so the search goes on.
    if (after < object.size() && (std::isalnum(uint8_t(object[after])))) continue;
    return PdfStringAt(object, after);
  }
  return std::nullopt;
}

QString AsBytesValue(const std::string& bytes) {
  std::string hex;
  static const char* digits = "0123456789abcdef";
  for (const char c : bytes) {
    // The cast matters where char is signed: the byte A5 would be negative, and shifting it would
    // give an index outside the digit table. With it the digits are 10 and 5, "a5".
    hex.push_back(digits[uint8_t(c) >> 4]);
    hex.push_back(digits[uint8_t(c) & 15]);
  }
  return QStringLiteral("b:") + QString::fromStdString(hex);
}

}  // namespace

QJsonObject QpdfObjects(const std::filesystem::path& file, const std::string& password) {
  const QString passwordArgument = QString::fromStdString("--password=" + password);
  const QString fileArgument = QString::fromStdString(file.string());
  // Stream data comes deciphered but with its own filters still applied, because of the decode
  // level none. That is the form a security handler's output has to equal.
  const auto r = Run("qpdf", {"--json=2", "--json-key=qpdf", "--json-stream-data=inline", "--decode-level=none",
                              passwordArgument, fileArgument});
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
  const QJsonArray qpdf = doc.object().value("qpdf").toArray();
  // The second element of the array holds the objects. When qpdf failed or printed no JSON, this
  // is an empty object, the steps below find nothing to replace, and the caller gets the empty
  // object.
  QJsonObject objects = qpdf.size() > 1 ? qpdf.at(1).toObject() : QJsonObject();
  // qpdf gives a string that reads as text by its text ("u:"), which does
  // not tell its bytes where two encodings give that text (a random salt
  // or key beginning FF FE reads as UTF-16LE). The strings of the trailer's
  // /ID and of the encryption dictionary are taken from the objects as qpdf
  // writes them instead.
  const auto shown = [&](const QString& which) {
    // Each call starts another qpdf process, so it is made only after a "u:" value has been seen.
    return Run("qpdf", {QStringLiteral("--show-object=") + which, passwordArgument, fileArgument}).out;
  };
  QJsonObject trailerEntry = objects.value("trailer").toObject();
  QJsonObject trailer = trailerEntry.value("value").toObject();
  QJsonArray id = trailer.value("/ID").toArray();
  // One ambiguous string is enough to replace both, since the pair is read together from the same
  // array.
  if ((id.size() == 2) && (id.at(0).toString().startsWith("u:") || id.at(1).toString().startsWith("u:"))) {
    const std::string text = shown(QStringLiteral("trailer"));
    size_t at = text.find("/ID");
    if (at != std::string::npos) at = text.find('[', at);
    if (at != std::string::npos) {
      ++at;
      // PdfStringAt moves the position past the token it read, so the second call starts right
      // behind the first string.
      const auto first = PdfStringAt(text, at);
      const auto second = first ? PdfStringAt(text, at) : std::nullopt;
      if (second) {
        // QJsonObject hands out copies, so the change has to be put back at each level: array into
        // trailer, trailer into its entry, entry into the object list.
        trailer.insert("/ID", QJsonArray{AsBytesValue(*first), AsBytesValue(*second)});
        trailerEntry.insert("value", trailer);
        objects.insert("trailer", trailerEntry);
      }
    }
  }
  const QJsonValue encrypt = trailer.value("/Encrypt");
  // A string here is a reference such as "6 0 R", whose dictionary is stored under "obj:6 0 R". A
  // dictionary written directly in the trailer is not a string and stays as qpdf gave it.
  if (encrypt.isString()) {
    const QString key = "obj:" + encrypt.toString();
    QJsonObject entry = objects.value(key).toObject();
    QJsonObject dict = entry.value("value").toObject();
    std::string text;
    for (const char* name : {"/O", "/U", "/OE", "/UE", "/Perms"}) {
      if (!dict.value(name).toString().startsWith("u:")) continue;
      // The object is fetched once, at the first entry that needs it. The section call cuts "6 0
      // R" down to the object number "6".
      if (text.empty()) text = shown(encrypt.toString().section(' ', 0, 0));
      // If the entry cannot be found as a string in that text, the value from the JSON stays in
      // place.
      if (const auto bytes = PdfStringOfKey(text, name)) dict.insert(name, AsBytesValue(*bytes));
    }
    entry.insert("value", dict);
    objects.insert(key, entry);
  }
  return objects;
}

std::string QpdfJsonBytes(const QString& value) {
  if (value.startsWith("b:")) {
    const auto bytes = FromHex(value.mid(2).toStdString());
    return std::string(bytes.begin(), bytes.end());
  }
  if (value.startsWith("u:")) {
    // qpdf shows a string that reads as text as its text: the bytes are the
    // text in PDFDocEncoding where every character has a byte there, else
    // UTF-16BE after FE FF (random bytes such as a salt can read as text).
    const QString text = value.mid(2);
    std::string bytes;
    for (const QChar c : text) {
      const int b = pdf::UnicodeToPDFDocEncoding(c.unicode());
      if (b < 0) {
        // One character without a PDFDocEncoding byte changes the encoding of the whole string, so
        // the bytes gathered so far are thrown away. An A followed by U+4E2D gives FE FF 00 41 4E
        // 2D.
        bytes = "\xFE\xFF";
        for (const QChar u : text) {
          bytes.push_back(char(u.unicode() >> 8));
          bytes.push_back(char(u.unicode() & 0xFF));
        }
        return bytes;
      }
      bytes.push_back(char(b));
    }
    return bytes;
  }
  // Values without either prefix, such as names, come back as their own text in UTF-8.
  return value.toStdString();
}

pdf::TPDFEncryptionValues EncryptionValuesFromQpdf(const QJsonObject& objects, pdf::TPDFByteArray* documentID) {
  pdf::TPDFEncryptionValues v;
  const QJsonObject trailer = objects.value("trailer").toObject().value("value").toObject();
  const QJsonArray id = trailer.value("/ID").toArray();
  // Without an ID the caller's array is left as it was. With one, documentID must point to a valid
  // array, whose old content is replaced.
  if (!id.isEmpty()) {
    const std::string first = QpdfJsonBytes(id.at(0).toString());
    documentID->assign(first.begin(), first.end());
  }
  QJsonValue encrypt = trailer.value("/Encrypt");
  QJsonObject dict;
  if (encrypt.isString()) {
    dict = objects.value("obj:" + encrypt.toString()).toObject().value("value").toObject();
  } else {
    dict = encrypt.toObject();
  }
  // Names carry their slash in the JSON, so "/AESV2" is stored as "AESV2".
  auto name = [](const QJsonValue& value) { return value.toString().mid(1).toStdString(); };
  auto integer = [](const QJsonValue& value) { return int64_t(value.toDouble()); };
  // Only entries present in the dictionary are assigned. The others keep the state of a freshly
  // made TPDFEncryptionValues, so a test can tell a missing entry from a given one.
  for (auto it = dict.begin(); it != dict.end(); ++it) {
    const QString key = it.key();
    const QJsonValue value = it.value();
    if (key == "/Filter") v.Filter = name(value);
    else if (key == "/V") v.V = integer(value);
    else if (key == "/R") v.R = integer(value);
    else if (key == "/Length") v.Length = integer(value);
    else if (key == "/P") v.P = integer(value);
    else if (key == "/O") v.O = QpdfJsonBytes(value.toString());
    else if (key == "/U") v.U = QpdfJsonBytes(value.toString());
    else if (key == "/OE") v.OE = QpdfJsonBytes(value.toString());
    else if (key == "/UE") v.UE = QpdfJsonBytes(value.toString());
    else if (key == "/Perms") v.Perms = QpdfJsonBytes(value.toString());
    else if (key == "/EncryptMetadata") v.EncryptMetadata = value.toBool(true);
    else if (key == "/StmF") v.StmF = name(value);
    else if (key == "/StrF") v.StrF = name(value);
    else if (key == "/EFF") v.EFF = name(value);
    else if (key == "/CF") {
      const QJsonObject cf = value.toObject();
      for (auto f = cf.begin(); f != cf.end(); ++f) {
        pdf::TPDFCryptFilterValues filter;
        const QJsonObject fd = f.value().toObject();
        if (fd.contains("/CFM")) filter.CFM = name(fd.value("/CFM"));
        if (fd.contains("/Length")) filter.Length = integer(fd.value("/Length"));
        v.CF[f.key().mid(1).toStdString()] = filter;
      }
    }
  }
  return v;
}

namespace {

// Reads a literal string starting at s[pos] == '('; answers its bytes and
// moves pos past it.
std::string ReadLiteral(const std::string& s, size_t& pos) {
  std::string out;
  // Unlike in PdfStringAt the count starts at zero, because the loop itself meets the opening
  // parenthesis. That one raises the depth to 1 and is not copied.
  int depth = 0;
  for (; pos < s.size(); ++pos) {
    const char c = s[pos];
    if (c == '(') {
      if (depth++ > 0) out += c;
    } else if (c == ')') {
      if (--depth == 0) {
        // Leaving the loop skips its own increment, so the closing parenthesis has to be passed
        // here.
        ++pos;
        break;
      }
      out += c;
    } else if (c == '\\' && pos + 1 < s.size()) {
      const char e = s[++pos];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case '\r':
          if (pos + 1 < s.size() && s[pos + 1] == '\n') ++pos;
          break;
        case '\n': break;
        default:
          if (e >= '0' && e <= '7') {
            int value = e - '0';
            // Up to two more octal digits follow the first. The position ends on the last digit
            // used, and the loop's increment then moves past it.
            for (int k = 0; k < 2 && pos + 1 < s.size() && s[pos + 1] >= '0' && s[pos + 1] <= '7'; ++k) {
              value = value * 8 + (s[++pos] - '0');
            }
            out += char(value & 0xFF);
          } else {
            out += e;
          }
      }
    } else {
      out += c;
    }
  }
  return out;
}

std::string ReadHex(const std::string& s, size_t& pos) {
  std::string digits;
  for (++pos; pos < s.size() && s[pos] != '>'; ++pos) {
    if (std::isxdigit(static_cast<unsigned char>(s[pos]))) digits += s[pos];
  }
  ++pos;
  // A missing last digit counts as zero: "<ABC>" gives the bytes AB C0. FromHex works on pairs and
  // would drop the C otherwise.
  if (digits.size() % 2) digits += '0';
  const auto bytes = FromHex(digits);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

namespace {

// The six white-space characters of PDF. std::isspace differs: it knows the vertical tab and
// leaves out the null byte.
bool IsSpace(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the integer that ends just before `end` (after skipping white space);
// answers its start, or npos.
size_t IntegerBefore(const std::string& s, size_t end, int* value) {
  size_t e = end;
  while (e > 0 && IsSpace(s[e - 1])) --e;
  // At least one white-space character must separate the integer from what follows, so "12obj" is
  // refused.
  if (e == end) return std::string::npos;
  size_t b = e;
  while (b > 0 && IsDigit(s[b - 1])) --b;
  // Nine digits at most keep the value within int, since 999999999 is below 2147483647 and
  // std::stoi cannot throw. The output is written only on success.
  if (b == e || e - b > 9) return std::string::npos;
  *value = std::stoi(s.substr(b, e - b));
  return b;
}

// The "/Length" of a dictionary when it is a direct integer.
std::optional<size_t> DirectLength(const std::string& d) {
  const size_t k = d.find("/Length");
  if (k == std::string::npos) return std::nullopt;
  size_t p = k + 7;
  while (p < d.size() && IsSpace(d[p])) ++p;
  size_t e = p;
  while (e < d.size() && IsDigit(d[e])) ++e;
  if (e == p) return std::nullopt;
  size_t after = e;
  while (after < d.size() && IsSpace(d[after])) ++after;
  // "N G R" is a reference.
  if (after < d.size() && IsDigit(d[after])) {
    size_t g = after;
    while (g < d.size() && IsDigit(d[g])) ++g;
    while (g < d.size() && IsSpace(d[g])) ++g;
    // For "/Length 8 0 R" the digits read so far are an object number and no length, so the caller
    // has to look for the end of the data itself.
    if (g < d.size() && d[g] == 'R') return std::nullopt;
  }
  return std::stoul(d.substr(p, e - p));
}

}  // namespace

std::vector<RawObject> ScanObjects(const std::string& file) {
  std::vector<RawObject> objects;
  for (size_t at = file.find("obj"); at != std::string::npos; at = file.find("obj", at + 3)) {
    // This drops the "obj" inside "endobj", which has a d before it.
    if (at == 0 || !IsSpace(file[at - 1])) continue;
    if (at + 3 < file.size() && !(IsSpace(file[at + 3]) || file[at + 3] == '<' || file[at + 3] == '[')) continue;
    RawObject object;
    // The header is read backwards. In "4 1 obj" the first call finds the generation 1 and answers
    // its start, and the second call finds the number 4 before that.
    const size_t genStart = IntegerBefore(file, at, &object.Generation);
    if (genStart == std::string::npos || genStart == 0 || !IsSpace(file[genStart - 1])) continue;
    const size_t numStart = IntegerBefore(file, genStart, &object.Number);
    if (numStart == std::string::npos) continue;
    const size_t start = at + 3;
    const size_t endobj = file.find("endobj", start);
    const size_t stream = file.find("stream", start);
    // A "stream" behind the next "endobj" belongs to a later object. With no "endobj" at all, npos
    // is larger than any position and the comparison still holds.
    const bool isStream = stream != std::string::npos && stream < endobj;
    object.Dictionary = file.substr(start, (isStream ? stream : endobj) - start);
    if (isStream) {
      size_t data = stream + 6;
      if (file.compare(data, 2, "\r\n") == 0) data += 2;
      else if (file[data] == '\n' || file[data] == '\r') data += 1;
      // With a direct length the data is cut by count, so ciphertext bytes that happen to look
      // like a line end or a keyword do not shorten it.
      if (const auto length = DirectLength(object.Dictionary)) {
        object.Data = file.substr(data, *length);
      } else {
        size_t end = file.find("endstream", data);
        while (end > data && (file[end - 1] == '\n' || file[end - 1] == '\r')) --end;
        object.Data = file.substr(data, end - data);
      }
    }
    // Strings that are direct values of the top-level dictionary.
    const std::string& d = object.Dictionary;
    size_t pos = d.find("<<");
    if (pos != std::string::npos) {
      pos += 2;
      // Counts nested dictionaries and arrays alike, starting inside the outer "<<". Strings are
      // recorded only at depth 0.
      int depth = 0;
      std::string lastKey;
      while (pos < d.size()) {
        const char c = d[pos];
        if (c == '/') {
          size_t e = pos + 1;
          while (e < d.size() && !std::isspace(static_cast<unsigned char>(d[e])) &&
                 std::string("/<>[]()").find(d[e]) == std::string::npos)
            ++e;
          // Name values land here as well: "/Type /Page" leaves "Page" as the last key. That does
          // no harm, because the next string is preceded by its own key.
          if (depth == 0) lastKey = d.substr(pos + 1, e - pos - 1);
          pos = e;
        } else if (c == '(') {
          // The string is read at any depth, so that brackets and slashes in its bytes are not
          // taken for syntax.
          std::string value = ReadLiteral(d, pos);
          if (depth == 0 && !lastKey.empty()) object.Strings[lastKey] = value;
        } else if (c == '<' && pos + 1 < d.size() && d[pos + 1] == '<') {
          ++depth;
          pos += 2;
        } else if (c == '>' && pos + 1 < d.size() && d[pos + 1] == '>') {
          // At depth 0 this is the end of the outer dictionary, and whatever follows is ignored.
          if (depth-- == 0) break;
          pos += 2;
        } else if (c == '<') {
          std::string value = ReadHex(d, pos);
          if (depth == 0 && !lastKey.empty()) object.Strings[lastKey] = value;
        } else if (c == '[') {
          ++depth;
          ++pos;
        } else if (c == ']') {
          --depth;
          ++pos;
        } else {
          ++pos;
        }
      }
    }
    objects.push_back(std::move(object));
  }
  return objects;
}

std::filesystem::path ProbeProgram() { return orvotest::BinaryDir() / "tools" / "pdfprobe" / "pdfprobe"; }

std::string ToHex(const pdf::TPDFByteArray& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

pdf::TPDFByteArray FromHex(const std::string& hex) {
  pdf::TPDFByteArray out;
  // Works on pairs, so an unpaired last digit is ignored. std::stoi throws when a pair holds no
  // number.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string MakeGenerationOneFile() {
  const std::string content = "BT /F1 24 Tf 72 700 Td (Generation one) Tj ET\n";
  std::vector<std::string> objects = {
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n",
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 1 R "
      "/Resources << /Font << /F1 6 0 R >> >> >>\nendobj\n",
      "4 1 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
          "endstream\nendobj\n",
      "5 1 obj\n<< /Title (A title in generation one) /Producer (security test) >>\nendobj\n",
      "6 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n"};
  // Entry i belongs to object i + 1 and has to agree with the headers above, since the
  // cross-reference table is written from it.
  const int generations[] = {0, 0, 0, 1, 1, 0};
  std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (const auto& o : objects) {
    // The offset is taken before the object is appended, so it points at the first digit of the
    // object's header.
    offsets.push_back(file.size());
    file += o;
  }
  const size_t xref = file.size();
  file += "xref\n0 7\n0000000000 65535 f \n";
  char line[32];
  for (size_t i = 0; i < offsets.size(); ++i) {
    // A cross-reference entry is exactly 20 bytes: 10 digits, a space, 5 digits, a space, the n, a
    // space and the line feed. Readers rely on that width to find an entry by its number.
    std::snprintf(line, sizeof line, "%010zu %05d n \n", offsets[i], generations[i]);
    file += line;
  }
  file += "trailer\n<< /Size 7 /Root 1 0 R /Info 5 1 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

}  // namespace sectest

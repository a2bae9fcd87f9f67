#include "tests/security/security_fixtures.h"

#include "pdf/core/pdf_pdfdoc_encoding.h"

#include <QJsonArray>
#include <QStringList>

#include <cctype>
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
  result.Ok = r.exitCode == 0 || r.exitCode == 3;
  while (std::getline(lines, line)) {
    if (line == "Incorrect password supplied") result.Ok = false;
    if (line.rfind("R = ", 0) == 0) result.R = std::stoi(line.substr(4));
    if (line.rfind("P = ", 0) == 0) result.P = std::stoll(line.substr(4));
    if (line.rfind("Encryption key = ", 0) == 0) result.KeyHex = line.substr(17);
    if (line == "Supplied password is user password") result.UserMatched = true;
    if (line == "Supplied password is owner password") result.OwnerMatched = true;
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

QJsonObject QpdfObjects(const std::filesystem::path& file, const std::string& password) {
  const auto r = Run("qpdf", {"--json=2", "--json-key=qpdf", "--json-stream-data=inline",
                              "--decode-level=none", QString::fromStdString("--password=" + password),
                              QString::fromStdString(file.string())});
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
  const QJsonArray qpdf = doc.object().value("qpdf").toArray();
  return qpdf.size() > 1 ? qpdf.at(1).toObject() : QJsonObject();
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
  return value.toStdString();
}

pdf::TPDFEncryptionValues EncryptionValuesFromQpdf(const QJsonObject& objects, pdf::TPDFByteArray* documentID) {
  pdf::TPDFEncryptionValues v;
  const QJsonObject trailer = objects.value("trailer").toObject().value("value").toObject();
  const QJsonArray id = trailer.value("/ID").toArray();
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
  auto name = [](const QJsonValue& value) { return value.toString().mid(1).toStdString(); };
  auto integer = [](const QJsonValue& value) { return int64_t(value.toDouble()); };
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
  int depth = 0;
  for (; pos < s.size(); ++pos) {
    const char c = s[pos];
    if (c == '(') {
      if (depth++ > 0) out += c;
    } else if (c == ')') {
      if (--depth == 0) {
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
  if (digits.size() % 2) digits += '0';
  const auto bytes = FromHex(digits);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '\0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the integer that ends just before `end` (after skipping white space);
// answers its start, or npos.
size_t IntegerBefore(const std::string& s, size_t end, int* value) {
  size_t e = end;
  while (e > 0 && IsSpace(s[e - 1])) --e;
  if (e == end) return std::string::npos;
  size_t b = e;
  while (b > 0 && IsDigit(s[b - 1])) --b;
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
    if (g < d.size() && d[g] == 'R') return std::nullopt;
  }
  return std::stoul(d.substr(p, e - p));
}

}  // namespace

std::vector<RawObject> ScanObjects(const std::string& file) {
  std::vector<RawObject> objects;
  for (size_t at = file.find("obj"); at != std::string::npos; at = file.find("obj", at + 3)) {
    if (at == 0 || !IsSpace(file[at - 1])) continue;
    if (at + 3 < file.size() && !(IsSpace(file[at + 3]) || file[at + 3] == '<' || file[at + 3] == '[')) continue;
    RawObject object;
    const size_t genStart = IntegerBefore(file, at, &object.Generation);
    if (genStart == std::string::npos || genStart == 0 || !IsSpace(file[genStart - 1])) continue;
    const size_t numStart = IntegerBefore(file, genStart, &object.Number);
    if (numStart == std::string::npos) continue;
    const size_t start = at + 3;
    const size_t endobj = file.find("endobj", start);
    const size_t stream = file.find("stream", start);
    const bool isStream = stream != std::string::npos && stream < endobj;
    object.Dictionary = file.substr(start, (isStream ? stream : endobj) - start);
    if (isStream) {
      size_t data = stream + 6;
      if (file.compare(data, 2, "\r\n") == 0) data += 2;
      else if (file[data] == '\n' || file[data] == '\r') data += 1;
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
      int depth = 0;
      std::string lastKey;
      while (pos < d.size()) {
        const char c = d[pos];
        if (c == '/') {
          size_t e = pos + 1;
          while (e < d.size() && !std::isspace(static_cast<unsigned char>(d[e])) &&
                 std::string("/<>[]()").find(d[e]) == std::string::npos)
            ++e;
          if (depth == 0) lastKey = d.substr(pos + 1, e - pos - 1);
          pos = e;
        } else if (c == '(') {
          std::string value = ReadLiteral(d, pos);
          if (depth == 0 && !lastKey.empty()) object.Strings[lastKey] = value;
        } else if (c == '<' && pos + 1 < d.size() && d[pos + 1] == '<') {
          ++depth;
          pos += 2;
        } else if (c == '>' && pos + 1 < d.size() && d[pos + 1] == '>') {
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
  const int generations[] = {0, 0, 0, 1, 1, 0};
  std::string file = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(file.size());
    file += o;
  }
  const size_t xref = file.size();
  file += "xref\n0 7\n0000000000 65535 f \n";
  char line[32];
  for (size_t i = 0; i < offsets.size(); ++i) {
    std::snprintf(line, sizeof line, "%010zu %05d n \n", offsets[i], generations[i]);
    file += line;
  }
  file += "trailer\n<< /Size 7 /Root 1 0 R /Info 5 1 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return file;
}

}  // namespace sectest

#pragma once
// Helpers of the security tests: qpdf as the oracle for the encryption
// entries, the file key, the permissions and the deciphered objects, and a
// small scanner that takes the enciphered bytes of streams and strings
// straight from a file (for files without object streams).

#include "pdf/core/pdf_security_handler.h"
#include "tests/support/test_support.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sectest {

// What `qpdf --show-encryption --show-encryption-key --password=P` prints.
struct QpdfEncryption {
  bool Ok = false;  // the password was accepted
  std::string Output;
  int R = 0;
  long long P = 0;
  std::string KeyHex;
  bool UserMatched = false;
  bool OwnerMatched = false;
  std::map<std::string, bool> Capabilities;  // "print low resolution" -> allowed
  std::map<std::string, std::string> Methods;  // "stream encryption method" -> "AESv2"
};
QpdfEncryption QpdfShowEncryption(const std::filesystem::path& file, const std::string& password);

// The whole `qpdf --json=2 --json-key=qpdf` object list (with the raw,
// undecoded but deciphered stream data inline).
QJsonObject QpdfObjects(const std::filesystem::path& file, const std::string& password);
// The bytes of a qpdf JSON string ("b:hex" or "u:text").
std::string QpdfJsonBytes(const QString& value);
// The entries of the trailer's "Encrypt" dictionary and the first "ID" string.
pdf::TPDFEncryptionValues EncryptionValuesFromQpdf(const QJsonObject& objects,
                                                   pdf::TPDFByteArray* documentID);

// An indirect object found by scanning the file's bytes.
struct RawObject {
  int Number = 0;
  int Generation = 0;
  std::string Dictionary;           // the text from "obj" up to "stream" or "endobj"
  std::optional<std::string> Data;  // the stream data, if it is a stream
  std::map<std::string, std::string> Strings;  // top-level dictionary key -> string bytes
};
std::vector<RawObject> ScanObjects(const std::string& file);

// The probe program of this build tree.
std::filesystem::path ProbeProgram();

std::string ToHex(const pdf::TPDFByteArray& bytes);
pdf::TPDFByteArray FromHex(const std::string& hex);

// A small file with objects of generation 1: a page whose content stream is
// "4 1 obj" and an information dictionary "5 1 obj" with a title.
std::string MakeGenerationOneFile();

}  // namespace sectest

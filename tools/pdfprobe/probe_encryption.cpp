// "pdfprobe encryption FILE [--password P]": the security handler's view of a
// file, one fact a line: revision, "P", the file key, which password matched,
// the permissions and the crypt methods. The lines read like those of
// `qpdf --show-encryption --show-encryption-key`, so that the two can be
// compared; the recovered user password is not printed.

#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_security_handler.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <string>

namespace pdfprobe {

namespace {

bool Bit(int32_t flags, int bit) { return (uint32_t(flags) >> (bit - 1)) & 1u; }

const char* MethodName(pdf::TPDFCryptMethodVersion method) {
  switch (method) {
    case pdf::TPDFCryptMethodVersion::cmvIdentity: return "none";
    case pdf::TPDFCryptMethodVersion::cmvV2: return "RC4";
    case pdf::TPDFCryptMethodVersion::cmvAESV2: return "AESv2";
    case pdf::TPDFCryptMethodVersion::cmvAESV3: return "AESv3";
  }
  return "unknown";
}

void PrintEncryption(const pdf::TPDFCustomEncryptionAlgorithm& a) {
  const int32_t r = a.Revision();
  const int32_t p = a.EncryptionFlags();
  std::printf("R = %d\n", r);
  std::printf("P = %d\n", p);
  std::string key;
  static const char* digits = "0123456789abcdef";
  for (uint8_t b : a.EncryptionKey()) {
    key += digits[b >> 4];
    key += digits[b & 15];
  }
  std::printf("Encryption key = %s\n", key.c_str());
  if (a.IsOwnerKey()) std::printf("Supplied password is owner password\n");
  if (a.IsUserKey()) std::printf("Supplied password is user password\n");
  // The capabilities that "P" grants, by revision.
  const bool old = r < 3;
  const struct {
    const char* name;
    bool allowed;
  } lines[] = {
      {"extract for accessibility", old ? Bit(p, 5) : Bit(p, 10)},
      {"extract for any purpose", Bit(p, 5)},
      {"print low resolution", Bit(p, 3)},
      {"print high resolution", Bit(p, 3) && (old || Bit(p, 12))},
      {"modify document assembly", old ? Bit(p, 4) : Bit(p, 11)},
      {"modify forms", old ? Bit(p, 6) : Bit(p, 9)},
      {"modify annotations", Bit(p, 6)},
      {"modify other", Bit(p, 4)},
      {"modify anything", Bit(p, 4) && Bit(p, 6) && (old || (Bit(p, 9) && Bit(p, 11)))},
  };
  for (const auto& line : lines) std::printf("%s: %s\n", line.name, line.allowed ? "allowed" : "not allowed");
  if (a.GetVersion() >= 4) {
    std::printf("stream encryption method: %s\n", MethodName(a.MethodFor(pdf::TPDFCryptTarget::ctStream)));
    std::printf("string encryption method: %s\n", MethodName(a.MethodFor(pdf::TPDFCryptTarget::ctString)));
    std::printf("file encryption method: %s\n", MethodName(a.MethodFor(pdf::TPDFCryptTarget::ctEmbeddedFile)));
  }
}

int RunEncryption(const std::vector<std::string>& args) {
  const TProbeArguments arguments = ParseProbeArguments(args);
  if (arguments.Positional.size() != 1) return ProbeUsage("encryption FILE [--password P]");
  return RunProbe([&] {
    const auto table = OpenProbeFile(arguments.Positional[0], arguments);
    const auto handler = std::dynamic_pointer_cast<pdf::TPDFEncryptionInfo>(table->EncryptionInfo());
    if (!handler) {
      std::printf("File is not encrypted\n");
      return 0;
    }
    PrintEncryption(handler->Algorithm());
    return 0;
  });
}

const bool registered = RegisterProbeCommand("encryption", &RunEncryption);

}  // namespace

}  // namespace pdfprobe

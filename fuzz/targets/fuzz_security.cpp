// The standard security handler with an "Encrypt" dictionary taken from the
// input. The input is PDF syntax: the first dictionary is the "Encrypt"
// dictionary, the first array the trailer's "ID", every string a password to
// try, the first two integers an object number and generation; the bytes after
// the last object parsed are data to decipher with each crypt target.
// A dictionary that cannot be used must be refused with an engine exception;
// deciphering never throws.

#include "pdf/core/pdf_encryption_info.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_parser.h"
#include "pdf/core/pdf_security_handler.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int kMaxPasswords = 3;

struct TInput {
  pdf::TPDFRef<pdf::TPDFDictionary> Encrypt;
  pdf::TPDFRef<pdf::TPDFArray> ID;
  std::vector<std::string> Passwords;
  std::vector<int32_t> Integers;
  std::vector<uint8_t> Data;
};

TInput ParseInput(const uint8_t* data, size_t size) {
  TInput input;
  pdf::TPDFRef<pdf::TPDFStructureParser> parser(new pdf::TPDFStructureParser());
  parser->SetData(std::vector<uint8_t>(data, data + size), 0);
  int64_t end = 0;
  try {
    for (size_t count = 0; count <= size && !parser->AtEnd(); ++count) {
      const int64_t before = parser->Position();
      pdf::TPDFRef<pdf::TPDFBase> object = parser->ParseObject();
      if (!object) {
        if (parser->Position() == before) break;
        continue;
      }
      end = parser->Position();
      switch (object->ObjectType()) {
        case pdf::otDictionary:
          if (!input.Encrypt) input.Encrypt.Reset(static_cast<pdf::TPDFDictionary*>(object.Get()));
          break;
        case pdf::otArray:
          if (!input.ID) input.ID.Reset(static_cast<pdf::TPDFArray*>(object.Get()));
          break;
        case pdf::otString:
          if (input.Passwords.size() < kMaxPasswords)
            input.Passwords.push_back(static_cast<pdf::TPDFString*>(object.Get())->Value());
          break;
        case pdf::otInteger:
          input.Integers.push_back(static_cast<pdf::TPDFInteger*>(object.Get())->Value());
          break;
        default:
          break;
      }
    }
  } catch (const pdf::EPDFException&) {
  }
  if (end >= 0 && size_t(end) < size) input.Data.assign(data + end, data + size);
  return input;
}

void Decipher(pdf::TPDFEncryptionInfo& handler, const TInput& input) {
  const int32_t number = input.Integers.size() > 0 ? input.Integers[0] : 1;
  const int32_t generation = input.Integers.size() > 1 ? input.Integers[1] : 0;
  for (pdf::TPDFCryptTarget target : {pdf::TPDFCryptTarget::ctString, pdf::TPDFCryptTarget::ctStream,
                                      pdf::TPDFCryptTarget::ctEmbeddedFile, pdf::TPDFCryptTarget::ctMetadata}) {
    handler.Decrypt(input.Data, number, generation, target);
  }
  handler.AllowPrinting();
  handler.AllowContentExtraction();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TInput input = ParseInput(data, size);
  if (!input.Encrypt) return 0;

  std::shared_ptr<pdf::TPDFEncryptionInfo> handler;
  try {
    handler = pdf::PDFReadSecurityHandler(*input.Encrypt, input.ID.Get());
  } catch (const pdf::EPDFException&) {
    return 0;
  }
  if (!handler) return 0;
  // Deciphering before any password fitted must be as safe as after.
  Decipher(*handler, input);

  bool accepted = handler->TryPassword(QString());
  for (const std::string& password : input.Passwords) {
    if (accepted) break;
    accepted = handler->TryPassword(QString::fromLatin1(password.data(), qsizetype(password.size()))) ||
               handler->TryPassword(QString::fromUtf8(password.data(), qsizetype(password.size())));
  }
  if (accepted) Decipher(*handler, input);

  // The whole entry point as the reader calls it.
  try {
    const QString password =
        input.Passwords.empty() ? QString() : QString::fromLatin1(input.Passwords[0].data(), qsizetype(input.Passwords[0].size()));
    pdf::TPDFEncryptionInfoPtr info = pdf::PDFCreateSecurityHandler(*input.Encrypt, input.ID.Get(), password);
    if (info) info->Decrypt(input.Data, 1, 0, pdf::TPDFCryptTarget::ctStream);
  } catch (const pdf::EPDFException&) {
  }
  return 0;
}

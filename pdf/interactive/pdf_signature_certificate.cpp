// The certificate setters of a signature's description (pdf_signature_info.h):
// apart from the reading of signatures, so that only the programs that sign
// link the certificate checks.

#include "pdf/document/pdf_signature_info.h"

#include "pdf/interactive/pdf_cms_signer.h"
#include "pdf/interactive/x509_certificate.h"

#include <memory>

namespace pdf {

void TPDFSignatureFieldInfo::SetCertificate(const TX509Certificate* certificate) {
  FCertificate.reset();
  if (!certificate) return;
  auto copy = std::make_shared<TX509Certificate>(*certificate);
  TPDFCMSSigner::CheckCertificate(*copy);
  FCertificate = std::move(copy);
}

void TPDFSignatureFieldInfo::LoadCertificate(const QString& fileName, const QString& password) {
  TX509Certificate certificate(fileName, password);
  SetCertificate(&certificate);
}

void TPDFSignatureFieldInfo::LoadCertificate(const std::vector<uint8_t>& pfxData, const QString& password) {
  TX509Certificate certificate(pfxData, password);
  SetCertificate(&certificate);
}

}  // namespace pdf

// "save IN OUT [--password P] [--allow-signature-removal] [--no-encryption]
// [--sign P12 --pfx-password PW [--reason T] [--location T] [--contact T]
// [--image PICTURE [--image-page N] [--image-rect L,T,R,B] [--image-rotation DEG]
// [--image-fit normal|stretch|proportional|fit|fill]]]":
// the document saved through TPDFDocument::SaveToFile with its own options:
// an encrypted file keeps its encryption unless "--no-encryption" turns it
// off; "--sign" signs the saved file with the PFX's certificate, shown as
// the picture when "--image" names one (on page N from 1, the rectangle in
// points from the top left of the page as it is shown, the picture turned
// by DEG). Exit 0
// when saved; 1 when refused or failed ("pdfprobe: MESSAGE", no output file).

#include "pdf/core/pdf_number_text.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "tools/pdfprobe/probe_document_load.h"
#include "tools/pdfprobe/probe_registry.h"

#include <QStringList>

#include <cstdlib>
#include <string>
#include <utility>

namespace pdfprobe {

namespace {

int RunSave(const std::vector<std::string>& args) {
  static const char* usage =
      "save IN OUT [--password P] [--allow-signature-removal] [--no-encryption] "
      "[--sign P12 --pfx-password PW [--reason T] [--location T] [--contact T] [--image PICTURE [--image-page N] "
      "[--image-rect L,T,R,B] [--image-rotation DEG] [--image-fit normal|stretch|proportional|fit|fill]]]";
  std::vector<std::string> positional;
  std::string password, p12, pfxPassword, reason, location, contact, image, rect, fit;
  int32_t imagePage = 1, imageRotation = 0;
  bool allowRemoval = false, noEncryption = false, sign = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--password" && more) password = args[++i];
    else if (a == "--allow-signature-removal") allowRemoval = true;
    else if (a == "--no-encryption") noEncryption = true;
    else if (a == "--sign" && more) sign = true, p12 = args[++i];
    else if (a == "--pfx-password" && more) pfxPassword = args[++i];
    else if (a == "--reason" && more) reason = args[++i];
    else if (a == "--location" && more) location = args[++i];
    else if (a == "--contact" && more) contact = args[++i];
    else if (a == "--image" && more) image = args[++i];
    else if (a == "--image-page" && more) imagePage = std::atoi(args[++i].c_str());
    else if (a == "--image-rect" && more) rect = args[++i];
    else if (a == "--image-rotation" && more) imageRotation = std::atoi(args[++i].c_str());
    else if (a == "--image-fit" && more) fit = args[++i];
    else if (a.rfind("--", 0) == 0) return ProbeUsage(usage);
    else positional.push_back(a);
  }
  if (positional.size() != 2) return ProbeUsage(usage);
  pdf::TPDFSignatureFieldAppearanceInfo shown;
  if (!image.empty()) {
    shown.ImageFile = QString::fromStdString(image);
    shown.PageIndex = imagePage - 1;
    shown.RotationAngle = pdf::TPDFUtils::ConvertToRotationAngle(imageRotation);
    double v[4] = {0, 0, 100, 50};
    if (!rect.empty()) {
      const QStringList parts = QString::fromStdString(rect).split(QLatin1Char(','));
      if (parts.size() != 4) return ProbeUsage(usage);
      for (int k = 0; k < 4; ++k)
        if (!pdf::PDFParseDouble(parts[k].trimmed().toStdString(), v[k])) return ProbeUsage(usage);
    }
    shown.Bounds = pdf::TRectF(float(v[0]), float(v[1]), float(v[2]), float(v[3]));
    static const std::pair<const char*, pdf::TImageFitMode> modes[] = {
        {"normal", pdf::TImageFitMode::ifmNormal}, {"stretch", pdf::TImageFitMode::ifmStretch},
        {"proportional", pdf::TImageFitMode::ifmProportionalStretch}, {"fit", pdf::TImageFitMode::ifmFit},
        {"fill", pdf::TImageFitMode::ifmFill}};
    bool known = fit.empty();
    for (const auto& [name, mode] : modes)
      if (fit == name) shown.FitMode = mode, known = true;
    if (!known) return ProbeUsage(usage);
  }
  const QString output = QString::fromStdString(positional[1]);
  const int status = RunDocumentProbe([&] {
    std::unique_ptr<pdf::TPDFDocument> document = LoadProbeDocument(positional[0], password);
    if (noEncryption) {
      pdf::TPDFSecurityOptions security = document->SecurityOptions();
      security.Enabled = false;
      document->SetSecurityOptions(security);
    }
    if (sign) {
      pdf::TPDFSignatureOptions signing = document->SignatureOptions();
      signing.Enabled = true;
      signing.Signature.LoadCertificate(QString::fromStdString(p12), QString::fromUtf8(pfxPassword.c_str()));
      signing.Signature.SetReason(QString::fromUtf8(reason.c_str()));
      signing.Signature.SetLocation(QString::fromUtf8(location.c_str()));
      signing.Signature.SetContactInfo(QString::fromUtf8(contact.c_str()));
      if (shown.HasImage()) signing.Signature.SetAppearance(shown);
      document->SetSignatureOptions(signing);
    }
    document->SaveToFile(output, allowRemoval);
    return 0;
  });
  // Nothing is left behind by a refused or failed save (the writer only
  // renames a complete file over the target, so a target that was there
  // before stays as it was).
  return status;
}

const bool registered = RegisterProbeCommand("save", &RunSave);

}  // namespace

}  // namespace pdfprobe

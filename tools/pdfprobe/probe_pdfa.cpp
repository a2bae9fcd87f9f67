// "pdfa IN OUT --note=NOTE [signing]": the check program's PDF/A-3b output
// of IN with the transfer note NOTE attached. Signing: --pfx=FILE
// --pfx-password=PW (a PFX file), --thumbprint=HEX (the certificate of the
// user's store; with both, the store signs), --tsa=URL --tsa-timeout=MS (an
// RFC 3161 time-stamp), --reason=T --location=T --contact=T (a PFX signature
// has the reason "Transfervermerk", the location, no contact and no
// time-stamp, as the check program's). OUT is replaced when it is a file;
// a symbolic link there is refused. Exit 0: OUT
// written, first line "intent: <profile>" or "intent: none". Exit 1: the
// conversion's message on stderr (in the check program's words) and no OUT.

#include "app/engine_texts_de.h"
#include "app/pdfa.h"
#include "pdf/text/pdf_text_registration.h"
#include "tools/pdfprobe/probe_registry.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <cstring>
#include <memory>

namespace pdfprobe {

namespace {

int RunPdfa(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string note;
  bool hasNote = false;
  orvo::TPDFSign sign;
  auto value = [](const std::string& arg, const char* option, QString& target) {
    const size_t length = std::strlen(option);
    if (arg.compare(0, length, option) != 0) return false;
    target = QString::fromStdString(arg.substr(length));
    return true;
  };
  QString timeOut;
  for (const std::string& arg : args) {
    if (arg.rfind("--note=", 0) == 0) {
      note = arg.substr(7);
      hasNote = true;
    } else if (value(arg, "--pfx=", sign.PFXFile)) {
      sign.UsePFX = true;
    } else if (value(arg, "--thumbprint=", sign.StoreThumbname)) {
      sign.UseWinCertStore = true;
    } else if (value(arg, "--pfx-password=", sign.CertPass) || value(arg, "--tsa=", sign.TimeStampURL) ||
               value(arg, "--tsa-timeout=", timeOut) || value(arg, "--reason=", sign.Reason) ||
               value(arg, "--location=", sign.CertLocation) || value(arg, "--contact=", sign.Contact)) {
    } else {
      positional.push_back(arg);
    }
  }
  const char* usage =
      "pdfa IN OUT --note=NOTE [--pfx=FILE --pfx-password=PW] [--thumbprint=HEX] [--tsa=URL --tsa-timeout=MS] "
      "[--reason=T] [--location=T] [--contact=T]";
  if (positional.size() != 2) return ProbeUsage(usage);
  if (!timeOut.isEmpty()) {
    bool ok = false;
    sign.TimeOutSrv = timeOut.toUInt(&ok);
    if (!ok) return ProbeUsage(usage);
  }
  pdf::PDFRegisterTextClasses();
  // The messages as the check program gives them.
  orvo::InstallGermanEngineTexts();
  // The time-stamp exchange waits in an event loop of the application.
  static int argc = 1;
  static char name[] = "pdfprobe";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> application;
  if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);
  try {
    orvo::TPDFAResult result;
    orvo::CreatePDFA(QString::fromStdString(positional[0]), QString::fromStdString(positional[1]),
                     hasNote ? QString::fromStdString(note) : QString(), sign, &result);
    std::printf("intent: %s\n", result.OutputIntent.isEmpty() ? "none" : result.OutputIntent.toUtf8().constData());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}

const bool registered = RegisterProbeCommand("pdfa", &RunPdfa);

}  // namespace

}  // namespace pdfprobe

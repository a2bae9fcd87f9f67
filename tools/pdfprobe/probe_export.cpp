// "export": every page at a zoom factor into a multi-page TIFF or PNG files.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_number_text.h"
#include "pdf/document/pdf_document.h"
#include "pdf/render/pdf_document_export.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pdfprobe {

namespace {

int RunExport(const std::vector<std::string>& args) {
  static const char* usage = "export FILE --zoom Z (--tiff OUT.tif | --folder DIR --prefix P) [--password P]";
  std::vector<std::string> positional;
  std::string tiff, folder, prefix, password;
  bool hasPrefix = false;
  double zoom = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that needs a value but stands last fails this test, falls through to the "--"
    // branch and ends in the usage text.
    const bool more = i + 1 < args.size();
    if (a == "--zoom" && more) {
      // Text that is not a number becomes 0, which the check after the loop rejects.
      if (!pdf::PDFParseDouble(args[++i], zoom)) zoom = 0;
    } else if (a == "--tiff" && more) {
      tiff = args[++i];
    } else if (a == "--folder" && more) {
      folder = args[++i];
    } else if (a == "--prefix" && more) {
      prefix = args[++i];
      // Records that the option was given, so an explicitly empty prefix is accepted.
      hasPrefix = true;
    } else if (a == "--password" && more) {
      password = args[++i];
    } else if (a.rfind("--", 0) == 0) {
      return ProbeUsage(usage);
    } else {
      positional.push_back(a);
    }
  }
  // Exactly one target is allowed: the two empty() results are equal when both or neither are
  // given. Writing !(zoom > 0) also refuses NaN, which `zoom <= 0` would let through.
  if (positional.size() != 1 || !(zoom > 0) || tiff.empty() == folder.empty() || (!folder.empty() && !hasPrefix))
    return ProbeUsage(usage);
  return RunProbe([&] {
    auto document = pdf::TPDFDocument::Create();
    int attempts = 0;
    document->OnGetPassword = [&](pdf::TPDFDocument&, QString& value) {
      // Only the first request is answered, even with an empty password; the next returns false.
      if (attempts++ > 0) return false;
      value = QString::fromUtf8(password.c_str());
      return true;
    };
    document->LoadFromFile(QString::fromStdString(positional[0]));
    bool ok;
    // The argument check left exactly one target set, so an empty `tiff` means `folder` is filled.
    if (!tiff.empty())
      ok = pdf::TPDFDocumentExport::ExportToTIFF(document.get(), QString::fromStdString(tiff), zoom,
                                                 pdf::TPDFRotationAngle::ra0);
    else
      ok = pdf::TPDFDocumentExport::ExportToBitmaps(document.get(), QString::fromStdString(folder),
                                                    QString::fromStdString(prefix), zoom, pdf::TPDFRotationAngle::ra0);
    // A false result has no exception to carry a message, so it is reported here.
    if (!ok) {
      std::fprintf(stderr, "pdfprobe: the pages could not be exported\n");
      return 1;
    }
    return 0;
  });
}

const bool registered = RegisterProbeCommand("export", &RunExport);

}  // namespace

}  // namespace pdfprobe

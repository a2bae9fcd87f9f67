#pragma once
// What the document subcommands share: loading a file as TPDFDocument with
// the "--password" offered once, drawing a page as "render" draws it, and
// running a body whose failure is "pdfprobe: MESSAGE" on stderr and exit 1.

#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace pdf {
class TPDFDocument;
class TPDFPage;
}

namespace pdfprobe {

// The file loaded; an empty password offers nothing beyond the empty one.
std::unique_ptr<pdf::TPDFDocument> LoadProbeDocument(const std::string& path, const std::string& password);

// The page drawn at `dpi` (sized as pdftoppm -cropbox sizes it), written as
// an 8-bit RGB PNG when `pngFile` is not empty; false when it cannot be
// drawn or written.
bool DrawProbePage(pdf::TPDFPage* page, double dpi, const QString& pngFile = {});

// Runs the body; an exception is "pdfprobe: MESSAGE" on stderr and status 1.
int RunDocumentProbe(const std::function<int()>& body);

}  // namespace pdfprobe

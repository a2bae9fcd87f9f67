#pragma once
// The normalised text form of PDF objects that `pdfprobe objects` prints and
// tests/oracles/pikepdf_objects.py prints from pikepdf.

#include <string>

namespace pdf {
class TPDFBase;
class TPDFObjectTable;
}

namespace pdfprobe {

// A dictionary entry whose value is null, or a reference to an object that
// is missing or null or of another generation, counts as absent (the table
// resolves references).
std::string FormatObject(const pdf::TPDFBase* object, pdf::TPDFObjectTable& table);

}  // namespace pdfprobe

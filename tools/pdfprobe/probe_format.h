#pragma once
// The normalised text form of PDF objects that `pdfprobe objects` prints and
// tests/oracles/pikepdf_objects.py prints from pikepdf.

#include <string>

namespace pdf {
class TPDFBase;
}

namespace pdfprobe {

std::string FormatObject(const pdf::TPDFBase* object);

}  // namespace pdfprobe

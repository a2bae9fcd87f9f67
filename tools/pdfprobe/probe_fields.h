#pragma once
// One line of "pdfprobe fields" (OBJ NAME KIND FLAGS VALUE DEFAULT AS
// STATES) for a terminal field, under the name given.
#include <QString>

namespace pdf {
class TPDFInteractiveFormField;
}

namespace pdfprobe {
void PrintProbeField(const QString& name, pdf::TPDFInteractiveFormField& field);
}

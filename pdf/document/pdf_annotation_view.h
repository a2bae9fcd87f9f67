#pragma once
// The properties of an annotation as a JSON object, the way its class reads
// them: keys are the property names, enumerations their value names, texts
// decoded, an absent colour or rectangle an empty array. `pdfprobe annots
// --json` prints it (adding "Page"); tests and the fuzz target read every
// property through it.

#include <QJsonObject>

namespace pdf {

class TPDFCustomAnnotation;

QJsonObject PDFAnnotationPropertyView(TPDFCustomAnnotation* annotation);

}  // namespace pdf

#pragma once
// The content hooks of colour: colour spaces by resource name, device name
// or array, the device spaces of g/rg/k, component counts, the conversion of
// a colour to RGB, and the pattern and shading resources. The render
// registration installs them; unregistering clears them.

#include "pdf/core/pdf_records.h"

namespace pdf {

class TPDFCustomColorSpace;

// The colour in RGB (three components, 0..1 each), its pattern kept: the
// space's conversion, then gray and CMYK results through the device rule.
// A colour without components (a coloured pattern) keeps none; without a
// space the colour's own components are taken as gray, RGB or CMYK.
TPDFColor PDFTransformColorToRGB(const TPDFCustomColorSpace* colorSpace, const TPDFColor& color);

void PDFInstallColorContentHooks();
void PDFRemoveColorContentHooks();

}  // namespace pdf

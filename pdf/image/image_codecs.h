#pragma once
// The image codecs behind the file layer's DCT, JPX and JBIG2 filters: one
// decoder per filter name, reached through the file layer's single image
// decoder hook. Programs and tests call PDFRegisterImageCodecs() once at
// start-up; each codec adds itself with PDFRegisterImageCodec.

#include <string>

#include "pdf/core/pdf_stream_filters.h"

namespace pdf {

// Adds (or replaces) the decoder of one filter name and installs the
// dispatching hook. Thread-safe.
void PDFRegisterImageCodec(const std::string& filterName, TPDFImageDecoderHook decoder);
// Removes the decoder of one filter name.
void PDFUnregisterImageCodec(const std::string& filterName);
// Registers every image codec of the engine.
void PDFRegisterImageCodecs();

}  // namespace pdf

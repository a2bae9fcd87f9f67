/*
 * Converts the message to UTF-8 once, so what() returns stored bytes.
 */
#include "pdf/core/pdf_exceptions.h"

namespace pdf {

EPDFException::EPDFException(const QString& message)
    : FMessage(message), FUtf8(message.toUtf8().toStdString()) {}

EPDFException::~EPDFException() = default;

}  // namespace pdf

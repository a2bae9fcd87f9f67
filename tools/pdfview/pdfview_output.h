#pragma once
// The host's standard output: one line an event, written and flushed at
// once; free texts go out as JSON strings.

#include <QRect>
#include <QString>

namespace pdfview {

// Writes the line and a line break to standard output and flushes it.
void WriteLine(const QString& line);
// "pdfview: MESSAGE" on standard error.
void WriteError(const QString& message);
// The text as a JSON string ("..." with \", \\ and control characters escaped; UTF-8 otherwise).
QString JsonString(const QString& text);
// "X Y W H".
QString RectText(const QRect& rect);

}  // namespace pdfview

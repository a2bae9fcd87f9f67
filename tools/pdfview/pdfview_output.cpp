/*
 * Encodes texts as UTF-8 and hands each line to the C stream in a single fwrite with a flush after
 * it, so a script reading through a pipe need not wait for a buffer to fill. JsonString and
 * RectText write nothing; they return fragments of a line.
 */
#include "tools/pdfview/pdfview_output.h"

#include <cstdio>

namespace pdfview {

void WriteLine(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
  std::fflush(stdout);
}

void WriteError(const QString& message) {
  const QByteArray bytes = QStringLiteral("pdfview: %1\n").arg(message).toUtf8();
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

QString JsonString(const QString& text) {
  QString out;
  out.reserve(text.size() + 2);
  out += QLatin1Char('"');
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '"': out += QStringLiteral("\\\""); break;
      case '\\': out += QStringLiteral("\\\\"); break;
      case '\b': out += QStringLiteral("\\b"); break;
      case '\f': out += QStringLiteral("\\f"); break;
      case '\n': out += QStringLiteral("\\n"); break;
      case '\r': out += QStringLiteral("\\r"); break;
      case '\t': out += QStringLiteral("\\t"); break;
      default:
        if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029) {
          out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
        } else {
          // Surrogate halves pass one at a time in order, so pairs stay whole.
          out += c;
        }
    }
  }
  out += QLatin1Char('"');
  return out;
}

QString RectText(const QRect& rect) {
  return QStringLiteral("%1 %2 %3 %4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

}  // namespace pdfview

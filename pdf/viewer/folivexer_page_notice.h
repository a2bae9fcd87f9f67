#pragma once
// The notice a page shows in place of its picture when it could not be
// drawn: its lines (what happened, then the engine's message) centred in the
// part of the page in view, and, for a file that changed or could not be read
// while it was open, a button below them that loads the file again. The
// layout is a plain value, so what a click hits is known without painting.

#include <QRect>
#include <QString>

class QPainter;
class QWidget;

namespace pdf {

struct TFolivexerPageNotice {
  QString Text;
  QString Button;  // the button's caption; empty: no button
  QRect Area;      // where it is laid out (the page's part in view)
  QRect TextBounds;
  QRect ButtonBounds;  // empty without a button

  // Laid out in `area` with the widget's font and style. Lines wider than
  // the area are broken, anywhere when a word is too long (a file path).
  static TFolivexerPageNotice Layout(const QRect& area, const QWidget& widget, const QString& text,
                                     const QString& button);
  bool HasButton() const { return !ButtonBounds.isEmpty(); }
  // Paints the lines and the button over the page's white (clipped to Area).
  void Draw(QPainter& painter, const QWidget& widget) const;
};

}  // namespace pdf

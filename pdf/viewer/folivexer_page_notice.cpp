/*
 * Measures a centred text block with an optional button below it, then paints it from the stored
 * rectangles. Layout and Draw share the helpers for line breaking and button options, so what is
 * painted matches what was measured. Draw breaks the text again, so it needs the same widget font
 * that Layout saw.
 */
#include "pdf/viewer/folivexer_page_notice.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Lines no wider than this many average characters (a readable measure).
constexpr int CNoticeMeasure = 60;

QString LayoutText(const QString& text) {
  QString lines = text;
  // QTextLayout does not break at a newline character, only at the Unicode line separator.
  lines.replace(u'\n', QChar::LineSeparator);
  return lines;
}

// Lays the text out in lines of the width, centred; answers its height.
int LayOutLines(QTextLayout& layout, int width) {
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal y = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width must be set before the height is read, because it decides what text the line
    // holds.
    line.setLineWidth(width);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout.endLayout();
  return int(std::ceil(y));
}

QStyleOptionButton ButtonOption(const QWidget& widget, const QString& caption, const QRect& rect) {
  QStyleOptionButton option;
  option.initFrom(&widget);
  option.state |= QStyle::State_Raised;
  // initFrom copies the state of the whole widget, whose focus and hover say nothing about the
  // button.
  option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
  option.text = caption;
  option.rect = rect;
  return option;
}

}  // namespace

TFolivexerPageNotice TFolivexerPageNotice::Layout(const QRect& area, const QWidget& widget, const QString& text,
                                                  const QString& button) {
  TFolivexerPageNotice notice;
  notice.Text = text;
  notice.Button = button;
  notice.Area = area;
  // The rectangles stay empty, so HasButton() is false and Draw paints nothing.
  if (area.isEmpty()) return notice;
  const QFontMetrics metrics(widget.font());
  const int padding = metrics.height();
  // With a font height of 16 and an average character of 7, an area 400 wide gives 368 and one
  // 1000 wide gives 420. The floor of 1 keeps the width positive in very narrow areas.
  const int width = std::max(1, std::min(area.width() - 2 * padding, metrics.averageCharWidth() * CNoticeMeasure));
  QTextLayout layout(LayoutText(text), widget.font());
  const int textHeight = LayOutLines(layout, width);
  QSize buttonSize;
  if (!button.isEmpty()) {
    const QStyleOptionButton option = ButtonOption(widget, button, {});
    buttonSize = widget.style()->sizeFromContents(QStyle::CT_PushButton, &option,
                                                  metrics.size(Qt::TextShowMnemonic, button), &widget);
    buttonSize.setWidth(std::min(buttonSize.width() + 2 * padding, std::max(area.width() - 2 * padding, 1)));
  }
  const int gap = button.isEmpty() ? 0 : padding;
  const int block = textHeight + gap + buttonSize.height();
  // Centred while there is room, otherwise one padding from the top, so the first lines stay in
  // view and the excess runs off the bottom. With height 110, block 100 and padding 16, the offset
  // is 16, not 5.
  const int top = area.top() + std::max(padding, (area.height() - block) / 2);
  const int centre = area.left() + area.width() / 2;
  notice.TextBounds = QRect(centre - width / 2, top, width, textHeight);
  if (!button.isEmpty())
    notice.ButtonBounds = QRect(QPoint(centre - buttonSize.width() / 2, top + textHeight + gap), buttonSize);
  return notice;
}

void TFolivexerPageNotice::Draw(QPainter& painter, const QWidget& widget) const {
  if (Area.isEmpty()) return;
  painter.save();
  // Intersecting keeps a clip the caller has already set.
  painter.setClipRect(Area, Qt::IntersectClip);
  QTextLayout layout(LayoutText(Text), widget.font());
  // The stored width gives the same breaks as in Layout, so the text keeps its measured height
  // above the button.
  LayOutLines(layout, TextBounds.width());
  // Dark grey on the page's white, whatever the palette.
  painter.setPen(QColor(0x40, 0x40, 0x40));
  layout.draw(&painter, TextBounds.topLeft());
  if (HasButton()) {
    const QStyleOptionButton option = ButtonOption(widget, Button, ButtonBounds);
    widget.style()->drawControl(QStyle::CE_PushButton, &option, &painter, &widget);
  }
  painter.restore();
}

}  // namespace pdf

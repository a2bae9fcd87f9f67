/*
 * Records a message first, then lets the FAutomatic callback decide whether it waits for a user or
 * is delivered unattended.
 */
#include "app/folivex/folivex_prompt.h"

#include "app/look_and_feel.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace orvo {

TFolivexPrompt::TFolivexPrompt(std::function<bool()> automatic) : FAutomatic(std::move(automatic)) {}

QString TFolivexPrompt::OneLine(const QString& text) {
  QString line = text;
  // The pair goes first: "a\r\nb" becomes "a b", while replacing CR and LF singly beforehand would
  // leave two blanks.
  line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  line.replace(QLatin1Char('\r'), QLatin1Char(' '));
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return line;
}

bool TFolivexPrompt::HaveScreen() { return orvo::HaveScreen(); }

void TFolivexPrompt::PrintLine(const QString& text) {
  std::fprintf(stderr, "Folivex: %s\n", OneLine(text).toUtf8().constData());
  std::fflush(stderr);
}

void TFolivexPrompt::ShowMessage(QWidget* parent, const QString& text) {
  FMessages << text;
  // Read once, so that the printing and the closing timer follow the same answer. An empty
  // function counts as interactive, since calling it would throw.
  const bool automatic = FAutomatic && FAutomatic();
  if (automatic) {
    PrintLine(text);
    if (!HaveScreen()) return;
  }
  QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
  // Plain text: a message may quote a file's name or what a document holds.
  box.setTextFormat(Qt::PlainText);
  // The text can be selected and copied (the file it names, to pass on).
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Started before exec, which blocks until the box closes. With the box as context, the pending
  // call is dropped when the box is destroyed earlier.
  if (automatic) QTimer::singleShot(AutoCloseMs, &box, [&box] { box.done(QMessageBox::Ok); });
  box.exec();
}

bool TFolivexPrompt::Ask(QWidget* parent, const QString& text, const QString& yes, const QString& no) {
  FMessages << text;
  if (FAutomatic && FAutomatic()) {
    PrintLine(text);
    return false;
  }
  return IOrvoPrompt::Ask(parent, text, yes, no);
}

}  // namespace orvo

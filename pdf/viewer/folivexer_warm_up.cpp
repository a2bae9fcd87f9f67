#include "pdf/viewer/folivexer_warm_up.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

namespace pdf {

TFolivexerFontConfigWarmUp::TFolivexerFontConfigWarmUp() : FThread([] { FcInit(); }) {}

TFolivexerFontConfigWarmUp::~TFolivexerFontConfigWarmUp() {
  if (FThread.joinable()) FThread.join();
}

TFolivexerFontWarmUp::TFolivexerFontWarmUp(TFolivexerFontConfigWarmUp& fontConfig) {
  std::thread config = std::move(fontConfig.FThread);
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (config.joinable()) config.join();
    return;
  }
  FThread = std::thread([config = std::move(config)]() mutable {
    // Qt reads the configuration itself when it has none yet: not twice.
    if (config.joinable()) config.join();
    QFontDatabase::families();
    // The application font's match and fallbacks, which the database keeps for every thread.
    QFontMetrics(QGuiApplication::font()).height();
  });
}

TFolivexerFontWarmUp::~TFolivexerFontWarmUp() {
  if (FThread.joinable()) FThread.join();
}

}  // namespace pdf

#pragma once
// Qt's font database made ready on worker threads while the program starts:
// fontconfig's configuration and font list, read when the first text is
// measured, are the longest wait of a window's first widgets on the GUI
// thread. Two steps, both off the GUI thread: fontconfig's own configuration
// (it needs no Qt) while the QApplication is made, then Qt's database filled
// from it while the window is built and the document opens. The database is
// Qt's shared state, safe from any thread; the GUI thread, once it needs it,
// waits for what the worker has not finished instead of reading it anew.
//
//   pdf::TFolivexerFontConfigWarmUp fontConfig;   // before the QApplication
//   QApplication app(argc, argv);
//   const pdf::TFolivexerFontWarmUp fonts(fontConfig);
//
// Each destructor waits for its worker; the second, made after the
// application, so goes before it.

#include <thread>

namespace pdf {

class TFolivexerFontConfigWarmUp {
 public:
  TFolivexerFontConfigWarmUp();
  ~TFolivexerFontConfigWarmUp();
  TFolivexerFontConfigWarmUp(const TFolivexerFontConfigWarmUp&) = delete;
  TFolivexerFontConfigWarmUp& operator=(const TFolivexerFontConfigWarmUp&) = delete;

 private:
  friend class TFolivexerFontWarmUp;
  std::thread FThread;
};

class TFolivexerFontWarmUp {
 public:
  // Needs the QGuiApplication (nothing happens without one); `fontConfig`'s
  // worker is waited for first.
  explicit TFolivexerFontWarmUp(TFolivexerFontConfigWarmUp& fontConfig);
  ~TFolivexerFontWarmUp();
  TFolivexerFontWarmUp(const TFolivexerFontWarmUp&) = delete;
  TFolivexerFontWarmUp& operator=(const TFolivexerFontWarmUp&) = delete;

 private:
  std::thread FThread;
};

}  // namespace pdf

#pragma once
// A small registry of named user texts. Each product (for example the PDF
// engine) registers its texts with their default wording; a translation can
// replace any of them at run time, and readers always ask by name so that a
// loaded translation takes effect at once. Safe to use from any thread.

#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace platform {

using TLocalizerTexts = std::vector<std::pair<QString, QString>>;  // name, default text

class TLocalizer {
 public:
  static TLocalizer& Instance();

  // Registers a product whose provider lists its names and default texts. The
  // provider is asked once, when the product's texts are first needed.
  // Registering a product again only counts up; it stays until unregistered
  // as often as it was registered.
  void RegisterProduct(const QString& product, std::function<TLocalizerTexts()> provider);
  void UnregisterProduct(const QString& product);
  bool IsProductRegistered(const QString& product) const;

  // The translated text when a translation sets one, else the default; empty
  // for an unknown name.
  QString Text(const QString& product, const QString& name) const;
  QString DefaultText(const QString& product, const QString& name) const;

  // Replaces one text (empty text: back to the default).
  void SetTranslation(const QString& product, const QString& name, const QString& text);
  // Reads a translation file: UTF-8 lines "product.name=text"; lines starting
  // with "#" and lines without "=" are skipped; "\n" in a text is a line break.
  // False when the file cannot be read.
  bool LoadTranslation(const QString& fileName);
  void ClearTranslations();

 private:
  TLocalizer();
  ~TLocalizer();
  struct TData;
  TData* FData;
};

}  // namespace platform

/*
 * Keeps default texts per product and translations in one separate table, and looks a text up in
 * both. Registering only stores a provider; the first lookup of the product runs it and fills the
 * defaults. A translation counts only for a name that has a default. One mutex guards all of this
 * state, and the public methods take it themselves.
 */
#include "platform/localizer/localizer.h"

#include <QFile>
#include <QHash>

#include <mutex>

namespace platform {

struct TLocalizer::TData {
  struct TProduct {
    int RegisterCount = 0;
    std::function<TLocalizerTexts()> Provider;
    bool Loaded = false;
    QHash<QString, QString> Defaults;
  };
  mutable std::mutex Lock;
  // Mutable because const lookups fill in the defaults on first use.
  mutable QHash<QString, TProduct> Products;
  QHash<QString, QString> Translations;  // "product.name" -> text

  // Under the lock.
  const TProduct* Loaded(const QString& product) const {
    // Callers must hold Lock for as long as they use the returned pointer, which points into the
    // hash. The provider runs under that lock too, so it must not call the localizer: std::mutex
    // is not recursive.
    auto it = Products.find(product);
    if (it == Products.end()) return nullptr;
    if (!it->Loaded) {
      it->Loaded = true;
      if (it->Provider)
        for (const auto& [name, text] : it->Provider()) it->Defaults.insert(name, text);
    }
    return &*it;
  }
};

TLocalizer& TLocalizer::Instance() {
  // Never destroyed, so that texts stay readable from other static destructors.
  static TLocalizer* instance = new TLocalizer;
  return *instance;
}

TLocalizer::TLocalizer() : FData(new TData) {}
TLocalizer::~TLocalizer() { delete FData; }

void TLocalizer::RegisterProduct(const QString& product, std::function<TLocalizerTexts()> provider) {
  std::lock_guard lock(FData->Lock);
  TData::TProduct& p = FData->Products[product];
  // Two registrations raise the count to 2 and keep the first provider; the second one is dropped.
  // After the count has fallen to zero, a new registration starts afresh.
  if (p.RegisterCount++ == 0) {
    p.Provider = std::move(provider);
    p.Loaded = false;
    p.Defaults.clear();
  }
}

void TLocalizer::UnregisterProduct(const QString& product) {
  std::lock_guard lock(FData->Lock);
  auto it = FData->Products.find(product);
  // Unknown products are ignored. Translations are kept, so they apply again if the product
  // returns.
  if (it != FData->Products.end() && --it->RegisterCount <= 0) FData->Products.erase(it);
}

bool TLocalizer::IsProductRegistered(const QString& product) const {
  std::lock_guard lock(FData->Lock);
  return FData->Products.contains(product);
}

QString TLocalizer::Text(const QString& product, const QString& name) const {
  std::lock_guard lock(FData->Lock);
  const TData::TProduct* p = FData->Loaded(product);
  if (!p || !p->Defaults.contains(name)) return {};
  auto t = FData->Translations.find(product + u'.' + name);
  return t != FData->Translations.end() ? *t : p->Defaults.value(name);
}

QString TLocalizer::DefaultText(const QString& product, const QString& name) const {
  std::lock_guard lock(FData->Lock);
  const TData::TProduct* p = FData->Loaded(product);
  return p ? p->Defaults.value(name) : QString();
}

void TLocalizer::SetTranslation(const QString& product, const QString& name, const QString& text) {
  std::lock_guard lock(FData->Lock);
  if (text.isEmpty())
    FData->Translations.remove(product + u'.' + name);
  else
    FData->Translations.insert(product + u'.' + name, text);
}

bool TLocalizer::LoadTranslation(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // The file is read before the lock is taken, so readers don't wait for the disk.
  const QString content = QString::fromUtf8(file.readAll());
  std::lock_guard lock(FData->Lock);
  for (QString line : content.split(u'\n')) {
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.startsWith(u'\uFEFF')) line.remove(0, 1);
    if (line.startsWith(u'#')) continue;
    const qsizetype eq = line.indexOf(u'=');
    // Skips both a missing "=" (-1) and an empty name (0).
    if (eq <= 0) continue;
    // Only the first "=" splits: "a.b=x=y" sets "a.b" to "x=y". Spaces in the text are kept, while
    // the name is trimmed.
    QString text = line.mid(eq + 1);
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    // Later lines replace earlier ones with the same key, and entries from previous loads stay
    // unless named again.
    FData->Translations.insert(line.left(eq).trimmed(), text);
  }
  return true;
}

void TLocalizer::ClearTranslations() {
  std::lock_guard lock(FData->Lock);
  FData->Translations.clear();
}

}  // namespace platform

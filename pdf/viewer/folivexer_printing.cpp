/*
 * Keeps a list of printing providers and passes each request to the first one that says it can
 * build a report for the component. Every request searches the list anew and does nothing when no
 * provider accepts.
 */
#include "pdf/viewer/folivexer_printing.h"

#include <algorithm>

namespace pdf {

TPrintingRepository& TPrintingRepository::Instance() {
  static TPrintingRepository repository;
  return repository;
}

void TPrintingRepository::Register(const std::shared_ptr<IPrinting>& provider) {
  if (!provider) return;
  // Registering the same object twice has no effect. Order matters, since Find prefers the earlier
  // provider.
  if (std::find(FList.begin(), FList.end(), provider) != FList.end()) return;
  FList.push_back(provider);
}

// An unknown or null pointer removes nothing.
void TPrintingRepository::Unregister(const IPrinting* provider) {
  FList.erase(std::remove_if(FList.begin(), FList.end(),
                             [provider](const std::shared_ptr<IPrinting>& p) { return p.get() == provider; }),
              FList.end());
}

// The returned shared pointer keeps the provider alive during the report, even if it is
// unregistered meanwhile.
std::shared_ptr<IPrinting> TPrintingRepository::Find(const QObject* component) const {
  // A copy: a provider may unregister itself while it is asked.
  const std::vector<std::shared_ptr<IPrinting>> list = FList;
  for (const std::shared_ptr<IPrinting>& provider : list)
    if (provider->CanBuildReport(component)) return provider;
  return nullptr;
}

bool TPrintingRepository::CanBuildReport(const QObject* component) const { return Find(component) != nullptr; }

void TPrintingRepository::PageSetupReport(const QObject* component) const {
  if (const std::shared_ptr<IPrinting> provider = Find(component)) provider->PageSetupReport();
}

void TPrintingRepository::PreviewReport(const QObject* component) const {
  if (const std::shared_ptr<IPrinting> provider = Find(component)) provider->PreviewReport(true);
}

void TPrintingRepository::PrintReport(const QObject* component) const {
  if (const std::shared_ptr<IPrinting> provider = Find(component)) provider->PrintReport(true);
}

// The page numbers are handed on unchanged, even when the list is empty.
void TPrintingRepository::PrintReport(const QObject* component, const std::vector<int32_t>& pageNumbers) const {
  if (const std::shared_ptr<IPrinting> provider = Find(component)) provider->PrintPages(pageNumbers);
}

}  // namespace pdf

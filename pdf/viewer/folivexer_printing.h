#pragma once
// Printing hooks. The viewer does not print by itself: print providers
// register with the program's one TPrintingRepository, and every print
// command (the print action, Ctrl+P, "Print..." of the context menus, the
// print commands of the thumbnails and bookmarks pages) asks it whether some
// provider can print the component and hands the component (and, when
// given, 1-based page numbers in ascending order) to that provider.
//
// The providers are asked in registration order; the first whose
// CanBuildReport accepts the component prints it. Without one, every
// operation does nothing. This program registers no provider, so its print
// commands stay disabled or absent.

#include <QObject>

#include <memory>
#include <vector>

namespace pdf {

class IPrinting {
 public:
  virtual ~IPrinting() = default;
  virtual bool CanBuildReport(const QObject* component) = 0;
  virtual void PageSetupReport() = 0;
  virtual void PreviewReport(bool flag) = 0;
  virtual void PrintReport(bool flag) = 0;
  virtual void PrintPages(const std::vector<int32_t>& pageNumbers) = 0;
};

class TPrintingRepository {
 public:
  // The program's repository, made on first request.
  static TPrintingRepository& Instance();

  // Appends the provider unless it is listed already (the list holds a reference).
  void Register(const std::shared_ptr<IPrinting>& provider);
  void Unregister(const IPrinting* provider);
  int32_t Count() const { return int32_t(FList.size()); }

  // A provider accepts the component.
  bool CanBuildReport(const QObject* component) const;
  void PageSetupReport(const QObject* component) const;
  // The provider's PreviewReport / PrintReport with True.
  void PreviewReport(const QObject* component) const;
  void PrintReport(const QObject* component) const;
  // The provider's PrintPages with the page numbers.
  void PrintReport(const QObject* component, const std::vector<int32_t>& pageNumbers) const;

 private:
  // The first provider that accepts the component; nullptr when none does.
  std::shared_ptr<IPrinting> Find(const QObject* component) const;

  std::vector<std::shared_ptr<IPrinting>> FList;
};

}  // namespace pdf

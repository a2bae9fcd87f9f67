#pragma once
// The certificate dialogs: one that shows a certificate's properties, and one
// that lets the user choose a certificate from a store or list.

#include "pdf/interactive/x509_certificate.h"

#include <QDialog>

#include <memory>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace orvo {

class TX509CertificateViewDialog : public QDialog {
  Q_OBJECT
 public:
  TX509CertificateViewDialog(pdf::TX509Certificate& certificate, QWidget* parent = nullptr);
  // The value shown for a row ("IssuedTo", "Thumbprint", ...); empty when absent.
  QString Value(const QString& name) const;
};

class TX509CertificateSelectDialog : public QDialog {
  Q_OBJECT
 public:
  TX509CertificateSelectDialog(pdf::TX509CertificateList& certificates, const QString& title, const QString& message,
                               QWidget* parent = nullptr);
  // The row chosen, -1 for none.
  int32_t SelectedIndex() const;
  void SetSelectedIndex(int32_t index);
  QTreeWidget* List() const { return FList; }

 private:
  void ShowCurrent();
  void UpdateButtons();
  pdf::TX509CertificateList& FCertificates;
  QTreeWidget* FList = nullptr;
  QPushButton* FViewButton = nullptr;
  QDialogButtonBox* FButtons = nullptr;
};

// Shows the certificate's view dialog; false for no certificate.
bool DisplayCertificate(pdf::TX509Certificate* certificate, QWidget* parent);
// The choose dialog over the store's certificates: true and a new copy in certificate
// when one was chosen, else false and null.
bool SelectCertificate(pdf::TX509Store& store, const QString& title, const QString& message, QWidget* parent,
                       std::unique_ptr<pdf::TX509Certificate>& certificate);

}  // namespace orvo

/*
 * Shows certificates to the user and lets them pick one, in two dialogs. SelectCertificate fills
 * the list dialog from a store and, once a row is accepted, copies the certificate at that index
 * out of the store. DisplayCertificate opens the property dialog, which the list dialog also
 * reaches through its view button. Rows are tied to certificates by list index alone, so the
 * certificate list must outlive the list dialog and keep its order while that is open.
 */
#include "app/certificates/certificate_dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvo {

namespace {

// An invalid time gives an empty text. A valid one is shown in the local zone, so 23:30 UTC reads
// 00:30 of the next day in a zone one hour ahead.
QString DateText(const QDateTime& time) {
  return time.isValid() ? time.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString();
}

// Puts a space before every pair but the first, so "0a1b2c" becomes "0a 1b 2c". With an odd number
// of digits the last group has one digit, as in "ab c".
QString Grouped(const QString& hex) {
  QString out;
  for (qsizetype i = 0; i < hex.size(); i += 2) {
    if (!out.isEmpty()) out += QLatin1Char(' ');
    out += hex.mid(i, 2);
  }
  return out;
}

}  // namespace

TX509CertificateViewDialog::TX509CertificateViewDialog(pdf::TX509Certificate& c, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Zertifikat"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  // The name becomes the label's object name, which is the key Value() searches by, so renaming
  // one here breaks lookups under the old name.
  auto add = [&](const char* name, const QString& caption, const QString& value) {
    auto* label = new QLabel(value, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    form->addRow(caption, label);
  };
  add("IssuedTo", QStringLiteral("Ausgestellt für:"), c.IssuedTo());
  add("IssuedBy", QStringLiteral("Ausgestellt von:"), c.IssuedBy());
  add("ValidFrom", QStringLiteral("Gültig ab:"), DateText(c.ValidFrom()));
  add("ValidTo", QStringLiteral("Gültig bis:"), DateText(c.ValidTo()));
  add("Subject", QStringLiteral("Antragsteller:"), c.Subject());
  add("Issuer", QStringLiteral("Aussteller:"), c.Issuer());
  add("Version", QStringLiteral("Version:"), pdf::TX509Utils::CertificateVersionToStr(c.Version()));
  add("SerialNumber", QStringLiteral("Seriennummer:"), Grouped(c.SerialNumber()));
  add("SignatureAlgorithm", QStringLiteral("Signaturalgorithmus:"), c.SignatureAlgorithmName());
  add("PublicKey", QStringLiteral("Öffentlicher Schlüssel:"),
      QStringLiteral("%1 (%2 Bit)").arg(c.PublicKeyAlgorithmName()).arg(c.PublicKeyLength()));
  add("KeyUsage", QStringLiteral("Schlüsselverwendung:"), pdf::TX509Utils::CertificateKeyUsageFlagsToStr(c.KeyUsage()));
  add("UsageFlags", QStringLiteral("Erweiterte Schlüsselverwendung:"), c.UsageFlags());
  add("FriendlyName", QStringLiteral("Anzeigename:"), c.FriendlyName());
  add("Thumbprint", QStringLiteral("Fingerabdruck (SHA-1):"), Grouped(c.Thumbprint()));
  add("PrivateKey", QStringLiteral("Privater Schlüssel:"),
      c.HasPrivateKey() ? QStringLiteral("vorhanden") : QStringLiteral("nicht vorhanden"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Reads back the displayed text, so the serial number and thumbprint come with the spaces that
// Grouped() put in.
QString TX509CertificateViewDialog::Value(const QString& name) const {
  auto* label = findChild<QLabel*>(name);
  return label ? label->text() : QString();
}

TX509CertificateSelectDialog::TX509CertificateSelectDialog(pdf::TX509CertificateList& certificates, const QString& title,
                                                           const QString& message, QWidget* parent)
    : QDialog(parent), FCertificates(certificates) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  if (!message.isEmpty()) {
    auto* label = new QLabel(message, this);
    label->setObjectName(QStringLiteral("Message"));
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  FList = new QTreeWidget(this);
  FList->setObjectName(QStringLiteral("Certificates"));
  FList->setRootIsDecorated(false);
  FList->setHeaderLabels({QStringLiteral("Ausgestellt für"), QStringLiteral("Ausgestellt von"),
                          QStringLiteral("Gültig bis"), QStringLiteral("Fingerabdruck")});
  for (int32_t i = 0; i < certificates.Count(); ++i) {
    pdf::TX509Certificate* c = certificates.Items(i);
    auto* item = new QTreeWidgetItem(FList, {c->IssuedTo(), c->IssuedBy(), DateText(c->ValidTo()), c->Thumbprint()});
    // The list index is stored with the row. SelectedIndex() reads this value while
    // SetSelectedIndex() goes by row position, so the two agree only as long as the rows keep
    // their insertion order; sorting the tree would part them.
    item->setData(0, Qt::UserRole, i);
  }
  FList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(FList);
  FButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // An action-role button triggers neither accepted nor rejected, so viewing a certificate leaves
  // this dialog open; its click is connected separately below.
  FViewButton = FButtons->addButton(QStringLiteral("Zertifikat anzeigen"), QDialogButtonBox::ActionRole);
  FViewButton->setObjectName(QStringLiteral("View"));
  connect(FButtons, &QDialogButtonBox::accepted, this, [this] {
    if (SelectedIndex() >= 0) accept();
  });
  connect(FButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FViewButton, &QPushButton::clicked, this, &TX509CertificateSelectDialog::ShowCurrent);
  connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
  connect(FList, &QTreeWidget::currentItemChanged, this, &TX509CertificateSelectDialog::UpdateButtons);
  if (certificates.Count() > 0) SetSelectedIndex(0);
  // With an empty list no row becomes current and no change signal arrives, so this direct call is
  // what disables Ok and the view button.
  UpdateButtons();
}

int32_t TX509CertificateSelectDialog::SelectedIndex() const {
  QTreeWidgetItem* item = FList->currentItem();
  return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

void TX509CertificateSelectDialog::SetSelectedIndex(int32_t index) {
  FList->setCurrentItem(index >= 0 && index < FList->topLevelItemCount() ? FList->topLevelItem(index) : nullptr);
}

void TX509CertificateSelectDialog::UpdateButtons() {
  const bool any = SelectedIndex() >= 0;
  FButtons->button(QDialogButtonBox::Ok)->setEnabled(any);
  FViewButton->setEnabled(any);
}

void TX509CertificateSelectDialog::ShowCurrent() {
  int32_t index = SelectedIndex();
  if (index >= 0) DisplayCertificate(FCertificates.Items(index), this);
}

bool DisplayCertificate(pdf::TX509Certificate* certificate, QWidget* parent) {
  if (!certificate || certificate->IsEmpty()) return false;
  // The dialog takes a non-const reference, so it is given a local copy and its calls do not run
  // on the caller's object.
  pdf::TX509Certificate copy(*certificate);
  TX509CertificateViewDialog dialog(copy, parent);
  dialog.exec();
  return true;
}

bool SelectCertificate(pdf::TX509Store& store, const QString& title, const QString& message, QWidget* parent,
                       std::unique_ptr<pdf::TX509Certificate>& certificate) {
  // Cleared first, so each false return below leaves the caller with null rather than an earlier
  // certificate.
  certificate.reset();
  TX509CertificateSelectDialog dialog(store.Certificates(), title, message, parent);
  if (dialog.exec() != QDialog::Accepted || dialog.SelectedIndex() < 0) return false;
  certificate = std::make_unique<pdf::TX509Certificate>(*store.Certificates().Items(dialog.SelectedIndex()));
  return true;
}

}  // namespace orvo

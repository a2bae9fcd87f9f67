/*
 * Serves the engine's user texts through the shared localizer. A getter passes a key to Text,
 * which makes sure the built-in English table is registered and then asks the localizer for that
 * product and key. Only the key strings tie the getters to the table, so a key changed in one
 * place must be changed in the other.
 */
#include "pdf/core/pdf_messages.h"

#include "platform/localizer/localizer.h"

#include <mutex>

namespace pdf {

namespace {

platform::TLocalizerTexts Texts() {
  return {
      {QStringLiteral("sPDFDocumentIncorrectPassword"), QStringLiteral("The password you supplied is not correct.")},
      {QStringLiteral("sPDFDocumentInvalidFormatMessage"),
       QStringLiteral("The document format is not recognized as valid PDF.")},
      {QStringLiteral("sPDFSourceDamaged"),
       QStringLiteral("The file \"%1\" changed or could not be read while it was open.")},
      {QStringLiteral("sPDFSourceDamagedUnnamed"),
       QStringLiteral("The document's file changed or could not be read while it was open.")},
      {QStringLiteral("sPDFCannotOpenFile"), QStringLiteral("Cannot open file \"%1\". %2")},
      {QStringLiteral("sPDFFileSizeGB"), QStringLiteral("GB")},
      {QStringLiteral("sPDFFileSizeMB"), QStringLiteral("MB")},
      {QStringLiteral("sPDFFileSizeKB"), QStringLiteral("KB")},
      {QStringLiteral("sPDFFileSizeBytes"), QStringLiteral("Bytes")},
  };
}

QString Product() { return QString::fromLatin1(PDFLocalizerProduct); }

// One registration for the life of the program, made on first use.
void EnsureRegistered() {
  // Threads that arrive during the first registration wait for it to finish. The flag stays set
  // after PDFUnregisterMessages, so later lookups do not register again.
  static std::once_flag once;
  std::call_once(once, [] { PDFRegisterMessages(); });
}

QString Text(const char* name) {
  EnsureRegistered();
  return platform::TLocalizer::Instance().Text(Product(), QString::fromLatin1(name));
}

}  // namespace

void PDFRegisterMessages() { platform::TLocalizer::Instance().RegisterProduct(Product(), Texts); }
void PDFUnregisterMessages() { platform::TLocalizer::Instance().UnregisterProduct(Product()); }

QString sPDFDocumentIncorrectPassword() { return Text("sPDFDocumentIncorrectPassword"); }
QString sPDFDocumentInvalidFormatMessage() { return Text("sPDFDocumentInvalidFormatMessage"); }
// An empty name selects the text without %1, which avoids a pair of empty quotes.
QString sPDFSourceDamaged(const QString& fileName) {
  return fileName.isEmpty() ? Text("sPDFSourceDamagedUnnamed") : Text("sPDFSourceDamaged").arg(fileName);
}
// Both placeholders are still in the text; arg(name, reason) fills them in one pass, so a "%2"
// inside a file name stays untouched.
QString sPDFCannotOpenFile() { return Text("sPDFCannotOpenFile"); }
QString sPDFFileSizeGB() { return Text("sPDFFileSizeGB"); }
QString sPDFFileSizeMB() { return Text("sPDFFileSizeMB"); }
QString sPDFFileSizeKB() { return Text("sPDFFileSizeKB"); }
QString sPDFFileSizeBytes() { return Text("sPDFFileSizeBytes"); }

}  // namespace pdf

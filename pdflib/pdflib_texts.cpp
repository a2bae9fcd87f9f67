/*
 * Supplies the user texts for output files and system errors through the localizer. Texts() lists
 * the names with their English defaults, and PDFLibRegisterTexts() hands that function to the
 * localizer. Each lookup goes through Text(), which registers first if that has not happened yet.
 * The table of system reasons serves both the registration and PDFLibSystemReason(), so a new
 * reason needs one row there.
 */
#include "pdflib/pdflib_texts.h"

#include "platform/localizer/localizer.h"

#include <QtGlobal>

#include <cerrno>
#include <mutex>

namespace orvo::pdflib {

namespace {

// Ties an errno value to a text's name and its English default.
struct TReason {
  int Number;
  const char* Name;
  const char* Text;
};

// The reasons writing a file meets.
constexpr TReason kReasons[] = {
    {ENOSPC, "sPDFLibReasonNoSpace", "No space left on the device"},
    {EDQUOT, "sPDFLibReasonQuota", "The disk quota is used up"},
    {EACCES, "sPDFLibReasonAccess", "Permission denied"},
    {EPERM, "sPDFLibReasonNotPermitted", "Operation not permitted"},
    {EROFS, "sPDFLibReasonReadOnly", "The file system is read-only"},
    {EIO, "sPDFLibReasonIO", "Input/output error"},
    {ENOENT, "sPDFLibReasonNoEntry", "No such file or folder"},
    {ENOTDIR, "sPDFLibReasonNotAFolder", "A part of the path is no folder"},
    {EEXIST, "sPDFLibReasonExists", "The file exists"},
    {ELOOP, "sPDFLibReasonLoop", "Too many symbolic links"},
    {ENAMETOOLONG, "sPDFLibReasonNameTooLong", "The file name is too long"},
    {EFBIG, "sPDFLibReasonTooLarge", "The file is too large"},
};

platform::TLocalizerTexts Texts() {
  // The names must match those the functions below look up, letter for letter. %1 is left in the
  // text for the caller to fill in.
  platform::TLocalizerTexts texts = {
      {QStringLiteral("sPDFLibOutputIsLink"),
       QStringLiteral("The output's name is a symbolic link, which is not followed.")},
      {QStringLiteral("sPDFLibOutputExists"), QStringLiteral("A file has the output's name already; it is not replaced.")},
      {QStringLiteral("sPDFLibOutputNotAFile"), QStringLiteral("The output's name is no plain file; it is not replaced.")},
      {QStringLiteral("sPDFLibOutputCannotCreate"), QStringLiteral("The file cannot be created: %1.")},
      {QStringLiteral("sPDFLibOutputCannotWrite"), QStringLiteral("The file cannot be written: %1.")},
      {QStringLiteral("sPDFLibOutputTemporaryReplaced"),
       QStringLiteral("The temporary file of the output was replaced by another while it was written.")},
  };
  for (const TReason& reason : kReasons)
    texts.emplace_back(QString::fromLatin1(reason.Name), QString::fromLatin1(reason.Text));
  return texts;
}

QString Product() { return QString::fromLatin1(PDFLibLocalizerProduct); }

QString Text(const char* name) {
  static std::once_flag once;
  // Several threads may ask for their first text at once; call_once lets one register while the
  // others wait until it is done.
  std::call_once(once, [] { PDFLibRegisterTexts(); });
  return platform::TLocalizer::Instance().Text(Product(), QString::fromLatin1(name));
}

}  // namespace

void PDFLibRegisterTexts() { platform::TLocalizer::Instance().RegisterProduct(Product(), Texts); }

QString sPDFLibOutputIsLink() { return Text("sPDFLibOutputIsLink"); }
QString sPDFLibOutputExists() { return Text("sPDFLibOutputExists"); }
QString sPDFLibOutputNotAFile() { return Text("sPDFLibOutputNotAFile"); }
QString sPDFLibOutputCannotCreate() { return Text("sPDFLibOutputCannotCreate"); }
QString sPDFLibOutputCannotWrite() { return Text("sPDFLibOutputCannotWrite"); }
QString sPDFLibOutputTemporaryReplaced() { return Text("sPDFLibOutputTemporaryReplaced"); }

QString PDFLibSystemReason(int errorNumber) {
  for (const TReason& reason : kReasons)
    if (reason.Number == errorNumber) return Text(reason.Name);
  // Numbers without a row, such as EINTR, get the system's own wording, which does not pass
  // through the localizer.
  return qt_error_string(errorNumber);
}

}  // namespace orvo::pdflib

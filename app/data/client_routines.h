#pragma once
// Small shared routines of both programs: per-user settings values, the
// program, data, temp and cache folders, file-name routines, a file's
// creation time and age, computer and account names, the colour class of a
// bitmap, and saving and restoring a window's bounds.

#include "platform/settings/registry.h"

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace orvo {

// The settings key of both programs and the key of the window bounds below it.
inline const QString cRegKeyOrvo = QStringLiteral("Software\\Quelvar\\Orvo");
inline const QString cRegKeyFormStore = QStringLiteral("Software\\Quelvar\\Orvo\\FormStore\\");

// An operating-system call failed; Code() is its errno value.
class EOSError : public std::exception {
 public:
  EOSError(int code, const QString& message);
  int Code() const { return FCode; }
  const QString& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

 private:
  int FCode;
  QString FMessage;
  std::string FUtf8;
};

// Folder of the last PDF opened through the open dialog.
QString LoadLastOpenDirectory();
bool SaveLastOpenDirectory(const QString& folder);

// The data folder named by the first program argument, with one trailing
// separator; empty when there is no argument or it names no folder.
QString GetParamDataDir();
QString GetParamDataDir(const QStringList& arguments);

// True when more than hours have passed since timeStamp (strictly). The
// comparison is between instants, so a change of daylight-saving time in
// between does not shift it. A time stamp that is not valid counts as too old.
bool HoursElapsedExceed(int32_t hours, const QDateTime& timeStamp);
bool HoursElapsedExceed(int32_t hours, const QDateTime& timeStamp, const QDateTime& now);

// "Schwarzweiß" for at most 2 distinct colours, "Grau" for 3 to 256,
// "Farbe" for more. The bitmap is converted to 24 bits per pixel in place.
QString GetBitmapColorClass(QImage& bitmap);

// The user's first, last and full name; False and empty names when the
// lookup fails.
bool TryGetUserNames(QString& firstName, QString& lastName, QString& fullName);

// True when the extension of fileName (with its dot) equals ext, letter case ignored.
bool HasFileExt(const QString& ext, const QString& fileName);
// The extension of the last path element, with its dot; empty when there is none.
QString ExtractFileExt(const QString& fileName);

// A new GUID in upper case without braces.
QString NewGuidText();

// The operating system's account name of the process (the environment only
// when the account has no passwd entry); empty when none is found.
QString GetWindowsUserName();

// The file's birth time in local time; its modification time where the file
// system records no birth time. Raises EOSError when the file cannot be read.
QDateTime GetFileCreationTime(const QString& fileName);

// "OrvoCache" in the per-user temp folder, created with mode 0700; empty when
// it cannot be created or is not a private folder of this user.
QString GetCacheDir();
// folder when it is not empty, else the folder of the running program.
QString GetAppDir(const QString& folder);

// Registry objects for reading and for writing; the caller owns them.
std::unique_ptr<platform::TRegistry> CreateRegistryRead();
std::unique_ptr<platform::TRegistry> CreateRegistryWrite();

// The value's text under the user's key path; empty when key or value is missing.
QString RegReadString(const QString& keyPath, const QString& valueName);
// Writes the value, creating the key; nothing (and False) when the key
// cannot be opened or its settings file cannot be written.
bool RegWriteString(const QString& keyPath, const QString& valueName, const QString& text);

// Removes one trailing "/"; the root "/" stays.
QString StripTrailingBackslash(const QString& text);

// The user's private temp folder without trailing separator:
// $XDG_RUNTIME_DIR when it is a private folder of this user, else the
// user's cache folder. Never the shared /tmp.
QString GetTempDir();

// "scan.PDF" + "_Orvo" -> "scan_Orvo.PDF"; a name without extension gets
// the suffix at its end.
QString InsertFileNameSuffix(const QString& fileName, const QString& suffix);

// The machine's host name.
QString GetComputerNameText();

// Window states as stored: 0 normal, 1 minimised, 2 maximised.
int32_t WindowStateCode(Qt::WindowStates state);

// Moves a rectangle onto a present screen (the one holding most of it, else
// the primary one), shrinking it to the screen when it is larger. Unchanged
// when there are no screens.
QRect MoveRectOntoScreen(const QRect& bounds);

// Writes "Left", "Top", "Right", "Bottom" and "WindowState" under
// "FormStore\<formName>"; False when they cannot be written.
bool SaveFormBounds(const QString& formName, const QRect& bounds, int32_t windowState);
// When the form's key exists: bounds from the stored rectangle, moved onto a
// present screen, and True. All four values are read before anything is
// returned: a missing or non-integer value raises platform::ERegistryException.
bool RestoreFormBounds(const QString& formName, QRect& bounds);

// The same for a window or widget: its object name names the key; the
// normal (not maximised) geometry is saved where the window has one, and
// the window is restored in the normal state.
template <class TForm>
bool SaveFormBounds(const TForm& form) {
  QRect bounds = form.geometry();
  if constexpr (requires { form.normalGeometry(); }) {
    if (form.normalGeometry().isValid()) bounds = form.normalGeometry();
  }
  return SaveFormBounds(form.objectName(), bounds, WindowStateCode(form.windowState()));
}

template <class TForm>
bool RestoreFormBounds(TForm& form) {
  QRect bounds;
  if (!RestoreFormBounds(form.objectName(), bounds)) return false;
  form.setGeometry(bounds);
  return true;
}

}  // namespace orvo

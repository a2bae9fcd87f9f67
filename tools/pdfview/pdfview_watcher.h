#pragma once
// What pdfview tells of the viewer's menus and dialogs, and the desktop's
// file opening turned into a line:
//
//   menu JSON     a context menu of the viewer opened: an array of
//                 {"text" (the caption without "&"), "enabled", "checked"},
//                 separators as {"text": "-"}, a submenu with "items"
//   menu closed   that menu closed again
//   dialog JSON   a dialog of the viewer opened: {"title", "items": [[caption,
//                 shown text], ...]} in the dialog's order, full texts
//                 (before eliding), never what an edit holds
//   open "PATH"   a file or folder was to be opened by the desktop (nothing is opened)
//   window shown|hidden CLASS "TITLE"
//                 a window (dialog, message box) shown or hidden; menus and
//                 tool tips are left out
//   keyfocus CLASS "WINDOW TITLE", keyfocus none
//                 the widget that takes the keys now, and its window
//   keyup KEYSYM  a key (its X keysym, decimal) was released: its press was handled
//   typed "TEXT"  what a line edit that had the focus holds now (a password
//                 edit: "typed hidden N", its count of characters)

#include <QJsonArray>
#include <QObject>
#include <QSet>
#include <QUrl>

class QMenu;

namespace pdf {
class IFolivexerDialogItems;
}

namespace pdfview {

QJsonArray MenuJson(const QMenu& menu);
QString DialogJson(const pdf::IFolivexerDialogItems& dialog);

class TPdfviewWatcher : public QObject {
  Q_OBJECT

 public:
  // Watches every widget of the application and takes the desktop's file URLs.
  explicit TPdfviewWatcher(QObject* parent);
  ~TPdfviewWatcher() override;

 public slots:
  // The desktop's handler of file URLs: the line, nothing opened.
  void OpenUrl(const QUrl& url);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The line edits whose text is reported.
  QSet<QObject*> FEdits;
};

}  // namespace pdfview

#pragma once
// What pdfview tells of the viewer's menus and dialogs, and the desktop's
// file opening turned into a line:
//
//   menu JSON     a context menu of the viewer opened: an array of
//                 {"text" (the caption without "&"), "enabled", "checked"},
//                 separators as {"text": "-"}, a submenu with "items"
//   dialog JSON   a dialog of the viewer opened: {"title", "items": [[caption,
//                 shown text], ...]} in the dialog's order, full texts
//                 (before eliding), never what an edit holds
//   open "PATH"   a file or folder was to be opened by the desktop (nothing is opened)

#include <QJsonArray>
#include <QObject>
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
};

}  // namespace pdfview

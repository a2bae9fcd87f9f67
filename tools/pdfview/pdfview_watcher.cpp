#include "tools/pdfview/pdfview_watcher.h"

#include "pdf/viewer/folivexer_dialogs.h"
#include "tools/pdfview/pdfview_output.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QWindow>
#include <QLineEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>

namespace pdfview {

QJsonArray MenuJson(const QMenu& menu) {
  QJsonArray items;
  for (const QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      items.append(QJsonObject{{QStringLiteral("text"), QStringLiteral("-")}});
      continue;
    }
    QJsonObject item{{QStringLiteral("text"), pdf::FolivexerStripAccelerator(action->text())},
                     {QStringLiteral("enabled"), action->isEnabled()},
                     {QStringLiteral("checked"), action->isChecked()}};
    if (const QMenu* sub = action->menu()) item.insert(QStringLiteral("items"), MenuJson(*sub));
    items.append(item);
  }
  return items;
}

QString DialogJson(const pdf::IFolivexerDialogItems& dialog) {
  QJsonArray items;
  for (const auto& [caption, text] : dialog.DialogItems()) items.append(QJsonArray{caption, text});
  const QJsonObject object{{QStringLiteral("title"), dialog.DialogTitle()}, {QStringLiteral("items"), items}};
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

TPdfviewWatcher::TPdfviewWatcher(QObject* parent) : QObject(parent) {
  qApp->installEventFilter(this);
  // Where the keys go: a driver types only once the widget it types into has
  // the focus, and sees the text arrive in a line edit.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (!now) {
      WriteLine(QStringLiteral("keyfocus none"));
      return;
    }
    WriteLine(QStringLiteral("keyfocus %1 ").arg(QLatin1String(now->metaObject()->className())) +
              JsonString(now->window()->windowTitle()));
    if (auto* edit = qobject_cast<QLineEdit*>(now); edit && !FEdits.contains(edit)) {
      FEdits.insert(edit);
      connect(edit, &QObject::destroyed, this, [this, edit] { FEdits.remove(edit); });
      // A password edit tells how many characters it holds, never which.
      connect(edit, &QLineEdit::textChanged, this, [edit](const QString& text) {
        WriteLine(edit->echoMode() == QLineEdit::Normal ? QStringLiteral("typed ") + JsonString(text)
                                                        : QStringLiteral("typed hidden %1").arg(text.size()));
      });
    }
  });
  QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "OpenUrl");
}

TPdfviewWatcher::~TPdfviewWatcher() {
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  qApp->removeEventFilter(this);
}

void TPdfviewWatcher::OpenUrl(const QUrl& url) { WriteLine(QStringLiteral("open ") + JsonString(url.toLocalFile())); }

bool TPdfviewWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
    // Windows (dialogs, message boxes) as they come and go, but menus and
    // tool tips, which come and go with the pointer.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->isWindow() && !qobject_cast<QMenu*>(widget) && widget->windowType() != Qt::ToolTip)
      WriteLine(QStringLiteral("window %1 %2 ")
                    .arg(event->type() == QEvent::Show ? QLatin1String("shown") : QLatin1String("hidden"),
                         QLatin1String(widget->metaObject()->className())) +
                JsonString(widget->windowTitle()));
  }
  // A key's release reaches its window after the key's press was handled.
  if (event->type() == QEvent::KeyRelease && qobject_cast<QWindow*>(watched)) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!key->isAutoRepeat()) WriteLine(QStringLiteral("keyup %1").arg(key->nativeVirtualKey()));
  }
  if (event->type() == QEvent::Hide) {
    if (auto* menu = qobject_cast<QMenu*>(watched); menu && menu->objectName().startsWith(QLatin1String("Folivexer")))
      WriteLine(QStringLiteral("menu closed"));
  }
  if (event->type() == QEvent::Show) {
    // The viewer's context menus are named after their class; their submenus are not.
    if (auto* menu = qobject_cast<QMenu*>(watched); menu && menu->objectName().startsWith(QLatin1String("Folivexer"))) {
      WriteLine(QStringLiteral("menu ") +
                QString::fromUtf8(QJsonDocument(MenuJson(*menu)).toJson(QJsonDocument::Compact)));
    } else if (auto* dialog = qobject_cast<QDialog*>(watched)) {
      if (auto* items = dynamic_cast<pdf::IFolivexerDialogItems*>(dialog)) WriteLine(QStringLiteral("dialog ") + DialogJson(*items));
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace pdfview

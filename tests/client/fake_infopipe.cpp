// Answers GetUserAttr of the SSSD InfoPipe interface on a given D-Bus, from
// users named on the command line:
//   orvo_fake_infopipe ADDRESS USER[:ATTR=VALUE]...
// Every request is reported on stdout as "ask USER"; "ready" follows the
// registration of the service.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QHash>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

// Serves a fixed user table over D-Bus for as long as the event loop runs. main fills Users from
// the arguments before it connects, so a request never meets a half-filled table, and GetUserAttr
// only reads it. The QDBusContext base lets the slot answer with an error in place of its return
// value.
class TFakeInfoPipe : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.sssd.infopipe")

 public:
  QHash<QString, QHash<QString, QString>> Users;

 public slots:
  QVariantMap GetUserAttr(const QString& user, const QStringList& attributes) {
    std::printf("ask %s\n", user.toUtf8().constData());
    std::fflush(stdout);
    QVariantMap answer;
    // A lookup with operator[] would add the unknown user to the table.
    const auto it = Users.constFind(user);
    if (it == Users.cend()) {
      // Once an error reply is sent, Qt drops the returned map.
      sendErrorReply(QStringLiteral("org.freedesktop.sssd.Error.NotFound"), QStringLiteral("No such user"));
      return answer;
    }
    for (const QString& a : attributes) {
      if (a == QLatin1String("name")) {
        // Each value goes out as a list of strings. The requested name itself answers "name", even
        // if the command line gave such an attribute; unknown attributes are left out.
        answer.insert(a, QStringList{user});
      } else if (it->contains(a)) {
        answer.insert(a, QStringList{it->value(a)});
      }
    }
    return answer;
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: orvo_fake_infopipe ADDRESS USER[:ATTR=VALUE]...\n");
    return 2;
  }
  TFakeInfoPipe service;
  for (qsizetype i = 2; i < args.size(); ++i) {
    const QStringList parts = args[i].split(QLatin1Char(':'));
    // operator[] creates the entry, so a USER without attributes is known too, and one named twice
    // collects both sets.
    QHash<QString, QString>& attrs = service.Users[parts[0]];
    for (qsizetype j = 1; j < parts.size(); ++j) {
      const qsizetype eq = parts[j].indexOf(QLatin1Char('='));
      // Cuts at the first equals sign: "a=b=c" gives a the value "b=c". Parts with no name or no
      // equals sign are skipped.
      if (eq > 0) attrs.insert(parts[j].left(eq), parts[j].mid(eq + 1));
    }
  }
  QDBusConnection bus = QDBusConnection::connectToBus(args[1], QStringLiteral("fake"));
  // The object comes before the service name, so whoever sees the name finds the object.
  if (!bus.isConnected() || !bus.registerObject(QStringLiteral("/org/freedesktop/sssd/infopipe"), &service,
                                                QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.sssd.infopipe"))) {
    std::fprintf(stderr, "cannot register on %s\n", args[1].toUtf8().constData());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

#include "fake_infopipe.moc"

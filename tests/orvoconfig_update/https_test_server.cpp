/*
 * Answers the update tests' HTTP requests from a table of paths and makes their certificates and
 * signatures by running openssl. A new connection goes to Accept, which gathers the request head,
 * records it in the public lists and hands the path to Respond; Respond writes the head and then
 * the body, either whole, in timed pieces or as a stream of zeros. All of this is driven by Qt
 * signals, so a test has to keep the event loop turning, which WaitUntil does. TTestPki keeps its
 * keys in a temporary folder, and Sign reads them from there on every call.
 */
#include "tests/orvoconfig_update/https_test_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <memory>

namespace orvotest {

namespace {

// A status not listed still gets a phrase, which keeps the status line complete; clients go by the
// number.
QByteArray ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

// The certificate alone decides between TLS and plain HTTP. QSslServer hands out a connection only
// once its handshake is done, so Accept never sees a client that refused the certificate.
THttpsTestServer::THttpsTestServer(const QByteArray& certPem, const QByteArray& keyPem) : FTls(!certPem.isEmpty()) {
  if (FTls) {
    auto* server = new QSslServer(this);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificateChain(QSslCertificate::fromData(certPem, QSsl::Pem));
    // Read as an EC key, which is what TTestPki makes; a key of another algorithm would come out
    // null.
    conf.setPrivateKey(QSslKey(keyPem, QSsl::Ec, QSsl::Pem));
    // The server asks its clients for no certificate.
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(conf);
    server->setHandshakeTimeout(5000);
    FServer = server;
  } else {
    FServer = new QTcpServer(this);
  }
  // One signal may stand for several waiting connections, hence the loop until none is left.
  connect(FServer, &QTcpServer::pendingConnectionAvailable, this, [this] {
    while (QTcpSocket* socket = FServer->nextPendingConnection()) Accept(socket);
  });
  // Port 0 lets the system choose a free one. A failure shows in Listening(), which a test should
  // check before it uses Url().
  FServer->listen(QHostAddress::LocalHost, 0);
  FLifetime.setSingleShot(true);
  connect(&FLifetime, &QTimer::timeout, this, [this] { Stop(); });
  FLifetime.start(120000);
}

// Closes the open connections while FServer and FLifetime still exist.
THttpsTestServer::~THttpsTestServer() { Stop(); }

bool THttpsTestServer::Listening() const { return FServer && FServer->isListening(); }

quint16 THttpsTestServer::Port() const { return FServer ? FServer->serverPort() : 0; }

QString THttpsTestServer::Url(const QString& path) const {
  return QStringLiteral("%1://127.0.0.1:%2%3")
      .arg(FTls ? QStringLiteral("https") : QStringLiteral("http"))
      .arg(Port())
      .arg(path);
}

// Replaces an earlier response for the same path and leaves the other paths alone. The table is
// read when a request comes in, so a change takes effect from the next request.
void THttpsTestServer::Set(const QString& path, const TTestResponse& response) { FResponses[path] = response; }

// May run more than once: from a test, from the timer and from the destructor. FServer is closed
// but kept, so Port() and Listening() can still be called.
void THttpsTestServer::Stop() {
  FLifetime.stop();
  if (!FServer) return;
  FServer->close();
  // abort() leads to deleteLater() and not to an immediate delete, so the pointers in the list
  // stay valid through the loop.
  for (QTcpSocket* socket : FServer->findChildren<QTcpSocket*>()) socket->abort();
}

// Collects bytes until the blank line that ends the request head, notes the request, then answers
// it. A request body is not waited for.
void THttpsTestServer::Accept(QTcpSocket* socket) {
  // Stop() finds the open connections as children of FServer.
  socket->setParent(FServer);
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  // One request per connection; the answer closes it.
  auto buffer = std::make_shared<QByteArray>();
  // Shared with the lambda, which outlives this call; each connection has its own buffer and flag.
  auto answered = std::make_shared<bool>(false);
  connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
    // Whatever follows the first head is read and dropped, so a second request on the same
    // connection gets no answer.
    if (*answered) {
      socket->readAll();
      return;
    }
    buffer->append(socket->readAll());
    if (buffer->size() > 16384) {
      socket->abort();
      return;
    }
    // The head may come in several pieces; until its end is there, the bytes wait in the buffer
    // for the next readyRead.
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> lines = buffer->left(end).split('\n');
    buffer->clear();
    *answered = true;
    // "GET /a.info?x=1 HTTP/1.1" splits into three parts, of which the second is the target. A
    // malformed line yields an empty path and so a 404.
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    QByteArray agent;
    for (const QByteArray& line : lines) {
      // 11 is the length of "user-agent:"; the name is matched in any case, the value keeps its
      // own.
      if (line.toLower().startsWith("user-agent:")) agent = line.mid(11).trimmed();
    }
    // Counted only when a whole head has arrived, so a connection dropped earlier leaves no trace
    // in the counter or the lists.
    ++Connections;
    UserAgents << agent;
    QString path = QString::fromLatin1(request.value(1));
    // "/a.info?x=1" is recorded and looked up as "/a.info".
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    if (query >= 0) path.truncate(query);
    Requests << path;
    Respond(socket, path);
  });
}

void THttpsTestServer::Respond(QTcpSocket* socket, const QString& path) {
  TTestResponse response;
  if (FResponses.contains(path)) {
    response = FResponses.value(path);
  } else {
    response.Status = 404;
    response.Body = "<html><body><h1>404 Not Found</h1></body></html>";
    response.Headers = {{"Content-Type", "text/html"}};
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(response.Status) + ' ' + ReasonPhrase(response.Status) + "\r\n";
  head += "Connection: close\r\n";
  // StreamBytes wins over Body, both here and for what is sent below.
  const qint64 length = response.StreamBytes > 0 ? response.StreamBytes : response.Body.size();
  if (response.ContentLength) head += "Content-Length: " + QByteArray::number(length) + "\r\n";
  for (const auto& [name, value] : response.Headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  socket->write(head);
  if (response.StreamBytes > 0) {
    // Topped up whenever the connection has sent what it held (for TLS: what
    // it encrypted, too), so that nothing piles up in the server.
    auto left = std::make_shared<qint64>(response.StreamBytes);
    const QByteArray zeros(64 * 1024, '\0');
    auto* tls = qobject_cast<QSslSocket*>(socket);
    auto more = [socket, tls, left, zeros] {
      // Refills until 4 x 64 KiB = 256 KiB are waiting. With TLS, written data moves from the
      // plain to the encrypted buffer, so both have to be counted.
      while (*left > 0 && socket->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0) < 4 * zeros.size() &&
             socket->state() == QAbstractSocket::ConnectedState) {
        const qint64 n = std::min<qint64>(*left, zeros.size());
        socket->write(zeros.constData(), n);
        *left -= n;
      }
      // The -1 set here keeps later bytesWritten signals from closing the connection a second
      // time.
      if (*left == 0) {
        *left = -1;
        socket->disconnectFromHost();
      }
    };
    connect(socket, &QIODevice::bytesWritten, socket, more);
    if (tls) connect(tls, &QSslSocket::encryptedBytesWritten, socket, more);
    more();
    return;
  }
  if (response.ChunkSize <= 0) {
    socket->write(response.Body);
    // Closes only after the pending bytes are written, so the body is not cut off.
    socket->disconnectFromHost();
    return;
  }
  // A trickled body: a bounded number of pieces, then the connection closes.
  auto* timer = new QTimer(socket);
  // Position of the next piece, kept between the timer's ticks.
  auto offset = std::make_shared<qsizetype>(0);
  const QByteArray body = response.Body;
  const int chunk = response.ChunkSize;
  // The head goes out at once, the first piece only after one full interval. The timer belongs to
  // the socket and goes with it.
  connect(timer, &QTimer::timeout, socket, [socket, timer, offset, body, chunk] {
    if (socket->state() != QAbstractSocket::ConnectedState) {
      timer->stop();
      return;
    }
    // mid() stops at the end of the body, so the last piece may be shorter; an empty body closes
    // the connection on the first tick.
    socket->write(body.mid(*offset, chunk));
    *offset += chunk;
    if (*offset >= body.size()) {
      timer->stop();
      socket->disconnectFromHost();
    }
  });
  timer->start(response.ChunkIntervalMs);
}

// ---------------------------------------------------------------- certificates and keys

namespace {

// Blocks until openssl ends, for at most 60 seconds; its error output goes to stderr to explain a
// failed setup.
bool OpenSsl(const QStringList& args) {
  const ProcessResult r = Run(QStringLiteral("openssl"), args, {}, 60000);
  if (r.exitCode != 0) fprintf(stderr, "openssl %s failed: %s\n", qPrintable(args.join(' ')), r.err.c_str());
  return r.exitCode == 0;
}

// A file that cannot be opened reads as empty, which is why the callers test for emptiness.
QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The steps build on each other: the CA first, then the server's key and request, then the
// certificate the CA issues for it; the self-signed pair and the two Ed25519 pairs stand alone.
// The && chain stops at the first failure, and Ok() then stays false with all PEM members empty.
TTestPki::TTestPki() {
  const QString d = QString::fromStdString(FDir.Path().string()) + QLatin1Char('/');
  // -nodes leaves the private keys without a passphrase, for which openssl would otherwise ask.
  const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
  QFile ext(d + QStringLiteral("server.ext"));
  if (!ext.open(QIODevice::WriteOnly)) return;
  ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n"
            "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
  ext.close();
  FOk = OpenSsl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), d + QStringLiteral("ca.key"), QStringLiteral("-out"),
                            d + QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=Orvo Update Test CA"), QStringLiteral("-addext"),
                            QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                            QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")}) &&
        OpenSsl(QStringList{QStringLiteral("req")} + ec +
                QStringList{QStringLiteral("-keyout"), d + QStringLiteral("server.key"), QStringLiteral("-out"),
                            d + QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}) &&
        OpenSsl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), d + QStringLiteral("server.csr"),
                 QStringLiteral("-CA"), d + QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), d + QStringLiteral("ca.key"),
                 QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), d + QStringLiteral("server.pem"),
                 QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), d + QStringLiteral("server.ext")}) &&
        OpenSsl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                QStringList{QStringLiteral("-keyout"), d + QStringLiteral("self.key"), QStringLiteral("-out"),
                            d + QStringLiteral("self.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                            QStringLiteral("subjectAltName=IP:127.0.0.1")}) &&
        OpenSsl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"), QStringLiteral("-out"),
                 d + QStringLiteral("sign.key")}) &&
        OpenSsl({QStringLiteral("pkey"), QStringLiteral("-in"), d + QStringLiteral("sign.key"), QStringLiteral("-pubout"),
                 QStringLiteral("-out"), d + QStringLiteral("sign.pub")}) &&
        OpenSsl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("ed25519"), QStringLiteral("-out"),
                 d + QStringLiteral("other.key")}) &&
        OpenSsl({QStringLiteral("pkey"), QStringLiteral("-in"), d + QStringLiteral("other.key"), QStringLiteral("-pubout"),
                 QStringLiteral("-out"), d + QStringLiteral("other.pub")});
  if (!FOk) return;
  CaPem = ReadBytes(d + QStringLiteral("ca.pem"));
  // The server's own certificate has to come first, its issuer after it.
  ServerChainPem = ReadBytes(d + QStringLiteral("server.pem")) + CaPem;
  ServerKeyPem = ReadBytes(d + QStringLiteral("server.key"));
  SelfSignedPem = ReadBytes(d + QStringLiteral("self.pem"));
  SelfSignedKeyPem = ReadBytes(d + QStringLiteral("self.key"));
  SigningPublicPem = ReadBytes(d + QStringLiteral("sign.pub"));
  OtherPublicPem = ReadBytes(d + QStringLiteral("other.pub"));
  FOk = !CaPem.isEmpty() && !ServerKeyPem.isEmpty() && !SigningPublicPem.isEmpty();
}

QSslConfiguration TTestPki::TrustingConfiguration() const {
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  // Replaces the list of CAs rather than adding to it, so the system's CAs do not count here.
  conf.setCaCertificates(QSslCertificate::fromData(CaPem, QSsl::Pem));
  return conf;
}

// Works through fixed file names in the folder, each call overwriting the last. An empty result
// means that signing failed.
QByteArray TTestPki::Sign(const QByteArray& data, bool otherKey) const {
  const QString d = QString::fromStdString(FDir.Path().string()) + QLatin1Char('/');
  QFile in(d + QStringLiteral("data.bin"));
  if (!in.open(QIODevice::WriteOnly)) return {};
  in.write(data);
  in.close();
  const QString sig = d + QStringLiteral("data.sig");
  // Without this, a failed run could hand back the signature of an earlier call.
  QFile::remove(sig);
  // -rawin makes openssl take the file as the message itself and not as a finished digest.
  if (!OpenSsl({QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-rawin"), QStringLiteral("-inkey"),
                d + (otherKey ? QStringLiteral("other.key") : QStringLiteral("sign.key")), QStringLiteral("-in"),
                d + QStringLiteral("data.bin"), QStringLiteral("-out"), sig}))
    return {};
  return ReadBytes(sig);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // WaitForMoreEvents sleeps until something happens; without the tick, neither done() nor the
  // deadline would be looked at again on a quiet loop.
  QTimer tick;  // wakes the loop while nothing else happens
  tick.start(5);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  // Asked once more, so a condition met in the last round still counts. done() is called many
  // times and should have no side effects.
  return done();
}

}  // namespace orvotest

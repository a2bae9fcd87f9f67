#pragma once
// A scripted HTTP(S) server on 127.0.0.1 for the update tests, and the
// certificates and signing keys it needs, made with the openssl program at
// test time.
//
// The server answers each request from a table of paths (404 for any other
// path) and closes the connection after every answer. It listens on a free
// port of the loopback address only, stops when destroyed, and in any case
// stops itself after two minutes.

#include "tests/support/test_support.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace orvotest {

struct TTestResponse {
  int Status = 200;
  QByteArray Body;
  QList<QPair<QByteArray, QByteArray>> Headers;
  // false: no Content-Length; the body ends when the connection closes.
  bool ContentLength = true;
  // > 0: the body goes out in pieces of this size, one every ChunkIntervalMs.
  int ChunkSize = 0;
  int ChunkIntervalMs = 20;
  // > 0: instead of Body, this many zero bytes, made as the connection takes
  // them (never held whole), until the client goes away.
  int64_t StreamBytes = 0;
};

class THttpsTestServer : public QObject {
 public:
  // TLS with the certificate (and its chain) and key in PEM; plain HTTP when
  // certPem is empty.
  explicit THttpsTestServer(const QByteArray& certPem = {}, const QByteArray& keyPem = {});
  ~THttpsTestServer() override;

  bool Listening() const;
  quint16 Port() const;
  // "https://127.0.0.1:<port><path>" (http for a plain server).
  QString Url(const QString& path) const;
  void Set(const QString& path, const TTestResponse& response);
  void Stop();

  QStringList Requests;  // paths in the order they were asked for
  QList<QByteArray> UserAgents;
  int Connections = 0;   // connections that reached the HTTP layer

 private:
  void Accept(QTcpSocket* socket);
  void Respond(QTcpSocket* socket, const QString& path);

  bool FTls;
  QTcpServer* FServer = nullptr;
  QMap<QString, TTestResponse> FResponses;
  QTimer FLifetime;
};

// A test CA with a server certificate for 127.0.0.1, a self-signed server
// certificate nobody trusts, and two Ed25519 key pairs (the one the
// updater trusts and another one).
class TTestPki {
 public:
  TTestPki();
  bool Ok() const { return FOk; }
  QByteArray CaPem, ServerChainPem, ServerKeyPem, SelfSignedPem, SelfSignedKeyPem;
  QByteArray SigningPublicPem, OtherPublicPem;
  // The trusted CA and nothing else.
  QSslConfiguration TrustingConfiguration() const;
  // The detached Ed25519 signature of data (raw 64 bytes), by openssl.
  QByteArray Sign(const QByteArray& data, bool otherKey = false) const;

 private:
  TempDir FDir;
  bool FOk = false;
};

// Runs the event loop until done() or timeoutMs passed; done()'s last value.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 20000);

}  // namespace orvotest

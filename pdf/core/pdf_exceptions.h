#pragma once
// The engine's exceptions. Every one carries its message as text and as UTF-8
// in what(); EPDFAbortException is the silent one that readers and decoders
// treat as "no result".

#include <QString>

#include <exception>
#include <string>

namespace pdf {

class EPDFException : public std::exception {
 public:
  EPDFException() = default;
  explicit EPDFException(const QString& message);
  ~EPDFException() override;

  const QString& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

 private:
  QString FMessage;
  std::string FUtf8;
};

// The silent abort: no message, ends the current read or decoding step.
class EPDFAbortException : public EPDFException {
 public:
  EPDFAbortException() = default;
  explicit EPDFAbortException(const QString& message) : EPDFException(message) {}
};

// A value of the wrong kind where a getter needs one particular kind (for
// example a stream where a file holds a number). Catchable like any engine error.
class EPDFInvalidCastException : public EPDFException {
 public:
  EPDFInvalidCastException() : EPDFException(QStringLiteral("Invalid class typecast")) {}
  explicit EPDFInvalidCastException(const QString& message) : EPDFException(message) {}
};

// The document's file changed or could not be read while it was open (a
// mapping that another program shortened, a read error of a network share):
// what was read from it can no longer be trusted. The message names the file.
class EPDFSourceDamagedException : public EPDFException {
 public:
  explicit EPDFSourceDamagedException(const QString& message) : EPDFException(message) {}
};

}  // namespace pdf

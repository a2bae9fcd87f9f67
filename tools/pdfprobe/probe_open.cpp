// Opening a file for a subcommand, and the common error handling.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_object_table.h"
#include "pdf/document/pdf_document_repository.h"
#include "tools/pdfprobe/probe_registry.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <new>

namespace pdfprobe {

// Returns an opened table that the caller owns. A file that cannot be opened throws, so callers
// work inside RunProbe, which turns the exception into a message and exit code 1.
std::unique_ptr<pdf::TPDFObjectTable> OpenProbeFile(const std::string& path, const std::string& password) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly))
    throw pdf::EPDFException(QStringLiteral("Cannot open file %1").arg(QString::fromStdString(path)));
  // Read once, straight into the buffer the reader keeps.
  std::vector<uint8_t> bytes;
  // The size is clamped at 0 because a negative one would turn into a huge size_t.
  bytes.reserve(static_cast<size_t>(std::max<qint64>(file.size(), 0)));
  // The advice comes between reserve and resize: the block already has its address, but resize has
  // not yet written to its pages. Growing only to the capacity keeps that block in place.
  pdf::PDFAdviseLargePages(bytes.data(), bytes.capacity());
  bytes.resize(bytes.capacity());
  qint64 got = 0;
  // A read may deliver less than asked for, so it is repeated until the buffer is full or nothing
  // more comes; the resize after the loop drops the unfilled tail.
  while (got < static_cast<qint64>(bytes.size())) {
    const qint64 n = file.read(reinterpret_cast<char*>(bytes.data()) + got, static_cast<qint64>(bytes.size()) - got);
    if (n <= 0) break;
    got += n;
  }
  bytes.resize(static_cast<size_t>(got));
  auto data = pdf::PDFMakeSharedBytes(std::move(bytes));
  // Every command reads through the document repository: one table, locked
  // for threads, whose parsers make reader dictionaries.
  std::unique_ptr<pdf::TPDFObjectTable> table = std::make_unique<pdf::TPDFDocumentRepository>(std::move(data));
  table->Open(QString::fromUtf8(password.c_str()));
  return table;
}

std::unique_ptr<pdf::TPDFObjectTable> OpenProbeFile(const std::string& path, const TProbeArguments& arguments) {
  return OpenProbeFile(path, arguments.Password);
}

// Handlers are tried in order, so std::bad_alloc has to stand before std::exception, its base.
// Without an exception the body's own return value is the exit code.
int RunProbe(const std::function<int()>& body) {
  try {
    return body();
  } catch (const pdf::EPDFAbortException&) {
    std::fprintf(stderr, "%s\n", pdf::sPDFDocumentInvalidFormatMessage().toUtf8().constData());
  } catch (const pdf::EPDFException& error) {
    std::fprintf(stderr, "%s\n", error.what());
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "out of memory\n");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
  return 1;
}

}  // namespace pdfprobe

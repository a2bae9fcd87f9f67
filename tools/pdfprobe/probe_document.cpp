// Subcommands over the loaded document: info, outlines, dests, attachments.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_number_text.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_page_tree.h"
#include "tools/pdfprobe/probe_registry.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace pdfprobe {

namespace {

// Loads the file; the "--password" is offered once when the empty one does not open it.
std::unique_ptr<pdf::TPDFDocument> LoadDocument(const TProbeArguments& a) {
  // The callback hands over the password at most once: with none given, or on a second call, it
  // returns false, so a wrong password is not supplied again.
  auto document = pdf::TPDFDocument::Create();
  bool offered = false;
  document->OnGetPassword = [&](pdf::TPDFDocument&, QString& password) {
    if (offered || !a.HasPassword) return false;
    offered = true;
    password = QString::fromUtf8(a.Password.c_str());
    return true;
  };
  document->LoadFromFile(QString::fromStdString(a.Positional.at(0)));
  // The callback holds references to the local `offered` and to `a`, so it is cleared before the
  // document outlives this call.
  document->OnGetPassword = nullptr;
  return document;
}

// Control characters as spaces, UTF-8.
std::string Line(const QString& text) {
  QString s = text;
  // Tabs and line breaks are among the characters replaced. The listings put one record on a line
  // with tabs between fields, so a title "A<TAB>B" left as it is would read as two fields.
  for (QChar& c : s)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
  return s.toStdString();
}

// A text of the information: control characters as spaces, the ends trimmed.
std::string Text(const QString& text) { return QString::fromStdString(Line(text)).trimmed().toStdString(); }

// A key's bytes as a PDF text string.
std::string KeyText(const QString& key) {
  // Latin-1 turns each character back into one byte, which gives ConvertToText the raw string to
  // decode; the result still passes through Line because it is printed as a field.
  const QByteArray bytes = key.toLatin1();
  return Line(pdf::TPDFUtils::ConvertToText(std::string_view(bytes.constData(), size_t(bytes.size()))));
}

// Shortest form of a value with up to four decimals: "12.5000" becomes "12.5", and "100.0000"
// loses its zeros, then the bare point, giving "100". The zero stripping relies on the text having
// a decimal point; without one "100" would shrink to "1". A tiny negative such as -0.00001 ends as
// "-0" and is printed as "0".
std::string Number(float value) {
  if (pdf::PDFIsMissingSingle(value)) return "null";
  std::string s = pdf::PDFFormatFixed(double(value), 4);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

int RunInfo(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("info FILE [--password P]");
  return RunProbe([&] {
    auto document = LoadDocument(a);
    // A reference into the document, so `document` has to stay alive until the last line is
    // printed.
    const pdf::TPDFDocumentInformation& info = document->Information();
    std::printf("Title: %s\n", Text(info.Title()).c_str());
    std::printf("Author: %s\n", Text(info.Author()).c_str());
    std::printf("Subject: %s\n", Text(info.Subject()).c_str());
    std::printf("Keywords: %s\n", Text(info.Keywords()).c_str());
    std::printf("Creator: %s\n", Text(info.Application()).c_str());
    std::printf("Producer: %s\n", Text(info.Producer()).c_str());
    std::printf("CreationDate: %s\n", pdf::PDFFormatClockTime(info.CreationDate()).toStdString().c_str());
    std::printf("ModDate: %s\n", pdf::PDFFormatClockTime(info.ModificationDate()).toStdString().c_str());
    std::printf("Pages: %d\n", document->PageCount());
    std::printf("Encrypted: %s\n", document->IsEncrypted() ? "yes" : "no");
    std::printf("PDF version: %s\n", info.HeaderVersion().toStdString().c_str());
    return 0;
  });
}

int RunOutlines(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("outlines FILE [--password P]");
  return RunProbe([&] {
    auto document = LoadDocument(a);
    pdf::TPDFOutlines* outlines = document->Catalog()->Outlines();
    pdf::TPDFPageList* pages = document->Catalog()->Pages();
    // The tree is walked with an explicit stack, so deep nesting does not use up the call stack;
    // Depth travels with each item because nothing else records the level.
    struct TItem {
      pdf::TPDFOutline* Item;
      int Depth;
    };
    std::vector<TItem> stack;
    if (outlines) {
      const auto top = outlines->Children();
      // Pushed last to first, so that the first sibling is popped first and the output follows
      // reading order.
      for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back({*it, 0});
    }
    while (!stack.empty()) {
      // Copied before the pop, which destroys the stack's own element.
      const TItem current = stack.back();
      stack.pop_back();
      pdf::TPDFOutline* item = current.Item;
      const char* state = !item->HasChildren() ? "-" : (item->Closed() ? "closed" : "open");
      // Stays 0 when the item leads to no page; real pages are numbered from 1.
      int page = 0;
      if (pdf::TPDFCustomDestination* d = item->ActualDestination())
        if (pdf::TPDFPage* p = d->Page()) page = pages->IndexOf(p) + 1;
      std::printf("%d\t%s\t%d\t%s\n", current.Depth, state, page, Line(item->Title()).c_str());
      const auto children = item->Children();
      // The children land above the remaining siblings. With A (child A1) and B at the top, the
      // pops are A, A1, B: each parent is followed by its whole subtree.
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({*it, current.Depth + 1});
    }
    return 0;
  });
}

int RunDests(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("dests FILE [--password P]");
  return RunProbe([&] {
    auto document = LoadDocument(a);
    pdf::TPDFCatalog* catalog = document->Catalog();
    QStringList names = catalog->DestinationNames();
    // Sorted by bytes, not by locale, so "Z" (0x5A) comes before "a" (0x61) and the listing does
    // not depend on the order in which the catalog returns the names.
    std::sort(names.begin(), names.end(), [](const QString& x, const QString& y) { return x.toLatin1() < y.toLatin1(); });
    for (const QString& name : names) {
      pdf::TPDFCustomDestination* d = catalog->FindDestination(name);
      // A name that does not resolve, or whose destination has no page reference or no page, gets
      // no line and leaves the exit status at 0.
      if (!d || !d->HasPageReference()) continue;
      pdf::TPDFPage* page = d->Page();
      if (!page) continue;
      std::string params;
      // A local vector, so that the zoom can be replaced below for printing only.
      std::vector<float> values = d->Parameters();
      // A zoom of 0 keeps the current zoom: the same as none.
      if (d->Mode() == pdf::TPDFTargetMode::tmXYZ && values.size() == 3 && values[2] == 0.0f)
        values[2] = pdf::PDFMissingSingle;
      // Joined by single spaces inside one tab-separated field: an XYZ destination with 72, 720
      // and 0 prints "72 720 null".
      for (float v : values) params += (params.empty() ? "" : " ") + Number(v);
      std::printf("%s\t%d\t%s\t%s\n", KeyText(name).c_str(), catalog->Pages()->IndexOf(page) + 1,
                  d->KindName(), params.c_str());
    }
    return 0;
  });
}

int RunAttachments(const std::vector<std::string>& args) {
  TProbeArguments a = ParseProbeArguments(args);
  // "--extract DIR": the folder is the positional after the file.
  const bool extract = a.HasFlag("--extract");
  // The flag decides the count: with it FILE and DIR are both required, without it a second
  // positional is an error.
  if (a.Positional.size() != (extract ? 2u : 1u)) return ProbeUsage("attachments FILE [--extract DIR] [--password P]");
  return RunProbe([&] {
    auto document = LoadDocument(a);
    pdf::TPDFDocumentNames* names = document->Catalog()->Names();
    if (!names) return 0;
    pdf::TPDFEmbeddedFileSpecificationTree& tree = names->EmbeddedFileSpecifications();
    QStringList keys = tree.Keys();
    std::sort(keys.begin(), keys.end(), [](const QString& x, const QString& y) { return x.toLatin1() < y.toLatin1(); });
    // One unreadable attachment turns the exit status to 1, but the loop goes on, so the others
    // are still listed and extracted.
    int status = 0;
    for (const QString& key : keys) {
      pdf::TPDFFileSpecification* specification = tree.GetValue(key);
      if (!specification || !specification->HasEmbeddedData()) continue;
      // These defaults are what the line shows after a failure. If reading the data throws, size
      // and hash stay "-"; if only the writing throws, both are already set and `written` alone
      // stays empty.
      std::string size = "-", hash = "-", written;
      try {
        const std::vector<uint8_t>& data = specification->FileData();
        size = std::to_string(data.size());
        // The view hashes the bytes in place, without copying the attachment.
        hash = QCryptographicHash::hash(QByteArrayView(data.data(), qsizetype(data.size())),
                                        QCryptographicHash::Sha256)
                   .toHex()
                   .toStdString();
        if (extract) {
          const QString path =
              pdf::PDFWriteAttachmentFile(QString::fromStdString(a.Positional[1]), specification->FileName(), data);
          // The name comes from the path the writer returned, so the line tells which file to look
          // for in DIR.
          written = QFileInfo(path).fileName().toStdString();
        }
      } catch (const pdf::EPDFException& error) {
        std::fprintf(stderr, "%s: %s\n", key.toStdString().c_str(), error.what());
        status = 1;
      }
      const QString mime = specification->MimeType();
      std::string line = KeyText(key) + "\t" + Line(specification->FileName()) + "\t" + size +
                         "\t" + hash + "\t" + (mime.isEmpty() ? std::string("-") : Line(mime));
      // Added whenever extraction was asked for, even if empty, so that the lines of one run have
      // the same number of fields.
      if (extract) line += "\t" + written;
      std::printf("%s\n", line.c_str());
    }
    return status;
  });
}

}  // namespace

// Nothing reads these constants; their initialisers add the commands during static initialisation,
// so this object file must be linked in for them to exist.
const bool registeredInfo = RegisterProbeCommand("info", &RunInfo);
const bool registeredOutlines = RegisterProbeCommand("outlines", &RunOutlines);
const bool registeredDests = RegisterProbeCommand("dests", &RunDests);
const bool registeredAttachments = RegisterProbeCommand("attachments", &RunAttachments);

}  // namespace pdfprobe

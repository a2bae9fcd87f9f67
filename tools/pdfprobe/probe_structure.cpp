// Subcommands over the object table: xref, objects, walk, stream.

#include "pdf/core/pdf_document_reader.h"
#include "pdf/core/pdf_object_table.h"
#include "pdf/document/pdf_document_repository.h"
#include "tools/pdfprobe/probe_format.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>
#include <numeric>
#include <random>
#include <thread>

namespace pdfprobe {

namespace {

// "N/G: uncompressed; offset = O" or "N/G: compressed; stream = S, index = I",
// the line form of qpdf --show-xref.
int RunXref(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("xref FILE [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    for (int32_t number : table->InUseNumbers()) {
      const pdf::TPDFReference* entry = table->Entry(number);
      if (entry->ObjectType() == pdf::otStreamElement) {
        std::printf("%d/0: compressed; stream = %d, index = %d\n", number, entry->Number(),
                    static_cast<const pdf::TPDFStreamElement*>(entry)->Index());
      } else {
        // Offsets as the file states them, relative to its "%PDF-" header.
        std::printf("%d/%d: uncompressed; offset = %lld\n", number, entry->Generation(),
                    static_cast<long long>(entry->Offset() + table->Reader().DocumentRealStartPosition()));
      }
    }
    return 0;
  });
}

// "N G: value" for every object in use. With "--threads N", N threads
// resolve every object at once, each in its own order, and each formats every
// object; the lines are printed once, and only when all threads agree.
int RunObjects(const std::vector<std::string>& rawArgs) {
  std::vector<std::string> args;
  int threads = 0;
  for (size_t i = 0; i < rawArgs.size(); ++i) {
    if (rawArgs[i] == "--threads" && i + 1 < rawArgs.size()) {
      threads = std::atoi(rawArgs[++i].c_str());
    } else if (rawArgs[i].rfind("--threads=", 0) == 0) {
      threads = std::atoi(rawArgs[i].c_str() + 10);
    } else {
      args.push_back(rawArgs[i]);
    }
  }
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1 || threads < 0 || threads > 256)
    return ProbeUsage("objects FILE [--password P] [--threads N]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    auto* repository = dynamic_cast<pdf::TPDFDocumentRepository*>(table.get());
    const std::vector<int32_t> numbers = table->InUseNumbers();
    auto line = [&](int32_t number) {
      const pdf::TPDFReference* entry = table->Entry(number);
      const int32_t generation = entry->ObjectType() == pdf::otStreamElement ? 0 : entry->Generation();
      return std::to_string(number) + " " + std::to_string(generation) + ": " +
             FormatObject(table->FindObject(number), *table) + "\n";
    };
    std::vector<std::string> lines(numbers.size());
    if (threads <= 1 || !repository) {
      for (size_t i = 0; i < numbers.size(); ++i) lines[i] = line(numbers[i]);
    } else {
      std::vector<std::vector<std::string>> results(static_cast<size_t>(threads));
      std::vector<std::thread> workers;
      for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
          std::vector<size_t> order(numbers.size());
          std::iota(order.begin(), order.end(), size_t(0));
          std::mt19937 random(static_cast<uint32_t>(t + 1));
          if (t % 2) std::reverse(order.begin(), order.end());
          if (t > 1) std::shuffle(order.begin(), order.end(), random);
          // Resolving is what runs side by side; formatting reads the
          // table's entries and the file reader, so it takes the lock.
          for (size_t i : order) repository->FindObject(numbers[i]);
          std::vector<std::string>& mine = results[static_cast<size_t>(t)];
          mine.resize(numbers.size());
          for (size_t i : order) {
            pdf::TPDFDocumentRepository::TLock lock(*repository);
            mine[i] = line(numbers[i]);
          }
        });
      }
      for (std::thread& worker : workers) worker.join();
      for (int t = 1; t < threads; ++t)
        if (results[static_cast<size_t>(t)] != results[0]) {
          std::fprintf(stderr, "threads disagree: thread %d differs from thread 0\n", t);
          return 1;
        }
      lines = std::move(results[0]);
    }
    for (const std::string& text : lines) std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  });
}

int RunWalk(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 1) return ProbeUsage("walk FILE [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    const pdf::TPDFObjectTable::TWalkCounts counts = table->Walk();
    std::printf("objects %lld\nunreadable %lld\nstreams %lld\ndecoded-bytes %lld\nrecovered %d\n",
                static_cast<long long>(counts.Objects), static_cast<long long>(counts.Unreadable),
                static_cast<long long>(counts.Streams), static_cast<long long>(counts.DecodedBytes),
                table->Recovered() ? 1 : 0);
    return 0;
  });
}

// One stream's data on stdout, or, with --into=DIR, the data of every stream
// named into DIR/N (DIR/N.err when N is no stream or its data cannot be read),
// so that a sweep over all streams of a file opens it once.
int RunStream(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  std::string into;
  for (const std::string& flag : a.Flags)
    if (flag.rfind("--into=", 0) == 0) into = flag.substr(7);
  if (a.Positional.size() < 2 || (into.empty() && a.Positional.size() != 2))
    return ProbeUsage("stream FILE N [--raw] [--password P] | stream FILE N... --into=DIR [--raw] [--password P]");
  return RunProbe([&] {
    auto table = OpenProbeFile(a.Positional[0], a);
    const bool raw = a.HasFlag("--raw");
    // The data of stream N; false when N is no stream.
    const auto read = [&](int number, std::vector<uint8_t>& data) {
      pdf::TPDFBase* object = table->FindObject(number);
      if (!object || object->ObjectType() != pdf::otStream) return false;
      auto* stream = static_cast<pdf::TPDFStream*>(object);
      data = raw ? stream->DecryptedData() : stream->UncompressData(true, table->Repository());
      return true;
    };
    if (into.empty()) {
      const int number = std::atoi(a.Positional[1].c_str());
      std::vector<uint8_t> data;
      if (!read(number, data)) {
        std::fprintf(stderr, "object %d is not a stream\n", number);
        return 1;
      }
      if (!data.empty()) std::fwrite(data.data(), 1, data.size(), stdout);
      return 0;
    }
    for (size_t i = 1; i < a.Positional.size(); ++i) {
      const int number = std::atoi(a.Positional[i].c_str());
      std::vector<uint8_t> data;
      bool ok = false;
      try {
        ok = read(number, data);
      } catch (const std::exception&) {
        ok = false;
      }
      const std::string name = into + "/" + std::to_string(number) + (ok ? "" : ".err");
      std::FILE* out = std::fopen(name.c_str(), "wb");
      if (!out) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        return 1;
      }
      const bool written = data.empty() || std::fwrite(data.data(), 1, data.size(), out) == data.size();
      if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        return 1;
      }
    }
    return 0;
  });
}

const bool registered = RegisterProbeCommand("xref", &RunXref) && RegisterProbeCommand("objects", &RunObjects) &&
                        RegisterProbeCommand("walk", &RunWalk) && RegisterProbeCommand("stream", &RunStream);

}  // namespace

}  // namespace pdfprobe

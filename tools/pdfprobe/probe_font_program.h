/*
 * Turns a probe's command-line words into a file, an optional object number and an optional output
 * path, then fetches the bytes they name. Callers have to look at Valid before using the other
 * fields, because parsing reports bad usage only there. The loader takes the file as it is when no
 * object is named; otherwise it opens the file as a PDF and decodes that stream. A file that
 * cannot be read or an object that is not a stream ends in an exception, not in empty data.
 */
#pragma once
// Shared by the font-program probes: "FILE [OBJ] [--write OUT]" arguments and
// the bytes they name (the file itself, or a PDF's stream object OBJ decoded,
// with its dictionary for Length1/Length2/Length3).

#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_objects.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pdfprobe {

struct TFontProgramArguments {
  std::string File;
  int Object = -1;
  std::string WritePath;
  bool Valid = false;
};

// Each early return leaves Valid false: "--write" as the last word, another word starting with
// "--", or a count of positional words other than one or two. For example, "a.pdf 12 --write
// o.bin" gives File "a.pdf", Object 12 and WritePath "o.bin".
inline TFontProgramArguments ParseFontProgramArguments(const std::vector<std::string>& args) {
  TFontProgramArguments a;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--write") {
      if (i + 1 >= args.size()) return a;
      a.WritePath = args[++i];
    } else if (args[i].rfind("--", 0) == 0) {
      return a;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.empty() || positional.size() > 2) return a;
  a.File = positional[0];
  if (positional.size() == 2) a.Object = std::atoi(positional[1].c_str());
  a.Valid = true;
  return a;
}

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw pdf::EPDFException(QStringLiteral("cannot read %1").arg(QString::fromStdString(path)));
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  if (!out) throw pdf::EPDFException(QStringLiteral("cannot write %1").arg(QString::fromStdString(path)));
}

struct TFontProgramInput {
  std::vector<uint8_t> Data;
  int64_t Length1 = -1, Length2 = -1, Length3 = -1;  // -1: not given
};

inline TFontProgramInput LoadFontProgramInput(const TFontProgramArguments& a) {
  TFontProgramInput input;
  if (a.Object < 0) {
    input.Data = ReadWholeFile(a.File);
    return input;
  }
  auto table = OpenProbeFile(a.File, std::string());
  pdf::TPDFBase* object = table->FindObject(a.Object);
  // This type check is what permits the static_cast below.
  if (!object || object->ObjectType() != pdf::otStream)
    throw pdf::EPDFException(QStringLiteral("object %1 is not a stream").arg(a.Object));
  auto* stream = static_cast<pdf::TPDFStream*>(object);
  input.Data = stream->UncompressData(true, table->Repository());
  // The lengths stay -1 for a raw file, and a key missing from the dictionary gives -1 too.
  if (pdf::TPDFDictionary* d = stream->Dictionary()) {
    input.Length1 = d->GetInteger("Length1", -1);
    input.Length2 = d->GetInteger("Length2", -1);
    input.Length3 = d->GetInteger("Length3", -1);
  }
  return input;
}

}  // namespace pdfprobe

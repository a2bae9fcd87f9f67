// "pdfprobe sfnt FILE [OBJ] [--subset G,G,...] [--write OUT]": a TrueType or
// OpenType font as the font-file reader sees it, one fact a line, fields
// separated by one TAB:
//   sfnt VERSION                     8 hex digits as read
//   table TAG LENGTH                 each table kept, by tag bytes
//   head UPEM XMIN YMIN XMAX YMAX LOCFORMAT
//   cmap PLATFORM ENCODING FORMAT    each subtable in table order, then
//   map CODE GLYPH                   each code mapped to a glyph other than 0
//   advance GLYPH WIDTH              glyphs 0 .. max(numberOfHMetrics, numGlyphs) - 1
//   glyph GLYPH CONTOURS XMIN YMIN XMAX YMAX   each glyph with an outline
// FILE is a font file, or with OBJ a PDF and the number of its font-file
// stream. "--write OUT" writes the font back, with "--subset" the subset of
// those glyphs. The lines match tests/oracles/sfnt_fonttools.py.

#include "fonts/font_file.h"
#include "fonts/font_file_cmap.h"
#include "fonts/font_file_glyf.h"
#include "fonts/font_file_tables.h"
#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_objects.h"
#include "tools/pdfprobe/probe_registry.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pdfprobe {

namespace {

int Usage() { return ProbeUsage("sfnt FILE [OBJ] [--subset G,G,...] [--write OUT] [--face N]"); }

void Print(pdf::TFontFile& file) {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "sfnt\t%08x\n", file.VersionValue());
  out += line;
  for (const std::string& tag : file.Tags()) {
    std::snprintf(line, sizeof line, "table\t%s\t%lld\n", tag.c_str(),
                  static_cast<long long>(file.Table(tag)->DataSize()));
    out += line;
  }
  if (pdf::TFontFileHeadTable* head = file.HeadTable()) {
    std::snprintf(line, sizeof line, "head\t%d\t%d\t%d\t%d\t%d\t%d\n", head->UnitsPerEm(), head->XMin(), head->YMin(),
                  head->XMax(), head->YMax(),
                  head->IndexToLocFormat() == pdf::TFontFileIndexToLocFormat::Long ? 1 : 0);
    out += line;
  }
  if (pdf::TFontFileCMapTable* cmap = file.CMapTable()) {
    for (const auto& subtable : cmap->CMapTables()) {
      std::snprintf(line, sizeof line, "cmap\t%d\t%d\t%d\n", int(subtable->PlatformId()), subtable->EncodingId(),
                    subtable->GetFormat());
      out += line;
      subtable->EnumerateCodes([&](uint32_t code, uint32_t glyph) {
        if (code == 0) return;
        char map[64];
        std::snprintf(map, sizeof map, "map\t%04X\t%u\n", code, glyph);
        out += map;
      });
    }
  }
  pdf::TFontFileHmtxTable* hmtx = file.HmtxTable();
  pdf::TFontFileHheaTable* hhea = file.HheaTable();
  if (hmtx && hhea) {
    const uint32_t glyphs = file.MaxpTable() ? file.MaxpTable()->NumGlyphs() : 0;
    const auto& widths = hmtx->FillAdvanceWidths(hhea->NumberOfHMetrics(), glyphs);
    for (size_t i = 0; i < widths.size(); ++i) {
      std::snprintf(line, sizeof line, "advance\t%zu\t%u\n", i, unsigned(widths[i]));
      out += line;
    }
  }
  if (pdf::TFontFileGlyphTable* glyf = file.GlyphTable()) {
    for (const auto& [index, glyph] : glyf->Glyphs()) {
      std::snprintf(line, sizeof line, "glyph\t%d\t%d\t%d\t%d\t%d\t%d\n", index, glyph.NumberOfContours,
                    glyph.XMin(), glyph.YMin(), glyph.XMax(), glyph.YMax());
      out += line;
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) throw pdf::EPDFException(QStringLiteral("cannot open %1").arg(f.fileName()));
  const QByteArray bytes = f.readAll();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

int RunSfnt(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::string subset, writePath;
  bool hasSubset = false;
  int face = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--subset" || a == "--write" || a == "--face") {
      if (i + 1 >= args.size()) return Usage();
      if (a == "--subset") {
        subset = args[++i];
        hasSubset = true;
      } else if (a == "--write") {
        writePath = args[++i];
      } else {
        face = std::atoi(args[++i].c_str());
      }
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2) return Usage();
  return RunProbe([&] {
    std::vector<uint8_t> data;
    if (positional.size() == 2) {
      auto table = OpenProbeFile(positional[0], std::string());
      const int number = std::atoi(positional[1].c_str());
      pdf::TPDFBase* object = table->FindObject(number);
      if (!object || object->ObjectType() != pdf::otStream) {
        std::fprintf(stderr, "object %d is not a stream\n", number);
        return 1;
      }
      data = static_cast<pdf::TPDFStream*>(object)->UncompressData(true, table->Repository());
    } else {
      data = ReadFile(positional[0]);
    }
    pdf::TFontFile file(data, false, face);
    Print(file);
    if (!writePath.empty()) {
      std::vector<uint8_t> written;
      if (hasSubset) {
        pdf::TPDFIntegerStringDictionary mapping;
        size_t start = 0;
        while (start <= subset.size()) {
          size_t comma = subset.find(',', start);
          if (comma == std::string::npos) comma = subset.size();
          if (comma > start) mapping.emplace(std::atoi(subset.substr(start, comma - start).c_str()), QString());
          start = comma + 1;
        }
        written = file.CreateSubset(mapping).Data;
      } else {
        written = file.GetData();
      }
      QFile f(QString::fromStdString(writePath));
      if (!f.open(QIODevice::WriteOnly) ||
          f.write(reinterpret_cast<const char*>(written.data()), qint64(written.size())) != qint64(written.size()))
        throw pdf::EPDFException(QStringLiteral("cannot write %1").arg(f.fileName()));
    }
    return 0;
  });
}

const bool registered = RegisterProbeCommand("sfnt", &RunSfnt);

}  // namespace

}  // namespace pdfprobe

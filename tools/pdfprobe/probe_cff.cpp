// "pdfprobe cff FILE [OBJ] [--write OUT]": a bare CFF program, an OpenType
// font's CFF table, or with OBJ a PDF's FontFile3 stream. One fact a line,
// fields separated by a TAB, numbers as %.6g:
//   name N / cid 0|1 / ros R O S / matrix A B C D E F / bbox L B R T /
//   charstrings N / glyph GID NAME|CID / encoding CODE GID / fd I A B C D E F /
//   fdselect GID FD / private FD|- DEFAULTWIDTHX NOMINALWIDTHX SUBRS /
//   gsubrs N / charstring GID SHA1-PREFIX
// --write writes the program back with the first writer.

#include "fonts/cff_program.h"
#include "pdf/core/pdf_number_text.h"
#include "tools/pdfprobe/probe_font_program.h"

#include <QCryptographicHash>

namespace pdfprobe {

namespace {

std::string Hash12(const std::vector<uint8_t>& bytes) {
  const QByteArray h = QCryptographicHash::hash(
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
      QCryptographicHash::Sha1);
  return h.toHex().left(12).toStdString();
}

// "%.6g" whatever the locale.
std::string G(double value) { return pdf::PDFFormatGeneral(value, 6); }

void PrintMatrix(const char* prefix, const pdf::TType1FontMatrix& m) {
  std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\n", prefix, G(m.eM11).c_str(), G(m.eM12).c_str(), G(m.eM21).c_str(),
              G(m.eM22).c_str(), G(m.eDx).c_str(), G(m.eDy).c_str());
}

void PrintPrivate(const std::string& fd, const pdf::TType1FontCompactFontPrivateData* p) {
  if (!p) return;
  std::printf("private\t%s\t%s\t%s\t%zu\n", fd.c_str(), G(p->DefaultWidthX).c_str(), G(p->NominalWidthX).c_str(),
              p->Subrs.size());
}

int RunCff(const std::vector<std::string>& args) {
  const TFontProgramArguments a = ParseFontProgramArguments(args);
  if (!a.Valid) return ProbeUsage("cff FILE [OBJ] [--write OUT]");
  return RunProbe([&] {
    const TFontProgramInput input = LoadFontProgramInput(a);
    const std::vector<uint8_t> data = pdf::CFFExtractFromOpenType(input.Data);
    if (data.empty()) throw pdf::EPDFException(QStringLiteral("no CFF table"));
    pdf::TPDFRef<pdf::TType1FontCompactFontProgram> p = pdf::TType1FontCompactFontProgram::Parse(data);
    auto* cid = dynamic_cast<pdf::TType1FontCompactCIDFontProgram*>(p.Get());
    std::printf("name\t%s\n", p->FontName().c_str());
    std::printf("cid\t%d\n", cid ? 1 : 0);
    if (cid) std::printf("ros\t%s\t%s\t%s\n", cid->Registry.c_str(), cid->Ordering.c_str(), G(cid->Supplement).c_str());
    PrintMatrix("matrix", p->FontMatrix());
    const pdf::TType1FontRect& b = p->FontBBox();
    std::printf("bbox\t%s\t%s\t%s\t%s\n", G(b.Left).c_str(), G(b.Bottom).c_str(), G(b.Right).c_str(), G(b.Top).c_str());
    const size_t glyphs = p->CharStrings().size();
    std::printf("charstrings\t%zu\n", glyphs);
    const std::vector<uint16_t> sids = p->Charset() ? p->Charset()->GlyphSIDs() : std::vector<uint16_t>();
    for (size_t gid = 0; gid < glyphs; ++gid) {
      if (cid)
        std::printf("glyph\t%zu\t%u\n", gid, gid == 0 ? 0u : (gid <= sids.size() ? unsigned(sids[gid - 1]) : 0u));
      else
        std::printf("glyph\t%zu\t%s\n", gid, p->GlyphName(int32_t(gid)).c_str());
    }
    if (!cid && p->Encoding()) {
      const pdf::TCFFCodeToGIDMapping map = p->Encoding()->GetCodeToGIDMapping(p->Charset(), p->StringIndex());
      for (size_t code = 0; code < 256; ++code)
        if (map[code] > 0) std::printf("encoding\t%zu\t%u\n", code, unsigned(map[code]));
    }
    if (cid) {
      for (size_t i = 0; i < cid->GlyphGroupData.size(); ++i) {
        const std::string prefix = "fd\t" + std::to_string(i);
        PrintMatrix(prefix.c_str(), cid->GlyphGroupData[i]->FontMatrix);
      }
      if (cid->GlyphGroupSelector) {
        const std::vector<uint8_t> fds = cid->GlyphGroupSelector->GlyphGroupIndexes();
        for (size_t gid = 0; gid < glyphs; ++gid) std::printf("fdselect\t%zu\t%u\n", gid, gid < fds.size() ? fds[gid] : 0u);
      }
      for (size_t i = 0; i < cid->GlyphGroupData.size(); ++i)
        PrintPrivate(std::to_string(i), cid->GlyphGroupData[i]->PrivateData.get());
    } else {
      PrintPrivate("-", p->CompactPrivateData());
    }
    std::printf("gsubrs\t%zu\n", p->GlobalSubrs().size());
    for (size_t gid = 0; gid < glyphs; ++gid)
      std::printf("charstring\t%zu\t%s\n", gid, Hash12(p->CharStrings()[gid]).c_str());
    if (!a.WritePath.empty()) WriteWholeFile(a.WritePath, pdf::TCompactFontFormatTopDictIndexWriter::Write(*p));
    return 0;
  });
}

const bool registered = RegisterProbeCommand("cff", &RunCff);

}  // namespace

}  // namespace pdfprobe

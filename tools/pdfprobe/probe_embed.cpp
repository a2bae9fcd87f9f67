// Subcommand "embed FILE OUT": every font the pages' content and forms show
// without a program gets one (PDFEmbedFontProgram, with the codes the pages
// show), and the document is saved as OUT. One line per font shown, by
// object number: NUMBER RESULT BASEFONT, RESULT "embedded" (then the
// installed file and the count of codes without a glyph), "kept" (it has a
// program) or "failed" (then the reason). Fields are separated by one TAB.

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/render/pdf_command_interpreter.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/render/pdf_shown_codes.h"
#include "pdf/text/pdf_font_embedding.h"
#include "pdf/text/pdf_fonts.h"
#include "pdf/text/pdf_text_registration.h"
#include "tools/pdfprobe/probe_registry.h"

#include <cstdio>
#include <map>

namespace pdfprobe {

// In probe_embed_save.cpp: the writer's headers and the content interpreter's
// cannot share one source file (both declare an IPDFWriterContext).
void SaveEmbeddedDocument(pdf::TPDFDocumentRepository& repository, pdf::TPDFPageList* pages, const std::string& path);

namespace {

using namespace pdf;

int RunEmbed(const std::vector<std::string>& args) {
  const TProbeArguments a = ParseProbeArguments(args);
  if (a.Positional.size() != 2) return ProbeUsage("embed FILE OUT [--password P]");
  return RunProbe([&] {
    PDFRegisterContentStreamParser();
    PDFRegisterTextClasses();
    auto table = OpenProbeFile(a.Positional[0], a);
    auto* repository = dynamic_cast<TPDFDocumentRepository*>(table.get());
    if (!repository) throw std::runtime_error("no document repository");
    auto pages = repository->ReadPageList();
    TPDFShownCodesRecorder recorder(repository->Limits());
    for (int32_t i = 0; i < pages->Count(); ++i) {
      TPDFExportParameters parameters;
      recorder.Export(pages->GetPage(i), &parameters);
    }
    for (const auto& [number, codes] : recorder.Codes) {
      TPDFReaderDictionary* dictionary = nullptr;
      if (!repository->TryGetDictionary(number, dictionary) || !dictionary) continue;
      std::string baseFont;
      dictionary->TryGetString("BaseFont", baseFont);
      if (PDFFontHasProgram(*repository, dictionary)) {
        std::printf("%d\tkept\t%s\n", int(number), baseFont.c_str());
        continue;
      }
      const TPDFFontEmbeddingResult result = PDFEmbedFontProgram(*repository, dictionary, codes);
      if (result.Embedded)
        std::printf("%d\tembedded\t%s\t%s\t%d\n", int(number), result.BaseFont.toStdString().c_str(),
                    result.File.toStdString().c_str(), int(result.MissingCodes.size()));
      else
        std::printf("%d\tfailed\t%s\t%s\n", int(number), baseFont.c_str(), result.Error.toStdString().c_str());
    }
    SaveEmbeddedDocument(*repository, pages.Get(), a.Positional[1]);
    return 0;
  });
}

const bool registered = RegisterProbeCommand("embed", &RunEmbed);

}  // namespace

}  // namespace pdfprobe

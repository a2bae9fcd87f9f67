/*
 * Holds two process-wide hooks behind one mutex, the text services and the page recogniser, and
 * turns a page's recognised lines into one string or a flat word list. PDFGetRecognizedContent
 * takes the page's stored content first and otherwise has the page run the installed recogniser.
 */
#include "pdf/document/pdf_recognized_content.h"

#include "pdf/document/pdf_page.h"

namespace pdf {

QString TPDFHyperlink::Hint() const {
  // The cast gives null both for no annotation and for one of another kind, so either yields an
  // empty hint.
  auto* link = dynamic_cast<const IPDFHyperlinkAnnotation*>(FAnnotation.Get());
  return link ? link->Hint() : QString();
}

TPDFObject* TPDFHyperlink::GetInteractiveOperation() const {
  auto* link = dynamic_cast<const IPDFHyperlinkAnnotation*>(FAnnotation.Get());
  return link ? link->GetInteractiveOperation() : nullptr;
}

TPDFRecognizedContent::~TPDFRecognizedContent() {
  // Text lines first, then images, then hyperlinks.
  FTextLines.Clear();
  FImages.Clear();
  FHyperlinks.Clear();
}

QString TPDFRecognizedContent::Text() const {
  if (auto services = PDFRecognizedTextServices()) {
    auto builder = services->CreateStringBuilder();
    // Word index 0 is the open bound, so with it at both ends the whole page is taken.
    services->AppendLines(*builder, TPDFPageTextPosition::Create(0, 0), FTextLines, TPDFPageTextPosition::Create(0, 0));
    return builder->EndCurrentLineAndGetString();
  }
  QString text;
  for (const auto& line : FTextLines) {
    text += line->Text();
    // The last line gets its break too: "a" and "b" give "a\nb\n".
    text += QLatin1Char('\n');
  }
  return text;
}

const std::vector<TPDFRecognizedTextWord*>& TPDFRecognizedContent::Words() const {
  // The fill happens once, so lines added after the first call never show up here.
  std::call_once(FWordsOnce, [&] {
    for (const auto& line : FTextLines)
      for (int32_t i = 0; i < line->WordCount(); ++i)
        if (TPDFRecognizedTextWord* word = line->Word(i)) FWords.push_back(word);
  });
  return FWords;
}

namespace {
std::mutex hookLock;
std::shared_ptr<IPDFRecognizedTextServices> textServices;
TPDFContentRecognizer contentRecognizer;
}  // namespace

void PDFSetRecognizedTextServices(std::shared_ptr<IPDFRecognizedTextServices> services) {
  std::lock_guard<std::mutex> lock(hookLock);
  textServices = std::move(services);
}

std::shared_ptr<IPDFRecognizedTextServices> PDFRecognizedTextServices() {
  std::lock_guard<std::mutex> lock(hookLock);
  return textServices;
}

void PDFSetContentRecognizer(TPDFContentRecognizer recognizer) {
  std::lock_guard<std::mutex> lock(hookLock);
  contentRecognizer = std::move(recognizer);
}

TPDFContentRecognizer PDFContentRecognizer() {
  // The caller gets a copy and runs it with hookLock released, so a recogniser may itself ask for
  // the hooks.
  std::lock_guard<std::mutex> lock(hookLock);
  return contentRecognizer;
}

std::shared_ptr<TPDFRecognizedContent> PDFGetRecognizedContent(TPDFPage* page, bool wait) {
  if (!page) return nullptr;
  if (auto cached = page->RecognizedContent()) return cached;
  TPDFContentRecognizer recognizer = PDFContentRecognizer();
  if (!recognizer) return nullptr;
  return page->RecognizeContent(
      [&](TPDFPage* p) {
        return recognizer(p, {TPDFRecognitionObject::rmImages, TPDFRecognitionObject::rmText,
                              TPDFRecognitionObject::rmAnnotations});
      },
      wait);
}

}  // namespace pdf

/*
 * Wraps each annotation of a page in an adapter that an interpreter can draw.
 * PDFCollectDrawableAnnotations appends the adapters to the caller's list, and the interpreter
 * then asks them for visibility, rectangle and appearance form. An appearance that fails to build
 * becomes a null form and a document message, so one bad annotation does not end the page.
 */
#include "pdf/render/pdf_drawable_annotation.h"

#include "pdf/core/pdf_messages.h"
#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_page.h"

namespace pdf {

namespace {

// What drawing an annotation's appearance needs, over the annotation model.
class TDrawableAnnotation : public TPDFReferencedObject, public IPDFDrawableAnnotation {
 public:
  explicit TDrawableAnnotation(TPDFCustomAnnotation* annotation) : FAnnotation(annotation) {}
  bool IsVisible() const override { return FAnnotation->IsVisible(); }
  // An appearance that cannot be built leaves the annotation out of the
  // drawing, with one message in the document's messages.
  TPDFXForm* EnsureAppearanceForm() override {
    try {
      // Running out of memory is passed on by the first handler, which must stand before the
      // general one because std::bad_alloc derives from std::exception.
      return FAnnotation->EnsureAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      Report(e);
      return nullptr;
    }
  }
  TRectF Rect() const override { return FAnnotation->Rect().ToRectF(); }

 private:
  void Report(const std::exception& e) const {
    TPDFDocumentRepository* repository = FAnnotation->GetRepository();
    if (!repository) return;
    const std::string& subtype = FAnnotation->Subtype();
    QString reason = QString::fromUtf8(e.what());
    if (reason.isEmpty()) reason = sPDFDocumentInvalidFormatMessage();
    const QString text = QStringLiteral("The appearance of the %1 annotation on page %2 cannot be built (%3); "
                                        "the annotation is not drawn.")
                             .arg(subtype.empty() ? QStringLiteral("untyped") : QString::fromLatin1(subtype.c_str()))
                             .arg(FAnnotation->PageIndex() + 1)
                             .arg(reason);
    // The text is built before the lock is taken, so the repository is held just for adding it.
    TPDFDocumentRepository::TLock lock(*repository);
    repository->AddMessage(text);
  }

  // A counted reference, so the annotation lives as long as an adapter in some list.
  TPDFRef<TPDFCustomAnnotation> FAnnotation;
};

}  // namespace

void PDFCollectDrawableAnnotations(TPDFPage* page, std::vector<TPDFRef<TPDFReferencedObject>>& annotations) {
  if (!page) return;
  page->ForEachAnnotation([&](TPDFCustomAnnotation* annotation) {
    if (annotation) annotations.push_back(MakePDFRef<TDrawableAnnotation>(annotation));
  });
}

}  // namespace pdf

/*
 * Reads the annotation behind a cell to answer what a click, a hint or an attachment request
 * needs, and registers the factories that make such cells. The getters narrow the cell's
 * annotation to the class they need, give an empty, null or invalid result when the cast fails,
 * and otherwise read through WithAnnotationLocks. A click on a link passes the result of
 * GetInteractiveOperation to the main controller. Registration happens once and books its own
 * removal for the end of the program.
 */
#include "pdf/viewer/folivexer_annotations.h"

#include "pdf/document/pdf_annotation_types.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/viewer/folivexer_document_state.h"
#include "pdf/viewer/folivexer_main_controller.h"

#include <cstdlib>
#include <memory>
#include <mutex>

namespace pdf {

namespace {

// The annotation's read lock, then the repository's, for the reading (the
// order the writer and the appearance builders take them in).
template <typename F>
auto WithAnnotationLocks(TPDFCustomAnnotation* annotation, F&& read) {
  // Declared before the repository's lock, so it is released after it. The mutex is recursive: a
  // reading that takes the same lock again on this thread does not block itself.
  std::lock_guard<std::recursive_mutex> guard(annotation->ReadLock());
  TPDFDocumentRepository* repository = annotation->GetRepository();
  std::unique_ptr<TPDFDocumentRepository::TLock> lock;
  // Without a repository the reading runs under the annotation's lock alone.
  if (repository) lock = std::make_unique<TPDFDocumentRepository::TLock>(*repository);
  // The result is made while both locks are held and handed out after they are released. A
  // returned pointer is therefore not protected by them any more.
  return read();
}

}  // namespace

TPDFInteractiveOperation TFolivexerInteractiveAnnotationViewInfo::GetInteractiveOperation() const {
  auto* annotation = dynamic_cast<TPDFActionAnnotation*>(Annotation());
  if (!annotation) return TPDFInteractiveOperation::Invalid();
  return WithAnnotationLocks(annotation, [&] { return annotation->InteractiveOperation(); });
}

void TFolivexerInteractiveAnnotationViewInfo::UpdateState() {
  const bool focused = IsFocused();
  // A layout also calls UpdateState on its cells; comparing with the last focus seen keeps such
  // calls from repainting.
  if (focused == FWasFocused) return;
  FWasFocused = focused;
  Invalidate();
}

QString TFolivexerMarkupAnnotationViewInfo::GetHint() const {
  auto* annotation = dynamic_cast<TPDFMarkupAnnotation*>(Annotation());
  if (!annotation) return {};
  return WithAnnotationLocks(annotation, [&] { return annotation->Hint(); });
}

TPDFFileAttachment* TFolivexerFileAttachmentViewInfo::GetAttachment() const {
  auto* annotation = dynamic_cast<TPDFFileAttachmentAnnotation*>(Annotation());
  if (!annotation) return nullptr;
  return WithAnnotationLocks(annotation, [&] { return annotation->Attachment(); });
}

QString TFolivexerHyperlinkViewInfo::GetHint() const {
  auto* annotation = dynamic_cast<TPDFLinkAnnotation*>(Annotation());
  if (!annotation) return {};
  return WithAnnotationLocks(annotation, [&] { return annotation->Hint(); });
}

void TFolivexerHyperlinkViewInfo::Click(TFolivexerShiftState /*shift*/) {
  auto* controller = dynamic_cast<TFolivexerController*>(Controller());
  if (!controller) return;
  // The operation's action and destination belong to the annotation: it is
  // held for the call, as the cells may be made anew while the view moves.
  const TPDFRef<TPDFReferencedObject> annotation(Object());
  // The argument is evaluated first, and its locks are released before the controller starts, so
  // the operation does not run under them. For an annotation that is not an action annotation the
  // controller gets the invalid operation.
  controller->ExecuteOperation(GetInteractiveOperation());
}

// --- Registrations -------------------------------------------------------------------

namespace {

template <typename TCell>
std::unique_ptr<TFolivexerDocumentObjectViewInfo> CreateCell(TFolivexerContainerController* controller,
                                                             IFolivexerPageGeometry* geometry,
                                                             TPDFReferencedObject* object, int32_t pageIndex) {
  // The geometry is dereferenced here, so callers must pass one. The shared signature lets one
  // function pointer type serve the three cell classes.
  return std::make_unique<TCell>(controller, *geometry, object, pageIndex);
}

const TFolivexerViewInfoClass fileAttachmentViewInfoClass{"TFolivexerFileAttachmentViewInfo",
                                                          &CreateCell<TFolivexerFileAttachmentViewInfo>};
const TFolivexerViewInfoClass hyperlinkViewInfoClass{"TFolivexerHyperlinkViewInfo",
                                                     &CreateCell<TFolivexerHyperlinkViewInfo>};
const TFolivexerViewInfoClass markupViewInfoClass{"TFolivexerMarkupAnnotationViewInfo",
                                                  &CreateCell<TFolivexerMarkupAnnotationViewInfo>};

void Register() {
  TFolivexerViewInfoRegistry::Register(TPDFFileAttachmentAnnotation::StaticClass(), &fileAttachmentViewInfoClass);
  TFolivexerViewInfoRegistry::Register(TPDFLinkAnnotation::StaticClass(), &hyperlinkViewInfoClass);
  TFolivexerViewInfoRegistry::Register(TPDFMarkupAnnotation::StaticClass(), &markupViewInfoClass);
}

}  // namespace

void FolivexerRegisterAnnotationViewInfos() {
  // The flag is never reset: after an unregistration, a further call does not register the cells
  // again.
  static std::once_flag once;
  std::call_once(once, [] {
    // Registered after the registry exists, so the removal runs before it goes.
    Register();
    std::atexit(&FolivexerUnregisterAnnotationViewInfos);
  });
}

void FolivexerUnregisterAnnotationViewInfos() {
  TFolivexerViewInfoRegistry::Unregister(TPDFMarkupAnnotation::StaticClass());
  TFolivexerViewInfoRegistry::Unregister(TPDFLinkAnnotation::StaticClass());
  TFolivexerViewInfoRegistry::Unregister(TPDFFileAttachmentAnnotation::StaticClass());
}

}  // namespace pdf

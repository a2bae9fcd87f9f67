/*
 * Removes chosen widget annotations from a page and, when flattening, turns their normal
 * appearance into page content. One loop walks the page's annotation list and hands each match to
 * a virtual step, which the flattener extends with drawing. Drawing commands gather in a string
 * that begins with the page's present content and reach the page only through Finish, after the
 * loop. Two small value helpers follow: one converts callout points from and to an array, the
 * other copies image settings.
 */
#include "pdf/document/pdf_widget_flattener.h"

#include "pdf/core/pdf_writer.h"

#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_resources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pdf {

namespace {

// "0.######" with "." as decimal separator, whatever the locale.
std::string Number(double value) { return PDFFormatDouble(value); }

}  // namespace

// --- TPDFWidgetAnnotationRemover ---

TPDFWidgetAnnotationRemover::TPDFWidgetAnnotationRemover(TPDFPage* page)
    : FPage(page), FData(page ? page->Data() : nullptr) {}

bool TPDFWidgetAnnotationRemover::Remove(const std::vector<TPDFCustomAnnotation*>& annotations) {
  if (!FData) return false;
  TPDFAnnotationList& list = FData->Annotations();
  bool handled = false;
  int32_t i = 0;
  while (i < list.Count()) {
    TPDFCustomAnnotation* annotation = list.Items(i);
    if (annotation && annotation->IsWidget() &&
        std::find(annotations.begin(), annotations.end(), annotation) != annotations.end()) {
      // The count, not the result, decides whether to advance, because an override may handle a
      // widget without deleting it. With A, B, C and A deleted at index 0, B moves to 0 and must
      // be looked at next.
      const int32_t before = list.Count();
      if (RemoveAnnotation(annotation)) handled = true;
      if (list.Count() < before) continue;  // the list has shrunk
    }
    ++i;
  }
  return handled;
}

bool TPDFWidgetAnnotationRemover::RemoveAnnotation(TPDFCustomAnnotation* annotation) {
  if (!FData || !annotation) return false;
  TPDFAnnotationList& list = FData->Annotations();
  const int32_t index = list.IndexOf(annotation);
  if (index < 0) return false;
  list.Delete(index);
  FData->MarkModified();
  return true;
}

// --- TPDFWidgetAnnotationFlattener ---

TPDFWidgetAnnotationFlattener::TPDFWidgetAnnotationFlattener(TPDFPage* page) : TPDFWidgetAnnotationRemover(page) {
  // The content is captured here and later replaces the page's whole content, so the page content
  // must not change before Finish. The "q ... Q" pair keeps its graphics state from reaching the
  // forms drawn after it.
  const std::vector<uint8_t> content = page ? page->JoinedContent() : std::vector<uint8_t>();
  FCommands = "q\r\n";
  FCommands.append(content.begin(), content.end());
  FCommands += "\r\nQ\r\n";
}

bool TPDFWidgetAnnotationFlattener::RemoveAnnotation(TPDFCustomAnnotation* annotation) {
  // The list may hold the last reference, so this one keeps the annotation alive for the reads
  // after the removal.
  TPDFRef<TPDFCustomAnnotation> keep(annotation);
  if (!TPDFWidgetAnnotationRemover::RemoveAnnotation(annotation)) return false;
  const TPDFRectangle rect = annotation->Rect();
  // Written as !(x > 0), the test also catches NaN. The result is true because the widget is
  // already off the page.
  if (annotation->IsHidden() || !(rect.Width() > 0) || !(rect.Height() > 0)) return true;
  TPDFXForm* form = nullptr;
  try {
    form = annotation->EnsureAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  } catch (const std::exception&) {
    form = nullptr;  // removed without being drawn
  }
  if (!form || !FPage) return true;
  TPDFDocumentRepository* repository = FPage->GetRepository();
  TPDFResources* resources = FPage->GetResources();
  if (!repository || !resources || !resources->Dictionary()) return true;
  if (!(form->Number() > 0 && PDFIsIntegerValid(form->Number()))) {
    // A form made in memory gets a number, so the page's resources can name it.
    repository->AddSlot(form);
  }
  std::string name = resources->AddXObject(form);
  // Without a name from AddXObject, the resources are searched for an entry with the form's
  // number.
  if (name.empty())
    for (const auto& item : resources->XObjects().ItemList())
      if (item.Number == form->Number()) name = item.Name;
  if (name.empty()) return true;
  const TRectF target(rect.Left(), rect.Top(), rect.Right(), rect.Bottom());
  TPDFTransformationMatrix m = form->GetTransformationMatrix(target);
  const auto& e = m.FMatrix ? *m.FMatrix : std::array<float, 6>{1, 0, 0, 1, 0, 0};
  // Each form gets its own "q ... Q", so its matrix does not add to that of the next widget.
  FCommands += "q\r\n";
  for (float v : e) FCommands += Number(v) + " ";
  FCommands += "cm\r\n/" + name + " Do\r\nQ\r\n";
  FReplaceCommands = true;
  return true;
}

bool TPDFWidgetAnnotationFlattener::Finish() {
  if (FFinished) return false;
  // One use only: a second call returns false and leaves the page alone.
  FFinished = true;
  if (!FReplaceCommands || !FData) return false;
  FData->ReplaceCommands(std::vector<uint8_t>(FCommands.begin(), FCommands.end()));
  return true;
}

bool RemoveWidgetAnnotations(TPDFPage* page, const std::vector<TPDFCustomAnnotation*>& annotations, bool flatten) {
  if (!page) return false;
  if (!flatten) {
    TPDFWidgetAnnotationRemover remover(page);
    return remover.Remove(annotations);
  }
  TPDFWidgetAnnotationFlattener flattener(page);
  const bool result = flattener.Remove(annotations);
  flattener.Finish();
  return result;
}

// --- TPDFAnnotationCallout ---

void TPDFAnnotationCallout::ReadFrom(const TPDFArray* array) {
  if (!array) return;
  const int32_t count = array->Count();
  if (count != 4 && count != 6) return;
  // All numbers are checked before a field is set, so a bad array leaves the callout as it was.
  std::vector<float> v;
  for (int32_t i = 0; i < count; ++i) {
    float f = 0;
    if (!array->TryGetSingle(i, f) || !std::isfinite(f)) return;
    v.push_back(f);
  }
  FStartPoint = TPointF(v[0], v[1]);
  if (count == 4) {
    FEndPoint = TPointF(v[2], v[3]);
    FHasKneePoint = false;
  } else {
    FKneePoint = TPointF(v[2], v[3]);
    FEndPoint = TPointF(v[4], v[5]);
    FHasKneePoint = true;
  }
}

TPDFRef<TPDFArray> TPDFAnnotationCallout::Write() const {
  TPDFRef<TPDFArray> array(new TPDFArray());
  array->Add(double(FStartPoint.X));
  array->Add(double(FStartPoint.Y));
  // A line read from four numbers has no knee: written as four, as read.
  if (FHasKneePoint) {
    array->Add(double(FKneePoint.X));
    array->Add(double(FKneePoint.Y));
  }
  array->Add(double(FEndPoint.X));
  array->Add(double(FEndPoint.Y));
  return array;
}

// --- TPDFCustomImageAppearanceInfo ---

void TPDFCustomImageAppearanceInfo::Assign(const TPDFCustomImageAppearanceInfo* source) {
  // The source, not this object, is asked for its kind.
  if (!source || source == this || !source->IsSignatureFieldAppearanceInfo()) return;
  SetImage(source->FImage);
  FRotationAngle = source->FRotationAngle;
  FFitMode = source->FFitMode;
  Bounds = source->Bounds;
}

}  // namespace pdf

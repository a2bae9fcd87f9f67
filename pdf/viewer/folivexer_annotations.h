#pragma once
// The cells of the annotations a user can act on: links, markup
// annotations (notes, free text, shapes, ink, stamps, text markup) and file
// attachments. They are registered in the view-info registry by the
// annotation's class, so every markup kind without a cell of its own gets
// the markup cell.
//
//   cell              cursor        hit code      hint                          click
//   markup            default       16 (page)     title, CR LF, contents        focuses the annotation
//   file attachment   5201 context  8192          as markup                     as markup
//   link              hand point    8             the URI of a URI action       runs the link (main controller)
//
// They act on the release of the button, never on the press. Hints and the
// link's operation read the annotation under the repository's lock and the
// annotation's read lock (the render thread builds appearances meanwhile).
// Main thread only.

#include "pdf/viewer/folivexer_view_infos.h"

namespace pdf {

class TPDFFileAttachment;

class TFolivexerInteractiveAnnotationViewInfo : public TFolivexerCustomAnnotationViewInfo,
                                                public IPDFInteractiveObject {
 public:
  using TFolivexerCustomAnnotationViewInfo::TFolivexerCustomAnnotationViewInfo;
  bool ExecuteOnMouseDown() const override { return false; }
  // The action and destination of the annotation (an action annotation's), else none.
  TPDFInteractiveOperation GetInteractiveOperation() const override;
  TFolivexerCursor GetCursor() const override { return TFolivexerCursor::crDefault; }
  void Click(TFolivexerShiftState shift) override { TFolivexerCustomAnnotationViewInfo::Click(shift); }
  // A change of focus repaints the cell (its focus rectangle).
  void UpdateState() override;

 private:
  bool FWasFocused = false;
};

class TFolivexerMarkupAnnotationViewInfo : public TFolivexerInteractiveAnnotationViewInfo, public IPDFHintableObject {
 public:
  using TFolivexerInteractiveAnnotationViewInfo::TFolivexerInteractiveAnnotationViewInfo;
  bool CanFocus() const override { return true; }
  // Title, CR LF, contents; empty without contents.
  QString GetHint() const override;
  TIRect GetHintBounds() const override { return Bounds(); }
};

class TFolivexerFileAttachmentViewInfo : public TFolivexerMarkupAnnotationViewInfo {
 public:
  using TFolivexerMarkupAnnotationViewInfo::TFolivexerMarkupAnnotationViewInfo;
  TFolivexerCursor GetCursor() const override { return TFolivexerCursor::crFolivexerContext; }
  uint64_t GetHitCode() const override { return TFolivexerHitCode::Attachment; }
  // The annotation's embedded file; nullptr without one.
  TPDFFileAttachment* GetAttachment() const override;
};

class TFolivexerHyperlinkViewInfo : public TFolivexerInteractiveAnnotationViewInfo, public IPDFHintableObject {
 public:
  using TFolivexerInteractiveAnnotationViewInfo::TFolivexerInteractiveAnnotationViewInfo;
  bool CanFocus() const override { return true; }
  TFolivexerCursor GetCursor() const override { return TFolivexerCursor::crHandPoint; }
  uint64_t GetHitCode() const override { return TFolivexerHitCode::Hyperlink; }
  // The URI of a URI action, else empty.
  QString GetHint() const override;
  TIRect GetHintBounds() const override { return Bounds(); }
  // Runs the link's operation through the main controller.
  void Click(TFolivexerShiftState shift) override;
};

// Registers the three cells by annotation class (once per program); they
// are removed again when the program ends.
void FolivexerRegisterAnnotationViewInfos();
void FolivexerUnregisterAnnotationViewInfos();

}  // namespace pdf

#pragma once
// What content recognition finds on one page: hyperlinks, images and text
// lines, and the page's text.

#include "pdf/core/pdf_referenced.h"
#include "pdf/document/pdf_document_object.h"

#include <QString>

namespace pdf {

// A recognised object; its hit code tells the kinds apart (2 an image, 4
// text, 8 a hyperlink).
class TPDFRecognizedObject : public TPDFReferencedObject {
 public:
  virtual int32_t HitCode() const = 0;
  virtual QString Hint() const { return {}; }
};

// A recognised text line; its words as text.
class TPDFRecognizedTextLine : public TPDFRecognizedObject {
 public:
  int32_t HitCode() const override { return 4; }
  virtual QString Text() const = 0;
};

// What the link annotation of a hyperlink offers it.
class IPDFHyperlinkAnnotation {
 public:
  virtual ~IPDFHyperlinkAnnotation() = default;
  virtual QString Hint() const = 0;
  // The annotation's action or destination.
  virtual TPDFObject* GetInteractiveOperation() const = 0;
};

class TPDFHyperlink : public TPDFRecognizedObject {
 public:
  int32_t HitCode() const override { return 8; }
  TPDFObject* Annotation() const noexcept { return FAnnotation.Get(); }
  void SetAnnotation(TPDFObject* annotation) { FAnnotation.Reset(annotation); }
  QString Hint() const override;
  TPDFObject* GetInteractiveOperation() const;

 private:
  TPDFRef<TPDFObject> FAnnotation;
};

using TPDFHyperlinkList = TPDFObjectList<TPDFHyperlink>;
using TPDFImageList = TPDFObjectList<TPDFRecognizedObject>;
using TPDFTextLineList = TPDFObjectList<TPDFRecognizedTextLine>;

class TPDFRecognizedContent {
 public:
  TPDFRecognizedContent() = default;
  ~TPDFRecognizedContent();
  TPDFRecognizedContent(const TPDFRecognizedContent&) = delete;
  TPDFRecognizedContent& operator=(const TPDFRecognizedContent&) = delete;

  TPDFHyperlinkList& Hyperlinks() noexcept { return FHyperlinks; }
  TPDFImageList& Images() noexcept { return FImages; }
  TPDFTextLineList& TextLines() noexcept { return FTextLines; }
  // Every line's text in line order, each followed by a line break.
  QString Text() const;

 private:
  TPDFHyperlinkList FHyperlinks;
  TPDFImageList FImages;
  TPDFTextLineList FTextLines;
};

}  // namespace pdf

#pragma once
// A page of the document: its tree attributes (read with the tree), its
// geometry, and its page data (contents, annotations, transparency group),
// read on first use and dropped again by PackData.
//
// The page lock serialises work on one page (export, packing, content
// recognition): LockAndExecute waits for it, or with `tryLock` gives up at
// once when another thread holds it.

#include "pdf/document/pdf_annotation.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_recognized_content.h"
#include "pdf/document/pdf_xobject.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pdf {

class TPDFCommandList;
class TPDFExportParameters;
class TPDFRenderImage;
class TPDFWriterDictionary;

// One stream of a page's "Contents".
class TPDFPageContentItem : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFPageContentItem, TPDFObject, "")
 public:
  int32_t StreamNumber() const { return FStreamNumber; }
  void SetStreamNumber(int32_t number) { FStreamNumber = number; }

 private:
  int32_t FStreamNumber = PDFInvalidValue;
};

// The "Contents" of a page in every form: absent, an empty dictionary, a
// stream, a reference to a stream or to an array, an array of references.
// Entries that are not streams are left out.
class TPDFPageContents : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFPageContents, TPDFObject, "Contents")
 public:
  int32_t Count() const { return int32_t(FItems.size()); }
  TPDFPageContentItem* Items(int32_t index) const { return FItems.at(size_t(index)).Get(); }
  // The decoded streams, one space after each (also after the last).
  std::vector<uint8_t> JoinedData() const;
  void ReadContents(TPDFReaderDictionary* pageDictionary);
  // Drops the streams: the content is the given bytes from now on (one item
  // without a stream number).
  void Replace(std::vector<uint8_t> data);
  void Clear();
  bool IsReplaced() const { return FReplaced; }

 private:
  std::vector<TPDFRef<TPDFPageContentItem>> FItems;
  std::vector<uint8_t> FReplacedData;
  bool FReplaced = false;
};

using TPDFAnnotationList = TPDFObjectList<TPDFCustomAnnotation>;

class TPDFPageData : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFPageData, TPDFObject, "Page")
 public:
  TPDFPageContents* Contents() const { return FContents.Get(); }
  // The numbers of the annotations under "Annots" (the annotation model fills its list from them).
  const std::vector<int32_t>& AnnotationNumbers() const { return FAnnotationNumbers; }
  TPDFTransparencyGroup* Group() const { return FGroup.Get(); }
  ~TPDFPageData() override;
  // The joined contents parsed into commands on first use (once).
  TPDFCommandList* Commands(TPDFResources* resources);

  // The annotations of "Annots" in their order, read and resolved once on
  // first use (entries that are no dictionary are left out).
  TPDFAnnotationList& Annotations();
  bool AnnotationsLoaded() const { return FAnnotationsLoaded.load(); }
  void ForEachAnnotation(const std::function<void(TPDFCustomAnnotation*)>& procedure);
  void ForEachWidgetAnnotation(const std::function<void(TPDFCustomAnnotation*)>& procedure);
  // The content becomes the bytes (the streams are dropped); the commands
  // parsed before are dropped with them, so the next drawing shows the new
  // content. Clearing makes the content empty.
  void ReplaceCommands(std::vector<uint8_t> data);
  void ClearCommands();
  // Set when the content or the annotation list was changed in memory: such
  // page data is kept by PackData (dropping it would lose the change).
  bool Modified() const { return FModified.load(); }
  void MarkModified() { FModified.store(true); }
  // Set when an annotation of the list was given an appearance drawn in
  // memory: PackData keeps such page data too (the save writes it).
  bool HoldsBuiltAppearances() const { return FAppearanceBuilt.load(); }
  void MarkAppearanceBuilt() { FAppearanceBuilt.store(true); }
  // An appearance drawn in memory, or an annotation of the list (read from
  // the file) changed through its setters: PackData keeps the page data.
  bool HoldsChangedAnnotations();

 protected:
  void Initialize() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;
  void Finalize() override;

 private:
  TPDFRef<TPDFReaderDictionary> FDictionary;
  TPDFAnnotationList FAnnotations;
  std::atomic<bool> FAnnotationsLoaded{false};
  std::mutex FAnnotationsLock;
  std::atomic<bool> FModified{false};
  std::atomic<bool> FAppearanceBuilt{false};
  TPDFRef<TPDFPageContents> FContents;
  std::vector<int32_t> FAnnotationNumbers;
  TPDFRef<TPDFTransparencyGroup> FGroup;
  TPDFRef<TPDFReferencedObject> FCommands;  // a TPDFCommandList
  std::mutex FCommandsLock;
};

struct TPDFPointD {
  double X = 0;
  double Y = 0;
};

class TPDFPage : public TPDFPageTreeObject {
  PDF_OBJECT_CLASS(TPDFPage, TPDFPageTreeObject, "FakePage")
 public:
  ~TPDFPage() override;

  // --- Page data, read on first use under the page lock ---
  TPDFPageData* Data();
  TPDFPageContents* Contents() { return Data() ? Data()->Contents() : nullptr; }
  std::vector<uint8_t> JoinedContent();
  // Drops the page data and the resources' lists (read again on next use);
  // page data changed in memory stays.
  void PackData();
  bool HasData() const;

  // --- Annotations (of the page data) ---
  TPDFAnnotationList* Annotations() { return Data() ? &Data()->Annotations() : nullptr; }
  void ForEachAnnotation(const std::function<void(TPDFCustomAnnotation*)>& procedure) {
    if (TPDFPageData* data = Data()) data->ForEachAnnotation(procedure);
  }
  // Appends to the annotation list; the annotation's page becomes this page.
  void AddAnnotation(TPDFCustomAnnotation* annotation);

  // --- Geometry ---
  // The crop box, else the media box, else US Letter; the tree keeps its null box.
  TRectF Bounds() const;
  // Width and height of the bounds, exchanged for 90 and 270 degrees (in
  // points: the user unit is not applied).
  TPDFPointD Size() const;
  // The rotation that applies, normalised to 0..359.
  int32_t NormalizedRotation() const;
  // The normalised rotation minus a view rotation in degrees, 0..359.
  int32_t CalculateRotationAngle(int32_t viewDegrees) const;
  int32_t CalculateRotationAngle(TPDFRotationAngle angle) const;
  // The corner of the bounds shown top left under the view rotation: (left,
  // bottom) for a rotation of 90, (right, bottom) for 180, (right, top) for
  // 270, else (left, top).
  TPointF GetTopLeft(TPDFRotationAngle angle) const;

  // Page space and device space. A page point is in user space (points, y
  // up, the origin of the document, so a crop box away from the origin maps
  // its own corner); a device point is in pixels, y down. The scale per axis
  // is UserUnit × dpi / 72 × scaleFactor, the page is turned by
  // CalculateRotationAngle(angle), and `bounds` is where the page lies on the
  // device: its top-left corner is added (device) or taken off (page).
  TPointF ToUserSpace(TPointF point, TPointF dpi, TPointF scaleFactor, const TRectF& bounds,
                      TPDFRotationAngle angle) const;
  // A page rectangle (Top the larger y) to the device rectangle its corners
  // span (Left <= Right, Top <= Bottom).
  TRectF ToUserSpace(const TRectF& rect, TPointF dpi, TPointF scaleFactor, const TRectF& bounds,
                     TPDFRotationAngle angle) const;
  TPointF FromUserSpace(TPointF point, TPointF dpi, TPointF scaleFactor, const TRectF& bounds,
                        TPDFRotationAngle angle) const;
  // A device rectangle (y down) to the page rectangle its corners span
  // (Left <= Right, Top the larger y).
  TRectF FromUserSpace(const TRectF& rect, TPointF dpi, TPointF scaleFactor, const TRectF& bounds,
                       TPDFRotationAngle angle) const;
  // A rectangle in the terms of the upright view of the page (points, y
  // growing downwards from the corner shown top left, the page's own
  // rotation applied) to a page rectangle (Top the larger y). User unit and
  // scale are not applied: one point of the view is one point of the page.
  TRectF FromUserSpace(const TRectF& rect) const;

  // --- Attributes of the page dictionary ---
  double DisplayDuration() const { return FDisplayDuration; }
  int32_t StructParents() const { return FStructParents; }
  // "PZ" as an integer; PDFInvalidValue when absent.
  int32_t PreferredZoomFactor() const { return FPreferredZoomFactor; }
  // "LastModified"; PDFNullDate when absent or not a date.
  TDateTime LastModified() const { return FLastModified; }
  // The bytes of "ID" (empty when absent).
  const std::vector<uint8_t>& ID() const { return FID; }
  // The image of "Thumb", read on first use; null when absent or no image.
  TPDFDocumentImage* ThumbnailImage();
  int32_t DictionaryNumber() const { return Number(); }

  // --- Recognised content (made by the content recognizer, cached) ---
  std::shared_ptr<TPDFRecognizedContent> RecognizedContent() const;
  // The cached recognition, else one made by the recognizer under the page
  // lock and cached. With `wait` false a busy page answers nullptr at once
  // and nothing is cached; callers that need the facts wait.
  using TRecognizer = std::function<std::shared_ptr<TPDFRecognizedContent>(TPDFPage*)>;
  std::shared_ptr<TPDFRecognizedContent> RecognizeContent(const TRecognizer& recognizer, bool wait);
  void PackRecognizedContent();

  // --- Rendering ---
  // Renders the page with the parameters (the renderer's render parameters,
  // whose Rect gives the picture's size) into `target`: false when the
  // parameters report cancellation (nothing is made then) or the page could
  // not be rendered. Done by the exporter the renderer installs.
  bool ExportToBitmap(TPDFExportParameters* parameters, TPDFRenderImage& target);
  using TBitmapExporter = std::function<bool(TPDFPage* page, TPDFExportParameters* parameters, TPDFRenderImage& target)>;
  static TBitmapExporter& BitmapExporter();

  // --- The page lock ---
  // Runs the procedure holding the page lock: waits for it, or with
  // `tryLock` answers false at once when another thread holds it.
  bool LockAndExecute(const std::function<void()>& procedure, bool tryLock = false);
  bool Locked() const { return FLockDepth.load() > 0; }

  // The page dictionary to save: its entries as read, "Parent" naming the
  // list it is written into and, unless the tree written carries them, the
  // attributes it inherited.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
  // With page data changed in memory, "Contents" (content replaced) and
  // "Annots" (the annotation list) of the page as it is now.
  void WriteChangedData(TPDFWriterDictionary& out, TPDFWriterHelper& helper);
  // Direct annotation dictionaries of "Annots" whose appearance was drawn
  // in memory are written by their annotations (as objects of their own).
  void WriteBuiltAnnotations(TPDFWriterDictionary& out, TPDFWriterHelper& helper, TPDFPageData& data);
  // The raw dictionary the page was read from (the deferred page data reads it).
  TPDFReaderDictionary* Dictionary() const { return FRawDictionary.Get(); }

 protected:
  void InitProperties() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TPDFRef<TPDFReaderDictionary> FRawDictionary;
  TPDFRef<TPDFPageData> FData;
  mutable std::mutex FDataLock;
  std::shared_ptr<TPDFRecognizedContent> FRecognizedContent;
  std::recursive_mutex FLock;
  std::atomic<int32_t> FLockDepth{0};
  double FDisplayDuration = -1;
  int32_t FStructParents = PDFInvalidValue;
  int32_t FPreferredZoomFactor = PDFInvalidValue;
  TDateTime FLastModified = PDFNullDate;
  std::vector<uint8_t> FID;
  int32_t FThumbNumber = PDFInvalidValue;
  TPDFRef<TPDFDocumentImage> FThumbnail;
  bool FThumbnailRead = false;
};

}  // namespace pdf

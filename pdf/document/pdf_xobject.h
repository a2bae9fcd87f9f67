#pragma once
// XObjects: forms (with their groups and soft masks) and document images.
//
// A form without "Resources" looks names up in the resources of the content
// that draws it, handed over at draw time. A document image reads its
// dictionary and checks it before anything is sized: bits per component 1,
// 2, 4, 8 or 16, sides positive and within the limits record; a failed check
// makes the image invalid (`IsValid` false) and it draws nothing.

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_function_base.h"
#include "pdf/document/pdf_image_scanline.h"
#include "pdf/document/pdf_resources.h"

#include <QUuid>

#include <mutex>
#include <span>
#include <unordered_set>
#include <vector>

namespace pdf {

class TPDFXForm;
class TPDFCommandList;

class TPDFXObject : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFXObject, TPDFObject, "XObject")
 public:
  TPDFXForm* AsXForm();
  // Runs the procedure under the object's lock (drawing one XObject at a time).
  void Draw(const std::function<void()>& drawWith) {
    std::lock_guard<std::recursive_mutex> lock(FLock);
    if (drawWith) drawWith();
  }
  int32_t StreamNumber() const { return Number(); }
  // The stream as read: its entries and its data with its filters.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

 protected:
  std::recursive_mutex FLock;
};

class TPDFTransparencyGroup : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFTransparencyGroup, TPDFObject, "Group")
 public:
  // The name of "CS" when it is a name (else empty), "I", "K".
  const std::string& ColorSpaceName() const { return FColorSpaceName; }
  int32_t ColorSpaceComponents() const { return FComponents; }
  bool Isolated() const { return FIsolated; }
  bool Knockout() const { return FKnockout; }
  // "CS" as read (a name, an array, a reference); nullptr without one or
  // for a group made in memory.
  TPDFBase* ColorSpaceObject() const { return FColorSpace.Get(); }
  // For groups made in memory: a device colour space by name ("DeviceRGB"
  // and the like; empty for none), "I" and "K".
  void SetColorSpaceName(const std::string& name, int32_t components) {
    FColorSpaceName = name;
    FComponents = components;
    FColorSpace = nullptr;
  }
  void SetIsolated(bool value) { FIsolated = value; }
  void SetKnockout(bool value) { FKnockout = value; }
  // "Type" "Group", "S" "Transparency", "CS" (the object read, else the
  // name set), "I" and "K" when true.
  void Write(TPDFDictionary& out) const;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  std::string FColorSpaceName;
  int32_t FComponents = 0;
  TPDFRef<TPDFBase> FColorSpace;
  bool FIsolated = false;
  bool FKnockout = false;
};

class TPDFXForm : public TPDFXObject {
  PDF_OBJECT_CLASS(TPDFXForm, TPDFXObject, "Form")
 public:
  TRectF BBox() const { return FBBox; }
  TPDFTransformationMatrix Matrix() const { return FMatrix; }
  // The form's own resources, else those of the drawing content.
  TPDFResources* GetResources(TPDFResources* drawingResources) const {
    return FResources ? FResources.Get() : drawingResources;
  }
  TPDFResources* OwnResources() const { return FResources.Get(); }
  // The own resources, made (empty) when the form has none.
  TPDFResources* EnsureResources();
  // Resources of this form alone: resources it shares with other objects
  // (one resources object per object number of the file) are replaced by a
  // copy first, so that what a drawing in memory adds to them reaches no
  // other form (nor a drawing of one on another thread). Called under the
  // form's lock.
  TPDFResources* EnsureOwnResources();
  TPDFTransparencyGroup* Group() const { return FGroup.Get(); }
  // A form made in memory drawn as a transparency group (nullptr: none); it
  // is written with the form's own content.
  void SetGroup(TPDFTransparencyGroup* group) { FGroup.Reset(group); }
  // The placement of an appearance: maps the bounding box, as "Matrix"
  // turns it, onto the rectangle (Top the larger y). "Matrix" itself is not
  // part of it (drawing the form applies it). An axis of no extent keeps
  // scale 1 and offset 0.
  TPDFTransformationMatrix GetTransformationMatrix(const TRectF& rect) const;
  // The decoded content of the form (the content set in memory, once set).
  std::vector<uint8_t> Content() const;
  ~TPDFXForm() override;
  // The content parsed into commands on first use (once), with the form's
  // own resources or else the given ones.
  TPDFCommandList* Commands(TPDFResources* drawingResources);
  // For forms made in memory (annotation appearances): the box and the content.
  void SetBBox(const TRectF& box) { FBBox = box; }
  void SetMatrix(const TPDFTransformationMatrix& matrix) { FMatrix = matrix; }
  void SetContent(std::vector<uint8_t> content);
  // The content becomes the bytes; commands parsed before are dropped and
  // the next use parses the new ones.
  void ReplaceCommands(std::vector<uint8_t> content);
  bool HasOwnContent() const { return FHasOwnContent; }
  // A form read from the file and unchanged is written as read; a form
  // with content set in memory as "Form" with its box, matrix, own
  // resources and that content.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TRectF FBBox;
  TPDFTransformationMatrix FMatrix;
  std::vector<uint8_t> FOwnContent;
  bool FHasOwnContent = false;
  TPDFRef<TPDFResources> FResources;
  TPDFRef<TPDFTransparencyGroup> FGroup;
  TPDFRef<TPDFReferencedObject> FCommands;  // a TPDFCommandList
  std::mutex FCommandsLock;
};

// A form made in memory whose content is a transparency group: the form
// with a group of its own (no colour space, neither isolated nor knockout).
class TPDFXFormGroup : public TPDFXForm {
  PDF_OBJECT_CLASS(TPDFXFormGroup, TPDFXForm, "Form")
 public:
  static TPDFRef<TPDFXFormGroup> Create(TPDFDocumentRepository* repository);
};

enum class TPDFSoftMaskKind : uint8_t { smNone, smLuminosity, smAlpha };

class TPDFSoftMask : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFSoftMask, TPDFObject, "Mask")
 public:
  TPDFSoftMaskKind Kind() const { return FKind; }
  int32_t GroupNumber() const { return FGroupNumber; }
  // "BC" when its length is the group colour space's component count.
  const std::vector<double>& Backdrop() const { return FBackdrop; }
  // The group's "CS" as read (the space "BC" is given in); nullptr without one.
  TPDFBase* GroupColorSpace() const { return FGroupColorSpace.Get(); }
  // "TR" is a function (not "Identity").
  bool HasTransfer() const { return FHasTransfer; }
  // The "TR" function; null for "Identity", a missing entry or one that cannot be read.
  TPDFCustomFunction* Transfer() const { return FTransfer.Get(); }
  // A soft mask from an ExtGState "SMask" value: "None" (a name) or a dictionary.
  static TPDFRef<TPDFSoftMask> Create(TPDFObject* parent, TPDFBase* value);
  // The "SMask" value read (what the ExtGState writes back); nullptr for "None".
  TPDFBase* ReadValue() const { return FReadValue.Get(); }

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TPDFSoftMaskKind FKind = TPDFSoftMaskKind::smNone;
  int32_t FGroupNumber = PDFInvalidValue;
  std::vector<double> FBackdrop;
  bool FHasTransfer = false;
  TPDFRef<TPDFCustomFunction> FTransfer;
  TPDFRef<TPDFBase> FReadValue;
  TPDFRef<TPDFBase> FGroupColorSpace;
};

class TPDFDocumentImage;

// Told when an image goes (the image data storage drops what it kept for it).
class IPDFDocumentImageListener {
 public:
  virtual ~IPDFDocumentImageListener() = default;
  virtual void ImageDestroyed(const QUuid& id) = 0;
};

class TPDFDocumentImage : public TPDFXObject, public IPDFDocumentImage {
  PDF_OBJECT_CLASS(TPDFDocumentImage, TPDFXObject, "Image")
 public:
  ~TPDFDocumentImage() override;

  bool IsValid() const { return FValid; }
  // Why the image is invalid (empty when valid).
  const QString& Problem() const { return FProblem; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t BitsPerComponent() const { return FBitsPerComponent; }
  bool ImageMask() const { return FImageMask; }
  bool Interpolate() const { return FInterpolate; }
  // The colour space's name ("DeviceRGB", "ICCBased", "Indexed" ...), its components.
  const std::string& ColorSpaceName() const { return FColorSpaceName; }
  int32_t Components() const { return FComponents; }
  // "Decode" (2 per component) or the default for the colour space and BPC.
  const std::vector<double>& Decode() const { return FDecode; }
  // Colour-key ranges from a "Mask" array, clamped to 0 .. 2^BPC - 1.
  const std::vector<int32_t>& ColorKeyMask() const { return FColorKeyMask; }
  TPDFDocumentImage* SoftMask() const { return FSoftMask.Get(); }
  TPDFDocumentImage* Mask() const { return FMask.Get(); }
  const std::vector<double>& Matte() const { return FMatte; }
  int32_t SMaskInData() const { return FSMaskInData; }
  const std::string& Intent() const { return FIntent; }
  // The last filter's name ("DCTDecode" ...), empty without filter.
  const std::string& Filter() const { return FFilter; }
  const QUuid& Guid() const { return FGuid; }
  // The decoded size the image needs: rows of Width × components × BPC bits.
  int64_t DecodedSize() const;

  // Indexed images: the base colour space's name and components, "hival"
  // and the lookup table (padded with zeros to hival + 1 entries).
  const std::string& BaseColorSpaceName() const { return FBaseColorSpaceName; }
  int32_t BaseComponents() const { return FBaseComponents; }
  int32_t HighValue() const { return FHighValue; }
  const std::vector<uint8_t>& LookupTable() const { return FLookupTable; }
  // The image's stream (null for an image without one).
  TPDFStream* Stream() const { return FStream.Get(); }
  // The stream's data after every filter (a DCT image: the JPEG bytes);
  // empty without a stream.
  std::vector<uint8_t> FilteredData() const;
  // The JPEG bytes of an image whose only filter is DCTDecode and whose
  // stream lies in a file's shared buffer without deciphering: that range
  // of the buffer (not copied), counted against the document's budget as
  // FilteredData counts them. Null owner for any other image (FilteredData
  // then gives its data).
  struct TSharedData {
    TPDFSharedBytes Owner;
    std::span<const uint8_t> Bytes;
  };
  TSharedData SharedFilteredData() const;

  // The colour space object of "ColorSpace", made on first use; null for a
  // stencil mask, a name of the resources or a space that cannot be made.
  TPDFCustomColorSpace* GetColorSpace();

  // The colour rows at a size (null without a decoder or without rows).
  TPDFScanlineTransformationResult GetScanlineTransformation(const TPDFImageParameters& parameters);
  // The stencil mask that applies: a 1-bit mask image of one component.
  TPDFDocumentImage* ApplicableMask() const;

  // --- IPDFDocumentImage ---
  TPDFImageData GetImageData(const TPDFImageParameters& parameters, bool isBGR) override;
  TPDFImageParameters GetActualParameters(const TPDFImageParameters& parameters) override;
  int32_t GetBitsPerComponent() override { return FBitsPerComponent; }
  TDoubleRanges GetColorKeyMask() override;
  int32_t GetComponentCount() override { return FComponents; }
  TDoubleRanges GetDecodeRanges() override;
  TPDFScanlineSourceRef CreateInterpolatedScanlineSource(TPDFScanlineSourceRef source,
                                                         const TPDFImageParameters& parameters) override;
  int32_t GetHeight() override { return FHeight; }
  int32_t GetWidth() override { return FWidth; }
  bool HasSMaskInData() override { return FSMaskInData != 0; }
  bool HasMask() override { return FImageMask; }

  void AddListener(IPDFDocumentImageListener* listener);
  void RemoveListener(IPDFDocumentImageListener* listener);

  // Reads the image of a number, following "SMask" and "Mask" images up to
  // the limits' depth; an image already being read ends the chain.
  static TPDFRef<TPDFDocumentImage> ReadImage(TPDFObject* parent, TPDFReaderDictionary* dictionary,
                                              std::unordered_set<int32_t>& reading, int32_t depth = 0);

 protected:
  void InitProperties() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  void ReadChecked(TPDFReaderDictionary* dictionary, std::unordered_set<int32_t>& reading, int32_t depth);
  void Invalidate(const QString& problem);

  bool FValid = false;
  QString FProblem;
  int32_t FWidth = 0, FHeight = 0, FBitsPerComponent = PDFInvalidValue;
  bool FImageMask = false, FInterpolate = false;
  std::string FColorSpaceName;
  int32_t FComponents = 0;
  std::vector<double> FDecode, FMatte;
  std::vector<int32_t> FColorKeyMask;
  TPDFRef<TPDFDocumentImage> FSoftMask, FMask;
  int32_t FSMaskInData = 0;
  std::string FIntent, FFilter;
  std::string FBaseColorSpaceName;
  int32_t FBaseComponents = 0, FHighValue = -1;
  std::vector<uint8_t> FLookupTable;
  TPDFRef<TPDFStream> FStream;
  TPDFRef<TPDFBase> FColorSpaceValue;
  TPDFRef<TPDFCustomColorSpace> FColorSpace;
  bool FColorSpaceMade = false;
  bool FHasDecodeKey = false;
  std::mutex FColorSpaceLock;
  QUuid FGuid;
  std::mutex FListenerLock;
  std::vector<IPDFDocumentImageListener*> FListeners;
};

void PDFRegisterXObjectClasses();
void PDFUnregisterXObjectClasses();

}  // namespace pdf

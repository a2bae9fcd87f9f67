#pragma once
// The base of every colour space of the model. The concrete spaces (device,
// CIE-based, ICC-based, indexed, separation and DeviceN, pattern) live with
// the renderer and are registered in the colour-space family; the
// repository makes them from a name or an array.
//
// The base fixes what every space shares: the component count, the
// alternate space, the conversion of one colour and of a row source of
// image samples, the default decode ranges and the handling of an image's
// "Decode" array, and the written form (a name, or an array starting with
// the name).
//
// Overloads: Transform has a non-virtual colour form and three virtual
// forms. A descendant that overrides one of them writes
// `using TPDFCustomColorSpace::Transform;` so the others stay visible.
//
// Threads: once read, a space is not changed; every conversion is const
// and may run on several threads at once.

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_deferred_object.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_image_scanline.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <string>
#include <vector>

namespace pdf {

// Made by the document writer; model objects write themselves through it.
class TPDFWriterHelper;
class TPDFDocumentRepository;
class TPDFResources;

// Puts a decoding row source (each component mapped through its range of an
// image's "Decode" array) in front of a source. The image codecs install it
// in their registration; without one the source stays as it is.
using TPDFDecodeScanlineSourceCreator =
    std::function<TPDFScanlineSourceRef(TPDFScanlineSourceRef source, const TDoubleRanges& ranges, int32_t width)>;
void PDFSetDecodeScanlineSourceCreator(TPDFDecodeScanlineSourceCreator creator);
TPDFScanlineSourceRef PDFCreateDecodeScanlineSource(TPDFScanlineSourceRef source, const TDoubleRanges& ranges,
                                                    int32_t width);

class TPDFCustomColorSpace : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFCustomColorSpace, TPDFObject, "")
 public:
  // The file layer's Write (token writer) stays visible beside the model forms.
  using TPDFBase::Write;
  TPDFCustomColorSpace() = default;
  ~TPDFCustomColorSpace() override;

  // --- Properties ---
  TPDFCustomColorSpace* AlternateColorSpace() const noexcept { return FAlternateColorSpace.Get(); }
  // References the new space and releases the old one.
  void SetAlternateColorSpace(TPDFCustomColorSpace* value);
  int32_t ComponentCount() const noexcept { return FComponentCount; }
  // Stores a changed count and runs CheckComponentCount.
  void SetComponentCount(int32_t value);
  // The key under which DoRead finds the space's array.
  const std::string& Name() const noexcept { return FName; }
  void SetName(const std::string& value) { FName = value; }
  bool IsInlineWriting() const noexcept { return FIsInlineWriting; }

  // --- Virtual slots, in order ---
  // 1. The component count; the base answers FComponentCount.
  virtual int32_t GetComponentCount() const;
  // 2. The source as it is, or a decoding source in front of it when the
  // image's "Decode" array differs from the default ranges.
  virtual TPDFScanlineSourceRef CreateDecodeScanlineSource(TPDFScanlineSourceRef source, IPDFDocumentImage* image,
                                                           int32_t imageWidth) const;
  // 3. Whether an array of that many elements is the space's array form.
  virtual bool IsValidArraySize(int32_t count) const;
  // 4. Checks the count just set; the base accepts 1, 3 and 4 and rejects
  // no other count.
  virtual void CheckComponentCount();
  // 5. Reads the array form (first element the family name); empty here.
  virtual void ReadArray(TPDFArray* array);
  // 6. Adds the name (the short one while writing an inline image);
  // descendants with parameters add their operands after it.
  virtual void WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const;
  // 7. The abbreviation used in inline images; the base gives GetTypeName.
  virtual QString GetShortTypeName() const;
  // 8. The colour in the alternate's terms; the base is Transform(color).
  virtual TPDFColor AlternateTransform(const TPDFColor& color) const;
  // 9. One range per component, 0 to 1, whatever the bits per component.
  virtual TDoubleRanges CreateDefaultDecodeArray(int32_t bitsPerComponent) const;
  // 10. The components in RGB terms (0..1 each); the base returns them unchanged.
  virtual std::vector<double> Transform(const std::vector<double>& components) const;
  // 11. An image's rows converted at the smaller of the image's size and the
  // requested one, scaled by the image to the requested size.
  virtual TPDFScanlineTransformationResult Transform(IPDFDocumentImage* image, TPDFScanlineSourceRef data,
                                                     const TPDFImageParameters& parameters) const;
  // 12. Rows of `width` samples in the space converted to RGB rows; the base
  // answers the null result.
  virtual TPDFScanlineTransformationResult Transform(TPDFScanlineSourceRef data, int32_t width) const;

  // True for a space whose colours paint nothing (the colorant "None").
  virtual bool PaintsNothing() const { return false; }
  // The colour the space starts with when "cs" or "CS" selects it: every
  // component 0 (black in DeviceGray and DeviceRGB, index 0; a space with
  // ranges clips it into them when it transforms).
  virtual TPDFColor GetInitialColor() const;

  // --- Non-virtual ---
  // The colour's components through Transform(components), its pattern kept.
  TPDFColor Transform(const TPDFColor& color) const;
  // Set and cleared around the writing of an inline image.
  void BeginInlineWriting() noexcept { FIsInlineWriting = true; }
  void EndInlineWriting() noexcept { FIsInlineWriting = false; }

  // The written form: an array filled by WriteArray (a device space
  // overrides it with its name).
  virtual TPDFRef<TPDFBase> Write(TPDFWriterHelper* helper) const;
  // Not supported for colour spaces: raises the write-not-supported error.
  [[noreturn]] void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const;

  // The first element of a colour-space array, or the name itself: the
  // family name ("" for other values).
  static std::string GetFamilyName(const TPDFBase* value);

 protected:
  void Initialize() override;
  void Finalize() override;
  void InitProperties() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;

  // For descendants that set the count without the check.
  void StoreComponentCount(int32_t value) noexcept { FComponentCount = value; }

 private:
  TPDFRef<TPDFCustomColorSpace> FAlternateColorSpace;
  int32_t FComponentCount = 0;
  bool FIsInlineWriting = false;
  std::string FName;
};

// The colour space of a raw value: a reference is followed; a name is the
// resources' colour space of that name, else the class registered for it (a
// device space), else nothing; an array makes the class registered for its
// first element (a five-element array the one of its attributes' "Subtype",
// DeviceN without one), which reads the array. Anything else gives nullptr,
// and so does nesting past the limits (a space that holds itself).
// Structural errors of an array raise EPDFAbortException.
TPDFRef<TPDFCustomColorSpace> PDFCreateColorSpace(TPDFDocumentRepository* repository, TPDFBase* raw,
                                                  const TPDFResources* resources = nullptr);
// A space of the class registered under the name, not read (nullptr for none).
TPDFRef<TPDFCustomColorSpace> PDFCreateColorSpace(TPDFDocumentRepository* repository, const std::string& name);
// The "ColorSpace" dictionary of a resources object; new names "CS1" ...
class TPDFColorSpaces : public TPDFObjectList<void> {
  PDF_OBJECT_CLASS(TPDFColorSpaces, TPDFObjectList<void>, "ColorSpace")
 public:
  std::string GetResourcePrefix() const override { return "CS"; }
  // The colour space of an entry, made on first use; false when the list has
  // no such entry (or it cannot be read).
  bool TryGetColorSpace(const std::string& name, TPDFCustomColorSpace*& colorSpace);
  // The entry's colour space, else a space named directly ("DeviceRGB",
  // "Pattern"), made once per list; nullptr for neither.
  TPDFCustomColorSpace* GetColorSpace(const std::string& name);

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override { ReadList(dictionary); }

 private:
  std::mutex FLock;
  std::unordered_map<std::string, TPDFRef<TPDFCustomColorSpace>> FNamedSpaces;
};

// Registers the list classes of colour spaces, shadings and patterns and the
// way their entries are made; unregisters them.
void PDFRegisterColorSpaceResourceClasses();
void PDFUnregisterColorSpaceResourceClasses();

// A reference as the object it names (nullptr when none); anything else as it is.
TPDFBase* PDFResolveObject(TPDFDocumentRepository* repository, TPDFBase* value);

}  // namespace pdf

#pragma once
// The base of the shadings: reads a shading dictionary (colour space,
// background, bounding box, anti-aliasing, one function or one per colour
// component) and evaluates its functions into colours. The concrete types
// (function-based, axial, radial ...) register their class under their
// "ShadingType" with PDFRegisterShadingClass; the list of a resources'
// "Shading" dictionary makes them on first use.
//
// Threads: read once, then immutable; TransformFunction may run on several
// threads at once.

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_deferred_object.h"
#include "pdf/document/pdf_function_base.h"

#include <memory>
#include <vector>

namespace pdf {

// What paints a shading; the renderer's painters implement it.
class IPDFShadingPainter {
 public:
  virtual ~IPDFShadingPainter() = default;
};

class TPDFCustomShading : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFCustomShading, TPDFObject, "ShadingItem")
 public:
  using TPDFBase::Write;
  TPDFCustomShading() = default;
  ~TPDFCustomShading() override;

  const TPDFColor& BackgroundColor() const noexcept { return FBackgroundColor; }
  void SetBackgroundColor(const TPDFColor& value) { FBackgroundColor = value; }
  const TPDFRectangle& BoundingBox() const noexcept { return FBoundingBox; }
  void SetBoundingBox(const TPDFRectangle& value) { FBoundingBox = value; }
  TPDFCustomColorSpace* ColorSpace() const noexcept { return FColorSpace.Get(); }
  void SetColorSpace(TPDFCustomColorSpace* value) { FColorSpace = TPDFRef<TPDFCustomColorSpace>(value); }
  // Only functions: entries that parsed to nothing are left out.
  const TPDFFunctionList& Functions() const noexcept { return FFunctions; }
  void SetFunctions(TPDFFunctionList value) { FFunctions = std::move(value); }
  bool UseAntiAliasing() const noexcept { return FUseAntiAliasing; }
  void SetUseAntiAliasing(bool value) { FUseAntiAliasing = value; }

  // --- Virtual slots, in order ---
  // The "ShadingType"; -1 here.
  virtual int32_t GetShadingType() const { return -1; }
  // The painter of the type; none here.
  virtual std::shared_ptr<IPDFShadingPainter> CreatePainter() const { return nullptr; }
  // Inputs of the functions: 1 (2 for the function-based type).
  virtual int32_t GetFunctionInputCount() const { return 1; }
  virtual bool IsFunctionRequired() const { return true; }

  // The colour at the arguments: without functions the arguments are the
  // components; one function gives them all; several are evaluated at the
  // same arguments and joined in order. The colour space converts them.
  TPDFColor TransformFunction(const std::vector<double>& arguments) const;

  // "ShadingType", "ColorSpace", "Background" (unless null), "BBox" (unless
  // null), "AntiAlias", "Function" (one, or an array of several).
  virtual void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const;
  // The shading as an indirect object of the file being written: the
  // helper's dictionary filled by Write.
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

 protected:
  void Initialize() override;
  void Finalize() override;
  // Aborts (EPDFAbortException) when a required "Function" is missing.
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TPDFColor FBackgroundColor = TPDFColor::Null();
  TPDFRectangle FBoundingBox = TPDFRectangle::Null();
  TPDFRef<TPDFCustomColorSpace> FColorSpace;
  TPDFFunctionList FFunctions;
  bool FUseAntiAliasing = false;
};

// The class of a "ShadingType" (registered by the renderer's start-up).
void PDFRegisterShadingClass(int32_t shadingType, TPDFObjectClass objectClass);
void PDFUnregisterShadingClass(int32_t shadingType);
// The shading of a raw value (a reference, a dictionary or a stream); nullptr
// when its type has no class or it cannot be read.
TPDFRef<TPDFCustomShading> PDFCreateShading(TPDFDocumentRepository* repository, TPDFBase* raw,
                                            TPDFObject* parent = nullptr);

// The "Shading" dictionary of a resources object; new names "S1", "S2" ...
class TPDFShadings : public TPDFObjectList<void> {
  PDF_OBJECT_CLASS(TPDFShadings, TPDFObjectList<void>, "Shading")
 public:
  std::string GetResourcePrefix() const override { return "S"; }
  // The shading of the name, made on first use; nullptr for none.
  TPDFCustomShading* GetShading(const std::string& name);

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override { ReadList(dictionary); }
};

}  // namespace pdf

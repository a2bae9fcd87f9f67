#pragma once
// Patterns: the base with its matrix, the shading pattern (type 2: a
// shading and a graphics-state dictionary) and the tiling pattern (type 1:
// a cell of content repeated by XStep and YStep), and the list of a
// resources' "Pattern" dictionary, which makes them on first use.
//
// A shading pattern keeps its "ExtGState" as a parameter block; a tiling
// pattern keeps its cell as a command list, parsed on first use with the
// pattern's resources by the content-stream parser the render layer
// installs (TPDFCommandList::Read).

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_deferred_object.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_shading_base.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace pdf {

class TPDFResources;
class TPDFCommandList;

class TPDFCustomPattern : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFCustomPattern, TPDFObject, "Pattern")
 public:
  using TPDFBase::Write;
  const TPDFTransformationMatrix& Matrix() const noexcept { return FMatrix; }
  void SetMatrix(const TPDFTransformationMatrix& value) { FMatrix = value; }
  // The "PatternType"; the invalid marker here.
  virtual int32_t GetPatternType() const { return PDFInvalidValue; }
  // "PatternType" and "Matrix" (left out when null or the identity).
  virtual void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const;
  // The pattern as an indirect object of the file being written: the
  // helper's dictionary filled by Write (a tiling pattern's cell as its
  // stream data).
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TPDFTransformationMatrix FMatrix = TPDFTransformationMatrix::Null();
};

class TPDFShadingPattern : public TPDFCustomPattern {
  PDF_OBJECT_CLASS(TPDFShadingPattern, TPDFCustomPattern, "Pattern")
 public:
  int32_t GetPatternType() const override { return 2; }
  TPDFCustomShading* Shading() const noexcept { return FShading.Get(); }
  void SetShading(TPDFCustomShading* value) { FShading = TPDFRef<TPDFCustomShading>(value); }
  // The parameters of the "ExtGState" entry; a read pattern always has a
  // block (without the entry one with no assigned values).
  TPDFGraphicsStateParameters* GraphicsState() const noexcept { return FGraphicsState.Get(); }
  void SetGraphicsState(TPDFGraphicsStateParameters* value) {
    FGraphicsState = TPDFRef<TPDFGraphicsStateParameters>(value);
  }
  // Adds "Shading" in place and, when the block has assigned values,
  // "ExtGState" in place.
  void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const override;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TPDFRef<TPDFGraphicsStateParameters> FGraphicsState;
  TPDFRef<TPDFCustomShading> FShading;
};

class TPDFTilingPattern : public TPDFCustomPattern {
  PDF_OBJECT_CLASS(TPDFTilingPattern, TPDFCustomPattern, "Pattern")
 public:
  using TPDFCustomPattern::Write;
  static constexpr int32_t FColoredPaintType = 1;
  static constexpr int32_t FUncoloredPaintType = 2;

  int32_t GetPatternType() const override { return 1; }
  const TPDFRectangle& BoundingBox() const noexcept { return FBoundingBox; }
  void SetBoundingBox(const TPDFRectangle& value) { FBoundingBox = value; }
  bool Colored() const noexcept { return FColored; }
  void SetColored(bool value) { FColored = value; }
  uint8_t TilingType() const noexcept { return FTilingType; }
  void SetTilingType(uint8_t value) { FTilingType = value; }
  double XStep() const noexcept { return FXStep; }
  double YStep() const noexcept { return FYStep; }
  void SetXStep(double value) { FXStep = value; }
  void SetYStep(double value) { FYStep = value; }
  // Not owned: the repository shares resources between their holders.
  TPDFResources* Resources() const noexcept { return FResources.Get(); }
  void SetResources(TPDFResources* value);
  // The cell as commands: parsed from the cell's content on first use with
  // the repository and the pattern's resources (an empty list when no
  // parser is installed or there is no content). Never nullptr.
  TPDFCommandList* Commands() const;
  // Replaces the cell by the commands (nullptr: an empty cell).
  void SetCommands(TPDFCommandList* commands);
  // The cell's content as read or last set (decoded stream data; empty
  // after SetCommands).
  const std::vector<uint8_t>& CommandData() const noexcept { return FCommandData; }
  // Replaces the cell by the commands parsed from the bytes.
  void SetCommandData(std::vector<uint8_t> data);
  // The cell as it is written: the command list's content once the list
  // is made, else the content as read.
  std::vector<uint8_t> CellData() const;

  // A new pattern of the repository with the matrix, box, steps and colour flag.
  static TPDFRef<TPDFTilingPattern> Create(TPDFDocumentRepository* repository, const TPDFTransformationMatrix& matrix,
                                           const TPDFRectangle& boundingBox, double xStep, double yStep,
                                           bool colored);
  // Maps the bounding box onto a bitmap of width × height pixels (the
  // identity for a box without width or height).
  TPDFTransformationMatrix CreateMatrix(int32_t width, int32_t height) const;

  // The base entries, "TilingType", "PaintType", "BBox" (unless null),
  // "XStep", "YStep", "Resources" and "Length". The resources go as the
  // reference they were read under; resources without a number become an
  // object of their own through the helper (in place without one).
  void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const override;
  // The written stream: that dictionary with the cell's content as its data.
  TPDFRef<TPDFStream> Write(TPDFWriterHelper* helper) const;

 protected:
  // Refuses (EPDFAbortException) an XStep or YStep of 0 (or not finite)
  // and a bounding box without width or height.
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TPDFRectangle FBoundingBox = TPDFRectangle::Null();
  bool FColored = true;
  std::vector<uint8_t> FCommandData;
  mutable TPDFRef<TPDFReferencedObject> FCommands;  // a TPDFCommandList
  // The list stands for the cell (set, or parsed by an installed parser).
  mutable bool FCommandsAreCell = false;
  mutable std::mutex FCommandsLock;
  TPDFRef<TPDFResources> FResources;
  uint8_t FTilingType = 0;
  double FXStep = 1;
  double FYStep = 1;
};

// The pattern of a raw value (a reference, a dictionary or a stream):
// "PatternType" 1 or 2; nullptr for others or when it cannot be read.
TPDFRef<TPDFCustomPattern> PDFCreatePattern(TPDFDocumentRepository* repository, TPDFBase* raw,
                                            TPDFObject* parent = nullptr);

// The "Pattern" dictionary of a resources object; new names "Ptrn1" ...
class TPDFPatterns : public TPDFObjectList<void> {
  PDF_OBJECT_CLASS(TPDFPatterns, TPDFObjectList<void>, "Pattern")
 public:
  std::string GetResourcePrefix() const override { return "Ptrn"; }
  TPDFCustomPattern* GetPattern(const std::string& name);

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override { ReadList(dictionary); }
};

}  // namespace pdf

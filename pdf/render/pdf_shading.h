#pragma once
// The shading types the renderer paints: function-based (1), axial (2),
// radial (3), free-form and lattice-form Gouraud triangle meshes (4, 5),
// Coons and tensor-product patch meshes (6, 7). Each reads its own keys
// after the base's (colour space, background, box, functions); the meshes
// keep their decoded stream data and hand out triangles or patches one at a
// time while they are painted, so nothing of a mesh is held beside its data.
//
// Threads: read once, then immutable.

#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_shading_base.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pdf {

// Shadings of one parameter along an axis (the axial and radial types).
class TPDFGradientShading : public TPDFCustomShading {
  PDF_OBJECT_CLASS(TPDFGradientShading, TPDFCustomShading, "ShadingItem")
 public:
  using TPDFCustomShading::Write;
  struct TDomain {
    double First = 0;
    double Second = 1;
  };
  const TDomain& Domain() const noexcept { return FDomain; }
  void SetDomain(TDomain value) { FDomain = value; }
  // Extend before the start (ExtendX) and after the end (ExtendY).
  bool ExtendX() const noexcept { return FExtendX; }
  bool ExtendY() const noexcept { return FExtendY; }
  void SetExtend(bool start, bool end) {
    FExtendX = start;
    FExtendY = end;
  }
  // The axis: start point in Left/Top, end point in Right/Bottom (not normalised).
  const TRectF& Bounds() const noexcept { return FBounds; }
  void SetBounds(const TRectF& value) { FBounds = value; }

  std::shared_ptr<IPDFShadingPainter> CreatePainter() const override;
  // The number of numbers "Coords" must have; 0 here.
  virtual int32_t GetCoordinateCount() const { return 0; }
  // "Domain", "Extend" and "Coords" after the base's entries.
  void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const override;

 protected:
  // Takes the numbers of an exactly sized "Coords".
  virtual void ReadCoordinates(const std::vector<double>& coordinates);
  virtual void WriteCoordinates(std::vector<double>& coordinates) const;
  // "Domain": a non-zero even count of numbers, else the read aborts.
  // "Extend": exactly two booleans. "Coords": exactly the type's count.
  void DoRead(TPDFReaderDictionary* dictionary) override;

  TRectF FBounds;

 private:
  TDomain FDomain;
  bool FExtendX = false;
  bool FExtendY = false;
};

class TPDFAxialShading : public TPDFGradientShading {
  PDF_OBJECT_CLASS(TPDFAxialShading, TPDFGradientShading, "ShadingItem")
 public:
  int32_t GetShadingType() const override { return 2; }
  std::shared_ptr<IPDFShadingPainter> CreatePainter() const override;
  int32_t GetCoordinateCount() const override { return 4; }

 protected:
  void ReadCoordinates(const std::vector<double>& coordinates) override;
  void WriteCoordinates(std::vector<double>& coordinates) const override;
};

class TPDFRadialShading : public TPDFGradientShading {
  PDF_OBJECT_CLASS(TPDFRadialShading, TPDFGradientShading, "ShadingItem")
 public:
  int32_t GetShadingType() const override { return 3; }
  std::shared_ptr<IPDFShadingPainter> CreatePainter() const override;
  int32_t GetCoordinateCount() const override { return 6; }
  // r0 and r1, each at least 0; the centres are the axis of Bounds.
  struct TRadius {
    double R0 = 0;
    double R1 = 0;
  };
  const TRadius& Radius() const noexcept { return FRadius; }
  void SetRadius(TRadius value) { FRadius = {std::max(0.0, value.R0), std::max(0.0, value.R1)}; }

 protected:
  void ReadCoordinates(const std::vector<double>& coordinates) override;
  void WriteCoordinates(std::vector<double>& coordinates) const override;

 private:
  TRadius FRadius;
};

// Type 1: a function of two inputs over its domain, mapped by its matrix.
class TPDFFunctionBasedShading : public TPDFCustomShading {
  PDF_OBJECT_CLASS(TPDFFunctionBasedShading, TPDFCustomShading, "ShadingItem")
 public:
  using TPDFCustomShading::Write;
  int32_t GetShadingType() const override { return 1; }
  std::shared_ptr<IPDFShadingPainter> CreatePainter() const override;
  int32_t GetFunctionInputCount() const override { return 2; }
  // x0 x1 y0 y1 (default 0 1 0 1).
  const std::array<double, 4>& Domain() const noexcept { return FDomain; }
  void SetDomain(const std::array<double, 4>& value) { FDomain = value; }
  // Domain space to shading space (the identity by default).
  const TPDFTransformationMatrix& Matrix() const noexcept { return FMatrix; }
  void SetMatrix(const TPDFTransformationMatrix& value) { FMatrix = value; }
  void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const override;

 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  std::array<double, 4> FDomain{0, 1, 0, 1};
  TPDFTransformationMatrix FMatrix = TPDFTransformationMatrix::Create();
};

// A vertex of a mesh: its point in shading space and its values (the colour
// components, or the one parameter of the function).
struct TPDFMeshVertex {
  double X = 0;
  double Y = 0;
  std::array<float, 32> Values{};
};

// A patch: the 16 points p_ij of its tensor form (index 4·i + j, i along u,
// j along v) and the values at the corners (u, v) = (0,0), (0,1), (1,1), (1,0).
struct TPDFMeshPatch {
  std::array<double, 32> Points{};  // x, y of p_ij at 2·(4·i + j)
  std::array<std::array<float, 32>, 4> Values{};
};

// Types 4 to 7: the bit layout and the data.
class TPDFMeshShading : public TPDFCustomShading {
  PDF_OBJECT_CLASS(TPDFMeshShading, TPDFCustomShading, "ShadingItem")
 public:
  using TPDFCustomShading::Write;
  std::shared_ptr<IPDFShadingPainter> CreatePainter() const override;
  bool IsFunctionRequired() const override { return false; }
  int32_t BitsPerCoordinate() const noexcept { return FBitsPerCoordinate; }
  int32_t BitsPerComponent() const noexcept { return FBitsPerComponent; }
  int32_t BitsPerFlag() const noexcept { return FBitsPerFlag; }
  const std::vector<double>& Decode() const noexcept { return FDecode; }
  // Values per vertex: 1 with a function, else the colour space's components.
  int32_t ValueCount() const noexcept { return FValueCount; }
  const std::vector<uint8_t>& Data() const noexcept { return FData; }
  void SetData(std::vector<uint8_t> data) { FData = std::move(data); }
  // True for the patch types (6, 7).
  virtual bool IsPatchMesh() const { return false; }

  // Calls `triangle` for each triangle of a triangle mesh, in the data's
  // order, at most `limit` times; stops when it answers false.
  virtual void ForEachTriangle(int32_t limit,
                               const std::function<bool(const TPDFMeshVertex&, const TPDFMeshVertex&,
                                                        const TPDFMeshVertex&)>& triangle) const;
  // Calls `patch` for each patch of a patch mesh likewise.
  virtual void ForEachPatch(int32_t limit, const std::function<bool(const TPDFMeshPatch&)>& patch) const;

  void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const override;

 protected:
  // Aborts the read when a bit width is not one PDF allows or "Decode" is short.
  void DoRead(TPDFReaderDictionary* dictionary) override;

  // Reads bits of the data, high bit first.
  class TBitReader {
   public:
    explicit TBitReader(const std::vector<uint8_t>& data) : FData(data) {}
    // False past the end.
    bool Read(int32_t bits, uint64_t& value);
    void Align() { FBit = (FBit + 7) & ~uint64_t(7); }
    bool AtEnd() const { return FBit >= uint64_t(FData.size()) * 8; }

   private:
    const std::vector<uint8_t>& FData;
    uint64_t FBit = 0;
  };
  bool ReadPoint(TBitReader& reader, double& x, double& y) const;
  bool ReadValues(TBitReader& reader, std::array<float, 32>& values) const;

 private:
  int32_t FBitsPerCoordinate = 0;
  int32_t FBitsPerComponent = 0;
  int32_t FBitsPerFlag = 0;
  std::vector<double> FDecode;
  int32_t FValueCount = 0;
  std::vector<uint8_t> FData;
};

// Type 4: vertices with flags (0 starts a triangle, 1 and 2 go on from an edge).
class TPDFFreeFormMeshShading : public TPDFMeshShading {
  PDF_OBJECT_CLASS(TPDFFreeFormMeshShading, TPDFMeshShading, "ShadingItem")
 public:
  int32_t GetShadingType() const override { return 4; }
  void ForEachTriangle(int32_t limit,
                       const std::function<bool(const TPDFMeshVertex&, const TPDFMeshVertex&, const TPDFMeshVertex&)>&
                           triangle) const override;
};

// Type 5: rows of "VerticesPerRow" vertices, two triangles per cell.
class TPDFLatticeFormMeshShading : public TPDFMeshShading {
  PDF_OBJECT_CLASS(TPDFLatticeFormMeshShading, TPDFMeshShading, "ShadingItem")
 public:
  int32_t GetShadingType() const override { return 5; }
  int32_t VerticesPerRow() const noexcept { return FVerticesPerRow; }
  void ForEachTriangle(int32_t limit,
                       const std::function<bool(const TPDFMeshVertex&, const TPDFMeshVertex&, const TPDFMeshVertex&)>&
                           triangle) const override;
  void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const override;

 protected:
  // Aborts the read when "VerticesPerRow" is below 2.
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  int32_t FVerticesPerRow = 0;
};

// Type 6: Coons patches (12 boundary points); type 7: tensor-product
// patches (16 points). Flags 1 to 3 share an edge of the previous patch.
class TPDFCoonsPatchMeshShading : public TPDFMeshShading {
  PDF_OBJECT_CLASS(TPDFCoonsPatchMeshShading, TPDFMeshShading, "ShadingItem")
 public:
  int32_t GetShadingType() const override { return 6; }
  bool IsPatchMesh() const override { return true; }
  void ForEachPatch(int32_t limit, const std::function<bool(const TPDFMeshPatch&)>& patch) const override;

 protected:
  virtual bool HasInnerPoints() const { return false; }
};

class TPDFTensorPatchMeshShading : public TPDFCoonsPatchMeshShading {
  PDF_OBJECT_CLASS(TPDFTensorPatchMeshShading, TPDFCoonsPatchMeshShading, "ShadingItem")
 public:
  int32_t GetShadingType() const override { return 7; }

 protected:
  bool HasInnerPoints() const override { return true; }
};

// Registers the seven types under their "ShadingType" (the renderer's start-up).
void PDFRegisterShadingClasses();
void PDFUnregisterShadingClasses();

}  // namespace pdf

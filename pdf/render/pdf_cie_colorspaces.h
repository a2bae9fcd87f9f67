#pragma once
// The CIE-based colour spaces CalGray, CalRGB and Lab: components to CIE
// XYZ, XYZ to sRGB by one of two fixed matrices (chosen by the white point:
// Z below 1 is a D50 white, else D65) and the sRGB curve. CalGray shows the
// lightness L* of the gray value.

#include "pdf/document/pdf_colorspace_base.h"

namespace pdf {

struct TPDFCIEColor {
  double X = 0;
  double Y = 0;
  double Z = 0;
  // Three elements, each max(0, value) (a non-number counts as 0); else 0, 0, 0.
  static TPDFCIEColor Create(const TPDFArray* array);
  static TPDFCIEColor Create(double x, double y, double z) { return {x, y, z}; }
  bool IsEmpty() const { return X == 0 && Y == 0 && Z == 0; }
  TPDFRef<TPDFArray> Write() const;
};

struct TPDFGamma {
  double FBlue = 1;
  double FGreen = 1;
  double FRed = 1;
  static TPDFGamma Create() { return {}; }
  // Red, green, blue from a three-element array; (1, 1, 1) otherwise.
  static TPDFGamma Create(const TPDFArray* array);
  bool IsDefault() const { return FBlue == 1 && FGreen == 1 && FRed == 1; }
  TPDFRef<TPDFArray> Write() const;
};

struct TPDFColorSpaceMatrix {
  double FXA = 1, FYA = 0, FZA = 0;
  double FXB = 0, FYB = 1, FZB = 0;
  double FXC = 0, FYC = 0, FZC = 1;
  static TPDFColorSpaceMatrix Create() { return {}; }
  // Nine elements in the order of the PDF array; the identity otherwise.
  static TPDFColorSpaceMatrix Create(const TPDFArray* array);
  bool IsIdentity() const;
  TPDFRef<TPDFArray> Write() const;
};

class TPDFCIEBasedColorSpace : public TPDFCustomColorSpace {
  PDF_OBJECT_CLASS(TPDFCIEBasedColorSpace, TPDFCustomColorSpace, "")
 public:
  using TPDFCustomColorSpace::Transform;
  bool IsValidArraySize(int32_t count) const override { return count == 2; }
  // [/CalGray dict], [/CalRGB dict] (exactly two elements), [/Lab dict]:
  // "WhitePoint" required with X > 0, Y = 1, Z > 0, else EPDFAbortException.
  void ReadArray(TPDFArray* array) override;
  void WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const override;
  // Rows: each pixel through the space's conversion to RGB.
  TPDFScanlineTransformationResult Transform(TPDFScanlineSourceRef data, int32_t width) const override;
  const TPDFCIEColor& WhitePoint() const noexcept { return FWhitePoint; }
  const TPDFCIEColor& BlackPoint() const noexcept { return FBlackPoint; }

 protected:
  // Reads the parameter dictionary.
  virtual void ReadParameters(TPDFDictionary* dictionary);
  // Adds the class's own keys to the written dictionary.
  virtual void WriteParameters(TPDFDictionary* dictionary) const { (void)dictionary; }
  // Whether the array must have exactly two elements.
  virtual bool RequiresTwoElements() const { return true; }
  void DoRead(TPDFReaderDictionary* dictionary) override;

  TPDFCIEColor FWhitePoint;
  TPDFCIEColor FBlackPoint;
};

class TPDFCalGrayColorSpace : public TPDFCIEBasedColorSpace {
  PDF_OBJECT_CLASS(TPDFCalGrayColorSpace, TPDFCIEBasedColorSpace, "CalGray")
 public:
  int32_t GetComponentCount() const override { return 1; }
  // L = 116 × (BY + A^Γ × (WY − BY))^(1/3) − 16, shown as gray L / 100.
  std::vector<double> Transform(const std::vector<double>& components) const override;
  double GammaValue() const noexcept { return FGammaValue; }

 protected:
  void ReadParameters(TPDFDictionary* dictionary) override;
  void WriteParameters(TPDFDictionary* dictionary) const override;

 private:
  double FGammaValue = 1;
};

class TPDFCalRGBColorSpace : public TPDFCIEBasedColorSpace {
  PDF_OBJECT_CLASS(TPDFCalRGBColorSpace, TPDFCIEBasedColorSpace, "CalRGB")
 public:
  int32_t GetComponentCount() const override { return 3; }
  // X, Y, Z = the matrix applied to A^GR, B^GG, C^GB.
  std::vector<double> Transform(const std::vector<double>& components) const override;
  const TPDFGamma& Gamma() const noexcept { return FGamma; }
  const TPDFColorSpaceMatrix& Matrix() const noexcept { return FMatrix; }

 protected:
  void ReadParameters(TPDFDictionary* dictionary) override;
  void WriteParameters(TPDFDictionary* dictionary) const override;

 private:
  TPDFGamma FGamma;
  TPDFColorSpaceMatrix FMatrix;
};

class TPDFLabColorSpace : public TPDFCIEBasedColorSpace {
  PDF_OBJECT_CLASS(TPDFLabColorSpace, TPDFCIEBasedColorSpace, "Lab")
 public:
  int32_t GetComponentCount() const override { return 3; }
  // L* clamped to 0..100, a* and b* as given, clamped to their ranges.
  std::vector<double> Transform(const std::vector<double>& components) const override;
  // [0 100], [amin amax], [bmin bmax].
  TDoubleRanges CreateDefaultDecodeArray(int32_t bitsPerComponent) const override;
  // Image rows: the samples mapped through the image's decode ranges, then
  // converted (no separate /Decode stage).
  TPDFScanlineTransformationResult Transform(IPDFDocumentImage* image, TPDFScanlineSourceRef data,
                                             const TPDFImageParameters& parameters) const override;
  TPDFScanlineTransformationResult Transform(TPDFScanlineSourceRef data, int32_t width) const override;
  const TDoubleRange& RangeA() const noexcept { return FRangeA; }
  const TDoubleRange& RangeB() const noexcept { return FRangeB; }

 protected:
  void InitProperties() override;
  void ReadParameters(TPDFDictionary* dictionary) override;
  void WriteParameters(TPDFDictionary* dictionary) const override;
  bool RequiresTwoElements() const override { return false; }

 private:
  TDoubleRange FRangeA{-100, 100};
  TDoubleRange FRangeB{-100, 100};
};

}  // namespace pdf

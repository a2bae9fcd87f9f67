#pragma once
// The concrete colour spaces: the device spaces, ICCBased, Indexed, the
// special spaces Separation, DeviceN and NChannel, and Pattern (the CIE
// spaces are in pdf_cie_colorspaces.h). No colour management is done: an
// ICC profile is kept, colours go through its alternate space; DeviceCMYK
// goes through the sixteen-corner table.
//
// Every space is immutable after reading; its conversions may run on any
// number of threads at once.

#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_function_base.h"

#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace pdf {

// --- Device spaces ---

class TPDFCustomDeviceColorSpace : public TPDFCustomColorSpace {
  PDF_OBJECT_CLASS(TPDFCustomDeviceColorSpace, TPDFCustomColorSpace, "")
 public:
  using TPDFCustomColorSpace::Transform;
  // Components outside 0..1 are clamped.
  std::vector<double> Transform(const std::vector<double>& components) const override;
  // The colour in RGB (gray g as (g, g, g); CMYK through the corner table).
  TPDFColor AlternateTransform(const TPDFColor& color) const override;
  // Rows of image samples converted to RGB (grey stays grey).
  TPDFScanlineTransformationResult Transform(TPDFScanlineSourceRef data, int32_t width) const override;
  // A space without a repository, as the colour operators make one.
  template <class T>
  static TPDFRef<T> Create() {
    return PDFCreateObject<T>(nullptr);
  }
};

class TPDFGrayDeviceColorSpace : public TPDFCustomDeviceColorSpace {
  PDF_OBJECT_CLASS(TPDFGrayDeviceColorSpace, TPDFCustomDeviceColorSpace, "DeviceGray")
 public:
  int32_t GetComponentCount() const override { return 1; }
  QString GetShortTypeName() const override { return QStringLiteral("G"); }
};

class TPDFRGBDeviceColorSpace : public TPDFCustomDeviceColorSpace {
  PDF_OBJECT_CLASS(TPDFRGBDeviceColorSpace, TPDFCustomDeviceColorSpace, "DeviceRGB")
 public:
  int32_t GetComponentCount() const override { return 3; }
  QString GetShortTypeName() const override { return QStringLiteral("RGB"); }
};

class TPDFCMYKDeviceColorSpace : public TPDFCustomDeviceColorSpace {
  PDF_OBJECT_CLASS(TPDFCMYKDeviceColorSpace, TPDFCustomDeviceColorSpace, "DeviceCMYK")
 public:
  int32_t GetComponentCount() const override { return 4; }
  QString GetShortTypeName() const override { return QStringLiteral("CMYK"); }
  // Black: 0 0 0 1.
  TPDFColor GetInitialColor() const override { return {{0.0, 0.0, 0.0, 1.0}, nullptr, false}; }
};

// --- ICCBased ---

class TPDFICCBasedColorSpace : public TPDFCustomColorSpace {
  PDF_OBJECT_CLASS(TPDFICCBasedColorSpace, TPDFCustomColorSpace, "ICCBased")
 public:
  using TPDFCustomColorSpace::Transform;
  // [/ICCBased stream]: "N" (1 to the component limit) required; "Alternate"
  // when it has N components, else the device space of N; "Range" of 2 × N
  // numbers. Anything else aborts (EPDFAbortException).
  void ReadArray(TPDFArray* array) override;
  void WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const override;
  // Clipped to the ranges, then through the alternate.
  std::vector<double> Transform(const std::vector<double>& components) const override;
  TDoubleRanges CreateDefaultDecodeArray(int32_t bitsPerComponent) const override;
  // Rows through the alternate space.
  TPDFScanlineTransformationResult Transform(TPDFScanlineSourceRef data, int32_t width) const override;
  const std::vector<uint8_t>& Data() const noexcept { return FData; }
  const TDoubleRanges& Ranges() const noexcept { return FRanges; }

 private:
  std::vector<uint8_t> FData;
  TDoubleRanges FRanges;
};

// --- Indexed ---

class TPDFIndexedColorSpace : public TPDFCustomColorSpace {
  PDF_OBJECT_CLASS(TPDFIndexedColorSpace, TPDFCustomColorSpace, "Indexed")
 public:
  using TPDFCustomColorSpace::Transform;
  int32_t GetComponentCount() const override { return 1; }
  bool IsValidArraySize(int32_t count) const override { return count == 4; }
  QString GetShortTypeName() const override { return QStringLiteral("I"); }
  // [/Indexed base hival lookup]: hival clamped to 0..255, the table cut or
  // padded with zero bytes to base components × (hival + 1).
  void ReadArray(TPDFArray* array) override;
  void WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const override;
  // One component: the table entry of the rounded index (ties to even; an
  // index outside 0..hival uses the nearest end) through the base space.
  std::vector<double> Transform(const std::vector<double>& components) const override;
  // [0, 2^bits - 1].
  TDoubleRanges CreateDefaultDecodeArray(int32_t bitsPerComponent) const override;
  // Image rows: /Decode (in index units), the lookup, the resampler, then
  // the base space's row conversion.
  TPDFScanlineTransformationResult Transform(IPDFDocumentImage* image, TPDFScanlineSourceRef data,
                                             const TPDFImageParameters& parameters) const override;

  TPDFCustomColorSpace* BaseColorSpace() const noexcept { return AlternateColorSpace(); }
  int32_t MaxIndex() const noexcept { return FMaxIndex; }
  const std::vector<uint8_t>& LookupTable() const noexcept { return FLookupTable; }

 private:
  int32_t FMaxIndex = PDFInvalidValue;
  std::vector<uint8_t> FLookupTable;
};

// --- Special spaces ---

class TPDFSpecialColorSpace : public TPDFCustomColorSpace {
  PDF_OBJECT_CLASS(TPDFSpecialColorSpace, TPDFCustomColorSpace, "")
 public:
  using TPDFCustomColorSpace::Transform;
  // The tint transform's outputs through the alternate.
  std::vector<double> Transform(const std::vector<double>& components) const override;
  // Every tint 1.0 (the full colorant).
  TPDFColor GetInitialColor() const override;
  // Rows: each pixel through the tint transform and the alternate.
  TPDFScanlineTransformationResult Transform(TPDFScanlineSourceRef data, int32_t width) const override;
  void WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const override;
  TPDFCustomFunction* TintTransform() const noexcept { return FTintTransform.Get(); }

 protected:
  // Elements 2 (the alternate) and 3 (the tint transform, whose outputs must
  // match the alternate's components).
  void ReadSpecialPart(TPDFArray* array);
  // The colorant element (1) of the written array.
  // A placeholder 0 here.
  virtual TPDFRef<TPDFBase> WriteColorants() const;

 private:
  TPDFRef<TPDFCustomFunction> FTintTransform;
};

class TPDFSeparationColorSpace : public TPDFSpecialColorSpace {
  PDF_OBJECT_CLASS(TPDFSeparationColorSpace, TPDFSpecialColorSpace, "Separation")
 public:
  int32_t GetComponentCount() const override { return 1; }
  bool IsValidArraySize(int32_t count) const override { return count == 4; }
  void ReadArray(TPDFArray* array) override;
  // The colorant "None" paints nothing.
  bool PaintsNothing() const override { return FColorantName == "None"; }
  const std::string& ColorantName() const noexcept { return FColorantName; }

 protected:
  TPDFRef<TPDFBase> WriteColorants() const override;

 private:
  std::string FColorantName;
};

class TPDFDeviceNColorSpace : public TPDFSpecialColorSpace {
  PDF_OBJECT_CLASS(TPDFDeviceNColorSpace, TPDFSpecialColorSpace, "DeviceN")
 public:
  bool IsValidArraySize(int32_t count) const override { return count == 4 || count == 5; }
  void ReadArray(TPDFArray* array) override;
  // Every colorant "None".
  bool PaintsNothing() const override;
  const std::vector<std::string>& Names() const noexcept { return FNames; }

 protected:
  TPDFRef<TPDFBase> WriteColorants() const override;

 private:
  std::vector<std::string> FNames;
};

class TPDFNChannelColorSpace : public TPDFDeviceNColorSpace {
  PDF_OBJECT_CLASS(TPDFNChannelColorSpace, TPDFDeviceNColorSpace, "NChannel")
 public:
  bool IsValidArraySize(int32_t count) const override { return count == 5; }
  void CheckComponentCount() override {}
  void ReadArray(TPDFArray* array) override;
  void WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const override;
  const std::vector<TPDFRef<TPDFSeparationColorSpace>>& Colorants() const noexcept { return FColorants; }
  const std::vector<std::string>& Components() const noexcept { return FComponents; }
  // The "Process" colour space (the tint transform keeps converting through
  // the alternate it was made for).
  TPDFCustomColorSpace* ProcessColorSpace() const noexcept { return FProcessColorSpace.Get(); }

 private:
  std::vector<TPDFRef<TPDFSeparationColorSpace>> FColorants;
  std::vector<std::string> FComponents;
  std::vector<std::string> FColorantKeys;
  TPDFRef<TPDFCustomColorSpace> FProcessColorSpace;
};

// --- Pattern ---

class TPDFPatternColorSpace : public TPDFCustomColorSpace {
  PDF_OBJECT_CLASS(TPDFPatternColorSpace, TPDFCustomColorSpace, "Pattern")
 public:
  using TPDFCustomColorSpace::Transform;
  // [/Pattern underlying]: the space of an uncoloured pattern's components.
  void ReadArray(TPDFArray* array) override;
  void WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const override;
  std::vector<double> Transform(const std::vector<double>& components) const override;
  // No pattern and no components: it paints nothing.
  TPDFColor GetInitialColor() const override { return {}; }

 protected:
  void InitProperties() override;
};

// Writes a space as an element of another space's array: its name when it
// has no parameters, else its array.
TPDFRef<TPDFBase> PDFWriteColorSpaceElement(const TPDFCustomColorSpace* space, TPDFWriterHelper* helper,
                                            bool inlineWriting);

// Registers every colour space in the colour-space family under its name
// and its short name; unregisters them.
void PDFRegisterColorSpaceClasses();
void PDFUnregisterColorSpaceClasses();

}  // namespace pdf

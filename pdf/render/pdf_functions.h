#pragma once
// The PDF function types: sampled (0), exponential interpolation (2),
// stitching (3), PostScript calculator (4), and the predefined identity and
// default functions. TPDFCustomFunction::Parse makes them.
//
// Every type is immutable after reading: evaluations are const and may run
// on any number of threads at once (a calculator evaluation runs on a stack
// of its own).

#include "fonts/calculator.h"
#include "pdf/document/pdf_function_base.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

// --- Predefined functions: the arguments unchanged, without clipping ---

class TPDFCustomPredefinedFunction : public TPDFCustomFunction {
  PDF_OBJECT_CLASS(TPDFCustomPredefinedFunction, TPDFCustomFunction, "Functions ")
 public:
  bool IsRangeRequired() const override { return false; }
  std::vector<double> CreateTransformedComponents(const std::vector<double>& arguments) const override {
    return arguments;
  }
  void TransformComponents(std::vector<double>& components) const override { (void)components; }
  TPDFRef<TPDFBase> Write(TPDFWriterHelper* helper) const override;
  using TPDFCustomFunction::Write;
};

class TPDFIdentityFunction : public TPDFCustomPredefinedFunction {
  PDF_OBJECT_CLASS(TPDFIdentityFunction, TPDFCustomPredefinedFunction, "Identity")
};

class TPDFDefaultFunction : public TPDFCustomPredefinedFunction {
  PDF_OBJECT_CLASS(TPDFDefaultFunction, TPDFCustomPredefinedFunction, "Default")
};

// --- Sample converters ---

// Unpacks stream bytes into samples of 1 to 32 bits (most significant bits
// first, rows not padded) and packs them back.
class TPDFSampledDataCustomConverter {
 public:
  TPDFSampledDataCustomConverter(int32_t bitsPerSample, int64_t sampleCount)
      : FBitsPerSample(bitsPerSample), FSampleCount(sampleCount) {}
  virtual ~TPDFSampledDataCustomConverter() = default;
  int32_t BitsPerSample() const noexcept { return FBitsPerSample; }
  int64_t SampleCount() const noexcept { return FSampleCount; }
  // Bytes that SampleCount samples take.
  int64_t NeededBytes() const { return (FSampleCount * FBitsPerSample + 7) / 8; }
  // Empty when the data is shorter than needed.
  virtual std::vector<uint32_t> Convert(const std::vector<uint8_t>& data) const;
  virtual std::vector<uint8_t> Convert(const std::vector<uint32_t>& samples) const;
  // The converter for the bit count (1 to 32), or nullptr.
  static std::unique_ptr<TPDFSampledDataCustomConverter> Create(int32_t bitsPerSample, int64_t sampleCount);

 protected:
  int32_t FBitsPerSample;
  int64_t FSampleCount;
};

// 1, 2 and 4 bits (any count below 8).
class TPDFSampledDataLowBitsCountConverter : public TPDFSampledDataCustomConverter {
 public:
  using TPDFSampledDataCustomConverter::TPDFSampledDataCustomConverter;
};

// 8 bits: one byte per sample.
class TPDFSampledDataSingleByteConverter : public TPDFSampledDataCustomConverter {
 public:
  using TPDFSampledDataCustomConverter::TPDFSampledDataCustomConverter;
  std::vector<uint32_t> Convert(const std::vector<uint8_t>& data) const override;
  using TPDFSampledDataCustomConverter::Convert;
};

// 16, 24 and 32 bits, big-endian (12 and the other counts above 8 too).
class TPDFSampledDataHighBitsCountConverter : public TPDFSampledDataCustomConverter {
 public:
  using TPDFSampledDataCustomConverter::TPDFSampledDataCustomConverter;
};

// --- Type 0 ---

class TPDFSampledFunction : public TPDFCustomFunction {
  PDF_OBJECT_CLASS(TPDFSampledFunction, TPDFCustomFunction, "Functions ")
 public:
  int32_t Number() const override { return 0; }
  bool IsValidFunctionData(const std::vector<uint8_t>* data) const override { return data != nullptr; }
  std::vector<double> PerformTransformation(const std::vector<double>& arguments) const override;
  void ReadFunction(TPDFReaderDictionary* dictionary, const std::vector<uint8_t>* data) override;
  bool IsSame(const TPDFCustomFunction* function) const override;
  void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const override;
  using TPDFCustomFunction::Write;

  int32_t BitsPerSample() const noexcept { return FBitsPerSample; }
  int32_t Order() const noexcept { return FOrder; }
  const std::vector<int32_t>& Sizes() const noexcept { return FSizes; }
  const TDoubleRanges& Encode() const noexcept { return FEncode; }
  const TDoubleRanges& Decode() const noexcept { return FDecode; }
  const std::vector<uint32_t>& Samples() const noexcept { return FSamples; }

 protected:
  std::vector<uint8_t> StreamData() const override;
  bool HasStreamData() const override { return true; }

 private:
  int32_t FBitsPerSample = 0;
  TDoubleRanges FDecode;
  TDoubleRanges FEncode;
  int32_t FOrder = 1;
  std::vector<uint32_t> FSamples;
  std::vector<int32_t> FSizes;
};

// --- Type 2 ---

class TPDFExponentialInterpolationFunction : public TPDFCustomFunction {
  PDF_OBJECT_CLASS(TPDFExponentialInterpolationFunction, TPDFCustomFunction, "Functions ")
 public:
  int32_t Number() const override { return 2; }
  int32_t GetRangeCount() const override { return int32_t(FC0.size()); }
  bool IsValidFunctionData(const std::vector<uint8_t>* data) const override { return data == nullptr; }
  bool IsRangeRequired() const override { return false; }
  std::vector<double> PerformTransformation(const std::vector<double>& arguments) const override;
  void ReadFunction(TPDFReaderDictionary* dictionary, const std::vector<uint8_t>* data) override;
  bool IsSame(const TPDFCustomFunction* function) const override;
  void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const override;
  using TPDFCustomFunction::Write;

  const std::vector<double>& C0() const noexcept { return FC0; }
  const std::vector<double>& C1() const noexcept { return FC1; }
  double Exponent() const noexcept { return FExponent; }

 private:
  std::vector<double> FC0;
  std::vector<double> FC1;
  double FExponent = 1;
};

// --- Type 3 ---

class TPDFStitchingFunction : public TPDFCustomFunction {
  PDF_OBJECT_CLASS(TPDFStitchingFunction, TPDFCustomFunction, "Functions ")
 public:
  int32_t Number() const override { return 3; }
  int32_t GetRangeCount() const override;
  bool IsRangeRequired() const override { return false; }
  std::vector<double> PerformTransformation(const std::vector<double>& arguments) const override;
  void ReadFunction(TPDFReaderDictionary* dictionary, const std::vector<uint8_t>* data) override;
  void Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const override;
  using TPDFCustomFunction::Write;

  // Entries that parsed to no function are kept as nullptr, so that the
  // bounds still select the right part.
  const TPDFFunctionList& Functions() const noexcept { return FFunctions; }
  const std::vector<double>& Bounds() const noexcept { return FBounds; }
  const TDoubleRanges& Encode() const noexcept { return FEncode; }

 private:
  TPDFFunctionList FFunctions;
  std::vector<double> FBounds;
  TDoubleRanges FEncode;
};

// --- Type 4 ---

class TPDFPostScriptCalculatorFunction : public TPDFCustomFunction {
  PDF_OBJECT_CLASS(TPDFPostScriptCalculatorFunction, TPDFCustomFunction, "Functions ")
 public:
  int32_t Number() const override { return 4; }
  bool IsValidFunctionData(const std::vector<uint8_t>* data) const override { return data && !data->empty(); }
  // Inputs pushed as reals, the program run, RangeCount numbers taken from
  // the stack (the last output from the top). A program that stops (type
  // error, under- or overflow, the operation cap) or an input count other
  // than the domain's gives the invalid marker for every output; too few
  // numbers left give it for the missing ones.
  std::vector<double> PerformTransformation(const std::vector<double>& arguments) const override;
  // The program is parsed here, once; code that is no calculator procedure
  // aborts reading.
  void ReadFunction(TPDFReaderDictionary* dictionary, const std::vector<uint8_t>* data) override;
  bool IsSame(const TPDFCustomFunction* function) const override;

  const std::vector<uint8_t>& Code() const noexcept { return FCode; }
  const TPDFCalculatorProgram* Program() const noexcept { return FProgram.get(); }

 protected:
  std::vector<uint8_t> StreamData() const override { return FCode; }
  bool HasStreamData() const override { return true; }

 protected:
  std::vector<uint8_t> FCode;

 private:
  std::shared_ptr<const TPDFCalculatorProgram> FProgram;
  int64_t FMaxOperations = TPDFCalculatorProgram::DefaultMaxOperations;
};

// The two gray-to-CMYK programs recognised by their text: (0, 0, 0, x).
class TPDFPostScriptGrayToCMYKColorFunction : public TPDFPostScriptCalculatorFunction {
  PDF_OBJECT_CLASS(TPDFPostScriptGrayToCMYKColorFunction, TPDFPostScriptCalculatorFunction, "Functions ")
 public:
  // Keeps the code; the program is not parsed.
  void ReadFunction(TPDFReaderDictionary* dictionary, const std::vector<uint8_t>* data) override;
  std::vector<double> PerformTransformation(const std::vector<double>& arguments) const override;
};

// Registers the function types in the function family; unregisters them.
void PDFRegisterFunctionClasses();
void PDFUnregisterFunctionClasses();

}  // namespace pdf

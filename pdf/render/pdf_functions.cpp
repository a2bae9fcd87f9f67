/*
 * Reads, evaluates, compares and writes PDF functions, which map a list of numbers to another
 * list. ReadFunction of each type first lets the base class read the common entries, because the
 * checks that follow use the domain and ranges. PerformTransformation then works from the stored
 * fields alone. Broken entries either abort the reading or leave the function without data; the
 * sampled and calculator types then answer with the InvalidOutput marker. A stitching function
 * owns further functions and passes its argument to one of them. The registration at the end links
 * type names to the classes.
 */
#include "pdf/render/pdf_functions.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// A missing array, a missing element and an element that is not a number all give the fallback, so
// one bad entry keeps its place in the list.
double NumberOr(const TPDFArray* array, int32_t index, double fallback) {
  const TPDFBase* e = array ? array->GetElement(index) : nullptr;
  if (!e || (e->GetObjectType() != otInteger && e->GetObjectType() != otDouble)) return fallback;
  return TPDFUtils::ConvertToDouble(e);
}

// The numbers of an array value (non-numbers count as the invalid marker);
// at most `limit` of them.
std::vector<double> Numbers(TPDFReaderDictionary* dictionary, const std::string& key, int32_t limit) {
  std::vector<double> values;
  TPDFArray* array = nullptr;
  if (!dictionary->TryGetArray(key, array) || !array) return values;
  const int32_t count = std::min(array->Count(), limit);
  for (int32_t i = 0; i < count; ++i) values.push_back(NumberOr(array, i, TPDFCustomFunction::InvalidOutput));
  return values;
}

// A last number without a partner is dropped: five numbers give two pairs.
TDoubleRanges Pairs(const std::vector<double>& values) {
  TDoubleRanges ranges;
  for (size_t i = 0; i + 1 < values.size(); i += 2) ranges.push_back({values[i], values[i + 1]});
  return ranges;
}

// The limits may come in either order, so Clip(5, 10, 0) is 5. A NaN fails both comparisons and
// comes back unchanged.
double Clip(double v, double a, double b) {
  const double lo = std::min(a, b), hi = std::max(a, b);
  return v < lo ? lo : v > hi ? hi : v;
}

bool SameRanges(const TDoubleRanges& a, const TDoubleRanges& b) { return a == b; }

}  // namespace

// --- Predefined -------------------------------------------------------------------------

TPDFRef<TPDFBase> TPDFCustomPredefinedFunction::Write(TPDFWriterHelper* helper) const {
  (void)helper;
  // A predefined function has no dictionary; its type name alone stands for it.
  TPDFRef<TPDFName> name(new TPDFName(GetTypeName().toStdString()));
  return TPDFRef<TPDFBase>(name.Get());
}

// --- Sample converters ------------------------------------------------------------------

std::unique_ptr<TPDFSampledDataCustomConverter> TPDFSampledDataCustomConverter::Create(int32_t bitsPerSample,
                                                                                      int64_t sampleCount) {
  // Widths of 1 to 7 bits, exactly 8, and 9 to 32 each get a converter of their own; anything else
  // gives null, which callers must test.
  if (bitsPerSample < 1 || bitsPerSample > 32 || sampleCount < 0) return nullptr;
  if (bitsPerSample < 8) return std::make_unique<TPDFSampledDataLowBitsCountConverter>(bitsPerSample, sampleCount);
  if (bitsPerSample == 8) return std::make_unique<TPDFSampledDataSingleByteConverter>(bitsPerSample, sampleCount);
  return std::make_unique<TPDFSampledDataHighBitsCountConverter>(bitsPerSample, sampleCount);
}

std::vector<uint32_t> TPDFSampledDataCustomConverter::Convert(const std::vector<uint8_t>& data) const {
  // The size is tested before the allocation, and data that is too short gives an empty list
  // instead of a partial one.
  if (int64_t(data.size()) < NeededBytes()) return {};
  std::vector<uint32_t> samples(static_cast<size_t>(FSampleCount));
  uint64_t bitPos = 0;
  for (int64_t i = 0; i < FSampleCount; ++i) {
    uint64_t value = 0;
    // Samples are packed with the highest bit first and without gaps, so one may span several
    // bytes. Each step takes what the current byte still offers. With 12 bits and the bytes AB CD
    // EF, the first sample takes AB and the upper half of CD, giving ABC; the second takes the D
    // and EF, giving DEF.
    for (int32_t left = FBitsPerSample; left > 0;) {
      const uint8_t byte = data[size_t(bitPos >> 3)];
      const int32_t offset = int32_t(bitPos & 7);
      const int32_t take = std::min(left, 8 - offset);
      const uint32_t bits = (uint32_t(byte) >> (8 - offset - take)) & ((1u << take) - 1);
      value = (value << take) | bits;
      left -= take;
      bitPos += uint64_t(take);
    }
    samples[size_t(i)] = uint32_t(value);
  }
  return samples;
}

std::vector<uint8_t> TPDFSampledDataCustomConverter::Convert(const std::vector<uint32_t>& samples) const {
  // Rounded up to whole bytes, with the unused bits left zero: three samples of 12 bits are 36
  // bits and need 5 bytes.
  std::vector<uint8_t> data(size_t((int64_t(samples.size()) * FBitsPerSample + 7) / 8), 0);
  uint64_t bitPos = 0;
  for (uint32_t sample : samples) {
    for (int32_t left = FBitsPerSample; left > 0;) {
      const int32_t offset = int32_t(bitPos & 7);
      const int32_t take = std::min(left, 8 - offset);
      // The reverse of the reading loop: the highest remaining bits go out first. The mask drops
      // whatever a sample holds above the sample width, so it cannot spill into its neighbour.
      const uint32_t bits = (uint64_t(sample) >> (left - take)) & ((1u << take) - 1);
      data[size_t(bitPos >> 3)] |= uint8_t(bits << (8 - offset - take));
      left -= take;
      bitPos += uint64_t(take);
    }
  }
  return data;
}

std::vector<uint32_t> TPDFSampledDataSingleByteConverter::Convert(const std::vector<uint8_t>& data) const {
  // With 8 bits every byte is one sample, so the bits need no unpacking.
  if (int64_t(data.size()) < FSampleCount) return {};
  return std::vector<uint32_t>(data.begin(), data.begin() + FSampleCount);
}

// --- Type 0 -----------------------------------------------------------------------------

void TPDFSampledFunction::ReadFunction(TPDFReaderDictionary* dictionary, const std::vector<uint8_t>* data) {
  TPDFCustomFunction::ReadFunction(dictionary, data);
  const TPDFLimits& limits = Limits();
  FSizes.clear();
  FSamples.clear();
  TPDFArray* sizes = nullptr;
  if (dictionary->TryGetArray("Size", sizes) && sizes) {
    for (int32_t i = 0; i < sizes->Count() && int32_t(FSizes.size()) < limits.MaxColorComponents; ++i) {
      const TPDFBase* e = sizes->GetElement(i);
      // A size that is not an integer is skipped, not replaced. The list then usually falls short
      // of the number of inputs, and no samples are read.
      if (!e || e->GetObjectType() != otInteger) continue;
      FSizes.push_back(int32_t(TPDFUtils::ConvertToDouble(e)));
    }
  }
  const TPDFBase* bits = dictionary->GetObject("BitsPerSample");
  // A missing or non-numeric entry aborts the reading, while a number outside 1 to 32 only leaves
  // the function without samples further down.
  if (!bits || (bits->GetObjectType() != otInteger && bits->GetObjectType() != otDouble)) TPDFUtils::Abort();
  FBitsPerSample = dictionary->GetInteger("BitsPerSample", 0);
  FOrder = dictionary->GetInteger("Order", 1);
  const size_t inputs = Domain().size();
  const size_t outputs = Ranges().size();

  // Encode, one pair per input (default 0 .. Size - 1), and Decode, one per
  // output (default the ranges); arrays of the wrong length give the defaults.
  FEncode = Pairs(Numbers(dictionary, "Encode", 2 * limits.MaxColorComponents));
  // Encode is replaced as a whole when its length is wrong. A size of 4 gives the pair 0 to 3, the
  // first and last grid index.
  if (FEncode.size() != inputs || FSizes.size() != inputs) {
    FEncode.clear();
    for (size_t i = 0; i < std::min(inputs, FSizes.size()); ++i) FEncode.push_back({0.0, double(FSizes[i]) - 1});
  }
  FDecode = Pairs(Numbers(dictionary, "Decode", 2 * limits.MaxColorComponents));
  if (FDecode.size() != outputs) FDecode = Ranges();

  // The samples: sizes are checked against the data before anything is made.
  if (!data || FSizes.size() != inputs || inputs == 0 || outputs == 0 ||
      int32_t(inputs) > limits.MaxSampledFunctionInputs || FBitsPerSample < 1 || FBitsPerSample > 32)
    return;
  // One value per output at each grid point: sizes 4 and 4 with 3 outputs make 48 samples, or 48
  // bytes at 8 bits each.
  int64_t count = int64_t(outputs);
  for (int32_t size : FSizes) {
    // Dividing the limit instead of multiplying first keeps the product from overflowing, however
    // large the sizes are.
    if (size < 1 || count > limits.MaxSampledFunctionSamples / size) return;
    count *= size;
  }
  if (count > limits.MaxSampledFunctionSamples) return;
  auto converter = TPDFSampledDataCustomConverter::Create(FBitsPerSample, count);
  // Data that is too short leaves FSamples empty, which PerformTransformation takes as a function
  // that cannot be evaluated.
  if (!converter || converter->NeededBytes() > int64_t(data->size())) return;
  FSamples = converter->Convert(*data);
}

// Interpolates linearly in every input at once. Each argument is clipped to its domain, mapped by
// Encode to a grid position and split into a whole index and a fraction. The corners of the
// surrounding grid cell are then blended by weight, and Decode maps the sum to the output range.
std::vector<double> TPDFSampledFunction::PerformTransformation(const std::vector<double>& arguments) const {
  const size_t outputs = Ranges().size();
  const size_t inputs = Domain().size();
  std::vector<double> result(outputs, InvalidOutput);
  // These tests also guard the indexing below, since the loops assume one size and one encode pair
  // per input and one decode pair per output.
  if (arguments.size() != inputs || FSamples.empty() || FSizes.size() != inputs || FEncode.size() != inputs ||
      FDecode.size() != outputs)
    return result;
  std::vector<int64_t> base(inputs);
  std::vector<double> fraction(inputs);
  std::vector<int64_t> stride(inputs);
  int64_t s = 1;
  for (size_t i = 0; i < inputs; ++i) {
    const TDoubleRange& d = Domain()[i];
    const TDoubleRange& e = FEncode[i];
    const double x = Clip(arguments[i], d.Min, d.Max);
    // A domain of zero width would divide by zero, so it gives the start of the encode pair.
    double v = d.Max == d.Min ? e.Min : e.Min + (x - d.Min) * (e.Max - e.Min) / (d.Max - d.Min);
    // Replaced before the clipping, because Clip lets a NaN through and converting one to an
    // integer is undefined.
    if (!std::isfinite(v)) v = 0;
    v = Clip(v, 0, double(FSizes[i]) - 1);
    base[i] = int64_t(std::floor(v));
    fraction[i] = v - double(base[i]);
    // The first input varies fastest. Sizes 4 and 3 give strides 1 and 4, so grid point (2, 1) is
    // entry 6, and with 3 outputs its samples are 18 to 20.
    stride[i] = s;
    s *= FSizes[i];
  }
  std::vector<double> sum(outputs, 0.0);
  // Each bit of c says whether that input uses its lower or upper neighbour, so two inputs have 4
  // corners. The shift relies on the limit for inputs that ReadFunction checked before it filled
  // FSamples.
  const uint32_t corners = 1u << inputs;
  for (uint32_t c = 0; c < corners; ++c) {
    double weight = 1;
    int64_t index = 0;
    for (size_t i = 0; i < inputs && weight > 0; ++i) {
      const bool up = (c >> i) & 1;
      weight *= up ? fraction[i] : 1 - fraction[i];
      // At the last grid point there is no upper neighbour; the index stays on the last entry, so
      // it cannot leave the table.
      const int64_t k = std::min<int64_t>(base[i] + (up ? 1 : 0), FSizes[i] - 1);
      index += stride[i] * k;
    }
    if (weight <= 0) continue;
    const size_t at = size_t(index) * outputs;
    // With one input, the samples 0 and 255 and position 0.25, the weights are 0.75 and 0.25 and
    // the sum is 63.75.
    for (size_t j = 0; j < outputs; ++j) sum[j] += weight * double(FSamples[at + j]);
  }
  const double maxSample = FBitsPerSample >= 32 ? 4294967295.0 : double((uint64_t(1) << FBitsPerSample) - 1);
  for (size_t j = 0; j < outputs; ++j) {
    const TDoubleRange& dec = FDecode[j];
    const double v = Clip(sum[j], 0, maxSample);
    // Scales from the sample range to the decode pair: 63.75 of 255 with a pair of 0 to 1 gives
    // 0.25.
    result[j] = dec.Min + v * (dec.Max - dec.Min) / maxSample;
  }
  return result;
}

bool TPDFSampledFunction::IsSame(const TPDFCustomFunction* function) const {
  const auto* other = dynamic_cast<const TPDFSampledFunction*>(function);
  // The samples are compared last, after the cheaper fields, as the table can be large.
  return other && TPDFCustomFunction::IsSame(function) && FBitsPerSample == other->FBitsPerSample &&
         FOrder == other->FOrder && SameRanges(FEncode, other->FEncode) && SameRanges(FDecode, other->FDecode) &&
         FSizes == other->FSizes && FSamples == other->FSamples;
}

void TPDFSampledFunction::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  TPDFCustomFunction::Write(helper, dictionary);
  if (!dictionary) return;
  dictionary->Add("Size", std::span<const int32_t>(FSizes));
  dictionary->Add("BitsPerSample", FBitsPerSample);
  dictionary->Add("Order", FOrder);
  if (!FEncode.empty()) dictionary->Add("Encode", FEncode);
  if (!FDecode.empty()) dictionary->Add("Decode", FDecode);
}

std::vector<uint8_t> TPDFSampledFunction::StreamData() const {
  // Packs the samples with the width they were read with, so the data agrees with the
  // BitsPerSample that Write stores. An invalid width gives no converter and thus empty data.
  auto converter = TPDFSampledDataCustomConverter::Create(FBitsPerSample, int64_t(FSamples.size()));
  return converter ? converter->Convert(FSamples) : std::vector<uint8_t>();
}

// --- Type 2 -----------------------------------------------------------------------------

void TPDFExponentialInterpolationFunction::ReadFunction(TPDFReaderDictionary* dictionary,
                                                        const std::vector<uint8_t>* data) {
  TPDFCustomFunction::ReadFunction(dictionary, data);
  const int32_t limit = Limits().MaxColorComponents;
  const bool hasRange = !Ranges().empty();
  if (dictionary->Contains("C0")) {
    FC0 = Numbers(dictionary, "C0", limit);
    // When ranges are given, C0 needs one number for each; a list of another length is emptied.
    if (hasRange && FC0.size() != Ranges().size()) FC0.clear();
  } else {
    FC0 = {0.0};
  }
  if (dictionary->Contains("C1")) {
    FC1 = Numbers(dictionary, "C1", limit);
    // C1 is measured against C0 as it stands now, so C0 must be read first.
    if (FC1.size() != FC0.size()) FC1.clear();
  } else {
    FC1 = {1.0};
  }
  // A three-number C0 with a two-number C1 arrives here as 3 against 0 and aborts. Two emptied
  // lists are equal in length and pass; the function then gives no values. PerformTransformation
  // relies on this equality when it indexes both lists together.
  if (FC0.size() != FC1.size()) TPDFUtils::Abort();
  const TPDFBase* n = dictionary->GetObject("N");
  if (!n || (n->GetObjectType() != otInteger && n->GetObjectType() != otDouble)) TPDFUtils::Abort();
  FExponent = TPDFUtils::ConvertToDouble(n);
}

std::vector<double> TPDFExponentialInterpolationFunction::PerformTransformation(
    const std::vector<double>& arguments) const {
  // A call with any number of arguments but one returns them unchanged.
  if (arguments.size() != 1) return arguments;
  const double p = std::pow(arguments[0], FExponent);
  std::vector<double> result(FC0.size());
  // Moves from C0 towards C1 by the power p. With argument 0.5, exponent 2, C0 of 0.2 and C1 of 1,
  // p is 0.25 and the result 0.2 + 0.25 * 0.8 = 0.4.
  for (size_t i = 0; i < FC0.size(); ++i) result[i] = FC0[i] + p * (FC1[i] - FC0[i]);
  return result;
}

bool TPDFExponentialInterpolationFunction::IsSame(const TPDFCustomFunction* function) const {
  const auto* other = dynamic_cast<const TPDFExponentialInterpolationFunction*>(function);
  return other && TPDFCustomFunction::IsSame(function) && FExponent == other->FExponent && FC0 == other->FC0 &&
         FC1 == other->FC1;
}

void TPDFExponentialInterpolationFunction::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  TPDFCustomFunction::Write(helper, dictionary);
  if (!dictionary) return;
  dictionary->Add("C0", std::span<const double>(FC0), false);
  dictionary->Add("C1", std::span<const double>(FC1), false);
  dictionary->Add("N", FExponent);
}

// --- Type 3 -----------------------------------------------------------------------------

int32_t TPDFStitchingFunction::GetRangeCount() const {
  // The function's own ranges decide; without them the first part that exists speaks for all,
  // which ReadFunction makes sure is valid.
  if (!Ranges().empty()) return int32_t(Ranges().size());
  for (const auto& f : FFunctions)
    if (f) return f->RangeCount();
  return 0;
}

void TPDFStitchingFunction::ReadFunction(TPDFReaderDictionary* dictionary, const std::vector<uint8_t>* data) {
  TPDFCustomFunction::ReadFunction(dictionary, data);
  FFunctions.clear();
  TPDFArray* functions = nullptr;
  if (dictionary->TryGetArray("Functions", functions) && functions) {
    const int32_t count = std::min(functions->Count(), Limits().MaxColorComponents * 8);
    // A null part still takes its slot, because Bounds and Encode refer to the parts by position.
    for (int32_t i = 0; i < count; ++i)
      FFunctions.push_back(TPDFCustomFunction::Parse(GetRepository(), functions->GetElement(i)));
  }
  // Asked only after the parts are stored, since the count may come from them. Parts that disagree
  // with it are refused, so the number of outputs does not depend on which part is chosen.
  const int32_t rangeCount = GetRangeCount();
  for (const auto& f : FFunctions)
    if (f && f->RangeCount() != rangeCount) throw EPDFException(sPDFDocumentInvalidFormatMessage());
  // Two numbers per part for Encode; the number of parts also caps how many entries are read from
  // both arrays.
  FEncode = Pairs(Numbers(dictionary, "Encode", 2 * int32_t(FFunctions.size())));
  FBounds = Numbers(dictionary, "Bounds", int32_t(FFunctions.size()));
}

std::vector<double> TPDFStitchingFunction::PerformTransformation(const std::vector<double>& arguments) const {
  if (arguments.size() != 1) return arguments;
  const std::vector<double> missing(size_t(std::max(GetRangeCount(), 0)), InvalidOutput);
  if (FFunctions.empty() || Domain().empty()) return missing;
  const double x = arguments[0];
  const size_t parts = FFunctions.size();
  // The bounds that can select a part: one fewer than the parts.
  const size_t bounds = std::min(FBounds.size(), parts - 1);
  // Starts with the last selectable part and takes the first one whose upper bound lies above x. A
  // value equal to a bound belongs to the part after it: with bounds 0.3 and 0.7, x = 0.3 selects
  // part 1.
  size_t k = bounds;
  for (size_t i = 0; i < bounds; ++i)
    if (x < FBounds[i]) {
      k = i;
      break;
    }
  // The outer parts have a bound on one side only, so the domain supplies the other end.
  const double low = k == 0 ? Domain()[0].Min : FBounds[k - 1];
  const double high = k < bounds ? FBounds[k] : Domain()[0].Max;
  const TDoubleRange e = k < FEncode.size() ? FEncode[k] : TDoubleRange{0.0, 1.0};
  // Maps x from the part's interval to its encode pair: 0.5 between 0.3 and 0.7 with a pair of 0
  // to 1 becomes 0.5. Two equal bounds make an empty interval, for which the start of the pair
  // avoids a division by zero.
  const double xp = high == low ? e.Min : e.Min + (x - low) * (e.Max - e.Min) / (high - low);
  const TPDFCustomFunction* part = FFunctions[k].Get();
  if (!part) return missing;
  return part->CreateTransformedComponents({xp});
}

void TPDFStitchingFunction::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  TPDFCustomFunction::Write(helper, dictionary);
  if (!dictionary) return;
  TPDFRef<TPDFArray> functions(new TPDFArray());
  for (const auto& f : FFunctions)
    if (f) functions->Add(f->WriteElement(helper));
  dictionary->Add("Functions", TPDFRef<TPDFBase>(functions.Get()));
  dictionary->Add("Encode", FEncode);
  dictionary->Add("Bounds", std::span<const double>(FBounds), false);
}

// --- Type 4 -----------------------------------------------------------------------------

void TPDFPostScriptCalculatorFunction::ReadFunction(TPDFReaderDictionary* dictionary,
                                                    const std::vector<uint8_t>* data) {
  TPDFCustomFunction::ReadFunction(dictionary, data);
  // The source bytes are kept beside the parsed program, because IsSame compares the code itself.
  // Programs that differ only in spacing therefore count as different.
  FCode = data ? *data : std::vector<uint8_t>();
  FMaxOperations = Limits().MaxCalculatorOperations;
  FProgram = TPDFCalculatorProgram::Parse(std::span<const uint8_t>(FCode));
  // Code that cannot be parsed ends the reading here, so evaluation does not have to parse again.
  if (!FProgram) TPDFUtils::Abort();
}

std::vector<double> TPDFPostScriptCalculatorFunction::PerformTransformation(
    const std::vector<double>& arguments) const {
  const size_t outputs = size_t(std::max(RangeCount(), 0));
  std::vector<double> result(outputs, InvalidOutput);
  if (!FProgram || arguments.size() != Domain().size()) return result;
  std::vector<TPDFCalculatorValue> stack;
  stack.reserve(size_t(TPDFCalculatorProgram::MaxStackDepth));
  // The arguments themselves may not exceed the stack depth, so this is tested before they are
  // pushed.
  if (arguments.size() > size_t(TPDFCalculatorProgram::MaxStackDepth)) return result;
  for (double a : arguments) stack.push_back(TPDFCalculatorValue::FromReal(a));
  // The operation limit bounds the running time of one evaluation; a run that fails gives
  // InvalidOutput for all outputs.
  if (!FProgram->Run(stack, FMaxOperations)) return result;
  // The top of the stack is the last output, so the results are filled backwards. With 3 outputs,
  // a stack of 9 1 2 3 gives 1, 2, 3 and the 9 is ignored. A stack holding just 5 gives two
  // invalid markers followed by 5.
  for (size_t i = outputs; i-- > 0;) {
    if (stack.empty()) break;
    const TPDFCalculatorValue v = stack.back();
    stack.pop_back();
    // A value that is not a number, such as a boolean, leaves the marker in its place.
    if (v.IsNumber()) result[i] = v.AsNumber();
  }
  return result;
}

bool TPDFPostScriptCalculatorFunction::IsSame(const TPDFCustomFunction* function) const {
  const auto* other = dynamic_cast<const TPDFPostScriptCalculatorFunction*>(function);
  return other && TPDFCustomFunction::IsSame(function) && FCode == other->FCode;
}

void TPDFPostScriptGrayToCMYKColorFunction::ReadFunction(TPDFReaderDictionary* dictionary,
                                                         const std::vector<uint8_t>* data) {
  TPDFCustomFunction::ReadFunction(dictionary, data);
  // The code is stored but not parsed, as the result below is fixed and does not depend on it.
  FCode = data ? *data : std::vector<uint8_t>();
}

std::vector<double> TPDFPostScriptGrayToCMYKColorFunction::PerformTransformation(
    const std::vector<double>& arguments) const {
  if (arguments.size() != 1) return {};
  // The gray value goes unchanged into the fourth component: 0.25 gives 0, 0, 0, 0.25.
  return {0.0, 0.0, 0.0, arguments[0]};
}

// --- Registration -----------------------------------------------------------------------

namespace {
struct TFunctionName {
  const char* Name;
  // A pointer to the function, called during registration, so building this table does not touch
  // the class objects.
  TPDFObjectClass (*Class)();
};
// The digits are the FunctionType numbers of a function dictionary; the words name the functions
// that need none of its numbered types.
const TFunctionName kFunctionNames[] = {
    {"Default", &TPDFDefaultFunction::StaticClass},
    {"Identity", &TPDFIdentityFunction::StaticClass},
    {"0", &TPDFSampledFunction::StaticClass},
    {"2", &TPDFExponentialInterpolationFunction::StaticClass},
    {"3", &TPDFStitchingFunction::StaticClass},
    {"4", &TPDFPostScriptCalculatorFunction::StaticClass},
    {"GrayToCMYK", &TPDFPostScriptGrayToCMYKColorFunction::StaticClass},
};
}  // namespace

void PDFRegisterFunctionClasses() {
  for (const auto& n : kFunctionNames) {
    TPDFObjectClass existing = nullptr;
    // A name that is already registered keeps its class, so a second call changes nothing.
    if (!PDFTryGetObjectClass(TPDFObjectFamily::ofFunction, n.Name, existing))
      PDFRegisterObjectClass(TPDFObjectFamily::ofFunction, n.Name, n.Class());
  }
}

void PDFUnregisterFunctionClasses() {
  // Goes through the table backwards, undoing the registration in reverse order.
  for (auto it = std::rbegin(kFunctionNames); it != std::rend(kFunctionNames); ++it)
    PDFUnregisterObjectClass(TPDFObjectFamily::ofFunction, it->Name);
}

}  // namespace pdf

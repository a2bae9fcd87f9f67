/*
 * Reads and writes the parameters of the CalGray, CalRGB and Lab colour spaces and converts their
 * colours to device components. ReadArray finds the parameter dictionary and hands it to
 * ReadParameters, where each space lets the base read the white and black points before taking its
 * own values. Transform works from those fields, so reading has to come first. Writing mirrors
 * this: the base builds the dictionary and WriteParameters adds the keys of the space.
 */
#include "pdf/render/pdf_cie_colorspaces.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Takes integers and doubles as they stand; a missing element or one of another type, an indirect
// reference included, gives the fallback.
double NumberAt(const TPDFArray* array, int32_t index, double fallback) {
  const TPDFBase* e = array->GetElement(index);
  if (!e || (e->GetObjectType() != otInteger && e->GetObjectType() != otDouble)) return fallback;
  return TPDFUtils::ConvertToDouble(e);
}

// NaN is tested first because it fails both comparisons and would otherwise be returned unchanged.
double Clamp01(double v) { return std::isnan(v) ? 0 : v < 0 ? 0 : v > 1 ? 1 : v; }

double Component(const std::vector<double>& components, size_t index) {
  return index < components.size() ? components[index] : 0.0;
}

TPDFArray* ArrayOf(TPDFDictionary* dictionary, const std::string& key) {
  TPDFArray* array = nullptr;
  return dictionary->TryGetArray(key, array) ? array : nullptr;
}

}  // namespace

// --- Records ---------------------------------------------------------------------------------

TPDFCIEColor TPDFCIEColor::Create(const TPDFArray* array) {
  // An array without exactly three elements gives the default colour. Negative or non-numeric
  // elements become 0, which for a white point makes ReadParameters abort.
  if (!array || array->Count() != 3) return {};
  return {std::max(0.0, NumberAt(array, 0, 0)), std::max(0.0, NumberAt(array, 1, 0)),
          std::max(0.0, NumberAt(array, 2, 0))};
}

TPDFRef<TPDFArray> TPDFCIEColor::Write() const {
  TPDFRef<TPDFArray> array(new TPDFArray());
  array->Add(X);
  array->Add(Y);
  array->Add(Z);
  return array;
}

TPDFGamma TPDFGamma::Create(const TPDFArray* array) {
  TPDFGamma gamma;
  if (!array || array->Count() != 3) return gamma;
  gamma.FRed = NumberAt(array, 0, 1);
  gamma.FGreen = NumberAt(array, 1, 1);
  gamma.FBlue = NumberAt(array, 2, 1);
  return gamma;
}

TPDFRef<TPDFArray> TPDFGamma::Write() const {
  TPDFRef<TPDFArray> array(new TPDFArray());
  array->Add(FRed);
  array->Add(FGreen);
  array->Add(FBlue);
  return array;
}

TPDFColorSpaceMatrix TPDFColorSpaceMatrix::Create(const TPDFArray* array) {
  TPDFColorSpaceMatrix m;
  if (!array || array->Count() != 9) return m;
  // The array is grouped by input component: its first three numbers are the X, Y and Z
  // contributions of A, then those of B, then C.
  double* fields[9] = {&m.FXA, &m.FYA, &m.FZA, &m.FXB, &m.FYB, &m.FZB, &m.FXC, &m.FYC, &m.FZC};
  const TPDFColorSpaceMatrix identity;
  const double* defaults[9] = {&identity.FXA, &identity.FYA, &identity.FZA, &identity.FXB, &identity.FYB,
                               &identity.FZB, &identity.FXC, &identity.FYC, &identity.FZC};
  // A non-numeric element takes the default for its own position, so the other eight values still
  // count.
  for (int32_t i = 0; i < 9; ++i) *fields[i] = NumberAt(array, i, *defaults[i]);
  return m;
}

bool TPDFColorSpaceMatrix::IsIdentity() const {
  return FXA == 1 && FYA == 0 && FZA == 0 && FXB == 0 && FYB == 1 && FZB == 0 && FXC == 0 && FYC == 0 && FZC == 1;
}

TPDFRef<TPDFArray> TPDFColorSpaceMatrix::Write() const {
  TPDFRef<TPDFArray> array(new TPDFArray());
  for (double v : {FXA, FYA, FZA, FXB, FYB, FZB, FXC, FYC, FZC}) array->Add(v);
  return array;
}

// --- Base ------------------------------------------------------------------------------------------

void TPDFCIEBasedColorSpace::ReadArray(TPDFArray* array) {
  // The code below relies on Abort not returning, since the array is used without another check.
  if (!array || (RequiresTwoElements() && array->Count() != 2) || array->Count() < 2) TPDFUtils::Abort();
  TPDFDocumentRepository* repository = GetRepository();
  TPDFBase* value = array->GetElement(1);
  // Holds a reference to the resolved object while the raw pointer is in use.
  TPDFRef<TPDFBase> keep;
  // A dictionary, a reference to one, or an array of two searched again at
  // its second element.
  for (int32_t depth = 0; depth < 8 && value; ++depth) {
    if (value->GetObjectType() == otIndirectReference) {
      value = PDFResolveObject(repository, value);
      keep = TPDFRef<TPDFBase>(value);
      if (!value || value->GetObjectType() != otDictionary) TPDFUtils::Abort();
    }
    if (value->GetObjectType() == otArray && static_cast<TPDFArray*>(value)->Count() == 2) {
      value = static_cast<TPDFArray*>(value)->GetElement(1);
      continue;
    }
    break;
  }
  if (!value || value->GetObjectType() != otDictionary) TPDFUtils::Abort();
  ReadParameters(static_cast<TPDFDictionary*>(value));
}

void TPDFCIEBasedColorSpace::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFCustomColorSpace::DoRead(dictionary);
}

void TPDFCIEBasedColorSpace::ReadParameters(TPDFDictionary* dictionary) {
  TPDFArray* white = ArrayOf(dictionary, "WhitePoint");
  if (!white || white->Count() != 3) TPDFUtils::Abort();
  FWhitePoint = TPDFCIEColor::Create(white);
  // Y has to be exactly 1, and X and Z positive. The black point is optional and falls back to its
  // default.
  if (FWhitePoint.X <= 0 || FWhitePoint.Y != 1 || FWhitePoint.Z <= 0) TPDFUtils::Abort();
  FBlackPoint = TPDFCIEColor::Create(ArrayOf(dictionary, "BlackPoint"));
}

void TPDFCIEBasedColorSpace::WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const {
  // The base part goes first because ReadArray looks for the dictionary at index 1, after what the
  // base adds.
  TPDFCustomColorSpace::WriteArray(helper, array);
  if (!array) return;
  TPDFRef<TPDFDictionary> dictionary(new TPDFDictionary());
  dictionary->Add("WhitePoint", TPDFRef<TPDFBase>(FWhitePoint.Write().Get()));
  dictionary->Add("BlackPoint", TPDFRef<TPDFBase>(FBlackPoint.Write().Get()));
  WriteParameters(dictionary.Get());
  array->Add(TPDFRef<TPDFBase>(dictionary.Get()));
}

// --- CalGray ---------------------------------------------------------------------------------------

void TPDFCalGrayColorSpace::ReadParameters(TPDFDictionary* dictionary) {
  TPDFCIEBasedColorSpace::ReadParameters(dictionary);
  const double gamma = dictionary->GetDouble("Gamma", 1);
  // A negative gamma becomes 0, which makes std::pow return 1 for every input, so all greys come
  // out at the white point.
  FGammaValue = std::isfinite(gamma) ? std::max(0.0, gamma) : 1;
}

void TPDFCalGrayColorSpace::WriteParameters(TPDFDictionary* dictionary) const {
  dictionary->Add("Gamma", FGammaValue);
}

std::vector<double> TPDFCalGrayColorSpace::Transform(const std::vector<double>& components) const {
  const double a = Clamp01(Component(components, 0));
  const double y = FBlackPoint.Y + std::pow(a, FGammaValue) * (FWhitePoint.Y - FBlackPoint.Y);
  // Turns luminance into lightness from 0 to 100. With gamma 1, black 0 and white 1, input 0.5
  // gives about 76, so grey 0.76. Luminance below about 0.0026 would go negative and is held at 0.
  const double l = std::max(116 * std::cbrt(std::max(y, 0.0)) - 16, 0.0);
  const double gray = Clamp01(l / 100);
  return {gray, gray, gray};
}

// --- CalRGB ----------------------------------------------------------------------------------------

void TPDFCalRGBColorSpace::ReadParameters(TPDFDictionary* dictionary) {
  TPDFCIEBasedColorSpace::ReadParameters(dictionary);
  FGamma = TPDFGamma::Create(ArrayOf(dictionary, "Gamma"));
  FMatrix = TPDFColorSpaceMatrix::Create(ArrayOf(dictionary, "Matrix"));
}

void TPDFCalRGBColorSpace::WriteParameters(TPDFDictionary* dictionary) const {
  // Default values are left out, since reading without the key restores them.
  if (!FGamma.IsDefault()) dictionary->Add("Gamma", TPDFRef<TPDFBase>(FGamma.Write().Get()));
  if (!FMatrix.IsIdentity()) dictionary->Add("Matrix", TPDFRef<TPDFBase>(FMatrix.Write().Get()));
}

std::vector<double> TPDFCalRGBColorSpace::Transform(const std::vector<double>& components) const {
  // Each component is clamped and raised to its own gamma before the matrix mixes them into X, Y
  // and Z; the matrix expects these linear values.
  const double a = std::pow(Clamp01(Component(components, 0)), FGamma.FRed);
  const double b = std::pow(Clamp01(Component(components, 1)), FGamma.FGreen);
  const double c = std::pow(Clamp01(Component(components, 2)), FGamma.FBlue);
  const double x = FMatrix.FXA * a + FMatrix.FXB * b + FMatrix.FXC * c;
  const double y = FMatrix.FYA * a + FMatrix.FYB * b + FMatrix.FYC * c;
  const double z = FMatrix.FZA * a + FMatrix.FZB * b + FMatrix.FZC * c;
  return TPDFColor::GetComponents(x, y, z, FWhitePoint.Z);
}

// --- Lab ---------------------------------------------------------------------------------------------

void TPDFLabColorSpace::InitProperties() {
  TPDFCIEBasedColorSpace::InitProperties();
  // These ranges stay in force when ReadParameters finds no Range array of four elements.
  FRangeA = {-100, 100};
  FRangeB = {-100, 100};
}

void TPDFLabColorSpace::ReadParameters(TPDFDictionary* dictionary) {
  TPDFCIEBasedColorSpace::ReadParameters(dictionary);
  TPDFArray* range = ArrayOf(dictionary, "Range");
  if (!range || range->Count() != 4) return;
  const double amin = NumberAt(range, 0, -100), amax = NumberAt(range, 1, 100);
  const double bmin = NumberAt(range, 2, -100), bmax = NumberAt(range, 3, 100);
  // Transform passes these bounds to std::clamp, which is undefined when the lower one exceeds the
  // upper.
  if (amin > amax || bmin > bmax) TPDFUtils::Abort();
  FRangeA = {amin, amax};
  FRangeB = {bmin, bmax};
}

void TPDFLabColorSpace::WriteParameters(TPDFDictionary* dictionary) const {
  const double range[4] = {FRangeA.Min, FRangeA.Max, FRangeB.Min, FRangeB.Max};
  dictionary->Add("Range", std::span<const double>(range, 4), false);
}

std::vector<double> TPDFLabColorSpace::Transform(const std::vector<double>& components) const {
  // std::clamp would pass NaN on, so it is replaced by the lower bound.
  auto clamp = [](double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); };
  const double l = clamp(Component(components, 0), 0, 100);
  const double a = clamp(Component(components, 1), FRangeA.Min, FRangeA.Max);
  const double b = clamp(Component(components, 2), FRangeB.Min, FRangeB.Max);
  // A cube with a straight line for small values; both give 216/24389 at 6/29, so the curve has no
  // jump there.
  auto g = [](double x) { return x >= 6.0 / 29.0 ? x * x * x : (x - 4.0 / 29.0) * 108.0 / 841.0; };
  const double m = (l + 16) / 116;
  // Scales between the black and white points. For l = 100 and a = b = 0, m is 1 and the result is
  // the white point; for l = 0, m is 4/29, g is 0 and the black point comes out.
  const double x = FBlackPoint.X + g(m + a / 500) * (FWhitePoint.X - FBlackPoint.X);
  const double y = FBlackPoint.Y + g(m) * (FWhitePoint.Y - FBlackPoint.Y);
  const double z = FBlackPoint.Z + g(m - b / 200) * (FWhitePoint.Z - FBlackPoint.Z);
  return TPDFColor::GetComponents(x, y, z, FWhitePoint.Z);
}

TDoubleRanges TPDFLabColorSpace::CreateDefaultDecodeArray(int32_t bitsPerComponent) const {
  (void)bitsPerComponent;
  // Lightness spans 0 to 100 while the other two use the ranges read, whatever the bit depth.
  return {TDoubleRange{0, 100}, FRangeA, FRangeB};
}

}  // namespace pdf

/*
 * Turns the dictionaries of PDF shading types 1 to 7 into shading objects and back, and unpacks
 * mesh streams into triangles and patches. Reading and writing run the base class first and then
 * handle the entries of the kind itself. A mesh only stores its uncompressed bytes when read; they
 * are decoded on each call of ForEachTriangle or ForEachPatch, which pass the pieces to a callback
 * that stops the walk by returning false. That decoding relies on the bit widths, value count and
 * Decode ranges checked in TPDFMeshShading::DoRead, so a mesh has to be read first. CreatePainter
 * pairs each kind with the class that paints it.
 */
#include "pdf/render/pdf_shading.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_reader_dictionary.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/render/pdf_shading_painters.h"

#include <cmath>

namespace pdf {

namespace {

// An absent array and an empty one both give an empty result; `present` tells them apart.
std::vector<double> Numbers(TPDFReaderDictionary* dictionary, const std::string& key, bool& present) {
  std::vector<double> result;
  TPDFArray* array = nullptr;
  present = dictionary->TryGetArray(key, array) && array;
  if (!present) return result;
  for (int32_t i = 0; i < array->Count(); ++i) result.push_back(TPDFUtils::ConvertToDouble(array->GetElement(i)));
  return result;
}

// True for an empty list too, so callers test the length as well.
bool Finite(const std::vector<double>& values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

// --- Gradient shadings ------------------------------------------------------------------

std::shared_ptr<IPDFShadingPainter> TPDFGradientShading::CreatePainter() const {
  return std::make_shared<TPDFGradientShadingPainter>();
}

// Faults are treated differently here: a Domain that is empty or of odd length aborts, while an
// unusable Extend or Coords is passed over and the members keep their values.
void TPDFGradientShading::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFCustomShading::DoRead(dictionary);
  if (!dictionary) return;
  TPDFArray* domain = nullptr;
  if (dictionary->TryGetArray("Domain", domain) && domain) {
    if (domain->Count() == 0 || domain->Count() % 2 != 0) TPDFUtils::Abort();
    // Only the first pair counts; further pairs are accepted and dropped.
    FDomain = {TPDFUtils::ConvertToDouble(domain->GetElement(0)), TPDFUtils::ConvertToDouble(domain->GetElement(1))};
  }
  TPDFArray* extend = nullptr;
  if (dictionary->TryGetArray("Extend", extend) && extend && extend->Count() == 2) {
    auto* start = dynamic_cast<TPDFBoolean*>(extend->GetElement(0));
    auto* end = dynamic_cast<TPDFBoolean*>(extend->GetElement(1));
    // Both entries must be booleans, otherwise neither is taken.
    if (start && end) SetExtend(start->Value(), end->Value());
  }
  bool present = false;
  const std::vector<double> coordinates = Numbers(dictionary, "Coords", present);
  // The overrides of ReadCoordinates index without a check of their own, so GetCoordinateCount()
  // must cover the highest index they use: 3 for axial, 5 for radial.
  if (present && int32_t(coordinates.size()) == GetCoordinateCount() && Finite(coordinates))
    ReadCoordinates(coordinates);
}

void TPDFGradientShading::ReadCoordinates(const std::vector<double>&) {}
void TPDFGradientShading::WriteCoordinates(std::vector<double>&) const {}

void TPDFGradientShading::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  TPDFCustomShading::Write(helper, dictionary);
  if (!dictionary) return;
  const double domain[2] = {FDomain.First, FDomain.Second};
  dictionary->Add("Domain", std::span<const double>(domain), false);
  TPDFRef<TPDFArray> extend(new TPDFArray());
  extend->Add(FExtendX);
  extend->Add(FExtendY);
  dictionary->Add("Extend", TPDFRef<TPDFBase>(extend.Get()));
  std::vector<double> coordinates;
  WriteCoordinates(coordinates);
  // A kind whose WriteCoordinates adds nothing, as the base one does, gets no Coords entry.
  if (!coordinates.empty()) dictionary->Add("Coords", std::span<const double>(coordinates), false);
}

std::shared_ptr<IPDFShadingPainter> TPDFAxialShading::CreatePainter() const {
  return std::make_shared<TPDFAxialShadingPainter>();
}

// FBounds holds the two end points of the axis, not a box: the start in Left/Top, the end in
// Right/Bottom. Coords 100 0 0 0 gives Left 100 and Right 0; sorting the sides would reverse the
// gradient.
void TPDFAxialShading::ReadCoordinates(const std::vector<double>& c) {
  FBounds = TRectF(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
}

void TPDFAxialShading::WriteCoordinates(std::vector<double>& c) const {
  c = {FBounds.Left, FBounds.Top, FBounds.Right, FBounds.Bottom};
}

std::shared_ptr<IPDFShadingPainter> TPDFRadialShading::CreatePainter() const {
  return std::make_shared<TPDFRadialShadingPainter>();
}

// The data order is x0 y0 r0 x1 y1 r1, so the radii sit at 2 and 5 between the centres. FBounds
// again holds two points, here the circle centres, and WriteCoordinates must interleave them the
// same way.
void TPDFRadialShading::ReadCoordinates(const std::vector<double>& c) {
  FBounds = TRectF(float(c[0]), float(c[1]), float(c[3]), float(c[4]));
  SetRadius({c[2], c[5]});
}

void TPDFRadialShading::WriteCoordinates(std::vector<double>& c) const {
  c = {FBounds.Left, FBounds.Top, FRadius.R0, FBounds.Right, FBounds.Bottom, FRadius.R1};
}

// --- Function-based shading -------------------------------------------------------------

std::shared_ptr<IPDFShadingPainter> TPDFFunctionBasedShading::CreatePainter() const {
  return std::make_shared<TPDFFunctionBasedShadingPainter>();
}

// Domain needs exactly four finite numbers and Matrix six. Anything else is ignored without an
// abort, and the member keeps the value it had.
void TPDFFunctionBasedShading::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFCustomShading::DoRead(dictionary);
  if (!dictionary) return;
  bool present = false;
  const std::vector<double> domain = Numbers(dictionary, "Domain", present);
  if (present && domain.size() == 4 && Finite(domain)) FDomain = {domain[0], domain[1], domain[2], domain[3]};
  const std::vector<double> matrix = Numbers(dictionary, "Matrix", present);
  if (present && matrix.size() == 6 && Finite(matrix))
    FMatrix = TPDFTransformationMatrix::Create(float(matrix[0]), float(matrix[1]), float(matrix[2]), float(matrix[3]),
                                               float(matrix[4]), float(matrix[5]));
}

void TPDFFunctionBasedShading::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  TPDFCustomShading::Write(helper, dictionary);
  if (!dictionary) return;
  dictionary->Add("Domain", std::span<const double>(FDomain), false);
  dictionary->Add("Matrix", FMatrix, true);
}

// --- Meshes ------------------------------------------------------------------------------

std::shared_ptr<IPDFShadingPainter> TPDFMeshShading::CreatePainter() const {
  return std::make_shared<TPDFMeshShadingPainter>();
}

// Anything that would make the stream undecodable aborts here, so the readers below need no checks
// of widths or ranges.
void TPDFMeshShading::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFCustomShading::DoRead(dictionary);
  if (!dictionary) return;
  FBitsPerCoordinate = dictionary->GetInteger("BitsPerCoordinate", 0);
  FBitsPerComponent = dictionary->GetInteger("BitsPerComponent", 0);
  FBitsPerFlag = dictionary->GetInteger("BitsPerFlag", 8);
  auto allowed = [](int32_t bits, std::initializer_list<int32_t> values) {
    for (int32_t v : values)
      if (bits == v) return true;
    return false;
  };
  if (!allowed(FBitsPerCoordinate, {1, 2, 4, 8, 12, 16, 24, 32}) ||
      !allowed(FBitsPerComponent, {1, 2, 4, 8, 12, 16}))
    TPDFUtils::Abort();
  // Type 5 stores no edge flags, so its BitsPerFlag is neither checked here nor written back.
  if (GetShadingType() != 5 && !allowed(FBitsPerFlag, {2, 4, 8})) TPDFUtils::Abort();
  // With functions a vertex carries one parameter that they turn into a colour; without them it
  // carries one value per colour component. The upper bound of 32 is the size of the array
  // ReadValues fills.
  FValueCount = Functions().empty() ? (ColorSpace() ? ColorSpace()->ComponentCount() : 0) : 1;
  if (FValueCount < 1 || FValueCount > 32) TPDFUtils::Abort();
  bool present = false;
  FDecode = Numbers(dictionary, "Decode", present);
  // Two pairs for x and y, then one per value: three colour components need 4 + 2 · 3 = 10
  // numbers. A missing Decode has size 0 and fails here as well.
  if (int32_t(FDecode.size()) < 4 + 2 * FValueCount || !Finite(FDecode)) TPDFUtils::Abort();
  // Surplus numbers are cut off, so Write gives back just the ranges in use.
  FDecode.resize(size_t(4 + 2 * FValueCount));
  FData.clear();
  TPDFDocumentRepository* repository = dictionary->Repository() ? dictionary->Repository() : GetRepository();
  // Without a stream FData stays empty, and the mesh yields no triangles or patches.
  if (TPDFStream* stream = dictionary->StreamRef()) FData = stream->UncompressData(true, repository);
}

void TPDFMeshShading::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  TPDFCustomShading::Write(helper, dictionary);
  if (!dictionary) return;
  dictionary->Add("BitsPerCoordinate", FBitsPerCoordinate);
  dictionary->Add("BitsPerComponent", FBitsPerComponent);
  if (GetShadingType() != 5) dictionary->Add("BitsPerFlag", FBitsPerFlag);
  dictionary->Add("Decode", std::span<const double>(FDecode), false);
  // The bytes go out uncompressed as held in FData, and only a writer dictionary can take them;
  // any other kind gets the entries alone.
  if (auto* writer = dynamic_cast<TPDFWriterDictionary*>(dictionary)) writer->SetStreamData(FData);
}

// Reads big-endian bit fields that may cross bytes. From AB CD (hex), 12 bits take all of AB and
// then the upper half of CD, giving ABC; the next read starts at bit 12. When too few bits are
// left, neither the position nor `value` changes.
bool TPDFMeshShading::TBitReader::Read(int32_t bits, uint64_t& value) {
  if (bits <= 0 || bits > 32 || FBit + uint64_t(bits) > uint64_t(FData.size()) * 8) return false;
  value = 0;
  for (int32_t left = bits; left > 0;) {
    const uint8_t byte = FData[size_t(FBit >> 3)];
    const int32_t offset = int32_t(FBit & 7);
    const int32_t take = std::min(left, 8 - offset);
    const uint32_t part = (uint32_t(byte) >> (8 - offset - take)) & ((1u << take) - 1);
    value = (value << take) | part;
    left -= take;
    FBit += uint64_t(take);
  }
  return true;
}

// Maps the raw range 0 to 2^bits - 1 linearly onto the Decode range, both ends included. With 8
// bits and Decode 0 to 100, raw 51 becomes 51 · 100 / 255 = 20. Both numbers are read before x or
// y is set.
bool TPDFMeshShading::ReadPoint(TBitReader& reader, double& x, double& y) const {
  uint64_t rx = 0, ry = 0;
  if (!reader.Read(FBitsPerCoordinate, rx) || !reader.Read(FBitsPerCoordinate, ry)) return false;
  // Computed as a double because 2^32 does not fit 32-bit integers. The width is at least 1, so
  // the divisor is never zero.
  const double top = std::ldexp(1.0, FBitsPerCoordinate) - 1;
  x = FDecode[0] + double(rx) * (FDecode[1] - FDecode[0]) / top;
  y = FDecode[2] + double(ry) * (FDecode[3] - FDecode[2]) / top;
  return true;
}

// Value i uses the Decode pair at 4 + 2i, behind the x and y pairs. On failure the values before
// the missing one are already overwritten, so callers drop the vertex.
bool TPDFMeshShading::ReadValues(TBitReader& reader, std::array<float, 32>& values) const {
  const double top = std::ldexp(1.0, FBitsPerComponent) - 1;
  for (int32_t i = 0; i < FValueCount; ++i) {
    uint64_t raw = 0;
    if (!reader.Read(FBitsPerComponent, raw)) return false;
    const double lo = FDecode[size_t(4 + 2 * i)], hi = FDecode[size_t(5 + 2 * i)];
    values[size_t(i)] = float(lo + double(raw) * (hi - lo) / top);
  }
  return true;
}

// By default a mesh hands over nothing; a kind overrides the walk that fits its data, triangles or
// patches.
void TPDFMeshShading::ForEachTriangle(
    int32_t, const std::function<bool(const TPDFMeshVertex&, const TPDFMeshVertex&, const TPDFMeshVertex&)>&) const {}

void TPDFMeshShading::ForEachPatch(int32_t, const std::function<bool(const TPDFMeshPatch&)>&) const {}

// Vertices a b c d e with flags 0 0 0 1 2 give abc, then bcd (the edge bc kept), then bde (first
// and last vertex of bcd kept). A vertex cut short ends the walk; triangles already handed over
// stand.
void TPDFFreeFormMeshShading::ForEachTriangle(
    int32_t limit,
    const std::function<bool(const TPDFMeshVertex&, const TPDFMeshVertex&, const TPDFMeshVertex&)>& triangle) const {
  TBitReader reader(Data());
  std::array<TPDFMeshVertex, 3> v;
  int32_t have = 0, made = 0;
  while (made < limit && !reader.AtEnd()) {
    uint64_t flag = 0;
    TPDFMeshVertex vertex;
    if (!reader.Read(BitsPerFlag(), flag) || !ReadPoint(reader, vertex.X, vertex.Y) ||
        !ReadValues(reader, vertex.Values))
      return;
    // Each vertex starts on a byte.
    reader.Align();
    // The flags of the second and third vertex are read but have no effect.
    if (have < 3) {
      v[size_t(have++)] = vertex;
      if (have < 3) continue;
    } else if (flag == 1) {
      // The braces build a complete new array before v is assigned, so the old vertices are still
      // intact when copied.
      v = {v[1], v[2], vertex};
    } else if (flag == 2) {
      v = {v[0], v[2], vertex};
    } else {
      // A new triangle starts with this vertex.
      v[0] = vertex;
      have = 1;
      continue;
    }
    ++made;
    if (!triangle(v[0], v[1], v[2])) return;
  }
}

void TPDFLatticeFormMeshShading::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFMeshShading::DoRead(dictionary);
  if (!dictionary) return;
  FVerticesPerRow = dictionary->GetInteger("VerticesPerRow", 0);
  // A row of one vertex forms no cell. The check also keeps negative numbers out of the size_t
  // conversion in ForEachTriangle.
  if (FVerticesPerRow < 2) TPDFUtils::Abort();
}

void TPDFLatticeFormMeshShading::Write(TPDFWriterHelper* helper, TPDFDictionary* dictionary) const {
  TPDFMeshShading::Write(helper, dictionary);
  if (dictionary) dictionary->Add("VerticesPerRow", FVerticesPerRow);
}

// Each cell between two neighbouring rows is split into two triangles along the diagonal from
// previous[i + 1] to row[i]; 3 rows of 4 vertices give 2 · 3 · 2 = 12. The limit is tested per
// cell, so an odd one is rounded up: 5 lets 6 through.
void TPDFLatticeFormMeshShading::ForEachTriangle(
    int32_t limit,
    const std::function<bool(const TPDFMeshVertex&, const TPDFMeshVertex&, const TPDFMeshVertex&)>& triangle) const {
  const size_t perRow = size_t(FVerticesPerRow);
  // A row cannot hold more vertices than the data has bytes for.
  if (perRow > Data().size() + 1) return;
  TBitReader reader(Data());
  std::vector<TPDFMeshVertex> previous, row(perRow);
  int32_t made = 0;
  while (made < limit) {
    for (size_t i = 0; i < perRow; ++i) {
      // Running out of data is the normal end of the loop; an incomplete last row yields no
      // triangles.
      if (!ReadPoint(reader, row[i].X, row[i].Y) || !ReadValues(reader, row[i].Values)) return;
      reader.Align();
    }
    // The first row has nothing above it and only becomes `previous`.
    if (!previous.empty()) {
      for (size_t i = 0; i + 1 < perRow && made < limit; ++i) {
        made += 2;
        if (!triangle(previous[i], previous[i + 1], row[i]) || !triangle(previous[i + 1], row[i + 1], row[i])) return;
      }
    }
    std::swap(previous, row);
    // After the first swap `row` is the empty vector that `previous` started as and needs its
    // slots; later this changes nothing.
    row.resize(perRow);
  }
}

namespace {

// The boundary points in the order of the data: p00 p01 p02 p03 p13 p23 p33
// p32 p31 p30 p20 p10 (as indices 4·i + j), then the inner p11 p12 p22 p21.
constexpr int kBoundary[12] = {0, 1, 2, 3, 7, 11, 15, 14, 13, 12, 8, 4};
constexpr int kInner[4] = {5, 6, 10, 9};

// The inner points of a Coons patch in its tensor form.
void CoonsInnerPoints(TPDFMeshPatch& p) {
  // Points holds x and y side by side, with point ij at index 4 · i + j.
  auto at = [&](int i, int j, int c) { return p.Points[size_t(2 * (4 * i + j) + c)]; };
  for (int c = 0; c < 2; ++c) {
    // The weights add up to -4 + 12 - 4 + 6 - 1 = 9, hence the division. On a straight unit square
    // with points at thirds, p11 gets x = (2 - 2 + 4 - 1) / 9 = 1/3. The four formulas use
    // boundary points only, so their order does not matter.
    const double p11 = (-4 * at(0, 0, c) + 6 * (at(0, 1, c) + at(1, 0, c)) - 2 * (at(0, 3, c) + at(3, 0, c)) +
                        3 * (at(3, 1, c) + at(1, 3, c)) - at(3, 3, c)) / 9;
    const double p12 = (-4 * at(0, 3, c) + 6 * (at(0, 2, c) + at(1, 3, c)) - 2 * (at(0, 0, c) + at(3, 3, c)) +
                        3 * (at(3, 2, c) + at(1, 0, c)) - at(3, 0, c)) / 9;
    const double p21 = (-4 * at(3, 0, c) + 6 * (at(3, 1, c) + at(2, 0, c)) - 2 * (at(3, 3, c) + at(0, 0, c)) +
                        3 * (at(0, 1, c) + at(2, 3, c)) - at(0, 3, c)) / 9;
    const double p22 = (-4 * at(3, 3, c) + 6 * (at(3, 2, c) + at(2, 3, c)) - 2 * (at(3, 0, c) + at(0, 3, c)) +
                        3 * (at(0, 2, c) + at(2, 0, c)) - at(0, 0, c)) / 9;
    p.Points[size_t(2 * 5 + c)] = p11;
    p.Points[size_t(2 * 6 + c)] = p12;
    p.Points[size_t(2 * 9 + c)] = p21;
    p.Points[size_t(2 * 10 + c)] = p22;
  }
}

}  // namespace

// `current` is reused from patch to patch: flag 0 reads all 12 boundary points and 4 corner
// values, flags 1 to 3 take 4 points and 2 values from the previous patch and read the other 8 and
// 2. Truncated data or a flag above 3 ends the walk.
void TPDFCoonsPatchMeshShading::ForEachPatch(int32_t limit,
                                             const std::function<bool(const TPDFMeshPatch&)>& patch) const {
  TBitReader reader(Data());
  TPDFMeshPatch current, previous;
  bool havePrevious = false;
  int32_t made = 0;
  while (made < limit && !reader.AtEnd()) {
    uint64_t flag = 0;
    if (!reader.Read(BitsPerFlag(), flag)) return;
    if (flag > 3) return;
    int first = 0, firstValue = 0;
    if (flag != 0) {
      // A patch that continues an edge needs one before it, so the first flag has to be 0.
      if (!havePrevious) return;
      // The shared edge of the previous patch and its two values.
      const int start = int(flag) * 3;
      for (int k = 0; k < 4; ++k) {
        // Flag 1 starts at 3 and copies p03 p13 p23 p33 to p00 p01 p02 p03. Flag 3 starts at 9 and
        // wraps round to index 0, copying p30 p20 p10 p00.
        const int from = kBoundary[(start + k) % 12], to = kBoundary[k];
        current.Points[size_t(2 * to)] = previous.Points[size_t(2 * from)];
        current.Points[size_t(2 * to + 1)] = previous.Points[size_t(2 * from + 1)];
      }
      // The corner values follow the same edge: flag 1 takes values 1 and 2, flag 3 takes 3 and 0.
      current.Values[0] = previous.Values[size_t(flag % 4)];
      current.Values[1] = previous.Values[size_t((flag + 1) % 4)];
      first = 4;
      firstValue = 2;
    }
    for (int k = first; k < 12; ++k) {
      const size_t at = size_t(2 * kBoundary[k]);
      if (!ReadPoint(reader, current.Points[at], current.Points[at + 1])) return;
    }
    if (HasInnerPoints()) {
      for (int k = 0; k < 4; ++k) {
        const size_t at = size_t(2 * kInner[k]);
        if (!ReadPoint(reader, current.Points[at], current.Points[at + 1])) return;
      }
    }
    for (int k = firstValue; k < 4; ++k)
      if (!ReadValues(reader, current.Values[size_t(k)])) return;
    reader.Align();
    // Must wait until the whole boundary is in place; it also replaces the inner points left over
    // from the patch before.
    if (!HasInnerPoints()) CoonsInnerPoints(current);
    ++made;
    if (!patch(current)) return;
    previous = current;
    havePrevious = true;
  }
}

// --- Registration --------------------------------------------------------------------------

void PDFRegisterShadingClasses() {
  // The number is the ShadingType of the dictionary; the mesh code compares GetShadingType() with
  // 5 to recognise the lattice form.
  PDFRegisterShadingClass(1, TPDFFunctionBasedShading::StaticClass());
  PDFRegisterShadingClass(2, TPDFAxialShading::StaticClass());
  PDFRegisterShadingClass(3, TPDFRadialShading::StaticClass());
  PDFRegisterShadingClass(4, TPDFFreeFormMeshShading::StaticClass());
  PDFRegisterShadingClass(5, TPDFLatticeFormMeshShading::StaticClass());
  PDFRegisterShadingClass(6, TPDFCoonsPatchMeshShading::StaticClass());
  PDFRegisterShadingClass(7, TPDFTensorPatchMeshShading::StaticClass());
}

// The range must match the numbers registered above.
void PDFUnregisterShadingClasses() {
  for (int32_t type = 1; type <= 7; ++type) PDFUnregisterShadingClass(type);
}

}  // namespace pdf

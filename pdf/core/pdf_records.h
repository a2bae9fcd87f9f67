#pragma once
// Geometry and colour records of the engine, the invalid-number marker, and the
// small enumerations shared by the object classes. All records are plain
// values; none of them owns anything.

#include <QString>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pdf {

class TPDFArray;
class TPDFReferencedObject;
class TPDFWriter;

// --- Invalid numbers and dates ---------------------------------------------

// Marks integer and real values that are unset or unreadable.
inline constexpr int32_t PDFInvalidValue = -2147483647;
// Days since 30 December 1899 with the time of day as fraction.
using TDateTime = double;
// An absent or unreadable date.
inline constexpr TDateTime PDFNullDate = -700000.0;

// False exactly when the value lies within 1.0 of the invalid marker.
inline bool PDFIsDoubleValid(double value) { return !(std::fabs(value - double(PDFInvalidValue)) <= 1.0); }
inline bool PDFIsIntegerValid(int64_t value) { return value < int64_t(PDFInvalidValue) - 1 || value > int64_t(PDFInvalidValue) + 1; }

// --- Small sets of enumeration values ---------------------------------------

template <class E>
class TPDFFlags {
 public:
  constexpr TPDFFlags() = default;
  constexpr TPDFFlags(std::initializer_list<E> values) {
    for (E v : values) Include(v);
  }
  constexpr bool Contains(E v) const { return (FBits >> unsigned(v)) & 1u; }
  constexpr void Include(E v) { FBits |= uint32_t(1u) << unsigned(v); }
  constexpr void Exclude(E v) { FBits &= ~(uint32_t(1u) << unsigned(v)); }
  constexpr bool IsEmpty() const { return FBits == 0; }
  constexpr uint32_t Bits() const { return FBits; }
  constexpr bool operator==(const TPDFFlags&) const = default;

 private:
  uint32_t FBits = 0;
};

// --- Enumerations used by the typed dictionary getters and the utilities ----

enum class TPDFRenderingIntent { riAbsoluteColorimetric, riRelativeColorimetric, riSaturation, riPerceptual };
enum class TPDFAnnotationLineEndingStyle {
  lesNone, lesSquare, lesCircle, lesDiamond, lesOpenArrow, lesClosedArrow, lesButt, lesROpenArrow, lesRClosedArrow,
  lesSlash
};
enum class TPDFSignatureFlag { sfNone, sfSignaturesExist, sfAppendOnly };
using TPDFSignatureFlags = TPDFFlags<TPDFSignatureFlag>;
enum class TPDFPixelFormat { pfUnknown, pfGray1bit, pfGray8bit, pfArgb24bpp, pfArgb32bpp };
enum class TPDFVersion { v1_0, v1_1, v1_2, v1_3, v1_4, v1_5, v1_6, v1_7 };
enum class TPDFRotationAngle { ra0, raPlus90, raMinus90, ra180 };
enum class TPDFBlendMode {
  bmNormal, bmCompatible, bmMultiply, bmScreen, bmOverlay, bmDarken, bmLighten, bmColorDodge, bmColorBurn,
  bmHardLight, bmSoftLight, bmDifference, bmExclusion, bmHue, bmSaturation, bmColor, bmLuminosity
};
enum class TPDFMatrixOrder { moPrepend, moAppend };
// How a picture fits a box: at its own size (one pixel a unit), stretched
// over the box, as large as its proportions allow (larger or smaller), as
// "proportional" but never enlarged, covering the box in its proportions.
enum class TImageFitMode { ifmNormal, ifmStretch, ifmProportionalStretch, ifmFit, ifmFill };

// --- Points and rectangles of single precision ------------------------------

struct TPointF {
  float X = 0;
  float Y = 0;
  constexpr TPointF() = default;
  constexpr TPointF(float x, float y) : X(x), Y(y) {}
  bool operator==(const TPointF&) const = default;
};
using TPointsF = std::vector<TPointF>;
using TPDFPointFList = std::vector<TPointF>;

// A screen-style rectangle (y grows downwards unless a caller says otherwise).
struct TRectF {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  constexpr TRectF() = default;
  constexpr TRectF(float left, float top, float right, float bottom)
      : Left(left), Top(top), Right(right), Bottom(bottom) {}
  float Width() const { return Right - Left; }
  float Height() const { return Bottom - Top; }
  bool IsEmpty() const { return !(Right > Left) || !(Bottom > Top); }
  bool operator==(const TRectF&) const = default;
};
using TPDFRectFList = std::vector<TRectF>;

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  bool operator==(const TRect&) const = default;
};
struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  bool operator==(const TPoint&) const = default;
};
struct TSize {
  int32_t Width = 0;
  int32_t Height = 0;
  bool operator==(const TSize&) const = default;
};
struct TSizeF {
  float Width = 0;
  float Height = 0;
  bool operator==(const TSizeF&) const = default;
};

struct TDoubleRange {
  double Min = 0;
  double Max = 0;
  bool operator==(const TDoubleRange&) const = default;
};
using TDoubleRanges = std::vector<TDoubleRange>;
inline constexpr TDoubleRange PDFInvalidDoubleRange{double(PDFInvalidValue), double(PDFInvalidValue)};

// --- TPDFRectangle ---------------------------------------------------------------

// A rectangle in PDF user space (y upwards).
struct TPDFRectangle {
  float FLeft = 0;
  float FBottom = 0;
  float FRight = 0;
  float FTop = 0;

  static TPDFRectangle Create(float left, float bottom, float right, float top);
  static TPDFRectangle Create(TPointF p1, TPointF p2);
  // The null rectangle unless the array holds exactly four numbers x1 y1 x2 y2.
  static TPDFRectangle Create(const TPDFArray* array);
  // The bounding box of the points; the null rectangle for none.
  static TPDFRectangle Create(std::span<const TPointF> points);
  static TPDFRectangle Null() { return {}; }

  bool IsNull() const;
  float Left() const { return FLeft; }
  float Bottom() const { return FBottom; }
  float Right() const { return FRight; }
  float Top() const { return FTop; }
  float Width() const { return FRight - FLeft; }
  float Height() const { return FTop - FBottom; }
  TPointF BottomLeft() const { return {FLeft, FBottom}; }
  TPointF BottomRight() const { return {FRight, FBottom}; }
  TPointF TopLeft() const { return {FLeft, FTop}; }
  TPointF TopRight() const { return {FRight, FTop}; }

  static bool Equal(const TPDFRectangle& r1, const TPDFRectangle& r2, float delta);
  bool Equals(const TPDFRectangle& r) const;
  bool Contains(TPointF p) const;
  bool Intersects(const TPDFRectangle& r) const;
  static TPDFRectangle Intersect(const TPDFRectangle& r1, const TPDFRectangle& r2);
  TPDFRectangle Trim(const TPDFRectangle& rectangle) const;
  static TPDFRectangle Union(const TPDFRectangle& r1, const TPDFRectangle& r2);
  static TPDFRectangle Inflate(const TPDFRectangle& r, float amount);
  TRectF ToRectF() const { return {FLeft, FTop, FRight, FBottom}; }
};

// --- TPDFTransformationMatrix ----------------------------------------------------

// An affine matrix [a b c d e f] that may also hold no value.
struct TPDFTransformationMatrix {
  // Six elements M11, M12, M21, M22, DX, DY when the matrix has a value.
  std::optional<std::array<float, 6>> FMatrix;

  // The identity.
  static TPDFTransformationMatrix Create();
  static TPDFTransformationMatrix Create(const TPDFTransformationMatrix& m);
  static TPDFTransformationMatrix Create(float m11, float m12, float m21, float m22, float dx, float dy);
  static TPDFTransformationMatrix CreateRotate(float degree);
  static TPDFTransformationMatrix CreateScale(float scaleX, float scaleY);
  static TPDFTransformationMatrix Null() { return {}; }
  bool IsNull() const { return !FMatrix.has_value(); }

  // M1 applied first, then M2.
  static TPDFTransformationMatrix Multiply(const TPDFTransformationMatrix& m1, const TPDFTransformationMatrix& m2);
  // Callers test IsInvertible first; a zero determinant gives non-finite elements.
  static TPDFTransformationMatrix Invert(const TPDFTransformationMatrix& m);
  static TPDFTransformationMatrix Rotate(const TPDFTransformationMatrix& m, float degree);
  static TPDFTransformationMatrix Translate(const TPDFTransformationMatrix& m, TPointF offset);
  bool IsInvertible() const;

  void Assign(const TPDFTransformationMatrix& m) { FMatrix = m.FMatrix; }
  void Assign(float m11, float m12, float m21, float m22, float dx, float dy);
  void Reset();
  void Multiply(const TPDFTransformationMatrix& m, TPDFMatrixOrder order);
  void Translate(float dx, float dy, TPDFMatrixOrder order);

  bool Equals(const TPDFTransformationMatrix& m) const;
  bool IsIdentity() const;
  bool IsRotated() const;

  TPointF Transform(TPointF point) const;
  TPointsF TransformPoints(std::span<const TPointF> points) const;
  TPDFRectangle Transform(const TPDFRectangle& rect) const;
  TPDFRectangle TransformBoundingBox(const TPDFRectangle& rect) const { return Transform(rect); }

  float M11() const { return Element(0); }
  float M12() const { return Element(1); }
  float M21() const { return Element(2); }
  float M22() const { return Element(3); }
  float DX() const { return Element(4); }
  float DY() const { return Element(5); }
  float ScaleX() const;
  float ScaleY() const;
  float Determinant() const;

  // Writes " a b c d e f" (a space before each number).
  void Write(TPDFWriter& writer) const;

 private:
  float Element(int i) const { return FMatrix ? (*FMatrix)[size_t(i)] : 0.0f; }
};

// --- Rotated rectangles and quadrilaterals ---------------------------------

// A rectangle of Width and Height whose top-left corner is (Left, Top), turned
// counter-clockwise by Angle (radians) about that corner, y upwards. All five
// fields -1 mean invalid.
struct TPDFOrientedRect {
  float Angle = -1;
  float Height = -1;
  float Left = -1;
  float Top = -1;
  float Width = -1;

  static TPDFOrientedRect Create() { return {}; }
  // The angle is brought into [0, 2*pi).
  static TPDFOrientedRect Create(TPointF topLeft, float width, float height, float angle);
  static TPDFOrientedRect Create(const TRectF& rect, float angle);

  TPointF GetTopLeft() const { return {Left, Top}; }
  TPointF GetTopRight() const;
  TPointF GetBottomRight() const;
  TPointF GetBottomLeftCorner() const;
  // (Left, Top + W*sin A - H*cos A).
  TPointF GetBottomLeft() const;
  float GetRight() const;
  std::array<TPointF, 4> GetCorners() const;
  TRectF ToRectF() const;
  TRectF GetBoundingRect() const;
  TPDFRectangle ToRectangle() const;
  bool IsValid() const;
  static bool Equal(const TPDFOrientedRect& r1, const TPDFOrientedRect& r2);
  bool Contains(TPointF point, float horizontalTolerance, float verticalTolerance) const;
};
using TPDFOrientedRectList = std::vector<TPDFOrientedRect>;

// Four points in the order of "QuadPoints".
struct TPDFQuadrilateral {
  TPointF FP1, FP2, FP3, FP4;
  static TPDFQuadrilateral Create(TPointF p1, TPointF p2, TPointF p3, TPointF p4) { return {p1, p2, p3, p4}; }
  static TPDFQuadrilateral Create(const TPDFOrientedRect& rect);
  std::array<float, 8> GetAsArray() const;
  // Inside triangle (P1, P2, P3) or (P2, P3, P4); a degenerate triangle holds nothing.
  bool Contains(TPointF p) const;
  bool operator==(const TPDFQuadrilateral&) const = default;
};

// --- Page points and page rectangles -----------------------------------------------

struct TPDFPagePoint {
  int32_t FPageIndex = -1;
  TPointF FPoint;
  static TPDFPagePoint Invalid() { return {}; }
  static TPDFPagePoint Create() { return {}; }
  static TPDFPagePoint Create(int32_t pageIndex, TPointF point) { return {pageIndex, point}; }
  static TPDFPagePoint Create(int32_t pageIndex, TPoint point) { return {pageIndex, TPointF(float(point.X), float(point.Y))}; }
  bool IsValid() const { return FPageIndex >= 0; }
};

struct TPDFPageRect {
  int32_t FPageIndex = -1;
  TRectF FRect;
  static TPDFPageRect Invalid() { return {}; }
  static TPDFPageRect Create() { return {}; }
  static TPDFPageRect Create(int32_t pageIndex, const TRectF& rect) { return {pageIndex, rect}; }
  static TPDFPageRect Create(int32_t pageIndex, const TRect& rect);
  // Invalid when the pages differ; otherwise the rectangle spanned by the points.
  static TPDFPageRect Create(const TPDFPagePoint& p1, const TPDFPagePoint& p2);
  bool IsValid() const { return FPageIndex >= 0; }
};
using TPDFPageRectList = std::vector<TPDFPageRect>;

// --- Fixed-point numbers -----------------------------------------------------------

// A number with 22 fraction bits. The input is clamped to the range the raw
// 32-bit value can hold, and arithmetic wraps as unsigned 32-bit values do.
struct TPDFFixedPointNumber {
  int32_t FValue = 0;
  static TPDFFixedPointNumber Create(float value);
  static TPDFFixedPointNumber FromRaw(int32_t raw) { return {raw}; }
  TPDFFixedPointNumber operator+(TPDFFixedPointNumber other) const {
    return {int32_t(uint32_t(FValue) + uint32_t(other.FValue))};
  }
  friend TPDFFixedPointNumber operator*(int32_t factor, TPDFFixedPointNumber number) {
    return {int32_t(uint32_t(factor) * uint32_t(number.FValue))};
  }
  // Rounded to a byte: negative values give 0, values above 255 give 255.
  uint8_t RoundToByte() const;
};

// --- Colours -------------------------------------------------------------------------

// The platform colour value: red in the lowest byte; PDFNoColor for none.
using TColor = uint32_t;
inline constexpr TColor PDFNoColor = 0x1FFFFFFF;

struct TPDFARGBColor;

struct TPDFColor {
  std::vector<double> FComponents;
  const TPDFReferencedObject* FPattern = nullptr;  // a link, not counted
  bool FIsNull = false;

  static TPDFColor Create() { return {}; }
  static TPDFColor Null() { return {{}, nullptr, true}; }
  bool IsNull() const { return FIsNull; }
  static TPDFColor Create(std::span<const double> components);
  static TPDFColor Create(const TPDFReferencedObject* pattern, std::span<const double> components);
  // Each number element clipped to [0, 1]; any other element counts as 0.
  static TPDFColor Create(const TPDFArray* array);
  static TPDFColor Create(TColor color);
  // Components through the transfer function.
  static TPDFColor Create(double c1);
  static TPDFColor Create(double c1, double c2, double c3);
  static TPDFColor Create(double x, double y, double z, double whitePointZ);
  void Assign(const TPDFColor& color);
  void AssignAndTransferComponents(std::span<const double> components);

  static std::vector<double> GetComponents(double x, double y, double z, double whitePointZ);
  static double ClipColorComponent(double c);
  static double ColorComponentTransferFunction(double c);
  TColor ToColor() const;
  const TPDFReferencedObject* Pattern() const { return FPattern; }
  const std::vector<double>& Components() const { return FComponents; }
};

struct TPDFARGBColor {
  uint8_t FAlpha = 1;  // 1 is opaque
  double FBlue = 0;
  double FGreen = 0;
  double FRed = 0;
  bool FIsNull = false;

  static TPDFARGBColor Create(double red, double green, double blue, uint8_t alpha = 1) {
    return {alpha, blue, green, red, false};
  }
  static TPDFARGBColor Null() { return {1, 0, 0, 0, true}; }
  bool IsNull() const { return FIsNull; }
  static TPDFARGBColor Create(const TPDFColor& color);
  static TPDFARGBColor Create(TColor color) { return Create(TPDFColor::Create(color)); }
  static TPDFARGBColor CreateFromCMYK(double cyan, double magenta, double yellow, double black);
  static TPDFColor Convert(const TPDFARGBColor& color) { return color.ToPDFColor(); }
  // A null ARGB colour gives the null colour.
  TPDFColor ToPDFColor() const;
  static std::array<uint8_t, 3> ConvertToBytes(uint8_t cyan, uint8_t magenta, uint8_t yellow, uint8_t black);
  static std::vector<uint8_t> ConvertToRGB(std::span<const uint8_t> data, TPDFPixelFormat pixelFormat);
};

struct TPDFFontMetricsMetadata {
  double FAscent = 0;
  double FDescent = 0;
  double FEmSize = 0;
  double FLineSpacing = 0;
  bool FIsNull = true;
  static TPDFFontMetricsMetadata Create() { return {}; }
  static TPDFFontMetricsMetadata Create(double ascent, double descent, double emSize, double calculatedLineSpacing);
  bool IsNull() const { return FIsNull; }
};

// Sets the four bytes of a 32-bit pixel to 0.
inline void PDFClearPixel(uint32_t& pixel) { pixel = 0; }

struct TPDFStringCommandData {
  std::vector<std::vector<uint8_t>> FCharCodes;
  std::vector<double> FOffsets;
  std::vector<char16_t> FStr;
  static TPDFStringCommandData Create(std::vector<std::vector<uint8_t>> charCodes, std::vector<char16_t> str,
                                      std::vector<double> offsets) {
    return {std::move(charCodes), std::move(offsets), std::move(str)};
  }
};

struct TPDFStringData {
  std::vector<double> FAdvances;
  TPDFStringCommandData FCommandData;
  std::vector<double> FWidths;
  static TPDFStringData Create(TPDFStringCommandData codePointData, std::vector<double> widths,
                               std::vector<double> advances) {
    return {std::move(advances), std::move(codePointData), std::move(widths)};
  }
  const std::vector<std::vector<uint8_t>>& CharCodes() const { return FCommandData.FCharCodes; }
  const std::vector<char16_t>& Str() const { return FCommandData.FStr; }
};

}  // namespace pdf

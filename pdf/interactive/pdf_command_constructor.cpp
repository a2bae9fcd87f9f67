/*
 * Turns drawing calls into PDF content-stream text, appended to one memory stream through one
 * writer. PDF operators follow their operands, so numbers and names go out first and the operator
 * last. An object used as a resource is numbered in the repository, entered in the resources and
 * its name cached before that name reaches the stream; graphics-state parameters are first written
 * to a dictionary that takes the same way. Saving and restoring the graphics state also moves a
 * matrix stack, so those calls must pair. The form variant draws into a form's own resources and
 * derives a centred square from its box.
 */
#include "pdf/interactive/pdf_command_constructor.h"

#include "pdf/core/pdf_companions.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_streams.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_xobject.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Whether the repository holds the object under the object's number. An
// object shared between documents (an editable font of the font provider)
// carries the number the last document gave it, which in this repository
// may be free or another object's: it is numbered here anew.
bool NumberedIn(TPDFDocumentRepository& repository, TPDFBase* object) {
  // A plausible number is not enough: the lookup must give back this very object. Zero, negative
  // and out-of-range numbers are turned away before the lookup.
  if (!object || object->Number() <= 0 || !PDFIsIntegerValid(object->Number())) return false;
  // The callers already hold this repository's lock, so it has to allow nested locking by one
  // thread.
  TPDFDocumentRepository::TLock lock(repository);
  return repository.FindObject(object->Number()) == object;
}

// The result refers either to the argument or to the static identity, so it must not be used after
// a temporary argument has died.
const TPDFTransformationMatrix& OrIdentity(const TPDFTransformationMatrix& matrix) {
  static const TPDFTransformationMatrix identity = TPDFTransformationMatrix::Create();
  return matrix.IsNull() ? identity : matrix;
}

}  // namespace

// --- TPDFCommandConstructor ---

TPDFCommandConstructor::TPDFCommandConstructor(TPDFResources* resources) : FResources(resources) {
  FStream = new TPDFMemoryStream();
  FWriter = std::make_unique<TPDFWriter>(FStream, true);
}

TPDFCommandConstructor::~TPDFCommandConstructor() = default;

std::vector<uint8_t> TPDFCommandConstructor::Commands() const { return FStream->Data(); }

TPDFDocumentRepository* TPDFCommandConstructor::Repository() const {
  return FResources ? FResources->GetRepository() : nullptr;
}

// The name is written as it stands, which lets callers pass several tokens at once, such as "/Tx
// BMC".
void TPDFCommandConstructor::WriteOperator(std::string_view name) {
  FWriter->WriteSpace();
  FWriter->WriteBytes(name);
}

void TPDFCommandConstructor::WriteNumber(double value) {
  FWriter->WriteSpace();
  FWriter->WriteDouble(value);
}

void TPDFCommandConstructor::WriteInteger(int64_t value) {
  FWriter->WriteSpace();
  FWriter->WriteInteger(value);
}

void TPDFCommandConstructor::WritePoint(TPointF point) {
  WriteNumber(point.X);
  WriteNumber(point.Y);
}

// No space is needed because "/" itself ends the token before it. Nothing is escaped here.
void TPDFCommandConstructor::WriteResourceName(const std::string& name) {
  FWriter->WriteByte('/');
  FWriter->WriteBytes(std::string_view(name));
}

void TPDFCommandConstructor::WriteHexadecimalString(std::span<const uint8_t> bytes) {
  FWriter->WriteHexadecimalString(bytes);
}

// The cache key is category and address, so one object used in two categories is entered and named
// once in each.
std::string TPDFCommandConstructor::ResourceName(TPDFResourceCategory category, TPDFBase* object) {
  if (!object) throw EPDFException(QStringLiteral("A content stream cannot name a missing resource."));
  const auto key = std::make_pair(category, static_cast<const TPDFBase*>(object));
  if (auto it = FNames.find(key); it != FNames.end()) return it->second;
  if (!FResources) throw EPDFException(QStringLiteral("A content stream without resources cannot name a resource."));
  {
    TPDFDocumentRepository* repository = Repository();
    if (!repository) throw EPDFException(QStringLiteral("A resource cannot be numbered without a repository."));
    // The lock spans the check and the numbering, so that no other holder of the lock can change
    // the object's slot in between. The braces release it before the resources are touched.
    TPDFDocumentRepository::TLock lock(*repository);
    if (!NumberedIn(*repository, object)) repository->AddSlot(object);
  }
  // An empty name is not yet a failure: the list is then searched by object number, which is why
  // the numbering has to come first.
  std::string name = FResources->AddResource(category, object);
  // Entered before (by this drawing or another): the name it has.
  if (name.empty())
    for (const TPDFResourceItem& item : FResources->GetList(category).ItemList())
      if (item.Number == object->Number()) {
        name = item.Name;
        break;
      }
  if (name.empty()) throw EPDFException(QStringLiteral("The resource cannot be entered in the resources."));
  // The cache knows the object only by its address. Holding a reference keeps that address from
  // being reused by another object, which would then get this one's name.
  FKeep.emplace_back(object);
  FNames.emplace(key, name);
  return name;
}

// --- Raw bytes ---

void TPDFCommandConstructor::AddCommands(std::span<const uint8_t> data) {
  if (data.empty()) return;
  // The bytes are not interpreted: a "cm", "q" or "Q" among them changes neither the tracked
  // matrix nor the matrix stack.
  FWriter->WriteSpace();
  FWriter->WriteBytes(data);
}

void TPDFCommandConstructor::AddCommands(std::string_view data) {
  AddCommands(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
}

// --- Paths ---

void TPDFCommandConstructor::AppendRectangle(const TPDFRectangle& rect) {
  // "re" takes a corner and a size, not two corners: left 10, bottom 20, right 110, top 70 gives
  // "10 20 100 50 re".
  WriteNumber(rect.Left());
  WriteNumber(rect.Bottom());
  WriteNumber(rect.Width());
  WriteNumber(rect.Height());
  WriteOperator("re");
}

void TPDFCommandConstructor::AppendEllipse(const TPDFRectangle& rect) {
  const float l = rect.Left(), b = rect.Bottom(), r = rect.Right(), t = rect.Top();
  const float cx = (l + r) / 2, cy = (b + t) / 2;
  // The factor is about 0.2239. For a box from 0 to 100, dx is 22.39, so l2 is 22.39 and r2 is
  // 77.61: the control points stand 27.61 from the centre, which is 0.5523 of the radius 50, the
  // usual circle approximation.
  const float dx = (r - l) * FEllipticFactor, dy = (t - b) * FEllipticFactor;
  const float l2 = l + dx, r2 = r - dx, b2 = b + dy, t2 = t - dy;
  WritePoint({r, cy});
  WriteOperator("m");
  auto curve = [&](TPointF c1, TPointF c2, TPointF end) {
    WritePoint(c1);
    WritePoint(c2);
    WritePoint(end);
    WriteOperator("c");
  };
  // The curves end in turn at the middle of the top, left, bottom and right side. The last end
  // equals the start point, so closing the path later adds no visible edge.
  curve({r, t2}, {r2, t}, {cx, t});
  curve({l2, t}, {l, t2}, {l, cy});
  curve({l, b2}, {l2, b}, {cx, b});
  curve({r2, b}, {r, b2}, {r, cy});
}

void TPDFCommandConstructor::AppendPolygon(std::span<const TPointF> points) {
  if (points.size() < 2) return;
  WritePoint(points[0]);
  WriteOperator("m");
  for (size_t i = 1; i < points.size(); ++i) {
    WritePoint(points[i]);
    WriteOperator("l");
  }
}

void TPDFCommandConstructor::AppendPath(const TPDFGraphicsPath& path) {
  WritePoint(path.StartPoint());
  WriteOperator("m");
  for (const auto& segment : path.Segments()) {
    // A segment that is neither a Bézier curve nor a line, or a null one, fails both casts and
    // writes nothing.
    if (auto* bezier = dynamic_cast<const TPDFBezierGraphicsPathSegment*>(segment.get())) {
      WritePoint(bezier->ControlPoint1());
      WritePoint(bezier->ControlPoint2());
      WritePoint(bezier->EndPoint());
      WriteOperator("c");
    } else if (dynamic_cast<const TPDFLineGraphicsPathSegment*>(segment.get())) {
      WritePoint(segment->EndPoint());
      WriteOperator("l");
    }
  }
  // "h" closes only the current subpath, so it has to come before the next path's "m" when several
  // paths are gathered.
  if (path.IsClosed()) WriteOperator("h");
}

void TPDFCommandConstructor::ClosePath() {
  WriteOperator("h");
  FWriter->WriteSpace();
}

void TPDFCommandConstructor::CloseAndStrokePath() { WriteOperator("s"); }
void TPDFCommandConstructor::StrokePath() { WriteOperator("S"); }

void TPDFCommandConstructor::DrawLine(TPointF p1, TPointF p2) {
  WritePoint(p1);
  WriteOperator("m");
  WritePoint(p2);
  WriteOperator("l");
  WriteOperator("S");
}

void TPDFCommandConstructor::DrawLines(std::span<const TPointF> points) {
  AppendPolygon(points);
  WriteOperator("S");
}

// The lower-case "s" adds the edge from the last point back to the first: three points give three
// edges here and two in DrawLines.
void TPDFCommandConstructor::DrawPolygon(std::span<const TPointF> points) {
  AppendPolygon(points);
  WriteOperator("s");
}

void TPDFCommandConstructor::DrawRectangle(const TPDFRectangle& rect) {
  AppendRectangle(rect);
  WriteOperator("S");
}

// Closing with "s" makes the start and end of the outline a join instead of two line caps on the
// right side.
void TPDFCommandConstructor::DrawEllipse(const TPDFRectangle& rect) {
  AppendEllipse(rect);
  WriteOperator("s");
}

// Filling closes open subpaths by itself, so the "h" does not change the painted area.
void TPDFCommandConstructor::FillEllipse(const TPDFRectangle& rect) {
  AppendEllipse(rect);
  WriteOperator("h");
  WriteOperator("f");
}

void TPDFCommandConstructor::FillRectangle(const TPDFRectangle& rect) {
  AppendRectangle(rect);
  WriteOperator("f");
}

void TPDFCommandConstructor::FillPolygon(std::span<const TPointF> points, bool nonZero) {
  AppendPolygon(points);
  // The rules differ where a path crosses itself: a five-pointed star drawn in one go has its
  // middle filled by "f" and left empty by "f*".
  WriteOperator(nonZero ? "f" : "f*");
}

// Paints the path already built with the Append methods and adds no path of its own.
void TPDFCommandConstructor::FillPath(bool nonZero) { WriteOperator(nonZero ? "f" : "f*"); }

void TPDFCommandConstructor::FillPath(const TPDFGraphicsPath& path, bool nonZero) {
  AppendPath(path);
  FillPath(nonZero);
}

// The paths are gathered into one path and filled once. That lets an inner outline cut a hole in
// an outer one, which separate fills would paint over. Null entries are skipped.
void TPDFCommandConstructor::FillPath(const TPDFGraphicsPathList& paths, bool nonZero) {
  for (const auto& path : paths)
    if (path) AppendPath(*path);
  FillPath(nonZero);
}

void TPDFCommandConstructor::FillAndStrokePath(bool nonZero) { WriteOperator(nonZero ? "B" : "B*"); }

// "W" only marks the path as a clip, which takes effect with the next path-painting operator; "n"
// is that operator and paints nothing. A clip can only shrink, so getting the larger area back
// takes a restored graphics state.
void TPDFCommandConstructor::IntersectClip(const TPDFRectangle& rect) {
  AppendRectangle(rect);
  WriteOperator("W");
  WriteOperator("n");
}

void TPDFCommandConstructor::IntersectClip(const TPDFGraphicsPath& path, bool nonZero) {
  AppendPath(path);
  WriteOperator(nonZero ? "W" : "W*");
  WriteOperator("n");
}

// One combined path is needed here: two rectangles side by side leave both areas visible, while
// two separate clips would intersect and leave nothing.
void TPDFCommandConstructor::IntersectClip(const TPDFGraphicsPathList& paths, bool nonZero) {
  for (const auto& path : paths)
    if (path) AppendPath(*path);
  WriteOperator(nonZero ? "W" : "W*");
  WriteOperator("n");
}

// --- Marked content and text objects ---

void TPDFCommandConstructor::BeginMarkedContent() { WriteOperator("/Tx BMC"); }
void TPDFCommandConstructor::EndMarkedContent() { WriteOperator("EMC"); }

// Text objects cannot nest, and "BT" resets the text matrix, so positions set in an earlier text
// object do not carry over.
void TPDFCommandConstructor::BeginText() {
  WriteOperator("BT");
  FWriter->WriteSpace();
}

void TPDFCommandConstructor::EndText() { WriteOperator("ET"); }

// --- Graphics state ---

void TPDFCommandConstructor::ModifyTransformationMatrix(const TPDFTransformationMatrix& matrix) {
  // The same six numbers go to the stream and into the tracked product, which keeps the two in
  // step. With a current scale of 2, a move by (10, 0) takes the origin to (20, 0), since the move
  // applies first.
  const TPDFTransformationMatrix& m = OrIdentity(matrix);
  WriteNumber(m.M11());
  WriteNumber(m.M12());
  WriteNumber(m.M21());
  WriteNumber(m.M22());
  WriteNumber(m.DX());
  WriteNumber(m.DY());
  WriteOperator("cm");
  // Row vectors, as "cm" has it: the new matrix applies first.
  FCurrentTransformationMatrix = TPDFTransformationMatrix::Multiply(m, FCurrentTransformationMatrix);
}

// Only the matrix is remembered here. Colours, line settings and clips also return with "Q", but
// in the program that shows the stream, not in this object.
void TPDFCommandConstructor::SaveGraphicsState() {
  WriteOperator("q");
  FMatrixStack.push_back(FCurrentTransformationMatrix);
}

void TPDFCommandConstructor::RestoreGraphicsState() {
  WriteOperator("Q");
  if (FMatrixStack.empty()) return;
  FCurrentTransformationMatrix = FMatrixStack.back();
  FMatrixStack.pop_back();
}

void TPDFCommandConstructor::SetLineWidth(float value) {
  WriteNumber(value);
  WriteOperator("w");
}

void TPDFCommandConstructor::SetMiterLimit(float value) {
  WriteNumber(value);
  WriteOperator("M");
}

void TPDFCommandConstructor::SetLineCapStyle(uint8_t value) {
  WriteInteger(value);
  WriteOperator("J");
}

void TPDFCommandConstructor::SetLineJoinStyle(uint8_t value) {
  WriteInteger(value);
  WriteOperator("j");
}

void TPDFCommandConstructor::SetLineStyle(const TPDFLineStyle* style) {
  if (!style) return;
  // Dashes 3 and 2 with phase 0 give " [ 3 2] 0 d"; an empty pattern gives "[]", a solid line.
  FWriter->WriteSpace();
  FWriter->WriteOpenBracket();
  for (double d : style->Pattern()) WriteNumber(d);
  FWriter->WriteCloseBracket();
  WriteNumber(style->Phase());
  WriteOperator("d");
}

// The dictionary is written on the first request only, so the parameters must have their final
// values by then; later changes do not reach it.
std::string TPDFCommandConstructor::GetGraphicsStateParametersName(TPDFGraphicsStateParameters* parameters) {
  if (!parameters) throw EPDFException(QStringLiteral("A content stream cannot name missing graphics-state parameters."));
  auto it = FStates.find(parameters);
  if (it == FStates.end()) {
    // The parameters enter the resources as the dictionary they write.
    TPDFDocumentRepository* repository = Repository();
    TPDFRef<TPDFDictionary> dictionary =
        repository ? repository->CreateDictionary() : TPDFRef<TPDFDictionary>(new TPDFDictionary());
    parameters->WriteTo(*dictionary);
    // FStates is keyed by the bare address, so the parameters are kept alive for the same reason
    // as named resources.
    FKeep.emplace_back(parameters);
    it = FStates.emplace(parameters, TPDFRef<TPDFBase>(dictionary.Get())).first;
  }
  // The dictionary, not the parameters object, is the resource, so it is also what the name cache
  // sees.
  return ResourceName(TPDFResourceCategory::rcExtGState, it->second.Get());
}

void TPDFCommandConstructor::SetGraphicsStateParameters(TPDFGraphicsStateParameters* parameters) {
  WriteResourceName(GetGraphicsStateParametersName(parameters));
  WriteOperator("gs");
}

// --- XObjects ---

void TPDFCommandConstructor::DrawXObject(TPDFBase* xobject, const TPDFTransformationMatrix& matrix) {
  // Naming can throw, so it comes before "q": a failure then leaves no unmatched "q" in the
  // stream.
  const std::string name = ResourceName(TPDFResourceCategory::rcXObject, xobject);
  SaveGraphicsState();
  ModifyTransformationMatrix(matrix);
  WriteResourceName(name);
  WriteOperator("Do");
  RestoreGraphicsState();
}

// PDF draws an image into the unit square, so the matrix scales it to the rectangle and moves it
// to the lower left corner: left 10, bottom 20, width 100, height 50 gives "100 0 0 50 10 20 cm".
// The height loses its sign so that the image is not mirrored.
void TPDFCommandConstructor::DrawImage(TPDFBase* image, const TPDFRectangle& rect) {
  DrawXObject(image, TPDFTransformationMatrix::Create(rect.Width(), 0, 0, std::fabs(rect.Height()), rect.Left(),
                                                      rect.Bottom()));
}

void TPDFCommandConstructor::DrawForm(TPDFXForm* form, const TPDFTransformationMatrix& matrix) {
  // The form's own repository has precedence over that of the resources. A null form skips this
  // block and is refused by ResourceName, which also checks the number again in the repository of
  // the resources.
  if (form) {
    TPDFDocumentRepository* repository = form->GetRepository();
    if (!repository) repository = Repository();
    if (!repository) throw EPDFException(QStringLiteral("A form cannot be numbered without a repository."));
    TPDFDocumentRepository::TLock lock(*repository);
    if (!NumberedIn(*repository, form)) repository->AddSlot(form);
  }
  DrawXObject(form, matrix);
}

// --- Text ---

void TPDFCommandConstructor::SetCharacterSpacing(float value) {
  WriteNumber(value);
  WriteOperator("Tc");
}

void TPDFCommandConstructor::SetWordSpacing(float value) {
  WriteNumber(value);
  WriteOperator("Tw");
}

// The value is a percentage, with 100 as the normal width.
void TPDFCommandConstructor::SetTextHorizontalScaling(float value) {
  WriteNumber(value);
  WriteOperator("Tz");
}

void TPDFCommandConstructor::SetTextRenderingMode(uint8_t value) {
  WriteInteger(value);
  WriteOperator("Tr");
}

// The third number slants the text: a point 12 units above the baseline moves about 4 to the
// right. "Tm" replaces the text matrix rather than adding to it.
void TPDFCommandConstructor::SetObliqueTextMatrix(float x, float y) {
  WriteOperator("1 0 0.333 1");
  WriteNumber(x);
  WriteNumber(y);
  WriteOperator("Tm");
}

// The offsets count from the start of the current line, so two calls with (0, -12) end 24 units
// lower.
void TPDFCommandConstructor::StartTextLineWithOffsets(float x, float y) {
  WriteNumber(x);
  WriteNumber(y);
  WriteOperator("Td");
}

void TPDFCommandConstructor::SetTextFont(TPDFBase* font, float fontSize) {
  SetTextFont(ResourceName(TPDFResourceCategory::rcFont, font), fontSize);
}

// Enters nothing in the resources: the name must already stand in their "Font" list.
void TPDFCommandConstructor::SetTextFont(const std::string& fontName, float fontSize) {
  WriteResourceName(fontName);
  WriteNumber(fontSize);
  WriteOperator("Tf");
}

void TPDFCommandConstructor::ShowText(std::span<const uint8_t> text, std::span<const double> glyphOffsets) {
  const size_t n = text.size();
  if (n == 0) return;
  FWriter->WriteSpace();
  if (glyphOffsets.empty()) {
    WriteHexadecimalString(text);
    WriteOperator("Tj");
    return;
  }
  // The offsets go with the bytes; missing ones count as 0.
  auto offset = [&](size_t i) { return i < glyphOffsets.size() ? glyphOffsets[i] : 0.0; };
  FWriter->WriteOpenBracket();
  // Each pass writes one run, and a non-zero offset starts a new one before its byte. Bytes 41 42
  // 43 44 with offsets 0 0 50 0 give "[ <4142> 50 <4344>]". "TJ" subtracts the number, so 50 pulls
  // the second run closer in horizontal text. With two-byte codes an offset belongs to the first
  // byte, or the code is cut in two.
  for (size_t i = 0; i < n;) {
    if (offset(i) != 0) WriteNumber(offset(i));
    FWriter->WriteSpace();
    size_t end = i + 1;
    while (end < n && offset(end) == 0) ++end;
    WriteHexadecimalString(text.subspan(i, end - i));
    i = end;
  }
  // Only an entry beyond the last byte is still unwritten here; with no more offsets than bytes,
  // the loop has already dealt with the last one.
  if (glyphOffsets.back() != 0 && glyphOffsets.size() > n) WriteNumber(glyphOffsets.back());
  FWriter->WriteCloseBracket();
  WriteOperator("TJ");
}

// --- Colours ---

void TPDFCommandConstructor::WriteColor(const TPDFColor& color, bool stroking) {
  if (color.IsNull()) return;
  const std::vector<double>& c = color.Components();
  // The pattern is tested before the components are counted, because the components of a pattern
  // colour are only the tint for it and would otherwise select a plain colour.
  if (const auto* pattern = dynamic_cast<const TPDFBase*>(color.Pattern())) {
    FWriter->WriteSpace();
    FWriter->WriteBytes(std::string_view("/Pattern "));
    FWriter->WriteBytes(std::string_view(stroking ? "CS" : "cs"));
    for (double v : c) WriteNumber(v);
    FWriter->WriteSpace();
    // The cast is needed because naming may give the pattern an object number.
    WriteResourceName(ResourceName(TPDFResourceCategory::rcPattern, const_cast<TPDFBase*>(pattern)));
    WriteOperator(stroking ? "SCN" : "scn");
    return;
  }
  switch (c.size()) {
    case 0: return;  // no components: nothing to set
    case 1:
      WriteNumber(c[0]);
      WriteOperator(stroking ? "G" : "g");
      return;
    case 4:
      for (double v : c) WriteNumber(v);
      WriteOperator(stroking ? "K" : "k");
      return;
    default:
      // "rg" needs exactly three operands: two components 0.5 and 0.2 become "0.5 0.2 0", and
      // anything past the third is dropped.
      for (size_t i = 0; i < 3; ++i) WriteNumber(i < c.size() ? c[i] : 0.0);
      WriteOperator(stroking ? "RG" : "rg");
      return;
  }
}

void TPDFCommandConstructor::SetColorForNonStrokingOperations(const TPDFColor& color) { WriteColor(color, false); }
void TPDFCommandConstructor::SetColorForStrokingOperations(const TPDFColor& color) { WriteColor(color, true); }

void TPDFCommandConstructor::SetColorForNonStrokingOperations(const TPDFARGBColor& color) {
  SetColorForNonStrokingOperations(color, color.FAlpha == 0 ? 0.0 : 1.0);
}

void TPDFCommandConstructor::SetColorForNonStrokingOperations(const TPDFARGBColor& color, double alpha) {
  // This has to come before the clamp, which would pass NaN through unchanged. Infinities become
  // opaque too.
  if (!std::isfinite(alpha)) alpha = 1;
  alpha = std::clamp(alpha, 0.0, 1.0);
  if (alpha != 1) {
    // The parameters are new on each call, so the cache by address never matches: ten fills at 0.5
    // make ten dictionaries. The alpha stays in force until the graphics state is restored, as an
    // opaque colour writes no "gs".
    TPDFRef<TPDFGraphicsStateParameters> parameters = TPDFObject::CreateEx<TPDFGraphicsStateParameters>(nullptr);
    parameters->SetNonStrokingColorAlpha(alpha);
    parameters->MarkAssigned(TPDFGraphicsStateParameters::TAssignedValue::gspNonStrokingColorAlpha);
    SetGraphicsStateParameters(parameters.Get());
  }
  WriteColor(color.ToPDFColor(), false);
}

void TPDFCommandConstructor::SetColorForStrokingOperations(const TPDFARGBColor& color) {
  if (color.IsNull()) return;
  WriteNumber(color.FRed);
  WriteNumber(color.FGreen);
  WriteNumber(color.FBlue);
  WriteOperator("RG");
}

// --- TPDFXFormCommandConstructor ---

TPDFRectangle PDFFormBoundingBox(const TPDFXForm& form) {
  // Sorts the corners, so a box stored in any corner order comes out with left below right and
  // bottom below top: left 100, right 0, top 0, bottom 50 gives 0, 0, 100, 50.
  const TRectF box = form.BBox();
  return TPDFRectangle::Create(std::min(box.Left, box.Right), std::min(box.Top, box.Bottom),
                               std::max(box.Left, box.Right), std::max(box.Top, box.Bottom));
}

// The upper edge goes in as the second value; reading the box back sorts the edges, so the order
// does not matter there.
void PDFSetFormBoundingBox(TPDFXForm& form, const TPDFRectangle& box) {
  form.SetBBox(TRectF(box.Left(), box.Top(), box.Right(), box.Bottom()));
}

// Without a form the base gets no resources: plain operators still work, but naming a resource
// throws.
TPDFXFormCommandConstructor::TPDFXFormCommandConstructor(TPDFXForm* form)
    : TPDFCommandConstructor(form ? form->EnsureResources() : nullptr), FForm(form) {
  if (!form) return;
  const TPDFRectangle box = PDFFormBoundingBox(*form);
  // Half the shorter side: a box of 100 by 40 at the origin gives s = 20 and the square 30, 0, 70,
  // 40.
  const float s = std::min(box.Width(), std::fabs(box.Height())) / 2;
  const float cx = (box.Left() + box.Right()) / 2, cy = (box.Bottom() + box.Top()) / 2;
  FContentSquare = TPDFRectangle::Create(cx - s, cy - s, cx + s, cy + s);
}

// Reads the form on each call, so it follows later changes of the box, which the content square
// does not.
TPDFRectangle TPDFXFormCommandConstructor::BoundingBox() const {
  return FForm ? PDFFormBoundingBox(*FForm) : TPDFRectangle();
}

TPDFObject* TPDFXFormCommandConstructor::Catalog() const {
  TPDFDocumentRepository* repository = FForm ? FForm->GetRepository() : nullptr;
  return repository ? repository->Catalog() : nullptr;
}

}  // namespace pdf

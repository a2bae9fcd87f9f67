/*
 * Reads destinations (a page plus a way of showing it) from arrays, dictionaries or names, turns
 * them into targets for a viewer and writes them back. PDFReadDestinationInfo sorts the raw value;
 * PDFCreateDestination picks the class by the kind name in the array and has it read its
 * coordinates. The page is held as a raw element until Page() looks it up in the catalog's page
 * list, and GetTarget goes through that lookup. Names stay names until GetDestination asks the
 * catalog. The destination classes must be registered before anything is created.
 */
#include "pdf/document/pdf_destinations.h"

#include "pdf/document/pdf_writer_helper.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_messages.h"
#include "pdf/document/pdf_actions.h"
#include "pdf/document/pdf_catalog.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

[[noreturn]] void InvalidFormat() { throw EPDFException(sPDFDocumentInvalidFormatMessage()); }

}  // namespace

// --- TPDFTarget ----------------------------------------------------------------------------

TPDFTarget TPDFTarget::Create(int32_t pageIndex, float x, float y, float zoom) {
  TPDFTarget t;
  t.Mode = TPDFTargetMode::tmXYZ;
  t.PageIndex = pageIndex;
  t.X = x;
  t.Y = y;
  t.Zoom = zoom;
  return t;
}

TPDFTarget TPDFTarget::Create(TPDFTargetMode mode, int32_t pageIndex) {
  TPDFTarget t;
  t.Mode = mode;
  t.PageIndex = pageIndex;
  return t;
}

TPDFTarget TPDFTarget::Create(TPDFTargetMode mode, int32_t pageIndex, float x, float y) {
  TPDFTarget t = Create(mode, pageIndex);
  t.X = x;
  t.Y = y;
  return t;
}

// Width and Height are signed differences, Height being Bottom minus Top. A rectangle with left
// 100, top 500, right 300 and bottom 200 gives a width of 200 and a height of -300.
TPDFTarget TPDFTarget::Create(TPDFTargetMode mode, int32_t pageIndex, const TRectF& rect) {
  TPDFTarget t = Create(mode, pageIndex, rect.Left, rect.Top);
  t.Width = double(rect.Right) - rect.Left;
  t.Height = double(rect.Bottom) - rect.Top;
  return t;
}

TPDFTarget TPDFTarget::CreateEx(TPDFTargetMode mode, int32_t pageIndex, float x, float y, double width,
                                double height, float zoom) {
  TPDFTarget t = Create(mode, pageIndex, x, y);
  t.Width = width;
  t.Height = height;
  t.Zoom = zoom;
  return t;
}

// The marker sits in Width and Height; the other fields keep their defaults, so a caller has to
// test the size to recognise it.
TPDFTarget TPDFTarget::Invalid() {
  TPDFTarget t;
  t.Width = -2147483647.0;
  t.Height = -2147483647.0;
  return t;
}

// --- TPDFCustomDestination -------------------------------------------------------------------

void TPDFCustomDestination::ReadDestination(TPDFCatalog* catalog, TPDFArray* array) {
  FCatalog = catalog;
  // PDFCreateDestination may replace this number afterwards with that of the object the array was
  // reached through.
  if (array && PDFIsIntegerValid(array->Number())) SetNumber(array->Number());
  // An empty array throws here, while PDFCreateDestination tests for it first and returns nullptr.
  if (!array || array->Count() == 0) InvalidFormat();
  ReadArray(array);
}

// Element 0 is kept unresolved, so reading a destination does not need the page tree. Whether it
// was a reference is noted separately, because Page() gives the element up and Write still has to
// know.
void TPDFCustomDestination::ReadArray(TPDFArray* array) {
  FPageObject = array->GetElement(0);
  FPageIsReference = FPageObject && FPageObject->ObjectType() == otIndirectReference;
}

// Reads leniently: an index past the end, a null, another type, a NaN or an infinity all count as
// missing. The index must not be negative.
float TPDFCustomDestination::ReadNumber(TPDFArray* array, int32_t index) {
  if (!array || index >= array->Count()) return PDFMissingSingle;
  TPDFBase* element = array->GetElement(index);
  if (!element) return PDFMissingSingle;
  double value;
  if (element->ObjectType() == otInteger)
    value = static_cast<TPDFInteger*>(element)->Value();
  else if (element->ObjectType() == otDouble)
    value = static_cast<TPDFDouble*>(element)->Value();
  else
    return PDFMissingSingle;
  if (!std::isfinite(value)) return PDFMissingSingle;
  // Clamped while still a double, since a value beyond the range of float cannot be converted
  // reliably: 1e300 becomes 1e9.
  return float(std::clamp(value, -1.0e9, 1.0e9));
}

// The counterpart of ReadNumber: a missing value becomes null, which reads back as missing. Whole
// values are written as integers, so 700.0 gives 700 while 12.5 stays a real; the bound keeps the
// conversion within int32_t.
void TPDFCustomDestination::AddNumber(TPDFArray& array, float value) {
  if (PDFIsMissingSingle(value))
    array.AddNull();
  else if (value == std::floor(value) && std::fabs(value) < 2.0e9f)
    array.Add(int32_t(value));
  else
    array.Add(double(value));
}

// Looks the page up on the first call and checks on later calls that it is still in the document.
// For a page given by number it returns nullptr and only notes the index; ResolveInternal turns
// that into a page.
TPDFPage* TPDFCustomDestination::Page() {
  // A page deleted from the document since is no target any more (the
  // pointer is compared, never followed).
  if (FPage && (!FCatalog || !FCatalog->Pages() || FCatalog->Pages()->IndexOf(FPage) < 0)) FPage = nullptr;
  if (!FPage && FPageObject) {
    // The element is given up here, so the lookup happens once: a reference that finds no page is
    // not tried again.
    TPDFRef<TPDFBase> object = std::move(FPageObject);
    if (object->ObjectType() == otIndirectReference) {
      if (FCatalog && FCatalog->Pages()) FPage = FCatalog->Pages()->FindPage(object->Number());
    } else if (object->ObjectType() == otInteger) {
      // For [3 /Fit] FPageIndex becomes 3 and FPage stays null.
      FPageIndex = static_cast<TPDFInteger*>(object.Get())->Value();
    } else if (auto* dictionary = dynamic_cast<TPDFDictionary*>(object.Get())) {
      // A page dictionary met directly (a resolved element) names its number.
      if (FCatalog && FCatalog->Pages() && PDFIsIntegerValid(dictionary->Number()))
        FPage = FCatalog->Pages()->FindPage(dictionary->Number());
    }
  }
  return FPage;
}

// A page that was found is reported at its present position in the list; otherwise the number from
// the file is returned, which is not checked against the page count.
int32_t TPDFCustomDestination::PageIndex(const TPDFPageList* pages) {
  TPDFPage* page = Page();
  if (page && pages) {
    const int32_t index = pages->IndexOf(page);
    if (index >= 0) return index;
  }
  return FPageIndex;
}

// Ties a page number to the page itself, so that the destination follows it. With index 3 in a
// document of ten pages, inserting a page in front later makes PageIndex return 4. An index
// outside the list is left as it is.
void TPDFCustomDestination::ResolveInternal() {
  Page();
  if (!FPage && FCatalog && FCatalog->Pages() && FPageIndex >= 0 && FPageIndex < FCatalog->Pages()->Count()) {
    FPage = FCatalog->Pages()->GetPage(FPageIndex);
    // From here on the page alone decides; if it is deleted, the old number must not bring up
    // another page.
    FPageIndex = -1;
  }
}

// All three go together: with FPageObject left in place, the next Page() call would find the page
// again.
void TPDFCustomDestination::ClearPage() {
  FPage = nullptr;
  FPageObject = nullptr;
  FPageIndex = -1;
}

// Keeps a target from lying above the page: a top of 900 on a page whose upper edge is 792 becomes
// 792. The edge is the larger of the two values, whichever way round the box is stored. Without a
// page, which includes one still known only by number, the value passes unchanged.
float TPDFCustomDestination::ClampTop(float top) {
  if (PDFIsMissingSingle(top)) return top;
  if (TPDFPage* page = Page()) {
    const TRectF box = page->Bounds();
    const float edge = std::max(box.Top, box.Bottom);
    return std::min(top, edge);
  }
  return top;
}

TPDFTarget TPDFCustomDestination::GetTarget() {
  return TPDFTarget::Create(Mode(), PageIndex(FCatalog ? FCatalog->Pages() : nullptr));
}

void TPDFCustomDestination::WriteArray(TPDFArray& array) const { (void)array; }

TPDFRef<TPDFArray> TPDFCustomDestination::Write() const {
  TPDFRef<TPDFArray> array(new TPDFArray());
  // The page as read: a page of the document by its reference (the writer
  // renumbers it), a page given by number keeps that number.
  if (FPage && PDFIsIntegerValid(FPage->Number()) && FPage->Number() > 0)
    array->AddReference(FPage->Number(), 0);
  else if (FPageIsReference && FPageObject && PDFIsIntegerValid(FPageObject->Number()) && FPageObject->Number() > 0)
    array->AddReference(FPageObject->Number(), 0);
  else if (!FPageIsReference && FPageIndex >= 0)
    array->Add(FPageIndex);
  else
    array->Add(int32_t(0));
  // The kind is element 1 and the coordinates start at element 2, the positions from which the
  // ReadArray methods take them.
  array->AddName(KindName());
  WriteArray(*array);
  return array;
}

// --- Kinds ----------------------------------------------------------------------------------

void TPDFXYZDestination::ReadArray(TPDFArray* array) {
  TPDFCustomDestination::ReadArray(array);
  // The length decides what element 2 means. In [p /XYZ 100 700] it is the left edge and 700 the
  // top; in the shorter [p /XYZ 700] it is the top and the left edge stays missing. A zoom needs a
  // fifth element.
  const int32_t n = array->Count();
  FLeft = FTop = FZoom = PDFMissingSingle;
  if (n > 3) {
    FLeft = ReadNumber(array, 2);
    FTop = ReadNumber(array, 3);
  } else if (n > 2) {
    FTop = ReadNumber(array, 2);
  }
  if (n >= 5) FZoom = ReadNumber(array, 4);
}

TPDFTarget TPDFXYZDestination::GetTarget() {
  const float top = ClampTop(FTop);
  // A zoom of 0 means the same as none, so the viewer keeps its own. FZoom itself is not changed,
  // and WriteArray writes the 0 back.
  const float zoom = PDFIsMissingSingle(FZoom) || FZoom == 0 ? PDFMissingSingle : FZoom;
  return TPDFTarget::Create(PageIndex(Catalog() ? Catalog()->Pages() : nullptr), FLeft, top, zoom);
}

void TPDFXYZDestination::WriteArray(TPDFArray& array) const {
  AddNumber(array, FLeft);
  AddNumber(array, FTop);
  AddNumber(array, FZoom);
}

void TPDFFitDestination::ReadArray(TPDFArray* array) {
  // PDFCreateDestination treats a one-element array as XYZ, so the shorter case arises only when
  // ReadDestination is called directly; the page is then left unset.
  if (array->Count() > 1) TPDFCustomDestination::ReadArray(array);
}

TPDFTarget TPDFFitDestination::GetTarget() {
  return TPDFTarget::Create(Mode(), PageIndex(Catalog() ? Catalog()->Pages() : nullptr));
}

void TPDFOneCoordinateDestination::ReadArray(TPDFArray* array) {
  TPDFCustomDestination::ReadArray(array);
  // Arrays of other lengths than 2, 3 or 5 are read leniently: the
  // coordinate is element 2 when there is one.
  FValue = array->Count() > 2 ? ReadNumber(array, 2) : PDFMissingSingle;
}

// The single value is a top for the horizontal kinds and a left edge for the others. Only the top
// is clamped to the page.
TPDFTarget TPDFOneCoordinateDestination::GetTarget() {
  const int32_t index = PageIndex(Catalog() ? Catalog()->Pages() : nullptr);
  if (IsHorizontal()) return TPDFTarget::Create(Mode(), index, PDFMissingSingle, ClampTop(FValue));
  return TPDFTarget::Create(Mode(), index, FValue, PDFMissingSingle);
}

void TPDFFitRectangleDestination::ReadArray(TPDFArray* array) {
  TPDFCustomDestination::ReadArray(array);
  FRectangle = TRectF();
  FHasRectangle = false;
  // Fewer than six elements cannot hold four corners; FHasRectangle then stays false and the
  // target gets an empty rectangle.
  if (array->Count() < 6) return;
  float left = ReadNumber(array, 2), bottom = ReadNumber(array, 3);
  float right = ReadNumber(array, 4), top = ReadNumber(array, 5);
  // Taken before the swaps, so it keeps the corners in the order of the file. From 300 500 100 200
  // the rectangle becomes left 100, bottom 200, right 300, top 500.
  FRaw = {left, bottom, right, top};
  if (left > right) std::swap(left, right);
  if (bottom > top) std::swap(bottom, top);
  FRectangle = TRectF(left, top, right, bottom);
  FHasRectangle = true;
}

TPDFTarget TPDFFitRectangleDestination::GetTarget() {
  return TPDFTarget::Create(Mode(), PageIndex(Catalog() ? Catalog()->Pages() : nullptr), FRectangle);
}

void TPDFFitRectangleDestination::WriteArray(TPDFArray& array) const {
  if (!FHasRectangle) {
    // Four nulls keep the array at its full six elements.
    for (int i = 0; i < 4; ++i) array.AddNull();
    return;
  }
  AddNumber(array, FRectangle.Left);
  AddNumber(array, FRectangle.Bottom);
  AddNumber(array, FRectangle.Right);
  AddNumber(array, FRectangle.Top);
}

// --- Creation --------------------------------------------------------------------------------

TPDFRef<TPDFCustomDestination> PDFCreateDestination(TPDFDocumentRepository* repository, TPDFCatalog* catalog,
                                                    TPDFBase* raw) {
  // Input that is no destination gives nullptr: a missing object, another type, an empty array or
  // an unknown kind. The number collected below is that of the outermost object, under which the
  // result is shared.
  if (!raw) return nullptr;
  int32_t number = PDFInvalidValue;
  TPDFRef<TPDFBase> keep;
  if (raw->ObjectType() == otIndirectReference) {
    if (!repository) return nullptr;
    number = raw->Number();
    TPDFDocumentRepository::TLock lock(*repository);
    if (auto* existing = dynamic_cast<TPDFCustomDestination*>(repository->ResolvedObject(number))) return existing;
    // The number already stands for a model object of another class, which must not be replaced.
    if (repository->ResolvedObject(number)) return nullptr;
    raw = repository->FindObject(number);
    if (!raw) return nullptr;
    // Holds the object found while its array is being read.
    keep = raw;
  } else if (PDFIsIntegerValid(raw->Number()) && raw->Number() > 0 && repository) {
    number = raw->Number();
    TPDFDocumentRepository::TLock lock(*repository);
    if (auto* existing = dynamic_cast<TPDFCustomDestination*>(repository->ResolvedObject(number))) return existing;
  }
  TPDFArray* array = dynamic_cast<TPDFArray*>(raw);
  if (!array) {
    auto* dictionary = dynamic_cast<TPDFDictionary*>(raw);
    if (!dictionary) return nullptr;
    // The dictionary form wraps the array in its D entry, either directly or by reference.
    TPDFBase* d = dictionary->GetValue("D");
    if (d && d->ObjectType() == otIndirectReference && repository) {
      TPDFBase* resolved = repository->FindObject(d->Number());
      if (!resolved) return nullptr;
      keep = resolved;
      d = resolved;
    }
    array = dynamic_cast<TPDFArray*>(d);
    if (!array) return nullptr;
  }
  if (array->Count() == 0) return nullptr;
  // XYZ is assumed when element 1 is absent or is neither a name nor a string.
  std::string kind = "XYZ";
  if (array->Count() > 1) {
    TPDFBase* second = array->GetElement(1);
    if (second && (second->ObjectType() == otName || second->ObjectType() == otString))
      kind = static_cast<TPDFString*>(second)->Value();
  }
  TPDFObjectClass objectClass = nullptr;
  // A kind that was not registered ends here.
  if (!PDFTryGetObjectClass(TPDFObjectFamily::ofDestination, kind, objectClass) || !objectClass) return nullptr;
  TPDFObject* parent = catalog ? static_cast<TPDFObject*>(catalog)
                               : (repository ? PDFRepositoryRoot(repository) : nullptr);
  TPDFRef<TPDFObject> object = objectClass->Create(parent);
  TPDFRef<TPDFCustomDestination> destination(dynamic_cast<TPDFCustomDestination*>(object.Get()));
  if (!destination) return nullptr;
  destination->ReadDestination(catalog, array);
  if (PDFIsIntegerValid(number) && number > 0 && repository) {
    // Must follow ReadDestination, which may have set the array's own number. If reference 5 leads
    // to a dictionary whose D is object 9, the destination is numbered and stored as 5.
    destination->SetNumber(number);
    repository->StoreResolvedObject(number, destination.Get());
  }
  return destination;
}

// --- TPDFDestinationInfo -----------------------------------------------------------------------

TPDFCustomDestination* TPDFDestinationInfo::GetDestination(TPDFCatalog* catalog, bool internal) {
  // A name is looked up when first needed and the result is kept. A name that finds nothing is
  // looked up again on the next call, so a destination added meanwhile can still be found.
  if (!FDestination && !FName.isEmpty() && catalog) FDestination = catalog->FindDestination(FName);
  if (internal && FDestination) FDestination->ResolveInternal();
  return FDestination.Get();
}

TPDFRef<TPDFBase> TPDFCustomDestination::Write(TPDFWriterHelper&) { return TPDFRef<TPDFBase>(Write()); }

TPDFRef<TPDFBase> TPDFDestinationInfo::Write(TPDFWriterHelper& helper) const {
  if (FDestination) return TPDFRef<TPDFBase>(FDestination->Write());
  if (FName.isEmpty()) return nullptr;
  // Names are read as Latin-1, one character for each byte, so this gives back the same bytes;
  // passing the size keeps zero bytes inside a name.
  const QByteArray bytes = FName.toLatin1();
  const std::string name(bytes.constData(), size_t(bytes.size()));
  // Tells the writing context that the name is in use; the name written is the one the helper
  // returns, which need not equal the one read.
  helper.Context().SaveDestinationName(name);
  return TPDFRef<TPDFBase>(new TPDFString(helper.GetDestinationName(name)));
}

TPDFRef<TPDFBase> TPDFDestinationInfo::Write() const {
  if (FDestination) return TPDFRef<TPDFBase>(FDestination->Write());
  if (!FName.isEmpty()) return TPDFRef<TPDFBase>(new TPDFString(FName.toLatin1().toStdString()));
  return nullptr;
}

TPDFRef<TPDFDestinationInfo> PDFReadDestinationInfo(TPDFCatalog* catalog, TPDFReaderDictionary* dictionary,
                                                    const std::string& key) {
  // nullptr means that there is no usable entry: no key, a type that cannot be a destination, or a
  // direct array or dictionary that could not be read.
  if (!dictionary) return nullptr;
  TPDFBase* value = dictionary->GetValue(key);
  if (!value) return nullptr;
  TPDFDocumentRepository* repository = dictionary->Repository();
  auto nameOf = [](TPDFBase* v) {
    const std::string& bytes = static_cast<TPDFString*>(v)->Value();
    return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
  };
  switch (value->ObjectType()) {
    case otArray:
    case otDictionary: {
      TPDFRef<TPDFCustomDestination> d = PDFCreateDestination(repository, catalog, value);
      return d ? TPDFRef<TPDFDestinationInfo>(new TPDFDestinationInfo(d.Get())) : nullptr;
    }
    case otName:
    case otString:
      return TPDFRef<TPDFDestinationInfo>(new TPDFDestinationInfo(nameOf(value)));
    case otIndirectReference: {
      TPDFRef<TPDFCustomDestination> d = PDFCreateDestination(repository, catalog, value);
      if (d) return TPDFRef<TPDFDestinationInfo>(new TPDFDestinationInfo(d.Get()));
      // Else the string of that number as a name: empty when the object is
      // missing or no string (a named destination nothing answers to).
      TPDFBase* target = repository ? repository->FindObject(value->Number()) : nullptr;
      if (target && (target->ObjectType() == otString || target->ObjectType() == otName))
        return TPDFRef<TPDFDestinationInfo>(new TPDFDestinationInfo(nameOf(target)));
      // The caller still gets an info here, but GetDestination looks nothing up for an empty name.
      return TPDFRef<TPDFDestinationInfo>(new TPDFDestinationInfo(QString()));
    }
    default:
      return nullptr;
  }
}

// An explicit destination goes before the one of a jump action; with neither, the invalid marker
// is returned.
TPDFTarget TPDFInteractiveOperation::GetTarget() const {
  if (Destination) return Destination->GetTarget();
  if (auto* jump = dynamic_cast<TPDFJumpAction*>(Action))
    if (TPDFCustomDestination* d = jump->Destination()) return d->GetTarget();
  return TPDFTarget::Invalid();
}

// --- Registration -----------------------------------------------------------------------------

namespace {

// Registering and unregistering both walk this table, so they stay in step. A new kind must be
// added here, or PDFCreateDestination returns nullptr for its arrays.
TPDFObjectClass DestinationClasses[] = {
    TPDFXYZDestination::StaticClass(),           TPDFFitDestination::StaticClass(),
    TPDFFitHorizontallyDestination::StaticClass(), TPDFFitVerticallyDestination::StaticClass(),
    TPDFFitRectangleDestination::StaticClass(),  TPDFFitBBoxDestination::StaticClass(),
    TPDFFitBBoxHorizontallyDestination::StaticClass(), TPDFFitBBoxVerticallyDestination::StaticClass(),
};

}  // namespace

void PDFRegisterDestinationClasses() {
  for (TPDFObjectClass c : DestinationClasses) PDFRegisterObject(TPDFObjectFamily::ofDestination, c);
}

void PDFUnregisterDestinationClasses() {
  for (TPDFObjectClass c : DestinationClasses) PDFUnregisterObject(TPDFObjectFamily::ofDestination, c);
}

}  // namespace pdf

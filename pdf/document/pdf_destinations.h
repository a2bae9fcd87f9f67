#pragma once
// Destinations: a page of the document and how to show it. Eight kinds
// ("XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"), the
// target record the viewer scrolls and zooms to, the pairing of an action
// with a destination, and the destination info that holds a destination or
// the name of one to look up among the named destinations.

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace pdf {

class TPDFCatalog;
class TPDFCustomAction;
class TPDFPage;
class TPDFPageList;

// A missing coordinate or zoom (the invalid-number marker in single precision).
inline constexpr float PDFMissingSingle = float(PDFInvalidValue);
inline bool PDFIsMissingSingle(float value) { return !(value > PDFMissingSingle + 1.0f); }

enum class TPDFTargetMode : uint8_t {
  tmXYZ,
  tmFit,
  tmFitHorizontally,
  tmFitVertically,
  tmFitRectangle,
  tmFitBBox,
  tmFitBBoxHorizontally,
  tmFitBBoxVertically
};

struct TPDFTarget {
  double Height = 0;
  TPDFTargetMode Mode = TPDFTargetMode::tmXYZ;
  int32_t PageIndex = PDFInvalidValue;
  double Width = 0;
  float X = PDFMissingSingle;
  float Y = PDFMissingSingle;
  float Zoom = PDFMissingSingle;

  static TPDFTarget Create(int32_t pageIndex, float x, float y, float zoom);
  static TPDFTarget Create(TPDFTargetMode mode, int32_t pageIndex);
  static TPDFTarget Create(TPDFTargetMode mode, int32_t pageIndex, float x, float y);
  // X = left, Y = top, width = right - left, height = bottom - top.
  static TPDFTarget Create(TPDFTargetMode mode, int32_t pageIndex, const TRectF& rect);
  static TPDFTarget CreateEx(TPDFTargetMode mode, int32_t pageIndex, float x, float y, double width, double height,
                             float zoom);
  static TPDFTarget Invalid();
  bool IsValid() const { return PDFIsIntegerValid(PageIndex); }
};

class TPDFCustomDestination : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFCustomDestination, TPDFObject, "CustomDestination")
 public:
  TPDFCustomDestination() = default;

  // Sets the catalog and number and reads the array; an empty array is the
  // invalid-format error.
  void ReadDestination(TPDFCatalog* catalog, TPDFArray* array);
  virtual TPDFTarget GetTarget();
  // The parameters after the page and the kind name, missing values as null.
  virtual void WriteArray(TPDFArray& array) const;
  virtual TPDFTargetMode Mode() const { return TPDFTargetMode::tmXYZ; }
  // The kind's name ("XYZ", "Fit" ...).
  virtual const char* KindName() const { return "XYZ"; }
  // A new array: the page (a reference, a page number given as one, else
  // 0), the kind, the parameters.
  TPDFRef<TPDFArray> Write() const;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
  // The kind's parameters as read, in the array's order (missing ones as
  // the marker): XYZ left, top, zoom; the H kinds top; the V kinds left;
  // FitR left, bottom, right, top before they are put in order.
  virtual std::vector<float> Parameters() const { return {}; }
  // True when the page was given as a reference (not as a page number).
  bool HasPageReference() const noexcept { return FPageIsReference; }

  TPDFCatalog* Catalog() const noexcept { return FCatalog; }
  // The page, resolved on first use (a reference to a page of the document).
  TPDFPage* Page();
  // The page's index in the list, else the page number given (-1: none).
  int32_t PageIndex(const TPDFPageList* pages);
  int32_t PageNumber() const noexcept { return FPageIndex; }
  // Resolves the page; a page number inside the document becomes that page.
  void ResolveInternal();
  // Forgets page, page object and page number.
  void ClearPage();

 protected:
  virtual void ReadArray(TPDFArray* array);
  // Top clamped to the top edge of the page's crop box when the page is known.
  float ClampTop(float top);
  static float ReadNumber(TPDFArray* array, int32_t index);
  static void AddNumber(TPDFArray& array, float value);

 private:
  TPDFCatalog* FCatalog = nullptr;
  TPDFPage* FPage = nullptr;
  int32_t FPageIndex = -1;
  TPDFRef<TPDFBase> FPageObject;
  bool FPageIsReference = false;
};

class TPDFXYZDestination : public TPDFCustomDestination {
  PDF_OBJECT_CLASS(TPDFXYZDestination, TPDFCustomDestination, "XYZ")
 public:
  TPDFTarget GetTarget() override;
  void WriteArray(TPDFArray& array) const override;
  float Left() const { return FLeft; }
  float Top() const { return FTop; }
  float Zoom() const { return FZoom; }
  std::vector<float> Parameters() const override { return {FLeft, FTop, FZoom}; }

 protected:
  void ReadArray(TPDFArray* array) override;

 private:
  float FLeft = PDFMissingSingle, FTop = PDFMissingSingle, FZoom = PDFMissingSingle;
};

class TPDFFitDestination : public TPDFCustomDestination {
  PDF_OBJECT_CLASS(TPDFFitDestination, TPDFCustomDestination, "Fit")
 public:
  TPDFTargetMode Mode() const override { return TPDFTargetMode::tmFit; }
  const char* KindName() const override { return "Fit"; }
  TPDFTarget GetTarget() override;
  void WriteArray(TPDFArray& array) const override { (void)array; }

 protected:
  void ReadArray(TPDFArray* array) override;
};

class TPDFFitBBoxDestination : public TPDFFitDestination {
  PDF_OBJECT_CLASS(TPDFFitBBoxDestination, TPDFFitDestination, "FitB")
 public:
  TPDFTargetMode Mode() const override { return TPDFTargetMode::tmFitBBox; }
  const char* KindName() const override { return "FitB"; }
};

// The kinds with one coordinate: top for the H kinds, left for the V kinds.
class TPDFOneCoordinateDestination : public TPDFCustomDestination {
  PDF_OBJECT_CLASS(TPDFOneCoordinateDestination, TPDFCustomDestination, "")
 public:
  TPDFTarget GetTarget() override;
  void WriteArray(TPDFArray& array) const override { AddNumber(array, FValue); }
  virtual bool IsHorizontal() const { return true; }
  float Value() const { return FValue; }
  std::vector<float> Parameters() const override { return {FValue}; }

 protected:
  void ReadArray(TPDFArray* array) override;

 private:
  float FValue = PDFMissingSingle;
};

class TPDFFitHorizontallyDestination : public TPDFOneCoordinateDestination {
  PDF_OBJECT_CLASS(TPDFFitHorizontallyDestination, TPDFOneCoordinateDestination, "FitH")
 public:
  TPDFTargetMode Mode() const override { return TPDFTargetMode::tmFitHorizontally; }
  const char* KindName() const override { return "FitH"; }
  float Top() const { return Value(); }
};

class TPDFFitVerticallyDestination : public TPDFOneCoordinateDestination {
  PDF_OBJECT_CLASS(TPDFFitVerticallyDestination, TPDFOneCoordinateDestination, "FitV")
 public:
  TPDFTargetMode Mode() const override { return TPDFTargetMode::tmFitVertically; }
  const char* KindName() const override { return "FitV"; }
  bool IsHorizontal() const override { return false; }
  float Left() const { return Value(); }
};

class TPDFFitBBoxHorizontallyDestination : public TPDFOneCoordinateDestination {
  PDF_OBJECT_CLASS(TPDFFitBBoxHorizontallyDestination, TPDFOneCoordinateDestination, "FitBH")
 public:
  TPDFTargetMode Mode() const override { return TPDFTargetMode::tmFitBBoxHorizontally; }
  const char* KindName() const override { return "FitBH"; }
  float Top() const { return Value(); }
};

class TPDFFitBBoxVerticallyDestination : public TPDFOneCoordinateDestination {
  PDF_OBJECT_CLASS(TPDFFitBBoxVerticallyDestination, TPDFOneCoordinateDestination, "FitBV")
 public:
  TPDFTargetMode Mode() const override { return TPDFTargetMode::tmFitBBoxVertically; }
  const char* KindName() const override { return "FitBV"; }
  bool IsHorizontal() const override { return false; }
  float Left() const { return Value(); }
};

class TPDFFitRectangleDestination : public TPDFCustomDestination {
  PDF_OBJECT_CLASS(TPDFFitRectangleDestination, TPDFCustomDestination, "FitR")
 public:
  TPDFTargetMode Mode() const override { return TPDFTargetMode::tmFitRectangle; }
  const char* KindName() const override { return "FitR"; }
  TPDFTarget GetTarget() override;
  void WriteArray(TPDFArray& array) const override;
  // Left, Top, Right, Bottom: left <= right, bottom <= top.
  const TRectF& Rectangle() const { return FRectangle; }
  bool HasRectangle() const { return FHasRectangle; }
  std::vector<float> Parameters() const override { return FRaw; }

 protected:
  void ReadArray(TPDFArray* array) override;

 private:
  TRectF FRectangle;
  bool FHasRectangle = false;
  std::vector<float> FRaw = std::vector<float>(4, PDFMissingSingle);
};

// The destination of a raw value: an array (the kind from its second
// element, "XYZ" when that is no name), a dictionary's "D", a reference
// followed to either (made once per object number). nullptr for an
// unregistered kind, an empty array or any other value.
TPDFRef<TPDFCustomDestination> PDFCreateDestination(TPDFDocumentRepository* repository, TPDFCatalog* catalog,
                                                    TPDFBase* raw);

// A destination or the name of one.
class TPDFDestinationInfo : public TPDFReferencedObject {
 public:
  TPDFDestinationInfo() = default;
  explicit TPDFDestinationInfo(TPDFCustomDestination* destination) : FDestination(destination) {}
  explicit TPDFDestinationInfo(QString name) : FName(std::move(name)) {}

  // The destination; a name is looked up once among the catalog's named
  // destinations; with `internal` the page is resolved inside the document.
  TPDFCustomDestination* GetDestination(TPDFCatalog* catalog, bool internal);
  TPDFCustomDestination* Destination() const { return FDestination.Get(); }
  const QString& Name() const { return FName; }
  // The destination's array, the name as a string, or nullptr.
  TPDFRef<TPDFBase> Write() const;
  // The same through a writer: a name is recorded with the context and
  // written as the context maps it.
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) const;

 private:
  TPDFRef<TPDFCustomDestination> FDestination;
  QString FName;
};

// The "D" (or "Dest") value of a dictionary: an array or dictionary gives a
// destination, a name or string a named destination, a reference the
// referenced destination or, when it is none, the referenced string as a
// name (empty when the object is missing or holds no string). nullptr when
// the key is absent or the value is of another kind.
TPDFRef<TPDFDestinationInfo> PDFReadDestinationInfo(TPDFCatalog* catalog, TPDFReaderDictionary* dictionary,
                                                    const std::string& key);

// An action and a destination, without references.
struct TPDFInteractiveOperation {
  TPDFCustomAction* Action = nullptr;
  TPDFCustomDestination* Destination = nullptr;

  static TPDFInteractiveOperation Create(TPDFCustomAction* action, TPDFCustomDestination* destination = nullptr) {
    return {action, destination};
  }
  static TPDFInteractiveOperation Invalid() { return {}; }
  bool IsValid() const { return Action || Destination; }
  // The destination's target, else the jump action's destination's, else Invalid.
  TPDFTarget GetTarget() const;
};

void PDFRegisterDestinationClasses();
void PDFUnregisterDestinationClasses();

}  // namespace pdf

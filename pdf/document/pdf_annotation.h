#pragma once
// The base of every annotation: the entries all kinds share, read once on
// first use (Resolve), the flags and the visibility rule, the appearance
// streams with their named states, the border array and the border style
// dictionary.
//
// Annotation kinds register their classes in the annotation family under
// their "Subtype"; a dictionary whose "Subtype" has no class of its own is
// made as this base class, so it keeps its place in its page's list and its
// appearance can still be drawn.
//
// Reading is tolerant: a "Border" with a negative or non-numeric element
// gives the default border, so one bad annotation never stops its page.
//
// Locks: an annotation's read lock is taken before the repository's; code
// that holds the repository's lock never asks for an annotation's
// properties (the field link is set without the read lock).

#include "pdf/core/pdf_companions.h"
#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_document_object.h"
#include "pdf/document/pdf_reader_dictionary.h"
#include "pdf/document/pdf_xobject.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdf {

class TPDFPage;
class TPDFCustomAnnotation;
class TPDFDocumentRepository;

enum class TPDFAnnotationAppearanceState { asNormal, asRollover, asDown };
enum class TPDFBorderStyle { bsSolid, bsDot, bsDash, bsDashDot, bsDashDotDot, bsBeveled, bsInset, bsUnderline };

// The one method every annotation's Accept reaches.
class IPDFCustomAnnotationVisitor {
 public:
  virtual ~IPDFCustomAnnotationVisitor() = default;
  virtual void Visit(TPDFCustomAnnotation* annotation) = 0;
};

class TPDFCommandConstructor;

// Draws an appearance form of an annotation or field kind (made by the
// kinds, one builder per rebuild). The kinds' builders live with the
// command constructor they draw through (pdf/interactive); make them with
// PDFCreateAppearanceBuilder, which runs Initialize and InitProperties, and
// let the caller of RebuildAppearance run Finalize before it drops one.
class TPDFAnnotationAppearanceBuilder {
 public:
  explicit TPDFAnnotationAppearanceBuilder(TPDFCustomAnnotation* annotation = nullptr) : FAnnotation(annotation) {}
  virtual ~TPDFAnnotationAppearanceBuilder() = default;
  TPDFAnnotationAppearanceBuilder(const TPDFAnnotationAppearanceBuilder&) = delete;
  TPDFAnnotationAppearanceBuilder& operator=(const TPDFAnnotationAppearanceBuilder&) = delete;

  TPDFCustomAnnotation* Annotation() const { return FAnnotation; }
  // The form's box: the annotation's appearance box ((0, 0, width, height) of Rect).
  virtual TPDFRectangle GetBBox();
  // The form's matrix: the identity.
  virtual TPDFTransformationMatrix GetMatrix() { return TPDFTransformationMatrix::Create(); }
  virtual void Initialize() {}
  virtual void Finalize() {}
  virtual void InitProperties() {}
  // Writes the content through the constructor of the form.
  virtual void DrawContent(TPDFCommandConstructor& constructor) = 0;
  // A constructor over the form (its resources made when missing), the
  // form's box and matrix set, the content drawn, the form's commands
  // replaced; through the procedure the drawing layer installs (without
  // one: EPDFException).
  virtual void RebuildAppearance(TPDFXForm* form);

 protected:
  TPDFCustomAnnotation* FAnnotation;
};

// The rebuild of RebuildAppearance, installed by the layer that has the
// command constructor (PDFRegisterAnnotationAppearanceBuilders).
using TPDFAppearanceRebuildProcedure = void (*)(TPDFAnnotationAppearanceBuilder& builder, TPDFXForm* form);
void PDFSetAppearanceRebuildProcedure(TPDFAppearanceRebuildProcedure procedure);

// A builder constructed, then Initialize and InitProperties.
template <class T, class... TArgs>
std::unique_ptr<T> PDFCreateAppearanceBuilder(TArgs&&... args) {
  std::unique_ptr<T> builder = std::make_unique<T>(std::forward<TArgs>(args)...);
  builder->Initialize();
  builder->InitProperties();
  return builder;
}

// Makes the builder of an annotation class (installed at start-up by the
// layer that draws appearances; the document model draws none itself).
using TPDFAnnotationAppearanceBuilderFactory =
    std::function<std::unique_ptr<TPDFAnnotationAppearanceBuilder>(TPDFCustomAnnotation& annotation)>;
// The factory serves the class and the classes derived from it that have
// none of their own; an empty factory removes the class's entry.
void PDFRegisterAnnotationAppearanceBuilder(TPDFObjectClass annotationClass, TPDFAnnotationAppearanceBuilderFactory factory);
void PDFUnregisterAnnotationAppearanceBuilder(TPDFObjectClass annotationClass);
// A new builder from the factory of the annotation's class or of its
// nearest base class that has one; nullptr when none is installed.
std::unique_ptr<TPDFAnnotationAppearanceBuilder> PDFCreateRegisteredAppearanceBuilder(TPDFCustomAnnotation& annotation);

// "Border": corner radii, width and dash pattern.
class TPDFAnnotationBorder : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFAnnotationBorder, TPDFObject, "")
 public:
  double HorizontalCornerRadius() const { return FHorizontalCornerRadius; }
  double VerticalCornerRadius() const { return FVerticalCornerRadius; }
  double LineWidth() const { return FLineWidth; }
  TPDFLineStyle* LineStyle() const { return FLineStyle.Get(); }
  void SetHorizontalCornerRadius(double value) { FHorizontalCornerRadius = value; }
  void SetVerticalCornerRadius(double value) { FVerticalCornerRadius = value; }
  void SetLineWidth(double value) { FLineWidth = value; }
  void SetLineStyle(TPDFRef<TPDFLineStyle> value);
  // Not dashed, both radii 0 and width 1.
  bool IsDefault() const;
  // Reads "Border" of an annotation dictionary (an array of more than two
  // elements). A negative or non-numeric radius or width leaves the default.
  void ReadFrom(const TPDFDictionary* annotation);
  // [horizontal vertical width] and the dash array when dashed.
  TPDFRef<TPDFArray> ToArray() const;

 protected:
  void InitProperties() override;

 private:
  double FHorizontalCornerRadius = 0;
  double FVerticalCornerRadius = 0;
  double FLineWidth = 1;
  TPDFRef<TPDFLineStyle> FLineStyle;
};

// "BS": width, style name and dash pattern.
class TPDFAnnotationBorderStyle : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFAnnotationBorderStyle, TPDFObject, "Border")
 public:
  float Width() const { return FWidth; }
  void SetWidth(float value);
  const QString& StyleName() const { return FStyleName; }
  void SetStyleName(const QString& value);
  TPDFLineStyle* LineStyle() const { return FLineStyle.Get(); }
  // From the name and the dash pattern.
  TPDFBorderStyle Style() const;
  void SetStyle(TPDFBorderStyle value);
  // "W" as a number, "S" as a name, "D" the dash array when dashed.
  void Write(TPDFDictionary& out) const;

 protected:
  void InitProperties() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  void SetDashes(TPDFBorderStyle style);
  float FWidth = 1;
  QString FStyleName = QStringLiteral("S");
  TPDFRef<TPDFLineStyle> FLineStyle;
};

// One of "N", "R", "D": a default form and forms by state name.
class TPDFAnnotationAppearance : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFAnnotationAppearance, TPDFObject, "")
 public:
  TPDFXForm* DefaultForm() const { return FDefaultForm.Get(); }
  void SetDefaultForm(TPDFXForm* form) { FDefaultForm.Reset(form); }
  // The form of a state name, or nullptr.
  TPDFXForm* Form(const std::string& name) const;
  void SetForm(const std::string& name, TPDFXForm* form);
  bool HasNamedStates() const { return !FForms.empty(); }
  int32_t StateCount() const { return int32_t(FForms.size()); }
  // The state names in their order, or the default name alone when there are none.
  QStringList GetNames(const QString& defaultName) const;
  [[noreturn]] void Write(TPDFDictionary& out) const { (void)out; RaiseWriteNotSupported(); }

 private:
  friend class TPDFCustomAnnotation;
  TPDFRef<TPDFXForm> FDefaultForm;
  std::vector<std::pair<std::string, TPDFRef<TPDFXForm>>> FForms;
};

// "AP": normal, rollover and down appearances, or a form given directly.
class TPDFAnnotationAppearances : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFAnnotationAppearances, TPDFObject, "")
 public:
  TPDFAnnotationAppearance* Normal() const { return FNormal.Get(); }
  TPDFAnnotationAppearance* Rollover() const { return FRollover.Get(); }
  TPDFAnnotationAppearance* Down() const { return FDown.Get(); }
  TPDFAnnotationAppearance* Get(TPDFAnnotationAppearanceState state) const;
  // The appearance of the state, made when missing.
  TPDFAnnotationAppearance* Ensure(TPDFAnnotationAppearanceState state);
  TPDFXForm* Form() const { return FForm.Get(); }
  void SetForm(TPDFXForm* form) { FForm.Reset(form); }
  // The state names of N (or "N"), then of R (or "R") and D (or "D") when present.
  QStringList GetNames() const;
  [[noreturn]] void Write(TPDFDictionary& out) const { (void)out; RaiseWriteNotSupported(); }

 private:
  friend class TPDFCustomAnnotation;
  TPDFRef<TPDFAnnotationAppearance> FNormal;
  TPDFRef<TPDFAnnotationAppearance> FRollover;
  TPDFRef<TPDFAnnotationAppearance> FDown;
  TPDFRef<TPDFXForm> FForm;
};

class TPDFCustomAnnotation : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFCustomAnnotation, TPDFObject, "Annot")
 public:
  // Bit values of "F".
  static constexpr uint16_t afInvisible = 1, afHidden = 2, afPrint = 4, afNoZoom = 8, afNoRotate = 16,
                            afNoView = 32, afReadOnly = 64, afLocked = 128;

  // A new annotation of the page (not yet in its list) with the rectangle
  // (left, bottom, right, top) and the flags; the page is its parent.
  static TPDFRef<TPDFCustomAnnotation> Create(TPDFPage* page, const TPDFRectangle& rect, uint16_t flags = 0);
  // Makes a new object of any annotation class an annotation of the page
  // (nothing read later); its "Subtype" is the class's name.
  void InitNew(TPDFPage* page, const TPDFRectangle& rect, uint16_t flags);

  // --- Virtual operations the kinds refine ---
  // True when the form is missing or holds no content.
  virtual bool NeedCreateAppearance(TPDFXForm* form);
  virtual std::unique_ptr<TPDFAnnotationAppearanceBuilder> CreateAppearanceBuilder() { return nullptr; }
  // (0, 0, width, height) of Rect.
  virtual TPDFRectangle GetAppearanceBBox();
  // Not Hidden, not NoView, and Rect of non-zero width and height.
  virtual bool IsVisible();
  // Reads the dictionary once.
  virtual void Resolve();
  virtual void ReadProperties(TPDFReaderDictionary* dictionary);
  // A missing named state falls back to the appearance's default form.
  virtual bool UseDefaultAppearance() { return true; }
  virtual void Accept(IPDFCustomAnnotationVisitor* visitor) {
    if (visitor) visitor->Visit(this);
  }
  // What a viewer shows when the pointer rests on the annotation; empty here.
  virtual QString Hint() { return {}; }
  // True for widget annotations (the "Subtype" Widget).
  virtual bool IsWidget() const { return FWidget || FSubtype == "Widget"; }
  // The annotation of a terminal field counts as a widget whatever its "Subtype".
  void MarkAsWidget() { FWidget = true; }
  // The form field of a widget (a plain link the field sets and clears).
  TPDFObject* FieldObject() const { return FFieldObject.load(std::memory_order_acquire); }
  void SetFieldObject(TPDFObject* field) { FFieldObject.store(field, std::memory_order_release); }

  // --- Entries ---
  // "Subtype" as read (bytes), empty when absent.
  const std::string& Subtype() const { return FSubtype; }
  void SetSubtype(const std::string& value) { FSubtype = value; }
  TPDFRectangle Rect();
  void SetRect(const TPDFRectangle& value);
  TPDFColor Color();
  void SetColor(const TPDFColor& value);
  QString Contents();
  void SetContents(const QString& value);
  QString Name();
  void SetName(const QString& value);
  TDateTime Modified();
  void SetModified(TDateTime value);
  uint16_t Flags();
  void SetFlags(uint16_t value);
  bool HasFlag(uint16_t bit) { return (Flags() & bit) != 0; }
  bool IsHidden() { return HasFlag(afHidden); }
  bool IsReadOnly() { return HasFlag(afReadOnly); }
  QString AppearanceName();
  void SetAppearanceName(const QString& value);
  // The bytes of "AS" as read (a name's bytes).
  std::string AppearanceNameBytes();
  int32_t StructParent();
  TPDFAnnotationBorder* Border();
  // "BS", read on first request; nullptr when absent.
  virtual TPDFAnnotationBorderStyle* BorderStyle();
  // Replaces the border style (nullptr: none).
  void SetBorderStyle(TPDFAnnotationBorderStyle* value);
  TPDFAnnotationAppearances* Appearance();
  TPDFBase* AppearanceRawObject() const { return FAppearanceRawObject.Get(); }
  // The raw "AP" value becomes the source of the appearances (built again on next request).
  void SetAppearanceObject(TPDFBase* raw);
  // True when "AP" has an "N" stream or an "N" dictionary with at least one state stream.
  bool HasNormalAppearanceStream();

  // --- The page ---
  TPDFPage* Page() const { return FPage; }
  void SetPage(TPDFPage* page) { FPage = page; }
  // The index of the page in the page list it belongs to (-1 without a
  // page, or for a page that left its list).
  int32_t PageIndex() const;
  TPDFPageRect PageRect();
  // --- Appearances ---
  TPDFXForm* GetAppearanceForm(TPDFAnnotationAppearanceState state);
  TPDFXForm* GetAppearanceForm(TPDFAnnotationAppearanceState state, const std::string& name);
  TPDFXForm* CreateAppearanceForm(TPDFAnnotationAppearanceState state, const std::string& name = {});
  TPDFXForm* EnsureAppearanceForm(TPDFAnnotationAppearanceState state);
  TPDFXForm* EnsureAppearanceForm(TPDFAnnotationAppearanceState state, TPDFXForm* form);
  // The builder of the kind draws the form; nothing without a builder, and
  // nothing (no error) for a Rect without a positive width and height.
  void Rebuild(TPDFXForm* form);

  // The dictionary the annotation was read from (nullptr for one made in memory).
  TPDFReaderDictionary* RawDictionary() const { return FDictionary.Get(); }

  // Guards the reading, whatever a kind makes on first request, and the
  // building and writing of the appearance: builders take it (then the
  // repository's lock) while they draw, the document writer before it writes.
  std::recursive_mutex& ReadLock() { return FReadLock; }
  // Set once a builder has drawn the annotation's appearance in memory: a
  // save writes the annotation with it (the entries as read and "AP" of the
  // model), and the page keeps the annotation while it is packed.
  bool AppearanceRebuilt() const { return FAppearanceRebuilt.load(std::memory_order_acquire); }
  // The caller has written the appearance drawn in memory into the
  // dictionary itself: a save writes the dictionary as it is now.
  void MarkAppearanceStored() { FAppearanceRebuilt.store(false, std::memory_order_release); }

  // --- Writing ---
  // The shared entries; "P" when the page has an object number; "AS" only when not empty.
  virtual void Write(TPDFDictionary& out);
  // The same entries in a writer dictionary: "P" and the appearance forms
  // as references of the objects written. An annotation read from a file,
  // written for a context that keeps read entries (a save), keeps every
  // entry as read and writes over them each entry the model changed since
  // reading (a key the model no longer writes is removed), and "AP" from
  // the model once a builder drew it.
  using TPDFObject::Write;
  TPDFRef<TPDFBase> Write(TPDFWriterHelper& helper) override;
  // The entries into `out`; with a helper the page and the forms are
  // registered with it, without one their object numbers are written.
  virtual void WriteEntries(TPDFDictionary& out, TPDFWriterHelper* helper);
  // The keys ("AP", "P" and "Parent" apart) whose value the model writes
  // otherwise than it did when the dictionary was read, or no longer or
  // newly writes: what every setter changed. Empty for an annotation made
  // in memory.
  std::vector<std::string> ChangedEntryKeys();
  // True for an annotation read from a file that a save writes from the
  // model: its appearance was drawn in memory, or an entry changed.
  bool ChangedSinceReading() { return AppearanceRebuilt() || !ChangedEntryKeys().empty(); }
  // WriteEntries without "AP" (no appearance read or made for it).
  void WriteEntriesWithoutAppearance(TPDFDictionary& out, TPDFWriterHelper* helper);

 protected:
  void InitProperties() override;
  void DoRead(TPDFReaderDictionary* dictionary) override;
  void Finalize() override;
  TPDFReaderDictionary* Dictionary() const { return FDictionary.Get(); }
  // The border style as read or set, without making one.
  TPDFAnnotationBorderStyle* ReadBorderStyle();

 private:
  void BuildAppearance();
  TPDFRef<TPDFXForm> ReadForm(TPDFBase* value);
  TPDFRef<TPDFAnnotationAppearance> ReadAppearance(TPDFBase* value);

  // Reading the dictionary and building the appearances happen once, also
  // when the renderer and the main thread ask at the same time.
  std::recursive_mutex FReadLock;
  TPDFRef<TPDFAnnotationAppearances> FAppearance;
  bool FAppearanceBuilt = false;
  TPDFRef<TPDFBase> FAppearanceRawObject;
  bool FNeedFreeAppearanceRawObject = false;
  QString FAppearanceName;
  std::string FAppearanceNameBytes;
  TPDFRef<TPDFAnnotationBorder> FBorder;
  TPDFRef<TPDFAnnotationBorderStyle> FBorderStyle;
  bool FBorderStyleRead = false;
  TPDFColor FColor = TPDFColor::Null();
  QString FContents;
  uint16_t FFlags = 0;
  TPDFRef<TPDFReaderDictionary> FDictionary;
  TDateTime FModified = PDFNullDate;
  QString FName;
  TPDFPage* FPage = nullptr;
  bool FResolved = false;
  int32_t FStructParent = PDFInvalidValue;
  TPDFRectangle FRect;
  std::string FSubtype;
  bool FWidget = false;
  std::atomic<TPDFObject*> FFieldObject{nullptr};
  std::atomic<bool> FAppearanceRebuilt{false};
  // The model's entries right after reading (each value as PDF syntax).
  std::map<std::string, std::string> FReadEntries;
  bool FHasReadEntries = false;
  bool FWithoutAppearance = false;
};

// The text of an appearance state name: each byte one character (U+0000 to
// U+00FF), so that the text gives the name's bytes back. "V" of a button,
// "AS" and the keys of "AP" are one byte string; as text they are compared.
QString PDFStateNameText(std::string_view bytes);
// The bytes of a state name's text: one byte per character when every
// character is below U+0100 (the text of a name read), else its UTF-8.
std::string PDFStateNameBytes(const QString& text);

// A new annotation of the class for the page (not yet in its list).
template <class T>
TPDFRef<T> PDFCreateAnnotation(TPDFPage* page, const TPDFRectangle& rect, uint16_t flags = 0);

// The annotation of an "Annots" element (a reference or a direct
// dictionary) for a page: the class registered for its "Subtype", else the
// base class; nullptr for anything that is not a dictionary. Widgets are
// made once per object number (the form's fields find the same object).
TPDFRef<TPDFCustomAnnotation> PDFGetAnnotation(TPDFDocumentRepository* repository, TPDFBase* raw, TPDFPage* page);
// The annotation steps of deleting a page, over every page of the list,
// each list walked from its last annotation to its first: an annotation
// leaves its list when `pointsToPage` says it leads to the deleted page (a
// link whose destination is there), or when it lies on the deleted page and
// is no file attachment annotation; a file attachment annotation on the page
// stays and goes to `fileAttachmentKept` (its attachment leaves the list).
void PDFDeletePageAnnotations(const std::vector<TPDFPage*>& pages, TPDFPage* deleted,
                              const std::function<bool(TPDFCustomAnnotation*)>& pointsToPage,
                              const std::function<void(TPDFCustomAnnotation*)>& fileAttachmentKept);
// The widget of an object number, made when there is none yet.
TPDFCustomAnnotation* PDFGetWidget(TPDFDocumentRepository* repository, int32_t number, TPDFPage* page);

TPDFDocumentRepository* PDFPageRepository(TPDFPage* page);

template <class T>
TPDFRef<T> PDFCreateAnnotation(TPDFPage* page, const TPDFRectangle& rect, uint16_t flags) {
  TPDFRef<T> annotation = TPDFObject::CreateEx<T>(PDFPageRepository(page));
  annotation->InitNew(page, rect, flags);
  return annotation;
}

}  // namespace pdf

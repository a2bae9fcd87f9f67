/*
 * Reads a page from its dictionary, builds its content and annotations on demand, writes it back
 * with the edits made in memory, and maps points between page and device. DoRead keeps the raw
 * dictionary; Data() builds the page data from it on first use, and PackData drops that data again
 * unless it carries edits. Writing starts from the raw entries and lays the changed parts over
 * them. The recursive page lock covers longer work on a page, while FDataLock is held just to read
 * or swap the cached pointers; where both are needed, the page lock comes first. The coordinate
 * methods all rest on Bounds and the normalized rotation.
 */
#include "pdf/document/pdf_page.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_limits.h"
#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_xobject.h"

#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_writer_helper.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace pdf {

namespace {

// All four sides zero stands for a box that was not given.
bool IsNullBox(const TRectF& r) { return r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0; }

}  // namespace

// --- TPDFPageContents ---

void TPDFPageContents::ReadContents(TPDFReaderDictionary* pageDictionary) {
  // Cleared first, so reading again does not list the streams twice.
  FItems.clear();
  TPDFDocumentRepository* repository = pageDictionary->Repository();
  if (!repository) return;
  auto addStream = [&](int32_t number) {
    TPDFStream* stream = nullptr;
    // A number that does not lead to a stream is skipped without an error, so one bad array
    // element does not cost the page its other content. The item holds just the number; the bytes
    // are decoded in JoinedData.
    if (number <= 0 || !repository->TryGetStream(number, stream) || !stream) return;
    TPDFRef<TPDFPageContentItem> item = PDFCreateObject<TPDFPageContentItem>(this);
    item->SetStreamNumber(number);
    FItems.push_back(item);
  };
  TPDFBase* stored = pageDictionary->GetValue("Contents");
  if (!stored) return;
  TPDFBase* value = stored;
  // A reference may lead to a stream or to an array of streams. For a stream the number of the
  // reference is recorded; an array falls through to the loop below.
  if (stored->ObjectType() == otIndirectReference) {
    value = repository->FindObject(stored->Number());
    if (!value) return;
    if (value->ObjectType() == otStream) {
      addStream(stored->Number());
      return;
    }
  }
  if (value->ObjectType() == otStream) {
    addStream(value->Number());
    return;
  }
  if (value->ObjectType() != otArray) return;  // an empty dictionary, a number ...: no content
  // Holds a reference on the array while the loop looks up other objects in the repository.
  TPDFRef<TPDFBase> keep(value);
  auto* array = static_cast<TPDFArray*>(value);
  for (int32_t i = 0; i < array->Count(); ++i) {
    TPDFBase* e = array->GetElement(i);
    if (e && (e->ObjectType() == otIndirectReference || e->ObjectType() == otStream)) addStream(e->Number());
  }
}

// From here on JoinedData returns this buffer instead of the streams, and WriteChangedData writes
// it as the new "Contents".
void TPDFPageContents::Replace(std::vector<uint8_t> data) {
  FItems.clear();
  FReplacedData = std::move(data);
  FReplaced = true;
}

void TPDFPageContents::Clear() { Replace({}); }

// Each part is followed by a space, so tokens at a boundary cannot run together: a stream ending
// in "1" and one starting with "0 0 rg" would otherwise read as "10 0 rg". A stream that gives no
// data still adds its space. Replaced content gets one trailing space too, which WriteChangedData
// takes off again.
std::vector<uint8_t> TPDFPageContents::JoinedData() const {
  std::vector<uint8_t> joined;
  if (FReplaced) {
    joined = FReplacedData;
    joined.push_back(' ');
    return joined;
  }
  TPDFDocumentRepository* repository = GetRepository();
  if (!repository) return joined;
  for (const auto& item : FItems) {
    auto data = repository->GetDecodedStream(item->StreamNumber());
    if (data) joined.insert(joined.end(), data->begin(), data->end());
    joined.push_back(' ');
  }
  return joined;
}

// --- TPDFPageData ---

void TPDFPageData::Initialize() { FContents = PDFCreateObject<TPDFPageContents>(this); }

void TPDFPageData::DoRead(TPDFReaderDictionary* dictionary) {
  // Kept because Annotations() goes back to "Annots" later; this method notes just the numbers of
  // the referenced annotations and builds none of them.
  FDictionary = dictionary;
  FContents->ReadContents(dictionary);
  FAnnotationNumbers.clear();
  TPDFArray* annots = nullptr;
  if (dictionary->TryGetArray("Annots", annots) && annots)
    for (int32_t i = 0; i < annots->Count(); ++i) {
      TPDFBase* e = annots->GetElement(i);
      if (e && e->ObjectType() == otIndirectReference && e->Number() > 0) FAnnotationNumbers.push_back(e->Number());
    }
  // Reset first, so a second read from a dictionary without "Group" does not keep the old group.
  FGroup = nullptr;
  TPDFReaderDictionary* group = nullptr;
  if (dictionary->TryGetDictionary("Group", group)) {
    FGroup = PDFCreateObject<TPDFTransparencyGroup>(this);
    FGroup->Read(group);
  }
}

// The page link is cleared only where it still points to this page; an annotation that has since
// been given another page keeps that one.
void TPDFPageData::Finalize() {
  // Widgets stay with the repository (their fields hold them): they forget this page.
  for (const auto& annotation : FAnnotations)
    if (annotation && static_cast<TPDFObject*>(annotation->Page()) == Parent()) annotation->SetPage(nullptr);
  FAnnotations.Clear();
  FDictionary = nullptr;
}

// Builds the list once. The acquire load pairs with the release store at the end, so a thread that
// sees the flag set also sees the finished list without taking the lock. The lock is not recursive
// and the flag is set last, so nothing called while building may ask for this list again on the
// same thread.
TPDFAnnotationList& TPDFPageData::Annotations() {
  if (FAnnotationsLoaded.load(std::memory_order_acquire)) return FAnnotations;
  std::lock_guard<std::mutex> lock(FAnnotationsLock);
  if (FAnnotationsLoaded.load(std::memory_order_relaxed)) return FAnnotations;
  auto* page = dynamic_cast<TPDFPage*>(Parent());
  TPDFDocumentRepository* repository = GetRepository();
  TPDFArray* annots = nullptr;
  if (repository && FDictionary && FDictionary->TryGetArray("Annots", annots) && annots) {
    TPDFRef<TPDFArray> keep(annots);
    // Elements past the limit are not built, which bounds the work a huge "Annots" array can
    // cause.
    const int32_t count = std::min(annots->Count(), TPDFLimits::Default().MaxPageAnnotations);
    FAnnotations.Reserve(count);
    for (int32_t i = 0; i < count; ++i) {
      TPDFRef<TPDFCustomAnnotation> annotation;
      try {
        // An element that aborts while being read is left out, and the loop goes on with the next
        // one.
        annotation = PDFGetAnnotation(repository, annots->GetElement(i), page);
      } catch (const EPDFAbortException&) {
        annotation = nullptr;
      }
      if (!annotation) continue;
      annotation->SetPage(page);
      FAnnotations.Add(annotation);
    }
    // A second pass, so that Resolve runs only when the page's annotations are all built, listed
    // and linked to the page.
    for (const auto& annotation : FAnnotations) {
      try {
        annotation->Resolve();
      } catch (const EPDFAbortException&) {
        // The annotation keeps what it read so far.
      }
    }
  }
  // Set even when there was no "Annots" array, so an empty result is not looked up again.
  FAnnotationsLoaded.store(true, std::memory_order_release);
  return FAnnotations;
}

void TPDFPageData::ForEachAnnotation(const std::function<void(TPDFCustomAnnotation*)>& procedure) {
  if (!procedure) return;
  // Loads the annotations if that has not happened yet, then walks a local copy of the list, so
  // the loop does not run over the member that AddAnnotation appends to.
  TPDFAnnotationList list = Annotations();
  for (const auto& annotation : list) procedure(annotation.Get());
}

bool TPDFPageData::HoldsChangedAnnotations() {
  if (HoldsBuiltAppearances()) return true;
  // Annotations that were never loaded cannot have changed; without this test the question itself
  // would load them through ForEachAnnotation.
  if (!AnnotationsLoaded()) return false;
  bool changed = false;
  // The walk cannot be stopped early, so after the first hit the remaining calls skip the test.
  // Annotations without a raw dictionary do not count here; AddAnnotation marks the page data as
  // modified for those it adds.
  ForEachAnnotation([&](TPDFCustomAnnotation* annotation) {
    if (!changed && annotation->RawDictionary() && annotation->ChangedSinceReading()) changed = true;
  });
  return changed;
}

void TPDFPageData::ForEachWidgetAnnotation(const std::function<void(TPDFCustomAnnotation*)>& procedure) {
  ForEachAnnotation([&](TPDFCustomAnnotation* annotation) {
    if (annotation->IsWidget()) procedure(annotation);
  });
}

void TPDFPageData::ReplaceCommands(std::vector<uint8_t> data) {
  // Under the page lock (no drawing of the page holds the old commands) and
  // the commands' lock: the next use parses the new content.
  auto replace = [&] {
    std::lock_guard<std::mutex> lock(FCommandsLock);
    FContents->Replace(std::move(data));
    FCommands = nullptr;
  };
  // The page lock is recursive, so this also works from code already running inside
  // LockAndExecute. Data without a page as its parent has no such lock and takes just the
  // commands' lock.
  if (auto* page = dynamic_cast<TPDFPage*>(Parent()))
    page->LockAndExecute(replace);
  else
    replace();
  // Without the mark PackData could throw the new content away, and WriteChangedData would leave
  // "Contents" as it was read.
  MarkModified();
}

void TPDFPageData::ClearCommands() { ReplaceCommands({}); }

// --- TPDFPage ---

void TPDFPage::AddAnnotation(TPDFCustomAnnotation* annotation) {
  TPDFPageData* data = Data();
  // A page that was never read has no data, and the annotation is then ignored. Otherwise
  // Annotations() loads the existing ones first, so the new one goes behind them.
  if (!data || !annotation) return;
  annotation->SetPage(this);
  data->Annotations().Add(annotation);
  data->MarkModified();
}

TPDFPage::~TPDFPage() = default;

// The order matters: the raw entries are copied first, the rotation and the edits then replace
// some of them, and inherited values fill only the keys still absent at the end. The old "Parent"
// is not copied, since the page is linked to the page list found through its owners.
TPDFRef<TPDFBase> TPDFPage::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  TPDFReaderDictionary* source = FRawDictionary.Get();
  if (!source || !source->Contains("Type")) out->AddName("Type", "Page");
  if (source) {
    for (const auto& [key, value] : source->Entries()) {
      if (key != "Parent") out->Add(key, value.Get());
    }
  }
  // The page list the page belongs to (nodes of a deeper tree between).
  TPDFObject* owner = Parent();
  for (int32_t depth = 0; owner && depth <= TPDFLimits::Default().MaxPageTreeDepth; ++depth) {
    if (auto* list = dynamic_cast<TPDFPageList*>(owner)) {
      out->AddReference("Parent", static_cast<TPDFObject*>(list));
      break;
    }
    owner = owner->Parent();
  }
  // A rotation turned in memory replaces the one read (or inherited), as 0..270.
  if (RotationModified()) out->Add("Rotate", NormalizedRotation());
  // Must follow the copy of the raw entries, because it replaces, removes or looks up "Contents"
  // and "Annots" in the dictionary being written.
  WriteChangedData(*out, helper);
  TPDFDocumentRepository* repository = GetRepository();
  // Without the page tree in the output, values inherited from its nodes would be lost, so they
  // are copied onto the page. The nearest node wins: if the parent has a "MediaBox" and the
  // grandparent another, the parent's is taken.
  if (!helper.Context().WritesPageTree() && source && repository) {
    for (const char* key : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
      if (out->Contains(key)) continue;
      std::unordered_set<const TPDFBase*> visited;
      TPDFDictionary* node = repository->ResolveDictionary(source->GetValue("Parent"));
      for (int32_t depth = 0; node && depth <= TPDFLimits::Default().MaxPageTreeDepth; ++depth) {
        // A node met twice means the "Parent" chain is a loop; the search for this key ends there.
        if (!visited.insert(node).second) break;
        if (TPDFBase* inherited = node->GetValue(key)) {
          out->Add(key, inherited);
          break;
        }
        node = repository->ResolveDictionary(node->GetValue("Parent"));
      }
    }
  }
  // A page needs both entries, its own or inherited. With no tree to inherit from, it gets the
  // same 612 by 792 box that Bounds falls back to, and empty resources.
  if (!helper.Context().WritesPageTree()) {
    if (!out->Contains("MediaBox")) {
      const double letter[4] = {0, 0, 612, 792};
      out->Add("MediaBox", std::span<const double>(letter, 4), false);
    }
    if (!out->Contains("Resources")) out->Add("Resources", TPDFRef<TPDFBase>(new TPDFDictionary()));
  }
  return TPDFRef<TPDFBase>(out);
}

void TPDFPage::WriteChangedData(TPDFWriterDictionary& out, TPDFWriterHelper& helper) {
  TPDFPageData* data = nullptr;
  {
    // Takes the pointer directly rather than through Data(), so writing a page nobody has used
    // does not build its data.
    std::lock_guard<std::mutex> lock(FDataLock);
    data = FData.Get();
  }
  if (data && !data->Modified() && data->AnnotationsLoaded()) WriteBuiltAnnotations(out, helper, *data);
  // Edits made in memory (removed or flattened widgets, new annotations)
  // replace what the dictionary says.
  if (!data || !data->Modified()) return;
  if (TPDFPageContents* contents = data->Contents(); contents && contents->IsReplaced()) {
    std::vector<uint8_t> bytes = contents->JoinedData();
    // Cleared content arrives here as a single space and is written as an empty stream, which
    // replaces the old "Contents".
    if (!bytes.empty()) bytes.pop_back();  // the separator after the last stream
    out.AddReference("Contents", bytes, false);
  }
  // If the annotations were never loaded, none were edited through the list, and the copied
  // "Annots" entry stays.
  if (!data->AnnotationsLoaded()) return;
  TPDFRef<TPDFWriterArray> annots = helper.CreateArray();
  data->ForEachAnnotation([&](TPDFCustomAnnotation* annotation) {
    TPDFReaderDictionary* read = annotation->RawDictionary();
    if (read && annotation->Number() > 0 && PDFIsIntegerValid(annotation->Number())) {
      // Read from the file: written as read, like the form that names it.
      annots->Add(TPDFRef<TPDFBase>(new TPDFReference(annotation->Number(), 0)));
    } else if (TPDFObject* field = annotation->FieldObject()) {
      annots->AddReference(field);  // a widget is written as its field
    } else {
      annots->AddReference(static_cast<TPDFObject*>(annotation));
    }
  });
  // When no annotation is left the key has to go, or the entry copied from the raw dictionary
  // would bring the removed ones back.
  if (annots->Count() > 0)
    out.Add("Annots", annots.Get());
  else
    out.Remove("Annots");
}

void TPDFPage::WriteBuiltAnnotations(TPDFWriterDictionary& out, TPDFWriterHelper& helper, TPDFPageData& data) {
  // Annotations kept as direct dictionaries in "Annots" are written as
  // read; those given an appearance in memory take their place as objects
  // of their own that write themselves (numbered ones are written so by the
  // document writer already). Every other element stays as read.
  TPDFDocumentRepository* repository = GetRepository();
  // Looks at the entry Write has already copied into the output, whether it is the array itself or
  // a reference to it.
  auto* annots = repository ? dynamic_cast<TPDFArray*>(repository->Resolve(out.GetValue("Annots"))) : nullptr;
  if (!annots || !data.AnnotationsLoaded()) return;
  TPDFRef<TPDFArray> keep(annots);
  // Keyed by the address of the dictionary an annotation was read from, so an array element
  // matches only if it is that very object, not one with equal content.
  std::unordered_map<const TPDFBase*, TPDFCustomAnnotation*> built;
  data.ForEachAnnotation([&](TPDFCustomAnnotation* annotation) {
    if (annotation->RawDictionary() && !annotation->FieldObject() && annotation->ChangedSinceReading())
      built.emplace(annotation->RawDictionary(), annotation);
  });
  if (built.empty()) return;
  TPDFRef<TPDFWriterArray> written = helper.CreateArray();
  bool replaced = false;
  for (int32_t i = 0; i < annots->Count(); ++i) {
    TPDFBase* element = annots->GetElement(i);
    // References are never looked up, so numbered annotations keep their place in the array as
    // they are.
    auto found = element && element->ObjectType() == otDictionary ? built.find(element) : built.end();
    if (found != built.end()) {
      written->AddReference(static_cast<TPDFObject*>(found->second));
      replaced = true;
    } else {
      written->Add(element);
    }
  }
  // If no element was exchanged, for instance because the changed annotations are all numbered,
  // the entry stays as read and the new array is dropped.
  if (replaced) out.Add("Annots", written.Get());
}

void TPDFPage::InitProperties() {
  TPDFPageTreeObject::InitProperties();
  // The same marks for "not given" that DoRead falls back to for "Dur", "StructParents", "PZ" and
  // "Thumb".
  FDisplayDuration = -1;
  FStructParents = PDFInvalidValue;
  FPreferredZoomFactor = PDFInvalidValue;
  FLastModified = PDFNullDate;
  FID.clear();
  FThumbNumber = PDFInvalidValue;
}

void TPDFPage::DoRead(TPDFReaderDictionary* dictionary) {
  // A missing or other "Type" does not stop reading: the tree says it is a page.
  TPDFPageTreeObject::DoRead(dictionary);
  // Both Data() and Write work from this dictionary; without it Data() returns nullptr.
  FRawDictionary = dictionary;
  FDisplayDuration = dictionary->GetDouble("Dur", -1.0);
  if (!std::isfinite(FDisplayDuration)) FDisplayDuration = -1;
  FStructParents = dictionary->GetInteger("StructParents", PDFInvalidValue);
  FPreferredZoomFactor = dictionary->GetInteger("PZ", PDFInvalidValue);
  FLastModified = dictionary->GetDate("LastModified");
  FID = dictionary->GetBytes("ID");
  TPDFBase* thumb = dictionary->GetValue("Thumb");
  // Only a reference counts as a thumbnail, and just its number is noted; ThumbnailImage loads the
  // image when asked.
  FThumbNumber = thumb && thumb->ObjectType() == otIndirectReference ? thumb->Number() : PDFInvalidValue;
}

// The image is loaded outside FDataLock, so two threads may both load it; the first to store its
// result wins and both return that one. A missing or broken thumbnail is remembered as well, so it
// is not tried again.
TPDFDocumentImage* TPDFPage::ThumbnailImage() {
  {
    std::lock_guard<std::mutex> lock(FDataLock);
    if (FThumbnailRead) return FThumbnail.Get();
  }
  TPDFRef<TPDFDocumentImage> image;
  if (FThumbNumber > 0 && PDFIsIntegerValid(FThumbNumber))
    if (TPDFDocumentRepository* repository = GetRepository()) {
      try {
        image = repository->GetDocumentImage(FThumbNumber, true);
      } catch (const EPDFAbortException&) {
        image = nullptr;  // a broken thumbnail is no thumbnail
      }
    }
  std::lock_guard<std::mutex> lock(FDataLock);
  if (!FThumbnailRead) {
    FThumbnail = image;
    FThumbnailRead = true;
  }
  return FThumbnail.Get();
}

// Reading happens outside FDataLock; if two threads build the data at once, the first stored is
// kept and the other discarded. The result is a plain pointer that PackData may let go, so a
// caller that keeps using it while other threads may pack needs the page lock, as in
// JoinedContent.
TPDFPageData* TPDFPage::Data() {
  {
    std::lock_guard<std::mutex> lock(FDataLock);
    if (FData) return FData.Get();
  }
  if (!FRawDictionary) return nullptr;
  TPDFRef<TPDFPageData> data = PDFCreateObject<TPDFPageData>(this);
  data->Read(FRawDictionary.Get());
  std::lock_guard<std::mutex> lock(FDataLock);
  if (!FData) FData = data;
  return FData.Get();
}

bool TPDFPage::HasData() const {
  std::lock_guard<std::mutex> lock(FDataLock);
  return FData.Get() != nullptr;
}

std::vector<uint8_t> TPDFPage::JoinedContent() {
  std::vector<uint8_t> result;
  LockAndExecute([&] {
    if (TPDFPageContents* contents = Contents()) result = contents->JoinedData();
  });
  return result;
}

void TPDFPage::PackData() {
  LockAndExecute([&] {
    TPDFRef<TPDFPageData> old;
    {
      std::lock_guard<std::mutex> lock(FDataLock);
      old = FData;
    }
    // An edit in memory (an annotation changed or given an appearance) is
    // not thrown away. The annotations are asked without the data lock: a
    // builder holds an annotation's lock when it marks the page data.
    if (old && (old->Modified() || old->HoldsChangedAnnotations())) return;
    {
      std::lock_guard<std::mutex> lock(FDataLock);
      // The checks above ran without FDataLock, so the data is dropped only if it is still the
      // object that was checked.
      if (FData != old) return;
      // The reference moves into the outer variable and is released when the procedure ends, after
      // FDataLock has been given up, so the data is not torn down under that lock.
      old = std::move(FData);
    }
    if (TPDFResources* resources = GetResources()) resources->Pack();
  });
}

std::shared_ptr<TPDFRecognizedContent> TPDFPage::RecognizedContent() const {
  std::lock_guard<std::mutex> lock(FDataLock);
  return FRecognizedContent;
}

std::shared_ptr<TPDFRecognizedContent> TPDFPage::RecognizeContent(const TRecognizer& recognizer, bool wait) {
  // Finished content is returned without waiting for the page lock.
  if (auto cached = RecognizedContent()) return cached;
  std::shared_ptr<TPDFRecognizedContent> made;
  const bool ran = LockAndExecute(
      [&] {
        // Asked again under the page lock, since another thread may have finished the recognition
        // while this one waited.
        if (auto cached = RecognizedContent()) {
          made = cached;
          return;
        }
        // Runs before FDataLock is taken, because that lock is not recursive and a recognizer
        // calling Data() would need it. A result of nullptr is not stored, so the next call tries
        // again.
        if (recognizer) made = recognizer(this);
        std::lock_guard<std::mutex> lock(FDataLock);
        if (made) FRecognizedContent = made;
      },
      !wait);
  // With wait off, a page locked by another thread gives nullptr at once; this does not mean the
  // page has no content.
  return ran ? made : nullptr;
}

void TPDFPage::PackRecognizedContent() {
  LockAndExecute([&] {
    std::lock_guard<std::mutex> lock(FDataLock);
    // Drops only the page's share; callers still holding the shared pointer keep their content.
    FRecognizedContent.reset();
  });
}

// The same thread may nest calls, as the mutex is recursive. With tryLock, false means the lock
// was not obtained and the procedure did not run.
bool TPDFPage::LockAndExecute(const std::function<void()>& procedure, bool tryLock) {
  if (tryLock) {
    if (!FLock.try_lock()) return false;
  } else {
    FLock.lock();
  }
  // Adopts the mutex locked above, so it is released even if the procedure throws. The depth guard
  // is declared later and therefore destroyed earlier: the count goes down while the lock is still
  // held.
  std::unique_lock<std::recursive_mutex> lock(FLock, std::adopt_lock);
  ++FLockDepth;
  struct TDepth {
    std::atomic<int32_t>& D;
    ~TDepth() { --D; }
  } depth{FLockDepth};
  if (procedure) procedure();
  return true;
}

// The crop box is used if it has a positive width and height, then the media box, then 612 by 792.
// Page coordinates grow upwards, so Top must be greater than Bottom, and callers can rely on that.
TRectF TPDFPage::Bounds() const {
  TRectF box = GetCropBox();
  if (IsNullBox(box) || box.Right <= box.Left || box.Top <= box.Bottom) box = GetMediaBox();
  if (IsNullBox(box) || box.Right <= box.Left || box.Top <= box.Bottom) box = TRectF(0, 792, 612, 0);
  return box;
}

int32_t TPDFPage::NormalizedRotation() const {
  const int32_t r = RotationAngle();
  if (r == PDFInvalidValue) return 0;
  // The second step is needed because % keeps the sign: -90 gives -90, then 270, while 450 gives
  // 90.
  return ((r % 360) + 360) % 360;
}

int32_t TPDFPage::CalculateRotationAngle(int32_t viewDegrees) const {
  // The view angle is subtracted from the page's own: a page at 90 seen at 180 gives -90, which
  // becomes 270.
  return (((NormalizedRotation() - viewDegrees % 360) % 360) + 360) % 360;
}

namespace {

// Non-zero and finite, so a scale can be divided by.
double Usable(double v) { return std::isfinite(v) && v != 0 ? v : 1.0; }

}  // namespace

int32_t TPDFPage::CalculateRotationAngle(TPDFRotationAngle angle) const {
  return CalculateRotationAngle(TPDFUtils::ConvertToIntEx(angle));
}

TPDFPointD TPDFPage::Size() const {
  const TRectF b = Bounds();
  const double w = double(b.Right) - b.Left, h = double(b.Top) - b.Bottom;
  const int32_t r = NormalizedRotation();
  // A quarter turn swaps the sides, so 612 by 792 at 90 degrees gives 792 by 612. The user unit is
  // not applied here.
  if (r == 90 || r == 270) return {h, w};
  return {w, h};
}

TPointF TPDFPage::GetTopLeft(TPDFRotationAngle angle) const {
  const TRectF b = Bounds();
  // Picks the corner of the unturned box that ends up at the top left after turning, which is the
  // point ToUserSpace maps to the origin of the bounds.
  switch (CalculateRotationAngle(angle)) {
    case 90: return {b.Left, b.Bottom};
    case 180: return {b.Right, b.Bottom};
    case 270: return {b.Right, b.Top};
    default: return {b.Left, b.Top};
  }
}

TPointF TPDFPage::ToUserSpace(TPointF point, TPointF dpi, TPointF scaleFactor, const TRectF& bounds,
                              TPDFRotationAngle angle) const {
  const TRectF b = Bounds();
  const double w = std::fabs(double(b.Right) - b.Left), h = std::fabs(double(b.Top) - b.Bottom);
  const double unit = UserUnit();
  // Device units for each page unit. At 144 dpi, with user unit and scale 1, the factor is 2: on
  // an unturned 612 by 792 page the point (72, 720) lands at x 144 and y (792 - 720) * 2 = 144.
  const double kx = unit * dpi.X / 72.0 * scaleFactor.X, ky = unit * dpi.Y / 72.0 * scaleFactor.Y;
  // From the corner of the bounds, so a crop box away from the origin maps its own corner.
  const double px = double(point.X) - std::min(b.Left, b.Right), py = double(point.Y) - std::min(b.Top, b.Bottom);
  double x, y;
  // Device y grows downwards, hence h - py for the upright page. At 90 and 270 page y drives
  // device x, yet kx stays with the horizontal result because it belongs to the device axis.
  switch (CalculateRotationAngle(angle)) {
    case 90: x = py * kx, y = px * ky; break;
    case 180: x = (w - px) * kx, y = py * ky; break;
    case 270: x = (h - py) * kx, y = (w - px) * ky; break;
    default: x = px * kx, y = (h - py) * ky; break;
  }
  return {float(x + bounds.Left), float(y + bounds.Top)};
}

TRectF TPDFPage::ToUserSpace(const TRectF& rect, TPointF dpi, TPointF scaleFactor, const TRectF& bounds,
                             TPDFRotationAngle angle) const {
  const TPointF a = ToUserSpace(TPointF(rect.Left, rect.Top), dpi, scaleFactor, bounds, angle);
  const TPointF c = ToUserSpace(TPointF(rect.Right, rect.Bottom), dpi, scaleFactor, bounds, angle);
  // Turning or flipping can swap the corners, so they are sorted again; Top is the smaller y, as
  // device y grows downwards.
  return {std::min(a.X, c.X), std::min(a.Y, c.Y), std::max(a.X, c.X), std::max(a.Y, c.Y)};
}

TPointF TPDFPage::FromUserSpace(TPointF point, TPointF dpi, TPointF scaleFactor, const TRectF& bounds,
                                TPDFRotationAngle angle) const {
  const TRectF b = Bounds();
  const double w = std::fabs(double(b.Right) - b.Left), h = std::fabs(double(b.Top) - b.Bottom);
  const double unit = UserUnit();
  // The inverse of ToUserSpace, with the same angle cases solved for the page point. Zero or
  // non-finite factors count as 1 to keep the divisions finite. At 144 dpi, (144, 144) goes back
  // to x 72 and y 792 - 72 = 720.
  const double sx = Usable(unit * dpi.X / 72.0), sy = Usable(unit * dpi.Y / 72.0);
  const double qx = (double(point.X) - bounds.Left) / Usable(scaleFactor.X);
  const double qy = (double(point.Y) - bounds.Top) / Usable(scaleFactor.Y);
  double x, y;
  switch (CalculateRotationAngle(angle)) {
    case 90: x = qy / sy, y = qx / sx; break;
    case 180: x = w - qx / sx, y = qy / sy; break;
    case 270: x = w - qy / sy, y = h - qx / sx; break;
    default: x = qx / sx, y = h - qy / sy; break;
  }
  return {float(x + std::min(b.Left, b.Right)), float(y + std::min(b.Top, b.Bottom))};
}

TRectF TPDFPage::FromUserSpace(const TRectF& rect, TPointF dpi, TPointF scaleFactor, const TRectF& bounds,
                               TPDFRotationAngle angle) const {
  const TPointF a = FromUserSpace(TPointF(rect.Left, rect.Top), dpi, scaleFactor, bounds, angle);
  const TPointF c = FromUserSpace(TPointF(rect.Right, rect.Bottom), dpi, scaleFactor, bounds, angle);
  // Sorted for page space, where Top is the larger y, the opposite of the rectangle ToUserSpace
  // returns.
  return {std::min(a.X, c.X), std::max(a.Y, c.Y), std::max(a.X, c.X), std::min(a.Y, c.Y)};
}

TRectF TPDFPage::FromUserSpace(const TRectF& rect) const {
  // The turned mapping at one device unit a point: 72 dpi over the user unit.
  const double unit = UserUnit();
  // The user unit cancels out: with unit 2 the dpi is 36, and 2 * 36 / 72 is 1. On an unturned 612
  // by 792 page at the origin, a top of 20 becomes 772.
  const float dpi = float(72.0 / Usable(unit));
  return FromUserSpace(rect, TPointF(dpi, dpi), TPointF(1, 1), TRectF(), TPDFRotationAngle::ra0);
}

TPDFPage::TBitmapExporter& TPDFPage::BitmapExporter() {
  // One exporter shared by all pages, returned by reference so it can be assigned; while it is
  // empty, ExportToBitmap returns false.
  static TBitmapExporter exporter;
  return exporter;
}

bool TPDFPage::ExportToBitmap(TPDFExportParameters* parameters, TPDFRenderImage& target) {
  const TBitmapExporter& exporter = BitmapExporter();
  if (!exporter || !parameters) return false;
  return exporter(this, parameters, target);
}

}  // namespace pdf

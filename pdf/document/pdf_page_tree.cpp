/*
 * Reads nested page dictionaries into an ordered list of pages, while the nodes stay behind as the
 * source of inherited attributes. Reading goes down from the root: each list reads its own
 * attributes first, then its kids, and hands every leaf through a chain of callbacks to the page
 * list, which creates the page and files it by index and number. One reading state travels along
 * and carries the visited numbers, the depth and the page count. Attributes are looked up later by
 * walking from a page through its parents, so a page must be created with the right parent.
 */
#include "pdf/document/pdf_page_tree.h"

#include "pdf/core/pdf_limits.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_page.h"

#include "pdf/document/pdf_writer_helper.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Four zeros stand for "not set" throughout the tree, so a box written as [0 0 0 0] counts as
// absent and is inherited.
bool IsNull(const TRectF& r) { return r.Left == 0 && r.Top == 0 && r.Right == 0 && r.Bottom == 0; }

// A rectangle array of four numbers (references resolved), Top the larger y;
// the null rectangle for anything else.
TRectF ReadBox(TPDFReaderDictionary* dictionary, const char* key, const TRectF& current) {
  // Whatever is unusable (no array, fewer than four elements, an element that is no finite number)
  // returns `current`, so the field keeps the value it had. Elements after the fourth are ignored.
  TPDFArray* array = nullptr;
  if (!dictionary->TryGetArray(key, array) || !array || array->Count() < 4) return current;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    TPDFBase* e = array->GetElement(i);
    if (e && e->ObjectType() == otIndirectReference && dictionary->Repository())
      e = dictionary->Repository()->FindObject(e->Number());
    auto* n = dynamic_cast<TPDFNumericObject*>(e);
    if (!n || !std::isfinite(n->NumberValue())) return current;
    v[i] = n->NumberValue();
  }
  // Limits the value before it is narrowed to float, so a huge number in the file stays finite.
  const auto clampF = [](double d) { return static_cast<float>(std::clamp(d, -1e9, 1e9)); };
  // The corners may come in either order: [612 792 0 0] becomes Left 0, Top 792, Right 612, Bottom
  // 0.
  TRectF r(clampF(std::min(v[0], v[2])), clampF(std::max(v[1], v[3])), clampF(std::max(v[0], v[2])),
           clampF(std::min(v[1], v[3])));
  return IsNull(r) ? current : r;
}

// On failure `value` is left untouched, so callers set their default beforehand.
bool ReadNumber(TPDFReaderDictionary* dictionary, const char* key, double& value) {
  auto* n = dynamic_cast<TPDFNumericObject*>(dictionary->GetObject(key));
  if (!n || !std::isfinite(n->NumberValue())) return false;
  value = n->NumberValue();
  return true;
}

// What separates a node from a page is this array, not the "Type" entry, which may be missing or
// wrong.
bool HasKidsArray(TPDFReaderDictionary* dictionary) {
  TPDFArray* kids = nullptr;
  return dictionary->TryGetArray("Kids", kids) && kids;
}

}  // namespace

// --- TPDFPageTreeObject ---

void TPDFPageTreeObject::InitProperties() {
  // These values all mean "ask the parent". Rotation needs a flag of its own because 0 is a valid
  // angle that can override the parent's.
  FUseParentRotationAngle = true;
  FRotationAngle = 0;
  FUserUnit = 0;
  FArtBox = FBleedBox = FTrimBox = FCropBox = FMediaBox = TRectF();
}

void TPDFPageTreeObject::Clear() {
  Finalize();
  Initialize();
  LayoutChanged();
}

// The base class holds no children and only reports the change; the list class stores them and
// then calls up to here.
void TPDFPageTreeObject::AddChild(TPDFPageTreeObject*) { LayoutChanged(); }
void TPDFPageTreeObject::RemoveChild(TPDFPageTreeObject*) { LayoutChanged(); }

// The boxes come before NormalizeCropBox, which needs this object's media box. If that is missing
// it asks the parents, so these must have read their attributes already.
void TPDFPageTreeObject::DoRead(TPDFReaderDictionary* dictionary) {
  FArtBox = ReadBox(dictionary, "ArtBox", FArtBox);
  FBleedBox = ReadBox(dictionary, "BleedBox", FBleedBox);
  FCropBox = ReadBox(dictionary, "CropBox", FCropBox);
  FMediaBox = ReadBox(dictionary, "MediaBox", FMediaBox);
  FTrimBox = ReadBox(dictionary, "TrimBox", FTrimBox);
  // A real number; absent means 1, 0 (or anything not positive) inherits.
  double unit = 1;
  // An absent or unreadable unit is 1 and therefore ends the lookup: a page without the entry
  // under a node with 2 still gets 1. Only a value outside the range, such as -1 or 80000, is
  // stored as 0 and inherits.
  if (dictionary->Contains("UserUnit") && !ReadNumber(dictionary, "UserUnit", unit)) unit = 1;
  FUserUnit = unit > 0 && unit < 75000 ? unit : 0;
  // Without the entry the flag stays as it is and the parent's angle applies. An unreadable angle
  // is kept as PDFInvalidValue and does not inherit, so callers of RotationAngle must expect that
  // value.
  if (dictionary->Contains("Rotate")) {
    double rotate = 0;
    FRotationAngle = ReadNumber(dictionary, "Rotate", rotate) && std::fabs(rotate) < 1e9
                         ? static_cast<int32_t>(std::lround(rotate))
                         : PDFInvalidValue;
    FUseParentRotationAngle = false;
  }
  // Reset first, so that reading again from a dictionary without resources goes back to the
  // inherited ones.
  FResources = nullptr;
  if (TPDFDocumentRepository* repository = dictionary->Repository()) {
    TPDFBase* stored = dictionary->GetValue("Resources");
    if (stored) FResources = repository->GetResources(stored);
  }
  NormalizeCropBox();
}

// Cuts the crop box to the media box, own or inherited. With a media box of 0..612 by 0..792, a
// crop box of -10..600 by 0..800 becomes 0..600 by 0..792. Without a media box it stays as read.
void TPDFPageTreeObject::NormalizeCropBox() {
  if (IsNull(FCropBox)) return;
  const TRectF m = GetMediaBox();
  if (IsNull(m)) return;
  TRectF r(std::max(m.Left, FCropBox.Left), std::min(m.Top, FCropBox.Top), std::min(m.Right, FCropBox.Right),
           std::max(m.Bottom, FCropBox.Bottom));
  if (r.Left > r.Right || r.Bottom > r.Top) r = TRectF();
  // An empty intersection keeps the media box standing in.
  FCropBox = r;
}

TRectF TPDFPageTreeObject::GetMediaBox() const {
  if (!IsNull(FMediaBox)) return FMediaBox;
  const TPDFPageTreeObject* parent = GetParentTreeObject();
  return parent ? parent->GetMediaBox() : TRectF();
}

// The nearest crop box wins. An own box is returned as it is because DoRead has already cut it; an
// inherited one was cut to the media box of its owner, which may be larger than this object's.
TRectF TPDFPageTreeObject::GetCropBox() const {
  for (const TPDFPageTreeObject* o = this; o; o = o->GetParentTreeObject())
    if (!IsNull(o->FCropBox)) {
      // An inherited crop box is clipped to this object's media box.
      if (o == this) return FCropBox;
      const TRectF m = GetMediaBox();
      if (IsNull(m)) return o->FCropBox;
      // With an inherited crop box 0..600 wide and a media box 0..300 wide here, the result is
      // 0..300. If the two do not meet, the media box is used.
      TRectF r(std::max(m.Left, o->FCropBox.Left), std::min(m.Top, o->FCropBox.Top),
               std::min(m.Right, o->FCropBox.Right), std::max(m.Bottom, o->FCropBox.Bottom));
      return r.Left > r.Right || r.Bottom > r.Top ? m : r;
    }
  return GetMediaBox();
}

// The whole chain is searched for an art box before the crop box stands in, so a parent's art box
// goes before this object's own crop box.
TRectF TPDFPageTreeObject::GetArtBox() const {
  for (const TPDFPageTreeObject* o = this; o; o = o->GetParentTreeObject())
    if (!IsNull(o->FArtBox)) return o->FArtBox;
  return GetCropBox();
}

TRectF TPDFPageTreeObject::GetBleedBox() const {
  for (const TPDFPageTreeObject* o = this; o; o = o->GetParentTreeObject())
    if (!IsNull(o->FBleedBox)) return o->FBleedBox;
  return GetCropBox();
}

TRectF TPDFPageTreeObject::GetTrimBox() const {
  for (const TPDFPageTreeObject* o = this; o; o = o->GetParentTreeObject())
    if (!IsNull(o->FTrimBox)) return o->FTrimBox;
  return TRectF();
}

// The angle is returned as stored: it may be negative or 360 and above, and needs normalising
// before it is used for geometry.
int32_t TPDFPageTreeObject::RotationAngle() const {
  for (const TPDFPageTreeObject* o = this; o; o = o->GetParentTreeObject())
    if (!o->FUseParentRotationAngle) return o->FRotationAngle;
  return 0;
}

double TPDFPageTreeObject::UserUnit() const {
  for (const TPDFPageTreeObject* o = this; o; o = o->GetParentTreeObject())
    if (o->FUserUnit != 0) return o->FUserUnit;
  return 1;
}

// The nearest resources apply as a whole; they are not merged with those of the parents.
TPDFResources* TPDFPageTreeObject::GetResources() const {
  for (const TPDFPageTreeObject* o = this; o; o = o->GetParentTreeObject())
    if (o->FResources) return o->FResources.Get();
  return nullptr;
}

void TPDFPageTreeObject::Rotate(int32_t angle) {
  // Read before the flag changes, because RotationAngle depends on it: a page inheriting 90 has to
  // start from 90, not from its own unused 0.
  int32_t current = RotationAngle();
  if (current == PDFInvalidValue) current = 0;
  FUseParentRotationAngle = angle == 0;
  FRotationModified = true;
  if (angle != 0) {
    // The turn is added to the angle in effect: 270 and 180 make 450, stored as 90. The sum is
    // made in 64 bits so it cannot overflow, and the remainder keeps its sign, so -90 from 0 stays
    // -90.
    FRotationAngle = static_cast<int32_t>((int64_t(angle) + current) % 360);
    LayoutChanged();
  }
}

// --- TPDFPageTreeObjectList ---

int32_t TPDFPageTreeObjectList::GetPageCount() const {
  // Counted from the children held, not taken from the "Count" entry of the dictionary.
  int32_t count = 0;
  for (const auto& child : FChildren) count += child->GetPageCount();
  return count;
}

void TPDFPageTreeObjectList::AddChild(TPDFPageTreeObject* object) {
  FChildren.emplace_back(object);
  TPDFPageTreeObject::AddChild(object);
}

// An object that is not in the list is ignored without a layout notice, which lets TPDFPageList
// try two lists in turn.
void TPDFPageTreeObjectList::RemoveChild(TPDFPageTreeObject* object) {
  auto it = std::find_if(FChildren.begin(), FChildren.end(), [&](const auto& c) { return c.Get() == object; });
  if (it == FChildren.end()) return;
  // Erasing may drop the last reference, and the object is still passed on afterwards.
  TPDFRef<TPDFPageTreeObject> keep = *it;
  FChildren.erase(it);
  TPDFPageTreeObject::RemoveChild(object);
}

void TPDFPageTreeObjectList::ReadTree(TPDFReaderDictionary* dictionary, TPDFPageTreeReading& reading) {
  // Has to come before the kids: they inherit from this list and cut their crop boxes against its
  // media box while they are being read.
  PerformSilently([&] { TPDFPageTreeObject::DoRead(dictionary); });
  TPDFArray* kids = nullptr;
  if (dictionary->TryGetArray("Kids", kids) && kids) {
    // A copy of the elements: reading may resolve objects into the array.
    std::vector<TPDFRef<TPDFBase>> elements;
    for (int32_t i = 0; i < kids->Count(); ++i) elements.emplace_back(kids->GetElement(i));
    for (const auto& element : elements) {
      // Once the page limit is hit, this ends the loop at every level on the way back up.
      if (reading.Stopped) return;
      TPDFReaderDictionary* kid = nullptr;
      TPDFDocumentRepository* repository = dictionary->Repository();
      if (!repository) continue;
      if (element && element->ObjectType() == otIndirectReference) {
        // A kid that cannot be resolved is left out and the reading goes on with the next.
        if (!repository->TryGetDictionary(element->Number(), kid)) continue;
        // The number is what ReadKid uses to recognise a node it has met before.
        kid->SetNumber(element->Number());
      } else {
        kid = dynamic_cast<TPDFReaderDictionary*>(element.Get());
        if (!kid) continue;
      }
      TPDFRef<TPDFReaderDictionary> keep(kid);
      ReadKid(kid, reading);
    }
    // An empty array ends here as well, giving no pages; the case below is only for a dictionary
    // without kids.
    return;
  }
  // "Pages" naming a page: the dictionary is the one kid.
  std::string type;
  if (dictionary->TryGetString("Type", type) && type == "Page") CreatePage(dictionary, reading);
}

// `this` goes along as the parent, so the page inherits from the innermost list that named it.
// With a limit of 3, the third page is still made and the fourth sets Stopped, so exactly reaching
// the limit raises no message.
void TPDFPageTreeObjectList::CreatePage(TPDFReaderDictionary* dictionary, TPDFPageTreeReading& reading) {
  if (!OnCreatePageNode) return;
  if (reading.Pages >= TPDFLimits::Default().MaxPages) {
    reading.Stopped = true;
    return;
  }
  ++reading.Pages;
  OnCreatePageNode(this, dictionary);
}

void TPDFPageTreeObjectList::ReadKid(TPDFReaderDictionary* kid, TPDFPageTreeReading& reading) {
  if (HasKidsArray(kid)) {
    const int32_t number = kid->Number();
    // A node met again (a loop, or a node shared by two parents) is skipped.
    if (number > 0 && !reading.Visited.insert(number).second) return;
    // Keeps the recursion from exhausting the stack; a node nested too deeply is dropped with its
    // pages, without stopping the rest.
    if (reading.Depth >= TPDFLimits::Default().MaxPageTreeDepth) return;
    TPDFRef<TPDFPageTreeNode> node = PDFCreateObject<TPDFPageTreeNode>(this);
    // Hands the callback down, so a page at any depth ends up in the one page list at the root.
    node->OnCreatePageNode = OnCreatePageNode;
    ++reading.Depth;
    node->ReadNode(kid, reading);
    --reading.Depth;
    AddChild(node.Get());
    return;
  }
  CreatePage(kid, reading);
}

// --- TPDFPageTreeNode ---

void TPDFPageTreeNode::Initialize() {
  FNodeList = PDFCreateObject<TPDFPageTreeObjectList>(this);
  // The callback is looked up at each call, not copied, so one assigned to the node after
  // Initialize is used too.
  FNodeList->OnCreatePageNode = [this](TPDFPageTreeObjectList* parent, TPDFReaderDictionary* dictionary) {
    return OnCreatePageNode ? OnCreatePageNode(parent, dictionary) : 0;
  };
}

void TPDFPageTreeNode::AddChild(TPDFPageTreeObject* object) {
  if (FNodeList) FNodeList->AddChild(object);
}

void TPDFPageTreeNode::RemoveChild(TPDFPageTreeObject* object) {
  if (FNodeList) FNodeList->RemoveChild(object);
}

// The node and its inner list both read the attributes of the same dictionary, the node first.
// Initialize must have made the inner list before this runs.
void TPDFPageTreeNode::ReadNode(TPDFReaderDictionary* dictionary, TPDFPageTreeReading& reading) {
  if (dictionary->Number() > 0) SetNumber(dictionary->Number());
  PerformSilently([&] { TPDFPageTreeObject::DoRead(dictionary); });
  FNodeList->OnCreatePageNode = [this](TPDFPageTreeObjectList* parent, TPDFReaderDictionary* d) {
    return OnCreatePageNode ? OnCreatePageNode(parent, d) : 0;
  };
  FNodeList->ReadTree(dictionary, reading);
}

// --- TPDFPageList ---

void TPDFPageList::Initialize() {
  TPDFPageTreeNode::Initialize();
  OnCreatePageNode = [this](TPDFPageTreeObjectList* parent, TPDFReaderDictionary* dictionary) {
    return CreatePageNode(parent, dictionary);
  };
}

// Writes a flat tree: every listed page is a direct kid and the nodes between are not written.
// Attributes that pages inherited from those nodes are therefore lost unless the pages write them
// themselves.
TPDFRef<TPDFBase> TPDFPageList::Write(TPDFWriterHelper& helper) {
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  TPDFRef<TPDFWriterArray> kids = helper.CreateArray();
  for (TPDFPage* page : FItems) kids->AddReference(static_cast<TPDFObject*>(page));
  out->AddName("Type", "Pages");
  out->Add("Kids", kids.Get());
  out->TPDFDictionary::Add("Count", Count());
  return TPDFRef<TPDFBase>(out);
}

void TPDFPageList::Clear() {
  // The index and the list hold plain pointers, so they are emptied before the tree lets go of its
  // pages.
  FDictionary.clear();
  FItems.clear();
  TPDFPageTreeNode::Clear();
  // The handler has to be in place after the reset, or a later reading would count pages without
  // creating them.
  OnCreatePageNode = [this](TPDFPageTreeObjectList* parent, TPDFReaderDictionary* dictionary) {
    return CreatePageNode(parent, dictionary);
  };
}

void TPDFPageList::DoRead(TPDFReaderDictionary* dictionary) {
  TPDFPageTreeReading reading;
  // The root is not passed through ReadKid, so its number is entered here to catch kids that lead
  // back to it.
  if (dictionary->Number() > 0) reading.Visited.insert(dictionary->Number());
  ReadNode(dictionary, reading);
  // Reported once after the whole reading; the pages read up to the limit stay in the list.
  if (reading.Stopped)
    if (TPDFDocumentRepository* repository = GetRepository())
      repository->AddMessage(QStringLiteral("The page tree names more than %1 pages; the pages after the first %1 "
                                            "were left out.")
                                 .arg(TPDFLimits::Default().MaxPages));
}

int32_t TPDFPageList::CreatePageNode(TPDFPageTreeObjectList* parent, TPDFReaderDictionary* dictionary) {
  TPDFRef<TPDFPage> page = PDFCreateObject<TPDFPage>(parent);
  // The page is read before it is added, since AddPage files it under its number.
  page->Read(dictionary);
  return AddPage(page.Get());
}

int32_t TPDFPageList::IndexOf(const TPDFPage* page) const {
  auto it = std::find(FItems.begin(), FItems.end(), page);
  return it == FItems.end() ? -1 : int32_t(it - FItems.begin());
}

// Pages without a positive number are not filed and can only be reached by index.
TPDFPage* TPDFPageList::FindPage(int32_t number) const {
  auto it = FDictionary.find(number);
  return it == FDictionary.end() ? nullptr : it->second;
}

int32_t TPDFPageList::AddPage(TPDFPage* page) {
  FItems.push_back(page);
  // A page reached twice is listed again; the number finds the first.
  if (page->Number() > 0) FDictionary.emplace(page->Number(), page);
  AddChild(page);
  return Count() - 1;
}

void TPDFPageList::RemoveChild(TPDFPageTreeObject* object) {
  // A page from a nested node has that node's list as its parent, so it is taken out there and
  // then from the root's own list. Whichever does not hold it does nothing.
  if (auto* parent = dynamic_cast<TPDFPageTreeObject*>(object->Parent()); parent && parent != NodeList())
    parent->RemoveChild(object);
  TPDFPageTreeNode::RemoveChild(object);
}

void TPDFPageList::Remove(TPDFPage* page) {
  if (!page || IndexOf(page) < 0) return;
  // Taking the page out of the tree may release it, while its number is still needed below.
  TPDFRef<TPDFPage> keep(page);
  PerformBatchOperation([&] {
    // Called while the page is still listed, so a handler can still ask for its index.
    if (OnPageDeleting) OnPageDeleting(page);
    FItems.erase(std::find(FItems.begin(), FItems.end(), page));
    auto it = FDictionary.find(page->Number());
    // The number may belong to an earlier page read from the same dictionary; that entry must
    // stay.
    if (it != FDictionary.end() && it->second == page) {
      FDictionary.erase(it);
      // Another listing of the same dictionary takes its place.
      for (TPDFPage* other : FItems)
        if (other->Number() == page->Number()) {
          FDictionary.emplace(other->Number(), other);
          break;
        }
    }
    // Listed twice: the tree holds the page while a listing remains.
    if (IndexOf(page) < 0) RemoveChild(page);
  });
}

// `newIndex` is the position after the page was taken out: with A B C D, Move(0, 2) gives B C A D.
// A target outside the list is brought to its nearest end. Only the listing order changes, not the
// tree or the parents of the pages.
void TPDFPageList::Move(int32_t currentIndex, int32_t newIndex) {
  currentIndex = std::max(currentIndex, 0);
  newIndex = std::clamp(newIndex, 0, std::max(Count() - 1, 0));
  if (currentIndex == newIndex) return;
  TPDFPage* page = GetPage(currentIndex);
  FItems.erase(FItems.begin() + currentIndex);
  FItems.insert(FItems.begin() + newIndex, page);
  LayoutChanged();
}

// The indexes refer to the order before the move, so the pages are collected from a copy first. An
// index out of range throws there, before the list has changed.
void TPDFPageList::MovePages(const std::vector<int32_t>& indexes, int32_t targetIndex) {
  if (indexes.empty()) return;
  const std::vector<TPDFPage*> snapshot = FItems;
  std::vector<TPDFPage*> moved;
  for (int32_t index : indexes) moved.push_back(snapshot.at(size_t(index)));
  for (TPDFPage* page : moved) {
    auto it = std::find(FItems.begin(), FItems.end(), page);
    if (it != FItems.end()) FItems.erase(it);
  }
  auto insert = [&](TPDFPage* page) {
    FItems.push_back(page);
    Move(Count() - 1, targetIndex);
  };
  // Inserting repeatedly at one position reverses the order, so the pages go in backwards: A B C D
  // E with {0, 1} to 2 leaves C D E, then C D B E, then C D A B E. At the end each page is simply
  // appended, so they go forwards.
  if (targetIndex < int32_t(snapshot.size()) - 1)
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) insert(*it);
  else
    for (TPDFPage* page : moved) insert(page);
  // Needed besides the notices from Move, which gives none when a page appended at the end is
  // already in its place.
  LayoutChanged();
}

// --- Registration ---

void PDFRegisterPageTreeClasses() {
  PDFRegisterObject(TPDFObjectFamily::ofModelType, TPDFPageList::StaticClass());
}

void PDFUnregisterPageTreeClasses() {
  PDFUnregisterObject(TPDFObjectFamily::ofModelType, TPDFPageList::StaticClass());
}

}  // namespace pdf

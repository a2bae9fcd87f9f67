#pragma once
// The cells of the viewer's interactive surfaces and the hit test they fill.
//
// A cell (view info) is a rectangle of the viewer's client area that a
// container controller (folivexer_controllers.h) tracks as hot, pressed or
// focused; containers hold child cells in their order. The hit test keeps
// the point, a 64-bit set of hit codes and the cell under the point; a
// cell that goes leaves every reference its controller and hit test hold.
// The shift state of the viewer's input (keys, buttons, double click) is
// one flags type, so the rules take no Qt event.
//
// Everything here runs on the main thread.

#include "pdf/core/pdf_records.h"
#include "pdf/document/pdf_destinations.h"
#include "pdf/viewer/preview_types.h"

#include <QFont>
#include <QPainter>
#include <QString>
#include <Qt>

#include <cstdint>
#include <memory>
#include <vector>

namespace pdf {

class TCustomPreview;
class TFolivexerCellHitTest;
class TFolivexerContainerController;

// --- Shift state ---------------------------------------------------------------------

// ssKeypad marks a key of the numeric pad.
enum class TFolivexerShiftFlag { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssKeypad };
using TFolivexerShiftState = TPDFFlags<TFolivexerShiftFlag>;

TFolivexerShiftState FolivexerShiftState(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = {},
                                         bool doubleClick = false);

// --- Hit codes and cursors -----------------------------------------------------------

// The codes are bit masks; a code of several bits (a widget: text and link) is hit when all its bits are set.
struct TFolivexerHitCode {
  static constexpr uint64_t Image = 2;
  static constexpr uint64_t Text = 4;
  static constexpr uint64_t Hyperlink = 8;
  static constexpr uint64_t Widget = 12;
  static constexpr uint64_t Page = 16;
  static constexpr uint64_t Background = 32;
  static constexpr uint64_t Selection = 4096;
  static constexpr uint64_t Attachment = 8192;
  static constexpr uint64_t TextSelection = 16384;
  static constexpr uint64_t FindPanel = 32768;
  static constexpr uint64_t Splitter = 65536;
};

class TFolivexerHitCodes {
 public:
  constexpr TFolivexerHitCodes() = default;
  constexpr explicit TFolivexerHitCodes(uint64_t bits) : FBits(bits) {}
  // Every bit of the code is set (a code of 0 is never hit).
  constexpr bool Contains(uint64_t code) const { return code != 0 && (FBits & code) == code; }
  constexpr void Include(uint64_t code) { FBits |= code; }
  constexpr void Exclude(uint64_t code) { FBits &= ~code; }
  constexpr void Set(uint64_t code, bool value) {
    if (value) {
      Include(code);
    } else {
      Exclude(code);
    }
  }
  constexpr void Clear() { FBits = 0; }
  constexpr bool IsEmpty() const { return FBits == 0; }
  constexpr uint64_t Bits() const { return FBits; }
  constexpr bool operator==(const TFolivexerHitCodes&) const = default;

 private:
  uint64_t FBits = 0;
};

// The viewer's cursor identifiers; the widget maps them to Qt cursors.
enum class TFolivexerCursor : int32_t {
  crDefault = 0,
  crIBeam = -4,
  crHSplit = -14,
  crHandPoint = -21,
  crHand = 2116,      // open hand
  crHandDrag = 2117,  // closed hand
  crFolivexerContext = 5201,
  crFolivexerCross = 5202,
};

// --- Interfaces of the cells ---------------------------------------------------------

// A cell that acts when clicked (links, buttons of forms).
class IPDFInteractiveObject {
 public:
  virtual ~IPDFInteractiveObject() = default;
  // Acts on the press rather than on the release.
  virtual bool ExecuteOnMouseDown() const = 0;
  virtual TPDFInteractiveOperation GetInteractiveOperation() const = 0;
  virtual TFolivexerCursor GetCursor() const = 0;
  virtual void Click(TFolivexerShiftState shift) = 0;
};

// A cell with a hint.
class IPDFHintableObject {
 public:
  virtual ~IPDFHintableObject() = default;
  // Viewer client coordinates.
  virtual TIRect GetHintBounds() const = 0;
  virtual QString GetHint() const = 0;
};

// --- Cells ---------------------------------------------------------------------------

// The change kinds of a layout: only a hard one recreates a container's cells.
enum class TFolivexerChangeType { ctLight, ctMedium, ctHard };

class TFolivexerCellViewInfo {
 public:
  explicit TFolivexerCellViewInfo(TFolivexerContainerController* controller) : FController(controller) {}
  // Leaves the controller's hot, pressed and focused references first.
  virtual ~TFolivexerCellViewInfo();
  TFolivexerCellViewInfo(const TFolivexerCellViewInfo&) = delete;
  TFolivexerCellViewInfo& operator=(const TFolivexerCellViewInfo&) = delete;

  TFolivexerContainerController* Controller() const { return FController; }
  // Client coordinates of the viewer.
  const TIRect& Bounds() const { return FBounds; }
  // Stores the rectangle and recalculates.
  virtual void SetBounds(const TIRect& value);
  virtual bool CanFocus() const { return false; }
  virtual bool IsFocused() const;
  virtual bool IsHot() const;
  virtual bool IsPressed() const;
  // Bounds not empty.
  virtual bool IsVisible() const { return !FBounds.IsEmpty(); }
  // The viewer's font (a default font without a controller).
  virtual QFont GetFont() const;
  // The size the cell asks for; 0 unless a cell says otherwise.
  virtual int32_t MeasureHeight() const { return 0; }
  virtual int32_t MeasureWidth() const { return 0; }
  // True when visible and the hit point lies in the bounds; the hit object becomes this cell.
  virtual bool CalculateHitTest(TFolivexerCellHitTest& hitTest);
  virtual void Click(TFolivexerShiftState /*shift*/) {}
  // Refreshes the cell's look from the controller's states.
  virtual void UpdateState() {}
  // Repaints the bounds in the viewer (through the controller's host).
  virtual void Invalidate();
  virtual void Offset(int32_t dx, int32_t dy);
  // What the controllers' rules ask of a cell: a page's own cell is never
  // pressed or focused by clicking it; a form field's cell takes the focus on release.
  virtual bool IsPageViewInfo() const { return false; }
  virtual bool IsWidgetViewInfo() const { return false; }

  // --- Drawing ---
  virtual bool CanDraw() const { return IsVisible(); }
  virtual bool NeedDrawFocusRect() const { return CanFocus(); }
  virtual TIRect GetClipRect() const { return FBounds; }
  // Nothing unless the painter's clip meets the bounds and the cell can be
  // drawn, or `force`; then, clipped to GetClipRect, the background, the
  // content, the children and the focus rectangle. The painter's state is
  // restored also when a step fails.
  virtual void Draw(QPainter& painter, bool force = false);
  virtual void DrawBackground(QPainter& /*painter*/) {}
  virtual void DrawContent(QPainter& /*painter*/) {}
  virtual void DrawCells(QPainter& /*painter*/) {}
  // A focus rectangle on the bounds while focused and NeedDrawFocusRect.
  virtual void DrawFocusRect(QPainter& painter);

 protected:
  virtual void DoCalculate() {}
  // Sets the bounds without recalculating.
  void StoreBounds(const TIRect& value) { FBounds = value; }

 private:
  TFolivexerContainerController* FController;
  TIRect FBounds;
};

class TFolivexerContainerViewInfo : public TFolivexerCellViewInfo {
 public:
  using TFolivexerCellViewInfo::TFolivexerCellViewInfo;
  ~TFolivexerContainerViewInfo() override;

  int32_t Count() const { return int32_t(FCellList.size()); }
  TFolivexerCellViewInfo& Cells(int32_t index) const { return *FCellList[size_t(index)]; }
  // Appends the cell; returns it.
  TFolivexerCellViewInfo* AddCell(std::unique_ptr<TFolivexerCellViewInfo> cell);

  // Lays the container out in `r` when the viewer may lay out now: the cells
  // made anew when the change needs it (ClearCells, CreateCells), then the
  // bounds from CalculateBounds. A layout asked while the viewer may not is
  // kept, with the strongest change asked, and done by the next one it may.
  void Calculate(TFolivexerChangeType changeType, const TIRect& r);
  // A layout is waiting for the viewer.
  bool CalculatePending() const { return FCalculatePending; }
  // The four paddings around the children; none by default.
  virtual TIRect GetContentOffsets() const { return {}; }
  // The gap between aligned children; none by default.
  virtual int32_t GetIndent() const { return 0; }
  // A hard change.
  virtual bool NeedRecreateCells(TFolivexerChangeType changeType) const {
    return changeType == TFolivexerChangeType::ctHard;
  }
  // The container's bounds in `r`: all of it by default.
  virtual void CalculateBounds(const TIRect& r, TIRect& bounds) { bounds = r; }
  // Places the children in the bounds.
  virtual void CalculateCells() {}
  // Frees the children (each leaves its controller's references).
  virtual void ClearCells();
  virtual void CreateCells() {}
  // The vertical content offsets and the tallest child.
  int32_t MeasureHeight() const override;

  // The cell gets its measured width at r.Left, centred vertically in `r`
  // with its measured height; r.Left moves past it and the indent. False
  // for no cell.
  static bool AlignToLeftSide(TFolivexerCellViewInfo* viewInfo, int32_t indent, TIRect& r);
  // The same from r.Right leftwards; r.Right moves before it and the indent.
  static bool AlignToRightSide(TFolivexerCellViewInfo* viewInfo, int32_t indent, TIRect& r);
  // The cell across the full width at r.Top with its measured height; r.Top
  // moves past it and GetIndent. False for no cell.
  bool AlignToTopSide(TFolivexerCellViewInfo* viewInfo, TIRect& r) const;
  // The cells that can take the focus, in tree order (depth first).
  virtual void PopulateFocusableCells(std::vector<TFolivexerCellViewInfo*>& list) const;

  // The container, then its children from the last to the first: the deepest topmost cell wins.
  bool CalculateHitTest(TFolivexerCellHitTest& hitTest) override;
  void UpdateState() override;
  void Offset(int32_t dx, int32_t dy) override;
  // Every child, not forced.
  void DrawCells(QPainter& painter) override;

 protected:
  // Empty bounds empty every child, else CalculateCells; then UpdateState.
  void DoCalculate() override;

 private:
  std::vector<std::unique_ptr<TFolivexerCellViewInfo>> FCellList;
  bool FCalculatePending = false;
  TFolivexerChangeType FPendingChangeType = TFolivexerChangeType::ctLight;
};

// --- Hit tests -----------------------------------------------------------------------

class TFolivexerCellHitTest {
 public:
  TFolivexerCellHitTest() = default;
  virtual ~TFolivexerCellHitTest() = default;
  TFolivexerCellHitTest(const TFolivexerCellHitTest&) = delete;
  TFolivexerCellHitTest& operator=(const TFolivexerCellHitTest&) = delete;

  TIPoint HitPoint() const { return FHitPoint; }
  const TFolivexerHitCodes& HitCodes() const { return FHitCode; }
  bool HitAt(uint64_t code) const { return FHitCode.Contains(code); }
  void SetHitCode(uint64_t code, bool value) { FHitCode.Set(code, value); }
  bool HitAtImage() const { return HitAt(TFolivexerHitCode::Image); }
  bool HitAtText() const { return HitAt(TFolivexerHitCode::Text); }
  bool HitAtHyperlink() const { return HitAt(TFolivexerHitCode::Hyperlink); }
  bool HitAtPage() const { return HitAt(TFolivexerHitCode::Page); }
  bool HitAtBackground() const { return HitAt(TFolivexerHitCode::Background); }
  bool HitAtSelection() const { return HitAt(TFolivexerHitCode::Selection); }
  bool HitAtAttachment() const { return HitAt(TFolivexerHitCode::Attachment); }
  bool HitAtFindPanel() const { return HitAt(TFolivexerHitCode::FindPanel); }
  // The cell under the point (not owned); nullptr when none.
  TFolivexerCellViewInfo* HitObject() const { return FHitObject; }
  void SetHitObject(TFolivexerCellViewInfo* value) { FHitObject = value; }
  // The view info whose cells fill the hit test (not owned).
  TFolivexerCellViewInfo* ViewInfo() const { return FViewInfo; }
  void SetViewInfo(TFolivexerCellViewInfo* value) { FViewInfo = value; }

  // Clears the codes and the hit object.
  virtual void Reset();
  // Clears the hit object, then the view info fills the test for the point.
  void Calculate(TIPoint point);
  virtual TFolivexerCursor GetCursor() const { return TFolivexerCursor::crDefault; }
  // Over a scroll bar of the viewer (they lie outside the client area here).
  virtual bool HitAtScrollBar() const { return false; }
  // A cell that goes is no longer the hit object.
  virtual void CellDestroyed(const TFolivexerCellViewInfo* cell) {
    if (FHitObject == cell) FHitObject = nullptr;
  }

 protected:
  virtual void DoCalculate();
  void SetHitPoint(TIPoint value) { FHitPoint = value; }
  void SetHitCodes(TFolivexerHitCodes value) { FHitCode = value; }

 private:
  TIPoint FHitPoint;
  TFolivexerHitCodes FHitCode;
  TFolivexerCellViewInfo* FHitObject = nullptr;
  TFolivexerCellViewInfo* FViewInfo = nullptr;
};

// What the document hit test asks of the viewer beyond the pages.
class IFolivexerDocumentHitTestHost {
 public:
  virtual ~IFolivexerDocumentHitTestHost() = default;
  // The cells follow the pages' bounds before they are asked.
  virtual void PrepareCells() {}
  // While a text search runs the hit test stays cleared.
  virtual bool IsTextSearchRunning() const { return false; }
  // Not in the navigation pane, not on its splitter, no drag running.
  virtual bool IsOverDocument(TIPoint /*point*/) const { return true; }
  virtual bool NavigationPaneSplitterAt(TIPoint /*point*/) const { return false; }
  virtual bool FindPanelAt(TIPoint /*point*/) const { return false; }
  // A document is loaded and no layout is being calculated.
  virtual bool CanAddObjectHitCodes() const { return true; }
  virtual bool InsideSelection(const TPDFPagePoint& /*position*/) const { return false; }
  // The main controller selects with the left button and the selection is an image's.
  virtual bool IsSelectingImage() const { return false; }
  // A text position lies at the page point.
  virtual bool TextPositionAt(const TPDFPagePoint& /*position*/) const { return false; }
  // Client coordinates to page space of the page.
  virtual TPointF ToPagePoint(int32_t /*pageIndex*/, TIPoint point) const {
    return TPointF(float(point.X), float(point.Y));
  }
};

// The context-menu classes the document hit test chooses from.
enum class TFolivexerPopupMenuKind { pmkPage, pmkText, pmkImage, pmkAttachment };

class TFolivexerDocumentObjectViewInfo;
class TPDFFileAttachment;

// The hit test of the document area. Calculating: the cells of the view
// info fill the codes and the hit object; the navigation-pane splitter
// (65536) and the find panel (32768); the page under the point, else code
// 32 (background) and the nearest page (among those in view); the position
// in that page's space; over the document the content object and, over a
// page, its own code; the selection (4096); text at the position (4).
class TFolivexerDocumentHitTest : public TFolivexerCellHitTest {
 public:
  explicit TFolivexerDocumentHitTest(const TCustomPreview& preview, IFolivexerDocumentHitTestHost* host = nullptr)
      : FPreview(preview), FHost(host) {}
  void SetHost(IFolivexerDocumentHitTestHost* host) { FHost = host; }
  // The page of the hit position; -1 without pages.
  int32_t HitPageIndex() const { return FPosition.FPageIndex; }
  // The page and the point in its space (page -1 at (0, 0) when cleared).
  const TPDFPagePoint& Position() const { return FPosition; }
  // The document object's cell under the point (not owned).
  TFolivexerDocumentObjectViewInfo* HitContentObject() const { return FHitContentObject; }
  bool CanCalculate() const { return !FHost || !FHost->IsTextSearchRunning(); }
  // Clears everything: no codes, no cells, no position, hit point (-1, -1).
  void Reset() override;
  // Reset, then calculated for the point unless a text search runs.
  void Recalculate(TIPoint point);
  // Interactive object's cursor; over the selection the context cursor; over
  // text the I-beam; over an image (or dragging an image selection) the cross.
  TFolivexerCursor GetCursor() const override;
  TFolivexerPopupMenuKind PopupMenuKind() const;
  // The file attachment under the point (its cell's), nullptr when none.
  TPDFFileAttachment* HitAttachment() const;
  // The page whose bounds hold the point, -1 when none.
  int32_t PageAtPoint(TIPoint point) const;
  void CellDestroyed(const TFolivexerCellViewInfo* cell) override;

 protected:
  void DoCalculate() override;

 private:
  const TCustomPreview& FPreview;
  IFolivexerDocumentHitTestHost* FHost;
  TPDFPagePoint FPosition;
  TFolivexerDocumentObjectViewInfo* FHitContentObject = nullptr;
};

// The navigation pane's hit test: the split cursor over the splitter.
class TFolivexerNavigationPaneHitTest : public TFolivexerCellHitTest {
 public:
  // The splitter's bounds in client coordinates.
  void SetSplitterBounds(const TIRect& value) { FSplitterBounds = value; }
  TFolivexerCursor GetCursor() const override;

 protected:
  void DoCalculate() override;

 private:
  TIRect FSplitterBounds;
};

}  // namespace pdf

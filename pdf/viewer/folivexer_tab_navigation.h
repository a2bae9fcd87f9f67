#pragma once
// Tab order of the annotations across pages. Each page's list is the
// document state's annotation list of the page (the page's annotations in
// page order). Tab gives the next annotation of the focused one's page, else
// the first of the next page that has any; Shift+Tab the previous one, else
// the last of the previous such page. The pages wrap at both ends and each
// is tried at most once, so with no annotations anywhere the answer is none.
// With nothing focused the search starts at the last page the user acted on
// (LastPageIndex; -1: the first page of the direction) and takes that page
// when it has annotations.
//
// The controller sees the pages through an interface of counts, so it tests
// as a table. Main thread only.

#include <cstdint>
#include <memory>

namespace pdf {

// What the tab order asks of the document.
class IFolivexerTabNavigationSource {
 public:
  virtual ~IFolivexerTabNavigationSource() = default;
  virtual int32_t TabPageCount() const = 0;
  // The length of the page's annotation list.
  virtual int32_t TabAnnotationCount(int32_t pageIndex) = 0;
};

// An annotation's place: its page and its index in the page's list.
struct TFolivexerTabPosition {
  int32_t PageIndex = -1;
  int32_t Index = -1;
  bool IsValid() const { return PageIndex >= 0 && Index >= 0; }
  bool operator==(const TFolivexerTabPosition&) const = default;
};

class TFolivexerTabNavigationController;

class TFolivexerTabNavigationStrategy {
 public:
  explicit TFolivexerTabNavigationStrategy(TFolivexerTabNavigationController& controller)
      : FTabNavigationController(controller) {}
  virtual ~TFolivexerTabNavigationStrategy() = default;
  // The next annotation for the focused one (`focused.PageIndex` -1: none
  // focused; `focused.Index` -1: not in its page's list).
  TFolivexerTabPosition GetTabNext(const TFolivexerTabPosition& focused, int32_t lastPageIndex) const;

 protected:
  TFolivexerTabNavigationController& TabNavigationController() const { return FTabNavigationController; }
  // The annotation taken from a list of `count`.
  virtual int32_t SelectAnnotation(int32_t count) const = 0;
  virtual int32_t GetFirstPageIndex() const = 0;
  virtual int32_t GetStep() const = 0;

 private:
  // The first page with annotations after `pageIndex` in the step's
  // direction (wrapping, each page once); -1 when none.
  int32_t FindPage(int32_t pageIndex) const;
  TFolivexerTabPosition Select(int32_t pageIndex) const;

  TFolivexerTabNavigationController& FTabNavigationController;
};

// The first annotation of a list; the pages from the first; step +1.
class TPDFTabForwardNavigationStrategy : public TFolivexerTabNavigationStrategy {
 public:
  using TFolivexerTabNavigationStrategy::TFolivexerTabNavigationStrategy;

 protected:
  int32_t SelectAnnotation(int32_t /*count*/) const override { return 0; }
  int32_t GetFirstPageIndex() const override { return 0; }
  int32_t GetStep() const override { return 1; }
};

// The last annotation of a list; the pages from the last; step -1.
class TPDFTabBackwardNavigationStrategy : public TFolivexerTabNavigationStrategy {
 public:
  using TFolivexerTabNavigationStrategy::TFolivexerTabNavigationStrategy;

 protected:
  int32_t SelectAnnotation(int32_t count) const override { return count - 1; }
  int32_t GetFirstPageIndex() const override;
  int32_t GetStep() const override { return -1; }
};

class TFolivexerTabNavigationController {
 public:
  explicit TFolivexerTabNavigationController(IFolivexerTabNavigationSource& source);
  ~TFolivexerTabNavigationController();

  IFolivexerTabNavigationSource& Source() const { return FSource; }
  // The page of the last mouse release or Tab step; 0 after loading, -1: none.
  int32_t LastPageIndex() const { return FLastPageIndex; }
  void SetLastPageIndex(int32_t value) { FLastPageIndex = value; }
  // The next or previous annotation; invalid when there is none.
  TFolivexerTabPosition TabForward(const TFolivexerTabPosition& focused) const;
  TFolivexerTabPosition TabBackward(const TFolivexerTabPosition& focused) const;
  void Clear() { FLastPageIndex = 0; }

 private:
  IFolivexerTabNavigationSource& FSource;
  int32_t FLastPageIndex = 0;
  std::unique_ptr<TFolivexerTabNavigationStrategy> FTabForwardStrategy;
  std::unique_ptr<TFolivexerTabNavigationStrategy> FTabBackwardStrategy;
};

}  // namespace pdf

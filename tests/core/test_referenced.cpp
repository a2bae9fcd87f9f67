// The counting rule, the counting containers, the factory, and the rule under
// many threads.

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_referenced.h"
#include "pdf/core/pdf_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace pdf;

namespace {

std::atomic<int> gDestroyed{0};

// Counts destructor runs.
class TProbe : public TPDFBase {
 public:
  ~TProbe() override { ++gDestroyed; }
};

class ReferencedTest : public ::testing::Test {
 protected:
  void SetUp() override { gDestroyed = 0; }
};

TEST_F(ReferencedTest, ReleaseOfUnreferencedObjectDestroysIt) {
  auto* p = new TProbe;
  EXPECT_EQ(p->ReferenceCount(), 0);
  p->Release();
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(ReferencedTest, ListRemovalDestroysObjectHeldOnlyThere) {
  TPDFBaseList list;
  auto* p = new TProbe;
  list.Add(p);
  EXPECT_EQ(p->ReferenceCount(), 1);
  list.Delete(0);
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(ReferencedTest, ObjectInTwoListsDiesWithTheSecondRemoval) {
  for (bool firstListFirst : {true, false}) {
    gDestroyed = 0;
    TPDFBaseList a, b;
    auto* p = new TProbe;
    a.Add(p);
    b.Add(p);
    EXPECT_EQ(p->ReferenceCount(), 2);
    (firstListFirst ? a : b).Remove(p);
    EXPECT_EQ(gDestroyed, 0);
    (firstListFirst ? b : a).Clear();
    EXPECT_EQ(gDestroyed, 1);
  }
}

TEST_F(ReferencedTest, ExtractHandsOverTheListReference) {
  TPDFBaseList list;
  list.Add(new TProbe);
  TPDFRef<TPDFBase> taken = list.Extract(0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(taken->ReferenceCount(), 1);
  EXPECT_EQ(gDestroyed, 0);
  taken = nullptr;
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(ReferencedTest, ReplacingAnElementReleasesTheOldOne) {
  TPDFBaseList list;
  list.Add(new TProbe);
  auto* second = new TProbe;
  list.SetItems(0, second);
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(second->ReferenceCount(), 1);
  EXPECT_THROW(list.Items(5), std::out_of_range);
  EXPECT_THROW(list.Items(-1), std::out_of_range);
}

TEST_F(ReferencedTest, SetReferencedObject) {
  TPDFRef<TPDFBase> field;
  auto* a = new TProbe;
  EXPECT_TRUE(PDFSetReferencedObject(a, field));
  EXPECT_EQ(a->ReferenceCount(), 1);
  EXPECT_FALSE(PDFSetReferencedObject(a, field));
  EXPECT_EQ(a->ReferenceCount(), 1);
  auto* b = new TProbe;
  EXPECT_TRUE(PDFSetReferencedObject(b, field));
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(b->ReferenceCount(), 1);
}

TEST_F(ReferencedTest, StoringAnObjectReachableOnlyThroughTheOldOneIsSafe) {
  // The array is the only holder of its element; the field then takes the element.
  TPDFRef<TPDFBase> field(new TPDFArray);
  auto* element = new TProbe;
  static_cast<TPDFArray*>(field.Get())->Add(element);
  EXPECT_TRUE(PDFSetReferencedObject(element, field));  // the array dies, the element stays
  EXPECT_EQ(gDestroyed, 0);
  EXPECT_EQ(element->ReferenceCount(), 1);
}

TEST_F(ReferencedTest, DictionaryCountsValues) {
  TPDFCustomReferencedObjectDictionary<std::string, TPDFBase> d;
  auto* a = new TProbe;
  auto* b = new TProbe;
  d.Add("a", a);
  d.Add("b", a);
  d.Add("c", b);
  d.Add("n", nullptr);  // null values are accepted and not counted
  EXPECT_EQ(a->ReferenceCount(), 2);
  EXPECT_THROW(d.Add("a", b), std::invalid_argument);

  // Replacing keeps the key's place, references the new value, releases the old.
  d.AddOrSetValue("c", a);
  EXPECT_EQ(gDestroyed, 1);
  EXPECT_EQ(a->ReferenceCount(), 3);
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"a", "b", "c", "n"}));

  // Delete by value removes only the first entry holding it.
  EXPECT_TRUE(d.DeleteValue(a));
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"b", "c", "n"}));
  EXPECT_EQ(a->ReferenceCount(), 2);

  // Extract by value removes every entry and releases none.
  std::vector<TPDFRef<TPDFBase>> taken = d.ExtractValue(a);
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"n"}));
  EXPECT_EQ(a->ReferenceCount(), 2);
  taken.clear();
  EXPECT_EQ(gDestroyed, 2);
}

TEST_F(ReferencedTest, FactoryKeepsTheFirstRegistration) {
  TPDFFactory<int> factory;
  factory.Register("Fl", 1);
  factory.Register("Fl", 2);
  int value = 0;
  EXPECT_TRUE(factory.TryGetClass("Fl", value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(factory.TryGetClass("fl", value));
  factory.UnregisterClass("Fl");
  factory.UnregisterClass("unknown");
  EXPECT_FALSE(factory.IsRegistered("Fl"));
}

TEST_F(ReferencedTest, ManyThreadsReferenceAndReleaseSharedObjects) {
  // Several threads take and drop holders of the same objects at once; each
  // object must die exactly once, when its last holder lets go.
  constexpr int kObjects = 64;
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<TPDFRef<TPDFBase>> shared;
  for (int i = 0; i < kObjects; ++i) shared.emplace_back(new TProbe);
  // Each thread starts with holders of its own on every object.
  std::vector<std::vector<TPDFRef<TPDFBase>>> own(kThreads, shared);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      std::vector<TPDFRef<TPDFBase>>& base = own[size_t(t)];
      std::vector<TPDFRef<TPDFBase>> mine;
      for (int r = 0; r < kRounds; ++r) {
        mine.push_back(base[size_t((r * 7 + t) % kObjects)]);
        if (mine.size() > 16) mine.erase(mine.begin());
      }
      base.clear();
    });
  go = true;
  // The main thread drops its holders while the others still work.
  shared.clear();
  for (auto& th : threads) th.join();
  EXPECT_EQ(gDestroyed, kObjects);
}

TEST_F(ReferencedTest, LastTwoHoldersReleasingTogetherDestroyOnce) {
  for (int round = 0; round < 500; ++round) {
    gDestroyed = 0;
    auto* p = new TProbe;
    p->Reference();
    p->Reference();
    std::atomic<int> ready{0};
    auto release = [&] {
      ++ready;
      while (ready < 2) {
      }
      p->Release();
    };
    std::thread a(release), b(release);
    a.join();
    b.join();
    ASSERT_EQ(gDestroyed, 1) << "round " << round;
  }
}

TEST_F(ReferencedTest, ParallelLoopSharesObjectsAcrossTasks) {
  TPDFRef<TPDFArray> array(new TPDFArray);
  for (int i = 0; i < 32; ++i) array->Add(new TProbe);
  std::vector<int> seen(1000, 0);
  TPDFTask::ForEach(0, 1000, [&](int32_t i) {
    TPDFRef<TPDFBase> holder(array->GetElement(i % 32));
    seen[size_t(i)]++;
  });
  for (int v : seen) EXPECT_EQ(v, 1);
  array = nullptr;
  EXPECT_EQ(gDestroyed, 32);
}

}  // namespace

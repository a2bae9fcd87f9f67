// Eight threads on one document repository at once: they resolve plain
// objects, object-stream elements and decoded streams, and make typed
// objects, each in its own order. Every thread must see the same objects
// (each number parsed once) and the same typed objects; run under
// ThreadSanitizer in CI.

#include "pdf/document/pdf_deferred_object.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "tests/document/document_fixtures.h"
#include "tests/document/document_test_classes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <numeric>
#include <random>
#include <thread>

using namespace pdf;
using namespace documenttest;

namespace {

constexpr int kThreads = 8;

struct TSeen {
  std::vector<TPDFBase*> Objects;
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> Decoded;
  std::vector<TPDFObject*> Annotations;
  std::vector<TPDFObject*> Deferred;
  TPDFObject* Action = nullptr;
  int Created = 0;
};

TEST(DocumentThreads, EightThreadsResolveOneDocument) {
  PDFRegisterDocumentClasses();
  RegisterTestClasses();
  auto repository = OpenRepository(MixedDocument());
  const std::vector<int32_t> numbers = repository->InUseNumbers();
  ASSERT_GE(numbers.size(), 40u);

  // One named list of deferred entries shared by all threads, as pages
  // share a resource dictionary.
  TPDFRef<TPDFObjectList<void>> list = TPDFObject::CreateEx<TPDFObjectList<void>>(repository.get());
  for (int n = 10; n < 40; n += 3) list->AddReference(n);
  const std::vector<std::string> names = list->Names();

  std::vector<TSeen> seen(kThreads);
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      TSeen& mine = seen[static_cast<size_t>(t)];
      std::vector<size_t> order(numbers.size());
      std::iota(order.begin(), order.end(), size_t(0));
      std::mt19937 random(static_cast<uint32_t>(t * 7919 + 1));
      std::shuffle(order.begin(), order.end(), random);
      mine.Objects.assign(numbers.size(), nullptr);
      mine.Decoded.assign(numbers.size(), nullptr);
      mine.Annotations.assign(numbers.size(), nullptr);
      start.arrive_and_wait();
      for (size_t i : order) {
        const int32_t number = numbers[i];
        TPDFBase* object = repository->FindObject(number);
        mine.Objects[i] = object;
        if (object && object->ObjectType() == otStream) mine.Decoded[i] = repository->GetDecodedStream(number);
        if (number >= 10 && number < 40)
          mine.Annotations[i] = repository->ResolveObject(number, TPDFObjectFamily::ofAnnotation, "Subtype");
        // Reading through a dictionary follows references across threads too.
        if (auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(object)) (void)dictionary->GetDictionary("Next");
      }
      mine.Action = repository->GetAction(8);
      for (const std::string& name : names) mine.Deferred.push_back(list->GetObject(name));
      // New typed objects below the root, while others resolve.
      for (int k = 0; k < 50; ++k) {
        TPDFRef<TPDFObject> created = repository->CreateObject(TPDFObjectFamily::ofAction, "URI");
        if (created) {
          ++mine.Created;
          repository->HoldObject(created.Get());
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 1; t < kThreads; ++t) {
    EXPECT_EQ(seen[t].Objects, seen[0].Objects) << "thread " << t;
    EXPECT_EQ(seen[t].Decoded, seen[0].Decoded) << "thread " << t;
    EXPECT_EQ(seen[t].Annotations, seen[0].Annotations) << "thread " << t;
    EXPECT_EQ(seen[t].Deferred, seen[0].Deferred) << "thread " << t;
    EXPECT_EQ(seen[t].Action, seen[0].Action) << "thread " << t;
    EXPECT_EQ(seen[t].Created, 50);
  }
  for (size_t i = 0; i < numbers.size(); ++i) {
    EXPECT_NE(seen[0].Objects[i], nullptr) << "object " << numbers[i];
    if (numbers[i] >= 10 && numbers[i] < 40) {
      ASSERT_NE(seen[0].Annotations[i], nullptr) << numbers[i];
      EXPECT_EQ(seen[0].Annotations[i]->GetClass(), TTestTextAnnotation::StaticClass());
      EXPECT_EQ(static_cast<TTestObject*>(seen[0].Annotations[i])->Reads, 1) << "made and read once";
    }
  }
  ASSERT_NE(seen[0].Action, nullptr);
  EXPECT_EQ(seen[0].Action->GetClass(), TTestUriAction::StaticClass());
  for (TPDFObject* deferred : seen[0].Deferred) EXPECT_NE(deferred, nullptr);
  auto hello = repository->GetDecodedStream(40);
  ASSERT_NE(hello, nullptr);
  EXPECT_EQ(std::string(hello->begin(), hello->end()), "Hello");
  // A decoded stream of the object-stream file.
  auto content = repository->GetDecodedStream(5);
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(std::string(content->begin(), content->end()), "BT /F1 12 Tf (Hi) Tj ET");
}

}  // namespace

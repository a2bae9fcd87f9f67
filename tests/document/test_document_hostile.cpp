// Hostile documents read through the repository: an object stream inside
// itself, a "Length" referring to its own stream, objects referring to one
// another in a loop, an object stream whose "N" is 10^9 over a short header,
// cross-reference indexes past the end, and header entries that all point at
// one large object. Each opens (or is refused) and every object resolves to
// something or to nothing, within the bounds, without a crash (CI runs this
// under AddressSanitizer).

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_object_stream.h"
#include "tests/document/document_fixtures.h"
#include "tests/document/document_test_classes.h"

#include <gtest/gtest.h>

using namespace pdf;
using namespace documenttest;

namespace {

// An annotation that reads its "Parent" first, as form fields do: a loop of
// parents must end.
class TParentReader : public TTestObject {
  PDF_OBJECT_CLASS(TParentReader, TTestObject, "Widget")
 protected:
  void DoRead(TPDFReaderDictionary* dictionary) override {
    TTestObject::DoRead(dictionary);
    const int32_t parent = dictionary->GetObjectNumber("Parent");
    if (parent != PDFInvalidValue && dictionary->Repository())
      dictionary->Repository()->ResolveObject(parent, TPDFObjectFamily::ofAnnotation, "Subtype");
  }
};

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kPages = "<< /Type /Pages /Kids [] /Count 0 >>";

// Resolves every number the file lists (and a few it does not), every
// stream's data and the typed annotation of every dictionary.
void ResolveEverything(TPDFDocumentRepository& repository) {
  std::vector<int32_t> numbers = repository.InUseNumbers();
  for (int32_t extra : {0, -1, 99999, 2147483647}) numbers.push_back(extra);
  for (int32_t number : numbers) {
    TPDFBase* object = repository.FindObject(number);
    if (object && object->ObjectType() == otStream) (void)repository.GetDecodedStream(number);
    (void)repository.ResolveObject(number, TPDFObjectFamily::ofAnnotation, "Subtype");
    if (auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(object))
      for (const std::string& key : dictionary->Keys()) (void)dictionary->GetObject(key);
  }
}

class DocumentHostile : public testing::Test {
 protected:
  void SetUp() override {
    PDFRegisterDocumentClasses();
    RegisterTestClasses();
    // The stand-in takes the place of the model's widget class.
    static const bool registered =
        (PDFUnregisterObjectClass(TPDFObjectFamily::ofAnnotation, "Widget"),
         PDFRegisterObjectClass(TPDFObjectFamily::ofAnnotation, "Widget", TParentReader::StaticClass()));
    (void)registered;
  }
};

TEST_F(DocumentHostile, ObjectStreamInsideItself) {
  // Object 3 is said to lie in object stream 3; object 4 in stream 5, whose
  // own entry says it lies in stream 4.
  auto repository = OpenRepository(MakeXrefStreamPdf(
      {{1, kCatalog}, {2, kPages}},
      {{3, 3, 0}, {4, 5, 0}, {5, 4, 0}}, "/Root 1 0 R"));
  EXPECT_EQ(repository->FindObject(3), nullptr);
  EXPECT_EQ(repository->FindObject(4), nullptr);
  EXPECT_EQ(repository->FindObject(5), nullptr);
  EXPECT_EQ(repository->GetObjectStream(3), nullptr);
  ResolveEverything(*repository);
}

TEST_F(DocumentHostile, ObjectStreamThatExtendsItself) {
  std::vector<std::pair<int, std::string>> members = {{6, "(six)"}};
  auto repository = OpenRepository(MakeXrefStreamPdf(
      {{1, kCatalog}, {2, kPages}, {5, ObjectStreamBody(members, "/Extends 5 0 R")}},
      {{6, 5, 0}, {7, 5, 1}}, "/Root 1 0 R"));
  ASSERT_NE(repository->FindObject(6), nullptr);
  EXPECT_EQ(repository->FindObject(7), nullptr);
  ResolveEverything(*repository);
}

TEST_F(DocumentHostile, LengthReferringToItsOwnStream) {
  auto repository = OpenRepository(MakeXrefStreamPdf(
      {{1, kCatalog}, {2, kPages}, {3, "<< /Length 3 0 R >>\nstream\nabc\nendstream"}}, {}, "/Root 1 0 R"));
  auto* stream = dynamic_cast<TPDFStream*>(repository->FindObject(3));
  ASSERT_NE(stream, nullptr) << "read up to endstream";
  EXPECT_EQ(std::string(stream->Data().begin(), stream->Data().end()), "abc");
  ResolveEverything(*repository);
}

TEST_F(DocumentHostile, ObjectsReferringToEachOtherInALoop) {
  auto repository = OpenRepository(MakeXrefStreamPdf(
      {{1, kCatalog},
       {2, kPages},
       {3, "3 0 R"},
       {4, "5 0 R"},
       {5, "4 0 R"},
       {6, "<< /Type /Annot /Subtype /Widget /Parent 7 0 R >>"},
       {7, "<< /Type /Annot /Subtype /Widget /Parent 8 0 R >>"},
       {8, "<< /Type /Annot /Subtype /Widget /Parent 6 0 R >>"},
       {9, "<< /Length 10 0 R >>\nstream\nxy\nendstream"},
       {10, "9 0 R"}},
      {}, "/Root 1 0 R"));
  TPDFObject* widget = repository->ResolveObject(6, TPDFObjectFamily::ofAnnotation, "Subtype");
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(static_cast<TTestObject*>(widget)->Reads, 1);
  EXPECT_NE(repository->ResolveObject(7, TPDFObjectFamily::ofAnnotation, "Subtype"), nullptr);
  ResolveEverything(*repository);
}

TEST_F(DocumentHostile, HugeCountOverAShortHeader) {
  const std::string content = "3 0 (x)";
  auto repository = OpenRepository(MakeXrefStreamPdf(
      {{1, kCatalog},
       {2, kPages},
       {4, "<< /Type /ObjStm /N 1000000000 /First 4 /Length " + std::to_string(content.size()) + " >>\nstream\n" +
               content + "\nendstream"}},
      {{3, 4, 0}, {5, 4, 999999999}}, "/Root 1 0 R"));
  TPDFReaderObjectStream* objects = repository->GetObjectStream(4);
  ASSERT_NE(objects, nullptr);
  EXPECT_LE(objects->Count(), 2);
  ASSERT_NE(repository->FindObject(3), nullptr);
  EXPECT_EQ(repository->FindObject(3)->ObjectType(), otString);
  EXPECT_EQ(repository->FindObject(5), nullptr);
  ResolveEverything(*repository);
}

TEST_F(DocumentHostile, IndexesPastTheEnd) {
  std::vector<std::pair<int, std::string>> members = {{6, "(six)"}, {7, "(seven)"}};
  auto repository = OpenRepository(MakeXrefStreamPdf(
      {{1, kCatalog}, {2, kPages}, {5, ObjectStreamBody(members)}},
      {{6, 5, 0}, {7, 5, 60000}, {8, 5, 65535}, {9, 5, 1}}, "/Root 1 0 R"));
  EXPECT_NE(repository->FindObject(6), nullptr);
  EXPECT_NE(repository->FindObject(7), nullptr) << "the header names 7: found by its number";
  EXPECT_EQ(repository->FindObject(8), nullptr);
  EXPECT_EQ(repository->FindObject(9), nullptr) << "index 1 holds 7, not 9";
  ResolveEverything(*repository);
}

TEST_F(DocumentHostile, HeaderEntriesAllPointingAtOneLargeObject) {
  // 20,000 entries, all at offset 0, where one array of 100,000 numbers
  // stands: read once each, that would be 20,000 times the whole stream.
  std::string header;
  for (int n = 0; n < 20000; ++n) header += std::to_string(100 + n) + " 0 ";
  std::string body = "[";
  for (int i = 0; i < 100000; ++i) body += "1 ";
  body += "]";
  const std::string content = header + body;
  std::vector<TCompressedEntry> compressed;
  for (int n = 0; n < 20000; ++n) compressed.push_back({100 + n, 4, n});
  auto repository = OpenRepository(MakeXrefStreamPdf(
      {{1, kCatalog},
       {2, kPages},
       {4, "<< /Type /ObjStm /N 20000 /First " + std::to_string(header.size()) + " /Length " +
               std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"}},
      compressed, "/Root 1 0 R"));
  ASSERT_NE(repository->FindObject(100), nullptr);
  int readable = 0;
  for (int n = 0; n < 20000; ++n) readable += repository->FindObject(100 + n) != nullptr;
  EXPECT_LT(readable, 20) << "the read budget ends the repetition";
}

TEST_F(DocumentHostile, MissingFirstGivesNothing) {
  const std::string content = "3 0 (x)";
  auto repository = OpenRepository(MakeXrefStreamPdf(
      {{1, kCatalog},
       {2, kPages},
       {4, "<< /Type /ObjStm /N 1 /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "\nendstream"}},
      {{3, 4, 0}}, "/Root 1 0 R"));
  ASSERT_NE(repository->GetObjectStream(4), nullptr);
  EXPECT_EQ(repository->GetObjectStream(4)->Count(), 0);
  ResolveEverything(*repository);
}

}  // namespace

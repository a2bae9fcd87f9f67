// Writing colour spaces, functions and patterns into a file being saved:
// ICC profiles, tint transforms, shading functions and a tiling pattern's
// new resources become objects of their own through the writer helper
// (a shared function once), the ICC data deflated; without a numbering
// context they stay in place.

#include "pdf/document/pdf_pattern_base.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/document/pdf_writing_context.h"
#include "tests/color/color_support.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

using namespace pdf;
using colortest::Stream;
using colortest::TDocument;

namespace {

class TAxial : public TPDFCustomShading {
  PDF_OBJECT_CLASS(TAxial, TPDFCustomShading, "ShadingItem")
 public:
  int32_t GetShadingType() const override { return 2; }
};

// One object the writer was asked to number, as it writes itself.
struct TWrittenObject {
  int32_t Number = 0;
  std::string Model;          // the model object's type name; "" for a value made for the save
  std::string Kind;           // "stream" or "dictionary"
  std::string Entries;        // "/Key " in dictionary order
  std::vector<uint8_t> Data;  // the stream data, inflated
  TPDFRef<TPDFBase> Value;
};
struct TWritten {
  TPDFRef<TPDFBase> Value;  // what the write answered
  std::vector<TWrittenObject> Objects;
};

std::vector<TPDFRef<TPDFObject>>* numbered = nullptr;
int32_t Allocate(void*, TPDFObject* object) {
  numbered->push_back(TPDFRef<TPDFObject>(object));
  return int32_t(numbered->size()) + 10;
}

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(1 << 20);
  uLongf size = uLongf(out.size());
  if (uncompress(out.data(), &size, data.data(), uLong(data.size())) != Z_OK) return {};
  out.resize(size);
  return out;
}

// Runs `write` with a helper whose context numbers objects 11, 12 ... and
// writes every object it numbered.
TWritten WriteNumbered(const std::function<TPDFRef<TPDFBase>(TPDFWriterHelper*)>& write) {
  std::vector<TPDFRef<TPDFObject>> objects;
  numbered = &objects;
  TPDFDocumentWritingContext context(nullptr, &Allocate);
  TPDFWriterHelper helper(context, nullptr);
  TWritten result;
  result.Value = write(&helper);
  for (size_t i = 0; i < objects.size(); ++i) {
    TPDFObject* object = objects[i].Get();
    TWrittenObject w;
    w.Number = int32_t(i) + 11;
    if (!dynamic_cast<TPDFWriterDataObject*>(object)) w.Model = object->GetTypeName().toStdString();
    w.Value = object->Write(helper);
    auto* dictionary = dynamic_cast<TPDFWriterDictionary*>(w.Value.Get());
    if (dictionary) {
      w.Kind = dictionary->HasStreamData() ? "stream" : "dictionary";
      for (const auto& [key, value] : dictionary->Entries()) w.Entries += "/" + key + " ";
      if (dictionary->HasStreamData())
        w.Data = dictionary->Contains("Filter") ? Inflate(dictionary->StreamData()) : dictionary->StreamData();
    }
    result.Objects.push_back(std::move(w));
  }
  numbered = nullptr;
  return result;
}

class ColorWriting : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    colortest::RegisterClasses();
    PDFRegisterShadingClass(2, TAxial::StaticClass());
  }
};

// The number of a writer reference (a reference made for the save), else 0.
int32_t ReferenceNumber(const TPDFBase* value) {
  if (!value || value->GetObjectType() != otIndirectReference) return 0;
  return static_cast<const TPDFReference*>(value)->Number();
}

TEST_F(ColorWriting, IccProfilesAndTintTransformsBecomeObjectsOfTheirOwn) {
  const std::string profile(300, 'p');
  TDocument doc({{3, "[/ICCBased 4 0 R]"},
                 {4, Stream("/N 3 /Alternate /DeviceRGB", profile)},
                 {5, "[/Separation /Spot /DeviceCMYK 6 0 R]"},
                 {6, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>"},
                 {7, "[/DeviceN [/A /B] /DeviceRGB 8 0 R]"},
                 {8, Stream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ add 2 div dup dup }")}});
  TPDFRef<TPDFCustomColorSpace> icc = doc.Space(3);
  ASSERT_TRUE(icc);
  TWritten written =
      WriteNumbered([&](TPDFWriterHelper* helper) { return icc->Write(helper); });
  auto* array = dynamic_cast<TPDFArray*>(written.Value.Get());
  ASSERT_TRUE(array);
  ASSERT_EQ(array->Count(), 2);
  ASSERT_EQ(written.Objects.size(), 1u);
  EXPECT_EQ(ReferenceNumber(array->GetElement(1)), written.Objects[0].Number);
  EXPECT_EQ(written.Objects[0].Kind, "stream");
  EXPECT_EQ(written.Objects[0].Entries, "/N /Alternate /Range /Filter /Length ");
  EXPECT_EQ(std::string(written.Objects[0].Data.begin(), written.Objects[0].Data.end()), profile);

  // Without a numbering context the profile stays in place.
  TPDFRef<TPDFBase> inPlace = icc->Write(nullptr);
  ASSERT_TRUE(dynamic_cast<TPDFArray*>(inPlace.Get()));
  EXPECT_EQ(static_cast<TPDFArray*>(inPlace.Get())->GetElement(1)->GetObjectType(), otStream);

  // Tint transforms: a dictionary function and a calculator stream.
  for (int number : {5, 7}) {
    SCOPED_TRACE(number);
    TPDFRef<TPDFCustomColorSpace> special = doc.Space(number);
    ASSERT_TRUE(special);
    written = WriteNumbered([&](TPDFWriterHelper* helper) { return special->Write(helper); });
    array = dynamic_cast<TPDFArray*>(written.Value.Get());
    ASSERT_TRUE(array);
    ASSERT_EQ(array->Count(), 4);
    ASSERT_EQ(written.Objects.size(), 1u);
    EXPECT_EQ(ReferenceNumber(array->GetElement(3)), written.Objects[0].Number);
    if (number == 5) {
      EXPECT_EQ(written.Objects[0].Kind, "dictionary");
      EXPECT_EQ(written.Objects[0].Entries, "/FunctionType /Domain /C0 /C1 /N ");
    } else {
      EXPECT_EQ(written.Objects[0].Kind, "stream");
      EXPECT_NE(std::string(written.Objects[0].Data.begin(), written.Objects[0].Data.end()).find("add"),
                std::string::npos);
    }
    // What was written reads back as the same function.
    if (number == 5) {
      TPDFRef<TPDFCustomFunction> again = TPDFCustomFunction::Parse(nullptr, written.Objects[0].Value.Get());
      ASSERT_TRUE(again);
      EXPECT_TRUE(again->IsSame(doc.Function(6).Get()));
    }
  }
}

TEST_F(ColorWriting, ShadingFunctionsAreReferencesAndASharedFunctionIsWrittenOnce) {
  TDocument doc({{3, "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"},
                 {4, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>"}});
  TPDFRef<TPDFCustomFunction> up = doc.Function(3), down = doc.Function(4);
  ASSERT_TRUE(up && down);
  for (const TPDFFunctionList& functions : {TPDFFunctionList{up}, TPDFFunctionList{up, down, up}}) {
    TPDFRef<TAxial> shading = PDFCreateObject<TAxial>(nullptr);
    shading->SetFunctions(functions);
    TWritten written = WriteNumbered([&](TPDFWriterHelper* helper) {
      TPDFRef<TPDFDictionary> out(new TPDFDictionary());
      shading->Write(helper, out.Get());
      return TPDFRef<TPDFBase>(out.Get());
    });
    auto* out = static_cast<TPDFDictionary*>(written.Value.Get());
    TPDFBase* function = out->GetValue("Function");
    ASSERT_TRUE(function);
    // "up" twice is one object.
    ASSERT_EQ(written.Objects.size(), functions.size() == 1 ? 1u : 2u);
    if (functions.size() == 1) {
      EXPECT_EQ(ReferenceNumber(function), written.Objects[0].Number);
      continue;
    }
    ASSERT_EQ(function->GetObjectType(), otArray);
    auto* list = static_cast<TPDFArray*>(function);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(ReferenceNumber(list->GetElement(0)), written.Objects[0].Number);
    EXPECT_EQ(ReferenceNumber(list->GetElement(1)), written.Objects[1].Number);
    EXPECT_EQ(ReferenceNumber(list->GetElement(2)), written.Objects[0].Number);
  }
}

TEST_F(ColorWriting, TilingPatternResourcesAndCellsThroughTheHelper) {
  // A new pattern: its own new resources become an object of the save.
  auto created = TPDFTilingPattern::Create(nullptr, TPDFTransformationMatrix::Create(),
                                           TPDFRectangle::Create(0, 0, 10, 10), 10, 10, true);
  created->SetCommandData({'0', ' ', '0', ' ', '5', ' ', '5', ' ', 'r', 'e', ' ', 'f'});
  TWritten written = WriteNumbered([&](TPDFWriterHelper* helper) {
    TPDFRef<TPDFDictionary> out(new TPDFDictionary());
    created->Write(helper, out.Get());
    return TPDFRef<TPDFBase>(out.Get());
  });
  auto* out = static_cast<TPDFDictionary*>(written.Value.Get());
  ASSERT_EQ(written.Objects.size(), 1u);
  EXPECT_EQ(written.Objects[0].Model, created->Resources()->GetTypeName().toStdString());
  EXPECT_EQ(ReferenceNumber(out->GetValue("Resources")), written.Objects[0].Number);

  // As an object of its own the pattern is a stream holding its cell.
  written = WriteNumbered([&](TPDFWriterHelper* helper) { return created->Write(*helper); });
  const auto* stream = dynamic_cast<const TPDFWriterDictionary*>(written.Value.Get());
  ASSERT_TRUE(stream);
  ASSERT_TRUE(stream->HasStreamData());
  const std::vector<uint8_t> cell = Inflate(stream->StreamData());
  EXPECT_EQ(std::string(cell.begin(), cell.end()), "0 0 5 5 re f");
  EXPECT_EQ(stream->GetInteger("PatternType"), 1);
}

}  // namespace

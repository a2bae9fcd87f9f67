// What model objects write through the writer helper: colour spaces as
// entries and inline, colours, destinations by name, name trees, the
// appearance string of commands, mapped by the writer context.

#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_destinations.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/document/pdf_name_tree.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/render/pdf_content_parser.h"
#include "pdf/render/pdf_render_registration.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace pdf;

namespace {

// A context that numbers objects 1, 2, 3 ... and renames a font and a
// destination, as copying into another document does.
class TRenamingContext : public TPDFWritingContext {
 public:
  int32_t RegisterObject(TPDFObject* object) override {
    auto [it, added] = FNumbers.emplace(object, int32_t(FNumbers.size()) + 1);
    (void)added;
    return it->second;
  }
  std::string GetFontName(const std::string& name) override { return name == "F1" ? "F9" : name; }
  std::string GetDestinationName(const std::string& name) override { return name == "chap" ? "chap_1" : name; }
  void SaveDestinationName(const std::string& name) override { Saved.insert(name); }
  std::set<std::string> Saved;

 private:
  std::unordered_map<TPDFObject*, int32_t> FNumbers;
};

// A device space (written as its name) and a space with parameters.
class TGraySpace : public TPDFCustomColorSpace {
  PDF_OBJECT_CLASS(TGraySpace, TPDFCustomColorSpace, "DeviceGray")
 public:
  QString GetShortTypeName() const override { return QStringLiteral("G"); }
};

class TIndexedSpace : public TPDFCustomColorSpace {
  PDF_OBJECT_CLASS(TIndexedSpace, TPDFCustomColorSpace, "Indexed")
 public:
  QString GetShortTypeName() const override { return QStringLiteral("I"); }
  void WriteArray(TPDFWriterHelper* helper, TPDFArray* array) const override {
    TPDFCustomColorSpace::WriteArray(helper, array);
    array->AddName(IsInlineWriting() ? "RGB" : "DeviceRGB");
    array->Add(int32_t(1));
    array->Add(TPDFRef<TPDFBase>(new TPDFString(std::string("\x00\x00\x00\xFF\xFF\xFF", 6))));
  }
};

std::string Text(const TPDFBase* value) {
  std::string out;
  TPDFValueSerializer serializer(out, [](int32_t n) { return n; }, 64);
  serializer.WriteValue(value);
  return out;
}

class WriterHelper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    PDFRegisterDocumentClasses();
    PDFRegisterRenderClasses();
    PDFRegisterContentStreamParser();
  }
};

}  // namespace

TEST_F(WriterHelper, ColourSpacesColoursAndDestinations) {
  TRenamingContext context;
  TPDFWriterHelper helper(context, nullptr);
  auto gray = PDFCreateObject<TGraySpace>(nullptr);
  auto indexed = PDFCreateObject<TIndexedSpace>(nullptr);
  TPDFRef<TPDFWriterDictionary> out = helper.CreateDictionary();
  out->Add("CS", gray.Get());
  out->Add("CS1", indexed.Get());
  out->Add("CS2", indexed.Get());
  const double components[] = {0.5, 0.25, 1.0};
  out->Add("C", TPDFColor::Create(std::span<const double>(components)));
  out->Add("None", TPDFColor::Null());
  TPDFRef<TPDFDestinationInfo> byName(new TPDFDestinationInfo(QStringLiteral("chap")));
  TPDFRef<TPDFDestinationInfo> other(new TPDFDestinationInfo(QStringLiteral("other")));
  out->Add("D", byName.Get());
  out->Add("D2", other.Get());
  // A device space is its name; a space with parameters one indirect object
  // however often it is named; a null colour writes nothing; destination
  // names are mapped and recorded.
  EXPECT_EQ(Text(out.Get()), "<</CS /DeviceGray/CS1 1 0 R/CS2 1 0 R/C [0.5 0.25 1]/D (chap_1)/D2 (other)>>");
  EXPECT_EQ(context.Saved, (std::set<std::string>{"chap", "other"}));
  // Inline images write the short names, and the space is back to normal after.
  EXPECT_EQ(Text(TPDFWriterHelper::WriteInlineColorSpace(gray.Get()).Get()), "/G");
  EXPECT_EQ(Text(TPDFWriterHelper::WriteInlineColorSpace(indexed.Get()).Get()), "[/I /RGB 1 <000000FFFFFF>]");
  EXPECT_FALSE(indexed->IsInlineWriting());
  EXPECT_EQ(Text(helper.PrepareToWrite(indexed.Get()).Get()), "1 0 R");
  EXPECT_EQ(helper.PrepareToWrite(nullptr).Get(), nullptr);
  // The empty soft mask is the name None.
  TPDFRef<TPDFWriterDictionary> state = helper.CreateDictionary();
  TPDFRef<TPDFName> none(new TPDFName("None"));
  state->Add("SMask", TPDFSoftMask::Create(nullptr, none.Get()).Get());
  state->Add("Nothing", static_cast<TPDFSoftMask*>(nullptr));
  EXPECT_EQ(Text(state.Get()), "<</SMask /None>>");
}

TEST_F(WriterHelper, TreesAreOneSortedNodeAndAppearancesAreMapped) {
  TRenamingContext context;
  TPDFWriterHelper helper(context, nullptr);
  TPDFDestinationTree tree(nullptr, nullptr);
  TPDFRef<TPDFWriterDictionary> empty = helper.CreateDictionary();
  empty->AddInline("Dests", tree);
  EXPECT_EQ(Text(empty.Get()), "<<>>");
  for (const char* key : {"b", "chap", "a"}) {
    TPDFRef<TPDFArray> array(new TPDFArray());
    array->Add(int32_t(0));
    array->AddName("Fit");
    tree.Add(QString::fromLatin1(key), PDFCreateDestination(nullptr, nullptr, array.Get()).Get());
  }
  EXPECT_TRUE(tree.Modified());
  TPDFRef<TPDFWriterDictionary> names = helper.CreateDictionary();
  names->AddInline("Dests", tree);
  // Keys in ascending order of the names written, values as indirect objects.
  EXPECT_EQ(Text(names.Get()), "<</Dests <</Names [(a) 1 0 R (b) 2 0 R (chap_1) 3 0 R]>>>>");

  TPDFRef<TPDFCommandList> commands(new TPDFCommandList());
  const std::string content = "/F1 12 Tf 0 g";
  commands->Read(std::span(reinterpret_cast<const uint8_t*>(content.data()), content.size()), nullptr, nullptr);
  ASSERT_EQ(commands->GetCommandCount(), 2);
  TPDFRef<TPDFWriterDictionary> field = helper.CreateDictionary();
  field->SetAppearance(nullptr, commands.Get());
  field->SetAppearance(nullptr, nullptr);
  std::string da;
  ASSERT_TRUE(field->TryGetString("DA", da));
  EXPECT_NE(da.find("/F9 12 Tf"), std::string::npos) << da;
  EXPECT_EQ(da.find("/F1"), std::string::npos) << da;
}

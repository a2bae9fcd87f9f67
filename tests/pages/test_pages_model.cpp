// The page tree, pages, resources, forms and document images on small files
// written here.

#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_image_storage.h"
#include "pdf/document/pdf_page.h"
#include "pdf/document/pdf_page_tree.h"
#include "pdf/document/pdf_pattern_base.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_shading_base.h"
#include "pdf/document/pdf_xobject.h"
#include "tests/pages/page_fixtures.h"

#include <gtest/gtest.h>

using namespace pdf;
using pagetest::MakePdf;
using pagetest::Open;
using pagetest::Stream;

namespace {

// Corners in the order a PDF array writes them, lower left then upper right, so expected boxes in
// the tables read like the boxes in the file text.
struct TBox {
  float X1, Y1, X2, Y2;
};
// Top is the greater y in a TRectF of this model, so Bottom gives Y1 and Top gives Y2.
TBox Of(const TRectF& r) { return {r.Left, r.Bottom, r.Right, r.Top}; }
// Compares side by side with checks that do not stop the test, so one run shows every side that
// differs, each with its label.
void ExpectBox(const TRectF& r, TBox e, const std::string& what) {
  const TBox b = Of(r);
  EXPECT_FLOAT_EQ(b.X1, e.X1) << what;
  EXPECT_FLOAT_EQ(b.Y1, e.Y1) << what;
  EXPECT_FLOAT_EQ(b.X2, e.X2) << what;
  EXPECT_FLOAT_EQ(b.Y2, e.Y2) << what;
}

// Root [A [A1 A2] B C]: MediaBox and UserUnit 3 at the root, Rotate 90, a
// CropBox and UserUnit 2 on A; A1 without UserUnit, A2 with 0 and a crop box partly outside,
// B with -90 and 1.5, C with 450 and a crop box wholly outside.
std::string TreeFile() {
  // Reading order makes objects 4, 5, 6 and 7 the pages with index 0 to 3. Object 7 has neither
  // "Type" nor an array of kids, and it takes its media box from the root.
  return MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R] /Count 4 /MediaBox [0 0 600 800] /UserUnit 3 >>"},
      {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /Rotate 90 /CropBox [10 10 590 790] "
          "/UserUnit 2 >>"},
      {4, "<< /Type /Page /Parent 3 0 R >>"},
      {5, "<< /Type /Page /Parent 3 0 R /UserUnit 0 /CropBox [-50 100 300 900] >>"},
      {6, "<< /Type /Page /Parent 2 0 R /Rotate -90 /UserUnit 1.5 /MediaBox [0 0 200 100] >>"},
      {7, "<< /Parent 2 0 R /Kids 8 /Rotate 450 /CropBox [700 900 800 1000] >>"},
  });
}

}  // namespace

TEST(PageTree, InheritanceOfBoxesRotationAndUserUnit) {
  auto repository = Open(TreeFile());
  auto pages = repository->ReadPageList();
  ASSERT_EQ(pages->Count(), 4);
  // W and H are the visible box after rotation. Page 1 cuts [-50 100 300 900] to [0 100 300 800],
  // which is 300 by 700, and the turn by 90 makes it 700 by 300. Rotation is brought into 0..359:
  // -90 gives 270 and 450 gives 90. UserUnit does not scale the size: page 2 has 1.5 and still
  // measures 100 by 200. A page without "UserUnit" gets 1 whatever its nodes say, while a 0 takes
  // the node's value.
  struct TCase {
    int Index;
    TBox Media, Crop;
    int Rotation;
    double UserUnit;
    double W, H;
  } cases[] = {
      // Crop box inherited from the node; rotation 90 swaps the size.
      {0, {0, 0, 600, 800}, {10, 10, 590, 790}, 90, 1, 780, 580},
      // Own crop box clipped to the media box; UserUnit 0 inherits 2.
      {1, {0, 0, 600, 800}, {0, 100, 300, 800}, 90, 2, 700, 300},
      {2, {0, 0, 200, 100}, {0, 0, 200, 100}, 270, 1.5, 100, 200},
      // "Kids" not an array: a page; a crop box wholly outside leaves the media box.
      {3, {0, 0, 600, 800}, {0, 0, 600, 800}, 90, 1, 800, 600},
  };
  for (const TCase& c : cases) {
    TPDFPage* page = pages->GetPage(c.Index);
    const std::string what = "page " + std::to_string(c.Index);
    ExpectBox(page->GetMediaBox(), c.Media, what + " media");
    ExpectBox(page->Bounds(), c.Crop, what + " bounds");
    EXPECT_EQ(page->NormalizedRotation(), c.Rotation) << what;
    EXPECT_DOUBLE_EQ(page->UserUnit(), c.UserUnit) << what;
    EXPECT_NEAR(page->Size().X, c.W, 0.001) << what;
    EXPECT_NEAR(page->Size().Y, c.H, 0.001) << what;
  }
  // RotationAngle gives the number in the file; NormalizedRotation gives 270 for the same page.
  EXPECT_EQ(pages->GetPage(2)->RotationAngle(), -90) << "kept as read";
  // FindPage takes an object number and GetPage an index from 0, so object 6 is the page at index
  // 2.
  EXPECT_EQ(pages->FindPage(6), pages->GetPage(2));
  EXPECT_EQ(pages->FindPage(3), nullptr) << "a node is no page";
  EXPECT_EQ(pages->GetPageCount(), 4);
  // With four pages the last index is 3; one past it throws instead of returning null.
  EXPECT_THROW(pages->GetPage(4), std::out_of_range);
}

TEST(PageTree, PagesNamingAPageAndNoMediaBox) {
  // The catalog's "Pages" leads straight to a page here, with no node between. The reader takes it
  // as a tree of one page.
  auto repository = Open(MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Page >>"}}));
  auto pages = repository->ReadPageList();
  ASSERT_EQ(pages->Count(), 1);
  TPDFPage* page = pages->GetPage(0);
  // No box anywhere: the tree keeps it null, the page shows US Letter.
  EXPECT_EQ(page->GetMediaBox(), TRectF());
  ExpectBox(page->Bounds(), {0, 0, 612, 792}, "letter");
  EXPECT_NEAR(page->Size().X, 612, 0.001);
  // Device pixels at 144 dpi from the top left, user space from the origin of Bounds.
  const TPointF user = page->FromUserSpace(TPointF(144, 288), {144, 144}, {1, 1}, {}, TPDFRotationAngle::ra0);
  // 144 pixels at 144 dpi are one inch, which is 72 points.
  EXPECT_NEAR(user.X, 72, 1e-4);
  // 288 pixels are two inches, or 144 points, counted down from the top. User space counts up from
  // the bottom, so y is 792 - 144 = 648.
  EXPECT_NEAR(user.Y, 792 - 144, 1e-4);
  // The way back: this call takes points and gives pixels, FromUserSpace takes pixels and gives
  // points. With the same resolution, scale, offset and angle, the two undo each other.
  const TPointF back = page->ToUserSpace(user, {144, 144}, {1, 1}, {}, TPDFRotationAngle::ra0);
  EXPECT_NEAR(back.X, 144, 1e-4);
  EXPECT_NEAR(back.Y, 288, 1e-4);
}

TEST(PageTree, RotateMoveAndMovePages) {
  std::map<int, std::string> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                     {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Rotate 270 >>"}};
  // The pages have no angle of their own, so each starts with the node's 270.
  for (int n = 3; n <= 7; ++n) objects[n] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(n) + " 9] >>";
  auto repository = Open(MakePdf(objects));
  auto pages = repository->ReadPageList();
  ASSERT_EQ(pages->Count(), 5);
  TPDFPage* first = pages->GetPage(0);
  // The turn is added to the angle in force: 270 + 90 = 360, which is 0. The page then holds that
  // 0 as its own angle, so it no longer follows its node although the value looks like the
  // default.
  first->Rotate(90);
  EXPECT_EQ(first->NormalizedRotation(), 0);
  EXPECT_FALSE(first->UsesParentRotationAngle());
  // A turn by 0 drops the page's own angle, and the node's 270 applies again.
  first->Rotate(0);
  EXPECT_EQ(first->NormalizedRotation(), 270) << "inherits again";
  // Lists the object numbers in page order. They run from 3 to 7, one digit each, so the joined
  // string can be read without separators.
  auto order = [&] {
    std::string s;
    for (int i = 0; i < pages->Count(); ++i) s += std::to_string(pages->GetPage(i)->Number());
    return s;
  };
  // A target past the end is brought back to the last place, where page 7 already stands, so
  // nothing changes.
  pages->Move(4, 99);
  EXPECT_EQ(order(), "34567");
  // A negative source index is taken as 0: page 3 is lifted out of 34567, leaving 4567, and put in
  // at index 2, giving 45367.
  pages->Move(-3, 2);
  EXPECT_EQ(order(), "45367");
  // The target counts in the list without the moved pages: taking 4 and 5 out of 45367 leaves 367,
  // and index 3 is its end, so the result is 36745. The moved pages keep their order.
  pages->MovePages({0, 1}, 3);
  EXPECT_EQ(order(), "36745");
  pages->Delete(0);
  EXPECT_EQ(order(), "6745");
  // The lookup by object number has to follow a deletion; otherwise it would still hand out a page
  // that the list has dropped.
  EXPECT_EQ(pages->FindPage(3), nullptr);
  EXPECT_EQ(pages->GetPageCount(), 4);
}

TEST(PageContents, EveryFormJoinedWithASpaceAfterEachStream) {
  // Each stream adds its bytes and one space, so the last token of one stream cannot run into the
  // first of the next: "q Q" and "1 0 0 1 0 0 cm" would otherwise meet as "Q1". Array entries that
  // are no stream, such as the number in object 13 or the missing object 99, add nothing, not even
  // the space. The order is that of the array, not of the object numbers.
  struct TCase {
    const char* Name;
    std::string Contents;
    std::string Expected;
  } cases[] = {
      {"absent", "", ""},
      {"empty dictionary", "/Contents << >>", ""},
      {"stream", "/Contents 10 0 R", "q Q "},
      {"array", "/Contents [10 0 R 11 0 R]", "q Q 1 0 0 1 0 0 cm "},
      {"reference to an array", "/Contents 12 0 R", "1 0 0 1 0 0 cm q Q "},
      {"array with a non-stream and a missing object", "/Contents [10 0 R 13 0 R 99 0 R 11 0 R]",
       "q Q 1 0 0 1 0 0 cm "},
      {"empty array", "/Contents []", ""},
  };
  for (const TCase& c : cases) {
    auto repository = Open(MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                    {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                                    {3, "<< /Type /Page /MediaBox [0 0 10 10] " + c.Contents + " >>"},
                                    {10, Stream("", "q Q")},
                                    {11, Stream("", "1 0 0 1 0 0 cm")},
                                    {12, "[11 0 R 10 0 R]"},
                                    {13, "42"}}));
    auto pages = repository->ReadPageList();
    ASSERT_EQ(pages->Count(), 1) << c.Name;
    TPDFPage* page = pages->GetPage(0);
    EXPECT_FALSE(page->HasData()) << "page data is read on first use";
    const std::vector<uint8_t> joined = page->JoinedContent();
    EXPECT_EQ(std::string(joined.begin(), joined.end()), c.Expected) << c.Name;
    EXPECT_TRUE(page->HasData());
    // Packing lets go of the data that was read. The next use has to read it again from the file
    // and get the same bytes, which the second comparison checks.
    page->PackData();
    EXPECT_FALSE(page->HasData());
    const std::vector<uint8_t> again = page->JoinedContent();
    EXPECT_EQ(std::string(again.begin(), again.end()), c.Expected) << c.Name << " after packing";
  }
}

TEST(Resources, ListsSortedWithoutNullsMissingObjectsOrOtherXObjects) {
  // Page 3 has no resources and takes object 5 from its node; page 4 has its own. Object 5 mixes
  // good entries with ones that must not be listed: a null, a reference to the missing object 99,
  // an XObject of subtype PS, and an "XObject" entry that is a plain dictionary, not a stream. The
  // fonts are written F2 before F1, so the sorting shows.
  auto repository = Open(MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Resources 5 0 R >>"},
      {3, "<< /Type /Page /MediaBox [0 0 10 10] >>"},
      {4, "<< /Type /Page /MediaBox [0 0 10 10] /Resources << /Font << /F9 6 0 R >> >> >>"},
      {5, "<< /Font << /F2 6 0 R /F1 6 0 R /Fnull null /Fmissing 99 0 R >> /XObject << /Im1 7 0 R /Fm1 8 0 R "
          "/PS 9 0 R /Dict 6 0 R >> /ExtGState << /GS#20a << /LW 2 >> >> /ProcSet [/PDF] >>"},
      {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
      {7, Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceGray",
                 "\x80")},
      {8, Stream("/Type /XObject /Subtype /Form /BBox [0 0 5 5]", "0 0 m")},
      {9, Stream("/Type /XObject /Subtype /PS", "%")},
  }));
  auto pages = repository->ReadPageList();
  ASSERT_EQ(pages->Count(), 2);
  TPDFResources* inherited = pages->GetPage(0)->GetResources();
  ASSERT_NE(inherited, nullptr);
  // Joins the names with a comma after each, so one comparison checks order, count and spelling
  // together.
  auto names = [](const TPDFResourceList& list) {
    std::string s;
    for (const auto& item : list.ItemList()) s += item.Name + ",";
    return s;
  };
  EXPECT_EQ(names(inherited->Fonts()), "F1,F2,");
  EXPECT_EQ(names(inherited->XObjects()), "Fm1,Im1,");
  // The escape "#20" in a name is the byte 0x20, so the entry is called "GS a", with a space.
  EXPECT_EQ(names(inherited->GraphicsStates()), "GS a,");
  // A category the dictionary does not have gives an empty list, so callers need no test for null.
  EXPECT_EQ(inherited->ColorSpaces().Count(), 0);
  EXPECT_EQ(inherited->Fonts().Items(0).Number, 6);
  EXPECT_EQ(names(pages->GetPage(1)->GetResources()->Fonts()), "F9,") << "own resources replace inherited ones";
  // Resources are one object per number.
  TPDFRef<TPDFBase> reference(new TPDFReference(5, 0, 0));
  // Asking through a reference to object 5 must return the very object the page inherited, so that
  // pages sharing resources share their lists too.
  EXPECT_EQ(repository->GetResources(reference.Get()).Get(), inherited);

  // A form without "Resources" uses those of the content that draws it.
  TPDFXForm* form = repository->GetXObject(8)->AsXForm();
  ASSERT_NE(form, nullptr);
  // The form has no resources of its own, so it hands back whatever the caller passes. The answer
  // depends on the call and must not be kept in the form, as the next check with another page's
  // resources shows.
  EXPECT_EQ(form->GetResources(inherited), inherited);
  EXPECT_EQ(form->GetResources(pages->GetPage(1)->GetResources()), pages->GetPage(1)->GetResources());
  EXPECT_FLOAT_EQ(form->BBox().Right, 5);
  const std::vector<uint8_t> content = form->Content();
  EXPECT_EQ(std::string(content.begin(), content.end()), "0 0 m");
  // A PS XObject is neither image nor form, and asking for it gives null.
  EXPECT_EQ(repository->GetXObject(9), nullptr);
  EXPECT_EQ(repository->GetXObject(8), form) << "read once";
}

TEST(FormsAndSoftMasks, GroupAndMaskReading) {
  // Both masks draw the same group, form 3, whose colour space is DeviceRGB. They differ in the
  // backdrop and in the transfer, so each difference in the results comes from those two entries.
  auto repository = Open(MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [] >>"},
      {3, Stream("/Subtype /Form /BBox [0 0 1 1] /Matrix [2 0 0 2 0 0] /Group << /S /Transparency /CS /DeviceRGB "
                 "/I true >>",
                 "")},
      {4, "<< /Type /Mask /S /Luminosity /G 3 0 R /BC [0 0 0] /TR /Identity >>"},
      {5, "<< /Type /Mask /S /Luminosity /G 3 0 R /BC [1] /TR 6 0 R >>"},
  }));
  TPDFXForm* form = repository->GetXObject(3)->AsXForm();
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->Group(), nullptr);
  // DeviceRGB has three components; the length of a mask's backdrop is measured against this
  // number.
  EXPECT_EQ(form->Group()->ColorSpaceComponents(), 3);
  EXPECT_TRUE(form->Group()->Isolated());
  // The group has "I" but no "K", and an absent flag reads as false.
  EXPECT_FALSE(form->Group()->Knockout());
  TPDFReaderDictionary* d4 = repository->GetReaderDictionary(4);
  auto mask = TPDFSoftMask::Create(nullptr, d4);
  EXPECT_EQ(mask->Kind(), TPDFSoftMaskKind::smLuminosity);
  EXPECT_EQ(mask->Backdrop().size(), 3u);
  // The name Identity changes no value, so it counts as no transfer; object 5 names an object
  // instead and does have one.
  EXPECT_FALSE(mask->HasTransfer());
  auto mask5 = TPDFSoftMask::Create(nullptr, repository->GetReaderDictionary(5));
  EXPECT_TRUE(mask5->Backdrop().empty()) << "a backdrop of the wrong length is left out";
  EXPECT_TRUE(mask5->HasTransfer());
  TPDFRef<TPDFName> none(new TPDFName("None"));
  // The name None still gives a mask object, of kind smNone, so the caller can ask for its kind
  // without testing for null first.
  EXPECT_EQ(TPDFSoftMask::Create(nullptr, none.Get())->Kind(), TPDFSoftMaskKind::smNone);
}

TEST(DocumentImages, ReadingAndRefusal) {
  // Four by two pixels without a bit depth: cases add the depth they need, and "no bpc" uses the
  // text as it is.
  const std::string gray = "/Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray";
  struct TCase {
    const char* Name;
    // The entries of the image's stream dictionary; the bytes of the stream are the same in every
    // case.
    std::string Dictionary;
    bool Valid;
    // For a refused image these and the two lists below are not compared, so the rows with Valid
    // false leave them zero or empty.
    int Components, Bpc;
    // The array in force after reading, one pair for each component. RGB needs six numbers, so the
    // short [1 0] is dropped for the default 0 1 0 1 0 1. For an indexed image the default runs to
    // the greatest sample: two bits give 2^2 - 1 = 3, hence [0 3].
    std::vector<double> Decode;
    // One pair for each component, brought into the range of a sample: at 8 bits [-5 300] becomes
    // [0 255]. A list of the wrong length, like [1 2] for RGB, is left out and the image stays
    // valid.
    std::vector<int32_t> ColorKey;
  } cases[] = {
      {"gray 8", gray + " /BitsPerComponent 8", true, 1, 8, {0, 1}, {}},
      {"rgb 16", "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16", true, 3, 16,
       {0, 1, 0, 1, 0, 1}, {}},
      {"decode 1 0", gray + " /BitsPerComponent 1 /Decode [1 0]", true, 1, 1, {1, 0}, {}},
      {"short decode", "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Decode [1 0]",
       true, 3, 8, {0, 1, 0, 1, 0, 1}, {}},
      {"indexed default decode", "/Subtype /Image /Width 1 /Height 1 /ColorSpace [/Indexed /DeviceRGB 3 <000000FFFFFF>] "
       "/BitsPerComponent 2", true, 1, 2, {0, 3}, {}},
      {"colour key clamped", gray + " /BitsPerComponent 8 /Mask [-5 300]", true, 1, 8, {0, 1}, {0, 255}},
      {"short colour key", "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [1 2]",
       true, 3, 8, {0, 1, 0, 1, 0, 1}, {}},
      {"stencil", "/Subtype /Image /Width 8 /Height 8 /ImageMask true", true, 1, 1, {0, 1}, {}},
      {"cmyk", "/Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceCMYK /BitsPerComponent 8", true, 4, 8,
       {0, 1, 0, 1, 0, 1, 0, 1}, {}},
      {"width -1", "/Subtype /Image /Width -1 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", false, 0, 0, {}, {}},
      {"width 2^31-1", "/Subtype /Image /Width 2147483647 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", false,
       0, 0, {}, {}},
      {"huge area", "/Subtype /Image /Width 1000000 /Height 1000000 /ColorSpace /DeviceRGB /BitsPerComponent 8", false,
       0, 0, {}, {}},
      {"no bpc", gray, false, 0, 0, {}, {}},
      {"bpc 3", gray + " /BitsPerComponent 3", false, 0, 0, {}, {}},
      {"bpc 32", gray + " /BitsPerComponent 32", false, 0, 0, {}, {}},
      {"width real", "/Subtype /Image /Width 2.5 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", false, 0, 0,
       {}, {}},
  };
  for (const TCase& c : cases) {
    // Eight bytes of data fill the 4 by 2 gray image at 8 bits exactly. The RGB image at 16 bits
    // needs six of them.
    auto repository = Open(MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                    {2, "<< /Type /Pages /Kids [] >>"},
                                    {3, Stream(c.Dictionary, "\xff\x00\xff\x00\xff\x00\xff\x00")},
                                    {4, "[0 1 2]"}}));
    TPDFDocumentImage* image = repository->GetDocumentImage(3);
    // A refused image is still an object and not null: it carries the problem as text and a
    // decoded size of 0, so callers have to ask IsValid before they use it.
    ASSERT_NE(image, nullptr) << c.Name;
    EXPECT_EQ(image->IsValid(), c.Valid) << c.Name;
    if (!c.Valid) {
      EXPECT_FALSE(image->Problem().isEmpty()) << c.Name;
      EXPECT_EQ(image->DecodedSize(), 0) << c.Name;
      continue;
    }
    EXPECT_EQ(image->Components(), c.Components) << c.Name;
    EXPECT_EQ(image->BitsPerComponent(), c.Bpc) << c.Name;
    EXPECT_EQ(image->Decode(), c.Decode) << c.Name;
    EXPECT_EQ(image->ColorKeyMask(), c.ColorKey) << c.Name;
  }
}

TEST(DocumentImages, SoftMaskChainsEndAtAnImageBeingRead) {
  // Images 3 and 4 name each other as soft masks, and image 5 names itself. Reading 3 starts the
  // reading of 4, which asks for 3 while that is still being read. It gets none, so the chain is
  // 3, then 4, then null.
  auto repository = Open(MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [] >>"},
      {3, Stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 4 0 R", "a")},
      {4, Stream("/Subtype /Image /Width 9 /Height 9 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 3 0 R", "b")},
      {5, Stream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 5 0 R", "c")},
  }));
  TPDFDocumentImage* image = repository->GetDocumentImage(3);
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->IsValid());
  ASSERT_NE(image->SoftMask(), nullptr);
  // The image is 1 by 1 and its mask 9 by 9: the sizes need not agree.
  EXPECT_EQ(image->SoftMask()->Width(), 9) << "a soft mask larger than its image";
  EXPECT_EQ(image->SoftMask()->SoftMask(), nullptr) << "the cycle ends";
  TPDFDocumentImage* self = repository->GetDocumentImage(5);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->SoftMask(), nullptr);
}

TEST(ImageDataStorage, RegistrationListenersAndClear) {
  auto repository = Open(MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] >>"}}));
  TPDFDocumentImageDataStorage storage;
  // The default bound is 300 MiB, 314572800 bytes. The cast to 64 bits comes first, so the product
  // is worked out in that width.
  EXPECT_EQ(storage.MaxCacheSize(), int64_t(300) * 1024 * 1024);
  std::vector<QUuid> gone;
  // The listener writes into gone by reference. The returned number is what RemoveListener takes
  // later, while gone is still alive.
  const int32_t listener = storage.AddListener([&](const QUuid& id) { gone.push_back(id); });
  auto a = TPDFObject::CreateEx<TPDFDocumentImage>(repository.get());
  auto b = TPDFObject::CreateEx<TPDFDocumentImage>(repository.get());
  auto c = TPDFObject::CreateEx<TPDFDocumentImage>(repository.get());
  EXPECT_NE(a->Guid(), b->Guid());
  storage.Register(a.Get());
  // Registering the same image again adds nothing: four calls, three images.
  storage.Register(a.Get());
  storage.Register(b.Get());
  storage.Register(c.Get());
  EXPECT_EQ(storage.Count(), 3);
  // The ids are copied while the images live; once a is let go there is no object left to ask.
  const QUuid aId = a->Guid(), bId = b->Guid();
  a = nullptr;  // destroyed: the storage hears it
  EXPECT_EQ(storage.Count(), 2);
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0], aId);
  // Taking an image out by hand is told to the listener just as its destruction is, though c
  // itself lives on.
  storage.Unregister(c.Get());
  EXPECT_EQ(gone.size(), 2u);
  // Only b is left at this point, so clearing gives one more message, with the id of b. The
  // storage does not own the image, and b can still be let go below.
  storage.Clear();
  EXPECT_EQ(storage.Count(), 0);
  ASSERT_EQ(gone.size(), 3u);
  EXPECT_EQ(gone[2], bId);
  storage.RemoveListener(listener);
  b = nullptr;  // no longer registered: nothing heard
  EXPECT_EQ(gone.size(), 3u);
  // The repository registers the images its XObjects read.
  auto withImage = Open(MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                 {2, "<< /Type /Pages /Kids [] >>"},
                                 {3, Stream("/Subtype /Image /Width 1 /Height 1 /ImageMask true", "\x80")}}));
  TPDFDocumentImage* image = withImage->GetDocumentImage(3);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(withImage->ImageDataStorage().IsRegistered(image->Guid()));
  // By its stream's number; an image that goes leaves the index.
  TPDFDocumentImage* found = nullptr;
  EXPECT_TRUE(withImage->ImageDataStorage().TryGetReference(3, found));
  EXPECT_EQ(found, image);
  // Object 4 is no image of this file. The failed lookup also sets the pointer to null, so the
  // image found just before cannot be taken for the answer.
  EXPECT_FALSE(withImage->ImageDataStorage().TryGetReference(4, found));
  EXPECT_EQ(found, nullptr);
  auto numbered = TPDFObject::CreateEx<TPDFDocumentImage>(repository.get());
  // The image was made in memory, without a stream in the file, so the test gives it a number. It
  // does so before registering, and the storage can then be asked for 7.
  numbered->SetNumber(7);
  storage.Register(numbered.Get());
  EXPECT_TRUE(storage.TryGetReference(7, found));
  // This lets go of the last reference. The plain pointer in found does not keep the image alive,
  // so it must not be used after this line.
  numbered = nullptr;
  EXPECT_FALSE(storage.TryGetReference(7, found));
}

TEST(Resources, AddersNameNewEntriesOnce) {
  auto repository = Open(MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                  {2, "<< /Type /Pages /Kids [3 0 R] >>"},
                                  {3, "<< /Type /Page /MediaBox [0 0 10 10] /Resources << /Font << /FNT1 4 0 R >> >> >>"},
                                  {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                  {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                                  {6, "<< /Type /ExtGState /LW 1 >>"},
                                  {7, "[/Indexed /DeviceRGB 0 <000000>]"}}));
  auto pages = repository->ReadPageList();
  TPDFResources* resources = pages->GetPage(0)->GetResources();
  ASSERT_NE(resources, nullptr);
  const TPDFResourceList& before = resources->Fonts();
  // An adder returns the new name, or an empty string if the category already holds the object. A
  // caller must therefore not take the empty string for a usable name.
  EXPECT_EQ(resources->AddFont(repository->FindObject(4)), "") << "already there";
  // FNT1 is taken by the page's own font, so the next number free is 2.
  EXPECT_EQ(resources->AddFont(repository->FindObject(5)), "FNT2");
  EXPECT_EQ(resources->AddFont(repository->FindObject(5)), "");
  EXPECT_EQ(before.Count(), 1) << "a list handed out before stays as it was";
  EXPECT_EQ(resources->Fonts().Count(), 2);
  // Each category has its own prefix: FNT for fonts, P for graphics states and CS for colour
  // spaces, with numbers from 1.
  EXPECT_EQ(resources->AddGraphicsStateParameters(repository->FindObject(6)), "P1");
  EXPECT_TRUE(resources->GraphicsStates().Contains("P1"));
  // An object of the model made in memory (a font an appearance builder
  // draws with) is named once too, however often it is added.
  TPDFRef<TPDFObject> made = PDFCreateObject<TPDFObject>(nullptr);
  // The object is made without a repository, so it is given a slot in this one before the
  // resources are asked to name it.
  repository->AddSlot(made.Get());
  EXPECT_EQ(resources->AddFont(made.Get()), "FNT3");
  EXPECT_EQ(resources->AddFont(made.Get()), "");
  EXPECT_EQ(resources->Fonts().Count(), 3);
  // An adder makes the category's model list anew: the colour space added
  // is found by name.
  EXPECT_FALSE(resources->HasColorSpace("CS1"));
  // The question just above came before the adding on purpose: a list built for that answer and
  // kept would still lack CS1 afterwards.
  EXPECT_EQ(resources->AddResource(TPDFResourceCategory::rcColorSpace, repository->FindObject(7)), "CS1");
  EXPECT_TRUE(resources->HasColorSpace("CS1"));
}

TEST(FormsAndSoftMasks, TransformationMatrixMapsTheBoxOntoTheRectangle) {
  auto repository = Open(MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                  {2, "<< /Type /Pages /Kids [] >>"},
                                  {3, Stream("/Subtype /Form /BBox [0 0 200 100]", "")},
                                  {4, Stream("/Subtype /Form", "")},
                                  {5, Stream("/Subtype /Form /BBox [0 0 200 100] /Matrix [0 1 -1 0 0 0]", "")},
                                  {6, Stream("/Subtype /Form /BBox [5 0 5 100]", "")}}));
  const TRectF target(10, 70, 110, 20);  // x 10..110, y 20..70
  // Applies the six numbers a b c d e f as PDF does: x' = a x + c y + e and y' = b x + d y + f.
  auto apply = [](const TPDFTransformationMatrix& m, double x, double y) {
    const auto& e = *m.FMatrix;
    return std::pair<double, double>(e[0] * x + e[2] * y + e[4], e[1] * x + e[3] * y + e[5]);
  };
  // The box of 200 by 100 goes onto a target of 100 by 50, so both scales are 0.5 and the offset
  // is the target's lower left corner, (10, 20). The far corner then lands on 200 * 0.5 + 10 = 110
  // and 100 * 0.5 + 20 = 70.
  TPDFTransformationMatrix m = repository->GetXObject(3)->AsXForm()->GetTransformationMatrix(target);
  auto [x1, y1] = apply(m, 0, 0);
  auto [x2, y2] = apply(m, 200, 100);
  EXPECT_NEAR(x1, 10, 1e-4);
  EXPECT_NEAR(y1, 20, 1e-4);
  EXPECT_NEAR(x2, 110, 1e-4);
  EXPECT_NEAR(y2, 70, 1e-4);
  TPDFTransformationMatrix identity = repository->GetXObject(4)->AsXForm()->GetTransformationMatrix(target);
  EXPECT_EQ(*identity.FMatrix, (std::array<float, 6>{1, 0, 0, 1, 0, 0})) << "no box";
  // Rotated by its matrix: the box becomes x -100..0, y 0..200. The
  // placement holds no rotation (the form's matrix is applied when it is
  // drawn); both together put the box's far corner on the target's.
  TPDFXForm* rotated = repository->GetXObject(5)->AsXForm();
  // The turned box is 100 wide and 200 high, so the scales are 100 / 100 = 1 and 50 / 200 = 0.25.
  // The offset across is 10 + 100 = 110, because the box starts at x = -100; upwards it is 20.
  TPDFTransformationMatrix r = rotated->GetTransformationMatrix(target);
  EXPECT_EQ(r.FMatrix->at(1), 0);
  EXPECT_EQ(r.FMatrix->at(2), 0);
  auto [px, py] = apply(r, -100, 0);
  EXPECT_NEAR(px, 10, 1e-4);
  EXPECT_NEAR(py, 20, 1e-4);
  auto [qx, qy] = apply(r, 0, 200);
  EXPECT_NEAR(qx, 110, 1e-4);
  EXPECT_NEAR(qy, 70, 1e-4);
  auto [mx, my] = apply(rotated->Matrix(), 200, 100);  // (-100, 200)
  // The form's own matrix goes first and the placement second; the other order would place the
  // unturned box. The corner (200, 100) turns to (-100, 200), the upper left of the turned box,
  // and so lands on the target's upper left, (10, 70).
  auto [rx, ry] = apply(r, mx, my);
  EXPECT_NEAR(rx, 10, 1e-4);
  EXPECT_NEAR(ry, 70, 1e-4);
  // A box of no width keeps scale 1 and offset 0 across, the other axis fits.
  TPDFXForm* flat = repository->GetXObject(6)->AsXForm();
  TPDFTransformationMatrix f = flat->GetTransformationMatrix(target);
  // Dividing the target's width by a box width of 0 has no result, so x is left alone. Upwards the
  // scale is 50 / 100 = 0.5 with offset 20.
  EXPECT_EQ(*f.FMatrix, (std::array<float, 6>{1, 0, 0, 0.5f, 0, 20}));
}

// Viewing every page of a long file and packing it lets go of the resource
// lists: the resources all pages share hold no more lists after the last
// page than after the first, and the resources of a page's own are let go
// of entirely, the model lists of colour spaces, patterns and shadings too.
TEST(Resources, PackingLetsGoOfEveryList) {
  const int pages = 1000;
  std::map<int, std::string> objects = {{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
  std::string kids;
  // The shared pages are objects 10 to 1009, at index 0 to 999. Object 6 is named last and so is
  // the page at index 1000.
  for (int i = 0; i < pages; ++i) kids += std::to_string(10 + i) + " 0 R ";
  kids += "6 0 R";
  objects[2] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages + 1) + " >>";
  const std::string resources =
      "<< /Font << /F1 4 0 R >> /ExtGState << /G1 << /CA 0.5 >> >> /XObject << /X1 5 0 R >> "
      "/ColorSpace << /C1 /DeviceRGB >> /Pattern << >> /Shading << >> >>";
  // The same text serves twice: as object 3, which the thousand pages refer to, and written
  // directly into page 6, whose resources belong to that page alone.
  objects[3] = resources;
  objects[4] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  objects[5] = Stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
  objects[6] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources " + resources + " >>";
  for (int i = 0; i < pages; ++i)
    objects[10 + i] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources 3 0 R >>";
  auto repository = Open(MakePdf(objects));
  auto list = repository->ReadPageList();
  ASSERT_EQ(list->Count(), pages + 1);
  // A page drawn asks for the named lists and for the model lists.
  std::vector<TPDFRef<TPDFObject>> held;
  // Does what drawing and packing a page do: it asks for every named list and for the three model
  // lists, packs the page and returns how many lists the resources still hold. The two lookups of
  // "none" make the pattern and shading lists be asked for although they are empty.
  auto view = [&](int32_t index) {
    TPDFPage* page = list->GetPage(index);
    TPDFResources* resources = page->GetResources();
    for (int c = 0; c < PDFResourceCategoryCount; ++c) resources->GetList(static_cast<TPDFResourceCategory>(c));
    EXPECT_TRUE(resources->HasColorSpace("C1"));
    EXPECT_EQ(resources->GetPattern("none"), nullptr);
    EXPECT_EQ(resources->GetShading("none"), nullptr);
    // Takes references before the pack, so the lists can still be examined after it. Each call
    // replaces those of the page before, which lets go of them; after the last view only that
    // page's three are here.
    held = {TPDFRef<TPDFObject>(resources->ColorSpaceList()), TPDFRef<TPDFObject>(resources->PatternList()),
            TPDFRef<TPDFObject>(resources->ShadingList())};
    page->PackData();
    return resources->HeldListCount();
  };
  const int32_t first = view(0);
  int32_t last = first;
  for (int32_t i = 1; i < pages; ++i) last = view(i);
  // Allows a tenth more than after the first page, in whole numbers: 20 lists may become 22, but
  // fewer than 10 may not grow at all. One list left behind by each page would exceed this by far
  // over a thousand pages.
  EXPECT_LE(last, first + first / 10) << "after the first page " << first;
  // The page with resources of its own: nothing but the test holds the
  // model lists after the pack.
  view(pages);
  // One reference is the one in held. A greater count would mean that the packed page or its
  // resources still keep the list.
  for (const auto& model : held) EXPECT_EQ(model->ReferenceCount(), 1);
}

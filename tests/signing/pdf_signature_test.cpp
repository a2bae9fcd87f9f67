// Signature dictionaries read from parsed PDF objects.
#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_parser.h"
#include "pdf/core/pdf_utils.h"
// The document's signature options and the signature code describe a
// signature by one class: both headers build in one unit.
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_registration.h"
#include "pdf/interactive/pdf_signature.h"
#include "pdf/interactive/pdf_signature_field.h"
#include "tests/pages/page_fixtures.h"
#include "tests/signing/signing_fixtures.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <map>

namespace {

using namespace pdf;

// Turns PDF text straight into objects and reads signatures from them, without building a whole
// file. FKeep holds a counted reference to each parsed object, so the raw pointers from Dict and
// those stored by Define stay valid until the test ends. A test calls Define before Read, because
// Read takes the catalog from FObjects at that moment.
class SignatureReadTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. Transform methods are found by their registered
  // names; without this call /DocMDP, /UR and /FieldMDP would give null, as /Unknown does below.
  static void SetUpTestSuite() { PDFRegisterSignatureTransformMethods(); }

  // The parser lives only for this call. The reference pushed to FKeep keeps the object alive once
  // the returned one is dropped, which Dict and Define rely on when they call Get() on a
  // temporary.
  TPDFRef<TPDFBase> Parse(const std::string& text) {
    TPDFStructureParser parser(&FTable);
    parser.SetData(std::vector<uint8_t>(text.begin(), text.end()), 0);
    TPDFRef<TPDFBase> object = parser.ParseObject(false);
    FKeep.push_back(object);
    return object;
  }
  // Gives null when the text holds something other than a dictionary, since the cast is checked at
  // run time.
  TPDFDictionary* Dict(const std::string& text) { return dynamic_cast<TPDFDictionary*>(Parse(text).Get()); }
  // Object number -> object, as a repository would resolve "n 0 R".
  void Define(int32_t number, const std::string& text) {
    // The map stores a borrowed pointer. Defining a number twice replaces the entry, while the
    // earlier object lives on in FKeep.
    TPDFBase* object = Parse(text).Get();
    object->SetNumber(number);
    FObjects[number] = object;
  }
  // The callback looks up the number carried by the reference object. An undefined number gives
  // null, so 99 0 R can stand for a dangling reference. It captures this and must not be called
  // after the fixture is gone.
  TPDFObjectResolver Resolver() {
    return [this](TPDFBase* reference) -> TPDFBase* {
      auto it = FObjects.find(reference->Number());
      return it == FObjects.end() ? nullptr : it->second;
    };
  }
  // Object number 1 is reserved for the catalog. When a test defines none, FObjects[1] adds a null
  // entry and the cast passes null on as the catalog.
  std::unique_ptr<TPDFSignature> Read(const std::string& text) {
    return TPDFSignature::Parse(Dict(text), Resolver(), dynamic_cast<TPDFDictionary*>(FObjects[1]));
  }

  // Declared first and so destroyed last: the objects in FKeep are released while the table they
  // were parsed with still exists.
  TPDFObjectTable FTable{PDFMakeSharedBytes({})};
  std::vector<TPDFRef<TPDFBase>> FKeep;
  std::map<int32_t, TPDFBase*> FObjects;
};

// Reads names, plain and UTF-16 texts, a hex string, a date and two number arrays from one
// dictionary. The leading FEFF in Reason marks big-endian UTF-16, so 00C4 becomes Ä and the 16
// bytes after the mark give eight letters.
TEST_F(SignatureReadTest, EntriesAndByteRanges) {
  auto sig = Read(
      "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Name (Erika Muster)"
      " /Location (Berlin) /Reason <FEFF00C4006E0064006500720075006E0067> /ContactInfo (erika@example.org)"
      " /M (D:20240131120000+01'00') /Contents <3082000AFF> /ByteRange [0 100 200 3000000000.0]"
      " /Changes [1 2.9 3] >>");
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->Filter(), "Adobe.PPKLite");
  EXPECT_EQ(sig->SubFilter(), "adbe.pkcs7.detached");
  EXPECT_EQ(sig->Name(), "Erika Muster");
  EXPECT_EQ(sig->Location(), "Berlin");
  EXPECT_EQ(sig->Reason(), QStringLiteral("Änderung"));
  EXPECT_EQ(sig->ContactInfo(), "erika@example.org");
  EXPECT_EQ(sig->Content(), (std::vector<uint8_t>{0x30, 0x82, 0x00, 0x0A, 0xFF}));
  EXPECT_NE(sig->SignTime(), PDFNullDate);
  // 64-bit ranges: a file beyond 2 GB keeps its second range (written as a real here; the
  // lexer reads integers as 32 bits).
  EXPECT_EQ(sig->ByteRanges(), (TPDFSignatureByteRanges{TPDFSignatureByteRange::Create(0, 100),
                                                        TPDFSignatureByteRange::Create(200, 3000000000LL)}));
  // Changes fills the three counts by position, and a real is cut to its whole part: 2.9 gives 2,
  // not 3.
  EXPECT_EQ(sig->AlteredPageCount(), 1);
  EXPECT_EQ(sig->AlteredInteractiveFormFieldCount(), 2);
  EXPECT_EQ(sig->FilledInInteractiveFormFieldCount(), 3);
  TPDFSignatureFieldInfo info;
  // The info must agree with the signature it was filled from. Its date is compared with
  // SignTime() and not with a fixed value, so the check does not depend on how the +01'00' offset
  // is stored.
  sig->PopulateInfo(info);
  EXPECT_EQ(info.Location(), "Berlin");
  EXPECT_EQ(info.ContactInfo(), "erika@example.org");
  EXPECT_EQ(info.SignedDate(), sig->SignTime());
  // A null dictionary gives no signature; the resolver and the catalog can be left out.
  EXPECT_FALSE(TPDFSignature::Parse(nullptr));
}

// The large values stand here without a decimal point and must still arrive whole, though they
// exceed 2147483647. The gap between the ranges is 3000060002 - 3000000000 = 60002 bytes.
TEST_F(SignatureReadTest, ByteRangesBeyond32BitsKeepTheirValue) {
  auto sig = Read("<< /ByteRange [0 3000000000 3000060002 5000000000] >>");
  EXPECT_EQ(sig->ByteRanges(), (TPDFSignatureByteRanges{TPDFSignatureByteRange::Create(0, 3000000000LL),
                                                        TPDFSignatureByteRange::Create(3000060002LL, 5000000000LL)}));
}

// ByteRange is taken whole or not at all: [0 -5 200 300] gives no range, not just the second pair.
// Entries are read in pairs, so three numbers give 0 ranges, four give 2 and six give 3. A real
// such as 100.7 is accepted.
TEST_F(SignatureReadTest, MalformedArraysAreIgnored) {
  struct TCase {
    const char* ByteRange;
    size_t Count;
  } cases[] = {{"[0 100 200 300]", 2}, {"[0 100 200]", 0}, {"[0 -5 200 300]", 0}, {"[0 100 /X 300]", 0},
               {"[0 100.7 200 300 400 500]", 3}, {"[]", 0}, {"(0 100 200 300)", 0}, {"[0 1e400 2 3]", 0}};
  for (const auto& c : cases) {
    auto sig = Read(std::string("<< /ByteRange ") + c.ByteRange + " /Changes [1 /X 3] >>");
    EXPECT_EQ(sig->ByteRanges().size(), c.Count) << c.ByteRange;
    // The middle count would come from /X, which is no number, so it stays at PDFInvalidValue
    // whatever ByteRange holds.
    EXPECT_EQ(sig->AlteredInteractiveFormFieldCount(), PDFInvalidValue);
  }
  // Two numbers are too few for Changes, so even the first count is unset although a 1 stands in
  // its place. Reference and Contents hold numbers where an array and a string belong; they read
  // as empty, and the signature itself is still returned.
  auto sig = Read("<< /ByteRange [0 100 200 300] /Changes [1 2] /Reference 5 /Contents 7 /M 3 >>");
  EXPECT_EQ(sig->AlteredPageCount(), PDFInvalidValue);
  EXPECT_EQ(sig->ReferenceCount(), 0);
  EXPECT_TRUE(sig->Content().empty());
}

TEST_F(SignatureReadTest, ReferencesAndTransformMethods) {
  // Read passes object 1 along as the catalog, so /Data 1 0 R points at the document itself, while
  // /Data 2 0 R points at a page.
  Define(1, "<< /Type /Catalog >>");
  Define(2, "<< /Type /Page >>");
  Define(3, "<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /P 1 /V /1.2 >> /Data 1 0 R >>");
  Define(4, "<< /P 3 >>");
  auto sig = Read(
      "<< /Reference [3 0 R"
      " << /TransformMethod /UR /DigestMethod /SHA256 /TransformParams << /Annots [/Create /SummaryView]"
      "   /Form [/Add (FillIn)] /EF [/Modify /Other] /Document [/FullSave] /Signature [(Modify)] /Msg (Hallo) /P true >> >>"
      " << /TransformMethod /DocMDP /Data 2 0 R /TransformParams << /P 1 >> >>"
      " << /TransformMethod /FieldMDP /TransformParams << /Action /Include /Fields [(a) (b.c)] >> >>"
      " << /TransformMethod /Unknown >>"
      " << /TransformMethod /DocMDP /TransformParams 4 0 R >>"
      " 99 0 R (no dictionary)] >>");
  // Eight array entries leave six references: 99 0 R resolves to nothing and the string is no
  // dictionary, so both are dropped. A reference whose transform method cannot be built still
  // keeps its index, as 2 and 4 show.
  ASSERT_EQ(sig->ReferenceCount(), 6);
  // P 1 maps to dapNoChanges, and the name /1.2 becomes the version text. With no DigestMethod
  // entry the reference reports MD5.
  auto* docMdp = dynamic_cast<TPDFDocumentMDPSignatureTransformMethod*>(sig->References(0)->TransformMethod());
  ASSERT_TRUE(docMdp);
  EXPECT_EQ(docMdp->Permission(), dapNoChanges);
  EXPECT_EQ(docMdp->ValidVersion(), "1.2");
  EXPECT_EQ(sig->References(0)->DigestMethod(), "MD5");

  // Each rights array becomes a set of flags. Strings count like names, so (FillIn) and (Modify)
  // grant their rights too. There is no V in these parameters, and the version falls back to 2.2.
  auto* ur = dynamic_cast<TPDFUsageRightsSignatureTransformMethod*>(sig->References(1)->TransformMethod());
  ASSERT_TRUE(ur);
  EXPECT_EQ(sig->References(1)->DigestMethod(), "SHA256");
  EXPECT_EQ(ur->ValidVersion(), "2.2");
  EXPECT_EQ(ur->AnnotationUsagePermissions(), apCreate | apSummaryView);
  EXPECT_EQ(ur->InteractiveFormFieldUsagePermissions(), ifpAdd | ifpFillIn);
  EXPECT_EQ(ur->EmbeddedFileUsagePermissions(), fupModify | fupImport);
  EXPECT_TRUE(ur->AllowFullSave());
  EXPECT_TRUE(ur->AllowModifySignature());
  EXPECT_EQ(ur->MessageText(), "Hallo");
  EXPECT_TRUE(ur->RestrictOtherPermissions());

  EXPECT_EQ(sig->References(2)->TransformMethod(), nullptr);  // Data points at a page
  auto* fieldMdp = dynamic_cast<TPDFFieldMDPSignatureTransformMethod*>(sig->References(3)->TransformMethod());
  ASSERT_TRUE(fieldMdp);
  EXPECT_EQ(fieldMdp->Lock().Action, "Include");
  EXPECT_EQ(fieldMdp->Lock().Fields, (QStringList{"a", "b.c"}));
  EXPECT_EQ(sig->References(4)->TransformMethod(), nullptr);  // unregistered name
  // TransformParams may itself be a reference: 4 0 R resolves to << /P 3 >>. This entry has no
  // Data, which does not stop DocMDP from being built; a Data that points at a page does.
  auto* indirect = dynamic_cast<TPDFDocumentMDPSignatureTransformMethod*>(sig->References(5)->TransformMethod());
  ASSERT_TRUE(indirect);
  EXPECT_EQ(indirect->Permission(), dapAnnotationsFormFillingAndSignatures);
}

TEST(SignatureFieldInfo, CertificateRule) {
  SIGNING_REQUIRE_PKI();
  const auto& pki = signingtest::PKI();
  const QString pw = QString::fromStdString(pki.Password);
  TPDFSignatureFieldInfo info;
  info.LoadCertificate(QString::fromStdString(pki.RsaPfx.string()), pw);
  ASSERT_TRUE(info.Certificate());
  EXPECT_EQ(info.Certificate()->IssuedTo(), "RSA Signer");
  info.SetReason("Transfervermerk");
  TPDFSignatureFieldInfo copy(info);
  ASSERT_TRUE(copy.Certificate());
  EXPECT_EQ(copy.Reason(), "Transfervermerk");
  // The copy keeps the certificate when the info lets it go.
  info.ClearCertificate();
  ASSERT_TRUE(copy.Certificate());
  EXPECT_EQ(copy.Certificate()->IssuedTo(), "RSA Signer");
  // The key-encipherment certificate is refused while loading, and the info must end up without a
  // certificate. FAIL() catches the case where no exception comes.
  try {
    info.LoadCertificate(QString::fromStdString(pki.KeyEncPfx.string()), pw);
    FAIL();
  } catch (const EX509Exception& e) {
    EXPECT_EQ(e.Message(), "The certificate cannot be used for the digital signature");
  }
  EXPECT_EQ(info.Certificate(), nullptr);
  info.SetCertificate(nullptr);
  EXPECT_EQ(info.Certificate(), nullptr);
}

// A new signature's widget is turned by the description's rotation (its
// "R" in degrees, which the appearance of a shown signature follows); the
// file read again lists the signature with that rotation. A widget of
// another producer gives the rotation of its "MK".
TEST(SignatureWidget, TurnedByTheDescriptionsRotation) {
  SIGNING_REQUIRE_PKI();
  ORVO_REQUIRE_TOOL("pdfsig");
  PDFRegisterDocumentClasses();
  PDFRegisterSignatureClasses();
  const auto& pki = signingtest::PKI();
  const std::string bytes = pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"},
      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"},
  });
  orvotest::TempDir dir;
  const struct {
    TPDFRotationAngle Angle;
    const char* Degrees;
  } turns[] = {{TPDFRotationAngle::ra0, "0"},
               {TPDFRotationAngle::raPlus90, "90"},
               {TPDFRotationAngle::raMinus90, "-90"},
               {TPDFRotationAngle::ra180, "180"}};
  // Each turn loads a fresh document from the same bytes, so the file read again holds exactly one
  // signature, the one made in that turn.
  for (const auto& t : turns) {
    SCOPED_TRACE(t.Degrees);
    auto document = TPDFDocument::Create();
    document->LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // The options are edited in a local object and handed back with SetSignatureOptions, which has
    // to come before SaveToFile for the written file to be signed.
    TPDFSignatureOptions options = document->SignatureOptions();
    options.Enabled = true;
    options.Signature.LoadCertificate(QString::fromStdString(pki.RsaPfx.string()), QString::fromStdString(pki.Password));
    options.Signature.SetReason(QStringLiteral("Geprüft"));
    options.Signature.SetLocation(QStringLiteral("Köln"));
    options.Signature.SetContactInfo(QStringLiteral("scan@example.org"));
    TPDFSignatureFieldAppearanceInfo appearance;
    appearance.RotationAngle = t.Angle;
    options.Signature.SetAppearance(appearance);
    document->SetSignatureOptions(options);
    const QString out = QString::fromStdString((dir / (std::string("turned") + t.Degrees + ".pdf")).string());
    document->SaveToFile(out, false, true);
    // pdfsig judges the file with code other than the library under test, so an error shared by
    // the writer and the reader would still show.
    const auto sig = orvotest::Run(QStringLiteral("pdfsig"), {out});
    EXPECT_NE(sig.out.find("Signature Validation: Signature is Valid."), std::string::npos) << sig.out;
    // Prints the entries of the first signature annotation on the first page. The output is
    // compared as a whole, for raMinus90 "-90 132 [0.0, 0.0, 0.0, 0.0]" and a newline. The
    // appearance sets no rectangle, and Rect is expected to be all zero.
    const char* widget = R"(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
w = [a for a in p.pages[0].Annots if a.get('/FT') == '/Sig'][0]
print(int(w.R), int(w.F), [float(x) for x in w.Rect])
)";
    const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), widget, out});
    EXPECT_EQ(r.out, std::string(t.Degrees) + " 132 [0.0, 0.0, 0.0, 0.0]\n") << r.err;
    auto again = TPDFDocument::Create();
    again->LoadFromFile(out);
    ASSERT_EQ(again->SignatureOptions().EmbeddedSignatureCount(), 1);
    const TPDFSignatureFieldAppearanceInfo& read = again->SignatureOptions().GetEmbeddedSignature(0).Appearance();
    EXPECT_EQ(read.RotationAngle, t.Angle);
    EXPECT_EQ(read.PageIndex, 0);
  }

  // 270 degrees is the same turn as -90. 45 is no quarter turn and falls back to ra0.
  for (const auto& [mk, angle] : {std::pair{"270", TPDFRotationAngle::raMinus90}, std::pair{"90", TPDFRotationAngle::raPlus90},
                                  std::pair{"45", TPDFRotationAngle::ra0}}) {
    SCOPED_TRACE(mk);
    // Listing reads the dictionaries without verifying the signature, so a two-byte Contents and
    // made-up ranges are enough here.
    const std::string other = pagetest::MakePdf({
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [5 0 R] >>"},
        {5, std::string("<< /FT /Sig /T (s) /Subtype /Widget /Rect [10 10 60 30] /F 132 /P 3 0 R /MK << /R ") + mk +
                " >> /V 6 0 R >>"},
        {6, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 30] "
            "/Contents <3000> >>"},
    });
    auto document = TPDFDocument::Create();
    document->LoadFromBytes(std::vector<uint8_t>(other.begin(), other.end()));
    ASSERT_EQ(document->SignatureOptions().EmbeddedSignatureCount(), 1);
    EXPECT_EQ(document->SignatureOptions().GetEmbeddedSignature(0).Appearance().RotationAngle, angle);
  }
}

}  // namespace

namespace {

TEST(SignatureField, SignatureUnderContentsWithoutV) {
  PDFRegisterDocumentClasses();
  PDFRegisterSignatureClasses();
  // Object 6 hangs under /V, the usual key, in the first turn and under /Contents in the second.
  // The rest of the objects is the same, so both keys must lead to the same results.
  for (const char* key : {"V", "Contents"}) {
    SCOPED_TRACE(key);
    const std::string bytes = pagetest::MakePdf({
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots [5 0 R] >>"},
        {5, std::string("<< /FT /Sig /T (s) /Subtype /Widget /Rect [10 10 60 30] /F 132 /P 3 0 R /") + key +
                " 6 0 R >>"},
        {6, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /Name (Erika Muster) "
            "/Location (Bonn) /ByteRange [0 10 20 30] /Contents <3000> >>"},
    });
    auto document = TPDFDocument::Create();
    document->LoadFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_EQ(document->SignatureOptions().EmbeddedSignatureCount(), 1);
    EXPECT_EQ(document->SignatureOptions().GetEmbeddedSignature(0).Location(), "Bonn");
    // Listed as a signature, protected as one: a save refuses to drop it
    // unless told to, and then leaves the field out.
    QBuffer refused;
    // The refused save gets a buffer of its own, so nothing it may write before throwing can mix
    // with the bytes checked below.
    refused.open(QIODevice::WriteOnly);
    EXPECT_THROW(document->SaveToStream(&refused), EPDFException);
    // Declared before the QBuffer that writes into it, so it outlives that buffer.
    QByteArray saved;
    QBuffer buffer(&saved);
    buffer.open(QIODevice::WriteOnly);
    document->SaveToStream(&buffer, true);
    // Both objects must be gone. The name checked next stands in the signature dictionary, not in
    // the field, so it shows that object 6 was left out as well.
    EXPECT_FALSE(saved.contains("/FT /Sig")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("Erika Muster"));
  }
}

}  // namespace

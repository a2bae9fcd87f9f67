// The signed PDF/A-3b output: PFX files and the user's NSS store (made at
// test time, tests/signing), optionally with an RFC 3161 time-stamp from the
// loopback server; checked with pdfsig, openssl, qpdf, pikepdf and the
// PDF/A-3b checklist. Every failure of signing leaves no file.

#include "app/pdfa.h"
#include "pdf/interactive/pdf_signature_writer.h"
#include "pdflib/pdflib.h"
#include "tests/signing/signing_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/x509.h>

#include <QRegularExpression>

#include <filesystem>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using namespace orvo;
using orvotest::TempDir;
using signingtest::PKI;
using TBytes = std::vector<uint8_t>;

// Starts with its own line break because it is the tail of a message, not a message by itself. The
// failure tests match the two ends separately, the "Fehler: " start and this ending, so the text
// between them can vary.
const QString kAbort = QStringLiteral("\r\nAbbruch, das Dokument wurde nicht gespeichert!");

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Builds the PDF fixtures on first use and hands out their folder, which lies in the build tree.
// The flag and the folder are statics, so the lambda needs no captures and later calls return the
// path at once.
fs::path Fixtures() {
  static std::once_flag once;
  static fs::path folder = orvotest::BinaryDir() / "pdfa-fixtures";
  std::call_once(once, [] {
    const auto script = orvotest::SourceDir() / "tests" / "pdfa" / "make_pdfa_fixtures.py";
    const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"), {Q(script), Q(folder)}, {}, 240000);
    // ADD_FAILURE records the failure without throwing, so call_once counts the attempt as done
    // and the script does not run again in this process. The test that came first carries the
    // script's stderr; later ones go on with whatever files are there.
    if (r.exitCode != 0) ADD_FAILURE() << "fixtures: " << r.err;
  });
  return folder;
}
// Asking for any fixture, even just the note, triggers the script through Fixtures().
QString F(const std::string& name) { return Q(Fixtures() / name); }
QString Probe() { return Q(orvotest::BinaryDir() / "tools" / "pdfprobe" / "pdfprobe"); }

// Points HOME at another folder for the length of a scope and puts the former value back on
// leaving it. The environment belongs to the whole process, so the object has to stay alive across
// the call that reads the store, and programs started meanwhile that inherit the environment see
// the same home.
class THomeScope {
 public:
  // The initialiser reads the old value before the body overwrites it; the other way round the
  // destructor would restore the test home.
  explicit THomeScope(const fs::path& home) : FOld(qgetenv("HOME")) {
    qputenv("HOME", QByteArray::fromStdString(home.string()));
  }
  ~THomeScope() { qputenv("HOME", FOld); }

 private:
  QByteArray FOld;
};

// Turns the outcome into a string that tests can compare: empty for success, otherwise the message
// of the EPDFAError. Exceptions of other types pass through and fail the test in GoogleTest.
std::string Convert(const QString& source, const fs::path& output, const TPDFSign& sign) {
  try {
    CreatePDFA(source, Q(output), F("note.txt"), sign);
    return std::string();
  } catch (const EPDFAError& error) {
    return error.Message().toStdString();
  }
}

// Reason and contact are given, as the settings give them; a PFX signature
// has its own reason and no contact.
TPDFSign PfxSign(const fs::path& pfx, const std::string& password) {
  TPDFSign sign;
  sign.UsePFX = true;
  sign.PFXFile = Q(pfx);
  sign.CertPass = QString::fromStdString(password);
  // Differs on purpose from what a PFX signature ends up with: the entries read back must say
  // "Transfervermerk" alone, so a reason taken from here would show at once.
  sign.Reason = QStringLiteral("Transfervermerk geprüft");
  sign.CertLocation = QStringLiteral("Köln");
  sign.Contact = QStringLiteral("scan@example.org");
  return sign;
}

// The RSA identity of the user's store (HOME set to the test PKI's).
TPDFSign StoreSign() {
  TPDFSign sign;
  sign.UseWinCertStore = true;
  // The fingerprint goes in with colons, as OpenSSL prints it. Other tests pass it in lower case,
  // or with blanks in place of the colons.
  sign.StoreThumbname = QString::fromStdString(signingtest::OpenSSLFingerprint(PKI().RsaPem));
  sign.Reason = QStringLiteral("Transfervermerk geprüft");
  sign.CertLocation = QStringLiteral("Köln");
  sign.Contact = QStringLiteral("scan@example.org");
  return sign;
}

// pdfsig's verdict on the file's only signature: valid, whole file, the signer's common name.
::testing::AssertionResult SignedBy(const fs::path& pdf, const std::string& commonName) {
  // Judges by pdfsig's printed text, not by its exit code. The whole output goes into the failure
  // message, so a miss shows what pdfsig said instead.
  const auto r = orvotest::Run(QStringLiteral("pdfsig"), {Q(pdf)});
  for (const char* line : {"Signature Validation: Signature is Valid.", "Total document signed",
                           "Signature Type: adbe.pkcs7.detached", "Signing Hash Algorithm: SHA-256"}) {
    if (r.out.find(line) == std::string::npos) return ::testing::AssertionFailure() << "no \"" << line << "\":\n" << r.out;
  }
  // The newline ends the name, so a signer whose name merely begins with the expected one does not
  // match.
  if (r.out.find("Signer Certificate Common Name: " + commonName + "\n") == std::string::npos)
    return ::testing::AssertionFailure() << "signer not " << commonName << ":\n" << r.out;
  // pdfsig numbers signatures from 1, so a "#2" is enough to show that there is more than one.
  if (r.out.find("Signature #2") != std::string::npos) return ::testing::AssertionFailure() << "two signatures";
  return ::testing::AssertionSuccess();
}

// Returns "PASS" for exit code 0, otherwise all the script printed. Comparing the result with
// "PASS" therefore puts the broken rules into the test's failure text.
std::string Checklist(const fs::path& pdf) {
  const auto script = orvotest::SourceDir() / "tests" / "oracles" / "pdfa_checklist.py";
  const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"), {Q(script), Q(pdf)});
  return r.exitCode == 0 ? std::string("PASS") : r.out + r.err;
}

// The signature dictionary and its field as pikepdf reads them, one "key=value" a line.
std::string SignatureEntries(const fs::path& pdf) {
  // Takes the first entry of the form's "Fields" whose type is /Sig; without one the index raises
  // an error. "OnPage1" compares object numbers, so the widget on the page must be the very object
  // the form lists, not a copy. A missing text entry prints as "-", which keeps it apart from an
  // empty one.
  const char* script = R"(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
form = p.Root.AcroForm
f = [x for x in form.Fields if x.get('/FT') == '/Sig'][0]
v = f.V
print('SigFlags=%d' % int(form.SigFlags))
print('F=%d' % int(f.F))
print('Rect=%s' % ' '.join(str(float(x)) for x in f.Rect))
print('OnPage1=%s' % any(a.objgen == f.objgen for a in p.pages[0].Annots))
for k in ('/Filter', '/SubFilter'):
    print('%s=%s' % (k[1:], str(v[k])))
for k in ('/Reason', '/Location', '/ContactInfo'):
    print('%s=%s' % (k[1:], str(v[k]) if k in v else '-'))
)";
  const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), Q(pdf)});
  // Python's traceback is added to the output, so a file the script cannot read fails the
  // comparison with the reason in view.
  return r.out + r.err;
}

// The CMS message in "Contents", found through "ByteRange".
TBytes SignatureContents(const fs::path& pdf) {
  // "ByteRange" [0 a b c] leaves out the bytes from a up to b, which hold the hex string with its
  // angle brackets. For [0 100 110 50], "<" is at 100 and ">" at 109, so start is 101 and end 109;
  // the loop reads pairs at 101, 103, 105 and 107 and returns four bytes. Padding inside the
  // string is returned too.
  const TBytes file = orvotest::ReadFileBytes(pdf);
  const std::string text(file.begin(), file.end());
  // Latin-1 maps each byte to one character, so the binary parts of the file cannot upset the
  // conversion. The pattern demands a first number of 0 and takes the first match in the file.
  const auto m = QRegularExpression(QStringLiteral("/ByteRange\\s*\\[0 (\\d+) (\\d+) (\\d+)\\s*\\]"))
                     .match(QString::fromLatin1(text.data(), qsizetype(text.size())));
  // An empty result means that no such "ByteRange" was found; callers have to test for it before
  // they parse.
  if (!m.hasMatch()) return {};
  const size_t start = m.captured(1).toULongLong() + 1, end = m.captured(2).toULongLong() - 1;
  TBytes der;
  for (size_t i = start; i + 1 < end; i += 2) der.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
  return der;
}

// --- Signed outputs -----------------------------------------------------------------------------------

TEST(PDFASigned, PfxSignaturesOfScansAreValidAndKeepPDFA) {
  ORVO_REQUIRE_TOOL("pdfsig");
  ORVO_REQUIRE_TOOL("qpdf");
  // Has to come before the table, whose rows already read paths and the password from the PKI.
  SIGNING_REQUIRE_PKI();
  // Scan and key file change together from row to row: four conversions go through four scans and
  // four PFX files, where every pairing would take sixteen.
  struct TCase {
    const char* Source;
    fs::path Pfx;
    std::string Password;
    const char* Signer;
  } cases[] = {
      {"grey_att.pdf", PKI().RsaPfx, PKI().Password, "RSA Signer"},
      {"colour_att.pdf", PKI().RsaLegacyPfx, PKI().Password, "RSA Signer"},
      {"cmyk_att.pdf", PKI().P256Pfx, PKI().Password, "P-256 Signer"},
      {"mono_att.pdf", PKI().EmptyPassPfx, "", "RSA Signer"},  // no password: the empty one opens it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    // A new folder for each row, so the count of entries at the end sees this row's output and
    // leftovers alone.
    TempDir dir;
    const fs::path out = dir / "out.pdf";
    ASSERT_EQ(Convert(F(c.Source), out, PfxSign(c.Pfx, c.Password)), "");
    EXPECT_TRUE(SignedBy(out, c.Signer));
    EXPECT_EQ(orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), Q(out)}).exitCode, 0);
    EXPECT_EQ(Checklist(out), "PASS");
    // In PDF's flag bits, F=132 is 128 (locked) plus 4 (print), and SigFlags=3 is 1 (signatures
    // exist) plus 2 (append only). The empty rectangle keeps the widget invisible. Of the three
    // texts given in PfxSign the location alone arrives: the reason is the fixed one and the
    // contact is absent.
    EXPECT_EQ(SignatureEntries(out),
              "SigFlags=3\nF=132\nRect=0.0 0.0 0.0 0.0\nOnPage1=True\nFilter=/Adobe.PPKMS\n"
              "SubFilter=/adbe.pkcs7.detached\nReason=Transfervermerk\nLocation=Köln\nContactInfo=-\n");
    // Nothing beside the output.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
  }
}

// Written from the document model, a signed output holds the appearances
// the conversion left: widgets drawn by their fields' builders with their
// normal appearances alone, a hidden annotation unseen.
TEST(PDFASigned, DrawnWidgetsAndHiddenAnnotationsKeepPDFA) {
  ORVO_REQUIRE_TOOL("pdfsig");
  ORVO_REQUIRE_TOOL("pdftotext");
  SIGNING_REQUIRE_PKI();
  struct TCase {
    const char* Source;
    const char* Shown;   // text pdftotext reads, or empty
    const char* Hidden;  // text it must not read, or empty
  } cases[] = {{"form_no_appearance.pdf", "Formularwert 42", ""},
               {"flags.pdf", "", ""},
               {"hidden_field.pdf", "Sichtbar", "Geheimwert"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    TempDir dir;
    const fs::path out = dir / "out.pdf";
    ASSERT_EQ(Convert(F(c.Source), out, PfxSign(PKI().RsaPfx, PKI().Password)), "");
    EXPECT_TRUE(SignedBy(out, "RSA Signer"));
    EXPECT_EQ(Checklist(out), "PASS");
    // The "-" makes pdftotext write to standard output instead of a file beside the PDF.
    const auto text = orvotest::Run(QStringLiteral("pdftotext"), {Q(out), QStringLiteral("-")});
    // An empty string has its terminator as first character, so the check is skipped. That matters
    // most for the hidden text below: searching for "" succeeds at position 0, and the row would
    // fail whatever the page holds.
    if (*c.Shown) {
      EXPECT_NE(text.out.find(c.Shown), std::string::npos) << text.out;
    }
    if (*c.Hidden) {
      EXPECT_EQ(text.out.find(c.Hidden), std::string::npos) << text.out;
    }
  }
}

// Two pages point at one and the same annotation array. Appending the signature widget to that
// array in place would put it on both pages, so page one needs an array of its own while page two
// keeps just the link.
TEST(PDFASigned, TheWidgetGoesOnPageOneOnlyWhenPagesShareTheirAnnotations) {
  ORVO_REQUIRE_TOOL("pdfsig");
  SIGNING_REQUIRE_PKI();
  TempDir dir;
  const fs::path source = dir / "shared.pdf";
  // make_indirect on the array is what sets up the case: both pages then hold a reference to one
  // object. Plain arrays would give each page its own and prove nothing.
  const char* make = R"(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
link = p.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Link, F=4,
                                          Rect=[10, 10, 50, 50], Border=[0, 0, 0]))
shared = p.make_indirect(pikepdf.Array([link]))
p.pages[0].obj.Annots = shared
p.pages[1].obj.Annots = shared
p.save(sys.argv[2])
)";
  ASSERT_EQ(orvotest::Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), make, F("grey_att.pdf"), Q(source)})
                .exitCode,
            0);
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(Convert(Q(source), out, PfxSign(PKI().RsaPfx, PKI().Password)), "");
  EXPECT_TRUE(SignedBy(out, "RSA Signer"));
  // Prints subtypes joined by commas within a page and by blanks between pages. A page without
  // annotations adds an empty entry.
  const char* count = R"(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
print(' '.join(','.join(str(a.Subtype) for a in pg.get('/Annots', [])) for pg in p.pages))
)";
  // The blank before the newline is part of the result: it stands before the empty entry of a
  // third page, which has no annotations. A fixture with another number of pages would change this
  // string.
  EXPECT_EQ(orvotest::Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), count, Q(out)}).out,
            "/Link,/Widget /Link \n");
}

TEST(PDFASigned, AByteChangedInASignedRangeIsADigestMismatch) {
  ORVO_REQUIRE_TOOL("pdfsig");
  SIGNING_REQUIRE_PKI();
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(Convert(F("grey_att.pdf"), out, PfxSign(PKI().RsaPfx, PKI().Password)), "");
  TBytes bytes = orvotest::ReadFileBytes(out);
  // Guards the index 12 used next; an ASSERT, since going on with a shorter buffer would write
  // outside it.
  ASSERT_GT(bytes.size(), 20u);
  // After a header line such as "%PDF-1.7" and its newline, nine bytes long, the comment's "%" is
  // at 9 and its binary bytes start at 10. Flipping the lowest bit at 12 changes signed data but
  // not the structure of the file, so pdfsig can still parse it and has to report the digest, not
  // a syntax error.
  bytes[12] ^= 1;  // inside the binary comment after the header
  const fs::path changed = dir / "changed.pdf";
  orvotest::WriteFileBytes(changed, bytes);
  const auto r = orvotest::Run(QStringLiteral("pdfsig"), {Q(changed)});
  EXPECT_NE(r.out.find("Signature Validation: Digest Mismatch."), std::string::npos) << r.out;
}

// A scan with a form of its own (a text field named as the signature field
// would be, "NeedAppearances", an XFA packet, a signed signature field), its
// own XMP packet (PDF/A-1b, another producer): the signature field joins the
// scan's form under a free name, the old signature goes, and the output
// stays PDF/A-3b with the library's packet.
TEST(PDFASigned, AScanWithAFormAndItsOwnMetadataIsSignedThroughItsForm) {
  ORVO_REQUIRE_TOOL("pdfsig");
  ORVO_REQUIRE_TOOL("qpdf");
  SIGNING_REQUIRE_PKI();
  TempDir dir;
  const fs::path source = dir / "form.pdf";
  // The text field takes the name "Signature1", which forces the new field to look for another.
  // The old signature is a dummy with made-up ranges and contents; it has to be removed, not
  // validated. SigFlags is 3 already, so the value read back later must survive the removal of the
  // old field.
  const char* make = R"(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
page = p.pages[0]
ap = p.make_stream(b"0 0 1 rg 0 0 80 20 re f")
ap.Type = pikepdf.Name.XObject
ap.Subtype = pikepdf.Name.Form
ap.BBox = [0, 0, 80, 20]
text = p.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Tx,
                                          T=pikepdf.String("Signature1"), V=pikepdf.String("Hallo"), F=4,
                                          Rect=[20, 20, 100, 40], P=page.obj, AP=pikepdf.Dictionary(N=ap)))
old = p.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Sig, Filter=pikepdf.Name("/Adobe.PPKLite"),
                                         SubFilter=pikepdf.Name("/adbe.pkcs7.detached"),
                                         ByteRange=[0, 10, 20, 30], Contents=pikepdf.String(b"\x30\x00")))
signed = p.make_indirect(pikepdf.Dictionary(Type=pikepdf.Name.Annot, Subtype=pikepdf.Name.Widget, FT=pikepdf.Name.Sig,
                                            T=pikepdf.String("Old"), V=old, F=132, Rect=[0, 0, 0, 0], P=page.obj))
page.obj.Annots = p.make_indirect(pikepdf.Array([text, signed]))
xfa = p.make_stream(b"<xdp:xdp xmlns:xdp='http://ns.adobe.com/xdp/'/>")
p.Root.AcroForm = p.make_indirect(pikepdf.Dictionary(Fields=[text, signed], NeedAppearances=True, SigFlags=3,
                                                     XFA=pikepdf.Array([pikepdf.String("xdp"), xfa])))
with p.open_metadata(set_pikepdf_as_editor=False) as meta:
    meta["pdfaid:part"] = "1"
    meta["pdfaid:conformance"] = "B"
    meta["pdf:Producer"] = "Scanner 1.0"
p.save(sys.argv[2])
)";
  ASSERT_EQ(orvotest::Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), make, F("grey_att.pdf"), Q(source)})
                .exitCode,
            0);
  const fs::path out = dir / "out.pdf";
  ASSERT_EQ(Convert(Q(source), out, PfxSign(PKI().RsaPfx, PKI().Password)), "");
  // SignedBy also refuses a second signature, so passing here shows that the old one is gone for
  // pdfsig as well.
  EXPECT_TRUE(SignedBy(out, "RSA Signer"));
  EXPECT_EQ(Checklist(out), "PASS");
  EXPECT_EQ(orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), Q(out)}).exitCode, 0);
  // Three lines: the form's fields with their types, the state of XFA, "NeedAppearances" and
  // SigFlags, and the annotations of page one. The old field must be missing from the first and
  // the last, as it was listed in both places.
  const char* form = R"(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
f = p.Root.AcroForm
print(' '.join('%s:%s' % (x.T, x.FT) for x in f.Fields))
print('XFA' in f, bool(f.get('/NeedAppearances', False)), int(f.SigFlags))
print(' '.join('%s:%s' % (a.get('/T', '-'), a.Subtype) for a in p.pages[0].Annots))
)";
  // The scan's text field keeps its name and its place in front, and the new field follows as
  // "Signature2". "Old" appears neither among the fields nor on the page.
  EXPECT_EQ(orvotest::Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), form, Q(out)}).out,
            "Signature1:/Tx Signature2:/Sig\nFalse False 3\nSignature1:/Widget Signature2:/Widget\n");
}

TEST(PDFASigned, CorpusFilesSignedWithAPfx) {
  ORVO_REQUIRE_TOOL("pdfsig");
  ORVO_REQUIRE_TOOL("qpdf");
  SIGNING_REQUIRE_PKI();
  // A few of the shared sample files (forms, outlines, CCITT, PDF/A already), and a form whose
  // unnamed field is shared by two widgets: not all, to keep the run short.
  const char* files[] = {"sample-files/012-libreoffice-form/libreoffice-form.pdf",
                         "sample-files/006-pdflatex-outline/pdflatex-outline.pdf",
                         "sample-files/007-imagemagick-images/imagemagick-CCITTFaxDecode.pdf",
                         "sample-files/021-pdfa/crazyones-pdfa.pdf", "qpdf/qtest/shared-unnamed-field.pdf",
                         // Signed already: that signature goes, ours is the one.
                         "qpdf/qtest/digitally-signed.pdf"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const fs::path source = orvotest::CorpusDir() / file;
    // GTEST_SKIP returns from the whole test, not from this round of the loop: the first missing
    // file ends the run, and the files after it are not tried.
    if (!fs::exists(source)) GTEST_SKIP() << orvotest::CorpusMissing(source);
    TempDir dir;
    const fs::path out = dir / "out.pdf";
    ASSERT_EQ(Convert(Q(source), out, PfxSign(PKI().RsaPfx, PKI().Password)), "");
    EXPECT_TRUE(SignedBy(out, "RSA Signer"));
    EXPECT_EQ(Checklist(out), "PASS");
    EXPECT_EQ(orvotest::Run(QStringLiteral("qpdf"), {QStringLiteral("--check"), Q(out)}).exitCode, 0);
  }
}

// A signed output that breaks a rule of the format is refused as such, with
// the rule, not as a failure of signing; nothing is written.
TEST(PDFASigned, AnOutputBreakingARuleIsReportedAsThatWhenSigned) {
  SIGNING_REQUIRE_PKI();
  TempDir dir;
  const QString message =
      QString::fromStdString(Convert(F("widths_disagree.pdf"), dir / "out.pdf", PfxSign(PKI().RsaPfx, PKI().Password)));
  // Compares the beginning alone, up to the font's name with its subset tag, and leaves the
  // details after it open.
  EXPECT_TRUE(message.startsWith(QStringLiteral("Fehler: Value Error: The font AAAAAA+DejaVuSans"))) << message.toStdString();
  EXPECT_FALSE(message.contains(QStringLiteral("File Sign Error!"))) << message.toStdString();
  // Nothing else is put into this folder, so zero entries rule out both an output and a leftover
  // working file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 0);
}

TEST(PDFASigned, StoreCertificateByThumbprint) {
  ORVO_REQUIRE_TOOL("pdfsig");
  SIGNING_REQUIRE_PKI();
  // Must be in force before Convert, which looks the certificate up in the store under HOME.
  THomeScope home(PKI().Home);
  // Thumbprint as the settings may give it: lower case with colons.
  const QString thumbprint = QString::fromStdString(signingtest::OpenSSLFingerprint(PKI().P256Pem)).toLower();
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  TPDFSign sign;
  sign.UseWinCertStore = true;
  sign.UsePFX = true;  // both: the store signs
  // The PFX holds the RSA identity while the thumbprint names the P-256 one, so the signer's name
  // in the output tells which of the two signed.
  sign.PFXFile = Q(PKI().RsaPfx);
  sign.CertPass = QString::fromStdString(PKI().Password);
  sign.StoreThumbname = thumbprint;
  sign.Reason = QStringLiteral("Grund");
  sign.CertLocation = QStringLiteral("Ort");
  sign.Contact = QStringLiteral("Kontakt");
  ASSERT_EQ(Convert(F("grey_att.pdf"), out, sign), "");
  EXPECT_TRUE(SignedBy(out, "P-256 Signer"));
  EXPECT_EQ(Checklist(out), "PASS");
  const std::string entries = SignatureEntries(out);
  // Unlike a PFX signature, one made from the store carries all three texts as given, the contact
  // included.
  EXPECT_NE(entries.find("Reason=Grund\nLocation=Ort\nContactInfo=Kontakt\n"), std::string::npos) << entries;
}

// --- Time-stamps ------------------------------------------------------------------------------------

class PDFATimeStamp : public ::testing::Test {
 protected:
  // One server serves all tests of the suite. GoogleTest calls this before the first SetUp, so the
  // server object exists even when SetUp then finds a requirement missing.
  static void SetUpTestSuite() { FServer = new signingtest::TTSAServer(40, 300, 3); }
  static void TearDownTestSuite() {
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override {
    SIGNING_REQUIRE_PKI();
    ORVO_REQUIRE_TOOL("pdfsig");
    // Checked in SetUp because a skip here keeps the test's body from running, and the bodies
    // build their addresses from the server.
    if (FServer->Port() <= 0) GTEST_SKIP() << "the loopback time-stamp server did not start";
  }
  static inline signingtest::TTSAServer* FServer = nullptr;
};

// The store signature's token; a PFX signature has none, whatever address is given.
TEST_F(PDFATimeStamp, TokenOverTheSignatureValueVerifiesWithOpenSSL) {
  // Signs the same scan twice with the same time-stamp address, first from a PFX and then from the
  // store. The first message must lack the token; the second must hold one that openssl accepts
  // for the signature value.
  TempDir dir;
  TPDFSign pfx = PfxSign(PKI().RsaPfx, PKI().Password);
  pfx.TimeStampURL = FServer->URL(QStringLiteral("good"));
  ASSERT_EQ(Convert(F("grey_att.pdf"), dir / "pfx.pdf", pfx), "");
  {
    const TBytes der = SignatureContents(dir / "pfx.pdf");
    // d2i moves this pointer forward while it reads, so it gets a copy and der keeps the bytes. It
    // stops at the end of the outer structure, which makes padding after the message harmless.
    const unsigned char* p = der.data();
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        d2i_CMS_ContentInfo(nullptr, &p, long(der.size())), CMS_ContentInfo_free);
    ASSERT_TRUE(cms);
    // The signer info is owned by the message and must not be freed; it is valid as long as cms
    // is.
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
    ASSERT_NE(si, nullptr);
    // The search starts at the first attribute when given -1, and a negative result means that
    // there is none of this kind.
    EXPECT_LT(CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1), 0);
  }

  // Set after the PFX half, which needs no store; from here to the end of the test the certificate
  // comes from the PKI's home.
  THomeScope home(PKI().Home);
  const fs::path out = dir / "out.pdf";
  TPDFSign sign = StoreSign();
  sign.TimeStampURL = FServer->URL(QStringLiteral("good"));
  sign.TimeOutSrv = 20000;
  ASSERT_EQ(Convert(F("grey_att.pdf"), out, sign), "");
  EXPECT_TRUE(SignedBy(out, "RSA Signer"));
  EXPECT_EQ(Checklist(out), "PASS");

  const TBytes der = SignatureContents(out);
  ASSERT_FALSE(der.empty());
  // The message including its token has to fit the space reserved for "Contents", whose size the
  // ranges around it depend on.
  EXPECT_LE(der.size(), size_t(pdf::PDFSignatureContentsSize));
  const unsigned char* p = der.data();
  std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
      d2i_CMS_ContentInfo(nullptr, &p, long(der.size())), CMS_ContentInfo_free);
  ASSERT_TRUE(cms);
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  ASSERT_NE(si, nullptr);
  // A signature time-stamp covers these bytes, the signer's signature value, not the document.
  // They are saved below as the data that openssl hashes and compares with the token.
  ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
  const TBytes signature(ASN1_STRING_get0_data(value), ASN1_STRING_get0_data(value) + ASN1_STRING_length(value));
  const int index = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
  ASSERT_GE(index, 0);
  ASN1_TYPE* token = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(si, index), 0);
  // The token is itself a CMS message, hence a SEQUENCE. OpenSSL keeps a value of that type as its
  // full encoding with tag and length, so the bytes can go to a file unchanged.
  ASSERT_EQ(token->type, V_ASN1_SEQUENCE);
  const TBytes tokenDer(token->value.sequence->data, token->value.sequence->data + token->value.sequence->length);
  const fs::path tokenFile = dir / "token.tst", dataFile = dir / "value.bin";
  orvotest::WriteFileBytes(tokenFile, tokenDer);
  orvotest::WriteFileBytes(dataFile, signature);
  // "-token_in" tells openssl that the input is a bare token, not a whole time-stamp response. The
  // CA is the trusted root, and the time-stamp certificate is handed over as an untrusted one for
  // building the chain.
  const auto r = orvotest::Run(QStringLiteral("openssl"),
                               {"ts", "-verify", "-token_in", "-in", Q(tokenFile), "-data", Q(dataFile), "-CAfile",
                                Q(PKI().CA), "-untrusted", Q(PKI().TsaPem)});
  EXPECT_NE(r.out.find("Verification: OK"), std::string::npos) << r.out << r.err;
}

TEST_F(PDFATimeStamp, ProbeSignsWithTheStoreAndATimeStamp) {
  // The probe is a separate process and finds the store through the HOME it inherits, so the scope
  // has to span the run.
  THomeScope home(PKI().Home);
  // The thumbprint with blanks instead of colons.
  const QString thumbprint =
      QString::fromStdString(signingtest::OpenSSLFingerprint(PKI().RsaPem)).replace(QLatin1Char(':'), QLatin1Char(' '));
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  const auto r = orvotest::Run(Probe(), {"pdfa", F("colour_att.pdf"), Q(out), "--note=" + F("note.txt"),
                                         "--thumbprint=" + thumbprint, "--tsa=" + FServer->URL(QStringLiteral("good")),
                                         "--tsa-timeout=20000", "--reason=Prüfung", "--location=Bonn",
                                         "--contact=info@example.org"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Compares the whole standard output, so an extra line printed by the probe would fail the test
  // too.
  EXPECT_EQ(r.out, "intent: sRGB.icc\n");
  EXPECT_TRUE(SignedBy(out, "RSA Signer"));
  const std::string entries = SignatureEntries(out);
  EXPECT_NE(entries.find("Reason=Prüfung\nLocation=Bonn\nContactInfo=info@example.org\n"), std::string::npos)
      << entries;
}

// The time-stamp is requested over a finished signature value, so this failure comes late in the
// signing. Even then the file that was there before must keep its bytes.
TEST_F(PDFATimeStamp, AFailedSignatureLeavesAnExistingOutputAsItWas) {
  TempDir dir;
  const fs::path out = dir / "out.pdf";
  // Three bytes that are no PDF: partly overwritten, emptied or replaced, the file would no longer
  // compare equal.
  orvotest::WriteFileBytes(out, TBytes{'o', 'l', 'd'});
  THomeScope home(PKI().Home);
  TPDFSign sign = StoreSign();
  sign.TimeStampURL = FServer->URL(QStringLiteral("garbage"));
  const QString message = QString::fromStdString(Convert(F("grey_att.pdf"), out, sign));
  EXPECT_TRUE(message.startsWith(QStringLiteral("Fehler: File Sign Error!"))) << message.toStdString();
  EXPECT_TRUE(message.endsWith(kAbort));
  EXPECT_EQ(orvotest::ReadFileBytes(out), (TBytes{'o', 'l', 'd'}));
  // The one entry is the old file; a second would be a working file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// Every failure of signing through the probe: exit 1, the message and the
// abort line on stderr, no file under the output name and nothing beside it.
TEST_F(PDFATimeStamp, FailuresExitOneWithTheMessageAndNoFile) {
  THomeScope home(PKI().Home);
  const QString pfx = QStringLiteral("--pfx=") + Q(PKI().RsaPfx);
  const QString password = QStringLiteral("--pfx-password=") + QString::fromStdString(PKI().Password);
  const QString thumb = QStringLiteral("--thumbprint=") + QString::fromStdString(signingtest::OpenSSLFingerprint(PKI().RsaPem));
  // The last part of the address selects how the server behaves, such as "reject" or "slow".
  auto tsa = [&](const char* path) { return QStringLiteral("--tsa=") + FServer->URL(QLatin1String(path)); };
  struct TCase {
    const char* Name;
    QStringList Args;
    // The expected start of the message after "Fehler: ", not all of it. Rows can thus stop before
    // parts that vary, as the time-out row does before the server's port.
    std::string Message;
  };
  // The reasons as the check program gives them, in German.
  const std::string wrongPassword = "File Sign Error! Das Kennwort öffnet die PFX-Datei nicht: " + PKI().RsaPfx.string();
  const std::string missing = (PKI().Dir->Path() / "none.pfx").string();
  // Two rows expect no "File Sign Error!" in front: "ABC" has three hex digits and cannot form
  // whole bytes, while forty digits are a well-formed 20-byte thumbprint that no certificate has.
  // A protected PFX without a password gives the same message as a wrong password.
  const std::vector<TCase> cases = {
      {"wrong PFX password", {pfx, "--pfx-password=falsch"}, wrongPassword},
      {"missing PFX", {QStringLiteral("--pfx=") + Q(missing), password},
       "File Sign Error! Die PFX-Datei wurde nicht gefunden: " + missing},
      {"empty password for a protected PFX", {pfx}, wrongPassword},
      {"not a PFX file", {QStringLiteral("--pfx=") + F("note.txt"), password},
       "File Sign Error! Die PFX-Datei kann nicht gelesen werden: "},
      {"key encipherment only", {QStringLiteral("--pfx=") + Q(PKI().KeyEncPfx), password},
       "File Sign Error! Das Zertifikat kann nicht für die digitale Signatur verwendet werden"},
      {"odd thumbprint", {"--thumbprint=ABC"}, "Ungültiger Hex-String (ungerade Länge)."},
      {"unknown thumbprint", {"--thumbprint=" + QString(40, QLatin1Char('A'))}, "CertFindCertificateInStore(Thumbprint)"},
      {"rejection", {thumb, tsa("reject")}, "File Sign Error! Zeitstempeldienst: die Anfrage wurde abgelehnt"},
      {"token over another hash", {thumb, tsa("otherhash")},
       "File Sign Error! Zeitstempeldienst: der Zeitstempel gehört nicht zu dieser Anfrage"},
      {"another nonce", {thumb, tsa("othernonce")},
       "File Sign Error! Zeitstempeldienst: der Zeitstempel gehört nicht zu dieser Anfrage"},
      {"garbage", {thumb, tsa("garbage")},
       "File Sign Error! Zeitstempeldienst: die Antwort ist keine Zeitstempel-Antwort"},
      {"answer after the time-out", {thumb, tsa("slow"), "--tsa-timeout=500"},
       "File Sign Error! Zeitstempeldienst: keine Antwort innerhalb von 500 ms: http://127.0.0.1:"},
      {"no server", {thumb, "--tsa=http://127.0.0.1:1/good", "--tsa-timeout=3000"},
       "File Sign Error! Zeitstempeldienst: die Übertragung ist fehlgeschlagen: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const fs::path out = dir / "out.pdf";
    // The row's arguments are appended to a complete command that differs in nothing else, so the
    // failure comes from the signing options.
    const auto r = orvotest::Run(Probe(), QStringList{"pdfa", F("grey_att.pdf"), Q(out), "--note=" + F("note.txt")} + c.Args);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    // The messages contain umlauts, so the bytes are decoded as UTF-8 before they are compared
    // with QString texts.
    const QString err = QString::fromUtf8(r.err.data(), qsizetype(r.err.size()));
    EXPECT_TRUE(err.startsWith(QStringLiteral("Fehler: ") + QString::fromStdString(c.Message))) << r.err;
    // The final newline is the probe's own and not part of the message, which is why it is added
    // here and absent where the message comes from Convert.
    EXPECT_TRUE(err.endsWith(kAbort + QLatin1Char('\n'))) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 0);
  }
}

}  // namespace

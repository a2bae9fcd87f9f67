// pdfprobe save, signatures, flatten and find --sequential, which drive
// TPDFDocument, against outside tools: pdfsig for the signatures a file
// holds, qpdf and pdftotext for what a save writes, pdftoppm and mutool for
// what flattening paints, the continuous search for the sequential one.

#include "tests/pages/page_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <sstream>

namespace fs = std::filesystem;

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Str(const fs::path& p) { return QString::fromStdString(p.string()); }

orvotest::ProcessResult RunProbe(const QStringList& args, const char* locale = "C") {
  return orvotest::Run("/usr/bin/env", QStringList{QStringLiteral("LC_ALL=") + locale, Probe()} + args, {}, 600000);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// pdfsig's signatures: "NAME\tRANGES" with the ranges as "start length ...".
std::vector<std::string> PdfsigSignatures(const fs::path& pdf) {
  const auto r = orvotest::Run("pdfsig", {Str(pdf)});
  std::vector<std::string> out;
  std::string name;
  static const QRegularExpression field(QStringLiteral("^  - Signature Field Name: (.*)$")),
      ranges(QStringLiteral("^  - Signed Ranges: (.*)$")), range(QStringLiteral("\\[(\\d+) - (\\d+)\\]"));
  for (const std::string& line : Lines(r.out)) {
    const QString text = QString::fromStdString(line);
    if (const auto m = field.match(text); m.hasMatch()) name = m.captured(1).toStdString();
    if (const auto m = ranges.match(text); m.hasMatch()) {
      std::string numbers;
      for (auto it = range.globalMatch(m.captured(1)); it.hasNext();) {
        const auto hit = it.next();
        const long long start = hit.captured(1).toLongLong(), stop = hit.captured(2).toLongLong();
        numbers += (numbers.empty() ? "" : " ") + std::to_string(start) + " " + std::to_string(stop - start);
      }
      out.push_back(name + "\t" + numbers);
    }
  }
  return out;
}

// Ours: "NAME\tPAGE\tSUBFILTER\tRANGES" lines, then "signed N".
struct TOurSignatures {
  std::vector<std::string> NamesAndRanges;
  std::vector<std::string> Lines;
  std::string Last;
};
TOurSignatures OurSignatures(const fs::path& pdf) {
  const auto r = RunProbe({"signatures", Str(pdf)});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  TOurSignatures s;
  s.Lines = Lines(r.out);
  if (!s.Lines.empty()) {
    s.Last = s.Lines.back();
    s.Lines.pop_back();
  }
  for (const std::string& line : s.Lines) {
    const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    if (c == std::string::npos) continue;
    s.NamesAndRanges.push_back(line.substr(0, a) + "\t" + line.substr(c + 1));
  }
  return s;
}

std::string PdfToText(const fs::path& pdf, const std::string& password = {}) {
  QStringList args;
  if (!password.empty()) args << "-upw" << QString::fromStdString(password);
  args << Str(pdf) << "-";
  return orvotest::Run("pdftotext", args).out;
}

// A self-signed certificate for signing, as DIR/signer.p12 (password "pw").
bool MakeSigner(const fs::path& dir) {
  return orvotest::Run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=Probe Signer",
                                   "-days", "2", "-keyout", Str(dir / "key.pem"), "-out", Str(dir / "cert.pem")})
                 .exitCode == 0 &&
         orvotest::Run("openssl", {"pkcs12", "-export", "-inkey", Str(dir / "key.pem"), "-in", Str(dir / "cert.pem"),
                                   "-out", Str(dir / "signer.p12"), "-passout", "pass:pw"})
                 .exitCode == 0;
}

}  // namespace

TEST(SignaturesProbe, NamesPagesAndRangesAsPdfsigListsThem) {
  ORVO_REQUIRE_TOOL("pdfsig");
  for (const char* name : {"qpdf/qtest/digitally-signed.pdf", "qpdf/qtest/minimal-signed-restricted.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path pdf = orvotest::CorpusDir() / name;
    if (!fs::exists(pdf)) GTEST_SKIP() << orvotest::CorpusMissing(pdf);
    const TOurSignatures ours = OurSignatures(pdf);
    EXPECT_EQ(ours.NamesAndRanges, PdfsigSignatures(pdf));
    EXPECT_EQ(ours.Last, "signed " + std::to_string(ours.Lines.size()));
    ASSERT_FALSE(ours.Lines.empty());
    for (const std::string& line : ours.Lines) {
      EXPECT_NE(line.find("\t1\tadbe.pkcs7.detached\t"), std::string::npos) << line;
    }
  }
}

TEST(SignaturesProbe, AnEmptySignatureFieldIsNoSignature) {
  // A "Sig" field without "V" on page 2 (named by the page's "Annots"), and
  // one whose widget only names its page by "P".
  const std::string pdf = pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] /SigFlags 1 >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>"},
      {3, "<< /Type /Page /Parent 2 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>"},
      {5, "<< /FT /Sig /T (Empty) /Type /Annot /Subtype /Widget /Rect [10 10 50 30] >>"},
      {6, "<< /FT /Sig /T (AlsoEmpty) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R >>"},
  });
  orvotest::TempDir out;
  orvotest::WriteFileBytes(out / "empty.pdf", pdf);
  const auto r = RunProbe({"signatures", Str(out / "empty.pdf")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "signed 0\n");
  // Kept on save: the fields are still there.
  const auto s = RunProbe({"save", Str(out / "empty.pdf"), Str(out / "saved.pdf")});
  ASSERT_EQ(s.exitCode, 0) << s.err;
  // The form's fields as pikepdf reads them (qpdf's form view only lists
  // widgets that a page's "Annots" hold).
  const auto q = orvotest::Run(kPython, {"-c",
                                         "import pikepdf,sys\n"
                                         "d=pikepdf.open(sys.argv[1])\n"
                                         "print(' '.join(str(f.T)+':'+str(f.FT) for f in d.Root.AcroForm.Fields))\n",
                                         Str(out / "saved.pdf")});
  EXPECT_EQ(q.out, "Empty:/Sig AlsoEmpty:/Sig\n") << q.err;
}

TEST(SaveProbe, RefusesASignedFileUnlessTheSignatureMayGo) {
  ORVO_REQUIRE_TOOL("pdfsig");
  const fs::path pdf = orvotest::CorpusDir() / "qpdf/qtest/digitally-signed.pdf";
  if (!fs::exists(pdf)) GTEST_SKIP() << orvotest::CorpusMissing(pdf);
  orvotest::TempDir out;
  const auto refused = RunProbe({"save", Str(pdf), Str(out / "refused.pdf")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err.rfind("pdfprobe: The document has a digital signature and cannot be saved.", 0), 0u)
      << refused.err;
  EXPECT_FALSE(fs::exists(out / "refused.pdf"));
  EXPECT_TRUE(fs::directory_iterator(out.Path()) == fs::directory_iterator()) << "nothing left behind";
  const auto saved = RunProbe({"save", Str(pdf), Str(out / "unsigned.pdf"), "--allow-signature-removal"});
  ASSERT_EQ(saved.exitCode, 0) << saved.err;
  const auto sig = orvotest::Run("pdfsig", {Str(out / "unsigned.pdf")});
  EXPECT_NE((sig.out + sig.err).find("does not contain any signatures"), std::string::npos) << sig.out << sig.err;
  EXPECT_EQ(OurSignatures(out / "unsigned.pdf").Last, "signed 0");
  // The signature's widget went with it; the page's own text stays.
  ASSERT_EQ(orvotest::Run(kPython, {"-c",
                                    "import pikepdf,sys\n"
                                    "d=pikepdf.open(sys.argv[1])\n"
                                    "for p in d.pages:\n"
                                    "  if '/Annots' in p.obj: del p.obj['/Annots']\n"
                                    "d.save(sys.argv[2])\n",
                                    Str(pdf), Str(out / "no-annots.pdf")})
                .exitCode,
            0);
  EXPECT_EQ(PdfToText(out / "unsigned.pdf"), PdfToText(out / "no-annots.pdf"));
}

TEST(SaveProbe, EncryptedFilesSavedWithoutEncryption) {
  ORVO_REQUIRE_TOOL("pdftotext");
  for (const char* name : {"matrix/rc4_128.pdf", "matrix/aes_256.pdf"}) {
    SCOPED_TRACE(name);
    const fs::path pdf = orvotest::Fixture(name);
    orvotest::TempDir out;
    // Kept encrypted unless asked.
    const auto kept = RunProbe({"save", Str(pdf), Str(out / "kept.pdf"), "--password", "user pw"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    const auto keptInfo = orvotest::Run("qpdf", {"--show-encryption", "--password=user pw", Str(out / "kept.pdf")});
    EXPECT_EQ(keptInfo.out.find("File is not encrypted"), std::string::npos) << keptInfo.out;
    const auto plain =
        RunProbe({"save", Str(pdf), Str(out / "plain.pdf"), "--password", "user pw", "--no-encryption"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const auto info = orvotest::Run("qpdf", {"--show-encryption", Str(out / "plain.pdf")});
    EXPECT_NE(info.out.find("File is not encrypted"), std::string::npos) << info.out << info.err;
    EXPECT_EQ(orvotest::Run("qpdf", {"--check", Str(out / "plain.pdf")}).exitCode, 0);
    EXPECT_EQ(PdfToText(out / "plain.pdf"), PdfToText(pdf, "user pw"));
  }
}

TEST(SaveProbe, SigningWithIncompleteInformationIsRefusedBeforeWriting) {
  ORVO_REQUIRE_TOOL("openssl");
  orvotest::TempDir out;
  ASSERT_TRUE(MakeSigner(out.Path()));
  orvotest::WriteFileBytes(out / "in.pdf", pagetest::MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                                             {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 99 99] >>"}}));
  struct TCase {
    const char* What;
    QStringList Texts;
  } cases[] = {
      {"no reason", {"--location", "Bern", "--contact", "a@b.c"}},
      {"no location", {"--reason", "Checked", "--contact", "a@b.c"}},
      {"no contact", {"--reason", "Checked", "--location", "Bern"}},
  };
  for (const TCase& c : cases) {
    const auto r = RunProbe(QStringList{"save", Str(out / "in.pdf"), Str(out / "signed.pdf"), "--sign",
                                        Str(out / "signer.p12"), "--pfx-password", "pw"} +
                            c.Texts);
    EXPECT_EQ(r.exitCode, 1) << c.What;
    EXPECT_EQ(r.err, "pdfprobe: Cannot sign the document. The signature information is incomplete.\n") << c.What;
    EXPECT_FALSE(fs::exists(out / "signed.pdf")) << c.What;
  }
}

// Signing while saving: the new field (flags 132, a null rectangle on the
// first page, the signature's texts) through the document model, the file
// patched after writing; pdfsig verifies it over the whole file.
TEST(SaveProbe, SignsThroughTheDocumentAsPdfsigVerifies) {
  ORVO_REQUIRE_TOOL("pdfsig");
  ORVO_REQUIRE_TOOL("openssl");
  orvotest::TempDir out;
  ASSERT_TRUE(MakeSigner(out.Path()));
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
  const std::string text = "BT /F1 12 Tf 10 50 Td (Checked text) Tj ET";
  struct TCase {
    const char* What;
    std::string Pdf;
    const char* FieldName;
  } cases[] = {
      {"no form",
       pagetest::MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
                              "/Resources << /Font << /F1 5 0 R >> >> >>"},
                          {4, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream"},
                          {5, font}}),
       "Signature1"},
      // A text field already named Signature1 on page 2, whose "Annots" is
      // shared with page 1: page 1 gets a list of its own.
      {"a field named Signature1, annotations shared",
       pagetest::MakePdf({{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /DA (/F1 0 Tf 0 g) "
                              "/DR << /Font << /F1 5 0 R >> >> >> >>"},
                          {2, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>"},
                          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
                              "/Resources << /Font << /F1 5 0 R >> >> /Annots 8 0 R >>"},
                          {4, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream"},
                          {5, font},
                          {6, "<< /FT /Tx /T (Signature1) /V (kept) /Type /Annot /Subtype /Widget "
                              "/Rect [10 10 90 30] /P 7 0 R >>"},
                          {7, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Annots 8 0 R >>"},
                          {8, "[6 0 R]"}}),
       "Signature2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    orvotest::WriteFileBytes(out / "in.pdf", c.Pdf);
    fs::remove(out / "signed.pdf");
    const auto r = RunProbe({"save", Str(out / "in.pdf"), Str(out / "signed.pdf"), "--sign", Str(out / "signer.p12"),
                             "--pfx-password", "pw", "--reason", "Geprüft", "--location", "Bern", "--contact",
                             "scan@example.org"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto sig = orvotest::Run("pdfsig", {Str(out / "signed.pdf")});
    EXPECT_NE(sig.out.find("Signature Validation: Signature is Valid."), std::string::npos) << sig.out << sig.err;
    EXPECT_NE(sig.out.find("Total document signed"), std::string::npos) << sig.out;
    EXPECT_NE(sig.out.find("Signature Type: adbe.pkcs7.detached"), std::string::npos) << sig.out;
    EXPECT_NE(sig.out.find("Signing Hash Algorithm: SHA-256"), std::string::npos) << sig.out;
    const std::vector<std::string> theirs = PdfsigSignatures(out / "signed.pdf");
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0].substr(0, theirs[0].find('\t')), c.FieldName);
    const TOurSignatures ours = OurSignatures(out / "signed.pdf");
    EXPECT_EQ(ours.NamesAndRanges, theirs);
    ASSERT_EQ(ours.Lines.size(), 1u);
    EXPECT_NE(ours.Lines[0].find("\t1\tadbe.pkcs7.detached\t"), std::string::npos) << ours.Lines[0];
    EXPECT_EQ(orvotest::Run("qpdf", {"--check", Str(out / "signed.pdf")}).exitCode, 0);
    EXPECT_EQ(PdfToText(out / "signed.pdf"), PdfToText(out / "in.pdf"));
    const auto q = orvotest::Run(
        kPython, {"-c",
                  "import pikepdf,sys\n"
                  "d=pikepdf.open(sys.argv[1])\n"
                  "f=[x for x in d.Root.AcroForm.Fields if x.get('/FT')=='/Sig'][0]\n"
                  "v=f.V\n"
                  "print(int(f.F), [float(x) for x in f.Rect], str(v.Reason), str(v.Location), str(v.ContactInfo),\n"
                  "      int(d.Root.AcroForm.SigFlags), bool(d.Root.AcroForm.get('/NeedAppearances', False)))\n"
                  "print([len(p.get('/Annots', [])) for p in d.pages], f.objgen in [a.objgen for a in d.pages[0].Annots])\n"
                  "print(' '.join(str(x.T) + ':' + str(x.get('/V', '')) for x in d.Root.AcroForm.Fields\n"
                  "               if x.get('/FT') != '/Sig'))\n",
                  Str(out / "signed.pdf")});
    const bool shared = std::string(c.FieldName) == "Signature2";
    EXPECT_EQ(q.out, std::string("132 [0.0, 0.0, 0.0, 0.0] Geprüft Bern scan@example.org 3 False\n") +
                         (shared ? "[2, 1] True\nSignature1:kept\n" : "[1] True\n\n"))
        << q.err;
    // The signed output is a signed file: saved again only without its signature.
    const auto again = RunProbe({"save", Str(out / "signed.pdf"), Str(out / "again.pdf")});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_FALSE(fs::exists(out / "again.pdf"));
  }
  // An encrypted file is signed only when saved without encryption (readers
  // would decipher the signature's message and find it broken).
  for (const char* name : {"matrix/rc4_128.pdf", "matrix/aes_256.pdf"}) {
    SCOPED_TRACE(name);
    const QStringList sign{"--password", "user pw", "--sign", Str(out / "signer.p12"), "--pfx-password", "pw",
                           "--reason", "R", "--location", "L", "--contact", "C"};
    fs::remove(out / "signed.pdf");
    const auto kept = RunProbe(QStringList{"save", Str(orvotest::Fixture(name)), Str(out / "signed.pdf")} + sign);
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(kept.err, "pdfprobe: Cannot sign the document: an encrypted document can be signed only when it is "
                        "saved without encryption.\n");
    EXPECT_FALSE(fs::exists(out / "signed.pdf"));
    const auto plain = RunProbe(QStringList{"save", Str(orvotest::Fixture(name)), Str(out / "signed.pdf")} + sign +
                                QStringList{"--no-encryption"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const auto sig = orvotest::Run("pdfsig", {Str(out / "signed.pdf")});
    EXPECT_NE(sig.out.find("Signature Validation: Signature is Valid."), std::string::npos) << sig.out << sig.err;
    EXPECT_NE(sig.out.find("Total document signed"), std::string::npos) << sig.out;
    EXPECT_EQ(PdfToText(out / "signed.pdf"), PdfToText(orvotest::Fixture(name), "user pw"));
  }
}

// Flattening paints every widget's appearance into its page. Outside
// oracles: qpdf's own flattening of the same appearances (with
// NeedAppearances dropped, so qpdf paints what is there rather than refuse),
// and pdftoppm of the input where every visible widget has its appearance
// (poppler makes appearances of its own under NeedAppearances for widgets
// that have none; nothing here builds them yet). The pages "--png" draws
// are those "render" draws of the saved output, and they look like
// pdftoppm's of the output where our drawing of the input does (010's
// 0.4 pt borders fade at 72 dpi in our drawing of the input as well). The
// content written is the same under a German locale.
TEST(FlattenProbe, OutputLooksLikeTheInputUnderEitherLocale) {
  ORVO_REQUIRE_TOOL("pdftoppm");
  struct TCase {
    const char* Name;
    bool SameAsInput;       // every visible widget has the appearance poppler draws
    bool OursLikePdftoppm;  // our 72 dpi drawing of the input agrees with pdftoppm's
    bool LikeQpdf;          // every widget has an appearance, which qpdf paints as it is
  } cases[] = {
      // 010's text field has no appearance: we draw one (its red border),
      // qpdf paints nothing there.
      {"sample-files/010-pdflatex-forms/pdflatex-forms.pdf", false, false, false},
      {"sample-files/012-libreoffice-form/libreoffice-form.pdf", true, true, true},
      {"qpdf/qtest/form-fields-and-annotations.pdf", true, true, true},
  };
  const auto pngs = [](const fs::path& dir, const std::string& prefix) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".png" && e.path().filename().string().rfind(prefix + "-", 0) == 0)
        found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
  };
  const auto agree = [](const fs::path& a, const fs::path& b) {
    const auto diff =
        orvotest::Run(kPython, {Str(orvotest::SourceDir() / "tests/oracles/render_diff.py"), "--check", Str(a), Str(b)});
    EXPECT_EQ(diff.exitCode, 0) << a.filename() << " against " << b.filename() << ": " << diff.out;
  };
  const auto pdftoppm = [](const fs::path& pdf, const fs::path& prefix) {
    ASSERT_EQ(orvotest::Run("pdftoppm", {"-r", "72", "-cropbox", "-png", Str(pdf), Str(prefix)}).exitCode, 0);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path pdf = orvotest::CorpusDir() / c.Name;
    if (!fs::exists(pdf)) GTEST_SKIP() << orvotest::CorpusMissing(pdf);
    orvotest::TempDir out;
    const auto r = RunProbe({"flatten", Str(pdf), Str(out / "flat.pdf"), "--png", Str(out / "ours")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto d = RunProbe({"flatten", Str(pdf), Str(out / "flat-de.pdf")}, "de_DE.UTF-8");
    ASSERT_EQ(d.exitCode, 0) << d.err;
    ASSERT_EQ(orvotest::Run("qpdf", {"--check", Str(out / "flat.pdf")}).exitCode, 0);
    const auto fields = orvotest::Run("qpdf", {"--json", "--json-key=acroform", Str(out / "flat.pdf")});
    EXPECT_EQ(fields.out.find("\"fullname\""), std::string::npos) << "no field is left";
    // The content streams of both outputs, as pikepdf reads them.
    const char* contents =
        "import pikepdf,sys\n"
        "d=pikepdf.open(sys.argv[1])\n"
        "for p in d.pages:\n"
        "  c=p.obj.get('/Contents')\n"
        "  s=c if isinstance(c,pikepdf.Array) else [c]\n"
        "  sys.stdout.write(repr(b''.join(x.read_bytes() for x in s if x is not None))+'\\n')\n";
    const auto cc = orvotest::Run(kPython, {"-c", contents, Str(out / "flat.pdf")});
    const auto dc = orvotest::Run(kPython, {"-c", contents, Str(out / "flat-de.pdf")});
    ASSERT_EQ(cc.exitCode, 0) << cc.err;
    EXPECT_EQ(cc.out, dc.out) << "the German locale writes other content";
    EXPECT_FALSE(QString::fromStdString(dc.out).contains(QRegularExpression(QStringLiteral("[0-9],[0-9]")))) << "a decimal comma in the content";
    // qpdf flattens the same appearances.
    ASSERT_EQ(orvotest::Run(kPython, {"-c",
                                      "import pikepdf,sys\n"
                                      "d=pikepdf.open(sys.argv[1])\n"
                                      "f=d.Root.get('/AcroForm')\n"
                                      "if f is not None and '/NeedAppearances' in f: del f['/NeedAppearances']\n"
                                      "d.save(sys.argv[2])\n",
                                      Str(pdf), Str(out / "as-is.pdf")})
                  .exitCode,
              0);
    const auto q = orvotest::Run("qpdf", {"--flatten-annotations=all", Str(out / "as-is.pdf"), Str(out / "qpdf.pdf")});
    ASSERT_TRUE(q.exitCode == 0 || q.exitCode == 3) << q.err;
    EXPECT_EQ(q.err.find("will not be flattened"), std::string::npos) << q.err;
    pdftoppm(pdf, out / "in");
    pdftoppm(out / "flat.pdf", out / "flat");
    pdftoppm(out / "qpdf.pdf", out / "qpdf");
    const std::vector<fs::path> inputs = pngs(out.Path(), "in"), flats = pngs(out.Path(), "flat"),
                                qpdfs = pngs(out.Path(), "qpdf");
    ASSERT_FALSE(inputs.empty());
    ASSERT_EQ(flats.size(), inputs.size());
    ASSERT_EQ(qpdfs.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      if (c.LikeQpdf) agree(flats[i], qpdfs[i]);
      if (c.SameAsInput) agree(flats[i], inputs[i]);
      const fs::path ours = out / ("ours-" + std::to_string(i + 1) + ".png");
      const auto rendered = RunProbe({"render", Str(out / "flat.pdf"), QString::number(i + 1), "--dpi", "72", "-o",
                                      Str(out / ("render-" + std::to_string(i + 1) + ".png"))});
      ASSERT_EQ(rendered.exitCode, 0) << rendered.err;
      // Values drawn anew show through a font made in memory, which draws
      // apart from the same font read back from the saved file: where every
      // widget had its appearance the pictures agree; 010's widget drawn
      // here is held to the saved file's picture only.
      if (c.LikeQpdf) agree(ours, out / ("render-" + std::to_string(i + 1) + ".png"));
      if (c.OursLikePdftoppm) agree(ours, flats[i]);
    }
  }
}

// A form of three pages of text, one filled text field with its appearance.
std::string FormPdf() {
  std::map<int, std::string> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] /DA (/F1 12 Tf 0 g) >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 100] "
          "/Resources << /Font << /F1 9 0 R >> >> >>"},
      {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {10, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Name) /V (Erika) /DA (/F1 12 Tf 0 g) /Rect [10 10 150 40] "
           "/P 3 0 R /F 4 /AP << /N 11 0 R >> >>"},
      {11, pagetest::Stream("/Type /XObject /Subtype /Form /BBox [0 0 140 30] /Resources << /Font << /F1 9 0 R >> >>",
                            "/Tx BMC BT /F1 12 Tf 2 10 Td (Erika) Tj ET EMC")}};
  for (int i = 0; i < 3; ++i) {
    objects[3 + i] = "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(6 + i) + " 0 R" +
                     (i == 0 ? " /Annots [10 0 R]" : "") + " >>";
    objects[6 + i] = pagetest::Stream("", "BT /F1 12 Tf 10 60 Td (Seite " + std::to_string(i + 1) + ") Tj ET");
  }
  return pagetest::MakePdf(objects);
}

// The file shortened to nothing after it was loaded (the probe waits after
// the load for a line on its input, as a clerk's machine leaves a file open
// while another program rewrites it): saving, rewriting and flattening fail
// with the message that names the file, and leave no output.
TEST(SaveProbe, AFileShortenedWhileOpenIsNotSaved) {
  for (const char* command : {"save", "rewrite", "flatten"}) {
    SCOPED_TRACE(command);
    orvotest::TempDir out;
    const fs::path pdf = out / "form.pdf", saved = out / "saved.pdf";
    orvotest::WriteFileBytes(pdf, FormPdf());
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    probe.setProcessEnvironment(environment);
    probe.start(Probe(), {QString::fromLatin1(command), Str(pdf), Str(saved), QStringLiteral("--wait-after-load")});
    ASSERT_TRUE(probe.waitForStarted(20000));
    QByteArray said;
    while (!said.contains("loaded\n") && probe.state() == QProcess::Running && probe.waitForReadyRead(60000))
      said += probe.readAllStandardOutput();
    ASSERT_TRUE(said.contains("loaded\n")) << said.toStdString() << probe.readAllStandardError().toStdString();
    fs::resize_file(pdf, 0);
    probe.write("\n");
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(120000));
    const std::string err = probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(probe.exitCode(), 1) << err;
    // rewrite, a command of the object layer's, says its messages bare.
    const std::string prefix = std::string(command) == "rewrite" ? "" : "pdfprobe: ";
    EXPECT_EQ(err, prefix + "The file \"" + pdf.string() + "\" changed or could not be read while it was open.\n");
    EXPECT_FALSE(fs::exists(saved));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out.Path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"form.pdf"});
  }
  // Unshortened, the same file is saved and flattened.
  orvotest::TempDir out;
  orvotest::WriteFileBytes(out / "form.pdf", FormPdf());
  for (const char* command : {"save", "rewrite", "flatten"}) {
    const auto r = RunProbe({command, Str(out / "form.pdf"), Str(out / (std::string(command) + ".pdf"))});
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    EXPECT_EQ(orvotest::Run("qpdf", {"--check", Str(out / (std::string(command) + ".pdf"))}).exitCode, 0) << command;
  }
}

TEST(FindProbe, SequentialSearchMeetsTheContinuousOneAndFinishes) {
  // Three pages of Helvetica text; "alpha" on pages 1 and 3, twice on 3.
  std::map<int, std::string> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                     {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 100] "
                                         "/Resources << /Font << /F1 9 0 R >> >> >>"},
                                     {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}};
  const char* texts[] = {"(alpha beta) Tj", "(gamma delta) Tj", "(alpha one alpha two) Tj"};
  for (int i = 0; i < 3; ++i) {
    objects[3 + i] = "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(6 + i) + " 0 R >>";
    objects[6 + i] = pagetest::Stream("", std::string("BT /F1 12 Tf 10 50 Td ") + texts[i] + " ET");
  }
  orvotest::TempDir out;
  const auto pdf = out / "text.pdf";
  orvotest::WriteFileBytes(pdf, pagetest::MakePdf(objects));
  const auto continuous = RunProbe({"find", Str(pdf), "alpha"});
  ASSERT_EQ(continuous.exitCode, 0) << continuous.err;
  std::vector<std::string> all = Lines(continuous.out);
  ASSERT_EQ(all.back(), "found 3");
  all.pop_back();
  const auto forward = RunProbe({"find", Str(pdf), "alpha", "--sequential"});
  ASSERT_EQ(forward.exitCode, 0) << forward.err;
  std::vector<std::string> expected = all;
  expected.push_back("finished 3");
  EXPECT_EQ(Lines(forward.out), expected);
  // From page 2 forward: page 3's matches, then page 1's (wrapping).
  const auto fromTwo = RunProbe({"find", Str(pdf), "alpha", "--sequential", "--page", "2"});
  EXPECT_EQ(Lines(fromTwo.out), (std::vector<std::string>{all[1], all[2], all[0], "finished 3"}));
  // Backward from page 3: the search starts before its first word, so page
  // 2 and page 1 come first, then page 3 from its last word.
  const auto backward = RunProbe({"find", Str(pdf), "alpha", "--sequential", "--backward", "--page", "3"});
  EXPECT_EQ(Lines(backward.out), (std::vector<std::string>{all[0], all[2], all[1], "finished 3"}));
  // Backward from page 1 wraps to the last page at once.
  const auto backwardFromOne = RunProbe({"find", Str(pdf), "alpha", "--sequential", "--backward"});
  EXPECT_EQ(Lines(backwardFromOne.out), (std::vector<std::string>{all[2], all[1], all[0], "finished 3"}));
  const auto none = RunProbe({"find", Str(pdf), "omega", "--sequential"});
  EXPECT_EQ(none.out, "not found\n");
  const auto beyond = RunProbe({"find", Str(pdf), "alpha", "--sequential", "--page", "4"});
  EXPECT_EQ(beyond.exitCode, 1);
  EXPECT_EQ(beyond.err, "pdfprobe: page 4 is not in the document (3 pages)\n");
  EXPECT_EQ(beyond.out, "");
}

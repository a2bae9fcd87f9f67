// Folivex run as a process with "File=... AutoSave=1" under the offscreen
// platform, on img2pdf scans with an embedded protocol and data folders the
// tests write: where the output goes and what stays, what the output holds
// (qpdf --check, the PDF/A-3b checklist, the note read back with pdfdetach
// against pdfinfo and pdfimages), and how failures end (exit status, one
// line on stderr, no output, the source unchanged).

#include "app/folivex/folivex_finish.h"
#include "app/folivex/folivex_prompt.h"
#include "app/folivex/folivex_source.h"
#include "tests/folivex/folivex_fixture.h"
#include "tests/signing/signing_fixtures.h"

#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace folivextest;
using orvotest::TempDir;

using signingtest::PKI;
using TBytes = std::vector<uint8_t>;

// The loopback time-stamp server of the signed runs (one for the program).
signingtest::TTSAServer& TSA() {
  static signingtest::TTSAServer* server = new signingtest::TTSAServer(200, 900, 3);
  return *server;
}

// Signing with the test PKI's RSA identity in a PFX file; a time-stamp
// server is given, which a PFX signature does not use.
void SignWithPfx(TSettings& s) {
  s.CertUsePFX = true;
  s.Cert = Q(PKI().RsaPfx);
  s.CertPass = QString::fromStdString(PKI().Password);
  s.CertTSLURL = TSA().URL(QStringLiteral("good"));
}

// Signing with the same identity from the user's store (the test PKI's
// HOME), with a time-stamp of the loopback server.
void SignWithStore(TSettings& s, TRunHome& home) {
  home.SetHome(PKI().Home);
  s.CertUseCertStore = true;
  s.CertFingerprint = QString::fromStdString(signingtest::OpenSSLFingerprint(PKI().RsaPem));
  s.CertTSLURL = TSA().URL(QStringLiteral("good"));
}

// How an output is signed.
enum TSigned { sgNone, sgPfx, sgStore };

// pdfsig's verdict: one valid signature over the whole file by the RSA signer.
::testing::AssertionResult SignedByRsaSigner(const fs::path& pdf) {
  const auto r = orvotest::Run(QStringLiteral("pdfsig"), {Q(pdf)});
  for (const char* line : {"Signature Validation: Signature is Valid.", "Total document signed",
                           "Signer Certificate Common Name: RSA Signer\n"}) {
    if (r.out.find(line) == std::string::npos) return ::testing::AssertionFailure() << "no \"" << line << "\":\n" << r.out;
  }
  if (r.out.find("Signature #2") != std::string::npos) return ::testing::AssertionFailure() << "two signatures";
  return ::testing::AssertionSuccess();
}

// Reason, location and contact of the signature dictionary as qpdf --json
// reads them ("Reason|Location|ContactInfo", "-" for an entry left out).
std::string SignatureTexts(const fs::path& pdf) {
  const auto r = orvotest::Run(QStringLiteral("qpdf"), {"--json=2", "--json-key=qpdf", Q(pdf)});
  const QJsonArray qpdf = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object().value("qpdf").toArray();
  const QJsonObject objects = qpdf.at(1).toObject();
  // A text string: "u:" its text, "b:" its bytes (UTF-16BE with its mark, else PDFDocEncoding as Latin-1).
  const auto text = [](const QJsonValue& value) -> std::string {
    if (value.isUndefined()) return "-";
    const QString s = value.toString();
    if (s.startsWith(QStringLiteral("u:"))) return s.mid(2).toStdString();
    const QByteArray bytes = QByteArray::fromHex(s.mid(2).toLatin1());
    if (bytes.startsWith("\xFE\xFF")) {
      QStringDecoder utf16(QStringDecoder::Utf16BE);
      return QString(utf16(bytes.mid(2))).toStdString();
    }
    return QString::fromLatin1(bytes).toStdString();
  };
  std::string found;
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const QJsonObject value = it.value().toObject().value("value").toObject();
    if (!value.contains("/ByteRange") || !value.contains("/SubFilter")) continue;
    found += text(value.value("/Reason")) + "|" + text(value.value("/Location")) + "|" +
             text(value.value("/ContactInfo")) + "\n";
  }
  return found.empty() ? "no signature dictionary: " + r.err : found;
}

// The time-stamp token in the signature verifies with openssl ts -verify
// over the signature value, against the test CA; with `present` false, the
// signature has no token.
::testing::AssertionResult TokenVerifies(const fs::path& pdf, const fs::path& scratch, bool present = true) {
  const TBytes file = orvotest::ReadFileBytes(pdf);
  const std::string text(file.begin(), file.end());
  const auto m = QRegularExpression(QStringLiteral("/ByteRange\\s*\\[0 (\\d+) (\\d+) (\\d+)\\s*\\]"))
                     .match(QString::fromLatin1(text.data(), qsizetype(text.size())));
  if (!m.hasMatch()) return ::testing::AssertionFailure() << "no ByteRange";
  const size_t start = m.captured(1).toULongLong() + 1, end = m.captured(2).toULongLong() - 1;
  TBytes der;
  for (size_t i = start; i + 1 < end; i += 2) der.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
  const unsigned char* p = der.data();
  std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
      d2i_CMS_ContentInfo(nullptr, &p, long(der.size())), CMS_ContentInfo_free);
  if (!cms) return ::testing::AssertionFailure() << "no CMS message";
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
  if (!si) return ::testing::AssertionFailure() << "no signer";
  ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
  const TBytes signature(ASN1_STRING_get0_data(value), ASN1_STRING_get0_data(value) + ASN1_STRING_length(value));
  const int index = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
  if (!present) {
    if (index >= 0) return ::testing::AssertionFailure() << "a time-stamp token";
    return ::testing::AssertionSuccess();
  }
  if (index < 0) return ::testing::AssertionFailure() << "no time-stamp token";
  ASN1_TYPE* token = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(si, index), 0);
  if (!token || token->type != V_ASN1_SEQUENCE) return ::testing::AssertionFailure() << "token is no sequence";
  const TBytes tokenDer(token->value.sequence->data, token->value.sequence->data + token->value.sequence->length);
  const fs::path tokenFile = scratch / "token.tst", dataFile = scratch / "value.bin";
  orvotest::WriteFileBytes(tokenFile, tokenDer);
  orvotest::WriteFileBytes(dataFile, signature);
  const auto r = orvotest::Run(QStringLiteral("openssl"),
                               {"ts", "-verify", "-token_in", "-in", Q(tokenFile), "-data", Q(dataFile), "-CAfile",
                                Q(PKI().CA), "-untrusted", Q(PKI().TsaPem)});
  if (r.out.find("Verification: OK") == std::string::npos) return ::testing::AssertionFailure() << r.out << r.err;
  return ::testing::AssertionSuccess();
}

std::string Checklist(const fs::path& pdf) {
  const auto script = orvotest::SourceDir() / "tests" / "oracles" / "pdfa_checklist.py";
  const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"), {Q(script), Q(pdf)});
  return r.exitCode == 0 ? std::string("PASS") : r.out + r.err;
}

int QpdfCheck(const fs::path& pdf) { return orvotest::Run(QStringLiteral("qpdf"), {"--check", Q(pdf)}).exitCode; }

// Pages and page size of pdfinfo.
struct TPdfInfo {
  int Pages = -1;
  double Width = 0, Height = 0;
};
TPdfInfo PdfInfo(const fs::path& pdf) {
  const QString out = QString::fromStdString(orvotest::Run(QStringLiteral("pdfinfo"), {Q(pdf)}).out);
  TPdfInfo info;
  const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(out);
  if (pages.hasMatch()) info.Pages = pages.captured(1).toInt();
  const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(out);
  if (size.hasMatch()) {
    info.Width = size.captured(1).toDouble();
    info.Height = size.captured(2).toDouble();
  }
  return info;
}

// Width and height of the first image of pdfimages -list.
std::pair<int, int> FirstImageSize(const fs::path& pdf) {
  const QString out = QString::fromStdString(orvotest::Run(QStringLiteral("pdfimages"), {"-list", Q(pdf)}).out);
  const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (lines.size() < 3) return {0, 0};
  const QStringList cols = lines[2].simplified().split(QLatin1Char(' '));
  return {cols.value(3).toInt(), cols.value(4).toInt()};
}

// The transfer note attached to the output, as text.
QString AttachedNote(const fs::path& pdf, const fs::path& scratch) {
  const fs::path saved = scratch / "note-saved.txt";
  orvotest::Run(QStringLiteral("pdfdetach"),
                {"-savefile", "Transfervermerk.txt", "-o", Q(saved), Q(pdf)});
  const auto bytes = orvotest::ReadFileBytes(saved);
  return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The lines the note must hold for an output made from sourceName.
QStringList ExpectedNoteLines(const fs::path& output, const QString& sourceName, const QString& colourClass) {
  const TPdfInfo info = PdfInfo(output);
  const auto [w, h] = FirstImageSize(output);
  const QString dpi = QStringLiteral("DPI X: %1  DPI Y: %2")
                          .arg(w / (info.Width / 72.0), 0, 'f', 1)
                          .arg(h / (info.Height / 72.0), 0, 'f', 1);
  return {QStringLiteral("Datei: ") + sourceName, QStringLiteral("Seiten: %1").arg(info.Pages),
          QStringLiteral("Auflösung: ") + dpi, QStringLiteral("Farbklasse: ") + colourClass,
          QStringLiteral("Scanner: Musterscanner 2000"), QStringLiteral("Geprüft von: Erika Prüfer")};
}

// Everything an output must pass, with the note read back. The signature's
// entries: a PFX signature has the reason "Transfervermerk" and the location,
// no contact and no time-stamp; the store's has no reason (the document's,
// which nothing sets; the settings' "Ersetzendes Scannen" is never read), the
// location, the contact and a time-stamp.
void ExpectGoodOutput(const fs::path& output, const QString& sourceName, int pages, const QString& colourClass,
                      const fs::path& scratch, TSigned signedBy = sgPfx) {
  SCOPED_TRACE(output.string());
  ASSERT_TRUE(fs::exists(output));
  if (signedBy != sgNone) {
    EXPECT_TRUE(SignedByRsaSigner(output));
    EXPECT_TRUE(TokenVerifies(output, scratch, signedBy == sgStore));
    EXPECT_EQ(SignatureTexts(output), signedBy == sgPfx ? "Transfervermerk|Teststadt|-\n" : "-|Teststadt|test@example.org\n");
  }
  EXPECT_EQ(QpdfCheck(output), 0);
  EXPECT_EQ(Checklist(output), "PASS");
  EXPECT_EQ(PdfInfo(output).Pages, pages);
  const QString note = AttachedNote(output, scratch);
  EXPECT_TRUE(note.startsWith(QChar(0xFEFF)) || !note.isEmpty()) << "no note";
  for (const QString& line : ExpectedNoteLines(output, sourceName, colourClass))
    EXPECT_TRUE(note.contains(line + QStringLiteral("\r\n"))) << line.toStdString() << "\nin:\n" << note.toStdString();
}

QStringList Args(const fs::path& data, const fs::path& file) {
  return {Q(data), QStringLiteral("File=") + Q(file), QStringLiteral("AutoSave=1")};
}

class FolivexRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(FolivexProgram())) GTEST_SKIP() << "Folivex is not built (it needs the viewer control)";
    ORVO_REQUIRE_TOOL("qpdf");
    ORVO_REQUIRE_TOOL("pdfsig");
    SIGNING_REQUIRE_PKI();
    if (TSA().Port() <= 0) GTEST_SKIP() << "the loopback time-stamp server did not start";
    ORVO_REQUIRE_TOOL("pdfdetach");
    ORVO_REQUIRE_TOOL("pdfimages");
    ORVO_REQUIRE_TOOL("img2pdf");
    ASSERT_TRUE(fs::exists(Fixture("grey.pdf")));
  }
};

// --- Scans of three kinds and resolutions -----------------------------------------------------

TEST_F(FolivexRun, ScansOfEveryKind) {
  struct TScan {
    const char* File;
    int Pages;
    const char* ColourClass;
  };
  for (const TScan& scan : {TScan{"grey.pdf", 2, "Grau"}, TScan{"colour.pdf", 1, "Farbe"},
                            TScan{"mono.pdf", 1, "Schwarzweiß"}}) {
    SCOPED_TRACE(scan.File);
    TRunHome home;
    const fs::path data = home.Root() / "data", src = home.Root() / "src";
    fs::create_directories(src);
    fs::copy_file(Fixture(scan.File), src / scan.File);
    TSettings settings;
    SignWithPfx(settings);
    WriteDataFolder(data, settings, StandardAttributes());
    const TRun run = RunFolivex(home, Args(data, src / scan.File));
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string stem = fs::path(scan.File).stem().string();
    EXPECT_EQ(FilesIn(src), (std::vector<std::string>{scan.File, stem + "_Orvo.pdf"}));
    EXPECT_EQ(Sha256(src / scan.File), Sha256(Fixture(scan.File)));
    ExpectGoodOutput(src / (stem + "_Orvo.pdf"), QString::fromLatin1(scan.File), scan.Pages,
                     QString::fromUtf8(scan.ColourClass), home.Root());
    // The note of the check stays in the cache folder.
    EXPECT_TRUE(fs::exists(home.CacheDir() / "Transfervermerk.txt"));
    // The run names its output, as the last of its lines.
    EXPECT_EQ(run.Err.substr(run.Err.rfind("Folivex: ")),
              "Folivex: " + fs::absolute(src / (stem + "_Orvo.pdf")).string() + "\n")
        << run.Err;
    // Without a screen no window places go into the user's settings (the
    // inputs the check remembers do).
    const TBytes conf = orvotest::ReadFileBytes(home.Root() / "home" / ".config" / "Quelvar" / "Orvo.conf");
    const std::string stored(conf.begin(), conf.end());
    EXPECT_NE(stored.find("Pruefer"), std::string::npos) << "the inputs are remembered there";
    EXPECT_EQ(stored.find("FormStore"), std::string::npos) << stored;
  }
}

// --- Where the output goes, and what stays --------------------------------------------------

enum TDest { dEmpty, dExisting, dExistingSlash, dMissing, dSymlinkToSource, dDoubleSlashSource };

struct TOutcomeCase {
  const char* Name;
  TDest Dest;
  bool DelSource;
  std::vector<std::string> SourceFiles;  // the source folder afterwards
  std::vector<std::string> DestFiles;    // the destination folder afterwards (dExisting*)
  bool SourceUnchanged;
  const char* Saved;  // relative to the run's root
  bool Signed = true;
};

void PrintTo(const TOutcomeCase& c, std::ostream* os) { *os << c.Name; }

class FolivexOutcomes : public FolivexRun, public ::testing::WithParamInterface<TOutcomeCase> {};

TEST_P(FolivexOutcomes, FilesAfterTheCheck) {
  const TOutcomeCase& c = GetParam();
  TRunHome home;
  const fs::path root = home.Root();
  const fs::path data = root / "data", src = root / "src", dest = root / "dest";
  fs::create_directories(src);
  fs::copy_file(Fixture("grey.pdf"), src / "scan.pdf");
  fs::create_symlink(src, root / "link");
  TSettings settings;
  settings.DelSource = c.DelSource;
  if (c.Signed) SignWithPfx(settings);
  switch (c.Dest) {
    case dEmpty: break;
    case dExisting: settings.DestinationPath = Q(dest); break;
    case dExistingSlash: settings.DestinationPath = Q(dest) + QStringLiteral("/"); break;
    case dMissing: settings.DestinationPath = Q(root / "nowhere"); break;
    case dSymlinkToSource: settings.DestinationPath = Q(root / "link"); break;
    case dDoubleSlashSource: settings.DestinationPath = Q(src) + QStringLiteral("//"); break;
  }
  if (c.Dest == dExisting || c.Dest == dExistingSlash) fs::create_directories(dest);
  WriteDataFolder(data, settings, StandardAttributes());
  const std::string sourceHash = Sha256(src / "scan.pdf");

  const TRun run = RunFolivex(home, Args(data, src / "scan.pdf"));
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(FilesIn(src), c.SourceFiles);
  if (c.Dest == dExisting || c.Dest == dExistingSlash) {
    EXPECT_EQ(FilesIn(dest), c.DestFiles);
  }
  if (c.SourceUnchanged) {
    EXPECT_EQ(Sha256(src / "scan.pdf"), sourceHash);
  }
  const fs::path saved = root / c.Saved;
  EXPECT_NE(Sha256(saved), sourceHash);
  ExpectGoodOutput(saved, QStringLiteral("scan.pdf"), 2, QStringLiteral("Grau"), root, c.Signed ? sgPfx : sgNone);
}

const std::vector<std::string> kBoth = {"scan.pdf", "scan_Orvo.pdf"};
const std::vector<std::string> kSource = {"scan.pdf"};
const std::vector<std::string> kOrvo = {"scan_Orvo.pdf"};
const std::vector<std::string> kNone = {};

INSTANTIATE_TEST_SUITE_P(
    , FolivexOutcomes,
    ::testing::Values(
        TOutcomeCase{"empty_keep", dEmpty, false, kBoth, {}, true, "src/scan_Orvo.pdf"},
        TOutcomeCase{"empty_keep_unsigned", dEmpty, false, kBoth, {}, true, "src/scan_Orvo.pdf", false},
        TOutcomeCase{"empty_delete_unsigned", dEmpty, true, kSource, {}, false, "src/scan.pdf", false},
        TOutcomeCase{"empty_delete", dEmpty, true, kSource, {}, false, "src/scan.pdf"},
        TOutcomeCase{"existing_keep", dExisting, false, kSource, kSource, true, "dest/scan.pdf"},
        TOutcomeCase{"existing_slash_delete", dExistingSlash, true, kNone, kSource, false, "dest/scan.pdf"},
        TOutcomeCase{"missing_keep", dMissing, false, kBoth, {}, true, "src/scan_Orvo.pdf"},
        TOutcomeCase{"missing_delete", dMissing, true, kOrvo, {}, false, "src/scan_Orvo.pdf"},
        TOutcomeCase{"symlink_keep", dSymlinkToSource, false, kBoth, {}, true, "src/scan_Orvo.pdf"},
        TOutcomeCase{"symlink_delete", dSymlinkToSource, true, kOrvo, {}, false, "src/scan_Orvo.pdf"},
        TOutcomeCase{"double_slash_keep", dDoubleSlashSource, false, kBoth, {}, true, "src/scan_Orvo.pdf"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Outputs only where they belong -----------------------------------------------------------

// A small file system of the test's own at a folder: a tmpfs of `size`
// bytes, or the folder bound onto itself read-only. Needs root and a machine
// that lets it mount; Reason() says why not otherwise. Unmounted at the end.
class TTestMount {
 public:
  TTestMount(const fs::path& folder, const char* kind) : FFolder(folder) {
    fs::create_directories(folder);
    if (::geteuid() != 0) {
      FReason = "mounting needs root";
      return;
    }
    const auto run = [&](const QStringList& args) {
      const auto r = orvotest::Run(QStringLiteral("mount"), args);
      if (r.exitCode != 0 && FReason.empty()) FReason = "mount " + args.join(' ').toStdString() + ": " + r.err;
      return r.exitCode == 0;
    };
    if (std::string(kind) == "full") {
      FMounted = run({"-t", "tmpfs", "-o", "size=16k,mode=0755", "tmpfs", Q(folder)});
    } else {
      FMounted = run({"--bind", Q(folder), Q(folder)});
      if (FMounted && !run({"-o", "remount,ro,bind", Q(folder)})) Unmount();
    }
  }
  ~TTestMount() { Unmount(); }
  bool Mounted() const { return FMounted; }
  const std::string& Reason() const { return FReason; }

 private:
  void Unmount() {
    if (FMounted) orvotest::Run(QStringLiteral("umount"), {Q(FFolder)});
    FMounted = false;
  }
  fs::path FFolder;
  bool FMounted = false;
  std::string FReason;
};

enum TAtOutput { aoNothing, aoLinkToFile, aoDanglingLink, aoFile, aoLeftovers };

struct TRefusalCase {
  const char* Name;
  bool Destination;  // DestinationPath is the folder "dest" (else empty: the output goes beside the source)
  bool DelSource;
  TAtOutput There;   // what lies at the output's name (or beside it) before the run
  const char* Mount;  // "full", "readonly" or nullptr
  bool Signed;
  int ExitCode;
  // The message's line, from the output's name; empty for none.
  std::function<std::string(const fs::path& output)> Message;
  std::vector<std::string> SourceFiles;  // the source folder afterwards
  std::vector<std::string> DestFiles;    // the destination folder afterwards (with Destination)
};

void PrintTo(const TRefusalCase& c, std::ostream* os) { *os << c.Name; }

class FolivexRefusedOutputs : public FolivexRun, public ::testing::WithParamInterface<TRefusalCase> {};

// As a clerk's machine meets it: a link at the output's name (to another
// file, to nothing), a link at the "_Orvo" name with the source to be
// removed, an earlier output of the same name, a full disk, a read-only
// destination, what killed runs left. Each ends with its status and
// message; the source stays as it was, nothing is written outside the
// destination (a link's target and the folder it points into stay as they
// were), and nothing is left behind.
TEST_P(FolivexRefusedOutputs, StatusMessageAndNothingElse) {
  const TRefusalCase& c = GetParam();
  TRunHome home;
  const fs::path root = home.Root();
  const fs::path data = root / "data", src = root / "src", dest = root / "dest", elsewhere = root / "elsewhere";
  fs::create_directories(src);
  fs::create_directories(elsewhere);
  fs::copy_file(Fixture("grey.pdf"), src / "scan.pdf");
  orvotest::WriteFileBytes(elsewhere / "victim.txt", std::string("someone else's file"));
  std::unique_ptr<TTestMount> mount;
  if (c.Mount) {
    mount = std::make_unique<TTestMount>(dest, c.Mount);
    if (!mount->Mounted()) GTEST_SKIP() << "no file system of the test's own: " << mount->Reason();
  }
  fs::create_directories(dest);
  const fs::path output = c.Destination ? dest / "scan.pdf" : src / "scan_Orvo.pdf";
  switch (c.There) {
    case aoNothing: break;
    case aoLinkToFile: fs::create_symlink(elsewhere / "victim.txt", output); break;
    case aoDanglingLink: fs::create_symlink(elsewhere / "new.pdf", output); break;
    case aoFile: fs::copy_file(Fixture("readme.txt"), output); break;
    case aoLeftovers:
      // The signing file of an earlier version and the temporary file of a
      // run killed before it finished, both from before this run.
      for (const char* name : {".scan.pdf.QwErTy.sign", ".scan.pdf.a1B2c3.part"}) {
        fs::copy_file(Fixture("grey.pdf"), dest / name);
        fs::last_write_time(dest / name, fs::file_time_type::clock::now() - std::chrono::minutes(10));
      }
      break;
  }
  TSettings settings;
  settings.DelSource = c.DelSource;
  if (c.Destination) settings.DestinationPath = Q(dest);
  if (c.Signed) SignWithPfx(settings);
  WriteDataFolder(data, settings, StandardAttributes());
  const std::string sourceHash = Sha256(src / "scan.pdf");
  const std::string thereHash = c.There == aoFile ? Sha256(output) : std::string();
  const std::vector<std::string> rootBefore = FilesIn(root);

  const TRun run = RunFolivex(home, Args(data, src / "scan.pdf"), 120000);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
  if (c.Message) {
    const std::string line = "Folivex: " + c.Message(output);
    EXPECT_NE(run.Err.find(line + "\n"), std::string::npos) << "no line\n" << line << "\nin\n" << run.Err;
  }
  EXPECT_EQ(FilesIn(src), c.SourceFiles);
  if (c.Destination) {
    EXPECT_EQ(FilesIn(dest), c.DestFiles);
  }
  EXPECT_EQ(FilesIn(root), rootBefore);
  EXPECT_EQ(FilesIn(elsewhere), std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(orvotest::ReadFileBytes(elsewhere / "victim.txt").size(), 19u);
  if (c.ExitCode == 0) {
    const fs::path saved = c.Destination ? dest / "scan.pdf" : src / "scan.pdf";
    ExpectGoodOutput(saved, QStringLiteral("scan.pdf"), 2, QStringLiteral("Grau"), root, c.Signed ? sgPfx : sgNone);
    return;
  }
  EXPECT_EQ(Sha256(src / "scan.pdf"), sourceHash);
  if (c.There == aoLinkToFile || c.There == aoDanglingLink) {
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(output)));
  }
  if (c.There == aoFile) {
    EXPECT_EQ(Sha256(output), thereHash);
  }
}

const std::vector<std::string> kDest = {"scan.pdf"};

std::string Refused(const QString& text) { return orvo::TFolivexPrompt::OneLine(text).toStdString(); }

INSTANTIATE_TEST_SUITE_P(
    , FolivexRefusedOutputs,
    ::testing::Values(
        TRefusalCase{"link_to_a_file_at_the_output", true, true, aoLinkToFile, nullptr, true, 1,
                     [](const fs::path& o) { return Refused(orvo::OutputLinkMessage(Q(o))); }, kSource, kDest},
        TRefusalCase{"dangling_link_at_the_output", true, true, aoDanglingLink, nullptr, true, 1,
                     [](const fs::path& o) { return Refused(orvo::OutputLinkMessage(Q(o))); }, kSource, kDest},
        TRefusalCase{"link_at_the_orvo_name_source_to_be_removed", false, true, aoLinkToFile, nullptr, true, 1,
                     [](const fs::path& o) { return Refused(orvo::OutputLinkMessage(Q(o))); }, kBoth, {}},
        // An earlier output of the same name (the scanner's counter started
        // again): kept, where it was replaced before.
        TRefusalCase{"earlier_output_there_source_to_be_removed", true, true, aoFile, nullptr, true, 1,
                     [](const fs::path& o) { return Refused(orvo::OutputExistsMessage(Q(o))); }, kSource, kDest},
        TRefusalCase{"earlier_output_beside_the_source", false, false, aoFile, nullptr, true, 1,
                     [](const fs::path& o) { return Refused(orvo::OutputExistsMessage(Q(o))); }, kBoth, {}},
        TRefusalCase{"full_disk", true, true, aoNothing, "full", true, 1,
                     [](const fs::path& o) {
                       return "Fehler: Ausgabedatei konnte nicht fertiggestellt werden: " + o.string() +
                              " Die Datei kann nicht geschrieben werden: Auf dem Datenträger ist kein Platz mehr frei. "
                              "Abbruch, das Dokument wurde nicht gespeichert!";
                     },
                     kSource, kNone},
        TRefusalCase{"full_disk_unsigned", true, true, aoNothing, "full", false, 1,
                     [](const fs::path& o) {
                       return "Fehler: Ausgabedatei konnte nicht fertiggestellt werden: " + o.string() +
                              " Die Datei kann nicht geschrieben werden: Auf dem Datenträger ist kein Platz mehr frei. "
                              "Abbruch, das Dokument wurde nicht gespeichert!";
                     },
                     kSource, kNone},
        TRefusalCase{"read_only_destination", true, true, aoNothing, "readonly", true, 1,
                     [](const fs::path& o) {
                       return "Fehler: Ausgabedatei konnte nicht geoeffnet werden: " + o.string() +
                              " Die Datei kann nicht angelegt werden: Das Dateisystem ist nur lesbar. "
                              "Abbruch, das Dokument wurde nicht gespeichert!";
                     },
                     kSource, kNone},
        TRefusalCase{"leftovers_of_killed_runs", true, true, aoLeftovers, nullptr, true, 0, nullptr, kNone, kDest}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Failures ----------------------------------------------------------------------------------

struct TFailureCase {
  const char* Name;
  const char* File;
  std::function<void(TSettings&, std::vector<TAttr>&)> Configure;
  std::function<void(const TRunHome&, const fs::path& data)> Prepare;
  int ExitCode;
  const char* Message;  // the start of a stderr line
};

void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.Name; }

class FolivexFailures : public FolivexRun, public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(FolivexFailures, StatusMessageAndNothingWritten) {
  const TFailureCase& c = GetParam();
  TRunHome home;
  const fs::path data = home.Root() / "data", src = home.Root() / "src";
  fs::create_directories(src);
  fs::copy_file(Fixture(c.File), src / "scan.pdf");
  TSettings settings;
  std::vector<TAttr> attributes = StandardAttributes();
  if (c.Configure) c.Configure(settings, attributes);
  // The store's certificates are the test PKI's.
  if (settings.CertUseCertStore) home.SetHome(PKI().Home);
  WriteDataFolder(data, settings, attributes);
  if (c.Prepare) c.Prepare(home, data);
  const std::string hash = Sha256(src / "scan.pdf");

  const TRun run = RunFolivex(home, Args(data, src / "scan.pdf"), 120000);
  EXPECT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
  EXPECT_NE(run.Err.find(std::string("Folivex: ") + c.Message), std::string::npos) << run.Err;
  EXPECT_EQ(FilesIn(src), kSource);
  EXPECT_EQ(Sha256(src / "scan.pdf"), hash);
}

INSTANTIATE_TEST_SUITE_P(
    , FolivexFailures,
    ::testing::Values(
        TFailureCase{"unknown_thumbprint", "grey.pdf",
                     [](TSettings& s, std::vector<TAttr>&) {
                       s.CertUseCertStore = true;
                       s.CertFingerprint = QStringLiteral("00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33");
                     },
                     nullptr, 1, "Fehler: "},
        TFailureCase{"wrong_pfx_password", "grey.pdf",
                     [](TSettings& s, std::vector<TAttr>&) {
                       SignWithPfx(s);
                       s.CertPass = QStringLiteral("falsch");
                     },
                     nullptr, 1, "Fehler: "},
        TFailureCase{"time_stamp_server_refuses", "grey.pdf",
                     [](TSettings& s, std::vector<TAttr>&) {
                       s.CertUseCertStore = true;
                       s.CertFingerprint = QString::fromStdString(signingtest::OpenSSLFingerprint(PKI().RsaPem));
                       s.CertTSLURL = TSA().URL(QStringLiteral("reject"));
                     },
                     nullptr, 1, "Fehler: "},
        TFailureCase{"missing_required_input", "grey.pdf",
                     [](TSettings&, std::vector<TAttr>& a) { a = StandardAttributes(QString()); }, nullptr, 2,
                     "Fehler, die Angaben sind unvollständig"},
        TFailureCase{"protocol_for_other_page_count", "wrongcount.pdf", nullptr, nullptr, 1,
                     "Tarnovel-Protokoll konnte nicht uebernommen werden: Scanprotokoll hat 3 Seiten, das PDF 2."},
        TFailureCase{"no_config", "grey.pdf", nullptr,
                     [](const TRunHome&, const fs::path& data) { fs::remove(data / "Config.orvo"); }, 1,
                     "Es ist ein Fehler beim Öffnen der Konfigurationsdatei aufgetreten!"},
        TFailureCase{"not_a_pdf", "notpdf.pdf", nullptr, nullptr, 1, ""},
        // No fault of a protocol: the document has no page to check.
        TFailureCase{"no_readable_page", "nopages.pdf", nullptr, nullptr, 1,
                     "Das PDF hat keine lesbare Seite und kann nicht geprüft werden."},
        // Nobody can type the password of an encrypted scan.
        TFailureCase{"encrypted_rc4", "grey_rc4.pdf", nullptr, nullptr, 1, "Das PDF ist durch ein Kennwort geschützt."},
        TFailureCase{"encrypted_aes256", "grey_aes256.pdf", nullptr, nullptr, 1,
                     "Das PDF ist durch ein Kennwort geschützt."},
        TFailureCase{"file_too_old", "grey.pdf",
                     [](TSettings& s, std::vector<TAttr>&) {
                       s.VerfyFile = true;
                       s.MaxHours = 0;
                     },
                     [](const TRunHome& home, const fs::path&) {
                       // Created more than a moment ago.
                       std::this_thread::sleep_for(std::chrono::milliseconds(1100));
                       (void)home;
                     },
                     1, "Die Datei ist zu alt."},
        TFailureCase{"no_cache_folder", "grey.pdf", nullptr,
                     [](const TRunHome& home, const fs::path&) {
                       orvotest::WriteFileBytes(home.CacheDir(), std::string("a file, not a folder"));
                     },
                     1, "Der Cache-Ordner fehlt"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FolivexRun, NoFileGivenEndsTheRun) {
  TRunHome home;
  const fs::path data = home.Root() / "data";
  WriteDataFolder(data, TSettings{}, StandardAttributes());
  const TRun run = RunFolivex(home, {Q(data), QStringLiteral("AutoSave=1")}, 60000);
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_NE(run.Err.find("Folivex: Es wurde keine PDF-Datei angegeben"), std::string::npos) << run.Err;
}

// --- A scan changed between loading and the check ----------------------------------------------

// Folivex under gdb, held where `function` is first called (the finish
// handler: what "Übernehmen" runs, here at once after the load) while the
// gdb commands `atStop` run (a shell command, "kill"); then it goes on.
// `Stopped` tells whether it got there.
struct TStoppedRun : TRun {
  bool Stopped = false;
};
TStoppedRun RunFolivexHeldAt(const TRunHome& home, const QStringList& arguments, const QString& function,
                             const QStringList& atStop) {
  QStringList gdb{QStringLiteral("-nx"), QStringLiteral("-batch"), QStringLiteral("-q"),
                  QStringLiteral("-iex"), QStringLiteral("set auto-solib-add off"),
                  QStringLiteral("-ex"), QStringLiteral("set startup-with-shell off"),
                  // The mapping's own bus errors are the program's to handle.
                  QStringLiteral("-ex"), QStringLiteral("handle SIGBUS nostop noprint pass"),
                  QStringLiteral("-ex"), QStringLiteral("break ") + function,
                  QStringLiteral("-ex"), QStringLiteral("run"),
                  QStringLiteral("-ex"), QStringLiteral("echo stopped there\\n")};
  for (const QString& command : atStop) gdb << QStringLiteral("-ex") << command;
  gdb << QStringLiteral("--args") << Q(FolivexProgram());
  QProcess process;
  QProcessEnvironment environment = home.Environment();
  // In the sanitizer tree: the leak check cannot run under a tracer.
  const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
  environment.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + "detect_leaks=0");
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(Q(home.Root()));
  process.start(QStringLiteral("gdb"), gdb + arguments);
  TStoppedRun run;
  if (!process.waitForStarted(20000)) return run;
  process.closeWriteChannel();
  if (!process.waitForFinished(180000)) {
    run.TimedOut = true;
    process.kill();
    process.waitForFinished(5000);
  }
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Out = process.readAllStandardOutput().toStdString();
  run.Err = process.readAllStandardError().toStdString();
  run.Stopped = run.Out.find("Breakpoint 1, " + function.toStdString()) != std::string::npos &&
                run.Out.find("stopped there") != std::string::npos;
  return run;
}

// Held where the finish handler starts while `change` runs as a shell command.
TStoppedRun RunFolivexChangingTheFileAtTheCheck(const TRunHome& home, const QStringList& arguments,
                                                const QString& change) {
  return RunFolivexHeldAt(home, arguments, QStringLiteral("orvo::TCheckFinisher::PDFCheckFinished"),
                          {QStringLiteral("shell ") + change, QStringLiteral("continue"),
                           QStringLiteral("quit $_exitcode")});
}

// Whether gdb may trace a program here (a container may forbid it).
bool GdbCanTrace() {
  const auto r = orvotest::Run(QStringLiteral("gdb"), {"-nx", "-batch", "-ex", "run", "--args", "/bin/true"});
  return r.out.find("exited normally") != std::string::npos;
}

// The scan overwritten with another two-page PDF, shortened, or rewritten
// in place with the same length after it was loaded and before the check
// finishes: status 1, the message names the file, nothing written and
// nothing removed. Unchanged, it is written and signed in its place.
TEST_F(FolivexRun, AScanChangedBeforeTheCheckIsNeitherSignedNorRemoved) {
  ORVO_REQUIRE_TOOL("gdb");
  if (!GdbCanTrace()) GTEST_SKIP() << "gdb cannot trace a program here";
  struct TCase {
    const char* Name;
    const char* Change;  // a shell command; %1 the scan, %2 the other PDF
  };
  const TCase cases[] = {
      {"another two-page PDF copied over it", "cp '%2' '%1'"},
      {"shortened", "truncate -s 9000 '%1'"},
      {"rewritten in place with the same length",
       "/usr/bin/python3 -c \"import sys; f = open(sys.argv[1], 'r+b'); f.seek(4000); b = f.read(64); "
       "f.seek(4000); f.write(bytes(x ^ 0x55 for x in b))\" '%1'"},
      {"unchanged", "true"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunHome home;
    const fs::path data = home.Root() / "data", src = home.Root() / "src", scan = src / "scan.pdf";
    fs::create_directories(src);
    fs::copy_file(Fixture("grey.pdf"), scan);
    TSettings settings;
    SignWithPfx(settings);
    settings.DelSource = true;
    WriteDataFolder(data, settings, StandardAttributes());
    const bool unchanged = std::string(c.Change) == "true";
    const QString change = QString::fromUtf8(c.Change)
                               .replace(QStringLiteral("%1"), Q(scan))
                               .replace(QStringLiteral("%2"), Q(Fixture("grey_plain.pdf")));
    const TStoppedRun run = RunFolivexChangingTheFileAtTheCheck(home, Args(data, scan), change);
    ASSERT_TRUE(run.Stopped) << run.Out << run.Err;
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(FilesIn(src), kSource);
    if (unchanged) {
      EXPECT_EQ(run.ExitCode, 0) << run.Out << run.Err;
      EXPECT_TRUE(SignedByRsaSigner(scan));
    } else {
      EXPECT_EQ(run.ExitCode, 1) << run.Out << run.Err;
      const std::string line = "Folivex: " + orvo::SourceChangedMessage(Q(scan)).toStdString();
      EXPECT_NE((run.Out + run.Err).find(line), std::string::npos) << run.Out << run.Err;
      const auto sig = orvotest::Run(QStringLiteral("pdfsig"), {Q(scan)});
      EXPECT_EQ(sig.out.find("Signature #1"), std::string::npos) << sig.out;
    }
  }
}

// A run killed while it waits for the time-stamp leaves its temporary file
// (the whole document) in the destination; the next run's output to that
// folder removes it, and leaves nothing but its output.
TEST_F(FolivexRun, WhatAKilledRunLeftGoesWithTheNextOutput) {
  ORVO_REQUIRE_TOOL("gdb");
  if (!GdbCanTrace()) GTEST_SKIP() << "gdb cannot trace a program here";
  TRunHome home;
  const fs::path data = home.Root() / "data", src = home.Root() / "src", dest = home.Root() / "dest";
  fs::create_directories(src);
  fs::create_directories(dest);
  fs::copy_file(Fixture("grey.pdf"), src / "scan.pdf");
  TSettings settings;
  settings.DestinationPath = Q(dest);
  SignWithStore(settings, home);
  WriteDataFolder(data, settings, StandardAttributes());
  const TStoppedRun killed = RunFolivexHeldAt(home, Args(data, src / "scan.pdf"),
                                              QStringLiteral("pdf::TPDFTimeStampClient::RequestToken"),
                                              {QStringLiteral("kill"), QStringLiteral("quit 0")});
  ASSERT_TRUE(killed.Stopped) << killed.Out << killed.Err;
  const std::vector<std::string> left = FilesIn(dest);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.scan\\.pdf\\.[A-Za-z0-9]{6}\\.part$"))
                  .match(QString::fromStdString(left[0]))
                  .hasMatch())
      << left[0];
  EXPECT_GT(fs::file_size(dest / left[0]), fs::file_size(src / "scan.pdf"));

  const TRun next = RunFolivex(home, Args(data, src / "scan.pdf"));
  ASSERT_EQ(next.ExitCode, 0) << next.Err;
  EXPECT_EQ(FilesIn(dest), kSource);
  EXPECT_EQ(FilesIn(src), kSource);
  ExpectGoodOutput(dest / "scan.pdf", QStringLiteral("scan.pdf"), 2, QStringLiteral("Grau"), home.Root(), sgStore);
}

// A certificate of the user's store, found by its thumbprint.
TEST_F(FolivexRun, StoreCertificateByThumbprint) {
  TRunHome home;
  home.SetHome(PKI().Home);
  const fs::path data = home.Root() / "data", src = home.Root() / "src";
  fs::create_directories(src);
  fs::copy_file(Fixture("mono.pdf"), src / "scan.pdf");
  TSettings settings;
  SignWithStore(settings, home);
  WriteDataFolder(data, settings, StandardAttributes());
  const TRun run = RunFolivex(home, Args(data, src / "scan.pdf"));
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  ExpectGoodOutput(src / "scan_Orvo.pdf", QStringLiteral("scan.pdf"), 1, QStringLiteral("Schwarzweiß"), home.Root(),
                   sgStore);
}

// Annotations without appearances (sample-files/024-annotations: a note,
// ink and a highlight): the conversion draws those whose kind has a builder
// and the output is a signed PDF/A-3b; an annotation still without one is
// refused by name. Without its highlight the sample goes through; with it,
// the run either goes through as well (once highlights have a builder) or
// names the highlight alone.
TEST_F(FolivexRun, AnnotationsWithoutAppearancesAreDrawn) {
  const char* sample = "sample-files/024-annotations/annotated_pdf.pdf";
  ORVO_REQUIRE_CORPUS(sample);
  TRunHome home;
  const fs::path data = home.Root() / "data", src = home.Root() / "src";
  fs::create_directories(src);
  const fs::path full = src / "annotated.pdf", noHighlight = src / "annotated-note-ink.pdf";
  fs::copy_file(orvotest::CorpusDir() / sample, full);
  const char* strip = R"(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
page = p.pages[0]
page.Annots = pikepdf.Array([a for a in page.Annots if a.get('/Subtype') != pikepdf.Name.Highlight])
p.save(sys.argv[2])
)";
  ASSERT_EQ(orvotest::Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(strip), Q(full),
                                                                Q(noHighlight)})
                .exitCode,
            0);
  TSettings settings;
  SignWithPfx(settings);
  WriteDataFolder(data, settings, StandardAttributes());
  const TRun run = RunFolivex(home, Args(data, noHighlight));
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const fs::path output = src / "annotated-note-ink_Orvo.pdf";
  EXPECT_TRUE(SignedByRsaSigner(output));
  EXPECT_EQ(QpdfCheck(output), 0);
  EXPECT_EQ(Checklist(output), "PASS");
  const char* appearances = R"(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
for a in p.pages[0].Annots:
    n = a.get('/AP', {}).get('/N')
    print(str(a.Subtype), isinstance(n, pikepdf.Stream) and len(n.read_bytes()) > 0)
)";
  const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(appearances),
                                                                     Q(output)});
  // The note and the ink, then the signature's (invisible) widget.
  EXPECT_EQ(r.out, "/Text True\n/Ink True\n/Widget False\n") << r.err;

  const TRun whole = RunFolivex(home, Args(data, full));
  if (whole.ExitCode == 0) {
    EXPECT_EQ(Checklist(src / "annotated_Orvo.pdf"), "PASS");
  } else {
    EXPECT_NE(whole.Err.find("Annotation /Highlight on page 1 has no appearance stream."), std::string::npos)
        << whole.Err;
    EXPECT_EQ(whole.Err.find("Annotation /Text"), std::string::npos) << whole.Err;
    EXPECT_EQ(whole.Err.find("Annotation /Ink"), std::string::npos) << whole.Err;
    EXPECT_FALSE(fs::exists(src / "annotated_Orvo.pdf"));
  }
}

// A form that asks the viewer for its appearances (sample-files/010: the
// text field "Name" without one, NeedAppearances set), its field filled in
// beforehand: the conversion draws the field's value before it drops the
// flag; the output is a signed PDF/A-3b whose "Name" widget shows the text
// (to pdftotext too).
TEST_F(FolivexRun, FormAskingForAppearancesShowsItsValues) {
  const char* sample = "sample-files/010-pdflatex-forms/pdflatex-forms.pdf";
  ORVO_REQUIRE_CORPUS(sample);
  TRunHome home;
  const fs::path data = home.Root() / "data", src = home.Root() / "src";
  fs::create_directories(src);
  const fs::path filled = src / "forms.pdf";
  const char* fill = R"(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
for f in p.Root.AcroForm.Fields:
    if str(f.get('/T', '')) == 'Name':
        f.V = pikepdf.String('Erika Musterfrau')
        assert '/AP' not in f
assert bool(p.Root.AcroForm.NeedAppearances)
p.save(sys.argv[2])
)";
  ASSERT_EQ(orvotest::Run(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QString::fromUtf8(fill), Q(orvotest::CorpusDir() / sample), Q(filled)})
                .exitCode,
            0);
  TSettings settings;
  SignWithPfx(settings);
  WriteDataFolder(data, settings, StandardAttributes());
  const TRun run = RunFolivex(home, Args(data, filled));
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const fs::path output = src / "forms_Orvo.pdf";
  EXPECT_TRUE(SignedByRsaSigner(output));
  EXPECT_EQ(QpdfCheck(output), 0);
  EXPECT_EQ(Checklist(output), "PASS");
  // The widget's appearance shows a text; NeedAppearances is gone.
  const char* appearance = R"(
import sys, pikepdf
p = pikepdf.open(sys.argv[1])
print('/NeedAppearances' in p.Root.AcroForm)
for a in p.pages[0].Annots:
    if str(a.get('/T', '')) == 'Name':
        print(b'Tj' in a.AP.N.read_bytes())
        print(all(str(f.get('/Type')) == '/Font' for _, f in a.AP.N.Resources.Font.items()))
)";
  const auto r = orvotest::Run(QStringLiteral("/usr/bin/python3"),
                               {QStringLiteral("-c"), QString::fromUtf8(appearance), Q(output)});
  EXPECT_EQ(r.out, "False\nTrue\nTrue\n") << r.err;
  // The signed output shows the value to pdftotext: the appearance's font
  // (an editable font Folivex's check of the scan numbered first in its own
  // document) is written as the font, not as the object that has the same
  // number in the converted document (the attached transfer note).
  const auto signedText = orvotest::Run(QStringLiteral("pdftotext"), {Q(output), QStringLiteral("-")});
  EXPECT_NE(signedText.out.find("Erika Musterfrau"), std::string::npos) << signedText.out;
  // The same conversion without signing: pdftotext reads the value.
  const fs::path probe = orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe";
  if (fs::exists(probe)) {
    const fs::path note = src / "note.txt", unsignedOutput = src / "forms-unsigned.pdf";
    orvotest::WriteFileBytes(note, std::string("Vermerk\r\n"));
    const auto converted = orvotest::Run(Q(probe), {QStringLiteral("pdfa"), Q(filled), Q(unsignedOutput),
                                                    QStringLiteral("--note=") + Q(note)});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    EXPECT_EQ(Checklist(unsignedOutput), "PASS");
    const auto text = orvotest::Run(QStringLiteral("pdftotext"), {Q(unsignedOutput), QStringLiteral("-")});
    EXPECT_NE(text.out.find("Erika Musterfrau"), std::string::npos) << text.out;
    // qpdf's field-types.pdf asks for appearances and holds a stale one
    // (empty) for "text2" and the list: both show their values after it.
    const fs::path stale = orvotest::CorpusDir() / "qpdf/qtest/field-types.pdf";
    if (fs::exists(stale)) {
      const fs::path staleOutput = src / "field-types-pdfa.pdf";
      const auto done = orvotest::Run(Q(probe), {QStringLiteral("pdfa"), Q(stale), Q(staleOutput),
                                                 QStringLiteral("--note=") + Q(note)});
      ASSERT_EQ(done.exitCode, 0) << done.err;
      EXPECT_EQ(Checklist(staleOutput), "PASS");
      const auto staleText = orvotest::Run(QStringLiteral("pdftotext"), {Q(staleOutput), QStringLiteral("-")});
      EXPECT_NE(staleText.out.find("salad"), std::string::npos) << staleText.out;
      EXPECT_NE(staleText.out.find("five"), std::string::npos) << staleText.out;
    }
  }
}

}  // namespace

// The decoder against opj_decompress on code streams that opj_compress makes
// from our test images: every progression order and option of the encoder,
// 1 to 4 components, 1 to 16 bits, signed samples. Each stream is put into a
// PDF (bare by pikepdf, JP2 through img2pdf) and read back with pdfprobe jpx.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/jpx/jpx_test_files.h"
#include "tests/support/test_support.h"

namespace {

// One encoder setup and how closely its decoded samples must agree. `Name` is also the stem of the
// input, stream, reference and PDF files, the key of the fixture's maps and a field in a list
// split at blanks, so it must be unique and contain no spaces.
struct TCase {
  std::string Name;
  int32_t Width, Height, Components, Bits;
  bool Signed;
  std::vector<std::string> Options;
  int32_t Tolerance;  // in 8-bit steps: 0 for 5/3, 1 for 9/7
  bool JP2 = false;   // through img2pdf as a JP2 file
  int32_t Depth = 0;  // made by ImageMagick at this precision instead (opj_compress writes 8 bits at least)
};

// Called once to make the files and again to compare them, so it must return the same list each
// time.
std::vector<TCase> Cases() {
  using V = std::vector<std::string>;
  // Entries are positional, and those that stop after the tolerance get JP2 = false and Depth = 0.
  // When Depth is set, another program makes the stream and Options are not used. The rate lists
  // make some 5/3 streams lossy too; their tolerance can still be 0 because two decoders of one
  // stream are compared, not a decoder with the source.
  std::vector<TCase> c = {
      {"grey53", 100, 80, 1, 8, false, {}, 0},
      {"grey97", 100, 80, 1, 8, false, {"-I"}, 1},
      {"rgb53", 64, 50, 3, 8, false, {}, 0},
      {"rgb97", 64, 50, 3, 8, false, {"-I"}, 1},
      {"lrcp", 200, 150, 3, 8, false, {"-p", "LRCP", "-r", "20,10,1", "-c", "[64,64],[32,32]"}, 0},
      {"rlcp", 200, 150, 3, 8, false, {"-p", "RLCP", "-r", "20,10,1", "-c", "[64,64],[32,32]"}, 0},
      {"rpcl", 200, 150, 3, 8, false, {"-p", "RPCL", "-r", "20,10,1", "-c", "[64,64],[32,32]"}, 0},
      {"pcrl", 200, 150, 3, 8, false, {"-p", "PCRL", "-r", "20,10,1", "-c", "[64,64],[32,32]"}, 0},
      {"cprl", 200, 150, 3, 8, false, {"-p", "CPRL", "-r", "20,10,1", "-c", "[64,64],[32,32]"}, 0},
      {"levels1", 120, 90, 1, 8, false, {"-n", "1"}, 0},
      {"levels2", 120, 90, 1, 8, false, {"-n", "2"}, 0},
      {"levels7", 300, 300, 1, 8, false, {"-n", "7"}, 0},
      {"blocks16", 150, 130, 1, 8, false, {"-b", "16,16"}, 0},
      {"blocks4x256", 150, 130, 1, 8, false, {"-b", "4,256"}, 0},
      {"precincts", 300, 200, 1, 8, false, {"-c", "[128,128],[64,64],[32,32],[16,16]", "-b", "8,8", "-p", "RPCL"}, 0},
      {"tiles", 200, 150, 3, 8, false, {"-t", "64,48", "-T", "5,2", "-d", "11,3"}, 0},
      {"tiles97", 200, 150, 3, 8, false, {"-t", "64,48", "-I"}, 1},
      {"tileparts_r", 200, 150, 3, 8, false, {"-t", "64,64", "-TP", "R", "-r", "10,5,1"}, 0},
      {"tileparts_l", 200, 150, 3, 8, false, {"-t", "64,64", "-TP", "L", "-r", "10,5,1"}, 0},
      {"tileparts_c", 200, 150, 3, 8, false, {"-t", "64,64", "-TP", "C"}, 0},
      {"sop_eph", 200, 150, 3, 8, false, {"-SOP", "-EPH", "-r", "10,5,1"}, 0},
      {"layers97", 200, 150, 1, 8, false, {"-I", "-r", "40,20,10"}, 1},
      {"mct0", 200, 150, 3, 8, false, {"-mct", "0"}, 0},
      {"mct1_97", 200, 150, 3, 8, false, {"-mct", "1", "-I"}, 1},
      {"roi", 200, 150, 3, 8, false, {"-ROI", "c=0,U=3"}, 0},
      {"subsampled", 201, 151, 3, 8, false, {"-s", "2,2"}, 0},
      {"subsampled_offset", 201, 151, 1, 8, false, {"-s", "2,1", "-d", "3,1"}, 0},
      {"poc", 200, 150, 3, 8, false,
       {"-r", "10,5,1", "-c", "[64,64],[32,32]", "-POC", "T0=0,0,2,6,3,RPCL/T0=0,0,3,6,3,PCRL"}, 0},
      {"poc_tiles", 200, 150, 3, 8, false,
       {"-t", "100,100", "-r", "10,5,1", "-POC", "T0=0,0,1,6,3,CPRL/T0=0,0,3,6,3,LRCP/T1=0,0,3,6,3,RLCP"}, 0},
      {"plt_tlm", 200, 150, 3, 8, false, {"-PLT", "-TLM", "-t", "100,100"}, 0},
      {"bits1", 100, 90, 1, 8, false, {}, 0, false, 1},
      {"bits4", 100, 90, 1, 8, false, {}, 0, false, 4},
      {"bits4_rgb", 100, 90, 3, 8, false, {}, 0, false, 4},
      {"bits12", 100, 90, 1, 12, false, {}, 0},
      {"bits16", 100, 90, 1, 16, false, {}, 0},
      {"bits12_97", 100, 90, 1, 12, false, {"-I"}, 1},
      {"bits16_rgb97", 100, 90, 3, 16, false, {"-I"}, 1},
      {"signed12", 40, 30, 1, 12, true, {"-n", "3"}, 0},
      {"signed8", 40, 30, 1, 8, true, {"-n", "3", "-I"}, 1},
      {"grey_alpha", 90, 70, 2, 8, false, {}, 0},
      {"rgba", 90, 70, 4, 8, false, {}, 0},
      {"rgba97", 90, 70, 4, 8, false, {"-I"}, 1},
      {"jp2_grey", 100, 80, 1, 8, false, {}, 0, true},
      {"jp2_rgb97", 100, 80, 3, 8, false, {"-I"}, 1, true},
      {"jp2_rgb_tiles", 130, 90, 3, 8, false, {"-t", "64,64", "-p", "RPCL"}, 0, true},
  };
  // Every code-block style bit and some combinations, with layers.
  for (int32_t m : {1, 2, 4, 8, 16, 32, 3, 5, 12, 36, 48, 63})
    c.push_back({"style" + std::to_string(m), 150, 130, 1, 8, false,
                 V{"-M", std::to_string(m), "-r", "20,5,1", "-b", "16,16"}, 0});
  // The 9/7 wavelet gets a shorter list: two single style bits and all six together, this time on
  // three components.
  for (int32_t m : {1, 4, 63})
    c.push_back({"style97_" + std::to_string(m), 150, 130, 3, 8, false, V{"-M", std::to_string(m), "-I", "-r", "20,5,1"}, 1});
  return c;
}

// Makes all streams, references and PDFs once for the whole suite, because each step starts
// external programs. The results reach the test through static members: a reason to skip, failures
// by case name and the object number of each image.
class JPXMatrix : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Setup only notes the reason and returns, leaving `Dir` null. A test therefore has to look at
    // `Skip` before it touches anything else.
    if (!orvotest::HaveTool("opj_compress") || !orvotest::HaveTool("opj_decompress")) {
      Skip = "opj_compress/opj_decompress missing (libopenjp2-tools)";
      return;
    }
    if (!std::filesystem::exists("/usr/bin/python3")) {
      Skip = "/usr/bin/python3 with pikepdf missing";
      return;
    }
    Dir = new orvotest::TempDir();
    // Gathers one line per usable stream, so that a single Python process can make all the PDFs.
    std::string list;
    for (const TCase& c : Cases()) {
      const jpxtest::TImage image = jpxtest::MakeImage(c.Width, c.Height, c.Components, c.Bits, c.Signed);
      std::string extension;
      const std::string encoded = jpxtest::Encode(image, extension);
      const auto input = *Dir / (c.Name + "." + extension);
      orvotest::WriteFileBytes(input, encoded);
      // The extension decides whether the encoder writes a JP2 file or a bare code stream.
      const auto stream = *Dir / (c.Name + (c.JP2 ? ".jp2" : ".j2k"));
      QStringList args = {"-i", QString::fromStdString(input.string()), "-o", QString::fromStdString(stream.string())};
      for (const auto& o : c.Options) args << QString::fromStdString(o);
      const auto r = c.Depth ? orvotest::Run("convert", {QString::fromStdString(input.string()), "-depth",
                                                         QString::number(c.Depth), QString::fromStdString(stream.string())})
                             : orvotest::Run("opj_compress", args);
      if (r.exitCode != 0) {
        // One failed case must not stop the others. It is stored under its name, gets no line in
        // the list, and is reported when the test reaches it.
        Failures[c.Name] = "the encoder failed: " + r.err;
        continue;
      }
      // The reference is decoded from the stream itself and not taken from the source image, so
      // loss in the encoder does not count against the decoder under test.
      const auto reference = *Dir / (c.Name + "_ref.ppm");
      const auto d = orvotest::Run("opj_decompress", {"-i", QString::fromStdString(stream.string()), "-o",
                                                      QString::fromStdString(reference.string()), "-split-pnm"});
      if (d.exitCode != 0) {
        Failures[c.Name] = "opj_decompress failed: " + d.err;
        continue;
      }
      // The five fields are what the script unpacks from each line. They are parted by blanks, so
      // the path must not contain any.
      list += c.Name + " " + (c.JP2 ? "jp2 " : "raw ") + stream.string() + " " + std::to_string(c.Width) + " " +
              std::to_string(c.Height) + "\n";
    }
    MakePdfs(list);
  }

  // Writes NAME.pdf for each listed stream and remembers the image's object number.
  static void MakePdfs(const std::string& list) {
    // The script wraps a bare stream in an image object with the listed width and height and hangs
    // it on a blank page; a JP2 file goes through img2pdf. It then reopens the saved file, because
    // object numbers are known only there, and prints the name and number of the first image it
    // meets.
    const auto script = *Dir / "make_pdfs.py";
    orvotest::WriteFileBytes(script, std::string(R"PY(
import sys, pikepdf, img2pdf
for line in open(sys.argv[1]):
    name, kind, path, w, h = line.split()
    out = path.rsplit('.', 1)[0] + '.pdf'
    if kind == 'jp2':
        open(out, 'wb').write(img2pdf.convert(path))
    else:
        pdf = pikepdf.new()
        image = pikepdf.Stream(pdf, open(path, 'rb').read())
        image['/Type'] = pikepdf.Name.XObject
        image['/Subtype'] = pikepdf.Name.Image
        image['/Width'] = int(w)
        image['/Height'] = int(h)
        image['/Filter'] = pikepdf.Name.JPXDecode
        page = pdf.add_blank_page()
        page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=image))
        pdf.save(out, object_stream_mode=pikepdf.ObjectStreamMode.disable)
    with pikepdf.open(out) as pdf:
        for o in pdf.objects:
            if isinstance(o, pikepdf.Stream) and o.get('/Subtype') == '/Image':
                print(name, o.objgen[0])
                break
)PY"));
    orvotest::WriteFileBytes(*Dir / "list.txt", list);
    const auto r = orvotest::Run("/usr/bin/python3", {QString::fromStdString(script.string()),
                                                      QString::fromStdString((*Dir / "list.txt").string())});
    // A missing Python module also ends up here and becomes a reason to skip, not a failure.
    if (r.exitCode != 0) {
      Skip = "pikepdf/img2pdf could not make the PDFs: " + r.err;
      return;
    }
    // The output is pairs of name and number; reading stops at the first pair that does not parse.
    std::istringstream lines(r.out);
    std::string name;
    int32_t number = 0;
    while (lines >> name >> number) Objects[name] = number;
  }

  static void TearDownTestSuite() {
    // The pointer is still null if setup returned early, and deleting null does nothing.
    delete Dir;
    Dir = nullptr;
  }

  // Collects the reference planes of one case in component order, from an unsplit file if there is
  // one and then from the numbered files up to the first gap. File names contain the case name, so
  // nothing from another case has to be cleared first.
  static std::vector<jpxtest::TPlane> Reference(const std::string& name) {
    std::vector<jpxtest::TPlane> planes;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::exists(*Dir / (name + "_ref.ppm"))) files.push_back(*Dir / (name + "_ref.ppm"));
    for (int32_t i = 0; std::filesystem::exists(*Dir / (name + "_ref_" + std::to_string(i) + ".pgm")); ++i)
      files.push_back(*Dir / (name + "_ref_" + std::to_string(i) + ".pgm"));
    for (const auto& f : files) {
      const auto bytes = orvotest::ReadFileBytes(f);
      EXPECT_TRUE(jpxtest::ReadPGMs(std::string(bytes.begin(), bytes.end()), planes)) << f;
    }
    return planes;
  }

  // Owned by the suite: created in SetUpTestSuite once the tools are found, deleted in
  // TearDownTestSuite.
  static inline orvotest::TempDir* Dir = nullptr;
  // Empty means the tests may run; otherwise it holds the message to show.
  static inline std::string Skip;
  // Keyed by case name, with the failing tool's error output in the text.
  static inline std::map<std::string, std::string> Failures;
  // Keyed by case name; the value is the image's object number in that case's PDF, which pdfprobe
  // needs to find it.
  static inline std::map<std::string, int32_t> Objects;
};

TEST_F(JPXMatrix, ProbeEqualsOpjDecompress) {
  // Comes first because `Dir` may be null when a reason is set.
  if (!Skip.empty()) GTEST_SKIP() << Skip;
  const auto probe = orvotest::BinaryDir() / "tools" / "pdfprobe" / "pdfprobe";
  if (!std::filesystem::exists(probe)) GTEST_SKIP() << "pdfprobe not built";
  int32_t compared = 0;
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    // The lookup with count avoids the empty entry that operator[] would add for a case without a
    // failure.
    if (Failures.count(c.Name)) {
      ADD_FAILURE() << Failures[c.Name];
      continue;
    }
    // From here on an ASSERT ends the whole test and not just this case, so later cases are not
    // compared.
    ASSERT_TRUE(Objects.count(c.Name)) << "no PDF made";
    const auto pdf = *Dir / (c.Name + ".pdf");
    const auto r = orvotest::Run(QString::fromStdString(probe.string()),
                                 {"jpx", QString::fromStdString(pdf.string()), QString::number(Objects[c.Name])});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<jpxtest::TPlane> got;
    // The probe writes one PGM per component to its standard output, back to back, which is the
    // form ReadPGMs takes apart.
    ASSERT_TRUE(jpxtest::ReadPGMs(r.out, got));
    const std::vector<jpxtest::TPlane> want = Reference(c.Name);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      // Size and maximum must agree before samples are compared: equal sizes make the index below
      // valid for both planes, and equal maxima mean both use the same scale.
      ASSERT_EQ(got[k].Width, want[k].Width) << "component " << k;
      ASSERT_EQ(got[k].Height, want[k].Height) << "component " << k;
      ASSERT_EQ(got[k].MaxValue, want[k].MaxValue) << "component " << k;
      // ±1 at 8 bits is ±2^(p−8) at deeper precisions.
      int32_t tolerance = c.Tolerance;
      // Doubles once for each bit beyond eight. A maximum of 4095 passes 4095, 2047, 1023 and 511
      // and stops at 255, so 1 becomes 16; 65535 gives 256. A tolerance of 0 stays 0.
      for (int32_t m = want[k].MaxValue; m > 255; m >>= 1) tolerance *= 2;
      int32_t worst = 0;
      size_t at = 0;
      for (size_t i = 0; i < got[k].Samples.size(); ++i) {
        const int32_t d = std::abs(got[k].Samples[i] - want[k].Samples[i]);
        // The strict comparison keeps the first position that has the largest difference, which is
        // the one the message shows.
        if (d > worst) worst = d, at = i;
      }
      // The index is turned back into a position: the remainder by the width is the column, the
      // quotient the row.
      EXPECT_LE(worst, tolerance) << "component " << k << " at (" << at % size_t(got[k].Width) << ", "
                                  << at / size_t(got[k].Width) << ")";
    }
    // Reached only when the case had no recorded failure and no ASSERT ended the test.
    ++compared;
  }
  // The list has 45 written-out cases plus 12 and 3 generated ones, 60 in all. The bound notices a
  // list that has shrunk, which the loop alone would accept without a word.
  EXPECT_GE(compared, 50);
}

}  // namespace

// JPEG images of a file: the rows are the decoder's whether the bytes are
// read in place from the file's buffer (a lone DCTDecode filter, no
// encryption) or from a copy (a filter before DCTDecode, an encrypted file,
// data held in memory); either way the first decoding counts against the
// document's budget of decoded bytes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "pdf/core/pdf_filter_codecs.h"
#include "pdf/image/dct_decoder.h"
#include "pdf/image/image_decoding.h"
#include "tests/pages/page_fixtures.h"
#include "tests/support/test_support.h"

using namespace pdf;

namespace {

constexpr int kWidth = 45, kHeight = 29;

// A grey or colour JPEG with edges and gradients.
std::vector<uint8_t> Jpeg(const orvotest::TempDir& dir, bool grey) {
  std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      ppm.push_back(char(x * 5));
      ppm.push_back(char(((x ^ y) * 37) & 255));
      ppm.push_back(char(y * 8));
    }
  const auto in = dir / "in.ppm", out = dir / "out.jpg";
  orvotest::WriteFileBytes(in, ppm);
  QStringList args;
  if (grey) args << "-grayscale";
  args << "-outfile" << QString::fromStdString(out.string()) << QString::fromStdString(in.string());
  EXPECT_EQ(orvotest::Run("cjpeg", args).exitCode, 0);
  return orvotest::ReadFileBytes(out);
}

// One page drawing the image (object 3) with the given stream data.
std::string ImageFile(const std::string& space, const std::string& filter, const std::string& data) {
  return pagetest::MakePdf(
      {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
       {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
       {3, pagetest::Stream("/Type /XObject /Subtype /Image /Width " + std::to_string(kWidth) + " /Height " +
                                std::to_string(kHeight) + " /ColorSpace /" + space +
                                " /BitsPerComponent 8 /Filter " + filter,
                            data)},
       {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Resources << /XObject << /Im0 3 0 R >> >> "
           "/Contents 5 0 R >>"},
       {5, pagetest::Stream("", "q 100 0 0 100 0 0 cm /Im0 Do Q")}});
}

// The file mapped as the viewer maps it (its bytes in memory where it cannot be).
TPDFSharedBytes MapFile(const std::filesystem::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY);
  TPDFSharedBytes bytes = descriptor >= 0 ? TPDFByteBuffer::MapFile(descriptor) : nullptr;
  if (descriptor >= 0) ::close(descriptor);
  return bytes ? bytes : PDFMakeSharedBytes(orvotest::ReadFileBytes(path));
}

// The image stream of the file (qpdf numbers the objects anew).
TPDFDocumentImage* FindImage(TPDFDocumentRepository& repository) {
  for (int32_t number : repository.InUseNumbers()) {
    TPDFStream* stream = nullptr;
    std::string subtype;
    if (repository.TryGetStream(number, stream) && stream->Dictionary() &&
        stream->Dictionary()->TryGetString("Subtype", subtype) && subtype == "Image")
      return repository.GetDocumentImage(number);
  }
  return nullptr;
}

std::vector<uint8_t> AllRows(IPDFImageScanlineSource& source, int32_t width, int32_t height) {
  const size_t row = size_t(width) * size_t(source.GetComponentCount());
  std::vector<uint8_t> rows(row * size_t(height));
  TPDFScanline line(row);
  for (int32_t y = 0; y < height; ++y) {
    source.GetNextScanline(line);
    std::copy(line.begin(), line.end(), rows.begin() + std::ptrdiff_t(size_t(y) * row));
  }
  return rows;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ImageDCTFile, RowsInPlaceEqualRowsFromACopy) {
  ORVO_REQUIRE_TOOL("cjpeg");
  ORVO_REQUIRE_TOOL("qpdf");
  PDFRegisterImagePipeline();
  orvotest::TempDir dir;
  struct Case {
    const char* name;
    bool grey;
    std::string filter;
    std::string leading;  // before the JPEG bytes
    bool flate;           // the stream's data deflated
    bool encrypted;       // by qpdf, empty user password
    bool inMemory;        // the data replaced by a copy of their own
    bool inPlace;         // read from the file's buffer
  };
  const std::vector<Case> cases = {
      {"grey", true, "/DCTDecode", "", false, false, false, true},
      {"colour", false, "/DCTDecode", "", false, false, false, true},
      {"one-filter array, white space first", false, "[/DCTDecode]", "\r\n \t", false, false, false, true},
      {"deflated first", true, "[/FlateDecode /DCTDecode]", "", true, false, false, false},
      {"encrypted", false, "/DCTDecode", "", false, true, false, false},
      {"held in memory", true, "/DCTDecode", "", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> jpeg = Jpeg(dir, c.grey);
    ASSERT_FALSE(jpeg.empty());
    const std::string decoded = c.leading + Text(jpeg);
    const std::string data =
        c.flate ? Text(PDFFlateEncode(std::span<const uint8_t>(
                      reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size())))
                : decoded;
    const auto path = dir / "image.pdf";
    orvotest::WriteFileBytes(path, ImageFile(c.grey ? "DeviceGray" : "DeviceRGB", c.filter, data));
    if (c.encrypted) {
      const auto plain = dir / "plain.pdf";
      std::filesystem::rename(path, plain);
      const orvotest::ProcessResult r = orvotest::Run(
          "qpdf", {"--encrypt", "", "owner", "256", "--", QString::fromStdString(plain.string()),
                   QString::fromStdString(path.string())});
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    TPDFDocumentRepository repository(MapFile(path));
    repository.Open(QString());
    TPDFDocumentImage* image = FindImage(repository);
    ASSERT_NE(image, nullptr);
    ASSERT_TRUE(image->IsValid());
    ASSERT_EQ(image->Stream()->EncryptionInfo() != nullptr, c.encrypted);
    if (c.inMemory) image->Stream()->SetData(image->Stream()->RawCopy());
    const TPDFStreamOwnerPtr& owner = image->Stream()->Owner();
    ASSERT_TRUE(owner && owner->DecodeBudget >= 0);
    const int64_t budget = owner->DecodeBudget;

    const TPDFScanlineTransformationResult result = image->GetScanlineTransformation(TPDFImageParameters::Create());
    ASSERT_FALSE(result.IsNull());
    const std::vector<uint8_t> rows = AllRows(*result.FScanlineSource, kWidth, kHeight);
    TPDFScanlineSourceRef copied = TPDFDCTDecoder::CreateScanlineSource(jpeg, kWidth, kHeight, c.grey ? 1 : 3);
    EXPECT_TRUE(rows == AllRows(*copied, kWidth, kHeight));
    // The JPEG bytes (white space included) are counted once.
    EXPECT_EQ(budget - owner->DecodeBudget, int64_t(decoded.size()));
    EXPECT_EQ(image->SharedFilteredData().Owner != nullptr, c.inPlace);
    image->GetScanlineTransformation(TPDFImageParameters::Create());
    EXPECT_EQ(budget - owner->DecodeBudget, int64_t(decoded.size()));
  }
}

// A budget one byte short of the JPEG data leaves the image without rows and
// says so once; one that holds them exactly decodes it, in place or not.
TEST(ImageDCTFile, FirstDecodingCountsAgainstTheBudget) {
  ORVO_REQUIRE_TOOL("cjpeg");
  PDFRegisterImagePipeline();
  orvotest::TempDir dir;
  const std::vector<uint8_t> jpeg = Jpeg(dir, true);
  ASSERT_FALSE(jpeg.empty());
  const std::string deflated = Text(PDFFlateEncode(jpeg));
  struct Case {
    const char* name;
    std::string filter, data;
    int64_t shortBy;
  };
  const std::vector<Case> cases = {
      {"in place, short", "/DCTDecode", Text(jpeg), 1},
      {"in place, exact", "/DCTDecode", Text(jpeg), 0},
      {"deflated first, short", "[/FlateDecode /DCTDecode]", deflated, 1},
      {"deflated first, exact", "[/FlateDecode /DCTDecode]", deflated, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir / "image.pdf";
    orvotest::WriteFileBytes(path, ImageFile("DeviceGray", c.filter, c.data));
    TPDFDocumentRepository repository(MapFile(path));
    repository.Open(QString());
    TPDFDocumentImage* image = FindImage(repository);
    ASSERT_NE(image, nullptr);
    const TPDFStreamOwnerPtr& owner = image->Stream()->Owner();
    ASSERT_TRUE(owner);
    owner->DecodeBudget = int64_t(jpeg.size()) - c.shortBy;
    if (c.shortBy > 0) {
      EXPECT_THROW(image->GetScanlineTransformation(TPDFImageParameters::Create()), EInvalidGraphic);
      EXPECT_TRUE(owner->BudgetSpent);
      ASSERT_EQ(repository.Messages().size(), 1);
      EXPECT_TRUE(repository.Messages()[0].contains("more data than allowed"));
    } else {
      const TPDFScanlineTransformationResult result =
          image->GetScanlineTransformation(TPDFImageParameters::Create());
      ASSERT_FALSE(result.IsNull());
      EXPECT_EQ(owner->DecodeBudget, 0);
      EXPECT_FALSE(owner->BudgetSpent);
      TPDFScanlineSourceRef copied = TPDFDCTDecoder::CreateScanlineSource(jpeg, kWidth, kHeight, 1);
      EXPECT_TRUE(AllRows(*result.FScanlineSource, kWidth, kHeight) == AllRows(*copied, kWidth, kHeight));
    }
  }
}

}  // namespace

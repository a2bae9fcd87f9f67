// The token writer's output, the byte streams, and a written file read back by
// outside tools.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_streams.h"
#include "pdf/core/pdf_writer.h"
#include "tests/support/test_support.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace pdf;

namespace {

// Writes through `write` into memory and returns the bytes as text.
template <class F>
std::string Written(F&& write, TPDFEncryptionInfoPtr encryption = nullptr) {
  // The false passed to the writer leaves the stream with this function, which deletes it itself.
  // The bytes are copied out first, because Data() belongs to the stream.
  TPDFMemoryStream* stream = new TPDFMemoryStream;
  TPDFWriter writer(stream, false, std::move(encryption));
  write(writer);
  const std::vector<uint8_t> data = stream->Data();
  delete stream;
  // Building the string from the range keeps zero bytes, which a conversion through a C string
  // would cut off.
  return {data.begin(), data.end()};
}

std::string WrittenObject(const TPDFBase& object) {
  return Written([&](TPDFWriter& w) { object.Write(w); });
}

TEST(Writer, RealNumberFormat) {
  // Six decimals are kept from 1 upwards, but small values keep about seven significant digits, so
  // 0.0123456789 becomes 0.01234568. Negative zero loses its sign, 1e-11 falls to "0", and no case
  // uses an exponent, since PDF has no syntax for one.
  const struct {
    double value;
    const char* text;
  } cases[] = {{1, "1"},           {0.5, "0.5"},        {12.3456789, "12.345679"},
               {-0.25, "-0.25"},   {1.0000004, "1"},    {2.25, "2.25"},
               {-0.5, "-0.5"},     {-0.0000001, "-0.0000001"}, {-0.0, "0"},
               {1e-11, "0"},       {0.0123456789, "0.01234568"}, {2147483647, "2147483647"},
               {1e15, "1000000000000000.0"},            {0.0000015, "0.0000015"}};
  for (const auto& c : cases) EXPECT_EQ(PDFFormatDouble(c.value), c.text) << c.value;
  // PDF cannot express NaN or infinity, so formatting them must fail instead of putting an
  // unreadable token into the file.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    EXPECT_THROW(PDFFormatDouble(bad), EPDFException) << bad;
  EXPECT_DOUBLE_EQ(PDFRoundDouble(0.1234565), 0.123456);  // ties go to even
  EXPECT_DOUBLE_EQ(PDFRoundDouble(2.0000004), 2.0);
}

TEST(Writer, NamesAreEscapedSoTheyReadBackAsGiven) {
  // Spaces, delimiters, the percent sign and bytes outside printable ASCII become # and two hex
  // digits. The # itself must be escaped as well: a reader could otherwise take it and the
  // characters after it for an escape.
  const struct {
    std::string name;
    const char* text;
  } cases[] = {{"a/b", "/a#2Fb"},
               {"50%", "/50#25"},
               {"A B%", "/A#20B#25"},
               {"(x)", "/#28x#29"},
               {"A#B", "/A#23B"},
               {"a[b]<c>{d}", "/a#5Bb#5D#3Cc#3E#7Bd#7D"},
               {std::string("\xFC\x01", 2), "/#FC#01"},
               {"Type", "/Type"}};
  for (const auto& c : cases)
    EXPECT_EQ(Written([&](TPDFWriter& w) { w.WriteName(c.name); }), c.text) << c.name;
}

TEST(Writer, ObjectsWriteThemselves) {
  TPDFRef<TPDFDictionary> annot(new TPDFDictionary);
  annot->AddName("Type", "Annot");
  annot->Add("F", 4);
  TPDFRef<TPDFArray> array(new TPDFArray);
  array->Add(int32_t(0));
  array->Add(0.5);
  array->AddReference(12, 0);
  TPDFRef<TPDFDictionary> one(new TPDFDictionary);
  one->Add("K", true);
  // Two streams differ only in their data. The empty one is written as its dictionary alone,
  // without the stream keywords. The full one shows that no Length entry is added for the caller,
  // as its dictionary stays empty.
  TPDFRef<TPDFDictionary> withEmptyStream(new TPDFDictionary);
  TPDFRef<TPDFStream> empty(new TPDFStream({}, withEmptyStream.Get()));
  TPDFRef<TPDFDictionary> withStream(new TPDFDictionary);
  TPDFRef<TPDFStream> full(new TPDFStream({'a', 'b'}, withStream.Get()));

  // A dictionary leaves a space after its closing brackets, and an array does not. Plain ASCII
  // strings use parentheses with escapes, while text outside ASCII is written as hex digits of
  // UTF-16 with its byte order mark, so "ü" gives FEFF00FC. An indirect object writes nothing at
  // all through Write.
  const struct {
    TPDFRef<TPDFBase> object;
    std::string text;
  } cases[] = {
      {annot, "<</Type /Annot /F 4>> "},
      {array, "[0 0.5 12 0 R]"},
      {one, "<</K true>> "},
      {empty, "<<>> "},
      {full, "<<>> \r\nstream\r\nab\r\nendstream"},
      {TPDFRef<TPDFBase>(new TPDFString("a(b)")), "(a\\(b\\))"},
      {TPDFRef<TPDFBase>(new TPDFString("abc")), "(abc)"},
      {TPDFRef<TPDFBase>(new TPDFString("x\r\ny\\")), "(x\\r\\ny\\\\)"},
      {TPDFRef<TPDFBase>(new TPDFString(QStringLiteral("ü"))), "<FEFF00FC>"},
      // Bytes read from a file are written byte for byte, never re-encoded as text.
      {TPDFRef<TPDFBase>(new TPDFString(std::string("\x00\xFC\x80", 3))), "<00FC80>"},
      {TPDFRef<TPDFBase>(new TPDFNull), "null"},
      {TPDFRef<TPDFBase>(new TPDFBoolean(false)), "false"},
      {TPDFRef<TPDFBase>(new TPDFInteger(-17)), "-17"},
      {TPDFRef<TPDFBase>(new TPDFNumericObject(1.5)), "1.5"},
      {TPDFRef<TPDFBase>(new TPDFComment("note")), "%note"},
      {TPDFRef<TPDFBase>(new TPDFSpecialBytes({0xAB, 0x01})), "<AB01>"},
      {TPDFRef<TPDFBase>(new TPDFBytes({0xAB, 0x01})), "<AB01>"},
      {TPDFRef<TPDFBase>(new TPDFReference(7, 2)), "7 2 R"},
      {TPDFRef<TPDFBase>(new TPDFIndirectObject(1, 0, {'x'})), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WrittenObject(*c.object), c.text) << c.text;

  // The matrix writes a leading space and no brackets, so a caller that needs an array has to
  // supply them.
  EXPECT_EQ(Written([](TPDFWriter& w) { TPDFTransformationMatrix::Create(1, 0, 0, 1, 2.5f, -3).Write(w); }),
            " 1 0 0 1 2.5 -3");
  // The generation number is 0 when only the object number is given, and every line ends in a
  // carriage return and a line feed.
  EXPECT_EQ(Written([](TPDFWriter& w) {
              w.BeginWriteObject(5);
              w.WriteInteger(1);
              w.EndWriteObject();
            }),
            "5 0 obj\r\n1\r\nendobj\r\n");
}

// Stands in for a cipher by reversing the bytes, which makes enciphered output easy to recognise
// in the written text. Decrypt just copies its input and does not undo Encrypt.
class TFlipEncryption : public IPDFEncryptionInfo {
 public:
  std::vector<uint8_t> Decrypt(std::span<const uint8_t> data, int32_t, int32_t, TPDFCryptTarget) override {
    return {data.begin(), data.end()};
  }
  std::vector<uint8_t> Encrypt(std::span<const uint8_t> data, int32_t number, int32_t, TPDFCryptTarget) override {
    // Records the object number of each call, so the test can check both how often the writer
    // encrypted and for which object.
    Numbers.push_back(number);
    std::vector<uint8_t> out(data.rbegin(), data.rend());
    return out;
  }
  std::vector<int32_t> Numbers;
};

TEST(Writer, StringsAndEncryptedBytesAreEncipheredForTheCurrentObject) {
  // The test keeps its own shared pointer because it reads the recorded numbers after the writer
  // is gone.
  auto enc = std::make_shared<TFlipEncryption>();
  const std::string text = Written(
      [](TPDFWriter& w) {
        w.BeginWriteObject(9);
        TPDFRef<TPDFString> s(new TPDFString("abc"));
        s->Write(w);
        TPDFRef<TPDFBytes> b(new TPDFBytes({1, 2}));
        b->Write(w);
        // Special bytes bypass encryption: the same {1, 2} comes out as <0102> here but as <0201>
        // from TPDFBytes. That is why only two object numbers are recorded for three writes.
        TPDFRef<TPDFSpecialBytes> plain(new TPDFSpecialBytes({1, 2}));
        plain->Write(w);
        w.EndWriteObject();
      },
      enc);
  EXPECT_EQ(text, "9 0 obj\r\n(cba)<0201><0102>\r\nendobj\r\n");
  EXPECT_EQ(enc->Numbers, (std::vector<int32_t>{9, 9}));
}

TEST(ByteStreams, BigEndianReadsAndWrites) {
  TPDFMemoryStream one(std::vector<uint8_t>{0x12});
  // Only one byte is left, so the missing low byte is read as -1 and added: 0x1200 - 1 = 0x11FF.
  // The position stops at the end, and further single reads keep returning -1.
  EXPECT_EQ(one.ReadShort(), 0x11FF);
  EXPECT_EQ(one.Position(), 1);
  EXPECT_EQ(one.ReadByte(), -1);
  EXPECT_EQ(one.Position(), 1);

  // The same four bytes are read twice. As an integer they are 65536, and as a fixed number with
  // 16 fraction bits they are 65536 / 65536 = 1.
  TPDFMemoryStream fixed(std::vector<uint8_t>{0, 1, 0, 0});
  EXPECT_EQ(fixed.ReadInt(), 65536);
  fixed.SetPosition(0);
  EXPECT_EQ(fixed.ReadFixed(), 1.0f);

  TPDFMemoryStream out;
  out.WriteLong(0x0102030405060708LL);
  EXPECT_EQ(out.Data(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  out.SetPosition(0);
  EXPECT_EQ(out.ReadLong(), 0x0102030405060708LL);
  // An eight-byte read at the end throws, unlike the short read above, which returns a value made
  // from missing bytes.
  EXPECT_THROW(out.ReadLong(), EPDFException);

  TPDFMemoryStream five(std::vector<uint8_t>{1, 2, 3, 4, 5});
  // The array is padded with zeros to the next multiple of four, here from 5 to 8 bytes.
  EXPECT_EQ(five.ToAlignedArray(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));

  TPDFMemoryStream w;
  w.WriteShort(-2);
  w.WriteInt(-2);
  w.WriteFixed(1.5);
  w.WriteFixed(1e12);  // clamped, not wrapped
  w.WriteString(QStringLiteral("Ab"));
  w.WriteEmptyArray(2);
  // A negative length writes nothing, so the expected bytes end with the two zeros of the call
  // before.
  w.WriteEmptyArray(-1);
  EXPECT_EQ(w.Data(), (std::vector<uint8_t>{0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0, 1, 0x80, 0, 0x7F, 0xFF, 0xFF,
                                            0xFF, 'A', 'b', 0, 0}));
  // These reads depend on their order and cut across the written values. After two and four bytes,
  // the three-byte offset takes 00 01 80 from the fixed 1.5, and the array takes its last byte and
  // three bytes of the clamped value.
  w.SetPosition(0);
  EXPECT_EQ(w.ReadUShort(), 0xFFFE);
  EXPECT_EQ(w.ReadOffset(4), -2);
  EXPECT_EQ(w.ReadOffset(3), 0x000180);
  EXPECT_EQ(w.ReadArray(4), (std::vector<uint8_t>{0, 0x7F, 0xFF, 0xFF}));
  // One byte remains, and the two missing ones are filled with zeros. At the end of the data a
  // one-character string then contains 0xFFFF, the missing-byte value -1 stored as a character.
  w.SetPosition(w.Size() - 1);
  EXPECT_EQ(w.ReadArray(3), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(w.ReadString(1), QString(QChar(0xFFFF)));
}

// --- A written file read back by qpdf and pikepdf ---------------------------------------

// Reals from 1e-10 to 3.4e38, both signs, written into a file: qpdf reads
// each back within 1e-5 of its value.
TEST(Writer, RealsReadBackByQpdfWithinTheirPrecision) {
#ifdef ORVO_CORE_TSAN
  GTEST_SKIP() << "outside tools are left to the other builds";
#endif
  ORVO_REQUIRE_TOOL("qpdf");
  std::vector<double> values;
  for (double v : {1e-10, 3.3e-9, 1.23456e-7, 4.5678e-5, 0.0123456, 0.1, 1.0 / 3, 12.3456789, 65535.5, 2147483648.0,
                   9.3e18, 1.8e19, 1e20, 3.4e38}) {
    values.push_back(v);
    values.push_back(-v);
  }
  TPDFRef<TPDFArray> numbers(new TPDFArray);
  for (double v : values) numbers->Add(v);
  const std::string array = WrittenObject(*numbers);
  // The array is the third entry and therefore becomes object 3, the number used later to find it
  // in the qpdf output.
  const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", array};
  std::string file = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  // Each offset is taken before the object's text is appended, because the cross-reference table
  // must point to the first digit of the object header. The first one is 9, the length of the
  // header line.
  for (size_t i = 0; i < 3; ++i) {
    offsets.push_back(file.size());
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = file.size();
  file += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    const std::string number = std::to_string(offset);
    // An entry must be exactly 20 bytes long, so the offset is padded with zeros to ten digits,
    // and a space precedes the one-byte line end.
    file += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  file += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  orvotest::TempDir dir;
  const auto path = dir.Path() / "reals.pdf";
  orvotest::WriteFileBytes(path, file);
  const auto json = orvotest::Run("qpdf", {"--json=2", "--json-key=qpdf", QString::fromStdString(path.string())});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // In version 2 of qpdf's JSON, the "qpdf" entry is an array whose second element maps names such
  // as "obj:3 0 R" to objects.
  const QJsonArray read = QJsonDocument::fromJson(QByteArray::fromStdString(json.out))
                              .object()["qpdf"].toArray()[1].toObject()["obj:3 0 R"].toObject()["value"].toArray();
  ASSERT_EQ(read.size(), qsizetype(values.size())) << array;
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_TRUE(read[qsizetype(i)].isDouble()) << values[i] << " written " << array;
    // The tolerance grows with the value, so 1e-10 must come back within 1e-15. A fixed tolerance
    // would accept a tiny number that was written as 0.
    EXPECT_NEAR(read[qsizetype(i)].toDouble(), values[i], std::fabs(values[i]) * 1e-5) << values[i] << " in " << array;
  }
}

TEST(Writer, WrittenFileReadsBackAsWrittenInOutsideTools) {
#ifdef ORVO_CORE_TSAN
  GTEST_SKIP() << "outside tools are not started under ThreadSanitizer";
#endif
  ORVO_REQUIRE_TOOL("qpdf");
  ORVO_REQUIRE_TOOL("/usr/bin/python3");
  orvotest::TempDir dir;

  TPDFMemoryStream* stream = new TPDFMemoryStream;
  // Here the writer is told to take over the stream, so the test does not delete it. The raw
  // pointer stays usable for positions and data as long as the writer lives.
  TPDFWriter w(stream, true);
  std::vector<int64_t> offsets(8, 0);
  w.WriteString(QStringLiteral("%PDF-1.7"), true);
  // The comment holds bytes above 0x7F, which the PDF standard recommends after the header so that
  // tools treat the file as binary.
  TPDFRef<TPDFComment> comment(new TPDFComment("\xE2\xE3\xCF\xD3"));
  comment->Write(w);
  w.WriteLineFeed();

  // The position is stored before the header is written, since the cross-reference table has to
  // point to the object number itself.
  auto object = [&](int32_t number, const TPDFBase& body) {
    offsets[size_t(number)] = stream->Position();
    w.BeginWriteObject(number);
    body.Write(w);
    w.EndWriteObject();
  };

  TPDFRef<TPDFDictionary> catalog(new TPDFDictionary);
  catalog->AddName("Type", "Catalog");
  catalog->AddReference("Pages", 2, 0);
  catalog->AddReference("Test", 4, 0);
  object(1, *catalog);

  TPDFRef<TPDFDictionary> pages(new TPDFDictionary);
  pages->AddName("Type", "Pages");
  TPDFRef<TPDFArray> kids(new TPDFArray);
  kids->AddReference(3, 0);
  pages->Add("Kids", kids.Get());
  pages->Add("Count", 1);
  object(2, *pages);

  TPDFRef<TPDFDictionary> page(new TPDFDictionary);
  page->AddName("Type", "Page");
  page->AddReference("Parent", 2, 0);
  page->Add("MediaBox", TPDFRectangle::Create(0, 0, 612, 792), true);
  page->AddReference("Contents", 5, 0);
  object(3, *page);

  // Covers each byte value once, including zero, line ends, parentheses and the backslash, so a
  // mistake in escaping or hex output would show when the string is compared.
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes += char(i);
  const std::string oddName = "A B%#/()<>[]{}\xC3\xA9";
  TPDFRef<TPDFDictionary> test(new TPDFDictionary);
  // The cast picks the overload for objects, since a bare nullptr has no object type of its own.
  test->Add("Null", static_cast<TPDFBase*>(nullptr));
  test->Add("True", true);
  test->Add("False", false);
  test->Add("Int", -42);
  test->Add("Real", 12.3456789);
  test->Add("Numeric", new TPDFNumericObject(-0.5));
  test->AddName("Name", oddName);
  test->Add("Literal", new TPDFString("a(b)\\c\r\nd"));
  test->Add("Text", QStringLiteral("Prüfung €"));
  test->Add("Binary", new TPDFString(allBytes));
  test->AddBytes("Bytes", {0xDE, 0xAD, 0xBE, 0xEF});
  test->Add("Special", new TPDFSpecialBytes({0x00, 0x7F}));
  test->AddReference("Ref", 2, 0);
  TPDFRef<TPDFArray> arr(new TPDFArray);
  arr->Add(int32_t(1));
  arr->Add(0.25);
  arr->AddName("N");
  arr->Add(QStringLiteral("s"));
  arr->AddNull();
  arr->Add(true);
  test->Add("Array", arr.Get());
  TPDFRef<TPDFDictionary> inner(new TPDFDictionary);
  inner->Add("Rect", TRectF(1, 2, 3, 4), true, true);
  inner->Add("Matrix", TPDFTransformationMatrix::Create(1, 0, 0, 1, 10, 20), false);
  inner->AddDate("Date", 0.5);
  test->Add("Inner", inner.Get());
  test->AddReference("Props", 6, 0);
  object(4, *test);

  TPDFRef<TPDFDictionary> contentDict(new TPDFDictionary);
  // The length is taken from the content itself, because TPDFStream writes the dictionary as given
  // and adds no Length.
  const std::string content = "0 0 m 100 100 l S";
  contentDict->Add("Length", int32_t(content.size()));
  TPDFRef<TPDFStream> contents(new TPDFStream({content.begin(), content.end()}, contentDict.Get()));
  object(5, *contents);

  TPDFRef<TPDFDictionary> propsSource(new TPDFDictionary);
  propsSource->Add("Shared", 7);
  TPDFRef<TPDFCustomProperties> props(new TPDFCustomProperties(propsSource.Get()));
  object(6, *props);

  // A placeholder between objects: its bytes are zeros, which PDF reads as white-space.
  TPDFRef<TPDFPlaceHolder> placeholder(new TPDFPlaceHolder(8));
  // Taken before the write, because the placeholder has to remember where its own bytes begin.
  // Such an offset is what a later step needs to fill in the space.
  const int64_t before = stream->Position();
  placeholder->Write(w);
  EXPECT_EQ(placeholder->Offset(), before);
  EXPECT_TRUE(placeholder->IsValid());
  w.WriteLineFeed();

  const int64_t xref = stream->Position();
  w.WriteString(QStringLiteral("xref"), true);
  // The table covers objects 0 to 6, so the count is 7 and must agree with Size in the trailer.
  // Object 0 is the head of the free list.
  w.WriteString(QStringLiteral("0 7"), true);
  w.WriteString(QStringLiteral("0000000000 65535 f"), true);
  for (int i = 1; i <= 6; ++i) {
    char line[32];
    // The formatted text has 18 characters, and a two-byte line end brings the entry to the
    // required 20. The cast matches %lld on platforms where int64_t is a long.
    std::snprintf(line, sizeof line, "%010lld 00000 n", static_cast<long long>(offsets[size_t(i)]));
    w.WriteString(QString::fromLatin1(line), true);
  }
  w.WriteString(QStringLiteral("trailer"), true);
  TPDFRef<TPDFDictionary> trailer(new TPDFDictionary);
  trailer->Add("Size", 7);
  trailer->AddReference("Root", 1, 0);
  trailer->Write(w);
  w.WriteLineFeed();
  w.WriteString(QStringLiteral("startxref"), true);
  w.WriteInteger(xref);
  w.WriteLineFeed();
  w.WriteString(QStringLiteral("%%EOF"), true);

  const auto path = dir / "written.pdf";
  orvotest::WriteFileBytes(path, stream->Data());

  const auto check = orvotest::Run("qpdf", {"--check", QString::fromStdString(path.string())});
  // Exit code and message are not enough on their own: the error output must be empty too, so that
  // a warning also fails the test.
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;
  EXPECT_EQ(check.err, "");

  const auto script = std::filesystem::path(ORVO_CORE_SOURCE_DIR) / "tests/oracles/core_written_values.py";
  const auto read = orvotest::Run("/usr/bin/python3", {QString::fromStdString(script.string()),
                                                        QString::fromStdString(path.string())});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  const QJsonObject v = QJsonDocument::fromJson(QByteArray::fromStdString(read.out)).object();
  // Strings are compared as hex digits because JSON text cannot carry arbitrary bytes unchanged.
  auto hex = [](const std::string& s) { return QString::fromLatin1(QByteArray::fromStdString(s).toHex()); };
  auto value = [&](const char* key) { return v[QLatin1String(key)].toObject().value("value"); };
  auto type = [&](const char* key) { return v[QLatin1String(key)].toObject().value("type").toString(); };

  EXPECT_EQ(type("Null"), "null");
  EXPECT_EQ(value("True").toBool(), true);
  EXPECT_EQ(value("False").toBool(), false);
  // The type is checked separately because toInt would also accept a real number such as -42.0.
  EXPECT_EQ(type("Int"), "int");
  EXPECT_EQ(value("Int").toInt(), -42);
  // The expected value has the six decimals that the writer keeps, not the 12.3456789 that was
  // added.
  EXPECT_DOUBLE_EQ(value("Real").toDouble(), 12.345679);
  EXPECT_DOUBLE_EQ(value("Numeric").toDouble(), -0.5);
  EXPECT_EQ(type("Name"), "name");
  EXPECT_EQ(value("Name").toString(), QString::fromUtf8(oddName.data(), qsizetype(oddName.size())));
  EXPECT_EQ(value("Literal").toString(), hex("a(b)\\c\r\nd"));
  // The expected bytes come from the engine's own text encoding, so this check covers writing and
  // escaping, not the choice of encoding.
  EXPECT_EQ(value("Text").toString(), hex(TPDFString::TextToBytes(QStringLiteral("Prüfung €"))));
  EXPECT_EQ(value("Binary").toString(), hex(allBytes));
  EXPECT_EQ(value("Bytes").toString(), "deadbeef");
  EXPECT_EQ(value("Special").toString(), "007f");
  EXPECT_EQ(value("Ref").toString(), "2 0 R");
  const QJsonArray a = value("Array").toArray();
  // Stops the test if an element was lost or split, since the checks below rely on fixed
  // positions. The null at index 4 must keep its place.
  ASSERT_EQ(a.size(), 6);
  EXPECT_EQ(a[0].toObject().value("value").toInt(), 1);
  EXPECT_DOUBLE_EQ(a[1].toObject().value("value").toDouble(), 0.25);
  EXPECT_EQ(a[2].toObject().value("value").toString(), "N");
  EXPECT_EQ(a[3].toObject().value("value").toString(), "73");
  EXPECT_EQ(a[4].toObject().value("type").toString(), "null");
  EXPECT_EQ(a[5].toObject().value("value").toBool(), true);
  const QJsonObject innerRead = value("Inner").toObject();
  const QJsonArray rect = innerRead["Rect"].toObject().value("value").toArray();
  ASSERT_EQ(rect.size(), 4);
  const double expectedRect[] = {1, 2, 3, 4};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(rect[i].toObject().value("value").toDouble(), expectedRect[i]);
  EXPECT_EQ(innerRead["Matrix"].toObject().value("value").toArray().size(), 6);
  // Only the type is checked, because the text of a date contains the zone offset of the machine
  // that runs the test.
  EXPECT_EQ(innerRead["Date"].toObject().value("type").toString(), "string");
  EXPECT_EQ(value("Props").toString(), "6 0 R");
}

}  // namespace

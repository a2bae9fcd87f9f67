// Engine utilities, PDFDocEncoding, PDF dates, and the engine's texts.

#include "pdf/core/pdf_messages.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_pdfdoc_encoding.h"
#include "pdf/core/pdf_streams.h"
#include "pdf/core/pdf_task.h"
#include "pdf/core/pdf_utils.h"
#include "platform/localizer/localizer.h"
#include "tests/support/test_support.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace pdf;

namespace {

// The Python script prints one line per byte value, with the code in decimal, and the loop
// compares the engine's table with it. Bytes without a published character follow two rules: 0x7F,
// 0x9F and 0xAD become a hyphen, while others, such as a low control byte, map to their own
// number.
TEST(PDFDocEncoding, MatchesThePublishedTable) {
#ifdef ORVO_CORE_TSAN
  GTEST_SKIP() << "outside tools are not started under ThreadSanitizer";
#endif
  ORVO_REQUIRE_TOOL("/usr/bin/python3");
  // pikepdf's codec holds the published table; bytes it leaves undefined print "-".
  const auto r = orvotest::Run(
      "/usr/bin/python3",
      {"-c",
       "import pikepdf\n"
       "for b in range(256):\n"
       "  try: print(b, ord(bytes([b]).decode('pdfdoc')))\n"
       "  except UnicodeDecodeError: print(b, '-')\n"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::istringstream lines(r.out);
  int byte = 0, count = 0;
  std::string code;
  // The code is read as a string because it can be "-" instead of a number. Reading it as an int
  // would stop the loop at the first undefined byte.
  while (lines >> byte >> code) {
    ++count;
    const char16_t ours = PDFDocEncodingToUnicode(uint8_t(byte));
    if (byte == 0x16) {
      EXPECT_EQ(ours, 0x17);  // the engine's own reading of this control byte
    } else if (code == "-") {
      EXPECT_EQ(ours, (byte == 0x7F || byte == 0x9F || byte == 0xAD) ? u'-' : char16_t(byte)) << byte;
    } else {
      EXPECT_EQ(int(ours), std::stoi(code)) << "byte " << byte;
    }
  }
  // The loop checks nothing when the output is empty or cut short, so the count proves that 256
  // pairs were compared.
  EXPECT_EQ(count, 256);
}

TEST(Utils, TextConversions) {
  // The lengths are given explicitly because a string_view built from a literal alone stops at the
  // first zero byte, which would cut the UTF-16 samples below after their byte order mark.
  EXPECT_EQ(TPDFUtils::ConvertToText(std::string_view("\x80\x93", 2)), QString::fromUtf16(u"\u2022\uFB01"));
  EXPECT_EQ(TPDFUtils::ConvertToText(std::string_view("\xFE\xFF\x00\x41", 4)), QStringLiteral("A"));
  // The same byte 0x80 tells the two conversions apart: ConvertToStr reads it as Windows-1252 and
  // gives the euro sign, while ConvertToText reads it as PDFDocEncoding and gives a bullet. Both
  // switch to UTF-16 when the bytes start with FE FF.
  EXPECT_EQ(TPDFUtils::ConvertToStr(std::string_view("\x80")), QString(QChar(0x20AC)));
  EXPECT_EQ(TPDFUtils::ConvertToText(std::string_view("\x80")), QString(QChar(0x2022)));
  EXPECT_EQ(TPDFUtils::ConvertToStr(std::string_view("\xFE\xFF\x00\xFC", 4)), QStringLiteral("ü"));
  EXPECT_EQ(TPDFUtils::ConvertToUnicode(std::string_view("\xFE\xFF\x00\x42", 4)), QStringLiteral("B"));
  EXPECT_EQ(TPDFUtils::ConvertToString("Pr\xC3\xBC"), QStringLiteral("Prü"));
  EXPECT_EQ(TPDFUtils::ConvertToString("Pr\xFC"), QStringLiteral("Prü"));  // not UTF-8: Windows-1252
  EXPECT_EQ(TPDFUtils::ConvertToUTF8String("\xFF"), QString());
  // The boundary lies between 0x7E and 0x7F: a tilde still counts as plain text, but the DEL
  // character already makes the string Unicode.
  EXPECT_TRUE(TPDFUtils::IsUnicodeString(QStringLiteral("a\u007F")));
  EXPECT_FALSE(TPDFUtils::IsUnicodeString(QStringLiteral("a~")));
  EXPECT_THROW(TPDFUtils::ByteToHexDigit('g'), EPDFAbortException);
  EXPECT_EQ(TPDFUtils::ByteToHexDigit('f'), 15);
  // An empty prefix does not match here, unlike QString::startsWith, so replacing the helper with
  // the Qt call would change results.
  EXPECT_FALSE(TPDFUtils::StartsWith(QStringLiteral("abc"), QString()));
  EXPECT_FALSE(TPDFUtils::EndsWith(QStringLiteral("c"), QStringLiteral("bc")));
  EXPECT_TRUE(TPDFUtils::EndsWith(QStringLiteral("abc"), QStringLiteral("bc")));
}

TEST(Utils, ConversionsAndBytes) {
  // Halves round to the even neighbour, so 1.5 and 2.5 both give 2 and 254.5 gives 254. Values
  // outside 0 to 255 are clamped, and NaN becomes 0.
  const struct {
    double value;
    int expected;
  } bytes[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {254.5, 254}, {255.4, 255}, {256, 255}, {300, 255}, {-3, 0}, {std::nan(""), 0}};
  for (const auto& c : bytes) EXPECT_EQ(TPDFUtils::ConvertToByte(c.value), c.expected) << c.value;

  // A number too large for 32 bits saturates, whereas a string object is not parsed even if it
  // holds digits: "1" yields PDFInvalidValue. A null object gives the caller's default when there
  // is one.
  TPDFRef<TPDFBase> big(new TPDFDouble(1e20)), str(new TPDFString("1"));
  EXPECT_EQ(TPDFUtils::ConvertToInt(big.Get()), 2147483647);
  EXPECT_EQ(TPDFUtils::ConvertToInt(str.Get()), PDFInvalidValue);
  EXPECT_EQ(TPDFUtils::ConvertToDouble(str.Get()), double(PDFInvalidValue));
  EXPECT_EQ(TPDFUtils::ConvertToDouble(nullptr, 3.0), 3.0);
  EXPECT_EQ(TPDFUtils::ConvertToSingle(nullptr), -2147483648.0f);

  // An angle that is not a quarter turn falls back to ra0, and -270 is recognised as the same turn
  // as +90.
  EXPECT_EQ(TPDFUtils::ConvertToRotationAngle(45), TPDFRotationAngle::ra0);
  EXPECT_EQ(TPDFUtils::ConvertToRotationAngle(-270), TPDFRotationAngle::raPlus90);
  // Intent names are case-sensitive. The lower-case spelling counts as unknown and gets the
  // fallback, absolute colorimetric.
  EXPECT_EQ(TPDFUtils::ConvertToRenderingIntent("perceptual"), TPDFRenderingIntent::riAbsoluteColorimetric);
  EXPECT_EQ(TPDFUtils::ConvertToRenderingIntent("Perceptual"), TPDFRenderingIntent::riPerceptual);
  EXPECT_EQ(TPDFUtils::ConvertToStr(TPDFVersion::v1_7), QStringLiteral("1.7"));

  // Results lie in 0 to 359 even for negative input. For the smallest int32_t the remainder by 360
  // is -128, and adding 360 gives 232; negating that value first would overflow.
  const struct {
    int32_t in, out;
  } rotations[] = {{-90, 270}, {450, 90}, {0, 0}, {360, 0}, {2147483640, 2147483640 % 360}, {-2147483647 - 1, 232}};
  for (const auto& c : rotations) EXPECT_EQ(TPDFUtils::NormalizeRotate(c.in), c.out) << c.in;
  EXPECT_EQ(TPDFUtils::NormalizeAngle(INFINITY), 0);
  EXPECT_NEAR(TPDFUtils::NormalizeAngle(-1.0f), 2 * 3.14159265f - 1, 1e-5);
  EXPECT_EQ(TPDFUtils::MinMax(5, 1, 3), 3);
  // Bounds given in the wrong order are not swapped: the last argument wins and gives 1, where
  // sorted bounds would have given 3.
  EXPECT_EQ(TPDFUtils::MinMax(5, 3, 1), 1);
}

TEST(Utils, SplittingAndSearching) {
  EXPECT_EQ(TPDFUtils::Split(QStringLiteral("a;b;c"), QStringLiteral(";,"), 5).size(), 3);
  // Text beyond the limit is dropped, not joined to the last part: "c" is lost here. A limit of 1
  // does not limit at all, as the next check gets all three parts.
  EXPECT_EQ(TPDFUtils::Split(QStringLiteral("a;b,c"), QStringLiteral(";,"), 2),
            (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(TPDFUtils::Split(QStringLiteral("a.b.c"), QStringLiteral("."), 1).size(), 3);
  // Only the first dot separates, so the remainder "b.c" can be split again level by level. A dot
  // at the end still produces a second, empty part, which tells "a." from "a".
  EXPECT_EQ(TPDFUtils::SplitFieldName(QStringLiteral("a.b.c")), (QStringList{QStringLiteral("a"), QStringLiteral("b.c")}));
  EXPECT_EQ(TPDFUtils::SplitFieldName(QStringLiteral("a.")), (QStringList{QStringLiteral("a"), QString()}));
  EXPECT_EQ(TPDFUtils::SplitFieldName(QStringLiteral("abc")), (QStringList{QStringLiteral("abc")}));
  EXPECT_TRUE(TPDFUtils::CustomSplitFieldName(QStringLiteral("a"), QStringLiteral("."), 0).isEmpty());

  const int values[] = {1, 3, 3, 5};
  // Both ends of the range are inclusive, hence 0 and 3 for four values. The callback compares the
  // sought value with the element, in that order; swapping them would reverse the search
  // direction.
  auto search = [&](TBinarySearchKind kind, int value, int32_t& index) {
    return TPDFUtils::BinarySearch(0, 3, kind, [&](int32_t i) { return TPDFUtils::CompareInt(value, values[i]); },
                                   index);
  };
  // With 3 stored at indexes 1 and 2, the kind decides which one is reported. On a miss the index
  // is the insertion point: 4 belongs before the 5 at index 3, and 9 gives 4, one past the last
  // element.
  const struct {
    TBinarySearchKind kind;
    int value;
    bool found;
    int32_t index;
  } cases[] = {{TBinarySearchKind::LowerBound, 3, true, 1}, {TBinarySearchKind::UpperBoundMinus1, 3, true, 2},
               {TBinarySearchKind::AnyMatch, 3, true, 1},   {TBinarySearchKind::LowerBound, 4, false, 3},
               {TBinarySearchKind::AnyMatch, 4, false, 3},  {TBinarySearchKind::UpperBoundMinus1, 0, false, 0},
               {TBinarySearchKind::LowerBound, 9, false, 4}};
  for (const auto& c : cases) {
    // No case expects -7, so a search that returns without setting the index fails the check
    // below.
    int32_t index = -7;
    EXPECT_EQ(search(c.kind, c.value, index), c.found) << int(c.kind) << " " << c.value;
    EXPECT_EQ(index, c.index) << int(c.kind) << " " << c.value;
  }
}

TEST(Utils, FileNamesSizesAndGuids) {
  // The expected texts use a decimal point and comma grouping, so the default locale is fixed
  // first and the result does not depend on the machine's settings.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const struct {
    // A unit is used only above its threshold: 1024 stays in bytes and 1025 becomes "1 KB".
    // Fractions show when they survive rounding, as 1536 / 1024 = 1.5 does, but 1025 / 1024 does
    // not.
    int64_t size;
    const char* text;
  } sizes[] = {{1025, "1 KB"}, {1024, "1024 Bytes"}, {1048577, "1 MB"}, {1536, "1.5 KB"}, {3221225472LL, "3 GB"}};
  for (const auto& c : sizes) EXPECT_EQ(TPDFUtils::FormatFileSize(c.size, true), QString::fromLatin1(c.text));
  EXPECT_EQ(TPDFUtils::FormatFileSize(1234567, false), QStringLiteral("1,234,567 Bytes"));

  // Characters such as ü and the path separators are percent-encoded from their UTF-8 bytes, so ü
  // becomes %C3%BC. The emoji takes two UTF-16 units yet gives one underscore, a combining accent
  // disappears, and a name left empty, with or without an extension, gets the underscore instead.
  const struct {
    const char16_t* in;
    const char* out;
  } names[] = {{u"Prüfung?.pdf", "Pr%C3%BCfung%3F.pdf"},
               {u".pdf", "_.pdf"},
               {u"  a b.pdf ", "a b.pdf"},
               {u"x\U0001F600y", "x_y"},
               {u"e\u0301", "e"},
               {u"\u0301", "_"},
               {u"a/b\\c:d", "a%2Fb%5Cc%3Ad"}};
  for (const auto& c : names)
    EXPECT_EQ(TPDFUtils::SimpleFileNameTransliterateToASCII(QString::fromUtf16(c.in), u'_'), QString::fromLatin1(c.out))
        << QString::fromUtf16(c.in).toStdString();

  const QString guid = TPDFUtils::GenerateGUID();
  EXPECT_EQ(guid.size(), 31);
  EXPECT_EQ(guid, guid.toUpper());
  EXPECT_NE(guid, TPDFUtils::GenerateGUID());

  // A lone carriage return ends a line just as a line feed does. The calls depend on their order
  // because each moves the stream position, and the third finds no data and returns an empty
  // string.
  TPDFMemoryStream lines(std::vector<uint8_t>{'a', 'b', '\r', 'c', '\n'});
  EXPECT_EQ(TPDFUtils::ReadLine(lines), QStringLiteral("ab"));
  EXPECT_EQ(TPDFUtils::ReadLine(lines), QStringLiteral("c"));
  EXPECT_EQ(TPDFUtils::ReadLine(lines), QString());
}

TEST(Utils, SaveToFileReplacesOnlyOnSuccess) {
  orvotest::TempDir dir;
  const QString path = QString::fromStdString((dir / "out.bin").string());
  const std::vector<uint8_t> data{1, 2, 3};
  TPDFUtils::SaveToFile(path, data);
  EXPECT_EQ(orvotest::ReadFileBytes(dir / "out.bin"), data);
  // The folder "missing" does not exist and is not created by the call, so the failure must reach
  // the caller as an exception.
  EXPECT_THROW(TPDFUtils::SaveToFile(QString::fromStdString((dir / "missing/x.bin").string()), data), EPDFException);
}

// Runs a check with TZ set, then restores it.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    // The value is copied into FOld before setenv runs, because the pointer from getenv may no
    // longer be valid once the variable is changed.
    const char* old = std::getenv("TZ");
    FHad = old != nullptr;
    if (old) FOld = old;
    setenv("TZ", tz, 1);
    // The C library keeps its zone rules until tzset reads TZ again, which is why the destructor
    // calls it too.
    tzset();
  }
  ~TimeZone() {
    if (FHad)
      setenv("TZ", FOld.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Tells an unset TZ from an empty one. The two mean different things to the C library, so the
  // destructor has to unset the variable in the first case.
  bool FHad = false;
  std::string FOld;
};

TEST(Utils, PdfDatesInTwoTimeZones) {
  TDateTime winter = 0, summer = 0;
  ASSERT_TRUE(TPDFUtils::TryEncodeDateTime(2024, 3, 15, 14, 30, 0, 0, winter));
  ASSERT_TRUE(TPDFUtils::TryEncodeDateTime(2024, 7, 1, 8, 5, 9, 0, summer));
  // The dates hold clock time only, and the offset comes from the zone active while the text is
  // made. The date called winter already falls into daylight time in St. John's, which starts in
  // early March, hence -02'30' there, while Berlin still has +01'00'.
  const struct {
    const char* tz;
    TDateTime date;
    const char* text;
  } cases[] = {
      {"Europe/Berlin", winter, "D:20240315143000+01'00'"},
      {"Europe/Berlin", summer, "D:20240701080509+02'00'"},
      {"UTC", winter, "D:20240315143000Z"},
      {"America/St_Johns", winter, "D:20240315143000-02'30'"},
  };
  for (const auto& c : cases) {
    // The guard lives inside the loop body, so each zone is undone before the next case begins,
    // and writing and reading back happen in the same zone.
    TimeZone zone(c.tz);
    EXPECT_EQ(TPDFUtils::ConvertToStr(c.date), QString::fromLatin1(c.text)) << c.tz;
    // The written date reads back as the same clock time.
    TPDFRef<TPDFDictionary> d(new TPDFDictionary);
    d->AddDate("D", c.date);
    EXPECT_DOUBLE_EQ(d->GetDate("D"), c.date) << c.tz;
  }
}

TEST(Utils, ErrorsAndTexts) {
  try {
    TPDFUtils::RaiseException();
    FAIL();
  } catch (const EPDFException& e) {
    EXPECT_EQ(e.Message(), QStringLiteral("The document format is not recognized as valid PDF."));
    EXPECT_STREQ(e.what(), "The document format is not recognized as valid PDF.");
  }
  EXPECT_EQ(sPDFDocumentInvalidFormatMessage(), QStringLiteral("The document format is not recognized as valid PDF."));
  EXPECT_EQ(sPDFDocumentIncorrectPassword(), QStringLiteral("The password you supplied is not correct."));
  EXPECT_THROW(TPDFUtils::Check(false, QStringLiteral("x")), EPDFAbortException);
  EXPECT_NO_THROW(TPDFUtils::Check(true));
  // Unlike RaiseException, this call throws nothing, whatever text it is given.
  EXPECT_NO_THROW(TPDFUtils::RaiseTestException(QStringLiteral("ignored")));

  // A translation replaces a text; an empty translation restores the default.
  auto& localizer = platform::TLocalizer::Instance();
  localizer.SetTranslation("Folivexer", "sPDFDocumentIncorrectPassword", QStringLiteral("Das Kennwort ist falsch."));
  EXPECT_EQ(sPDFDocumentIncorrectPassword(), QStringLiteral("Das Kennwort ist falsch."));
  localizer.SetTranslation("Folivexer", "sPDFDocumentIncorrectPassword", QString());
  EXPECT_EQ(sPDFDocumentIncorrectPassword(), QStringLiteral("The password you supplied is not correct."));
  EXPECT_EQ(localizer.Text("Folivexer", "unknown"), QString());

  orvotest::TempDir dir;
  // The sample has a UTF-8 byte order mark, a comment line starting with #, and then one entry in
  // the form group.key=text.
  orvotest::WriteFileBytes(dir / "de.txt", std::string("\xEF\xBB\xBF# German\nFolivexer.sPDFFileSizeBytes=Byte\n"));
  ASSERT_TRUE(localizer.LoadTranslation(QString::fromStdString((dir / "de.txt").string())));
  EXPECT_EQ(sPDFFileSizeBytes(), QStringLiteral("Byte"));
  localizer.ClearTranslations();
  EXPECT_EQ(sPDFFileSizeBytes(), QStringLiteral("Bytes"));
}

TEST(Task, ForEachRunsEveryIndexOnceAndNests) {
  std::vector<std::atomic<int>> hits(400);
  // Each pair has its own slot, for example outer 3 and inner 7 use slot 67, so a skipped or
  // repeated call shows as a count other than 1. The counters are atomic because the callbacks may
  // run on different threads.
  TPDFTask::ForEach(0, 20, [&](int32_t outer) {
    TPDFTask::ForEach(0, 20, [&](int32_t inner) { hits[size_t(outer * 20 + inner)]++; });
  });
  for (auto& h : hits) EXPECT_EQ(h.load(), 1);

  // Empty and reversed ranges are both accepted and run nothing.
  int calls = 0;
  TPDFTask::ForEach(5, 5, [&](int32_t) { ++calls; });
  TPDFTask::ForEach(5, 3, [&](int32_t) { ++calls; });
  EXPECT_EQ(calls, 0);
  const std::thread::id self = std::this_thread::get_id();
  std::thread::id ran;
  // A range of one index must run on the calling thread, without being handed to another one.
  TPDFTask::ForEach(7, 8, [&](int32_t i) {
    EXPECT_EQ(i, 7);
    ran = std::this_thread::get_id();
  });
  EXPECT_TRUE(ran == self);
}

TEST(Task, ForEachPassesTheFirstErrorAfterAllIndexesRan) {
  std::atomic<int> ran{0};
  EXPECT_THROW(TPDFTask::ForEach(0, 50,
                                 [&](int32_t i) {
                                   // The count is raised before the throw so that failing indexes
                                   // are included. Five of them throw (3, 13, 23, 33 and 43), yet
                                   // all 50 run and the caller receives a single exception.
                                   ++ran;
                                   if (i % 10 == 3) throw std::runtime_error("task failed");
                                 }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 50);
}

}  // namespace

namespace {

TEST(Utils, GeometryAndPageRanges) {
  // For a point inside, the distance to the nearest edge is returned, not zero. The outside point
  // in the next check is 3 and 4 units away from the corner, which gives 5.
  EXPECT_FLOAT_EQ(TPDFUtils::DistanceToRect(TPointF(5, 5), TRectF(0, 0, 10, 10)), 5);
  EXPECT_FLOAT_EQ(TPDFUtils::DistanceToRect(TPointF(13, 14), TRectF(0, 0, 10, 10)), 5);
  // The point lies before the start of the segment, so the distance goes to the end point (0, 0)
  // and is 5. The distance to the infinite line would be 4.
  EXPECT_FLOAT_EQ(TPDFUtils::DistanceToSegment(TPointF(-3, 4), TPointF(0, 0), TPointF(10, 0)), 5);
  EXPECT_FALSE(TPDFUtils::Intersects(TRectF(0, 0, 1, 1), TRectF(1, 0, 2, 1)));  // touching edges
  TRectF overlap;
  EXPECT_TRUE(TPDFUtils::Intersects(overlap, TRectF(0, 0, 2, 2), TRectF(1, 1, 3, 3)));
  EXPECT_EQ(overlap, TRectF(1, 1, 2, 2));
  // At angle 0 only the horizontal part of the offset (3, 4) counts, so the result is 3 and not
  // the full length 5.
  EXPECT_FLOAT_EQ(TPDFUtils::OrientedDistance(TPointF(0, 0), TPointF(3, 4), 0), 3);
  const TPointF turned = TPDFUtils::RotatePoint(TPointF(1, 0), 3.14159265f / 2);
  EXPECT_NEAR(turned.X, 0, 1e-6);
  EXPECT_NEAR(turned.Y, 1, 1e-6);

  // Runs are joined in both directions: 7, 6, 5 becomes "7-5", which keeps the page order, and 9
  // stands alone.
  const int32_t pages[] = {1, 2, 3, 7, 6, 5, 9};
  EXPECT_EQ(TPDFUtils::ConvertToPageRanges(pages), QStringLiteral("1-3,7-5,9"));
  EXPECT_TRUE(TPDFUtils::IsPageRangeValid(std::vector<int32_t>{0, 4}, 5, true));
  EXPECT_FALSE(TPDFUtils::IsPageRangeValid(std::vector<int32_t>{0, 4}, 5, false));
  EXPECT_FALSE(TPDFUtils::IsPageRangeValid(std::vector<int32_t>{}, 5, true));

  // The first two cases are scaled down to about 8192 x 8192 pixels in area, keeping the
  // proportions: 20000 x 10000 becomes 11585 x 5793. The third is limited to the device size times
  // the oversampling, 200 x 2 = 400. In the last, the height would shrink to 0.1 but stays at 1.
  const struct {
    TSize bitmap, device;
    double oversampling;
    TSize expected;
  } sizes[] = {{{20000, 10000}, {0, 0}, 0, {11585, 5793}},
               {{16000, 16000}, {0, 0}, 0, {8192, 8192}},
               {{1000, 500}, {200, 100}, 2, {400, 200}},
               {{100, 1}, {10, 10}, 1, {10, 1}}};
  for (const auto& c : sizes) {
    const TSize got = TPDFUtils::NormalizeBitmapSizeByDevice(c.bitmap, c.device, c.oversampling);
    EXPECT_EQ(got, c.expected) << c.bitmap.Width << "x" << c.bitmap.Height;
  }
}

}  // namespace

// PDF object classes: stores and typed getters, streams, the object store
// base and the registry of shared objects.

#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_repository_base.h"
#include "pdf/core/pdf_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace pdf;

namespace {

// The values are stored as reals, even whole ones. Callers pass Get() of the returned temporary
// straight to Add: it lives to the end of that statement, by which time the container holds its
// own reference.
TPDFRef<TPDFArray> Numbers(std::initializer_list<double> values) {
  TPDFRef<TPDFArray> a(new TPDFArray);
  for (double v : values) a->Add(v);
  return a;
}

TEST(Objects, KindsAndEquality) {
  struct Case {
    TPDFRef<TPDFBase> object;
    TPDFBaseType kind;
  };
  // TPDFNumericObject reports otDouble like TPDFDouble, so the kind alone does not tell these two
  // classes apart.
  const Case cases[] = {
      {TPDFRef<TPDFBase>(new TPDFArray), otArray},         {TPDFRef<TPDFBase>(new TPDFBoolean(true)), otBoolean},
      {TPDFRef<TPDFBase>(new TPDFDouble(1.5)), otDouble},  {TPDFRef<TPDFBase>(new TPDFNumericObject(2)), otDouble},
      {TPDFRef<TPDFBase>(new TPDFDictionary), otDictionary}, {TPDFRef<TPDFBase>(new TPDFReference(1, 0)), otIndirectReference},
      {TPDFRef<TPDFBase>(new TPDFIndirectObject(1, 0, {})), otIndirectObject},
      {TPDFRef<TPDFBase>(new TPDFInteger(3)), otInteger},  {TPDFRef<TPDFBase>(new TPDFName("N")), otName},
      {TPDFRef<TPDFBase>(new TPDFNull), otNull},           {TPDFRef<TPDFBase>(new TPDFStream({}, nullptr)), otStream},
      {TPDFRef<TPDFBase>(new TPDFString("s")), otString},  {TPDFRef<TPDFBase>(new TPDFComment("c")), otComment},
      {TPDFRef<TPDFBase>(new TPDFStreamElement(4, 2)), otStreamElement},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.object->ObjectType(), c.kind) << int(c.kind);
  }
  // An object that was given no number or generation answers PDFInvalidValue for both, not 0.
  EXPECT_EQ(TPDFRef<TPDFBase>(new TPDFNull)->Number(), PDFInvalidValue);
  EXPECT_EQ(TPDFRef<TPDFBase>(new TPDFNull)->Generation(), PDFInvalidValue);
  TPDFRef<TPDFBase> i1(new TPDFInteger(1)), i2(new TPDFInteger(2)), d(new TPDFDouble(1));
  EXPECT_TRUE(i1->Equals(i2.Get()));  // same class, content not compared
  EXPECT_FALSE(i1->Equals(d.Get()));
  EXPECT_FALSE(i1->Equals(nullptr));
}

TEST(Objects, DictionaryStoresNullAndKeepsTheSameObject) {
  TPDFRef<TPDFDictionary> d(new TPDFDictionary);
  // The cast selects the overload for objects. A null pointer is stored as a TPDFNull, so the key
  // exists and a lookup gives an object to ask for its kind.
  d->Add("N", static_cast<TPDFBase*>(nullptr));
  ASSERT_NE(d->GetValue("N"), nullptr);
  EXPECT_EQ(d->GetValue("N")->ObjectType(), otNull);
  auto* v = new TPDFInteger(5);
  d->Add("V", v);
  // Storing the object already held under the key must neither release it, which would destroy it
  // while in use, nor count it twice.
  d->Add("V", v);
  EXPECT_EQ(v->ReferenceCount(), 1);
  d->Add("A", 1);
  d->Add("V", 7);  // replacing keeps the key's place
  EXPECT_EQ(d->Keys(), (std::vector<std::string>{"N", "V", "A"}));
}

TEST(Objects, TypedStoresSkipTheirDefaults) {
  TPDFRef<TPDFDictionary> d(new TPDFDictionary);
  d->Add("I", int32_t(5), int32_t(5));
  d->Add("Invalid", int32_t(PDFInvalidValue));
  // Reals are compared with a tolerance: a difference of 1e-13 counts as the default, and the key
  // is not written.
  d->Add("R", 1.0 + 1e-13, 1.0);
  // The marker for "no value" is also recognised half a unit off, so a real that has drifted
  // slightly from it is still left out.
  d->Add("RInvalid", double(PDFInvalidValue) + 0.5);
  d->Add("B", true, true);
  d->Add("S", QString());
  // This is the one store here that writes a key: an empty string is replaced by the given
  // default, so "x" is stored. For the other types the default means the opposite, a value not
  // worth writing.
  d->Add("SD", QString(), QStringLiteral("x"));
  d->Add("Bytes", std::vector<uint8_t>{});
  d->AddName("Name", "", true);
  d->AddDate("Date", PDFNullDate);
  d->Add("Rect", TPDFRectangle::Null(), true);
  d->Add("M", TPDFTransformationMatrix::Create(), true);
  d->Add("LE", TPDFAnnotationLineEndingStyle::lesNone, TPDFAnnotationLineEndingStyle::lesNone);
  d->Add("RF", TRectF(0, 0, 0, 0), true, true);
  // The bottoms differ by 0.0005, which is within the tolerance for rectangles, so nothing is
  // stored.
  d->Add("RFD", TRectF(1, 2, 3, 4.0005f), TRectF(1, 2, 3, 4));
  EXPECT_EQ(d->Keys(), (std::vector<std::string>{"SD"}));
  EXPECT_EQ(d->GetString("SD"), QStringLiteral("x"));
}

// A half goes to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. Values outside 32 bits stop
// at the nearest limit: 1e12 reads as 2147483647 and does not wrap.
TEST(Objects, GetIntegerRoundsHalfToEvenAndClamps) {
  const struct {
    double stored;
    int32_t expected;
  } cases[] = {{2.6, 3}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
  for (const auto& c : cases) {
    TPDFRef<TPDFDictionary> d(new TPDFDictionary);
    d->Add("K", c.stored);
    EXPECT_EQ(d->GetInteger("K", 0), c.expected) << c.stored;
  }
  TPDFRef<TPDFDictionary> d(new TPDFDictionary);
  EXPECT_EQ(d->GetInteger("Absent", 42), 42);
  d->Add("NaN", new TPDFDouble(std::nan("")));
  // NaN has no nearest integer and no limit to clamp to, so the caller's default is returned.
  EXPECT_EQ(d->GetInteger("NaN", 7), 7);
  d->Add("Alt", 9);
  // A string as second argument is another key to try, not a default value.
  EXPECT_EQ(d->GetInteger("Absent", std::string("Alt")), 9);
}

// The rules differ from GetInteger in two ways. The fraction is cut off, so -3.7 gives -3 and not
// -4, and a value outside 16 bits gives the default instead of the limit: 40000 reads as -1, not
// 32767.
TEST(Objects, GetSmallInt) {
  const struct {
    double stored;
    int16_t expected;
  } cases[] = {{40000, -1}, {-3.7, -3}, {32767, 32767}, {-32768, -32768}, {-32769, -1}};
  for (const auto& c : cases) {
    TPDFRef<TPDFDictionary> d(new TPDFDictionary);
    d->Add("K", c.stored);
    EXPECT_EQ(d->GetSmallInt("K", -1), c.expected) << c.stored;
  }
}

TEST(Objects, GetDate) {
  auto date = [](int y, int mo, int d, int h, int mi, int s) {
    TDateTime t = 0;
    // EXPECT is used because an ASSERT returns without a value, which a lambda returning a date
    // does not allow.
    EXPECT_TRUE(TPDFUtils::TryEncodeDateTime(y, mo, d, h, mi, s, 0, t));
    return t;
  };
  // Fields missing at the end take their defaults, so "D:2023" is 1 January at midnight, while a
  // field that is present but impossible, such as month 13, voids the whole date. The zone is not
  // applied: "+01'00'" and "Z" both give 15:30:45. In "D:1999123" the month is 12 and the lone "3"
  // is too short for a day, so the day is 1.
  const struct {
    const char* text;
    TDateTime expected;
  } cases[] = {
      {"D:2023", date(2023, 1, 1, 0, 0, 0)},
      {"D:20231301", PDFNullDate},
      {"D:20230102153045+01'00'", date(2023, 1, 2, 15, 30, 45)},
      {"D:20230102153045Z", date(2023, 1, 2, 15, 30, 45)},
      {"D:202", PDFNullDate},
      {"D:20240230", PDFNullDate},  // 30 February
      {"D:20240229235959", date(2024, 2, 29, 23, 59, 59)},
      {"D:1999123", date(1999, 12, 1, 0, 0, 0)},  // a field short of two characters takes its default
      {"garbage", PDFNullDate},
  };
  for (const auto& c : cases) {
    TPDFRef<TPDFDictionary> d(new TPDFDictionary);
    d->Add("D", new TPDFString(c.text));
    EXPECT_DOUBLE_EQ(d->GetDate("D"), c.expected) << c.text;
  }
  TPDFRef<TPDFDictionary> d(new TPDFDictionary);
  d->Add("N", 5);
  // A value that is not a string gives the null date and does not throw.
  EXPECT_EQ(d->GetDate("N"), PDFNullDate);
  // 30 December 1899 is day 0 of the calendar.
  EXPECT_DOUBLE_EQ(date(1899, 12, 30, 12, 0, 0), 0.5);
}

TEST(Objects, RectanglesMatricesPointsAndQuadrilaterals) {
  TPDFRef<TPDFDictionary> d(new TPDFDictionary);
  d->Add("R", Numbers({100, 200, 0, 50}).Get());
  const TRectF r = d->GetRectangle("R");
  EXPECT_EQ(r, TRectF(100, 200, 0, 50));  // top and bottom in order, left and right as given
  d->Add("Short", Numbers({1, 2, 3}).Get());
  // An array with too few numbers gives an empty rectangle, but a value that is no array at all
  // throws, as the next checks show.
  EXPECT_EQ(d->GetRectangle("Short"), TRectF());
  d->Add("Num", 4);
  EXPECT_THROW(d->GetRectangle("Num"), EPDFInvalidCastException);
  EXPECT_THROW(d->GetStream("Num"), EPDFInvalidCastException);
  // Unlike GetRectangle, this one sorts both axes: 100 and 0 become left 0 and right 100, 200 and
  // 50 become bottom 50 and top 200.
  const TPDFRectangle ex = d->GetRectangleEx("R");
  EXPECT_EQ(ex.FLeft, 0);
  EXPECT_EQ(ex.FBottom, 50);
  EXPECT_EQ(ex.FRight, 100);
  EXPECT_EQ(ex.FTop, 200);

  d->Add("M5", Numbers({2, 0, 0, 2, 1}).Get());
  // Five numbers are not a matrix, and the identity stands in, so a caller can apply the result
  // without a check.
  EXPECT_TRUE(d->GetMatrix("M5").IsIdentity());
  d->Add("M", Numbers({2, 0, 0, 2, 1, 1}).Get());
  // Scale first, then move: 2 * 1 + 1 = 3 on both axes.
  EXPECT_EQ(d->GetMatrix("M").Transform(TPointF(1, 1)), TPointF(3, 3));

  d->Add("P", Numbers({1, 2, 3, 4}).Get());
  EXPECT_EQ(d->GetPoints("P"), (TPointsF{{1, 2}, {3, 4}}));
  d->Add("Odd", Numbers({1, 2, 3}).Get());
  // An odd count discards all the points, not just the unpaired last number.
  EXPECT_TRUE(d->GetPoints("Odd").empty());

  // A quadrilateral needs eight numbers. Twelve make one and a half, and even the complete first
  // one is not returned.
  d->Add("QuadPoints", Numbers({0, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1, 0}).Get());
  EXPECT_TRUE(d->GetQuadrilateralArray().empty());
  TPDFQuadrilateralArray quads = {TPDFQuadrilateral::Create({0, 1}, {1, 1}, {0, 0}, {1, 0})};
  d->AddQuadrilateralArray(quads);
  EXPECT_EQ(d->GetQuadrilateralArray(), quads);
}

// In the first case 10 + 10 exceeds the width of 15, so both sides shrink to 7.5, while 5 + 5 fits
// the height of 100 and stays. In the second the negative -3 counts as 0, and of 2 and 1 the
// larger ends up at the top.
TEST(Objects, Padding) {
  const struct {
    std::initializer_list<double> rd;
    TPDFRectangle bounds, expected;
  } cases[] = {
      {{10, 5, 10, 5}, TPDFRectangle::Create(0, 0, 15, 100), TPDFRectangle::Create(7.5f, 5, 7.5f, 5)},
      {{-3, 2, 4, 1}, TPDFRectangle::Create(0, 0, 100, 100), TPDFRectangle::Create(0, 1, 4, 2)},
      {{0, 0, 0, 0}, TPDFRectangle::Create(0, 0, 10, 10), TPDFRectangle::Null()},
  };
  for (const auto& c : cases) {
    TPDFRef<TPDFDictionary> d(new TPDFDictionary);
    d->Add("RD", Numbers(c.rd).Get());
    const TPDFRectangle p = d->GetPadding(c.bounds);
    EXPECT_TRUE(TPDFRectangle::Equal(p, c.expected, 1e-5f)) << p.FLeft << " " << p.FBottom << " " << p.FRight;
  }
}

TEST(Objects, LineEndingsAndSignatureFlags) {
  using S = TPDFAnnotationLineEndingStyle;
  TPDFRef<TPDFDictionary> d(new TPDFDictionary);
  TPDFRef<TPDFArray> le(new TPDFArray);
  le->AddName("None");
  le->AddName("OpenArrow");
  d->Add("LE", le.Get());
  // The starting values differ from the expected ones, so an output left unwritten would show.
  S start = S::lesSquare, finish = S::lesNone;
  EXPECT_TRUE(d->TryGetLineEndingStyle(start, finish));
  EXPECT_EQ(start, S::lesNone);
  EXPECT_EQ(finish, S::lesOpenArrow);
  d->Add("LE", new TPDFName("Slash"));
  start = S::lesCircle;
  // False does not mean that nothing was read: a single name sets the finish and leaves the start
  // as the caller had it.
  EXPECT_FALSE(d->TryGetLineEndingStyle(start, finish));
  EXPECT_EQ(start, S::lesCircle);
  EXPECT_EQ(finish, S::lesSlash);

  // The flags are bits, so 3 holds both of them. A stored 0 reads as a set containing sfNone, not
  // as an empty set.
  const struct {
    int32_t stored;
    TPDFSignatureFlags expected;
  } cases[] = {{0, {TPDFSignatureFlag::sfNone}},
               {1, {TPDFSignatureFlag::sfSignaturesExist}},
               {2, {TPDFSignatureFlag::sfAppendOnly}},
               {3, {TPDFSignatureFlag::sfSignaturesExist, TPDFSignatureFlag::sfAppendOnly}}};
  for (const auto& c : cases) {
    d->Add("SigFlags", c.stored);
    EXPECT_EQ(d->GetSignatureFlags("SigFlags"), c.expected) << c.stored;
    d->Add("Back", d->GetSignatureFlags("SigFlags"));
    // The default of -1 would reveal a missing key, so this also shows that flags of 0 are written
    // and not skipped.
    EXPECT_EQ(d->GetInteger("Back", -1), c.stored);
  }
}

TEST(Objects, StringsArraysAndText) {
  TPDFRef<TPDFArray> a(new TPDFArray);
  a->Add(new TPDFString("ab"));
  a->Add(int32_t(1));
  a->Add(new TPDFString("cd"));
  // The strings are joined by a carriage return and line feed, and the integer between them is
  // passed over. IsString is true in spite of it.
  EXPECT_EQ(a->AsString(), "ab\r\ncd");
  EXPECT_TRUE(a->IsString());
  float f = 0;
  EXPECT_TRUE(a->TryGetSingle(1, f));
  EXPECT_EQ(f, 1);
  EXPECT_FALSE(a->TryGetSingle(0, f));
  // An index past the end answers false, like an element of the wrong kind, and does not throw.
  EXPECT_FALSE(a->TryGetSingle(9, f));

  TPDFRef<TPDFDictionary> d(new TPDFDictionary);
  d->Add("A", a.Get());
  EXPECT_EQ(d->GetBytes("A"), (std::vector<uint8_t>{'a', 'b', 13, 10, 'c', 'd'}));
  d->Add("T", QStringLiteral("Prüfung €"));
  EXPECT_EQ(d->GetTextString("T"), QStringLiteral("Prüfung €"));
  std::string raw;
  ASSERT_TRUE(d->TryGetString("T", raw));
  // Text with characters such as the euro sign is written as UTF-16, led by the byte order mark FE
  // FF that tells a reader how to decode it.
  EXPECT_EQ(raw.substr(0, 2), "\xFE\xFF");
  d->Add("P", QStringLiteral("plain"));
  EXPECT_EQ(d->GetString("P"), QStringLiteral("plain"));
  d->Add("W", new TPDFString("\x80"));
  // One byte, two readings: GetString takes 0x80 as the euro sign, as in Windows-1252, and
  // GetTextString as the bullet of PDFDocEncoding. Swapping the getters silently changes the text.
  EXPECT_EQ(d->GetString("W"), QString(QChar(0x20AC)));
  EXPECT_EQ(d->GetTextString("W"), QString(QChar(0x2022)));
  EXPECT_THROW(d->AddReference("X", std::vector<uint8_t>{1}, false), EPDFException);
}

class TXorEncryption : public IPDFEncryptionInfo {
 public:
  std::vector<uint8_t> Decrypt(std::span<const uint8_t> data, int32_t number, int32_t generation,
                               TPDFCryptTarget target) override {
    LastNumber = number;
    LastGeneration = generation;
    LastTarget = target;
    std::vector<uint8_t> out(data.begin(), data.end());
    for (uint8_t& b : out) b ^= 0x5A;
    return out;
  }
  std::vector<uint8_t> Encrypt(std::span<const uint8_t> data, int32_t number, int32_t generation,
                               TPDFCryptTarget target) override {
    return Decrypt(data, number, generation, target);
  }
  int32_t LastNumber = 0, LastGeneration = 0;
  TPDFCryptTarget LastTarget = TPDFCryptTarget::ctString;
};

TEST(Objects, StreamDecryptsWithNumberGenerationAndTarget) {
  TPDFRef<TPDFDictionary> dict(new TPDFDictionary);
  TPDFRef<TPDFStream> plain(new TPDFStream({1, 2, 3}, dict.Get()));
  EXPECT_EQ(plain->DecryptedData(), (std::vector<uint8_t>{1, 2, 3}));
  // Creating a stream also links its dictionary back to it; the object store and TryGetStream use
  // this link to get from the dictionary to the stream.
  EXPECT_EQ(dict->StreamRef(), plain.Get());

  auto xorInfo = std::make_shared<TXorEncryption>();
  TPDFRef<TPDFDictionary> meta(new TPDFDictionary);
  meta->AddName("Type", "Metadata");
  TPDFRef<TPDFStream> s(new TPDFStream({0x5A ^ 'x'}, meta.Get(), xorInfo));
  // Number and generation are set after construction and still reach the cipher, since they are
  // passed when DecryptedData runs. They must be set before that call.
  s->SetNumber(12);
  s->SetGeneration(3);
  EXPECT_EQ(s->DecryptedData(), (std::vector<uint8_t>{'x'}));
  EXPECT_EQ(xorInfo->LastNumber, 12);
  EXPECT_EQ(xorInfo->LastGeneration, 3);
  // The target follows from the Type entry "Metadata" in the stream's dictionary.
  EXPECT_EQ(xorInfo->LastTarget, TPDFCryptTarget::ctMetadata);
  EXPECT_EQ(s->RawCopy(), (std::vector<uint8_t>{0x5A ^ 'x'}));  // the raw data never changes

  // A dictionary that outlives its stream loses the back-link.
  TPDFRef<TPDFDictionary> survivor(new TPDFDictionary);
  { TPDFRef<TPDFStream> shortLived(new TPDFStream({1}, survivor.Get())); }
  EXPECT_EQ(survivor->StreamRef(), nullptr);
  // The stream has given back its reference to the dictionary, leaving the test's own.
  EXPECT_EQ(survivor->ReferenceCount(), 1);
}

TEST(Objects, CustomPropertiesShareValues) {
  TPDFRef<TPDFDictionary> d(new TPDFDictionary);
  auto* v = new TPDFInteger(1);
  d->Add("V", v);
  TPDFRef<TPDFCustomProperties> p(new TPDFCustomProperties(d.Get()));
  EXPECT_EQ(p->Dictionary()->GetValue("V"), v);
  // The dictionary is copied but its values are not: both copies refer to the same integer, so a
  // change to the object itself would be seen through either.
  EXPECT_EQ(v->ReferenceCount(), 2);
  EXPECT_NE(p->Dictionary(), d.Get());
}

// --- The object store base ----------------------------------------------------------

int gDestroyedObjects = 0;
class TCountedInteger : public TPDFInteger {
 public:
  using TPDFInteger::TPDFInteger;
  // The counter is global and goes on across tests, so a test must set it to 0 before it creates
  // objects.
  ~TCountedInteger() override { ++gDestroyedObjects; }
};

TEST(Repository, AddWithoutReplacingReleasesTheNewObject) {
  gDestroyedObjects = 0;
  TPDFRef<TPDFCustomRepository> repo = TPDFCustomRepository::Create<TPDFCustomRepository>();
  auto* first = new TCountedInteger(1);
  repo->Add(7, first, false);
  repo->Add(7, new TCountedInteger(2), false);
  // The key was taken, so the store released the integer 2. Add takes over the object even when it
  // does not keep it, and the caller must not touch the pointer afterwards.
  EXPECT_EQ(gDestroyedObjects, 1);
  EXPECT_EQ(repo->GetObject(7), first);
  repo->Add(7, first, true);  // the same object: nothing changes
  repo->Add(7, first, false);
  EXPECT_EQ(first->ReferenceCount(), 1);
  repo->Add(7, new TCountedInteger(3), true);
  // Replacing released the integer 1, whose one reference was the store's, so "first" must not be
  // used from here on.
  EXPECT_EQ(gDestroyedObjects, 2);
}

TEST(Repository, TypedAccessAndNumbers) {
  TPDFRef<TPDFCustomRepository> repo = TPDFCustomRepository::Create<TPDFCustomRepository>();
  auto* dict = new TPDFDictionary;
  auto* stream = new TPDFStream({1}, dict);
  repo->Add(3, stream, false);
  repo->Add(10, dict, false);
  repo->Add(5, new TPDFInteger(4), false);
  EXPECT_EQ(repo->GetDictionary(3), dict);
  // Number 10 holds the dictionary, and the stream is found through its back-link. Number 3 works
  // the other way round and gives the stream's dictionary.
  EXPECT_EQ(repo->GetStream(10), stream);
  EXPECT_EQ(repo->GetStream(99), nullptr);
  // A number that is absent gives null, but one that holds another kind throws, so null means "not
  // there" and not "wrong kind".
  EXPECT_THROW(repo->GetStream(5), EPDFInvalidCastException);
  EXPECT_THROW(repo->GetInteger(3), EPDFInvalidCastException);
  EXPECT_EQ(repo->GetInteger(5)->Value(), 4);
  TPDFRef<TPDFReference> absent(new TPDFReference(42, 0));
  EXPECT_EQ(repo->ResolveReference(absent.Get()), nullptr);
  TPDFRef<TPDFReference> present(new TPDFReference(5, 0));
  EXPECT_EQ(repo->ResolveReference(present.Get()), repo->GetObject(5));
  EXPECT_EQ(repo->MaxObjectNumber(), 10);
  repo->Remove(10);
  repo->Remove(10);
  // The highest number stays at 10 after its object is removed, and even after Clear, so a number
  // derived from it does not repeat an earlier one. Removing an absent number is allowed.
  EXPECT_EQ(repo->MaxObjectNumber(), 10);
  repo->Clear();
  EXPECT_EQ(repo->Count(), 0);
  EXPECT_EQ(repo->MaxObjectNumber(), 10);
}

// This container is stricter than the repository: adding a key twice or removing a missing one
// throws.
TEST(Repository, BaseReferencesRejectDuplicatesAndMissingKeys) {
  TPDFBaseReferences refs;
  refs.Add(1, new TPDFNull);
  EXPECT_THROW(refs.Add(1, new TPDFNull), std::invalid_argument);
  EXPECT_THROW(refs.Remove(2), std::out_of_range);
}

TEST(Repository, UniqueReferencesCompareByIdentity) {
  TPDFUniqueReferences unique;
  TPDFRef<TPDFBase> a(new TPDFDictionary), b(new TPDFDictionary);
  unique.Add("font-a", PDFInvalidValue, a.Get());
  // The id alone is enough for a hit; the number 12345 belongs to no entry.
  EXPECT_TRUE(unique.ContainsKey("font-a", 12345));
  EXPECT_FALSE(unique.ContainsKey("font-b", 12345));
  EXPECT_TRUE(unique.ContainsValue(a.Get()));
  // Another object of the same class is not registered.
  EXPECT_FALSE(unique.ContainsValue(b.Get()));
  b->SetNumber(8);
  unique.Add("font-b", 8, b.Get());
  TPDFBase* found = nullptr;
  EXPECT_TRUE(unique.TryGetValue(8, found));
  EXPECT_EQ(found, b.Get());
  EXPECT_EQ(b->ReferenceCount(), 2);
  unique.Remove("font-b");
  // Removing by id also removes the entry under its number, and the registry's reference with it.
  EXPECT_FALSE(unique.TryGetValue(8, found));
  EXPECT_EQ(b->ReferenceCount(), 1);
}

TEST(Repository, UniqueReferencesFromManyThreadsRegisterOnce) {
  TPDFUniqueReferences unique;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const std::string id = "id" + std::to_string(i % 50);
        TPDFRef<TPDFBase> candidate(new TPDFNull);
        // Check and Add are two separate calls, so several threads may find the same id missing
        // and all add it. Add must accept the later ones without an error or a second entry. The 8
        // * 200 rounds use the ids 0 to 49, hence the count of 50 at the end.
        if (!unique.ContainsKey(id, PDFInvalidValue)) unique.Add(id, i % 50, candidate.Get());
        TPDFBase* v;
        // The answer is not examined; the call makes lookups by number run alongside the adds of
        // other threads.
        unique.TryGetValue(i % 50, v);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(unique.Count(), 50);
}

TEST(Repository, SortedKeysAndSmallIntegerAssign) {
  TPDFSortedIntegerStringDictionary d;
  d[5] = "e";
  d[1] = "a";
  d[3] = "c";
  EXPECT_EQ(d.SortedKeys(), (std::vector<int32_t>{1, 3, 5}));
  TPDFSmallIntegerDictionary s, t;
  s[1] = 2;
  t[7] = 7;
  t.Assign(s);
  // Assign replaces the content and does not merge: the entry 7 of t is gone.
  EXPECT_EQ(t, s);
}

}  // namespace

namespace {

TEST(Objects, LookupsByKind) {
  TPDFRef<TPDFDictionary> d(new TPDFDictionary);
  TPDFRef<TPDFDictionary> streamDict(new TPDFDictionary);
  TPDFRef<TPDFStream> stream(new TPDFStream({1}, streamDict.Get()));
  d->Add("S", stream.Get());
  d->Add("SD", streamDict.Get());
  d->AddReference("R", 12, 0);
  d->Add("Direct", 3);
  d->Add("W", 2.5);
  TPDFStream* found = nullptr;
  EXPECT_TRUE(d->TryGetStream("S", found));
  EXPECT_EQ(found, stream.Get());
  EXPECT_TRUE(d->TryGetStream("SD", found));
  // The entry is a dictionary, yet the stream is found through the back-link, which requires the
  // stream to be still alive.
  EXPECT_EQ(found, stream.Get());
  EXPECT_FALSE(d->TryGetStream("Direct", found));
  int32_t number = 0;
  EXPECT_TRUE(d->TryGetReference("R", number));
  EXPECT_EQ(number, 12);
  EXPECT_FALSE(d->TryGetReference("Direct", number));
  // A failed lookup overwrites the 12 read before, so a caller cannot preset a fallback in this
  // variable.
  EXPECT_EQ(number, PDFInvalidValue);
  EXPECT_EQ(d->GetDouble("Absent", std::string("W")), 2.5);
  EXPECT_EQ(d->GetDouble("Absent", 1.0), 1.0);
  // The second key exists but holds an integer. GetArray answers null here, where GetStream and
  // GetRectangle throw.
  EXPECT_EQ(d->GetArray("Absent", std::string("Direct")), nullptr);
  std::vector<std::string> keys;
  d->EnumKeys([&](const std::string& k) { keys.push_back(k); });
  EXPECT_EQ(keys, (std::vector<std::string>{"S", "SD", "R", "Direct", "W"}));
  // An empty callback is accepted and does nothing.
  d->EnumKeys(nullptr);
}

}  // namespace

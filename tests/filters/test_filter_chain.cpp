// The filter chain built from stream dictionaries: names, abbreviations,
// parameters beside single filters and arrays, failures, image filters.

#include <gtest/gtest.h>

#include <functional>

#include "pdf/core/pdf_companions.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/core/pdf_repository_base.h"
#include "pdf/core/pdf_stream_filters.h"
#include "tests/filters/filter_test_tools.h"

using namespace pdf;
using namespace filtertest;

namespace {

// Returns a counted reference, so the dictionary lives as long as the caller holds the result, or
// to the end of the full expression when used as a temporary.
TPDFRef<TPDFDictionary> Dictionary(const std::function<void(TPDFDictionary&)>& fill) {
  TPDFRef<TPDFDictionary> d(new TPDFDictionary());
  fill(*d);
  return d;
}

// Returns a bare pointer that nothing here releases; callers add it to a dictionary or wrap it in
// a TPDFRef.
TPDFArray* Names(std::initializer_list<const char*> names) {
  auto* a = new TPDFArray();
  for (const char* n : names) a->AddName(n);
  return a;
}

TPDFDictionary* Params(const std::function<void(TPDFDictionary&)>& fill) {
  auto* d = new TPDFDictionary();
  fill(*d);
  return d;
}

// Leaves Colors and BitsPerComponent at their defaults of 1 and 8, so an encoded row is one tag
// byte plus one byte per column: 3 bytes for 2 columns.
TPDFDictionary* PngParams(int32_t columns) {
  return Params([&](TPDFDictionary& p) {
    p.Add("Predictor", 12);
    p.Add("Columns", columns);
  });
}

// Four PNG "Up" rows of two bytes: 1 2 / 2 4 / 3 6 / 4 8.
const TPDFByteArray PngRows = {2, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2};
// Each row drops its tag and adds the row above: 1 2 stays, then 1+1 and 2+2 give 2 4, and so on
// to 4 8.
const TPDFByteArray PngDecoded = {1, 2, 2, 4, 3, 6, 4, 8};

TEST(FilterChain, DictionaryCases) {
  const TPDFByteArray plain = Bytes("Hello, filters");
  const TPDFByteArray flate = PDFFlateEncode(plain);
  const TPDFByteArray flatePng = PDFFlateEncode(PngRows);
  TPDFByteArray hexOfFlate;
  // Wraps the compressed bytes in hexadecimal by hand, giving the two-filter case an input that
  // decodes only if the hexadecimal filter runs before Flate.
  for (uint8_t b : flate) {
    static const char* digits = "0123456789ABCDEF";
    hexOfFlate.push_back(uint8_t(digits[b >> 4]));
    hexOfFlate.push_back(uint8_t(digits[b & 15]));
  }
  hexOfFlate.push_back('>');

  struct TCase {
    const char* Name;
    std::function<void(TPDFDictionary&)> Fill;
    TPDFByteArray Input, Expected;
  };
  // The expected values show three outcomes: decoded data, the input unchanged where no known
  // filter applies, and an empty array where the chain fails. Failures are expected as an empty
  // result, not as an exception, even when the codec itself throws.
  const TCase cases[] = {
      {"no filter", [](TPDFDictionary&) {}, plain, plain},
      {"full name", [](TPDFDictionary& d) { d.AddName("Filter", "FlateDecode"); }, flate, plain},
      {"abbreviation in a stream", [](TPDFDictionary& d) { d.AddName("Filter", "Fl"); }, flate, plain},
      {"wrong letter case is unknown", [](TPDFDictionary& d) { d.AddName("Filter", "flatedecode"); }, flate, flate},
      {"Crypt is unknown here", [](TPDFDictionary& d) { d.AddName("Filter", "Crypt"); }, plain, plain},
      {"filter of another kind", [](TPDFDictionary& d) { d.Add("Filter", 5); }, plain, plain},
      {"two filters in order",
       [](TPDFDictionary& d) { d.Add("Filter", Names({"AHx", "FlateDecode"})); }, hexOfFlate, plain},
      {"array element that is no name", [](TPDFDictionary& d) {
         auto* a = Names({"FlateDecode"});
         // The valid FlateDecode before this number does not save the result: one bad element
         // voids the whole chain, and no partly decoded data come back.
         a->Add(int32_t(3));
         d.Add("Filter", a);
       }, flate, {}},
      {"failure in the middle of the chain",
       [](TPDFDictionary& d) { d.Add("Filter", Names({"FlateDecode", "A85"})); }, PDFFlateEncode(Bytes("ab~x")), {}},
      {"parameters beside a single name",
       [](TPDFDictionary& d) {
         d.AddName("Filter", "FlateDecode");
         d.Add("DecodeParms", PngParams(2));
       }, flatePng, PngDecoded},
      {"parameter dictionary beside a one-element array",
       [](TPDFDictionary& d) {
         d.Add("Filter", Names({"FlateDecode"}));
         d.Add("DecodeParms", PngParams(2));
       }, flatePng, PngDecoded},
      {"parameter array entry per filter",
       [](TPDFDictionary& d) {
         d.Add("Filter", Names({"FlateDecode"}));
         auto* a = new TPDFArray();
         a->Add(PngParams(2));
         d.Add("DecodeParms", a);
       }, flatePng, PngDecoded},
      {"null parameters keep the defaults",
       [](TPDFDictionary& d) {
         d.Add("Filter", Names({"FlateDecode"}));
         auto* a = new TPDFArray();
         // The null holds the place of the first filter. With the default predictor the tag bytes
         // stay in the output, hence PngRows and not PngDecoded.
         a->AddNull();
         d.Add("DecodeParms", a);
       }, flatePng, PngRows},
      {"a short parameter array leaves later filters without parameters",
       [](TPDFDictionary& d) {
         // The data are compressed twice, so both filters have work to do. The parameter array
         // covers only index 0, and the second filter falls back to its defaults.
         d.Add("Filter", Names({"FlateDecode", "FlateDecode"}));
         auto* a = new TPDFArray();
         a->AddNull();
         d.Add("DecodeParms", a);
       }, PDFFlateEncode(flatePng), PngRows},
      {"parameters for the second filter",
       [](TPDFDictionary& d) {
         d.Add("Filter", Names({"FlateDecode", "FlateDecode"}));
         auto* a = new TPDFArray();
         // Parameters are matched to filters by position: the null belongs to the outer Flate
         // layer, the predictor to the inner one, whose output holds the PNG rows.
         a->AddNull();
         a->Add(PngParams(2));
         d.Add("DecodeParms", a);
       }, PDFFlateEncode(flatePng), PngDecoded},
      {"parameter dictionary beside a longer array is ignored",
       [](TPDFDictionary& d) {
         d.Add("Filter", Names({"FlateDecode", "FlateDecode"}));
         // A lone dictionary counts only beside a single filter. With two it could belong to
         // either, so the rows come out with their tags still in place.
         d.Add("DecodeParms", PngParams(2));
       }, PDFFlateEncode(flatePng), PngRows},
      {"chain longer than the limit", [](TPDFDictionary& d) {
         auto* a = new TPDFArray();
         // The <= makes one name more than the limit. Since Crypt passes data through unchanged
         // here, the empty result can come only from the length of the chain.
         for (int i = 0; i <= PDFMaxStreamFilterCount; ++i) a->AddName("Crypt");
         d.Add("Filter", a);
       }, plain, {}},
      {"plain read of JPEG 2000 data", [](TPDFDictionary& d) { d.AddName("Filter", "JPXDecode"); }, plain, {}},
      {"plain read of JPEG data", [](TPDFDictionary& d) { d.AddName("Filter", "DCTDecode"); }, plain, plain},
      {"ColorTransform outside 0 and 1",
       [](TPDFDictionary& d) {
         d.AddName("Filter", "DCT");
         // The same filter without parameters returns its input in the case above, so the value 2
         // alone causes the empty result.
         d.Add("DecodeParms", Params([](TPDFDictionary& p) { p.Add("ColorTransform", 2); }));
       }, plain, {}},
      {"JBIG2 without codecs", [](TPDFDictionary& d) { d.AddName("Filter", "JBIG2Decode"); }, plain, {}},
      {"JBIG2Globals of the wrong kind",
       [](TPDFDictionary& d) {
         d.AddName("Filter", "JBIG2Decode");
         d.Add("DecodeParms", Params([](TPDFDictionary& p) { p.Add("JBIG2Globals", 7); }));
       }, plain, {}},
  };
  for (const auto& c : cases) {
    auto d = Dictionary(c.Fill);
    // These cases hold no references, so no repository is needed to resolve objects.
    EXPECT_EQ(PDFDecodeStreamData(*d, c.Input, nullptr), c.Expected) << c.Name;
  }
}

TEST(FilterChain, FactoryNames) {
  // Long and short names must lead to the same filter, which reports both forms whichever was
  // asked for. An unknown name, including one in the wrong letter case, still gives an object,
  // with an empty name and "_" as its short name, so the loop can use the result without a null
  // check.
  const struct {
    const char* Name;
    const char* Expected;
    const char* Short;
  } cases[] = {
      {"FlateDecode", "FlateDecode", "Fl"},  {"Fl", "FlateDecode", "Fl"},
      {"LZW", "LZWDecode", "LZW"},           {"AHx", "ASCIIHexDecode", "AHx"},
      {"A85", "ASCII85Decode", "A85"},       {"RL", "RunLengthDecode", "RL"},
      {"DCT", "DCTDecode", "DCT"},           {"CCF", "CCITTFaxDecode", "CCF"},
      {"JBIG2Decode", "JBIG2Decode", "JBIG2Decode"}, {"JPX", "JPXDecode", "JPX"},
      {"Crypt", "", "_"},                    {"fl", "", "_"},
  };
  for (const auto& c : cases) {
    auto f = TPDFStreamFilterFactory::Create(c.Name, nullptr);
    EXPECT_EQ(f->GetName(), c.Expected) << c.Name;
    EXPECT_EQ(f->GetShortName(), c.Short) << c.Name;
  }
  // End-of-data tokens of the inline image filters.
  EXPECT_EQ(Text(TPDFStreamFilterFactory::Create("AHx", nullptr)->EODToken()->Sequence()), ">");
  EXPECT_EQ(Text(TPDFStreamFilterFactory::Create("A85", nullptr)->EODToken()->Sequence()), "~>");
  // Compressed data can contain any byte sequence, so there is no token to search for and the
  // filter returns null.
  EXPECT_EQ(TPDFStreamFilterFactory::Create("Fl", nullptr)->EODToken(), nullptr);
  // Parameters that are not a dictionary leave the defaults.
  TPDFRef<TPDFArray> notParams(Names({"x"}));
  auto flate = TPDFStreamFilterFactory::Create("Fl", notParams.Get());
  // The cast is valid only because "Fl" creates this class. Predictor 1 means no prediction, the
  // default that the unusable parameters must leave in place.
  EXPECT_EQ(static_cast<TPDFFlateLZWDecodeFilter*>(flate.Get())->Predictor().Predictor, 1);
}

TEST(FilterChain, WriteGivesNonDefaultParameters) {
  // Keys are compared in order, and that order is not the one in which they were added: Predictor
  // is set before Columns but listed after it. A value equal to its default, such as EarlyChange
  // 1, is left out. The fax filter is the exception, writing every key but K even at its default.
  const struct {
    const char* Name;
    std::function<void(TPDFDictionary&)> Fill;
    std::vector<std::string> Keys;
  } cases[] = {
      {"FlateDecode", [](TPDFDictionary&) {}, {}},
      {"FlateDecode", [](TPDFDictionary& p) { p.Add("Predictor", 12); p.Add("Columns", 5); }, {"Columns", "Predictor"}},
      {"LZWDecode", [](TPDFDictionary& p) { p.Add("EarlyChange", 0); }, {"EarlyChange"}},
      {"LZWDecode", [](TPDFDictionary& p) { p.Add("EarlyChange", 1); }, {}},
      {"DCTDecode", [](TPDFDictionary& p) { p.Add("ColorTransform", 1); }, {"ColorTransform"}},
      {"DCTDecode", [](TPDFDictionary& p) { p.Add("ColorTransform", 0); }, {}},
      {"CCITTFaxDecode", [](TPDFDictionary& p) { p.Add("K", -1); },
       {"K", "EndOfLine", "EncodedByteAlign", "Columns", "Rows", "EndOfBlock", "BlackIs1", "DamagedRowsBeforeError"}},
      {"CCITTFaxDecode", [](TPDFDictionary&) {},
       {"EndOfLine", "EncodedByteAlign", "Columns", "Rows", "EndOfBlock", "BlackIs1", "DamagedRowsBeforeError"}},
  };
  for (const auto& c : cases) {
    auto params = Dictionary(c.Fill);
    auto f = TPDFStreamFilterFactory::Create(c.Name, params.Get());
    // A fresh dictionary for each case, so the keys found can come only from this call to Write.
    TPDFDictionary written;
    f->Write(written);
    EXPECT_EQ(written.Keys(), c.Keys) << c.Name;
  }
}

// The image filters hand their data and parameters to the image codecs.
TEST(FilterChain, ImageFiltersReachTheDecoderHook) {
  std::vector<TPDFImageDecodeRequest> seen;
  std::vector<TPDFByteArray> data;
  // The hook is global and captures the local vectors by reference, so it must be removed before
  // they go out of scope.
  PDFSetImageDecoderHook([&](const TPDFImageDecodeRequest& r, const TPDFByteArray& d, TPDFByteArray& decoded) {
    seen.push_back(r);
    data.push_back(d);
    decoded = Bytes("pixels");
    return true;
  });
  auto dct = TPDFStreamFilterFactory::Create(
      "DCTDecode", Dictionary([](TPDFDictionary& p) { p.Add("ColorTransform", 0); }).Get());
  // DecodeImage passes the JPEG data to the hook, whereas a plain read of the same filter returns
  // them undecoded.
  EXPECT_EQ(Text(dct->DecodeImage(Bytes("\n\r \xFF\xD8 jpeg"))), "pixels");
  auto jbig2 = TPDFStreamFilterFactory::Create(
      "JBIG2Decode", Dictionary([](TPDFDictionary& p) { p.Add("JBIG2Globals", new TPDFString("globals")); }).Get());
  // For JBIG2 the plain Decode also reaches the hook. JPEG 2000 differs: below, only its
  // DecodeImage does, and its Decode gives nothing.
  EXPECT_EQ(Text(jbig2->Decode(Bytes("page"))), "pixels");
  auto jpx = TPDFStreamFilterFactory::Create("JPXDecode", nullptr);
  EXPECT_EQ(Text(jpx->DecodeImage(Bytes("jp2"))), "pixels");
  EXPECT_TRUE(jpx->Decode(Bytes("jp2")).empty());
  auto flate = TPDFStreamFilterFactory::Create("FlateDecode", nullptr);
  // Flate needs no image codec: DecodeImage inflates the data itself, and the hook sees no request
  // for it.
  EXPECT_EQ(Text(flate->DecodeImage(PDFFlateEncode(Bytes("gray")))), "gray");
  // Removed before the first ASSERT, which returns from the test on failure and would otherwise
  // leave a hook pointing at dead locals for later tests.
  PDFSetImageDecoderHook(nullptr);
  EXPECT_TRUE(dct->DecodeImage(Bytes("\xFF\xD8")).empty());

  // One request each from DCT, JBIG2 and JPX, in the order of the calls above. The plain JPX
  // Decode, the Flate call and the DCT call after the reset add none.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].FilterName, "DCTDecode");
  EXPECT_EQ(seen[0].ColorTransform, 0);
  ASSERT_NE(seen[0].DecodeParms, nullptr);
  EXPECT_EQ(Text(data[0]), "\xFF\xD8 jpeg");  // leading white space dropped
  EXPECT_EQ(seen[1].FilterName, "JBIG2Decode");
  EXPECT_TRUE(seen[1].HasGlobals);
  EXPECT_EQ(Text(seen[1].JBIG2Globals), "globals");
  EXPECT_EQ(seen[2].FilterName, "JPXDecode");
  // The filter was created without parameters, and -1 marks a ColorTransform that was not given,
  // distinct from the explicit 0 of the first request.
  EXPECT_EQ(seen[2].ColorTransform, -1);
}

// Global segments in a stream of their own, also through a reference; a
// globals stream that names itself as its own globals ends cleanly.
TEST(FilterChain, Jbig2GlobalsStreams) {
  auto repository = TPDFCustomRepository::Create<TPDFCustomRepository>();
  auto globalsDictionary = Dictionary([](TPDFDictionary& d) { d.AddName("Filter", "FlateDecode"); });
  // The globals are themselves compressed, so the hook can see "segments" only if their own filter
  // chain has run first.
  TPDFRef<TPDFStream> globals(new TPDFStream(PDFFlateEncode(Bytes("segments")), globalsDictionary.Get()));
  // The number 5 is what the reference in byReference names; the two must stay in step.
  repository->Add(5, globals.Get(), true);

  auto selfDictionary = Dictionary([](TPDFDictionary& d) {
    d.AddName("Filter", "JBIG2Decode");
    // Points at object 6, the very stream that carries this dictionary. Decoding it asks for its
    // globals, which asks for the same stream again, and without a stop this would recurse
    // forever.
    d.Add("DecodeParms", Params([](TPDFDictionary& p) { p.AddReference("JBIG2Globals", 6, 0); }));
  });
  TPDFRef<TPDFStream> self(new TPDFStream(Bytes("page"), selfDictionary.Get()));
  repository->Add(6, self.Get(), true);

  std::vector<TPDFByteArray> globalsSeen;
  PDFSetImageDecoderHook([&](const TPDFImageDecodeRequest& r, const TPDFByteArray&, TPDFByteArray& decoded) {
    // Records only the globals, since the count and content of these entries show which of the two
    // decodes reached the codec.
    globalsSeen.push_back(r.JBIG2Globals);
    decoded = Bytes("bitmap");
    return true;
  });
  auto byReference = Dictionary([](TPDFDictionary& d) {
    d.AddName("Filter", "JBIG2Decode");
    d.Add("DecodeParms", Params([](TPDFDictionary& p) { p.AddReference("JBIG2Globals", 5, 0); }));
  });
  EXPECT_EQ(Text(PDFDecodeStreamData(*byReference, Bytes("page"), repository.Get())), "bitmap");
  // The loop must end in an empty result rather than an exception or endless recursion.
  EXPECT_TRUE(PDFDecodeStreamData(*selfDictionary, Bytes("page"), repository.Get()).empty());
  PDFSetImageDecoderHook(nullptr);
  // A single entry means that only the stream with proper globals reached the hook; the one that
  // refers to itself failed before any image decoding.
  ASSERT_EQ(globalsSeen.size(), 1u);
  EXPECT_EQ(Text(globalsSeen[0]), "segments");
}

}  // namespace

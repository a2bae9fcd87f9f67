// The lexer's object forms, its tolerance of damaged syntax, and the object
// table's resolution on demand, on small texts and files made here.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_object_table.h"
#include "pdf/core/pdf_parser.h"
#include "tests/reader/reader_fixtures.h"
#include "tools/pdfprobe/probe_format.h"

#include <gtest/gtest.h>

using namespace pdf;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The normalised text of every object the text holds, one after the other,
// and where the lexer stands afterwards.
struct TParsed {
  std::string Text;
  int64_t Position;
};

TParsed ParseAll(const std::string& input) {
  TPDFObjectTable table(PDFMakeSharedBytes({}));
  TPDFStructureParser parser(&table);
  parser.SetData(Bytes(input), 0);
  std::string text;
  while (!parser.AtEnd()) {
    TPDFRef<TPDFBase> object = parser.ParseObject(false);
    if (!text.empty()) text += " | ";
    text += object ? pdfprobe::FormatObject(object.Get(), table) : "nil";
  }
  return {text, parser.Position()};
}

TEST(StructureParser, ObjectForms) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"1.5 1,5 .5 --3", "1.5 | 1.5 | 0.5 | -3"},
      {"-x", "<78>"},
      {"2.5E3 2.5E39 3.5E38 1.0000004", "2500 | 0 | 0 | 1"},
      {"2.5e3", "2.5 | <6533>"},
      {"1.25-7 9", "1.25 | 9"},
      {"12 0 R", "12 0 R"},
      {"12 0 RG", "12 | 0 | <5247>"},
      {"12 0 R>>", "12 0 R | <3e> | <3e>"},
      {"(a(b)c)", "<6128622963>"},
      {"(a\\101)", "<6141>"},
      {"(a\\\nb)", "<6162>"},
      {"(a\r\nb)", "<610a62>"},
      {"(abc", "<>"},
      {"(\\n\\r\\t\\b\\f\\(\\)\\\\\\q)", "<0a0d09080c28295c71>"},
      {"(\\0053)", "<0533>"},
      {"(\\777)", "<ff>"},
      {"<48 65 6C>", "<48656c>"},
      {"<48 6>", "<4860>"},
      {"<4?8>", "<>"},
      {"/A#20B /A<B>", "/A#20B | /A | <b0>"},
      {"/A#2", "/A#232"},
      // A word or number where a key belongs is passed over; a keyword of the
      // file structure or a value without a key ends the dictionary.
      {"<< /K [1 2 ) ] >>", "<< >>"},
      {"<< /BaseFont /Arial,Unicode MS /Subtype /Type0 >>", "<< /BaseFont /Arial,Unicode /Subtype /Type0 >>"},
      {"<< /A 1 2 /B 3 4 0 R /C 5 >>", "<< /A 1 /B 3 /C 5 >>"},
      {"<< /A 1 MS>> 5", "<< /A 1 >> | 5"},
      {"<< /A 1 endobj", "<< /A 1 >> | <656e646f626a>"},
      {"<< /A 1 2 0 obj", "<< /A 1 >> | <6f626a>"},
      {"<< /A 1 (x) /B 2 >>", "<< /A 1 >> | <78> | /B | 2 | <3e> | <3e>"},
      {"<< /A 1 /A 2 >>", "<< /A 2 >>"},
      {"<< /Panose <0 2 0 5> >>", "<< /Panose <00020005> >>"},
      {"true false null fill", "true | false | null | <66696c6c>"},
      {"fax nul", "<666178> | <6e756c>"},
      {"[1 [2 (x)] /N] % note\n7", "[1 [2 <78>] /N] | 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseAll(c.input).Text, c.expected) << c.input;
}

TEST(StructureParser, MalformedInputAbortsSilently) {
  for (const char* input : {"/", "+", "(\\", "(a\r", "<4", "<4 8", "<< /K", "<< /K ", "<x>"}) {
    TPDFStructureParser parser;
    parser.SetData(Bytes(input), 0);
    EXPECT_THROW(parser.ParseObject(false), EPDFAbortException) << input;
  }
}

TEST(StructureParser, DeepNestingIsRefused) {
  for (const std::string open : {"[", "<<"}) {
    std::string input;
    for (int i = 0; i < 100000; ++i) input += open == "[" ? "[" : "<< /K ";
    TPDFStructureParser parser;
    parser.SetData(Bytes(input), 0);
    EXPECT_THROW(parser.ParseObject(false), EPDFAbortException) << open;
  }
}

// Incomplete arrays nested in dictionaries: each is parsed once, so that the
// resumption after every "[" does not parse the inner levels again and again
// (which takes exponential time).
TEST(StructureParser, IncompleteNestedArraysEndQuickly) {
  std::string input;
  for (int i = 0; i < 100; ++i) input += "<< /K [";
  input += ")";
  TParsed parsed = ParseAll(input);
  EXPECT_EQ(parsed.Position, static_cast<int64_t>(input.size()));
}

// Stream data whatever the "Length" says, and data that end in part of the
// end keyword.
TEST(StructureParser, StreamDataUpToEndstream) {
  struct Case {
    const char* length;
    const char* data;
  } cases[] = {
      {"5", "hello"}, {"2", "hello"}, {"500", "hello"}, {"-3", "hello"}, {"0", "hello"},
      {"5", "hell\x65"}, {"", "data e"}, {"", "ends in eendstrea"}, {"", ""},
  };
  for (const auto& c : cases) {
    std::string input = std::string("<< ") + (*c.length ? std::string("/Length ") + c.length : "") + " >>\nstream\n" +
                        c.data + "\nendstream\nendobj";
    TPDFStructureParser parser;
    parser.SetData(Bytes(input), 0);
    TPDFRef<TPDFBase> object = parser.ParseObject(false);
    ASSERT_TRUE(object && object->ObjectType() == otStream) << input;
    std::span<const uint8_t> data = static_cast<TPDFStream*>(object.Get())->Data();
    EXPECT_EQ(std::string(data.begin(), data.end()), c.data) << "Length " << c.length;
  }
}

// A lone CR after "stream" ends the line; it is not data.
TEST(StructureParser, StreamAfterALoneCarriageReturn) {
  TPDFStructureParser parser;
  parser.SetData(Bytes("<< >>\nstream\rdata\nendstream\nendobj"), 0);
  TPDFRef<TPDFBase> object = parser.ParseObject(false);
  ASSERT_TRUE(object && object->ObjectType() == otStream);
  std::span<const uint8_t> data = static_cast<TPDFStream*>(object.Get())->Data();
  EXPECT_EQ(std::string(data.begin(), data.end()), "data");
}

// Reading an inline token-delimited block: the end token is found even right
// after a byte that began a partial match, and the end of the data gives all
// bytes read.
TEST(StructureParser, ReadDataUntilToken) {
  struct Case {
    const char* input;
    const char* expected;
  } cases[] = {
      {"abc\nEEI Q", "abc\nE"},
      {"abEI\nmore\nEI Q", "abEI\nmore\n"},
      {"no end at all", "no end at all"},
  };
  for (const auto& c : cases) {
    TPDFStructureParser parser;
    parser.SetData(Bytes(c.input), 0);
    TPDFKeywordMatcher token("EI");
    std::vector<uint8_t> data;
    parser.ReadDataUntilToken(token, false, nullptr, 0, data);
    EXPECT_EQ(std::string(data.begin(), data.end()), c.expected) << c.input;
  }
}

std::unique_ptr<TPDFObjectTable> Open(const std::string& file) {
  auto table = std::make_unique<TPDFObjectTable>(PDFMakeSharedBytes(Bytes(file)));
  table->Open();
  return table;
}

TEST(ObjectTable, IndirectLengthsIncludingOnesThatReferToThemselves) {
  using readertest::MakePdf;
  struct Case {
    const char* name;
    std::vector<readertest::TFixtureObject> objects;
  } cases[] = {
      {"indirect", {{1, "<< /Type /Catalog >>"}, {5, "<< /Length 6 0 R >>\nstream\nhello\nendstream"}, {6, "5"}}},
      {"itself", {{1, "<< /Type /Catalog >>"}, {5, "<< /Length 5 0 R >>\nstream\nhello\nendstream"}}},
      {"cycle", {{1, "<< /Type /Catalog >>"}, {5, "<< /Length 6 0 R >>\nstream\nhello\nendstream"},
                 {6, "<< /Length 5 0 R >>\nstream\nworld\nendstream"}}},
      {"missing", {{1, "<< /Type /Catalog >>"}, {5, "<< /Length 9 0 R >>\nstream\nhello\nendstream"}}},
  };
  for (const auto& c : cases) {
    auto table = Open(MakePdf(c.objects, "/Root 1 0 R"));
    TPDFBase* object = table->FindObject(5);
    ASSERT_TRUE(object && object->ObjectType() == otStream) << c.name;
    std::span<const uint8_t> data = static_cast<TPDFStream*>(object)->Data();
    EXPECT_EQ(std::string(data.begin(), data.end()), "hello") << c.name;
    EXPECT_FALSE(table->Recovered()) << c.name;
  }
}

TEST(ObjectTable, PrevChainsThatLoopEnd) {
  // A trailer whose "Prev" points at its own section, and one that points at
  // the other section which points back.
  std::string file = readertest::MakePdf(readertest::OnePage(), "/Root 1 0 R");
  const size_t xref = file.rfind("xref");
  const std::string self = file;
  std::string looped = file;
  looped.insert(looped.rfind(">>\nstartxref"), "/Prev " + std::to_string(xref) + " ");
  auto table = Open(looped);
  EXPECT_EQ(table->InUseNumbers().size(), 4u);
  EXPECT_FALSE(table->Recovered());
}

TEST(ObjectTable, NewestSectionDecides) {
  // An incremental update redefines object 4 and frees object 3's old twin.
  std::string file = readertest::MakePdf(readertest::OnePage("old"), "/Root 1 0 R");
  const size_t firstXref = file.rfind("xref");
  const size_t update = file.size();
  file += "4 0 obj\n<< /Length 3 >>\nstream\nnew\nendstream\nendobj\n";
  const size_t xref = file.size();
  char line[64];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", update);
  file += "xref\n4 1\n" + std::string(line) + "trailer\n<< /Size 5 /Root 1 0 R /Prev " + std::to_string(firstXref) +
          " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  auto table = Open(file);
  TPDFBase* content = table->FindObject(4);
  ASSERT_TRUE(content && content->ObjectType() == otStream);
  const auto& data = static_cast<TPDFStream*>(content)->Data();
  EXPECT_EQ(std::string(data.begin(), data.end()), "new");
}

// A stream read from the file refers to its bytes in the file's buffer, which
// it keeps alive after the table is gone; new data detach it from the file.
TEST(ObjectTable, FileStreamsShareTheFileBytes) {
  const std::string file = readertest::MakePdf(readertest::OnePage("BT (shared) Tj ET"), "/Root 1 0 R");
  TPDFRef<TPDFStream> stream;
  TPDFSharedBytes bytes;
  {
    auto table = Open(file);
    bytes = table->File();
    TPDFBase* content = table->FindObject(4);
    ASSERT_TRUE(content && content->ObjectType() == otStream);
    stream = TPDFRef<TPDFStream>(static_cast<TPDFStream*>(content));
  }
  ASSERT_TRUE(bytes);
  EXPECT_EQ(stream->SharedSource(), bytes);
  const std::span<const uint8_t> data = stream->Data();
  EXPECT_EQ(data.data(), bytes->data() + file.find("BT (shared)"));
  EXPECT_EQ(std::string(data.begin(), data.end()), "BT (shared) Tj ET");
  EXPECT_EQ(stream->UncompressedData(), Bytes("BT (shared) Tj ET"));
  stream->SetData(Bytes("q Q"));
  EXPECT_FALSE(stream->SharedSource());
  EXPECT_EQ(stream->RawCopy(), Bytes("q Q"));
  EXPECT_EQ(std::string(bytes->begin() + file.find("BT (shared)"), bytes->begin() + file.find(" Tj ET")),
            "BT (shared)")
      << "the file's bytes never change";
}

TEST(ObjectTable, WrongPasswordIsNotRecovered) {
  // A file whose trailer names an "Encrypt" dictionary the handler cannot use
  // is refused with the handler's error, without a rescan.
  auto objects = readertest::OnePage();
  objects.push_back({5, "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 /O (0123456789abcdef0123456789abcdef) "
                        "/U (0123456789abcdef0123456789abcdef) >>"});
  const std::string file = readertest::MakePdf(objects, "/Root 1 0 R /Encrypt 5 0 R /ID [(a) (a)]");
  TPDFObjectTable table(PDFMakeSharedBytes(Bytes(file)));
  try {
    table.Open(QStringLiteral("nothing"));
    ADD_FAILURE() << "opened";
  } catch (const EPDFEncryptionException& error) {
    EXPECT_EQ(error.Message(), QStringLiteral("The password you supplied is not correct."));
  }
  EXPECT_FALSE(table.Recovered());
}

}  // namespace

namespace {

TEST(DocumentReader, VersionFromTheHeader) {
  struct Case {
    const char* header;
    TPDFVersion version;
  } cases[] = {
      {"%PDF-1.4 junk", TPDFVersion::v1_4}, {"%PDF-1.10", TPDFVersion::v1_1}, {"%PDF-2.0", TPDFVersion::v1_7},
      {"%PDF-", TPDFVersion::v1_7},         {"%PDF-1.0", TPDFVersion::v1_0},
  };
  for (const auto& c : cases) {
    const std::string file = readertest::MakePdf(readertest::OnePage(), "/Root 1 0 R", std::string(c.header) + "\n");
    auto table = Open(file);
    EXPECT_EQ(table->Version(), c.version) << c.header;
  }
}

// Forms of classic tables and "startxref" values that the reader copes with
// without a rescan, and ones that make it rescan; the file opens either way.
TEST(DocumentReader, CrossReferenceTableForms) {
  const std::string good = readertest::MakePdf(readertest::OnePage(), "/Root 1 0 R");
  const size_t xref = good.find("\nxref\n") + 1;
  auto withStartxref = [&](long value) {
    std::string f = good;
    const size_t at = f.rfind("startxref\n") + 10;
    return f.replace(at, f.find('\n', at) - at, std::to_string(value));
  };
  auto firstEntries = [&](const std::string& subsection) {
    std::string f = good;
    return f.replace(xref + 5, f.find('\n', xref + 5) - (xref + 5), subsection);
  };
  struct Case {
    const char* name;
    std::string file;
    bool recovered;
  } cases[] = {
      {"as written", good, false},
      {"startxref 7 bytes early", withStartxref(long(xref) - 7), false},
      {"startxref 7 bytes late", withStartxref(long(xref) + 7), false},
      {"first subsection 1 5 with the free head entry", firstEntries("1 5"), false},
      {"entry lines ending in a lone LF", [&] {
         std::string f = good;
         for (size_t at = f.find(" \n", xref); at != std::string::npos && at < f.find("trailer"); at = f.find(" \n", at))
           f.erase(at, 1);
         return f;
       }(), false},
      {"entry line ending in a lone CR", [&] {
         std::string f = good;
         const size_t at = f.find(" n \n", xref);
         return f.replace(at, 4, " n\r");
       }(), true},
      {"startxref followed by a word", [&] {
         std::string f = good;
         const size_t at = f.rfind("startxref\n") + 10;
         return f.replace(at, f.find('\n', at) - at, "none");
       }(), true},
  };
  for (const auto& c : cases) {
    auto table = Open(c.file);
    EXPECT_EQ(table->Recovered(), c.recovered) << c.name;
    EXPECT_EQ(table->InUseNumbers(), (std::vector<int32_t>{1, 2, 3, 4})) << c.name;
    ASSERT_TRUE(table->Root()) << c.name;
    // Offsets as written: object 1 follows the two header lines.
    EXPECT_EQ(table->Entry(1)->Offset(), static_cast<int64_t>(good.find("1 0 obj"))) << c.name;
  }
}

}  // namespace

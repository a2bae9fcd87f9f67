// Hostile inputs: every fuzzer-found file and every qpdf test file is opened,
// every object resolved and every stream decoded, without a crash, a hang
// (the per-test time limit of ctest) or, outside the sanitizer build, more
// than 2 GB of address space. A file may be refused, but only with an engine
// error.

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_object_table.h"
#include "tests/reader/reader_test_files.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <new>

namespace {

class HostileFile : public testing::TestWithParam<std::filesystem::path> {};

TEST_P(HostileFile, OpensOrIsRefusedCleanly) {
  if (!std::filesystem::is_regular_file(GetParam())) GTEST_SKIP() << orvotest::CorpusMissing(GetParam());
  const std::vector<uint8_t> bytes = orvotest::ReadFileBytes(GetParam());
  for (const char* password : {"", "user"}) {
    try {
      auto table = std::make_unique<pdf::TPDFObjectTable>(pdf::PDFMakeSharedBytes(bytes));
      table->Open(QString::fromLatin1(password));
      const auto counts = table->Walk();
      EXPECT_GE(counts.Objects + counts.Unreadable, 0);
    } catch (const pdf::EPDFException&) {
      // Refused with the engine's message.
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "memory bound exceeded";
    }
  }
}

// Files the fixture step makes, cut short and with bytes overwritten: each
// opens or is refused, with the user password of the encrypted ones too.
TEST(HostileFixtures, DamagedCopiesOpenOrAreRefusedCleanly) {
  int refused = 0;
  int opened = 0;
  for (const char* name : {"text-classic.pdf", "text-objstm.pdf", "text-linearized.pdf", "images.pdf",
                           "reader/rc4-128.pdf", "reader/aes-128-objstm.pdf", "reader/aes-256.pdf"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> good = orvotest::ReadFileBytes(orvotest::Fixture(name));
    ASSERT_GT(good.size(), 1000u);
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t tenth = 1; tenth < 10; ++tenth) damaged.emplace_back(good.begin(), good.begin() + long(good.size() * tenth / 10));
    for (size_t step : {97, 997}) {
      std::vector<uint8_t> flipped = good;
      for (size_t i = step / 2; i < flipped.size(); i += step) flipped[i] ^= 0xA5;
      damaged.push_back(std::move(flipped));
    }
    std::vector<uint8_t> blanked = good;
    std::fill(blanked.begin() + long(good.size() / 3), blanked.begin() + long(good.size() / 3 + 512), uint8_t(' '));
    damaged.push_back(std::move(blanked));
    for (const auto& bytes : damaged) {
      for (const char* password : {"", "u"}) {
        try {
          auto table = std::make_unique<pdf::TPDFObjectTable>(pdf::PDFMakeSharedBytes(bytes));
          table->Open(QString::fromLatin1(password));
          const auto counts = table->Walk();
          EXPECT_GE(counts.Objects + counts.Unreadable, 0);
          ++opened;
        } catch (const pdf::EPDFException&) {
          ++refused;
        } catch (const std::bad_alloc&) {
          ADD_FAILURE() << "memory bound exceeded";
        }
      }
    }
  }
  EXPECT_GT(opened, 0);
  EXPECT_GT(refused, 0);
}

std::vector<std::filesystem::path> HostileFiles() {
  std::vector<std::filesystem::path> files = readertest::CorpusFiles("qpdf/fuzz", "", false);
  for (auto& f : readertest::CorpusFiles("qpdf/qtest", ".pdf", false)) files.push_back(f);
  return readertest::PerFileCases(files, "qpdf/fuzz");
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileFile, testing::ValuesIn(HostileFiles()),
                         [](const testing::TestParamInfo<std::filesystem::path>& info) {
                           return readertest::PerFileCaseName(info.param);
                         });

}  // namespace

int main(int argc, char** argv) {
#ifndef READER_SANITIZED
  // The address-space bound does not work under AddressSanitizer, which
  // reserves a huge shadow region; there the sanitizer itself reports.
  struct rlimit limit {};
  limit.rlim_cur = limit.rlim_max = rlim_t(2) * 1024 * 1024 * 1024;
  setrlimit(RLIMIT_AS, &limit);
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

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

std::vector<std::filesystem::path> HostileFiles() {
  std::vector<std::filesystem::path> files = readertest::CorpusFiles("qpdf/fuzz", "", false);
  for (auto& f : readertest::CorpusFiles("qpdf/qtest", ".pdf", false)) files.push_back(f);
  return files;
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostileFile, testing::ValuesIn(HostileFiles()),
                         [](const testing::TestParamInfo<std::filesystem::path>& info) {
                           return readertest::TestName(info.param.parent_path().filename()) + "_" +
                                  readertest::TestName(info.param);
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

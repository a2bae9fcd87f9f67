// The guard of mapped files against bus errors: the handler's lookup of a
// range never answers a torn slot (a table of register/unregister races on
// two threads), a mapped file shortened under it reads as damaged and every
// reader of it refuses, and no file is mapped while SIGBUS goes elsewhere.
// The signals that are not the kernel's page faults end the program as
// without the guard (death tests, left out under ThreadSanitizer, whose
// forked children it does not follow).

#include "pdf/core/pdf_bus_guard.h"
#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_exceptions.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace pdf;

// Addresses no mapping of the tests uses while the race runs: only numbers.
constexpr uintptr_t kBase = uintptr_t(0x6a0000000000);

struct TRange {
  uintptr_t Begin;
  size_t Size;
};

struct TRaceCase {
  const char* Name;
  // The writer registers each in turn and frees it again, round after round.
  std::vector<TRange> Ranges;
};

// What the reader may see at an address: nothing, or one range exactly as
// registered (begin, end and flag of the same registration).
TEST(BusGuard, ALookupNeverAnswersATornSlot) {
  constexpr int kRounds = 20000;
  const TRaceCase cases[] = {
      {"one range, registered and freed", {{kBase, 64 << 10}}},
      {"a freed slot taken at once by another range", {{kBase, 64 << 10}, {kBase + (16 << 20), 4 << 10}}},
      {"neighbouring ranges", {{kBase, 8 << 10}, {kBase + (8 << 10), 8 << 10}}},
      {"a long and a short range at the same start", {{kBase, 1 << 20}, {kBase, 4 << 10}}},
  };
  for (const TRaceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::atomic<bool>> flags(c.Ranges.size());
    // The addresses looked up: each range's first, middle and last byte and the byte after it.
    std::vector<uintptr_t> probes;
    for (const TRange& r : c.Ranges)
      for (uintptr_t at : {r.Begin, r.Begin + r.Size / 2, r.Begin + r.Size - 1, r.Begin + r.Size}) probes.push_back(at);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, found{0}, lost{0};
    std::thread reader([&] {
      while (!done.load(std::memory_order_acquire)) {
        for (uintptr_t address : probes) {
          TPDFMappedRange range;
          if (!PDFFindMappedRange(address, range)) continue;
          bool known = false;
          for (size_t i = 0; i < c.Ranges.size(); ++i)
            known = known || (range.Begin == c.Ranges[i].Begin && range.End == c.Ranges[i].Begin + c.Ranges[i].Size &&
                              range.Damaged == &flags[i]);
          if (!known || address < range.Begin || address >= range.End) ++torn;
          ++found;
        }
      }
    });
    for (int round = 0; round < kRounds; ++round) {
      for (size_t i = 0; i < c.Ranges.size(); ++i) {
        const int slot = PDFRegisterMappedRange(reinterpret_cast<const void*>(c.Ranges[i].Begin), c.Ranges[i].Size,
                                                &flags[i]);
        if (slot < 0) ++lost;
        PDFUnregisterMappedRange(slot);
      }
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0) << "of " << found.load() << " ranges found";
    EXPECT_EQ(lost.load(), 0);
    // Every slot is free again.
    for (uintptr_t address : probes) {
      TPDFMappedRange range;
      EXPECT_FALSE(PDFFindMappedRange(address, range));
    }
  }
}

// A file to map: `pages` pages of the byte 'x'.
std::string MakeFile(const orvotest::TempDir& dir, size_t pages) {
  const std::string path = (dir / "mapped.pdf").string();
  orvotest::WriteFileBytes(path, std::string(pages * size_t(sysconf(_SC_PAGESIZE)), 'x'));
  return path;
}

TPDFSharedBytes Map(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  TPDFSharedBytes bytes = descriptor >= 0 ? TPDFByteBuffer::MapFile(descriptor, QString::fromStdString(path)) : nullptr;
  if (descriptor >= 0) ::close(descriptor);
  return bytes;
}

// The file shortened to one page: a read of the lost pages reads zeros, the
// mapping is damaged, and every reader refuses it, naming the file.
TEST(BusGuard, AShortenedFileIsDamagedAndItsReadersRefuseIt) {
  orvotest::TempDir dir;
  const std::string path = MakeFile(dir, 4);
  const TPDFSharedBytes bytes = Map(path);
  ASSERT_TRUE(bytes && bytes->IsMapped());
  EXPECT_FALSE(bytes->IsDamaged());
  EXPECT_NO_THROW(bytes->CheckIntact());
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  ASSERT_EQ(::truncate(path.c_str(), off_t(page)), 0);
  // The first page is still the file's.
  EXPECT_EQ((*bytes)[page - 1], 'x');
  EXPECT_FALSE(bytes->IsDamaged());
  EXPECT_EQ((*bytes)[2 * page], 0);
  EXPECT_TRUE(bytes->IsDamaged());
  try {
    bytes->CheckIntact();
    ADD_FAILURE() << "no exception";
  } catch (const EPDFSourceDamagedException& e) {
    EXPECT_EQ(e.Message().toStdString(), "The file \"" + path + "\" changed or could not be read while it was open.");
  }
  // The readers of the bytes, each after reading.
  uint8_t buffer[16];
  TPDFStreamProvider stream(bytes, 0);
  EXPECT_THROW(stream.ReadByPosition(buffer, sizeof buffer, 0), EPDFSourceDamagedException);
  EXPECT_THROW(stream.ReadData(buffer, sizeof buffer), EPDFSourceDamagedException);
  EXPECT_THROW(stream.ReadLine(), EPDFSourceDamagedException);
  std::vector<uint8_t> range;
  EXPECT_THROW(stream.ReadRangeByPosition(0, 64, range), EPDFSourceDamagedException);
  TPDFBytesProvider array(bytes, 0);
  EXPECT_THROW(array.ReadByPosition(buffer, sizeof buffer, 0), EPDFSourceDamagedException);
  // Bytes in memory are never damaged.
  const TPDFSharedBytes memory = PDFMakeSharedBytes(std::vector<uint8_t>(16, 1));
  TPDFStreamProvider inMemory(memory, 0);
  EXPECT_NO_THROW(inMemory.ReadByPosition(buffer, sizeof buffer, 0));
}

// Another SIGBUS action in place of the guard's: files are read into
// memory instead of being mapped without it.
TEST(BusGuard, NoFileIsMappedWhileSigbusGoesElsewhere) {
  orvotest::TempDir dir;
  const std::string path = MakeFile(dir, 2);
  ASSERT_TRUE(PDFBusGuardActive());
  struct sigaction guard {}, other {};
  other.sa_handler = SIG_DFL;
  sigemptyset(&other.sa_mask);
  ASSERT_EQ(sigaction(SIGBUS, &other, &guard), 0);
  EXPECT_FALSE(PDFBusGuardActive());
  EXPECT_EQ(Map(path), nullptr);
  ASSERT_EQ(sigaction(SIGBUS, &guard, nullptr), 0);
  EXPECT_TRUE(PDFBusGuardActive());
  const TPDFSharedBytes mapped = Map(path);
  EXPECT_TRUE(mapped && mapped->IsMapped());
}

#ifndef ORVO_CORE_TSAN
// A SIGBUS with the siginfo of `code` at an address inside a mapping,
// queued to this thread as the kernel would send it.
void SendBus(int code, const void* address) {
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  info.si_signo = SIGBUS;
  info.si_code = code;
  info.si_addr = const_cast<void*>(address);
  syscall(SYS_rt_tgsigqueueinfo, getpid(), syscall(SYS_gettid), SIGBUS, &info);
}

// Only the kernel's page faults inside a mapping are the guard's: the same
// address sent by a program, or a fault of another kind, ends the program.
TEST(BusGuardDeathTest, OnlyTheKernelsPageFaultsInAMappingAreTaken) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  orvotest::TempDir dir;
  const std::string path = MakeFile(dir, 2);
  struct TCase {
    const char* Name;
    int Code;
    bool Taken;
  };
  for (const TCase& c : {TCase{"a page that cannot be read", BUS_ADRERR, true},
                         TCase{"a read error of the file's object", BUS_OBJERR, true},
                         TCase{"sent by a program", SI_QUEUE, false},
                         TCase{"a misaligned access", BUS_ADRALN, false}}) {
    SCOPED_TRACE(c.Name);
    const auto run = [&] {
      const TPDFSharedBytes bytes = Map(path);
      if (!bytes) _exit(3);
      errno = EINTR;
      SendBus(c.Code, bytes->data() + 100);
      // Taken: the mapping is damaged, errno as it was, and the program goes on.
      _exit(bytes->IsDamaged() && errno == EINTR ? 0 : 4);
    };
    // Not taken, the program ends as the action before the guard's has it
    // (the default: killed by SIGBUS; a sanitizer's: its report), and never
    // gets to its own end.
    const auto endedBeforeItsEnd = [](int status) {
      return !(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 4));
    };
    if (c.Taken)
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
    else
      EXPECT_EXIT(run(), endedBeforeItsEnd, "");
  }
}
#endif

}  // namespace

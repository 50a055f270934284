// The program context: its parts are made on first use, one per context and
// type, and go with the context, the last made first; published contexts
// nest; and the state it holds for the program's modules (identification,
// display security) belongs to one context, so a second registry in the
// same process starts afresh.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "anapci/anapci.h"
#include "base/ProgramContext.h"
#include "base/UiSecurity.h"
#include "base/brell_ver.h"
#include "stx/string.h"
#include "testing/asserts.h"

namespace {

// Parts that write their making and their end into a shared journal.
std::vector<std::string>& Journal() {
  // Built on the first call and shared by every test in this process, so a test that compares the
  // whole journal has to clear it first.
  static std::vector<std::string> journal;
  return journal;
}

// The value starts at 0, which lets a test tell a freshly made part from one that was changed
// through an earlier reference.
struct FirstPart {
  FirstPart() { Journal().push_back("made first"); }
  ~FirstPart() { Journal().push_back("ended first"); }
  int value = 0;
};

struct SecondPart {
  SecondPart() { Journal().push_back("made second"); }
  ~SecondPart() { Journal().push_back("ended second"); }
};

// The inner braces end the context while the journal is still in reach, so the ends of its parts
// can be checked after the block.
TEST(ProgramContext, APartIsMadeOnFirstUseOncePerContextAndEndsWithItLastMadeFirst) {
  Journal().clear();
  {
    BrellContext::ProgramContext context;
    EXPECT_TRUE(Journal().empty()) << "nothing is made before it is asked for";
    FirstPart& first = context.Part<FirstPart>();
    first.value = 7;
    context.Part<SecondPart>();
    EXPECT_EQ(&context.Part<FirstPart>(), &first);
    EXPECT_EQ(context.Part<FirstPart>().value, 7);
    {
      BrellContext::ProgramContext other;
      // The same type asked of another context gives another object, and the 7 written to the
      // first one does not show in it.
      EXPECT_NE(&other.Part<FirstPart>(), &first);
      EXPECT_EQ(other.Part<FirstPart>().value, 0);
    }
    // The third and fourth entries come from the other context, which made its own FirstPart and
    // ended it when its block closed. The two parts of the outer context have written no end yet.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"made first", "made second", "made first", "ended first"}));
    Journal().clear();
  }
  EXPECT_EQ(Journal(), (std::vector<std::string>{"ended second", "ended first"}));
}

TEST(ProgramContext, ThreadsAskingForAPartAtOnceShareOne) {
  BrellContext::ProgramContext context;
  struct Counter {
    int hits = 0;
  };
  // Sized before the threads start, so each thread writes only its own element and the vector
  // never reallocates under them.
  std::vector<Counter*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&context, &seen, i] { seen[i] = &context.Part<Counter>(); });
  for (std::thread& t : threads) t.join();
  // The joins come first, so all eight pointers are written before they are read. Asking once more
  // from this thread must give the same object too.
  for (Counter* counter : seen) EXPECT_EQ(counter, &context.Part<Counter>());
}

TEST(ProgramContext, ScopesNestAndRestoreTheContextPublishedBefore) {
  // Taken before anything is published, so the last check can show that closing both scopes brings
  // back exactly this context.
  BrellContext::ProgramContext& outside = BrellContext::Current();
  BrellContext::ProgramContext outer;
  BrellContext::ProgramContext inner;
  {
    BrellContext::ContextScope publishOuter(outer);
    EXPECT_EQ(&BrellContext::Current(), &outer);
    {
      BrellContext::ContextScope publishInner(inner);
      EXPECT_EQ(&BrellContext::Current(), &inner);
    }
    EXPECT_EQ(&BrellContext::Current(), &outer);
  }
  EXPECT_EQ(&BrellContext::Current(), &outside);
}

// A DSP object whose identification block carries a serial number.
class SerialDsp : public IAnapciDsp {
 public:
  // Builds a block with the checksum in bytes 0 to 3, the length in bytes 4 to 7 and the
  // zero-terminated serial number from byte 16. The checksum is computed last because it covers
  // the 60 bytes from byte 4 on (64 - 4), the length and the serial number among them.
  explicit SerialDsp(const std::string& serial) {
    const uint32_t length = 64;
    std::memcpy(block_ + 4, &length, 4);
    std::memcpy(block_ + 16, serial.c_str(), serial.size() + 1);
    const uint32_t crc = stx::Crc32Update(block_ + 4, length - 4, 1, kIdBlockCrcSeed);
    std::memcpy(block_, &crc, 4);
  }
  // The count is constant because the object lives on the test's stack: no Release may delete it.
  unsigned long AddRef() override { return 1; }
  unsigned long Release() override { return 1; }
  HRESULT AttachBoard(IAnapciBoard*, long) override { return S_OK; }
  HRESULT SetDataFolder(const wchar_t*) override { return S_OK; }
  HRESULT ReadIdBlock(uint8_t (&block)[kAnapciIdBlockSize]) override {
    // The parameter is a reference to an array, so sizeof gives the full block size and not that
    // of a pointer.
    std::memcpy(block, block_, sizeof block);
    return S_OK;
  }
  HRESULT ArmPowerButton() override { return S_OK; }
  HRESULT SetTrigOutLevel(long) override { return S_OK; }
  HRESULT SetTrigOutPolarity(bool) override { return S_OK; }

 private:
  uint8_t block_[kAnapciIdBlockSize] = {};
};

TEST(ProgramContext, TheIdentificationReadBelongsToTheContextThatReadIt) {
  SerialDsp dsp("SN-FIRST");
  {
    BrellContext::ProgramContext first;
    BrellContext::ContextScope published(first);
    brell_ver_read_id_block(&dsp);
    EXPECT_EQ(brell_ver_get_serial_number(), "SN-FIRST");
    // An empty option string is the answer after a read; "BAD_BAD" below is the answer before one.
    EXPECT_EQ(brell_ver_get_option_string(), "");
  }
  BrellContext::ProgramContext second;
  BrellContext::ContextScope published(second);
  EXPECT_EQ(brell_ver_get_option_string(), "BAD_BAD") << "nothing read in this context yet";
  // Set up before the serial number is asked, because that question raises an assertion when
  // nothing was read. The option string above answers "BAD_BAD" outside this guard.
  torva::test::ExpectAsserts unread;
  EXPECT_EQ(brell_ver_get_serial_number(), "BAD_BAD");
  EXPECT_TRUE(unread.Saw("serial number asked before the instrument's id was read"));
}

TEST(ProgramContext, TheDisplaySecurityLevelBelongsToItsContext) {
  BrellContext::ProgramContext first;
  {
    BrellContext::ContextScope published(first);
    UiUtil::SetSecurityLevel(3);
    EXPECT_TRUE(UiUtil::IsMasked(1));
  }
  BrellContext::ProgramContext second;
  BrellContext::ContextScope published(second);
  EXPECT_EQ(UiUtil::GetSecurityLevel(), 0);
  EXPECT_FALSE(UiUtil::IsMasked(1));
  // The first context is no longer published, yet its own field still holds the 3 that was set
  // while it was.
  EXPECT_EQ(first.securityLevel, 3);
}

}  // namespace

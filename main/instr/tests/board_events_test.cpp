// The board's own events: the analog interrupt, which the manager
// acknowledges at the DSP object before it checks the input overload, and
// the DSP's DMA event, which the base DSP object hands on as the whole
// sweep's block.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "anapci/anapci.h"
#include "instr/AnlgIntrMgr.h"
#include "instr/Dsp.h"
#include "instr/InstrGlobalParam.h"
#include "instr/Meas.h"
#include "support/instr_fixture.h"

namespace {

using instrtest::Log;

// Counts references without ever deleting, so the fakes can be plain members of a fixture or
// server. The count starts at 1 for that owner; a test that finds 1 again at its end has shown
// that each AddRef was matched by a Release.
template <class Iface>
class Counted : public Iface {
 public:
  unsigned long AddRef() override { return ++refs; }
  unsigned long Release() override { return --refs; }
  std::atomic<unsigned long> refs{1};
};

class InterruptSource final : public Counted<IAnapciAnlgInt> {
 public:
  HRESULT Advise(IAnapciInterruptSink* s) override {
    // Keeps the sink so that a test can raise the interrupt itself; a null sink is the unadvise
    // and is logged as such.
    sink = s;
    Log().push_back(s ? "anlgint Advise" : "anlgint Unadvise");
    return S_OK;
  }
  IAnapciInterruptSink* sink = nullptr;
};

class Dsp final : public Counted<IAnapciDsp> {
 public:
  HRESULT AttachBoard(IAnapciBoard*, long) override { return S_OK; }
  HRESULT SetDataFolder(const wchar_t*) override { return S_OK; }
  HRESULT ReadIdBlock(uint8_t (&)[kAnapciIdBlockSize]) override { return E_FAIL; }
  HRESULT ArmPowerButton() override { return S_OK; }
  HRESULT SetTrigOutLevel(long) override { return S_OK; }
  HRESULT SetTrigOutPolarity(bool) override { return S_OK; }
  // These three write to the same log as the interrupt source, which lets a test check the order
  // of calls across both objects.
  HRESULT ArmInterrupt() override { return Note("dsp ArmInterrupt"); }
  HRESULT AcknowledgeInterrupt() override { return Note("dsp AcknowledgeInterrupt"); }
  HRESULT StopInterrupt() override { return Note("dsp StopInterrupt"); }
  HRESULT AdviseDmaEvents(IAnapciDmaSink* s) override {
    // The sink is stored even when the result is E_NOTIMPL, so dma alone does not show that the
    // event was accepted.
    dma = s;
    return withDma ? S_OK : E_NOTIMPL;
  }
  IAnapciDmaSink* dma = nullptr;
  bool withDma = true;

 private:
  static HRESULT Note(const char* entry) {
    Log().push_back(entry);
    return S_OK;
  }
};

class Server final : public IAnapciServer {
 public:
  IAnapciObject* CreateObject(std::string_view progId) override {
    if (progId != IAnapciAnlgInt::kProgId || !withInterrupts) return nullptr;
    // The caller receives a counted reference and has to release it, which the count of 1 at the
    // end of the first test confirms.
    source.AddRef();
    return &source;
  }
  bool withInterrupts = true;
  InterruptSource source;
};

class BoardEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    instrtest::EnsureTestTree();
    Log().clear();
    SetAnapciServer(&server_);
  }
  // The server is a member of the fixture, so the global pointer to it is withdrawn before it is
  // destroyed.
  void TearDown() override { SetAnapciServer(nullptr); }
  Server server_;
  Dsp dsp_;
};

// The measurement object's DC outputs are checked.
TEST_F(BoardEvents, EachInterruptIsAcknowledgedAndChecksTheInputOverload) {
  instrtest::TestRegistry registry;
  CMeas meas(registry);
  // Building the measurement object may log entries of its own; they are dropped so that the full
  // comparison below covers the manager alone.
  Log().clear();
  CAnlgIntrMgr mgr(nullptr);
  ASSERT_EQ(mgr.Connect(&dsp_, &meas), S_OK);
  EXPECT_TRUE(mgr.IsAttached());
  ASSERT_NE(server_.source.sink, nullptr);
  // Zero means that no check has run yet, so the change after the interrupt can only come from its
  // handling.
  EXPECT_EQ(meas.GlobalParam().lastOverloadCheck, 0u);
  server_.source.sink->OnInterrupt();
  EXPECT_NE(meas.GlobalParam().lastOverloadCheck, 0u);
  mgr.Disconnect();
  // The sink is connected before the interrupt is armed, so no early interrupt is lost, and the
  // interrupt is stopped before the sink is removed.
  EXPECT_EQ(Log(), (std::vector<std::string>{"anlgint Advise", "dsp ArmInterrupt", "dsp AcknowledgeInterrupt",
                                             "dsp StopInterrupt", "anlgint Unadvise"}));
  EXPECT_EQ(dsp_.refs, 1u);
  EXPECT_EQ(server_.source.refs, 1u);
}

TEST_F(BoardEvents, WithoutTheInterruptObjectTheInterruptIsStillArmed) {
  server_.withInterrupts = false;
  CAnlgIntrMgr mgr(nullptr);
  // A missing interrupt object is no error: the DSP is armed all the same and only IsAttached
  // tells the difference. A missing DSP, checked last, is refused with E_POINTER.
  EXPECT_EQ(mgr.Connect(&dsp_, nullptr), S_OK);
  EXPECT_FALSE(mgr.IsAttached());
  EXPECT_EQ(Log(), (std::vector<std::string>{"dsp ArmInterrupt"}));
  EXPECT_EQ(mgr.Connect(nullptr, nullptr), E_POINTER);
}

class BlockLog final : public IDspCallback {
 public:
  void OnData(int first, int last) override { blocks.emplace_back(first, last); }
  void OnProgress(int, int) override {}
  void OnFailed() override {}
  std::vector<std::pair<int, int>> blocks;
};

TEST_F(BoardEvents, TheBaseDspObjectHandsTheDmaEventOnAsTheWholeBlock) {
  std::unique_ptr<IDsp> base = CreateDsp(static_cast<int>(BrellModes::DspId::Base));
  BlockLog log;
  base->SetCallback(&log);
  // 201 points make the block 0 .. 200, as both ends are included.
  base->SetParam(201);
  // Without a DSP, Create still succeeds, so callers have to ask IsAvailable to learn whether
  // there is a connection.
  EXPECT_EQ(base->Create(nullptr, nullptr), S_OK);
  EXPECT_FALSE(base->IsAvailable()) << "nothing to connect";
  ASSERT_EQ(base->Create(nullptr, &dsp_), S_OK);
  EXPECT_TRUE(base->IsAvailable());
  ASSERT_NE(dsp_.dma, nullptr);
  dsp_.dma->OnDmaDone();
  EXPECT_EQ(log.blocks, (std::vector<std::pair<int, int>>{{0, 200}}));
  base->Destroy();
  EXPECT_FALSE(base->IsAvailable());
  // Destroy has to take back the sink as well as the reference, or the DSP would keep a pointer to
  // an object that may be gone.
  EXPECT_EQ(dsp_.dma, nullptr);
  EXPECT_EQ(dsp_.refs, 1u);
  // A DSP object without the event leaves it unconnected.
  dsp_.withDma = false;
  // Here the failure is returned and the object stays unavailable, unlike the call without a DSP,
  // which returned S_OK.
  EXPECT_EQ(base->Create(nullptr, &dsp_), E_NOTIMPL);
  EXPECT_FALSE(base->IsAvailable());
}

}  // namespace

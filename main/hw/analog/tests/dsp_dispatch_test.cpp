/*
 * Tests the word buffer that carries a DSP command's parameters in and its results out, and the
 * dispatch that picks a handler by command id. Parameters and results share the same words: pops
 * move a read position, pushes write from the start again, and a handler must read a parameter
 * before a result lands on it. The dispatch tests use a small group table of their own, whose
 * handlers break the buffer's bounds on purpose, to see that the command fails.
 */
#include <gtest/gtest.h>

#include <vector>

#include "board_sim.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspDispatch.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/common/ana_status.h"
#include "testing/asserts.h"

namespace {

using torva::test::BoardSim;

// Fills the emulation buffer with a command's parameter words.
CDspParamBuf& BufferWith(BoardSim& sim, const std::vector<int32_t>& words) {
  // The buffer belongs to the simulated board, so the returned reference ends with sim. Rewind
  // puts the positions back to word 0 after the copy.
  CDspParamBuf* buffer = &sim.Parts().Buffer();
  buffer->CopyIn(static_cast<uint32_t>(words.size()), words.data());
  buffer->Rewind();
  return *buffer;
}

TEST(DspParamBufTest, ReadsEveryEncodingOfTheHostTransport) {
  BoardSim sim;
  // Words 0 and 1 are the double 1.0, low word first. 2 is a true bool, 0x1FFFF keeps 0xFFFF as a
  // short, and the last three words hold one short each.
  CDspParamBuf& buffer = BufferWith(sim, {0, 0x3FF00000, 2, 0x1FFFF, 1, 2, 3});
  double d = 0;
  bool b = false;
  int16_t s = 0;
  ASSERT_TRUE(buffer.PopDouble(d));
  ASSERT_TRUE(buffer.PopBool(b));
  ASSERT_TRUE(buffer.PopShort(s));
  EXPECT_EQ(d, 1.0);
  EXPECT_TRUE(b);
  EXPECT_EQ(s, -1) << "the low 16 bits";
  int16_t* shorts = nullptr;
  ASSERT_TRUE(buffer.PopShortsInPlace(3, &shorts));
  EXPECT_EQ(std::vector<int16_t>(shorts, shorts + 3), (std::vector<int16_t>{1, 2, 3}));
}

TEST(DspParamBufTest, ResultsOverwriteTheParametersAlreadyRead) {
  BoardSim sim;
  CDspParamBuf& buffer = BufferWith(sim, {5, 6, 7});
  int32_t first = 0;
  buffer.PopInt(first);
  const double one = 1.0;
  const float half = 0.5f;
  // The float takes word 0, which PopInt has just freed. Words 1 and 2 still hold 6 and 7 for the
  // next pop, after which the double may take both.
  buffer.PushFloats(1, &half);
  int32_t rest[2] = {};
  ASSERT_TRUE(buffer.PopInts(2, rest));
  buffer.PushDoubles(1, &one);
  int32_t out[3] = {};
  ASSERT_TRUE(buffer.CopyOut(0, 3, out));
  EXPECT_EQ(out[0], 0x3F000000);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0x3FF00000);
  EXPECT_EQ(rest[1], 7);
}

TEST(DspParamBufTest, AReadBehindTheWrittenResultsIsABrokenInvariant) {
  BoardSim sim;
  CDspParamBuf& buffer = BufferWith(sim, {1, 2});
  // One word is written while none has been read, so the write position is ahead of the read
  // position when the pop comes.
  buffer.PushInt(9);
  torva::test::ExpectAsserts asserts;
  int32_t value = 0;
  buffer.PopInt(value);
  EXPECT_TRUE(asserts.Saw("DSP results written over parameters not read yet"));
}

// Dispatchers of a test's group rows.
AnaHw::Status ReadCountedWords(AnaHw::DspHostParts&, uint32_t, CDspParamBuf& buffer) {
  int32_t count = 0;
  buffer.PopInt(count);
  std::vector<int32_t> words(static_cast<size_t>(count > 0 ? count : 0));
  // The pop's answer is dropped and 0 returned, so a count that does not fit has to be noticed by
  // the dispatch and turned into ANA_E_FAIL.
  buffer.PopInts(static_cast<uint32_t>(count), words.data());
  return 0;
}

AnaHw::Status WriteTooManyResults(AnaHw::DspHostParts&, uint32_t, CDspParamBuf& buffer) {
  std::vector<int32_t> words(CDspParamBuf::kWords + 1, 1);
  buffer.PushInts(static_cast<uint32_t>(words.size()), words.data());
  return 0;
}

// A command id reaches the row of its group by its upper part: 0x1100001 goes to the first row and
// 0x1140002 to the third, which has no handler.
constexpr DspGroup kTestGroups[] = {
    {0x1100000, "A1", &ReadCountedWords, nullptr},
    {0x1120000, "A2", &WriteTooManyResults, nullptr},
    {0x1140000, "A3", nullptr, nullptr},
};

TEST(DspDispatchTest, ACountThatDoesNotFitTheBufferFailsTheCommandAndReadsNothing) {
  BoardSim sim;
  BufferWith(sim, {3, 1, 2, 3});
  EXPECT_EQ(DispatchDspCommandIn(kTestGroups, sim.Parts(), 0x1100001, 4), 0);
  // The count asks for 65536 words, although the command passed two in all, the count included.
  BufferWith(sim, {0x10000, 1});
  EXPECT_EQ(DispatchDspCommandIn(kTestGroups, sim.Parts(), 0x1100001, 2), ANA_E_FAIL);
}

TEST(DspDispatchTest, AResultWritePastTheBufferIsRefusedReportedAndFailsTheCommand) {
  BoardSim sim;
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(DispatchDspCommandIn(kTestGroups, sim.Parts(), 0x1120003, 0), ANA_E_FAIL);
  EXPECT_EQ(asserts.Count(), 1u);
}

// An unknown group and a row whose dispatcher is not built yet answer
// alike: a broken invariant, reported, and the failure of an unknown
// command (E_FAIL), never success.
TEST(DspDispatchTest, GroupsWithoutADispatcherFailAndReport) {
  BoardSim sim;
  for (uint32_t id : {0x1300000u, 0x1140002u}) {
    SCOPED_TRACE(id);
    torva::test::ExpectAsserts asserts;
    EXPECT_EQ(DispatchDspCommandIn(kTestGroups, sim.Parts(), id, 0), ANA_E_FAIL);
    EXPECT_EQ(asserts.Count(), 1u);
  }
  {
    // The inner scope ends this assert counter before the next one starts. It expects two reports,
    // one from the plain and one from the extended dispatch.
    torva::test::ExpectAsserts asserts;
    EXPECT_EQ(DispatchDspCommand(sim.Parts(), 0x1300000u, 0), ANA_E_FAIL);
    EXPECT_EQ(DispatchDspCommandEx(sim.Parts(), 0x1300000u, 0, nullptr, 0, nullptr, 0), ANA_E_FAIL);
    EXPECT_EQ(asserts.Count(), 2u);
  }
  // The FP group has no extended commands.
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(DispatchDspCommandEx(sim.Parts(), 0x1420001u, 0, nullptr, 0, nullptr, 0), ANA_E_FAIL);
  EXPECT_EQ(asserts.Count(), 1u);
}

}  // namespace

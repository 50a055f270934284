/*
 * Runs the operations of the A3 board's DSP by code, over mailboxes and a FIFO, through a board
 * function object chosen at construction. Each code is looked up in one constant table that fixes
 * how many parameter words go out, which mailboxes are read back and whether a block follows. Op
 * takes the codes that end in a plain wait and Fetch those that deliver a block; each refuses the
 * other's. Operations share the same mailboxes, so one must finish and have its results read
 * before the next starts.
 */
#include "hw/analog/a21dsp/a3/CA3DspDrv.h"

#include <algorithm>

#include "anapci/IanaAccess.h"
#include "hw/analog/a21dsp/a3/A3Deadline.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "stx/assert.h"
#include "win/win.h"

namespace {

// How an op ends: waits for status 2, or delivers a block whose word count
// is mailbox 1 or twice mailbox 3.
enum class End : uint8_t { kWait, kBlock, kPairs };

// Bit n stands for mailbox n, so M1 | M3 is binary 1010 and the read loops can test 1 << m
// directly.
constexpr uint8_t M1 = 1 << 1;
constexpr uint8_t M2 = 1 << 2;
constexpr uint8_t M3 = 1 << 3;

struct OpRow {
  uint16_t code;
  uint8_t params;   // mailboxes 1.. written before the send
  End end;
  uint8_t results;  // mailboxes read after it (bit n: mailbox n)
};

constexpr End W = End::kWait;
constexpr End B = End::kBlock;

// Parameters and results share mailboxes 1-3: {1417, 1, W, M2 | M3} takes its one word in mailbox
// 1 and answers in 2 and 3, while {373, 0, W, M1} takes nothing and answers in 1. A code without a
// row is refused before anything is written.
constexpr OpRow kOps[] = {
    {320, 1, W, M1},        {321, 2, W, 0},         {355, 0, W, 0},          {362, 1, W, 0},
    {364, 0, W, 0},         {365, 1, W, 0},         {373, 0, W, M1},         {374, 1, W, 0},
    {404, 2, W, M3},        {405, 3, W, 0},         {447, 2, W, 0},          {448, 0, W, M1},
    {449, 1, W, 0},         {450, 0, W, M1},        {451, 1, W, 0},          {452, 0, W, M1},
    {453, 1, W, 0},         {454, 2, W, M3},        {456, 0, W, 0},          {457, 0, W, 0},
    {458, 2, W, 0},         {459, 0, W, M1},        {460, 1, W, 0},          {461, 0, W, M1},
    {462, 1, W, 0},         {464, 1, W, 0},         {465, 0, W, M1},         {469, 1, W, 0},
    {470, 3, W, 0},         {1280, 0, W, 0},        {1408, 2, W, 0},         {1410, 2, W, 0},
    {1412, 3, W, 0},        {1413, 2, W, M3},       {1414, 2, W, 0},         {1415, 1, W, M2},
    {1416, 3, W, 0},        {1417, 1, W, M2 | M3},  {1418, 2, W, 0},         {1420, 2, W, 0},
    {1422, 1, B, M1 | M2 | M3}, {1424, 2, W, 0},    {1426, 3, W, 0},         {1427, 2, W, M3},
    {1428, 1, W, 0},        {1430, 3, B, M1 | M2},  {1431, 0, W, 0},         {1432, 1, W, 0},
    {1434, 1, W, 0},        {1437, 1, W, M2 | M3},  {1438, 1, W, 0},         {1440, 3, B, M1 | M2 | M3},
    {1441, 1, W, M2 | M3},  {1442, 0, B, M1},       {1443, 1, W, M2},        {1444, 1, W, 0},
    {1456, 1, W, 0},        {1458, 1, W, 0},        {1459, 0, W, M1},        {1460, 1, W, 0},
    {1462, 3, W, 0},        {1464, 2, W, 0},        {1465, 2, W, 0},         {1472, 2, W, 0},
    {1473, 2, W, 0},        {1474, 3, W, 0},        {1475, 1, W, M2 | M3},   {1476, 2, W, 0},
    {1477, 2, W, 0},        {1478, 2, W, 0},        {1479, 2, W, 0},         {1480, 1, W, 0},
    {1481, 1, W, M2},       {1482, 2, W, 0},        {1483, 0, W, M1 | M2},   {1484, 1, W, 0},
    {1485, 0, W, M1},       {1488, 1, W, 0},        {1489, 0, W, M1},        {1490, 1, W, 0},
    {1491, 1, W, M1 | M2},  {1492, 2, W, 0},        {1493, 1, W, M1},        {1494, 2, W, 0},
    {1495, 1, W, M1},       {1496, 1, W, 0},        {1497, 0, W, M1},        {1504, 2, W, 0},
    {1792, 1, W, M1},       {1808, 2, W, 0},        {1809, 1, W, M1},        {1810, 1, W, M1 | M2},
    {1816, 0, W, 0},        {1824, 1, W, M1},       {1825, 1, W, M1 | M2 | M3}, {1826, 1, W, M1 | M2},
    {1827, 1, W, 0},        {1840, 0, W, 0},        {1841, 3, W, M1},        {1842, 0, End::kPairs, M1 | M2 | M3},
    {1843, 0, W, 0},        {1856, 0, W, 0},        {1857, 1, W, M1},        {1858, 3, W, 0},
};

const OpRow* FindOp(uint32_t code) {
  const OpRow* row = std::find_if(std::begin(kOps), std::end(kOps), [&](const OpRow& r) { return r.code == code; });
  return row == std::end(kOps) ? nullptr : row;
}

}  // namespace

CA3DspDrv::CA3DspDrv(IanaAccess* access, uint16_t kind, AnaHw::A3Deadlines& clocks)
    : access_(access), kind_(kind), clocks_(clocks) {
  // Only the low four bits choose the object, so a kind of 0x13 still counts as 3.
  if ((kind & 0xF) == 3)
    func_ = std::make_unique<CA3DspDrvFunc>(access, clocks.functions);
  else
    func_ = std::make_unique<CA31DspDrvFunc>(access, clocks.functions);
}

CA3DspDrv::~CA3DspDrv() = default;

bool CA3DspDrv::Open(int slot) {
  slot_ = slot;
  return func_->Initialize(slot);
}

// The status words are cleared first, so after success the caller sees zeros and not the 3 that
// ended the wait; count is 3 either way.
bool CA3DspDrv::WaitInitDone(int* count, uint32_t status[3]) {
  *count = 3;
  std::fill(status, status + 3, 0u);
  const bool ready = clocks_.driver.PollUntil(AnaHw::kA3WaitMicroseconds, [&] {
    const uint32_t value = func_->ReadMailbox(0);
    if (access_) access_->AnaIfCall6(1000);
    return value == 3;
  });
  if (ready) return true;
  status[1] = func_->ReadMailbox(1);
  status[2] = func_->ReadMailbox(2);
  status[0] = func_->ReadMailbox(0);
  const std::string text =
      StrFormat("stat1 = 0x%08x\nstat2 = 0x%08x\nstat0 = 0x%08x", status[1], status[2], status[0]);
  // The box is modal: the calling thread stays here until someone dismisses it, and only then does
  // the caller learn of the failure.
  MessageBox(nullptr, text.c_str(), "CA3DspDrv::WaitInitDone()", MB_OK);
  return false;
}

bool CA3DspDrv::Op(uint32_t code, std::initializer_list<uint32_t> params, A3OpWords* results) {
  const OpRow* row = FindOp(code);
  if (!STX_VERIFY_MSG(row && row->end == End::kWait && params.size() == row->params, "A3 DSP op and its parameters"))
    return false;
  int mailbox = 1;
  for (uint32_t word : params) func_->WriteMailbox32(mailbox++, word);
  const bool sent = func_->SendCommand(code, true);
  // Results are read even when the send failed, and only the row's mailboxes are stored; other
  // elements keep what the caller had in them.
  if (results)
    for (int m = 1; m <= 3; ++m)
      if (row->results & (1 << m)) (*results)[m] = func_->ReadMailbox(m);
  return sent;
}

bool CA3DspDrv::Fetch(uint32_t code, std::initializer_list<uint32_t> params, A3OpWords& results, uint32_t* dst,
                      uint32_t room, uint32_t& kept) {
  kept = 0;
  const OpRow* row = FindOp(code);
  if (!STX_VERIFY_MSG(row && row->end != End::kWait && params.size() == row->params, "A3 DSP block op"))
    return false;
  int mailbox = 1;
  for (uint32_t word : params) func_->WriteMailbox32(mailbox++, word);
  // Sent without the wait because the block must be drained before the operation can complete;
  // WaitCommandDone at the end closes it.
  func_->SendCommand(code, false);
  results[0] = static_cast<uint32_t>(func_->WaitCommandResult());
  if (results[0] == 0) return false;
  for (int m = 1; m <= 3; ++m)
    if (row->results & (1 << m)) results[m] = func_->ReadMailbox(m);
  // The doubling is done in 64 bits so that a large pair count cannot wrap. For op 1842 with 100
  // in mailbox 3 this gives 200 words; with room for 150, 150 are kept and 50 dropped.
  const uint64_t words = row->end == End::kPairs ? 2 * uint64_t{results[3]} : results[1];
  kept = static_cast<uint32_t>(std::min<uint64_t>(words, room));
  if (!func_->ReadFifo(kept, dst, false)) return false;
  uint32_t dropped[64];
  // Surplus words are read out so they do not stay in the FIFO ahead of the next block. The cap of
  // 0x10000 words bounds this at 1024 reads of 64, whatever count the mailbox held.
  for (uint64_t left = std::min<uint64_t>(words - kept, kDrainWords); left > 0;) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, 64));
    if (!func_->ReadFifo(n, dropped, false)) return false;
    left -= n;
  }
  return func_->WaitCommandDone();
}

bool CA3DspDrv::Op456(bool completion) {
  const bool sent = func_->SendCommand(456, true);
  if (!completion) return sent;
  AnaHw::CDeadlineTimer& timer = clocks_.driver;
  // The flag is read once more after the deadline, to catch one that rose after the last poll.
  // With completion the answer rests on this flag alone, not on the send's result.
  return timer.PollUntil(100'000, [&] { return func_->IsOpDone(); }) || func_->IsOpDone();
}

// Has its own path because Op cannot carry FIFO words; the index, the word count 4 and the words
// must all be in place before the code is sent.
bool CA3DspDrv::Op458(uint32_t index, const uint32_t words[4]) {
  func_->WriteMailbox32(1, index);
  func_->WriteMailbox32(2, 4);
  func_->WriteFifo(4, words);
  return func_->SendCommand(458, true);
}

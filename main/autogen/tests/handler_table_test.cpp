// The generated command table row by row: every handler of every command
// number, called as the evaluator calls it, against a recording executor;
// and the leaf engine's storing rules, failures and memory limits.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "autogen/parser_table.h"
#include "kpx/blocks.h"
#include "kpx/evaluator.h"
#include "kpx/memmgr.h"
#include "kpx/parser.h"
#include "kpx/rlock.h"
#include "kpx/semeval.h"
#include "support/recording_executor.h"
#include "support/table_rows.h"

namespace {

using autogen_test::AnswerValue;
using autogen_test::RecordingExecutor;
using autogen_test::Reply;
using autogen_test::TableRow;

// A parser handle with response memory and a response block pool, and the
// evaluator's port array as the handlers read it.
class HandlerBench {
 public:
  // Scratch defaults to 1 << 20 bytes, ample for the ordinary rows. The memory tests pass 64 and
  // may leave out the pool, so that answers run out of room.
  explicit HandlerBench(size_t scratch = 1 << 20, bool withPool = true)
      : parser_(Scpi_Parser::Create(*mm_, scratch)),
        rlock_(Rlock_Module::Create(*mm_, &rlock_defaultDescriptor)) {
    if (withPool) pool_ = std::make_unique<Scpi_ResponseBlockPool>(parser_.get());
    // Only these two of the eleven ports are filled. The others stay null, so a handler run here
    // can rely on nothing but the parser and the lock module.
    ports_[autogen::kScpiPort] = parser_.get();
    ports_[autogen::kRlockPort] = rlock_.get();
  }
  // The pool was built on the raw parser pointer, so it has to go before the parser does. The
  // explicit reset keeps that order even if the members are rearranged.
  ~HandlerBench() { pool_.reset(); }

  Scpi_Parser& Parser() { return *parser_; }
  Kpx_Module* const* Ports() const { return ports_; }

  // Runs one direction of a command as the evaluator does (without its lock).
  Kpx_Happening Run(int fcod, bool query, std::vector<int16_t> levels, std::vector<Kpx_Value*> params,
                    std::vector<Kpx_Value*> results) {
    // The number indexes the first chunk directly and without a range check. That holds because
    // the chunk starts at 0 and the rows match its count, both of which are tested below.
    const Se_OpcodeRecord* record = autogen::CommandTable().chunks->records[fcod];
    const Se_HandlerRecord* handler = query ? record->query : record->set;
    // A command may lack one direction. Asking for it gives an error status here instead of a call
    // through a null record.
    if (!handler) return hap_badArgument;
    // A null entry closes the result list. It also keeps results.data() non-null for a query
    // without results, since a query handed a null list is refused with hap_badArgument.
    results.push_back(nullptr);
    // The unit and the call only point into the vectors taken by value, which live until Run
    // returns. The second field is the direction, 1 for a query and 0 for a set.
    const Se_SubopcodeInfo unit{record, query ? 1 : 0, levels.data(), static_cast<uint16_t>(params.size()),
                                params.data(), nullptr, static_cast<uint16_t>(levels.size())};
    const Se_CallRecord call{record, unit.query, &unit, unit.paramCount, unit.params};
    // A set gets no result list at all, just as the refusal test at the end calls it.
    return handler->handler(nullptr, ports_, &call, query ? results.data() : nullptr);
  }

 private:
  // Declared first because the parser and the lock module are created from it in the initialiser
  // list, and destroyed last for the same reason.
  Kpx_Ptr<Kpx_MemMgr> mm_ = Kpx_MemMgr::Create();
  Kpx_Ptr<Scpi_Parser> parser_;
  Kpx_Ptr<Rlock_Module> rlock_;
  std::unique_ptr<Scpi_ResponseBlockPool> pool_;
  // Eleven entries, the port count that the descriptor test asserts. The braces make them all null
  // until the constructor fills two.
  Kpx_Module* ports_[11] = {};
};

// Finds a row by its exact header, %d placeholders included; the first match wins. An unknown
// header throws, so a misspelt name fails its test instead of running another command.
const TableRow& RowOf(const std::string& header) {
  for (const TableRow& r : autogen_test::TableRows())
    if (r.header == header) return r;
  throw std::runtime_error("no row " + header);
}

// ---- The parameter and answer of each kind, and what must come out ----------------

// A parameter value record of the kind, as the parser delivers it, and the
// value the executor must receive.
struct ParamCase {
  Kpx_Value value{};
  std::string pushed;
  // Storage behind value.block for the two block kinds. The value holds a bare pointer into it, so
  // it must not be resized once the block is set, and a copied ParamCase would still point at the
  // original's bytes.
  std::vector<uint8_t> bytes;
};

// Builds the value and, in step with it, the text the recorder should log for it. An enum takes
// the last choice, so it needs at least one: with 3 choices the value is 2 and the text "e:2". An
// unknown kind yields a zeroed value and an empty text.
std::unique_ptr<ParamCase> MakeParam(const std::string& kind, size_t choices) {
  // Kept on the heap so that the address of value stays put while the caller's vector of cases
  // grows.
  auto p = std::make_unique<ParamCase>();
  Kpx_Value& v = p->value;
  if (kind == "bool") {
    v.kind = kpx_kindBoolean;
    v.boolean = 2;  // any non-zero byte is true
    p->pushed = "b:1";
  } else if (kind == "int") {
    v.kind = kpx_kindNumber;
    v.int32 = -7;
    p->pushed = "i:-7";
  } else if (kind == "real") {
    v.kind = kpx_kindNumber;
    v.float64 = 1.5;
    p->pushed = "r:1.5";
  } else if (kind == "enum") {
    v.kind = kpx_kindCharData;
    v.genericEnum = static_cast<Kpx_GenericEnum>(choices - 1);
    p->pushed = "e:" + std::to_string(choices - 1);
  } else if (kind == "string") {
    // Static, because the value keeps only a pointer and is used after this function has returned.
    static char text[] = "ab";
    v.kind = kpx_kindString;
    // The length is 2 and leaves out the terminating zero.
    v.text = Kpx_Text{text, 2};
    p->pushed = "s:ab";
  } else if (kind == "reals") {
    // 20 bytes: two whole doubles and four bytes that are dropped.
    const double values[2] = {2.5, -1};
    // Sized before the pointer is taken below. The copy fills 16 of the 20 bytes and the last four
    // stay zero.
    p->bytes.resize(20);
    std::memcpy(p->bytes.data(), values, sizeof values);
    v.kind = kpx_kindBlock;
    v.block = Kpx_Block{20, p->bytes.data()};
    p->pushed = "a:2.5,-1";
  } else if (kind == "block") {
    p->bytes = {'x', 'y', 'z'};
    v.kind = kpx_kindBlock;
    v.block = Kpx_Block{3, p->bytes.data()};
    p->pushed = "k:xyz";
  }
  return p;
}

// Integers, reals, strings and blocks vary with the position, so swapped results show: position 1
// gives -43, 1.25 and "t1". Booleans, enums and lists are the same at every position. A kind not
// named here is answered as a block.
AnswerValue AnswerOf(const std::string& kind, size_t i, size_t choices) {
  if (kind == "bool") return AnswerValue::Bool(true);
  if (kind == "int") return AnswerValue::Int(-42 - static_cast<long>(i));
  if (kind == "real") return AnswerValue::Real(0.25 + static_cast<double>(i));
  if (kind == "enum") return AnswerValue::Enum(static_cast<long>(choices - 1));
  if (kind == "string") return AnswerValue::Str("t" + std::to_string(i));
  if (kind == "reals") return AnswerValue::Reals({1.5, -2.5, 1e300});
  // The explicit length 5 keeps the zero byte and the x after it; without it the string would end
  // at "blk". Position 0 thus gives six bytes, which a handler treating blocks as C strings would
  // cut short.
  return AnswerValue::Block(std::string("blk\0x", 5) + std::to_string(i));
}

// Checks that the result record holds the answer of its kind.
void ExpectStored(const std::string& kind, size_t i, size_t choices, const Kpx_Value& v, bool countedText) {
  SCOPED_TRACE("result " + std::to_string(i) + " " + kind);
  if (kind == "bool") {
    // Compared with 1 and not merely with non-zero: the stored byte has to be exactly 1.
    EXPECT_EQ(v.boolean, 1);
  } else if (kind == "int") {
    EXPECT_EQ(v.int32, -42 - static_cast<int>(i));
  } else if (kind == "real") {
    EXPECT_EQ(v.float64, 0.25 + static_cast<double>(i));
  } else if (kind == "enum") {
    EXPECT_EQ(v.genericEnum, static_cast<int>(choices - 1));
  } else if (kind == "string") {
    ASSERT_NE(v.string, nullptr);
    EXPECT_STREQ(v.string, ("t" + std::to_string(i)).c_str());
  } else if (kind == "reals") {
    ASSERT_NE(v.block.blockPtr, nullptr);
    // A reader may use the list in place as doubles, hence the check for an address divisible by
    // 8.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v.block.blockPtr) % 8, 0u);
    // Three doubles of 8 bytes: the count is in bytes, not elements. It is asserted first because
    // the copy below reads all 24.
    ASSERT_EQ(v.block.count, 24);
    double got[3];
    std::memcpy(got, v.block.blockPtr, sizeof got);
    EXPECT_EQ(got[0], 1.5);
    EXPECT_EQ(got[1], -2.5);
    EXPECT_EQ(got[2], 1e300);
  } else if (countedText) {
    ASSERT_NE(v.block.blockPtr, nullptr);
    // This constructor reads up to a zero byte, so the text must be terminated, while the count
    // below leaves the terminator out: "text of 0" has count 9.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.block.blockPtr)), "text of " + std::to_string(i));
    EXPECT_EQ(v.block.count, static_cast<int>(("text of " + std::to_string(i)).size()));
  } else {
    const std::string expected = std::string("blk\0x", 5) + std::to_string(i);
    ASSERT_NE(v.block.blockPtr, nullptr);
    // Asserted before the comparison, which reads this many bytes from the stored block.
    ASSERT_EQ(v.block.count, static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.block.blockPtr), expected.size()), expected);
  }
}

// The suffix values a row's unit carries: distinct per position, so a
// misplaced suffix shows.
std::vector<int16_t> LevelsFor(const TableRow& row) {
  // The first suffix lies in 1 to 7 and each further one is 10 higher. Number 1556 leaves 2 when
  // divided by 7, so its suffixes would be 3, 13, 23 and so on.
  std::vector<int16_t> levels;
  for (int i = 0; i < autogen_test::CountSuffixes(row.header); ++i)
    levels.push_back(static_cast<int16_t>(row.fcod % 7 + 1 + 10 * i));
  return levels;
}

std::string ExpectedHeader(const TableRow& row, const std::vector<int16_t>& levels) {
  // A tree header given by the row is taken as it stands, without filling in suffixes. An empty
  // one or "-" means the command's own header is sent.
  if (!row.tree.empty() && row.tree != "-") return row.tree;
  return autogen_test::FillSuffixes(row.header, std::vector<int>(levels.begin(), levels.end()));
}

// ---- Every row, both directions ------------------------------------------------------

class EveryRow : public ::testing::Test {
 protected:
  // Shared by all rows of the test, so each run must set its own reply and clear the recorded
  // calls.
  RecordingExecutor executor_;
  HandlerBench bench_;

  void RunDirection(const TableRow& row, bool query) {
    const std::vector<std::string>& paramKinds = query ? row.queryParams : row.setKinds;
    // The row's first choice list serves for all its enum parameters and results. A row without
    // lists gets 0, which is fine only as long as it has no enum.
    const size_t choices = row.choices.empty() ? 0 : row.choices.front().size();
    std::vector<std::unique_ptr<ParamCase>> params;
    std::vector<Kpx_Value*> paramPtrs;
    std::vector<std::string> pushed;
    for (const std::string& k : paramKinds) {
      params.push_back(MakeParam(k, choices));
      paramPtrs.push_back(&params.back()->value);
      pushed.push_back(params.back()->pushed);
    }
    // These rows are answered with a string, but the result is stored as a counted block, so both
    // the reply and the check need to know.
    const bool countedText = row.special == "idn" || row.special == "opt";
    Reply reply;
    for (size_t i = 0; i < row.results.size(); ++i)
      reply.values.push_back(countedText ? AnswerValue::Str("text of " + std::to_string(i))
                                         : AnswerValue(AnswerOf(row.results[i], i, choices)));
    executor_.SetReply(reply);
    // Drops the calls of earlier rows and of the other direction; otherwise the check for exactly
    // one call would fail.
    executor_.Clear();
    // Sized once, before the pointers are taken, since growing the vector later would leave them
    // dangling.
    std::vector<Kpx_Value> results(row.results.size());
    std::vector<Kpx_Value*> resultPtrs;
    for (Kpx_Value& r : results) resultPtrs.push_back(&r);
    const std::vector<int16_t> levels = LevelsFor(row);

    const Kpx_Happening status = bench_.Run(row.fcod, query, levels, paramPtrs, resultPtrs);

    const auto calls = executor_.Calls();
    if (row.special == "trg") {  // *TRG sends nothing and asks for "_TRG"
      EXPECT_EQ(status, hap_runTrigger);
      EXPECT_TRUE(calls.empty());
      return;
    }
    ASSERT_EQ(status, 0);
    // Asserted, because the checks below read calls[0].
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].header, ExpectedHeader(row, levels));
    EXPECT_EQ(calls[0].query, query);
    EXPECT_EQ(calls[0].pushed, pushed);
    if (!query) return;
    if (row.special == "opc") {
      // -42 is AnswerOf's integer for position 0. A given answer must be stored as it is; the
      // value 1 is left for a query that got no answer.
      EXPECT_EQ(results[0].int32, -42);
      return;
    }
    for (size_t i = 0; i < row.results.size(); ++i) ExpectStored(row.results[i], i, choices, results[i], countedText);
  }
};

TEST_F(EveryRow, EachHandlerSendsItsHeaderAndValuesAndStoresItsAnswer) {
  const auto& rows = autogen_test::TableRows();
  // Every row's number is used as an index into the records, so a table of another size stops the
  // test here.
  ASSERT_EQ(autogen::CommandTable().chunks->count, static_cast<int32_t>(rows.size()));
  for (const TableRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.fcod) + " " + row.header);
    const Se_OpcodeRecord* record = autogen::CommandTable().chunks->records[row.fcod];
    // Compared both ways: a handler the row doesn't list is as much an error as one that is
    // absent.
    EXPECT_EQ(record->set != nullptr, row.hasSet);
    EXPECT_EQ(record->query != nullptr, row.hasQuery);
    if (row.hasSet) RunDirection(row, false);
    if (row.hasQuery) RunDirection(row, true);
  }
}

// ---- The table's records ----------------------------------------------------------------

TEST(CommandTable, DescriptorAndRecordsAreWhatTheEvaluatorChecks) {
  const Se_LanguageDescriptor& d = autogen::CommandTable();
  EXPECT_EQ(d.header.version(&d), 320);
  EXPECT_EQ(d.header.second(&d), hap_badArgument);
  EXPECT_EQ(d.remap, nullptr);
  EXPECT_EQ(d.endOfMessage, nullptr);
  // Asserted before the names are copied, since the count sets how far the array is read.
  ASSERT_EQ(d.portCount, 11);
  const std::vector<std::string> names(d.portNames, d.portNames + d.portCount);
  EXPECT_EQ(names, (std::vector<std::string>{"", "istate", "rlock", "memmgr", "hapreporter", "scpiDebug", "scpiHr",
                                              "scpi", "se", "listBuilderHandle", "name"}));
  // HandlerBench places its modules by these constants. If they disagreed with the port names,
  // handlers would find the wrong module in a slot.
  EXPECT_EQ(names[autogen::kScpiPort], "scpi");
  EXPECT_EQ(names[autogen::kRlockPort], "rlock");
  EXPECT_EQ(d.slots.rlock, autogen::kRlockPort);
  const Se_OpcodeChunk& c = *d.chunks;
  // Starting at 0 lets a command number serve directly as an index, which Run and the loop below
  // rely on.
  EXPECT_EQ(c.firstFcod, 0);
  EXPECT_EQ(c.names, nullptr);
  EXPECT_EQ(c.next, nullptr);
  for (int32_t i = 0; i < c.count; ++i) {
    SCOPED_TRACE(i);
    const Se_OpcodeRecord* r = c.records[i];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->fcod, i);
    EXPECT_EQ(r->self, r);
    for (const Se_HandlerRecord* h : {r->set, r->query}) {
      if (!h) continue;
      EXPECT_EQ(h->kind, se_kindDirect);
      EXPECT_NE(h->handler, nullptr);
      // Compares addresses: all handlers must share the one default lock list, not carry equal
      // copies.
      EXPECT_EQ(h->locks, &rlock_defaultLockList);
    }
    // Numbers that name no command keep a record, but without handlers.
    const bool missing = autogen_test::TableRows()[static_cast<size_t>(i)].special == "missing";
    EXPECT_EQ(missing, r->set == nullptr && r->query == nullptr);
  }
  // Declared before the evaluator made from it, so that it is destroyed after it.
  Kpx_Ptr<Kpx_MemMgr> mm = Kpx_MemMgr::Create();
  Kpx_Ptr<Semeval> evaluator{Semeval::Create(*mm, &d)};
  ASSERT_NE(evaluator, nullptr);
  EXPECT_TRUE(evaluator->IsValidOpcode(c.records[1556]));
}

// ---- Storing rules ------------------------------------------------------------------

class LeafEngine : public ::testing::Test {
 protected:
  RecordingExecutor executor_;
};

TEST_F(LeafEngine, SuffixesAreFilledInHeaderOrderWithTheirSign) {
  HandlerBench bench;
  const TableRow& row = RowOf(":CALCulate:USER%d:TRACe%d:MARKer%d:X");
  Kpx_Value x{};
  x.float64 = 1.5e6;
  // Three different suffixes, the middle one negative, so that a swapped position or a lost sign
  // changes the header. The value's kind is left at zero, and the real is expected to be sent all
  // the same.
  ASSERT_EQ(bench.Run(row.fcod, false, {1, -1, 10}, {&x}, {}), 0);
  ASSERT_EQ(executor_.Calls().size(), 1u);
  EXPECT_EQ(executor_.Calls()[0].header, ":CALCulate:USER1:TRACe-1:MARKer10:X");
  EXPECT_EQ(executor_.Calls()[0].pushed, std::vector<std::string>{"r:1500000"});
}

TEST_F(LeafEngine, RealListParametersSendTheirWholeDoublesOnly) {
  HandlerBench bench;
  const TableRow& row = RowOf(":CALCulate:USER%d:TRACe%d:DATA:FDATa");
  struct Case {
    Kpx_Int32 count;
    const char* pushed;
  };
  // The count is in bytes and is divided by 8, rounding down: 20 gives two doubles, 12 and 8 give
  // one, 7 gives none. A list without a whole double is still sent, as an empty one.
  const Case cases[] = {{20, "a:0.5,1.5"}, {12, "a:0.5"}, {8, "a:0.5"}, {7, "a:"}, {0, "a:"}};
  // Unaligned, as a block read into the parser's scratch memory may be.
  std::vector<uint8_t> bytes(25);
  const double values[] = {0.5, 1.5, 2.5};
  // 24 bytes of values behind one byte of padding, which fills the 25 and puts every double at an
  // odd address.
  std::memcpy(bytes.data() + 1, values, 24);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    executor_.Clear();
    Kpx_Value list{};
    list.kind = kpx_kindBlock;
    list.block = Kpx_Block{c.count, bytes.data() + 1};
    ASSERT_EQ(bench.Run(row.fcod, false, {1, 1}, {&list}, {}), 0);
    ASSERT_EQ(executor_.Calls().size(), 1u);
    EXPECT_EQ(executor_.Calls()[0].pushed, std::vector<std::string>{c.pushed});
  }
}

TEST_F(LeafEngine, EmptyAnswersStillGetMemory) {
  HandlerBench bench;
  struct Case {
    const char* header;
    AnswerValue answer;
  };
  const Case cases[] = {
      {":CALCulate:USER%d:TRACe%d:LIMit:REPort:DATA", AnswerValue::Reals({})},
      {":DISPlay:ECHO:DATA", AnswerValue::Str("")},
      {"*LRN?", AnswerValue::Block("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const TableRow& row = RowOf(c.header);
    executor_.SetReply(Reply{0, {c.answer}, false});
    Kpx_Value result{};
    // A value the handler must replace: the count is expected to be written as 0, not just left
    // alone.
    result.block.count = 99;
    ASSERT_EQ(bench.Run(row.fcod, true, LevelsFor(row), {}, {&result}), 0);
    if (c.answer.kind == AnswerValue::kString) {
      ASSERT_NE(result.string, nullptr);
      EXPECT_STREQ(result.string, "");
    } else {
      ASSERT_NE(result.block.blockPtr, nullptr);
      // Only real lists need an address divisible by 8; for the plain block the remainder by 1
      // makes the check pass at any address.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(result.block.blockPtr) % (c.answer.kind == AnswerValue::kReals ? 8 : 1), 0u);
      EXPECT_EQ(result.block.count, 0);
    }
  }
}

TEST_F(LeafEngine, AFailedCommandWritesNoResult) {
  HandlerBench bench;
  const TableRow& row = RowOf(":CALCulate:PN%d:TRACe%d:FUNCtion:STATistics:DATA");
  // A failing status together with a full set of fitting answers, so it must be the status alone
  // that keeps the results from being written.
  executor_.SetReply(Reply{30113, {AnswerValue::Real(1), AnswerValue::Real(2), AnswerValue::Real(3)}, false});
  std::vector<Kpx_Value> results(3);
  // A marker that is none of the answers, so any write would show.
  for (Kpx_Value& r : results) r.float64 = -999;
  EXPECT_EQ(bench.Run(row.fcod, true, {1, 2}, {}, {&results[0], &results[1], &results[2]}), 30113);
  for (const Kpx_Value& r : results) EXPECT_EQ(r.float64, -999);
}

TEST_F(LeafEngine, AnswersThatDoNotFitTheQueryGiveTheirCodeAndOthersAreDropped) {
  HandlerBench bench;
  const TableRow& row = RowOf(":SYSTem:ERRor:NEXT");  // an integer and a text
  struct Case {
    const char* name;
    std::vector<AnswerValue> answer;
    int status;
  };
  // Values are matched by position. The first must be the integer, so a text there gives 30220,
  // while a list that ends too early gives 30109. Anything past the second value is ignored and
  // the call succeeds.
  const Case cases[] = {
      {"surplus values are dropped", {AnswerValue::Int(-113), AnswerValue::Str("x"), AnswerValue::Real(5)}, 0},
      {"a missing value", {AnswerValue::Int(-113)}, 30109},
      {"a value of another kind", {AnswerValue::Str("x"), AnswerValue::Str("y")}, 30220},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    executor_.SetReply(Reply{0, c.answer, false});
    Kpx_Value number{}, text{};
    EXPECT_EQ(bench.Run(row.fcod, true, {}, {}, {&number, &text}), c.status);
  }
}

TEST_F(LeafEngine, AnExceptionOfTheExecutorBecomesAnExecutionError) {
  HandlerBench bench;
  // The third field makes the executor throw. The exception must not leave the handler but come
  // back as a status.
  executor_.SetReply(Reply{0, {}, true});
  EXPECT_EQ(bench.Run(RowOf(":ABORt").fcod, false, {}, {}, {}), 30200);
}

TEST_F(LeafEngine, ACharacterDataAnswerByMnemonicAloneStoresMinusOne) {
  HandlerBench bench;
  const TableRow& row = RowOf(":FORMat:DATA");
  // The answer carries a name but no index. Choices count from 0, so -1 can't be mistaken for one
  // of them.
  executor_.SetReply(Reply{0, {AnswerValue::Mnemonic("REAL32")}, false});
  Kpx_Value result{};
  ASSERT_EQ(bench.Run(row.fcod, true, {}, {}, {&result}), 0);
  EXPECT_EQ(result.genericEnum, -1);
}

TEST_F(LeafEngine, ACompletionQueryWithoutAnswerStoresOne) {
  HandlerBench bench;
  // Success without any value. Other queries report 30109 when a value is missing, but this one
  // counts it as complete and stores 1.
  executor_.SetReply(Reply{0, {}, false});
  Kpx_Value result{};
  ASSERT_EQ(bench.Run(RowOf("*OPC").fcod, true, {}, {}, {&result}), 0);
  EXPECT_EQ(result.int32, 1);
}

// ---- Response memory runs out ---------------------------------------------------------

// An answer larger than the unit's memory takes a response block.
TEST_F(LeafEngine, AnAnswerBeyondTheUnitsMemoryTakesAResponseBlock) {
  // 64 bytes can hold neither the 200 characters nor the 800 bytes of the list, but this bench has
  // a pool to fall back on.
  HandlerBench bench(64);
  const std::string longText(200, 'e');
  const std::vector<double> trace(100, 1.5);
  executor_.SetReply(Reply{0, {AnswerValue::Int(-113), AnswerValue::Str(longText)}, false});
  Kpx_Value number{}, text{};
  EXPECT_EQ(bench.Run(RowOf(":SYSTem:ERRor:NEXT").fcod, true, {}, {}, {&number, &text}), hap_success);
  ASSERT_NE(text.string, nullptr);
  EXPECT_EQ(std::string(text.string), longText);
  executor_.SetReply(Reply{0, {AnswerValue::Reals(trace)}, false});
  Kpx_Value list{};
  EXPECT_EQ(bench.Run(RowOf(":CALCulate:USER%d:TRACe%d:DATA:FDATa").fcod, true, {1, 1}, {}, {&list}), hap_success);
  // 100 doubles of 8 bytes make 800.
  ASSERT_EQ(list.block.count, static_cast<Kpx_Int32>(trace.size() * sizeof(double)));
  EXPECT_EQ(std::memcmp(list.block.blockPtr, trace.data(), trace.size() * sizeof(double)), 0);
}

TEST_F(LeafEngine, OutOfResponseMemoryLeavesTheFailingPlaceNullAndKeepsEarlierOnes) {
  HandlerBench bench(64, false);  // hardly any response memory and no response blocks
  const std::string longText(200, 'e');
  {
    SCOPED_TRACE("an integer, then a text that does not fit");
    executor_.SetReply(Reply{0, {AnswerValue::Int(-113), AnswerValue::Str(longText)}, false});
    Kpx_Value number{}, text{};
    // Any non-null pointer will do as a marker; it is never followed.
    text.string = reinterpret_cast<char*>(&number);  // must be overwritten
    EXPECT_EQ(bench.Run(RowOf(":SYSTem:ERRor:NEXT").fcod, true, {}, {}, {&number, &text}), hap_outOfMemory);
    // Results are stored in order, so the integer is already in place when the text fails.
    EXPECT_EQ(number.int32, -113);
    EXPECT_EQ(text.string, nullptr);
  }
  {
    SCOPED_TRACE("a text, then a boolean that stays untouched");
    executor_.SetReply(Reply{0, {AnswerValue::Str(longText), AnswerValue::Bool(true)}, false});
    Kpx_Value text{}, flag{};
    // Storing stops at the first failure, so this later place must keep its marker.
    flag.boolean = 7;
    EXPECT_EQ(bench.Run(RowOf(":DISPlay:MESSage:DATA").fcod, true, {}, {}, {&text, &flag}), hap_outOfMemory);
    EXPECT_EQ(text.string, nullptr);
    EXPECT_EQ(flag.boolean, 7);
  }
  {
    SCOPED_TRACE("a real list keeps its count");
    executor_.SetReply(Reply{0, {AnswerValue::Reals(std::vector<double>(100, 1.0))}, false});
    Kpx_Value list{};
    // The pointer is set to null on failure but the count is not touched. A reader must therefore
    // go by the status or the pointer, never by the count alone.
    list.block.count = 77;
    const TableRow& row = RowOf(":CALCulate:USER%d:TRACe%d:DATA:FDATa");
    EXPECT_EQ(bench.Run(row.fcod, true, {1, 1}, {}, {&list}), hap_outOfMemory);
    EXPECT_EQ(list.block.blockPtr, nullptr);
    EXPECT_EQ(list.block.count, 77);
  }
  {
    SCOPED_TRACE("counted text stores nothing");
    executor_.SetReply(Reply{0, {AnswerValue::Str(longText)}, false});
    Kpx_Value idn{};
    // Both fields get markers because this kind differs from the list above: on failure even the
    // old pointer stays.
    idn.block = Kpx_Block{5, reinterpret_cast<uint8_t*>(&idn)};
    EXPECT_EQ(bench.Run(RowOf("*IDN?").fcod, true, {}, {}, {&idn}), hap_outOfMemory);
    EXPECT_EQ(idn.block.count, 5);
    EXPECT_EQ(idn.block.blockPtr, reinterpret_cast<uint8_t*>(&idn));
  }
}

TEST_F(LeafEngine, ABlockAnswerWithoutAResponseBlockPoolIsOutOfMemory) {
  // The scratch memory has ample room for five bytes, yet the call fails: a block answer is taken
  // from the pool and doesn't fall back on scratch.
  HandlerBench bench(1 << 16, false);
  executor_.SetReply(Reply{0, {AnswerValue::Block("state")}, false});
  Kpx_Value block{};
  block.block.count = 3;
  EXPECT_EQ(bench.Run(RowOf("*LRN?").fcod, true, {}, {}, {&block}), hap_outOfMemory);
  EXPECT_EQ(block.block.blockPtr, nullptr);
  EXPECT_EQ(block.block.count, 3);
}

// ---- What the evaluator must never hand over -----------------------------------------

TEST_F(LeafEngine, AnEntryWithoutItsSessionOrValuesRefusesTheCall) {
  HandlerBench bench;
  const Se_OpcodeRecord* record = autogen::CommandTable().chunks->records[RowOf(":FORMat:DATA").fcod];
  Kpx_Value choice{};
  Kpx_Value* params[] = {&choice};
  // No suffixes are passed, as this header has none to fill.
  const Se_SubopcodeInfo unit{record, 0, nullptr, 1, params, nullptr, 0};
  const Se_CallRecord call{record, 0, &unit, 1, params};
  // The unit still holds the parameter and only the call record lacks it, so the refusal below
  // comes from what the call record says.
  const Se_CallRecord noParams{record, 0, &unit, 0, nullptr};
  Kpx_Module* noSession[11] = {};
  EXPECT_EQ(record->set->handler(nullptr, noSession, &call, nullptr), hap_badArgument);
  EXPECT_EQ(record->set->handler(nullptr, bench.Ports(), &noParams, nullptr), hap_badArgument);
  // A query needs somewhere to store its answer, so a null result list is refused.
  EXPECT_EQ(record->query->handler(nullptr, bench.Ports(), &call, nullptr), hap_badArgument);
  // All three refusals happen before anything is sent.
  EXPECT_TRUE(executor_.Calls().empty());
  // The same call with its session and parameter in place goes through, which shows that the
  // refusals came from what was left out.
  EXPECT_EQ(record->set->handler(nullptr, bench.Ports(), &call, nullptr), 0);
  EXPECT_EQ(executor_.Calls().size(), 1u);
}

}  // namespace

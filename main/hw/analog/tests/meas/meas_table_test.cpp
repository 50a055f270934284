// The measurement and FP groups' word table against the host execution:
// every command's parameter words as the table lists them are the words
// its dispatcher reads, and the words it writes are the table's results,
// each count before an array equal to the elements that follow; and the
// ids without an operation, the set-up block's bounds and the extended
// entry.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspDispatch.h"
#include "hw/analog/a21dsp/meas/MeasDspGen.h"
#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/ana_status.h"
#include "meas_rig.h"
#include "testing/row_names.h"

namespace AnaHw::Meas {
void PrintTo(const CommandRow& row, std::ostream* out) { *out << std::hex << row.id << " " << row.handler; }
}  // namespace AnaHw::Meas

namespace {

using torva::test::Answer;
using torva::test::MeasRig;
using torva::test::Words;
namespace Meas = AnaHw::Meas;

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, sep);) out.push_back(part);
  return out;
}

std::string RecordItems(const std::string& name) {
  for (const Meas::RecordRow& r : Meas::RecordTable())
    if (name == r.name) return r.items;
  ADD_FAILURE() << "no record " << name;
  return {};
}

// One item of a word list, records expanded.
struct Item {
  char kind = 'i';
  std::string name, count;
  bool Array() const { return !count.empty(); }
  int Width() const { return kind == 'd' ? 2 : 1; }
};

std::vector<Item> Items(const std::string& list) {
  std::vector<Item> items;
  if (list == "-") return items;
  for (const std::string& text : Split(list, ',')) {
    if (text.front() == '{') {
      for (const Item& it : Items(RecordItems(text.substr(1, text.size() - 2)))) items.push_back(it);
      continue;
    }
    Item it;
    it.kind = text[0];
    const size_t open = text.find('['), colon = text.rfind(':');
    if (open != std::string::npos) it.count = text.substr(open + 1, text.find(']') - open - 1);
    if (colon != std::string::npos) it.name = text.substr(colon + 1);
    items.push_back(it);
  }
  return items;
}

int64_t Count(const std::string& expr, const std::map<std::string, int64_t>& values) {
  int64_t sum = 0;
  for (const std::string& term : Split(expr, '+')) {
    int64_t product = 1;
    for (const std::string& f : Split(term, '*'))
      product *= std::isdigit(static_cast<unsigned char>(f[0])) ? std::stoll(f) : values.at(f);
    sum += product;
  }
  return sum;
}

// Parameter words as the table lists them: a value that counts an array
// (of the parameters or the results) is 2 (a set-up's point count 3),
// every other word 0. values receives the named counts.
Words Params(const std::string& list, const std::string& results, std::map<std::string, int64_t>& values,
             size_t* count) {
  const std::vector<Item> items = Items(list);
  std::vector<Item> all = items;
  for (const Item& it : Items(results)) all.push_back(it);
  for (const Item& it : all)
    if (it.Array())
      for (const std::string& term : Split(it.count, '+'))
        for (const std::string& f : Split(term, '*'))
          if (!std::isdigit(static_cast<unsigned char>(f[0]))) values[f] = f == "n" && list == "{FpSetup}" ? 3 : 2;
  Words words;
  for (const Item& it : items) {
    const int64_t n = it.Array() ? Count(it.count, values) : 1;
    for (int64_t k = 0; k < n; ++k) {
      const auto named = values.find(it.name);
      const int32_t v = !it.Array() && named != values.end() ? static_cast<int32_t>(named->second) : 0;
      if (it.kind == 'd')
        words.D(v);
      else
        words.I(v);
    }
  }
  *count = words.Get().size();
  return words;
}

// The words the result list takes, its counts read from the words (or
// given by the parameters).
size_t ResultWords(const std::string& list, const std::vector<int32_t>& words, std::map<std::string, int64_t> values) {
  size_t at = 0;
  for (const Item& it : Items(list)) {
    if (it.Array()) {
      const int64_t n = Count(it.count, values);
      EXPECT_GE(n, 0) << it.name;
      at += static_cast<size_t>(std::max<int64_t>(n, 0)) * static_cast<size_t>(it.Width());
      continue;
    }
    if (!it.name.empty() && it.kind == 'i' && at < words.size()) values[it.name] = words[at];
    at += static_cast<size_t>(it.Width());
  }
  return at;
}

std::vector<Meas::CommandRow> Rows() {
  std::vector<Meas::CommandRow> rows;
  for (const Meas::CommandRow& row : Meas::CommandTable())
    if (std::string(row.entry).rfind("normal", 0) == 0) rows.push_back(row);
  return rows;
}

class MeasTableTest : public ::testing::TestWithParam<Meas::CommandRow> {};

TEST_P(MeasTableTest, ParameterWordsAreReadAndResultWordsMatchTheTable) {
  MeasRig rig;
  const Meas::CommandRow& row = GetParam();
  size_t pushed = 0;
  std::map<std::string, int64_t> counts;
  const Words params = Params(row.params, row.results, counts, &pushed);
  const Answer answer = rig.Exec(row.id, params);
  EXPECT_FALSE(rig.Buffer().Overrun());
  EXPECT_EQ(answer.read, pushed);
  EXPECT_EQ(answer.words.size(), ResultWords(row.results, answer.words, counts));
}

std::string RowName(const ::testing::TestParamInfo<Meas::CommandRow>& info) {
  std::ostringstream out;
  out << std::hex << info.param.id << "_" << info.param.handler;
  return out.str();
}

INSTANTIATE_TEST_SUITE_P(Commands, MeasTableTest, ::testing::ValuesIn(Rows()), RowName);

// The table holds every id of both groups, each once on the normal entry.
TEST(MeasTableRows, EveryIdOfBothGroupsHasOneNormalRow) {
  std::map<uint32_t, int> normal;
  for (const Meas::CommandRow& row : Meas::CommandTable())
    if (std::string(row.entry).rfind("extended", 0) != 0) ++normal[row.id];
  for (uint32_t id = 0x1400000; id <= 0x1400082; ++id) EXPECT_EQ(normal[id], 1) << std::hex << id;
  for (uint32_t id = 0x1420000; id <= 0x142000a; ++id) EXPECT_EQ(normal[id], 1) << std::hex << id;
}

class UnservedIdTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(UnservedIdTest, FailsWithoutReadingOrWritingAWord) {
  MeasRig rig;
  const Answer answer = rig.Exec(GetParam(), Words().I(7).I(8).I(9));
  EXPECT_EQ(answer.hr, ANA_E_FAIL);
  EXPECT_EQ(answer.read, 0u);
  EXPECT_TRUE(answer.words.empty());
}

INSTANTIATE_TEST_SUITE_P(Ids, UnservedIdTest,
                         ::testing::Values(0x1400031u, 0x1400052u, 0x1400078u, 0x140007bu, 0x1400083u, 0x14000ffu,
                                           0x142000bu, 0x142ffffu), torva::test::RowName());

Words FpBlock(int32_t n, int32_t attIndex) {
  Words w;
  w.I(0).I(n).I(0).I(0).I(0).I(attIndex).I(0).I(0).I(0).I(0);
  for (int32_t i = 0; i < n && i < 2000; ++i) w.F(1.0f);
  return w.I(10).I(0).I(0).I(0).D(0.0).D(-10.0).I(0);
}

TEST(FpSetupBlock, NoPointsReadsNineteenWords) {
  MeasRig rig;
  const Answer answer = rig.Exec(0x1420003, FpBlock(0, 0));
  EXPECT_EQ(answer.hr, ANA_S_OK);
  EXPECT_EQ(answer.read, 19u);
}

// A block of more points than the set-up holds is refused and the stored
// block stays: the IF settings still follow the first block's attenuation.
TEST(FpSetupBlock, TooManyOrNegativePointsFailAndKeepTheBlock) {
  MeasRig rig;
  ASSERT_EQ(rig.Exec(0x1420003, FpBlock(2, 0)).hr, ANA_S_OK);
  const Answer before = rig.Exec(0x142000a);
  ASSERT_EQ(before.words.size(), 5u);
  for (int32_t n : {1002, -1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(rig.Exec(0x1420003, FpBlock(n, 7)).hr, ANA_E_FAIL);
    const Answer after = rig.Exec(0x142000a);
    EXPECT_EQ(after.words, before.words);
  }
  EXPECT_NE(before.Double(3), 30.0) << "attenuation 7 would ask for the largest gain";
}

TEST(MeasExtendedEntry, OverloadFlagsFillTwoResultWordsAndLeaveTheBuffer) {
  MeasRig rig;
  rig.Buffer().Rewind();
  int32_t results[3] = {-7, -7, -7};
  EXPECT_EQ(rig.Transport().ExecuteEx(0x1400002, 0, nullptr, 3, results, true), ANA_S_OK);
  EXPECT_TRUE(results[0] == 0 || results[0] == 1);
  EXPECT_TRUE(results[1] == 0 || results[1] == 1);
  EXPECT_EQ(results[2], -7);
  EXPECT_EQ(rig.Buffer().WriteCursor(), 0u);
  EXPECT_EQ(rig.Buffer().ReadCursor(), 0u);
}

}  // namespace

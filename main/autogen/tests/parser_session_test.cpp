// Program messages through the string driver into the generated tables:
// every header of the table in its short and long form (and without its
// optional keywords) reaches its own handler with the right suffixes and
// values, and every answer comes back formatted by its kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kpx/dataformat.h"
#include "support/autogen_session.h"
#include "support/recording_executor.h"
#include "support/table_rows.h"

namespace {

using autogen_test::AnswerValue;
using autogen_test::AutogenSession;
using autogen_test::RecordingExecutor;
using autogen_test::Reply;
using autogen_test::TableRow;

// The parser reads mnemonics as long as the table's longest keyword.
constexpr size_t kMaxMnemonic = 13;

std::string ShortOf(const std::string& name) {
  return name.substr(0, static_cast<size_t>(std::find_if(name.begin(), name.end(), ::islower) - name.begin()));
}
std::string LongOf(const std::string& name) {
  std::string text = name;
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Keyword {
  std::string name;
  bool suffixed;
  bool optional;
};

// The keywords of a header format, with the optional ones marked.
std::vector<Keyword> KeywordsOf(const std::string& header) {
  std::vector<Keyword> keywords;
  std::string path;
  size_t start = 1;
  while (start <= header.size()) {
    size_t end = header.find(':', start);
    if (end == std::string::npos) end = header.size();
    std::string name = header.substr(start, end - start);
    path += ":" + name;
    const bool suffixed = name.size() > 2 && name.compare(name.size() - 2, 2, "%d") == 0;
    if (suffixed) name.resize(name.size() - 2);
    const auto& optional = autogen_test::OptionalPaths();
    keywords.push_back({name, suffixed, std::find(optional.begin(), optional.end(), path) != optional.end()});
    start = end + 1;
  }
  return keywords;
}

enum class Spelling { shortForm, longForm, withoutOptional };

// The header typed as a client would: each keyword spelled, suffixes given.
// `tooLong` tells that a spelled mnemonic exceeds what the parser reads.
std::string TypedHeader(const TableRow& row, Spelling spelling, const std::vector<int>& levels, bool& tooLong) {
  std::string text;
  size_t level = 0;
  for (const Keyword& k : KeywordsOf(row.header)) {
    const std::string suffix = k.suffixed ? std::to_string(levels.at(level++)) : "";
    if (spelling == Spelling::withoutOptional && k.optional) continue;
    const std::string word = (spelling == Spelling::longForm ? Lower(LongOf(k.name)) : ShortOf(k.name)) + suffix;
    tooLong = tooLong || word.size() > kMaxMnemonic;
    text += ":" + word;
  }
  return text;
}

bool HasOptional(const TableRow& row) {
  const auto keywords = KeywordsOf(row.header);
  return std::any_of(keywords.begin(), keywords.end(), [](const Keyword& k) { return k.optional; });
}

// A parameter as typed, and what the executor must receive.
struct TypedParam {
  std::string text;
  std::string pushed;
};

TypedParam ParamText(const std::string& kind, const std::vector<std::string>& choices, bool longForm) {
  if (kind == "bool") return {"ON", "b:1"};
  if (kind == "int") return {"-7", "i:-7"};
  if (kind == "real") return {"1.5", "r:1.5"};
  if (kind == "string") return {"'ab'", "s:ab"};
  if (kind == "reals") return {"2.5,-1", "a:2.5,-1"};
  if (kind == "block") return {"#13xyz", "k:xyz"};
  const std::string& last = choices.back();
  const std::string word = longForm && LongOf(last).size() <= kMaxMnemonic ? Lower(LongOf(last)) : ShortOf(last);
  return {word, "e:" + std::to_string(choices.size() - 1)};
}

// The answer of each result kind and its text in the response.
constexpr const char* kRealTexts[] = {"+2.50000000000E-001", "+1.25000000000E+000", "+2.25000000000E+000",
                                      "+3.25000000000E+000", "+4.25000000000E+000", "+5.25000000000E+000"};

struct TypedAnswer {
  AnswerValue value;
  std::string text;
};

TypedAnswer Answer(const TableRow& row, const std::string& kind, size_t i) {
  if (row.special == "idn" || row.special == "opt") return {AnswerValue::Str("TORVA,X,0"), "TORVA,X,0"};
  if (kind == "bool") return {AnswerValue::Bool(true), "1"};
  if (kind == "int") return {AnswerValue::Int(-42 - static_cast<long>(i)), std::to_string(-42 - static_cast<int>(i))};
  if (kind == "real") return {AnswerValue::Real(0.25 + static_cast<double>(i)), kRealTexts[i]};
  if (kind == "enum") return {AnswerValue::Enum(static_cast<long>(row.choices[0].size() - 1)), ShortOf(row.choices[0].back())};
  if (kind == "string") return {AnswerValue::Str("t\"" + std::to_string(i)), "\"t\"\"" + std::to_string(i) + "\""};
  if (kind == "reals")
    return {AnswerValue::Reals({1.5, -2.5}), "+1.50000000000E+000,-2.50000000000E+000"};
  // Block answers are definite-length blocks, except the *LRN? program text.
  if (row.header == "*LRN?") return {AnswerValue::Block(":SYST:SET #13abc"), ":SYST:SET #13abc"};
  return {AnswerValue::Block("blk" + std::to_string(i)), "#14blk" + std::to_string(i)};
}

std::vector<int> TypedLevels(const TableRow& row) {
  std::vector<int> levels;
  for (int i = 0; i < autogen_test::CountSuffixes(row.header); ++i) levels.push_back(row.fcod % 7 + 1 + 10 * i);
  return levels;
}

class ParserSession : public ::testing::Test {
 protected:
  void SetUp() override { ScpiSetDataFormat(scpi_formatAscii); }

  // Sends one direction of a row in one spelling and checks the call that
  // reaches the executor, the response and the error queue.
  void Check(const TableRow& row, bool query, Spelling spelling) {
    const std::vector<int> levels = TypedLevels(row);
    bool tooLong = false;
    std::string message = row.header[0] == ':' ? TypedHeader(row, spelling, levels, tooLong) : row.header;
    if (message.back() == '?') message.pop_back();
    if (query) message += "?";
    std::vector<std::string> pushed;
    const auto& kinds = query ? row.queryParams : row.setKinds;
    for (size_t i = 0; i < kinds.size(); ++i) {
      const TypedParam p = ParamText(kinds[i], row.choices.empty() ? std::vector<std::string>{} : row.choices[0],
                                     spelling == Spelling::longForm);
      message += (i ? "," : " ") + p.text;
      pushed.push_back(p.pushed);
    }
    Reply reply;
    std::string response;
    for (size_t i = 0; i < row.results.size(); ++i) {
      const TypedAnswer a = Answer(row, row.results[i], i);
      reply.values.push_back(a.value);
      response += (i ? "," : "") + a.text;
    }
    executor_.SetReply(reply);
    executor_.Clear();
    SCOPED_TRACE(message);

    const std::string out = session_.Send(message);

    if (tooLong) {  // a long form the parser cannot read reaches nothing
      EXPECT_TRUE(executor_.Calls().empty());
      EXPECT_EQ(session_.Errors(), std::vector<std::string>{"-112,\"Program mnemonic too long\""});
      return;
    }
    const auto calls = executor_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    // *TRG reaches the tree by way of the trigger entry "_TRG".
    const std::string expected = row.special == "trg" ? "IEEE4882:TRG"
                                 : row.header[0] != ':' ? row.tree
                                                        : autogen_test::FillSuffixes(row.header, levels);
    EXPECT_EQ(calls[0].header, expected);
    EXPECT_EQ(calls[0].query, query);
    EXPECT_EQ(calls[0].pushed, pushed);
    EXPECT_EQ(out, query ? response + "\n" : "");
    EXPECT_EQ(session_.Errors(), std::vector<std::string>{});
  }

  RecordingExecutor executor_;
  AutogenSession session_;
};

TEST_F(ParserSession, EveryHeaderInEverySpellingReachesItsHandler) {
  for (const TableRow& row : autogen_test::TableRows()) {
    // "_TRG" cannot be typed (a mnemonic never begins with "_"): *TRG and
    // GET reach it.
    if (row.special == "missing" || row.special == "gettrg") continue;
    SCOPED_TRACE(std::to_string(row.fcod) + " " + row.header);
    std::vector<Spelling> spellings{Spelling::shortForm};
    if (row.header[0] == ':') spellings.push_back(Spelling::longForm);
    if (HasOptional(row)) spellings.push_back(Spelling::withoutOptional);
    for (Spelling s : spellings) {
      if (row.hasSet) Check(row, false, s);
      if (row.hasQuery) Check(row, true, s);
    }
  }
}

// Three long forms pass the 12 characters of a plain program mnemonic; the
// longest of them sets how long a mnemonic the parser reads (every spelling
// above reaches its handler), and one character more is too long.
TEST_F(ParserSession, OnlyThreeKeywordsAreLongerThanTwelveCharacters) {
  std::vector<std::string> longer;
  size_t longest = 0;
  for (const TableRow& row : autogen_test::TableRows())
    if (row.header[0] == ':')
      for (const Keyword& k : KeywordsOf(row.header)) {
        longest = std::max(longest, k.name.size());
        if (k.name.size() > 12 && std::find(longer.begin(), longer.end(), k.name) == longer.end())
          longer.push_back(k.name);
      }
  EXPECT_EQ(longer, (std::vector<std::string>{"MAGNification", "LFUNarrowband", "VCXOthreshold"}));
  EXPECT_EQ(longest, kMaxMnemonic);
  executor_.Clear();
  session_.Send(":DIAG:DISP:MAGNIFICATIONS:AUTO?");
  EXPECT_TRUE(executor_.Calls().empty());
  EXPECT_EQ(session_.Errors(), std::vector<std::string>{"-112,\"Program mnemonic too long\""});
}

TEST_F(ParserSession, TheTriggerCommandAndAGroupTriggerRunTheTriggerEntry) {
  const std::u16string messages[] = {u"*TRG\u0101", std::u16string(1, char16_t{258})};
  for (const std::u16string& cells : messages) {
    executor_.Clear();
    session_.SendCells(cells);
    const auto calls = executor_.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].header, "IEEE4882:TRG");
    EXPECT_FALSE(calls[0].query);
    EXPECT_EQ(session_.Errors(), std::vector<std::string>{});
  }
}

TEST_F(ParserSession, CompoundHeadersKeepTheirPathAndEachUnitItsOwnSuffixes) {
  session_.Send("CALC:AM:TRAC:MARK3:X 1.5E6;Y?;:FORM:DATA REAL64;*CLS;BORD SWAP");
  const auto calls = executor_.Calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].header, ":CALCulate:AM1:TRACe1:MARKer3:X");
  EXPECT_EQ(calls[0].pushed, std::vector<std::string>{"r:1500000"});
  EXPECT_EQ(calls[1].header, ":CALCulate:AM1:TRACe1:MARKer3:Y");
  EXPECT_EQ(calls[2].pushed, std::vector<std::string>{"e:2"});
  EXPECT_EQ(calls[3].header, ":IEEE4882:CLS");
  EXPECT_EQ(calls[4].header, ":FORMat:BORDer");
  EXPECT_EQ(calls[4].pushed, std::vector<std::string>{"e:1"});
}

TEST_F(ParserSession, RealListsArriveInEitherDataFormat) {
  const double values[] = {1.5, -2};
  std::string block = "#216";
  for (double v : values) {  // REAL64, normal byte order: most significant byte first
    unsigned char bytes[8];
    std::memcpy(bytes, &v, 8);
    for (int i = 7; i >= 0; --i) block += static_cast<char>(bytes[i]);
  }
  ScpiSetDataFormat(scpi_formatReal64);
  session_.Send("CALC:USER:TRAC2:DATA:FDAT " + block);
  ScpiSetDataFormat(scpi_formatAscii);
  session_.Send("CALC:USER:TRAC2:DATA:FDAT 1.5,-2");
  const auto calls = executor_.Calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) EXPECT_EQ(call.pushed, std::vector<std::string>{"a:1.5,-2"});
  EXPECT_EQ(session_.Errors(), std::vector<std::string>{});
}

TEST_F(ParserSession, ExecutorFailuresBecomeTheSessionsErrors) {
  struct Case {
    int status;
    const char* error;
  };
  const Case cases[] = {
      {30113, "-113,\"Undefined header\""},
      {30222, "-222,\"Data out of range\""},
      {30200, "-200,\"Execution error\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    executor_.SetReply(Reply{c.status, {AnswerValue::Real(1)}, false});
    EXPECT_EQ(session_.Send("SENS:PN:FREQ:STAR?"), "");
    EXPECT_EQ(session_.Errors(), std::vector<std::string>{c.error});
    EXPECT_EQ(session_.TakeResults(), std::vector<int>{c.status});
  }
}

// A query that answers and then reports an error: the answer goes out and
// the error is queued for the session.
TEST_F(ParserSession, AnErrorRaisedAfterTheAnswerKeepsTheAnswer) {
  executor_.SetReply(Reply{0, {AnswerValue::Real(80)}, false, 75});
  EXPECT_EQ(session_.Send("SENS:PN:FREQ:STAR?"), "+8.00000000000E+001\n");
  EXPECT_EQ(session_.Errors(), std::vector<std::string>{"75,\"Recall failed\""});
  executor_.SetReply(Reply{0, {AnswerValue::Real(80)}, false, 0});
  EXPECT_EQ(session_.Send("SENS:PN:FREQ:STAR?"), "+8.00000000000E+001\n");
  EXPECT_EQ(session_.Errors(), std::vector<std::string>{});
}

TEST_F(ParserSession, AHeaderTheTablesDoNotKnowIsTheParsersError) {
  EXPECT_EQ(session_.Send("SENS:PN:NOPE 1"), "");
  EXPECT_EQ(session_.Errors(), std::vector<std::string>{"-113,\"Undefined header\""});
  EXPECT_TRUE(executor_.Calls().empty());
  EXPECT_TRUE(session_.TakeResults().empty());  // no handler ran
}

TEST_F(ParserSession, ParameterShapesAreCheckedBeforeAnyHandlerRuns) {
  struct Case {
    const char* message;
    const char* error;
  };
  const Case cases[] = {
      {"CALC:AM:TRAC:MARK:X 1.5E6HZ", "-138,\"Suffix not allowed\""},
      {"CALC:AM:TRAC:MARK:X MAX", "-148,\"Character data not allowed\""},
      {"CALC:AM:TRAC:MARK:X 1E38", "-222,\"Data out of range\""},
      {"CALC:AM:TRAC:MARK:STAT TRUE", "-224,\"Illegal parameter value\""},
      {"CALC:AM:ALLT:MARK:REF:NUMB 65537", "-222,\"Data out of range\""},
      {"FORM:DATA REAL16", "-224,\"Illegal parameter value\""},
      {"CALC:AM:TRAC:MARK:X", "-109,\"Missing parameter\""},
      {"ABOR 1", "-108,\"Parameter not allowed\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    session_.Send(c.message);
    EXPECT_EQ(session_.Errors(), std::vector<std::string>{c.error});
  }
  EXPECT_TRUE(executor_.Calls().empty());
}

}  // namespace

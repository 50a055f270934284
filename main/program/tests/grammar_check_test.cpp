// The parser grammar written from the program's own tree, read back and
// held against the parser's command rows (commands.tsv, syntax.tsv): the
// grammar the generator writes describes the same commands, directions,
// kinds and choices as the table the parser is built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ScpiGen/ScpiGen.h"
#include "ScpiMgr/ScpiStream.h"
#include "check/tree_table.h"
#include "program/TreeCoverage.h"
#include "rows.h"
#include "testing/temp_home.h"

namespace {

using tablegen::Kind;

struct Block {
  bool leaf = false;
  bool ieee = false;
  std::string anchor;
  std::string mnemonic;  // as written: "[K*]"
  std::string code;      // the FCOD symbol
  bool command = false;
  bool query = false;
  std::vector<std::string> commandArgs;  // "PAR my_int32_NRf" ... ("PAR ENUM name" for enums)
  std::vector<std::string> queryArgs;
};

struct Grammar {
  std::vector<Block> blocks;
  std::map<std::string, std::vector<std::string>> enums;  // name -> choices in order
};

std::string Quoted(const std::string& line, const std::string& key) {
  const size_t at = line.find(key + " \"");
  if (at == std::string::npos) return {};
  const size_t from = at + key.size() + 2;
  return line.substr(from, line.find('"', from) - from);
}

// "PAR my_string; RESP std_enum + { ENUM E; };" -> {"PAR my_string", "RESP ENUM E"}
std::vector<std::string> Arguments(std::string text) {
  std::vector<std::string> args;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    if (word != "PAR" && word != "RESP") continue;
    std::string kind;
    in >> kind;
    if (kind.starts_with("std_enum")) {
      std::string plus, brace, enumWord, name;
      in >> plus >> brace >> enumWord >> name;
      name.pop_back();  // ";"
      kind = "ENUM " + name;
    } else {
      kind.pop_back();  // ";"
    }
    args.push_back(word + " " + kind);
  }
  return args;
}

std::string Trimmed(const std::string& line) {
  const size_t from = line.find_first_not_of('\t');
  return from == std::string::npos ? std::string() : line.substr(from);
}

Grammar ReadGrammar(const std::string& text) {
  Grammar g;
  std::istringstream in(text);
  std::string currentEnum;
  bool inSev = false;
  for (std::string raw; std::getline(in, raw);) {
    const std::string line = Trimmed(raw);
    if (line.starts_with("/*-- [")) {
      g.blocks.push_back({});
      g.blocks.back().leaf = line.starts_with("/*-- [LEAF]");
      inSev = false;
    } else if (g.blocks.empty()) {
      continue;
    } else if (line.starts_with("ENUM ") && line.ends_with(" = {")) {
      currentEnum = line.substr(5, line.size() - 9);
      g.enums[currentEnum];
    } else if (line.starts_with("SCPI \"") && !currentEnum.empty()) {
      g.enums[currentEnum].push_back(Quoted(line, "SCPI"));
    } else if (line.starts_with("SCPI ieee") || line.starts_with("SCPI scpi")) {
      currentEnum.clear();
      g.blocks.back().ieee = line.starts_with("SCPI ieee");
    } else if (line.starts_with("SEV ")) {
      inSev = true;
    } else if (inSev) {
      continue;
    } else if (line.find("ANCH \"") != std::string::npos) {
      g.blocks.back().anchor = Quoted(line, "ANCH");
      g.blocks.back().mnemonic = Quoted(line, "MNEM");
    } else if (line.starts_with("FCOD ")) {
      g.blocks.back().code = line.substr(5, line.size() - 6);
    } else if (line.starts_with("COMMAND {")) {
      g.blocks.back().command = true;
      g.blocks.back().commandArgs = Arguments(line);
    } else if (line.starts_with("QUERY {")) {
      g.blocks.back().query = true;
      g.blocks.back().queryArgs = Arguments(line);
    }
  }
  return g;
}

std::string Bare(std::string mnemonic) {
  std::erase(mnemonic, '[');
  std::erase(mnemonic, ']');
  std::erase(mnemonic, '*');
  return mnemonic;
}

std::string AsHeader(std::string mnemonic) {
  std::erase(mnemonic, '[');
  std::erase(mnemonic, ']');
  if (mnemonic.ends_with("*")) mnemonic.replace(mnemonic.size() - 1, 1, "%d");
  return mnemonic;
}

const std::map<std::string, Kind> kKinds = {
    {"my_int32_NRf", Kind::integer}, {"my_float64_NRf", Kind::real},       {"my_string", Kind::string},
    {"std_boolean", Kind::boolean},  {"my_float64_arb_array", Kind::reals}, {"my_block", Kind::block}};

// The kinds of the arguments of one role ("PAR " or "RESP "), and the
// choices of their enumerations in order.
std::vector<Kind> KindsOf(const std::vector<std::string>& args, const std::string& role, const Grammar& g,
                          std::vector<std::vector<std::string>>& choices) {
  std::vector<Kind> kinds;
  for (const std::string& arg : args) {
    if (!arg.starts_with(role)) continue;
    const std::string kind = arg.substr(role.size());
    if (kind.starts_with("ENUM ")) {
      kinds.push_back(Kind::enumeration);
      const auto it = g.enums.find(kind.substr(5));
      choices.push_back(it == g.enums.end() ? std::vector<std::string>{"<no enumeration>"} : it->second);
    } else {
      kinds.push_back(kKinds.count(kind) ? kKinds.at(kind) : Kind::block);
    }
  }
  return kinds;
}

// A row's header as the grammar spells it: a query-only common command is
// listed with its "?" ("*ESR?"), while its keyword has none.
std::string GrammarHeader(const tablegen::CommandRow& row) {
  std::string header = row.header;
  if (row.common && header.ends_with("?")) header.pop_back();
  return header;
}

std::string KindsText(const std::vector<Kind>& kinds) {
  std::string text;
  for (Kind k : kinds) text += std::string(tablegen::kKindWords[static_cast<int>(k)]) + " ";
  return text;
}

class GrammarCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream commands(std::string(AUTOGEN_DATA_DIR) + "/commands.tsv");
    std::ifstream syntax(std::string(AUTOGEN_DATA_DIR) + "/syntax.tsv");
    std::vector<std::string> errors;
    ASSERT_TRUE(tablegen::ReadCommandTable(commands, "commands.tsv", syntax, "syntax.tsv", table, errors));
    std::string messages;
    // Grows the program's tree as the program does, and says which rows
    // reach it.
    ASSERT_TRUE(BrellStaticReg::CheckProgramTree(AUTOGEN_DATA_DIR, report, messages)) << messages;
    ASSERT_TRUE(ScpiGen::OutputJebSrc(home.Path()).empty());
    std::ifstream file(home / "ScpiCmd.jeb");
    std::ostringstream text;
    text << file.rdbuf();
    grammar = ReadGrammar(text.str());
    for (const Block& b : grammar.blocks)
      if (!b.leaf) nodes[b.anchor + ":" + Bare(b.mnemonic)] = Header(b);
  }

  // The header of a block: its anchor's nodes and its own keyword.
  std::string Header(const Block& b) const {
    if (b.ieee) return "*" + AsHeader(b.mnemonic);
    const auto it = nodes.find(b.anchor);
    const std::string anchor = b.anchor.empty() ? "" : it == nodes.end() ? "<no node " + b.anchor + ">" : it->second;
    return anchor + ":" + AsHeader(b.mnemonic);
  }

  std::map<std::string, std::vector<const Block*>> LeavesByHeader() const {
    std::map<std::string, std::vector<const Block*>> leaves;
    for (const Block& b : grammar.blocks)
      if (b.leaf) leaves[Header(b)].push_back(&b);
    return leaves;
  }

  torva::test::TempHome home;
  tablegen::CommandTable table;
  tree_table::Report report;
  Grammar grammar;
  std::map<std::string, std::string> nodes;  // plain path -> header form
};

// Why a leaf does not serve a row; empty when it does.
std::string Compare(const tablegen::CommandRow& row, const Block& leaf, const Grammar& g) {
  if (row.set.present != leaf.command) return "command form differs";
  if (row.query.present != leaf.query) return "query form differs";
  std::vector<std::vector<std::string>> setChoices, queryChoices;
  const std::vector<Kind> set = KindsOf(leaf.commandArgs, "PAR ", g, setChoices);
  const std::vector<Kind> params = KindsOf(leaf.queryArgs, "PAR ", g, queryChoices);
  const std::vector<Kind> results = KindsOf(leaf.queryArgs, "RESP ", g, queryChoices);
  if (row.set.present && !row.set.params.empty() && row.set.params != set)
    return "set takes " + KindsText(set) + "in the grammar, " + KindsText(row.set.params) + "in the table";
  if (row.query.present && row.query.results != results)
    return "query answers " + KindsText(results) + "in the grammar, " + KindsText(row.query.results) + "in the table";
  if (row.query.present && !row.query.params.empty() && row.query.params != params)
    return "query takes " + KindsText(params) + "in the grammar";
  const auto& choices = row.set.present && !row.set.params.empty() ? setChoices : queryChoices;
  for (size_t k = 0; k < choices.size(); ++k)
    if (k >= row.choices.size() || choices[k] != row.choices[k]) return "choices of enumeration " + std::to_string(k);
  return {};
}

TEST_F(GrammarCheck, EveryLiveRowHasOneLeafWithItsDirectionsKindsAndChoices) {
  const auto leaves = LeavesByHeader();
  std::map<std::string, const Block*> byCode;
  for (const Block& b : grammar.blocks)
    if (b.leaf) byCode[b.code] = &b;
  int checked = 0;
  for (const tree_table::RowResult& result : report.rows) {
    if (result.state != tree_table::RowState::live) continue;
    const tablegen::CommandRow& row = table.rows.at(static_cast<size_t>(result.fcod));
    ++checked;
    if (row.special != tablegen::Special::none) {
      EXPECT_TRUE(byCode.contains("FCOD_" + tablegen::PathIdent(row))) << row.header << " (" << row.tree << ")";
      continue;
    }
    const auto it = leaves.find(GrammarHeader(row));
    if (it == leaves.end() || it->second.size() != 1) {
      ADD_FAILURE() << row.header << ": " << (it == leaves.end() ? 0 : it->second.size()) << " leaves";
      continue;
    }
    EXPECT_EQ(Compare(row, *it->second.front(), grammar), "") << row.header;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(GrammarCheck, EveryLeafHasItsRow) {
  std::set<std::string> headers, codes;
  for (const tablegen::CommandRow& row : table.rows) {
    if (row.special == tablegen::Special::missing) continue;
    headers.insert(GrammarHeader(row));
    codes.insert("FCOD_" + tablegen::PathIdent(row));
  }
  for (const Block& b : grammar.blocks) {
    if (b.leaf) {
      EXPECT_TRUE(headers.contains(Header(b)) || codes.contains(b.code)) << Header(b) << " " << b.code;
    }
  }
}

TEST_F(GrammarCheck, OptionalKeywordsAreTheOptionalRowsOfTheBuiltRoots) {
  std::set<std::string> bracketed;
  for (const Block& b : grammar.blocks)
    if (b.mnemonic.starts_with("[")) bracketed.insert(Header(b));
  std::set<std::string> live;
  for (const tree_table::RowResult& result : report.rows)
    if (result.state == tree_table::RowState::live) live.insert(table.rows.at(static_cast<size_t>(result.fcod)).header);
  std::set<std::string> listed;
  for (const std::string& path : table.optionalPaths)
    for (const std::string& header : live)
      if (header == path || header.starts_with(path + ":")) listed.insert(path);
  EXPECT_EQ(bracketed, listed);
}

}  // namespace

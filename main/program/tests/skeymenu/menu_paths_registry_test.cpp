// Every SCPI path the soft-key pages name in their sources resolves in the
// program's live tree. The pages run their keys through SCPI text, and a
// path used only inside a key handler is looked up only when the key is
// pressed; so the test reads the page sources themselves (main/ui/skeymenu)
// and resolves each path literal against the tree of the program's own
// registry. A literal is followed through the expression that builds the
// path: "+" chains, the pages' path helpers (Calc, Disp and every helper of
// the form `NAME(params) { return EXPR; }`, their parameters replaced by
// the call's arguments), std::to_string (a number) and stx::format (%d a
// number, %s a name). What the sources cannot tell (a mode, a variable)
// stands for any name in its place; a chain that starts with an unknown
// part may start at any node of the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "support/registry_fixture.h"

// Named: the unity batch holds other tests' anonymous names.
namespace menu_paths_test {

// ---- the sources as tokens ------------------------------------------------------------------------------------

struct Token {
  enum Kind { kLiteral, kIdent, kNumber, kPunct };
  Kind kind;
  std::string text;  // a literal's contents without quotes (adjacent literals joined)
  int line;
};

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// C++ source to tokens: comments, preprocessor lines and character
// literals dropped, escapes of string literals kept as written.
std::vector<Token> Tokenize(std::string_view s) {
  static const char* const kTwoCharOps[] = {"::", "->", "<<", ">>", "==", "!=", "<=", ">=",
                                            "&&", "||", "+=", "-=", "++", "--", "*=", "/="};
  std::vector<Token> out;
  int line = 1;
  size_t i = 0;
  bool lineStart = true;
  const auto skipTo = [&](size_t end) {
    for (; i < end && i < s.size(); ++i)
      if (s[i] == '\n') ++line;
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      ++line, ++i, lineStart = true;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (lineStart && c == '#') {
      while (i < s.size() && s[i] != '\n') i += (s[i] == '\\' && i + 1 < s.size()) ? 2 : 1;
      continue;
    }
    lineStart = false;
    if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (s.compare(i, 2, "/*") == 0) {
      const size_t end = s.find("*/", i + 2);
      skipTo(end == std::string_view::npos ? s.size() : end + 2);
      continue;
    }
    if (s.compare(i, 2, "R\"") == 0) {
      const size_t open = s.find('(', i);
      const std::string close = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
      const size_t end = s.find(close, open);
      const int at = line;
      const std::string text(s.substr(open + 1, end - open - 1));
      skipTo(end + close.size());
      out.push_back({Token::kLiteral, text, at});
      continue;
    }
    if (c == '"') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      std::string text(s.substr(i + 1, j - i - 1));
      if (!out.empty() && out.back().kind == Token::kLiteral)
        out.back().text += text;  // "a" "b" is one literal
      else
        out.push_back({Token::kLiteral, std::move(text), line});
      skipTo(j + 1);
      continue;
    }
    if (c == '\'') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != '\'') j += s[j] == '\\' ? 2 : 1;
      i = j + 1;
      continue;
    }
    if (IsIdentStart(c)) {
      size_t j = i;
      while (j < s.size() && IsIdentChar(s[j])) ++j;
      // A prefixed literal (L"...", u8"...") is read as its literal.
      if (j < s.size() && s[j] == '"') {
        i = j;
        continue;
      }
      out.push_back({Token::kIdent, std::string(s.substr(i, j - i)), line});
      i = j;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      size_t j = i;
      while (j < s.size() && (IsIdentChar(s[j]) || s[j] == '.' || s[j] == '\'')) ++j;
      out.push_back({Token::kNumber, std::string(s.substr(i, j - i)), line});
      i = j;
      continue;
    }
    std::string op(1, c);
    for (const char* two : kTwoCharOps)
      if (s.compare(i, 2, two) == 0) op = two;
    out.push_back({Token::kPunct, op, line});
    i += op.size();
  }
  return out;
}

bool Is(const Token& t, std::string_view text) { return t.kind != Token::kLiteral && t.text == text; }

// ---- path helpers ------------------------------------------------------------------------------------------------

// `NAME(params) [const] { return EXPR; }`: the parameter names and the
// token range of EXPR.
struct Helper {
  std::vector<std::string> params;
  size_t begin = 0;
  size_t end = 0;
  const std::vector<Token>* tokens = nullptr;
};
using Helpers = std::map<std::string, Helper, std::less<>>;

size_t MatchingClose(const std::vector<Token>& t, size_t open) {
  int depth = 0;
  for (size_t k = open; k < t.size(); ++k) {
    if (Is(t[k], "(") || Is(t[k], "[") || Is(t[k], "{")) ++depth;
    if (Is(t[k], ")") || Is(t[k], "]") || Is(t[k], "}"))
      if (--depth == 0) return k;
  }
  return t.size();
}

// The depth-0 pieces of [begin, end) between the separators sep.
std::vector<std::pair<size_t, size_t>> Split(const std::vector<Token>& t, size_t begin, size_t end,
                                              std::string_view sep) {
  std::vector<std::pair<size_t, size_t>> parts;
  int depth = 0;
  size_t from = begin;
  for (size_t k = begin; k < end; ++k) {
    if (Is(t[k], "(") || Is(t[k], "[") || Is(t[k], "{")) ++depth;
    if (Is(t[k], ")") || Is(t[k], "]") || Is(t[k], "}")) --depth;
    if (depth == 0 && Is(t[k], sep)) {
      parts.emplace_back(from, k);
      from = k + 1;
    }
  }
  parts.emplace_back(from, end);
  return parts;
}

void CollectHelpers(const std::vector<Token>& t, Helpers& helpers) {
  static const std::set<std::string, std::less<>> kKeywords = {"if", "while", "for", "switch", "catch", "return",
                                                               "sizeof", "decltype", "static_assert"};
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i].kind != Token::kIdent || !Is(t[i + 1], "(") || kKeywords.count(t[i].text)) continue;
    const size_t close = MatchingClose(t, i + 1);
    size_t k = close + 1;
    while (k < t.size() && (Is(t[k], "const") || Is(t[k], "override") || Is(t[k], "noexcept"))) ++k;
    if (k + 2 >= t.size() || !Is(t[k], "{") || !Is(t[k + 1], "return")) continue;
    const size_t bodyEnd = MatchingClose(t, k);
    if (bodyEnd >= t.size() || !Is(t[bodyEnd - 1], ";")) continue;
    if (Split(t, k + 2, bodyEnd - 1, ";").size() != 1) continue;
    Helper h{{}, k + 2, bodyEnd - 1, &t};
    if (close > i + 2)
      for (auto [b, e] : Split(t, i + 2, close, ",")) {
        std::string name;
        for (size_t p = b; p < e && !Is(t[p], "="); ++p)
          if (t[p].kind == Token::kIdent) name = t[p].text;
        h.params.push_back(name);
      }
    helpers.emplace(t[i].text, h);
  }
}

// ---- path expressions to patterns -----------------------------------------------------------------------------

// A pattern is the path with '*' for an unknown part and '#' for a number.
std::string Normalize(std::string p) {
  std::string out;
  for (char c : p) {
    if ((c == '*' || c == '#') && !out.empty() && out.back() == '*') continue;
    if (c == '*' && !out.empty() && out.back() == '#') out.back() = '*';
    else out += c;
  }
  return out;
}

// printf conversions: %d a number, %s and the others an unknown part.
std::string FormatPattern(const std::string& format) {
  std::string out;
  for (size_t k = 0; k < format.size(); ++k) {
    if (format[k] != '%' || k + 1 >= format.size()) {
      out += format[k];
      continue;
    }
    size_t j = k + 1;
    while (j < format.size() && !std::isalpha(static_cast<unsigned char>(format[j])) && format[j] != '%') ++j;
    if (j < format.size() && format[j] == '%') {
      out += '%';
    } else {
      out += j < format.size() && (format[j] == 'd' || format[j] == 'u' || format[j] == 'x') ? '#' : '*';
    }
    k = j;
  }
  return out;
}

class Evaluator {
 public:
  Evaluator(const std::vector<Token>& tokens, const Helpers& local, const Helpers& shared)
      : t_(tokens), local_(local), shared_(shared) {
    CollectStringLocals();
  }

  using Subst = std::map<std::string, std::string, std::less<>>;

  // The pattern of the "+" chain in [begin, end) of tokens.
  std::string Chain(const std::vector<Token>& t, size_t begin, size_t end, const Subst& subst, int depth) const {
    std::string out;
    for (auto [b, e] : Split(t, begin, end, "+")) out += Operand(t, b, e, subst, depth);
    return Normalize(out);
  }

  // The chain that holds the literal at index i, widened through every
  // helper call and format whose argument it is: [begin, end).
  std::pair<size_t, size_t> OuterChain(size_t i) const {
    size_t b = i, e = i + 1;
    for (;;) {
      const auto [cb, ce] = ChainAround(b, e);
      if (cb == 0 || !(Is(t_[cb - 1], "(") || Is(t_[cb - 1], ","))) return {cb, ce};
      const size_t open = EnclosingOpen(cb);
      if (open == 0 || open >= t_.size() || t_[open - 1].kind != Token::kIdent) return {cb, ce};
      const std::string& name = t_[open - 1].text;
      const bool format = name == "format" && cb == open + 1;
      if (!format && !FindHelper(name)) return {cb, ce};
      b = open - 1;
      while (b >= 2 && Is(t_[b - 1], "::") && t_[b - 2].kind == Token::kIdent) b -= 2;
      e = MatchingClose(t_, open) + 1;
    }
  }

 private:
  const Helper* FindHelper(std::string_view name) const {
    if (auto it = local_.find(name); it != local_.end()) return &it->second;
    if (auto it = shared_.find(name); it != shared_.end()) return &it->second;
    return nullptr;
  }

  // `std::string NAME = EXPR;`: the name stands for EXPR from there to the
  // end of the enclosing block, unless it is assigned again there.
  struct Local {
    std::string name;
    size_t begin, end, scopeEnd;
  };

  void CollectStringLocals() {
    for (size_t k = 1; k + 1 < t_.size(); ++k) {
      if (t_[k].kind != Token::kIdent || !Is(t_[k + 1], "=") || !Is(t_[k - 1], "string")) continue;
      const auto [b, e] = Split(t_, k + 2, t_.size(), ";").front();
      const size_t open = EnclosingBlock(k);
      const Local local{t_[k].text, b, e, open < t_.size() ? MatchingClose(t_, open) : t_.size()};
      bool assignedAgain = false;
      for (size_t u = e; u + 1 < local.scopeEnd; ++u)
        assignedAgain |= Is(t_[u], local.name) && (Is(t_[u + 1], "=") || Is(t_[u + 1], "+="));
      if (!assignedAgain) locals_.push_back(local);
    }
  }

  size_t EnclosingBlock(size_t b) const {
    int depth = 0;
    for (size_t k = b; k > 0; --k) {
      const Token& tok = t_[k - 1];
      if (Is(tok, ")") || Is(tok, "]") || Is(tok, "}")) ++depth;
      if (Is(tok, "(") || Is(tok, "[") || Is(tok, "{")) {
        if (depth == 0) return Is(tok, "{") ? k - 1 : EnclosingBlock(k - 1);
        --depth;
      }
    }
    return t_.size();
  }

  // The latest local of that name whose scope holds the use at index u.
  const Local* FindLocal(const std::string& name, size_t u) const {
    const Local* found = nullptr;
    for (const Local& l : locals_)
      if (l.name == name && l.end < u && u < l.scopeEnd) found = &l;
    return found;
  }

  static bool Stops(const Token& tok) {
    static const std::set<std::string, std::less<>> kStops = {
        ",", ";", "{", "}", "=", "return", "<<", ">>", "?", ":", "==", "!=", "&&", "||", "!", "+=",
        "<", ">", "<=", ">=", "case", "else", "throw", "&", "|"};
    return tok.kind == Token::kPunct ? kStops.count(tok.text) > 0 : tok.kind == Token::kIdent && kStops.count(tok.text);
  }

  // The depth-0 expression around [b, e) up to the nearest stop.
  std::pair<size_t, size_t> ChainAround(size_t b, size_t e) const {
    int depth = 0;
    size_t l = b;
    while (l > 0) {
      const Token& tok = t_[l - 1];
      if (Is(tok, ")") || Is(tok, "]")) ++depth;
      if (Is(tok, "(") || Is(tok, "[")) {
        if (depth == 0) break;
        --depth;
      }
      if (depth == 0 && Stops(tok)) break;
      --l;
    }
    depth = 0;
    size_t r = e;
    while (r < t_.size()) {
      const Token& tok = t_[r];
      if (Is(tok, "(") || Is(tok, "[")) ++depth;
      if (Is(tok, ")") || Is(tok, "]")) {
        if (depth == 0) break;
        --depth;
      }
      if (depth == 0 && Stops(tok)) break;
      ++r;
    }
    return {l, r};
  }

  size_t EnclosingOpen(size_t b) const {
    int depth = 0;
    for (size_t k = b; k > 0; --k) {
      const Token& tok = t_[k - 1];
      if (Is(tok, ")") || Is(tok, "]") || Is(tok, "}")) ++depth;
      if (Is(tok, "(") || Is(tok, "[") || Is(tok, "{")) {
        if (depth == 0) return Is(tok, "(") ? k - 1 : t_.size();
        --depth;
      }
    }
    return t_.size();
  }

  std::string Operand(const std::vector<Token>& t, size_t b, size_t e, const Subst& subst, int depth) const {
    // A literal with printf conversions is a format (stx::format, snprintf).
    if (e == b + 1 && t[b].kind == Token::kLiteral) return FormatPattern(t[b].text);
    if (e == b + 1 && t[b].kind == Token::kIdent) {
      if (auto it = subst.find(t[b].text); it != subst.end()) return it->second;
      const Local* l = &t == &t_ && depth < 8 ? FindLocal(t[b].text, b) : nullptr;
      return l ? Chain(t_, l->begin, l->end, {}, depth + 1) : "*";
    }
    // qualifiers, NAME ( args ) spanning the whole operand
    size_t n = b;
    while (n + 2 < e && t[n].kind == Token::kIdent && Is(t[n + 1], "::")) n += 2;
    if (n + 1 >= e || t[n].kind != Token::kIdent || !Is(t[n + 1], "(") || MatchingClose(t, n + 1) != e - 1)
      return "*";
    const std::string& name = t[n].text;
    const auto args = e - 1 > n + 2 ? Split(t, n + 2, e - 1, ",") : std::vector<std::pair<size_t, size_t>>{};
    if (name == "to_string") return "#";
    if ((name == "string" || name == "string_view") && args.size() == 1)
      return Chain(t, args[0].first, args[0].second, subst, depth);
    if (name == "format" && !args.empty()) return Chain(t, args[0].first, args[0].second, subst, depth);
    const Helper* h = n == b ? FindHelper(name) : nullptr;
    if (!h || depth > 8 || h->params.size() != args.size()) return "*";
    Subst inner;
    for (size_t a = 0; a < args.size(); ++a)
      inner[h->params[a]] = Chain(t, args[a].first, args[a].second, subst, depth);
    return Chain(*h->tokens, h->begin, h->end, inner, depth + 1);
  }

  const std::vector<Token>& t_;
  const Helpers& local_;
  const Helpers& shared_;
  std::vector<Local> locals_;
};

// A literal that spells part of a SCPI path (its printf conversions
// replaced): names (letters, digits, '_') joined by ':', at least one ':'
// and one letter.
bool LooksLikePath(const std::string& text) {
  static const std::regex kPath(R"(^:?([A-Za-z*#][A-Za-z0-9_*#]*)?(:([A-Za-z*#][A-Za-z0-9_*#]*)?)*$)");
  return text.find(':') != std::string::npos &&
         std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) &&
         std::regex_match(text, kPath);
}

struct FoundPath {
  std::string source;  // file:line
  std::string literal;
  std::string pattern;
};

std::vector<FoundPath> ScanSource(const std::string& name, const std::vector<Token>& tokens, const Helpers& local,
                                  const Helpers& shared) {
  const Evaluator eval(tokens, local, shared);
  std::vector<FoundPath> found;
  std::set<std::pair<int, std::string>> seen;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Token::kLiteral || !LooksLikePath(FormatPattern(tokens[i].text))) continue;
    const auto [b, e] = eval.OuterChain(i);
    const std::string pattern = eval.Chain(tokens, b, e, {}, 0);
    if (pattern.find(':') == std::string::npos || !seen.insert({tokens[i].line, pattern}).second) continue;
    found.push_back({name + ":" + std::to_string(tokens[i].line), tokens[i].text, pattern});
  }
  return found;
}

// ---- the live tree ---------------------------------------------------------------------------------------------

class LiveTree {
 public:
  LiveTree() : root_(ScpiMgr::GetRoot()) {
    if (root_) Collect(root_);
  }

  ScpiItem* Root() const { return root_; }
  size_t Size() const { return all_.size(); }

  // A pattern names at least one item: from the root, or from any item
  // when it starts with an unknown part or a colon.
  bool Resolves(const std::string& pattern) const {
    std::string rest = pattern;
    const bool floating = !rest.empty() && (rest[0] == '*' || rest[0] == ':');
    while (!rest.empty() && (rest[0] == '*' || rest[0] == ':')) rest.erase(0, 1);
    std::vector<ScpiItem*> at = floating ? all_ : std::vector<ScpiItem*>{root_};
    std::stringstream segments(rest);
    std::string segment;
    while (std::getline(segments, segment, ':')) {
      if (segment.empty()) continue;
      std::set<ScpiItem*> next;
      for (ScpiItem* node : at)
        for (ScpiItem* child : Matching(node, segment)) next.insert(child);
      at.assign(next.begin(), next.end());
      if (at.empty()) return false;
    }
    return true;
  }

 private:
  static ScpiItem* Follow(ScpiItem* item) {
    for (int steps = 0; item && steps < 16; ++steps) {
      ScpiItem* target = item->LinkTarget();
      if (!target) return item;
      item = target;
    }
    return item;
  }

  static std::vector<ScpiItem*> Children(ScpiItem* node) {
    std::vector<ScpiItem*> out;
    auto it = node->CreateIterator();
    for (it->First(); !it->IsLast(); it->Next()) out.push_back(it->CurrentItem());
    return out;
  }

  // The children of node a segment of a pattern names: a plain name by the
  // tree's own lookup, a name with a number or an unknown part against
  // each child's long and short form.
  static std::vector<ScpiItem*> Matching(ScpiItem* node, const std::string& segment) {
    node = Follow(node);
    if (!node) return {};
    if (segment.find_first_of("*#") == std::string::npos) {
      ScpiItem* child = node->GetChild(segment);
      return child ? std::vector<ScpiItem*>{Follow(child)} : std::vector<ScpiItem*>{};
    }
    std::string expr;
    for (char c : segment) expr += c == '*' ? std::string(".*") : c == '#' ? std::string("[0-9]+") : std::string(1, c);
    const std::regex glob(expr);
    std::vector<ScpiItem*> out;
    for (ScpiItem* child : Children(node)) {
      const std::string key = child->GetKey();
      std::string shortForm;
      for (char c : key)
        if (!std::islower(static_cast<unsigned char>(c))) shortForm += c;
      if (std::regex_match(key, glob) || std::regex_match(shortForm, glob)) out.push_back(Follow(child));
    }
    return out;
  }

  void Collect(ScpiItem* node) {
    all_.push_back(node);
    for (ScpiItem* child : Children(node)) Collect(child);
  }

  ScpiItem* root_;
  std::vector<ScpiItem*> all_;
};

// ---- the page sources ------------------------------------------------------------------------------------------

struct Source {
  std::string name;  // relative to the page sources' folder
  std::vector<Token> tokens;
  Helpers helpers;
};

// Every .cpp and .h of main/ui/skeymenu with its helpers; the helpers of
// the headers are shared by all sources.
std::vector<std::unique_ptr<Source>> ReadPageSources(Helpers& shared) {
  const std::filesystem::path dir = SKEYMENU_SOURCE_DIR;
  std::vector<std::unique_ptr<Source>> sources;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    auto source = std::make_unique<Source>();
    source->name = std::filesystem::relative(entry.path(), dir).generic_string();
    source->tokens = Tokenize(text);
    CollectHelpers(source->tokens, ext == ".h" ? shared : source->helpers);
    sources.push_back(std::move(source));
  }
  std::sort(sources.begin(), sources.end(), [](const auto& a, const auto& b) { return a->name < b->name; });
  return sources;
}

class MenuPaths : public testing::Test {
 public:
  static void SetUpTestSuite() { fixture_ = std::make_unique<apptest::RegistryFixture>(true, 0, true, true); }
  static void TearDownTestSuite() {
    fixture_->End();
    fixture_.reset();
  }

 protected:
  static std::vector<FoundPath> Scan(const std::string& text, const Helpers& shared) {
    Source s{"snippet", Tokenize(text), {}};
    CollectHelpers(s.tokens, s.helpers);
    return ScanSource(s.name, s.tokens, s.helpers, shared);
  }

  static inline std::unique_ptr<apptest::RegistryFixture> fixture_;
};

TEST_F(MenuPaths, EveryPathLiteralOfThePagesNamesAnItemOfTheLiveTree) {
  const LiveTree tree;
  ASSERT_NE(tree.Root(), nullptr);
  ASSERT_GT(tree.Size(), 1000u);
  Helpers shared;
  const std::vector<std::unique_ptr<Source>> sources = ReadPageSources(shared);
  ASSERT_GT(sources.size(), 30u) << SKEYMENU_SOURCE_DIR;
  size_t count = 0;
  for (const auto& source : sources)
    for (const FoundPath& path : ScanSource(source->name, source->tokens, source->helpers, shared)) {
      ++count;
      EXPECT_TRUE(tree.Resolves(path.pattern))
          << path.source << ": \"" << path.literal << "\" builds " << path.pattern << ", which names no item";
    }
  // Every page family names its items by path; a scan that finds few has
  // lost its way in the sources.
  EXPECT_GT(count, 400u);
}

// The scan and the lookup on small sources: what a page could write, each
// right and with one typo, the typo found.
struct SnippetRow {
  const char* name;
  const char* source;
  std::vector<std::string> patterns;    // what the scan builds
  std::set<std::string> unresolved;     // those that name no item
};
void PrintTo(const SnippetRow& row, std::ostream* out) { *out << row.name; }

class MenuPathSnippets : public MenuPaths, public testing::WithParamInterface<SnippetRow> {};

TEST_P(MenuPathSnippets, BuildsThePathAndResolvesItOnlyWhenRight) {
  const SnippetRow& row = GetParam();
  // The shared helper as PageKit.h writes it; its tokens outlive the scan.
  const std::vector<Token> kit = Tokenize(R"(inline std::string Calc(const std::string& mode, const char* suffix) {
                                               return "CALC:" + mode + suffix; })");
  Helpers shared;
  CollectHelpers(kit, shared);
  const std::vector<FoundPath> found = Scan(row.source, shared);
  std::vector<std::string> patterns;
  for (const FoundPath& p : found) patterns.push_back(p.pattern);
  EXPECT_EQ(patterns, row.patterns);
  const LiveTree tree;
  for (const FoundPath& p : found) EXPECT_EQ(tree.Resolves(p.pattern), !row.unresolved.count(p.pattern)) << p.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MenuPathSnippets,
    testing::Values(
        SnippetRow{"Plain", R"(void F() { Command("SYST:BEEP:COMP:beepnowait"); })", {"SYST:BEEP:COMP:beepnowait"},
                   {}},
        SnippetRow{"PlainTypo", R"(void F() { Command("SYST:BEEP:COMP:beepnowiat"); })",
                   {"SYST:BEEP:COMP:beepnowiat"}, {"SYST:BEEP:COMP:beepnowiat"}},
        SnippetRow{"SharedHelper", R"(bool F() { return QueryBool(Calc(mode_, ":TRAC:LIM:STAT")); })",
                   {"CALC:*:TRAC:LIM:STAT"}, {}},
        SnippetRow{"SharedHelperTypo", R"(bool F() { return QueryBool(Calc(mode_, ":TRAC:LIMT:STAT")); })",
                   {"CALC:*:TRAC:LIMT:STAT"}, {"CALC:*:TRAC:LIMT:STAT"}},
        // The helper's own literal is checked too, its parameter unknown.
        SnippetRow{"LocalHelper",
                   R"(struct P { std::string Init(const char* suffix) const { return "INIT:" + mode_ + suffix; }
                        void G() { Command(Init(":IMM")); } };)",
                   {"INIT:*", "INIT:*:IMM"}, {}},
        SnippetRow{"LocalHelperTypo",
                   R"(struct P { std::string Init(const char* suffix) const { return "INIT:" + mode_ + suffix; }
                        void G() { Command(Init(":IMMX")); } };)",
                   {"INIT:*", "INIT:*:IMMX"}, {"INIT:*:IMMX"}},
        SnippetRow{"NumberedChain",
                   R"(double F(int n) { return QueryDouble(Calc(mode_, ":TRAC:MARK") + std::to_string(n) + ":X"); })",
                   {"CALC:*:TRAC:MARK#:X"}, {}},
        SnippetRow{"NumberedChainTypo",
                   R"(double F(int n) { return QueryDouble(Calc(mode_, ":TRAC:MARX") + std::to_string(n) + ":X"); })",
                   {"CALC:*:TRAC:MARX#:X"}, {"CALC:*:TRAC:MARX#:X"}},
        SnippetRow{"Format", R"(double F(int n) { return QueryDouble(stx::format("DIAG:SERV:A3:DCM%d", n)); })",
                   {"DIAG:SERV:A3:DCM#"}, {}},
        SnippetRow{"FormatTypo", R"(double F(int n) { return QueryDouble(stx::format("DIAG:SERV:A3:DMC%d", n)); })",
                   {"DIAG:SERV:A3:DMC#"}, {"DIAG:SERV:A3:DMC#"}},
        // A string local stands for its chain where it is in scope.
        SnippetRow{"StringLocal",
                   R"(void F(int mode) { const std::string sens = "SENS:" + ModeName(mode);
                                         AddScpiKey(sens + ":AVER:CLE"); })",
                   {"SENS:*", "SENS:*:AVER:CLE"}, {}},
        SnippetRow{"StringLocalTypo",
                   R"(void F(int mode) { const std::string sens = "SENS:" + ModeName(mode);
                                         AddScpiKey(sens + ":AVER:CLR"); })",
                   {"SENS:*", "SENS:*:AVER:CLR"}, {"SENS:*:AVER:CLR"}},
        SnippetRow{"AfterAVariable", R"(void F() { CommandDouble(part_ + "FREQ:WIDT", 1e6); })", {"*FREQ:WIDT"},
                   {}},
        SnippetRow{"AfterAVariableTypo", R"(void F() { CommandDouble(part_ + "FREQ:WITD", 1e6); })",
                   {"*FREQ:WITD"}, {"*FREQ:WITD"}},
        // Text that is no path is not scanned.
        SnippetRow{"NoPath",
                   R"(void F() { Show("Serial No: 12"); Open("F:\\err.txt"); Label("Band4 IF"); Put("%04X::%04X"); })",
                   {}, {}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace menu_paths_test

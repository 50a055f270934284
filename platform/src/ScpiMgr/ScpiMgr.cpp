#include "ScpiMgr/ScpiMgr.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <utility>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiTables.h"
#include "ScpiPrivate.h"
#include "stx/assert.h"

using ScpiMgr::kScpiExecutionError;
using ScpiMgr::kScpiMissingParameter;
using ScpiMgr::kScpiUndefinedHeader;

namespace {

using RootKey = std::pair<std::string, int>;

// The node of one root subtree; null (reported) when the creator made none.
std::unique_ptr<ScpiItem> MakeRootNode(const RootKey& key) {
  std::unique_ptr<ScpiItem> node = ScpiItem::Create(key);
  STX_ASSERT_MSG(node, "root creator made a node");
  return node;
}

// Adds the subtrees of every registered creator under the root.
void GrowRoots(ScpiNode& root) {
  for (const RootKey& key : ScpiMgr::RegisteredScpiRoots()) {
    const auto& [name, count] = key;
    if (count == 0) {
      if (auto node = MakeRootNode(key)) root.AddChild(std::move(node), name);
      continue;
    }
    for (int i = 1; i <= count; ++i)
      if (auto node = MakeRootNode(key)) root.AddIndexedChild(std::move(node), name, i, count);
  }
}

// Runs op on item, then on its children (as they are once op has run on
// item, so the children an Init adds are reached), recursively.
void RunTreePass(ScpiItem& item, void (ScpiItem::*op)()) {
  (item.*op)();
  std::vector<ScpiItem*> children;
  children.reserve(static_cast<size_t>(item.GetChildCount()));
  auto it = item.CreateIterator();
  for (it->First(); !it->IsLast(); it->Next()) children.push_back(it->CurrentItem());
  for (ScpiItem* child : children) RunTreePass(*child, op);
}

[[noreturn]] void FailSave() { throw ScpiException(kScpiExecutionError); }

constexpr std::string_view kBlanks = " \t\r\n";

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

// Logs a failure found before any stream was made, and raises it.
[[noreturn]] void FailLine(std::string_view header, int code) {
  LogScpiFailure(header, code);
  throw ScpiException(code);
}

}  // namespace

// ---- building the tree ------------------------------------------------------------

void RegisterScpiRootFactory(const std::string& name, int count, ScpiMgr::ScpiItemCreator creator) {
  if (ScpiItem::Register(RootKey(name, count), creator)) return;
  std::cerr << "Fatal: Register factory failed." << std::endl;
  std::abort();
}

std::vector<RootKey> ScpiMgr::RegisteredScpiRoots() {
  std::vector<RootKey> keys;
  auto it = ScpiItem::CreateKeyIterator();
  for (it->First(); !it->IsLast(); it->Next()) keys.push_back(it->CurrentItem());
  return keys;
}

void ScpiMgr::ClearScpiRootFactories() { ScpiItem::ClearRegistry(); }

ScpiItem* InitScpiTree() {
  ScpiItem* root = ScpiMgr::GetRoot();
  if (!STX_VERIFY_MSG(root, "SCPI tree initialised without a root")) return nullptr;
  if (!STX_VERIFY_MSG(!ScpiMgr::IsInitialized(), "!IsInitialized()")) return root;
  auto* node = dynamic_cast<ScpiNode*>(root);
  if (!STX_VERIFY_MSG(node, "root is a ScpiNode")) return root;
  GrowRoots(*node);
  RunTreePass(*root, &ScpiItem::Init);
  ScpiMgr::SetInitialized(true);
  RunTreePass(*root, &ScpiItem::PostInit);
  return root;
}

// ---- priority walks ---------------------------------------------------------------

void ScpiMgr::TraverseLeavesWithPrty::Traverse() {
  for (ScpiItem* item : ScpiMgr::ScpiItemsByPriority()) Visit(item);
}

void ScpiMgr::PresetItems::Visit(ScpiItem* item) {
  if (!item->HasFlag(ScpiItem::F_PRESET)) return;
  try {
    item->Preset();
    item->Apply();
    for (ScpiItem* p = item->Parent(); p; p = p->Parent()) p->Apply();
  } catch (const ScpiException& e) {
    LogScpiFailure(ScpiItem::Path(item), e.code);
    throw;
  }
}

void ScpiMgr::Preset() { PresetItems().Traverse(); }

void ScpiMgr::SaveItems::Visit(ScpiItem* item) {
  if (item->HasFlag(ScpiItem::F_SAVE)) WriteLine(item);
}

void ScpiMgr::SaveItems::WriteLine(ScpiItem* item) {
  ScpiStream stream = ScpiStreamOnItem(item);
  stream.Query();
  const std::string values = stream.Args().ToText(false);
  // A line end inside a value (block bytes) would make the rest of it a
  // line of its own, run as a command when the state is recalled.
  if (values.find('\n') != std::string::npos) FailSave();
  out_ << ScpiItem::Path(item) << ' ' << values << '\n';
  // A stream that cannot take the text (a full disk) fails the save rather
  // than leaving a short state behind a success.
  if (!out_) FailSave();
}

void RunSaveItems(std::ostream& out) {
  try {
    ScpiMgr::SaveItems(out).Traverse();
  } catch (...) {
    FailSave();
  }
}

void SaveItemList(std::ostream& out, const std::vector<ScpiItem*>& items) {
  try {
    ScpiMgr::SaveItems writer(out);
    for (ScpiItem* item : items) writer.WriteLine(item);
  } catch (...) {
    FailSave();
  }
}

// ---- running text -----------------------------------------------------------------

std::optional<std::string> ScpiMgr::ScpiLineTokenizer::NextArgToken(std::string_view separators) {
  if (!STX_VERIFY_MSG(!IsLast(), "!IsLast()")) return std::nullopt;
  pos_ = std::min(line_.find_first_not_of(separators, pos_), line_.size());
  if (IsLast()) return std::nullopt;
  const size_t start = pos_;
  while (!IsLast() && separators.find(line_[pos_]) == std::string_view::npos) SkipQuotedPart();
  return Trimmed(std::string_view(line_).substr(start, pos_ - start));
}

std::optional<std::string> ScpiMgr::ScpiLineTokenizer::NextValue() {
  if (IsLast() && !afterComma_) return std::nullopt;
  const size_t start = pos_;
  while (!IsLast() && line_[pos_] != ',') SkipQuotedPart();
  std::string token = Trimmed(std::string_view(line_).substr(start, pos_ - start));
  afterComma_ = !IsLast();
  if (afterComma_) ++pos_;
  return token;
}

// Moves past one character, or past a whole quoted, braced or bracketed part
// when one opens here.
void ScpiMgr::ScpiLineTokenizer::SkipQuotedPart() {
  const char open = line_[pos_++];
  if (open == '{' || open == '[') {
    const size_t close = line_.find(open == '{' ? '}' : ']', pos_);
    pos_ = close == std::string::npos ? line_.size() : close + 1;
    return;
  }
  if (open != '"' && open != '\'') return;
  while (!IsLast()) {
    if (line_[pos_] != open) {
      ++pos_;
    } else if (pos_ + 1 < line_.size() && line_[pos_ + 1] == open) {
      pos_ += 2;  // a doubled quote stands for one and closes nothing
    } else {
      ++pos_;  // the closing quote
      return;
    }
  }
}

std::string ExecuteScpiLine(const std::string& line) {
  if (line.starts_with("//")) return std::string();
  ScpiMgr::ScpiLineTokenizer tokens(line);
  std::string header;
  if (!tokens.IsLast()) header = tokens.NextArgToken(" \t").value_or(std::string());
  const bool query = !header.empty() && header.back() == '?';
  if (query) header.pop_back();
  if (header.empty()) FailLine(line, kScpiUndefinedHeader);

  ScpiArgs args;
  while (std::optional<std::string> token = tokens.NextValue()) {
    if (token->empty()) FailLine(header, kScpiMissingParameter);
    args << ScpiArg::FromText(std::move(*token));
  }

  ScpiStream stream = Scpi(header);
  stream.Args().TakeFrom(args);
  if (!query) {
    stream.Command();
    return std::string();
  }
  stream.Query();
  return stream.Args().ToText(false) + '\n';
}

bool ScpiMgr::RecallErrHandler::OnLineError(const std::string& line) {
  std::cerr << "Recall failed> " << line << std::endl;
  return false;
}

void RecallItems(std::istream& in, ScpiMgr::IRecallErrHandler* handler) {
  ScpiMgr::RecallErrHandler fallback;
  ScpiMgr::IRecallErrHandler& h = handler ? *handler : fallback;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    bool ok = true;
    try {
      ExecuteScpiLine(line);
    } catch (...) {
      ok = false;
    }
    if (ok)
      h.OnLineOk(line);
    else if (!h.OnLineError(line))
      return;
  }
  if (in.bad()) throw ScpiException(kScpiExecutionError);
}

/*
 * Stands in front of a host execution and spoils the calls of one chosen command, passing
 * everything else through. A setting's text is resolved against the wire table into an id, its
 * entries and a call number; each run is then matched against that target. To answer short, the
 * command really runs, its result list from the table is walked over the words in the shared
 * parameter area to find the counts, and these are written back halved before the host reads them.
 */
#include "hw/analog/a21dsp/DspHostFaults.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <optional>

#include "hw/analog/a21dsp/meas/MeasDspGen.h"

namespace AnaHw {
namespace {

// The blocks of the transient set-up's state whose first word is the
// block's point count.
constexpr std::string_view kPointBlocks[] = {"ch0Config", "ch1Config"};

// Gives at least one part, and keeps empty ones: "a,,b" gives three. The parts are views into
// text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  for (size_t at = 0;;) {
    const size_t end = text.find(sep, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// One item of a word list ("i:n", "f[n]@2048:values", "{TrState}"
// expanded): its word width, its count expression (empty: one value) and
// its name.
struct WireItem {
  int width = 1;
  std::string_view count;
  std::string_view name;
};

std::string_view RecordItems(std::string_view name) {
  for (const Meas::RecordRow& row : Meas::RecordTable())
    if (name == row.name) return row.items;
  return {};
}

// Flattens a word list into items in wire order, so that a walk can add up their widths. The items
// hold views into the table's text; an empty list or "-" gives none.
std::vector<WireItem> Items(std::string_view list) {
  std::vector<WireItem> items;
  if (list.empty() || list == "-") return items;
  for (std::string_view text : Split(list, ',')) {
    if (text.front() == '{') {
      // A record's items take its place in the list, and may name further records. An unknown
      // record adds nothing.
      for (const WireItem& item : Items(RecordItems(text.substr(1, text.size() - 2)))) items.push_back(item);
      continue;
    }
    WireItem item;
    // A 'd' value takes two words, every other type one. "f[n]:values" becomes width 1, count "n",
    // name "values".
    item.width = text.front() == 'd' ? 2 : 1;
    const size_t open = text.find('[');
    if (open != std::string_view::npos) item.count = text.substr(open + 1, text.find(']') - open - 1);
    const size_t colon = text.rfind(':');
    if (colon != std::string_view::npos) item.name = text.substr(colon + 1);
    items.push_back(item);
  }
  return items;
}

// A count expression: sums of products of literals and named values; an
// unknown name counts 0.
int64_t Count(std::string_view expr, const std::map<std::string_view, int64_t>& values) {
  int64_t sum = 0;
  for (std::string_view term : Split(expr, '+')) {
    int64_t product = 1;
    for (std::string_view factor : Split(term, '*')) {
      int64_t v = 0;
      if (std::from_chars(factor.data(), factor.data() + factor.size(), v).ec != std::errc()) {
        // An unknown name zeroes its own product only: with n = 3 and no m, "n*2+m*4+1" gives 6 +
        // 0 + 1 = 7.
        const auto named = values.find(factor);
        v = named == values.end() ? 0 : named->second;
      }
      product *= v;
    }
    sum += product;
  }
  return sum;
}

// An answer whose first word counts its last list ("i:n", …, "f[n]:values").
bool CountsItsLastList(const std::vector<WireItem>& items) {
  // The last count must be the first item's bare name: "i:n" with "f[2*n]" does not qualify.
  return items.size() >= 2 && items.front().count.empty() && items.back().count == items.front().name;
}

bool IsPointBlock(const WireItem& item) {
  return std::find(std::begin(kPointBlocks), std::end(kPointBlocks), item.name) != std::end(kPointBlocks);
}

// Only an entry that starts with "normal" answers through the area, so an id with just an extended
// entry gives null.
const Meas::CommandRow* RowOf(uint32_t id) {
  for (const Meas::CommandRow& row : Meas::CommandTable())
    if (row.id == id && std::string_view(row.entry).rfind("normal", 0) == 0) return &row;
  return nullptr;
}

// The words of the answer that a short answer halves, found by walking its
// items over the answer's words (read counts as they come); empty when
// there are none.
std::vector<uint32_t> CountWords(const std::vector<WireItem>& items, IDspHost& host) {
  std::vector<uint32_t> targets;
  if (CountsItsLastList(items)) targets.push_back(0);
  std::map<std::string_view, int64_t> values;
  uint32_t at = 0;
  for (const WireItem& item : items) {
    // The block's first word is its point count, so the block's offset is itself the target.
    if (IsPointBlock(item)) targets.push_back(at);
    if (!item.count.empty()) {
      // The clamp keeps a negative or huge count from throwing the offset off. A count of 4 for a
      // two-word type moves it by 8 words.
      at += static_cast<uint32_t>(std::clamp<int64_t>(Count(item.count, values), 0, 1 << 20)) * item.width;
      continue;
    }
    int32_t word = 0;
    // Only one-word values can serve as counts further on. A failed read leaves the name out, and
    // Count then takes it as 0.
    if (item.width == 1 && host.ReadWords(at, 1, &word)) values[item.name] = word;
    at += static_cast<uint32_t>(item.width);
  }
  return targets;
}

// Whether a name's items can be cut short, without an answer to walk.
bool HasCounts(const std::vector<WireItem>& items) {
  return CountsItsLastList(items) || std::any_of(items.begin(), items.end(), IsPointBlock);
}

std::optional<uint32_t> NumberOf(std::string_view text) {
  uint32_t id = 0;
  // A bare "0x" is too short for hexadecimal and fails as decimal at the x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string_view digits = hex ? text.substr(2) : text;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id, hex ? 16 : 10);
  // The whole text must be a number that fits: "12ab" stops early and is refused, so FindCommand
  // goes on to try it as a name.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

// The command a text names, every call of it.
std::optional<DspFaultTarget> FindCommand(std::string_view text, std::string& problem) {
  if (const std::optional<uint32_t> id = NumberOf(text)) {
    for (const Meas::CommandRow& row : Meas::CommandTable())
      if (row.id == *id) return DspFaultTarget{*id, true, true};
    problem = "no measurement or FP DSP command has the id " + std::string(text);
    return std::nullopt;
  }
  std::optional<DspFaultTarget> found;
  for (const Meas::CommandRow& row : Meas::CommandTable()) {
    if (text != row.handler && text != row.builder) continue;
    const bool extended = std::string_view(row.entry).rfind("extended", 0) == 0;
    // Rows may share a name as long as they share the id; their entries then add up in one target.
    if (found && found->id != row.id) {
      problem = std::string(text) + " names commands of different ids; give the id";
      return std::nullopt;
    }
    // Both entries start unchosen, so a name picks only the entries whose rows carry it, while an
    // id picks both.
    if (!found) found = DspFaultTarget{row.id, false, false};
    (extended ? found->extended : found->normal) = true;
  }
  if (!found) problem = "no measurement or FP DSP command is named " + std::string(text);
  return found;
}

}  // namespace

std::optional<DspFaultTarget> FindDspFaultTarget(std::string_view text, std::string& problem) {
  // "ReadSpData@3" splits into the command "ReadSpData" and call 3.
  const size_t at = text.rfind('@');
  if (at == std::string_view::npos) return FindCommand(text, problem);
  const std::string_view call = text.substr(at + 1);
  uint32_t n = 0;
  const auto [end, ec] = std::from_chars(call.data(), call.data() + call.size(), n);
  // 0 is refused because a target's call of 0 means every call.
  if (call.empty() || ec != std::errc() || end != call.data() + call.size() || n == 0) {
    problem = "\"" + std::string(call) + "\" after @ in " + std::string(text) + " is no call number (1, 2, ...)";
    return std::nullopt;
  }
  std::optional<DspFaultTarget> found = FindCommand(text.substr(0, at), problem);
  if (found) found->call = n;
  return found;
}

bool CanAnswerShort(uint32_t id) {
  const Meas::CommandRow* row = RowOf(id);
  return row && HasCounts(Items(row->results));
}

CFaultyDspHost::CFaultyDspHost(IDspHost& inner, DspFaultTarget target, DspFault fault)
    : inner_(inner), target_(target), fault_(fault) {}

bool CFaultyDspHost::WriteParams(uint32_t count, const int32_t* src) { return inner_.WriteParams(count, src); }

bool CFaultyDspHost::ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) {
  return inner_.ReadWords(firstWord, count, dst);
}

// Other commands and unchosen entries return before the count, so they use up no call number. With
// call = 3, the first two matching calls pass, the third is met and later ones pass again.
bool CFaultyDspHost::Meets(uint32_t id, bool chosenEntry) {
  if (id != target_.id || !chosenEntry) return false;
  const uint32_t call = ++calls_;
  return target_.call == 0 || call == target_.call;
}

AnaHw::Status CFaultyDspHost::Run(uint32_t id, uint32_t paramCount) {
  // Meets advances the counter, so it must be asked exactly once for each run.
  const bool chosen = Meets(id, target_.normal);
  if (chosen && fault_ == DspFault::kFail) return ANA_E_FAIL;
  const AnaHw::Status hr = inner_.Run(id, paramCount);
  // Only a successful answer is cut; a real failure keeps its own status. If the cut itself fails,
  // the command reports failure although its handler has run.
  if (chosen && SUCCEEDED(hr) && !CutShort(id)) return ANA_E_FAIL;
  return hr;
}

// The extended commands answer by pointer: only failing applies to them.
AnaHw::Status CFaultyDspHost::RunEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                                    int32_t* results) {
  // Meets stands first so that an extended call is counted even when the fault is a short answer.
  if (Meets(id, target_.extended) && fault_ == DspFault::kFail) return ANA_E_FAIL;
  return inner_.RunEx(id, paramCount, params, resultCount, results);
}

bool CFaultyDspHost::PopEvent(uint32_t& word) { return inner_.PopEvent(word); }

bool CFaultyDspHost::CutShort(uint32_t id) {
  const Meas::CommandRow* row = RowOf(id);
  if (!row) return true;
  // All offsets are found before the first count is halved; walking again after a change would
  // misplace the blocks that follow.
  for (uint32_t at : CountWords(Items(row->results), inner_)) {
    // The area is written from word 0: the words up to the count go back
    // with the count halved.
    std::vector<int32_t> words(at + 1);
    if (!inner_.ReadWords(0, at + 1, words.data())) return false;
    // Integer halving: 7 becomes 3, and 1 becomes 0.
    words[at] /= 2;
    if (!inner_.WriteParams(at + 1, words.data())) return false;
  }
  return true;
}

std::unique_ptr<CFaultyDspHost> MakeSimulationFaults(IDspHost& inner, const std::string& fail,
                                                     const std::string& shortened) {
  // An empty setting is passed over silently; only a text that names no command is reported.
  auto target = [](const char* setting, const std::string& text) -> std::optional<DspFaultTarget> {
    if (text.empty()) return std::nullopt;
    std::string problem;
    std::optional<DspFaultTarget> found = FindDspFaultTarget(text, problem);
    if (!found) std::fprintf(stderr, "%s: %s: the setting is left out\n", setting, problem.c_str());
    return found;
  };
  // A fail setting that names no command does not block the other one, which is then tried below.
  if (std::optional<DspFaultTarget> failed = target("board_sim_fail_cmd", fail)) {
    if (!shortened.empty())
      std::fprintf(stderr, "board_sim_short_cmd: one fault at a time, and board_sim_fail_cmd names one: the setting "
                           "is left out\n");
    return std::make_unique<CFaultyDspHost>(inner, *failed, DspFault::kFail);
  }
  std::optional<DspFaultTarget> cut = target("board_sim_short_cmd", shortened);
  if (!cut) return nullptr;
  // Without this check the faulty host would find nothing to halve and pass the answers on
  // unchanged.
  if (!CanAnswerShort(cut->id)) {
    std::fprintf(stderr, "board_sim_short_cmd: %s answers no count to cut: the setting is left out\n",
                 shortened.c_str());
    return nullptr;
  }
  return std::make_unique<CFaultyDspHost>(inner, *cut, DspFault::kShort);
}

}  // namespace AnaHw

#include "ui/scpi/diag/BoardLeaves.h"

#include <optional>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "stx/assert.h"

namespace BrellDiag {

std::unique_ptr<ScpiItem> Declares(std::unique_ptr<ScpiItem> item, std::initializer_list<int> errors) {
  for (int number : errors) item->AddErrorNumber(number);
  return item;
}

const char* NameOf(std::span<const ChoiceCode> table, int code) {
  for (const ChoiceCode& choice : table)
    if (choice.code == code) return choice.name;
  return nullptr;
}

namespace {

// The name a read-back code stands for, or what the rule for unknown
// codes says: nothing (keep the value) or an error.
std::optional<ScpiEnum> NameOfReadBack(const CodeEnumRow& row, ScpiItem& leaf, int code) {
  if (const char* name = NameOf(row.table, code)) return ScpiEnum(name);
  switch (row.unknown) {
    case UnknownCode::kKeep: return std::nullopt;
    case UnknownCode::kRefuse: ThrowScpiError(scpi_errors::kIllegalParameterValue, &leaf);
    case UnknownCode::kBroken:
      STX_VERIFY_MSG(false, ("board code outside the table of " + ScpiItem::Path(&leaf)).c_str());
      ThrowScpiError(scpi_errors::kExecutionError, &leaf);
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<ScpiItem> CodeEnum(CodeEnumRow row) {
  // A leaf without an initial choice starts empty, which only a leaf kept
  // on preset may.
  if (row.initial.empty()) row.attr.keepOnPreset = true;
  // Its board may refuse the code or its read-back (RaiseIfRefused); a
  // refused code leaves the one the board holds.
  row.attr.hardware = row.attr.hardware || row.set || row.get;
  row.attr.keepOnRefusal = true;
  auto shared = std::make_shared<const CodeEnumRow>(std::move(row));
  ApplyFn<ScpiEnum> apply;
  if (shared->set)
    apply = [shared](ScpiItem& leaf, const ScpiEnum& v) { shared->set(leaf, CodeOf(shared->table, v.str(), leaf)); };
  UpdateFn<ScpiEnum> update;
  if (shared->get)
    update = [shared](ScpiItem& leaf) -> std::optional<ScpiEnum> {
      int code = -1;
      const std::string current = static_cast<ScpiVar_ENUM&>(leaf).GetValue().str();
      if (!current.empty()) code = CodeOf(shared->table, current, leaf);
      shared->get(leaf, &code);
      return NameOfReadBack(*shared, leaf, code);
    };
  std::vector<int> errors{scpi_errors::kIllegalParameterValue};
  if (shared->unknown == UnknownCode::kBroken) errors.push_back(scpi_errors::kExecutionError);
  auto leaf = std::make_unique<BrellScpiMeas::EnumLeaf>(shared->attr, ChoicesOf(shared->table), shared->initial,
                                                        std::move(apply), std::move(update), shared->labels);
  for (int number : errors) leaf->AddErrorNumber(number);
  return leaf;
}

}  // namespace BrellDiag

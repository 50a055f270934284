#pragma once
#include <cstddef>
#include <string_view>

// Hooks between the items and the manager's process-wide state.
class ScpiItem;
namespace ScpiMgr {
class ScpiNumEntry;
class ScpiStrEntry;
}  // namespace ScpiMgr

// The entries registered for an item; null when it has none.
ScpiMgr::ScpiNumEntry* FindRegisteredNumEntry(const ScpiItem* item);
ScpiMgr::ScpiStrEntry* FindRegisteredStrEntry(const ScpiItem* item);

// Called by ~ScpiItem for an item entered in a manager table.
void ForgetScpiItemTables(ScpiItem* item);
// Marks an item as entered in a manager table.
void NoteScpiItemTables(ScpiItem* item);
// Called by ~ScpiItem: a deleted root is forgotten.
void ForgetScpiRoot(const ScpiItem* item);

// The one line every failing SCPI execution writes to the standard error
// stream: [Scpi] "<path>" - <catalogue message>; repeated kinds are
// limited (ScpiFailureLog.h).
void LogScpiFailure(std::string_view path, int code);
// Tests: forgets what the log has counted, so that a test's lines are
// written whatever the tests before it wrote.
void ResetScpiFailureLog();

// One short form seen as two pieces of the original name (no copy): the
// head before the first lower-case letter and the numeric suffix after it.
struct ScpiShortForm {
  std::string_view head;
  std::string_view tail;
};
ScpiShortForm SplitShortForm(std::string_view name);
// Byte-wise three-way comparison of two short forms.
int CompareShortForms(const ScpiShortForm& a, const ScpiShortForm& b);

#pragma once
// The grammar target's oracle for the runtime's fast paths (paths.h): a
// module is run on the fast paths and on the plain ones, and everything
// the two runs show must be the same: each runnable Sub's end (its error's
// number, text, procedure and line), the lines it printed, the module's
// variables and the procedures' Static ones after it (written out whole:
// texts byte by byte, numbers exactly, arrays with their bounds, records,
// Collections with their keys and items, objects by the order they were
// first met), the application's probes (what they were told and hold), and
// the files on the drive F (names, kinds and contents) at the end.
//
// The two paths may meet the run's bounds at different points (the plain
// ones copy more, so the value budget refuses sooner; long work is counted
// differently): from the first Sub during which either run met the budget
// or had its long work broken off, nothing more is compared.
//
// Thread: the fuzzer's thread.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "fs/home.h"
#include "vba/front/ast.h"
#include "vba/fuzz/fuzz_run.h"
#include "vba/interp/interp.h"
#include "vba/tests/probe.h"
#include "vba/values/collection.h"
#include "vba/values/value.h"
#include "vba/values/value_memory.h"

namespace vbafuzz {

// What a value holds, written so that two values compare equal as texts
// exactly when they are the same (objects named by the order of their
// first appearance, a Collection's contents written there).
class ValueWriter {
 public:
  void Write(const compat_vba::Value& v, std::string& out, int depth = 0) {
    using compat_vba::VType;
    constexpr int kDeepest = compat_vba::kMaxValueNesting + 8;
    if (depth > kDeepest) return out.append("<deep>"), void();
    char number[64];
    switch (v.type) {
      case VType::Empty: out += "E"; return;
      case VType::Null: out += "N"; return;
      case VType::Boolean: out += v.b ? "B1" : "B0"; return;
      case VType::Byte:
      case VType::Integer:
      case VType::Long:
      case VType::Error:
        std::snprintf(number, sizeof number, "I%d:%" PRId32, static_cast<int>(v.type), v.i);
        out += number;
        return;
      case VType::Single:
      case VType::Double:
      case VType::Date:
        std::snprintf(number, sizeof number, "D%d:%a", static_cast<int>(v.type), v.d);
        out += number;
        return;
      case VType::Currency:
        std::snprintf(number, sizeof number, "C%" PRId64, v.cy);
        out += number;
        return;
      case VType::Decimal:
        std::snprintf(number, sizeof number, "M%d/%u/%" PRId32 "/%" PRIu64, v.b ? 1 : 0, v.scale, v.i, v.lo);
        out += number;
        return;
      case VType::String:
        out += "S" + std::to_string(v.Text().size()) + ":";
        out.append(v.Text());
        return;
      case VType::Object: return WriteObject(v.Dispatch(), out, depth);
      case VType::Record:
      case VType::Array: return WriteBlock(v, out, depth);
    }
  }

 private:
  void WriteObject(IDispatch* object, std::string& out, int depth) {
    if (!object) return out.append("Nothing"), void();
    const auto [known, added] = names_.try_emplace(object, names_.size());
    out += "#" + std::to_string(known->second);
    compat_vba::Collection* c = compat_vba::AsCollection(object);
    if (!added || !c) return;
    out += "{";
    c->Visit([&](const compat_vba::Value& item, const compat_vba::VString* key) {
      if (key) out.append("k").append(std::to_string(key->size())).append(":").append(*key);
      Write(item, out, depth + 1);
      out += ";";
    });
    out += "}";
  }

  void WriteBlock(const compat_vba::Value& v, std::string& out, int depth) {
    if (!v.arr) return out.append(v.type == compat_vba::VType::Array ? "A-" : "R-"), void();
    const compat_vba::ArrayData& a = *v.arr;
    out += v.type == compat_vba::VType::Array ? "A" : "R";
    out += std::to_string(static_cast<int>(a.element)) + (a.fixed ? "f" : "") + "/" + std::to_string(a.textLength);
    if (a.record && a.record->name) out += "/" + *a.record->name;
    for (const compat_vba::ArrayBound& b : a.bounds) out += "(" + std::to_string(b.lower) + "," + std::to_string(b.count) + ")";
    out += "[";
    for (const compat_vba::Value& item : a.items) {
      Write(item, out, depth + 1);
      out += ",";
    }
    out += "]";
  }

  std::unordered_map<IDispatch*, size_t> names_;
};

// What one runnable Sub showed.
struct SubTrace {
  std::string name;
  std::string end;  // how it ended, with its error's number, text, procedure and line
  std::vector<std::string> printed;
  std::string variables;
  bool bounded = false;  // the budget refused a charge, or long work was broken off
};

// Everything a run showed, gathered as it goes (RunObserver).
class RunTrace final : public RunObserver {
 public:
  void Printed(std::string_view line) override { printing_.emplace_back(line); }
  void Ran(const compat_vba::Procedure& proc, compat_vba::RunEnd end, const compat_vba::RunFailure& failure,
           bool workBroken, const compat_vba::Program& program) override {
    SubTrace sub;
    sub.name = *proc.name;
    sub.end = std::to_string(static_cast<int>(end)) + " " + std::to_string(failure.number) + " " +
              failure.description + " " + failure.procedure + ":" + std::to_string(failure.line);
    sub.printed = std::move(printing_);
    printing_.clear();
    const size_t refused = compat_vba::ThreadValueMemory().Refused();
    sub.bounded = workBroken || refused != refusedBefore_;
    refusedBefore_ = refused;
    sub.variables = Variables(program);
    subs.push_back(std::move(sub));
  }
  void Finished(const vbatest::Probe& app) override {
    const vbatest::Probe* all[] = {&app, app.children[0], app.children[1]};
    for (const vbatest::Probe* probe : all) {
      if (!probe) continue;
      probes += std::to_string(probe->number) + "/" + std::to_string(probe->calls) + ":";
      for (const std::string& line : probe->log) probes += line + "|";
      probes += ";";
    }
    files = DriveListing();
  }

  std::vector<SubTrace> subs;
  std::string probes;
  std::string files;

 private:
  // The module variables and every procedure's Static variables.
  std::string Variables(const compat_vba::Program& program) {
    ValueWriter writer;
    std::string out;
    for (const auto& module : program.modules) {
      for (const compat_vba::Value& v : module->values) {
        writer.Write(v, out);
        out += "\n";
      }
      for (const auto& proc : module->procs) {
        if (!proc->statics) continue;
        for (const compat_vba::Value& v : *proc->statics) {
          writer.Write(v, out);
          out += "\n";
        }
      }
    }
    return out;
  }

  // The drive F's entries in order of their names: each one's kind and,
  // for a file, its contents (a link is not followed).
  static std::string DriveListing() {
    namespace fs = std::filesystem;
    const fs::path drive = torva_fs::InstrumentHome() / "F";
    std::vector<std::string> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(drive, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::file_status status = it->symlink_status(ec);
      std::string entry = fs::relative(it->path(), drive, ec).string();
      if (fs::is_symlink(status)) {
        entry += " link";
      } else if (fs::is_directory(status)) {
        entry += " folder";
      } else {
        std::ifstream in(it->path(), std::ios::binary);
        entry += " file " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const std::string& entry : entries) out += entry + "\n";
    return out;
  }

  std::vector<std::string> printing_;
  size_t refusedBefore_ = 0;
};

// The first difference between the two runs' traces (empty: none), up to
// the first Sub that met a bound in either run.
inline std::string FirstDifference(const RunTrace& fast, const RunTrace& plain) {
  const size_t count = std::min(fast.subs.size(), plain.subs.size());
  for (size_t k = 0; k < count; ++k) {
    const SubTrace& a = fast.subs[k];
    const SubTrace& b = plain.subs[k];
    if (a.bounded || b.bounded) return {};
    const std::string sub = a.name + ": ";
    if (a.end != b.end) return sub + "ended " + a.end + " on the fast paths, " + b.end + " on the plain ones";
    if (a.printed != b.printed) {
      size_t at = 0;
      while (at < a.printed.size() && at < b.printed.size() && a.printed[at] == b.printed[at]) ++at;
      const auto line = [&](const std::vector<std::string>& lines) {
        return at < lines.size() ? "\"" + lines[at] + "\"" : std::string("nothing");
      };
      return sub + "printed " + line(a.printed) + " on the fast paths, " + line(b.printed) + " on the plain ones";
    }
    if (a.variables != b.variables) {
      size_t at = 0;
      while (at < a.variables.size() && at < b.variables.size() && a.variables[at] == b.variables[at]) ++at;
      const size_t line = static_cast<size_t>(std::count(a.variables.begin(), a.variables.begin() + at, '\n'));
      return sub + "variable " + std::to_string(line) + " differs: " + a.variables.substr(at, 60) + " on the fast paths, " +
             b.variables.substr(at, 60) + " on the plain ones";
    }
  }
  if (fast.subs.size() != plain.subs.size()) return "the runs ran " + std::to_string(fast.subs.size()) + " and " +
                                                    std::to_string(plain.subs.size()) + " Subs";
  if (fast.probes != plain.probes) return "the probes hold " + fast.probes + " and " + plain.probes;
  if (fast.files != plain.files) return "the drive F holds\n" + fast.files + "and\n" + plain.files;
  return {};
}

}  // namespace vbafuzz

#pragma once
// Writes a module of the macro language from a fuzzer's bytes, each byte
// a choice of the grammar (choices.h), so that every input is a module that compiles
// and runs: user types (scalar, Variant and record fields, fixed and
// dynamic arrays of numbers, Variants and records), module and local
// variables of every kind of value (Variants, records, arrays of records,
// Variant arrays whose elements hold arrays), Functions that replace,
// erase or dimension those again and answer a small index, Subs that take
// places ByRef, the application's event handler (fuzz_run.h) that changes
// them too, and runnable Subs whose statements hold places while such code
// runs: With over a variable, an element or a field (nested), ByRef, For
// Each, the Mid target, an index or a value that calls a Function,
// DoEvents, loops. Input that runs out chooses the first row of every
// table, which writes little.
//
// Thread: any; nothing is kept between calls.
#include <string>

#include "vba/fuzz/choices.h"

namespace vbafuzz {

std::string WriteModule(Choices& in);

}  // namespace vbafuzz

# Shared by scripts/run and scripts/test: Debian packages and the build.
# Quiet when everything is already there.

TORVA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TORVA_BUILD=${TORVA_BUILD:-$TORVA_ROOT/build}

# What the program and its tools need to build and run.
TORVA_PACKAGES=(
  cmake ninja-build g++ pkg-config ccache mold
  zlib1g-dev libpng-dev libpugixml-dev libfreetype-dev libgif-dev libsdl2-dev
  fonts-wine fonts-dejavu-core
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3 libtirpc-dev rpcbind libssl-dev
)
# What only the tests need besides: the clients of README.md's first
# measurement (VISA, lxi-tools, nc), clang for the fuzzers, clang-query for
# the dropped-status check's test.
TORVA_TEST_PACKAGES=(python3-pyvisa-py lxi-tools netcat-openbsd clang libclang-rt-14-dev clang-tools)

# Installs the missing packages of the lists named (default: both).
torva_install_packages() {
  local wanted=("${TORVA_PACKAGES[@]}")
  [ "${1:-}" = "--program" ] || wanted+=("${TORVA_TEST_PACKAGES[@]}")
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  if ! $sudo apt-get install -y -q "${missing[@]}" >/tmp/torva-apt.log 2>&1; then
    $sudo apt-get update -q >>/tmp/torva-apt.log 2>&1
    $sudo apt-get install -y -q "${missing[@]}" >>/tmp/torva-apt.log 2>&1 || {
      cat /tmp/torva-apt.log
      echo "Package installation failed" >&2
      return 1
    }
  fi
}

# The program and the tools a user runs beside it (settings, DCOM settings,
# downconverter tool, statistics plug-in): what scripts/run needs.
TORVA_PROGRAM_TARGETS=(torva torva_conf zalvic kelvoctl statistics)

# Configures the build folder; an existing one is configured again (a second
# or so), so that what scripts/test installed after scripts/run configured
# (clang for the fuzzers) is found. Optimised without debugging information
# (a fifth less compile time, a fifth of the disk), lightly (-O1) but for
# the libraries CMakeLists.txt names as running at speed (-O2), and one
# source at a time, so that the build itself shows that every source
# compiles on its own (scripts/check-headers does the same for the
# headers). A developer who wants a debugger configures a folder of their
# own.
torva_configure() {
  [ -f "$TORVA_BUILD/build.ninja" ] || echo "Configuring the build in $TORVA_BUILD"
  cmake -S "$TORVA_ROOT" -B "$TORVA_BUILD" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG" \
    -DCMAKE_UNITY_BUILD=OFF >"$TORVA_BUILD/configure.log" 2>&1 || {
    cat "$TORVA_BUILD/configure.log"
    return 1
  }
}

# Builds the targets given (none: everything). On a terminal ninja shows
# its one progress line, so a first build shows how far it is; in a log
# (CI) it is quiet but for what fails.
torva_ninja() {
  local target=() quiet=(--quiet)
  [ $# -gt 0 ] && target=(--target "$@")
  [ -t 1 ] && quiet=()
  cmake --build "$TORVA_BUILD" "${target[@]}" -- "${quiet[@]}"
}

# Configures and builds everything.
torva_build() {
  torva_configure || return 1
  echo "Building the program, its tools, tests and benchmarks in $TORVA_BUILD"
  torva_ninja
}

# Builds only the program and its tools.
torva_build_program() {
  torva_configure || return 1
  echo "Building the program and its tools in $TORVA_BUILD (the tests are built by scripts/test)"
  torva_ninja "${TORVA_PROGRAM_TARGETS[@]}"
}

# Runs the tests that the CTest arguments given select (none: every test),
# into the build folder's test.log. On a failure: the log, then each failed
# test's telling lines (scripts/failure-digest). A first argument that is a
# bare word selects as `-R WORD` does (CTest alone would ignore it and run
# everything); two bare words are refused. Arguments that select no test,
# or a pattern CTest cannot read, fail with one line saying so, where CTest
# alone would pass.
torva_ctest() {
  local jobs log="$TORVA_BUILD/test.log" args=("$@")
  if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    if [ $# -gt 1 ] && [ "${2#-}" = "$2" ]; then
      echo "One pattern selects tests: $1 $2 are two (several are one -R 'A|B')" >&2
      return 1
    fi
    args=(-R "$1" "${@:2}")
  fi
  jobs=$(nproc 2>/dev/null || echo 2)
  if ! ctest --test-dir "$TORVA_BUILD" -N "${args[@]}" >"$log" 2>&1; then
    cat "$log" >&2
    return 1
  fi
  if grep -q '^RegularExpression::compile' "$log"; then
    echo "CTest cannot read the pattern of the selection: ${args[*]} ($(grep -m1 '^RegularExpression::compile' "$log" | cut -d' ' -f2-))" >&2
    return 1
  fi
  # Every cell of the board fault matrix (TORVA_FAULT_MATRIX_CELLS=all) runs
  # its longest row, the start's, for several minutes.
  local timeout=300
  [ "${TORVA_FAULT_MATRIX_CELLS:-}" = all ] && timeout=1800
  if ctest --test-dir "$TORVA_BUILD" --output-on-failure --no-tests=error -j "$jobs" --timeout "$timeout" "${args[@]}" >"$log" 2>&1; then
    tail -n 3 "$log"
    return 0
  fi
  if grep -q '^No tests were found' "$log"; then
    echo "No test of $TORVA_BUILD matches the selection: ${args[*]}" >&2
    return 1
  fi
  cat "$log"
  echo "What failed, from the log above:"
  python3 "$TORVA_ROOT/scripts/failure-digest" "$log"
  return 1
}

# The remote servers scripts/run turns on: raw socket, telnet and VXI-11,
# so that nc, telnet, lxi-tools and VISA reach the instrument at once.
TORVA_RUN_SETTINGS=(socket_stat=1 telnet_stat=1 vxi11_stat=1)

# Writes those settings into the home that the arguments name ("--home
# DIR", else $TORVA_HOME, else $XDG_DATA_HOME/torva) through the settings
# store, as the System menu would, and becomes torva on its hardware
# simulation with the arguments.
torva_start() {
  local home_args=() args=("$@") i
  for ((i = 0; i < ${#args[@]}; i++)); do
    case "${args[i]}" in
      --home) home_args=(--home "${args[i + 1]:-}") ;;
      --home=*) home_args=("${args[i]}") ;;
    esac
  done
  "$TORVA_BUILD/bin/torva_conf" "${home_args[@]}" "${TORVA_RUN_SETTINGS[@]}" || return 1
  exec "$TORVA_BUILD/bin/torva" -s "$@"
}

# The two summary lines of the SCPI coverage, as the tree/table test counts
# them: how many command numbers reach a live leaf, and how many of those
# reach an automation member.
torva_coverage_summary() {
  "$TORVA_BUILD/bin/scpi_coverage" | grep -E '^[0-9]+ of [0-9]+ command numbers reach '
}

# The board fault matrix's table (test_board_fault_matrix writes each row's
# table to fault_matrix/ in the build folder, its summary line "fault matrix
# | row | operation | mode | N cells | N commands | N failed | N identical |
# N otherwise | N not met | S s | N part-way | N part-way in all | N
# findings"): a line per row (operation, mode, cells, how they ended, the
# part-way cells run of all there are, findings, seconds), the sum per
# operation and in all, and which part-way cells ran (the sample's seed).
torva_fault_matrix_summary() {
  local tables=("$TORVA_BUILD"/fault_matrix/*.txt)
  [ -e "${tables[0]}" ] || return 0
  grep -h '^fault matrix | ' "${tables[@]}" | sort -t'|' -k3,3 -k2,2 | awk -F' [|] ' '
    function n(field) { split(field, w, " "); return w[1] + 0 }
    BEGIN { printf "%-24s %-31s %-4s %5s %8s %6s %9s %9s %7s %12s %8s %7s\n", "fault matrix: row", "operation", "mode",
                   "cells", "commands", "failed", "identical", "otherwise", "not met", "part-way", "findings", "s" }
    {
      printf "%-24s %-31s %-4s %5d %8d %6d %9d %9d %7d %5d of %5d %8d %7.1f\n", $2, $3, $4, n($5), n($6), n($7), n($8),
             n($9), n($10), n($12), n($13), n($14), n($11)
      rows[$3]++; count++
      for (i = 5; i <= 14; i++) { per[$3, i] += n($i); all[i] += n($i) }
    }
    END {
      for (op in rows)
        printf "fault matrix: %s: %d rows, %d cells over %d commands: %d failed, %d identical, %d otherwise, %d not met; %d of %d part-way cells; %d findings; %.1f s\n",
               op, rows[op], per[op, 5], per[op, 6], per[op, 7], per[op, 8], per[op, 9], per[op, 10], per[op, 12],
               per[op, 13], per[op, 14], per[op, 11]
      printf "fault matrix: %d cells over %d commands in %d rows: %d failed, %d identical, %d otherwise, %d not met; %d of %d part-way cells; %d findings; %.1f s\n",
             all[5], all[6], count, all[7], all[8], all[9], all[10], all[12], all[13], all[14], all[11]
    }'
  grep -h '^fault matrix sample | ' "${tables[@]}" | awk -F' [|] ' '{ print $3 }' | sort -u |
    sed 's/^/fault matrix: part-way cells run: /'
}

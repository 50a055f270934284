// The soft-key menus in the program's own registry (simulation, this
// thread the UI thread): the build of the root page with the seven mode
// trees and every page below them, and a rebuild of a key list as every
// repaint of the soft-key window runs it, for the PN root and the PN
// Marker page (each key's state queried through the SCPI tree).
#include <benchmark/benchmark.h>

#include <memory>

#include "MenuMgr/MenuMgr.h"
#include "base/BrellModes.h"
#include "base/RegistryParts.h"
#include "support/registry_fixture.h"
#include "ui/skeymenu/SkeyMenus.h"

namespace {

apptest::RegistryFixture& Registry() {
  static apptest::RegistryFixture fixture(true, 0, true, true);
  return fixture;
}

void BM_BuildSevenTrees(benchmark::State& state) {
  BrellContext::ProgramContext& context = Registry().Registry().Context();
  for (auto _ : state) {
    SkeyMenu::CMenuTrees trees(context, {});
    for (inst_type mode : BrellModes::kMenuOrder)
      benchmark::DoNotOptimize(trees.CreateTree(BrellModes::kModes[mode].softkeyPage));
  }
}
BENCHMARK(BM_BuildSevenTrees)->Unit(benchmark::kMillisecond);

// A tree of its own on the PN root, shown at the root or on one page.
class PnTree {
 public:
  explicit PnTree(int hardkey)
      : trees_(Registry().Registry().Context(), {}), tree_(trees_.CreateTree(BrellModes::kModes[inst_PN].softkeyPage)) {
    MenuMgr::IMenuMgr& mgr = *tree_->Manager();
    mgr.Update();
    if (hardkey >= 0) {
      mgr.Select(tree_->RootKeyOfHardkey(hardkey));
      mgr.Update();
    }
  }
  MenuMgr::IMenuMgr& Manager() { return *tree_->Manager(); }

 private:
  SkeyMenu::CMenuTrees trees_;
  std::unique_ptr<BrellParts::IMenuTree> tree_;
};

void Rebuild(benchmark::State& state, int hardkey) {
  PnTree tree(hardkey);
  for (auto _ : state) benchmark::DoNotOptimize(tree.Manager().Update());
  state.counters["keys"] = tree.Manager().GetKeyCount();
}

void BM_RebuildPnRoot(benchmark::State& state) { Rebuild(state, -1); }
BENCHMARK(BM_RebuildPnRoot)->Unit(benchmark::kMicrosecond);

void BM_RebuildPnMarkerPage(benchmark::State& state) { Rebuild(state, 38); }
BENCHMARK(BM_RebuildPnMarkerPage)->Unit(benchmark::kMicrosecond);

}  // namespace

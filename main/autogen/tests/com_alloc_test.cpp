// Walking the automation object model allocates nothing: the node objects
// are static and a getter finds its child by its own position. This binary
// counts every operator new of the process while a walk runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ScpiCom.h"
#include "autogen/com_node.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

namespace ac = brell_com_entries::autogen_scpicom;

// MMEMory.FP(1).TRACe(3).LOAD.LIMit and DISPlay.COLor(2).TRACe(8).MEMory,
// every reference given back.
void Walk(ac::ISCPI& root) {
  ac::ISCPI_MMEMory* mmem = nullptr;
  ac::ISCPI_MMEMory_FP* fp = nullptr;
  ac::ISCPI_MMEMory_FP_TRACe* trace = nullptr;
  ac::ISCPI_MMEMory_FP_TRACe_LOAD* load = nullptr;
  ac::ISCPI_MMEMory_FP_TRACe_LOAD_LIMit* limit = nullptr;
  ASSERT_EQ(root.get_MMEMory(&mmem), S_OK);
  ASSERT_EQ(mmem->get_FP(1, &fp), S_OK);
  ASSERT_EQ(fp->get_TRACe(3, &trace), S_OK);
  ASSERT_EQ(trace->get_LOAD(&load), S_OK);
  ASSERT_EQ(load->get_LIMit(&limit), S_OK);
  ac::ISCPI_DISPlay* disp = nullptr;
  ac::ISCPI_DISPlay_COLor* color = nullptr;
  ac::ISCPI_DISPlay_COLor_TRACe* colorTrace = nullptr;
  ac::ISCPI_DISPlay_COLor_TRACe_MEMory* memory = nullptr;
  ASSERT_EQ(root.get_DISPlay(&disp), S_OK);
  ASSERT_EQ(disp->get_COLor(2, &color), S_OK);
  ASSERT_EQ(color->get_TRACe(8, &colorTrace), S_OK);
  ASSERT_EQ(colorTrace->get_MEMory(&memory), S_OK);
  void* same = nullptr;
  ASSERT_EQ(memory->QueryInterface(IID_IDispatch, &same), S_OK);
  for (IUnknown* p : {static_cast<IUnknown*>(memory), static_cast<IUnknown*>(memory), static_cast<IUnknown*>(colorTrace),
                      static_cast<IUnknown*>(color), static_cast<IUnknown*>(disp), static_cast<IUnknown*>(limit),
                      static_cast<IUnknown*>(load), static_cast<IUnknown*>(trace), static_cast<IUnknown*>(fp),
                      static_cast<IUnknown*>(mmem)})
    p->Release();
}

TEST(ComNavigation, AllocatesNothing) {
  auto* root = static_cast<ac::ISCPI*>(ac::ScpiRoot());
  Walk(*root);  // warm up
  g_allocations = 0;
  g_counting = true;
  for (int i = 0; i < 10; ++i) Walk(*root);
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  root->Release();
}

}  // namespace

void* operator new(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

#pragma once
// CAnlgTest: the analog self test (IAnlgTest) over the element lists of
// AnlgTestElements.h. The limit file holds one key per element, named like
// it: five numbers for a value element (enable, lower, upper, scale,
// offset), one for a bool element (enable). Only "A31_MEM_DDR" may lack
// its entry: it then runs enabled and passes only with the result 0. The
// first bad entry stops LoadLimits (the elements handled so far keep their
// settings) and is reported by name.
//
// Report line: the name left-aligned in 30 characters filled with '_', a
// tab, then "true"/"false" in 8 such characters, a tab and the value (6
// significant digits), or "skipped...." while not loaded or disabled.
//
// Thread: the caller's; no lock.
#include <memory>
#include <string>
#include <vector>

#include "hw/analog/common/ana_status.h"
#include "hw/analog/selftest/AnlgTestElements.h"
#include "hw/analog/selftest/IAnlgTest.h"

class CAnlgTest final : public IAnlgTest {
 public:
  // clock: the DDR test's waits; null: the system's.
  explicit CAnlgTest(std::unique_ptr<AnaHw::ISelfTestClock> clock = nullptr);
  ~CAnlgTest() override;

  HRESULT SetFolder(const wchar_t* folder) override;
  HRESULT LoadLimits() override;
  HRESULT ExecuteAll(bool* allPassed) override;
  HRESULT GetFailBits(int32_t list, int32_t* mask) override;
  HRESULT GetReport(int32_t list, std::string* text) override;

  bool IsLoaded() const { return loaded_; }
  // The elements of a list 0..5 (tests).
  const AnaHw::AnlgTestList& List(int list) const { return lists_[static_cast<size_t>(list)]; }

 private:
  bool LoadElement(CAnlgTestElement_& element);

  bool loaded_ = false;
  std::wstring path_ = L"\\selftest.xml";
  std::unique_ptr<AnaHw::ISelfTestClock> clock_;
  std::vector<AnaHw::AnlgTestList> lists_;
};

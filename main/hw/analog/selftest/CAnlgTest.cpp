#include "hw/analog/selftest/CAnlgTest.h"

#include <iomanip>
#include <sstream>

#include "base/ProgramContext.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/IAnlgEvent.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

constexpr int32_t kNotLoadedBits = 0x7fff;
constexpr const char* kOptionalElement = "A31_MEM_DDR";
constexpr size_t kValueEntries = 5;

// The program context's self test.
struct AnlgTestPart {
  CAnlgTest test;
};

bool ValidList(int32_t list) { return list >= 0 && list < AnaHw::kAnlgTestLists; }

void ReportBadEntry(const std::string& name) {
  IAnlgEvent* events = nullptr;
  IgnoreResult(GetAnlgEvent(&events), Unchecked::kReadBack);
  if (events) events->ForwardInvalidPowerOnTestData(name.c_str());
}

}  // namespace

CAnlgTest::CAnlgTest(std::unique_ptr<AnaHw::ISelfTestClock> clock)
    : clock_(clock ? std::move(clock) : AnaHw::MakeSystemSelfTestClock()),
      lists_(AnaHw::MakeAnlgTestLists(*clock_)) {}

CAnlgTest::~CAnlgTest() = default;

HRESULT CAnlgTest::SetFolder(const wchar_t* folder) {
  path_ = std::wstring(folder ? folder : L"") + L"\\selftest.xml";
  return ANA_S_OK;
}

bool CAnlgTest::LoadElement(CAnlgTestElement_& element) {
  std::vector<double> values = GetAnaConfigValues(element.GetName(), path_);
  if (element.GetType() == CAnlgTestElement_::kBoolType) {
    if (values.size() != 1) return false;
    element.SetEnable(values[0] != 0);
    return true;
  }
  if (values.size() != kValueEntries) {
    if (element.GetName() != kOptionalElement) return false;
    values = {1, 0, 0, 1, 0};
  }
  element.SetEnable(values[0] != 0);
  element.SetLimits(values[1], values[2], values[3], values[4]);
  return true;
}

HRESULT CAnlgTest::LoadLimits() {
  if (loaded_) return ANA_S_OK;
  for (AnaHw::AnlgTestList& list : lists_)
    for (auto& element : list)
      if (!LoadElement(*element)) {
        ReportBadEntry(element->GetName());
        return ANA_E_FAIL;
      }
  loaded_ = true;
  return ANA_S_OK;
}

HRESULT CAnlgTest::ExecuteAll(bool* allPassed) {
  *allPassed = false;
  if (!loaded_) return ANA_E_FAIL;
  bool all = true;
  for (AnaHw::AnlgTestList& list : lists_)
    for (auto& element : list) all = element->Run() && all;
  *allPassed = all;
  return ANA_S_OK;
}

HRESULT CAnlgTest::GetFailBits(int32_t list, int32_t* mask) {
  *mask = kNotLoadedBits;
  if (!loaded_ || !ValidList(list)) return ANA_E_FAIL;
  int32_t bits = 0;
  for (const auto& element : lists_[static_cast<size_t>(list)]) bits |= element->GetFailCode();
  *mask = bits;
  return ANA_S_OK;
}

HRESULT CAnlgTest::GetReport(int32_t list, std::string* text) {
  text->clear();
  if (!ValidList(list)) return ANA_E_FAIL;
  std::ostringstream out;
  out << std::left << std::setfill('_');
  for (const auto& element : lists_[static_cast<size_t>(list)]) {
    out << std::setw(30) << element->GetName() << '\t';
    if (loaded_ && element->IsEnabled())
      out << std::setw(8) << (element->IsPassed() ? "true" : "false") << '\t' << element->GetValue();
    else
      out << "skipped....";
    out << '\n';
  }
  *text = out.str();
  return ANA_S_OK;
}

HRESULT GetAnlgTest(IAnlgTest** out) {
  *out = &BrellContext::Current().Part<AnlgTestPart>().test;
  return ANA_S_OK;
}

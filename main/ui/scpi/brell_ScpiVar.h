#pragma once
// The instrument's leaf bases: each platform leaf with a display security
// mask. Integer and real leaves start with mask 2 (blanked at security
// level HIGH), the others with 0. A leaf is blanked while its mask and the
// level of SYSTem:SECurity:LEVel share a bit.
//
// Thread: UI thread only, like the tree.
#include <type_traits>

#include "ScpiMgr/ScpiVar.h"
#include "ui/scpi/UiSecurity.h"

template <class Base>
class brell_ScpiVar : public Base {
 public:
  brell_ScpiVar() { this->SetSecurityMask(kInitialMask); }
  bool IsSecured() const override { return UiUtil::IsMasked(this->GetSecurityMask()); }

 private:
  static constexpr int kInitialMask =
      std::is_base_of_v<ScpiVar_Num<long>, Base> || std::is_base_of_v<ScpiVar_Num<double>, Base> ? 2 : 0;
};

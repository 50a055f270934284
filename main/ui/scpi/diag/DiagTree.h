#pragma once
// The builders of the DIAGnostic subtrees, each in its own source, and the
// table of the SERVice node's board and mode children.
//
// A later subtree under SERVice is one row of kServiceRows (diag_svc.cpp):
// its name and its builder, declared here and written in its own source.
//
// Thread: the UI thread (the tree's Init).
#include <memory>

class ScpiItem;
class ScpiNode;

namespace BrellDiag {

// A child of SERVice that a builder fills; a null builder leaves the node
// empty until its subtree is written.
struct ServiceRow {
  const char* name;
  void (*build)(ScpiNode& node);
};

// The SERVice node with its own leaves (diag_svc.cpp).
std::unique_ptr<ScpiItem> MakeService();
// DEBug, MISC, DISPlay and SERVice:AFC (diag_misc.cpp).
std::unique_ptr<ScpiItem> DebugNode();
std::unique_ptr<ScpiItem> MiscNode();
std::unique_ptr<ScpiItem> DisplayNode();
std::unique_ptr<ScpiItem> AfcNode();
// user_service and FPPointtest (diag_user.cpp).
std::unique_ptr<ScpiItem> UserServiceNode();
std::unique_ptr<ScpiItem> FpPointTestNode();
// ANALog:CONFig (diag_anal.cpp).
void BuildAnalogConfig(ScpiNode& config);
// SERVice:A1, A2, A6 (diag_a1.cpp, diag_a2.cpp, diag_a6.cpp).
void BuildA1(ScpiNode& a1);
void BuildA2(ScpiNode& a2);
void BuildA3(ScpiNode& a3);
void BuildA6(ScpiNode& a6);
// SERVice:A4 and its channels' ALC node (diag_a4.cpp).
void BuildA4(ScpiNode& a4);
void BuildA4Alc(ScpiNode& alc);
// SERVice:HANDler (diag_hand.cpp).
void BuildHandler(ScpiNode& handler);
// SERVice:FP, TR, AM, BB and MEAS (diag_fp.cpp, diag_tr.cpp, diag_am.cpp,
// diag_bb.cpp, diag_meas.cpp).
void BuildFp(ScpiNode& fp);
void BuildTr(ScpiNode& tr);
void BuildAm(ScpiNode& am);
void BuildBb(ScpiNode& bb);
void BuildMeasService(ScpiNode& meas);
// SERVice:KELVO (diag_kelvo.cpp).
void BuildKelvo(ScpiNode& kelvo);
// SERVice:PN (diag_pn.cpp, diag_pnfm.cpp, diag_pnnf.cpp; the leaves it
// shares with AM and BB in diag_pnfamily.h).
void BuildPn(ScpiNode& pn);
// SERVice:SP:MEAS, the spectrum diagnostic measurement (diag_pnnf.cpp),
// for the SP subtree to add as its MEAS child.
std::unique_ptr<ScpiItem> SpMeasNode();
// SERVice:SP (diag_sp.cpp); its baseband switch is read by the SP stimulus
// pages.
void BuildSpService(ScpiNode& sp);

}  // namespace BrellDiag

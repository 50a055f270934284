#pragma once
// The names under which the sweep-points leaves publish their point counts
// (RegisterScpiVarName), and by which the array leaves size themselves
// (ScpiVar_ARRAY::SetSizeVar). n is the instance number of the mode node
// (1: every mode has one instrument), t a USER trace number 1..8.
//
//   PnPointsSizeName(1)         SENS_PN1_SWE_POIN
//   FpPointsSizeName(1)         SOUR_FP1_SWE_POIN
//   FpPointsSizeNameX3(1)       SOUR_FP1_SWE_POIN_x3   (three per point)
//   TrWidePointsSizeName(1)     SENS_TR1_WIDE_SWE_POIN
//   TrNarrowPointsSizeName(1)   SENS_TR1_NARR_SWE_POIN
//   UserPointsSizeName(1, 3)    CALC_USER1_TRAC3_DATA_POIN
//
// A name must be registered before the tree's second initialisation pass,
// in which the arrays reserve room for the variable's maximum.
#include <string>

std::string PnPointsSizeName(int n);
std::string SpPointsSizeName(int n);
std::string FpPointsSizeName(int n);
std::string FpPointsSizeNameX3(int n);
std::string TrWidePointsSizeName(int n);
std::string TrNarrowPointsSizeName(int n);
std::string TrNarrowPointsSizeNameX3(int n);
std::string AmPointsSizeName(int n);
std::string BbPointsSizeName(int n);
std::string UserPointsSizeName(int n, int t);

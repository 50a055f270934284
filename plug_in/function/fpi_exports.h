#pragma once
// The exports of the statistics plug-in "statistics.fpi", as a plug-in host
// finds them by name (C linkage, undecorated): the host hands it a range of
// trace values and gets the mean, the sample standard deviation and the
// peak-to-peak span back, as numbers or as three lines of text.
//
// Ranges are half-open: first points to the first double, last just past
// the last one; a null or reversed range holds no values.
// Thread: any, except FPI_FormatText, whose one result text all callers
// share (one caller at a time; copy the text before the next call).
#include <cstdint>

extern "C" {

// Information text `index`: 0 "fpi_1.0", 1 and 2 "Statistics", 3 "1.00",
// 4 the copyright notice, 5 "math"; any other index "".
const char* FPI_GetFunctionInfo(uint32_t index);
// Always true.
bool FPI_IsEnable();
// "": the function takes no parameter.
const char* FPI_GetParamLabel();
// Writes mean, standard deviation and span to out[0..2] (all 0 for no
// values) and returns out + 3; param is not used. A null out is left
// alone and gives null.
double* FPI_Execute(const double* first, const double* last, int32_t param, double* out);
// For exactly three values (FPI_Execute's results) the lines "Mean: ",
// "SDev: " and "PtoP: ", each followed by its value in engineering
// notation (six digits at most, trailing zeros dropped, the micro prefix
// as the byte 0xEC) and "\n"; for any other count "". The text stays valid
// until the next call.
const char* FPI_FormatText(const double* first, const double* last);

}  // extern "C"

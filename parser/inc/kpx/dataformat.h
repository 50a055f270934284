#pragma once
// The application's parameter and response hooks that the generated keyword
// tables name, and the data format they follow.
//
// Data format (FORMat:DATA, FORMat:BORDer): process-wide settings under
// their own lock, read once per hook call. Real lists travel as ASCII
// numbers, or as definite-length blocks of 4-byte (REAL32) or 8-byte
// (REAL64) IEEE values, most significant byte first in the NORMal byte
// order and least significant first when SWAPped.
//
// Hooks (Scpi_Converter and Scpi_Formatter, kpx/keywords.h):
//   real parameter       scpi_convFloat64Limited  finite, |x| <= 9.9E37, else -11
//   integer parameter    scpi_convInt32Limited    -65536..65536 (kpx/convert.h)
//   short string         scpi_convShortString     at most 254 characters, else -52
//   long string          scpi_convLongString      at most 2000 characters, else -52
//   real list, text      scpi_convRealListText    ASCii only (else -46), each value as a real
//   real list, block     scpi_convRealListBlock   REAL32/REAL64 blocks as doubles
//   large block          scpi_convLargeBlock      up to 8 MiB through allocLargeBlock
//   integer response     scpi_fmtInt32Limited     clamped (kpx/convert.h)
//   real response        scpi_fmtFloat64Limited   clamped (kpx/convert.h)
//   real list response   scpi_fmtRealList         by the data format
//
// A real-list parameter reaches its handler as a list of float64 (the text
// form, kpx_kindList) or as a block of doubles (kpx_kindBlock);
// Kpx_RealListOf gives both as a block. A real-list response is a block of
// doubles (`count` bytes at `blockPtr`).
//
// Thread: the hooks run on the thread of the parser that calls them; the
// settings may be changed from any thread.
#include <cstdint>

#include "kpx/keywords.h"

enum Scpi_DataFormat : int32_t { scpi_formatAscii = 0, scpi_formatReal32 = 1, scpi_formatReal64 = 2 };

// 0 ASCii, 1 REAL32, 2 REAL64 (FORMat:DATA); 1 SWAPped, 0 NORMal
// (FORMat:BORDer). Both start as ASCii and NORMal.
void ScpiSetDataFormat(int32_t format);
void ScpiSetByteOrder(uint8_t swapped);
void ScpiGetDataFormat(int32_t* format, uint8_t* swapped);

// The largest block scpi_convLargeBlock takes (and the room it gives an
// indefinite-length block).
inline constexpr uint32_t scpi_largeBlockLimit = 0x800000;

Kpx_Happening scpi_convFloat64Limited(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convShortString(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convLongString(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convRealListText(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
// ASCii: -49. An empty block: -37. A length that is not a whole number of
// values: 30005. REAL32 values are widened to doubles in scratch memory
// (-5 when it has no room).
Kpx_Happening scpi_convRealListBlock(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
// The bytes of a block in memory of the port's response block pool, which
// lasts until the next program message: -52 for a declared length above
// scpi_largeBlockLimit, -5 when no memory is given (the data of a
// definite-length block are skipped either way).
Kpx_Happening scpi_convLargeBlock(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);

// ASCii: the reals separated by commas (nothing for none); REAL32 and
// REAL64: "#7", the byte count in seven digits and the values. -40 for more
// than 9999999 bytes, -56 for an unknown data format.
Kpx_Happening scpi_fmtRealList(Scpi_FormatContext& ctx, const Kpx_Value& value, const void* arg1, const void* arg2);

// The doubles of a real-list parameter in either form ({0, null} for
// another kind).
Kpx_Block Kpx_RealListOf(const Kpx_Value& value);

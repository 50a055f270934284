#pragma once
// Parameter converters and response formatters: the routines the generated
// keyword tables name. A converter turns one parameter token into a typed
// Kpx_Value; a formatter writes one response value to the output stream.
// Both are called only by the parser, on its thread, with its scratch
// memory.
//
// Accepted spellings (each converter takes the token kinds listed):
// - numbers (decimal, non-decimal; character data = the parameter's special
//   names MINimum, MAXimum, UP, DOWN, DEFault and for the real types NaN,
//   INFinity, NINFinity): a suffix needs the parameter's unit list (-9
//   without one, -31 when it matches none); out of the type's range -11.
//   A real of magnitude 9.9E37 to 9.9001E37 is infinity, 9.9099E37 to
//   9.9101E37 not-a-number, anything else from 9.9E37 up -11.
// - boolean: ON, OFF, or a number rounded to an integer (non-zero is 1).
// - character data: a mnemonic of the parameter's list (short or long form),
//   stored as its code; -27 for another, -28 without a list.
// - string: the text without NUL (-21), NUL-terminated in scratch memory.
// - block: definite or indefinite block data read into scratch memory.
//
// Responses: reals are 19 characters ("+1.00000000000E+003"), infinities
// and not-a-number "9.9E37", "-9.9E37", "9.91E37"; integers "+4"; booleans
// "1"/"0"; character data the short form of its mnemonic; strings quoted
// with inner quotes doubled.
#include <cstddef>

#include "kpx/keywords.h"

// ---- Converters (Scpi_Converter) --------------------------------------------
Kpx_Happening scpi_convFloat64(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convFloat32(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convInt8(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convInt16(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convInt32(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convUInt8(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convUInt16(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convUInt32(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convBoolean(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convCharData(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
// Character data kept as written (kind kpx_kindCharText).
Kpx_Happening scpi_convCharText(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convString(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);
Kpx_Happening scpi_convBlock(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);

// The integer shape of this instrument's commands: an int32 that must lie in
// -65536..65536 (-11 otherwise).
Kpx_Happening scpi_convInt32Limited(Scpi_ConvertContext& ctx, const Scpi_Token& token, Kpx_Value& value);

// Reads the data of a block token into `buffer` (capacity bytes); *count
// receives the bytes read. Definite blocks longer than the capacity give
// -52 (their data are read and dropped); an indefinite block holds at most
// the capacity and must end with newline-and-END, which stays in the input
// as the terminator (-52 when the buffer filled without it, -18 when fewer
// bytes came without it). Where the input's newline is END (driver status
// item 13) an indefinite block ends at the first newline or END, which stays
// as the terminator (-52 when more than the capacity came before it). -18 as
// well for a definite block cut short, -102, -103, -12 or -13 when a stream
// event follows the data.
Kpx_Happening scpi_readBlock(Scpi_ConvertContext& ctx, const Scpi_Token& token, uint8_t* buffer, size_t capacity,
                             size_t* count);

// ---- Formatters (Scpi_Formatter) ---------------------------------------------
Kpx_Happening scpi_fmtFloat64(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
Kpx_Happening scpi_fmtFloat32(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
Kpx_Happening scpi_fmtInt8(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
Kpx_Happening scpi_fmtInt16(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
Kpx_Happening scpi_fmtInt32(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
Kpx_Happening scpi_fmtUInt8(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
Kpx_Happening scpi_fmtUInt16(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
Kpx_Happening scpi_fmtUInt32(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
// "1" for any non-zero flag.
Kpx_Happening scpi_fmtBoolean(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
// "1" or "0"; -40 for any other value.
Kpx_Happening scpi_fmtBooleanStrict(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1,
                                    const void* arg2);
// arg1: the response mnemonic table (Scpi_MnemonicList); -28 without one,
// -40 when the code is not in it.
Kpx_Happening scpi_fmtCharData(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
// The NUL-terminated text `string`, quoted, inner double quotes doubled.
Kpx_Happening scpi_fmtString(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
// Arbitrary ASCII: the `block` bytes as they stand.
Kpx_Happening scpi_fmtText(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
// The `block` bytes raw; an indefinite-length response (-99).
Kpx_Happening scpi_fmtBlock(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
// A real or int32 held in the base unit, written as a real in the response
// unit. arg1: a unit list whose header names the quantity's table and whose
// default entry is the response unit.
Kpx_Happening scpi_fmtFloat64Unit(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
Kpx_Happening scpi_fmtInt32Unit(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);

// The integer and real response shapes of this instrument's commands:
// clamped to -65536..65536 and to -9.9E37..9.9E37 before they are written.
Kpx_Happening scpi_fmtInt32Limited(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1, const void* arg2);
Kpx_Happening scpi_fmtFloat64Limited(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* arg1,
                                     const void* arg2);

// Writes a real as the real formatters do (15 or 7 significant digits).
Kpx_Happening scpi_writeReal(Kpx_Driver& out, double value, bool float32Precision);

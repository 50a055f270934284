#pragma once
// The response formatter of block answers: an IEEE 488.2 definite-length
// arbitrary block, "#", the number of digits of the byte count, the count
// and the bytes ("#15hello"; an empty block is "#10"). Reads the value's
// `block` fields. -40 for a negative count, a count of ten digits or more,
// or bytes missing behind a non-zero count.
//
// Thread: the parser's, like every formatter.
#include "kpx/keywords.h"

namespace autogen {

Kpx_Happening FormatDefiniteBlock(Scpi_FormatContext& ctx, const Kpx_Value& value, const void* arg1, const void* arg2);

}  // namespace autogen

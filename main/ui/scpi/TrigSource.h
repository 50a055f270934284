#pragma once
// The trigger-source codes of the instruments (base/MeasFace.h) and their
// TRIGger <mode>:SOURce mnemonics: 1 EXTernal, 2 INTernal, 3 BUS,
// 4 NVIDeo, 5 WVIDeo, 6 MANual. A text or code outside the table is a
// broken invariant ("invalid trigger source"); the text then gives 2
// (INTernal) and the code "INTernal".
//
// Thread: any (constant data).
#include <string>
#include <string_view>

namespace BrellScpiMeas {

int TrigSourceFromStr(std::string_view mnemonic);
std::string TrigSourceToStr(int code);

}  // namespace BrellScpiMeas

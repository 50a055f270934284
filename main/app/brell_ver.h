#pragma once
// What this instrument is: model string and hardware generation.

// The model word with its revision letter.
const char* brell_ver_get_model();
// True when the model's last character is not "A" (revision-B hardware).
bool brell_ver_is_model_rev_b();

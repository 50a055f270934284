/*
 * Keeps the display security mask in one atomic, so other threads can test read-outs against it
 * while the UI thread sets it.
 */
#include "ui/scpi/UiSecurity.h"

#include <atomic>

namespace UiUtil {
namespace {

std::atomic<int> g_mask{0};

}  // namespace

void SetSecurityLevel(int mask) { g_mask = mask; }
int GetSecurityLevel() { return g_mask; }
bool IsMasked(int itemMask) { return (itemMask & g_mask) != 0; }
int SecurityMaskOfUnit(std::string_view unit) { return unit == "Hz" || unit == "Hz/V" ? 1 : 2; }

}  // namespace UiUtil

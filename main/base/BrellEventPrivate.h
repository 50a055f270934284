#pragma once
// Shared by the status-message and application-event sources.

namespace BrellEvent {

class IKelvoStatus;

// The downconverter status hook; null until the downconverter control sets it.
IKelvoStatus* GetKelvoStatus();

// The named view (and every view under it) through the registry; nothing
// without a registry.
void InvalidateView(const char* name);
void UpdateView(const char* name);
// Repaints the status area when the status window exists.
void RefreshStatusArea();

}  // namespace BrellEvent

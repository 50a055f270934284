#pragma once
// The automation server's registration: the AppID script, the class script
// (the ProgIDs "Torva.Application" and "Torva.Application.1" and the class
// key with its local server, which is this program's path) and the type
// library, written to and removed from the registry (compat/registry).
//
// The analog board server registers its own classes: its library,
// "anapci.so", is looked up beside the program only (never in the current
// folder, where anyone could place a library of that name); when it loads
// and has the entry, the entry is called and its result ignored. Without
// the library the program's own registration still runs.
//
// Thread: the process entry and the start-up (UI thread).
#include <filesystem>
#include <span>

#include "com/registrar.h"

namespace BrellServer {

inline constexpr const char* kAppId = "{DA0D484F-CF26-40C7-AA18-262F1E64AD8E}";
// The values the DCOM settings tool (zalvic) writes under "AppID\<kAppId>";
// unregistering removes them with the key.
inline constexpr const char* kDcomValueNames[] = {"RunAs", "LaunchPermission", "AccessPermission"};
inline constexpr const char* kBoardServerLibrary = "anapci.so";

std::span<const compat_com::RegRow> AppIdScript();
std::span<const compat_com::RegRow> ClassScript();
const compat_com::TypeLibDesc& TypeLibrary();

// The board server library of a program in programFolder.
std::filesystem::path BoardServerLibrary(const std::filesystem::path& programFolder);
// Calls the board server's "DllRegisterServer" or "DllUnregisterServer";
// false when the library or the entry is missing.
bool CallBoardServerEntry(const std::filesystem::path& programFolder, const char* entry);

// The board server's registration, the class script and the type library.
HRESULT RegisterServer(const std::filesystem::path& modulePath);
// The board server's unregistration, then the class and type library keys.
HRESULT UnregisterServer(const std::filesystem::path& modulePath);
// "RegServer": the AppID script and, when it succeeded, RegisterServer.
HRESULT RegisterAll(const std::filesystem::path& modulePath);
// "UnregServer": UnregisterServer and, when it succeeded, the DCOM values
// and the AppID script in unregister mode.
HRESULT UnregisterAll(const std::filesystem::path& modulePath);

}  // namespace BrellServer

#pragma once
// Small helpers shared by the windows, the configuration layer and the
// hardware layer: a path kept with its parts, the program's own path,
// scope guards for device contexts and edit-control wrappers.
#include <memory>
#include <string>

#include "gdi/gdi.h"
#include "stx/assert.h"

namespace Win32Util {

// A path and its parts as the C runtime's splitter gives them: drive (a
// letter and a colon), directory (up to and with the last "\" or "/"),
// file name without extension, extension (from the last dot of the name,
// with the dot); folder = drive + directory. T is char or wchar_t.
template <class T>
class CFileNameBase_ {
 public:
  using String = std::basic_string<T>;

  explicit CFileNameBase_(const T* path = nullptr) { SetPath(path); }
  virtual ~CFileNameBase_() = default;

  // A null path is the empty path.
  void SetPath(const T* path) {
    m_path = path ? String(path) : String();
    Split();
  }

  const String& GetPath() const { return m_path; }
  const String& GetDrive() const { return m_drive; }
  const String& GetDir() const { return m_dir; }
  const String& GetFName() const { return m_fname; }
  const String& GetExt() const { return m_ext; }
  const String& GetFolder() const { return m_folder; }
  const String& GetFileName() const { return m_fileName; }

 private:
  void Split() {
    size_t start = 0;
    if (m_path.size() >= 2 && m_path[1] == T(':')) start = 2;
    m_drive = m_path.substr(0, start);
    const size_t slash = m_path.find_last_of(Separators());
    const size_t nameStart = (slash == String::npos || slash < start) ? start : slash + 1;
    m_dir = m_path.substr(start, nameStart - start);
    const String name = m_path.substr(nameStart);
    const size_t dot = name.rfind(T('.'));
    m_fname = dot == String::npos ? name : name.substr(0, dot);
    m_ext = dot == String::npos ? String() : name.substr(dot);
    m_folder = m_drive + m_dir;
    m_fileName = m_fname + m_ext;
  }
  static const T* Separators() {
    static const T separators[] = {T('\\'), T('/'), T(0)};
    return separators;
  }

  String m_path;
  String m_drive;
  String m_dir;
  String m_fname;
  String m_ext;
  String m_folder;
  String m_fileName;
};

// The program's file name. The folder of the program is the instrument
// home, where the files that belong next to the program live; the name is
// the executable's own.
std::string ModuleFileNameA(HINSTANCE instance);
std::wstring ModuleFileNameW(HINSTANCE instance);

template <class T>
class CModuleFileName_ : public CFileNameBase_<T> {
 public:
  explicit CModuleFileName_(HINSTANCE instance = nullptr) {
    if constexpr (sizeof(T) == sizeof(char))
      this->SetPath(ModuleFileNameA(instance).c_str());
    else
      this->SetPath(ModuleFileNameW(instance).c_str());
  }
};

// SaveDC now, RestoreDC(hdc, -1) at the end of the scope.
class CAutoSaveHDC {
 public:
  explicit CAutoSaveHDC(HDC hdc) : m_hDC(hdc) { ::SaveDC(hdc); }
  virtual ~CAutoSaveHDC() { ::RestoreDC(m_hDC, -1); }
  CAutoSaveHDC(const CAutoSaveHDC&) = delete;
  CAutoSaveHDC& operator=(const CAutoSaveHDC&) = delete;

 private:
  HDC m_hDC;
};

// How a guard gets and gives back its DC: the client DC of a window, or
// the paint DC of its WM_PAINT (with the PAINTSTRUCT).
struct CClientHDCCreator {
  struct State {};
  static HDC Create(HWND hWnd, State&) { return ::GetDC(hWnd); }
  static void Release(HWND hWnd, HDC hdc, State&) { ::ReleaseDC(hWnd, hdc); }
};
struct CPaintHDCCreator {
  struct State {
    PAINTSTRUCT ps{};
  };
  static HDC Create(HWND hWnd, State& s) { return ::BeginPaint(hWnd, &s.ps); }
  static void Release(HWND hWnd, HDC, State& s) { ::EndPaint(hWnd, &s.ps); }
};

// A window DC for one scope; with save, its state is saved after taking it
// and restored before giving it back.
template <class Creator>
class CHDCBase {
 public:
  CHDCBase(HWND hWnd, bool save) : m_hWnd(hWnd) {
    if (!STX_VERIFY_MSG(::IsWindow(hWnd), "::IsWindow(hWnd)")) return;
    m_hDC = Creator::Create(hWnd, m_state);
    if (save) m_pSave = std::make_unique<CAutoSaveHDC>(m_hDC);
  }
  virtual ~CHDCBase() {
    if (!m_hDC) return;
    STX_ASSERT_MSG(::IsWindow(m_hWnd), "::IsWindow(m_hWnd)");
    m_pSave.reset();
    Creator::Release(m_hWnd, m_hDC, m_state);
  }
  CHDCBase(const CHDCBase&) = delete;
  CHDCBase& operator=(const CHDCBase&) = delete;

  HDC GetHDC() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  const typename Creator::State& GetState() const { return m_state; }

 private:
  HWND m_hWnd;
  HDC m_hDC = nullptr;
  std::unique_ptr<CAutoSaveHDC> m_pSave;
  typename Creator::State m_state;
};
using CClientHDC = CHDCBase<CClientHDCCreator>;
using CPaintHDC = CHDCBase<CPaintHDCCreator>;

// Edit-control selection and replacement, for an existing edit window.
inline void GetSel(HWND hEdit, DWORD* start, DWORD* end) {
  if (!STX_VERIFY_MSG(::IsWindow(hEdit), "::IsWindow(hEdit)")) return;
  ::SendMessage(hEdit, EM_GETSEL, reinterpret_cast<WPARAM>(start), reinterpret_cast<LPARAM>(end));
}
// Start in the low word, end in the high word.
inline DWORD GetSel(HWND hEdit) {
  if (!STX_VERIFY_MSG(::IsWindow(hEdit), "::IsWindow(hEdit)")) return 0;
  return static_cast<DWORD>(::SendMessage(hEdit, EM_GETSEL, 0, 0));
}
inline void ReplaceSel(HWND hEdit, const char* text, bool canUndo) {
  if (!STX_VERIFY_MSG(::IsWindow(hEdit), "::IsWindow(hEdit)")) return;
  ::SendMessage(hEdit, EM_REPLACESEL, canUndo ? TRUE : FALSE, reinterpret_cast<LPARAM>(text));
}

// Right left of left or bottom above top; drawing code asserts against it.
inline bool IsRectReverse(const RECT& rect) { return rect.right < rect.left || rect.bottom < rect.top; }

}  // namespace Win32Util

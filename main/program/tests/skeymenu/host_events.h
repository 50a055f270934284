#pragma once
// The host's input as SDL hands it to the program's window on the
// offscreen driver: typed text, key presses with their modifiers and
// clicks at points of the main window's client area, pushed from another
// thread as the host's events come; and the program's loop run until
// nothing is left, as the display turns the events into messages on its
// wake-up. Link SDL2 (torva_compat_display).
//
// Thread: the test's thread, which is the registry's UI thread; Push
// pushes from a thread of its own.
#include <SDL.h>

#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "win/win.h"

namespace hostevents {

inline SDL_Event KeyEvent(Uint32 type, SDL_Keycode sym, Uint16 mod) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  return e;
}

inline SDL_Event TextEvent(char c) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.text[0] = c;
  return e;
}

// The key of a US keyboard that types c, and whether it takes Shift.
struct TypingKey {
  SDL_Keycode sym;
  bool shift;
};
inline TypingKey KeyOf(char c) {
  if (std::isupper(static_cast<unsigned char>(c))) return {std::tolower(static_cast<unsigned char>(c)), true};
  switch (c) {
    case '+': return {SDLK_EQUALS, true};
    case ':': return {SDLK_SEMICOLON, true};
    case '_': return {SDLK_MINUS, true};
    case '(': return {SDLK_9, true};
    case ')': return {SDLK_0, true};
    case '"': return {SDLK_QUOTE, true};
    default: return {static_cast<SDL_Keycode>(c), false};
  }
}

// A key pressed and released with the modifiers held around it
// (KMOD_LSHIFT, KMOD_LCTRL, KMOD_LALT); text, when given, is what the host
// sends as typed between press and release (X11 sends the letter of Alt
// and a letter key).
inline std::vector<SDL_Event> Pressed(SDL_Keycode sym, Uint16 mod = 0, char text = 0) {
  std::vector<SDL_Event> events;
  if (mod & KMOD_LCTRL) events.push_back(KeyEvent(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL));
  if (mod & KMOD_LALT) events.push_back(KeyEvent(SDL_KEYDOWN, SDLK_LALT, mod & (KMOD_LCTRL | KMOD_LALT)));
  if (mod & KMOD_LSHIFT) events.push_back(KeyEvent(SDL_KEYDOWN, SDLK_LSHIFT, mod));
  events.push_back(KeyEvent(SDL_KEYDOWN, sym, mod));
  if (text) events.push_back(TextEvent(text));
  events.push_back(KeyEvent(SDL_KEYUP, sym, mod));
  if (mod & KMOD_LSHIFT) events.push_back(KeyEvent(SDL_KEYUP, SDLK_LSHIFT, mod & ~KMOD_LSHIFT));
  if (mod & KMOD_LALT) events.push_back(KeyEvent(SDL_KEYUP, SDLK_LALT, mod & KMOD_LCTRL));
  if (mod & KMOD_LCTRL) events.push_back(KeyEvent(SDL_KEYUP, SDLK_LCTRL, 0));
  return events;
}

// What the host sends for typed text: per character its key down, the text
// the key typed and its key up, with Shift held around a shifted one;
// '\r' is the Return key, '\t' Tab, '\b' Backspace, '\x1b' Escape and
// '\x7f' Delete (keys without text).
inline std::vector<SDL_Event> Typed(const std::string& text) {
  std::vector<SDL_Event> events;
  for (char c : text) {
    if (c == '\r' || c == '\t' || c == '\b' || c == '\x1b' || c == '\x7f') {
      const SDL_Keycode sym = c == '\r'     ? SDLK_RETURN
                              : c == '\t'   ? SDLK_TAB
                              : c == '\b'   ? SDLK_BACKSPACE
                              : c == '\x1b' ? SDLK_ESCAPE
                                            : SDLK_DELETE;
      for (const SDL_Event& e : Pressed(sym)) events.push_back(e);
      continue;
    }
    const TypingKey key = KeyOf(c);
    const Uint16 mod = key.shift ? KMOD_LSHIFT : 0;
    if (key.shift) events.push_back(KeyEvent(SDL_KEYDOWN, SDLK_LSHIFT, KMOD_LSHIFT));
    events.push_back(KeyEvent(SDL_KEYDOWN, key.sym, mod));
    events.push_back(TextEvent(c));
    events.push_back(KeyEvent(SDL_KEYUP, key.sym, mod));
    if (key.shift) events.push_back(KeyEvent(SDL_KEYUP, SDLK_LSHIFT, 0));
  }
  return events;
}

// A left click at (x, y) of the main window's client area.
inline std::vector<SDL_Event> Clicked(POINT at) {
  std::vector<SDL_Event> events;
  for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = at.x;
    e.button.y = at.y;
    events.push_back(e);
  }
  return events;
}

// The left button pressed at from, the pointer moved to to with it held,
// and released there (points of the main window's client area).
inline std::vector<SDL_Event> Dragged(POINT from, POINT to) {
  std::vector<SDL_Event> events = Clicked(from);
  SDL_Event up = events.back();
  events.pop_back();
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.state = SDL_BUTTON_LMASK;
  move.motion.x = to.x;
  move.motion.y = to.y;
  events.push_back(move);
  up.button.x = to.x;
  up.button.y = to.y;
  events.push_back(up);
  return events;
}

// Runs what is queued as the program's loop runs it, until nothing is
// left: the display turns the host's events into messages on its wake-up.
inline void Settle() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// The events come from another thread, as the host's do.
inline void Push(std::vector<SDL_Event> events) {
  std::thread pusher([&events] {
    for (SDL_Event& e : events) SDL_PushEvent(&e);
  });
  pusher.join();
}

// The middle of a window in the main window's client area, where a click
// of the host lands on it.
inline POINT CentreOf(HWND hwnd, HWND main) {
  RECT item{}, frame{};
  GetWindowRect(hwnd, &item);
  GetWindowRect(main, &frame);
  return POINT{(item.left + item.right) / 2 - frame.left, (item.top + item.bottom) / 2 - frame.top};
}

}  // namespace hostevents

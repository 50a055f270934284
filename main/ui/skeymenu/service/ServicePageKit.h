#pragma once
// The service pages are data: a page is its title and a row list, one row
// a key (a SCPI key bound to a path with mode 0, a read-out key the page
// handles itself, or a sub-page), with an optional divider below it. One
// builder makes every page from its rows; pages with read-out keys derive
// from RowPage and handle those keys by position.
//
// Thread: the UI thread only.
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "ui/skeymenu/SkeyMenuPage.h"

namespace SkeyMenu::Service {

using PagePtr = std::unique_ptr<MenuMgr::MenuPage>;
using PageMaker = PagePtr (*)();

struct Key {
  enum class Kind { kScpi, kReadOut, kSubPage };
  Kind kind;
  const char* label;         // the key's label; unused for a sub-page (its title)
  const char* path;          // kScpi: the item's path, as the page passes it
  PageMaker subPage;         // kSubPage: makes the sub-page
  bool dividerBelow;
  int scpiKind = ScpiMgr::ScpiMenuPage::kAutoKey;  // kScpi: AddScpiKey's kind
};

constexpr Key Scpi(const char* path, const char* label, bool dividerBelow = false) {
  return {Key::Kind::kScpi, label, path, nullptr, dividerBelow};
}
// A SCPI key that opens a choice page with one key per value, also for a
// boolean item (which would otherwise toggle).
constexpr Key Choice(const char* path, const char* label, bool dividerBelow = false) {
  return {Key::Kind::kScpi, label, path, nullptr, dividerBelow, ScpiMgr::ScpiMenuPage::kSelectKey};
}
constexpr Key ReadOut(const char* label, bool dividerBelow = false) {
  return {Key::Kind::kReadOut, label, nullptr, nullptr, dividerBelow};
}
constexpr Key Sub(PageMaker make, bool dividerBelow = false) {
  return {Key::Kind::kSubPage, nullptr, nullptr, make, dividerBelow};
}

template <class Page>
PagePtr Make() {
  return std::make_unique<Page>();
}

// A service page: its title and its keys in row order.
class RowPage : public brell_ScpiMenuPage {
 public:
  RowPage(std::string title, std::span<const Key> keys) : brell_ScpiMenuPage(std::move(title)) { AddKeys(keys); }
  RowPage(std::string title, std::initializer_list<Key> keys)
      : RowPage(std::move(title), std::span<const Key>(keys.begin(), keys.size())) {}

 protected:
  explicit RowPage(std::string title) : brell_ScpiMenuPage(std::move(title)) {}
  // Appends the rows' keys after the keys the page has.
  void AddKeys(std::span<const Key> keys) {
    for (const Key& key : keys) {
      switch (key.kind) {
        case Key::Kind::kScpi: AddScpiKey(key.path, key.label, key.scpiKind); break;
        case Key::Kind::kReadOut: AddPlainKey(key.label); break;
        case Key::Kind::kSubPage: AddChild(key.subPage()); break;
      }
      if (key.dividerBelow) EndGroup();
    }
  }
};

}  // namespace SkeyMenu::Service

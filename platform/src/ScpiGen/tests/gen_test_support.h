#pragma once
// Small SCPI trees built in a test for the generators: leaves whose
// settings the test sets directly, a root named SCPI made the program's
// way, the initialisation walk, and reading what a generator wrote.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"

namespace gentest {

template <class Base>
class Leaf : public Base {
 public:
  void Init() override {}
  using Base::bMeasRestart;
  using Base::default_;
  using Base::keepOnPreset_;
  using Base::value_;
};

template <class Base>
class NumLeaf : public Leaf<Base> {
 public:
  using Base::clip_;
  using Base::max_;
  using Base::min_;
  using Base::res_;
};

using IntLeaf = NumLeaf<ScpiVar_INT>;
using RealLeaf = NumLeaf<ScpiVar_REAL>;
using EnumLeaf = Leaf<ScpiVar_ENUM>;
using StrLeaf = Leaf<ScpiVar_STR>;
using BoolLeaf = Leaf<ScpiVar_BOOL>;
using ArrayLeaf = Leaf<ScpiVar_ARRAY>;
using BlockLeaf = Leaf<ScpiVar_BLOCK>;

class Node : public ScpiNode {
 public:
  void Init() override {}
};

class Method : public ScpiMethod {};

inline void RunPass(ScpiItem& item, bool post) {
  post ? item.PostInit() : item.Init();
  auto it = item.CreateIterator();
  for (it->First(); !it->IsLast(); it->Next()) RunPass(*it->CurrentItem(), post);
}

// The tree's root "SCPI" with a source file, installed as the manager's
// root until it is destroyed.
class Tree {
 public:
  Tree() : root_(std::make_unique<Node>()) {
    root_->SetSourceInfo("app\\scpi_root.cpp", "SCPI");
    ScpiMgr::SetRoot(root_.get());
  }
  Node& Root() { return *root_; }
  // Init and PostInit over the whole tree, as the manager grows it.
  void Start() {
    RunPass(*root_, false);
    ScpiMgr::SetInitialized(true);
    RunPass(*root_, true);
  }

 private:
  std::unique_ptr<Node> root_;
};

// A numbered family name1..nameN of T below parent; returns the instances.
template <class T>
std::vector<T*> Family(ScpiNode& parent, const std::string& name, int n) {
  std::vector<T*> items;
  for (int i = 1; i <= n; ++i) items.push_back(&parent.AddIndexed<T>(name, i, n));
  return items;
}

inline std::string ReadText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace gentest

#pragma once
// Acyclic visitor. A concrete visitor derives from Visitor<X, R> for each
// class X it handles; visiting a class it does not handle is fatal.
#include <cstdio>
#include <cstdlib>

namespace Mivo {

template <class R>
class BaseVisitor_;

class BaseVisitable {
 public:
  virtual ~BaseVisitable() = default;
};

template <class R = void>
class Visitable : public BaseVisitable {
 public:
  virtual R Accept(BaseVisitor_<R>& visitor) = 0;
};

template <class R = void>
class BaseVisitor_ {
 public:
  virtual ~BaseVisitor_() = default;
  [[noreturn]] virtual R OnUnknownVisitor(Visitable<R>&) {
    std::fputs("Fatal: Unknown visitor\n", stderr);
    std::abort();
  }
};

template <class T, class R = void>
class Visitor : public virtual BaseVisitor_<R> {
 public:
  virtual R Visit(T& visited) { return this->OnUnknownVisitor(visited); }
};

// Accept of a concrete visitable class X: Visit(x) when the visitor handles
// X, otherwise the visitor's OnUnknownVisitor.
template <class X, class R>
R AcceptVisitor(X& visited, BaseVisitor_<R>& visitor) {
  if (auto* v = dynamic_cast<Visitor<X, R>*>(&visitor)) return v->Visit(visited);
  return visitor.OnUnknownVisitor(visited);
}

}  // namespace Mivo

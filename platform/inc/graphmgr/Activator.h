#pragma once
// Which item of a numbered list is the active one and which items are
// enabled: used for the traces of a graph, the markers of a trace and the
// band markers of a trace. An optional hook lets the owner remap indexes,
// change enable requests and hear of every change. UI thread only.
#include <vector>

namespace GraphUtil {

class IActivatorHook {
 public:
  virtual ~IActivatorHook() = default;
  // May replace an index about to become active.
  virtual int OnActivate(int index) { return index; }
  // Translates the stored active index whenever it is read.
  virtual int MapActive(int stored) { return stored; }
  // May change an enable request before it is stored.
  virtual bool OnEnable(bool enable, int /*index*/) { return enable; }
  // May change a stored enable flag when it is read.
  virtual bool IsEnable(bool stored, int /*index*/) { return stored; }
  // Told after the change.
  virtual void Activated(int /*index*/) {}
  virtual void Enabled(bool /*enable*/, int /*index*/) {}
};

class CActivator {
 public:
  CActivator() = default;
  virtual ~CActivator() = default;

  // The hook is not owned; null for none.
  void SetHook(IActivatorHook* hook) { m_pHook = hook; }
  IActivatorHook* GetHook() const { return m_pHook; }

  int GetCount() const { return m_nCount; }
  // Sets the count; new items are disabled. The owner activates count - 1
  // when the active index no longer fits.
  void SetCount(int count);
  // Takes count, active index and enable flags of another activator; the
  // hook stays.
  void CopyState(const CActivator& other);

  // The stored active index through the hook's MapActive; -1 for none.
  int GetActive() const;
  // -1 leaves no item active; an item made active is enabled.
  void SetActive(int iIndex);
  // A negative index means the active item. Enabling an item while none is
  // active activates it; disabling the active item activates the next
  // enabled one, or none.
  void SetEnable(bool bEnable, int iIndex);
  // False outside 0 .. count - 1.
  bool IsEnable(int iIndex) const;
  // The next enabled item after iIndex (before it when !bForward),
  // wrapping round; never iIndex itself; -1 when there is none.
  int FindNext(int iIndex, bool bForward) const;

 private:
  int m_nCount = 0;
  int m_nActive = -1;
  IActivatorHook* m_pHook = nullptr;
  std::vector<unsigned char> m_Enable;
};

}  // namespace GraphUtil

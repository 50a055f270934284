#pragma once
// The two small faces through which the owners of a processing chain act
// on its nodes without seeing the node templates: the control of a
// control node (the only way propagation is started), and the settings of
// a sweep-to-sweep averager.
//
// Thread: the UI thread.

// A control node: it keeps a whole trace and pushes it, or the points
// that have not been pushed yet, into the nodes after it.
class Ictrl {
 public:
  // Off: the node still stores what it is given but passes nothing on.
  // Switching on replays the stored trace.
  virtual void SetEnable(bool on) = 0;
  virtual bool IsEnabled() const = 0;
  // Replays the whole stored trace; every counter after the node is back
  // at 0 afterwards, so the next UpdateTo starts again at point 0.
  virtual void Preset() = 0;
  // Pushes the stored points up to index (-1: all) that have not been
  // pushed since the last restart.
  virtual void UpdateTo(int index) = 0;
  // Every node after this one starts a new sweep at point 0; nothing is
  // replayed and no buffer changes.
  virtual void Restart() = 0;

 protected:
  ~Ictrl() = default;
};

// A sweep-to-sweep averager. The instruments own these settings: they
// switch it on, set the factor and reset or step the count; the averager
// itself only advances the count at the end of each sweep, up to the
// factor. Factor 0 or off passes the points unchanged.
class IAveraging {
 public:
  virtual void SetOn(bool on) = 0;
  virtual bool IsOn() const = 0;
  virtual void SetFactor(unsigned factor) = 0;
  virtual unsigned GetFactor() const = 0;
  // The sweeps averaged so far; the next sweep is weighted 1 / (count + 1)
  // until the count reaches the factor.
  virtual void SetCount(unsigned count) = 0;
  virtual unsigned GetCount() const = 0;

 protected:
  ~IAveraging() = default;
};

#pragma once
// The bounds within which a graph holds its axis ranges and its band
// markers: its owner's value range (the instrument's), given when the
// graph is made. Without an owner's word -1e18 .. 1e18.
//
// Thread: the UI thread.
namespace GraphUtil {

struct ValueLimits {
  double lower = -1e18;
  double upper = 1e18;
};

}  // namespace GraphUtil

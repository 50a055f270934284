#pragma once
// The shapes that most DSP commands of every group share, for any handler
// type (the class of the operation): no words; one int, bool or int pair
// in; an int, bool or double out; a channel word before a float or
// double, in or out. A row of a group's table is Shape<&Handler::Op>.
//
// Thread: the thread that runs the command (under the analog lock).
#include <cstdint>

#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspWords.h"

namespace DspShapes {

template <class>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
  using Class = C;
};
template <auto Op>
using HandlerOf = typename MemberOf<decltype(Op)>::Class;

template <auto Op>
int32_t Plain(HandlerOf<Op>& h, CDspParamBuf&) {
  return (h.*Op)();
}
template <auto Op>
int32_t SetInt(HandlerOf<Op>& h, CDspParamBuf& b) {
  return (h.*Op)(DspWords::Int(b));
}
template <auto Op>
int32_t SetBool(HandlerOf<Op>& h, CDspParamBuf& b) {
  return (h.*Op)(DspWords::Bool(b));
}
template <auto Op>
int32_t SetIntPair(HandlerOf<Op>& h, CDspParamBuf& b) {
  const int32_t first = DspWords::Int(b);
  return (h.*Op)(first, DspWords::Int(b));
}
template <auto Op>
int32_t SetIntBool(HandlerOf<Op>& h, CDspParamBuf& b) {
  const int32_t value = DspWords::Int(b);
  return (h.*Op)(value, DspWords::Bool(b));
}
template <auto Op>
int32_t GetInt(HandlerOf<Op>& h, CDspParamBuf& b) {
  int v = 0;
  const int32_t hr = (h.*Op)(&v);
  DspWords::Put(b, int32_t{v});
  return hr;
}
template <auto Op>
int32_t GetBool(HandlerOf<Op>& h, CDspParamBuf& b) {
  bool v = false;
  const int32_t hr = (h.*Op)(&v);
  DspWords::Put(b, v);
  return hr;
}
template <auto Op>
int32_t GetDouble(HandlerOf<Op>& h, CDspParamBuf& b) {
  double v = 0;
  const int32_t hr = (h.*Op)(&v);
  DspWords::Put(b, v);
  return hr;
}
// A channel (or selector) word first.
template <auto Op>
int32_t ChannelSetFloat(HandlerOf<Op>& h, CDspParamBuf& b) {
  const int32_t ch = DspWords::Int(b);
  return (h.*Op)(ch, DspWords::Float(b));
}
template <auto Op>
int32_t ChannelGetInt(HandlerOf<Op>& h, CDspParamBuf& b) {
  int v = 0;
  const int32_t hr = (h.*Op)(DspWords::Int(b), &v);
  DspWords::Put(b, int32_t{v});
  return hr;
}
template <auto Op>
int32_t ChannelGetFloat(HandlerOf<Op>& h, CDspParamBuf& b) {
  float v = 0;
  const int32_t hr = (h.*Op)(DspWords::Int(b), &v);
  DspWords::Put(b, v);
  return hr;
}
template <auto Op>
int32_t ChannelGetDouble(HandlerOf<Op>& h, CDspParamBuf& b) {
  double v = 0;
  const int32_t hr = (h.*Op)(DspWords::Int(b), &v);
  DspWords::Put(b, v);
  return hr;
}

}  // namespace DspShapes

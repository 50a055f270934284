/*
 * Builds and reads typed lists kept as one packed byte buffer from the memory manager. Begin
 * allocates the buffer, Append grows it, Finish trims the spare room, Next reads the elements in
 * order and Free gives the buffer back. The state of a list sits in the caller's Lp_List, where
 * byteCount is the write position and readOffset the read position.
 */
#include "kpx/listbuilder.h"

#include <cstring>

#include "kpx/memmgr.h"

namespace {

// Where an element of the given list type lies in a Kpx_Value, and the kind
// a value must have to go into such a list.
const void* ElementSource(const Kpx_Value& v, unsigned elemType) {
  switch (elemType) {
    case kpx_boolean:
      return v.kind == kpx_kindBoolean ? &v.boolean : nullptr;
    case kpx_charIndex:
      return v.kind == kpx_kindCharData ? &v.genericEnum : nullptr;
    default:
      // A number must already have exactly the list's type, as nothing is converted. The address
      // of int8 stands for a number of whatever width; Append copies as many bytes as the element
      // size says.
      return v.kind == kpx_kindNumber && v.numType == elemType ? &v.int8 : nullptr;
  }
}

}  // namespace

Kpx_Ptr<Lp_ListBuilder> Lp_ListBuilder::Create(Kpx_MemMgr& mm) {
  return Kpx_Ptr<Lp_ListBuilder>(Kpx_New<Lp_ListBuilder>(mm, mm));
}

void Lp_ListBuilder::Destroy() {
  // Taken out first, because mm_ must not be read once the destructor has run.
  Kpx_MemMgr& mm = mm_;
  this->~Lp_ListBuilder();
  Kpx_Release(mm, this);
}

Kpx_Happening Lp_ListBuilder::Begin(unsigned elemType, Lp_List* list) {
  const uint32_t size = Kpx_ListElementSize(elemType);
  if (!list || size == 0) return hap_badArgument;
  auto* buffer = static_cast<uint8_t*>(mm_.Allocate(size));
  if (!buffer) return hap_outOfMemory;
  *list = Lp_List{static_cast<uint8_t>(elemType), 0, 0, buffer};
  return 0;
}

Kpx_Happening Lp_ListBuilder::Append(Lp_List* list, const Kpx_Value& value) {
  if (!list || !list->buffer) return hap_badArgument;
  const void* source = ElementSource(value, list->elemType);
  if (!source) return hap_illegalListValue;
  // With 8-byte elements and byteCount 16, 32 bytes are requested, the value goes to offset 16 and
  // byteCount becomes 24.
  const uint32_t size = Kpx_ListElementSize(list->elemType);
  // Room for the new element and one more, as the list grows by appends.
  auto* buffer = static_cast<uint8_t*>(mm_.Reallocate(list->buffer, list->byteCount + 2 * size));
  if (!buffer) return hap_outOfMemory;
  std::memcpy(buffer + list->byteCount, source, size);
  list->buffer = buffer;
  list->byteCount += size;
  return 0;
}

Kpx_Happening Lp_ListBuilder::Finish(Lp_List* list) {
  if (!list || !list->buffer) return hap_badArgument;
  // Returning here keeps an empty list from being resized to zero bytes.
  if (list->byteCount == 0) return 0;
  // A failed trim is no error: the list keeps its larger buffer.
  if (auto* buffer = static_cast<uint8_t*>(mm_.Reallocate(list->buffer, list->byteCount))) list->buffer = buffer;
  return 0;
}

void Lp_ListBuilder::Free(Lp_List* list) {
  if (!list) return;
  mm_.Free(list->buffer);
  *list = Lp_List{};
}

Kpx_Happening Lp_ListBuilder::IsEmpty(const Lp_List* list, bool* empty) const {
  if (!list || !empty) return hap_badArgument;
  *empty = list->byteCount == 0;
  return 0;
}

Kpx_Happening Lp_ListBuilder::Next(Lp_List* list, Kpx_Value* value, bool* last) const {
  if (!list || !value || !last) return hap_badArgument;
  const uint32_t size = Kpx_ListElementSize(list->elemType);
  if (size == 0 || list->readOffset + size > list->byteCount) return hap_notSupported;
  *value = Kpx_Value{};
  value->unitIndex = -1;
  void* target = &value->int8;
  switch (list->elemType) {
    case kpx_boolean:
      value->kind = kpx_kindBoolean;
      break;
    case kpx_charIndex:
      value->kind = kpx_kindCharData;
      break;
    default:
      value->kind = kpx_kindNumber;
      value->numType = list->elemType;
  }
  // The element is copied to the address of int8 whatever its kind, so this relies on the value
  // members sharing that address.
  std::memcpy(target, list->buffer + list->readOffset, size);
  list->readOffset += size;
  *last = list->readOffset + size > list->byteCount;
  return 0;
}

/*
 * Wraps a GDI bitmap in a reference-counted COM picture. The creation function checks the
 * description, lets QueryInterface pick the interface, then drops its own reference so the
 * caller's is the one that counts.
 */
#include "gdi/picture.h"

#include "com/object.h"

namespace {

class BitmapPicture final : public compat_com::ComObject<IPictureDisp> {
 public:
  BitmapPicture(HBITMAP bitmap, bool own) : bitmap_(bitmap), own_(own) {}
  ~BitmapPicture() override {
    if (own_) DeleteObject(bitmap_);
  }

  HRESULT get_Handle(HBITMAP* bitmap) override { return bitmap ? (*bitmap = bitmap_, S_OK) : E_POINTER; }
  HRESULT get_Type(SHORT* type) override { return type ? (*type = PICTYPE_BITMAP, S_OK) : E_POINTER; }
  // The picture was not handed out: the bitmap stays the caller's.
  void Disown() { own_ = false; }

 private:
  HBITMAP bitmap_;
  bool own_;
};

}  // namespace

HRESULT OleCreatePictureIndirect(const PICTDESC* desc, REFIID iid, BOOL own, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!desc || desc->cbSizeofstruct < sizeof(PICTDESC) || desc->picType != PICTYPE_BITMAP || !desc->hbitmap)
    return E_INVALIDARG;
  auto* picture = new BitmapPicture(desc->hbitmap, own != FALSE);
  const HRESULT hr = picture->QueryInterface(iid, out);
  // Must come before Release: after a failed query that is the last reference, and the destructor
  // would delete the caller's bitmap.
  if (FAILED(hr)) picture->Disown();
  picture->Release();
  return hr;
}

#pragma once
// OLE's picture object over a GDI bitmap, as OleCreatePictureIndirect
// makes one: the picture hands out its bitmap, and deletes it on its last
// release when it was given the bitmap to own. Only bitmaps are pictures
// here (the macro runtime takes the host's picture this way).
//
// Thread: any (the bitmap's own rules apply to drawing it).
#include "com/com.h"
#include "gdi/gdi.h"

inline constexpr IID IID_IPictureDisp = MakeGuid("{7BF80981-BF32-101A-8BBB-00AA00300CAB}");

constexpr UINT PICTYPE_BITMAP = 1;

struct PICTDESC {
  UINT cbSizeofstruct = sizeof(PICTDESC);
  UINT picType = PICTYPE_BITMAP;
  HBITMAP hbitmap = nullptr;
};

class IPictureDisp : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IPictureDisp;
  virtual HRESULT get_Handle(HBITMAP* bitmap) = 0;
  virtual HRESULT get_Type(SHORT* type) = 0;
};

// A picture of desc's bitmap, asked for as iid (IID_IPictureDisp or
// IID_IUnknown). E_INVALIDARG for a description that is not a bitmap's or
// has no bitmap, E_NOINTERFACE for another iid; on a failure the bitmap
// stays the caller's whatever own says.
HRESULT OleCreatePictureIndirect(const PICTDESC* desc, REFIID iid, BOOL own, void** out);

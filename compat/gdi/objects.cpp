// The handle table, the stock objects, object creation and selection, and
// the state of device contexts.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "gdi_internal.h"

namespace torva_gdi {
namespace {

// The GDI handle table of the process: every object by handle (handles
// are never reused), the stock objects and the 1x1 monochrome bitmap that
// memory DCs start with, made on first use. mutex guards objects and next;
// stock is filled before the table is handed out and only read after.
// Thread: any thread.
struct HandleTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::unique_ptr<Object>> objects;
  // Handles start here and go up by 4, so the first object is 0x100000 and the second 0x100004.
  // Starting above zero keeps null free to mean no object.
  uintptr_t next = 0x100000;
  // Indexed by the stock constants. A slot that Table() does not fill stays null, and
  // GetStockObject then returns null for that index.
  std::array<HGDIOBJ, 18> stock{};
  std::once_flag monoBitmapMade;
  HBITMAP monoBitmap = nullptr;
};

std::unique_ptr<Object> StockPen(int style, COLORREF color) {
  auto p = std::make_unique<PenObj>();
  p->style = style;
  p->color = color;
  return p;
}

std::unique_ptr<Object> StockBrush(BrushObj::Type type, COLORREF color) {
  auto b = std::make_unique<BrushObj>();
  b->type = type;
  b->color = color;
  return b;
}

std::unique_ptr<Object> StockFont(LONG height, LONG weight) {
  auto f = std::make_unique<FontObj>();
  f->lf.lfHeight = height;
  f->lf.lfWeight = weight;
  f->lf.lfCharSet = GREEK_CHARSET;
  std::strcpy(f->lf.lfFaceName, "Tahoma");
  return f;
}

// Takes no lock itself: the caller holds the mutex, as AddObject does, or is still building the
// table, as Table() does. Locking here would deadlock under AddObject, since std::mutex is not
// recursive.
HGDIOBJ Insert(HandleTable& t, std::unique_ptr<Object> obj) {
  const uintptr_t id = t.next;
  t.next += 4;
  t.objects.emplace(id, std::move(obj));
  return reinterpret_cast<HGDIOBJ>(id);
}

// The local static is initialised once, and other threads wait until the stock objects are in.
// Code run by the initialiser must not call AddObject, FindObject or GetStockObject, since these
// come back to Table() before it is ready; that is why it works on t through Insert.
HandleTable& Table() {
  static HandleTable* const table = [] {
    auto* t = new HandleTable;  // lives until the process ends: DCs may outlive static destructors
    using BT = BrushObj::Type;
    // The number is the slot in the stock array; the position in the list only decides the handle
    // value.
    std::pair<int, std::unique_ptr<Object>> stock[] = {
        {WHITE_BRUSH, StockBrush(BT::Solid, RGB(255, 255, 255))},
        {LTGRAY_BRUSH, StockBrush(BT::Solid, RGB(192, 192, 192))},
        {GRAY_BRUSH, StockBrush(BT::Solid, RGB(128, 128, 128))},
        {DKGRAY_BRUSH, StockBrush(BT::Solid, RGB(64, 64, 64))},
        {BLACK_BRUSH, StockBrush(BT::Solid, RGB(0, 0, 0))},
        {NULL_BRUSH, StockBrush(BT::Hollow, 0)},
        {WHITE_PEN, StockPen(PS_SOLID, RGB(255, 255, 255))},
        {BLACK_PEN, StockPen(PS_SOLID, RGB(0, 0, 0))},
        {NULL_PEN, StockPen(PS_NULL, 0)},
        {SYSTEM_FONT, StockFont(16, FW_BOLD)},
        {DEFAULT_PALETTE, std::make_unique<PaletteObj>()},
        {DEFAULT_GUI_FONT, StockFont(-11, FW_NORMAL)},
    };
    for (auto& [index, obj] : stock) {
      // Must be set before the object is moved into the table. The flag is what makes RemoveObject
      // leave the object alone.
      obj->stock = true;
      t->stock[static_cast<size_t>(index)] = Insert(*t, std::move(obj));
    }
    return t;
  }();
  return *table;
}

// A 1x1 monochrome bitmap per memory DC, as the system gives.
HBITMAP DefaultMonoBitmap() {
  HandleTable& t = Table();
  // Built once; later calls return the same handle, so the memory DCs all start on one shared
  // bitmap.
  std::call_once(t.monoBitmapMade, [&t] {
    auto b = std::make_unique<BitmapObj>();
    b->width = b->height = 1;
    b->mono = true;
    b->storage.assign(1, 0);
    b->origin = b->storage.data();
    b->stride = 1;
    // Keeps DeleteObject from freeing the bitmap while other memory DCs still have it selected.
    b->stock = true;
    t.monoBitmap = static_cast<HBITMAP>(AddObject(std::move(b)));
  });
  return t.monoBitmap;
}

// The cast is unchecked, so T must be the type stored under that index. An index without a stock
// object gives null.
template <class T>
T* Stock(int index) {
  return static_cast<T*>(FindObject(GetStockObject(index)));
}

}  // namespace

// The table becomes the owner; the caller keeps only the handle and ends the object's life through
// RemoveObject.
HGDIOBJ AddObject(std::unique_ptr<Object> obj) {
  HandleTable& t = Table();
  std::scoped_lock lock(t.mutex);
  return Insert(t, std::move(obj));
}

// The lock covers the lookup, not the use of the result. The pointer is borrowed from the table
// and is valid only until the handle is removed.
Object* FindObject(HGDIOBJ h) {
  if (!h) return nullptr;
  HandleTable& t = Table();
  std::scoped_lock lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  return it == t.objects.end() ? nullptr : it->second.get();
}

void RemoveObject(HGDIOBJ h) {
  // Has to stay declared above the lock: locals are destroyed in reverse order, so the mutex is
  // released before the object's destructor runs.
  std::unique_ptr<Object> doomed;  // destroyed outside the lock
  HandleTable& t = Table();
  std::scoped_lock lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  // An unknown handle and a stock object are both passed over silently; callers that need to tell
  // them apart must check first.
  if (it == t.objects.end() || it->second->stock) return;
  doomed = std::move(it->second);
  t.objects.erase(it);
}

// Leaves the bitmap null. CreateCompatibleDC selects one afterwards, while window and screen DCs
// keep none.
void InitDcState(DcState& s) {
  s = DcState{};
  s.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  s.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  s.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  s.palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
}

// The DC stores a handle, not a pointer, so a pen deleted while selected is simply not found any
// more and drawing goes on with the stock black pen. The brush and the font work the same way.
PenObj& CurrentPen(const DcObj& dc) {
  PenObj* p = Find<PenObj>(dc.cur.pen, Kind::Pen);
  return p ? *p : *Stock<PenObj>(BLACK_PEN);
}

BrushObj* CurrentBrush(const DcObj& dc) {
  BrushObj* b = Find<BrushObj>(dc.cur.brush, Kind::Brush);
  return b ? b : Stock<BrushObj>(WHITE_BRUSH);
}

FontObj& CurrentFont(const DcObj& dc) {
  FontObj* f = Find<FontObj>(dc.cur.font, Kind::Font);
  return f ? *f : *Stock<FontObj>(SYSTEM_FONT);
}

// There is no stock fallback here: the result is null for a DC without a bitmap or after its
// bitmap was deleted, and callers have to test for it.
BitmapObj* CurrentBitmap(const DcObj& dc) { return Find<BitmapObj>(dc.cur.bitmap, Kind::Bitmap); }

RECT DeviceBounds(const DcObj& dc) {
  switch (dc.type) {
    case DcObj::Type::Memory:
      if (const BitmapObj* b = CurrentBitmap(dc)) return RECT{0, 0, b->width, b->height};
      return RECT{};
    case DcObj::Type::Window: {
      RECT r = dc.area;
      // From framebuffer to device coordinates: with origin (30, 40), an area of {50, 40, 130, 90}
      // becomes {20, 0, 100, 50}. The left edge is not 0 when an ancestor or the update rectangle
      // cuts the window there.
      OffsetRect(&r, -dc.origin.x, -dc.origin.y);
      return r;
    }
    // A screen DC has no pixels behind it, so its bounds are empty.
    case DcObj::Type::Screen: break;
  }
  return RECT{};
}

// When there is nothing to draw on, the result has a null origin and an empty clip. Code that
// intersects with the clip first, as FillPixels does, therefore never reaches the null pointer.
Target ResolveTarget(const DcObj& dc) {
  Target t;
  RECT bounds{};
  if (dc.type == DcObj::Type::Memory) {
    BitmapObj* b = CurrentBitmap(dc);
    if (!b) return t;
    t.origin = b->origin;
    t.stride = b->stride;
    t.width = b->width;
    t.height = b->height;
    t.mono = b->mono;
    bounds = RECT{0, 0, b->width, b->height};
  } else if (dc.type == DcObj::Type::Window && dc.surface) {
    WindowSurface& s = *dc.surface;
    t.origin = s.pixels.data();
    t.stride = s.width;
    t.width = s.width;
    t.height = s.height;
    t.ox = dc.origin.x;
    t.oy = dc.origin.y;
    const RECT whole{0, 0, s.width, s.height};
    // The clip must lie within the pixel buffer, because Target::At and Target::Put do no range
    // check of their own.
    IntersectRect(&bounds, &dc.area, &whole);
  } else {
    return t;
  }
  t.clip = bounds;
  if (dc.cur.hasClip) {
    // The DC keeps its clip in device coordinates, so a copy is shifted here. With origin (30,
    // 40), a clip of {5, 5, 15, 15} becomes {35, 45, 45, 55} on the framebuffer.
    RECT user = dc.cur.clip;
    OffsetRect(&user, t.ox, t.oy);
    IntersectRect(&t.clip, &t.clip, &user);
  }
  return t;
}

void FillPixels(const Target& t, RECT device, uint32_t pixel) {
  OffsetRect(&device, t.ox, t.oy);
  RECT r;
  if (!IntersectRect(&r, &device, &t.clip)) return;
  // Converted once for the whole fill. The channel sum decides: 0x808080 gives 384 and turns
  // white, 0x7F7F7F gives 381 and turns black.
  const uint32_t value = t.mono ? Target::ToMono(pixel) : pixel;
  // Right and bottom are exclusive. Each row start is computed through At, so a negative stride
  // works as well.
  for (int y = r.top; y < r.bottom; ++y) std::fill(t.At(r.left, y), t.At(r.right, y), value);
}

void FillWithBrush(const DcObj& dc, const Target& t, RECT device, const BrushObj& brush) {
  if (brush.type == BrushObj::Type::Hollow) return;
  if (brush.type == BrushObj::Type::Solid) {
    FillPixels(t, device, ToPixel(brush.color));
    return;
  }
  RECT r = device;
  OffsetRect(&r, t.ox, t.oy);
  // The size test also protects the modulo below from dividing by zero.
  if (!IntersectRect(&r, &r, &t.clip) || brush.patternWidth <= 0 || brush.patternHeight <= 0) return;
  // A monochrome pattern has no colours of its own: its zero pixels take the DC's text colour and
  // the others the background colour, both read at the time of the fill.
  const uint32_t fore = ToPixel(dc.cur.textColor);
  const uint32_t back = ToPixel(dc.cur.bkColor);
  // The pattern is anchored at device (0, 0).
  for (int sy = r.top; sy < r.bottom; ++sy) {
    // In C++ the remainder keeps the sign of the dividend, so the height is added and the
    // remainder taken again. For -3 and a height of 8 that is -3, then 5, then 5, a valid row.
    const int py = ((sy - t.oy) % brush.patternHeight + brush.patternHeight) % brush.patternHeight;
    for (int sx = r.left; sx < r.right; ++sx) {
      const int px = ((sx - t.ox) % brush.patternWidth + brush.patternWidth) % brush.patternWidth;
      // Pattern rows lie 8 entries apart even when the pattern is narrower; both functions that
      // create pattern brushes store them that way.
      uint32_t p = brush.pattern[static_cast<size_t>(py * 8 + px)];
      if (brush.monoPattern) p = p ? back : fore;
      t.Put(sx, sy, p);
    }
  }
}

}  // namespace torva_gdi

using namespace torva_gdi;

HGDIOBJ GetStockObject(int index) {
  // The bound has to match the size of HandleTable::stock.
  if (index < 0 || index >= 18) return nullptr;
  return Table().stock[static_cast<size_t>(index)];
}

HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_unique<DcObj>();
  dc->type = DcObj::Type::Memory;
  InitDcState(dc->cur);
  // InitDcState sets no bitmap, so without this step the new DC would have nothing to draw on.
  dc->cur.bitmap = DefaultMonoBitmap();
  return static_cast<HDC>(AddObject(std::move(dc)));
}

// Accepts a DC of any type, but unlike ReleaseDC does not report a window as painted. Objects
// selected into the DC are left alone, since it holds only their handles.
BOOL DeleteDC(HDC hdc) {
  if (!FindDc(hdc)) return FALSE;
  RemoveObject(hdc);
  return TRUE;
}

int SaveDC(HDC hdc) {
  DcObj* dc = FindDc(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->cur);
  // The depth after the push serves as the level for RestoreDC: the first save returns 1, which
  // leaves 0 free for failure.
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  DcObj* dc = FindDc(hdc);
  if (!dc || saved == 0) return FALSE;
  const int depth = static_cast<int>(dc->saved.size());
  // Negative values count back from the newest save. With three saved states, -1 gives level 3 and
  // -3 gives level 1, while -4 gives 0 and is refused below.
  const int level = saved < 0 ? depth + saved + 1 : saved;  // the SaveDC call to go back to
  if (level < 1 || level > depth) return FALSE;
  dc->cur = dc->saved[static_cast<size_t>(level - 1)];
  // Drops the restored state and those saved after it: going back to level 2 of 3 leaves one. The
  // copy above has to come first, because this destroys its source.
  dc->saved.resize(static_cast<size_t>(level - 1));
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  DcObj* dc = FindDc(hdc);
  if (!dc) return 0;
  // The resolution reported is the size of the DC's own drawable area, so a window DC gives its
  // visible part and a screen DC gives 0.
  const RECT b = DeviceBounds(*dc);
  switch (index) {
    case HORZRES: return b.right - b.left;
    case VERTRES: return b.bottom - b.top;
    case BITSPIXEL: {
      const BitmapObj* bmp = dc->type == DcObj::Type::Memory ? CurrentBitmap(*dc) : nullptr;
      return bmp && bmp->mono ? 1 : 32;
    }
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_DI_BITMAP;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case SIZEPALETTE: return 0;
    default: return 0;
  }
}

// Returns the handle selected before, so that the caller can put it back. Nothing is deleted or
// counted: the caller still owns both objects.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  DcObj* dc = FindDc(hdc);
  Object* o = FindObject(obj);
  if (!dc || !o) return nullptr;
  DcState& s = dc->cur;
  switch (o->kind) {
    // A newly selected pen starts its dash pattern from the beginning.
    case Kind::Pen: s.penPhase = 0; return std::exchange(s.pen, static_cast<HPEN>(obj));
    case Kind::Brush: return std::exchange(s.brush, static_cast<HBRUSH>(obj));
    case Kind::Font: return std::exchange(s.font, static_cast<HFONT>(obj));
    case Kind::Bitmap:
      // Window DCs draw into their framebuffer, so only a memory DC can take a bitmap.
      if (dc->type != DcObj::Type::Memory) return nullptr;
      return std::exchange(s.bitmap, static_cast<HBITMAP>(obj));
    case Kind::Region:
      // For a region the result is not an old handle but the region kind from SelectClipRgn, cast
      // to a handle.
      return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(SelectClipRgn(hdc, static_cast<HRGN>(obj))));
    // Palettes are selected through SelectPalette instead.
    case Kind::Palette:
    case Kind::Dc: return nullptr;
  }
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  DcObj* dc = FindDc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->cur.pen;
    case OBJ_BRUSH: return dc->cur.brush;
    case OBJ_FONT: return dc->cur.font;
    case OBJ_BITMAP: return dc->cur.bitmap;
    case OBJ_PAL: return dc->cur.palette;
    default: return nullptr;
  }
}

// Answers for fonts only. A null buffer asks for the size needed, and a buffer smaller than a
// LOGFONT is left untouched and gives 0.
int GetObject(HGDIOBJ obj, int size, void* out) {
  Object* o = FindObject(obj);
  if (!o || o->kind != Kind::Font) return 0;
  if (!out) return static_cast<int>(sizeof(LOGFONT));
  if (size < static_cast<int>(sizeof(LOGFONT))) return 0;
  std::memcpy(out, &static_cast<FontObj*>(o)->lf, sizeof(LOGFONT));
  return static_cast<int>(sizeof(LOGFONT));
}

BOOL DeleteObject(HGDIOBJ obj) {
  Object* o = FindObject(obj);
  // DCs are refused here and have to go through DeleteDC. For a stock object the call returns TRUE
  // although RemoveObject keeps it.
  if (!o || o->kind == Kind::Dc) return FALSE;
  RemoveObject(obj);
  return TRUE;
}

HPEN CreatePen(int style, int, COLORREF color) {
  // The range test relies on the supported styles lying between PS_SOLID and PS_NULL. The width
  // argument is ignored, as pens store none.
  if (style < PS_SOLID || style > PS_NULL) style = PS_SOLID;
  auto p = std::make_unique<PenObj>();
  p->style = style;
  p->color = color;
  return static_cast<HPEN>(AddObject(std::move(p)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_unique<BrushObj>();
  b->color = color;
  return static_cast<HBRUSH>(AddObject(std::move(b)));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  BitmapObj* bmp = Find<BitmapObj>(bitmap, Kind::Bitmap);
  if (!bmp || bmp->width <= 0 || bmp->height <= 0) return nullptr;
  auto b = std::make_unique<BrushObj>();
  b->type = BrushObj::Type::Pattern;
  b->monoPattern = bmp->mono;
  // At most the top-left 8x8 pixels are used, so a 16x4 bitmap gives an 8x4 pattern. They are
  // copied, and the bitmap may be deleted afterwards.
  b->patternWidth = std::min(bmp->width, 8);
  b->patternHeight = std::min(bmp->height, 8);
  // Reading through origin and stride gives the rows in top-down order for a bottom-up DIB section
  // too.
  for (int y = 0; y < b->patternHeight; ++y)
    for (int x = 0; x < b->patternWidth; ++x)
      b->pattern[static_cast<size_t>(y * 8 + x)] = bmp->origin[y * bmp->stride + x] & 0xFFFFFF;
  return static_cast<HBRUSH>(AddObject(std::move(b)));
}

HBRUSH CreateDIBPatternBrushPt(const void* packedDib, UINT usage) {
  if (!packedDib || usage != DIB_RGB_COLORS) return nullptr;
  BITMAPINFOHEADER h;
  // Copied out because a packed DIB comes as a plain byte pointer with no promise of alignment.
  std::memcpy(&h, packedDib, sizeof h);
  if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0) return nullptr;
  const int width = static_cast<int>(h.biWidth);
  const int height = static_cast<int>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
  // The pixels follow the header and the colour table: with a 40-byte header and two table entries
  // of 4 bytes they begin at byte 48.
  const auto* pixels = static_cast<const unsigned char*>(packedDib) + h.biSize + h.biClrUsed * sizeof(RGBQUAD);
  auto b = std::make_unique<BrushObj>();
  b->type = BrushObj::Type::Pattern;
  b->patternWidth = std::min(width, 8);
  b->patternHeight = std::min(height, 8);
  for (int y = 0; y < b->patternHeight; ++y) {
    // A positive height means that the bottom row comes first. With height 10, pattern row 0 is
    // read from stored row 9.
    const int row = h.biHeight < 0 ? y : height - 1 - y;
    for (int x = 0; x < b->patternWidth; ++x) {
      uint32_t p;
      // Rows of 32-bit pixels need no padding, so the row offset is just the width times 4. The
      // top byte is masked off below to keep the 0x00RRGGBB form.
      std::memcpy(&p, pixels + (static_cast<size_t>(row) * static_cast<size_t>(width) + x) * 4, 4);
      b->pattern[static_cast<size_t>(y * 8 + x)] = p & 0xFFFFFF;
    }
  }
  return static_cast<HBRUSH>(AddObject(std::move(b)));
}

HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return nullptr;
  auto f = std::make_unique<FontObj>();
  f->lf = *lf;
  // The caller's array may be filled to the end without a terminator, so one is forced. The font
  // itself is realised later, on first use.
  f->lf.lfFaceName[LF_FACESIZE - 1] = '\0';
  return static_cast<HFONT>(AddObject(std::move(f)));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, const char* face) {
  // The values are positional and must stay in the member order of LOGFONT.
  LOGFONT lf{height,
             width,
             escapement,
             orientation,
             weight,
             static_cast<BYTE>(italic),
             static_cast<BYTE>(underline),
             static_cast<BYTE>(strikeOut),
             static_cast<BYTE>(charSet),
             static_cast<BYTE>(outPrecision),
             static_cast<BYTE>(clipPrecision),
             static_cast<BYTE>(quality),
             static_cast<BYTE>(pitchAndFamily),
             {}};
  // The name starts zeroed and at most LF_FACESIZE - 1 characters are copied, so a longer name is
  // cut but still terminated.
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

namespace {

// Both sizes must be positive; callers check this. The origin points into storage, so the vector
// must not be resized once the bitmap exists.
HBITMAP NewBitmap(int width, int height, bool mono) {
  auto b = std::make_unique<BitmapObj>();
  b->width = width;
  b->height = height;
  b->mono = mono;
  b->storage.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  b->origin = b->storage.data();
  b->stride = width;
  return static_cast<HBITMAP>(AddObject(std::move(b)));
}

}  // namespace

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  if (width <= 0 || height <= 0 || planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) return nullptr;
  const bool mono = bitsPerPixel == 1;
  HBITMAP h = NewBitmap(width, height, mono);
  if (!bits) return h;
  BitmapObj* b = Find<BitmapObj>(h, Kind::Bitmap);
  const auto* src = static_cast<const unsigned char*>(bits);
  if (mono) {
    // Monochrome source rows are padded to 16 bits: a width of 16 takes 2 bytes, a width of 17
    // takes 4.
    const size_t rowBytes = static_cast<size_t>((width + 15) / 16) * 2;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit of its byte: x = 10 is read from byte 1, shifted
        // right by 5.
        const bool white = (src[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
        b->origin[y * b->stride + x] = white ? 0xFFFFFF : 0;
      }
  } else {
    // A flat index is enough here, since NewBitmap stores rows top-down without gaps and the
    // 32-bit source has the same layout.
    for (size_t i = 0; i < b->storage.size(); ++i) {
      uint32_t p;
      std::memcpy(&p, src + i * 4, 4);
      b->storage[i] = p & 0xFFFFFF;
    }
  }
  return h;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  DcObj* dc = FindDc(hdc);
  if (!dc) return nullptr;
  // A size of zero or less gives a 1x1 monochrome bitmap instead of a failure.
  if (width <= 0 || height <= 0) return NewBitmap(1, 1, true);
  // The format follows the selected bitmap. A new memory DC still holds the monochrome default, so
  // a bitmap made from it is monochrome; one made from a window DC is in colour.
  const BitmapObj* current = dc->type == DcObj::Type::Memory ? CurrentBitmap(*dc) : nullptr;
  return NewBitmap(width, height, current && current->mono);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* bmi, UINT, void** bits, HANDLE, DWORD) {
  // Cleared first, so that each failure below leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  if (!bmi) return nullptr;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0) return nullptr;
  const int width = static_cast<int>(h.biWidth);
  const bool topDown = h.biHeight < 0;
  const int height = static_cast<int>(topDown ? -h.biHeight : h.biHeight);
  HBITMAP handle = NewBitmap(width, height, false);
  BitmapObj* b = Find<BitmapObj>(handle, Kind::Bitmap);
  if (!topDown) {
    // Bottom-up rows: row 0 of the image is the last row in memory.
    b->origin = b->storage.data() + static_cast<std::ptrdiff_t>(height - 1) * width;
    // The negative stride makes y count from the top while memory runs from the bottom. At 4x3 the
    // origin is storage + 8, and row 2 lies at storage + 0.
    b->stride = -width;
  }
  // The caller gets the start of the memory in both row orders and shares it with the drawing
  // functions. The pointer is valid until the bitmap is deleted.
  if (bits) *bits = b->storage.data();
  return handle;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto r = std::make_unique<RegionObj>();
  // Corners given the wrong way round are swapped, so that left <= right and top <= bottom.
  r->rc = RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  return static_cast<HRGN>(AddObject(std::move(r)));
}

HRGN CreateRectRgnIndirect(const RECT* rc) {
  return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr;
}

HPALETTE CreateHalftonePalette(HDC) { return static_cast<HPALETTE>(AddObject(std::make_unique<PaletteObj>())); }

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
  DcObj* dc = FindDc(hdc);
  if (!dc || !Find<PaletteObj>(palette, Kind::Palette)) return nullptr;
  return std::exchange(dc->cur.palette, palette);
}

UINT RealizePalette(HDC hdc) { return FindDc(hdc) ? 0 : static_cast<UINT>(-1); }

namespace {

// Stores the value in the given DcState member and returns the one before it. T is deduced from
// the member, the value and the failure result, so all three must have exactly the same type.
template <class T>
T SetAttr(HDC hdc, T DcState::*field, T value, T failure) {
  DcObj* dc = FindDc(hdc);
  return dc ? std::exchange(dc->cur.*field, value) : failure;
}

template <class T>
T GetAttr(HDC hdc, T DcState::*field, T failure) {
  DcObj* dc = FindDc(hdc);
  return dc ? dc->cur.*field : failure;
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF c) { return SetAttr(hdc, &DcState::textColor, c, CLR_INVALID); }
COLORREF GetTextColor(HDC hdc) { return GetAttr(hdc, &DcState::textColor, CLR_INVALID); }
COLORREF SetBkColor(HDC hdc, COLORREF c) { return SetAttr(hdc, &DcState::bkColor, c, CLR_INVALID); }
COLORREF GetBkColor(HDC hdc) { return GetAttr(hdc, &DcState::bkColor, CLR_INVALID); }
int SetBkMode(HDC hdc, int mode) {
  // An unknown mode leaves the present one in place and returns 0, the same as for an unknown DC.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  return SetAttr(hdc, &DcState::bkMode, mode, 0);
}
int GetBkMode(HDC hdc) { return GetAttr(hdc, &DcState::bkMode, 0); }
UINT SetTextAlign(HDC hdc, UINT align) { return SetAttr(hdc, &DcState::textAlign, align, 0xFFFFFFFFu); }
UINT GetTextAlign(HDC hdc) { return GetAttr(hdc, &DcState::textAlign, 0xFFFFFFFFu); }

int GetClipBox(HDC hdc, RECT* rc) {
  DcObj* dc = FindDc(hdc);
  if (!dc || !rc) return RGN_ERROR;
  RECT box = DeviceBounds(*dc);
  // Bounds and clip are both in device coordinates here, so no shift is needed.
  if (dc->cur.hasClip) IntersectRect(&box, &box, &dc->cur.clip);
  *rc = IsRectEmpty(&box) ? RECT{} : box;
  return IsRectEmpty(&box) ? NULLREGION : SIMPLEREGION;
}

int SelectClipRgn(HDC hdc, HRGN rgn) {
  DcObj* dc = FindDc(hdc);
  if (!dc) return RGN_ERROR;
  if (!rgn) {
    dc->cur.hasClip = false;
  } else {
    RegionObj* r = Find<RegionObj>(rgn, Kind::Region);
    // A handle that is not a region leaves the old clip in force.
    if (!r) return RGN_ERROR;
    dc->cur.hasClip = true;
    // The rectangle is copied, so the region can be deleted or reused right after the call.
    dc->cur.clip = r->rc;
  }
  // The box itself is thrown away; the call is made for its return value, which tells whether
  // anything is left to draw in.
  RECT box;
  return GetClipBox(hdc, &box);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DcObj* dc = FindDc(hdc);
  if (!dc) return RGN_ERROR;
  const RECT add{left, top, right, bottom};
  if (dc->cur.hasClip) {
    // If the rectangles do not meet, as with {0, 0, 10, 10} and {20, 0, 30, 10}, the clip becomes
    // empty but hasClip stays set, so nothing is drawn rather than everything.
    RECT both{};
    IntersectRect(&both, &dc->cur.clip, &add);
    dc->cur.clip = both;
  } else {
    dc->cur.clip = add;
    dc->cur.hasClip = true;
  }
  RECT box;
  return GetClipBox(hdc, &box);
}

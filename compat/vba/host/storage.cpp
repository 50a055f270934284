/*
 * Keeps a project's storages as a tree in memory and turns that tree into a flat byte image and
 * back. CStorageObject hands out root storages, either empty or parsed by ImageReader from a byte
 * array, and writes the image again with PutStorage. A CStorage is a view of one tree node, and
 * views share nodes through shared_ptr, so a write in a direct view is at once seen by other views
 * of that node. A transacted view works on a private copy, so its changes reach the image only
 * after Commit has run on it and on each transacted storage above it, innermost first.
 */
#include "vba/host/storage.h"

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "com/object.h"

namespace compat_vba {
namespace {

// Four characters without a terminating zero, so uses of it must pass the length 4.
constexpr char kMagic[4] = {'T', 'V', 'B', 'A'};
constexpr uint32_t kVersion = 1;
// Sub-storages nest no deeper than this in a file.
constexpr int kMaxDepth = 8;

// Both lists keep insertion order, which is also the order in the image. The children are shared
// pointers so that an open storage and its parent's list refer to the same node.
struct StorageData {
  std::vector<std::pair<std::u16string, std::string>> streams;
  std::vector<std::pair<std::u16string, std::shared_ptr<StorageData>>> children;
};

// Copying the struct alone would share the child nodes, and writes below a transacted storage
// would then show before its Commit.
std::shared_ptr<StorageData> DeepCopy(const StorageData& data) {
  auto copy = std::make_shared<StorageData>();
  copy->streams = data.streams;
  for (const auto& [name, child] : data.children) copy->children.emplace_back(name, DeepCopy(*child));
  return copy;
}

// Names match exactly, including case; if a name occurs twice, the first entry is found. The
// iterator must be used before the list grows.
template <typename Pairs>
auto Find(Pairs& pairs, const std::u16string& name) {
  for (auto it = pairs.begin(); it != pairs.end(); ++it)
    if (it->first == name) return it;
  return pairs.end();
}

// ---- the file image ------------------------------------------------------------

void PutLength(std::string& out, size_t n) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((n >> (8 * k)) & 0xFF);
}
void PutBytes(std::string& out, const std::string& bytes) {
  PutLength(out, bytes.size());
  out += bytes;
}
// Must write in the order that ImageReader::Storage reads. An empty storage takes 8 bytes, its two
// zero counts, so the image of an empty root is 16 bytes with magic and version.
void PutStorage(std::string& out, const StorageData& data) {
  PutLength(out, data.streams.size());
  for (const auto& [name, bytes] : data.streams) {
    PutBytes(out, compat_com::Utf8FromUtf16(name));
    PutBytes(out, bytes);
  }
  PutLength(out, data.children.size());
  for (const auto& [name, child] : data.children) {
    PutBytes(out, compat_com::Utf8FromUtf16(name));
    PutStorage(out, *child);
  }
}

// Consumes the view from the front; the bytes must outlive the reader. After a false result the
// position and the partly filled tree are of no use, and the caller drops both.
class ImageReader {
 public:
  explicit ImageReader(std::string_view bytes) : in_(bytes) {}

  bool Header() {
    if (in_.size() < 8 || in_.substr(0, 4) != std::string_view(kMagic, 4)) return false;
    in_.remove_prefix(4);
    uint32_t version = 0;
    return Length(version) && version == kVersion;
  }

  bool Storage(StorageData& data, int depth) {
    uint32_t streams = 0, children = 0;
    // The root is depth 0, so a storage at depth 8 is still read and one at depth 9 fails the
    // whole image. This also bounds the recursion on nested input.
    if (depth > kMaxDepth || !Length(streams)) return false;
    // The count is not used to reserve memory: a count larger than the data ends in a failed read
    // once the bytes run out.
    for (uint32_t k = 0; k < streams; ++k) {
      std::string name, bytes;
      if (!Bytes(name) || !Bytes(bytes)) return false;
      data.streams.emplace_back(compat_com::Utf16FromUtf8(name), std::move(bytes));
    }
    if (!Length(children)) return false;
    for (uint32_t k = 0; k < children; ++k) {
      std::string name;
      auto child = std::make_shared<StorageData>();
      if (!Bytes(name) || !Storage(*child, depth + 1)) return false;
      data.children.emplace_back(compat_com::Utf16FromUtf8(name), std::move(child));
    }
    return true;
  }

  bool AtEnd() const { return in_.empty(); }

 private:
  bool Length(uint32_t& n) {
    if (in_.size() < 4) return false;
    n = 0;
    // The cast through unsigned char keeps a byte such as 0xFF from being sign-extended and
    // setting the higher bits of n.
    for (int k = 0; k < 4; ++k) n |= static_cast<uint32_t>(static_cast<unsigned char>(in_[k])) << (8 * k);
    in_.remove_prefix(4);
    return true;
  }
  bool Bytes(std::string& out) {
    uint32_t n = 0;
    // The length is checked against what is left before anything is allocated for it.
    if (!Length(n) || n > in_.size()) return false;
    out.assign(in_.substr(0, n));
    in_.remove_prefix(n);
    return true;
  }

  std::string_view in_;
};

// ---- the storages ----------------------------------------------------------------

// A storage over a node of the tree. Transacted: works on a copy, which
// Commit puts in the node's place. Read-only: refuses to change anything.
class CStorage final : public compat_com::ComObject<IStorage, IRootStorage> {
 public:
  // Without transacted both pointers name the same node, which Commit uses to tell the two cases
  // apart.
  CStorage(std::shared_ptr<StorageData> node, bool transacted, bool readOnly, bool root)
      : node_(std::move(node)),
        working_(transacted ? DeepCopy(*node_) : node_),
        readOnly_(readOnly),
        root_(root) {}

  HRESULT CreateStorage(const char16_t* name, DWORD mode, IStorage** out) override {
    if (!name || !out) return E_POINTER;
    *out = nullptr;
    if (readOnly_) return STG_E_ACCESSDENIED;
    auto it = Find(working_->children, name);
    if (it != working_->children.end() && !(mode & STGM_CREATE)) return STG_E_ACCESSDENIED;
    auto child = std::make_shared<StorageData>();
    // With STGM_CREATE an existing sub-storage is replaced by an empty node. A storage still open
    // on the old node keeps it alive, but its writes no longer reach this tree.
    if (it != working_->children.end()) it->second = child;
    else working_->children.emplace_back(name, child);
    *out = new CStorage(child, (mode & STGM_TRANSACTED) != 0, false, false);
    return S_OK;
  }

  HRESULT OpenStorage(const char16_t* name, DWORD mode, IStorage** out) override {
    if (!name || !out) return E_POINTER;
    *out = nullptr;
    const bool write = (mode & STGM_READWRITE) != 0;
    if (write && readOnly_) return STG_E_ACCESSDENIED;
    auto it = Find(working_->children, name);
    if (it == working_->children.end()) return STG_E_FILENOTFOUND;
    *out = new CStorage(it->second, (mode & STGM_TRANSACTED) != 0, !write, false);
    return S_OK;
  }

  HRESULT WriteStream(const char16_t* name, const std::string& bytes) override {
    if (!name) return E_POINTER;
    if (readOnly_) return STG_E_ACCESSDENIED;
    auto it = Find(working_->streams, name);
    if (it != working_->streams.end()) it->second = bytes;
    else working_->streams.emplace_back(name, bytes);
    return S_OK;
  }

  HRESULT ReadStream(const char16_t* name, std::string* bytes) override {
    if (!name || !bytes) return E_POINTER;
    auto it = Find(working_->streams, name);
    if (it == working_->streams.end()) return STG_E_FILENOTFOUND;
    *bytes = it->second;
    return S_OK;
  }

  HRESULT Commit(DWORD) override {
    if (readOnly_) return STG_E_ACCESSDENIED;
    // Replaces the contents of the node, not the pointer, so the parent's list and other views see
    // the result. The deep copy keeps later changes to working_ out of the committed state; a
    // direct storage has nothing to do here.
    if (working_ != node_) *node_ = *DeepCopy(*working_);
    return S_OK;
  }

  HRESULT Stat(STATSTG* stat) override {
    if (!stat) return E_POINTER;
    stat->name = fileName_;
    return S_OK;
  }

  HRESULT SwitchToFile(const char16_t* name) override {
    fileName_ = name ? name : u"";
    return S_OK;
  }

  // What the file image holds: the committed state.
  const StorageData& Committed() const { return *node_; }

 protected:
  // Only a root storage is an IRootStorage.
  bool Withholds(REFIID iid) const override { return iid == IID_IRootStorage && !root_; }

 private:
  ~CStorage() override = default;

  std::shared_ptr<StorageData> node_;
  std::shared_ptr<StorageData> working_;
  bool readOnly_;
  bool root_;
  std::u16string fileName_;
};

class CStorageObject final : public compat_com::ComObject<IApcStorageFactory, IApcStorageBytes> {
 public:
  // A root storage is kept as a whole: it is not transacted itself.
  HRESULT CreateNew(DWORD mode, IStorage** out) override {
    if (!out) return E_POINTER;
    *out = new CStorage(std::make_shared<StorageData>(), false, (mode & STGM_READWRITE) == 0, true);
    return S_OK;
  }

  HRESULT OpenOverBytes(VARIANT* bytes, DWORD mode, IStorage** out) override {
    if (!bytes || !out) return E_POINTER;
    *out = nullptr;
    // Takes only a one-dimensional array of bytes held by the variant itself; the lower bound does
    // not matter, as the data is read from its start.
    if (bytes->vt != (VT_ARRAY | VT_UI1) || !bytes->parray || SafeArrayGetDim(bytes->parray) != 1)
      return E_INVALIDARG;
    const size_t size = bytes->parray->rgsabound[0].cElements;
    if (size > kMaxProjectFileBytes) return STG_E_DOCFILETOOLARGE;
    void* data = nullptr;
    if (HRESULT hr = SafeArrayAccessData(bytes->parray, &data); FAILED(hr)) return hr;
    std::shared_ptr<StorageData> root;
    bool valid = false;
    // The array is locked while it is parsed, so running out of memory is caught here to unlock it
    // before returning.
    try {
      root = std::make_shared<StorageData>();
      ImageReader reader(std::string_view(static_cast<const char*>(data), size));
      // Bytes left over after the root storage make the image invalid too.
      valid = reader.Header() && reader.Storage(*root, 0) && reader.AtEnd();
    } catch (const std::bad_alloc&) {
      SafeArrayUnaccessData(bytes->parray);
      return E_OUTOFMEMORY;
    }
    SafeArrayUnaccessData(bytes->parray);
    if (!valid) return STG_E_INVALIDHEADER;
    *out = new CStorage(std::move(root), false, (mode & STGM_READWRITE) == 0, true);
    return S_OK;
  }

  HRESULT GetBytes(IStorage* storage, VARIANT* out) override {
    if (!storage || !out) return E_POINTER;
    // Only storages of this runtime have an image.
    const CStorage* own = dynamic_cast<const CStorage*>(storage);
    if (!own) return E_INVALIDARG;
    std::string image(kMagic, 4);
    PutLength(image, kVersion);
    // Uncommitted changes of a transacted storage are left out. A sub-storage may be passed as
    // well and becomes the root of its image.
    PutStorage(image, own->Committed());
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(image.size()));
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::copy(image.begin(), image.end(), static_cast<char*>(data));
    SafeArrayUnaccessData(array);
    // VariantInit does not free what the variant held, so the caller must pass one that owns
    // nothing. The array then belongs to the caller.
    VariantInit(out);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = array;
    return S_OK;
  }

 private:
  ~CStorageObject() override = default;
};

}  // namespace

HRESULT CreateStorageObject(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  CStorageObject* object = new CStorageObject;
  const HRESULT hr = object->QueryInterface(iid, out);
  // Gives up the creating reference: on success the one from QueryInterface keeps the object, on
  // failure this destroys it.
  object->Release();
  return hr;
}

}  // namespace compat_vba

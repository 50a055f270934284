// The library's support modules: memory manager, OS wrapper, version
// checks, string driver, the port drivers' base, unit manager, list builder, tee reporter, message
// catalogue, state store and language module.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kpx/isvector.h"
#include "kpx/language.h"
#include "kpx/listbuilder.h"
#include "kpx/mcat.h"
#include "kpx/memmgr.h"
#include "kpx/os.h"
#include "kpx/portdriver.h"
#include "kpx/scum.h"
#include "kpx/strdrv.h"
#include "kpx/tee.h"
#include "kpx/versions.h"
#include "test_language.h"

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own memory manager.
// The modules are locals of the test body and are destroyed before mm_, which they need to give
// their memory back.
class ModuleTest : public ::testing::Test {
 protected:
  Kpx_Ptr<Kpx_MemMgr> mm_ = Kpx_MemMgr::Create();
};

// A descriptor holds plain function pointers, so the version number is a template argument:
// VersionIs<401> is a function of its own that reports 401.
template <int V>
int VersionIs(const void*) {
  return V;
}
// Fills the second function slot of the descriptors below and answers with an error code.
Kpx_Happening NoSecond(const void*) { return hap_badArgument; }

// ---- Memory manager and OS wrapper ---------------------------------------------

TEST_F(ModuleTest, MemoryManagerGivesZeroFilledBlocks) {
  auto* block = static_cast<unsigned char*>(mm_->Allocate(64));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(std::all_of(block, block + 64, [](unsigned char c) { return c == 0; }));
  mm_->Free(block);
  EXPECT_EQ(mm_->AllocateArray(SIZE_MAX / 2, 4), nullptr);  // count x size overflows
  auto* array = static_cast<int*>(mm_->AllocateArray(8, sizeof(int)));
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array[7], 0);
  // The result replaces the old pointer because the block may move when it grows.
  array = static_cast<int*>(mm_->Reallocate(array, 16 * sizeof(int)));
  ASSERT_NE(array, nullptr);
  mm_->Free(array);
  EXPECT_STREQ(Kpx_VersionText(Kpx_ModuleId::parser), "KPX Rev: 4.03; scpi_lp Rev 3.11");
  EXPECT_STREQ(Kpx_VersionText(Kpx_ModuleId::memoryManager), "KPX Rev: 4.01; simple memory manager Rev 3.20");
}

// The hundreds are the major number: 312 and 305 are both major 3. The minor part may be lower or
// higher, so 399 passes, while 400 and 299 fail although 299 is numerically closer to 312 than 399
// is.
TEST(KpxVersion, MajorNumbersMustAgree) {
  EXPECT_TRUE(Kpx_VersionAccepted(312, 305));
  EXPECT_TRUE(Kpx_VersionAccepted(312, 399));
  EXPECT_FALSE(Kpx_VersionAccepted(312, 400));
  EXPECT_FALSE(Kpx_VersionAccepted(312, 299));
}

TEST(KpxOs, EventsResetThemselves) {
  auto mm = Kpx_MemMgr::Create();
  // The event is declared after the manager it was created from, so it is destroyed first.
  Kpx_OsEventPtr owned = Kpx_OsEventCreate(*mm);
  ASSERT_NE(owned, nullptr);
  Kpx_OsEvent* event = owned.get();
  EXPECT_EQ(Kpx_OsEventPoll(event), kpx_osFailure);  // not signalled at first
  EXPECT_EQ(Kpx_OsEventSet(event), 0);
  EXPECT_EQ(Kpx_OsEventWait(event, 0), 0);
  EXPECT_EQ(Kpx_OsEventPoll(event), kpx_osFailure);  // the wait consumed it
  // It does not matter whether the thread sets the event before or after the wait begins, since a
  // signal stays until a wait consumes it.
  std::thread setter([event] { Kpx_OsEventSet(event); });
  EXPECT_EQ(Kpx_OsEventWait(event, kpx_osInfinite), 0);
  setter.join();
  EXPECT_EQ(Kpx_OsEventWait(event, 5), kpx_osFailure);  // timed out
}

TEST(KpxOs, NamedLocksAreSharedByName) {
  Kpx_OsLock* a = Kpx_OsLockCreate("shrLk");
  Kpx_OsLock* b = Kpx_OsLockCreate("shrLk");
  Kpx_OsLock* other = Kpx_OsLockCreate("isLk");
  ASSERT_TRUE(a && b && other);
  EXPECT_TRUE(Kpx_OsLockSame(a, b));
  EXPECT_FALSE(Kpx_OsLockSame(a, other));
  EXPECT_EQ(Kpx_OsLockCreate(""), nullptr);

  // Held through one handle, the lock is busy for another thread through the
  // other handle, and recursive for its holder.
  ASSERT_EQ(Kpx_OsLockAcquire(a), 0);
  // The same thread takes the lock a second time through the other handle. The depth is now two,
  // which is why two releases succeed further down and the third fails.
  EXPECT_EQ(Kpx_OsLockAcquireTimed(b, 0), 0);
  std::atomic<int> tried{-1};
  // The short timeout makes the attempt return while this thread still holds the lock. An untimed
  // acquire would leave the join below waiting forever.
  std::thread t([&] { tried = Kpx_OsLockAcquireTimed(b, 10); });
  t.join();
  EXPECT_EQ(tried, kpx_osFailure);
  // Only the holder may release.
  std::thread u([&] { tried = Kpx_OsLockRelease(a); });
  u.join();
  EXPECT_EQ(tried, kpx_osFailure);
  // The releases may go through either handle, as both lead to one lock and one depth count.
  EXPECT_EQ(Kpx_OsLockRelease(b), 0);
  EXPECT_EQ(Kpx_OsLockRelease(a), 0);
  EXPECT_EQ(Kpx_OsLockRelease(a), kpx_osFailure);  // no longer held

  // A waiter gets the lock as soon as it is released.
  ASSERT_EQ(Kpx_OsLockAcquire(a), 0);
  // The waiter must release the lock itself, because only the holding thread can.
  std::thread waiter([&] {
    tried = Kpx_OsLockAcquire(b);
    Kpx_OsLockRelease(b);
  });
  // The pause gives the waiter time to block. If it starts later it finds the lock free, and the
  // test still passes.
  Kpx_OsSleep(5);
  Kpx_OsLockRelease(a);
  waiter.join();
  EXPECT_EQ(tried, 0);
  // Handles are closed one by one, including both of those that share a lock.
  Kpx_OsLockClose(a);
  Kpx_OsLockClose(b);
  Kpx_OsLockClose(other);
}

// ---- String driver ----------------------------------------------------------------

TEST_F(ModuleTest, StringDriverWideInputCarriesStreamEvents) {
  Kpx_Ptr<Kpx_StringDriver> d(Kpx_StringDriver::Create(*mm_));
  ASSERT_TRUE(d);
  const char16_t input[] = {'A', 0x0101, 0};
  // Without a length the input ends at the zero cell. The overload with a length, used further
  // down, needs no zero.
  d->SetInput(input);
  EXPECT_EQ(d->ReadCode(), u'A');
  EXPECT_EQ(d->ReadCode(), kpx_codeNewlineEnd);
  EXPECT_EQ(d->ReadCode(), kpx_codeEndOfFile);
  EXPECT_EQ(d->ReadCode(), kpx_codeEndOfFile);
  // The end of file may be read repeatedly but counts as one step. After A, newline and two reads
  // of the end, the first push-back undoes the end and the second the newline, so the newline is
  // read again.
  d->PushBackCode();
  d->PushBackCode();
  EXPECT_EQ(d->ReadCode(), kpx_codeNewlineEnd);

  // Block reads stop before an event.
  const char16_t block[] = {'x', 'y', 0x0101, 'z'};
  d->SetInput(block, 4);
  uint8_t bytes[8] = {};
  // Eight bytes are asked for and two returned. The event itself is not consumed, so the next
  // ReadCode delivers it.
  EXPECT_EQ(d->ReadBlock(bytes, 8), 2u);
  EXPECT_EQ(d->ReadCode(), kpx_codeNewlineEnd);

  // Byte mode reads bytes 0 to 255.
  d->SetInput("\xff\x01");
  EXPECT_EQ(d->ReadCode(), 0xFF);
  EXPECT_EQ(d->ReadBlock(bytes, 8), 1u);
  EXPECT_EQ(bytes[0], 1);
}

// One place of the buffer is kept for the terminating zero, so four chars hold three codes. A
// block that does not fit is cut, not refused: after a, only b and c of bcdef are stored.
TEST_F(ModuleTest, StringDriverOutputStopsAtItsCapacity) {
  Kpx_Ptr<Kpx_StringDriver> d(Kpx_StringDriver::Create(*mm_));
  char out[4];
  d->SetOutput(out, sizeof out);
  d->WriteCode('a');
  d->WriteBlock(reinterpret_cast<const uint8_t*>("bcdef"), 5);
  EXPECT_EQ(d->OutputCount(), 3u);
  d->WriteCode('z');  // full: dropped
  EXPECT_EQ(d->OutputCount(), 3u);
  EXPECT_STREQ(out, "abc");

  // A wide buffer keeps the whole code 0x010A, so the END mark survives next to the newline.
  char16_t wide[4];
  d->SetOutput(wide, 4);
  d->WriteCode(kpx_codeOutNewlineEnd);
  EXPECT_EQ(wide[0], 0x010A);
  EXPECT_EQ(wide[1], 0);
  // In byte mode a code above 255 keeps its low byte.
  d->SetOutput(out, sizeof out);
  d->WriteCode(kpx_codeOutNewlineEnd);
  EXPECT_EQ(out[0], '\n');
}

// ---- Port driver base ---------------------------------------------------------------

// A manager that knows which blocks are out.
class CountingMemMgr final : public Kpx_MemMgr {
 public:
  // Each block handed out is noted by its address, so live shows what has not been given back yet.
  void* Allocate(size_t size) override {
    void* block = Kpx_MemMgr::Allocate(size);
    live.push_back(block);
    return block;
  }
  // The entry is removed while the pointer is still valid, and only then is the block freed.
  void Free(void* block) override {
    std::erase(live, block);
    Kpx_MemMgr::Free(block);
  }
  std::vector<void*> live;
};

// A port driver with only what a driver must have, recording the items its
// Control passes on and the bytes written.
class ItemDriver final : public Kpx_PortDriver {
 public:
  // The list passed to the base holds the only names under which functions can be registered with
  // this driver.
  explicit ItemDriver(Kpx_MemMgr& mm) : Kpx_PortDriver(mm, {"DCASNotify", "SRQCNotify"}) {}
  int Version() const override { return 1; }
  Kpx_Code ReadCode() override { return kpx_codeEndOfFile; }
  void PushBackCode() override {}
  size_t ReadBlock(uint8_t*, size_t) override { return 0; }
  Kpx_Happening WriteCode(Kpx_Code) override { return 0; }
  // Only the length is added up; the bytes themselves are not kept.
  Kpx_Happening WriteBlock(const uint8_t*, size_t n) override {
    written += n;
    return 0;
  }
  // The base's Control, which has no argument, ends up here too, so items shows both ways in.
  Kpx_Happening ControlWith(uint32_t item, intptr_t argument) override {
    items.emplace_back(item, argument);
    return 0;
  }
  // Gives the test a way to fire the notification, with a value it can recognise in the registered
  // function.
  void DeviceClear() { Notify("DCASNotify", 7, "clear"); }

  std::vector<std::pair<uint32_t, intptr_t>> items;
  size_t written = 0;
};

// Record is static so that it fits a plain function pointer. It finds its object again through the
// context pointer given at registration.
struct Notified {
  int calls = 0;
  int32_t value = 0;
  static void Record(void* context, int32_t value, const char*) {
    auto* n = static_cast<Notified*>(context);
    ++n->calls;
    n->value = value;
  }
};

TEST(PortDriverBase, KeepsTheFunctionsOfItsNamesOnlyAndCallsThem) {
  CountingMemMgr mm;
  Kpx_Ptr<ItemDriver> d(Kpx_New<ItemDriver>(mm, mm));
  Notified clear;
  Notified other;
  EXPECT_EQ(d->RegisterFunction("DCASNotify", &Notified::Record, &clear), 0);
  // The driver was not built with this name, so the registration is refused, and other must stay
  // at zero calls.
  EXPECT_EQ(d->RegisterFunction("ErrorNotify", &Notified::Record, &other), hap_notSupported);
  // The context starts with a wrong address, so each lookup has to overwrite it: with &clear for
  // the registered name and with null for the unknown one.
  void* context = &other;
  EXPECT_EQ(d->GetFunction("DCASNotify", &context), &Notified::Record);
  EXPECT_EQ(context, &clear);
  EXPECT_EQ(d->GetFunction("ErrorNotify", &context), nullptr);
  EXPECT_EQ(context, nullptr);
  // The caller may pass null when it does not want the context.
  EXPECT_EQ(d->GetFunction("SRQCNotify", nullptr), nullptr);  // a name of its own, not registered
  d->DeviceClear();
  EXPECT_EQ(clear.calls, 1);
  EXPECT_EQ(clear.value, 7);
  EXPECT_EQ(other.calls, 0);
}

TEST(PortDriverBase, TakesTheReporterHandleOnlyAndPassesControlOnWithoutArgument) {
  CountingMemMgr mm;
  Kpx_Ptr<ItemDriver> d(Kpx_New<ItemDriver>(mm, mm));
  Kpx_Ptr<Kpx_TeeReporter> reporter = Kpx_TeeReporter::Create(mm, 1);
  EXPECT_EQ(d->Connect("hapreporter", reporter.get()), 0);
  // The object is the same one accepted a line earlier, so it is the name that gets it refused.
  EXPECT_EQ(d->Connect("scpi", reporter.get()), hap_notSupported);
  EXPECT_EQ(d->Get("hapreporter"), reporter.get());
  EXPECT_EQ(d->Get("scpi"), nullptr);
  EXPECT_EQ(d->Control(kpx_controlInputReset), 0);
  EXPECT_EQ(d->ControlWith(kpx_controlBusAddress, 5), 0);
  // The first item came through Control and carries the argument 0; the second kept its own
  // argument 5.
  EXPECT_EQ(d->items, (std::vector<std::pair<uint32_t, intptr_t>>{{kpx_controlInputReset, 0}, {kpx_controlBusAddress, 5}}));
  const uint8_t bytes[3] = {1, 2, 3};
  // The driver defines no WriteBlock2, so the base has to lead the bytes to WriteBlock, where the
  // three are counted.
  EXPECT_EQ(d->WriteBlock2(bytes, 3), 0);
  EXPECT_EQ(d->written, 3u);
  EXPECT_EQ(d->Open(), hap_notSupported);  // its port opens it
  EXPECT_EQ(d->StatusText(kpx_statusHostName), nullptr);
  int answer = 42;
  // Call runs the function with the given pointer and returns its result unchanged, here the 42
  // read from answer.
  EXPECT_EQ(d->Call([](void* user) { return static_cast<Kpx_Happening>(*static_cast<int*>(user)); }, &answer), 42);
}

// Destroy frees the whole driver through the manager it was made with.
TEST(PortDriverBase, DestroyGivesTheDriversBlockBack) {
  CountingMemMgr mm;
  // A raw pointer is used because the test calls Destroy itself; an owning pointer would do so a
  // second time.
  ItemDriver* d = Kpx_New<ItemDriver>(mm, mm);
  // The driver takes exactly one block, and that block's address is the driver's own.
  ASSERT_EQ(mm.live, std::vector<void*>{d});
  d->Destroy();
  EXPECT_TRUE(mm.live.empty());
}

// ---- Unit manager --------------------------------------------------------------------

TEST_F(ModuleTest, UnitManagerChecksItsDescriptor) {
  // The manager reports version 400, so a descriptor of version 401 is accepted and one of 310,
  // another major number, is not.
  const Scum_UnitDescriptor v401{{VersionIs<401>, NoSecond}};
  const Scum_UnitDescriptor v310{{VersionIs<310>, NoSecond}};
  Kpx_Ptr<Scum_UnitManager> scum(Scum_UnitManager::Create(*mm_, &v401));
  ASSERT_TRUE(scum);
  EXPECT_EQ(scum->Version(), 400);
  EXPECT_EQ(Scum_UnitManager::Create(*mm_, &v310), nullptr);
  EXPECT_EQ(scum->Connect("", nullptr), hap_noPortName);
  EXPECT_EQ(scum->Connect("color", nullptr), hap_notSupported);
  // The handle is checked for what it is, not only for its name: a memory manager cannot serve as
  // a state store.
  EXPECT_EQ(scum->Connect("istate", mm_.get()), hap_badArgument);  // not a state store
  EXPECT_EQ(scum->Connect("memmgr", mm_.get()), 0);
  EXPECT_EQ(scum->Get("memmgr"), mm_.get());
}

// The value is rounded half away from zero first and checked against the range afterwards. So
// 32767.4 becomes 32767 without complaint, while 32767.5 rounds to 32768, is clamped and reported.
// Likewise -0.4 fits an unsigned type as 0, but -0.5 rounds to -1. A scale of 3 multiplies by a
// thousand: 1.5 gives 1500.
TEST(ScumNumbers, FromFloat64RoundsAndClamps) {
  struct Case {
    double value;
    unsigned type;
    int scale;
    int64_t expected;
    Kpx_Happening result;
  } cases[] = {
      {4294967295.4, kpx_uint32, 0, 4294967295, 0},
      {4294967295.5, kpx_uint32, 0, 4294967295, hap_dataOutOfRange},
      {-0.4, kpx_uint32, 0, 0, 0},
      {-0.5, kpx_uint32, 0, 0, hap_dataOutOfRange},
      {32767.4, kpx_int16, 0, 32767, 0},
      {32767.5, kpx_int16, 0, 32767, hap_dataOutOfRange},
      {-32768.5, kpx_int16, 0, -32768, hap_dataOutOfRange},
      {-2.5, kpx_int8, 0, -3, 0},
      {200, kpx_int8, 0, 127, hap_dataOutOfRange},
      {255.49, kpx_uint8, 0, 255, 0},
      {1.5, kpx_int32, 3, 1500, 0},
      {1e19, kpx_int64, 0, INT64_MAX, hap_dataOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // One int64 gives enough room for any of the integer types. It is read back through the same
    // type, so only the bytes which that type uses count.
    int64_t raw = 0;
    EXPECT_EQ(Scum_FromFloat64(c.value, c.type, c.scale, &raw), c.result);
    double back = 0;
    ASSERT_EQ(Scum_ToFloat64(&raw, c.type, 0, &back), 0);
    // Expected values are compared as doubles because INT64_MAX has no exact double and is rounded
    // on both sides.
    EXPECT_EQ(back, static_cast<double>(c.expected));
  }
  float f = 0;
  EXPECT_EQ(Scum_FromFloat64(1e39, kpx_float32, 0, &f), hap_dataOutOfRange);
  EXPECT_EQ(f, 3.4028235e38f);
  // A magnitude too small for a normal float32 becomes zero without an error, unlike the overflow
  // above, which clamps and reports.
  EXPECT_EQ(Scum_FromFloat64(-1e-39, kpx_float32, 0, &f), 0);
  EXPECT_EQ(f, 0.0f);
  // The standard table has eleven entries, numbered 0 to 10, so type 11 has no conversion.
  EXPECT_EQ(Scum_FromFloat64(1, 11, 0, &f), hap_noConversion);
}

// A temperature in degrees Celsius: kelvin minus the state variable 0.
const uint16_t kOffsetVariable[] = {0};
// The shift names its variable by index and does not hold the number itself, so a conversion needs
// a connected state store to read the offset.
const Scum_StateTransform kCelsiusShift{Scum_Add, kOffsetVariable, 1};
const Scum_Unit kKelvin{{11, scum_standardTypeMap}, scum_standardConverters, nullptr, nullptr, 0, 0};
// The transformation leads from kelvin to Celsius by adding -273.15. Converting from Celsius has
// to undo it by subtracting.
const Scum_Unit kCelsius{{11, scum_standardTypeMap}, scum_standardConverters, &kCelsiusShift, nullptr, 0, 0};
const double kOffset = -273.15;
// The default value is the offset, so a newly created store already supplies it.
const Isv_Variable kOffsetVar[] = {{kpx_float64, 1, &kOffset, nullptr}};
const Isv_StateDescriptor kOffsetStore{{VersionIs<310>, NoSecond}, kOffsetVar, 1};
// A table without int8 conversions.
const uint8_t kNoInt8[11] = {255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const Scum_Unit kPartial{{11, kNoInt8}, scum_standardConverters, nullptr, nullptr, 0, 0};

TEST_F(ModuleTest, UnitManagerConvertsThroughTransformations) {
  Kpx_Ptr<Scum_UnitManager> scum(Scum_UnitManager::Create(*mm_, &kpx_test::UnitDescriptor()));
  const double celsius = 25;
  double kelvin = 0;
  // Without the state store the offset cannot be read: value unchanged, -81.
  EXPECT_EQ(scum->Convert(&kelvin, &celsius, kpx_float64, &kKelvin, kpx_float64, &kCelsius), hap_stateUnreadable);
  EXPECT_EQ(kelvin, 25);

  Kpx_Ptr<Isv_StateStore> store(Isv_StateStore::Create(*mm_, &kOffsetStore));
  ASSERT_TRUE(store);
  ASSERT_EQ(scum->Connect("istate", store.get()), 0);
  // The same call succeeds once the store is connected: 25 - (-273.15) = 298.15.
  EXPECT_EQ(scum->Convert(&kelvin, &celsius, kpx_float64, &kKelvin, kpx_float64, &kCelsius), 0);
  EXPECT_DOUBLE_EQ(kelvin, 298.15);
  // And back: kelvin to Celsius, into an int16.
  int16_t rounded = 0;
  // Transformation and rounding happen in one call. The sum may miss 25 by a tiny fraction in
  // floating point, and the int16 still gets 25.
  EXPECT_EQ(scum->Convert(&rounded, &kelvin, kpx_int16, &kCelsius, kpx_float64, &kKelvin), 0);
  EXPECT_EQ(rounded, 25);

  // Scales: a value of 1.5 in a unit of scale -6 is 1.5E6 in the base unit.
  const Scum_Unit mega{{11, scum_standardTypeMap}, scum_standardConverters, nullptr, nullptr, 0, -6};
  double base = 0;
  const double one5 = 1.5;
  EXPECT_EQ(scum->Convert(&base, &one5, kpx_float64, &kKelvin, kpx_float64, &mega), 0);
  EXPECT_EQ(base, 1.5e6);

  int8_t small = 0;
  // Three ways to have no conversion: a type the unit's table does not offer, a type number beyond
  // the table, and a missing unit. They share one error code.
  EXPECT_EQ(scum->Convert(&small, &one5, kpx_int8, &kPartial, kpx_float64, &kKelvin), hap_noConversion);
  EXPECT_EQ(scum->Convert(&base, &one5, 12, &kKelvin, kpx_float64, &kKelvin), hap_noConversion);
  EXPECT_EQ(scum->Convert(&base, &one5, kpx_float64, nullptr, kpx_float64, &kKelvin), hap_noConversion);
}

// ---- List builder -----------------------------------------------------------------

Kpx_Value Real(double d) {
  Kpx_Value v{};
  // Kind and number type are set together, since the list builder tells elements apart by type and
  // a kpx_float64 list must accept this value.
  v.kind = kpx_kindNumber;
  v.numType = kpx_float64;
  v.float64 = d;
  return v;
}

TEST_F(ModuleTest, ListBuilderKeepsElementsOfOneType) {
  Kpx_Ptr<Lp_ListBuilder> lists(Lp_ListBuilder::Create(*mm_));
  Lp_List list{};
  // An unknown element type is refused when the list is begun, before any value is looked at.
  EXPECT_EQ(lists->Begin(15, &list), hap_badArgument);
  ASSERT_EQ(lists->Begin(kpx_float64, &list), 0);
  bool empty = false;
  EXPECT_EQ(lists->IsEmpty(&list, &empty), 0);
  EXPECT_TRUE(empty);
  ASSERT_EQ(lists->Append(&list, Real(1.5)), 0);
  ASSERT_EQ(lists->Append(&list, Real(-2)), 0);
  Kpx_Value flag{};
  flag.kind = kpx_kindBoolean;
  flag.boolean = 1;
  EXPECT_EQ(lists->Append(&list, flag), hap_illegalListValue);
  // Two float64 elements of eight bytes make 16.
  EXPECT_EQ(list.byteCount, 16u);  // unchanged by the refused append
  EXPECT_EQ(lists->Finish(&list), 0);

  Kpx_Value v{};
  // Starts as true so that the first Next has to write false.
  bool last = true;
  ASSERT_EQ(lists->Next(&list, &v, &last), 0);
  EXPECT_EQ(v.float64, 1.5);
  EXPECT_FALSE(last);
  ASSERT_EQ(lists->Next(&list, &v, &last), 0);
  EXPECT_EQ(v.float64, -2);
  EXPECT_EQ(v.kind, kpx_kindNumber);
  // The end is announced together with the last element, so a caller can stop without running into
  // the error that a further Next returns.
  EXPECT_TRUE(last);
  EXPECT_EQ(lists->Next(&list, &v, &last), hap_notSupported);
  // The same Lp_List is begun again below, so its elements are freed first.
  lists->Free(&list);

  // Booleans and character data have their own element types.
  ASSERT_EQ(lists->Begin(kpx_boolean, &list), 0);
  EXPECT_EQ(lists->Append(&list, flag), 0);
  EXPECT_EQ(lists->Append(&list, Real(1)), hap_illegalListValue);
  // A list may be freed without having been finished.
  lists->Free(&list);
}

// ---- Tee reporter -------------------------------------------------------------------

class CountingSink final : public Kpx_HappeningSink {
 public:
  // The three report methods write different forms into seen, the number alone, number:text and
  // number#message, so one comparison shows which way a report came and in what order.
  int Version() const override { return 312; }
  // The sinks are local variables of the test, so there is nothing to free here.
  void Destroy() override {}
  bool Report(Kpx_Happening h) override {
    seen.push_back(std::to_string(h));
    return false;
  }
  bool ReportTextV(Kpx_Happening h, const char* format, va_list args) override {
    char text[64];
    // Formatting uses up the argument list. With two sinks attached, each needs its own copy from
    // the tee, or the second could not produce x=7 as well.
    vsnprintf(text, sizeof text, format, args);
    seen.push_back(std::to_string(h) + ":" + text);
    // The only report method here that returns true, so the test can see that the tee passes its
    // sinks' result on.
    return true;
  }
  bool ReportCatalogueV(Kpx_Happening h, int message, va_list) override {
    seen.push_back(std::to_string(h) + "#" + std::to_string(message));
    return false;
  }
  std::vector<std::string> seen;
};

TEST_F(ModuleTest, TeeReachesEveryOccupiedSlot) {
  Kpx_Ptr<Kpx_TeeReporter> tee(Kpx_TeeReporter::Create(*mm_, 20));
  ASSERT_TRUE(tee);
  EXPECT_EQ(tee->Version(), 310);
  CountingSink first, fourth;
  // For Attach, false means success. Slots 0 and 3 leave a gap, which shows that the tee does not
  // stop at the first empty slot.
  EXPECT_FALSE(tee->Attach(0, &first));
  EXPECT_FALSE(tee->Attach(3, &fourth));
  EXPECT_TRUE(tee->Attach(20, &first));  // outside the slots: refused
  EXPECT_FALSE(tee->Report(25005));
  EXPECT_TRUE(tee->ReportText(30005, "%s=%d", "x", 7));
  EXPECT_FALSE(tee->ReportCatalogue(-8, 12));
  const std::vector<std::string> expected{"25005", "30005:x=7", "-8#12"};
  EXPECT_EQ(first.seen, expected);
  EXPECT_EQ(fourth.seen, expected);
  // Attaching null empties the slot. The next report reaches only the other sink, which then has
  // four entries against three.
  tee->Attach(0, nullptr);
  tee->Report(1);
  EXPECT_EQ(first.seen.size(), 3u);
  EXPECT_EQ(fourth.seen.size(), 4u);
}

// ---- Message catalogue ------------------------------------------------------------

const char* const kGreeting[] = {"Hello", "Hallo"};
const char* const kOnlyGerman[] = {nullptr, "Nur Deutsch"};
// An entry holds the message number, its default language and its texts by language. Message 2 has
// no text in language 0, so its default is language 1.
const Mcat_Message kMessages[] = {{1, 0, kGreeting}, {2, 1, kOnlyGerman}};
const Mcat_Descriptor kCatalogue{{VersionIs<400>, NoSecond}, kMessages, 2, 2};

TEST_F(ModuleTest, CatalogueTextsByLanguage) {
  Kpx_Ptr<Mcat_Catalogue> cat(Mcat_Catalogue::Create(*mm_, &kCatalogue));
  ASSERT_TRUE(cat);
  EXPECT_STREQ(cat->Text(1), "Hello");
  EXPECT_STREQ(cat->Text(2), "Nur Deutsch");  // falls back to its default language
  // An unknown number gives an empty text, not null, so the result can be printed without a check.
  EXPECT_STREQ(cat->Text(3), "");
  EXPECT_EQ(cat->SetLanguage(1), 0);
  EXPECT_STREQ(cat->Text(1), "Hallo");
  // There are two languages, 0 and 1. 0x81 is refused as well, although its low bits alone would
  // give the valid index 1, and neither refusal changes the language set before.
  EXPECT_EQ(cat->SetLanguage(2), hap_badLanguageIndex);
  EXPECT_EQ(cat->SetLanguage(0x81), hap_badLanguageIndex);
  EXPECT_EQ(cat->Language(), 1);
  // The major number 3 does not match the catalogue's 4, so no catalogue is created.
  const Mcat_Descriptor old{{VersionIs<320>, NoSecond}, kMessages, 2, 2};
  EXPECT_EQ(Mcat_Catalogue::Create(*mm_, &old), nullptr);
}

// ---- State store ----------------------------------------------------------------------

const int16_t kDefaultLevel = 7;
// Variable 0 is an array of three int16 and has one default value for its elements: element 2
// reads 7 as well. The other two have no default.
const Isv_Variable kVariables[] = {{kpx_int16, 3, &kDefaultLevel, nullptr}, {kpx_int16, 1, nullptr, nullptr},
                                   {kpx_float64, 1, nullptr, nullptr}};
const Isv_StateDescriptor kStore{{VersionIs<305>, NoSecond}, kVariables, 3};
const Isv_StateDescriptor kEmptyStore{{VersionIs<310>, NoSecond}, nullptr, 0};

TEST_F(ModuleTest, StateStoreVariablesAndSignals) {
  Kpx_Ptr<Isv_StateStore> store(Isv_StateStore::Create(*mm_, &kStore));
  ASSERT_TRUE(store);
  std::vector<int32_t> signals;
  // The vector travels as the user pointer, because a lambda that captures something could not be
  // passed as a plain function pointer.
  store->RegisterFunction(
      "istateSignal", [](int32_t v, void* user) { static_cast<std::vector<int32_t>*>(user)->push_back(v); },
      &signals);
  int16_t value = 0;
  EXPECT_EQ(store->GetVariable(0, 2, &value), 0);
  EXPECT_EQ(value, 7);  // default
  const int16_t nine = 9;
  EXPECT_EQ(store->SetVariableLocked(0, 2, &nine), 0);
  // Writing the value that is already there must not signal again, so the two calls leave a single
  // entry in signals.
  EXPECT_EQ(store->SetVariableLocked(0, 2, &nine), 0);  // unchanged: no second signal
  EXPECT_EQ(signals, std::vector<int32_t>{0});
  // The array has elements 0 to 2, so index 3 is the first one refused.
  EXPECT_EQ(store->SetVariable(0, 3, &nine), hap_badArgument);  // no such element
  // The target comes first, then the source: element 2 of variable 0 goes to variable 1, which
  // then reads 9.
  EXPECT_EQ(store->CopyVariable(1, 0, 0, 2), 0);
  EXPECT_EQ(store->GetVariableLocked(1, 0, &value), 0);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(store->CopyVariable(2, 0, 0, 2), hap_badArgument);  // other type
  EXPECT_EQ(store->VariableType(2), kpx_float64);
  EXPECT_EQ(store->VariableType(3), hap_badArgument);
  EXPECT_EQ(store->Connect("ramHandle", mm_.get()), hap_badArgument);
  EXPECT_EQ(store->Connect("cargo", mm_.get()), 0);

  // Save and load, plainly and as differences from the defaults.
  Kpx_Ptr<Kpx_StringDriver> stream(Kpx_StringDriver::Create(*mm_));
  // The first round leaves the value at 9 again, so the second round has a difference from the
  // default to save.
  for (bool differences : {false, true}) {
    char buffer[256];
    stream->SetOutput(buffer, sizeof buffer);
    differences ? store->SaveDifferences(*stream) : store->Save(*stream);
    // The record is binary and may contain zero bytes, so it is copied by its count and not as a C
    // string.
    const std::string saved(buffer, stream->OutputCount());
    // Resetting brings back the 7, so a 9 read later can only come from the loaded record.
    store->ResetToDefaults();
    store->GetVariable(0, 2, &value);
    EXPECT_EQ(value, 7);
    stream->SetInput(saved.data(), saved.size());
    EXPECT_EQ(differences ? store->LoadDifferences(*stream) : store->Load(*stream), 0);
    store->GetVariable(0, 2, &value);
    EXPECT_EQ(value, 9);
    // A record of another length is refused.
    std::string bad = saved;
    bad[4] = 5;
    stream->SetInput(bad.data(), bad.size());
    // The refused load must not disturb the variables, because the next round saves them and
    // expects the 9.
    EXPECT_EQ(store->Load(*stream), hap_badArgument);
  }

  // This program's store has no variables but exists all the same.
  Kpx_Ptr<Isv_StateStore> empty(Isv_StateStore::Create(*mm_, &kEmptyStore));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->VariableExists(0));
  EXPECT_EQ(empty->Lock(), 0);
  EXPECT_EQ(empty->Unlock(), 0);
  // Separate stores share one lock by its name, so holding it in one store also keeps other
  // threads out of the other.
  EXPECT_TRUE(Kpx_OsLockSame(empty->LockHandle(), store->LockHandle()));  // one "isLk"
}

// ---- Language module ---------------------------------------------------------------------

const char* const kBothPorts[] = {"listBuilderHandle", "shared"};
// The name shared stands at index 0 here and at index 1 in kBothPorts, so the lookups by index
// below show which descriptor's list was used.
const char* const kCommonPorts[] = {"shared", "commonOnly"};
const Scpi_KeywordNode kNoKeywords{0, 0, -1, 0, nullptr};
const Scpi_KeywordDescriptor kCommands305{{VersionIs<305>, NoSecond}, &kNoKeywords, kBothPorts, 2};
const Scpi_KeywordDescriptor kCommon311{{VersionIs<311>, NoSecond}, &kNoKeywords, kCommonPorts, 2};
const Scpi_KeywordDescriptor kCommands400{{VersionIs<400>, NoSecond}, &kNoKeywords, kBothPorts, 2};

TEST_F(ModuleTest, LanguageModulePorts) {
  // A descriptor with major number 4 is refused, and so is a missing command descriptor in the
  // next line.
  EXPECT_EQ(Scpi_Language::Create(*mm_, &kCommands400, nullptr), nullptr);
  EXPECT_EQ(Scpi_Language::Create(*mm_, nullptr, &kCommon311), nullptr);
  Kpx_Ptr<Scpi_Language> lang(Scpi_Language::Create(*mm_, &kCommands305, &kCommon311));
  ASSERT_TRUE(lang);
  EXPECT_EQ(lang->Version(), 305);  // the lower of the two

  // Two managers serve merely as two different addresses to tell the connected handles apart.
  Kpx_MemMgr a, b;
  // Connecting to both succeeds if at least one of the lists has the name. The command side does
  // not have it and keeps returning null.
  EXPECT_EQ(lang->ConnectPort(Scpi_Language::both, "commonOnly", &a), 0);
  EXPECT_EQ(lang->GetPort(Scpi_Language::commands, "commonOnly"), nullptr);
  EXPECT_EQ(lang->GetPort(Scpi_Language::common, "commonOnly"), &a);
  EXPECT_EQ(lang->ConnectPort(Scpi_Language::both, "nowhere", &a), hap_notSupported);
  // The kind is checked before the name can help: shared exists, but 4 is not a valid kind.
  EXPECT_EQ(lang->ConnectPort(4, "shared", &a), hap_badArgument);
  // "shared" is listed by both: kind 3 prefers a common handle that differs.
  EXPECT_EQ(lang->ConnectPort(Scpi_Language::both, "shared", &a), 0);
  EXPECT_EQ(lang->Get("shared"), &a);
  // Now the two sides differ: commands keep &a and common has &b. Get returns the common one,
  // while asking for the command side still gives &a.
  EXPECT_EQ(lang->ConnectPort(Scpi_Language::common, "shared", &b), 0);
  EXPECT_EQ(lang->Get("shared"), &b);
  EXPECT_EQ(lang->GetPort(Scpi_Language::commands, "shared"), &a);
  EXPECT_EQ(lang->PortAt(&kCommands305, 1), &a);
  EXPECT_EQ(lang->PortAt(&kCommon311, 0), &b);
  // Each list has two names, so index 2 is past the end and gives null.
  EXPECT_EQ(lang->PortAt(&kCommands305, 2), nullptr);
}

}  // namespace

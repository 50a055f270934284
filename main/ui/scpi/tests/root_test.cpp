// The root node: every command applied with its ancestors refreshes the
// views once, unless display updating is off; the remembered hard key is
// forgotten either way. Queries and the program's leaf-only commands do
// not reach it.
#include "base/BrellEventHost.h"
#include "base/ProgramContext.h"
#include "fixture.h"
#include "tree_fixtures.h"

namespace common_test {
namespace {

class ViewRecorder : public BrellEvent::IEventHost {
 public:
  explicit ViewRecorder(CallLog& log) : log_(log) {}
  BrellEvent::IStatusWnd* GetStatusWnd() override { return nullptr; }
  BrellEvent::IApplicationEvents* GetApplication() override { return nullptr; }
  BrellEvent::IVbaHost* GetVba() override { return nullptr; }
  BrellEvent::IVbaEventWnd* GetVbaWnd() override { return nullptr; }
  void InvalidateView(const char* name) override { log_.Add(std::string("invalidate ") + name); }
  void UpdateView(const char* name) override { log_.Add(std::string("update ") + name); }

 private:
  CallLog& log_;
};

class RootTest : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    UseHost();
    Inst().Run([this] { BrellContext::Current().events = &views_; });
  }
  ViewRecorder views_{log_};
};

TEST_F(RootTest, EveryCommandRefreshesTheViewsOnce) {
  Client c = SocketClient();
  log_.Take();
  ASSERT_TRUE(c.Send("*CLS;*ESE 4\n"));
  EXPECT_EQ(c.Query("*ESE?;SYST:DATE?\n").substr(0, 3), "+4;");
  EXPECT_EQ(log_.Take(), (std::vector<std::string>{"update root", "ResetLastHardkey", "update root",
                                                   "ResetLastHardkey"}));
}

TEST_F(RootTest, WithDisplayUpdatingOffNoViewIsRefreshed) {
  Client c = SocketClient();
  EXPECT_EQ(Inst().Line("DISP:ENAB OFF"), "");
  log_.Take();
  ASSERT_TRUE(c.Send("*CLS\n"));
  EXPECT_EQ(c.Query("*OPC?\n"), "+1\n");
  EXPECT_EQ(log_.Take(), std::vector<std::string>{"ResetLastHardkey"});
  EXPECT_EQ(Inst().Line("DISP:ENAB ON"), "");
}

}  // namespace
}  // namespace common_test

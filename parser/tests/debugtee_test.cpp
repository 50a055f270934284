// The debug tee between a parser and its driver: pass-through as the ports
// use it, and the raw record, the formatted view and the error text while
// recording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kpx/debugtee.h"
#include "kpx/memmgr.h"
#include "kpx/parser.h"
#include "kpx/semeval.h"
#include "kpx/shr.h"
#include "kpx_session.h"

namespace {

using kpx_test::KpxSession;

// A session whose parser talks to its driver through a tee; the tee's
// functions record what they are given.
class TeeSession {
 public:
  explicit TeeSession(int mode) {
    tee_ = Scpi_Debugger::Create(s_.Memory(), &s_.Driver(), 1, 80, 20);
    tee_->SetMode(mode);
    tee_->Connect("hapreporter", &s_.Reporter());
    s_.Parser().Connect("inStream", tee_->Stream());
    s_.Parser().Connect("outStream", tee_->Stream());
    s_.Parser().Connect("scpiDebug", tee_.get());
    tee_->RegisterFunction(
        "FormattedSCPIData",
        [](const char* const* lines, int count, void* user) {
          auto& view = static_cast<TeeSession*>(user)->formatted;
          for (int i = 0; i < count; ++i) view.emplace_back(lines[i]);
        },
        this);
  }
  ~TeeSession() {
    s_.Parser().Connect("inStream", &s_.Driver());
    s_.Parser().Connect("outStream", &s_.Driver());
    s_.Parser().Connect("scpiDebug", nullptr);
  }
  void RecordRaw() {
    tee_->RegisterFunction(
        "RawSCPIData",
        [](Kpx_Driver*, const Dbg_RawRecord* record, void* user) {
          static_cast<TeeSession*>(user)->raw.emplace_back(std::string(record->input) + " | " + record->output);
        },
        this);
  }

  KpxSession& Session() { return s_; }
  Scpi_Debugger& Tee() { return *tee_; }
  std::vector<std::string> formatted;
  std::vector<std::string> raw;

 private:
  KpxSession s_;
  Kpx_Ptr<Scpi_Debugger> tee_;  // goes before the session it is wired into
};

TEST(DebugTeeTest, PassThroughChangesNothingAndCallsNothing) {
  KpxSession plain;
  TeeSession tee(Scpi_Debugger::dbg_passThrough);
  tee.RecordRaw();
  for (const char* message : {"TEST:REAL 1000;REAL?", "TEST:BLOC #13abc;BLOC?", "FOO:BAR 1", "SYST:ERR?"}) {
    SCOPED_TRACE(message);
    EXPECT_EQ(tee.Session().Send(message), plain.Send(message));
  }
  EXPECT_TRUE(tee.raw.empty());
  EXPECT_TRUE(tee.formatted.empty());
  char text[80] = "x";
  EXPECT_FALSE(tee.Tee().ErrorText(text, sizeof text));
  EXPECT_STREQ(text, "");
}

TEST(DebugTeeTest, TheRawRecordEscapesStreamEventsAndTheEscapeCharacter) {
  TeeSession tee(Scpi_Debugger::dbg_record);
  tee.RecordRaw();
  tee.Session().Send("SENS:FREQ?");
  tee.Session().Send("TEST:STR 'a~b';STR?");
  // One record per message unit; the end of the session's input (each
  // Send ends it) is recorded as well.
  EXPECT_EQ(tee.raw, (std::vector<std::string>{
                         "SENS:FREQ?~n | +0.00000000000E+000~n",
                         "~e | ",
                         "TEST:STR 'a~~b'; | ",
                         "STR?~n | \"a~~b\"~n",
                     }));
}

TEST(DebugTeeTest, AnErrorIsMarkedInItsExplanatoryTextAndTheFormattedView) {
  TeeSession tee(Scpi_Debugger::dbg_record);
  tee.Session().Send("TEST:REAL 1;NOPE 2");
  EXPECT_EQ(tee.Session().Errors(), std::vector<std::string>{"-113,\"Undefined header;NOPE<Err> 2\""});
  EXPECT_EQ(tee.formatted, (std::vector<std::string>{
                               "> TEST:REAL 1;",
                               "> NOPE 2",
                               "?    ^",
                               "? -113, Undefined header",
                               "! <NL+END>",
                           }));
}

TEST(DebugTeeTest, AnErrorAtTheVeryStartIsMarkedOnABlank) {
  TeeSession tee(Scpi_Debugger::dbg_recordQuiet);
  tee.Tee().NoteError(-32);
  tee.Tee().NoteError(-6);  // only the first error of a message counts
  EXPECT_STREQ(tee.Tee().Record().input, " ");
  EXPECT_EQ(tee.Tee().Record().errorPosition, 0);
  EXPECT_EQ(tee.Tee().Record().happening, -32);
  char text[80];
  EXPECT_TRUE(tee.Tee().ErrorText(text, sizeof text));
  EXPECT_STREQ(text, " <Err>");
}

TEST(DebugTeeTest, QuietRecordingKeepsTheErrorTextButDeliversNothing) {
  TeeSession tee(Scpi_Debugger::dbg_recordQuiet);
  tee.RecordRaw();
  tee.Session().Send("TEST:REAL 1;NOPE 2");
  EXPECT_TRUE(tee.raw.empty());
  EXPECT_EQ(tee.Session().Errors(), std::vector<std::string>{"-113,\"Undefined header;NOPE<Err> 2\""});
}

// Mode changes: from pass-through the record starts empty; between the
// recording modes the raw lines stay.
TEST(DebugTeeTest, ModeChanges) {
  TeeSession tee(Scpi_Debugger::dbg_passThrough);
  Scpi_Debugger& t = tee.Tee();
  t.SetMode(Scpi_Debugger::dbg_record);
  Kpx_Driver& stream = *t.Stream();
  stream.WriteBlock(reinterpret_cast<const uint8_t*>("ab"), 2);
  t.SetMode(Scpi_Debugger::dbg_recordQuiet);
  EXPECT_STREQ(t.Record().output, "ab");
  t.SetMode(Scpi_Debugger::dbg_record);
  EXPECT_STREQ(t.Record().output, "ab");
  t.SetMode(7);  // not a mode: nothing changes
  EXPECT_EQ(t.GetMode(), Scpi_Debugger::dbg_record);
  t.MessageBoundary(true);  // no input recorded: the output line stays
  EXPECT_STREQ(t.Record().output, "ab");
  t.SetMode(Scpi_Debugger::dbg_passThrough);
  t.SetMode(Scpi_Debugger::dbg_record);
  EXPECT_STREQ(t.Record().output, "");
}

TEST(DebugTeeTest, OnlyTheKnownNamesAreTaken) {
  TeeSession tee(Scpi_Debugger::dbg_record);
  EXPECT_EQ(tee.Tee().Connect("stream", &tee.Session().Reporter()), hap_badArgument);
  EXPECT_EQ(tee.Tee().RegisterFunction("Other", Scpi_Debugger::RawFunction{}, nullptr), hap_badArgument);
  KpxSession plain;
  EXPECT_EQ(Scpi_Debugger::Create(plain.Memory(), &plain.Driver(), 0, 80, 20), nullptr);  // wraps in place: refused
}

}  // namespace

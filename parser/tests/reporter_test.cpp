// The happening reporter: the error queue with its explanatory texts, the
// status registers with their filters and summaries, the status byte and
// service requests, and saving and restoring the state. Driven through a
// session with the test language's SYSTem:ERRor, STATus and common
// commands where a client would, and through the reporter's own operations
// for the register table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kpx/mcat.h"
#include "kpx/memmgr.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "kpx/strdrv.h"
#include "kpx_session.h"

namespace reporter_test {

using Strings = std::vector<std::string>;

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The queued errors as "<number> <text>", oldest first; empties the queue.
Strings Drain(Shr_HappeningReporter& r) {
  Strings errors;
  while (r.ErrorCount()) {
    char text[256];
    int16_t n = 0;
    r.NextError(sizeof text, &n, text);
    errors.push_back(std::to_string(n) + " " + text);
  }
  return errors;
}

// ---- Error queue ---------------------------------------------------------------------

TEST(ErrorQueue, ErrorsComeBackInOrderThenNoError) {
  kpx_test::KpxSession s;
  EXPECT_EQ(s.Send("SYST:ERR?"), "+0,\"No error\"\n");
  EXPECT_EQ(s.Send("*STB?"), "+0\n");  // bit 2 clear while the queue is empty

  s.Send("TEST:POST 30222;POST 213;POST -33");
  EXPECT_EQ(s.Send("*STB?"), "+4\n");
  EXPECT_EQ(s.Send("SYST:ERR?;ERR?"), "-222,\"Data out of range\";+213,\"IF A/D overflow\"\n");
  EXPECT_EQ(s.Send("*STB?"), "+4\n");
  EXPECT_EQ(s.Send("SYST:ERR?;ERR?"), "-113,\"Undefined header\";+0,\"No error\"\n");
  EXPECT_EQ(s.Send("*STB?"), "+0\n");
}

TEST(ErrorQueue, HappeningsOfTheCatalogueQueueTheirErrors) {
  struct Case {
    Kpx_Happening happening;
    const char* error;  // "" when nothing is queued
  };
  const Case cases[] = {
      {-5, "-321,\"Out of memory\""},      {-33, "-113,\"Undefined header\""},
      {-78, "-310,\"System error\""},      {30005, "-220,\"Parameter error\""},
      {30310, "-310,\"System error\""},    {20, "20,\"Marker search failed\""},
      {591, "591,\"Failed to read help file\""}, {25005, ""},
      {30004, ""},                         {-7, ""},
      {30999, ""},
  };
  kpx_test::KpxSession s;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.happening);
    s.Reporter().Report(c.happening);
    EXPECT_EQ(s.Errors(), *c.error ? Strings{c.error} : Strings{});
  }
}

TEST(ErrorQueue, TheHundredthPlaceTakesTheOverflowAndFurtherErrorsAreLost) {
  kpx_test::KpxSession s;
  Shr_HappeningReporter& r = s.Reporter();
  for (int i = 0; i < 100; ++i) r.Report(30222);
  r.Report(-33);  // lost, but its standard event bit is still set
  EXPECT_EQ(r.ErrorCount(), 100);
  const Strings errors = s.Errors();
  ASSERT_EQ(errors.size(), 100u);
  EXPECT_EQ(errors[0], "-222,\"Data out of range\"");
  EXPECT_EQ(errors[98], "-222,\"Data out of range\"");
  EXPECT_EQ(errors[99], "-350,\"Queue overflow\"");
  EXPECT_EQ(s.Send("*ESR?"), "+48\n");  // bits 4 (execution) and 5 (command)
}

TEST(ErrorQueue, ExplanatoryTextsFollowTheirErrors) {
  kpx_test::KpxSession s;
  Shr_HappeningReporter& r = s.Reporter();
  EXPECT_FALSE(r.ReportText(-11, "value %d", 7));
  EXPECT_FALSE(r.ReportText(30222, "dropped: %s", "no text for this one"));
  EXPECT_FALSE(r.ReportText(30005, "%s", "REAL32 block of 10 bytes"));
  EXPECT_TRUE(r.ReportText(-11, nullptr));  // no format: nothing reported
  EXPECT_EQ(s.Errors(), (Strings{"-222,\"Data out of range;value 7\"", "-222,\"Data out of range\"",
                                 "-220,\"Parameter error;REAL32 block of 10 bytes\""}));
}

TEST(ErrorQueue, OverlongTextIsCutAndEarlierTextsStay) {
  kpx_test::KpxSession s;
  Shr_HappeningReporter& r = s.Reporter();
  r.ReportText(-6, "%s", "first");
  EXPECT_TRUE(r.ReportText(-11, "%s", Repeat('x', 90).c_str()));
  r.ReportText(-6, "%s", "third");
  EXPECT_EQ(s.Errors(), (Strings{"-102,\"Syntax error;first\"", "-222,\"Data out of range;" + Repeat('x', 80) + "\"",
                                 "-102,\"Syntax error;third\""}));
}

TEST(ErrorQueue, TextRingFullThenReusedFromItsStart) {
  kpx_test::KpxSession s;
  Shr_HappeningReporter& r = s.Reporter();
  // Three texts of 80 characters take 243 of the 260 bytes.
  for (char c : {'a', 'b', 'c'}) r.ReportText(-6, "%s", Repeat(c, 80).c_str());
  r.ReportText(-6, "%s", Repeat('d', 80).c_str());  // no room
  char text[256];
  int16_t number = 0;
  r.NextError(sizeof text, &number, text);
  EXPECT_EQ(std::string(text), "Syntax error;" + Repeat('a', 80));
  // The oldest text's room at the start of the ring takes the next text;
  // up to the next oldest text the ring is then full.
  r.ReportText(-6, "%s", Repeat('e', 80).c_str());
  r.ReportText(-6, "%s", "f");
  r.NextError(sizeof text, &number, text);
  EXPECT_EQ(std::string(text), "Syntax error;" + Repeat('b', 80));
  r.ReportText(-6, "%s", "g");  // where b's text was
  EXPECT_EQ(s.Errors(), (Strings{"-102,\"Syntax error;" + Repeat('c', 80) + "\"",
                                 "-102,\"Syntax error;(Not enough room for explanatory text)\"",
                                 "-102,\"Syntax error;" + Repeat('e', 80) + "\"",
                                 "-102,\"Syntax error;(Not enough room for explanatory text)\"",
                                 "-102,\"Syntax error;g\""}));
}

TEST(ErrorQueue, ReadingCutsToTheBufferAndGivesTheHappening) {
  kpx_test::KpxSession s;
  Shr_HappeningReporter& r = s.Reporter();
  r.ReportText(-52, "%s", "long string");
  char text[10];
  int16_t number = 0;
  Kpx_Happening happening = 0;
  r.NextError(sizeof text, &number, text, &happening);
  EXPECT_EQ(number, -223);
  EXPECT_EQ(happening, -52);
  EXPECT_STREQ(text, "Too much ");
  r.NextError(4, &number, text, &happening);
  EXPECT_STREQ(text, "No ");
  EXPECT_EQ(happening, 0);
}

TEST(ErrorQueue, ErrorNotifyFollowsTheQueue) {
  kpx_test::KpxSession s;
  std::vector<Kpx_Happening> notified;
  s.Reporter().RegisterFunction(
      "errorNotify",
      [](Shr_HappeningReporter*, Kpx_Happening h, void* user) { static_cast<std::vector<Kpx_Happening>*>(user)->push_back(h); },
      &notified);
  s.Send("TEST:POST 30222;POST 213");
  s.Send("SYST:ERR?;ERR?;ERR?");  // the empty read tells nothing more
  s.Send("TEST:POST -33;*CLS;*CLS");
  EXPECT_EQ(notified, (std::vector<Kpx_Happening>{30222, 213, 0, -33, 0}));
  EXPECT_EQ(s.Reporter().RegisterFunction("other", nullptr, nullptr), hap_badArgument);
}

TEST(ErrorQueue, CatalogueQuestions) {
  kpx_test::KpxSession s;
  const Shr_HappeningReporter& r = s.Reporter();
  EXPECT_STREQ(r.TextOf(0), "No error");
  EXPECT_STREQ(r.TextOf(213), "IF A/D overflow");
  EXPECT_STREQ(r.TextOf(30224), "Illegal parameter value");
  EXPECT_EQ(r.TextOf(25001), nullptr);
  EXPECT_EQ(r.ScpiNumberOf(30222), -222);
  EXPECT_EQ(r.ScpiNumberOf(25001), 0);
  EXPECT_TRUE(r.IsCommandError(-33));
  EXPECT_TRUE(r.IsCommandError(-43));
  EXPECT_FALSE(r.IsCommandError(-11));   // -222 is an execution error
  EXPECT_FALSE(r.IsCommandError(30113));  // -113, but posted by the application
  EXPECT_TRUE(r.IsParserControlCode(-105));
  EXPECT_FALSE(r.IsParserControlCode(-95));
}

// ---- Status registers through the session ---------------------------------------------------

TEST(StatusRegisters, OperationEventReachesTheStatusByteUntilRead) {
  kpx_test::KpxSession s;
  s.Send("STAT:OPER:ENAB 16");
  s.Send("TEST:POST 25005");  // OPERation bit 4 (measuring) set
  EXPECT_EQ(s.Send("STAT:OPER:COND?;*STB?"), "+16;+128\n");
  s.Send("TEST:POST 25020");  // cleared: the negative filter is 0, the event stays
  EXPECT_EQ(s.Send("STAT:OPER:COND?;*STB?"), "+0;+128\n");
  EXPECT_EQ(s.Send("STAT:OPER?"), "+16\n");  // reading clears it
  EXPECT_EQ(s.Send("STAT:OPER:EVEN?;*STB?"), "+0;+0\n");
  // Only a rising condition is an event: setting it again while it is set
  // is none.
  s.Send("TEST:POST 25005");
  EXPECT_EQ(s.Send("STAT:OPER?"), "+16\n");
  s.Send("TEST:POST 25005");
  EXPECT_EQ(s.Send("STAT:OPER?;*STB?"), "+0;+0\n");
}

TEST(StatusRegisters, StandardEventBitsByErrorClass) {
  kpx_test::KpxSession s;
  s.Send("TEST:POST -33;POST 213;POST 30004");
  EXPECT_EQ(s.Send("*ESR?"), "+41\n");  // bits 5, 3 and 0
  EXPECT_EQ(s.Send("*ESR?"), "+0\n");
  s.Send("*CLS;*ESE 32;:TEST:POST -33");
  EXPECT_EQ(s.Send("*STB?"), "+36\n");  // error queue and the standard event summary
  EXPECT_EQ(s.Send("*ESE?"), "+32\n");
}

TEST(StatusRegisters, ClearStatusKeepsEnablesFiltersAndConditions) {
  kpx_test::KpxSession s;
  s.Send("STAT:OPER:ENAB 16;PTR 32767;NTR 16");
  s.Send("TEST:POST 25005;POST 30222");
  ASSERT_EQ(s.Send("*STB?"), "+132\n");
  s.Send("*CLS");
  EXPECT_EQ(s.Send("STAT:OPER:ENAB?;COND?;EVEN?;PTR?;NTR?"), "+16;+16;+0;+32767;+16\n");
  EXPECT_EQ(s.Send("*STB?"), "+0\n");
  EXPECT_EQ(s.Errors(), Strings{});
  // The negative filter still works on the kept condition.
  s.Send("TEST:POST 25020");
  EXPECT_EQ(s.Send("STAT:OPER?"), "+16\n");
}

TEST(StatusRegisters, ServiceRequestOncePerRisingSummary) {
  kpx_test::KpxSession s;
  const int& requests = s.Driver().serviceRequests;
  s.Send("*SRE 128;:STAT:OPER:ENAB 16");
  s.Send("TEST:POST 25005");
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(s.Send("*STB?"), "+192\n");  // with the master summary bit 6
  s.Send("TEST:POST 25005;POST 25020;POST 25005");  // the summary stays up
  EXPECT_EQ(requests, 1);
  s.Send("STAT:OPER?");  // summary falls
  s.Send("TEST:POST 25020;POST 25005");
  EXPECT_EQ(requests, 2);

  // Events that are set again and again, and a growing error queue.
  s.Send("*CLS;*SRE 12;:STAT:QUES:ENAB 1");
  s.Send("TEST:POST 25061;POST 25061;POST 30222;POST 30222");
  EXPECT_EQ(requests, 3);  // the summary of the status byte rose once
  EXPECT_EQ(s.Send("*SRE?"), "+12\n");
  s.Send("*SRE 64");  // bit 6 cannot be enabled
  EXPECT_EQ(s.Send("*SRE?"), "+0\n");
}

// ---- Every register -----------------------------------------------------------------------

// One row per register: the happening that sets (or, for event registers,
// raises) bit 0, the one that clears it (0: an event register).
struct RegisterRow {
  uint16_t reg;
  Kpx_Happening set;
  Kpx_Happening clear;
};

class Reporter : public ::testing::Test {
 protected:
  Reporter() { reporter_->Connect("stream", stream_.get()); }

  // Enables bit `bits` of the register and the summary bits on its way to
  // the status byte.
  void EnablePath(uint16_t reg, uint16_t bits) {
    const Shr_RegisterDescriptor* d = Shr_ProgramRegister(reg);
    reporter_->SetEnable(d, bits);
    for (; d->parent; d = d->parent) {
      const auto bit = static_cast<uint16_t>(1u << d->parentBit);
      uint16_t enable = 0;
      reporter_->GetEnable(d->parent, &enable);
      reporter_->SetEnable(d->parent, static_cast<uint16_t>(enable | bit));
    }
  }
  // The status byte bit the register's summary ends in.
  static uint8_t StatusByteBit(uint16_t reg) {
    const Shr_RegisterDescriptor* d = Shr_ProgramRegister(reg);
    while (d->parent->parent) d = d->parent;
    return static_cast<uint8_t>(1u << d->parentBit);
  }
  uint16_t Event(uint16_t reg) {
    uint16_t v = 0;
    EXPECT_EQ(reporter_->ReadEvent(Shr_ProgramRegister(reg), &v), 0);
    return v;
  }
  uint16_t Condition(uint16_t reg) {
    uint16_t v = 0;
    EXPECT_EQ(reporter_->GetCondition(Shr_ProgramRegister(reg), &v), 0);
    return v;
  }

  Kpx_Ptr<Kpx_MemMgr> mm_ = Kpx_MemMgr::Create();
  Kpx_Ptr<Shr_HappeningReporter> reporter_{Shr_HappeningReporter::Create(*mm_, &Shr_ProgramDescriptor())};
  // A driver that holds the status byte, as a port's does.
  struct StatusStream : Kpx_Driver {
    int Version() const override { return 0; }
    void Destroy() override { delete this; }
    Kpx_Happening Open() override { return 0; }
    Kpx_Happening Close() override { return 0; }
    Kpx_Code ReadCode() override { return kpx_codeEndOfFile; }
    void PushBackCode() override {}
    size_t ReadBlock(uint8_t*, size_t) override { return 0; }
    Kpx_Happening WriteCode(Kpx_Code) override { return 0; }
    Kpx_Happening WriteBlock(const uint8_t*, size_t) override { return 0; }
    Kpx_Happening WriteBlock2(const uint8_t*, size_t) override { return 0; }
    Kpx_Happening Call(CallFunction, void*) override { return 0; }
    Kpx_Happening Flush() override { return 0; }
    Kpx_Happening Control(uint32_t) override { return 0; }
    int32_t Status(uint32_t) override { return 0; }
    void SetStatusBits(uint8_t mask) override { status.Set(mask); }
    void ClearStatusBits(uint8_t mask) override { status.Clear(mask); }
    uint8_t ReadStatusByte() override { return status.Read(); }
    void SetServiceRequestEnable(uint8_t mask) override { status.SetEnable(mask); }
    uint8_t ReadServiceRequestEnable() override { return status.Enable(); }
    Kpx_StatusByte status;
  };
  Kpx_Ptr<StatusStream> stream_{new StatusStream};
};

constexpr RegisterRow kRegisterRows[] = {
    {shr_regQuestionable, shr_hapQuestionableEvent, 0},
    {shr_regCurrent, shr_hapCurrentEvent, 0},
    {shr_regPower, shr_hapPowerEvent, 0},
    {shr_regPhase, shr_hapPhaseEvent, 0},
    {shr_regLimit, shr_hapLimitSet, shr_hapLimitClear},
    {shr_regLimitMode0, shr_hapLimitModeSet, shr_hapLimitModeClear},
    {shr_regLimitMode0 + 1, shr_hapLimitModeSet + 30, shr_hapLimitModeClear + 30},
    {shr_regLimitMode0 + 2, shr_hapLimitModeSet + 60, shr_hapLimitModeClear + 60},
    {shr_regLimitMode0 + 3, shr_hapLimitModeSet + 90, shr_hapLimitModeClear + 90},
    {shr_regLimitMode0 + 4, shr_hapLimitModeSet + 120, shr_hapLimitModeClear + 120},
    {shr_regLimitMode0 + 5, shr_hapLimitModeSet + 150, shr_hapLimitModeClear + 150},
    {shr_regLimitMode0 + 6, shr_hapLimitModeSet + 180, shr_hapLimitModeClear + 180},
    {shr_regReference, shr_hapReferenceEvent, 0},
    {shr_regMisc, shr_hapMiscEvent, 0},
    {shr_regDconverter, shr_hapDconverterEvent, 0},
    {shr_regStandardEvent, shr_hapOperationComplete, 0},
    {shr_regOperation, shr_hapOperationSet, shr_hapOperationClear},
    {shr_regOperationBit12, shr_hapBit12Set, shr_hapBit12Clear},
};

TEST_F(Reporter, EveryRegisterSummarisesIntoTheStatusByte) {
  for (const RegisterRow& row : kRegisterRows) {
    SCOPED_TRACE(row.reg);
    reporter_->ClearStatus();
    const uint8_t stbBit = StatusByteBit(row.reg);
    stream_->status.SetEnable(stbBit);
    EnablePath(row.reg, 0x4001);
    int requests = 0;
    stream_->status.SetRequestFunction([](void* n) { ++*static_cast<int*>(n); }, &requests);

    reporter_->Report(row.set);
    EXPECT_EQ(stream_->ReadStatusByte() & stbBit, stbBit);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(Condition(row.reg), row.clear ? 1 : 0);  // event registers keep no condition
    // The last happening of the block is bit 14.
    reporter_->Report(static_cast<Kpx_Happening>(row.set + (row.reg == shr_regStandardEvent ? 0 : 14)));
    EXPECT_EQ(Event(row.reg), row.reg == shr_regStandardEvent ? 0x0001 : 0x4001);
    // Reading the events on the way up lowers the summary at each step.
    for (const Shr_RegisterDescriptor* d = Shr_ProgramRegister(row.reg)->parent; d->parent; d = d->parent) {
      EXPECT_EQ(stream_->ReadStatusByte() & stbBit, stbBit);
      Event(d->index);
    }
    EXPECT_EQ(stream_->ReadStatusByte() & stbBit, 0);
    if (row.clear) {
      reporter_->Report(row.clear);
      EXPECT_EQ(Condition(row.reg), 0x4000);
    }
    stream_->status.SetRequestFunction(nullptr, nullptr);
  }
}

TEST_F(Reporter, TransitionFiltersChooseWhichEdgesAreEvents) {
  for (const RegisterRow& row : kRegisterRows) {
    if (!row.clear) continue;
    SCOPED_TRACE(row.reg);
    const Shr_RegisterDescriptor* reg = Shr_ProgramRegister(row.reg);
    uint16_t filter = 0;
    ASSERT_EQ(reporter_->GetPositiveFilter(reg, &filter), 0);
    EXPECT_EQ(filter, 0x7fff);
    ASSERT_EQ(reporter_->GetNegativeFilter(reg, &filter), 0);
    EXPECT_EQ(filter, 0);

    reporter_->SetPositiveFilter(reg, 0);
    reporter_->SetNegativeFilter(reg, 1);
    reporter_->Report(row.set);
    EXPECT_EQ(Event(row.reg), 0);  // a rising edge, filtered out
    EXPECT_EQ(Condition(row.reg), 1);
    reporter_->Report(row.clear);
    EXPECT_EQ(Event(row.reg), 1);  // the falling edge is an event
    reporter_->Report(row.clear);
    EXPECT_EQ(Event(row.reg), 0);  // no edge when it was clear already
    reporter_->SetPositiveFilter(reg, 0x7fff);
    reporter_->SetNegativeFilter(reg, 0);
  }
}

TEST_F(Reporter, EnablingAfterTheEventRaisesTheSummary) {
  reporter_->Report(shr_hapPowerEvent + 2);  // QUEStionable:POWer bit 2
  EXPECT_EQ(stream_->ReadStatusByte(), 0);
  EnablePath(shr_regPower, 0x0004);
  EXPECT_EQ(stream_->ReadStatusByte() & 0x08, 0x08);
  uint16_t ques = 0;
  reporter_->GetCondition(Shr_ProgramRegister(shr_regQuestionable), &ques);
  EXPECT_EQ(ques, 1u << 3);  // POWer's summary bit
  reporter_->SetEnable(Shr_ProgramRegister(shr_regPower), 0);
  EXPECT_EQ(stream_->ReadStatusByte() & 0x08, 0x08);  // QUEStionable's own event stays
  EXPECT_EQ(Event(shr_regQuestionable), 1u << 3);
  EXPECT_EQ(stream_->ReadStatusByte() & 0x08, 0);
}

TEST_F(Reporter, ConditionOfAHappening) {
  EXPECT_FALSE(reporter_->ConditionOf(shr_hapOperationSet + 4));
  EXPECT_TRUE(reporter_->ConditionOf(shr_hapOperationClear + 4));
  reporter_->Report(shr_hapOperationSet + 4);
  EXPECT_TRUE(reporter_->ConditionOf(shr_hapOperationSet + 4));
  EXPECT_FALSE(reporter_->ConditionOf(shr_hapOperationClear + 4));
  EXPECT_FALSE(reporter_->ConditionOf(shr_hapQuestionableEvent));  // an event, no condition
  EXPECT_FALSE(reporter_->ConditionOf(30222));
}

TEST_F(Reporter, RegistersOfAnotherDescriptorAreRefused) {
  const Shr_RegisterDescriptor copy = *Shr_ProgramRegister(shr_regOperation);
  const Shr_RegisterDescriptor beyond{0, 0, nullptr, -1, 19, 0};
  uint16_t v = 0;
  for (const Shr_RegisterDescriptor* d : {&copy, &beyond, static_cast<const Shr_RegisterDescriptor*>(nullptr)}) {
    EXPECT_EQ(reporter_->SetEnable(d, 1), hap_badArgument);
    EXPECT_EQ(reporter_->GetEnable(d, &v), hap_badArgument);
    EXPECT_EQ(reporter_->GetCondition(d, &v), hap_badArgument);
    EXPECT_EQ(reporter_->ReadEvent(d, &v), hap_badArgument);
    EXPECT_EQ(reporter_->SetPositiveFilter(d, 1), hap_badArgument);
    EXPECT_EQ(reporter_->GetNegativeFilter(d, &v), hap_badArgument);
  }
  EXPECT_EQ(reporter_->Connect("other", stream_.get()), hap_badArgument);
  EXPECT_EQ(reporter_->Connect("stream", mm_.get()), hap_badArgument);
  EXPECT_EQ(reporter_->Get("stream"), stream_.get());
}

TEST_F(Reporter, DescriptorOfAnotherMajorVersionIsRefused) {
  Shr_ReporterDescriptor other = Shr_ProgramDescriptor();
  other.header.version = [](const void*) { return 305; };
  EXPECT_TRUE(Kpx_Ptr<Shr_HappeningReporter>(Shr_HappeningReporter::Create(*mm_, &other)));
  other.header.version = [](const void*) { return 400; };
  EXPECT_FALSE(Kpx_Ptr<Shr_HappeningReporter>(Shr_HappeningReporter::Create(*mm_, &other)));
}

// A catalogue whose errors take their texts from the message catalogue.
TEST_F(Reporter, CatalogueTextsComeFromTheMessageCatalogue) {
  static const Shr_Reaction withText{nullptr, shr_queueCatalogueWithText, nullptr, -200, nullptr, 100};
  static const Shr_Reaction plain{nullptr, shr_queueCatalogue, nullptr, -200, nullptr, 101};
  static const Shr_CatalogueEntry first{1, &withText};
  static const Shr_CatalogueEntry second{2, &plain};
  static const Shr_CatalogueEntry* const entries[] = {&first, &second};
  Shr_ReporterDescriptor d = Shr_ProgramDescriptor();
  d.entryCount = 2;
  d.entries = entries;
  Kpx_Ptr<Shr_HappeningReporter> r(Shr_HappeningReporter::Create(*mm_, &d));

  static const char* const texts100[] = {"Busy", "Occupe"};
  static const char* const texts101[] = {"Value %d", nullptr};
  static const Mcat_Message messages[] = {{100, 0, texts100}, {101, 0, texts101}};
  static const Mcat_Descriptor catalogue{{[](const void*) { return 400; }, nullptr}, messages, 2, 2};
  Kpx_Ptr<Mcat_Catalogue> mcat(Mcat_Catalogue::Create(*mm_, &catalogue));
  ASSERT_TRUE(r && mcat);

  r->Report(1);  // without "mcat": no text
  r->ReportCatalogue(1, 101, 41);  // nor a format: reported plainly
  EXPECT_STREQ(r->TextOf(1), nullptr);
  EXPECT_EQ(Drain(*r), (Strings{"-200 ", "-200 "}));
  ASSERT_EQ(r->Connect("mcat", mcat.get()), 0);
  mcat->SetLanguage(1);
  r->Report(1);
  r->ReportCatalogue(1, 101, 42);  // the message is the format of the explanatory text
  r->ReportCatalogue(2, 101, 43);  // kind 7 takes none
  EXPECT_STREQ(r->TextOf(2), "Value %d");
  EXPECT_EQ(Drain(*r), (Strings{"-200 Occupe", "-200 Occupe;Value 42", "-200 Value %d"}));
}

// ---- Save and restore ----------------------------------------------------------------------------

class ReporterState : public Reporter {
 protected:
  std::string Save(uint32_t flags) {
    char buffer[8192];
    Kpx_Ptr<Kpx_StringDriver> out(Kpx_StringDriver::Create(*mm_));
    out->SetOutput(buffer, sizeof buffer);
    EXPECT_EQ(reporter_->SaveState(*out, flags), 0);
    return std::string(buffer, out->OutputCount());
  }
  Kpx_Happening Restore(Shr_HappeningReporter& into, const std::string& saved, uint32_t flags) {
    Kpx_Ptr<Kpx_StringDriver> in(Kpx_StringDriver::Create(*mm_));
    in->SetInput(saved.data(), saved.size());
    return into.RestoreState(*in, flags);
  }
  static constexpr uint32_t kAll = Shr_HappeningReporter::shr_stateRegisters | Shr_HappeningReporter::shr_stateQueue |
                                   Shr_HappeningReporter::shr_stateStatusByte;
};

TEST_F(ReporterState, RoundTripKeepsRegistersQueueAndStatusByte) {
  EnablePath(shr_regOperation, 0x10);
  reporter_->SetNegativeFilter(Shr_ProgramRegister(shr_regOperation), 0x10);
  reporter_->Report(shr_hapOperationSet + 4);
  // Texts in the ring, one of them wrapped to its start, one without room.
  for (char c : {'a', 'b', 'c', 'd'}) reporter_->ReportText(-6, "%s", Repeat(c, 80).c_str());
  char text[128];
  reporter_->NextError(sizeof text, nullptr, text);
  reporter_->ReportText(-6, "%s", Repeat('w', 20).c_str());  // beyond the end: to the start
  for (int i = 0; i < 96; ++i) reporter_->Report(30222);  // fills up: the last place overflows
  stream_->status.SetEnable(0x84);
  const std::string saved = Save(kAll);

  Kpx_Ptr<StatusStream> otherStream(new StatusStream);
  Kpx_Ptr<Shr_HappeningReporter> other(Shr_HappeningReporter::Create(*mm_, &Shr_ProgramDescriptor()));
  other->Connect("stream", otherStream.get());
  ASSERT_EQ(Restore(*other, saved, kAll), 0);
  EXPECT_EQ(otherStream->ReadStatusByte(), stream_->ReadStatusByte());
  EXPECT_EQ(otherStream->ReadServiceRequestEnable(), 0x84);
  uint16_t v = 0;
  other->GetNegativeFilter(Shr_ProgramRegister(shr_regOperation), &v);
  EXPECT_EQ(v, 0x10);
  other->GetCondition(Shr_ProgramRegister(shr_regOperation), &v);
  EXPECT_EQ(v, 0x10);
  other->GetEnable(Shr_ProgramRegister(shr_regOperation), &v);
  EXPECT_EQ(v, 0x10);
  const Strings restored = Drain(*other);
  EXPECT_EQ(restored, Drain(*reporter_));
  ASSERT_EQ(restored.size(), 100u);
  EXPECT_EQ(restored[2], "-102 Syntax error;(Not enough room for explanatory text)");
  EXPECT_EQ(restored[3], "-102 Syntax error;" + Repeat('w', 20));
  EXPECT_EQ(restored[99], "-350 Queue overflow");
  // Restored registers work on: the event can be read once.
  uint16_t event = 0;
  other->ReadEvent(Shr_ProgramRegister(shr_regOperation), &event);
  EXPECT_EQ(event, 0x10);
}

TEST_F(ReporterState, DamagedOrForeignStateChangesNothing) {
  reporter_->Report(30222);
  const std::string registersOnly = Save(Shr_HappeningReporter::shr_stateRegisters);
  const std::string all = Save(kAll);
  reporter_->Report(213);

  struct Case {
    const char* what;
    std::string saved;
    uint32_t flags;
  };
  std::string badEnd = all;
  badEnd[badEnd.size() - 2] = 'X';  // "ShrEnd" becomes "ShrEnX"
  std::string badStart = all;
  badStart[badStart.find("ShrStart")] = 'X';
  const Case cases[] = {
      {"queue asked but not saved", registersOnly, kAll},
      {"end text damaged", badEnd, kAll},
      {"start text damaged", badStart, kAll},
      {"cut short", all.substr(0, all.size() / 2), kAll},
      {"empty", "", Shr_HappeningReporter::shr_stateQueue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Restore(*reporter_, c.saved, c.flags), hap_badArgument);
    EXPECT_EQ(reporter_->ErrorCount(), 2);
  }

  // A reporter with another queue capacity does not take the state.
  Shr_ReporterDescriptor small = Shr_ProgramDescriptor();
  small.queueCapacity = 10;
  Kpx_Ptr<Shr_HappeningReporter> other(Shr_HappeningReporter::Create(*mm_, &small));
  EXPECT_EQ(Restore(*other, all, kAll), hap_badArgument);
  // Parts saved but not asked for are skipped.
  EXPECT_EQ(Restore(*reporter_, all, Shr_HappeningReporter::shr_stateRegisters), 0);
  EXPECT_EQ(reporter_->ErrorCount(), 2);
  EXPECT_EQ(Restore(*reporter_, all, Shr_HappeningReporter::shr_stateQueue), 0);
  EXPECT_EQ(Drain(*reporter_), Strings{"-222 Data out of range"});
}

}  // namespace reporter_test

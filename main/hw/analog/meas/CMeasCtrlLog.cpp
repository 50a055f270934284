// The service logs of the measurement controller: the lock-in log after a
// PN or AM lock-in, the PLL status report and the PN test command (all to
// "lockin_log.txt", each write only while OUTPUT_LOCKIN_LOG is on), and
// the decimation-segment log to a sink its caller names.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "hw/analog/meas/CMeasDspCmd.h"
#include "hw/analog/meas/MeasMath.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

constexpr const char* kLockInSink = "lockin_log.txt";
constexpr const char* kRule = "==============================================\n";

bool LogOn() { return GetAnaConfigValue("OUTPUT_LOCKIN_LOG", 0.0) != 0.0; }

// Writes one piece to the lock-in sink when the log is on at that moment.
void Put(const std::string& text) {
  if (LogOn()) GetDbgOut(kLockInSink).Write(text);
}

std::string Steps(int bits) {
  static const char* const kNames[] = {"RF Check", "IF Carrier Meas.", "Lock-in"};
  std::string out;
  for (int i = 0; i < 3; ++i) {
    if (!(bits & (1 << i))) continue;
    if (!out.empty()) out += "->";
    out += kNames[i];
  }
  return out.empty() ? "None\n" : out + "\n";
}

struct ErrorLine {
  int bit;
  const char* text;
};
constexpr ErrorLine kErrorLines[] = {
    {0x1, "RF Check Fail!!\n"},          {0x2, "Increase ATTEN value!!\n"},  {0x4, "Decrease ATTEN value!!\n"},
    {0x8, "RF Input Overload.\n"},       {0x10, "RF Input Too Low.\n"},      {0x20, "Frequency Out Of Band!!\n"},
    {0x100, "IF Carrier Meas. Fail!!\n"}, {0x200, "IF Overfloaw.\n"},          {0x400, "IF Not Found.\n"},
    {0x800, "IF Level Too High/Low.\n"}, {0x1000, "LockIn Fail!!\n"},        {0x2000, "PLL Unlock\n"},
};

void ErrorLines(int flags, int from, int to) {
  for (const ErrorLine& e : kErrorLines)
    if (e.bit >= from && e.bit <= to && (flags & e.bit)) Put(e.text);
}

// The words of one section, read in block order; missing words read 0.
class Section {
 public:
  Section(const std::vector<float>& words, size_t at) : words_(words), at_(at) {}
  double D() {
    const double word = at_ < words_.size() ? words_[at_] : 0.0;
    ++at_;
    return word;
  }
  int I() { return static_cast<int>(std::lround(D())); }
  size_t At() const { return at_; }

 private:
  const std::vector<float>& words_;
  size_t at_;
};

void RfCheck(Section& s) {
  const double attn = s.D(), p0 = s.D(), p1 = s.D(), f0 = s.D();
  Put(StrFormat("ATTN = %f [dB]\nP0   = %f [dBm]\nP1   = %f [dBm]\nF0   = %f [MHz]\n", attn, p0, p1, f0));
}

void IfCarrier(Section& s) {
  const double dc0a = s.D(), dc0b = s.D();
  const int dac0a = s.I(), dac0b = s.I();
  const double dc1a = s.D(), dc1b = s.D();
  const int dac1a = s.I(), dac1b = s.I();
  Put(StrFormat("DC_ave0_Ch1   = %f [mV]\nDC_ave0_Ch2   = %f [mV]\n", dc0a, dc0b));
  Put(StrFormat("DAC_adj0_Ch1   = %4d \nDAC_adj0_Ch2   = %4d \n", dac0a, dac0b));
  Put(StrFormat("DC_ave1_Ch1   = %f [mV]\nDC_ave1_Ch2   = %f [mV]\n", dc1a, dc1b));
  Put(StrFormat("DAC_adj1_Ch1   = %4d \nDAC_adj1_Ch2   = %4d \n", dac1a, dac1b));
  double v[11];
  for (double& x : v) x = s.D();
  Put(StrFormat("F_IF          = %f [MHz]\nF_LO          = %f [MHz]\nG_IF_c        = %f [dB]\n", v[0], v[1], v[2]));
  Put(StrFormat("F_ave_Ch1    = %f [MHz]\nF_ave_Ch2    = %f [MHz]\n", v[3], v[4]));
  Put(StrFormat("F_delta_Ch1  = %f [kHz/sec.]\nF_delta_Ch2  = %f [kHz/sec.]\n", v[5], v[6]));
  Put(StrFormat("V_p_Ch1      = %7.2f [mV] ( = %5.2f [dBm] )\nV_p_Ch2      = %7.2f [mV] ( = %5.2f [dBm] )\n", v[7],
                v[8], v[9], v[10]));
}

void PllLockIn(Section& s) {
  double v[8];
  for (double& x : v) x = s.D();
  Put(StrFormat("G_IF_c = %f [dB]\nG_IF_n = %f [dB]\n          Ch1          Ch2\n", v[0], v[1]));
  Put(StrFormat("F_LO_n = %12.3f %12.3f [MHz]\nN.F    = %12.3f %12.3f\nKv     = %12.3f %12.3f [KHz/N]\n", v[2], v[3],
                v[4], v[5], v[6], v[7]));
  for (const char* heading : {"WB Lock-In\n", "NB First Lock-In\n", "NB Lock-In\n"}) {
    double t[8];
    for (double& x : t) x = s.D();
    Put(heading);
    Put(StrFormat("          Ch1          Ch2\nBW     = %12.3f %12.3f [Hz]\nGlf    = %12.3e %12.3e \n", t[0], t[1],
                  t[2], t[3]));
    Put(StrFormat("f_z1   = %12.3f %12.3f [Hz]\nf_z2   = %12.3f %12.3f [Hz]\n", t[4], t[5], t[6], t[7]));
  }
  const int ch1 = s.I(), ch2 = s.I();
  Put(AnaHw::MeasMath::PllStatusLines(ch1, "Ch1") + AnaHw::MeasMath::PllStatusLines(ch2, "Ch2"));
  if (ch1 == 0 && ch2 == 0) Put("*** PLL Status OK\n");
}

}  // namespace

void CMeasCtrl::PrintLockInLog() {
  if (!LogOn()) return;
  std::vector<float> words(60);
  int32_t n = 0;
  IgnoreResult(dsp_->GetPnLockInLog(&n, words), Unchecked::kReadBack);
  words.resize(static_cast<size_t>(std::clamp(n, 0, 60)));
  Section s(words, 0);
  const int configured = s.I(), executed = s.I(), errors = s.I();
  Put("Lock-in Mode : " + Steps(configured));
  Put("Lock-in Execute : " + Steps(executed));
  if (executed & 0x1) {
    Put(std::string(kRule) + "RF Check\n");
    ErrorLines(errors, 0x1, 0x20);
    RfCheck(s);
  }
  if (executed & 0x2) {
    Put(std::string(kRule) + "IF Carrier Measurement\n");
    ErrorLines(errors, 0x100, 0x800);
    IfCarrier(s);
  }
  if (executed & 0x4) {
    Put(std::string(kRule) + "PLL Lockin\n");
    ErrorLines(errors, 0x1000, 0x2000);
    PllLockIn(s);
  }
  if (LogOn()) GetDbgOut(kLockInSink).Flush();
}

AnaHw::Status CMeasCtrl::GetPllStatus(int* status, bool flag) {
  int32_t word = 0;
  if (const AnaHw::Status read = dsp_->GetPllStatus(flag, &word); FAILED(read)) return read;
  if (status) *status = word;
  Put("\n" + AnaHw::MeasMath::PllStatusReport(word) + "\n");
  if (LogOn()) GetDbgOut(kLockInSink).Flush();
  return ANA_S_OK;
}

void CMeasCtrl::WriteNfLog(const char* heading, const std::vector<double>& values) {
  if (values.empty()) return;
  Put(std::string("===============\n") + heading + "===============\n");
  for (size_t i = 0; i < values.size(); ++i) Put(StrFormat("div[%05d] : %25.20f\n", static_cast<int>(i), values[i]));
  if (LogOn()) GetDbgOut(kLockInSink).Flush();
}

// Each test runs its steps whatever one of them answers and answers the
// first that failed; a log of a measurement the DSP refused is still
// written (what the controller holds).
AnaHw::Status CMeasCtrl::PnTestLog(double testNumber) {
  const double rounded = std::trunc(testNumber + 0.5);
  if (!(rounded >= 0) || rounded > 1e6) return ANA_S_OK;
  const int n = static_cast<int>(rounded);
  AnaHw::FirstFailure steps;
  if (n <= 99) {
    // The DSP takes the number as given; the builder keeps 98 and 99 back.
    steps << dsp_->RunPnTest(testNumber);
  } else if (n == 101) {
    steps << SetNfLogSetup(true, 0, 10);
  } else if (n == 102) {
    bool mode = false;
    int channel = 0, resolution = 0;
    steps << GetNfLogSetup(&mode, &channel, &resolution);
  } else if (n == 103) {
    WriteNfLog("Paren Wide DivN Log\n", nfLogW_);
  } else if (n == 104) {
    WriteNfLog("Paren Narrow DivN Log\n", nfLogN_);
  } else if (n == 110) {
    int channel = 0, time = 0, resolution = 0;
    steps << GetNfMeasSetup(&channel, &time, &resolution);
    steps << SetNfMeasSetup(channel, time, static_cast<unsigned>(resolution)) << NfMeasure();
    WriteNfLog("Paren DivN Current Log\n", nfMeas_);
  }
  return steps.Result();
}

AnaHw::Status CMeasCtrl::A3LogDdf(const std::string& logName) {
  AnaDbgOut::IAnaDbgOut& out = GetDbgOut(logName);
  struct Table {
    AnaHw::Status (CMeasDspCmd::*read)(int32_t*, std::span<int32_t>);
    const char* count;
    const char* heading;
    const char* tail;
  };
  const Table tables[] = {
      {&CMeasDspCmd::GetDecimationSegments, "# of Segments: %d\n", "       dec_ord    #corr   offset  #points\n",
       "\n\n"},
      {&CMeasDspCmd::GetDdfPoints, "# of DdfPoints: %d\n", "       segment    begin  segment      end\n", ""},
  };
  // A table the DSP did not hand over is left out of the log, and the first
  // such failure is the command's answer.
  AnaHw::FirstFailure failures;
  for (const Table& t : tables) {
    std::vector<int32_t> rows(4 * 1601);
    int32_t n = 0;
    if (const AnaHw::Status hr = (dsp_.get()->*t.read)(&n, rows); FAILED(hr)) {
      failures << hr;
      continue;
    }
    n = std::clamp(n, 0, 1601);
    if (n == 0) continue;
    out.Write(StrFormat(t.count, n));
    out.Write(t.heading);
    out.Write("==========================================\n");
    for (int i = 0; i < n; ++i) {
      const int32_t* r = rows.data() + 4 * i;
      out.Write(StrFormat("%4d: %8d %8d %8d %8d\n", i, r[0], r[1], r[2], r[3]));
    }
    out.Write(t.tail);
  }
  out.Flush();
  return failures.Result();
}

#pragma once
// The transient calculation: the DSP's raw words of one record (frequency,
// power and phase, each a binary32 value per sample) into time traces.
//
// A record holds total = a + b + c samples: b before the trace's a points
// and c after them. Samples lie ds = 2^k / clock apart (250 MHz unless
// SetClock names another); the points of the trace lie dt = multiplier x
// ds apart, point j at time start + j x dt.
// Time 0 is sample b until the trigger search has found where the video
// trigger's change of state lies; a time t is then sample zero + t / ds.
//
// Frequency: table[k] + (clock / 2^k) x (raw - N/2) / N.
// Power: raw / (power factor x N / (clock / 2^k)) x 0.01.
// Phase: the raw words, or (with phase calibration) integrated backwards
// from the last sample (which is 0), with an optional slope correction
// fitted to the last samples and an optional zero at the first.
//
// The object is large (six arrays of 40002 values); its owner keeps it on
// the heap. UI thread.
#include <vector>

class CTRCalc {
 public:
  static constexpr int kMaxSamples = 40002;
  static constexpr int kMaxTable = 23;
  // The sample clock until SetClock names the board's.
  static constexpr double kClock = 250e6;

  struct CalcParams {
    int points = 1000;      // a
    int preTrigger = 0;     // b
    int postTrigger = 0;    // c
    double start = 0;       // time of point 0, s
    int decimation = 0;     // k
    int division = 32;      // N
    int multiplier = 1;
    double powerFactor = 1;
    int videoMode = -1;     // 0..3; another: no trigger search
    double reference = 0;   // Hz
    double windowCenter = 0;
    double windowWidth = 0;
    double powerThreshold = 0;  // W
    std::vector<double> decimationTable;  // k + 1 entries
  };

  CTRCalc();

  // Forgets the parameters and every sample.
  void Clear();
  // A record longer than kMaxSamples, or a table beyond kMaxTable entries,
  // is cut (a broken invariant).
  void SetCalcParams(const CalcParams& params);
  // Copies count words of each given array (null: not given) to raw
  // sample `first` on; once the record's last sample is in, the words are
  // converted and the trigger searched. Without parameters a broken
  // invariant ("m_bSetCalcParams").
  void AddRaw(const float* frequency, const float* power, const float* phase, int count, int first);
  // The points Compute writes: the stimulus's count once one is set, else a.
  int GetPointCount() const;
  // The samples of the whole record, a + b + c.
  int GetSampleCount() const { return m_total; }
  // The frequency words of the whole record have been converted.
  bool HasData() const { return m_bFreqReady; }
  // values, power, phase: each null or room for GetPointCount() values.
  // A grid outside the record gives every value 0, every power 0.1 and
  // every phase 0.
  void Compute(double* values, double* power, double* phase) const;
  // The phase at time t, interpolated (the time clamped to the points).
  double ValueAt(double t) const;
  // The times to compute at: their count, first and last value and the
  // step x[1] - x[0]; fewer than two values are a broken invariant
  // ("2 <= vStim.size()").
  void SetStimulus(const std::vector<double>& x);

  // The board's sample clock (250 MHz or 100 MHz by model revision); the
  // sample spacing and the conversion follow it from the next parameters.
  void SetClock(double hz) { m_clock = hz > 0 ? hz : kClock; }
  void SetPhaseCalibration(bool on) { m_bPhaseCal = on; }
  // coefficient: the share of the last samples the slope is fitted to,
  // clamped into 0 .. 1.
  void SetPhaseSlopeCorrection(bool on, double coefficient);
  void SetPhaseZeroAtStart(bool on) { m_bPhaseZero = on; }
  void SetFirstThresholdTrigger(bool on) { m_bFirstThreshold = on; }
  void SetJitterCorrection(bool on) { m_bJitter = on; }

  // b without a search; after one, the found sample minus the sample
  // nearest to time 0.
  int GetTriggerOffset() const { return m_triggerOffset; }
  bool IsTriggerFound() const { return m_bTriggerFound; }
  double GetTimeStep() const { return m_dt; }
  double GetEndTime() const { return m_end; }
  // The sample at time 0.
  double GetZeroSample() const { return m_zero; }

 private:
  enum class State { kLow, kEdge, kHigh, kWeak };

  void Convert();
  void SearchTrigger();
  void ComputePhase();
  State StateOf(int s) const;
  double Distance(int s) const;
  bool IsTrigger(State from, State to) const;
  double SampleRate() const;
  int ZeroSample() const;
  double Sample(const std::vector<double>& data, double index) const;

  std::vector<float> m_rawFreq;
  std::vector<float> m_rawPower;
  std::vector<float> m_rawPhase;
  std::vector<double> m_freq;
  std::vector<double> m_power;
  std::vector<double> m_phase;

  CalcParams m_params;
  double m_clock = kClock;
  int m_total = 1000;
  int m_triggerOffset = 0;
  double m_zero = 0;
  double m_dt = 0;
  double m_end = 0;
  bool m_bSetCalcParams = false;
  bool m_bFreqReady = false;
  bool m_bPowerReady = false;
  bool m_bPhaseReady = false;
  bool m_bPhaseGiven = false;
  bool m_bTriggerFound = false;

  bool m_bPhaseCal = true;
  bool m_bPhaseSlope = false;
  double m_slopeCoefficient = 0.1;
  bool m_bPhaseZero = false;
  bool m_bFirstThreshold = false;
  bool m_bJitter = true;

  bool m_bStimulus = false;
  int m_stimCount = 0;
  double m_stimFirst = 0;
  double m_stimLast = 0;
  double m_stimStep = 0;
};

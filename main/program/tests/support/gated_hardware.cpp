/*
 * Puts a gate in front of two hardware interfaces, the downconverter's controller and the board
 * access, so that a test decides call by call whether a command reaches the hardware. A gated call
 * first tells the gate the hardware and the method's name; the verdict then ends it with the
 * interface's own failure or lets it go on to the wrapped object, arguments unchanged. Some polled
 * reads of the board access also take a third verdict and answer that nothing has come yet. The
 * wrappers keep no results between calls, so counting calls and choosing the one to fail is the
 * gate's part.
 */
#include "support/gated_hardware.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "anapci/IanaAccess.h"
#include "hw/analog/IKelvoCtrl.h"

namespace apptest {
namespace {

// The controller with the gate before its commands. Methods that go through Pass can be failed;
// those that call inner_ directly (the connection check and its switch, IsConnected, the status
// flags, the two names) cannot be failed here and are not announced to the gate. It adds no lock,
// so calls from several threads are ordered just as far as the gate and the inner controller order
// them.
class GatedKelvoCtrl final : public IKelvoCtrl {
 public:
  // Takes the controller over. Code that kept a raw pointer to it from before would reach it
  // without meeting the gate.
  GatedKelvoCtrl(std::unique_ptr<IKelvoCtrl> inner, IHardwareGate& gate) : inner_(std::move(inner)), gate_(gate) {}

  // Straight to the inner controller: its own status comes back, and a gate set to fail this name
  // would not be asked here.
  AnaHw::Status CheckConnection(bool* unchanged) override { return inner_->CheckConnection(unchanged); }
  // A switch of the controller's own: what it sends is the check's, met
  // inside the controller.
  AnaHw::Status SetAutoConnectionCheck(bool on) override { return inner_->SetAutoConnectionCheck(on); }
  // A plain bool with no status beside it: a refusal could not be told from a switch that is off,
  // so the inner answer is handed on as it is.
  bool GetAutoConnectionCheck() override { return inner_->GetAutoConnectionCheck(); }
  // The pattern of the gated methods: the name is the gate's key, and the lambda makes the real
  // call. Pass runs the lambda before it returns, so the parameters it captures by reference are
  // still alive. The name is a plain string that nothing ties to the method: rename the one
  // without the other and a fault set for the new name would never meet this call.
  AnaHw::Status SetFolders(const wchar_t* dataFolder, const wchar_t* configFolder) override {
    return Pass("SetFolders", [&] { return inner_->SetFolders(dataFolder, configFolder); });
  }
  AnaHw::Status Initialize() override { return Pass("Initialize", [&] { return inner_->Initialize(); }); }
  AnaHw::Status LoadConfig() override { return Pass("LoadConfig", [&] { return inner_->LoadConfig(); }); }
  AnaHw::Status UsbReset() override { return Pass("UsbReset", [&] { return inner_->UsbReset(); }); }
  // Reports the inner controller's real state even while gated commands are being failed. After a
  // Connect that the gate refused it still says what it would have said without that call.
  bool IsConnected() override { return inner_->IsConnected(); }
  AnaHw::Status Connect() override { return Pass("Connect", [&] { return inner_->Connect(); }); }
  // Meets the gate apart from Connect and Initialize, so a start can be broken off between any two
  // of them: with Connect passed and StartDevice failed, the inner controller has been connected
  // but not told to start.
  AnaHw::Status StartDevice() override { return Pass("StartDevice", [&] { return inner_->StartDevice(); }); }
  AnaHw::Status SetReset() override { return Pass("SetReset", [&] { return inner_->SetReset(); }); }
  // When this is failed the inner controller is not told to disconnect, so it keeps whatever
  // connection it had, and the caller has an error although nothing changed underneath.
  AnaHw::Status Disconnect() override { return Pass("Disconnect", [&] { return inner_->Disconnect(); }); }
  // On a failed call the inner controller is not asked and text is left as the caller passed it.
  // The same holds for the output arguments of the other gated getters: the status has to be
  // looked at before the value, or an old or uninitialized value is taken for an answer.
  AnaHw::Status GetFwrevision(std::string& text) override {
    return Pass("GetFwrevision", [&] { return inner_->GetFwrevision(text); });
  }
  AnaHw::Status WriteAuxByte(std::uint8_t value) override {
    return Pass("WriteAuxByte", [&] { return inner_->WriteAuxByte(value); });
  }
  AnaHw::Status ReadAuxFlag(int& flag) override {
    return Pass("ReadAuxFlag", [&] { return inner_->ReadAuxFlag(flag); });
  }
  AnaHw::Status SetAregister(int address, int value) override {
    return Pass("SetAregister", [&] { return inner_->SetAregister(address, value); });
  }
  AnaHw::Status GetAregister(int address, std::uint8_t& value) override {
    return Pass("GetAregister", [&] { return inner_->GetAregister(address, value); });
  }
  // One call is one meeting with the gate, whatever count is. With count 8, a failure leaves all
  // eight registers unwritten; a write that stops part-way through the list cannot be produced
  // here.
  AnaHw::Status WriteRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values) override {
    return Pass("WriteRegisters", [&] { return inner_->WriteRegisters(count, addresses, values); });
  }
  // Both directions hang on one verdict: when it is a failure, nothing of out is sent and nothing
  // is put into in.
  AnaHw::Status TransferBytes(int count, const std::uint8_t* out, std::uint8_t* in) override {
    return Pass("TransferBytes", [&] { return inner_->TransferBytes(count, out, in); });
  }
  AnaHw::Status WriteBlock(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) override {
    return Pass("WriteBlock", [&] { return inner_->WriteBlock(address, length, bytes); });
  }
  // A failed read leaves bytes untouched for its whole length, so a buffer that held an earlier
  // block still holds it.
  AnaHw::Status ReadBlock(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) override {
    return Pass("ReadBlock", [&] { return inner_->ReadBlock(address, length, bytes); });
  }
  AnaHw::Status ReadAuxBytes(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c) override {
    return Pass("ReadAuxBytes", [&] { return inner_->ReadAuxBytes(a, b, c); });
  }
  AnaHw::Status SetCpldload(const wchar_t* path) override {
    return Pass("SetCpldload", [&] { return inner_->SetCpldload(path); });
  }
  AnaHw::Status SetA12Reset() override { return Pass("SetA12Reset", [&] { return inner_->SetA12Reset(); }); }
  AnaHw::Status SetA12Eeprom(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) override {
    return Pass("SetA12Eeprom", [&] { return inner_->SetA12Eeprom(address, length, bytes); });
  }
  AnaHw::Status GetA12Eeprom(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) override {
    return Pass("GetA12Eeprom", [&] { return inner_->GetA12Eeprom(address, length, bytes); });
  }
  AnaHw::Status SetA12Dacefc1(int dac, std::uint16_t value) override {
    return Pass("SetA12Dacefc1", [&] { return inner_->SetA12Dacefc1(dac, value); });
  }
  AnaHw::Status GetA12Dacefc1(int dac, std::uint16_t& value) override {
    return Pass("GetA12Dacefc1", [&] { return inner_->GetA12Dacefc1(dac, value); });
  }
  AnaHw::Status GetFbusmeasure(int source, double& frequency, bool& overflow) override {
    return Pass("GetFbusmeasure", [&] { return inner_->GetFbusmeasure(source, frequency, overflow); });
  }
  // This call and GetA12DcbusMeasureB meet the gate under names of their own. The first can be
  // failed while the second goes through, which then returns what the inner controller has without
  // the period and points of the failed call.
  AnaHw::Status GetA12DcbusMeasureA(int period, int points) override {
    return Pass("GetA12DcbusMeasureA", [&] { return inner_->GetA12DcbusMeasureA(period, points); });
  }
  // count and samples are both written by the inner controller, so on a failure count keeps the
  // caller's value too and must not be used as the number of samples received.
  AnaHw::Status GetA12DcbusMeasureB(int& count, std::uint16_t* samples) override {
    return Pass("GetA12DcbusMeasureB", [&] { return inner_->GetA12DcbusMeasureB(count, samples); });
  }
  AnaHw::Status SetDcbusSelectA12(int source, bool exclusive) override {
    return Pass("SetDcbusSelectA12", [&] { return inner_->SetDcbusSelectA12(source, exclusive); });
  }
  AnaHw::Status GetA12DcbusSelect(int& source) override {
    return Pass("GetA12DcbusSelect", [&] { return inner_->GetA12DcbusSelect(source); });
  }
  AnaHw::Status SetA12Refmode(int mode) override {
    return Pass("SetA12Refmode", [&] { return inner_->SetA12Refmode(mode); });
  }
  // The analog event thread's poll of the accessory's flags, no command of
  // a sweep: straight through.
  AnaHw::Status GetStatusFlags(int& flags) override { return inner_->GetStatusFlags(flags); }
  AnaHw::Status GetDcbusMeasure(int period, int points, double& volts) override {
    return Pass("GetDcbusMeasure", [&] { return inner_->GetDcbusMeasure(period, points, volts); });
  }
  // The channel goes to the inner controller but not to the gate, here and in the other
  // per-channel methods. Setting channel 1 and then channel 2 is two calls of one command, so a
  // fault on its second call hits channel 2, and one on every call hits both.
  AnaHw::Status SetA4ChannelReset(int channel) override {
    return Pass("SetA4ChannelReset", [&] { return inner_->SetA4ChannelReset(channel); });
  }
  AnaHw::Status GetA4ChannelBdid(int channel, int& id) override {
    return Pass("GetA4ChannelBdid", [&] { return inner_->GetA4ChannelBdid(channel, id); });
  }
  AnaHw::Status GetA4ChannelStatus(int channel, int& status) override {
    return Pass("GetA4ChannelStatus", [&] { return inner_->GetA4ChannelStatus(channel, status); });
  }
  AnaHw::Status SetA4ChannelSamplerIf(int channel, int samplerIf) override {
    return Pass("SetA4ChannelSamplerIf", [&] { return inner_->SetA4ChannelSamplerIf(channel, samplerIf); });
  }
  AnaHw::Status SetA4ChannelSamplerPolarity(int channel, int polarity) override {
    return Pass("SetA4ChannelSamplerPolarity", [&] { return inner_->SetA4ChannelSamplerPolarity(channel, polarity); });
  }
  AnaHw::Status SetA4ChannelSamplerGain(int channel, int gain) override {
    return Pass("SetA4ChannelSamplerGain", [&] { return inner_->SetA4ChannelSamplerGain(channel, gain); });
  }
  AnaHw::Status SetA4ChannelSamplerBw(int channel, int bandwidth) override {
    return Pass("SetA4ChannelSamplerBw", [&] { return inner_->SetA4ChannelSamplerBw(channel, bandwidth); });
  }
  AnaHw::Status SetA4ChannelSamplerReference(int channel, int divider) override {
    return Pass("SetA4ChannelSamplerReference", [&] { return inner_->SetA4ChannelSamplerReference(channel, divider); });
  }
  AnaHw::Status SetA4ChannelAttout1(int channel, double dB) override {
    return Pass("SetA4ChannelAttout1", [&] { return inner_->SetA4ChannelAttout1(channel, dB); });
  }
  AnaHw::Status SetA4ChannelAttout2(int channel, double dB) override {
    return Pass("SetA4ChannelAttout2", [&] { return inner_->SetA4ChannelAttout2(channel, dB); });
  }
  AnaHw::Status SetA4ChannelAttsmpl(int channel, double dB) override {
    return Pass("SetA4ChannelAttsmpl", [&] { return inner_->SetA4ChannelAttsmpl(channel, dB); });
  }
  AnaHw::Status SetA4ChannelDacpretune(int channel, int dac, std::uint16_t value) override {
    return Pass("SetA4ChannelDacpretune", [&] { return inner_->SetA4ChannelDacpretune(channel, dac, value); });
  }
  AnaHw::Status GetA4ChannelDacpretune(int channel, int dac, std::uint16_t& value) override {
    return Pass("GetA4ChannelDacpretune", [&] { return inner_->GetA4ChannelDacpretune(channel, dac, value); });
  }
  AnaHw::Status SetA4ChannelFbusselect(int channel, int source) override {
    return Pass("SetA4ChannelFbusselect", [&] { return inner_->SetA4ChannelFbusselect(channel, source); });
  }
  AnaHw::Status SetDcbusSelectA4(int channel, int source, bool exclusive) override {
    return Pass("SetDcbusSelectA4", [&] { return inner_->SetDcbusSelectA4(channel, source, exclusive); });
  }
  AnaHw::Status GetDcbusSelectA4(int channel, int& source) override {
    return Pass("GetDcbusSelectA4", [&] { return inner_->GetDcbusSelectA4(channel, source); });
  }
  AnaHw::Status SetA4ChannelIrqmask(int channel, bool masked) override {
    return Pass("SetA4ChannelIrqmask", [&] { return inner_->SetA4ChannelIrqmask(channel, masked); });
  }
  AnaHw::Status SetChannelLofrequency(int channel, double frequency) override {
    return Pass("SetChannelLofrequency", [&] { return inner_->SetChannelLofrequency(channel, frequency); });
  }
  AnaHw::Status GetChannelLofrequency(int channel, double& frequency) override {
    return Pass("GetChannelLofrequency", [&] { return inner_->GetChannelLofrequency(channel, frequency); });
  }
  // Sets both channels in one meeting with the gate, so either both frequencies are passed on or
  // neither. Two calls of SetChannelLofrequency instead are two meetings under another name, and
  // the second can fail after the first has been applied.
  AnaHw::Status SetLoFrequencies(double channel1, double channel2) override {
    return Pass("SetLoFrequencies", [&] { return inner_->SetLoFrequencies(channel1, channel2); });
  }
  AnaHw::Status SetChannelLolevel(int channel, double level) override {
    return Pass("SetChannelLolevel", [&] { return inner_->SetChannelLolevel(channel, level); });
  }
  AnaHw::Status GetChannelLolevel(int channel, double& level) override {
    return Pass("GetChannelLolevel", [&] { return inner_->GetChannelLolevel(channel, level); });
  }
  AnaHw::Status SetChannelLobw(int channel, int bandwidth) override {
    return Pass("SetChannelLobw", [&] { return inner_->SetChannelLobw(channel, bandwidth); });
  }
  AnaHw::Status GetChannelLobw(int channel, int& bandwidth) override {
    return Pass("GetChannelLobw", [&] { return inner_->GetChannelLobw(channel, bandwidth); });
  }
  AnaHw::Status PulseA4IrqMask() override { return Pass("PulseA4IrqMask", [&] { return inner_->PulseA4IrqMask(); }); }
  AnaHw::Status SetA5ChannelReset(int channel) override {
    return Pass("SetA5ChannelReset", [&] { return inner_->SetA5ChannelReset(channel); });
  }
  AnaHw::Status GetA5ChannelBdid(int channel, int& id) override {
    return Pass("GetA5ChannelBdid", [&] { return inner_->GetA5ChannelBdid(channel, id); });
  }
  AnaHw::Status SetA5ChannelPllunlkclr(int channel) override {
    return Pass("SetA5ChannelPllunlkclr", [&] { return inner_->SetA5ChannelPllunlkclr(channel); });
  }
  AnaHw::Status SetA5ChannelPllgain(int channel, int gain) override {
    return Pass("SetA5ChannelPllgain", [&] { return inner_->SetA5ChannelPllgain(channel, gain); });
  }
  // An unlocked loop and a failed read are different outcomes: the first is a good status with
  // locked false, the second ANA_E_FAIL with locked unchanged.
  AnaHw::Status GetA5ChannelPllstate(int channel, bool& locked) override {
    return Pass("GetA5ChannelPllstate", [&] { return inner_->GetA5ChannelPllstate(channel, locked); });
  }
  AnaHw::Status SetA5ChannelPllloop(int channel, bool open) override {
    return Pass("SetA5ChannelPllloop", [&] { return inner_->SetA5ChannelPllloop(channel, open); });
  }
  AnaHw::Status SetA5ChannelReference(int channel, int reference) override {
    return Pass("SetA5ChannelReference", [&] { return inner_->SetA5ChannelReference(channel, reference); });
  }
  AnaHw::Status SetA5ChannelDacdcoffset(int channel, int dac, std::uint16_t value) override {
    return Pass("SetA5ChannelDacdcoffset", [&] { return inner_->SetA5ChannelDacdcoffset(channel, dac, value); });
  }
  AnaHw::Status GetA5ChannelDacdcoffset(int channel, int dac, std::uint16_t& value) override {
    return Pass("GetA5ChannelDacdcoffset", [&] { return inner_->GetA5ChannelDacdcoffset(channel, dac, value); });
  }
  AnaHw::Status SetDcbusSelectA5(int channel, int source, bool exclusive) override {
    return Pass("SetDcbusSelectA5", [&] { return inner_->SetDcbusSelectA5(channel, source, exclusive); });
  }
  AnaHw::Status GetDcbusSelectA5(int channel, int& source) override {
    return Pass("GetDcbusSelectA5", [&] { return inner_->GetDcbusSelectA5(channel, source); });
  }
  AnaHw::Status SetA6Reset() override { return Pass("SetA6Reset", [&] { return inner_->SetA6Reset(); }); }
  AnaHw::Status GetA6Bdid(int& id) override { return Pass("GetA6Bdid", [&] { return inner_->GetA6Bdid(id); }); }
  AnaHw::Status SetA6ChannelGain1(int channel, int gain) override {
    return Pass("SetA6ChannelGain1", [&] { return inner_->SetA6ChannelGain1(channel, gain); });
  }
  AnaHw::Status SetA6ChannelGain2(int channel, int gain) override {
    return Pass("SetA6ChannelGain2", [&] { return inner_->SetA6ChannelGain2(channel, gain); });
  }
  AnaHw::Status SetA6ChannelDport(int channel, int port) override {
    return Pass("SetA6ChannelDport", [&] { return inner_->SetA6ChannelDport(channel, port); });
  }
  AnaHw::Status SetA6ChannelAttenuator(int channel, int setting) override {
    return Pass("SetA6ChannelAttenuator", [&] { return inner_->SetA6ChannelAttenuator(channel, setting); });
  }
  AnaHw::Status SetA6ChannelIdac(int channel, std::uint16_t value) override {
    return Pass("SetA6ChannelIdac", [&] { return inner_->SetA6ChannelIdac(channel, value); });
  }
  AnaHw::Status GetA6ChannelIdac(int channel, std::uint16_t& value) override {
    return Pass("GetA6ChannelIdac", [&] { return inner_->GetA6ChannelIdac(channel, value); });
  }
  AnaHw::Status SetDcbusSelectA6(int source, bool exclusive) override {
    return Pass("SetDcbusSelectA6", [&] { return inner_->SetDcbusSelectA6(source, exclusive); });
  }
  AnaHw::Status GetA6DcbusSelect(int& source) override {
    return Pass("GetA6DcbusSelect", [&] { return inner_->GetA6DcbusSelect(source); });
  }
  AnaHw::Status SetChannelMixerBias(int channel, double bias) override {
    return Pass("SetChannelMixerBias", [&] { return inner_->SetChannelMixerBias(channel, bias); });
  }
  AnaHw::Status GetChannelMixerBias(int channel, double& bias) override {
    return Pass("GetChannelMixerBias", [&] { return inner_->GetChannelMixerBias(channel, bias); });
  }
  AnaHw::Status SetChannelIfgain(int channel, int gain) override {
    return Pass("SetChannelIfgain", [&] { return inner_->SetChannelIfgain(channel, gain); });
  }
  AnaHw::Status GetChannelIfgain(int channel, int& gain) override {
    return Pass("GetChannelIfgain", [&] { return inner_->GetChannelIfgain(channel, gain); });
  }
  // As with SetLoFrequencies, one verdict covers both channels; a gain applied to a single channel
  // cannot result from a fault on this command.
  AnaHw::Status SetIfGainBoth(int channel1, int channel2) override {
    return Pass("SetIfGainBoth", [&] { return inner_->SetIfGainBoth(channel1, channel2); });
  }
  // The names come back as plain strings with no status to carry a failure, so they are not gated.
  // GetDconverterIdn and GetSerialNumber return a status and are.
  std::string GetModelName() override { return inner_->GetModelName(); }
  std::string GetProductName() override { return inner_->GetProductName(); }
  AnaHw::Status SetCorrectionLoadxml(const wchar_t* folder) override {
    return Pass("SetCorrectionLoadxml", [&] { return inner_->SetCorrectionLoadxml(folder); });
  }
  AnaHw::Status SetCorrectionStoreXml(const wchar_t* folder) override {
    return Pass("SetCorrectionStoreXml", [&] { return inner_->SetCorrectionStoreXml(folder); });
  }
  AnaHw::Status SetCorrectionLoadeeprom() override {
    return Pass("SetCorrectionLoadeeprom", [&] { return inner_->SetCorrectionLoadeeprom(); });
  }
  AnaHw::Status SetCorrectionStoreEeprom() override {
    return Pass("SetCorrectionStoreEeprom", [&] { return inner_->SetCorrectionStoreEeprom(); });
  }
  AnaHw::Status GetDconverterIdn(std::string& out) override {
    return Pass("GetDconverterIdn", [&] { return inner_->GetDconverterIdn(out); });
  }
  AnaHw::Status GetConnectionTime(Kelvo::ConnectionTime& time) override {
    return Pass("GetConnectionTime", [&] { return inner_->GetConnectionTime(time); });
  }
  AnaHw::Status GetSerialNumber(std::string& serial) override {
    return Pass("GetSerialNumber", [&] { return inner_->GetSerialNumber(serial); });
  }
  // Gated like a read from the hardware although raw is handed in by the caller: any controller
  // method that goes through Pass can be failed, whatever the inner controller does to answer it.
  AnaHw::Status GetA12DcbusData(double raw, double& volts) override {
    return Pass("GetA12DcbusData", [&] { return inner_->GetA12DcbusData(raw, volts); });
  }
  AnaHw::Status GetA12DcbusMeasureC(double raw, double& volts) override {
    return Pass("GetA12DcbusMeasureC", [&] { return inner_->GetA12DcbusMeasureC(raw, volts); });
  }
  AnaHw::Status GetProgramAndFormatInfo(int& program, int& correctionFormat, int& limitFormat) override {
    return Pass("GetProgramAndFormatInfo",
                [&] { return inner_->GetProgramAndFormatInfo(program, correctionFormat, limitFormat); });
  }
  AnaHw::Status SetDcbusClear() override { return Pass("SetDcbusClear", [&] { return inner_->SetDcbusClear(); }); }
  // Two results that can disagree: status is the inner controller's word on the reference, the
  // return value says whether the command was carried out. A failure by the gate shows in the
  // return value alone.
  AnaHw::Status SetReferenceMode(int mode, int& status) override {
    return Pass("SetReferenceMode", [&] { return inner_->SetReferenceMode(mode, status); });
  }
  AnaHw::Status GetReferenceModeValue(int& mode) override {
    return Pass("GetReferenceModeValue", [&] { return inner_->GetReferenceModeValue(mode); });
  }
  AnaHw::Status GetReferenceLockStatus(int& status) override {
    return Pass("GetReferenceLockStatus", [&] { return inner_->GetReferenceLockStatus(status); });
  }
  AnaHw::Status GetChannelIflevel(int channel, double frequency, double& dbm) override {
    return Pass("GetChannelIflevel", [&] { return inner_->GetChannelIflevel(channel, frequency, dbm); });
  }
  AnaHw::Status GetOvenStatus(int& status, bool measure) override {
    return Pass("GetOvenStatus", [&] { return inner_->GetOvenStatus(status, measure); });
  }
  AnaHw::Status SetCorrFrequency(int channel, double harmonic, int lowSide) override {
    return Pass("SetCorrFrequency", [&] { return inner_->SetCorrFrequency(channel, harmonic, lowSide); });
  }
  // This and the three methods after it are separate commands to the gate, so one value can be
  // refused while the other three are delivered for the same channel and arguments.
  AnaHw::Status GetCorrValueA(int channel, double a, double b, double& value) override {
    return Pass("GetCorrValueA", [&] { return inner_->GetCorrValueA(channel, a, b, value); });
  }
  AnaHw::Status GetCorrValueB(int channel, double a, double b, double& value) override {
    return Pass("GetCorrValueB", [&] { return inner_->GetCorrValueB(channel, a, b, value); });
  }
  AnaHw::Status GetCorrValueC(int channel, double a, double b, double& value) override {
    return Pass("GetCorrValueC", [&] { return inner_->GetCorrValueC(channel, a, b, value); });
  }
  AnaHw::Status GetCorrValueD(int channel, double a, double b, double& value) override {
    return Pass("GetCorrValueD", [&] { return inner_->GetCorrValueD(channel, a, b, value); });
  }
  AnaHw::Status GetMinCorrFactors(int channel, double& rf, double& ifMixer) override {
    return Pass("GetMinCorrFactors", [&] { return inner_->GetMinCorrFactors(channel, rf, ifMixer); });
  }
  AnaHw::Status GetCorrFreqRange(int channel, double& minimum, double& maximum) override {
    return Pass("GetCorrFreqRange", [&] { return inner_->GetCorrFreqRange(channel, minimum, maximum); });
  }
  // The correction switches are gated one by one. If the gate fails this one and passes the rest,
  // the inner controller ends with the others set as asked and this one as it was before, a mixed
  // state that the caller learns of just from this status.
  AnaHw::Status SetCorrectionStateRf(bool on) override {
    return Pass("SetCorrectionStateRf", [&] { return inner_->SetCorrectionStateRf(on); });
  }
  AnaHw::Status SetCorrectionStateIfmixer(bool on) override {
    return Pass("SetCorrectionStateIfmixer", [&] { return inner_->SetCorrectionStateIfmixer(on); });
  }
  AnaHw::Status SetCorrectionStateIfgainA(bool on) override {
    return Pass("SetCorrectionStateIfgainA", [&] { return inner_->SetCorrectionStateIfgainA(on); });
  }
  AnaHw::Status SetCorrectionStateIfgainB(bool on) override {
    return Pass("SetCorrectionStateIfgainB", [&] { return inner_->SetCorrectionStateIfgainB(on); });
  }
  AnaHw::Status SetCorrectionStateIfatt(bool on) override {
    return Pass("SetCorrectionStateIfatt", [&] { return inner_->SetCorrectionStateIfatt(on); });
  }
  AnaHw::Status SetCorrectionStateThrupath(bool on) override {
    return Pass("SetCorrectionStateThrupath", [&] { return inner_->SetCorrectionStateThrupath(on); });
  }
  AnaHw::Status SetCorrectionStateIfpath(bool on) override {
    return Pass("SetCorrectionStateIfpath", [&] { return inner_->SetCorrectionStateIfpath(on); });
  }
  AnaHw::Status GetCorrectionDatavalid(bool& valid) override {
    return Pass("GetCorrectionDatavalid", [&] { return inner_->GetCorrectionDatavalid(valid); });
  }
  AnaHw::Status SetTestlimitLoadxml(const wchar_t* folder) override {
    return Pass("SetTestlimitLoadxml", [&] { return inner_->SetTestlimitLoadxml(folder); });
  }
  AnaHw::Status SetTestlimitStoreXml(const wchar_t* folder) override {
    return Pass("SetTestlimitStoreXml", [&] { return inner_->SetTestlimitStoreXml(folder); });
  }
  AnaHw::Status SetTestlimitLoadeeprom() override {
    return Pass("SetTestlimitLoadeeprom", [&] { return inner_->SetTestlimitLoadeeprom(); });
  }
  AnaHw::Status SetTestlimitStoreEeprom() override {
    return Pass("SetTestlimitStoreEeprom", [&] { return inner_->SetTestlimitStoreEeprom(); });
  }
  // A test that ran and found a fault gives a good status with pass false; a test that the gate
  // refused never ran, gives ANA_E_FAIL, and leaves pass as it was.
  AnaHw::Status SetTestexecute(bool& pass) override {
    return Pass("SetTestexecute", [&] { return inner_->SetTestexecute(pass); });
  }
  AnaHw::Status GetTestpassfail(bool& pass) override {
    return Pass("GetTestpassfail", [&] { return inner_->GetTestpassfail(pass); });
  }
  // The board's name is not part of what the gate hears, so calls for different boards can be told
  // apart there by their order at most.
  AnaHw::Status GetBoardTestFailBits(const char* board, int& bits) override {
    return Pass("GetBoardTestFailBits", [&] { return inner_->GetBoardTestFailBits(board, bits); });
  }
  AnaHw::Status SetTestdisplayA4(const char* board, std::string& text) override {
    return Pass("SetTestdisplayA4", [&] { return inner_->SetTestdisplayA4(board, text); });
  }
  AnaHw::Status GetTestlimitDatavalid(bool& valid) override {
    return Pass("GetTestlimitDatavalid", [&] { return inner_->GetTestlimitDatavalid(valid); });
  }

 private:
  // The gate is asked before the inner controller, and a failed command therefore never reaches
  // it: a refused write or reset leaves the hardware as it was. The template takes each lambda as
  // its own type and calls it directly.
  template <class Call>
  AnaHw::Status Pass(const char* operation, Call call) {
    // Any verdict but kFail makes the call, kNotYet included: no controller method here has a
    // "nothing yet" answer to give. ANA_E_FAIL is wrapped in AnaHw::Status so that both branches
    // of the conditional have the type that call() returns.
    return gate_.Meet(Hardware::kDownconverter, operation) == GateVerdict::kFail ? AnaHw::Status(ANA_E_FAIL)
                                                                                  : call();
  }

  // Owned: the inner controller is destroyed together with this wrapper.
  std::unique_ptr<IKelvoCtrl> inner_;
  // Not owned; the gate must outlive the wrapper, since each gated call goes to it.
  IHardwareGate& gate_;
};

// The board access with the gate before its commands. A failure here is a plain false, as this
// interface has no status code, so a caller cannot tell the gate's refusal from a false of the
// inner access. The three reads that a caller repeats until something has come handle the verdict
// themselves instead of going through Pass.
class GatedAccess final : public IanaAccess {
 public:
  // Borrows the access, unlike the controller's wrapper: the caller keeps it, may go on using it
  // directly, and must keep it alive for as long as the wrapper.
  GatedAccess(IanaAccess& inner, IHardwareGate& gate) : inner_(&inner), gate_(gate) {}

  // Neither board nor reg goes to the gate: reads of different registers are one command to it and
  // count together. On false, value has not been written.
  bool ReadReg(int board, int reg, uint32_t* value) override {
    return Pass("ReadReg", [&] { return inner_->ReadReg(board, reg, value); });
  }
  bool WriteReg(int board, int reg, uint32_t value) override {
    return Pass("WriteReg", [&] { return inner_->WriteReg(board, reg, value); });
  }
  bool AnaIfCall6(uint32_t microseconds) override {
    return Pass("AnaIfCall6", [&] { return inner_->AnaIfCall6(microseconds); });
  }
  // A refused call returns false at once even with wait set: the DSP was not asked to run
  // anything, and result keeps the caller's value.
  bool DspExec(uint32_t id, uint32_t paramCount, uint32_t reserved, int32_t* result, bool wait) override {
    return Pass("DspExec", [&] { return inner_->DspExec(id, paramCount, reserved, result, wait); });
  }
  // Unlike DspExec this carries parameters and a list of results. On a refusal neither results nor
  // result is written, whatever resultCount says.
  bool DspExecEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount, int32_t* results,
                 int32_t* result, bool wait) override {
    return Pass("DspExecEx",
                [&] { return inner_->DspExecEx(id, paramCount, params, resultCount, results, result, wait); });
  }
  bool ClearDspEvents() override { return Pass("ClearDspEvents", [&] { return inner_->ClearDspEvents(); }); }
  // When this is refused the DSP is not told to stop, so what it was running goes on while the
  // caller sees false.
  bool AbortDsp() override { return Pass("AbortDsp", [&] { return inner_->AbortDsp(); }); }
  bool DspCall19(uint32_t word) override { return Pass("DspCall19", [&] { return inner_->DspCall19(word); }); }
  bool DspCall20(uint32_t word) override { return Pass("DspCall20", [&] { return inner_->DspCall20(word); }); }
  bool ReadDspWords(uint32_t byteOffset, uint32_t count, int32_t* dst) override {
    return Pass("ReadDspWords", [&] { return inner_->ReadDspWords(byteOffset, count, dst); });
  }
  bool WriteDspWords(uint32_t count, const int32_t* src) override {
    return Pass("WriteDspWords", [&] { return inner_->WriteDspWords(count, src); });
  }
  // Not yet: the DSP reports no point beyond the first done.
  bool GetDspStatus(uint32_t* high, uint32_t* low) override {
    // There is no default: a verdict that none of the cases names, like kPass, drops out of the
    // switch and on to the inner access. A further verdict needs a case here and in the other two
    // polled reads.
    switch (gate_.Meet(Hardware::kBoardAccess, "GetDspStatus")) {
      case GateVerdict::kFail: return false;
      // Returns true because the read itself succeeded; the zeros are the answer. A caller waiting
      // for a later point therefore polls again rather than reporting an error. Both pointers are
      // written on this path and must not be null.
      case GateVerdict::kNotYet: *high = *low = 0; return true;
      case GateVerdict::kPass: break;
    }
    return inner_->GetDspStatus(high, low);
  }
  // Not a polled read: a kNotYet verdict would read the result as usual. On a refusal the count
  // words at dst stay as they were.
  bool ReadResult(uint32_t firstWord, uint32_t count, int32_t* dst) override {
    return Pass("ReadResult", [&] { return inner_->ReadResult(firstWord, count, dst); });
  }
  // Not yet: no flag set; the flags stay on the board for the next read.
  bool GetEventFlags(bool* dataReady, bool* event) override {
    switch (gate_.Meet(Hardware::kBoardAccess, "GetEventFlags")) {
      case GateVerdict::kFail: return false;
      // The inner access is not asked, so nothing there is consumed. If data is ready when this
      // verdict comes, the caller sees two false flags, and the next poll that passes gets the
      // inner access's own answer.
      case GateVerdict::kNotYet: *dataReady = *event = false; return true;
      case GateVerdict::kPass: break;
    }
    return inner_->GetEventFlags(dataReady, event);
  }
  // Refusing this leaves the flags uncleared on the inner access, while the GetEventFlags before
  // it may have passed: the caller has seen an event that it could not clear.
  bool ClearEventFlags(bool dataReady, bool event) override {
    return Pass("ClearEventFlags", [&] { return inner_->ClearEventFlags(dataReady, event); });
  }
  bool SetIntEnable(bool on) override { return Pass("SetIntEnable", [&] { return inner_->SetIntEnable(on); }); }
  bool GetIntEnable(bool* on) override { return Pass("GetIntEnable", [&] { return inner_->GetIntEnable(on); }); }
  // The verdict comes before the wait, so a refused call returns false immediately instead of
  // blocking until an event arrives, and word is not written.
  bool WaitBoardEvent(uint32_t* word) override {
    return Pass("WaitBoardEvent", [&] { return inner_->WaitBoardEvent(word); });
  }
  // The event thread's, no command of a sweep: straight through.
  void DrainBoardEvents(std::vector<uint32_t>& words) override { inner_->DrainBoardEvents(words); }
  // Not yet: no message waits; the message stays for the next read.
  bool ReadMailbox(uint32_t count, int32_t* dst, uint32_t* valid) override {
    switch (gate_.Meet(Hardware::kBoardAccess, "ReadMailbox")) {
      case GateVerdict::kFail: return false;
      // Just valid is set; dst is not touched. With count 16 and valid 0, none of the sixteen
      // words is new, so the caller must go by valid and not by the return value, which is true.
      case GateVerdict::kNotYet: *valid = 0; return true;
      case GateVerdict::kPass: break;
    }
    return inner_->ReadMailbox(count, dst, valid);
  }
  // A command apart from ReadMailbox: the read can pass and the acknowledgement be refused, in
  // which case the inner access has handed out the message but has not been told that it was
  // taken.
  bool AckMailbox() override { return Pass("AckMailbox", [&] { return inner_->AckMailbox(); }); }
  bool WriteMailbox(uint32_t count, const int32_t* src) override {
    return Pass("WriteMailbox", [&] { return inner_->WriteMailbox(count, src); });
  }
  bool GetAnaIfFlag(bool* on) override { return Pass("GetAnaIfFlag", [&] { return inner_->GetAnaIfFlag(on); }); }
  // The return value tells whether the question was answered, answer what the answer was; on a
  // refusal answer keeps the caller's value.
  bool DspQuery42(uint32_t selector, bool* answer) override {
    return Pass("DspQuery42", [&] { return inner_->DspQuery42(selector, answer); });
  }
  bool SetDspFlag36(bool on) override { return Pass("SetDspFlag36", [&] { return inner_->SetDspFlag36(on); }); }
  bool GetDspFlag37(bool* on) override { return Pass("GetDspFlag37", [&] { return inner_->GetDspFlag37(on); }); }
  bool DspCall26(uint32_t a, uint32_t b) override { return Pass("DspCall26", [&] { return inner_->DspCall26(a, b); }); }
  bool DspCall25(uint32_t a, uint32_t b) override { return Pass("DspCall25", [&] { return inner_->DspCall25(a, b); }); }

 private:
  // The counterpart of the controller's Pass for methods that return bool.
  template <class Call>
  bool Pass(const char* operation, Call call) {
    // The order of the two operands matters: && stops at a refusal, so call() is not run and the
    // board is not touched. For example, kFail gives false without a call, while kPass and kNotYet
    // both give whatever call() returns.
    return gate_.Meet(Hardware::kBoardAccess, operation) != GateVerdict::kFail && call();
  }

  // Borrowed, and never null, as it is taken from a reference.
  IanaAccess* inner_;
  // Borrowed like the access. The same gate may serve a controller's wrapper too, as the Hardware
  // value passed to Meet keeps the two apart.
  IHardwareGate& gate_;
};

}  // namespace

// The caller's pointer is empty afterwards, and the returned controller is the one to use in its
// place. inner must hold a controller: calls dereference it without a check.
std::unique_ptr<IKelvoCtrl> MakeGatedKelvoCtrl(std::unique_ptr<IKelvoCtrl> inner, IHardwareGate& gate) {
  return std::make_unique<GatedKelvoCtrl>(std::move(inner), gate);
}

// The result does not own inner: destroying the wrapper leaves the access as it is, and both inner
// and gate must live longer than the wrapper.
std::unique_ptr<IanaAccess> MakeGatedAccess(IanaAccess& inner, IHardwareGate& gate) {
  return std::make_unique<GatedAccess>(inner, gate);
}

}  // namespace apptest

#pragma once
// The instance registry in a test process: a fresh home, a board server
// whose objects record what is done to them, and a parts factory whose
// panel hardware, DSP objects, VBA host, board access, soft-key window and
// menu trees record their calls into one shared log (the other parts are
// the stand-ins). The test thread is the UI thread.
#include <memory>
#include <string>
#include <vector>

#include "anapci/anapci.h"
#include "base/RegistryParts.h"
#include "program/Cbrell_instances.h"
#include "program/PartsFactory.h"
#include "testing/temp_home.h"

namespace apptest {

// One log of everything the recorders saw, in order.
std::vector<std::string>& CallLog();
// The entries that start with prefix, in order.
std::vector<std::string> CallsStartingWith(const std::string& prefix);

// A line of SCPI text run in the program's tree as the program runs it
// (ExecuteScpiLine); a query's answer without its line end.
std::string Ask(const std::string& line);

// The analog board server with all six classes. Each object logs
// "<progid> <operation>" and "<progid> released" on its last release.
// Open fails openFailures times before it succeeds.
class RecordingBoardServer : public IAnapciServer {
 public:
  IAnapciObject* CreateObject(std::string_view progId) override;
  int openFailures = 0;
  bool withServer = true;  // false: no class is registered
};

// The id a DSP object of RecordingParts was made for.
BrellModes::DspId RecordedDspId(IDsp* dsp);

class RecordingParts : public BrellParts::IRegistryParts {
 public:
  std::unique_ptr<BrellInstr::IMeasurement> CreateMeasObject(Ibrell_instances& registry) override;
  std::unique_ptr<BrellParts::IMeasView> CreateMeasView(BrellContext::ProgramContext& context,
                                                        const int (&channels)[inst_type_max]) override;
  std::unique_ptr<BrellParts::IStatusWindow> CreateStatusWindow(BrellContext::ProgramContext& context) override;
  std::unique_ptr<BrellParts::IChildWindow> CreateWindowPart(BrellContext::ProgramContext& context,
                                                             const std::string& name) override;
  std::unique_ptr<BrellParts::INumEntryWindow> CreateNumEntryWindow(BrellContext::ProgramContext& context) override;
  std::unique_ptr<BrellParts::IStrEntryWindow> CreateStrEntryWindow(BrellContext::ProgramContext& context) override;
  std::unique_ptr<BrellParts::IChildWindow> CreateFrontKeyWindow(BrellContext::ProgramContext& context) override;
  std::unique_ptr<BrellParts::ISkeyWnd> CreateSkeyWindow() override;
  std::unique_ptr<BrellParts::IViewTree> CreateViewTree() override;
  std::unique_ptr<BrellParts::IMenuTree> CreateMenuTree(BrellContext::ProgramContext& context, int rootPage) override;
  std::unique_ptr<IDsp> CreateDsp(BrellModes::DspId id) override;
  BrellParts::IBrellVba* GetVba() override;
  std::unique_ptr<BrellParts::IVbaWindow> CreateVbaWindow() override;
  std::unique_ptr<BrellParts::IPanelHardware> CreatePanelHardware(BrellContext::ProgramContext& context) override;
  std::unique_ptr<BrellParts::IBoardAccess> CreateBoardAccess() override;

  bool vbaAllowsClose = true;

 private:
  // The parts it does not record, with their VBA event window.
  std::unique_ptr<BrellParts::IRegistryParts> standIns_ = BrellParts::MakeStandInParts();
  std::unique_ptr<BrellParts::IBrellVba> vba_;
};

// The program's own parts, each forwarded; a test derives from it and
// overrides only the parts it replaces (its controller factory, its panel).
class ProgramParts : public BrellParts::IRegistryParts {
 public:
  std::unique_ptr<BrellInstr::IMeasurement> CreateMeasObject(Ibrell_instances& registry) override;
  std::unique_ptr<BrellParts::IMeasView> CreateMeasView(BrellContext::ProgramContext& context,
                                                        const int (&channels)[inst_type_max]) override;
  std::unique_ptr<BrellParts::IStatusWindow> CreateStatusWindow(BrellContext::ProgramContext& context) override;
  std::unique_ptr<BrellParts::IChildWindow> CreateWindowPart(BrellContext::ProgramContext& context,
                                                             const std::string& name) override;
  std::unique_ptr<BrellParts::INumEntryWindow> CreateNumEntryWindow(BrellContext::ProgramContext& context) override;
  std::unique_ptr<BrellParts::IStrEntryWindow> CreateStrEntryWindow(BrellContext::ProgramContext& context) override;
  std::unique_ptr<BrellParts::IChildWindow> CreateFrontKeyWindow(BrellContext::ProgramContext& context) override;
  std::unique_ptr<BrellParts::ISkeyWnd> CreateSkeyWindow() override;
  std::unique_ptr<BrellParts::IViewTree> CreateViewTree() override;
  std::unique_ptr<BrellParts::IMenuTree> CreateMenuTree(BrellContext::ProgramContext& context, int rootPage) override;
  std::unique_ptr<IDsp> CreateDsp(BrellModes::DspId id) override;
  BrellParts::IBrellVba* GetVba() override;
  std::unique_ptr<BrellParts::IVbaWindow> CreateVbaWindow() override;
  std::unique_ptr<BrellParts::IPanelHardware> CreatePanelHardware(BrellContext::ProgramContext& context) override;
  std::unique_ptr<BrellParts::IBoardAccess> CreateBoardAccess() override;
  std::unique_ptr<AnaHw::IHwControllerFactory> CreateHwControllerFactory() override;

 protected:
  BrellParts::IRegistryParts& Program() { return *program_; }

 private:
  std::unique_ptr<BrellParts::IRegistryParts> program_ = BrellParts::MakeProgramParts();
};

// A registry made and initialised as the start-up does (simulation unless
// told otherwise), published, and shut down and destroyed at the end. Its
// parts are the recording ones, or with programParts the program's own
// (the instruments and their DSP objects with the stand-ins).
class RegistryFixture {
 public:
  explicit RegistryFixture(bool simulation = true, int openFailures = 0, bool withServer = true,
                           bool programParts = false);
  ~RegistryFixture();
  RegistryFixture(const RegistryFixture&) = delete;
  RegistryFixture& operator=(const RegistryFixture&) = delete;

  Cbrell_instances& Registry() { return *registry_; }
  // Shuts down and destroys the registry now (its log stays).
  void End();
  // Runs what is queued for the UI thread.
  static void Pump();

  torva::test::TempHome home;
  RecordingBoardServer server;
  RecordingParts parts;

 private:
  std::unique_ptr<Cbrell_instances> registry_;
};

}  // namespace apptest

#pragma once
// Where the instance registry gets its parts: the program's factory makes
// the measurement object and the DSP objects of the instruments, the
// instrument windows and the key parts, and takes the rest from stand-ins
// that keep the registry's life cycle intact until their subsystems exist.
// The registry takes its factory at construction: the program's, or a
// test's own.
//
// Thread: the UI thread (the registry's).
#include <memory>
#include <string>

#include "base/RegistryParts.h"

class Ibrell_instances;

namespace BrellContext {
struct ProgramContext;
}

namespace AnaHw {
class IHwControllerFactory;
}

namespace BrellParts {

// Where the registry gets its parts. A part that reaches the running
// program takes the registry's program context at construction and finds
// there what it needs (its registry, null outside the span the registry
// is published; its views; the screen parts), instead of looking for the
// published context whenever it acts.
class IRegistryParts {
 public:
  virtual ~IRegistryParts() = default;
  // The measurement object with its instruments, which reach the other
  // parts through the registry.
  virtual std::unique_ptr<BrellInstr::IMeasurement> CreateMeasObject(Ibrell_instances& registry) = 0;
  // Channel counts of the seven modes in type order (inst_type).
  virtual std::unique_ptr<IMeasView> CreateMeasView(BrellContext::ProgramContext& context,
                                                    const int (&channels)[inst_type_max]) = 0;
  virtual std::unique_ptr<IStatusWindow> CreateStatusWindow(BrellContext::ProgramContext& context) = 0;
  // The title and text (echo) windows by name: "title", "echo".
  virtual std::unique_ptr<IChildWindow> CreateWindowPart(BrellContext::ProgramContext& context,
                                                         const std::string& name) = 0;
  virtual std::unique_ptr<INumEntryWindow> CreateNumEntryWindow(BrellContext::ProgramContext& context) = 0;
  virtual std::unique_ptr<IStrEntryWindow> CreateStrEntryWindow(BrellContext::ProgramContext& context) = 0;
  // The on-screen front-panel key window with its key event sink.
  virtual std::unique_ptr<IChildWindow> CreateFrontKeyWindow(BrellContext::ProgramContext& context) = 0;
  virtual std::unique_ptr<ISkeyWnd> CreateSkeyWindow() = 0;
  virtual std::unique_ptr<IViewTree> CreateViewTree() = 0;
  virtual std::unique_ptr<IMenuTree> CreateMenuTree(BrellContext::ProgramContext& context, int rootPage) = 0;
  // The DSP object of an id (the base object or a monitor object).
  virtual std::unique_ptr<IDsp> CreateDsp(BrellModes::DspId id) = 0;
  // The VBA host, owned by the factory (one per factory).
  virtual IBrellVba* GetVba() = 0;
  virtual std::unique_ptr<IVbaWindow> CreateVbaWindow() = 0;
  virtual std::unique_ptr<IPanelHardware> CreatePanelHardware(BrellContext::ProgramContext& context) = 0;
  virtual std::unique_ptr<IBoardAccess> CreateBoardAccess() = 0;
  // The factory of the hardware controllers, asked once, only when a board
  // server answers with the board object; by default the boards' own
  // (AnaHw::CBoardControllerFactory), whose measurement controller is the
  // dummy. The program's parts add the measurement controller
  // (AnaHw::CMeasBoardFactory); a test gives its own to record or replace one.
  virtual std::unique_ptr<AnaHw::IHwControllerFactory> CreateHwControllerFactory();
};

// The view tree over the view manager (ViewMgr/ViewMgr.h).
std::unique_ptr<IViewTree> MakeViewTree();

// The view tree of the published context's registry, for the main
// window's procedure, which reaches the views by name
// (ProgramContext::views; null without a registry).
IViewTree* ViewTree();

// The program's parts: the measurement object and the DSP objects of the
// instruments, every other part from stand-ins of its own.
std::unique_ptr<IRegistryParts> MakeProgramParts();

// After a soft key acted or a value was entered: what it may have changed
// beyond its own window is due on the screen. The context's published
// registry's graphs repaint (unless the display is off), its status line
// reads its indicators again (unless updating is off) and its soft keys
// their states; the paints run at the next paint of the main window.
// Nothing without a published registry.
void ShowChangesOfAnInput(BrellContext::ProgramContext& context);
// The stand-ins of the parts whose subsystems are not written yet (a
// factory may take some parts from them); they make no measurement object
// and no DSP object (null), which the instruments make.
std::unique_ptr<IRegistryParts> MakeStandInParts();

}  // namespace BrellParts

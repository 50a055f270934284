// MMEMory's screen-image and macro-project files: STORe:IMAGe (the screen
// as it is now) and the hidden STORe:doimage (the capture held since the
// print key, else the screen now) as BMP or PNG files, LOAD:PROGram and
// STORe:PROGram (the VBA project). The bodies are the hard copy's and the
// PROGram root's; the leaves give them the path rule and the wait cursor.
#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ui/scpi/MmemFile.h"
#include "ui/scpi/hcop.h"
#include "ui/scpi/mmem/MmemLeaves.h"
#include "ui/scpi/mmem/MmemTree.h"
#include "ui/scpi/prog.h"

namespace MMEM {
namespace {

constexpr std::initializer_list<int> kImageErrors = {scpi_errors::kFileNameError, scpi_errors::kFailedToWriteFile};

// A BMP or PNG file (-257 for another extension) that may be written:
// not read-only, not a folder, in a folder that exists (else 71, and
// nothing is made).
MmemFileLeaf::Body Image(BrellHcop::ImageSource source) {
  return [source](ScpiItem& leaf, std::string& path) {
    if (!HasExtension(path, "BMP") && !HasExtension(path, "PNG")) ThrowScpiError(scpi_errors::kFileNameError, &leaf);
    if (!CanReplace(path)) ThrowScpiError(scpi_errors::kFailedToWriteFile, &leaf);
    BrellHcop::StoreScreenImage(leaf, path, source);
  };
}

void LoadProgram(ScpiItem& leaf, std::string& path) { BrellProg::LoadProgramFile(leaf, path); }
void StoreProgram(ScpiItem& leaf, std::string& path) { BrellProg::StoreProgramFile(leaf, path); }

}  // namespace

void AddImageAndProgramCommands(ScpiNode& load, ScpiNode& store) {
  load.Add<MmemFileLeaf>(
      "PROGram", "Load program",
      std::initializer_list<int>{scpi_errors::kFileNameError, scpi_errors::kFailedToReadFile,
                                 scpi_errors::kLoadVbaProgramFailed, scpi_errors::kProgramCurrentlyRunning},
      &LoadProgram);
  store.Add<MmemFileLeaf>("PROGram", "Save VBA project",
                          std::initializer_list<int>{scpi_errors::kFileNameError, scpi_errors::kFailedToWriteFile,
                                                     scpi_errors::kSaveVbaProgramFailed},
                          &StoreProgram);
  store.Add<MmemFileLeaf>("IMAGe", "Save screen image", kImageErrors, Image(BrellHcop::ImageSource::Now));
  store.Add<MmemFileLeaf>("doimage", "Save screen image", kImageErrors, Image(BrellHcop::ImageSource::Held),
                          MmemFileLeaf::kHidden);
}

}  // namespace MMEM

#pragma once
// The builders of the MMEMory subtree, one per group of commands, each in
// the source of its commands. CreateScpiRoot_MMEMory (mmem.cpp) calls them
// in one place, SCPI_MMEMory::Init; a new group of file commands adds its
// builder here and one call there.
//
// Thread: the UI thread (the tree's growth).
class ScpiNode;

namespace MMEM {

// CATalog, COPY, DELete, MDIRectory, DATA, TRANsfer and
// LOAD:CORRection:POWer (mmem_files.cpp).
void AddFileCommands(ScpiNode& root, ScpiNode& load);
// LOAD:PROGram, STORe:PROGram, STORe:IMAGe and STORe:doimage over the
// hard copy's and the PROGram root's bodies (mmem_image.cpp).
void AddImageAndProgramCommands(ScpiNode& load, ScpiNode& store);
// LOAD:STATe, STORe:STATe and STORe:STYPe (mmem_state.cpp).
void AddStateCommands(ScpiNode& load, ScpiNode& store);
// autorec and autoload (mmem_state.cpp).
void AddAutoCommands(ScpiNode& root);
// <mode><n>:TRACe<t>:STORe and :LOAD of every mode, and the instr link
// (mmem_trace.cpp).
void AddTraceCommands(ScpiNode& root);

}  // namespace MMEM

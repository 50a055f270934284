// The A4 and A6 board service pages. Both boards have two channels: a
// channel page's first key selects the board's channel ("#CHANnel"), and
// every path through "CHAN" below it acts on the channel selected last.
// The two boards keep separate selections.
#include <string>

#include "ui/skeymenu/service/ModePageKit.h"
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

namespace {
namespace a4_pages {

// The path goes through "CHAN" and names no channel number, so this key acts on whichever A4
// channel is selected when it is used. The same holds for the A4 pages below that carry "CHAN" in
// their paths.
PagePtr MakeFrcn() {
  return std::make_unique<RowPage>("FRCN", std::initializer_list<Key>{Scpi("DIAG:SERV:A4:CHAN:FRCN:BW", "BW")});
}

// An ALC loop page: the loop's adjustment and output state.
PagePtr MakeAlcLoop(const std::string& loop) {
  // The loop name serves as both path node and page title: "ALC_2F" gives
  // "DIAG:SERV:A4:CHAN:ALC:ALC_2F:ADJ" on a page titled "ALC_2F". Renaming a title here would
  // therefore change the command sent.
  const std::string node = "DIAG:SERV:A4:CHAN:ALC:" + loop;
  // These paths are put together at run time, so a RowList has to own them while the page is
  // built; the fixed pages can point at string literals instead.
  RowList rows;
  rows.AddScpi(node + ":ADJ", "ADJust");
  rows.AddScpi(node + ":OUTS", "OUTStat");
  // Keys() refers to texts held by the local list, which is destroyed on return. The page has to
  // be fully constructed from it within this statement.
  return std::make_unique<RowPage>(loop, rows.Keys());
}
// One function per loop, because Sub takes a maker without arguments and so cannot pass the loop
// name along. A further loop needs a wrapper here and a row in MakeAlc.
PagePtr MakeAlcF() { return MakeAlcLoop("ALC_F"); }
PagePtr MakeAlc2F() { return MakeAlcLoop("ALC_2F"); }
PagePtr MakeAlc4F() { return MakeAlcLoop("ALC_4F"); }
PagePtr MakeAlc8F() { return MakeAlcLoop("ALC_8F"); }

// The four loop pages are created while this page's constructor runs, so opening a loop later does
// not call its maker again from here.
PagePtr MakeAlc() {
  return std::make_unique<RowPage>(
      "ALC", std::initializer_list<Key>{Sub(&MakeAlcF), Sub(&MakeAlc2F), Sub(&MakeAlc4F), Sub(&MakeAlc8F)});
}

// The divider below REFMode splits the page into four keys above and seven below. It belongs to
// the row it follows, so moving that row moves the divider with it.
PagePtr MakeVcxo() {
  return std::make_unique<RowPage>("VCXO", std::initializer_list<Key>{
                                               Scpi("DIAG:SERV:A4:CHAN:VCXO:ADJ", "ADJust"),
                                               Scpi("DIAG:SERV:A4:CHAN:VCXO:EXTR", "EXTRef"),
                                               Scpi("DIAG:SERV:A4:CHAN:VCXO:I2Ref", "I2Ref"),
                                               Scpi("DIAG:SERV:A4:CHAN:VCXO:REFM", "REFMode", true),
                                               Scpi("DIAG:SERV:A4:CHAN:VCXO:REFS", "REFSelect"),
                                               Scpi("DIAG:SERV:A4:CHAN:VCXO:INTR", "INTRef"),
                                               Scpi("DIAG:SERV:A4:CHAN:VCXO:INTA1", "INTA1"),
                                               Scpi("DIAG:SERV:A4:CHAN:VCXO:INTO", "INTOut"),
                                               Scpi("DIAG:SERV:A4:CHAN:VCXO:PLLI", "PLLInteg"),
                                               Scpi("DIAG:SERV:A4:CHAN:VCXO:PLLB", "PLLBw"),
                                               Scpi("DIAG:SERV:A4:CHAN:VCXO:EFCS", "EFCShift"),
                                           });
}

// Labels here follow the SCPI spelling, capitals for the short form: "PRETune" stands over the
// node PRET. Keeping label and path in step lets a user read the remote command off the key.
PagePtr MakeSequence() {
  return std::make_unique<RowPage>("FSEQuence", std::initializer_list<Key>{
                                                    Scpi("DIAG:SERV:A4:CHAN:FSEQ:OUTP", "OUTPut"),
                                                    Scpi("DIAG:SERV:A4:CHAN:FSEQ:PRET", "PRETune"),
                                                    Scpi("DIAG:SERV:A4:CHAN:FSEQ:SLOC", "SLOCal"),
                                                    Scpi("DIAG:SERV:A4:CHAN:FSEQ:SPLL", "SPLL"),
                                                });
}

// The nodes sit below SAMP:SYNT, which is why the page hangs under SAMPler and not directly under
// the channel page.
PagePtr MakeSynthLo() {
  return std::make_unique<RowPage>("SYNThlo", std::initializer_list<Key>{
                                                  Scpi("DIAG:SERV:A4:CHAN:SAMP:SYNT:EXEC", "EXECute"),
                                                  Scpi("DIAG:SERV:A4:CHAN:SAMP:SYNT:FFN_VCO", "FFN_VCO"),
                                                  Scpi("DIAG:SERV:A4:CHAN:SAMP:SYNT:FN_BW", "FN_BW"),
                                                  Scpi("DIAG:SERV:A4:CHAN:SAMP:SYNT:LODIV", "LODIV"),
                                              });
}

// MakeSynthLo must be declared before this point, since its address is taken here. The file
// therefore runs from the innermost pages out to the board page.
PagePtr MakeSampler() {
  return std::make_unique<RowPage>("SAMPler", std::initializer_list<Key>{
                                                  Scpi("DIAG:SERV:A4:CHAN:SAMP:BW", "BW"),
                                                  Sub(&MakeSynthLo),
                                              });
}

// Each of the three rows is an ordinary SCPI key and not a read-out key, so the page needs no
// handler of its own for them.
PagePtr MakeStatus() {
  return std::make_unique<RowPage>("STATus", std::initializer_list<Key>{
                                                 Scpi("DIAG:SERV:A4:CHAN:STAT:EXTR", "EXTRefin"),
                                                 Scpi("DIAG:SERV:A4:CHAN:STAT:SMPL", "SMPLplllock"),
                                                 Scpi("DIAG:SERV:A4:CHAN:STAT:VCXO", "VCXOlock"),
                                             });
}

// The selection key comes first and is set apart by a divider because it decides what the rest of
// the page acts on. For example, after choosing channel 2, FREQuency here and the keys of the
// sub-pages address channel 2 through "CHAN" without a change to their paths.
PagePtr MakeChannel() {
  return std::make_unique<RowPage>("CHANnel", std::initializer_list<Key>{
                                                  Scpi("DIAG:SERV:A4:#CHANnel", "CHANnel", true),
                                                  Scpi("DIAG:SERV:A4:CHAN:FREQ", "FREQuency"),
                                                  Scpi("DIAG:SERV:A4:CHAN:FOFF", "FOFF"),
                                                  Sub(&MakeFrcn),
                                                  Sub(&MakeAlc),
                                                  Sub(&MakeVcxo),
                                                  Sub(&MakeSequence),
                                                  Sub(&MakeSampler),
                                                  Sub(&MakeStatus),
                                              });
}

}  // namespace a4_pages
}  // namespace

// FREQuency appears on this page and again on the channel page with the same label, but the paths
// differ: "A4:FREQ" here does not depend on the channel selection, "A4:CHAN:FREQ" does. Making
// this page constructs the whole A4 branch, thirteen row pages counting this one.
PagePtr MakeSvcBdA4Menu() {
  return std::make_unique<RowPage>("A4", std::initializer_list<Key>{
                                             Scpi("DIAG:SERV:A4:FREQ", "FREQuency"),
                                             Scpi("DIAG:SERV:A4:LOBW", "LOBW"),
                                             Sub(&a4_pages::MakeChannel),
                                         });
}

namespace {
namespace a6_pages {

// From here on the paths name A6, whose channel selection is its own: choosing a channel on the A4
// page leaves these keys where they were. The separate namespace also lets both boards have a
// MakeChannel.
PagePtr MakeFunctional() {
  return std::make_unique<RowPage>("FUNCtional", std::initializer_list<Key>{
                                                     Scpi("DIAG:SERV:A6:CHAN:FUNC:IFG", "IFGain"),
                                                     Scpi("DIAG:SERV:A6:CHAN:FUNC:IFLP", "IFLPf"),
                                                     Scpi("DIAG:SERV:A6:CHAN:FUNC:RFB", "RFBand"),
                                                 });
}

// The DAC bits open choice pages; VALue is the DAC's whole word.
PagePtr MakeIfDac() {
  // The bit rows use Choice, which passes kSelectKey, since a boolean item under the default kind
  // would toggle on a press. VALue keeps the default kind, as it is not a single bit.
  return std::make_unique<RowPage>("DAC", std::initializer_list<Key>{
                                              Choice("DIAG:SERV:A6:CHAN:IF:DAC:BIT0", "BIT0"),
                                              Choice("DIAG:SERV:A6:CHAN:IF:DAC:BIT1", "BIT1"),
                                              Choice("DIAG:SERV:A6:CHAN:IF:DAC:BIT2", "BIT2"),
                                              Scpi("DIAG:SERV:A6:CHAN:IF:DAC:VAL", "VALue"),
                                          });
}

// A single Choice row, so that the user picks the state from a page with one key per value instead
// of flipping it with one press.
PagePtr MakeIfExtend() {
  return std::make_unique<RowPage>("EXTend",
                                   std::initializer_list<Key>{Choice("DIAG:SERV:A6:CHAN:IF:EXT:STAT", "STATus")});
}

// DAC and EXTend have several nodes or a choice of their own and so get sub-pages; the other ten
// items are direct keys. The attenuator paths are written "STATe" and "LEVel", the long SCPI
// forms, where most paths here use the short form; both spellings name the same node.
PagePtr MakeIf() {
  return std::make_unique<RowPage>("IF", std::initializer_list<Key>{
                                             Sub(&MakeIfDac),
                                             Sub(&MakeIfExtend),
                                             Scpi("DIAG:SERV:A6:CHAN:IF:G1H", "G1H"),
                                             Scpi("DIAG:SERV:A6:CHAN:IF:G1L", "G1L"),
                                             Scpi("DIAG:SERV:A6:CHAN:IF:G2", "G2"),
                                             Scpi("DIAG:SERV:A6:CHAN:IF:G3", "G3"),
                                             Scpi("DIAG:SERV:A6:CHAN:IF:LPF", "LPF"),
                                             Scpi("DIAG:SERV:A6:CHAN:IF:HPF", "HPF"),
                                             Scpi("DIAG:SERV:A6:CHAN:IF:FAMP", "FAMP (1st Amp.)"),
                                             Scpi("DIAG:SERV:A6:CHAN:IF:ACG", "ACGain"),
                                             Scpi("DIAG:SERV:A6:CHAN:IF:ATT:STATe", "Attenuator Path"),
                                             Scpi("DIAG:SERV:A6:CHAN:IF:ATT:LEVel", "Attenuator"),
                                         });
}

// PARameter and VALue are separate nodes below TABL, and the pages mirror that split; a new table
// item belongs on the page whose node its path contains.
PagePtr MakeTableParameter() {
  return std::make_unique<RowPage>("PARameter", std::initializer_list<Key>{
                                                    Scpi("DIAG:SERV:A6:CHAN:OFSC:TABL:PAR:GAIN", "GAIN"),
                                                    Scpi("DIAG:SERV:A6:CHAN:OFSC:TABL:PAR:LPF", "LPF"),
                                                    Scpi("DIAG:SERV:A6:CHAN:OFSC:TABL:PAR:SVAL", "SVAL"),
                                                });
}

// The number in each SWVRef label is the suffix of its path: SWVRef2 binds SWVR2. A wrong digit
// would still build and would quietly act on another item.
PagePtr MakeTableValue() {
  return std::make_unique<RowPage>("VALue", std::initializer_list<Key>{
                                                Scpi("DIAG:SERV:A6:CHAN:OFSC:TABL:VAL:GIFG", "GIFGa"),
                                                Scpi("DIAG:SERV:A6:CHAN:OFSC:TABL:VAL:SWVR1", "SWVRef1"),
                                                Scpi("DIAG:SERV:A6:CHAN:OFSC:TABL:VAL:SWVR2", "SWVRef2"),
                                                Scpi("DIAG:SERV:A6:CHAN:OFSC:TABL:VAL:SWVR3", "SWVRef3"),
                                                Scpi("DIAG:SERV:A6:CHAN:OFSC:TABL:VAL:VDAC", "VDAC"),
                                            });
}

// This page has no item of its own and exists to group the two table pages, keeping the menu
// levels equal to the path levels OFSC:TABL:PAR and OFSC:TABL:VAL.
PagePtr MakeTable() {
  return std::make_unique<RowPage>("TABLe",
                                   std::initializer_list<Key>{Sub(&MakeTableParameter), Sub(&MakeTableValue)});
}

// VREF1 to VREF3 sit directly under OFSC, apart from the table's SWVRef1 to SWVRef3, which live
// under TABL:VAL. The similar names address different items.
PagePtr MakeOffsetCancel() {
  return std::make_unique<RowPage>("OFSCancel", std::initializer_list<Key>{
                                                    Sub(&MakeTable),
                                                    Scpi("DIAG:SERV:A6:CHAN:OFSC:VREF1", "VREF1"),
                                                    Scpi("DIAG:SERV:A6:CHAN:OFSC:VREF2", "VREF2"),
                                                    Scpi("DIAG:SERV:A6:CHAN:OFSC:VREF3", "VREF3"),
                                                });
}

// HIGH, LOW and OFF are three nodes with a key each, not three values of one item, so a press on
// one does not by itself change the others' paths or keys.
PagePtr MakeRfDivider() {
  return std::make_unique<RowPage>("DIV", std::initializer_list<Key>{
                                              Scpi("DIAG:SERV:A6:CHAN:RF:DIV:HIGH", "HIGH"),
                                              Scpi("DIAG:SERV:A6:CHAN:RF:DIV:LOW", "LOW"),
                                              Scpi("DIAG:SERV:A6:CHAN:RF:DIV:OFF", "OFF"),
                                          });
}

// PFD is a Choice row and BAND is not: BAND leaves the kind of key to the page's automatic rule,
// while PFD opens its values as a page even if the item is boolean.
PagePtr MakeRf() {
  return std::make_unique<RowPage>("RF", std::initializer_list<Key>{
                                             Scpi("DIAG:SERV:A6:CHAN:RF:BAND", "BAND"),
                                             Sub(&MakeRfDivider),
                                             Choice("DIAG:SERV:A6:CHAN:RF:PFD", "PFD"),
                                         });
}

// As on A4, the channel selection leads and is divided from the rest. The other four keys are
// sub-pages and each path in them goes through "A6:CHAN", so the selection made here governs them
// all.
PagePtr MakeChannel() {
  return std::make_unique<RowPage>("CHANnel", std::initializer_list<Key>{
                                                  Scpi("DIAG:SERV:A6:#CHANnel", "CHANnel", true),
                                                  Sub(&MakeFunctional),
                                                  Sub(&MakeIf),
                                                  Sub(&MakeOffsetCancel),
                                                  Sub(&MakeRf),
                                              });
}

}  // namespace a6_pages
}  // namespace

// DACClear and DC Block bind to the board node without "CHAN", so they stay outside the channel
// page and do not depend on its selection. Making this page constructs twelve row pages, the
// deepest being PARameter and VALue, reached by CHANnel, OFSCancel and TABLe.
PagePtr MakeSvcBdA6Menu() {
  return std::make_unique<RowPage>("A6", std::initializer_list<Key>{
                                             Sub(&a6_pages::MakeChannel),
                                             Scpi("DIAG:SERV:A6:DACC", "DACClear"),
                                             Scpi("DIAG:SERV:A6:DCBL", "DC Block"),
                                         });
}

}  // namespace SkeyMenu::Service

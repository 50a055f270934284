// The board service root ("B'd") and the pages of the boards A1, A2 and
// A3. Every key stands for one item of the board's service node, so a key
// does what the remote command of the same path does. A board with two
// channels is reached through its "#CHANnel" selection: the other keys of
// its channel page bind "CHAN", the channel last chosen there or remotely.
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {
namespace board_pages {
namespace {

PagePtr MakeA1ChanMenu() {
  return std::make_unique<RowPage>("CHANnel", std::initializer_list<Key>{
                                                  Scpi("DIAG:SERV:A1:#CHANnel", "CHANnel", true),
                                                  Scpi("DIAG:SERV:A1:CHAN:ATT", "ATTenuator"),
                                              });
}

PagePtr MakeA1FreqMenu() {
  return std::make_unique<RowPage>("FREQ", std::initializer_list<Key>{Scpi("DIAG:SERV:A1:FREQ:SEL", "SELect")});
}

PagePtr MakeA1Menu() {
  return std::make_unique<RowPage>("A1", std::initializer_list<Key>{
                                             Scpi("DIAG:SERV:A1:ADCS", "ADCSel"),
                                             Sub(&MakeA1ChanMenu),
                                             Sub(&MakeA1FreqMenu),
                                         });
}

// The three switches are booleans the board only takes: each opens a
// choice page rather than toggling a value it cannot read back.
PagePtr MakeA2Menu() {
  return std::make_unique<RowPage>("A2", std::initializer_list<Key>{
                                             Scpi("DIAG:SERV:A2:CDAC12", "CDAC12"),
                                             Scpi("DIAG:SERV:A2:CDAC16", "CDAC16"),
                                             Choice("DIAG:SERV:A2:LNO", "LNOise"),
                                             Choice("DIAG:SERV:A2:OCAN", "OCANcel"),
                                             Choice("DIAG:SERV:A2:OSEN", "OSENse"),
                                             Scpi("DIAG:SERV:A2:PDAC", "PDAC"),
                                             Scpi("DIAG:SERV:A2:SWIT", "SWITch"),
                                         });
}

// The two detector channels are addressed by the suffix of each path.
PagePtr MakeA3DetMenu() {
  return std::make_unique<RowPage>("Detector", std::initializer_list<Key>{
                                                   Scpi("DIAG:SERV:A3:DET:MOD", "Mode"),
                                                   Scpi("DIAG:SERV:A3:DET:BPF", "BPF"),
                                                   Scpi("DIAG:SERV:A3:DET:LPF", "LPF"),
                                                   Scpi("DIAG:SERV:A3:DET:OSC", "Scale(x2^n)"),
                                                   Scpi("DIAG:SERV:A3:DET:AMOF1", "AM Ofst Ch1"),
                                                   Scpi("DIAG:SERV:A3:DET:AMOF2", "AM Ofst Ch2"),
                                                   Scpi("DIAG:SERV:A3:DET:FMOF1", "FM Ofst Ch1"),
                                                   Scpi("DIAG:SERV:A3:DET:FMOF2", "FM Ofst Ch2", true),
                                                   Sub(&MakeSvcBdA3DetHoldDataMenu),
                                               });
}

PagePtr MakeA3Menu() {
  return std::make_unique<RowPage>("A3", std::initializer_list<Key>{
                                             Sub(&MakeSvcBdA3DcMeasMenu),
                                             Sub(&MakeA3DetMenu),
                                             Scpi("DIAG:SERV:A3:SEGT:AVER:STAT", "Seg Avg"),
                                         });
}

}  // namespace
}  // namespace board_pages

// One key per board; there is no A5 board to serve.
PagePtr MakeSvcBdMenu() {
  return std::make_unique<RowPage>("B'd", std::initializer_list<Key>{
                                              Sub(&board_pages::MakeA1Menu),
                                              Sub(&board_pages::MakeA2Menu),
                                              Sub(&board_pages::MakeA3Menu),
                                              Sub(&MakeSvcBdA4Menu),
                                              Sub(&MakeSvcBdA6Menu),
                                          });
}

}  // namespace SkeyMenu::Service

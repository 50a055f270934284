#pragma once
// Visitor over the kinds of SCPI items that carry values or run commands:
// the seven value leaves and the method. The per-kind writers of the code
// and document generators derive from it and override Visit for each kind;
// a kind left out is fatal when met (Mivo::BaseVisitor_::OnUnknownVisitor).
//
//   class KindCounter : public ScpiLeafVisitor {
//     void Visit(ScpiVar_INT&) override { ++ints; } ...
//   };
//   item->Accept(counter);
#include "Mivo/Visitor.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiVar.h"

class ScpiLeafVisitor : public Mivo::Visitor<ScpiVar_INT>,
                        public Mivo::Visitor<ScpiVar_REAL>,
                        public Mivo::Visitor<ScpiVar_STR>,
                        public Mivo::Visitor<ScpiVar_BOOL>,
                        public Mivo::Visitor<ScpiVar_ENUM>,
                        public Mivo::Visitor<ScpiVar_ARRAY>,
                        public Mivo::Visitor<ScpiVar_BLOCK>,
                        public Mivo::Visitor<ScpiMethod> {
 public:
  using Mivo::Visitor<ScpiVar_INT>::Visit;
  using Mivo::Visitor<ScpiVar_REAL>::Visit;
  using Mivo::Visitor<ScpiVar_STR>::Visit;
  using Mivo::Visitor<ScpiVar_BOOL>::Visit;
  using Mivo::Visitor<ScpiVar_ENUM>::Visit;
  using Mivo::Visitor<ScpiVar_ARRAY>::Visit;
  using Mivo::Visitor<ScpiVar_BLOCK>::Visit;
  using Mivo::Visitor<ScpiMethod>::Visit;
};

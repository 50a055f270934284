#pragma once
// The SENSe subtrees every mode shares, added by the SENSe root in its
// order: ATTenuation first, then (after the mode nodes) ROSCillator,
// DCONverter, UDConverter and CORRection.
//
// Thread: UI thread.
class ScpiNode;

namespace BrellScpiMeas {

void AddSenseAttenuation(ScpiNode& sense);
void AddSenseReceiver(ScpiNode& sense);

}  // namespace BrellScpiMeas

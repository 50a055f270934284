#pragma once
// TRIGger:TR<n>: the transient instrument's trigger source, its narrow and
// wide video triggers and the external trigger's timing adjustment, added
// after the node's software trigger.
//
// Thread: the UI thread.
namespace BrellScpiMeas {

class ModeNode;

void AddTransientTrigger(ModeNode& node);

}  // namespace BrellScpiMeas

#pragma once
// The names the Application object's interfaces declare: IApplication's
// members with their parameters, then the event interface's member and
// its parameters. The type library holds them ahead of the node
// interfaces, so a node member or parameter of the same name, whatever
// its case, takes their spelling ("Name").
//
// Thread: any (constants).
namespace brell_com_entries::application_names {

inline constexpr char kApplication[] = "Application";
inline constexpr char kName[] = "Name";
inline constexpr char kVbaVersion[] = "VBAVersion";
inline constexpr char kParse[] = "Parse";
inline constexpr char kCommand[] = "Command";
inline constexpr char kResponse[] = "Response";
inline constexpr char kScpi[] = "SCPI";
inline constexpr char kOnEvent[] = "OnEvent";
inline constexpr char kReasonStr[] = "ReasonStr";
inline constexpr char kOptionStr[] = "OptionStr";

// In the order the type library meets them.
inline constexpr const char* kDeclared[] = {kApplication, kName,     kVbaVersion, kParse,     kCommand,
                                            kResponse,    kScpi,     kOnEvent,    kReasonStr, kOptionStr};

}  // namespace brell_com_entries::application_names

#pragma once

// The log window's five radio-information labels. Their control ids are also the keys of their
// texts in the language files ("Resource" section), which the operation record report takes
// for its header, so the core names them and the window's id table uses these.
namespace InformationLabels {
enum : int { kModel = 1034, kMcuVersion = 1035, kSerial = 1037, kDeviceId = 1039, kLocalId = 1041 };
} // namespace InformationLabels

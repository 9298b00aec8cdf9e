#pragma once

// Control ids of the docking window (dialog 180); also the keys of their texts in the language
// files ("Resource" section).
namespace DlgDockingIds {
enum ControlId : int {
    IDC_GROUP_OPTIONS = 1801,
    IDC_READ_LOG = 1802,
    IDC_CLEAR_AFTER_EXPORT = 1803,
    IDC_ONCE = 1804,
    IDC_LABEL_MAX = 1805,
    IDC_MAX = 1806,
    IDC_START = 1807,
    IDC_STOP = 1808,
    IDC_STATUS = 1809,
    IDC_LIST = 1810,
};
} // namespace DlgDockingIds

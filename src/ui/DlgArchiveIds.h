#pragma once

// Control ids of the archive window (dialog 170); also the keys of their texts in the language
// files ("Resource" section).
namespace DlgArchiveIds {
enum ControlId : int {
    IDC_GROUP_FILTER = 1701,
    IDC_TIME_FILTER = 1702,
    IDC_LABEL_START = 1703,
    IDC_START_DATE = 1704,
    IDC_START_TIME = 1705,
    IDC_LABEL_END = 1706,
    IDC_END_DATE = 1707,
    IDC_END_TIME = 1708,
    IDC_RXTX_FILTER = 1709,
    IDC_RXTX = 1710,
    IDC_CALL_TYPE_FILTER = 1711,
    IDC_CALL_TYPE = 1712,
    IDC_SOURCE_FILTER = 1713,
    IDC_SOURCE_ID = 1714,
    IDC_DESTINATION_FILTER = 1715,
    IDC_DESTINATION_ID = 1716,
    IDC_RADIO_FILTER = 1717,
    IDC_RADIO = 1718,
    IDC_SEARCH = 1719,
    IDC_GROUP_PLAY = 1720,
    IDC_PLAY = 1721,
    IDC_STOP = 1722,
    IDC_CONVERT = 1723,
    IDC_SELECT_ALL = 1724,
    IDC_COUNT = 1725,
    IDC_LIST = 1726,
};
} // namespace DlgArchiveIds

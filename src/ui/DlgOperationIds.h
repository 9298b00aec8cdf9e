#pragma once

#include "oplog/InformationLabels.h"

// Control ids of the operation log window (dialog 133). They are also the keys of the controls'
// texts in the language files ("Resource" section): the record text takes its labels from there.
namespace DlgOperationIds {
enum ControlId : int {
    IDC_GROUP_FILE = 1000,
    IDC_OPEN_FILE = 1001,
    IDC_EXPORT = 1002,
    IDC_CONNECT = 1003,
    IDC_DISCONNECT = 1009,
    IDC_GROUP_FILTER = 1010,
    IDC_LABEL_START = 1014,
    IDC_LABEL_END = 1015,
    IDC_START_DATE = 1016,
    IDC_END_DATE = 1017,
    IDC_START_TIME = 1018,
    IDC_END_TIME = 1019,
    IDC_REFRESH = 1024,
    IDC_STOP_REFRESH = 1025,
    IDC_RECORD_LIST = 1026,
    IDC_FOLDER_LIST = 1031,
    IDC_GROUP_RADIO = 1032,
    IDC_MODEL = 1033,
    IDC_LABEL_MODEL = InformationLabels::kModel,
    IDC_LABEL_MCU_VERSION = InformationLabels::kMcuVersion,
    IDC_MCU_VERSION = 1036,
    IDC_LABEL_SERIAL = InformationLabels::kSerial,
    IDC_SERIAL = 1038,
    IDC_LABEL_DEVICE_ID = InformationLabels::kDeviceId,
    IDC_DEVICE_ID = 1040,
    IDC_LABEL_LOCAL_ID = InformationLabels::kLocalId,
    IDC_LOCAL_ID = 1042,
    IDC_PROGRESS_STOP = 1048,
    IDC_PROGRESS_TEXT = 1050,
    IDC_SELECT_ALL_FOLDERS = 1051,
    IDC_SELECT_ALL_RECORDS = 1052,
    IDC_STATUS_FILTER = 1057,
    IDC_STATUS = 1058,
    IDC_GROUP_RECORD = 1059,
    IDC_EXPORT_TEXT = 1060,
    IDC_OPEN_TEXT = 1061,
    IDC_RTC_FILTER = 1062,
    IDC_GPS_REPLAY = 1064,
};
} // namespace DlgOperationIds

#include "DfuCall.h"

const char* DfuCallName(DfuCall::Kind kind) {
    switch (kind) {
    case DfuCall::Kind::Enumerate:
        return "enumerate";
    case DfuCall::Kind::Open:
        return "open";
    case DfuCall::Kind::SelectConfiguration:
        return "select_configuration";
    case DfuCall::Kind::Download:
        return "download";
    case DfuCall::Kind::Upload:
        return "upload";
    case DfuCall::Kind::GetStatus:
        return "get_status";
    case DfuCall::Kind::ClearStatus:
        return "clear_status";
    case DfuCall::Kind::Abort:
        return "abort";
    case DfuCall::Kind::Close:
        return "close";
    case DfuCall::Kind::LastError:
        return "last_error";
    case DfuCall::Kind::ComparePassword:
        return "compare_password";
    }
    return "unknown";
}

#include "TracingDfuLibrary.h"

#include "RadioConnection.h"

TracingDfuLibrary::TracingDfuLibrary(std::unique_ptr<DfuLibrary> inner,
                                     std::shared_ptr<TraceWriter> writer)
    : ForwardingDfuLibrary(*inner), m_owned(std::move(inner)), m_writer(std::move(writer)) {}

TraceEvent TracingDfuLibrary::Begin(DfuCall::Kind kind) const {
    TraceEvent e;
    e.timeUs = m_writer->NowUs();
    e.call.kind = kind;
    return e;
}

void TracingDfuLibrary::End(const TraceEvent& e, std::span<const uint8_t> data) const {
    m_writer->Add(e, data);
}

std::vector<std::string> TracingDfuLibrary::EnumerateDevices(int pass) {
    TraceEvent e = Begin(DfuCall::Kind::Enumerate);
    std::vector<std::string> devices = Inner().EnumerateDevices(pass);
    e.call.hasResult = false;
    e.args[0] = pass;
    e.texts = devices;
    End(e);
    return devices;
}

uint32_t TracingDfuLibrary::Open(const char* path, Handle* handle) {
    TraceEvent e = Begin(DfuCall::Kind::Open);
    e.call.result = Inner().Open(path, handle);
    e.texts.emplace_back(path ? path : "");
    End(e);
    return e.call.result;
}

uint32_t TracingDfuLibrary::SelectCurrentConfiguration(Handle* handle, int configIndex,
                                                       int interfaceIndex, int alternateSetting) {
    TraceEvent e = Begin(DfuCall::Kind::SelectConfiguration);
    e.call.result =
        Inner().SelectCurrentConfiguration(handle, configIndex, interfaceIndex, alternateSetting);
    e.args[0] = configIndex;
    e.args[1] = interfaceIndex;
    e.args[2] = alternateSetting;
    End(e);
    return e.call.result;
}

uint32_t TracingDfuLibrary::Dnload(Handle* handle, const uint8_t* buffer, uint32_t count,
                                   uint16_t blockNumber) {
    TraceEvent e = Begin(DfuCall::Kind::Download);
    e.call.result = Inner().Dnload(handle, buffer, count, blockNumber);
    e.call.block = blockNumber;
    e.call.length = count;
    e.data = buffer ? TraceEvent::Data::Bytes : TraceEvent::Data::None;
    // A radio reads the command from the first two bytes, whatever follows them.
    m_secretAnswer = buffer && count >= 2 && buffer[0] == RadioCommand::kInfoItem &&
                     buffer[1] == RadioCommand::kPassword;
    End(e, buffer ? std::span(buffer, count) : std::span<const uint8_t>());
    return e.call.result;
}

uint32_t TracingDfuLibrary::Upload(Handle* handle, uint8_t* buffer, uint32_t count,
                                   uint16_t blockNumber) {
    TraceEvent e = Begin(DfuCall::Kind::Upload);
    e.call.result = Inner().Upload(handle, buffer, count, blockNumber);
    e.call.block = blockNumber;
    e.call.length = count;
    // Whatever a failed upload left in the buffer is no answer; the password answer is
    // redacted even when it failed, since the buffer may hold part of it.
    if (m_secretAnswer)
        e.data = TraceEvent::Data::Redacted;
    else if (e.call.result == kSuccess && buffer)
        e.data = TraceEvent::Data::Bytes;
    End(e, e.data == TraceEvent::Data::Bytes ? std::span<const uint8_t>(buffer, count)
                                             : std::span<const uint8_t>());
    return e.call.result;
}

uint32_t TracingDfuLibrary::Getstatus(Handle* handle, DfuStatus* status) {
    TraceEvent e = Begin(DfuCall::Kind::GetStatus);
    e.call.result = Inner().Getstatus(handle, status);
    if (status) {
        e.call.hasStatus = true;
        e.call.status = *status;
    }
    End(e);
    return e.call.result;
}

uint32_t TracingDfuLibrary::HandleOnly(DfuCall::Kind kind, uint32_t (DfuLibrary::*call)(Handle*),
                                       Handle* handle) {
    TraceEvent e = Begin(kind);
    e.call.result = (Inner().*call)(handle);
    End(e);
    return e.call.result;
}

uint32_t TracingDfuLibrary::Clrstatus(Handle* handle) {
    return HandleOnly(DfuCall::Kind::ClearStatus, &DfuLibrary::Clrstatus, handle);
}

uint32_t TracingDfuLibrary::Abort(Handle* handle) {
    return HandleOnly(DfuCall::Kind::Abort, &DfuLibrary::Abort, handle);
}

uint32_t TracingDfuLibrary::Close(Handle* handle) {
    return HandleOnly(DfuCall::Kind::Close, &DfuLibrary::Close, handle);
}

std::string TracingDfuLibrary::errorString() const {
    TraceEvent e = Begin(DfuCall::Kind::LastError);
    std::string text = Inner().errorString();
    e.call.hasResult = false;
    e.texts.push_back(text);
    End(e);
    return text;
}

void TracingDfuLibrary::NotePasswordCompared(uint32_t length, bool equal) {
    TraceEvent e = Begin(DfuCall::Kind::ComparePassword);
    Inner().NotePasswordCompared(length, equal);
    e.call.hasResult = false;
    e.call.length = length;
    e.args[0] = equal ? 1 : 0;
    e.data = TraceEvent::Data::Redacted;
    End(e);
}

#include "DemoVocoder.h"

std::unique_ptr<VocoderSimServer> StartDemoVocoder(QString* error,
                                                   VocoderSimServer::Timing timing) {
    auto server = std::make_unique<VocoderSimServer>(SimulatedVocoder::Knobs{}, timing);
    if (!server->ListenUdp(0) || !server->Start()) {
        if (error)
            *error = server->errorString();
        return nullptr;
    }
    qputenv("QUORVANE_VOCODER", server->Address().toUtf8());
    return server;
}

#pragma once

#include "catalogue/CatalogueImage.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"
#include "sim/RadioBuilder.h"
#include "sim/SimulatedRadio.h"

#include <memory>

// A simulated radio built from options, a channel on it that never really sleeps, and an image.
struct SimRig {
    std::unique_ptr<SimulatedRadio> radio;
    std::unique_ptr<CPublicUsb> usb;
    std::unique_ptr<CatalogueImage> image = std::make_unique<CatalogueImage>();

    explicit SimRig(const RadioBuildOptions& options) {
        SimRadioImage built;
        QString error;
        if (!BuildRadioImage(options, built, &error))
            throw std::runtime_error(error.toStdString());
        Init(std::move(built));
    }
    explicit SimRig(SimRadioImage built) { Init(std::move(built)); }

    ConnectResult Connect(const QString& setting = QStringLiteral("1"),
                          std::function<std::optional<QString>()> ask = {}) {
        image->ResetImage();
        return ConnectRadio(*usb, image->m_radioInfo, image->m_folderIndex, image->m_clusterTable,
                            {RadioCommand::kRecordingArea, setting, std::move(ask)});
    }

  private:
    void Init(SimRadioImage built) {
        radio = std::make_unique<SimulatedRadio>(std::move(built));
        usb = std::make_unique<CPublicUsb>(*radio);
        usb->SetSleep([](uint32_t) {});
    }
};

inline RadioBuildOptions Options(RadioBuildOptions::Model model, int folders = 2,
                                 int recordings = 3) {
    RadioBuildOptions o;
    o.model = model;
    o.folders = folders;
    o.recordings = recordings;
    return o;
}

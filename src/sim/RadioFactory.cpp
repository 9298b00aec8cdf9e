#include "RadioFactory.h"

#include "RadioBuilder.h"
#include "SimulatedRadio.h"
#include "device/UsbDfuLibrary.h"

RadioConnectionSource MakeRadioLibrary(const QString& radio, const QString& usbDeviceFilter) {
    RadioConnectionSource source;
    if (radio == QLatin1String("demo")) {
        source.library = std::make_unique<SimulatedRadio>(MakeDemoRadio());
    } else if (radio.startsWith(QLatin1String("sim:"))) {
        RadioImage image;
        if (RadioImage::Load(radio.mid(4), image, &source.error))
            source.library = std::make_unique<SimulatedRadio>(std::move(image));
    } else {
        source.library = std::make_unique<UsbDfuLibrary>(
            UsbDfuLibrary::ParseDeviceFilter(usbDeviceFilter.toStdString()));
    }
    return source;
}

#include "RadioFactory.h"

#include "RadioBuilder.h"
#include "SimulatedRadio.h"
#include "device/TracingDfuLibrary.h"
#include "device/UsbDfuLibrary.h"

RadioConnectionSource MakeRadioLibrary(const QString& radio, const QString& usbDeviceFilter,
                                       const TraceRequest& trace) {
    RadioConnectionSource source;
    if (radio == QLatin1String("demo")) {
        source.library = std::make_unique<SimulatedRadio>(MakeDemoRadio());
    } else if (radio.startsWith(QLatin1String("sim:"))) {
        SimRadioImage image;
        if (SimRadioImage::Load(radio.mid(4), image, &source.error))
            source.library = std::make_unique<SimulatedRadio>(std::move(image));
    } else {
        auto usb = std::make_unique<UsbDfuLibrary>(
            UsbDfuLibrary::ParseDeviceFilter(usbDeviceFilter.toStdString()));
        if (radio.startsWith(QLatin1String("usb:")))
            usb->ChoosePath(radio.mid(4).toStdString());
        source.library = std::move(usb);
    }
    if (!source.library || trace.file.isEmpty())
        return source;
    // Opened before anything talks to the radio, so a file that cannot be written stops the
    // run before its job starts.
    std::shared_ptr<TraceWriter> writer =
        TraceWriter::Open(trace.file, trace.allData, &source.error, trace.append);
    if (!writer) {
        source.library.reset();
        return source;
    }
    source.trace = writer;
    source.library =
        std::make_unique<TracingDfuLibrary>(std::move(source.library), std::move(writer));
    return source;
}

QString RadioConnectionSource::FinishTrace() const {
    if (!trace)
        return {};
    trace->Flush();
    return trace->errorString();
}

QString RadioConnectionSource::Close() {
    const QString error = FinishTrace();
    library.reset(); // the tracing library holds the writer too
    trace.reset();
    return error;
}

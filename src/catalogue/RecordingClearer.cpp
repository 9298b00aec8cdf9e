#include "RecordingClearer.h"

#include "CatalogueImage.h"
#include "device/PublicUsb.h"
#include "device/RadioConnection.h"

RecordingClearer::RecordingClearer(CPublicUsb& usb, const CatalogueImage& image,
                                   std::function<bool()> reconnect)
    : m_usb(usb), m_image(image), m_reconnect(std::move(reconnect)) {}

ClearResult RecordingClearer::ClearRecordings() {
    m_foldersLeft = 0;
    if (!SendRadioCommand(m_usb, RadioCommand::kErase[0], RadioCommand::kErase[1])) {
        const bool sent = m_usb.Transferred();
        EndConnection(m_usb);
        return sent ? ClearResult::EraseSent : ClearResult::EraseFailed;
    }
    // The radio is read again rather than trusted: only what it lists now tells whether the
    // erase took.
    if (!m_reconnect())
        return ClearResult::ReconnectFailed;
    m_foldersLeft = m_image.FolderListSlots().size();
    return m_foldersLeft == 0 ? ClearResult::Cleared : ClearResult::FoldersLeft;
}

#pragma once

#include <cstddef>
#include <functional>

class CPublicUsb;
class CatalogueImage;

enum class ClearResult {
    Cleared,         // connected again and the radio lists no folder
    EraseFailed,     // the erase command did not reach the radio; the connection was ended
    EraseSent,       // the radio got the erase, but its status wait failed (unplugged, not
                     // answering in time): what it holds now is unknown; the connection was ended
    ReconnectFailed, // the new connection failed and has told the operator why
    FoldersLeft,     // connected again, but the radio still lists folders
};

// Erases every recording on the connected radio with one command, connects again so the image
// shows what the radio holds afterwards, and counts the folders it lists. The windows and the
// CLI bring their own connection (it may ask for the password and reports its own failures).
class RecordingClearer {
  public:
    // reconnect: the host's whole connection; true when the radio is connected again and the
    // image holds its new folder index.
    RecordingClearer(CPublicUsb& usb, const CatalogueImage& image, std::function<bool()> reconnect);

    ClearResult ClearRecordings();
    // The folders the radio lists after the reconnection; a folder with order key 0 is not
    // listed, so it does not count.
    size_t FoldersLeft() const { return m_foldersLeft; }

  private:
    CPublicUsb& m_usb;
    const CatalogueImage& m_image;
    std::function<bool()> m_reconnect;
    size_t m_foldersLeft = 0;
};

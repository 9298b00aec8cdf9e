#pragma once

#include "CatalogueImage.h"
#include "RecordDecoder.h"
#include "RecordTable.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// The record list's rows of a catalogue: the texts they need, how a header becomes a row, and
// opening a .qvx file into rows. The window, the command line and the tests share them.

class CLoadLanguage;

// The list lookups a record row needs ("RXTX" and "CallType" entries by number), fetched once
// per activity rather than once per row. Both numbers come from one header byte.
struct RecordListTexts {
    std::array<QString, 256> directions;
    std::array<QString, 256> callTypes;

    static RecordListTexts FromLanguage(const CLoadLanguage& language);
    QString Direction(int index) const { return directions[size_t(index & 0xFF)]; }
    QString CallType(int index) const { return callTypes[size_t(index & 0xFF)]; }
};

// What opening a .qvx file hands its host while it reads, in this order: the information texts
// once the information block is in, the folder list once the index is in, then the rows.
class CatalogueRowSink {
  public:
    virtual ~CatalogueRowSink() = default;
    // Model name, MCU version, serial number, device ID, local radio ID.
    virtual void Information(const QStringList& texts) { (void)texts; }
    // The folder list (names and their folderSlots), and how many entries the file holds at most.
    virtual void Folders(const QStringList& names, const std::vector<uint32_t>& folderSlots,
                         uint64_t entries) {
        (void)names, (void)folderSlots, (void)entries;
    }
    // Columns 1 to 8 of one record-list row.
    virtual void Row(const RecordTable::Row& row) = 0;
};

enum class CatalogueOpen {
    Opened,
    NotOpened,     // the file cannot be opened: nothing was handed to the sink
    NotACatalogue, // the file is no catalogue: nothing was handed over, the image is unchanged
    Stopped,       // stop answered true after an entry: the rows so far were handed over
};

// Whether a file that can be read holds a catalogue as an export writes it. The file carries no
// signature, but it always begins with a whole information block whose bytes past the radio's
// own fields keep the 0xFF fill that nothing writes over; a text, a picture or a truncated
// file does not, and reading it anyway would show its bytes as a radio's identity.
bool IsCatalogueFile(const QString& path);

// Reads a .qvx file into the image and hands the folder list and the record-list rows (headers
// with an empty time name left out) to the sink. stop is asked after every entry. A file that
// opens but is no catalogue (IsCatalogueFile) is not read.
CatalogueOpen OpenCatalogue(CatalogueImage& image, const QString& path,
                            const RecordListTexts& texts, CatalogueRowSink& sink,
                            const std::function<bool()>& stop = {});

// Reads a .qvx file into record-list rows (columns 1 to 8, headers with an empty time name
// left out); afterInfo and afterIndex run once the information block and the index are in.
// False when the file cannot be opened.
bool ReadCatalogueRows(CatalogueImage& image, const QString& path, const RecordListTexts& texts,
                       RecordTable& rows, const std::function<void()>& afterInfo = {},
                       const std::function<void()>& afterIndex = {});

// Columns 1 to 8 of a record-list row for a header, or false when its time name is empty. The
// time-name column holds the recording's file name: the time name, with "-<copy>" for a copy
// number from 2 (see RecordingFileName).
bool MakeRecordRow(const RecordDecoder& decoder, std::span<const uint8_t> header,
                   const QString& folderName, const RecordListTexts& texts, RecordTable::Row& row,
                   uint32_t copy = 0);

#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

// How the simulated radio misbehaves, for tests and for reproducing problems by hand.
struct SimBehaviour {
    int failTransfer = 0;           // the n-th download or upload (from 1) fails; 0: none
    int busyPolls = 0;              // status requests answered "busy" after each transfer
    bool neverIdle = false;         // never reach dfuIDLE after a transfer
    uint32_t pollTimeoutMs = 0;     // bwPollTimeout reported in every status
    bool analog = false;            // the play status answers readiness 2
    std::vector<uint8_t> readiness; // readiness answers of successive play-status requests;
                                    // after the list ends the radio is always ready (1)
    uint32_t pendingDrain = 4096;   // queued audio bytes the radio plays per play-status request
    bool failOpen = false;          // the device cannot be opened
    uint32_t transferDelayUs = 0;   // added latency of every download and upload
    uint32_t failReadAddress = 0;   // a data upload that covers this address fails; 0: none
    bool failLogBlocks = false;     // an upload from the log data area longer than one 64-byte
                                    // record fails, as on firmware that reads its log by record
    int eraseKeepsSlot = -1;        // the erase leaves this folder slot (from 0) as it was
};

// Everything a simulated radio is made of: its information items, password, area layouts,
// memory regions at base addresses and its behaviour. Saved as a directory: manifest.json and
// one binary file per region.
struct SimRadioImage {
    std::array<uint8_t, 32> item1{};
    std::array<uint8_t, 4> item2{};
    std::array<uint8_t, 24> item3{};
    std::array<uint8_t, 16> item7{};
    std::array<uint8_t, 4> password{0xFF, 0xFF, 0xFF, 0xFF};
    std::array<uint8_t, 64> recordingArea{};
    std::array<uint8_t, 64> logArea{};
    std::map<uint32_t, std::vector<uint8_t>> regions; // base address -> bytes
    SimBehaviour behaviour;

    SimRadioImage() {
        item1.fill(0xFF), item2.fill(0xFF), item3.fill(0xFF), item7.fill(0xFF);
        recordingArea.fill(0xFF), logArea.fill(0xFF);
    }

    // The information block a connection reads (bytes 0 to 139 filled, the rest 0xFF).
    std::array<uint8_t, 1024> InfoBlock(bool logLayout = false) const;

    // Byte access to the memory; bytes outside every region read as 0xFF.
    uint8_t ReadByte(uint32_t address) const;
    void Read(uint32_t address, uint8_t* out, size_t count) const;
    // Writes into memory, creating or growing a region where needed.
    void Write(uint32_t address, const uint8_t* data, size_t count);
    void Fill(uint32_t address, size_t count, uint8_t value);

    bool Save(const QString& dir, QString* error) const;
    static bool Load(const QString& dir, SimRadioImage& image, QString* error);
};

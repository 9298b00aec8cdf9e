#pragma once

#include <QString>
#include <cstdint>

// A number of bytes as a reader takes it in: "812 bytes", "3.4 MB", "1.2 GB" (powers of 1000).
QString DataSizeText(uint64_t bytes);

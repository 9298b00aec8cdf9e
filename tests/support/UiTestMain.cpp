#include "ui/WebEngineSetup.h"

#include <QApplication>
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// In the sanitizer build, the map window's tests run the system's QtWebEngine, whose Chromium
// deletes some objects through a base of another size and keeps caches until exit, and
// fontconfig keeps its configuration until exit. Those reports come from inside the libraries,
// not from this program; the core tests keep every check.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}
#endif

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareWebEngine();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#pragma once

#include <QString>
#include <functional>

// What the desktop does with the program's files: open one in its program (the manual), show one
// in the file manager (a converted WAV). Behind an interface so the windows can be driven
// without a desktop.
class Desktop {
  public:
    virtual ~Desktop() = default;
    // Opens a file or a folder with the desktop's program for it; false when none took it.
    virtual bool Open(const QString& path) = 0;
    // Shows the file selected in the file manager where one answers, else opens its folder;
    // done(false) when neither worked. done runs on the caller's thread, possibly later.
    virtual void Reveal(const QString& path, std::function<void(bool shown)> done) = 0;
};

// The desktop's own: QDesktopServices, and org.freedesktop.FileManager1 on the session bus.
class QtDesktop : public Desktop {
  public:
    bool Open(const QString& path) override;
    void Reveal(const QString& path, std::function<void(bool shown)> done) override;
};

#pragma once

#include "ui/Desktop.h"

#include <QStringList>

// Records what a window hands to the desktop; works or fails as told.
class FakeDesktop : public Desktop {
  public:
    bool Open(const QString& path) override {
        opened << path;
        return works;
    }
    void Reveal(const QString& path, std::function<void(bool)> done) override {
        revealed << path;
        done(works);
    }
    bool works = true;
    QStringList opened, revealed;
};

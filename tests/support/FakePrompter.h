#pragma once

#include "ui/Prompter.h"

#include <QStringList>
#include <mutex>
#include <optional>

// Records every message and answers questions and dialogs from presets.
class FakePrompter : public Prompter {
  public:
    struct Message {
        QString text, caption;
        Icon icon;
        QString folder = {}; // what its show-folder button shows; empty without one
    };
    void ShowMessage(const QString& text, const QString& caption, Icon icon) override {
        std::lock_guard lock(m_mutex);
        messages.push_back({text, caption, icon});
    }
    void ShowFilesMessage(const QString& text, const QString& caption, Icon icon,
                          const QString& folder) override {
        std::lock_guard lock(m_mutex);
        messages.push_back({text, caption, icon, folder});
    }
    bool AskYesNo(const QString& text, const QString&) override {
        std::lock_guard lock(m_mutex);
        questions << text;
        return yes;
    }
    QString GetOpenFileName(const QString& filter, const QString&,
                            const QString& directory = {}) override {
        std::lock_guard lock(m_mutex);
        openFilter = filter;
        openDirectory = directory;
        return openPath;
    }
    QString GetSaveFileName(const QString& filter, const QString&,
                            const QString& directory = {}) override {
        std::lock_guard lock(m_mutex);
        saveFilter = filter;
        saveDirectory = directory;
        return savePath;
    }
    bool AskPassword(QString& password) override {
        ++passwordAsked;
        if (!password_)
            return false;
        password = *password_;
        return true;
    }
    std::vector<Message> Messages() {
        std::lock_guard lock(m_mutex);
        return messages;
    }
    QStringList Texts() {
        QStringList texts;
        for (const Message& m : Messages())
            texts << m.text;
        return texts;
    }

    bool yes = true;
    QStringList questions;
    QString openPath, savePath;
    QString openFilter, openDirectory; // what the last open dialog was given
    QString saveFilter, saveDirectory; // what the last save dialog was given
    std::optional<QString> password_;
    int passwordAsked = 0;

  private:
    std::mutex m_mutex;
    std::vector<Message> messages;
};

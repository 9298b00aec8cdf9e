#include "PlaybackWindowHost.h"

#include "Prompter.h"
#include "QuorvaneDlg.h"
#include "RecordListModel.h"
#include "app/LoadLanguage.h"
#include "app/QueuedCall.h"

#include <QCoreApplication>

void PlaybackWindowHost::Post(std::function<void()> f) {
    // Dropped with the window: nothing posted runs once it is gone.
    QueuedCall::Post(&m_window, std::move(f));
}

bool PlaybackWindowHost::IsChecked(int row) const {
    const RecordListModel* model = m_window.RecordModel();
    return row < model->rowCount() && model->IsCheckedFromWorker(row);
}

void PlaybackWindowHost::ShowError(const QString& text) {
    m_prompter.ShowMessage(text, theLanguage.GetString(QStringLiteral("IDS_PROMPT")),
                           Prompter::Icon::Error);
}

void PlaybackWindowHost::ClearPlayStatus() {
    m_window.RecordModel()->ClearStatuses();
}

void PlaybackWindowHost::SetPlayStatus(int row, const QString& text) {
    if (row < m_window.RecordModel()->rowCount())
        m_window.RecordModel()->SetStatus(row, text);
}

void PlaybackWindowHost::SetConvertedText(int row, const QString& text) {
    if (row < m_window.RecordModel()->rowCount())
        m_window.RecordModel()->SetConvertedText(row, text);
}

void PlaybackWindowHost::UpdateConvertedState(int row, bool converted) {
    if (row < m_window.RecordModel()->rowCount())
        m_window.RecordModel()->UpdateConvertedState(row, converted);
}

void PlaybackWindowHost::ApplyLayout(Layout layout) {
    // A playback that ends leaves the window as the connection and the list now allow.
    m_window.ApplyLayout(layout == Layout::Idle ? m_window.RestingLayout()
                                                : CQuorvaneDlg::Layout::Playing);
}

void PlaybackWindowHost::ProcessPending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void PlaybackWindowHost::RunExchange(const std::function<void()>& exchange) {
    m_window.RunRadioExchange(exchange);
}

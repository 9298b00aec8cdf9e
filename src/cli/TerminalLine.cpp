#include "TerminalLine.h"

#include <unistd.h>

TerminalLine::TerminalLine(QTextStream& out)
    : m_out(out), m_terminal(::isatty(STDOUT_FILENO) == 1) {}

void TerminalLine::Show(const QString& text) {
    if (!m_terminal)
        return;
    m_out << "\r\033[K" << text;
    m_out.flush();
    m_shown = true;
}

void TerminalLine::Clear() {
    if (m_shown) {
        m_out << "\r\033[K";
        m_out.flush();
    }
    m_shown = false;
}

void TerminalLine::Keep() {
    if (m_shown)
        m_out << Qt::endl;
    m_shown = false;
}

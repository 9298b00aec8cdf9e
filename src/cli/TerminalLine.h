#pragma once

#include <QString>
#include <QTextStream>

// On a terminal, one line of progress rewritten in place below the lines that stay; on a pipe or
// a file nothing, so what a script reads has only the lasting lines.
class TerminalLine {
  public:
    explicit TerminalLine(QTextStream& out);
    bool OnTerminal() const { return m_terminal; }
    // Replaces the line with text.
    void Show(const QString& text);
    // Removes the line, so that a lasting line can take its place.
    void Clear();
    // Leaves the line as it is and goes on below it.
    void Keep();

  private:
    QTextStream& m_out;
    const bool m_terminal;
    bool m_shown = false;
};

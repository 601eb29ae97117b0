#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Standard error of a command-line run: whole lines, one text each, plus on a terminal one
// transient line (the download's progress) that is redrawn in place and cleared before the next
// whole line. Standard output is left to results.
class Console
{
  public:
    using Sink = std::function<void(const QByteArray &)>;

    Console(Sink sink, bool terminal);
    ~Console();
    Console(const Console &) = delete;
    Console &operator=(const Console &) = delete;

    // The process's standard error, a terminal or not as it is.
    static Console &standardError();
    // For main, before anything opens a file: a standard stream the caller closed ("2>&-") is
    // opened on the null device. Otherwise the next descriptor opened (the event loop's, a
    // port's, a lock's) takes its number and receives what is written to standard error.
    static void keepStandardStreamsOpen();

    bool isTerminal() const { return m_terminal; }

    void line(const QString &text);
    // Adds to the last line, which stays open (the dots a waiting command appends).
    void append(const QString &text);
    // Terminal only: replaces the transient line.
    void transient(const QString &text);
    void clearTransient();
    // Ends an open line, so that the process leaves the terminal tidy.
    void finish();

    // The last whole line written.
    const QString &lastLine() const { return m_last; }

  private:
    void write(const QString &text);
    void closeLine();

    Sink m_sink;
    bool m_terminal;
    bool m_lineOpen = false;
    bool m_transientShown = false;
    QString m_last;
};

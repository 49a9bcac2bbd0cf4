#pragma once
// A line printer that records its jobs instead of printing: each job's title, and each line
// as the pieces of text handed over with the font they were handed over in. It can be told
// to fail, as a printer does, at a given job and write.

#include "LinePrinter.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace pinleaf::test {

class RecordingLinePrinter : public LinePrinter {
  public:
    struct Piece {
        QString text;
        QFont font;
    };
    struct Job {
        QString title;
        // The lines of the job; a line is the pieces handed over before its line end.
        QList<QList<Piece>> lines;
        bool closed = false;
        bool aborted = false;
    };

    QList<Job> jobs;
    // Runs as each job opens (after the job is recorded): lets a test look at the window.
    std::function<void()> onOpen;
    // A failure: at job `failJob` (1 for the first), writing line `failLine` (1 for the first,
    // 0 for the opening) throws PrinterError(failText).
    int failJob = 0;
    int failLine = -1;
    QString failText = QStringLiteral("The printer is out of paper.");

    void Open(const QString& title) override {
        Job job;
        job.title = title;
        job.lines.append(QList<Piece>());
        jobs.append(job);
        failIfDue(0);
        if (onOpen) {
            onOpen();
        }
    }
    void SetFont(const QFont& font) override { font_ = font; }
    void Write(const QString& text) override { kept_ += text; }
    void Flush() override { handOver(); }
    void WriteLine(const QString& text = QString()) override {
        failIfDue(jobs.last().lines.size());
        Write(text);
        handOver();
        jobs.last().lines.append(QList<Piece>());
    }
    void Close() override {
        // The list ends with the empty line opened by the last line end.
        if (jobs.last().lines.last().isEmpty()) {
            jobs.last().lines.removeLast();
        }
        jobs.last().closed = true;
    }
    void Abort() noexcept override {
        if (!jobs.isEmpty()) {
            jobs.last().aborted = true;
        }
        kept_.clear();
    }

    // The job's lines as text, each piece marked with its font: "[12]" plain, "[12b]" bold,
    // "[12s]" struck out, "[16b]" …
    QStringList marked(int job) const {
        QStringList out;
        for (const QList<Piece>& line : jobs.at(job).lines) {
            QString text;
            for (const Piece& piece : line) {
                text += QStringLiteral("[%1%2%3]")
                            .arg(piece.font.pointSize())
                            .arg(piece.font.bold() ? QStringLiteral("b") : QString())
                            .arg(piece.font.strikeOut() ? QStringLiteral("s") : QString()) +
                        piece.text;
            }
            out << text;
        }
        return out;
    }

  private:
    void handOver() {
        if (!kept_.isEmpty()) {
            jobs.last().lines.last().append(Piece{kept_, font_});
        }
        kept_.clear();
    }
    void failIfDue(qsizetype line) {
        if (jobs.size() == failJob && line == failLine) {
            throw PrinterError(failText);
        }
    }

    QFont font_;
    QString kept_;
};

}  // namespace pinleaf::test

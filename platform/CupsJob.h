#pragma once
// Hands a finished print job to CUPS and learns whether it was accepted: Qt's own CUPS engine
// sends its job without telling whether the spooler took it, so a queue that refuses jobs
// (stopped from accepting them, removed, not allowed to the user) would lose every print
// silently. Part of the print module, pinleaf-print.so (PrintBackend.h), with libcups.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>

namespace pinleaf {

// How long the print waits for the spooler: for the connection, then for each answer.
inline constexpr std::chrono::milliseconds kCupsTimeout{20000};

// Sends the PDF file `file` to the CUPS queue `queue` (a destination name, "Name" or
// "Name/instance") of the CUPS server in use (CUPS_SERVER, client.conf, the local one) as one
// job titled `title`, with the job options `options` (name, value: "media", "A4"). Returns the
// job's id. Throws PrinterError with a sentence for the user when the server cannot be
// reached, does not answer within `timeout`, or does not accept the job (its own reason
// quoted).
int SubmitCupsJob(const QString& queue, const QString& file, const QString& title,
                  const QList<QPair<QByteArray, QByteArray>>& options,
                  std::chrono::milliseconds timeout = kCupsTimeout);

}  // namespace pinleaf

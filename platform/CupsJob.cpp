// A print job handed to CUPS, its answer read.

#include "CupsJob.h"

#include "LinePrinter.h"

#include <QUrl>

#include <cups/cups.h>

#include <memory>

namespace pinleaf {

namespace {

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};

// The server as the user knows it: a local socket is "the local printing system".
QString serverName() {
    const QString server = QString::fromLocal8Bit(cupsServer());
    return server.startsWith(QLatin1Char('/'))
               ? QStringLiteral("the local printing system (CUPS)")
               : QStringLiteral("the print server ‘%1’").arg(server);
}

QString secondsText(std::chrono::milliseconds time) {
    const qint64 seconds = qMax<qint64>(1, (time.count() + 999) / 1000);
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

}  // namespace

int SubmitCupsJob(const QString& queue, const QString& file, const QString& title,
                  const QList<QPair<QByteArray, QByteArray>>& options,
                  std::chrono::milliseconds timeout) {
    // CUPS knows the queue; an instance only names a set of options kept on this machine.
    const QString name = queue.section(QLatin1Char('/'), 0, 0);
    const int msec = static_cast<int>(timeout.count());
    const std::unique_ptr<http_t, HttpClose> http(httpConnect2(
        cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, msec, nullptr));
    if (!http) {
        throw PrinterError(
            QStringLiteral("The print job could not be handed over: %1 could not be reached "
                           "(%2).")
                .arg(serverName(), QString::fromUtf8(cupsLastErrorString())));
    }
    // Each answer is waited for once, up to the time-out; then the job is given up.
    bool timedOut = false;
    httpSetTimeout(
        http.get(), msec / 1000.0,
        [](http_t*, void* flag) {
            *static_cast<bool*>(flag) = true;
            return 0;
        },
        &timedOut);

    // One Print-Job request on this connection: libcups' own printing calls ask for the
    // destination first on connections of their own, without the time-out.
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                     "/printers/%s", name.toUtf8().constData());
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                 title.toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 CUPS_FORMAT_PDF);
    cups_option_t* list = nullptr;
    int count = 0;
    for (const auto& [option, value] : options) {
        count = cupsAddOption(option.constData(), value.constData(), count, &list);
    }
    cupsEncodeOptions2(request, count, list, IPP_TAG_JOB);
    cupsFreeOptions(count, list);
    const QByteArray resource = QByteArray("/printers/") + QUrl::toPercentEncoding(name);
    // Takes the request and frees it.
    ipp_t* response = cupsDoFileRequest(http.get(), request, resource.constData(),
                                        file.toLocal8Bit().constData());
    const ipp_status_t status = cupsLastError();
    const QString reason = QString::fromUtf8(cupsLastErrorString());
    int id = 0;
    if (response) {
        if (ipp_attribute_t* job = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) {
            id = ippGetInteger(job, 0);
        }
        ippDelete(response);
    }
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE && id > 0) {
        return id;
    }
    if (timedOut) {
        throw PrinterError(
            QStringLiteral("The print job could not be handed over: %1 did not answer within "
                           "%2.")
                .arg(serverName(), secondsText(timeout)));
    }
    // The server's own sentence, as a sentence.
    QString why = reason.trimmed();
    if (why.isEmpty()) {
        why = QString::fromUtf8(ippErrorString(status));
    }
    if (!why.endsWith(QLatin1Char('.'))) {
        why += QLatin1Char('.');
    }
    throw PrinterError(QStringLiteral("The printer ‘%1’ did not accept the print job: %2 Check "
                                      "that the printer is set up to accept jobs, then print "
                                      "again.")
                           .arg(name, why));
}

}  // namespace pinleaf

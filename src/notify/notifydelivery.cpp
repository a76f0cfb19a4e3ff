/*
 * Delivers each message to each channel over libcurl, by mail or by webhook, and repeats what
 * failed. slotSend puts a copy into each lane, and drain takes it out only after deliver has
 * succeeded, so order holds within a lane. A failure starts that lane's single-shot timer, which
 * calls drain again. The lanes share one thread and blocking calls, so a slow server delays the
 * others too; abort() reaches in from other threads through the atomic m_abort.
 */
#include "notify/notifydelivery.h"

#include <QDateTime>
#include <QUrl>

#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace {

// Seconds: the first bounds connecting, the second the whole transfer with connecting included.
const long kConnectTimeoutS = 10;
const long kTimeoutS = 30;

struct Upload
{
    QByteArray data;
    qsizetype offset = 0;
};

// libcurl calls this until it returns 0, which ends the upload. With 1000 bytes of mail and a
// 600-byte buffer the calls return 600, 400 and 0.
size_t readUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *upload = static_cast<Upload *>(user);
    const qsizetype left = upload->data.size() - upload->offset;
    const qsizetype n = qMin<qsizetype>(left, qsizetype(size * count));
    std::memcpy(buffer, upload->data.constData() + upload->offset, size_t(n));
    upload->offset += n;
    return size_t(n);
}

// A non-zero result makes libcurl end the transfer with an error, which is how abort() gets out of
// curl_easy_perform.
int progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<std::atomic<bool> *>(user)->load() ? 1 : 0;
}

// Reports every byte as taken: a smaller count would fail the transfer, and with no callback
// libcurl would write the reply to stdout.
size_t discard(char *, size_t size, size_t count, void *)
{
    return size * count;
}

// Base64 keeps line breaks and non-ASCII letters of the text out of the header line.
QByteArray encodedWord(const QString &text)
{
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using List = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The common settings: no signals in a thread, bounded waits, only the given protocol.
Easy easyFor(const NotifyChannel &channel, char *errors, std::atomic<bool> *abort)
{
    Easy easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy)
        return easy;
    CURL *c = easy.get();
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kTimeoutS);
    // libcurl keeps this pointer, so callers declare the buffer before the handle and it outlives
    // it.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    // A redirect stays a 3xx answer, which deliverWebhook reports as a failure.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl calls the progress function only with this at 0; otherwise abort() could not
    // interrupt a transfer.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, abort);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps,http,https");
    // libcurl copies string options, so this temporary may go once the option is set.
    const QByteArray url = channel.url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    if (!channel.caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, channel.caFile.toLocal8Bit().constData());
    return easy;
}

QString failure(CURLcode code, const char *errors)
{
    // The buffer can stay empty; the general text for the code is used then.
    const QString detail = QString::fromUtf8(errors).trimmed();
    return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(code)) : detail;
}

} // namespace

NotifyDelivery::NotifyDelivery(const QVector<NotifyChannel> &channels)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    for (const NotifyChannel &channel : channels) {
        Lane lane;
        lane.channel = channel;
        // Lanes are added only here, so the index a retry timer captures keeps naming the same
        // lane.
        m_lanes.append(lane);
    }
}

// A timer already running keeps its old pause; the new limits count from the next failure.
void NotifyDelivery::slotSetBackoff(int firstMs, int mostMs)
{
    m_firstPauseMs = firstMs;
    m_mostPauseMs = mostMs;
}

void NotifyDelivery::slotSend(QString subject, QString body, QByteArray json)
{
    for (int i = 0; i < m_lanes.size(); ++i) {
        m_lanes[i].items.enqueue(Item{subject, body, json});
        // While a retry is pending the item just queues up, as draining now would cut the pause
        // short.
        if (!m_lanes[i].retry || !m_lanes[i].retry->isActive())
            drain(i);
    }
}

void NotifyDelivery::drain(int index)
{
    Lane &lane = m_lanes[index];
    while (!lane.items.isEmpty() && !m_abort.load()) {
        QString reason;
        // The head stays queued during the attempt and after a failure, so the retry sends the
        // same message first.
        if (!deliver(lane.channel, lane.items.head(), &reason)) {
            // With the default limits the pauses run 5000, 10000, 20000, 40000, 80000, 160000 and
            // then 300000 ms, where doubling would give 320000.
            lane.pauseMs = lane.pauseMs == 0 ? m_firstPauseMs : qMin(lane.pauseMs * 2, m_mostPauseMs);
            if (!lane.retry) {
                lane.retry = new QTimer(this);
                lane.retry->setSingleShot(true);
                connect(lane.retry, &QTimer::timeout, this, [this, index] { drain(index); });
            }
            lane.retry->start(lane.pauseMs);
            // The pause is rounded up to whole seconds: 1500 ms is reported as 2.
            emit sigFailed(lane.channel.describe(), reason, (lane.pauseMs + 999) / 1000);
            return;
        }
        // After a success the next failure starts from the first pause again.
        lane.pauseMs = 0;
        emit sigDelivered(lane.channel.describe(), lane.items.dequeue().subject);
    }
}

bool NotifyDelivery::deliver(const NotifyChannel &channel, const Item &item, QString *reason) const
{
    return channel.kind == NotifyChannel::Email ? deliverMail(channel, item, reason) : deliverWebhook(channel, item, reason);
}

QByteArray NotifyDelivery::mailText(const NotifyChannel &channel, const Item &item)
{
    QByteArray text;
    text += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    text += "From: " + channel.from.toUtf8() + "\r\n";
    text += "To: " + channel.to.join(QStringLiteral(", ")).toUtf8() + "\r\n";
    text += "Subject: " + encodedWord(item.subject) + "\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=UTF-8\r\n";
    text += "Content-Transfer-Encoding: base64\r\n";
    // The second line break is the blank line that ends the headers.
    text += "Auto-Submitted: auto-generated\r\n\r\n";
    const QByteArray body = item.body.toUtf8().toBase64();
    // MIME limits base64 lines to 76 characters: 200 characters make lines of 76, 76 and 48.
    for (int i = 0; i < body.size(); i += 76)
        text += body.mid(i, 76) + "\r\n";
    return text;
}

bool NotifyDelivery::deliverMail(const NotifyChannel &channel, const Item &item, QString *reason) const
{
    char errors[CURL_ERROR_SIZE] = {};
    Easy easy = easyFor(channel, errors, const_cast<std::atomic<bool> *>(&m_abort));
    if (!easy) {
        *reason = QStringLiteral("libcurl не запущен");
        return false;
    }
    CURL *c = easy.get();
    // smtp:// goes on only once STARTTLS has encrypted the line: the login is not sent in clear.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    const QByteArray user = channel.user.toUtf8();
    const QByteArray password = channel.password.toUtf8();
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    const QByteArray from = "<" + channel.from.toUtf8() + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    // libcurl does not copy the recipient list or the upload, so both must live until
    // curl_easy_perform returns.
    List recipients(nullptr, &curl_slist_free_all);
    for (const QString &to : channel.to)
        recipients.reset(curl_slist_append(recipients.release(), ("<" + to.toUtf8() + ">").constData()));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    Upload upload{mailText(channel, item)};
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &readUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK)
        *reason = failure(code, errors);
    return code == CURLE_OK;
}

bool NotifyDelivery::deliverWebhook(const NotifyChannel &channel, const Item &item, QString *reason) const
{
    char errors[CURL_ERROR_SIZE] = {};
    Easy easy = easyFor(channel, errors, const_cast<std::atomic<bool> *>(&m_abort));
    if (!easy) {
        *reason = QStringLiteral("libcurl не запущен");
        return false;
    }
    CURL *c = easy.get();
    List headers(curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"), &curl_slist_free_all);
    // The whole message at once: no wait for a "100 Continue" some servers never send.
    headers.reset(curl_slist_append(headers.release(), "Expect:"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // The JSON is not copied either; the item stays at the head of its lane until this call is
    // over.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, item.json.constData());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(item.json.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &discard);
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        *reason = failure(code, errors);
        return false;
    }
    // To libcurl a 404 is still a completed transfer, so the status decides: 204 passes, while 302
    // and 404 count as failures and are tried again.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        *reason = QStringLiteral("ответ HTTP %1").arg(status);
        return false;
    }
    return true;
}

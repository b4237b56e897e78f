/*
 * Turns the Paho library's callbacks, which run on the library's threads, into queued calls on the
 * session's thread. Each callback copies what it needs out of the library's structures, frees what
 * the library handed it to own, and posts a lambda through post, which drops the call if the
 * session has moved on to another handle. The onGone family instead wakes a thread waiting on a
 * Leaving record.
 */
#include "site/paho/paho_callbacks.h"

namespace orvik::paho {

namespace {

// The library's callbacks run on its threads: they copy what they are told and hand it to the session's thread,
// where a call from a handle already let go is ignored.
template <class F> void post(void* context, F f)
{
    // The context is the CallbackContext registered with the handle; its session and handle number
    // are captured by value.
    auto* c = static_cast<PahoSession::CallbackContext*>(context);
    QMetaObject::invokeMethod(
        c->session,
        [s = c->session, number = c->handleNumber, f = std::move(f)] {
            // createHandle raises the session's number for each new handle, so a late callback
            // from an earlier handle carries an older number and is discarded.
            if (s->handleNumber() == number) f(s);
        },
        Qt::QueuedConnection);
}

void onGone(void* context)
{
    auto* leaving = static_cast<Leaving*>(context);
    {
        // Setting the flag under the mutex means a waiter testing it under the same lock cannot
        // miss the wakeup.
        std::lock_guard lock(leaving->mutex);
        leaving->gone = true;
    }
    leaving->done.notify_all();
}

} // namespace

QString text(const char* s)
{
    // A null string gives an empty QString.
    return s ? QString::fromUtf8(s) : QString();
}

void onConnected(void* context, char*)
{
    post(context, [](PahoSession* s) { s->connectedNow(); });
}

void onConnectSuccess5(void* context, MQTTAsync_successData5*)
{
    onConnected(context, nullptr);
}

void onConnectSuccess3(void* context, MQTTAsync_successData*)
{
    onConnected(context, nullptr);
}

void onConnectFailure5(void* context, MQTTAsync_failureData5* r)
{
    // Copied into the lambda so nothing points into the library's structure when the queued call
    // runs.
    post(context, [code = r->code, reason = int(r->reasonCode), message = text(r->message)](PahoSession* s) {
        s->connectFailed(code, reason, message);
    });
}

void onConnectFailure3(void* context, MQTTAsync_failureData* r)
{
    // MQTT 3.1.1 has no reason code; connectFailed works from the code alone when it is 0.
    post(context, [code = r->code, message = text(r->message)](PahoSession* s) { s->connectFailed(code, 0, message); });
}

void onLost(void* context, char* cause)
{
    post(context, [cause = text(cause)](PahoSession* s) { s->lost(cause); });
    // The cause is copied by text before it is freed.
    MQTTAsync_free(cause);
}

int onMessage(void* context, char* topic, int topicLength, MQTTAsync_message* m)
{
    // A positive length is used as given; otherwise the topic is read up to its terminating zero.
    MqttMessage message { topicLength > 0 ? QString::fromUtf8(topic, topicLength) : QString::fromUtf8(topic),
        QByteArray(static_cast<const char*>(m->payload), m->payloadlen), m->retained != 0 };
    MQTTAsync_freeMessage(&m);
    MQTTAsync_free(topic);
    post(context, [message](PahoSession* s) { s->received(message); });
    // Returning 1 tells the library the message was taken, after it has been copied and freed.
    return 1;
}

void onSent5(void* context, MQTTAsync_successData5* r)
{
    post(context, [token = r->token, reason = int(r->reasonCode)](PahoSession* s) {
        s->finished(token, true, MQTTASYNC_SUCCESS, reason, {});
    });
}

void onSent3(void* context, MQTTAsync_successData* r)
{
    post(context, [token = r->token](PahoSession* s) { s->finished(token, true, MQTTASYNC_SUCCESS, 0, {}); });
}

void onRefused5(void* context, MQTTAsync_failureData5* r)
{
    post(context,
        [token = r->token, code = r->code, reason = int(r->reasonCode), message = text(r->message)](
            PahoSession* s) { s->finished(token, false, code, reason, message); });
}

void onRefused3(void* context, MQTTAsync_failureData* r)
{
    post(context, [token = r->token, code = r->code, message = text(r->message)](PahoSession* s) {
        s->finished(token, false, code, 0, message);
    });
}

// OpenSSL's line "<thread>:error:<code>:<library>:<function>:<reason>:<file>:<line>:" becomes "<library>: <reason>".
int onTlsError(const char* str, size_t length, void* context)
{
    const QString line = QString::fromUtf8(str, qsizetype(length)).trimmed();
    const QStringList fields = line.split(QLatin1Char(':'));
    // Fields 3 and 5 are the library and reason of the layout above; a line with six or fewer
    // fields is passed on whole.
    const QString error = fields.size() > 5 ? QStringLiteral("%1: %2").arg(fields[3], fields[5]) : line;
    post(context, [error](PahoSession* s) { s->tlsError(error); });
    return 0;
}

void onGone5(void* context, MQTTAsync_successData5*)
{
    onGone(context);
}

void onGoneFailed5(void* context, MQTTAsync_failureData5*)
{
    // A failed disconnect also counts as gone, so the waiter is released either way.
    onGone(context);
}

void onGone3(void* context, MQTTAsync_successData*)
{
    onGone(context);
}

void onGoneFailed3(void* context, MQTTAsync_failureData*)
{
    onGone(context);
}

QString reasonText(int reasonCode)
{
    // The code is padded to two hex digits: 135 gives "0x87".
    return QStringLiteral("%1 (0x%2)")
        .arg(text(MQTTReasonCode_toString(MQTTReasonCodes(reasonCode))))
        .arg(reasonCode, 2, 16, QLatin1Char('0'));
}

} // namespace orvik::paho

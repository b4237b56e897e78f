// The Paho library's callbacks for one session, and what the session's files share. The callbacks run on the
// library's threads: they copy what they are told and hand it to the session's thread by a queued call.
#pragma once

#include "site/paho/paho_session.h"

#include <MQTTAsync.h>

namespace orvik::paho {

constexpr int kQos = 2;

QString text(const char* s);
// "<the reason code's name> (0x<code>)"
QString reasonText(int reasonCode);

void onConnected(void* context, char* cause);
void onConnectSuccess5(void* context, MQTTAsync_successData5* r);
void onConnectSuccess3(void* context, MQTTAsync_successData* r);
void onConnectFailure5(void* context, MQTTAsync_failureData5* r);
void onConnectFailure3(void* context, MQTTAsync_failureData* r);
void onLost(void* context, char* cause);
int onMessage(void* context, char* topic, int topicLength, MQTTAsync_message* m);
void onSent5(void* context, MQTTAsync_successData5* r);
void onSent3(void* context, MQTTAsync_successData* r);
void onRefused5(void* context, MQTTAsync_failureData5* r);
void onRefused3(void* context, MQTTAsync_failureData* r);
int onTlsError(const char* str, size_t length, void* context);

// A DISCONNECT the session waits for: the library sends it from its own thread.
struct Leaving {
    std::mutex mutex;
    std::condition_variable done;
    bool gone = false;
};
void onGone5(void* context, MQTTAsync_successData5* r);
void onGoneFailed5(void* context, MQTTAsync_failureData5* r);
void onGone3(void* context, MQTTAsync_successData* r);
void onGoneFailed3(void* context, MQTTAsync_failureData* r);

} // namespace orvik::paho

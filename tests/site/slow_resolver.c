// Preloaded by the MQTT fault tests: getaddrinfo() for the one name in $ORVIK_SLOW_NAME takes ten seconds and then
// fails, as with a DNS server that never answers; the one in $ORVIK_LATE_NAME takes ten seconds and then gives
// 127.0.0.1, as with a slow one; every other name goes to the real resolver. The machine's resolver
// configuration is never touched.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    const char* slow = getenv("ORVIK_SLOW_NAME");
    if (node && slow && strcmp(node, slow) == 0) {
        sleep(10);
        return EAI_AGAIN;
    }
    typedef int (*Real)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    Real real = (Real)dlsym(RTLD_NEXT, "getaddrinfo");
    const char* late = getenv("ORVIK_LATE_NAME");
    if (node && late && strcmp(node, late) == 0) {
        sleep(10);
        return real("127.0.0.1", service, hints, result);
    }
    return real(node, service, hints, result);
}

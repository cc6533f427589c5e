/*
 * Sets and reads the calling thread's name through pthread, converting between QString and UTF-8.
 */
#include "platform/thread_name.h"

#include <pthread.h>

namespace plx_platform {

void set_current_thread_name(const QString& name) {
    constexpr qsizetype LIMIT = 15;   // TASK_COMM_LEN less the terminating zero
    QByteArray bytes = name.toUtf8();
    if (bytes.size() > LIMIT) {
        // The system refuses a longer name outright instead of cutting it. With 14 ASCII letters
        // and a two-byte "é", bytes[15] is a continuation byte, so the cut moves back to 14.
        qsizetype cut = LIMIT;
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;   // not inside a character
        bytes.truncate(cut);
    }
    ::pthread_setname_np(::pthread_self(), bytes.constData());
}

QString current_thread_name() {
    char name[64] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return {};
    return QString::fromUtf8(name);
}

}  // namespace plx_platform
